// The floating image piece: the masquerade action's marker, its drags
// (clone, resize, rotate, paste) and its immediate operations. Every result
// is mixed into the image by the mask level (piece x m + image x (1 - m))
// and committed; every composite and mask copy is clipped to the planes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/ExactCorrelate.h"
#include "image/Clipboard.h"
#include "platform/ipl/IplRoiScope.h"
#include "shell/SDIMain.h"

namespace {

// A rectangle of plane columns and memory rows: (x, y) its lower-left corner.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
};

// The part of r inside a width x height plane; (dx, dy) how far its corner
// moved to get there.
Rect Clip(const Rect& r, int width, int height, int* dx = nullptr, int* dy = nullptr) {
  const int x1 = std::max(r.x, 0), y1 = std::max(r.y, 0);
  const int x2 = int(std::min<int64_t>(int64_t(r.x) + r.w, width));
  const int y2 = int(std::min<int64_t>(int64_t(r.y) + r.h, height));
  if (dx) *dx = x1 - r.x;
  if (dy) *dy = y1 - r.y;
  return {x1, y1, std::max(0, x2 - x1), std::max(0, y2 - y1)};
}

// A region attached to a plane's header for the length of one call: no
// region stays attached once the call is over, whatever way it ends.
struct RoiOn : IplRoiScope {
  RoiOn(Plane& plane, const Rect& r) : IplRoiScope(plane.Ipl(), r.x, r.y, r.w, r.h) {}
};

// Rows of a composite per task on OpenCV's threads.
constexpr int kCompositeRows = 32;

// a (at ra) mixed into dst (at rd) by the levels of alpha (at ral): the
// three rectangles have one size, inside their planes. Each pixel's mix
// reads only its own bytes, so bands of rows run in parallel, each through
// headers of its own (a region attached to a shared header would be every
// band's).
void Composite(Plane& a, const Rect& ra, Plane& alpha, const Rect& ral, Plane& dst, const Rect& rd) {
  if (ra.Empty()) return;
  // A source that is the destination could be read where another band writes.
  const int h = std::min({ra.h, ral.h, rd.h});
  exactcorr::ParallelRows(0, h, &a == &dst ? h : kCompositeRows, [&](int y0, int y1) {
    IplImage A = *a.Ipl(), M = *alpha.Ipl(), D = *dst.Ipl();
    IplROI rA{0, ra.x, ra.y + y0, ra.w, y1 - y0}, rM{0, ral.x, ral.y + y0, ral.w, y1 - y0},
        rD{0, rd.x, rd.y + y0, rd.w, y1 - y0};
    A.roi = &rA, M.roi = &rM, D.roi = &rD;
    iplAlphaComposite(&A, &D, &D, IPL_COMPOSITE_PLUS, &M, nullptr, nullptr, false, false);
  });
}

void Copy(Plane& src, const Rect& rs, Plane& dst, const Rect& rd) {
  if (rs.Empty()) return;
  const RoiOn S(src, rs), D(dst, rd);
  iplCopy(src.Ipl(), dst.Ipl());
}

void Fill(Plane& plane, const Rect& r, int value) {
  if (r.Empty()) return;
  const RoiOn R(plane, r);
  iplSet(plane.Ipl(), value);
}

// src (at rs) scaled to w x h into dst from the corner of rd (rd cut to
// dst): only the part that lands in rd is worked out, however large w x h.
// False when it could not be.
bool Resize(Plane& src, const Rect& rs, Plane& dst, const Rect& rd, int w, int h, int interpolation) {
  if (rs.Empty() || rd.Empty()) return true;
  const RoiOn S(src, rs), D(dst, rd);
  return iplResize(src.Ipl(), dst.Ipl(), w, rs.w, h, rs.h, interpolation) == IplStatus::Ok;
}

// A colour plane of a size filled with a colour, channel by channel;
// null when memory is short.
std::unique_ptr<Plane> FilledPlane(int w, int h, const ColorStru& c) {
  std::unique_ptr<Plane> p = Plane::Create(w, h, Plane::Rgb24);
  if (!p) return nullptr;
  const uint8_t bytes[3] = {c.B, c.G, c.R};
  for (int channel = 1; channel <= 3; ++channel) {
    IplROI roi{channel, 0, 0, w, h};
    p->Ipl()->roi = &roi;
    iplSet(p->Ipl(), bytes[channel - 1]);
    p->Ipl()->roi = nullptr;
  }
  return p;
}

// The pasted pixels close to the background colour become transparent:
// level 0 where the largest channel difference is within the tolerance.
void RemoveTransparentColor(const Plane& piece, const Rect& rp, Plane& mask, const Rect& rm, const ColorStru& back,
                            int tolerance) {
  const int w = std::min(rp.w, rm.w), h = std::min(rp.h, rm.h);
  for (int r = 0; r < h; ++r) {
    const uint8_t* p = piece.Row(rp.y + r) + 3 * rp.x;
    uint8_t* m = mask.Row(rm.y + r) + rm.x;
    for (int x = 0; x < w; ++x, p += 3) {
      const int d = std::max({std::abs(p[0] - back.B), std::abs(p[1] - back.G), std::abs(p[2] - back.R)});
      if (d <= tolerance) m[x] = 0;
    }
  }
}

// The work rectangle cut to the planes: the piece an operation starts from.
Rect WorkPiece(const DocumentStru& d) {
  return Clip({d.WorkX1, d.WorkY1, d.WorkX2 - d.WorkX1, d.WorkY2 - d.WorkY1}, d.Width, d.Height);
}

bool IsResize(int op) { return op == TBrevantForm::mvResize || op == TBrevantForm::mvResizeInside; }
bool IsRotate(int op) { return op == TBrevantForm::mvRotate || op == TBrevantForm::mvRotateInside; }
bool IsInside(int op) { return op == TBrevantForm::mvResizeInside || op == TBrevantForm::mvRotateInside; }

}  // namespace

// ---- Internals shared by the drags and the immediate operations --------------

namespace {

// The planes of the current document and the piece's rectangles.
struct PieceView {
  TBrevantForm& form;
  Plane& image;
  Plane& backup;
  Plane& mask;
  Plane& stroke;
  int width, height;

  // The piece's work writes both masks in many ways (copies, resizes,
  // rotations, the turned-over mask): they count as written all over.
  explicit PieceView(TBrevantForm& f)
      : form(f), image(*f.CurrentDoc.ImageBmp), backup(*f.CurrentDoc.BackupBmp), mask(*f.CurrentDoc.MaskBmp),
        stroke(*f.CurrentDoc.StrokeBmp), width(image.Width()), height(image.Height()) {
    mask.MarkAllWritten();
    stroke.MarkAllWritten();
  }

  const TBrevantForm::MoverStateStru& S() const { return form.MoverState; }
  Rect PieceRect() const { return Clip({S().PieceX, S().PieceY, S().PieceW, S().PieceH}, width, height); }
  Rect DestRect() const { return {S().DestX, S().DestY, S().DestW, S().DestH}; }
  Rect Clipped(const Rect& r) const { return Clip(r, width, height); }
};

}  // namespace

ImageClipboard& TBrevantForm::ClipboardInUse() {
  if (!Clipboard) Clipboard = std::make_unique<SystemClipboard>();
  return *Clipboard;
}

void TBrevantForm::StartMasquerade() { MoverState.StaleMasks = ~uint32_t(0); }

void TBrevantForm::ClaimMoverMask() {
  if (!HasImage() || !CurDoc) return;
  const int slot = DocTable.CurrentSlot;
  if (slot < 0 || slot >= 32) return;
  const uint32_t bit = uint32_t(1) << slot;
  if (!(MoverState.StaleMasks & bit)) return;
  MoverState.StaleMasks &= ~bit;
  ClearMoverMask();
}

void TBrevantForm::ClearMoverMask() {
  if (!HasImage() || !CurDoc) return;
  DocumentStru& d = *CurDoc;
  d.WorkY1 = d.Height;
  d.WorkY2 = 0;
  d.WorkX1 = d.Width;
  d.WorkX2 = 0;
  CurrentDoc.MaskBmp->Fill(0);
  CurrentDoc.StrokeBmp->Fill(0);
}

void TBrevantForm::PrepareMover() {
  ClaimMoverMask();
  PrepareAction();
  MoverState.Operation = ControlSpec.MoverOperation;
  Stroke.NewStroke = false;
  WorkColor = MakeColorStru(255, 255, 255);
  PixelOp.Spec.PaintMode = 1;
  PixelOp.Spec.Complement = false;
  PixelOp.Spec.BitShift = 0;
  PixelOpProc = PaintModeXor;
  // The marking is the view's business (the overlay inverts the picture by
  // the mask level): the stroke writes only the mask.
  BrushPixelProc = &TBrevantForm::MarkMaskPixel;
}

void TBrevantForm::MarkMaskPixel() {
  if (PixelOp.Spec.RestrictMode > 0 && !PixelOp.PassesRestriction(Stroke.BackupPix)) return;
  const uint8_t level = *Stroke.StrokePix;
  if (*Stroke.MaskPix < level) *Stroke.MaskPix = level;
}

void TBrevantForm::ShowMoverMarking() {
  if (!HasImage() || !CurDoc) return;
  CurDoc->PreviewState = 2;
  RefreshView();
}

void TBrevantForm::FollowViewMask() {
  if (!HasImage() || !CurDoc || MoverDrag) return;
  if (!ControlSpec.ViewMask) {
    if (CurDoc->PreviewState != 2) return;
    CurDoc->PreviewState = 0;
    RefreshView();
    return;
  }
  ClaimMoverMask();
  if (!WorkPiece(*CurDoc).Empty()) ShowMoverMarking();
}

void TBrevantForm::MoverMaskMouseDown(int x, int y) {
  if (!HasImage() || !CurDoc) return;
  PrepareMover();
  StrokeBegin(x, y);
  MoverState.PreviousOperation = 0;
  // The marking shows while it is painted.
  CurDoc->PreviewState = 2;
}

void TBrevantForm::MoverMaskMouseUp(int x, int y) {
  if (!HasImage() || !CurDoc) return;
  StrokeEnd(x, y);
  MoverState.PieceW = CurDoc->WorkX2 - CurDoc->WorkX1;
  MoverState.PieceH = CurDoc->WorkY2 - CurDoc->WorkY1;
  if (BrushSpec.Random > 0 || BrushSpec.Invert) WeightMaskLevels(CurrentDoc.MaskBits);
  ShowMoverMarking();
}

// ---- Starting a piece ----------------------------------------------------------

namespace {

// The piece from the work rectangle (or the given size at the corner),
// after the marking is gone and, for an operation that changes the picture
// at once, an undo snapshot taken (a drag takes its own at the release).
// False, with nothing changed, when there is no piece.
bool StartPiece(TBrevantForm& f, int x, int y, bool clearStroke, bool snapshot = true) {
  f.ClaimMoverMask();
  DocumentStru& d = *f.CurDoc;
  if (d.WorkY1 >= d.WorkY2 || d.WorkX1 >= d.WorkX2) return false;
  f.RestoreImage();
  if (snapshot) f.SaveUndo();
  d.PreviewState = 0;
  TBrevantForm::MoverStateStru& s = f.MoverState;
  s.StartX = x;
  s.StartY = y;
  s.DX = s.DY = 0;
  s.PieceX = d.WorkX1;
  s.PieceY = d.WorkY1;
  s.PieceW = d.WorkX2 - d.WorkX1;
  s.PieceH = d.WorkY2 - d.WorkY1;
  s.DestX = s.PieceX;
  s.DestY = s.PieceY;
  s.DestW = s.PieceW;
  s.DestH = s.PieceH;
  s.CentreX = s.PieceX + s.PieceW / 2.0;
  s.CentreY = s.PieceY + s.PieceH / 2.0;
  // A click without a move turns nothing, whatever the last drag turned.
  s.Angle = 0;
  if (clearStroke) Fill(*f.CurrentDoc.StrokeBmp, Clip({s.PieceX, s.PieceY, s.PieceW, s.PieceH}, d.Width, d.Height), 0);
  return true;
}

}  // namespace

// ---- The drags -------------------------------------------------------------------

bool TBrevantForm::MoverMouseDown(int x, int y) {
  if (!HasImage() || !CurDoc) return false;
  CancelMoverDrag();
  PrepareMover();
  const int op = MoverState.Operation;
  if (op < mvClone || op > mvPaste) return false;
  auto drag = std::make_unique<MoverDragStru>();
  DocumentStru& d = *CurDoc;
  if (op != mvClone) {
    drag->Work = Plane::Create(d.Width, d.Height, Plane::Rgb24);
    if (!drag->Work) {
      ShowNotEnoughMemory(d.Width, d.Height);
      return false;
    }
  }
  if (op == mvPaste) {
    // The piece to paste, as it comes: a picture of at least 1 x 1.
    std::unique_ptr<Plane> pasted;
    int w, h;
    if (ControlSpec.ClipboardMode) {
      pasted = ClipboardInUse().Image();
      if (!pasted) return false;
      w = pasted->Width();
      h = pasted->Height();
    } else {
      if (!PieceBuffer || !PieceBufferMask) return false;
      w = PieceBuffer->Width();
      h = PieceBuffer->Height();
    }
    // The piece starts at the picture's bottom-left corner, centred on the
    // point (w div 2, MaxY - h div 2), so that the pointer centres it.
    const int maxY = d.MaxY;
    if (ControlSpec.ClipboardMode) CurrentDoc.MaskBmp->Fill(0);
    d.WorkX1 = 0;
    d.WorkY1 = 0;
    d.WorkX2 = std::min(w, d.Width);
    d.WorkY2 = std::min(h, d.Height);
    StartPiece(*this, w / 2, maxY - h / 2, true, false);
    MoverState.PieceW = MoverState.DestW = w;
    MoverState.PieceH = MoverState.DestH = h;
    MoverState.CentreX = w / 2.0;
    MoverState.CentreY = h / 2.0;
    PieceView p(*this);
    const Rect piece = p.PieceRect();
    if (ControlSpec.ClipboardMode) {
      Copy(*pasted, {0, 0, piece.w, piece.h}, *drag->Work, piece);
      const int level = int((100 - ChannelSpec.Transparency) * 255 * 0.01);
      Fill(p.mask, piece, std::clamp(level, 0, 255));
      if (ControlSpec.PasteTransparent)
        RemoveTransparentColor(*drag->Work, piece, p.mask, piece, BPick, ControlSpec.Tolerance);
    } else {
      Copy(*PieceBuffer, {0, 0, piece.w, piece.h}, *drag->Work, piece);
      Copy(*PieceBufferMask, {0, 0, piece.w, piece.h}, p.mask, piece);
    }
  } else {
    if (!StartPiece(*this, x, y, true, false)) return false;
    if (op == mvRotate && MoverState.PreviousOperation != mvRotate) {
      // Room for the piece at any angle; a second rotation in a row keeps
      // the square the first one left as the work rectangle.
      MoverStateStru& s = MoverState;
      const double r = std::sqrt(double(s.PieceW) * s.PieceW + double(s.PieceH) * s.PieceH) / 2 + 10;
      s.DestX = int(std::trunc(s.CentreX - r));
      s.DestY = int(std::trunc(s.CentreY - r));
      s.DestW = s.DestH = int(std::trunc(2 * r));
    }
  }
  MoverDrag = std::move(drag);
  d.MouseState = msMover;
  if (op == mvPaste) MoverMouseMove(x, y);
  MoverState.PreviousOperation = MoverState.Operation;
  RefreshView();
  return true;
}

namespace {

// The last drawing of the drag taken away: the backup back into the image
// where it went (and over the piece, where the inside variants draw).
void EraseDrawing(PieceView& p) {
  const Rect dest = p.Clipped(p.DestRect());
  Copy(p.backup, dest, p.image, dest);
  if (IsInside(p.S().Operation)) {
    const Rect piece = p.PieceRect();
    Copy(p.backup, piece, p.image, piece);
  }
}

// The piece scaled to the destination (symmetric about its centre), only
// the part of it that lands on the picture. False, with the image and the
// mask as the erase left them, when the scaling could not be done.
bool ResizeComposite(PieceView& p, Plane& work, int interpolation) {
  const auto& s = p.S();
  const Rect piece = p.PieceRect();
  const Rect dest = p.Clipped(p.DestRect());
  if (piece.Empty() || dest.Empty()) return true;
  if (s.DestW < s.PieceW || s.DestH < s.PieceH) Copy(p.backup, piece, work, piece);
  if (!Resize(p.backup, piece, work, dest, s.DestW, s.DestH, interpolation)) return false;
  if (IsInside(s.Operation)) {
    Composite(work, piece, p.mask, piece, p.image, piece);
    return true;
  }
  if (!Resize(p.mask, piece, p.stroke, dest, s.DestW, s.DestH, interpolation)) return false;
  Composite(work, dest, p.stroke, dest, p.image, dest);
  if (interpolation != IPL_INTER_NN) {
    Fill(p.mask, piece, 0);
    Copy(p.stroke, dest, p.mask, dest);
  }
  return true;
}

// The piece turned by the angle about its centre into the destination
// square. The turn is computed for the whole square and cut to the planes:
// a square reaching beyond any edge keeps its turn. False, with the mask
// as it was and nothing mixed into the image, when the turn could not be
// done.
bool RotateComposite(PieceView& p, Plane& work, bool final) {
  const auto& s = p.S();
  const Rect piece = p.PieceRect();
  int ox = 0, oy = 0;
  const Rect dest = Clip(p.DestRect(), p.width, p.height, &ox, &oy);
  if (piece.Empty() || dest.Empty()) return true;
  Copy(p.image, dest, work, dest);
  // p' = R p + shift: p from the piece's corner, p' from the clipped
  // destination's; the piece's centre lands on itself.
  double sx = 0, sy = 0;
  const double cx = s.CentreX - piece.x, cy = s.CentreY - piece.y;
  iplGetRotateShift(cx, cy, s.Angle, &sx, &sy);
  sx += piece.x - s.DestX - ox;
  sy += piece.y - s.DestY - oy;
  // Smooth edges: the pixels cubic, the mask linear over a border of zero
  // levels, so that the piece's edge gets a one-pixel ramp.
  const int pixels = final ? IPL_INTER_CUBIC : IPL_INTER_NN;
  const int levels = final ? IPL_INTER_LINEAR : IPL_INTER_NN;
  {
    const RoiOn S(p.backup, piece), D(work, dest);
    if (iplRotate(p.backup.Ipl(), work.Ipl(), s.Angle, sx, sy, pixels) != IplStatus::Ok) return false;
  }
  if (IsInside(s.Operation)) {
    Composite(work, piece, p.mask, piece, p.image, piece);
    return true;
  }
  std::unique_ptr<Plane> framed = Plane::Create(piece.w + 2, piece.h + 2, Plane::Gray8);
  if (!framed) return false;
  Fill(p.stroke, dest, 0);
  Copy(p.mask, piece, *framed, {1, 1, piece.w, piece.h});
  // The frame's corner is one pixel below and left of the piece's.
  double fx = 0, fy = 0;
  iplGetRotateShift(cx + 1, cy + 1, s.Angle, &fx, &fy);
  fx += piece.x - 1 - s.DestX - ox;
  fy += piece.y - 1 - s.DestY - oy;
  {
    const RoiOn D(p.stroke, dest);
    if (iplRotate(framed->Ipl(), p.stroke.Ipl(), s.Angle, fx, fy, levels) != IplStatus::Ok) return false;
  }
  Composite(work, dest, p.stroke, dest, p.image, dest);
  if (final) {
    Fill(p.mask, piece, 0);
    Copy(p.stroke, dest, p.mask, dest);
  }
  return true;
}

// Clone and paste: the piece (from the backup, or from the work image for a
// paste) at the destination, cut to the planes.
void TranslateComposite(PieceView& p, Plane& source) {
  const Rect piece = p.PieceRect();
  const Rect dest = p.Clipped({p.S().DestX, p.S().DestY, piece.w, piece.h});
  Composite(source, {piece.x, piece.y, dest.w, dest.h}, p.mask, {piece.x, piece.y, dest.w, dest.h}, p.image, dest);
}

}  // namespace

void TBrevantForm::MoverMouseMove(int x, int y) {
  if (!MoverDrag || !HasImage() || !CurDoc) return;
  PieceView p(*this);
  MoverStateStru& s = MoverState;
  EraseDrawing(p);
  s.DX = x - s.StartX;
  s.DY = y - s.StartY;
  const int op = s.Operation;
  if (IsResize(op)) {
    s.DestX = std::max(0, s.PieceX - s.DX);
    s.DestY = std::max(0, s.PieceY - s.DY);
    s.DestW = s.PieceW + 2 * s.DX;
    s.DestH = s.PieceH + 2 * s.DY;
    if (s.DestW < 1) s.DestW = 2;
    if (s.DestH < 1) s.DestH = 2;
    // A move that cannot be drawn shows the picture without the piece; the
    // release says why.
    ResizeComposite(p, *MoverDrag->Work, IPL_INTER_NN);
  } else if (op == mvClone || op == mvPaste) {
    s.DestX = std::max(0, s.PieceX + s.DX);
    s.DestY = std::max(0, s.PieceY - s.DY);
    s.DestW = s.PieceW;
    s.DestH = s.PieceH;
    TranslateComposite(p, op == mvPaste ? *MoverDrag->Work : p.backup);
  } else if (IsRotate(op)) {
    SegmentStru seg;
    MakeSegment(&seg, int(std::trunc(s.CentreX)), int(std::trunc(s.CentreY)), x, CurDoc->MaxY - y);
    s.Angle = seg.Angle;
    RotateComposite(p, *MoverDrag->Work, false);
  }
  RefreshView();
}

void TBrevantForm::MoverMouseUp(int, int) {
  if (!MoverDrag || !HasImage() || !CurDoc) return;
  // The drag ends here, however this ends.
  const std::unique_ptr<MoverDragStru> drag = std::move(MoverDrag);
  DocumentStru& d = *CurDoc;
  d.MouseState = msIdle;
  PieceView p(*this);
  const MoverStateStru& s = MoverState;
  const int op = s.Operation;
  Rect result = p.Clipped(p.DestRect());
  if (IsResize(op) || IsRotate(op)) {
    EraseDrawing(p);
    const bool done =
        IsResize(op) ? ResizeComposite(p, *drag->Work, IPL_INTER_CUBIC) : RotateComposite(p, *drag->Work, true);
    if (!done) {
      // The piece stays where it was, as it was: nothing committed and no
      // snapshot taken.
      RestoreImage();
      if (ControlSpec.ViewMask) d.PreviewState = 2;
      RefreshView();
      ShowNotEnoughMemory(s.DestW, s.DestH);
      return;
    }
  } else {
    // The mask goes with the copy: where the two overlap, the moved mask wins.
    const Rect piece = p.PieceRect();
    result = p.Clipped({s.DestX, s.DestY, piece.w, piece.h});
    const Rect from{piece.x, piece.y, result.w, result.h};
    Copy(p.mask, from, p.stroke, result);
    Fill(p.mask, piece, 0);
    Copy(p.stroke, result, p.mask, result);
  }
  if (IsInside(op)) result = p.PieceRect();
  // Half-open like every work rectangle: a piece against the right or top
  // edge keeps its last column and row. A piece dragged off the image
  // altogether leaves none.
  if (result.Empty()) {
    d.WorkX1 = d.Width, d.WorkY1 = d.Height, d.WorkX2 = 0, d.WorkY2 = 0;
  } else {
    d.WorkX1 = result.x;
    d.WorkY1 = result.y;
    d.WorkX2 = result.x + result.w;
    d.WorkY2 = result.y + result.h;
  }
  Stroke.Roi = {d.WorkY1, d.WorkY2, d.WorkX1, d.WorkX2};
  // The backup still holds the picture from before the drag: the snapshot
  // is taken now that the drag is sure to change it.
  SaveUndo();
  DrawShadow(CurrentDoc.ImageIpl);
  CommitImage();
  if (ControlSpec.ViewMask) d.PreviewState = 2;
  RefreshView();
}

void TBrevantForm::CancelMoverDrag() {
  if (!MoverDrag) return;
  MoverDrag.reset();
  if (HasImage() && CurDoc) {
    RestoreImage();
    if (CurDoc->MouseState == msMover) CurDoc->MouseState = msIdle;
    RefreshView();
  }
}

// ---- The immediate operations ---------------------------------------------------

namespace {

// The piece's pixels mixed by its mask onto the background colour, in a
// plane of the piece's size; null when memory is short.
std::unique_ptr<Plane> PieceOnBackground(PieceView& p, const Rect& piece, const ColorStru& back) {
  std::unique_ptr<Plane> out = FilledPlane(piece.w, piece.h, back);
  if (out) Composite(p.backup, piece, p.mask, piece, *out, {0, 0, piece.w, piece.h});
  return out;
}

// The piece copied to the clipboard or the internal buffer, before the
// operation changes anything. False when there is no piece, and when the
// copy cannot be had, which is said: either way nothing has changed.
bool CopyWorkPiece(TBrevantForm& f) {
  f.ClaimMoverMask();
  const Rect piece = WorkPiece(*f.CurDoc);
  if (piece.Empty()) return false;
  PieceView p(f);
  if (f.ControlSpec.ClipboardMode) {
    const std::unique_ptr<Plane> out = PieceOnBackground(p, piece, f.BPick);
    if (out && f.ClipboardInUse().SetImage(*out)) return true;
    // The clipboard refuses a picture only when memory is short for its copy.
    f.ShowNotEnoughMemory(piece.w, piece.h);
    return false;
  }
  auto pixels = Plane::Create(piece.w, piece.h, Plane::Rgb24);
  auto levels = Plane::Create(piece.w, piece.h, Plane::Gray8);
  if (!pixels || !levels) {
    f.ShowNotEnoughMemory(piece.w, piece.h);
    return false;
  }
  Copy(p.backup, piece, *pixels, {0, 0, piece.w, piece.h});
  Copy(p.mask, piece, *levels, {0, 0, piece.w, piece.h});
  f.PieceBuffer = std::move(pixels);
  f.PieceBufferMask = std::move(levels);
  return true;
}

}  // namespace

void TBrevantForm::CopyPiece() {
  if (!HasImage() || !CurDoc || !CopyWorkPiece(*this)) return;
  StartPiece(*this, 0, 0, false);
}

void TBrevantForm::ClearPiece(int mode) {
  if (!HasImage() || !CurDoc) return;
  // A cut whose copy cannot be had clears nothing.
  if (mode == 0 && !CopyWorkPiece(*this)) return;
  if (!StartPiece(*this, 0, 0, false)) return;
  PieceView p(*this);
  // Cut and Clear turn the mask over for good, so the piece becomes the
  // background colour; Clear out keeps it, so the rest does.
  if (mode != 2) iplXorS(p.mask.Ipl(), p.mask.Ipl(), 255);
  FillBitmap(BPick.Color);
  const Rect all{0, 0, p.width, p.height};
  Composite(p.backup, all, p.mask, all, p.image, all);
  CommitImage();
}

void TBrevantForm::CropToPiece() {
  if (!HasImage() || !CurDoc || !StartPiece(*this, 0, 0, false)) return;
  std::unique_ptr<Plane> out;
  {
    PieceView p(*this);
    out = PieceOnBackground(p, p.PieceRect(), BPick);
  }
  if (!out || !ResizeDocumentBuffers(out->Width(), out->Height())) return;
  CurrentDoc.ImageBmp->CopyFrom(*out);
  // The new mask is empty: no piece until the next marking.
  DocumentStru& d = *CurDoc;
  d.WorkY1 = d.Height;
  d.WorkY2 = 0;
  d.WorkX1 = d.Width;
  d.WorkX2 = 0;
  CommitImage();
  RefreshView();
}

void TBrevantForm::PasteIntoPiece(bool transparent) {
  if (!HasImage() || !CurDoc) return;
  std::unique_ptr<Plane> pasted;
  if (ControlSpec.ClipboardMode) {
    pasted = ClipboardInUse().Image();
    if (!pasted) return;
  } else if (!PieceBuffer || !PieceBufferMask) {
    return;
  }
  if (!StartPiece(*this, 0, 0, false)) return;
  PieceView p(*this);
  const Rect piece = p.PieceRect();
  Plane& source = pasted ? *pasted : *PieceBuffer;
  const Rect whole{0, 0, source.Width(), source.Height()};
  // Area averaging only shrinks both ways; otherwise cubic.
  const int interpolation =
      source.Width() > piece.w && source.Height() > piece.h ? IPL_INTER_SUPER : IPL_INTER_CUBIC;
  Resize(source, whole, p.backup, piece, piece.w, piece.h, interpolation);
  if (!pasted) Resize(*PieceBufferMask, whole, p.mask, piece, piece.w, piece.h, interpolation);
  if (transparent) RemoveTransparentColor(p.backup, piece, p.mask, piece, BPick, ControlSpec.Tolerance);
  Composite(p.backup, piece, p.mask, piece, p.image, piece);
  CommitImage();
}

void TBrevantForm::PasteAsNewImage() {
  const int n = DocTable.UntitledCounter;
  const QString name = QString("Untitled%1.bmp").arg(n);
  if (!ShowMessageBox(msgPasteAsNew)) return;
  std::unique_ptr<Plane> pasted;
  if (ControlSpec.ClipboardMode) {
    pasted = ClipboardInUse().Image();
    if (!pasted) return;
  } else if (!PieceBuffer || !PieceBufferMask || PieceBuffer->Width() < 1 || PieceBuffer->Height() < 1) {
    return;
  }
  const Plane& source = pasted ? *pasted : *PieceBuffer;
  const NewImageSpecStru saved = NewImageSpec;
  NewImageSpec.Width = source.Width();
  NewImageSpec.Height = source.Height();
  NewImageSpec.ColorIndex = 3;
  NewImageSpec.Color = BPick.Color;
  const bool made = NewImagePage(name, true);
  NewImageSpec = saved;
  // Without a new page the current picture is not the target.
  if (!made) return;
  CurDoc->UntitledNumber = n;
  DocTable.UntitledCounter = n + 1;
  Plane& image = *CurrentDoc.ImageBmp;
  if (pasted) {
    image.CopyFrom(*pasted);
  } else {
    const Rect all{0, 0, image.Width(), image.Height()};
    Composite(*PieceBuffer, all, *PieceBufferMask, all, image, all);
  }
  CommitImage();
  RefreshView();
}

void TBrevantForm::MirrorPiece(int axis, bool insideOnly) {
  if (!HasImage() || !CurDoc || !StartPiece(*this, 0, 0, false)) return;
  PieceView p(*this);
  const Rect piece = p.PieceRect();
  {
    const RoiOn B(p.backup, piece);
    iplMirror(p.backup.Ipl(), p.backup.Ipl(), axis);
  }
  if (!insideOnly) {
    const RoiOn M(p.mask, piece);
    iplMirror(p.mask.Ipl(), p.mask.Ipl(), axis);
  }
  Composite(p.backup, piece, p.mask, piece, p.image, piece);
  CommitImage();
}
