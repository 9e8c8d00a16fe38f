// The warp action: its working values, the dispatch of the eighteen kinds,
// the control objects on the page view's object layer with their mouse
// handling, and the tool form's buttons.
#include "warps/WarpObjects.h"

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/view/ObjectLayer.h"
#include "shell/SDIMain.h"
#include "shell/WaitCursor.h"

namespace {

// The class library's colours the control objects wear.
constexpr TColor clRed = 0x0000FF, clWhite = 0xFFFFFF, clBlue = 0xFF0000, clYellow = 0x00FFFF,
                 clGreen = 0x008000;

// Every colour given to the control objects passes through here, from the class library's TColor
// through FromTColor to the layer's packed RGB value.
QRgb Rgb(TColor c) { return FromTColor(c).rgb(); }

// The kinds, as the tool form lists them.
enum WarpKindIndex : int {
  // Each value is the kind's index in the tool form's list. The missing indices 3, 4, 7 and 10
  // fall inside the ranges the dispatch tests (ripples to double balloon, splash to blub, inside
  // twirl to full twirl), so they need no name of their own.
  wkMove = 0, wkSmear = 1, wkRipples = 2, wkDoubleBalloon = 5, wkSplash = 6, wkBlub = 8, wkInsideTwirl = 9,
  wkFullTwirl = 11, wkField = 12, wkQuadrangle = 13, wkExplode = 14, wkMotion = 15, wkWaves = 16, wkMesh = 17,
};

// Where a marker's hit is counted from: its left-top corner, 5 pixels up
// and left of the point it marks.
bool MarkerHit(const ObjectLayer& layer, int32_t marker, int x, int y) {
  // A marker is a 10 by 10 box placed at its point minus 5, so Left + 5 is the marked x. The hit
  // square is 19 pixels wide, centred on the point. A null object counts as no hit.
  const LayerObject* o = layer.Object(marker);
  return o && std::abs(o->Left + 5 - x) < 10 && std::abs(o->Top + 5 - y) < 10;
}

// A figure of the warp: red pen of width 1, solid, no end shapes, visible
// only, so that the user cannot select, move or size it; size 0 at (x, y).
int32_t AddFigure(ObjectLayer& layer, ObjectKind kind, int x, int y, int32_t id) {
  // The new object gets its kind, geometry, pen, brush, end shapes, style and id set here one by
  // one, so a figure's look comes from these calls.
  const int32_t obj = layer.AddNewObject();
  layer.SetObjKind(obj, kind);
  layer.SetObjGeometry(obj, x, y, 0, 0);
  layer.SetObjPenColor(obj, Rgb(clRed));
  layer.SetObjPenWidth(obj, 1);
  layer.SetObjPenStyle(obj, Qt::SolidLine);
  layer.SetObjBrushStyle(obj, Qt::NoBrush);
  layer.SetObjBeginShape(obj, ObjectShape::None);
  layer.SetObjEndShape(obj, ObjectShape::None);
  layer.SetObjStyle(obj, osVisible);
  // The id tells the figures apart: 0 for lines, 1 for the drag ellipse, 2 for markers. The
  // quadrangle's region starts at 2 and becomes 3 when its release comes.
  layer.SetObjID(obj, id);
  return obj;
}

// A red line that is selected and sent behind every object: the drag
// line, a control line, a mesh segment.
int32_t AddBackLine(ObjectLayer& layer, int x, int y) {
  const int32_t obj = AddFigure(layer, ObjectKind::Line, x, y, 0);
  // Sending the line back to -1 keeps it behind the markers, which AddWarpMarker brings to the
  // front, so the markers are drawn over the lines.
  layer.AddSelObject(obj);
  layer.SetObjBackTo(obj, -1);
  return obj;
}

// A line from a to b; a size of 0 becomes 1, as the layer's lines need.
void PlaceLine(ObjectLayer& layer, int32_t obj, WarpPoint a, WarpPoint b) {
  // Example: a at (10, 20) and b at (10, 50) give width 0, which becomes 1, and height 30. The
  // direction of the line rides on the signs of w and h, which may be negative.
  const int w = b.x - a.x, h = b.y - a.y;
  layer.SetObjGeometry(obj, a.x, a.y, w == 0 ? 1 : w, h == 0 ? 1 : h);
}

// Centres a 10 by 10 box on p; MarkerHit counts from the same 5-pixel offset.
void PlaceMarker(ObjectLayer& layer, int32_t marker, WarpPoint p) { layer.SetObjGeometry(marker, p.x - 5, p.y - 5, 10, 10); }

// The marker colours of a point set: white on blue for the source,
// yellow on green for the destination.
void ColourMarker(ObjectLayer& layer, int32_t marker, int set) {
  // Any set other than wsDestination, wsSource included, gets the source colours.
  const bool dest = set == TBrevantForm::wsDestination;
  layer.SetObjPenColor(marker, Rgb(dest ? clYellow : clWhite));
  layer.SetObjBrushColor(marker, Rgb(dest ? clGreen : clBlue));
}

// Resets the caller's id to kNoObject, so the record no longer names the removed object.
void Forget(ObjectLayer& layer, int32_t& obj) {
  layer.RemoveObject(obj);
  obj = WarpObjStru::kNoObject;
}

}  // namespace

// Every source x is set to kUnused, so PointUsed is false for each slot, and every object-id table
// is filled with kNoObject. DestPoints keep their zero values, because only SourcePoints decide
// whether a slot is used.
WarpObjStru::WarpObjStru() {
  for (WarpPoint& p : SourcePoints) p.x = kUnused;
  LineObjects.fill(kNoObject);
  PointMarkers.fill(kNoObject);
  // The three mesh tables are plain two-dimensional arrays, so each row i is filled on its own.
  for (auto* table : {VerticalSegments, HorizontalSegments, NodeMarkers})
    for (int i = 0; i < kMeshSlots; ++i) std::fill(table[i], table[i] + kMeshSlots, kNoObject);
}

void WarpObjDeleter::operator()(WarpObjStru* warp) const { delete warp; }

// ---- Working values and the dispatch ---------------------------------------------

void TBrevantForm::WarpLineClick() {
  // Kinds not named below (the twirls, field, quadrangle, mesh) get strength 100 and keep whatever
  // WarpCoefficient was set before.
  WarpWorkKind = WarpSpec.WarpKind;
  QMenu* popup = nullptr;
  WarpWorkStrength = 100;
  const int k = WarpWorkKind;
  if (k == wkMove) {
    WarpCoefficient = 1.0;
  } else if (k == wkSmear) {
    WarpWorkStrength = WarpSpec.WarpStrength[0];
    WarpCoefficient = 1.0;
  } else if (k >= wkRipples && k <= wkBlub) {
    // Strength slot k - 1 is read, so ripples (2) reads slot 1 and blub (8) reads slot 7, while
    // smear (1) reads slot 0: one slot per kind, counting up from smear.
    WarpWorkStrength = WarpSpec.WarpStrength[size_t(k - 1)];
    // Example: strength 50 gives ApplyWarp a WarpFactor of 50 x (1/pi) x 0.01, about 0.0159.
    WarpCoefficient = 1.0 / std::numbers::pi;
  } else if (k == wkExplode || k == wkMotion || k == wkWaves) {
    WarpWorkStrength = 400;
    WarpCoefficient = 1.0;
    // Waves also gets a popup, whose vertical check ApplyWarp reads to choose remap 2 or 3.
    if (k == wkWaves) popup = PMenu13;
  } else if (k == wkField) {
    popup = WarpFields_pop;
  } else if (k == wkQuadrangle) {
    popup = PMenu16;
  } else if (k == wkMesh) {
    popup = WarpMesh_pop;
  }
  // Without an image the popup is not set, and PanelState.CurrentPopup keeps its previous value.
  if (HasImage()) PanelState.CurrentPopup = popup;
}

void TBrevantForm::ApplyWarp() {
  if (!HasImage() || !CurDoc) return;
  bool done;
  {
    WaitCursor wait;
    // Example: strength 400 with coefficient 1.0 gives 4.0; the default strength of 100 gives 1.0.
    WarpFactor = WarpWorkStrength * WarpCoefficient * 0.01;
    // Every warp reads the backup and writes the image; one that cannot
    // have its work memory leaves the picture and takes no snapshot.
    ApplySnapshot snapshot(*this);
    uint8_t* image = CurrentDoc.ImageBits;
    const uint8_t* backup = CurrentDoc.BackupBits;
    const int k = WarpWorkKind;
    // Each branch passes the kind's offset within its range. Splash (6) reaches WarpSplash with 0
    // and blub (8) with 2; double balloon (5) reaches WarpRipples with 3.
    if (k == wkMove || k == wkSmear)
      WarpMoveSmear(k, backup, WarpFactor, image);
    else if (k >= wkRipples && k <= wkDoubleBalloon)
      WarpRipples(k - wkRipples);
    else if (k >= wkSplash && k <= wkBlub)
      WarpSplash(k - wkSplash);
    else if (k >= wkInsideTwirl && k <= wkFullTwirl)
      WarpTwirl(k - wkInsideTwirl);
    else if (k == wkField)
      FieldWarp();
    else if (k == wkQuadrangle)
      WarpQuadrangle();
    else if (k == wkExplode || k == wkMotion)
      WarpRemap(k - wkExplode);
    else if (k == wkWaves)
      WarpRemap(P13Vertical && P13Vertical->isChecked() ? 2 : 3);
    else if (k == wkMesh)
      MeshWarp();
    // The result is kept past the block, so the short-memory report comes only after the wait
    // cursor has ended and the view has been refreshed.
    done = snapshot.Commit();
    RefreshView();
  }
  if (!done) ReportWorkMemoryShort();
}

// ---- The record and its objects ----------------------------------------------------

void TBrevantForm::AllocWarpObjects() {
  if (!CurDoc) return;
  // The record is made once per document. A later call keeps its object ids and only resets the
  // quadrangle flag, the point count, the mesh size and the source points; objects already on the
  // layer are not removed here.
  if (!CurDoc->Warp) CurDoc->Warp.reset(new WarpObjStru);
  WarpObjStru& w = *CurDoc->Warp;
  w.QuadPresent = false;
  w.PointCount = 0;
  w.MeshV = w.MeshH = 0;
  for (WarpPoint& p : w.SourcePoints) p.x = WarpObjStru::kUnused;
}

// Makes a 10 by 10 filled box with id 2, centred on (x, y) and brought in front of all objects,
// and writes its id through id. A null id or a missing layer makes nothing.
void TBrevantForm::AddWarpMarker(int32_t* id, int x, int y, TColor brush, TColor pen) {
  ObjectLayer* layer = WarpLayer();
  if (!layer || !id) return;
  const ObjectLayer::Batch batch(*layer);
  *id = AddFigure(*layer, ObjectKind::Box, x - 5, y - 5, 2);
  layer->SetObjGeometry(*id, x - 5, y - 5, 10, 10);
  layer->SetObjPenColor(*id, Rgb(pen));
  layer->SetObjBrushStyle(*id, Qt::SolidPattern);
  layer->SetObjBrushColor(*id, Rgb(brush));
  layer->SetObjFrontOf(*id, -1);
}

// Edge k joins corner k to corner (k + 1) % 4, so edge 3 closes back to corner 0. Each marker is
// recentred on its corner.
void TBrevantForm::PlaceQuadObjects() {
  ObjectLayer* layer = WarpLayer();
  if (!layer || !CurDoc || !CurDoc->Warp) return;
  WarpObjStru& w = *CurDoc->Warp;
  const ObjectLayer::Batch batch(*layer);
  for (size_t k = 0; k < 4; ++k) {
    PlaceLine(*layer, w.EdgeObjects[k], w.Corners[k], w.Corners[(k + 1) % 4]);
    PlaceMarker(*layer, w.CornerMarkers[k], w.Corners[k]);
  }
}

// Does nothing unless a hit test left HitCorner between 0 and 3.
void TBrevantForm::MoveQuadCorner(int x, int y) {
  if (!CurDoc || !CurDoc->Warp) return;
  WarpObjStru& w = *CurDoc->Warp;
  const int c = w.HitCorner;
  if (c < 0 || c > 3) return;
  // dx and dy measure from the corner's present position, so each move call adds only the latest
  // step of the drag.
  const int dx = x - w.Corners[size_t(c)].x, dy = y - w.Corners[size_t(c)].y;
  // The other corner of c's horizontal edge (bottom 0-1, top 2-3), of its
  // vertical edge (left 0-3, right 1-2), and the opposite corner.
  const int horizontal = c ^ 1, vertical = 3 - c, opposite = (c + 2) % 4;
  // Example: for c = 1, horizontal is 0, vertical is 2 and opposite is 3.
  int DX[4] = {0, 0, 0, 0}, DY[4] = {0, 0, 0, 0};
  auto by = [&](int k, int ddx, int ddy) {
    DX[k] = ddx;
    DY[k] = ddy;
  };
  switch (WarpSpec.QuadCornerMode) {
    case 0: by(c, dx, dy); break;                               // "Free points"
    case 1: by(c, dx, dy), by(horizontal, dx, dy); break;       // "X component fixed"
    case 2: by(c, dx, dy), by(vertical, dx, dy); break;         // "Y component fixed"
    // The partner on the same horizontal edge moves against dx but with dy, so that edge widens or
    // narrows about its middle.
    case 3: by(c, dx, dy), by(horizontal, -dx, dy); break;      // "X stretching"
    case 4: by(c, dx, dy), by(vertical, dx, -dy); break;        // "Y stretching"
    case 5: by(c, dx, dy), by(opposite, -dx, -dy); break;       // "Diagonal stretch"
    case 6: for (int k = 0; k < 4; ++k) by(k, dx, dy); break;   // "Move"
    case 7:                                                     // "Resize"
      // Example for c = 0 (vertical 3, horizontal 1): DX = {dx, -dx, -dx, dx} and DY = {dy, dy,
      // -dy, -dy}.
      for (int k = 0; k < 4; ++k) {
        DX[k] = k == c || k == vertical ? dx : -dx;
        DY[k] = k == c || k == horizontal ? dy : -dy;
      }
      break;
    // Any other mode leaves every delta at 0; the corners stay put but are still redrawn.
    default: break;
  }
  for (size_t k = 0; k < 4; ++k) {
    w.Corners[k].x += DX[k];
    w.Corners[k].y += DY[k];
  }
  PlaceQuadObjects();
}

// Indices outside the point slots, or a missing record or layer, do nothing.
void TBrevantForm::PlaceFieldPoint(int i, int set) {
  ObjectLayer* layer = WarpLayer();
  if (!layer || !CurDoc || !CurDoc->Warp || i < 0 || i >= WarpObjStru::kPointSlots) return;
  WarpObjStru& w = *CurDoc->Warp;
  const auto& points = set == wsDestination ? w.DestPoints : w.SourcePoints;
  const ObjectLayer::Batch batch(*layer);
  PlaceMarker(*layer, w.PointMarkers[size_t(i)], points[size_t(i)]);
  // The control lines that end at point i: the one from the point before
  // and the one to the point after, where those points are used.
  int first = 0, last = 0;
  if (i > 0) {
    first = w.PointUsed(i - 1) ? i - 1 : i;
    last = w.PointUsed(i + 1) ? i : i - 1;
  }
  // The k + 1 bound keeps the second end inside the point arrays.
  for (int k = first; k <= last && k + 1 < WarpObjStru::kPointSlots; ++k)
    PlaceLine(*layer, w.LineObjects[size_t(k)], points[size_t(k)], points[size_t(k + 1)]);
}

// Recolours and moves every used point to the chosen set, so the view shows all control lines at
// either their source or their destination positions.
void TBrevantForm::ShowWarpFieldSet(int set) {
  ObjectLayer* layer = WarpLayer();
  if (!layer || !CurDoc || !CurDoc->Warp) return;
  WarpObjStru& w = *CurDoc->Warp;
  const ObjectLayer::Batch batch(*layer);
  for (int i = 0; i < w.PointCount; ++i)
    if (w.PointUsed(i)) {
      ColourMarker(*layer, w.PointMarkers[size_t(i)], set);
      PlaceFieldPoint(i, set);
    }
}

void TBrevantForm::NewWarpMesh(int v, int h) {
  ObjectLayer* layer = WarpLayer();
  if (!layer || !HasImage() || !CurDoc) return;
  if (!CurDoc->Warp) AllocWarpObjects();
  WarpObjStru& w = *CurDoc->Warp;
  const ObjectLayer::Batch batch(*layer);
  // Walks the old mesh, borders included and bounded by kMeshSlots, before MeshV and MeshH are
  // replaced.
  for (int i = 0; i <= w.MeshV + 1 && i < WarpObjStru::kMeshSlots; ++i)
    for (int j = 0; j <= w.MeshH + 1 && j < WarpObjStru::kMeshSlots; ++j) {
      Forget(*layer, w.VerticalSegments[i][j]);
      Forget(*layer, w.HorizontalSegments[i][j]);
      Forget(*layer, w.NodeMarkers[i][j]);
    }
  // Old node indices no longer name a node.
  w.HitI = w.HitJ = -1;
  constexpr int kMaxLines = WarpObjStru::kMeshSlots - 2;
  // The clamp to 0 to 100 keeps i up to v + 1 inside the 102 slots.
  v = std::clamp(v, 0, kMaxLines);
  h = std::clamp(h, 0, kMaxLines);
  w.MeshV = v;
  w.MeshH = h;
  // A zero count leaves no mesh: the old objects are gone and MeshV or MeshH is 0, which the hit
  // test, ShowWarpMeshSet and WROIApply treat as none.
  if (v == 0 || h == 0) return;
  const int width = CurDoc->Width, height = CurDoc->Height, maxX = CurDoc->MaxX, maxY = CurDoc->MaxY;
  // The lines lie ceil(extent / (lines + 1)) apart, unless so many steps of
  // that would carry the last inner line onto the border line or past it
  // (1000 pixels and 50 lines: 50 x 20): a mesh folded from the start. The
  // step then shrinks until the last inner line lies inside the border.
  auto step = [](int extent, int lines) {
    // Example: width 1000 with 9 lines gives ceil(1000 / 10) = 100 and 998 / 9 = 110, so the step
    // is 100. With 50 lines, ceil(1000 / 51) = 20 but 998 / 50 = 19, so the step is 19 and the
    // last inner line lies at 950. The max with 1 keeps tiny pictures from a step of 0.
    const int even = int(std::ceil(double(extent) / (lines + 1)));
    return std::max(1, std::min(even, (extent - 2) / lines));
  };
  const int sx = step(width, v), sy = step(height, h);
  for (int i = 0; i <= v + 1; ++i)
    for (int j = 0; j <= h + 1; ++j) {
      // Row 0 and column 0 sit at 0. The far border sits at MaxX or MaxY, not at (v + 1) x sx;
      // with v = 9 and sx = 100, column 10 lies at MaxX.
      const WarpPoint p{i > v ? maxX : i * sx, j > h ? maxY : j * sy};
      w.SourceNodes[i][j] = w.DestNodes[i][j] = p;
    }
  // Segments are made only on inner lines; border slots keep kNoObject. The last vertical segment
  // (j == h) runs to the picture's height instead of one step.
  for (int i = 1; i <= v; ++i)
    for (int j = 0; j <= h; ++j) {
      int32_t& seg = w.VerticalSegments[i][j] = AddBackLine(*layer, i * sx, j * sy);
      layer->SetObjGeometry(seg, i * sx, j * sy, 1, j == h ? height - j * sy : sy);
    }
  for (int j = 1; j <= h; ++j)
    for (int i = 0; i <= v; ++i) {
      int32_t& seg = w.HorizontalSegments[i][j] = AddBackLine(*layer, i * sx, j * sy);
      layer->SetObjGeometry(seg, i * sx, j * sy, i == v ? width - i * sx : sx, 1);
    }
  // Markers go only on inner nodes, so border nodes can never be hit or dragged.
  for (int i = 1; i <= v; ++i)
    for (int j = 1; j <= h; ++j) AddWarpMarker(&w.NodeMarkers[i][j], i * sx, j * sy, clBlue, clWhite);
}

// Only inner nodes are accepted, so i ± 1 and j ± 1 stay within the node table, borders included.
void TBrevantForm::PlaceMeshNode(int i, int j, int set) {
  ObjectLayer* layer = WarpLayer();
  if (!layer || !CurDoc || !CurDoc->Warp) return;
  WarpObjStru& w = *CurDoc->Warp;
  if (i < 1 || i > w.MeshV || j < 1 || j > w.MeshH) return;
  const auto& nodes = set == wsDestination ? w.DestNodes : w.SourceNodes;
  const ObjectLayer::Batch batch(*layer);
  PlaceMarker(*layer, w.NodeMarkers[i][j], nodes[i][j]);
  PlaceLine(*layer, w.VerticalSegments[i][j - 1], nodes[i][j - 1], nodes[i][j]);
  PlaceLine(*layer, w.VerticalSegments[i][j], nodes[i][j], nodes[i][j + 1]);
  PlaceLine(*layer, w.HorizontalSegments[i - 1][j], nodes[i - 1][j], nodes[i][j]);
  PlaceLine(*layer, w.HorizontalSegments[i][j], nodes[i][j], nodes[i + 1][j]);
}

void TBrevantForm::ShowWarpMeshSet(int set) {
  ObjectLayer* layer = WarpLayer();
  if (!layer || !CurDoc || !CurDoc->Warp) return;
  WarpObjStru& w = *CurDoc->Warp;
  const ObjectLayer::Batch batch(*layer);
  for (int i = 1; i <= w.MeshV; ++i)
    for (int j = 1; j <= w.MeshH; ++j) {
      ColourMarker(*layer, w.NodeMarkers[i][j], set);
      PlaceMeshNode(i, j, set);
    }
}

// Shows again the control objects of a field, quadrangle or mesh kind; any other kind does
// nothing.
void TBrevantForm::ShowWarpControlObjects(int kind) {
  ObjectLayer* layer = WarpLayer();
  if (!layer || !CurDoc || !CurDoc->Warp) return;
  WarpObjStru& w = *CurDoc->Warp;
  const ObjectLayer::Batch batch(*layer);
  if (kind == wkField) {
    for (int i = 0; i < w.PointCount; ++i) {
      if (!w.PointUsed(i)) continue;
      layer->SetObjStyle(w.PointMarkers[size_t(i)], osVisible);
      // Line i is shown only when both its ends are used, as lines are made only between used
      // points.
      if (w.PointUsed(i + 1)) layer->SetObjStyle(w.LineObjects[size_t(i)], osVisible);
    }
  } else if (kind == wkQuadrangle && w.QuadPresent) {
    // The region follows WarpViewRect; style 0 hides it while the edges and markers stay visible.
    layer->SetObjStyle(w.RegionObject, WarpSpec.WarpViewRect ? uint32_t(osVisible) : 0u);
    for (size_t k = 0; k < 4; ++k) {
      layer->SetObjStyle(w.EdgeObjects[k], osVisible);
      layer->SetObjStyle(w.CornerMarkers[k], osVisible);
    }
    layer->SetObjFrontOf(w.CornerMarkers[0], -1);
  } else if (kind == wkMesh) {
    // The loop also covers border slots; markers are checked with Exists before they are restyled
    // and brought to the front.
    for (int i = 0; i <= w.MeshV + 1 && i < WarpObjStru::kMeshSlots; ++i)
      for (int j = 0; j <= w.MeshH + 1 && j < WarpObjStru::kMeshSlots; ++j) {
        layer->SetObjStyle(w.VerticalSegments[i][j], osVisible);
        layer->SetObjStyle(w.HorizontalSegments[i][j], osVisible);
        if (layer->Exists(w.NodeMarkers[i][j])) {
          layer->SetObjStyle(w.NodeMarkers[i][j], osVisible);
          layer->SetObjFrontOf(w.NodeMarkers[i][j], -1);
        }
      }
  }
}

void TBrevantForm::ShowWarpRegion(bool visible) {
  ObjectLayer* layer = WarpLayer();
  if (!layer || !CurDoc || !CurDoc->Warp || !CurDoc->Warp->QuadPresent) return;
  layer->SetObjStyle(CurDoc->Warp->RegionObject, visible ? uint32_t(osVisible) : 0u);
}

void TBrevantForm::ShowWarpPointCount() {
  // WarpPointsShown is an optional callback; when none is set, nothing is reported.
  if (WarpPointsShown && CurDoc && CurDoc->Warp) WarpPointsShown(CurDoc->Warp->PointCount);
}

// ---- The mouse -----------------------------------------------------------------------

void TBrevantForm::WarpMouseDown(int x, int y) {
  ObjectLayer* layer = WarpLayer();
  if (!HasImage() || !CurDoc || !layer) return;
  PrepareAction();
  // Last and Cur both start at the press point. Last stays fixed for the whole drag as the anchor
  // that WarpMouseMove measures from.
  CurDoc->LastPointX = CurDoc->CurPointX = x;
  CurDoc->LastPointY = CurDoc->CurPointY = y;
  WarpWorkKind = WarpSpec.WarpKind;
  // WarpMouseUp acts only while this state is set.
  CurDoc->MouseState = msWarpObject;
  if (!CurDoc->Warp) AllocWarpObjects();
  WarpObjStru& w = *CurDoc->Warp;
  const ObjectLayer::Batch batch(*layer);
  const int k = WarpWorkKind;
  if (k >= wkSplash && k <= wkBlub) {
    // The ellipse starts at size 0 on the press point; WarpMouseMove grows it into a circle about
    // that point.
    w.DragObject = AddFigure(*layer, ObjectKind::Ellipse, x, y, 1);
    AddWarpMarker(&w.StartMarker, x, y, clBlue, clWhite);
    w.Mode = 1;
  } else if (k == wkField) {
    w.Mode = 3;
    w.PressAddedPoint = false;
    // Only edit modes 0 and 1 add points, and never at kMaxPoints or beyond; n + 1 then stays
    // below kPointSlots.
    if (WarpSpec.FieldEditMode < 2 && w.PointCount < WarpObjStru::kMaxPoints) {
      const int n = w.PointCount;
      // A click after a used point continues its polyline; anywhere else
      // (the first point, after a break) it starts a new one of two points.
      const int s = n > 0 && w.PointUsed(n - 1) ? n - 1 : n;
      w.SourcePoints[size_t(n)] = w.DestPoints[size_t(n)] = {x, y};
      // The line is made at the click with size 0; PlaceFieldPoint later stretches it between
      // points s and s + 1.
      w.LineObjects[size_t(s)] = AddBackLine(*layer, x, y);
      AddWarpMarker(&w.PointMarkers[size_t(n)], x, y, clBlue, clWhite);
      ++w.PointCount;
      if (s == n) {
        w.SourcePoints[size_t(n + 1)] = w.DestPoints[size_t(n + 1)] = {x, y};
        AddWarpMarker(&w.PointMarkers[size_t(n + 1)], x, y, clBlue, clWhite);
        ++w.PointCount;
      }
      w.PressAddedPoint = true;
    }
  } else if (k == wkQuadrangle) {
    // When a quadrangle is present the press makes nothing, and the move drags the corner picked
    // by HitWarpCorner.
    if (!w.QuadPresent) {
      // A rectangle whose release never came is dropped for the new one.
      Forget(*layer, w.RegionObject);
      w.RegionObject = AddFigure(*layer, ObjectKind::Box, x, y, 2);
      layer->SetObjPenColor(w.RegionObject, Rgb(clWhite));
      layer->SetObjBrushStyle(w.RegionObject, Qt::FDiagPattern);
      layer->SetObjBrushColor(w.RegionObject, Rgb(clBlue));
    }
    w.Mode = 2;
  } else if (k == wkMesh) {
    // The press only sets the mode; the node to move was picked beforehand by HitWarpMeshNode.
    w.Mode = 4;
  } else {
    // All remaining kinds (move, smear, ripples to double balloon, the twirls, explode, motion,
    // waves) drag a line with a marker at each end.
    w.DragObject = AddBackLine(*layer, x, y);
    AddWarpMarker(&w.StartMarker, x, y, clBlue, clWhite);
    AddWarpMarker(&w.EndMarker, x, y, clBlue, clWhite);
    w.Mode = 0;
  }
  ShowWarpPointCount();
}

void TBrevantForm::WarpMouseMove(int x, int y) {
  ObjectLayer* layer = WarpLayer();
  if (!CurDoc || !CurDoc->Warp || !layer) return;
  WarpObjStru& w = *CurDoc->Warp;
  const int px = CurDoc->LastPointX, py = CurDoc->LastPointY;
  const ObjectLayer::Batch batch(*layer);
  switch (w.Mode) {
    case 0:
      // Sizes turn negative when the pointer is left of or above the press.
      layer->SetObjGeometry(w.DragObject, px, py, x - px, y - py);
      PlaceMarker(*layer, w.EndMarker, {x, y});
      break;
    case 1: {
      // Example: press at (100, 100) and pointer at (130, 90) give r = 30, a box from (70, 70) of
      // size 60.
      const int r = std::max(std::abs(x - px), std::abs(y - py));
      layer->SetObjGeometry(w.DragObject, px - r, py - r, 2 * r, 2 * r);
      break;
    }
    case 2:
      if (!w.QuadPresent) {
        // Before the release the rectangle grows from the press corner, and its sizes may be
        // negative.
        layer->SetObjWidth(w.RegionObject, x - px);
        layer->SetObjHeight(w.RegionObject, y - py);
      } else {
        MoveQuadCorner(x, y);
      }
      break;
    case 3:
      if (WarpSpec.FieldEditMode == 0) {
        // Only the point this press made follows the mouse: a press that
        // made none (all points used) must not bend a finished line.
        if (w.PressAddedPoint && w.PointCount > 0) {
          const int last = w.PointCount - 1;
          w.SourcePoints[size_t(last)] = w.DestPoints[size_t(last)] = {x, y};
          PlaceFieldPoint(last, wsSource);
        }
      } else if (WarpSpec.FieldEditMode == 2 || WarpSpec.FieldEditMode == 3) {
        const int i = w.HitPoint;
        if (i >= 0 && i < w.PointCount && w.PointUsed(i)) {
          const int set = WarpSpec.FieldEditMode == 3 ? wsDestination : wsSource;
          (set == wsDestination ? w.DestPoints : w.SourcePoints)[size_t(i)] = {x, y};
          PlaceFieldPoint(i, set);
        }
      }
      break;
    case 4: {
      const int i = w.HitI, j = w.HitJ;
      if (i < 1 || i > w.MeshV || j < 1 || j > w.MeshH) break;
      switch (WarpSpec.MeshEditMode) {
        // Mode 0 moves the node in both sets, mode 1 only its source, mode 2 only its destination;
        // each shows the set it changed.
        case 0:
          w.DestNodes[i][j] = w.SourceNodes[i][j] = {x, y};
          PlaceMeshNode(i, j, wsSource);
          break;
        case 1:
          w.SourceNodes[i][j] = {x, y};
          PlaceMeshNode(i, j, wsSource);
          break;
        case 2:
          w.DestNodes[i][j] = {x, y};
          PlaceMeshNode(i, j, wsDestination);
          break;
        default: break;
      }
      break;
    }
    default: break;
  }
}

void TBrevantForm::WarpMouseUp(int x, int y) {
  ObjectLayer* layer = WarpLayer();
  // A release without its press (the press went to another window) ends
  // nothing and must not run a warp a second time.
  if (!CurDoc || CurDoc->MouseState != msWarpObject) return;
  CurDoc->CurPointX = x;
  CurDoc->CurPointY = y;
  // Setting the state to idle first means a second release returns at the check above.
  CurDoc->MouseState = msIdle;
  if (!CurDoc->Warp || !layer) return;
  WarpObjStru& w = *CurDoc->Warp;
  switch (w.Mode) {
    case 0:
    case 1: {
      {
        const ObjectLayer::Batch batch(*layer);
        // The temporary objects go in their own batch, closed before ApplyWarp runs; the drag
        // circle (mode 1) has no end marker.
        Forget(*layer, w.DragObject);
        Forget(*layer, w.StartMarker);
        if (w.Mode == 0) Forget(*layer, w.EndMarker);
      }
      ApplyWarp();
      break;
    }
    case 2: {
      if (w.QuadPresent) break;
      const ObjectLayer::Batch batch(*layer);
      const ObjectRect r = layer->GetObjRect(w.RegionObject);
      // Corners run from left-bottom round to left-top, taken from the region's rectangle, so the
      // edges go bottom, right, top, left.
      w.Corners = {WarpPoint{r.Left, r.Bottom}, WarpPoint{r.Right, r.Bottom}, WarpPoint{r.Right, r.Top},
                   WarpPoint{r.Left, r.Top}};
      // Height is Bottom - Top, positive with y growing down. Valid 1 marks a dragged rectangle,
      // where the "Corners" button sets 0.
      w.SourceRect = {r.Left, r.Bottom, r.Right - r.Left, r.Bottom - r.Top};
      w.SourceRectValid = 1;
      for (size_t k = 0; k < 4; ++k) {
        w.EdgeObjects[k] = AddFigure(*layer, ObjectKind::Line, w.Corners[k].x, w.Corners[k].y, 0);
        AddWarpMarker(&w.CornerMarkers[k], w.Corners[k].x, w.Corners[k].y, clBlue, clWhite);
      }
      layer->SetObjFrontOf(w.CornerMarkers[0], -1);
      w.QuadPresent = true;
      PlaceQuadObjects();
      // Id 3 sets the finished region apart from the markers' 2.
      layer->SetObjID(w.RegionObject, 3);
      if (!WarpSpec.WarpViewRect) layer->SetObjStyle(w.RegionObject, 0);
      break;
    }
    case 3:
      // Redraws the point this press added, and its line, at the position of the last move.
      if (WarpSpec.FieldEditMode < 2 && w.PressAddedPoint && w.PointCount > 0)
        PlaceFieldPoint(w.PointCount - 1, wsSource);
      break;
    default: break;
  }
}

// The first corner marker whose square holds (x, y) wins; HitCorner is -1 when none does.
bool TBrevantForm::HitWarpCorner(int x, int y) {
  ObjectLayer* layer = WarpLayer();
  if (!layer || !CurDoc || !CurDoc->Warp || !CurDoc->Warp->QuadPresent) return false;
  WarpObjStru& w = *CurDoc->Warp;
  w.HitCorner = -1;
  for (int k = 0; k < 4 && w.HitCorner < 0; ++k)
    if (MarkerHit(*layer, w.CornerMarkers[size_t(k)], x, y)) w.HitCorner = k;
  return w.HitCorner >= 0;
}

bool TBrevantForm::HitWarpFieldPoint(int x, int y) {
  ObjectLayer* layer = WarpLayer();
  // In edit mode 0 this returns before touching HitPoint, so the previous value stays.
  if (!layer || !CurDoc || !CurDoc->Warp || WarpSpec.FieldEditMode == 0 || CurDoc->Warp->PointCount <= 0)
    return false;
  WarpObjStru& w = *CurDoc->Warp;
  w.HitPoint = -1;
  for (int i = 0; i < w.PointCount && w.HitPoint < 0; ++i)
    if (w.PointUsed(i) && MarkerHit(*layer, w.PointMarkers[size_t(i)], x, y)) w.HitPoint = i;
  return w.HitPoint >= 0;
}

bool TBrevantForm::HitWarpMeshNode(int x, int y) {
  ObjectLayer* layer = WarpLayer();
  if (!layer || !CurDoc || !CurDoc->Warp || CurDoc->Warp->MeshV <= 0 || CurDoc->Warp->MeshH <= 0) return false;
  WarpObjStru& w = *CurDoc->Warp;
  w.HitI = w.HitJ = -1;
  // The first inner node found wins; both loops stop once HitI is set.
  for (int i = 1; i <= w.MeshV && w.HitI < 0; ++i)
    for (int j = 1; j <= w.MeshH && w.HitI < 0; ++j)
      if (MarkerHit(*layer, w.NodeMarkers[i][j], x, y)) {
        w.HitI = i;
        w.HitJ = j;
      }
  return w.HitI >= 0;
}

// ---- The tool form's buttons and the popups ---------------------------------------------

void TBrevantForm::WROIReset(int tag, int meshV, int meshH) {
  // Every tag, handled or not, ends by reporting the point count.
  ObjectLayer* layer = WarpLayer();
  if (!HasImage() || !CurDoc || !layer) return;
  WarpObjStru* w = CurDoc->Warp.get();
  const ObjectLayer::Batch batch(*layer);
  switch (tag) {
    case 0:  // "Clear" of the quadrangle
      if (!w || !w->QuadPresent) break;
      Forget(*layer, w->RegionObject);
      for (size_t k = 0; k < 4; ++k) {
        Forget(*layer, w->EdgeObjects[k]);
        Forget(*layer, w->CornerMarkers[k]);
      }
      w->QuadPresent = false;
      w->HitCorner = -1;
      break;
    case 1: {  // "Corners"
      if (!w || !w->QuadPresent) break;
      const int mx = CurDoc->MaxX, my = CurDoc->MaxY;
      // Uses the picture's four corners in the same order as a dragged rectangle, but
      // SourceRectValid is set to 0.
      w->Corners = {WarpPoint{0, my}, WarpPoint{mx, my}, WarpPoint{mx, 0}, WarpPoint{0, 0}};
      w->SourceRect = {0, my, mx, my};
      w->SourceRectValid = 0;
      CurDoc->CurPointX = CurDoc->CurPointY = 0;
      layer->SetObjGeometry(w->RegionObject, 0, 0, mx, my);
      PlaceQuadObjects();
      break;
    }
    case 2:  // "Clear" of the control lines
      if (!w || w->PointCount <= 0) break;
      // Breaks hold no objects, so only used points lose a marker, and a line goes only where the
      // next point is used too.
      for (int i = 0; i < w->PointCount; ++i) {
        if (!w->PointUsed(i)) continue;
        Forget(*layer, w->PointMarkers[size_t(i)]);
        if (w->PointUsed(i + 1)) Forget(*layer, w->LineObjects[size_t(i)]);
      }
      w->PointCount = 0;
      for (WarpPoint& p : w->SourcePoints) p.x = WarpObjStru::kUnused;
      w->HitPoint = -1;
      break;
    case 3: {  // "Undo last"
      if (!w) break;
      // c is the last slot; with one point or none (c ≤ 0) nothing is undone.
      const int c = w->PointCount - 1;
      if (c <= 0) break;
      auto drop = [&](int i) {
        w->SourcePoints[size_t(i)].x = WarpObjStru::kUnused;
        Forget(*layer, w->PointMarkers[size_t(i)]);
        if (i > 0) Forget(*layer, w->LineObjects[size_t(i - 1)]);
      };
      // A trailing break owns no objects, so undoing it is only a step of the count.
      if (!w->PointUsed(c)) {
        --w->PointCount;  // the break is undone
        break;
      }
      drop(c);
      --w->PointCount;
      // Example: points 0, 1, a break at 2, then points 3 and 4 (count 5). Point 4 goes and the
      // count is 4; last is 3 with slot 2 unused, so point 3 goes too and the count is 3.
      const int last = w->PointCount - 1;
      if (last == 0) {
        // The first polyline's start point goes too; its slot stays, a break.
        w->SourcePoints[0].x = WarpObjStru::kUnused;
        Forget(*layer, w->PointMarkers[0]);
      } else if (last > 0 && !w->PointUsed(last - 1)) {
        drop(last);  // a lone start point goes with the point after it
        --w->PointCount;
      }
      w->HitPoint = -1;
      break;
    }
    case 4:  // "New mesh"
      // Both counts must be at least 1; NewWarpMesh clamps larger counts to 100.
      if (meshV < 1 || meshH < 1) break;
      NewWarpMesh(meshV, meshH);
      for (QAction* a : WarpMesh_pop->actions())
        if (!a->isSeparator() && a->data().toInt() == 0) a->setChecked(true);
      break;
    default: break;
  }
  ShowWarpPointCount();
}

void TBrevantForm::WROIApply(int tag) {
  if (!HasImage() || !CurDoc || !CurDoc->Warp) return;
  const WarpObjStru& w = *CurDoc->Warp;
  QuadFullHouse = false;
  switch (tag) {
    case 0:
    case 1:
    case 2:
      if (!w.QuadPresent) return;
      // QuadWarpFlag is 1 only for tag 1, and QuadFullHouse is true only for tag 2, having been
      // cleared above for every tag.
      QuadWarpFlag = tag == 1 ? 1 : 0;
      QuadFullHouse = tag == 2;
      WarpWorkKind = wkQuadrangle;
      break;
    case 3:
      if (w.PointCount <= 0) return;
      WarpWorkKind = wkField;
      break;
    case 4:
      if (w.MeshV <= 0 || w.MeshH <= 0) return;
      WarpWorkKind = wkMesh;
      break;
    default: return;
  }
  // The sampling follows the channel settings in force at the button.
  PrepareAction();
  RestoreImage();
  // The flag is cleared before ApplyWarp, so only a failure during this warp calls Undo.
  WarpFailed = false;
  ApplyWarp();
  if (WarpFailed) Undo();
}

void TBrevantForm::WarpFieldsPopupChosen(int tag) {
  if (!CurDoc || !CurDoc->Warp) return;
  WarpObjStru& w = *CurDoc->Warp;
  // With no points, no popup choice acts, not even showing a set.
  if (w.PointCount <= 0) return;
  if (tag == 0) {
    w.HitPoint = -1;
    // The next click starts a new polyline; a second choice adds no second break.
    if (w.PointUsed(w.PointCount - 1) && w.PointCount < WarpObjStru::kPointSlots - 1) ++w.PointCount;
  }
  // Tags 0 and 2 show the source positions, tag 3 the destination positions; other tags only
  // report the count.
  if (tag == 0 || tag == 2) ShowWarpFieldSet(wsSource);
  if (tag == 3) ShowWarpFieldSet(wsDestination);
  ShowWarpPointCount();
}

void TBrevantForm::WarpMeshPopupChosen(int tag) {
  if (!CurDoc || !CurDoc->Warp || CurDoc->Warp->MeshV <= 0 || CurDoc->Warp->MeshH <= 0) return;
  // Tag 2 shows the destination nodes; any other tag shows the source nodes.
  ShowWarpMeshSet(tag == 2 ? wsDestination : wsSource);
}
