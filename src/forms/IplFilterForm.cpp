// The fast filters' tool form.
#include "forms/IplFilterForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "effects/FastFilters.h"
#include "shell/SDIMain.h"

namespace {

// The anchor edit of a kernel side: at most the side's last cell, and never
// below 0, so that the height box's 0 leaves the anchor edit a usable range.
int AnchorLimit(int side) { return std::max(side - 1, 0); }

}  // namespace

// Builds the list, the five edits and the wrap box, connects them, and only then loads them from
// the main window's group through FormCreate.
TMenuFilterB::TMenuFilterB(TBrevantForm* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setObjectName("MenuFilterB");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);

  FilterB_LB1 = new QListWidget(this);
  // Captions go in table order, so list row k is entry k of kFilters and the selected row can be
  // stored as FilterIndex directly.
  for (const fastfilters::Entry& e : fastfilters::kFilters) FilterB_LB1->addItem(e.Caption);
  FilterB_LB1->setSelectionMode(QAbstractItemView::SingleSelection);
  v->addWidget(FilterB_LB1, 1);

  auto* grid = new QGridLayout;
  grid->setSpacing(2);
  struct EditSpec {
    QSpinBox** edit;
    const char* label;
    int min, max, start;
  } const edits[] = {
      {&FilterB_ed1, "X", fastfilters::kMinWidth, fastfilters::kMaxSide, 3},
      {&FilterB_ed2, "Y", fastfilters::kMinHeight, fastfilters::kMaxSide, 3},
      {&FilterB_ed3, "Xc", 0, 2, 1},
      {&FilterB_ed4, "Yc", 0, 2, 1},
      {&FilterB_ed5, "Iterations", 0, fastfilters::kMaxIterations, 1},
  };
  // Tags follow the edits' order, 0 to 4, which is what FilterBChange switches on.
  int tag = 0;
  for (const EditSpec& e : edits) {
    auto* box = new QSpinBox(this);
    box->setRange(e.min, e.max);
    box->setValue(e.start);
    TBrevantForm::SetWidgetTag(box, tag);
    *e.edit = box;
    // Tags 0 to 3 fill two rows of label and box pairs, and tag 4 takes row 2 on its own. For
    // example, tag 3 gives row 3/2 = 1 and column (3%2)*2 = 2, so its label sits at (1,2) and its
    // box at (1,3).
    const int row = tag < 4 ? tag / 2 : 2, col = tag < 4 ? (tag % 2) * 2 : 0;
    grid->addWidget(new QLabel(e.label, this), row, col);
    grid->addWidget(box, row, col + 1);
    // One handler serves all five boxes; it tells them apart by the Tag set above.
    connect(box, &QSpinBox::valueChanged, this, [this, box] { FilterBChange(box); });
    ++tag;
  }
  v->addLayout(grid);

  FilterB_chk1 = new QCheckBox("Wrap", this);
  v->addWidget(FilterB_chk1);

  // These connections, like the edits' own, exist before FormCreate runs, so every value
  // FormCreate sets fires them; creating_ makes them return at once.
  connect(FilterB_LB1, &QListWidget::itemSelectionChanged, this, [this] { Common_LBClick(FilterB_LB1); });
  connect(FilterB_chk1, &QCheckBox::toggled, this, [this] { FilterBClick(); });

  FormCreate();
}

void TMenuFilterB::FormCreate() {
  // Without this, setting the width would fire FilterBChange, which moves AnchorX to the middle
  // and writes the group before the stored anchor is read.
  creating_ = true;
  const FilterBSpecStru& spec = owner_->FilterBSpec;
  // An index outside the list leaves no row selected and the group's index untouched.
  if (spec.FilterIndex >= 0 && spec.FilterIndex < FilterB_LB1->count())
    FilterB_LB1->setCurrentRow(spec.FilterIndex);
  FilterB_ed1->setValue(spec.KernelWidth);
  FilterB_ed2->setValue(spec.KernelHeight);
  // The anchors are limited by the kernel they sit in, as a change of a side
  // would limit them, so that the edits show the group's anchors.
  FilterB_ed3->setMaximum(AnchorLimit(FilterB_ed1->value()));
  FilterB_ed4->setMaximum(AnchorLimit(FilterB_ed2->value()));
  // The anchors come after their maxima are raised; the boxes start at 0..2, so an anchor of 4
  // would otherwise be clamped to 2.
  FilterB_ed3->setValue(spec.AnchorX);
  FilterB_ed4->setValue(spec.AnchorY);
  FilterB_ed5->setValue(spec.Iterations);
  FilterB_chk1->setChecked(spec.WrapBorder != 0);
  creating_ = false;
}

void TMenuFilterB::Common_LBClick(QListWidget* list) {
  if (creating_) return;
  const int index = TBrevantForm::SelectedListIndex(list, true);
  // A negative index means nothing is selected; the stored filter stays as it was.
  if (index < 0) return;
  owner_->FilterBSpec.FilterIndex = index;
  // The index is stored first; the message only warns and does not undo the choice.
  if (!owner_->ColorMedianAvailable()) owner_->ShowMessageBox(msgIplVersion);
}

void TMenuFilterB::FilterBChange(QSpinBox* edit) {
  if (creating_) return;
  FilterBSpecStru& spec = owner_->FilterBSpec;
  const int value = edit->value();
  switch (TBrevantForm::WidgetTag(edit)) {
    case 0:
    case 1: {
      // Tag 0 pairs with the Xc edit and tag 1 with the Yc edit.
      QSpinBox* anchor = TBrevantForm::WidgetTag(edit) == 0 ? FilterB_ed3 : FilterB_ed4;
      // The maximum is raised before the value is set, or the middle would be clamped by the old
      // side. Width 9 gives a middle of 4, but an old maximum of 2 would cut it to 2.
      anchor->setMaximum(AnchorLimit(value));
      // Integer division gives the middle: width 5 gives 2, width 4 gives 1, and width 0 gives
      // (-1)/2 = 0. This setValue fires the anchor edit's own change, which stores AnchorX or
      // AnchorY.
      anchor->setValue((value - 1) / 2);
      (TBrevantForm::WidgetTag(edit) == 0 ? spec.KernelWidth : spec.KernelHeight) = value;
      break;
    }
    case 2: spec.AnchorX = value; break;
    case 3: spec.AnchorY = value; break;
    case 4: spec.Iterations = value; break;
    default: break;
  }
}

void TMenuFilterB::FilterBClick() {
  if (creating_) return;
  // Stored as an int, 1 or 0, not as a bool.
  owner_->FilterBSpec.WrapBorder = FilterB_chk1->isChecked() ? 1 : 0;
}
