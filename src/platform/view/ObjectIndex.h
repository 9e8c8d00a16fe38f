// Where the objects of a list lie: a loose grid of several levels over
// their footprints, so that a paint or a click asks only for the objects
// near it, whatever the list holds elsewhere.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <QRect>

class ObjectIndex {
public:
  // Each footprint sits in one cell: that of the finest level whose cells
  // are at least as wide and high as the footprint, the one holding its
  // top-left corner. It may reach into the next cell right and down, never
  // further, so a question looks one cell further up and left.
  static uint64_t KeyOf(const QRect& footprint);
  // What a build leaves out (a removed object).
  static constexpr uint64_t kNoKey = ~uint64_t(0);

  // Indexes offsets 0 .. keys.size() - 1 by their keys (kNoKey: left out).
  // False, and the index left empty, when `stop` is set meanwhile. Touches
  // nothing but itself, so it may run on any thread.
  bool Build(const std::vector<uint64_t>& keys, const std::atomic<bool>* stop = nullptr);

  // Appends the offsets whose cells may hold a footprint that touches
  // `area` (inclusive picture pixels), ascending, each once; `listSize` is
  // the size of the indexed list. A superset: the caller tests each one.
  void Query(const QRect& area, size_t listSize, std::vector<uint32_t>& out) const;

  bool Empty() const { return offsets_.empty(); }
  size_t Bytes() const {
    return cells_.capacity() * sizeof(uint64_t) + (starts_.capacity() + offsets_.capacity()) * sizeof(uint32_t);
  }

private:
  static constexpr int kLevels = 26;
  std::vector<uint64_t> cells_;    // distinct keys, ascending
  std::vector<uint32_t> starts_;   // cell k holds offsets_[starts_[k] .. starts_[k + 1])
  std::vector<uint32_t> offsets_;  // ascending within a cell
  uint32_t levelBegin_[kLevels + 1] = {};  // cells of level L: [levelBegin_[L], levelBegin_[L + 1])
};
