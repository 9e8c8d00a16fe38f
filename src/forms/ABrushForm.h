// "Automatic Brush Setup ...": the automatic brush's stroke style and its
// page of settings, jitter, grid spacing (a shown grid follows the slider)
// and the masks' handling. Every way of closing writes the group back.
#pragma once

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class TxTrackBar;
class TBrevantForm;

class TABrushForm : public QDialog {
  Q_OBJECT
public:
  static constexpr int kJitterMax = 100, kLoopMax = 20;
  static constexpr int kGridMin = 2, kGridMax = 100;
  static constexpr int kToleranceMax = 254;
  static constexpr double kCurvatureMin = 0.01, kCurvatureMax = 1.0;

  explicit TABrushForm(TBrevantForm* form);

  QListWidget* ABrush_LB1 = nullptr;       // stroke styles; its page in ABrushBook1
  QStackedWidget* ABrushBook1 = nullptr;
  QListWidget* ABrush_LB2 = nullptr;       // line styles (page 0)
  QDoubleSpinBox* ABCurve_edit = nullptr;  // page 0
  QSpinBox* MW_ed1 = nullptr;              // flood fill (page 3)
  QCheckBox* MW_chk1 = nullptr;
  QCheckBox* MW_chk2 = nullptr;
  QCheckBox* MW_chk3 = nullptr;
  QRadioButton* MW_rbt1 = nullptr;
  QRadioButton* MW_rbt2 = nullptr;
  QRadioButton* MW_rbt3 = nullptr;
  QRadioButton* ABMoveAll = nullptr;
  QRadioButton* ABMoveStart = nullptr;
  QRadioButton* ABMoveEnd = nullptr;
  QSpinBox* ABrushJitter = nullptr;
  QSpinBox* ABrushLoop = nullptr;
  QCheckBox* ABrushNPix = nullptr;
  QCheckBox* ABrushDPrev = nullptr;
  TxTrackBar* TrackGrid = nullptr;
  QLabel* LabGrid = nullptr;
  QCheckBox* ABrushClear = nullptr;
  QCheckBox* ABHardMask = nullptr;
  QCheckBox* ABClearMask = nullptr;
  QCheckBox* ABRandSeed = nullptr;
  QLabel* Warning = nullptr;
  QPushButton* OK_btn = nullptr;

  // The controls from ABrushSpec.
  void FormCreate();
  // A list click: its index into the list's Tag; the style list turns the
  // notebook to the style's page.
  void Common_LBClick(QListWidget* list);
  // A shown grid takes the new spacing; the label shows it.
  void TrackGridChange(int value);
  // The boxes that exclude or imply one another, after `box` was clicked.
  void CheckBoxClick(QCheckBox* box);
  // Every control into ABrushSpec.
  void WriteBack();

  void done(int result) override;

private:
  TBrevantForm* form_;
};
