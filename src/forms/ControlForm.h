// The masquerade action's tool form: the operation list, the marker and
// "Perform" switch, "Apply" for the immediate operations, "Clear mask", the
// mask view, the paste options and the clipboard or internal buffer. It
// owns no data: it shows the main window's control group, writes every
// change back into it at once and starts the floating piece's operations.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TBrevantForm;

class TMenuControl : public QWidget {
  Q_OBJECT
public:
  TMenuControl(TBrevantForm* owner, QWidget* parent);

  QListWidget* Mov_LB1 = nullptr;   // the seventeen operations
  QPushButton* Mov_btn1 = nullptr;  // "Marker", Tag 1; one of a pair with "Perform"
  QPushButton* Mov_btn2 = nullptr;  // "Perform"
  QPushButton* Mov_btn3 = nullptr;  // "Apply"
  QPushButton* Mov_btn4 = nullptr;  // "Clear mask"
  QCheckBox* Mov_chk1 = nullptr;    // "View mask"
  QCheckBox* Mov_chk2 = nullptr;    // "Paste as transparent"
  QLabel* Mov_text1 = nullptr;      // "Tolerance:"
  QSpinBox* Mov_ed1 = nullptr;      // 0..255
  QRadioButton* Mov_rbt1 = nullptr;  // "Clipboard copy/paste"
  QRadioButton* Mov_rbt2 = nullptr;  // "Use internal buffer"

  // Controls from the control group; nothing is written back meanwhile.
  void FormCreate();
  // The selected operation into the group; the mouse operations (0..5) go
  // with "Marker" and "Perform", the immediate ones (6..16) with "Apply".
  void Common_LBClick(QListWidget* list);
  // The marker on: drags paint the piece's mask.
  void MovMarkClick();
  // The marker off: drags move the piece. A selection becomes the piece.
  void MovPerformClick();
  // The selected immediate operation, on the selection when there is one.
  void MovApplyClick();
  // No piece any more: mask, stroke mask and work rectangle emptied.
  void MovClearClick();
  // The radios and check boxes into the group; the view follows "View mask"
  // at once.
  void MovClick();
  // The tolerance into the group.
  void MovChange();

private:
  // The page's selection, when it has one, made the piece.
  bool SelectionToPiece();
  TBrevantForm* owner_;
  bool creating_ = false;
};
