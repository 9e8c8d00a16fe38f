// The page view's image of its object layer.
#include "platform/view/ObjectCache.h"

#include <QPainter>

void ObjectCache::Release() {
  image_ = QImage();
  rect_ = QRect();
  scale_ = 0;
  dirty_ = QRegion();
  job_.reset();
  piece_ = QImage();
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

namespace {

// A piece is drawn with this much more around it than it keeps: where the
// painter clips a figure, its pixels may fall a little otherwise than
// where it does not, and that edge stays out of what is kept.
constexpr int kPieceMargin = 8;

}  // namespace

void ObjectCache::StartJob(const ObjectLayer& layer, QRect r) {
  dirty_ -= r;
  jobRect_ = r;
  // The piece is drawn in the image's own frame (a figure's pixels may
  // move with the frame it is drawn in), on a second image of its size.
  if (piece_.size() != image_.size()) {
    piece_ = QImage(image_.size(), QImage::Format_ARGB32_Premultiplied);
    if (piece_.isNull()) {
      Release();
      return;
    }
  }
  const QRect local = r.adjusted(-kPieceMargin, -kPieceMargin, kPieceMargin, kPieceMargin).translated(-rect_.topLeft()) &
                      piece_.rect();
  {
    QPainter painter(&piece_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(local, Qt::transparent);
  }
  job_ = std::make_unique<ObjectLayer::PaintJob>(layer, scale_, QPointF(-rect_.left(), -rect_.top()), local);
}

bool ObjectCache::Render(const ObjectLayer& layer, const QRect& first, const QDeadlineTimer& deadline, QRegion* drawn) {
  if (image_.isNull()) return true;
  for (;;) {
    if (!job_) {
      if (dirty_.isEmpty()) return true;
      // The rectangles of the part asked for first, then those of the rest:
      // each looks up only the objects near it, so a strip that a scroll
      // brings in costs what lies in that strip.
      const QRegion wanted = dirty_ & first;
      StartJob(layer, wanted.isEmpty() ? *dirty_.begin() : *wanted.begin());
      if (!job_) return true;
    }
    bool done = false;
    {
      QPainter painter(&piece_);
      done = job_->Run(painter, deadline);
    }
    // What is drawn so far shows, the piece's margin left out.
    {
      const QRect kept = jobRect_.translated(-rect_.topLeft());
      QPainter painter(&image_);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.drawImage(kept.topLeft(), piece_, kept);
    }
    if (!done) return false;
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
