// The 3x3 filters' tool form.
#include "forms/Filter3x3Form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/SDIMain.h"

namespace {

// Starts at "0", with a fixed 34-pixel width for each box.
QLineEdit* SmallEdit(QWidget* parent) {
  auto* e = new QLineEdit("0", parent);
  e->setFixedWidth(34);
  e->setAlignment(Qt::AlignRight);
  return e;
}

}  // namespace

TMenuFilterA::TMenuFilterA(TBrevantForm* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setObjectName("MenuFilterA");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);

  auto* grid = new QGridLayout;
  grid->setSpacing(1);
  // Box k sits at row k / 3 and column k % 3; k = 4 (row 1, column 1) is the centre and gets the
  // light background.
  for (int k = 0; k < 9; ++k) {
    QLineEdit* box = SmallEdit(this);
    if (k == 4) box->setBackgroundRole(QPalette::Light);
    if (k == 4) box->setAutoFillBackground(true);
    grid->addWidget(box, k / 3, k % 3);
    boxes_[size_t(k)] = box;
  }
  // The tab order is set row by row, from box 0 to box 8.
  for (int k = 1; k < 9; ++k) setTabOrder(boxes_[size_t(k - 1)], boxes_[size_t(k)]);
  v->addLayout(grid);

  v->addWidget(new QLabel("Bias      Div", this));
  auto* biasRow = new QHBoxLayout;
  FilterA_ed1 = SmallEdit(this);
  FilterA_ed2 = SmallEdit(this);
  biasRow->addWidget(FilterA_ed1);
  biasRow->addWidget(FilterA_ed2);
  biasRow->addStretch();
  v->addLayout(biasRow);

  FilterA_LB3 = new QListWidget(this);
  // Rows follow kFilter3x3Kinds, so a selected row is also the KindIndex value.
  for (const auto& kind : TBrevantForm::kFilter3x3Kinds) FilterA_LB3->addItem(kind.Caption);
  v->addWidget(FilterA_LB3, 2);

  FilterA_chk1 = new QCheckBox("Wrap", this);
  v->addWidget(FilterA_chk1);

  auto* buttons = new QHBoxLayout;
  FilterA_btn1 = new QPushButton("Filters", this);
  FilterA_btn2 = new QPushButton("User", this);
  FilterA_btn3 = new QPushButton("Save", this);
  auto* group = new QButtonGroup(this);
  for (QPushButton* b : {FilterA_btn1, FilterA_btn2}) {
    b->setCheckable(true);
    group->addButton(b);
  }
  // QButtonGroup is exclusive by default anyway; this keeps exactly one of "Filters" and "User"
  // checked.
  group->setExclusive(true);
  FilterA_btn1->setChecked(true);
  buttons->addWidget(FilterA_btn1);
  buttons->addWidget(FilterA_btn2);
  buttons->addWidget(FilterA_btn3);
  v->addLayout(buttons);

  FilterA_LB1 = new QListWidget(this);
  for (const auto& p : TBrevantForm::kFilter3x3Presets) FilterA_LB1->addItem(p.Caption);
  FilterA_LB2 = new QListWidget(this);
  FilterA_LB2->hide();
  v->addWidget(FilterA_LB1, 5);
  v->addWidget(FilterA_LB2, 5);

  // All three lists share Common_LBClick, which tells them apart by pointer.
  for (QListWidget* list : {FilterA_LB1, FilterA_LB2, FilterA_LB3}) {
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(list, &QListWidget::itemSelectionChanged, this, [this, list] { Common_LBClick(list); });
  }
  // The nine boxes and the bias and divisor edits all go to Flt3Change, which rereads all eleven
  // fields.
  for (QLineEdit* e : boxes_) connect(e, &QLineEdit::textChanged, this, [this] { Flt3Change(); });
  for (QLineEdit* e : {FilterA_ed1, FilterA_ed2})
    connect(e, &QLineEdit::textChanged, this, [this] { Flt3Change(); });
  connect(FilterA_chk1, &QCheckBox::toggled, this, [this] { Flt3Click(); });
  connect(group, &QButtonGroup::buttonClicked, this, [this] { Flt3Select(); });
  connect(FilterA_btn3, &QPushButton::clicked, this, [this] { Flt3Save(); });

  FormCreate();
}

// ShowKernel runs first, and the rows are then set under updating_, so selecting a preset row does
// not replace the group's stored coefficients. setChecked does not emit buttonClicked, hence the
// direct Flt3Select, which reloads the stored user file once updating_ is clear.
void TMenuFilterA::FormCreate() {
  const FilterASpecStru& spec = owner_->FilterASpec;
  ShowKernel();
  updating_ = true;
  if (spec.PresetIndex >= 0 && spec.PresetIndex < FilterA_LB1->count()) FilterA_LB1->setCurrentRow(spec.PresetIndex);
  const int list = UserKindIndex(ufFilter3x3);
  if (list >= 0)
    for (const QString& path : owner_->UserLists[size_t(list)])
      FilterA_LB2->addItem(LoadUserFile(path, ".F33", false, owner_->Blocks()));
  if (FilterA_LB2->count() > 0 && spec.UserIndex >= 0 && spec.UserIndex < FilterA_LB2->count())
    FilterA_LB2->setCurrentRow(spec.UserIndex);
  updating_ = false;
  if (spec.UserMode) {
    FilterA_btn2->setChecked(true);
    Flt3Select();
  }
}

void TMenuFilterA::ShowKernel() {
  const FilterASpecStru& spec = owner_->FilterASpec;
  updating_ = true;
  for (int k = 0; k < 9; ++k) boxes_[size_t(k)]->setText(QString::number(spec.Coef[k]));
  FilterA_ed1->setText(QString::number(spec.Bias));
  FilterA_ed2->setText(QString::number(spec.Divisor));
  FilterA_chk1->setChecked(spec.Wrap);
  // A KindIndex out of range leaves the kind list's selection as it was.
  if (spec.KindIndex >= 0 && spec.KindIndex < FilterA_LB3->count()) FilterA_LB3->setCurrentRow(spec.KindIndex);
  updating_ = false;
}

void TMenuFilterA::Common_LBClick(QListWidget* list) {
  if (updating_) return;
  FilterASpecStru& spec = owner_->FilterASpec;
  if (list == FilterA_LB2) {
    // UserMode is set before any check, so it stays set even when the list is empty or nothing is
    // selected.
    spec.UserMode = true;
    const int list = UserKindIndex(ufFilter3x3);
    if (list < 0 || FilterA_LB2->count() == 0) return;
    const int index = TBrevantForm::SelectedListIndex(FilterA_LB2, true);
    const QStringList& files = owner_->UserLists[size_t(list)];
    if (index < 0 || index >= files.size()) return;
    // With true, LoadUserFile reads the file into the blocks; its description came from the same
    // call with false in FormCreate.
    LoadUserFile(files[index], ".F33", true, owner_->Blocks());
    owner_->LoadFilter3x3Preset(-1);
    spec.UserIndex = index;
    ShowKernel();
    return;
  }
  const int index = TBrevantForm::SelectedListIndex(list, true);
  if (index < 0) return;
  if (list == FilterA_LB1) {
    // ShowKernel sets updating_ itself, so selecting the kind row inside it does not come back
    // here and write KindIndex.
    owner_->LoadFilter3x3Preset(index);
    ShowKernel();
    spec.UserMode = false;
    spec.PresetIndex = index;
  } else if (list == FilterA_LB3) {
    // Choosing a kind stores only its index; the coefficients stay as they are.
    spec.KindIndex = index;
  }
}

void TMenuFilterA::Flt3Select() {
  const bool presets = FilterA_btn1->isChecked();
  FilterA_LB1->setVisible(presets);
  FilterA_LB2->setVisible(!presets);
  // Switching lists also applies the visible list's selection, which loads that preset or user
  // file.
  Common_LBClick(presets ? FilterA_LB1 : FilterA_LB2);
}

void TMenuFilterA::Flt3Click() {
  if (updating_) return;
  owner_->FilterASpec.Wrap = FilterA_chk1->isChecked();
}

void TMenuFilterA::Flt3Change() {
  if (updating_) return;
  FilterASpecStru& spec = owner_->FilterASpec;
  spec.Bias = TBrevantForm::SafeToInt(FilterA_ed1->text(), 0);
  spec.Divisor = TBrevantForm::SafeToInt(FilterA_ed2->text(), 0);
  // Text that is not a number is stored as 0, and all nine coefficients are rewritten on each
  // edit.
  for (int k = 0; k < 9; ++k) spec.Coef[k] = TBrevantForm::SafeToInt(boxes_[size_t(k)]->text(), 0);
}

void TMenuFilterA::Flt3Save() {
  // PrepareFilter3x3 runs before the save dialog opens, and UserSaveKind tells the dialog which
  // kind of file to write.
  owner_->PrepareFilter3x3();
  owner_->UserSaveKind = ufFilter3x3;
  owner_->ShowDialog(dlgUserSave);
}
