// "Create new image...": the size and background of a new blank image.
#pragma once

#include <QDialog>

class QComboBox;
class QPushButton;
class QSpinBox;
class TBrevantForm;

class TNewImage : public QDialog {
  Q_OBJECT
public:
  explicit TNewImage(TBrevantForm* form);

  QSpinBox* EdWidth = nullptr;
  QSpinBox* EdHeight = nullptr;
  QComboBox* ComboBack = nullptr;
  QPushButton* ButOK = nullptr;
  QPushButton* ButCancel = nullptr;

  void ButOKClick();

private:
  TBrevantForm* form_;
};
