// The masquerade action's tool form.
#include "forms/ControlForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <iterator>

#include "platform/Plane.h"
#include "platform/view/PageView.h"
#include "shell/SDIMain.h"
#include "shell/WaitCursor.h"

namespace {

// Index = MoverOperation.
constexpr const char* kOperations[] = {
    "Clone", "Resize",   "Resize inside", "Rotate",     "Rotate inside", "Paste", "Copy",   "Cut",          "Clear",
    "Clear out", "Crop", "Paste into",    "Paste as new", "Flip",        "Flip inside", "Mirror", "Mirror inside",
};
// kOperations has 17 entries, so mvMirrorInside must be 16. Adding an operation to the table or to
// the enum alone fails the build.
static_assert(std::size(kOperations) == TBrevantForm::mvMirrorInside + 1);

}  // namespace

TMenuControl::TMenuControl(TBrevantForm* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setObjectName("MenuControl");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);

  Mov_LB1 = new QListWidget(this);
  Mov_LB1->setObjectName("Mov_LB1");
  // Each row's index is the operation's MoverOperation value, which Common_LBClick stores
  // directly.
  for (const char* item : kOperations) Mov_LB1->addItem(item);
  Mov_LB1->setSelectionMode(QAbstractItemView::SingleSelection);
  v->addWidget(Mov_LB1, 1);

  auto* buttons = new QGridLayout;
  auto makeButton = [this](const char* name, const char* caption, int tag) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    TBrevantForm::SetWidgetTag(b, tag);
    return b;
  };
  Mov_btn1 = makeButton("Mov_btn1", "Marker", 1);
  Mov_btn2 = makeButton("Mov_btn2", "Perform", 3);
  Mov_btn3 = makeButton("Mov_btn3", "Apply", 3);
  Mov_btn4 = makeButton("Mov_btn4", "Clear mask", 3);
  // "Marker" and "Perform": exactly one of the two is down.
  auto* pair = new QButtonGroup(this);
  // Only Marker and Perform are checkable; Apply and Clear mask stay plain push buttons.
  for (QPushButton* b : {Mov_btn1, Mov_btn2}) {
    b->setCheckable(true);
    pair->addButton(b);
  }
  pair->setExclusive(true);
  // Marker starts down, and FormCreate then sets whichever of the two MarkMode names.
  Mov_btn1->setChecked(true);
  buttons->addWidget(Mov_btn1, 0, 0);
  buttons->addWidget(Mov_btn2, 0, 1);
  buttons->addWidget(Mov_btn3, 1, 0);
  buttons->addWidget(Mov_btn4, 1, 1);
  v->addLayout(buttons);

  Mov_chk1 = new QCheckBox("View mask", this);
  Mov_chk1->setChecked(true);
  v->addWidget(Mov_chk1);
  Mov_chk2 = new QCheckBox("Paste as transparent", this);
  v->addWidget(Mov_chk2);
  auto* tolerance = new QHBoxLayout;
  Mov_text1 = new QLabel("Tolerance:", this);
  Mov_ed1 = new QSpinBox(this);
  Mov_ed1->setRange(0, 255);
  tolerance->addWidget(Mov_text1);
  tolerance->addWidget(Mov_ed1);
  v->addLayout(tolerance);

  auto* source = new QGroupBox(this);
  auto* sv = new QVBoxLayout(source);
  sv->setContentsMargins(4, 2, 4, 2);
  Mov_rbt1 = new QRadioButton("Clipboard copy/paste", source);
  Mov_rbt2 = new QRadioButton("Use internal buffer", source);
  // Both radio buttons sit in the same group box, so checking one unchecks the other.
  Mov_rbt1->setChecked(true);
  sv->addWidget(Mov_rbt1);
  sv->addWidget(Mov_rbt2);
  v->addWidget(source);

  connect(Mov_LB1, &QListWidget::itemSelectionChanged, this, [this] { Common_LBClick(Mov_LB1); });
  connect(Mov_btn1, &QPushButton::clicked, this, &TMenuControl::MovMarkClick);
  connect(Mov_btn2, &QPushButton::clicked, this, &TMenuControl::MovPerformClick);
  connect(Mov_btn3, &QPushButton::clicked, this, &TMenuControl::MovApplyClick);
  connect(Mov_btn4, &QPushButton::clicked, this, &TMenuControl::MovClearClick);
  // Each of the four toggles goes to MovClick, which reads the current state of all four controls
  // rather than the one that fired.
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(Mov_chk1), static_cast<QAbstractButton*>(Mov_chk2),
                             static_cast<QAbstractButton*>(Mov_rbt1), static_cast<QAbstractButton*>(Mov_rbt2)})
    connect(b, &QAbstractButton::toggled, this, [this] { MovClick(); });
  connect(Mov_ed1, &QSpinBox::valueChanged, this, [this] { MovChange(); });

  FormCreate();
  // Whatever other tools left in the pages' masks is no piece of ours.
  owner_->StartMasquerade();
}

void TMenuControl::FormCreate() {
  creating_ = true;
  const ControlSpecStru& spec = owner_->ControlSpec;
  // An out-of-range MoverOperation falls back to row 0: for example, -1 or 17 shows "Clone". The
  // fallback reaches the group when Common_LBClick runs below.
  const int op = spec.MoverOperation >= 0 && spec.MoverOperation < Mov_LB1->count() ? spec.MoverOperation : 0;
  Mov_LB1->setCurrentRow(op);
  (spec.ClipboardMode ? Mov_rbt1 : Mov_rbt2)->setChecked(true);
  Mov_chk1->setChecked(spec.ViewMask);
  Mov_chk2->setChecked(spec.PasteTransparent);
  Mov_ed1->setValue(spec.Tolerance);
  (spec.MarkMode ? Mov_btn1 : Mov_btn2)->setChecked(true);
  creating_ = false;
  // With the guard off, this stores the shown operation and sets the buttons' enabled states to
  // match it.
  Common_LBClick(Mov_LB1);
}

void TMenuControl::Common_LBClick(QListWidget* list) {
  if (creating_) return;
  const int index = TBrevantForm::SelectedListIndex(list, true);
  if (index < 0) return;
  owner_->ControlSpec.MoverOperation = index;
  // Paste and the rows before it are done with the mouse: Perform is enabled and Apply disabled.
  // Every later row, such as "Copy", is the reverse.
  const bool mouse = index <= TBrevantForm::mvPaste;
  Mov_btn1->setEnabled(true);
  Mov_btn2->setEnabled(mouse);
  Mov_btn3->setEnabled(!mouse);
}

void TMenuControl::MovMarkClick() {
  owner_->ControlSpec.MarkMode = true;
  // MarkMode is recorded even when there is no image yet.
  if (!owner_->HasImage()) return;
  owner_->SetToolPopup(owner_->PanelState.ToolIndex);
}

bool TMenuControl::SelectionToPiece() {
  PageView* view = owner_->DocTable.CurrentView;
  // Without a view or a selection nothing changes, and the caller learns that no piece was made.
  if (!view || !view->HasSelection()) return false;
  owner_->PrepareMover();
  owner_->SelectionToMask(true, true, view);
  // The selection is dropped only after SelectionToMask has turned it into the mask.
  view->SelectNone();
  return true;
}

void TMenuControl::MovPerformClick() {
  owner_->ControlSpec.MarkMode = false;
  if (!owner_->HasImage()) return;
  owner_->PanelState.CurrentPopup = nullptr;
  // The marking is shown only when a selection has just become the piece.
  if (SelectionToPiece()) owner_->ShowMoverMarking();
  // The drags go to the piece: the view's selection tools let go.
  if (PageView* view = owner_->DocTable.CurrentView) view->SetSelectionTool(PageView::SelectionTool::None);
}

void TMenuControl::MovApplyClick() {
  if (!owner_->HasImage()) return;
  // Apply carries on even when there is no selection to turn into a piece.
  SelectionToPiece();
  {
    // The wait cursor is scoped to this block, so it is gone before the marking and the refresh
    // below.
    WaitCursor wait;
    TBrevantForm& f = *owner_;
    switch (TBrevantForm::WidgetTag(Mov_LB1)) {
      case TBrevantForm::mvCopy: f.CopyPiece(); break;
      case TBrevantForm::mvCut: f.ClearPiece(0); break;
      case TBrevantForm::mvClear: f.ClearPiece(1); break;
      case TBrevantForm::mvClearOut: f.ClearPiece(2); break;
      case TBrevantForm::mvCrop: f.CropToPiece(); break;
      case TBrevantForm::mvPasteInto: f.PasteIntoPiece(f.ControlSpec.PasteTransparent); break;
      case TBrevantForm::mvPasteAsNew: f.PasteAsNewImage(); break;
      case TBrevantForm::mvFlip: f.MirrorPiece(0, false); break;
      case TBrevantForm::mvFlipInside: f.MirrorPiece(0, true); break;
      case TBrevantForm::mvMirror: f.MirrorPiece(1, false); break;
      case TBrevantForm::mvMirrorInside: f.MirrorPiece(1, true); break;
      // Any other value performs nothing, but the marking and the refresh below still happen.
      default: break;
    }
  }
  // The marking is redrawn only while "View mask" is on.
  if (owner_->ControlSpec.ViewMask) owner_->ShowMoverMarking();
  owner_->RefreshView();
}

void TMenuControl::MovClearClick() {
  TBrevantForm& f = *owner_;
  // Clearing needs both an image and a current document; otherwise nothing happens.
  if (!f.HasImage() || !f.CurDoc) return;
  if (PageView* view = f.DocTable.CurrentView) view->SelectNone();
  // The selection is dropped first, then the mask is cleared and any preview cancelled, and only
  // then is the view refreshed.
  f.ClearMoverMask();
  f.CancelPreview();
  f.RefreshView();
}

void TMenuControl::MovClick() {
  // While FormCreate sets the check and radio boxes, their toggles must not write half-loaded
  // values into the group.
  if (creating_) return;
  ControlSpecStru& spec = owner_->ControlSpec;
  spec.ClipboardMode = Mov_rbt1->isChecked();
  const bool view = Mov_chk1->isChecked();
  spec.PasteTransparent = Mov_chk2->isChecked();
  // ClipboardMode and PasteTransparent are always stored, but FollowViewMask runs only when
  // ViewMask really changes; toggling "Paste as transparent" returns here.
  if (view == spec.ViewMask) return;
  spec.ViewMask = view;
  owner_->FollowViewMask();
}

void TMenuControl::MovChange() {
  if (creating_) return;
  // The tolerance goes into the group at once, with no other step.
  owner_->ControlSpec.Tolerance = Mov_ed1->value();
}
