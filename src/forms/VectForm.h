// The vector objects tool form: the kind list, adding or selecting, the
// speed buttons that render, load, save and delete the panel's objects, and
// one page of settings per kind. It owns no data: every change goes to the
// main window's VectSpec and on to the page's object layer at once.
#pragma once

#include <array>

#include <QWidget>

class QCheckBox;
class QComboBox;
class QListWidget;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class TBrevantForm;

class TMenuVect : public QWidget {
  Q_OBJECT
public:
  TMenuVect(TBrevantForm* owner, QWidget* parent);

  QListWidget* Vect_LB1 = nullptr;
  QRadioButton *Vect_add = nullptr, *Vect_select = nullptr;  // Tags 0, 1
  // render, load, save, delete selected, delete all: Tags 0-4.
  QToolButton *Vect_render = nullptr, *Vect_load = nullptr, *Vect_save = nullptr, *Vect_delete = nullptr,
              *Vect_delall = nullptr;
  QStackedWidget* VectBook = nullptr;
  // Every colour swatch, list and spin edit of the pages by its Tag.
  std::array<QToolButton*, 52> Swatches{};  // Tags 0, 1, 10, 20, 21, 30, 31, 40, 50, 51
  std::array<QComboBox*, 13> Combos{};      // Tags 0-12
  std::array<QSpinBox*, 10> Spins{};        // Tags 0-9
  QCheckBox* Text_stretch = nullptr;
  QToolButton* Text_font = nullptr;  // Tag 10

  // Controls from VectSpec; with an image open, the layer's objects hidden
  // but the panel's own, which come back to life.
  void FormCreate();
  void Common_LBClick();
  void ShapeMouseDown(int tag);
  void ComboChange(int tag);
  void SpinIntegerChange(int tag);
  void RadioButtonClick(int tag);
  void Text_stretchClick();
  void SpeedButtonClick(int tag);

private:
  void ShowSwatch(int tag);
  TBrevantForm* owner_;
  bool creating_ = false;
};
