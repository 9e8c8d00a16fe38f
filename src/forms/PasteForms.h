// "Paste Resized" and "Paste positioned": the clipboard picture into an
// existing picture (the current image or a sequence frame), scaled to its
// size or placed at a corner or the middle, optionally with a transparent
// colour. Each dialog lives for one paste and remembers nothing.
#pragma once

#include <QDialog>
#include <memory>

#include "image/Paste.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class Plane;
class TBrevantForm;

// What both dialogs share: the picture read at creation, the four size
// labels and the two buttons.
class TPasteForm : public QDialog {
  Q_OBJECT
public:
  int32_t ClipWidth = 0, ClipHeight = 0;
  int32_t Destination = ptImage;
  std::unique_ptr<Plane> ClipBmp;
  Plane* TargetBmp = nullptr;

  QLabel* Clip_width_lab = nullptr;
  QLabel* Clip_height_lab = nullptr;
  QLabel* Dest_width_lab = nullptr;
  QLabel* Dest_height_lab = nullptr;
  QPushButton* App2OK = nullptr;
  QPushButton* App2NOK = nullptr;

  ~TPasteForm() override;

protected:
  TPasteForm(TBrevantForm* form, const char* caption);
  // The clipboard's picture; ClipWidth 0 when there is none.
  void FormCreate();
  // The size labels; true when the target has the picture's size.
  bool ShowSizes();
  // The paste as one undo step for the image, a plain write for a frame.
  // `paint` writes the picture into the target.
  template <class Paint>
  void PasteInto(Paint paint);

  TBrevantForm* form_;
  QVBoxLayout* choices_ = nullptr;  // where each dialog puts its groups
};

class TPasteResized : public TPasteForm {
  Q_OBJECT
public:
  explicit TPasteResized(TBrevantForm* form);

  QGroupBox* GroupBox1 = nullptr;
  QRadioButton* InterNN = nullptr;
  QRadioButton* InterCubic = nullptr;
  QRadioButton* InterLinear = nullptr;
  QRadioButton* InterSuper = nullptr;

  void FormShow();
  void App2OKClick();
  int Interpolation() const;

protected:
  void showEvent(QShowEvent* e) override;
};

class TPastePositioned : public TPasteForm {
  Q_OBJECT
public:
  explicit TPastePositioned(TBrevantForm* form);

  QGroupBox* GroupBox1 = nullptr;
  QRadioButton* TopLeft_rbt = nullptr;
  QRadioButton* TopRight_rbt = nullptr;
  QRadioButton* BottomLeft_rbt = nullptr;
  QRadioButton* BottomRight_rbt = nullptr;
  QRadioButton* Center_rbt = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QRadioButton* TransNOP = nullptr;
  QRadioButton* TransAUTO = nullptr;
  QRadioButton* TransBACK = nullptr;

  void FormShow();
  void App2OKClick();
  paste::Corner Corner() const;

protected:
  void showEvent(QShowEvent* e) override;
};
