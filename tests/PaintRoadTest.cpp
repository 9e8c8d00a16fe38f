// The whole road from the mouse to the pixel: drags on a page with the Draw
// action, shapes at mouse up, and the region applies.
#include <QTest>
#include <cmath>

#include "ShellFixture.h"
#include "platform/view/PageView.h"

namespace {

class PaintRoadTest : public ShellTest {
protected:
  // Every test starts from a blank 60 by 40 page with the Draw action, a round brush of size 3,
  // all three channels on, and black foreground over white background. The zoom is set to 100 both
  // in the view and in ViewSpec, so the two agree on how bitmap pixels reach the screen.
  void SetUp() override {
    ShellTest::SetUp();
    ShowWithBlankPage(60, 40);
    form->EngineSpec.CurrentAction = amDraw;
    form->BrushSpec = RoundBrush(3);
    form->ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
    form->RestrictSpec = RestrictSpecStru{};
    form->DrawSpec = DrawSpecStru{};
    form->FPick = MakeColorStru(0, 0, 0);
    form->BPick = MakeColorStru(255, 255, 255);
    view()->SetZoom(100);
    form->ViewSpec.Zoom = 100;
  }

  PageView* view() { return form->CurDoc->View; }
  QPoint At(int bx, int by) { return ScreenOf(view(), bx, by); }
  // A left-button drag: a press at `from`, eight moves spread evenly along the way, then the
  // release at `to`. For example, from (10, 20) to (50, 20) the moves land at x = 10 + 40 * i / 8,
  // that is 15, 20, ... 50, so the last move already reaches the release point.
  void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
    QWidget* vp = view()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, mods, At(from.x(), from.y()));
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) {
      const QPoint p = from + (to - from) * i / steps;
      // The move's own button is NoButton while LeftButton sits in the held buttons, which is how
      // a drag move carries the pressed button; the modifiers go along so a Shift drag stays
      // shifted throughout.
      QMouseEvent move(QEvent::MouseMove, At(p.x(), p.y()), vp->mapToGlobal(At(p.x(), p.y())), Qt::NoButton,
                       Qt::LeftButton, mods);
      QApplication::sendEvent(vp, &move);
    }
    QTest::mouseRelease(vp, Qt::LeftButton, mods, At(to.x(), to.y()));
  }
  // Reads only the first byte of the three-byte pixel, so a pixel counts as black when that one
  // channel is 0.
  bool Black(int x, int y) { return form->CurrentDoc.ImageBmp->PictureRow(y)[3 * x] == 0; }
  // Scans the fixed 60 by 40 page that SetUp opens, so it is only valid on that page size.
  int CountBlack() {
    int n = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x) n += Black(x, y);
    return n;
  }
  // One button-held move over the view.
  void MoveTo(QPoint pixel, Qt::MouseButtons held = Qt::LeftButton) {
    QWidget* vp = view()->viewport();
    const QPoint at = At(pixel.x(), pixel.y());
    QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, held, {});
    QApplication::sendEvent(vp, &move);
  }
  // Triggers every item of PMenu12 whose text matches exactly, so captions with doubled spaces
  // must be given as they stand.
  void Check(const char* item) {
    for (QAction* a : form->PMenu12->actions())
      if (a->text() == item) a->trigger();
  }
};

TEST_F(PaintRoadTest, AFreeHandDragPaintsExactlyUnderTheStroke) {
  // With brush size 3 the line along row 20 must cover rows 19 to 21 and leave rows 17 and 23
  // white. Past the ends, columns 8 and 52 also stay white.
  Drag({10, 20}, {50, 20});
  for (int x = 10; x <= 50; ++x) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(Black(x, 19) && Black(x, 20) && Black(x, 21));
    EXPECT_FALSE(Black(x, 17) || Black(x, 23));
  }
  EXPECT_FALSE(Black(8, 20));
  EXPECT_FALSE(Black(52, 20));
  EXPECT_EQ(form->CurDoc->MouseState, msIdle);
  // Undo takes the stroke back.
  form->SettingsClick(11);
  EXPECT_EQ(CountBlack(), 0);
}

TEST_F(PaintRoadTest, EachShapeDrawsItsFigureAtMouseUpAndNothingBefore) {
  struct Case {
    const char* item;
    QPoint from, to;
    QPoint inside, onEdge, outside;  // pixels to look at after the drag
    bool insideBlack;
  } const cases[] = {
      {"Line", {10, 10}, {40, 30}, {25, 20}, {10, 10}, {40, 10}, true},
      {"Rectangle Outlined", {10, 10}, {40, 30}, {25, 20}, {10, 20}, {5, 5}, false},
      {"Rectangle Filled  (border = 1)", {10, 10}, {40, 30}, {25, 20}, {10, 20}, {5, 5}, true},
      {"Ellipse Outlined", {10, 10}, {40, 30}, {25, 20}, {25, 10}, {11, 11}, false},
      {"Ellipse Filled  (border = brush size)", {10, 10}, {40, 30}, {25, 20}, {25, 10}, {11, 11}, true},
      {"Circle Outlined", {30, 20}, {40, 20}, {30, 20}, {40, 20}, {50, 20}, false},
      {"Circle Filled  (border = 1)", {30, 20}, {40, 20}, {30, 20}, {40, 20}, {50, 20}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // Each case starts from a white, committed image, so pixels left by the previous shape cannot
    // leak into this case's checks.
    form->RestoreImage();
    FillPlane(form->CurrentDoc.ImageBmp, 255);
    form->CommitImage();
    Check(c.item);
    QWidget* vp = view()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, At(c.from.x(), c.from.y()));
    QMouseEvent move(QEvent::MouseMove, At(c.to.x(), c.to.y()), vp->mapToGlobal(At(c.to.x(), c.to.y())),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &move);
    // Before the release only the rubber band is drawn, and the image itself stays white.
    EXPECT_TRUE(form->RubberBand.Drawn);
    EXPECT_EQ(CountBlack(), 0);  // only the band, over the page, not in it
    QTest::mouseRelease(vp, Qt::LeftButton, {}, At(c.to.x(), c.to.y()));
    EXPECT_FALSE(form->RubberBand.Drawn);
    EXPECT_EQ(Black(c.inside.x(), c.inside.y()), c.insideBlack);
    EXPECT_TRUE(Black(c.onEdge.x(), c.onEdge.y()));
    EXPECT_FALSE(Black(c.outside.x(), c.outside.y()));
  }
  Check("Free Hand");
}

TEST_F(PaintRoadTest, ShiftContinuesThePreviousStrokesMask) {
  // A half capacity on a non-solid brush means a second plain pass over the same row darkens it.
  // With Shift the stroke continues the previous mask, so the pixel at (30, 20) keeps the value
  // from the first pass.
  form->BrushSpec.Capacity = TBrevantForm::One / 2;
  form->BrushSpec.Solid = false;
  Drag({10, 20}, {50, 20});
  const uint8_t once = form->CurrentDoc.ImageBmp->PictureRow(20)[3 * 30];
  Drag({10, 20}, {50, 20}, Qt::ShiftModifier);
  EXPECT_EQ(form->CurrentDoc.ImageBmp->PictureRow(20)[3 * 30], once);
  Drag({10, 20}, {50, 20});
  EXPECT_LT(form->CurrentDoc.ImageBmp->PictureRow(20)[3 * 30], once);
}

TEST_F(PaintRoadTest, ApplyOnImageWithASelectionChangesOnlyTheSelection) {
  // The selection corners are inclusive: columns 5 to 14 and rows 5 to 9 make 10 times 5, or 50,
  // pixels. Apply on Image then fills exactly those with the foreground.
  view()->SetSelectionRect({5, 5}, {14, 9});
  form->SettingsClick(15);
  EXPECT_EQ(CountBlack(), 10 * 5);
  EXPECT_TRUE(Black(5, 5) && Black(14, 9));
  EXPECT_FALSE(Black(15, 9) || Black(5, 10));
  // Without a selection: every pixel.
  view()->SelectNone();
  form->SettingsClick(15);
  EXPECT_EQ(CountBlack(), 60 * 40);
}

// The clone marker shows the source under the brush while an image scheme
// paints, goes at mouse up, and is never a selection: an apply afterwards
// reaches the whole image, whatever scheme the strokes had.
TEST_F(PaintRoadTest, TheCloneMarkerShowsOnlyForImageSchemesAndNeverSelects) {
  QWidget* vp = view()->viewport();
  // Ctrl+Shift click sets the clone source at (5, 5), which the image schemes 8 and 9 need.
  QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, At(5, 5));
  ASSERT_EQ(form->CloneSource.X, 5);
  struct Case {
    const char* name;
    int scheme;
    bool marker;
  } const cases[] = {
      {"Image Aligned", 8, true},
      {"Foreground after an image scheme", 0, false},
      {"Image Fixed", 9, true},
      {"Palette after an image scheme", 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->DrawSpec.ColorScheme = c.scheme;
    QTest::mousePress(vp, Qt::LeftButton, {}, At(30, 20));
    MoveTo({35, 20});
    MoveTo({40, 20});
    // The marker shows only while scheme 8 or 9 paints, and at no time does it count as a
    // selection.
    EXPECT_EQ(!view()->Marker().isNull(), c.marker);
    EXPECT_FALSE(view()->HasSelection());
    QTest::mouseRelease(vp, Qt::LeftButton, {}, At(40, 20));
    EXPECT_TRUE(view()->Marker().isNull());
    EXPECT_FALSE(view()->HasSelection());
  }
  form->DrawSpec.ColorScheme = 0;
  // No selection is left behind, so the apply reaches all 60 times 40 pixels.
  form->SettingsClick(15);
  EXPECT_EQ(CountBlack(), 60 * 40);
}

// Message 13 is a modal box: it takes the mouse release, so a stroke begun
// under it would stay open and paint at every hover.
TEST_F(PaintRoadTest, AnImageSchemeWithoutCloneSourceOpensNoStroke) {
  form->ClearCloneSource();
  // The stroke counter is kept so the test can show that no stroke was opened and none was
  // counted.
  const int strokes = form->UndoRings[form->DocTable.CurrentSlot].StrokeCounter;
  for (int scheme : {9, 8}) {
    SCOPED_TRACE(scheme);
    form->DrawSpec.ColorScheme = scheme;
    shown.clear();
    QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, At(20, 20));
    EXPECT_EQ(CountShown(msgNoCloneSource), 1);
    EXPECT_EQ(form->CurDoc->MouseState, msIdle);
    // Hover moves after the refused press must leave the stroke plane all zero.
    MoveTo({30, 20}, Qt::NoButton);
    MoveTo({40, 25}, Qt::NoButton);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x) ASSERT_EQ(form->CurrentDoc.StrokeBmp->PictureRow(y)[x], 0) << x << ", " << y;
    EXPECT_EQ(form->UndoRings[form->DocTable.CurrentSlot].StrokeCounter, strokes);
    // A release that comes later changes nothing either.
    QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, At(40, 25));
  }
  EXPECT_EQ(CountBlack(), 0);
}

TEST_F(PaintRoadTest, TheMaskApplyCoversTheWorkRectangleOnly) {
  // On a fresh image the work rectangle is empty: nothing changes.
  form->CurrentDoc.MaskBmp->Fill(255);
  // The mask is full, but on a fresh image the work rectangle is empty, so the apply changes
  // nothing.
  form->SettingsClick(17);
  EXPECT_EQ(CountBlack(), 0);
  // After a stroke, the mask apply paints the stroke's rectangle.
  form->FPick = MakeColorStru(255, 255, 255);
  Drag({20, 20}, {30, 20});
  const DocumentStru& d = *form->CurDoc;
  const int area = (d.WorkY2 - d.WorkY1) * (d.WorkX2 - d.WorkX1);
  ASSERT_GT(area, 0);
  form->FPick = MakeColorStru(0, 0, 0);
  form->CurrentDoc.MaskBmp->Fill(255);
  form->SettingsClick(17);
  EXPECT_EQ(CountBlack(), area);
}

TEST_F(PaintRoadTest, TheContourApplyPaintsByTheContourAndKeepsTheMask) {
  const int before = form->UndoRings[form->DocTable.CurrentSlot].Count;
  // Even with no contour the apply stores one undo snapshot, so the count rises by one.
  form->SettingsClick(16);  // no contour: nothing painted, yet a snapshot
  EXPECT_EQ(CountBlack(), 0);
  EXPECT_EQ(form->UndoRings[form->DocTable.CurrentSlot].Count, before + 1);
  form->CurDoc->ContourBmp = Plane::Create(60, 40, Plane::Gray8);
  form->CurrentDoc.ContourBmp = form->CurDoc->ContourBmp.get();
  // Contour row 3 is full across all 60 columns. The check on image row 39 - 3 shows that contour
  // rows and picture rows run in opposite directions, while the mask value 9 must survive the
  // apply.
  for (int x = 0; x < 60; ++x) form->CurrentDoc.ContourBmp->Row(3)[x] = 255;
  form->CurrentDoc.MaskBmp->Fill(9);
  form->SettingsClick(16);
  EXPECT_EQ(CountBlack(), 60);
  EXPECT_TRUE(Black(0, 39 - 3));
  EXPECT_EQ(form->CurrentDoc.MaskBmp->Row(3)[7], 9);  // the mask came back
  EXPECT_EQ(form->UndoRings[form->DocTable.CurrentSlot].Count, before + 2);
}

}  // namespace
