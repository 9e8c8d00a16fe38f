// The brush dialog: the ordered store of OK, the load of the activation, the
// size and capacity limits, and the dialog's buttons on an offscreen window.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <functional>

#include "ShellFixture.h"
#include "forms/BrushForm.h"
#include "shell/TxTrackBar.h"

namespace {

// The fixed-point value that stands for 100 %: a Capacity of kOne loads as 100, and kOne / 2 loads
// as 50.
constexpr int32_t kOne = TBrevantForm::One;

// Page values well inside every limit, so a case changes only what it names.
BrushControls BaseControls() {
  BrushControls c;
  c.Style = 2;
  c.Size = 10;
  c.CapacityPct = 100;
  BrushTypesSpecStru& t = c.Pages;
  // Each page gets its own vary intensity, 11 to 15, and its own thickness and point count. A
  // store that read the wrong page for a style would then show in the expected values.
  t.Br1_FallFact = 30, t.Br1_ArithType = 1, t.Br1_Multiply = 4;
  t.Br3_Thickness = 2, t.Br3_PointNumber = 6, t.Br3_VaryIntensity = 11, t.Br3_Density = 80;
  t.Br4_Thickness = 3, t.Br4_PointNumber = 7, t.Br4_VaryIntensity = 12;
  t.Br5_Thickness = 4, t.Br5_PointNumber = 8, t.Br5_VaryIntensity = 13;
  t.Br6_Thickness = 5, t.Br6_VaryIntensity = 14, t.Br6_FallFact = 40, t.Br6_Spacing = 3, t.Br6_VaryType = 1;
  t.Br7_Thickness = 1, t.Br7_PointNumber = 9, t.Br7_VaryIntensity = 15;
  return c;
}

// A record that already holds a falloff, a vary intensity and a density
// step, so that the store's resets show.
BrushSpecStru UsedRecord() {
  // FallFact 77 and VaryIntensity 66 are nonzero so a missed reset shows. The store table expects
  // both to be replaced for every style, and DensityStep 9 to survive on every style except 3.
  BrushSpecStru b;
  b.FallFact = 77;
  b.VaryIntensity = 66;
  b.DensityStep = 9;
  b.Thickness = 1;
  b.PointNumber = 1;
  return b;
}

// The three records after the controls are stored over a used brush record.
struct Stored {
  // Starting from the used record rather than a blank one lets the reset cases tell a written zero
  // from a zero that was never touched.
  BrushSpecStru b = UsedRecord();
  BumpSpecStru bump;
  BrushTypesSpecStru types;
};
Stored StoreOverUsed(const BrushControls& c) {
  // bump and types start default-built; only b carries earlier values into StoreBrush.
  Stored s;
  StoreBrush(c, s.b, s.bump, s.types);
  return s;
}

}  // namespace

// ---- Store ---------------------------------------------------------------------

TEST(BrushFormStore, DerivedFieldsFollowTheStoreRules) {
  // In each row, set changes the base controls and the remaining fields are the brush record
  // values expected after the store.
  struct Case {
    const char* name;
    std::function<void(BrushControls&)> set;
    int32_t capacity, roiTol, densityStep, fallFact, varyIntensity;
    bool solid;
  };
  // Capacity is trunc(pct × kOne): 99 % gives 4152360 and 29 % gives 1216348. ROItol is nonzero
  // only with Blur ticked: 7 for kernel 5 at size 10, and 34 for kernel 9 at size 100. Solid is
  // true only where capacity is 100 %, blur and bump are off, and falloff and vary intensity both
  // end at 0.
  const Case cases[] = {
      {"style 2 at 100 %", [](BrushControls&) {}, kOne, 0, 9, 0, 0, true},
      {"style 2 at 99 %", [](BrushControls& c) { c.CapacityPct = 99; }, 4152360, 0, 9, 0, 0, false},
      {"0 %", [](BrushControls& c) { c.CapacityPct = 0; }, 0, 0, 9, 0, 0, false},
      {"29 %", [](BrushControls& c) { c.CapacityPct = 29; }, 1216348, 0, 9, 0, 0, false},
      {"blur kernel 5, size 10",
       [](BrushControls& c) { c.Blur = true, c.Bkernel = 5; }, kOne, 7, 9, 0, 0, false},
      {"kernel 5 without blur", [](BrushControls& c) { c.Bkernel = 5; }, kOne, 0, 9, 0, 0, true},
      {"blur kernel 9, size 100",
       [](BrushControls& c) { c.Blur = true, c.Bkernel = 9, c.Size = 100; }, kOne, 34, 9, 0, 0, false},
      {"bump on", [](BrushControls& c) { c.Bump = true; }, kOne, 0, 9, 0, 0, false},
      {"style 3 density 80 size 10",
       [](BrushControls& c) { c.Style = 3; }, kOne, 0, 2, 0, 11, false},
      {"style 3 density 100 size 37",
       [](BrushControls& c) { c.Style = 3, c.Size = 37, c.Pages.Br3_Density = 100; }, kOne, 0, 1, 0, 11, false},
      {"style 3 density 0 size 100",
       [](BrushControls& c) { c.Style = 3, c.Size = 100, c.Pages.Br3_Density = 0; }, kOne, 0, 100, 0, 11, false},
      {"style 3 density 99 size 10, no vary",
       [](BrushControls& c) { c.Style = 3, c.Pages.Br3_Density = 99, c.Pages.Br3_VaryIntensity = 0; },
       kOne, 0, 1, 0, 0, true},
      {"style 1 falloff 0",
       [](BrushControls& c) { c.Style = 1, c.Pages.Br1_FallFact = 0; }, kOne, 0, 9, 0, 0, true},
      {"style 1 falloff 1",
       [](BrushControls& c) { c.Style = 1, c.Pages.Br1_FallFact = 1; }, kOne, 0, 9, 1, 0, false},
      {"style 4", [](BrushControls& c) { c.Style = 4; }, kOne, 0, 9, 0, 12, false},
      {"style 5", [](BrushControls& c) { c.Style = 5; }, kOne, 0, 9, 0, 13, false},
      {"style 7", [](BrushControls& c) { c.Style = 7; }, kOne, 0, 9, 0, 15, false},
      {"style 6 vary intensity", [](BrushControls& c) { c.Style = 6; }, kOne, 0, 9, 0, 14, false},
      {"style 6 perform falloff",
       [](BrushControls& c) { c.Style = 6, c.Pages.Br6_VaryType = 2; }, kOne, 0, 9, 40, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each row starts from fresh base controls, so one row's change never leaks into the next.
    BrushControls c = BaseControls();
    k.set(c);
    // In the style 3 rows, DensityStep follows density and size: density 80 at size 10 gives 2,
    // density 100 gives 1, and density 0 at size 100 gives the full 100.
    const BrushSpecStru b = StoreOverUsed(c).b;
    EXPECT_EQ(b.Capacity, k.capacity);
    EXPECT_EQ(b.ROItol, k.roiTol);
    EXPECT_EQ(b.DensityStep, k.densityStep);
    EXPECT_EQ(b.FallFact, k.fallFact);
    // FallFraction is expected to be the percent as a fraction, 40 giving 0.4, so a zeroed falloff
    // must zero the fraction as well.
    EXPECT_DOUBLE_EQ(b.FallFraction, k.fallFact * 0.01);
    EXPECT_EQ(b.VaryIntensity, k.varyIntensity);
    EXPECT_EQ(b.Solid, k.solid);
    EXPECT_EQ(b.Style, c.Style);
  }
}

TEST(BrushFormStore, CapacityAndFadeTruncateThePercentOfOne) {
  // Every whole percent from 0 to 100 is checked, with capacity and capacity fade set alike.
  for (int p = 0; p <= 100; ++p) {
    SCOPED_TRACE(p);
    BrushControls c = BaseControls();
    c.CapacityPct = p;
    c.CFadePct = p;
    BrushSpecStru b;
    BumpSpecStru bump;
    BrushTypesSpecStru types;
    StoreBrush(c, b, bump, types);
    // The expected value is the product truncated in long double, so 29 % expects 1216348 even
    // though the product has a fractional part.
    const auto reference = int32_t(std::trunc(p * 0.01L * kOne));
    EXPECT_EQ(b.Capacity, reference);
    EXPECT_EQ(b.CFade, reference);
    // Reopening shows the percent that was stored.
    EXPECT_EQ(LoadBrush(b, bump, types).CapacityPct, p);
  }
}

TEST(BrushFormStore, PlainFieldsAndPageRadios) {
  BrushControls c = BaseControls();
  // Chalk, Circle off and the fade types are set away from the base values, so each plain copy
  // into the record is seen.
  c.Chalk = true, c.Invert = true, c.InvertBias = 200, c.Circle = false;
  c.Jitter = 20, c.Loop = 11, c.SFade = 4, c.SFadeType = 3, c.CFadePct = 50, c.CFadeType = 4;
  c.SizeVaryPct = 29, c.CapVaryPct = 100, c.ColorVary = 128, c.Step = 7, c.Connect = false;
  c.BumpScale = 2.75, c.BumpLevel = 5, c.BumpRough = 250, c.XOffset = -3, c.YOffset = 12;
  c.Scratch = 5, c.ScrThick = 4, c.ScrNumber = 100;
  c.Pages.Br1_ArithType = 7;  // no radio: "Linear"
  c.Pages.Br6_VaryType = 0;   // not "Vary intensity": "Perform falloff"
  BrushSpecStru b;
  BumpSpecStru bump;
  bump.WorkLevel = 3, bump.WorkStrength = 4;
  BrushTypesSpecStru types;
  StoreBrush(c, b, bump, types);
  // With Chalk on, the record is expected to hold a Random of 2.
  EXPECT_EQ(b.Random, 2);
  EXPECT_TRUE(b.Invert);
  EXPECT_EQ(b.InvertBias, 200);
  EXPECT_FALSE(b.Circle);
  EXPECT_EQ(b.Jitter, 20);
  EXPECT_EQ(b.Loop, 11);
  EXPECT_EQ(b.SFade, 4);
  EXPECT_EQ(b.SFadeType, 3);
  // Capacity stays at 100 %, so the 50 % capacity fade is not lowered and stores as kOne / 2.
  EXPECT_EQ(b.CFade, kOne / 2);
  EXPECT_EQ(b.CFadeType, 4);
  // Percent varies become fractions: 29 gives float(0.29) and 100 gives 1.0.
  EXPECT_EQ(b.Sizevary, float(29 * 0.01));
  EXPECT_EQ(b.Capvary, 1.0f);
  EXPECT_EQ(b.Colorvary, 128);
  EXPECT_EQ(b.Step, 7);
  EXPECT_FALSE(b.Connect);
  EXPECT_EQ(b.Scratch, 5);
  EXPECT_EQ(b.ScrThick, 4);
  EXPECT_EQ(b.ScrNumber, 100);
  EXPECT_EQ(bump.Scale, 2.75f);
  EXPECT_EQ(bump.Level, 5);
  EXPECT_EQ(bump.Rough, 250);
  EXPECT_EQ(bump.X_offset, -3);
  EXPECT_EQ(bump.Y_offset, 12);
  EXPECT_EQ(bump.WorkLevel, 3);  // the bump step's own values are not the dialog's
  EXPECT_EQ(bump.WorkStrength, 4);
  // The out-of-range radios land on arithmetic type 0 and vary type 2.
  EXPECT_EQ(types.Br1_ArithType, 0);
  EXPECT_EQ(types.Br6_VaryType, 2);
  // Page values the case did not change pass through the store unchanged.
  EXPECT_EQ(types.Br5_PointNumber, 8);
  EXPECT_EQ(types.Br3_Density, 80);
}

// ---- Load ----------------------------------------------------------------------

TEST(BrushFormLoad, StrengthsShowTheirPercentRoundedUp) {
  struct Case {
    int32_t fixed;
    int shown;
  };
  // Loading rounds up: 1 shows as 1 %, kOne / 2 + 1 as 51 % and kOne − 1 as 100 %. Paired with the
  // store's truncation, this returns each whole percent unchanged.
  const Case cases[] = {{0, 0},           {1, 1},           {kOne / 2 - 1, 50}, {kOne / 2, 50},
                        {kOne / 2 + 1, 51}, {kOne - 1, 100}, {kOne, 100}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fixed);
    BrushSpecStru b;
    // A full capacity keeps the capacity fade's limit at 100, so CFade is read without being
    // lowered.
    b.Capacity = kOne;
    b.CFade = k.fixed;
    EXPECT_EQ(LoadBrush(b, {}, {}).CFadePct, k.shown);
    b.Capacity = k.fixed;
    // A CFade of 0 fits under any capacity, so only the capacity conversion is measured here.
    b.CFade = 0;
    EXPECT_EQ(LoadBrush(b, {}, {}).CapacityPct, k.shown);
  }
}

// Every control that OK writes must come back from LoadBrush with the same value.
TEST(BrushFormLoad, WhatOkStoredLoadsBack) {
  struct Case {
    const char* name;
    std::function<void(BrushControls&)> set;
  };
  const Case cases[] = {
      {"base", [](BrushControls&) {}},
      {"style 3, everything on",
       [](BrushControls& c) {
         // The values stay inside the limits that load applies: CFade 13 is under capacity 29, and
         // SFade 40 and ScrThick 20 are under size 57. This keeps any lowering on load out of the
         // round trip.
         c.Style = 3, c.Size = 57, c.CapacityPct = 29, c.CFadePct = 13, c.SFade = 40, c.SFadeType = 2;
         c.CFadeType = 1, c.Chalk = true, c.Invert = true, c.InvertBias = 99, c.Blur = true, c.Bkernel = 7;
         c.Bump = true, c.BumpScale = 3.25, c.BumpLevel = 17, c.BumpRough = 200, c.XOffset = -40, c.YOffset = 9;
         c.SizeVaryPct = 29, c.CapVaryPct = 57, c.ColorVary = 100, c.Step = 33, c.Jitter = 19, c.Loop = 5;
         c.Connect = false, c.Circle = false, c.Scratch = 3, c.ScrThick = 20, c.ScrNumber = 45;
       }},
      {"style 6 falloff", [](BrushControls& c) { c.Style = 6, c.Pages.Br6_VaryType = 2, c.Pages.Br1_ArithType = 2; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BrushControls c = BaseControls();
    k.set(c);
    const Stored s = StoreOverUsed(c);
    const BrushControls d = LoadBrush(s.b, s.bump, s.types);
// The field name is streamed with each failure, so a mismatch names the control.
#define SAME(f) EXPECT_EQ(d.f, c.f) << #f
    SAME(Style); SAME(Size); SAME(CapacityPct); SAME(Step); SAME(Circle); SAME(Chalk); SAME(Invert);
    SAME(InvertBias); SAME(Blur); SAME(Bkernel); SAME(Scratch); SAME(ScrThick); SAME(ScrNumber); SAME(Bump);
    SAME(BumpScale); SAME(BumpLevel); SAME(BumpRough); SAME(XOffset); SAME(YOffset); SAME(ColorVary);
    SAME(SizeVaryPct); SAME(CapVaryPct); SAME(SFadeType); SAME(SFade); SAME(CFadeType); SAME(CFadePct);
    SAME(Connect); SAME(Jitter); SAME(Loop);
    SAME(Pages.Br1_FallFact); SAME(Pages.Br1_ArithType); SAME(Pages.Br1_Multiply); SAME(Pages.Br3_Thickness);
    SAME(Pages.Br3_PointNumber); SAME(Pages.Br3_VaryIntensity); SAME(Pages.Br3_Density);
    SAME(Pages.Br6_Thickness); SAME(Pages.Br6_Spacing); SAME(Pages.Br6_FallFact); SAME(Pages.Br6_VaryType);
    SAME(Pages.Br7_PointNumber); SAME(Pages.Br7_VaryIntensity);
#undef SAME
  }
}

TEST(BrushFormLoad, RecordsFromOutsideAreBroughtIntoRange) {
  BrushSpecStru b;
  // Every field here lies outside its control's range or is not a finite number.
  b.Size = 500, b.Style = 9, b.Capacity = -3, b.Step = 0, b.Bkernel = 40, b.Jitter = -1, b.Loop = 99;
  b.SFadeType = 17, b.Scratch = -2, b.ScrThick = 90, b.Sizevary = NAN, b.Capvary = 7.0f;
  BumpSpecStru bump;
  bump.Scale = INFINITY, bump.Level = 999, bump.Rough = -5;
  BrushTypesSpecStru t;
  t.Br1_ArithType = 3, t.Br1_Multiply = 0, t.Br3_Density = 101, t.Br6_VaryType = 0, t.Br4_VaryIntensity = 300;
  const BrushControls c = LoadBrush(b, bump, t);
  // Size 500 becomes 100. ScrThick 90 then becomes 50, the thickness limit for size 100.
  EXPECT_EQ(c.Size, 100);
  EXPECT_EQ(c.Style, 7);
  EXPECT_EQ(c.CapacityPct, 0);
  EXPECT_EQ(c.Step, 1);
  EXPECT_EQ(c.Bkernel, 9);
  EXPECT_EQ(c.Jitter, 0);
  EXPECT_EQ(c.Loop, 11);
  EXPECT_EQ(c.SFadeType, 4);
  EXPECT_EQ(c.Scratch, 0);
  EXPECT_EQ(c.ScrThick, 50);
  // NaN and infinity both load as 0 rather than as a limit, while a capvary of 7.0 tops out at 100
  // %.
  EXPECT_EQ(c.SizeVaryPct, 0);
  EXPECT_EQ(c.CapVaryPct, 100);
  EXPECT_EQ(c.BumpScale, 0.0);
  EXPECT_EQ(c.BumpLevel, 255);
  EXPECT_EQ(c.BumpRough, 0);
  // The out-of-range radios load the same way the store treats them: arithmetic type 3 becomes 0
  // and vary type 0 becomes 2.
  EXPECT_EQ(c.Pages.Br1_ArithType, 0);
  EXPECT_EQ(c.Pages.Br1_Multiply, 1);
  EXPECT_EQ(c.Pages.Br3_Density, 100);
  EXPECT_EQ(c.Pages.Br6_VaryType, 2);
  EXPECT_EQ(c.Pages.Br4_VaryIntensity, 255);
}

// ---- Limits --------------------------------------------------------------------

TEST(BrushFormLimits, SliderLimitsBySizeAndCapacity) {
  // Each SliderLimit is compared as Enabled, Max and Forced.
  struct Case {
    int size;
    SliderLimit thick, points, pointsAuto, sizeFade;
  };
  // Thickness is enabled from size 4 with a max of (size + 1) / 2, so 5 gives 3 and 100 gives 50;
  // below 4 it is disabled and forced to 1. The points slider's max is the size. Automatic points
  // are never enabled and are forced to (size + 1) / 2. Size fade is disabled only at size 1.
  const Case cases[] = {
      {1, {false, 1, 1}, {false, 1, 1}, {false, 1, 1}, {false, 1, 1}},
      {2, {false, 1, 1}, {false, 2, 1}, {false, 2, 1}, {true, 2, -1}},
      {3, {false, 2, 1}, {false, 3, 1}, {false, 3, 1}, {true, 3, -1}},
      {4, {true, 2, -1}, {true, 4, -1}, {false, 4, 2}, {true, 4, -1}},
      {5, {true, 3, -1}, {true, 5, -1}, {false, 5, 3}, {true, 5, -1}},
      {100, {true, 50, -1}, {true, 100, -1}, {false, 100, 50}, {true, 100, -1}},
  };
  // Compares all three fields under a trace that names which limit failed.
  auto same = [](const SliderLimit& a, const SliderLimit& b, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(a.Enabled, b.Enabled);
    EXPECT_EQ(a.Max, b.Max);
    EXPECT_EQ(a.Forced, b.Forced);
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.size);
    same(ThicknessLimit(k.size), k.thick, "thickness");
    same(PointsLimit(k.size, false), k.points, "points");
    same(PointsLimit(k.size, true), k.pointsAuto, "automatic points");
    same(SizeFadeLimit(k.size), k.sizeFade, "size fade");
  }
  // The capacity fade's max is the capacity percent but never below 1. At 0 % it stays enabled
  // with a forced 0.
  same(CapacityFadeLimit(0), {true, 1, 0}, "capacity 0 %");
  same(CapacityFadeLimit(1), {true, 1, -1}, "capacity 1 %");
  same(CapacityFadeLimit(60), {true, 60, -1}, "capacity 60 %");
}

TEST(BrushFormLimits, LoadLowersPageValuesToTheSize) {
  BrushSpecStru b;
  // Size 4 allows a thickness of 2 and 4 points; the 25 % capacity allows a 25 % fade.
  b.Size = 4, b.Capacity = kOne / 4, b.CFade = kOne / 4;
  BrushTypesSpecStru t;
  t.Br3_Thickness = 50, t.Br3_PointNumber = 50, t.Br3_AutoPoints = false;
  t.Br4_PointNumber = 50, t.Br4_AutoPoints = true;
  t.Br6_Spacing = 60;
  BrushControls c = LoadBrush(b, {}, t);
  // Thickness 50 becomes 2 and manual points 50 become 4. Br4's automatic points take the forced
  // 2, and Br6 spacing is limited like a thickness.
  EXPECT_EQ(c.Pages.Br3_Thickness, 2);
  EXPECT_EQ(c.Pages.Br3_PointNumber, 4);
  EXPECT_EQ(c.Pages.Br4_PointNumber, 2);
  EXPECT_EQ(c.Pages.Br6_Spacing, 2);
  EXPECT_EQ(c.CFadePct, 25);
  // At capacity 0 and size 1 every forced value applies: fade 0, size fade 1, and spacing and
  // scratch thickness 1.
  b.Capacity = 0, b.Size = 1;
  c = LoadBrush(b, {}, t);
  EXPECT_EQ(c.CFadePct, 0);
  EXPECT_EQ(c.SFade, 1);
  EXPECT_EQ(c.Pages.Br6_Spacing, 1);
  EXPECT_EQ(c.ScrThick, 1);
}

// ---- The dialog ----------------------------------------------------------------

class BrushFormDialog : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    // If the shell setup failed, form cannot be relied on, so the dialog is not built.
    if (HasFatalFailure()) return;
    dlg = new TBrushForm(form.get());  // owned by the main window, as in the program
  }

  // The seven sliders expected to follow ThicknessLimit: four page thicknesses, both Br6 sliders
  // and BrS_track1.
  std::vector<TxTrackBar*> ThicknessSliders() const {
    return {dlg->Br3.track1, dlg->Br4.track1, dlg->Br5.track1, dlg->Br7.track1,
            dlg->Br6.track1, dlg->Br6.track2, dlg->BrS_track1};
  }
  // The pages that pair an automatic points box chk1 with a points slider track3.
  std::vector<TBrushForm::PointsPage*> PointsPages() const { return {&dlg->Br3, &dlg->Br4, &dlg->Br5, &dlg->Br7}; }

  TBrushForm* dlg = nullptr;
};

TEST_F(BrushFormDialog, PageLimitsFollowTheSize) {
  // Thickness 50 fits only at size 100, so the assert below shows that activation loaded it
  // unlowered before the sizes shrink.
  form->BrushSpec.Size = 100;
  BrushTypesSpecStru& t = form->BrushTypesSpec;
  t.Br3_Thickness = t.Br4_Thickness = t.Br5_Thickness = t.Br7_Thickness = t.Br6_Thickness = 50;
  t.Br3_AutoPoints = false;
  t.Br3_PointNumber = 90;
  form->BrushSpec.ScrThick = 50;
  dlg->FormActivate();
  ASSERT_EQ(dlg->Br3.track1->value(), 50);
  // The sizes cross the boundary at 4 on the way down to 1 and back up to 4, so both forcing and
  // re-enabling are seen.
  for (int size : {10, 4, 3, 2, 1, 4}) {
    SCOPED_TRACE(size);
    dlg->TrackSize->setValue(size);
    EXPECT_EQ(dlg->SizeEdit->value(), size);
    for (TxTrackBar* s : ThicknessSliders()) {
      SCOPED_TRACE(s->objectName().toStdString());
      EXPECT_EQ(s->isEnabled(), size >= 4);
      if (size < 4) {
        EXPECT_EQ(s->value(), 1);
      } else {
        // For example, size 10 allows 5 and size 4 allows 2.
        EXPECT_EQ(s->maximum(), (size + 1) / 2);
      }
    }
    for (TBrushForm::PointsPage* p : PointsPages()) {
      SCOPED_TRACE(p->track3->objectName().toStdString());
      const bool automatic = p->chk1->isChecked();
      EXPECT_EQ(p->track3->isEnabled(), size >= 4 && !automatic);
      if (size < 4) {
        EXPECT_EQ(p->track3->value(), 1);
      } else {
        EXPECT_EQ(p->track3->maximum(), size);
      }
      // Automatic points take the forced (size + 1) / 2, which is 5 at size 10.
      if (size >= 4 && automatic) {
        EXPECT_EQ(p->track3->value(), (size + 1) / 2);
      }
    }
  }
  // The size box drives the same limits.
  dlg->SizeEdit->setValue(3);
  EXPECT_EQ(dlg->TrackSize->value(), 3);
  EXPECT_FALSE(dlg->Br4.track1->isEnabled());
  dlg->SizeEdit->setValue(10);
  EXPECT_TRUE(dlg->Br4.track1->isEnabled());
  // Unticking "Automatic pts number" frees the points slider.
  ASSERT_TRUE(dlg->Br5.chk1->isChecked());
  EXPECT_FALSE(dlg->Br5.track3->isEnabled());
  dlg->Br5.chk1->setChecked(false);
  EXPECT_TRUE(dlg->Br5.track3->isEnabled());
}

TEST_F(BrushFormDialog, FadeLimitsFollowSizeAndCapacity) {
  dlg->FormActivate();
  // Capacity goes to 100 first so the fade can reach 80. Dropping capacity to 40 must then pull
  // the fade slider and its box down to 40.
  dlg->TrackQpct->setValue(100);
  dlg->TrackCFade->setValue(80);
  dlg->TrackQpct->setValue(40);
  EXPECT_EQ(dlg->TrackCFade->maximum(), 40);
  EXPECT_EQ(dlg->TrackCFade->value(), 40);
  EXPECT_EQ(dlg->CFadeEdit->value(), 40);
  // The capacity box moves its slider. At 0 % the fade's max stays 1 while its value is forced to
  // 0.
  dlg->QpctEdit->setValue(0);
  EXPECT_EQ(dlg->TrackQpct->value(), 0);
  EXPECT_EQ(dlg->TrackCFade->maximum(), 1);
  EXPECT_EQ(dlg->TrackCFade->value(), 0);
  // Size fade 15 fits size 20. Shrinking to 8 caps it at 8, size 1 disables it at 1, and size 2
  // enables it again with a max of 2.
  dlg->TrackSize->setValue(20);
  dlg->SFadeEdit->setValue(15);
  EXPECT_EQ(dlg->TrackSFade->value(), 15);
  dlg->TrackSize->setValue(8);
  EXPECT_EQ(dlg->TrackSFade->value(), 8);
  EXPECT_EQ(dlg->SFadeEdit->value(), 8);
  dlg->TrackSize->setValue(1);
  EXPECT_FALSE(dlg->TrackSFade->isEnabled());
  EXPECT_EQ(dlg->TrackSFade->value(), 1);
  dlg->TrackSize->setValue(2);
  EXPECT_TRUE(dlg->TrackSFade->isEnabled());
  EXPECT_EQ(dlg->TrackSFade->maximum(), 2);
}

namespace {

// A box's value, whole or not; a slider or box set to v as the user would.
double ValueOf(const QAbstractSpinBox* box) {
  // qobject_cast gives null for another type, so a double box is tried first and any other box is
  // taken as a QSpinBox.
  if (const auto* d = qobject_cast<const QDoubleSpinBox*>(box)) return d->value();
  return qobject_cast<const QSpinBox*>(box)->value();
}
// Whole-numbered boxes and sliders get v truncated by the int conversion.
void SetValue(QWidget* w, double v) {
  if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) d->setValue(v);
  else if (auto* s = qobject_cast<QSpinBox*>(w)) s->setValue(int(v));
  else qobject_cast<QSlider*>(w)->setValue(int(v));
}

}  // namespace

TEST_F(BrushFormDialog, SliderAndBoxPairsStayEqual) {
  dlg->FormActivate();
  struct Case {
    const char* name;
    QWidget* moved;
    double to;
    const QSlider* track;
    const QAbstractSpinBox* box;
    int trackWant;
    double boxWant;
  };
  TBrushForm* d = dlg;
  // Each row gives the widget moved, its value, the pair, and the values both must show. The
  // jitter box's 50 settles at 20 and the repeat box's 15 at 11. The bump scale slider counts
  // quarters: box 1.25 is slider 5 and slider 7 is 1.75, while 1.37 sets slider 5 and the box
  // keeps 1.37.
  const Case cases[] = {
      {"jitter box above the slider", d->JitterEdit, 50, d->TrackJitter, d->JitterEdit, 20, 20},
      {"repeat box above the slider", d->LoopEdit, 15, d->TrackLoop, d->LoopEdit, 11, 11},
      {"step slider", d->TrackStep, 9, d->TrackStep, d->StepEdit, 9, 9},
      {"colour vary box", d->ColorVaryEdit, 77, d->TrackColorVary, d->ColorVaryEdit, 77, 77},
      {"bump scale box", d->Br_edit1, 1.25, d->Br_track1, d->Br_edit1, 5, 1.25},
      {"bump scale box between steps", d->Br_edit1, 1.37, d->Br_track1, d->Br_edit1, 5, 1.37},
      {"bump scale slider", d->Br_track1, 7, d->Br_track1, d->Br_edit1, 7, 1.75},
      {"threshold box", d->Br_edit2, 99, d->Br_track2, d->Br_edit2, 99, 99},
      {"roughness slider", d->Br_track3, 201, d->Br_track3, d->Br_edit3, 201, 201},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetValue(k.moved, k.to);
    EXPECT_EQ(k.track->value(), k.trackWant);
    EXPECT_DOUBLE_EQ(ValueOf(k.box), k.boxWant);
  }
}

TEST_F(BrushFormDialog, OffsetButtonsMoveTheLightAndOnlyOkStoresIt) {
  // These record offsets appear as the ShiftLR and ShiftUD text once the dialog is shown.
  form->BumpSpec.X_offset = 1;
  form->BumpSpec.Y_offset = -1;
  dlg->show();
  dlg->PageControl->setCurrentIndex(1);
  ASSERT_EQ(dlg->ShiftLR->text(), "1");
  ASSERT_EQ(dlg->ShiftUD->text(), "-1");
  // Tag 0 moves x by −1 and y by +1, and tag 4 is the centre; the rest follow this grid row by
  // row.
  const int dx[9] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
  const int dy[9] = {1, 1, 1, 0, 0, 0, -1, -1, -1};
  for (int tag = 0; tag < 9; ++tag) {
    // Tag 4 is skipped because its click resets both offsets to 0 instead of moving them.
    if (tag == 4) continue;
    SCOPED_TRACE(tag);
    // Each tag starts from 0, 0, and two clicks give twice its step, so tag 8 ends at 2, −2.
    QTest::mouseClick(dlg->Shift[4], Qt::LeftButton);
    EXPECT_EQ(dlg->ShiftLR->text(), "0");
    EXPECT_EQ(dlg->ShiftUD->text(), "0");
    QTest::mouseClick(dlg->Shift[tag], Qt::LeftButton);
    QTest::mouseClick(dlg->Shift[tag], Qt::LeftButton);
    EXPECT_EQ(dlg->ShiftLR->text(), QString::number(2 * dx[tag]));
    EXPECT_EQ(dlg->ShiftUD->text(), QString::number(2 * dy[tag]));
  }
  // Cancel must leave the record's 1 and −1 despite all the clicks.
  QTest::mouseClick(dlg->BrushCancel, Qt::LeftButton);
  EXPECT_EQ(form->BumpSpec.X_offset, 1);
  EXPECT_EQ(form->BumpSpec.Y_offset, -1);

  dlg->show();
  EXPECT_EQ(dlg->ShiftLR->text(), "1");  // reloaded from the record
  // Tag 0 moves the reloaded 1, −1 by −1, +1 to reach 0, 0, which OK then writes.
  QTest::mouseClick(dlg->Shift[0], Qt::LeftButton);
  QTest::mouseClick(dlg->BrushOK, Qt::LeftButton);
  EXPECT_EQ(form->BumpSpec.X_offset, 0);
  EXPECT_EQ(form->BumpSpec.Y_offset, 0);
}

TEST_F(BrushFormDialog, DefaultStaysInForceAfterCancel) {
  // The record is set far from the defaults so the default button's effect shows.
  form->BrushSpec.Size = 50;
  form->BrushSpec.Capacity = kOne / 3;
  form->BrushSpec.Style = 5;
  form->BumpSpec.Level = 77;
  form->BrushTypesSpec.Br3_Density = 10;
  dlg->show();
  ASSERT_EQ(dlg->TrackSize->value(), 50);
  // The defaults show as size 10, capacity 100 %, the first style button and page 0.
  QTest::mouseClick(dlg->BrushDef, Qt::LeftButton);
  EXPECT_EQ(dlg->TrackSize->value(), 10);
  EXPECT_EQ(dlg->TrackQpct->value(), 100);
  EXPECT_TRUE(dlg->BrBt[0]->isChecked());
  EXPECT_EQ(dlg->BrushBook->currentIndex(), 0);
  QTest::mouseClick(dlg->BrushCancel, Qt::LeftButton);
  EXPECT_EQ(dlg->result(), QDialog::Rejected);
  // After Cancel, the records are expected to equal what SetBrushDefaults produces. The defaults
  // therefore stay in force, and size 10 confirms they differ from the 50 set above.
  const BrushSpecStru afterCancel = form->BrushSpec;
  const BumpSpecStru bumpAfter = form->BumpSpec;
  const int densityAfter = form->BrushTypesSpec.Br3_Density;
  form->SetBrushDefaults();
  EXPECT_EQ(afterCancel, form->BrushSpec);
  EXPECT_EQ(bumpAfter.Level, form->BumpSpec.Level);
  EXPECT_EQ(densityAfter, form->BrushTypesSpec.Br3_Density);
  EXPECT_EQ(afterCancel.Size, 10);
}

TEST_F(BrushFormDialog, OkWritesTheRecordsAndCancelDoesNot) {
  // Cancel runs first, then OK. Each pass restarts from SetBrushDefaults so both see the same
  // starting record.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    form->SetBrushDefaults();
    const BrushSpecStru before = form->BrushSpec;
    dlg->show();
    // Style button 2 shows page 2 and stores as style 3.
    QTest::mouseClick(dlg->BrBt[2], Qt::LeftButton);
    EXPECT_EQ(dlg->BrushBook->currentIndex(), 2);
    // On OK these should store capacity kOne / 2 and a DensityStep of 10 from density 50 at size
    // 20. Solid should be off because bump is on.
    dlg->SizeEdit->setValue(20);
    dlg->TrackQpct->setValue(50);
    dlg->Br3.track2->setValue(33);
    dlg->Br3.track4->setValue(50);
    dlg->Br_bump->setChecked(true);
    dlg->Br_edit2->setValue(12);
    QTest::mouseClick(ok ? dlg->BrushOK : dlg->BrushCancel, Qt::LeftButton);
    EXPECT_EQ(dlg->result(), ok ? QDialog::Accepted : QDialog::Rejected);
    if (!ok) {
      EXPECT_EQ(form->BrushSpec, before);
      // On Cancel, the bump level and the page vary intensity stay at the defaults' 0.
      EXPECT_EQ(form->BumpSpec.Level, 0);
      EXPECT_EQ(form->BrushTypesSpec.Br3_VaryIntensity, 0);
      continue;
    }
    const BrushSpecStru& b = form->BrushSpec;
    EXPECT_EQ(b.Style, 3);
    EXPECT_EQ(b.Size, 20);
    EXPECT_EQ(b.Capacity, kOne / 2);
    EXPECT_EQ(b.VaryIntensity, 33);
    EXPECT_EQ(b.DensityStep, 10);
    EXPECT_TRUE(b.Bump);
    EXPECT_FALSE(b.Solid);
    EXPECT_EQ(form->BumpSpec.Level, 12);
    EXPECT_EQ(form->BrushTypesSpec.Br3_VaryIntensity, 33);
    EXPECT_EQ(form->BrushTypesSpec.Br3_Density, 50);
  }
}

TEST_F(BrushFormDialog, ModalRunShowsTheStoredValues) {
  form->BrushSpec.Style = 6;
  // kOne / 2 − 1 loads as 50 % by rounding up, and OK stores it back as kOne / 2.
  form->BrushSpec.Capacity = kOne / 2 - 1;
  form->BrushTypesSpec.Br6_VaryType = 2;
  form->BrushTypesSpec.Br6_FallFact = 35;
  bool checked = false;
  // The zero-delay timer fires once exec's loop is running. It checks the loaded controls while
  // the dialog is modal, then clicks OK to end exec.
  QTimer::singleShot(0, dlg, [this, &checked] {
    EXPECT_EQ(QApplication::activeModalWidget(), dlg);
    EXPECT_EQ(dlg->TrackQpct->value(), 50);
    EXPECT_TRUE(dlg->BrBt[5]->isChecked());
    EXPECT_EQ(dlg->BrushBook->currentIndex(), 5);
    EXPECT_TRUE(dlg->Br6.rad2->isChecked());
    EXPECT_EQ(dlg->Br6.lab[3]->text(), "35%");
    checked = true;
    QTest::mouseClick(dlg->BrushOK, Qt::LeftButton);
  });
  EXPECT_EQ(dlg->exec(), QDialog::Accepted);
  // checked shows that the timer body ran before exec returned.
  EXPECT_TRUE(checked);
  EXPECT_EQ(form->BrushSpec.Capacity, kOne / 2);
  // Style 6 with vary type 2 stores the page falloff 35 and a vary intensity of 0.
  EXPECT_EQ(form->BrushSpec.FallFact, 35);
  EXPECT_EQ(form->BrushSpec.VaryIntensity, 0);
}

// A pair writes its partner with the partner's change signal held back, so no
// handler runs on behalf of another.
TEST_F(BrushFormDialog, APairWritesItsPartnerSilently) {
  dlg->FormActivate();
  int partnerSignals = 0;
  // Counts change signals from the watched widgets; each should fire only when set directly.
  auto count = [&partnerSignals] { ++partnerSignals; };
  QObject::connect(dlg->SizeEdit, &QSpinBox::valueChanged, dlg, count);
  QObject::connect(dlg->TrackSize, &QSlider::valueChanged, dlg, count);
  QObject::connect(dlg->Br_edit1, &QDoubleSpinBox::valueChanged, dlg, count);
  QObject::connect(dlg->TrackCFade, &QSlider::valueChanged, dlg, count);
  QObject::connect(dlg->CFadeEdit, &QSpinBox::valueChanged, dlg, count);
  QObject::connect(dlg->Br3.track1, &QSlider::valueChanged, dlg, count);
  // The slider's move writes SizeEdit without a signal.
  dlg->TrackSize->setValue(60);
  EXPECT_EQ(partnerSignals, 1);  // the slider's own
  // These values lie above what size 3 allows, so the next step must force them.
  dlg->Br3.track1->setValue(20);
  dlg->TrackCFade->setValue(50);
  partnerSignals = 0;
  dlg->SizeEdit->setValue(3);  // forces the page sliders to 1
  // Only SizeEdit's own signal fires; TrackSize and Br3.track1 change silently.
  EXPECT_EQ(partnerSignals, 1);
  partnerSignals = 0;
  // Br_track1 is not watched, and Br_edit1 is written without a signal.
  dlg->Br_track1->setValue(9);
  EXPECT_EQ(partnerSignals, 0);
  dlg->TrackQpct->setValue(0);  // forces the capacity fade to 0
  EXPECT_EQ(partnerSignals, 0);
  // Slider 9 counts nine quarters, giving 2.25.
  EXPECT_EQ(dlg->Br_edit1->value(), 2.25);
}
