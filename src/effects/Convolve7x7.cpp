// The 7x7 convolution action: an integer kernel over the image, divided by
// its divisor with the floor, under the brush and over the whole image.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "effects/ExactCorrelate.h"
#include "shell/SDIMain.h"

const TBrevantForm::Conv7x7Preset TBrevantForm::kConv7x7Presets[kConv7x7PresetCount] = {
    {"Blur 7x7",
     {
      3, 3, 3, 3, 3, 3, 3,
      3, 3, 3, 3, 3, 3, 3,
      3, 3, 3, 3, 3, 3, 3,
      3, 3, 3, 3, 3, 3, 3,
      3, 3, 3, 3, 3, 3, 3,
      3, 3, 3, 3, 3, 3, 3,
      3, 3, 3, 3, 3, 3, 3,
     },
     147},
    {"Sharpen+ 7x7",
     {
      -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, 49, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, -1,
     },
     1},
    {"Grease 7x7",
     {
      1, 1, 1, 1, 1, 1, 1,
      1, 1, 1, 1, 1, 1, 1,
      1, 1, 1, 1, 1, 1, 1,
      1, 1, 1, -46, 1, 1, 1,
      1, 1, 1, 1, 1, 1, 1,
      1, 1, 1, 1, 1, 1, 1,
      1, 1, 1, 1, 1, 1, 1,
     },
     2},
    {"Litograph 5x5",
     {
      0, 0, 0, 0, 0, 0, 0,
      0, -1, -1, -1, -1, -1, 0,
      0, -1, -10, -10, -10, -1, 0,
      0, -1, -10, 98, -10, -1, 0,
      0, -1, -10, -10, -10, -1, 0,
      0, -1, -1, -1, -1, -1, 0,
      0, 0, 0, 0, 0, 0, 0,
     },
     1},
    {"Structure horizontal 7x7",
     {
      1, 1, 2, 3, 2, 1, 1,
      1, 2, 3, 4, 3, 2, 1,
      1, 2, 4, 5, 4, 2, 1,
      0, 0, 0, 0, 0, 0, 0,
      -1, -2, -4, -5, -4, -2, -1,
      -1, -2, -3, -4, -3, -2, -1,
      -1, -1, -2, -3, -2, -1, -1,
     },
     1},
    {"Structure vertical 7x7",
     {
      1, 1, 1, 0, -1, -1, -1,
      1, 2, 2, 0, -2, -2, -1,
      2, 3, 4, 0, -4, -3, -2,
      3, 4, 5, 0, -5, -4, -3,
      2, 3, 4, 0, -4, -3, -2,
      1, 2, 2, 0, -2, -2, -1,
      1, 1, 1, 0, -1, -1, -1,
     },
     1},
    {"Gaussian 7x7",
     {
      1, 1, 2, 2, 2, 1, 1,
      1, 2, 2, 4, 2, 2, 1,
      2, 2, 4, 8, 4, 2, 2,
      2, 4, 8, 16, 8, 4, 2,
      2, 2, 4, 8, 4, 2, 2,
      1, 2, 2, 4, 2, 2, 1,
      1, 1, 2, 2, 2, 1, 1,
     },
     140},
    {"Top hat 7x7",
     {
      0, -2, -3, -4, -3, -2, 0,
      -2, -4, -3, -1, -3, -4, -2,
      -3, -3, 6, 13, 6, -3, -3,
      -4, -1, 13, 24, 13, -1, -4,
      -3, -3, 6, 13, 6, -3, -3,
      -2, -4, -3, -1, -3, -4, -2,
      0, -2, -3, -4, -3, -2, 0,
     },
     1},
    {"Variance 7x7",
     {
      0, 0, 1, 1, 1, 0, 0,
      0, 1, 1, 1, 1, 1, 0,
      1, 1, 1, 1, 1, 1, 1,
      1, 1, 1, 0, 1, 1, 1,
      1, 1, 1, 1, 1, 1, 1,
      0, 1, 1, 1, 1, 1, 0,
      0, 0, 1, 1, 1, 0, 0,
     },
     36},
    {"Psychidelic distilation 5x5",
     {
      0, 0, 0, 0, 0, 0, 0,
      0, 0, -1, -2, -3, -4, 0,
      0, 0, -1, 3, 2, 1, 0,
      0, 0, -1, 10, 2, 1, 0,
      0, 0, -1, 3, 2, 1, 0,
      0, 0, -1, -2, -3, -4, 0,
      0, 0, 0, 0, 0, 0, 0,
     },
     1},
    {"Contour 7x7",
     {
      1, 1, 1, 1, 1, 1, 1,
      1, -1, -1, -1, -1, -1, 1,
      1, -1, -1, -1, -1, -1, 1,
      1, -1, -1, -1, -1, -1, 1,
      1, -1, -1, -1, -1, -1, 1,
      1, -1, -1, -1, -1, -1, 1,
      1, 1, 1, 1, 1, 1, 1,
     },
     1},
};

namespace {

using i64 = int64_t;

constexpr int kSize = 7;

// floor(s / d) for d > 0: a divisor 2^k gives exactly the arithmetic shift
// right by k, negative sums included (truncation would round those up).
i64 FloorDiv(i64 s, i64 d) {
  const i64 q = s / d;
  return s % d < 0 ? q - 1 : q;
}

// The byte of one sum: divided, held to 0..255, then biased and held again
// (the bias is added to the stored result, as a separate step would).
inline uint8_t Finish(i64 s, i64 divisor, int bias) {
  const i64 q = std::clamp<i64>(FloorDiv(s, divisor), 0, 255);
  return uint8_t(std::clamp<i64>(q + bias, 0, 255));
}

// Index v of a line of n pixels through the border: -1 for the constant.
inline int BorderIndex(int v, int n, IplBorder mode) {
  if (v >= 0 && v < n) return v;
  switch (mode) {
    case IplBorder::Wrap: return int(((i64(v) % n) + n) % n);
    case IplBorder::Replicate: return v < 0 ? 0 : n - 1;
    case IplBorder::Reflect: {
      // Mirror with the edge repeated, period 2n.
      const i64 m = ((i64(v) % (2 * i64(n))) + 2 * i64(n)) % (2 * i64(n));
      return int(m < n ? m : 2 * i64(n) - 1 - m);
    }
    case IplBorder::Constant: break;
  }
  return -1;
}

struct Region {
  int x = 0, y = 0, w = 0, h = 0;
};

// The region of an image, or nothing when it does not fit.
bool RegionOf(const IplImage* img, Region& r) {
  if (img->roi) {
    r = {img->roi->x, img->roi->y, img->roi->width, img->roi->height};
    if (r.x < 0 || r.y < 0 || r.w < 0 || r.h < 0 || r.x + r.w > img->width || r.y + r.h > img->height)
      return false;
  } else {
    r = {0, 0, img->width, img->height};
  }
  return true;
}

}  // namespace

void TBrevantForm::Convolve7x7(const IplImage* src, IplImage* dst) {
  FilterKernelStru& k = FilterKernel;
  if (k.Divisor <= 0) k.Divisor = 1;
  k.AnchorX = std::clamp(k.AnchorX, 0, FilterKernelStru::kAnchorMax);
  k.AnchorY = std::clamp(k.AnchorY, 0, FilterKernelStru::kAnchorMax);
  if (!src || !dst || !src->imageData || !dst->imageData) return;
  if (src->nChannels != 3 || dst->nChannels != 3 || src->depth != IplDepth::U8 || dst->depth != IplDepth::U8)
    return;
  Region rs, rd;
  if (!RegionOf(src, rs) || !RegionOf(dst, rd)) return;
  const int w = std::min(rs.w, rd.w), h = std::min(rs.h, rd.h);
  if (w <= 0 || h <= 0) return;

  // Memory rows run up the picture, kernel rows down it: kernel row r reads
  // memory row y + ay - r. In memory order the kernel is turned upside down,
  // so window row r reads memory row y - below + r.
  int32_t weights[kSize * kSize];
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c) weights[r * kSize + c] = k.Coef[size_t((kSize - 1 - r) * kSize + c)];
  const int left = k.AnchorX, below = kSize - 1 - k.AnchorY;

  // Every neighbour comes from the image, inside the region or beyond it,
  // and beyond the image through the border; the window holds them in
  // w + 6 columns.
  const IplBorder mode = src->borderMode[0];
  const uint8_t fill = uint8_t(std::clamp(src->borderConst[0], 0, 255));
  exactcorr::ColumnMap cols;
  cols.cols.resize(size_t(w + kSize - 1));
  for (int c = 0; c < w + kSize - 1; ++c) cols.cols[size_t(c)] = BorderIndex(rs.x - left + c, src->width, mode);
  cols.FindRun();
  auto sourceRow = [&](int r) -> const uint8_t* {
    const int sr = BorderIndex(rs.y - below + r, src->height, mode);
    return sr < 0 ? nullptr : reinterpret_cast<const uint8_t*>(src->imageData) + size_t(sr) * size_t(src->widthStep);
  };
  auto outRow = [&](int y) {
    return reinterpret_cast<uint8_t*>(dst->imageData) + size_t(rd.y + y) * size_t(dst->widthStep) + size_t(rd.x) * 3;
  };
  const i64 divisor = k.Divisor;
  const int bias = k.Bias;
  const size_t n = size_t(w) * 3;

  exactcorr::Correlator corr;
  if (!exactcorr::Disabled && corr.Prepare(kSize, weights)) {
    // Small sum ranges finish through a table instead of a division per byte.
    const i64 sMin = corr.SumMin(), sMax = corr.SumMax();
    std::vector<uint8_t> table;
    if (sMax - sMin < (i64(1) << 20)) {
      table.resize(size_t(sMax - sMin + 1));
      for (i64 s = sMin; s <= sMax; ++s) table[size_t(s - sMin)] = Finish(s, divisor, bias);
    }
    const int32_t base = int32_t(-sMin);
    exactcorr::ParallelRows(0, h, 64, [&](int y0, int y1) {
      exactcorr::CorrelateRows(corr, cols, fill, y0, y1, sourceRow, [&](int y, const int32_t* s) {
        // Locals: a byte store could otherwise alias every captured value.
        uint8_t* __restrict out = outRow(y);
        const int32_t* __restrict in = s;
        const size_t count = n;
        if (divisor == 1) {
          // Held to 0..255, biased and held again: clamps the compiler
          // vectorises. A bias beyond +-255 acts as +-255.
          const int32_t b = std::clamp(bias, -255, 255);
          for (size_t i = 0; i < count; ++i) out[i] = uint8_t(std::clamp(std::clamp(in[i], 0, 255) + b, 0, 255));
        } else if (!table.empty()) {
          const uint8_t* __restrict t = table.data();
          const int32_t at = base;
          for (size_t i = 0; i < count; ++i) out[i] = t[in[i] + at];
        } else {
          for (size_t i = 0; i < n; ++i) out[i] = Finish(s[i], divisor, bias);
        }
      });
    });
    return;
  }

  // Sums beyond 32 bits: OpenCV in double precision, exact below 2^53, over
  // a padded copy of the window.
  cv::Mat padded(h + kSize - 1, w + kSize - 1, CV_8UC3);
  for (int r = 0; r < padded.rows; ++r) exactcorr::PadRow(sourceRow(r), cols, fill, padded.ptr<uint8_t>(r));
  const cv::Mat view = padded(cv::Rect(left, below, w, h));
  cv::Mat kernel(kSize, kSize, CV_64F);
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c) kernel.at<double>(r, c) = weights[r * kSize + c];
  // Strips of rows keep the sums small; each strip still reads its
  // neighbour rows from the padded copy.
  const int strip = std::max(1, std::min(h, (1 << 19) / std::max(1, w * 3)));
  cv::Mat sums(strip, w, CV_64FC3);
  for (int y0 = 0; y0 < h; y0 += strip) {
    const int rows = std::min(strip, h - y0);
    cv::Mat part = sums.rowRange(0, rows);
    cv::filter2D(view.rowRange(y0, y0 + rows), part, CV_64F, kernel, cv::Point(left, below), 0, cv::BORDER_CONSTANT);
    for (int r = 0; r < rows; ++r) {
      const double* in = part.ptr<double>(r);
      uint8_t* out = outRow(y0 + r);
      for (size_t i = 0; i < n; ++i) out[i] = Finish(i64(in[i]), divisor, bias);
    }
  }
}

void TBrevantForm::PrepareConvolution7x7() {
  FilterKernelStru& k = FilterKernel;
  for (int c = 0; c < kSize * kSize; ++c) k.Coef[size_t(c)] = ConvSpec.Kernel[c];
  k.Bias = ConvSpec.Bias;
  k.Divisor = ConvSpec.Divisor;
  // Anchors from a settings or user file place the kernel: held inside it.
  k.AnchorX = std::clamp(ConvSpec.AnchorX, 0, FilterKernelStru::kAnchorMax);
  k.AnchorY = std::clamp(ConvSpec.AnchorY, 0, FilterKernelStru::kAnchorMax);
  PrepareAction();
  WorkColor = FPick;
  k.WrapBorder = ConvSpec.Wrap ? 1 : 0;
  BrushPixelProc = &TBrevantForm::RoiResultPixel;
  UseRegionEffect(&TBrevantForm::Convolve7x7InRoi, true, false);
}

void TBrevantForm::Convolve7x7InRoi(int, int, int, int) {
  // The backup carries the rectangle as its region; the result image has
  // the rectangle's size.
  Convolve7x7(CurrentDoc.BackupIpl, RegionImage);
}

void TBrevantForm::Convolve7x7WholeImage() {
  if (!HasImage() || !CurrentDoc.ImageIpl || !CurrentDoc.BackupIpl) return;
  IplImage* image = CurrentDoc.ImageIpl;
  // Wrap reaches only this apply: every way out leaves both planes with the
  // constant-0 border that the region effects and the other filters expect.
  struct ConstantBorders {
    IplImage* a;
    IplImage* b;
    ~ConstantBorders() {
      iplSetBorderMode(a, IplBorder::Constant, IPL_SIDE_ALL, 0);
      iplSetBorderMode(b, IplBorder::Constant, IPL_SIDE_ALL, 0);
    }
  } restore{image, CurrentDoc.BackupIpl};
  iplSetBorderMode(image, FilterKernel.WrapBorder ? IplBorder::Wrap : IplBorder::Constant, IPL_SIDE_ALL, 0);
  Convolve7x7(image, CurrentDoc.BackupIpl);
}

void TBrevantForm::ImgFlt7Click() {
  ApplyWorkBuffer(&TBrevantForm::PrepareConvolution7x7, &TBrevantForm::Convolve7x7WholeImage);
}

void TBrevantForm::LoadConvolution7x7Preset(int index) {
  FilterKernelStru& k = FilterKernel;
  if (index >= 0 && index < kConv7x7PresetCount) {
    const Conv7x7Preset& p = kConv7x7Presets[index];
    for (int c = 0; c < kSize * kSize; ++c) k.Coef[size_t(c)] = p.Coef[c];
    k.Divisor = p.Divisor;
    k.Bias = 0;
    k.AnchorX = k.AnchorY = FilterKernelStru::kAnchorCentre;
  }
  for (int c = 0; c < kSize * kSize; ++c) ConvSpec.Kernel[c] = k.Coef[size_t(c)];
  ConvSpec.Bias = k.Bias;
  ConvSpec.Divisor = k.Divisor;
  ConvSpec.AnchorX = std::clamp(k.AnchorX, 0, FilterKernelStru::kAnchorMax);
  ConvSpec.AnchorY = std::clamp(k.AnchorY, 0, FilterKernelStru::kAnchorMax);
}
