// Zeroed pixel memory, large blocks in huge pages.
#include "platform/PixelMemory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>

namespace pixelmem {

namespace {
// Below this, the C library's allocator serves better.
constexpr size_t kMapThreshold = size_t(4) << 20;

std::atomic<size_t> live{0}, peak{0};

uint8_t* Counted(void* block, size_t bytes) {
  if (!block) return nullptr;
  const size_t now = live.fetch_add(bytes) + bytes;
  size_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return static_cast<uint8_t*>(block);
}
}  // namespace

uint8_t* Allocate(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes >= kMapThreshold) {
    void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    madvise(m, bytes, MADV_HUGEPAGE);
    return Counted(m, bytes);
  }
  return Counted(std::calloc(bytes, 1), bytes);
}

void Free(uint8_t* block, size_t bytes) {
  if (!block) return;
  if (bytes == 0) bytes = 1;
  live.fetch_sub(bytes);
  if (bytes >= kMapThreshold)
    munmap(block, bytes);
  else
    std::free(block);
}

void Populate(uint8_t* block, size_t bytes) {
  if (!block || bytes < kMapThreshold) return;  // small blocks fault in quickly enough
#ifdef MADV_POPULATE_WRITE
  if (madvise(block, bytes, MADV_POPULATE_WRITE) == 0) return;
#endif
  // Without the kernel's help: one write per page; a fresh page reads 0.
  for (size_t at = 0; at < bytes; at += 4096) {
    volatile uint8_t* p = block + at;
    *p = *p;
  }
}

size_t LiveBytes() { return live.load(); }
size_t PeakBytes() { return peak.load(); }
void ResetPeak() { peak.store(live.load()); }

}  // namespace pixelmem
