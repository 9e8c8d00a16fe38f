// Pixel memory for planes and work images: zeroed, and for large blocks taken
// straight from the kernel in huge pages where the system allows, since
// touching tens of megabytes of small pages for the first time costs more
// than copying a picture into them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pixelmem {

// Zero-filled block of at least one byte; null when memory is short. Blocks
// of 4 MiB and more start on a huge-page boundary.
uint8_t* Allocate(size_t bytes);
// Frees a block from Allocate; bytes must be the size it was made with.
void Free(uint8_t* block, size_t bytes);
// Faults a block from Allocate in, its bytes staying 0 where they were.
void Populate(uint8_t* block, size_t bytes);

// The bytes of the blocks allocated now, and the most there were at once
// since the last ResetPeak: tests see from them what a load really held.
size_t LiveBytes();
size_t PeakBytes();
void ResetPeak();

}  // namespace pixelmem
