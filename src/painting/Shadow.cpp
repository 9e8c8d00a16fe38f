// The drop shadow: what a stroke, a shape or a region apply just painted (the
// mask plane's levels inside the work rectangle) is laid down again in the
// shadow colour at an offset, optionally blurred, and the painted pixels are
// put back on top.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/ipl/IplRoiScope.h"
#include "shell/SDIMain.h"

namespace {

// The lower-left w x h of a colour plane := (b, g, r).
void FillColour(Plane& p, int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  uint8_t* row0 = p.Row(0);
  for (int x = 0; x < w; ++x) {
    row0[3 * x] = b;
    row0[3 * x + 1] = g;
    row0[3 * x + 2] = r;
  }
  for (int y = 1; y < h; ++y) std::memcpy(p.Row(y), row0, size_t(w) * 3);
}

// A work plane of at least w x h in the slot, for a page of pageW x pageH:
// kept when large enough, else made anew as large as both sizes asked for,
// within the page. One left by a page more than twice as large is given
// back. Null when memory is short.
Plane* WorkPlane(std::unique_ptr<Plane>& slot, int w, int h, int pageW, int pageH, Plane::Kind kind) {
  if (slot && int64_t(slot->Width()) * slot->Height() > 2 * int64_t(pageW) * pageH) slot.reset();
  if (slot && slot->Width() >= w && slot->Height() >= h) return slot.get();
  const int nw = slot ? std::clamp(slot->Width(), w, pageW) : w, nh = slot ? std::clamp(slot->Height(), h, pageH) : h;
  slot.reset();  // the old one goes first: both need not fit at once
  slot = Plane::Create(nw, nh, kind);
  return slot.get();
}

// A blur of the lower-left w x h of a larger plane reads up to `reach`
// pixels beyond it, where an earlier, larger call left its levels: those
// become 0, as the image border beyond a plane of exactly w x h reads.
void ClearBeyond(Plane& p, int w, int h, int reach) {
  const int right = std::min(w + reach, p.Width()), top = std::min(h + reach, p.Height());
  for (int y = 0; y < top; ++y) {
    uint8_t* row = p.Row(y);
    if (y < h)
      std::memset(row + w, 0, size_t(right - w));
    else
      std::memset(row, 0, size_t(right));
  }
}

// A repaint limited to the dabs' rectangles takes in the shadow's too; a
// repaint of the whole view stays whole.
void GrowViewDirty(TBrevantForm& f, int y1, int y2, int x1, int x2) {
  const RoiStru& d = f.ViewDirty;
  if (d.y1 < d.y2 && d.x1 < d.x2) f.MarkViewDirty(y1, y2, x1, x2);
}

}  // namespace

void TBrevantForm::DrawShadow(IplImage* target) {
  const ShadowSpecStru& spec = ShadowSpec;
  if (spec.Type == 0 || !target || !HasImage() || !CurDoc || !CurrentDoc.MaskIpl) return;
  IplImage* mask = CurrentDoc.MaskIpl;
  const int width = target->width, height = target->height;
  if (target->nChannels != 3 || mask->width != width || mask->height != height) return;
  DocumentStru& doc = *CurDoc;
  // Nothing painted since the rectangle was last emptied: no shadow, also
  // not once the blur would have grown the empty rectangle into a real one.
  if (doc.WorkX2 <= doc.WorkX1 || doc.WorkY2 <= doc.WorkY1) return;
  if (spec.Blur) {
    doc.WorkX1 = std::max(doc.WorkX1 - spec.BlurKernel, 0);
    doc.WorkY1 = std::max(doc.WorkY1 - spec.BlurKernel, 0);
    doc.WorkX2 = std::min(doc.WorkX2 + spec.BlurKernel, width);
    doc.WorkY2 = std::min(doc.WorkY2 + spec.BlurKernel, height);
  }
  const int x1 = std::max(doc.WorkX1, 0), y1 = std::max(doc.WorkY1, 0);
  const int w = std::min(doc.WorkX2, width) - x1, h = std::min(doc.WorkY2, height) - y1;
  if (w <= 0 || h <= 0) return;

  // The shadow's place (plane rows: a shadow moved down the picture lies on
  // lower rows). What falls left of or below the image is skipped in the
  // sources; what falls right of or above it is cut here, before any region
  // is set, so that no region leaves its image.
  int dx = x1 + spec.OffsetX, dy = y1 - spec.OffsetY, sx = 0, sy = 0;
  if (dx < 0) sx = -dx, dx = 0;
  if (dy < 0) sy = -dy, dy = 0;
  const int cw = std::min(w - sx, width - dx), ch = std::min(h - sy, height - dy);

  ShadowWorkStru& work = ShadowWork;
  Plane* colour = WorkPlane(work.Colour, w, h, width, height, Plane::Rgb24);
  Plane* alpha = WorkPlane(work.Alpha, w, h, width, height, Plane::Gray8);
  Plane* saved = WorkPlane(work.Saved, w, h, width, height, Plane::Rgb24);
  // Type 2 lets the picture under the shape count only where the shape does
  // not cover it (the picture's own alpha is the mask inverted): on the
  // shape's soft edge both shares shrink and the edge darkens.
  const bool darkBorder = spec.Type == 2;
  Plane* uncovered = darkBorder ? WorkPlane(work.Uncovered, w, h, width, height, Plane::Gray8) : nullptr;
  if (!colour || !alpha || !saved || (darkBorder && !uncovered)) {
    FreeShadowWork();
    ShowMessageBox(msgNoDirectory);
    return;
  }
  // Every work plane is used over its lower-left w x h.
  const IplRoiScope colourRoi(colour->Ipl(), 0, 0, w, h);
  const IplRoiScope alphaRoi(alpha->Ipl(), 0, 0, w, h);
  const IplRoiScope savedRoi(saved->Ipl(), 0, 0, w, h);
  std::optional<IplRoiScope> uncoveredRoi;
  if (uncovered) uncoveredRoi.emplace(uncovered->Ipl(), 0, 0, w, h);

  FillColour(*colour, w, h, spec.ColorB, spec.ColorG, spec.ColorR);
  {
    const IplRoiScope m(mask, x1, y1, w, h);
    iplCopy(mask, alpha->Ipl());
    if (uncovered) iplXorS(mask, uncovered->Ipl(), 255);
  }
  iplMultiplySScale(alpha->Ipl(), alpha->Ipl(), int(std::trunc(spec.Capacity * 255.0 * 0.01)));
  if (spec.Blur) {
    const int k = spec.BlurKernel;
    ClearBeyond(*alpha, w, h, k);
    iplBlur(alpha->Ipl(), alpha->Ipl(), k, k, (k - 1) >> 1, (k - 1) >> 1);
  }
  {
    const IplRoiScope t(target, x1, y1, w, h);
    iplCopy(target, saved->Ipl());
  }
  if (cw > 0 && ch > 0) {
    const IplRoiScope c(colour->Ipl(), sx, sy, cw, ch);
    const IplRoiScope a(alpha->Ipl(), sx, sy, cw, ch);
    const IplRoiScope t(target, dx, dy, cw, ch);
    iplAlphaComposite(colour->Ipl(), target, target, IPL_COMPOSITE_PLUS, alpha->Ipl(), nullptr, nullptr, false,
                      false);
    GrowViewDirty(*this, dy, dy + ch, dx, dx + cw);
  }
  {
    const IplRoiScope t(target, x1, y1, w, h);
    const IplRoiScope m(mask, x1, y1, w, h);
    iplAlphaComposite(saved->Ipl(), target, target, darkBorder ? IPL_COMPOSITE_OVER : IPL_COMPOSITE_PLUS, mask,
                      uncovered ? uncovered->Ipl() : nullptr, nullptr, false, false);
    GrowViewDirty(*this, y1, y1 + h, x1, x1 + w);
  }
}

void TBrevantForm::FreeShadowWork() { ShadowWork = ShadowWorkStru{}; }
