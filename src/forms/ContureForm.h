// "Contour Setup ...": builds the document's contour in one of seven styles,
// shows it, sets how strong an edge must be to stop the brush and whether it
// stops the brush at all, and clears it.
#pragma once

#include <array>

#include <QDialog>

#include "painting/Contour.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TxTrackBar;
class TBrevantForm;

class TContureForm : public QDialog {
  Q_OBJECT
public:
  static constexpr int kPercentMin = 0, kPercentMax = 100;
  static constexpr int kGrayDefault = 33, kToleranceDefault = 20;

  explicit TContureForm(TBrevantForm* form);

  QCheckBox* ContureClip = nullptr;
  // In the order of contour::kStyles; the group's ids are the radios' Tags.
  std::array<QRadioButton*, contour::kStyleCount> Styles{};
  QButtonGroup* StyleGroup = nullptr;
  TxTrackBar* TrackGray = nullptr;
  TxTrackBar* TrackTol = nullptr;
  QLabel* LabGray = nullptr;
  QLabel* LabTol = nullptr;
  QPushButton* SpeedButton1 = nullptr;  // "Grayscale": the grey slider to its default
  QPushButton* SpeedButton2 = nullptr;  // "Tolerance": the tolerance slider to its default
  QGroupBox* ContureBox2 = nullptr;
  QLabel* ImageConture = nullptr;  // the 150 x 150 preview
  QLabel* Note = nullptr;
  QPushButton* Conture_CR = nullptr;
  QPushButton* Conture_OK = nullptr;
  QPushButton* Conture_CLR = nullptr;

  // The code of the checked style (the weighted sum of the radios); 0 when
  // none is checked.
  int CheckedCode() const;

  void FormCreate();
  void TrackGrayChange();
  void TrackTolChange();
  // With an image: the contour of the checked style, shown.
  void Conture_CRClick();
  // Stores the group; with an image the threshold from the tolerance, and
  // without one the dialog ends as cancelled.
  void Conture_OKClick();
  // With an image: the contour and its state cleared.
  void Conture_CLRClick();
  // With an image, however the dialog ends: the status text.
  void done(int result) override;

private:
  // The current contour scaled into the preview, or the empty preview.
  void ShowPreview();
  TBrevantForm* form_;
};
