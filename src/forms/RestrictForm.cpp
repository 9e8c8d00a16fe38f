// The restriction dialog: shows the restriction group, writes it back on OK.
#include "forms/RestrictForm.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <iterator>

#include "shell/SDIMain.h"
#include "shell/TColor.h"
#include "shell/TxTrackBar.h"

namespace {

// One row per restriction mode, in mode order; the colour marks the channel
// the mode compares (none: the window's text colour).
struct ModeCaption {
  // The caption shown on the mode's radio button.
  const char* text;
  // Qt::black means the button's palette is left unchanged.
  Qt::GlobalColor color;
};

constexpr ModeCaption kModeCaptions[] = {
    {"  0. No restrictions, apply action to all pixels.", Qt::black},
    {"  1. Apply action to all pixels where: MAX(R,G,B) > Epsilon", Qt::black},
    {"  2. Apply action to all pixels where: MIN(R,G,B) < Epsilon", Qt::black},
    {"  3. Pixel restriction: RGB = FOREGROUND Color (+/- Epsilon)", Qt::black},
    {"  4. Pixel restriction: R = G = B (+/- Epsilon)", Qt::black},
    {"  5. Red ch. maximum: R = MAX(R,G,B) + Epsilon ", Qt::red},
    {"  6. Red ch. medium: R = MID(R,G,B) + Epsilon", Qt::red},
    {"  7. Red ch. minimum: R = MIN(R,G,B) - Epsilon", Qt::red},
    {"  8. Green ch. maximum: G = MAX(R,G,B) + Epsilon ", Qt::darkGreen},
    {"  9. Green ch. medium: G = MID(R,G,B) + Epsilon", Qt::darkGreen},
    {"10. Green ch. minimum: G = MIN(R,G,B) - Epsilon", Qt::darkGreen},
    {"11. Blue ch. maximum: B = MAX(R,G,B) + Epsilon ", Qt::blue},
    {"12. Blue ch. medium: B = MID(R,G,B) + Epsilon", Qt::blue},
    {"13. Blue ch. minimum: B = MIN(R,G,B) - Epsilon", Qt::blue},
    {"14. Apply action on randomly chosen pixels.", Qt::black},
    {"15. Pixel restriction: RGB = BACKGROUND Color (+/- Epsilon)", Qt::black},
    {"16. Color range restriction:", Qt::black},
};
// Both assertions fail to compile if a mode is added to the records or the button array without a
// caption here.
static_assert(std::size(kModeCaptions) == size_t(kRestrictionModeCount));
static_assert(std::size(kModeCaptions) == std::tuple_size_v<decltype(TRestrictForm::Rest)>);

}  // namespace

// ---- The colour swatch ------------------------------------------------------

TColorShape::TColorShape(QWidget* parent) : QWidget(parent) {
  // The swatch has a fixed size and shows a hand cursor to mark it as clickable.
  setFixedSize(40, 24);
  setCursor(Qt::PointingHandCursor);
}

void TColorShape::SetColor(const QColor& c) {
  color_ = c;
  update();
}

void TColorShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), color_);
  // The frame uses the window's text colour, so a swatch that matches the background stays
  // visible.
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TColorShape::mousePressEvent(QMouseEvent* event) {
  // Only a left press acts, and only when an OnPress callback has been set.
  if (event->button() == Qt::LeftButton && OnPress) OnPress();
}

bool AskShapeColor(TBrevantForm& form, TColorShape& shape) {
  const QColor start = shape.Color();
  // The main window's ColorDialog hook replaces the standard dialog when it is set. The standard
  // dialog is asked for with Qt's non-native variant.
  const QColor chosen = form.ColorDialog
                            ? form.ColorDialog(start)
                            : QColorDialog::getColor(start, &shape, QString(), QColorDialog::DontUseNativeDialog);
  // An invalid colour means the user cancelled, so the shape keeps its colour.
  if (!chosen.isValid()) return false;
  shape.SetColor(chosen);
  return true;
}

bool PickShapeColor(TBrevantForm& form, TColorShape& shape, ColorStru& record) {
  if (!AskShapeColor(form, shape)) return false;
  record.Color = ToTColor(shape.Color());
  // The record's Color is set first, because SplitColor works from it.
  TBrevantForm::SplitColor(record);
  return true;
}

// ---- The dialog -------------------------------------------------------------

TRestrictForm::TRestrictForm(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Color restrictions ...");
  auto* layout = new QVBoxLayout(this);

  RestrictPan1 = new QWidget(this);
  auto* radios = new QGridLayout(RestrictPan1);
  radios->setContentsMargins(0, 0, 0, 0);
  RestGroup = new QButtonGroup(this);
  // The group id of each button is its mode, so checkedId() and button(mode) translate directly
  // between buttons and modes.
  for (int mode = 0; mode < int(Rest.size()); ++mode) {
    QRadioButton* r = new QRadioButton(kModeCaptions[mode].text, RestrictPan1);
    if (kModeCaptions[mode].color != Qt::black) {
      QPalette p = r->palette();
      // Both text roles are set so that the caption shows in its channel's colour.
      p.setColor(QPalette::WindowText, kModeCaptions[mode].color);
      p.setColor(QPalette::ButtonText, kModeCaptions[mode].color);
      r->setPalette(p);
    }
    RestGroup->addButton(r, mode);
    // Row 16 takes only column 0, leaving columns 1 and 2 for the two swatches. Every other
    // caption spans all three columns.
    radios->addWidget(r, mode, 0, 1, mode == 16 ? 1 : 3);
    Rest[size_t(mode)] = r;
  }
  // Mode 0 is checked here so that one button is always checked, even when FormActivate finds no
  // button for the stored mode.
  Rest[0]->setChecked(true);
  ColorLow = new TColorShape(RestrictPan1);
  ColorHigh = new TColorShape(RestrictPan1);
  // These colours only stand until FormActivate sets the records' colours.
  ColorLow->SetColor(Qt::black);
  ColorHigh->SetColor(Qt::white);
  radios->addWidget(ColorLow, 16, 1);
  radios->addWidget(ColorHigh, 16, 2);
  radios->setColumnStretch(0, 1);
  layout->addWidget(RestrictPan1);

  auto* epsilon = new QHBoxLayout;
  TrackEpsi = new TxTrackBar(Qt::Horizontal, this);
  TrackEpsi->setRange(kEpsilonMin, kEpsilonMax);
  LabEpsi = new QLabel(this);
  // The label is made wide enough for four digits, so moving between 0 and 128 does not resize the
  // row.
  LabEpsi->setMinimumWidth(LabEpsi->fontMetrics().horizontalAdvance("0000"));
  epsilon->addWidget(new QLabel("Epsilon", this));
  epsilon->addWidget(TrackEpsi, 1);
  epsilon->addWidget(LabEpsi);
  layout->addLayout(epsilon);

  auto* buttons = new QHBoxLayout;
  RestOK = new QPushButton("OK", this);
  RestDef = new QPushButton("Default", this);
  RestNOK = new QPushButton("Cancel", this);
  RestOK->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(RestOK);
  buttons->addWidget(RestDef);
  buttons->addWidget(RestNOK);
  layout->addLayout(buttons);

  connect(TrackEpsi, &QSlider::valueChanged, this, &TRestrictForm::TrackEpsiChange);
  connect(RestOK, &QPushButton::clicked, this, &TRestrictForm::RestOKClick);
  connect(RestDef, &QPushButton::clicked, this, &TRestrictForm::RestDefClick);
  connect(RestNOK, &QPushButton::clicked, this, &QDialog::reject);
  ColorLow->OnPress = [this] { ColorLowMouseDown(); };
  ColorHigh->OnPress = [this] { ColorHighMouseDown(); };

  FormActivate();
}

int TRestrictForm::CheckedMode() const { return std::max(RestGroup->checkedId(), 0); }

void TRestrictForm::FormActivate() {
  // A mode no button stands for (a damaged settings file) leaves the
  // layout's choice, mode 0, checked.
  if (QAbstractButton* b = RestGroup->button(form_->RestrictSpec.RestrictionMode)) b->setChecked(true);
  // setValue emits valueChanged only when the value changes. The explicit TrackEpsiChange below
  // makes sure the label is filled even when the stored epsilon equals the slider's current value.
  TrackEpsi->setValue(form_->RestrictSpec.Epsilon);
  ColorLow->SetColor(FromTColor(form_->ColorLow.Color));
  ColorHigh->SetColor(FromTColor(form_->ColorHigh.Color));
  TrackEpsiChange();
}

void TRestrictForm::TrackEpsiChange() { LabEpsi->setText(QString::number(TrackEpsi->value())); }

void TRestrictForm::RestDefClick() {
  // The restriction group is reset to its defaults, then the slider and the mode buttons are shown
  // from it again. The label is refreshed directly for the same reason as in FormActivate.
  form_->SetDialogDefaults(dlgRestrict, true);
  TrackEpsi->setValue(form_->RestrictSpec.Epsilon);
  Rest[0]->setChecked(true);
  TrackEpsiChange();
}

// The picked colour goes straight into the main window's record, so Cancel does not undo it.
void TRestrictForm::ColorLowMouseDown() { PickShapeColor(*form_, *ColorLow, form_->ColorLow); }

void TRestrictForm::ColorHighMouseDown() { PickShapeColor(*form_, *ColorHigh, form_->ColorHigh); }

void TRestrictForm::RestOKClick() {
  // Only OK writes the mode and epsilon. Status field 4 then shows the mode number, for example
  // "Restrict: 16".
  form_->RestrictSpec.RestrictionMode = CheckedMode();
  form_->RestrictSpec.Epsilon = TrackEpsi->value();
  form_->SetStatusText(4, QString("Restrict: %1").arg(form_->RestrictSpec.RestrictionMode));
  accept();
}
