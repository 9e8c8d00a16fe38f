// Zeroed pixel memory, large blocks in huge pages.
#include "platform/PixelMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include <opencv2/core/utility.hpp>

namespace pixelmem {

namespace {
// Below this, the C library's allocator serves better.
constexpr size_t kMapThreshold = size_t(4) << 20;

constexpr size_t kPieceBytes = size_t(4) << 20;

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

void InPieces(size_t count, size_t unitBytes, const std::function<void(size_t, size_t)>& body) {
  const size_t perPiece = std::max<size_t>(1, kPieceBytes / std::max<size_t>(1, unitBytes));
  if (count <= 2 * perPiece) {
    body(0, count);
    return;
  }
  const int pieces = int((count + perPiece - 1) / perPiece);
  cv::parallel_for_(cv::Range(0, pieces), [&](const cv::Range& r) {
    body(size_t(r.start) * perPiece, std::min(count, size_t(r.end) * perPiece));
  });
}

void Populate(uint8_t* block, size_t bytes) {
  if (!block || bytes < kMapThreshold) return;  // small blocks fault in quickly enough
  // In pieces on several cores: the kernel clears the pages of each piece on
  // the core that asked for them. Pieces are whole huge pages.
  InPieces(bytes / kPieceBytes + 1, kPieceBytes, [&](size_t from, size_t to) {
    uint8_t* at = block + from * kPieceBytes;
    const size_t len = std::min(bytes, to * kPieceBytes) - from * kPieceBytes;
#ifdef MADV_POPULATE_WRITE
    if (madvise(at, len, MADV_POPULATE_WRITE) == 0) return;
#endif
    // Without the kernel's help: one write per page; a fresh page reads 0.
    for (size_t off = 0; off < len; off += 4096) {
      volatile uint8_t* p = at + off;
      *p = *p;
    }
  });
}

void Copy(uint8_t* dst, const uint8_t* src, size_t bytes) {
  InPieces(bytes, 1, [&](size_t from, size_t to) { std::memcpy(dst + from, src + from, to - from); });
}

size_t LiveBytes() { return live.load(); }
size_t PeakBytes() { return peak.load(); }
void ResetPeak() { peak.store(live.load()); }

}  // namespace pixelmem
