// The slider control.
#include "shell/TxTrackBar.h"

#include <QPainter>
#include <QStyleOptionSlider>

// A slider whose vertical form puts its minimum at the top, and which can paint a highlighted
// selection range over its groove. The constructor and setOrientation both reapply the direction;
// the selection state set by SetEnableSelRange and SetSelRange is drawn by paintEvent on top of
// the base slider.
TxTrackBar::TxTrackBar(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
  ApplyDirection();
}

void TxTrackBar::setOrientation(Qt::Orientation orientation) {
  QSlider::setOrientation(orientation);
  ApplyDirection();
}

void TxTrackBar::ApplyDirection() {
  // Users of the design expect the minimum of a vertical bar at the top, and
  // the keys and wheel to move the same way.
  const bool vertical = orientation() == Qt::Vertical;
  setInvertedAppearance(vertical);
  setInvertedControls(vertical);
}

void TxTrackBar::SetEnableSelRange(bool enable) {
  if (enable == enableSelRange_) return;
  enableSelRange_ = enable;
  // Only a real change of the flag is counted, because a repeated call with the same value returns
  // early.
  ++recreations_;
  update();
}

void TxTrackBar::SetSelRange(int start, int end) {
  selStart_ = start;
  selEnd_ = end;
  if (enableSelRange_) update();
}

void TxTrackBar::paintEvent(QPaintEvent* event) {
  QSlider::paintEvent(event);
  // An empty or reversed range, with end at or before start, draws nothing.
  if (!enableSelRange_ || selEnd_ <= selStart_) return;
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
  const bool vertical = orientation() == Qt::Vertical;
  const int span = vertical ? groove.height() : groove.width();
  auto pos = [&](int v) {
    // opt.upsideDown carries the slider's own inversion, so the strip lands where the handle would
    // for the same value; with range 0..100 and a 200-pixel span, value 25 maps 50 pixels along.
    return QStyle::sliderPositionFromValue(minimum(), maximum(), v, span, opt.upsideDown);
  };
  const int a = pos(selStart_), b = pos(selEnd_);
  QPainter p(this);
  p.setPen(Qt::NoPen);
  p.setBrush(palette().highlight());
  // A 4-pixel strip centred on the groove; min and abs keep it correct whichever end maps lower.
  if (vertical)
    p.drawRect(QRect(groove.center().x() - 2, groove.top() + std::min(a, b), 4, std::abs(b - a)));
  else
    p.drawRect(QRect(groove.left() + std::min(a, b), groove.center().y() - 2, std::abs(b - a), 4));
}
