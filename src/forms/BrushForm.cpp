// The brush dialog: the controls' mapping to the brush records, and the form.
#include "forms/BrushForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

#include "shell/SDIMain.h"
#include "shell/TxTrackBar.h"

// ---- Limits ------------------------------------------------------------------

namespace {

// Rounds half a size up. For example, 5 gives 3 and 4 gives 2. For 1 it gives 1, so a thickness
// limit never falls below a slider minimum of 1.
int Half(int size) { return (size + 1) / 2; }  // ceil(size x 0.5) for size >= 0

// A forced value (0 or more) replaces v outright. Otherwise v is only lowered to Max and never
// raised, so a small stored value survives a larger limit.
void Fit(int& v, const SliderLimit& l) { v = l.Forced >= 0 ? l.Forced : std::min(v, l.Max); }

// std::clamp needs lo <= hi, which every call here keeps.
void FitRange(int32_t& v, int32_t lo, int32_t hi) { v = std::clamp(v, lo, hi); }

// Shown percent of a fixed-point strength, rounded up so that a value the
// dialog stored shows the percent it came from.
int CeilPercent(int32_t fixed) { return int(std::ceil(fixed * 100.0 / TBrevantForm::One)); }

// trunc(percent x 0.01 x One): the integer form is exact for 0..100 %.
int32_t FixedFromPercent(int pct) { return int32_t(int64_t(pct) * TBrevantForm::One / 100); }

}  // namespace

// Below size 4 the thickness slider is disabled and held at 1, with a maximum of ceil(size / 2).
// From size 4 it is free up to that half. For example, size 3 gives max 2 and forced 1, and size 9
// gives max 5 with nothing forced.
SliderLimit ThicknessLimit(int size) {
  if (size < 4) return {false, Half(size), 1};
  return {true, Half(size), -1};
}

// There are three cases. Below size 4 the points slider is disabled and held at 1. With automatic
// points it is disabled and held at ceil(size / 2), so size 10 forces 5. Otherwise it is free up
// to size.
SliderLimit PointsLimit(int size, bool autoPoints) {
  if (size < 4) return {false, size, 1};
  if (autoPoints) return {false, size, Half(size)};
  return {true, size, -1};
}

// With size 1 there is nothing to fade, so the slider is disabled and pinned at 1. From size 2 it
// may go up to the size itself.
SliderLimit SizeFadeLimit(int size) {
  if (size < 2) return {false, 1, 1};
  return {true, size, -1};
}

// A capacity of 0 leaves the capacity-fade slider enabled but with maximum 1 and value forced to
// 0. Any other capacity caps the fade at that percent, so capacity 40 allows 0..40.
SliderLimit CapacityFadeLimit(int capacityPct) {
  if (capacityPct <= 0) return {true, 1, 0};
  return {true, capacityPct, -1};
}

// Brings stored values to the same limits the sliders get in StylePageChange, BrS_track1Change and
// TrackFadeChange. That way a loaded record shows the values the dialog would itself have
// produced. Br6 spacing and the scratch thickness share the thickness limit.
void ApplyBrushLimits(BrushControls& c) {
  BrushTypesSpecStru& p = c.Pages;
  const SliderLimit thick = ThicknessLimit(c.Size);
  for (int32_t* v : {&p.Br3_Thickness, &p.Br4_Thickness, &p.Br5_Thickness, &p.Br6_Thickness, &p.Br6_Spacing,
                     &p.Br7_Thickness, &c.ScrThick})
    Fit(*v, thick);
  Fit(p.Br3_PointNumber, PointsLimit(c.Size, p.Br3_AutoPoints));
  Fit(p.Br4_PointNumber, PointsLimit(c.Size, p.Br4_AutoPoints));
  Fit(p.Br5_PointNumber, PointsLimit(c.Size, p.Br5_AutoPoints));
  Fit(p.Br7_PointNumber, PointsLimit(c.Size, p.Br7_AutoPoints));
  Fit(c.SFade, SizeFadeLimit(c.Size));
  Fit(c.CFadePct, CapacityFadeLimit(c.CapacityPct));
}

// Forces each page value into its slider range. An arithmetic type outside 0..2 becomes 0, and any
// vary type other than 1 becomes 2 (falloff). Vary intensities are held to 0..kLevelMax rather
// than the sliders' 0..255.
void ClampBrushTypes(BrushTypesSpecStru& t) {
  constexpr int32_t kLevel = BrushSpecStru::kLevelMax;
  FitRange(t.Br1_FallFact, 0, 100);
  if (t.Br1_ArithType < 0 || t.Br1_ArithType > 2) t.Br1_ArithType = 0;
  FitRange(t.Br1_Multiply, 1, 100);
  for (int32_t* v : {&t.Br3_Thickness, &t.Br3_PointNumber, &t.Br4_Thickness, &t.Br4_PointNumber, &t.Br5_Thickness,
                     &t.Br5_PointNumber, &t.Br6_Thickness, &t.Br7_Thickness, &t.Br7_PointNumber})
    FitRange(*v, 1, 100);
  for (int32_t* v : {&t.Br3_VaryIntensity, &t.Br4_VaryIntensity, &t.Br5_VaryIntensity, &t.Br6_VaryIntensity,
                     &t.Br7_VaryIntensity})
    FitRange(*v, 0, kLevel);
  FitRange(t.Br3_Density, 0, 100);
  FitRange(t.Br6_FallFact, 0, 100);
  FitRange(t.Br6_Spacing, 0, 100);
  if (t.Br6_VaryType != 1) t.Br6_VaryType = 2;
}

// A NaN or infinite scale becomes 0. Finite scales are kept to 0..8, the range of the scale box.
void ClampBumpSpec(BumpSpecStru& s) {
  s.Scale = std::isfinite(s.Scale) ? std::clamp(s.Scale, 0.0f, 8.0f) : 0.0f;
  FitRange(s.Rough, 0, 255);
  FitRange(s.Level, 0, 255);
}

// ---- Store and load ----------------------------------------------------------

void StoreBrush(const BrushControls& c, BrushSpecStru& b, BumpSpecStru& bump, BrushTypesSpecStru& types) {
  b.Style = c.Style;
  // Chalk is stored as the constant kChalkRandom or 0. LoadBrush reads back any nonzero Random as
  // chalk.
  b.Random = c.Chalk ? BrushSpecStru::kChalkRandom : 0;
  b.Invert = c.Invert;
  b.InvertBias = c.InvertBias;

  // ROItol is zero unless blur is on. Then it is the kernel plus a quarter of the size in integer
  // division, so kernel 3 with size 10 gives 3 + 2 = 5.
  b.ROItol = 0;
  b.Bkernel = c.Bkernel;
  b.Blur = c.Blur;
  if (b.Blur) b.ROItol = b.Bkernel + c.Size / 4;

  b.Size = c.Size;
  b.Circle = c.Circle;

  // Percent to fixed point with truncation. 100 % gives exactly One, which the Solid test below
  // relies on.
  b.Capacity = FixedFromPercent(c.CapacityPct);
  b.Jitter = c.Jitter;
  b.Loop = c.Loop;
  b.SFade = c.SFade;
  b.CFade = FixedFromPercent(c.CFadePct);
  b.SFadeType = c.SFadeType;
  b.CFadeType = c.CFadeType;

  // The same double product the settings reader uses, so a value survives
  // a save and a load unchanged.
  b.Sizevary = float(c.SizeVaryPct * 0.01);
  b.Capvary = float(c.CapVaryPct * 0.01);
  b.Colorvary = c.ColorVary;
  b.Step = c.Step;
  b.Connect = c.Connect;
  b.Bump = c.Bump;

  bump.Scale = float(c.BumpScale);
  bump.Level = c.BumpLevel;
  bump.Rough = c.BumpRough;
  bump.X_offset = c.XOffset;
  bump.Y_offset = c.YOffset;

  // Only the chosen style's case below sets these two. Styles 2 and any unknown style therefore
  // leave both at 0.
  b.FallFact = 0;
  b.VaryIntensity = 0;
  b.Scratch = c.Scratch;
  b.ScrThick = c.ScrThick;
  b.ScrNumber = c.ScrNumber;

  // The whole page record is copied. Only the arithmetic type and the style-6 vary type are
  // normalised here, by the same rules as ClampBrushTypes.
  types = c.Pages;
  const int arith = c.Pages.Br1_ArithType;
  types.Br1_ArithType = arith == 1 || arith == 2 ? arith : 0;
  types.Br6_VaryType = c.Pages.Br6_VaryType == 1 ? 1 : 2;

  // The switch reads the normalised copy, not the raw controls.
  const BrushTypesSpecStru& t = types;
  switch (b.Style) {
    case 1: b.FallFact = t.Br1_FallFact; break;
    // For the density step, Density 20 with Size 10 gives (80 x 10) / 100 = 8. Density 100 gives
    // 0, which the max lifts to 1.
    case 3:
      b.Thickness = t.Br3_Thickness;
      b.VaryIntensity = t.Br3_VaryIntensity;
      b.PointNumber = t.Br3_PointNumber;
      // Integer form of trunc((100 - Density) x 0.01 x Size): in binary
      // floating point 20 x 0.01 x 10 may fall just short of 2.
      b.DensityStep = std::max(1, (100 - t.Br3_Density) * b.Size / 100);
      break;
    case 4:
      b.Thickness = t.Br4_Thickness;
      b.VaryIntensity = t.Br4_VaryIntensity;
      b.PointNumber = t.Br4_PointNumber;
      break;
    case 5:
      b.Thickness = t.Br5_Thickness;
      b.VaryIntensity = t.Br5_VaryIntensity;
      b.PointNumber = t.Br5_PointNumber;
      break;
    case 6:
      b.Thickness = t.Br6_Thickness;
      b.Spacing = t.Br6_Spacing;
      // Style 6 takes either intensity variation or falloff, never both. The other field stays at
      // the 0 set above.
      if (t.Br6_VaryType == 1)
        b.VaryIntensity = t.Br6_VaryIntensity;
      else
        b.FallFact = t.Br6_FallFact;
      break;
    case 7:
      b.Thickness = t.Br7_Thickness;
      b.VaryIntensity = t.Br7_VaryIntensity;
      b.PointNumber = t.Br7_PointNumber;
      break;
    default: break;
  }

  // Falloff as a fraction, so 25 becomes 0.25.
  b.FallFraction = b.FallFact * 0.01;
  // A stroke is solid only with no falloff, blur, bump or intensity variation, and with a capacity
  // of at least One. One means the 100 % setting.
  b.Solid = b.FallFact <= 0 && !b.Blur && !b.Bump && b.VaryIntensity <= 0 && b.Capacity >= TBrevantForm::One;
}

// The three records are copied and clamped before being mapped to controls. A damaged settings
// value can therefore never put a slider or box outside its range.
BrushControls LoadBrush(const BrushSpecStru& brush, const BumpSpecStru& bumpIn, const BrushTypesSpecStru& typesIn) {
  BrushSpecStru b = brush;
  ClampBrushSpec(b);
  BumpSpecStru bump = bumpIn;
  ClampBumpSpec(bump);
  BrushControls c;
  c.Pages = typesIn;
  ClampBrushTypes(c.Pages);

  c.Style = b.Style;
  c.Size = b.Size;
  // A capacity stored from, say, 33 % was truncated downward. Rounding up here restores 33 instead
  // of showing 32.
  c.CapacityPct = CeilPercent(b.Capacity);
  c.Jitter = b.Jitter;
  c.Loop = b.Loop;
  c.ColorVary = b.Colorvary;
  // The float is rounded, not truncated. For example, 0.29f times 100 is 28.99999..., which rounds
  // to 29, where truncation would lose a percent on each save and load.
  c.SizeVaryPct = RoundToInt(double(b.Sizevary) * 100);
  c.CapVaryPct = RoundToInt(double(b.Capvary) * 100);
  c.Step = b.Step;
  c.SFade = b.SFade;
  c.CFadePct = CeilPercent(b.CFade);
  c.Circle = b.Circle;
  c.SFadeType = b.SFadeType;
  c.CFadeType = b.CFadeType;
  c.Connect = b.Connect;
  c.Bkernel = b.Bkernel;
  c.Chalk = b.Random != 0;
  c.Invert = b.Invert;
  c.InvertBias = b.InvertBias;
  c.Blur = b.Blur;
  c.Bump = b.Bump;
  c.BumpScale = bump.Scale;
  c.BumpLevel = bump.Level;
  c.BumpRough = bump.Rough;
  c.XOffset = bump.X_offset;
  c.YOffset = bump.Y_offset;
  c.Scratch = b.Scratch;
  c.ScrThick = b.ScrThick;
  c.ScrNumber = b.ScrNumber;
  // This runs last because the limits depend on Size, CapacityPct and the auto-points flags, which
  // are all set above.
  ApplyBrushLimits(c);
  return c;
}

// ---- The form ----------------------------------------------------------------

namespace {

// Draws the chosen pen shape as a filled circle or square in the text colour, inset 4 pixels into
// a fixed 32x32 box, leaving a 24x24 shape.
class BrushShapeView : public QWidget {
public:
  explicit BrushShapeView(QWidget* parent) : QWidget(parent) { setFixedSize(32, 32); }
  void SetCircle(bool circle) {
    circle_ = circle;
    update();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().windowText());
    const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
    if (circle_)
      p.drawEllipse(r);
    else
      p.drawRect(r);
  }

private:
  // The preview shows a circle until SetCircle is first called.
  bool circle_ = true;
};

// Sets a value with the widget's signals blocked, so a paired slider and box can copy into each
// other without their handlers calling back and forth. The blocker releases when the function
// returns.
template <class W, class V>
void SetQuiet(W* w, V v) {
  const QSignalBlocker block(w);
  w->setValue(v);
}

// Same as SetQuiet, for check and radio buttons.
void SetChecked(QAbstractButton* b, bool on) {
  const QSignalBlocker block(b);
  b->setChecked(on);
}

// The maximum comes first, because a QSlider pulls its value down to a new maximum. That pull and
// the forced value happen with signals blocked, so no change handler runs in the middle of
// applying a limit.
void ApplyLimit(TxTrackBar* t, const SliderLimit& l) {
  const QSignalBlocker block(t);
  t->setMaximum(l.Max);
  if (l.Forced >= 0) t->setValue(l.Forced);
  t->setEnabled(l.Enabled);
}

TxTrackBar* MakeTrack(QWidget* parent, int lo, int hi, const char* name) {
  auto* t = new TxTrackBar(Qt::Horizontal, parent);
  t->setRange(lo, hi);
  t->setObjectName(name);
  return t;
}

QLabel* MakeValueLabel(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setMinimumWidth(32);
  return l;
}

// A combo index is the stored fade type. Five entries, so SetControls clamps fade types to 0..4.
const char* const kFadeItems[] = {"No fading", "Fade out", "Fade in", "Fade out and back", "Fade in and back"};
// A combo index is the stored scratch kind, with six entries.
const char* const kScratchItems[] = {"No scratches",  "Long lines mesh", "Short lines mesh",
                                     "Machine gun", "Regular grid", "Squares mesh "};

// Light offset moves of the nine buttons by Tag (y grows upwards).
constexpr int kShiftDx[9] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
constexpr int kShiftDy[9] = {1, 1, 1, 0, 0, 0, -1, -1, -1};
// Tags run row by row through a 3x3 grid (row tag / 3, column tag % 3). Tag 0 is north-west and
// moves x by -1 and y by +1. Tag 4 is the centre, which ShiftOffset treats as a reset.
const char* const kShiftNames[9] = {"ShiftNW", "ShiftN", "ShiftNE", "ShiftW", "ShiftC",
                                    "ShiftE",  "ShiftSW", "ShiftS", "ShiftSE"};
const char* const kShiftGlyphs[9] = {"\u2196", "\u2191", "\u2197", "\u2190", "\u2022",
                                     "\u2192", "\u2199", "\u2193", "\u2198"};

// Steps are only ever +1 or -1, so one check per sign is enough. An offset at INT_MAX stays there
// when pushed further east.
int AddSaturated(int v, int d) {
  if (d > 0 && v == INT_MAX) return v;
  if (d < 0 && v == INT_MIN) return v;
  return v + d;
}

}  // namespace

TBrushForm::TBrushForm(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Brush styles & numeric parameters");
  setObjectName("BrushForm");
  auto* layout = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  // BuildBasic must run before BuildRules. BuildRules connects every pair in pairs_, including the
  // Capacity and Step pairs that BuildBasic adds.
  PageControl->addTab(BuildBasic(), "Basic Params");
  PageControl->addTab(BuildEffects(), "Brush Effects");
  PageControl->addTab(BuildRules(), "Stroke Rules");
  layout->addWidget(PageControl);

  auto* buttons = new QHBoxLayout;
  BrushDef = new QPushButton("Default", this);
  BrushOK = new QPushButton("OK", this);
  BrushCancel = new QPushButton("Cancel", this);
  BrushOK->setDefault(true);
  buttons->addWidget(BrushDef);
  buttons->addStretch();
  buttons->addWidget(BrushOK);
  buttons->addWidget(BrushCancel);
  layout->addLayout(buttons);
  connect(BrushOK, &QPushButton::clicked, this, &TBrushForm::BrushOKClick);
  connect(BrushCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(BrushDef, &QPushButton::clicked, this, &TBrushForm::BrushDefClick);
}

// The slider spans lo..hi and the box lo..editHi. editHi may exceed hi (jitter, loop);
// QpctEditChange then writes the slider's clamped value back into the box.
TBrushForm::Pair TBrushForm::MakePair(int lo, int hi, int editHi) {
  Pair p{MakeTrack(this, lo, hi, ""), new QSpinBox(this)};
  p.edit->setRange(lo, editHi);
  return p;
}

QWidget* TBrushForm::BuildBasic() {
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);

  auto* styleBox = new QGroupBox("Brush style", page);
  auto* styleLayout = new QVBoxLayout(styleBox);
  auto* styleRow = new QHBoxLayout;
  // Button ids equal style numbers 1..7. Button i is BrBt[i], and the BrushBook page of style s is
  // s - 1.
  StyleGroup = new QButtonGroup(this);
  StyleGroup->setExclusive(true);
  for (int i = 0; i < 7; ++i) {
    auto* b = new QToolButton(styleBox);
    b->setText(QString::number(i + 1));
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setObjectName(QString("BrBt_%1").arg(i + 1));
    StyleGroup->addButton(b, i + 1);
    styleRow->addWidget(b);
    BrBt[i] = b;
  }
  styleRow->addStretch();
  styleLayout->addLayout(styleRow);
  BrushBook = new QStackedWidget(styleBox);
  BrushBook->setObjectName("BrushBook");
  // Pages are added in style order, so page index = style - 1. BrBtClick and SetControls rely on
  // that.
  for (int s = 1; s <= 7; ++s) BrushBook->addWidget(BuildStylePage(s));
  styleLayout->addWidget(BrushBook);
  layout->addWidget(styleBox);
  connect(StyleGroup, &QButtonGroup::idClicked, this, &TBrushForm::BrBtClick);

  auto* grid = new QGridLayout;
  auto addPair = [&](int row, const char* caption, Pair p) {
    grid->addWidget(new QLabel(caption, page), row, 0);
    grid->addWidget(p.track, row, 1);
    grid->addWidget(p.edit, row, 2);
  };
  // Pen size is kept out of pairs_. Its own handlers also re-apply every size-dependent limit.
  Pair size = MakePair(1, 100, 100);
  TrackSize = size.track;
  SizeEdit = size.edit;
  addPair(0, "Pen size", size);
  connect(TrackSize, &QSlider::valueChanged, this, &TBrushForm::TrackSizeChange);
  connect(SizeEdit, &QSpinBox::valueChanged, this, &TBrushForm::SizeEditChange);

  Pair qpct = MakePair(0, 100, 100);
  TrackQpct = qpct.track;
  QpctEdit = qpct.edit;
  addPair(1, "Capacity", qpct);
  pairs_.push_back(qpct);
  Pair step = MakePair(1, 100, 100);
  TrackStep = step.track;
  StepEdit = step.edit;
  addPair(2, "Step", step);
  pairs_.push_back(step);

  auto* shapeBox = new QGroupBox("Brush shape", page);
  auto* shapeLayout = new QHBoxLayout(shapeBox);
  BrushShape1 = new QRadioButton("circle", shapeBox);
  BrushShape2 = new QRadioButton("square", shapeBox);
  auto* preview = new BrushShapeView(shapeBox);
  ShapePreview = preview;
  shapeLayout->addWidget(BrushShape1);
  shapeLayout->addWidget(BrushShape2);
  shapeLayout->addWidget(preview);
  grid->addWidget(shapeBox, 3, 0, 1, 3);
  grid->setRowStretch(4, 1);
  // Only the circle button is connected. toggled fires when it is unchecked too, so choosing
  // square also redraws the preview.
  connect(BrushShape1, &QRadioButton::toggled, this, &TBrushForm::BrushShape1Click);

  layout->addLayout(grid, 1);
  return page;
}

// Styles 1, 2 and 6 have pages of their own. Styles 3, 4, 5 and 7 share the PointsPage layout, and
// style 3 adds density. Every slider added through addRow refreshes its style's labels and limits
// through StylePageChange.
QWidget* TBrushForm::BuildStylePage(int style) {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  auto addRow = [&](int row, const QString& caption, TxTrackBar* t, QLabel* l) {
    grid->addWidget(new QLabel(caption, page), row, 0);
    grid->addWidget(t, row, 1);
    grid->addWidget(l, row, 2);
    connect(t, &QSlider::valueChanged, this, [this, style] { StylePageChange(style); });
  };
  // Object names follow the style and control, so style 3 with "track1" is named Br3_track1.
  auto name = [style](const char* what) { return QString("Br%1_%2").arg(style).arg(what).toLatin1(); };

  switch (style) {
    case 1: {
      Br1.track1 = MakeTrack(page, 0, 100, name("track1"));
      Br1.track2 = MakeTrack(page, 1, 100, name("track2"));
      Br1.lab1 = MakeValueLabel(page);
      Br1.lab2 = MakeValueLabel(page);
      addRow(0, "Falloff", Br1.track1, Br1.lab1);
      addRow(1, "Multiply", Br1.track2, Br1.lab2);
      const char* captions[3] = {"Linear", "Quadratic", "Trigonometric"};
      auto* arith = new QGroupBox(page);
      auto* arithLayout = new QVBoxLayout(arith);
      for (int i = 0; i < 3; ++i) {
        Br1.rad[i] = new QRadioButton(captions[i], arith);
        Br1.rad[i]->setObjectName(QString("Br1_rad%1").arg(i + 1));
        arithLayout->addWidget(Br1.rad[i]);
      }
      grid->addWidget(arith, 2, 0, 1, 3);
      break;
    }
    case 2: grid->addWidget(new QLabel("No parameters", page), 0, 0); break;
    case 6: {
      Br6.track1 = MakeTrack(page, 1, 100, name("track1"));
      Br6.track2 = MakeTrack(page, 0, 100, name("track2"));
      Br6.track3 = MakeTrack(page, 0, 255, name("track3"));
      Br6.track4 = MakeTrack(page, 0, 100, name("track4"));
      for (auto& l : Br6.lab) l = MakeValueLabel(page);
      addRow(0, "Thickness", Br6.track1, Br6.lab[0]);
      addRow(1, "Spacing", Br6.track2, Br6.lab[1]);
      Br6.rad1 = new QRadioButton("Vary intensity", page);
      Br6.rad2 = new QRadioButton("Perform falloff", page);
      Br6.rad1->setObjectName("Br6_rad1");
      Br6.rad2->setObjectName("Br6_rad2");
      grid->addWidget(Br6.rad1, 2, 0);
      grid->addWidget(Br6.track3, 2, 1);
      grid->addWidget(Br6.lab[2], 2, 2);
      grid->addWidget(Br6.rad2, 3, 0);
      grid->addWidget(Br6.track4, 3, 1);
      grid->addWidget(Br6.lab[3], 3, 2);
      // These two sliders are placed outside addRow, so they need their own connection.
      for (TxTrackBar* t : {Br6.track3, Br6.track4})
        connect(t, &QSlider::valueChanged, this, [this] { StylePageChange(6); });
      break;
    }
    default: {
      // Only styles 3, 4, 5 and 7 reach this case, since 1, 2 and 6 have their own, so
      // PointsPageOf never returns null here.
      PointsPage& p = *PointsPageOf(style);
      p.track1 = MakeTrack(page, 1, 100, name("track1"));
      p.track2 = MakeTrack(page, 0, 255, name("track2"));
      p.track3 = MakeTrack(page, 1, 100, name("track3"));
      for (int i = 0; i < 3; ++i) p.lab[i] = MakeValueLabel(page);
      addRow(0, "Thickness", p.track1, p.lab[0]);
      addRow(1, "Vary intensity", p.track2, p.lab[1]);
      addRow(2, "Points number", p.track3, p.lab[2]);
      p.chk1 = new QCheckBox("Automatic pts number", page);
      p.chk1->setObjectName(name("chk1"));
      grid->addWidget(p.chk1, 3, 0, 1, 3);
      connect(p.chk1, &QCheckBox::toggled, this, [this, style] { StylePageChange(style); });
      // Only style 3 gets a density slider. StylePageChange tests track4 before using it.
      if (style == 3) {
        p.track4 = MakeTrack(page, 0, 100, name("track4"));
        p.lab[3] = MakeValueLabel(page);
        addRow(4, "Density", p.track4, p.lab[3]);
      }
      break;
    }
  }
  // An empty last row takes the spare height, keeping the rows at the top.
  grid->setRowStretch(grid->rowCount(), 1);
  return page;
}

QWidget* TBrushForm::BuildEffects() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);

  auto* row = new QHBoxLayout;
  Br_rand = new QCheckBox("Chalk effect", page);
  Br_invert = new QCheckBox("Invert ", page);
  Br_edii = new QSpinBox(page);
  Br_edii->setRange(0, 255);
  Br_blur = new QCheckBox("Blur kernel", page);
  Br_edit = new QSpinBox(page);
  Br_edit->setRange(BrushSpecStru::kBkernelMin, BrushSpecStru::kBkernelMax);
  row->addWidget(Br_rand);
  row->addWidget(Br_invert);
  row->addWidget(Br_edii);
  row->addWidget(Br_blur);
  row->addWidget(Br_edit);
  row->addStretch();
  layout->addLayout(row);

  auto* scratchBox = new QGroupBox("Scratches", page);
  auto* sg = new QGridLayout(scratchBox);
  BrS_comb1 = new QComboBox(scratchBox);
  for (const char* item : kScratchItems) BrS_comb1->addItem(item);
  BrS_track1 = MakeTrack(scratchBox, 1, 100, "BrS_track1");
  BrS_track2 = MakeTrack(scratchBox, 0, 100, "BrS_track2");
  BrS_lab1 = MakeValueLabel(scratchBox);
  BrS_lab2 = MakeValueLabel(scratchBox);
  sg->addWidget(BrS_comb1, 0, 0, 1, 3);
  sg->addWidget(new QLabel("Thickness", scratchBox), 1, 0);
  sg->addWidget(BrS_track1, 1, 1);
  sg->addWidget(BrS_lab1, 1, 2);
  sg->addWidget(new QLabel("Scratches per 100x100 ROI", scratchBox), 2, 0);
  sg->addWidget(BrS_track2, 2, 1);
  sg->addWidget(BrS_lab2, 2, 2);
  layout->addWidget(scratchBox);
  // Both scratch sliders share one handler, which re-limits the thickness and refreshes both
  // labels.
  for (TxTrackBar* t : {BrS_track1, BrS_track2})
    connect(t, &QSlider::valueChanged, this, &TBrushForm::BrS_track1Change);

  auto* bumpBox = new QGroupBox("Bump", page);
  auto* bg = new QGridLayout(bumpBox);
  Br_bump = new QCheckBox("Bump scale:", bumpBox);
  Br_edit1 = new QDoubleSpinBox(bumpBox);
  Br_edit1->setRange(0.0, 8.0);
  Br_edit1->setSingleStep(0.25);
  Br_edit1->setDecimals(2);
  // The slider works in quarter steps of the 0..8 scale. Slider 10 shows 2.5, and a typed 2.6
  // moves the slider to RoundToInt(10.4) = 10.
  Br_track1 = MakeTrack(bumpBox, 0, 32, "Br_track1");
  Br_edit2 = new QSpinBox(bumpBox);
  Br_edit2->setRange(0, 255);
  Br_track2 = MakeTrack(bumpBox, 0, 255, "Br_track2");
  Br_edit3 = new QSpinBox(bumpBox);
  Br_edit3->setRange(0, 255);
  Br_track3 = MakeTrack(bumpBox, 0, 255, "Br_track3");
  bg->addWidget(Br_bump, 0, 0);
  bg->addWidget(Br_edit1, 0, 1);
  bg->addWidget(Br_track1, 0, 2);
  bg->addWidget(new QLabel("threshold:", bumpBox), 1, 0);
  bg->addWidget(Br_edit2, 1, 1);
  bg->addWidget(Br_track2, 1, 2);
  bg->addWidget(new QLabel("roughness:", bumpBox), 2, 0);
  bg->addWidget(Br_edit3, 2, 1);
  bg->addWidget(Br_track3, 2, 2);
  for (TxTrackBar* t : {Br_track1, Br_track2, Br_track3})
    connect(t, &QSlider::valueChanged, this, [this, t] { Br_track1Change(t); });
  connect(Br_edit1, &QDoubleSpinBox::valueChanged, this, [this] { Br_Edit1Change(Br_edit1); });
  for (QSpinBox* e : {Br_edit2, Br_edit3})
    connect(e, &QSpinBox::valueChanged, this, [this, e] { Br_Edit1Change(e); });

  auto* shiftGrid = new QGridLayout;
  // Each button passes its tag to ShiftOffset.
  for (int tag = 0; tag < 9; ++tag) {
    auto* b = new QPushButton(QString::fromUtf8(kShiftGlyphs[tag]), bumpBox);
    b->setObjectName(kShiftNames[tag]);
    b->setFixedSize(28, 28);
    shiftGrid->addWidget(b, tag / 3, tag % 3);
    connect(b, &QPushButton::clicked, this, [this, tag] { ShiftOffset(tag); });
    Shift[tag] = b;
  }
  ShiftLR = new QLabel(bumpBox);
  ShiftUD = new QLabel(bumpBox);
  ShiftLR->setObjectName("ShiftLR");
  ShiftUD->setObjectName("ShiftUD");
  shiftGrid->addWidget(new QLabel("x:", bumpBox), 3, 0);
  shiftGrid->addWidget(ShiftLR, 3, 1, 1, 2);
  shiftGrid->addWidget(new QLabel("y:", bumpBox), 4, 0);
  shiftGrid->addWidget(ShiftUD, 4, 1, 1, 2);
  bg->addLayout(shiftGrid, 0, 3, 3, 1);
  layout->addWidget(bumpBox);
  layout->addStretch();
  return page;
}

QWidget* TBrushForm::BuildRules() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);

  auto* fadeBox = new QGroupBox("Fade in/out", page);
  auto* fg = new QGridLayout(fadeBox);
  FH_combo1 = new QComboBox(fadeBox);
  FH_combo2 = new QComboBox(fadeBox);
  for (const char* item : kFadeItems) {
    FH_combo1->addItem(item);
    FH_combo2->addItem(item);
  }
  // The slider's range is 1..100, but TrackFadeChange lowers its maximum to the pen size.
  Pair sfade = MakePair(1, 100, 100);
  TrackSFade = sfade.track;
  SFadeEdit = sfade.edit;
  // The capacity fade may not exceed the capacity. TrackFadeChange sets this maximum from
  // TrackQpct.
  Pair cfade = MakePair(0, 100, 100);
  TrackCFade = cfade.track;
  CFadeEdit = cfade.edit;
  fg->addWidget(new QLabel("Size fading", fadeBox), 0, 0);
  fg->addWidget(FH_combo1, 0, 1);
  fg->addWidget(TrackSFade, 0, 2);
  fg->addWidget(SFadeEdit, 0, 3);
  fg->addWidget(new QLabel("Capacity fading", fadeBox), 1, 0);
  fg->addWidget(FH_combo2, 1, 1);
  fg->addWidget(TrackCFade, 1, 2);
  fg->addWidget(CFadeEdit, 1, 3);
  layout->addWidget(fadeBox);
  for (TxTrackBar* t : {TrackSFade, TrackCFade})
    connect(t, &QSlider::valueChanged, this, &TBrushForm::TrackFadeChange);
  for (QSpinBox* e : {SFadeEdit, CFadeEdit})
    connect(e, &QSpinBox::valueChanged, this, [this, e] { FadeEditChange(e); });

  auto* jitterBox = new QGroupBox("Jitter hand rules", page);
  auto* jg = new QGridLayout(jitterBox);
  FH_chk1 = new QCheckBox("Connected drawing", jitterBox);
  jg->addWidget(FH_chk1, 0, 0, 1, 3);
  auto addPair = [&](QGridLayout* g, int row, const char* caption, Pair p, QWidget* parent) {
    g->addWidget(new QLabel(caption, parent), row, 0);
    g->addWidget(p.track, row, 1);
    g->addWidget(p.edit, row, 2);
    // This addPair also records the pair. The basic page's addPair does not, so BuildBasic pushes
    // its pairs itself.
    pairs_.push_back(p);
  };
  // The boxes take more than the sliders; the sliders bound the value.
  Pair jitter = MakePair(0, BrushSpecStru::kJitterMax, 100);
  // The loop box accepts 0..20. Its slider keeps to 0..kLoopMax.
  Pair loop = MakePair(0, BrushSpecStru::kLoopMax, 20);
  TrackJitter = jitter.track;
  JitterEdit = jitter.edit;
  TrackLoop = loop.track;
  LoopEdit = loop.edit;
  addPair(jg, 1, "Jitter shapes", jitter, jitterBox);
  addPair(jg, 2, "Repeat", loop, jitterBox);
  layout->addWidget(jitterBox);

  auto* varyBox = new QGroupBox("Vary", page);
  auto* vg = new QGridLayout(varyBox);
  Pair color = MakePair(0, BrushSpecStru::kColorvaryMax, BrushSpecStru::kColorvaryMax);
  Pair sizeVary = MakePair(0, 100, 100);
  Pair capVary = MakePair(0, 100, 100);
  TrackColorVary = color.track;
  ColorVaryEdit = color.edit;
  TrackSizeVary = sizeVary.track;
  SizeVaryEdit = sizeVary.edit;
  TrackCapVary = capVary.track;
  CapVaryEdit = capVary.edit;
  addPair(vg, 0, "ColorVary", color, varyBox);
  addPair(vg, 1, "SizeVary %", sizeVary, varyBox);
  addPair(vg, 2, "Cap.Vary %", capVary, varyBox);
  layout->addWidget(varyBox);
  layout->addStretch();

  // This one loop wires slider and box both ways for every pair of this page and of the basic
  // page.
  for (const Pair& p : pairs_) {
    connect(p.track, &QSlider::valueChanged, this, [this, t = p.track] { TrackQpctChange(t); });
    connect(p.edit, &QSpinBox::valueChanged, this, [this, e = p.edit] { QpctEditChange(e); });
  }
  return page;
}

// Returns null for styles 1, 2 and 6 and any other number. StylePageChange tests the result, and
// BuildStylePage only calls it for 3, 4, 5 and 7.
TBrushForm::PointsPage* TBrushForm::PointsPageOf(int style) {
  switch (style) {
    case 3: return &Br3;
    case 4: return &Br4;
    case 5: return &Br5;
    case 7: return &Br7;
    default: return nullptr;
  }
}

// ---- Handlers ------------------------------------------------------------------

void TBrushForm::showEvent(QShowEvent* event) {
  // A window brought back from the task bar is not a new activation.
  if (!event->spontaneous()) FormActivate();
  // The controls are loaded before the dialog's own show handling.
  QDialog::showEvent(event);
}

// Each activation reloads from the main window's records. Edits left by Cancel, which stores
// nothing, are discarded.
void TBrushForm::FormActivate() {
  SetControls(LoadBrush(form_->BrushSpec, form_->BumpSpec, form_->BrushTypesSpec));
}

void TBrushForm::BrushOKClick() {
  // Only OK writes back. StoreBrush reads the current controls into all three records.
  StoreBrush(Controls(), form_->BrushSpec, form_->BumpSpec, form_->BrushTypesSpec);
  accept();
}

void TBrushForm::BrushDefClick() {
  // The records are reset first and then shown, so the controls reflect the defaults at once.
  form_->SetBrushDefaults();
  FormActivate();
}

void TBrushForm::BrBtClick(int tag) {
  // idClicked can only report ids 1..7. The guard also keeps direct calls within the pages.
  if (tag < 1 || tag > 7) return;
  BrushBook->setCurrentIndex(tag - 1);
  StylePageChange(tag);
}

// The box has the slider's 1..100 range, so it simply mirrors the slider.
void TBrushForm::TrackSizeChange() {
  SetQuiet(SizeEdit, TrackSize->value());
  ApplySizeLimits();
}

void TBrushForm::SizeEditChange() {
  SetQuiet(TrackSize, SizeEdit->value());
  // The box shows what the slider accepted.
  SetQuiet(SizeEdit, TrackSize->value());
  ApplySizeLimits();
}

// A capacity change also bounds the capacity fade. Lowering capacity to 30 cuts the fade to at
// most 30, and 0 forces it to 0.
void TBrushForm::TrackQpctChange(TxTrackBar* track) {
  for (const Pair& p : pairs_)
    if (p.track == track) SetQuiet(p.edit, track->value());
  if (track == TrackQpct) TrackFadeChange();
}

void TBrushForm::QpctEditChange(QSpinBox* edit) {
  for (const Pair& p : pairs_) {
    if (p.edit != edit) continue;
    SetQuiet(p.track, edit->value());
    // A box that takes more than its slider shows what the slider took.
    SetQuiet(p.edit, p.track->value());
    if (p.track == TrackQpct) TrackFadeChange();
  }
}

// Every limit that depends on pen size is re-applied: each style page's thickness and points, the
// scratch thickness and the size fade. The capacity fade is refreshed along with it.
void TBrushForm::ApplySizeLimits() {
  for (int s = 1; s <= 7; ++s) StylePageChange(s);
  BrS_track1Change();
  TrackFadeChange();
}

// Refreshes one style page's value labels after its limits are applied, so a label never shows a
// value the slider no longer holds. Style 1 has no size limits. Style 6 limits spacing like
// thickness.
void TBrushForm::StylePageChange(int style) {
  const int size = TrackSize->value();
  auto text = [](TxTrackBar* t, QLabel* l, const char* suffix = "") {
    l->setText(QString::number(t->value()) + suffix);
  };
  if (style == 1) {
    text(Br1.track1, Br1.lab1, "%");
    text(Br1.track2, Br1.lab2);
  } else if (style == 6) {
    ApplyLimit(Br6.track1, ThicknessLimit(size));
    ApplyLimit(Br6.track2, ThicknessLimit(size));
    text(Br6.track1, Br6.lab[0]);
    text(Br6.track2, Br6.lab[1]);
    text(Br6.track3, Br6.lab[2]);
    text(Br6.track4, Br6.lab[3], "%");
  } else if (PointsPage* p = PointsPageOf(style)) {
    ApplyLimit(p->track1, ThicknessLimit(size));
    // Pen size 10 with automatic points disables the slider at 5. Unchecked, it is free up to 10.
    // Size 3 holds it at 1 either way.
    ApplyLimit(p->track3, PointsLimit(size, p->chk1->isChecked()));
    text(p->track1, p->lab[0]);
    text(p->track2, p->lab[1]);
    text(p->track3, p->lab[2]);
    if (p->track4) text(p->track4, p->lab[3]);
  }
}

void TBrushForm::BrS_track1Change() {
  // Scratch thickness follows the same size rule as a brush thickness.
  ApplyLimit(BrS_track1, ThicknessLimit(TrackSize->value()));
  BrS_lab1->setText(QString::number(BrS_track1->value()));
  BrS_lab2->setText(QString::number(BrS_track2->value()));
}

void TBrushForm::Br_track1Change(TxTrackBar* track) {
  // Each slider updates only its own box. Scale slider units are quarters.
  if (track == Br_track1)
    SetQuiet(Br_edit1, track->value() * 0.25);
  else if (track == Br_track2)
    SetQuiet(Br_edit2, track->value());
  else if (track == Br_track3)
    SetQuiet(Br_edit3, track->value());
}

void TBrushForm::Br_Edit1Change(QAbstractSpinBox* edit) {
  // The scale box is rounded to whole quarters on the slider, so 2.6 lands on 10 (2.5).
  if (edit == Br_edit1)
    SetQuiet(Br_track1, RoundToInt(Br_edit1->value() * 4));
  else if (edit == Br_edit2)
    SetQuiet(Br_track2, Br_edit2->value());
  else if (edit == Br_edit3)
    SetQuiet(Br_track3, Br_edit3->value());
}

// Limits come first, so the boxes copy slider values that already fit the current size and
// capacity.
void TBrushForm::TrackFadeChange() {
  ApplyLimit(TrackSFade, SizeFadeLimit(TrackSize->value()));
  ApplyLimit(TrackCFade, CapacityFadeLimit(TrackQpct->value()));
  SetQuiet(SFadeEdit, TrackSFade->value());
  SetQuiet(CFadeEdit, TrackCFade->value());
}

// Box to slider, then back. Typing 80 for size fading with pen size 40 leaves the slider at 40,
// and the box then shows 40 too.
void TBrushForm::FadeEditChange(QSpinBox* edit) {
  SetQuiet(edit == SFadeEdit ? TrackSFade : TrackCFade, edit->value());
  TrackFadeChange();
}

// Tag 4 resets both offsets. The others step each axis by at most one.
void TBrushForm::ShiftOffset(int tag) {
  if (tag < 0 || tag > 8) return;
  if (tag == 4) {
    offsetX_ = offsetY_ = 0;
  } else {
    offsetX_ = AddSaturated(offsetX_, kShiftDx[tag]);
    offsetY_ = AddSaturated(offsetY_, kShiftDy[tag]);
  }
  ShiftLR->setText(QString::number(offsetX_));
  ShiftUD->setText(QString::number(offsetY_));
}

void TBrushForm::BrushShape1Click() {
  // ShapePreview is always the BrushShapeView made in BuildBasic, so the cast holds.
  static_cast<BrushShapeView*>(ShapePreview)->SetCircle(BrushShape1->isChecked());
}

// ---- Controls and values ---------------------------------------------------------

BrushControls TBrushForm::Controls() const {
  // Reads every control back into one record. Slider values are taken rather than box values,
  // since the sliders hold the limited values.
  BrushControls c;
  const int id = StyleGroup->checkedId();
  // With no style button checked, checkedId is -1 and style 1 is used.
  c.Style = id >= 1 && id <= 7 ? id : 1;
  c.Size = TrackSize->value();
  c.CapacityPct = TrackQpct->value();
  c.Step = TrackStep->value();
  c.Circle = BrushShape1->isChecked();

  c.Chalk = Br_rand->isChecked();
  c.Invert = Br_invert->isChecked();
  c.InvertBias = Br_edii->value();
  c.Blur = Br_blur->isChecked();
  c.Bkernel = Br_edit->value();
  c.Scratch = BrS_comb1->currentIndex();
  c.ScrThick = BrS_track1->value();
  c.ScrNumber = BrS_track2->value();
  c.Bump = Br_bump->isChecked();
  c.BumpScale = Br_edit1->value();
  c.BumpLevel = Br_edit2->value();
  c.BumpRough = Br_edit3->value();
  c.XOffset = offsetX_;
  c.YOffset = offsetY_;

  c.ColorVary = TrackColorVary->value();
  c.SizeVaryPct = TrackSizeVary->value();
  c.CapVaryPct = TrackCapVary->value();
  c.SFadeType = FH_combo1->currentIndex();
  c.SFade = TrackSFade->value();
  c.CFadeType = FH_combo2->currentIndex();
  c.CFadePct = TrackCFade->value();
  c.Connect = FH_chk1->isChecked();
  c.Jitter = TrackJitter->value();
  c.Loop = TrackLoop->value();

  BrushTypesSpecStru& t = c.Pages;
  t.Br1_FallFact = Br1.track1->value();
  t.Br1_Multiply = Br1.track2->value();
  // The second and third radio buttons give 1 and 2. Otherwise, including when none is checked,
  // the type is 0.
  t.Br1_ArithType = Br1.rad[1]->isChecked() ? 1 : Br1.rad[2]->isChecked() ? 2 : 0;
  auto points = [](const PointsPage& p, int32_t& thick, int32_t& number, int32_t& vary, bool& autoPoints) {
    thick = p.track1->value();
    vary = p.track2->value();
    number = p.track3->value();
    autoPoints = p.chk1->isChecked();
  };
  points(Br3, t.Br3_Thickness, t.Br3_PointNumber, t.Br3_VaryIntensity, t.Br3_AutoPoints);
  t.Br3_Density = Br3.track4->value();
  points(Br4, t.Br4_Thickness, t.Br4_PointNumber, t.Br4_VaryIntensity, t.Br4_AutoPoints);
  points(Br5, t.Br5_Thickness, t.Br5_PointNumber, t.Br5_VaryIntensity, t.Br5_AutoPoints);
  points(Br7, t.Br7_Thickness, t.Br7_PointNumber, t.Br7_VaryIntensity, t.Br7_AutoPoints);
  t.Br6_Thickness = Br6.track1->value();
  t.Br6_Spacing = Br6.track2->value();
  t.Br6_VaryIntensity = Br6.track3->value();
  t.Br6_FallFact = Br6.track4->value();
  // Only the first radio button gives 1. Anything else is falloff, 2.
  t.Br6_VaryType = Br6.rad1->isChecked() ? 1 : 2;
  return c;
}

// All controls are filled with signals blocked, then the limits are applied. Pen size, capacity
// and the auto-points boxes go first because the limits depend on them.
void TBrushForm::SetControls(const BrushControls& c) {
  const int style = std::clamp(c.Style, 1, 7);
  // The group is exclusive, so checking one style button unchecks the others.
  SetChecked(BrBt[style - 1], true);
  SetQuiet(TrackSize, c.Size);
  SetQuiet(SizeEdit, TrackSize->value());
  SetQuiet(TrackQpct, c.CapacityPct);
  SetQuiet(QpctEdit, TrackQpct->value());
  const BrushTypesSpecStru& t = c.Pages;
  SetChecked(Br3.chk1, t.Br3_AutoPoints);
  SetChecked(Br4.chk1, t.Br4_AutoPoints);
  SetChecked(Br5.chk1, t.Br5_AutoPoints);
  SetChecked(Br7.chk1, t.Br7_AutoPoints);
  // The limits first, so that no position is cut by the range of the
  // previous activation.
  ApplySizeLimits();

  auto pair = [](TxTrackBar* track, QSpinBox* edit, int v) {
    SetQuiet(track, v);
    SetQuiet(edit, track->value());
  };
  pair(TrackColorVary, ColorVaryEdit, c.ColorVary);
  pair(TrackSizeVary, SizeVaryEdit, c.SizeVaryPct);
  pair(TrackCapVary, CapVaryEdit, c.CapVaryPct);
  pair(TrackStep, StepEdit, c.Step);
  pair(TrackJitter, JitterEdit, c.Jitter);
  pair(TrackLoop, LoopEdit, c.Loop);
  pair(TrackSFade, SFadeEdit, c.SFade);
  pair(TrackCFade, CFadeEdit, c.CFadePct);
  SetChecked(c.Circle ? BrushShape1 : BrushShape2, true);
  BrushShape1Click();
  {
    const QSignalBlocker b1(FH_combo1), b2(FH_combo2), b3(BrS_comb1);
    // Out-of-range types are clamped to a real entry, so fade type 7 selects the last, index 4.
    FH_combo1->setCurrentIndex(std::clamp(c.SFadeType, 0, FH_combo1->count() - 1));
    FH_combo2->setCurrentIndex(std::clamp(c.CFadeType, 0, FH_combo2->count() - 1));
    BrS_comb1->setCurrentIndex(std::clamp(c.Scratch, 0, BrS_comb1->count() - 1));
  }
  SetChecked(FH_chk1, c.Connect);
  SetQuiet(Br_edit, c.Bkernel);
  SetChecked(Br_rand, c.Chalk);
  SetChecked(Br_invert, c.Invert);
  SetQuiet(Br_edii, c.InvertBias);
  SetChecked(Br_blur, c.Blur);
  SetChecked(Br_bump, c.Bump);
  SetQuiet(Br_edit1, c.BumpScale);
  // The box was set quietly, so its slider is synchronised by a direct call.
  Br_Edit1Change(Br_edit1);
  SetQuiet(Br_edit2, c.BumpLevel);
  Br_Edit1Change(Br_edit2);
  SetQuiet(Br_edit3, c.BumpRough);
  Br_Edit1Change(Br_edit3);
  offsetX_ = c.XOffset;
  offsetY_ = c.YOffset;
  ShiftLR->setText(QString::number(offsetX_));
  ShiftUD->setText(QString::number(offsetY_));
  SetQuiet(BrS_track1, c.ScrThick);
  SetQuiet(BrS_track2, c.ScrNumber);

  SetQuiet(Br1.track1, t.Br1_FallFact);
  SetQuiet(Br1.track2, t.Br1_Multiply);
  // An arithmetic type outside 0..2 still checks one of the three buttons.
  SetChecked(Br1.rad[std::clamp(int(t.Br1_ArithType), 0, 2)], true);
  auto points = [](PointsPage& p, int thick, int number, int vary) {
    SetQuiet(p.track1, thick);
    SetQuiet(p.track2, vary);
    SetQuiet(p.track3, number);
  };
  points(Br3, t.Br3_Thickness, t.Br3_PointNumber, t.Br3_VaryIntensity);
  SetQuiet(Br3.track4, t.Br3_Density);
  points(Br4, t.Br4_Thickness, t.Br4_PointNumber, t.Br4_VaryIntensity);
  points(Br5, t.Br5_Thickness, t.Br5_PointNumber, t.Br5_VaryIntensity);
  points(Br7, t.Br7_Thickness, t.Br7_PointNumber, t.Br7_VaryIntensity);
  SetQuiet(Br6.track1, t.Br6_Thickness);
  SetQuiet(Br6.track2, t.Br6_Spacing);
  SetQuiet(Br6.track3, t.Br6_VaryIntensity);
  SetQuiet(Br6.track4, t.Br6_FallFact);
  SetChecked(t.Br6_VaryType == 1 ? Br6.rad1 : Br6.rad2, true);

  // A second pass forces disabled sliders to their fixed values and refreshes every label, which
  // the quiet sets above left unchanged.
  ApplySizeLimits();
  // The page is set directly because checking the style button quietly does not trigger BrBtClick.
  BrushBook->setCurrentIndex(style - 1);
}
