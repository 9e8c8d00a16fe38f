// The ornaments' tool form.
#include "forms/OrnaForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <initializer_list>
#include <utility>

#include "forms/DrawForm.h"
#include "painting/Ornaments.h"
#include "shell/SDIMain.h"

namespace {

// Bounded by the range's Min and Max. The step is 1 unless given; the cell spins pass kCellStep.
QSpinBox* NewSpin(QWidget* parent, const orna::Range& range, int step = 1) {
  auto* box = new QSpinBox(parent);
  box->setRange(range.Min, range.Max);
  box->setSingleStep(step);
  return box;
}

// Labelled spins, a row each, from `row` on.
int AddSpins(QGridLayout* grid, int row, std::initializer_list<std::pair<const char*, QSpinBox*>> spins) {
  // Each pair fills one row: the label in column 0, parented like its spin, and the spin in column
  // 1. The first free row is returned; starting at 0 with three spins, it returns 3, where the
  // tree page's check boxes go on.
  for (const auto& [label, spin] : spins) {
    grid->addWidget(new QLabel(label, spin->parentWidget()), row, 0);
    grid->addWidget(spin, row++, 1);
  }
  return row;
}

}  // namespace

// Tree and bush share the tree page, closer and repeater share the rosette page, and tiles has its
// own. Any other mode value, listed or not, falls to the symmetry page.
int TMenuOrna::PageOf(int mode) {
  switch (mode) {
    case orna::omTree:
    case orna::omBush: return pgTree;
    case orna::omCloser:
    case orna::omRepeater: return pgRosette;
    case orna::omTiles: return pgTiles;
    default: return pgSymmetry;
  }
}

// The controls are built first, then every signal is connected, then FormCreate runs last. Its
// setters therefore fire the handlers, which creating_ silences.
TMenuOrna::TMenuOrna(TBrevantForm* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setObjectName("MenuOrna");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);

  Orna_LB1 = new QListWidget(this);
  // Rows follow kModeCaptions, so a row index is the value stored as OrnaSpec.Mode and passed to
  // PageOf.
  for (const char* caption : orna::kModeCaptions) Orna_LB1->addItem(caption);
  // Stretch factors 3, 2 and 2 share extra height between the kind list, the scheme list and the
  // book.
  v->addWidget(Orna_LB1, 3);
  Orna_chk0 = new QCheckBox("Normal draw", this);
  v->addWidget(Orna_chk0);
  v->addWidget(new QLabel("Color scheme", this));
  Orna_LB2 = new QListWidget(this);
  // A row index here is stored as OrnaSpec.ColorScheme.
  for (const char* caption : kColorSchemeCaptions) Orna_LB2->addItem(caption);
  v->addWidget(Orna_LB2, 2);

  // Pages are added as symmetry, tree, rosette, tiles, so their indices are the Page values that
  // PageOf returns. Reordering them breaks that match.
  OrnaBook = new QStackedWidget(this);
  v->addWidget(OrnaBook, 2);

  // Page 0: the symmetry centre.
  auto* symmetry = new QWidget(OrnaBook);
  auto* v0 = new QVBoxLayout(symmetry);
  auto* centre = new QGroupBox("Symmetry ", symmetry);
  auto* cv = new QVBoxLayout(centre);
  // Both radios have the group box as parent, which makes them one exclusive pair.
  Orna_rbt1 = new QRadioButton("image center", centre);
  Orna_rbt2 = new QRadioButton("starting point", centre);
  cv->addWidget(Orna_rbt1);
  cv->addWidget(Orna_rbt2);
  v0->addWidget(centre);
  v0->addStretch(1);
  OrnaBook->addWidget(symmetry);

  // Page 1: trees and bushes.
  auto* tree = new QWidget(OrnaBook);
  auto* g1 = new QGridLayout(tree);
  g1->setSpacing(2);
  Orna_ed1 = NewSpin(tree, orna::kDecrease);
  Orna_ed2 = NewSpin(tree, orna::kTreeAngle);
  Orna_ed3 = NewSpin(tree, orna::kDepth);
  // The spins take rows 0 to 2; row becomes 3.
  int row = AddSpins(g1, 0, {{"Decr%", Orna_ed1}, {"Angle", Orna_ed2}, {"Depth", Orna_ed3}});
  Orna_chk1 = new QCheckBox("Length decr", tree);
  Orna_chk2 = new QCheckBox("Size decr", tree);
  Orna_chk3 = new QCheckBox("Capacity decr", tree);
  // Each check box spans both columns, in rows 3 to 5. The stretch on row 6 keeps the page packed
  // at the top.
  for (QCheckBox* c : {Orna_chk1, Orna_chk2, Orna_chk3}) g1->addWidget(c, row++, 0, 1, 2);
  g1->setRowStretch(row, 1);
  OrnaBook->addWidget(tree);

  // Page 2: closed figures and rosettes.
  auto* rosette = new QWidget(OrnaBook);
  auto* g2 = new QGridLayout(rosette);
  g2->setSpacing(2);
  // Row 0, across both columns. UpdateEnabling enables it only while "demand" is checked.
  OrnaDD_btn = new QPushButton("Draw", rosette);
  g2->addWidget(OrnaDD_btn, 0, 0, 1, 2);
  Orna_ed4 = NewSpin(rosette, orna::kRosetteAngle);
  // The angle spin goes in row 1 and row becomes 2, so the "Draw on" group takes row 2 and the
  // stretch row 3.
  row = AddSpins(g2, 1, {{"Angle", Orna_ed4}});
  auto* drawOn = new QGroupBox("Draw on:", rosette);
  auto* dv = new QVBoxLayout(drawOn);
  OrnaDI_rbt = new QRadioButton("mouse up", drawOn);
  OrnaDD_rbt = new QRadioButton("demand", drawOn);
  dv->addWidget(OrnaDI_rbt);
  dv->addWidget(OrnaDD_rbt);
  g2->addWidget(drawOn, row++, 0, 1, 2);
  g2->setRowStretch(row, 1);
  OrnaBook->addWidget(rosette);

  // Page 3: the tiling.
  auto* tiles = new QWidget(OrnaBook);
  auto* g3 = new QGridLayout(tiles);
  g3->setSpacing(2);
  auto* mirrors = new QGroupBox("Symmetry", tiles);
  auto* mg = new QGridLayout(mirrors);
  Orna_chk31 = new QCheckBox("XM", mirrors);
  Orna_chk32 = new QCheckBox("XF", mirrors);
  Orna_chk33 = new QCheckBox("YM", mirrors);
  Orna_chk34 = new QCheckBox("YF", mirrors);
  // The four mirror boxes form a 2 x 2 grid; OrnaClick reads them into XM, XF, YM and YF.
  mg->addWidget(Orna_chk31, 0, 0);
  mg->addWidget(Orna_chk32, 0, 1);
  mg->addWidget(Orna_chk33, 1, 0);
  mg->addWidget(Orna_chk34, 1, 1);
  g3->addWidget(mirrors, 0, 0, 1, 2);
  // Untitled, it only frames the cell radios; as their parent it makes them an exclusive pair of
  // their own.
  auto* cell = new QGroupBox(tiles);
  auto* cg = new QVBoxLayout(cell);
  Orna_rbt31 = new QRadioButton("Auto.cell", cell);
  Orna_rbt32 = new QRadioButton("Manual cell", cell);
  cg->addWidget(Orna_rbt31);
  cg->addWidget(Orna_rbt32);
  g3->addWidget(cell, 1, 0, 1, 2);
  // Both cell spins share the kCell range and kCellStep. They are enabled only with "Manual cell".
  Orna_ed31 = NewSpin(tiles, orna::kCell, orna::kCellStep);
  Orna_ed32 = NewSpin(tiles, orna::kCell, orna::kCellStep);
  row = AddSpins(g3, 2, {{"X:", Orna_ed31}, {"Y:", Orna_ed32}});
  g3->setRowStretch(row, 1);
  OrnaBook->addWidget(tiles);

  // Single selection makes the selected index one row. The lambda passes its list, so one handler
  // tells which list changed.
  for (QListWidget* list : {Orna_LB1, Orna_LB2}) {
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(list, &QListWidget::itemSelectionChanged, this, [this, list] { Common_LBClick(list); });
  }
  // Every check box and radio goes to OrnaClick, which rewrites all flags. Switching a radio pair
  // fires twice, once per button, and the second call sees the final state.
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           Orna_chk0, Orna_rbt1, Orna_rbt2, Orna_chk1, Orna_chk2, Orna_chk3, OrnaDI_rbt, OrnaDD_rbt, Orna_chk31,
           Orna_chk32, Orna_chk33, Orna_chk34, Orna_rbt31, Orna_rbt32})
    connect(b, &QAbstractButton::toggled, this, [this] { OrnaClick(); });
  // Any spin change rewrites all six spin values through OrnaChange.
  for (QSpinBox* spin : {Orna_ed1, Orna_ed2, Orna_ed3, Orna_ed4, Orna_ed31, Orna_ed32})
    connect(spin, &QSpinBox::valueChanged, this, [this] { OrnaChange(); });
  connect(OrnaDD_btn, &QPushButton::clicked, this, &TMenuOrna::OrnaDD_btnClick);

  FormCreate();
}

void TMenuOrna::FormCreate() {
  // Each handler writes the whole of its share of the group: a control set
  // before its partners would overwrite their values with their blank state.
  creating_ = true;
  // This is a reference to the owner's group, not a copy.
  const OrnaSpecStru& spec = owner_->OrnaSpec;
  Orna_LB1->setCurrentRow(spec.Mode);
  Orna_LB2->setCurrentRow(spec.ColorScheme);
  Orna_chk0->setChecked(spec.NormalDraw);
  (spec.CentreSym ? Orna_rbt1 : Orna_rbt2)->setChecked(true);
  Orna_ed1->setValue(spec.Decrease);
  Orna_ed2->setValue(spec.TreeAngle);
  Orna_ed3->setValue(spec.Depth);
  Orna_chk1->setChecked(spec.LengthDecr);
  Orna_chk2->setChecked(spec.SizeDecr);
  Orna_chk3->setChecked(spec.CapacityDecr);
  Orna_ed4->setValue(spec.RosetteAngle);
  (spec.OnDemand ? OrnaDD_rbt : OrnaDI_rbt)->setChecked(true);
  Orna_chk31->setChecked(spec.XM);
  Orna_chk32->setChecked(spec.XF);
  Orna_chk33->setChecked(spec.YM);
  Orna_chk34->setChecked(spec.YF);
  (spec.AutoCell ? Orna_rbt31 : Orna_rbt32)->setChecked(true);
  Orna_ed31->setValue(spec.CellX);
  Orna_ed32->setValue(spec.CellY);
  // Called here because the toggled handlers that would set the enabling were silenced.
  UpdateEnabling();
  creating_ = false;
  // Now unsilenced, this turns the book to the page of the selected kind and writes the same Mode
  // back.
  Common_LBClick(Orna_LB1);
}

void TMenuOrna::UpdateEnabling() {
  Orna_ed31->setEnabled(Orna_rbt32->isChecked());
  Orna_ed32->setEnabled(Orna_rbt32->isChecked());
  OrnaDD_btn->setEnabled(OrnaDD_rbt->isChecked());
}

void TMenuOrna::Common_LBClick(QListWidget* list) {
  // Selections made by FormCreate are ignored.
  if (creating_) return;
  const int index = TBrevantForm::SelectedListIndex(list, true);
  // A negative index leaves the group and the book as they were.
  if (index < 0) return;
  if (list == Orna_LB1) {
    // For example, the row of omRepeater turns the book to pgRosette, page 2.
    OrnaBook->setCurrentIndex(PageOf(index));
    owner_->OrnaSpec.Mode = index;
  } else if (list == Orna_LB2) {
    owner_->OrnaSpec.ColorScheme = index;
  }
}

void TMenuOrna::OrnaClick() {
  if (creating_) return;
  OrnaSpecStru& spec = owner_->OrnaSpec;
  spec.NormalDraw = Orna_chk0->isChecked();
  // A radio pair is stored as one flag, read from its first button.
  spec.CentreSym = Orna_rbt1->isChecked();
  spec.LengthDecr = Orna_chk1->isChecked();
  spec.SizeDecr = Orna_chk2->isChecked();
  spec.CapacityDecr = Orna_chk3->isChecked();
  spec.AutoCell = Orna_rbt31->isChecked();
  spec.XM = Orna_chk31->isChecked();
  spec.XF = Orna_chk32->isChecked();
  spec.YM = Orna_chk33->isChecked();
  spec.YF = Orna_chk34->isChecked();
  spec.OnDemand = OrnaDD_rbt->isChecked();
  UpdateEnabling();
  TBrevantForm& f = *owner_;
  // While "demand" is set, any toggle, even of an unrelated box, restarts the owner's ornament
  // path at the document's last point. This needs an image and a current document.
  if (spec.OnDemand && f.HasImage() && f.CurDoc) f.ResetOrnamentPath(f.CurDoc->LastPointX, f.CurDoc->LastPointY);
}

void TMenuOrna::OrnaChange() {
  if (creating_) return;
  OrnaSpecStru& spec = owner_->OrnaSpec;
  // All six values are rewritten, whichever spin changed.
  spec.Decrease = Orna_ed1->value();
  spec.TreeAngle = Orna_ed2->value();
  spec.Depth = Orna_ed3->value();
  spec.RosetteAngle = Orna_ed4->value();
  spec.CellX = Orna_ed31->value();
  spec.CellY = Orna_ed32->value();
}

void TMenuOrna::OrnaDD_btnClick() { owner_->DrawOrnamentOnDemand(); }
