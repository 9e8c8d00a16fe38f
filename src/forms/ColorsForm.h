// The colour-manipulation tool form: the operation, and below it only what
// that operation uses (the foreground/background tolerance, or the colours of
// casting and thresholds). It owns no data: it shows the main window's
// colours group and writes every change back into it at once.
#pragma once

#include <QWidget>
#include <array>

class QLabel;
class QListWidget;
class QSpinBox;
class QStackedWidget;
class TBrevantForm;
class TColorShape;

class TMenuColors : public QWidget {
  Q_OBJECT
public:
  TMenuColors(TBrevantForm* owner, QWidget* parent);

  // Pages of ColorsBook.
  enum Page : int { pgTolerance = 0, pgColours = 1, pgEmpty = 2 };

  QListWidget* Colors_LB1 = nullptr;  // the operation
  QStackedWidget* ColorsBook = nullptr;
  QWidget *Page7 = nullptr, *Page8 = nullptr, *Page1 = nullptr;
  QLabel* Colors_txt3 = nullptr;  // "FB tolerance"
  QSpinBox* Colors_ed2 = nullptr;
  // Shape k (Tag k): the lower threshold, the upper threshold, the casting
  // (or lower) value and the upper value; Colors_txt[k] is its label.
  std::array<TColorShape*, 4> Colors_shp{};
  std::array<QLabel*, 4> Colors_txt{};

  // Controls from the colours group; nothing is written back meanwhile.
  void FormCreate();
  // The operation into Kind; the notebook shows its page.
  void Common_LBClick();
  // Shape k pressed: the colour dialog from its colour; a confirmed colour
  // goes into the shape and the group, a cancelled one changes nothing.
  void Colors_shpMouseDown(int k);
  // The tolerance box into the group.
  void ColorsChange();

private:
  TBrevantForm* owner_;
  bool creating_ = false;
};
