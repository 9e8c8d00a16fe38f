// The pixel-shifting action's tool form.
#include "forms/ShiftForm.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

#include "painting/Pixellib.h"
#include "shell/SDIMain.h"

namespace {

// One direction button: its object name, the arrow shown on it, and the step it adds to DX and DY.
struct DirectionEntry {
  const char* Name;
  const char* Glyph;
  int DX, DY;  // the step; the centre entry is handled apart
};

// Index = the button's Tag. y grows upwards: "N" moves the picture up.
constexpr DirectionEntry kDirections[9] = {
    {"ShiftNW", "\u2196", -1, 1}, {"ShiftN", "\u2191", 0, 1},  {"ShiftNE", "\u2197", 1, 1},
    {"ShiftW", "\u2190", -1, 0},  {"Shift00", "\u2022", 0, 0}, {"ShiftE", "\u2192", 1, 0},
    {"ShiftSW", "\u2199", -1, -1}, {"ShiftS", "\u2193", 0, -1}, {"ShiftSE", "\u2198", 1, -1},
};

// The shift has no limit of its own; at the ends of the integers it stops
// rather than overflowing.
int32_t Step(int32_t v, int d) {
  // Adding in 64 bits cannot overflow, so the clamp sees the true sum: DX at INT32_MAX plus 1
  // gives 2^31, clamped back to INT32_MAX.
  const int64_t r = int64_t(v) + d;
  return int32_t(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

}  // namespace

TMenuShift::TMenuShift(TBrevantForm* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setObjectName("MenuShift");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);

  Shift_LB1 = new QListWidget(this);
  // The rows follow kPaintModes in order, so a row's index is the paint mode stored in Kind.
  for (const PaintModeEntry& e : kPaintModes) Shift_LB1->addItem(e.Caption);
  Shift_LB1->setSelectionMode(QAbstractItemView::SingleSelection);
  v->addWidget(Shift_LB1, 3);

  auto* arrows = new QGridLayout;
  arrows->setSpacing(0);
  // Tag t goes to row t / 3 and column t % 3, so the table's order lays out a compass with tag 4,
  // the centre, in the middle.
  for (int tag = 0; tag < 9; ++tag) {
    auto* b = new QToolButton(this);
    b->setObjectName(kDirections[tag].Name);
    b->setText(QString::fromUtf8(kDirections[tag].Glyph));
    b->setAutoRaise(true);
    TBrevantForm::SetWidgetTag(b, tag);
    Buttons[size_t(tag)] = b;
    arrows->addWidget(b, tag / 3, tag % 3);
    // The handler reads the Tag back from the button when it is clicked, rather than capturing the
    // loop's value.
    connect(b, &QToolButton::clicked, this, [this, b] { Shift00Click(TBrevantForm::WidgetTag(b)); });
  }
  auto* shiftRow = new QHBoxLayout;
  shiftRow->addLayout(arrows);
  auto* labels = new QGridLayout;
  labels->addWidget(new QLabel("X:", this), 0, 0);
  ShiftLR = new QLabel("0", this);
  labels->addWidget(ShiftLR, 0, 1);
  labels->addWidget(new QLabel("Y:", this), 1, 0);
  ShiftUD = new QLabel("0", this);
  labels->addWidget(ShiftUD, 1, 1);
  shiftRow->addLayout(labels);
  v->addLayout(shiftRow);

  auto* zero = new QGroupBox("Zero gradient", this);
  auto* zv = new QHBoxLayout(zero);
  zv->setContentsMargins(4, 2, 4, 2);
  Shift_rbt1 = new QRadioButton("Lowest", zero);
  Shift_rbt2 = new QRadioButton("Highest", zero);
  // FormCreate, called at the end of the constructor, checks one of the two radios from the group
  // anyway.
  Shift_rbt2->setChecked(true);
  zv->addWidget(Shift_rbt1);
  zv->addWidget(Shift_rbt2);
  v->addWidget(zero);

  Shift_chk1 = new QCheckBox("Complement", this);
  v->addWidget(Shift_chk1);

  auto* edits = new QGridLayout;
  edits->addWidget(new QLabel("Bit shifting", this), 0, 0);
  Shift_ed1 = new QSpinBox(this);
  // No limits of its own; the pixel code bounds the shift.
  Shift_ed1->setRange(INT_MIN, INT_MAX);
  edits->addWidget(Shift_ed1, 0, 1);
  edits->addWidget(new QLabel("Bump scale", this), 1, 0);
  Shift_ed2 = new QDoubleSpinBox(this);
  Shift_ed2->setRange(0.0, 4.0);
  Shift_ed2->setSingleStep(0.25);
  Shift_ed2->setDecimals(2);
  Shift_ed2->setValue(1.0);
  edits->addWidget(Shift_ed2, 1, 1);
  v->addLayout(edits);
  v->addStretch(1);

  connect(Shift_LB1, &QListWidget::itemSelectionChanged, this, [this] { Common_LBClick(Shift_LB1); });
  // Cast to their common base so the three different widget types fit one initializer list.
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(Shift_chk1), static_cast<QAbstractButton*>(Shift_rbt1),
                             static_cast<QAbstractButton*>(Shift_rbt2)})
    connect(b, &QAbstractButton::toggled, this, [this] { ShiftClick(); });
  connect(Shift_ed1, &QSpinBox::valueChanged, this, [this] { ShiftChange(); });
  connect(Shift_ed2, &QDoubleSpinBox::valueChanged, this, [this] { ShiftChange(); });

  FormCreate();
}

void TMenuShift::FormCreate() {
  // Each handler writes its whole share of the group, so a handler running
  // while the controls are filled one by one would store the blank state of
  // the controls not yet filled.
  creating_ = true;
  const ShiftSpecStru& spec = owner_->ShiftSpec;
  Shift_LB1->setCurrentRow(spec.Kind);
  Shift_chk1->setChecked(spec.Complement);
  Shift_ed1->setValue(spec.BitShift);
  // A NaN or infinite scale is shown as 0, while the group keeps its value until the box next
  // changes, since ShiftChange ignores this call.
  Shift_ed2->setValue(std::isfinite(spec.BumpScale) ? double(spec.BumpScale) : 0.0);
  (spec.LowestNeighbour ? Shift_rbt1 : Shift_rbt2)->setChecked(true);
  ShowShift();
  // Cleared only after ShowShift, so every control is filled before any handler may write.
  creating_ = false;
}

void TMenuShift::ShowShift() {
  ShiftLR->setText(QString::number(owner_->ShiftSpec.DX));
  ShiftUD->setText(QString::number(owner_->ShiftSpec.DY));
}

void TMenuShift::Common_LBClick(QListWidget* list) {
  if (creating_) return;
  const int index = TBrevantForm::SelectedListIndex(list, true);
  // With nothing selected the index is negative and Kind is left unchanged.
  if (index < 0) return;
  owner_->ShiftSpec.Kind = index;
}

void TMenuShift::Shift00Click(int tag) {
  // Tags outside the table's 0..8 are ignored.
  if (tag < 0 || tag > 8) return;
  ShiftSpecStru& spec = owner_->ShiftSpec;
  // The centre resets both axes instead of adding its zero step.
  if (tag == Centre) {
    spec.DX = spec.DY = 0;
  } else {
    // From (0, 0), NW (tag 0) gives DX -1, DY 1; SE (tag 8) then brings it back to (0, 0).
    spec.DX = Step(spec.DX, kDirections[tag].DX);
    spec.DY = Step(spec.DY, kDirections[tag].DY);
  }
  ShowShift();
}

void TMenuShift::ShiftClick() {
  if (creating_) return;
  // Both values are written each time, whichever control changed.
  owner_->ShiftSpec.Complement = Shift_chk1->isChecked();
  owner_->ShiftSpec.LowestNeighbour = Shift_rbt1->isChecked();
}

void TMenuShift::ShiftChange() {
  if (creating_) return;
  owner_->ShiftSpec.BitShift = Shift_ed1->value();
  // Truncation toward zero stores 1.75 as 1 and 0.25 as 0, so only the whole numbers 0 to 4 reach
  // the group.
  owner_->ShiftSpec.BumpScale = float(std::trunc(Shift_ed2->value()));
}
