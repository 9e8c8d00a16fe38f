// Exact integer correlation of 24-bit rows with a small integer kernel: the
// engine of the 7x7 convolution and of the linear 3x3 filter's whole-image
// pass, whose results must equal their per-pixel definitions byte for byte.
#pragma once

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace exactcorr {

// Tests set this to take the filters' general paths instead of the engine.
inline bool Disabled = false;

// A kernel of up to 7 x 7 integer weights. Cells of equal weight are summed
// in 16 bits first (49 x 255 fits) and multiplied once; within such a group,
// columns whose cells sit on the same rows share one vertical sum (a box
// kernel costs 7 + 7 additions, not 49). The inner loops are byte and
// 16-bit additions the compiler vectorises. Every partial sum lies between
// the kernel's lowest and highest sum, so int32 is exact whenever those fit.
class Correlator {
public:
  static constexpr int kMaxSize = 7;

  // weights: size x size, row r weighing the window row handed as rows[r] to
  // Row, column c the pixel c to the right. False when a sum could leave
  // int32 (the caller keeps its general path then).
  bool Prepare(int size, const int32_t* weights) {
    size_ = std::clamp(size, 1, kMaxSize);
    groups_.clear();
    stacks_.clear();
    stackRows_.clear();
    taps_.clear();
    int64_t pos = 0, neg = 0;
    for (int i = 0; i < size_ * size_; ++i) (weights[i] > 0 ? pos : neg) += weights[i];
    sumMin_ = 255 * neg;
    sumMax_ = 255 * pos;
    if (sumMax_ > INT32_MAX || sumMin_ < -int64_t(INT32_MAX)) return false;
    std::vector<int32_t> seen;
    for (int i = 0; i < size_ * size_; ++i)
      if (weights[i] != 0 && std::find(seen.begin(), seen.end(), weights[i]) == seen.end())
        seen.push_back(weights[i]);
    for (const int32_t w : seen) {
      // Per column, the rows holding this weight, as a bit mask.
      unsigned masks[kMaxSize] = {};
      for (int i = 0; i < size_ * size_; ++i)
        if (weights[i] == w) masks[i % size_] |= 1u << (i / size_);
      Group g{w, int(stacks_.size()), 0};
      bool done[kMaxSize] = {};
      for (int c = 0; c < size_; ++c) {
        if (!masks[c] || done[c]) continue;
        Stack st{int(stackRows_.size()), 0, int(taps_.size()), 0};
        for (int r = 0; r < size_; ++r)
          if (masks[c] >> r & 1u) stackRows_.push_back(r), ++st.rowCount;
        for (int d = c; d < size_; ++d)
          if (masks[d] == masks[c]) taps_.push_back(3 * d), ++st.tapCount, done[d] = true;
        stacks_.push_back(st);
        ++g.stackCount;
      }
      groups_.push_back(g);
    }
    return true;
  }

  int Size() const { return size_; }
  int64_t SumMin() const { return sumMin_; }
  int64_t SumMax() const { return sumMax_; }

  // The n sums (n = pixels x 3, channels interleaved) of one output row;
  // rows[r] points at window row r's leftmost neighbour of the first pixel.
  void Row(const uint8_t* const* rows, int n, int32_t* sums) const {
    constexpr int kTile = 2048;  // the 16-bit rows and the sums stay in L1
    uint16_t part[kTile];
    uint16_t column[kTile + 3 * (kMaxSize - 1)];
    for (int i0 = 0; i0 < n; i0 += kTile) {
      const int m = std::min(kTile, n - i0);
      int32_t* out = sums + i0;
      if (groups_.empty()) std::fill(out, out + m, 0);
      for (size_t g = 0; g < groups_.size(); ++g) {
        bool first = true;
        for (int si = 0; si < groups_[g].stackCount; ++si) {
          const Stack& st = stacks_[size_t(groups_[g].stackFirst + si)];
          const int* rowIndex = stackRows_.data() + st.rowFirst;
          const int* tap = taps_.data() + st.tapFirst;
          if (st.rowCount == 1) {
            const uint8_t* a = rows[rowIndex[0]] + i0;
            for (int t = 0; t < st.tapCount; ++t, first = false) Add(part, a + tap[t], m, first);
            continue;
          }
          // The vertical sum over every column the taps reach.
          const int span = m + tap[st.tapCount - 1];
          const uint8_t* a = rows[rowIndex[0]] + i0;
          const uint8_t* b = rows[rowIndex[1]] + i0;
          for (int i = 0; i < span; ++i) column[i] = uint16_t(a[i] + b[i]);
          for (int r = 2; r < st.rowCount; ++r) {
            const uint8_t* c = rows[rowIndex[r]] + i0;
            for (int i = 0; i < span; ++i) column[i] = uint16_t(column[i] + c[i]);
          }
          for (int t = 0; t < st.tapCount; ++t, first = false) Add(part, column + tap[t], m, first);
        }
        const int32_t w = groups_[g].weight;
        if (g == 0)
          for (int i = 0; i < m; ++i) out[i] = w * int32_t(part[i]);
        else
          for (int i = 0; i < m; ++i) out[i] += w * int32_t(part[i]);
      }
    }
  }

private:
  template <class T>
  static void Add(uint16_t* part, const T* in, int m, bool first) {
    if (first)
      for (int i = 0; i < m; ++i) part[i] = in[i];
    else
      for (int i = 0; i < m; ++i) part[i] = uint16_t(part[i] + in[i]);
  }

  // Cells of one weight on the same rows of several columns.
  struct Stack {
    int rowFirst, rowCount;  // window rows in stackRows_
    int tapFirst, tapCount;  // byte offsets of the columns in taps_
  };
  struct Group {
    int32_t weight;
    int stackFirst, stackCount;
  };
  int size_ = 1;
  int64_t sumMin_ = 0, sumMax_ = 0;
  std::vector<Group> groups_;
  std::vector<Stack> stacks_;
  std::vector<int> stackRows_, taps_;
};

// The source column of each window column (-1: the border's constant), and
// the longest run of consecutive columns, copied whole.
struct ColumnMap {
  std::vector<int> cols;
  int runA = 0, runB = 0;

  void FindRun() {
    runA = runB = 0;
    const int n = int(cols.size());
    for (int j = 0; j < n;) {
      int e = j + 1;
      if (cols[size_t(j)] >= 0)
        while (e < n && cols[size_t(e)] == cols[size_t(e - 1)] + 1) ++e;
      if (cols[size_t(j)] >= 0 && e - j > runB - runA) runA = j, runB = e;
      j = e;
    }
  }
};

// One window row from a source row (null: the border's constant row).
inline void PadRow(const uint8_t* src, const ColumnMap& m, uint8_t fill, uint8_t* out) {
  const int n = int(m.cols.size());
  if (!src) {
    std::memset(out, fill, size_t(n) * 3);
    return;
  }
  auto one = [&](int j) {
    const int c = m.cols[size_t(j)];
    uint8_t* o = out + size_t(j) * 3;
    if (c < 0) {
      o[0] = o[1] = o[2] = fill;
    } else {
      o[0] = src[3 * size_t(c)];
      o[1] = src[3 * size_t(c) + 1];
      o[2] = src[3 * size_t(c) + 2];
    }
  };
  for (int j = 0; j < m.runA; ++j) one(j);
  if (m.runB > m.runA)
    std::memcpy(out + size_t(m.runA) * 3, src + 3 * size_t(m.cols[size_t(m.runA)]), size_t(m.runB - m.runA) * 3);
  for (int j = m.runB; j < n; ++j) one(j);
}

// Output rows y0..y1-1: window rows y0..y1+size-2 are built through
// sourceRow(window row) -> row pointer or null, then finish(y, sums) gets
// each output row's sums. Scratch memory stays with the thread between calls.
template <class SourceRow, class Finish>
void CorrelateRows(const Correlator& k, const ColumnMap& m, uint8_t fill, int y0, int y1, SourceRow&& sourceRow,
                   Finish&& finish) {
  thread_local std::vector<uint8_t> window;
  thread_local std::vector<int32_t> sums;
  const int size = k.Size();
  const size_t pitch = m.cols.size() * 3;
  const int n = (int(m.cols.size()) - size + 1) * 3;
  if (n <= 0 || y1 <= y0) return;
  const int windowRows = y1 - y0 + size - 1;
  if (window.size() < pitch * size_t(windowRows)) window.resize(pitch * size_t(windowRows));
  if (sums.size() < size_t(n)) sums.resize(size_t(n));
  for (int r = 0; r < windowRows; ++r) PadRow(sourceRow(y0 + r), m, fill, window.data() + pitch * size_t(r));
  const uint8_t* rows[Correlator::kMaxSize];
  for (int y = y0; y < y1; ++y) {
    for (int r = 0; r < size; ++r) rows[r] = window.data() + pitch * size_t(y - y0 + r);
    k.Row(rows, n, sums.data());
    finish(y, static_cast<const int32_t*>(sums.data()));
  }
}

// Rows y0..y1-1 in blocks of `block` rows on OpenCV's threads; body(b0, b1)
// per block. Blocks must write disjoint rows and read nothing they write.
template <class Body>
void ParallelRows(int y0, int y1, int block, Body&& body) {
  if (y1 <= y0) return;
  block = std::max(1, block);
  const int blocks = (y1 - y0 + block - 1) / block;
  cv::parallel_for_(cv::Range(0, blocks), [&](const cv::Range& r) {
    for (int b = r.start; b < r.end; ++b) body(y0 + b * block, std::min(y1, y0 + (b + 1) * block));
  });
}

}  // namespace exactcorr
