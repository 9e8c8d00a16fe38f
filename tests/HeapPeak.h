// The heap a piece of code really held at its most, counted allocation by
// allocation through the address sanitizer's hooks (the test build runs
// under it): tests of a memory budget measure rather than trust the
// arithmetic. Without the sanitizer nothing is counted.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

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
  // The most bytes held at once since the start, beyond what was held then.
  int64_t Peak() const { return peak_.load() - start_; }
  void Restart() {
    start_ = live_.load();
    peak_.store(start_);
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
};
