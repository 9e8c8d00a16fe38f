// Shared helpers of the layer's units; not for callers of the layer.
#pragma once

#include "platform/ipl/ipl.h"

namespace ipl_detail {

struct Rect {
  int x, y, w, h, coi;
};

// Records the status and returns it.
IplStatus Fail(IplStatus s);
// Bytes per pixel (8u and 32f images).
int PixelBytes(const IplImage* img);
// The region of interest of img (the whole image without one); false when it
// does not fit the image or names a channel the image lacks.
bool Region(const IplImage* img, Rect& r);

}  // namespace ipl_detail
