// The ornaments' tool form: the kind of ornament, the colour scheme, and on
// the page of the kind its symmetry centre, its tree, its rosette or its
// tiling. It owns no data: it shows the main window's OrnaSpec and writes
// every change back into it at once; its "Draw" button draws a rosette
// recorded on demand.
#pragma once

#include <QWidget>

class QCheckBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class TBrevantForm;

class TMenuOrna : public QWidget {
  Q_OBJECT
public:
  TMenuOrna(TBrevantForm* owner, QWidget* parent);

  // The notebook's pages.
  enum Page : int { pgSymmetry = 0, pgTree = 1, pgRosette = 2, pgTiles = 3 };
  // The page that shows the settings of an ornament kind.
  static int PageOf(int mode);

  QListWidget* Orna_LB1 = nullptr;  // the kinds
  QListWidget* Orna_LB2 = nullptr;  // "Color scheme"
  QCheckBox* Orna_chk0 = nullptr;   // "Normal draw"
  QStackedWidget* OrnaBook = nullptr;
  // Page 0.
  QRadioButton *Orna_rbt1 = nullptr, *Orna_rbt2 = nullptr;  // "image center", "starting point"
  // Page 1.
  QSpinBox *Orna_ed1 = nullptr, *Orna_ed2 = nullptr, *Orna_ed3 = nullptr;  // "Decr%", "Angle", "Depth"
  QCheckBox *Orna_chk1 = nullptr, *Orna_chk2 = nullptr, *Orna_chk3 = nullptr;  // length, size, capacity decr
  // Page 2.
  QPushButton* OrnaDD_btn = nullptr;  // "Draw", only with "demand"
  QSpinBox* Orna_ed4 = nullptr;       // "Angle"
  QRadioButton *OrnaDI_rbt = nullptr, *OrnaDD_rbt = nullptr;  // "mouse up", "demand"
  // Page 3.
  QCheckBox *Orna_chk31 = nullptr, *Orna_chk32 = nullptr, *Orna_chk33 = nullptr, *Orna_chk34 = nullptr;
  QRadioButton *Orna_rbt31 = nullptr, *Orna_rbt32 = nullptr;  // "Auto.cell", "Manual cell"
  QSpinBox *Orna_ed31 = nullptr, *Orna_ed32 = nullptr;        // "X:", "Y:", only with "Manual cell"

  // Controls from the group; nothing is written back meanwhile. Then the
  // kind list's click turns the book.
  void FormCreate();
  // A list's selected index into the kind (turning the book) or the scheme.
  void Common_LBClick(QListWidget* list);
  // The check boxes and radios into the group, the enabling; with "demand"
  // a new path at the document's last point.
  void OrnaClick();
  // The spin edits into the group.
  void OrnaChange();
  // "Draw": the recorded figure drawn and committed.
  void OrnaDD_btnClick();

private:
  void UpdateEnabling();
  TBrevantForm* owner_;
  bool creating_ = false;
};
