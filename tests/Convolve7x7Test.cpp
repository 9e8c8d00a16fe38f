// The 7x7 convolution on the whole image and under the brush, checked
// against a direct reference sum divided with the floor; presets, borders,
// anchors and the tool form writing its group.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <vector>

#include "PixelActionFixture.h"
#include "effects/ExactCorrelate.h"
#include "forms/ConvForm.h"

namespace {

void FillPattern(Plane& p, unsigned seed) {
  FillBytes(p, [seed](int px, int y, int c) {
    const int x = 3 * px + c;  // the byte's place in its row
    unsigned k = unsigned(x) * 2654435761u ^ unsigned(y) * 40503u ^ seed;
    k ^= k >> 11;
    k *= 0x9E3779B1u;
    return int((x / 9 + y / 4) % 2 ? k >> 24 : 180 + (k >> 28));
  });
}

// Kernel row r (from the top of the picture) and column c weigh the pixel
// (x + c - ax, picture row + r - ay), i.e. memory row y + ay - r; the sum is
// divided with the floor, held to 0..255, biased and held again.
int Reference(const Img& s, int x, int y, int ch, const int* k, int div, int bias, int ax, int ay, bool wrap) {
  long long sum = 0;
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 7; ++c) {
      int xx = x + c - ax, yy = y + ay - r;
      if (wrap) {
        xx = ((xx % s.w) + s.w) % s.w;
        yy = ((yy % s.h) + s.h) % s.h;
      } else if (xx < 0 || yy < 0 || xx >= s.w || yy >= s.h) {
        continue;
      }
      sum += (long long)k[7 * r + c] * s.At(xx, yy, ch);
    }
  if (div <= 0) div = 1;
  long long n = (long long)std::floor((long double)sum / div);
  n = std::clamp(n, 0LL, 255LL);
  return int(std::clamp(n + bias, 0LL, 255LL));
}

class Convolve7x7Test : public FilterActionTest {
protected:
  void SetUp() override {
    FilterActionTest::SetUp();
    form->EngineSpec.CurrentAction = amConv;
  }

  void NewPicture(int w, int h, unsigned seed = 3) {
    ReusePage(w, h);
    FillPattern(Image(), seed);
    form->CommitImage();
  }

  void UseKernel(const int* k, int div, int bias, int ax, int ay, bool wrap) {
    ConvSpecStru& s = form->ConvSpec;
    std::copy(k, k + 49, s.Kernel);
    s.Divisor = div;
    s.Bias = bias;
    s.AnchorX = ax;
    s.AnchorY = ay;
    s.Wrap = wrap;
  }

  void ExpectReference(const Img& source, const int* k, int div, int bias, int ax, int ay, bool wrap) {
    const Img want = Computed(source.w, source.h, [&](int x, int y, int c) {
      return Reference(source, x, y, c, k, div, bias, ax, ay, wrap);
    });
    EXPECT_EQ(Differences(Image(), want), "");
  }
};

}  // namespace

TEST_F(Convolve7x7Test, EveryPresetMatchesTheReferenceWithBothBorders) {
  NewPicture(17, 11);
  const Img source = FromPlane(Image());
  for (int preset = 0; preset < TBrevantForm::kConv7x7PresetCount; ++preset)
    for (bool wrap : {false, true}) {
      const auto& p = TBrevantForm::kConv7x7Presets[preset];
      SCOPED_TRACE(testing::Message() << p.Caption << (wrap ? ", wrap" : ", constant 0"));
      form->LoadConvolution7x7Preset(preset);
      form->ConvSpec.Wrap = wrap;
      form->ImgFlt7Click();
      ExpectReference(source, p.Coef, p.Divisor, 0, 3, 3, wrap);
      Put(source);
    }
}

TEST_F(Convolve7x7Test, AnchorsBiasAndDivisorsOfOwnKernels) {
  int ramp[49];
  for (int i = 0; i < 49; ++i) ramp[i] = (i * 7) % 11 - 4;
  int centre[49] = {};
  centre[24] = 3;
  // Weights too large for 16-bit partial sums, and sums beyond single
  // precision: the slower exact paths.
  int heavy[49], huge[49];
  std::copy(ramp, ramp + 49, heavy);
  std::copy(ramp, ramp + 49, huge);
  heavy[24] = 300;
  huge[24] = 70000;
  struct Case {
    const char* name;
    const int* k;
    int div, bias, ax, ay;
    bool wrap;
    int wantDiv;  // what the working record holds after the apply
  } cases[] = {
      {"anchor (2, 4)", ramp, 3, 0, 2, 4, false, 3},
      {"anchor in the corner, wrap", ramp, 5, 0, 0, 6, true, 5},
      {"even divisor: halves go down", centre, 2, 0, 3, 3, false, 2},
      {"bias -50 saturates at 0", ramp, 1, -50, 3, 3, false, 1},
      {"bias after the hold at 255", centre, 1, -100, 3, 3, false, 1},
      {"divisor 0 acts as 1", ramp, 0, 7, 3, 3, false, 1},
      {"divisor -5 acts as 1", ramp, -5, 0, 1, 5, true, 1},
      {"a weight beyond 16 bits", heavy, 297, 0, 3, 3, false, 297},
      {"sums beyond single precision", huge, 69998, 0, 4, 2, true, 69998},
  };
  NewPicture(13, 10);
  const Img source = FromPlane(Image());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseKernel(c.k, c.div, c.bias, c.ax, c.ay, c.wrap);
    form->ImgFlt7Click();
    ExpectReference(source, c.k, c.div, c.bias, c.ax, c.ay, c.wrap);
    EXPECT_EQ(form->FilterKernel.Divisor, c.wantDiv);
    Put(source);
  }
}

// The default kernel divides by 147 exactly: a flat area keeps its level.
TEST_F(Convolve7x7Test, BlurKeepsAFlatAreaAndWrapEndsWithTheApply) {
  NewBlank(16, 12);
  FillPlane(&Image(), 100);
  form->CommitImage();
  form->LoadConvolution7x7Preset(0);
  form->ConvSpec.Wrap = true;
  form->ImgFlt7Click();
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(Image().Row(y)[x], 100) << "byte " << x << ", row " << y;
  EXPECT_EQ(form->CurrentDoc.ImageIpl->borderMode[0], IplBorder::Constant);
  // Without wrap the edges see the constant 0 again.
  form->ConvSpec.Wrap = false;
  form->ImgFlt7Click();
  EXPECT_EQ(Image().Row(6)[3 * 8], 100);
  EXPECT_LT(Image().Row(0)[0], 100);
}

// A divisor 2^k divides as a shift right by k: the floor, never the nearest,
// on every road of the sums (the exact engine with its table or with a
// division per byte, and the general path). A flat picture under a kernel
// of weight sum W, borders wrapped, is floor(W v / d) everywhere.
TEST_F(Convolve7x7Test, PowerOfTwoDivisorsGiveTheShiftedSum) {
  struct Case {
    const char* name;
    int weight;  // every cell when `full`, else the centre alone
    bool full;
    int value, divisor, want;
  } const cases[] = {
      {"203 / 2: 101, not the even 102", 1, false, 203, 2, 101},
      {"515 / 4: 128, not the nearest 129", 5, false, 103, 4, 128},
      {"693 / 8: 86, not the nearest 87", 7, false, 99, 8, 86},
      {"the blur's weights over 128: 14700 >> 7 = 114", 3, true, 100, 128, 114},
      {"a sum range too wide for the table: 1662976 >> 14 = 101", 8192, false, 203, 16384, 101},
  };
  NewBlank(9, 8);
  for (const Case& c : cases)
    for (const bool general : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (general ? ", general path" : ", exact engine"));
      int k[49] = {};
      for (int i = 0; i < 49; ++i) k[i] = c.full || i == 24 ? c.weight : 0;
      UseKernel(k, c.divisor, 0, 3, 3, true);
      FillPlane(&Image(), uint8_t(c.value));
      form->CommitImage();
      exactcorr::Disabled = general;
      form->ImgFlt7Click();
      exactcorr::Disabled = false;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 27; ++x) ASSERT_EQ(Image().Row(y)[x], c.want) << "byte " << x << ", row " << y;
    }
}

TEST_F(Convolve7x7Test, TransparencyAndOneChannelBlendTheResult) {
  struct Case {
    const char* name;
    int transparency;
    bool b, g, r;
  } cases[] = {
      {"opaque: copied", 0, true, true, true},
      {"half", 50, true, true, true},
      {"fully transparent", 100, true, true, true},
      {"red only", 0, false, false, true},
  };
  NewPicture(12, 9);
  const Img source = FromPlane(Image());
  form->LoadConvolution7x7Preset(1);
  const auto& p = TBrevantForm::kConv7x7Presets[1];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->ChannelSpec = ChannelSpecStru{c.b, c.g, c.r, c.transparency, 0, 0};
    form->ImgFlt7Click();
    const bool interest[3] = {c.b, c.g, c.r};
    const int64_t t = TBrevantForm::PercentToOne(c.transparency);
    const Img result = Computed(source.w, source.h, [&](int x, int y, int ch) {
      return Reference(source, x, y, ch, p.Coef, p.Divisor, 0, 3, 3, false);
    });
    EXPECT_EQ(Differences(Image(), Mixed(result, source, t, interest)), "");
    Put(source);
  }
}

// Each dab convolves its own rectangle of the backup with the neighbours
// around it, so the covered pixels hold the whole-image result.
TEST_F(Convolve7x7Test, AStrokeEqualsTheWholeImageResultWhereItCovers) {
  NewPicture(41, 30);
  const Img source = FromPlane(Image());
  form->LoadConvolution7x7Preset(7);
  form->ImgFlt7Click();
  const Img whole = FromPlane(Image());
  Put(source);
  ExpectStrokeLeaves(amConv, &TBrevantForm::PrepareConvolution7x7, whole, source);
  EXPECT_FALSE(form->RegionActive);
}

TEST_F(Convolve7x7Test, PresetsAndUserKernelsFillTheGroupWithAnchorsHeld) {
  struct Case {
    const char* name;
    int index;
    int ax, ay;  // of the working kernel before the call
    int wantAx, wantAy, wantDiv, wantCentre;
  } cases[] = {
      {"Blur 7x7", 0, 1, 1, 3, 3, 147, 3},
      {"Gaussian 7x7", 6, 0, 0, 3, 3, 140, 16},
      {"a user kernel's anchor (2, 4)", -1, 2, 4, 2, 4, 9, 5},
      {"an anchor far outside", -1, 1000, -1, 6, 0, 9, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterKernelStru& k = form->FilterKernel;
    k = FilterKernelStru{};
    k.Coef[24] = 5;
    k.Divisor = 9;
    k.AnchorX = c.ax;
    k.AnchorY = c.ay;
    form->LoadConvolution7x7Preset(c.index);
    EXPECT_EQ(form->ConvSpec.AnchorX, c.wantAx);
    EXPECT_EQ(form->ConvSpec.AnchorY, c.wantAy);
    EXPECT_EQ(form->ConvSpec.Divisor, c.wantDiv);
    EXPECT_EQ(form->ConvSpec.Kernel[24], c.wantCentre);
  }
  form->ConvSpec.AnchorX = 9;
  form->ConvSpec.AnchorY = -3;
  form->PrepareConvolution7x7();
  EXPECT_EQ(form->FilterKernel.AnchorX, 6);
  EXPECT_EQ(form->FilterKernel.AnchorY, 0);
  EXPECT_TRUE(form->PanelState.RegionEffect);
  EXPECT_EQ(form->BrushPixelProc, &TBrevantForm::RoiResultPixel);
}

// ---- The tool form ----------------------------------------------------------

TEST_F(Convolve7x7Test, FormShowsPresetsAndWritesItsEdits) {
  form->ConvSpec.PresetIndex = 3;
  form->LoadConvolution7x7Preset(3);
  TMenuConv tool(form.get(), nullptr);
  EXPECT_EQ(tool.Conv_LB1->count(), TBrevantForm::kConv7x7PresetCount);
  EXPECT_EQ(tool.KernelBox(24)->text(), "98");
  EXPECT_EQ(tool.Conv_btn4->text(), "2");

  tool.Conv_LB1->setCurrentRow(0);  // "Blur 7x7"
  for (int k = 0; k < 49; ++k) ASSERT_EQ(tool.KernelBox(k)->text(), "3") << "box " << k;
  EXPECT_EQ(tool.Conv_btn4->text(), "147");
  EXPECT_EQ(tool.Conv_ed2->text(), "147");
  EXPECT_EQ(form->ConvSpec.PresetIndex, 0);

  tool.KernelBox(10)->setText("-20");  // one box of the preset edited
  EXPECT_EQ(form->ConvSpec.Kernel[10], -20);
  EXPECT_EQ(tool.Conv_btn4->text(), "124");
  tool.KernelBox(11)->setText("x");
  EXPECT_EQ(form->ConvSpec.Kernel[11], 0);

  tool.Conv_ed1->setText("12");
  tool.Conv_ed3->setValue(5);
  tool.Conv_ed4->setValue(1);
  tool.Conv_chk1->setChecked(true);
  EXPECT_EQ(form->ConvSpec.Bias, 12);
  EXPECT_EQ(form->ConvSpec.AnchorX, 5);
  EXPECT_EQ(form->ConvSpec.AnchorY, 1);
  EXPECT_TRUE(form->ConvSpec.Wrap);

  // The sum button zeroes the kernel: an apply then leaves the bias alone.
  tool.Conv_btn4->click();
  EXPECT_EQ(tool.Conv_btn4->text(), "0");
  EXPECT_TRUE(std::all_of(form->ConvSpec.Kernel, form->ConvSpec.Kernel + 49, [](int v) { return v == 0; }));
  tool.Conv_ed1->setText("0");
  NewPicture(9, 7);
  form->ImgFlt7Click();
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 27; ++x) ASSERT_EQ(Image().Row(y)[x], 0) << "byte " << x << ", row " << y;

  tool.Conv_btn2->click();  // "User" with no files: only the mode changes
  EXPECT_TRUE(form->ConvSpec.UserMode);
  EXPECT_EQ(form->ConvSpec.PresetIndex, 0);
  EXPECT_TRUE(tool.Conv_LB1->isHidden());
}
