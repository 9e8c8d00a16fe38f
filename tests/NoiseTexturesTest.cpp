// The noise kernel and the procedural textures: the kernel's periods and
// range, the textures' repeats and centre, the colour schemes on a kernel
// of one value, "Save as mask", and the parallel whole-image rows pinned to
// the per-pixel functions.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "NoiseFixture.h"
#include "effects/Noise.h"

namespace {

float KernelAt(const TBrevantForm& f, int x, int y) {
  const IplImage* k = f.NoiseKernelSpec.NoiseKernelImage.get();
  return reinterpret_cast<const float*>(k->imageData + size_t(y) * k->widthStep)[x];
}

class NoiseTexturesTest : public NoiseActionTest {
protected:
  // A kernel of w x h whose free elements are value(x, y), made periodic.
  void UseKernel(int w, int h, const std::function<float(int, int)>& value) {
    IplImagePtr img(iplCreateImageHeader(1, IplDepth::F32, "GRAY", "GRAY", w, h));
    ASSERT_EQ(iplAllocateImageFP(img.get(), true, 0.0f), IplStatus::Ok);
    auto at = [&](int x, int y) -> float& {
      return reinterpret_cast<float*>(img->imageData + size_t(y) * img->widthStep)[x];
    };
    for (int y = 0; y < h - 1; ++y)
      for (int x = 0; x < w - 1; ++x) at(x, y) = value(x, y);
    for (int y = 0; y < h - 1; ++y) at(w - 1, y) = at(0, y);
    for (int x = 0; x < w; ++x) at(x, h - 1) = at(x, 0);
    NoiseKernelSpecStru& k = form->NoiseKernelSpec;
    k.NoiseKernelImage = std::move(img);
    k.NoiseKernelWidth = w;
    k.NoiseKernelHeight = h;
    k.NoiseKernelPeriodX = w - 1;
    k.NoiseKernelPeriodY = h - 1;
  }

  void Texture(int type, int scheme, int scale = 1, int octaves = 1, bool normalize = true, bool invert = false) {
    NoiseSpecStru& s = form->NoiseSpec;
    s.NoiseType = type;
    s.NoiseScheme = scheme;
    s.NoiseScale = scale;
    s.NoiseOctaves = octaves;
    s.NoiseNormalize = normalize;
    s.NoiseInvert = invert;
  }
};

// The kernel's free elements are random in [0, 1), its last column and row
// repeat the first ones, and its periods are its sides less one.
TEST_F(NoiseTexturesTest, TheKernelIsPeriodicWithValuesBelowOne) {
  struct Case {
    int w, h;
  } const cases[] = {{3, 3}, {50, 20}, {40, 40}, {200, 200}, {3, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    form->NoiseKernelSpec.NoiseKernelWidth = c.w;
    form->NoiseKernelSpec.NoiseKernelHeight = c.h;
    SeedRand(uint32_t(c.w * 1000 + c.h));
    form->BuildNoiseKernel();
    const NoiseKernelSpecStru& k = form->NoiseKernelSpec;
    ASSERT_NE(k.NoiseKernelImage, nullptr);
    EXPECT_EQ(k.NoiseKernelImage->width, c.w);
    EXPECT_EQ(k.NoiseKernelImage->height, c.h);
    EXPECT_EQ(k.NoiseKernelPeriodX, c.w - 1);
    EXPECT_EQ(k.NoiseKernelPeriodY, c.h - 1);
    float lo = 1, hi = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const float v = KernelAt(*form, x, y);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        if (x == c.w - 1) {
          EXPECT_EQ(v, KernelAt(*form, 0, y)) << x << "," << y;
        }
        if (y == c.h - 1) {
          EXPECT_EQ(v, KernelAt(*form, x, 0)) << x << "," << y;
        }
      }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LT(hi, 1.0f);
    EXPECT_LT(lo, hi) << "random values";
  }
}

// "Linear 2D" at scale 1 repeats with the kernel's periods; at scale 2 with
// twice them.
TEST_F(NoiseTexturesTest, LinearTwoDRepeatsWithTheKernelsPeriods) {
  struct Case {
    int kw, kh, scale;
  } const cases[] = {{3, 3, 1}, {40, 40, 1}, {50, 20, 1}, {7, 5, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kw << " x " << c.kh << " at scale " << c.scale);
    form->NoiseKernelSpec.NoiseKernelWidth = c.kw;
    form->NoiseKernelSpec.NoiseKernelHeight = c.kh;
    SeedRand(4);
    form->BuildNoiseKernel();
    const int px = (c.kw - 1) * c.scale, py = (c.kh - 1) * c.scale;
    Picture(2 * px + 3, 2 * py + 3, [](int, int, int) { return 255; });
    Texture(noise::ntLinear2D, noise::nsIntensity, c.scale);
    form->NoiseAppClick();
    int varied = 0;
    for (int y = 0; y + py < Image().Height(); ++y)
      for (int x = 0; x + px < Image().Width(); ++x) {
        const uint8_t v = Image().Row(y)[3 * x];
        ASSERT_EQ(v, Image().Row(y)[3 * (x + px)]) << x << "," << y;
        ASSERT_EQ(v, Image().Row(y + py)[3 * x]) << x << "," << y;
        varied += v != Image().Row(0)[0];
      }
    EXPECT_GT(varied, 0);
  }
}

// The colour schemes on a kernel of one value, where every texture value is
// known: the bytes of the pixel (B, G, R) become want.
TEST_F(NoiseTexturesTest, TheSchemesMultiplyByTheirFactor) {
  struct Case {
    const char* name;
    float kernel;
    int type, scheme, octaves;
    bool normalize, invert;
    int pixel[3];
    int want[3];
  } const cases[] = {
      {"Intensity: x s", 0.25f, noise::ntLinear2D, noise::nsIntensity, 1, true, false, {200, 100, 37}, {50, 25, 9}},
      {"Intensity inverted at s = 0.25: x 0.75", 0.25f, noise::ntLinear2D, noise::nsIntensity, 1, true, true,
       {200, 100, 38}, {150, 75, 28}},
      {"Mixed BF, white over black: x s", 0.25f, noise::ntLinear2D, noise::nsMixedBF, 1, true, false, {200, 100, 36},
       {50, 25, 9}},
      {"Mixed BF ignores Invert", 0.25f, noise::ntLinear2D, noise::nsMixedBF, 1, true, true, {200, 100, 36}, {50, 25, 9}},
      // 3 octaves normalised: 0.99 x 7 / (3 x 1.75) = 1.32, past the last entry.
      {"Palette beyond 1: entry 255", 0.99f, noise::ntTurbulence, noise::nsPalette, 3, true, false, {255, 255, 255},
       {10, 20, 30}},
      // 2 octaves, not normalised: 0.75 + 0.75 / 0.5 = 2.25; 200 x 2.25 = 450
      // wraps to 195, 100 x 2.25 = 225 stays; the scheme has no say.
      {"Turbulence not normalised wraps", 0.75f, noise::ntTurbulence, noise::nsPalette, 2, false, true, {200, 100, 0},
       {195, 225, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseKernel(5, 5, [&](int, int) { return c.kernel; });
    Picture(6, 4, [&](int, int, int ch) { return c.pixel[ch]; });
    form->FPick = MakeColorStru(255, 255, 255);
    form->BPick = MakeColorStru(0, 0, 0);
    form->Palette.Entries[255] = MakeColorStru(10, 20, 30);
    form->Palette.Entries[254] = MakeColorStru(99, 99, 99);
    Texture(c.type, c.scheme, 1, c.octaves, c.normalize, c.invert);
    form->NoiseAppClick();
    EXPECT_EQ(FirstWrongByte(6, 4, [&](int, int, int ch) { return c.want[ch]; }), "");
  }
}

// "Marble" holds its bytes to the green limits, the others to the blue.
TEST_F(NoiseTexturesTest, MarbleTakesTheGreenLimits) {
  for (const int type : {noise::ntMarble, noise::ntSkin}) {
    SCOPED_TRACE(type);
    SeedRand(8);
    form->NoiseKernelSpec.NoiseKernelWidth = form->NoiseKernelSpec.NoiseKernelHeight = 9;
    form->BuildNoiseKernel();
    Picture(30, 20, [](int x, int y, int c) { return (x * 37 + y * 11 + c * 80) % 256; });
    form->LPick = MakeColorStru(0, 100, 0);
    form->HPick = MakeColorStru(255, 200, 255);
    Texture(type, noise::nsIntensity, 2, 2);
    form->NoiseAppClick();
    int lo = 255, hi = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 90; ++x) {
        lo = std::min<int>(lo, Image().Row(y)[x]);
        hi = std::max<int>(hi, Image().Row(y)[x]);
      }
    if (type == noise::ntMarble) {
      EXPECT_EQ(lo, 100);
      EXPECT_EQ(hi, 200);
    } else {
      EXPECT_LT(lo, 100);
      EXPECT_GT(hi, 200);
    }
  }
}

// "Woodrings" centres its rings on the picture's middle at every scale: a
// kernel of one value leaves the distance alone, so the picture is the same
// turned half round about its middle.
TEST_F(NoiseTexturesTest, WoodringsCentreOnThePicturesMiddle) {
  for (const int scale : {1, 2, 3, 7}) {
    SCOPED_TRACE(scale);
    UseKernel(5, 5, [](int, int) { return 0.3f; });
    Picture(60, 40, [](int, int, int) { return 255; });
    Texture(noise::ntWoodrings, noise::nsIntensity, scale);
    form->NoiseAppClick();
    int rings = 0;
    for (int y = 1; y < 40; ++y)
      for (int x = 1; x < 60; ++x) {
        const int v = Image().Row(y)[3 * x], turned = Image().Row(40 - y)[3 * (60 - x)];
        ASSERT_LE(std::abs(v - turned), 1) << x << "," << y;
        rings += v < 60;
      }
    EXPECT_GT(rings, 0);
  }
}

// "Save as mask" puts the texture into the stroke mask (and the mask) and
// leaves the picture but for the brush blend of the picture over itself,
// whose two products, each taken down to bytes, may lose one level; the
// levels are the texture of a full byte.
TEST_F(NoiseTexturesTest, SaveAsMaskLeavesTheTextureInTheStrokeMask) {
  SeedRand(21);
  form->NoiseKernelSpec.NoiseKernelWidth = form->NoiseKernelSpec.NoiseKernelHeight = 6;
  form->BuildNoiseKernel();
  Picture(17, 12, [](int x, int y, int c) { return (x * 13 + y * 7 + c) % 256; });
  const Img source = FromPlane(Image());
  Texture(noise::ntLinear2D, noise::nsSaveAsMask, 2);
  form->NoiseAppClick();
  EXPECT_EQ(FirstWrongByte(17, 12,
                           [&](int x, int y, int c) {
                             const int now = Image().Row(y)[3 * x + c], was = source.At(x, y, c);
                             return now == was || now == was - 1 ? now : was;
                           }),
            "");
  std::string wrong;
  for (int y = 0; y < 12 && wrong.empty(); ++y)
    for (int x = 0; x < 17 && wrong.empty(); ++x) {
      uint8_t level = 255;
      form->NoiseLinear2D(&level, 1, x / 2.0f, y / 2.0f, false);
      const uint8_t stroke = form->CurrentDoc.StrokeBmp->Row(y)[x], mask = form->CurrentDoc.MaskBmp->Row(y)[x];
      if (stroke != level || mask != level)
        wrong = std::to_string(x) + "," + std::to_string(y) + ": stroke " + std::to_string(stroke) + ", mask " +
                std::to_string(mask) + ", want " + std::to_string(level);
    }
  EXPECT_EQ(wrong, "");
}

// The whole-image rows, computed in parallel, give the bytes of the
// per-pixel functions run pixel by pixel, and leave their last value.
TEST_F(NoiseTexturesTest, ParallelRowsEqualThePerPixelFunctions) {
  SeedRand(2);
  form->NoiseKernelSpec.NoiseKernelWidth = 13;
  form->NoiseKernelSpec.NoiseKernelHeight = 8;
  form->BuildNoiseKernel();
  form->FPick = MakeColorStru(250, 30, 120);
  form->BPick = MakeColorStru(10, 200, 60);
  for (int i = 0; i < 256; ++i) form->Palette.Entries[size_t(i)] = MakeColorStru(uint8_t(i), uint8_t(255 - i), uint8_t(i / 2));
  for (int type = noise::ntLinear2D; type <= noise::ntWoodrings; ++type)
    for (const int scheme : {noise::nsMixedBF, noise::nsPalette, noise::nsIntensity})
      for (const bool normalize : {true, false}) {
        SCOPED_TRACE(testing::Message() << "type " << type << ", scheme " << scheme << (normalize ? "" : ", raw"));
        Picture(131, 300, [](int x, int y, int c) { return (x * 29 + y * 71 + c * 50) % 256; });
        Img want = FromPlane(Image());
        Texture(type, scheme, 3, 3, normalize, scheme == noise::nsIntensity);
        form->PrepareNoise();
        const TBrevantForm::NoiseTextureFn fn = TBrevantForm::NoiseTextureOf(type);
        for (int y = 0; y < want.h; ++y)
          for (int x = 0; x < want.w; ++x) {
            uint8_t p[3] = {uint8_t(want.At(x, y, 0)), uint8_t(want.At(x, y, 1)), uint8_t(want.At(x, y, 2))};
            (form.get()->*fn)(p, 3, x / 3.0f, y / 3.0f, form->NoiseSpec.NoiseInvert);
            for (int c = 0; c < 3; ++c) want.At(x, y, c) = p[c];
          }
        const float last = form->NoiseKernelSpec.NoiseValue;
        form->NoiseKernelSpec.NoiseValue = -1;
        form->KernelNoiseImage();
        EXPECT_EQ(Differences(Backup(), want), "");
        EXPECT_EQ(form->NoiseKernelSpec.NoiseValue, last);
      }
}

}  // namespace
