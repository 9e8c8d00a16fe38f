// The footprint drawers: the step gate, the falloff profiles, the tips and
// line styles as levels in the stroke mask, scratches, the soft edge, the
// jitter-hand reset and the contour stop.
#include <algorithm>
#include <climits>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "ShellFixture.h"

namespace {

using Form = TBrevantForm;
using PointSet = std::set<std::pair<int, int>>;

class FootprintsTest : public ShellTest {
protected:
  // A blank image with a plain brush and the stroke mask current at level
  // 255, as a stroke begins.
  void Open(int w, int h) {
    NewBlank(w, h);
    BrushSpecStru& b = form->BrushSpec;
    b.Size = 10;
    b.Style = 2;
    b.Circle = true;
    b.FallFact = 0;
    b.FallFraction = 0;
    b.Invert = false;
    b.Thickness = 1;
    b.PointNumber = 5;
    b.VaryIntensity = 0;
    b.Spacing = 0;
    b.Step = 1;
    b.DensityStep = 1;
    b.Bkernel = 3;
    b.Blur = false;
    b.Scratch = 0;
    b.ScrNumber = 0;
    b.ScrThick = 1;
    form->BrushTypesSpec.Br1_ArithType = 0;
    form->BrushTypesSpec.Br1_Multiply = 1;
    form->ContourSpec.UseAsClip = false;
    form->Stroke.Roi = {0, h, 0, w};
    Begin();
  }

  void Begin() {
    FootprintState& fp = form->Footprint;
    fp.StepCounter = form->BrushSpec.Step + 1;
    fp.BrushPointCount = 0;
    fp.RoundTip = form->BrushSpec.Circle;
    fp.ContourStop = false;
    form->CurrentDoc.StrokeBmp->Fill(0);
    form->CurrentDoc.MaskBmp->Fill(0);
    _MGL_makeCurrentDC(form->CurrentDoc.StrokeDC);
    _MGL_setColorCI(255);
    fp.ColorIndex = 255;
  }

  int MaxY() const { return form->CurDoc->MaxY; }
  // Levels at a drawing point (column, plane row).
  uint8_t Stroke(int x, int row) const { return form->CurrentDoc.StrokeBmp->Row(row)[x]; }
  uint8_t Mask(int x, int row) const { return form->CurrentDoc.MaskBmp->Row(row)[x]; }

  // Every stroked pixel, in drawing coordinates.
  PointSet Stroked() const {
    PointSet s;
    const Plane* p = form->CurrentDoc.StrokeBmp;
    for (int r = 0; r < p->Height(); ++r)
      for (int x = 0; x < p->Width(); ++x)
        if (p->Row(r)[x]) s.insert({x, r});
    return s;
  }

  static bool AllZero(const Plane* p) {
    for (int r = 0; r < p->Height(); ++r) {
      const uint8_t* row = p->Row(r);
      if (std::any_of(row, row + p->Width(), [](uint8_t v) { return v != 0; })) return false;
    }
    return true;
  }
};

// ---- The step gate --------------------------------------------------------------

TEST_F(FootprintsTest, StepGateDrawsEveryStepthPointAndCarriesItsPhase) {
  struct Case {
    int step;
    bool ornament;  // through the ornament callback instead of a hard line
    std::vector<int> columns;
  };
  const Case cases[] = {
      {1, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {3, false, {0, 3, 6, 9, 12, 15, 18}},
      {4, false, {0, 4, 8, 12, 16}},
      {3, true, {0, 3, 6, 9, 12, 15, 18}},
  };
  Open(30, 12);
  form->BrushSpec.Size = 1;  // one pixel per footprint
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << (c.ornament ? " ornament" : " line"));
    form->BrushSpec.Step = c.step;
    Begin();
    // Two segments of ten points each along bitmap row 5.
    if (c.ornament) {
      form->LinePointProc = &Form::PlotPixel;
      form->RunLine(0, MaxY() - 5, 9, MaxY() - 5, &Form::StepOrnamentDab);
      form->RunLine(10, MaxY() - 5, 19, MaxY() - 5, &Form::StepOrnamentDab);
    } else {
      form->DrawStrokeSegment(2, 0, 5, 9, 5, 1, 0);
      form->DrawStrokeSegment(2, 10, 5, 19, 5, 1, 0);
    }
    PointSet want;
    for (int x : c.columns) want.insert({x, MaxY() - 5});
    EXPECT_EQ(Stroked(), want);
  }
  // Without a callback the ornament gate still counts and draws nothing.
  form->LinePointProc = nullptr;
  Begin();
  form->RunLine(0, 3, 9, 3, &Form::StepOrnamentDab);
  EXPECT_TRUE(Stroked().empty());
  EXPECT_EQ(form->Footprint.StepCounter, 2);  // the tenth point passed the gate
}

// ---- Falloff --------------------------------------------------------------------

TEST_F(FootprintsTest, FalloffProfiles) {
  struct Case {
    int type, multiply;
    double a, b, c, d, want;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      // Linear: D - |A| / C with w = F = 10.
      {0, 1, 0, 10, 10, 1, 1.0},
      {0, 1, 5, 10, 10, 1, 0.5},
      {0, 1, -5, 10, 10, 1, 0.5},
      {0, 1, 10, 10, 10, 1, 0.0},
      {0, 1, 5, 10, 5, 2, 1.0},
      // Quadratic: 1 - A^2 / B^2, never below 0.
      {1, 1, 0, 10, 10, 1, 1.0},
      {1, 1, 5, 10, 10, 1, 0.75},
      {1, 1, 10, 10, 10, 1, 0.0},
      {1, 1, 15, 10, 10, 1, 0.0},
      {1, 1, 1000, 10, 10, 1, 0.0},
      // Trigonometric: 0.5 - 0.5 cos(M A pi / B).
      {2, 1, 0, 10, 10, 1, 0.0},
      {2, 1, 5, 10, 10, 1, 0.5},
      {2, 1, 10, 10, 10, 1, 1.0},
      {2, 2, 5, 10, 10, 1, 1.0},
      // A profile without width is solid, whatever the type.
      {0, 1, 3, 0, 0, 0, 1.0},
      {0, 1, 3, 10, 0, 1, 1.0},  // no falloff length: solid as well
      {1, 1, 3, 0, 1, 1, 1.0},
      {2, 1, 3, 0, 1, 1, 1.0},
      {1, 1, 3, -2, 1, 1, 1.0},
      {2, 1, 3, nan, 1, 1, 1.0},
      // Any other type gives A back.
      {7, 1, 0.25, 10, 10, 1, 0.25},
  };
  Open(4, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " A " << c.a << " B " << c.b);
    form->BrushTypesSpec.Br1_ArithType = c.type;
    form->BrushTypesSpec.Br1_Multiply = c.multiply;
    const double got = form->FalloffLevel(c.a, c.b, c.c, c.d);
    ASSERT_FALSE(std::isnan(got));
    EXPECT_NEAR(got, c.want, 1e-12);
  }
}

// ---- Circle tips ------------------------------------------------------------------

TEST_F(FootprintsTest, CircleTipLevelsAlongTheRadius) {
  struct Case {
    const char* name;
    int style, r, size, fallFact, arith;
    bool outline;
    std::vector<std::pair<int, int>> levels;  // (distance right of the centre, level)
  };
  const Case cases[] = {
      // Linear, falloff over the whole width: 0 on the rim, full 10 pixels in.
      {"soft disc", 1, 5, 10, 100, 0, false,
       {{0, 255}, {1, 255}, {2, 230}, {6, 128}, {10, 25}, {11, 0}, {12, 0}}},
      // Without falloff length the disc is solid out to the rim.
      {"solid soft disc", 1, 5, 10, 0, 0, false, {{0, 255}, {5, 255}, {10, 255}, {11, 0}}},
      // Quadratic: 1 - (r / 10)^2 at ring r = distance - 1.
      {"quadratic disc", 1, 5, 10, 100, 1, false, {{1, 255}, {2, 252}, {6, 191}, {10, 48}, {11, 0}}},
      // The ring peaks on its centre line (distance 11) and falls both ways;
      // inside it the hole is punched.
      {"soft ring", 1, 10, 10, 100, 0, true,
       {{0, 0}, {6, 0}, {7, 51}, {9, 153}, {11, 255}, {13, 153}, {16, 0}, {17, 0}}},
      {"hard disc", 2, 5, 4, 0, 0, false, {{0, 255}, {7, 255}, {8, 0}}},
      {"hard ring", 2, 5, 4, 0, 0, true, {{0, 0}, {3, 0}, {4, 255}, {7, 255}, {8, 0}}},
      {"style 6 disc", 6, 3, 3, 0, 0, false, {{0, 255}, {5, 255}, {6, 0}}},
  };
  Open(41, 41);
  const int cx = 20, cy = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->BrushSpec.FallFact = c.fallFact;
    form->BrushTypesSpec.Br1_ArithType = c.arith;
    Begin();
    form->StampCircleTip(c.style, cx, cy, c.r, c.size, 0, c.outline);
    for (auto [d, level] : c.levels) {
      SCOPED_TRACE(testing::Message() << "distance " << d);
      EXPECT_EQ(Stroke(cx + d, MaxY() - cy), level);
      EXPECT_EQ(Stroke(cx - d, MaxY() - cy), level);  // symmetric
      EXPECT_EQ(Stroke(cx, MaxY() - cy - d), level);
    }
    // The tip leaves the mask context at full level and the round flag as the brush has it.
    EXPECT_EQ(_MGL_getCurrentDC()->color, 255u);
    EXPECT_EQ(form->Footprint.RoundTip, form->BrushSpec.Circle);
  }
}

// Points and lines on a circle tip: how many points are stored, where they
// may fall.
TEST_F(FootprintsTest, CircleTipStoresAtMostAHundredBrushPoints) {
  const std::pair<int, int> cases[] = {{1, 2}, {30, 60}, {50, 100}, {51, 100}, {100, 100}};
  Open(60, 60);
  form->BrushSpec.Size = 100;  // allows PointNumber 100
  for (auto [pointNumber, stored] : cases) {
    SCOPED_TRACE(testing::Message() << "PointNumber " << pointNumber);
    SeedRand(11);
    form->BrushSpec.PointNumber = pointNumber;
    Begin();
    form->StampCircleTip(5, 30, 30, 10, 10, 0, false);
    EXPECT_EQ(form->Footprint.BrushPointCount, stored);
    // Every point lies within the tip's diameter 2R around the centre.
    for (const auto& [x, r] : Stroked()) {
      const int dx = x - 30, dy = r - (MaxY() - 30);
      EXPECT_LE(dx * dx + dy * dy, 10 * 10) << "pixel " << x << "," << r;
    }
  }
}

// ---- Segments: each style on one known dab -----------------------------------------

TEST_F(FootprintsTest, HardAndSoftLineDabs) {
  struct Case {
    const char* name;
    int style;
    bool circle;
    int fallFact;
    std::vector<std::tuple<int, int, int>> levels;  // (dx, dy, level) from the dab
  };
  const Case cases[] = {
      // Size 10: w = 5, F = 5, passes of radius 5..0 at levels 0, 51 .. 255.
      {"soft round", 1, true, 100, {{0, 0, 255}, {1, 0, 204}, {3, 0, 102}, {4, 0, 51}, {5, 0, 0}, {0, 4, 51}}},
      // Without falloff length the outermost pass already has level 0 and
      // the next one is full.
      {"soft round solid", 1, true, 0, {{0, 0, 255}, {4, 0, 255}, {0, 4, 255}, {5, 0, 0}, {6, 0, 0}}},
      {"soft square", 1, false, 100, {{0, 0, 255}, {4, 4, 51}, {1, 1, 204}, {5, 5, 0}}},
      {"hard round", 2, true, 0, {{0, 0, 255}, {5, 0, 255}, {0, -5, 255}, {6, 0, 0}, {4, 4, 0}}},
      {"hard square", 2, false, 0, {{0, 0, 255}, {5, 5, 255}, {-5, -5, 255}, {6, 0, 0}}},
  };
  Open(41, 41);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->BrushSpec.Circle = c.circle;
    form->BrushSpec.FallFact = c.fallFact;
    Begin();
    form->DrawStrokeSegment(c.style, 20, 20, 20, 20, 10, 0);
    for (auto [dx, dy, level] : c.levels) {
      SCOPED_TRACE(testing::Message() << "offset " << dx << "," << dy);
      EXPECT_EQ(Stroke(20 + dx, MaxY() - 20 + dy), level);
    }
  }
}

// Spray: the pen narrows by one pixel each pass, n running from Size down by
// DensityStep while at least 1, and every pass starts from the same step
// phase. The reference replays the same random draws.
TEST_F(FootprintsTest, SprayPassesNarrowThePen) {
  struct Case {
    int size, densityStep, step, length;
    std::vector<int> diameters;
  };
  const Case cases[] = {
      {10, 2, 1, 1, {10, 9, 8, 7, 6}},
      {6, 1, 1, 1, {6, 5, 4, 3, 2, 1}},
      {5, 5, 1, 1, {5}},
      {7, 10, 1, 1, {7}},
      {3, 1, 3, 10, {3, 2, 1}},  // dots at points 1, 4, 7, 10 in each pass
  };
  Open(41, 41);
  form->BrushSpec.Circle = false;  // no redraws: two draws per point
  form->BrushSpec.PointNumber = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " density step " << c.densityStep
                                    << " step " << c.step);
    form->BrushSpec.Size = c.size;
    form->BrushSpec.DensityStep = c.densityStep;
    form->BrushSpec.Step = c.step;
    Begin();
    SeedRand(7);
    form->DrawStrokeSegment(3, 15, 20, 15 + c.length - 1, 20, c.size, 0);
    EXPECT_EQ(form->Footprint.PenDiameter, c.diameters.back() - 1);
    SeedRand(7);
    PointSet want;
    for (int d : c.diameters)
      for (int at = 0; at < c.length; at += c.step)
        for (int i = 0; i < 3; ++i) {
          const int p = (d >> 1) - RandMod(d);
          const int q = (d >> 1) - RandMod(d);
          want.insert({15 + at + p, MaxY() - 20 + q});
        }
    EXPECT_EQ(Stroked(), want);
  }
}

TEST_F(FootprintsTest, SquareBrushSpraysOverTheWholeSquare) {
  Open(41, 41);
  FootprintState& fp = form->Footprint;
  for (bool round : {true, false}) {
    SCOPED_TRACE(round ? "round" : "square");
    Begin();
    SeedRand(3);
    fp.RoundTip = round;
    fp.PenDiameter = 20;
    fp.DotRadius = 0;
    fp.PointsPerDab = 2000;
    form->StepSprayDots(20, 20);
    int corners[4] = {0, 0, 0, 0};  // points outside the circle, by quadrant
    for (const auto& [x, r] : Stroked()) {
      const int p = x - 20, q = r - 20;
      ASSERT_TRUE(p >= -9 && p <= 10 && q >= -9 && q <= 10) << "pixel " << x << "," << r;
      if (p * p + q * q > 100) ++corners[(p < 0) * 2 + (q < 0)];
    }
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(testing::Message() << "quadrant " << k);
      if (round)
        EXPECT_EQ(corners[k], 0);
      else
        EXPECT_GT(corners[k], 0);
    }
  }
}

// The random styles: every mark stays within the pen (plus the dot radius),
// and the styles that must mark the dab centre do.
TEST_F(FootprintsTest, RandomStylesStayInsideThePen) {
  struct Case {
    int style;
    bool centre;  // the dab centre is always marked
  };
  const Case cases[] = {{3, false}, {4, true}, {5, false}, {7, false}};
  Open(41, 41);
  form->BrushSpec.Size = 12;
  form->BrushSpec.Thickness = 3;  // dot radius 1
  form->BrushSpec.PointNumber = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style);
    Begin();
    SeedRand(5);
    form->DrawStrokeSegment(c.style, 20, 20, 20, 20, 12, 0);
    const PointSet s = Stroked();
    EXPECT_FALSE(s.empty());
    for (const auto& [x, r] : s) {
      const int dx = x - 20, dy = r - (MaxY() - 20);
      EXPECT_LE(dx * dx + dy * dy, 8 * 8) << "pixel " << x << "," << r;
    }
    if (c.centre) {
      EXPECT_EQ(Stroke(20, MaxY() - 20), 255);
    }
  }
}

TEST_F(FootprintsTest, PointPatternUsesItsStoredLevels) {
  Open(41, 41);
  form->BrushSpec.VaryIntensity = 100;
  form->BrushSpec.PointNumber = 6;
  SeedRand(9);
  form->DrawStrokeSegment(5, 20, 20, 20, 20, 10, 0);
  const FootprintState& fp = form->Footprint;
  ASSERT_EQ(fp.BrushPointCount, 6);
  for (int i = 0; i < fp.BrushPointCount; ++i) {
    const auto& pt = fp.BrushPoints[size_t(i)];
    SCOPED_TRACE(testing::Message() << "point " << i << " at " << pt.X << "," << pt.Y);
    EXPECT_GE(pt.Level, 156);
    // Points that share a pixel show the one drawn last.
    int last = i;
    for (int j = i + 1; j < fp.BrushPointCount; ++j)
      if (fp.BrushPoints[size_t(j)].X == pt.X && fp.BrushPoints[size_t(j)].Y == pt.Y) last = j;
    EXPECT_EQ(Stroke(20 + pt.X, MaxY() - 20 + pt.Y), fp.BrushPoints[size_t(last)].Level);
  }
  EXPECT_LE(Stroked().size(), 6u);
}

// Point track: a pair of points every Spacing + Thickness along the track,
// levels falling by FallFraction from pair to pair.
TEST_F(FootprintsTest, PointTrackLaysPairsAcrossTheStroke) {
  Open(41, 41);
  form->BrushSpec.Spacing = 0;
  form->BrushSpec.Thickness = 1;
  form->BrushSpec.FallFact = 50;
  // The segment runs right; its track (y1 - y2, x1 - x2) = (0, -4), longer
  // by Size, is recorded for Size >> 1 = 5 points, a pair at each.
  form->DrawStrokeSegment(6, 20, 20, 24, 20, 10, 0.5);
  const FootprintState& fp = form->Footprint;
  ASSERT_EQ(fp.BrushPointCount, 10);
  const int row = MaxY() - 20;
  // 255 x 0.5^k, ties to even.
  const std::pair<int, int> levels[] = {{0, 255}, {1, 128}, {2, 64}, {3, 32}, {4, 16}, {5, 0}};
  for (int x = 20; x <= 24; ++x)
    for (auto [k, level] : levels) {
      SCOPED_TRACE(testing::Message() << "column " << x << " offset " << k);
      EXPECT_EQ(Stroke(x, row + k), level);
      EXPECT_EQ(Stroke(x, row - k), level);
    }
  EXPECT_EQ(Stroke(19, row), 0);
  EXPECT_EQ(Stroke(25, row), 0);
  // With a wider spacing the pairs thin out: offsets 0 and 3.
  form->BrushSpec.Spacing = 2;
  Begin();
  form->DrawStrokeSegment(6, 20, 20, 24, 20, 10, 0.5);
  ASSERT_EQ(fp.BrushPointCount, 4);
  EXPECT_EQ(Stroke(22, row + 3), 128);
  EXPECT_EQ(Stroke(22, row + 1), 0);
  // The table stays for the rest of the stroke.
  form->DrawStrokeSegment(6, 24, 20, 24, 30, 10, 0.5);
  EXPECT_EQ(fp.BrushPointCount, 4);
}

// Hair lines run through the dab from one random end to the opposite one;
// chords join two random ends. The ends are replayed from the same draws.
TEST_F(FootprintsTest, HairLinesAndChordsJoinTheirRandomEnds) {
  Open(41, 41);
  form->BrushSpec.Circle = false;  // no redraws
  form->BrushSpec.Size = 12;
  form->BrushSpec.PointNumber = 4;
  const int row = MaxY() - 20;
  for (int style : {4, 7}) {
    SCOPED_TRACE(testing::Message() << "style " << style);
    Begin();
    SeedRand(8);
    form->DrawStrokeSegment(style, 20, 20, 20, 20, 12, 0);
    SeedRand(8);
    for (int i = 0; i < 4; ++i) {
      const int ax = RandMod(12) - 6, ay = RandMod(12) - 6;
      int bx = -ax, by = -ay;
      if (style == 7) {
        bx = RandMod(12) - 6;
        by = RandMod(12) - 6;
      }
      SCOPED_TRACE(testing::Message() << "line " << i << " from " << ax << "," << ay << " to " << bx << "," << by);
      EXPECT_EQ(Stroke(20 + ax, row + ay), 255);
      EXPECT_EQ(Stroke(20 + bx, row + by), 255);
    }
  }
}

TEST_F(FootprintsTest, RecordedTrackIsCappedAtTheTableSize) {
  Open(10, 10);
  FootprintState& fp = form->Footprint;
  fp.DotRadius = 500;
  fp.TrackSpacing = 0;
  fp.TrackGap = 0;
  fp.TrackSeen = 0;
  form->RunLine(0, 0, 400, 0, &Form::RecordBrushPoint);
  EXPECT_EQ(fp.BrushPointCount, FootprintState::kMaxBrushPoints);
  EXPECT_EQ(fp.TrackSeen, 401);
}

// Inverted painting: a swath at level 1 under the scattered points.
TEST_F(FootprintsTest, InvertPrePassFillsTheGapsWithLevelOne) {
  Open(41, 41);
  form->BrushSpec.PointNumber = 1;
  form->BrushSpec.DensityStep = 10;  // one pass
  for (bool invert : {false, true}) {
    SCOPED_TRACE(invert ? "invert" : "plain");
    form->BrushSpec.Invert = invert;
    Begin();
    SeedRand(2);
    form->DrawStrokeSegment(3, 10, 20, 30, 20, 10, 0);
    // Columns 12..28, rows +-3 around the line lie well inside the hard swath.
    const int row = MaxY() - 20;
    int ones = 0, gaps = 0;
    for (int r = row - 3; r <= row + 3; ++r)
      for (int x = 12; x <= 28; ++x) {
        ones += Stroke(x, r) == 1;
        gaps += Stroke(x, r) == 0;
      }
    EXPECT_EQ(gaps > 0, !invert);
    EXPECT_EQ(ones > 0, invert);
    const PointSet s = Stroked();
    EXPECT_TRUE(std::any_of(s.begin(), s.end(), [&](auto p) { return Stroke(p.first, p.second) == 255; }));
    EXPECT_EQ(Stroke(20, row + 6), 0);  // outside the swath
    EXPECT_EQ(Stroke(20, row - 6), 0);
    EXPECT_EQ(form->Footprint.ColorIndex, 255u);
  }
}

// ---- Rectangles and ellipses ------------------------------------------------------------

TEST_F(FootprintsTest, RectangleAndEllipseTips) {
  struct Case {
    const char* name;
    int kind;  // 0 rectangle, 1 ellipse
    int style;
    bool outline;
    std::vector<std::pair<int, int>> levels;  // (column on the middle row, level)
  };
  // Corners (10, 10) and (30, 30), Size 4, R 4. Hard: columns 8..31 (right
  // edge excluded); the outline's hole is that rectangle shrunk by 4.
  // Soft filled: the base 14..26 grown by 3 is solid, then 191, 128, 64, 0.
  const Case cases[] = {
      {"rectangle", 0, 2, false, {{7, 0}, {8, 255}, {20, 255}, {31, 255}, {32, 0}}},
      {"frame", 0, 2, true, {{8, 255}, {11, 255}, {12, 0}, {20, 0}, {27, 0}, {28, 255}, {32, 0}}},
      {"soft rectangle", 0, 1, false, {{6, 0}, {7, 0}, {8, 64}, {9, 128}, {10, 191}, {11, 255}, {20, 255}}},
      {"ellipse", 1, 2, false, {{7, 0}, {8, 255}, {20, 255}, {31, 255}, {32, 0}}},
      {"elliptic ring", 1, 2, true, {{8, 255}, {11, 255}, {12, 0}, {20, 0}}},
  };
  Open(41, 41);
  form->BrushSpec.FallFact = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin();
    if (c.kind == 0)
      form->StampRectTip(c.style, 10, 10, 30, 30, 4, 4, 0, c.outline);
    else
      form->StampEllipseTip(c.style, 10, 10, 30, 30, 4, 4, 0, c.outline);
    const int row = MaxY() - 20;
    for (auto [x, level] : c.levels) {
      SCOPED_TRACE(testing::Message() << "column " << x);
      EXPECT_EQ(Stroke(x, row), level);
    }
    EXPECT_EQ(_MGL_getCurrentDC()->color, 255u);
  }
  // The ellipse leaves the corners of its box empty; the rectangle fills them.
  Begin();
  form->StampEllipseTip(2, 10, 10, 30, 30, 4, 4, 0, false);
  EXPECT_EQ(Stroke(8, 8), 0);
  EXPECT_EQ(Stroke(20, 8), 255);
  Begin();
  form->StampRectTip(2, 10, 10, 30, 30, 4, 4, 0, false);
  EXPECT_EQ(Stroke(8, 8), 255);
}

// ---- Scratches --------------------------------------------------------------------------

TEST_F(FootprintsTest, RegularGridScratchesAtTheirPitch) {
  struct Case {
    int scrNumber, pitch;  // pitch 0: nothing drawn
  };
  // ScrNumber above 400 would give a pitch of 0 by the formula: it is held at 1.
  const Case cases[] = {{0, 0}, {10, 20}, {5, 40}, {100, 2}, {1000, 1}};
  Open(80, 80);
  form->BrushSpec.Size = 1;  // no margin
  form->Stroke.Roi = {10, 70, 10, 70};  // 60 x 60
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ScrNumber " << c.scrNumber);
    form->BrushSpec.ScrNumber = c.scrNumber;
    Begin();
    form->DrawScratches(4, 10, 10, 69, 69);  // box columns and rows 10..69
    EXPECT_EQ(_MGL_getCurrentDC(), form->CurrentDoc.StrokeDC);
    EXPECT_TRUE(AllZero(form->CurrentDoc.StrokeBmp));
    if (c.pitch == 0) {
      EXPECT_TRUE(AllZero(form->CurrentDoc.MaskBmp));
      continue;
    }
    // Vertical lines at columns 10, 10 + g, ... across rows 10..69, and
    // horizontal lines at rows 10, 10 + g, ... across columns 10..69.
    for (int r = 0; r < 80; ++r)
      for (int x = 0; x < 80; ++x) {
        const bool inBox = x >= 10 && x <= 69 && r >= 10 && r <= 69;
        const bool onLine = inBox && ((x - 10) % c.pitch == 0 || (r - 10) % c.pitch == 0);
        ASSERT_EQ(Mask(x, r), onLine ? 255 : 0) << "pixel " << x << "," << r;
      }
  }
}

TEST_F(FootprintsTest, RandomScratchesStayInTheMaskAroundTheBox) {
  struct Case {
    int kind;
  };
  const Case cases[] = {{1}, {2}, {3}, {5}};
  Open(80, 80);
  form->BrushSpec.Size = 4;
  form->BrushSpec.ScrNumber = 50;
  form->BrushSpec.ScrThick = 2;
  form->Stroke.Roi = {20, 40, 20, 40};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    Begin();
    SeedRand(4);
    form->DrawScratches(c.kind, 25, 25, 35, 35);
    EXPECT_TRUE(AllZero(form->CurrentDoc.StrokeBmp));
    EXPECT_FALSE(AllZero(form->CurrentDoc.MaskBmp));
    // The box is columns 23..37, rows 42..56 (margin 2); marks start at most
    // W = H = 20 into it from either corner and reach a dot or a short line further.
    const Plane* m = form->CurrentDoc.MaskBmp;
    for (int r = 0; r < 80; ++r)
      for (int x = 0; x < 80; ++x)
        if (m->Row(r)[x]) {
          ASSERT_TRUE(x >= 15 && x <= 48 && r >= 34 && r <= 67) << "pixel " << x << "," << r;
          ASSERT_EQ(m->Row(r)[x], 255);
        }
  }
}

// ---- Soft edge, jitter-hand reset ----------------------------------------------------------

TEST_F(FootprintsTest, SoftEdgeBlursInsideTheDabRectangleOnly) {
  Open(20, 20);
  form->Stroke.Roi = {5, 10, 5, 10};  // rows 5..9, columns 5..9
  for (bool blur : {false, true}) {
    SCOPED_TRACE(blur ? "blur" : "no blur");
    form->BrushSpec.Blur = blur;
    Begin();
    form->CurrentDoc.StrokeBmp->Row(7)[9] = 255;  // on the rectangle's right edge
    form->BlurStrokeMask();
    EXPECT_EQ(form->CurrentDoc.StrokeIpl->roi, nullptr);
    EXPECT_EQ(Stroke(10, 7), 0);  // outside: never written
    EXPECT_EQ(Stroke(8, 7) > 0, blur);
    EXPECT_EQ(Stroke(8, 8) > 0, blur);
    EXPECT_EQ(Stroke(9, 7) < 255, blur);
  }
}

TEST_F(FootprintsTest, JitterHandResetClearsBothMasks) {
  Open(30, 30);
  form->CurrentDoc.StrokeBmp->Fill(200);
  form->CurrentDoc.MaskBmp->Fill(200);
  _MGL_setColorCI(77);
  form->ClearLastDabArea(10, 10, 20, 20, 4, 0);  // columns 8..21, rows grown by 2
  EXPECT_EQ(_MGL_getCurrentDC(), form->CurrentDoc.StrokeDC);
  EXPECT_EQ(_MGL_getCurrentDC()->color, 255u);
  const int top = MaxY() - 20 - 2, bottom = MaxY() - 10 + 2;
  struct Probe {
    int x, r;
    uint8_t want;
  };
  const Probe probes[] = {{8, top, 0}, {21, bottom - 1, 0}, {15, 15, 0}, {7, 15, 200}, {22, 15, 200},
                          {15, top - 1, 200}, {15, bottom, 200}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << "pixel " << p.x << "," << p.r);
    EXPECT_EQ(Stroke(p.x, p.r), p.want);
    EXPECT_EQ(Mask(p.x, p.r), p.want);
  }
}

// ---- Contour stop ------------------------------------------------------------------------

TEST_F(FootprintsTest, ContourStopsEachSegmentAtAStrongEdge) {
  struct Case {
    const char* name;
    bool clip;
    int y;         // bitmap row of the line
    int lastDrawn;  // last column drawn of 0..19
  };
  // The edge lies at column 10 of the top half of the picture only.
  const Case cases[] = {
      {"clipped at the edge", true, 5, 9},
      {"below the edge", true, 15, 19},
      {"not used as clip", false, 5, 19},
  };
  Open(20, 20);
  form->BrushSpec.Size = 1;
  form->CurDoc->ContourBmp = Plane::Create(20, 20, Plane::Gray8);
  for (int y = 0; y < 10; ++y) form->CurDoc->ContourBmp->PictureRow(y)[10] = 200;
  form->CurDoc->ContourThreshold = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->ContourSpec.UseAsClip = c.clip;
    Begin();
    form->DrawStrokeSegment(2, 0, c.y, 19, c.y, 1, 0);
    const int row = MaxY() - c.y;
    for (int x = 0; x < 20; ++x) ASSERT_EQ(Stroke(x, row), x <= c.lastDrawn ? 255 : 0) << "column " << x;
    EXPECT_EQ(form->Footprint.ContourStop, c.lastDrawn < 19);
    // The latch holds for the rest of the segment; the next segment starts afresh.
    if (c.lastDrawn < 19) {
      form->DrawStrokeSegment(2, 0, c.y + 1, 3, c.y + 1, 1, 0);
      EXPECT_EQ(Stroke(0, row - 1), 255);
    }
  }
}

// ---- Far outside the image ------------------------------------------------------------------

TEST_F(FootprintsTest, FootprintsFarOutsideWriteNothing) {
  Open(16, 16);
  BrushSpecStru& b = form->BrushSpec;
  b.Scratch = 3;
  b.ScrNumber = 100;
  b.Invert = true;
  b.FallFact = 50;
  form->Stroke.Roi = {0, 16, 0, 16};
  const std::pair<int, int> far[] = {{-5000, -5000}, {60000, 3}, {3, -70000}, {INT_MAX / 2, INT_MIN / 2}};
  for (int style = 1; style <= 7; ++style) {
    for (auto [x, y] : far) {
      SCOPED_TRACE(testing::Message() << "style " << style << " at " << x << "," << y);
      Begin();
      SeedRand(1);
      form->DrawStrokeSegment(style, x, y, x + 40, y - 30, 10, 0.5);
      form->StampCircleTip(style, x, y, 30, 10, 0.5, false);
      form->StampCircleTip(style, x, y, 30, 10, 0.5, true);
      form->StampRectTip(style, x, y, x + 50, y + 50, 20, 10, 0.5, style % 2 == 0);
      form->StampEllipseTip(style, x, y, x + 50, y + 50, 20, 10, 0.5, style % 2 == 1);
      form->ClearLastDabArea(x, y, x + 5, y + 5, 10, 255);
      EXPECT_TRUE(AllZero(form->CurrentDoc.StrokeBmp));
      EXPECT_TRUE(AllZero(form->CurrentDoc.MaskBmp));
    }
  }
}

}  // namespace
