// The plane layout: rows padded to 4 bytes, bottom-up, one block seen by the
// image-library header and the drawing context without copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/PixelMemory.h"
#include "platform/Plane.h"

struct PaddingCase {
  int w, h, pad24, stride24, pad8, stride8;
};

TEST(Plane, RowPaddingTable) {
  const PaddingCase cases[] = {
      {100, 1, 0, 300, 0, 100}, {101, 1, 1, 304, 3, 104}, {1, 1, 1, 4, 3, 4}, {4, 7, 0, 12, 0, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    auto rgb = Plane::Create(c.w, c.h, Plane::Rgb24);
    auto gray = Plane::Create(c.w, c.h, Plane::Gray8);
    ASSERT_TRUE(rgb && gray);
    EXPECT_EQ(rgb->Padding(), c.pad24);
    EXPECT_EQ(rgb->Stride(), c.stride24);
    EXPECT_EQ(gray->Padding(), c.pad8);
    EXPECT_EQ(gray->Stride(), c.stride8);
    EXPECT_EQ(rgb->Ipl()->widthStep, c.stride24);
    EXPECT_EQ(gray->Ipl()->widthStep, c.stride8);
    EXPECT_EQ(rgb->Dc()->bytesPerLine, c.stride24);
  }
}

TEST(Plane, ViewsShareTheMemory) {
  auto p = Plane::Create(5, 3, Plane::Rgb24);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Ipl()->imageData, p->Bits());
  EXPECT_EQ(p->Dc()->surface, p->Bits());
  EXPECT_EQ(p->View().constBits(), p->Bits());
  // Picture row 0 (top) is the last memory row.
  EXPECT_EQ(p->PictureRow(0), p->Row(2));
  EXPECT_EQ(p->Ipl()->borderMode[0], IplBorder::Constant);
}

TEST(Plane, RefusesSizesBeyondTheLimits) {
  EXPECT_EQ(Plane::Create(0, 10, Plane::Rgb24), nullptr);
  EXPECT_EQ(Plane::Create(10, -1, Plane::Gray8), nullptr);
  EXPECT_EQ(Plane::Create(Plane::kMaxSide + 1, 1, Plane::Rgb24), nullptr);
  EXPECT_EQ(Plane::Create(30000, 30000, Plane::Rgb24), nullptr);  // over 2 GiB
}

// Large blocks are copied, faulted in and walked in pieces on several cores:
// every unit exactly once, every byte where it belongs, at sizes either side
// of where the work starts being split and not a multiple of the piece.
TEST(PixelMemory, PiecesCoverEveryUnitOnceAndCopiesKeepEveryByte) {
  constexpr size_t kMiB = size_t(1) << 20;
  for (const size_t bytes : {size_t(1), 8 * kMiB - 1, 8 * kMiB + 1, 12 * kMiB + 4093, 37 * kMiB + 3}) {
    SCOPED_TRACE(bytes);
    uint8_t* src = pixelmem::Allocate(bytes);
    uint8_t* dst = pixelmem::Allocate(bytes);
    ASSERT_TRUE(src && dst);
    pixelmem::Populate(dst, bytes);
    EXPECT_EQ(std::count(dst, dst + bytes, uint8_t(0)), std::ptrdiff_t(bytes));
    for (size_t i = 0; i < bytes; ++i) src[i] = uint8_t(i * 2654435761u >> 13);
    pixelmem::Copy(dst, src, bytes);
    EXPECT_EQ(std::memcmp(dst, src, bytes), 0);
    pixelmem::Free(src, bytes);
    pixelmem::Free(dst, bytes);
  }
  for (const size_t unit : {size_t(1), size_t(3 * 8001)})
    for (const size_t count : {size_t(0), size_t(1), size_t(4099), size_t(12345)}) {
      std::vector<std::atomic<int>> seen(count);
      pixelmem::InPieces(count, unit, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) seen[i]++;
      });
      EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const std::atomic<int>& n) { return n == 1; }))
          << unit << " x " << count;
    }
}
