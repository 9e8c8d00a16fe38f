// The painting engine's working records: the stroke cursor that every
// per-pixel function reads, the footprint drawers' shared state and the
// stroke rules' fade state. The main window owns one of each; they live here
// so that the painting units and their tests share one definition.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// A rectangle in plane rows (bottom-up) and columns, half-open: rows
// y1..y2-1, columns x1..x2-1.
struct RoiStru {
  int32_t y1 = 0, y2 = 0, x1 = 0, x2 = 0;
};

// The engine's cursor and the working copies of one prepare step.
struct StrokeStru {
  int32_t ShiftDX = 0, ShiftDY = 0;  // pixel-shifting offsets
  int32_t CurY = 0, CurX = 0;        // plane row and column of the pixel being processed
  RoiStru Roi;                       // the current dab rectangle
  int32_t DabRadius = 0;             // radius of shape and jitter-hand footprints
  bool PickUnderDab = false;         // jitter-hand dabs take their colour from the backup
  bool AutoBrush = false;            // the automatic brush is rendering
  int32_t SegmentKind = 0;           // footprint kind of the next dab (StrokeDab)
  uint8_t ChannelB = 1, ChannelG = 1, ChannelR = 1;  // channels of interest
  int32_t Transparency = 0;          // fixed point, One = opaque
  int32_t PixelVary = 0;
  int32_t MutationBits = 0;          // 0..8
  bool NewStroke = false;            // set at every left press, cleared by Shift without Alt
  int32_t RoiWidth = 0, RoiHeight = 0;
  bool TileWrap = false;             // free-hand strokes wrap around the image edges
  // The pixel being processed: image (B, G, R), backup (B, G, R), stroke-mask
  // level, mask level.
  uint8_t* ImagePix = nullptr;
  uint8_t* BackupPix = nullptr;
  uint8_t* StrokePix = nullptr;
  uint8_t* MaskPix = nullptr;
};

// The footprint drawers' shared state.
struct FootprintState {
  static constexpr int kMaxBrushPoints = 100;
  struct BrushPoint {
    int32_t X = 0, Y = 0;
    uint8_t Level = 255;
  };

  int32_t PenDiameter = 0;   // random points are taken inside this diameter
  int32_t DotRadius = 0;     // radius of each plotted dot; 0 plots single pixels
  int32_t StepCounter = 0;   // the line step gate; Step + 1 at stroke begin draws the first point
  int32_t PointsPerDab = 0;  // random points or lines per drawn point
  std::array<BrushPoint, kMaxBrushPoints> BrushPoints{};
  int32_t BrushPointCount = 0;
  bool RoundTip = true;      // random points are held inside the circle
  bool ContourStop = false;  // a gated callback met the contour
  // Point track (style 6).
  int32_t TrackSeen = 0, TrackGap = 0, TrackSpacing = 0;
  double TrackIntensity = 1.0;
  // The rectangle and ellipse drawers' shared rectangle (drawing coordinates).
  int32_t RectLeft = 0, RectTop = 0, RectRight = 0, RectBottom = 0;
  // The colour index the drawers paint with (the stroke level).
  uint32_t ColorIndex = 255;
  // Scratch of the soft line's one-sweep drawing, kept between dabs so that
  // no dab allocates: the gated points, the reach of each offset for the
  // current radius and tip, and the radius field over the segment's box.
  std::vector<std::pair<int, int>> SoftPoints;
  std::vector<uint8_t> SoftReach, SoftField;
  // The hard line's one-sweep drawing: per row of its box, the span the
  // dots have covered so far (first and last column).
  std::vector<std::pair<int, int>> HardSpans;
  int SoftReachW = -1;
  bool SoftReachRound = false;
};

// Size and capacity fades of one stroke.
struct StrokeRulesState {
  bool Active = false;
  bool SizeOn = false;
  int32_t SizeSteps = 0, SizeDir = 0, SizeCount = 0;
  bool CapOn = false;
  int32_t CapSteps = 0, CapDir = 0, CapCount = 0;
  int32_t SavedSize = 0, SavedCapacity = 0;
  double LineSizeStep = 0, LineCapStep = 0, LineSize = 0, LineCap = 0;
};

// The shape kinds and other gestures a document's MouseState holds.
enum MouseStateKind : int32_t {
  msIdle = 0, msLine = 1, msGradL = 2, msRectF = 3, msEllipF = 4, msCircleF = 5, msText = 6,
  msRectO = 7, msEllipO = 8, msCircleO = 9, msRectF1 = 10, msEllipF1 = 11, msCircleF1 = 12,
  msPan = 20, msRetouch = 21, msHand = 22, msCells = 23, msMover = 24, msOrna = 25,
  msWarpObject = 100,
};
