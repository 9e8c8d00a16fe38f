// The warp tool form: the kinds' pages, the strength presets, the mesh
// spins, the control objects shown and hidden with the kind; and the whole
// road from the action list through the form and the page view's mouse to
// the warps.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>

#include "WarpFixture.h"
#include "forms/WarpForm.h"

namespace {

// A kind's value is its row in the warp list. PickKind clicks that row and checks that WarpKind
// matches.
enum Kind : int { kMove = 0, kSmear = 1, kRipples = 2, kField = 12, kQuadrangle = 13, kMesh = 17 };

class WarpFormTest : public WarpTest {
protected:
  void SetUp() override {
    WarpTest::SetUp();
    // The shown form gives the tool panel and the view a real geometry to click in.
    form->resize(900, 700);
    form->show();
  }
  // The action list's "5.   Warp image": the form on the tool panel.
  TMenuWarp* Choose() {
    ClickAction(4);
    // qobject_cast gives null when the panel holds another form, so each caller asserts that the
    // result is not null.
    auto* warp = qobject_cast<TMenuWarp*>(form->PanelState.ToolForm);
    EXPECT_NE(warp, nullptr);
    if (warp) {
      EXPECT_TRUE(warp->isVisibleTo(form.get()));
    }
    return warp;
  }
  void PickKind(TMenuWarp* w, int kind) {
    QListWidget* list = w->Warp_LB1;
    QListWidgetItem* item = list->item(kind);
    // Scrolling first puts the item inside the viewport, so a click at its centre goes through the
    // list's own selection handling.
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    ASSERT_EQ(form->WarpSpec.WarpKind, kind);
  }
  void Click(QAbstractButton* b) {
    // A user cannot click a hidden button, so the assertion names the button by its text.
    ASSERT_TRUE(b->isVisible()) << b->text().toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
  }

  // The page view's mouse, picture pixels.
  PageView* View() { return form->CurDoc->View; }
  QPoint ViewAt(QPoint p) {
    // The aim is the pixel's centre (+0.5), floored, so the screen point falls inside that picture
    // pixel at any zoom.
    const QPointF s = View()->BitmapToScreen(QPointF(p.x() + 0.5, p.y() + 0.5));
    return QPoint(int(std::floor(s.x())), int(std::floor(s.y())));
  }
  void MouseMove(QPoint p, Qt::MouseButtons held) {
    QWidget* vp = View()->viewport();
    // A move changes no button, so the event's button is NoButton and the held ones go in the
    // buttons argument.
    QMouseEvent move(QEvent::MouseMove, ViewAt(p), vp->mapToGlobal(ViewAt(p)), Qt::NoButton, held, {});
    QApplication::sendEvent(vp, &move);
  }
  // A hover over the start, then a drag to the end in a few steps.
  void ViewDrag(QPoint from, QPoint to) {
    // Hovering first lets tools that act on the hovered object, such as a quadrangle corner, find
    // it before the press.
    MouseMove(from, Qt::NoButton);
    QWidget* vp = View()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, ViewAt(from));
    // The drag reaches the end in four steps, and the last step lands exactly on the end point.
    for (int i = 1; i <= 4; ++i) MouseMove(from + (to - from) * i / 4, Qt::LeftButton);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, ViewAt(to));
  }
  void OpenPage(int w, int h) {
    Open(w, h);
    PlainSettings();
    // The zoom is set in both the view and the spec, so picture pixels map one to one onto screen
    // pixels.
    View()->SetZoom(100);
    form->ViewSpec.Zoom = 100;
  }
};

TEST_F(WarpFormTest, MeshSpinsFollowThePictureSize) {
  struct Case {
    int w, h;
    int maxV, valueV, maxH, valueH;
    bool newMesh;
  };
  // Width 150 allows up to 7 vertical lines and width 16 only 1; height 90 allows up to 4
  // horizontal lines and height 19 only 1. Only the first case enables "New mesh".
  for (const Case& c : {Case{150, 90, 7, 3, 4, 2, true}, Case{16, 90, 1, 1, 4, 2, false},
                        Case{150, 19, 7, 3, 1, 1, false}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    OpenPage(c.w, c.h);
    TMenuWarp* w = Choose();
    ASSERT_NE(w, nullptr);
    // Another kind is picked first so that picking the mesh sets the spins again for this page.
    PickKind(w, kMove);  // the spins are set when the kind is chosen
    PickKind(w, kMesh);
    EXPECT_EQ(w->WarpBook->currentIndex(), TMenuWarp::pgMesh);
    EXPECT_EQ(w->WarpMesh_ed1->minimum(), 1);
    EXPECT_EQ(w->WarpMesh_ed1->maximum(), c.maxV);
    EXPECT_EQ(w->WarpMesh_ed1->value(), c.valueV);
    EXPECT_EQ(w->WarpMesh_ed2->minimum(), 1);
    EXPECT_EQ(w->WarpMesh_ed2->maximum(), c.maxH);
    EXPECT_EQ(w->WarpMesh_ed2->value(), c.valueH);
    EXPECT_EQ(w->WarpMeshG_btn->isEnabled(), c.newMesh) << "no mesh without an inner line";
    if (c.newMesh) {
      Click(w->WarpMeshG_btn);
      // The mesh made takes the spins' values.
      EXPECT_EQ(std::make_pair(Warp().MeshV, Warp().MeshH), std::make_pair(c.valueV, c.valueH));
    }
  }
}

// The form stays across page changes: "New mesh" makes the mesh within the
// bounds of the page it is made on, never with the spins another page left.
TEST_F(WarpFormTest, NewMeshTakesTheBoundsOfThePageShown) {
  OpenPage(150, 90);
  TMenuWarp* w = Choose();
  ASSERT_NE(w, nullptr);
  PickKind(w, kMesh);
  // Both spins start at the largest values the 150 x 90 page allows.
  w->WarpMesh_ed1->setValue(7);
  w->WarpMesh_ed2->setValue(4);
  struct Case {
    int w, h;
    int meshV, meshH;  // 0: "New mesh" disabled and nothing made; the spins
                       // keep the values the last page bounded them to
  };
  // At 60 x 200 the vertical spin is bounded down to 3. At 16 x 90 it is bounded to 1 and "New
  // mesh" is disabled. Back at 150 x 90 the spin keeps that 1.
  for (const Case& c : {Case{60, 200, 3, 4}, Case{16, 90, 0, 0}, Case{150, 90, 1, 4}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    NewBlank(c.w, c.h);  // the new page is shown; the form stays
    QApplication::processEvents();
    ASSERT_EQ(form->PanelState.ToolForm, w);
    EXPECT_EQ(w->WarpMeshG_btn->isEnabled(), c.meshV > 0);
    w->WROIReset(4);
    const WarpObjStru* mesh = form->CurDoc->Warp.get();
    if (c.meshV == 0) {
      EXPECT_TRUE(!mesh || mesh->MeshV == 0) << "no mesh on a page too small for one";
      continue;
    }
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(std::make_pair(mesh->MeshV, mesh->MeshH), std::make_pair(c.meshV, c.meshH));
    // Every inner column's node in the mesh's second row must lie left of the picture's last
    // column.
    for (int i = 1; i <= mesh->MeshV; ++i)
      EXPECT_LT(mesh->SourceNodes[i][1].x, c.w - 1) << "inner column " << i << " inside the picture";
  }
}

TEST_F(WarpFormTest, StrengthPresetsOfTheKinds) {
  OpenPage(64, 48);
  TMenuWarp* w = Choose();
  ASSERT_NE(w, nullptr);
  struct Case {
    int kind;
    int preset;
    int strength;
  };
  // Each kind keeps its own strength and preset at index kind - 1, so Smear uses slot 0 and
  // Ripples slot 1.
  for (const Case& c : {Case{kSmear, 2, 110}, Case{kSmear, 0, 400}, Case{kSmear, 1, 200}, Case{kRipples, 2, 50},
                        Case{kRipples, 0, 200}, Case{8, 1, 100}}) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", preset " << c.preset);
    PickKind(w, c.kind);
    EXPECT_EQ(w->WarpBook->currentIndex(), TMenuWarp::pgStrength);
    Click(w->Warp_rbts[size_t(c.preset)]);
    EXPECT_EQ(form->WarpSpec.WarpStrength[size_t(c.kind - 1)], c.strength);
    EXPECT_EQ(form->WarpSpec.WarpStrengthPreset[size_t(c.kind - 1)], c.preset);
    EXPECT_EQ(form->WarpWorkStrength, c.strength);
    EXPECT_EQ(w->Warp_ed1->value(), c.strength);
    // A preset fixes the strength, so the spin is disabled.
    EXPECT_FALSE(w->Warp_ed1->isEnabled());
  }
  // "Custom": the spin sets the kind's strength; the kind keeps its preset.
  PickKind(w, kSmear);
  // Button 3 is "Custom". The spin starts at 200, the strength Smear's last preset left.
  Click(w->Warp_rbts[3]);
  ASSERT_TRUE(w->Warp_ed1->isEnabled());
  EXPECT_EQ(w->Warp_ed1->value(), 200);
  w->Warp_ed1->setValue(333);
  EXPECT_EQ(form->WarpSpec.WarpStrength[0], 333);
  PickKind(w, kRipples);
  PickKind(w, kSmear);
  // Leaving Smear and coming back restores both the custom preset and the strength typed in.
  EXPECT_TRUE(w->Warp_rbts[3]->isChecked());
  EXPECT_EQ(w->Warp_ed1->value(), 333);
}

TEST_F(WarpFormTest, EveryKindHasItsPageAndTheBackFilledBoxMovesAsItSays) {
  OpenPage(64, 48);
  TMenuWarp* w = Choose();
  ASSERT_NE(w, nullptr);
  // In list order: "BackFilled" stays where it was for the kinds that do
  // not place it.
  using P = TMenuWarp::Page;
  struct Case {
    int page;
    int backFilledPage;
  };
  // One row for each of the 18 list items, in list order.
  const Case cases[18] = {
      {P::pgNone, P::pgQuadrangle},     {P::pgStrength, P::pgQuadrangle}, {P::pgStrength, P::pgQuadrangle},
      {P::pgStrength, P::pgQuadrangle}, {P::pgStrength, P::pgQuadrangle}, {P::pgStrength, P::pgQuadrangle},
      {P::pgStrength, P::pgQuadrangle}, {P::pgStrength, P::pgQuadrangle}, {P::pgStrength, P::pgQuadrangle},
      {P::pgNone, P::pgQuadrangle},     {P::pgNone, P::pgQuadrangle},     {P::pgNone, P::pgQuadrangle},
      {P::pgField, P::pgQuadrangle},    {P::pgQuadrangle, P::pgQuadrangle}, {P::pgNone, P::pgNone},
      {P::pgNone, P::pgNone},           {P::pgNone, P::pgNone},           {P::pgMesh, P::pgNone},
  };
  for (int kind = 0; kind < 18; ++kind) {
    SCOPED_TRACE(testing::Message() << "kind " << kind << " " << w->Warp_LB1->item(kind)->text().toStdString());
    PickKind(w, kind);
    EXPECT_EQ(w->WarpBook->currentIndex(), cases[kind].page);
    // The "BackFilled" box is moved onto the page given in the table, and it is visible only when
    // that page is the one shown.
    EXPECT_EQ(w->Warp_chk2->parentWidget(), w->Pages[size_t(cases[kind].backFilledPage)]);
    EXPECT_EQ(w->Warp_chk2->isVisible(), cases[kind].page == cases[kind].backFilledPage);
  }
}

TEST_F(WarpFormTest, TheQuadranglesObjectsHideWithOtherKindsAndComeBack) {
  OpenPage(100, 80);
  TMenuWarp* w = Choose();
  ASSERT_NE(w, nullptr);
  PickKind(w, kQuadrangle);
  ViewDrag({10, 10}, {60, 50});
  ASSERT_TRUE(Warp().QuadPresent);
  auto shown = [&] {
    int n = 0;
    for (size_t k = 0; k < 4; ++k)
      n += (Layer().GetObjStyle(Warp().CornerMarkers[k]) & osVisible) + (Layer().GetObjStyle(Warp().EdgeObjects[k]) & osVisible);
    return n;
  };
  EXPECT_EQ(shown(), 8);
  PickKind(w, kMove);
  EXPECT_EQ(shown(), 0);
  EXPECT_TRUE(Warp().QuadPresent) << "the record keeps them";
  // Corner 2 of the rectangle dragged from (10, 10) to (60, 50) takes its x from the end and its y
  // from the start.
  EXPECT_EQ(Warp().Corners[2], (WarpPoint{60, 10}));
  PickKind(w, kQuadrangle);
  EXPECT_EQ(shown(), 8);
  // The region object stays hidden until "View rectangle" is checked.
  EXPECT_EQ(Layer().GetObjStyle(Warp().RegionObject), 0u);
  // "View rectangle" shows the source rectangle.
  Click(w->Warp_chk3);
  EXPECT_EQ(Layer().GetObjStyle(Warp().RegionObject), uint32_t(osVisible));
}

TEST_F(WarpFormTest, ARipplesDragWarpsAtReleaseAndCtrlZUndoesIt) {
  OpenPage(64, 48);
  Checker();
  TMenuWarp* w = Choose();
  ASSERT_NE(w, nullptr);
  PickKind(w, kRipples);
  ViewDrag({30, 20}, {40, 24});
  EXPECT_NE(FirstChanged(), "");
  // Releasing the button removes the drag line and its markers from the object layer.
  EXPECT_EQ(Layer().ObjectCount(), 0) << "the drag line and its markers went at release";
  // The window is made active first so that the Ctrl+Z key reaches the undo shortcut.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QTest::keyClick(View()->viewport(), Qt::Key_Z, Qt::ControlModifier);
  // Undo restores every byte of the checkerboard snapshot.
  EXPECT_EQ(FirstChanged(), "");
}

TEST_F(WarpFormTest, ARectangleACornerDragAndRect2Quad) {
  OpenPage(64, 48);
  Gradient();
  TMenuWarp* w = Choose();
  ASSERT_NE(w, nullptr);
  PickKind(w, kQuadrangle);
  ViewDrag({10, 8}, {50, 40});
  ASSERT_TRUE(Warp().QuadPresent);
  // (50, 8) is the right-top corner of the rectangle from (10, 8) to (50, 40).
  ViewDrag({50, 8}, {56, 4});  // corner 2, hovered first
  EXPECT_EQ(Warp().Corners[2], (WarpPoint{56, 4}));
  EXPECT_EQ(FirstChanged(), "") << "corners move; the picture waits for the button";
  Click(w->Warp_btn22);  // "Rect2Quad"
  EXPECT_NE(FirstChanged(), "");
  EXPECT_EQ(CountShown(msgWarpFailed), 0);
  // The drawn rectangle's right-top pixel now shows near the pulled corner.
  EXPECT_NEAR(Sampled(55, 5).x(), 49, 1.5);
  EXPECT_NEAR(Sampled(55, 5).y(), 9, 1.5);
}

TEST_F(WarpFormTest, TwoControlLinesDestinationsDraggedAndWarpIt) {
  OpenPage(64, 48);
  Gradient();
  TMenuWarp* w = Choose();
  ASSERT_NE(w, nullptr);
  // With antialiasing off the samples read whole gradient values, so the shift can be compared
  // exactly.
  form->WarpSpec.WarpAntialias = 0;
  PickKind(w, kField);
  ASSERT_EQ(form->PanelState.CurrentPopup, form->WarpFields_pop);
  ViewDrag({10, 10}, {30, 12});
  // The first popup action breaks the polyline, so the next drag starts a second control line.
  form->WarpFields_pop->actions().first()->trigger();  // "Add control line / break polyline"
  ViewDrag({20, 35}, {50, 38});
  EXPECT_EQ(w->WField_lab2->text(), "5");
  EXPECT_EQ(w->WField_lab3->text(), "995");
  form->WarpFields_pop->actions().back()->trigger();  // "Move destination control points"
  // The destination points at indices 0, 1, 3 and 4 are each dragged 4 pixels right; the source
  // points stay put.
  for (int i : {0, 1, 3, 4}) {
    const WarpPoint p = Warp().DestPoints[size_t(i)];
    ViewDrag({p.x, p.y}, {p.x + 4, p.y});
  }
  EXPECT_EQ(Warp().DestPoints[4], (WarpPoint{54, 38}));
  EXPECT_EQ(Warp().SourcePoints[4], (WarpPoint{50, 38}));
  // Moving control points alone changes no pixel; only "Warp It!" does.
  EXPECT_EQ(FirstChanged(), "");
  Click(w->WarpFields_btn);  // "Warp It!"
  // With every destination moved by the same 4 pixels, pixel (40, 20) was sampled from (36, 20).
  EXPECT_EQ(Sampled(40, 20), QPointF(36, 20)) << "four pixels right";
}

TEST_F(WarpFormTest, NewMeshANodeDragAndWarpIt) {
  OpenPage(64, 48);
  Gradient();
  TMenuWarp* w = Choose();
  ASSERT_NE(w, nullptr);
  PickKind(w, kMesh);
  ASSERT_EQ(form->PanelState.CurrentPopup, form->WarpMesh_pop);
  // A mesh of one line each way has one inner node, at the centre (32, 24) of the 64 x 48 picture.
  w->WarpMesh_ed1->setValue(1);
  w->WarpMesh_ed2->setValue(1);
  Click(w->WarpMeshG_btn);
  ASSERT_EQ(Warp().DestNodes[1][1], (WarpPoint{32, 24}));
  form->WarpMesh_pop->actions().back()->trigger();  // "Move destination control points"
  // The last popup action puts the mesh editor into mode 2.
  ASSERT_EQ(form->WarpSpec.MeshEditMode, 2);
  ViewDrag({32, 24}, {42, 24});
  EXPECT_EQ(Warp().DestNodes[1][1], (WarpPoint{42, 24}));
  Click(w->WarpMesh_btn);  // "Warp It!"
  // Moving the node 10 pixels right means the pixel now at column 42 was sampled from within 1 of
  // column 32.
  EXPECT_NEAR(Sampled(42, 24).x(), 32, 1.0);
}

}  // namespace
