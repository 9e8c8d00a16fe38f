// The loose grid of the object layer.
#include "platform/view/ObjectIndex.h"

#include <algorithm>
#include <numeric>

namespace {

// The finest cells are 64 pixels wide; level L's are 64 << L. Footprints
// stay within +-2^30 (the layer clamps them), so 26 levels hold any.
constexpr int kBaseShift = 6;
// Cell columns and rows biased into 29 bits; the level above them.
constexpr int kAxisBits = 29;
constexpr int64_t kBias = int64_t(1) << (kAxisBits - 1);

uint64_t Key(int level, int64_t cx, int64_t cy) {
  return uint64_t(level) << (2 * kAxisBits) | uint64_t(cx + kBias) << kAxisBits | uint64_t(cy + kBias);
}
int64_t KeyX(uint64_t key) { return int64_t((key >> kAxisBits) & ((uint64_t(1) << kAxisBits) - 1)) - kBias; }
int64_t KeyY(uint64_t key) { return int64_t(key & ((uint64_t(1) << kAxisBits) - 1)) - kBias; }

}  // namespace

uint64_t ObjectIndex::KeyOf(const QRect& f) {
  const int64_t side = std::max(int64_t(f.right()) - f.left() + 1, int64_t(f.bottom()) - f.top() + 1);
  int level = 0;
  while (level < kLevels - 1 && (int64_t(1) << (kBaseShift + level)) < side) ++level;
  const int shift = kBaseShift + level;
  // An arithmetic shift floors, negative coordinates included.
  return Key(level, int64_t(f.left()) >> shift, int64_t(f.top()) >> shift);
}

bool ObjectIndex::Build(const std::vector<uint64_t>& keys, const std::atomic<bool>* stop) {
  cells_.clear();
  starts_.clear();
  offsets_.clear();
  auto stopped = [&] { return stop && stop->load(std::memory_order_relaxed); };
  std::vector<uint32_t> order;
  size_t kept = 0;
  bool sorted = true;
  uint64_t last = 0;
  for (uint64_t k : keys)
    if (k != kNoKey) {
      sorted = sorted && (kept == 0 || k >= last);
      last = k;
      ++kept;
    }
  order.reserve(kept);
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] != kNoKey) order.push_back(uint32_t(i));
  if (stopped()) return false;
  // A list whose objects lie in the order of their cells (a file of one
  // figure repeated, a grid drawn row by row) needs no sort.
  if (!sorted)
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] != keys[b] ? keys[a] < keys[b] : a < b; });
  if (stopped()) return false;
  offsets_ = std::move(order);
  for (size_t i = 0; i < offsets_.size(); ++i) {
    const uint64_t k = keys[offsets_[i]];
    if (cells_.empty() || cells_.back() != k) {
      cells_.push_back(k);
      starts_.push_back(uint32_t(i));
    }
  }
  starts_.push_back(uint32_t(offsets_.size()));
  cells_.shrink_to_fit();
  starts_.shrink_to_fit();
  for (int level = 0; level <= kLevels; ++level)
    levelBegin_[level] = uint32_t(std::lower_bound(cells_.begin(), cells_.end(), Key(level, -kBias, -kBias)) - cells_.begin());
  return true;
}

void ObjectIndex::Query(const QRect& area, size_t listSize, std::vector<uint32_t>& out) const {
  if (offsets_.empty() || area.isEmpty()) return;
  const size_t from = out.size();
  bool sorted = true;
  auto take = [&](size_t cell) {
    const uint32_t* b = offsets_.data() + starts_[cell];
    const uint32_t* e = offsets_.data() + starts_[cell + 1];
    if (out.size() > from && *b < out.back()) sorted = false;
    out.insert(out.end(), b, e);
  };
  const int64_t ax0 = area.left(), ax1 = area.right(), ay0 = area.top(), ay1 = area.bottom();
  for (int level = 0; level < kLevels; ++level) {
    const size_t lo = levelBegin_[level], hi = levelBegin_[level + 1];
    if (lo == hi) continue;
    const int shift = kBaseShift + level;
    const int64_t x0 = std::max((ax0 >> shift) - 1, -kBias), x1 = std::min(ax1 >> shift, kBias - 1);
    const int64_t y0 = std::max((ay0 >> shift) - 1, -kBias), y1 = std::min(ay1 >> shift, kBias - 1);
    if (x0 > x1 || y0 > y1) continue;
    if (uint64_t(x1 - x0 + 1) >= hi - lo) {
      // More columns asked than cells held: every cell of the level is tried.
      for (size_t k = lo; k < hi; ++k) {
        const int64_t cx = KeyX(cells_[k]), cy = KeyY(cells_[k]);
        if (cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1) take(k);
      }
      continue;
    }
    for (int64_t cx = x0; cx <= x1; ++cx) {
      const uint64_t first = Key(level, cx, y0), lastKey = Key(level, cx, y1);
      for (size_t k = size_t(std::lower_bound(cells_.begin() + ptrdiff_t(lo), cells_.begin() + ptrdiff_t(hi), first) -
                             cells_.begin());
           k < hi && cells_[k] <= lastKey; ++k)
        take(k);
    }
  }
  if (sorted) return;
  // Each offset sits in one cell, so only the order is to mend: through a
  // bit per offset when the answer is a large share of the list.
  const size_t n = out.size() - from;
  if (n > listSize / 16) {
    std::vector<uint64_t> bits((listSize + 63) / 64);
    for (size_t i = from; i < out.size(); ++i) bits[out[i] >> 6] |= uint64_t(1) << (out[i] & 63);
    out.resize(from);
    for (size_t w = 0; w < bits.size(); ++w)
      for (uint64_t b = bits[w]; b; b &= b - 1) out.push_back(uint32_t(w * 64 + size_t(__builtin_ctzll(b))));
  } else {
    std::sort(out.begin() + ptrdiff_t(from), out.end());
  }
}
