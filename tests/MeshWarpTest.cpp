// The two-pass mesh warp: meshes made by "New mesh", nodes dragged, "Warp
// It!"; the curves and the resampler on their own, degenerate meshes
// included (bounded reads are AddressSanitizer's to check).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include "WarpFixture.h"

namespace {

constexpr int kMesh = 17;

// The vector width the mesh warp is held to, given back at the end.
struct KeepMeshLanes {
  int was = MeshVectorLanes;
  ~KeepMeshLanes() { MeshVectorLanes = was; }
};

class MeshWarpTest : public WarpTest {
protected:
  void SetUp() override {
    WarpTest::SetUp();
    Page(64, 48, kMesh);
  }
  // A mesh of v x h inner lines; its node (i, j) of the destination set
  // dragged to (x, y) through the hover and the mouse.
  void DragDestinationNode(int i, int j, QPoint to) {
    form->WarpSpec.MeshEditMode = 2;
    const WarpPoint n = Warp().DestNodes[i][j];
    ASSERT_TRUE(form->HitWarpMeshNode(n.x + 1, n.y + 1));
    Drag({n.x, n.y}, to);
    ASSERT_EQ(Warp().DestNodes[i][j], (WarpPoint{to.x(), to.y()}));
  }
  std::vector<uint8_t> Picture() const { return {Image().Bits(), Image().Bits() + Image().ByteSize()}; }
};

TEST_F(MeshWarpTest, AnUntouchedMeshReproducesThePicture) {
  for (bool linear : {true, false}) {
    SCOPED_TRACE(linear ? "linear" : "Catmull-Rom");
    Page(64, 48, kMesh);
    Gradient();
    form->WarpSpec.MeshLinear = linear;
    form->WROIReset(4, 2, 3);
    form->WROIApply(4);
    EXPECT_EQ(FirstChanged(), "");
  }
}

TEST_F(MeshWarpTest, ANodeDraggedRightShiftsTheMiddleAndFadesToTheBorders) {
  std::vector<uint8_t> results[2];
  for (bool linear : {true, false}) {
    SCOPED_TRACE(linear ? "linear" : "Catmull-Rom");
    Page(64, 48, kMesh);
    Gradient();
    form->WarpSpec.MeshLinear = linear;
    form->WROIReset(4, 1, 1);  // one inner node, at (32, 24)
    ASSERT_EQ(Warp().SourceNodes[1][1], (WarpPoint{32, 24}));
    DragDestinationNode(1, 1, {42, 24});
    form->WROIApply(4);
    EXPECT_NEAR(Sampled(42, 24).x(), 32, 1.0) << "the node's pixel came from the node";
    EXPECT_NEAR(Sampled(42, 24).y(), 24, 0.25);
    for (int x = 0; x < 63; ++x) EXPECT_EQ(Sampled(x, 0), QPointF(x, 0)) << "the top row stays, column " << x;
    for (int y = 0; y < 48; ++y) EXPECT_EQ(Sampled(0, y).x(), 0) << "the left column stays, row " << y;
    results[linear ? 0 : 1] = Picture();
  }
  EXPECT_NE(results[0], results[1]) << "straight and curved profiles";
}

TEST_F(MeshWarpTest, ANodeDraggedUpMovesTheDotUpOnScreen) {
  // A dot above the centre, in the column band of a node dragged up.
  Dot(36, 12);
  form->WROIReset(4, 1, 1);
  DragDestinationNode(1, 1, {32, 14});
  form->WROIApply(4);
  const QPointF dot = DotCentre();
  EXPECT_LT(dot.y(), 10);
  EXPECT_NEAR(dot.x(), 36, 0.5);
}

TEST_F(MeshWarpTest, DegenerateMeshesGiveAPictureAndReadNothingOutside) {
  struct Case {
    const char* name;
    bool source;  // the source nodes moved (else the destination ones)
  };
  for (bool linear : {true, false})
    for (const Case& c : {Case{"destination", false}, Case{"source", true}}) {
      SCOPED_TRACE(testing::Message() << c.name << (linear ? ", linear" : ", Catmull-Rom"));
      Page(64, 48, kMesh);
      Checker();
      form->WarpSpec.MeshLinear = linear;
      form->WROIReset(4, 2, 2);
      auto& nodes = c.source ? Warp().SourceNodes : Warp().DestNodes;
      nodes[1][1] = nodes[2][1];                      // two nodes on one place
      nodes[1][2].x = nodes[2][2].x + 10;             // a crossing
      nodes[2][2].y = 0;                              // onto the border's row
      nodes[1][1].y = nodes[1][0].y;                  // a column folded onto its end
      form->WROIApply(4);
      EXPECT_EQ(Uncommitted(64, 48), "") << "the warp ran to its end";
    }
}

TEST_F(MeshWarpTest, EscInTheFirstPassLeavesThePictureInTheSecondTheColumnsDone) {
  Gradient();
  form->WROIReset(4, 1, 1);
  DragDestinationNode(1, 1, {32, 34});  // moved down: the second pass changes columns
  form->WROIApply(4);
  const std::vector<uint8_t> full = Picture();
  ASSERT_NE(FirstChanged(), "");
  form->Undo();
  ASSERT_EQ(FirstChanged(), "");

  // At the first row.
  int calls = 0;
  form->EscapeDown = [&] { return ++calls > 1; };
  form->WROIApply(4);
  form->EscapeDown = nullptr;
  EXPECT_EQ(FirstChanged(), "");
  form->Undo();

  // Forty progress steps after column 32 is first seen written (the columns
  // go to the threads a group of steps at a time, as many as the pace of
  // earlier warps allows, and the group's steps come once it is done): the
  // columns before the step that heard Esc as the whole warp left them,
  // column 32 among them, the others as they were.
  int after = 0;
  form->EscapeDown = [&] {
    if (after == 0 && std::memcmp(At(32, 30), BeforeAt(32, 30), 3) == 0) return false;
    return ++after > 40;
  };
  form->WROIApply(4);
  form->EscapeDown = nullptr;
  const int stride = Image().Stride();
  auto column = [&](int x, bool warped) {
    for (int r = 0; r < 48; ++r) {
      const size_t at = size_t(r) * size_t(stride) + size_t(3 * x);
      if (std::memcmp(Now(x, r), warped ? &full[at] : Before(x, r), 3) != 0) return false;
    }
    return true;
  };
  int done = 0;
  while (done < 64 && column(done, true)) ++done;
  EXPECT_GT(done, 32) << "the columns done before Esc stay warped";
  EXPECT_LT(done, 64) << "Esc gave columns back";
  for (int x = done; x < 64; ++x) EXPECT_TRUE(column(x, false)) << "column " << x;
}

// The rows go to the threads several progress steps at a time: Esc at any
// step of the first pass gives back every row, those written after the
// step too.
TEST_F(MeshWarpTest, EscAtAnyStepOfTheFirstPassLeavesThePicture) {
  Gradient();
  form->WROIReset(4, 1, 1);
  DragDestinationNode(1, 1, {42, 24});  // moved right: the first pass changes rows
  for (const int step : {2, 3, 9, 40}) {
    SCOPED_TRACE(testing::Message() << "Esc at step " << step);
    int calls = 0;
    form->EscapeDown = [&] { return ++calls >= step; };
    form->WROIApply(4);
    form->EscapeDown = nullptr;
    EXPECT_EQ(FirstChanged(), "");
    form->Undo();
  }
}

// The bytes of both passes, recorded from the one-thread line-by-line warp
// the parallel passes replaced: meshes of several sizes with every inner
// node of the destination moved, odd and tiny pictures, both curve rules,
// through every vector width (the pieces of columns turned into lines and
// back by vector lanes or plainly).
// The warp keeps its work memory from one warp to the next, but not for a
// picture much smaller than the one it was made for, nor once a page closes.
TEST_F(MeshWarpTest, TheWorkMemoryFitsThePictureAndGoesWithAPageClosed) {
  auto warp = [&](int w, int h) {
    Page(w, h, kMesh);
    form->WROIReset(4, 1, 1);
    form->WROIApply(4);
    return MeshWarpWorkBytes();
  };
  const size_t large = warp(600, 400);
  NewBlank(64, 48);  // the large page stays open
  Kind(kMesh);
  form->WROIReset(4, 1, 1);
  form->WROIApply(4);
  const size_t small = MeshWarpWorkBytes();
  EXPECT_GT(small, 0u);
  EXPECT_LT(small * 4, large) << "kept from the large picture: " << small << " of " << large << " bytes";
  form->CloseImagePage();
  EXPECT_EQ(MeshWarpWorkBytes(), 0u) << "a page closed";
  warp(64, 48);
  form->CloseAllPages();
  EXPECT_EQ(MeshWarpWorkBytes(), 0u) << "the last page closed";
}

TEST_F(MeshWarpTest, MeshesKeepTheirRecordedBytes) {
  struct Case {
    int w, h, v, hLines;
    bool linear;
    uint64_t hash;
  };
  const Case cases[] = {
      {64, 48, 1, 1, true, 0x1f5b6f3893c62cf3ull},   {64, 48, 1, 1, false, 0xb6e649c34bb64c06ull}, {97, 61, 4, 3, true, 0x4dede445cb07541bull},
      {97, 61, 4, 3, false, 0x9af46477bb44ea45ull},  {203, 131, 10, 10, true, 0x8c504a426c0f45a5ull}, {203, 131, 10, 10, false, 0x78858b1f59acf279ull},
      {17, 9, 2, 1, true, 0x2a69aa66c2cd0981ull},    {17, 9, 2, 1, false, 0x9306632c950fe41dull},
      // Wide enough that the columns go to the threads several at a time.
      {1030, 7, 3, 1, true, 0xed50d6b8f631f50aull},  {1030, 7, 3, 1, false, 0xac30e9c5642faf25ull},
      // Wide enough that a thread's piece of columns is turned in whole
      // blocks of 8 x 8 pixels.
      {2000, 40, 3, 2, true, 0x36e27910c30601f5ull}, {2000, 40, 3, 2, false, 0x2ab93cf4bfbbf3ccull},
  };
  const KeepMeshLanes keep;
  for (const int lanes : {0, 4, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", mesh " << c.v << " x " << c.hLines
                                      << (c.linear ? " linear" : " Catmull-Rom") << ", lanes " << lanes);
      MeshVectorLanes = lanes;
      Page(c.w, c.h, kMesh);
      OpenPattern(c.w, c.h);
      form->WarpSpec.MeshLinear = c.linear;
      form->WROIReset(4, c.v, c.hLines);
      for (int i = 1; i <= c.v; ++i)
        for (int j = 1; j <= c.hLines; ++j) {
          const WarpPoint n = Warp().DestNodes[i][j];
          Warp().DestNodes[i][j] = {n.x + ((i + j) % 3 - 1) * c.w / (4 * (c.v + 1)),
                                    n.y + ((i * j) % 3 - 1) * c.h / (4 * (c.hLines + 1))};
        }
      form->WROIApply(4);
      EXPECT_EQ(PictureHash(), c.hash);
    }
  }
}

TEST(MeshCurves, LinearInterpolationStepsOnceAndTakesZeroWidthsAsSteps) {
  struct Case {
    const char* name;
    std::vector<double> x1, y1, x2, want;
  };
  const Case cases[] = {
      // Positions that skip nodes lag one segment behind, extrapolating.
      {"lagging", {0, 1, 2, 10}, {0, 10, 20, 20}, {0, 5, 6}, {0, 50, 60}},
      {"two nodes on one row", {0, 4, 4, 8}, {0, 4, 9, 8}, {0, 2, 4, 5}, {0, 2, 4, 4}},
      {"extrapolated", {0, 10}, {0, 20}, {-1, 12}, {-2, 24}},
      // Runs of positions on one segment, longer than a few, and the last
      // segment held past the last node.
      {"runs", {0, 3, 9, 10}, {0, 6, 9, 29}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       {0, 2, 4, 6, 6.5, 7, 7.5, 8, 8.5, 9, 29, 49}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> got(c.x2.size(), -1);
    TBrevantForm::InterpolateLinear(c.x1.data(), c.y1.data(), int(c.x1.size()), c.x2.data(), got.data(),
                                    int(got.size()));
    EXPECT_EQ(got, c.want);
  }
}

TEST(MeshCurves, CatmullRomRefusesADoubledBackCurveAndStepsOverZeroWidths) {
  const std::vector<double> positions = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  std::vector<double> got(positions.size(), -1);
  // The curve turns back before the positions end: nothing written.
  const double back[] = {0, 8, 6};
  const double values[] = {0, 16, 12};
  EXPECT_FALSE(TBrevantForm::InterpolateCatmullRom(back, values, 3, positions.data(), got.data(), 12));
  EXPECT_EQ(got, std::vector<double>(12, -1));

  // Straight and evenly spaced: the spline is the line.
  const double even[] = {0, 4, 8, 12}, line[] = {0, 8, 16, 24};
  ASSERT_TRUE(TBrevantForm::InterpolateCatmullRom(even, line, 4, positions.data(), got.data(), 12));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], 2.0 * i, 1e-9) << i;

  // Two nodes on one place: finite everywhere.
  const double twice[] = {0, 4, 4, 12}, steps[] = {0, 8, 30, 24};
  ASSERT_TRUE(TBrevantForm::InterpolateCatmullRom(twice, steps, 4, positions.data(), got.data(), 12));
  for (double v : got) EXPECT_TRUE(std::isfinite(v));
}

// Both curves through vector lanes (as many as the processor has, and
// four) against the plain loops, bit for bit: runs of many positions and of
// one, nodes rising and falling, nodes on one place, positions outside the
// nodes or going back, values and positions that are not numbers.
TEST(MeshCurves, VectorLanesGiveThePlainCurves) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  auto count = [](double from, double step, int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(from + step * i);
    return v;
  };
  auto with = [](std::vector<double> v, std::initializer_list<std::pair<int, double>> set) {
    for (auto [i, x] : set) v[size_t(i)] = x;
    return v;
  };
  struct Case {
    const char* name;
    std::vector<double> x1, y1, x2;
  };
  const Case cases[] = {
      {"rising, long runs", {0, 7, 15.5, 31, 40, 57}, {3, -8, 20, 11.25, 40, 2}, count(0, 1, 57)},
      {"half steps, odd length", {0, 7, 15.5, 31, 40, 57}, {3, -8, 20, 11.25, 40, 2}, count(0, 0.5, 113)},
      {"runs of one position", count(0, 1, 41), count(5, -0.75, 41), count(0, 1, 41)},
      {"falling nodes", {40, 33, 20, 5, 0}, {1, 9, -4, 30, 12}, count(40, -1, 41)},
      {"nodes on one place", {0, 8, 8, 8, 20, 31}, {0, 4, 9, 30, 8, 2}, count(0, 1, 32)},
      {"falling, nodes on one place", {31, 20, 20, 8, 0}, {0, 4, 9, 8, 2}, count(31, -1, 32)},
      {"outside the nodes", {3, 10, 22, 30}, {1, 5, -2, 9}, count(-7, 1, 45)},
      {"going back", {0, 10, 20, 30, 40}, {0, 3, 1, 8, 2}, with(count(0, 1, 41), {{12, 3}, {13, 35}, {29, 0}, {30, 39.5}})},
      {"not numbers", {0, 10, 20, 30, 40}, {0, 3, kNaN, 8, 2}, with(count(0, 1, 41), {{5, kNaN}, {17, kNaN}, {18, kNaN}})},
      {"short", {0, 2}, {1, 5}, {0, 0.5, 1, 2}},
  };
  const KeepMeshLanes keep;
  auto curves = [](const Case& c, int lanes) {
    MeshVectorLanes = lanes;
    const int n1 = int(c.x1.size()), n2 = int(c.x2.size());
    std::vector<double> linear(c.x2.size(), -1), spline(c.x2.size(), -1);
    TBrevantForm::InterpolateLinear(c.x1.data(), c.y1.data(), n1, c.x2.data(), linear.data(), n2);
    const bool taken = TBrevantForm::InterpolateCatmullRom(c.x1.data(), c.y1.data(), n1, c.x2.data(), spline.data(), n2);
    return std::tuple{linear, spline, taken};
  };
  auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
  };
  for (const Case& c : cases) {
    const auto [linear, spline, taken] = curves(c, 1);
    for (const int lanes : {4, 0}) {
      SCOPED_TRACE(testing::Message() << c.name << ", lanes " << lanes);
      const auto [linearV, splineV, takenV] = curves(c, lanes);
      EXPECT_TRUE(same(linearV, linear));
      EXPECT_EQ(takenV, taken);
      EXPECT_TRUE(same(splineV, spline));
    }
  }
}

TEST(MeshCurves, ResamplingReadsAndWritesOnlyTheLine) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN(), kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> map;  // length + 1 entries
  };
  const Case cases[] = {
      {"identity", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"compressed", {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 8}},
      {"a fold", {0, 5, 2, 1, 6, 3, 7, 7, 8}},
      {"two on one place", {0, 2, 2, 2, 4, 5, 6, 7, 8}},
      {"not numbers", {0, kNaN, 2, kInf, -kInf, 5, kNaN, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int length = 8;
    // Exact sizes: a read or write past the line is AddressSanitizer's.
    std::vector<uint8_t> source = {10, 40, 70, 100, 130, 160, 190, 220};
    std::vector<uint8_t> dest(size_t(length), 7);
    TBrevantForm::ResampleLine(source.data(), dest.data(), length, 1, c.map.data());
    EXPECT_EQ(dest.back(), 7) << "the last sample is never written";
    if (std::string(c.name) == "identity") {
      EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.end() - 1), std::vector<uint8_t>(source.begin(), source.end() - 1));
    }
  }
}

// The three channels in one walk (vector lanes where the processor has
// them: a line in each lane, up to eight lines at once), one line alone,
// two lines and more walked together, against each channel
// resampled alone: maps that stretch, squeeze hard (many source samples to
// a destination sample), shift, fold back, zig-zag over the whole line,
// hold nodes on one place, run past the line or hold no numbers (rising
// maps take a search of their own), on every line of 1 to 17 pixels and on
// long lines, the source positions through each
// vector width; up to eight lines walked together, each with its own map.
TEST(MeshCurves, ThePixelWalkGivesEachChannelsBytes) {
  const KeepMeshLanes keep;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN(), kInf = std::numeric_limits<double>::infinity();
  struct Shape {
    const char* name;
    double (*at)(int k, int length);
  };
  const Shape shapes[] = {
      {"identity", [](int k, int) { return double(k); }},
      {"squeezed", [](int k, int) { return 0.37 * k; }},
      {"squeezed hard", [](int k, int) { return 0.09 * k + 0.4; }},
      {"stretched", [](int k, int) { return 2.6 * k + 0.3; }},
      {"waves", [](int k, int) { return k + 9 * std::sin(k * 0.05); }},
      {"shifted", [](int k, int l) { return std::min(double(l), k + 4.5); }},
      {"a fold", [](int k, int) { return k % 7 == 3 ? k - 2.5 : double(k); }},
      {"zig-zag", [](int k, int l) { return k % 2 ? l - 0.5 * k : 0.25 * k; }},
      {"nodes on one place", [](int k, int) { return double(k / 3 * 3); }},
      {"not numbers", [](int k, int) { return k % 5 == 2 ? kNaN : double(k); }},
      {"beyond both ends", [](int k, int) { return 1.3 * k - 7; }},
      {"infinite ends", [](int k, int l) { return k == 1 ? -kInf : k == l - 1 ? kInf : k + 0.5; }},
      // Rising maps by segments: none or one x to a segment, one or two,
      // exactly two or three, and more here and there; ends on whole
      // numbers (an x belongs to the segment it ends), runs of one value,
      // and maps that start far below 0 or end past the line.
      {"squeezed a little", [](int k, int) { return 0.71 * k + 0.37; }},
      {"stretched a little", [](int k, int) { return 1.57 * k - 0.29; }},
      {"half steps", [](int k, int) { return 1.5 * k; }},
      {"twice on whole numbers", [](int k, int) { return 2.0 * k + 1; }},
      {"three times on whole numbers", [](int k, int) { return 3.0 * k; }},
      {"runs then jumps", [](int k, int) { return k / 4 * 3.7 + 0.25; }},
      {"far below the start", [](int k, int) { return 0.9 * k - 40.5; }},
      {"past the end", [](int k, int) { return 1.1 * k + 6.5; }},
      {"uneven rises",
       [](int k, int) {
         constexpr double kRises[] = {0, 0.35, 0.8, 1, 1.25, 1.9, 2.6, 3.2};
         double at = -1.3;
         for (int i = 1; i <= k; ++i) at += kRises[(uint32_t(i) * 2654435761u) >> 29];
         return at;
       }},
      {"a second node not a number", [](int k, int) { return k == 1 ? kNaN : 0.8 * k; }},
  };
  constexpr int kShapes = int(std::size(shapes));
  std::vector<int> lengths;
  for (int length = 1; length <= 17; ++length) lengths.push_back(length);
  for (int length : {22, 64, 256, 257, 600, 1001}) lengths.push_back(length);
  for (const int length : lengths)
    for (int s = 0; s < kShapes; ++s) {
      // The second line of a pair takes the next shape.
      const Shape& shape = shapes[s];
      const Shape& shape2 = shapes[(s + 1) % kShapes];
      SCOPED_TRACE(testing::Message() << shape.name << " (and " << shape2.name << "), " << length << " pixels");
      std::vector<double> map(size_t(length) + 1), map2(map.size());
      for (int k = 0; k < length; ++k) {
        map[size_t(k)] = shape.at(k, length);
        map2[size_t(k)] = shape2.at(k, length);
      }
      map[size_t(length)] = map2[size_t(length)] = length;
      // Pixels that touch, and pixels 7 bytes apart (as down a strip of
      // columns), whose bytes between must stay.
      for (const int offset : {3, 7}) {
        SCOPED_TRACE(testing::Message() << "pixels " << offset << " bytes apart");
        std::vector<uint8_t> source(size_t(length - 1) * size_t(offset) + 3), source2(source.size());
        uint32_t seed = uint32_t(length) * 2654435761u;
        for (uint8_t& b : source) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        for (uint8_t& b : source2) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        std::vector<uint8_t> each(source.size(), 7), each2(source.size(), 7);
        for (int c = 0; c < 3; ++c) {
          TBrevantForm::ResampleLine(source.data() + c, each.data() + c, length, offset, map.data());
          TBrevantForm::ResampleLine(source2.data() + c, each2.data() + c, length, offset, map2.data());
        }
        // The positions eight, four and one at a time.
        for (const int lanes : {0, 4, 1}) {
          SCOPED_TRACE(testing::Message() << "lanes " << lanes);
          MeshVectorLanes = lanes;
          std::vector<uint8_t> walk(source.size(), 7);
          TBrevantForm::ResamplePixelLine(source.data(), walk.data(), length, offset, map.data());
          EXPECT_EQ(walk, each) << "one line";
          std::vector<uint8_t> pair(source.size(), 7), pair2(source.size(), 7);
          const uint8_t* from[] = {source.data(), source2.data()};
          uint8_t* to[] = {pair.data(), pair2.data()};
          const double* maps[] = {map.data(), map2.data()};
          TBrevantForm::ResamplePixelLineSet(from, to, 2, length, offset, maps);
          MeshVectorLanes = 0;
          EXPECT_EQ(pair, each) << "the first of two lines";
          EXPECT_EQ(pair2, each2) << "the second of two lines";
        }
      }
      // Eight lines and five walked together, each through its own map (the
      // shapes that follow, or this shape moved a little further on each
      // line, as neighbouring columns are), from lines apart in memory (as
      // rows are) and from lines side by side, interleaved pixel by pixel
      // (25 bytes to a row whose last byte must stay).
      for (const bool alike : {false, true}) {
        std::vector<std::vector<double>> maps(8, std::vector<double>(size_t(length) + 1, double(length)));
        std::vector<const double*> mapAt;
        for (int i = 0; i < 8; ++i) {
          // Alike: moved by -0.6 to 0.6, the first line in the middle.
          const double moved = 0.3 * ((3 * i + 2) % 5) - 0.6;
          for (int k = 0; k < length; ++k)
            maps[size_t(i)][size_t(k)] = alike ? shape.at(k, length) + moved : shapes[(s + i) % kShapes].at(k, length);
          mapAt.push_back(maps[size_t(i)].data());
        }
        for (const int offset : {3, 7, 25})
          for (const int lines : {8, 5}) {
            SCOPED_TRACE(testing::Message() << lines << (alike ? " alike" : "") << " lines, pixels " << offset
                                            << " bytes apart");
            const bool side = offset == 25;
            const size_t bytes = size_t(length - 1) * size_t(offset) + 3 * size_t(side ? lines : 1);
            std::vector<std::vector<uint8_t>> source(size_t(side ? 1 : lines), std::vector<uint8_t>(bytes));
            uint32_t seed = uint32_t(length * 31 + s) * 2654435761u;
            for (auto& line : source)
              for (uint8_t& b : line) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
            auto each = std::vector<std::vector<uint8_t>>(source.size(), std::vector<uint8_t>(bytes, 7));
            auto walked = each;
            std::vector<const uint8_t*> from;
            std::vector<uint8_t*> to, expected;
            for (int i = 0; i < lines; ++i) {
              const size_t line = side ? 0 : size_t(i), at = side ? 3 * size_t(i) : 0;
              from.push_back(source[line].data() + at);
              to.push_back(walked[line].data() + at);
              expected.push_back(each[line].data() + at);
              for (int c = 0; c < 3; ++c)
                TBrevantForm::ResampleLine(from.back() + c, expected.back() + c, length, offset, mapAt[size_t(i)]);
            }
            for (const int lanes : {0, 4, 1}) {
              SCOPED_TRACE(testing::Message() << "lanes " << lanes);
              MeshVectorLanes = lanes;
              for (auto& line : walked) std::fill(line.begin(), line.end(), 7);
              TBrevantForm::ResamplePixelLineSet(from.data(), to.data(), lines, length, offset, mapAt.data());
              MeshVectorLanes = 0;
              EXPECT_EQ(walked, each);
            }
          }
      }
    }
}

}  // namespace
