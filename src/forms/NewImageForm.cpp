// The new-image dialog: shows the new-image group, writes it back on OK.
#include "forms/NewImageForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>

#include "shell/SDIMain.h"

TNewImage::TNewImage(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Create new image...");
  auto* layout = new QFormLayout(this);
  EdWidth = new QSpinBox(this);
  EdHeight = new QSpinBox(this);
  // Both spins share the spec's bounds; a stored width or height outside them is clamped by
  // setValue when loaded below.
  for (QSpinBox* s : {EdWidth, EdHeight}) s->setRange(NewImageSpecStru::kMinSide, NewImageSpecStru::kMaxSide);
  ComboBack = new QComboBox(this);
  ComboBack->addItems({"White", "Black", "Foreground color", "Background color"});
  layout->addRow("Width", EdWidth);
  layout->addRow("Height", EdHeight);
  layout->addRow("Background", ComboBack);
  auto* buttons = new QHBoxLayout;
  ButOK = new QPushButton("OK", this);
  ButCancel = new QPushButton("Cancel", this);
  ButOK->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(ButOK);
  buttons->addWidget(ButCancel);
  layout->addRow(buttons);
  connect(ButOK, &QPushButton::clicked, this, &TNewImage::ButOKClick);
  connect(ButCancel, &QPushButton::clicked, this, &QDialog::reject);

  const NewImageSpecStru& spec = form_->NewImageSpec;
  // A stored ColorIndex outside the four entries shows as 0, "White", so the combo always shows a
  // choice.
  ComboBack->setCurrentIndex(spec.ColorIndex >= 0 && spec.ColorIndex < 4 ? spec.ColorIndex : 0);
  EdWidth->setValue(spec.Width);
  EdHeight->setValue(spec.Height);
}

void TNewImage::ButOKClick() {
  NewImageSpecStru& spec = form_->NewImageSpec;
  spec.ColorIndex = ComboBack->currentIndex();
  // The colour is settled here: white and black as constants, the two pick choices as the pick's
  // colour when OK is pressed, so a later change of the pick does not reach the spec.
  switch (spec.ColorIndex) {
    case 0: spec.Color = 0xFFFFFF; break;
    case 1: spec.Color = 0; break;
    case 2: spec.Color = form_->FPick.Color; break;
    case 3: spec.Color = form_->BPick.Color; break;
    default: break;
  }
  spec.Width = EdWidth->value();
  spec.Height = EdHeight->value();
  // The spec is written before accept, so the caller finds it updated once the dialog returns
  // accepted; Cancel leaves it untouched.
  accept();
}
