// The batch sampler: plain bilinear samples four at a time with AVX2 where
// the processor has it, in the very operations of SourceSampler::Sample
// (no fused multiply-adds: the target names AVX2 alone).
#include "painting/SourceSampler.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace {

// The channels of four pixels, one 32-bit lane a pixel (B, G, R, then a
// byte that is not used), read without going past the plane's last byte.
__attribute__((target("avx2"))) inline uint32_t OnePixel(const uint8_t* p, const uint8_t* end) {
  uint32_t w;
  if (p + 4 <= end)
    std::memcpy(&w, p, 4);
  else
    w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  return w;
}

// The lanes are put in registers one by one: a store of four words read
// back as one vector would wait for the stores. Past says whether a word
// may reach past the plane (else each is read whole without a test).
template <bool Past>
__attribute__((target("avx2"))) inline __m128i FourPixels(const uint8_t* const p[4], const uint8_t* end) {
  auto word = [&](const uint8_t* q) {
    if constexpr (Past) return int(OnePixel(q, end));
    int w;
    std::memcpy(&w, q, 4);
    return w;
  };
  __m128i v = _mm_cvtsi32_si128(word(p[0]));
  v = _mm_insert_epi32(v, word(p[1]), 1);
  v = _mm_insert_epi32(v, word(p[2]), 2);
  return _mm_insert_epi32(v, word(p[3]), 3);
}

// Channel c of the four pixels, each byte moved into a lane of its own by
// one shuffle (the other bytes of the lane cleared).
__attribute__((target("avx2"))) inline __m256d Channel(__m128i pixels, int c) {
  const char z = char(0x80);
  const __m128i pick = _mm_setr_epi8(char(c), z, z, z, char(c + 4), z, z, z, char(c + 8), z, z, z, char(c + 12), z, z, z);
  return _mm256_cvtepi32_pd(_mm_shuffle_epi8(pixels, pick));
}

// The plain bilinear samples of the batch's positions from the first, four
// at a time; returns how many it took (a multiple of four).
__attribute__((target("avx2"))) int BilinearByFours(const SourceSampler& s, SourceSampler::Batch& b) {
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  const __m256d maxX = _mm256_set1_pd(double(s.MaxX)), maxY = _mm256_set1_pd(double(s.MaxY));
  const __m256d magic = _mm256_set1_pd(6755399441055744.0);
  const uint8_t* end = s.Base + s.MaxY * s.Stride + 3 * int64_t(s.MaxX) + 3;
  int i = 0;
  for (; i + 4 <= b.Count; i += 4) {
    __m256d x = _mm256_loadu_pd(b.X + i), y = _mm256_loadu_pd(b.Y + i);
    // x >= 0 ? min(x, MaxX) : 0, a NaN giving 0.
    x = _mm256_and_pd(_mm256_cmp_pd(x, zero, _CMP_GE_OQ), _mm256_min_pd(x, maxX));
    y = _mm256_and_pd(_mm256_cmp_pd(y, zero, _CMP_GE_OQ), _mm256_min_pd(y, maxY));
    const __m128i ix = _mm256_cvttpd_epi32(x), iy = _mm256_cvttpd_epi32(y);
    const __m256d fx = _mm256_sub_pd(x, _mm256_cvtepi32_pd(ix)), fy = _mm256_sub_pd(y, _mm256_cvtepi32_pd(iy));
    const __m256d gx = _mm256_sub_pd(one, fx), gy = _mm256_sub_pd(one, fy);
    alignas(16) int cx[4], cy[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(cx), ix);
    _mm_store_si128(reinterpret_cast<__m128i*>(cy), iy);
    // On the last column fx is 0 and on the last row fy is 0: the
    // neighbour past it, taken as the pixel itself, weighs nothing.
    const uint8_t *pa[4], *pb[4], *pc[4], *pd[4];
    for (int j = 0; j < 4; ++j) {
      pa[j] = s.Base + cy[j] * s.Stride + 3 * int64_t(cx[j]);
      pb[j] = cx[j] < s.MaxX ? pa[j] + 3 : pa[j];
      const int64_t down = cy[j] < s.MaxY ? s.Stride : 0;
      pc[j] = pa[j] + down;
      pd[j] = pb[j] + down;
    }
    // The fourth pixel of each is the farthest it reads.
    __m128i A, B, C, D;
    if (std::max(std::max(pd[0], pd[1]), std::max(pd[2], pd[3])) + 4 <= end) {
      A = FourPixels<false>(pa, end), B = FourPixels<false>(pb, end), C = FourPixels<false>(pc, end);
      D = FourPixels<false>(pd, end);
    } else {
      A = FourPixels<true>(pa, end), B = FourPixels<true>(pb, end), C = FourPixels<true>(pc, end);
      D = FourPixels<true>(pd, end);
    }
    __m128i out = _mm_setzero_si128();
    for (int c = 0; c < 3; ++c) {
      const __m256d top = _mm256_add_pd(_mm256_mul_pd(gx, Channel(A, c)), _mm256_mul_pd(fx, Channel(B, c)));
      const __m256d bottom = _mm256_add_pd(_mm256_mul_pd(gx, Channel(C, c)), _mm256_mul_pd(fx, Channel(D, c)));
      __m256d v = _mm256_add_pd(_mm256_mul_pd(gy, top), _mm256_mul_pd(fy, bottom));
      v = _mm256_sub_pd(_mm256_add_pd(v, magic), magic);
      out = _mm_or_si128(out, _mm_slli_epi32(_mm256_cvttpd_epi32(v), 8 * c));
    }
    alignas(16) uint32_t px[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(px), out);
    // The pointers are read before the bytes go out: a byte store could
    // otherwise be taken to change them.
    uint8_t* const to[4] = {b.To[i], b.To[i + 1], b.To[i + 2], b.To[i + 3]};
    for (int j = 0; j < 4; ++j) {
      const uint16_t low = uint16_t(px[j]);
      std::memcpy(to[j], &low, 2);
      to[j][2] = uint8_t(px[j] >> 16);
    }
  }
  return i;
}

const bool kHasAvx2 = [] {
  __builtin_cpu_init();  // this runs before main
  return __builtin_cpu_supports("avx2") != 0;
}();

}  // namespace

void SourceSampler::SampleBatch(Batch& b, bool interpolate) const {
  int i = 0;
  if (Plain && interpolate && kHasAvx2) i = BilinearByFours(*this, b);
  for (; i < b.Count; ++i) {
    if (Plain)
      Sample<true>(b.To[i], b.X[i], b.Y[i], interpolate);
    else
      Sample<false>(b.To[i], b.X[i], b.Y[i], interpolate);
  }
  b.Count = 0;
}
