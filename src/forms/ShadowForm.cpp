// The shadow dialog: shows the shadow group, keeps each box equal to its
// slider, writes the group back on OK.
#include "forms/ShadowForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "forms/RestrictForm.h"
#include "shell/SDIMain.h"
#include "shell/TColor.h"
#include "shell/TxTrackBar.h"

// ---- The preview --------------------------------------------------------------

TShadowPreview::TShadowPreview(QWidget* parent) : QWidget(parent) {
  // Room for the shape and its shadow at the largest offsets either way, a
  // pixel of the picture a pixel of the preview.
  const int side = kSquare + 2 * std::max(TShadowForm::kOffsetMax, -TShadowForm::kOffsetMin) + 8;
  // With offsets of -100..100 this is 40 + 2 * 100 + 8 = 248 pixels each way.
  setFixedSize(side, side);
}

QRect TShadowPreview::Shape2() const {
  // Centred: in the 248-pixel preview the square's corner is at (104, 104); the integer division
  // drops half a pixel on odd sizes.
  return QRect((width() - kSquare) / 2, (height() - kSquare) / 2, kSquare, kSquare);
}

void TShadowPreview::SetOffset(int x, int y) {
  x_ = x;
  y_ = y;
  // update() only schedules a repaint, so setting both offsets at once costs a single paint.
  update();
}

void TShadowPreview::SetShadowColor(const QColor& c) {
  color_ = c;
  update();
}

void TShadowPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Base));
  painter.setPen(palette().color(QPalette::WindowText));
  // The shadow is painted first, so the shape painted next covers the part they share; a zero
  // offset hides the shadow entirely.
  painter.fillRect(Shape1(), color_);
  painter.fillRect(Shape2(), palette().color(QPalette::Button));
  // Shrunk by one pixel because drawRect with a one-pixel pen reaches one pixel past the rect's
  // right and bottom edges.
  painter.drawRect(Shape2().adjusted(0, 0, -1, -1));
}

// ---- The dialog -----------------------------------------------------------------

namespace {

template <class W>
void SetQuiet(W* w, int v) {
  // Blocking the target's signals stops its own valueChanged from setting the sender back, which
  // would bounce the box and the slider off each other.
  const QSignalBlocker block(w);
  w->setValue(v);
}

}  // namespace

TShadowForm::TShadowForm(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Shadow settings...");
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  layout->addLayout(left);

  auto* typeBox = new QGroupBox("Shadow type", this);
  auto* types = new QVBoxLayout(typeBox);
  TypeGroup = new QButtonGroup(this);
  ShNOP = new QRadioButton("No shadow", typeBox);
  ShDrop = new QRadioButton("Drop shadow", typeBox);
  ShBDrop = new QRadioButton("Drop shadow with dark border on shape", typeBox);
  int id = 0;
  for (QRadioButton* r : {ShNOP, ShDrop, ShBDrop}) {
    TypeGroup->addButton(r, id++);
    types->addWidget(r);
  }
  left->addWidget(typeBox);

  // A caption (or a check box), a box and its slider, kept equal both ways.
  auto* grid = new QGridLayout;
  int row = 0;
  // `row` is captured by reference so each call fills the next grid row; the box and the slider
  // get the same range, so any value one accepts the other can show.
  auto pair = [this, grid, &row](QWidget* caption, int lo, int hi, QSpinBox*& edit, TxTrackBar*& track) {
    edit = new QSpinBox(this);
    edit->setRange(lo, hi);
    track = new TxTrackBar(Qt::Horizontal, this);
    track->setRange(lo, hi);
    grid->addWidget(caption, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(track, row, 2);
    ++row;
    // The box sets its slider quietly, then the preview follows; the slider's handler below
    // mirrors this.
    connect(edit, &QSpinBox::valueChanged, this, [this, track](int v) {
      SetQuiet(track, v);
      UpdatePreview();
    });
    connect(track, &QSlider::valueChanged, this, [this, edit](int v) {
      SetQuiet(edit, v);
      UpdatePreview();
    });
  };
  pair(new QLabel("X offset:", this), kOffsetMin, kOffsetMax, XEdit, X_track);
  pair(new QLabel("Y offset:", this), kOffsetMin, kOffsetMax, YEdit, Y_track);
  BlurChk = new QCheckBox("Blur kernel", this);
  // The check box sits in the caption column; nothing here ties it to enabling or disabling the
  // kernel's box and slider.
  pair(BlurChk, kKernelMin, kKernelMax, BlurEdit, Blur_track);
  pair(new QLabel("Shadow capacity", this), kCapacityMin, kCapacityMax, QpctEdit, Qpct_track);
  Shape3 = new TColorShape(this);
  grid->addWidget(new QLabel("Shadow color:", this), row, 0);
  grid->addWidget(Shape3, row, 1);
  left->addLayout(grid);

  auto* right = new QVBoxLayout;
  layout->addLayout(right);
  Preview = new TShadowPreview(this);
  right->addWidget(Preview);
  right->addStretch();
  auto* buttons = new QHBoxLayout;
  OK_btn = new QPushButton("OK", this);
  Default_btn = new QPushButton("Default", this);
  OK_btn->setDefault(true);
  buttons->addWidget(OK_btn);
  buttons->addWidget(Default_btn);
  right->addLayout(buttons);

  // The swatch calls back through its OnPress function rather than through a signal.
  Shape3->OnPress = [this] { Shape3MouseDown(); };
  connect(OK_btn, &QPushButton::clicked, this, &TShadowForm::OK_bntClick);
  connect(Default_btn, &QPushButton::clicked, this, &TShadowForm::Default_btnClick);

  FormCreate();
}

void TShadowForm::FormCreate() {
  const ShadowSpecStru& spec = form_->ShadowSpec;
  // button() returns null for a Type outside 0..2, and then whichever radio was checked stays
  // checked.
  if (QAbstractButton* b = TypeGroup->button(spec.Type)) b->setChecked(true);
  // The boxes carry their sliders along.
  XEdit->setValue(spec.OffsetX);
  YEdit->setValue(spec.OffsetY);
  BlurChk->setChecked(spec.Blur);
  BlurEdit->setValue(spec.BlurKernel);
  // A box clamps a value outside its range, and its slider follows the clamped value.
  QpctEdit->setValue(spec.Capacity);
  Shape3->SetColor(FromTColor(spec.Color));
  UpdatePreview();
}

void TShadowForm::UpdatePreview() {
  Preview->SetOffset(XEdit->value(), YEdit->value());
  Preview->SetShadowColor(Shape3->Color());
}

void TShadowForm::Shape3MouseDown() {
  // The preview is redrawn only when the colour dialog ends with OK.
  if (AskShapeColor(*form_, *Shape3)) UpdatePreview();
}

void TShadowForm::OK_bntClick() {
  ShadowSpecStru& spec = form_->ShadowSpec;
  // The ids come from the two drop radios: "Drop shadow" gives 1, the bordered one 2, and "No
  // shadow" (or none checked) gives 0.
  spec.Type = (ShDrop->isChecked() ? 1 : 0) + (ShBDrop->isChecked() ? 2 : 0);
  spec.OffsetX = XEdit->value();
  spec.OffsetY = YEdit->value();
  spec.Blur = BlurChk->isChecked();
  spec.BlurKernel = BlurEdit->value();
  spec.Color = ToTColor(Shape3->Color());
  // The colour's bytes from low to high are R, G, B: 0x00336699 gives R 0x99, G 0x66, B 0x33.
  spec.ColorB = uint8_t(spec.Color >> 16);
  spec.ColorG = uint8_t(spec.Color >> 8);
  spec.ColorR = uint8_t(spec.Color);
  spec.Capacity = QpctEdit->value();
  // Only OK writes the group; closing the dialog any other way leaves it as it was, apart from
  // what Default changed.
  accept();
}

void TShadowForm::Default_btnClick() {
  // Whatever this call leaves in the group is read straight back into the controls and the
  // preview.
  form_->SetDialogDefaults(dlgShadow, true);
  FormCreate();
}
