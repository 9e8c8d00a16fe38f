// "Color restrictions ...": which pixels the pixel actions may touch, and the
// colour swatch that both this dialog and the channel dialog use.
#pragma once

#include <array>
#include <functional>

#include <QColor>
#include <QDialog>
#include <QWidget>

#include "shell/Records.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;
class TxTrackBar;
class TBrevantForm;

// A flat colour swatch; a left press asks for a new colour.
class TColorShape : public QWidget {
public:
  explicit TColorShape(QWidget* parent = nullptr);
  QColor Color() const { return color_; }
  void SetColor(const QColor& c);
  std::function<void()> OnPress;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  QColor color_ = Qt::black;
};

// Runs the main window's colour dialog from the shape's colour. When the user
// confirms, the shape shows the colour; returns whether a colour was taken.
bool AskShapeColor(TBrevantForm& form, TColorShape& shape);
// The same, and the record takes the colour at once (then SplitColor),
// whatever later becomes of the dialog that owns the shape.
bool PickShapeColor(TBrevantForm& form, TColorShape& shape, ColorStru& record);

class TRestrictForm : public QDialog {
  Q_OBJECT
public:
  static constexpr int kEpsilonMin = 0, kEpsilonMax = 128;

  explicit TRestrictForm(TBrevantForm* form);

  QWidget* RestrictPan1 = nullptr;
  // Button i stands for restriction mode i; the group's ids are the modes.
  std::array<QRadioButton*, 17> Rest{};
  QButtonGroup* RestGroup = nullptr;
  TxTrackBar* TrackEpsi = nullptr;
  QLabel* LabEpsi = nullptr;
  // The swatches open with the records' colours rather than a fixed black and
  // white, so that what the user sees is the range mode 16 will use.
  TColorShape* ColorLow = nullptr;
  TColorShape* ColorHigh = nullptr;
  QPushButton* RestOK = nullptr;
  QPushButton* RestDef = nullptr;
  QPushButton* RestNOK = nullptr;

  // The mode of the checked button; 0 when none is checked.
  int CheckedMode() const;

  // Fills the controls from the restriction group. Runs once, when the dialog
  // is made: a later activation (back from the colour dialog) keeps what the
  // user has chosen so far.
  void FormActivate();
  void TrackEpsiChange();
  void RestDefClick();
  void ColorLowMouseDown();
  void ColorHighMouseDown();
  void RestOKClick();

private:
  TBrevantForm* form_;
};
