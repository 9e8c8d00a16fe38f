// The memory a piece of code really held at its most: the heap, counted
// allocation by allocation through the address sanitizer's hooks (the test
// build runs under it), and the pixel memory's blocks, which may come
// straight from the kernel. Tests of a memory budget measure rather than
// trust the arithmetic. Without the sanitizer the heap is not counted.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/PixelMemory.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

class HeapPeak {
public:
  // Whether this build can count at all.
  static constexpr bool kCounts =
#if defined(__SANITIZE_ADDRESS__)
      true;
#else
      false;
#endif

  HeapPeak() {
    Install();
    Restart();
  }
  // The most bytes held at once since the start, beyond what was held
  // then: the two peaks added, which may lie at different moments (and a
  // small pixel block, which comes from the heap, counts twice), so never
  // less than the truth.
  int64_t Peak() const {
    return peak_.load() - start_ + int64_t(pixelmem::PeakBytes()) - int64_t(pixelStart_);
  }
  void Restart() {
    start_ = live_.load();
    peak_.store(start_);
    pixelStart_ = pixelmem::LiveBytes();
    pixelmem::ResetPeak();
  }

private:
  static void Install() {
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&Allocated, &Freed) != 0;
    (void)installed;
#endif
  }
#if defined(__SANITIZE_ADDRESS__)
  static void Allocated(const volatile void*, size_t size) {
    const int64_t now = live_.fetch_add(int64_t(size)) + int64_t(size);
    int64_t peak = peak_.load();
    while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
    }
  }
  static void Freed(const volatile void* p) { live_.fetch_sub(int64_t(__sanitizer_get_allocated_size(p))); }
#endif
  static inline std::atomic<int64_t> live_{0}, peak_{0};
  int64_t start_ = 0;
  size_t pixelStart_ = 0;
};
