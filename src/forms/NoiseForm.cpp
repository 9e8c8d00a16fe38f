// The noise action's tool form.
#include "forms/NoiseForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <utility>

#include "effects/Noise.h"
#include "shell/SDIMain.h"

namespace {

// The Tag stored here is what NoiseChange switches on to know which field of the group a spin
// writes.
QSpinBox* NewSpin(QWidget* parent, int tag, const noise::Range& range) {
  auto* box = new QSpinBox(parent);
  box->setRange(range.Min, range.Max);
  TBrevantForm::SetWidgetTag(box, tag);
  return box;
}

// A spin set from the group with its change handler detached: loading a
// value (or a range that clamps it) writes nothing back.
void Load(QSpinBox* spin, const noise::Range& range, int value) {
  const QSignalBlocker quiet(spin);
  // The range goes in before the value, so the value is clamped to the new range; switching from
  // Uniform to Gaussian moves the second spin from kLevel to kStDev.
  spin->setRange(range.Min, range.Max);
  spin->setValue(value);
}

}  // namespace

TMenuNoise::TMenuNoise(TBrevantForm* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setObjectName("MenuNoise");
  auto* h = new QVBoxLayout(this);  // the list above its page: side by side neither is readable
  h->setContentsMargins(2, 2, 2, 2);
  h->setSpacing(2);

  Noise_LB1 = new QListWidget(this);
  for (const char* caption : noise::kTypeCaptions) Noise_LB1->addItem(caption);
  Noise_LB1->setSelectionMode(QAbstractItemView::SingleSelection);
  // Stretch 1 hands the list whatever height the page below leaves.
  h->addWidget(Noise_LB1, 1);

  NoiseBook = new QStackedWidget(this);
  h->addWidget(NoiseBook);  // its page whole; the list scrolls in what is left

  // Page 0: the random strokes.
  auto* strokes = new QWidget(NoiseBook);
  auto* g0 = new QGridLayout(strokes);
  g0->setSpacing(2);
  Noise_rbt1 = new QRadioButton("Repeat", strokes);
  Noise_rbt2 = new QRadioButton("Propagate", strokes);
  Noise_rbt3 = new QRadioButton("Tree", strokes);
  // Repeat is only the starting state; FormCreate checks the radio the group holds.
  Noise_rbt1->setChecked(true);
  Noise_chk1 = new QCheckBox("Range decr.", strokes);
  Noise_chk2 = new QCheckBox("Leaves only", strokes);
  Noise_ed1 = NewSpin(strokes, 1, noise::kStep);
  Noise_ed2 = NewSpin(strokes, 2, noise::kRange);
  Noise_ed3 = NewSpin(strokes, 3, noise::kIterations);
  int row = 0;
  for (QWidget* w : {static_cast<QWidget*>(Noise_rbt1), static_cast<QWidget*>(Noise_rbt2),
                     static_cast<QWidget*>(Noise_rbt3), static_cast<QWidget*>(Noise_chk1),
                     static_cast<QWidget*>(Noise_chk2)})
    g0->addWidget(w, row++, 0, 1, 2);
  // Rows go on after the five buttons: those take rows 0 to 4, the labelled spins 5 to 7, and the
  // stretch row 8 keeps them at the top.
  for (auto [label, spin] : {std::pair{"Step", Noise_ed1}, {"Range", Noise_ed2}, {"Iterations", Noise_ed3}}) {
    g0->addWidget(new QLabel(label, strokes), row, 0);
    g0->addWidget(spin, row++, 1);
  }
  g0->setRowStretch(row, 1);
  NoiseBook->addWidget(strokes);

  // Page 1: the textures.
  auto* textures = new QWidget(NoiseBook);
  auto* g1 = new QGridLayout(textures);
  g1->setSpacing(2);
  g1->addWidget(new QLabel("Color scheme", textures), 0, 0, 1, 2);
  Noise_LB2 = new QListWidget(textures);
  for (const char* caption : noise::kSchemeCaptions) Noise_LB2->addItem(caption);
  Noise_LB2->setSelectionMode(QAbstractItemView::SingleSelection);
  g1->addWidget(Noise_LB2, 1, 0, 1, 2);
  Noise_ed21 = NewSpin(textures, 4, noise::kOctaves);
  Noise_ed22 = NewSpin(textures, 5, noise::kScale);
  g1->addWidget(new QLabel("8va", textures), 2, 0);
  g1->addWidget(Noise_ed21, 2, 1);
  g1->addWidget(new QLabel("Scale", textures), 3, 0);
  g1->addWidget(Noise_ed22, 3, 1);
  Noise_chk24 = new QCheckBox("Normalize", textures);
  Noise_chk24->setChecked(true);
  Noise_chk25 = new QCheckBox("Invert", textures);
  g1->addWidget(Noise_chk24, 4, 0, 1, 2);
  g1->addWidget(Noise_chk25, 5, 0, 1, 2);
  Noise_btn21 = new QPushButton("Kernel", textures);
  g1->addWidget(Noise_btn21, 6, 0, 1, 2);
  NoiseBook->addWidget(textures);

  // Page 2: the library noises' two values.
  auto* library = new QWidget(NoiseBook);
  auto* g2 = new QGridLayout(library);
  g2->setSpacing(2);
  Noise_txt32 = new QLabel("Low", library);
  Noise_txt33 = new QLabel("High", library);
  Noise_ed32 = NewSpin(library, 6, noise::kLevel);
  Noise_ed33 = NewSpin(library, 7, noise::kLevel);
  g2->addWidget(Noise_txt32, 0, 0);
  g2->addWidget(Noise_ed32, 0, 1);
  g2->addWidget(Noise_txt33, 1, 0);
  g2->addWidget(Noise_ed33, 1, 1);
  g2->setRowStretch(2, 1);
  NoiseBook->addWidget(library);

  // One handler serves both lists; the captured list tells Common_LBClick which one changed.
  for (QListWidget* list : {Noise_LB1, Noise_LB2})
    connect(list, &QListWidget::itemSelectionChanged, this, [this, list] { Common_LBClick(list); });
  // Each spin passes itself, so the handler can read its Tag and value.
  for (QSpinBox* spin : {Noise_ed1, Noise_ed2, Noise_ed3, Noise_ed21, Noise_ed22, Noise_ed32, Noise_ed33})
    connect(spin, &QSpinBox::valueChanged, this, [this, spin] { NoiseChange(spin); });
  // Every radio and check box calls the same handler, which rereads them all; checking a radio
  // also unchecks another, firing two toggles that both leave the same result.
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(Noise_rbt1), static_cast<QAbstractButton*>(Noise_rbt2),
                             static_cast<QAbstractButton*>(Noise_rbt3), static_cast<QAbstractButton*>(Noise_chk1),
                             static_cast<QAbstractButton*>(Noise_chk2), static_cast<QAbstractButton*>(Noise_chk24),
                             static_cast<QAbstractButton*>(Noise_chk25)})
    connect(b, &QAbstractButton::toggled, this, [this] { NoiseClick(); });
  connect(Noise_btn21, &QPushButton::clicked, this, &TMenuNoise::Noise_btn21Click);

  // Loading comes after the connections, so the handlers do fire while values are set; creating_
  // makes them return without writing.
  FormCreate();
}

void TMenuNoise::FormCreate() {
  // While this is set, NoiseChange, NoiseClick and the scheme branch of Common_LBClick write
  // nothing back.
  creating_ = true;
  const NoiseSpecStru& spec = owner_->NoiseSpec;
  // A type out of the list's range leaves no row selected; the call at the end then finds no index
  // and the book stays on page 0.
  if (spec.NoiseType >= 0 && spec.NoiseType < Noise_LB1->count()) Noise_LB1->setCurrentRow(spec.NoiseType);
  if (spec.NoiseScheme >= 0 && spec.NoiseScheme < Noise_LB2->count()) Noise_LB2->setCurrentRow(spec.NoiseScheme);
  Noise_ed1->setValue(spec.NoiseStep);
  Noise_ed2->setValue(spec.NoiseRange);
  Noise_ed3->setValue(spec.NoiseIterations);
  Noise_ed21->setValue(spec.NoiseOctaves);
  Noise_ed22->setValue(spec.NoiseScale);
  (spec.NoiseWalk == noise::nwTree ? Noise_rbt3 : spec.NoiseWalk == noise::nwPropagate ? Noise_rbt2 : Noise_rbt1)
      ->setChecked(true);
  Noise_chk1->setChecked(spec.RangeDecrease);
  Noise_chk2->setChecked(spec.LeavesOnly);
  Noise_chk24->setChecked(spec.NoiseNormalize);
  Noise_chk25->setChecked(spec.NoiseInvert);
  // Called directly so the page and page 2's labels and values follow the loaded type whether or
  // not setCurrentRow fired the selection signal.
  Common_LBClick(Noise_LB1);
  creating_ = false;
}

void TMenuNoise::Common_LBClick(QListWidget* list) {
  const int index = TBrevantForm::SelectedListIndex(list, true);
  // No selection changes nothing, neither the group nor the page.
  if (index < 0) return;
  NoiseSpecStru& spec = owner_->NoiseSpec;
  // The scheme list only stores its index, and not while loading.
  if (list == Noise_LB2) {
    if (!creating_) spec.NoiseScheme = index;
    return;
  }
  // Uniform and Gaussian share page 2: its labels and spins are switched to that type's pair,
  // loaded without writing back.
  if (index == noise::ntUniform) {
    Noise_txt32->setText("Low");
    Noise_txt33->setText("High");
    Load(Noise_ed32, noise::kLevel, spec.UniformLow);
    Load(Noise_ed33, noise::kLevel, spec.UniformHigh);
    NoiseBook->setCurrentIndex(2);
  } else if (index == noise::ntGaussian) {
    Noise_txt32->setText("Mean");
    Noise_txt33->setText("StDev");
    Load(Noise_ed32, noise::kLevel, spec.GaussMean);
    Load(Noise_ed33, noise::kStDev, spec.GaussStDev);
    NoiseBook->setCurrentIndex(2);
  } else {
    // Every other type gets the strokes page or the textures page.
    NoiseBook->setCurrentIndex(noise::IsStrokeType(index) ? 0 : 1);
  }
  // This is written even while loading, where it is the value just loaded.
  spec.NoiseType = index;
}

void TMenuNoise::NoiseChange(QSpinBox* edit) {
  if (creating_) return;
  NoiseSpecStru& spec = owner_->NoiseSpec;
  const int value = edit->value();
  // The page-2 spins write the pair of the type the list shows.
  const bool uniform = TBrevantForm::WidgetTag(Noise_LB1) == noise::ntUniform;
  // A spin with no Tag from 1 to 7 falls to default and writes nothing.
  switch (TBrevantForm::WidgetTag(edit)) {
    case 1: spec.NoiseStep = value; break;
    case 2: spec.NoiseRange = value; break;
    case 3: spec.NoiseIterations = value; break;
    case 4: spec.NoiseOctaves = value; break;
    case 5: spec.NoiseScale = value; break;
    // The conditional yields an lvalue, so one assignment writes whichever field of the pair
    // applies.
    case 6: (uniform ? spec.UniformLow : spec.GaussMean) = value; break;
    case 7: (uniform ? spec.UniformHigh : spec.GaussStDev) = value; break;
    default: break;
  }
}

void TMenuNoise::NoiseClick() {
  if (creating_) return;
  NoiseSpecStru& spec = owner_->NoiseSpec;
  // Repeat adds 0, Propagate nwPropagate, Tree nwTree; exclusive radios leave at most one term
  // non-zero, and FormCreate reads 0 back as Repeat.
  spec.NoiseWalk = (Noise_rbt2->isChecked() ? noise::nwPropagate : 0) + (Noise_rbt3->isChecked() ? noise::nwTree : 0);
  spec.RangeDecrease = Noise_chk1->isChecked();
  spec.LeavesOnly = Noise_chk2->isChecked();
  spec.NoiseNormalize = Noise_chk24->isChecked();
  spec.NoiseInvert = Noise_chk25->isChecked();
}

void TMenuNoise::Noise_btn21Click() {
  // The new kernel takes the old one's place; one that cannot be had leaves
  // the old one, sizes and all, and says so.
  const NoiseKernelSpecStru& k = owner_->NoiseKernelSpec;
  // Cancel leaves the kernel and its sizes as they were.
  if (!owner_->ShowDialog(dlgNoiseKernel)) return;
  // The requested size is copied before the build, since the message also reads the group again
  // afterwards for the size that stays.
  const int w = k.NoiseKernelWidth, h = k.NoiseKernelHeight;
  if (!owner_->BuildNoiseKernel())
    owner_->ShowError(QString("Not enough memory for a noise kernel of %1 x %2; the kernel stays %3 x %4.")
                          .arg(w)
                          .arg(h)
                          .arg(k.NoiseKernelWidth)
                          .arg(k.NoiseKernelHeight));
}
