// Every caption and value of the tool forms and the dialogs can be read
// whole at the window's default size and font: one table of the windows,
// each shown as the user meets it, every page of its notebooks in turn.
#include <QApplication>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <set>

#include "ShellFixture.h"
#include "TextFit.h"
#include "forms/HistoForm.h"
#include "forms/LUTForm.h"
#include "forms/WarpForm.h"

namespace {

// The texts of `root` that are cut short, one per line ("" when none), each
// page of every notebook in it shown in turn and then put back.
std::string CutShortOnEveryPage(QWidget* root) {
  auto settle = [] {
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
  };
  settle();
  textfit::Checker check;
  check.Window(root);
  for (QStackedWidget* stack : root->findChildren<QStackedWidget*>()) {
    const QSignalBlocker quiet(stack);
    const int was = stack->currentIndex();
    for (int i = 0; i < stack->count(); ++i) {
      if (i == was) continue;
      stack->setCurrentIndex(i);
      settle();
      check.Window(stack->currentWidget());
    }
    stack->setCurrentIndex(was);
  }
  settle();
  const std::set<std::string> unique(check.cut.begin(), check.cut.end());
  std::string lines;
  for (const std::string& s : unique) lines += s + "\n";
  return lines;
}

class ReadableTextTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    form->resize(1024, 720);  // the window's size where no window manager maximises it
    form->show();
    NewBlank(400, 300);
  }
};

TEST_F(ReadableTextTest, TheToolPanelAndEveryToolForm) {
  EXPECT_EQ(CutShortOnEveryPage(form->PanelTool), "") << "the action list";
  for (int i = 0; i < form->Actions_LB1->count(); ++i) {
    SCOPED_TRACE(form->Actions_LB1->item(i)->text().toStdString());
    ClickAction(i);
    QWidget* tool = form->PanelState.ToolForm;
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(CutShortOnEveryPage(tool), "");
  }
}

// The warp form shows another page, moves "BackFilled" and bounds the mesh
// spins by the picture as its kind changes: each kind as the user picks it.
TEST_F(ReadableTextTest, TheWarpFormWithEveryKindChosen) {
  ClickAction(4);
  auto* warp = qobject_cast<TMenuWarp*>(form->PanelState.ToolForm);
  ASSERT_NE(warp, nullptr);
  QListWidget* kinds = warp->Warp_LB1;
  for (int kind = 0; kind < kinds->count(); ++kind) {
    QListWidgetItem* item = kinds->item(kind);
    SCOPED_TRACE(item->text().toStdString());
    kinds->scrollToItem(item);
    QTest::mouseClick(kinds->viewport(), Qt::LeftButton, {}, kinds->visualItemRect(item).center());
    ASSERT_EQ(form->WarpSpec.WarpKind, kind);
    EXPECT_EQ(CutShortOnEveryPage(warp), "");
  }
}

// The curve editor, from the histogram's tool form, as the user opens it.
TEST_F(ReadableTextTest, TheCurveEditor) {
  ClickAction(11);
  auto* histo = qobject_cast<TMenuHisto*>(form->PanelState.ToolForm);
  ASSERT_NE(histo, nullptr);
  std::string cut = "not shown";
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<TLUTForm*>(QApplication::activeModalWidget());
    if (!d) return;
    cut = CutShortOnEveryPage(d);
    d->close();
  });
  histo->HistoStrUserClick();
  EXPECT_EQ(cut, "");
}

TEST_F(ReadableTextTest, EveryNumberedDialog) {
  for (int code = 0; code <= dlgZPIbrowser; ++code) {
    if (!IsDialogCode(code)) continue;
    SCOPED_TRACE(testing::Message() << "dialog " << code);
    std::string cut = "not shown";
    QTimer::singleShot(0, [&] {
      QWidget* d = QApplication::activeModalWidget();
      if (!d) return;
      // As large as it asks to be, as on a screen that holds it (the test's
      // screen is smaller than some dialogs).
      d->resize(d->size().expandedTo(d->sizeHint()));
      cut = CutShortOnEveryPage(d);
      d->close();
    });
    form->ShowDialog(DialogCode(code));
    EXPECT_EQ(cut, "");
  }
}

}  // namespace
