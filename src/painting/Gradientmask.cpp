// The linear-gradient stroke mask, the palette's default, the selection
// turned into stroke levels and the 3x3 neighbour search.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/mgl/mgl.h"
#include "platform/view/PageView.h"
#include "shell/SDIMain.h"

namespace {

void PlotLevel(int x, int y) { _MGL_pixelCoordFast(x, y); }

// The line engine's ends are 16.16 fixed point: whole pixels within 2^15.
constexpr int kEndLimit = 32767;

// Nearest whole pixel, ties to even, held within the line engine's range.
int RoundEnd(double v) { return std::clamp(RoundToInt(v), -kEndLimit, kEndLimit); }

// One line of the ramp, whole-pixel ends in context coordinates.
void RampLine(int x1, int y1, int x2, int y2) {
  auto fixed = [](int v) { return std::clamp(v, -kEndLimit, kEndLimit) * 65536; };
  _MGL_lineEngine(fixed(x1), fixed(y1), fixed(x2), fixed(y2), PlotLevel);
}

// The ramp's level: it grows by `step` after every line and stops at 255.
struct Ramp {
  double level = 0;
  double step = 0;
  void Next() {
    level += step;
    if (level > 255) level = 255;
  }
  // Whole lines of pixels parallel to an edge take the truncated level; the
  // slanted and the vertical lines the rounded one.
  uint32_t Truncated() const { return uint32_t(level); }
  uint32_t Rounded() const { return uint32_t(RoundToInt(level)); }
};

}  // namespace

void TBrevantForm::DrawAngledGradientMask(const SegmentStru& seg) {
  MGLDC* dc = _MGL_getCurrentDC();
  if (!dc || seg.Length <= 0.1) return;
  const int width = dc->width, height = dc->height;
  const int maxX = width - 1, maxY = height - 1;
  const double a = seg.Angle;
  const int p0x = int(std::lround(seg.X1)), p0y = int(std::lround(seg.Y1));
  Ramp ramp;
  _MGL_beginPixel();

  if (std::abs(a - 90) < 1 || std::abs(a + 90) < 1) {
    // Up or down: whole rows from the start row to the picture's edge.
    ramp.step = 255 / seg.Length;
    // A start beyond the picture still counts its rows: the ramp enters
    // the picture at the level it has reached there.
    const int dir = std::abs(a - 90) < 1 ? -1 : 1;
    for (int y = p0y; dir < 0 ? y >= 0 : y <= maxY; y += dir) {
      _MGL_setColorCI(ramp.Truncated());
      RampLine(0, maxY - y, maxX, maxY - y);
      ramp.Next();
    }
  } else if (std::abs(a) < 1 || std::abs(std::abs(a) - 180) < 1) {
    // Right or left: whole columns.
    ramp.step = 255 / seg.Length;
    const int dir = std::abs(a) < 1 ? 1 : -1;
    for (int x = p0x; dir < 0 ? x >= 0 : x <= maxX; x += dir) {
      _MGL_setColorCI(ramp.Rounded());
      RampLine(x, 0, x, maxY);
      ramp.Next();
    }
  } else {
    // Lines perpendicular to the drag, in context coordinates (y up): the
    // one through (px, py) is x = px + (y - py) k, or y = py + (x - px) / k.
    const double k = -std::tan(a * M_PI / 180);
    const double px0 = seg.X1, py0 = maxY - seg.Y1;
    const double px1 = seg.X2, py1 = maxY - seg.Y2;
    const double absA = std::abs(a);
    if (absA < 45 || absA >= 135) {
      // Steep lines from row 0 to row `height`, stepped along x.
      auto bottomX = [&](double px, double py) { return px - py * k; };
      const double span = std::abs(bottomX(px1, py1) - bottomX(px0, py0));
      ramp.step = span > 0 ? 255 / span : 255;
      int x1 = RoundEnd(bottomX(px0, py0));
      int x2 = RoundEnd(px0 + (height - py0) * k);
      const int dir = absA < 45 ? 1 : -1;
      while (dir > 0 ? std::min(x1, x2) < width : std::max(x1, x2) >= 0) {
        _MGL_setColorCI(ramp.Rounded());
        RampLine(x1, 0, x2, height);
        ramp.Next();
        x1 += dir;
        x2 += dir;
      }
    } else {
      // Flat lines from column 0 to column `width`, stepped along y.
      auto leftY = [&](double px, double py) { return py - px / k; };
      const double span = std::abs(leftY(px1, py1) - leftY(px0, py0));
      ramp.step = span > 0 ? 255 / span : 255;
      int y1 = RoundEnd(leftY(px0, py0));
      int y2 = RoundEnd(py0 + (width - px0) / k);
      const int dir = a > 0 ? 1 : -1;
      while (dir > 0 ? std::min(y1, y2) < height : std::max(y1, y2) >= 0) {
        _MGL_setColorCI(ramp.Rounded());
        RampLine(0, y1, width, y2);
        ramp.Next();
        y1 += dir;
        y2 += dir;
      }
    }
  }
  _MGL_endPixel();
}

void TBrevantForm::SetDefaultGradientPalette() {
  auto& e = Palette.Entries;
  for (auto [index, color] : {std::pair{0, 0x0000FFu}, {127, 0x008000u}, {255, 0x800080u}}) {
    e[size_t(index)].Color = color;
    SplitColor(e[size_t(index)]);
  }
  // Two ramps in single precision, each divided by 128 although it spans 127
  // and 128 entries, the second starting from the first's recomputed end.
  auto ramp = [&e](int from, int to) {
    float d[3];
    for (int c = 0; c < 3; ++c)
      d[c] = float(int(ColorByte(e[size_t(to)], c)) - int(ColorByte(e[size_t(from)], c))) / 128.0f;
    const ColorStru base = e[size_t(from)];
    for (int i = from; i <= to; ++i) {
      for (int c = 0; c < 3; ++c) {
        const float v = float(ColorByte(base, c)) + float(i - from) * d[c];
        ColorByte(e[size_t(i)], c) = uint8_t(std::min(255, RoundToInt(std::max(v, 0.0f))));
      }
      JoinColor(e[size_t(i)]);
    }
  };
  ramp(0, 127);
  ramp(127, 255);
  PaletteFileIndex = -1;
}

int TBrevantForm::ExtremeNeighbour(int x, int y, bool gray, int mode, bool wrap) {
  const Plane* plane = gray ? CurrentDoc.StrokeBmp : CurrentDoc.BackupBmp;
  if (!plane || plane->Width() <= 0 || plane->Height() <= 0) return 4;
  const int maxX = plane->Width() - 1, maxY = plane->Height() - 1;
  x = std::clamp(x, 0, maxX);
  y = std::clamp(y, 0, maxY);
  auto edgeRow = [&](int r, int max) { return r < 0 ? (wrap ? max : 0) : r > max ? (wrap ? 0 : max) : r; };
  const int rows[3] = {edgeRow(y + 1, maxY), y, edgeRow(y - 1, maxY)};
  const int cols[3] = {edgeRow(x - 1, maxX), x, edgeRow(x + 1, maxX)};
  const int bpp = plane->BytesPerPixel(), stride = plane->Stride();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) NeighbourOffsets[size_t(3 * r + c)] = rows[r] * stride + cols[c] * bpp;

  const uint8_t* bits = plane->Bits();
  auto value = [&](int cell) {
    const uint8_t* p = bits + NeighbourOffsets[size_t(cell)];
    return gray ? int(p[0]) : int(p[0]) + p[1] + p[2];
  };
  const int centre = value(4);
  int closest = 4, closestD = 999, farthest = 4, farthestD = 0;
  for (int cell = 0; cell < 9; ++cell) {
    if (cell == 4) continue;
    const int d = std::abs(value(cell) - centre);
    if (d < closestD) closestD = d, closest = cell;
    if (d > farthestD) farthestD = d, farthest = cell;
  }
  return mode == 1 ? closest : farthest;
}

bool TBrevantForm::SelectionToMask(bool setWorkRect, bool clearMasks, PageView* view) {
  if (!view || !view->HasSelection()) return false;
  return SelectionToMask(setWorkRect, clearMasks, view->CurrentSelection());
}

bool TBrevantForm::SelectionToMask(bool setWorkRect, bool clearMasks, const Selection& sel) {
  if (sel.IsEmpty() || !HasImage() || !CurDoc) return false;
  Plane* mask = CurrentDoc.MaskBmp;
  Plane* stroke = CurrentDoc.StrokeBmp;
  if (!mask || !stroke) return false;
  const int width = stroke->Width(), height = stroke->Height();
  // A selection made for another size of picture selects nothing here.
  if (sel.Width() != width || sel.Height() != height) return false;

  std::vector<uint8_t> savedMask;
  const Plane::Area savedWritten = mask->Written();
  if (!setWorkRect) savedMask.assign(mask->Bits(), mask->Bits() + mask->ByteSize());
  if (clearMasks) {
    mask->Fill(0);
    stroke->Fill(0);
  }

  // The selection's inclusive bounds as a half-open rectangle of plane rows
  // (bottom-up) and columns, so that a selection reaching the top row or the
  // last column is applied there too.
  const int maxY = height - 1;
  const int y1 = std::max(0, maxY - sel.Y2()), y2 = std::min(height, maxY - sel.Y1() + 1);
  const int x1 = std::max(0, sel.X1()), x2 = std::min(width, sel.X2() + 1);

  for (int r = y1; r < y2; ++r) {
    const uint8_t* s = sel.Row(maxY - r);
    uint8_t* m = stroke->Row(r);
    for (int x = x1; x < x2; ++x)
      if (s[x]) m[x] = 255;
  }
  stroke->MarkWritten(y1, y2, x1, x2);

  Stroke.Roi = RoiStru{y1, y2, x1, x2};
  ApplyInRoi(y1, y2, x1, x2);

  if (setWorkRect) {
    CurDoc->WorkY1 = y1;
    CurDoc->WorkY2 = y2;
    CurDoc->WorkX1 = x1;
    CurDoc->WorkX2 = x2;
  } else {
    std::memcpy(mask->Bits(), savedMask.data(), savedMask.size());
    mask->SetWritten(savedWritten);
  }
  return true;
}
