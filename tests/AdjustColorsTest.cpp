// Adjusting colours: each operation on chosen pixels against hand-worked
// values, the prepare step, the transparency and channel mix of the whole
// image, the brush road, and the tool form.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QToolButton>
#include <bit>
#include <cmath>

#include "PixelActionFixture.h"
#include "forms/AdjustForm.h"
#include "painting/Pixellib.h"
#include "shell/TxTrackBar.h"

namespace {

// The pixel-action fixture, used as it is under the name these tests share.
class AdjustTest : public PixelActionTest {};

// Brightness at +50 % of the pixel's own value: 1.5 p, held at 255.
int HalfBrighter(int p) { return std::min(255, p * 3 / 2); }

// ---- The operations ---------------------------------------------------------------

TEST_F(AdjustTest, OperationsGiveTheirValuesOnChosenPixels) {
  // Each row gives the operation kind (0 brightness, 1 colour stretch, 2 MinMedMax, 3 HSV, 4 LMH,
  // 5 gamma) and the three slider amounts in percent. ofMax chooses whether a percentage is taken
  // of the channel's maximum (255, or 360 for hue) or of a pixel value. in and out are the three
  // bytes of every pixel before and after.
  struct Case {
    const char* name;
    int kind;
    bool ofMax;
    int value[3];  // by channel index: value[2] is the first slider
    // The bytes follow the slider index: with {0, 0, 50} under Max % only byte 2 moves, 30 + 127 =
    // 157. For LMH the largest byte picks the class: up to 84 dark, 85 to 169 middle, 170 and up
    // light. That class's slider then shifts all three bytes by its percent of the byte with the
    // slider's index. For 170 that is value[0] = 50 % of 170, 85, so 170, 10 and 20 become 255
    // (held), 95 and 105.
    uint8_t in[3], out[3];
  } const cases[] = {
      {"brightness +100 % of the pixel doubles it, held at 255", 0, false, {100, 100, 100}, {100, 200, 50}, {200, 255, 100}},
      {"brightness -100 % of 255 gives black", 0, true, {-100, -100, -100}, {100, 200, 50}, {0, 0, 0}},
      {"brightness per channel: +50 % of 255 on red only", 0, true, {0, 0, 50}, {10, 20, 30}, {10, 20, 157}},
      {"brightness -25 % of the pixel", 0, false, {-25, -25, -25}, {100, 4, 255}, {75, 3, 191}},
      {"colour stretch +100 % pivots about 127.5", 1, false, {100, 100, 100}, {100, 200, 0}, {72, 255, 0}},
      {"colour stretch -50 % of the pixel pulls towards the middle", 1, false, {-50, -50, -50}, {200, 0, 128}, {163, 63, 127}},
      // Under "Max %" the pivot term and the amount's base cancel to a shift.
      {"colour stretch -50 % of 255 shifts by -63.75", 1, true, {-50, -50, -50}, {200, 0, 128}, {136, 0, 64}},
      {"colour stretch 0 changes nothing", 1, false, {0, 0, 0}, {1, 128, 254}, {1, 128, 254}},
      // Only the largest moves when the two others are equal; the third
      // slider's amount is weighed by the blue byte (10), not the red.
      {"rank: equal smaller channels", 2, false, {50, 50, 50}, {10, 10, 20}, {10, 10, 25}},
      // Each rank takes its slider, weighed by the base of the slider's own
      // index: smallest (blue) +25 % of red, middle (green) -50 % of green,
      // largest (red) +100 % of blue.
      {"rank: three distinct channels", 2, false, {100, -50, 25}, {30, 60, 90}, {52, 30, 120}},
      {"rank: a grey pixel stays", 2, true, {100, -100, 100}, {77, 77, 77}, {77, 77, 77}},
      {"rank: largest alone, others equal, max base", 2, true, {-10, 90, 90}, {200, 50, 50}, {174, 50, 50}},
      // The brightness class picks one slider for all three channels.
      {"LMH: largest 84 is dark, first slider", 4, false, {50, -100, 100}, {84, 10, 20}, {104, 30, 40}},
      {"LMH: largest 85 is middle, second slider", 4, false, {50, -100, 100}, {85, 10, 20}, {75, 0, 10}},
      {"LMH: largest 169 is middle", 4, false, {50, -100, 100}, {169, 10, 20}, {159, 0, 10}},
      {"LMH: largest 170 is light, third slider", 4, false, {50, -100, 100}, {170, 10, 20}, {255, 95, 105}},
      {"HSV: a grey pixel changes nothing", 3, true, {100, 100, 100}, {128, 128, 128}, {128, 128, 128}},
      {"HSV: saturation -100 % of the maximum gives the grey of the value", 3, true, {0, -100, 0}, {0, 0, 255}, {255, 255, 255}},
      {"HSV: value -100 % of the maximum gives black", 3, true, {-100, 0, 0}, {0, 0, 255}, {0, 0, 0}},
      {"HSV: hue +50 % of 360 turns red into cyan", 3, true, {0, 0, 50}, {0, 0, 255}, {255, 255, 0}},
      {"HSV: hue +50 % of itself turns green into cyan", 3, false, {0, 0, 50}, {0, 255, 0}, {255, 255, 0}},
      {"HSV: hue of red (0) scaled stays red", 3, false, {0, 0, 100}, {0, 0, 255}, {0, 0, 255}},
      // 240 + 240 is held at 360 (red), not turned round to 120 (green).
      {"HSV: hue beyond the circle is held at its end", 3, false, {0, 0, 100}, {255, 0, 0}, {0, 0, 255}},
      {"HSV: value +100 % of itself", 3, false, {100, 0, 0}, {0, 0, 100}, {0, 0, 200}},
      // g = 0.2 (bottom), 2.7 (middle), 5.2 (top), one per channel.
      {"gamma: the three ends of the sliders", 5, false, {-100, 0, 100}, {128, 128, 128}, {8, 198, 223}},
      {"gamma: black and white stay", 5, true, {-100, 0, 100}, {0, 255, 0}, {0, 255, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFilled(5, 3, c.in);
    PlainSettings();
    // The fields are, in order, Kind, AdjustOfMax, Value and Lock; Lock stays off so each slider
    // keeps its own amount.
    form->AdjustSpec = AdjustSpecStru{c.kind, c.ofMax, {c.value[0], c.value[1], c.value[2]}, false};
    form->ImgAppClick();
    // FirstDifferent returns an empty string only when every pixel of the 5 by 3 image holds out.
    EXPECT_EQ(FirstDifferent(5, 3, c.out), "") << "every pixel the same result";
  }
}

// Runs the gamma curve on a 256-pixel ramp whose three bytes all hold x, at five slider amounts
// including both ends. Every level's green byte is checked against the curve.
TEST_F(AdjustTest, GammaFollowsItsCurveOnEveryLevel) {
  // The direct curve: 255 (p / 255)^(1 / g), g from the slider's amount.
  const int values[] = {-100, -37, 0, 64, 100};
  for (int v : values) {
    SCOPED_TRACE(testing::Message() << "slider amount " << v);
    Open(256, 1);
    Plane& img = *form->CurrentDoc.ImageBmp;
    for (int x = 0; x < 256; ++x) std::memset(img.Row(0) + 3 * x, x, 3);
    form->CommitImage();
    PlainSettings();
    form->AdjustSpec = AdjustSpecStru{5, false, {v, v, v}, false};
    form->ImgAppClick();
    // The slider amount v maps linearly to g: -100 gives 0.2, -37 gives 1.775, 64 gives 4.3 and
    // 100 gives 5.2.
    const double g = (v + 100) * 0.025 + 0.2;
    for (int x = 0; x < 256; ++x) {
      // nearbyint rounds in the current rounding mode, by default to the nearest integer with ties
      // to even.
      const int expected = int(std::nearbyint(255 * std::pow(x / 255.0, 1 / g)));
      ASSERT_EQ(img.Row(0)[3 * x + 1], expected) << "level " << x;
    }
  }
}

// LPick and HPick hold each byte of the result between lo[i] and hi[i]. For brightness, +100 % of
// 100, 100 and 150 gives 200, 200 and 300, which the limits cut to 200, 180 and 255.
TEST_F(AdjustTest, ResultsAreHeldToTheChannelLimits) {
  struct Case {
    const char* name;
    int kind;
    uint8_t lo[3], hi[3], in[3], out[3];
  } const cases[] = {
      // +100 % overshoots every upper limit.
      {"brightness", 0, {10, 0, 0}, {200, 180, 255}, {100, 100, 150}, {200, 180, 255}},
      // A grey pixel is not adjusted, but the limits still apply.
      {"HSV grey under a lower limit", 3, {10, 0, 120}, {200, 180, 255}, {100, 100, 100}, {100, 100, 120}},
      {"HSV grey over an upper limit", 3, {0, 0, 0}, {200, 50, 255}, {100, 100, 100}, {100, 50, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFilled(3, 2, c.in);
    PlainSettings();
    form->LPick = MakeColorStru(c.lo[0], c.lo[1], c.lo[2]);
    form->HPick = MakeColorStru(c.hi[0], c.hi[1], c.hi[2]);
    form->AdjustSpec = AdjustSpecStru{c.kind, false, {100, 100, 100}, false};
    form->ImgAppClick();
    // A single inner pixel is compared, since every pixel starts with the same bytes.
    EXPECT_EQ(Bytes(Now(1, 1)), Bytes(c.out));
  }
}

// ---- The prepare step -----------------------------------------------------------

TEST_F(AdjustTest, PrepareChoosesTheOperationAndTakesTheAmounts) {
  // Kinds other than 3 turn the percentages into fractions of One, so 100 becomes One and -50
  // becomes -One / 2. HSV keeps them as they are, and any kind outside 0 to 5 falls back to
  // brightness.
  struct Case {
    int kind;
    PaintModeFn fn;
    int32_t amount[3];
  } const cases[] = {
      {0, TBrevantForm::AdjustBrightness, {TBrevantForm::One, -TBrevantForm::One / 2, 1048576}},
      {1, TBrevantForm::AdjustColorStretch, {TBrevantForm::One, -TBrevantForm::One / 2, 1048576}},
      {2, TBrevantForm::AdjustMinMedMax, {TBrevantForm::One, -TBrevantForm::One / 2, 1048576}},
      // HSV takes the percentages themselves.
      {3, TBrevantForm::AdjustHsv, {100, -50, 25}},
      {4, TBrevantForm::AdjustLmh, {TBrevantForm::One, -TBrevantForm::One / 2, 1048576}},
      {5, TBrevantForm::AdjustGamma, {TBrevantForm::One, -TBrevantForm::One / 2, 1048576}},
      // Outside the list: brightness.
      {6, TBrevantForm::AdjustBrightness, {TBrevantForm::One, -TBrevantForm::One / 2, 1048576}},
      {-1, TBrevantForm::AdjustBrightness, {TBrevantForm::One, -TBrevantForm::One / 2, 1048576}},
  };
  form->FPick = MakeColorStru(1, 2, 3);
  // The fields are the three channel switches, transparency 40 %, mutation 100 % and variation 7;
  // the expectations below read them back.
  form->ChannelSpec = ChannelSpecStru{true, false, true, 40, 100, 7};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    form->AdjustSpec = AdjustSpecStru{c.kind, true, {100, -50, 25}, false};
    // Cleared each round so every call of PrepareAdjustColors must set the brush procedure again.
    form->BrushPixelProc = nullptr;
    // Filled with 9s so each round shows the prepare step copying FPick's bytes into WorkColor.
    form->WorkColor = MakeColorStru(9, 9, 9);
    form->PrepareAdjustColors();
    EXPECT_EQ(form->PixelOpProc, c.fn);
    EXPECT_EQ(form->BrushPixelProc, &TBrevantForm::AdjustBrushPixel);
    EXPECT_EQ(form->PixelOp.Spec.AdjustKind, c.kind);
    EXPECT_EQ(form->PixelOp.Spec.AdjustOfMax, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(form->PixelOp.Spec.Amount[i], c.amount[i]) << "amount " << i;
    EXPECT_EQ(form->WorkColor.B, 1);
    EXPECT_EQ(form->WorkColor.G, 2);
    EXPECT_EQ(form->WorkColor.R, 3);
    // The common step ran: the channel dialog's settings are in force.
    EXPECT_EQ(form->Stroke.Transparency, TBrevantForm::PercentToOne(40));
    EXPECT_EQ(form->Stroke.MutationBits, 8);
    EXPECT_FALSE(form->PixelOp.channels[1]);
  }
}

// Amounts beyond the sliders' range are held to ±100 % before scaling: 250 gives One, and -1000
// and INT32_MIN give -One.
TEST_F(AdjustTest, PrepareHoldsDamagedAmountsToTheSliders) {
  form->AdjustSpec = AdjustSpecStru{0, false, {250, -1000, INT32_MIN}, false};
  form->PrepareAdjustColors();
  EXPECT_EQ(form->PixelOp.Spec.Amount[0], TBrevantForm::One);
  EXPECT_EQ(form->PixelOp.Spec.Amount[1], -TBrevantForm::One);
  EXPECT_EQ(form->PixelOp.Spec.Amount[2], -TBrevantForm::One);
}

// ---- The whole image --------------------------------------------------------------

TEST_F(AdjustTest, TransparencyAndChannelsMixTheResultWithThePicture) {
  // Each row gives the three channel switches, the transparency percent and which of the three
  // bytes must end changed. At 100 % transparency all three keep the picture's values.
  ExpectChannelMix(
      {
          {"opaque", true, true, true, 0, {true, true, true}},
          {"fully transparent", true, true, true, 100, {false, false, false}},
          {"green only", false, true, false, 0, {false, true, false}},
          {"blue and red", true, false, true, 0, {true, false, true}},
      },
      7, 5,
      [&] {
        // +50 % of the pixel's own value, so a changed byte holds HalfBrighter of its old value.
        form->AdjustSpec = AdjustSpecStru{0, false, {50, 50, 50}, false};
        form->ImgAppClick();
      },
      [&](int x, int r, int i) { return HalfBrighter(Before(x, r)[i]); }, true);
}

TEST_F(AdjustTest, VariationAndMutationStillApplyToAnUnchangedResult) {
  // Brightness 0 leaves every byte at 100; what moves it is the channel
  // dialog's variation or mutation alone.
  struct Case {
    const char* name;
    // allowed judges each byte after the pass; every one of the 9 by 7 by 3 bytes must pass it.
    int mutation, vary;
    bool (*allowed)(int v);  // the byte after the pass
  } const cases[] = {
      // 8 bits: one bit of the byte inverted, or (k = 8) none.
      {"mutation 100 %", 100, 0, [](int v) { return std::popcount(unsigned(v ^ 100)) <= 1; }},
      // Jitter 3 - rand % 6: -2 .. +3, the same for the three bytes.
      {"variation 3", 0, 3, [](int v) { return v >= 98 && v <= 103; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFilled(9, 7, {100, 100, 100});
    PlainSettings();
    // A fixed seed makes the random draws the same on every run.
    SeedRand(5);
    form->ChannelSpec = ChannelSpecStru{true, true, true, 0, c.mutation, c.vary};
    form->AdjustSpec = AdjustSpecStru{0, false, {0, 0, 0}, false};
    form->ImgAppClick();
    int moved = 0;
    for (int r = 0; r < 7; ++r)
      for (int x = 0; x < 9; ++x)
        for (int i = 0; i < 3; ++i) {
          const int v = Now(x, r)[i];
          EXPECT_TRUE(c.allowed(v)) << "pixel " << x << ", plane row " << r << " channel " << i << ": " << v;
          moved += v != 100;
        }
    // 9 * 7 * 3 / 4 is 189 / 4 in integers, 47, so more than 47 of the 189 bytes must differ from
    // 100.
    EXPECT_GT(moved, 9 * 7 * 3 / 4) << "most bytes moved";
  }
}

// Under rmMaxAbove at 120 only the pixels for which MaxAbove(x, r, 120) holds are brightened; the
// rest keep their bytes.
TEST_F(AdjustTest, RestrictionSkipsThePixelsThatFailIt) {
  OpenPattern(9, 6);
  PlainSettings();
  form->RestrictSpec = RestrictSpecStru{120, rmMaxAbove};
  form->AdjustSpec = AdjustSpecStru{0, false, {50, 50, 50}, false};
  form->ImgAppClick();
  EXPECT_EQ(FirstWrongByte(9, 6,
                           [&](int x, int r, int i) {
                             const int o = Before(x, r)[i];
                             return MaxAbove(x, r, 120) ? HalfBrighter(o) : o;
                           }),
            "");
  // The fixture shows both kinds.
  const int changed = CountMaxAbove(120, 0, 8, 0, 5);
  EXPECT_GT(changed, 0);
  // 9 * 6 is all 54 pixels, so some pixels pass the test and some fail it.
  EXPECT_LT(changed, 9 * 6);
}

// With every page closed, Apply must neither fail nor show any message.
TEST_F(AdjustTest, NoImageNoChangeNoMessage) {
  form->CloseAllPages();
  ASSERT_FALSE(form->HasImage());
  form->ImgAppClick();
  EXPECT_TRUE(shown.empty());
}

// ---- Under the brush --------------------------------------------------------------

TEST_F(AdjustTest, AStrokePaintsTheWholeImageResultUnderThePathOnly) {
  struct Case {
    const char* name;
    int restrictMode;
  } const cases[] = {
      {"no restriction", rmNone},
      // The brush tests the backup pixel like the whole image does.
      {"max above 120", rmMaxAbove},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPattern(40, 30);
    PlainSettings();
    form->RestrictSpec = RestrictSpecStru{120, c.restrictMode};
    form->BrushSpec = RoundBrush(3);
    form->AdjustSpec = AdjustSpecStru{0, false, {50, 50, 50}, false};
    // A round brush of radius 3 is drawn along y 10 from x 5 to x 33, with the adjust action and
    // its prepare step.
    StrokeAlongRow(amAdjust, &TBrevantForm::PrepareAdjustColors, 5, 33, 10, 2);
    const int maxY = form->CurDoc->MaxY;
    // The stroke's y of 10 is checked on plane row MaxY - 10.
    const int r = maxY - 10;
    EXPECT_EQ(FirstWrongByte(5, 33, r, r,
                             [&](int x, int, int i) {
                               const int o = Before(x, r)[i];
                               return c.restrictMode == rmNone || MaxAbove(x, r, 120) ? HalfBrighter(o) : o;
                             }),
              "");
    if (c.restrictMode != rmNone) {
      // Fewer than the stroke's 29 pixels pass the test, so the restriction really kept some of
      // them.
      EXPECT_LT(CountMaxAbove(120, 5, 33, r, r), 33 - 5 + 1) << "some pixels kept";
    }
    // Rows at y 20 and y 2 lie more than the brush radius from the stroke, so nothing on them may
    // change.
    EXPECT_EQ(Changed(40, maxY - 20, maxY - 20), "");
    EXPECT_EQ(Changed(40, maxY - 2, maxY - 2), "");
  }
}

// ---- The tool form ----------------------------------------------------------------

class AdjustFormTest : public ToolFormTest<TMenuAdjust> {
protected:
  // Packs the whole spec into one tuple so a single EXPECT_EQ compares every field.
  static std::tuple<int, bool, int, int, int, bool> Fields(const AdjustSpecStru& s) {
    return {s.Kind, s.AdjustOfMax, s.Value[0], s.Value[1], s.Value[2], s.Lock};
  }
  // Slider positions in slider order 0, 1, 2, which is the reverse of the Value order.
  static std::vector<int> Positions(const TMenuAdjust& f) {
    return {f.Adjust_trk[0]->value(), f.Adjust_trk[1]->value(), f.Adjust_trk[2]->value()};
  }
  static std::vector<QString> Labels(const TMenuAdjust& f) {
    return {f.Adjust_lab[0]->text(), f.Adjust_lab[1]->text(), f.Adjust_lab[2]->text()};
  }
};

TEST_F(AdjustFormTest, ListHoldsTheSixOperations) {
  ExpectListItems(Make()->Adjust_LB1, 6,
                  {{0, "Brightness"}, {1, "Color stretch"}, {2, "MinMedMax"}, {3, "HSV"}, {4, "LMH"}, {5, "Gamma"}});
}

// Comparing the whole spec after Make catches any value the widgets' handlers write back while the
// form fills them in.
TEST_F(AdjustFormTest, MadeFormShowsTheGroupAndWritesNothingBack) {
  const AdjustSpecStru cases[] = {
      {0, false, {0, 0, 0}, false},
      {3, true, {10, -20, 30}, true},
      {5, false, {-100, 100, 7}, false},
      {2, true, {55, 0, -1}, false},
  };
  for (const AdjustSpecStru& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.Kind << " values " << c.Value[0] << "," << c.Value[1] << ","
                                    << c.Value[2]);
    form->AdjustSpec = c;
    auto f = Make();
    EXPECT_EQ(Fields(form->AdjustSpec), Fields(c));
    EXPECT_EQ(TBrevantForm::SelectedListIndex(f->Adjust_LB1, false), c.Kind);
    EXPECT_EQ(f->Adjust_rbt2->isChecked(), c.AdjustOfMax);
    EXPECT_EQ(f->Adjust_rbt1->isChecked(), !c.AdjustOfMax);
    EXPECT_EQ(f->Adjust_chk1->isChecked(), c.Lock);
    // Slider k shows Value[2 - k] negated.
    EXPECT_EQ(Positions(*f), (std::vector<int>{-c.Value[2], -c.Value[1], -c.Value[0]}));
  }
}

// Slider k writes minus its position into Value[2 - k]. Slider 0 at -100 sets Value[2] to 100 and
// its label to "100"; slider 1 at 37 sets Value[1] to -37.
TEST_F(AdjustFormTest, EachSliderWritesItsOwnValueNegated) {
  struct Case {
    int slider, position;
    int value[3];  // the group's values afterwards
    const char* label;
  } const cases[] = {
      {0, -100, {0, 0, 100}, "100"},
      {1, 37, {0, -37, 0}, "-37"},
      {2, -5, {5, 0, 0}, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "slider " << c.slider << " to " << c.position);
    form->AdjustSpec = AdjustSpecStru{0, false, {0, 0, 0}, false};
    auto f = Make();
    f->Adjust_trk[size_t(c.slider)]->setValue(c.position);
    EXPECT_EQ(form->AdjustSpec.Value[0], c.value[0]);
    EXPECT_EQ(form->AdjustSpec.Value[1], c.value[1]);
    EXPECT_EQ(form->AdjustSpec.Value[2], c.value[2]);
    EXPECT_EQ(f->Adjust_lab[size_t(c.slider)]->text().toStdString(), c.label);
    // The others stay where they were.
    for (int k = 0; k < 3; ++k)
      if (k != c.slider) {
        EXPECT_EQ(f->Adjust_trk[size_t(k)]->value(), 0) << "slider " << k;
      }
  }
}

// With Lock on, moving slider 1 to -40 moves the other two there as well. All three values become
// 40, replacing 3, 2 and 1.
TEST_F(AdjustFormTest, LockMovesAllSlidersTogether) {
  form->AdjustSpec = AdjustSpecStru{0, false, {3, 2, 1}, true};
  auto f = Make();
  f->Adjust_trk[1]->setValue(-40);
  EXPECT_EQ(Positions(*f), (std::vector<int>{-40, -40, -40}));
  EXPECT_EQ(form->AdjustSpec.Value[0], 40);
  EXPECT_EQ(form->AdjustSpec.Value[1], 40);
  EXPECT_EQ(form->AdjustSpec.Value[2], 40);
  EXPECT_EQ(Labels(*f), (std::vector<QString>{"40", "40", "40"}));
}

// Button k zeroes slider k and with it Value[2 - k]; with Lock on all three go to 0. Button 2
// clears Value[0], leaving positions -30, -20 and 0.
TEST_F(AdjustFormTest, ResetButtonsZeroOneSliderOrWithLockAll) {
  struct Case {
    bool lock;
    int button;
    int value[3];
    std::vector<int> positions;
  } const cases[] = {
      // Button 0 belongs to slider 0, which holds Value[2].
      {false, 0, {10, 20, 0}, {-0, -20, -10}},
      {false, 2, {0, 20, 30}, {-30, -20, 0}},
      {true, 1, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lock " << c.lock << " button " << c.button);
    form->AdjustSpec = AdjustSpecStru{0, false, {10, 20, 30}, c.lock};
    auto f = Make();
    f->Adjust_btn[size_t(c.button)]->click();
    EXPECT_EQ(form->AdjustSpec.Value[0], c.value[0]);
    EXPECT_EQ(form->AdjustSpec.Value[1], c.value[1]);
    EXPECT_EQ(form->AdjustSpec.Value[2], c.value[2]);
    EXPECT_EQ(Positions(*f), c.positions);
    EXPECT_EQ(f->Adjust_lab[size_t(c.button)]->text().toStdString(), "0");
  }
}

// Choosing a row sets Kind and the three button captions; only gamma (5) hides the two base radio
// buttons.
TEST_F(AdjustFormTest, TheOperationSetsTheCaptionsAndTheBaseChoice) {
  struct Case {
    int kind;
    const char* captions[3];
    bool radios;
  } const cases[] = {
      {0, {"R", "G", "B"}, true},   {1, {"R", "G", "B"}, true},   {2, {"Mi", "Me", "Ma"}, true},
      {3, {"H", "S", "V"}, true},   {4, {"L", "M", "H"}, true},   {5, {"R", "G", "B"}, false},
      // Gamma hides the base choice; another operation shows it again.
      {0, {"R", "G", "B"}, true},
  };
  auto f = Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    f->Adjust_LB1->setCurrentRow(c.kind);
    EXPECT_EQ(form->AdjustSpec.Kind, c.kind);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f->Adjust_btn[size_t(k)]->text(), c.captions[k]) << "button " << k;
    EXPECT_EQ(!f->Adjust_rbt1->isHidden(), c.radios);
    EXPECT_EQ(!f->Adjust_rbt2->isHidden(), c.radios);
  }
}

TEST_F(AdjustFormTest, GammaLabelsShowOneDigitRoundedHalfAway) {
  struct Case {
    int position;
    const char* label;
  } const cases[] = {
      {100, "0.20"}, {0, "3.00"}, {-100, "5.00"},
      // g = 0.25, 1.5, 2.5, 3.5 and 4.5: decimal ties go up.
      {98, "0.30"}, {48, "2.00"}, {8, "3.00"}, {-32, "4.00"}, {-72, "5.00"},
  };
  form->AdjustSpec = AdjustSpecStru{5, false, {0, 0, 0}, false};
  auto f = Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position);
    f->Adjust_trk[1]->setValue(c.position);
    EXPECT_EQ(f->Adjust_lab[1]->text().toStdString(), c.label);
  }
  // Leaving gamma shows the amounts again.
  f->Adjust_LB1->setCurrentRow(0);
  // The last position, -72, left Value[1] at 72, which the label shows as a plain amount once
  // gamma is left.
  EXPECT_EQ(f->Adjust_lab[1]->text().toStdString(), "72");
}

// rbt2 sets AdjustOfMax and rbt1 clears it; the lock box is separate and keeps its state across
// the radio change.
TEST_F(AdjustFormTest, RadioButtonsAndLockWriteTheirFields) {
  form->AdjustSpec = AdjustSpecStru{0, false, {0, 0, 0}, false};
  auto f = Make();
  f->Adjust_rbt2->setChecked(true);
  EXPECT_TRUE(form->AdjustSpec.AdjustOfMax);
  f->Adjust_chk1->setChecked(true);
  EXPECT_TRUE(form->AdjustSpec.Lock);
  f->Adjust_rbt1->setChecked(true);
  EXPECT_FALSE(form->AdjustSpec.AdjustOfMax);
  EXPECT_TRUE(form->AdjustSpec.Lock);
}

}  // namespace
