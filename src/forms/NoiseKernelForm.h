// "Noise kernel...": the size of the random kernel the texture noises
// sample. OK writes the size back; the caller then makes a new kernel.
#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;
class QSpinBox;
class TBrevantForm;

class TNoiseKernel : public QDialog {
  Q_OBJECT
public:
  explicit TNoiseKernel(TBrevantForm* form);

  QSpinBox *Noise_ed1 = nullptr, *Noise_ed2 = nullptr;  // "Width", "Height"
  QCheckBox* Noise_chk1 = nullptr;                      // "Square kernel"
  QPushButton *OK_btn = nullptr, *Default_btn = nullptr, *Cancel_btn = nullptr;

  void FormCreate();
  // With "Square kernel" the other spin takes this one's value, neither
  // change handler running meanwhile.
  void Noise_ed1Change();
  void Noise_ed2Change();
  void Default_btnClick();
  void OK_btnClick();

private:
  // Sets a spin without its change handler.
  static void SetQuietly(QSpinBox* spin, int value);
  TBrevantForm* form_;
};
