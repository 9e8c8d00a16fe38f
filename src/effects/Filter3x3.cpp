// The simple 3x3 filters action: six kinds of neighbourhood filter over the
// backup, their presets, and the whole-image apply.
#include <algorithm>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "effects/ExactCorrelate.h"
#include "effects/RowPass.h"
#include "platform/VectorClones.h"
#include "shell/SDIMain.h"

TBrevantForm::Filter3x3WorkStru TBrevantForm::Filter3x3Work;

const PaintModeEntry TBrevantForm::kFilter3x3Kinds[kFilter3x3KindCount] = {
    {"Linear", Filter3x3Linear},         {"Cl. color", Filter3x3ClosestColor},
    {"Difference", Filter3x3Difference}, {"MinMax", Filter3x3MinMax},
    {"ArithBool", Filter3x3ArithBool},   {"Dislocate", Filter3x3Dislocate},
};

const TBrevantForm::Filter3x3Preset TBrevantForm::kFilter3x3Presets[kFilter3x3PresetCount] = {
    {"Soften", {1, 1, 1, 1, 9, 1, 1, 1, 1}, 17, 0, 1},
    {"Blur", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 0, 1},
    {"Sharpen", {-1, -1, -1, -1, 12, -1, -1, -1, -1}, 4, 0, 1},
    {"Sharpen +", {-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1, 0, 1},
    {"Emboss horizontal", {-1, -1, -1, 0, 0, 0, 1, 1, 1}, 1, 128, 1},
    {"Emboss vertical", {-1, 0, 1, -1, 0, 1, -1, 0, 1}, 1, 128, 1},
    {"Sobel edges horizontal", {-1, -2, -1, 0, 0, 0, 1, 2, 1}, 1, 0, 1},
    {"Sobel edges vertical", {-1, 0, 1, -2, 0, 2, -1, 0, 1}, 1, 0, 1},
    {"Top hat", {-1, -2, -1, -2, 12, -2, -1, -2, -1}, 1, 0, 1},
    {"Grease", {1, 1, 1, 1, -7, 1, 1, 1, 1}, 1, 0, 1},
    {"Closest color", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 0, 2},
    {"Focus", {-1, 1, -1, 1, 1, 1, -1, 1, -1}, 1, 0, 2},
    {"Unfocus", {1, -1, 1, -1, 1, -1, 1, -1, 1}, 1, 0, 2},
    {"Graver up", {2, 2, 2, 2, 2, 2, 2, 2, 2}, 1, 128, 3},
    {"Graver down", {-2, -2, -2, -2, -2, -2, -2, -2, -2}, 1, 128, 3},
    {"Durer horizontal", {2, 2, 2, -2, 1, -2, 2, 2, 2}, 1, 128, 3},
    {"Durer vertical", {2, -2, 2, 2, 1, 2, 2, -2, 2}, 1, 128, 3},
    {"MinMax", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 1, 0, 4},
    {"Contour difference", {-1, -1, -1, -1, -1, -1, -1, -1, -1}, 1, 0, 3},
    {"Bevel horizontal", {1, 1, 1, 0, 0, 0, -1, -1, -1}, 1, 0, 2},
    {"Bevel vertical", {1, 0, -1, 1, 0, -1, 1, 0, -1}, 1, 0, 2},
    {"Nylon raster", {3, -3, 3, -3, 4, -3, 3, -3, 3}, 1, 0, 4},
    {"Pencil scratch", {5, 5, 5, 5, 2, 5, 5, 5, 5}, 1, 0, 5},
    {"Full multiply", {10, 10, 10, 10, 10, 10, 10, 10, 10}, 1, 0, 5},
    {"Metal plate", {7, 7, 7, 7, 7, 7, 7, 7, 7}, 1, 0, 5},
    {"Glassy effect", {1, 1, 1, 1, 90, 1, 1, 1, 1}, 1, 0, 6},
    {"Soft diagonal smudge", {0, -1, 2, -1, 4, -1, 2, -1, 0}, 1, 0, 6},
    {"Hard diagonal smudge", {0, -5, 10, -5, 10, -5, 10, -5, 0}, 1, 0, 6},
    {"Diagonal disorder", {-10, 0, 10, 0, 0, 0, 10, 0, -10}, 1, 0, 6},
};

namespace {

using i64 = int64_t;

// A value of any size held to a channel's limits.
inline uint8_t Limit(const PixelContext& ctx, int i, i64 v) {
  return ClampToLimits(int(std::clamp<i64>(v, -1, 256)), ColorByte(ctx.LPick, i), ColorByte(ctx.HPick, i));
}

// The nine neighbours of one pixel (B, G, R each), in cell order.
using Hood = const uint8_t* [9];

// Per channel: the kind's raw value (kept as the kernel's scratch) and t.
struct KindResult {
  i64 raw[3];
  uint8_t t[3];
};

// The kinds as value functions of the neighbourhood, so the per-pixel
// functions and the whole-image pass share them.
struct LinearKind {
  static void Run(const PixelContext& ctx, const FilterKernelStru& k, const Hood& n, KindResult& r) {
    for (int i = 0; i < 3; ++i) {
      i64 s = 0;
      for (int c = 0; c < 9; ++c) s += i64(n[c][i]) * k.Coef[size_t(c)];
      r.raw[i] = s / k.Divisor + k.Bias;
      r.t[i] = Limit(ctx, i, r.raw[i]);
    }
  }
};

struct ClosestKind {
  static void Run(const PixelContext& ctx, const FilterKernelStru& k, const Hood& n, KindResult& r) {
    for (int i = 0; i < 3; ++i) {
      i64 s = 0;
      for (int c = 0; c < 9; ++c) s += i64(n[c][i]) * k.Coef[size_t(c)];
      const i64 target = s / k.Divisor < 0 ? -(s / k.Divisor) : s / k.Divisor;
      int best = 0;
      i64 bestD = -1;
      for (int c = 0; c < 9; ++c) {
        const i64 d = std::abs(i64(n[c][i]) - target);
        if (bestD < 0 || d < bestD) bestD = d, best = c;
      }
      r.raw[i] = n[best][i];
      r.t[i] = Limit(ctx, i, i64(n[best][i]) + k.Bias);
    }
  }
};

struct DifferenceKind {
  static void Run(const PixelContext& ctx, const FilterKernelStru& k, const Hood& n, KindResult& r) {
    for (int i = 0; i < 3; ++i) {
      const i64 c = i64(n[4][i]) * k.Coef[4];
      const i64 ac = c < 0 ? -c : c;
      i64 d = 0;
      for (int cell = 0; cell < 9; ++cell) {
        if (cell == 4) continue;
        const i64 w = i64(n[cell][i]) * k.Coef[size_t(cell)];
        if (std::abs((w < 0 ? -w : w) - ac) > (d < 0 ? -d : d)) d = c - w;
      }
      r.raw[i] = d;
      r.t[i] = Limit(ctx, i, d / k.Divisor + k.Bias);
    }
  }
};

struct MinMaxKind {
  static void Run(const PixelContext& ctx, const FilterKernelStru& k, const Hood& n, KindResult& r) {
    for (int i = 0; i < 3; ++i) {
      i64 s = 0, w = 0;
      int mn = 0, mx = 0;
      for (int c = 0; c < 9; ++c) {
        s += i64(n[c][i]) * k.Coef[size_t(c)];
        w += k.Coef[size_t(c)];
        if (n[c][i] < n[mn][i]) mn = c;
        if (n[c][i] > n[mx][i]) mx = c;
      }
      const i64 vmn = n[mn][i], vmx = n[mx][i];
      const i64 rest = s - vmx * k.Coef[size_t(mx)] - vmn * k.Coef[size_t(mn)];
      const i64 weight = w - k.Coef[size_t(mx)] - k.Coef[size_t(mn)];
      const i64 mean = weight == 0 ? rest : rest / weight;
      const i64 v = vmx - mean > mean - vmn ? vmx : vmn;
      r.raw[i] = v;
      r.t[i] = Limit(ctx, i, v / k.Divisor + k.Bias);
    }
  }
};

struct ArithBoolKind {
  static void Run(const PixelContext& ctx, const FilterKernelStru& k, const Hood& n, KindResult& r) {
    for (int i = 0; i < 3; ++i) {
      const uint8_t divisor = ColorByte(ctx.DPick, i);
      uint8_t a = ctx.ChannelArith(ColorByte(ctx.FPick, i), n[4][i], divisor, k.Coef[4], i);
      for (int c = 0; c < 9; ++c)
        if (c != 4) a = ctx.ChannelArith(a, n[c][i], divisor, k.Coef[size_t(c)], i);
      r.raw[i] = a;
      r.t[i] = Limit(ctx, i, i64(a) / k.Divisor + k.Bias);
    }
  }
};

// The write-back rule of the paint modes.
inline void WriteBack(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel,
                      const uint8_t* t) {
  const int j = writePixel ? ctx.Jitter() : 0;
  for (int i = 0; i < 3; ++i) {
    uint8_t v = t[i];
    if (writePixel && ctx.channels[i]) {
      ctx.VaryAndLimit(&v, j, i);
      pixel[i] = v;
    } else {
      ColorByte(*colour, i) = v;
    }
  }
}

// Rows (plane rows) and columns of the neighbourhood, cells 0..2 above.
inline int EdgeIndex(int v, int max, bool wrap) {
  if (v < 0) return wrap ? max : 0;
  if (v > max) return wrap ? 0 : max;
  return v;
}

}  // namespace

void TBrevantForm::FetchNeighbourhood(int x, int y, bool wrap) {
  if (!CurDoc) return;
  const int maxX = CurDoc->MaxX, maxY = CurDoc->MaxY, stride = CurDoc->Stride24;
  const int rows[3] = {EdgeIndex(y + 1, maxY, wrap), EdgeIndex(y, maxY, wrap), EdgeIndex(y - 1, maxY, wrap)};
  const int cols[3] = {EdgeIndex(x - 1, maxX, wrap), EdgeIndex(x, maxX, wrap), EdgeIndex(x + 1, maxX, wrap)};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) NeighbourOffsets[size_t(3 * r + c)] = rows[r] * stride + 3 * cols[c];
}

namespace {

// The window whose backup the kinds read, or null when the context is not
// the one a 3x3 prepare step bound.
TBrevantForm* BoundWindow(const PixelContext& ctx) {
  const auto& w = TBrevantForm::Filter3x3Work;
  if (w.Ctx != &ctx || !w.Owner) return nullptr;
  TBrevantForm* f = w.Owner;
  return f->HasImage() && f->CurDoc && f->CurrentDoc.BackupBits ? f : nullptr;
}

template <class Kind>
void RunKind(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  TBrevantForm* f = BoundWindow(ctx);
  if (!f) {
    PaintModeKeep(ctx, pixel, colour, writePixel);
    return;
  }
  f->FetchNeighbourhood(f->Stroke.CurX, f->Stroke.CurY, f->FilterKernel.WrapBorder != 0);
  const uint8_t* base = f->CurrentDoc.BackupBits;
  Hood n;
  for (int c = 0; c < 9; ++c) n[c] = base + f->NeighbourOffsets[size_t(c)];
  KindResult r;
  Kind::Run(ctx, f->FilterKernel, n, r);
  if constexpr (!std::is_same_v<Kind, LinearKind> && !std::is_same_v<Kind, ArithBoolKind>)
    for (int i = 0; i < 3; ++i) f->FilterKernel.Scratch[size_t(i)] = int32_t(r.raw[i]);
  WriteBack(ctx, pixel, colour, writePixel, r.t);
}

}  // namespace

void TBrevantForm::Filter3x3Linear(const PixelContext& c, uint8_t* p, ColorStru* col, bool w) {
  RunKind<LinearKind>(c, p, col, w);
}
void TBrevantForm::Filter3x3ClosestColor(const PixelContext& c, uint8_t* p, ColorStru* col, bool w) {
  RunKind<ClosestKind>(c, p, col, w);
}
void TBrevantForm::Filter3x3Difference(const PixelContext& c, uint8_t* p, ColorStru* col, bool w) {
  RunKind<DifferenceKind>(c, p, col, w);
}
void TBrevantForm::Filter3x3MinMax(const PixelContext& c, uint8_t* p, ColorStru* col, bool w) {
  RunKind<MinMaxKind>(c, p, col, w);
}
void TBrevantForm::Filter3x3ArithBool(const PixelContext& c, uint8_t* p, ColorStru* col, bool w) {
  RunKind<ArithBoolKind>(c, p, col, w);
}

namespace {

// Columns of a row whose gradients are summed at once, and rows of the maps
// a worker makes and remaps at a time.
constexpr int kDislocateChunk = 256, kDislocateRows = 8;

// The gradient of one pixel's neighbourhood, summed over the channels.
void DislocateGradient(const FilterKernelStru& k, const double* grayWeights, const Hood& n, float& gx,
                       float& gy) {
  gx = gy = 0;
  for (int i = 0; i < 3; ++i) {
    float w[9];
    for (int c = 0; c < 9; ++c) w[c] = float(n[c][i]) * (1.0f / 255.0f) * float(k.Coef[size_t(c)]);
    float x = (w[0] - w[8]) - (w[2] - w[6]) + (w[3] - w[5]);
    float y = -(w[0] - w[8]) - (w[1] - w[7]) - (w[2] - w[6]);
    if (w[4] != 0) {
      x *= w[4];
      y *= w[4];
    }
    const float weight = k.Divisor == 1 ? float(grayWeights[i]) : 0.33333f;
    gx += x * weight;
    gy += y * weight;
  }
}

// The maps of the rectangle r as the pixel functions' targets, every entry
// pointing at its own pixel (column, memory row), so that the remap moves
// only what the gradients move.
// Whole-image maps are two fresh planes of floats, eight bytes a pixel: their
// rows are filled (and their memory first touched) on all cores.
void UseIdentityMaps(TBrevantForm::Filter3x3WorkStru& w, IplImage& mapX, IplImage& mapY, const RoiStru& r) {
  auto rows = [&](int row0, int row1) {
    for (int row = row0; row < row1; ++row) {
      float* px = reinterpret_cast<float*>(mapX.imageData + size_t(row) * size_t(mapX.widthStep));
      float* py = reinterpret_cast<float*>(mapY.imageData + size_t(row) * size_t(mapY.widthStep));
      for (int c = 0; c < r.x2 - r.x1; ++c) {
        px[c] = float(r.x1 + c);
        py[c] = float(r.y1 + row);
      }
    }
  };
  constexpr int64_t kParallelPixels = int64_t(1) << 18;
  if (int64_t(r.y2 - r.y1) * (r.x2 - r.x1) < kParallelPixels)
    rows(0, r.y2 - r.y1);
  else
    exactcorr::ParallelRows(0, r.y2 - r.y1, 32, rows);
  w.MapX = reinterpret_cast<float*>(mapX.imageData);
  w.MapY = reinterpret_cast<float*>(mapY.imageData);
  w.MapStride = mapX.widthStep / int(sizeof(float));
  w.Roi = r;
}

}  // namespace

void TBrevantForm::Filter3x3Dislocate(const PixelContext& ctx, uint8_t*, ColorStru*, bool) {
  TBrevantForm* f = BoundWindow(ctx);
  Filter3x3WorkStru& w = Filter3x3Work;
  if (!f || !w.MapX || !w.MapY) return;
  const int x = f->Stroke.CurX, y = f->Stroke.CurY;
  if (x < w.Roi.x1 || x >= w.Roi.x2 || y < w.Roi.y1 || y >= w.Roi.y2) return;
  f->FetchNeighbourhood(x, y, f->FilterKernel.WrapBorder != 0);
  const uint8_t* base = f->CurrentDoc.BackupBits;
  Hood n;
  for (int c = 0; c < 9; ++c) n[c] = base + f->NeighbourOffsets[size_t(c)];
  float gx, gy;
  DislocateGradient(f->FilterKernel, f->ViewSpec.GrayWeights, n, gx, gy);
  // Memory rows, like the values: the remap reads its maps where the
  // destination pixel lies.
  const size_t at = size_t(y - w.Roi.y1) * size_t(w.MapStride) + size_t(x - w.Roi.x1);
  w.MapX[at] = float(x) + gx;
  w.MapY[at] = float(y) + gy;
}

void TBrevantForm::PrepareFilter3x3() {
  FilterKernelStru& k = FilterKernel;
  k.Count = FilterKernelStru::kCount3x3;
  for (int c = 0; c < 9; ++c) k.Coef[size_t(c)] = FilterASpec.Coef[c];
  k.Bias = FilterASpec.Bias;
  k.Divisor = FilterASpec.Divisor == 0 ? 1 : FilterASpec.Divisor;
  k.Kind = FilterASpec.KindIndex + 1;
  PrepareAction();
  WorkColor = FPick;
  k.WrapBorder = FilterASpec.Wrap ? 1 : 0;
  BrushPixelProc = &TBrevantForm::Filter3x3BrushPixel;
  BindFilter3x3();
  if (k.Kind == 6) {
    UseRegionEffect(&TBrevantForm::Filter3x3InRoi, true, true);
    BrushPixelProc = &TBrevantForm::RoiResultPixel;
    PixelOpProc = &TBrevantForm::Filter3x3Dislocate;
  } else {
    PixelOpProc = k.Kind >= 1 && k.Kind <= 5 ? kFilter3x3Kinds[k.Kind - 1].Fn : &TBrevantForm::Filter3x3Linear;
  }
}

void TBrevantForm::BindFilter3x3() {
  Filter3x3Work = Filter3x3WorkStru{};
  Filter3x3Work.Ctx = &PixelOp;
  Filter3x3Work.Owner = this;
}

void TBrevantForm::Filter3x3InRoi(int y1, int y2, int x1, int x2) {
  IplImage* backup = CurrentDoc.BackupIpl;
  if (!backup || !RegionImage || !RegionMapX || !RegionMapY || y1 >= y2 || x1 >= x2) return;
  iplCopy(backup, RegionImage);
  Filter3x3WorkStru& w = Filter3x3Work;
  UseIdentityMaps(w, *RegionMapX, *RegionMapY, RoiStru{y1, y2, x1, x2});
  Stroke.Roi = w.Roi;
  uint8_t* bits = CurrentDoc.BackupBits;
  const int stride = CurDoc->Stride24;
  for (int y = y1; y < y2; ++y) {
    Stroke.CurY = y;
    for (int x = x1; x < x2; ++x) {
      Stroke.CurX = x;
      PixelOpProc(PixelOp, bits + size_t(y) * size_t(stride) + size_t(x) * 3, &WorkColor, false);
    }
  }
  w.MapX = w.MapY = nullptr;
  w.MapStride = 0;
  iplRemap(backup, RegionMapX, RegionMapY, RegionImage, IPL_INTER_LINEAR);
}

namespace {

// What one pixel's step leaves behind besides its bytes: the write-back's
// colour for the channels not of interest and the kind's raw values.
struct StepState {
  ColorStru colour;
  KindResult r{};
};

// The hood of every pixel, row by row, into body(x, y, pixel, hood, state);
// state ends as the last pixel done left it, and the result tells whether
// there was one.
// When nothing draws random numbers or tests a restriction, each pixel's
// step depends on the backup alone, so blocks of rows run in parallel, each
// with its own state; the last pixel done is then stepped again on this
// thread, which leaves the state the one-thread pass leaves.
template <class Body>
bool HoodPass(TBrevantForm& f, StepState& state, Body&& body) {
  Plane& image = *f.CurrentDoc.ImageBmp;
  const Plane& backup = *f.CurrentDoc.BackupBmp;
  const int width = image.Width(), height = image.Height();
  const bool wrap = f.FilterKernel.WrapBorder != 0;
  const PixelContext& ctx = f.PixelOp;
  const bool restrict = ctx.Spec.RestrictMode > 0;
  std::vector<int> cols(size_t(width) * 3);
  for (int x = 0; x < width; ++x)
    for (int c = 0; c < 3; ++c) cols[size_t(3 * x + c)] = 3 * EdgeIndex(x - 1 + c, width - 1, wrap);
  // Cells 0..2 lie in the plane row above (y + 1), 6..8 below.
  auto rowsOf = [&](int y, const uint8_t** rows) {
    rows[0] = backup.Row(EdgeIndex(y + 1, height - 1, wrap));
    rows[1] = backup.Row(y);
    rows[2] = backup.Row(EdgeIndex(y - 1, height - 1, wrap));
  };
  auto hood = [&](const uint8_t* const* rows, int x, Hood& n) {
    const int* col = cols.data() + 3 * size_t(x);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) n[3 * r + c] = rows[r] + col[c];
  };
  state.colour = f.WorkColor;
  const bool parallel = !exactcorr::Disabled && !restrict && ctx.PixelVary == 0 && ctx.MutationBits == 0 && width > 0 &&
                        backup.Width() == width && backup.Height() == height;
  if (parallel) {
    const int lastY = rowpass::ParallelBlocks(f, height, 64, 8, [&](int ya, int yb) {
      StepState mine = state;
      Hood n;
      const uint8_t* rows[3];
      for (int y = ya; y < yb; ++y) {
        rowsOf(y, rows);
        uint8_t* p = image.Row(y);
        for (int x = 0; x < width; ++x, p += 3) {
          hood(rows, x, n);
          body(x, y, p, n, mine);
        }
      }
    });
    if (lastY < 0) return false;
    Hood n;
    const uint8_t* rows[3];
    rowsOf(lastY, rows);
    hood(rows, width - 1, n);
    body(width - 1, lastY, image.Row(lastY) + 3 * size_t(width - 1), n, state);
    f.WorkColor = state.colour;
    f.Stroke.CurY = lastY;
    f.Stroke.CurX = width - 1;
    return true;
  }
  bool any = false;
  const TBrevantForm::InputLock lock(f);
  for (int y = 0; y < height; ++y) {
    if (f.ProgressStep(y, height)) return any;
    f.Stroke.CurY = y;
    uint8_t* p = image.Row(y);
    Hood n;
    const uint8_t* rows[3];
    rowsOf(y, rows);
    for (int x = 0; x < width; ++x, p += 3) {
      if (restrict && !ctx.PassesRestriction(p)) continue;
      f.Stroke.CurX = x;
      hood(rows, x, n);
      state.colour = f.WorkColor;
      body(x, y, p, n, state);
      f.WorkColor = state.colour;
      any = true;
    }
  }
  f.ProgressStep(100, 100);
  return any;
}

template <class Kind>
void KindPass(TBrevantForm& f) {
  const PixelContext& ctx = f.PixelOp;
  const FilterKernelStru& k = f.FilterKernel;
  StepState last;
  const bool any = HoodPass(f, last, [&](int, int, uint8_t* p, const Hood& n, StepState& st) {
    Kind::Run(ctx, k, n, st.r);
    WriteBack(ctx, p, &st.colour, true, st.r.t);
  });
  if constexpr (!std::is_same_v<Kind, LinearKind> && !std::is_same_v<Kind, ArithBoolKind>)
    if (any)
      for (int i = 0; i < 3; ++i) f.FilterKernel.Scratch[size_t(i)] = int32_t(last.r.raw[i]);
}

// The bytes of a row of raw values v with every channel written: v divided
// by the divisor, biased and held to the channel's limits (0 when they hold
// nothing; the write-back's second hold changes nothing), in loops the
// compiler vectorises instead of a table read per byte. Below 2^24 the
// values and divisor are exact in single precision and the rounded quotient
// stays nearer to the true one than 1 / divisor, its distance to the next
// integer, so truncating it gives the integer quotient.
struct HeldRow {
  static constexpr i64 kExact = i64(1) << 24;
  // Whether values within +-most take this road.
  static bool Fits(i64 most, i64 divisor, i64 bias) {
    return most < kExact && std::abs(divisor) < kExact && std::abs(bias) < (i64(1) << 30);
  }
  HeldRow(const PixelContext& ctx, int width, int32_t divisor, int32_t bias)
      : bounds(size_t(width) * 6), width(width), divisor(divisor), bias(bias) {
    for (size_t j = 0; j < bounds.size() / 2; ++j) {
      const int i = int(j % 3);
      const int32_t low = ColorByte(ctx.LPick, i), high = ColorByte(ctx.HPick, i);
      bounds[j] = low < high ? low : 0;
      bounds[j + bounds.size() / 2] = low < high ? high : 0;
    }
  }
  template <class T>
  void Write(const T* s, uint8_t* p) const {
    // Locals: a byte store could otherwise alias every captured value.
    const int32_t* __restrict lo = bounds.data();
    const int32_t* __restrict hi = lo + 3 * size_t(width);
    const T* __restrict in = s;
    uint8_t* __restrict out = p;
    const int n = 3 * width, b = bias, d = divisor;
    const float fd = float(d);
    if (d == 1)
      for (int i = 0; i < n; ++i) out[i] = uint8_t(std::min(std::max(int32_t(in[i]) + b, lo[i]), hi[i]));
    else if (d == -1)
      for (int i = 0; i < n; ++i) out[i] = uint8_t(std::min(std::max(b - int32_t(in[i]), lo[i]), hi[i]));
    else
      for (int i = 0; i < n; ++i)
        out[i] = uint8_t(std::min(std::max(int32_t(float(in[i]) / fd) + b, lo[i]), hi[i]));
  }
  std::vector<int32_t> bounds;
  int width;
  int32_t divisor, bias;
};

// The state the last pixel reached leaves: its place in Stroke, the kind's
// raw values in the kernel's scratch (for the kinds that keep them) and,
// for the channels not written, its result in WorkColor.
template <class Kind>
void LeaveLastPixel(TBrevantForm& f, int y) {
  const PixelContext& ctx = f.PixelOp;
  const Plane& backup = *f.CurrentDoc.BackupBmp;
  const int width = backup.Width(), height = backup.Height();
  const bool wrap = f.FilterKernel.WrapBorder != 0;
  f.Stroke.CurY = y;
  f.Stroke.CurX = width - 1;
  const int x = width - 1;
  const uint8_t* rows[3] = {backup.Row(EdgeIndex(y + 1, height - 1, wrap)), backup.Row(y),
                            backup.Row(EdgeIndex(y - 1, height - 1, wrap))};
  const int c3[3] = {3 * EdgeIndex(x - 1, width - 1, wrap), 3 * x, 3 * EdgeIndex(x + 1, width - 1, wrap)};
  const Hood n = {rows[0] + c3[0], rows[0] + c3[1], rows[0] + c3[2], rows[1] + c3[0], rows[1] + c3[1],
                  rows[1] + c3[2], rows[2] + c3[0], rows[2] + c3[1], rows[2] + c3[2]};
  KindResult r;
  Kind::Run(ctx, f.FilterKernel, n, r);
  if constexpr (!std::is_same_v<Kind, LinearKind> && !std::is_same_v<Kind, ArithBoolKind>)
    for (int i = 0; i < 3; ++i) f.FilterKernel.Scratch[size_t(i)] = int32_t(r.raw[i]);
  for (int i = 0; i < 3; ++i)
    if (!ctx.channels[i]) ColorByte(f.WorkColor, i) = r.t[i];
}

// The difference kind's raw values of one row: per byte, the first
// neighbour in cell order whose weighted value lies further from the
// weighted centre than any before it, as centre - neighbour. pads[r] is
// window row r (cells 3r..3r+2) with one pixel before and after the row.
template <class T>
void DifferenceRow(const T* const* pads, const int32_t* coef, int n, T* raw) {
  const T* __restrict a = pads[0];
  const T* __restrict b = pads[1];
  const T* __restrict c = pads[2];
  T* __restrict out = raw;
  const T k0 = T(coef[0]), k1 = T(coef[1]), k2 = T(coef[2]), k3 = T(coef[3]), k4 = T(coef[4]), k5 = T(coef[5]),
          k6 = T(coef[6]), k7 = T(coef[7]), k8 = T(coef[8]);
  // Written without branches, in T alone, so that the loop vectorises.
  for (int e = 0; e < n; ++e) {
    const T centre = T(b[e + 3] * k4);
    const T ac = std::max(centre, T(-centre));
    T d = 0;
    auto step = [&](T w) {
      const T aw = std::max(w, T(-w));
      const T gap = std::max(T(aw - ac), T(ac - aw));
      const T ad = std::max(d, T(-d));
      d = gap > ad ? T(centre - w) : d;
    };
    step(T(a[e] * k0));
    step(T(a[e + 3] * k1));
    step(T(a[e + 6] * k2));
    step(T(b[e] * k3));
    step(T(b[e + 6] * k5));
    step(T(c[e] * k6));
    step(T(c[e + 3] * k7));
    step(T(c[e + 6] * k8));
    out[e] = d;
  }
}

// The difference kind over the whole image as rows of whole vectors, when
// every channel is written and no pixel draws a random number or is
// skipped: the same bytes and the same state left as the pass above. False
// when it does not apply.
template <class T>
bool DifferenceRows(TBrevantForm& f) {
  const FilterKernelStru& k = f.FilterKernel;
  Plane& image = *f.CurrentDoc.ImageBmp;
  const Plane& backup = *f.CurrentDoc.BackupBmp;
  const int width = image.Width(), height = image.Height();
  const bool wrap = k.WrapBorder != 0;
  const HeldRow held(f.PixelOp, width, k.Divisor, k.Bias);
  const size_t n = size_t(width) * 3;
  // Source columns -1 .. width of every row, as the edges give them.
  std::vector<int> cols(size_t(width) + 2);
  for (int j = 0; j < width + 2; ++j) cols[size_t(j)] = EdgeIndex(j - 1, width - 1, wrap);
  const int last = rowpass::ParallelBlocks(f, height, 128, 16, [&](int ya, int yb) {
    // A ring of the three padded source rows, each made once per block.
    std::vector<T> ring(3 * (n + 6)), raw(n);
    auto pad = [&](int y) {
      T* p = ring.data() + size_t(((y % 3) + 3) % 3) * (n + 6);
      const uint8_t* __restrict s = backup.Row(EdgeIndex(y, height - 1, wrap));
      T* __restrict inner = p + 3;
      for (size_t e = 0; e < n; ++e) inner[e] = T(s[e]);
      for (int i = 0; i < 3; ++i) {
        p[i] = T(s[3 * size_t(cols[0]) + size_t(i)]);
        p[n + 3 + size_t(i)] = T(s[3 * size_t(cols[size_t(width) + 1]) + size_t(i)]);
      }
      return p;
    };
    // Window row 0 (cells 0..2) is the plane row above, y + 1.
    const T* rowAt[3];
    for (int y = ya; y < yb; ++y) {
      if (y == ya) {
        pad(y - 1);
        pad(y);
      }
      pad(y + 1);
      auto slot = [&](int r) { return ring.data() + size_t(((r % 3) + 3) % 3) * (n + 6); };
      rowAt[0] = slot(y + 1);
      rowAt[1] = slot(y);
      rowAt[2] = slot(y - 1);
      DifferenceRow(rowAt, k.Coef.data(), int(n), raw.data());
      held.Write(raw.data(), image.Row(y));
    }
  });
  if (last >= 0) LeaveLastPixel<DifferenceKind>(f, last);
  return true;
}

bool DifferenceWholeImageFast(TBrevantForm& f) {
  const PixelContext& ctx = f.PixelOp;
  const FilterKernelStru& k = f.FilterKernel;
  const Plane& image = *f.CurrentDoc.ImageBmp;
  const Plane& backup = *f.CurrentDoc.BackupBmp;
  const int width = image.Width(), height = image.Height();
  if (exactcorr::Disabled || ctx.Spec.RestrictMode > 0 || ctx.PixelVary != 0 || ctx.MutationBits != 0 ||
      !ctx.channels[0] || !ctx.channels[1] || !ctx.channels[2] || k.Divisor == 0 || width <= 0 || height <= 0 ||
      backup.Width() != width || backup.Height() != height)
    return false;
  i64 most = 0;
  for (int c = 0; c < 9; ++c) most = std::max(most, std::abs(i64(k.Coef[size_t(c)])));
  // Centre and neighbour each up to 255 x the largest weight, their
  // difference twice that, the gaps too.
  most *= 2 * 255;
  if (!HeldRow::Fits(most, k.Divisor, k.Bias)) return false;
  return most <= INT16_MAX ? DifferenceRows<int16_t>(f) : DifferenceRows<int32_t>(f);
}

// The linear kind over the whole image through the exact correlation
// engine, when no pixel draws a random number or is skipped: the same
// bytes, the same WorkColor and the same last pixel as the pass above.
// False when it does not apply (the caller runs the pass above).
bool LinearWholeImageFast(TBrevantForm& f) {
  const PixelContext& ctx = f.PixelOp;
  const FilterKernelStru& k = f.FilterKernel;
  Plane& image = *f.CurrentDoc.ImageBmp;
  const Plane& backup = *f.CurrentDoc.BackupBmp;
  const int width = image.Width(), height = image.Height();
  if (exactcorr::Disabled || ctx.Spec.RestrictMode > 0 || ctx.PixelVary != 0 || ctx.MutationBits != 0 ||
      k.Divisor == 0 || width <= 0 || height <= 0 || backup.Width() != width || backup.Height() != height)
    return false;
  // Window row r is plane row y - 1 + r: cells 6..8, 3..5, 0..2.
  int32_t weights[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) weights[3 * r + c] = k.Coef[size_t(3 * (2 - r) + c)];
  exactcorr::Correlator corr;
  if (!corr.Prepare(3, weights)) return false;
  const i64 sMin = corr.SumMin(), range = corr.SumMax() - sMin + 1;
  const bool wrap = k.WrapBorder != 0;
  exactcorr::ColumnMap cols;
  cols.cols.resize(size_t(width) + 2);
  for (int j = 0; j < width + 2; ++j) cols.cols[size_t(j)] = EdgeIndex(j - 1, width - 1, wrap);
  cols.FindRun();
  auto sourceRow = [&](int r) { return backup.Row(EdgeIndex(r - 1, height - 1, wrap)); };
  const bool all = ctx.channels[0] && ctx.channels[1] && ctx.channels[2];
  // With every channel written, the byte is the divided sum, biased and held
  // to the channel's limits.
  const bool vector = all && HeldRow::Fits(std::max(-sMin, corr.SumMax()), k.Divisor, k.Bias);
  // Otherwise per channel each sum's byte as the kind and the write-back
  // give it (VaryAndLimit draws nothing without jitter and mutation).
  if (!vector && range > (i64(1) << 20)) return false;
  std::vector<uint8_t> table(vector ? 0 : size_t(range) * 3);
  for (int i = 0; i < 3 && !vector; ++i)
    for (i64 s = sMin; s < sMin + range; ++s) {
      uint8_t v = Limit(ctx, i, s / k.Divisor + k.Bias);
      ctx.VaryAndLimit(&v, 0, i);
      table[size_t(i) * size_t(range) + size_t(s - sMin)] = v;
    }
  const int32_t base = int32_t(-sMin);
  const uint8_t* t[3] = {};
  for (int i = 0; i < 3 && !table.empty(); ++i) t[i] = table.data() + size_t(i) * size_t(range);
  const HeldRow held(ctx, vector ? width : 0, k.Divisor, k.Bias);
  auto finish = [&](int y, const int32_t* s) {
    uint8_t* p = image.Row(y);
    if (vector) {
      held.Write(s, p);
      return;
    }
    if (all) {
      for (int x = 0; x < width; ++x, p += 3, s += 3) {
        p[0] = t[0][s[0] + base];
        p[1] = t[1][s[1] + base];
        p[2] = t[2][s[2] + base];
      }
      return;
    }
    for (int x = 0; x < width; ++x, p += 3, s += 3)
      for (int i = 0; i < 3; ++i)
        if (ctx.channels[i]) p[i] = t[i][s[i] + base];
  };
  // Blocks of rows run in parallel; progress and Esc between them.
  const int last = rowpass::ParallelBlocks(f, height, 256, 32, [&](int b0, int b1) {
    exactcorr::CorrelateRows(corr, cols, 0, b0, b1, sourceRow, finish);
  });
  if (last >= 0) LeaveLastPixel<LinearKind>(f, last);
  return true;
}

// The Dislocate maps of one memory row y, each pixel's gradient taken as
// DislocateGradient takes it (the same operations in the same order, so the
// same floats), over whole vectors. in[r][i]: window row r (0 above),
// channel i, as float(byte) / 255 per column with one edge column on each
// side. `one` is 1: a product kept or not by the centre's weight would be
// a branch, which stops the vectoriser; a factor of one it cannot see is a
// select.
VECTOR_CLONES void DislocateMapRow(const float* const (&in)[3][3], int width, const float (&coef)[9],
                                   const float (&weight)[3], float one, int y, float* __restrict mx,
                                   float* __restrict my) {
  float gx[kDislocateChunk], gy[kDislocateChunk];
  for (int x0 = 0; x0 < width; x0 += kDislocateChunk) {
    const int n = std::min(kDislocateChunk, width - x0);
    for (int x = 0; x < n; ++x) gx[x] = gy[x] = 0;
    for (int i = 0; i < 3; ++i) {
      const float* __restrict a = in[0][i] + x0;
      const float* __restrict b = in[1][i] + x0;
      const float* __restrict c = in[2][i] + x0;
      const float wt = weight[i];
      for (int x = 0; x < n; ++x) {
        const float w0 = a[x] * coef[0], w1 = a[x + 1] * coef[1], w2 = a[x + 2] * coef[2];
        const float w3 = b[x] * coef[3], w4 = b[x + 1] * coef[4], w5 = b[x + 2] * coef[5];
        const float w6 = c[x] * coef[6], w7 = c[x + 1] * coef[7], w8 = c[x + 2] * coef[8];
        float X = (w0 - w8) - (w2 - w6) + (w3 - w5);
        float Y = -(w0 - w8) - (w1 - w7) - (w2 - w6);
        const float scale = w4 != 0 ? w4 : one;
        X *= scale;
        Y *= scale;
        gx[x] += X * wt;
        gy[x] += Y * wt;
      }
    }
    for (int x = 0; x < n; ++x) {
      mx[x0 + x] = float(x0 + x) + gx[x];
      my[x0 + x] = float(y) + gy[x];
    }
  }
}

// Dislocate over the whole image when no pixel draws a random number or is
// skipped: each block of rows makes its own rows of the maps and remaps
// them at once, so the whole picture's maps (eight bytes a pixel) never
// take memory, and the gradients run over rows of floats. The same bytes
// and the same last pixel as the pixel pass and the one remap of the
// whole maps; false, having done nothing, when it does not apply.
bool DislocateWholeImageFast(TBrevantForm& f) {
  const PixelContext& ctx = f.PixelOp;
  Plane& image = *f.CurrentDoc.ImageBmp;
  const Plane& backup = *f.CurrentDoc.BackupBmp;
  const int width = image.Width(), height = image.Height();
  if (exactcorr::Disabled || ctx.Spec.RestrictMode > 0 || ctx.PixelVary != 0 || ctx.MutationBits != 0 ||
      width <= 0 || height <= 0 || backup.Width() != width || backup.Height() != height ||
      f.CurrentDoc.ImageIpl->roi || f.CurrentDoc.ImageIpl->maskROI || f.CurrentDoc.BackupIpl->roi)
    return false;
  const FilterKernelStru& k = f.FilterKernel;
  const bool wrap = k.WrapBorder != 0;
  float coef[9], weight[3];
  for (int c = 0; c < 9; ++c) coef[c] = float(k.Coef[size_t(c)]);
  for (int i = 0; i < 3; ++i) weight[i] = k.Divisor == 1 ? float(f.ViewSpec.GrayWeights[i]) : 0.33333f;
  const int left = EdgeIndex(-1, width - 1, wrap), right = EdgeIndex(width, width - 1, wrap);
  const size_t span = size_t(width) + 2;
  // The work memory: a worker's rows of the maps and three source rows as
  // floats.
  const size_t workFloats = 3 * 3 * span + 2 * size_t(kDislocateRows) * size_t(width);
  if (workFloats * sizeof(float) > f.WorkImageLimit) {
    f.WorkMemoryShort = true;
    return true;
  }
  const int last = rowpass::ParallelBlocks(f, height, 256, kDislocateRows, [&](int ya, int yb) {
    // Three source rows as planes of floats, each made once per block, and
    // the block's rows of the maps.
    thread_local std::vector<float> scratch;
    scratch.resize(workFloats);
    float* const planes = scratch.data();
    float* const mapX = planes + 9 * span;
    float* const mapY = mapX + size_t(kDislocateRows) * size_t(width);
    int held[3] = {-1, -1, -1};
    auto planesOf = [&](int r, const int (&keep)[3]) -> float* {
      for (int s = 0; s < 3; ++s)
        if (held[s] == r) return planes + size_t(s) * 3 * span;
      int s = 0;
      while (held[s] == keep[0] || held[s] == keep[1] || held[s] == keep[2]) ++s;
      held[s] = r;
      float* p = planes + size_t(s) * 3 * span;
      const uint8_t* __restrict src = backup.Row(r);
      for (int i = 0; i < 3; ++i) {
        float* __restrict q = p + size_t(i) * span;
        q[0] = float(src[3 * left + i]) * (1.0f / 255.0f);
        q[width + 1] = float(src[3 * right + i]) * (1.0f / 255.0f);
      }
      float* __restrict q0 = p + 1;
      float* __restrict q1 = q0 + span;
      float* __restrict q2 = q1 + span;
      for (int x = 0; x < width; ++x) {
        q0[x] = float(src[3 * x]) * (1.0f / 255.0f);
        q1[x] = float(src[3 * x + 1]) * (1.0f / 255.0f);
        q2[x] = float(src[3 * x + 2]) * (1.0f / 255.0f);
      }
      return p;
    };
    for (int y = ya; y < yb; ++y) {
      // Window row 0 (cells 0..2) is the plane row above, y + 1.
      const int rows[3] = {EdgeIndex(y + 1, height - 1, wrap), y, EdgeIndex(y - 1, height - 1, wrap)};
      const float* in[3][3];
      for (int r = 0; r < 3; ++r) {
        const float* p = planesOf(rows[r], rows);
        for (int i = 0; i < 3; ++i) in[r][i] = p + size_t(i) * span;
      }
      const size_t at = size_t(y - ya) * size_t(width);
      DislocateMapRow(in, width, coef, weight, 1.0f, y, mapX + at, mapY + at);
    }
    IplImage mx = rowpass::FloatRows(mapX, width, yb - ya), my = rowpass::FloatRows(mapY, width, yb - ya);
    IplImage target = *f.CurrentDoc.ImageIpl;
    target.imageData += size_t(ya) * size_t(target.widthStep);
    target.height = yb - ya;
    target.ownsData = false;
    iplRemap(f.CurrentDoc.BackupIpl, &mx, &my, &target, IPL_INTER_LINEAR);
  });
  TBrevantForm::Filter3x3WorkStru& w = TBrevantForm::Filter3x3Work;
  w.Roi = RoiStru{0, height, 0, width};
  w.MapX = w.MapY = nullptr;
  w.MapStride = 0;
  f.Stroke.Roi = w.Roi;
  if (last >= 0) {
    f.Stroke.CurY = last;
    f.Stroke.CurX = width - 1;
  }
  return true;
}

}  // namespace

void TBrevantForm::Filter3x3WholeImage() {
  if (!HasImage() || !CurDoc || !CurrentDoc.ImageBmp || !CurrentDoc.BackupBmp) return;
  Filter3x3Work.Ctx = &PixelOp;
  Filter3x3Work.Owner = this;
  switch (FilterKernel.Kind) {
    case 2: KindPass<ClosestKind>(*this); return;
    case 3:
      if (!DifferenceWholeImageFast(*this)) KindPass<DifferenceKind>(*this);
      return;
    case 4: KindPass<MinMaxKind>(*this); return;
    case 5: KindPass<ArithBoolKind>(*this); return;
    case 6:
      if (DislocateWholeImageFast(*this)) return;
      break;
    default:
      if (!LinearWholeImageFast(*this)) KindPass<LinearKind>(*this);
      return;
  }
  // Dislocate: both maps start as the identity, so a pixel the pass skips
  // (restriction) or never reaches (Esc) stays where it is. Without them
  // the apply reports the memory short.
  const int width = CurDoc->Width, height = CurDoc->Height;
  if (!AllocRoiMaps(width, height)) return;
  const struct MapsEnd {
    TBrevantForm& form;
    ~MapsEnd() { form.FreeRoiMaps(); }
  } mapsEnd{*this};
  IplImage* const mapX = RegionMapX;
  IplImage* const mapY = RegionMapY;
  Filter3x3WorkStru& w = Filter3x3Work;
  UseIdentityMaps(w, *mapX, *mapY, RoiStru{0, height, 0, width});
  Stroke.Roi = w.Roi;
  const FilterKernelStru& k = FilterKernel;
  const double* gw = ViewSpec.GrayWeights;
  StepState unused;
  HoodPass(*this, unused, [&](int x, int y, uint8_t*, const Hood& n, StepState&) {
    float gx, gy;
    DislocateGradient(k, gw, n, gx, gy);
    const size_t at = size_t(y) * size_t(w.MapStride) + size_t(x);
    w.MapX[at] = float(x) + gx;
    w.MapY[at] = float(y) + gy;
  });
  // The image still holds the backup's pixels; the remap moves them.
  iplRemap(CurrentDoc.BackupIpl, mapX, mapY, CurrentDoc.ImageIpl, IPL_INTER_LINEAR);
  w.MapX = w.MapY = nullptr;
  w.MapStride = 0;
}

void TBrevantForm::ImgFlt3Click() { ApplyDirect(&TBrevantForm::PrepareFilter3x3, &TBrevantForm::Filter3x3WholeImage); }

void TBrevantForm::LoadFilter3x3Preset(int index) {
  FilterKernelStru& k = FilterKernel;
  if (index >= 0 && index < kFilter3x3PresetCount) {
    const Filter3x3Preset& p = kFilter3x3Presets[index];
    for (int c = 0; c < 9; ++c) k.Coef[size_t(c)] = p.Coef[c];
    k.Divisor = p.Divisor;
    k.Bias = p.Bias;
    k.Kind = p.Kind;
  }
  for (int c = 0; c < 9; ++c) FilterASpec.Coef[c] = k.Coef[size_t(c)];
  FilterASpec.Bias = k.Bias;
  FilterASpec.Divisor = k.Divisor;
  // A kind from a user file is checked on loading; hold it here too, since it
  // becomes a list index.
  FilterASpec.KindIndex = std::clamp(k.Kind, FilterKernelStru::kKindMin, FilterKernelStru::kKindMax) - 1;
}
