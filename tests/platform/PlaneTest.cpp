// The plane layout: rows padded to 4 bytes, bottom-up, one block seen by the
// image-library header and the drawing context without copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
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

// Planes made over an old plane's memory take the parts of its block in
// turn while there is room: a mapped block holds several, a block of the C
// library one. Until Adopt the donor keeps everything (planes let go before
// leave its bytes and its room as they were); after it, a part shows the
// donor's bytes where it lies, its rows' padding 0, and once every plane is
// gone all the memory is given back.
TEST(Plane, PlanesOverAnOldPlanesMemoryKeepItsBytesAndGiveTheRestBack) {
  struct Part {
    int w, h;
    Plane::Kind kind;
  };
  struct Case {
    int w, h;
    Plane::Kind kind;
    std::vector<Part> fit;  // made in turn; one more plane has no room left
  };
  const Case cases[] = {
      {2100, 2000, Plane::Rgb24, {{1050, 1000, Plane::Rgb24}, {1051, 999, Plane::Rgb24}, {1001, 999, Plane::Gray8}}},
      {101, 77, Plane::Rgb24, {{51, 39, Plane::Rgb24}}},
      {3001, 7, Plane::Gray8, {{3001, 7, Plane::Gray8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const size_t live = pixelmem::LiveBytes();
    auto donor = Plane::Create(c.w, c.h, c.kind);
    ASSERT_TRUE(donor);
    uint8_t* const block = donor->Bits();
    for (size_t i = 0; i < donor->ByteSize(); ++i) block[i] = uint8_t(i * 2654435761u >> 13 | 1);
    const std::vector<uint8_t> was(block, block + donor->ByteSize());
    std::vector<uint8_t*> where;
    for (int round = 0; round < 2; ++round) {
      std::vector<std::unique_ptr<Plane>> parts;
      for (const Part& p : c.fit) {
        parts.push_back(Plane::CreateOver(*donor, p.w, p.h, p.kind));
        ASSERT_TRUE(parts.back());
      }
      EXPECT_EQ(Plane::CreateOver(*donor, 3, 3, Plane::Gray8), nullptr) << "no room left";
      if (round == 0) {
        for (auto& p : parts) where.push_back(p->Bits());
        parts.clear();  // let go without Adopt: the donor as it was
        ASSERT_EQ(donor->Bits(), block);
        ASSERT_TRUE(std::equal(was.begin(), was.end(), block));
        continue;
      }
      for (size_t i = 0; i < parts.size(); ++i) {
        Plane& p = *parts[i];
        EXPECT_EQ(p.Bits(), where[i]) << "the same room again";
        p.Adopt();
        const size_t offset = size_t(p.Bits() - block), rowBytes = size_t(p.Width()) * size_t(p.BytesPerPixel());
        for (int r = 0; r < p.Height(); ++r) {
          const uint8_t* row = p.Row(r);
          for (size_t x = 0; x < size_t(p.Stride()); ++x) {
            const size_t at = offset + size_t(r) * size_t(p.Stride()) + x;
            if (x >= rowBytes) {
              ASSERT_EQ(row[x], 0) << "padding of part " << i << " row " << r;
            } else if (at < was.size()) {
              ASSERT_EQ(row[x], was[at]) << "part " << i << " row " << r << " byte " << x;
            }
          }
        }
      }
      // The parts are blocks of their own: each writable to its end, the
      // donor gone first.
      donor.reset();
      pixelmem::Settle();  // the rest given back before the parts are written
      for (auto& p : parts) std::memset(p->Bits(), 3, p->ByteSize());
    }
    pixelmem::Settle();
    EXPECT_EQ(pixelmem::LiveBytes(), live);
  }
}

// A mask made over an old mask's memory is all 0 as a new one: the rows the
// old mask says it wrote are cleared, and past its own bytes (a larger
// plane in the same block) whatever an earlier owner of the block left.
TEST(Plane, AMaskOverAnOldMasksMemoryIsZeroedWhereItMayHoldBytes) {
  const size_t live = pixelmem::LiveBytes();
  // The next mask over `old`, which then goes: every byte 0, nothing written.
  auto next = [](std::unique_ptr<Plane>& old, int w, int h) {
    auto p = Plane::CreateOver(*old, w, h, Plane::Gray8);
    if (!p) return p;
    p->AdoptZeroed();
    old.reset();
    EXPECT_EQ(std::count(p->Bits(), p->Bits() + p->ByteSize(), uint8_t(0)), std::ptrdiff_t(p->ByteSize()));
    EXPECT_TRUE(p->Written().Empty());
    return p;
  };
  auto mask = Plane::Create(3000, 2000, Plane::Gray8);
  ASSERT_TRUE(mask);
  mask->Fill(0x5A);
  mask = next(mask, 2500, 2000);
  ASSERT_TRUE(mask);
  for (int y = 10; y < 21; ++y) std::memset(mask->Row(y) + 7, 200, 100);
  mask->MarkWritten(10, 21, 7, 107);
  mask = next(mask, 2999, 2000);  // past the 2500 x 2000 bytes: the first mask's
  ASSERT_TRUE(mask);
  mask.reset();
  pixelmem::Settle();
  EXPECT_EQ(pixelmem::LiveBytes(), live);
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

// Blocks meant to stay untouched come zeroed even where a block of their
// size was just written and given back (memory a library may hand out
// again), take writes to their last byte, and are counted until freed, now
// or on the background thread; at sizes around where they stop coming from
// the C library and where they become huge-page blocks.
TEST(PixelMemory, UntouchedBlocksComeZeroedAndGoBackCounted) {
  const size_t live = pixelmem::LiveBytes();
  for (size_t bytes : {size_t(1000), (size_t(64) << 10) - 1, size_t(64) << 10, size_t(3'000'001),
                       (size_t(4) << 20) - 1, size_t(4) << 20}) {
    SCOPED_TRACE(bytes);
    for (bool later : {false, true}) {
      uint8_t* b = pixelmem::AllocateUntouched(bytes);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(pixelmem::LiveBytes(), live + bytes);
      EXPECT_EQ(std::count(b, b + bytes, 0), ptrdiff_t(bytes));
      std::memset(b, 0xA5, bytes);
      if (later)
        pixelmem::FreeUntouchedLater(b, bytes);
      else
        pixelmem::FreeUntouched(b, bytes);
      pixelmem::Settle();
      EXPECT_EQ(pixelmem::LiveBytes(), live);
    }
  }
}

// Work handed to the background thread while it is held waits for the hold
// to end, but a Settle meanwhile gets it done rather than waiting forever.
TEST(PixelMemory, HeldWorkWaitsButASettleGetsItDone) {
  const size_t live = pixelmem::LiveBytes();
  {
    const pixelmem::HoldBackground hold;
    const size_t bytes = size_t(6) << 20;
    pixelmem::FreeLater(pixelmem::Allocate(bytes), bytes);
    pixelmem::FreeLater(pixelmem::Allocate(bytes), bytes);
    EXPECT_EQ(pixelmem::LiveBytes(), live + 2 * bytes) << "held work done";
    pixelmem::Settle();
    EXPECT_EQ(pixelmem::LiveBytes(), live);
    pixelmem::FreeLater(pixelmem::Allocate(bytes), bytes);
  }
  pixelmem::Settle();
  EXPECT_EQ(pixelmem::LiveBytes(), live);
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
