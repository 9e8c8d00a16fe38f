// Ornaments: while the brush paints a stroke, its mirrored and turned copies
// are painted with it; or the stroke is recorded as a path and at mouse up
// grows into a tree, a bush, a closed figure, a rosette or a tiling of the
// image. Every copy goes through PlaceDab like any brush stroke.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

#include "sequences/VAStream.h"
#include "shell/SDIMain.h"
#include "shell/WaitCursor.h"

namespace {

using orna::PathStru;

// (x, y) after the path's last point; without the pen the segment to it is a
// jump. A full table takes nothing more.
void AppendPoint(PathStru& p, int x, int y, bool pen) {
  if (p.Count >= PathStru::kMaxPoints) {
    p.Full = true;
    return;
  }
  ++p.Count;
  p.X[size_t(p.Count)] = x;
  p.Y[size_t(p.Count)] = y;
  if (!pen) p.Pen[size_t(p.Count)] = 0;
}

// The pen lifted for the segment that the next point will end; the table
// has no such segment once it is full.
void LiftPenForNext(PathStru& p) {
  const int segment = p.Count + 1;
  if (segment <= PathStru::kMaxPoints) p.Pen[size_t(segment)] = 0;
}

// The polar modes: how many copies follow the stroke, and the turn between them.
struct PolarCopies {
  int32_t Copies;
  double Step;
};
PolarCopies PolarOf(int mode) {
  switch (mode) {
    case orna::omPolar120: return {2, 120};
    case orna::omPolar90: return {3, 90};
    case orna::omPolar72: return {4, 72};
    case orna::omPolar60: return {5, 60};
    default: return {0, 0};
  }
}

}  // namespace

void TBrevantForm::OrnamentBegin() {
  if (OrnaSpec.NormalDraw) {
    PrepareAction();
    PixelOp.Spec.PaintMode = 0;
    PixelOp.Spec.Complement = 0;
    PixelOp.Spec.BitShift = 0;
    PixelOpProc = PaintModeNormal;
  } else {
    PrepareDraw();
  }
  Orna.Mode = std::clamp(OrnaSpec.Mode, 0, orna::kModeCount - 1);
  UseColorScheme(OrnaSpec.ColorScheme);
}

void TBrevantForm::ResetOrnamentPath(int x, int y) {
  PathStru& p = Orna.Path;
  Orna.Copies = 0;
  p.Counted = 0;
  p.Limit = PathStru::kMaxPoints;
  p.Full = false;
  p.X[0] = x;
  p.Y[0] = y;
  p.Pen.fill(1);
  p.Count = 0;
  Orna.Scale = 1.0;
}

void TBrevantForm::OrnamentMouseDown(int x, int y) {
  if (!HasImage() || !CurDoc) return;
  DocumentStru& d = *CurDoc;
  orna::StateStru& o = Orna;
  d.LastPointX = x;
  d.LastPointY = y;
  DabProc = &TBrevantForm::StrokeDab;
  o.CopyX.fill(x);
  o.CopyY.fill(y);

  const PolarCopies polar = PolarOf(o.Mode);
  o.Copies = polar.Copies;
  o.Step = polar.Step;
  switch (o.Mode) {
    case orna::omTree:
    case orna::omBush:
    case orna::omTiles:
      ResetOrnamentPath(x, y);
      LinePointProc = &TBrevantForm::CountPathPoint;
      break;
    case orna::omCloser:
    case orna::omRepeater:
      LinePointProc = &TBrevantForm::CountPathPoint;
      // On demand a new stroke goes on with the same path after a jump.
      if (OrnaSpec.OnDemand && o.Path.Count >= 1)
        LiftPenForNext(o.Path);
      else
        ResetOrnamentPath(x, y);
      break;
    default: break;
  }
  if (!orna::Records(o.Mode)) {
    o.CentreX = OrnaSpec.CentreSym ? d.Width / 2 : x;
    o.CentreY = OrnaSpec.CentreSym ? d.Height / 2 : y;
    for (int i = 1; i <= o.Copies; ++i) {
      SegmentStru seg;
      MakeSegment(&seg, o.CentreX, o.CentreY, x, y);
      RotateSegment(&seg, i * o.Step);
      o.CopyX[size_t(i - 1)] = seg.RX;
      o.CopyY[size_t(i - 1)] = seg.RY;
    }
  }

  // The image schemes without a clone source have said so: no stroke.
  if (!TrackCloneSource(x, y)) {
    d.MouseState = msIdle;
    return;
  }
  d.StartPointX = x;
  d.StartPointY = y;
  ReadyStrokeMask();
  BeginStrokeRules(false);
  CountStrokeForUndo();
  if (Stroke.NewStroke) ClearStrokeMasks();
  BeginShape(StrokesLineChecked() ? msLine : msOrna, x, y);
}

void TBrevantForm::PaintOrnamentSegment(int x1, int y1, int x2, int y2) {
  DocumentStru& d = *CurDoc;
  // The document's points stay the user's; the segment borrows them.
  const int lx = d.LastPointX, ly = d.LastPointY, cx = d.CurPointX, cy = d.CurPointY;
  d.LastPointX = x1;
  d.LastPointY = y1;
  d.CurPointX = x2;
  d.CurPointY = y2;
  PlaceDab(StrokesJitterChecked());
  d.LastPointX = lx;
  d.LastPointY = ly;
  d.CurPointX = cx;
  d.CurPointY = cy;
}

void TBrevantForm::OrnamentMouseMove(int x, int y) {
  if (!HasImage() || !CurDoc) return;
  DocumentStru& d = *CurDoc;
  orna::StateStru& o = Orna;
  const int lx = d.LastPointX, ly = d.LastPointY;
  d.CurPointX = x;
  d.CurPointY = y;
  PaintOrnamentSegment(lx, ly, x, y);
  // Mirrored about the centre: 2C - c.
  const auto mx = [&](int v) { return 2 * o.CentreX - v; };
  const auto my = [&](int v) { return 2 * o.CentreY - v; };
  switch (o.Mode) {
    case orna::omMirrorY: PaintOrnamentSegment(mx(lx), ly, mx(x), y); break;
    case orna::omMirrorX: PaintOrnamentSegment(lx, my(ly), x, my(y)); break;
    case orna::omMirrorXY:
      PaintOrnamentSegment(mx(lx), ly, mx(x), y);
      PaintOrnamentSegment(mx(lx), my(ly), mx(x), my(y));
      PaintOrnamentSegment(lx, my(ly), x, my(y));
      break;
    case orna::omPolar180: PaintOrnamentSegment(mx(lx), my(ly), mx(x), my(y)); break;
    case orna::omPolar120:
    case orna::omPolar90:
    case orna::omPolar72:
    case orna::omPolar60:
      for (int i = 1; i <= o.Copies; ++i) {
        SegmentStru seg;
        MakeSegment(&seg, lx, ly, x, y);
        RotateSegment(&seg, i * o.Step);
        double& px = o.CopyX[size_t(i - 1)];
        double& py = o.CopyY[size_t(i - 1)];
        const double ex = px + (seg.RX - seg.X1), ey = py + (seg.RY - seg.Y1);
        PaintOrnamentSegment(RoundToInt(px), RoundToInt(py), RoundToInt(ex), RoundToInt(ey));
        px = ex;
        py = ey;
      }
      break;
    default:
      RunLine(lx, d.MaxY - ly, x, d.MaxY - y, &TBrevantForm::StepOrnamentDab);
      if (!o.Path.Full) AppendPoint(o.Path, x, y, true);
      break;
  }
  StepStrokeRules();
  if (TVAStream* panel = VAStream()) panel->RecordStrokeTick();
  RefreshView();
  d.LastPointX = x;
  d.LastPointY = y;
}

void TBrevantForm::CountPathPoint(int, int) {
  PathStru& p = Orna.Path;
  if (++p.Counted >= p.Limit) p.Full = true;
}

void TBrevantForm::OrnamentMouseUp(int x, int y) {
  if (!HasImage() || !CurDoc) return;
  DocumentStru& d = *CurDoc;
  orna::StateStru& o = Orna;
  d.CurPointX = x;
  d.CurPointY = y;
  EraseRubberBand(x, y, true, BrushSpec.Size);
  if (d.MouseState == msLine) {
    // The next line joins this one by a jump.
    if (o.Path.Count > 0) AppendPoint(o.Path, d.LastPointX, d.LastPointY, false);
    OrnamentMouseMove(x, y);
  }
  const BrushSpecStru saved = BrushSpec;
  d.MouseState = msIdle;
  EndStrokeRules();
  HideCloneMarker();
  auto finish = [this] {
    DrawShadow(CurrentDoc.ImageIpl);
    CommitImage();
  };
  switch (o.Mode) {
    case orna::omTree:
    case orna::omBush: {
      const WaitCursor wait;
      o.LengthDecr = OrnaSpec.LengthDecr;
      o.SizeDecr = OrnaSpec.SizeDecr;
      o.CapacityDecr = OrnaSpec.CapacityDecr;
      const double step = orna::kTreeAngle.Clamp(OrnaSpec.TreeAngle);
      o.Shrink = 1 - orna::kDecrease.Clamp(OrnaSpec.Decrease) * 0.01;
      o.Depth = orna::kDepth.Clamp(OrnaSpec.Depth);
      if (BrushSpec.Sizevary == 0) BrushSpec.Sizevary = 0.01f;
      o.BaseSize = BrushSpec.Size;
      o.BaseCapacity = BrushSpec.Capacity;
      DrawTreeBranch(x, y, o.Depth, step, 0);
      if (o.Mode == orna::omBush) DrawTreeBranch(o.Path.X[0], o.Path.Y[0], o.Depth, step, 0);
      finish();
      break;
    }
    case orna::omCloser:
    case orna::omRepeater: {
      if (OrnaSpec.OnDemand) {
        CommitImage();
        break;
      }
      const WaitCursor wait;
      const double step = orna::kRosetteAngle.Clamp(OrnaSpec.RosetteAngle);
      const int n = RoundToInt(360.0 / step) - 1;
      const bool closer = o.Mode == orna::omCloser;
      int sx = closer ? x : o.Path.X[0], sy = closer ? y : o.Path.Y[0];
      for (int k = 1; k <= n; ++k) {
        BeginStrokeRules(false);
        ReplayOrnamentPath(sx, sy, k * step);
        EndStrokeRules();
        if (!closer) sx = o.Path.X[0], sy = o.Path.Y[0];
      }
      finish();
      break;
    }
    case orna::omTiles: {
      const WaitCursor wait;
      if (OrnaSpec.AutoCell)
        DrawTiles(d.WorkX2 - d.WorkX1, d.WorkY2 - d.WorkY1);
      else
        DrawTiles(orna::kCell.Clamp(OrnaSpec.CellX), orna::kCell.Clamp(OrnaSpec.CellY));
      finish();
      break;
    }
    default: finish(); break;
  }
  BrushSpec = saved;
  EndStrokeRules();
  RefreshView();
}

void TBrevantForm::DrawOrnamentOnDemand() {
  if (!HasImage() || !CurDoc) return;
  // Another action may have had the slots since the last ornament stroke:
  // prepared again, with the work rectangle of the strokes kept for the
  // shadow.
  const bool fresh = std::exchange(Stroke.NewStroke, false);
  OrnamentBegin();
  Stroke.NewStroke = fresh;
  DabProc = &TBrevantForm::StrokeDab;
  ReadyStrokeMask();
  OrnaSpec.OnDemand = false;
  OrnamentMouseUp(CurDoc->CurPointX, CurDoc->CurPointY);
  OrnaSpec.OnDemand = true;
  ResetOrnamentPath(CurDoc->LastPointX, CurDoc->LastPointY);
}

void TBrevantForm::ReplayOrnamentPath(int& x, int& y, double angle) {
  const PathStru& p = Orna.Path;
  double fx = x, fy = y;
  int cx = x, cy = y;
  for (int i = 0; i < p.Count; ++i) {
    const size_t a = size_t(i), b = size_t(i + 1);
    SegmentStru seg;
    MakeSegment(&seg, p.X[a], p.Y[a], p.X[b], p.Y[b]);
    RotateSegment(&seg, angle);
    double vx = seg.RX - seg.X1, vy = seg.RY - seg.Y1;
    if (Orna.LengthDecr) {
      vx *= Orna.Scale;
      vy *= Orna.Scale;
    }
    // The segment starts at the running position truncated and ends at it
    // rounded, as the copies have always been drawn.
    const int lx = int(fx), ly = int(fy);
    fx += vx;
    fy += vy;
    cx = RoundToInt(fx);
    cy = RoundToInt(fy);
    if (p.Pen[b]) {
      PaintOrnamentSegment(lx, ly, cx, cy);
      StepStrokeRules();
    }
  }
  x = cx;
  y = cy;
}

void TBrevantForm::DrawTreeBranch(int x, int y, int level, double step, double base) {
  orna::StateStru& o = Orna;
  // Already the first branches are shrunk once.
  o.Scale = std::pow(o.Shrink, o.Depth - level + 1);
  if (o.SizeDecr) BrushSpec.Size = std::max(1, RoundToInt(o.BaseSize * o.Scale));
  if (o.CapacityDecr) BrushSpec.Capacity = RoundToInt(o.BaseCapacity * o.Scale);
  int ax = x, ay = y, bx = x, by = y;
  BeginStrokeRules(false);
  ReplayOrnamentPath(ax, ay, base + step);
  EndStrokeRules();
  BeginStrokeRules(false);
  ReplayOrnamentPath(bx, by, base - step);
  EndStrokeRules();
  if (level <= 1) return;
  DrawTreeBranch(ax, ay, level - 1, step, base + step);
  DrawTreeBranch(bx, by, level - 1, step, base - step);
}

void TBrevantForm::DrawTiles(int w, int h) {
  // A click without movement leaves the work rectangle empty: no cell.
  if (w < 1 || h < 1 || !CurDoc) return;
  const DocumentStru& d = *CurDoc;
  orna::StateStru& o = Orna;
  const int x0 = o.Path.X[0];
  const InputLock lock(*this);
  o.TilesDone = 0;
  o.TilesTotal = int32_t(std::min<int64_t>(int64_t(d.Width / w + 3) * (d.Height / h + 3), INT32_MAX));
  if (ProgressStep(0, o.TilesTotal)) return;
  // One column of cells at dx: its own cell, then those above and below.
  auto column = [&](int dx, bool parity) {
    const bool mirror = parity && OrnaSpec.XM, flip = parity && OrnaSpec.XF;
    BeginStrokeRules(false);
    ReplayPathShifted(dx, 0, flip, mirror);
    EndStrokeRules();
    return DrawTileColumn(dx, h, flip, mirror);
  };
  bool going = DrawTileColumn(0, h, false, false);
  bool parity = true;
  for (int dx = w; going && x0 + dx - w / 2 < d.MaxX; dx += w, parity = !parity) going = column(dx, parity);
  parity = true;
  for (int dx = -w; going && x0 + dx + w / 2 >= 0; dx -= w, parity = !parity) going = column(dx, parity);
  if (going) ProgressStep(100, 100);
}

bool TBrevantForm::DrawTileColumn(int dx, int h, bool flip0, bool mirror0) {
  const DocumentStru& d = *CurDoc;
  orna::StateStru& o = Orna;
  const int y0 = o.Path.Y[0];
  // A cell, and the progress with Esc.
  auto cell = [&](int dy, bool parity) {
    BeginStrokeRules(false);
    ReplayPathShifted(dx, dy, (parity && OrnaSpec.YF) != flip0, (parity && OrnaSpec.YM) != mirror0);
    EndStrokeRules();
    return !ProgressStep(++o.TilesDone, o.TilesTotal);
  };
  bool going = true, parity = true;
  for (int e = h; going && y0 - e + h / 2 >= 0; e += h, parity = !parity) going = cell(-e, parity);
  parity = true;
  for (int e = h; going && y0 + e - h / 2 < d.MaxY; e += h, parity = !parity) going = cell(e, parity);
  return going;
}

void TBrevantForm::ReplayPathShifted(int dx, int dy, bool flip, bool mirror) {
  const PathStru& p = Orna.Path;
  // The copy's own start is its mirror centre.
  const int cx = p.X[0] + dx, cy = p.Y[0] + dy;
  auto at = [&](size_t i) {
    int x = p.X[i] + dx, y = p.Y[i] + dy;
    if (mirror) x = 2 * cx - x;
    if (flip) y = 2 * cy - y;
    return std::pair{x, y};
  };
  for (int i = 0; i < p.Count; ++i) {
    const auto [x1, y1] = at(size_t(i));
    const auto [x2, y2] = at(size_t(i + 1));
    PaintOrnamentSegment(x1, y1, x2, y2);
  }
}
