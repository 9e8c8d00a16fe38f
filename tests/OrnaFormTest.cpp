// The ornaments' tool form driven through its widgets, and the ornaments
// reached from the action list: a drag paints its copies, and on demand
// several strokes become one figure at "Draw".
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <cmath>
#include <cstring>
#include <vector>

#include "ShellFixture.h"
#include "forms/OrnaForm.h"
#include "platform/view/PageView.h"

namespace {

// Scrolls the item into view before clicking, because the item's rectangle is only valid inside
// the viewport when the item is visible. The click then goes through the list's own mouse handling
// at the item's centre, as a user's click would.
void ClickRow(QListWidget* list, int row) {
  QListWidgetItem* item = list->item(row);
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

class OrnaFormTest : public ToolFormTest<TMenuOrna> {
protected:
  // Sets the form's defaults after the base setup, so each test starts from them and then changes
  // only the spec fields it names.
  void SetUp() override {
    ToolFormTest::SetUp();
    form->SetToolDefaults(13, true);
  }
};

TEST_F(OrnaFormTest, TheFormShowsTheGroupAndWritesItsControls) {
  OrnaSpecStru& s = form->OrnaSpec;
  s.Mode = orna::omTiles;
  s.ColorScheme = 4;
  s.CentreSym = false;
  s.AutoCell = false;
  s.CellX = 40;
  s.Depth = 5;
  s.XF = true;
  // The tool is built after the spec is written, so the checks below show the widgets taking their
  // state from the spec as it stands at construction.
  auto tool = Make();
  EXPECT_EQ(tool->Orna_LB1->currentRow(), orna::omTiles);
  EXPECT_EQ(tool->OrnaBook->currentIndex(), TMenuOrna::pgTiles);
  EXPECT_EQ(tool->Orna_LB2->currentRow(), 4);
  EXPECT_TRUE(tool->Orna_rbt2->isChecked());
  EXPECT_TRUE(tool->Orna_rbt32->isChecked());
  EXPECT_TRUE(tool->Orna_ed31->isEnabled());
  EXPECT_EQ(tool->Orna_ed31->value(), 40);
  EXPECT_EQ(tool->Orna_ed3->value(), 5);
  EXPECT_TRUE(tool->Orna_chk32->isChecked());
  EXPECT_TRUE(tool->Orna_chk0->isChecked());
  EXPECT_TRUE(tool->OrnaDI_rbt->isChecked());
  EXPECT_FALSE(tool->OrnaDD_btn->isEnabled());
  EXPECT_EQ(tool->Orna_LB1->count(), orna::kModeCount);
  ExpectListItems(tool->Orna_LB2, 10, {{0, "Foreground"}, {9, "Image Fixed"}});
  // From here the widgets are driven, and each step reads the spec back to check that the handler
  // wrote it.
  tool->show();

  // Choosing the automatic cell disables both cell boxes, while the first checks found the first
  // box enabled.
  ClickBox(tool->Orna_rbt31);
  EXPECT_TRUE(s.AutoCell);
  EXPECT_FALSE(tool->Orna_ed31->isEnabled());
  EXPECT_FALSE(tool->Orna_ed32->isEnabled());
  ClickBox(tool->Orna_chk0);
  EXPECT_FALSE(s.NormalDraw);
  ClickBox(tool->Orna_rbt1);
  EXPECT_TRUE(s.CentreSym);
  EXPECT_EQ(tool->Orna_ed32->singleStep(), 2);
  // A value far past the limit reaches the spec as 1000.
  tool->Orna_ed32->setValue(9999);
  EXPECT_EQ(s.CellY, 1000);
  // A request of 1 is written to the spec as 5.
  tool->Orna_ed4->setValue(1);
  EXPECT_EQ(s.RosetteAngle, 5);
  tool->Orna_ed1->setValue(33);
  EXPECT_EQ(s.Decrease, 33);
  ClickRow(tool->Orna_LB2, 7);
  EXPECT_EQ(s.ColorScheme, 7);
  ClickBox(tool->OrnaDD_rbt);
  EXPECT_TRUE(s.OnDemand);
  EXPECT_TRUE(tool->OrnaDD_btn->isEnabled());
}

TEST_F(OrnaFormTest, ThePageFollowsTheKind) {
  struct Case {
    // Several kinds share a page, so each case checks the page after its own click rather than
    // only after a change.
    int mode, page;
  } const cases[] = {
      {orna::omBush, TMenuOrna::pgTree},     {orna::omPolar72, TMenuOrna::pgSymmetry},
      {orna::omTree, TMenuOrna::pgTree},     {orna::omCloser, TMenuOrna::pgRosette},
      {orna::omRepeater, TMenuOrna::pgRosette}, {orna::omTiles, TMenuOrna::pgTiles},
      {orna::omMirrorY, TMenuOrna::pgSymmetry},
  };
  auto tool = Make();
  tool->show();
  for (const Case& c : cases) {
    SCOPED_TRACE(orna::kModeCaptions[c.mode]);
    ClickRow(tool->Orna_LB1, c.mode);
    EXPECT_EQ(form->OrnaSpec.Mode, c.mode);
    EXPECT_EQ(tool->OrnaBook->currentIndex(), c.page);
  }
}

// Without an image, "demand" and "Draw" touch no document.
TEST_F(OrnaFormTest, WithoutAnImageTheHandlersTouchNothing) {
  ASSERT_FALSE(form->HasImage());
  // Count 5 marks the path: if it is still 5 after the "Draw" click, that handler returned without
  // touching the path. With an image, "Draw" resets it to 0, as the last test shows.
  form->Orna.Path.Count = 5;
  auto tool = Make();
  tool->show();
  ClickRow(tool->Orna_LB1, orna::omCloser);
  ClickBox(tool->OrnaDD_rbt);
  EXPECT_TRUE(form->OrnaSpec.OnDemand);
  QTest::mouseClick(tool->OrnaDD_btn, Qt::LeftButton);
  EXPECT_EQ(form->Orna.Path.Count, 5);
  EXPECT_TRUE(form->OrnaSpec.OnDemand);
}

// ---- From the action list ---------------------------------------------------------

class OrnaRoadTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The view and the spec are both set to zoom 100, so ScreenOf maps image coordinates one to
    // one and the drag points are image pixels.
    ShowWithBlankPage(120, 100);
    form->BrushSpec = RoundBrush(3);
    form->ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
    form->FPick = MakeColorStru(0, 0, 0);
    View()->SetZoom(100);
    form->ViewSpec.Zoom = 100;
    // Entering through the action list must leave an ornament tool form in the panel. The cast
    // fails and the test stops otherwise.
    ClickAction(13);
    tool = qobject_cast<TMenuOrna*>(form->PanelState.ToolForm);
    ASSERT_NE(tool, nullptr);
  }
  PageView* View() { return form->CurDoc->View; }
  QPoint At(QPoint b) { return ScreenOf(View(), b.x(), b.y()); }
  // A drag through the points, a move to each after the first.
  void Drag(const std::vector<QPoint>& points) {
    QWidget* vp = View()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, At(points.front()));
    for (size_t i = 1; i < points.size(); ++i) {
      // The move events are built by hand so that each one carries the held left button. Without
      // the button the view would not treat the moves as a drag.
      QMouseEvent move(QEvent::MouseMove, At(points[i]), vp->mapToGlobal(At(points[i])), Qt::NoButton,
                       Qt::LeftButton, {});
      QApplication::sendEvent(vp, &move);
    }
    QTest::mouseRelease(vp, Qt::LeftButton, {}, At(points.back()));
  }
  // Reads only the first byte of the pixel, which is enough because the foreground is black, so
  // painted pixels have 0 there.
  bool Black(int x, int y) const { return form->CurrentDoc.ImageBmp->PictureRow(y)[3 * x] == 0; }
  // Compares the whole image with the backup byte for byte. Any difference means something is
  // painted that is not committed.
  std::string Uncommitted() const {
    const Plane& img = *form->CurrentDoc.ImageBmp;
    return std::memcmp(img.Bits(), form->CurrentDoc.BackupBmp->Bits(), img.ByteSize()) == 0 ? "" : "uncommitted";
  }
  TMenuOrna* tool = nullptr;
};

TEST_F(OrnaRoadTest, TheOrnamentsEntryShowsItsFormAndADragPaintsTheMirror) {
  EXPECT_EQ(tool->parentWidget(), form->APageAction);
  EXPECT_EQ(form->EngineSpec.CurrentAction, amOrna);
  EXPECT_EQ(form->PanelState.CurrentPopup, form->PMenu14);
  ClickRow(tool->Orna_LB1, orna::omMirrorY);
  const int undo = form->UndoRings[size_t(form->DocTable.CurrentSlot)].Count;
  Drag({{20, 30}, {30, 30}, {40, 30}});
  // The stroke and its mirror about the image's middle column 60.
  for (const int x : {20, 30, 40, 100, 90, 80}) EXPECT_TRUE(Black(x, 30)) << "column " << x;
  EXPECT_FALSE(Black(60, 30));
  EXPECT_FALSE(Black(30, 60));
  EXPECT_EQ(Uncommitted(), "");
  // One drag adds exactly one undo step.
  EXPECT_EQ(form->UndoRings[size_t(form->DocTable.CurrentSlot)].Count, undo + 1);
  EXPECT_EQ(form->CurDoc->MouseState, msIdle);
}

// The image colour schemes without a clone source say so at the press; the
// drag then paints nothing and its release commits nothing.
TEST_F(OrnaRoadTest, WithoutACloneSourceTheImageSchemesPaintNothing) {
  ClickRow(tool->Orna_LB1, orna::omTree);
  ClickRow(tool->Orna_LB2, 9);
  form->ClearCloneSource();
  const Plane& img = *form->CurrentDoc.ImageBmp;
  const std::vector<uint8_t> before(img.Bits(), img.Bits() + img.ByteSize());
  const int undo = form->UndoRings[size_t(form->DocTable.CurrentSlot)].Count;
  Drag({{20, 30}, {30, 30}, {40, 30}});
  // The message appears once for the press and is not repeated by the moves that follow.
  EXPECT_EQ(CountShown(msgNoCloneSource), 1);
  EXPECT_EQ(std::vector<uint8_t>(img.Bits(), img.Bits() + img.ByteSize()), before);
  EXPECT_EQ(form->UndoRings[size_t(form->DocTable.CurrentSlot)].Count, undo);
  EXPECT_EQ(form->CurDoc->MouseState, msIdle);
}

// "Repeater" on demand: two strokes, then "Draw" turns the whole path three
// times about its start; the jump between the strokes stays unpainted.
TEST_F(OrnaRoadTest, OnDemandStrokesBecomeOneFigureAtDraw) {
  ClickRow(tool->Orna_LB1, orna::omRepeater);
  ASSERT_EQ(tool->OrnaBook->currentIndex(), TMenuOrna::pgRosette);
  // An angle of 90 gives the stroke three turned copies besides itself, at 90, 180 and 270
  // degrees.
  tool->Orna_ed4->setValue(90);
  ClickBox(tool->OrnaDD_rbt);
  ASSERT_TRUE(tool->OrnaDD_btn->isEnabled());
  Drag({{60, 60}, {75, 60}, {90, 60}});
  Drag({{60, 90}, {75, 90}, {90, 90}});
  EXPECT_EQ(Uncommitted(), "") << "each stroke is committed";
  // The figure's copies: turned by 90, 180 and 270 degrees about (60, 60).
  const QPoint figure[] = {{60, 82}, {30, 82}, {38, 60}, {38, 30}, {60, 38}, {90, 38}};
  // On demand the strokes are only collected, so none of the copies exist before "Draw".
  for (const QPoint& p : figure) EXPECT_FALSE(Black(p.x(), p.y())) << "before Draw: " << p.x() << "," << p.y();

  QTest::mouseClick(tool->OrnaDD_btn, Qt::LeftButton);
  for (const QPoint& p : figure) EXPECT_TRUE(Black(p.x(), p.y())) << "after Draw: " << p.x() << "," << p.y();
  // The middles of the jumps: the user's and its three turned copies.
  for (const QPoint& p : {QPoint(82, 75), QPoint(45, 82), QPoint(37, 45), QPoint(75, 37)})
    EXPECT_FALSE(Black(p.x(), p.y())) << "jump " << p.x() << "," << p.y();
  EXPECT_EQ(Uncommitted(), "");
  EXPECT_TRUE(form->OrnaSpec.OnDemand);
  // Compare the image-less test, where the count stayed at 5: here "Draw" uses up the path and
  // leaves it empty for the next figure.
  EXPECT_EQ(form->Orna.Path.Count, 0) << "a new path begins";
}

}  // namespace
