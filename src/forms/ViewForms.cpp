// The zoom dialog and the magic wand's settings.
#include "forms/ViewForms.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/view/PageView.h"
#include "shell/SDIMain.h"
#include "shell/TxTrackBar.h"

// ---- Zoom -----------------------------------------------------------------------

TZoomForm::TZoomForm(TBrevantForm* form) : QDialog(form), form_(form), view_(form->DocTable.CurrentView) {
  // view_ is the current page view when the dialog was made and may be null; every use checks it.
  setWindowTitle("Zooming...");
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Zoom amout", this));
  TrackZoom = new TxTrackBar(Qt::Horizontal, this);
  // The slider is a percentage, so 100 is 1:1 and the label reads "100%".
  TrackZoom->setRange(10, 500);
  LabZoom = new QLabel(this);
  row->addWidget(TrackZoom);
  row->addWidget(LabZoom);
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout;
  ZoomRes = new QPushButton("Reset to 1:1", this);
  ZoomOK = new QPushButton("OK", this);
  buttons->addStretch();
  buttons->addWidget(ZoomRes);
  buttons->addWidget(ZoomOK);
  layout->addLayout(buttons);
  {
    // Blocked so that setting the starting value does not call SetZoom. The zoom is truncated, so
    // 150.7 shows as 150.
    const QSignalBlocker block(TrackZoom);
    TrackZoom->setValue(int(std::trunc(form_->ViewSpec.Zoom)));
  }
  LabZoom->setText(QString("%1%").arg(TrackZoom->value()));
  // Zooms live as the slider moves, but nothing is stored in ViewSpec until "OK" or "Reset to
  // 1:1".
  connect(TrackZoom, &QSlider::valueChanged, this, [this](int v) {
    LabZoom->setText(QString("%1%").arg(v));
    if (view_) view_->SetZoom(v);
  });
  connect(ZoomOK, &QPushButton::clicked, this, [this] {
    form_->ViewSpec.Zoom = TrackZoom->value();
    accept();
  });
  connect(ZoomRes, &QPushButton::clicked, this, [this] {
    form_->ViewSpec.Zoom = 100;
    accept();
  });
}

// accept, reject and closing the window all end here. The view takes the stored zoom at origin (0,
// 0), so after a cancel a live zoom reverts to the one it had.
void TZoomForm::done(int result) {
  // Whichever way it closes, the view shows the stored zoom.
  if (view_) {
    view_->SetZoom(form_->ViewSpec.Zoom);
    view_->SetViewOrigin(0, 0);
  }
  // Blocked so resetting the slider does not call SetZoom through the valueChanged handler again.
  const QSignalBlocker block(TrackZoom);
  TrackZoom->setValue(int(std::trunc(form_->ViewSpec.Zoom)));
  QDialog::done(result);
}

// ---- Magic wand -----------------------------------------------------------------

TMagicWandForm::TMagicWandForm(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Magic wand settings...");
  auto* layout = new QVBoxLayout(this);
  // The spec is read only here. Cancel leaves it untouched, because only MW_OKClick writes it.
  const MagicWandSpecStru& spec = form_->MagicWandSpec;
  auto* fields = new QFormLayout;
  MW_ed1 = new QSpinBox(this);
  MW_ed1->setRange(0, 255);
  MW_ed1->setValue(spec.Tolerance);
  fields->addRow("Color tolerance", MW_ed1);
  layout->addLayout(fields);
  MW_chk1 = new QCheckBox("Use maximum filter to remove black holes.", this);
  MW_chk1->setChecked(spec.MaxFilter);
  layout->addWidget(MW_chk1);
  MW_rbt1 = new QRadioButton("Inclusive   (default)", this);
  MW_rbt2 = new QRadioButton("Exclusive", this);
  MW_rbt3 = new QRadioButton("Global", this);
  QRadioButton* const modes[] = {MW_rbt1, MW_rbt2, MW_rbt3};
  for (QRadioButton* b : modes) layout->addWidget(b);
  // A stored Mode outside 0 to 2 is clamped, so 7 checks "Global" and -1 checks "Inclusive".
  modes[std::clamp(spec.Mode, 0, 2)]->setChecked(true);
  auto* buttons = new QHBoxLayout;
  MW_OK = new QPushButton("OK", this);
  MW_NOK = new QPushButton("Cancel", this);
  MW_OK->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(MW_OK);
  buttons->addWidget(MW_NOK);
  layout->addLayout(buttons);
  connect(MW_OK, &QPushButton::clicked, this, &TMagicWandForm::MW_OKClick);
  connect(MW_NOK, &QPushButton::clicked, this, &QDialog::reject);
}

void TMagicWandForm::MW_OKClick() {
  MagicWandSpecStru& spec = form_->MagicWandSpec;
  spec.MaxFilter = MW_chk1->isChecked();
  spec.Tolerance = MW_ed1->value();
  // One of the three buttons is always checked, so when neither of the first two is checked the
  // mode is Global.
  spec.Mode = MW_rbt1->isChecked() ? 0 : MW_rbt2->isChecked() ? 1 : 2;
  // The settings are always stored, but they are applied only when an image is open.
  if (form_->HasImage()) form_->ApplyMagicWandSpec();
  accept();
}
