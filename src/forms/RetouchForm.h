// The retouch action's tool form: the nineteen tools, where the working
// colour is picked, the stroke options, and three buttons that act on the
// current image at once. It owns no data: it shows the main window's retouch
// group and writes every change back into it.
#pragma once

#include <QWidget>

class QCheckBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class TBrevantForm;

class TMenuRtch : public QWidget {
  Q_OBJECT
public:
  TMenuRtch(TBrevantForm* owner, QWidget* parent);

  // The buttons' Tags.
  enum ButtonTag : int { tagClear = 0, tagUpdate = 1, tagRestore = 2 };

  QListWidget* Rtch_LB1 = nullptr;     // the tools
  QRadioButton* Rtch_btn1 = nullptr;   // "Start color"
  QRadioButton* Rtch_btn2 = nullptr;   // "Move color"
  QCheckBox* Rtch_chk1 = nullptr;      // "Abrush watch"
  QCheckBox* Rtch_chk2 = nullptr;      // "Pick jitterd", only with "Move color"
  QCheckBox* Rtch_chk3 = nullptr;      // "Wrap FH"
  QCheckBox* Rtch_chk4 = nullptr;      // "Update on demand"
  QPushButton* RtchUpdt_btn = nullptr;  // "Update", only with "Update on demand"
  QPushButton* RtchClear = nullptr;     // "Clear"
  QPushButton* RtchRestore = nullptr;   // "Restore", only with "Update on demand"

  // Controls from the retouch group; nothing is written back meanwhile.
  void FormCreate();
  // The list's selected index into the tool.
  void Common_LBClick(QListWidget* list);
  // The radios and boxes: the enabling, then all five flags into the group.
  void RtchClick();
  // The button of a Tag on the current image, then the view repainted;
  // nothing without an image.
  void RtchButtonClick(int tag);

private:
  void UpdateEnabling();
  TBrevantForm* owner_;
  bool creating_ = false;
};
