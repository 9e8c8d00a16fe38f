// The system clipboard behind the program's picture interface.
#include "image/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <cstring>

#include "platform/Plane.h"
#include "platform/imagefile/ImageFile.h"

namespace clipboard {

std::unique_ptr<Plane> PlaneFromImage(const QImage& image) {
  // A null or empty picture gives null before any size check.
  if (image.isNull() || image.width() < 1 || image.height() < 1) return nullptr;
  const int w = image.width(), h = image.height();
  // Refused before any conversion allocates: a clipboard picture is outside
  // input like a file's.
  if (!Plane::SizeAllowed(w, h) || !imagefile::FitsMemoryBudget(2 * Plane::BytesFor(w, h, Plane::Rgb24)))
    return nullptr;
  // BGR888 gives three bytes a pixel in the plane's byte order, so each row is copied as w x 3
  // bytes and the scan line's padding is left behind. The budget above counts twice the plane's
  // bytes, since the converted copy and the plane are held at once.
  const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
  if (bgr.isNull()) return nullptr;
  std::unique_ptr<Plane> plane = Plane::Create(w, h, Plane::Rgb24);
  if (!plane) return nullptr;
  for (int y = 0; y < h; ++y) std::memcpy(plane->PictureRow(y), bgr.constScanLine(y), size_t(w) * 3);
  return plane;
}

// Flipped top to bottom to make it upright; mirrored returns a new image.
QImage ImageFromPlane(const Plane& plane) { return plane.View().mirrored(false, true); }

}  // namespace clipboard

std::unique_ptr<Plane> SystemClipboard::Image() {
  return clipboard::PlaneFromImage(QGuiApplication::clipboard()->image());
}

bool SystemClipboard::SetImage(const Plane& plane) {
  const QImage image = clipboard::ImageFromPlane(plane);
  // A null image leaves the clipboard unchanged.
  if (image.isNull()) return false;
  QGuiApplication::clipboard()->setImage(image);
  return true;
}

void SystemClipboard::Clear() { QGuiApplication::clipboard()->clear(); }
