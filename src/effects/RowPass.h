// Whole-image passes by rows in parallel: the block driver every such pass
// shares, and the pass of the per-pixel colour operations.
//
// The general pass (ApplyKernelToImage) calls the operation through a
// pointer for every pixel and on one thread. An operation that reads only its
// own pixel and fixed settings gives the same bytes when whole rows run in
// parallel, as long as nothing draws random numbers (jitter, mutation) or
// tests a restriction.
#pragma once

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <vector>

#include "effects/ExactCorrelate.h"
#include "shell/SDIMain.h"

namespace rowpass {

// A one-channel float image over rows of floats the caller holds: a band
// of a remap's maps.
inline IplImage FloatRows(float* data, int width, int rows) {
  IplImage m;
  m.nChannels = 1;
  m.depth = IplDepth::F32;
  std::strcpy(m.colorModel, "GRAY");
  std::strcpy(m.channelSeq, "GRAY");
  m.width = width;
  m.height = rows;
  m.widthStep = 4 * width;
  m.imageData = m.imageDataOrigin = reinterpret_cast<uint8_t*>(data);
  return m;
}

// The window's side of a parallel whole-image pass: rows 0..height-1 in
// blocks of `block` rows, each block's rows in pieces of `piece` rows on
// OpenCV's threads through rows(ya, yb). ProgressStep runs on this thread
// before each block, so Esc stops between blocks and keeps the rows done, and
// once more after the last. Returns the last row done, -1 when none.
template <class Rows>
int ParallelBlocks(TBrevantForm& f, int height, int block, int piece, Rows&& rows) {
  const TBrevantForm::InputLock lock(f);
  int last = -1;
  for (int y0 = 0; y0 < height; y0 += block) {
    if (f.ProgressStep(y0, height)) return last;
    const int y1 = std::min(height, y0 + block);
    exactcorr::ParallelRows(y0, y1, piece, rows);
    last = y1 - 1;
  }
  f.ProgressStep(100, 100);
  return last;
}

// A pass from `from` into `to` in which every pixel reads only itself (a
// twist, a table), by bands of `band` rows in parallel, each band copied on
// into `from` while it is still in cache: both planes end holding the
// result after one sweep over memory instead of the pass and a plane copy.
// pass(src, dst) works on headers of one band each, on one thread. Planes
// with a region, a mask or different sizes take the pass and the copy.
// With `snapshot` (a plane of `to`'s size), each band of `to` is first
// copied there, before the pass writes over it; seen(dst) then sees each
// band of `to` as the pass left it, still in cache (all of `to` at once on
// the plain path). Those two only on the banded path: false, having done
// nothing, where the planes would take the plain one.
template <class Pass, class Seen>
bool IntoBothPlanesBanded(IplImage* from, IplImage* to, int band, IplImage* snapshot, Pass&& pass, Seen&& seen) {
  if (!from || !to || from->roi || to->roi || from->maskROI || to->maskROI || from->width != to->width ||
      from->height != to->height || from->nChannels != to->nChannels || from->depth != to->depth)
    return false;
  const size_t rowBytes = size_t(iplRowBytes(from));
  exactcorr::ParallelRows(0, from->height, band, [&](int y0, int y1) {
    IplImage src = *from, dst = *to;
    src.ownsData = dst.ownsData = false;
    src.imageData += size_t(y0) * size_t(from->widthStep);
    dst.imageData += size_t(y0) * size_t(to->widthStep);
    src.height = dst.height = y1 - y0;
    if (snapshot)
      for (int y = y0; y < y1; ++y)
        std::memcpy(snapshot->imageData + size_t(y) * size_t(snapshot->widthStep),
                    to->imageData + size_t(y) * size_t(to->widthStep), rowBytes);
    pass(&src, &dst);
    seen(static_cast<const IplImage*>(&dst));
    for (int y = 0; y < y1 - y0; ++y)
      std::memcpy(src.imageData + size_t(y) * size_t(src.widthStep), dst.imageData + size_t(y) * size_t(dst.widthStep),
                  rowBytes);
  });
  return true;
}

template <class Pass>
void IntoBothPlanes(IplImage* from, IplImage* to, int band, Pass&& pass) {
  if (!from || !to) return;
  if (IntoBothPlanesBanded(from, to, band, nullptr, pass, [](const IplImage*) {})) return;
  pass(from, to);
  iplCopy(to, from);
}

// IntoBothPlanes from the image into the backup for an apply whose undo
// snapshot of the backup is due: where the ring has a raw snapshot to
// reuse, it is filled band by band in the same sweep; otherwise it is taken
// first, as it always is. seen(band) as above, or seen(whole backup).
template <class Pass, class Seen>
void IntoBothPlanesAfterSnapshot(TBrevantForm& f, int band, Pass&& pass, Seen&& seen) {
  IplImage* from = f.CurrentDoc.ImageIpl;
  IplImage* to = f.CurrentDoc.BackupIpl;
  if (!from || !to) return;
  if (IplImage* snapshot = f.DueSnapshotClone()) {
    if (IntoBothPlanesBanded(from, to, band, snapshot, pass, seen)) {
      f.DueSnapshotFilled();
      return;
    }
  }
  f.TakeDueSnapshot();
  if (IntoBothPlanesBanded(from, to, band, nullptr, pass, seen)) return;
  pass(from, to);
  seen(static_cast<const IplImage*>(to));
  iplCopy(to, from);
}

// An operation's formula: the results v of the pixel's bytes b; v starts as a
// copy of b.
using Formula = void (*)(const PixelContext& ctx, const uint8_t* b, uint8_t* v);

using Tables = uint8_t[3][256];
using RowFn = void (*)(const PixelContext& ctx, const Tables& lut, uint8_t* p, int width);

// An operation whose channel i depends on channel i of the pixel alone: lut
// is the whole operation.
inline void TableRow(const PixelContext&, const Tables& lut, uint8_t* p, int width) {
  // The tables are not the row: without that promise every load waits for
  // the store before it.
  const uint8_t* __restrict t0 = lut[0];
  const uint8_t* __restrict t1 = lut[1];
  const uint8_t* __restrict t2 = lut[2];
  uint8_t* __restrict q = p;
  for (int x = 0; x < width; ++x, q += 3) {
    const uint8_t b = q[0], g = q[1], r = q[2];
    q[0] = t0[b];
    q[1] = t1[g];
    q[2] = t2[r];
  }
}

// The others: the formula inline, then lut, the frame's limit and store of
// one byte; a channel not of interest keeps its byte. The context is copied
// so that its fields stay in registers across the writes to the row.
template <Formula F>
void FormulaRow(const PixelContext& shared, const Tables& lut, uint8_t* p, int width) {
  const PixelContext ctx = shared;
  const bool c0 = ctx.channels[0], c1 = ctx.channels[1], c2 = ctx.channels[2];
  for (int x = 0; x < width; ++x, p += 3) {
    const uint8_t b[3] = {p[0], p[1], p[2]};
    uint8_t v[3] = {b[0], b[1], b[2]};
    F(ctx, b, v);
    p[0] = c0 ? lut[0][v[0]] : b[0];
    p[1] = c1 ? lut[1][v[1]] : b[1];
    p[2] = c2 ? lut[2][v[2]] : b[2];
  }
}

struct Entry {
  PaintModeFn Op;
  RowFn Row;
};

// Rows between two progress steps, and the rows one worker takes at a time.
constexpr int kBlockRows = 128, kPieceRows = 8;

// The general pass with PixelOpProc done by the rows of its entry, with the
// same bytes and the same state left behind: CurY and CurX at the last pixel
// done, WorkColor holding that pixel's results for the channels not of
// interest, the operation's own caches as it leaves them. `unchanged` is the
// operation frame around a formula that changes nothing: the store of one
// byte. False, having done nothing, where the rows would not be the same.
template <size_t N>
bool WholeImageRows(TBrevantForm& f, const Entry (&entries)[N], PaintModeFn unchanged) {
  const PixelContext& ctx = f.PixelOp;
  if (!f.HasImage() || ctx.Spec.RestrictMode > 0 || ctx.PixelVary != 0 || ctx.MutationBits != 0) return false;
  const Entry* entry = nullptr;
  for (const Entry& e : entries)
    if (e.Op == f.PixelOpProc) entry = &e;
  Plane& image = *f.CurrentDoc.ImageBmp;
  const int width = image.Width(), height = image.Height();
  if (!entry || width <= 0 || height <= 0) return false;

  // The tables come from the operation, or from the frame around an
  // unchanged pixel, on grey pixels: the arithmetic stays in one place.
  Tables lut;
  const PaintModeFn source = entry->Row == TableRow ? f.PixelOpProc : unchanged;
  for (int k = 0; k < 256; ++k) {
    uint8_t px[3] = {uint8_t(k), uint8_t(k), uint8_t(k)};
    ColorStru scratch;
    source(ctx, px, &scratch, true);
    for (int i = 0; i < 3; ++i) lut[i][k] = ctx.channels[i] ? px[i] : uint8_t(k);
  }
  // Each row's last pixel as it was, for the step that leaves the state.
  std::vector<uint8_t> lastOf(size_t(height) * 3);
  const int last = ParallelBlocks(f, height, kBlockRows, kPieceRows, [&](int ya, int yb) {
    for (int y = ya; y < yb; ++y) {
      std::memcpy(&lastOf[size_t(y) * 3], image.Row(y) + 3 * size_t(width - 1), 3);
      entry->Row(ctx, lut, image.Row(y), width);
    }
  });
  if (last >= 0) {
    f.Stroke.CurY = last;
    f.Stroke.CurX = width - 1;
    f.PixelOpProc(ctx, &lastOf[size_t(last) * 3], &f.WorkColor, true);
  }
  return true;
}

}  // namespace rowpass
