// Cell painting's tool form.
#include "forms/CellsForm.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "forms/BrushForm.h"
#include "forms/LoadCellsForm.h"
#include "shell/SDIMain.h"
#include "shell/TColor.h"

namespace {

constexpr int kCells = CellsStru::kCells;
using B = CellBufferStru;

// The pages of the notebook, in the list's order.
constexpr const char* kPages[] = {"Jitter cells", "Rotate cells", "Exch. colors",
                                  "Twirl strokes", "Blob strokes", "Explode"};

// Creates a spin box owned by parent with its range fixed to lo..hi, so the spin box itself limits
// every value the user can type.
QSpinBox* Spin(QWidget* parent, int lo, int hi) {
  auto* s = new QSpinBox(parent);
  s->setRange(lo, hi);
  return s;
}

// Changes only the ButtonText role of the palette, so the caption's colour changes while the
// button face keeps its style colour.
void SetButtonColour(QPushButton* b, const QColor& c) {
  QPalette pal = b->palette();
  pal.setColor(QPalette::ButtonText, c);
  b->setPalette(pal);
}

}  // namespace

// ---- A cell ---------------------------------------------------------------------

void TCellShape::SetState(bool enabled, bool selected) {
  // Both flags are stored before update() asks for a repaint, so paintEvent always draws the new
  // state.
  enabled_ = enabled;
  selected_ = selected;
  update();
}

void TCellShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A selected cell gets a 2-pixel green outline and any other cell a 1-pixel black one.
  const int pen = selected_ ? 2 : 1;
  painter.setPen(QPen(selected_ ? QColor(0x00, 0xFF, 0x00) : QColor(Qt::black), pen));
  // A disabled cell keeps its colour but is drawn with a diagonal cross hatch instead of a solid
  // fill.
  painter.setBrush(QBrush(Color(), enabled_ ? Qt::SolidPattern : Qt::DiagCrossPattern));
  // The ellipse is shrunk by half the pen plus half a pixel so the stroke stays inside the widget.
  // With pen 2 the inset is 1.5, so on a 28x28 cell the ellipse spans 1.5..26.5.
  const qreal inset = pen / 2.0 + 0.5;
  painter.drawEllipse(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}

// ---- The form -----------------------------------------------------------------------

TMenuAPaint::TMenuAPaint(TBrevantForm* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setObjectName("MenuAPaint");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);

  auto* cells = new QGridLayout;
  // Cells fill a grid three columns wide: cell i sits at row i / 3, column i % 3, so cell 4 is at
  // row 1, column 1. Its tag and its press handler both carry the same index i.
  for (int i = 0; i < kCells; ++i) {
    auto* shape = new TCellShape(this);
    shape->setFixedSize(28, 28);
    shape->setObjectName(QString("Shape%1").arg(i));
    TBrevantForm::SetWidgetTag(shape, i);
    shape->OnPress = [this, i] { ShapeSelect(i); };
    Shape[size_t(i)] = shape;
    cells->addWidget(shape, i / 3, i % 3);
  }
  auto* info = new QVBoxLayout;
  APaintSel_lab = new QLabel(this);
  APaintType_lab = new QLabel(this);
  info->addWidget(APaintSel_lab);
  info->addWidget(APaintType_lab);
  info->addStretch();
  auto* top = new QHBoxLayout;
  top->addLayout(cells);
  top->addLayout(info);
  v->addLayout(top);

  auto* buttons = new QGridLayout;
  APaintEna_btn = new QPushButton(this);
  APaintEna_btn->setToolTip("Enable/disable brush cell");
  APaintColor_btn = new QPushButton("Color", this);
  APaintColor_btn->setToolTip("Set cell color");
  APaintColorR_btn = new QPushButton("Cr", this);
  APaintColorR_btn->setToolTip("Reset all cells to foreground color");
  APaintBrush_btn = new QPushButton("Brush", this);
  APaintBrush_btn->setToolTip("Set cell brush");
  APaintBrushR_btn = new QPushButton("Br", this);
  APaintBrushR_btn->setToolTip("Reset all cells to current brush");
  buttons->addWidget(APaintEna_btn, 0, 0, 1, 2);
  buttons->addWidget(APaintColor_btn, 1, 0);
  buttons->addWidget(APaintColorR_btn, 1, 1);
  buttons->addWidget(APaintBrush_btn, 2, 0);
  buttons->addWidget(APaintBrushR_btn, 2, 1);
  v->addLayout(buttons);
  // Each button gets its tag, and its click handler reads that tag back and passes it to
  // ButtonClick. ButtonClick's switch therefore depends on these pairings.
  const std::pair<QPushButton*, int> tagged[] = {{APaintEna_btn, tagEnable},
                                                 {APaintColorR_btn, tagColorsReset},
                                                 {APaintColor_btn, tagColor},
                                                 {APaintBrushR_btn, tagBrushesReset},
                                                 {APaintBrush_btn, tagBrush}};
  for (const auto& entry : tagged) {
    QPushButton* button = entry.first;
    TBrevantForm::SetWidgetTag(button, entry.second);
    connect(button, &QPushButton::clicked, this, [this, button] { ButtonClick(TBrevantForm::WidgetTag(button)); });
  }

  auto* gapRow = new QFormLayout;
  APaintGap_ed = Spin(this, B::kGapMin, B::kGapMax);
  gapRow->addRow("Gap between cells", APaintGap_ed);
  v->addLayout(gapRow);

  APaint_LB1 = new QListWidget(this);
  for (const char* page : kPages) APaint_LB1->addItem(page);
  APaint_LB1->setSelectionMode(QAbstractItemView::SingleSelection);
  v->addWidget(APaint_LB1, 1);

  APaintBook = new QStackedWidget(this);
  // Each call adds one stack page headed by its check box. Pages must be created in kPages order,
  // because Common_LBClick uses the list row directly as the stack index.
  auto page = [this](const char* caption, QCheckBox*& check) {
    auto* w = new QWidget(APaintBook);
    auto* f = new QFormLayout(w);
    f->setContentsMargins(2, 2, 2, 2);
    check = new QCheckBox(caption, w);
    f->addRow(check);
    APaintBook->addWidget(w);
    return std::pair{w, f};
  };
  auto addSpin = [](std::pair<QWidget*, QFormLayout*> p, const char* caption, int lo, int hi) {
    QSpinBox* s = Spin(p.first, lo, hi);
    p.second->addRow(caption, s);
    return s;
  };
  auto p0 = page(kPages[0], APaintJitter_chk);
  APaintJitter_ed = addSpin(p0, "Jitter value", 0, B::kJitterMax);
  auto p1 = page(kPages[1], APaintRCells_chk);
  APaintACells_ed = addSpin(p1, "Rotate angle", 0, B::kAngleMax);
  // The colour-exchange page has only its check box, but it must still be created so the later
  // pages keep their indexes.
  page(kPages[2], APaintRColors_chk);
  auto p3 = page(kPages[3], APaintTwirl_chk);
  APaintTRange_ed = addSpin(p3, "Twirl radius", B::kRadiusMin, B::kRadiusMax);
  APaintTAngle_ed = addSpin(p3, "Twirl angle", 0, B::kAngleMax);
  auto p4 = page(kPages[4], APaintBlob_chk);
  APaintBRange_ed = addSpin(p4, "Blob radius", B::kRadiusMin, B::kRadiusMax);
  APaintBStrength_ed = addSpin(p4, "Blob strenth", B::kStrengthMin, B::kStrengthMax);
  auto p5 = page(kPages[5], APaintExplode_chk);
  APaintERange_ed = addSpin(p5, "Expl. radius", B::kRadiusMin, B::kRadiusMax);
  APaintEStrength_ed = addSpin(p5, "Expl. strenth", B::kStrengthMin, B::kStrengthMax);
  v->addWidget(APaintBook);

  auto* files = new QHBoxLayout;
  APaintLCells_btn = new QPushButton("Load", this);
  APaintSCells_btn = new QPushButton("Save", this);
  files->addWidget(APaintLCells_btn);
  files->addWidget(APaintSCells_btn);
  v->addLayout(files);

  // These handlers are connected before FormCreate runs. FormCreate's loading_ flag keeps the
  // setValue and setChecked calls from writing back into the records.
  connect(APaint_LB1, &QListWidget::itemSelectionChanged, this, [this] { Common_LBClick(); });
  for (QSpinBox* s : {APaintGap_ed, APaintJitter_ed, APaintACells_ed, APaintTRange_ed, APaintTAngle_ed,
                      APaintBRange_ed, APaintBStrength_ed, APaintERange_ed, APaintEStrength_ed})
    connect(s, &QSpinBox::valueChanged, this, [this] { EdChange(); });
  for (QCheckBox* c : {APaintJitter_chk, APaintRCells_chk, APaintRColors_chk, APaintTwirl_chk, APaintBlob_chk,
                       APaintExplode_chk})
    connect(c, &QCheckBox::toggled, this, [this] { ChkClick(); });
  connect(APaintLCells_btn, &QPushButton::clicked, this, [this] { APaintLCells_btnClick(); });
  connect(APaintSCells_btn, &QPushButton::clicked, this, [this] { APaintSCells_btnClick(); });

  // Returns false when the owner has no brush dialog. It returns true only when that dialog is
  // accepted.
  BrushDialog = [this] { return owner_->BrushForm && owner_->BrushForm->exec() == QDialog::Accepted; };
  FormCreate();
}

void TMenuAPaint::FormCreate() {
  // Each setValue and setChecked emits a change signal. Without this flag, the first change (Gap)
  // would run EdChange, which reads every other spin box while it still holds its old value. Those
  // stale values would overwrite APaintSpec fields that have not been loaded yet.
  loading_ = true;
  const APaintSpecStru& a = owner_->APaintSpec;
  APaintGap_ed->setValue(a.Gap);
  APaintJitter_chk->setChecked(a.JitterOn);
  APaintJitter_ed->setValue(a.Jitter);
  APaintRCells_chk->setChecked(a.RotateCells);
  APaintACells_ed->setValue(a.RotateAngle);
  APaintRColors_chk->setChecked(a.ExchangeColors);
  APaintTwirl_chk->setChecked(a.Twirl);
  APaintTRange_ed->setValue(a.TwirlRadius);
  APaintTAngle_ed->setValue(a.TwirlAngle);
  APaintBlob_chk->setChecked(a.Blob);
  APaintBRange_ed->setValue(a.BlobRadius);
  APaintBStrength_ed->setValue(a.BlobStrength);
  APaintExplode_chk->setChecked(a.Explode);
  APaintERange_ed->setValue(a.ExplodeRadius);
  APaintEStrength_ed->setValue(a.ExplodeStrength);
  for (int i = 0; i < kCells; ++i) ShowCell(i);
  ShowSelected();
  // Row 0 is chosen while loading_ is still set, so the selection handler returns early. The page
  // switch happens in the explicit Common_LBClick call once loading_ is cleared.
  APaint_LB1->setCurrentRow(0);
  loading_ = false;
  Common_LBClick();
}

void TMenuAPaint::ShowCell(int cell) {
  const CellsStru& c = owner_->Cells;
  Shape[size_t(cell)]->SetColor(FromTColor(c.CellColor[size_t(cell)]));
  // Any nonzero CellEnabled counts as enabled. Only the cell equal to SelCell is drawn as
  // selected.
  Shape[size_t(cell)]->SetState(c.CellEnabled[size_t(cell)] != 0, cell == owner_->APaintSpec.SelCell);
}

void TMenuAPaint::ShowSelected() {
  int& sel = owner_->APaintSpec.SelCell;
  // The clamp is written back into APaintSpec, so a stored SelCell of -1 becomes 0 before any cell
  // array is indexed.
  sel = std::clamp(sel, 0, kCells - 1);
  for (int i = 0; i < kCells; ++i) ShowCell(i);
  const CellsStru& c = owner_->Cells;
  APaintSel_lab->setText(QString::number(sel));
  APaintType_lab->setText(QString::number(c.CellBrush[size_t(sel)].Style));
  const bool enabled = c.CellEnabled[size_t(sel)] != 0;
  // The button names the action it will perform: an enabled cell offers "Disable" in red, and a
  // disabled cell offers "Enable" in green.
  APaintEna_btn->setText(enabled ? "Disable" : "Enable");
  SetButtonColour(APaintEna_btn, enabled ? QColor(Qt::red) : QColor(Qt::green));
}

void TMenuAPaint::Common_LBClick() {
  if (loading_) return;
  const int index = TBrevantForm::SelectedListIndex(APaint_LB1, true);
  // A negative index, or one past the last page, leaves the current page as it is.
  if (index >= 0 && index < APaintBook->count()) APaintBook->setCurrentIndex(index);
}

void TMenuAPaint::ShapeSelect(int cell) {
  if (cell < 0 || cell >= kCells) return;
  owner_->APaintSpec.SelCell = cell;
  ShowSelected();
}

void TMenuAPaint::ButtonClick(int tag) {
  TBrevantForm& f = *owner_;
  CellsStru& c = f.Cells;
  // Only this local index is clamped; the stored SelCell is not changed here.
  const size_t sel = size_t(std::clamp(f.APaintSpec.SelCell, 0, kCells - 1));
  switch (tag) {
    // Any nonzero value toggles to 0, and 0 toggles to 1.
    case tagEnable: c.CellEnabled[sel] = c.CellEnabled[sel] ? 0 : 1; break;
    case tagColor:
      // The chosen colour is read back from the shape itself. When the request returns false,
      // nothing is stored and the display is not refreshed.
      if (!AskShapeColor(f, *Shape[sel])) return;
      c.CellColor[sel] = ToTColor(Shape[sel]->Color());
      break;
    case tagColorsReset:
      // Declining the confirmation leaves every cell colour unchanged.
      if (!f.ShowMessageBox(msgCellsToForeground)) return;
      c.CellColor.fill(f.FPick.Color);
      break;
    case tagBrush: {
      // The dialog edits the main brush: the cell's takes its place for
      // the time the dialog is up.
      const BrushSpecStru main = f.BrushSpec;
      f.BrushSpec = c.CellBrush[sel];
      if (BrushDialog && BrushDialog()) c.CellBrush[sel] = f.BrushSpec;
      // The main brush is restored whether the dialog was accepted or not. Only an accepted dialog
      // copies the edited brush into the cell.
      f.BrushSpec = main;
      break;
    }
    case tagBrushesReset:
      if (!f.ShowMessageBox(msgCellsToBrush)) return;
      c.CellBrush.fill(f.BrushSpec);
      break;
    // An unknown tag changes nothing and skips the refresh.
    default: return;
  }
  ShowSelected();
}

void TMenuAPaint::EdChange() {
  if (loading_) return;
  APaintSpecStru& a = owner_->APaintSpec;
  // A change in any one spin box stores all nine values, so APaintSpec always mirrors every spin
  // box at once.
  a.Gap = APaintGap_ed->value();
  a.Jitter = APaintJitter_ed->value();
  a.RotateAngle = APaintACells_ed->value();
  a.TwirlRadius = APaintTRange_ed->value();
  a.TwirlAngle = APaintTAngle_ed->value();
  a.BlobRadius = APaintBRange_ed->value();
  a.BlobStrength = APaintBStrength_ed->value();
  a.ExplodeRadius = APaintERange_ed->value();
  a.ExplodeStrength = APaintEStrength_ed->value();
}

void TMenuAPaint::ChkClick() {
  if (loading_) return;
  APaintSpecStru& a = owner_->APaintSpec;
  // Likewise, toggling any one check box stores all six flags.
  a.JitterOn = APaintJitter_chk->isChecked();
  a.RotateCells = APaintRCells_chk->isChecked();
  a.ExchangeColors = APaintRColors_chk->isChecked();
  a.Twirl = APaintTwirl_chk->isChecked();
  a.Blob = APaintBlob_chk->isChecked();
  a.Explode = APaintExplode_chk->isChecked();
}

void TMenuAPaint::APaintLCells_btnClick() {
  TBrevantForm& f = *owner_;
  const int list = UserKindIndex(ufCells);
  // With no cells list, or an empty one, the button does nothing.
  if (list < 0 || f.UserLists[size_t(list)].isEmpty()) return;
  // The file list is copied before the dialog runs, so the chosen index is checked and used
  // against the same list the loader was shown.
  const QStringList files = f.UserLists[size_t(list)];
  TLoadCellsForm loader(&f, files);
  if (loader.exec() != QDialog::Accepted) return;
  const int index = loader.SelectedIndex();
  if (index < 0 || index >= files.size()) return;  // OK with nothing chosen reads nothing
  // On a failed load, only the file's name appears in the error. FormCreate is skipped, so the
  // controls keep showing the earlier cell set.
  if (f.LoadCellSet(files[index]) != UserLoadStatus::Loaded) {
    f.ShowError(QString("The cell set \"%1\" is damaged or cannot be read; nothing was loaded.")
                    .arg(QFileInfo(files[index]).fileName()));
    return;
  }
  // FormCreate reloads every control, cell shape and label from the loaded records, and returns
  // the list to its first page.
  FormCreate();
}

void TMenuAPaint::APaintSCells_btnClick() {
  // The current cell settings are copied into the buffer and the save kind is set before the save
  // dialog opens, so the dialog works on this form's data.
  owner_->CellSettingsToBuffer();
  owner_->UserSaveKind = ufCells;
  owner_->ShowDialog(dlgUserSave);
}
