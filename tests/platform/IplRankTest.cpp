// The rank filters (per-channel median, colour median) against plain loops
// over each window: every way the layer computes them (selection network,
// sliding histogram, OpenCV for odd squares, shared column distances,
// distances shared between rows, sliding sums), both borders, odd sizes,
// stripes of rows run in parallel, chunks of long rows, and pictures of few
// levels where ties decide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "IplTestUtil.h"

using ipltest::Image;

namespace {

struct RankCase {
  const char* name;
  int w, h, channels;
  int kw, kh, ax, ay;
  bool wrap;
  int levels;  // distinct values per channel, few make ties common; 0: white dots on black
  bool inPlace;
};

constexpr RankCase kCases[] = {
    {"1x1 kernel", 7, 5, 3, 1, 1, 0, 0, false, 256, false},
    {"4x4 on 1x1 picture", 1, 1, 3, 4, 4, 1, 2, false, 256, false},
    {"4x4 on 1x9 picture, wrapped", 1, 9, 3, 4, 4, 2, 1, true, 256, false},
    {"4x4 on 9x1 picture", 9, 1, 4, 4, 4, 3, 3, false, 4, false},
    {"4x4 on 7x5", 7, 5, 3, 4, 4, 1, 2, false, 256, false},
    {"4x4 wrapped, ties", 23, 17, 3, 4, 4, 2, 1, true, 3, false},
    {"4x4 tall, row stripes", 19, 150, 3, 4, 4, 1, 1, false, 256, false},
    {"4x4 in place, grey", 21, 40, 1, 4, 4, 0, 3, false, 256, true},
    {"3x3 centred", 17, 13, 3, 3, 3, 1, 1, false, 2, false},
    {"3x3 centred, wrapped", 17, 13, 4, 3, 3, 1, 1, true, 256, false},
    {"3x3 anchored top left", 11, 9, 3, 3, 3, 0, 0, true, 3, false},
    {"3x3 wide rows in chunks", 600, 4, 3, 3, 3, 2, 1, false, 4, false},
    {"3x3 tall, row stripes", 9, 100, 3, 3, 3, 1, 0, true, 3, false},
    {"3x3 on 2x3 picture", 2, 3, 3, 3, 3, 1, 1, false, 256, false},
    {"3x3 wide rows in chunks, four channels", 531, 7, 4, 3, 3, 1, 1, true, 3, false},
    {"5x5 wide rows in chunks", 1030, 6, 3, 5, 5, 2, 2, false, 256, false},
    {"4x4 wide rows in chunks", 700, 5, 4, 4, 4, 1, 2, true, 4, false},
    {"5x5 tall, row stripes", 9, 70, 4, 5, 5, 2, 2, false, 256, false},
    {"2x5", 13, 11, 3, 2, 5, 1, 3, false, 256, false},
    {"5x2 wrapped", 13, 11, 4, 5, 2, 0, 1, true, 5, false},
    {"7x3", 15, 9, 3, 7, 3, 6, 0, false, 256, false},
    {"5x5 centred, ties", 15, 12, 3, 5, 5, 2, 2, false, 2, false},
    {"5x5 off centre, wrapped", 15, 12, 3, 5, 5, 4, 1, true, 256, false},
    {"6x6 even, grey", 14, 12, 1, 6, 6, 2, 3, false, 256, false},
    {"6x7 widest 16-bit sums", 16, 70, 3, 6, 7, 3, 3, true, 3, false},
    {"7x7 wrapped", 16, 12, 3, 7, 7, 3, 3, true, 256, false},
    {"8x8, ties", 12, 40, 4, 8, 8, 7, 0, false, 2, true},
    {"6x7 lone dots", 20, 16, 3, 6, 7, 2, 3, false, 0, false},
    {"7x7 lone dots, sums past 16 bits", 20, 16, 3, 7, 7, 3, 3, false, 0, false},
    {"9x9 wrapped", 12, 10, 3, 9, 9, 4, 4, true, 256, false},
    {"11x2 larger than the picture", 5, 4, 3, 11, 2, 5, 1, true, 3, false},
};

std::string Describe(const RankCase& k) {
  return std::string(k.name) + ": " + std::to_string(k.w) + "x" + std::to_string(k.h) + " picture, " +
         std::to_string(k.channels) + " channels, kernel " + std::to_string(k.kw) + "x" +
         std::to_string(k.kh) + " anchor " + std::to_string(k.ax) + "," + std::to_string(k.ay) +
         (k.wrap ? ", wrapped" : ", border 0");
}

void Fill(Image& img, const RankCase& k, uint32_t seed) {
  std::mt19937 g(seed);
  // A lone white pixel among black ones has the largest distance sum a
  // window can hold.
  if (k.levels == 0) {
    for (int y = 0; y < img.H(); ++y)
      for (int x = 0; x < img.W(); ++x) std::memset(&img.At(x, y), g() % 16 == 0 ? 255 : 0, size_t(img.N()));
    return;
  }
  for (int y = 0; y < img.H(); ++y)
    for (int i = 0; i < img.W() * img.N(); ++i)
      img.Row(y)[i] =
          uint8_t(k.levels >= 256 ? g() & 0xFF : (g() % unsigned(k.levels)) * (255 / (k.levels - 1)));
}

// The window of (x, y) for a kernel given as the picture shows it: memory
// rows y - (kh - 1 - ay) .. y + ay, columns x - ax .. x - ax + kw - 1, taken
// column by column, each from its lowest row. Outside the picture: the
// opposite edge when wrapped, else a pixel of zeros.
std::vector<const uint8_t*> Window(Image& img, const RankCase& k, const uint8_t* zero, int x, int y) {
  std::vector<const uint8_t*> win;
  for (int i = 0; i < k.kw; ++i)
    for (int j = 0; j < k.kh; ++j) {
      int sx = x - k.ax + i, sy = y - (k.kh - 1 - k.ay) + j;
      if (k.wrap) {
        sx = ((sx % img.W()) + img.W()) % img.W();
        sy = ((sy % img.H()) + img.H()) % img.H();
      }
      const bool out = sx < 0 || sy < 0 || sx >= img.W() || sy >= img.H();
      win.push_back(out ? zero : &img.At(sx, sy));
    }
  return win;
}

// Runs the filter on a fresh copy of the source (in place when the case
// says so) and returns the result.
template <class Filter>
std::vector<uint8_t> Apply(const RankCase& k, uint32_t seed, Filter filter, Image& src) {
  Image dst(k.w, k.h, k.channels, 77);
  Fill(src, k, seed);
  if (k.wrap) iplSetBorderMode(src, IplBorder::Wrap, IPL_SIDE_ALL, 0);
  Image& out = k.inPlace ? src : dst;
  EXPECT_EQ(filter(src.get(), out.get()), IplStatus::Ok);
  EXPECT_TRUE(out.PaddingIntact());
  std::vector<uint8_t> v = out.Pixels();
  Fill(src, k, seed);  // the reference reads the original
  return v;
}

TEST(IplRank, MedianMatchesAPlainLoopOverTheWindow) {
  const uint8_t zero[4] = {0, 0, 0, 0};
  for (const RankCase& k : kCases) {
    SCOPED_TRACE(Describe(k));
    Image src(k.w, k.h, k.channels);
    const std::vector<uint8_t> got = Apply(
        k, uint32_t(k.w * 7 + k.kw * 31 + k.kh),
        [&](IplImage* s, IplImage* d) { return iplMedianFilter(s, d, k.kw, k.kh, k.ax, k.ay); }, src);
    std::vector<int> v;
    for (int y = 0; y < k.h; ++y)
      for (int x = 0; x < k.w; ++x) {
        const auto win = Window(src, k, zero, x, y);
        for (int c = 0; c < k.channels; ++c) {
          v.clear();
          for (const uint8_t* p : win) v.push_back(p[c]);
          std::nth_element(v.begin(), v.begin() + (v.size() - 1) / 2, v.end());
          const int want = v[(v.size() - 1) / 2];
          const int at = (y * k.w + x) * k.channels + c;
          ASSERT_EQ(int(got[size_t(at)]), want)
              << "first difference at pixel " << x << "," << y << " channel " << c;
        }
      }
  }
}

TEST(IplRank, ColorMedianMatchesAPlainLoopOverTheWindow) {
  const uint8_t zero[4] = {0, 0, 0, 0};
  for (const RankCase& k : kCases) {
    if (k.channels < 3) continue;  // one channel is the plain median, above
    SCOPED_TRACE(Describe(k));
    Image src(k.w, k.h, k.channels);
    const std::vector<uint8_t> got = Apply(
        k, uint32_t(k.h * 5 + k.kw * 13 + k.kh),
        [&](IplImage* s, IplImage* d) { return iplColorMedianFilter(s, d, k.kw, k.kh, k.ax, k.ay); }, src);
    for (int y = 0; y < k.h; ++y)
      for (int x = 0; x < k.w; ++x) {
        const auto win = Window(src, k, zero, x, y);
        // The first pixel in window order with the least summed distance.
        const uint8_t* best = nullptr;
        int bestSum = 0;
        for (const uint8_t* p : win) {
          int sum = 0;
          for (const uint8_t* q : win)
            sum += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
          if (!best || sum < bestSum) {
            best = p;
            bestSum = sum;
          }
        }
        for (int c = 0; c < k.channels; ++c) {
          const int at = (y * k.w + x) * k.channels + c;
          ASSERT_EQ(int(got[size_t(at)]), int(best[c]))
              << "first difference at pixel " << x << "," << y << " channel " << c;
        }
      }
  }
}

}  // namespace
