// The warp's per-document record: the geometry of its control objects (the
// quadrangle, the control lines of the field warp, the mesh) and the ids of
// the objects that show them on the page view's object layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct WarpPoint {
  int32_t x = 0, y = 0;  // picture coordinates, y growing down
  bool operator==(const WarpPoint&) const = default;
};

struct WarpObjStru {
  // A control point whose x is this is unused: past the end, or the break
  // between two polylines.
  static constexpr int32_t kUnused = 0xFFFFF;
  static constexpr int kMaxPoints = 1000;  // a press adds no point at this count
  static constexpr int kPointSlots = 1024;
  static constexpr int kMeshSlots = 102;   // 100 inner lines and the two borders
  static constexpr int32_t kNoObject = -1;

  // What the current press works on: 0 drag line, 1 drag circle,
  // 2 quadrangle, 3 control lines, 4 mesh.
  int32_t Mode = 0;
  int32_t DragObject = kNoObject, StartMarker = kNoObject, EndMarker = kNoObject;

  bool QuadPresent = false;
  int32_t RegionObject = kNoObject;
  std::array<int32_t, 4> EdgeObjects{kNoObject, kNoObject, kNoObject, kNoObject};
  std::array<int32_t, 4> CornerMarkers{kNoObject, kNoObject, kNoObject, kNoObject};
  // 0 left-bottom, 1 right-bottom, 2 right-top, 3 left-top as made from a
  // rectangle; edge k runs from corner k to corner k + 1 (3 to 0).
  std::array<WarpPoint, 4> Corners{};
  std::array<int32_t, 4> SourceRect{};  // left, bottom, width, height
  int32_t SourceRectValid = 0;

  // Control points of the field warp; slot i and i + 1 both used make the
  // control line i.
  int32_t PointCount = 0;
  std::array<WarpPoint, kPointSlots> SourcePoints{}, DestPoints{};
  std::array<int32_t, kPointSlots> LineObjects{}, PointMarkers{};

  // The mesh: MeshV inner vertical lines and MeshH inner horizontal ones
  // (0: no mesh); node [i][j] is column i (along x), row j (along y), the
  // borders included.
  int32_t MeshV = 0, MeshH = 0;
  WarpPoint SourceNodes[kMeshSlots][kMeshSlots]{};
  WarpPoint DestNodes[kMeshSlots][kMeshSlots]{};
  int32_t VerticalSegments[kMeshSlots][kMeshSlots]{};    // node [i][j] to [i][j + 1]
  int32_t HorizontalSegments[kMeshSlots][kMeshSlots]{};  // node [i][j] to [i + 1][j]
  int32_t NodeMarkers[kMeshSlots][kMeshSlots]{};

  // What the pointer last hovered over, as the hit tests found it (below 0:
  // nothing): a corner, a control point, a mesh node. A drag moves what it
  // names.
  int32_t HitCorner = -1, HitPoint = -1, HitI = -1, HitJ = -1;
  // Whether the last press of the field warp made the point its drag moves.
  bool PressAddedPoint = false;

  WarpObjStru();
  bool PointUsed(int i) const { return i >= 0 && i < kPointSlots && SourcePoints[std::size_t(i)].x != kUnused; }
};

// One side of a line pair of the field warp: two points in columns and
// memory rows, their difference, and its squared and plain length.
struct WarpLineStru {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int32_t dx = 0, dy = 0;
  int64_t len2 = 0;
  double len = 0;
};

// The nodes of a mesh, borders included: node (i, j) at j x nx + i,
// picture coordinates.
struct MeshStru {
  int32_t nx = 0, ny = 0;
  std::vector<double> X, Y;
};

// The most vector lanes the mesh warp's curves, source positions and line
// walks use: 0 as many as the processor has, 4 at most four, 1 none (the
// plain loops, which the tests hold the others to).
inline int MeshVectorLanes = 0;

// The work space the mesh warp keeps from one warp to the next, in bytes;
// and its release, when a page closes.
size_t MeshWarpWorkBytes();
void ReleaseMeshWarpWork();
