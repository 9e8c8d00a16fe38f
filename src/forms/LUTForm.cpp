// The lookup-table curve editor.
#include "forms/LUTForm.h"

#include <QAreaSeries>
#include <QChart>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "shell/SDIMain.h"
#include "shell/TColor.h"

// ---- The chart ------------------------------------------------------------------

TLutChartView::TLutChartView(QChart* chart, TLUTForm* dialog, QWidget* parent)
    : QChartView(chart, parent), dialog_(dialog) {
  // Left drags zoom the bottom axis only; the dialog pins the left axis to 0..255.
  setRubberBand(QChartView::HorizontalRubberBand);
  setCursor(Qt::CrossCursor);
  setMouseTracking(true);
}

void TLutChartView::SetRubberLine(bool shown, QPoint from, QPoint to) {
  lineShown_ = shown;
  from_ = from;
  to_ = to;
  viewport()->update();
}

void TLutChartView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    QChartView::mousePressEvent(e);
    return;
  }
  // Other buttons start a drawn piece. The event is accepted here and not passed on, so the chart
  // view never sees the press.
  dialog_->ChartMouseDown(e->button(), e->position().toPoint());
  e->accept();
}

void TLutChartView::mouseMoveEvent(QMouseEvent* e) {
  // Every move goes to the dialog, drawing or not, so the X and Y labels follow the cursor. The
  // base class still gets it for its rubber band.
  dialog_->ChartMouseMove(e->position().toPoint());
  QChartView::mouseMoveEvent(e);
}

void TLutChartView::mouseReleaseEvent(QMouseEvent* e) {
  // A release that ends a drawn piece is the piece's; the view's own would
  // zoom out on the right button.
  if (dialog_->ChartMouseUp(e->position().toPoint())) {
    e->accept();
    return;
  }
  // A non-left release that ends no piece is dropped.
  if (e->button() == Qt::LeftButton) QChartView::mouseReleaseEvent(e);
}

void TLutChartView::drawForeground(QPainter* painter, const QRectF& rect) {
  QChartView::drawForeground(painter, rect);
  if (!lineShown_) return;
  // Over the curve and the background alike: a dark line on a light one.
  const QLineF line(mapToScene(from_), mapToScene(to_));
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(QPen(Qt::white, 3));
  painter->drawLine(line);
  painter->setPen(QPen(Qt::black, 1));
  painter->drawLine(line);
  painter->restore();
}

// ---- The dialog ----------------------------------------------------------------

TLUTForm::TLUTForm(TBrevantForm* owner, QListWidget* histoList, QWidget* parent)
    : QDialog(parent), owner_(owner), histoList_(histoList) {
  setObjectName("LUTForm");
  setWindowTitle("User defined LUT...");
  // Wide enough for the chart's title to show whole beside the list.
  setFixedSize(700, 430);

  auto* chart = new QChart;
  chart->setTitle("LUT definition (use right mouse button for drawing)");
  chart->legend()->hide();
  chart->setAnimationOptions(QChart::GridAxisAnimations);
  // upper_ is the area's only boundary line, so the area fills from the curve down to the axis.
  // ShowCurve changes the curve by replacing upper_'s points.
  upper_ = new QLineSeries(chart);
  Series1 = new QAreaSeries(upper_);
  Series1->setBrush(FromTColor(10485760));
  Series1->setPen(QPen(Qt::red, 1));
  chart->addSeries(Series1);
  auto* axisX = new QValueAxis(chart);
  auto* axisY = new QValueAxis(chart);
  axisX->setRange(0, 255);
  axisX->setLabelFormat("%d");
  axisY->setRange(0, 255);
  axisY->setLabelFormat("%d");
  chart->addAxis(axisX, Qt::AlignBottom);
  chart->addAxis(axisY, Qt::AlignLeft);
  Series1->attachAxis(axisX);
  Series1->attachAxis(axisY);
  // The left axis stays 0..255 whatever the zoom does to the other.
  connect(axisY, &QValueAxis::rangeChanged, this, [axisY](qreal lo, qreal hi) {
    // The range is reset only when it differs, so the rangeChanged signal that setRange itself
    // emits passes without resetting again.
    if (lo != 0 || hi != 255) axisY->setRange(0, 255);
  });
  LUTChart = new TLutChartView(chart, this, this);

  UserList = new QListWidget(this);
  UserList->setSelectionMode(QAbstractItemView::SingleSelection);
  Label3 = new QLabel(this);
  Label3->setWordWrap(true);
  Save_btn = new QPushButton("Save", this);
  OK_btn = new QPushButton("OK", this);
  TBrevantForm::SetWidgetTag(OK_btn, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(UserList, 1);
  right->addWidget(Label3);
  right->addWidget(Save_btn);
  right->addWidget(OK_btn);

  auto* top = new QHBoxLayout;
  top->addWidget(LUTChart, 1);
  top->addLayout(right);

  const char* captions[5] = {"Default", "Clear all", "Clear left", "Clear right", "Invert"};
  auto* bottom = new QHBoxLayout;
  // Tags 0 to 4 are the cases of Button1Click, in caption order.
  for (int tag = 0; tag < 5; ++tag) {
    QPushButton* b = new QPushButton(captions[tag], this);
    TBrevantForm::SetWidgetTag(b, tag);
    connect(b, &QPushButton::clicked, this, [this, tag] { Button1Click(tag); });
    bottom->addWidget(b);
    Buttons[size_t(tag)] = b;
  }
  Label1 = new QLabel("X = ", this);
  Label2 = new QLabel("Y = ", this);
  for (QLabel* l : {Label1, Label2}) {
    // A fixed minimum width keeps the bottom row from shifting as the numbers change length.
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance("Y = 0000"));
    bottom->addWidget(l);
  }

  auto* v = new QVBoxLayout(this);
  v->addLayout(top, 1);
  v->addLayout(bottom);

  // This runs before UserList's selection signal is connected, so the row FormCreate selects loads
  // once, through its explicit UserListClick call.
  FormCreate();

  connect(UserList, &QListWidget::itemSelectionChanged, this, [this] { UserListClick(); });
  connect(Save_btn, &QPushButton::clicked, this, [this] { Save_btnClick(); });
  connect(OK_btn, &QPushButton::clicked, this, [this] { OK_btnClick(); });
}

void TLUTForm::ListTables(TBrevantForm& owner, QListWidget* list) {
  const int kind = UserKindIndex(ufLut);
  if (kind < 0) return;
  // Each file of the LUT kind adds one item, so list row n stands for file n of UserLists.
  for (const QString& path : owner.UserLists[size_t(kind)]) list->addItem(LoadUserFile(path, ".LUT", false, owner.Blocks()));
}

void TLUTForm::FormCreate() {
  drawing_ = false;
  lineShown_ = false;
  // This writes the identity to the owner's LutTableBlock as well, so opening the dialog resets
  // the table in force before any file is chosen.
  ResetLutCurve();
  const int kind = UserKindIndex(ufLut);
  if (kind < 0 || owner_->UserLists[size_t(kind)].isEmpty()) return;
  ListTables(*owner_, UserList);
  const int index = owner_->HistoSpec.HistoUserIndex;
  // With no valid stored index, no row is selected, and UserListClick then returns with the curve
  // still the identity.
  if (index >= 0 && index < UserList->count()) UserList->setCurrentRow(index);
  UserListClick();
}

void TLUTForm::ShowCurve() {
  QList<QPointF> points;
  points.reserve(256);
  for (int x = 0; x < 256; ++x) points.append(QPointF(x, curve_[size_t(x)]));
  upper_->replace(points);
}

void TLUTForm::ResetLutCurve() {
  for (int x = 0; x < 256; ++x) {
    owner_->LutTableBlock[size_t(x)] = x;
    curve_[size_t(x)] = x;
  }
  ShowCurve();
  Label3->clear();
}

void TLUTForm::UserListClick() {
  const int kind = UserKindIndex(ufLut);
  if (kind < 0 || UserList->count() == 0 || UserList->selectedItems().isEmpty()) return;
  const int n = UserList->row(UserList->selectedItems().first());
  const QStringList& files = owner_->UserLists[size_t(kind)];
  if (n < 0 || n >= files.size()) return;
  Label3->setText(LoadUserFile(files[n], ".LUT", true, owner_->Blocks()));
  // The histogram form's list follows to the same row, provided it has that row.
  if (histoList_ && n < histoList_->count()) histoList_->setCurrentRow(n);
  // The curve is copied from the owner's LutTableBlock after the LoadUserFile call that is passed
  // true.
  for (int x = 0; x < 256; ++x) curve_[size_t(x)] = owner_->LutTableBlock[size_t(x)];
  ShowCurve();
}

void TLUTForm::Button1Click(int tag) {
  // The buttons change only the curve; the owner's table changes on OK or Save. Tag 2 clears
  // levels 0 to 127, tag 3 clears 128 to 255, and tag 4 maps y to 255 - y.
  for (int x = 0; x < 256; ++x) {
    double& y = curve_[size_t(x)];
    switch (tag) {
      case 0: y = x; break;
      case 1: y = 0; break;
      case 2: if (x < 128) y = 0; break;
      case 3: if (x >= 128) y = 0; break;
      case 4: y = 255 - y; break;
      default: break;
    }
  }
  ShowCurve();
}

void TLUTForm::CurveToTable() {
  // Truncation, not rounding, so 127.9 gives 127.
  for (int x = 0; x < 256; ++x) owner_->LutTableBlock[size_t(x)] = int32_t(std::trunc(curve_[size_t(x)]));
}

void TLUTForm::OK_btnClick() {
  CurveToTable();
  // The table in force is now this one, no file's: "User defined" applies
  // it until a file is chosen again, rather than reading one over it.
  owner_->HistoSpec.HistoUserIndex = -1;
  if (histoList_) {
    const QSignalBlocker quiet(histoList_);
    histoList_->clearSelection();
  }
  accept();
}

void TLUTForm::Save_btnClick() {
  CurveToTable();
  const int kind = UserKindIndex(ufLut);
  if (kind < 0) return;
  // A copy, not a reference: the save's rescan replaces the list, and the old paths are needed to
  // find the moved entries.
  const QStringList before = owner_->UserLists[size_t(kind)];
  owner_->UserSaveKind = ufLut;
  // On cancel, both lists stay as they were, but the table has already taken the curve.
  if (!owner_->ShowDialog(dlgUserSave)) return;
  // The save rescans the folder: both lists show the new table at once, and
  // the entries chosen keep their files, whose places may have moved.
  const QStringList& after = owner_->UserLists[size_t(kind)];
  // Finds an entry's old path in the new list. With before [a, c], index 1 (c) and after [a, b,
  // c], the result is 2; no selection or a missing path gives -1.
  auto moved = [&](int index) { return index >= 0 && index < before.size() ? int(after.indexOf(before[index])) : -1; };
  auto relist = [&](QListWidget* list, int selected) {
    // Blocked so that clearing and reselecting do not fire UserListClick, which would load a
    // file's table over the curve just saved.
    const QSignalBlocker quiet(list);
    list->clear();
    ListTables(*owner_, list);
    if (selected >= 0) list->setCurrentRow(selected);
  };
  relist(UserList, moved(UserList->currentRow()));
  int& chosen = owner_->HistoSpec.HistoUserIndex;
  chosen = moved(chosen);
  if (histoList_) relist(histoList_, chosen);
}

// ---- Drawing ---------------------------------------------------------------------

double TLUTForm::ChartX(int column) const {
  QChart* chart = LUTChart->chart();
  // A viewport column is mapped through scene and chart coordinates to an axis value; only x is
  // used, so the row is 0.
  return chart->mapToValue(chart->mapFromScene(LUTChart->mapToScene(QPoint(column, 0)))).x();
}

double TLUTForm::ChartY(int row) const {
  QChart* chart = LUTChart->chart();
  return chart->mapToValue(chart->mapFromScene(LUTChart->mapToScene(QPoint(0, row)))).y();
}

void TLUTForm::ChartMouseDown(Qt::MouseButton button, QPoint at) {
  // The left button belongs to the zoom.
  if (button == Qt::LeftButton) return;
  drawing_ = true;
  lineStart_ = lineEnd_ = at;
}

void TLUTForm::ChartMouseMove(QPoint at) {
  Label1->setText(QString("X = %1").arg(int(ChartX(at.x()))));
  Label2->setText(QString("Y = %1").arg(int(ChartY(at.y()))));
  if (!drawing_) return;
  lineEnd_ = at;
  lineShown_ = true;
  LUTChart->SetRubberLine(true, lineStart_, lineEnd_);
}

bool TLUTForm::ChartMouseUp(QPoint at) {
  if (!drawing_) return false;
  drawing_ = false;
  lineShown_ = false;
  LUTChart->SetRubberLine(false, lineStart_, lineEnd_);
  // A vertical stroke has no slope: nothing is drawn.
  if (at.x() == lineStart_.x()) return true;
  lineEnd_ = at;
  // The slope is in pixel rows per column. For example, from (100,200) to (110,180) the slope is
  // -2; the loop starts at the left end (100,200) with n = 10, and k = 3 gives row floor(-6) + 200
  // = 194.
  const double slope = double(lineEnd_.y() - lineStart_.y()) / double(lineEnd_.x() - lineStart_.x());
  // The slope is the same whichever end comes first, so walking right from the left end covers
  // strokes drawn in either direction.
  const QPoint left = lineEnd_.x() < lineStart_.x() ? lineEnd_ : lineStart_;
  const int n = std::abs(lineEnd_.x() - lineStart_.x());
  for (int k = 0; k <= n; ++k) {
    // Each pixel column becomes a level. Where a column spans several levels, the levels in
    // between keep their old values; where columns share a level, the last one wins.
    const int level = int(ChartX(left.x() + k));
    const int row = int(std::floor(k * slope) + left.y());
    // The stroke may run past the plot; rows above or below it map outside 0..255 and are clamped.
    const double value = std::clamp(ChartY(row), 0.0, 255.0);
    // Input level 0 is never drawn: only the buttons and a file set it.
    if (level >= 1 && level <= 255) curve_[size_t(level)] = value;
  }
  ShowCurve();
  return true;
}
