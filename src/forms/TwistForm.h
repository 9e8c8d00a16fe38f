// The colour twist's tool form: the 4x4 matrix as sixteen cells, the scale
// of its entries, and a list of the presets or of the user's ".C44" files.
// It owns no data: it shows the main window's TwistSpec and writes every
// change back into it at once.
#pragma once

#include <QWidget>
#include <array>

class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class TBrevantForm;

class TMenuTwist : public QWidget {
  Q_OBJECT
public:
  TMenuTwist(TBrevantForm* owner, QWidget* parent);

  QWidget* TwistPan1 = nullptr;       // holds the cells
  QRadioButton* Twist_rbt1 = nullptr;  // "[-1,1]"
  QRadioButton* Twist_rbt2 = nullptr;  // "(-256,256)"
  QRadioButton* Twist_rbt3 = nullptr;  // "no scaling"
  QPushButton* Twist_btn1 = nullptr;   // "Twists"
  QPushButton* Twist_btn2 = nullptr;   // "User"
  QPushButton* Twist_btn3 = nullptr;   // "Save"
  QListWidget* Twist_LB1 = nullptr;    // the presets
  QListWidget* Twist_LB2 = nullptr;    // the user files' descriptions
  // Cell i of the matrix, row by row (i = 4 row + column). Cells 12..14,
  // the fourth row's first three, are red and take no input.
  QLineEdit* Cell(int i) const { return cells_[size_t(i)]; }

  void FormCreate();
  // TwistMatrix and TwistScaleIndex into the cells and radio buttons.
  void FillTwistGrid();
  void TwistKernelChange();
  void TwistClick();
  void TwistSelect();
  void Common_LBClick(QListWidget* list);
  void TwistSave();

private:
  TBrevantForm* owner_;
  std::array<QLineEdit*, 16> cells_{};
  bool updating_ = false;
};
