// The analytic warps: where each one samples the committed picture, read
// back through a gradient whose bytes tell the sampled position, and where
// a dot above and right of the centre lands on screen.
#include <QRect>
#include <opencv2/core/utility.hpp>

#include "WarpFixture.h"

namespace {

enum Kind : int {
  kMove = 0, kSmear = 1, kBalloon = 4, kBlob = 7, kBlub = 8, kInsideTwirl = 9, kOutsideTwirl = 10, kFullTwirl = 11,
};

class AnalyticWarpsTest : public WarpTest {
protected:
  // The smallest rectangle of changed pixels, in columns and memory rows.
  QRect ChangedBox() const {
    QRect box;
    const int maxY = Image().Height() - 1;
    for (int y = 0; y < Image().Height(); ++y)
      for (int x = 0; x < Image().Width(); ++x)
        if (std::memcmp(At(x, y), BeforeAt(x, y), 3) != 0) box |= QRect(x, maxY - y, 1, 1);
    return box;
  }
};

TEST_F(AnalyticWarpsTest, MoveAndSmearPullThePressedPointToTheRelease) {
  // A dot above and right of the centre, dragged further up and right.
  for (int kind : {kMove, kSmear}) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    Page(64, 48, kind);
    Dot(40, 16);
    ASSERT_EQ(At(46, 12)[0], 0);
    Drag({40, 16}, {46, 12});
    EXPECT_EQ(At(46, 12)[0], 255) << "the release point shows the pressed pixel";
    EXPECT_EQ(Uncommitted(64, 48), "");
  }
}

TEST_F(AnalyticWarpsTest, MoveReleasedOnTheLeftEdge) {
  Page(64, 48, kMove);
  Gradient();
  Drag({20, 24}, {0, 24});
  // The release point samples exactly the press point.
  EXPECT_EQ(Sampled(0, 24), QPointF(20, 24));
  // Nothing lies left of the centre; right of it the pull falls off to the
  // right border.
  EXPECT_EQ(Sampled(32, 24), QPointF(32 + 20 * (64 - 32) / 64.0, 24));
  EXPECT_EQ(Sampled(60, 24), QPointF(60 + 20 * (64 - 60) / 64.0, 24));
}

TEST_F(AnalyticWarpsTest, TheBoxesOfSmearAndBalloon) {
  struct Case {
    int kind;
    QPoint press, release;
    QRect box;  // what may change: columns, memory rows
    QRect changed;
  };
  const Case cases[] = {
      // "Smear" at 100 and a drag of 10: C.x - 10 .. C.x + 9, C.y - 10 ..
      // C.y + 9; the weights are 0 on the box's first column and row.
      {kSmear, {30, 30}, {40, 30}, QRect(QPoint(30, 7), QPoint(49, 26)), QRect(QPoint(31, 8), QPoint(49, 26))},
      // "Balloon" dragged 20 to the right: r = 20 / pi, Cy = 17 + 10 memory
      // rows, columns P.x - 20 .. P.x + 19, rows Cy - 20 .. Cy - 1. Row 27
      // and column 51 would move were they in the box.
      {kBalloon, {30, 30}, {50, 30}, QRect(QPoint(10, 7), QPoint(49, 26)), QRect(QPoint(11, 8), QPoint(49, 26))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    Page(64, 48, c.kind);
    form->WarpSpec.WarpStrength[size_t(c.kind - 1)] = 100;
    Kind(c.kind);
    Gradient();
    Drag(c.press, c.release);
    const QRect changed = ChangedBox();
    EXPECT_TRUE(c.box.contains(changed)) << changed.left() << "," << changed.top() << " - " << changed.right()
                                         << "," << changed.bottom();
    EXPECT_EQ(changed.top(), c.changed.top());
    EXPECT_EQ(changed.bottom(), c.changed.bottom());
    EXPECT_LE(changed.left(), c.changed.left() + 1);
    EXPECT_GE(changed.right(), c.changed.right() - 1);
  }
}

// Where a pixel samples, worked from each formula at strength 100 (factor
// 1 / pi = 0.31831) on 64 x 48, plane row = 47 - picture row:
// - "Ripples" from (30, 20) to (38, 29): P = (30, 27), d = (8, -9),
//   r = sqrt(145) / pi = 3.8330, Cy = 27 + trunc(6.02) = 33; |dx| <= |dy|, a
//   cosine wave. At plane (33, 31): w = f cos(3 / r) cos(-2 / r)
//   = f 0.70902 x 0.86693 = 0.19566, source (33 - 8 w, 31 + 9 w)
//   = (31.435, 32.761).
// - "Long ripple" from (30, 20) to (44, 25): d = (14, -5), Cy = 27 +
//   trunc(7.43) = 34, then r = 64 / 2 pi = 10.186; a sine wave. At plane
//   (38, 24): w = f sin(8 / r) sin(-10 / r) = f 0.70711 x -0.83147 = -0.18715,
//   source (38 + 14 x 0.18715, 24 - 5 x 0.18715) = (40.620, 23.064).
// - "Double balloon" from (30, 30) to (50, 34): P = (30, 17), d = (20, -4),
//   r = sqrt(416) / pi = 6.4923, Cy = 17 + trunc(10.2) = 27; a sine wave in
//   columns 30 -/+ ceil(pi r) = 21. At plane (35, 22): w = f sin(5 / r)
//   sin(-5 / r) = -f 0.69624^2 = -0.15430, source (35 + 20 x 0.15430,
//   22 - 4 x 0.15430) = (38.086, 21.383). Above Cy, in the lobe a single
//   "Balloon" lacks, at plane (35, 30): w = f 0.69624 sin(3 / r) = 0.09880,
//   source (33.024, 30.395). Column 56 lies outside.
// - "Splash" from (30, 20) to (40, 20): r0 = 10, s = 10 / pi. At (36, 20):
//   rho = 6, k = 1.6, w = cos(k rho / s) / k = -0.99211 / 1.6 = -0.62007,
//   source x = 36 - 6 f w = 37.184.
TEST_F(AnalyticWarpsTest, TheWavesAndTheSplashSampleWhereTheirFormulasSay) {
  struct Case {
    const char* name;
    int kind;
    QPoint press, release, at;
    QPointF from;  // picture coordinates
  };
  const Case cases[] = {
      {"Ripples", 2, {30, 20}, {38, 29}, {33, 16}, {31.435, 47 - 32.761}},
      {"Long ripple", 3, {30, 20}, {44, 25}, {38, 23}, {40.620, 47 - 23.064}},
      {"Double balloon", 5, {30, 30}, {50, 34}, {35, 25}, {38.086, 47 - 21.383}},
      {"Double balloon, above its centre", 5, {30, 30}, {50, 34}, {35, 17}, {33.024, 47 - 30.395}},
      {"Double balloon, outside its box", 5, {30, 30}, {50, 34}, {56, 25}, {56, 25}},
      {"Splash", 6, {30, 20}, {40, 20}, {36, 20}, {37.184, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page(64, 48, c.kind);
    form->WarpSpec.WarpStrength[size_t(c.kind - 1)] = 100;
    Kind(c.kind);
    Gradient();
    Drag(c.press, c.release);
    EXPECT_NEAR(Sampled(c.at.x(), c.at.y()).x(), c.from.x(), 0.3);
    EXPECT_NEAR(Sampled(c.at.x(), c.at.y()).y(), c.from.y(), 0.3);
  }
}

TEST_F(AnalyticWarpsTest, TwirlsTurnByTheDragsDirection) {
  struct Case {
    int kind;
    QPoint release;
    int turn;  // 0 nothing, +1 counter-clockwise on screen, -1 clockwise
  };
  const Case cases[] = {
      {kInsideTwirl, {62, 24}, 0},   {kOutsideTwirl, {40, 24}, 0}, {kFullTwirl, {40, 24}, 0},
      {kInsideTwirl, {32, -6}, +1},  {kOutsideTwirl, {32, 4}, +1}, {kFullTwirl, {32, 4}, +1},
      {kInsideTwirl, {32, 54}, -1},  {kOutsideTwirl, {32, 44}, -1}, {kFullTwirl, {32, 44}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " released at " << c.release.x() << ","
                                    << c.release.y());
    Page(64, 48, c.kind);
    // A dot right of the press point.
    Dot(36, 24);
    Drag({32, 24}, c.release);
    if (c.turn == 0) {
      EXPECT_EQ(FirstChanged(), "") << "a drag to the right turns nothing";
      continue;
    }
    const QPointF dot = DotCentre();
    EXPECT_GT(dot.x(), 30.5) << "turned by no more than a quarter";
    if (c.turn > 0)
      EXPECT_LT(dot.y(), 22) << "counter-clockwise: from the right up";
    else
      EXPECT_GT(dot.y(), 26) << "clockwise: from the right down";
  }
}

TEST_F(AnalyticWarpsTest, AStrongBlobSamplesAcrossTheCentre) {
  for (int kind : {kBlob, kBlub}) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    Page(64, 48, kind);
    form->WarpSpec.WarpStrength[size_t(kind - 1)] = 400;  // factor 1.27
    Kind(kind);
    Gradient();
    Drag({32, 24}, {42, 24});
    const double x = Sampled(34, 24).x();
    if (kind == kBlob)
      EXPECT_LT(x, 32) << "beyond the centre";
    else
      EXPECT_GT(x, 35) << "farther out on the same side";
    EXPECT_EQ(Sampled(34, 24).y(), 24);
    EXPECT_EQ(Sampled(32, 24), QPointF(32, 24)) << "the centre stays";
  }
}

TEST_F(AnalyticWarpsTest, AReleaseOnThePressPointChangesNothing) {
  for (int kind : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16}) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    Page(64, 48, kind);
    Checker();
    Click(30, 20);
    EXPECT_EQ(FirstChanged(), "");
  }
}

// The boxes' rows run on OpenCV's threads: the bytes are those of one
// thread, with plain sampling and with the channel settings mixed in.
TEST_F(AnalyticWarpsTest, RowsInParallelGiveTheBytesOfOneThread) {
  struct Case {
    int kind;
    QPoint press, release;
    int transparency;
  };
  const Case cases[] = {
      {kMove, {20, 30}, {50, 10}, 0},      {2, {30, 20}, {38, 29}, 0},  {6, {30, 20}, {40, 20}, 0},
      {kFullTwirl, {25, 30}, {25, 5}, 0}, {kSmear, {30, 30}, {45, 20}, 40},
  };
  const int threads = cv::getNumThreads();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    std::vector<uint8_t> results[2];
    for (int one : {1, 0}) {
      cv::setNumThreads(one ? 1 : threads);
      Page(200, 150, c.kind);
      form->ChannelSpec.Transparency = c.transparency;
      form->PrepareAction();
      OpenPattern(200, 150);
      Drag(c.press * 3, c.release * 3);
      results[one].assign(Image().Bits(), Image().Bits() + Image().ByteSize());
    }
    cv::setNumThreads(threads);
    EXPECT_EQ(results[0], results[1]);
    EXPECT_NE(results[0], before) << "the warp changed the picture";
  }
}

// Every kind's bytes, recorded from the per-pixel warps that the row
// passes replaced: tiny and odd sizes, drags off the edges, both ripple
// directions, nearest and bilinear sampling, and the mixed sampler
// (transparency, a channel left out).
TEST_F(AnalyticWarpsTest, EveryKindKeepsItsRecordedBytes) {
  struct Case {
    int kind, w, h;
    QPoint press, release;
    bool antialias;
    int transparency;
    bool blue;  // the blue channel of interest
    uint64_t hash;
  };
  const Case cases[] = {
      {kMove, 64, 48, {20, 30}, {50, 10}, true, 0, true, 0x6a26daa86a97b140ull},
      {kMove, 37, 23, {36, 0}, {2, 22}, true, 0, true, 0x20d272955c3e78a5ull},
      {kMove, 37, 23, {10, 10}, {-5, 30}, false, 0, true, 0x91a801b6bc948f92ull},
      {kMove, 3, 2, {0, 0}, {2, 1}, true, 0, true, 0x5db54a24e36e5505ull},
      {kMove, 1, 1, {0, 0}, {3, 2}, true, 0, true, 0xc2ef254f490500f7ull},
      {kMove, 64, 48, {20, 30}, {50, 10}, true, 40, false, 0x29ef30ad0dc38a35ull},
      {kSmear, 64, 48, {30, 30}, {45, 20}, true, 0, true, 0xe96421a133c42be9ull},
      {kSmear, 37, 23, {30, 20}, {36, 22}, false, 0, true, 0x371d0dabccdf8f15ull},
      {kSmear, 64, 48, {30, 30}, {45, 20}, true, 40, true, 0x4563d67ce8a933f0ull},
      {2, 64, 48, {30, 20}, {38, 29}, true, 0, true, 0x1978ecbcbf4f44edull},
      {2, 64, 48, {30, 20}, {33, 35}, true, 0, true, 0x7ee99246b88bc7abull},
      {2, 37, 23, {30, 20}, {38, 29}, false, 25, false, 0xa1b115ba8bbaa503ull},
      {3, 64, 48, {30, 20}, {44, 25}, true, 0, true, 0xf25abc1660946ff7ull},
      {3, 37, 23, {10, 5}, {12, 15}, true, 0, true, 0x16cf21d2fae0fa99ull},
      {kBalloon, 64, 48, {30, 30}, {50, 30}, true, 0, true, 0x21c80c076a8f16d1ull},
      {kBalloon, 37, 23, {30, 20}, {31, 8}, true, 0, true, 0xca832f50f4edcd0bull},
      {5, 64, 48, {30, 30}, {50, 34}, true, 0, true, 0x12b88694f5159f5full},
      {5, 37, 23, {3, 3}, {4, 15}, false, 0, true, 0x444155dadbd0cfa0ull},
      {6, 64, 48, {30, 20}, {40, 20}, true, 0, true, 0xf37d122bc3c0d26eull},
      {kBlob, 37, 23, {18, 11}, {26, 13}, true, 0, true, 0x683474e573c3b95aull},
      {kBlub, 64, 48, {32, 24}, {42, 24}, true, 30, false, 0x9591d6c14a73dbe2ull},
      {kInsideTwirl, 64, 48, {32, 24}, {32, 4}, true, 0, true, 0x048cca1fee03e7bfull},
      {kInsideTwirl, 37, 23, {2, 2}, {9, 20}, false, 0, true, 0x8cb74affc13b2683ull},
      {kOutsideTwirl, 64, 48, {32, 24}, {32, 44}, true, 0, true, 0xf7e8d974f3b3f2e3ull},
      {kFullTwirl, 64, 48, {25, 30}, {25, 5}, true, 0, true, 0xcb06129149b3b87full},
      {kFullTwirl, 37, 23, {36, 22}, {20, 0}, true, 0, true, 0x76bb1ffbab8933c3ull},
      {kFullTwirl, 37, 23, {5, 5}, {9, 0}, false, 40, false, 0x40255b9d3bef7fc8ull},
      {kFullTwirl, 3, 2, {1, 1}, {1, 0}, true, 0, true, 0xb7a70acefd811484ull},
      // Twirls over several tiles of offsets: the press off the centre (more
      // columns on one side than rows on either), on a border, outside the
      // picture, a box cut by the picture.
      {kFullTwirl, 301, 203, {70, 150}, {90, 20}, true, 0, true, 0x50ec2a8973b382b2ull},
      {kFullTwirl, 203, 301, {202, 0}, {150, 40}, true, 0, true, 0x611a1b50dc7c38e4ull},
      {kFullTwirl, 150, 90, {-20, 100}, {10, 60}, false, 0, true, 0x56c89af1705c017full},
      {kOutsideTwirl, 301, 203, {150, 101}, {150, 71}, true, 30, false, 0xbe26be128426a7ccull},
      {kInsideTwirl, 301, 203, {280, 30}, {200, 130}, true, 0, true, 0x8ec906954393da08ull},
      {kInsideTwirl, 301, 203, {100, 100}, {100, 40}, false, 0, true, 0x6612c8a3dea09a2eull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " on " << c.w << " x " << c.h << " from "
                                    << c.press.x() << "," << c.press.y() << " to " << c.release.x() << ","
                                    << c.release.y() << (c.antialias ? "" : " nearest"));
    Page(c.w, c.h, c.kind);
    form->WarpSpec.WarpAntialias = c.antialias;
    form->ChannelSpec = ChannelSpecStru{c.blue, true, true, c.transparency, 0, 0};
    form->PrepareAction();
    Kind(c.kind);
    OpenPattern(c.w, c.h);
    Drag(c.press, c.release);
    EXPECT_EQ(PictureHash(), c.hash);
  }
}

}  // namespace
