// The field warp: control lines drawn through the warp's mouse handlers,
// destination points moved, "Warp It!", and where the picture lands.
#include "WarpFixture.h"

namespace {

constexpr int kField = 12;

class FieldWarpTest : public WarpTest {
protected:
  void SetUp() override {
    WarpTest::SetUp();
    Page(64, 48, kField);
  }
  // A polyline through the points: the first press makes two points, the
  // drag places the second; every further press continues it.
  void Polyline(std::initializer_list<QPoint> points) {
    const QPoint* p = points.begin();
    for (const QPoint* q = p + 1; q != points.end(); ++q) Drag(*(q - 1), *q);
  }
  void Break() {
    form->WarpSpec.FieldEditMode = 0;
    form->WarpFieldsPopupChosen(0);
  }
  // Every destination point moved by (dx, dy), picture coordinates.
  void ShiftDestination(int dx, int dy) {
    for (int i = 0; i < Warp().PointCount; ++i)
      if (Warp().PointUsed(i)) {
        Warp().DestPoints[size_t(i)].x += dx;
        Warp().DestPoints[size_t(i)].y += dy;
      }
  }
  // The first pixel of memory rows r0..r1 that is not the picture before
  // moved by (dx, dy) on screen, where that is inside the picture.
  std::string NotShifted(int dx, int dy, int r0, int r1) const {
    const int w = Image().Width(), h = Image().Height();
    return FirstWrongByte(0, w - 1, r0, r1, [&](int x, int r, int c) {
      const int sx = x - dx, sr = r + dy;  // memory rows run up the picture
      return sx >= 0 && sx < w && sr >= 0 && sr < h ? int(Before(sx, sr)[c]) : int(Now(x, r)[c]);
    });
  }
};

TEST_F(FieldWarpTest, EqualLinesReproduceThePictureOrMixWithTheNeighbours) {
  Gradient();
  Polyline({{10, 10}, {30, 20}, {50, 40}});
  ASSERT_EQ(Warp().PointCount, 3);
  form->WarpSpec.WarpAntialias = 0;
  form->WROIApply(3);
  EXPECT_EQ(FirstChanged(), "") << "nearest: every pixel itself";

  // Bilinear: half a pixel to the right and half a row up, a ramp's mean.
  form->WarpSpec.WarpAntialias = 1;
  form->WROIApply(3);
  EXPECT_EQ(FirstWrongByte(0, 62, 0, 46, [](int x, int r, int c) { return c == 0 ? 4 * x + 2 : c == 1 ? 4 * r + 2 : 7; }),
            "");
}

TEST_F(FieldWarpTest, ShiftedDestinationsMoveThePicture) {
  struct Case {
    int dx, dy;  // on screen
  };
  for (const Case& c : {Case{5, 0}, Case{0, 5}, Case{-3, -4}}) {
    SCOPED_TRACE(testing::Message() << "shift " << c.dx << "," << c.dy);
    Page(64, 48, kField);
    form->WarpSpec.WarpAntialias = 0;
    // A dot above and right of the centre.
    Dot(40, 16);
    Polyline({{10, 10}, {40, 30}});
    ShiftDestination(c.dx, c.dy);
    form->WROIApply(3);
    EXPECT_EQ(DotCentre(), QPointF(40 + c.dx, 16 + c.dy));
    EXPECT_EQ(NotShifted(c.dx, c.dy, 0, 47), "");
  }
}

// Two pairs across one another, each moved its own way, mix their moves by
// the weights (len^0.75 / (0.001 + dist))^2. In plane coordinates (row =
// 47 - picture row): destination A from (20, 20) to (28, 20), its source 8
// to the left; destination B from (50, 12) to (50, 44), its source 8 lower.
// At (24, 26) A's line is 6 away (u = 0.5) and B's 26 (u = 0.4375): wA =
// 8^1.5 / 6.001^2 = 0.62833, wB = 32^1.5 / 26.001^2 = 0.26776, the move
// -(8 wA, 8 wB) / (wA + wB) = -(5.6095, 2.3905); the sample, half a pixel
// on, is (18.8905, 24.1095). On A's line, at (24, 20), A's weight is all
// but the whole: the sample is (16.5, 20.5).
TEST_F(FieldWarpTest, TwoPairsAcrossOneAnotherMixTheirMovesByLengthAndDistance) {
  Gradient();
  form->WarpSpec.WarpAntialias = 1;
  Polyline({{12, 27}, {20, 27}});  // picture coordinates of the sources
  Break();
  Polyline({{50, 43}, {50, 11}});
  ASSERT_EQ(Warp().PointCount, 5);
  Warp().DestPoints[0] = {20, 27};
  Warp().DestPoints[1] = {28, 27};
  Warp().DestPoints[3] = {50, 35};
  Warp().DestPoints[4] = {50, 3};
  form->WROIApply(3);
  struct Probe {
    QPoint at;      // picture point
    QPointF from;   // where it sampled, picture coordinates
  };
  for (const Probe& p : {Probe{{24, 21}, {18.8905, 47 - 24.1095}}, Probe{{24, 27}, {16.5, 47 - 20.5}}}) {
    SCOPED_TRACE(testing::Message() << "at " << p.at.x() << "," << p.at.y());
    EXPECT_NEAR(Sampled(p.at.x(), p.at.y()).x(), p.from.x(), 0.3);
    EXPECT_NEAR(Sampled(p.at.x(), p.at.y()).y(), p.from.y(), 0.3);
  }
}

TEST_F(FieldWarpTest, DestinationPointsDraggedFromThePopup) {
  Gradient();
  form->WarpSpec.WarpAntialias = 0;
  Polyline({{10, 10}, {40, 30}});
  form->WarpFields_pop->actions().back()->trigger();  // "Move destination control points"
  ASSERT_EQ(form->WarpSpec.FieldEditMode, 3);
  for (QPoint p : {QPoint(10, 10), QPoint(40, 30)}) {
    ASSERT_TRUE(form->HitWarpFieldPoint(p.x() + 2, p.y() - 1));
    Drag(p, p + QPoint(5, 0));
  }
  EXPECT_EQ(Warp().SourcePoints[1], (WarpPoint{40, 30}));
  EXPECT_EQ(Warp().DestPoints[1], (WarpPoint{45, 30}));
  form->WROIApply(3);
  EXPECT_EQ(NotShifted(5, 0, 0, 47), "");
}

TEST_F(FieldWarpTest, PairsOfCoincidentPointsAndAcrossBreaks) {
  struct Case {
    const char* name;
    bool breakBetween;
  };
  for (const Case& c : {Case{"a click: both points on one pixel", false}, Case{"two polylines", true}}) {
    SCOPED_TRACE(c.name);
    Page(64, 48, kField);
    form->WarpSpec.WarpAntialias = 0;
    Gradient();
    if (c.breakBetween) {
      // The break's slot is no point: a pair across it would reach for it.
      Polyline({{5, 5}, {20, 10}});
      Break();
      Polyline({{30, 40}, {60, 30}});
      ASSERT_EQ(Warp().PointCount, 5);
      ASSERT_FALSE(Warp().PointUsed(2));
    } else {
      // A pair of no length becomes the unit diagonal from its point.
      Click(20, 20);
    }
    ShiftDestination(5, 0);
    form->WROIApply(3);
    EXPECT_EQ(NotShifted(5, 0, 0, 47), "");
  }
}

TEST_F(FieldWarpTest, ABreakAloneIsNoPairAndChangesNothing) {
  Gradient();
  Click(20, 20);
  form->WROIReset(3);  // "Undo last": slot 0 a break, the count 1
  ASSERT_EQ(Warp().PointCount, 1);
  form->WROIApply(3);
  EXPECT_EQ(FirstChanged(), "");
}

TEST_F(FieldWarpTest, EscKeepsTheRowsDone) {
  Gradient();
  form->WarpSpec.WarpAntialias = 0;
  Polyline({{10, 10}, {40, 30}});
  ShiftDestination(5, 0);
  // Esc as soon as memory row 10 is warped.
  const Plane& img = Image();
  form->EscapeDown = [&] { return std::memcmp(img.Row(10), Before(0, 10), size_t(3 * 64)) != 0; };
  form->WROIApply(3);
  form->EscapeDown = nullptr;
  EXPECT_EQ(NotShifted(5, 0, 0, 10), "") << "the rows done stay warped";
  EXPECT_EQ(Changed(64, 11, 47), "") << "the others are left";
  EXPECT_EQ(Uncommitted(64, 48), "") << "what was done is committed";
}

}  // namespace
