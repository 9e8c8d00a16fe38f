// Zeroed pixel memory, large blocks in huge pages.
#include "platform/PixelMemory.h"

#include <sys/mman.h>

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace pixelmem {

namespace {
// Below this, the C library's allocator serves better.
constexpr size_t kMapThreshold = size_t(4) << 20;

constexpr size_t kPieceBytes = size_t(4) << 20;

std::atomic<size_t> live{0}, peak{0};

std::atomic<size_t> refusedFrom{SIZE_MAX};

uint8_t* Counted(void* block, size_t bytes) {
  if (!block) return nullptr;
  const size_t now = live.fetch_add(bytes) + bytes;
  size_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return static_cast<uint8_t*>(block);
}

// A mapped block spans whole huge pages from a huge-page boundary: a block
// that starts or ends inside one takes its first and last pieces in small
// pages, and those few faults cost more than all of its huge pages.
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

size_t MappedBytes(size_t bytes) { return (bytes + kHugePage - 1) & ~size_t(kHugePage - 1); }

void* MapAligned(size_t length) {
  const int prot = PROT_READ | PROT_WRITE, flags = MAP_PRIVATE | MAP_ANONYMOUS;
  // The kernel aligns a length of whole huge pages itself, mostly.
  void* m = mmap(nullptr, length, prot, flags, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  if ((reinterpret_cast<uintptr_t>(m) & (kHugePage - 1)) == 0) return m;
  munmap(m, length);
  // Otherwise one huge page more, and the ends beyond the aligned part given back.
  m = mmap(nullptr, length + kHugePage, prot, flags, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const uintptr_t raw = reinterpret_cast<uintptr_t>(m), at = (raw + kHugePage - 1) & ~(kHugePage - 1);
  if (at > raw) munmap(m, at - raw);
  if (raw + kHugePage > at) munmap(reinterpret_cast<void*>(at + length), raw + kHugePage - at);
  return reinterpret_cast<void*>(at);
}
}  // namespace

Shortage::Shortage(size_t bytes) : saved_(refusedFrom.load()) { refusedFrom.store(std::min(saved_, bytes)); }

Shortage::~Shortage() { refusedFrom.store(saved_); }

uint8_t* Allocate(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes >= refusedFrom.load(std::memory_order_relaxed)) return nullptr;
  if (bytes >= kMapThreshold) {
    const size_t length = MappedBytes(bytes);
    void* m = MapAligned(length);
    if (!m) return nullptr;
    madvise(m, length, MADV_HUGEPAGE);
    return Counted(m, bytes);
  }
  return Counted(std::calloc(bytes, 1), bytes);
}

void Free(uint8_t* block, size_t bytes) {
  if (!block) return;
  if (bytes == 0) bytes = 1;
  live.fetch_sub(bytes);
  if (bytes >= kMapThreshold)
    munmap(block, MappedBytes(bytes));
  else
    std::free(block);
}

namespace {
void PopulateRange(uint8_t* from, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  if (madvise(from, bytes, MADV_POPULATE_WRITE) == 0) return;
#endif
  // Without the kernel's help: one write per page; a fresh page reads 0.
  for (size_t at = 0; at < bytes; at += 4096) {
    volatile uint8_t* p = from + at;
    *p = *p;
  }
}
}  // namespace

void Populate(uint8_t* block, size_t bytes) {
  if (!block || bytes < kMapThreshold) return;  // small blocks fault in quickly enough
  // Most of a fault is the kernel clearing the page, which cores share well:
  // bands of whole huge pages, each faulted by one thread.
  constexpr uintptr_t kBand = kHugePage;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(block), end = begin + bytes;
  const uintptr_t first = begin & ~(kBand - 1);
  const int bands = int((end - first + kBand - 1) / kBand);
  cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
    const uintptr_t from = std::max(begin, first + uintptr_t(r.start) * kBand);
    const uintptr_t to = std::min(end, first + uintptr_t(r.end) * kBand);
    if (from < to) PopulateRange(reinterpret_cast<uint8_t*>(from), size_t(to - from));
  });
}

namespace {
// The one thread of the work handed over. It lives to the end of the
// process: planes still go after static destructors have run, and their
// blocks are then freed at once.
class Background {
public:
  static Background& Instance() {
    static Background* const instance = new Background;
    return *instance;
  }
  void Post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    wake_.notify_one();
  }
  void Hold(int change) {
    {
      std::lock_guard lock(mutex_);
      held_ += change;
    }
    wake_.notify_one();
  }
  void Settle() {
    if (std::this_thread::get_id() == id_) return;
    std::unique_lock lock(mutex_);
    // Work held back is done now: whoever settles needs it done.
    ++settling_;
    wake_.notify_one();
    idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
    --settling_;
  }

private:
  Background() {
    std::thread t([this] { Run(); });
    id_ = t.get_id();
    t.detach();
  }
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !queue_.empty() && (held_ == 0 || settling_ > 0); });
      std::function<void()> work = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      work();
      lock.lock();
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false;
  int held_ = 0, settling_ = 0;
  std::thread::id id_;
};
}  // namespace

void PopulateLater(uint8_t* block, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  if (!block || bytes < kMapThreshold) return;
  // One thread, not the shared pool: the caller's own parallel work keeps
  // every pool thread.
  Background::Instance().Post([block, bytes] { madvise(block, MappedBytes(bytes), MADV_POPULATE_WRITE); });
#else
  (void)block, (void)bytes;  // first writes fault the pages in
#endif
}

void FreeLater(uint8_t* block, size_t bytes) {
  if (!block) return;
  if (bytes < kMapThreshold) {
    Free(block, bytes);
    return;
  }
  Background::Instance().Post([block, bytes] { Free(block, bytes); });
}

namespace {
// Below this the C library's blocks serve; a mapping of whole small pages
// wastes at most the end of its last one.
constexpr size_t kUntouchedThreshold = size_t(64) << 10;
constexpr size_t kSmallPage = 4096;

bool MappedUntouched(size_t bytes) { return bytes >= kUntouchedThreshold && bytes < kMapThreshold; }
size_t PagedBytes(size_t bytes) { return (bytes + kSmallPage - 1) & ~(kSmallPage - 1); }
}  // namespace

uint8_t* AllocateUntouched(size_t bytes) {
  if (!MappedUntouched(bytes)) return Allocate(bytes);
  void* m = mmap(nullptr, PagedBytes(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return m == MAP_FAILED ? nullptr : Counted(m, bytes);
}

void FreeUntouched(uint8_t* block, size_t bytes) {
  if (!block) return;
  if (!MappedUntouched(bytes)) return Free(block, bytes);
  live.fetch_sub(bytes);
  munmap(block, PagedBytes(bytes));
}

void FreeUntouchedLater(uint8_t* block, size_t bytes) {
  if (!block) return;
  if (!MappedUntouched(bytes)) return FreeLater(block, bytes);
  Background::Instance().Post([block, bytes] { FreeUntouched(block, bytes); });
}

void Settle() { Background::Instance().Settle(); }

HoldBackground::HoldBackground() { Background::Instance().Hold(1); }

HoldBackground::~HoldBackground() { Background::Instance().Hold(-1); }

size_t Capacity(size_t bytes) {
  if (bytes == 0) bytes = 1;
  return bytes >= kMapThreshold ? MappedBytes(bytes) : bytes;
}

size_t PartLength(size_t bytes, size_t partBytes) {
  if (bytes == 0) bytes = 1;
  // Each part still a mapped block, so that Free unmaps it.
  return bytes >= kMapThreshold ? MappedBytes(std::max(partBytes, kMapThreshold)) : bytes;
}

size_t TakePart(size_t bytes, size_t partBytes) {
  if (bytes == 0) bytes = 1;
  const size_t size = bytes >= kMapThreshold ? std::max(partBytes, kMapThreshold) : bytes;
  live.fetch_add(size);
  return size;
}

void FreeRest(uint8_t* block, size_t bytes, size_t kept) {
  if (!block) return;
  if (bytes == 0) bytes = 1;
  live.fetch_sub(bytes);
  if (bytes < kMapThreshold) {
    if (kept == 0) std::free(block);
    return;
  }
  const size_t length = MappedBytes(bytes);
  // Unmapping tens of megabytes takes the kernel a while: not on the
  // caller's thread.
  if (length > kept)
    Background::Instance().Post([rest = block + kept, n = length - kept] { munmap(rest, n); });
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

void Copy(uint8_t* dst, const uint8_t* src, size_t bytes) {
  InPieces(bytes, 1, [&](size_t from, size_t to) { std::memcpy(dst + from, src + from, to - from); });
}

void CopyOnOwnThreads(uint8_t* dst, const uint8_t* src, size_t bytes, int threads) {
  const size_t pieces = (bytes + kPieceBytes - 1) / kPieceBytes;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < pieces;) {
      const size_t from = i * kPieceBytes;
      std::memcpy(dst + from, src + from, std::min(kPieceBytes, bytes - from));
    }
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads && size_t(t) < pieces; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& h : helpers) h.join();
}

size_t LiveBytes() { return live.load(); }
size_t PeakBytes() { return peak.load(); }
void ResetPeak() { peak.store(live.load()); }

}  // namespace pixelmem
