// The batch sampler: plain bilinear samples eight at a time with AVX-512 or
// four with AVX2 where the processor has them, in the very operations of
// SourceSampler::Sample. AVX-512 brings fused multiply-adds with it, so this
// unit is built without contracting a multiply and an add into one.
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

// The plain bilinear samples of the batch's positions from the i-th, four
// at a time; returns where it stopped (fewer than four left).
__attribute__((target("avx2"))) int BilinearByFours(const SourceSampler& s, SourceSampler::Batch& b, int i) {
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  const __m256d maxX = _mm256_set1_pd(double(s.MaxX)), maxY = _mm256_set1_pd(double(s.MaxY));
  const __m256d magic = _mm256_set1_pd(6755399441055744.0);
  const uint8_t* end = s.Base + s.MaxY * s.Stride + 3 * int64_t(s.MaxX) + 3;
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

#define SAMPLER_AVX512 __attribute__((target("avx2,avx512f,avx512dq")))

// Every lane: the masked forms take no undefined source (which GCC 12
// warns about).
constexpr __mmask8 kAll = 0xFF;

// The byte at bit shift of each 64-bit word, as a double.
SAMPLER_AVX512 inline __m512d ByteAt(__m512i words, unsigned shift) {
  return _mm512_cvtepi64_pd(_mm512_and_si512(_mm512_maskz_srli_epi64(kAll, words, shift), _mm512_set1_epi64(0xFF)));
}

// The 64-bit words at the eight offsets, loaded one by one (a gather took
// a tenth longer on the twirl and more on rows read in order); lanes past
// a run's end read the plane's first word, which the lanes in use show to
// be there.
SAMPLER_AVX512 inline __m512i Words(const uint8_t* base, __m256i offsets, __mmask8 lanes) {
  alignas(32) int32_t o[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(o), offsets);
  auto word = [&](int j) {
    int64_t w;
    std::memcpy(&w, base + (lanes >> j & 1 ? o[j] : 0), 8);
    return w;
  };
  const __m128i a = _mm_insert_epi64(_mm_cvtsi64_si128(word(0)), word(1), 1);
  const __m128i b = _mm_insert_epi64(_mm_cvtsi64_si128(word(2)), word(3), 1);
  const __m128i c = _mm_insert_epi64(_mm_cvtsi64_si128(word(4)), word(5), 1);
  const __m128i d = _mm_insert_epi64(_mm_cvtsi64_si128(word(6)), word(7), 1);
  const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
  const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(c), d, 1);
  return _mm512_maskz_inserti64x4(kAll, _mm512_castsi256_si512(low), high, 1);
}

// Eight plain bilinear samples from (x[0..7], y[0..7]) as pixels in 32-bit
// lanes (B, G, R, 0), or false where one would read past the plane's end.
// The pixel and its right neighbour come in one 64-bit word (bytes 0-2 and
// 3-5), the row above in another: on the last column fx is 0, and on the
// last row the row above is the row itself, as in Sample, so the bytes
// that stand for a missing neighbour weigh nothing.
SAMPLER_AVX512 inline bool BilinearEight(const SourceSampler& s, const double* px, const double* py, __m256i& out,
                                          __mmask8 lanes = 0xFF) {
  const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
  __m512d x = _mm512_maskz_loadu_pd(lanes, px), y = _mm512_maskz_loadu_pd(lanes, py);
  // x >= 0 ? min(x, MaxX) : 0, a NaN giving 0.
  x = _mm512_maskz_min_pd(_mm512_cmp_pd_mask(x, zero, _CMP_GE_OQ), x, _mm512_set1_pd(double(s.MaxX)));
  y = _mm512_maskz_min_pd(_mm512_cmp_pd_mask(y, zero, _CMP_GE_OQ), y, _mm512_set1_pd(double(s.MaxY)));
  const __m256i ix = _mm512_maskz_cvttpd_epi32(kAll, x), iy = _mm512_maskz_cvttpd_epi32(kAll, y);
  const __m512d fx = _mm512_sub_pd(x, _mm512_maskz_cvtepi32_pd(kAll, ix)), fy = _mm512_sub_pd(y, _mm512_maskz_cvtepi32_pd(kAll, iy));
  const __m512d gx = _mm512_sub_pd(one, fx), gy = _mm512_sub_pd(one, fy);
  const __m256i stride = _mm256_set1_epi32(int(s.Stride));
  const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(iy, stride), _mm256_add_epi32(ix, _mm256_add_epi32(ix, ix)));
  const __m256i up = _mm256_add_epi32(at, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(s.MaxY), iy), stride));
  // The words above start farthest; each is 8 bytes.
  const int64_t bytes = s.MaxY * s.Stride + 3 * int64_t(s.MaxX) + 3;
  const __m256i past = _mm256_cmpgt_epi32(up, _mm256_set1_epi32(int(bytes - 8)));
  if (_mm256_movemask_ps(_mm256_castsi256_ps(past)) & lanes) return false;
  const __m512i here = Words(s.Base, at, lanes), above = Words(s.Base, up, lanes);
  __m256i pixels = _mm256_setzero_si256();
  for (unsigned c = 0; c < 3; ++c) {
    const __m512d top = _mm512_add_pd(_mm512_mul_pd(gx, ByteAt(here, 8 * c)), _mm512_mul_pd(fx, ByteAt(here, 8 * c + 24)));
    const __m512d bottom =
        _mm512_add_pd(_mm512_mul_pd(gx, ByteAt(above, 8 * c)), _mm512_mul_pd(fx, ByteAt(above, 8 * c + 24)));
    const __m512d v = _mm512_add_pd(_mm512_mul_pd(gy, top), _mm512_mul_pd(fy, bottom));
    // Rounded in the processor's mode, ties to even, as RoundHalfEven.
    pixels = _mm256_or_si256(pixels, _mm256_slli_epi32(_mm512_maskz_cvtpd_epi32(kAll, v), 8 * c));
  }
  out = pixels;
  return true;
}

// The batch's positions from the first, eight at a time; returns how many
// it took.
SAMPLER_AVX512 int BilinearByEights(const SourceSampler& s, SourceSampler::Batch& b) {
  int i = 0;
  for (; i + 8 <= b.Count; i += 8) {
    __m256i v;
    if (!BilinearEight(s, b.X + i, b.Y + i, v)) break;
    alignas(32) uint32_t px[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(px), v);
    uint8_t* to[8];
    std::memcpy(to, b.To + i, sizeof to);
    for (int j = 0; j < 8; ++j) {
      const uint16_t low = uint16_t(px[j]);
      std::memcpy(to[j], &low, 2);
      to[j][2] = uint8_t(px[j] >> 16);
    }
  }
  return i;
}

// A run of n pixels side by side, eight at a time, the last ones from
// lanes of their own; returns how many it took (all of them unless a word
// would reach past the plane's end).
SAMPLER_AVX512 int RunByEights(const SourceSampler& s, uint8_t* to, int n, const double* x, const double* y) {
  // Each lane's three bytes side by side: 12 in each half, then the halves
  // joined into the first 24 bytes.
  const char z = char(0x80);
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z, 0, 1, 2, 4, 5, 6, 8, 9, 10,
                                        12, 13, 14, z, z, z, z);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  int i = 0;
  for (; i < n; i += 8) {
    const int count = std::min(8, n - i);
    __m256i v;
    if (!BilinearEight(s, x + i, y + i, v, __mmask8((1u << count) - 1))) break;
    v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pack), join);
    uint8_t* d = to + 3 * int64_t(i);
    if (count == 8) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(v));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(v, 1));
    } else {
      alignas(32) uint8_t bytes[32];
      _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), v);
      std::memcpy(d, bytes, size_t(3 * count));
    }
  }
  return std::min(i, n);
}

#undef SAMPLER_AVX512

int BestLanes() {
  __builtin_cpu_init();  // this runs before main
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) return 8;
  return __builtin_cpu_supports("avx2") ? 4 : 1;
}
const int kBestLanes = BestLanes();
int gLanes = kBestLanes;

}  // namespace

int SourceSampler::Lanes() { return gLanes; }

void SourceSampler::SetLanes(int lanes) { gLanes = std::min(lanes, kBestLanes); }

void SourceSampler::SampleBatch(Batch& b, bool interpolate) const {
  int i = 0;
  if (Plain && interpolate) {
    if (gLanes >= 8 && FitsEightLanes()) i = BilinearByEights(*this, b);
    if (gLanes >= 4) i = BilinearByFours(*this, b, i);
  }
  for (; i < b.Count; ++i) {
    if (Plain)
      Sample<true>(b.To[i], b.X[i], b.Y[i], interpolate);
    else
      Sample<false>(b.To[i], b.X[i], b.Y[i], interpolate);
  }
  b.Count = 0;
}

void SourceSampler::SampleRun(uint8_t* destination, int n, const double* x, const double* y, bool interpolate) const {
  int i = 0;
  if (Plain && interpolate && gLanes >= 8 && FitsEightLanes()) i = RunByEights(*this, destination, n, x, y);
  if (i == n) return;
  // Four lanes or one, through a batch of the run's pixels.
  Batch b;
  for (; i < n; ++i) Add(b, destination + 3 * int64_t(i), x[i], y[i], interpolate);
  SampleBatch(b, interpolate);
}
