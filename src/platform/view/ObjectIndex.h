// Where the objects of a list lie: a loose grid of several levels over
// their footprints, so that a paint or a click asks only for the objects
// near it, whatever the list holds elsewhere. Objects that follow one
// another in the list with the same figure (which the owner says) are
// kept as one run: a file of one figure repeated a million times is one
// entry.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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

  // A run of offsets [Last - Count + 1, Last], each one's figure the same.
  struct Run {
    uint32_t Last, Count;
  };

  // Indexes offsets 0 .. keys.size() - 1 by their keys (kNoKey: left out);
  // `footprint` gives an offset's footprint, `joins[k]` says whether
  // offset k has the figure of offset k - 1. False, and the index left
  // empty, when `stop` is set meanwhile. Touches nothing but itself and
  // what it is given, so it may run on any thread.
  bool Build(const std::vector<uint64_t>& keys, const std::function<QRect(uint32_t)>& footprint,
             const std::vector<uint8_t>& joins, const std::atomic<bool>* stop = nullptr);

  // Appends the runs in the cells whose footprints may touch `area`
  // (inclusive picture pixels), ascending, each once; `listSize` is the
  // size of the indexed list. A superset: the caller tests each one.
  void Query(const QRect& area, size_t listSize, std::vector<Run>& out) const;
  // Calls f(offset) for the first offset of each run longer than one and
  // g(offset) for each of its other offsets.
  template <class F, class G>
  void ForEachRun(F&& f, G&& g) const {
    for (const Run& r : runs_)
      if (r.Count > 1) {
        f(r.Last - r.Count + 1);
        for (uint32_t k = r.Last - r.Count + 2; k <= r.Last; ++k) g(k);
      }
  }

  bool Empty() const { return runs_.empty(); }
  size_t Bytes() const {
    return cells_.capacity() * (sizeof(uint64_t) + sizeof(QRect)) + starts_.capacity() * sizeof(uint32_t) +
           runs_.capacity() * sizeof(Run);
  }

private:
  static constexpr int kLevels = 26;
  std::vector<uint64_t> cells_;  // distinct keys, ascending
  std::vector<QRect> boxes_;     // the footprints of each cell's objects, united
  std::vector<uint32_t> starts_; // cell k holds runs_[starts_[k] .. starts_[k + 1])
  std::vector<Run> runs_;        // ascending within a cell
  uint32_t levelBegin_[kLevels + 1] = {};  // cells of level L: [levelBegin_[L], levelBegin_[L + 1])
};
