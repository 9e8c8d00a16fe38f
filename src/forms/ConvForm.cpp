// The 7x7 convolution's tool form.
#include "forms/ConvForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "shell/SDIMain.h"

namespace {

// Starts at "0". A zero minimum width lets the grid shrink each box below its size hint, down to
// the panel's width.
QLineEdit* SmallEdit(QWidget* parent) {
  auto* e = new QLineEdit("0", parent);
  // Seven of them share the panel's width: up to 30 pixels each.
  e->setMinimumWidth(0);
  e->setMaximumWidth(30);
  e->setAlignment(Qt::AlignRight);
  return e;
}

}  // namespace

TMenuConv::TMenuConv(TBrevantForm* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setObjectName("MenuConv");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);

  auto* grid = new QGridLayout;
  grid->setSpacing(0);
  // Box k sits at row k / 7 and column k % 7. For example, k = 24 gives row 3 and column 3, the
  // centre, which gets the light background.
  for (int k = 0; k < 49; ++k) {
    QLineEdit* box = SmallEdit(this);
    if (k == 24) {
      box->setBackgroundRole(QPalette::Light);
      box->setAutoFillBackground(true);
    }
    grid->addWidget(box, k / 7, k % 7);
    boxes_[size_t(k)] = box;
  }
  v->addLayout(grid);

  auto* sumRow = new QHBoxLayout;
  sumRow->addWidget(new QLabel("Sum:", this));
  Conv_btn4 = new QPushButton("0", this);
  sumRow->addWidget(Conv_btn4);
  sumRow->addStretch();
  v->addLayout(sumRow);

  // The spaces in this caption line the words up over the four boxes in the row below.
  v->addWidget(new QLabel(" Bias  Div       Xcent     Ycent", this));
  auto* row = new QHBoxLayout;
  row->setSpacing(2);  // the two spin boxes fit the panel only so
  Conv_ed1 = SmallEdit(this);
  Conv_ed2 = SmallEdit(this);
  Conv_ed3 = new QSpinBox(this);
  Conv_ed4 = new QSpinBox(this);
  // Range 0..kAnchorMax, starting at kAnchorCentre; ShowKernel in FormCreate then sets the group's
  // anchor.
  for (QSpinBox* s : {Conv_ed3, Conv_ed4}) {
    s->setRange(0, FilterKernelStru::kAnchorMax);
    s->setValue(FilterKernelStru::kAnchorCentre);
  }
  for (QWidget* w : {static_cast<QWidget*>(Conv_ed1), static_cast<QWidget*>(Conv_ed2),
                     static_cast<QWidget*>(Conv_ed3), static_cast<QWidget*>(Conv_ed4)})
    row->addWidget(w);
  v->addLayout(row);

  Conv_chk1 = new QCheckBox("Wrap", this);
  v->addWidget(Conv_chk1);

  auto* buttons = new QHBoxLayout;
  Conv_btn1 = new QPushButton("Filters", this);
  Conv_btn2 = new QPushButton("User", this);
  Conv_btn3 = new QPushButton("Save", this);
  // A QButtonGroup is exclusive by default, so exactly one of "Filters" and "User" stays checked.
  auto* group = new QButtonGroup(this);
  for (QPushButton* b : {Conv_btn1, Conv_btn2}) {
    b->setCheckable(true);
    group->addButton(b);
  }
  Conv_btn1->setChecked(true);
  buttons->addWidget(Conv_btn1);
  buttons->addWidget(Conv_btn2);
  buttons->addWidget(Conv_btn3);
  v->addLayout(buttons);

  Conv_LB1 = new QListWidget(this);
  for (const auto& p : TBrevantForm::kConv7x7Presets) Conv_LB1->addItem(p.Caption);
  Conv_LB2 = new QListWidget(this);
  // The user list stays hidden until ConvSelect shows it.
  Conv_LB2->hide();
  v->addWidget(Conv_LB1, 5);
  v->addWidget(Conv_LB2, 5);

  for (QListWidget* list : {Conv_LB1, Conv_LB2}) {
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // itemSelectionChanged also fires for setCurrentRow from code, which is why Common_LBClick
    // returns while updating_ is set.
    connect(list, &QListWidget::itemSelectionChanged, this, [this, list] { Common_LBClick(list); });
  }
  // Any box's edit rereads all 49 boxes through ConvKernelChange.
  for (QLineEdit* e : boxes_) connect(e, &QLineEdit::textChanged, this, [this] { ConvKernelChange(); });
  for (QLineEdit* e : {Conv_ed1, Conv_ed2}) connect(e, &QLineEdit::textChanged, this, [this] { ConvChange(); });
  for (QSpinBox* s : {Conv_ed3, Conv_ed4}) connect(s, &QSpinBox::valueChanged, this, [this] { ConvChange(); });
  connect(Conv_chk1, &QCheckBox::toggled, this, [this] { ConvClick(); });
  connect(Conv_btn4, &QPushButton::clicked, this, [this] { Conv_btn4Click(); });
  connect(group, &QButtonGroup::buttonClicked, this, [this] { ConvSelect(); });
  connect(Conv_btn3, &QPushButton::clicked, this, [this] { ConvSave(); });

  FormCreate();
}

// ShowKernel runs first and the list rows are set under updating_, so selecting a row does not
// load that preset over the group's stored kernel. setChecked does not emit buttonClicked, so
// ConvSelect is called directly; with updating_ cleared again, it reloads the stored user file.
void TMenuConv::FormCreate() {
  const ConvSpecStru& spec = owner_->ConvSpec;
  ShowKernel();
  updating_ = true;
  if (spec.PresetIndex >= 0 && spec.PresetIndex < Conv_LB1->count()) Conv_LB1->setCurrentRow(spec.PresetIndex);
  const int list = UserKindIndex(ufConvolution7x7);
  // Row i of the user list is the description of UserLists entry i; Common_LBClick relies on this
  // to find the file for a row.
  if (list >= 0)
    for (const QString& path : owner_->UserLists[size_t(list)])
      Conv_LB2->addItem(LoadUserFile(path, ".F77", false, owner_->Blocks()));
  if (Conv_LB2->count() > 0 && spec.UserIndex >= 0 && spec.UserIndex < Conv_LB2->count())
    Conv_LB2->setCurrentRow(spec.UserIndex);
  updating_ = false;
  if (spec.UserMode) {
    Conv_btn2->setChecked(true);
    ConvSelect();
  }
}

void TMenuConv::ShowSum() {
  // Summed in long long, so 49 large int weights cannot overflow the total. For example, all 49
  // weights at 1 show 49.
  long long sum = 0;
  for (int k = 0; k < 49; ++k) sum += owner_->ConvSpec.Kernel[k];
  Conv_btn4->setText(QString::number(sum));
}

void TMenuConv::ShowKernel() {
  const ConvSpecStru& spec = owner_->ConvSpec;
  updating_ = true;
  for (int k = 0; k < 49; ++k) boxes_[size_t(k)]->setText(QString::number(spec.Kernel[k]));
  ShowSum();
  Conv_ed1->setText(QString::number(spec.Bias));
  Conv_ed2->setText(QString::number(spec.Divisor));
  Conv_ed3->setValue(spec.AnchorX);
  Conv_ed4->setValue(spec.AnchorY);
  Conv_chk1->setChecked(spec.Wrap);
  updating_ = false;
}

void TMenuConv::Common_LBClick(QListWidget* list) {
  if (updating_) return;
  ConvSpecStru& spec = owner_->ConvSpec;
  if (list == Conv_LB2) {
    // UserMode is set before any check, so it stays set even when the list is empty or nothing is
    // selected.
    spec.UserMode = true;
    const int kind = UserKindIndex(ufConvolution7x7);
    if (kind < 0 || Conv_LB2->count() == 0) return;
    const int index = TBrevantForm::SelectedListIndex(Conv_LB2, true);
    const QStringList& files = owner_->UserLists[size_t(kind)];
    if (index < 0 || index >= files.size()) return;
    // With true, LoadUserFile reads the file into the blocks; its description was already read
    // when the list was filled.
    LoadUserFile(files[index], ".F77", true, owner_->Blocks());
    owner_->LoadConvolution7x7Preset(-1);
    spec.UserIndex = index;
    ShowKernel();
    return;
  }
  // Preset rows are in kConv7x7Presets order, so the row is also the preset index.
  const int index = TBrevantForm::SelectedListIndex(list, true);
  if (index < 0) return;
  owner_->LoadConvolution7x7Preset(index);
  spec.UserMode = false;
  spec.PresetIndex = index;
  ShowKernel();
}

void TMenuConv::ConvSelect() {
  const bool presets = Conv_btn1->isChecked();
  Conv_LB1->setVisible(presets);
  Conv_LB2->setVisible(!presets);
  // Switching lists also applies the now visible list's selection, which loads that preset or file
  // into the group.
  Common_LBClick(presets ? Conv_LB1 : Conv_LB2);
}

void TMenuConv::ConvKernelChange() {
  if (updating_) return;
  // Text that is not a number is stored as 0, and the sum is shown again after each keystroke.
  for (int k = 0; k < 49; ++k) owner_->ConvSpec.Kernel[k] = TBrevantForm::SafeToInt(boxes_[size_t(k)]->text(), 0);
  ShowSum();
}

void TMenuConv::ConvChange() {
  if (updating_) return;
  ConvSpecStru& spec = owner_->ConvSpec;
  // All four values are written together. Text that is not a number gives 0 for bias and divisor.
  spec.Bias = TBrevantForm::SafeToInt(Conv_ed1->text(), 0);
  spec.Divisor = TBrevantForm::SafeToInt(Conv_ed2->text(), 0);
  spec.AnchorX = Conv_ed3->value();
  spec.AnchorY = Conv_ed4->value();
}

void TMenuConv::ConvClick() {
  if (updating_) return;
  owner_->ConvSpec.Wrap = Conv_chk1->isChecked();
}

void TMenuConv::Conv_btn4Click() {
  // The group is zeroed first. The boxes are then set under updating_, so their 49 textChanged
  // signals do not reread the grid.
  for (int k = 0; k < 49; ++k) owner_->ConvSpec.Kernel[k] = 0;
  updating_ = true;
  for (QLineEdit* e : boxes_) e->setText("0");
  updating_ = false;
  ShowSum();
}

void TMenuConv::ConvSave() {
  // PrepareConvolution7x7 runs before the dialog opens, and UserSaveKind tells the save dialog
  // which kind of file it writes.
  owner_->PrepareConvolution7x7();
  owner_->UserSaveKind = ufConvolution7x7;
  owner_->ShowDialog(dlgUserSave);
}
