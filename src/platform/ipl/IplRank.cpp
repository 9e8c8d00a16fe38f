// Rank filters of the image layer: the per-channel median of any window and
// the vector (colour) median.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/ipl/IplInternal.h"

namespace ipl_detail {

namespace {

// Output rows go in blocks of about this many.
constexpr int kStripeRows = 32;

// ---- Median by a selection network ----

// Small windows: every output byte's window values go through a network of
// compare-exchanges that leaves the rank-th smallest at index rank. The same
// network runs over a block of output bytes at once, one array per window
// value, which the compiler turns into byte-wide min/max over whole vectors.
using Network = std::vector<std::pair<uint16_t, uint16_t>>;

// Batcher's odd-even merge sort of n values, pruned to the comparators that
// index rank depends on. For n not a power of two it is the network of the
// next power of two with the missing values taken as +infinity at the end,
// where they never move, so the comparators reaching them are dropped.
Network SelectionNetwork(int n, int rank) {
  Network all;
  for (int p = 1; p < n; p += p)
    for (int k = p; k >= 1; k /= 2)
      for (int j = k % p; j + k < n; j += 2 * k)
        for (int i = 0; i < std::min(k, n - j - k); ++i)
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p))
            all.emplace_back(uint16_t(i + j), uint16_t(i + j + k));
  // Backwards: a comparator matters when it writes a slot read later by one
  // that matters, or the answer's slot itself.
  std::vector<char> needed(size_t(n), 0);
  needed[size_t(rank)] = 1;
  Network net;
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (needed[it->first] || needed[it->second]) {
      needed[it->first] = needed[it->second] = 1;
      net.push_back(*it);
    }
  std::reverse(net.begin(), net.end());
  return net;
}

// Bytes of one output row handled at once; the window values of a block
// stay in the first-level cache.
constexpr size_t kBlock = 256;
constexpr int kMaxNetworkValues = 64;

void CompareExchange(uint8_t* __restrict lo, uint8_t* __restrict hi) {
  for (size_t i = 0; i < kBlock; ++i) {
    const uint8_t u = lo[i], v = hi[i];
    lo[i] = u < v ? u : v;
    hi[i] = u < v ? v : u;
  }
}

void MedianByNetwork(const cv::Mat& P, cv::Mat& R, int kw, int kh, const Network& net, int rank, int y0,
                     int y1) {
  const int n = P.channels();
  const int count = kw * kh;
  const size_t len = size_t(R.cols) * n;
  std::vector<uint8_t> buf(size_t(count) * kBlock);
  for (int y = y0; y < y1; ++y) {
    uint8_t* out = R.ptr<uint8_t>(y);
    for (size_t i0 = 0; i0 < len; i0 += kBlock) {
      const size_t m = std::min(kBlock, len - i0);
      for (int a = 0; a < kw; ++a)
        for (int j = 0; j < kh; ++j)
          std::memcpy(&buf[size_t(a * kh + j) * kBlock], P.ptr<uint8_t>(y + j) + i0 + size_t(a) * n, m);
      for (const auto& [lo, hi] : net) CompareExchange(&buf[size_t(lo) * kBlock], &buf[size_t(hi) * kBlock]);
      std::memcpy(out + i0, &buf[size_t(rank) * kBlock], m);
    }
  }
}

// ---- Median by a sliding histogram (Huang) ----

void MedianByHistogram(const cv::Mat& P, cv::Mat& R, int kw, int kh, int rank, int y0, int y1) {
  const int n = P.channels(), w = R.cols;
  int hist[256];
  for (int y = y0; y < y1; ++y) {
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

// Large windows: the summed distances of every window pixel to all others
// are kept per column slot; a step right takes one column out and one in,
// so each step costs about 3 x (window size) x kh distances.
void ColorMedianSliding(const cv::Mat& P, cv::Mat& R, int kw, int kh, int y0, int y1) {
  const int n = P.channels(), w = R.cols;
  std::vector<int> sums(size_t(kw) * kh);
  auto px = [&](int row, int col) { return P.ptr<uint8_t>(row) + size_t(col) * n; };
  for (int y = y0; y < y1; ++y) {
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

// Small windows: the distances between two columns of P depend only on the
// columns, not on the window holding them, so each pair of columns at most
// kw - 1 apart is measured once and shared by every window holding both.
// For a chunk of one output row, per P column X and window row j:
//   near[d][j][X]: summed distances from pixel (X, j) to column X + d,
//   far[d][j][X]:  summed distances from pixel (X, j) to column X - d,
// and a window pixel's total adds kw of them. All of it runs over arrays
// along the row, so the compiler vectorises it. T holds the largest total.
// The sums take 2 x kw x kh arrays per chunk, so large windows keep to the
// sliding sums above.
constexpr int kMaxColumnValues = 64;
constexpr int kChunk = 512;

// In T itself: promoting to int first would halve the lanes of a vector.
template <class T>
inline T AbsDiff(T a, T b) {
  return std::max(T(a - b), T(b - a));
}

// The first three channels of cols pixels of a row of n channels as planes
// of T. Inlined into each vector clone: three channels are then taken apart
// by whole vectors (OpenCV's split costs more per short row than the work).
template <class T>
[[gnu::always_inline]] inline void ToPlanes(const uint8_t* __restrict src, int n, int cols, T* __restrict p0,
                                            T* __restrict p1, T* __restrict p2) {
  if (n == 3) {
    for (int X = 0; X < cols; ++X) {
      p0[X] = T(src[3 * X]);
      p1[X] = T(src[3 * X + 1]);
      p2[X] = T(src[3 * X + 2]);
    }
    return;
  }
  for (int X = 0; X < cols; ++X) {
    p0[X] = T(src[size_t(X) * n]);
    p1[X] = T(src[size_t(X) * n + 1]);
    p2[X] = T(src[size_t(X) * n + 2]);
  }
}

// Output pixels x0 .. x0 + cw - 1 of row y: each the window pixel of its
// slot at[x] (slot a * kh + j: column a, row j of the window).
template <class A>
void CopyChosen(const cv::Mat& P, cv::Mat& R, int y, int x0, int cw, int kw, int kh, const A* at) {
  const int n = P.channels();
  // Each slot's place from the window's lowest-left pixel.
  size_t offset[kMaxColumnValues];
  for (int i = 0; i < kw * kh; ++i) offset[i] = size_t(i % kh) * P.step[0] + size_t(i / kh) * n;
  const uint8_t* base = P.ptr<uint8_t>(y) + size_t(x0) * n;
  uint8_t* o = R.ptr<uint8_t>(y) + size_t(x0) * n;
  if (n == 3) {
    for (int x = 0; x < cw; ++x) {
      const uint8_t* from = base + offset[at[x]] + 3 * size_t(x);
      uint8_t* to = o + 3 * size_t(x);
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
    return;
  }
  for (int x = 0; x < cw; ++x) std::memcpy(o + size_t(x) * n, base + offset[at[x]] + size_t(x) * n, size_t(n));
}

// Output pixels x0 .. x0 + cw - 1 of row y: three channels put together
// from the chosen pixels' planes by whole vectors (inlined into each vector
// clone); more channels copied from the window pixel of each slot.
[[gnu::always_inline]] inline void WriteChosen(const cv::Mat& P, cv::Mat& R, int y, int x0, int cw, int kw, int kh,
                                               const uint8_t* c0, const uint8_t* c1, const uint8_t* c2,
                                               const int16_t* at) {
  if (P.channels() != 3) {
    CopyChosen(P, R, y, x0, cw, kw, kh, at);
    return;
  }
  uint8_t* __restrict o = R.ptr<uint8_t>(y) + size_t(x0) * 3;
  for (int x = 0; x < cw; ++x) {
    o[3 * x] = c0[x];
    o[3 * x + 1] = c1[x];
    o[3 * x + 2] = c2[x];
  }
}

template <class T>
VECTOR_TEMPLATE_CLONES void ColorMedianByColumns(const cv::Mat& P, cv::Mat& R, int kw, int kh, int y0, int y1) {
  const int n = P.channels(), w = R.cols;
  const int span = kChunk + kw - 1;
  const size_t L = size_t(span);
  // Planes: kh rows x 3 channels; near: kw x kh; far: kw x kh (far[0] unused).
  std::vector<T> planes(3 * size_t(kh) * L), nearSum(size_t(kw) * kh * L), farSum(size_t(kw) * kh * L);
  std::vector<T> total(kChunk), best(kChunk), bestAt(kChunk);
  // P row r of the chunk in plane slot r % kh: a row read for one output
  // row serves the next kh - 1 as well.
  int y = y0;
  auto plane = [&](int j, int c) { return &planes[(size_t((y + j) % kh) * 3 + c) * L]; };
  auto nearOf = [&](int d, int j) { return &nearSum[(size_t(d) * kh + j) * L]; };
  auto farOf = [&](int d, int j) { return &farSum[(size_t(d) * kh + j) * L]; };
  for (int x0 = 0; x0 < w; x0 += kChunk) {
    const int cw = std::min(kChunk, w - x0), cols = cw + kw - 1;
    for (y = y0; y < y1; ++y) {
      for (int j = y == y0 ? 0 : kh - 1; j < kh; ++j)
        ToPlanes(P.ptr<uint8_t>(y + j) + size_t(x0) * n, n, cols, plane(j, 0), plane(j, 1), plane(j, 2));
      std::fill(nearSum.begin(), nearSum.end(), T(0));
      std::fill(farSum.begin(), farSum.end(), T(0));
      for (int d = 0; d < kw; ++d)
        for (int j = 0; j < kh; ++j)
          for (int k = d == 0 ? j + 1 : 0; k < kh; ++k) {
            // Pixel (X, j) against pixel (X + d, k).
            const T* __restrict a0 = plane(j, 0);
            const T* __restrict a1 = plane(j, 1);
            const T* __restrict a2 = plane(j, 2);
            const T* __restrict b0 = plane(k, 0) + d;
            const T* __restrict b1 = plane(k, 1) + d;
            const T* __restrict b2 = plane(k, 2) + d;
            T* __restrict toRight = nearOf(d, j);
            T* __restrict toLeft = d == 0 ? nearOf(0, k) : farOf(d, k) + d;
            const int m = cols - d;
            for (int X = 0; X < m; ++X) {
              const T dist = T(AbsDiff(a0[X], b0[X]) + AbsDiff(a1[X], b1[X]) + AbsDiff(a2[X], b2[X]));
              toRight[X] = T(toRight[X] + dist);
              toLeft[X] = T(toLeft[X] + dist);
            }
          }
      // The window of output x holds P columns x .. x + kw - 1; its pixel in
      // column x + a sums near[b - a] for b >= a and far[a - b] for b < a.
      for (int a = 0; a < kw; ++a)
        for (int j = 0; j < kh; ++j) {
          T* __restrict t = total.data();
          const T* __restrict s0 = nearOf(0, j) + a;
          for (int x = 0; x < cw; ++x) t[x] = s0[x];
          for (int b = 0; b < kw; ++b) {
            if (b == a) continue;
            const T* __restrict s = (b > a ? nearOf(b - a, j) : farOf(a - b, j)) + a;
            for (int x = 0; x < cw; ++x) t[x] = T(t[x] + s[x]);
          }
          const T at = T(a * kh + j);
          T* __restrict bs = best.data();
          T* __restrict ba = bestAt.data();
          if (at == 0) {
            for (int x = 0; x < cw; ++x) {
              bs[x] = t[x];
              ba[x] = 0;
            }
          } else {
            // Strictly less: the first pixel in window order keeps a tie.
            for (int x = 0; x < cw; ++x) {
              const bool less = t[x] < bs[x];
              bs[x] = less ? t[x] : bs[x];
              ba[x] = less ? at : ba[x];
            }
          }
        }
      CopyChosen(P, R, y, x0, cw, kw, kh, bestAt.data());
    }
  }
}

// The same sums for one window size known when compiling: per P column all
// distances to the next kw - 1 columns are taken in one pass with the sums
// held in registers, and the totals and the choice in a second pass, so the
// sums cross memory once instead of once per pixel pair.
template <int KW, int KH>
struct FixedColumns {
  static constexpr int kLen = kChunk + 2 * (KW - 1);  // room for reads past the chunk's last window
  int16_t plane[KH][3][kLen];                         // window row j: P row y + j
  int16_t nearSum[KW][KH][kLen];
  int16_t farSum[KW][KH][kLen];  // farSum[0] unused
  int16_t bestAt[kChunk];
  uint8_t chosen[3][kChunk];
};

template <int KW, int KH>
VECTOR_TEMPLATE_CLONES void ColorMedianFixed(const cv::Mat& P, cv::Mat& R, int y0, int y1) {
  static_assert(KW * KH * 3 * 255 <= INT16_MAX, "sums must fit 16 bits");
  using S = FixedColumns<KW, KH>;
  const int n = P.channels(), w = R.cols;
  std::vector<S> scratch(1);  // zeroed
  S& s = scratch[0];
  for (int x0 = 0; x0 < w; x0 += kChunk) {
    const int cw = std::min(kChunk, w - x0), cols = cw + KW - 1;
    for (int y = y0; y < y1; ++y) {
      // Fixed places keep every index below known when compiling, which
      // the vectoriser needs; moving kh - 1 rows down costs little.
      if (y > y0) std::memmove(s.plane[0], s.plane[1], sizeof(s.plane[0]) * (KH - 1));
      for (int j = y == y0 ? 0 : KH - 1; j < KH; ++j) {
        int16_t(&pl)[3][S::kLen] = s.plane[j];
        ToPlanes(P.ptr<uint8_t>(y + j) + size_t(x0) * n, n, cols, pl[0], pl[1], pl[2]);
        for (int c = 0; c < 3; ++c)
          for (int X = cols; X < S::kLen; ++X) pl[c][X] = 0;
      }
      for (int X = 0; X < cols; ++X) {
        int16_t nearAcc[KW][KH] = {}, farAcc[KW][KH] = {};
#pragma GCC unroll 16
        for (int d = 0; d < KW; ++d)
#pragma GCC unroll 16
          for (int j = 0; j < KH; ++j)
#pragma GCC unroll 16
            for (int k = d == 0 ? j + 1 : 0; k < KH; ++k) {
              const int16_t(&a)[3][S::kLen] = s.plane[j];
              const int16_t(&b)[3][S::kLen] = s.plane[k];
              const int16_t dist = int16_t(AbsDiff(a[0][X], b[0][X + d]) + AbsDiff(a[1][X], b[1][X + d]) +
                                           AbsDiff(a[2][X], b[2][X + d]));
              nearAcc[d][j] = int16_t(nearAcc[d][j] + dist);
              if (d == 0)
                nearAcc[0][k] = int16_t(nearAcc[0][k] + dist);
              else
                farAcc[d][k] = int16_t(farAcc[d][k] + dist);
            }
#pragma GCC unroll 16
        for (int d = 0; d < KW; ++d)
#pragma GCC unroll 16
          for (int j = 0; j < KH; ++j) {
            s.nearSum[d][j][X] = nearAcc[d][j];
            if (d > 0) s.farSum[d][j][X + d] = farAcc[d][j];
          }
      }
      for (int x = 0; x < cw; ++x) {
        int16_t best = 0, bestAt = 0, v0 = 0, v1 = 0, v2 = 0;
#pragma GCC unroll 16
        for (int a = 0; a < KW; ++a)
#pragma GCC unroll 16
          for (int j = 0; j < KH; ++j) {
            int16_t t = s.nearSum[0][j][x + a];
#pragma GCC unroll 16
            for (int b = 0; b < KW; ++b)
              if (b != a) t = int16_t(t + (b > a ? s.nearSum[b - a][j][x + a] : s.farSum[a - b][j][x + a]));
            const int16_t w0 = s.plane[j][0][x + a], w1 = s.plane[j][1][x + a], w2 = s.plane[j][2][x + a];
            // Strictly less: the first pixel in window order keeps a tie.
            const bool less = (a == 0 && j == 0) || t < best;
            best = less ? t : best;
            bestAt = less ? int16_t(a * KH + j) : bestAt;
            v0 = less ? w0 : v0;
            v1 = less ? w1 : v1;
            v2 = less ? w2 : v2;
          }
        s.bestAt[x] = bestAt;
        s.chosen[0][x] = uint8_t(v0);
        s.chosen[1][x] = uint8_t(v1);
        s.chosen[2][x] = uint8_t(v2);
      }
      WriteChosen(P, R, y, x0, cw, KW, KH, s.chosen[0], s.chosen[1], s.chosen[2], s.bestAt);
    }
  }
}

// 3x3: a pair of P rows lies in up to three windows, one above the other,
// so the distances between its pixels are measured once, when the lower of
// the two rows is read, and shared by every output row whose window holds
// both. For P rows r1, r2 and window column a,
//   pair[r1][r2][a][x] = summed distances from pixel (x + a, r1) to
//                        pixels (x .. x + 2, r2),
// so a window pixel's total is three of them, one per window row. The
// chosen pixel's channels travel with its total, so a colour row is put
// together from planes instead of being fetched pixel by pixel.
struct Rows3x3 {
  static constexpr int kChunk = 256;      // a chunk's arrays stay in the first-level cache
  static constexpr int kLen = kChunk + 4;  // room for reads past the chunk's last window
  int16_t plane[3][3][kLen];               // P row r in slot r % 3, by channel
  int16_t pair[3][3][3][kLen];             // [slot of r1][slot of r2][a]
  int16_t dist[5][kLen];
  int16_t bestAt[kChunk];
  uint8_t chosen[3][kChunk];
};

// The summed distance of two pixels given by their three channels.
[[gnu::always_inline]] inline int16_t Dist3(const int16_t (&p)[3], const int16_t (&q)[3]) {
  return int16_t(AbsDiff(p[0], q[0]) + AbsDiff(p[1], q[1]) + AbsDiff(p[2], q[2]));
}

// Pixel X and the two after it of a plane of three channels.
[[gnu::always_inline]] inline void Three(const int16_t (&pl)[3][Rows3x3::kLen], int X, int16_t (&at0)[3],
                                         int16_t (&at1)[3], int16_t (&at2)[3]) {
  for (int c = 0; c < 3; ++c) {
    at0[c] = pl[c][X];
    at1[c] = pl[c][X + 1];
    at2[c] = pl[c][X + 2];
  }
}

// The pair sums of P row slot s with itself.
[[gnu::always_inline]] inline void PairSumsAlone(Rows3x3& s, int r, int cw) {
  int16_t* __restrict s1 = s.dist[0];  // pixel X to X + 1
  int16_t* __restrict s2 = s.dist[1];  // pixel X to X + 2
  for (int X = 0; X < cw + 2; ++X) {
    int16_t p0[3], p1[3], p2[3];
    Three(s.plane[r], X, p0, p1, p2);
    s1[X] = Dist3(p0, p1);
    s2[X] = Dist3(p0, p2);
  }
  int16_t* __restrict g0 = s.pair[r][r][0];
  int16_t* __restrict g1 = s.pair[r][r][1];
  int16_t* __restrict g2 = s.pair[r][r][2];
  for (int x = 0; x < cw; ++x) {
    g0[x] = int16_t(s1[x] + s2[x]);
    g1[x] = int16_t(s1[x] + s1[x + 1]);
    g2[x] = int16_t(s2[x] + s1[x + 1]);
  }
}

// The pair sums of two different row slots p and q, both ways.
[[gnu::always_inline]] inline void PairSumsBetween(Rows3x3& s, int p, int q, int cw) {
  int16_t* __restrict e0 = s.dist[0];  // (X, p) to (X, q)
  int16_t* __restrict e1 = s.dist[1];  // (X, p) to (X + 1, q)
  int16_t* __restrict e2 = s.dist[2];  // (X, p) to (X + 2, q)
  int16_t* __restrict f1 = s.dist[3];  // (X, q) to (X + 1, p)
  int16_t* __restrict f2 = s.dist[4];  // (X, q) to (X + 2, p)
  // One pass reads each pixel once for all five.
  for (int X = 0; X < cw + 2; ++X) {
    int16_t p0[3], p1[3], p2[3], q0[3], q1[3], q2[3];
    Three(s.plane[p], X, p0, p1, p2);
    Three(s.plane[q], X, q0, q1, q2);
    e0[X] = Dist3(p0, q0);
    e1[X] = Dist3(p0, q1);
    e2[X] = Dist3(p0, q2);
    f1[X] = Dist3(q0, p1);
    f2[X] = Dist3(q0, p2);
  }
  int16_t* __restrict pq0 = s.pair[p][q][0];
  int16_t* __restrict pq1 = s.pair[p][q][1];
  int16_t* __restrict pq2 = s.pair[p][q][2];
  int16_t* __restrict qp0 = s.pair[q][p][0];
  int16_t* __restrict qp1 = s.pair[q][p][1];
  int16_t* __restrict qp2 = s.pair[q][p][2];
  for (int x = 0; x < cw; ++x) {
    pq0[x] = int16_t(e0[x] + e1[x] + e2[x]);
    pq1[x] = int16_t(f1[x] + e0[x + 1] + e1[x + 1]);
    pq2[x] = int16_t(f2[x] + f1[x + 1] + e0[x + 2]);
    qp0[x] = int16_t(e0[x] + f1[x] + f2[x]);
    qp1[x] = int16_t(e1[x] + e0[x + 1] + f1[x + 1]);
    qp2[x] = int16_t(e2[x] + e1[x + 1] + e0[x + 2]);
  }
}

// The window's choice for cw outputs of one row whose window rows sit in
// slots R0, R0 + 1, R0 + 2 (mod 3). The slots known when compiling put
// every array at a fixed place, and the nine candidates run inside the
// loop over the row, so the best so far stays in registers.
template <int R0, bool kIndex>
[[gnu::always_inline]] inline void Choose3x3(Rows3x3& s, int cw) {
  constexpr int rows[3] = {R0, (R0 + 1) % 3, (R0 + 2) % 3};
  for (int x = 0; x < cw; ++x) {
    int16_t best = 0, at = 0, v0 = 0, v1 = 0, v2 = 0;
#pragma GCC unroll 3
    for (int a = 0; a < 3; ++a)
#pragma GCC unroll 3
      for (int j = 0; j < 3; ++j) {
        const int r = rows[j];
        const int16_t t =
            int16_t(s.pair[r][rows[0]][a][x] + s.pair[r][rows[1]][a][x] + s.pair[r][rows[2]][a][x]);
        const int16_t w0 = s.plane[r][0][x + a], w1 = s.plane[r][1][x + a], w2 = s.plane[r][2][x + a];
        // Strictly less: the first pixel in window order keeps a tie.
        const bool less = (a == 0 && j == 0) || t < best;
        best = less ? t : best;
        if (kIndex) at = less ? int16_t(a * 3 + j) : at;
        v0 = less ? w0 : v0;
        v1 = less ? w1 : v1;
        v2 = less ? w2 : v2;
      }
    if (kIndex) s.bestAt[x] = at;
    s.chosen[0][x] = uint8_t(v0);
    s.chosen[1][x] = uint8_t(v1);
    s.chosen[2][x] = uint8_t(v2);
  }
}

VECTOR_CLONES void ColorMedian3x3(const cv::Mat& P, cv::Mat& R, int y0, int y1) {
  static_assert(9 * 3 * 255 <= INT16_MAX, "sums must fit 16 bits");
  const int n = P.channels(), w = R.cols;
  std::vector<Rows3x3> scratch(1);  // zeroed: the planes' tails are read, never used
  Rows3x3& s = scratch[0];
  for (int x0 = 0; x0 < w; x0 += Rows3x3::kChunk) {
    const int cw = std::min(Rows3x3::kChunk, w - x0), cols = cw + 2;
    auto read = [&](int r) {
      int16_t(&pl)[3][Rows3x3::kLen] = s.plane[r % 3];
      ToPlanes(P.ptr<uint8_t>(r) + size_t(x0) * n, n, cols, pl[0], pl[1], pl[2]);
      for (int c = 0; c < 3; ++c) std::fill(pl[c] + cols, pl[c] + Rows3x3::kLen, int16_t(0));
      PairSumsAlone(s, r % 3, cw);
    };
    for (int y = y0; y < y1; ++y) {
      // The window holds P rows y .. y + 2; the rows above y + 2 were read
      // for the output row before, except at the block's first.
      if (y == y0) {
        read(y);
        read(y + 1);
        PairSumsBetween(s, y % 3, (y + 1) % 3, cw);
      }
      read(y + 2);
      PairSumsBetween(s, y % 3, (y + 2) % 3, cw);
      PairSumsBetween(s, (y + 1) % 3, (y + 2) % 3, cw);
      // The index of the chosen pixel only where more than three channels
      // are copied.
      switch ((y % 3) * 2 + (n == 3)) {
        case 0: Choose3x3<0, true>(s, cw); break;
        case 1: Choose3x3<0, false>(s, cw); break;
        case 2: Choose3x3<1, true>(s, cw); break;
        case 3: Choose3x3<1, false>(s, cw); break;
        case 4: Choose3x3<2, true>(s, cw); break;
        default: Choose3x3<2, false>(s, cw); break;
      }
      WriteChosen(P, R, y, x0, cw, 3, 3, s.chosen[0], s.chosen[1], s.chosen[2], s.bestAt);
    }
  }
}

}  // namespace

void MedianRows(const cv::Mat& P, cv::Mat& R, int kw, int kh) {
  const int count = kw * kh;
  const int rank = (count - 1) / 2;  // the lower middle for an even count
  if (count <= kMaxNetworkValues) {
    const Network net = SelectionNetwork(count, rank);
    // Each comparator costs a few vector operations per 16 bytes; past this
    // many the histogram's few updates per value are cheaper.
    if (net.size() <= size_t(24 * kh + 64)) {
      ForRowBlocks(R.rows, kStripeRows, [&](int y0, int y1) { MedianByNetwork(P, R, kw, kh, net, rank, y0, y1); });
      return;
    }
  }
  ForRowBlocks(R.rows, kStripeRows, [&](int y0, int y1) { MedianByHistogram(P, R, kw, kh, rank, y0, y1); });
}

void ColorMedianRows(const cv::Mat& P, cv::Mat& R, int kw, int kh) {
  const int count = kw * kh;
  if (count > kMaxColumnValues) {
    ForRowBlocks(R.rows, kStripeRows, [&](int y0, int y1) { ColorMedianSliding(P, R, kw, kh, y0, y1); });
  } else if (kw == 3 && kh == 3) {
    ForRowBlocks(R.rows, kStripeRows, [&](int y0, int y1) { ColorMedian3x3(P, R, y0, y1); });
  } else if (kw == 4 && kh == 4) {
    ForRowBlocks(R.rows, kStripeRows, [&](int y0, int y1) { ColorMedianFixed<4, 4>(P, R, y0, y1); });
  } else if (kw == 5 && kh == 5) {
    ForRowBlocks(R.rows, kStripeRows, [&](int y0, int y1) { ColorMedianFixed<5, 5>(P, R, y0, y1); });
  } else if (count * 3 * 255 <= INT16_MAX) {  // no total can reach past 16 bits
    ForRowBlocks(R.rows, kStripeRows, [&](int y0, int y1) { ColorMedianByColumns<int16_t>(P, R, kw, kh, y0, y1); });
  } else {
    ForRowBlocks(R.rows, kStripeRows, [&](int y0, int y1) { ColorMedianByColumns<int32_t>(P, R, kw, kh, y0, y1); });
  }
}

}  // namespace ipl_detail
