// The pixel-shifting action's tool form: paint mode, the shift built by nine
// direction buttons, the neighbour choice for a zero shift, the pixel
// pre-treatment and the bump scale. It owns no data: it shows the main
// window's shift group and writes every change back into it at once.
#pragma once

#include <array>

#include <QWidget>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QRadioButton;
class QSpinBox;
class QToolButton;
class TBrevantForm;

class TMenuShift : public QWidget {
  Q_OBJECT
public:
  TMenuShift(TBrevantForm* owner, QWidget* parent);

  // The direction buttons by Tag: NW, N, NE, W, centre, E, SW, S, SE.
  enum Direction : int { NW = 0, N, NE, W, Centre, E, SW, S, SE };

  QListWidget* Shift_LB1 = nullptr;  // paint mode, all 23 including the bump modes
  std::array<QToolButton*, 9> Buttons{};  // ShiftNW .. ShiftSE, index = Tag
  QLabel* ShiftLR = nullptr;  // DX
  QLabel* ShiftUD = nullptr;  // DY
  QRadioButton* Shift_rbt1 = nullptr;  // "Lowest"
  QRadioButton* Shift_rbt2 = nullptr;  // "Highest"
  QCheckBox* Shift_chk1 = nullptr;     // "Complement"
  QSpinBox* Shift_ed1 = nullptr;       // bit shifting, no limits
  QDoubleSpinBox* Shift_ed2 = nullptr; // bump scale 0..4 in quarter steps

  // Controls from the shift group; nothing is written back meanwhile.
  void FormCreate();
  // The list's selected index into the paint mode.
  void Common_LBClick(QListWidget* list);
  // A direction button (by its Tag) moves the shift one step, the centre
  // button returns it to 0; DY grows upwards. The shift has no limit but
  // the range of its integers.
  void Shift00Click(int tag);
  // The complement box and the neighbour radios into the group.
  void ShiftClick();
  // The two spin edits into the group; the bump scale is kept as a whole
  // number, truncated toward zero.
  void ShiftChange();

private:
  void ShowShift();
  TBrevantForm* owner_;
  bool creating_ = false;
};
