// The page view widget and the frame that puts rulers around it.
#include "platform/view/PageView.h"

#include <algorithm>
#include <cmath>

#include <QGridLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScrollBar>

#include "platform/Plane.h"
#include "platform/view/RulerBox.h"

namespace {

QPoint FlooredPos(const QMouseEvent* event) {
  const QPointF p = event->position();
  return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

}  // namespace

PageView::PageView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // We paint every pixel of the viewport ourselves, margin included.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setBackgroundRole(QPalette::Window);
  viewport()->setMouseTracking(true);
  viewport()->setCursor(CrossCursor());
  // The owner opens its popups from mouseDown itself; no context menu events
  // and no deferral of the right button to a parent.
  setContextMenuPolicy(Qt::PreventContextMenu);
  viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
  UpdateScrollRanges();
}

PageView::~PageView() = default;

void PageView::SetImage(Plane* image) {
  image_ = image;
  UpdateScrollRanges();
  viewport()->update();
  emit viewChanged();
}

void PageView::SetZoom(double percent) {
  if (!std::isfinite(percent)) return;
  percent = std::clamp(percent, kMinZoom, kMaxZoom);
  if (percent == zoom_) return;
  // The picture point under the viewport centre, kept there after the change.
  const QSize vpBefore = viewport()->size();
  const QPoint offBefore = ImageOffset();
  const QPoint scroll = ViewOrigin();
  const double oldScale = Scale();
  const double px = (vpBefore.width() / 2.0 + scroll.x() - offBefore.x()) / oldScale;
  const double py = (vpBefore.height() / 2.0 + scroll.y() - offBefore.y()) / oldScale;

  zoom_ = percent;
  UpdateScrollRanges();  // may show or hide bars and so resize the viewport

  const QSize vp = viewport()->size();
  const QPoint off = ImageOffset();
  const double s = Scale();
  horizontalScrollBar()->setValue(int(std::lround(px * s - vp.width() / 2.0 + off.x())));
  verticalScrollBar()->setValue(int(std::lround(py * s - vp.height() / 2.0 + off.y())));
  viewport()->update();
  emit viewChanged();
}

QPoint PageView::ViewOrigin() const {
  return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void PageView::SetViewOrigin(int x, int y) {
  horizontalScrollBar()->setValue(x);
  verticalScrollBar()->setValue(y);
}

void PageView::SetCentered(bool centered) {
  if (centered == centered_) return;
  centered_ = centered;
  viewport()->update();
  emit viewChanged();
}

void PageView::SetScrollBarsVisible(bool visible) {
  barsVisible_ = visible;
  const Qt::ScrollBarPolicy policy = visible ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  setHorizontalScrollBarPolicy(policy);
  setVerticalScrollBarPolicy(policy);
  UpdateScrollRanges();
}

QSize PageView::ContentSize() const {
  if (!image_) return QSize(0, 0);
  // Round up so the last, partly shown pixel column can be scrolled to.
  const double s = Scale();
  return QSize(int(std::ceil(image_->Width() * s - 1e-9)), int(std::ceil(image_->Height() * s - 1e-9)));
}

QPoint PageView::ImageOffset() const {
  if (!centered_) return QPoint(0, 0);
  const QSize c = ContentSize();
  const QSize vp = viewport()->size();
  return QPoint(std::max(0, (vp.width() - c.width()) / 2), std::max(0, (vp.height() - c.height()) / 2));
}

QPoint PageView::ScreenToBitmap(QPoint viewportPos) const {
  const QPoint v = viewportPos + ViewOrigin() - ImageOffset();
  const double f = 100.0 / zoom_;
  return QPoint(int(std::floor(v.x() * f)), int(std::floor(v.y() * f)));
}

QPointF PageView::BitmapToScreen(QPointF bitmapPos) const {
  return bitmapPos * Scale() - QPointF(ViewOrigin() - ImageOffset());
}

QRect PageView::ViewportRectOf(const QRect& bitmapRect) const {
  if (!image_) return QRect();
  const QRect r = bitmapRect.normalized() & QRect(0, 0, image_->Width(), image_->Height());
  if (r.isEmpty()) return QRect();
  const double s = Scale();
  const QPoint o = ImageOffset() - ViewOrigin();
  // The painter samples at pixel centres while ScreenToBitmap floors the
  // corner; both fall inside [floor, ceil) of the scaled edges, and a pixel
  // of slack each side covers the rasterizer's fixed-point rounding.
  const int left = int(std::floor(r.x() * s)) + o.x() - 1;
  const int top = int(std::floor(r.y() * s)) + o.y() - 1;
  const int right = int(std::ceil((r.x() + r.width()) * s)) + o.x() + 1;
  const int bottom = int(std::ceil((r.y() + r.height()) * s)) + o.y() + 1;
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & viewport()->rect();
}

void PageView::UpdateBitmapRect(const QRect& bitmapRect) {
  const QRect r = ViewportRectOf(bitmapRect);
  if (!r.isEmpty()) viewport()->update(r);
}

void PageView::UpdateAll() { viewport()->update(); }

void PageView::SetOverlayPainter(OverlayPainter painter) {
  overlay_ = std::move(painter);
  viewport()->update();
}

QCursor PageView::CrossCursor() {
  constexpr int kSize = 32, kCentre = 15, kHole = 3, kArm = 11;
  QImage img(kSize, kSize, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  auto arms = [&](QRgb colour, int halfWidth, int from, int to) {
    for (int d = from; d <= to; ++d)
      for (int w = -halfWidth; w <= halfWidth; ++w) {
        img.setPixel(kCentre + d, kCentre + w, colour);
        img.setPixel(kCentre - d, kCentre + w, colour);
        img.setPixel(kCentre + w, kCentre + d, colour);
        img.setPixel(kCentre + w, kCentre - d, colour);
      }
  };
  arms(qRgba(255, 255, 255, 255), 1, kHole - 1, kArm + 1);
  arms(qRgba(0, 0, 0, 255), 0, kHole, kArm);
  return QCursor(QPixmap::fromImage(img), kCentre, kCentre);
}

void PageView::UpdateScrollRanges() {
  const QSize c = ContentSize();
  const QSize vp = viewport()->size();
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  h->setRange(0, std::max(0, c.width() - vp.width()));
  v->setRange(0, std::max(0, c.height() - vp.height()));
  h->setPageStep(std::max(1, vp.width()));
  v->setPageStep(std::max(1, vp.height()));
  h->setSingleStep(std::max(1, vp.width() / 20));
  v->setSingleStep(std::max(1, vp.height() / 20));
}

void PageView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect exposed = event->rect();
  const QColor face = palette().color(QPalette::Window);

  if (!image_ || image_->Width() <= 0 || image_->Height() <= 0) {
    painter.fillRect(exposed, face);
  } else {
    const int w = image_->Width(), h = image_->Height();
    const double s = Scale();
    const QPoint o = ImageOffset() - ViewOrigin();
    const QRect outer(o, ContentSize());
    // Only pixels the picture covers entirely skip the margin fill; the last
    // partial column and row get the face first and the picture over it.
    const QRect inner(o, QSize(int(std::floor(w * s)), int(std::floor(h * s))));
    for (const QRect& r : QRegion(exposed).subtracted(QRegion(inner))) painter.fillRect(r, face);

    const QRect area = exposed & outer;
    if (!area.isEmpty()) {
      // The picture pixels behind the exposed area. The painter clamps its
      // samples to this source rectangle, so a rounding slip at its edge
      // would repeat an edge pixel: a pixel of slack each side rules it out.
      const int bx0 = std::max(0, int(std::floor((area.left() - o.x()) / s)) - 1);
      const int bx1 = std::min(w, int(std::floor((area.right() + 1 - o.x()) / s)) + 1);
      const int by0 = std::max(0, int(std::floor((area.top() - o.y()) / s)) - 1);
      const int by1 = std::min(h, int(std::floor((area.bottom() + 1 - o.y()) / s)) + 1);
      if (bx1 > bx0 && by1 > by0) {
        // The plane is stored bottom-up: flip it with the transform rather
        // than a copy. In this frame memory row r spans y in [r, r + 1].
        // Nearest sampling at every zoom: blocks when magnified, and a
        // smoothing filter when reduced would cost far more than the dab it
        // shows.
        painter.save();
        painter.setClipRect(area);
        painter.translate(o.x(), o.y() + h * s);
        painter.scale(s, -s);
        const QRectF src(bx0, h - by1, bx1 - bx0, by1 - by0);
        painter.drawImage(src, image_->View(), src);
        painter.restore();
      }
    }
  }

  if (overlay_) overlay_(painter, *this);
}

void PageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollRanges();
  emit viewChanged();
}

void PageView::scrollContentsBy(int dx, int dy) {
  viewport()->scroll(dx, dy);
  emit viewChanged();
}

void PageView::mousePressEvent(QMouseEvent* event) {
  emit mouseDown(event->button(), event->modifiers(), FlooredPos(event));
  event->accept();
}

void PageView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt replaces the second press by a double click; the owner sees presses.
  emit mouseDown(event->button(), event->modifiers(), FlooredPos(event));
  event->accept();
}

void PageView::mouseMoveEvent(QMouseEvent* event) {
  emit mouseMove(event->buttons(), event->modifiers(), FlooredPos(event));
  event->accept();
}

void PageView::mouseReleaseEvent(QMouseEvent* event) {
  emit mouseUp(event->button(), event->modifiers(), FlooredPos(event));
  event->accept();
}

PageFrame::PageFrame(QWidget* parent)
    : QWidget(parent),
      view_(new PageView(this)),
      hRuler_(new RulerBox(Qt::Horizontal, this)),
      vRuler_(new RulerBox(Qt::Vertical, this)) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->addWidget(hRuler_, 0, 0);
  grid->addWidget(view_, 1, 0);
  grid->addWidget(vRuler_, 1, 1);
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(0, 1);
  hRuler_->SetView(view_);
  vRuler_->SetView(view_);
}

void PageFrame::SetHRulerVisible(bool visible) { hRuler_->setVisible(visible); }
void PageFrame::SetVRulerVisible(bool visible) { vRuler_->setVisible(visible); }
