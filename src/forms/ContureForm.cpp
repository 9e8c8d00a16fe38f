// The contour dialog: reads the contour group when made, builds and clears
// the document's contour on its buttons, writes the group back on OK.
#include "forms/ContureForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "shell/SDIMain.h"
#include "shell/TxTrackBar.h"
#include "shell/WaitCursor.h"

// Builds the widgets and connections, then ends with FormCreate, so every control shows the main
// window's contour group. The checked clip box set below is only the state until FormCreate
// replaces it.
TContureForm::TContureForm(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Contour Setup ...");
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  layout->addLayout(left);

  ContureClip = new QCheckBox("Use as clipping contour", this);
  ContureClip->setChecked(true);
  left->addWidget(ContureClip);

  auto* styleBox = new QGroupBox("Contour style", this);
  auto* styles = new QVBoxLayout(styleBox);
  StyleGroup = new QButtonGroup(this);
  // One radio per entry of contour::kStyles, with the entry's Tag as its id in StyleGroup.
  // FormCreate finds a radio by the stored Style, and Conture_OKClick stores checkedId, so the
  // group's Style value is always a Tag and not a position.
  for (int i = 0; i < contour::kStyleCount; ++i) {
    const contour::Style& s = contour::kStyles[i];
    Styles[size_t(i)] = new QRadioButton(s.Caption, styleBox);
    Styles[size_t(i)]->setObjectName(s.Name);
    StyleGroup->addButton(Styles[size_t(i)], s.Tag);
    styles->addWidget(Styles[size_t(i)]);
  }
  left->addWidget(styleBox);

  // A percentage slider, the label that shows it and the button that puts
  // it back to its default.
  auto slider = [this, left](const char* button, TxTrackBar*& track, QLabel*& label, QPushButton*& reset) {
    auto* row = new QHBoxLayout;
    reset = new QPushButton(button, this);
    track = new TxTrackBar(Qt::Horizontal, this);
    track->setRange(kPercentMin, kPercentMax);
    label = new QLabel(this);
    // Sized for the widest text, "0000 %", so the label keeps its width as the percentage changes.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance("0000 %"));
    row->addWidget(reset);
    row->addWidget(track, 1);
    row->addWidget(label);
    left->addLayout(row);
  };
  slider("Grayscale", TrackGray, LabGray, SpeedButton1);
  slider("Tolerance", TrackTol, LabTol, SpeedButton2);

  auto* right = new QVBoxLayout;
  layout->addLayout(right);
  ContureBox2 = new QGroupBox("Contour empty", this);
  auto* box = new QVBoxLayout(ContureBox2);
  ImageConture = new QLabel(ContureBox2);
  ImageConture->setFixedSize(contour::kPreviewSide, contour::kPreviewSide);
  ImageConture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ImageConture->setAutoFillBackground(true);
  ImageConture->setBackgroundRole(QPalette::Button);
  box->addWidget(ImageConture);
  right->addWidget(ContureBox2);
  Note = new QLabel(
      "NOTE: When loading, reloading or creating new image, contour is empty.\n\n"
      "To make a new contour, press CREATE button",
      this);
  Note->setWordWrap(true);
  Note->setMaximumWidth(contour::kPreviewSide + 30);
  right->addWidget(Note);
  right->addStretch();
  auto* buttons = new QHBoxLayout;
  Conture_CR = new QPushButton("Create", this);
  Conture_OK = new QPushButton("OK", this);
  Conture_CLR = new QPushButton("Clear", this);
  Conture_OK->setDefault(true);
  for (QPushButton* b : {Conture_CR, Conture_OK, Conture_CLR}) buttons->addWidget(b);
  right->addLayout(buttons);

  // The reset buttons only move their slider; the label then follows through valueChanged and the
  // slider's change handler.
  connect(TrackGray, &QSlider::valueChanged, this, &TContureForm::TrackGrayChange);
  connect(TrackTol, &QSlider::valueChanged, this, &TContureForm::TrackTolChange);
  connect(SpeedButton1, &QPushButton::clicked, this, [this] { TrackGray->setValue(kGrayDefault); });
  connect(SpeedButton2, &QPushButton::clicked, this, [this] { TrackTol->setValue(kToleranceDefault); });
  connect(Conture_CR, &QPushButton::clicked, this, &TContureForm::Conture_CRClick);
  connect(Conture_OK, &QPushButton::clicked, this, &TContureForm::Conture_OKClick);
  connect(Conture_CLR, &QPushButton::clicked, this, &TContureForm::Conture_CLRClick);

  FormCreate();
}

// QButtonGroup::checkedId gives -1 when no radio is checked, and that -1 also goes through
// contour::CodeOfTag.
int TContureForm::CheckedCode() const { return contour::CodeOfTag(StyleGroup->checkedId()); }

// setValue emits valueChanged only when the value differs, so a stored value equal to the slider's
// current one would leave its label blank. The two change handlers are therefore called directly.
void TContureForm::FormCreate() {
  const ContourSpecStru& spec = form_->ContourSpec;
  ContureClip->setChecked(spec.UseAsClip);
  TrackGray->setValue(spec.Gray);
  TrackTol->setValue(spec.Tolerance);
  TrackGrayChange();
  TrackTolChange();
  // button() gives null when the stored Style matches no Tag; then no radio is checked and
  // CheckedCode sees -1.
  if (QAbstractButton* b = StyleGroup->button(spec.Style)) b->setChecked(true);
  ShowPreview();
}

void TContureForm::TrackGrayChange() { LabGray->setText(QString::number(TrackGray->value()) + "%"); }

void TContureForm::TrackTolChange() { LabTol->setText(QString::number(TrackTol->value()) + "%"); }

void TContureForm::ShowPreview() {
  // Without an image the preview is emptied, even if the document still holds a contour plane.
  const Plane* c = form_->HasImage() ? form_->CurrentDoc.ContourBmp : nullptr;
  if (!c) {
    ImageConture->clear();
    ContureBox2->setTitle("Contour empty");
    return;
  }
  // The plane is stored bottom-up; the preview shows the picture upright.
  const QSize size = contour::PreviewSize(c->Width(), c->Height());
  // Scaled to contour::PreviewSize with aspect ratio ignored, then flipped top to bottom, because
  // the plane's rows run bottom-up.
  const QImage shown = c->View().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).mirrored(false, true);
  ImageConture->setPixmap(QPixmap::fromImage(shown));
  ContureBox2->setTitle("Current contour");
}

void TContureForm::Conture_CRClick() {
  if (!form_->HasImage()) return;
  // WaitCursor lives for the rest of the function, so the busy cursor covers the whole contour
  // build.
  const WaitCursor wait;
  // Only the style and the grey percentage, through contour::GrayFactor, feed the build; the
  // tolerance is used only when OK is pressed.
  form_->CreateContour(CheckedCode(), contour::GrayFactor(TrackGray->value()));
  ShowPreview();
}

void TContureForm::Conture_OKClick() {
  // The group is written before the image check, so the settings are kept even when the dialog
  // then ends as cancelled. Style changes only while some radio is checked.
  ContourSpecStru& spec = form_->ContourSpec;
  spec.UseAsClip = ContureClip->isChecked();
  spec.Gray = TrackGray->value();
  spec.Tolerance = TrackTol->value();
  if (StyleGroup->checkedId() >= 0) spec.Style = StyleGroup->checkedId();
  if (!form_->HasImage() || !form_->CurDoc) {
    reject();
    return;
  }
  // The threshold comes from the document's ContourMax and the tolerance percentage, narrowed to
  // uint8_t.
  form_->CurDoc->ContourThreshold = uint8_t(contour::Threshold(form_->CurDoc->ContourMax, spec.Tolerance));
  accept();
}

void TContureForm::Conture_CLRClick() {
  if (!form_->HasImage()) return;
  // The contour state is reset before the plane is freed; the preview is then rebuilt from
  // whatever plane the document still reports.
  form_->ResetContourState();
  form_->FreeContour();
  ShowPreview();
}

// QDialog ends through done for accept, reject, Escape and closing the window, so the status
// update runs on every way out.
void TContureForm::done(int result) {
  if (form_->HasImage()) form_->UpdateContourStatus();
  QDialog::done(result);
}
