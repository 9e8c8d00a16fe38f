// The corner of a resize that lands in its destination: the first w x h
// pixels of OpenCV's resize of an 8-bit picture to ow x oh, with that call's
// bytes, worked out without the rest of the result (a piece scaled far past
// the picture costs what lands on the picture, not what it would cover).
//
// What OpenCV's call does, done here for the corner only:
// - Nearest: pixel x takes source column floor(x / (ow / sw)), at most the
//   last one; rows alike.
// - Cubic: destination column x reads the four source columns around
//   (x + 0.5) / (ow / sw) - 0.5 (worked out in double, then in float), with
//   Keys' weights (a = -0.75) in float, times 2048, rounded to integers;
//   rows alike. Each source row is first run along (integer sums, columns
//   clamped at the edges), then four such rows are mixed into each
//   destination row by their row weights. The mix is integer, rounded by
//   2^22, in the scalar tail of OpenCV's row loop, but float in its vector
//   loop, which takes the row's elements (pixels x channels) below the last
//   multiple of eight of the whole result's row: each row sum becomes a
//   float, is multiplied by its weight x 2^-22 and added from the last row
//   to the first, every step rounded, and the total rounded to the nearest
//   integer (ties to even). Which way an element goes is set by the whole
//   result's width, not by the corner's.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/ipl/IplInternal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ipl_detail {
namespace {

constexpr int kCoefScale = 1 << 11;
// OpenCV's row mix in vector lanes: eight elements at a time (its 128-bit
// lanes of 16-bit results, the baseline of Debian's build).
constexpr int kMixLanes = 8;
// Destination rows a task works out; each starts by running along the
// four source rows its first row reads.
constexpr int kBlockRows = 64;

// Where each of n destination positions reads the source and with what
// weights, for a scale of to / from.
struct Taps {
  std::vector<int> first;      // the source position of weight 1 (the others around it)
  std::vector<short> weights;  // four per position
};

Taps CubicTaps(int n, int to, int from) {
  Taps t;
  t.first.resize(size_t(n));
  t.weights.resize(size_t(n) * 4);
  const double scale = 1. / (double(to) / from);
  for (int i = 0; i < n; ++i) {
    float f = float((i + 0.5) * scale - 0.5);
    const int s = int(std::floor(f));
    f -= float(s);
    const float A = -0.75f;
    float c[4];
    c[0] = ((A * (f + 1) - 5 * A) * (f + 1) + 8 * A) * (f + 1) - 4 * A;
    c[1] = ((A + 2) * f - (A + 3)) * f * f + 1;
    c[2] = ((A + 2) * (1 - f) - (A + 3)) * (1 - f) * (1 - f) + 1;
    c[3] = 1.f - c[0] - c[1] - c[2];
    t.first[size_t(i)] = s;
    for (int k = 0; k < 4; ++k)
      t.weights[size_t(i) * 4 + size_t(k)] = short(std::clamp<long>(std::lrint(c[k] * kCoefScale), SHRT_MIN, SHRT_MAX));
  }
  return t;
}

// Source row s run along into the integer sums of w destination pixels.
void RunAlong(const uint8_t* s, int sw, int cn, const Taps& t, int w, int* out) {
  for (int x = 0; x < w; ++x, out += cn) {
    const short* a = &t.weights[size_t(x) * 4];
    const int s0 = t.first[size_t(x)] - 1;
    if (s0 >= 0 && s0 + 3 < sw) {
      const uint8_t* p = s + size_t(s0) * size_t(cn);
      for (int c = 0; c < cn; ++c) out[c] = p[c] * a[0] + p[c + cn] * a[1] + p[c + 2 * cn] * a[2] + p[c + 3 * cn] * a[3];
      continue;
    }
    int col[4];
    for (int k = 0; k < 4; ++k) col[k] = std::clamp(s0 + k, 0, sw - 1) * cn;
    for (int c = 0; c < cn; ++c)
      out[c] = s[col[0] + c] * a[0] + s[col[1] + c] * a[1] + s[col[2] + c] * a[2] + s[col[3] + c] * a[3];
  }
}

uint8_t Byte(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// Four rows of sums mixed by the row weights b into n bytes; the elements
// below floatEnd the float way, the others the integer way.
void Mix(const int* const r[4], const short b[4], int n, int floatEnd, uint8_t* out) {
  const float f[4] = {b[0] * (1.f / (kCoefScale * kCoefScale)), b[1] * (1.f / (kCoefScale * kCoefScale)),
                      b[2] * (1.f / (kCoefScale * kCoefScale)), b[3] * (1.f / (kCoefScale * kCoefScale))};
  const int end = std::min(n, floatEnd);
  int i = 0;
#if defined(__SSE2__)
  const __m128 f0 = _mm_set1_ps(f[0]), f1 = _mm_set1_ps(f[1]), f2 = _mm_set1_ps(f[2]), f3 = _mm_set1_ps(f[3]);
  const auto four = [&](int at) {
    const auto row = [&](int k) { return _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r[k] + at))); };
    __m128 t = _mm_mul_ps(row(3), f3);
    t = _mm_add_ps(_mm_mul_ps(row(2), f2), t);
    t = _mm_add_ps(_mm_mul_ps(row(1), f1), t);
    t = _mm_add_ps(_mm_mul_ps(row(0), f0), t);
    return _mm_cvtps_epi32(t);
  };
  for (; i + 8 <= end; i += 8) {
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(four(i), four(i + 4)), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
  }
#endif
  for (; i < end; ++i) {
    float t = float(r[3][i]) * f[3];
    t = float(r[2][i]) * f[2] + t;
    t = float(r[1][i]) * f[1] + t;
    t = float(r[0][i]) * f[0] + t;
    out[i] = Byte(int(std::lrint(t)));
  }
  for (; i < n; ++i) out[i] = Byte((r[0][i] * b[0] + r[1][i] * b[1] + r[2][i] * b[2] + r[3][i] * b[3] + (1 << 21)) >> 22);
}

void CubicCorner(const cv::Mat& src, cv::Mat& dst, int ow, int oh) {
  const int sw = src.cols, sh = src.rows, cn = src.channels(), w = dst.cols, h = dst.rows;
  const Taps across = CubicTaps(w, ow, sw), down = CubicTaps(h, oh, sh);
  const int n = w * cn;
  const int64_t whole = int64_t(ow) * cn;
  const int floatEnd = int(std::min<int64_t>(whole - whole % kMixLanes, n));
  ForRowBlocks(h, kBlockRows, [&](int y0, int y1) {
    // Four rows of sums, each in the slot of its source row's last two bits:
    // the rows a destination row reads are consecutive, so never share one.
    std::vector<int> sums(size_t(n) * 4);
    int held[4] = {-1, -1, -1, -1};
    for (int y = y0; y < y1; ++y) {
      const int* rows[4];
      for (int k = 0; k < 4; ++k) {
        const int sy = std::clamp(down.first[size_t(y)] - 1 + k, 0, sh - 1);
        int* slot = sums.data() + size_t(sy & 3) * size_t(n);
        if (held[sy & 3] != sy) {
          RunAlong(src.ptr<uint8_t>(sy), sw, cn, across, w, slot);
          held[sy & 3] = sy;
        }
        rows[k] = slot;
      }
      Mix(rows, &down.weights[size_t(y) * 4], n, floatEnd, dst.ptr<uint8_t>(y));
    }
  });
}

void NearestCorner(const cv::Mat& src, cv::Mat& dst, int ow, int oh) {
  const int sw = src.cols, sh = src.rows, px = int(src.elemSize()), w = dst.cols, h = dst.rows;
  const double ifx = 1. / (double(ow) / sw), ify = 1. / (double(oh) / sh);
  std::vector<int> offset(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) offset[size_t(x)] = std::min(int(std::floor(x * ifx)), sw - 1) * px;
  ForRowBlocks(h, kBlockRows, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = src.ptr<uint8_t>(std::min(int(std::floor(y * ify)), sh - 1));
      uint8_t* d = dst.ptr<uint8_t>(y);
      if (px == 3) {
        for (int x = 0; x < w; ++x, d += 3) {
          const uint8_t* p = s + offset[size_t(x)];
          d[0] = p[0], d[1] = p[1], d[2] = p[2];
        }
      } else if (px == 1) {
        for (int x = 0; x < w; ++x) d[x] = s[offset[size_t(x)]];
      } else {
        for (int x = 0; x < w; ++x, d += px) std::memcpy(d, s + offset[size_t(x)], size_t(px));
      }
    }
  });
}

}  // namespace

bool ResizeCorner(const cv::Mat& src, cv::Mat& dst, int ow, int oh, int cvInterp) {
  if (src.depth() != CV_8U || dst.type() != src.type() || src.empty() || dst.empty() || dst.cols > ow ||
      dst.rows > oh)
    return false;
  if (cvInterp != cv::INTER_NEAREST && cvInterp != cv::INTER_CUBIC) return false;
  if (ow == src.cols && oh == src.rows) {
    src(cv::Rect(0, 0, dst.cols, dst.rows)).copyTo(dst);
    return true;
  }
  if (cvInterp == cv::INTER_NEAREST)
    NearestCorner(src, dst, ow, oh);
  else
    CubicCorner(src, dst, ow, oh);
  return true;
}

}  // namespace ipl_detail
