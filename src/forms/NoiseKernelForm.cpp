// The noise kernel dialog.
#include "forms/NoiseKernelForm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>

#include "shell/SDIMain.h"

TNoiseKernel::TNoiseKernel(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Noise kernel...");
  auto* layout = new QFormLayout(this);
  Noise_ed1 = new QSpinBox(this);
  Noise_ed2 = new QSpinBox(this);
  // Both spins start at the default before FormCreate loads the stored size.
  for (QSpinBox* s : {Noise_ed1, Noise_ed2}) {
    s->setRange(NoiseKernelSpecStru::kMinSide, NoiseKernelSpecStru::kMaxSide);
    s->setValue(NoiseKernelSpecStru::kDefaultSide);
  }
  Noise_chk1 = new QCheckBox("Square kernel", this);
  // Square is on by default, so editing one spin copies its value into the other.
  Noise_chk1->setChecked(true);
  layout->addRow("Width", Noise_ed1);
  layout->addRow("Height", Noise_ed2);
  layout->addRow(Noise_chk1);
  auto* buttons = new QHBoxLayout;
  OK_btn = new QPushButton("OK", this);
  Default_btn = new QPushButton("Default", this);
  Cancel_btn = new QPushButton("Cancel", this);
  OK_btn->setDefault(true);
  buttons->addWidget(OK_btn);
  buttons->addWidget(Default_btn);
  buttons->addWidget(Cancel_btn);
  layout->addRow(buttons);
  connect(Noise_ed1, &QSpinBox::valueChanged, this, &TNoiseKernel::Noise_ed1Change);
  connect(Noise_ed2, &QSpinBox::valueChanged, this, &TNoiseKernel::Noise_ed2Change);
  connect(OK_btn, &QPushButton::clicked, this, &TNoiseKernel::OK_btnClick);
  connect(Default_btn, &QPushButton::clicked, this, &TNoiseKernel::Default_btnClick);
  connect(Cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
  // The stored sizes are loaded quietly, so an unequal width and height are shown as stored, not
  // squared by the change handlers.
  FormCreate();
  adjustSize();
  // Centring follows adjustSize so rect() is the final size; without a primary screen the dialog
  // stays where it was placed.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
}

// The blocker lifts when it goes out of scope; without it, setting the second spin would run its
// handler and write back into the first.
void TNoiseKernel::SetQuietly(QSpinBox* spin, int value) {
  const QSignalBlocker quiet(spin);
  spin->setValue(value);
}

void TNoiseKernel::FormCreate() {
  SetQuietly(Noise_ed1, form_->NoiseKernelSpec.NoiseKernelWidth);
  SetQuietly(Noise_ed2, form_->NoiseKernelSpec.NoiseKernelHeight);
}

void TNoiseKernel::Noise_ed1Change() {
  // With square on, a width of 64 sets the height to 64; checking the box later equalizes nothing
  // until the next edit.
  if (Noise_chk1->isChecked()) SetQuietly(Noise_ed2, Noise_ed1->value());
}

void TNoiseKernel::Noise_ed2Change() {
  if (Noise_chk1->isChecked()) SetQuietly(Noise_ed1, Noise_ed2->value());
}

// The reset only reaches the group if OK follows.
void TNoiseKernel::Default_btnClick() {
  SetQuietly(Noise_ed1, NoiseKernelSpecStru::kDefaultSide);
  SetQuietly(Noise_ed2, NoiseKernelSpecStru::kDefaultSide);
}

// Only OK writes the group, and before accept, so the caller can build the kernel from the new
// size.
void TNoiseKernel::OK_btnClick() {
  form_->NoiseKernelSpec.NoiseKernelWidth = Noise_ed1->value();
  form_->NoiseKernelSpec.NoiseKernelHeight = Noise_ed2->value();
  accept();
}
