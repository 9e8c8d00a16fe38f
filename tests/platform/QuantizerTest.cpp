// The colour quantiser: palette sizes, lossless mapping of pictures with few
// colours, the error on smooth gradients, and what dither does to the local
// average of a picture reduced to very few colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/Plane.h"
#include "platform/color/Quantizer.h"

namespace {

std::unique_ptr<Plane> Noisy(int w, int h, unsigned seed) {
  auto p = Plane::Create(w, h, Plane::Rgb24);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) p->PictureRow(y)[x] = uint8_t(rng());
  return p;
}

// Smooth in all three channels: red across, green down, blue along the diagonal.
std::unique_ptr<Plane> Gradient(int w, int h) {
  auto p = Plane::Create(w, h, Plane::Rgb24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = p->PictureRow(y) + 3 * x;
      px[2] = uint8_t(x * 255 / (w - 1));
      px[1] = uint8_t(y * 255 / (h - 1));
      px[0] = uint8_t((x + y) * 255 / (w + h - 2));
    }
  return p;
}

uint32_t Key(const uint8_t* p) { return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

std::set<uint32_t> Colours(const Plane& p) {
  std::set<uint32_t> s;
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) s.insert(Key(p.PictureRow(y) + 3 * x));
  return s;
}

double MeanError(const Plane& a, const Plane& b) {
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width() * 3; ++x) sum += std::abs(a.PictureRow(y)[x] - b.PictureRow(y)[x]);
  return sum / (double(a.Width()) * a.Height() * 3);
}

std::unique_ptr<Plane> Copy(const Plane& p) {
  auto c = Plane::Create(p.Width(), p.Height(), p.PlaneKind());
  c->CopyFrom(p);
  return c;
}

TEST(QuantizerTest, PaletteNeverExceedsTheAskedSizeAndIndicesStayInIt) {
  auto p = Noisy(61, 37, 1);
  for (int n : {-5, 3, 255, 1000}) {
    for (bool dither : {false, true}) {
      SCOPED_TRACE("n " + std::to_string(n) + (dither ? " dithered" : ""));
      const auto palette = color::BuildPalette(*p, n);
      const size_t limit = size_t(std::clamp(n, 2, 256));
      ASSERT_FALSE(palette.empty());
      EXPECT_LE(palette.size(), limit);
      std::vector<uint8_t> indices(size_t(p->Width()) * size_t(p->Height()), 0xEE);
      ASSERT_TRUE(color::MapToPalette(*p, palette, dither, indices.data(), size_t(p->Width())));
      for (size_t i = 0; i < indices.size(); ++i)
        ASSERT_LT(indices[i], palette.size()) << "pixel " << i % size_t(p->Width()) << "," << i / size_t(p->Width());
      auto reduced = Copy(*p);
      ASSERT_TRUE(color::ReduceColors(*reduced, n, dither));
      EXPECT_LE(Colours(*reduced).size(), limit);
    }
  }
}

// The picture's counts and its mapping run by bands of rows on several
// cores: a picture gives the palette of the same pixels turned a quarter
// (bands that cut it elsewhere), and every pixel, mapped without dither, gets
// the lowest index of the palette colours nearest to it, as a search of the
// whole palette gives. Several sizes, odd widths, photo-like and noisy.
TEST(QuantizerTest, BandsGiveThePaletteOfTheTurnedPictureAndTheTrulyNearestIndices) {
  struct Case {
    int w, h;
    bool noisy;
    int colours;
  } const cases[] = {{1031, 1021, false, 256}, {2053, 1031, true, 256}, {517, 4099, false, 16}, {7, 3, true, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << (c.noisy ? " noisy" : " smooth"));
    std::unique_ptr<Plane> p = Gradient(c.w, c.h);
    if (c.noisy) p = Noisy(c.w, c.h, unsigned(c.w));
    // Some noise on the gradient too, so that it has many colours per cell.
    std::mt19937 rng(3);
    for (int y = 0; y < c.h; y += 3)
      for (int x = 0; x < c.w * 3; x += 5) p->PictureRow(y)[x] = uint8_t(p->PictureRow(y)[x] ^ (rng() & 7));
    auto turned = Plane::Create(c.h, c.w, Plane::Rgb24);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) std::memcpy(turned->PictureRow(x) + 3 * size_t(y), p->PictureRow(y) + 3 * size_t(x), 3);
    const auto palette = color::BuildPalette(*p, c.colours);
    ASSERT_EQ(palette, color::BuildPalette(*turned, c.colours));
    std::vector<uint8_t> indices(size_t(c.w) * size_t(c.h), 0xEE);
    ASSERT_TRUE(color::MapToPalette(*p, palette, false, indices.data(), size_t(c.w)));
    int wrong = 0;
    for (int y = 0; y < c.h && wrong < 3; ++y)
      for (int x = 0; x < c.w && wrong < 3; ++x) {
        const uint8_t* px = p->PictureRow(y) + 3 * x;
        int best = 0, bestD = INT32_MAX;
        for (size_t i = 0; i < palette.size(); ++i) {
          const int dr = palette[i].r - px[2], dg = palette[i].g - px[1], db = palette[i].b - px[0];
          if (dr * dr + dg * dg + db * db < bestD) bestD = dr * dr + dg * dg + db * db, best = int(i);
        }
        const int got = indices[size_t(y) * size_t(c.w) + size_t(x)];
        if (got != best) ADD_FAILURE() << "pixel " << x << "," << y << ": " << got << " instead of " << best, ++wrong;
      }
  }
}

TEST(QuantizerTest, FewColoursMapLosslessly) {
  for (int k : {1, 2, 7, 100, 256}) {
    for (int n : {k, 256}) {
      SCOPED_TRACE("k " + std::to_string(k) + " n " + std::to_string(n));
      auto p = Plane::Create(64, 50, Plane::Rgb24);
      std::mt19937 rng{unsigned(k)};
      std::vector<uint32_t> table{};
      table.resize(size_t(k));
      // Neighbouring colours too: a cell-based mapping must still tell them apart.
      for (size_t i = 0; i < table.size(); ++i) table[i] = i % 2 ? table[i - 1] ^ 1 : rng() & 0xFFFFFF;
      for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 64; ++x) {
          const uint32_t c = table[size_t(x + y * 64) % table.size()];
          uint8_t* px = p->PictureRow(y) + 3 * x;
          px[0] = uint8_t(c), px[1] = uint8_t(c >> 8), px[2] = uint8_t(c >> 16);
        }
      const auto palette = color::BuildPalette(*p, n);
      EXPECT_EQ(palette.size(), Colours(*p).size());
      for (bool dither : {false, true}) {
        auto reduced = Copy(*p);
        ASSERT_TRUE(color::ReduceColors(*reduced, n, dither));
        for (int y = 0; y < 50; ++y)
          for (int x = 0; x < 64; ++x)
            ASSERT_EQ(Key(reduced->PictureRow(y) + 3 * x), Key(p->PictureRow(y) + 3 * x))
                << "pixel (" << x << "," << y << ")" << (dither ? " dithered" : "");
      }
    }
  }
}

TEST(QuantizerTest, GradientErrorStaysSmall) {
  auto p = Gradient(256, 256);
  struct Case {
    int n;
    double bound;  // mean absolute error per channel
  } cases[] = {{256, 4.0}, {64, 7.0}, {16, 14.0}};
  for (const Case& c : cases) {
    for (bool dither : {false, true}) {
      SCOPED_TRACE("n " + std::to_string(c.n) + (dither ? " dithered" : ""));
      auto reduced = Copy(*p);
      ASSERT_TRUE(color::ReduceColors(*reduced, c.n, dither));
      // Dither trades a larger pixel error for a right local average.
      EXPECT_LT(MeanError(*reduced, *p), dither ? c.bound * 2 : c.bound);
    }
  }
}

// A grey ramp in two colours: without dither each 8 x 8 block is one of the
// two; with dither its average follows the ramp.
TEST(QuantizerTest, DitherKeepsTheLocalAverage) {
  auto p = Plane::Create(256, 64, Plane::Rgb24);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 256; ++x) std::memset(p->PictureRow(y) + 3 * x, x, 3);
  // The two colours lie inside the ramp: averages beyond them cannot be made.
  const auto palette = color::BuildPalette(*p, 2);
  ASSERT_EQ(palette.size(), 2u);
  const int lo = std::min(palette[0].r, palette[1].r), hi = std::max(palette[0].r, palette[1].r);
  auto plain = Copy(*p), dithered = Copy(*p);
  ASSERT_TRUE(color::ReduceColors(*plain, 2, false));
  ASSERT_TRUE(color::ReduceColors(*dithered, 2, true));
  double plainError = 0, ditherError = 0;
  for (int by = 8; by < 56; by += 8)
    for (int bx = 0; bx < 256; bx += 8) {
      double want = 0, a = 0, b = 0;
      for (int y = by; y < by + 8; ++y)
        for (int x = bx; x < bx + 8; ++x) {
          want += p->PictureRow(y)[3 * x];
          a += plain->PictureRow(y)[3 * x];
          b += dithered->PictureRow(y)[3 * x];
        }
      if (want / 64 < lo + 4 || want / 64 > hi - 4) continue;
      plainError += std::abs(a - want) / 64;
      ditherError += std::abs(b - want) / 64;
      EXPECT_LT(std::abs(b - want) / 64, 12) << "block (" << bx << "," << by << ")";
    }
  EXPECT_LT(ditherError * 4, plainError);
}

TEST(QuantizerTest, GreyPlanesAreLeftAlone) {
  auto grey = Plane::Create(8, 8, Plane::Gray8);
  grey->Fill(7);
  EXPECT_TRUE(color::BuildPalette(*grey, 16).empty());
  EXPECT_FALSE(color::ReduceColors(*grey, 16, true));
  uint8_t out[64];
  EXPECT_FALSE(color::MapToPalette(*grey, {{1, 2, 3}}, false, out, 8));
}

}  // namespace
