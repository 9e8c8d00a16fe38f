/*
 * Pastes the clipboard picture into TargetBmp, which, like Destination, is read from whatever is
 * set on the dialog before it shows. The shared base reads the clipboard once when the dialog is
 * built and keeps it only as a 24-bit RGB plane of non-zero width. On showing, it fills the size
 * labels. PasteInto wraps the write in an undo step when the destination is the image, then
 * releases the plane and accepts. TPasteResized first scales a picture of another size with the
 * chosen interpolation. TPastePositioned places the picture at a corner or the centre, with an
 * optional transparent key.
 */
#include "forms/PasteForms.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "image/Clipboard.h"
#include "platform/Plane.h"
#include "shell/SDIMain.h"

namespace {

// A group of radio buttons, the first one checked.
QGroupBox* RadioGroup(QWidget* parent, const char* caption, std::initializer_list<std::pair<QRadioButton**, const char*>> items) {
  // Each radio is created through its slot pointer, so the caller's member is filled in. The list
  // must not be empty, since its first entry is dereferenced to check that button.
  auto* box = new QGroupBox(caption, parent);
  auto* layout = new QVBoxLayout(box);
  for (const auto& [slot, text] : items) {
    *slot = new QRadioButton(text, box);
    layout->addWidget(*slot);
  }
  (*items.begin()->first)->setChecked(true);
  return box;
}

}  // namespace

TPasteForm::TPasteForm(TBrevantForm* form, const char* caption) : QDialog(form), form_(form) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  auto* sizes = new QGridLayout;
  int row = 0;
  // Each pair writes the new value label through its member pointer, one grid row each, rows 0 to
  // 3.
  for (auto [text, label] : {std::pair{"Clipboard image width:", &Clip_width_lab},
                             std::pair{"Clipboard image height:", &Clip_height_lab},
                             std::pair{"Destination image width:", &Dest_width_lab},
                             std::pair{"Destination image height:", &Dest_height_lab}}) {
    sizes->addWidget(new QLabel(text, this), row, 0);
    *label = new QLabel(this);
    sizes->addWidget(*label, row++, 1);
  }
  layout->addLayout(sizes);
  // Left empty here: each subclass adds its groups after this constructor returns.
  choices_ = new QVBoxLayout;
  layout->addLayout(choices_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  App2OK = new QPushButton("Paste", this);
  App2NOK = new QPushButton("Cancel", this);
  App2OK->setDefault(true);
  buttons->addWidget(App2OK);
  buttons->addWidget(App2NOK);
  layout->addLayout(buttons);
  // The dialog takes the layout's size, so hiding a group in FormShow shrinks the window.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Only Cancel is wired here; each subclass connects Paste to its own handler.
  connect(App2NOK, &QPushButton::clicked, this, &QDialog::reject);
  FormCreate();
}

TPasteForm::~TPasteForm() = default;

void TPasteForm::FormCreate() {
  ClipBmp = form_->ClipboardInUse().Image();
  // A plane of any other kind is dropped, which leaves ClipWidth and ClipHeight 0.
  if (ClipBmp && ClipBmp->PlaneKind() != Plane::Rgb24) ClipBmp.reset();
  ClipWidth = ClipBmp ? ClipBmp->Width() : 0;
  ClipHeight = ClipBmp ? ClipBmp->Height() : 0;
  // A plane of width 0 is dropped too, so a non-null ClipBmp always has a non-zero width.
  if (ClipWidth == 0) ClipBmp.reset();
}

bool TPasteForm::ShowSizes() {
  Clip_width_lab->setText(QString::number(ClipWidth));
  Clip_height_lab->setText(QString::number(ClipHeight));
  // A missing target counts as 0 x 0.
  const int w = TargetBmp ? TargetBmp->Width() : 0, h = TargetBmp ? TargetBmp->Height() : 0;
  Dest_width_lab->setText(QString::number(w));
  Dest_height_lab->setText(QString::number(h));
  // For example, a 640 x 480 picture into a 640 x 480 target returns true, and the callers hide
  // their choice group.
  return w == ClipWidth && h == ClipHeight;
}

template <class Paint>
void TPasteForm::PasteInto(Paint paint) {
  // With either plane missing, nothing is pasted and the dialog stays open.
  if (!ClipBmp || !TargetBmp) return;
  // The image's snapshot is taken only when something is pasted; the backup
  // then holds the paste and goes into the image.
  if (Destination == ptImage) form_->SaveUndo();
  paint(*ClipBmp, *TargetBmp);
  if (Destination == ptImage) form_->RestoreImage();
  // The plane is released before accept, so it is not pasted twice.
  ClipBmp.reset();
  accept();
}

// ---- Paste Resized ---------------------------------------------------------

TPasteResized::TPasteResized(TBrevantForm* form) : TPasteForm(form, "Paste Resized") {
  GroupBox1 = RadioGroup(this, "Interpolation type",
                         {{&InterNN, "Nearest neighbour"},
                          {&InterCubic, "Cubic convolution"},
                          {&InterLinear, "Linear interpolation"},
                          {&InterSuper, "Super-sampling"}});
  choices_->addWidget(GroupBox1);
  connect(App2OK, &QPushButton::clicked, this, &TPasteResized::App2OKClick);
}

void TPasteResized::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

void TPasteResized::FormShow() {
  // The interpolation choice only matters when the sizes differ.
  GroupBox1->setVisible(!ShowSizes());
  // Area averaging only serves a picture that shrinks or keeps its size.
  const bool grows = TargetBmp && (TargetBmp->Width() > ClipWidth || TargetBmp->Height() > ClipHeight);
  // Either dimension counts. A 100 x 200 picture into a 150 x 150 target grows in width, so
  // "Super-sampling" is disabled and "Nearest neighbour" is checked in its place.
  if (grows && InterSuper->isChecked()) InterNN->setChecked(true);
  InterSuper->setEnabled(!grows);
}

int TPasteResized::Interpolation() const {
  if (InterLinear->isChecked()) return IPL_INTER_LINEAR;
  if (InterCubic->isChecked()) return IPL_INTER_CUBIC;
  // A disabled super-sampling radio falls through to nearest neighbour.
  if (InterSuper->isChecked() && InterSuper->isEnabled()) return IPL_INTER_SUPER;
  return IPL_INTER_NN;
}

void TPasteResized::App2OKClick() {
  if (!ClipBmp || !TargetBmp) return;
  const int w = TargetBmp->Width(), h = TargetBmp->Height();
  // A picture of another size is scaled aside first: when that cannot be
  // done the target stays as it was and no snapshot is taken.
  std::unique_ptr<Plane> scaled;
  // With equal sizes no scaling is done; `scaled` stays null and the clipboard plane is drawn as
  // it is.
  if (ClipWidth != w || ClipHeight != h) {
    scaled = paste::Scaled(*ClipBmp, w, h, Interpolation());
    if (!scaled) {
      ClipBmp.reset();
      form_->ShowNotEnoughMemory(w, h);
      // The dialog closes as cancelled, after the owner's out-of-memory notice.
      reject();
      return;
    }
  }
  const Plane* picture = scaled.get();
  // The picture fills the target from its origin (0, 0).
  PasteInto([picture](const Plane& clip, Plane& target) { paste::Draw(picture ? *picture : clip, target, {0, 0}); });
}

// ---- Paste positioned ------------------------------------------------------

TPastePositioned::TPastePositioned(TBrevantForm* form) : TPasteForm(form, "Paste positioned") {
  GroupBox1 = RadioGroup(this, "Canvas position",
                         {{&TopLeft_rbt, "Top-left corner"},
                          {&TopRight_rbt, "Top-right corner"},
                          {&BottomLeft_rbt, "Bottom-left corner"},
                          {&BottomRight_rbt, "Bottom-right corner"},
                          {&Center_rbt, "Centered"}});
  GroupBox2 = RadioGroup(this, "Transparency", {{&TransNOP, "None"}, {&TransAUTO, "Auto"}, {&TransBACK, "Background"}});
  choices_->addWidget(GroupBox1);
  choices_->addWidget(GroupBox2);
  connect(App2OK, &QPushButton::clicked, this, &TPastePositioned::App2OKClick);
}

void TPastePositioned::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

// The corner group is shown only when the sizes differ.
void TPastePositioned::FormShow() { GroupBox1->setVisible(!ShowSizes()); }

paste::Corner TPastePositioned::Corner() const {
  if (TopRight_rbt->isChecked()) return paste::TopRight;
  if (BottomLeft_rbt->isChecked()) return paste::BottomLeft;
  if (BottomRight_rbt->isChecked()) return paste::BottomRight;
  if (Center_rbt->isChecked()) return paste::Centered;
  // With no other radio checked, the first one of the group is used.
  return paste::TopLeft;
}

void TPastePositioned::App2OKClick() {
  const paste::Corner corner = Corner();
  std::optional<paste::Key> key;
  // The key is built from the owner's BPick, in B, G, R order.
  if (TransBACK->isChecked()) key = paste::Key{form_->BPick.B, form_->BPick.G, form_->BPick.R};
  // Checked after TransBACK, so "Auto" takes its key from the clipboard picture through
  // paste::BottomLeftKey. "None" leaves the key empty.
  if (TransAUTO->isChecked() && ClipBmp) key = paste::BottomLeftKey(*ClipBmp);
  PasteInto([corner, key](const Plane& picture, Plane& target) {
    // The origin is worked out inside the paint, from the sizes of the planes actually passed.
    paste::Draw(picture, target,
                paste::Origin(corner, target.Width(), target.Height(), picture.Width(), picture.Height()), key);
  });
}
