// The colour twist's rounding and the lookup tables of the image layer,
// against few-line references, on small images and on images large enough
// for the layer to split them among threads.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "IplTestUtil.h"
#include "platform/ipl/IplInternal.h"

using ipltest::Image;
using ipltest::Lut;

namespace {

// floor(a / 2^s) of a 64-bit sum, written as a division.
int64_t FloorShift(int64_t a, int s) {
  const int64_t d = int64_t(1) << s;
  return a >= 0 ? a / d : -((-a + d - 1) / d);
}

// The twist of one pixel as its definition reads.
void TwistPixel(const int (&m)[16], int shift, const uint8_t* in, uint8_t* out) {
  for (int r = 0; r < 3; ++r) {
    const int64_t sum = int64_t(m[4 * r]) * in[0] + int64_t(m[4 * r + 1]) * in[1] + int64_t(m[4 * r + 2]) * in[2] +
                        m[4 * r + 3] + (shift > 0 ? int64_t(1) << (shift - 1) : 0);
    out[r] = uint8_t(std::clamp<int64_t>(FloorShift(sum, shift), 0, 255));
  }
}

}  // namespace

// Every pixel is its sum plus half the divisor shifted down arithmetically:
// halves go up, negative sums floor, and the constant column adds in pixel
// units. Random matrices at the three shifts the program uses (and one
// between), with entries over the whole 32-bit range and within +-2^29, on
// widths around the 8 and 16 pixels the vector passes take at a time and on
// an image the layer splits by rows.
TEST(IplTone, TwistRoundsHalvesUpAndFloorsNegativeSums) {
  std::mt19937 g(7);
  for (const auto& [shift, range] : {std::pair{0, 32}, std::pair{16, 30}, std::pair{23, 32}, std::pair{23, 30},
                                     std::pair{31, 32}, std::pair{31, 30}})
    for (const auto& [w, h] : {std::pair{9, 5}, std::pair{10, 2}, std::pair{16, 3}, std::pair{27, 2},
                               std::pair{47, 2}, std::pair{1031, 517}}) {
      SCOPED_TRACE(testing::Message() << "shift " << shift << ", entries within 2^" << range - 1 << ", " << w
                                      << " x " << h);
      int m[16];
      for (int& v : m) v = int(g()) >> (32 - range);  // both signs
      // One row near the identity, so that not every byte saturates.
      m[4] = int(g() % 4096) - 2048;
      m[5] = shift ? (1 << (shift - 1)) + int(g() % 1024) : 1;
      m[6] = 0;
      m[7] = shift ? -(1 << (shift - 2)) : -3;
      if (range < 32 && shift == 31) m[5] = 1 << 29;  // within +-2^29 too
      IplColorTwist* t = iplCreateColorTwist(m, shift);
      ASSERT_NE(t, nullptr);
      Image src(w, h, 3);
      src.Random(unsigned(shift) + unsigned(w));
      for (const bool narrow : {false, true}) {
        SCOPED_TRACE(narrow ? "baseline vectors" : "widest vectors");
        Image dst(w, h, 3);
        ipl_detail::NarrowVectors = narrow;
        const IplStatus status = iplApplyColorTwist(src, dst, t, 0);
        ipl_detail::NarrowVectors = false;
        ASSERT_EQ(status, IplStatus::Ok);
        int wrong = 0;
        for (int y = 0; y < h && wrong < 3; ++y)
          for (int x = 0; x < w && wrong < 3; ++x) {
            uint8_t want[3];
            TwistPixel(m, shift, &src.At(x, y), want);
            for (int c = 0; c < 3; ++c)
              if (dst.At(x, y, c) != want[c]) {
                ++wrong;
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << int(dst.At(x, y, c))
                              << " instead of " << int(want[c]);
              }
          }
        EXPECT_TRUE(dst.PaddingIntact());
      }
      iplDeleteColorTwist(t);
    }
}

// The exact halves: with shift 1, the sums 1 and -1 are +-0.5 and go to 1
// and 0; the largest 32-bit entry with shift 31 keeps every level.
TEST(IplTone, TwistHalvesAndTheNearIdentity) {
  struct Case {
    const char* name;
    int diag, offset, shift;
    int in, out;
  } const cases[] = {
      {"+0.5 goes up", 0, 1, 1, 7, 1},
      {"-0.5 goes up to 0", 0, -1, 1, 7, 0},
      {"-1.5 goes up to -1, saturated", 0, -3, 1, 7, 0},
      {"2.5 x 1 at shift 1", 5, 0, 1, 1, 3},
      {"2147483647 / 2^31 of 255", 2147483647, 0, 31, 255, 255},
      {"2147483645 / 2^31 of 1", 2147483645, 0, 31, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int m[16] = {c.diag, 0, 0, c.offset, 0, c.diag, 0, c.offset, 0, 0, c.diag, c.offset, 0, 0, 0, 1};
    IplColorTwist* t = iplCreateColorTwist(m, c.shift);
    Image img(1, 1, 3, uint8_t(c.in));
    ASSERT_EQ(iplApplyColorTwist(img, img, t, 0), IplStatus::Ok);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(img.At(0, 0, ch), c.out);
    iplDeleteColorTwist(t);
  }
}

// Equalisation by a histogram given in the table: 255 (C(i) - C(i0)) /
// (N - C(i0)) rounded with halves up; the identity when all counts sit on one
// level; the table itself is left as it was.
TEST(IplTone, EqualizeMapsByTheCumulativeShareWithHalvesUp) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> counts;  // level, count
    std::vector<std::pair<int, int>> maps;    // level -> level
  } const cases[] = {
      {"sevenths: below, at and between the counted levels",
       {{10, 1}, {20, 1}, {30, 5}, {40, 1}},
       {{0, 0}, {10, 0}, {15, 0}, {20, 36}, {25, 36}, {30, 219}, {40, 255}, {255, 255}}},
      {"two levels: 127.5 goes to 128", {{3, 2}, {4, 1}, {9, 1}}, {{3, 0}, {4, 128}, {9, 255}}},
      {"one level: the identity", {{77, 12}}, {{0, 0}, {77, 77}, {200, 200}}},
      {"six after one: 42.5 goes to 43", {{0, 1}, {1, 1}, {2, 5}}, {{0, 0}, {1, 43}, {2, 255}}},
      {"six after one: 212.5 goes to 213", {{0, 1}, {1, 5}, {2, 1}}, {{0, 0}, {1, 213}, {2, 255}}},
      {"negative counts count as none", {{5, -4}, {6, 1}, {7, 1}}, {{5, 0}, {6, 0}, {7, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lut h;
    for (const auto& [level, n] : c.counts) h.value[size_t(level)] = n;
    const std::vector<int> table = h.value;
    Image img(256, 1, 1), out(256, 1, 1);
    for (int x = 0; x < 256; ++x) img.At(x, 0) = uint8_t(x);
    IplLUT* luts[1] = {&h.lut};
    ASSERT_EQ(iplHistoEqualize(img, out, luts), IplStatus::Ok);
    for (const auto& [from, to] : c.maps) EXPECT_EQ(out.At(from, 0), to) << "level " << from;
    EXPECT_EQ(h.value, table);
  }
}

// A table per channel through the whole region or through a channel of
// interest, from regions at different places in the two images; three
// different tables, and one table for all three (a tone curve, whose rows
// go 64 bytes at a time where the processor permutes bytes: rows of 66 and
// 78 bytes, with the baseline pass beside).
TEST(IplTone, ContrastStretchTakesEachChannelsTableInsideTheRegions) {
  for (const auto& [alike, coi] : {std::pair{false, 0}, std::pair{false, 2}, std::pair{true, 0}, std::pair{true, 2}}) {
    Lut t[3];
    for (int i = 0; i < 256; ++i) {
      t[0].value[size_t(i)] = alike ? (i * 37 + 11) % 256 : 255 - i;
      t[1].value[size_t(i)] = alike ? (i * 37 + 11) % 256 : i / 2;
      t[2].value[size_t(i)] = alike ? (i * 37 + 11) % 256 : i < 100 ? 0 : 300;  // saturates
    }
    IplLUT* luts[3] = {&t[0].lut, &t[1].lut, &t[2].lut};
    for (const auto& [w, h] :
         {std::pair{5, 4}, std::pair{13, 9}, std::pair{26, 5}, std::pair{30, 4}, std::pair{700, 400}})
      for (const bool narrow : {false, true}) {
        SCOPED_TRACE(testing::Message() << (alike ? "one table, " : "three tables, ") << "channel of interest " << coi
                                        << ", " << w << " x " << h << (narrow ? ", baseline" : ", widest vectors"));
        Image src(w, h, 3), dst(w + 3, h + 2, 3, 9);
        src.Random(5);
        src.SetRoi(coi, 2, 1, w - 4, h - 3);
        dst.SetRoi(coi, 3, 2, w - 4, h - 3);
        ipl_detail::NarrowVectors = narrow;
        const IplStatus status = iplContrastStretch(src, dst, luts);
        ipl_detail::NarrowVectors = false;
        ASSERT_EQ(status, IplStatus::Ok);
        int wrong = 0;
        for (int y = 0; y < dst.H() && wrong < 3; ++y)
          for (int x = 0; x < dst.W() && wrong < 3; ++x)
            for (int c = 0; c < 3; ++c) {
              const bool inside = x >= 3 && x < 3 + w - 4 && y >= 2 && y < 2 + h - 3 && (coi == 0 || c == coi - 1);
              const int table = coi == 0 ? c : coi - 1;
              const int want = inside ? std::clamp(t[table].value[src.At(x - 1, y - 1, c)], 0, 255) : 9;
              if (dst.At(x, y, c) != want && ++wrong)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << int(dst.At(x, y, c))
                              << " instead of " << want;
            }
        EXPECT_TRUE(dst.PaddingIntact());
      }
  }
}

// The counts inside the region, the same whether the layer counts the
// image in one piece or in stripes.
TEST(IplTone, HistogramCountsTheRegionOnAnySize) {
  for (const auto& [w, h] : {std::pair{7, 3}, std::pair{900, 611}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    Image img(w, h, 3);
    img.Random(11);
    img.SetRoi(0, 1, 2, w - 2, h - 2);
    Lut t[3];
    for (Lut& l : t) std::fill(l.value.begin(), l.value.end(), 77);  // overwritten
    IplLUT* luts[3] = {&t[0].lut, &t[1].lut, &t[2].lut};
    ASSERT_EQ(iplComputeHisto(img, luts), IplStatus::Ok);
    std::vector<int> want[3] = {std::vector<int>(256), std::vector<int>(256), std::vector<int>(256)};
    for (int y = 2; y < h; ++y)
      for (int x = 1; x < w - 1; ++x)
        for (int c = 0; c < 3; ++c) ++want[c][img.At(x, y, c)];
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t[c].value, want[c]) << "channel " << c;
  }
}
