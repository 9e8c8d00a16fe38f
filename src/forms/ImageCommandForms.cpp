// The Image menu's dialogs: each shows its group, keeps its paired controls
// equal (the partner's signals blocked while it is set) and writes the group
// back on OK.
#include "forms/ImageCommandForms.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/Plane.h"
#include "platform/view/PageView.h"
#include "shell/SDIMain.h"
#include "shell/TxTrackBar.h"

namespace {

// OK and Cancel at the bottom right of a dialog's layout.
std::pair<QPushButton*, QPushButton*> AddOkCancel(QDialog* d, QBoxLayout* layout, const QString& ok = "OK") {
  // OK is the default button, so Enter presses it; only Cancel is connected here, and each caller
  // connects OK to its own handler.
  auto* row = new QHBoxLayout;
  auto* okButton = new QPushButton(ok, d);
  auto* cancel = new QPushButton("Cancel", d);
  okButton->setDefault(true);
  row->addStretch();
  row->addWidget(okButton);
  row->addWidget(cancel);
  layout->addLayout(row);
  QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
  return {okButton, cancel};
}

QSpinBox* SpinBox(QWidget* parent, int lo, int hi, int value) {
  auto* s = new QSpinBox(parent);
  s->setRange(lo, hi);
  s->setValue(value);
  return s;
}

// Sets a control without its change handlers running.
template <class W, class V>
void SetQuietly(W* w, V value) {
  // The blocker re-enables the widget's signals when it goes out of scope, even if setValue
  // throws.
  const QSignalBlocker block(w);
  w->setValue(value);
}

// The ratio r = width / height kept by the resize and canvas dialogs: a new
// width makes the height trunc(width / r), a new height the width
// trunc(height x r), without the partner's handler running.
void FollowRatio(QSpinBox* partner, int value, double ratio, bool widthChanged) {
  // Example with an 800 x 400 picture, r = 2: a width of 301 makes the height trunc(150.5) = 150,
  // and a height of 150 makes the width 300. Because the partner is blocked, no chain of
  // corrections follows.
  SetQuietly(partner, int(std::trunc(widthChanged ? value / ratio : value * ratio)));
}

// The interpolation group of the rotate and resize dialogs.
QGroupBox* InterpolationBox(QWidget* parent, std::initializer_list<QRadioButton**> buttons,
                            std::initializer_list<const char*> captions) {
  auto* box = new QGroupBox("Interpolation type", parent);
  auto* v = new QVBoxLayout(box);
  // Captions are consumed in step with the buttons, so both lists must have the same length and
  // order.
  auto caption = captions.begin();
  for (QRadioButton** b : buttons) {
    *b = new QRadioButton(*caption++, box);
    v->addWidget(*b);
  }
  return box;
}

}  // namespace

// ---- Rotate -------------------------------------------------------------------

TRotateForm::TRotateForm(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Rotate image...");
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QFormLayout;
  EdAngle = new QDoubleSpinBox(this);
  EdAngle->setRange(-360.0, 360.0);
  EdAngle->setSingleStep(0.5);
  EdAngle->setDecimals(2);
  // Without a document both centre ranges are 0..0; with one, each ranges over the picture's pixel
  // coordinates.
  const int maxX = form_->CurDoc ? form_->CurDoc->Width - 1 : 0, maxY = form_->CurDoc ? form_->CurDoc->Height - 1 : 0;
  // The middle is proposed whatever centre was used last.
  EdXcent = SpinBox(this, 0, maxX, maxX / 2);
  EdYcent = SpinBox(this, 0, maxY, maxY / 2);
  fields->addRow("Angle:", EdAngle);
  fields->addRow("X center of rotation:", EdXcent);
  fields->addRow("Y center of rotation:", EdYcent);
  layout->addLayout(fields);
  layout->addWidget(InterpolationBox(this, {&InterNN, &InterCubic, &InterLinear},
                                     {"Nearest neighbour", "Cubic convolution", "Linear interpolation"}));
  std::tie(OKbtn, CancelBtn) = AddOkCancel(this, layout);
  connect(OKbtn, &QPushButton::clicked, this, &TRotateForm::OKbtnClick);

  const RotateSpecStru& spec = form_->RotateSpec;
  EdAngle->setValue(spec.Angle);
  (spec.Interpolation == 1 ? InterLinear : spec.Interpolation == 2 ? InterCubic : InterNN)->setChecked(true);
}

void TRotateForm::OKbtnClick() {
  RotateSpecStru& spec = form_->RotateSpec;
  spec.Angle = EdAngle->value();
  // The spec is written before the angle is checked, so a zero angle still stores the entered
  // values while the dialog is rejected.
  spec.CentreX = EdXcent->value();
  spec.CentreY = EdYcent->value();
  spec.Interpolation = InterLinear->isChecked() ? 1 : InterCubic->isChecked() ? 2 : 0;
  if (spec.Angle == 0.0)
    reject();
  else
    accept();
}

// ---- Resize -------------------------------------------------------------------

TResizeForm::TResizeForm(TBrevantForm* form)
    : QDialog(form),
      form_(form),
      view_(form->DocTable.CurrentView),
      width_(form->CurDoc ? form->CurDoc->Width : 1),
      height_(form->CurDoc ? form->CurDoc->Height : 1),
      ratio_(double(width_) / std::max(1, height_)) {
  setWindowTitle("Resize image...");
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QFormLayout;
  // Every size a picture may have: an untouched dialog proposes the
  // picture's own, which is nothing to do.
  EdXord = SpinBox(this, 2, Plane::kMaxSide, 2);
  EdYord = SpinBox(this, 2, Plane::kMaxSide, 2);
  fields->addRow("Width:", EdXord);
  fields->addRow("Height:", EdYord);
  TrackZoom = new TxTrackBar(Qt::Horizontal, this);
  TrackZoom->setRange(10, 500);
  LabZoom = new QLabel(this);
  auto* zoomRow = new QHBoxLayout;
  zoomRow->addWidget(TrackZoom);
  zoomRow->addWidget(LabZoom);
  fields->addRow("Zoom:", zoomRow);
  layout->addLayout(fields);
  auto* buttons = new QHBoxLayout;
  Div2 = new QPushButton("2->1", this);
  Reset = new QPushButton("1:1", this);
  Mult2 = new QPushButton("1->2", this);
  for (QPushButton* b : {Div2, Reset, Mult2}) buttons->addWidget(b);
  layout->addLayout(buttons);
  Ratio = new QCheckBox("Maintain aspect ratio", this);
  layout->addWidget(Ratio);
  layout->addWidget(InterpolationBox(this, {&InterNN, &InterCubic, &InterLinear, &InterSuper},
                                     {"Nearest neighbour", "Cubic convolution", "Linear interpolation",
                                      "Super-sampling"}));
  std::tie(OKbtn, CancelBtn) = AddOkCancel(this, layout);

  // The view's zoom is remembered, with its fraction dropped, so that done can restore it after
  // the dialog has previewed other zooms.
  if (view_) zoom_ = std::trunc(view_->Zoom());
  // The edits take the picture's size quietly, before any handler is connected, so the ratio
  // handlers do not run on this first fill.
  SetQuietly(EdXord, width_);
  SetQuietly(EdYord, height_);
  SetQuietly(TrackZoom, 100);
  LabZoom->setText("100%");
  // The view is previewed at 100% to match the slider; done puts the remembered zoom back
  // whichever way the dialog closes.
  if (view_) view_->SetZoom(100);
  const ResizeSpecStru& spec = form_->ResizeSpec;
  Ratio->setChecked(spec.KeepRatio);
  // This array is indexed by the spec's code (0 nearest, 1 linear, 2 cubic, 3 super-sampling),
  // which is not the order the buttons are shown in; clamp keeps an out-of-range code on a button.
  QRadioButton* const interp[] = {InterNN, InterLinear, InterCubic, InterSuper};
  interp[std::clamp(spec.Interpolation, 0, 3)]->setChecked(true);

  connect(TrackZoom, &QSlider::valueChanged, this, &TResizeForm::TrackZoomChange);
  connect(EdXord, &QSpinBox::valueChanged, this, &TResizeForm::EdXordChange);
  connect(EdYord, &QSpinBox::valueChanged, this, &TResizeForm::EdYordChange);
  // The three buttons only move the slider; its handler then updates the label, the view and both
  // edits. The slider clamps to 10..500, so doubling 300 gives 500 and halving 15 gives 10.
  connect(Reset, &QPushButton::clicked, this, [this] { TrackZoom->setValue(100); });
  connect(Mult2, &QPushButton::clicked, this, [this] { TrackZoom->setValue(TrackZoom->value() * 2); });
  connect(Div2, &QPushButton::clicked, this, [this] { TrackZoom->setValue(TrackZoom->value() / 2); });
  connect(OKbtn, &QPushButton::clicked, this, &TResizeForm::OKbtnClick);
}

void TResizeForm::TrackZoomChange(int value) {
  LabZoom->setText(QString("%1%").arg(value));
  if (view_) view_->SetZoom(value);
  // Whole-number arithmetic: trunc(width x value / 100) exactly.
  SetQuietly(EdXord, int(int64_t(width_) * value / 100));
  SetQuietly(EdYord, int(int64_t(height_) * value / 100));
}

void TResizeForm::EdXordChange(int value) {
  // Only while the box is ticked; unticked, width and height change independently.
  if (Ratio->isChecked()) FollowRatio(EdYord, value, ratio_, true);
}

void TResizeForm::EdYordChange(int value) {
  if (Ratio->isChecked()) FollowRatio(EdXord, value, ratio_, false);
}

void TResizeForm::OKbtnClick() {
  ResizeSpecStru& spec = form_->ResizeSpec;
  spec.Width = EdXord->value();
  spec.Height = EdYord->value();
  spec.KeepRatio = Ratio->isChecked();
  // Super-sampling only shrinks; an enlargement takes nearest neighbour.
  if (InterSuper->isChecked() && (spec.Width > width_ || spec.Height > height_)) InterNN->setChecked(true);
  spec.Interpolation = InterLinear->isChecked() ? 1 : InterCubic->isChecked() ? 2 : InterSuper->isChecked() ? 3 : 0;
  // The spec is written first, so an unchanged size still stores the ratio and interpolation
  // choice while the dialog is rejected.
  if (spec.Width == width_ && spec.Height == height_)
    reject();
  else
    accept();
}

// accept, reject and closing the window all end here, so the view's zoom is restored on every
// path.
void TResizeForm::done(int result) {
  if (view_) view_->SetZoom(zoom_);
  QDialog::done(result);
}

// ---- Canvas -------------------------------------------------------------------

TEnlargeForm::TEnlargeForm(TBrevantForm* form)
    : QDialog(form),
      form_(form),
      width_(form->CurDoc ? form->CurDoc->Width : 1),
      height_(form->CurDoc ? form->CurDoc->Height : 1),
      ratio_(double(width_) / std::max(1, height_)) {
  setWindowTitle("Canvas actions...");
  auto* layout = new QVBoxLayout(this);
  auto* upper = new QGroupBox("Enlarge canvas parameters:", this);
  auto* up = new QVBoxLayout(upper);
  auto* fields = new QFormLayout;
  // The canvas only grows, up to the largest picture: the edits start at
  // the picture's size.
  EdXord = SpinBox(upper, std::min(width_, Plane::kMaxSide), Plane::kMaxSide, width_);
  EdYord = SpinBox(upper, std::min(height_, Plane::kMaxSide), Plane::kMaxSide, height_);
  fields->addRow("Width:", EdXord);
  fields->addRow("Height:", EdYord);
  up->addLayout(fields);
  auto* sizeButtons = new QHBoxLayout;
  Ratio = new QCheckBox("Maintain aspect ratio", upper);
  Reset = new QPushButton("1:1", upper);
  Mult2 = new QPushButton("1->2", upper);
  sizeButtons->addWidget(Ratio);
  sizeButtons->addWidget(Reset);
  sizeButtons->addWidget(Mult2);
  up->addLayout(sizeButtons);
  auto* positions = new QGroupBox("Image position", upper);
  auto* grid = new QGridLayout(positions);
  CanBox1 = new QButtonGroup(this);
  CanBox1->setExclusive(true);
  // Tags run row by row: tag / 3 is the grid row (upper, centre, bottom) and tag % 3 the column
  // (left, centre, right).
  QToolButton** const anchors[] = {&PosUL, &PosUU, &PosUR, &PosLL, &PosCC, &PosRR, &PosBL, &PosBB, &PosBR};
  const char* const names[] = {"UpperLeft",  "UpperCenter", "UpperRight",   "LeftCenter", "CenterImage",
                               "RightCenter", "BottomLeft", "BottomCenter", "BottomRight"};
  for (int tag = 0; tag < 9; ++tag) {
    auto* b = new QToolButton(positions);
    b->setCheckable(true);
    b->setToolTip(names[tag]);
    b->setObjectName(names[tag]);
    b->setFixedSize(28, 28);
    grid->addWidget(b, tag / 3, tag % 3);
    CanBox1->addButton(b, tag);
    *anchors[tag] = b;
  }
  up->addWidget(positions);
  auto* upperButtons = new QHBoxLayout;
  EnlargeBtn = new QPushButton("Enlarge Canvas", upper);
  CancelBtn1 = new QPushButton("Cancel", upper);
  upperButtons->addStretch();
  upperButtons->addWidget(EnlargeBtn);
  upperButtons->addWidget(CancelBtn1);
  up->addLayout(upperButtons);
  layout->addWidget(upper);

  auto* lower = new QGroupBox("Cut margins parameters:", this);
  auto* low = new QVBoxLayout(lower);
  auto* margins = new QFormLayout;
  const EnlargeSpecStru& spec = form_->EnlargeSpec;
  // Each margin ranges over 0..10 and starts from the value last used.
  EdLeft = SpinBox(lower, 0, 10, spec.MarginLeft);
  EdRight = SpinBox(lower, 0, 10, spec.MarginRight);
  EdTop = SpinBox(lower, 0, 10, spec.MarginTop);
  EdBottom = SpinBox(lower, 0, 10, spec.MarginBottom);
  margins->addRow("Left margin:", EdLeft);
  margins->addRow("Right margin:", EdRight);
  margins->addRow("Top margin:", EdTop);
  margins->addRow("Bottom margin:", EdBottom);
  low->addLayout(margins);
  MarginBox = new QCheckBox("Proportional margins", lower);
  low->addWidget(MarginBox);
  auto* lowerButtons = new QHBoxLayout;
  MarginBtn = new QPushButton("Cut Margins", lower);
  CancelBtn2 = new QPushButton("Cancel", lower);
  lowerButtons->addStretch();
  lowerButtons->addWidget(MarginBtn);
  lowerButtons->addWidget(CancelBtn2);
  low->addLayout(lowerButtons);
  layout->addWidget(lower);

  // The spec's anchor is clamped to 0..8, so a stored value out of range still checks a button.
  if (QAbstractButton* b = CanBox1->button(std::clamp(spec.Anchor, 0, 8))) b->setChecked(true);
  Ratio->setChecked(spec.KeepRatio);
  MarginBox->setChecked(spec.ProportionalMargins);
  // Sets the cut button's state for the starting margins before any edit happens.
  UpdateMarginBtn();

  connect(EdXord, &QSpinBox::valueChanged, this, [this](int v) {
    if (Ratio->isChecked()) FollowRatio(EdYord, v, ratio_, true);
  });
  connect(EdYord, &QSpinBox::valueChanged, this, [this](int v) {
    if (Ratio->isChecked()) FollowRatio(EdXord, v, ratio_, false);
  });
  connect(Reset, &QPushButton::clicked, this, [this] {
    // Set quietly, so the ratio handlers do not change the other side while returning to the
    // picture's own size.
    SetQuietly(EdXord, width_);
    SetQuietly(EdYord, height_);
  });
  connect(Mult2, &QPushButton::clicked, this, [this] {
    // Ratio is off while doubling, or the second setValue would scale again: for 100 x 50 with
    // ratio on, width 200 makes height 100, then height 200 makes width 400.
    const bool keep = Ratio->isChecked();
    Ratio->setChecked(false);
    EdXord->setValue(EdXord->value() * 2);
    EdYord->setValue(EdYord->value() * 2);
    Ratio->setChecked(keep);
  });
  for (QSpinBox* edit : {EdLeft, EdRight, EdTop, EdBottom})
    connect(edit, &QSpinBox::valueChanged, this, [this, edit](int v) { MarginChange(edit, v); });
  connect(EnlargeBtn, &QPushButton::clicked, this, &TEnlargeForm::EnlargeBtnClick);
  connect(MarginBtn, &QPushButton::clicked, this, &TEnlargeForm::MarginBtnClick);
  connect(CancelBtn1, &QPushButton::clicked, this, &QDialog::reject);
  connect(CancelBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TEnlargeForm::MarginChange(QSpinBox* edit, int value) {
  // In proportional mode all four margins take the value just typed, set quietly so that each
  // edit's handler runs only once.
  if (MarginBox->isChecked())
    for (QSpinBox* other : {EdLeft, EdRight, EdTop, EdBottom})
      if (other != edit) SetQuietly(other, value);
  UpdateMarginBtn();
}

void TEnlargeForm::UpdateMarginBtn() {
  // Enabled only while at least one column and one row would remain: a width of 10 with margins 5
  // and 5 leaves 0 and disables it.
  MarginBtn->setEnabled(width_ - EdLeft->value() - EdRight->value() >= 1 &&
                        height_ - EdTop->value() - EdBottom->value() >= 1);
}

void TEnlargeForm::EnlargeBtnClick() {
  EnlargeSpecStru& spec = form_->EnlargeSpec;
  // checkedId is -1 when no button is checked; that case is treated as the upper-left anchor, tag
  // 0.
  const int tag = std::max(0, CanBox1->checkedId());
  const int dx = EdXord->value() - width_, dy = EdYord->value() - height_;
  // The offset for each column or row: none, half, or all of the growth. Example: dx = 101 with a
  // centred anchor gives PosX = 50; RightCenter (tag 5) gives PosX = dx and PosY = dy / 2.
  const int xs[3] = {0, dx / 2, dx}, ys[3] = {0, dy / 2, dy};
  spec.PosX = xs[tag % 3];
  spec.PosY = ys[tag / 3];
  spec.Anchor = tag;
  spec.Enlarge = true;
  spec.CanvasWidth = EdXord->value();
  spec.CanvasHeight = EdYord->value();
  // The spec is written first; an unchanged size rejects the dialog but keeps the anchor and size
  // stored.
  if (dx == 0 && dy == 0)
    reject();
  else
    accept();
}

void TEnlargeForm::MarginBtnClick() {
  EnlargeSpecStru& spec = form_->EnlargeSpec;
  spec.MarginLeft = EdLeft->value();
  spec.MarginRight = EdRight->value();
  spec.MarginTop = EdTop->value();
  spec.MarginBottom = EdBottom->value();
  // Enlarge false tells the caller that this acceptance means cutting margins, not enlarging the
  // canvas.
  spec.Enlarge = false;
  accept();
}

// ---- Tile ---------------------------------------------------------------------

TTileForm::TTileForm(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Image tilling");
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QFormLayout;
  const TileSpecStru& spec = form_->TileSpec;
  // Each factor ranges over 1..500, the same range as its slider, so copying a value between them
  // never clamps.
  EditWidth = SpinBox(this, 1, 500, spec.FactorX);
  EditHeight = SpinBox(this, 1, 500, spec.FactorY);
  TrackWidth = new TxTrackBar(Qt::Horizontal, this);
  TrackHeight = new TxTrackBar(Qt::Horizontal, this);
  for (TxTrackBar* t : {TrackWidth, TrackHeight}) t->setRange(1, 500);
  SetQuietly(TrackWidth, EditWidth->value());
  SetQuietly(TrackHeight, EditHeight->value());
  fields->addRow("Horizonatal (width) factor:", EditWidth);
  fields->addRow(TrackWidth);
  fields->addRow("Vertical (height) factor:", EditHeight);
  fields->addRow(TrackHeight);
  layout->addLayout(fields);
  std::tie(OKbtn, CancelBtn) = AddOkCancel(this, layout);
  // Each lambda sets both partners quietly, so a slider and its edit never start each other's
  // handler in a loop.
  auto slidersToEdits = [this] {
    SetQuietly(EditWidth, TrackWidth->value());
    SetQuietly(EditHeight, TrackHeight->value());
  };
  auto editsToSliders = [this] {
    SetQuietly(TrackWidth, EditWidth->value());
    SetQuietly(TrackHeight, EditHeight->value());
  };
  for (TxTrackBar* t : {TrackWidth, TrackHeight}) connect(t, &QSlider::valueChanged, this, slidersToEdits);
  for (QSpinBox* e : {EditWidth, EditHeight}) connect(e, &QSpinBox::valueChanged, this, editsToSliders);
  connect(OKbtn, &QPushButton::clicked, this, &TTileForm::OKbtnClick);
}

void TTileForm::OKbtnClick() {
  // Taken in 64 bits: up to 500 times a side cannot overflow, and the area below is compared in 64
  // bits too.
  const int64_t width = int64_t(EditWidth->value()) * (form_->CurDoc ? form_->CurDoc->Width : 1);
  const int64_t height = int64_t(EditHeight->value()) * (form_->CurDoc ? form_->CurDoc->Height : 1);
  // The message shows the sizes as whole numbers; a product beyond them is
  // far past any plane and is said as the largest.
  auto shown = [](int64_t v) { return int(std::min<int64_t>(v, INT32_MAX)); };
  // Above kConfirmPixels the user is asked first; declining rejects the dialog and leaves the
  // factors in the spec as they were.
  if (width * height > kConfirmPixels && !form_->ShowMessageBox(msgResultSize, shown(width), shown(height))) {
    reject();
    return;
  }
  form_->TileSpec.FactorX = EditWidth->value();
  form_->TileSpec.FactorY = EditHeight->value();
  accept();
}

// ---- Grey scale ---------------------------------------------------------------

TGrayScaleForm::TGrayScaleForm(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Convert to GrayScale");
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  TxTrackBar** const tracks[] = {&TrackRed, &TrackGreen, &TrackBlue};
  QLabel** const labels[] = {&LabRed, &LabGreen, &LabBlue};
  const char* const names[] = {"Red", "Green", "Blue"};
  for (int tag = 0; tag < 3; ++tag) {
    *tracks[tag] = new TxTrackBar(Qt::Horizontal, this);
    (*tracks[tag])->setRange(0, 100);
    *labels[tag] = new QLabel(this);
    grid->addWidget(new QLabel(names[tag], this), tag, 0);
    grid->addWidget(*tracks[tag], tag, 1);
    grid->addWidget(*labels[tag], tag, 2);
  }
  layout->addLayout(grid);
  auto* modes = new QHBoxLayout;
  auto* group = new QButtonGroup(this);
  QToolButton** const buttons[] = {&Luminance, &Equalchan, &Customchan};
  const char* const captions[] = {"Luminance", "All channels equal", "Custom"};
  for (int tag = 0; tag < 3; ++tag) {
    *buttons[tag] = new QToolButton(this);
    (*buttons[tag])->setText(captions[tag]);
    (*buttons[tag])->setCheckable(true);
    group->addButton(*buttons[tag], tag);
    modes->addWidget(*buttons[tag]);
  }
  layout->addLayout(modes);
  std::tie(Gray_OK, Gray_NOK) = AddOkCancel(this, layout);

  GrayScaleSpecStru& spec = form_->GrayScaleSpec;
  // Sliders are set quietly and their labels written here, since no handler is connected yet.
  SetSliders(spec.WeightRed, spec.WeightGreen, spec.WeightBlue);
  (spec.Mode == 0 ? Luminance : spec.Mode == 1 ? Equalchan : Customchan)->setChecked(true);
  if (spec.AutoMask) setWindowTitle("Auto mask image");
  // The auto-mask request only changes this dialog's title and is cleared at once, so a later
  // opening shows the plain title.
  spec.AutoMask = false;

  for (int tag = 0; tag < 3; ++tag)
    connect(*tracks[tag], &QSlider::valueChanged, this, [this, tag](int v) { TrackChange(tag, v); });
  connect(Luminance, &QToolButton::clicked, this, [this] {
    // Tag 0 with 30 gives the ratio 30 / 30, so the sliders become the plain weights 30, 59 and
    // 11.
    const Weights w = LuminanceWeights(0, 30);
    SetSliders(w.red, w.green, w.blue);
  });
  // The sliders show 33 each; the button's checked state sets the mode OK records.
  connect(Equalchan, &QToolButton::clicked, this, [this] { SetSliders(33, 33, 33); });
  connect(Gray_OK, &QPushButton::clicked, this, &TGrayScaleForm::Gray_OKClick);
}

void TGrayScaleForm::SetSliders(int red, int green, int blue) {
  SetQuietly(TrackRed, red);
  SetQuietly(TrackGreen, green);
  SetQuietly(TrackBlue, blue);
  LabRed->setText(QString("%1%").arg(TrackRed->value()));
  LabGreen->setText(QString("%1%").arg(TrackGreen->value()));
  LabBlue->setText(QString("%1%").arg(TrackBlue->value()));
}

TGrayScaleForm::Weights TGrayScaleForm::LuminanceWeights(int tag, int v) {
  static constexpr int kWeights[3] = {30, 59, 11};  // red, green, blue
  // q = v / weight, at most 100 / 59, kept as the fraction num / den so that
  // trunc(59 x 100 / 59) is 100 and not 99.
  int num = v, den = kWeights[std::clamp(tag, 0, 2)];
  // Example: red (tag 0) at 60 gives 60 / 30, above 100 / 59, so the scale becomes 100 / 59 and
  // the sliders 50, 100 and 18. Green at 80 stays 80 / 59 and gives 40, 80 and 14.
  if (int64_t(num) * 59 > int64_t(100) * den) num = 100, den = 59;
  return {30 * num / den, 59 * num / den, 11 * num / den};
}

void TGrayScaleForm::TrackChange(int tag, int v) {
  // In equal mode one slider moves all three; in luminance mode the moved channel sets the scale
  // of all three. Either way SetSliders also resets the moved slider quietly.
  if (Equalchan->isChecked()) {
    SetSliders(v, v, v);
  } else if (Luminance->isChecked()) {
    const Weights w = LuminanceWeights(tag, v);
    SetSliders(w.red, w.green, w.blue);
  } else {
    QLabel* const labels[] = {LabRed, LabGreen, LabBlue};
    // In custom mode only the moved slider's label changes; the other two sliders stay as they
    // were.
    labels[std::clamp(tag, 0, 2)]->setText(QString("%1%").arg(v));
  }
}

void TGrayScaleForm::Gray_OKClick() {
  GrayScaleSpecStru& spec = form_->GrayScaleSpec;
  spec.WeightRed = TrackRed->value();
  spec.WeightGreen = TrackGreen->value();
  spec.WeightBlue = TrackBlue->value();
  spec.Mode = Luminance->isChecked() ? 0 : Equalchan->isChecked() ? 1 : 2;
  accept();
}

// ---- Fewer colours ------------------------------------------------------------

TDecrColors::TDecrColors(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Decrease colors number");
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QFormLayout;
  // The count ranges over 0..256 and starts from the value last used.
  Colors_ed1 = SpinBox(this, 0, 256, form_->DecrColorsSpec.Count);
  fields->addRow("Number of palette entries", Colors_ed1);
  layout->addLayout(fields);
  Colors_chk1 = new QCheckBox("use colors from palette settings (shift+F2)", this);
  Colors_chk1->setChecked(form_->DecrColorsSpec.UsePalette);
  layout->addWidget(Colors_chk1);
  std::tie(Decr_OK, Decr_NOK) = AddOkCancel(this, layout);
  connect(Decr_OK, &QPushButton::clicked, this, &TDecrColors::Decr_OKClick);
}

void TDecrColors::Decr_OKClick() {
  form_->DecrColorsSpec.Count = Colors_ed1->value();
  form_->DecrColorsSpec.UsePalette = Colors_chk1->isChecked();
  accept();
}

// ---- Fewer colour bits --------------------------------------------------------

TReduceBits::TReduceBits(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Reduce Color Bits");
  auto* layout = new QVBoxLayout(this);
  auto* dither = new QGroupBox("Type of dithering:", this);
  auto* v = new QVBoxLayout(dither);
  Reduce_rbt1 = new QRadioButton("Floyd - Steinberg", dither);
  Reduce_rbt2 = new QRadioButton("Jarvice - Judice - Ninke", dither);
  Reduce_rbt3 = new QRadioButton("Stucki", dither);
  Reduce_rbt4 = new QRadioButton("Bayer", dither);
  for (QRadioButton* b : {Reduce_rbt1, Reduce_rbt2, Reduce_rbt3, Reduce_rbt4}) v->addWidget(b);
  layout->addWidget(dither);
  const ReduceBitsSpecStru& spec = form_->ReduceBitsSpec;
  auto* fields = new QFormLayout;
  Reduce_ed1 = SpinBox(this, 0, 100, spec.Noise);
  // Levels range over 2..255 and noise over 0..100, each starting from the spec.
  Reduce_ed2 = SpinBox(this, 2, 255, spec.Levels);
  fields->addRow("Noise", Reduce_ed1);
  fields->addRow("Levels", Reduce_ed2);
  layout->addLayout(fields);
  std::tie(Reduce_OK, Reduce_NOK) = AddOkCancel(this, layout);
  QRadioButton* const buttons[] = {Reduce_rbt1, Reduce_rbt2, Reduce_rbt3, Reduce_rbt4};
  // Dither codes follow the button order: 0 Floyd-Steinberg, 1 Jarvis-Judice-Ninke, 2 Stucki, 3
  // Bayer; clamp keeps a stored code on a button.
  buttons[std::clamp(spec.Dither, 0, 3)]->setChecked(true);
  connect(Reduce_OK, &QPushButton::clicked, this, &TReduceBits::Reduce_OKClick);
}

void TReduceBits::Reduce_OKClick() {
  ReduceBitsSpecStru& spec = form_->ReduceBitsSpec;
  // Any state with none of the first three buttons checked is stored as 3, Bayer.
  spec.Dither = Reduce_rbt1->isChecked() ? 0 : Reduce_rbt2->isChecked() ? 1 : Reduce_rbt3->isChecked() ? 2 : 3;
  spec.Noise = Reduce_ed1->value();
  spec.Levels = Reduce_ed2->value();
  accept();
}
