// The retouch action: nineteen tools that paint through the stroke engine
// with the per-pixel functions of the other actions or two of their own,
// PUSH and SMUDGE carrying a piece of the picture along the stroke, and the
// automatic brush's seed grid shown over the page.
#include <algorithm>
#include <cstdlib>

#include "platform/ipl/IplRoiScope.h"
#include "shell/SDIMain.h"

namespace {

using Form = TBrevantForm;
using Carry = Form::RetouchCarry;
constexpr int32_t kKept = Form::kRetouchModeKept;

// The corner of a piece of `size` pixels centred on c, as the piece is put
// down and picked up alike.
inline int PieceCorner(int c, int size) { return c - RoundToInt(size * 0.5); }

}  // namespace

// Index = RtchSpec Tool = the tool form's list index. A paint mode given
// here comes with no complement and no bit shift; kKept leaves the mode,
// and a null operation the slot, as they are.
const Form::RetouchTool Form::kRetouchTools[kRetouchToolCount] = {
    {"Soften", &Form::Filter3x3BrushPixel, &Form::Filter3x3Linear, kKept, -1, false, 0, 0, Carry::None},
    {"Sharpen", &Form::Filter3x3BrushPixel, &Form::Filter3x3Linear, kKept, -1, false, 2, 0, Carry::None},
    {"Lighten", &Form::AdjustBrushPixel, &Form::AdjustBrightness, kKept, 0, false, -1, 0, Carry::None},
    {"Darken", &Form::AdjustBrushPixel, &Form::AdjustBrightness, kKept, 0, true, -1, 0, Carry::None},
    {"HIGHER", &Form::DrawPixelColor, PaintModeHigher, 8, -1, false, -1, 0, Carry::None},
    {"LOWER", &Form::DrawPixelColor, PaintModeLower, 9, -1, false, -1, 0, Carry::None},
    {"SPREAD", &Form::BrushBlendColor, PaintModeNormal, kKept, -1, false, -1, 0, Carry::None},
    {"Stretch", &Form::AdjustBrushPixel, &Form::AdjustColorStretch, kKept, 2, false, -1, 0, Carry::None},
    {"Squeez", &Form::AdjustBrushPixel, &Form::AdjustColorStretch, kKept, 2, true, -1, 0, Carry::None},
    {"EQUALIZE", &Form::DrawPixelColor, PaintModeEqualize, 13, -1, false, -1, 0, Carry::None},
    {"BURN", &Form::DrawPixelColor, PaintModeBurn, 14, -1, false, -1, 0, Carry::None},
    {"Gray", &Form::RetouchGrayPixel, nullptr, kKept, -1, false, -1, 0, Carry::None},
    {"Negative", &Form::RetouchNegativePixel, nullptr, kKept, -1, false, -1, 0, Carry::None},
    {"Intensity", &Form::DrawPixelColor, PaintModeIntensity, 20, -1, false, -1, 0, Carry::None},
    {"Bump", &Form::DrawPixelColor, PaintModeKeep, -1, -1, false, -1, 0, Carry::None},
    {"PUSH", &Form::DrawPixelColor, PaintModeNormal, kKept, -1, false, -1, 0, Carry::Push},
    {"SMUDGE", &Form::DrawPixelColor, PaintModeNormal, kKept, -1, false, -1, 0, Carry::Smudge},
    {"Clone Fixed", &Form::DrawPixelImage, PaintModeNormal, 0, -1, false, -1, 9, Carry::None},
    {"Clone Aligned", &Form::DrawPixelImage, PaintModeNormal, 0, -1, false, -1, 8, Carry::None},
};

void TBrevantForm::PrepareRetouch() {
  PrepareAction();
  const RtchSpecStru& spec = RtchSpec;
  // The tool list has no other rows; a stray index paints as SPREAD does.
  const int tool = spec.Tool >= 0 && spec.Tool < kRetouchToolCount ? spec.Tool : 6;
  const RetouchTool& t = kRetouchTools[tool];
  RetouchState.Tool = tool;
  RetouchState.PickAtStart = !spec.MoveColor;
  RetouchState.SnapshotPerStroke = !spec.UpdateOnDemand;
  RetouchState.Carry = t.Carry;
  Stroke.PickUnderDab = spec.MoveColor && spec.PickJittered;
  Stroke.TileWrap = spec.WrapFH;

  WorkColor = FPick;
  PixelOpSpecStru& op = PixelOp.Spec;
  op.RestrictMode = 0;  // retouch ignores the restriction dialog
  op.AdjustOfMax = 1;
  for (int32_t& a : op.Amount) a = t.NegateAmounts ? -BrushSpec.Capacity : BrushSpec.Capacity;
  EngineSpec.ColorScheme = t.ColorScheme;
  DabProc = t.Carry == Carry::None ? &TBrevantForm::RetouchDab : &TBrevantForm::RetouchPushDab;
  BrushPixelProc = t.BrushPixel;
  if (t.PixelOp) PixelOpProc = t.PixelOp;
  if (t.PaintMode != kRetouchModeKept) {
    op.PaintMode = t.PaintMode;
    op.Complement = 0;
    op.BitShift = 0;
  }
  if (t.AdjustKind >= 0) op.AdjustKind = t.AdjustKind;
  if (t.Preset >= 0) {
    LoadFilter3x3Preset(t.Preset);
    BindFilter3x3();
  }
  if (t.Carry != Carry::None) LinePointProc = &TBrevantForm::RetouchPushPoint;
}

// ---- The mouse ----------------------------------------------------------------

void TBrevantForm::RetouchMouseDown(int x, int y) {
  if (!HasImage() || !CurDoc) return;
  DocumentStru& d = *CurDoc;
  d.LastPointX = x;
  d.LastPointY = y;
  PrepareRetouch();
  // A clone tool without a clone source has said so (message 13): no stroke.
  if (!TrackCloneSource(x, y)) {
    d.MouseState = msIdle;
    return;
  }
  d.MouseState = msRetouch;
  d.StartPointX = x;
  d.StartPointY = y;
  ReadyStrokeMask();
  PickImagePixel(CurrentDoc.BackupIpl, x, d.MaxY - y);
  if (d.PreviewState < 1) {
    ClearStrokeMasks();
    BeginStrokeRules(false);
    if (RetouchState.SnapshotPerStroke) CountStrokeForUndo();
    if (RetouchState.Carry != Carry::None) {
      PushPickUp();
      PushCarry(x, y);
    }
  } else {
    // With the seed grid shown the drag is the automatic brush's stroke,
    // dragged as a band of its stroke style.
    const int style = ABrushSpec.StrokeStyle;
    d.MouseState = style == 1 ? msCircleF : style == 2 ? msRectF : msLine;
    BeginRubberBand(x, y);
  }
  RefreshView();
}

void TBrevantForm::RetouchMouseMove(int x, int y) {
  if (!HasImage() || !CurDoc) return;
  if (!RetouchState.PickAtStart) PickImagePixel(CurrentDoc.BackupIpl, x, CurDoc->MaxY - y);
  DrawCloneMarker(x, y);
  if (RetouchState.Carry != Carry::None && !RetouchState.PickAtStart) PushCarry(x, y);
  MoveStroke(x, y, RetouchJitterChecked());
}

void TBrevantForm::RetouchMouseUp(int x, int y) {
  if (!HasImage() || !CurDoc) return;
  // The carried piece goes with the stroke, however this is left.
  struct PieceRelease {
    TBrevantForm& form;
    ~PieceRelease() { form.FreeStrokeRois(); }
  } release{*this};
  DocumentStru& d = *CurDoc;
  if (d.MouseState == msIdle) return;  // no stroke began
  d.CurPointX = x;
  d.CurPointY = y;
  // What the press began decides: a stroke, or the band over the grid.
  if (d.MouseState == msRetouch) {
    EraseRubberBand(x, y, false, 1);
    d.MouseState = msIdle;
    EndStrokeRules();
    HideCloneMarker();
    if (RetouchState.SnapshotPerStroke) CommitImage();
  } else {
    // The drag defines the automatic brush's stroke, rendered while the
    // grid still shows.
    EraseRubberBand(x, y, true, 1);
    d.MouseState = msIdle;
    if (d.PreviewState == 1) {
      const int dx = std::abs(x - d.LastPointX), dy = std::abs(y - d.LastPointY);
      if (ABrushSpec.StrokeStyle == 1) Stroke.DabRadius = std::max(dx, dy);
      if (ABrushSpec.StrokeStyle == 2) Stroke.DabRadius = std::min(dx, dy) / 2;
      Stroke.DabRadius = std::max(Stroke.DabRadius, 1);
      AutoDirectPaint = RetouchState.Carry == Carry::None;
      if (AutoDirectPaint) RetouchState.PickAtStart = false;
      RenderAutoBrush();
    }
  }
  RefreshView();
}

// ---- Dabs and per-pixel functions ------------------------------------------------

void TBrevantForm::RetouchDab() {
  switch (Stroke.SegmentKind) {
    case 0:
    case 1:
    case 3: StrokeDab(); break;
    default:
      if (ComputeDabRoi()) ApplyInRoi(Stroke.Roi.y1, Stroke.Roi.y2, Stroke.Roi.x1, Stroke.Roi.x2);
      break;
  }
}

void TBrevantForm::RetouchGrayPixel() {
  const uint8_t* b = Stroke.BackupPix;
  const uint8_t m = std::max({b[0], b[1], b[2]});
  const uint8_t grey[3] = {m, m, m};
  BrushBlendOwnColor(grey);
}

void TBrevantForm::RetouchNegativePixel() {
  const uint8_t* b = Stroke.BackupPix;
  const uint8_t negative[3] = {uint8_t(255 - b[0]), uint8_t(255 - b[1]), uint8_t(255 - b[2])};
  BrushBlendOwnColor(negative);
}

// ---- PUSH and SMUDGE ---------------------------------------------------------------

void TBrevantForm::PushPickUp() {
  FreeStrokeRois();
  DocumentStru& d = *CurDoc;
  const int lx = d.LastPointX, ly = d.LastPointY, cx = d.CurPointX, cy = d.CurPointY;
  const BrushSpecStru& b = BrushSpec;
  const int r = std::max(1, b.Size >> 1);
  Stroke.DabRadius = r;
  d.LastPointX = lx - (r + 2);
  d.LastPointY = ly - (r + 2);
  d.CurPointX = lx + (r + 2);
  d.CurPointY = ly + (r + 2);
  d.WorkY1 = d.Height, d.WorkY2 = 0, d.WorkX1 = d.Width, d.WorkX2 = 0;
  if (ComputeDabRoi()) {
    if (b.Circle)
      StampCircleTip(b.Style, lx, ly, r, 1, b.FallFraction, false);
    else
      StampRectTip(b.Style, d.LastPointX, d.LastPointY, d.CurPointX, d.CurPointY, r, 1, b.FallFraction, false);
    const RoiStru roi = Stroke.Roi;
    Stroke.RoiWidth = roi.x2 - roi.x1;
    Stroke.RoiHeight = roi.y2 - roi.y1;
    if (b.Random != 0 || b.Invert || b.Capacity < One) WeightMaskLevels(CurrentDoc.StrokeBits);
    // Both images of the piece for the whole stroke: no dab allocates.
    Piece.Rgb = Plane::Create(Stroke.RoiWidth, Stroke.RoiHeight, Plane::Rgb24);
    Piece.Alpha = Plane::Create(Stroke.RoiWidth, Stroke.RoiHeight, Plane::Gray8);
    if (Piece.Rgb && Piece.Alpha) {
      const Plane& stroke = *CurrentDoc.StrokeBmp;
      for (int row = 0; row < Stroke.RoiHeight; ++row)
        std::copy_n(stroke.Row(roi.y1 + row) + roi.x1, Stroke.RoiWidth, Piece.Alpha->Row(row));
      Piece.Source = roi;
      Piece.Carried = false;
    } else {
      FreeStrokeRois();  // a piece without its alpha carries nothing
    }
  }
  d.LastPointX = lx, d.LastPointY = ly, d.CurPointX = cx, d.CurPointY = cy;
}

void TBrevantForm::PushCarry(int x, int y) {
  if (!Piece.Rgb || !HasImage() || !CurDoc) return;
  Plane& rgb = *Piece.Rgb;
  const Plane& backup = *CurrentDoc.BackupBmp;
  const int w = rgb.Width(), h = rgb.Height();
  RoiStru& s = Piece.Source;
  if (Piece.Carried) {
    // The piece's rectangle around the point, moved inside the image where
    // the point is near an edge, and cut where the image is the smaller.
    s.x1 = std::clamp(PieceCorner(x, w), 0, std::max(0, backup.Width() - w));
    s.y1 = std::clamp(PieceCorner(CurDoc->MaxY - y, h), 0, std::max(0, backup.Height() - h));
    s.x2 = std::min(s.x1 + w, backup.Width());
    s.y2 = std::min(s.y1 + h, backup.Height());
  }
  Piece.Carried = true;
  for (int row = 0; row < s.y2 - s.y1; ++row)
    std::copy_n(backup.Row(s.y1 + row) + 3 * s.x1, 3 * (s.x2 - s.x1), rgb.Row(row));
}

void TBrevantForm::RetouchPushDab() {
  DocumentStru& d = *CurDoc;
  RunLine(d.LastPointX, d.MaxY - d.LastPointY, d.CurPointX, d.MaxY - d.CurPointY, &TBrevantForm::StepOrnamentDab);
  if (BrushSpec.Bump) {
    PixelOp.Spec.PaintMode = -1;
    BrushPixelProc = &TBrevantForm::DrawPixelColor;
    RetouchDab();
  }
}

void TBrevantForm::RetouchPushPoint(int x, int y) {
  if (!Piece.Rgb || !Piece.Alpha || !HasImage() || !CurDoc) return;
  Plane& rgb = *Piece.Rgb;
  Plane& alpha = *Piece.Alpha;
  const int w = rgb.Width(), h = rgb.Height();
  // The part of the piece that lies on the image: cut left of the first
  // column and below the first row by entering the piece further in, and
  // beyond the last ones by narrowing it.
  int px = PieceCorner(x, w), py = PieceCorner(y, h);
  const int ox = std::max(0, -px), oy = std::max(0, -py);
  px += ox;
  py += oy;
  const int cw = std::min(w - ox, CurDoc->Width - px), ch = std::min(h - oy, CurDoc->Height - py);
  if (cw <= 0 || ch <= 0) return;
  IplImage* image = CurrentDoc.ImageIpl;
  {
    const IplRoiScope i(image, px, py, cw, ch), p(rgb.Ipl(), ox, oy, cw, ch), a(alpha.Ipl(), ox, oy, cw, ch);
    iplAlphaComposite(rgb.Ipl(), image, image, EngineSpec.CompositeType, alpha.Ipl(), nullptr, nullptr, false,
                      false);
    // The smudge takes up what it has just laid down.
    if (RetouchState.Carry == Carry::Smudge) iplCopy(image, rgb.Ipl());
  }
  MarkViewDirty(py, py + ch, px, px + cw);
}

void TBrevantForm::FreeStrokeRois() {
  Piece.Rgb.reset();
  Piece.Alpha.reset();
  Piece.Carried = false;
}

// ---- The automatic brush's seed grid ------------------------------------------------

void TBrevantForm::ShowAutoBrushGrid(int spacing) {
  if (!HasImage() || !CurDoc || CurDoc->PreviewState == 1) return;
  CurDoc->GridSpacing = spacing;
  CurDoc->PreviewState = 1;
  RefreshView();
}

void TBrevantForm::ChangeAutoBrushGrid(int spacing) {
  if (!HasImage() || !CurDoc || CurDoc->PreviewState != 1) return;
  CurDoc->GridSpacing = spacing;
  RefreshView();
}

void TBrevantForm::HideAutoBrushGrid() {
  if (!HasImage() || !CurDoc || CurDoc->PreviewState != 1) return;
  CurDoc->PreviewState = 0;
  RefreshView();
}
