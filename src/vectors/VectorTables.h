// The vector panel's lists and what their indices stand for on the object
// layer: one table per list, shared by the tool form and the panel's work.
#pragma once

#include <cstdint>

#include "platform/view/ObjectLayer.h"
#include "shell/TColor.h"

namespace vect {

// The kind list: "Line", "Polyline", "Rectangle", "Ellipse", "Ruler", "Text".
inline constexpr const char* kKindNames[] = {"Line", "Polyline", "Rectangle", "Ellipse", "Ruler", "Text"};
inline constexpr int kKindCount = 6;
inline constexpr ObjectKind kPanelKinds[kKindCount] = {ObjectKind::Line,    ObjectKind::Polyline, ObjectKind::Box,
                                                       ObjectKind::Ellipse, ObjectKind::Ruler,    ObjectKind::Text};

inline constexpr const char* kPenStyleNames[] = {"Solid", "Dash", "Dot", "DashDot", "DashDotDot", "Clear", "InsideFrame"};
inline constexpr Qt::PenStyle kPenStyles[] = {Qt::SolidLine,      Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                              Qt::DashDotDotLine, Qt::NoPen,    Qt::SolidLine};
inline constexpr int kInsideFrame = 6;

// The brush list in its own order; the layer's styles are Windows' brush
// styles 0, 1, 5, 4, 6, 7, 2, 3 in Qt's terms.
inline constexpr const char* kBrushStyleNames[] = {"Solid", "Clear", "BDiagonal", "FDiagonal",
                                                   "Cross", "DiagCross", "Horizontal", "Vertical"};
inline constexpr Qt::BrushStyle kBrushStyles[] = {Qt::SolidPattern, Qt::NoBrush,        Qt::BDiagPattern,
                                                  Qt::FDiagPattern, Qt::CrossPattern,   Qt::DiagCrossPattern,
                                                  Qt::HorPattern,   Qt::VerPattern};

inline constexpr const char* kShapeNames[] = {"None", "IN-arrow", "OUT-arrow"};
inline constexpr const char* kUnitNames[] = {"Pixels", "Inches", "km", "m", "cm", "mm", "microns", "nanometers"};
inline constexpr const char* kAlignNames[] = {"LeftJustify", "RightJustify", "Center"};

inline constexpr const char* kFileFilter = "Vectorial objects(*.IEV) (*.iev)";

// One kind's values of VectSpec, list indices as the lists hold them.
struct KindSettings {
  TColor PenColor = 0;
  int32_t PenWidth = 0, PenStyle = 0;
  TColor BrushColor = 0;
  int32_t BrushStyle = 0, BeginShape = 0, EndShape = 0, TextAngle = 0, TextAlign = 0, Unit = 0;
};

template <class T, int N>
constexpr T Pick(const T (&table)[N], int32_t index) {
  return table[index < 0 || index >= N ? 0 : index];
}

inline void ApplyKindSettings(const KindSettings& k, LayerObject& o) {
  auto clampIndex = [](int32_t v, int32_t n) { return v < 0 || v >= n ? 0 : v; };
  o.PenColor = FromTColor(k.PenColor).rgb();
  o.BrushColor = FromTColor(k.BrushColor).rgb();
  o.PenWidth = k.PenWidth < 1 ? 1 : k.PenWidth;
  o.BrushStyle = Pick(kBrushStyles, k.BrushStyle);
  o.PenStyle = Pick(kPenStyles, k.PenStyle);
  o.PenInsideFrame = k.PenStyle == kInsideFrame;
  o.BeginShape = ObjectShape(clampIndex(k.BeginShape, 3));
  o.EndShape = ObjectShape(clampIndex(k.EndShape, 3));
  o.Align = TextAlignment(clampIndex(k.TextAlign, 3));
  o.Unit = RulerUnit(clampIndex(k.Unit, kRulerUnitCount));
}

}  // namespace vect
