// The text dialog: shows the text group, keeps the angle's box equal to its
// slider, renders the stamp on OK.
#include "forms/TextForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/view/PageView.h"
#include "shell/SDIMain.h"
#include "shell/TxTrackBar.h"

TTextForm::TTextForm(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Edit Text");
  auto* layout = new QVBoxLayout(this);
  TextEdit = new QLineEdit(this);
  layout->addWidget(TextEdit);
  LabFont = new QLabel("Font: ", this);
  layout->addWidget(LabFont);

  auto* grid = new QGridLayout;
  PPNop = new QRadioButton("normal aliased text", this);
  PPsuper = new QRadioButton("super sampling antialias : ", this);
  PPsuperEdit = new QSpinBox(this);
  PPsuperEdit->setRange(TextSpecStru::kFactorMin, TextSpecStru::kFactorMax);
  PPRotoChk = new QCheckBox("Rotate", this);
  PPRotoEdit = new QSpinBox(this);
  PPRotoEdit->setRange(TextSpecStru::kAngleMin, TextSpecStru::kAngleMax);
  PPRoto_track = new TxTrackBar(Qt::Horizontal, this);
  PPRoto_track->setRange(TextSpecStru::kAngleMin, TextSpecStru::kAngleMax);
  grid->addWidget(PPNop, 0, 0, 1, 2);
  grid->addWidget(PPsuper, 1, 0);
  grid->addWidget(PPsuperEdit, 1, 1);
  grid->addWidget(PPRotoChk, 2, 0);
  grid->addWidget(PPRotoEdit, 2, 1);
  grid->addWidget(PPRoto_track, 3, 0, 1, 2);
  layout->addLayout(grid);

  auto* buttons = new QHBoxLayout;
  TextOK = new QPushButton("OK", this);
  TextNOK = new QPushButton("Cancel", this);
  TextFont = new QPushButton("Change font", this);
  TextOK->setDefault(true);
  buttons->addWidget(TextOK);
  buttons->addWidget(TextNOK);
  buttons->addWidget(TextFont);
  layout->addLayout(buttons);

  // Each of the angle's controls sets the other without hearing it back.
  connect(PPRotoEdit, &QSpinBox::valueChanged, this, [this](int v) {
    // The blocker stops the slider's own valueChanged from setting the box back; the slider's
    // handler below does the same the other way.
    const QSignalBlocker block(PPRoto_track);
    PPRoto_track->setValue(v);
  });
  connect(PPRoto_track, &QSlider::valueChanged, this, [this](int v) {
    const QSignalBlocker block(PPRotoEdit);
    PPRotoEdit->setValue(v);
  });
  connect(TextOK, &QPushButton::clicked, this, &TTextForm::TextOKClick);
  connect(TextNOK, &QPushButton::clicked, this, &TTextForm::TextNOKClick);
  connect(TextFont, &QPushButton::clicked, this, &TTextForm::TextFontClick);

  FormCreate();
}

// Later tests replace earlier ones, so bold and italic together end as "bold italic ". A bold
// italic underlined "Sans" at 12 points gives "Font:  Sans - bold italic underlined  - 12"; the
// size is -1 for a font set in pixels.
QString TTextForm::FontLabel(const QFont& font) {
  QString style = "regular ";
  if (font.bold()) style = "bold ";
  if (font.italic()) style = "italic ";
  if (font.bold() && font.italic()) style = "bold italic ";
  if (font.underline()) style += "underlined ";
  if (font.strikeOut()) style += "strikeout ";
  return "Font:  " + font.family() + " - " + style + " - " + QString::number(font.pointSize());
}

void TTextForm::FormCreate() {
  const TextSpecStru& spec = form_->TextSpec;
  TextEdit->setText(spec.Text);
  (spec.SuperSample ? PPsuper : PPNop)->setChecked(true);
  // The box clamps the factor into kFactorMin..kFactorMax.
  PPsuperEdit->setValue(spec.Factor);
  PPRotoChk->setChecked(spec.Rotate);
  PPRotoEdit->setValue(spec.Angle);
  // Sizes the dialog first so that height() below is its real height.
  adjustSize();
  int top = spec.ScreenY;
  // Compares the click's y with the view's vertical middle, both in screen coordinates; with no
  // current view the dialog stays at the click.
  if (const PageView* view = form_->DocTable.CurrentView)
    if (top > view->mapToGlobal(QPoint(0, view->height() / 2)).y()) top -= height();
  move(spec.ScreenX, top);
}

void TTextForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs on every show, so the label follows the font held by the main window at that moment.
  TextEdit->setFocus();
  LabFont->setText(FontLabel(form_->FontDialogFont));
}

void TTextForm::TextOKClick() {
  const bool rotate = PPRotoChk->isChecked(), super = PPsuper->isChecked();
  const int angle = PPRotoEdit->value(), factor = PPsuperEdit->value();
  QString refusal;
  // Only a successful render stores the options into the group; a failure with a message keeps the
  // dialog open, and one without a message still closes it, the group unchanged.
  if (form_->RenderTextStamp(TextEdit->text(), super, factor, rotate, angle, &refusal)) {
    TextSpecStru& spec = form_->TextSpec;
    spec.Rotate = rotate;
    spec.Angle = angle;
    spec.SuperSample = super;
    spec.Factor = factor;
  } else if (!refusal.isEmpty()) {
    // The dialog stays with the text as typed, for a shorter one or a
    // smaller font.
    form_->ShowError(refusal);
    return;
  }
  accept();
}

void TTextForm::TextNOKClick() {
  // Cancel marks the stamp as not placed before the dialog closes.
  form_->TextSpec.Placed = false;
  reject();
}

void TTextForm::TextFontClick() {
  form_->ChooseTextFont();
  // The label is refreshed whether or not the font was actually changed.
  LabFont->setText(FontLabel(form_->FontDialogFont));
}
