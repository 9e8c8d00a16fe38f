// The automatic brush's dialog: shows ABrushSpec, keeps the mask boxes
// consistent, moves a shown grid with the slider, and writes the group back
// whichever way it closes.
#include "forms/ABrushForm.h"

#include <algorithm>

#include <QSignalBlocker>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "shell/SDIMain.h"
#include "shell/TxTrackBar.h"

// Builds the controls, loads them from ABrushSpec, and only then connects the handlers. So
// FormCreate's loading neither turns pages through Common_LBClick nor sends a grid to the main
// window.
TABrushForm::TABrushForm(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Automatic Brush Setup ...");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  layout->addLayout(top);

  ABrush_LB1 = new QListWidget(this);
  ABrush_LB1->addItems({"Line Strokes", "Filled circles (pointilize)", "Filled rectangles (mozaik)",
                        "Automatic flood fill"});
  top->addWidget(ABrush_LB1);

  // Pages are added in the order of ABrush_LB1's rows (lines, circles, rectangles, flood fill). So
  // a row index is also the page index that FormCreate and Common_LBClick pass to setCurrentIndex.
  ABrushBook1 = new QStackedWidget(this);
  top->addWidget(ABrushBook1, 1);
  auto* lines = new QWidget(ABrushBook1);
  auto* linesLayout = new QVBoxLayout(lines);
  ABrush_LB2 = new QListWidget(lines);
  ABrush_LB2->addItems({"Directed strokes", "Gradient strokes", "Contour tracking free",
                        "Contour tracking with forced direction"});
  linesLayout->addWidget(ABrush_LB2);
  auto* curve = new QFormLayout;
  ABCurve_edit = new QDoubleSpinBox(lines);
  ABCurve_edit->setRange(kCurvatureMin, kCurvatureMax);
  ABCurve_edit->setSingleStep(0.1);
  ABCurve_edit->setDecimals(2);
  curve->addRow("Gradient curvature:", ABCurve_edit);
  linesLayout->addLayout(curve);
  ABrushBook1->addWidget(lines);
  // Circles and rectangles take everything from the common settings.
  ABrushBook1->addWidget(new QWidget(ABrushBook1));
  ABrushBook1->addWidget(new QWidget(ABrushBook1));
  auto* flood = new QWidget(ABrushBook1);
  auto* floodLayout = new QVBoxLayout(flood);
  auto* tolerance = new QFormLayout;
  MW_ed1 = new QSpinBox(flood);
  MW_ed1->setRange(0, kToleranceMax);
  tolerance->addRow("Color tolerance:", MW_ed1);
  floodLayout->addLayout(tolerance);
  MW_chk1 = new QCheckBox("Use maximum filter to remove black holes", flood);
  MW_chk2 = new QCheckBox("Skip filling if mask under seed has max. value", flood);
  MW_chk3 = new QCheckBox("Show filling area for each seed.", flood);
  for (QCheckBox* c : {MW_chk1, MW_chk2, MW_chk3}) floodLayout->addWidget(c);
  MW_rbt1 = new QRadioButton("Inclusive   (default)", flood);
  MW_rbt2 = new QRadioButton("Exclusive", flood);
  MW_rbt3 = new QRadioButton("Global", flood);
  for (QRadioButton* r : {MW_rbt1, MW_rbt2, MW_rbt3}) floodLayout->addWidget(r);
  ABrushBook1->addWidget(flood);

  auto* jitterBox = new QGroupBox(this);
  auto* jitter = new QGridLayout(jitterBox);
  ABMoveAll = new QRadioButton("Start and end coordinates", jitterBox);
  ABMoveStart = new QRadioButton("Start coordinates", jitterBox);
  ABMoveEnd = new QRadioButton("End coordinates", jitterBox);
  jitter->addWidget(ABMoveAll, 0, 0);
  jitter->addWidget(ABMoveStart, 1, 0);
  jitter->addWidget(ABMoveEnd, 2, 0);
  ABrushJitter = new QSpinBox(jitterBox);
  ABrushJitter->setRange(0, kJitterMax);
  ABrushLoop = new QSpinBox(jitterBox);
  ABrushLoop->setRange(0, kLoopMax);
  jitter->addWidget(new QLabel("Jitter amount", jitterBox), 0, 1);
  jitter->addWidget(ABrushJitter, 0, 2);
  jitter->addWidget(new QLabel("Jitter repeat", jitterBox), 1, 1);
  jitter->addWidget(ABrushLoop, 1, 2);
  layout->addWidget(jitterBox);

  auto* grid = new QHBoxLayout;
  TrackGrid = new TxTrackBar(Qt::Horizontal, this);
  TrackGrid->setRange(kGridMin, kGridMax);
  LabGrid = new QLabel(this);
  // Wide enough for four digits, so the label keeps its width while the slider runs between
  // kGridMin and kGridMax.
  LabGrid->setMinimumWidth(LabGrid->fontMetrics().horizontalAdvance("0000"));
  grid->addWidget(new QLabel("Grid size", this));
  grid->addWidget(TrackGrid, 1);
  grid->addWidget(LabGrid);
  layout->addLayout(grid);

  ABrushNPix = new QCheckBox("Get new pixel value when jittered ", this);
  ABrushDPrev = new QCheckBox("Draw over previous brush stroke", this);
  ABrushClear = new QCheckBox("Clear image before rendering", this);
  ABHardMask = new QCheckBox("Perform stroke hard masking", this);
  ABClearMask = new QCheckBox("Clear mask befor rendering", this);
  ABRandSeed = new QCheckBox("Randomize initial seed position", this);
  for (QCheckBox* c : {ABrushNPix, ABrushDPrev, ABrushClear, ABHardMask, ABClearMask, ABRandSeed})
    layout->addWidget(c);

  Warning = new QLabel(
      "WARNING: Using high jitter repeate value and  big sized brushes with small grid size may "
      "significally increase drawing time !!!",
      this);
  Warning->setWordWrap(true);
  layout->addWidget(Warning);
  OK_btn = new QPushButton("OK", this);
  OK_btn->setDefault(true);
  layout->addWidget(OK_btn, 0, Qt::AlignRight);

  FormCreate();

  connect(ABrush_LB1, &QListWidget::itemSelectionChanged, this, [this] { Common_LBClick(ABrush_LB1); });
  connect(ABrush_LB2, &QListWidget::itemSelectionChanged, this, [this] { Common_LBClick(ABrush_LB2); });
  connect(TrackGrid, &QSlider::valueChanged, this, &TABrushForm::TrackGridChange);
  // Only these three boxes take part in CheckBoxClick's rules. clicked is emitted for a user's
  // click, not for setChecked, so the boxes CheckBoxClick changes do not call it again.
  for (QCheckBox* c : {ABrushDPrev, ABHardMask, ABClearMask})
    connect(c, &QCheckBox::clicked, this, [this, c] { CheckBoxClick(c); });
  // Only OK accepts. Escape or the window's close button go through reject, and done writes the
  // controls back in either case.
  connect(OK_btn, &QPushButton::clicked, this, &QDialog::accept);
}

void TABrushForm::FormCreate() {
  const ABrushSpecStru& a = form_->ABrushSpec;
  // A stored style outside the list's rows is clamped: with four rows, a StrokeStyle of 7 shows
  // row 3 and a negative one row 0. The row, the list's Tag and the page are set together so they
  // agree from the start.
  const int style = std::clamp(a.StrokeStyle, 0, ABrush_LB1->count() - 1);
  ABrush_LB1->setCurrentRow(style);
  TBrevantForm::SetWidgetTag(ABrush_LB1, style);
  ABrushBook1->setCurrentIndex(style);
  const int line = std::clamp(a.LineStyle, 0, ABrush_LB2->count() - 1);
  ABrush_LB2->setCurrentRow(line);
  TBrevantForm::SetWidgetTag(ABrush_LB2, line);
  ABCurve_edit->setValue(a.Curvature);
  MW_ed1->setValue(a.FloodTolerance);
  MW_chk1->setChecked(a.MaxFilter);
  MW_chk2->setChecked(a.SkipFull);
  // Below, a FloodMode of 1 or 2 checks Exclusive or Global, and a MoveMode of 1 or 2 checks Start
  // or End. Any other value, 0 included, checks the first button of its group, and WriteBack
  // reverses this mapping.
  MW_chk3->setChecked(a.ShowFill);
  (a.FloodMode == 1 ? MW_rbt2 : a.FloodMode == 2 ? MW_rbt3 : MW_rbt1)->setChecked(true);
  (a.MoveMode == 1 ? ABMoveStart : a.MoveMode == 2 ? ABMoveEnd : ABMoveAll)->setChecked(true);
  ABrushJitter->setValue(a.Jitter);
  ABrushLoop->setValue(a.Loop);
  {
    // Keeps loading from reaching TrackGridChange, which would otherwise push the stored spacing
    // into the main window's shown grid whenever FormCreate runs with the handlers connected.
    const QSignalBlocker quiet(TrackGrid);
    TrackGrid->setValue(a.Grid);
  }
  // Reads the slider rather than a.Grid, because setValue clamps to kGridMin..kGridMax. A stored
  // Grid of 0 therefore shows 2, which is also the value WriteBack will store.
  LabGrid->setText(QString::number(TrackGrid->value()));
  ABrushNPix->setChecked(a.NewPixel);
  ABrushDPrev->setChecked(a.DrawPrev);
  ABrushClear->setChecked(a.ClearImage);
  ABHardMask->setChecked(a.HardMask);
  ABClearMask->setChecked(a.ClearMask);
  ABRandSeed->setChecked(a.RandomSeed);
}

void TABrushForm::Common_LBClick(QListWidget* list) {
  // A negative index leaves the page as it is; for ABrush_LB2 nothing more happens here.
  const int index = TBrevantForm::SelectedListIndex(list, true);
  if (list == ABrush_LB1 && index >= 0) ABrushBook1->setCurrentIndex(index);
}

void TABrushForm::TrackGridChange(int value) {
  form_->ChangeAutoBrushGrid(value);
  LabGrid->setText(QString::number(value));
}

void TABrushForm::CheckBoxClick(QCheckBox* box) {
  // Drawing over the previous stroke excludes hard masking and needs the mask cleared, so checking
  // hard masking or unchecking mask clearing turns it off. Unchecking DrawPrev or HardMask, or
  // checking ClearMask, changes nothing.
  if (box == ABrushDPrev && ABrushDPrev->isChecked()) {
    ABHardMask->setChecked(false);
    ABClearMask->setChecked(true);
  } else if (box == ABHardMask && ABHardMask->isChecked()) {
    ABrushDPrev->setChecked(false);
  } else if (box == ABClearMask && !ABClearMask->isChecked()) {
    ABrushDPrev->setChecked(false);
  }
}

void TABrushForm::WriteBack() {
  ABrushSpecStru& a = form_->ABrushSpec;
  // currentRow is -1 when a list has no current row, and that case is stored as 0.
  a.StrokeStyle = std::max(0, ABrush_LB1->currentRow());
  a.LineStyle = std::max(0, ABrush_LB2->currentRow());
  a.Curvature = ABCurve_edit->value();
  a.FloodTolerance = MW_ed1->value();
  a.MaxFilter = MW_chk1->isChecked();
  a.SkipFull = MW_chk2->isChecked();
  a.ShowFill = MW_chk3->isChecked();
  a.FloodMode = MW_rbt2->isChecked() ? 1 : MW_rbt3->isChecked() ? 2 : 0;
  // FormCreate checks one of the three auto-exclusive buttons, so End gives 2, Start 1 and All 0,
  // matching FormCreate's mapping.
  a.MoveMode = 2 * ABMoveEnd->isChecked() + ABMoveStart->isChecked();
  a.Jitter = ABrushJitter->value();
  a.Loop = ABrushLoop->value();
  a.Grid = TrackGrid->value();
  a.NewPixel = ABrushNPix->isChecked();
  a.DrawPrev = ABrushDPrev->isChecked();
  a.ClearImage = ABrushClear->isChecked();
  a.HardMask = ABHardMask->isChecked();
  a.ClearMask = ABClearMask->isChecked();
  a.RandomSeed = ABRandSeed->isChecked();
}

void TABrushForm::done(int result) {
  // OK, Escape and the window's close button all run through done. The group is written before the
  // dialog hides and exec returns, whatever the result.
  WriteBack();
  QDialog::done(result);
}
