// Colour reduction: a palette of at most 256 colours for a 24-bit picture,
// and the picture mapped onto it, with or without Floyd-Steinberg dither.
// Used by the GIF writer and by the command that decreases an image's colours.
//
// A picture with no more distinct colours than asked for keeps exactly those
// colours (the mapping is then lossless). Otherwise the palette comes from a
// variance-minimising median cut over a 5-bit-per-channel histogram, refined
// by a few k-means passes over the histogram cells; each pixel is then mapped
// to its truly nearest palette colour (squared RGB distance).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Plane;

namespace color {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr int kMinPaletteColors = 2;
inline constexpr int kMaxPaletteColors = 256;

// At most maxColors (clamped to 2..256) colours representing `image`, a
// 24-bit plane; fewer when the picture has fewer. Empty for a grey plane.
std::vector<Rgb> BuildPalette(const Plane& image, int maxColors);

// The palette index of every pixel of `image` (24-bit), in picture order:
// `out` receives Height rows of Width bytes, the top row first, each row
// `outStride` bytes after the previous. False when the plane is not 24-bit
// or the palette is empty or longer than 256.
bool MapToPalette(const Plane& image, const std::vector<Rgb>& palette, bool dither, uint8_t* out,
                  size_t outStride);

// Replaces every pixel of `image` (24-bit) by its colour in a palette of at
// most maxColors built for it. False, with the image untouched, for a grey plane.
bool ReduceColors(Plane& image, int maxColors, bool dither);

}  // namespace color
