// The action list and the tool panel: clicks on the real list and button
// choose the action, its status text, its popup and its tool form.
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <functional>
#include <new>
#include <stdexcept>

#include "ShellFixture.h"
#include "forms/DrawForm.h"
#include "platform/view/PageView.h"

namespace {

enum class Pop { None, Brush, Select, Retouch, Strokes };

// One row of kCases per entry of the action list. index is the list row to click, item the caption
// the action button must show, mode the expected EngineSpec.CurrentAction, and status the text
// expected in status panel 0.
struct ActionCase {
  int index;
  const char* item;
  int mode;
  const char* status;
  // The test sets ApplyAllowed to the opposite of this before the click, so a match shows that the
  // click itself wrote it.
  bool apply;
  bool hasForm;  // a tool form is built for it
  // Whether the three ImagesMenu items tagged 53, 54 and 55 end up enabled after the click.
  bool diadic;
  Pop popup;          // with brush shapes
  Pop popupMarquee;   // with "Use selections instead of brush shapes"
};

// The reference: what each entry of the list does.
const ActionCase kCases[] = {
    {0, "1.   Draw", amDraw, "Drawing ...", true, true, true, Pop::Brush, Pop::Select},
    {1, "2.   Adjust colors", amAdjust, "Adjust RGB colors ...", true, true, false, Pop::Brush, Pop::Select},
    {2, "3.   Color manipulation", amColors, "Color manipulation ...", true, true, false, Pop::Brush, Pop::Select},
    {3, "4.   Masquerade", amControl, "Image Control actions ...", false, true, false, Pop::None, Pop::None},
    {4, "5.   Warp image", amWarp, "Image warping ...", false, true, false, Pop::None, Pop::None},
    {5, "6.   Pixels shifting", amShift, "Shift combining ...", true, true, true, Pop::Brush, Pop::Select},
    {6, "7.   Simple 3x3 filters", amFilterA, "Apply 3x3 filters ...", true, true, false, Pop::Brush, Pop::Select},
    {7, "8.   Retouch", amRetouch, "Retouch tools ...", false, true, false, Pop::Retouch, Pop::Retouch},
    {8, "9.   Fast IPL filters", amFilterB, "IPL Filters ...", true, true, false, Pop::Brush, Pop::Select},
    {9, "10. Convolution 7x7", amConv, "Convolve 7x7 ...", true, true, false, Pop::Brush, Pop::Select},
    {10, "11. Color twisting", amTwist, "Color Twist ...", true, true, false, Pop::Brush, Pop::Select},
    {11, "12. Histogram", amHisto, "Histogram & stretching...", true, true, false, Pop::Brush, Pop::Select},
    {12, "13. Noise", amNoise, "Noise ...", true, true, false, Pop::Brush, Pop::Select},
    {13, "14. Ornaments", amOrna, "Ornaments ...", false, true, false, Pop::Strokes, Pop::Strokes},
    {14, "15. Cell painting", amAPaint, "Cell painting ...", false, true, false, Pop::Strokes, Pop::Strokes},
    {15, "16. Vectorial objects", amVect, "Vectorial objects ...", false, true, false, Pop::None, Pop::None},
};

}  // namespace

// Every test here starts from the fixture's window, resized to 900 by 700 and shown, so visibility
// checks such as isVisibleTo run against a shown panel.
class ActionListTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    form->resize(900, 700);
    form->show();
  }

  // Maps a Pop value to the window's menu. Pop::None falls out of the switch to nullptr, which is
  // what PanelState.CurrentPopup must hold for an action with no popup.
  QMenu* PopupOf(Pop p) const {
    switch (p) {
      case Pop::Brush: return form->PMenu12;
      case Pop::Select: return form->PMenu17;
      case Pop::Retouch: return form->PMenu11;
      case Pop::Strokes: return form->PMenu14;
      case Pop::None: break;
    }
    return nullptr;
  }

  // Gives the text expected in status panel 5: "..." when there is no popup, otherwise the text of
  // the first checked, checkable item. "&&" is turned back into "&", so an item "A && B" gives "A
  // & B". When nothing is checked the result is `otherwise`, the panel's earlier text.
  static QString CheckedCaption(const QMenu* popup, const QString& otherwise) {
    if (!popup) return "...";
    for (const QAction* a : popup->actions())
      if (a->isCheckable() && a->isChecked()) return QString(a->text()).replace("&&", "&");
    return otherwise;
  }
};

TEST_F(ActionListTest, StartShowsTheDrawFormOnTheToolPage) {
  // The list holds 16 entries, one for each row of kCases.
  EXPECT_EQ(form->Actions_LB1->count(), 16);
  EXPECT_EQ(form->action_btn->text(), "1.   Draw");
  EXPECT_EQ(form->ActionBook->currentIndex(), 1);
  // The ActionBook tag holds the chosen list row, 0 being Draw.
  EXPECT_EQ(TBrevantForm::WidgetTag(form->ActionBook), 0);
  EXPECT_EQ(form->EngineSpec.CurrentAction, amDraw);
  EXPECT_EQ(form->StatusText(0), "Drawing ...");
  EXPECT_NE(qobject_cast<TMenuDraw*>(form->PanelState.ToolForm), nullptr);
  EXPECT_EQ(form->PanelState.ToolForm->parentWidget(), form->APageAction);
  // A second activation makes no second form.
  QWidget* first = form->PanelState.ToolForm;
  // A second FormActivate must neither replace the Draw form nor add a second TMenuDraw child to
  // the tool page.
  form->FormActivate();
  EXPECT_EQ(form->PanelState.ToolForm, first);
  EXPECT_EQ(form->APageAction->findChildren<TMenuDraw*>().size(), 1);
}

// Runs all 16 rows twice: once with the settings item tagged 204 unchecked and once with it
// checked. The second run expects each row's popupMarquee instead of its popup.
TEST_F(ActionListTest, EachEntrySetsActionStatusApplyPopupAndForm) {
  NewBlank(40, 30);
  QAction* marquee = ItemWithTag(form->SettingsMenu, 204);
  ASSERT_NE(marquee, nullptr);
  const QAction* diadic[] = {ItemWithTag(form->ImagesMenu, 53), ItemWithTag(form->ImagesMenu, 54),
                             ItemWithTag(form->ImagesMenu, 55)};
  for (const QAction* a : diadic) ASSERT_NE(a, nullptr);
  form->ControlSpec.MarkMode = false;  // the masquerade while marking: its own test
  for (bool selections : {false, true}) {
    marquee->setChecked(selections);
    for (const ActionCase& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.item << (selections ? ", selections" : ", brush shapes"));
      // Reached from another entry, so that every click switches.
      ClickAction(c.index == 0 ? 1 : 0);
      form->PanelState.ApplyAllowed = !c.apply;
      // Panel 5 is set to "before" so that a popup with no checked item shows the click left the
      // panel alone, while a row without a popup must overwrite it with "...".
      form->SetStatusText(5, "before");
      ClickAction(c.index);

      EXPECT_EQ(form->ActionBook->currentIndex(), 1);
      EXPECT_FALSE(form->action_btn->isChecked());
      EXPECT_EQ(form->action_btn->text().toStdString(), c.item);
      EXPECT_EQ(TBrevantForm::WidgetTag(form->Actions_LB1), c.index);
      EXPECT_EQ(TBrevantForm::WidgetTag(form->ActionBook), c.index);
      EXPECT_EQ(form->EngineSpec.CurrentAction, c.mode);
      EXPECT_EQ(form->StatusText(0).toStdString(), c.status);
      EXPECT_EQ(form->PanelState.ApplyAllowed, c.apply);
      EXPECT_EQ(form->PanelState.ToolIndex, c.index);
      EXPECT_EQ(form->CurDoc->ToolIndex, c.index);
      EXPECT_EQ(form->PanelState.ToolForm != nullptr, c.hasForm);
      if (c.hasForm) {
        EXPECT_TRUE(form->PanelState.ToolForm->isVisibleTo(form->APageAction));
      }
      // Only the current form lives on the page: every tool form is a TMenu...
      int forms = 0;
      // Counts the page's direct children whose class name begins with TMenu, adding each bool as
      // 0 or 1.
      for (const QWidget* w : form->APageAction->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        forms += QString(w->metaObject()->className()).startsWith("TMenu");
      EXPECT_EQ(forms, c.hasForm ? 1 : 0);
      for (const QAction* a : diadic) EXPECT_EQ(a->isEnabled(), c.diadic) << a->text().toStdString();

      QMenu* popup = PopupOf(selections ? c.popupMarquee : c.popup);
      EXPECT_EQ(form->PanelState.CurrentPopup, popup);
      EXPECT_EQ(form->StatusText(5).toStdString(), CheckedCaption(popup, "before").toStdString());
      // The view's selection tools are armed exactly with the selection popup.
      const auto tool = form->CurDoc->View->CurrentSelectionTool();
      EXPECT_EQ(tool != PageView::SelectionTool::None, popup == form->PMenu17);
    }
  }
}

// Row 3 (Masquerade) gets PMenu12 and "Free Hand" in panel 5 only while ControlSpec.MarkMode is
// on; otherwise it has no popup and shows "...". Row 0 is clicked first so that the click on row 3
// always switches.
TEST_F(ActionListTest, MasqueradeOffersThePopupOnlyWhileMarking) {
  NewBlank(20, 20);
  for (bool marking : {false, true}) {
    SCOPED_TRACE(marking ? "marking" : "not marking");
    form->ControlSpec.MarkMode = marking;
    ClickAction(0);
    ClickAction(3);
    EXPECT_EQ(form->PanelState.CurrentPopup, marking ? form->PMenu12 : nullptr);
    EXPECT_EQ(form->StatusText(5), marking ? "Free Hand" : "...");
  }
}

TEST_F(ActionListTest, RetouchChecksFreeHand) {
  NewBlank(20, 20);
  ASSERT_NE(form->P11Hand, nullptr);
  // Checks the first other checkable item of PMenu11 and stops there, so P11Hand starts unchecked
  // and choosing Retouch (row 7) must check it again.
  for (QAction* a : form->PMenu11->actions())
    if (a != form->P11Hand && a->isCheckable()) {
      a->setChecked(true);
      break;
    }
  ASSERT_FALSE(form->P11Hand->isChecked());
  ClickAction(7);
  EXPECT_TRUE(form->P11Hand->isChecked());
  EXPECT_EQ(form->StatusText(5), form->P11Hand->text());
  EXPECT_FALSE(form->PanelState.ApplyAllowed);
}

// The action button flips ActionBook between page 0 and the tool page 1 and keeps the same Draw
// form. PaintMode 4 is set first so that a rebuilt Draw form can be seen taking row 4 from
// DrawSpec.
TEST_F(ActionListTest, ActionButtonTogglesWithoutRemakingTheForm) {
  QWidget* draw = form->PanelState.ToolForm;
  ASSERT_NE(draw, nullptr);
  form->DrawSpec.PaintMode = 4;
  QTest::mouseClick(form->action_btn, Qt::LeftButton);
  EXPECT_EQ(form->ActionBook->currentIndex(), 0);
  QTest::mouseClick(form->action_btn, Qt::LeftButton);
  EXPECT_EQ(form->ActionBook->currentIndex(), 1);
  EXPECT_EQ(form->PanelState.ToolForm, draw);
  // Choosing the entry already shown brings back the same form.
  ClickAction(0);
  EXPECT_EQ(form->ActionBook->currentIndex(), 1);
  EXPECT_EQ(form->PanelState.ToolForm, draw);
  // Another action drops it; Draw again makes a new one, showing the group.
  QPointer<QWidget> watch(draw);
  ClickAction(3);
  EXPECT_TRUE(watch.isNull());
  EXPECT_EQ(qobject_cast<TMenuDraw*>(form->PanelState.ToolForm), nullptr);
  ClickAction(0);
  auto* again = qobject_cast<TMenuDraw*>(form->PanelState.ToolForm);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Draw_LB1->currentRow(), 4);
}

// The switch runs inside a slot: whatever a tool form throws as it is made,
// message 0 is shown and the switch goes on, so the program never ends there.
TEST_F(ActionListTest, AFormThatCannotBeMadeShowsMessageZero) {
  // Four throws of different kinds, standard and not. Each must end in the same single
  // msgNoDirectory message.
  struct Case {
    const char* name;
    std::function<void()> fail;
  } const cases[] = {
      {"a folder that cannot be read", [] { throw std::runtime_error("no folder"); }},
      {"a logic error", [] { throw std::logic_error("bug"); }},
      {"memory", [] { throw std::bad_alloc(); }},
      {"not a standard exception", [] { throw 7; }},
  };
  NewBlank(20, 20);
  int shown = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClickAction(0);
    int made = 0;
    // The factory counts its calls and throws on the first. It is cleared right after the click to
    // row 5, so the next ClickAction(0) does not use it.
    form->ToolFormFactory = [&](int, QWidget*) -> QWidget* {
      ++made;
      c.fail();
      return nullptr;
    };
    ClickAction(5);
    form->ToolFormFactory = nullptr;
    EXPECT_EQ(made, 1);
    // shown rises by one per case, so each failing switch must add exactly one message.
    EXPECT_EQ(CountShown(msgNoDirectory), ++shown);
    // Despite the failure, the action, status text, tool index and popup are all set for row 5,
    // and no tool form is kept.
    EXPECT_EQ(form->EngineSpec.CurrentAction, amShift);
    EXPECT_EQ(form->StatusText(0), "Shift combining ...");
    EXPECT_EQ(form->PanelState.ToolForm, nullptr);
    EXPECT_EQ(form->PanelState.ToolIndex, 5);
    EXPECT_EQ(form->PanelState.CurrentPopup, form->PMenu12);
  }
}

// SelectedListIndex returns the selected row, or the last row when nothing is selected, or -1 for
// an empty list. With store set it also writes the result into the widget's tag; the empty list
// leaves the tag at 99. The returned row ends up as the only selected item.
TEST_F(ActionListTest, SelectedListIndexCases) {
  struct Case {
    const char* name;
    int count;
    int selected;  // -1: none
    bool store;
    int expected;
    int tagAfter;  // the Tag starts at 99
  };
  const Case cases[] = {
      {"empty list", 0, -1, true, -1, 99},
      {"nothing selected: the last item", 4, -1, true, 3, 3},
      {"first item", 4, 0, true, 0, 0},
      {"middle item", 4, 2, true, 2, 2},
      {"without storing", 4, 1, false, 1, 99},
      {"nothing selected, without storing", 3, -1, false, 2, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QListWidget list;
    for (int i = 0; i < c.count; ++i) list.addItem(QString::number(i));
    if (c.selected >= 0) list.item(c.selected)->setSelected(true);
    TBrevantForm::SetWidgetTag(&list, 99);
    int emitted = 0;
    // Connected after the setup selection, so only selection changes made by SelectedListIndex
    // itself are counted.
    QObject::connect(&list, &QListWidget::itemSelectionChanged, [&emitted] { ++emitted; });
    EXPECT_EQ(TBrevantForm::SelectedListIndex(&list, c.store), c.expected);
    EXPECT_EQ(TBrevantForm::WidgetTag(&list), c.tagAfter);
    EXPECT_EQ(emitted, 0);  // the handler asking is not run again
    if (c.expected >= 0) {
      EXPECT_TRUE(list.item(c.expected)->isSelected());
    }
    EXPECT_EQ(list.selectedItems().size(), c.expected >= 0 ? 1 : 0);
  }
}

// With page 0 showing and the list emptied, a call to the list's click handler must leave the
// page, the Draw form and the action as they were.
TEST_F(ActionListTest, AnEmptiedActionListChangesNothing) {
  QWidget* draw = form->PanelState.ToolForm;
  QTest::mouseClick(form->action_btn, Qt::LeftButton);
  form->Actions_LB1->clear();
  form->Common_LBClick(form->Actions_LB1);
  EXPECT_EQ(form->ActionBook->currentIndex(), 0);
  EXPECT_EQ(form->PanelState.ToolForm, draw);
  EXPECT_EQ(form->EngineSpec.CurrentAction, amDraw);
}

// At the window's default size, every tool form has its room in the panel,
// scrolling there when it is taller; choosing an action never resizes the
// window, and no form is squeezed below the height it asks for.
TEST_F(ActionListTest, EveryToolFormFitsThePanelWithoutResizingTheWindow) {
  const QSize size(1024, 720);  // the window's size where no window manager maximises it
  form->resize(size);
  NewBlank(400, 300);
  QApplication::processEvents();
  ASSERT_EQ(form->size(), size);
  for (const ActionCase& c : kCases) {
    SCOPED_TRACE(c.item);
    ClickAction(c.index);
    QApplication::processEvents();
    EXPECT_EQ(form->size(), size);
    const QWidget* tool = form->PanelState.ToolForm;
    ASSERT_NE(tool, nullptr);
    // A form shorter than its own minimumSizeHint height would mean the layout squeezed it.
    EXPECT_GE(tool->height(), tool->minimumSizeHint().height());
  }
}
