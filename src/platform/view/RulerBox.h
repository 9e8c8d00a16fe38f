// A ruler beside the page view: ticks and labels in picture units that move
// with the view's zoom and scroll, the picture's extent in the ruler colour.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class PageView;

class RulerBox : public QWidget {
  Q_OBJECT

public:
  static constexpr int kHorizontalHeight = 30;
  static constexpr int kVerticalWidth = 31;

  // Horizontal rulers sit on top of the view, vertical ones on its right.
  explicit RulerBox(Qt::Orientation orientation, QWidget* parent = nullptr);

  Qt::Orientation Orientation() const { return orientation_; }

  // Outside the picture's extent.
  QColor BackgroundColor() const { return background_; }
  void SetBackgroundColor(const QColor& colour);
  // Over the picture's extent [ViewMinimum, ViewMaximum].
  QColor RulerColor() const { return rulerColour_; }
  void SetRulerColor(const QColor& colour);

  // Units between minor ticks and between labels (with a long tick) at
  // 100 %. Other zooms take a 1-2-5 multiple of both so that ticks and labels
  // neither crowd nor thin out.
  double Frequency() const { return frequency_; }
  void SetFrequency(double units);
  double LabelFrequency() const { return labelFrequency_; }
  void SetLabelFrequency(double units);

  // The picture's extent in units: 0 and its width or height.
  double ViewMinimum() const { return viewMin_; }
  double ViewMaximum() const { return viewMax_; }
  void SetViewRange(double minimum, double maximum);
  // The unit at the ruler's pixel 0 (its left or top edge).
  double ViewPosition() const { return viewPos_; }
  void SetViewPosition(double units);
  // Units per picture pixel (1: the ruler counts pixels).
  double UnitsPerPixel() const { return unitsPerPixel_; }
  void SetUnitsPerPixel(double units);
  // Screen pixels per picture pixel: zoom / 100.
  double Scale() const { return scale_; }
  void SetScale(double scale);

  // Ruler pixel of a unit and back, along the ruler.
  double UnitToPixel(double units) const;
  double PixelToUnit(double pixel) const;
  // The tick multiple in use at the current scale (1 at 100 %).
  double TickFactor() const;

  // Follows `view` (zoom, scroll, picture size, placement); null detaches.
  void SetView(PageView* view);
  // Reads the view's state now; called on its viewChanged.
  void SyncToView();

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  Qt::Orientation orientation_;
  QColor background_;
  QColor rulerColour_;
  double frequency_ = 10.0;
  double labelFrequency_;
  double viewMin_ = 0.0, viewMax_ = 0.0, viewPos_ = 0.0;
  double unitsPerPixel_ = 1.0;
  double scale_ = 1.0;
  QPointer<PageView> view_;
  QMetaObject::Connection viewConnection_;
};
