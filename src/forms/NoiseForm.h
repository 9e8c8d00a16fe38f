// The noise action's tool form: the ten noise types and, on the page of the
// chosen type, the strokes' walk, the textures' scheme and kernel, or the
// library noise's two limits. It owns no data: it shows the main window's
// NoiseSpec and writes every change back into it at once.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class TBrevantForm;

class TMenuNoise : public QWidget {
  Q_OBJECT
public:
  TMenuNoise(TBrevantForm* owner, QWidget* parent);

  QListWidget* Noise_LB1 = nullptr;  // the noise types
  QStackedWidget* NoiseBook = nullptr;  // 0 strokes, 1 textures, 2 library noises
  // Page 0.
  QRadioButton *Noise_rbt1 = nullptr, *Noise_rbt2 = nullptr, *Noise_rbt3 = nullptr;  // Repeat, Propagate, Tree
  QCheckBox *Noise_chk1 = nullptr, *Noise_chk2 = nullptr;  // "Range decr.", "Leaves only"
  QSpinBox *Noise_ed1 = nullptr, *Noise_ed2 = nullptr, *Noise_ed3 = nullptr;  // Tags 1-3: Step, Range, Iterations
  // Page 1.
  QListWidget* Noise_LB2 = nullptr;  // the colour schemes
  QSpinBox *Noise_ed21 = nullptr, *Noise_ed22 = nullptr;  // Tags 4, 5: "8va", "Scale"
  QCheckBox *Noise_chk24 = nullptr, *Noise_chk25 = nullptr;  // "Normalize", "Invert"
  QPushButton* Noise_btn21 = nullptr;  // "Kernel"
  // Page 2: Tag 6 "Low" or "Mean", Tag 7 "High" or "StDev".
  QLabel *Noise_txt32 = nullptr, *Noise_txt33 = nullptr;
  QSpinBox *Noise_ed32 = nullptr, *Noise_ed33 = nullptr;

  // Controls from the group; nothing is written back meanwhile.
  void FormCreate();
  // A list's selected index into NoiseType or NoiseScheme; the type also
  // turns the book to its page and, for the library noises, labels and
  // loads the page's two spins with that noise's pair of values.
  void Common_LBClick(QListWidget* list);
  // A spin, by its Tag, into the group.
  void NoiseChange(QSpinBox* edit);
  // The radios and check boxes into the group.
  void NoiseClick();
  // "Kernel": the kernel dialog; its OK makes a new kernel.
  void Noise_btn21Click();

private:
  TBrevantForm* owner_;
  bool creating_ = false;
};
