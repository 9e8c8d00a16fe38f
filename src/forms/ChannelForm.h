// "Transparency & channels of interest": the channels an action may change,
// the whole-image transparency, pixel variation and mutation, and the
// multiplication colour and the lower and upper channel limits.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class TColorShape;
class TxTrackBar;
class TBrevantForm;

class TChannelForm : public QDialog {
  Q_OBJECT
public:
  static constexpr int kPercentMin = 0, kPercentMax = 100;

  explicit TChannelForm(TBrevantForm* form);

  QCheckBox* CBlue = nullptr;
  QCheckBox* CGreen = nullptr;
  QCheckBox* CRed = nullptr;
  TxTrackBar* TrackTrans = nullptr;
  TxTrackBar* TrackPixelVary = nullptr;
  TxTrackBar* TrackMutate = nullptr;
  QLabel* LabTrans = nullptr;
  QLabel* LabPixelVary = nullptr;
  QLabel* LabMutate = nullptr;
  TColorShape* ColorDiv = nullptr;   // DPick
  TColorShape* ColorLow = nullptr;   // LPick
  TColorShape* ColorHigh = nullptr;  // HPick
  QPushButton* Chann_OK = nullptr;
  QPushButton* Chann_def = nullptr;

  // Controls from the channel group and the three colour records.
  void FormCreate();
  // The three labels follow the three sliders.
  void TrackTransChange();
  void ColorDivMouseDown();
  void ColorLowMouseDown();
  void ColorHighMouseDown();
  void Chann_defClick();
  // Controls back into the group and the records.
  void FormClose();

  // There is no Cancel: OK and the close box (and Escape) both keep what the
  // dialog shows; only OK counts as accepted.
  void done(int result) override;

private:
  TBrevantForm* form_;
};
