// A main window after its set-up, with scripted answers to every message and
// file dialog, and a scratch folder for files.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "platform/view/PageView.h"
#include "shell/SDIMain.h"

// The view point over the middle of bitmap pixel (bx, by).
inline QPoint ScreenOf(const PageView* view, int bx, int by) {
  const QPointF p = view->BitmapToScreen(QPointF(bx + 0.5, by + 0.5));
  return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

// Runs `act` on the modal dialog once it is up. A wrong dialog, or one that
// `act` leaves open, is a failure and is closed so that the test goes on.
template <class Dialog>
void WhenShown(std::function<void(Dialog&)> act) {
  QTimer::singleShot(0, [act] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* d = qobject_cast<Dialog*>(modal);
    if (!d) {
      ADD_FAILURE() << "the expected dialog is not the modal one";
      if (modal) modal->close();
      return;
    }
    act(*d);
    if (d->isVisible()) {
      ADD_FAILURE() << "the dialog stayed open";
      d->reject();
    }
  });
}

// A click on the indicator end of a radio button or check box, where the
// style always takes it, however wide the layout made the widget.
inline void ClickBox(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

class ShellTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    form = MakeForm();
    form->SettingsPath = dir.filePath("settings.ini");
    form->Messages = [this](const MessageRequest& r) {
      shown.push_back(r);
      if (!answers.empty()) {
        MessageAnswer a = answers.front();
        answers.pop_front();
        return a;
      }
      switch (r.buttons) {
        case MessageButtons::Ok: return MessageAnswer::Ok;
        case MessageButtons::OkCancel: return MessageAnswer::Ok;
        case MessageButtons::YesNo: return MessageAnswer::Yes;
      }
      return MessageAnswer::Ok;
    };
    form->FileNameDialog = [this](bool save, const QString& proposed) {
      dialogs.push_back({save, proposed});
      if (fileNames.empty()) return QString();
      QString n = fileNames.front();
      fileNames.pop_front();
      return n;
    };
    form->FormActivate();
    form->NewImageSpec.Width = 40;
    form->NewImageSpec.Height = 30;
    form->NewImageSpec.Color = 0xFFFFFF;
    form->UndoSpec.MaxBuff = 5;
    form->UndoSpec.MaxStrokes = 10;
    ASSERT_TRUE(dir.isValid());
  }

  // Tests that watch the engine from inside give a form of their own.
  virtual std::unique_ptr<TBrevantForm> MakeForm() { return std::make_unique<TBrevantForm>(); }

  QString Path(const QString& name) const { return dir.filePath(name); }

  // A PNG written by Qt's own encoder: an independent fixture.
  QString WritePng(const QString& name, int w, int h, QColor top = Qt::red, QColor rest = Qt::blue) {
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(rest);
    for (int x = 0; x < w; ++x) img.setPixelColor(x, 0, top);
    const QString p = Path(name);
    EXPECT_TRUE(img.save(p, "PNG"));
    return p;
  }

  // A user folder in the scratch directory, made the window's and scanned.
  QString UserFolder() {
    const QString folder = Path("userdef");
    QDir().mkpath(folder);
    form->DirectorySpec.ImageUser = folder;
    form->UserLists = ScanUserFiles(folder);
    return folder;
  }

  // Blank image of the new-image size as a new page (bypasses the dialog).
  void NewBlank(int w = 40, int h = 30) {
    form->NewImageSpec.Width = w;
    form->NewImageSpec.Height = h;
    ASSERT_TRUE(form->NewImagePage(QString("Untitled%1.bmp").arg(form->DocTable.UntitledCounter), true));
  }

  // The window shown at 800 x 600 with a new blank page: where the tests
  // that drive the page view with the mouse start.
  void ShowWithBlankPage(int w, int h) {
    form->resize(800, 600);
    form->show();
    NewBlank(w, h);
  }

  // Every pixel of a 24-bit plane set to one grey value.
  static void FillPlane(Plane* p, uint8_t v) {
    for (int y = 0; y < p->Height(); ++y) std::memset(p->Row(y), v, size_t(p->Width()) * 3);
  }

  // A solid round brush that lays its full result at every step: the brush
  // of the tests that follow a stroke pixel by pixel.
  static BrushSpecStru RoundBrush(int size, int32_t capacity = TBrevantForm::One) {
    BrushSpecStru b{};
    b.Capacity = capacity;
    b.Size = size;
    b.Style = 2;
    b.Circle = true;
    b.Step = 1;
    b.Bkernel = 3;
    b.Solid = true;
    return b;
  }

  // A list's length and the captions of some of its items.
  static void ExpectListItems(const QListWidget* list, int count,
                              std::initializer_list<std::pair<int, const char*>> items) {
    ASSERT_EQ(list->count(), count);
    for (const auto& [row, caption] : items) EXPECT_EQ(list->item(row)->text(), caption) << "item " << row;
  }

  // The item of a menu that carries a command tag; null when none does.
  static QAction* ItemWithTag(const QMenu* menu, int tag) {
    for (QAction* a : menu->actions())
      if (a->data().isValid() && a->data().toInt() == tag) return a;
    return nullptr;
  }

  // A mouse click on an item of the action list (the window shown), the list
  // shown first when the tool page is up.
  void ClickAction(int index) {
    if (form->ActionBook->currentIndex() != 0) QTest::mouseClick(form->action_btn, Qt::LeftButton);
    ASSERT_EQ(form->ActionBook->currentIndex(), 0);
    QListWidget* list = form->Actions_LB1;
    QListWidgetItem* item = list->item(index);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
  }

  // A left-button drag over the current page's view, between two bitmap
  // points, through the middle: the road of a brush stroke from the mouse.
  void DragOnPage(QPoint from, QPoint to) {
    PageView* view = form->CurDoc->View;
    auto at = [view](QPoint b) {
      const QPointF p = view->BitmapToScreen(QPointF(b.x() + 0.5, b.y() + 0.5));
      return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
    };
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at(from));
    QTest::mouseMove(view->viewport(), at((from + to) / 2));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at(to));
  }

  int CountShown(MessageCode code) const {
    int n = 0;
    for (const auto& m : shown) n += m.code == code;
    return n;
  }

  struct DialogCall {
    bool save;
    QString proposed;
  };

  QTemporaryDir dir;
  std::unique_ptr<TBrevantForm> form;
  std::deque<MessageAnswer> answers;
  std::vector<MessageRequest> shown;
  std::deque<QString> fileNames;
  std::vector<DialogCall> dialogs;
};

// The tests of one tool form, made on the window as the panel makes it.
template <class Tool>
class ToolFormTest : public ShellTest {
protected:
  std::unique_ptr<Tool> Make() { return std::make_unique<Tool>(form.get(), nullptr); }
};
