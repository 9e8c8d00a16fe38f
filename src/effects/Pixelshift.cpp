// Pixel shifting: every pixel combined by a paint mode with the pixel a fixed
// offset away, or with its most or least similar neighbour.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "effects/ExactCorrelate.h"
#include "effects/RowPass.h"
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

// A paint mode whose result is a function of the pixel, its source and the
// fixed settings alone, as long as no jitter or mutation is asked for: such
// a pass gives the same bytes whatever order its rows run in.
bool DrawsNothing(PaintModeFn fn) {
  if (fn == PaintModeRandom) return false;
  if (fn == PaintModeKeep) return true;
  for (const PaintModeEntry& e : kPaintModes)
    if (e.Fn == fn) return true;
  return false;
}

// Rows between two progress steps, and the rows one worker takes at a time.
constexpr int kBlockRows = 128;
constexpr int kWorkerRows = 8;

// How a paint mode's result byte follows from the pixel p and its source s
// when nothing is drawn, so that a table of the mode's own results can stand
// in for the call. q is p after the complement and bit shift.
enum class TableKind {
  None,        // the mode is called for every pixel
  PerChannel,  // byte i from p[i] and s[i]
  MaxBoth,     // byte i from max(q) and max(s)
  MaxPixel,    // byte i from max(q) and s[i]
};

TableKind TableKindOf(PaintModeFn fn, const PixelContext& ctx) {
  constexpr PaintModeFn perChannel[] = {
      PaintModeNormal, PaintModeXor,  PaintModeAnd,  PaintModeOr,       PaintModeAdd,    PaintModeSub,
      PaintModeCAdd,   PaintModeCSub, PaintModeHigher, PaintModeLower,  PaintModeMean,   PaintModeSAdd,
      PaintModeSSub,   PaintModeMultiply, PaintModeModulo, PaintModeKeep,
  };
  for (PaintModeFn m : perChannel)
    if (fn == m) return TableKind::PerChannel;
  // Without a scale Bump returns at once, leaving even the channels of
  // interest as they were: nothing a table by max(q) could hold.
  if (fn == PaintModeBump && ctx.ShiftBumpScale != 0) return TableKind::MaxBoth;
  if (fn == PaintModeIntensity) return TableKind::MaxPixel;
  return TableKind::None;
}

// Below this many pixels the table costs more calls than the pixels do.
constexpr int64_t kTablePixels = 4096;

// The mode's results on grey pixels a and grey colours b: table i, row a (or
// q(a) for the max kinds), column b. A channel not of interest keeps its
// byte; the max kinds leave it to the row, which keeps the pixel's.
struct ModeTable {
  std::vector<uint8_t> t;  // 3 x 256 x 256
  uint8_t q[256];          // the complement and bit shift of a byte

  void Build(TableKind kind, PaintModeFn combine, const PixelContext& ctx, const ColorStru& work) {
    for (int a = 0; a < 256; ++a) q[a] = ctx.ComplementShift(uint8_t(a));
    // For the max kinds one byte a per value of q, so that no row is written
    // by two workers (they would write the same bytes).
    int first[256];
    std::fill(first, first + 256, -1);
    for (int a = 255; a >= 0; --a) first[q[a]] = a;
    t.assign(size_t(3) << 16, 0);
    cv::parallel_for_(cv::Range(0, 256), [&](const cv::Range& r) {
      for (int a = r.start; a < r.end; ++a) {
        if (kind != TableKind::PerChannel && first[q[a]] != a) continue;
        const size_t row = size_t(kind == TableKind::PerChannel ? a : q[a]) << 8;
        for (int b = 0; b < 256; ++b) {
          uint8_t px[3] = {uint8_t(a), uint8_t(a), uint8_t(a)};
          ColorStru c = work;
          c.B = c.G = c.R = uint8_t(b);
          combine(ctx, px, &c, true);
          for (int i = 0; i < 3; ++i) t[(size_t(i) << 16) + row + size_t(b)] = px[i];
        }
      }
    });
  }
};

// One pixel p from its source s through the table.
template <TableKind K>
inline void TablePixel(const uint8_t* __restrict t, const uint8_t* __restrict q, const bool* ch, uint8_t* p,
                       const uint8_t* s) {
  if constexpr (K == TableKind::PerChannel) {
    for (int i = 0; i < 3; ++i) p[i] = t[(size_t(i) << 16) + (size_t(p[i]) << 8) + s[i]];
  } else {
    const size_t row = size_t(std::max(q[p[0]], std::max(q[p[1]], q[p[2]]))) << 8;
    const uint8_t ms = std::max(s[0], std::max(s[1], s[2]));
    for (int i = 0; i < 3; ++i)
      if (ch[i]) p[i] = t[(size_t(i) << 16) + row + (K == TableKind::MaxBoth ? ms : s[i])];
  }
}

// The whole-image pass by blocks of rows in parallel, with the same bytes
// and the same state left behind as the pass on one thread: the last pixel
// done in Stroke.CurX/CurY and, for the neighbour search, its ring in
// NeighbourOffsets; WorkColor is only ever copied. A mode that keeps to one
// channel, or to the largest bytes, goes through a table of its own results
// instead of a call per pixel. False, having done nothing, where the bytes
// could differ: anything that draws a random number or skips pixels.
bool ShiftRowsParallel(TBrevantForm& f) {
  const PixelContext& ctx = f.PixelOp;
  const PaintModeFn combine = f.PixelOpProc;
  Plane& image = *f.CurrentDoc.ImageBmp;
  const Plane& backup = *f.CurrentDoc.BackupBmp;
  const int width = image.Width(), height = image.Height();
  const int mode = f.ShiftNeighbourMode;
  if (exactcorr::Disabled || ctx.Spec.RestrictMode > 0 || ctx.PixelVary != 0 || ctx.MutationBits != 0 ||
      !DrawsNothing(combine) || f.CurDoc->Width != width || f.CurDoc->Height != height)
    return false;
  const int maxX = width - 1, maxY = height - 1;
  const int firstColumn = int(WrapPeriod(-int64_t(f.Stroke.ShiftDX), width));
  const int64_t dy = f.Stroke.ShiftDY;
  const ColorStru work = f.WorkColor;

  const TableKind kind = int64_t(width) * height >= kTablePixels ? TableKindOf(combine, ctx) : TableKind::None;
  ModeTable table;
  if (kind != TableKind::None) table.Build(kind, combine, ctx, work);
  const bool* ch = ctx.channels;
  // body(kind) with the kind known to the compiler: the choice is made once
  // per row, not per pixel.
  auto withKind = [&](auto&& body) {
    switch (kind) {
      case TableKind::PerChannel: return body(std::integral_constant<TableKind, TableKind::PerChannel>{});
      case TableKind::MaxBoth: return body(std::integral_constant<TableKind, TableKind::MaxBoth>{});
      case TableKind::MaxPixel: return body(std::integral_constant<TableKind, TableKind::MaxPixel>{});
      case TableKind::None: return body(std::integral_constant<TableKind, TableKind::None>{});
    }
  };
  // The source's pixel s combined into p, by the table or by the mode.
  auto one = [&](auto k, uint8_t* p, const uint8_t* s) {
    if constexpr (decltype(k)::value != TableKind::None) {
      TablePixel<decltype(k)::value>(table.t.data(), table.q, ch, p, s);
    } else {
      ColorStru c = work;
      c.B = s[0];
      c.G = s[1];
      c.R = s[2];
      combine(ctx, p, &c, true);
    }
  };
  // A run of n pixels from consecutive sources.
  auto run = [&](uint8_t* p, const uint8_t* s, int n) {
    withKind([&](auto k) {
      for (int x = 0; x < n; ++x, p += 3, s += 3) one(k, p, s);
    });
  };

  // The fixed shift: row y's sources are the source row from firstColumn to
  // its end, then from its start.
  auto shiftRows = [&](int ya, int yb) {
    for (int y = ya; y < yb; ++y) {
      uint8_t* p = image.Row(y);
      const uint8_t* sourceRow = backup.Row(int(WrapPeriod(int64_t(y) - dy, height)));
      const int head = width - firstColumn;
      run(p, sourceRow + 3 * size_t(firstColumn), head);
      run(p + 3 * size_t(head), sourceRow, firstColumn);
    }
  };

  // The neighbour search of the whole-image pass (wrapped ring, cells 0..2 on
  // plane row y + 1, the first of equal distances kept) on the sums of the
  // backup's bytes, a worker's rows at a time: each row's sums padded with
  // the wrapped columns, so that cell by cell the distances and the running
  // pick are plain loops over the row.
  auto neighbourRows = [&](int ya, int yb) {
    const int n = yb - ya + 2;  // rows ya - 1 .. yb
    const size_t pitch = size_t(width) + 2;
    std::vector<int16_t> sums(static_cast<size_t>(n) * pitch), best(static_cast<size_t>(width));
    // The pick as wide as the distance: one select for both.
    std::vector<int16_t> pick(static_cast<size_t>(width));
    auto wrapRow = [&](int r) { return r < 0 ? maxY : r > maxY ? 0 : r; };
    for (int k = 0; k < n; ++k) {
      const uint8_t* src = backup.Row(wrapRow(ya - 1 + k));
      int16_t* d = sums.data() + size_t(k) * pitch;
      for (int x = 0; x < width; ++x) d[x + 1] = int16_t(src[3 * x] + src[3 * x + 1] + src[3 * x + 2]);
      d[0] = d[width];
      d[width + 1] = d[1];
    }
    for (int y = ya; y < yb; ++y) {
      const int16_t* ring[3];
      const uint8_t* rows[3];
      for (int r = 0; r < 3; ++r) {
        ring[r] = sums.data() + size_t(y + 1 - r - (ya - 1)) * pitch;
        rows[r] = backup.Row(wrapRow(y + 1 - r));
      }
      const int16_t* centre = ring[1] + 1;
      int16_t* __restrict bd = best.data();
      int16_t* __restrict pk = pick.data();
      // Nothing is nearer than 999 or farther than 0: the first cell that
      // beats these wins, as in the search on one pixel.
      std::fill(best.begin(), best.end(), int16_t(mode == 1 ? 999 : 0));
      std::fill(pick.begin(), pick.end(), int16_t(4));
      for (int cell = 0; cell < 9; ++cell) {
        if (cell == 4) continue;
        const int16_t* __restrict other = ring[cell / 3] + cell % 3;
        const int16_t tag = int16_t(cell);
        if (mode == 1) {
          for (int x = 0; x < width; ++x) {
            const int16_t d = int16_t(std::abs(other[x] - centre[x]));
            const bool take = d < bd[x];
            bd[x] = take ? d : bd[x];
            pk[x] = take ? tag : pk[x];
          }
        } else {
          for (int x = 0; x < width; ++x) {
            const int16_t d = int16_t(std::abs(other[x] - centre[x]));
            const bool take = d > bd[x];
            bd[x] = take ? d : bd[x];
            pk[x] = take ? tag : pk[x];
          }
        }
      }
      uint8_t* p = image.Row(y);
      // The cell's row and column step, without a branch on the cell.
      static constexpr int8_t kRowOf[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2}, kStepOf[9] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
      withKind([&](auto kindTag) {
        for (int x = 0; x < width; ++x, p += 3) {
          const int k = pk[x];
          int sx = x + kStepOf[k];
          sx = sx < 0 ? maxX : sx;
          sx = sx > maxX ? 0 : sx;
          one(kindTag, p, rows[kRowOf[k]] + 3 * size_t(sx));
        }
      });
    }
  };

  const int lastY = mode > 0 ? rowpass::ParallelBlocks(f, height, kBlockRows, kWorkerRows, neighbourRows)
                             : rowpass::ParallelBlocks(f, height, kBlockRows, kWorkerRows, shiftRows);
  if (lastY >= 0) {
    f.Stroke.CurY = lastY;
    f.Stroke.CurX = maxX;
    // The search leaves the last pixel's ring behind; the plane is read only.
    if (mode > 0) f.ShiftSourceAddress(maxX, lastY, mode, true, false, backup.Bits());
  }
  return true;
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
  if (!plainMove && ShiftRowsParallel(*this)) return;

  const InputLock lock(*this);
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
