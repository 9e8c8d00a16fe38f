// The two-pass mesh warp: the first pass moves every row sideways so that
// the source mesh's vertical curves land on the destination's, the second
// moves every column so that the horizontal curves do; curves through the
// nodes are linear or Catmull-Rom, and each line is resampled by Fant's
// area-averaging.
//
// Frames: the nodes and the curves are in picture coordinates (y down), so
// the rows are taken from the top (memory row MaxY - y) and the columns are
// walked from their top row down (copied out with the top row first).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "effects/RowPass.h"
#include "shell/SDIMain.h"
#include "warps/WarpObjects.h"

namespace {

// The curve through (x1, y1) at the positions x2, by the chosen rule.
void Interp(bool linear, const double* x1, const double* y1, int n1, const double* x2, double* y2, int n2) {
  if (linear || !TBrevantForm::InterpolateCatmullRom(x1, y1, n1, x2, y2, n2))
    TBrevantForm::InterpolateLinear(x1, y1, n1, x2, y2, n2);
}

// The curves at many positions: a curve is made of pieces (a segment, an
// interval of the spline), and the positions up to the next change of
// piece share its coefficients. Where the processor has them, runs of
// positions go through vector lanes, each lane doing the plain operations
// in their order (no fused multiply-adds: the whole region keeps them
// apart), so the values are the plain loop's.
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

template <int L>
struct Lanes;
template <>
struct Lanes<4> {
  typedef double V __attribute__((vector_size(32)));
  typedef long long M __attribute__((vector_size(32)));
};
template <>
struct Lanes<8> {
  typedef double V __attribute__((vector_size(64)));
  typedef long long M __attribute__((vector_size(64)));
};

// Whether any lane of a comparison holds.
template <class M>
[[gnu::always_inline]] inline bool Any(const M& m) {
  if constexpr (sizeof(M) == 64) {
    const auto h = __builtin_shufflevector(m, m, 0, 1, 2, 3) | __builtin_shufflevector(m, m, 4, 5, 6, 7);
    const auto q = __builtin_shufflevector(h, h, 0, 1) | __builtin_shufflevector(h, h, 2, 3);
    return (q[0] | q[1]) != 0;
  } else {
    const auto q = __builtin_shufflevector(m, m, 0, 1) | __builtin_shufflevector(m, m, 2, 3);
    return (q[0] | q[1]) != 0;
  }
}

// A segment of the straight-line curve. Positions step at most one segment
// forward each: positions that skip nodes lag behind, as this
// interpolation always did.
struct LinearPiece {
  const double *x1, *y1;
  int length1, k = 0;
  double xa, ya, xb, yb, rise = 0, run = 0;
  bool flat = false;
  LinearPiece(const double* x1_, const double* y1_, int length1_)
      : x1(x1_), y1(y1_), length1(length1_), xa(x1[0]), ya(y1[0]), xb(x1[1]), yb(y1[1]) {
    Set();
  }
  void Set() {
    flat = xb == xa;  // two nodes on one row or column: a step
    rise = yb - ya;
    run = xb - xa;
  }
  bool Beyond(double p) const { return p > x1[k] && k < length1 - 1; }
  void Next(double) {
    xa = x1[k];
    ya = y1[k];
    xb = x1[k + 1];
    yb = y1[k + 1];
    ++k;
    Set();
  }
  template <class M, class V>
  [[gnu::always_inline]] bool AnyBeyond(const V& p) const {
    return k < length1 - 1 && Any<M>(p > x1[k]);
  }
  // (ya - 0 is ya, whatever its sign, in vector lanes too.)
  template <class T>
  [[gnu::always_inline]] void At(const T& p, T& y) const {
    y = flat ? ya - T{} : ya + rise * (p - xa) / run;
  }
};

// An interval of the Catmull-Rom spline and its Horner coefficients.
struct CatmullRomPiece {
  const double *x1, *y1;
  int length1;
  bool increasing;
  double p1 = 0, p3, a0 = 0, a1 = 0, a2 = 0, a3 = 0;
  bool step = false;  // the interval has no width: its first value holds
  CatmullRomPiece(const double* x1_, const double* y1_, int length1_, double first)
      : x1(x1_), y1(y1_), length1(length1_), increasing(x1[0] < x1[1]), p3(increasing ? first - 1 : first + 1) {}
  bool Beyond(double p) const { return increasing ? p > p3 : p < p3; }
  void Next(double p2) {
    int j = 0;
    while (j < length1 && !(increasing ? p2 <= x1[j] : p2 >= x1[j])) ++j;
    if (j < length1 && (increasing ? p2 < x1[j] : p2 > x1[j])) --j;
    j = std::clamp(j, 0, length1 - 2);
    p1 = x1[j];
    p3 = x1[j + 1];
    const int j1 = std::max(j - 1, 0), j2 = std::min(j + 2, length1 - 1);
    step = p3 == p1;
    if (step) {
      a0 = y1[j];
      a1 = a2 = a3 = 0;
    } else {
      const double dx = 1 / (p3 - p1);
      const double dy = (y1[j + 1] - y1[j]) * dx;
      // A tangent across a span of no width takes the interval's slope.
      const double w1 = p3 - x1[j1], w2 = x1[j2] - p1;
      const double yd1 = w1 != 0 ? (y1[j + 1] - y1[j1]) * (1 / w1) : dy;
      const double yd2 = w2 != 0 ? (y1[j2] - y1[j]) * (1 / w2) : dy;
      a0 = y1[j];
      a1 = yd1;
      a2 = dx * (3 * dy - 2 * yd1 - yd2);
      a3 = dx * dx * (-2 * dy + yd1 + yd2);
    }
  }
  template <class M, class V>
  [[gnu::always_inline]] bool AnyBeyond(const V& p) const {
    return Any<M>(increasing ? p > p3 : p < p3);
  }
  template <class T>
  [[gnu::always_inline]] void At(const T& p2, T& y) const {
    const T t = p2 - p1;
    y = step ? a0 - T{} : ((a3 * t + a2) * t + a1) * t + a0;
  }
};

// y2[i] = the curve at x2[i], the piece changed where a position lies
// beyond it; after each position worked alone, whole vectors of positions
// (L lanes) while none of them lies beyond the piece. L = 1: the plain loop.
template <int L, class Piece>
[[gnu::always_inline]] inline void Runs(Piece& piece, const double* x2, double* y2, int n) {
  for (int i = 0; i < n;) {
    if (piece.Beyond(x2[i])) piece.Next(x2[i]);
    piece.At(x2[i], y2[i]);
    ++i;
    if constexpr (L > 1) {
      using V = typename Lanes<L>::V;
      using M = typename Lanes<L>::M;
      for (; i + L <= n; i += L) {
        V p;
        std::memcpy(&p, x2 + i, sizeof p);
        if (piece.template AnyBeyond<M>(p)) break;
        V y;
        piece.At(p, y);
        std::memcpy(y2 + i, &y, sizeof y);
      }
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MESH_WIDE_RUNS 1
template <class Piece>
[[gnu::target("avx512f")]] void Runs8(Piece& piece, const double* x2, double* y2, int n) {
  Runs<8>(piece, x2, y2, n);
}
template <class Piece>
[[gnu::target("avx2")]] void Runs4(Piece& piece, const double* x2, double* y2, int n) {
  Runs<4>(piece, x2, y2, n);
}
#else
#define MESH_WIDE_RUNS 0
#endif

template <class Piece>
void CurveAt(Piece& piece, const double* x2, double* y2, int n) {
#if MESH_WIDE_RUNS
  static const bool avx512 = __builtin_cpu_supports("avx512f"), avx2 = __builtin_cpu_supports("avx2");
  const int most = MeshVectorLanes > 0 ? MeshVectorLanes : 8;
  if (avx512 && most >= 8) return Runs8(piece, x2, y2, n);
  if (avx2 && most >= 4) return Runs4(piece, x2, y2, n);
#endif
  Runs<1>(piece, x2, y2, n);
}

#pragma GCC diagnostic pop
#pragma GCC pop_options

}  // namespace

void TBrevantForm::InterpolateLinear(const double* x1, const double* y1, int length1, const double* x2, double* y2,
                                     int length2) {
  if (length1 < 2 || length2 <= 0) {
    for (int i = 0; i < length2; ++i) y2[i] = length1 > 0 ? y1[0] : 0.0;
    return;
  }
  LinearPiece piece(x1, y1, length1);
  CurveAt(piece, x2, y2, length2);
}

bool TBrevantForm::InterpolateCatmullRom(const double* x1, const double* y1, int length1, const double* x2,
                                         double* y2, int length2) {
  if (length1 < 2 || length2 <= 0) return false;
  const bool increasing = x1[0] < x1[1];
  if (increasing ? !(x2[0] >= x1[0] && x2[length2 - 1] <= x1[length1 - 1])
                 : !(x2[0] <= x1[0] && x2[length2 - 1] >= x1[length1 - 1]))
    return false;
  CatmullRomPiece piece(x1, y1, length1, x2[0]);
  CurveAt(piece, x2, y2, length2);
  return true;
}

namespace {

// Where destination position x falls in the source line, x lying in the
// map's segment u; held to the line, and a segment without width counts as
// a step.
double PositionIn(int length, const double* map, int u, int x) {
  const double width = map[u + 1] - map[u];
  double p = width > 0 ? u + (x - map[u]) / width : double(u);
  if (!(p >= 0)) p = 0;  // NaN too
  return std::min(p, double(length));
}

// inpos[x] (x = 0..length) for the whole line. One line's positions serve
// its three channels.
void SourcePositions(int length, const double* map, double* inpos) {
  int u = 0;
  for (int x = 0; x < length; ++x) {
    while (u < length - 1 && map[u + 1] < x) ++u;
    inpos[x] = PositionIn(length, map, u, x);
  }
  inpos[length] = length;
}

// Fant's area-averaging of a line of N-byte pixels (`inStep` bytes apart,
// written `outStep` bytes apart) through its source positions. Where the
// segments fall depends on the positions alone, so the N channels share
// every step of the walk.
template <int N>
void ResampleThrough(const uint8_t* source, int64_t inStep, uint8_t* destination, int64_t outStep, int length,
                     const double* inpos) {
  // The source samples are read in order; past the last, the last repeats.
  auto load = [&](int k, double* s) {
    const uint8_t* p = source + std::min(k, length - 1) * inStep;
    for (int c = 0; c < N; ++c) s[c] = double(p[c]);
  };
  double inseg = 1, outseg = inpos[1], size = outseg;
  double acc[N] = {}, s0[N], s1[N];
  load(0, s0);
  load(1, s1);
  int next = 2;
  uint8_t* out = destination;
  int u = 1;
  while (u < length) {
    if (inseg < outseg) {
      for (int c = 0; c < N; ++c) acc[c] += (inseg * s0[c] + (1 - inseg) * s1[c]) * inseg;
      outseg -= inseg;
      inseg = 1;
      for (int c = 0; c < N; ++c) s0[c] = s1[c];
      load(next++, s1);
    } else {
      for (int c = 0; c < N; ++c) {
        const double val = inseg * s0[c] + (1 - inseg) * s1[c];
        double a = acc[c] + val * outseg;
        // A destination sample no source reaches takes the sample at hand.
        a = size > 0 ? a / size : val;
        out[c] = a > 0 ? uint8_t(std::min(a, 255.0)) : 0;  // NaN gives 0
        acc[c] = 0;
      }
      out += outStep;
      inseg -= outseg;
      outseg = inpos[u + 1] - inpos[u];
      size = outseg;
      ++u;
    }
  }
}

// GCC's target pragmas, which clang does not follow, mark this code.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MESH_AVX2_LINES 1
#pragma GCC push_options
#pragma GCC target("avx2")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// 8 x 8 four-byte words turned in registers: c[j] takes word j of each r[i].
__attribute__((always_inline)) inline void Turn8x8(const __m256i (&r)[8], __m256i (&c)[8]) {
  __m256i t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
  }
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  for (int j = 0; j < 4; ++j) {
    c[j] = _mm256_permute2x128_si256(u[j], u[4 + j], 0x20);
    c[j + 4] = _mm256_permute2x128_si256(u[j], u[4 + j], 0x31);
  }
}

// ResampleThrough<3> with a pixel's three channels in the lanes of one
// vector (the fourth lane idle): every lane does the operations the plain
// walk does on its channel, in its order and without fused multiply-adds,
// so the bytes are the same; the three divisions of a sample become one.
// The source's pixels are at least 3 bytes apart and forward (inStep >= 3):
// a sample is widened as it is reached, from four bytes read at once (the
// fourth lane takes a byte before the next pixel's end and is never
// stored); the line's last sample, which may have no byte after it, is
// widened beforehand.
//
// With `spill`, the byte after each written pixel but the last is written
// again later (or never read), and each pixel is stored as four bytes.
// One step of the walk at a time.
struct PixelWalk {
  const uint8_t* source;
  int64_t inStep;
  uint8_t* out;
  int64_t outStep;
  bool spill;
  int length;
  const double* inpos;
  __m256d last, acc, s0, s1;
  double inseg, outseg, size;
  int next, u;

  PixelWalk(const uint8_t* source_, int64_t inStep_, uint8_t* destination, int64_t outStep_, bool spill_, int length_,
            const double* inpos_)
      : source(source_), inStep(inStep_), out(destination), outStep(outStep_), spill(spill_), length(length_),
        inpos(inpos_) {
    const uint8_t* end = source + int64_t(length - 1) * inStep;
    last = _mm256_setr_pd(end[0], end[1], end[2], 0);
    acc = _mm256_setzero_pd();
    s0 = Sample(0);
    s1 = Sample(1);
    inseg = 1;
    outseg = size = inpos[1];
    next = 2;
    u = 1;
  }
  bool Live() const { return u < length; }
  __attribute__((always_inline)) __m256d Sample(int k) const {
    if (k >= length - 1) return last;
    uint32_t bytes;
    std::memcpy(&bytes, source + k * inStep, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(bytes))));
  }
  __attribute__((always_inline)) void Step() {
    const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
    const __m256d in = _mm256_set1_pd(inseg);
    const __m256d val = _mm256_add_pd(_mm256_mul_pd(in, s0), _mm256_mul_pd(_mm256_sub_pd(one, in), s1));
    if (inseg < outseg) {
      acc = _mm256_add_pd(acc, _mm256_mul_pd(val, in));
      outseg -= inseg;
      inseg = 1;
      s0 = s1;
      s1 = Sample(next++);
    } else {
      __m256d a = _mm256_add_pd(acc, _mm256_mul_pd(val, _mm256_set1_pd(outseg)));
      a = size > 0 ? _mm256_div_pd(a, _mm256_set1_pd(size)) : val;
      // min(a, 255) where a > 0, else 0 (NaN too), then truncated.
      a = _mm256_and_pd(_mm256_min_pd(a, top), _mm256_cmp_pd(a, zero, _CMP_GT_OQ));
      __m128i b = _mm256_cvttpd_epi32(a);
      b = _mm_packus_epi16(_mm_packus_epi32(b, b), b);
      const uint32_t bytes = uint32_t(_mm_cvtsi128_si32(b));
      if (spill && u < length - 1) {
        std::memcpy(out, &bytes, 4);
      } else {
        out[0] = uint8_t(bytes);
        out[1] = uint8_t(bytes >> 8);
        out[2] = uint8_t(bytes >> 16);
      }
      acc = zero;
      out += outStep;
      inseg -= outseg;
      outseg = inpos[u + 1] - inpos[u];
      size = outseg;
      ++u;
    }
  }
};

// One line walked, and two lines walked together, a step of each in turn:
// each walk is a chain of steps that wait on each other, and the processor
// runs the other line's step in the meantime.
void ResampleOneAvx2(const uint8_t* source, int64_t inStep, uint8_t* destination, int64_t outStep, bool spill,
                     int length, const double* inpos) {
  PixelWalk a(source, inStep, destination, outStep, spill, length, inpos);
  while (a.Live()) a.Step();
}

void ResampleTwoAvx2(const uint8_t* source, const uint8_t* source2, int64_t inStep, uint8_t* destination,
                     uint8_t* destination2, int64_t outStep, bool spill, bool spill2, int length, const double* inpos,
                     const double* inpos2) {
  PixelWalk a(source, inStep, destination, outStep, spill, length, inpos);
  PixelWalk b(source2, inStep, destination2, outStep, spill2, length, inpos2);
  while (a.Live() && b.Live()) {
    a.Step();
    b.Step();
  }
  while (a.Live()) a.Step();
  while (b.Live()) b.Step();
}

// SourcePositions with four positions to a vector: the segments found
// first, then the divisions four at a time, each lane doing the plain
// operations on its position.
void SourcePositionsAvx2(int length, const double* map, double* inpos, int* segment) {
  // Where the map never falls (no node folded back, no NaN), the segment
  // the forward search stops in for x is the number of map[1..length-1]
  // below x: each k is counted from x = floor(map[k]) + 1 on, and the
  // counts are summed, with no branch that depends on the map.
  const __m256d zero = _mm256_setzero_pd(), end = _mm256_set1_pd(double(length));
  __m256d falls = zero;  // not (map[k] <= map[k + 1]), NaN too
  int k = 1;
  for (; k + 4 < length; k += 4)
    falls = _mm256_or_pd(falls, _mm256_cmp_pd(_mm256_loadu_pd(map + k), _mm256_loadu_pd(map + k + 1), _CMP_NLE_UQ));
  bool rising = _mm256_movemask_pd(falls) == 0;
  for (; k + 1 < length; ++k) rising &= map[k] <= map[k + 1];
  if (rising) {
    std::fill_n(segment, length + 1, 0);
    // From floor(map[k]) + 1, held to 0..length (a NaN, alone on a line of
    // two, to 0).
    auto from = [&](double m) {
      const double f = std::floor(m) + 1;
      return int(std::min(f > 0 ? f : 0.0, double(length)));
    };
    const __m256d one = _mm256_set1_pd(1.0);
    for (k = 1; k + 4 <= length; k += 4) {
      const __m256d f = _mm256_add_pd(_mm256_floor_pd(_mm256_loadu_pd(map + k)), one);
      // max gives its second operand where the first is NaN.
      alignas(16) int at[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(f, zero), end)));
      ++segment[at[0]];
      ++segment[at[1]];
      ++segment[at[2]];
      ++segment[at[3]];
    }
    for (; k < length; ++k) ++segment[from(map[k])];
    int below = 0;
    for (int x = 0; x < length; ++x) segment[x] = below += segment[x];
  } else {
    int u = 0;
    for (int x = 0; x < length; ++x) {
      while (u < length - 1 && map[u + 1] < x) ++u;
      segment[x] = u;
    }
  }
  int x = 0;
  for (; x + 4 <= length; x += 4) {
    const __m128i us = _mm_loadu_si128(reinterpret_cast<const __m128i*>(segment + x));
    // Each segment's two ends in one load, then the four pairs turned into
    // the four starts and the four ends (quicker than two gathers).
    const __m256d a = _mm256_set_m128d(_mm_loadu_pd(map + segment[x + 2]), _mm_loadu_pd(map + segment[x])),
                  b = _mm256_set_m128d(_mm_loadu_pd(map + segment[x + 3]), _mm_loadu_pd(map + segment[x + 1]));
    const __m256d m0 = _mm256_unpacklo_pd(a, b), m1 = _mm256_unpackhi_pd(a, b);
    const __m256d uu = _mm256_cvtepi32_pd(us);
    const __m256d xx = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3)));
    const __m256d width = _mm256_sub_pd(m1, m0);
    __m256d p = _mm256_add_pd(uu, _mm256_div_pd(_mm256_sub_pd(xx, m0), width));
    p = _mm256_blendv_pd(uu, p, _mm256_cmp_pd(width, zero, _CMP_GT_OQ));
    p = _mm256_and_pd(p, _mm256_cmp_pd(p, zero, _CMP_GE_OQ));  // NaN too
    p = _mm256_blendv_pd(p, end, _mm256_cmp_pd(end, p, _CMP_LT_OQ));
    _mm256_storeu_pd(inpos + x, p);
  }
  for (; x < length; ++x) inpos[x] = PositionIn(length, map, segment[x], x);
  inpos[length] = length;
}
#pragma GCC diagnostic pop
#pragma GCC pop_options

// SourcePositionsAvx2 with eight to a vector, by segments where the map
// rises: the x of segment u are then the integers with map[u] < x <=
// map[u + 1] (segment 0 takes every x from 0, the last every x up to
// length - 1), one run after another. Eight segments at a time give their
// first x and the one or two after it, each divided as PositionIn divides
// (so the values are the plain ones), and the x a segment has are packed in
// order from where the last chunk ended. Where a chunk has a segment of more
// than three x (a map stretched past three times, and often the first
// segment), each x's segment is noted and the x are divided eight at a
// time, as where the map falls.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,bmi2,popcnt")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12's headers start some of these from an undefined vector.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// PositionIn's operations lane by lane: positions xx in segments uu, which
// start at m0 and are `width` wide, on a line `end` long.
[[gnu::always_inline]] inline __m512d PositionsIn512(__m512d end, __m512d uu, __m512d xx, __m512d m0, __m512d width) {
  const __m512d zero = _mm512_setzero_pd();
  __m512d p = _mm512_add_pd(uu, _mm512_div_pd(_mm512_sub_pd(xx, m0), width));
  p = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(width, zero, _CMP_GT_OQ), uu, p);
  p = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(p, zero, _CMP_GE_OQ), p);  // NaN too
  return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(end, p, _CMP_LT_OQ), p, end);
}

// inpos[from..to - 1] through segment[from..to - 1], eight at a time.
void PositionsThroughSegments512(int length, const double* map, double* inpos, const int* segment, int from,
                                 int to) {
  const __m512d end = _mm512_set1_pd(double(length));
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  int x = from;
  for (; x + 8 <= to; x += 8) {
    const __m256i us = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(segment + x));
    // Each segment's two ends in one load, as SourcePositionsAvx2 takes
    // them (quicker than gathers here too).
    const int* at = segment + x;
    auto ends = [&](int a, int b, int c, int d) {
      return _mm512_insertf64x4(
          _mm512_castpd256_pd512(_mm256_set_m128d(_mm_loadu_pd(map + at[b]), _mm_loadu_pd(map + at[a]))),
          _mm256_set_m128d(_mm_loadu_pd(map + at[d]), _mm_loadu_pd(map + at[c])), 1);
    };
    const __m512d a = ends(0, 2, 4, 6), b = ends(1, 3, 5, 7);
    const __m512d m0 = _mm512_unpacklo_pd(a, b), m1 = _mm512_unpackhi_pd(a, b);
    const __m512d uu = _mm512_cvtepi32_pd(us);
    const __m512d xx = _mm512_cvtepi32_pd(_mm256_add_epi32(_mm256_set1_epi32(x), lane));
    _mm512_storeu_pd(inpos + x, PositionsIn512(end, uu, xx, m0, _mm512_sub_pd(m1, m0)));
  }
  for (; x < to; ++x) inpos[x] = PositionIn(length, map, segment[x], x);
}

// inpos[0..length - 1] by segments; false, with inpos[0..length - 1] not
// all written, where the map falls (nothing is written past inpos[length -
// 1] then either: a chunk is checked before it writes).
bool PositionsBySegments512(int length, const double* map, double* inpos, int* segment) {
  const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0), end = _mm512_set1_pd(double(length)),
                top = _mm512_set1_pd(double(length - 1)), none = _mm512_set1_pd(-1.0);
  const __m512d lane = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);
  // Each segment's first x and the one after side by side, for the first
  // four segments of a chunk and for the last four.
  const __m512i low = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11), high = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
  // And the three x of each: the first and second x of a vector's lanes,
  // then the third.
  const __m512i firsts[] = {_mm512_setr_epi64(0, 8, 0, 1, 9, 0, 2, 10), _mm512_setr_epi64(0, 3, 11, 0, 4, 12, 0, 5),
                            _mm512_setr_epi64(13, 0, 6, 14, 0, 7, 15, 0)};
  const __m512i thirds[] = {_mm512_setr_epi64(0, 1, 8, 3, 4, 9, 6, 7), _mm512_setr_epi64(10, 1, 2, 11, 4, 5, 12, 7),
                            _mm512_setr_epi64(0, 13, 2, 3, 14, 5, 6, 15)};
  int x = 0, noted = -1;  // noted: where x with their segments noted start
  for (int u = 0; u < length; u += 8) {
    const int left = length - u;  // segments from u on
    const __mmask8 live = left >= 8 ? 0xff : __mmask8((1u << left) - 1);
    const __m512d m0 = _mm512_maskz_loadu_pd(live, map + u), m1 = _mm512_maskz_loadu_pd(live, map + u + 1);
    // The pairs map[k], map[k + 1] with 1 <= k < length - 1 (NaN falls).
    __mmask8 pairs = left - 1 >= 8 ? 0xff : __mmask8((1u << (left - 1)) - 1);
    if (u == 0) pairs &= 0xfe;
    if (_mm512_mask_cmp_pd_mask(pairs, m0, m1, _CMP_NLE_UQ)) return false;
    // First and last x, held to the line before any conversion; a NaN end
    // (map[1] of a two-pixel line) is passed by no x, as in the search.
    __m512d first = _mm512_max_pd(
        _mm512_min_pd(_mm512_add_pd(_mm512_roundscale_pd(m0, _MM_FROUND_TO_NEG_INF), one), end), zero);
    __m512d last = _mm512_max_pd(_mm512_min_pd(_mm512_roundscale_pd(m1, _MM_FROUND_TO_NEG_INF), top), none);
    if (u == 0) first = _mm512_mask_mov_pd(first, 1, zero);
    // The last segment takes every x up to length - 1, whatever map[length].
    if (left <= 8) last = _mm512_mask_mov_pd(last, __mmask8(1u << (left - 1)), top);
    const __mmask8 a = _mm512_mask_cmp_pd_mask(live, first, last, _CMP_LE_OQ);
    const __m512d second = _mm512_add_pd(first, one);
    const __mmask8 b = _mm512_mask_cmp_pd_mask(live, second, last, _CMP_LE_OQ);
    const __m512d third = _mm512_add_pd(second, one);
    const __mmask8 c = b ? _mm512_mask_cmp_pd_mask(live, third, last, _CMP_LE_OQ) : 0;
    if (c && _mm512_mask_cmp_pd_mask(live, _mm512_add_pd(third, one), last, _CMP_LE_OQ)) {
      // Each x's segment noted, the divisions left for the run of such
      // chunks to go through together.
      if (noted < 0) noted = x;
      alignas(64) double ends[8];
      _mm512_store_pd(ends, last);
      for (int i = 0; i < 8 && i < left; ++i) {
        // Eight at a time while they stay inside the line (the next
        // segment's write over the ones past this segment's end).
        const int next = int(ends[i]) + 1;
        const __m256i at = _mm256_set1_epi32(u + i);
        for (int t = x; t < next; t += 8)
          if (t + 8 <= length)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(segment + t), at);
          else
            std::fill(segment + t, segment + next, u + i);
        x = std::max(x, next);
      }
      continue;
    }
    if (noted >= 0) {
      PositionsThroughSegments512(length, map, inpos, segment, noted, x);
      noted = -1;
    }
    const __m512d uu = _mm512_add_pd(_mm512_set1_pd(double(u)), lane), width = _mm512_sub_pd(m1, m0);
    auto at = [&](__m512d xx) { return PositionsIn512(end, uu, xx, m0, width); };
    // The n packed first in `packed` go to x on; whole vectors while they
    // end inside the line (the lanes past n are written again after).
    auto put = [&](__m512d packed, __mmask8 valid) {
      const int n = _mm_popcnt_u32(valid);
      if (x + 8 <= length)
        _mm512_storeu_pd(inpos + x, packed);
      else
        _mm512_mask_storeu_pd(inpos + x, __mmask8((1u << n) - 1), packed);
      x += n;
    };
    const __m512d pa = at(first);
    // Where no segment has a second x (a map squeezed here), the first x
    // alone; where none has a third, the first two.
    if (!b) {
      put(_mm512_maskz_compress_pd(a, pa), a);
      continue;
    }
    const __m512d pb = at(second);
    if (!c) {
      const unsigned both = _pdep_u32(a, 0x5555) | _pdep_u32(b, 0xaaaa);
      put(_mm512_maskz_compress_pd(__mmask8(both), _mm512_permutex2var_pd(pa, low, pb)), __mmask8(both));
      put(_mm512_maskz_compress_pd(__mmask8(both >> 8), _mm512_permutex2var_pd(pa, high, pb)), __mmask8(both >> 8));
      continue;
    }
    // A third x (a map stretched up to three times here): each segment's
    // three in order make 24 lanes, the first and second x of a vector
    // taken together, then the third put in.
    const __m512d pc = at(third);
    const unsigned all = _pdep_u32(a, 0x249249) | _pdep_u32(b, 0x492492) | _pdep_u32(c, 0x924924);
    for (int v = 0; v < 3; ++v) {
      const __m512d ab = _mm512_permutex2var_pd(pa, firsts[v], pb);
      put(_mm512_maskz_compress_pd(__mmask8(all >> (8 * v)), _mm512_permutex2var_pd(ab, thirds[v], pc)),
          __mmask8(all >> (8 * v)));
    }
  }
  if (noted >= 0) PositionsThroughSegments512(length, map, inpos, segment, noted, x);
  return true;
}

void SourcePositionsAvx512(int length, const double* map, double* inpos, int* segment) {
  if (!PositionsBySegments512(length, map, inpos, segment)) {
    // The forward search, then the divisions.
    int u = 0;
    for (int x = 0; x < length; ++x) {
      while (u < length - 1 && map[u + 1] < x) ++u;
      segment[x] = u;
    }
    PositionsThroughSegments512(length, map, inpos, segment, 0, length);
  }
  inpos[length] = length;
}
#pragma GCC diagnostic pop
#pragma GCC pop_options
#else
#define MESH_AVX2_LINES 0
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MESH_AVX512_LINES 1
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx512bw,avx512dq,avx512vbmi")
// The target brings fused multiply-adds, which the plain walk has not.
#pragma GCC optimize("fp-contract=off")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12's headers start some of these from an undefined vector.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The walk with a line in each lane of a vector: up to eight lines walked
// together, each output of every line at once. Whether a step of the walk
// goes into the source or out to the destination depends on the positions
// alone, never on the pixels: for each destination sample, the walk's inseg
// on arriving (in), its size, the number m of steps into the source before
// it is written and the outseg then left (out). The first step into the
// source subtracts inseg from the size; each further one finds inseg = 1
// and subtracts exactly 1 (a difference of numbers far below 2^53), so m =
// ceil(size - inseg) and out = size - inseg - (m - 1) when size - inseg > 0,
// and the inseg left over, 1 - out, is m - (size - inseg) rounded once, as
// the walk rounds it. Then the sample: with no step in, val = in s0 + (1 -
// in) s1 and the sample is val out / size; with m steps, (in s0 + (1 - in)
// s1) in, plus s1 ... s(m-1) (a step with inseg 1 takes val = s0 exactly),
// plus sm out, over size. Each lane does the plain walk's operations in its
// order, with no fused multiply-adds (only the walk's additions to an
// accumulator of 0 are left out: they change no more than the sign of a
// zero, which gives byte 0 either way). The lanes' steps wait on nothing
// but their own line's last inseg, so eight chains run in the time of one.

// Channel c of eight pixels (each the low three bytes of a word), as doubles.
template <int c>
__attribute__((always_inline)) inline __m512d Channel(__m256i words) {
  // Each word's byte c, within the word's 128-bit half.
  const __m256i pick = _mm256_add_epi32(_mm256_set1_epi32(int(0x80808000u | c)), _mm256_setr_epi32(0, 4, 8, 12, 0, 4, 8, 12));
  return _mm512_cvtepi32_pd(_mm256_shuffle_epi8(words, pick));
}

// Byte b of each eight-byte word (a sample and the next, three bytes each),
// as doubles.
template <int b>
__attribute__((always_inline)) inline __m512d ByteOfEach64(__m512i words) {
  const __m512i pick = _mm512_setr_epi32(b, 8 + b, 16 + b, 24 + b, 32 + b, 40 + b, 48 + b, 56 + b, 0, 0, 0, 0, 0, 0, 0, 0);
  // Only byte 0 of each of the low eight dwords taken, the others zero.
  return _mm512_cvtepi32_pd(_mm512_castsi512_si256(_mm512_maskz_permutexvar_epi8(0x11111111ull, pick, words)));
}

// The eight lines' positions u .. u + 7, turned from a row per line into a
// vector per position (a line in each lane).
__attribute__((always_inline)) inline void PositionsAcross(const double* const* rows, int u, __m512d (&c)[8]) {
  __m512d t[8], v[8];
  for (int i = 0; i < 8; i += 2) {
    const __m512d a = _mm512_loadu_pd(rows[i] + u), b = _mm512_loadu_pd(rows[i + 1] + u);
    t[i] = _mm512_unpacklo_pd(a, b);  // positions 0, 2, 4, 6 of lines i, i + 1
    t[i + 1] = _mm512_unpackhi_pd(a, b);  // 1, 3, 5, 7
  }
  for (int i = 0; i < 8; i += 4) {
    v[i] = _mm512_shuffle_f64x2(t[i], t[i + 2], 0x88);  // positions 0, 4
    v[i + 1] = _mm512_shuffle_f64x2(t[i], t[i + 2], 0xDD);  // 2, 6
    v[i + 2] = _mm512_shuffle_f64x2(t[i + 1], t[i + 3], 0x88);  // 1, 5
    v[i + 3] = _mm512_shuffle_f64x2(t[i + 1], t[i + 3], 0xDD);  // 3, 7
  }
  c[0] = _mm512_shuffle_f64x2(v[0], v[4], 0x88);
  c[4] = _mm512_shuffle_f64x2(v[0], v[4], 0xDD);
  c[2] = _mm512_shuffle_f64x2(v[1], v[5], 0x88);
  c[6] = _mm512_shuffle_f64x2(v[1], v[5], 0xDD);
  c[1] = _mm512_shuffle_f64x2(v[2], v[6], 0x88);
  c[5] = _mm512_shuffle_f64x2(v[2], v[6], 0xDD);
  c[3] = _mm512_shuffle_f64x2(v[3], v[7], 0x88);
  c[7] = _mm512_shuffle_f64x2(v[3], v[7], 0xDD);
}

// Lines 0 .. lines - 1 (at most eight, of `length` pixels each, `inStep`
// bytes apart, written `outStep` bytes apart) walked through their
// positions, rows[i][0 .. length] (readable up to length + 8). Lanes past
// the lines walk the first line and write nothing. A pixel's sample is
// four bytes read at once where a pixel follows in its line, the last
// pixel's three bytes where none does. Lines whose own pixels touch (rows,
// and the columns once turned into lines) are written eight pixels at a
// time.
void WalkLanes(const uint8_t* const* sources, int64_t inStep, uint8_t* const* destinations, int64_t outStep,
               int lines, int length, const double* const* positions) {
  alignas(64) int64_t from[8];
  alignas(32) uint32_t lastWords[8];
  const double* rows[8];
  for (int i = 0; i < 8; ++i) {
    const int line = i < lines ? i : 0;
    from[i] = int64_t(reinterpret_cast<uintptr_t>(sources[line]));
    const uint8_t* end = sources[line] + int64_t(length - 1) * inStep;
    lastWords[i] = uint32_t(end[0]) | uint32_t(end[1]) << 8 | uint32_t(end[2]) << 16;
    rows[i] = positions[line];
  }
  const bool along = outStep == 3;
  const __m512i base = _mm512_load_si512(from), step = _mm512_set1_epi64(inStep);
  const __m256i last = _mm256_load_si256(reinterpret_cast<const __m256i*>(lastWords));
  const __m512i lastK = _mm512_set1_epi64(length - 1), endK = _mm512_set1_epi64(length),
                nearEnd = _mm512_set1_epi64(length - 3);
  const __m512d one = _mm512_set1_pd(1.0), top = _mm512_set1_pd(255.0), zero = _mm512_setzero_pd();
  // Eight pixels' 24 bytes, from the low three bytes of each word.
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28,
                                        29, 30, 0, 0, 0, 0, 0, 0, 0, 0);
  // The reads go lane by lane, through the addresses stored: eight plain
  // loads take less time than a gather of them.
  alignas(64) const uint8_t* ad[8];
  // Source sample k of each lane (from its address), the last pixel's from
  // k = length - 1 on. Those lanes read the word at length - 2 instead, the
  // last word that lies within the line, and take the last pixel's.
  const __m512i lastAt = _mm512_add_epi64(base, _mm512_set1_epi64(int64_t(length - 2) * inStep));
  auto sample = [&](__m512i k, __m512i at, __mmask8 lanes) {
    _mm512_store_si512(ad, _mm512_min_epu64(at, lastAt));
    auto word = [&](int i) {
      int w;
      std::memcpy(&w, ad[i], 4);
      return w;
    };
    const __m256i words = _mm256_setr_epi32(word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7));
    return _mm256_mask_mov_epi32(last, _mm512_mask_cmplt_epi64_mask(lanes, k, lastK), words);
  };
  // Eight bytes at each lane's address.
  auto eightBytes = [&](__m512i at) {
    _mm512_store_si512(ad, at);
    auto two = [&](int i) {
      return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ad[i]))),
                                           reinterpret_cast<const double*>(ad[i + 1])));
    };
    return _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm256_inserti128_si256(_mm256_castsi128_si256(two(0)), two(2), 1)),
        _mm256_inserti128_si256(_mm256_castsi128_si256(two(4)), two(6), 1), 1);
  };
  __m512d inseg = one, before = zero;  // the inpos of the last sample written
  __m512i k = _mm512_setzero_si512();  // each line's s0
  // Each line's source some samples ahead of its walk, asked for every
  // eight steps: the eight reads of a step lie lines apart, a pattern the
  // processor does not guess.
  const __m512i ahead = _mm512_set1_epi64(32);
  for (int u0 = 1; u0 < length; u0 += 8) {
    {
      alignas(64) int64_t at[8];
      const __m512i near = _mm512_min_epi64(_mm512_add_epi64(k, ahead), lastK);
      _mm512_store_si512(at, _mm512_add_epi64(base, _mm512_mullo_epi64(near, step)));
      for (int i = 0; i < 8; ++i) _mm_prefetch(reinterpret_cast<const char*>(at[i]), _MM_HINT_T0);
    }
    __m512d across[8];
    PositionsAcross(rows, u0, across);
    __m256i written[8] = {};  // the lanes' pixels, a vector per step
    const int count = std::min(8, length - u0);
    for (int j = 0; j < count; ++j) {
      const int t = u0 - 1 + j;
      const __m512d size = _mm512_sub_pd(across[j], before);
      before = across[j];
      const __m512d o1 = _mm512_sub_pd(size, inseg);
      const __m512d c = _mm512_roundscale_pd(o1, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
      const __mmask8 into = _mm512_cmp_pd_mask(o1, zero, _CMP_GT_OQ);
      const __m512i m = _mm512_maskz_cvttpd_epi64(into, c);
      const __m512d out = _mm512_mask_sub_pd(size, into, o1, _mm512_sub_pd(c, one));
      const __m512d in = inseg;
      inseg = _mm512_mask_sub_pd(_mm512_sub_pd(inseg, size), into, c, o1);
      const __m512i k0 = k;
      // Past the line every sample is the last: the count need not grow.
      k = _mm512_min_epi64(_mm512_add_epi64(k, m), endK);

      const __m512i at0 = _mm512_add_epi64(base, _mm512_mullo_epi64(k0, step));
      const __m512i k1 = _mm512_add_epi64(k0, _mm512_set1_epi64(1));
      __m512i at = _mm512_add_epi64(at0, step);
      // Each channel of the two samples at hand, as doubles.
      __m512d c0[3], c1[3];
      if (inStep == 3 && _mm512_cmple_epi64_mask(k0, nearEnd) == 0xff) {
        // Pixels side by side, two more bytes after the next in every lane:
        // a sample and the next in one eight-byte read.
        const __m512i both = eightBytes(at0);
        c0[0] = ByteOfEach64<0>(both), c0[1] = ByteOfEach64<1>(both), c0[2] = ByteOfEach64<2>(both);
        c1[0] = ByteOfEach64<3>(both), c1[1] = ByteOfEach64<4>(both), c1[2] = ByteOfEach64<5>(both);
      } else {
        const __m256i w0 = sample(k0, at0, 0xff), w1 = sample(k1, at, 0xff);
        c0[0] = Channel<0>(w0), c0[1] = Channel<1>(w0), c0[2] = Channel<2>(w0);
        c1[0] = Channel<0>(w1), c1[1] = Channel<1>(w1), c1[2] = Channel<2>(w1);
      }
      const __mmask8 none = _mm512_cmpeq_epi64_mask(m, _mm512_setzero_si512());
      const __mmask8 more = _mm512_cmpgt_epi64_mask(m, _mm512_set1_epi64(1));
      const __m512d rest = _mm512_sub_pd(one, in);
      // Per channel: val, and the first step's share.
      __m512d val[3], acc[3];
      for (int i = 0; i < 3; ++i) {
        val[i] = _mm512_add_pd(_mm512_mul_pd(in, c0[i]), _mm512_mul_pd(rest, c1[i]));
        acc[i] = _mm512_mul_pd(val[i], in);
      }
      // Whole source samples, one step each: s1 where m >= 2, then further.
      // The last sample's channels (the one that ends the walk to this
      // destination sample).
      __m512d cl[3] = {c1[0], c1[1], c1[2]};
      if (more) {
        for (int i = 0; i < 3; ++i) acc[i] = _mm512_mask_add_pd(acc[i], more, acc[i], c1[i]);
        __m512i kj = k1;
        __mmask8 going = more;
        for (int s = 2;; ++s) {
          kj = _mm512_add_epi64(kj, _mm512_set1_epi64(1));
          at = _mm512_add_epi64(at, step);
          const __m256i wj = sample(kj, at, going);
          const __m512d cj[3] = {Channel<0>(wj), Channel<1>(wj), Channel<2>(wj)};
          const __mmask8 ends = going & _mm512_cmpeq_epi64_mask(m, _mm512_set1_epi64(s));
          for (int i = 0; i < 3; ++i) cl[i] = _mm512_mask_mov_pd(cl[i], ends, cj[i]);
          going = going & ~ends;
          if (!going) break;
          for (int i = 0; i < 3; ++i) acc[i] = _mm512_mask_add_pd(acc[i], going, acc[i], cj[i]);
        }
      }
      const __mmask8 sized = _mm512_cmp_pd_mask(size, zero, _CMP_GT_OQ);
      __m256i bytes[3];
      auto finish = [&](int i) {
        __m512d a = _mm512_add_pd(acc[i], _mm512_mul_pd(cl[i], out));
        a = _mm512_mask_mul_pd(a, none, val[i], out);
        // A destination sample no source reaches takes the sample at hand.
        a = _mm512_mask_div_pd(val[i], sized, a, size);
        // min(a, 255) where a > 0, else 0 (NaN too), then truncated.
        a = _mm512_maskz_min_pd(_mm512_cmp_pd_mask(a, zero, _CMP_GT_OQ), a, top);
        bytes[i] = _mm512_cvttpd_epi32(a);
      };
      finish(0);
      finish(1);
      finish(2);
      const __m256i pixels = _mm256_or_si256(
          bytes[0], _mm256_or_si256(_mm256_slli_epi32(bytes[1], 8), _mm256_slli_epi32(bytes[2], 16)));
      const int64_t to = int64_t(t) * outStep;
      if (along) {
        written[j] = pixels;
      } else {
        alignas(32) uint32_t each[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(each), pixels);
        for (int i = 0; i < lines; ++i) _mm_mask_storeu_epi8(destinations[i] + to, 7, _mm_cvtsi32_si128(int(each[i])));
      }
    }
    if (along) {
      // Each line's pixels of these steps turned into a row of their own and
      // written at once.
      __m256i line[8];
      Turn8x8(written, line);
      const uint32_t bytes = (1u << (3 * count)) - 1;
      for (int i = 0; i < lines; ++i)
        _mm256_mask_storeu_epi8(destinations[i] + 3 * int64_t(u0 - 1), bytes, _mm256_permutexvar_epi8(pack, line[i]));
    }
  }
}
#pragma GCC diagnostic pop
#pragma GCC pop_options

// Whether the walk in lanes serves: a processor with the vector
// instructions it uses, and MeshVectorLanes allowing eight.
bool WalkInLanes() {
  static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
                             __builtin_cpu_supports("avx512vbmi");
  return avx512 && (MeshVectorLanes == 0 || MeshVectorLanes >= 8);
}
#else
#define MESH_AVX512_LINES 0
#endif

// Work space for up to eight lines of up to `length` pixels, lent to a
// thread for one piece of lines (it need not be cleared: every line writes
// what it reads).
struct LineWork {
  static constexpr int kLines = 8;
  // The lines' maps, and their positions, `pitch` apart in one block (each
  // line's readable eight values past its end).
  std::vector<double> maps[kLines], positions;
  size_t pitch = 0;
  std::vector<int> segment;
  // A piece of columns copied out of the picture, and resampled.
  std::vector<uint8_t> in, out;
  double* PositionsOf(int line) { return positions.data() + size_t(line) * pitch; }
  void Fit(int length) {
    const size_t n = size_t(length) + 1;
    if (segment.size() >= n) return;
    for (std::vector<double>& map : maps) map.resize(n);
    pitch = (n + 15) / 8 * 8;
    positions.assign(kLines * pitch, 0.0);
    segment.resize(n);
  }
  size_t Bytes() const {
    size_t b = positions.capacity() * sizeof(double) + segment.capacity() * sizeof(int) + in.capacity() +
               out.capacity();
    for (const std::vector<double>& map : maps) b += map.capacity() * sizeof(double);
    return b;
  }
};

// The work space of a whole warp: the positions 0, 1, 2 ..., the tables
// of both passes (sharing their memory) and the bottom row of the first
// pass.
struct WarpWork {
  std::vector<double> positions, tableX, tableY;
  std::vector<uint8_t> bottom;
  void Fit(size_t lineLength, size_t table, size_t rowBytes) {
    auto grow = [](auto& v, size_t n) {
      if (v.size() < n) v.resize(n);
    };
    grow(positions, lineLength);
    grow(tableX, table);
    grow(tableY, table);
    grow(bottom, rowBytes);
  }
  size_t Bytes() const {
    return (positions.capacity() + tableX.capacity() + tableY.capacity()) * sizeof(double) + bottom.capacity();
  }
};

// The work spaces of the warps, kept from one warp to the next: memory made
// afresh is faulted in page by page, which costs more than the tables'
// work. The line work is lent to the threads one piece of lines at a time.
// Kept for the pictures warped since the last trim: a warp of a much
// smaller picture, and a page closed, give it all back.
class MeshWorkPool {
public:
  static MeshWorkPool& Get() {
    static MeshWorkPool pool;
    return pool;
  }
  // Before a warp of a width x height picture (the window's thread, no warp
  // running).
  void Fit(int width, int height) {
    const int64_t area = int64_t(width) * height;
    if (2 * area < keptArea_) Release();
    keptArea_ = std::max(keptArea_, area);
  }
  WarpWork& Warp() { return warp_; }
  std::unique_ptr<LineWork> Take() {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      if (!lines_.empty()) {
        std::unique_ptr<LineWork> w = std::move(lines_.back());
        lines_.pop_back();
        return w;
      }
    }
    return std::make_unique<LineWork>();
  }
  void Give(std::unique_ptr<LineWork> w) {
    const std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back(std::move(w));
  }
  void Release() {
    const std::lock_guard<std::mutex> hold(mutex_);
    lines_.clear();
    warp_ = WarpWork{};
    keptArea_ = 0;
  }
  size_t Bytes() {
    const std::lock_guard<std::mutex> hold(mutex_);
    size_t b = warp_.Bytes();
    for (const std::unique_ptr<LineWork>& w : lines_) b += w->Bytes();
    return b;
  }

private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<LineWork>> lines_;
  WarpWork warp_;
  int64_t keptArea_ = 0;
};

// A line work borrowed for one piece of lines, fitted to `length` pixels,
// and given back however the piece ends.
class LentLineWork {
public:
  explicit LentLineWork(int length) : work_(MeshWorkPool::Get().Take()) { work_->Fit(length); }
  ~LentLineWork() { MeshWorkPool::Get().Give(std::move(work_)); }
  LentLineWork(const LentLineWork&) = delete;
  LentLineWork& operator=(const LentLineWork&) = delete;
  LineWork& operator*() const { return *work_; }

private:
  std::unique_ptr<LineWork> work_;
};

// Lines of pixels turned crosswise: pixel j of line i (`lines` lines of
// `count` pixels, `fromPitch` bytes apart) becomes pixel i of line j
// (`toPitch` bytes apart), the way a piece of picture columns becomes lines
// the walk takes side by side, and back. It goes by blocks of up to 8 x 8
// pixels, `block(from, k, m, to)` turning k lines of m pixels. The longer
// side is gone along once (it is the picture's rows): its lines are asked
// for some lines ahead, which lie too far apart for the processor to guess.
template <class Block>
void CrossBlocks(const uint8_t* from, int64_t fromPitch, int lines, int count, uint8_t* to, int64_t toPitch,
                 Block&& block) {
  constexpr int kAhead = 16;
  auto at = [&](int i, int j) {
    block(from + i * fromPitch + 3 * int64_t(j), std::min(8, lines - i), std::min(8, count - j),
          to + j * toPitch + 3 * int64_t(i));
  };
  if (lines >= count) {
    for (int i = 0; i < lines; i += 8) {
      for (int a = i + kAhead; a < std::min(lines, i + kAhead + 8); ++a) {
        __builtin_prefetch(from + a * fromPitch);
        __builtin_prefetch(from + a * fromPitch + 3 * int64_t(count) - 1);
      }
      for (int j = 0; j < count; j += 8) at(i, j);
    }
  } else {
    for (int j = 0; j < count; j += 8) {
      for (int a = j + kAhead; a < std::min(count, j + kAhead + 8); ++a) {
        __builtin_prefetch(to + a * toPitch, 1);
        __builtin_prefetch(to + a * toPitch + 3 * int64_t(lines) - 1, 1);
      }
      for (int i = 0; i < lines; i += 8) at(i, j);
    }
  }
}

void CrossBlockPlain(const uint8_t* from, int64_t fromPitch, int k, int m, uint8_t* to, int64_t toPitch) {
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < m; ++j)
      std::memcpy(to + j * toPitch + 3 * int64_t(i), from + i * fromPitch + 3 * int64_t(j), 3);
}

#if MESH_AVX2_LINES
#pragma GCC push_options
#pragma GCC target("avx2")
// A whole block of 8 x 8 pixels turned: each line's 24 bytes widened to
// eight words, the words turned, each narrowed back to 24 bytes (exactly
// the block's bytes are read and written); a block cut short, plainly.
void CrossBlockAvx2(const uint8_t* from, int64_t fromPitch, int k, int m, uint8_t* to, int64_t toPitch) {
  if (k < 8 || m < 8) return CrossBlockPlain(from, fromPitch, k, m, to, toPitch);
  const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6), gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  const __m256i widen = _mm256_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128, 0, 1, 2, -128, 3,
                                         4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
  const __m256i narrow = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128, 0, 1, 2, 4, 5,
                                          6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
  __m256i r[8], c[8];
  for (int i = 0; i < 8; ++i) {
    const uint8_t* p = from + i * fromPitch;
    const __m256i bytes = _mm256_set_m128i(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    r[i] = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(bytes, spread), widen);
  }
  Turn8x8(r, c);
  for (int j = 0; j < 8; ++j) {
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(c[j], narrow), gather);
    uint8_t* q = to + j * toPitch;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 16), _mm256_extracti128_si256(bytes, 1));
  }
}
#pragma GCC pop_options
#endif

#if MESH_AVX512_LINES
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx512bw,avx512vbmi")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12's headers start some of these from an undefined vector.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Up to 8 x 8 pixels turned as CrossBlockAvx2 turns them, a block cut
// short too: only the k lines of m pixels are read (masked loads) and only
// the m lines of k pixels written.
void CrossBlockAvx512(const uint8_t* from, int64_t fromPitch, int k, int m, uint8_t* to, int64_t toPitch) {
  const __m256i widen = _mm256_setr_epi8(0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11, 12, 13, 14, 14, 15, 16,
                                         17, 17, 18, 19, 20, 20, 21, 22, 23, 23);
  const __m256i narrow = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26,
                                          28, 29, 30, 0, 0, 0, 0, 0, 0, 0, 0);
  const __mmask32 read = (1u << (3 * m)) - 1, write = (1u << (3 * k)) - 1;
  __m256i r[8], c[8];
  for (int i = 0; i < 8; ++i)
    r[i] = i < k ? _mm256_permutexvar_epi8(widen, _mm256_maskz_loadu_epi8(read, from + i * fromPitch))
                 : _mm256_setzero_si256();
  Turn8x8(r, c);
  for (int j = 0; j < m; ++j) _mm256_mask_storeu_epi8(to + j * toPitch, write, _mm256_permutexvar_epi8(narrow, c[j]));
}
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

void Crosswise(const uint8_t* from, int64_t fromPitch, int lines, int count, uint8_t* to, int64_t toPitch) {
  auto blocks = [&](auto block) {
    CrossBlocks(from, fromPitch, lines, count, to, toPitch,
                [&](const uint8_t* f, int k, int m, uint8_t* t) { block(f, fromPitch, k, m, t, toPitch); });
  };
#if MESH_AVX512_LINES
  if (WalkInLanes()) return blocks(CrossBlockAvx512);
#endif
#if MESH_AVX2_LINES
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && MeshVectorLanes != 1) return blocks(CrossBlockAvx2);
#endif
  blocks(CrossBlockPlain);
}

#if MESH_AVX2_LINES
// A line's source positions, eight or four at a time where the processor
// and MeshVectorLanes allow.
void Positions(int length, const double* map, double* inpos, int* segment) {
  static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  const int most = MeshVectorLanes > 0 ? MeshVectorLanes : 8;
  if (avx512 && most >= 8) return SourcePositionsAvx512(length, map, inpos, segment);
  if (most >= 4) return SourcePositionsAvx2(length, map, inpos, segment);
  SourcePositions(length, map, inpos);
}
#endif

// The three channels of up to eight pixel lines (pixels `inStep` bytes
// apart, written `outStep` bytes apart) resampled through work.maps (length
// + 1 values each), the lines walked together where the processor allows.
// `spill`: the byte after each pixel written may be written over before the
// pixels after it (the line's next, and those of later lines) are written,
// which lets each pixel go as one store.
void ResampleLines(const uint8_t* const* sources, int64_t inStep, uint8_t* const* destinations, int64_t outStep,
                   bool spill, int lines, int length, LineWork& work) {
  if (length <= 1) return;
#if MESH_AVX2_LINES
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && inStep >= 3 && MeshVectorLanes != 1) {
    const double* at[LineWork::kLines];
    for (int i = 0; i < lines; ++i) {
      Positions(length, work.maps[i].data(), work.PositionsOf(i), work.segment.data());
      at[i] = work.PositionsOf(i);
    }
#if MESH_AVX512_LINES
    if (WalkInLanes()) return WalkLanes(sources, inStep, destinations, outStep, lines, length, at);
#endif
    // Two lines at a time.
    int i = 0;
    for (; i + 1 < lines; i += 2)
      ResampleTwoAvx2(sources[i], sources[i + 1], inStep, destinations[i], destinations[i + 1], outStep, spill,
                      spill, length, at[i], at[i + 1]);
    if (i < lines) ResampleOneAvx2(sources[i], inStep, destinations[i], outStep, spill, length, at[i]);
    return;
  }
#endif
  (void)spill;  // the plain walk stores byte by byte
  for (int i = 0; i < lines; ++i) {
    SourcePositions(length, work.maps[i].data(), work.PositionsOf(0));
    ResampleThrough<3>(sources[i], inStep, destinations[i], outStep, length, work.PositionsOf(0));
  }
}

// How long a pass took for each of its samples (lines x length), in
// milliseconds, as last measured: what sizes the groups of the next pass of
// its kind. 0 before the first.
struct PassPace {
  double msPerSample = 0;
};

// Lines in 64 blocks, one progress step each (Esc stops between groups of
// them), a group of blocks run at once on OpenCV's threads in pieces of
// whole eights of lines (walked together). A group ends with every thread
// waiting for the last piece and then waking again for the next, a few
// tenths of a millisecond each time: the groups are made as long as about
// kGroupMs allows, from the pace the last pass of this kind measured (an
// eighth of the pass while none is known), so that a short pass goes as one
// group and a long one still shows its progress and hears Esc a few times a
// second. The steps of a group's blocks come, in their order, once the
// group is done; Esc at one of them leaves the lines before its block done
// and the rest of the group written too, for the caller to give back. The
// last line done, -1 when none. `pieces`: pieces to an eighth of the pass.
template <class Lines>
int MeshPass(TBrevantForm& f, PassPace& pace, int count, int length, int pieces, Lines&& lines) {
  constexpr int kSteps = 64, kFirstGroup = 8;
  constexpr double kGroupMs = 50;
  const int block = std::max(1, count / kSteps);
  const int eighth = std::min(count, kFirstGroup * block);
  const int piece = (std::max(LineWork::kLines, (eighth + pieces - 1) / pieces) + LineWork::kLines - 1) /
                    LineWork::kLines * LineWork::kLines;
  auto groupFor = [&](double msPerSample) {
    if (!(msPerSample > 0)) return kFirstGroup;
    const double blockMs = msPerSample * double(block) * double(std::max(1, length));
    return int(std::clamp(kGroupMs / blockMs, 1.0, double(kSteps)));
  };
  const TBrevantForm::InputLock lock(f);
  int last = -1;
  int group = groupFor(pace.msPerSample);
  for (int y0 = 0; y0 < count;) {
    if (f.ProgressStep(y0, count)) return last;
    const int y1 = std::min(count, y0 + group * block);
    const auto start = std::chrono::steady_clock::now();
    exactcorr::ParallelRows(y0, y1, piece, lines);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    pace.msPerSample = ms / (double(y1 - y0) * double(std::max(1, length)));
    group = groupFor(pace.msPerSample);
    for (int b = y0 + block; b < y1; b += block)
      if (f.ProgressStep(b, count)) return b - 1;
    last = y1 - 1;
    y0 = y1;
  }
  f.ProgressStep(100, 100);
  return last;
}

}  // namespace

void TBrevantForm::ResampleLine(const uint8_t* source, uint8_t* destination, int length, int offset,
                                const double* map) {
  if (length <= 1) return;
  std::vector<double> inpos(size_t(length) + 1);
  SourcePositions(length, map, inpos.data());
  ResampleThrough<1>(source, offset, destination, offset, length, inpos.data());
}

void TBrevantForm::ResamplePixelLine(const uint8_t* source, uint8_t* destination, int length, int offset,
                                     const double* map) {
  ResamplePixelLineSet(&source, &destination, 1, length, offset, &map);
}

void TBrevantForm::ResamplePixelLineSet(const uint8_t* const* sources, uint8_t* const* destinations, int lines,
                                        int length, int offset, const double* const* maps) {
  if (length <= 0 || lines <= 0 || lines > LineWork::kLines) return;
  const LentLineWork lent(length);
  LineWork& work = *lent;
  for (int i = 0; i < lines; ++i) std::copy_n(maps[i], size_t(length) + 1, work.maps[i].begin());
  ResampleLines(sources, offset, destinations, offset, offset == 3, lines, length, work);
}

// The destination holds the source's picture on entry (MeshWarp's caller
// restores it), so what Esc leaves undone is given the source's bytes.
bool TBrevantForm::MeshWarpTwoPass(const uint8_t* source, uint8_t* destination, int height, int width,
                                   const MeshStru& src, const MeshStru& dst, bool linear) {
  if (!CurDoc || !source || !destination || height <= 0 || width <= 0) return false;
  const int mw = src.nx, mh = src.ny;
  if (mw < 2 || mh < 2 || dst.nx != mw || dst.ny != mh) return false;
  const int64_t stride = CurDoc->Stride24;
  const int maxY = height - 1;
  const size_t n = size_t(std::max(width, height));
  const size_t rowBytes = size_t(width) * 3;
  // The rows after the first pass are kept in the destination itself (its
  // columns are gathered into lines of their own before the second pass
  // writes them), so no picture-sized plane has to be made and faulted in.
  // Only the bottom row, which the second pass never writes and so keeps
  // the destination's picture, lies in a row of its own.
  MeshWorkPool& pool = MeshWorkPool::Get();
  pool.Fit(width, height);
  WarpWork* held = &pool.Warp();
  try {
    held->Fit(n, std::max(size_t(mw) * size_t(height), size_t(mh) * size_t(width)), rowBytes);
  } catch (const std::bad_alloc&) {
    WorkMemoryShort = true;
    return false;
  }
  std::vector<double>& positions = held->positions;
  std::vector<double>& tableX = held->tableX;
  std::vector<double>& tableY = held->tableY;
  std::vector<uint8_t>& bottom = held->bottom;
  for (size_t k = 0; k < n; ++k) positions[k] = double(k);
  // Where the first pass puts picture row y (from the top).
  auto passRow = [&](int y) { return y == maxY ? bottom.data() : destination + size_t(maxY - y) * size_t(stride); };
  // Picture rows [ya, yb) of the columns [xa, xb) given back the source's
  // picture, which the destination held before: what Esc leaves undone.
  auto restore = [&](int ya, int yb, int xa, int xb) {
    for (int y = ya; y < std::min(yb, maxY); ++y)
      std::copy_n(source + size_t(maxY - y) * size_t(stride) + 3 * size_t(xa), 3 * size_t(xb - xa),
                  destination + size_t(maxY - y) * size_t(stride) + 3 * size_t(xa));
  };
  const int threads = std::max(1, cv::getNumThreads());

  // A table of curves, each curve on OpenCV's threads: curve c of mesh
  // `which` (0 the source, 1 the destination) is Interp(x1 = its nodes'
  // `along` values, y1 = their `across` values) at positions 0 .. count - 1,
  // into table `which` from c x count.
  auto curves = [&](int curvesEach, int nodes, int count, auto&& node) {
    cv::parallel_for_(cv::Range(0, 2 * curvesEach), [&](const cv::Range& r) {
      std::vector<double> along(static_cast<size_t>(nodes)), across(static_cast<size_t>(nodes));
      for (int t = r.start; t < r.end; ++t) {
        const int c = t % curvesEach, which = t / curvesEach;
        const MeshStru& mesh = which ? dst : src;
        for (int k = 0; k < nodes; ++k) node(mesh, c, k, along[size_t(k)], across[size_t(k)]);
        double* to = (which ? tableY : tableX).data() + size_t(c) * size_t(count);
        Interp(linear, along.data(), across.data(), nodes, positions.data(), to, count);
      }
    });
  };
  // The first table: where each vertical curve u crosses each row v (the
  // curve's values along its column of the table, u x height + v).
  curves(mw, mh, height, [&](const MeshStru& m, int u, int j, double& along, double& across) {
    along = m.Y[size_t(j * mw + u)];
    across = m.X[size_t(j * mw + u)];
  });
  // Each row through its own map, up to eight rows walked together, the
  // rows in parallel (rows are short work: eight pieces a thread to an
  // eighth of the pass, so that none waits long for the last). The paces
  // are the GUI thread's, as the warps are.
  static PassPace rowPace, columnPace;
  const int rowsDone = MeshPass(*this, rowPace, height, width, 8 * threads, [&](int ya, int yb) {
    const LentLineWork lent(width);
    LineWork& work = *lent;
    std::vector<double> xs(size_t(mw) * 2);
    auto map = [&](int y, std::vector<double>& m) {
      double* from = xs.data();
      double* to = xs.data() + mw;
      for (int u = 0; u < mw; ++u) {
        from[u] = tableX[size_t(u) * height + y];
        to[u] = tableY[size_t(u) * height + y];
      }
      Interp(linear, from, to, mw, positions.data(), m.data(), width);
      m[size_t(width)] = width;
    };
    auto from = [&](int y) { return source + size_t(maxY - y) * size_t(stride); };
    const uint8_t* sources[LineWork::kLines];
    uint8_t* destinations[LineWork::kLines];
    for (int y = ya; y < yb; y += LineWork::kLines) {
      const int lines = std::min(LineWork::kLines, yb - y);
      for (int i = 0; i < lines; ++i) {
        map(y + i, work.maps[i]);
        sources[i] = from(y + i);
        destinations[i] = passRow(y + i);
      }
      ResampleLines(sources, 3, destinations, 3, true, lines, width, work);
    }
    // The walk never writes a row's last pixel: it keeps the picture's.
    for (int y = ya; y < yb; ++y) std::copy_n(from(y) + rowBytes - 3, 3, passRow(y) + rowBytes - 3);
  });
  if (rowsDone < maxY) {
    restore(0, height, 0, width);  // rows past the last done may be written
    return false;
  }

  // The second table: where each horizontal curve v crosses each column x
  // (v x width + x).
  curves(mh, mw, width, [&](const MeshStru& m, int v, int i, double& along, double& across) {
    along = m.X[size_t(v * mw + i)];
    across = m.Y[size_t(v * mw + i)];
  });
  // Each column through its own map, the columns in parallel, four pieces a
  // thread to an eighth of the pass (about 16 columns on 8 threads: none
  // waits long for the last, and a piece's lines stay in the core's cache).
  // A piece of columns is first turned into lines of its own (pixels side
  // by side, as a row's are), so that the walk down a column reads and
  // writes a few kilobytes rather than a cache line per picture row, and
  // takes the ways a row has; the results are turned back. The walk never
  // writes a column's last sample (the bottom row keeps its value).
  const int columnsDone = MeshPass(*this, columnPace, width, height, 4 * threads, [&](int xa, int xb) {
    const int n = xb - xa;
    std::vector<double> ys(size_t(mh) * 2);
    const LentLineWork lent(height);
    LineWork& work = *lent;
    // Every byte of `in` is copied in, and every byte of `out` copied back
    // is written by the walk: neither needs clearing.
    const int64_t pitch = 3 * int64_t(height);
    if (work.in.size() < size_t(pitch) * size_t(n)) {
      work.in.resize(size_t(pitch) * size_t(n));
      work.out.resize(size_t(pitch) * size_t(n));
    }
    uint8_t* in = work.in.data();
    uint8_t* out = work.out.data();
    Crosswise(passRow(0) + 3 * int64_t(xa), -stride, maxY, n, in, pitch);
    Crosswise(passRow(maxY) + 3 * int64_t(xa), 0, 1, n, in + 3 * int64_t(maxY), pitch);
    auto map = [&](int i, std::vector<double>& m) {
      double* from = ys.data();
      double* to = ys.data() + mh;
      for (int v = 0; v < mh; ++v) {
        from[v] = tableX[size_t(v) * width + xa + i];
        to[v] = tableY[size_t(v) * width + xa + i];
      }
      Interp(linear, from, to, mh, positions.data(), m.data(), height);
      m[size_t(height)] = height;
    };
    // Eight columns walked together, a line each.
    const uint8_t* sources[LineWork::kLines];
    uint8_t* destinations[LineWork::kLines];
    for (int i = 0; i < n; i += LineWork::kLines) {
      const int lines = std::min(LineWork::kLines, n - i);
      for (int l = 0; l < lines; ++l) {
        map(i + l, work.maps[l]);
        sources[l] = in + (i + l) * pitch;
        destinations[l] = out + (i + l) * pitch;
      }
      ResampleLines(sources, 3, destinations, 3, true, lines, height, work);
    }
    Crosswise(out, pitch, n, maxY, passRow(0) + 3 * int64_t(xa), -stride);
  });
  if (columnsDone < width - 1) {
    restore(0, height, columnsDone + 1, width);
    return false;
  }
  return true;
}

void TBrevantForm::MeshWarp() {
  if (!HasImage() || !CurDoc || !CurDoc->Warp) return;
  const WarpObjStru& w = *CurDoc->Warp;
  if (w.MeshV <= 0 || w.MeshH <= 0) return;
  auto build = [&](const WarpPoint (&nodes)[WarpObjStru::kMeshSlots][WarpObjStru::kMeshSlots]) {
    MeshStru m;
    m.nx = w.MeshV + 2;
    m.ny = w.MeshH + 2;
    m.X.resize(size_t(m.nx) * m.ny);
    m.Y.resize(size_t(m.nx) * m.ny);
    for (int j = 0; j < m.ny; ++j)
      for (int i = 0; i < m.nx; ++i) {
        m.X[size_t(j * m.nx + i)] = nodes[i][j].x;
        m.Y[size_t(j * m.nx + i)] = nodes[i][j].y;
      }
    return m;
  };
  const MeshStru src = build(w.SourceNodes), dst = build(w.DestNodes);
  MeshWarpTwoPass(CurrentDoc.BackupBits, CurrentDoc.ImageBits, CurDoc->Height, CurDoc->Width, src, dst,
                  WarpSpec.MeshLinear);
}

size_t MeshWarpWorkBytes() { return MeshWorkPool::Get().Bytes(); }

void ReleaseMeshWarpWork() { MeshWorkPool::Get().Release(); }
