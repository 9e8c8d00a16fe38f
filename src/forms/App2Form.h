// "Apply action using another image...": chooses another open page as the
// second operand of the current action, shows it, says whether it will be
// scaled, and on "Apply" puts it into the current backup.
#pragma once

#include <QDialog>
#include <vector>

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class TBrevantForm;
class TxTrackBar;

class TApp2Form : public QDialog {
  Q_OBJECT
public:
  static constexpr int kPreviewSide = 138;

  explicit TApp2Form(TBrevantForm* form);

  QListWidget* App2_LB1 = nullptr;
  QLabel* App2Image = nullptr;
  QLabel* App2Orig = nullptr;
  QLabel* App2Sel = nullptr;
  QLabel* App2Msg = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QRadioButton* InterNN = nullptr;
  QRadioButton* InterCubic = nullptr;
  QRadioButton* InterLinear = nullptr;
  QRadioButton* InterSuper = nullptr;
  TxTrackBar* TrackTrans = nullptr;
  QLabel* LabTrans = nullptr;
  QPushButton* App2OK = nullptr;
  QPushButton* App2NOK = nullptr;

  // The document slot of each list entry, in page order.
  std::vector<int> EntrySlots;
  int SecondSlot = -1, SecondWidth = 0, SecondHeight = 0;

  // The other pages into the list, the first one chosen; with none "Apply"
  // is disabled.
  void FormCreate();
  // Entry n: its preview, sizes, message and the interpolation choices.
  void ShowSecondImage(int n);
  void App2_LB1Click();
  void TrackTransChange();
  // The snapshot, the chosen picture into the backup, the transparency kept.
  void App2OKClick();
  // The image layer's interpolation code of the checked button.
  int Interpolation() const;

  // The preview's picture rectangle for a w x h image: the longer side 138.
  static QSize PreviewSize(int w, int h);

private:
  TBrevantForm* form_;
};
