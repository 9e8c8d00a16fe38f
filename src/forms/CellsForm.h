// Cell painting's tool form: the nine cells as circles in their colours, the
// buttons that set the selected cell's brush, colour and state, the pages
// of the pattern's options and of the three effects, and the loading and
// saving of cell sets. It owns no data: it shows the main window's cell
// group and cell blocks and writes every change back into them.
#pragma once

#include <QWidget>

#include <array>
#include <functional>

#include "forms/RestrictForm.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class TBrevantForm;

// A cell: a circle in the cell's colour, solid when the cell paints and
// cross-hatched when it does not, outlined black, or green and thicker when
// it is the selected cell.
class TCellShape : public TColorShape {
public:
  using TColorShape::TColorShape;
  bool Enabled() const { return enabled_; }
  bool Selected() const { return selected_; }
  void SetState(bool enabled, bool selected);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  bool enabled_ = true, selected_ = false;
};

class TMenuAPaint : public QWidget {
  Q_OBJECT
public:
  TMenuAPaint(TBrevantForm* owner, QWidget* parent);

  // The buttons' Tags.
  enum ButtonTag : int { tagEnable = 0, tagColorsReset = 10, tagColor = 11, tagBrushesReset = 20, tagBrush = 21 };

  std::array<TCellShape*, 9> Shape{};  // Shape0 .. Shape8, Tag = cell index
  QLabel* APaintSel_lab = nullptr;     // the selected cell
  QLabel* APaintType_lab = nullptr;    // its brush's style
  QPushButton* APaintEna_btn = nullptr;
  QPushButton* APaintColor_btn = nullptr;
  QPushButton* APaintColorR_btn = nullptr;  // "Cr"
  QPushButton* APaintBrush_btn = nullptr;
  QPushButton* APaintBrushR_btn = nullptr;  // "Br"
  QSpinBox* APaintGap_ed = nullptr;
  QListWidget* APaint_LB1 = nullptr;
  QStackedWidget* APaintBook = nullptr;
  QCheckBox* APaintJitter_chk = nullptr;
  QSpinBox* APaintJitter_ed = nullptr;
  QCheckBox* APaintRCells_chk = nullptr;
  QSpinBox* APaintACells_ed = nullptr;
  QCheckBox* APaintRColors_chk = nullptr;
  QCheckBox* APaintTwirl_chk = nullptr;
  QSpinBox* APaintTRange_ed = nullptr;
  QSpinBox* APaintTAngle_ed = nullptr;
  QCheckBox* APaintBlob_chk = nullptr;
  QSpinBox* APaintBRange_ed = nullptr;
  QSpinBox* APaintBStrength_ed = nullptr;
  QCheckBox* APaintExplode_chk = nullptr;
  QSpinBox* APaintERange_ed = nullptr;
  QSpinBox* APaintEStrength_ed = nullptr;
  QPushButton* APaintLCells_btn = nullptr;  // "Load"
  QPushButton* APaintSCells_btn = nullptr;  // "Save"

  // The brush dialog on the cell's brush (put in the main brush meanwhile);
  // tests may replace it. True when the dialog was confirmed.
  std::function<bool()> BrushDialog;

  // Controls from the cell group; nothing is written back meanwhile. The
  // first list item is chosen.
  void FormCreate();
  // The list's index turns the notebook to its page.
  void Common_LBClick();
  void ShapeSelect(int cell);
  void ButtonClick(int tag);
  // Spin boxes and check boxes into the cell group.
  void EdChange();
  void ChkClick();
  // "Load": the loader over the .CEL files (nothing when there is none);
  // a damaged set is reported and changes nothing.
  void APaintLCells_btnClick();
  // "Save": the settings into the cell block, then the user-file dialog.
  void APaintSCells_btnClick();

private:
  void ShowSelected();
  void ShowCell(int cell);
  TBrevantForm* owner_;
  bool loading_ = false;
};
