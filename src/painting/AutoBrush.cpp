// The automatic brush: one retouch drag repeated at every seed of a grid as
// directed strokes, strokes that follow colour edges, dots, rectangles or
// colour-region fills, each in the colour under its seed.
#include "painting/AutoBrush.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "platform/mgl/mgl.h"
#include "platform/view/PageView.h"
#include "shell/SDIMain.h"
#include "shell/WaitCursor.h"

namespace {

using Form = TBrevantForm;
// Tool codes as RetouchState.Tool holds them: only 6 can qualify for direct painting, and 15 and
// 16 make every seed pick up and carry paint around its stroke.
constexpr int kSpread = 6, kPush = 15, kSmudge = 16;

// True for the two carrying tools; RenderAutoBrush then wraps each seed's stroke in
// PushPickUp/PushCarry before it and FreeStrokeRois after it.
bool Carries(int tool) { return tool == kPush || tool == kSmudge; }

// The brush's size variation of a size or radius r: within r - rv .. r + rv.
int VariedSize(int r, double v) {
  // A variation of zero or less leaves r as it is. With r = 10 and v = 0.2, a = 4 and the result
  // is 12 minus the draw d from RandMod(4).
  if (v <= 0) return r;
  const int a = int(r * v * 2);
  const int d = RandMod(a);
  return int(r * v - d + r);
}

// One jitter offset of J pixels at most.
int JitterOffset(int j) { return j - RandMod(2 * j); }

// The grey of the main window's weights.
double Grey(const uint8_t* p) { return 0.11 * p[0] + 0.59 * p[1] + 0.30 * p[2]; }

}  // namespace

// Direct painting draws plain shapes in WorkColor into the image context instead of running
// DabProc, so every per-dab variation must be off and DrawPrev must be set; any non-zero setting
// refuses it.
bool AutoDirectPaintAllowed(int tool, const BrushSpecStru& b, const ChannelSpecStru& channel, bool drawPrev) {
  return tool == kSpread && b.Solid && b.Random == 0 && b.FallFact == 0 && b.VaryIntensity == 0 &&
         b.Scratch == 0 && channel.PixelVary == 0 && channel.Mutation == 0 && drawPrev;
}

// ---- The rendering ----------------------------------------------------------------

void TBrevantForm::RenderAutoBrush() {
  if (!HasImage() || !CurDoc) return;
  DocumentStru& d = *CurDoc;
  const ABrushSpecStru& spec = ABrushSpec;
  // The brush goes back to free hand after this drag, whatever it renders.
  if (P11Hand) P11Click(P11Hand);
  AutoStrokeStateStru& a = AutoStroke;
  a.DX = double(d.CurPointX) - d.LastPointX;
  a.DY = double(d.CurPointY) - d.LastPointY;
  // A drag with no movement ends the rendering here, before the undo snapshot, the mask clearing
  // or any context change.
  if (std::abs(std::trunc(a.DX)) + std::abs(std::trunc(a.DY)) == 0) return;

  // With NewPixel set, DrawAutoStroke re-picks the colour under ShiftDX/ShiftDY before every
  // stroke it draws.
  Stroke.PickUnderDab = spec.NewPixel;
  a.DrawOver = spec.DrawPrev;
  d.GridSpacing = spec.Grid;
  const WaitCursor wait;
  CancelPreview();
  // The flood fill's work copy of the picture comes first: without it the
  // rendering is refused before the snapshot and the masks are touched.
  std::unique_ptr<AutoWandStru> wand;
  if (spec.StrokeStyle == 3) {
    wand = std::make_unique<AutoWandStru>();
    wand->Image = Plane::Create(d.Width, d.Height, Plane::Rgb24);
    if (!wand->Image || !wand->Image->CopyFrom(*CurrentDoc.BackupBmp)) {
      AutoDirectPaint = false;
      ShowNotEnoughMemory(d.Width, d.Height);
      return;
    }
  }
  // One snapshot before the whole grid and one CommitImage after it; on-demand updating skips
  // both.
  const bool snapshots = !RtchSpec.UpdateOnDemand;
  if (snapshots) SaveUndo();

  const int tool = RetouchState.Tool;
  // Direct painting survives only if it was already requested and the current tool and settings
  // allow it.
  AutoDirectPaint = AutoDirectPaint && AutoDirectPaintAllowed(tool, BrushSpec, ChannelSpec, spec.DrawPrev);
  // The generators vary BrushSpec.Size and Stroke.DabRadius per seed; both are put back after
  // every seed.
  const int savedSize = BrushSpec.Size, savedRadius = Stroke.DabRadius;
  a.S = BrushSpec.Size * 0.5;
  // L is the drag length in half brush sizes: Size 20 and a drag of (30, 40) give S = 10 and L =
  // 50 / 10 = 5.
  a.L = std::hypot(a.DX, a.DY) / a.S;
  Footprint.BrushPointCount = 0;

  // The wand, and whatever context the strokes drew into, go with the
  // rendering however it ends, Esc included.
  struct Release {
    Form& f;
    // Points the MGL drawing back at the stroke context with colour index 255, as the non-direct
    // path sets it up below.
    ~Release() {
      f.AutoWand.reset();
      f.AutoDirectPaint = false;
      _MGL_makeCurrentDC(f.CurrentDoc.StrokeDC);
      _MGL_setColorCI(255);
      f.Footprint.ColorIndex = 255;
      f.RefreshView();
    }
  } release{*this};

  if (AutoDirectPaint) {
    _MGL_makeCurrentDC(CurrentDoc.ImageDC);
  } else {
    _MGL_makeCurrentDC(CurrentDoc.StrokeDC);
    _MGL_setColorCI(255);
    Footprint.ColorIndex = 255;
  }
  // MasksClean stays true until a stroke draws into the masks; while it holds, the per-seed
  // clearing and saturation are skipped as they would change nothing.
  a.MasksClean = false;
  if (spec.ClearMask) {
    CurrentDoc.MaskBmp->Fill(0);
    CurrentDoc.StrokeBmp->Fill(0);
    a.MasksClean = true;
  }

  switch (spec.StrokeStyle) {
    case 1: AutoStrokeProc = &Form::AutoCircle; break;
    case 2: AutoStrokeProc = &Form::AutoRectangle; break;
    case 3: {
      AutoStrokeProc = &Form::AutoFloodFill;
      // Tolerance is kept within 0..255 and the wand mode within 0..2 whatever the spec holds.
      wand->Params.Tolerance = std::clamp(spec.FloodTolerance, 0, 255);
      wand->Params.WandMode = MagicWandParams::Mode(std::clamp(spec.FloodMode, 0, 2));
      wand->Params.MaxFilter = spec.MaxFilter;
      wand->Visible = spec.ShowFill && !RtchSpec.AbrushWatch;
      // The wand now belongs to the form; Release resets it however the rendering ends.
      AutoWand = std::move(wand);
      break;
    }
    default: {
      // Keeps the divisions below defined should L be zero. DirX and DirY are DX and DY over L,
      // not over the drag length: the drag (30, 40) with S = 10 gives (6, 8); TrackEdges
      // normalises the direction after its first blend.
      const double len = std::max(a.L, 1e-300);
      switch (spec.LineStyle) {
        case 1:
          AutoStrokeProc = &Form::AutoCurvedStroke;
          // One tracked segment as long as the drag: with L = 5 and S = 10, StepLen = 50 and the
          // edge window reaches 50 pixels.
          a.StepLen = a.L * a.S;
          a.Window = RoundToInt(a.StepLen);
          a.Segments = 1;
          a.DirX = a.DX / len, a.DirY = a.DY / len;
          break;
        case 2:
        case 3:
          AutoStrokeProc = &Form::AutoCurvedStroke;
          // Segments of half a brush size, round(L) of them: with S = 10 and L = 5, five steps of
          // 10 pixels. Style 2 starts with no direction, so a seed whose first window shows no
          // grey difference draws nothing.
          a.StepLen = a.S;
          a.Window = RoundToInt(a.S);
          a.Segments = RoundToInt(a.L);
          a.DirX = spec.LineStyle == 3 ? a.DX / len : 0.0;
          a.DirY = spec.LineStyle == 3 ? a.DY / len : 0.0;
          break;
        default: AutoStrokeProc = &Form::AutoDirectedStroke; break;
      }
      break;
    }
  }

  if (spec.ClearImage) FillBitmap(BPick.Color);

  const InputLock lock(*this);
  // A negative grid counts as 0, so every pixel is a seed; a grid of 9 seeds every 10th pixel in x
  // and y.
  const int step = std::max(spec.Grid, 0) + 1;
  const bool carries = Carries(tool);
  for (int y = 0; y < d.Height; y += step) {
    // When ProgressStep reports true the rendering leaves without CommitImage; Release still
    // restores the contexts and the wand.
    if (ProgressStep(y, d.Height)) return;
    for (int x = 0; x < d.Width; x += step) {
      // Random seeds come in the same number as grid seeds, each drawn anew.
      if (spec.RandomSeed) {
        d.LastPointX = RandMod(d.Width);
        d.LastPointY = RandMod(d.Height);
      } else {
        d.LastPointX = x;
        d.LastPointY = y;
      }
      Stroke.ShiftDX = d.LastPointX;
      Stroke.ShiftDY = d.LastPointY;
      if (carries) {
        PushPickUp();
        PushCarry(d.LastPointX, d.LastPointY);
      }
      (this->*AutoStrokeProc)();
      if (carries) FreeStrokeRois();
      if (a.DrawOver && !a.MasksClean) {
        // Clears the mask over the last stroke's work rectangle, with y flipped by MaxY; when
        // painting directly the image context is made current again afterwards.
        ClearLastDabArea(d.WorkX1, d.MaxY - d.WorkY1, d.WorkX2, d.MaxY - d.WorkY2, BrushSpec.Size, 0);
        if (AutoDirectPaint) _MGL_makeCurrentDC(CurrentDoc.ImageDC);
      }
      if (spec.HardMask && !a.MasksClean) SaturateMaskRect(d.WorkY1, d.WorkY2, d.WorkX1, d.WorkX2);
      if (RtchSpec.AbrushWatch) RefreshView();
      BrushSpec.Size = savedSize;
      Stroke.DabRadius = savedRadius;
    }
  }
  ProgressStep(100, 100);
  if (snapshots) CommitImage();
}

// ---- The generators -------------------------------------------------------------

namespace {

// The pick point: the stroke's end with the smaller x.
void PickSmallerX(Form& f) {
  const DocumentStru& d = *f.CurDoc;
  // On equal x the last point is the pick point.
  const bool last = d.CurPointX >= d.LastPointX;
  f.Stroke.ShiftDX = last ? d.LastPointX : d.CurPointX;
  f.Stroke.ShiftDY = last ? d.LastPointY : d.CurPointY;
}

// Reads the backup image, with y flipped to row order by MaxY - y.
void PickAt(Form& f, int x, int y) { f.PickImagePixel(f.CurrentDoc.BackupIpl, x, f.CurDoc->MaxY - y); }

// The ends moved by one jitter draw the way MoveMode says.
void JitterEnds(Form& f) {
  DocumentStru& d = *f.CurDoc;
  const int j = f.ABrushSpec.Jitter;
  const int jx = JitterOffset(j), jy = JitterOffset(j);
  // Mode 0 moves the ends in opposite directions, 1 only the last point, 2 only the current point,
  // and any other mode neither. The points change in place, so over Loop iterations the draws add
  // up.
  switch (f.ABrushSpec.MoveMode) {
    case 0:
      d.LastPointX -= jx, d.LastPointY -= jy;
      d.CurPointX += jx, d.CurPointY += jy;
      break;
    case 1: d.LastPointX += jx, d.LastPointY += jy; break;
    case 2: d.CurPointX += jx, d.CurPointY += jy; break;
    default: break;
  }
}

// Both ends and the pick point moved by the same jitter draw.
void JitterAll(Form& f) {
  DocumentStru& d = *f.CurDoc;
  const int j = f.ABrushSpec.Jitter;
  const int jx = JitterOffset(j), jy = JitterOffset(j);
  d.LastPointX += jx, d.LastPointY += jy;
  d.CurPointX += jx, d.CurPointY += jy;
  // The pick point moves with the ends, so a circle, drawn at the pick point, shifts its centre
  // too.
  f.Stroke.ShiftDX += jx, f.Stroke.ShiftDY += jy;
}

// A tip stroke (circle or rectangle): once, or Loop + 1 times jittered.
void DrawTipStrokes(Form& f) {
  if (f.ABrushSpec.Jitter <= 0) {
    f.DrawAutoStroke();
    return;
  }
  // Loop + 1 passes: Loop = 0 still draws one jittered stroke.
  for (int i = 0; i <= f.ABrushSpec.Loop; ++i) {
    JitterAll(f);
    f.DrawAutoStroke();
  }
}

// Bounds are inclusive: MaxX and MaxY are the last valid pixel.
bool Inside(const DocumentStru& d, int x, int y) { return x >= 0 && y >= 0 && x <= d.MaxX && y <= d.MaxY; }

// The tracking along colour edges from the last point; false when a seed
// found neither an edge nor a direction and must end at once.
bool TrackEdges(Form& f, double& dirX, double& dirY) {
  DocumentStru& d = *f.CurDoc;
  const Form::AutoStrokeStateStru& a = f.AutoStroke;
  const double curvature = f.ABrushSpec.Curvature;
  for (int k = 0; k < a.Segments && Inside(d, d.LastPointX, d.LastPointY); ++k) {
    double gx = 0, gy = 0;
    // The centroid's row offset lands in gx and its column offset in gy; rows run from MaxY down,
    // so that is the centroid vector turned a quarter turn, and the step goes along the strongest
    // grey difference rather than across it.
    f.ColorEdgeCentroid(d.LastPointX, d.MaxY - d.LastPointY, gx, gy, a.Window);
    if (gx == 0 && gy == 0) {
      if (dirX == 0 && dirY == 0) return false;
      gx = dirX, gy = dirY;
    }
    if (gx * dirX + gy * dirY < 0) gx = -gx, gy = -gy;  // no turning back
    // Curvature 1 follows the edge fully, 0 keeps the old direction: with curvature 0.5, g = (0,
    // 1) and dir = (1, 0), the new direction is (0.707, 0.707).
    gx = curvature * gx + (1 - curvature) * dirX;
    gy = curvature * gy + (1 - curvature) * dirY;
    const double len = std::hypot(gx, gy);
    if (!(len > 0)) return false;
    dirX = gx / len, dirY = gy / len;
    d.CurPointX = d.LastPointX + RoundToInt(dirX * a.StepLen);
    d.CurPointY = d.LastPointY + RoundToInt(dirY * a.StepLen);
    f.DrawAutoStroke();
    // Once drawing sets ContourStop the tracking stops, leaving the last point where this segment
    // began.
    if (f.Footprint.ContourStop) break;
    d.LastPointX = d.CurPointX;
    d.LastPointY = d.CurPointY;
  }
  // True also when no segment ran because the start lay outside.
  return true;
}

}  // namespace

void TBrevantForm::AutoDirectedStroke() {
  DocumentStru& d = *CurDoc;
  BrushSpec.Size = VariedSize(BrushSpec.Size, BrushSpec.Sizevary);
  d.CurPointX = d.LastPointX + int(AutoStroke.DX);
  d.CurPointY = d.LastPointY + int(AutoStroke.DY);
  Stroke.SegmentKind = 1;
  PickSmallerX(*this);
  // The colour is picked once; after each jitter only the pick point moves, which matters only
  // when PickUnderDab re-picks in DrawAutoStroke.
  PickAt(*this, Stroke.ShiftDX, Stroke.ShiftDY);
  if (ABrushSpec.Jitter <= 0) {
    DrawAutoStroke();
    return;
  }
  for (int i = 0; i <= ABrushSpec.Loop; ++i) {
    JitterEnds(*this);
    PickSmallerX(*this);
    DrawAutoStroke();
  }
}

void TBrevantForm::AutoCircle() {
  DocumentStru& d = *CurDoc;
  const int r = VariedSize(Stroke.DabRadius, BrushSpec.Sizevary);
  Stroke.DabRadius = r;
  const int sx = d.LastPointX, sy = d.LastPointY;
  Stroke.ShiftDX = sx, Stroke.ShiftDY = sy;
  // A box of r + 2 around the seed: seed (50, 50) with r = 8 gives last (40, 40) and current (60,
  // 60).
  d.CurPointX = sx + r + 2, d.CurPointY = sy + r + 2;
  d.LastPointX = sx - (r + 2), d.LastPointY = sy - (r + 2);
  Stroke.SegmentKind = 0;
  // With Size 1 the direct circle's radius is 1 + r - 0, so r = 8 is filled with radius 9.
  BrushSpec.Size = 1;
  PickAt(*this, sx, sy);
  DrawTipStrokes(*this);
}

void TBrevantForm::AutoRectangle() {
  DocumentStru& d = *CurDoc;
  Stroke.ShiftDX = d.LastPointX, Stroke.ShiftDY = d.LastPointY;
  d.CurPointX = d.LastPointX + int(AutoStroke.DX);
  d.CurPointY = d.LastPointY + int(AutoStroke.DY);
  // Half the shorter side: a drag of (30, 40) gives r = 15.
  auto radius = [&d] { return std::min(std::abs(d.CurPointY - d.LastPointY), std::abs(d.CurPointX - d.LastPointX)) / 2; };
  int r = radius();
  const double v = BrushSpec.Sizevary;
  if (v > 0) {
    // Both corners move outward by grow, so each side gains 2 x grow: grow = 3 turns the 30 by 40
    // box into 36 by 46 and r into 18.
    const int grow = int(r * v - RandMod(int(2 * r * v)));
    d.CurPointX += grow, d.CurPointY += grow;
    d.LastPointX -= grow, d.LastPointY -= grow;
    r = radius();
  }
  Stroke.DabRadius = r;
  Stroke.SegmentKind = 3;
  BrushSpec.Size = 1;
  PickAt(*this, Stroke.ShiftDX, Stroke.ShiftDY);
  DrawTipStrokes(*this);
}

void TBrevantForm::AutoCurvedStroke() {
  DocumentStru& d = *CurDoc;
  BrushSpec.Size = VariedSize(BrushSpec.Size, BrushSpec.Sizevary);
  Stroke.SegmentKind = 1;
  PickAt(*this, d.LastPointX, d.LastPointY);
  Footprint.ContourStop = false;
  d.CurPointX = d.LastPointX + int(AutoStroke.DX);
  d.CurPointY = d.LastPointY + int(AutoStroke.DY);
  Stroke.ShiftDX = d.LastPointX, Stroke.ShiftDY = d.LastPointY;
  // The direction carries over from one jittered tracking to the next and is never reset within a
  // seed.
  double dirX = AutoStroke.DirX, dirY = AutoStroke.DirY;
  if (ABrushSpec.Jitter <= 0) {
    if (Inside(d, d.LastPointX, d.LastPointY)) TrackEdges(*this, dirX, dirY);
    return;
  }
  for (int i = 0; i <= ABrushSpec.Loop; ++i) {
    JitterEnds(*this);
    PickSmallerX(*this);
    Footprint.ContourStop = false;
    const int lx = d.LastPointX, ly = d.LastPointY, cx = d.CurPointX, cy = d.CurPointY;
    if (Inside(d, d.LastPointX, d.LastPointY)) {
      // Tracking starts from the jittered pick point; the ends are restored afterwards so the next
      // jitter builds on them.
      d.LastPointX = Stroke.ShiftDX, d.LastPointY = Stroke.ShiftDY;
      // A tracking that found neither edge nor direction ends the whole seed, not just this pass.
      if (!TrackEdges(*this, dirX, dirY)) return;
    }
    d.LastPointX = lx, d.LastPointY = ly, d.CurPointX = cx, d.CurPointY = cy;
  }
}

void TBrevantForm::AutoFloodFill() {
  // Only the flood-fill style owns a wand.
  if (!AutoWand) return;
  DocumentStru& d = *CurDoc;
  PickAt(*this, d.LastPointX, d.LastPointY);
  // Seeds already fully inside an earlier fill's mask are skipped.
  if (ABrushSpec.SkipFull && Inside(d, d.LastPointX, d.LastPointY) &&
      CurrentDoc.MaskBmp->PictureRow(d.LastPointY)[d.LastPointX] == 255)
    return;
  const int fills = ABrushSpec.Jitter > 0 ? ABrushSpec.Loop + 1 : 1;
  for (int i = 0; i < fills; ++i) {
    if (ABrushSpec.Jitter > 0) {
      const int j = ABrushSpec.Jitter;
      const int jx = JitterOffset(j), jy = JitterOffset(j);
      d.LastPointX += jx, d.LastPointY += jy;
    }
    // The wand reads the copy made before the rendering began, so later fills do not see the
    // strokes of earlier seeds.
    MagicWand(*AutoWand->Image, d.LastPointX, d.LastPointY, AutoWand->Params, AutoWand->Region);
    // A false result skips this fill's clearing and saturation.
    if (!SelectionToMask(true, false, AutoWand->Region)) continue;
    AutoStroke.MasksClean = false;
    if (d.View && d.View->HasSelection()) d.View->SelectNone();
    if (AutoWand->Visible) RefreshView();
    const RoiStru& roi = Stroke.Roi;
    if (AutoStroke.DrawOver)
      ClearLastDabArea(roi.x1, d.MaxY - roi.y1, roi.x2, d.MaxY - roi.y2, BrushSpec.Size, 0);
    if (ABrushSpec.HardMask) SaturateMaskRect(roi.y1, roi.y2, roi.x1, roi.x2);
  }
}

// ---- One stroke -------------------------------------------------------------------

namespace {

// The colour tip drawers: the footprint of the stroke kind drawn in the
// working colour into the current (image) context, with the line callbacks
// of the stroke mask's drawers.
void ColorSegment(Form& f, int x1, int y1, int x2, int y2) {
  const BrushSpecStru& b = f.BrushSpec;
  FootprintState& fp = f.Footprint;
  const int maxY = f.CurDoc->MaxY;
  switch (b.Style) {
    // Spray and the default dab line take y flipped by MaxY here; the other style drawers get the
    // document's own y.
    case 3: f.SprayPasses(x1, maxY - y1, x2, maxY - y2, b.Size, b.PointNumber, true); break;
    case 4: f.StrokeHairLines(x1, y1, x2, y2); break;
    case 5: f.StrokePointPattern(x1, y1, x2, y2); break;
    case 6: f.StrokePointTrack(x1, y1, x2, y2); break;
    case 7: f.StrokeChords(x1, y1, x2, y2); break;
    default:
      fp.PenDiameter = b.Size;
      fp.DotRadius = b.Size >> 1;
      f.RunLine(x1, maxY - y1, x2, maxY - y2, &Form::StepDabEllipse);
      break;
  }
}

// The pick-point tip of the point styles: their line drawing on one point
// with a pen of the dab's diameter.
void ColorPointTip(Form& f, int x, int y) {
  const BrushSpecStru& b = f.BrushSpec;
  FootprintState& fp = f.Footprint;
  const int r = f.Stroke.DabRadius;
  if (b.Style == 3) {
    // Spray spreads PointNumber x r points over a diameter of 2r: r = 8 and PointNumber 5 give 40
    // points over 16 pixels.
    f.SprayPasses(x, y, x, y, 2 * r, b.PointNumber * r, true);
    return;
  }
  fp.PenDiameter = 2 * r;
  fp.DotRadius = b.Thickness >> 1;
  fp.PointsPerDab = b.PointNumber * 2;
  switch (b.Style) {
    case 4: f.RunLine(x, y, x, y, &Form::StepHairLines); break;
    case 5:
      f.MakeBrushPoints();
      f.RunLine(x, y, x, y, &Form::StepBrushPoints);
      break;
    // The caller sends only styles 3, 4, 5 and 7 here, so this branch draws style 7.
    default: f.RunLine(x, y, x, y, &Form::StepScratchLines); break;
  }
}

}  // namespace

void TBrevantForm::DrawAutoStroke() {
  DocumentStru& d = *CurDoc;
  if (Stroke.PickUnderDab) PickAt(*this, Stroke.ShiftDX, Stroke.ShiftDY);
  // JitterColor is applied once for every stroke drawn.
  WorkColor = JitterColor(WorkColor);
  if (!AutoDirectPaint) {
    // Without direct painting the stroke goes through DabProc into the mask and stroke contexts,
    // so the masks are no longer clean.
    if (DabProc) (this->*DabProc)();
    AutoStroke.MasksClean = false;
    return;
  }
  d.ContourHit = 0;
  _MGL_setColorRGB(WorkColor.R, WorkColor.G, WorkColor.B);
  const BrushSpecStru& b = BrushSpec;
  switch (Stroke.SegmentKind) {
    case 1: ColorSegment(*this, d.LastPointX, d.LastPointY, d.CurPointX, d.CurPointY); break;
    case 0: {
      const int x = Stroke.ShiftDX, y = d.MaxY - Stroke.ShiftDY;
      if (b.Style == 3 || b.Style == 4 || b.Style == 5 || b.Style == 7) {
        ColorPointTip(*this, x, y);
      } else {
        // Radius is Size plus DabRadius minus half the Size.
        const int r = b.Size + Stroke.DabRadius - (b.Size >> 1);
        _MGL_fillEllipseCoord(x, y, r, r);
      }
      break;
    }
    case 3: {
      rect_t rect;
      // The rectangle's margin is half the brush size, which AutoRectangle's Size of 1 makes 0.
      OrderedRectWithMargin(rect, d.LastPointX, d.LastPointY, d.CurPointX, d.CurPointY, d.MaxY, b.Size >> 1);
      _MGL_fillRectCoord(rect.left, rect.top, rect.right, rect.bottom);
      break;
    }
    default: break;
  }
}

void TBrevantForm::ColorEdgeCentroid(int x, int y, double& a, double& b, int r) const {
  // The result stays zero with no backup, a point outside the plane, or a window of one grey.
  a = b = 0;
  if (!CurDoc || !CurrentDoc.BackupBmp) return;
  const Plane& backup = *CurrentDoc.BackupBmp;
  const int maxX = backup.Width() - 1, maxY = backup.Height() - 1;
  if (x < 0 || y < 0 || x > maxX || y > maxY) return;
  const double g0 = Grey(backup.Row(y) + 3 * x);
  double sy = 0, sx = 0, sd = 0;
  const int x1 = std::max(x - r, 0), x2 = std::min(x + r, maxX);
  for (int row = std::max(y - r, 0); row <= std::min(y + r, maxY); ++row) {
    // The whole centre row and centre column are left out, not only the centre pixel: with r = 1
    // only the four diagonal neighbours count, and if only (x + 1, y + 1) differs, by 30, both a
    // and b come out as 1.
    if (row == y) continue;
    const uint8_t* p = backup.Row(row);
    const int dy = row - y;
    for (int col = x1; col <= x2; ++col) {
      if (col == x) continue;
      const double diff = std::fabs(Grey(p + 3 * col) - g0);
      sy += diff * dy;
      sx += diff * (col - x);
      sd += diff;
    }
  }
  if (sd > 0) {
    a = sy / sd;
    b = sx / sd;
  }
}
