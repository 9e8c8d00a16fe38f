// "User defined LUT...": the histogram's user lookup table (the main
// window's LutTableBlock) drawn as a curve. The right mouse button draws a
// straight piece of the curve, the left one zooms in across the chart; the
// buttons start from simple shapes, the list loads a stored ".LUT" table,
// "Save" stores the curve as one, "OK" writes it into the table and closes.
#pragma once

#include <QChartView>
#include <QDialog>
#include <array>

class QAreaSeries;
class QLabel;
class QLineSeries;
class QListWidget;
class QPushButton;
class QValueAxis;
class TBrevantForm;
class TLUTForm;

// The chart of the curve: hands the mouse to the dialog, keeps the left
// button's horizontal zoom, and paints the rubber line of a piece being
// drawn over the chart.
class TLutChartView : public QChartView {
  Q_OBJECT
public:
  TLutChartView(QChart* chart, TLUTForm* dialog, QWidget* parent);
  // The rubber line, in the view's pixels; hidden while !shown.
  void SetRubberLine(bool shown, QPoint from, QPoint to);

protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
  TLUTForm* dialog_;
  bool lineShown_ = false;
  QPoint from_, to_;
};

class TLUTForm : public QDialog {
  Q_OBJECT
public:
  // histoList: the histogram tool form's list of user tables, kept in step
  // with this one's (may be null).
  TLUTForm(TBrevantForm* owner, QListWidget* histoList, QWidget* parent);

  TLutChartView* LUTChart = nullptr;
  QAreaSeries* Series1 = nullptr;
  QListWidget* UserList = nullptr;
  QLabel* Label3 = nullptr;  // the loaded file's description
  QPushButton* Save_btn = nullptr;
  QPushButton* OK_btn = nullptr;
  // Button1..Button5, Tags 0..4: "Default", "Clear all", "Clear left",
  // "Clear right", "Invert".
  std::array<QPushButton*, 5> Buttons{};
  QLabel* Label1 = nullptr;  // "X = "
  QLabel* Label2 = nullptr;  // "Y = "

  // Point x of the curve: the output level of input level x.
  double CurveAt(int x) const { return curve_[size_t(x)]; }

  // The descriptions of the user's .LUT files appended to list, in the
  // order of the main window's list of them.
  static void ListTables(TBrevantForm& owner, QListWidget* list);

  void FormCreate();
  // The identity, into the curve and into the main window's table.
  void ResetLutCurve();
  void UserListClick();
  void Button1Click(int tag);
  // The curve into the main window's table, which becomes the one "User
  // defined" applies: no file stays selected to be read over it.
  void OK_btnClick();
  // The curve into the table and saved as a .LUT file; both lists then
  // show the files as the save left them.
  void Save_btnClick();

  // The chart's x and y values at a column and a row of the view.
  double ChartX(int column) const;
  double ChartY(int row) const;

  // The mouse over the chart, in the view's pixels.
  void ChartMouseDown(Qt::MouseButton button, QPoint at);
  void ChartMouseMove(QPoint at);
  // True when the release ended a piece being drawn.
  bool ChartMouseUp(QPoint at);
  bool Drawing() const { return drawing_; }

private:
  void ShowCurve();
  void CurveToTable();
  TBrevantForm* owner_;
  QListWidget* histoList_;
  QLineSeries* upper_ = nullptr;
  std::array<double, 256> curve_{};
  bool drawing_ = false;
  bool lineShown_ = false;
  QPoint lineStart_, lineEnd_;
};
