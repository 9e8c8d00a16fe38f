// Zeroed pixel memory, large blocks in huge pages.
#include "platform/PixelMemory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace pixelmem {

namespace {
// Below this, the C library's allocator serves better.
constexpr size_t kMapThreshold = size_t(4) << 20;
}  // namespace

uint8_t* Allocate(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes >= kMapThreshold) {
    void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    madvise(m, bytes, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(m);
  }
  return static_cast<uint8_t*>(std::calloc(bytes, 1));
}

void Free(uint8_t* block, size_t bytes) {
  if (!block) return;
  if (bytes == 0) bytes = 1;
  if (bytes >= kMapThreshold)
    munmap(block, bytes);
  else
    std::free(block);
}

}  // namespace pixelmem
