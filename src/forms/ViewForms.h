// The page view's own dialogs: the zoom ("Zooming...") and the magic wand's
// settings.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class PageView;
class TBrevantForm;
class TxTrackBar;

// Zooms the page view live; however it closes, the view takes the stored
// zoom (the one it had, unless "OK" or "Reset to 1:1" stored another) from
// the origin (0, 0).
class TZoomForm : public QDialog {
  Q_OBJECT
public:
  explicit TZoomForm(TBrevantForm* form);
  TxTrackBar* TrackZoom = nullptr;
  QLabel* LabZoom = nullptr;
  QPushButton *ZoomRes = nullptr, *ZoomOK = nullptr;
  void done(int result) override;

private:
  TBrevantForm* form_;
  PageView* view_;
};

// "Magic wand settings...": the group, and the current page view's wand.
class TMagicWandForm : public QDialog {
  Q_OBJECT
public:
  explicit TMagicWandForm(TBrevantForm* form);
  QSpinBox* MW_ed1 = nullptr;
  QCheckBox* MW_chk1 = nullptr;
  QRadioButton *MW_rbt1 = nullptr, *MW_rbt2 = nullptr, *MW_rbt3 = nullptr;
  QPushButton *MW_OK = nullptr, *MW_NOK = nullptr;
  void MW_OKClick();

private:
  TBrevantForm* form_;
};
