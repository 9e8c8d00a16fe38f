// Pixel memory for planes and work images: zeroed, and for large blocks taken
// straight from the kernel in huge pages where the system allows, since
// touching tens of megabytes of small pages for the first time costs more
// than copying a picture into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

namespace pixelmem {

// Zero-filled block of at least one byte; null when memory is short. Blocks
// of 4 MiB and more start on a huge-page boundary.
uint8_t* Allocate(size_t bytes);
// Frees a block from Allocate; bytes must be the size it was made with.
void Free(uint8_t* block, size_t bytes);
// While one lives, Allocate refuses every block of `bytes` or more as if
// memory were short: tests reach what a command does when its planes, work
// images or snapshots cannot be had. Shortages inside one another keep the
// smallest limit.
class Shortage {
public:
  explicit Shortage(size_t bytes);
  ~Shortage();
  Shortage(const Shortage&) = delete;
  Shortage& operator=(const Shortage&) = delete;

private:
  size_t saved_;
};
// Parts of a block: the memory of a block from Allocate(bytes) handed on,
// already faulted in, to blocks of other sizes laid one after the other
// from its start. A mapped block may hold several, each of whole huge pages;
// a block from the C library holds one, which keeps it whole.
// The bytes of the block the parts may take in all.
size_t Capacity(size_t bytes);
// The bytes of the block a part of `partBytes` takes.
size_t PartLength(size_t bytes, size_t partBytes);
// Counts a part of `partBytes` taken from a block of `bytes` as a block of
// its own, its bytes untouched; returns the size to free it with.
size_t TakePart(size_t bytes, size_t partBytes);
// Lets the block go but for the parts taken below `kept` (their lengths
// summed): a mapped block gives back the rest on the background thread,
// after the work handed over before.
void FreeRest(uint8_t* block, size_t bytes, size_t kept);
// Faults a block from Allocate in, its bytes staying 0 where they were.
void Populate(uint8_t* block, size_t bytes);
// Work that need not hold up the caller (a GUI thread): faulting new blocks
// in and freeing old ones, run in the order given on one thread of its own.
// PopulateLater faults a block in only where the kernel can do it without
// writing to it, since the block may be written meanwhile; a block must not
// be freed before its PopulateLater is done (Settle, or FreeLater after it).
void PopulateLater(uint8_t* block, size_t bytes);
void FreeLater(uint8_t* block, size_t bytes);
// Zero-filled memory that costs nothing until it is written: from 64 KiB on
// the kernel's zero pages, where the C library would clear a block it
// hands out again. For masks mostly never touched; freed with FreeUntouched.
uint8_t* AllocateUntouched(size_t bytes);
void FreeUntouched(uint8_t* block, size_t bytes);
void FreeUntouchedLater(uint8_t* block, size_t bytes);
// Returns when the work handed over so far is done (at once on that thread).
void Settle();
// While one lives, the work handed over waits (but for a Settle): a
// command's own work on all cores goes faster without it beside, and
// unmapping memory interrupts every core of the process to drop what they
// hold of the old mappings.
class HoldBackground {
public:
  HoldBackground();
  ~HoldBackground();
  HoldBackground(const HoldBackground&) = delete;
  HoldBackground& operator=(const HoldBackground&) = delete;
};
// Copies a block of pixel memory; a large one in pieces on several cores,
// since the fresh pages of a new block fault in as they are written and one
// core alone draws neither the kernel's page clearing nor the memory's speed.
void Copy(uint8_t* dst, const uint8_t* src, size_t bytes);
// The same copy on `threads` threads of its own (the caller's among them),
// out of the shared pool: the work the pool does meanwhile (a stroke's dabs)
// never waits behind a piece of it.
void CopyOnOwnThreads(uint8_t* dst, const uint8_t* src, size_t bytes, int threads);
// body(from, to) over [0, count) of units of unitBytes each: all at once when
// small, else in pieces of about 4 MiB on several cores.
void InPieces(size_t count, size_t unitBytes, const std::function<void(size_t, size_t)>& body);

// A zero-filled block owned as a vector of bytes is (copies copy; bad_alloc
// when memory is short). Large ones are fresh pages that cost nothing until
// first touched, where a vector would write every byte at once.
class Block {
public:
  Block() = default;
  explicit Block(size_t bytes) : data_(bytes ? AllocateUntouched(bytes) : nullptr), size_(bytes) {
    if (bytes && !data_) throw std::bad_alloc();
  }
  Block(const Block& other) : Block(other.size_) {
    if (size_) std::memcpy(data_, other.data_, size_);
  }
  Block(Block&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Block& operator=(Block other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~Block() { FreeUntouched(data_, size_); }
  // Empties the block, its memory given back on the background thread.
  void FreeLater() { FreeUntouchedLater(std::exchange(data_, nullptr), std::exchange(size_, 0)); }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  uint8_t* begin() { return data_; }
  uint8_t* end() { return data_ + size_; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }

private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// The bytes of the blocks allocated now, and the most there were at once
// since the last ResetPeak: tests see from them what a load really held.
size_t LiveBytes();
size_t PeakBytes();
void ResetPeak();

}  // namespace pixelmem
