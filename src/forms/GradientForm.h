// "Palette Settings...": the palette as a vertical bar, a chosen entry that
// takes a new colour and spreads it over its neighbours, and the user
// palette files.
#pragma once

#include <functional>

#include <QColor>
#include <QDialog>
#include <QWidget>

#include "shell/Userfiles.h"

class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class PaintSurface;
class TxTrackBar;
class TBrevantForm;

// Entry n has just taken a new colour E: every other entry is blended with
// E, keeping more of its old colour the farther it lies from n. Below n the
// old colour's weight falls linearly, (n - i) / n, or quadratically,
// (n^2 - i^2) / n^2; above n always linearly, (i - n) / (256 - n), so that
// entry 255 keeps a little of E too. Single precision, ties to even.
void SpreadPaletteColor(PaletteStru& palette, int n, bool linearFall);

// A hue and saturation field with a value strip at its right; a click picks,
// a double click hands the picked colour on.
class HsvBox : public QWidget {
public:
  explicit HsvBox(QWidget* parent = nullptr);
  QColor Color() const { return QColor::fromHsv(hue_, sat_, val_); }
  void SetColor(const QColor& c);
  std::function<void(const QColor&)> OnDoubleClick;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
  static constexpr int kStrip = 14;
  void PickAt(QPoint p);
  int FieldWidth() const { return std::max(1, width() - kStrip - 2); }
  int hue_ = 0, sat_ = 0, val_ = 255;
};

class TGradientForm : public QDialog {
  Q_OBJECT
public:
  explicit TGradientForm(TBrevantForm* form);

  PaintSurface* GradientBar = nullptr;  // row y shows entry 255 - y
  TxTrackBar* GradientTrack = nullptr;  // 0..255: the row of the chosen entry
  QSpinBox* GradientIndex = nullptr;    // 0..255: the chosen entry
  PaintSurface* GradientShape = nullptr;
  QLabel *Red_lab = nullptr, *Green_lab = nullptr, *Blue_lab = nullptr;
  HsvBox* GradientHSV = nullptr;
  QRadioButton* GradientBtn1 = nullptr;  // "Linear fall"
  QRadioButton* GradientBtn2 = nullptr;  // "Quadratic fall"
  QListWidget* Grad_LB2 = nullptr;
  QPushButton* Grad_btn1 = nullptr;  // "Edit Palette"
  QPushButton* Grad_btn2 = nullptr;  // "Save Palette"
  QPushButton* Gradient_OK = nullptr;
  QPushButton* GradientDef = nullptr;

  // The colour the shape shows (the chosen entry's, or the one just given).
  QColor ShapeColor() const { return shapeColor_; }

  void GradientTrackChange(int p);
  void GradientIndexChange(int v);
  void GradientBarMouseDown(QPoint p);
  void GradientShapeClick();
  void GradientHSVDblClick(const QColor& c);
  void GradientDefClick();
  void Grad_LB2Click();
  void Grad_btn1Click();
  void Grad_btn2Click();
  void Gradient_OKClick();

private:
  // Shape, HSV box and labels show entry `index`.
  void ShowEntry(int index);
  // The chosen entry takes colour c and spreads it; the bar is repainted.
  void GiveColor(const QColor& c);
  void PaintBar(QPainter& painter) const;
  int KvpList() const;

  TBrevantForm* form_;
  QColor shapeColor_;
};
