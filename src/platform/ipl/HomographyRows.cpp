// The perspective warp of OpenCV (inverse map, replicated border, linear or
// cubic) worked out for chosen pixels of a destination row, to the byte.
//
// OpenCV makes the warp's positions in blocks of bw0 columns: each block's
// first column in double precision, then every pixel of the block from it,
// rounded to 1/32 of a pixel; the pixel is then mixed from the source with
// the 15-bit weights of its fraction. Every step here is that step on the
// same numbers (plain double multiplies and adds, no fused multiply-add;
// integer sums), so the bytes are the call's, while only the pixels a caller
// keeps are worked out.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "platform/ipl/IplInternal.h"

#if VECTOR_TARGETS
#include <immintrin.h>
#endif

namespace ipl_detail {

namespace {

constexpr int kTabBits = 5, kTab = 1 << kTabBits, kTab2 = kTab * kTab;
constexpr int kCoefBits = 15, kCoefOne = 1 << kCoefBits;

// OpenCV's one-dimensional kernels at a fraction x.
void LinearCoeffs(float x, float* c) {
  c[0] = 1.f - x;
  c[1] = x;
}

void CubicCoeffs(float x, float* c) {
  const float A = -0.75f;
  c[0] = ((A * (x + 1) - 5 * A) * (x + 1) + 8 * A) * (x + 1) - 4 * A;
  c[1] = ((A + 2) * x - (A + 3)) * x * x + 1;
  c[2] = ((A + 2) * (1 - x) - (A + 3)) * (1 - x) * (1 - x) + 1;
  c[3] = 1.f - c[0] - c[1] - c[2];
}

short RoundToShort(float v) {
  const long r = std::lrint(v);  // nearest, ties to even, as the library rounds
  return short(std::clamp<long>(r, SHRT_MIN, SHRT_MAX));
}

// The library's table of 15-bit weights for every pair of fractions: the
// products of the kernels rounded, their sum brought back to one by moving
// the difference onto one tap of the inner square it searches.
struct WeightTable {
  short w[kTab2][16];
  explicit WeightTable(int ksize) {
    float k[kTab][4];
    for (int i = 0; i < kTab; ++i) (ksize == 2 ? LinearCoeffs : CubicCoeffs)(float(i) * (1.f / kTab), k[i]);
    for (int i = 0; i < kTab; ++i)
      for (int j = 0; j < kTab; ++j) {
        short* t = w[i * kTab + j];
        int sum = 0;
        for (int k1 = 0; k1 < ksize; ++k1)
          for (int k2 = 0; k2 < ksize; ++k2) sum += t[k1 * ksize + k2] = RoundToShort(k[i][k1] * k[j][k2] * kCoefOne);
        if (sum == kCoefOne) continue;
        const int diff = sum - kCoefOne, half = ksize / 2;
        int hi1 = half, hi2 = half, lo1 = half, lo2 = half;
        for (int k1 = half; k1 < half + 2; ++k1)
          for (int k2 = half; k2 < half + 2; ++k2) {
            if (t[k1 * ksize + k2] < t[lo1 * ksize + lo2])
              lo1 = k1, lo2 = k2;
            else if (t[k1 * ksize + k2] > t[hi1 * ksize + hi2])
              hi1 = k1, hi2 = k2;
          }
        if (diff < 0)
          t[hi1 * ksize + hi2] = short(t[hi1 * ksize + hi2] - diff);
        else
          t[lo1 * ksize + lo2] = short(t[lo1 * ksize + lo2] - diff);
      }
  }
};

const WeightTable& Weights(bool cubic) {
  static const WeightTable linear(2), bicubic(4);
  return cubic ? bicubic : linear;
}

inline uint8_t FromSum(int sum) { return Sat8((sum + (1 << (kCoefBits - 1))) >> kCoefBits); }

inline int Clip(int v, int n) { return v < 0 ? 0 : v >= n ? n - 1 : v; }

}  // namespace

HomographyRows::HomographyRows(const cv::Mat& src, const double m[9], cv::Size dst, int cvInterp)
    : s_(src), cubic_(cvInterp == cv::INTER_CUBIC), w_(Weights(cubic_).w[0]) {
  std::copy(m, m + 9, m_);
  const int bh = std::max(1, std::min(16, dst.height));
  blockW_ = std::max(1, std::min(1024 / bh, dst.width));
  // Every tap inside, and the loads of 16 (cubic) or 8 (linear) bytes from
  // the first inside its rows.
  tap_ = cubic_ ? 1 : 0;
  if (src.cols >= 6 && src.rows >= 4 && double(src.step) * src.rows < double(INT_MAX)) {
    maxX_ = cubic_ ? src.cols - 6 : src.cols - 3;
    maxY_ = cubic_ ? src.rows - 4 : src.rows - 2;
  }
}

bool HomographyRows::Handles(const cv::Mat& src, int cvInterp) {
  return src.type() == CV_8UC3 && (cvInterp == cv::INTER_LINEAR || cvInterp == cv::INTER_CUBIC);
}

// The positions of pixels x .. x + n - 1 of a block whose first column is
// bx: whole source pixels and the fraction's table index.
void HomographyRows::Positions(int y, int bx, int x, int n, Pos& p) const {
  const double* M = m_;
  const double X0 = M[0] * bx + M[1] * y + M[2];
  const double Y0 = M[3] * bx + M[4] * y + M[5];
  const double W0 = M[6] * bx + M[7] * y + M[8];
  int i = 0;
#if VECTOR_TARGETS
  if (n >= 4 && !NarrowVectors && __builtin_cpu_supports("avx2")) i = PositionsAvx2(X0, Y0, W0, x - bx, n & ~3, p);
#endif
  for (; i < n; ++i) {
    const int x1 = x - bx + i;
    double W = W0 + M[6] * x1;
    W = W ? kTab / W : 0;
    const double fX = std::max(double(INT_MIN), std::min(double(INT_MAX), (X0 + M[0] * x1) * W));
    const double fY = std::max(double(INT_MIN), std::min(double(INT_MAX), (Y0 + M[3] * x1) * W));
    const int X = int(std::lrint(fX)), Y = int(std::lrint(fY));
    p.x[i] = std::clamp(X >> kTabBits, SHRT_MIN, SHRT_MAX);
    p.y[i] = std::clamp(Y >> kTabBits, SHRT_MIN, SHRT_MAX);
    p.a[i] = (Y & (kTab - 1)) * kTab + (X & (kTab - 1));
    const int tx = p.x[i] - tap_, ty = p.y[i] - tap_;
    p.in[i] = tx >= 0 && tx <= maxX_ && ty >= 0 && ty <= maxY_ ? -1 : 0;
    p.off[i] = p.in[i] ? ty * int(s_.step) + tx * 3 : 0;
  }
}

// Pixel i from its position, the border replicated where its taps leave
// the source.
void HomographyRows::Pixel(const Pos& p, int i, uint8_t* out) const {
  const int w = s_.cols, h = s_.rows, px = p.x[i], py = p.y[i];
  const size_t step = s_.step;
  const uint8_t* s0 = s_.data;
  const short* wt = w_ + p.a[i] * 16;
  if (!cubic_) {
    const int x0 = Clip(px, w) * 3, x1 = Clip(px + 1, w) * 3;
    const uint8_t* r0 = s0 + size_t(Clip(py, h)) * step;
    const uint8_t* r1 = s0 + size_t(Clip(py + 1, h)) * step;
    for (int c = 0; c < 3; ++c)
      out[c] = FromSum(r0[x0 + c] * wt[0] + r0[x1 + c] * wt[1] + r1[x0 + c] * wt[2] + r1[x1 + c] * wt[3]);
    return;
  }
  int xs[4];
  const uint8_t* rows[4];
  for (int k = 0; k < 4; ++k) {
    xs[k] = Clip(px - 1 + k, w) * 3;
    rows[k] = s0 + size_t(Clip(py - 1 + k, h)) * step;
  }
  for (int c = 0; c < 3; ++c) {
    int sum = 0;
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) sum += rows[r][xs[k] + c] * wt[r * 4 + k];
    out[c] = FromSum(sum);
  }
}

void HomographyRows::Row(int y, int x0, int x1, uint8_t* out) const {
  Pos pos;
  for (int x = x0; x < x1;) {
    const int bx = x - x % blockW_;
    const int n = std::min({x1 - x, bx + blockW_ - x, kChunk});
    Positions(y, bx, x, n, pos);
    int i = 0;
#if VECTOR_TARGETS
    if (!NarrowVectors && __builtin_cpu_supports("avx2")) i = SampleAvx2(pos, n, out);
#endif
    for (; i < n; ++i) Pixel(pos, i, out + 3 * i);
    out += 3 * n;
    x += n;
  }
}

#if VECTOR_TARGETS
VECTOR_TARGET_BEGIN("avx2")

// Four pixels a vector, each lane the scalar steps on its own pixel.
int HomographyRows::PositionsAvx2(double X0, double Y0, double W0, int x1, int n, Pos& p) const {
  const double* M = m_;
  const __m256d m0 = _mm256_set1_pd(M[0]), m3 = _mm256_set1_pd(M[3]), m6 = _mm256_set1_pd(M[6]);
  const __m256d x0v = _mm256_set1_pd(X0), y0v = _mm256_set1_pd(Y0), w0v = _mm256_set1_pd(W0);
  const __m256d tab = _mm256_set1_pd(kTab), zero = _mm256_setzero_pd();
  const __m256d lo = _mm256_set1_pd(double(INT_MIN)), hi = _mm256_set1_pd(double(INT_MAX));
  const __m128i frac = _mm_set1_epi32(kTab - 1), smin = _mm_set1_epi32(SHRT_MIN), smax = _mm_set1_epi32(SHRT_MAX);
  const __m128i tap = _mm_set1_epi32(tap_), none = _mm_set1_epi32(-1), step = _mm_set1_epi32(int(s_.step));
  const __m128i overX = _mm_set1_epi32(maxX_ + 1), overY = _mm_set1_epi32(maxY_ + 1), three = _mm_set1_epi32(3);
  int i = 0;
  for (; i < n; i += 4) {
    const __m256d xs = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x1 + i), _mm_setr_epi32(0, 1, 2, 3)));
    __m256d W = _mm256_add_pd(w0v, _mm256_mul_pd(m6, xs));
    W = _mm256_andnot_pd(_mm256_cmp_pd(W, zero, _CMP_EQ_OQ), _mm256_div_pd(tab, W));
    // min then max, a NaN taking the bound as std::min and std::max give it
    const __m256d fX = _mm256_max_pd(_mm256_min_pd(_mm256_mul_pd(_mm256_add_pd(x0v, _mm256_mul_pd(m0, xs)), W), hi), lo);
    const __m256d fY = _mm256_max_pd(_mm256_min_pd(_mm256_mul_pd(_mm256_add_pd(y0v, _mm256_mul_pd(m3, xs)), W), hi), lo);
    const __m128i X = _mm256_cvtpd_epi32(fX), Y = _mm256_cvtpd_epi32(fY);
    auto whole = [&](__m128i v) { return _mm_min_epi32(_mm_max_epi32(_mm_srai_epi32(v, kTabBits), smin), smax); };
    const __m128i sx = whole(X), sy = whole(Y);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.x + i), sx);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.y + i), sy);
    const __m128i tx = _mm_sub_epi32(sx, tap), ty = _mm_sub_epi32(sy, tap);
    const __m128i in = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(tx, none), _mm_cmpgt_epi32(overX, tx)),
                                     _mm_and_si128(_mm_cmpgt_epi32(ty, none), _mm_cmpgt_epi32(overY, ty)));
    const __m128i off = _mm_add_epi32(_mm_mullo_epi32(ty, step), _mm_mullo_epi32(tx, three));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.in + i), in);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.off + i), _mm_and_si128(off, in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.a + i),
                     _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(Y, frac), kTabBits), _mm_and_si128(X, frac)));
  }
  return i;
}

// Pixels whose taps all lie inside the source (and whose loads stay inside
// its rows) two to a vector, one per half; the others go pixel by pixel. The
// sums are integer, in any order the same. Each pixel is stored as four
// bytes, the fourth overwritten by the next pixel, so the chunk's last
// pixel is left to the caller.
int HomographyRows::SampleAvx2(const Pos& p, int n, uint8_t* out) const {
  if (maxX_ < 0) return 0;
  const size_t step = s_.step;
  const uint8_t* s0 = s_.data;
  // Taps' bytes to 16-bit lanes by channel: blue and green of four taps,
  // then red.
  const __m256i byGB = _mm256_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 1, -1, 4, -1, 7, -1, 10, -1,  //
                                        0, -1, 3, -1, 6, -1, 9, -1, 1, -1, 4, -1, 7, -1, 10, -1);
  const __m256i byR = _mm256_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                       2, -1, 5, -1, 8, -1, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  // Linear: the two taps of the upper row (bytes 0..5) and the lower (8..13).
  const __m256i linGB = _mm256_setr_epi8(0, -1, 3, -1, 8, -1, 11, -1, 1, -1, 4, -1, 9, -1, 12, -1,  //
                                         0, -1, 3, -1, 8, -1, 11, -1, 1, -1, 4, -1, 9, -1, 12, -1);
  const __m256i linR = _mm256_setr_epi8(2, -1, 5, -1, 10, -1, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                        2, -1, 5, -1, 10, -1, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i round = _mm256_set1_epi32(1 << (kCoefBits - 1));
  auto weights = [&](int k, int r) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w_ + p.a[k] * 16 + r * 4));
    return _mm_unpacklo_epi64(v, v);
  };
  auto at = [&](int k) { return s0 + p.off[k]; };
  int i = 0;
  while (i + 2 < n) {
    if (!(p.in[i] & p.in[i + 1])) {
      Pixel(p, i, out + 3 * i);
      ++i;
      continue;
    }
    __m256i gb, rr;
    const uint8_t* sa = at(i);
    const uint8_t* sb = at(i + 1);
    if (cubic_) {
      gb = rr = _mm256_setzero_si256();
      for (int r = 0; r < 4; ++r, sa += step, sb += step) {
        const __m256i v = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sb)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(sa)));
        const __m256i wv = _mm256_set_m128i(weights(i + 1, r), weights(i, r));
        gb = _mm256_add_epi32(gb, _mm256_madd_epi16(_mm256_shuffle_epi8(v, byGB), wv));
        rr = _mm256_add_epi32(rr, _mm256_madd_epi16(_mm256_shuffle_epi8(v, byR), wv));
      }
    } else {
      auto rows = [&](const uint8_t* s) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + step)));
      };
      const __m256i v = _mm256_set_m128i(rows(sb), rows(sa));
      const __m256i wv = _mm256_set_m128i(weights(i + 1, 0), weights(i, 0));
      gb = _mm256_madd_epi16(_mm256_shuffle_epi8(v, linGB), wv);
      rr = _mm256_madd_epi16(_mm256_shuffle_epi8(v, linR), wv);
    }
    __m256i sums = _mm256_hadd_epi32(gb, rr);  // per half: blue, green, red, 0
    sums = _mm256_srai_epi32(_mm256_add_epi32(sums, round), kCoefBits);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(sums, sums), _mm256_setzero_si256());
    const int32_t first = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
    const int32_t second = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
    std::memcpy(out + 3 * i, &first, 4);
    std::memcpy(out + 3 * i + 3, &second, 4);
    i += 2;
  }
  return i;
}

VECTOR_TARGET_END
#endif

}  // namespace ipl_detail
