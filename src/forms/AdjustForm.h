// The adjust-colours tool form: the operation, the base of the amounts, three
// amount sliders with their reset buttons, and the lock that moves the
// sliders together. It owns no data: it shows the main window's adjust group
// and writes every change back into it at once.
#pragma once

#include <QString>
#include <QWidget>
#include <array>

class QCheckBox;
class QLabel;
class QListWidget;
class QRadioButton;
class QToolButton;
class TBrevantForm;
class TxTrackBar;

class TMenuAdjust : public QWidget {
  Q_OBJECT
public:
  TMenuAdjust(TBrevantForm* owner, QWidget* parent);

  // g shown as the slider labels show gammas: rounded to one significant
  // digit, halves away from zero in decimal, with two decimals (2.7 "3.00",
  // 0.25 "0.30", 0.2 "0.20").
  static QString GammaText(double g);

  QListWidget* Adjust_LB1 = nullptr;     // the operation
  QRadioButton* Adjust_rbt1 = nullptr;   // "Current %"
  QRadioButton* Adjust_rbt2 = nullptr;   // "Max %"
  // Slider k (Tag k) shows Value[2 - k] negated: the top of a vertical bar
  // is its minimum, and the top means +100.
  std::array<TxTrackBar*, 3> Adjust_trk{};
  std::array<QLabel*, 3> Adjust_lab{};
  std::array<QToolButton*, 3> Adjust_btn{};  // reset slider k
  QCheckBox* Adjust_chk1 = nullptr;      // "Lock"

  // Controls from the adjust group; nothing is written back meanwhile.
  void FormCreate();
  // The operation into Kind; the captions, the radio buttons and the labels
  // follow it.
  void Common_LBClick();
  // Slider k moved: with Lock all sliders follow; its value into the group.
  void Adjust_trkChange(int k);
  // Reset button k: its slider to 0, or with Lock all of them.
  void Adjust_resetClick(int k);
  // The radio buttons and the lock into the group.
  void AdjustClick();

private:
  void RefreshLabel(int k);
  bool IsGamma() const;

  TBrevantForm* owner_;
  bool creating_ = false;
};
