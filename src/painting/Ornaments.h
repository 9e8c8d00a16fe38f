// The ornaments' kinds, the ranges of their settings, and the state of the
// ornament under way: the recorded path that trees, bushes, rosettes and
// tilings grow out of, and the copies that follow the brush.
#pragma once

#include <array>
#include <cstdint>

namespace orna {

// OrnaSpec.Mode; the captions are the tool form's list, in this order.
enum Mode : int32_t {
  omMirrorY = 0, omMirrorX, omMirrorXY, omPolar180, omPolar120, omPolar90, omPolar72, omPolar60,
  omTree, omBush, omCloser, omRepeater, omTiles,
};
inline constexpr const char* kModeCaptions[] = {
    "Mirror Y", "Mirror X", "Mirror XY", "Polar 180", "Polar 120", "Polar 90", "Polar 72",
    "Polar 60", "Tree",     "Bush",     "Closer",    "Repeater",  "Tile drawing",
};
inline constexpr int kModeCount = int(sizeof kModeCaptions / sizeof kModeCaptions[0]);
static_assert(kModeCount == omTiles + 1);

// The modes that record the stroke as a path and draw their figure at mouse up.
constexpr bool Records(int mode) { return mode >= omTree && mode <= omTiles; }

// The ranges of the tool form's spin edits; the engine holds OrnaSpec to
// them too, so that no value can make a figure without end.
struct Range {
  int Min, Max;
  constexpr int Clamp(int v) const { return v < Min ? Min : v > Max ? Max : v; }
};
inline constexpr Range kDecrease{0, 90}, kTreeAngle{5, 90}, kDepth{1, 10}, kRosetteAngle{5, 90}, kCell{10, 1000};
inline constexpr int kCellStep = 2;

// The recorded stroke: point 0 is its start, points 1..Count follow; Pen[i]
// says whether segment i (point i - 1 to point i) is drawn when the path is
// replayed (0: a jump). Counted counts the line points the brush steps over;
// once it reaches Limit, or the table is full, nothing more is recorded.
struct PathStru {
  static constexpr int kMaxPoints = 1000;
  std::array<int32_t, kMaxPoints + 1> X{}, Y{};
  std::array<uint8_t, kMaxPoints + 1> Pen{};
  int32_t Count = 0;
  int32_t Counted = 0;
  int32_t Limit = kMaxPoints;
  bool Full = false;
};

struct StateStru {
  PathStru Path;
  int32_t Mode = 0;               // OrnaSpec's, taken at each prepare
  int32_t CentreX = 0, CentreY = 0;  // the symmetry centre
  // The polar copies: their number, the turn between them, and where each
  // copy's stroke has got to.
  int32_t Copies = 0;
  double Step = 0;
  std::array<double, 5> CopyX{}, CopyY{};
  // Trees and bushes: the running scale of the branch being drawn, the
  // shrink per level, the brush's size and capacity at full scale, and the
  // working copies of the decrease flags and the depth.
  double Scale = 1.0, Shrink = 1.0, BaseSize = 0, BaseCapacity = 0;
  bool LengthDecr = false, SizeDecr = false, CapacityDecr = false;
  int32_t Depth = 1;
  // The tiling's cells drawn and its cells at most, for the progress.
  int32_t TilesDone = 0, TilesTotal = 0;
};

}  // namespace orna
