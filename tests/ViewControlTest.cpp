// View control: zoom steps, Ctrl-drag panning, Ctrl-click colour picking,
// the clone-source click, the coordinates and colour under the cursor, the
// rulers of a centred picture.
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <cmath>
#include <QTest>

#include "ShellFixture.h"
#include "platform/view/PageView.h"
#include "platform/view/RulerBox.h"

// The zoom steps in powers of two. The in-list ends with a repeated 1600 and the out-list with a
// repeated 6.25, so the last click of each loop checks that a step at the limit leaves the zoom
// where it is.
TEST_F(ShellTest, ZoomStepsStopAtTheirEnds) {
  NewBlank(40, 30);
  const double in[] = {200, 400, 800, 1600, 1600};
  for (double z : in) {
    form->SettingsClick(35);
    EXPECT_EQ(form->ViewSpec.Zoom, z);
  }
  // The view's own zoom must agree with the form's setting, not only with the stored spec.
  EXPECT_EQ(form->CurDoc->View->Zoom(), 1600);
  // Setting 37 puts the zoom back to 100, so the out-steps below start at 50 rather than at 800.
  form->SettingsClick(37);
  const double out[] = {50, 25, 12.5, 6.25, 6.25};
  for (double z : out) {
    form->SettingsClick(36);
    EXPECT_EQ(form->ViewSpec.Zoom, z);
  }
  form->SettingsClick(37);
  EXPECT_EQ(form->ViewSpec.Zoom, 100);
  // Besides the zoom, the reset returns the view origin to the top-left corner.
  EXPECT_EQ(form->CurDoc->View->ViewOrigin(), QPoint(0, 0));
}

TEST_F(ShellTest, CtrlClickPicksTheColoursAndCtrlDragPans) {
  ShowWithBlankPage(2000, 1500);
  Plane* img = form->CurrentDoc.ImageBmp;
  // PictureRow counts rows from the top of the picture, and each pixel takes three bytes, so an
  // offset of 3 * 7 is column 7.
  uint8_t* px = img->PictureRow(5) + 3 * 7;  // bitmap point (7, 5)
  px[0] = 10, px[1] = 20, px[2] = 30;
  PageView* view = form->CurDoc->View;
  const QPoint at = ScreenOf(view, 7, 5);
  form->Paint1MouseDown(Qt::LeftButton, Qt::ControlModifier, at);
  form->Paint1MouseUp(Qt::LeftButton, Qt::ControlModifier, at);
  // The packed colour keeps the first byte highest: bytes 10, 20, 30 give 0x0A141E.
  EXPECT_EQ(form->FPick.Color, 0x0A141Eu);
  // The pick also holds each channel apart, with B taken from the first byte.
  EXPECT_EQ(std::tuple(form->FPick.B, form->FPick.G, form->FPick.R), std::tuple(10, 20, 30));
  // With Ctrl, the right button picks into the background colour, as the left one does into the
  // foreground.
  form->Paint1MouseDown(Qt::RightButton, Qt::ControlModifier, at);
  form->Paint1MouseUp(Qt::RightButton, Qt::ControlModifier, at);
  EXPECT_EQ(form->BPick.Color, 0x0A141Eu);
  // A drag by 50 pixels at 100 % moves the view by 50, and picks nothing.
  form->FPick = {0};
  // With the origin at zero, the pan's distance reads directly as the new origin.
  view->SetViewOrigin(0, 0);
  const QPoint start(200, 150);
  form->Paint1MouseDown(Qt::LeftButton, Qt::ControlModifier, start);
  // Moving the mouse 50 screen pixels left scrolls the view so that the origin's x goes from 0 to
  // 50.
  form->Paint1MouseMove(Qt::ControlModifier, start - QPoint(50, 0));
  form->Paint1MouseUp(Qt::LeftButton, Qt::ControlModifier, start - QPoint(50, 0));
  EXPECT_EQ(view->ViewOrigin().x(), 50);
  EXPECT_EQ(form->FPick.Color, 0u);
  // After the release, no pan or stroke is left running on the document.
  EXPECT_EQ(form->CurDoc->MouseState, msIdle);
}

TEST_F(ShellTest, CtrlShiftClickSetsTheCloneSourceWithoutAStroke) {
  // With room for one stroke, any stroke the click started would show in the undo ring's count,
  // which must stay zero.
  form->UndoSpec.MaxStrokes = 1;
  NewBlank(50, 50);
  const QPoint at = ScreenOf(form->CurDoc->View, 12, 9);
  form->Paint1MouseDown(Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, at);
  EXPECT_EQ(form->CloneSource.X, 12);
  EXPECT_EQ(form->CloneSource.Y, 9);
  // The clone source points at the document's backup bitmap, not at the picture being painted.
  EXPECT_EQ(form->CloneSource.Source, form->CurrentDoc.BackupBmp);
  // The click records the point but leaves Set false.
  EXPECT_FALSE(form->CloneSource.Set);
  EXPECT_EQ(form->UndoRings[form->DocTable.CurrentSlot].Count, 0);
  // A Shift press at the same point does not start a new stroke, while Shift with Alt does.
  form->Paint1MouseDown(Qt::LeftButton, Qt::ShiftModifier, at);
  EXPECT_FALSE(form->Stroke.NewStroke);
  form->Paint1MouseDown(Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier, at);
  EXPECT_TRUE(form->Stroke.NewStroke);
}

TEST_F(ShellTest, TheCursorShowsItsPointAndThePixelsColour) {
  ShowWithBlankPage(60, 40);
  uint8_t* px = form->CurrentDoc.ImageBmp->PictureRow(3) + 3 * 4;
  px[0] = 1, px[1] = 2, px[2] = 3;
  PageView* view = form->CurDoc->View;
  // A real mouse move over the viewport drives the status line and the colour labels. ScreenOf
  // maps bitmap point (4, 3) to viewport coordinates.
  QTest::mouseMove(view->viewport(), ScreenOf(view, 4, 3));
  EXPECT_EQ(form->StatusText(1), " X = 4 Y = 3");
  EXPECT_EQ(form->ColorBlue->text(), "B: 1");
  EXPECT_EQ(form->ColorGreen->text(), "G: 2");
  EXPECT_EQ(form->ColorRed->text(), "R: 3");
}

// Each trigger flips a checkable item exactly once: the scroll and centre items go from unchecked
// to checked, the page tabs item from checked to unchecked.
TEST_F(ShellTest, CheckableItemsToggleOnceWhenTriggered) {
  NewBlank();
  EXPECT_FALSE(form->ScrollItem->isChecked());
  form->ScrollItem->trigger();
  EXPECT_TRUE(form->ScrollItem->isChecked());
  // The view follows the item: its scroll bars show once the item is checked.
  EXPECT_TRUE(form->CurDoc->View->ScrollBarsVisible());
  form->CenterItem->trigger();
  EXPECT_TRUE(form->CenterItem->isChecked());
  EXPECT_TRUE(form->CurDoc->View->Centered());
  form->PageTabsItem->trigger();
  EXPECT_FALSE(form->PageTabsItem->isChecked());
}

TEST_F(ShellTest, TheSwatchesPickAndTheSwapButtonExchanges) {
  form->FPick = {0x0000FF};
  // SplitColor fills the channel fields from the packed colour. 0x0000FF has its low byte at 255,
  // which is red.
  form->SplitColor(form->FPick);
  form->BPick = {0x00FF00};
  form->SplitColor(form->BPick);
  // After the swap the foreground holds the old background's green and the background the old
  // foreground's red, and the foreground swatch's palette shows the new colour.
  QTest::mouseClick(form->ReverseFB, Qt::LeftButton);
  EXPECT_EQ(form->FPick.Color, 0x00FF00u);
  EXPECT_EQ(form->BPick.R, 255);
  EXPECT_EQ(form->ColorForg->palette().color(QPalette::Window), QColor(0, 255, 0));
  QColor offered;
  // The colour dialog can be replaced. This one records the colour it is offered and answers with
  // (1, 2, 3).
  form->ColorDialog = [&](const QColor& start) {
    offered = start;
    return QColor(1, 2, 3);
  };
  // A press on the background swatch offers the current background, red.
  QTest::mousePress(form->ColorBack, Qt::LeftButton);
  EXPECT_EQ(offered, QColor(255, 0, 0));
  // QColor(1, 2, 3) packs with red in the low byte, giving 0x030201.
  EXPECT_EQ(form->BPick.Color, 0x030201u);
  EXPECT_EQ(std::tuple(form->BPick.B, form->BPick.G, form->BPick.R), std::tuple(3, 2, 1));
  // An invalid QColor stands for a cancelled dialog, so the foreground keeps its green.
  form->ColorDialog = [](const QColor&) { return QColor(); };  // cancelled
  QTest::mousePress(form->ColorForg, Qt::LeftButton);
  EXPECT_EQ(form->FPick.Color, 0x00FF00u);
}

// A pan's Ctrl+left press must not reach selection tools that the current
// tool does not use: the magic wand would take Ctrl for "add" and leave a
// blob where the drag started.
TEST_F(ShellTest, ACtrlDragPanNeverAddsToTheSelection) {
  ShowWithBlankPage(2000, 1500);
  // Cells of 3 x 3 pixels, black and white: the wand takes one cell.
  Plane* img = form->CurrentDoc.ImageBmp;
  // A pixel is black when (x / 3 + y / 3) is odd. Point (10, 10) lies in cell (3, 3), sum 6, so it
  // is white and its cell holds 9 pixels.
  for (int y = 0; y < img->Height(); ++y)
    for (int x = 0; x < img->Width(); ++x) std::memset(img->PictureRow(y) + 3 * x, (x / 3 + y / 3) % 2 ? 0 : 255, 3);
  // The pixels are written straight into the plane, so they are committed before the wand reads
  // them.
  form->CommitImage();
  PageView* view = form->CurDoc->View;
  // The two menu items are chosen by tag; the click that follows then selects the 9 pixels of the
  // clicked cell.
  ItemWithTag(form->SettingsMenu, 204)->trigger();
  ItemWithTag(form->PMenu17, 4)->trigger();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ScreenOf(view, 10, 10));
  ASSERT_EQ(view->CurrentSelection().CountSelected(), 9);

  struct Case {
    const char* name;
    int tool;  // action-list index
  } const cases[] = {{"Vectorial objects", 15}, {"Masquerade, not marking", 3}};
  // Mark mode is turned off for every case.
  form->ControlSpec.MarkMode = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->SelectToolPanel(c.tool);
    view->SetViewOrigin(0, 0);
    const QPoint from(300, 200), to(250, 200);
    QWidget* vp = view->viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::ControlModifier, from);
    // The move is sent as a QMouseEvent with the left button held, state that QTest::mouseMove
    // does not report.
    QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::ControlModifier, to);
    // A drag 50 pixels left from origin zero leaves the origin at x = 50, whichever tool is
    // current.
    EXPECT_EQ(view->ViewOrigin().x(), 50);
    EXPECT_EQ(view->CurrentSelection().CountSelected(), 9) << "the selection the tool may use stays as it was";
    EXPECT_TRUE(view->CurrentSelection().Contains(10, 10));
  }
}

// A centred picture's rulers count from where it is drawn, from its first
// showing on.
TEST_F(ShellTest, TheRulersOfANewCentredPageStartAtThePicture) {
  form->resize(800, 600);
  form->show();
  form->CenterItem->trigger();
  ASSERT_TRUE(form->CenterItem->isChecked());
  // Both sizes are far smaller than the 800 x 600 window, so centring leaves a positive offset on
  // both axes.
  for (QSize size : {QSize(60, 40), QSize(100, 20)}) {
    SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
    NewBlank(size.width(), size.height());
    // Pending events are processed so the new page is laid out and shown before anything is
    // measured.
    QApplication::processEvents();
    const PageView* view = form->CurDoc->View;
    ASSERT_GT(view->ImageOffset().x(), 0);
    ASSERT_GT(view->ImageOffset().y(), 0);
    // The picture's corners in each ruler's own pixels.
    const QPoint topLeft = view->viewport()->mapToGlobal(view->BitmapToScreen(QPointF(0, 0)).toPoint());
    const QPoint bottomRight =
        view->viewport()->mapToGlobal(view->BitmapToScreen(QPointF(size.width(), size.height())).toPoint());
    const RulerBox* h = form->CurDoc->HRuler;
    const RulerBox* v = form->CurDoc->VRuler;
    // Each end of the ruler's scale must fall within half a pixel of the picture's edge as drawn.
    EXPECT_NEAR(h->UnitToPixel(0), h->mapFromGlobal(topLeft).x(), 0.5);
    EXPECT_NEAR(h->UnitToPixel(size.width()), h->mapFromGlobal(bottomRight).x(), 0.5);
    EXPECT_NEAR(v->UnitToPixel(0), v->mapFromGlobal(topLeft).y(), 0.5);
    EXPECT_NEAR(v->UnitToPixel(size.height()), v->mapFromGlobal(bottomRight).y(), 0.5);
  }
}
