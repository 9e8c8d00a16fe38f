// The plane layout: rows padded to 4 bytes, bottom-up, one block seen by the
// image-library header and the drawing context without copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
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

// Faulting a plane in changes no byte: the written ones keep their values,
// the rest stay 0, whether it is done now, in bands on several threads, or
// later on the background thread while this one goes on writing. Sizes
// below, at and across the huge-page bands, ending inside one. A plane let
// go later gives its memory back once the background work is done.
TEST(Plane, PopulateKeepsEveryByte) {
  for (const bool later : {false, true})
    for (const auto& [w, h] : {std::pair{100, 100}, {1400, 1000}, {2048, 1024}, {4001, 1531}}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << (later ? " later" : " now"));
      const size_t live = pixelmem::LiveBytes();
      auto p = Plane::Create(w, h, Plane::Gray8);
      ASSERT_TRUE(p);
      uint8_t* bits = p->Bits();
      const size_t size = p->ByteSize();
      size_t at = 7;
      for (; at < size / 2; at += 600'007) bits[at] = uint8_t(at % 251 + 1);
      if (later)
        p->PopulateLater();
      else
        p->Populate();
      for (; at < size; at += 600'007) bits[at] = uint8_t(at % 251 + 1);
      bits[size - 1] = 9;
      pixelmem::Settle();
      for (size_t at = 0; at < size; ++at) {
        const uint8_t want = at == size - 1 ? 9 : at % 600'007 == 7 ? uint8_t(at % 251 + 1) : 0;
        ASSERT_EQ(bits[at], want) << "byte " << at;
      }
      if (later) Plane::FreeLater(std::move(p));
      p.reset();
      pixelmem::Settle();
      EXPECT_EQ(pixelmem::LiveBytes(), live);
    }
}

// Large blocks start on a huge-page boundary whatever their size (one that
// starts inside a huge page takes its ends in small pages, many times slower
// to fault in), come zeroed and can be written to their last byte.
TEST(Plane, LargeBlocksStartOnAHugePage) {
  for (size_t bytes : {size_t(4) << 20, (size_t(4) << 20) + 1, size_t(9'000'000), size_t(36'000'000)}) {
    SCOPED_TRACE(bytes);
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 3; ++i) {
      uint8_t* b = pixelmem::Allocate(bytes);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % (uintptr_t(2) << 20), 0u);
      EXPECT_EQ(b[0], 0);
      EXPECT_EQ(b[bytes - 1], 0);
      b[bytes - 1] = 1;
      blocks.push_back(b);
    }
    for (uint8_t* b : blocks) pixelmem::Free(b, bytes);
  }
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
    for (const int threads : {1, 3, 64}) {
      std::memset(dst, 0, bytes);
      pixelmem::CopyOnOwnThreads(dst, src, bytes, threads);
      EXPECT_EQ(std::memcmp(dst, src, bytes), 0) << threads << " threads";
    }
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
