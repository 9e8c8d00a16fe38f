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
