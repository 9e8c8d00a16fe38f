// The Draw action's tool form.
#include "forms/DrawForm.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>

#include "painting/Pixellib.h"
#include "shell/SDIMain.h"

namespace {

// Counts the table's entries before the first one whose Fn is PaintModeBump. With no bump entry
// the count is kPaintModeCount; if the first bump entry were at index 12, the count would be 12.
constexpr int DrawModeCount() {
  int n = 0;
  while (n < kPaintModeCount && kPaintModes[n].Fn != PaintModeBump) ++n;
  return n;
}

}  // namespace

int TMenuDraw::PaintModeCount() { return DrawModeCount(); }

TMenuDraw::TMenuDraw(TBrevantForm* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setObjectName("MenuDraw");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);

  v->addWidget(new QLabel("Color scheme", this));
  Draw_LB2 = new QListWidget(this);
  for (const char* s : kColorSchemeCaptions) Draw_LB2->addItem(s);
  v->addWidget(Draw_LB2, 2);

  v->addWidget(new QLabel("Paint mode", this));
  Draw_LB1 = new QListWidget(this);
  // The rows follow the table's order, so a selected row is also the PaintMode value.
  for (int i = 0; i < DrawModeCount(); ++i) Draw_LB1->addItem(kPaintModes[i].Caption);
  v->addWidget(Draw_LB1, 3);

  auto* style = new QGroupBox("Edit style", this);
  auto* sv = new QVBoxLayout(style);  // side by side they do not fit the panel
  sv->setContentsMargins(4, 2, 4, 2);
  Draw_rbt1 = new QRadioButton("Normal", style);
  Draw_rbt2 = new QRadioButton("Complement", style);
  sv->addWidget(Draw_rbt1);
  sv->addWidget(Draw_rbt2);
  v->addWidget(style);

  auto* shiftRow = new QHBoxLayout;
  shiftRow->addWidget(new QLabel("Bit shifting", this));
  Draw_ed1 = new QSpinBox(this);
  // The box sets no limits of its own; the pixel code bounds the shift.
  Draw_ed1->setRange(INT_MIN, INT_MAX);
  shiftRow->addWidget(Draw_ed1);
  v->addLayout(shiftRow);

  Draw_chk1 = new QCheckBox("Wrap FH", this);
  v->addWidget(Draw_chk1);

  // Selections made by setCurrentRow in FormCreate also emit itemSelectionChanged, and creating_
  // holds them off.
  for (QListWidget* list : {Draw_LB1, Draw_LB2}) {
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(list, &QListWidget::itemSelectionChanged, this, [this, list] { Common_LBClick(list); });
  }
  // Switching the edit style toggles both radios, so DrawClick runs twice and writes the same two
  // values both times.
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(Draw_rbt1), static_cast<QAbstractButton*>(Draw_rbt2),
                             static_cast<QAbstractButton*>(Draw_chk1)})
    connect(b, &QAbstractButton::toggled, this, [this] { DrawClick(); });
  connect(Draw_ed1, &QSpinBox::valueChanged, this, [this] { DrawChange(); });

  FormCreate();
}

void TMenuDraw::FormCreate() {
  // Each control's change handler writes the whole of its share of the
  // group, so a control set before its partners would overwrite their
  // values with the partners' blank state.
  creating_ = true;
  const DrawSpecStru& spec = owner_->DrawSpec;
  Draw_LB1->setCurrentRow(spec.PaintMode);
  Draw_LB2->setCurrentRow(spec.ColorScheme);
  (spec.Complement ? Draw_rbt2 : Draw_rbt1)->setChecked(true);
  Draw_ed1->setValue(spec.BitShift);
  Draw_chk1->setChecked(spec.TileWrap);
  creating_ = false;
}

void TMenuDraw::Common_LBClick(QListWidget* list) {
  if (creating_) return;
  const int index = TBrevantForm::SelectedListIndex(list, true);
  // -1 means no row is selected, and the group is then left unchanged.
  if (index < 0) return;
  if (list == Draw_LB1)
    owner_->DrawSpec.PaintMode = index;
  else if (list == Draw_LB2)
    owner_->DrawSpec.ColorScheme = index;
}

void TMenuDraw::DrawClick() {
  if (creating_) return;
  // Complement is read from the "Complement" radio alone; "Normal" counts only as its absence.
  owner_->DrawSpec.Complement = Draw_rbt2->isChecked();
  owner_->DrawSpec.TileWrap = Draw_chk1->isChecked();
}

void TMenuDraw::DrawChange() {
  if (creating_) return;
  owner_->DrawSpec.BitShift = Draw_ed1->value();
}
