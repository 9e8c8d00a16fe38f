// The clipboard as the program sees it: pictures in and out as 24-bit
// planes. One interface, so that the program reaches the system clipboard in
// one place and tests put a fake in its stead.
#pragma once

#include <memory>

class Plane;
class QImage;

class ImageClipboard {
public:
  virtual ~ImageClipboard() = default;
  // The picture on the clipboard as a new 24-bit plane; null when there is
  // none, when it is empty, or when it is larger than a picture file may be
  // (the same gate as a file's picture), or when memory is short.
  virtual std::unique_ptr<Plane> Image() = 0;
  // The plane's picture onto the clipboard; false when it could not be put
  // there (memory short for the clipboard's copy).
  virtual bool SetImage(const Plane& plane) = 0;
  virtual void Clear() = 0;
};

// The system clipboard (QClipboard of the GUI thread).
class SystemClipboard : public ImageClipboard {
public:
  std::unique_ptr<Plane> Image() override;
  bool SetImage(const Plane& plane) override;
  void Clear() override;
};

namespace clipboard {
// A picture of any format as a 24-bit plane (alpha dropped), under the file
// layer's size gate and memory budget; null when refused.
std::unique_ptr<Plane> PlaneFromImage(const QImage& image);
// A 24-bit plane as an upright QImage (its own copy of the pixels).
QImage ImageFromPlane(const Plane& plane);
}  // namespace clipboard
