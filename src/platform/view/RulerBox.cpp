// The rulers beside the page view.
#include "platform/view/RulerBox.h"

#include <algorithm>
#include <cmath>

#include <QPaintEvent>
#include <QPainter>

#include "platform/Plane.h"
#include "platform/view/PageView.h"

namespace {

// Minor ticks run this many pixels in from the ruler's edge along the view; label ticks span the
// whole thickness.
constexpr int kMinorTickLength = 5;
// Fewest screen pixels allowed between minor ticks when TickFactor picks a multiple.
constexpr double kMinTickSpacing = 4.0;
// Room a label needs along the ruler before the next one.
constexpr double kMinLabelSpacingH = 36.0;
// The vertical ruler's label spacing, used in TickFactor in place of kMinLabelSpacingH.
constexpr double kMinLabelSpacingV = 30.0;

}  // namespace

RulerBox::RulerBox(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent),
      orientation_(orientation),
      background_(palette().color(QPalette::Window)),
      rulerColour_(0xC0, 0xDC, 0xC0),
      labelFrequency_(orientation == Qt::Horizontal ? 40.0 : 50.0) {
  if (orientation_ == Qt::Horizontal) {
    setFixedHeight(kHorizontalHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    setFixedWidth(kVerticalWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }
  // Allowed because paintEvent fills the whole exposed rectangle with the background before
  // drawing.
  setAttribute(Qt::WA_OpaquePaintEvent);
  QFont small = font();
  small.setPixelSize(9);
  setFont(small);
}

void RulerBox::SetBackgroundColor(const QColor& colour) {
  background_ = colour;
  update();
}

void RulerBox::SetRulerColor(const QColor& colour) {
  rulerColour_ = colour;
  update();
}

void RulerBox::SetFrequency(double units) {
  // The negated test also rejects NaN, so zero, negative, NaN or infinite values leave the old
  // frequency in place; it is a divisor in paintEvent's tick loops.
  if (!(units > 0.0) || !std::isfinite(units)) return;
  frequency_ = units;
  update();
}

void RulerBox::SetLabelFrequency(double units) {
  if (!(units > 0.0) || !std::isfinite(units)) return;
  labelFrequency_ = units;
  update();
}

void RulerBox::SetViewRange(double minimum, double maximum) {
  viewMin_ = minimum;
  viewMax_ = maximum;
  update();
}

void RulerBox::SetViewPosition(double units) {
  viewPos_ = units;
  update();
}

// SyncToView derives viewPos_ and viewMax_ from unitsPerPixel_, so both are recomputed here.
void RulerBox::SetUnitsPerPixel(double units) {
  if (!(units > 0.0) || !std::isfinite(units)) return;
  unitsPerPixel_ = units;
  SyncToView();
  update();
}

// With a view attached, the next SyncToView replaces this with the view's zoom.
void RulerBox::SetScale(double scale) {
  if (!(scale > 0.0) || !std::isfinite(scale)) return;
  scale_ = scale;
  update();
}

// Example: viewPos_ -15, scale_ 2, unitsPerPixel_ 1 puts unit 0 at ruler pixel 30; PixelToUnit
// below is the exact inverse.
double RulerBox::UnitToPixel(double units) const { return (units - viewPos_) * scale_ / unitsPerPixel_; }

double RulerBox::PixelToUnit(double pixel) const { return viewPos_ + pixel * unitsPerPixel_ / scale_; }

// Tries 1, 2 and 5 times each power of ten from 0.001 upward and returns the first that passes.
// Example: frequency 1, label frequency 40, 1 pixel per unit: 1 and 2 give ticks under 4 pixels
// apart, 5 gives 5-pixel ticks and 200-pixel labels, so 5. The 1e-9 slack lets a tick exactly one
// picture pixel wide pass despite rounding.
double RulerBox::TickFactor() const {
  const double pixelsPerUnit = scale_ / unitsPerPixel_;
  const double minLabel = orientation_ == Qt::Horizontal ? kMinLabelSpacingH : kMinLabelSpacingV;
  // The smallest 1-2-5 multiple whose ticks and labels have room and whose
  // ticks are no finer than a picture pixel.
  double decade = 0.001;
  for (int i = 0; i < 40; ++i, decade *= 10.0)
    for (double m : {1.0, 2.0, 5.0}) {
      const double k = m * decade;
      if (k * frequency_ * pixelsPerUnit >= kMinTickSpacing &&
          k * labelFrequency_ * pixelsPerUnit >= minLabel && k * frequency_ >= unitsPerPixel_ * (1 - 1e-9))
        return k;
    }
  // Only when no multiple passes in 40 decades: the decade past the last tried.
  return decade;
}

void RulerBox::SetView(PageView* view) {
  // Drops the old view's signal so only the current view drives the ruler.
  if (viewConnection_) disconnect(viewConnection_);
  view_ = view;
  if (view) viewConnection_ = connect(view, &PageView::viewChanged, this, &RulerBox::SyncToView);
  SyncToView();
}

void RulerBox::SyncToView() {
  // With no view the last set range and position stay as they were.
  if (!view_) return;
  const bool horizontal = orientation_ == Qt::Horizontal;
  const double s = view_->Zoom() / 100.0;
  // Where the picture's origin lies in this ruler's pixels.
  const QPoint vpOrigin = mapFromGlobal(view_->viewport()->mapToGlobal(QPoint(0, 0)));
  const QPointF zero = view_->BitmapToScreen(QPointF(0, 0));
  const double pixelOfZero = horizontal ? vpOrigin.x() + zero.x() : vpOrigin.y() + zero.y();
  const Plane* image = view_->Image();
  const int extent = image ? (horizontal ? image->Width() : image->Height()) : 0;
  scale_ = s;
  // viewPos_ is the unit at ruler pixel 0. Example: picture origin at ruler pixel 30, zoom 200%,
  // one unit per pixel gives -15.
  viewPos_ = -pixelOfZero / s * unitsPerPixel_;
  viewMin_ = 0.0;
  // A blank page gives an empty range, so paintEvent draws no coloured band.
  viewMax_ = extent * unitsPerPixel_;
  update();
}

void RulerBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  SyncToView();
}

void RulerBox::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  SyncToView();
}

void RulerBox::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  SyncToView();
}

void RulerBox::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const bool horizontal = orientation_ == Qt::Horizontal;
  const int length = horizontal ? width() : height();
  const int thickness = horizontal ? height() : width();
  p.fillRect(event->rect(), background_);

  // The picture's extent.
  const double a = std::clamp(UnitToPixel(viewMin_), -1.0, length + 1.0);
  const double b = std::clamp(UnitToPixel(viewMax_), -1.0, length + 1.0);
  if (b > a) {
    const int from = int(std::lround(a)), to = int(std::lround(b));
    p.fillRect(horizontal ? QRect(from, 0, to - from, thickness) : QRect(0, from, thickness, to - from), rulerColour_);
  }

  p.setPen(palette().color(QPalette::WindowText));
  // The edge along the view.
  if (horizontal)
    p.drawLine(0, thickness - 1, length - 1, thickness - 1);
  else
    p.drawLine(0, 0, 0, length - 1);

  const double k = TickFactor();
  const double step = frequency_ * k;
  const double labelStep = labelFrequency_ * k;
  // One pixel past each end, so ticks on the border pixels are drawn.
  const double u0 = PixelToUnit(-1.0), u1 = PixelToUnit(length + 1.0);

  // Indices rather than a running sum, so values stay exact far from zero.
  for (long long i = (long long)std::ceil(u0 / step), last = (long long)std::floor(u1 / step); i <= last; ++i) {
    const int at = int(std::lround(UnitToPixel(double(i) * step)));
    if (horizontal)
      p.drawLine(at, thickness - kMinorTickLength, at, thickness - 1);
    else
      p.drawLine(0, at, kMinorTickLength - 1, at);
  }

  // Labels start at the long tick and run away from the view's edge.
  const double labelRoom = labelStep * scale_ / unitsPerPixel_ - 3.0;
  const double u0Label = PixelToUnit(-labelRoom);
  for (long long i = (long long)std::ceil(u0Label / labelStep), last = (long long)std::floor(u1 / labelStep); i <= last;
       ++i) {
    const double value = double(i) * labelStep;
    const int at = int(std::lround(UnitToPixel(value)));
    // At most 8 significant digits, so rounding noise in value does not show.
    const QString text = QString::number(value, 'g', 8);
    if (horizontal) {
      p.drawLine(at, 0, at, thickness - 1);
      p.drawText(QRect(at + 2, 1, int(labelRoom), thickness - kMinorTickLength - 1), Qt::AlignLeft | Qt::AlignTop,
                 text);
    } else {
      p.drawLine(0, at, thickness - 1, at);
      p.drawText(QRect(2, at + 1, thickness - 3, int(labelRoom)), Qt::AlignLeft | Qt::AlignTop, text);
    }
  }
}
