// The 3x3 filters' tool form: the kernel grid, bias, divisor, kind and wrap,
// and a list of the predefined filters or of the user's ".F33" files. It owns
// no data: it shows the main window's FilterASpec and writes every change
// back into it at once.
#pragma once

#include <QWidget>
#include <array>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TBrevantForm;

class TMenuFilterA : public QWidget {
  Q_OBJECT
public:
  TMenuFilterA(TBrevantForm* owner, QWidget* parent);

  // Kernel box k (0..8, row by row from the top; 4 is the centre).
  QLineEdit* KernelBox(int k) const { return boxes_[size_t(k)]; }
  QLineEdit* FilterA_ed1 = nullptr;    // bias
  QLineEdit* FilterA_ed2 = nullptr;    // divisor
  QListWidget* FilterA_LB3 = nullptr;  // kind
  QCheckBox* FilterA_chk1 = nullptr;   // "Wrap"
  QPushButton* FilterA_btn1 = nullptr; // "Filters"
  QPushButton* FilterA_btn2 = nullptr; // "User"
  QPushButton* FilterA_btn3 = nullptr; // "Save"
  QListWidget* FilterA_LB1 = nullptr;  // the predefined filters
  QListWidget* FilterA_LB2 = nullptr;  // the user files' descriptions

  // Controls from the group (nothing written back meanwhile), the lists
  // filled, and the user list shown when the group says so.
  void FormCreate();
  // The kernel, bias, divisor, wrap and kind of the group into the controls.
  void ShowKernel();
  // A list's selected index: a preset or user file loaded, or the kind.
  void Common_LBClick(QListWidget* list);
  // "Filters" or "User": which list shows, and a click on it.
  void Flt3Select();
  void Flt3Click();
  void Flt3Change();
  // The group's kernel saved as a user file through the save dialog.
  void Flt3Save();

private:
  TBrevantForm* owner_;
  std::array<QLineEdit*, 9> boxes_{};
  bool updating_ = false;
};
