// Resizes of a three-channel picture by exactly two, written into the
// picture and its copy in one sweep, with the bytes OpenCV's resize gives.
//
// What each interpolation comes to at these scales (the layer's tests hold
// every case to OpenCV's call):
// - Doubling, nearest: pixel (x, y) is source pixel (x / 2, y / 2).
//   Super-sampling reaches the same: an enlargement's area weights are all
//   on one source pixel.
// - Doubling, linear: each row is first doubled in quarters, h = 3 n + f
//   (n the nearer source pixel, f the farther one), 4 n at the first and the
//   last pixel. Rows inside take rows k and k + 1 as ((3 h_k) >> 2) +
//   (h_k+1 >> 2) + 2 >> 2 (and the mirror of it), the first and the last
//   row (h + 1) >> 2: the fixed-point sums of OpenCV's vector code.
// - Halving, linear and super-sampling: the rounded mean of each 2 x 2
//   square, (sum + 2) >> 2; nearest: the square's first pixel.
#include <algorithm>
#include <cstring>
#include <opencv2/core/utility.hpp>
#include <vector>

#include "platform/ipl/IplInternal.h"

#if VECTOR_TARGETS
#include <immintrin.h>
#endif

namespace ipl_detail {

#if VECTOR_TARGETS
namespace {

VECTOR_TARGET_BEGIN("avx512f,avx512bw,avx512vl,avx512vbmi")

__mmask64 FirstBytes(int n) { return n >= 64 ? ~__mmask64(0) : n <= 0 ? 0 : (__mmask64(1) << n) - 1; }

// A byte table of 64 entries from a rule on the entry's position.
template <class Rule>
__m512i Table(Rule rule) {
  alignas(64) uint8_t t[64];
  for (int i = 0; i < 64; ++i) t[i] = uint8_t(rule(i));
  return _mm512_load_si512(t);
}

// Row `s` (w pixels) doubled along, into each of `outs`.
void DoubleRowNearest(const uint8_t* s, int w, uint8_t* const* outs, int count) {
  // Out byte o of a block of 16 source pixels: pixel o / 3, channel o % 3,
  // from source pixel (o / 3) / 2.
  static const __m512i lo = Table([](int o) { return 3 * (o / 6) + o % 3; });
  static const __m512i hi = Table([](int o) { return 3 * ((o + 64) / 6) + (o + 64) % 3; });
  for (int x = 0; x < w; x += 16) {
    const int n = std::min(16, w - x), bytes = 6 * n;
    const __m512i in = _mm512_maskz_loadu_epi8(FirstBytes(3 * n), s + 3 * x);
    const __m512i a = _mm512_permutexvar_epi8(lo, in), b = _mm512_permutexvar_epi8(hi, in);
    const __mmask64 ma = FirstBytes(bytes), mb = FirstBytes(bytes - 64);
    for (int i = 0; i < count; ++i) {
      _mm512_mask_storeu_epi8(outs[i] + 6 * x, ma, a);
      if (bytes > 64) _mm512_mask_storeu_epi8(outs[i] + 6 * x + 64, mb, b);
    }
  }
}

// Row `s` (w pixels) doubled along in quarters: h[e] for each byte e of the
// doubled row.
void DoubleRowInQuarters(const uint8_t* s, int w, int16_t* h) {
  auto pixel = [&](int j) {
    for (int c = 0; c < 3; ++c) {
      const int n = s[3 * j + c];
      h[6 * j + c] = int16_t(j == 0 ? 4 * n : s[3 * (j - 1) + c] + 3 * n);
      h[6 * j + 3 + c] = int16_t(j == w - 1 ? 4 * n : 3 * n + s[3 * (j + 1) + c]);
    }
  };
  pixel(0);
  // Blocks of 16 pixels with both neighbours inside the row, read from the
  // pixel before: entry i of part q (out byte 32 q + i) takes its nearer
  // pixel in the low half of a table, its farther one in the high half.
  static const __m512i parts[3] = {
      Table([](int i) {
        const int o = i % 32, x = o / 3, c = o % 3, j = x / 2 + 1;
        return i < 32 ? 3 * j + c : 3 * (x % 2 ? j + 1 : j - 1) + c;
      }),
      Table([](int i) {
        const int o = 32 + i % 32, x = o / 3, c = o % 3, j = x / 2 + 1;
        return i < 32 ? 3 * j + c : 3 * (x % 2 ? j + 1 : j - 1) + c;
      }),
      Table([](int i) {
        const int o = 64 + i % 32, x = o / 3, c = o % 3, j = x / 2 + 1;
        return i < 32 ? 3 * j + c : 3 * (x % 2 ? j + 1 : j - 1) + c;
      }),
  };
  int j = 1;
  for (; j + 16 <= w - 1; j += 16) {
    const __m512i in = _mm512_maskz_loadu_epi8(FirstBytes(54), s + 3 * (j - 1));
    for (int q = 0; q < 3; ++q) {
      const __m512i both = _mm512_permutexvar_epi8(parts[q], in);
      const __m512i near = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(both));
      const __m512i far = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(both, 1));
      const __m512i sum = _mm512_add_epi16(far, _mm512_add_epi16(near, _mm512_add_epi16(near, near)));
      _mm512_storeu_si512(h + 6 * j + 32 * q, sum);
    }
  }
  for (; j < w; ++j) pixel(j);
}

// An edge row of the doubled picture from its row in quarters.
void EdgeRow(const int16_t* h, int n, uint8_t* const* outs) {
  const __m512i one = _mm512_set1_epi16(1);
  for (int e = 0; e < n; e += 32) {
    const __mmask32 m = n - e >= 32 ? ~__mmask32(0) : (__mmask32(1) << (n - e)) - 1;
    const __m512i v = _mm512_srai_epi16(_mm512_add_epi16(_mm512_maskz_loadu_epi16(m, h + e), one), 2);
    const __m256i b = _mm512_cvtepi16_epi8(v);
    for (int i = 0; i < 2; ++i) _mm256_mask_storeu_epi8(outs[i] + e, m, b);
  }
}

// The two rows between rows a and b (in quarters) of the doubled picture:
// the upper one leaning on a, the lower one on b.
void InnerRows(const int16_t* a, const int16_t* b, int n, uint8_t* const* upper, uint8_t* const* lower) {
  const __m512i two = _mm512_set1_epi16(2);
  for (int e = 0; e < n; e += 32) {
    const __mmask32 m = n - e >= 32 ? ~__mmask32(0) : (__mmask32(1) << (n - e)) - 1;
    const __m512i ha = _mm512_maskz_loadu_epi16(m, a + e), hb = _mm512_maskz_loadu_epi16(m, b + e);
    const __m512i qa = _mm512_srai_epi16(ha, 2), qb = _mm512_srai_epi16(hb, 2);
    const __m512i ta = _mm512_srai_epi16(_mm512_add_epi16(ha, _mm512_add_epi16(ha, ha)), 2);
    const __m512i tb = _mm512_srai_epi16(_mm512_add_epi16(hb, _mm512_add_epi16(hb, hb)), 2);
    const __m256i up = _mm512_cvtepi16_epi8(_mm512_srai_epi16(_mm512_add_epi16(_mm512_add_epi16(ta, qb), two), 2));
    const __m256i down = _mm512_cvtepi16_epi8(_mm512_srai_epi16(_mm512_add_epi16(_mm512_add_epi16(qa, tb), two), 2));
    for (int i = 0; i < 2; ++i) {
      _mm256_mask_storeu_epi8(upper[i] + e, m, up);
      _mm256_mask_storeu_epi8(lower[i] + e, m, down);
    }
  }
}

// Rows s0 and s1 (2 w pixels) halved into each of `outs`: the squares'
// rounded means, or (`first`) their first pixels.
void HalveRows(const uint8_t* s0, const uint8_t* s1, int w, bool first, uint8_t* const* outs) {
  // Out byte o of a block of 16 pixels: the first pixel of its square,
  // channel o % 3, in the block's 96 source bytes; and the byte pairs of
  // each square's two pixels side by side, for out bytes 0 .. 31 and 32 ..
  // 47, which one multiply-add sums.
  static const __m512i left = Table([](int o) { return 6 * (o / 3) + o % 3; });
  static const __m512i pairs[2] = {
      Table([](int i) { return 6 * ((i / 2) / 3) + (i / 2) % 3 + 3 * (i % 2); }),
      Table([](int i) { return 6 * ((32 + i / 2) / 3) + (32 + i / 2) % 3 + 3 * (i % 2); }),
  };
  const __m512i two = _mm512_set1_epi16(2), ones = _mm512_set1_epi8(1);
  for (int x = 0; x < w; x += 16) {
    const int n = std::min(16, w - x), bytes = 3 * n, in = 2 * bytes;
    const __mmask64 ma = FirstBytes(in), mb = FirstBytes(in - 64), out = FirstBytes(bytes);
    auto load = [&](const uint8_t* s, __m512i& a, __m512i& b) {
      a = _mm512_maskz_loadu_epi8(ma, s + 6 * x);
      b = in > 64 ? _mm512_maskz_loadu_epi8(mb, s + 6 * x + 64) : _mm512_setzero_si512();
    };
    __m512i a0, b0;
    load(s0, a0, b0);
    if (first) {
      const __m512i l = _mm512_permutex2var_epi8(a0, left, b0);
      for (int i = 0; i < 2; ++i) _mm512_mask_storeu_epi8(outs[i] + 3 * x, out, l);
      continue;
    }
    __m512i a1, b1;
    load(s1, a1, b1);
    // Square sums of out bytes 32 q .. 32 q + 31, as words.
    auto sums = [&](int q) {
      return _mm512_add_epi16(_mm512_maddubs_epi16(_mm512_permutex2var_epi8(a0, pairs[q], b0), ones),
                              _mm512_maddubs_epi16(_mm512_permutex2var_epi8(a1, pairs[q], b1), ones));
    };
    auto mean = [&](__m512i sum) { return _mm512_cvtepi16_epi8(_mm512_srli_epi16(_mm512_add_epi16(sum, two), 2)); };
    const __m512i bytesOut = _mm512_inserti64x4(_mm512_castsi256_si512(mean(sums(0))), mean(sums(1)), 1);
    for (int i = 0; i < 2; ++i) _mm512_mask_storeu_epi8(outs[i] + 3 * x, out, bytesOut);
  }
}

VECTOR_TARGET_END

// Source rows [k0, k1) of a doubling in one task, in quarters: each row is
// worked out once, for the two rows of the result on either side of it.
struct Quarters {
  std::vector<int16_t> a, b;
  static Quarters& Of(size_t n) {
    thread_local Quarters q;
    if (q.a.size() < n) {
      q.a.resize(n);
      q.b.resize(n);
    }
    return q;
  }
};

}  // namespace
#endif

bool ResizeByTwoIntoBoth(const cv::Mat& src, cv::Mat& dst, cv::Mat& copy, int code, int grainRows) {
#if VECTOR_TARGETS
  static const bool vbmi = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  if (!vbmi || NarrowVectors || src.type() != CV_8UC3 || dst.type() != CV_8UC3 || copy.size() != dst.size() ||
      copy.type() != CV_8UC3)
    return false;
  const int w = src.cols, h = src.rows;
  const bool doubled = dst.cols == 2 * w && dst.rows == 2 * h;
  const bool halved = w == 2 * dst.cols && h == 2 * dst.rows;
  if ((!doubled && !halved) || code == IPL_INTER_CUBIC || code < 0 || code > IPL_INTER_SUPER || w < 1 || h < 1)
    return false;
  auto rowsOf = [](cv::Mat& m, int y) { return m.ptr<uint8_t>(y); };
  const int grain = std::max(1, grainRows);
  auto inBlocks = [&](int rows, auto&& body) {
    if (SerialRows)
      body(0, rows);
    else
      cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& r) { body(r.start, r.end); },
                        double(rows) / grain);
  };
  if (halved) {
    const int ow = dst.cols;
    inBlocks(dst.rows, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        uint8_t* const outs[2] = {rowsOf(dst, y), rowsOf(copy, y)};
        HalveRows(src.ptr<uint8_t>(2 * y), src.ptr<uint8_t>(2 * y + 1), ow, code == IPL_INTER_NN, outs);
      }
    });
    return true;
  }
  if (code != IPL_INTER_LINEAR) {
    inBlocks(h, [&](int k0, int k1) {
      for (int k = k0; k < k1; ++k) {
        uint8_t* const outs[4] = {rowsOf(dst, 2 * k), rowsOf(dst, 2 * k + 1), rowsOf(copy, 2 * k),
                                  rowsOf(copy, 2 * k + 1)};
        DoubleRowNearest(src.ptr<uint8_t>(k), w, outs, 4);
      }
    });
    return true;
  }
  // Task k: row 0 when k is 0, the two rows between source rows k and k + 1,
  // and the last row when k is the last.
  const int n = 6 * w;
  inBlocks(h, [&](int k0, int k1) {
    Quarters& q = Quarters::Of(size_t(n));
    int16_t* a = q.a.data();
    int16_t* b = q.b.data();
    DoubleRowInQuarters(src.ptr<uint8_t>(k0), w, a);
    for (int k = k0; k < k1; ++k) {
      if (k == 0) {
        uint8_t* const outs[2] = {rowsOf(dst, 0), rowsOf(copy, 0)};
        EdgeRow(a, n, outs);
      }
      if (k == h - 1) {
        uint8_t* const outs[2] = {rowsOf(dst, 2 * h - 1), rowsOf(copy, 2 * h - 1)};
        EdgeRow(a, n, outs);
        break;
      }
      DoubleRowInQuarters(src.ptr<uint8_t>(k + 1), w, b);
      uint8_t* const upper[2] = {rowsOf(dst, 2 * k + 1), rowsOf(copy, 2 * k + 1)};
      uint8_t* const lower[2] = {rowsOf(dst, 2 * k + 2), rowsOf(copy, 2 * k + 2)};
      InnerRows(a, b, n, upper, lower);
      std::swap(a, b);
    }
  });
  return true;
#else
  (void)src, (void)dst, (void)copy, (void)code, (void)grainRows;
  return false;
#endif
}

}  // namespace ipl_detail
