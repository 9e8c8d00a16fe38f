// The window driven as a user drives it: tool buttons, menu items, dialog buttons.
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "ShellFixture.h"
#include "forms/NewImageForm.h"
#include "forms/BrushForm.h"
#include "platform/view/PageView.h"

namespace {

QToolButton* ToolButton(TBrevantForm& f, const QString& hint) {
  for (auto* b : f.PanelTU->findChildren<QToolButton*>())
    if (b->toolTip() == hint) return b;
  return nullptr;
}

QAction* MenuItem(QMenu* menu, const QString& caption) {
  for (QAction* a : menu->actions())
    if (a->text() == caption) return a;
  return nullptr;
}

}  // namespace

TEST_F(ShellTest, TheNewButtonOpensTheDialogAndMakesThePage) {
  form->show();
  QTimer::singleShot(0, [] {
    auto* d = qobject_cast<TNewImage*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->EdWidth->setValue(33);
    d->EdHeight->setValue(22);
    QTest::mouseClick(d->ButOK, Qt::LeftButton);
  });
  QToolButton* newButton = ToolButton(*form, "New");
  ASSERT_NE(newButton, nullptr);
  QTest::mouseClick(newButton, Qt::LeftButton);
  ASSERT_EQ(form->PaintBook->count(), 1);
  EXPECT_EQ(form->StatusText(2), "33 * 22");
  // The page shows the image: its view holds the document's image plane.
  EXPECT_EQ(form->CurDoc->View->Image(), form->CurrentDoc.ImageBmp);
}

TEST_F(ShellTest, UndoFromTheEditMenuStepsBack) {
  NewBlank(8, 8);
  FillPlane(form->CurrentDoc.BackupBmp, 21);
  form->SaveUndo();
  FillPlane(form->CurrentDoc.ImageBmp, 99);
  form->CommitImage();
  QAction* undo = MenuItem(form->EditMenu, "&Undo");
  ASSERT_NE(undo, nullptr);
  ASSERT_TRUE(undo->isEnabled());
  undo->trigger();
  EXPECT_EQ(form->CurrentDoc.ImageBmp->Row(3)[3], 21);
  EXPECT_FALSE(undo->isEnabled());
}

TEST_F(ShellTest, ExitAsksFirstAndCancelKeepsTheWindow) {
  form->show();
  NewBlank();
  answers = {MessageAnswer::Cancel};
  form->ExitItem->trigger();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->PaintBook->count(), 1);
  form->ExitItem->trigger();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(CountShown(msgConfirmExit), 2);
}

TEST_F(ShellTest, BrushSpecificationsOpensTheBrushDialog) {
  form->BrushSpec.Size = 10;
  QTimer::singleShot(0, [this] {
    auto* d = qobject_cast<TBrushForm*>(QApplication::activeModalWidget());
    ASSERT_EQ(d, form->BrushForm);
    d->BrushCancel->click();
  });
  form->SettingsClick(21);
  EXPECT_EQ(form->BrushSpec.Size, 10);
}

// "Center image on/off" and "Toggle brush/selection" are toggles: each stays
// down exactly while its check is on, whichever way the check was changed
// (the button, the menu item, the key), and the check does what it says.
TEST_F(ShellTest, TheToggleButtonsFollowTheirChecksWhicheverWayTheyChange) {
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  NewBlank();
  std::vector<DialogCode> opened;
  form->DialogFactory = [&opened](DialogCode code) {
    opened.push_back(code);
    return std::unique_ptr<QDialog>();
  };
  const struct {
    const char* hint;
    QAction* item;
    int tag;
    const char* key;  // "" when the item has none
    std::function<bool()> on;  // what the check switches on the page
  } cases[] = {
      {"Center image on/off", form->CenterItem, 39, "Ctrl+I", [this] { return form->CurDoc->View->Centered(); }},
      {"Toggle brush/selection", ItemWithTag(form->SettingsMenu, 204), 26, "",
       [this] { return form->PanelState.CurrentPopup == form->PMenu17; }},
  };
  enum Way { Button, Menu, Key };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint);
    QToolButton* button = ToolButton(*form, c.hint);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(c.item, nullptr);
    EXPECT_EQ(TBrevantForm::WidgetTag(button), c.tag);
    EXPECT_TRUE(button->isCheckable());
    EXPECT_FALSE(c.item->isChecked());
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(c.on());
    std::vector<Way> ways = {Button, Menu, Button, Button, Menu, Menu};
    if (*c.key) ways.insert(ways.end(), {Key, Button, Key, Menu, Key});
    bool on = false;
    for (size_t step = 0; step < ways.size(); ++step) {
      SCOPED_TRACE(testing::Message() << "step " << step);
      switch (ways[step]) {
        case Button: QTest::mouseClick(button, Qt::LeftButton); break;
        case Menu: c.item->trigger(); break;
        case Key: {
          const QKeySequence key(c.key);
          ASSERT_EQ(c.item->shortcut(), key);
          QTest::keyClick(form.get(), key[0].key(), key[0].keyboardModifiers());
          break;
        }
      }
      on = !on;
      EXPECT_EQ(c.item->isChecked(), on);
      EXPECT_EQ(button->isChecked(), on);
      EXPECT_EQ(c.on(), on);
    }
    // Leave it off for the next case.
    if (on) QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(c.item->isChecked());
    EXPECT_FALSE(button->isChecked());
  }
  // Tag 26 is the shadow settings' in the menu: the button opens no dialog.
  EXPECT_TRUE(opened.empty());
}
