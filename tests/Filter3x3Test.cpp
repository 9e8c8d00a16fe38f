// The 3x3 filters on the whole image and under the brush, checked against a
// direct reference computation of each kind; the presets, the Dislocate maps
// and the tool form writing its group.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "PixelActionFixture.h"
#include "forms/Filter3x3Form.h"

namespace {

// Edges, flat patches and noise in every channel.
void FillPattern(Plane& p, unsigned seed) {
  FillBytes(p, [seed](int x, int y, int c) {
    const unsigned k = PlaceHash(x, y, c, seed);
    return (x / 3 + y / 2 + c) % 3 == 0 ? 200 + int(k % 40) : int(k & 255);
  });
}

// Neighbour k of (x, y): cells 0..2 one plane row up (the picture's row
// above), columns x - 1 .. x + 1; beyond an edge the edge or the opposite one.
int Neighbour(const Img& s, int x, int y, int k, int c, bool wrap) {
  int yy = y + 1 - k / 3, xx = x - 1 + k % 3;
  auto edge = [wrap](int v, int n) { return v < 0 ? (wrap ? n - 1 : 0) : v >= n ? (wrap ? 0 : n - 1) : v; };
  return s.At(edge(xx, s.w), edge(yy, s.h), c);
}

int Clamp255(long long v) { return int(std::clamp<long long>(v, 0, 255)); }

// The value of kinds 1..5 at one pixel and channel, written out from their
// definitions (limits black and white; ArithBool with FPick f and DPick 255).
int ReferenceKind(const Img& s, int x, int y, int c, const int* k, int div, int bias, int kind, bool wrap, int f) {
  long long n[9];
  for (int i = 0; i < 9; ++i) n[i] = Neighbour(s, x, y, i, c, wrap);
  long long sum = 0, w = 0;
  for (int i = 0; i < 9; ++i) sum += n[i] * k[i], w += k[i];
  switch (kind) {
    case 1: return Clamp255(sum / div + bias);
    case 2: {
      const long long target = std::llabs(sum / div);
      int best = 0;
      for (int i = 1; i < 9; ++i)
        if (std::llabs(n[i] - target) < std::llabs(n[best] - target)) best = i;
      return Clamp255(n[best] + bias);
    }
    case 3: {
      const long long centre = n[4] * k[4];
      long long d = 0;
      for (int i = 0; i < 9; ++i)
        if (i != 4 && std::llabs(std::llabs(n[i] * k[i]) - std::llabs(centre)) > std::llabs(d)) d = centre - n[i] * k[i];
      return Clamp255(d / div + bias);
    }
    case 4: {
      int mn = 0, mx = 0;
      for (int i = 1; i < 9; ++i) {
        if (n[i] < n[mn]) mn = i;
        if (n[i] > n[mx]) mx = i;
      }
      const long long rest = sum - n[mx] * k[mx] - n[mn] * k[mn], weight = w - k[mx] - k[mn];
      const long long mean = weight == 0 ? rest : rest / weight;
      const long long v = n[mx] - mean > mean - n[mn] ? n[mx] : n[mn];
      return Clamp255(v / div + bias);
    }
    case 5: {
      // Only the operations the presets use: 2 AND, 5 |a - b|, 7 a - b
      // around the cycle of 255, 10 a b / 255.
      auto op = [](long long a, long long b, int code) -> long long {
        switch (code) {
          case 2: return a & b;
          case 5: return std::llabs(a - b);
          case 7: return a - b < 0 ? a - b + 255 : a - b;
          case 10: return Clamp255(a * b / 255);
        }
        return a;
      };
      long long a = op(f, n[4], k[4]);
      for (int i = 0; i < 9; ++i)
        if (i != 4) a = op(a, n[i], k[i]);
      return Clamp255(a / div + bias);
    }
  }
  return -1;
}

class Filter3x3Test : public FilterActionTest {
protected:
  void SetUp() override {
    FilterActionTest::SetUp();
    form->EngineSpec.CurrentAction = amFilterA;
    form->DPick = MakeColorStru(255, 255, 255);
    form->FPick = MakeColorStru(0xF0, 0x3C, 0x99);
  }

  // An odd width, so every row carries padding.
  void NewPicture(int w, int h, unsigned seed = 5) {
    ReusePage(w, h);
    FillPattern(Image(), seed);
    form->CommitImage();
  }

  void UseKernel(const int* k, int div, int bias, int kind, bool wrap) {
    FilterASpecStru& s = form->FilterASpec;
    std::copy(k, k + 9, s.Coef);
    s.Divisor = div;
    s.Bias = bias;
    s.KindIndex = kind - 1;
    s.Wrap = wrap;
  }
};

const int kOnes[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
const int kZeros[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

// Every preset of kinds 1..5 over a picture with padded rows, both borders,
// against the definitions.
TEST_F(Filter3x3Test, WholeImageKindsMatchTheirDefinitionsWithBothBorders) {
  NewPicture(13, 9);
  const Img source = FromPlane(Image());
  for (int preset = 0; preset < TBrevantForm::kFilter3x3PresetCount; ++preset) {
    const auto& p = TBrevantForm::kFilter3x3Presets[preset];
    if (p.Kind == 6) continue;
    for (bool wrap : {false, true}) {
      SCOPED_TRACE(testing::Message() << p.Caption << (wrap ? ", wrap" : ", edges held"));
      form->LoadFilter3x3Preset(preset);
      form->FilterASpec.Wrap = wrap;
      form->ImgFlt3Click();
      const int f[3] = {form->FPick.B, form->FPick.G, form->FPick.R};
      const Img want = Computed(source.w, source.h, [&](int x, int y, int c) {
        return ReferenceKind(source, x, y, c, p.Coef, p.Divisor, p.Bias, p.Kind, wrap, f[c]);
      });
      EXPECT_EQ(Differences(Image(), want), "");
      Put(source);
    }
  }
}

// Whole-image results on flat and chosen pictures.
TEST_F(Filter3x3Test, PresetsOnFlatAreasAndChosenPixels) {
  struct Case {
    const char* name;
    int preset;  // -1: the kernel below
    int coef[9];
    int div, bias, kind;
    uint8_t flat;  // the picture's grey
    uint8_t fpick;
    int want;      // every byte of the result
  } cases[] = {
      {"Blur keeps a flat area", 1, {}, 0, 0, 0, 77, 0, 77},
      {"Soften keeps a flat area", 0, {}, 0, 0, 0, 150, 0, 150},
      {"Emboss horizontal gives grey 128", 4, {}, 0, 0, 0, 31, 0, 128},
      {"Emboss vertical gives grey 128", 5, {}, 0, 0, 0, 200, 0, 128},
      {"Divisor 0 acts as 1", -1, {0, 0, 0, 0, 2, 0, 0, 0, 0}, 0, 0, 1, 60, 0, 120},
      {"Pencil scratch starts with FPick AND the centre", 22, {}, 0, 0, 0, 0x0F, 0x3C, 0x0C},
      {"Full multiply divides each product by DPick", 23, {}, 0, 0, 0, 200, 0xFF, 27},
      {"MinMax of a flat area", 17, {}, 0, 0, 0, 90, 0, 90},
      {"Graver up: no difference, the bias", 13, {}, 0, 0, 0, 90, 0, 128},
  };
  NewBlank(7, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.preset >= 0) form->LoadFilter3x3Preset(c.preset);
    else UseKernel(c.coef, c.div, c.bias, c.kind, false);
    form->FPick = MakeColorStru(c.fpick, c.fpick, c.fpick);
    FillPlane(form->CurrentDoc.ImageBmp, c.flat);
    form->CommitImage();
    form->ImgFlt3Click();
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 21; ++x) {
        SCOPED_TRACE(testing::Message() << "byte " << x << ", row " << y);
        ASSERT_EQ(Image().Row(y)[x], c.want);
      }
  }
}

// "MinMax" at one hand-made neighbourhood of a 3 x 3 picture (all weights 1,
// so the trimmed mean M is the seven middle values over 7, truncated): the
// largest when it lies further from M than the smallest does, else the
// smallest, which a tie therefore gives.
TEST_F(Filter3x3Test, MinMaxTakesTheSmallestOnATie) {
  struct Case {
    const char* name;
    uint8_t cells[9];  // the centre is cell 4
    int want;
  } const cases[] = {
      {"a tie: 30 - 20 = 20 - 10", {20, 20, 20, 10, 20, 30, 20, 20, 20}, 10},
      {"a tie with the smallest in the centre", {20, 30, 20, 20, 10, 20, 20, 20, 20}, 10},
      {"a tie once the mean 143 / 7 is truncated to 20", {20, 20, 20, 10, 23, 30, 20, 20, 20}, 10},
      {"M = 19, nearer the smallest: the largest", {19, 19, 19, 10, 19, 30, 19, 19, 19}, 30},
      {"M = 21, nearer the largest: the smallest", {21, 21, 21, 10, 21, 30, 21, 21, 21}, 10},
  };
  NewBlank(3, 3);
  form->LoadFilter3x3Preset(17);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cells 0..2 lie on plane row 2 (the picture's top row), 6..8 on row 0.
    for (int k = 0; k < 9; ++k) std::memset(Image().Row(2 - k / 3) + 3 * (k % 3), c.cells[k], 3);
    form->CommitImage();
    form->ImgFlt3Click();
    const std::string w = std::to_string(c.want);
    EXPECT_EQ(Bytes(Image().Row(1) + 3), w + "," + w + "," + w);
  }
}

TEST_F(Filter3x3Test, TransparencyAndOneChannelMixWithThePicture) {
  struct Case {
    const char* name;
    int transparency;
    bool b, g, r;
  } cases[] = {
      {"opaque", 0, true, true, true},
      {"fully transparent", 100, true, true, true},
      {"green only", 0, false, true, false},
  };
  NewPicture(11, 7);
  const Img source = FromPlane(Image());
  const int sharpen[9] = {-1, -1, -1, -1, 9, -1, -1, -1, -1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseKernel(sharpen, 1, 0, 1, false);
    form->ChannelSpec = ChannelSpecStru{c.b, c.g, c.r, c.transparency, 0, 0};
    form->ImgFlt3Click();
    const bool interest[3] = {c.b, c.g, c.r};
    const Img want = Computed(source.w, source.h, [&](int x, int y, int ch) {
      const int filtered = ReferenceKind(source, x, y, ch, sharpen, 1, 0, 1, false, 0);
      return c.transparency == 100 || !interest[ch] ? source.At(x, y, ch) : filtered;
    });
    EXPECT_EQ(Differences(Image(), want), "");
    Put(source);
  }
}

// A Dislocate kernel of zeros points every map entry at its own pixel; with a
// restriction that refuses every pixel, or Esc at the first row, the maps keep
// the identity they start with and nothing moves.
TEST_F(Filter3x3Test, DislocateLeavesUnreachedPixelsWhereTheyAre) {
  const int glassy[9] = {1, 1, 1, 1, 90, 1, 1, 1, 1};
  struct Case {
    const char* name;
    const int* kernel;
    int restrict;
    bool esc;
  } cases[] = {
      {"zero kernel", kZeros, 0, false},
      {"every pixel refused", glassy, rmColorRange, false},
      {"Esc before the first row", glassy, 0, true},
  };
  NewPicture(15, 11);
  const Img source = FromPlane(Image());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(source);
    UseKernel(c.kernel, 1, 0, 6, false);
    form->RestrictSpec = RestrictSpecStru{};
    form->RestrictSpec.RestrictionMode = c.restrict;
    form->ColorLow = MakeColorStru(1, 1, 1);  // an empty range: nothing passes
    form->ColorHigh = MakeColorStru(0, 0, 0);
    int polls = 0;
    form->EscapeDown = [&] { return c.esc && ++polls > 1; };
    form->ImgFlt3Click();
    form->EscapeDown = [] { return false; };
    EXPECT_EQ(Differences(Image(), source), "");
  }
  // And a real kernel does move pixels.
  form->RestrictSpec = RestrictSpecStru{};
  UseKernel(glassy, 1, 0, 6, false);
  form->ImgFlt3Click();
  int moved = 0;
  for (int y = 0; y < source.h; ++y)
    for (int x = 0; x < source.w * 3; ++x) moved += Image().Row(y)[x] != source.v[size_t(y) * source.w * 3 + x];
  EXPECT_GT(moved, 20);
}

// Under the brush each dab reads the backup's real neighbours, so where the
// stroke covered a pixel fully it holds the whole-image result.
TEST_F(Filter3x3Test, AStrokeEqualsTheWholeImageResultWhereItCovers) {
  struct Case {
    const char* name;
    int preset;
  } cases[] = {{"Sharpen + (per pixel)", 3}, {"MinMax (per pixel)", 17}, {"Glassy effect (region effect)", 25}};
  NewPicture(41, 30);
  const Img source = FromPlane(Image());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->LoadFilter3x3Preset(c.preset);
    form->ImgFlt3Click();
    const Img whole = FromPlane(Image());
    Put(source);
    ExpectStrokeLeaves(amFilterA, &TBrevantForm::PrepareFilter3x3, whole, source);
    EXPECT_FALSE(form->RegionActive);
    Put(source);
  }
}

TEST_F(Filter3x3Test, PresetsFillTheKernelAndTheGroup) {
  struct Case {
    const char* name;
    int index;
    int kind;  // of the working kernel before the call
    int wantKindIndex, wantDivisor, wantBias, wantCentre;
  } cases[] = {
      {"Soften", 0, 1, 0, 17, 0, 9},
      {"Graver down", 14, 1, 2, 1, 128, -2},
      {"Diagonal disorder", 28, 1, 5, 1, 0, 0},
      {"29 keeps the working kernel", 29, 4, 3, 7, -3, 5},
      {"-1 holds a damaged kind to Linear", -1, 99, 5, 7, -3, 5},
      {"-1 holds a kind below the list", -1, -4, 0, 7, -3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterKernelStru& k = form->FilterKernel;
    k = FilterKernelStru{};
    k.Coef[4] = 5;
    k.Divisor = 7;
    k.Bias = -3;
    k.Kind = c.kind;
    form->LoadFilter3x3Preset(c.index);
    EXPECT_EQ(form->FilterASpec.KindIndex, c.wantKindIndex);
    EXPECT_EQ(form->FilterASpec.Divisor, c.wantDivisor);
    EXPECT_EQ(form->FilterASpec.Bias, c.wantBias);
    EXPECT_EQ(form->FilterASpec.Coef[4], c.wantCentre);
  }
}

TEST_F(Filter3x3Test, PrepareTakesTheGroupAndChoosesTheKind) {
  struct Case {
    int kindIndex;
    PaintModeFn want;
    bool region;
  } cases[] = {
      {0, &TBrevantForm::Filter3x3Linear, false},     {1, &TBrevantForm::Filter3x3ClosestColor, false},
      {2, &TBrevantForm::Filter3x3Difference, false}, {3, &TBrevantForm::Filter3x3MinMax, false},
      {4, &TBrevantForm::Filter3x3ArithBool, false},  {5, &TBrevantForm::Filter3x3Dislocate, true},
      {9, &TBrevantForm::Filter3x3Linear, false},     {-7, &TBrevantForm::Filter3x3Linear, false},
  };
  NewBlank(5, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind index " << c.kindIndex);
    UseKernel(kOnes, 0, 3, c.kindIndex + 1, true);
    form->PrepareFilter3x3();
    EXPECT_EQ(form->PixelOpProc, c.want);
    EXPECT_EQ(form->PanelState.RegionEffect, c.region);
    EXPECT_EQ(form->BrushPixelProc, c.region ? &TBrevantForm::RoiResultPixel : &TBrevantForm::Filter3x3BrushPixel);
    EXPECT_EQ(form->FilterKernel.Divisor, 1);
    EXPECT_EQ(form->FilterKernel.Bias, 3);
    EXPECT_EQ(form->FilterKernel.WrapBorder, 1);
    EXPECT_EQ(form->FilterKernel.Count, 9);
  }
}

// The neighbourhood of a corner, with and without wrap.
TEST_F(Filter3x3Test, NeighbourhoodOffsetsHoldOrWrapAtTheEdges) {
  NewBlank(5, 4);  // stride 16
  const int s = form->CurDoc->Stride24;
  struct Case {
    int x, y;
    bool wrap;
    int rows[3], cols[3];
  } cases[] = {
      {0, 0, false, {1, 0, 0}, {0, 0, 1}},
      {0, 0, true, {1, 0, 3}, {4, 0, 1}},
      {4, 3, false, {3, 3, 2}, {3, 4, 4}},
      {4, 3, true, {0, 3, 2}, {3, 4, 0}},
      {2, 1, true, {2, 1, 0}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")" << (c.wrap ? " wrap" : ""));
    form->FetchNeighbourhood(c.x, c.y, c.wrap);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(form->NeighbourOffsets[size_t(k)], c.rows[k / 3] * s + 3 * c.cols[k % 3]) << "cell " << k;
  }
}

// ---- The tool form ----------------------------------------------------------

class Filter3x3FormTest : public Filter3x3Test {};

TEST_F(Filter3x3FormTest, MadeFormShowsTheGroupAndWritesNothingBack) {
  form->LoadFilter3x3Preset(15);  // Durer horizontal
  form->FilterASpec.Wrap = true;
  form->FilterASpec.PresetIndex = 15;
  const FilterASpecStru before = form->FilterASpec;
  TMenuFilterA tool(form.get(), nullptr);
  EXPECT_EQ(tool.KernelBox(3)->text(), "-2");
  EXPECT_EQ(tool.FilterA_ed1->text(), "128");
  EXPECT_EQ(tool.FilterA_ed2->text(), "1");
  EXPECT_TRUE(tool.FilterA_chk1->isChecked());
  EXPECT_EQ(tool.FilterA_LB3->currentRow(), 2);
  EXPECT_EQ(tool.FilterA_LB1->count(), TBrevantForm::kFilter3x3PresetCount);
  EXPECT_EQ(tool.FilterA_LB1->currentRow(), 15);
  EXPECT_EQ(std::memcmp(&before, &form->FilterASpec, sizeof before), 0);
}

TEST_F(Filter3x3FormTest, EditsListsAndSwitchWriteTheGroup) {
  TMenuFilterA tool(form.get(), nullptr);
  struct Step {
    const char* name;
    std::function<void()> act;
    std::function<bool()> holds;
  } steps[] = {
      {"a letter in a kernel box stores 0",
       [&] { tool.KernelBox(4)->setText("7x"); },
       [&] { return form->FilterASpec.Coef[4] == 0; }},
      {"a number in a kernel box",
       [&] { tool.KernelBox(8)->setText("-12"); },
       [&] { return form->FilterASpec.Coef[8] == -12; }},
      {"bias and divisor boxes",
       [&] { tool.FilterA_ed1->setText("40"); tool.FilterA_ed2->setText("3"); },
       [&] { return form->FilterASpec.Bias == 40 && form->FilterASpec.Divisor == 3; }},
      {"a preset switches the kind list to its kind",
       [&] { tool.FilterA_LB1->setCurrentRow(21); tool.Common_LBClick(tool.FilterA_LB1); },
       [&] { return form->FilterASpec.KindIndex == 3 && tool.FilterA_LB3->currentRow() == 3 &&
                    form->FilterASpec.PresetIndex == 21 && !form->FilterASpec.UserMode &&
                    tool.KernelBox(4)->text() == "4"; }},
      {"the kind list",
       [&] { tool.FilterA_LB3->setCurrentRow(5); tool.Common_LBClick(tool.FilterA_LB3); },
       [&] { return form->FilterASpec.KindIndex == 5; }},
      {"the wrap box",
       [&] { tool.FilterA_chk1->setChecked(true); },
       [&] { return form->FilterASpec.Wrap; }},
      {"User with no files changes only the mode",
       [&] { tool.FilterA_btn2->click(); },
       [&] { return form->FilterASpec.UserMode && tool.FilterA_LB2->count() == 0 &&
                    form->FilterASpec.KindIndex == 5 && form->FilterASpec.PresetIndex == 21; }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    EXPECT_TRUE(s.holds());
  }
}
