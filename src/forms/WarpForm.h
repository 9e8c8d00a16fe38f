// The warp action's tool form: the kind, the page of settings the kind
// uses, and the buttons that reset the control objects or run the warps
// they drive. It owns no data: it shows the main window's warp group and
// writes every change back at once; the buttons go to the main window.
#pragma once

#include <array>
#include <utility>

#include <QWidget>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QVBoxLayout;
class TBrevantForm;

class TMenuWarp : public QWidget {
  Q_OBJECT
public:
  TMenuWarp(TBrevantForm* owner, QWidget* parent);

  // The pages of WarpBook.
  enum Page : int { pgStrength = 0, pgQuadrangle, pgNone, pgField, pgMesh, pgCount };

  QListWidget* Warp_LB1 = nullptr;  // the 18 kinds; the index is kept in its Tag
  QCheckBox* Warp_chk1 = nullptr;   // "Antialias"
  QStackedWidget* WarpBook = nullptr;
  std::array<QWidget*, pgCount> Pages{};
  // Page 0.
  QLabel* Warp_txt2 = nullptr;  // "Strength"
  std::array<QRadioButton*, 4> Warp_rbts{};  // "Strong", "Medium", "Week", "Custom": Tags 0-3
  QSpinBox* Warp_ed1 = nullptr;
  // Page 1; "BackFilled" moves between pages 1 and 2.
  QCheckBox* Warp_chk2 = nullptr;  // "BackFilled"
  QCheckBox* Warp_chk3 = nullptr;  // "View rectangle"
  QRadioButton *Warp_rbt21 = nullptr, *Warp_rbt22 = nullptr;  // "Perspective", "Bilinear"
  QPushButton *Warp_btn20 = nullptr, *Warp_btn21 = nullptr;   // "Clear", "Corners"
  QPushButton *Warp_btn22 = nullptr, *Warp_btn23 = nullptr, *Warp_btn24 = nullptr;  // "Rect2Quad", "Quad2Rect", "Full House"
  // Page 3.
  QLabel *WField_lab1 = nullptr, *WField_lab2 = nullptr, *WField_lab3 = nullptr;  // "Max:", "Used:", "Free:"
  QPushButton *WarpFUndo_btn = nullptr, *WarpFClear_btn = nullptr, *WarpFields_btn = nullptr;
  // Page 4.
  QSpinBox *WarpMesh_ed1 = nullptr, *WarpMesh_ed2 = nullptr;  // "V:", "H:"
  QPushButton* WarpMeshG_btn = nullptr;                        // "New mesh"
  QRadioButton *WarpMesh_rbt1 = nullptr, *WarpMesh_rbt2 = nullptr;  // "Linear", "Catmull-Rom"
  QPushButton* WarpMesh_btn = nullptr;                         // "Warp It!"

  // Controls from the warp group; nothing is written back meanwhile.
  void FormCreate();
  // The kind chosen: its page, its strength, its control objects shown.
  void Common_LBClick(QListWidget* list);
  // The check boxes and the radios but the strength presets into the group.
  void WarpClick();
  // The strength spin into the kind's strength.
  void WarpChange();
  // A strength preset (by its Tag) for the kind.
  void Warp_rbtsClick(int tag);
  // Preset 0-2 fixes the kind's strength ("Smear" has its own values), 3
  // lets the spin set it; k0 is the kind minus 1.
  void SetStrengthPreset(int preset, int k0);
  // The buttons by their Tag, to the main window.
  void WROIReset(int tag);
  void WROIApply(int tag);
  // "Used" and "Free" of the control points.
  void ShowPointCount(int used);

private:
  void MoveBackFilled(int page);
  // The most inner lines the current page takes across and down (0, 0
  // without a page).
  std::pair<int, int> MeshBounds() const;
  // The mesh spins' ranges (and with `halve` their values) from the
  // current page; "New mesh" only where a line fits both ways.
  void FitMeshSpins(bool halve);
  TBrevantForm* owner_;
  QVBoxLayout* backFilledHome_[pgCount] = {};
  bool creating_ = false;
};
