// The lookup-table curve editor: the shapes of its buttons, "OK" and
// "Save", the user list, and straight pieces drawn with the mouse on the
// real chart.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "ShellFixture.h"
#include "forms/LUTForm.h"
#include "forms/UserSaveForm.h"

namespace {

class LUTFormTest : public ShellTest {
protected:
  // The editor, shown, with the main window's table filled with something
  // else first.
  std::unique_ptr<TLUTForm> Open(QListWidget* histoList = nullptr) {
    for (int32_t& v : form->LutTableBlock) v = 77;
    auto editor = std::make_unique<TLUTForm>(form.get(), histoList, nullptr);
    editor->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    return editor;
  }

  static std::array<double, 256> Curve(const TLUTForm& e) {
    std::array<double, 256> c{};
    for (int x = 0; x < 256; ++x) c[size_t(x)] = e.CurveAt(x);
    return c;
  }

  // The first column of the view whose chart x value has the whole part
  // `level`, and a row whose chart y value is `value` give or take a row.
  static int Column(const TLUTForm& e, int level) {
    for (int col = 0; col < e.LUTChart->viewport()->width(); ++col)
      if (int(e.ChartX(col)) == level && e.ChartX(col) >= 0) return col;
    ADD_FAILURE() << "no column shows level " << level;
    return 0;
  }
  static int Row(const TLUTForm& e, double value) {
    int best = 0;
    for (int row = 0; row < e.LUTChart->viewport()->height(); ++row)
      if (std::abs(e.ChartY(row) - value) < std::abs(e.ChartY(best) - value)) best = row;
    return best;
  }

  // A piece drawn with the right button from one point of the view to another.
  static void Draw(TLUTForm& e, QPoint from, QPoint to, Qt::MouseButton button = Qt::RightButton) {
    QWidget* vp = e.LUTChart->viewport();
    QTest::mousePress(vp, button, {}, from);
    QTest::mouseMove(vp, (from + to) / 2);
    QTest::mouseMove(vp, to);
    QTest::mouseRelease(vp, button, {}, to);
  }
};

// Opening sets the table to the identity; the buttons shape the curve and
// "OK" writes it, truncated, into the table.
TEST_F(LUTFormTest, TheButtonsShapeTheCurveAndOKWritesIt) {
  auto e = Open();
  for (int x = 0; x < 256; ++x) ASSERT_EQ(form->LutTableBlock[size_t(x)], x) << "opening writes the identity";
  EXPECT_EQ(e->windowTitle(), "User defined LUT...");
  EXPECT_EQ(e->UserList->count(), 0);
  auto press = [&](int tag) { QTest::mouseClick(e->Buttons[size_t(tag)], Qt::LeftButton); };
  press(1);  // "Clear all"
  press(0);  // "Default"
  press(4);  // "Invert"
  for (int x = 0; x < 256; ++x) ASSERT_EQ(e->CurveAt(x), 255 - x) << "inverted at " << x;
  press(4);
  for (int x = 0; x < 256; ++x) ASSERT_EQ(e->CurveAt(x), x) << "inverted twice at " << x;
  press(3);  // "Clear right"
  EXPECT_EQ(e->CurveAt(127), 127);
  EXPECT_EQ(e->CurveAt(128), 0);
  press(0);
  press(2);  // "Clear left"
  QTest::mouseClick(e->OK_btn, Qt::LeftButton);
  EXPECT_FALSE(e->isVisible());
  for (int x = 0; x < 256; ++x) ASSERT_EQ(form->LutTableBlock[size_t(x)], x < 128 ? 0 : x) << "level " << x;
}

// "Save" writes the curve into the table and stores it as a .LUT file; the
// dialog stays open. The list loads a file into curve and table, shows its
// description and selects the same entry in the histogram's list.
TEST_F(LUTFormTest, SaveStoresTheCurveAndTheListLoadsIt) {
  const QString folder = Path("userdef");
  QDir().mkpath(folder);
  form->DirectorySpec.ImageUser = folder;
  form->UserLists = ScanUserFiles(folder);
  auto e = Open();
  QTest::mouseClick(e->Buttons[4], Qt::LeftButton);  // "Invert"
  QTimer::singleShot(0, [] {
    auto* d = qobject_cast<TUserSave*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->FileName->setCurrentText("down");
    d->FilterName->setText("downhill");
    QTest::mouseClick(d->OKbtn, Qt::LeftButton);
  });
  QTest::mouseClick(e->Save_btn, Qt::LeftButton);
  EXPECT_TRUE(e->isVisible());
  EXPECT_EQ(form->LutTableBlock[10], 245);
  e.reset();

  QListWidget histoList;
  histoList.addItems({"downhill"});
  form->HistoSpec.HistoUserIndex = 0;
  e = Open(&histoList);  // the table goes to the identity first, then the file
  ASSERT_EQ(e->UserList->count(), 1);
  EXPECT_EQ(e->Label3->text().trimmed(), "downhill");
  EXPECT_EQ(form->LutTableBlock[10], 245);
  EXPECT_EQ(e->CurveAt(0), 255);
  EXPECT_EQ(histoList.currentRow(), 0);
}

// A piece drawn with the right button sets the levels under it from the
// chart's values, the same whichever way it was drawn; the left button
// draws nothing; a move with no button only updates the readouts; a
// vertical stroke changes nothing.
TEST_F(LUTFormTest, APieceDrawnWithTheRightButtonSetsTheLevelsUnderIt) {
  auto e = Open();
  const QPoint a(Column(*e, 40), Row(*e, 200)), b(Column(*e, 120), Row(*e, 60));
  Draw(*e, a, b);
  const auto leftToRight = Curve(*e);
  EXPECT_FALSE(e->Drawing());
  EXPECT_NEAR(leftToRight[40], 200, 3);
  EXPECT_NEAR(leftToRight[120], 60, 3);
  EXPECT_NEAR(leftToRight[80], 130, 4);
  EXPECT_EQ(leftToRight[39], 39);
  EXPECT_EQ(leftToRight[121], 121);

  QTest::mouseClick(e->Buttons[0], Qt::LeftButton);
  Draw(*e, b, a);
  EXPECT_EQ(Curve(*e), leftToRight);

  QTest::mouseClick(e->Buttons[0], Qt::LeftButton);
  const auto identity = Curve(*e);
  Draw(*e, QPoint(a.x(), a.y()), QPoint(a.x(), b.y()));
  EXPECT_EQ(Curve(*e), identity) << "a vertical stroke";

  QTest::mouseMove(e->LUTChart->viewport(), b);
  EXPECT_EQ(e->Label1->text(), QString("X = %1").arg(int(e->ChartX(b.x()))));
  EXPECT_EQ(e->Label2->text(), QString("Y = %1").arg(int(e->ChartY(b.y()))));
  EXPECT_EQ(e->Label1->text(), "X = 120");
  EXPECT_EQ(Curve(*e), identity) << "a move without a button";

  Draw(*e, a, b, Qt::LeftButton);
  EXPECT_FALSE(e->Drawing());
  EXPECT_EQ(Curve(*e), identity) << "the left button zooms and draws nothing";
}

// Level 0 is never drawn, even by a piece over the axis' left end; values
// above and below the axis are held to 255 and 0.
TEST_F(LUTFormTest, DrawingKeepsLevelZeroAndHoldsValuesToTheAxis) {
  auto e = Open();
  QWidget* vp = e->LUTChart->viewport();
  QTest::mouseClick(e->Buttons[1], Qt::LeftButton);  // "Clear all"
  const int row = Row(*e, 150);
  Draw(*e, QPoint(2, row), QPoint(Column(*e, 30), row));
  EXPECT_EQ(e->CurveAt(0), 0);
  EXPECT_NEAR(e->CurveAt(1), 150, 2);
  EXPECT_NEAR(e->CurveAt(30), 150, 2);

  const int above = Row(*e, 255) - 15, below = Row(*e, 0) + 15;
  ASSERT_GT(e->ChartY(above), 255);
  ASSERT_LT(e->ChartY(below), 0);
  ASSERT_LT(below, vp->height());
  Draw(*e, QPoint(Column(*e, 60), above), QPoint(Column(*e, 90), above));
  Draw(*e, QPoint(Column(*e, 100), below), QPoint(Column(*e, 130), below));
  for (int x = 60; x <= 90; ++x) EXPECT_EQ(e->CurveAt(x), 255) << "level " << x;
  for (int x = 100; x <= 130; ++x) EXPECT_EQ(e->CurveAt(x), 0) << "level " << x;
}

}  // namespace
