// The 7x7 convolution's tool form: the kernel grid with its sum, bias,
// divisor, anchor and wrap, and a list of the predefined kernels or of the
// user's ".F77" files. It owns no data: it shows the main window's ConvSpec
// and writes every change back into it at once.
#pragma once

#include <QWidget>
#include <array>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class TBrevantForm;

class TMenuConv : public QWidget {
  Q_OBJECT
public:
  TMenuConv(TBrevantForm* owner, QWidget* parent);

  // Kernel box k (0..48, row by row from the top; 24 is the centre).
  QLineEdit* KernelBox(int k) const { return boxes_[size_t(k)]; }
  QPushButton* Conv_btn4 = nullptr;  // shows the sum; a click zeroes the kernel
  QLineEdit* Conv_ed1 = nullptr;     // bias
  QLineEdit* Conv_ed2 = nullptr;     // divisor
  QSpinBox* Conv_ed3 = nullptr;      // anchor column 0..6
  QSpinBox* Conv_ed4 = nullptr;      // anchor row 0..6
  QCheckBox* Conv_chk1 = nullptr;    // "Wrap"
  QPushButton* Conv_btn1 = nullptr;  // "Filters"
  QPushButton* Conv_btn2 = nullptr;  // "User"
  QPushButton* Conv_btn3 = nullptr;  // "Save"
  QListWidget* Conv_LB1 = nullptr;   // the predefined kernels
  QListWidget* Conv_LB2 = nullptr;   // the user files' descriptions

  void FormCreate();
  // Kernel, sum, bias, divisor, anchor and wrap of the group into the controls.
  void ShowKernel();
  void Common_LBClick(QListWidget* list);
  void ConvSelect();
  void ConvKernelChange();
  void ConvChange();
  void ConvClick();
  void Conv_btn4Click();
  void ConvSave();

private:
  void ShowSum();
  TBrevantForm* owner_;
  std::array<QLineEdit*, 49> boxes_{};
  bool updating_ = false;
};
