// Neighbourhood operations: blur, fixed and user kernels, rank filters, morphology.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/ipl/IplInternal.h"

using namespace ipl_detail;

namespace {

constexpr int kMaxKernel = 255;

bool KernelFits(int kw, int kh, int ax, int ay) {
  return kw >= 1 && kh >= 1 && kw <= kMaxKernel && kh <= kMaxKernel && ax >= 0 && ay >= 0 && ax < kw &&
         ay < kh;
}

// Margins of the padded source, in memory terms, for a kernel given as the
// picture shows it: the anchor row counts from the top, which is the
// highest memory row.
struct Margins {
  int left, right, below, above;
};
Margins KernelMargins(int kw, int kh, int ax, int ay) { return {ax, kw - 1 - ax, kh - 1 - ay, ay}; }

// Reads the source through a padded copy, lets op fill the result (the
// region's size, the padded copy's type) and writes it into the destination.
// op(P, R): output pixel (x, y) of R sits at (x + left, y + below) of P.
template <class Op>
IplStatus Run(const IplImage* src, IplImage* dst, const Margins& m, Op op) {
  Pair p;
  if (IplStatus s = MakePair(src, dst, p); s != IplStatus::Ok) return s;
  if (p.w == 0 || p.h == 0) return Done();
  const cv::Mat P = Padded(src, p.rs, p.sch, m.left, m.right, m.below, m.above);
  cv::Mat R(p.h, p.w, P.type());
  if (IplStatus s = op(P, R, p); s != IplStatus::Ok) return Fail(s);
  WriteRegion(R, dst, p.rd, p.dch);
  return Done();
}

cv::Rect Inner(const cv::Mat& R, const Margins& m) { return cv::Rect(m.left, m.below, R.cols, R.rows); }

// ---- Integer kernels ----

struct Kernel {
  int cols, rows, ax, ay, shift;
  const int* values;
};

// r = (sum of weight x pixel) >> shift for every element of R.
void Correlate(const cv::Mat& P, const Margins& m, const Kernel& k, std::vector<int64_t>& acc, int w, int h,
               int n, std::vector<int>& out, bool combineFirst, int combine) {
  const size_t rowLen = size_t(w) * n;
  for (int y = 0; y < h; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    for (int j = 0; j < k.rows; ++j) {
      // Kernel row j lies (j - anchor) rows down the picture, which is as many
      // memory rows lower.
      const uint8_t* prow = P.ptr<uint8_t>(y + m.below + k.ay - j);
      for (int i = 0; i < k.cols; ++i) {
        const int c = k.values[j * k.cols + i];
        if (!c) continue;
        const uint8_t* s = prow + size_t(m.left + i - k.ax) * n;
        for (size_t e = 0; e < rowLen; ++e) acc[e] += int64_t(c) * s[e];
      }
    }
    int* o = out.data() + size_t(y) * rowLen;
    for (size_t e = 0; e < rowLen; ++e) {
      const int64_t r64 = acc[e] >> k.shift;
      const int r = int(std::clamp<int64_t>(r64, -(int64_t(1) << 30), int64_t(1) << 30));
      if (combineFirst) {
        o[e] = combine == IPL_SUMSQ ? int(std::min<int64_t>(int64_t(r) * r, int64_t(1) << 30)) : r;
      } else if (combine == IPL_SUMSQ) {
        o[e] = int(std::min<int64_t>(int64_t(o[e]) + int64_t(r) * r, int64_t(1) << 30));
      } else if (combine == IPL_MAX) {
        o[e] = std::max(o[e], r);
      } else if (combine == IPL_MIN) {
        o[e] = std::min(o[e], r);
      } else {
        o[e] = int(std::clamp<int64_t>(int64_t(o[e]) + r, -(int64_t(1) << 30), int64_t(1) << 30));
      }
    }
  }
}

IplStatus RunKernels(const IplImage* src, IplImage* dst, const Kernel* ks, int nk, int combine) {
  if (nk <= 0 || !ks) return Fail(IplStatus::BadArg);
  Margins m{0, 0, 0, 0};
  for (int i = 0; i < nk; ++i) {
    const Kernel& k = ks[i];
    if (!k.values || !KernelFits(k.cols, k.rows, k.ax, k.ay) || k.shift < 0 || k.shift > 62)
      return Fail(IplStatus::BadArg);
    const Margins km = KernelMargins(k.cols, k.rows, k.ax, k.ay);
    m = {std::max(m.left, km.left), std::max(m.right, km.right), std::max(m.below, km.below),
         std::max(m.above, km.above)};
  }
  if (combine < IPL_SUM || combine > IPL_MIN) return Fail(IplStatus::BadArg);
  return Run(src, dst, m, [&](const cv::Mat& P, cv::Mat& R, const Pair&) {
    const int n = P.channels(), w = R.cols, h = R.rows;
    std::vector<int64_t> acc(size_t(w) * n);
    std::vector<int> out(size_t(w) * n * h);
    for (int i = 0; i < nk; ++i) Correlate(P, m, ks[i], acc, w, h, n, out, i == 0, combine);
    for (int y = 0; y < h; ++y) {
      uint8_t* d = R.ptr<uint8_t>(y);
      const int* o = out.data() + size_t(y) * w * n;
      for (int e = 0; e < w * n; ++e)
        d[e] = combine == IPL_SUMSQ ? Sat8(int(std::lround(std::sqrt(double(o[e]))))) : Sat8(o[e]);
    }
    return IplStatus::Ok;
  });
}

// The fixed kernels, as the picture shows them (see ipl.h).
constexpr int kPrewittV[9] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
constexpr int kPrewittH[9] = {1, 1, 1, 0, 0, 0, -1, -1, -1};
constexpr int kSobelV[9] = {-1, 0, 1, -2, 0, 2, -1, 0, 1};
constexpr int kSobelH[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1};
constexpr int kLaplace3[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
constexpr int kGauss3[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
constexpr int kHighpass3[9] = {-1, -1, -1, -1, 9, -1, -1, -1, -1};
constexpr int kSharpen3[9] = {-1, -1, -1, -1, 16, -1, -1, -1, -1};

struct Kernel25 {
  int v[25];
};
constexpr Kernel25 CentreOf25(int centre) {
  Kernel25 k{};
  for (int& x : k.v) x = -1;
  k.v[12] = centre;
  return k;
}
constexpr Kernel25 Binomial5() {
  Kernel25 k{};
  constexpr int b[5] = {1, 4, 6, 4, 1};
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i) k.v[j * 5 + i] = b[j] * b[i];
  return k;
}
constexpr Kernel25 kLaplace5 = CentreOf25(24);
constexpr Kernel25 kHighpass5 = CentreOf25(25);
constexpr Kernel25 kGauss5 = Binomial5();

struct FixedEntry {
  IplFilter id;
  int size, shift;
  const int* values;
};
constexpr FixedEntry kFixed[] = {
    {IplFilter::PrewittV3x3, 3, 0, kPrewittV},   {IplFilter::PrewittH3x3, 3, 0, kPrewittH},
    {IplFilter::SobelV3x3, 3, 0, kSobelV},       {IplFilter::SobelH3x3, 3, 0, kSobelH},
    {IplFilter::Laplace3x3, 3, 0, kLaplace3},    {IplFilter::Laplace5x5, 5, 0, kLaplace5.v},
    {IplFilter::Gauss3x3, 3, 4, kGauss3},        {IplFilter::Gauss5x5, 5, 8, kGauss5.v},
    {IplFilter::Highpass3x3, 3, 0, kHighpass3},  {IplFilter::Highpass5x5, 5, 0, kHighpass5.v},
    {IplFilter::Sharpen3x3, 3, 3, kSharpen3},
};

// ---- Median by a sliding histogram (Huang) ----

void MedianRows(const cv::Mat& P, cv::Mat& R, int kw, int kh) {
  const int n = P.channels(), w = R.cols, h = R.rows;
  const int rank = (kw * kh - 1) / 2;  // the lower middle for an even count
  int hist[256];
  for (int y = 0; y < h; ++y) {
    uint8_t* out = R.ptr<uint8_t>(y);
    for (int c = 0; c < n; ++c) {
      std::memset(hist, 0, sizeof hist);
      for (int j = 0; j < kh; ++j) {
        const uint8_t* s = P.ptr<uint8_t>(y + j) + c;
        for (int i = 0; i < kw; ++i) ++hist[s[size_t(i) * n]];
      }
      // med: the current median level; lt: how many window values lie below it.
      int med = 0, lt = 0;
      while (lt + hist[med] <= rank) lt += hist[med++];
      out[c] = uint8_t(med);
      for (int x = 1; x < w; ++x) {
        for (int j = 0; j < kh; ++j) {
          const uint8_t* s = P.ptr<uint8_t>(y + j) + c;
          const int gone = s[size_t(x - 1) * n], come = s[size_t(x - 1 + kw) * n];
          --hist[gone];
          if (gone < med) --lt;
          ++hist[come];
          if (come < med) ++lt;
        }
        while (lt > rank) lt -= hist[--med];
        while (lt + hist[med] <= rank) lt += hist[med++];
        out[size_t(x) * n + c] = uint8_t(med);
      }
    }
  }
}

// ---- Vector median ----

inline int Dist3(const uint8_t* a, const uint8_t* b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// The summed distances of every window pixel to all others are kept per
// column slot; a step right takes one column out and one in, so each step
// costs about 3 x (window size) x kh distances instead of (window size)^2.
void ColorMedianRows(const cv::Mat& P, cv::Mat& R, int kw, int kh) {
  const int n = P.channels(), w = R.cols, h = R.rows;
  std::vector<int> sums(size_t(kw) * kh);
  auto px = [&](int row, int col) { return P.ptr<uint8_t>(row) + size_t(col) * n; };
  for (int y = 0; y < h; ++y) {
    // Column of P in slot s: the window's columns x .. x + kw - 1 in slots col % kw.
    for (int a = 0; a < kw; ++a)
      for (int j = 0; j < kh; ++j) {
        int sum = 0;
        for (int b = 0; b < kw; ++b)
          for (int k = 0; k < kh; ++k) sum += Dist3(px(y + j, a), px(y + k, b));
        sums[size_t(a % kw) * kh + j] = sum;
      }
    for (int x = 0; x < w; ++x) {
      if (x > 0) {
        const int gone = x - 1, come = x - 1 + kw, slot = gone % kw;
        for (int a = x; a < come; ++a) {
          int* s = &sums[size_t(a % kw) * kh];
          for (int j = 0; j < kh; ++j) {
            const uint8_t* p = px(y + j, a);
            int delta = 0;
            for (int k = 0; k < kh; ++k) delta += Dist3(p, px(y + k, come)) - Dist3(p, px(y + k, gone));
            s[j] += delta;
          }
        }
        int* s = &sums[size_t(slot) * kh];
        for (int j = 0; j < kh; ++j) {
          const uint8_t* p = px(y + j, come);
          int sum = 0;
          for (int a = x; a <= come; ++a)
            for (int k = 0; k < kh; ++k) sum += Dist3(p, px(y + k, a));
          s[j] = sum;
        }
      }
      int best = -1, bestCol = 0, bestRow = 0;
      for (int a = x; a < x + kw; ++a) {
        const int* s = &sums[size_t(a % kw) * kh];
        for (int j = 0; j < kh; ++j)
          if (best < 0 || s[j] < best) {
            best = s[j];
            bestCol = a;
            bestRow = j;
          }
      }
      std::memcpy(R.ptr<uint8_t>(y) + size_t(x) * n, px(y + bestRow, bestCol), size_t(n));
    }
  }
}

IplStatus RankFilter(const IplImage* src, IplImage* dst, int kw, int kh, int ax, int ay, int morphOp) {
  if (!KernelFits(kw, kh, ax, ay)) return Fail(IplStatus::BadArg);
  const Margins m = KernelMargins(kw, kh, ax, ay);
  return Run(src, dst, m, [&](const cv::Mat& P, cv::Mat& R, const Pair&) {
    cv::Mat T;
    const cv::Mat box = cv::Mat::ones(kh, kw, CV_8U);
    // OpenCV's anchor row counts down the matrix, whose rows are memory rows.
    const cv::Point anchor(ax, kh - 1 - ay);
    if (morphOp == cv::MORPH_ERODE)
      cv::erode(P, T, box, anchor, 1, cv::BORDER_REPLICATE);
    else
      cv::dilate(P, T, box, anchor, 1, cv::BORDER_REPLICATE);
    T(Inner(R, m)).copyTo(R);
    return IplStatus::Ok;
  });
}

IplStatus Morphology(const IplImage* src, IplImage* dst, int iterations, int first, int second) {
  if (iterations < 0 || iterations > 64) return Fail(IplStatus::BadArg);
  if (iterations == 0) return iplCopy(src, dst);
  const int reach = second >= 0 ? 2 * iterations : iterations;
  const Margins m{reach, reach, reach, reach};
  return Run(src, dst, m, [&](const cv::Mat& P, cv::Mat& R, const Pair&) {
    const cv::Mat k3 = cv::Mat::ones(3, 3, CV_8U);
    cv::Mat T;
    cv::morphologyEx(P, T, first, k3, cv::Point(-1, -1), iterations, cv::BORDER_REPLICATE);
    if (second >= 0) cv::morphologyEx(T, T, second, k3, cv::Point(-1, -1), iterations, cv::BORDER_REPLICATE);
    T(Inner(R, m)).copyTo(R);
    return IplStatus::Ok;
  });
}

}  // namespace

IplStatus iplBlur(const IplImage* src, IplImage* dst, int kw, int kh, int anchorX, int anchorY) {
  if (!KernelFits(kw, kh, anchorX, anchorY)) return Fail(IplStatus::BadArg);
  const Margins m = KernelMargins(kw, kh, anchorX, anchorY);
  return Run(src, dst, m, [&](const cv::Mat& P, cv::Mat& R, const Pair&) {
    cv::Mat T;
    cv::blur(P, T, cv::Size(kw, kh), cv::Point(anchorX, kh - 1 - anchorY), cv::BORDER_REPLICATE);
    T(Inner(R, m)).copyTo(R);
    return IplStatus::Ok;
  });
}

IplStatus iplFixedFilter(const IplImage* src, IplImage* dst, IplFilter filter) {
  for (const FixedEntry& e : kFixed) {
    if (e.id != filter) continue;
    const Kernel k{e.size, e.size, e.size / 2, e.size / 2, e.shift, e.values};
    return RunKernels(src, dst, &k, 1, IPL_SUM);
  }
  return Fail(IplStatus::BadArg);
}

IplConvKernel* iplCreateConvKernel(int nCols, int nRows, int anchorX, int anchorY, const int* values,
                                   int nShiftR) {
  if (!values || !KernelFits(nCols, nRows, anchorX, anchorY) || nShiftR < 0 || nShiftR > 62) {
    Fail(IplStatus::BadArg);
    return nullptr;
  }
  auto* k = new (std::nothrow) IplConvKernel;
  int* v = new (std::nothrow) int[size_t(nCols) * nRows];
  if (!k || !v) {
    delete k;
    delete[] v;
    Fail(IplStatus::NoMemory);
    return nullptr;
  }
  std::copy(values, values + size_t(nCols) * nRows, v);
  *k = IplConvKernel{nCols, nRows, anchorX, anchorY, v, nShiftR};
  return k;
}

void iplDeleteConvKernel(IplConvKernel* kernel) {
  if (!kernel) return;
  delete[] kernel->values;
  delete kernel;
}

IplStatus iplConvolve2D(const IplImage* src, IplImage* dst, IplConvKernel* const* kernels, int nKernels,
                        int combineMethod) {
  if (!kernels || nKernels <= 0 || nKernels > 16) return Fail(IplStatus::BadArg);
  Kernel ks[16];
  for (int i = 0; i < nKernels; ++i) {
    const IplConvKernel* k = kernels[i];
    if (!k) return Fail(IplStatus::BadArg);
    ks[i] = Kernel{k->nCols, k->nRows, k->anchorX, k->anchorY, k->nShiftR, k->values};
  }
  return RunKernels(src, dst, ks, nKernels, combineMethod);
}

IplStatus iplMedianFilter(const IplImage* src, IplImage* dst, int kw, int kh, int anchorX, int anchorY) {
  if (!KernelFits(kw, kh, anchorX, anchorY)) return Fail(IplStatus::BadArg);
  return Run(src, dst, KernelMargins(kw, kh, anchorX, anchorY), [&](const cv::Mat& P, cv::Mat& R, const Pair&) {
    MedianRows(P, R, kw, kh);
    return IplStatus::Ok;
  });
}

IplStatus iplColorMedianFilter(const IplImage* src, IplImage* dst, int kw, int kh, int anchorX,
                               int anchorY) {
  if (!KernelFits(kw, kh, anchorX, anchorY)) return Fail(IplStatus::BadArg);
  return Run(src, dst, KernelMargins(kw, kh, anchorX, anchorY), [&](const cv::Mat& P, cv::Mat& R, const Pair&) {
    // A single channel (or a channel of interest) has no colour distance:
    // its vector median is the plain median.
    if (P.channels() < 3)
      MedianRows(P, R, kw, kh);
    else
      ColorMedianRows(P, R, kw, kh);
    return IplStatus::Ok;
  });
}

IplStatus iplMaxFilter(const IplImage* src, IplImage* dst, int kw, int kh, int anchorX, int anchorY) {
  return RankFilter(src, dst, kw, kh, anchorX, anchorY, cv::MORPH_DILATE);
}

IplStatus iplMinFilter(const IplImage* src, IplImage* dst, int kw, int kh, int anchorX, int anchorY) {
  return RankFilter(src, dst, kw, kh, anchorX, anchorY, cv::MORPH_ERODE);
}

IplStatus iplErode(const IplImage* src, IplImage* dst, int iterations) {
  return Morphology(src, dst, iterations, cv::MORPH_ERODE, -1);
}

IplStatus iplDilate(const IplImage* src, IplImage* dst, int iterations) {
  return Morphology(src, dst, iterations, cv::MORPH_DILATE, -1);
}

IplStatus iplOpen(const IplImage* src, IplImage* dst, int iterations) {
  return Morphology(src, dst, iterations, cv::MORPH_ERODE, cv::MORPH_DILATE);
}

IplStatus iplClose(const IplImage* src, IplImage* dst, int iterations) {
  return Morphology(src, dst, iterations, cv::MORPH_DILATE, cv::MORPH_ERODE);
}
