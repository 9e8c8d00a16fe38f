// Pasting the clipboard picture into a picture that already exists: scaled
// to its size, or at its own size in a corner or the middle, optionally with
// one colour left out. Pure pixel work on 24-bit planes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

class Plane;

// What a paste writes into: the current document's committed picture or a
// frame of a sequence.
enum PasteTarget : int32_t { ptImage = 0, ptFrame = 1 };

namespace paste {

// Where the picture goes, in the order of the dialog's buttons.
enum Corner : int { TopLeft = 0, TopRight, BottomLeft, BottomRight, Centered };

struct Point {
  int x = 0, y = 0;
};

// The picture's top-left corner on the target, y growing downwards; a
// negative coordinate cuts the picture at the left or top.
Point Origin(Corner corner, int targetW, int targetH, int pictureW, int pictureH);

// A 3-byte colour (B, G, R as the planes hold it).
struct Key {
  uint8_t b = 0, g = 0, r = 0;
};
// The colour of the picture's bottom-left pixel: what "Auto" leaves out.
Key BottomLeftKey(const Plane& picture);

// The picture drawn with its top-left corner at `at` (y downwards) on the
// target, cut at the target's edges; pixels exactly of `key` leave the target
// as it was. False (nothing drawn) unless both are 24-bit.
bool Draw(const Plane& picture, Plane& target, Point at, std::optional<Key> key = std::nullopt);

// The picture scaled to the target's size by the image layer with one of its
// interpolation codes. False unless both are 24-bit, and when the layer
// fails (the target may then hold part of the result).
bool Resize(const Plane& picture, Plane& target, int interpolation);

// The picture scaled to width x height in a plane of its own, so that what
// it goes into is written only once it is whole; null when memory for it
// is short or the layer fails.
std::unique_ptr<Plane> Scaled(const Plane& picture, int width, int height, int interpolation);

}  // namespace paste
