// Geometry, tone, colour twist, bit reduction and noise of the image layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "IplTestUtil.h"

using ipltest::Image;
using ipltest::Lut;

namespace {

// A one-channel float map of w x h filled by f(x, y).
template <class F>
IplImage* Map(int w, int h, F f) {
  IplImage* m = iplCreateImageHeader(1, IplDepth::F32, "GRAY", "GRAY", w, h);
  iplAllocateImageFP(m, false, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float v = f(x, y);
      iplPutPixel(m, x, y, &v);
    }
  return m;
}

}  // namespace

TEST(IplGeometry, RemapWithIdentityMapsChangesNothing) {
  for (int interp : {IPL_INTER_NN, IPL_INTER_LINEAR, IPL_INTER_CUBIC}) {
    SCOPED_TRACE(testing::Message() << "interpolation " << interp);
    Image src(11, 7, 3), dst(11, 7, 3);
    src.Random(9);
    IplImage* mx = Map(11, 7, [](int x, int) { return float(x); });
    IplImage* my = Map(11, 7, [](int, int y) { return float(y); });
    ASSERT_EQ(iplRemap(src, mx, my, dst, interp), IplStatus::Ok);
    EXPECT_TRUE(ipltest::SamePixels(src, dst));
    iplDeallocate(mx, IPL_IMAGE_ALL);
    iplDeallocate(my, IPL_IMAGE_ALL);
  }
}

// Each pixel takes the one `shift` memory rows higher and two columns to the
// left: the top rows and the left two columns map outside the source and
// keep their value. Small areas find and keep those runs on one thread,
// large ones (past 2^17 pixels, or 2^18 kept bytes) on several.
TEST(IplGeometry, RemapReadsMemoryRowsAndKeepsPixelsMappedOutside) {
  struct Case {
    int w, h, channels, shift;
  } const cases[] = {{4, 4, 1, 1}, {300, 300, 3, 1}, {700, 200, 1, 3}, {700, 400, 3, 200}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.w << " x " << k.h << " x " << k.channels << ", shift " << k.shift);
    Image src(k.w, k.h, k.channels), dst(k.w, k.h, k.channels, 77);
    src.Random(2);
    IplImage* mx = Map(k.w, k.h, [](int x, int) { return float(x - 2); });
    IplImage* my = Map(k.w, k.h, [&](int, int y) { return float(y + k.shift); });
    ASSERT_EQ(iplRemap(src, mx, my, dst, IPL_INTER_LINEAR), IplStatus::Ok);
    int wrong = 0;
    for (int y = 0; y < k.h; ++y)
      for (int x = 0; x < k.w; ++x)
        for (int c = 0; c < k.channels; ++c) {
          const bool inside = x >= 2 && y + k.shift < k.h;
          const int want = inside ? src.At(x - 2, y + k.shift, c) : 77;
          if (dst.At(x, y, c) != want && ++wrong <= 3)
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << int(dst.At(x, y, c))
                          << " instead of " << want;
        }
    EXPECT_EQ(wrong, 0);
    iplDeallocate(mx, IPL_IMAGE_ALL);
    iplDeallocate(my, IPL_IMAGE_ALL);
  }
}

TEST(IplGeometry, ResizeScalesRegionIntoRegion) {
  Image src(4, 4, 1), dst(8, 8, 1, 9);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.At(x, y) = uint8_t(16 * y + x);
  src.SetRoi(0, 1, 1, 2, 2);
  dst.SetRoi(0, 3, 2, 5, 6);
  ASSERT_EQ(iplResize(src, dst, 2, 1, 2, 1, IPL_INTER_NN), IplStatus::Ok);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      const bool inside = x >= 3 && x < 7 && y >= 2 && y < 6;
      EXPECT_EQ(dst.At(x, y), inside ? src.At(1 + (x - 3) / 2, 1 + (y - 2) / 2) : 9);
    }
}

TEST(IplGeometry, MirrorAxes) {
  Image src(3, 2, 1), out(3, 2, 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) src.At(x, y) = uint8_t(10 * y + x);
  ASSERT_EQ(iplMirror(src, out, 0), IplStatus::Ok);  // upside down
  EXPECT_EQ(out.At(0, 0), 10);
  EXPECT_EQ(out.At(2, 1), 2);
  ASSERT_EQ(iplMirror(src, out, 1), IplStatus::Ok);  // left to right
  EXPECT_EQ(out.At(0, 0), 2);
  EXPECT_EQ(out.At(2, 1), 10);
  ASSERT_EQ(iplMirror(src, src, 1), IplStatus::Ok);  // in place
  EXPECT_TRUE(ipltest::SamePixels(src, out));
}

// Positive angles turn counter-clockwise on screen: a dot right of the
// centre goes above it (a higher memory row).
TEST(IplGeometry, RotateTurnsCounterClockwiseAboutTheCentre) {
  Image src(5, 5, 1), dst(5, 5, 1, 7);
  src.At(3, 2) = 200;
  double xs = 0, ys = 0;
  ASSERT_EQ(iplGetRotateShift(2, 2, 90, &xs, &ys), IplStatus::Ok);
  ASSERT_EQ(iplRotate(src, dst, 90, xs, ys, IPL_INTER_NN), IplStatus::Ok);
  EXPECT_EQ(dst.At(2, 3), 200);
  EXPECT_EQ(dst.At(3, 2), 0);
  EXPECT_EQ(dst.At(2, 2), 0);
  // A turn by 45 degrees leaves the corners unreached: they keep their value.
  Image d45(5, 5, 1, 7);
  ASSERT_EQ(iplGetRotateShift(2, 2, 45, &xs, &ys), IplStatus::Ok);
  ASSERT_EQ(iplRotate(src, d45, 45, xs, ys, IPL_INTER_LINEAR), IplStatus::Ok);
  EXPECT_EQ(d45.At(0, 0), 7);
  EXPECT_EQ(d45.At(2, 2), 0);
}

TEST(IplGeometry, QuadWarpRefusesConcaveOrDegenerateQuadrangles) {
  const double concave[4][2] = {{0, 0}, {8, 0}, {2, 2}, {0, 8}};
  const double line[4][2] = {{0, 0}, {4, 4}, {8, 8}, {2, 2}};
  const double crossed[4][2] = {{0, 0}, {8, 8}, {8, 0}, {0, 8}};
  using Warp = IplStatus (*)(const IplImage*, IplImage*, const double[4][2], int, int);
  const Warp warps[] = {iplWarpPerspectiveQ, iplWarpBilinearQ};
  for (const Warp warp : warps)
    for (const auto* q : {concave, line, crossed})
      for (int flag : {IPL_R_TO_Q, IPL_Q_TO_R}) {
        SCOPED_TRACE(testing::Message() << (warp == warps[0] ? "perspective" : "bilinear") << " flag " << flag
                                        << " quad starting " << q[1][0] << "," << q[1][1]);
        Image src(9, 9, 3, 200), dst(9, 9, 3, 5);
        iplSetErrMode(IPL_ERRMODE_SILENT);
        EXPECT_EQ(warp(src, dst, q, flag, IPL_INTER_NN), IplStatus::BadQuad);
        EXPECT_LT(int(iplGetErrStatus()), 0);
        iplSetErrStatus(IplStatus::Ok);
        iplSetErrMode(IPL_ERRMODE_LEAF);
        EXPECT_EQ(dst.Pixels(), std::vector<uint8_t>(9 * 9 * 3, 5));
      }
}

TEST(IplGeometry, QuadWarpOntoTheSameRectangleCopies) {
  const double rect[4][2] = {{0, 0}, {8, 0}, {8, 6}, {0, 6}};
  for (auto warp : {iplWarpPerspectiveQ, iplWarpBilinearQ})
    for (int flag : {IPL_R_TO_Q, IPL_Q_TO_R}) {
      SCOPED_TRACE(testing::Message() << "flag " << flag);
      Image src(9, 7, 3), dst(9, 7, 3);
      src.Random(4);
      ASSERT_EQ(warp(src, dst, rect, flag, IPL_INTER_NN), IplStatus::Ok);
      EXPECT_TRUE(ipltest::SamePixels(src, dst));
    }
}

TEST(IplGeometry, QuadWarpLeavesPixelsOutsideTheShape) {
  // The whole source onto a small diamond: the corners of the destination stay.
  const double diamond[4][2] = {{4, 1}, {7, 4}, {4, 7}, {1, 4}};
  Image src(9, 9, 1, 200), dst(9, 9, 1, 5);
  ASSERT_EQ(iplWarpBilinearQ(src, dst, diamond, IPL_R_TO_Q, IPL_INTER_LINEAR), IplStatus::Ok);
  EXPECT_EQ(dst.At(4, 4), 200);
  EXPECT_EQ(dst.At(0, 0), 5);
  EXPECT_EQ(dst.At(8, 8), 5);
  EXPECT_EQ(dst.At(1, 1), 5);
}

// ---- Tone and colour ----

TEST(IplColor, GreyByWeightsTwist) {
  // The program's grey by weights: c = trunc(w x 0.99999999 x 0.01 x 2^31 x 0.999999999), scale 31.
  const double w[3] = {11, 59, 30};  // blue, green, red percent
  int c[3];
  for (int i = 0; i < 3; ++i) c[i] = int(w[i] * 0.99999999 * 0.01 * 2147483648.0 * 0.999999999);
  const int m[16] = {c[0], c[1], c[2], 0, c[0], c[1], c[2], 0, c[0], c[1], c[2], 0, 0, 0, 0, 1};
  IplColorTwist* t = iplCreateColorTwist(m, 31);
  ASSERT_NE(t, nullptr);
  struct Px {
    uint8_t b, g, r;
  } px[] = {{255, 255, 255}, {0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 100}, {10, 200, 30}};
  Image img(6, 1, 3);
  for (int i = 0; i < 6; ++i) {
    img.At(i, 0, 0) = px[i].b;
    img.At(i, 0, 1) = px[i].g;
    img.At(i, 0, 2) = px[i].r;
  }
  ASSERT_EQ(iplApplyColorTwist(img, img, t, 0), IplStatus::Ok);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(testing::Message() << "pixel " << i);
    const int want = int(std::lround((11.0 * px[i].b + 59.0 * px[i].g + 30.0 * px[i].r) / 100));
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(img.At(i, 0, ch), want);
  }
  iplDeleteColorTwist(t);
}

TEST(IplColor, TwistColumnThreeAddsAConstant) {
  // "Cast colors": d = 1, column 3 = -16, at scale 2^23.
  const int one = 1 << 23, cast = -16 * (1 << 23);
  const int m[16] = {one, 0, 0, cast, 0, one, 0, cast, 0, 0, one, 0, 0, 0, 0, one};
  IplColorTwist* t = iplCreateColorTwist(m, 23);
  Image img(1, 1, 3, 100), out(1, 1, 3);
  ASSERT_EQ(iplApplyColorTwist(img, out, t, 0), IplStatus::Ok);
  EXPECT_EQ(out.At(0, 0, 0), 84);
  EXPECT_EQ(out.At(0, 0, 1), 84);
  EXPECT_EQ(out.At(0, 0, 2), 100);
  iplDeleteColorTwist(t);
}

TEST(IplColor, HistogramCountsEachChannel) {
  Image img(4, 2, 3);
  for (int x = 0; x < 4; ++x) {
    img.At(x, 0, 0) = 5;
    img.At(x, 1, 0) = 6;
    img.At(x, 0, 2) = uint8_t(x);
  }
  Lut blue, green, red;
  IplLUT* luts[3] = {&blue.lut, &green.lut, &red.lut};
  ASSERT_EQ(iplComputeHisto(img, luts), IplStatus::Ok);
  EXPECT_EQ(blue.value[5], 4);
  EXPECT_EQ(blue.value[6], 4);
  EXPECT_EQ(green.value[0], 8);
  EXPECT_EQ(red.value[0], 5);
  EXPECT_EQ(red.value[3], 1);
}

TEST(IplColor, ContrastStretchAppliesTheTable) {
  Lut inv;
  for (int i = 0; i < 256; ++i) inv.value[size_t(i)] = 255 - i;
  IplLUT* luts[3] = {&inv.lut, &inv.lut, &inv.lut};
  Image src(8, 3, 3), a(8, 3, 3), b(8, 3, 3);
  src.Random(8);
  ASSERT_EQ(iplContrastStretch(src, a, luts), IplStatus::Ok);
  ASSERT_EQ(iplXorS(src, b, 255), IplStatus::Ok);
  EXPECT_TRUE(ipltest::SamePixels(a, b));
}

TEST(IplColor, HistoEqualizeSpreadsTheLevels) {
  Image img(4, 1, 1);
  const uint8_t levels[4] = {10, 10, 11, 12};
  for (int x = 0; x < 4; ++x) img.At(x, 0) = levels[x];
  Lut h;
  IplLUT* luts[1] = {&h.lut};
  ASSERT_EQ(iplComputeHisto(img, luts), IplStatus::Ok);
  ASSERT_EQ(iplHistoEqualize(img, img, luts), IplStatus::Ok);
  EXPECT_EQ(img.At(0, 0), 0);
  EXPECT_EQ(img.At(2, 0), 128);  // (3 - 2) / (4 - 2) of 255, rounded
  EXPECT_EQ(img.At(3, 0), 255);
}

TEST(IplColor, ReduceBitsToLevels) {
  Image src(16, 16, 3), plain(16, 16, 3);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      for (int c = 0; c < 3; ++c) src.At(x, y, c) = uint8_t(16 * x + y % 16);
  ASSERT_EQ(iplReduceBits(src, plain, 0, 0, 4), IplStatus::Ok);
  for (uint8_t v : plain.Pixels()) EXPECT_TRUE(v == 0 || v == 85 || v == 170 || v == 255) << int(v);
  EXPECT_EQ(plain.At(0, 0), 0);
  EXPECT_EQ(plain.At(15, 15), 255);
  // A flat 128 dithered to two levels keeps its mean.
  for (int dither : {IPL_DITHER_FS, IPL_DITHER_JJH, IPL_DITHER_STUCKEY, IPL_DITHER_BAYER}) {
    SCOPED_TRACE(testing::Message() << "dither " << dither);
    Image flat(16, 16, 1, 128), out(16, 16, 1);
    ASSERT_EQ(iplReduceBits(flat, out, 0, dither, 2), IplStatus::Ok);
    int sum = 0;
    for (uint8_t v : out.Pixels()) {
      ASSERT_TRUE(v == 0 || v == 255);
      sum += v;
    }
    EXPECT_NEAR(sum / 256.0, 128, 12);
  }
}

// The levels are round(k x 255 / (levels - 1)) with ties to even: 6 levels
// give 0, 51, 102, 153, 204, 255 and 7 give 42 (42.5 rounded to even).
TEST(IplColor, ReduceBitsLevelsRoundHalvesToEven) {
  Image ramp(256, 1, 1), out(256, 1, 1);
  for (int x = 0; x < 256; ++x) ramp.At(x, 0) = uint8_t(x);
  ASSERT_EQ(iplReduceBits(ramp, out, 0, 0, 7), IplStatus::Ok);
  std::vector<int> seen;
  for (int x = 0; x < 256; ++x)
    if (seen.empty() || seen.back() != out.At(x, 0)) seen.push_back(out.At(x, 0));
  EXPECT_EQ(seen, (std::vector<int>{0, 42, 85, 128, 170, 212, 255}));
}

// The noise draws from the caller's generator, one draw per byte, and only
// when there is noise to add.
int g_draws = 0;
int32_t CountedDraw() { return int32_t((++g_draws * 2654435761u) & 0x7FFFFFFF); }

TEST(IplColor, ReduceBitsNoiseDrawsFromTheGivenGenerator) {
  for (int noise : {0, 60}) {
    SCOPED_TRACE(noise);
    Image src(9, 5, 3, 100), a(9, 5, 3), b(9, 5, 3);
    g_draws = 0;
    ASSERT_EQ(iplReduceBits(src, a, noise, IPL_DITHER_FS, 3, CountedDraw), IplStatus::Ok);
    EXPECT_EQ(g_draws, noise ? 9 * 5 * 3 : 0);
    g_draws = 0;
    ASSERT_EQ(iplReduceBits(src, b, noise, IPL_DITHER_FS, 3, CountedDraw), IplStatus::Ok);
    EXPECT_TRUE(ipltest::SamePixels(a, b));
  }
}

// Smoothed edges mix the turned picture with what was there by the share of
// each pixel inside; without them every pixel is one or the other.
TEST(IplGeometry, RotateWithSmoothEdgesMixesTheEdgePixels) {
  for (bool smooth : {false, true}) {
    SCOPED_TRACE(smooth);
    Image src(21, 21, 3, 255), dst(41, 41, 3, 0);
    double xs = 0, ys = 0;
    ASSERT_EQ(iplGetRotateShift(10, 10, 30, &xs, &ys), IplStatus::Ok);
    // Shifted by (10, 10): the turn lands about (20, 20), inside dst.
    ASSERT_EQ(iplRotate(src, dst, 30, xs + 10, ys + 10, IPL_INTER_LINEAR + (smooth ? IPL_SMOOTH_EDGE : 0)),
              IplStatus::Ok);
    int between = 0;
    double total = 0;
    for (int y = 0; y < 41; ++y)
      for (int x = 0; x < 41; ++x) {
        const int v = dst.At(x, y, 1);
        between += v > 0 && v < 255;
        total += v / 255.0;
      }
    EXPECT_EQ(dst.At(20, 20, 0), 255);
    EXPECT_EQ(dst.At(40, 40, 0), 0);
    if (smooth) {
      EXPECT_GT(between, 20);
      // The turned square of corner centres covers 20 x 20 pixels.
      EXPECT_NEAR(total, 400, 4);
    } else {
      EXPECT_EQ(between, 0);
    }
  }
}

// The layer's generator is std::mt19937's sequence, whatever the blocks it
// is asked for.
TEST(IplColor, TheNoiseGeneratorGivesTheSequenceOfStdMt19937) {
  for (const uint32_t seed : {23u, 0u, 5489u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(seed);
    std::mt19937 want(seed);
    IplMersenneTwister got;
    got.Seed(seed);
    std::vector<uint32_t> block;
    for (const size_t n : {1, 623, 624, 625, 1, 3000, 7}) {
      block.resize(n);
      got.Fill(block.data(), n);
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(block[i], want()) << "block of " << n << ", value " << i;
    }
    EXPECT_EQ(got(), want());
  }
  EXPECT_EQ(IplMersenneTwister()(), std::mt19937()()) << "the same default seed";
}

// The noise is that sequence through our own mappings: uniform takes the
// top of u x (high - low + 1) / 2^32 exactly; gaussian Box-Muller pairs
// (cosine, then sine) on the draws' top 24 bits, in single precision with
// our own logarithm and sine, within one level of the double-precision
// formula. Only the region's pixels take draws, row by row from its lowest.
TEST(IplColor, NoiseIsTheSeededSequenceThroughOurMappings) {
  for (int type : {0, 1}) {
    SCOPED_TRACE(type ? "gaussian" : "uniform");
    Image img(41, 27, 3, 128);
    img.SetRoi(0, 2, 1, 37, 24);
    IplNoiseParam p;
    if (type) iplNoiseGaussianInit(&p, 23, -3, 30);
    else iplNoiseUniformInit(&p, 23, 40, -20);  // the limits in either order
    ASSERT_EQ(iplNoiseImage(img, &p), IplStatus::Ok);
    std::mt19937 e(23);
    std::vector<int> want;
    while (want.size() < 37 * 24 * 3) {
      if (!type) {
        want.push_back(-20 + int((uint64_t(e()) * 61) >> 32));
        continue;
      }
      const double u1 = double((e() >> 8) + 1) / 16777216.0, u2 = double(e() >> 8) / 16777216.0;
      const double r = std::sqrt(-2.0 * std::log(u1)), a = 6.283185307179586 * u2;
      want.push_back(int(std::nearbyint(-3 + 30 * r * std::cos(a))));
      want.push_back(int(std::nearbyint(-3 + 30 * r * std::sin(a))));
    }
    size_t k = 0;
    int exact = 0;
    for (int y = 0; y < 27; ++y)
      for (int x = 0; x < 41; ++x)
        for (int c = 0; c < 3; ++c) {
          const bool inside = x >= 2 && x < 39 && y >= 1 && y < 25;
          const int expected = inside ? std::clamp(128 + want[k++], 0, 255) : 128;
          const int got = img.At(x, y, c);
          ASSERT_LE(std::abs(got - expected), type) << x << "," << y << "," << c;
          exact += got == expected;
        }
    EXPECT_GT(exact, 41 * 27 * 3 * 99 / 100);
  }
}

TEST(IplColor, NoiseWithTheSameSeedRepeats) {
  for (int type : {0, 1}) {
    SCOPED_TRACE(type ? "gaussian" : "uniform");
    Image a(12, 9, 3, 128), b(12, 9, 3, 128);
    IplNoiseParam p;
    for (Image* img : {&a, &b}) {
      if (type) iplNoiseGaussianInit(&p, 23, 0, 10);
      else iplNoiseUniformInit(&p, 23, -10, 10);
      ASSERT_EQ(iplNoiseImage(*img, &p), IplStatus::Ok);
    }
    EXPECT_TRUE(ipltest::SamePixels(a, b));
    int changed = 0;
    for (uint8_t v : a.Pixels()) {
      changed += v != 128;
      if (!type) {
        EXPECT_TRUE(v >= 118 && v <= 138) << int(v);
      }
    }
    EXPECT_GT(changed, 200);
    // The state moves on: a second call on the same block differs.
    Image c(12, 9, 3, 128);
    ASSERT_EQ(iplNoiseImage(c, &p), IplStatus::Ok);
    EXPECT_FALSE(ipltest::SamePixels(a, c));
  }
}
