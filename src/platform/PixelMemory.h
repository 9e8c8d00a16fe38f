// Pixel memory for planes and work images: zeroed, and for large blocks taken
// straight from the kernel in huge pages where the system allows, since
// touching tens of megabytes of small pages for the first time costs more
// than copying a picture into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pixelmem {

// Zero-filled block of at least one byte; null when memory is short. Blocks
// of 4 MiB and more start on a huge-page boundary.
uint8_t* Allocate(size_t bytes);
// Frees a block from Allocate; bytes must be the size it was made with.
void Free(uint8_t* block, size_t bytes);
// Faults a block from Allocate in, its bytes staying 0 where they were.
void Populate(uint8_t* block, size_t bytes);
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

// The bytes of the blocks allocated now, and the most there were at once
// since the last ResetPeak: tests see from them what a load really held.
size_t LiveBytes();
size_t PeakBytes();
void ResetPeak();

}  // namespace pixelmem
