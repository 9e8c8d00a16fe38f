// "Edit Palette": the 256 palette colours as a 16 x 16 grid of squares; a
// click selects one, a double click gives it a new colour.
#pragma once

#include <array>
#include <functional>

#include <QDialog>
#include <QRect>
#include <QWidget>

#include "shell/Records.h"

class QLabel;
class QPushButton;
class TBrevantForm;

// A plain surface whose painting and mouse presses the dialog supplies.
class PaintSurface : public QWidget {
public:
  using QWidget::QWidget;
  std::function<void(QPainter&)> OnPaint;
  std::function<void(QPoint, bool doubleClick)> OnPress;
  std::function<void(QPoint)> OnMove;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
};

class TPaletteForm : public QDialog {
  Q_OBJECT
public:
  static constexpr int kCell = 24;    // side of a square, in paint-box pixels
  static constexpr int kBoxSide = 390;

  explicit TPaletteForm(TBrevantForm* form);

  // The entry under a paint-box point. The grid covers 385 x 385 pixels of
  // the box; a point in the strip beyond it belongs to the last column or
  // row, so that every point of the box names one of the 256 entries.
  static int IndexAt(QPoint p);
  // The square of entry i, frame included, in paint-box pixels.
  static QRect SquareOf(int index);

  // The dialog's own copy of the palette; the caller takes it on OK.
  std::array<TColor, 256> Colors{};
  int SelIndex = 0;
  QRect Frame;          // the selection frame
  QPoint LastMousePos;  // over the paint box

  PaintSurface* PaintBox1 = nullptr;
  QLabel* I_lab = nullptr;
  QLabel* C_lab = nullptr;
  QPushButton* Palette_OK = nullptr;
  QPushButton* Palette_Cancel = nullptr;

  void PaintBox1Click(QPoint p);
  void PaintBox1DblClick(QPoint p);
  void SetLabels();

private:
  void PaintGrid(QPainter& painter) const;
  TBrevantForm* form_;
};
