// The brush dialog "Brush styles & numeric parameters": edits the current
// brush record, the remembered values of each style page and the bump group.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <vector>

#include "shell/BrushRecord.h"
#include "shell/Groups.h"

class QAbstractSpinBox;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class TBrevantForm;
class TxTrackBar;

// ---- The controls' values, apart from the widgets ---------------------------

// What the dialog's controls show, in the controls' own units (percentages,
// slider positions). Loading and storing go through this, so the mapping
// between controls and records is testable without a window.
struct BrushControls {
  int Style = 1;  // Tag of the pressed style button

  // "Basic Params"
  int Size = 10;
  int CapacityPct = 100;
  int Step = 2;
  bool Circle = true;

  // "Brush Effects"
  bool Chalk = false;
  bool Invert = false;
  int InvertBias = 16;
  bool Blur = false;
  int Bkernel = 3;
  int Scratch = 0;  // list index
  int ScrThick = 1;
  int ScrNumber = 0;
  bool Bump = false;
  double BumpScale = 0;  // the box: 0..8 in steps of 0.25
  int BumpLevel = 0;
  int BumpRough = 0;
  int XOffset = 0, YOffset = 0;  // the dialog's own light-offset pair

  // "Stroke Rules"
  int ColorVary = 0;
  int SizeVaryPct = 0;
  int CapVaryPct = 0;
  int SFadeType = 0, SFade = 1;
  int CFadeType = 0, CFadePct = 0;
  bool Connect = true;
  int Jitter = 0, Loop = 0;

  // The style pages: Br1_ArithType is the chosen radio (0 "Linear",
  // 1 "Quadratic", 2 "Trigonometric"); Br6_VaryType 1 is "Vary intensity",
  // anything else "Perform falloff".
  BrushTypesSpecStru Pages;
};

// How a slider whose range depends on the brush size or capacity is set.
struct SliderLimit {
  bool Enabled = true;
  int Max = 100;
  int Forced = -1;  // the position it is set to, or -1: kept, lowered to Max
};

// Thickness sliders of the style pages, style 6's spacing, scratch thickness.
SliderLimit ThicknessLimit(int size);
// Points sliders of styles 3, 4, 5 and 7.
SliderLimit PointsLimit(int size, bool autoPoints);
SliderLimit SizeFadeLimit(int size);
SliderLimit CapacityFadeLimit(int capacityPct);

// Brings every size- and capacity-dependent value of c to what its slider
// can show.
void ApplyBrushLimits(BrushControls& c);

// The OK button's store, in its order. Fields the controls do not cover
// (the bump work values, the page fields of the styles not chosen) keep
// their values.
void StoreBrush(const BrushControls& c, BrushSpecStru& b, BumpSpecStru& bump, BrushTypesSpecStru& types);

// The activation's load. The records may come from settings or cell files,
// so they are brought into the controls' ranges first; the result is what
// the dialog shows, limits applied.
BrushControls LoadBrush(const BrushSpecStru& b, const BumpSpecStru& bump, const BrushTypesSpecStru& types);

// Range bounds for the two groups that have no bound of their own.
void ClampBrushTypes(BrushTypesSpecStru& t);
void ClampBumpSpec(BumpSpecStru& s);

// ---- The dialog ------------------------------------------------------------

class TBrushForm : public QDialog {
  Q_OBJECT
public:
  explicit TBrushForm(TBrevantForm* form);

  // Handlers.
  void FormActivate();  // load from the records, show the page of Style
  void BrushOKClick();  // store into the records, close with OK
  void BrushDefClick();  // defaults into the records at once, then reload
  void BrBtClick(int tag);
  void TrackSizeChange();
  void SizeEditChange();
  void TrackQpctChange(TxTrackBar* track);
  void QpctEditChange(QSpinBox* edit);
  void StylePageChange(int style);  // Br1_track1Change .. Br7_track1Change
  void BrS_track1Change();
  void Br_track1Change(TxTrackBar* track);
  void Br_Edit1Change(QAbstractSpinBox* edit);
  void TrackFadeChange();
  void FadeEditChange(QSpinBox* edit);
  void ShiftOffset(int tag);
  void BrushShape1Click();

  BrushControls Controls() const;
  void SetControls(const BrushControls& c);

  // Published components.
  QTabWidget* PageControl = nullptr;  // "Basic Params", "Brush Effects", "Stroke Rules"
  std::array<QToolButton*, 7> BrBt{};  // BrBt[i] is BrBt_<i+1>, Tag i + 1
  QButtonGroup* StyleGroup = nullptr;
  QStackedWidget* BrushBook = nullptr;  // page Style - 1

  TxTrackBar* TrackSize = nullptr;
  QSpinBox* SizeEdit = nullptr;
  TxTrackBar* TrackQpct = nullptr;
  QSpinBox* QpctEdit = nullptr;
  TxTrackBar* TrackStep = nullptr;
  QSpinBox* StepEdit = nullptr;
  QRadioButton* BrushShape1 = nullptr;  // circle
  QRadioButton* BrushShape2 = nullptr;  // square
  QWidget* ShapePreview = nullptr;

  QCheckBox* Br_rand = nullptr;
  QCheckBox* Br_invert = nullptr;
  QSpinBox* Br_edii = nullptr;
  QCheckBox* Br_blur = nullptr;
  QSpinBox* Br_edit = nullptr;
  QComboBox* BrS_comb1 = nullptr;
  TxTrackBar* BrS_track1 = nullptr;
  TxTrackBar* BrS_track2 = nullptr;
  QLabel* BrS_lab1 = nullptr;
  QLabel* BrS_lab2 = nullptr;
  QCheckBox* Br_bump = nullptr;
  QDoubleSpinBox* Br_edit1 = nullptr;
  TxTrackBar* Br_track1 = nullptr;
  QSpinBox* Br_edit2 = nullptr;
  TxTrackBar* Br_track2 = nullptr;
  QSpinBox* Br_edit3 = nullptr;
  TxTrackBar* Br_track3 = nullptr;
  std::array<QPushButton*, 9> Shift{};  // ShiftNW .. ShiftSE, Tag = index
  QLabel* ShiftLR = nullptr;
  QLabel* ShiftUD = nullptr;

  TxTrackBar* TrackColorVary = nullptr;
  QSpinBox* ColorVaryEdit = nullptr;
  TxTrackBar* TrackSizeVary = nullptr;
  QSpinBox* SizeVaryEdit = nullptr;
  TxTrackBar* TrackCapVary = nullptr;
  QSpinBox* CapVaryEdit = nullptr;
  QComboBox* FH_combo1 = nullptr;
  TxTrackBar* TrackSFade = nullptr;
  QSpinBox* SFadeEdit = nullptr;
  QComboBox* FH_combo2 = nullptr;
  TxTrackBar* TrackCFade = nullptr;
  QSpinBox* CFadeEdit = nullptr;
  QCheckBox* FH_chk1 = nullptr;
  TxTrackBar* TrackJitter = nullptr;
  QSpinBox* JitterEdit = nullptr;
  TxTrackBar* TrackLoop = nullptr;
  QSpinBox* LoopEdit = nullptr;

  // Style 1: falloff, multiply, arithmetic.
  struct FalloffPage {
    TxTrackBar* track1 = nullptr;
    TxTrackBar* track2 = nullptr;
    QLabel* lab1 = nullptr;
    QLabel* lab2 = nullptr;
    std::array<QRadioButton*, 3> rad{};  // Br1_rad1 .. Br1_rad3
  } Br1;
  // Styles 3, 4, 5, 7: thickness, vary intensity, points; density on style 3 only.
  struct PointsPage {
    TxTrackBar* track1 = nullptr;
    TxTrackBar* track2 = nullptr;
    TxTrackBar* track3 = nullptr;
    TxTrackBar* track4 = nullptr;
    std::array<QLabel*, 4> lab{};
    QCheckBox* chk1 = nullptr;
  } Br3, Br4, Br5, Br7;
  // Style 6: thickness, spacing, vary intensity or falloff.
  struct LinePage {
    TxTrackBar* track1 = nullptr;
    TxTrackBar* track2 = nullptr;
    TxTrackBar* track3 = nullptr;
    TxTrackBar* track4 = nullptr;
    std::array<QLabel*, 4> lab{};
    QRadioButton* rad1 = nullptr;
    QRadioButton* rad2 = nullptr;
  } Br6;

  QPushButton* BrushOK = nullptr;
  QPushButton* BrushCancel = nullptr;
  QPushButton* BrushDef = nullptr;

protected:
  void showEvent(QShowEvent* event) override;

private:
  struct Pair {
    TxTrackBar* track;
    QSpinBox* edit;
  };
  QWidget* BuildBasic();
  QWidget* BuildEffects();
  QWidget* BuildRules();
  QWidget* BuildStylePage(int style);
  Pair MakePair(int lo, int hi, int editHi);
  void ApplySizeLimits();
  PointsPage* PointsPageOf(int style);

  TBrevantForm* form_;
  std::vector<Pair> pairs_;  // the plain slider/box pairs of TrackQpctChange
  int offsetX_ = 0, offsetY_ = 0;
};
