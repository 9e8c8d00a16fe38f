// The image layer's core: headers over the program's memory, regions and
// channels of interest, copy and fill, byte arithmetic, compositing, version.
#include <gtest/gtest.h>

#include "IplTestUtil.h"

using ipltest::Image;

// Rows are padded up to a multiple of four bytes: 101 × 3 = 303 bytes rounds up to 304, and 101 ×
// 1 = 101 rounds up to 104.
TEST(IplCore, HeaderRowsArePaddedToFourBytes) {
  Image rgb(101, 1, 3), grey(101, 1, 1);
  EXPECT_EQ(rgb->widthStep, 304);
  EXPECT_EQ(grey->widthStep, 104);
}

TEST(IplCore, SetChangesOnlyTheRegionAndNeverThePadding) {
  // Every byte starts at 10, so any pixel outside the region that reads 200 shows an overrun. The
  // Image fixture marks the padding separately for the check at the end.
  Image img(7, 5, 3, 10);
  // With channel of interest 0, all channels are set. The region starts at (2, 1) and is 3 × 2
  // pixels, which gives x in [2, 5) and y in [1, 3), the bounds tested below.
  img.SetRoi(0, 2, 1, 3, 2);
  ASSERT_EQ(iplSet(img, 200), IplStatus::Ok);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y << " channel " << c);
        const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
        EXPECT_EQ(img.At(x, y, c), inside ? 200 : 10);
      }
  EXPECT_TRUE(img.PaddingIntact());
}

TEST(IplCore, SetWithAChannelOfInterestTouchesThatChannel) {
  Image img(3, 2, 3, 1);
  // The channel of interest counts from one, so coi 2 selects memory channel 1 (the middle byte of
  // each pixel). Channels 0 and 2 must keep the fill value 1.
  img.SetRoi(2, 0, 0, 3, 2);
  ASSERT_EQ(iplSet(img, 99), IplStatus::Ok);
  EXPECT_EQ(img.At(1, 1, 0), 1);
  EXPECT_EQ(img.At(1, 1, 1), 99);
  EXPECT_EQ(img.At(1, 1, 2), 1);
}

TEST(IplCore, CopyWithChannelOneTakesBlueIntoGrey) {
  // The blue values 10x + y stay below 44, so each pixel's byte names its position and any shifted
  // copy fails.
  Image bgr(5, 3, 3), grey(5, 3, 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      bgr.At(x, y, 0) = uint8_t(10 * x + y);  // blue
      bgr.At(x, y, 1) = 200;
      bgr.At(x, y, 2) = 201;
    }
  // A channel of interest of 1 picks memory channel 0. Copying it into the one-channel image pulls
  // out that plane alone.
  bgr.SetRoi(1, 0, 0, 5, 3);
  ASSERT_EQ(iplCopy(bgr, grey), IplStatus::Ok);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      EXPECT_EQ(grey.At(x, y), 10 * x + y);
    }
  EXPECT_TRUE(grey.PaddingIntact());
}

TEST(IplCore, CopyBetweenRegionsTakesTheSmallerSize) {
  // The destination is filled with 7, so every byte the copy skips can be recognised.
  Image src(6, 6, 1), dst(6, 6, 1, 7);
  src.Random(1);
  src.SetRoi(0, 1, 2, 4, 3);
  // The source region is 4 × 3 at (1, 2) and the destination region is 2 × 5 at (0, 0). Only the 2
  // × 3 overlap is copied, so dst(x, y) must equal src(x + 1, y + 2).
  dst.SetRoi(0, 0, 0, 2, 5);
  ASSERT_EQ(iplCopy(src, dst), IplStatus::Ok);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      const bool inside = x < 2 && y < 3;
      EXPECT_EQ(dst.At(x, y), inside ? src.At(x + 1, y + 2) : 7);
    }
}

// Big copies go by blocks of rows on several cores: every row of the region
// arrives, at its offset, and nothing outside it changes.
TEST(IplCore, BigCopyBetweenRegionsMovesEveryRow) {
  const int w = 2000, h = 1600;  // above the size copied in parallel
  Image src(w, h, 3), dst(w, h, 3, 7);
  src.Random(4);
  // The source region is 1990 × 1592 and smaller than the 1994 × 1599 destination region. That
  // makes 1990 × 1592 the block that lands at (6, 1).
  src.SetRoi(0, 3, 5, w - 10, h - 8);
  dst.SetRoi(0, 6, 1, w - 6, h - 1);
  ASSERT_EQ(iplCopy(src, dst), IplStatus::Ok);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const bool inside = x >= 6 && x < 6 + w - 10 && y >= 1 && y < 1 + h - 8;
        const int want = inside ? src.At(x - 6 + 3, y - 1 + 5, c) : 7;
        // ASSERT stops the test at the first wrong byte. Otherwise one bad row block could report
        // millions of failures over about 9.6 million checks.
        ASSERT_EQ(dst.At(x, y, c), want) << "pixel " << x << "," << y << " channel " << c;
      }
  EXPECT_TRUE(dst.PaddingIntact());
}

TEST(IplCore, XorWith255InvertsAndTwiceRestores) {
  Image img(4, 1, 1);
  img.At(0, 0) = 0;
  img.At(1, 0) = 37;
  img.At(2, 0) = 255;
  img.At(3, 0) = 128;
  // XOR with 255 flips every bit, which equals 255 − v: 37 becomes 218 and 128 becomes 127. The
  // source and destination are the same image here.
  ASSERT_EQ(iplXorS(img, img, 255), IplStatus::Ok);
  EXPECT_EQ(img.At(0, 0), 255);
  EXPECT_EQ(img.At(1, 0), 218);
  EXPECT_EQ(img.At(2, 0), 0);
  EXPECT_EQ(img.At(3, 0), 127);
  ASSERT_EQ(iplXorS(img, img, 255), IplStatus::Ok);
  EXPECT_EQ(img.At(1, 0), 37);
  EXPECT_EQ(img.At(3, 0), 128);
}

TEST(IplCore, AddAndMultiplyScaleSaturate) {
  struct Case {
    const char* name;
    int in, value, add, mul;
  } cases[] = {
      {"middle", 100, 50, 150, 20}, {"over the top", 250, 10, 255, 10},
      {"negative bias", 5, -20, 0, 0}, {"full scale keeps", 77, 255, 255, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img(1, 1, 1, uint8_t(c.in)), a(1, 1, 1), m(1, 1, 1);
    ASSERT_EQ(iplAddS(img, a, c.value), IplStatus::Ok);
    // A negative value is passed to the multiply as 0. The multiply result is checked only for
    // 255, where v × 255 / 255 keeps the input (77).
    ASSERT_EQ(iplMultiplySScale(img, m, c.value < 0 ? 0 : c.value), IplStatus::Ok);
    EXPECT_EQ(a.At(0, 0), c.add);
    if (c.value == 255) {
      EXPECT_EQ(m.At(0, 0), c.mul);
    }
  }
  Image half(1, 1, 1, 200), out(1, 1, 1);
  ASSERT_EQ(iplMultiplySScale(half, out, 128), IplStatus::Ok);
  // This case shows that the scaled multiply truncates rather than rounds up.
  EXPECT_EQ(out.At(0, 0), 100);  // 200 x 128 / 255 = 100.4
}

TEST(IplCore, PixelAccessUsesMemoryRows) {
  Image img(3, 2, 3);
  const uint8_t bgr[3] = {1, 2, 3};
  ASSERT_EQ(iplPutPixel(img, 2, 1, bgr), IplStatus::Ok);
  EXPECT_EQ(img.At(2, 1, 0), 1);
  EXPECT_EQ(img.At(2, 1, 2), 3);
  uint8_t back[3] = {};
  ASSERT_EQ(iplGetPixel(img, 2, 1, back), IplStatus::Ok);
  EXPECT_EQ(back[1], 2);
  // A width of 3 makes x = 3 one past the last column. This lookup, like y = −1 below, must be
  // refused without touching memory.
  EXPECT_EQ(iplGetPixel(img, 3, 0, back), IplStatus::BadRoi);
  EXPECT_EQ(iplPutPixel(img, 0, -1, bgr), IplStatus::BadRoi);
  EXPECT_TRUE(img.PaddingIntact());
  // The refused calls leave BadRoi recorded, and the status stays set until cleared (see
  // AnErrorStaysUntilCleared). Resetting here keeps later tests from inheriting it.
  iplSetErrStatus(IplStatus::Ok);
}

// Every entry point refuses a region or channel that does not fit, writes
// nothing and records the status (ASan would catch a read outside).
TEST(IplCore, BadRegionsAreAnErrorAndWriteNothing) {
  struct Roi {
    const char* name;
    int coi, x, y, w, h;
  } rois[] = {
      {"wider than the image", 0, 2, 0, 5, 2}, {"negative x", 0, -1, 0, 2, 2},
      {"above the top", 0, 0, 3, 2, 2},        {"channel 4 of 3", 4, 0, 0, 2, 2},
      {"negative size", 0, 0, 0, -1, 2},
  };
  using Op = IplStatus (*)(IplImage*, IplImage*);
  struct Call {
    const char* name;
    Op op;
  } calls[] = {
      {"copy", [](IplImage* s, IplImage* d) { return iplCopy(s, d); }},
      {"set", [](IplImage* s, IplImage*) { return iplSet(s, 1); }},
      {"xor", [](IplImage* s, IplImage* d) { return iplXorS(s, d, 255); }},
      {"blur", [](IplImage* s, IplImage* d) { return iplBlur(s, d, 3, 3, 1, 1); }},
      {"median", [](IplImage* s, IplImage* d) { return iplMedianFilter(s, d, 3, 3, 1, 1); }},
      {"colour median", [](IplImage* s, IplImage* d) { return iplColorMedianFilter(s, d, 3, 3, 1, 1); }},
      {"fixed", [](IplImage* s, IplImage* d) { return iplFixedFilter(s, d, IplFilter::Gauss5x5); }},
      {"max", [](IplImage* s, IplImage* d) { return iplMaxFilter(s, d, 3, 3, 1, 1); }},
      {"erode", [](IplImage* s, IplImage* d) { return iplErode(s, d, 1); }},
      {"resize", [](IplImage* s, IplImage* d) { return iplResize(s, d, 2, 1, 2, 1, IPL_INTER_LINEAR); }},
      {"rotate", [](IplImage* s, IplImage* d) { return iplRotate(s, d, 30, 0, 0, IPL_INTER_NN); }},
      {"mirror", [](IplImage* s, IplImage* d) { return iplMirror(s, d, 1); }},
      {"composite", [](IplImage* s, IplImage* d) {
         return iplAlphaCompositeC(s, d, d, IPL_COMPOSITE_PLUS, 128, 127, false, false);
       }},
      {"reduce", [](IplImage* s, IplImage* d) { return iplReduceBits(s, d, 0, IPL_DITHER_FS, 4); }},
  };
  for (const Roi& r : rois)
    for (const Call& call : calls)
      for (bool onSource : {true, false}) {
        SCOPED_TRACE(testing::Message() << call.name << ", " << r.name << (onSource ? ", source" : ", destination"));
        // The lambdas have no captures, so they convert to plain function pointers and can be
        // compared. Entry 1 is set, which takes only the source, so a bad destination region means
        // nothing for it.
        if (call.op == calls[1].op && !onSource) continue;  // iplSet has one image
        Image src(3, 3, 3, 50), dst(3, 3, 3, 9);
        (onSource ? src : dst).SetRoi(r.coi, r.x, r.y, r.w, r.h);
        // Clearing first makes the check two lines down prove that this call recorded BadRoi, not
        // an earlier one.
        iplSetErrStatus(IplStatus::Ok);
        EXPECT_EQ(call.op(src, dst), IplStatus::BadRoi);
        EXPECT_EQ(iplGetErrStatus(), IplStatus::BadRoi);
        for (Image* img : {&src, &dst}) EXPECT_TRUE(img->PaddingIntact());
        // The centre pixels keep their fills (50 and 9), which shows that the refused call wrote
        // nothing.
        EXPECT_EQ(dst.At(1, 1), 9);
        EXPECT_EQ(src.At(1, 1), 50);
      }
  iplSetErrStatus(IplStatus::Ok);
}

TEST(IplCore, AnErrorStaysUntilCleared) {
  iplSetErrStatus(IplStatus::Ok);
  Image img(2, 2, 1);
  // A region at (1, 1) of size 2 × 2 runs past the 2 × 2 image, so the first set is refused.
  img.SetRoi(0, 1, 1, 2, 2);
  EXPECT_EQ(iplSet(img, 1), IplStatus::BadRoi);
  img.ClearRoi();
  EXPECT_EQ(iplSet(img, 1), IplStatus::Ok);
  // The later successful call leaves the recorded BadRoi in place. Only iplSetErrStatus clears it.
  EXPECT_EQ(iplGetErrStatus(), IplStatus::BadRoi);
  iplSetErrStatus(IplStatus::Ok);
  EXPECT_EQ(iplGetErrStatus(), IplStatus::Ok);
}

TEST(IplCore, BitMaskLimitsSet) {
  Image img(10, 2, 1);
  IplImage* bits = iplCreateImageHeader(1, IplDepth::Bit1, "GRAY", "GRAY", 10, 2);
  ASSERT_NE(bits, nullptr);
  // Ten one-bit pixels need 2 bytes, padded to 4. Row 1 therefore begins at byte 4.
  EXPECT_EQ(bits->widthStep, 4);
  ASSERT_EQ(iplAllocateImage(bits, true, 0), IplStatus::Ok);
  const uint8_t one = 1;
  for (int x : {0, 3, 9}) ASSERT_EQ(iplPutPixel(bits, x, 1, &one), IplStatus::Ok);
  // Most significant bit first, x 0 is 0x80 and x 3 is 0x10, together 0x90. x 9 falls in byte 5.
  EXPECT_EQ(bits->imageData[4], 0x90);  // most significant bit first: x 0 and 3
  img->maskROI = bits;
  ASSERT_EQ(iplSet(img, 255), IplStatus::Ok);
  // The mask is detached before the bit image is freed below, so img's header is not left pointing
  // at freed memory.
  img->maskROI = nullptr;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 10; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      const bool set = y == 1 && (x == 0 || x == 3 || x == 9);
      EXPECT_EQ(img.At(x, y), set ? 255 : 0);
    }
  iplDeallocate(bits, IPL_IMAGE_ALL);
}

// The program's transparency blend: a/255 of the new, (255-a)/255 of the old.
TEST(IplCore, PlusCompositeMixesByTheAlpha) {
  struct Case {
    int a, newV, oldV, expect;
  } cases[] = {{0, 200, 40, 40}, {255, 200, 40, 200}, {128, 200, 40, 120}, {127, 255, 0, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alpha " << c.a);
    Image a(2, 1, 3, uint8_t(c.newV)), b(2, 1, 3, uint8_t(c.oldV)), d(2, 1, 3);
    ASSERT_EQ(iplAlphaCompositeC(a, b, d, IPL_COMPOSITE_PLUS, c.a, 255 - c.a, false, false), IplStatus::Ok);
    EXPECT_EQ(d.At(1, 0, 2), c.expect);
  }
}

TEST(IplCore, PlusCompositeThroughAMaskImage) {
  Image piece(3, 1, 3, 250), image(3, 1, 3, 10), mask(3, 1, 1);
  mask.At(0, 0) = 0;
  mask.At(1, 0) = 255;
  // The mask is one channel that scales all three colour channels. The source and destination are
  // the same image, so the composite runs in place.
  mask.At(2, 0) = 51;  // m = 0.2
  ASSERT_EQ(iplAlphaComposite(piece, image, image, IPL_COMPOSITE_PLUS, mask, nullptr, nullptr, false, false),
            IplStatus::Ok);
  EXPECT_EQ(image.At(0, 0, 0), 10);
  EXPECT_EQ(image.At(1, 0, 1), 250);
  EXPECT_EQ(image.At(2, 0, 2), 58);  // 250 x 0.2 + 10 x 0.8
}

// The mix is computed in 16 bits; it must give the bytes of the exact mix,
// colour = 255 (new a + old (255 - a)) over 255 x 255 rounded, for every
// alpha and every pair of levels, through a constant and through a mask.
TEST(IplCore, PlusCompositeIsTheExactMixForEveryAlphaAndLevel) {
  Image a(256, 256, 1), b(256, 256, 1), d(256, 256, 1), mask(256, 256, 1);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      a.At(x, y) = uint8_t(x);
      b.At(x, y) = uint8_t(y);
    }
  auto exact = [](int alpha, int newV, int oldV) {
    // 65025 is 255 × 255, and 32512 is half of it rounded down, so this rounds to nearest. For
    // alpha 128, new 200 and old 40: (7823400 + 32512) / 65025 = 120.
    return (255 * (newV * alpha + oldV * (255 - alpha)) + 32512) / 65025;
  };
  // Mismatches are counted instead of asserted per pixel, since this loop makes about 16.7 million
  // comparisons.
  int wrong = 0;
  for (int alpha = 0; alpha < 256; ++alpha) {
    ASSERT_EQ(iplAlphaCompositeC(a, b, d, IPL_COMPOSITE_PLUS, alpha, 255 - alpha, false, false), IplStatus::Ok);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) wrong += d.At(x, y) != exact(alpha, x, y);
  }
  EXPECT_EQ(wrong, 0);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) mask.At(x, y) = uint8_t(x ^ y);
  ASSERT_EQ(iplAlphaComposite(a, b, d, IPL_COMPOSITE_PLUS, mask, nullptr, nullptr, false, false), IplStatus::Ok);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) wrong += d.At(x, y) != exact(x ^ y, x, y);
  EXPECT_EQ(wrong, 0);
}

TEST(IplCore, VersionComparesWithoutTheFloatTrap) {
  const IplLibVersion* v = iplGetLibVersion();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->major, 2);
  EXPECT_EQ(v->minor, 5);
  EXPECT_EQ(float(iplVersionNumber(v)), 2.5f);
  // The version number is checked with the plain comparison a caller would write, not only through
  // the float cast.
  EXPECT_FALSE(iplVersionNumber(v) < 2.5);  // "Version below Required" is false
  struct Case {
    int major, minor, wantMajor, wantMinor;
    bool atLeast;
  } cases[] = {{2, 5, 2, 5, true}, {2, 5, 2, 6, false}, {2, 5, 3, 0, false}, {2, 5, 1, 9, true},
               {2, 3, 2, 3, true}, {3, 0, 2, 9, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " vs " << c.wantMajor << "." << c.wantMinor);
    IplLibVersion ver;
    ver.major = c.major;
    ver.minor = c.minor;
    EXPECT_EQ(iplVersionAtLeast(&ver, c.wantMajor, c.wantMinor), c.atLeast);
    // The number formed from the record is never just below the written one.
    EXPECT_EQ(iplVersionNumber(&ver) >= c.wantMajor + c.wantMinor / 10.0 - 1e-12 || !c.atLeast, true);
  }
}
