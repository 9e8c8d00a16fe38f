// The channel dialog: shows the channel group and its three colour records,
// writes them back whenever it closes.
#include "forms/ChannelForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "forms/RestrictForm.h"
#include "shell/SDIMain.h"
#include "shell/TColor.h"
#include "shell/TxTrackBar.h"

namespace {

// Word wrap lets the long explanation texts break across lines, so they follow the dialog's width
// instead of setting it.
QLabel* Explanation(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

}  // namespace

TChannelForm::TChannelForm(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Transparency & channels of interest");
  auto* layout = new QVBoxLayout(this);

  layout->addWidget(Explanation("Select channels of interest for selected action:", this));
  auto* channels = new QHBoxLayout;
  CBlue = new QCheckBox("Blue channel", this);
  CGreen = new QCheckBox("Green channel", this);
  CRed = new QCheckBox("Red channel", this);
  // All three channels start checked; FormCreate, called at the end of the constructor, replaces
  // these with the channel group's values.
  for (QCheckBox* c : {CBlue, CGreen, CRed}) {
    c->setChecked(true);
    channels->addWidget(c);
  }
  layout->addLayout(channels);

  // Caption, slider and the label that shows its position.
  auto slider = [this, layout](const char* explanation, const char* caption, TxTrackBar*& track, QLabel*& value) {
    // Each call adds an explanation line and then one row holding the caption, the slider (which
    // takes the row's spare width) and its value label.
    layout->addWidget(Explanation(explanation, this));
    auto* row = new QHBoxLayout;
    track = new TxTrackBar(Qt::Horizontal, this);
    track->setRange(kPercentMin, kPercentMax);
    value = new QLabel(this);
    // The label is at least as wide as four zeros, so the row does not shift as the value grows
    // from one digit to "100".
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance("0000"));
    row->addWidget(new QLabel(caption, this));
    row->addWidget(track, 1);
    row->addWidget(value);
    layout->addLayout(row);
    // All three sliders call the same slot, which refreshes all three labels, so any slider's move
    // keeps every label current.
    connect(track, &QSlider::valueChanged, this, &TChannelForm::TrackTransChange);
  };
  slider("Adjust transparency of original vs. edited image when applying action on complete image. "
         "For  brush strokes, use brush capacity.  ",
         "Transparency", TrackTrans, LabTrans);
  slider("Adjust amount of pixel color variation to apply after action:", "PixelVary", TrackPixelVary, LabPixelVary);
  slider("Adjust pixel mutation probability to apply after action:", "Mutation", TrackMutate, LabMutate);

  auto* colors = new QGridLayout;
  ColorDiv = new TColorShape(this);
  ColorLow = new TColorShape(this);
  ColorHigh = new TColorShape(this);
  const char* captions[] = {"Multiplication scaling color", "Bottom color limit", "Upper color limit"};
  TColorShape* shapes[] = {ColorDiv, ColorLow, ColorHigh};
  // The captions and shapes pair by index: column i gets its caption on row 0 and its shape on row
  // 1.
  for (int i = 0; i < 3; ++i) {
    colors->addWidget(new QLabel(captions[i], this), 0, i, Qt::AlignHCenter);
    colors->addWidget(shapes[i], 1, i, Qt::AlignHCenter);
  }
  layout->addLayout(colors);

  auto* buttons = new QHBoxLayout;
  Chann_OK = new QPushButton("OK", this);
  Chann_def = new QPushButton("Default", this);
  Chann_OK->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(Chann_OK);
  buttons->addWidget(Chann_def);
  layout->addLayout(buttons);

  // OK only accepts; the write-back happens in done, which every way of closing passes through.
  connect(Chann_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Chann_def, &QPushButton::clicked, this, &TChannelForm::Chann_defClick);
  ColorDiv->OnPress = [this] { ColorDivMouseDown(); };
  ColorLow->OnPress = [this] { ColorLowMouseDown(); };
  ColorHigh->OnPress = [this] { ColorHighMouseDown(); };

  // FormCreate dereferences every control pointer, so it must run after all of them have been
  // created above.
  FormCreate();
}

void TChannelForm::FormCreate() {
  const ChannelSpecStru& spec = form_->ChannelSpec;
  CBlue->setChecked(spec.CBlue);
  CGreen->setChecked(spec.CGreen);
  CRed->setChecked(spec.CRed);
  TrackTrans->setValue(spec.Transparency);
  TrackPixelVary->setValue(spec.PixelVary);
  TrackMutate->setValue(spec.Mutation);
  // setValue emits valueChanged only when the value actually changes. A slider still at 0 given a
  // stored 0 emits nothing, so this explicit call makes sure the labels show the loaded values.
  TrackTransChange();
  ColorDiv->SetColor(FromTColor(form_->DPick.Color));
  ColorLow->SetColor(FromTColor(form_->LPick.Color));
  ColorHigh->SetColor(FromTColor(form_->HPick.Color));
}

void TChannelForm::TrackTransChange() {
  LabTrans->setText(QString::number(TrackTrans->value()));
  LabPixelVary->setText(QString::number(TrackPixelVary->value()));
  LabMutate->setText(QString::number(TrackMutate->value()));
}

void TChannelForm::ColorDivMouseDown() { PickShapeColor(*form_, *ColorDiv, form_->DPick); }

void TChannelForm::ColorLowMouseDown() { PickShapeColor(*form_, *ColorLow, form_->LPick); }

void TChannelForm::ColorHighMouseDown() { PickShapeColor(*form_, *ColorHigh, form_->HPick); }

void TChannelForm::Chann_defClick() {
  // Once the defaults are in the main window's data, FormCreate shows them again; without it the
  // controls would keep their old values.
  form_->SetDialogDefaults(dlgChannel, true);
  FormCreate();
}

void TChannelForm::FormClose() {
  ChannelSpecStru& spec = form_->ChannelSpec;
  spec.CBlue = CBlue->isChecked();
  spec.CGreen = CGreen->isChecked();
  spec.CRed = CRed->isChecked();
  spec.Transparency = TrackTrans->value();
  spec.PixelVary = TrackPixelVary->value();
  spec.Mutation = TrackMutate->value();
  // Each colour record is paired with its shape. SplitColor runs only after Color has been
  // assigned, so it works on the shape's new colour.
  for (auto [record, shape] : {std::pair{&form_->DPick, ColorDiv}, {&form_->LPick, ColorLow}, {&form_->HPick, ColorHigh}}) {
    record->Color = ToTColor(shape->Color());
    TBrevantForm::SplitColor(*record);
  }
}

// Accept, reject, Escape and the close box all end here, so FormClose stores the controls on every
// close before the base class finishes the dialog.
void TChannelForm::done(int result) {
  FormClose();
  QDialog::done(result);
}
