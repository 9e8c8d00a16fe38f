// Geometry: resize, rotate, mirror, remap and the quadrangle warps.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/ipl/IplInternal.h"

#if VECTOR_TARGETS
#include <immintrin.h>
#endif

using namespace ipl_detail;

namespace {

constexpr double kPi = 3.14159265358979323846;

// OpenCV's interpolation for a code of ours (the smooth-edge bit is
// accepted and has no effect of its own); -1 for an unknown code.
int CvInterp(int code, bool allowSuper) {
  switch (code & ~IPL_SMOOTH_EDGE) {
    case IPL_INTER_NN:
      return cv::INTER_NEAREST;
    case IPL_INTER_LINEAR:
      return cv::INTER_LINEAR;
    case IPL_INTER_CUBIC:
      return cv::INTER_CUBIC;
    case IPL_INTER_SUPER:
      return allowSuper ? cv::INTER_AREA : cv::INTER_LINEAR;
    default:
      return -1;
  }
}

// The source pixels a call reads: a view on the image's memory, or a copy
// when it is one channel of several or when the destination overlaps it.
cv::Mat SourceOf(const IplImage* src, const Rect& r, int chan, const IplImage* dst) {
  const cv::Mat v = View(src, r);
  if (chan >= 0) {
    cv::Mat one;
    cv::extractChannel(v, one, chan);
    return one;
  }
  return Overlaps(src, dst) ? v.clone() : v;
}

// The destination pixels a call writes, as a matrix: the view itself, or
// a copy of one channel that Commit writes back.
cv::Mat DestOf(IplImage* dst, const Rect& r, int chan) {
  const cv::Mat v = View(dst, r);
  if (chan < 0) return v;
  cv::Mat one;
  cv::extractChannel(v, one, chan);
  return one;
}

void Commit(const cv::Mat& m, IplImage* dst, const Rect& r, int chan) {
  if (chan >= 0) WriteRegion(m, dst, r, chan);
}

// Channels of a call whose two regions differ in size: the pair's rule
// without cutting the regions to a common size.
IplStatus Channels(const IplImage* src, const IplImage* dst, Rect& rs, Rect& rd, int& sch, int& dch,
                   bool allowFloat) {
  Pair p;
  if (IplStatus s = MakePair(src, dst, p, allowFloat); s != IplStatus::Ok) return s;
  Region(src, rs);
  Region(dst, rd);
  sch = p.sch;
  dch = p.dch;
  return IplStatus::Ok;
}

// ---- Keeping destination pixels ----

// Runs of pixels of one row of a destination matrix, columns x0..x1-1.
struct Run {
  int y, x0, x1;
};

// The bytes of some runs of a destination, kept while a call writes over
// the whole of it, and put back (or mixed back) after. Runs never share a
// pixel, so both ways go over them on OpenCV's threads.
class KeptRuns {
public:
  void Add(int y, int x0, int x1) {
    if (x0 < x1) runs_.push_back({y, x0, x1});
  }
  void Append(const std::vector<Run>& more) { runs_.insert(runs_.end(), more.begin(), more.end()); }
  bool Empty() const { return runs_.empty(); }
  void Save(const cv::Mat& D) {
    const size_t px = D.elemSize();
    offsets_.resize(runs_.size());
    size_t n = 0;
    for (size_t i = 0; i < runs_.size(); ++i) {
      offsets_[i] = n;
      n += size_t(runs_[i].x1 - runs_[i].x0) * px;
    }
    bytes_.resize(n);
    EachRun([&](const Run& r, size_t i) {
      std::memcpy(bytes_.data() + offsets_[i], D.ptr<uint8_t>(r.y) + size_t(r.x0) * px, size_t(r.x1 - r.x0) * px);
    });
  }
  // Every kept run: mix(run, written, kept, px) makes its bytes from what
  // the call wrote (the run's first pixel in D) and what was kept; by
  // default it takes the kept bytes.
  template <class Mix>
  void Restore(cv::Mat& D, Mix&& mix) const {
    const size_t px = D.elemSize();
    EachRun([&](const Run& r, size_t i) { mix(r, D.ptr<uint8_t>(r.y) + size_t(r.x0) * px, bytes_.data() + offsets_[i], px); });
  }
  void Restore(cv::Mat& D) const {
    Restore(D, [](const Run& r, uint8_t* d, const uint8_t* kept, size_t px) {
      std::memcpy(d, kept, size_t(r.x1 - r.x0) * px);
    });
  }

private:
  template <class Work>
  void EachRun(Work&& work) const {
    const int n = int(runs_.size());
    // A few pages of bytes go quicker on this thread than handed out.
    constexpr size_t kSerialBytes = size_t(1) << 18;
    if (bytes_.size() < kSerialBytes) {
      for (int i = 0; i < n; ++i) work(runs_[size_t(i)], size_t(i));
      return;
    }
    cv::parallel_for_(cv::Range(0, n), [&](const cv::Range& r) {
      for (int i = r.start; i < r.end; ++i) work(runs_[size_t(i)], size_t(i));
    }, std::min(n, 64));
  }
  std::vector<Run> runs_;
  std::vector<size_t> offsets_;
  std::vector<uint8_t> bytes_;
};

// Rows y0..y1-1 of `width` pixels on OpenCV's threads, each collecting its
// runs; the runs in row order. A small area goes on this thread, into one
// list: handing it out would cost more than the scan (a brush's square of
// 200 x 200 pixels is scanned at every move).
template <class RowRuns>
std::vector<Run> ParallelRuns(int y0, int y1, int width, RowRuns&& rowRuns) {
  constexpr int64_t kSerialPixels = int64_t(1) << 17;
  if (int64_t(std::max(0, y1 - y0)) * width < kSerialPixels) {
    std::vector<Run> all;
    for (int y = y0; y < y1; ++y) rowRuns(y, all);
    return all;
  }
  std::vector<std::vector<Run>> perRow(size_t(std::max(0, y1 - y0)));
  cv::parallel_for_(cv::Range(y0, y1), [&](const cv::Range& r) {
    for (int y = r.start; y < r.end; ++y) rowRuns(y, perRow[size_t(y - y0)]);
  });
  std::vector<Run> all;
  for (auto& v : perRow) all.insert(all.end(), v.begin(), v.end());
  return all;
}

// ---- Quadrangles ----

using Quad = double[4][2];

inline double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// +1 or -1 for a convex quadrangle (its turning direction), 0 for a concave,
// self-crossing or degenerate one.
int QuadOrientation(const Quad& q) {
  double scale = 0;
  for (int i = 0; i < 4; ++i) scale = std::max({scale, std::abs(q[i][0]), std::abs(q[i][1])});
  const double eps = 1e-9 * std::max(1.0, scale * scale);
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const double* a = q[i];
    const double* b = q[(i + 1) % 4];
    const double* c = q[(i + 2) % 4];
    if (!std::isfinite(a[0]) || !std::isfinite(a[1])) return 0;
    const double z = Cross(b[0] - a[0], b[1] - a[1], c[0] - b[0], c[1] - b[1]);
    if (std::abs(z) <= eps) return 0;
    const int s = z > 0 ? 1 : -1;
    if (sign && s != sign) return 0;
    sign = s;
  }
  return sign;
}

constexpr double kEdgeTol = 1e-7;

// The columns of the convex quadrangle on the horizontal line at height t,
// [lo, hi]; false when the line misses it.
bool Section(const Quad& q, double t, double& lo, double& hi) {
  lo = HUGE_VAL;
  hi = -HUGE_VAL;
  for (int i = 0; i < 4; ++i) {
    const double *a = q[i], *b = q[(i + 1) % 4];
    const double ylo = std::min(a[1], b[1]), yhi = std::max(a[1], b[1]);
    if (t < ylo - kEdgeTol || t > yhi + kEdgeTol) continue;
    double x;
    if (yhi - ylo <= kEdgeTol) {
      lo = std::min({lo, a[0], b[0]});
      hi = std::max({hi, a[0], b[0]});
      continue;
    }
    const double u = std::clamp((t - a[1]) / (b[1] - a[1]), 0.0, 1.0);
    x = a[0] + u * (b[0] - a[0]);
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  return lo <= hi;
}

// The share of the pixel square centred on (cx, cy) that lies inside the
// convex quadrangle turning in direction orient: the square clipped by each
// edge's inner side, then its area.
double Coverage(const Quad& q, int orient, double cx, double cy) {
  double poly[12][2] = {{cx - 0.5, cy - 0.5}, {cx + 0.5, cy - 0.5}, {cx + 0.5, cy + 0.5}, {cx - 0.5, cy + 0.5}};
  int n = 4;
  for (int e = 0; e < 4 && n > 0; ++e) {
    const double *a = q[e], *b = q[(e + 1) % 4];
    auto side = [&](const double* p) { return orient * Cross(b[0] - a[0], b[1] - a[1], p[0] - a[0], p[1] - a[1]); };
    double out[12][2];
    int m = 0;
    for (int i = 0; i < n && m < 11; ++i) {
      const double *p = poly[i], *r = poly[(i + 1) % n];
      const double sp = side(p), sr = side(r);
      if (sp >= 0) {
        out[m][0] = p[0];
        out[m][1] = p[1];
        ++m;
      }
      if ((sp >= 0) != (sr >= 0)) {
        const double u = sp / (sp - sr);
        out[m][0] = p[0] + u * (r[0] - p[0]);
        out[m][1] = p[1] + u * (r[1] - p[1]);
        ++m;
      }
    }
    n = m;
    std::memcpy(poly, out, sizeof(double) * 2 * size_t(m));
  }
  double area = 0;
  for (int i = 0; i < n; ++i) area += Cross(poly[i][0], poly[i][1], poly[(i + 1) % n][0], poly[(i + 1) % n][1]);
  return std::clamp(std::abs(area) / 2, 0.0, 1.0);
}

// A pixel an edge crosses: the warp's byte by its share c inside, the kept
// byte by the rest.
inline uint8_t MixByShare(double c, uint8_t warped, uint8_t kept) {
  return Sat8(int(std::lround(c * warped + (1 - c) * kept)));
}

// The columns of one memory row that a quadrangle warp writes (inclusive;
// empty when a > b): those whose centre lies inside, and, for smoothed
// edges, those whose square lies wholly inside and those it touches.
struct RowSpans {
  int ca, cb;  // centre inside
  int fa, fb;  // square wholly inside
  int ta, tb;  // square touched
};

RowSpans SpansOf(const Quad& q, double ymin, double ymax, int y) {
  constexpr int kFar = 1 << 30;
  auto whole = [](double v) { return int(std::clamp(v, -double(kFar), double(kFar))); };
  RowSpans s{1, 0, 1, 0, 1, 0};
  double lo, hi;
  if (Section(q, y, lo, hi)) {
    s.ca = whole(std::ceil(lo - kEdgeTol));
    s.cb = whole(std::floor(hi + kEdgeTol));
  }
  const double b0 = std::max(y - 0.5, ymin), b1 = std::min(y + 0.5, ymax);
  if (b0 >= b1) return s;
  // The left boundary is convex and the right concave in t: their extremes
  // over the band lie at its ends or at the corners inside it.
  double lmin = HUGE_VAL, lmax = -HUGE_VAL, rmin = HUGE_VAL, rmax = -HUGE_VAL;
  auto at = [&](double t) {
    double l, h;
    if (!Section(q, t, l, h)) return;
    lmin = std::min(lmin, l);
    lmax = std::max(lmax, l);
    rmin = std::min(rmin, h);
    rmax = std::max(rmax, h);
  };
  at(b0);
  at(b1);
  for (int i = 0; i < 4; ++i)
    if (q[i][1] > b0 && q[i][1] < b1) at(q[i][1]);
  if (lmin > rmax) return s;
  s.ta = whole(std::floor(lmin - 0.5)) + 1;
  s.tb = whole(std::ceil(rmax + 0.5)) - 1;
  if (y - 0.5 >= ymin && y + 0.5 <= ymax) {
    s.fa = whole(std::ceil(lmax + 0.5));
    s.fb = whole(std::floor(rmin - 0.5));
  }
  return s;
}

// The inverse of a quadrangle's bilinear map P(u, v) = p0 + u e + v f + u v g,
// its constants worked out once for all pixels.
class InverseBilinear {
public:
  explicit InverseBilinear(const Quad& q)
      : x0_(q[0][0]),
        y0_(q[0][1]),
        ex_(q[1][0] - q[0][0]),
        ey_(q[1][1] - q[0][1]),
        fx_(q[3][0] - q[0][0]),
        fy_(q[3][1] - q[0][1]),
        gx_(q[0][0] - q[1][0] + q[2][0] - q[3][0]),
        gy_(q[0][1] - q[1][1] + q[2][1] - q[3][1]),
        k2_(Cross(gx_, gy_, fx_, fy_)),
        ef_(Cross(ex_, ey_, fx_, fy_)) {}

  // (u, v) with P(u, v) = (x, y): the root nearest the unit square, clamped
  // into it. False without a real root.
  bool At(double x, double y, double& u, double& v) const {
    const double hx = x - x0_, hy = y - y0_;
    const double k1 = ef_ + Cross(hx, hy, gx_, gy_);
    const double k0 = Cross(hx, hy, ex_, ey_);
    auto uOf = [&](double vv) {
      const double dx = ex_ + gx_ * vv, dy = ey_ + gy_ * vv;
      return std::abs(dx) >= std::abs(dy) ? (hx - fx_ * vv) / dx : (hy - fy_ * vv) / dy;
    };
    // How far (u, v) lies outside the unit square.
    auto miss = [](double a, double b) {
      auto out = [](double c) { return c < 0 ? -c : c > 1 ? c - 1 : 0.0; };
      return std::isfinite(a) && std::isfinite(b) ? out(a) + out(b) : HUGE_VAL;
    };
    double cand[2];
    int n = 0;
    if (std::abs(k2_) < 1e-12 * std::max(1.0, std::abs(k1))) {
      if (k1 == 0) return false;
      cand[n++] = -k0 / k1;
    } else {
      const double disc = k1 * k1 - 4 * k0 * k2_;
      if (disc < 0) return false;
      const double w = std::sqrt(disc);
      cand[n++] = (-k1 - w) / (2 * k2_);
      cand[n++] = (-k1 + w) / (2 * k2_);
    }
    double best = HUGE_VAL;
    u = v = 0;
    for (int i = 0; i < n; ++i) {
      const double vv = cand[i], uu = uOf(vv), m = miss(uu, vv);
      if (m < best) {
        best = m;
        u = uu;
        v = vv;
      }
    }
    if (!(best < HUGE_VAL)) return false;
    u = std::clamp(u, 0.0, 1.0);
    v = std::clamp(v, 0.0, 1.0);
    return true;
  }

  // The source positions of pixels x .. x + n - 1 of row y: (sx, sy) =
  // (u, v) scaled onto the rectangle [rx0, rx1] x [ry0, ry1] less the
  // source's origin (ox, oy); (0, 0) where there is no root or the position
  // is not finite. Four pixels at a time where the processor has AVX2,
  // giving At's values to the bit.
  struct Target {
    double rx0, rx1, ry0, ry1, ox, oy;
  };
  void Row(int x, int n, int y, const Target& t, float* mx, float* my) const {
    int i = 0;
#if VECTOR_TARGETS
    if (n >= 4 && !SerialRows && __builtin_cpu_supports("avx2")) i = RowAvx2(x, n & ~3, y, t, mx, my);
#endif
    for (; i < n; ++i) Pixel(x + i, y, t, mx[i], my[i]);
  }

private:
  void Pixel(int x, int y, const Target& t, float& mx, float& my) const {
    double u, v, sx = 0, sy = 0;
    if (At(x, y, u, v)) {
      sx = t.rx0 + u * (t.rx1 - t.rx0) - t.ox;
      sy = t.ry0 + v * (t.ry1 - t.ry0) - t.oy;
    }
    if (!std::isfinite(sx) || !std::isfinite(sy)) sx = sy = 0;
    mx = float(sx);
    my = float(sy);
  }
#if VECTOR_TARGETS
  int RowAvx2(int x, int n, int y, const Target& t, float* mx, float* my) const;
#endif

  double x0_, y0_, ex_, ey_, fx_, fy_, gx_, gy_, k2_, ef_;
};

#if VECTOR_TARGETS
VECTOR_TARGET_BEGIN("avx2")
// At's steps on four lanes: both roots and both ways to u are worked out
// and the choice made by masks, every operation the one At does on that
// lane (no fused multiply-adds), so the positions are At's.
int InverseBilinear::RowAvx2(int x, int n, int y, const Target& t, float* mx,
                                                             float* my) const {
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), huge = _mm256_set1_pd(HUGE_VAL);
  const __m256d sign = _mm256_set1_pd(-0.0);
  auto abs = [&](__m256d a) { return _mm256_andnot_pd(sign, a); };
  auto finite = [&](__m256d a) { return _mm256_cmp_pd(abs(a), huge, _CMP_LT_OQ); };
  auto sel = [](__m256d mask, __m256d yes, __m256d no) { return _mm256_blendv_pd(no, yes, mask); };
  auto mul = [](__m256d a, __m256d b) { return _mm256_mul_pd(a, b); };
  auto add = [](__m256d a, __m256d b) { return _mm256_add_pd(a, b); };
  auto sub = [](__m256d a, __m256d b) { return _mm256_sub_pd(a, b); };
  const __m256d ex = _mm256_set1_pd(ex_), ey = _mm256_set1_pd(ey_), fx = _mm256_set1_pd(fx_),
                fy = _mm256_set1_pd(fy_), gx = _mm256_set1_pd(gx_), gy = _mm256_set1_pd(gy_),
                k2 = _mm256_set1_pd(k2_), ef = _mm256_set1_pd(ef_), twoK2 = _mm256_set1_pd(2 * k2_),
                four = _mm256_set1_pd(4.0), tiny = _mm256_set1_pd(1e-12), absK2 = abs(k2);
  const __m256d hy = _mm256_set1_pd(double(y) - y0_);
  const __m256d rx0 = _mm256_set1_pd(t.rx0), rxw = _mm256_set1_pd(t.rx1 - t.rx0), ox = _mm256_set1_pd(t.ox);
  const __m256d ry0 = _mm256_set1_pd(t.ry0), ryw = _mm256_set1_pd(t.ry1 - t.ry0), oy = _mm256_set1_pd(t.oy);
  // u for a root v, and how far (u, v) misses the unit square.
  auto uOf = [&](__m256d hx, __m256d vv) {
    const __m256d dx = add(ex, mul(gx, vv)), dy = add(ey, mul(gy, vv));
    const __m256d byX = _mm256_cmp_pd(abs(dx), abs(dy), _CMP_GE_OQ);
    return _mm256_div_pd(sel(byX, sub(hx, mul(fx, vv)), sub(hy, mul(fy, vv))), sel(byX, dx, dy));
  };
  auto miss = [&](__m256d a, __m256d b) {
    auto out = [&](__m256d c) {
      return sel(_mm256_cmp_pd(c, zero, _CMP_LT_OQ), sub(zero, c) /* -c */,
                 sel(_mm256_cmp_pd(c, one, _CMP_GT_OQ), sub(c, one), zero));
    };
    return sel(_mm256_and_pd(finite(a), finite(b)), add(out(a), out(b)), huge);
  };
  auto clamp01 = [&](__m256d c) {
    return sel(_mm256_cmp_pd(c, zero, _CMP_LT_OQ), zero, sel(_mm256_cmp_pd(one, c, _CMP_LT_OQ), one, c));
  };
  int i = 0;
  for (; i < n; i += 4) {
    const __m256d hx = sub(_mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x + i), _mm_setr_epi32(0, 1, 2, 3))),
                           _mm256_set1_pd(x0_));
    const __m256d k1 = add(ef, sub(mul(hx, gy), mul(hy, gx)));
    const __m256d k0 = sub(mul(hx, ey), mul(hy, ex));
    const __m256d linear = _mm256_cmp_pd(absK2, mul(tiny, _mm256_max_pd(abs(k1), one)), _CMP_LT_OQ);
    // The one root of the linear case, the two of the quadratic.
    const __m256d negK1 = _mm256_xor_pd(k1, sign);
    const __m256d disc = sub(mul(k1, k1), mul(mul(four, k0), k2));
    const __m256d w = _mm256_sqrt_pd(disc);
    const __m256d v0 = sel(linear, _mm256_div_pd(_mm256_xor_pd(k0, sign), k1), _mm256_div_pd(sub(negK1, w), twoK2));
    const __m256d v1 = _mm256_div_pd(add(negK1, w), twoK2);
    const __m256d u0 = uOf(hx, v0), u1 = uOf(hx, v1);
    const __m256d m0 = miss(u0, v0), m1 = miss(u1, v1);
    // The first root where it misses by less than HUGE_VAL, the second
    // where it misses by less still.
    const __m256d take0 = _mm256_cmp_pd(m0, huge, _CMP_LT_OQ);
    const __m256d best0 = sel(take0, m0, huge);
    const __m256d take1 = _mm256_andnot_pd(linear, _mm256_cmp_pd(m1, best0, _CMP_LT_OQ));
    const __m256d best = sel(take1, m1, best0);
    __m256d ok = _mm256_cmp_pd(best, huge, _CMP_LT_OQ);
    // No root: k1 of 0 (linear) or a negative discriminant (quadratic).
    ok = _mm256_and_pd(ok, sel(linear, _mm256_cmp_pd(k1, zero, _CMP_NEQ_UQ), _mm256_cmp_pd(disc, zero, _CMP_NLT_UQ)));
    const __m256d u = clamp01(sel(take1, u1, u0)), v = clamp01(sel(take1, v1, v0));
    __m256d sx = sub(add(rx0, mul(u, rxw)), ox), sy = sub(add(ry0, mul(v, ryw)), oy);
    ok = _mm256_and_pd(ok, _mm256_and_pd(finite(sx), finite(sy)));
    sx = _mm256_and_pd(sx, ok);
    sy = _mm256_and_pd(sy, ok);
    _mm_storeu_ps(mx + i, _mm256_cvtpd_ps(sx));
    _mm_storeu_ps(my + i, _mm256_cvtpd_ps(sy));
  }
  return i;
}
VECTOR_TARGET_END
#endif

enum class WarpKind { Bilinear, Perspective };

// The warp of the source region (flag 0) or the whole source (flag 1) into
// `area` of D (a matrix of the destination's pixels): T(p) for p in the
// area, through a perspective transform or the maps that rowPositions(x, n,
// y, mx, my) gives for n pixels of a row (absolute destination coordinates
// in, source-matrix coordinates out). The maps are made and used in blocks
// of rows on OpenCV's threads, each block's maps small enough to stay in
// the cache (every pixel's result depends on its own position alone, so the
// blocks give the bytes of one map of the whole area). Pixels the call does
// not mean to change are put back by the caller.
template <class RowPositions>
void WarpArea(const cv::Mat& S, cv::Mat& D, const Rect& area, int cvInterp, const cv::Mat& perspective,
              RowPositions&& rowPositions) {
  if (!perspective.empty()) {
    cv::warpPerspective(S, D, perspective, D.size(), cvInterp | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    return;
  }
  if (area.w <= 0 || area.h <= 0) return;
  const int blockRows = SerialRows ? area.h : 16, blocks = (area.h + blockRows - 1) / blockRows;
  auto run = [&](const cv::Range& r) {
    cv::Mat mapX(blockRows, area.w, CV_32F), mapY(blockRows, area.w, CV_32F);
    for (int b = r.start; b < r.end; ++b) {
      const int y0 = b * blockRows, rows = std::min(blockRows, area.h - y0);
      for (int y = 0; y < rows; ++y) rowPositions(area.x, area.w, area.y + y0 + y, mapX.ptr<float>(y), mapY.ptr<float>(y));
      cv::Mat d = D.rowRange(y0, y0 + rows);
      cv::remap(S, d, mapX.rowRange(0, rows), mapY.rowRange(0, rows), cvInterp, cv::BORDER_REPLICATE);
    }
  };
  if (SerialRows)
    run(cv::Range(0, blocks));
  else
    cv::parallel_for_(cv::Range(0, blocks), run, blocks);
}

IplStatus WarpQuad(const IplImage* src, IplImage* dst, const double quad[4][2], int flag, int interp,
                   WarpKind kind) {
  if (!quad || (flag != IPL_R_TO_Q && flag != IPL_Q_TO_R)) return Fail(IplStatus::BadArg);
  const int cvInterp = CvInterp(interp, false);
  if (cvInterp < 0) return Fail(IplStatus::BadArg);
  const bool smooth = (interp & IPL_SMOOTH_EDGE) != 0 && flag == IPL_R_TO_Q;
  Rect rs, rd;
  int sch, dch;
  if (IplStatus s = Channels(src, dst, rs, rd, sch, dch, false); s != IplStatus::Ok) return s;
  Quad q;
  std::memcpy(q, quad, sizeof q);
  const int orient = QuadOrientation(q);
  if (!orient) return Fail(IplStatus::BadQuad);
  const Rect& rect = flag == IPL_R_TO_Q ? rs : rd;
  if (rect.w < 2 || rect.h < 2) return Fail(IplStatus::BadQuad);
  const double rx0 = rect.x, ry0 = rect.y, rx1 = rect.x + rect.w - 1, ry1 = rect.y + rect.h - 1;
  try {
    // Source: the region (flag 0, positions relative to it) or the whole image.
    const Rect srcRect = flag == IPL_Q_TO_R ? Rect{0, 0, src->width, src->height, rs.coi} : rs;
    double ymin = q[0][1], ymax = ymin;
    for (const auto& p : q) {
      ymin = std::min(ymin, p[1]);
      ymax = std::max(ymax, p[1]);
    }
    // The area written: the quadrangle's box in the destination region
    // (widened by the pixels its edges touch), or the destination region.
    Rect area = rd;
    if (flag == IPL_R_TO_Q) {
      double x0 = q[0][0], x1 = x0;
      for (const auto& p : q) {
        x0 = std::min(x0, p[0]);
        x1 = std::max(x1, p[0]);
      }
      const double grow = smooth ? 1.0 : 0.0;
      auto clampTo = [](double v, int lo, int hi) { return int(std::clamp(v, double(lo), double(hi))); };
      const int ax0 = clampTo(std::floor(x0 - grow), rd.x, rd.x + rd.w);
      const int ax1 = clampTo(std::ceil(x1 + grow), rd.x - 1, rd.x + rd.w - 1);
      const int ay0 = clampTo(std::floor(ymin - grow), rd.y, rd.y + rd.h);
      const int ay1 = clampTo(std::ceil(ymax + grow), rd.y - 1, rd.y + rd.h - 1);
      if (ax1 < ax0 || ay1 < ay0) return Done();
      area = {ax0, ay0, ax1 - ax0 + 1, ay1 - ay0 + 1, rd.coi};
    }
    cv::Mat H;  // perspective, destination area -> source matrix
    if (kind == WarpKind::Perspective) {
      const cv::Point2f rectPts[4] = {{float(rx0), float(ry0)}, {float(rx1), float(ry0)},
                                      {float(rx1), float(ry1)}, {float(rx0), float(ry1)}};
      const cv::Point2f quadPts[4] = {{float(q[0][0]), float(q[0][1])}, {float(q[1][0]), float(q[1][1])},
                                      {float(q[2][0]), float(q[2][1])}, {float(q[3][0]), float(q[3][1])}};
      // rectangle -> quadrangle, in absolute coordinates of both images
      const cv::Mat toQuad = cv::getPerspectiveTransform(rectPts, quadPts, cv::DECOMP_LU);
      const cv::Mat toSource = (cv::Mat_<double>(3, 3) << 1, 0, -srcRect.x, 0, 1, -srcRect.y, 0, 0, 1);
      const cv::Mat fromArea = (cv::Mat_<double>(3, 3) << 1, 0, area.x, 0, 1, area.y, 0, 0, 1);
      H = flag == IPL_R_TO_Q ? toSource * toQuad.inv(cv::DECOMP_LU) * fromArea : toSource * toQuad * fromArea;
    }
    // Bilinear positions (and the perspective ones where a pixel's own
    // position must be known), absolute destination in, source matrix out.
    const InverseBilinear inverse(q);
    auto position = [&](int x, int y, double& sx, double& sy) {
      if (flag == IPL_R_TO_Q) {
        double u, v;
        if (!inverse.At(x, y, u, v)) return false;
        sx = rx0 + u * (rx1 - rx0) - srcRect.x;
        sy = ry0 + v * (ry1 - ry0) - srcRect.y;
        return true;
      }
      if (!H.empty()) {
        const double* h = H.ptr<double>();
        const double ax = x - area.x, ay = y - area.y, w = h[6] * ax + h[7] * ay + h[8];
        sx = (h[0] * ax + h[1] * ay + h[2]) / w;
        sy = (h[3] * ax + h[4] * ay + h[5]) / w;
        return true;
      }
      const double u = (x - rx0) / (rx1 - rx0), v = (y - ry0) / (ry1 - ry0);
      sx = (1 - u) * (1 - v) * q[0][0] + u * (1 - v) * q[1][0] + u * v * q[2][0] + (1 - u) * v * q[3][0];
      sy = (1 - u) * (1 - v) * q[0][1] + u * (1 - v) * q[1][1] + u * v * q[2][1] + (1 - u) * v * q[3][1];
      return true;
    };
    const cv::Mat S = SourceOf(src, srcRect, sch, dst);
    cv::Mat D = DestOf(dst, area, dch);
    if (flag == IPL_R_TO_Q && !H.empty() && !SerialRows && HomographyRows::Handles(S, cvInterp) &&
        D.type() == S.type()) {
      // Only the pixels that take the warp are worked out, each row's
      // straight into the destination: the others keep their bytes.
      const HomographyRows rows(S, H.ptr<double>(), D.size(), cvInterp);
      ForRowBlocks(area.h, 16, [&](int y0, int y1) {
        std::vector<uint8_t> edge(size_t(area.w) * 3);
        for (int y = y0; y < y1; ++y) {
          const int ay = area.y + y;
          const RowSpans sp = SpansOf(q, ymin, ymax, ay);
          uint8_t* d = D.ptr<uint8_t>(y);
          // Taken whole: [a, b], worked out in place.
          const int a = std::max(smooth ? sp.fa : sp.ca, area.x) - area.x;
          const int b = std::min(smooth ? sp.fb : sp.cb, area.x + area.w - 1) - area.x;
          if (a <= b) rows.Row(y, a, b + 1, d + size_t(a) * 3);
          if (!smooth) continue;
          // Mixed by their share: the rest of [ta, tb], on either side.
          const int ta = std::max(sp.ta - area.x, 0), tb = std::min(sp.tb - area.x, area.w - 1);
          auto mix = [&](int from, int to) {
            if (from > to) return;
            rows.Row(y, from, to + 1, edge.data());
            for (int x = from; x <= to; ++x) {
              const double c = Coverage(q, orient, area.x + x, ay);
              for (int i = 0; i < 3; ++i) d[x * 3 + i] = MixByShare(c, edge[size_t(x - from) * 3 + i], d[x * 3 + i]);
            }
          };
          if (a > b) {
            mix(ta, tb);
          } else {
            mix(ta, std::min(tb, a - 1));
            mix(std::max(ta, b + 1), tb);
          }
        }
      });
      Commit(D, dst, area, dch);
      return Done();
    }
    KeptRuns kept;
    if (flag == IPL_R_TO_Q) {
      // Everything of the box but the pixels that take the warp as it is.
      kept.Append(ParallelRuns(0, area.h, area.w, [&](int y, std::vector<Run>& runs) {
        const RowSpans sp = SpansOf(q, ymin, ymax, area.y + y);
        const int a = std::max(smooth ? sp.fa : sp.ca, area.x), b = std::min(smooth ? sp.fb : sp.cb, area.x + area.w - 1);
        if (a > b) {
          runs.push_back({y, 0, area.w});
          return;
        }
        if (a > area.x) runs.push_back({y, 0, a - area.x});
        if (b < area.x + area.w - 1) runs.push_back({y, b + 1 - area.x, area.w});
      }));
    } else {
      // A quadrangle reaching outside the source: the pixels it maps
      // there keep their value.
      bool inside = true;
      for (const auto& p : q)
        inside = inside && p[0] > -0.5 && p[1] > -0.5 && p[0] < src->width - 0.5 && p[1] < src->height - 0.5;
      if (!inside)
        kept.Append(ParallelRuns(0, area.h, area.w, [&](int y, std::vector<Run>& runs) {
          int start = -1;
          for (int x = 0; x <= area.w; ++x) {
            double sx = -1, sy = -1;
            const bool out = x < area.w && (!position(area.x + x, area.y + y, sx, sy) || !(sx > -0.5) ||
                                            !(sy > -0.5) || !(sx < src->width - 0.5) || !(sy < src->height - 0.5));
            if (out && start < 0) start = x;
            if (!out && start >= 0) {
              runs.push_back({y, start, x});
              start = -1;
            }
          }
        }));
    }
    kept.Save(D);
    const InverseBilinear::Target target{rx0, rx1, ry0, ry1, double(srcRect.x), double(srcRect.y)};
    WarpArea(S, D, area, cvInterp, H, [&](int x, int n, int y, float* mx, float* my) {
      if (flag == IPL_R_TO_Q) return inverse.Row(x, n, y, target, mx, my);
      for (int i = 0; i < n; ++i) {
        double sx = 0, sy = 0;
        if (!position(x + i, y, sx, sy) || !std::isfinite(sx) || !std::isfinite(sy)) sx = sy = 0;
        mx[i] = float(sx);
        my[i] = float(sy);
      }
    });
    if (!smooth) {
      kept.Restore(D);
    } else {
      // The pixels the edges cross take the warp by their share inside;
      // the others of a kept run lie wholly outside and take what was kept.
      kept.Restore(D, [&](const Run& r, uint8_t* d, const uint8_t* k, size_t px) {
        const int ay = area.y + r.y;
        const RowSpans sp = SpansOf(q, ymin, ymax, ay);
        const int t0 = std::clamp(sp.ta - area.x, r.x0, r.x1), t1 = std::clamp(sp.tb + 1 - area.x, t0, r.x1);
        std::memcpy(d, k, size_t(t0 - r.x0) * px);
        for (int x = t0; x < t1; ++x) {
          const double c = Coverage(q, orient, area.x + x, ay);
          uint8_t* dp = d + size_t(x - r.x0) * px;
          const uint8_t* kp = k + size_t(x - r.x0) * px;
          for (size_t i = 0; i < px; ++i) dp[i] = MixByShare(c, dp[i], kp[i]);
        }
        std::memcpy(d + size_t(t1 - r.x0) * px, k + size_t(t1 - r.x0) * px, size_t(r.x1 - t1) * px);
      });
    }
    Commit(D, dst, area, dch);
  } catch (const std::bad_alloc&) {
    return Fail(IplStatus::NoMemory);
  } catch (const cv::Exception&) {
    return Fail(IplStatus::NoMemory);
  }
  return Done();
}

}  // namespace

namespace {

// A length of the source region scaled by to/from, rounded, at least 1.
int64_t ResizedLength(int length, int to, int from) {
  return std::max<int64_t>(1, (int64_t(length) * to + from / 2) / from);
}

// Source rows a band of destination rows reads beyond those its own rows
// map to, by the layer's interpolation code; even when halving, so a band's
// first source row lands on a destination row. Doubling: nearest reads row
// y / 2, linear one row either side, cubic two; area's row below has no
// weight at this scale. Halving: nearest, linear and area read rows 2y and
// 2y + 1 at most, cubic 2y - 1 to 2y + 2.
constexpr int kDoublingMargin[4] = {0, 1, 2, 0};
constexpr int kHalvingMargin[4] = {0, 0, 2, 0};

// A band of destination rows written and copied while it is in the cache
// (the cores' shared cache: bands any smaller recompute too many rows past
// their own), of about this many bytes, and enough bands to keep every
// thread busy.
constexpr size_t kResizeBandBytes = size_t(2) << 20;
constexpr int kBandsPerThread = 3;

}  // namespace

IplStatus iplResize(const IplImage* src, IplImage* dst, int xDst, int xSrc, int yDst, int ySrc,
                    int interpolate) {
  if (xDst <= 0 || xSrc <= 0 || yDst <= 0 || ySrc <= 0) return Fail(IplStatus::BadArg);
  const int cvInterp = CvInterp(interpolate, true);
  if (cvInterp < 0) return Fail(IplStatus::BadArg);
  Rect rs, rd;
  int sch, dch;
  if (IplStatus s = Channels(src, dst, rs, rd, sch, dch, true); s != IplStatus::Ok) return s;
  if (rs.w == 0 || rs.h == 0) return Done();
  const int64_t ow64 = ResizedLength(rs.w, xDst, xSrc), oh64 = ResizedLength(rs.h, yDst, ySrc);
  if (ow64 > INT_MAX || oh64 > INT_MAX) return Fail(IplStatus::BadArg);
  const int ow = int(ow64), oh = int(oh64);
  const Rect out{rd.x, rd.y, std::min(ow, rd.w), std::min(oh, rd.h), rd.coi};
  if (out.w == 0 || out.h == 0) return Done();
  try {
    const cv::Mat S = SourceOf(src, rs, sch, dst);
    cv::Mat D = dch < 0 ? View(dst, out) : cv::Mat();
    const bool same = !D.empty() && D.type() == S.type();
    if (same && out.w == ow && out.h == oh) {
      // The whole result fits the destination: resampled straight into its
      // memory, with no matrix between (whose pages would be touched twice).
      cv::resize(S, D, cv::Size(ow, oh), 0, 0, cvInterp);
      return Done();
    }
    if (!SerialRows) {
      // Only the part that lands in the destination is worked out.
      cv::Mat C = same ? D : cv::Mat(out.h, out.w, S.type());
      if (ResizeCorner(S, C, ow, oh, cvInterp)) {
        if (!same) WriteRegion(C, dst, out, dch);
        return Done();
      }
    }
    if (ow > 65536 || oh > 65536) return Fail(IplStatus::BadArg);
    cv::Mat T;
    cv::resize(S, T, cv::Size(ow, oh), 0, 0, cvInterp);
    WriteRegion(T(cv::Rect(0, 0, out.w, out.h)), dst, out, dch);
  } catch (const std::bad_alloc&) {
    return Fail(IplStatus::NoMemory);
  } catch (const cv::Exception&) {
    return Fail(IplStatus::NoMemory);
  }
  return Done();
}

IplStatus iplResizeAndCopy(const IplImage* src, IplImage* dst, IplImage* copy, int xDst, int xSrc, int yDst,
                           int ySrc, int interpolate) {
  return ipl_detail::ResizeAndCopyInBands(src, dst, copy, xDst, xSrc, yDst, ySrc, interpolate, 0);
}

// OpenCV takes a resize's scale from the sizes it is given: a band of
// source rows resized to twice or half its rows has the whole call's scale
// exactly, and where the mapping's arithmetic has no rounding (the scale
// and its inverse powers of two) its rows map as in the whole call,
// provided the band's source starts on a row that maps to a whole
// destination row and reaches as far as the kernel reads.
IplStatus ipl_detail::ResizeAndCopyInBands(const IplImage* src, IplImage* dst, IplImage* copy, int xDst, int xSrc,
                                           int yDst, int ySrc, int interpolate, int bandRows) {
  if (!copy || xDst <= 0 || xSrc <= 0 || yDst <= 0 || ySrc <= 0) return Fail(IplStatus::BadArg);
  const int cvInterp = CvInterp(interpolate, true);
  if (cvInterp < 0) return Fail(IplStatus::BadArg);
  Rect rs, rd;
  int sch, dch;
  if (IplStatus s = Channels(src, dst, rs, rd, sch, dch, true); s != IplStatus::Ok) return s;
  const int64_t ow64 = rs.w > 0 ? ResizedLength(rs.w, xDst, xSrc) : 0;
  const int64_t oh64 = rs.h > 0 ? ResizedLength(rs.h, yDst, ySrc) : 0;
  if (ow64 > INT_MAX || oh64 > INT_MAX) return Fail(IplStatus::BadArg);
  const int ow = int(ow64), oh = int(oh64);
  const bool doubled = oh == 2 * rs.h, halved = rs.h == 2 * oh;
  const bool banded = !SerialRows && ow > 0 && oh > 0 && (doubled || halved) && src->depth == IplDepth::U8 &&
                      !src->roi && !dst->roi && !copy->roi && sch < 0 && dch < 0 && ow == dst->width &&
                      oh == dst->height && copy->width == dst->width && copy->height == dst->height &&
                      copy->nChannels == dst->nChannels && copy->depth == dst->depth && !Overlaps(src, dst) &&
                      !Overlaps(src, copy) && !Overlaps(dst, copy);
  if (!banded) {
    if (IplStatus s = iplResize(src, dst, xDst, xSrc, yDst, ySrc, interpolate); s != IplStatus::Ok) return s;
    return iplCopy(dst, copy);
  }
  const cv::Mat S = View(src, rs);
  const int code = (interpolate & ~IPL_SMOOTH_EDGE);
  {
    // By exactly two both ways the layer's own rows give the call's bytes
    // and write each row into both images at once.
    cv::Mat D = View(dst, Rect{0, 0, ow, oh, 0}), C = View(copy, Rect{0, 0, ow, oh, 0});
    if (ResizeByTwoIntoBoth(S, D, C, code, bandRows > 0 ? bandRows : 16)) return Done();
  }
  const int margin = doubled ? kDoublingMargin[code] : kHalvingMargin[code];
  const size_t rowBytes = size_t(ow) * size_t(PixelBytes(dst));
  if (bandRows <= 0) {
    const size_t enough = size_t(oh) / size_t(kBandsPerThread * std::max(1, cv::getNumThreads())) + 1;
    bandRows = int(std::max<size_t>(2, std::min(kResizeBandBytes / rowBytes, enough))) & ~1;
  }
  // A band works out `reach` rows past each end of its own, into its
  // neighbours' rows: the bands are done in two rounds, every other band in
  // each, so a band's reach lands only in bands of the other round, and a
  // band of the second round puts back from the copy the rows of the first
  // it reached over. A band must hold more rows than its neighbours reach.
  const int reach = doubled ? 2 * margin + 1 : margin / 2;
  bandRows = std::max(bandRows, 2 * reach + 2);
  const int bands = (oh + bandRows - 1) / bandRows;
  const auto row = [](const IplImage* image, int y) {
    return image->imageData + size_t(y) * size_t(image->widthStep);
  };
  // Bands that reach no row past their own (no margin, whole pairs of rows
  // when doubling) are done in one round.
  const int rounds = margin > 0 || (doubled && bandRows % 2) ? 2 : 1;
  for (int round = 0; round < rounds; ++round) {
    const int count = (bands - round + rounds - 1) / rounds;
    cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& r) {
      for (int b = rounds * r.start + round; b < rounds * r.end + round; b += rounds) {
        const int d0 = b * bandRows, d1 = std::min(oh, d0 + bandRows);
        // Source rows s0 .. s1 - 1; s0 maps to destination row e0.
        const int s0 = std::max(0, doubled ? d0 / 2 - margin : 2 * d0 - margin);
        const int s1 = std::min(rs.h, doubled ? (d1 + 1) / 2 + margin : 2 * d1 + margin);
        const int e0 = doubled ? 2 * s0 : s0 / 2, rows = doubled ? 2 * (s1 - s0) : (s1 - s0) / 2;
        cv::Mat band(rows, ow, S.type(), row(dst, e0), size_t(dst->widthStep));
        cv::resize(S.rowRange(s0, s1), band, band.size(), 0, 0, cvInterp);
        for (int y = d0; y < d1; ++y) std::memcpy(row(copy, y), row(dst, y), rowBytes);
        if (round == 1) {
          for (int y = e0; y < d0; ++y) std::memcpy(row(dst, y), row(copy, y), rowBytes);
          for (int y = d1; y < e0 + rows; ++y) std::memcpy(row(dst, y), row(copy, y), rowBytes);
        }
      }
    }, count);
  }
  return Done();
}

IplStatus iplGetRotateShift(double xCenter, double yCenter, double angle, double* xShift, double* yShift) {
  if (!xShift || !yShift) return Fail(IplStatus::BadArg);
  const double a = angle * kPi / 180.0, c = std::cos(a), s = std::sin(a);
  *xShift = xCenter - (xCenter * c - yCenter * s);
  *yShift = yCenter - (xCenter * s + yCenter * c);
  return Done();
}

IplStatus iplRotate(const IplImage* src, IplImage* dst, double angle, double xShift, double yShift,
                    int interpolate) {
  const int cvInterp = CvInterp(interpolate, false);
  if (cvInterp < 0 || !std::isfinite(angle) || !std::isfinite(xShift) || !std::isfinite(yShift))
    return Fail(IplStatus::BadArg);
  Rect rs, rd;
  int sch, dch;
  if (IplStatus s = Channels(src, dst, rs, rd, sch, dch, true); s != IplStatus::Ok) return s;
  if (rs.w == 0 || rs.h == 0 || rd.w == 0 || rd.h == 0) return Done();
  const double a = angle * kPi / 180.0, c = std::cos(a), s = std::sin(a);
  // Smoothed edges: the turned source region is a quadrangle, and the
  // pixels its edges cross take the turn by their share inside, as the
  // quadrangle warp mixes them.
  if ((interpolate & IPL_SMOOTH_EDGE) && rs.w >= 2 && rs.h >= 2 && src->depth == IplDepth::U8) {
    double q[4][2];
    const double corners[4][2] = {{0, 0}, {double(rs.w - 1), 0}, {double(rs.w - 1), double(rs.h - 1)},
                                  {0, double(rs.h - 1)}};
    for (int i = 0; i < 4; ++i) {
      q[i][0] = rd.x + c * corners[i][0] - s * corners[i][1] + xShift;
      q[i][1] = rd.y + s * corners[i][0] + c * corners[i][1] + yShift;
    }
    return WarpQuad(src, dst, q, IPL_R_TO_Q, interpolate, WarpKind::Perspective);
  }
  // Rows of the matrices are memory rows, so the counter-clockwise turn of
  // the bottom-up frame is the plain rotation matrix.
  const cv::Matx23d m(c, -s, xShift, s, c, yShift);
  const cv::Mat S = SourceOf(src, rs, sch, dst);
  cv::Mat D = DestOf(dst, rd, dch);
  cv::warpAffine(S, D, m, D.size(), cvInterp, cv::BORDER_TRANSPARENT);
  Commit(D, dst, rd, dch);
  return Done();
}

IplStatus iplMirror(const IplImage* src, IplImage* dst, int axis) {
  if (axis < -1 || axis > 1) return Fail(IplStatus::BadArg);
  Pair p;
  if (IplStatus s = MakePair(src, dst, p, true); s != IplStatus::Ok) return s;
  if (p.w == 0 || p.h == 0) return Done();
  const cv::Mat S = SourceOf(src, p.rs, p.sch, dst);
  cv::Mat D = DestOf(dst, p.rd, p.dch);
  // OpenCV's code 0 flips about the horizontal axis (rows), 1 about the vertical.
  cv::flip(S, D, axis);
  Commit(D, dst, p.rd, p.dch);
  return Done();
}

IplStatus iplRemap(const IplImage* src, const IplImage* xMap, const IplImage* yMap, IplImage* dst,
                   int interpolate) {
  const int cvInterp = CvInterp(interpolate, false);
  if (cvInterp < 0) return Fail(IplStatus::BadArg);
  Rect rs, rd, rx, ry;
  int sch, dch;
  if (IplStatus s = Channels(src, dst, rs, rd, sch, dch, true); s != IplStatus::Ok) return s;
  if (!xMap || !yMap || !xMap->imageData || !yMap->imageData) return Fail(IplStatus::BadArg);
  if (xMap->depth != IplDepth::F32 || yMap->depth != IplDepth::F32 || xMap->nChannels != 1 ||
      yMap->nChannels != 1)
    return Fail(IplStatus::BadArg);
  if (!Region(xMap, rx) || !Region(yMap, ry)) return Fail(IplStatus::BadRoi);
  const int w = std::min({rd.w, rx.w, ry.w}), h = std::min({rd.h, rx.h, ry.h});
  if (w == 0 || h == 0) return Done();
  try {
    const cv::Mat mx = View(xMap, {rx.x, rx.y, w, h, 0}), my = View(yMap, {ry.x, ry.y, w, h, 0});
    const Rect out{rd.x, rd.y, w, h, rd.coi};
    cv::Mat D = DestOf(dst, out, dch);
    // Positions outside the source image keep the destination pixel; the
    // edge pixels replicate. (OpenCV's transparent border would also keep
    // the pixels that read the last row or column.)
    const float maxX = float(src->width) - 0.5f, maxY = float(src->height) - 0.5f;
    KeptRuns kept;
    kept.Append(ParallelRuns(0, h, w, [&](int y, std::vector<Run>& runs) {
      const float* px = mx.ptr<float>(y);
      const float* py = my.ptr<float>(y);
      // Most rows lie wholly inside: one pass without branches finds them.
      int inside = 1;
      for (int x = 0; x < w; ++x)
        inside &= int(px[x] > -0.5f) & int(py[x] > -0.5f) & int(px[x] < maxX) & int(py[x] < maxY);
      if (inside) return;
      int start = -1;
      for (int x = 0; x <= w; ++x) {
        const bool outside = x < w && !(px[x] > -0.5f && py[x] > -0.5f && px[x] < maxX && py[x] < maxY);
        if (outside && start < 0) start = x;
        if (!outside && start >= 0) {
          runs.push_back({y, start, x});
          start = -1;
        }
      }
    }));
    kept.Save(D);
    const cv::Mat S = SourceOf(src, {0, 0, src->width, src->height, 0}, sch, dst);
    cv::remap(S, D, mx, my, cvInterp, cv::BORDER_REPLICATE);
    kept.Restore(D);
    Commit(D, dst, out, dch);
  } catch (const std::bad_alloc&) {
    return Fail(IplStatus::NoMemory);
  } catch (const cv::Exception&) {
    return Fail(IplStatus::NoMemory);
  }
  return Done();
}

IplStatus iplWarpBilinearQ(const IplImage* src, IplImage* dst, const double quad[4][2], int warpFlag,
                           int interpolate) {
  return WarpQuad(src, dst, quad, warpFlag, interpolate, WarpKind::Bilinear);
}

IplStatus iplWarpPerspectiveQ(const IplImage* src, IplImage* dst, const double quad[4][2], int warpFlag,
                              int interpolate) {
  return WarpQuad(src, dst, quad, warpFlag, interpolate, WarpKind::Perspective);
}
