// The quadrangle warp through the image layer and the remaps of "Explode",
// "Motion" and "Waves": where they sample the committed picture (read back
// through the gradient), what they leave outside their shape, and what they
// refuse.
#include <QAction>
#include <opencv2/core/utility.hpp>
#include <set>

#include "WarpFixture.h"
#include "painting/Pixellib.h"

namespace {

constexpr int kQuadrangle = 13, kExplode = 14, kMotion = 15, kWaves = 16;

class QuadWarpsTest : public WarpTest {
protected:
  // A quadrangle on the picture's corners, its right-top corner (2) pulled
  // in to (55, 6).
  void PulledQuad() {
    Rectangle({10, 10}, {50, 40});
    form->WROIReset(1);  // "Corners"
    DragCorner({63, 0}, {55, 6});
    ASSERT_EQ(Warp().Corners[2], (WarpPoint{55, 6}));
  }
  // The differences of the gradient from each pixel's own position, in
  // quarters of a pixel, over columns x0..x1 and all rows: blue, green.
  std::pair<std::set<int>, std::set<int>> Offsets(int x0, int x1) const {
    std::set<int> bx, gy;
    const int maxY = Image().Height() - 1;
    for (int y = 0; y < Image().Height(); ++y)
      for (int x = x0; x <= x1; ++x) {
        bx.insert(At(x, y)[0] - 4 * x);
        gy.insert(At(x, y)[1] - 4 * (maxY - y));
      }
    return {bx, gy};
  }
};

TEST_F(QuadWarpsTest, RectToQuadAfterCornersAndBack) {
  Page(64, 48, kQuadrangle);
  Gradient();
  const std::vector<uint8_t> gradient = before;
  PulledQuad();
  form->WROIApply(0);  // "Rect2Quad"
  EXPECT_EQ(CountShown(msgWarpFailed), 0);
  // The whole backup lands on the quadrangle: next to its corners the
  // picture's corners (the corner pixels themselves are mixed with what
  // they covered), and outside it the old picture stays.
  const QPointF c2 = Sampled(54, 7), c0 = Sampled(1, 46);
  EXPECT_NEAR(c2.x(), 62, 1.0);
  EXPECT_NEAR(c2.y(), 1, 1.0);
  EXPECT_NEAR(c0.x(), 1, 0.5);
  EXPECT_NEAR(c0.y(), 46, 0.5);
  EXPECT_EQ(std::memcmp(At(62, 1), BeforeAt(62, 1), 3), 0) << "outside the quadrangle";
  EXPECT_NE(std::memcmp(At(40, 10), BeforeAt(40, 10), 3), 0) << "inside, pulled";
  EXPECT_EQ(Uncommitted(64, 48), "");

  // "Quad2Rect" takes the quadrangle back onto the whole picture.
  form->WROIApply(1);
  EXPECT_EQ(CountShown(msgWarpFailed), 0);
  int worst = 0;
  for (int y = 3; y < 45; ++y)
    for (int x = 3; x < 61; ++x)
      for (int c = 0; c < 2; ++c)
        worst = std::max(worst, std::abs(At(x, y)[c] - gradient[size_t(47 - y) * Image().Stride() + 3 * x + c]));
  EXPECT_LE(worst, 4) << "within a pixel of where it was";
}

TEST_F(QuadWarpsTest, RefusedQuadranglesShowMessage11AndTakeTheWarpBack) {
  struct Case {
    const char* name;
    QPoint from, to;        // the rectangle
    bool corners;           // "Corners" after it
    QPoint corner, pulled;  // a corner dragged (pulled == corner: none)
    int tag;                // the button
  };
  const Case cases[] = {
      // Every band collapses to a line.
      {"Full House on the picture's corners", {10, 10}, {50, 40}, true, {0, 0}, {0, 0}, 2},
      {"concave", {10, 10}, {50, 40}, true, {63, 0}, {20, 40}, 0},
      {"a click: no source rectangle", {20, 20}, {20, 20}, false, {0, 0}, {0, 0}, 0},
      {"a rectangle wholly beyond the picture", {70, 60}, {90, 80}, false, {0, 0}, {0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page(64, 48, kQuadrangle);
    Gradient();
    Rectangle(c.from, c.to);
    if (c.corners) form->WROIReset(1);
    if (c.pulled != c.corner) DragCorner(c.corner, c.pulled);
    const int shown = CountShown(msgWarpFailed);
    form->WROIApply(c.tag);
    EXPECT_EQ(CountShown(msgWarpFailed), shown + 1);
    EXPECT_EQ(FirstChanged(), "");
    EXPECT_EQ(Uncommitted(64, 48), "");
  }
}

TEST_F(QuadWarpsTest, ARectangleReachingBeyondThePictureIsCutToIt) {
  Page(64, 48, kQuadrangle);
  Gradient();
  Rectangle({40, 30}, {90, 70});
  EXPECT_EQ(Warp().SourceRect, (std::array<int32_t, 4>{40, 70, 50, 40}));
  form->WROIApply(0);
  EXPECT_EQ(CountShown(msgWarpFailed), 0);
  // Onto a quadrangle beyond the picture: what lands is the part inside.
  EXPECT_EQ(std::memcmp(At(10, 10), BeforeAt(10, 10), 3), 0);
}

TEST_F(QuadWarpsTest, BackFilledShowsTheBackgroundOutsideTheQuadrangle) {
  for (bool filled : {false, true}) {
    for (int bilinear : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "BackFilled " << filled << ", bilinear " << bilinear);
      Page(64, 48, kQuadrangle);
      Gradient();
      form->BPick = MakeColorStru(10, 200, 30);
      form->WarpSpec.WarpBackFilled = filled;
      form->WarpSpec.WarpBilinear = bilinear;
      PulledQuad();
      form->WROIApply(0);
      const uint8_t* outside = At(62, 1);
      if (filled)
        EXPECT_EQ(Bytes(outside), Bytes(std::array<uint8_t, 3>{10, 200, 30}.data()));
      else
        EXPECT_EQ(Bytes(outside), Bytes(BeforeAt(62, 1)));
      EXPECT_NEAR(Sampled(54, 7).x(), 62, 1.0);
    }
  }
}

TEST_F(QuadWarpsTest, ExplodeScattersByTheDragsLengthOverTheFactor) {
  // A drag of 2: a = 3, b = 6, offsets (3 - r) / 4 for r = 0..5, in
  // quarters of a pixel 3 - r.
  Page(64, 48, kExplode);
  Gradient();
  SeedRand(7);
  Drag({20, 20}, {22, 20});
  const auto [bx, gy] = Offsets(1, 61);
  EXPECT_EQ(bx, (std::set<int>{-2, -1, 0, 1, 2, 3}));
  // Counted from the top: a positive offset samples lower on the screen.
  EXPECT_EQ(gy, (std::set<int>{-3, -2, -1, 0, 1, 2}));
  // A seeded generator repeats the warp.
  const std::vector<uint8_t> first(Image().Bits(), Image().Bits() + Image().ByteSize());
  form->Undo();
  SeedRand(7);
  Drag({20, 20}, {22, 20});
  EXPECT_EQ(std::memcmp(first.data(), Image().Bits(), first.size()), 0);
}

// A remap whose maps cannot be had leaves the picture and the undo ring as
// they were, and says that memory is short, not that a folder is missing.
TEST_F(QuadWarpsTest, ARemapWithoutItsMapsSaysMemoryIsShortAndChangesNothing) {
  Page(64, 48, kExplode);
  Gradient();
  const int undo = form->UndoRings[form->DocTable.CurrentSlot].Count;
  shown.clear();
  form->WorkImageLimit = 0;
  Drag({20, 20}, {22, 20});
  form->WorkImageLimit = SIZE_MAX;
  EXPECT_EQ(FirstChanged(), "");
  EXPECT_EQ(form->UndoRings[form->DocTable.CurrentSlot].Count, undo);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text.toStdString(), NotEnoughMemoryText(64, 48).toStdString());
}

TEST_F(QuadWarpsTest, MotionAlongAHorizontalDrag) {
  // L = 10: m = (rand() % 11) / 4; the y part is m (the zero component
  // counts as 1), the x part m x 10 against the drag.
  Page(64, 48, kMotion);
  Gradient();
  SeedRand(3);
  Drag({20, 20}, {30, 20});
  std::set<int> ks;
  const int maxY = 47;
  // Where the whole source square lies inside the picture: columns from 26
  // (m x 10 is at most 25), memory rows from 3 (m is at most 2.5).
  for (int y = 0; y <= maxY - 3; ++y)
    for (int x = 26; x < 64; ++x) {
      const int k = 4 * (maxY - y) - At(x, y)[1];  // quarters the row moved up the picture
      EXPECT_EQ(4 * x - At(x, y)[0], 10 * k) << x << "," << y;
      ks.insert(k);
    }
  EXPECT_TRUE(ks.count(10)) << "the whole range of draws";
  EXPECT_FALSE(ks.count(11));
}

TEST_F(QuadWarpsTest, WavesShiftColumnsOrRows) {
  // A drag of (30, 0): sx = 7.5, sy = 1 / 4: vertical waves of at most a
  // quarter of a pixel.
  Page(64, 48, kWaves);
  Gradient();
  ASSERT_TRUE(form->P13Vertical->isChecked());
  Drag({10, 20}, {40, 20});
  const auto [bx, gy] = Offsets(0, 63);
  EXPECT_EQ(bx, (std::set<int>{0}));
  EXPECT_EQ(gy, (std::set<int>{-1, 0, 1}));

  // On screen: with sx = sy = 10 the column at x = 40 takes the rows
  // sin(4) x 10 = -7.6 above it, so a dot there moves down.
  Page(64, 48, kWaves);
  Dot(40, 16);
  Drag({0, 0}, {40, 40});
  EXPECT_NEAR(DotCentre().y(), 16 + 7.6, 1.0);
  EXPECT_NEAR(DotCentre().x(), 40, 0.5);
}

// The remaps run by bands of rows on OpenCV's threads, each band drawing
// from the generator where the one-after-another fill would: the bytes and
// the generator's next draw, recorded from the whole-picture maps, with one
// thread and with all; tiny and odd sizes, drags off the picture,
// "BackFilled" (samples outside keep the background), both wave directions.
TEST_F(QuadWarpsTest, RemapsKeepTheirRecordedBytesAndDraws) {
  struct Case {
    int kind, w, h;
    QPoint press, release;
    bool vertical, backFilled;
    uint64_t hash;
  };
  const Case cases[] = {
      {kExplode, 64, 48, {20, 20}, {27, 24}, true, false, 0xcc75e87e34453e11ull},
      {kExplode, 37, 23, {36, 0}, {30, 22}, true, true, 0xa9397777e41170e6ull},
      {kExplode, 1, 1, {0, 0}, {3, 2}, true, false, 0xc2ef254f18ae5fefull},
      {kExplode, 203, 151, {100, 70}, {60, 90}, true, false, 0x301a68f60c6f56aaull},
      {kMotion, 64, 48, {20, 20}, {30, 20}, true, false, 0xc70e4f21701e7f98ull},
      {kMotion, 37, 23, {30, 20}, {-8, 2}, true, true, 0x0fe641903e46cf70ull},
      {kMotion, 203, 151, {100, 70}, {120, 40}, true, false, 0xd7a4fbaa5ea26638ull},
      {kWaves, 64, 48, {10, 20}, {40, 20}, true, false, 0xf36743f85586e461ull},
      {kWaves, 37, 23, {0, 0}, {40, 40}, true, true, 0xe0669ee89a45896aull},
      {kWaves, 64, 48, {10, 20}, {13, 45}, false, false, 0x4c0db183a7ca1789ull},
      {kWaves, 3, 2, {0, 0}, {9, 5}, false, false, 0x75d6f7a20c0e32e9ull},
      {kWaves, 203, 151, {100, 70}, {160, 110}, false, false, 0x1c497d4469f459c8ull},
  };
  const int threads = cv::getNumThreads();
  for (const Case& c : cases) {
    for (int one : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << " on " << c.w << " x " << c.h << " from "
                                      << c.press.x() << "," << c.press.y() << " to " << c.release.x() << ","
                                      << c.release.y() << (one ? ", one thread" : ""));
      cv::setNumThreads(one ? 1 : threads);
      Page(c.w, c.h, c.kind);
      form->P13Vertical->setChecked(c.vertical);
      form->WarpSpec.WarpBackFilled = c.backFilled;
      OpenPattern(c.w, c.h);
      SeedRand(11);
      Drag(c.press, c.release);
      const uint64_t hash = PictureHash() ^ uint64_t(NextRand());
      EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
    }
  }
  cv::setNumThreads(threads);
}

}  // namespace
