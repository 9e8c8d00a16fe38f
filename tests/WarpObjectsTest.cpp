// The warp action and its control objects: the quadrangle's corners and
// their drag modes, the control lines' polyline bookkeeping, the hover
// tests, the mesh, and the working values of the kinds.
#include <QAction>
#include <QMenu>

#include "WarpFixture.h"

namespace {

constexpr int kField = 12, kQuadrangle = 13, kMesh = 17;

class WarpObjectsTest : public WarpTest {
protected:
  void Corners(std::initializer_list<WarpPoint> want) {
    int k = 0;
    for (const WarpPoint& p : want) {
      EXPECT_EQ(Warp().Corners[size_t(k)].x, p.x) << "corner " << k;
      EXPECT_EQ(Warp().Corners[size_t(k)].y, p.y) << "corner " << k;
      ++k;
    }
  }
  QAction* FieldItem(int tag) {
    for (QAction* a : form->WarpFields_pop->actions())
      if (!a->isSeparator() && a->data().toInt() == tag) return a;
    return nullptr;
  }
  // The used slots of the control points, as a string of 'o' and '-'.
  std::string Slots() {
    std::string s;
    for (int i = 0; i < Warp().PointCount; ++i) s += Warp().PointUsed(i) ? 'o' : '-';
    return s;
  }
};

TEST_F(WarpObjectsTest, ARectangleDragMakesTheQuadrangleAndItsObjects) {
  Page(200, 150, kQuadrangle);
  const int before = Layer().ObjectCount();
  // Dragged up and left: the corners come from the normalised rectangle.
  Rectangle({110, 90}, {10, 10});
  ASSERT_TRUE(Warp().QuadPresent);
  Corners({{10, 90}, {110, 90}, {110, 10}, {10, 10}});
  EXPECT_EQ(Warp().SourceRect, (std::array<int32_t, 4>{10, 90, 100, 80}));
  EXPECT_EQ(Warp().SourceRectValid, 1);
  // The rectangle, four edges and four corner markers; the rectangle hidden.
  EXPECT_EQ(Layer().ObjectCount(), before + 9);
  EXPECT_EQ(Layer().GetObjStyle(Warp().RegionObject), 0u);
  EXPECT_EQ(Layer().GetObjID(Warp().RegionObject), 3);
  for (size_t k = 0; k < 4; ++k) {
    const WarpPoint c = Warp().Corners[k], n = Warp().Corners[(k + 1) % 4];
    EXPECT_EQ(Layer().GetObjLeft(Warp().CornerMarkers[k]), c.x - 5);
    EXPECT_EQ(Layer().GetObjTop(Warp().CornerMarkers[k]), c.y - 5);
    const int32_t edge = Warp().EdgeObjects[k];
    EXPECT_EQ(Layer().GetObjLeft(edge), c.x);
    EXPECT_EQ(Layer().GetObjTop(edge), c.y);
    EXPECT_EQ(Layer().GetObjWidth(edge), n.x - c.x ? n.x - c.x : 1) << "edge " << k;
    EXPECT_EQ(Layer().GetObjHeight(edge), n.y - c.y ? n.y - c.y : 1) << "edge " << k;
    // Visible only: the user can neither select, move nor size them.
    EXPECT_EQ(Layer().GetObjStyle(edge), uint32_t(osVisible));
  }
  EXPECT_EQ(Layer().ObjectIds().back(), Warp().CornerMarkers[0]) << "corner marker 0 in front";
}

TEST_F(WarpObjectsTest, ACornerDragMovesTheCornersByTheMode) {
  struct Case {
    int mode;
    std::array<WarpPoint, 4> want;
  };
  // Corner 1 of the rectangle (10, 10)-(110, 90) dragged by (+5, -3).
  const Case cases[] = {
      {0, {{{10, 90}, {115, 87}, {110, 10}, {10, 10}}}},   // "Free points"
      {1, {{{15, 87}, {115, 87}, {110, 10}, {10, 10}}}},   // "X component fixed"
      {2, {{{10, 90}, {115, 87}, {115, 7}, {10, 10}}}},    // "Y component fixed"
      {3, {{{5, 87}, {115, 87}, {110, 10}, {10, 10}}}},    // "X stretching"
      {4, {{{10, 90}, {115, 87}, {115, 13}, {10, 10}}}},   // "Y stretching"
      {5, {{{10, 90}, {115, 87}, {110, 10}, {5, 13}}}},    // "Diagonal stretch"
      {6, {{{15, 87}, {115, 87}, {115, 7}, {15, 7}}}},     // "Move"
      {7, {{{5, 87}, {115, 87}, {115, 13}, {5, 13}}}},     // "Resize"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    Page(200, 150, kQuadrangle);
    Rectangle({10, 10}, {110, 90});
    form->WarpSpec.QuadCornerMode = c.mode;
    ASSERT_TRUE(form->HitWarpCorner(110, 90));
    form->WarpMouseDown(110, 90);
    form->WarpMouseMove(115, 87);
    form->WarpMouseUp(115, 87);
    Corners({c.want[0], c.want[1], c.want[2], c.want[3]});
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(Layer().GetObjLeft(Warp().CornerMarkers[k]), c.want[k].x - 5) << "marker " << k;
      EXPECT_EQ(Layer().GetObjTop(Warp().EdgeObjects[k]), c.want[k].y) << "edge " << k;
    }
  }
}

TEST_F(WarpObjectsTest, CornersTakeThePictureCornersAndClearRemovesTheObjects) {
  Page(100, 80, kQuadrangle);
  const int empty = Layer().ObjectCount();
  form->WROIReset(1);
  EXPECT_FALSE(form->CurDoc->Warp) << "\"Corners\" without a quadrangle does nothing";
  Rectangle({20, 20}, {60, 50});
  form->WROIReset(1);
  Corners({{0, 79}, {99, 79}, {99, 0}, {0, 0}});
  EXPECT_EQ(Warp().SourceRectValid, 0);
  EXPECT_EQ(Layer().GetObjLeft(Warp().CornerMarkers[2]), 94);
  form->WROIReset(0);
  EXPECT_FALSE(Warp().QuadPresent);
  EXPECT_EQ(Layer().ObjectCount(), empty);
  EXPECT_FALSE(form->HitWarpCorner(0, 79)) << "no corners, no hit";
}

TEST_F(WarpObjectsTest, ControlPointsMakePolylinesWithBreaks) {
  Page(200, 150, kField);
  Click(10, 10);  // a new polyline: two points
  EXPECT_EQ(Slots(), "oo");
  Drag({20, 20}, {30, 25});  // continues it; the drag places the point
  EXPECT_EQ(Slots(), "ooo");
  EXPECT_EQ(Warp().SourcePoints[2], (WarpPoint{30, 25}));
  EXPECT_EQ(Warp().DestPoints[2], (WarpPoint{30, 25}));
  EXPECT_EQ(Layer().GetObjLeft(Warp().PointMarkers[2]), 25);
  // The control line from point 1 follows point 2.
  EXPECT_EQ(Layer().GetObjWidth(Warp().LineObjects[1]), 30 - 10);
  // "Add control line / break polyline" twice: one break.
  FieldItem(0)->trigger();
  FieldItem(0)->trigger();
  EXPECT_EQ(Slots(), "ooo-");
  Click(50, 50);
  EXPECT_EQ(Slots(), "ooo-oo");
  EXPECT_EQ(form->StatusText(5), "Add control line / break polyline");
  // "Undo last": the two-point polyline goes at once, then the break.
  const int objects = Layer().ObjectCount();
  form->WROIReset(3);
  EXPECT_EQ(Slots(), "ooo-");
  EXPECT_EQ(Layer().ObjectCount(), objects - 3) << "two markers and their line";
  form->WROIReset(3);
  EXPECT_EQ(Slots(), "ooo");
  form->WROIReset(3);
  EXPECT_EQ(Slots(), "oo");
  EXPECT_FALSE(Layer().Exists(Warp().LineObjects[1]));
  // The first polyline: the count stays 1, slot 0 a break.
  form->WROIReset(3);
  EXPECT_EQ(Slots(), "-");
  EXPECT_FALSE(Layer().Exists(Warp().PointMarkers[0]));
  form->WROIReset(3);
  EXPECT_EQ(Slots(), "-") << "nothing left to undo";
  Click(70, 70);
  EXPECT_EQ(Slots(), "-oo");
  form->WROIReset(2);  // "Clear"
  EXPECT_EQ(Warp().PointCount, 0);
  EXPECT_FALSE(Warp().PointUsed(1));
}

TEST_F(WarpObjectsTest, AThousandPointsAreTheLimitAndAFullPressBendsNothing) {
  Page(200, 150, kField);
  Click(0, 0);
  for (int i = 2; i < 998; ++i) Click(i % 200, i / 200);
  ASSERT_EQ(Warp().PointCount, 998);
  FieldItem(0)->trigger();  // a break at 998: the next polyline begins at 999
  Click(100, 100);
  EXPECT_EQ(Warp().PointCount, 1001);
  EXPECT_TRUE(Warp().PointUsed(1000));
  // At the limit a press adds nothing, and its drag moves no point: the
  // finished line keeps its end.
  const WarpPoint last = Warp().SourcePoints[1000];
  const int objects = Layer().ObjectCount();
  Drag({150, 120}, {160, 130});
  EXPECT_EQ(Warp().PointCount, 1001);
  EXPECT_EQ(Warp().SourcePoints[1000], last);
  EXPECT_EQ(Warp().DestPoints[1000], last);
  EXPECT_EQ(Layer().ObjectCount(), objects);
  EXPECT_EQ(form->WarpPointsShown, nullptr);  // no form here; the labels are the form's test
}

TEST_F(WarpObjectsTest, HoverFindsTheFirstOfOverlappingMarkers) {
  Page(200, 150, kQuadrangle);
  Rectangle({10, 10}, {14, 12});  // all four corner markers overlap
  ASSERT_TRUE(form->HitWarpCorner(20, 2));
  EXPECT_EQ(Warp().HitCorner, 2) << "(20, 2) is out of reach of corners 0, 1 and 3";
  ASSERT_TRUE(form->HitWarpCorner(12, 11));
  EXPECT_EQ(Warp().HitCorner, 0);
  EXPECT_FALSE(form->HitWarpCorner(30, 11));
  EXPECT_EQ(Warp().HitCorner, -1);

  Kind(kField);
  Click(20, 40);
  Drag({26, 42}, {26, 42});
  form->WarpSpec.FieldEditMode = 0;
  EXPECT_FALSE(form->HitWarpFieldPoint(20, 40)) << "adding points: no hover";
  form->WarpSpec.FieldEditMode = 2;
  ASSERT_TRUE(form->HitWarpFieldPoint(24, 41));
  EXPECT_EQ(Warp().HitPoint, 0) << "points 0, 1 (both at 20, 40) and 2 hit: the lowest index";
  ASSERT_TRUE(form->HitWarpFieldPoint(33, 42));
  EXPECT_EQ(Warp().HitPoint, 2);

  Open(40, 30);
  form->NewWarpMesh(3, 3);  // inner nodes at x 10, 20, 30 and y 8, 16, 24
  ASSERT_TRUE(form->HitWarpMeshNode(15, 12));
  EXPECT_EQ(std::make_pair(Warp().HitI, Warp().HitJ), std::make_pair(1, 1));
  ASSERT_TRUE(form->HitWarpMeshNode(20, 16));
  EXPECT_EQ(std::make_pair(Warp().HitI, Warp().HitJ), std::make_pair(2, 1)) << "smaller i, then smaller j";
}

TEST_F(WarpObjectsTest, DragsMoveOnlyWhatTheHoverFound) {
  Page(200, 150, kField);
  Click(10, 10);  // one polyline of two points, then "Undo last": slot 0 a break
  form->WROIReset(3);
  ASSERT_EQ(Slots(), "-");
  form->WarpSpec.FieldEditMode = 3;
  const int objects = Layer().ObjectCount();
  EXPECT_FALSE(form->HitWarpFieldPoint(10, 10)) << "the removed point is not found";
  Drag({10, 10}, {40, 40});
  EXPECT_EQ(Layer().ObjectCount(), objects);
  EXPECT_EQ(Warp().HitPoint, -1);

  // A mesh node: the hovered one, by the edit mode's set.
  Open(100, 80);
  form->NewWarpMesh(1, 1);
  Kind(kMesh);
  const WarpPoint node = Warp().SourceNodes[1][1];
  EXPECT_EQ(node, (WarpPoint{50, 40}));
  struct Case {
    int mode;
    bool source, dest;
  };
  for (const Case& c : {Case{0, true, true}, Case{1, true, false}, Case{2, false, true}}) {
    SCOPED_TRACE(testing::Message() << "mesh edit mode " << c.mode);
    form->NewWarpMesh(1, 1);
    form->WarpSpec.MeshEditMode = c.mode;
    // Without a hover first, a press moves nothing.
    Drag({50, 40}, {60, 45});
    EXPECT_EQ(Warp().SourceNodes[1][1], node);
    ASSERT_TRUE(form->HitWarpMeshNode(52, 41));
    Drag({52, 41}, {60, 45});
    EXPECT_EQ(Warp().SourceNodes[1][1], (c.source ? WarpPoint{60, 45} : node));
    EXPECT_EQ(Warp().DestNodes[1][1], (c.dest ? WarpPoint{60, 45} : node));
    EXPECT_EQ(Layer().GetObjLeft(Warp().NodeMarkers[1][1]), 55);
    EXPECT_EQ(Layer().GetObjWidth(Warp().HorizontalSegments[0][1]), 60);
    EXPECT_EQ(Layer().GetObjHeight(Warp().VerticalSegments[1][1]), 79 - 45);
  }
}

TEST_F(WarpObjectsTest, NewMeshLaysOutTheNodesAndSegments) {
  Page(150, 90, kMesh);
  form->WROIReset(4, 7, 4);
  ASSERT_EQ(Warp().MeshV, 7);
  ASSERT_EQ(Warp().MeshH, 4);
  // sx = ceil(150 / 8) = 19, sy = ceil(90 / 5) = 18; the last column and row on the border.
  EXPECT_EQ(Warp().SourceNodes[3][2], (WarpPoint{57, 36}));
  EXPECT_EQ(Warp().SourceNodes[8][2], (WarpPoint{149, 36}));
  EXPECT_EQ(Warp().DestNodes[3][5], (WarpPoint{57, 89}));
  EXPECT_EQ(Layer().GetObjHeight(Warp().VerticalSegments[7][4]), 90 - 4 * 18);
  EXPECT_EQ(Layer().GetObjWidth(Warp().HorizontalSegments[7][1]), 150 - 7 * 19);
  EXPECT_EQ(Layer().GetObjWidth(Warp().VerticalSegments[7][4]), 1);
  // 8 x 5 vertical and 8 x 4 horizontal segments, 7 x 4 markers; a new mesh replaces them.
  const int objects = Layer().ObjectCount();
  EXPECT_EQ(objects, 7 * 5 + 8 * 4 + 7 * 4);
  form->WROIReset(4, 2, 2);
  EXPECT_EQ(Layer().ObjectCount(), 2 * 3 + 3 * 2 + 2 * 2);
  form->WROIReset(4, 3, 0);
  EXPECT_EQ(Warp().MeshV, 2) << "a mesh without inner lines is not made";
}

// However many lines a side takes (one per 20 pixels, at most 100), every
// inner line of a new mesh lies inside the picture, each beyond the one
// before: no mesh is folded from the start.
TEST_F(WarpObjectsTest, NewMeshLinesLieInsideAndInOrder) {
  for (const int extent : {1000, 381, 421, 2071, 40}) {
    Page(extent, 40, kMesh);
    for (int v = 1; v <= std::min(extent / 20, 100); ++v) {
      form->NewWarpMesh(v, 1);
      for (int i = 1; i <= v + 1; ++i)
        ASSERT_LT(Warp().SourceNodes[i - 1][0].x, Warp().SourceNodes[i][0].x)
            << extent << " pixels, " << v << " lines: column " << i;
      ASSERT_EQ(Warp().SourceNodes[v + 1][0].x, extent - 1) << extent << " pixels, " << v << " lines";
    }
  }
}

TEST_F(WarpObjectsTest, TheKindsSetTheirWorkingValues) {
  struct Case {
    int kind;
    int strength;
    double factor;
    QMenu* TBrevantForm::*popup;
  };
  const Case cases[] = {
      {0, 100, 1.0, nullptr},
      {1, 400, 4.0, nullptr},  // "Smear" with "Strong"
      {2, 100, 0.3183098861837907, nullptr},
      {5, 100, 0.3183098861837907, nullptr},
      {8, 100, 0.3183098861837907, nullptr},
      {14, 400, 4.0, nullptr},
      {16, 400, 4.0, &TBrevantForm::PMenu13},
      {12, 100, -1, &TBrevantForm::WarpFields_pop},
      {13, 100, -1, &TBrevantForm::PMenu16},
      {17, 100, -1, &TBrevantForm::WarpMesh_pop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    Page(64, 48, 0);
    Checker();
    form->WarpSpec.WarpStrength[0] = 400;
    Kind(c.kind);
    EXPECT_EQ(form->WarpWorkStrength, c.strength);
    EXPECT_EQ(form->PanelState.CurrentPopup, c.popup ? (*form).*c.popup : nullptr);
    if (c.factor < 0) continue;
    // A release on the press point runs the warp, which changes nothing.
    Click(20, 20);
    EXPECT_NEAR(form->WarpFactor, c.factor, 1e-12);
    EXPECT_EQ(FirstChanged(), "");
    EXPECT_EQ(form->CurDoc->MouseState, msIdle);
  }
}

TEST_F(WarpObjectsTest, ADragKindLeavesNoObjectAndUndoesInOneStep) {
  Page(64, 48, 2);
  Checker();
  const std::vector<uint8_t> checker = before;
  const int objects = Layer().ObjectCount();
  form->WarpMouseDown(20, 20);
  EXPECT_EQ(Layer().ObjectCount(), objects + 3) << "the line and two markers";
  EXPECT_EQ(form->CurDoc->MouseState, msWarpObject);
  form->WarpMouseMove(30, 20);
  EXPECT_EQ(Layer().GetObjWidth(Warp().DragObject), 10);
  form->WarpMouseUp(30, 20);
  EXPECT_EQ(Layer().ObjectCount(), objects);
  EXPECT_NE(FirstChanged(), "");
  EXPECT_EQ(Uncommitted(64, 48), "");
  // A release without a press runs nothing again.
  Snapshot();
  form->WarpMouseUp(30, 20);
  EXPECT_EQ(FirstChanged(), "");
  form->Undo();
  before = checker;
  EXPECT_EQ(Changed(64, 0, 47), "") << "one undo step took the warp back";
}

}  // namespace
