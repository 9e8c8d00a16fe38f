// Neighbourhood operations of the image layer: borders, kernel orientation,
// anchors, and the rank filters against naive references.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "IplTestUtil.h"
#include "platform/ipl/IplInternal.h"

using ipltest::Image;

// A document plane blurred 3x3: the constant-0 border darkens the edges, a
// replicate border does not (catches a forgotten border mode).
TEST(IplFilters, BlurHonoursTheBorderMode) {
  for (IplBorder mode : {IplBorder::Constant, IplBorder::Replicate}) {
    SCOPED_TRACE(mode == IplBorder::Constant ? "constant 0" : "replicate");
    Image src(5, 5, 1, 255), dst(5, 5, 1);
    iplSetBorderMode(src, mode, IPL_SIDE_ALL, 0);
    ASSERT_EQ(iplBlur(src, dst, 3, 3, 1, 1), IplStatus::Ok);
    const bool dark = mode == IplBorder::Constant;
    EXPECT_EQ(dst.At(2, 2), 255);
    EXPECT_EQ(dst.At(0, 0), dark ? 113 : 255);  // 4 of 9
    EXPECT_EQ(dst.At(2, 0), dark ? 170 : 255);  // 6 of 9
    EXPECT_EQ(dst.At(4, 3), dark ? 170 : 255);
    EXPECT_TRUE(dst.PaddingIntact());
  }
}

// Inside a region the neighbours come from the image, not from the border.
TEST(IplFilters, BlurOfARegionReadsTheImageAroundIt) {
  Image src(6, 6, 1, 90), whole(6, 6, 1), part(6, 6, 1);
  src.Random(3);
  ASSERT_EQ(iplBlur(src, whole, 3, 3, 1, 1), IplStatus::Ok);
  src.SetRoi(0, 2, 1, 3, 3);
  part.SetRoi(0, 2, 1, 3, 3);
  ASSERT_EQ(iplBlur(src, part, 3, 3, 1, 1), IplStatus::Ok);
  for (int y = 1; y < 4; ++y)
    for (int x = 2; x < 5; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      EXPECT_EQ(part.At(x, y), whole.At(x, y));
    }
  EXPECT_EQ(part.At(0, 0), 0);
}

TEST(IplFilters, InPlaceEqualsOutOfPlace) {
  Image a(9, 7, 3), out(9, 7, 3);
  a.Random(5);
  ASSERT_EQ(iplBlur(a, out, 4, 3, 1, 2), IplStatus::Ok);
  ASSERT_EQ(iplBlur(a, a, 4, 3, 1, 2), IplStatus::Ok);
  EXPECT_TRUE(ipltest::SamePixels(a, out));
}

// A single 1 in the kernel's top-left cell, anchor at the centre: each pixel
// takes its upper-left neighbour in the picture, so a dot moves one column
// right and one picture row down, which is one memory row lower.
TEST(IplFilters, AsymmetricKernelMovesTheDotAsThePictureShows) {
  const int coef[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
  IplConvKernel* k = iplCreateConvKernel(3, 3, 1, 1, coef, 0);
  ASSERT_NE(k, nullptr);
  Image src(7, 7, 1), dst(7, 7, 1, 33);
  src.At(3, 4) = 200;
  ASSERT_EQ(iplConvolve2D(src, dst, &k, 1, IPL_SUM), IplStatus::Ok);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      EXPECT_EQ(dst.At(x, y), x == 4 && y == 3 ? 200 : 0);
    }
  iplDeleteConvKernel(k);
}

TEST(IplFilters, ConvolutionAnchorAndWrapBorder) {
  // 1x1 sums at the anchor's offset: anchor (0, 0) of a 2x1 kernel [0 1]
  // takes the right neighbour; at the right edge, wrap reads column 0.
  const int coef[2] = {0, 1};
  IplConvKernel* k = iplCreateConvKernel(2, 1, 0, 0, coef, 0);
  Image src(4, 1, 1), dst(4, 1, 1);
  for (int x = 0; x < 4; ++x) src.At(x, 0) = uint8_t(10 + x);
  iplSetBorderMode(src, IplBorder::Wrap, IPL_SIDE_ALL, 0);
  ASSERT_EQ(iplConvolve2D(src, dst, &k, 1, IPL_SUM), IplStatus::Ok);
  EXPECT_EQ(dst.At(0, 0), 11);
  EXPECT_EQ(dst.At(3, 0), 10);
  iplSetBorderMode(src, IplBorder::Constant, IPL_SIDE_ALL, 0);
  ASSERT_EQ(iplConvolve2D(src, dst, &k, 1, IPL_SUM), IplStatus::Ok);
  EXPECT_EQ(dst.At(3, 0), 0);
  iplDeleteConvKernel(k);
}

// "Blur 7x7": 49 weights of 3 shifted right by 7 divide by 128, not 147.
TEST(IplFilters, ConvolutionShiftDividesByAPowerOfTwo) {
  std::vector<int> coef(49, 3);
  IplConvKernel* k = iplCreateConvKernel(7, 7, 3, 3, coef.data(), 7);
  Image src(9, 9, 3, 100), dst(9, 9, 3);
  ASSERT_EQ(iplConvolve2D(src, dst, &k, 1, IPL_SUM), IplStatus::Ok);
  EXPECT_EQ(dst.At(4, 4, 1), 114);  // 14700 >> 7
  iplAddS(dst, dst, -14);
  EXPECT_EQ(dst.At(4, 4, 2), 100);
  iplDeleteConvKernel(k);
}

TEST(IplFilters, FixedFiltersKeepOrCancelAFlatArea) {
  struct Case {
    IplFilter f;
    int flat;  // result on a flat area of 100
  } cases[] = {
      {IplFilter::PrewittV3x3, 0}, {IplFilter::PrewittH3x3, 0}, {IplFilter::SobelV3x3, 0},
      {IplFilter::SobelH3x3, 0},   {IplFilter::Laplace3x3, 0},  {IplFilter::Laplace5x5, 0},
      {IplFilter::Gauss3x3, 100},  {IplFilter::Gauss5x5, 100},  {IplFilter::Highpass3x3, 100},
      {IplFilter::Highpass5x5, 100}, {IplFilter::Sharpen3x3, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "filter " << int(c.f));
    Image src(7, 7, 1, 100), dst(7, 7, 1, 7);
    iplSetBorderMode(src, IplBorder::Replicate, IPL_SIDE_ALL, 0);
    ASSERT_EQ(iplFixedFilter(src, dst, c.f), IplStatus::Ok);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 7; ++x) ASSERT_EQ(dst.At(x, y), c.flat) << "pixel " << x << "," << y;
  }
}

TEST(IplFilters, EdgeFiltersRespondToTheirDirection) {
  // lr: right half bright; tb: upper half of the picture bright (the higher
  // memory rows). Pixel (2, 2) lies on both edges.
  Image lr(6, 6, 1), tb(6, 6, 1), out(6, 6, 1);
  for (int y = 0; y < 6; ++y)
    for (int x = 3; x < 6; ++x) lr.At(x, y) = 50;
  for (int y = 3; y < 6; ++y)
    for (int x = 0; x < 6; ++x) tb.At(x, y) = 50;
  for (Image* img : {&lr, &tb}) iplSetBorderMode(*img, IplBorder::Replicate, IPL_SIDE_ALL, 0);
  struct Case {
    const char* name;
    IplFilter f;
    Image* img;
    int atEdge;
  } cases[] = {{"PrewittV, right bright", IplFilter::PrewittV3x3, &lr, 150},
               {"SobelV, right bright", IplFilter::SobelV3x3, &lr, 200},
               {"PrewittH, top bright", IplFilter::PrewittH3x3, &tb, 150},
               {"SobelH, top bright", IplFilter::SobelH3x3, &tb, 200},
               {"PrewittH, right bright", IplFilter::PrewittH3x3, &lr, 0},
               {"SobelV, top bright", IplFilter::SobelV3x3, &tb, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(iplFixedFilter(*c.img, out, c.f), IplStatus::Ok);
    EXPECT_EQ(out.At(2, 2), c.atEdge);
    EXPECT_EQ(out.At(0, 0), 0);
  }
  // The opposite edge is a negative response, saturated to 0.
  ASSERT_EQ(iplXorS(lr, lr, 50), IplStatus::Ok);
  ASSERT_EQ(iplFixedFilter(lr, out, IplFilter::SobelV3x3), IplStatus::Ok);
  EXPECT_EQ(out.At(2, 2), 0);
}

// ---- Linear kernels against a naive reference ----

// Pixel (x, y) of one channel through the border: constant 0, the edge, or
// the opposite side.
int Through(Image& img, int x, int y, int c, IplBorder mode) {
  auto fold = [&](int v, int n) {
    if (v >= 0 && v < n) return v;
    if (mode == IplBorder::Wrap) return ((v % n) + n) % n;
    if (mode == IplBorder::Replicate) return v < 0 ? 0 : n - 1;
    return -1;
  };
  const int fx = fold(x, img.W()), fy = fold(y, img.H());
  return fx < 0 || fy < 0 ? 0 : img.At(fx, fy, c);
}

// Picture row j of the kernel lies j - ay rows down the picture: memory row
// y + ay - j. The sum floors by the shift, then saturates.
int NaiveCorrelation(Image& img, int x, int y, int c, int kw, int kh, int ax, int ay, const int* v, int shift,
                     IplBorder mode) {
  int64_t s = 0;
  for (int j = 0; j < kh; ++j)
    for (int i = 0; i < kw; ++i) s += int64_t(v[j * kw + i]) * Through(img, x - ax + i, y + ay - j, c, mode);
  s >>= shift;
  return int(std::clamp<int64_t>(s, 0, 255));
}

// The fixed kernels as ipl.h writes them, and user kernels of the shapes the
// layer sums in two passes (split, box around a centre) and of others, on
// pictures too small for any inner part and large enough for one.
TEST(IplFilters, LinearKernelsMatchANaiveReference) {
  std::vector<int> box3(9, -1), box5(25, -1), gauss5(25);
  box3[4] = 8;
  box5[12] = 24;
  const int b5[5] = {1, 4, 6, 4, 1};
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i) gauss5[size_t(j * 5 + i)] = b5[j] * b5[i];
  std::vector<int> ring7(49, 1);
  for (int j = 1; j < 6; ++j)
    for (int i = 1; i < 6; ++i) ring7[size_t(j * 7 + i)] = -1;
  std::vector<int> high3 = box3, high5 = box5, sharp3 = box3;
  high3[4] = 9;
  high5[12] = 25;
  sharp3[4] = 16;
  struct Case {
    const char* name;
    int fixed;  // the IplFilter, or -1 for a user kernel
    int kw, kh, ax, ay, shift;
    std::vector<int> v;
  } cases[] = {
      {"PrewittV", 0, 3, 3, 1, 1, 0, {-1, 0, 1, -1, 0, 1, -1, 0, 1}},
      {"PrewittH", 1, 3, 3, 1, 1, 0, {1, 1, 1, 0, 0, 0, -1, -1, -1}},
      {"SobelV", 2, 3, 3, 1, 1, 0, {-1, 0, 1, -2, 0, 2, -1, 0, 1}},
      {"SobelH", 3, 3, 3, 1, 1, 0, {1, 2, 1, 0, 0, 0, -1, -2, -1}},
      {"Laplace3", 4, 3, 3, 1, 1, 0, box3},
      {"Laplace5", 5, 5, 5, 2, 2, 0, box5},
      {"Gauss3", 6, 3, 3, 1, 1, 4, {1, 2, 1, 2, 4, 2, 1, 2, 1}},
      {"Gauss5", 7, 5, 5, 2, 2, 8, gauss5},
      {"Highpass3", 8, 3, 3, 1, 1, 0, high3},
      {"Highpass5", 9, 5, 5, 2, 2, 0, high5},
      {"Sharpen3", 10, 3, 3, 1, 1, 3, sharp3},
      {"split, off-centre anchor, shift 1", -1, 3, 2, 0, 1, 1, {-2, 0, 2, -3, 0, 3}},
      {"box around a negative centre", -1, 3, 3, 2, 0, 0, {2, 2, 2, 2, -9, 2, 2, 2, 2}},
      {"split, wide sums", -1, 4, 1, 3, 0, 0, {30000, -1, 7, 0}},
      {"neither", -1, 3, 3, 1, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8, 10}},
      {"one cell", -1, 1, 1, 0, 0, 0, {3}},
      {"ring around a block", -1, 7, 7, 3, 3, 0, ring7},
      {"box around an off-centre box, shift 1", -1, 4, 3, 0, 2, 1, {2, 2, 2, 2, 2, -5, -5, 2, 2, -5, -5, 2}},
      {"box of 0 around a box", -1, 3, 3, 1, 1, 0, {0, 0, 0, 0, 7, 7, 0, 0, 0}},
  };
  const struct {
    int w, h, n;
  } sizes[] = {{1, 1, 1}, {2, 7, 3}, {9, 7, 3}, {23, 17, 1}};
  for (const Case& c : cases)
    for (IplBorder mode : {IplBorder::Constant, IplBorder::Replicate, IplBorder::Wrap})
      for (const auto& sz : sizes) {
        SCOPED_TRACE(testing::Message() << c.name << ", border " << int(mode) << ", " << sz.w << "x" << sz.h
                                        << "x" << sz.n);
        Image src(sz.w, sz.h, sz.n), dst(sz.w, sz.h, sz.n, 77);
        src.Random(uint32_t(sz.w * 131 + sz.h + c.kw));
        iplSetBorderMode(src, mode, IPL_SIDE_ALL, 0);
        if (c.fixed >= 0) {
          ASSERT_EQ(iplFixedFilter(src, dst, IplFilter(c.fixed)), IplStatus::Ok);
        } else {
          IplConvKernel* k = iplCreateConvKernel(c.kw, c.kh, c.ax, c.ay, c.v.data(), c.shift);
          ASSERT_NE(k, nullptr);
          const IplStatus st = iplConvolve2D(src, dst, &k, 1, IPL_SUM);
          iplDeleteConvKernel(k);
          ASSERT_EQ(st, IplStatus::Ok);
        }
        for (int y = 0; y < sz.h; ++y)
          for (int x = 0; x < sz.w; ++x)
            for (int ch = 0; ch < sz.n; ++ch)
              ASSERT_EQ(dst.At(x, y, ch),
                        NaiveCorrelation(src, x, y, ch, c.kw, c.kh, c.ax, c.ay, c.v.data(), c.shift, mode))
                  << "pixel " << x << "," << y << " channel " << ch;
        EXPECT_TRUE(dst.PaddingIntact());
      }
}

// ---- Rank filters against naive references ----

// The window of (x, y) for a kernel given as the picture shows it: memory
// rows y - (kh - 1 - ay) .. y + ay, columns x - ax .. x - ax + kw - 1, with a
// constant 0 outside. Visited column by column, each from its lowest row.
std::vector<const uint8_t*> Window(Image& img, std::vector<uint8_t>& zero, int x, int y, int kw, int kh,
                                   int ax, int ay) {
  std::vector<const uint8_t*> w;
  for (int i = 0; i < kw; ++i)
    for (int j = 0; j < kh; ++j) {
      const int sx = x - ax + i, sy = y - (kh - 1 - ay) + j;
      w.push_back(sx < 0 || sy < 0 || sx >= img.W() || sy >= img.H() ? zero.data() : &img.At(sx, sy));
    }
  return w;
}

struct KernelCase {
  int kw, kh, ax, ay;
};
constexpr KernelCase kKernels[] = {{4, 2, 1, 0}, {3, 3, 1, 1}, {3, 3, 0, 2}, {5, 3, 4, 0},
                                   {2, 5, 1, 3}, {1, 4, 0, 1}, {6, 6, 2, 5}};

TEST(IplFilters, RankFiltersMatchANaiveReference) {
  for (const KernelCase& k : kKernels) {
    Image src(16, 16, 3);
    src.Random(uint32_t(k.kw * 31 + k.kh * 7 + k.ax + k.ay));
    std::vector<uint8_t> zero(3, 0);
    Image med(16, 16, 3), mn(16, 16, 3), mx(16, 16, 3);
    ASSERT_EQ(iplMedianFilter(src, med, k.kw, k.kh, k.ax, k.ay), IplStatus::Ok);
    ASSERT_EQ(iplMinFilter(src, mn, k.kw, k.kh, k.ax, k.ay), IplStatus::Ok);
    ASSERT_EQ(iplMaxFilter(src, mx, k.kw, k.kh, k.ax, k.ay), IplStatus::Ok);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        for (int c = 0; c < 3; ++c) {
          std::vector<int> v;
          for (const uint8_t* p : Window(src, zero, x, y, k.kw, k.kh, k.ax, k.ay)) v.push_back(p[c]);
          std::sort(v.begin(), v.end());
          const int want = v[(v.size() - 1) / 2];
          ASSERT_EQ(med.At(x, y, c), want) << "median " << k.kw << "x" << k.kh << " anchor " << k.ax << ","
                                           << k.ay << " pixel " << x << "," << y << " channel " << c;
          ASSERT_EQ(mn.At(x, y, c), v.front()) << "min " << k.kw << "x" << k.kh << " pixel " << x << "," << y;
          ASSERT_EQ(mx.At(x, y, c), v.back()) << "max " << k.kw << "x" << k.kh << " pixel " << x << "," << y;
        }
  }
}

TEST(IplFilters, ColorMedianMatchesANaiveReference) {
  for (const KernelCase& k : kKernels) {
    Image src(16, 16, 3), dst(16, 16, 3);
    // Few distinct levels make ties common, which pins the tie rule too.
    std::mt19937 g(uint32_t(k.kw * 13 + k.kh));
    for (int y = 0; y < 16; ++y)
      for (int i = 0; i < 48; ++i) src.Row(y)[i] = uint8_t(40 * (g() % 5));
    std::vector<uint8_t> zero(3, 0);
    ASSERT_EQ(iplColorMedianFilter(src, dst, k.kw, k.kh, k.ax, k.ay), IplStatus::Ok);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const auto w = Window(src, zero, x, y, k.kw, k.kh, k.ax, k.ay);
        const uint8_t* best = nullptr;
        int bestSum = 0;
        for (const uint8_t* p : w) {
          int sum = 0;
          for (const uint8_t* q : w) sum += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
          if (!best || sum < bestSum) {
            best = p;
            bestSum = sum;
          }
        }
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(dst.At(x, y, c), best[c]) << k.kw << "x" << k.kh << " anchor " << k.ax << "," << k.ay
                                              << " pixel " << x << "," << y << " channel " << c;
      }
  }
}

TEST(IplFilters, MorphologyIterationsAndOrder) {
  Image src(9, 9, 1), out(9, 9, 1);
  iplSetBorderMode(src, IplBorder::Replicate, IPL_SIDE_ALL, 0);
  src.At(4, 4) = 200;  // a lone dot
  ASSERT_EQ(iplDilate(src, out, 2), IplStatus::Ok);
  EXPECT_EQ(out.At(2, 2), 200);
  EXPECT_EQ(out.At(1, 4), 0);
  ASSERT_EQ(iplOpen(src, out, 1), IplStatus::Ok);  // the dot is smaller than the element
  EXPECT_EQ(out.At(4, 4), 0);
  ASSERT_EQ(iplClose(src, out, 1), IplStatus::Ok);
  EXPECT_EQ(out.At(4, 4), 200);
  EXPECT_EQ(out.At(3, 4), 0);
  ASSERT_EQ(iplErode(src, out, 0), IplStatus::Ok);  // no iterations: a copy
  EXPECT_EQ(out.At(4, 4), 200);
}

// The passes that share their rows out in blocks on OpenCV's threads (box
// blur, the medians, kernels through float correlation and those past it),
// the box blur's own sums and the frame's side strips in pieces of rows give
// the bytes of one pass over all rows on this thread through OpenCV's
// filter: every border mode, regions and in place, on tiny, odd and tall
// pictures of one, three and four channels.
TEST(IplFilters, RowBlocksGiveTheBytesOfOnePass) {
  std::vector<int> ring(49, 1), wide(81), neither = {1, 2, 3, 4, 5, 6, 7, 8, 10};
  for (int j = 1; j < 6; ++j)
    for (int i = 1; i < 6; ++i) ring[size_t(j * 7 + i)] = -1;
  for (size_t e = 0; e < wide.size(); ++e) wide[e] = int(e * 37 % 23) - 11;
  const int sobelH[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1}, sobelV[9] = {-1, 0, 1, -2, 0, 2, -1, 0, 1};
  auto convolve = [](int kw, int kh, int ax, int ay, const int* v, int shift) {
    return [=](IplImage* s, IplImage* d) {
      IplConvKernel* k = iplCreateConvKernel(kw, kh, ax, ay, v, shift);
      const IplStatus st = iplConvolve2D(s, d, &k, 1, IPL_SUM);
      iplDeleteConvKernel(k);
      return st;
    };
  };
  const struct {
    const char* name;
    std::function<IplStatus(IplImage*, IplImage*)> run;
  } ops[] = {
      {"blur 3x3", [](IplImage* s, IplImage* d) { return iplBlur(s, d, 3, 3, 1, 1); }},
      {"blur 5x4 off centre", [](IplImage* s, IplImage* d) { return iplBlur(s, d, 5, 4, 1, 3); }},
      {"blur 9x9", [](IplImage* s, IplImage* d) { return iplBlur(s, d, 9, 9, 4, 4); }},
      {"blur 1x7", [](IplImage* s, IplImage* d) { return iplBlur(s, d, 1, 7, 0, 2); }},
      {"blur 13x11 off centre", [](IplImage* s, IplImage* d) { return iplBlur(s, d, 13, 11, 9, 3); }},
      {"blur 16x16, the largest with 16-bit sums", [](IplImage* s, IplImage* d) { return iplBlur(s, d, 16, 16, 8, 7); }},
      {"blur 17x16", [](IplImage* s, IplImage* d) { return iplBlur(s, d, 17, 16, 8, 7); }},
      {"median 3x3", [](IplImage* s, IplImage* d) { return iplMedianFilter(s, d, 3, 3, 1, 1); }},
      {"median 5x5", [](IplImage* s, IplImage* d) { return iplMedianFilter(s, d, 5, 5, 2, 2); }},
      {"median 9x9", [](IplImage* s, IplImage* d) { return iplMedianFilter(s, d, 9, 9, 4, 4); }},
      {"colour median 3x3", [](IplImage* s, IplImage* d) { return iplColorMedianFilter(s, d, 3, 3, 1, 1); }},
      {"colour median 5x4 off centre", [](IplImage* s, IplImage* d) { return iplColorMedianFilter(s, d, 5, 4, 3, 1); }},
      {"7x7 ring, float sums", convolve(7, 7, 3, 3, ring.data(), 0)},
      {"3x3 of no shape, shift 2", convolve(3, 3, 1, 1, neither.data(), 2)},
      {"9x9 past float sums", convolve(9, 9, 2, 6, wide.data(), 1)},
      {"Sobel H and V, sum of squares",
       [&](IplImage* s, IplImage* d) {
         IplConvKernel* k[2] = {iplCreateConvKernel(3, 3, 1, 1, sobelH, 0), iplCreateConvKernel(3, 3, 1, 1, sobelV, 0)};
         const IplStatus st = iplConvolve2D(s, d, k, 2, IPL_SUMSQ);
         iplDeleteConvKernel(k[0]);
         iplDeleteConvKernel(k[1]);
         return st;
       }},
  };
  const struct {
    int w, h, n;
  } sizes[] = {{1, 1, 3}, {5, 3, 1}, {37, 201, 3}, {66, 150, 4}, {19, 260, 1}};
  enum Variant { Whole, Region, InPlace };
  for (const auto& op : ops)
    for (const auto& sz : sizes)
      for (IplBorder mode : {IplBorder::Constant, IplBorder::Replicate, IplBorder::Wrap})
        for (Variant v : {Whole, Region, InPlace}) {
          SCOPED_TRACE(testing::Message() << op.name << ", " << sz.w << "x" << sz.h << "x" << sz.n << ", border "
                                          << int(mode) << ", variant " << int(v));
          std::vector<uint8_t> out[2];
          for (const bool serial : {true, false}) {
            Image src(sz.w, sz.h, sz.n), dst(sz.w, sz.h, sz.n, 77);
            src.Random(uint32_t(sz.w * 31 + sz.h));
            iplSetBorderMode(src, mode, IPL_SIDE_ALL, 9);
            if (v == Region && sz.w > 4 && sz.h > 4) {
              src.SetRoi(0, 1, 2, sz.w - 3, sz.h - 4);
              dst.SetRoi(0, 2, 1, sz.w - 3, sz.h - 4);
            }
            Image& target = v == InPlace ? src : dst;
            ipl_detail::SerialRows = serial;
            const IplStatus st = op.run(src, target);
            ipl_detail::SerialRows = false;
            ASSERT_EQ(st, IplStatus::Ok);
            EXPECT_TRUE(target.PaddingIntact());
            out[serial ? 0 : 1] = target.Pixels();
          }
          ASSERT_EQ(out[0].size(), out[1].size());
          const auto diff = std::mismatch(out[0].begin(), out[0].end(), out[1].begin());
          EXPECT_TRUE(diff.first == out[0].end())
              << "first difference at byte " << (diff.first - out[0].begin()) << ": one pass " << int(*diff.first)
              << ", blocks " << int(*diff.second);
        }
}
