// Pixel shifting: every pixel combined by a paint mode with the pixel a fixed
// offset away, or with its most or least similar neighbour.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "shell/SDIMain.h"

namespace {

// The picture repeats with the period n (its width or height), so a shift by
// one column moves every column and a shift by any multiple of the size
// leaves the picture as it is. n > 0.
inline int64_t WrapPeriod(int64_t v, int64_t n) {
  if (v >= 0 && v < n) return v;
  const int64_t r = v % n;
  return r < 0 ? r + n : r;
}

inline int64_t Coordinate(int64_t v, int64_t n, bool wrap) {
  return wrap ? WrapPeriod(v, n) : std::clamp<int64_t>(v, 0, n - 1);
}

// The tool form keeps whole numbers in 0..4; a settings file may hold
// anything, so the prepare step holds it there too.
inline float BumpScaleOf(float stored) {
  if (!std::isfinite(stored)) return 0.0f;
  return std::trunc(std::clamp(stored, 0.0f, 4.0f));
}

}  // namespace

void TBrevantForm::PrepareShift() {
  PrepareAction();
  WorkColor = FPick;
  Stroke.ShiftDX = ShiftSpec.DX;
  Stroke.ShiftDY = ShiftSpec.DY;
  PixelOp.Spec.PaintMode = ShiftSpec.Kind;
  PixelOp.Spec.Complement = ShiftSpec.Complement;
  PixelOp.Spec.BitShift = ShiftSpec.BitShift;
  ShiftBumpScale = BumpScaleOf(ShiftSpec.BumpScale);
  // PrepareAction copied the previous scale into the library's context.
  PixelOp.ShiftBumpScale = ShiftBumpScale;
  ShiftNeighbourMode = ShiftSpec.DX == 0 && ShiftSpec.DY == 0 ? 1 + int(ShiftSpec.LowestNeighbour) : 0;
  BrushPixelProc = &TBrevantForm::ShiftBrushPixel;
  const int kind = ShiftSpec.Kind;
  PixelOpProc = kind >= 0 && kind < kPaintModeCount ? kPaintModes[kind].Fn : PaintModeNormal;
}

const uint8_t* TBrevantForm::ShiftSourceAddress(int64_t x, int64_t y, int neighbourMode, bool wrap, bool gray,
                                                const uint8_t* base) {
  if (!base || !CurDoc || CurDoc->Width <= 0 || CurDoc->Height <= 0) return nullptr;
  const int64_t width = CurDoc->Width, height = CurDoc->Height;
  const int64_t sx = Coordinate(x, width, wrap), sy = Coordinate(y, height, wrap);
  // The neighbour search compares in the backup (the stroke mask for gray);
  // without that plane the offsets it leaves would be stale.
  if (neighbourMode > 0 && (gray ? CurrentDoc.StrokeBmp : CurrentDoc.BackupBmp)) {
    const int k = ExtremeNeighbour(int(sx), int(sy), gray, neighbourMode, wrap);
    return base + NeighbourOffsets[size_t(k)];
  }
  return gray ? base + sy * CurDoc->Stride8 + sx : base + sy * CurDoc->Stride24 + 3 * sx;
}

void TBrevantForm::ShiftWholeImage() {
  if (!HasImage() || !CurDoc || !CurrentDoc.ImageBmp || !CurrentDoc.BackupBmp) return;
  Plane& image = *CurrentDoc.ImageBmp;
  const Plane& backup = *CurrentDoc.BackupBmp;
  const int width = image.Width(), height = image.Height();
  if (width <= 0 || height <= 0 || backup.Width() != width || backup.Height() != height) return;
  const bool restrict = PixelOp.Spec.RestrictMode > 0;
  const PaintModeFn combine = PixelOpProc;
  const PixelContext& ctx = PixelOp;
  const int mode = ShiftNeighbourMode;
  // The source column of column 0; each further column steps one on, back
  // to 0 after the last, so the row needs no division per pixel.
  const int firstColumn = int(WrapPeriod(-int64_t(Stroke.ShiftDX), width));
  // The plain move, with nothing that would change a byte on its way, is a
  // copy of each row's two wrapped pieces: the commonest use, at memory speed.
  const bool plainMove = combine == PaintModeNormal && mode == 0 && !restrict && ctx.PixelVary == 0 &&
                         ctx.MutationBits == 0 && ctx.LPick.Color == 0 && ctx.HPick.Color == 0xFFFFFF &&
                         ctx.channels[0] && ctx.channels[1] && ctx.channels[2];

  for (int y = 0; y < height; ++y) {
    if (ProgressStep(y, height)) return;
    Stroke.CurY = y;
    uint8_t* p = image.Row(y);
    const uint8_t* sourceRow = backup.Row(int(WrapPeriod(int64_t(y) - Stroke.ShiftDY, height)));
    if (plainMove) {
      const size_t head = size_t(width - firstColumn) * 3;
      std::memcpy(p, sourceRow + 3 * size_t(firstColumn), head);
      std::memcpy(p + head, sourceRow, size_t(firstColumn) * 3);
      Stroke.CurX = width - 1;
      continue;
    }
    int sx = firstColumn;
    for (int x = 0; x < width; ++x, p += 3, sx = sx + 1 == width ? 0 : sx + 1) {
      if (restrict && !ctx.PassesRestriction(p)) continue;
      Stroke.CurX = x;
      const uint8_t* s = mode > 0 ? ShiftSourceAddress(x, y, mode, true, false, backup.Bits()) : sourceRow + 3 * sx;
      ColorStru c = WorkColor;
      c.B = s[0];
      c.G = s[1];
      c.R = s[2];
      combine(ctx, p, &c, true);
    }
  }
  ProgressStep(100, 100);
}

void TBrevantForm::ImgShiftClick() { ApplyDirect(&TBrevantForm::PrepareShift, &TBrevantForm::ShiftWholeImage); }
