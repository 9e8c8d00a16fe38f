// The colour twist's tool form.
#include "forms/TwistForm.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include "effects/Colortwist.h"
#include "shell/SDIMain.h"

namespace {

// The cells' places on their panel.
constexpr int kCellWidth = 40, kCellHeight = 23, kCellLeft = 6, kCellTop = 2, kColumnStep = 41, kRowStep = 24;

// A cell narrower than its value shows the value's start up to the last
// character that fits whole, never a digit cut in half (the whole value is
// the cell's hint); while it is edited, the cell's whole width is used.
class TwistCell : public QLineEdit {
public:
  explicit TwistCell(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this] { FitShown(); });
  }

protected:
  void focusInEvent(QFocusEvent* e) override {
    setTextMargins(0, 0, 0, 0);
    QLineEdit::focusInEvent(e);
  }
  void focusOutEvent(QFocusEvent* e) override {
    QLineEdit::focusOutEvent(e);
    FitShown();
  }
  void resizeEvent(QResizeEvent* e) override {
    QLineEdit::resizeEvent(e);
    FitShown();
  }

private:
  // The line edit draws its text from this far inside its contents, and
  // clips it at their right end.
  static constexpr int kTextIndent = 2;

  void FitShown() {
    if (hasFocus()) return;
    setCursorPosition(0);
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    const int room = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this).width() - kTextIndent;
    const QString t = text();
    const QFontMetrics fm = fontMetrics();
    // The right end of what shows: the widest boundary between characters
    // that leaves no ink of either neighbour cut (the whole room when the
    // value fits).
    int clip = t.isEmpty() ? room : 0;
    for (int n = int(t.size()); n > 0; --n) {
      const int boundary = fm.horizontalAdvance(t.left(n));
      const int nextInk = n < t.size() ? boundary + std::min(0, fm.leftBearing(t[n])) : room;
      const int previousInk = boundary - std::min(0, fm.rightBearing(t[n - 1]));
      const int end = std::min(nextInk, room);
      if (previousInk <= end) {
        clip = end;
        break;
      }
    }
    setTextMargins(0, 0, std::max(0, room - clip), 0);
  }
};

// The fourth row's first three cells: row 3 of the matrix, which a
// three-channel image has no output for.
constexpr bool Locked(int i) { return i >= 12 && i < 15; }

}  // namespace

TMenuTwist::TMenuTwist(TBrevantForm* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setObjectName("MenuTwist");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);

  TwistPan1 = new QWidget(this);
  TwistPan1->setFixedSize(kCellLeft + 3 * kColumnStep + kCellWidth + 2, kCellTop + 3 * kRowStep + kCellHeight + 2);
  v->addWidget(TwistPan1);

  v->addWidget(new QLabel("Scaling:", this));
  Twist_rbt1 = new QRadioButton(colortwist::kScales[0].Caption, this);
  Twist_rbt2 = new QRadioButton(colortwist::kScales[1].Caption, this);
  Twist_rbt3 = new QRadioButton(colortwist::kScales[2].Caption, this);
  Twist_rbt1->setChecked(true);
  for (QRadioButton* b : {Twist_rbt1, Twist_rbt2, Twist_rbt3}) v->addWidget(b);

  auto* buttons = new QHBoxLayout;
  Twist_btn1 = new QPushButton("Twists", this);
  Twist_btn2 = new QPushButton("User", this);
  Twist_btn3 = new QPushButton("Save", this);
  auto* group = new QButtonGroup(this);
  for (QPushButton* b : {Twist_btn1, Twist_btn2}) {
    b->setCheckable(true);
    group->addButton(b);
  }
  Twist_btn1->setChecked(true);
  for (QPushButton* b : {Twist_btn1, Twist_btn2, Twist_btn3}) buttons->addWidget(b);
  v->addLayout(buttons);

  Twist_LB1 = new QListWidget(this);
  for (const colortwist::Preset& p : colortwist::kPresets) Twist_LB1->addItem(p.Caption);
  Twist_LB2 = new QListWidget(this);
  Twist_LB2->hide();
  v->addWidget(Twist_LB1, 5);
  v->addWidget(Twist_LB2, 5);

  FormCreate();

  for (QListWidget* list : {Twist_LB1, Twist_LB2}) {
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(list, &QListWidget::itemSelectionChanged, this, [this, list] { Common_LBClick(list); });
  }
  for (QLineEdit* e : cells_) connect(e, &QLineEdit::textChanged, this, [this] { TwistKernelChange(); });
  for (QRadioButton* b : {Twist_rbt1, Twist_rbt2, Twist_rbt3})
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      if (on) TwistClick();
    });
  connect(group, &QButtonGroup::buttonClicked, this, [this] { TwistSelect(); });
  connect(Twist_btn3, &QPushButton::clicked, this, [this] { TwistSave(); });
}

void TMenuTwist::FormCreate() {
  const TwistSpecStru& spec = owner_->TwistSpec;
  for (int i = 0; i < 16; ++i) {
    auto* cell = new TwistCell(TwistPan1);
    cell->setGeometry(kCellLeft + kColumnStep * (i % 4), kCellTop + kRowStep * (i / 4), kCellWidth, kCellHeight);
    // A value longer than its cell is shown whole as the cell's hint.
    connect(cell, &QLineEdit::textChanged, cell, &QLineEdit::setToolTip);
    if (Locked(i)) {
      QPalette pal = cell->palette();
      pal.setColor(QPalette::Base, Qt::red);
      cell->setPalette(pal);
      cell->setEnabled(false);
    }
    cells_[size_t(i)] = cell;
  }
  updating_ = true;
  FillTwistGrid();
  if (spec.TwistPresetIndex >= 0 && spec.TwistPresetIndex < Twist_LB1->count())
    Twist_LB1->setCurrentRow(spec.TwistPresetIndex);
  const int kind = UserKindIndex(ufColorTwist);
  if (kind >= 0)
    for (const QString& path : owner_->UserLists[size_t(kind)])
      Twist_LB2->addItem(LoadUserFile(path, ".C44", false, owner_->Blocks()));
  // An index beyond a list that has shrunk selects nothing.
  if (spec.TwistUserIndex >= 0 && spec.TwistUserIndex < Twist_LB2->count()) Twist_LB2->setCurrentRow(spec.TwistUserIndex);
  updating_ = false;
  if (spec.TwistUserMode) {
    Twist_btn2->setChecked(true);
    TwistSelect();
  }
}

void TMenuTwist::FillTwistGrid() {
  const TwistSpecStru& spec = owner_->TwistSpec;
  const bool was = updating_;
  updating_ = true;
  for (int i = 0; i < 16; ++i) {
    QLineEdit* cell = cells_[size_t(i)];
    cell->setText(QString::number(spec.TwistMatrix[i / 4][i % 4], 'g', 15));
    cell->setCursorPosition(0);  // the start of a value longer than its cell
  }
  switch (spec.TwistScaleIndex) {
    case 1: Twist_rbt2->setChecked(true); break;
    case 2: Twist_rbt3->setChecked(true); break;
    default: Twist_rbt1->setChecked(true); break;
  }
  updating_ = was;
}

void TMenuTwist::TwistKernelChange() {
  if (updating_) return;
  // Every cell is read again, the locked ones too: what they show is what
  // the matrix holds.
  for (int i = 0; i < 16; ++i)
    owner_->TwistSpec.TwistMatrix[i / 4][i % 4] = TBrevantForm::SafeToFloat(cells_[size_t(i)]->text(), 0.0);
}

void TMenuTwist::TwistClick() {
  if (updating_) return;
  owner_->TwistSpec.TwistScaleIndex = Twist_rbt2->isChecked() ? 1 : Twist_rbt3->isChecked() ? 2 : 0;
}

void TMenuTwist::TwistSelect() {
  const bool presets = Twist_btn1->isChecked();
  Twist_LB1->setVisible(presets);
  Twist_LB2->setVisible(!presets);
  Common_LBClick(presets ? Twist_LB1 : Twist_LB2);
}

void TMenuTwist::Common_LBClick(QListWidget* list) {
  if (updating_) return;
  TwistSpecStru& spec = owner_->TwistSpec;
  if (list == Twist_LB2) {
    spec.TwistUserMode = true;
    const int kind = UserKindIndex(ufColorTwist);
    // An empty list, or an entry that no longer exists, loads nothing.
    if (kind < 0 || Twist_LB2->count() == 0 || Twist_LB2->selectedItems().isEmpty()) return;
    const int index = TBrevantForm::SelectedListIndex(Twist_LB2, true);
    const QStringList& files = owner_->UserLists[size_t(kind)];
    if (index < 0 || index >= files.size()) return;
    UserLoadStatus status = UserLoadStatus::Missing;
    LoadUserFile(files[index], ".C44", true, owner_->Blocks(), &status);
    if (status != UserLoadStatus::Loaded) {
      // The grid and the twist stay as they were, and so does the entry in
      // force; the list shows it again (never the refused one).
      updating_ = true;
      if (spec.TwistUserIndex >= 0 && spec.TwistUserIndex < Twist_LB2->count() && spec.TwistUserIndex != index)
        Twist_LB2->setCurrentRow(spec.TwistUserIndex);
      else
        Twist_LB2->clearSelection();
      updating_ = false;
      owner_->ShowError(QString("The colour twist file \"%1\" is damaged or cannot be read; nothing was loaded.")
                            .arg(QFileInfo(files[index]).fileName()));
      return;
    }
    owner_->LoadTwistPreset(-1);
    spec.TwistUserIndex = index;
    FillTwistGrid();
    return;
  }
  const int index = TBrevantForm::SelectedListIndex(list, true);
  if (index < 0) return;
  owner_->LoadTwistPreset(index);
  spec.TwistUserMode = false;
  spec.TwistPresetIndex = index;
  FillTwistGrid();
}

void TMenuTwist::TwistSave() {
  owner_->PrepareColorTwist();
  owner_->UserSaveKind = ufColorTwist;
  owner_->ShowDialog(dlgUserSave);
}
