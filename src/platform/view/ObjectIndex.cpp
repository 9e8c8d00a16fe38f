// The loose grid of the object layer.
#include "platform/view/ObjectIndex.h"

#include <algorithm>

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

// Runs by their last offsets, in two passes of 16 bits: the order of many
// runs from many cells mended in linear time.
void SortByLast(std::vector<ObjectIndex::Run>::iterator first, std::vector<ObjectIndex::Run>::iterator last) {
  const size_t n = size_t(last - first);
  std::vector<ObjectIndex::Run> spare(n);
  std::vector<size_t> count(65537);
  auto pass = [&](auto from, auto to, int shift) {
    std::fill(count.begin(), count.end(), 0);
    for (size_t i = 0; i < n; ++i) ++count[((from[i].Last >> shift) & 0xFFFF) + 1];
    for (size_t d = 1; d < count.size(); ++d) count[d] += count[d - 1];
    for (size_t i = 0; i < n; ++i) to[count[(from[i].Last >> shift) & 0xFFFF]++] = from[i];
  };
  pass(first, spare.begin(), 0);
  pass(spare.begin(), first, 16);
}

}  // namespace

uint64_t ObjectIndex::KeyOf(const QRect& f) {
  const int64_t side = std::max(int64_t(f.right()) - f.left() + 1, int64_t(f.bottom()) - f.top() + 1);
  int level = 0;
  while (level < kLevels - 1 && (int64_t(1) << (kBaseShift + level)) < side) ++level;
  const int shift = kBaseShift + level;
  // An arithmetic shift floors, negative coordinates included.
  return Key(level, int64_t(f.left()) >> shift, int64_t(f.top()) >> shift);
}

bool ObjectIndex::Build(const std::vector<uint64_t>& keys, const std::function<QRect(uint32_t)>& footprint,
                        const std::vector<uint8_t>& joins, const std::atomic<bool>* stop) {
  cells_.clear();
  boxes_.clear();
  starts_.clear();
  runs_.clear();
  auto stopped = [&] { return stop && stop->load(std::memory_order_relaxed); };
  bool sorted = true;
  uint64_t last = 0;
  size_t kept = 0;
  for (uint64_t key : keys)
    if (key != kNoKey) {
      sorted = sorted && (kept == 0 || key >= last);
      last = key;
      ++kept;
    }
  std::vector<uint32_t> order;
  order.reserve(kept);
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] != kNoKey) order.push_back(uint32_t(i));
  if (stopped()) return false;
  // A list whose objects lie in the order of their cells (a file of one
  // figure repeated, a grid drawn row by row) needs no sort.
  if (!sorted)
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] != keys[b] ? keys[a] < keys[b] : a < b; });
  if (stopped()) return false;
  // The cells and runs counted first, so that each list takes what it
  // needs and no more (a growing list would take up to twice).
  size_t cells = 0, runs = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const uint32_t k = order[i];
    const bool newCell = i == 0 || keys[order[i - 1]] != keys[k];
    cells += newCell;
    runs += newCell || order[i - 1] + 1 != k || !joins[k];
  }
  cells_.reserve(cells);
  boxes_.reserve(cells);
  starts_.reserve(cells + 1);
  runs_.reserve(runs);
  for (size_t i = 0; i < order.size(); ++i) {
    const uint32_t k = order[i];
    const uint64_t key = keys[k];
    if (cells_.empty() || cells_.back() != key) {
      cells_.push_back(key);
      boxes_.push_back(footprint(k));
      starts_.push_back(uint32_t(runs_.size()));
      runs_.push_back({k, 1});
    } else if (runs_.back().Last + 1 == k && joins[k]) {
      // The same figure as the one before: the same footprint too.
      runs_.back().Last = k;
      ++runs_.back().Count;
    } else {
      boxes_.back() |= footprint(k);
      runs_.push_back({k, 1});
    }
    if ((i & 0xFFFF) == 0xFFFF && stopped()) return false;
  }
  starts_.push_back(uint32_t(runs_.size()));
  for (int level = 0; level <= kLevels; ++level)
    levelBegin_[level] = uint32_t(std::lower_bound(cells_.begin(), cells_.end(), Key(level, -kBias, -kBias)) - cells_.begin());
  return true;
}

void ObjectIndex::Query(const QRect& area, size_t listSize, std::vector<Run>& out) const {
  if (runs_.empty() || area.isEmpty()) return;
  const size_t from = out.size();
  bool sorted = true;
  auto take = [&](size_t cell) {
    // A cell whose objects all lie apart from the area gives nothing.
    if (!boxes_[cell].intersects(area)) return;
    const Run* b = runs_.data() + starts_[cell];
    const Run* e = runs_.data() + starts_[cell + 1];
    if (out.size() > from && b->Last < out.back().Last) sorted = false;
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
  // Each run sits in one cell, so only the order is to mend.
  const auto begin = out.begin() + ptrdiff_t(from);
  if (out.size() - from > 4096 && out.size() - from > listSize / 64)
    SortByLast(begin, out.end());
  else
    std::sort(begin, out.end(), [](const Run& a, const Run& b) { return a.Last < b.Last; });
}
