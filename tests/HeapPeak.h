// The memory a piece of code really held at its most: the heap, counted
// allocation by allocation, and the pixel memory's blocks, which may come
// straight from the kernel. Tests of a memory budget measure rather than
// trust the arithmetic.
//
// The heap is counted in every build the project makes: under the address
// sanitizer (the test build CI runs) through its allocation hooks, and
// without a sanitizer through the C library's allocation functions, which
// HeapPeak.cpp replaces with ones that count and hand on to the library's
// own. Both count every thread's allocations, C libraries' included.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/PixelMemory.h"

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_MEMORY__)
#error "HeapPeak counts the heap under the address sanitizer or without a sanitizer, not under this one"
#endif

namespace heapcount {
// Bytes of the heap held now, and the most since the last Restart; kept
// by the sanitizer's hooks or the replaced allocation functions.
inline std::atomic<int64_t> live{0}, peak{0};

inline void Add(int64_t bytes) {
  const int64_t now = live.fetch_add(bytes) + bytes;
  int64_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}
inline void Remove(int64_t bytes) { live.fetch_sub(bytes); }
// Starts counting where it does not go from the process's start.
void Install();
}  // namespace heapcount

class HeapPeak {
public:
  HeapPeak() {
    heapcount::Install();
    Restart();
  }
  // The most bytes held at once since the start, beyond what was held
  // then: the two peaks added, which may lie at different moments (and a
  // small pixel block, which comes from the heap, counts twice), so never
  // less than the truth.
  int64_t Peak() const {
    return heapcount::peak.load() - start_ + int64_t(pixelmem::PeakBytes()) - int64_t(pixelStart_);
  }
  void Restart() {
    start_ = heapcount::live.load();
    heapcount::peak.store(start_);
    pixelStart_ = pixelmem::LiveBytes();
    pixelmem::ResetPeak();
  }

private:
  int64_t start_ = 0;
  size_t pixelStart_ = 0;
};
