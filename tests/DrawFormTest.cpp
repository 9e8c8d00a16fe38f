// The Draw tool form: it shows the draw group when made and writes each
// control's change back into it.
#include <QCheckBox>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "ShellFixture.h"
#include "forms/DrawForm.h"
#include "painting/Pixellib.h"

class DrawFormTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    form->resize(900, 700);
    form->show();
  }

  TMenuDraw* Draw() const { return qobject_cast<TMenuDraw*>(form->PanelState.ToolForm); }

  // Draw chosen again from the action list: a new form from the group.
  TMenuDraw* Remake() {
    form->SelectToolPanel(1);
    form->SelectToolPanel(0);
    return Draw();
  }

  static void ClickRow(QListWidget* list, int row, Qt::KeyboardModifiers mods = {}) {
    QListWidgetItem* item = list->item(row);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualItemRect(item).center());
  }

  static std::tuple<int, int, bool, int, bool> Fields(const DrawSpecStru& s) {
    return {s.PaintMode, s.ColorScheme, s.Complement, s.BitShift, s.TileWrap};
  }
};

TEST_F(DrawFormTest, ListsHoldTheSchemesAndTheDrawPaintModes) {
  TMenuDraw* draw = Draw();
  ASSERT_NE(draw, nullptr);
  const char* schemes[] = {"Foreground",   "Background",    "Mixed",         "SolidMix",      "Palette",
                           "SolidPalette", "Texture Aligned", "Texture Fixed", "Image Aligned", "Image Fixed"};
  ASSERT_EQ(draw->Draw_LB2->count(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(draw->Draw_LB2->item(i)->text(), schemes[i]) << "scheme " << i;
  // Normal .. Intensity: the bump modes are not the draw action's.
  ASSERT_EQ(draw->Draw_LB1->count(), 21);
  EXPECT_EQ(draw->Draw_LB1->item(0)->text(), "Normal");
  EXPECT_EQ(draw->Draw_LB1->item(19)->text(), "A x B");
  EXPECT_EQ(draw->Draw_LB1->item(20)->text(), "Intensity");
}

// Each control writes the whole of its share of the group, so a form that
// wrote back while filling its controls would lose the values of the
// controls filled after the first one.
TEST_F(DrawFormTest, MadeFormShowsTheGroupAndWritesNothingBack) {
  const DrawSpecStru cases[] = {
      {0, 0, false, 0, false},   {4, 9, true, 3, true},  {20, 1, true, -2, false},
      {13, 5, false, 7, true},   {1, 8, true, 0, true},
  };
  for (const DrawSpecStru& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.PaintMode << " scheme " << c.ColorScheme << " complement "
                                    << c.Complement << " shift " << c.BitShift << " wrap " << c.TileWrap);
    form->DrawSpec = c;
    TMenuDraw* draw = Remake();
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(Fields(form->DrawSpec), Fields(c));
    EXPECT_EQ(TBrevantForm::SelectedListIndex(draw->Draw_LB1, false), c.PaintMode);
    EXPECT_EQ(TBrevantForm::SelectedListIndex(draw->Draw_LB2, false), c.ColorScheme);
    EXPECT_EQ(draw->Draw_rbt2->isChecked(), c.Complement);
    EXPECT_EQ(draw->Draw_rbt1->isChecked(), !c.Complement);
    EXPECT_EQ(draw->Draw_ed1->value(), c.BitShift);
    EXPECT_EQ(draw->Draw_chk1->isChecked(), c.TileWrap);
  }
}

TEST_F(DrawFormTest, EachControlWritesItsField) {
  struct Case {
    const char* name;
    void (*act)(TMenuDraw*);
    DrawSpecStru expected;  // from the start {2, 3, false, 1, false}
  };
  const Case cases[] = {
      {"paint mode XOR", [](TMenuDraw* d) { ClickRow(d->Draw_LB1, 1); }, {1, 3, false, 1, false}},
      {"paint mode Intensity", [](TMenuDraw* d) { ClickRow(d->Draw_LB1, 20); }, {20, 3, false, 1, false}},
      {"scheme Image Fixed", [](TMenuDraw* d) { ClickRow(d->Draw_LB2, 9); }, {2, 9, false, 1, false}},
      {"scheme Foreground", [](TMenuDraw* d) { ClickRow(d->Draw_LB2, 0); }, {2, 0, false, 1, false}},
      {"Complement", [](TMenuDraw* d) { d->Draw_rbt2->click(); }, {2, 3, true, 1, false}},
      {"Wrap FH", [](TMenuDraw* d) { d->Draw_chk1->click(); }, {2, 3, false, 1, true}},
      {"bit shift typed",
       [](TMenuDraw* d) {
         d->Draw_ed1->selectAll();
         QTest::keyClicks(d->Draw_ed1, "-5");
       },
       {2, 3, false, -5, false}},
      {"bit shift stepped up", [](TMenuDraw* d) { d->Draw_ed1->stepUp(); }, {2, 3, false, 2, false}},
      // Deselecting the chosen mode leaves the last one chosen.
      {"paint mode deselected",
       [](TMenuDraw* d) { ClickRow(d->Draw_LB1, 2, Qt::ControlModifier); },
       {20, 3, false, 1, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->DrawSpec = {2, 3, false, 1, false};
    TMenuDraw* draw = Remake();
    ASSERT_NE(draw, nullptr);
    c.act(draw);
    EXPECT_EQ(Fields(form->DrawSpec), Fields(c.expected));
    // The form shows what it wrote when made again.
    TMenuDraw* again = Remake();
    EXPECT_EQ(TBrevantForm::SelectedListIndex(again->Draw_LB1, false), c.expected.PaintMode);
    EXPECT_EQ(TBrevantForm::SelectedListIndex(again->Draw_LB2, false), c.expected.ColorScheme);
    EXPECT_EQ(again->Draw_ed1->value(), c.expected.BitShift);
  }
}

// The form's choice reaches the pixels: the draw action's prepare step reads
// what the list wrote.
TEST_F(DrawFormTest, ChosenSchemeAndModeReachThePrepareStep) {
  NewBlank(40, 30);
  ClickRow(Draw()->Draw_LB2, 1);  // Background
  ClickRow(Draw()->Draw_LB1, 1);  // XOR
  QTest::mouseClick(Draw()->Draw_rbt2, Qt::LeftButton);
  form->PrepareDraw();
  EXPECT_EQ(form->WorkColor.Color, form->BPick.Color);
  EXPECT_EQ(form->PixelOpProc, kPaintModes[1].Fn);
  EXPECT_TRUE(form->PixelOp.Spec.Complement);
}
