// The page view's image of its object layer.
#include "platform/view/ObjectCache.h"

#include <QPainter>

void ObjectCache::Release() {
  image_ = QImage();
  rect_ = QRect();
  scale_ = 0;
  dirty_ = QRegion();
  job_.reset();
}

void ObjectCache::Dirty(const QRect& content) {
  const QRect r = content & rect_;
  if (!r.isEmpty()) dirty_ += r;
}

bool ObjectCache::Cover(const QRect& view, double scale, int margin) {
  if (!image_.isNull() && scale == scale_ && rect_.contains(view)) return true;
  const QRect want = view.adjusted(-margin, -margin, margin, margin);
  QImage next(want.size(), QImage::Format_ARGB32_Premultiplied);
  if (next.isNull()) {
    Release();
    return false;
  }
  next.fill(Qt::transparent);
  QRegion dirty(want);
  if (!image_.isNull() && scale == scale_) {
    // What is drawn moves along; a slice half done is drawn again whole.
    const QRect kept = rect_ & want;
    if (!kept.isEmpty()) {
      QPainter p(&next);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.drawImage(kept.topLeft() - want.topLeft(), image_, kept.translated(-rect_.topLeft()));
      dirty -= kept;
      dirty += dirty_ & kept;
      if (job_) dirty += jobRect_ & kept;
    }
  }
  job_.reset();
  image_ = std::move(next);
  rect_ = want;
  scale_ = scale;
  dirty_ = dirty;
  return true;
}

void ObjectCache::StartJob(QPainter& painter, const ObjectLayer& layer, const QRect& r) {
  dirty_ -= r;
  jobRect_ = r;
  const QRect local = r.translated(-rect_.topLeft());
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(local, Qt::transparent);
  painter.restore();
  job_ = std::make_unique<ObjectLayer::PaintJob>(layer, scale_, QPointF(-rect_.left(), -rect_.top()), local);
}

bool ObjectCache::Render(const ObjectLayer& layer, const QRect& first, const QDeadlineTimer& deadline, QRegion* drawn) {
  if (image_.isNull()) return true;
  QPainter painter(&image_);
  for (;;) {
    if (!job_) {
      if (dirty_.isEmpty()) return true;
      // One slice for the part asked for first, then one for the rest:
      // whole rectangles, so that objects across several pieces of what is
      // pending are looked up once.
      const QRect wanted = (dirty_ & first).boundingRect();
      StartJob(painter, layer, wanted.isEmpty() ? dirty_.boundingRect() : wanted);
    }
    if (!job_->Run(painter, deadline)) return false;
    if (drawn) *drawn += jobRect_;
    job_.reset();
    if (deadline.hasExpired() && !dirty_.isEmpty()) return false;
  }
}

void ObjectCache::Draw(QPainter& painter, QPoint origin, const QRect& exposed) const {
  if (image_.isNull()) return;
  const QRect target = rect_.translated(origin) & exposed;
  if (target.isEmpty()) return;
  painter.drawImage(target.topLeft(), image_, target.translated(-origin - rect_.topLeft()));
}
