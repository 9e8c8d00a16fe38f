// The ornaments' engine, watched from a form that records every segment it is
// asked to paint: the mirrored and polar copies, the trees and bushes, the
// closed figures and rosettes, the tiling, and the path's size limit.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "PixelActionFixture.h"

namespace {

using Form = TBrevantForm;

struct Segment {
  int x1, y1, x2, y2;
  bool operator==(const Segment&) const = default;
  auto operator<=>(const Segment&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Segment& s) {
  return os << "(" << s.x1 << "," << s.y1 << ")-(" << s.x2 << "," << s.y2 << ")";
}

struct OrnamentForm : TBrevantForm {
  struct Dab {
    Segment seg;
    int size;
    int32_t capacity;
  };
  std::vector<Dab> dabs;
  // The dab's rectangle grows the work rectangle as a painted dab's does.
  void Record() {
    ComputeDabRoi();
    dabs.push_back({{CurDoc->LastPointX, CurDoc->LastPointY, CurDoc->CurPointX, CurDoc->CurPointY},
                    BrushSpec.Size,
                    BrushSpec.Capacity});
  }
};
const Form::EngineProc kRecordDab = static_cast<Form::EngineProc>(&OrnamentForm::Record);

class OrnamentsTest : public PixelActionTest {
protected:
  std::unique_ptr<TBrevantForm> MakeForm() override { return std::make_unique<OrnamentForm>(); }
  OrnamentForm& rec() { return static_cast<OrnamentForm&>(*form); }

  void SetUp() override {
    PixelActionTest::SetUp();
    SeedRand(11);
    PlainSettings();
    form->BrushSpec = RoundBrush(5);
    form->SetToolDefaults(13, true);
    form->EngineSpec.CurrentAction = amOrna;
    form->Stroke.NewStroke = true;
    form->FPick = MakeColorStru(0, 0, 0);
  }

  // A press as the page routes it; with `record` the segments are recorded
  // instead of painted.
  void Down(int x, int y, bool record = true) {
    form->OrnamentBegin();
    form->OrnamentMouseDown(x, y);
    if (record) form->DabProc = kRecordDab;
  }
  // A stroke through the points: a press, a move to each point after the
  // first, the release at the last.
  void Stroke(const std::vector<QPoint>& points, bool record = true) {
    Down(points.front().x(), points.front().y(), record);
    for (size_t i = 1; i < points.size(); ++i) form->OrnamentMouseMove(points[i].x(), points[i].y());
    form->OrnamentMouseUp(points.back().x(), points.back().y());
  }
  // A line stroke: the moves only drag the band, the release paints.
  void Line(QPoint from, QPoint to) {
    Down(from.x(), from.y());
    ASSERT_EQ(form->CurDoc->MouseState, msLine);
    form->OrnamentMouseUp(to.x(), to.y());
  }
  std::vector<Segment> Segments(size_t from = 0) const {
    std::vector<Segment> s;
    for (size_t i = from; i < rec().dabs.size(); ++i) s.push_back(rec().dabs[i].seg);
    return s;
  }
  const OrnamentForm& rec() const { return static_cast<const OrnamentForm&>(*form); }
  const orna::PathStru& Path() const { return form->Orna.Path; }
};

// ---- Copies that follow the brush ------------------------------------------------

TEST_F(OrnamentsTest, MirroredAndPolarCopiesFollowTheStroke) {
  struct Case {
    const char* name;
    int mode;
    bool imageCentre;
    QPoint from, to;
    std::vector<Segment> copies;  // after the user's own segment
  } const cases[] = {
      {"Mirror Y", orna::omMirrorY, true, {250, 120}, {260, 125}, {{150, 120, 140, 125}}},
      {"Mirror X", orna::omMirrorX, true, {250, 120}, {260, 125}, {{250, 180, 260, 175}}},
      {"Mirror XY",
       orna::omMirrorXY,
       true,
       {250, 120},
       {260, 125},
       {{150, 120, 140, 125}, {150, 180, 140, 175}, {250, 180, 260, 175}}},
      {"Polar 180", orna::omPolar180, true, {250, 120}, {260, 125}, {{150, 180, 140, 175}}},
      {"Polar 180 about the start", orna::omPolar180, false, {250, 120}, {260, 125}, {{250, 120, 240, 115}}},
      // Turned by 90, 180 and 270 degrees, clockwise on the screen.
      {"Polar 90 along a row",
       orna::omPolar90,
       true,
       {250, 150},
       {260, 150},
       {{200, 200, 200, 210}, {150, 150, 140, 150}, {200, 100, 200, 90}}},
      {"Polar 90",
       orna::omPolar90,
       true,
       {250, 120},
       {260, 125},
       {{230, 200, 225, 210}, {150, 180, 140, 175}, {170, 100, 175, 90}}},
      {"Polar 120", orna::omPolar120, true, {300, 150}, {300, 160}, {{150, 237, 141, 232}, {150, 63, 159, 58}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(400, 300);
    rec().dabs.clear();
    form->OrnaSpec.Mode = c.mode;
    form->OrnaSpec.CentreSym = c.imageCentre;
    Stroke({c.from, c.to});
    std::vector<Segment> want{{c.from.x(), c.from.y(), c.to.x(), c.to.y()}};
    want.insert(want.end(), c.copies.begin(), c.copies.end());
    EXPECT_EQ(Segments(), want);
  }
}

// The copies go on from where their last segment ended, as doubles: the
// 72-degree copies of a stroke of ten one-pixel moves end where the whole
// stroke's turned vector puts them.
TEST_F(OrnamentsTest, PolarCopiesKeepTheirPositionBetweenMoves) {
  Open(400, 300);
  form->OrnaSpec.Mode = orna::omPolar72;
  std::vector<QPoint> points;
  for (int i = 0; i <= 10; ++i) points.push_back({250 + i, 150});
  Stroke(points);
  ASSERT_EQ(rec().dabs.size(), 10u * 5u);
  for (int copy = 1; copy <= 4; ++copy) {
    SCOPED_TRACE(copy);
    const double a = copy * 72 * M_PI / 180;
    // The start (50, 0) from the centre and the stroke (10, 0), turned.
    const double sx = 200 + 50 * std::cos(a), sy = 150 + 50 * std::sin(a);
    const Segment& first = rec().dabs[size_t(copy)].seg;
    const Segment& last = rec().dabs[size_t(45 + copy)].seg;
    EXPECT_EQ(first.x1, std::lround(sx));
    EXPECT_EQ(first.y1, std::lround(sy));
    EXPECT_EQ(last.x2, std::lround(sx + 10 * std::cos(a)));
    EXPECT_EQ(last.y2, std::lround(sy + 10 * std::sin(a)));
  }
}

// ---- Figures grown at mouse up --------------------------------------------------

TEST_F(OrnamentsTest, CloserChainsAndRepeaterFansTurnedCopies) {
  struct Case {
    const char* name;
    int mode, angle;
    size_t copies;
    std::vector<Segment> first;  // the first copies, when given
  } const cases[] = {
      {"Closer 45", orna::omCloser, 45, 7, {}},
      {"Closer 7", orna::omCloser, 7, 50, {}},
      {"Repeater 7", orna::omRepeater, 7, 50, {}},
      {"Closer 90 closes a square", orna::omCloser, 90, 3, {{110, 100, 110, 110}, {110, 110, 100, 110}, {100, 110, 100, 100}}},
      {"Repeater 90 fans round the start",
       orna::omRepeater,
       90,
       3,
       {{100, 100, 100, 110}, {100, 100, 90, 100}, {100, 100, 100, 90}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(200, 200);
    rec().dabs.clear();
    form->OrnaSpec.Mode = c.mode;
    form->OrnaSpec.RosetteAngle = c.angle;
    Stroke({{100, 100}, {110, 100}});
    const std::vector<Segment> copies = Segments(1);
    EXPECT_EQ(copies.size(), c.copies);
    if (!c.first.empty()) {
      EXPECT_EQ(copies, c.first);
    }
    EXPECT_EQ(Uncommitted(200, 200), "");
  }
}

TEST_F(OrnamentsTest, TreesAndBushesPaintTwoBranchesPerNodePerLevel) {
  struct Case {
    int mode, depth;
    size_t branches;
  } const cases[] = {
      {orna::omTree, 1, 2}, {orna::omTree, 2, 6}, {orna::omTree, 3, 14}, {orna::omBush, 1, 4}, {orna::omBush, 3, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", depth " << c.depth);
    Open(300, 300);
    rec().dabs.clear();
    form->OrnaSpec.Mode = c.mode;
    form->OrnaSpec.Depth = c.depth;
    form->OrnaSpec.TreeAngle = 30;
    Stroke({{150, 150}, {150, 140}});
    // One segment per branch: the path is the one move.
    EXPECT_EQ(rec().dabs.size() - 1, c.branches);
  }
  // Depth 1: the stroke turned by +30 and -30 degrees from its end.
  Open(300, 300);
  rec().dabs.clear();
  form->OrnaSpec.Mode = orna::omTree;
  form->OrnaSpec.Depth = 1;
  Stroke({{150, 150}, {150, 140}});
  EXPECT_EQ(Segments(1), (std::vector<Segment>{{150, 140, 155, 131}, {150, 140, 145, 131}}));
}

// Each level shrinks by the factor (1 - Decrease %) once more, the first
// already once: length, size and capacity alike, and not at all with 0.
TEST_F(OrnamentsTest, TreeLevelsShrinkByTheDecrease) {
  struct Case {
    int decrease;
    double scale[3];  // the scale of the branches of levels 3, 2, 1
  } const cases[] = {{0, {1, 1, 1}}, {50, {0.5, 0.25, 0.125}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "decrease " << c.decrease);
    Open(400, 400);
    rec().dabs.clear();
    form->BrushSpec = RoundBrush(16, Form::One / 2);
    form->OrnaSpec.Mode = orna::omTree;
    form->OrnaSpec.Depth = 3;
    form->OrnaSpec.Decrease = c.decrease;
    Stroke({{200, 300}, {200, 260}});
    ASSERT_EQ(rec().dabs.size(), 15u);
    // The branches in drawing order: 2 of level 3, then depth first.
    const int level[14] = {3, 3, 2, 2, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1};
    for (size_t i = 0; i < 14; ++i) {
      SCOPED_TRACE(i);
      const double s = c.scale[3 - level[i]];
      const OrnamentForm::Dab& d = rec().dabs[i + 1];
      EXPECT_EQ(d.size, std::max(1, int(std::nearbyint(16 * s))));
      EXPECT_EQ(d.capacity, int32_t(std::nearbyint(Form::One / 2 * s)));
      EXPECT_NEAR(std::hypot(d.seg.x2 - d.seg.x1, d.seg.y2 - d.seg.y1), 40 * s, 1.5);
    }
    // The brush is the user's again.
    EXPECT_EQ(form->BrushSpec.Size, 16);
    EXPECT_EQ(form->BrushSpec.Capacity, Form::One / 2);
    EXPECT_EQ(form->BrushSpec.Sizevary, 0.0f);
  }
}

// ---- The tiling ---------------------------------------------------------------------

TEST_F(OrnamentsTest, TilesRepeatThePathByTheCellWithMirrorsOnAlternateColumnsAndRows) {
  struct Case {
    const char* name;
    bool autoCell, xm, xf, ym, yf;
    // A cell (column i, row j; rows grow downwards) and the segment expected
    // there, relative to the cell's start.
    int i, j;
    Segment want;
  } const cases[] = {
      {"auto cell", true, false, false, false, false, 1, 0, {0, 0, 5, 3}},
      {"auto cell, row below", true, false, false, false, false, 0, 1, {0, 0, 5, 3}},
      {"manual cell", false, false, false, false, false, -2, 1, {0, 0, 5, 3}},
      {"XM, first column", true, true, false, false, false, 1, 0, {0, 0, -5, 3}},
      {"XM, second column", true, true, false, false, false, 2, 0, {0, 0, 5, 3}},
      {"XM, first column left", true, true, false, false, false, -1, 0, {0, 0, -5, 3}},
      {"XF, first column", true, false, true, false, false, 1, 0, {0, 0, 5, -3}},
      {"YM, row above", true, false, false, true, false, 0, -1, {0, 0, -5, 3}},
      {"YF, row above", true, false, false, false, true, 0, -1, {0, 0, 5, -3}},
      {"YF, second row above", true, false, false, false, true, 0, -2, {0, 0, 5, 3}},
      {"XM and YM cancel", true, true, false, true, false, 1, -1, {0, 0, 5, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(200, 160);
    rec().dabs.clear();
    OrnaSpecStru& spec = form->OrnaSpec;
    spec.Mode = orna::omTiles;
    spec.AutoCell = c.autoCell;
    spec.CellX = 30;
    spec.CellY = 20;
    spec.XM = c.xm, spec.XF = c.xf, spec.YM = c.ym, spec.YF = c.yf;
    Down(100, 80);
    form->OrnamentMouseMove(105, 83);
    const DocumentStru& d = *form->CurDoc;
    const int w = c.autoCell ? d.WorkX2 - d.WorkX1 : 30, h = c.autoCell ? d.WorkY2 - d.WorkY1 : 20;
    ASSERT_GT(w, 5);
    form->OrnamentMouseUp(105, 83);
    // Every cell starts on the grid of the cell's pitch...
    std::set<std::pair<int, int>> starts;
    for (const Segment& s : Segments(1)) {
      ASSERT_EQ((s.x1 - 100) % w, 0) << s;
      ASSERT_EQ((s.y1 - 80) % h, 0) << s;
      starts.insert({s.x1, s.y1});
    }
    EXPECT_EQ(starts.size(), Segments(1).size()) << "one segment per cell";
    EXPECT_FALSE(starts.count({100, 80})) << "the user's stroke is the cell at (0, 0)";
    // ...and the cell asked for holds the path, mirrored as its parity says.
    const int x0 = 100 + c.i * w, y0 = 80 + c.j * h;
    const Segment want{x0, y0, x0 + c.want.x2, y0 + c.want.y2};
    const std::vector<Segment> all = Segments(1);
    EXPECT_NE(std::find(all.begin(), all.end(), want), all.end()) << "no " << want;
  }
}

// A click without movement leaves the work rectangle empty: no cell, no
// loop (the progress would count the cells), nothing painted.
TEST_F(OrnamentsTest, TilesAfterAClickWithoutMovementReturnAtOnce) {
  OpenFilled(60, 40, {200, 200, 200});
  int escAsked = 0;
  form->EscapeDown = [&] { return ++escAsked > 50; };
  form->OrnaSpec.Mode = orna::omTiles;
  form->OrnaSpec.AutoCell = true;
  Down(30, 20, false);
  form->OrnamentMouseUp(30, 20);
  EXPECT_EQ(escAsked, 0);
  EXPECT_EQ(Changed(60, 0, 39), "");
}

TEST_F(OrnamentsTest, TilesCoverTheImageAndEscStopsThem) {
  OpenFilled(120, 90, {255, 255, 255});
  form->OrnaSpec.Mode = orna::omTiles;
  form->OrnaSpec.AutoCell = false;
  form->OrnaSpec.CellX = form->OrnaSpec.CellY = 20;
  form->BrushSpec = RoundBrush(3);
  Stroke({{60, 45}, {64, 45}}, false);
  // A dot painted in every cell of the image's inside.
  for (int y = 5; y < 85; y += 20)
    for (int x = 0; x < 120; x += 20) EXPECT_EQ(Bytes(form->CurrentDoc.ImageBmp->PictureRow(y) + 3 * x), "0,0,0");
  EXPECT_EQ(Uncommitted(120, 90), "");

  // Esc after three cells keeps those, committed.
  OpenFilled(120, 90, {255, 255, 255});
  rec().dabs.clear();
  form->EscapeDown = [&] { return rec().dabs.size() >= 4; };
  Stroke({{60, 45}, {64, 45}});
  EXPECT_EQ(rec().dabs.size(), 1u + 3u);
  form->EscapeDown = nullptr;
}

// ---- The path ---------------------------------------------------------------------------

// 1200 moves keep 1000 points: when the line points are counted by a brush
// that never steps, the table's size stops the recording; with a step of 1,
// 1000 counted line points do.
TEST_F(OrnamentsTest, TheRecordingStopsAtItsLimit) {
  struct Case {
    int step;
    int count;  // -1: fewer than 1000
  } const cases[] = {{1 << 30, 1000}, {1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Open(400, 300);
    form->BrushSpec.Step = c.step;
    form->OrnaSpec.Mode = orna::omTree;
    form->OrnaSpec.Depth = 1;
    std::vector<QPoint> points;
    for (int i = 0; i <= 1200; ++i) points.push_back({10 + i % 300, 10 + i / 300 * 20});
    Stroke(points);
    EXPECT_TRUE(Path().Full);
    if (c.count > 0) {
      EXPECT_EQ(Path().Count, c.count);
      EXPECT_EQ(Path().X[1000], points[1000].x());
      EXPECT_EQ(Path().Y[1000], points[1000].y());
    } else {
      EXPECT_LT(Path().Count, 1000);
      EXPECT_GE(Path().Counted, 1000);
    }
    // The tree replays what was kept: two branches of Count segments.
    EXPECT_EQ(rec().dabs.size(), 1200u + 2u * size_t(Path().Count));
    rec().dabs.clear();
  }
}

// On demand, strokes add to one path: the jump from one stroke to the next
// is pen-up, both for free-hand strokes and for lines, also at the limit.
TEST_F(OrnamentsTest, OnDemandStrokesJoinByPenUpJumps) {
  Open(200, 200);
  form->OrnaSpec.Mode = orna::omCloser;
  form->OrnaSpec.OnDemand = true;
  form->ResetOrnamentPath(0, 0);
  Stroke({{20, 20}, {30, 20}, {40, 20}});
  Stroke({{20, 40}, {30, 40}, {40, 40}});
  ASSERT_EQ(Path().Count, 4);
  EXPECT_EQ(std::vector<int>(Path().Pen.begin() + 1, Path().Pen.begin() + 5), (std::vector<int>{1, 1, 0, 1}));
  // Only the user's own segments were painted.
  EXPECT_EQ(rec().dabs.size(), 4u);

  // Lines: the release appends a pen-up point at the press, then the line.
  ASSERT_NE(form->P14Line, nullptr);
  form->P14Line->setChecked(true);
  form->ResetOrnamentPath(0, 0);
  Line({50, 50}, {60, 50});
  Line({50, 70}, {60, 70});
  ASSERT_EQ(Path().Count, 3);
  EXPECT_EQ(Path().X[2], 50);
  EXPECT_EQ(Path().Y[2], 70);
  EXPECT_EQ(std::vector<int>(Path().Pen.begin() + 1, Path().Pen.begin() + 4), (std::vector<int>{1, 0, 1}));

  // A full table takes neither the pen-up flag of the press nor the points.
  form->Orna.Path.Count = orna::PathStru::kMaxPoints;
  form->Orna.Path.Pen.fill(1);
  Line({50, 90}, {60, 90});
  EXPECT_EQ(Path().Count, orna::PathStru::kMaxPoints);
  EXPECT_TRUE(std::all_of(Path().Pen.begin(), Path().Pen.end(), [](uint8_t p) { return p == 1; }));
  form->P14Line->setChecked(false);
  form->P14Hand->setChecked(true);
}

// A real stroke in each kind paints with the colour scheme and commits; the
// shadow falls under it.
TEST_F(OrnamentsTest, EachKindPaintsAndCommits) {
  for (int mode = 0; mode < orna::kModeCount; ++mode) {
    SCOPED_TRACE(orna::kModeCaptions[mode]);
    OpenFilled(80, 60, {255, 255, 255});
    form->OrnaSpec.Mode = mode;
    form->OrnaSpec.ColorScheme = 1;
    form->BPick = MakeColorStru(10, 20, 30);
    Stroke({{30, 20}, {35, 22}, {40, 20}}, false);
    EXPECT_EQ(Bytes(form->CurrentDoc.ImageBmp->PictureRow(21) + 3 * 32), "10,20,30");
    EXPECT_NE(Changed(80, 0, 59), "");
    EXPECT_EQ(Uncommitted(80, 60), "");
    EXPECT_EQ(form->CurDoc->MouseState, msIdle);
  }
  // The shadow falls beside what the stroke and its copy painted.
  std::vector<std::vector<uint8_t>> results;
  for (const int type : {0, 1}) {
    OpenFilled(80, 60, {255, 255, 255});
    form->ShadowSpec = ShadowSpecStru{type, 4, 4, false, 3, 0, 0, 0, 0, 100};
    form->OrnaSpec.Mode = orna::omMirrorY;
    Stroke({{10, 10}, {20, 10}}, false);
    const Plane& img = *form->CurrentDoc.ImageBmp;
    results.emplace_back(img.Bits(), img.Bits() + img.ByteSize());
  }
  EXPECT_NE(results[0], results[1]);
}

}  // namespace
