// The fast filters' tool form: the filter list, the kernel's size and
// anchor, the iterations of the morphological filters and the wrap box. It
// owns no data: it shows the main window's FilterBSpec and writes every
// change back into it at once.
#pragma once

#include <QWidget>

class QCheckBox;
class QListWidget;
class QSpinBox;
class TBrevantForm;

class TMenuFilterB : public QWidget {
  Q_OBJECT
public:
  TMenuFilterB(TBrevantForm* owner, QWidget* parent);

  QListWidget* FilterB_LB1 = nullptr;  // the filter table's captions
  QSpinBox* FilterB_ed1 = nullptr;     // Tag 0 "X": kernel width
  QSpinBox* FilterB_ed2 = nullptr;     // Tag 1 "Y": kernel height
  QSpinBox* FilterB_ed3 = nullptr;     // Tag 2 "Xc": anchor column
  QSpinBox* FilterB_ed4 = nullptr;     // Tag 3 "Yc": anchor row
  QSpinBox* FilterB_ed5 = nullptr;     // Tag 4 "Iterations"
  QCheckBox* FilterB_chk1 = nullptr;   // "Wrap"

  // Controls from the group; nothing is written back meanwhile.
  void FormCreate();
  // The list's selected index into FilterIndex; a library without the
  // colour median says so at every click.
  void Common_LBClick(QListWidget* list);
  // A spin edit, by its Tag, into the group. A new kernel side also moves
  // the matching anchor edit to the side's middle and limits it to the
  // side; the anchor reaches the group through that edit's own change.
  void FilterBChange(QSpinBox* edit);
  // The wrap box into the group.
  void FilterBClick();

private:
  TBrevantForm* owner_;
  bool creating_ = false;
};
