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

template <class T>
void Widen(const uint8_t* __restrict from, T* __restrict to, int count) {
  for (int i = 0; i < count; ++i) to[i] = T(from[i]);
}

// The first three channels of cols pixels of a row of n channels as planes
// of T. Three channels go through OpenCV's split, which takes whole vectors
// apart where a loop over pixels would move a byte at a time.
template <class T>
void ToPlanes(const uint8_t* src, int n, int cols, uint8_t* bytes, T* p0, T* p1, T* p2) {
  if (n == 3) {
    const cv::Mat row(1, cols, CV_8UC3, const_cast<uint8_t*>(src));
    cv::Mat parts[3] = {cv::Mat(1, cols, CV_8U, bytes), cv::Mat(1, cols, CV_8U, bytes + cols),
                        cv::Mat(1, cols, CV_8U, bytes + 2 * size_t(cols))};
    cv::split(row, parts);
    Widen(bytes, p0, cols);
    Widen(bytes + cols, p1, cols);
    Widen(bytes + 2 * size_t(cols), p2, cols);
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

template <class T>
VECTOR_CLONES void ColorMedianByColumns(const cv::Mat& P, cv::Mat& R, int kw, int kh, int y0, int y1) {
  const int n = P.channels(), w = R.cols;
  const int span = kChunk + kw - 1;
  const size_t L = size_t(span);
  // Planes: kh rows x 3 channels; near: kw x kh; far: kw x kh (far[0] unused).
  std::vector<T> planes(3 * size_t(kh) * L), nearSum(size_t(kw) * kh * L), farSum(size_t(kw) * kh * L);
  std::vector<T> total(kChunk), best(kChunk), bestAt(kChunk);
  std::vector<uint8_t> bytes(3 * L);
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
        ToPlanes(P.ptr<uint8_t>(y + j) + size_t(x0) * n, n, cols, bytes.data(), plane(j, 0), plane(j, 1),
                 plane(j, 2));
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
  uint8_t bytes[3 * kLen];
};

template <int KW, int KH>
VECTOR_CLONES void ColorMedianFixed(const cv::Mat& P, cv::Mat& R, int y0, int y1) {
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
        ToPlanes(P.ptr<uint8_t>(y + j) + size_t(x0) * n, n, cols, s.bytes, pl[0], pl[1], pl[2]);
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
        int16_t best = 0, bestAt = 0;
#pragma GCC unroll 16
        for (int a = 0; a < KW; ++a)
#pragma GCC unroll 16
          for (int j = 0; j < KH; ++j) {
            int16_t t = s.nearSum[0][j][x + a];
#pragma GCC unroll 16
            for (int b = 0; b < KW; ++b)
              if (b != a) t = int16_t(t + (b > a ? s.nearSum[b - a][j][x + a] : s.farSum[a - b][j][x + a]));
            // Strictly less: the first pixel in window order keeps a tie.
            const bool less = (a == 0 && j == 0) || t < best;
            best = less ? t : best;
            bestAt = less ? int16_t(a * KH + j) : bestAt;
          }
        s.bestAt[x] = bestAt;
      }
      CopyChosen(P, R, y, x0, cw, KW, KH, s.bestAt);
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
    ForRowBlocks(R.rows, kStripeRows, [&](int y0, int y1) { ColorMedianFixed<3, 3>(P, R, y0, y1); });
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
