/*
 * Placement, clipped drawing and scaling of 24-bit planes for pasting. Origin gives the point that
 * Draw takes; Scaled makes a fresh plane, fills it through Resize and hands it out only when the
 * resampler succeeded.
 */
#include "image/Paste.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/Plane.h"
#include "platform/ipl/ipl.h"

namespace paste {

Point Origin(Corner corner, int targetW, int targetH, int pictureW, int pictureH) {
  const int dx = targetW - pictureW, dy = targetH - pictureH;
  switch (corner) {
    case TopLeft: return {0, 0};
    case TopRight: return {dx, 0};
    case BottomLeft: return {0, dy};
    case BottomRight: return {dx, dy};
    // Example: a target of 100 x 80 and a picture of 30 x 20 give {35, 30}; a picture larger than
    // the target gives negative values.
    case Centered: return {dx / 2, dy / 2};  // toward zero, as integer division is
  }
  return {0, 0};
}

Key BottomLeftKey(const Plane& picture) {
  // Rows run bottom-up: the first row is the picture's bottom one.
  const uint8_t* p = picture.Row(0);
  return {p[0], p[1], p[2]};
}

bool Draw(const Plane& picture, Plane& target, Point at, std::optional<Key> key) {
  if (picture.PlaneKind() != Plane::Rgb24 || target.PlaneKind() != Plane::Rgb24) return false;
  // Columns left of the target are skipped and the run stops at the target's right edge: at.x =
  // -5, a picture 30 wide and a target 20 wide give x0 = 5 and x1 = 25.
  const int x0 = std::max(0, -at.x), x1 = std::min(picture.Width(), target.Width() - at.x);
  const int y0 = std::max(0, -at.y), y1 = std::min(picture.Height(), target.Height() - at.y);
  // When no column is visible, nothing is drawn, yet the call still counts as success.
  if (x0 >= x1) return true;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* s = picture.PictureRow(y) + 3 * x0;
    uint8_t* d = target.PictureRow(y + at.y) + 3 * (int64_t(at.x) + x0);
    if (!key) {
      std::memcpy(d, s, size_t(x1 - x0) * 3);
      continue;
    }
    for (int x = x0; x < x1; ++x, s += 3, d += 3)
      if (s[0] != key->b || s[1] != key->g || s[2] != key->r) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
  }
  return true;
}

bool Resize(const Plane& picture, Plane& target, int interpolation) {
  if (picture.PlaneKind() != Plane::Rgb24 || target.PlaneKind() != Plane::Rgb24) return false;
  // The resampler's own work memory may be short too: it then throws.
  try {
    return iplResize(picture.Ipl(), target.Ipl(), target.Width(), picture.Width(), target.Height(), picture.Height(),
                     interpolation) == IplStatus::Ok;
  } catch (const std::exception&) {
    return false;
  }
}

std::unique_ptr<Plane> Scaled(const Plane& picture, int width, int height, int interpolation) {
  auto scaled = Plane::Create(width, height, Plane::Rgb24);
  // A failed resize drops the partly written plane along with its pointer.
  if (!scaled || !Resize(picture, *scaled, interpolation)) return nullptr;
  return scaled;
}

}  // namespace paste
