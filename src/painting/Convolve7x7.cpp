// The 7x7 convolution action: an integer kernel over the image, divided
// exactly by its divisor, under the brush and over the whole image.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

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

// s / d rounded to nearest, ties to even; d > 0.
i64 RoundDiv(i64 s, i64 d) {
  i64 q = s / d;
  const i64 r = s % d;
  const i64 r2 = 2 * (r < 0 ? -r : r);
  if (r2 > d || (r2 == d && (q & 1))) q += s < 0 ? -1 : 1;
  return q;
}

// The byte of one sum: divided, held to 0..255, then biased and held again
// (the bias is added to the stored result, as a separate step would).
inline uint8_t Finish(i64 s, i64 divisor, int bias) {
  const i64 q = std::clamp<i64>(RoundDiv(s, divisor), 0, 255);
  return uint8_t(std::clamp<i64>(q + bias, 0, 255));
}

// The layer's border of an image as one OpenCV border, or -1 when it needs
// padding of our own (wrap, or a constant other than 0). One mode for all
// four sides: the program sets them together.
int CvBorder(const IplImage* img) {
  switch (img->borderMode[0]) {
    case IplBorder::Replicate: return cv::BORDER_REPLICATE;
    case IplBorder::Reflect: return cv::BORDER_REFLECT;
    case IplBorder::Wrap: return -1;
    case IplBorder::Constant: break;
  }
  return img->borderConst[0] == 0 ? cv::BORDER_CONSTANT : -1;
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
  const int ax = k.AnchorX, ay = k.AnchorY;

  // The sums are exact integers: in single precision while they stay below
  // 2^24, else in double.
  i64 positive = 0, negative = 0;
  for (int c = 0; c < kSize * kSize; ++c) (k.Coef[size_t(c)] > 0 ? positive : negative) += k.Coef[size_t(c)];
  const i64 sMax = 255 * positive, sMin = 255 * negative;
  const bool single = std::max(sMax, -sMin) < (i64(1) << 24);
  const int depth = single ? CV_32F : CV_64F;

  // Memory rows run up the picture, kernel rows down it: kernel row r reads
  // memory row y + ay - r. In memory order the kernel is turned upside down
  // and its anchor row becomes 6 - ay.
  cv::Mat kernel(kSize, kSize, depth);
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c) {
      const double v = k.Coef[size_t((kSize - 1 - r) * kSize + c)];
      if (single) kernel.at<float>(r, c) = float(v);
      else kernel.at<double>(r, c) = v;
    }
  const cv::Point anchor(ax, kSize - 1 - ay);

  // The source region with its neighbours around it: a view into the image
  // when OpenCV can extend it by the border itself, else a padded copy.
  const cv::Mat whole(src->height, src->width, CV_8UC3, src->imageData, size_t(src->widthStep));
  cv::Mat padded, view;
  int border = CvBorder(src);
  if (border >= 0) {
    view = whole(cv::Rect(rs.x, rs.y, w, h));
  } else {
    const int below = kSize - 1 - ay, left = ax;
    padded.create(h + kSize - 1, w + kSize - 1, CV_8UC3);
    const IplBorder mode = src->borderMode[0];
    const uint8_t fill = uint8_t(std::clamp(src->borderConst[0], 0, 255));
    std::vector<int> cols(size_t(padded.cols));
    for (int c = 0; c < padded.cols; ++c) cols[size_t(c)] = BorderIndex(rs.x - left + c, src->width, mode);
    for (int r = 0; r < padded.rows; ++r) {
      uint8_t* out = padded.ptr<uint8_t>(r);
      const int sr = BorderIndex(rs.y - below + r, src->height, mode);
      if (sr < 0) {
        std::fill(out, out + size_t(padded.cols) * 3, fill);
        continue;
      }
      const uint8_t* in = whole.ptr<uint8_t>(sr);
      // The columns inside the image are one run; only the margins are
      // looked up one by one.
      for (int c = 0; c < padded.cols; ++c, out += 3) {
        if (c == left && rs.x + w <= src->width) {
          std::memcpy(out, in + size_t(rs.x) * 3, size_t(w) * 3);
          c += w - 1;
          out += size_t(w - 1) * 3;
          continue;
        }
        const int sc = cols[size_t(c)];
        if (sc < 0) {
          out[0] = out[1] = out[2] = fill;
        } else {
          out[0] = in[3 * sc];
          out[1] = in[3 * sc + 1];
          out[2] = in[3 * sc + 2];
        }
      }
    }
    view = padded(cv::Rect(left, below, w, h));
    border = cv::BORDER_CONSTANT;  // never reached: the padding covers the kernel
  }

  // Strips of rows keep the sums small; each strip still reads its
  // neighbour rows from the view's parent.
  const i64 divisor = k.Divisor;
  const int bias = k.Bias;
  // Small sum ranges finish through a table instead of a division per byte.
  std::vector<uint8_t> table;
  const i64 range = sMax - sMin + 1;
  if (range <= (i64(1) << 20)) {
    table.resize(size_t(range));
    for (i64 s = sMin; s <= sMax; ++s) table[size_t(s - sMin)] = Finish(s, divisor, bias);
  }
  auto finishRow = [&](const auto* in, uint8_t* out, size_t n) {
    if (!table.empty()) {
      const uint8_t* t = table.data() - sMin;
      for (size_t i = 0; i < n; ++i) out[i] = t[i64(in[i])];
    } else {
      for (size_t i = 0; i < n; ++i) out[i] = Finish(i64(in[i]), divisor, bias);
    }
  };
  const int strip = std::max(1, std::min(h, (1 << 19) / std::max(1, w * 3)));
  const size_t n = size_t(w) * 3;
  auto outRow = [&](int y) {
    return dst->imageData + size_t(rd.y + y) * size_t(dst->widthStep) + size_t(rd.x) * 3;
  };

  // OpenCV's integer path (8-bit in, 16-bit out) is several times faster
  // than its float one, and exact while every sum fits 16 bits after its
  // offset (filter2D's delta, added before the result is held): the
  // kernel's cells go into groups whose sums span at most 65535, each group
  // is filtered on its own (OpenCV skips zero weights) and the groups added.
  constexpr i64 kSpan16 = 65535 / 255;
  struct Group {
    cv::Mat kernel;
    i64 offset;  // the group's true sum = the 16-bit result + offset
  };
  std::vector<Group> groups;
  bool fits16 = true;
  {
    cv::Mat g = cv::Mat::zeros(kSize, kSize, CV_32F);
    i64 pos = 0, neg = 0;
    auto close = [&] {
      if (pos + neg == 0) return;
      groups.push_back({g.clone(), -255 * neg + 32768});
      g.setTo(0);
      pos = neg = 0;
    };
    for (int r = 0; r < kSize && fits16; ++r)
      for (int c = 0; c < kSize; ++c) {
        const i64 v = k.Coef[size_t((kSize - 1 - r) * kSize + c)];
        const i64 a = v < 0 ? -v : v;
        if (a > kSpan16) {
          fits16 = false;
          break;
        }
        if (pos + neg + a > kSpan16) close();
        g.at<float>(r, c) = float(v);
        (v > 0 ? pos : neg) += a;
      }
    close();
  }
  if (fits16 && groups.size() <= 4) {
    cv::Mat part(strip, w, CV_16SC3), acc(groups.size() > 1 ? strip : 0, w, CV_32SC3);
    // With one group the table is read at the 16-bit result directly.
    const i64 offset = groups.size() == 1 ? groups[0].offset : 0;
    std::vector<int32_t> zero(groups.empty() ? n : 0, 0);
    for (int y0 = 0; y0 < h; y0 += strip) {
      const int rows = std::min(strip, h - y0);
      const cv::Mat src16 = view.rowRange(y0, y0 + rows);
      cv::Mat p16 = part.rowRange(0, rows);
      cv::Mat a = acc.rowRange(0, std::min(rows, acc.rows));
      for (size_t gi = 0; gi < groups.size(); ++gi) {
        cv::filter2D(src16, p16, CV_16S, groups[gi].kernel, anchor, double(-groups[gi].offset), border);
        if (groups.size() == 1) break;
        const int32_t off = int32_t(groups[gi].offset);
        for (int r = 0; r < rows; ++r) {
          const int16_t* in = p16.ptr<int16_t>(r);
          int32_t* sum = a.ptr<int32_t>(r);
          if (gi == 0)
            for (size_t i = 0; i < n; ++i) sum[i] = in[i] + off;
          else
            for (size_t i = 0; i < n; ++i) sum[i] += in[i] + off;
        }
      }
      for (int r = 0; r < rows; ++r) {
        uint8_t* out = outRow(y0 + r);
        if (groups.empty()) {
          finishRow(zero.data(), out, n);
        } else if (groups.size() > 1) {
          finishRow(a.ptr<int32_t>(r), out, n);
        } else if (!table.empty()) {
          const int16_t* in = p16.ptr<int16_t>(r);
          const uint8_t* t = table.data();
          const int32_t base = int32_t(offset - sMin);
          for (size_t i = 0; i < n; ++i) out[i] = t[in[i] + base];
        } else {
          const int16_t* in = p16.ptr<int16_t>(r);
          for (size_t i = 0; i < n; ++i) out[i] = Finish(in[i] + offset, divisor, bias);
        }
      }
    }
    return;
  }

  cv::Mat sums(strip, w, CV_MAKETYPE(depth, 3));
  for (int y0 = 0; y0 < h; y0 += strip) {
    const int rows = std::min(strip, h - y0);
    cv::Mat part = sums.rowRange(0, rows);
    cv::filter2D(view.rowRange(y0, y0 + rows), part, depth, kernel, anchor, 0, border);
    for (int r = 0; r < rows; ++r) {
      if (single) finishRow(part.ptr<float>(r), outRow(y0 + r), n);
      else finishRow(part.ptr<double>(r), outRow(y0 + r), n);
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
