// The warp action's tool form.
#include "forms/WarpForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "shell/SDIMain.h"

namespace {

// The kinds in the order of WarpKind.
constexpr const char* kKinds[] = {
    "Move",   "Smear",         "Ripples",      "Long ripple",  "Balloon",       "Double balloon",
    "Splash", "Blob",          "Blub",         "Inside twirl", "Outside twirl", "Full twirl",
    "Field warping", "Quadrangle", "Explode",  "Motion",       "Waves",         "Mesh 2-pass",
};
constexpr int kKindCount = int(sizeof kKinds / sizeof kKinds[0]);
// PageOf, kMeshKind and the strength arrays name kinds by their fixed index in this list, so the
// count is pinned to catch a kind added or dropped.
static_assert(kKindCount == 18);

// What a kind shows: its page, and where "BackFilled" goes (-1: it stays).
struct KindPage {
  int page;
  int backFilled;
};
// Example: kind 15 ("Motion") gives {pgNone, pgNone}, the empty page with "BackFilled" moved onto
// it. Kind 9 ("Inside twirl") gives the empty page with the box moved to the hidden quadrangle
// page. Kind 12 leaves the box wherever the last kind put it.
constexpr KindPage PageOf(int kind) {
  using P = TMenuWarp::Page;
  if (kind >= 1 && kind <= 8) return {P::pgStrength, -1};
  if (kind == 12) return {P::pgField, -1};
  if (kind == 13) return {P::pgQuadrangle, P::pgQuadrangle};
  if (kind == 17) return {P::pgMesh, -1};
  if (kind >= 14 && kind <= 16) return {P::pgNone, P::pgNone};
  return {P::pgNone, P::pgQuadrangle};  // 0 and the twirls: hidden on page 1
}

constexpr int kMeshKind = 17;  // "Mesh 2-pass"
// The "New mesh" button's Tag. WROIReset refuses it when the page fits no inner line. The mesh
// page's "Warp It!" shares the value but goes to WROIApply.
constexpr int kNewMeshTag = 4;

// The fixed strengths of presets 0-2: "Strong", "Medium", "Week"; "Smear"
// has its own.
constexpr int kPresetStrength[3] = {200, 100, 50};
// Used when k0 is 0, the "Smear" kind; every other strength kind takes kPresetStrength.
constexpr int kSmearPresetStrength[3] = {400, 200, 110};

// The mesh may have one inner line per 20 pixels, at most 100.
constexpr int kMeshPixelsPerLine = 20, kMeshMaxLines = 100;
// Example: a 250-pixel extent allows 12 lines, a 15-pixel one allows 0, and a 5000-pixel one gives
// 250, held to 100.
int MeshLineBound(int extent) { return std::clamp(extent / kMeshPixelsPerLine, 0, kMeshMaxLines); }

// The Tag is how the shared click handlers below tell buttons apart. Tags repeat across pages,
// since each handler only passes its Tag on to the main window.
QPushButton* TaggedButton(const char* caption, int tag, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  TBrevantForm::SetWidgetTag(b, tag);
  return b;
}

}  // namespace

TMenuWarp::TMenuWarp(TBrevantForm* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setObjectName("MenuWarp");
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(2, 2, 2, 2);
  h->setSpacing(2);

  Warp_LB1 = new QListWidget(this);
  for (const char* k : kKinds) Warp_LB1->addItem(k);
  Warp_LB1->setSelectionMode(QAbstractItemView::SingleSelection);
  h->addWidget(Warp_LB1, 1);

  auto* right = new QWidget(this);  // WarpPan2
  auto* rv = new QVBoxLayout(right);
  rv->setContentsMargins(0, 0, 0, 0);
  Warp_chk1 = new QCheckBox("Antialias", right);
  rv->addWidget(Warp_chk1);
  WarpBook = new QStackedWidget(right);
  rv->addWidget(WarpBook, 1);
  h->addWidget(right, 1);
  // Each page's layout is kept in backFilledHome_, so MoveBackFilled can put the "BackFilled" box
  // at the top of any page.
  for (int p = 0; p < pgCount; ++p) {
    Pages[size_t(p)] = new QWidget(WarpBook);
    backFilledHome_[p] = new QVBoxLayout(Pages[size_t(p)]);
    backFilledHome_[p]->setContentsMargins(2, 2, 2, 2);
    WarpBook->addWidget(Pages[size_t(p)]);
  }

  // Page 0: the strength.
  {
    QWidget* page = Pages[pgStrength];
    QVBoxLayout* v = backFilledHome_[pgStrength];
    Warp_txt2 = new QLabel("Strength", page);
    v->addWidget(Warp_txt2);
    const char* presets[4] = {"Strong", "Medium", "Week", "Custom"};
    for (int t = 0; t < 4; ++t) {
      auto* r = new QRadioButton(presets[t], page);
      TBrevantForm::SetWidgetTag(r, t);
      Warp_rbts[size_t(t)] = r;
      v->addWidget(r);
      connect(r, &QRadioButton::clicked, this, [this, t] { Warp_rbtsClick(t); });
    }
    Warp_ed1 = new QSpinBox(page);
    Warp_ed1->setRange(INT_MIN, INT_MAX);  // no limits of its own
    v->addWidget(Warp_ed1);
    v->addStretch(1);
  }
  // Page 1: the quadrangle.
  {
    QWidget* page = Pages[pgQuadrangle];
    QVBoxLayout* v = backFilledHome_[pgQuadrangle];
    Warp_chk2 = new QCheckBox("BackFilled", page);
    v->addWidget(Warp_chk2);
    Warp_chk3 = new QCheckBox("View rectangle", page);
    v->addWidget(Warp_chk3);
    Warp_rbt21 = new QRadioButton("Perspective", page);
    Warp_rbt22 = new QRadioButton("Bilinear", page);
    v->addWidget(Warp_rbt21);
    v->addWidget(Warp_rbt22);
    auto* reset = new QHBoxLayout;
    Warp_btn20 = TaggedButton("Clear", 0, page);
    Warp_btn21 = TaggedButton("Corners", 1, page);
    reset->addWidget(Warp_btn20);
    reset->addWidget(Warp_btn21);
    v->addLayout(reset);
    Warp_btn22 = TaggedButton("Rect2Quad", 0, page);
    Warp_btn23 = TaggedButton("Quad2Rect", 1, page);
    Warp_btn24 = TaggedButton("Full House", 2, page);
    for (QPushButton* b : {Warp_btn22, Warp_btn23, Warp_btn24}) v->addWidget(b);
    v->addStretch(1);
  }
  // The empty page holds only a stretch, so a box inserted at its index 0 sits at the top.
  backFilledHome_[pgNone]->addStretch(1);
  // Page 3: the control lines.
  {
    QWidget* page = Pages[pgField];
    QVBoxLayout* v = backFilledHome_[pgField];
    v->addWidget(new QLabel("Elements:", page));
    auto* grid = new QGridLayout;
    // The starting texts match ShowPointCount's fixed maximum of 1000 with no points used.
    WField_lab1 = new QLabel("1000", page);
    WField_lab2 = new QLabel("0", page);
    WField_lab3 = new QLabel("1000", page);
    const std::pair<const char*, QLabel*> rows[3] = {{"Max:", WField_lab1}, {"Used:", WField_lab2}, {"Free:", WField_lab3}};
    for (int r = 0; r < 3; ++r) {
      grid->addWidget(new QLabel(rows[r].first, page), r, 0);
      grid->addWidget(rows[r].second, r, 1);
    }
    v->addLayout(grid);
    WarpFUndo_btn = TaggedButton("Undo last", 3, page);
    WarpFUndo_btn->setToolTip("Undo last addition/break");
    WarpFClear_btn = TaggedButton("Clear", 2, page);
    WarpFields_btn = TaggedButton("Warp It!", 3, page);
    for (QPushButton* b : {WarpFUndo_btn, WarpFClear_btn, WarpFields_btn}) v->addWidget(b);
    v->addStretch(1);
  }
  // Page 4: the mesh.
  {
    QWidget* page = Pages[pgMesh];
    QVBoxLayout* v = backFilledHome_[pgMesh];
    auto* size = new QGroupBox("Mesh size", page);
    auto* grid = new QGridLayout(size);
    WarpMesh_ed1 = new QSpinBox(size);
    WarpMesh_ed2 = new QSpinBox(size);
    for (QSpinBox* s : {WarpMesh_ed1, WarpMesh_ed2}) {
      // Before any picture is seen the spins allow the most lines; FitMeshSpins narrows them to
      // the page.
      s->setRange(1, kMeshMaxLines);
      s->setValue(10);
    }
    grid->addWidget(new QLabel("V:", size), 0, 0);
    grid->addWidget(WarpMesh_ed1, 0, 1);
    grid->addWidget(new QLabel("H:", size), 1, 0);
    grid->addWidget(WarpMesh_ed2, 1, 1);
    v->addWidget(size);
    WarpMeshG_btn = TaggedButton("New mesh", kNewMeshTag, page);
    v->addWidget(WarpMeshG_btn);
    auto* spline = new QGroupBox("Spline", page);
    auto* sv = new QVBoxLayout(spline);
    WarpMesh_rbt1 = new QRadioButton("Linear", spline);
    WarpMesh_rbt2 = new QRadioButton("Catmull-Rom", spline);
    sv->addWidget(WarpMesh_rbt1);
    sv->addWidget(WarpMesh_rbt2);
    v->addWidget(spline);
    WarpMesh_btn = TaggedButton("Warp It!", 4, page);
    v->addWidget(WarpMesh_btn);
    v->addStretch(1);
  }

  // FormCreate's setCurrentRow fires this while creating_ is set; FormCreate then makes the one
  // call itself.
  connect(Warp_LB1, &QListWidget::itemSelectionChanged, this, [this] {
    if (!creating_) Common_LBClick(Warp_LB1);
  });
  // Each toggle, including a radio's turning off, rereads every one of these controls into the
  // group, so several calls for one click leave the same result.
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(Warp_chk1), static_cast<QAbstractButton*>(Warp_chk2),
                             static_cast<QAbstractButton*>(Warp_chk3), static_cast<QAbstractButton*>(Warp_rbt21),
                             static_cast<QAbstractButton*>(Warp_rbt22), static_cast<QAbstractButton*>(WarpMesh_rbt1),
                             static_cast<QAbstractButton*>(WarpMesh_rbt2)})
    connect(b, &QAbstractButton::toggled, this, [this] { WarpClick(); });
  // SetStrengthPreset blocks this signal while it sets the spin, so only an edit by the user
  // reaches WarpChange.
  connect(Warp_ed1, &QSpinBox::valueChanged, this, [this] { WarpChange(); });
  for (QPushButton* b : {Warp_btn20, Warp_btn21, WarpFUndo_btn, WarpFClear_btn, WarpMeshG_btn})
    connect(b, &QPushButton::clicked, this, [this, b] { WROIReset(TBrevantForm::WidgetTag(b)); });
  for (QPushButton* b : {Warp_btn22, Warp_btn23, Warp_btn24, WarpFields_btn, WarpMesh_btn})
    connect(b, &QPushButton::clicked, this, [this, b] { WROIApply(TBrevantForm::WidgetTag(b)); });
  // The form outlives page changes: the mesh spins follow the page shown,
  // once the window has made it the current document (a new page is shown
  // before its planes are in place).
  connect(
      owner_->PaintBook, &QTabWidget::currentChanged, this,
      [this] {
        // Without halving only the ranges change; QSpinBox pulls a value that no longer fits down
        // to the new maximum.
        if (TBrevantForm::WidgetTag(Warp_LB1) == kMeshKind) FitMeshSpins(false);
      },
      Qt::QueuedConnection);
  // The form may go before the window: the window then calls nothing.
  owner_->WarpPointsShown = [form = QPointer<TMenuWarp>(this)](int used) {
    if (form) form->ShowPointCount(used);
  };

  // Called last, after every connection, so the creating_ guards are what keep the restored
  // settings from being written back.
  FormCreate();
}

void TMenuWarp::FormCreate() {
  creating_ = true;
  const WarpSpecStru& spec = owner_->WarpSpec;
  Warp_chk1->setChecked(spec.WarpAntialias);
  Warp_chk2->setChecked(spec.WarpBackFilled);
  Warp_chk3->setChecked(spec.WarpViewRect);
  (spec.WarpBilinear ? Warp_rbt22 : Warp_rbt21)->setChecked(true);
  (spec.MeshLinear ? WarpMesh_rbt1 : WarpMesh_rbt2)->setChecked(true);
  // A stored kind out of range falls to the nearest one: 25 becomes 17, -3 becomes 0.
  Warp_LB1->setCurrentRow(std::clamp(spec.WarpKind, 0, kKindCount - 1));
  creating_ = false;
  // Called directly once the guard is off, so the page, the strength and the control objects match
  // the restored kind.
  Common_LBClick(Warp_LB1);
}

void TMenuWarp::MoveBackFilled(int page) {
  // A negative page leaves the box where it is. insertWidget below reparents the box, so its
  // parent tells which page holds it.
  if (page < 0 || Warp_chk2->parentWidget() == Pages[size_t(page)]) return;
  // Removing it from every layout does nothing to the layouts that do not hold it and leaves the
  // box in exactly one.
  for (QVBoxLayout* home : backFilledHome_) home->removeWidget(Warp_chk2);
  backFilledHome_[page]->insertWidget(0, Warp_chk2);
  // Reparenting hides a widget in Qt, so it is shown again.
  Warp_chk2->show();
}

void TMenuWarp::Common_LBClick(QListWidget* list) {
  // When nothing is selected the index is negative and nothing changes.
  const int kind = TBrevantForm::SelectedListIndex(list, true);
  if (kind < 0) return;
  TBrevantForm& f = *owner_;
  const bool image = f.HasImage();
  if (image) f.ClearObjectStyles();
  const KindPage where = PageOf(kind);
  if (kind >= 1 && kind <= 8) {
    // Kinds 1-8 index their presets and strengths from 0. Example: kind 1 ("Smear") with preset 1
    // checks "Medium" and sets a strength of 200.
    const int preset = std::clamp(f.WarpSpec.WarpStrengthPreset[size_t(kind - 1)], 0, 3);
    Warp_ed1->setEnabled(false);
    // setChecked does not emit clicked, so Warp_rbtsClick does not run here. SetStrengthPreset
    // does that work and enables the spin only for "Custom".
    Warp_rbts[size_t(preset)]->setChecked(true);
    SetStrengthPreset(preset, kind - 1);
  } else if (kind == 12) {
    // The point count is fetched only when there is a picture and the current document has a warp.
    if (image && f.CurDoc && f.CurDoc->Warp) f.ShowWarpPointCount();
  } else if (kind == kMeshKind) {
    // Example: a 640 x 480 page bounds the spins at 32 and 24 and sets them to 16 and 12.
    FitMeshSpins(true);
  }
  if (image) f.ShowWarpControlObjects(kind);
  // The box moves before the page switch, so the page that is shown already holds it where it
  // belongs.
  MoveBackFilled(where.backFilled);
  WarpBook->setCurrentIndex(where.page);
  // The stored kind is read from the list's Tag, not from the index above.
  f.WarpSpec.WarpKind = TBrevantForm::WidgetTag(list);
  f.WarpLineClick();
}

std::pair<int, int> TMenuWarp::MeshBounds() const {
  const Plane* image = owner_->HasImage() ? owner_->CurrentDoc.ImageBmp : nullptr;
  if (!image) return {0, 0};
  return {MeshLineBound(image->Width()), MeshLineBound(image->Height())};
}

void TMenuWarp::FitMeshSpins(bool halve) {
  if (!owner_->HasImage()) return;
  // A page too small for one inner line keeps the spins at 1 and cannot
  // have a mesh made.
  const auto [maxV, maxH] = MeshBounds();
  WarpMesh_ed1->setRange(1, std::max(1, maxV));
  WarpMesh_ed2->setRange(1, std::max(1, maxH));
  if (halve) {
    // A bound of 1 halves to 0, which the spin's range lifts back to 1.
    WarpMesh_ed1->setValue(maxV / 2);
    WarpMesh_ed2->setValue(maxH / 2);
  }
  WarpMeshG_btn->setEnabled(maxV > 0 && maxH > 0);
}

void TMenuWarp::WarpClick() {
  if (creating_) return;
  WarpSpecStru& spec = owner_->WarpSpec;
  spec.WarpAntialias = Warp_chk1->isChecked();
  spec.WarpBackFilled = Warp_chk2->isChecked();
  spec.WarpViewRect = Warp_chk3->isChecked();
  // The group keeps the quadrangle mode as 1 for bilinear and 0 for perspective.
  spec.WarpBilinear = Warp_rbt22->isChecked() ? 1 : 0;
  spec.MeshLinear = WarpMesh_rbt1->isChecked();
  if (owner_->HasImage()) owner_->ShowWarpRegion(spec.WarpViewRect);
}

void TMenuWarp::WarpChange() {
  if (creating_) return;
  // Only kinds 1-8 have a strength; a change of the spin under any other kind is not stored.
  const int k0 = TBrevantForm::WidgetTag(Warp_LB1) - 1;
  if (k0 >= 0 && k0 < 8) owner_->WarpSpec.WarpStrength[size_t(k0)] = Warp_ed1->value();
}

void TMenuWarp::Warp_rbtsClick(int tag) {
  // The kind comes from the list's Tag. For a kind without a strength SetStrengthPreset does
  // nothing, but WarpLineClick still runs.
  SetStrengthPreset(tag, TBrevantForm::WidgetTag(Warp_LB1) - 1);
  owner_->WarpLineClick();
}

void TMenuWarp::SetStrengthPreset(int preset, int k0) {
  if (k0 < 0 || k0 >= 8 || preset < 0 || preset > 3) return;
  WarpSpecStru& spec = owner_->WarpSpec;
  spec.WarpStrengthPreset[size_t(k0)] = preset;
  // The spin shows the strength; its change handler writes it back.
  const QSignalBlocker quiet(Warp_ed1);
  if (preset < 3) {
    Warp_ed1->setEnabled(false);
    Warp_ed1->setValue(k0 == 0 ? kSmearPresetStrength[preset] : kPresetStrength[preset]);
    // Read back from the spin, whose unlimited range leaves the preset value as it is.
    spec.WarpStrength[size_t(k0)] = Warp_ed1->value();
  } else {
    Warp_ed1->setEnabled(true);
    // "Custom" shows the strength last stored for this kind, which the user's edits then replace.
    Warp_ed1->setValue(spec.WarpStrength[size_t(k0)]);
  }
}

void TMenuWarp::WROIReset(int tag) {
  // The spins may still hold another page's values: the mesh takes the
  // bounds of the page it is made on.
  const auto [maxV, maxH] = MeshBounds();
  // Example: spins at 40 and 30 on a page bounded at 25 and 24 send 25 and 24. With no picture
  // both become 0.
  const int v = std::min(WarpMesh_ed1->value(), maxV), h = std::min(WarpMesh_ed2->value(), maxH);
  // Only "New mesh" is refused for zero lines; the other reset tags go on with whatever v and h
  // hold.
  if (tag == kNewMeshTag && (v <= 0 || h <= 0)) return;
  owner_->WROIReset(tag, v, h);
}

void TMenuWarp::WROIApply(int tag) { owner_->WROIApply(tag); }

void TMenuWarp::ShowPointCount(int used) {
  WField_lab2->setText(QString::number(used));
  // Free is counted against the same maximum of 1000 that the "Max:" label shows.
  WField_lab3->setText(QString::number(1000 - used));
}
