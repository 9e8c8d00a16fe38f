// Colour manipulation: each operation on chosen pixels in B, G, R order, the
// prepare step, the whole image against the brush (the restriction counts in
// one and not in the other), and the tool form.
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QStackedWidget>
#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

#include "PixelActionFixture.h"
#include "forms/ColorsForm.h"
#include "forms/RestrictForm.h"
#include "painting/Pixellib.h"
#include "shell/TColor.h"

namespace {


// The defaults of the group: grey, silver, red, yellow.
constexpr ColorsSpecStru kDefaults{0, 0, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FFFF};

// Gives each operation test fixed foreground and background picks and the default colour group, so
// only Kind and Tolerance vary per case.
class ColorsTest : public PixelActionTest {
protected:
  void PlainSettings() override {
    PixelActionTest::PlainSettings();
    // MakeColorStru takes B, G, R, so the foreground is blue 10, green 20, red 30, which the
    // inputs below match byte for byte.
    form->FPick = MakeColorStru(10, 20, 30);
    form->BPick = MakeColorStru(200, 210, 220);
    form->ColorsSpec = kDefaults;
  }
};

// ---- The operations ---------------------------------------------------------------

TEST_F(ColorsTest, OperationsRearrangeTheChannelsInBgrOrder) {
  // Foreground (10, 20, 30), background (200, 210, 220), both B, G, R.
  struct Case {
    const char* name;
    // Tolerance is the allowed distance per byte: in "within 5", 13 is within 5 of the
    // foreground's 10 and becomes 200, 207 is within 5 of the background's 210 and becomes 20, and
    // 36 is 6 from 30, so it stays.
    int kind, tolerance;
    // Both arrays are in B, G, R byte order, and every pixel of the filled picture is expected to
    // end as out.
    uint8_t in[3], out[3];
  } const cases[] = {
      {"exchange red and green", 0, 0, {10, 20, 30}, {10, 30, 20}},
      {"exchange green and blue", 1, 0, {10, 20, 30}, {20, 10, 30}},
      {"exchange blue and red", 2, 0, {10, 20, 30}, {30, 20, 10}},
      {"max red green", 3, 0, {10, 20, 30}, {10, 30, 30}},
      {"max green blue", 4, 0, {10, 20, 30}, {20, 20, 30}},
      {"max blue red", 5, 0, {10, 20, 30}, {30, 20, 30}},
      {"max of all", 6, 0, {10, 20, 30}, {30, 30, 30}},
      {"min red green", 7, 0, {10, 20, 30}, {10, 20, 20}},
      {"min green blue", 8, 0, {10, 20, 30}, {10, 10, 30}},
      {"min blue red", 9, 0, {10, 20, 30}, {10, 20, 10}},
      {"min of all", 10, 0, {10, 20, 30}, {10, 10, 10}},
      // The first of the equal smallest (blue) takes the largest.
      {"min-max, equal smallest", 11, 0, {5, 9, 5}, {9, 5, 5}},
      {"min-max, equal largest", 11, 0, {9, 5, 9}, {5, 9, 9}},
      {"min-max, distinct", 11, 0, {30, 10, 20}, {10, 30, 20}},
      {"min-max, grey", 11, 0, {7, 7, 7}, {7, 7, 7}},
      {"min-max, black", 11, 0, {0, 0, 0}, {0, 0, 0}},
      {"min-max, white", 11, 0, {255, 255, 255}, {255, 255, 255}},
      // Blue takes red, green takes blue, red takes green.
      {"circular", 12, 0, {10, 20, 30}, {30, 10, 20}},
      // Byte by byte: a foreground byte becomes the background's and back.
      {"F/B bytes, exact", 13, 0, {10, 210, 99}, {200, 20, 99}},
      {"F/B bytes, within 5", 13, 5, {13, 207, 36}, {200, 20, 36}},
      {"F/B bytes, near both: the foreground test wins", 13, 255, {0, 128, 255}, {200, 210, 220}},
      // Whole colours.
      {"F/B colours, the foreground", 14, 0, {10, 20, 30}, {200, 210, 220}},
      {"F/B colours, the background", 14, 0, {200, 210, 220}, {10, 20, 30}},
      {"F/B colours, one byte off", 14, 0, {10, 20, 31}, {10, 20, 31}},
      {"F/B colours, within 1", 14, 1, {11, 19, 31}, {200, 210, 220}},
      {"F/B colours, two bytes near, one far", 14, 100, {10, 20, 200}, {10, 20, 200}},
      {"F/B colours, near both", 14, 255, {99, 99, 99}, {200, 210, 220}},
      // Grey 128 .. silver 192 become red's bytes (0, 0, 255).
      {"cast inside the band, ends included", 15, 0, {128, 192, 100}, {0, 0, 100}},
      {"cast just outside", 15, 0, {127, 193, 150}, {127, 193, 255}},
      // 200 > 192 becomes yellow's 0; 100 <= 128 red's 0; 50 <= 128 red's
      // 255, which is above 192 and becomes yellow's 255.
      {"threshold", 16, 0, {200, 100, 50}, {0, 0, 255}},
      {"threshold between", 16, 0, {150, 128, 129}, {150, 0, 129}},
  };
  // Each case opens a fresh filled picture and resets the settings, so no case sees an earlier
  // case's result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFilled(5, 3, c.in);
    PlainSettings();
    form->ColorsSpec.Kind = c.kind;
    form->ColorsSpec.Tolerance = c.tolerance;
    form->ExchAppClick();
    EXPECT_EQ(FirstDifferent(5, 3, c.out), "") << "every pixel the same result";
  }
}

// The maxima, the minima and the min-max exchange over every rank order of
// the channels: one pixel per order of three distinct values, so that an
// operation reading a wrong channel, or leaving one it should replace,
// shows in some order whichever channel holds what.
TEST_F(ColorsTest, MaximaAndMinimaHoldForEveryRankOrderOfTheChannels) {
  // These are byte positions within a pixel, so blue is byte 0 and red byte 2.
  constexpr int kB = 0, kG = 1, kR = 2;
  enum class Op { Max, Min, Exchange };
  struct Case {
    int kind;
    const char* item;
    Op op;
    std::vector<int> channels;  // the channels it takes part in; the others keep their byte
  } const cases[] = {
      {3, "Max (Red, Green)", Op::Max, {kR, kG}},           {4, "Max (Green, Blue)", Op::Max, {kG, kB}},
      {5, "Max (Blue, Red)", Op::Max, {kB, kR}},            {6, "Max (Red, Green, Blue)", Op::Max, {kR, kG, kB}},
      {7, "Min (Red, Green)", Op::Min, {kR, kG}},           {8, "Min (Green, Blue)", Op::Min, {kG, kB}},
      {9, "Min (Blue, Red)", Op::Min, {kB, kR}},            {10, "Min (Red, Green, Blue)", Op::Min, {kR, kG, kB}},
      {11, "MinMax: the largest and the smallest exchange", Op::Exchange, {kR, kG, kB}},
  };
  // Starting from the sorted values, next_permutation walks every order once, which gives six
  // pixels in one row.
  std::vector<std::array<uint8_t, 3>> orders;  // B, G, R
  std::array<uint8_t, 3> v = {10, 20, 30};
  do orders.push_back(v);
  while (std::next_permutation(v.begin(), v.end()));
  ASSERT_EQ(orders.size(), 6u);
  const int w = int(orders.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Open(w, 1);
    // With one row, memory row 0 is the only row, so each pixel's bytes are written directly as B,
    // G, R.
    for (int x = 0; x < w; ++x) std::memcpy(form->CurrentDoc.ImageBmp->Row(0) + 3 * x, orders[size_t(x)].data(), 3);
    form->CommitImage();
    // The snapshot is taken after the commit, so Before() returns the written orders that the
    // expectation below is computed from.
    Snapshot();
    PlainSettings();
    form->ColorsSpec.Kind = c.kind;
    form->ExchAppClick();
    EXPECT_EQ(FirstWrongByte(w, 1,
                             [&](int x, int, int i) {
                               const uint8_t* in = Before(x, 0);
                               // Bytes outside the operation's channels must keep their input
                               // value. For example, Max (Red, Green) leaves blue alone.
                               if (std::find(c.channels.begin(), c.channels.end(), i) == c.channels.end()) return int(in[i]);
                               uint8_t lo = 255, hi = 0;
                               for (int k : c.channels) lo = std::min(lo, in[k]), hi = std::max(hi, in[k]);
                               switch (c.op) {
                                 case Op::Max: return int(hi);
                                 case Op::Min: return int(lo);
                                 // The byte holding the largest value takes the smallest and the
                                 // reverse, while the middle one stays. For example, B, G, R = 30,
                                 // 10, 20 becomes 10, 30, 20.
                                 case Op::Exchange: return int(in[i] == hi ? lo : in[i] == lo ? hi : in[i]);
                               }
                               return -1;
                             }),
              "");
  }
}

TEST_F(ColorsTest, ThresholdTestsTheUpperBoundOnTheReplacedValue) {
  // A lower value (white) above the upper threshold (192) ends as the upper
  // value (grey 64); a byte between the thresholds stays.
  OpenFilled(4, 3, {10, 150, 250});
  PlainSettings();
  // Thresholds 128 and 192, lower value white, upper value grey 64. 10 is at most 128, so it
  // becomes 255, which is above 192 and becomes 64. 250 becomes 64 directly, and 150 stays.
  form->ColorsSpec = ColorsSpecStru{16, 0, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x404040};
  form->ExchAppClick();
  EXPECT_EQ(FirstDifferent(4, 3, {64, 150, 64}), "");
}

// A circular shift returns after three passes and each exchange after two, so the picture must
// match its state before the first pass.
TEST_F(ColorsTest, RepeatedRearrangementsGiveThePictureBack) {
  struct Case {
    const char* name;
    int kind, times;
  } const cases[] = {
      {"circular three times", 12, 3},
      {"exchange red and green twice", 0, 2},
      {"exchange green and blue twice", 1, 2},
      {"exchange blue and red twice", 2, 2},
      {"min-max twice", 11, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPattern(7, 4);
    PlainSettings();
    form->ColorsSpec.Kind = c.kind;
    for (int k = 0; k < c.times; ++k) {
      form->ExchAppClick();
      if (k == 0) {
        // Checking that the first pass changes pixel (0, 0) ensures that a no-op cannot pass as a
        // round trip.
        EXPECT_NE(std::memcmp(Now(0, 0), Before(0, 0), 3), 0) << "the first pass changes the pixel";
      }
    }
    EXPECT_EQ(Changed(7, 0, 3), "");
  }
}

TEST_F(ColorsTest, ResultsAreHeldToTheChannelLimits) {
  OpenFilled(3, 2, {10, 20, 30});
  PlainSettings();
  // LPick and HPick bound each channel: max of all gives 30, 30, 30, the green upper bound 25
  // lowers green, and blue's lower bound 15 does not touch 30.
  form->LPick = MakeColorStru(15, 0, 0);
  form->HPick = MakeColorStru(255, 25, 255);
  form->ColorsSpec.Kind = 6;  // max of all: 30 everywhere, then the limits
  form->ExchAppClick();
  EXPECT_EQ(Bytes(Now(2, 1)), "30,25,30");
}

// ---- The prepare step -----------------------------------------------------------

TEST_F(ColorsTest, PrepareChoosesTheOperationAndSplitsTheColours) {
  // Each kind is paired with the pixel function prepare must choose, and kinds past the end or
  // negative fall back to ColorsExchRG.
  struct Case {
    int kind;
    PaintModeFn fn;
  } const cases[] = {
      {0, TBrevantForm::ColorsExchRG},   {5, TBrevantForm::ColorsMaxBR},        {11, TBrevantForm::ColorsMinMax},
      {12, TBrevantForm::ColorsCircular}, {14, TBrevantForm::ColorsExchFBColors}, {16, TBrevantForm::ColorsThreshold},
      // Outside the list: the first operation.
      {17, TBrevantForm::ColorsExchRG},  {-3, TBrevantForm::ColorsExchRG},
  };
  form->FPick = MakeColorStru(1, 2, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    // The tolerance of 300 is expected back as 255 in ColorsWork, so prepare clamps it.
    form->ColorsSpec = ColorsSpecStru{c.kind, 300, 0x010203, 0x040506, 0x0000FF, 0x00FFFF};
    // Clearing the brush procedure first proves that prepare itself sets ColorsBrushPixel.
    form->BrushPixelProc = nullptr;
    form->PrepareColorManipulation();
    EXPECT_EQ(form->PixelOpProc, c.fn);
    EXPECT_EQ(form->BrushPixelProc, &TBrevantForm::ColorsBrushPixel);
    const auto& w = TBrevantForm::ColorsWork;
    EXPECT_EQ(w.Kind, c.kind);
    EXPECT_EQ(w.Tolerance, 255);
    // 0x00BBGGRR: the bytes in B, G, R order.
    EXPECT_EQ(Bytes(std::array<uint8_t, 3>{w.Lower.B, w.Lower.G, w.Lower.R}.data()), "1,2,3");
    EXPECT_EQ(Bytes(std::array<uint8_t, 3>{w.Upper.B, w.Upper.G, w.Upper.R}.data()), "4,5,6");
    // The casting colour 0x0000FF has its low byte as red, so split into B, G, R it reads 0, 0,
    // 255.
    EXPECT_EQ(Bytes(std::array<uint8_t, 3>{w.Cast.B, w.Cast.G, w.Cast.R}.data()), "0,0,255");
    EXPECT_EQ(Bytes(std::array<uint8_t, 3>{w.UpperValue.B, w.UpperValue.G, w.UpperValue.R}.data()), "0,255,255");
    // WorkColor takes the foreground pick, whose red is the third argument, 3.
    EXPECT_EQ(form->WorkColor.R, 3);
  }
}

// ---- The whole image and the brush ---------------------------------------------------

TEST_F(ColorsTest, TransparencyAndChannelsMixTheResultWithThePicture) {
  // Going by the rows' names, an opaque pass changes every channel, full transparency changes
  // none, and a blue-only pass changes just blue.
  ExpectChannelMix(
      {
          {"opaque", true, true, true, 0, {true, true, true}},
          {"fully transparent", true, true, true, 100, {false, false, false}},
          {"blue only", true, false, false, 0, {true, false, false}},
      },
      7, 5,
      [&] {
        // Kind 2 exchanges blue and red, so channel i of the result is byte 2 - i of the picture
        // before, as the expectation reads.
        form->ColorsSpec.Kind = 2;
        form->ExchAppClick();
      },
      [&](int x, int r, int i) { return Before(x, r)[2 - i]; }, true);
}

TEST_F(ColorsTest, RestrictionCountsForTheWholeImageButNotUnderTheBrush) {
  struct Case {
    const char* name;
    bool brush;
  } const cases[] = {{"whole image", false}, {"brush", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPattern(40, 30);
    PlainSettings();
    // Only pixels whose maximum channel is above 120 qualify, which MaxAbove mirrors in the
    // expectation.
    form->RestrictSpec = RestrictSpecStru{120, rmMaxAbove};
    form->ColorsSpec.Kind = 2;
    int row = 0, from = 0, to = 39;
    if (c.brush) {
      form->BrushSpec = RoundBrush(3);
      from = 4;
      to = 34;
      // The brush covers columns 4 to 34, and the check below is limited to that span.
      StrokeAlongRow(amColors, &TBrevantForm::PrepareColorManipulation, from, to, 12, 2);
      // The stroke's row 12 counted from the top is memory row MaxY - 12, where Before() and Now()
      // read.
      row = form->CurDoc->MaxY - 12;
    } else {
      form->ExchAppClick();
      row = 12;
    }
    EXPECT_EQ(FirstWrongByte(from, to, row, row,
                             [&](int x, int r, int i) {
                               // Under the brush every pixel is swapped whatever the restriction
                               // says; for the whole image only pixels passing MaxAbove swap blue
                               // and red, and the others keep their bytes.
                               return Before(x, r)[c.brush || MaxAbove(x, r, 120) ? 2 - i : i];
                             }),
              "");
    // At least one checked pixel must fail the restriction, otherwise both cases would look the
    // same and the test would prove nothing.
    EXPECT_LT(CountMaxAbove(120, from, to, row, row), to - from + 1)
        << "the fixture holds pixels that fail the restriction";
    if (c.brush) {
      // Away from the stroke nothing changed.
      const int far = form->CurDoc->MaxY - 25;
      EXPECT_EQ(Changed(40, far, far), "");
    }
  }
}

TEST_F(ColorsTest, BrushAtHalfCapacityMixesTheResultWithTheBackup) {
  // Exchanging blue and red turns 40, 0, 200 into 200, 0, 40, which is then mixed half and half
  // with the backup.
  OpenFilled(40, 30, {40, 0, 200});
  PlainSettings();
  form->BrushSpec = RoundBrush(3, TBrevantForm::One / 2);
  form->ColorsSpec.Kind = 2;
  StrokeAlongRow(amColors, &TBrevantForm::PrepareColorManipulation, 10, 20, 15, 10);
  // Level 255: s = 256 x One/2 >> 8 = One/2; each product shifted down on
  // its own: 200/2 + 40/2 and 40/2 + 200/2.
  EXPECT_EQ(Bytes(Now(15, form->CurDoc->MaxY - 15)), "120,0,120");
}

// ---- The tool form ----------------------------------------------------------------

class ColorsFormTest : public ToolFormTest<TMenuColors> {};

TEST_F(ColorsFormTest, ListHoldsTheSeventeenOperations) {
  // The list must hold 17 items, and the four spot-checked texts must match exactly as written.
  ExpectListItems(Make()->Colors_LB1, 17,
                  {{0, "Exchange Red & Green channel"},
                   {6, "Max (Red, Green. Blue)"},
                   {13, "Exchange F.color & B.color bytes"},
                   {16, "Treshold"}});
}

TEST_F(ColorsFormTest, MadeFormShowsTheGroupAndWritesNothingBack) {
  const ColorsSpecStru cases[] = {
      kDefaults,
      {13, 17, 0x010203, 0x040506, 0x070809, 0x0A0B0C},
      {16, 255, 0xFFFFFF, 0, 0x123456, 0x654321},
  };
  for (const ColorsSpecStru& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.Kind);
    form->ColorsSpec = c;
    auto f = Make();
    const ColorsSpecStru& s = form->ColorsSpec;
    // Making the form must leave ColorsSpec exactly as set, field by field.
    EXPECT_EQ(std::tie(s.Kind, s.Tolerance, s.LowerThreshold, s.UpperThreshold, s.CastingColor, s.UpperValue),
              std::tie(c.Kind, c.Tolerance, c.LowerThreshold, c.UpperThreshold, c.CastingColor, c.UpperValue));
    EXPECT_EQ(TBrevantForm::SelectedListIndex(f->Colors_LB1, false), c.Kind);
    EXPECT_EQ(f->Colors_ed2->value(), c.Tolerance);
    const TColor colours[] = {c.LowerThreshold, c.UpperThreshold, c.CastingColor, c.UpperValue};
    // The four shapes show, in order, the lower threshold, upper threshold, casting colour and
    // upper value.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(ToTColor(f->Colors_shp[size_t(k)]->Color()), colours[k]) << "shape " << k;
  }
}

TEST_F(ColorsFormTest, TheOperationShowsOnlyWhatItUses) {
  struct Case {
    int kind;
    int page;
    const char* thirdLabel;  // null: not looked at
    bool fourthShape;
  } const cases[] = {
      {15, TMenuColors::pgColours, "Casting color:", false},
      {16, TMenuColors::pgColours, "Lower value:", true},
      {13, TMenuColors::pgTolerance, nullptr, false},
      {14, TMenuColors::pgTolerance, nullptr, false},
      {0, TMenuColors::pgEmpty, nullptr, false},
      {11, TMenuColors::pgEmpty, nullptr, false},
      {15, TMenuColors::pgColours, "Casting color:", false},
  };
  // One form serves every case, so each case also shows the switch away from the previous kind.
  // The last case returns to the colour page from the empty one.
  form->ColorsSpec = kDefaults;
  auto f = Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    // Selecting a row writes Kind back at once, before any apply.
    f->Colors_LB1->setCurrentRow(c.kind);
    EXPECT_EQ(form->ColorsSpec.Kind, c.kind);
    EXPECT_EQ(f->ColorsBook->currentIndex(), c.page);
    if (!c.thirdLabel) continue;
    EXPECT_EQ(f->Colors_txt[2]->text(), c.thirdLabel);
    // Only the threshold operation, 16, shows a fourth shape and its label. Kind 15 hides both and
    // relabels the third shape.
    EXPECT_EQ(!f->Colors_shp[3]->isHidden(), c.fourthShape);
    EXPECT_EQ(!f->Colors_txt[3]->isHidden(), c.fourthShape);
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(f->Colors_shp[size_t(k)]->isHidden()) << "shape " << k;
  }
}

TEST_F(ColorsFormTest, AShapeTakesAConfirmedColourAndACancelChangesNothing) {
  struct Case {
    int shape;
    QColor answer;  // invalid: cancelled
    TColor expected[4];
  } const cases[] = {
      {0, QColor(1, 2, 3), {0x030201, 0xC0C0C0, 0x0000FF, 0x00FFFF}},
      {3, QColor(0, 0, 128), {0x808080, 0xC0C0C0, 0x0000FF, 0x800000}},
      {2, QColor(), {0x808080, 0xC0C0C0, 0x0000FF, 0x00FFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shape " << c.shape << " answer " << c.answer.name().toStdString());
    form->ColorsSpec = kDefaults;
    // Kind 16 shows all four shapes, which case 3 needs.
    form->ColorsSpec.Kind = 16;
    QColor started;
    // The dialog is replaced so the test can record its starting colour and script the answer; an
    // invalid colour plays the part of Cancel.
    form->ColorDialog = [&](const QColor& start) {
      started = start;
      return c.answer;
    };
    auto f = Make();
    const TColor old = ToTColor(f->Colors_shp[size_t(c.shape)]->Color());
    f->Colors_shpMouseDown(c.shape);
    EXPECT_EQ(ToTColor(started), old) << "the dialog starts at the shape's colour";
    const ColorsSpecStru& s = form->ColorsSpec;
    const TColor now[] = {s.LowerThreshold, s.UpperThreshold, s.CastingColor, s.UpperValue};
    for (int k = 0; k < 4; ++k) {
      // Red is the low byte of a TColor: QColor(1, 2, 3) is stored as 0x030201 and a blue of 128
      // as 0x800000.
      EXPECT_EQ(now[k], c.expected[k]) << "colour " << k;
      EXPECT_EQ(ToTColor(f->Colors_shp[size_t(k)]->Color()), c.expected[k]) << "shape " << k;
    }
  }
}

TEST_F(ColorsFormTest, ToleranceBoxWritesTheTolerance) {
  form->ColorsSpec = kDefaults;
  auto f = Make();
  f->Colors_ed2->setValue(42);
  EXPECT_EQ(form->ColorsSpec.Tolerance, 42);
  f->Colors_ed2->setValue(999);  // the box holds 0..255
  EXPECT_EQ(form->ColorsSpec.Tolerance, 255);
}

}  // namespace
