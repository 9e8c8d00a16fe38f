// The adjust-colours tool form.
#include "forms/AdjustForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/SDIMain.h"
#include "shell/TxTrackBar.h"

namespace {

// The row of Adjust_LB1 whose sliders hold gammas. Common_LBClick hides the base buttons for it,
// and RefreshLabel shows its labels through GammaText.
constexpr int kGammaKind = 5;

// The button captions of the three sliders, by operation.
const char* const* Captions(int kind) {
  static const char* const kRgb[] = {"R", "G", "B"};
  static const char* const kRank[] = {"Mi", "Me", "Ma"};
  static const char* const kHsv[] = {"H", "S", "V"};
  static const char* const kLmh[] = {"L", "M", "H"};
  // Rows 2, 3 and 4 have their own captions; every other row, gamma included, shows R, G and B.
  switch (kind) {
    case 2: return kRank;
    case 3: return kHsv;
    case 4: return kLmh;
    default: return kRgb;
  }
}

}  // namespace

QString TMenuAdjust::GammaText(double g) {
  if (!std::isfinite(g) || g == 0) return "0.00";
  // Fifteen significant digits settle the binary noise (2.5 computed as
  // 2.5000000000000004 is a decimal tie) before the first digit is rounded.
  char buf[40];
  // buf[0] is the leading digit and buf[2] the next one, which rounds the magnitude. For 0.25
  // these are 2 and 5, so the digit becomes 3 with exponent -1, giving "0.30". For 9.6 the digit
  // reaches 10 and becomes 1 with exponent 1, giving "10.00". copysign then restores the sign, so
  // halves round away from zero.
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(g));
  int digit = buf[0] - '0';
  int exponent = std::atoi(std::strchr(buf, 'e') + 1);
  if (buf[2] >= '5') ++digit;
  if (digit == 10) digit = 1, ++exponent;
  const double rounded = std::copysign(digit * std::pow(10.0, exponent), g);
  return QString::number(rounded, 'f', 2);
}

TMenuAdjust::TMenuAdjust(TBrevantForm* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setObjectName("MenuAdjust");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);

  Adjust_LB1 = new QListWidget(this);
  for (const PaintModeEntry& e : TBrevantForm::kAdjustOps) Adjust_LB1->addItem(e.Caption);
  Adjust_LB1->setSelectionMode(QAbstractItemView::SingleSelection);
  v->addWidget(Adjust_LB1, 2);

  auto* radios = new QHBoxLayout;
  Adjust_rbt1 = new QRadioButton("Current %", this);
  Adjust_rbt2 = new QRadioButton("Max %", this);
  Adjust_rbt1->setChecked(true);
  radios->addWidget(Adjust_rbt1);
  radios->addWidget(Adjust_rbt2);
  v->addLayout(radios);

  auto* grid = new QGridLayout;
  grid->setSpacing(2);
  for (int k = 0; k < 3; ++k) {
    QToolButton* b = Adjust_btn[size_t(k)] = new QToolButton(this);
    b->setAutoRaise(true);
    TBrevantForm::SetWidgetTag(b, k);
    TxTrackBar* t = Adjust_trk[size_t(k)] = new TxTrackBar(Qt::Vertical, this);
    t->setRange(-100, 100);
    t->setValue(0);
    t->setMinimumHeight(120);
    TBrevantForm::SetWidgetTag(t, k);
    QLabel* l = Adjust_lab[size_t(k)] = new QLabel("0", this);
    l->setAlignment(Qt::AlignCenter);
    grid->addWidget(b, 0, k, Qt::AlignHCenter);
    grid->addWidget(t, 1, k, Qt::AlignHCenter);
    grid->addWidget(l, 2, k);
    connect(t, &QSlider::valueChanged, this, [this, k] { Adjust_trkChange(k); });
    connect(b, &QToolButton::clicked, this, [this, k] { Adjust_resetClick(k); });
  }
  v->addLayout(grid, 3);

  Adjust_chk1 = new QCheckBox("Lock", this);
  v->addWidget(Adjust_chk1);

  connect(Adjust_LB1, &QListWidget::itemSelectionChanged, this, [this] {
    if (!creating_) Common_LBClick();
  });
  // toggled fires for setChecked as well as for clicks, so FormCreate's changes also arrive here
  // and AdjustClick ignores them while creating_ is set.
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(Adjust_rbt1), static_cast<QAbstractButton*>(Adjust_rbt2),
                             static_cast<QAbstractButton*>(Adjust_chk1)})
    connect(b, &QAbstractButton::toggled, this, [this] { AdjustClick(); });

  FormCreate();
}

bool TMenuAdjust::IsGamma() const { return owner_->AdjustSpec.Kind == kGammaKind; }

void TMenuAdjust::FormCreate() {
  creating_ = true;
  const AdjustSpecStru& spec = owner_->AdjustSpec;
  Adjust_LB1->setCurrentRow(spec.Kind);
  (spec.AdjustOfMax ? Adjust_rbt2 : Adjust_rbt1)->setChecked(true);
  Adjust_chk1->setChecked(spec.Lock);
  // With Value = {10, 20, 30}, sliders 0, 1 and 2 go to -30, -20 and -10.
  for (int k = 0; k < 3; ++k) Adjust_trk[size_t(k)]->setValue(-spec.Value[2 - k]);
  creating_ = false;
  // The list's selection signal was ignored while creating_ was set. So the captions, base buttons
  // and labels are brought up to date here, with the slider values already in place.
  Common_LBClick();
}

void TMenuAdjust::Common_LBClick() {
  const int index = TBrevantForm::SelectedListIndex(Adjust_LB1, true);
  if (index < 0) return;
  // Kind is stored before the labels are refreshed, because RefreshLabel picks gamma or percent
  // text through IsGamma, which reads Kind.
  owner_->AdjustSpec.Kind = index;
  // Gamma takes no base: the radio buttons go while it is chosen.
  const bool gamma = index == kGammaKind;
  Adjust_rbt1->setVisible(!gamma);
  Adjust_rbt2->setVisible(!gamma);
  const char* const* captions = Captions(index);
  for (int k = 0; k < 3; ++k) {
    Adjust_btn[size_t(k)]->setText(captions[k]);
    RefreshLabel(k);
  }
}

void TMenuAdjust::RefreshLabel(int k) {
  const int amount = -Adjust_trk[size_t(k)]->value();
  // A slider at -40 gives 40, shown as "40", or for gamma as the rounded AdjustGammaOf(40).
  Adjust_lab[size_t(k)]->setText(IsGamma() ? GammaText(TBrevantForm::AdjustGammaOf(amount)) : QString::number(amount));
}

void TMenuAdjust::Adjust_trkChange(int k) {
  // Without this guard, a loaded Lock would make the first slider FormCreate sets drag the others
  // to its value.
  if (creating_) return;
  const int pos = Adjust_trk[size_t(k)]->value();
  AdjustSpecStru& spec = owner_->AdjustSpec;
  if (Adjust_chk1->isChecked()) {
    for (int i = 0; i < 3; ++i) {
      // Blocking keeps each setValue from re-entering this handler. With all three sliders at pos,
      // every Value entry becomes -pos, so the index order does not matter.
      const QSignalBlocker quiet(Adjust_trk[size_t(i)]);
      Adjust_trk[size_t(i)]->setValue(pos);
      spec.Value[i] = -pos;
      RefreshLabel(i);
    }
  } else {
    RefreshLabel(k);
  }
  spec.Value[2 - k] = -pos;
}

void TMenuAdjust::Adjust_resetClick(int k) {
  if (Adjust_chk1->isChecked()) {
    for (int i = 0; i < 3; ++i) {
      const QSignalBlocker quiet(Adjust_trk[size_t(i)]);
      Adjust_trk[size_t(i)]->setValue(0);
      owner_->AdjustSpec.Value[i] = 0;
      RefreshLabel(i);
    }
    return;
  }
  // The slider's own change handler stores the value and its label.
  Adjust_trk[size_t(k)]->setValue(0);
  // setValue emits nothing when the slider is already at 0, so the label and the stored value are
  // set here as well.
  RefreshLabel(k);
  owner_->AdjustSpec.Value[2 - k] = 0;
}

void TMenuAdjust::AdjustClick() {
  // Switching radio buttons emits toggled for both buttons, and each call writes the same current
  // state.
  if (creating_) return;
  owner_->AdjustSpec.AdjustOfMax = Adjust_rbt2->isChecked();
  owner_->AdjustSpec.Lock = Adjust_chk1->isChecked();
}
