// The vector objects tool form.
#include "forms/VectForm.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>

#include "platform/view/PageView.h"
#include "shell/SDIMain.h"
#include "shell/TColor.h"
#include "vectors/VectorTables.h"

namespace {

using Field = int32_t VectSpecStru::*;
using ColorField = TColor VectSpecStru::*;

// Maps a swatch Tag to its VectSpecStru colour member. The tens digit is the page in kPages (0 for
// page 0, 10 for page 1, and so on), and the units digit is 0 for the pen and 1 for the brush.
struct SwatchRow {
  int tag;
  ColorField field;
};
// SwatchField searches these ten rows linearly. The same tags index the Swatches array directly,
// which is why that array needs 52 slots for tag 51.
constexpr SwatchRow kSwatches[] = {
    {0, &VectSpecStru::LinePenColor},     {1, &VectSpecStru::LineBrushColor},   {10, &VectSpecStru::PolyPenColor},
    {20, &VectSpecStru::BoxPenColor},     {21, &VectSpecStru::BoxBrushColor},   {30, &VectSpecStru::EllipsePenColor},
    {31, &VectSpecStru::EllipseBrushColor}, {40, &VectSpecStru::RulerPenColor}, {50, &VectSpecStru::TextPenColor},
    {51, &VectSpecStru::TextBrushColor},
};

// The lists by Tag, with their items.
enum ListKind { lkPen, lkBrush, lkShape, lkUnit, lkAlign };
struct ComboRow {
  Field field;
  ListKind list;
};
// Indexed by combo Tag, 0 to 12. Each row gives the member that takes the combo's index and the
// name list that fills the combo.
constexpr ComboRow kCombos[13] = {
    {&VectSpecStru::LinePenStyle, lkPen},       {&VectSpecStru::LineBrushStyle, lkBrush},
    {&VectSpecStru::LineBeginShape, lkShape},   {&VectSpecStru::LineEndShape, lkShape},
    {&VectSpecStru::PolyPenStyle, lkPen},       {&VectSpecStru::BoxPenStyle, lkPen},
    {&VectSpecStru::BoxBrushStyle, lkBrush},    {&VectSpecStru::EllipsePenStyle, lkPen},
    {&VectSpecStru::EllipseBrushStyle, lkBrush}, {&VectSpecStru::RulerUnit, lkUnit},
    {&VectSpecStru::TextPenStyle, lkPen},       {&VectSpecStru::TextBrushStyle, lkBrush},
    {&VectSpecStru::TextAlignIndex, lkAlign},
};

struct SpinRow {
  Field field;
  int low, high;
};
// Indexed by spin Tag, 0 to 9. The bounds become the spin box's range, and RulerScale alone may
// take any int.
constexpr SpinRow kSpins[10] = {
    {&VectSpecStru::LinePenWidth, 1, 100},    {&VectSpecStru::PolyPenWidth, 1, 100},
    {&VectSpecStru::BoxPenWidth, 1, 100},     {&VectSpecStru::EllipsePenWidth, 1, 100},
    {&VectSpecStru::RulerPenWidth, 1, 100},   {&VectSpecStru::RulerScale, INT_MIN, INT_MAX},
    {&VectSpecStru::RulerDigits, 1, 100},     {&VectSpecStru::RulerPrecision, 1, 100},
    {&VectSpecStru::TextPenWidth, 1, 100},    {&VectSpecStru::TextAngle, -360, 360},
};

// What each page holds, in order: a swatch tag, a list tag or a spin tag.
enum ItemKind { ikSwatch, ikCombo, ikSpin };
struct PageItem {
  ItemKind kind;
  int tag;
  const char* caption;
};
// One list per kind, in Vect_LB1's row order, so a kind's row is also its VectBook page. Items
// appear top to bottom, and each tag indexes kCombos or kSpins, or is a swatch tag.
const std::vector<PageItem> kPages[vect::kKindCount] = {
    {{ikSwatch, 0, "Pen color"}, {ikSwatch, 1, "Brush color"}, {ikCombo, 0, "Pen style"}, {ikCombo, 1, "Brush style"},
     {ikSpin, 0, "Pen width"}, {ikCombo, 2, "Begin shape"}, {ikCombo, 3, "End shape"}},
    {{ikSwatch, 10, "Pen color"}, {ikCombo, 4, "Pen style"}, {ikSpin, 1, "Pen width"}},
    {{ikSwatch, 20, "Pen color"}, {ikSwatch, 21, "Brush color"}, {ikCombo, 5, "Pen style"}, {ikCombo, 6, "Brush style"},
     {ikSpin, 2, "Pen width"}},
    {{ikSwatch, 30, "Pen color"}, {ikSwatch, 31, "Brush color"}, {ikCombo, 7, "Pen style"}, {ikCombo, 8, "Brush style"},
     {ikSpin, 3, "Pen width"}},
    {{ikSwatch, 40, "Pen color"}, {ikSpin, 4, "Pen width"}, {ikCombo, 9, "Unit"}, {ikSpin, 5, "Scale"},
     {ikSpin, 6, "Decimals"}, {ikSpin, 7, "Precision"}},
    {{ikSwatch, 50, "Pen color"}, {ikSwatch, 51, "Brush color"}, {ikCombo, 10, "Pen style"}, {ikCombo, 11, "Brush style"},
     {ikSpin, 8, "Pen width"}, {ikSpin, 9, "Angle"}, {ikCombo, 12, "Alignment"}},
};

// N is deduced from the array, so every name is added in table order. The combo index stored in
// VectSpec is therefore the name's position in its vect table.
template <int N>
void AddItems(QComboBox* box, const char* const (&items)[N]) {
  for (const char* item : items) box->addItem(item);
}

ColorField SwatchField(int tag) {
  for (const SwatchRow& r : kSwatches)
    if (r.tag == tag) return r.field;
  // Returned for a tag not in kSwatches; ShapeMouseDown checks for it.
  return nullptr;
}

// The tag is what SpeedButtonClick dispatches on, so the button's text and hint do not affect what
// it does.
QToolButton* SpeedButton(const char* text, const char* hint, int tag, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setText(text);
  b->setToolTip(hint);
  TBrevantForm::SetWidgetTag(b, tag);
  return b;
}

}  // namespace

TMenuVect::TMenuVect(TBrevantForm* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  auto* root = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  root->addLayout(top);
  Vect_LB1 = new QListWidget(this);
  for (const char* k : vect::kKindNames) Vect_LB1->addItem(k);
  Vect_LB1->setSelectionMode(QAbstractItemView::SingleSelection);
  top->addWidget(Vect_LB1, 1);  // the buttons take no more than they need
  auto* side = new QVBoxLayout;
  top->addLayout(side);
  auto* buttons = new QGridLayout;
  side->addLayout(buttons);
  Vect_render = SpeedButton("Render", "render/rasterize objects on the image", 0, this);
  Vect_load = SpeedButton("Load", "load objects from file", 1, this);
  Vect_save = SpeedButton("Save", "save objects to file", 2, this);
  Vect_delete = SpeedButton("Delete", "delete selected objects", 3, this);
  Vect_delall = SpeedButton("Delete all", "delete all objects", 4, this);
  int slot = 0;
  for (QToolButton* b : {Vect_render, Vect_load, Vect_save, Vect_delete, Vect_delall}) {
    buttons->addWidget(b, slot, 0);  // one column: two leave the list and the captions cut
    ++slot;
    // The tag is read back from the button, so clicks reach SpeedButtonClick as tags 0 to 4.
    connect(b, &QToolButton::clicked, this, [this, b] { SpeedButtonClick(TBrevantForm::WidgetTag(b)); });
  }
  Vect_add = new QRadioButton("add object", this);
  Vect_select = new QRadioButton("select object(s)", this);
  TBrevantForm::SetWidgetTag(Vect_add, 0);
  TBrevantForm::SetWidgetTag(Vect_select, 1);
  // A starting state only: FormCreate sets the button from VectMode.
  Vect_add->setChecked(true);
  // Below the list and the buttons, where the panel's width reads them whole.
  root->addWidget(Vect_add);
  root->addWidget(Vect_select);
  for (QRadioButton* r : {Vect_add, Vect_select})
    connect(r, &QRadioButton::clicked, this, [this, r] { RadioButtonClick(TBrevantForm::WidgetTag(r)); });

  VectBook = new QStackedWidget(this);
  root->addWidget(VectBook);
  for (int page = 0; page < vect::kKindCount; ++page) {
    auto* w = new QWidget(VectBook);
    auto* form = new QFormLayout(w);
    // Each caption above its control: beside it, neither fits the panel.
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    for (const PageItem& item : kPages[page]) {
      QWidget* control = nullptr;
      switch (item.kind) {
        case ikSwatch: {
          auto* s = new QToolButton(w);
          s->setFixedSize(40, 20);
          TBrevantForm::SetWidgetTag(s, item.tag);
          Swatches[size_t(item.tag)] = s;
          // The tag is captured by value, so each swatch opens the colour dialog for its own
          // VectSpec member.
          connect(s, &QToolButton::clicked, this, [this, tag = item.tag] { ShapeMouseDown(tag); });
          control = s;
          break;
        }
        case ikCombo: {
          auto* c = new QComboBox(w);
          // The combo's name list depends on kCombos' row for this tag, not on the caption.
          switch (kCombos[item.tag].list) {
            case lkPen: AddItems(c, vect::kPenStyleNames); break;
            case lkBrush: AddItems(c, vect::kBrushStyleNames); break;
            case lkShape: AddItems(c, vect::kShapeNames); break;
            case lkUnit: AddItems(c, vect::kUnitNames); break;
            case lkAlign: AddItems(c, vect::kAlignNames); break;
          }
          TBrevantForm::SetWidgetTag(c, item.tag);
          Combos[size_t(item.tag)] = c;
          // Index changes made by FormCreate are silenced by a blocker and by creating_, so only
          // the user's changes reach VectSpec.
          connect(c, &QComboBox::currentIndexChanged, this, [this, tag = item.tag] { ComboChange(tag); });
          control = c;
          break;
        }
        case ikSpin: {
          auto* sp = new QSpinBox(w);
          sp->setRange(kSpins[item.tag].low, kSpins[item.tag].high);
          TBrevantForm::SetWidgetTag(sp, item.tag);
          Spins[size_t(item.tag)] = sp;
          connect(sp, &QSpinBox::valueChanged, this, [this, tag = item.tag] { SpinIntegerChange(tag); });
          control = sp;
          break;
        }
      }
      form->addRow(item.caption, control);
    }
    // Page 5 lists the Text members, so the stretch box and the font button (tag 10) go there
    // only.
    if (page == 5) {
      auto* row = new QHBoxLayout;
      Text_stretch = new QCheckBox("Stretch", w);
      Text_font = SpeedButton("Font...", "font settings", 10, w);
      row->addWidget(Text_stretch);
      row->addWidget(Text_font);
      form->addRow(row);
      connect(Text_stretch, &QCheckBox::clicked, this, [this] { Text_stretchClick(); });
      connect(Text_font, &QToolButton::clicked, this, [this] { SpeedButtonClick(10); });
    }
    VectBook->addWidget(w);
  }
  connect(Vect_LB1, &QListWidget::itemClicked, this, [this] { Common_LBClick(); });
  connect(Vect_LB1, &QListWidget::itemActivated, this, [this] { Common_LBClick(); });
  // Called last, because FormCreate indexes every entry of Combos and Spins, and these are filled
  // only as the pages are built.
  FormCreate();
}

// The colour is drawn through the style sheet. The QColor is also kept in the "color" property so
// it can be read back from the button.
void TMenuVect::ShowSwatch(int tag) {
  QToolButton* s = Swatches[size_t(tag)];
  const QColor c = FromTColor(owner_->VectSpec.*SwatchField(tag));
  s->setStyleSheet(QString("background-color: %1; border: 1px solid black;").arg(c.name()));
  s->setProperty("color", c);
}

void TMenuVect::FormCreate() {
  // Guards the change handlers while the controls are set. The radio buttons and the stretch box
  // react only to clicked, which setChecked does not emit.
  creating_ = true;
  const VectSpecStru& v = owner_->VectSpec;
  {
    const QSignalBlocker quiet(Vect_LB1);
    // An out-of-range VectKind selects the nearest row. The list's signals are blocked here, and
    // the kind is applied once by Common_LBClick at the end.
    Vect_LB1->setCurrentRow(std::clamp(v.VectKind, 0, vect::kKindCount - 1));
  }
  (v.VectMode == 1 ? Vect_select : Vect_add)->setChecked(true);
  for (const SwatchRow& r : kSwatches) ShowSwatch(r.tag);
  for (int tag = 0; tag < 13; ++tag) {
    const QSignalBlocker quiet(Combos[size_t(tag)]);
    // An index outside the combo's items is clamped, so -1 shows the first item. VectSpec itself
    // is left unchanged.
    Combos[size_t(tag)]->setCurrentIndex(std::clamp(v.*kCombos[tag].field, 0, Combos[size_t(tag)]->count() - 1));
  }
  for (int tag = 0; tag < 10; ++tag) {
    const QSignalBlocker quiet(Spins[size_t(tag)]);
    // QSpinBox::setValue clamps to the range from kSpins, so a stored width of 0 shows as 1.
    // VectSpec keeps the 0 until the user edits the spin.
    Spins[size_t(tag)]->setValue(v.*kSpins[tag].field);
  }
  Text_stretch->setChecked(v.TextStretch);
  creating_ = false;
  // With an image open, every object's style is cleared first. Only objects whose ID is
  // kOwnObjectID then get kAllObjectStyles back.
  if (owner_->HasImage()) {
    owner_->ClearObjectStyles();
    if (ObjectLayer* layer = owner_->WarpLayer())
      layer->ModifyObjects([](const LayerObject& o) { return o.ID == TBrevantForm::kOwnObjectID; },
                           [](LayerObject& o) { o.Style = kAllObjectStyles; });
  }
  // Shows the page for the stored kind and applies the settings once, after all the controls are
  // set.
  Common_LBClick();
}

void TMenuVect::Common_LBClick() {
  const int index = TBrevantForm::SelectedListIndex(Vect_LB1, true);
  // With no row selected, VectSpec and the page stay as they are.
  if (index < 0) return;
  owner_->VectSpec.VectKind = index;
  VectBook->setCurrentIndex(index);
  owner_->ApplyVectSettings();
}

void TMenuVect::ShapeMouseDown(int tag) {
  const ColorField field = SwatchField(tag);
  if (!field) return;
  const QColor start = FromTColor(owner_->VectSpec.*field);
  // The owner's ColorDialog hook, when it is set, is used instead of the Qt dialog.
  const QColor chosen = owner_->ColorDialog ? owner_->ColorDialog(start)
                                            : QColorDialog::getColor(start, this, QString(), QColorDialog::DontUseNativeDialog);
  // An invalid colour means the dialog was cancelled, so the stored colour and the swatch stay as
  // they were.
  if (!chosen.isValid()) return;
  owner_->VectSpec.*field = ToTColor(chosen);
  ShowSwatch(tag);
  owner_->ApplyVectSettings();
}

void TMenuVect::ComboChange(int tag) {
  // The bounds match kCombos' 13 rows, so a stray tag never reads past the table.
  if (creating_ || tag < 0 || tag >= 13) return;
  owner_->VectSpec.*kCombos[tag].field = Combos[size_t(tag)]->currentIndex();
  owner_->ApplyVectSettings();
}

void TMenuVect::SpinIntegerChange(int tag) {
  if (creating_ || tag < 0 || tag >= 10) return;
  owner_->VectSpec.*kSpins[tag].field = Spins[size_t(tag)]->value();
  owner_->ApplyVectSettings();
}

void TMenuVect::RadioButtonClick(int tag) {
  // Tag 0 is "add object" and 1 is "select object(s)", matching how FormCreate reads VectMode.
  owner_->VectSpec.VectMode = tag;
  owner_->ApplyVectSettings();
}

void TMenuVect::Text_stretchClick() {
  owner_->VectSpec.TextStretch = Text_stretch->isChecked();
  owner_->ApplyVectSettings();
}

void TMenuVect::SpeedButtonClick(int tag) {
  switch (tag) {
    case 0: owner_->RenderVectorObjects(); break;
    case 1: owner_->LoadVectorObjectsCommand(); break;
    case 2: owner_->SaveVectorObjectsCommand(); break;
    case 3: owner_->DeleteSelectedVectorObjects(); break;
    case 4: owner_->DeleteAllVectorObjects(); break;
    // Tag 10 is the font button, which the constructor wires up separately from the five speed
    // buttons.
    case 10: {
      // The dialogs work on a copy, so cancelling leaves VectFont untouched.
      QFont font = owner_->VectFont;
      bool ok = false;
      // The owner's FontChooser hook, when it is set, reports through its return value whether a
      // font was chosen.
      if (owner_->FontChooser)
        ok = owner_->FontChooser(font);
      else
        font = QFontDialog::getFont(&ok, owner_->VectFont, this);
      if (!ok) return;
      owner_->VectFont = font;
      owner_->ApplyVectSettings();
      break;
    }
    default: break;
  }
}
