// The colour-manipulation tool form.
#include "forms/ColorsForm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "forms/RestrictForm.h"
#include "shell/SDIMain.h"
#include "shell/TColor.h"

namespace {

// These are rows of Colors_LB1, taken from kColorsOps, that have an option page; every other row
// shows the empty page.
constexpr int kExchFBBytes = 13, kExchFBColors = 14, kCast = 15, kThreshold = 16;

// The captions are indexed by shape Tag. Common_LBClick relabels entry 2 for the threshold
// operation and restores it for casting.
constexpr const char* kShapeCaptions[] = {"Lower threshold:", "Upper threshold:", "Casting color:", "Upper value:"};

// The group's colours by shape Tag.
TColor& ShapeColour(ColorsSpecStru& spec, int k) {
  // Any k above 2 yields UpperValue. The callers only pass 0 to 3: the loops run over that range
  // and Colors_shpMouseDown rejects anything else.
  switch (k) {
    case 0: return spec.LowerThreshold;
    case 1: return spec.UpperThreshold;
    case 2: return spec.CastingColor;
    default: return spec.UpperValue;
  }
}

}  // namespace

TMenuColors::TMenuColors(TBrevantForm* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setObjectName("MenuColors");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);

  Colors_LB1 = new QListWidget(this);
  for (const PaintModeEntry& e : TBrevantForm::kColorsOps) Colors_LB1->addItem(e.Caption);
  Colors_LB1->setSelectionMode(QAbstractItemView::SingleSelection);
  Colors_LB1->setWordWrap(true);  // the longest operations take two lines in the panel
  v->addWidget(Colors_LB1, 3);

  ColorsBook = new QStackedWidget(this);
  Page7 = new QWidget(ColorsBook);
  auto* tol = new QHBoxLayout(Page7);
  tol->setContentsMargins(0, 0, 0, 0);
  Colors_txt3 = new QLabel("FB tolerance", Page7);
  Colors_ed2 = new QSpinBox(Page7);
  Colors_ed2->setRange(0, 255);
  tol->addWidget(Colors_txt3);
  tol->addWidget(Colors_ed2);
  tol->addStretch(1);

  Page8 = new QWidget(ColorsBook);
  auto* shapes = new QGridLayout(Page8);
  shapes->setContentsMargins(0, 0, 0, 0);
  for (int k = 0; k < 4; ++k) {
    // k serves both as the array index and as the shape's Tag, so Colors_shp[k] and
    // ShapeColour(spec, k) always refer to the same colour.
    QLabel* l = Colors_txt[size_t(k)] = new QLabel(kShapeCaptions[k], Page8);
    TColorShape* s = Colors_shp[size_t(k)] = new TColorShape(Page8);
    TBrevantForm::SetWidgetTag(s, k);
    s->setToolTip("Click to casting color");
    // k is captured by value, so each shape reports its own index when pressed.
    s->OnPress = [this, k] { Colors_shpMouseDown(k); };
    shapes->addWidget(l, k, 0);
    shapes->addWidget(s, k, 1);
  }

  Page1 = new QWidget(ColorsBook);
  // The order of insertion fixes the page numbers: Page7 is pgTolerance 0, Page8 is pgColours 1
  // and Page1 is pgEmpty 2. Reordering these lines would break the Page enum.
  ColorsBook->addWidget(Page7);
  ColorsBook->addWidget(Page8);
  ColorsBook->addWidget(Page1);
  v->addWidget(ColorsBook, 1);

  // setCurrentRow in FormCreate fires this signal before the other controls are loaded. The
  // creating_ guard drops it, and FormCreate calls Common_LBClick itself once loading has
  // finished.
  connect(Colors_LB1, &QListWidget::itemSelectionChanged, this, [this] {
    if (!creating_) Common_LBClick();
  });
  connect(Colors_ed2, &QSpinBox::valueChanged, this, [this] { ColorsChange(); });

  FormCreate();
}

void TMenuColors::FormCreate() {
  creating_ = true;
  ColorsSpecStru& spec = owner_->ColorsSpec;
  Colors_LB1->setCurrentRow(spec.Kind);
  Colors_ed2->setValue(spec.Tolerance);
  for (int k = 0; k < 4; ++k) Colors_shp[size_t(k)]->SetColor(FromTColor(ShapeColour(spec, k)));
  creating_ = false;
  // This runs with the guard cleared, so it turns the notebook to the loaded operation's page and
  // writes the same Kind back.
  Common_LBClick();
}

void TMenuColors::Common_LBClick() {
  const int index = TBrevantForm::SelectedListIndex(Colors_LB1, true);
  // When nothing is selected (a negative index), the page and Kind stay as they are.
  if (index < 0) return;
  if (index == kExchFBBytes || index == kExchFBColors) {
    ColorsBook->setCurrentIndex(pgTolerance);
  } else if (index == kCast || index == kThreshold) {
    // Casting replaces the bytes inside the thresholds by one colour; the
    // threshold replaces those below and those above by two.
    const bool threshold = index == kThreshold;
    // Row 16 shows "Lower value:" with the upper-value label and shape visible. Row 15 restores
    // "Casting color:" and hides them; the restore is needed because the text and visibility stay
    // set after a threshold visit.
    Colors_txt[2]->setText(threshold ? "Lower value:" : "Casting color:");
    Colors_shp[3]->setVisible(threshold);
    Colors_txt[3]->setVisible(threshold);
    ColorsBook->setCurrentIndex(pgColours);
  } else {
    ColorsBook->setCurrentIndex(pgEmpty);
  }
  // Kind is written for every row, including the rows that show the empty page.
  owner_->ColorsSpec.Kind = index;
}

void TMenuColors::Colors_shpMouseDown(int k) {
  // k indexes a fixed array of four, so anything outside 0..3 is ignored.
  if (k < 0 || k > 3) return;
  ColorStru record;
  // The local record receives the picked colour. The group is updated only when PickShapeColor
  // returns true.
  if (PickShapeColor(*owner_, *Colors_shp[size_t(k)], record)) ShapeColour(owner_->ColorsSpec, k) = record.Color;
}

void TMenuColors::ColorsChange() {
  // During FormCreate the loaded tolerance is already the group's value, so nothing is written
  // back.
  if (creating_) return;
  owner_->ColorsSpec.Tolerance = Colors_ed2->value();
}
