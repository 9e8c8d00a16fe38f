// The automatic brush: the seed grid, the stroke styles on small pictures
// with a seeded random source, the colour-edge centroid, the flood fill's
// skipping and its wand on Esc, the strokes laid straight into the image,
// the dialog's boxes, and the way from the retouch popup to a rendered page.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <vector>

#include "PixelActionFixture.h"
#include "forms/ABrushForm.h"
#include "platform/PixelMemory.h"
#include "platform/view/PageView.h"
#include "shell/Msgunit.h"
#include "shell/TxTrackBar.h"

namespace {

using Form = TBrevantForm;
constexpr int kDarken = 3, kSpread = 6, kPush = 15;
constexpr uint8_t kWhite[3] = {255, 255, 255};

class AutoBrushTest : public PixelActionTest {
protected:
  void SetUp() override {
    PixelActionTest::SetUp();
    SeedRand(11);
    PlainSettings();
    form->BrushSpec = RoundBrush(1);
    form->RtchSpec = RtchSpecStru{kDarken, false, false, false, false, false};
    form->EngineSpec.CurrentAction = amRetouch;
    form->SetDialogDefaults(dlgABrush, true);
  }

  // The retouch drag over the shown grid, from one picture point to another:
  // the rendering at the release.
  void Render(int tool, QPoint from, QPoint to) {
    form->RtchSpec.Tool = tool;
    form->ShowAutoBrushGrid(form->ABrushSpec.Grid);
    ASSERT_EQ(form->CurDoc->PreviewState, 1);
    form->RetouchMouseDown(from.x(), from.y());
    form->RetouchMouseUp(to.x(), to.y());
  }

  Plane& Image() { return *form->CurrentDoc.ImageBmp; }
  bool Dark(int x, int y) { return Image().PictureRow(y)[3 * x] < 128; }
  bool Unchanged() {
    return std::memcmp(Image().Bits(), before.data(), before.size()) == 0;
  }
  bool Committed() {
    return std::memcmp(Image().Bits(), form->CurrentDoc.BackupBmp->Bits(), Image().ByteSize()) == 0;
  }
  int UndoCount() const { return form->UndoRings[size_t(form->DocTable.CurrentSlot)].Count; }
};

// ---- Seeds and stroke styles --------------------------------------------------------

// Grid 10 puts seeds 11 pixels apart from the top-left corner: on 200 x 100
// the columns 0 .. 198 and rows 0 .. 99, 19 x 10 dots of "Filled circles".
TEST_F(AutoBrushTest, SeedsOfGrid10On200By100Are19By10) {
  OpenFilled(200, 100, kWhite);
  form->ABrushSpec.StrokeStyle = 1;
  Render(kDarken, {50, 50}, {51, 50});  // a dot of radius 1
  ASSERT_TRUE(Committed());
  int seeds = 0;
  for (int y = 0; y < 100; y += 11)
    for (int x = 0; x < 200; x += 11) seeds += Dark(x, y);
  EXPECT_EQ(seeds, 19 * 10);
  // Every dark pixel belongs to the dot of the nearest seed: the dot around
  // an inner seed, cut by the picture at the edges.
  std::vector<QPoint> dot;
  for (int dy = -5; dy <= 5; ++dy)
    for (int dx = -5; dx <= 5; ++dx)
      if (Dark(22 + dx, 22 + dy)) dot.push_back({dx, dy});
  ASSERT_FALSE(dot.empty());
  int expected = 0, dark = 0;
  for (int y = 0; y < 100; y += 11)
    for (int x = 0; x < 200; x += 11)
      for (QPoint o : dot) expected += x + o.x() >= 0 && x + o.x() < 200 && y + o.y() >= 0 && y + o.y() < 100;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) dark += Dark(x, y);
  EXPECT_EQ(dark, expected);
}

// "Contour tracking free" starts without a direction: where the picture has
// no edge a seed ends at once. A one-pixel drag with a brush of 4 or more
// gives round(2 / Size) = 0 segments to both tracking styles (0.5 rounds to
// even). The cases that paint show the others could have.
TEST_F(AutoBrushTest, ContourTrackingPaintsOnlyAlongEdgesAndWithSegments) {
  const struct {
    bool flat;
    int lineStyle, size, dragX;
    bool paints;
  } cases[] = {
      {true, 2, 2, 10, false},  {false, 2, 2, 10, true},                            // free: edges only
      {false, 2, 4, 1, false},  {false, 3, 4, 1, false}, {false, 2, 6, 1, false},   // no segment
      {false, 3, 6, 1, false},  {false, 2, 2, 1, true},  {false, 3, 2, 1, true},    // Size 2: one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flat " << c.flat << " style " << c.lineStyle << " size " << c.size
                                    << " drag " << c.dragX);
    if (c.flat) {
      const uint8_t grey[3] = {128, 128, 128};
      OpenFilled(40, 30, grey);
    } else {
      OpenPattern(40, 30);
    }
    form->BrushSpec = RoundBrush(c.size);
    form->ABrushSpec.LineStyle = c.lineStyle;
    Render(kDarken, {10, 10}, {10 + c.dragX, 10});
    EXPECT_EQ(!Unchanged(), c.paints);
  }
}

// "Gradient strokes" on a flat picture: one segment per seed, the drag's
// length along the drag.
TEST_F(AutoBrushTest, GradientStrokesPaintOneSegmentOfTheDragPerSeed) {
  OpenFilled(60, 40, kWhite);
  form->ABrushSpec.LineStyle = 1;
  Render(kDarken, {20, 20}, {25, 20});
  std::string wrong;
  for (int y = 0; y < 40 && wrong.empty(); ++y)
    for (int x = 0; x < 60; ++x) {
      const bool want = y % 11 == 0 && x % 11 <= 5;
      if (Dark(x, y) != want) {
        wrong = "pixel " + std::to_string(x) + "," + std::to_string(y);
        break;
      }
    }
  EXPECT_EQ(wrong, "");
}

// The centroid of the grey differences (0.11 B + 0.59 G + 0.30 R) lies
// across an edge, so the stroke's direction (a, b) = (Sy / Sd, Sx / Sd) runs
// along it. About (9, 9) with radius 3 on 21 x 21, the centre's row and
// column left out: a step from black to white at column (or memory row) 10
// weighs the three lines beyond it equally, 6 (1 + 2 + 3) / (6 x 3) = 2.
// Blue left of the centre's column and red right of it (the centre black):
// Sx / Sd = 6 (0.30 - 0.11) / 3 (0.30 + 0.11) = 0.38 / 0.41, toward the red,
// the heavier grey.
TEST_F(AutoBrushTest, ColorEdgeCentroidPointsAlongTheEdge) {
  const struct {
    const char* name;
    int (*fill)(int x, int r, int c);
    double a, b;
  } cases[] = {
      {"vertical step", [](int x, int, int) { return x >= 10 ? 255 : 0; }, 0, 2},
      {"horizontal step", [](int, int r, int) { return r >= 10 ? 255 : 0; }, 2, 0},
      {"blue beside red", [](int x, int, int c) { return (x < 9 && c == 0) || (x > 9 && c == 2) ? 255 : 0; }, 0,
       0.38 / 0.41},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(21, 21);
    FillBytes(Image(), c.fill);
    form->CommitImage();
    double a = 1, b = 1;
    form->ColorEdgeCentroid(9, 9, a, b, 3);
    EXPECT_NEAR(a, c.a, 1e-9);
    EXPECT_NEAR(b, c.b, 1e-9);
    form->ColorEdgeCentroid(3, 3, a, b, 2);  // nothing differs
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 0.0);
  }
}

// The flood fill skips a seed whose mask is already full: the last fill, whose
// bounds become the work rectangle, is then the small region's and not the
// big one's of the last seed.
TEST_F(AutoBrushTest, FloodFillSkipsSeedsInsideAnEarlierFill) {
  for (bool skip : {true, false}) {
    SCOPED_TRACE(skip ? "skip full" : "fill every seed");
    Open(23, 12);
    // The block x >= 18, picture rows 0..5 around the seed (22, 0); the rest,
    // with the five other seeds, one colour.
    FillBytes(Image(), [](int x, int r, int) { return x >= 18 && r >= 6 ? 40 : 200; });
    form->CommitImage();
    Snapshot();
    form->ABrushSpec.StrokeStyle = 3;
    form->ABrushSpec.SkipFull = skip;
    Render(kDarken, {5, 5}, {8, 5});
    const DocumentStru& d = *form->CurDoc;
    if (skip)
      EXPECT_EQ((std::vector<int>{d.WorkX1, d.WorkX2, d.WorkY1, d.WorkY2}), (std::vector<int>{18, 23, 6, 12}));
    else
      EXPECT_EQ((std::vector<int>{d.WorkX1, d.WorkX2, d.WorkY1, d.WorkY2}), (std::vector<int>{0, 23, 0, 12}));
    EXPECT_TRUE(Dark(0, 0) && Dark(22, 0) && Dark(22, 11)) << "both regions filled";
    EXPECT_EQ(form->AutoWand, nullptr);
  }
}

// The flood fill on a seeded picture of noisy blotches gives the picture it
// gave when the wand still looked at the whole picture for every seed: a
// table of tolerances, wand modes, the maximum filter, skipping, jitter,
// random seeds and drawing over, each pinned by the digest of the rendered
// image and its last work rectangle.
TEST_F(AutoBrushTest, FloodFillRendersAsBeforeOnANoisyPicture) {
  struct Case {
    const char* name;
    int tolerance, mode;
    bool maxFilter, skip, randomSeed, drawOver;
    int jitter, loop, grid;
    uint64_t digest;
    std::vector<int> work;
  };
  const Case cases[] = {
      {"inclusive 15", 15, 0, false, true, false, false, 0, 0, 10, 0x12bba312da389281ull, {78, 91, 0, 9}},
      {"inclusive 0", 0, 0, false, true, false, false, 0, 0, 10, 0x7aded67ec101b542ull, {88, 89, 5, 6}},
      {"exclusive 30 every seed", 30, 1, false, false, false, false, 0, 0, 6, 0x5440944e65c93851ull, {91, 97, 0, 9}},
      {"global 12", 12, 2, false, true, false, false, 0, 0, 10, 0x318aa4e8644743ddull, {0, 97, 0, 61}},
      {"inclusive 20 max filter", 20, 0, true, true, false, false, 0, 0, 8, 0xcc371e0a65f07680ull, {77, 92, 0, 10}},
      {"exclusive 8 max filter drawing over", 8, 1, true, true, false, true, 0, 0, 5, 0xb3131bb5966d3901ull, {90, 97, 0, 10}},
      {"inclusive 25 jitter", 25, 0, false, true, false, false, 6, 2, 12, 0x7942be8bf5139794ull, {78, 91, 9, 18}},
      {"exclusive 40 random seeds", 40, 1, false, true, true, false, 0, 0, 9, 0x380e8ea5c96c948cull, {65, 78, 0, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeedRand(5);
    Open(97, 61);
    FillBytes(Image(), [](int x, int r, int ch) {
      return ((x / 13 + r / 9 + ch) % 3) * 70 + int(PlaceHash(x, r, ch, 3) % 16);
    });
    form->CommitImage();
    Snapshot();
    form->ABrushSpec.StrokeStyle = 3;
    form->ABrushSpec.FloodTolerance = c.tolerance;
    form->ABrushSpec.FloodMode = c.mode;
    form->ABrushSpec.MaxFilter = c.maxFilter;
    form->ABrushSpec.SkipFull = c.skip;
    form->ABrushSpec.RandomSeed = c.randomSeed;
    form->ABrushSpec.DrawPrev = c.drawOver;
    form->ABrushSpec.Jitter = c.jitter;
    form->ABrushSpec.Loop = c.loop;
    form->ABrushSpec.Grid = c.grid;
    Render(kDarken, {5, 5}, {8, 5});
    const DocumentStru& d = *form->CurDoc;
    EXPECT_EQ(PlaneDigest(Image()), c.digest) << std::hex << PlaneDigest(Image());
    EXPECT_EQ((std::vector<int>{d.WorkX1, d.WorkX2, d.WorkY1, d.WorkY2}), c.work)
        << d.WorkX1 << ", " << d.WorkX2 << ", " << d.WorkY1 << ", " << d.WorkY2;
    EXPECT_FALSE(Unchanged());
  }
}

// Esc at the second seed row: the rendering stops there, the wand is gone,
// no region is left on a plane or the view, and what was painted stays
// uncommitted with the rendering's undo snapshot.
TEST_F(AutoBrushTest, EscAfterTheFirstSeedRowLeavesNoWandAndNoRegion) {
  form->resize(800, 600);
  form->show();
  Open(60, 40);
  FillBytes(Image(), [](int x, int r, int) { return (x / 7 + r / 5) % 2 ? 60 : 220; });
  form->CommitImage();
  Snapshot();
  form->ABrushSpec.StrokeStyle = 3;
  form->ABrushSpec.ShowFill = true;
  int rows = 0;
  form->EscapeDown = [&] { return !Unchanged() && ++rows > 0; };
  const int undo = UndoCount();
  Render(kDarken, {5, 5}, {8, 5});
  form->EscapeDown = nullptr;
  EXPECT_GT(rows, 0) << "Esc was seen";
  EXPECT_EQ(form->AutoWand, nullptr);
  EXPECT_FALSE(form->RegionActive);
  EXPECT_EQ(form->CurrentDoc.ImageIpl->roi, nullptr);
  EXPECT_EQ(form->CurrentDoc.MaskIpl->roi, nullptr);
  EXPECT_FALSE(form->CurDoc->View->HasSelection());
  EXPECT_FALSE(Committed());
  EXPECT_EQ(UndoCount(), undo + 1);
  EXPECT_TRUE(Dark(11, 0) && Before(11, 40 - 1)[0] > 128) << "a seed of the first row was filled";
  bool laterRow = false;
  for (int x = 0; x < 60; ++x) laterRow |= Dark(x, 11) && Before(x, 40 - 1 - 11)[0] > 128;
  EXPECT_FALSE(laterRow) << "no seed of a later row was filled";
}

// ---- The options of the dialog, each against its off state ------------------------

// "Perform stroke hard masking": after each seed every painted mask level is
// full, so a soft brush leaves nothing between 0 and 255 in the mask; without
// it the soft edges keep their levels.
TEST_F(AutoBrushTest, HardMaskingLeavesOnlyFullMaskLevels) {
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard masking" : "soft");
    OpenFilled(60, 40, kWhite);
    form->BrushSpec = RoundBrush(5);
    form->BrushSpec.Blur = true;  // soft edges
    form->ABrushSpec.Grid = 5;
    form->ABrushSpec.HardMask = hard;
    Render(kDarken, {20, 20}, {26, 20});
    const Plane& mask = *form->CurrentDoc.MaskBmp;
    int painted = 0, partial = 0;
    for (int r = 0; r < mask.Height(); ++r)
      for (int x = 0; x < mask.Width(); ++x) {
        const uint8_t m = mask.Row(r)[x];
        painted += m > 0;
        partial += m > 0 && m < 255;
      }
    EXPECT_GT(painted, 600);
    if (hard)
      EXPECT_EQ(partial, 0);
    else
      EXPECT_GT(partial, 50);
  }
}

// "Gradient strokes" at the one seed (30, 30) that sees an edge: the white
// picture turns dark from y = 36 down. A window of 10 (the drag's length)
// sees dark rows 6..10 below the seed, so the edge direction is (-8, 0) in
// picture coordinates and the drag's direction (0, 1). Curvature 1 follows
// the edge: (30, 30) to (20, 30). Curvature 0.1 weighs
// 0.1 (-8, 0) + 0.9 (0, 1) = (-0.8, 0.9), of unit (-0.664, 0.747): ten pixels
// of it end at (30 - 7, 30 + 7).
TEST_F(AutoBrushTest, CurvatureBendsTheEdgeDirectionTowardTheDrag) {
  const struct {
    double curvature;
    std::vector<QPoint> dark, light;
  } cases[] = {
      {1.0, {{28, 30}, {25, 30}, {21, 30}}, {{28, 32}, {26, 34}}},
      {0.1, {{28, 32}, {26, 34}}, {{25, 30}, {21, 30}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "curvature " << c.curvature);
    Open(60, 60);
    FillBytes(Image(), [](int, int r, int) { return r < 60 - 36 ? 0 : 255; });
    form->CommitImage();
    Snapshot();
    form->BrushSpec = RoundBrush(2);
    form->ABrushSpec.LineStyle = 1;
    form->ABrushSpec.Grid = 29;
    form->ABrushSpec.Curvature = c.curvature;
    Render(kDarken, {20, 20}, {20, 30});
    for (QPoint p : c.dark) EXPECT_TRUE(Dark(p.x(), p.y())) << "pixel " << p.x() << "," << p.y();
    for (QPoint p : c.light) EXPECT_FALSE(Dark(p.x(), p.y())) << "pixel " << p.x() << "," << p.y();
  }
}

// The jitter moves the ends that MoveMode names: start only, and every
// stroke still reaches its seed + drag; end only, and every stroke still
// starts at its seed; both, and neither holds for every seed.
TEST_F(AutoBrushTest, TheJitterMovesTheEndsTheMoveModeNames) {
  const struct {
    int mode;
    bool allSeeds, allEnds;
  } cases[] = {{0, false, false}, {1, false, true}, {2, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "move mode " << c.mode);
    OpenFilled(60, 60, kWhite);
    form->ABrushSpec.Grid = 11;
    form->ABrushSpec.Jitter = 5;
    form->ABrushSpec.Loop = 0;
    form->ABrushSpec.MoveMode = c.mode;
    Render(kDarken, {20, 20}, {26, 20});
    int seeds = 0, ends = 0;
    for (int y = 0; y < 60; y += 12)
      for (int x = 0; x < 60; x += 12) seeds += Dark(x, y), ends += Dark(x + 6, y);
    EXPECT_EQ(seeds == 25, c.allSeeds) << seeds << " seeds painted";
    EXPECT_EQ(ends == 25, c.allEnds) << ends << " ends painted";
  }
}

// "Clear image before rendering": between the dots the background colour,
// not the picture.
TEST_F(AutoBrushTest, ClearingTheImageFillsItWithTheBackgroundFirst) {
  for (bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "cleared" : "kept");
    OpenPattern(60, 40);
    form->BPick = MakeColorStru(10, 20, 30);
    form->ABrushSpec.StrokeStyle = 1;
    form->ABrushSpec.ClearImage = clear;
    Render(kDarken, {30, 20}, {31, 20});
    const uint8_t back[3] = {10, 20, 30};
    for (QPoint p : {QPoint{5, 5}, QPoint{16, 27}, QPoint{50, 38}}) {
      const int r = 40 - 1 - p.y();
      EXPECT_EQ(0, std::memcmp(Now(p.x(), r), clear ? back : Before(p.x(), r), 3)) << "pixel " << p.x() << "," << p.y();
    }
    EXPECT_TRUE(Committed());
  }
}

// "Get new pixel value when jittered": on a picture whose colour tells the
// place (red 5 x, green 5 y), every stroke of the spreading tool paints the
// colour of its pick point. Jittered starts (the pick point of a stroke to
// the right): without re-picking every painted colour comes from a seed,
// with it from the jittered starts, which are mostly not seeds.
TEST_F(AutoBrushTest, RepickingTakesTheColourUnderEachJitteredStroke) {
  for (bool repick : {false, true}) {
    SCOPED_TRACE(repick ? "re-picked" : "picked at the seed");
    Open(48, 40);
    FillBytes(Image(), [](int x, int r, int c) { return c == 0 ? 100 : c == 1 ? 5 * (40 - 1 - r) : 5 * x; });
    form->CommitImage();
    Snapshot();
    form->ABrushSpec.Grid = 11;
    form->ABrushSpec.Jitter = 4;
    form->ABrushSpec.MoveMode = 1;
    form->ABrushSpec.NewPixel = repick;
    Render(kSpread, {20, 20}, {26, 20});
    int changed = 0, fromSeeds = 0;
    for (int r = 0; r < 40; ++r)
      for (int x = 0; x < 48; ++x) {
        if (std::memcmp(Now(x, r), Before(x, r), 3) == 0) continue;
        ++changed;
        const int px = (Now(x, r)[2] + 2) / 5, py = (Now(x, r)[1] + 2) / 5;
        fromSeeds += px % 12 == 0 && py % 12 == 0;
      }
    EXPECT_GT(changed, 40);
    if (repick)
      EXPECT_LT(fromSeeds, changed / 2);
    else
      EXPECT_EQ(fromSeeds, changed);
  }
}

// The brush's size variation on "Filled circles": a radius R = 4 with
// variation 0.5 becomes 6 - rand() mod 4, that is 3..6; each dot is a disc
// of Size + R - (Size >> 1) = 1 + R. Without variation every dot is alike.
TEST_F(AutoBrushTest, SizeVariationGivesDotsOfDifferentRadiiWithinItsRange) {
  std::vector<int> plain;
  for (float vary : {0.0f, 0.5f}) {
    SCOPED_TRACE(testing::Message() << "size variation " << vary);
    OpenFilled(100, 60, kWhite);
    form->BrushSpec.Sizevary = vary;
    form->ABrushSpec.StrokeStyle = 1;
    form->ABrushSpec.Grid = 19;
    Render(kDarken, {50, 30}, {54, 30});
    std::vector<int> reach;  // dark pixels right of each inner seed
    for (int y : {20, 40})
      for (int x : {20, 40, 60, 80}) {
        int n = 0;
        while (n < 15 && Dark(x + n + 1, y)) ++n;
        reach.push_back(n);
      }
    if (vary == 0) {
      plain = reach;
      EXPECT_EQ(std::count(reach.begin(), reach.end(), reach[0]), long(reach.size())) << "every dot alike";
      continue;
    }
    EXPECT_GT(std::count_if(reach.begin(), reach.end(), [&](int n) { return n != plain[0]; }), 0) << "sizes vary";
    for (size_t i = 0; i < reach.size(); ++i) {
      EXPECT_GE(reach[i], plain[0] - 1) << "dot " << i;
      EXPECT_LE(reach[i], plain[0] + 2) << "dot " << i;
    }
  }
}

// The flood fill whose work copy of the picture cannot be had says how large
// a picture was refused and changes nothing: no snapshot, the picture and
// the masks another tool left as they were.
TEST_F(AutoBrushTest, FloodFillWithoutItsWorkPictureSaysMemoryIsShortAndChangesNothing) {
  OpenPattern(60, 40);
  form->CurrentDoc.MaskBmp->Fill(77);
  form->CurrentDoc.StrokeBmp->Fill(66);
  form->ABrushSpec.StrokeStyle = 3;
  form->ABrushSpec.ClearMask = true;
  const int undo = UndoCount();
  shown.clear();
  {
    // The 60 x 40 work picture takes 7200 bytes, each mask 2400.
    const pixelmem::Shortage shortage(4000);
    Render(kDarken, {5, 5}, {8, 5});
  }
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text.toStdString(), NotEnoughMemoryText(60, 40).toStdString());
  EXPECT_TRUE(Unchanged());
  EXPECT_EQ(UndoCount(), undo);
  EXPECT_EQ(form->AutoWand, nullptr);
  const struct {
    const char* name;
    const Plane* mask;
    uint8_t level;
  } masks[] = {{"mask", form->CurrentDoc.MaskBmp, 77}, {"stroke mask", form->CurrentDoc.StrokeBmp, 66}};
  for (const auto& m : masks)
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x)
        ASSERT_EQ(m.mask->PictureRow(y)[x], m.level) << m.name << " at " << x << ", " << y;
}

// ---- Straight into the image ----------------------------------------------------------

TEST_F(AutoBrushTest, DirectPaintNeedsAPlainSolidSpreadDrawingOverEarlierStrokes) {
  const BrushSpecStru solid = RoundBrush(3);
  const ChannelSpecStru plain{true, true, true, 0, 0, 0};
  struct Case {
    const char* what;
    int tool;
    void (*change)(BrushSpecStru&, ChannelSpecStru&);
    bool drawPrev, allowed;
  };
  const Case cases[] = {
      {"plain", kSpread, [](BrushSpecStru&, ChannelSpecStru&) {}, true, true},
      {"not over earlier strokes", kSpread, [](BrushSpecStru&, ChannelSpecStru&) {}, false, false},
      {"Darken", kDarken, [](BrushSpecStru&, ChannelSpecStru&) {}, true, false},
      {"PUSH", kPush, [](BrushSpecStru&, ChannelSpecStru&) {}, true, false},
      {"not solid", kSpread, [](BrushSpecStru& b, ChannelSpecStru&) { b.Solid = false; }, true, false},
      {"chalk", kSpread, [](BrushSpecStru& b, ChannelSpecStru&) { b.Random = 2; }, true, false},
      {"falloff", kSpread, [](BrushSpecStru& b, ChannelSpecStru&) { b.FallFact = 10; }, true, false},
      {"intensity", kSpread, [](BrushSpecStru& b, ChannelSpecStru&) { b.VaryIntensity = 5; }, true, false},
      {"scratches", kSpread, [](BrushSpecStru& b, ChannelSpecStru&) { b.Scratch = 1; }, true, false},
      {"pixel vary", kSpread, [](BrushSpecStru&, ChannelSpecStru& c) { c.PixelVary = 3; }, true, false},
      {"mutation", kSpread, [](BrushSpecStru&, ChannelSpecStru& c) { c.Mutation = 3; }, true, false},
      {"transparency", kSpread, [](BrushSpecStru&, ChannelSpecStru& c) { c.Transparency = 50; }, true, true},
  };
  for (const Case& c : cases) {
    BrushSpecStru b = solid;
    ChannelSpecStru ch = plain;
    c.change(b, ch);
    EXPECT_EQ(AutoDirectPaintAllowed(c.tool, b, ch, c.drawPrev), c.allowed) << c.what;
  }
}

// Strokes that do not meet give the same pixels straight into the image as
// through the stroke mask, in each tip of the stroke styles; only the mask
// path touches the masks.
TEST_F(AutoBrushTest, DirectPaintLaysWhatTheStrokeMaskWould) {
  const struct {
    int style;
    QPoint to;
  } cases[] = {{0, {24, 23}}, {1, {22, 20}}, {2, {26, 26}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stroke style " << c.style);
    std::vector<uint8_t> results[2];
    for (bool direct : {true, false}) {
      OpenPattern(50, 40);
      SeedRand(3);
      form->BrushSpec = RoundBrush(3);
      form->ABrushSpec.StrokeStyle = c.style;
      form->ABrushSpec.DrawPrev = direct;
      form->ABrushSpec.Grid = 14;
      Render(kSpread, {20, 20}, c.to);
      const Plane& stroke = *form->CurrentDoc.StrokeBmp;
      bool touched = false;
      for (int r = 0; r < stroke.Height(); ++r)
        for (int x = 0; x < stroke.Width(); ++x) touched |= stroke.Row(r)[x] != 0;
      EXPECT_EQ(touched, !direct) << (direct ? "direct" : "through the mask");
      EXPECT_FALSE(Unchanged());
      results[direct].assign(Image().Bits(), Image().Bits() + Image().ByteSize());
    }
    EXPECT_TRUE(results[0] == results[1]);
  }
}

// ---- The dialog ------------------------------------------------------------------

using ABrushFormTest = ShellTest;

TEST_F(ABrushFormTest, TheMaskBoxesExcludeAndImplyOneAnother) {
  TABrushForm dialog(form.get());
  dialog.show();
  struct Step {
    QCheckBox* TABrushForm::*box;
    bool dprev, hard, clear;
  };
  // From DrawPrev off, HardMask off, ClearMask on (the defaults).
  const Step steps[] = {
      {&TABrushForm::ABHardMask, false, true, true},    // hard masking on
      {&TABrushForm::ABrushDPrev, true, false, true},   // drawing over clears hard masking
      {&TABrushForm::ABClearMask, false, false, false},  // no mask clearing: no drawing over
      {&TABrushForm::ABrushDPrev, true, false, true},   // drawing over clears the mask again
      {&TABrushForm::ABHardMask, false, true, true},    // hard masking ends drawing over
  };
  form->SetDialogDefaults(dlgABrush, true);
  dialog.FormCreate();
  for (const Step& s : steps) {
    ClickBox(dialog.*s.box);
    SCOPED_TRACE((dialog.*s.box)->text().toStdString());
    EXPECT_EQ(dialog.ABrushDPrev->isChecked(), s.dprev);
    EXPECT_EQ(dialog.ABHardMask->isChecked(), s.hard);
    EXPECT_EQ(dialog.ABClearMask->isChecked(), s.clear);
  }
}

TEST_F(ABrushFormTest, EveryCloseWritesBackAndTheSliderMovesAShownGrid) {
  NewBlank(60, 40);
  form->SetDialogDefaults(dlgABrush, true);
  form->ShowAutoBrushGrid(form->ABrushSpec.Grid);
  TABrushForm dialog(form.get());
  dialog.show();
  EXPECT_EQ(dialog.ABrushBook1->currentIndex(), 0);
  QListWidget* styles = dialog.ABrush_LB1;
  QTest::mouseClick(styles->viewport(), Qt::LeftButton, {}, styles->visualItemRect(styles->item(3)).center());
  EXPECT_EQ(dialog.ABrushBook1->currentIndex(), 3);
  EXPECT_EQ(Form::WidgetTag(styles), 3);
  dialog.TrackGrid->setValue(25);
  EXPECT_EQ(form->CurDoc->GridSpacing, 25);
  EXPECT_EQ(dialog.LabGrid->text(), "25");
  ClickBox(dialog.ABMoveEnd);
  dialog.ABrushJitter->setValue(7);
  dialog.reject();  // closing without OK writes back too
  const ABrushSpecStru& a = form->ABrushSpec;
  EXPECT_EQ(a.StrokeStyle, 3);
  EXPECT_EQ(a.Grid, 25);
  EXPECT_EQ(a.MoveMode, 2);
  EXPECT_EQ(a.Jitter, 7);
}

// ---- From the retouch popup to the page --------------------------------------------

TEST_F(ShellTest, AutomaticBrushingShowsTheGridAndOneDragRenders) {
  ShowWithBlankPage(60, 40);
  form->BrushSpec = RoundBrush(1);
  form->ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
  PageView* view = form->CurDoc->View;
  view->SetZoom(100);
  form->ViewSpec.Zoom = 100;
  ClickAction(7);
  ASSERT_EQ(form->EngineSpec.CurrentAction, amRetouch);
  form->RtchSpec.Tool = kDarken;
  form->SetDialogDefaults(dlgABrush, true);
  const QImage plain = view->viewport()->grab().toImage();
  form->P11Abrush->trigger();
  EXPECT_TRUE(form->P11Abrush->isChecked());
  EXPECT_EQ(form->CurDoc->PreviewState, 1);
  EXPECT_NE(view->viewport()->grab().toImage(), plain) << "the grid shows";
  const int undo = form->UndoRings[size_t(form->DocTable.CurrentSlot)].Count;
  DragOnPage({30, 20}, {36, 20});
  const Plane& img = *form->CurrentDoc.ImageBmp;
  for (int x = 0; x <= 6; ++x) EXPECT_EQ(img.PictureRow(11)[3 * (22 + x)], 0) << "column " << 22 + x;
  EXPECT_EQ(img.PictureRow(11)[3 * 30], 255);
  EXPECT_EQ(std::memcmp(img.Bits(), form->CurrentDoc.BackupBmp->Bits(), img.ByteSize()), 0);
  EXPECT_EQ(form->UndoRings[size_t(form->DocTable.CurrentSlot)].Count, undo + 1);
  EXPECT_EQ(form->CurDoc->PreviewState, 0);
  EXPECT_TRUE(form->P11Hand->isChecked()) << "back to free hand";
}

}  // namespace
