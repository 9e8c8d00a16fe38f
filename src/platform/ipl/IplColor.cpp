// Per-pixel colour and tone: compositing, colour twist, bit reduction, tables.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <opencv2/core/utility.hpp>

#include "platform/ipl/IplInternal.h"

using namespace ipl_detail;

namespace {

// ---- Generator of the dithers ----

uint64_t SplitMix(uint64_t& s) {
  uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// xorshift64*: small, fast and fully defined by its 64-bit state.
uint64_t Next(uint64_t& s) {
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  return s * 0x2545F4914F6CDD1Dull;
}

uint64_t Seeded(unsigned seed) {
  uint64_t s = seed;
  const uint64_t state = SplitMix(s);
  return state ? state : 1;  // xorshift must not start at 0
}

// Uniform in [0, 1) from the top 53 bits.
double Unit(uint64_t& s) { return double(Next(s) >> 11) * (1.0 / 9007199254740992.0); }

// ---- Compositing ----

struct AlphaSource {
  const IplImage* img;
  Rect r;
  int constant;
  const uint8_t* Row(int y) const {
    return img ? img->imageData + size_t(r.y + y) * img->widthStep + size_t(r.x) : nullptr;
  }
};

// Numerators over 255 x 255 of the colour from A and B and of the alpha,
// given the colours' weights (a or 255 when premultiplied) and the alphas.
inline void Mix(int type, int ca, int cb, int a, int b, int wa, int wb, int& colour, int& alpha) {
  switch (type) {
    case IPL_COMPOSITE_OVER:
      colour = ca * wa * 255 + cb * wb * (255 - a);
      alpha = a * 255 + b * (255 - a);
      break;
    case IPL_COMPOSITE_IN:
      colour = ca * wa * b;
      alpha = a * b;
      break;
    case IPL_COMPOSITE_OUT:
      colour = ca * wa * (255 - b);
      alpha = a * (255 - b);
      break;
    case IPL_COMPOSITE_ATOP:
      colour = ca * wa * b + cb * wb * (255 - a);
      alpha = b * 255;
      break;
    case IPL_COMPOSITE_XOR:
      colour = ca * wa * (255 - b) + cb * wb * (255 - a);
      alpha = a * (255 - b) + b * (255 - a);
      break;
    default:  // IPL_COMPOSITE_PLUS, the program's mix by A's alpha
      colour = (ca * wa + cb * (255 - a)) * 255;
      alpha = 255 * 255;
      break;
  }
}

IplStatus Composite(const IplImage* A, const IplImage* B, IplImage* D, int type, AlphaSource aa,
                    AlphaSource ab, IplImage* alphaDst, bool premulA, bool premulB, bool divide) {
  if (!A || !B || !D || !A->imageData || !B->imageData || !D->imageData) return Fail(IplStatus::BadArg);
  if (type < IPL_COMPOSITE_OVER || type > IPL_COMPOSITE_PLUS) return Fail(IplStatus::BadArg);
  Rect ra, rb, rd;
  if (!Region(A, ra) || !Region(B, rb) || !Region(D, rd)) return Fail(IplStatus::BadRoi);
  for (const IplImage* img : {A, B, static_cast<const IplImage*>(D)})
    if (img->depth != IplDepth::U8) return Fail(IplStatus::Unsupported);
  const int n = D->nChannels;
  if (A->nChannels != n || B->nChannels != n) return Fail(IplStatus::BadArg);
  int w = std::min({ra.w, rb.w, rd.w}), h = std::min({ra.h, rb.h, rd.h});
  Rect rad{};
  for (AlphaSource* s : {&aa, &ab}) {
    if (!s->img) continue;
    if (s->img->depth != IplDepth::U8 || s->img->nChannels != 1) return Fail(IplStatus::BadArg);
    if (!Region(s->img, s->r)) return Fail(IplStatus::BadRoi);
    w = std::min(w, s->r.w);
    h = std::min(h, s->r.h);
  }
  if (alphaDst) {
    if (alphaDst->depth != IplDepth::U8 || alphaDst->nChannels != 1) return Fail(IplStatus::BadArg);
    if (!Region(alphaDst, rad)) return Fail(IplStatus::BadRoi);
    w = std::min(w, rad.w);
    h = std::min(h, rad.h);
  }
  // A channel of interest on the destination limits the work to it.
  const int c0 = rd.coi ? rd.coi - 1 : 0, c1 = rd.coi ? rd.coi : n;
  if (type == IPL_COMPOSITE_PLUS && !premulA && !divide && !alphaDst && !rd.coi) {
    // The program's mix, in 16 bits a row at a time: with X = ca a + cb
    // (255 - a), Mix's (255 X + 32512) / 65025 is exactly (X + 127) / 255
    // for every X up to 255 x 255, and t / 255 is (t + 1 + (t >> 8)) >> 8
    // for every t below 65535.
    // Each row's alphas are spread to one per byte first, so that the mix
    // runs over the row's bytes in one flat loop.
    const size_t bytes = size_t(w) * size_t(n);
    std::vector<uint8_t> spread(bytes, uint8_t(aa.constant));
    for (int y = 0; y < h; ++y) {
      const uint8_t* pa = A->imageData + size_t(ra.y + y) * A->widthStep + size_t(ra.x) * n;
      const uint8_t* pb = B->imageData + size_t(rb.y + y) * B->widthStep + size_t(rb.x) * n;
      uint8_t* pd = D->imageData + size_t(rd.y + y) * D->widthStep + size_t(rd.x) * n;
      if (const uint8_t* rowA = aa.Row(y))
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < n; ++c) spread[size_t(x) * n + c] = rowA[x];
      const uint8_t* al = spread.data();
      for (size_t i = 0; i < bytes; ++i) {
        const uint16_t t = uint16_t(pa[i] * al[i] + pb[i] * (255 - al[i]) + 127);
        pd[i] = uint8_t((t + 1 + (t >> 8)) >> 8);
      }
    }
    return Done();
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* pa = A->imageData + size_t(ra.y + y) * A->widthStep + size_t(ra.x) * n;
    const uint8_t* pb = B->imageData + size_t(rb.y + y) * B->widthStep + size_t(rb.x) * n;
    uint8_t* pd = D->imageData + size_t(rd.y + y) * D->widthStep + size_t(rd.x) * n;
    const uint8_t* rowA = aa.Row(y);
    const uint8_t* rowB = ab.Row(y);
    uint8_t* rowD = alphaDst ? alphaDst->imageData + size_t(rad.y + y) * alphaDst->widthStep + rad.x : nullptr;
    for (int x = 0; x < w; ++x) {
      const int a = rowA ? rowA[x] : aa.constant, b = rowB ? rowB[x] : ab.constant;
      const int wa = premulA ? 255 : a, wb = premulB ? 255 : b;
      int alpha = 0;
      for (int c = c0; c < c1; ++c) {
        const size_t i = size_t(x) * n + c;
        int colour;
        Mix(type, pa[i], pb[i], a, b, wa, wb, colour, alpha);
        int v = (colour + 32512) / 65025;
        if (divide) v = alpha > 0 ? (colour + alpha / 2) / alpha : 0;
        pd[i] = Sat8(v);
      }
      if (rowD) rowD[x] = Sat8((alpha + 127) / 255);
    }
  }
  return Done();
}

// ---- Channel tables ----

#if VECTOR_TARGETS
#define TABLE_VBMI 1
// t[s[i]] into d[i] for whole runs of 64 bytes, four table registers and two
// byte permutes a run: the low seven bits pick the entry within each half
// of the table, the top bit the half. Returns the bytes done.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t TableBytesVbmi(const uint8_t* t, const uint8_t* s,
                                                                             uint8_t* d, size_t n) {
  const __m512i t0 = _mm512_loadu_si512(t), t1 = _mm512_loadu_si512(t + 64);
  const __m512i t2 = _mm512_loadu_si512(t + 128), t3 = _mm512_loadu_si512(t + 192);
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i v = _mm512_loadu_si512(s + i);
    const __m512i low = _mm512_permutex2var_epi8(t0, v, t1), high = _mm512_permutex2var_epi8(t2, v, t3);
    _mm512_storeu_si512(d + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high));
  }
  return i;
}
#endif

// d[i] = t[s[i]] for n bytes.
void TableBytes(const uint8_t* __restrict t, const uint8_t* s, uint8_t* d, size_t n) {
  size_t i = 0;
#ifdef TABLE_VBMI
  static const bool wide = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
  if (wide && !NarrowVectors) i = TableBytesVbmi(t, s, d, n);
#endif
  for (; i < n; ++i) d[i] = t[s[i]];
}

// Maps each channel through its own table of 256 levels, a row at a time,
// rows in parallel on big regions (each byte reads only itself). Tables all
// alike (a tone curve) map the row's bytes through one table in a flat loop
// (64 at a time where the processor permutes bytes);
// a channel of interest alone goes byte by byte.
IplStatus ApplyTables(const IplImage* src, IplImage* dst, const std::vector<std::array<uint8_t, 256>>& t) {
  Pair p;
  if (IplStatus s = MakePair(src, dst, p); s != IplStatus::Ok) return s;
  const int ps = src->nChannels, pd = dst->nChannels;
  if (p.w == 0 || p.h == 0) return Done();
  const bool all = p.sch < 0;
  const bool alike = all && std::all_of(t.begin(), t.end(), [&](const auto& tc) { return tc == t[0]; });
  const auto& tc = t[size_t(p.sch) < t.size() ? size_t(p.sch) : 0];
  auto rows = [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = src->imageData + size_t(p.rs.y + y) * src->widthStep + size_t(p.rs.x) * ps;
      uint8_t* d = dst->imageData + size_t(p.rd.y + y) * dst->widthStep + size_t(p.rd.x) * pd;
      if (alike) {
        TableBytes(t[0].data(), s, d, size_t(p.w) * size_t(ps));
      } else if (all && ps == 3) {
        const uint8_t* __restrict t0 = t[0].data();
        const uint8_t* __restrict t1 = t[1].data();
        const uint8_t* __restrict t2 = t[2].data();
        for (int x = 0; x < p.w; ++x, s += 3, d += 3) {
          const uint8_t b = s[0], g = s[1], r = s[2];
          d[0] = t0[b];
          d[1] = t1[g];
          d[2] = t2[r];
        }
      } else if (all) {
        for (int x = 0; x < p.w; ++x)
          for (int c = 0; c < ps; ++c) d[size_t(x) * ps + c] = t[size_t(c)][s[size_t(x) * ps + c]];
      } else {
        for (int x = 0; x < p.w; ++x) d[size_t(x) * pd + p.dch] = tc[s[size_t(x) * ps + p.sch]];
      }
    }
  };
  constexpr size_t kParallelPixels = size_t(1) << 18;
  if (size_t(p.w) * size_t(p.h) < kParallelPixels)
    rows(0, p.h);
  else
    cv::parallel_for_(cv::Range(0, p.h), [&](const cv::Range& r) { rows(r.start, r.end); }, double(p.h) / 16);
  return Done();
}

bool LutUsable(const IplLUT* l) {
  if (!l || l->num < 2 || !l->key || !l->value) return false;
  for (int i = 1; i < l->num; ++i)
    if (l->key[i] <= l->key[i - 1]) return false;
  return true;
}

// The bin of level v, or -1 when no bin holds it.
int BinOf(const IplLUT* l, int v) {
  const int* begin = l->key;
  const int* end = begin + l->num;
  const int* it = std::upper_bound(begin, end, v);
  if (it == begin || it == end) return -1;
  return int(it - begin) - 1;
}

// Tables for the channels that take part, from luts[0..n-1].
IplStatus BuildTables(const IplImage* src, IplLUT* const* luts,
                      std::vector<std::array<uint8_t, 256>>& t, bool equalize) {
  if (!src || !luts) return Fail(IplStatus::BadArg);
  const int n = src->nChannels;
  t.assign(size_t(n), {});
  for (int c = 0; c < n; ++c) {
    const IplLUT* l = luts[c];
    if (!LutUsable(l)) return Fail(IplStatus::BadArg);
    auto& tc = t[size_t(c)];
    int64_t total = 0, first = -1;
    std::vector<int64_t> cdf(size_t(l->num), 0);
    if (equalize) {
      for (int i = 0; i + 1 < l->num; ++i) {
        total += std::max(0, l->value[i]);
        cdf[size_t(i)] = total;
        if (first < 0 && total > 0) first = total;
      }
    }
    for (int v = 0; v < 256; ++v) {
      const int i = BinOf(l, v);
      int out = v;
      if (i >= 0 && equalize) {
        if (total > first && first >= 0)
          out = int((std::max<int64_t>(cdf[size_t(i)] - first, 0) * 255 + (total - first) / 2) / (total - first));
      } else if (i >= 0) {
        out = l->value[i];
        if (l->interpolateType == 1 && i + 2 < l->num) {
          const int span = l->key[i + 1] - l->key[i];
          out = l->value[i] + int(int64_t(l->value[i + 1] - l->value[i]) * (v - l->key[i]) / span);
        }
      }
      tc[size_t(v)] = Sat8(out);
    }
  }
  return IplStatus::Ok;
}

// ---- Colour twist of three channels in 16-bit multiply-adds ----

// For shifts of 22 and more. Each weight w of a row (and the row's constant
// K, its column 3 plus the rounding half) is split as a 2^22 + b 2^11 + c
// with b and c in 0..2047 and a = w >> 22, all within 16 bits, so each part's
// sum over a pixel's levels is exact in 32 bits. Then, with A, B and C those
// sums, floor((A 2^22 + B 2^11 + C) / 2^s) = (A + ((B + (C >> 11)) >> 11)) >>
// (s - 22), the floors nested exactly: the 64-bit result to the bit.
// Weights within +-2^30 (every entry of scale 1 up to +-128) split in two
// parts instead, a 2^15 + c with c in 0..32767, for shifts of 15 and more:
// (A + (C >> 15)) >> (s - 15), a third fewer products.
struct SplitTwist {
  // [output][part]: the weights of blue and green, then of red and K,
  // repeated for four pixels side by side; parts a, b, c, or a, c.
  cv::v_int16x8 bg[3][3], rk[3][3];
  int rest = 0, offset = 0;
  bool twoParts = false;
};

bool MakeSplitTwist(const int* data, int64_t half, int shift, int offset, SplitTwist& t) {
  if (shift < 15 || offset < -(1 << 20) || offset > (1 << 20)) return false;
  int64_t w[3][4];
  bool small = true;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      w[r][c] = c < 3 ? data[4 * r + c] : int64_t(data[4 * r + 3]) + half;
      small = small && w[r][c] >= -(int64_t(1) << 30) && w[r][c] < (int64_t(1) << 30);
    }
  if (!small && shift < 22) return false;
  t.twoParts = small;
  for (int r = 0; r < 3; ++r) {
    int16_t part[3][4] = {};
    for (int c = 0; c < 4; ++c) {
      if (small) {
        part[0][c] = int16_t(w[r][c] >> 15);
        part[1][c] = int16_t(w[r][c] & 32767);
      } else {
        part[0][c] = int16_t(w[r][c] >> 22);  // at most 2^31 + 2^30 in size: within +-1024
        part[1][c] = int16_t((w[r][c] >> 11) & 2047);
        part[2][c] = int16_t(w[r][c] & 2047);
      }
    }
    for (int k = 0; k < 3; ++k) {
      const int16_t* q = part[k];
      t.bg[r][k] = cv::v_int16x8(q[0], q[1], q[0], q[1], q[0], q[1], q[0], q[1]);
      t.rk[r][k] = cv::v_int16x8(q[2], q[3], q[2], q[3], q[2], q[3], q[2], q[3]);
    }
  }
  t.rest = shift - (small ? 15 : 22);
  t.offset = offset;
  return true;
}

#if VECTOR_TARGETS && CV_SSE2
#define TWIST_AVX2 1
// The pixels from x on, eight at a time in the 256-bit units, while a load
// of 28 bytes stays inside the row; returns where it stopped. Pixels 0-3 of
// each eight go in the low half, 4-7 in the high half, each pixel as the
// pairs (blue, green) and (red, 1) of 16 bits, the very sums of the narrower
// pass below.
template <bool TwoParts>
__attribute__((target("avx2"))) int SplitTwistRowAvx2(const SplitTwist& t, const uint8_t* s, uint8_t* d, int x,
                                                      int w) {
  const __m256i bgOf = _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1,  //
                                        0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
  const __m256i rOf = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,  //
                                       2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  const __m256i one = _mm256_set1_epi32(1 << 16);
  // Bytes [blue 0-3, green 0-3, red 0-3, -] of each half back to pixels.
  const __m256i pixelsOf = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1,  //
                                            0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
  const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  constexpr int kParts = TwoParts ? 2 : 3;
  __m256i wbg[3][kParts], wrk[3][kParts];
  for (int o = 0; o < 3; ++o)
    for (int k = 0; k < kParts; ++k) {
      wbg[o][k] = _mm256_broadcastsi128_si256(t.bg[o][k].val);
      wrk[o][k] = _mm256_broadcastsi128_si256(t.rk[o][k].val);
    }
  const __m128i rest = _mm_cvtsi32_si128(t.rest);
  const __m256i off = _mm256_set1_epi32(t.offset);
  // In place is safe: each eight are read (and the next four bytes) before
  // they are written.
  for (; 3 * x + 28 <= 3 * w; x += 8) {
    const uint8_t* p = s + 3 * x;
    const __m256i in = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    const __m256i bg = _mm256_shuffle_epi8(in, bgOf);
    const __m256i rk = _mm256_or_si256(_mm256_shuffle_epi8(in, rOf), one);
    __m256i res[3];
    for (int o = 0; o < 3; ++o) {
      const __m256i a = _mm256_add_epi32(_mm256_madd_epi16(bg, wbg[o][0]), _mm256_madd_epi16(rk, wrk[o][0]));
      const __m256i b = _mm256_add_epi32(_mm256_madd_epi16(bg, wbg[o][1]), _mm256_madd_epi16(rk, wrk[o][1]));
      __m256i top;
      if constexpr (TwoParts) {
        top = _mm256_add_epi32(a, _mm256_srai_epi32(b, 15));
      } else {
        const __m256i c = _mm256_add_epi32(_mm256_madd_epi16(bg, wbg[o][2]), _mm256_madd_epi16(rk, wrk[o][2]));
        top = _mm256_add_epi32(a, _mm256_srai_epi32(_mm256_add_epi32(b, _mm256_srai_epi32(c, 11)), 11));
      }
      res[o] = _mm256_add_epi32(_mm256_sra_epi32(top, rest), off);
    }
    // Saturating packs: the clamp to 0..255.
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packs_epi32(res[0], res[1]), _mm256_packs_epi32(res[2], res[2]));
    const __m256i out = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, pixelsOf), together);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x), _mm256_castsi256_si128(out));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 3 * x + 16), _mm256_extracti128_si256(out, 1));
  }
  return x;
}
#endif

// The pixels from x on, sixteen at a time; returns where it stopped. In
// place is safe: each 16 pixels are read before they are written.
template <bool TwoParts>
int SplitTwistRowNarrow(const SplitTwist& t, const uint8_t* s, uint8_t* d, int x, int w) {
  using namespace cv;
  const v_int16x8 one = v_setall_s16(1);
  const v_int32x4 off = v_setall_s32(t.offset);
  for (; x + 16 <= w; x += 16) {
    v_uint8x16 b8, g8, r8;
    v_load_deinterleave(s + 3 * x, b8, g8, r8);
    v_uint16x8 b16[2], g16[2], r16[2];
    v_expand(b8, b16[0], b16[1]);
    v_expand(g8, g16[0], g16[1]);
    v_expand(r8, r16[0], r16[1]);
    // Four groups of four pixels: (blue, green) and (red, 1) pairs.
    v_int16x8 bg[4], rk[4];
    for (int h = 0; h < 2; ++h) {
      v_zip(v_reinterpret_as_s16(b16[h]), v_reinterpret_as_s16(g16[h]), bg[2 * h], bg[2 * h + 1]);
      v_zip(v_reinterpret_as_s16(r16[h]), one, rk[2 * h], rk[2 * h + 1]);
    }
    v_uint8x16 out[3];
    for (int o = 0; o < 3; ++o) {
      v_int32x4 res[4];
      for (int q = 0; q < 4; ++q) {
        const v_int32x4 a = v_dotprod(bg[q], t.bg[o][0]) + v_dotprod(rk[q], t.rk[o][0]);
        const v_int32x4 b = v_dotprod(bg[q], t.bg[o][1]) + v_dotprod(rk[q], t.rk[o][1]);
        v_int32x4 top;
        if constexpr (TwoParts) {
          top = a + v_shr<15>(b);
        } else {
          const v_int32x4 c = v_dotprod(bg[q], t.bg[o][2]) + v_dotprod(rk[q], t.rk[o][2]);
          top = a + v_shr<11>(b + v_shr<11>(c));
        }
        res[q] = (top >> t.rest) + off;
      }
      // Saturating packs: the clamp to 0..255.
      out[o] = v_pack_u(v_pack(res[0], res[1]), v_pack(res[2], res[3]));
    }
    v_store_interleave(d + 3 * x, out[0], out[1], out[2]);
  }
  return x;
}

// ---- Colour twist of three alike rows: one sum for every channel ----

// Each weight w (and the constant K, column 3 plus the rounding half) is
// split as a 2^16 + c with c in 0..65535, so that a's and c's sums over a
// pixel's levels, A and C, are exact in 32 bits; then floor((A 2^16 + C) /
// 2^s) = (A + (C >> 16)) >> (s - 16), the 64-bit result to the bit. Plain
// 32-bit lanes the compiler widens to the vector unit's width.
struct AlikeTwist {
  int32_t a[3], c[3], kA, kC, rest, offset;
};

bool MakeAlikeTwist(const int* data, int64_t half, int shift, int offset, AlikeTwist& t) {
  if (!std::equal(data, data + 4, data + 4) || !std::equal(data, data + 4, data + 8)) return false;
  if (shift < 16 || shift > 46 || offset < -(1 << 20) || offset > (1 << 20)) return false;
  const int64_t k = int64_t(data[3]) + half;  // below 2^46: kA within 2^30
  for (int i = 0; i < 3; ++i) {
    t.a[i] = int32_t(data[i] >> 16);
    t.c[i] = int32_t(data[i] & 0xFFFF);
  }
  t.kA = int32_t(k >> 16);
  t.kC = int32_t(k & 0xFFFF);
  t.rest = shift - 16;
  t.offset = offset;
  return true;
}

VECTOR_CLONES void AlikeTwistRun(const AlikeTwist& t, const uint8_t* __restrict s, uint8_t* __restrict d, int w) {
  const int32_t aB = t.a[0], aG = t.a[1], aR = t.a[2], cB = t.c[0], cG = t.c[1], cR = t.c[2];
  const int32_t kA = t.kA, kC = t.kC, rest = t.rest, offset = t.offset;
  for (int x = 0; x < w; ++x) {
    const int32_t b = s[3 * x], g = s[3 * x + 1], r = s[3 * x + 2];
    const int32_t A = aB * b + aG * g + aR * r + kA;
    const int32_t C = cB * b + cG * g + cR * r + kC;
    const int32_t v = std::clamp(((A + (C >> 16)) >> rest) + offset, 0, 255);
    d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = uint8_t(v);
  }
}

// A whole row; in place (or over any overlap) through a run of the source
// set aside, since the runs' pointers promise not to overlap.
void AlikeTwistRow(const AlikeTwist& t, const uint8_t* s, uint8_t* d, int w) {
  const size_t bytes = size_t(3) * size_t(w);
  if (d + bytes <= s || s + bytes <= d) {
    AlikeTwistRun(t, s, d, w);
    return;
  }
  constexpr int kRun = 256;
  uint8_t held[3 * kRun];
  for (int x = 0; x < w; x += kRun) {
    const int n = std::min(kRun, w - x);
    std::memcpy(held, s + 3 * x, size_t(3 * n));
    AlikeTwistRun(t, held, d + 3 * x, n);
  }
}

// The first pixels of a row, as many as the vector passes take; returns how
// many. The rest is left to the per-pixel loop.
int SplitTwistRow(const SplitTwist& t, const uint8_t* s, uint8_t* d, int w) {
  int x = 0;
#ifdef TWIST_AVX2
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide && !NarrowVectors) x = t.twoParts ? SplitTwistRowAvx2<true>(t, s, d, 0, w) : SplitTwistRowAvx2<false>(t, s, d, 0, w);
#endif
  return t.twoParts ? SplitTwistRowNarrow<true>(t, s, d, x, w) : SplitTwistRowNarrow<false>(t, s, d, x, w);
}

// ---- Bit reduction ----

struct Diffusion {
  int divisor;
  // weights for rows 0 (this row, from x + 1), 1 and 2 (next rows, x - 2 .. x + 2)
  int row0[2], row1[5], row2[5];
};
constexpr Diffusion kFloyd{16, {7, 0}, {0, 3, 5, 1, 0}, {0, 0, 0, 0, 0}};
constexpr Diffusion kJarvis{48, {7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}};
constexpr Diffusion kStucki{42, {8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}};
// The 8 x 8 Bayer index matrix: thresholds (k + 0.5) / 64 of a level step.
constexpr int kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

}  // namespace

// ---- Compositing ----

IplStatus iplAlphaCompositeC(const IplImage* srcA, const IplImage* srcB, IplImage* dst, int type,
                             int alphaA, int alphaB, bool premulA, bool premulB) {
  AlphaSource a{nullptr, {}, std::clamp(alphaA, 0, 255)}, b{nullptr, {}, std::clamp(alphaB, 0, 255)};
  return Composite(srcA, srcB, dst, type, a, b, nullptr, premulA, premulB, false);
}

IplStatus iplAlphaComposite(const IplImage* srcA, const IplImage* srcB, IplImage* dst, int type,
                            const IplImage* alphaA, const IplImage* alphaB, IplImage* alphaDst,
                            bool premul, bool divideMode) {
  AlphaSource a{alphaA, {}, 255}, b{alphaB, {}, 255};
  return Composite(srcA, srcB, dst, type, a, b, alphaDst, premul, premul, divideMode);
}

// ---- Colour twist ----

IplColorTwist* iplCreateColorTwist(const int data[16], int scalingValue) {
  if (!data || scalingValue < 0 || scalingValue > 62) {
    Fail(IplStatus::BadArg);
    return nullptr;
  }
  auto* t = new (std::nothrow) IplColorTwist;
  if (!t) {
    Fail(IplStatus::NoMemory);
    return nullptr;
  }
  std::copy(data, data + 16, t->data);
  t->scalingValue = scalingValue;
  return t;
}

void iplDeleteColorTwist(IplColorTwist* twist) { delete twist; }

IplStatus iplApplyColorTwist(const IplImage* src, IplImage* dst, const IplColorTwist* twist, int offset) {
  if (!twist) return Fail(IplStatus::BadArg);
  Pair p;
  if (IplStatus s = MakePair(src, dst, p); s != IplStatus::Ok) return s;
  const int n = src->nChannels;
  if (n < 3 || p.sch >= 0) return Fail(IplStatus::Unsupported);
  const int shift = twist->scalingValue;
  const int64_t half = shift > 0 ? int64_t(1) << (shift - 1) : 0;
  const int outputs = std::min(n, 4), inputs = n == 4 ? 4 : 3;
  // Every product of an entry and a level, tabled in 64 bits, the constant
  // input's column folded into the rounding term: entries up to 2^31 times
  // 255 and four of them summed stay far inside 64 bits, and a pixel costs
  // loads and adds instead of twelve 64-bit multiplications.
  std::vector<std::array<int64_t, 256>> product(size_t(outputs) * size_t(inputs));
  int64_t bias[4] = {};
  for (int r = 0; r < outputs; ++r) {
    for (int c = 0; c < inputs; ++c) {
      const int64_t w = twist->data[4 * r + c];
      for (int v = 0; v < 256; ++v) product[size_t(r * inputs + c)][size_t(v)] = w * v;
    }
    bias[r] = (n == 4 ? 0 : int64_t(twist->data[4 * r + 3])) + half;
  }
  AlikeTwist alikeTwist;
  const bool alike = n == 3 && MakeAlikeTwist(twist->data, half, shift, offset, alikeTwist);
  SplitTwist splitTwist;
  const bool split = n == 3 && !alike && MakeSplitTwist(twist->data, half, shift, offset, splitTwist);
  auto rows = [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = src->imageData + size_t(p.rs.y + y) * src->widthStep + size_t(p.rs.x) * n;
      uint8_t* d = dst->imageData + size_t(p.rd.y + y) * dst->widthStep + size_t(p.rd.x) * n;
      if (alike) {
        AlikeTwistRow(alikeTwist, s, d, p.w);
        continue;
      }
      if (n == 3) {
        const int done = split ? SplitTwistRow(splitTwist, s, d, p.w) : 0;
        s += 3 * done;
        d += 3 * done;
        const int64_t* __restrict t[9];
        for (size_t k = 0; k < 9; ++k) t[k] = product[k].data();
        for (int x = done; x < p.w; ++x, s += 3, d += 3) {
          const uint8_t b = s[0], g = s[1], q = s[2];
          const int64_t o0 = ((t[0][b] + t[1][g] + t[2][q] + bias[0]) >> shift) + offset;
          const int64_t o1 = ((t[3][b] + t[4][g] + t[5][q] + bias[1]) >> shift) + offset;
          const int64_t o2 = ((t[6][b] + t[7][g] + t[8][q] + bias[2]) >> shift) + offset;
          d[0] = uint8_t(std::clamp<int64_t>(o0, 0, 255));
          d[1] = uint8_t(std::clamp<int64_t>(o1, 0, 255));
          d[2] = uint8_t(std::clamp<int64_t>(o2, 0, 255));
        }
        continue;
      }
      for (int x = 0; x < p.w; ++x, s += n, d += n) {
        uint8_t out[4];
        for (int r = 0; r < outputs; ++r) {
          int64_t sum = bias[r];
          for (int c = 0; c < inputs; ++c) sum += product[size_t(r * inputs + c)][s[c]];
          out[r] = uint8_t(std::clamp<int64_t>((sum >> shift) + offset, 0, 255));
        }
        std::memcpy(d, out, size_t(outputs));
      }
    }
  };
  // Every pixel reads only itself: rows in parallel give the same bytes.
  // Images of different buffers only; in place each row is still its own.
  constexpr size_t kParallelPixels = size_t(1) << 18;
  if (size_t(p.w) * size_t(p.h) < kParallelPixels) {
    rows(0, p.h);
  } else {
    cv::parallel_for_(cv::Range(0, p.h), [&](const cv::Range& r) { rows(r.start, r.end); }, double(p.h) / 16);
  }
  return Done();
}

// ---- Bit reduction ----

IplStatus iplReduceBits(const IplImage* src, IplImage* dst, int noise, int ditherType, int levels,
                        int32_t (*draw)()) {
  if (levels < 2 || levels > 256 || noise < 0 || noise > 100) return Fail(IplStatus::BadArg);
  Pair p;
  if (IplStatus s = MakePair(src, dst, p); s != IplStatus::Ok) return s;
  const int n = p.sch < 0 ? src->nChannels : 1;
  const int ps = src->nChannels, pd = dst->nChannels;
  const int off = p.sch < 0 ? 0 : p.sch, offD = p.dch < 0 ? 0 : p.dch;
  const double step = 255.0 / (levels - 1);
  const double noiseAmp = noise * 0.01 * step;
  // Level k is round(k x 255 / (levels - 1)), ties to even.
  uint8_t levelOf[256];
  for (int k = 0; k < levels; ++k) levelOf[k] = uint8_t(std::nearbyint(k * 255.0 / (levels - 1)));
  const Diffusion* diff = ditherType == IPL_DITHER_FS        ? &kFloyd
                          : ditherType == IPL_DITHER_JJH     ? &kJarvis
                          : ditherType == IPL_DITHER_STUCKEY ? &kStucki
                                                             : nullptr;
  const bool bayer = ditherType == IPL_DITHER_BAYER;
  uint64_t rng = Seeded(0x5EED);
  auto uniform = [&] { return draw ? draw() * (1.0 / 2147483648.0) : Unit(rng); };
  // Three rows of carried error (this one and the next two), 2 pixels of
  // slack on both sides.
  const size_t rowLen = size_t(p.w + 4) * n;
  std::vector<float> err(rowLen * 3, 0.f);
  auto errRow = [&](int k) { return err.data() + rowLen * size_t(k); };
  // Down the picture from the top memory row, serpentine: every other row
  // runs right to left with the kernels mirrored, so that the error does
  // not pile up along one side.
  for (int t = 0; t < p.h; ++t) {
    const int yy = p.h - 1 - t;
    const uint8_t* s = src->imageData + size_t(p.rs.y + yy) * src->widthStep + size_t(p.rs.x) * ps + off;
    uint8_t* d = dst->imageData + size_t(p.rd.y + yy) * dst->widthStep + size_t(p.rd.x) * pd + offD;
    float* e0 = errRow(0);
    float* e1 = errRow(1);
    float* e2 = errRow(2);
    const int dir = (t & 1) ? -1 : 1;
    for (int i = 0; i < p.w; ++i) {
      const int x = dir > 0 ? i : p.w - 1 - i;
      for (int c = 0; c < n; ++c) {
        double v = s[size_t(x) * ps + c];
        if (noiseAmp > 0) v += (uniform() - 0.5) * noiseAmp;
        if (bayer) v += ((kBayer8[t & 7][x & 7] + 0.5) / 64.0 - 0.5) * step;
        if (diff) v += e0[size_t(x + 2) * n + c];
        const int q = int(std::clamp(std::floor(v / step + 0.5), 0.0, double(levels - 1)));
        const int out = levelOf[q];
        d[size_t(x) * pd + c] = uint8_t(out);
        if (!diff) continue;
        const float e = float((v - out) / diff->divisor);
        for (int k = 0; k < 2; ++k) e0[size_t(x + 2 + dir * (1 + k)) * n + c] += e * float(diff->row0[k]);
        for (int k = 0; k < 5; ++k) {
          const size_t at = size_t(x + 2 + dir * (k - 2)) * n + c;
          e1[at] += e * float(diff->row1[k]);
          e2[at] += e * float(diff->row2[k]);
        }
      }
    }
    // The next row's error becomes this row's; the one after, the next.
    std::memmove(errRow(0), errRow(1), rowLen * 2 * sizeof(float));
    std::fill(errRow(2), errRow(2) + rowLen, 0.f);
  }
  return Done();
}

// ---- Tables ----

IplStatus iplComputeHisto(const IplImage* src, IplLUT* const* luts) {
  Rect r;
  if (!src || !luts || !src->imageData) return Fail(IplStatus::BadArg);
  if (!Region(src, r)) return Fail(IplStatus::BadRoi);
  if (src->depth != IplDepth::U8) return Fail(IplStatus::Unsupported);
  const int n = src->nChannels;
  const int c0 = r.coi ? r.coi - 1 : 0, c1 = r.coi ? r.coi : n;
  for (int c = c0; c < c1; ++c)
    if (!LutUsable(luts[c - c0])) return Fail(IplStatus::BadArg);
  // Stripes of rows count on their own and are added up in order: the same
  // totals on any number of threads. A stripe holds far fewer than 2^32
  // pixels (a plane holds at most 2^31 bytes).
  const int channels = c1 - c0;
  constexpr int kStripeRows = 64;
  const int stripes = std::max(1, (r.h + kStripeRows - 1) / kStripeRows);
  std::vector<std::array<uint32_t, 256>> part(size_t(stripes) * size_t(channels));
  auto count = [&](int k0, int k1) {
    for (int k = k0; k < k1; ++k) {
      std::array<uint32_t, 256>* cnt = &part[size_t(k) * size_t(channels)];
      for (int c = 0; c < channels; ++c) cnt[c].fill(0);
      std::array<std::array<uint32_t, 256>, 3> odd{};
      for (int y = k * kStripeRows; y < std::min(r.h, (k + 1) * kStripeRows); ++y) {
        const uint8_t* s = src->imageData + size_t(r.y + y) * src->widthStep + size_t(r.x) * n + c0;
        if (channels == 3 && n == 3) {
          // Even and odd pixels count apart: neighbours of the same level
          // do not wait for each other's increment.
          uint32_t* __restrict b = cnt[0].data();
          uint32_t* __restrict g = cnt[1].data();
          uint32_t* __restrict q = cnt[2].data();
          uint32_t* __restrict b1 = odd[0].data();
          uint32_t* __restrict g1 = odd[1].data();
          uint32_t* __restrict q1 = odd[2].data();
          int x = 0;
          for (; x + 1 < r.w; x += 2, s += 6) {
            ++b[s[0]];
            ++g[s[1]];
            ++q[s[2]];
            ++b1[s[3]];
            ++g1[s[4]];
            ++q1[s[5]];
          }
          if (x < r.w) {
            ++b[s[0]];
            ++g[s[1]];
            ++q[s[2]];
          }
        } else {
          for (int x = 0; x < r.w; ++x, s += n)
            for (int c = 0; c < channels; ++c) ++cnt[c][s[c]];
        }
      }
      if (channels == 3 && n == 3)
        for (size_t c = 0; c < 3; ++c)
          for (size_t v = 0; v < 256; ++v) cnt[c][v] += odd[c][v];
    }
  };
  if (size_t(r.w) * size_t(r.h) < (size_t(1) << 18))
    count(0, stripes);
  else
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& k) { count(k.start, k.end); });
  std::vector<std::array<int64_t, 256>> counts(static_cast<size_t>(channels));
  for (auto& a : counts) a.fill(0);
  for (int k = 0; k < stripes; ++k)
    for (int c = 0; c < channels; ++c)
      for (int v = 0; v < 256; ++v) counts[size_t(c)][size_t(v)] += part[size_t(k) * size_t(channels) + size_t(c)][size_t(v)];
  for (int c = c0; c < c1; ++c) {
    IplLUT* l = luts[c - c0];
    std::fill(l->value, l->value + (l->num - 1), 0);
  }
  for (int c = c0; c < c1; ++c) {
    IplLUT* l = luts[c - c0];
    for (int v = 0; v < 256; ++v) {
      const int i = BinOf(l, v);
      if (i >= 0) l->value[i] = int(std::min<int64_t>(int64_t(l->value[i]) + counts[size_t(c - c0)][size_t(v)], INT32_MAX));
    }
  }
  return Done();
}

IplStatus iplHistoEqualize(const IplImage* src, IplImage* dst, IplLUT* const* luts) {
  std::vector<std::array<uint8_t, 256>> t;
  if (IplStatus s = BuildTables(src, luts, t, true); s != IplStatus::Ok) return s;
  return ApplyTables(src, dst, t);
}

IplStatus iplContrastStretch(const IplImage* src, IplImage* dst, IplLUT* const* luts) {
  std::vector<std::array<uint8_t, 256>> t;
  if (IplStatus s = BuildTables(src, luts, t, false); s != IplStatus::Ok) return s;
  return ApplyTables(src, dst, t);
}
