// Neighbourhood operations: blur, fixed and user kernels, rank filters, morphology.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <numeric>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <type_traits>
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

// Rows of a piece of the frame's side strips.
constexpr int kFrameRows = 128;

// Scratch kept between calls: filtering a big picture again and again would
// otherwise fault in fresh pages on every call.
uint8_t* Scratch(int slot, size_t bytes) {
  thread_local std::vector<uint8_t> buf[4];
  std::vector<uint8_t>& b = buf[slot];
  if (b.size() < bytes) b.resize(bytes);
  return b.data();
}

// A piece of the result (offsets within the region) and its pixels.
struct Part {
  Rect r;
  cv::Mat res;
};

// Runs op over a part of the pair's region (offsets within the region)
// through a padded copy of the source; op(P, R): output pixel (x, y) of R
// sits at (x + left, y + below) of P.
template <class Op>
IplStatus PaddedPart(const IplImage* src, const Pair& p, const Margins& m, int x, int y, int w, int h,
                     Op& op, cv::Mat& R) {
  const Rect rs{p.rs.x + x, p.rs.y + y, w, h, p.rs.coi};
  const cv::Mat P = Padded(src, rs, p.sch, m.left, m.right, m.below, m.above);
  R.create(h, w, P.type());
  return op(P, R);
}

// Parts of equal height side by side in one padded source, so that op's
// row loops run over one wide row instead of several narrow ones: a part's
// outputs read only its own columns of the source.
template <class Op>
IplStatus PaddedParts(const IplImage* src, const Pair& p, const Margins& m, Part* parts, size_t count, Op& op) {
  if (count == 1) {
    const Rect& r = parts[0].r;
    return PaddedPart(src, p, m, r.x, r.y, r.w, r.h, op, parts[0].res);
  }
  std::vector<cv::Mat> padded(count);
  int cols = 0;
  for (size_t i = 0; i < count; ++i) {
    const Rect& r = parts[i].r;
    padded[i] = Padded(src, Rect{p.rs.x + r.x, p.rs.y + r.y, r.w, r.h, p.rs.coi}, p.sch, m.left, m.right, m.below,
                       m.above);
    cols += padded[i].cols;
  }
  cv::Mat P(padded[0].rows, cols, padded[0].type());
  cols = 0;
  for (const cv::Mat& one : padded) {
    one.copyTo(P.colRange(cols, cols + one.cols));
    cols += one.cols;
  }
  cv::Mat R(parts[0].r.h, cols - m.left - m.right, P.type());
  if (IplStatus s = op(P, R); s != IplStatus::Ok) return s;
  cols = 0;
  for (size_t i = 0; i < count; ++i) {
    parts[i].res = R.colRange(cols, cols + parts[i].r.w);
    cols += padded[i].cols;
  }
  return IplStatus::Ok;
}

// The whole region through one padded copy.
template <class Op>
IplStatus Whole(const IplImage* src, IplImage* dst, const Pair& p, const Margins& m, Op& op) {
  cv::Mat R;
  if (IplStatus s = PaddedPart(src, p, m, 0, 0, p.w, p.h, op, R); s != IplStatus::Ok) return Fail(s);
  WriteRegion(R, dst, p.rd, p.dch);
  return Done();
}

template <class Op>
IplStatus RunWhole(const IplImage* src, IplImage* dst, const Margins& m, Op op) {
  Pair p;
  if (IplStatus s = MakePair(src, dst, p); s != IplStatus::Ok) return s;
  if (p.w == 0 || p.h == 0) return Done();
  return Whole(src, dst, p, m, op);
}

// Fills the destination region. Output pixels whose window lies inside the
// image read the image straight, through fast(S, D, W): S is the source view
// of those pixels grown by the margins, D the destination view of them, W
// the destination view of S's rectangle when that lies inside the
// destination region (else empty; fast may scribble on its frame, which is
// written afterwards). Only the thin frame whose windows reach over the
// image's edges goes through padded copies and op.
template <class Op, class Fast>
IplStatus Run(const IplImage* src, IplImage* dst, const Margins& m, Op op, Fast fast) {
  Pair p;
  if (IplStatus s = MakePair(src, dst, p); s != IplStatus::Ok) return s;
  if (p.w == 0 || p.h == 0) return Done();
  // The interior, in offsets within the region.
  const int x0 = std::max(0, m.left - p.rs.x), x1 = std::min(p.w, src->width - m.right - p.rs.x);
  const int y0 = std::max(0, m.below - p.rs.y), y1 = std::min(p.h, src->height - m.above - p.rs.y);
  if (p.sch >= 0 || x1 <= x0 || y1 <= y0) return Whole(src, dst, p, m, op);
  // The frame first: it reads the source before the interior may overwrite
  // it. The strips at the sides run the picture's height a few pixels wide,
  // where the filters' row loops hardly start: they are cut into pieces of
  // rows, which go side by side through one call, the pieces of one height
  // together, on OpenCV's threads beside the strips above and below.
  std::vector<Part> parts;
  std::vector<size_t> groups;  // the first part of each group, then the end
  auto add = [&](int x, int y, int w, int h, bool newGroup) {
    if (w <= 0 || h <= 0) return;
    if (newGroup || SerialRows || groups.empty()) groups.push_back(parts.size());
    parts.push_back(Part{Rect{x, y, w, h, 0}, cv::Mat()});
  };
  add(0, 0, p.w, y0, true);
  add(0, y1, p.w, p.h - y1, true);
  const int side = y1 - y0, pieceRows = SerialRows ? side : std::min(side, kFrameRows);
  for (int done = 0; done < side; done += pieceRows) {
    const int h = std::min(pieceRows, side - done);
    add(0, y0 + done, x0, h, done == 0 || h != pieceRows);
    add(x1, y0 + done, p.w - x1, h, x0 == 0 && (done == 0 || h != pieceRows));
  }
  groups.push_back(parts.size());
  const int nGroups = int(groups.size()) - 1;
  std::vector<IplStatus> status(size_t(std::max(0, nGroups)), IplStatus::Ok);
  auto run = [&](int g0, int g1) {
    for (int g = g0; g < g1; ++g)
      status[size_t(g)] = PaddedParts(src, p, m, parts.data() + groups[size_t(g)],
                                      groups[size_t(g) + 1] - groups[size_t(g)], op);
  };
  if (SerialRows || nGroups <= 1)
    run(0, nGroups);
  else
    cv::parallel_for_(cv::Range(0, nGroups), [&](const cv::Range& r) { run(r.start, r.end); });
  for (IplStatus s : status)
    if (s != IplStatus::Ok) return Fail(s);
  const Rect e{p.rs.x + x0 - m.left, p.rs.y + y0 - m.below, x1 - x0 + m.left + m.right,
               y1 - y0 + m.below + m.above, 0};
  cv::Mat S = View(src, e);
  if (Overlaps(src, dst)) {
    const size_t rowBytes = size_t(e.w) * PixelBytes(src);
    cv::Mat copy(e.h, e.w, S.type(), Scratch(0, rowBytes * e.h), rowBytes);
    S.copyTo(copy);
    S = copy;
  }
  cv::Mat D = View(dst, Rect{p.rd.x + x0, p.rd.y + y0, x1 - x0, y1 - y0, 0});
  cv::Mat W;
  if (x0 >= m.left && x1 + m.right <= p.w && y0 >= m.below && y1 + m.above <= p.h)
    W = View(dst, Rect{p.rd.x + x0 - m.left, p.rd.y + y0 - m.below, e.w, e.h, 0});
  if (IplStatus s = fast(S, D, W); s != IplStatus::Ok) return Fail(s);
  for (const Part& part : parts) {
    const Rect& r = part.r;
    WriteRegion(part.res, dst, Rect{p.rd.x + r.x, p.rd.y + r.y, r.w, r.h, 0}, -1);
  }
  return Done();
}

// The same with op reading the source view in place of a padded copy.
template <class Op>
IplStatus Run(const IplImage* src, IplImage* dst, const Margins& m, Op op) {
  return Run(src, dst, m, op, [&](const cv::Mat& S, cv::Mat& D, cv::Mat&) { return op(S, D); });
}

cv::Rect Inner(const cv::Mat& R, const Margins& m) { return cv::Rect(m.left, m.below, R.cols, R.rows); }

// The part of S (a view with the margins) the result covers; OpenCV reads
// the margins around such a view where a filter's window reaches them.
cv::Mat InnerView(const cv::Mat& S, const Margins& m) {
  return S(cv::Rect(m.left, m.below, S.cols - m.left - m.right, S.rows - m.below - m.above));
}

// fast(s, d) over blocks of D's rows on OpenCV's threads: d is a block of
// D, s the rows of S it reads (the block grown by the margins). OpenCV's
// filters read a view's neighbours from the image around it, so a block
// sees the same pixels the whole interior would.
constexpr int kBlockRows = 64;

template <class Fast>
void InRowBlocks(const cv::Mat& S, cv::Mat& D, const Margins& m, Fast&& fast) {
  ForRowBlocks(D.rows, kBlockRows, [&](int y0, int y1) {
    const cv::Mat s = S.rowRange(y0, y1 + m.below + m.above);
    cv::Mat d = D.rowRange(y0, y1);
    fast(s, d);
  });
}

// ---- Integer kernels ----

struct Kernel {
  int cols, rows, ax, ay, shift;
  const int* values;
};

// Kernel k over output row y: acc[e] = sum of weight x pixel, for the row's
// w * n elements. T is int32_t when the kernel's weights cannot overflow it.
template <class T>
void CorrelateRow(const cv::Mat& P, const Margins& m, const Kernel& k, int y, int n, size_t rowLen, T* acc) {
  std::fill(acc, acc + rowLen, T(0));
  for (int j = 0; j < k.rows; ++j) {
    // Kernel row j lies (j - anchor) rows down the picture, which is as many
    // memory rows lower.
    const uint8_t* prow = P.ptr<uint8_t>(y + m.below + k.ay - j);
    for (int i = 0; i < k.cols; ++i) {
      const T c = T(k.values[j * k.cols + i]);
      if (!c) continue;
      const uint8_t* s = prow + size_t(m.left + i - k.ax) * n;
      for (size_t e = 0; e < rowLen; ++e) acc[e] += c * T(s[e]);
    }
  }
}

bool FitsInt32(const Kernel& k) {
  int64_t total = 0;
  for (int i = 0; i < k.cols * k.rows; ++i) total += std::abs(int64_t(k.values[i]));
  return total * 255 <= INT32_MAX;
}

// Folds kernel k's row (acc >> shift, kept within +-2^30) into o.
template <class T>
void CombineRow(const T* acc, int shift, size_t rowLen, int* o, bool first, int combine) {
  constexpr int64_t kLim = int64_t(1) << 30;
  auto val = [&](size_t e) { return int(std::clamp<int64_t>(int64_t(acc[e]) >> shift, -kLim, kLim)); };
  if (first) {
    if (combine == IPL_SUMSQ)
      for (size_t e = 0; e < rowLen; ++e) o[e] = int(std::min<int64_t>(int64_t(val(e)) * val(e), kLim));
    else
      for (size_t e = 0; e < rowLen; ++e) o[e] = val(e);
    return;
  }
  switch (combine) {
    case IPL_SUMSQ:
      for (size_t e = 0; e < rowLen; ++e) {
        const int64_t r = val(e);
        o[e] = int(std::min<int64_t>(int64_t(o[e]) + r * r, kLim));
      }
      break;
    case IPL_MAX:
      for (size_t e = 0; e < rowLen; ++e) o[e] = std::max(o[e], val(e));
      break;
    case IPL_MIN:
      for (size_t e = 0; e < rowLen; ++e) o[e] = std::min(o[e], val(e));
      break;
    default:
      for (size_t e = 0; e < rowLen; ++e) o[e] = int(std::clamp<int64_t>(int64_t(o[e]) + val(e), -kLim, kLim));
  }
}

// The combined sums of a row as its bytes.
void CombinedToBytes(const int* o, uint8_t* d, size_t rowLen, int combine) {
  if (combine == IPL_SUMSQ)
    for (size_t e = 0; e < rowLen; ++e) d[e] = Sat8(int(std::lround(std::sqrt(double(o[e])))));
  else
    for (size_t e = 0; e < rowLen; ++e) d[e] = Sat8(o[e]);
}

// k as the outer product of an integer column (picture order) and row, when
// it is one; the float passes over the factors then add the same integers.
bool Factor(const Kernel& k, std::vector<float>& col, std::vector<float>& row) {
  int j0 = -1, i0 = -1;
  for (int e = 0; e < k.cols * k.rows && j0 < 0; ++e)
    if (k.values[e]) j0 = e / k.cols, i0 = e % k.cols;
  if (j0 < 0) return false;
  int g = 0;
  for (int i = 0; i < k.cols; ++i) g = std::gcd(g, std::abs(k.values[j0 * k.cols + i]));
  row.resize(size_t(k.cols));
  col.resize(size_t(k.rows));
  for (int i = 0; i < k.cols; ++i) row[size_t(i)] = float(k.values[j0 * k.cols + i] / g);
  const int pivot = k.values[j0 * k.cols + i0] / g;
  for (int j = 0; j < k.rows; ++j) {
    const int a = k.values[j * k.cols + i0];
    if (a % pivot) return false;
    col[size_t(j)] = float(a / pivot);
    for (int i = 0; i < k.cols; ++i)
      if (int64_t(k.values[j * k.cols + i]) != int64_t(a / pivot) * int64_t(row[size_t(i)])) return false;
  }
  return true;
}

// Folds a row of whole sums below 2^24 in magnitude into o, where o stays
// within +-2^30: 32-bit arithmetic is exact for every combine but SUMSQ.
void CombineSmallRow(const float* acc, int shift, size_t rowLen, int* t, int* o, bool first, int combine) {
  if (shift < 31)
    for (size_t e = 0; e < rowLen; ++e) t[e] = int(acc[e]) >> shift;
  else
    for (size_t e = 0; e < rowLen; ++e) t[e] = acc[e] < 0 ? -1 : 0;
  if (combine == IPL_SUMSQ) {
    CombineRow(t, 0, rowLen, o, first, combine);
    return;
  }
  constexpr int kLim = 1 << 30;
  if (first) {
    std::memcpy(o, t, rowLen * sizeof(int));
  } else if (combine == IPL_MAX) {
    for (size_t e = 0; e < rowLen; ++e) o[e] = std::max(o[e], t[e]);
  } else if (combine == IPL_MIN) {
    for (size_t e = 0; e < rowLen; ++e) o[e] = std::min(o[e], t[e]);
  } else {
    for (size_t e = 0; e < rowLen; ++e) o[e] = std::clamp(o[e] + t[e], -kLim, kLim);
  }
}

// A kernel as centre x delta(anchor) + col (picture order) (x) row, plus
// col2 (x) row2 where it has a second term, in small whole numbers: the
// fixed kernels are all of this shape (the smoothing and edge kernels split,
// the sharpening ones are a box around a heavier centre), a ring around a
// block is a box plus an inner box, and short passes of integer sums are far
// cheaper than one of 9, 25 or 49.
struct Split {
  std::vector<int> col, row, col2, row2;
  int centre = 0;
};

// Every cell one value but a rectangle of another: the whole box of the
// first plus the rectangle of the difference.
bool BoxAndInnerBox(const Kernel& k, Split& s) {
  const int a = k.values[0];
  int b = a, i0 = k.cols, i1 = -1, j0 = k.rows, j1 = -1;
  for (int j = 0; j < k.rows; ++j)
    for (int i = 0; i < k.cols; ++i) {
      const int v = k.values[j * k.cols + i];
      if (v == a) continue;
      if (b != a && v != b) return false;
      b = v;
      i0 = std::min(i0, i), i1 = std::max(i1, i), j0 = std::min(j0, j), j1 = std::max(j1, j);
    }
  if (i1 < 0) return false;
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i)
      if (k.values[j * k.cols + i] != b) return false;
  s.col.assign(size_t(k.rows), a);
  s.row.assign(size_t(k.cols), 1);
  s.col2.assign(size_t(k.rows), 0);
  s.row2.assign(size_t(k.cols), 0);
  for (int j = j0; j <= j1; ++j) s.col2[size_t(j)] = b - a;
  for (int i = i0; i <= i1; ++i) s.row2[size_t(i)] = 1;
  s.centre = 0;
  return true;
}

// The largest magnitude any partial sum can reach, and whether any weight
// is negative.
int64_t MostOf(const Split& s, bool& negative) {
  auto sum = [&](const std::vector<int>& v) {
    int64_t t = 0;
    for (int x : v) t += std::abs(int64_t(x)), negative = negative || x < 0;
    return t;
  };
  negative = s.centre < 0;
  const int64_t one = sum(s.row) * sum(s.col), two = sum(s.row2) * sum(s.col2);
  return (one + two + std::abs(int64_t(s.centre))) * 255;
}

bool SplitKernel(const Kernel& k, Split& s) {
  const int cells = k.cols * k.rows, anchor = k.ay * k.cols + k.ax;
  std::vector<float> colf, rowf;
  if (Factor(k, colf, rowf)) {
    s.col.assign(colf.begin(), colf.end());
    s.row.assign(rowf.begin(), rowf.end());
    s.centre = 0;
  } else if (!BoxAndInnerBox(k, s)) {
    // Every cell but the anchor the same.
    const int q = k.values[anchor == 0 ? 1 % cells : 0];
    if (q == 0 || cells < 2) return false;
    for (int e = 0; e < cells; ++e)
      if (e != anchor && k.values[e] != q) return false;
    s.col.assign(size_t(k.rows), q);
    s.row.assign(size_t(k.cols), 1);
    s.centre = k.values[anchor] - q;
  }
  // Every partial sum within int32.
  bool negative;
  return MostOf(s, negative) < INT32_MAX;
}

// The narrowest sum type that holds every partial sum: 16 bits fill twice
// the vector lanes of 32 and multiply without emulation.
enum class SumType { U16, S16, S32 };
SumType SumTypeOf(const Split& s) {
  bool negative;
  const int64_t most = MostOf(s, negative);
  if (!negative && most <= UINT16_MAX) return SumType::U16;
  if (most <= INT16_MAX) return SumType::S16;
  return SumType::S32;
}

// The row loops take plain values: a byte store may alias anything the
// compiler cannot see is local, which would stop it vectorising.
// to = sum of c[i] x from[i], K terms in one sweep.
template <int K, class T, class U>
VECTOR_TEMPLATE_CLONES void SumOf(T* __restrict to, const U* const* from, const T* c, size_t len) {
  const U* __restrict f[K];
  T w[K];
  for (int i = 0; i < K; ++i) f[i] = from[i], w[i] = c[i];
  for (size_t e = 0; e < len; ++e) {
    T v = T(w[0] * T(f[0][e]));
    for (int i = 1; i < K; ++i) v = T(v + w[i] * T(f[i][e]));
    to[e] = v;
  }
}

template <class T, class U>
VECTOR_TEMPLATE_CLONES void AddScaled(T* __restrict to, const U* __restrict from, T c, size_t len) {
  for (size_t e = 0; e < len; ++e) to[e] = T(to[e] + c * T(from[e]));
}

// Any number of terms, in sweeps of up to seven (the first sweep sets, the
// others add through a last term of weight 1 over the result itself).
template <class T, class U>
void SumOf(T* to, const U* const* from, const T* c, int count, size_t len) {
  if (count == 0) {
    std::fill(to, to + len, T(0));
    return;
  }
  const U* f[8];
  T w[8];
  bool first = true;
  for (int i0 = 0; i0 < count;) {
    int k = 0;
    for (; i0 < count && k < 7; ++i0, ++k) f[k] = from[i0], w[k] = c[i0];
    if (first) {
      switch (k) {
        case 1: SumOf<1>(to, f, w, len); break;
        case 2: SumOf<2>(to, f, w, len); break;
        case 3: SumOf<3>(to, f, w, len); break;
        case 4: SumOf<4>(to, f, w, len); break;
        case 5: SumOf<5>(to, f, w, len); break;
        case 6: SumOf<6>(to, f, w, len); break;
        default: SumOf<7>(to, f, w, len); break;
      }
      first = false;
    } else {
      // Later sweeps add to what is there, one term at a time.
      for (int i = 0; i < k; ++i) AddScaled(to, f[i], w[i], len);
    }
  }
}

template <class T>
VECTOR_TEMPLATE_CLONES void ShiftToBytes(const T* __restrict from, uint8_t* __restrict to, int shift, size_t len) {
  for (size_t e = 0; e < len; ++e) {
    const T v = T(from[e] >> shift);
    to[e] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

// OpenCV's mean of a box of at most 256 8-bit pixels from their 16-bit sum:
// (sum + delta) x scale >> 23, with the constants it derives from the area
// (below 2^32 for every sum).
struct BoxMean {
  static constexpr int kShift = 23;
  uint32_t delta, scale;
  explicit BoxMean(int area) {
    const double exact = double(1 << kShift) / area;
    scale = uint32_t(std::floor(exact));
    delta = uint32_t(area / 2);
    if (exact - scale < 0.5)
      ++delta;
    else
      ++scale;
  }
};

template <class T>
VECTOR_TEMPLATE_CLONES void MeanToBytes(const T* __restrict from, uint8_t* __restrict to, uint32_t delta, uint32_t scale,
                               size_t len) {
  for (size_t e = 0; e < len; ++e) to[e] = uint8_t(((uint32_t(from[e]) + delta) * scale) >> BoxMean::kShift);
}

// Output rows of D from S (D's window grown by the margins): the row sums
// of each source row once, in a ring of k.rows rows, then the column sums.
// Blocks of rows run in parallel; each keeps its own ring.
// With mean, the sums become OpenCV's box means instead of being shifted.
template <class T>
void SplitCorrelate(const cv::Mat& S, cv::Mat& D, const Margins& m, const Kernel& k, const Split& s,
                    const BoxMean* mean = nullptr) {
  const int n = S.channels(), kh = k.rows;
  const size_t rowLen = size_t(D.cols) * n;
  const int shift = std::min(k.shift, 31);
  // The terms with a weight, per term of the split: (offset, weight) of
  // the row and column passes; the column weights end with the centre's.
  const int terms = s.row2.empty() ? 1 : 2;
  std::vector<int> rowAt[2], colAt;
  std::vector<int> colTerm;  // the term whose row sums each column weight reads
  std::vector<T> rowW[2], colW;
  for (int t = 0; t < terms; ++t) {
    const std::vector<int>& row = t ? s.row2 : s.row;
    const std::vector<int>& col = t ? s.col2 : s.col;
    for (int i = 0; i < k.cols; ++i)
      if (row[size_t(i)]) rowAt[t].push_back(i), rowW[t].push_back(T(row[size_t(i)]));
    for (int j = 0; j < kh; ++j)
      if (col[size_t(j)]) colAt.push_back(j), colTerm.push_back(t), colW.push_back(T(col[size_t(j)]));
  }
  if (s.centre) colW.push_back(T(s.centre));
  // A column of ones over unsigned sums (a box): each output row's sums are
  // the row above's plus the newest row's less the oldest's, exact in the
  // sums' modular arithmetic since every true sum fits the type.
  const bool running = std::is_unsigned_v<T> && terms == 1 && !s.centre && colAt.size() == size_t(kh) &&
                       std::all_of(colW.begin(), colW.end(), [](T w) { return w == T(1); });
  ForRowBlocks(D.rows, kBlockRows, [&](int start, int end) {
    const cv::Range range(start, end);
    std::vector<T> ring(rowLen * size_t(kh) * size_t(terms)), acc(rowLen);
    const uint8_t* rowFrom[kMaxKernel];
    std::vector<const T*> colFrom(colAt.size() + 1);
    // Term t's row sums of source row r.
    auto ringRow = [&](int t, int r) { return ring.data() + rowLen * (size_t(t) * size_t(kh) + size_t(r % kh)); };
    auto rowSums = [&](int r) {
      const uint8_t* p = S.ptr<uint8_t>(r) + size_t(m.left - k.ax) * n;
      for (int t = 0; t < terms; ++t) {
        for (size_t e = 0; e < rowAt[t].size(); ++e) rowFrom[e] = p + size_t(rowAt[t][e]) * n;
        SumOf(ringRow(t, r), rowFrom, rowW[t].data(), int(rowAt[t].size()), rowLen);
      }
    };
    // Output row y reads memory rows y + m.below + k.ay - j, j = 0..kh-1.
    const int top = m.below + k.ay;
    for (int r = range.start + top - (kh - 1); r < range.start + top; ++r) rowSums(r);
    for (int y = range.start; y < range.end; ++y) {
      if (running && y > range.start) {
        // Less the oldest row's sums before the newest take their slot.
        AddScaled(acc.data(), ringRow(0, y + top - kh), T(-1), rowLen);
        rowSums(y + top);
        AddScaled(acc.data(), ringRow(0, y + top), T(1), rowLen);
      } else {
        rowSums(y + top);
        for (size_t e = 0; e < colAt.size(); ++e) colFrom[e] = ringRow(colTerm[e], y + top - colAt[e]);
        SumOf(acc.data(), colFrom.data(), colW.data(), int(colAt.size()), rowLen);
      }
      if (s.centre) AddScaled(acc.data(), S.ptr<uint8_t>(y + m.below) + size_t(m.left) * n, T(s.centre), rowLen);
      if (mean)
        MeanToBytes(acc.data(), D.ptr<uint8_t>(y), mean->delta, mean->scale, rowLen);
      else
        ShiftToBytes(acc.data(), D.ptr<uint8_t>(y), shift, rowLen);
    }
  });
}

void SplitCorrelate(const cv::Mat& S, cv::Mat& D, const Margins& m, const Kernel& k, const Split& s) {
  switch (SumTypeOf(s)) {
    case SumType::U16: return SplitCorrelate<uint16_t>(S, D, m, k, s);
    case SumType::S16: return SplitCorrelate<int16_t>(S, D, m, k, s);
    case SumType::S32: return SplitCorrelate<int32_t>(S, D, m, k, s);
  }
}

IplStatus RunKernels(const IplImage* src, IplImage* dst, const Kernel* ks, int nk, int combine) {
  if (nk <= 0 || !ks) return Fail(IplStatus::BadArg);
  Margins m{0, 0, 0, 0};
  bool narrow[16];
  for (int i = 0; i < nk; ++i) {
    const Kernel& k = ks[i];
    if (!k.values || !KernelFits(k.cols, k.rows, k.ax, k.ay) || k.shift < 0 || k.shift > 62)
      return Fail(IplStatus::BadArg);
    narrow[i] = FitsInt32(k);
    const Margins km = KernelMargins(k.cols, k.rows, k.ax, k.ay);
    m = {std::max(m.left, km.left), std::max(m.right, km.right), std::max(m.below, km.below),
         std::max(m.above, km.above)};
  }
  if (combine < IPL_SUM || combine > IPL_MIN) return Fail(IplStatus::BadArg);
  // OpenCV correlates in floats; every partial sum stays an integer below
  // 2^24 there, so its sums are exact. Larger kernels would take its
  // Fourier path, which is not.
  bool viaCv = true;
  for (int i = 0; i < nk; ++i) {
    int64_t total = 0;
    for (int e = 0; e < ks[i].cols * ks[i].rows; ++e) total += std::abs(int64_t(ks[i].values[e]));
    viaCv = viaCv && ks[i].cols * ks[i].rows <= 49 && total * 255 < (int64_t(1) << 24);
  }
  auto own = [&](const cv::Mat& P, cv::Mat& R) {
    const int n = P.channels();
    const size_t rowLen = size_t(R.cols) * n;
    ForRowBlocks(R.rows, kBlockRows, [&](int ya, int yb) {
      std::vector<int64_t> acc64(rowLen);
      std::vector<int32_t> acc32(rowLen);
      std::vector<int> o(rowLen);
      for (int y = ya; y < yb; ++y) {
        for (int i = 0; i < nk; ++i) {
          const Kernel& k = ks[i];
          if (narrow[i]) {
            CorrelateRow(P, m, k, y, n, rowLen, acc32.data());
            CombineRow(acc32.data(), k.shift, rowLen, o.data(), i == 0, combine);
          } else {
            CorrelateRow(P, m, k, y, n, rowLen, acc64.data());
            CombineRow(acc64.data(), k.shift, rowLen, o.data(), i == 0, combine);
          }
        }
        CombinedToBytes(o.data(), R.ptr<uint8_t>(y), rowLen, combine);
      }
    });
    return IplStatus::Ok;
  };
  Split split;
  const bool splits = nk == 1 && combine != IPL_SUMSQ && SplitKernel(ks[0], split);
  return Run(src, dst, m, own, [&](const cv::Mat& S, cv::Mat& D, cv::Mat&) {
    if (splits) {
      SplitCorrelate(S, D, m, ks[0], split);
      return IplStatus::Ok;
    }
    if (!viaCv) return own(S, D);
    cv::Mat kms[16], colK[16], rowK[16];
    cv::Point anchors[16];
    std::vector<float> colv, rowv;
    for (int i = 0; i < nk; ++i) {
      const Kernel& k = ks[i];
      if (Factor(k, colv, rowv)) {
        rowK[i] = cv::Mat(rowv, true).reshape(1, 1);
        colK[i].create(k.rows, 1, CV_32F);
        for (int j = 0; j < k.rows; ++j) colK[i].at<float>(k.rows - 1 - j) = colv[size_t(j)];
      }
      // Matrix rows are memory rows: the picture's top kernel row goes last.
      kms[i].create(k.rows, k.cols, CV_32F);
      for (int j = 0; j < k.rows; ++j)
        for (int c = 0; c < k.cols; ++c) kms[i].at<float>(k.rows - 1 - j, c) = float(k.values[j * k.cols + c]);
      anchors[i] = cv::Point(k.ax, k.rows - 1 - k.ay);
    }
    const cv::Mat in = InnerView(S, m);
    const int n = in.channels();
    const size_t rowLen = size_t(in.cols) * n;
    // Stripes of rows keep the float sums in cache; blocks of stripes run
    // on OpenCV's threads, each with scratch of its own.
    constexpr int kStripe = 32;
    ForRowBlocks(in.rows, kBlockRows, [&](int ya, int yb) {
      const int stripe = std::min(kStripe, yb - ya);
      cv::Mat F(stripe, in.cols, CV_MAKETYPE(CV_32F, n), Scratch(1, rowLen * stripe * sizeof(float)),
                rowLen * sizeof(float));
      int* const o = reinterpret_cast<int*>(Scratch(2, rowLen * stripe * sizeof(int)));
      int* const t = reinterpret_cast<int*>(Scratch(3, rowLen * sizeof(int)));
      for (int y0 = ya; y0 < yb; y0 += stripe) {
        const int rows = std::min(stripe, yb - y0);
        cv::Mat f = F.rowRange(0, rows);
        for (int i = 0; i < nk; ++i) {
          // The stripe's neighbours above and below are read from the view.
          if (!rowK[i].empty())
            cv::sepFilter2D(in.rowRange(y0, y0 + rows), f, CV_32F, rowK[i], colK[i], anchors[i], 0,
                            cv::BORDER_REPLICATE);
          else
            cv::filter2D(in.rowRange(y0, y0 + rows), f, CV_32F, kms[i], anchors[i], 0, cv::BORDER_REPLICATE);
          for (int y = 0; y < rows; ++y)
            CombineSmallRow(f.ptr<float>(y), ks[i].shift, rowLen, t, o + rowLen * y, i == 0, combine);
        }
        for (int y = 0; y < rows; ++y) CombinedToBytes(o + rowLen * y, D.ptr<uint8_t>(y0 + y), rowLen, combine);
      }
    });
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

IplStatus RankFilter(const IplImage* src, IplImage* dst, int kw, int kh, int ax, int ay, int morphOp) {
  if (!KernelFits(kw, kh, ax, ay)) return Fail(IplStatus::BadArg);
  const Margins m = KernelMargins(kw, kh, ax, ay);
  const cv::Mat box = cv::Mat::ones(kh, kw, CV_8U);
  // OpenCV's anchor row counts down the matrix, whose rows are memory rows.
  const cv::Point anchor(ax, kh - 1 - ay);
  auto apply = [&](const cv::Mat& in, cv::Mat& out) {
    if (morphOp == cv::MORPH_ERODE)
      cv::erode(in, out, box, anchor, 1, cv::BORDER_REPLICATE);
    else
      cv::dilate(in, out, box, anchor, 1, cv::BORDER_REPLICATE);
  };
  return Run(
      src, dst, m,
      [&](const cv::Mat& P, cv::Mat& R) {
        cv::Mat T;
        apply(P, T);
        T(Inner(R, m)).copyTo(R);
        return IplStatus::Ok;
      },
      [&](const cv::Mat& S, cv::Mat& D, cv::Mat&) {
        apply(InnerView(S, m), D);
        return IplStatus::Ok;
      });
}

IplStatus Morphology(const IplImage* src, IplImage* dst, int iterations, int first, int second) {
  if (iterations < 0 || iterations > 64) return Fail(IplStatus::BadArg);
  if (iterations == 0) return iplCopy(src, dst);
  const int reach = second >= 0 ? 2 * iterations : iterations;
  const Margins m{reach, reach, reach, reach};
  const cv::Mat k3 = cv::Mat::ones(3, 3, CV_8U);
  // Repeating a 3 x 3 minimum (maximum) k times takes the minimum over a
  // (2k + 1)-square, in one pass.
  const int side = 2 * iterations + 1;
  const cv::Mat box = cv::Mat::ones(side, side, CV_8U);
  auto apply = [&](int op, const cv::Mat& in, cv::Mat& out) {
    if (op == cv::MORPH_ERODE)
      cv::erode(in, out, box, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    else
      cv::dilate(in, out, box, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
  };
  return Run(
      src, dst, m,
      [&](const cv::Mat& P, cv::Mat& R) {
        cv::Mat T;
        cv::morphologyEx(P, T, first, k3, cv::Point(-1, -1), iterations, cv::BORDER_REPLICATE);
        if (second >= 0)
          cv::morphologyEx(T, T, second, k3, cv::Point(-1, -1), iterations, cv::BORDER_REPLICATE);
        T(Inner(R, m)).copyTo(R);
        return IplStatus::Ok;
      },
      [&](const cv::Mat& S, cv::Mat& D, cv::Mat&) {
        if (second < 0) {
          apply(first, InnerView(S, m), D);
          return IplStatus::Ok;
        }
        // The first pass over the result grown by its reach, which the
        // second pass reads.
        const int k = iterations;
        const cv::Mat mid = S(cv::Rect(k, k, S.cols - 2 * k, S.rows - 2 * k));
        const size_t rowBytes = size_t(mid.cols) * mid.elemSize();
        cv::Mat T(mid.rows, mid.cols, mid.type(), Scratch(1, rowBytes * mid.rows), rowBytes);
        apply(first, mid, T);
        apply(second, T(cv::Rect(k, k, T.cols - 2 * k, T.rows - 2 * k)), D);
        return IplStatus::Ok;
      });
}

}  // namespace

IplStatus iplBlur(const IplImage* src, IplImage* dst, int kw, int kh, int anchorX, int anchorY) {
  if (!KernelFits(kw, kh, anchorX, anchorY)) return Fail(IplStatus::BadArg);
  const Margins m = KernelMargins(kw, kh, anchorX, anchorY);
  const cv::Point anchor(anchorX, kh - 1 - anchorY);
  auto whole = [&](const cv::Mat& P, cv::Mat& R) {
    cv::Mat T;
    cv::blur(P, T, cv::Size(kw, kh), anchor, cv::BORDER_REPLICATE);
    T(Inner(R, m)).copyTo(R);
    return IplStatus::Ok;
  };
  // OpenCV's box of two pixels gives results that depend on where a row
  // starts within its vector steps: such kernels keep to the padded copy of
  // the whole region, so the results stay what they always were.
  if (kw * kh == 2) return RunWhole(src, dst, m, whole);
  // Up to 256 pixels OpenCV sums in 16 bits and takes a fixed-point mean of
  // each sum: the same integers summed by the split passes give its bytes.
  const std::vector<int> ones(size_t(kw) * kh, 1);
  const Kernel box{kw, kh, anchorX, anchorY, 0, ones.data()};
  Split split;
  split.col.assign(size_t(kh), 1);
  split.row.assign(size_t(kw), 1);
  const BoxMean mean(kw * kh);
  return Run(src, dst, m, whole, [&](const cv::Mat& S, cv::Mat& D, cv::Mat&) {
    if (kw * kh <= 256 && !SerialRows) {
      SplitCorrelate<uint16_t>(S, D, m, box, split, &mean);
      return IplStatus::Ok;
    }
    InRowBlocks(S, D, m, [&](const cv::Mat& s, cv::Mat& d) {
      cv::blur(InnerView(s, m), d, cv::Size(kw, kh), anchor, cv::BORDER_REPLICATE);
    });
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
  const Margins m = KernelMargins(kw, kh, anchorX, anchorY);
  auto own = [&](const cv::Mat& P, cv::Mat& R) {
    MedianRows(P, R, kw, kh);
    return IplStatus::Ok;
  };
  // OpenCV's median takes an odd square around its centre and picks the same
  // middle value; its replicated edges only touch the margins, not the result.
  const bool square = kw == kh && kw % 2 == 1 && kw >= 3 && anchorX == kw / 2 && anchorY == kh / 2 &&
                      src && (src->nChannels == 1 || src->nChannels == 3 || src->nChannels == 4);
  if (!square) return Run(src, dst, m, own);
  auto frame = [&](const cv::Mat& P, cv::Mat& R) {
    cv::Mat T;
    cv::medianBlur(P, T, kw);
    T(Inner(R, m)).copyTo(R);
    return IplStatus::Ok;
  };
  // OpenCV's median takes its edges from the view alone: each block's
  // margins go to scratch of its own.
  return Run(src, dst, m, frame, [&](const cv::Mat& S, cv::Mat& D, cv::Mat&) {
    InRowBlocks(S, D, m, [&](const cv::Mat& s, cv::Mat& d) {
      const size_t rowBytes = size_t(s.cols) * s.elemSize();
      cv::Mat T(s.rows, s.cols, s.type(), Scratch(1, rowBytes * s.rows), rowBytes);
      cv::medianBlur(s, T, kw);
      T(Inner(d, m)).copyTo(d);
    });
    return IplStatus::Ok;
  });
}

IplStatus iplColorMedianFilter(const IplImage* src, IplImage* dst, int kw, int kh, int anchorX,
                               int anchorY) {
  if (!KernelFits(kw, kh, anchorX, anchorY)) return Fail(IplStatus::BadArg);
  return Run(src, dst, KernelMargins(kw, kh, anchorX, anchorY), [&](const cv::Mat& P, cv::Mat& R) {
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
