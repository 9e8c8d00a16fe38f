// The histogram's tool form and its chart.
#include "forms/HistoForm.h"

#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QValueAxis>

#include "forms/LUTForm.h"
#include "shell/SDIMain.h"

// ---- The chart ------------------------------------------------------------------

THistoForm::THistoForm(QWidget* parent) : QWidget(parent) {
  setObjectName("HistoForm");
  auto* chart = new QChart;
  chart->setTitle("Histogram");
  chart->legend()->hide();
  chart->setMargins(QMargins(0, 0, 5, 0));
  chart->setBackgroundRoundness(0);
  axisX_ = new QValueAxis(chart);
  axisY_ = new QValueAxis(chart);
  axisX_->setRange(0, 255);
  axisX_->setLabelFormat("%d");
  axisX_->setTickCount(3);  // 0, 127, 255: more labels do not fit the panel's width
  axisY_->setLabelFormat("%d");
  // Starts at 0..1; FitAxis raises the top to the tallest visible curve once tables are shown.
  axisY_->setRange(0, 1);
  chart->addAxis(axisX_, Qt::AlignBottom);
  chart->addAxis(axisY_, Qt::AlignLeft);
  const QColor colours[4] = {Qt::red, Qt::green, Qt::blue, Qt::black};
  // Series holds four lines; colours[k] matches Series[k], so index 3 is the black luminance line.
  for (size_t k = 0; k < Series.size(); ++k) {
    auto* s = new QLineSeries(chart);
    s->setColor(colours[k]);
    chart->addSeries(s);
    s->attachAxis(axisX_);
    s->attachAxis(axisY_);
    Series[k] = s;
  }
  HistoChart = new QChartView(chart, this);
  HistoChart->setRenderHint(QPainter::Antialiasing, false);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(HistoChart);
}

void THistoForm::ShowTables(const HistoLutsStru& tables) {
  for (size_t k = 0; k < Series.size(); ++k) {
    QList<QPointF> points;
    points.reserve(256);
    // One point per level 0..255; tables.Values[k] is read at every index, so each table must hold
    // at least 256 entries.
    for (int i = 0; i < 256; ++i) points.append(QPointF(i, tables.Values[k][size_t(i)]));
    Series[k]->replace(points);
  }
  FitAxis();
}

void THistoForm::FitAxis() {
  // Starting at 1 keeps a non-empty range when every visible curve is zero or none is visible.
  // Only visible series count, so hiding a tall curve rescales the axis to the others.
  qreal top = 1;
  for (const QLineSeries* s : Series)
    if (s->isVisible())
      for (const QPointF& p : s->points()) top = std::max(top, p.y());
  axisY_->setRange(0, top);
}

// ---- The tool form ----------------------------------------------------------------

TMenuHisto::TMenuHisto(TBrevantForm* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setObjectName("MenuHisto");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);

  HistoPan1 = new QWidget(this);
  HistoPan1->setMinimumHeight(150);
  // The layout is created with HistoPan1 as parent, which makes it that panel's layout; FormCreate
  // relies on this when it adds the chart.
  new QVBoxLayout(HistoPan1);
  HistoPan1->layout()->setContentsMargins(0, 0, 0, 0);
  v->addWidget(HistoPan1, 3);

  auto* checks = new QGridLayout;
  Histo_chk1 = new QCheckBox("R", this);
  Histo_chk2 = new QCheckBox("G", this);
  Histo_chk3 = new QCheckBox("B", this);
  Histo_chk4 = new QCheckBox("Luminance", this);
  checks->addWidget(Histo_chk1, 0, 0);
  checks->addWidget(Histo_chk2, 0, 1);
  checks->addWidget(Histo_chk3, 0, 2);
  checks->addWidget(Histo_chk4, 1, 0, 1, 3);
  v->addLayout(checks);

  auto* buttons = new QHBoxLayout;
  Histo_btn1 = new QPushButton("Predefined", this);
  Histo_btn2 = new QPushButton("User defined", this);
  auto* group = new QButtonGroup(this);
  for (QPushButton* b : {Histo_btn1, Histo_btn2}) {
    b->setCheckable(true);
    group->addButton(b);
    buttons->addWidget(b);
  }
  Histo_btn1->setChecked(true);
  v->addLayout(buttons);

  auto* interval = new QHBoxLayout;
  Histo_lab1 = new QLabel("Grouping interval", this);
  Histo_ed1 = new QSpinBox(this);
  Histo_ed1->setRange(histo::kGroupIntervalMin, histo::kGroupIntervalMax);
  Histo_ed1->setValue(histo::kGroupIntervalStart);
  interval->addWidget(Histo_lab1);
  interval->addWidget(Histo_ed1);
  v->addLayout(interval);

  Histo_LB1 = new QListWidget(this);
  for (const char* t : histo::kTransforms) Histo_LB1->addItem(t);
  Histo_LB2 = new QListWidget(this);
  Histo_LB2->hide();
  v->addWidget(Histo_LB1, 4);
  v->addWidget(Histo_LB2, 4);

  // FormCreate runs before any handler is connected, so filling the controls from the spec starts
  // none of them; it applies the restored state itself at its end.
  FormCreate();

  for (QListWidget* list : {Histo_LB1, Histo_LB2}) {
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(list, &QListWidget::itemSelectionChanged, this, [this, list] { Common_LBClick(list); });
  }
  for (QCheckBox* c : {Histo_chk1, Histo_chk2, Histo_chk3, Histo_chk4})
    connect(c, &QCheckBox::toggled, this, [this] { HistoClick(); });
  connect(group, &QButtonGroup::buttonClicked, this, [this] { HistoSelect(); });
  connect(Histo_ed1, &QSpinBox::valueChanged, this, [this](int n) {
    // Written straight into the library tables while they exist; with no tables the value is only
    // kept by the spin box.
    if (owner_->HistoLuts) owner_->HistoLuts->GroupInterval = n;
  });
  // The filter catches double clicks on "User defined", which a push button does not report as a
  // signal.
  Histo_btn2->installEventFilter(this);
}

TMenuHisto::~TMenuHisto() {
  // The callback captures this form, so it is cleared before the tables that FormCreate allocated
  // are freed.
  owner_->HistogramChartShow = nullptr;
  owner_->FreeHistogramLuts();
}

void TMenuHisto::FormCreate() {
  const HistoSpecStru& spec = owner_->HistoSpec;
  HistoForm = new THistoForm(HistoPan1);
  HistoPan1->layout()->addWidget(HistoForm);
  HistoForm->show();
  // Does nothing while HistoLuts is null, so a redraw request before allocation or after freeing
  // is harmless.
  owner_->HistogramChartShow = [this] {
    if (owner_->HistoLuts) HistoForm->ShowTables(*owner_->HistoLuts);
  };
  owner_->AllocHistogramLuts();
  // While set, HistoClick and Common_LBClick return at once, so the spec being read here is not
  // overwritten by the half-filled controls.
  updating_ = true;
  if (spec.HistoPresetIndex >= 0 && spec.HistoPresetIndex < Histo_LB1->count())
    Histo_LB1->setCurrentRow(spec.HistoPresetIndex);
  TLUTForm::ListTables(*owner_, Histo_LB2);
  // An index beyond a list that has shrunk selects nothing.
  if (spec.HistoUserIndex >= 0 && spec.HistoUserIndex < Histo_LB2->count()) Histo_LB2->setCurrentRow(spec.HistoUserIndex);
  if (spec.HistoUserMode) Histo_btn2->setChecked(true);
  Histo_chk1->setChecked(spec.HistoShowRed);
  Histo_chk2->setChecked(spec.HistoShowGreen);
  Histo_chk3->setChecked(spec.HistoShowBlue);
  Histo_chk4->setChecked(spec.HistoShowLuminance);
  updating_ = false;
  // With updating_ cleared, these two calls apply the restored state: which list shows and what it
  // selects, then which curves show and the axis.
  HistoSelect();
  HistoClick();
}

void TMenuHisto::HistoClick() {
  if (updating_) return;
  HistoSpecStru& spec = owner_->HistoSpec;
  const QCheckBox* boxes[4] = {Histo_chk1, Histo_chk2, Histo_chk3, Histo_chk4};
  bool* flags[4] = {&spec.HistoShowRed, &spec.HistoShowGreen, &spec.HistoShowBlue, &spec.HistoShowLuminance};
  for (size_t k = 0; k < 4; ++k) {
    HistoForm->Series[k]->setVisible(boxes[k]->isChecked());
    *flags[k] = HistoForm->Series[k]->isVisible();
  }
  HistoForm->FitAxis();
}

void TMenuHisto::HistoSelect() {
  const bool predefined = Histo_btn1->isChecked();
  Histo_LB1->setVisible(predefined);
  Histo_LB2->setVisible(!predefined);
  // Switching lists reruns the list click, so the spec's user mode follows the button pressed.
  Common_LBClick(predefined ? Histo_LB1 : Histo_LB2);
}

void TMenuHisto::Common_LBClick(QListWidget* list) {
  if (updating_) return;
  HistoSpecStru& spec = owner_->HistoSpec;
  // Nothing is built here: the next prepare builds.
  if (list == Histo_LB2) {
    spec.HistoUserMode = true;
    // An entry that no longer exists stays unselected and names nothing.
    if (Histo_LB2->count() == 0 || Histo_LB2->selectedItems().isEmpty()) return;
    const int index = TBrevantForm::SelectedListIndex(Histo_LB2, true);
    if (index >= 0) spec.HistoUserIndex = index;
    return;
  }
  // For the preset list, no selection (index below 0) leaves everything as it was: choosing
  // "Predefined" with no row selected keeps HistoUserMode true.
  const int index = TBrevantForm::SelectedListIndex(list, true);
  if (index < 0) return;
  spec.HistoUserMode = false;
  spec.HistoPresetIndex = index;
}

void TMenuHisto::HistoStrUserClick() {
  Histo_btn2->setChecked(true);
  HistoSelect();
  // A modal editor on the stack, given the user list; it is destroyed when exec returns.
  TLUTForm editor(owner_, Histo_LB2, window());
  editor.exec();
}

bool TMenuHisto::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Histo_btn2 && event->type() == QEvent::MouseButtonDblClick) {
    HistoStrUserClick();
    // Returning true consumes the double click, so the button never sees it as a second press.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
