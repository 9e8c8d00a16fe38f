// What the object layer shows, drawn once at the view's zoom into an image
// that covers the viewport and a margin around it, and drawn again only
// where objects change, when the zoom changes or when the view scrolls
// past the margin: a repaint of the page costs a copy of what shows, and a
// picture however large at a zoom however high keeps two images (the one
// shown and the one a piece is drawn on) no larger than the window and
// its margin.
#pragma once

#include <memory>

#include <QDeadlineTimer>
#include <QImage>
#include <QRect>
#include <QRegion>

#include "platform/view/ObjectLayer.h"

class QPainter;

// Rectangles are in content pixels: the picture at the view's zoom, its
// top-left corner at (0, 0); viewport = content + the view's origin.
class ObjectCache {
public:
  // Holds nothing (a page without objects).
  void Release();
  // What `content` shows must be drawn again.
  void Dirty(const QRect& content);
  // Covers `view` at `scale` with `margin` pixels around it, keeping what
  // it has drawn where it can. False when no image could be made (then the
  // caller paints the layer itself).
  bool Cover(const QRect& view, double scale, int margin);
  // Draws what is pending, the part in `first` first, until the deadline
  // has passed; `drawn` gets what was finished. True when nothing is left.
  bool Render(const ObjectLayer& layer, const QRect& first, const QDeadlineTimer& deadline, QRegion* drawn);
  bool Pending() const { return job_ || !dirty_.isEmpty(); }
  // The image over the painter's viewport rectangle `exposed`.
  void Draw(QPainter& painter, QPoint origin, const QRect& exposed) const;
  // The content the image covers and what it holds, for measuring.
  QRect Covered() const { return rect_; }
  size_t Bytes() const { return size_t(image_.sizeInBytes() + piece_.sizeInBytes()); }

private:
  // `r` is a copy: it may come from the region it is taken out of.
  void StartJob(const ObjectLayer& layer, QRect r);

  QImage image_;  // premultiplied, transparent where no object shows
  QRect rect_;    // what it covers
  double scale_ = 0;
  QRegion dirty_;
  std::unique_ptr<ObjectLayer::PaintJob> job_;
  QRect jobRect_;
  QImage piece_;  // where the job draws, the image's size: jobRect_ and a margin around it
};
