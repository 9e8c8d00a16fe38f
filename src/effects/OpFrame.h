// The write-back frame the colour operations share (adjust colours, colour
// manipulation): the jitter of a written pixel, the limits of a channel and
// the store of a pixel's results. Inline, since the passes call them for
// every pixel.
#pragma once

#include <algorithm>
#include <cstdint>

#include "painting/Pixellib.h"

namespace opframe {

// ClampToLimits to the channel's LPick and HPick bytes, on values as wide as
// the 64-bit sums of adjust colours (up to 2^31: 255 x One + 255 x One).
// Limits that leave no room (low >= high) give 0, as there.
inline uint8_t Limit(const PixelContext& ctx, int i, int64_t v) {
  const uint8_t low = ColorByte(ctx.LPick, i), high = ColorByte(ctx.HPick, i);
  return low >= high ? 0 : uint8_t(std::clamp<int64_t>(v, low, high));
}

// The write-back of the paint modes: a channel of interest goes into the
// pixel, varied and limited; the others carry their result in the colour.
// Without jitter, mutation or limits the variation is the value itself, and
// the whole-image pass skips three calls a pixel.
inline void Store(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel, int j,
                  const uint8_t (&t)[3]) {
  const bool plain = j == 0 && ctx.MutationBits <= 0 && ctx.LPick.Color == 0 && ctx.HPick.Color == 0xFFFFFF;
  for (int i = 0; i < 3; ++i) {
    if (writePixel && ctx.channels[i]) {
      uint8_t v = t[i];
      if (!plain) ctx.VaryAndLimit(&v, j, i);
      pixel[i] = v;
    } else {
      ColorByte(*colour, i) = t[i];
    }
  }
}

// The jitter of a written pixel; no call when there is no variation.
inline int JitterIf(const PixelContext& ctx, bool writePixel) {
  return writePixel && ctx.PixelVary != 0 ? ctx.Jitter() : 0;
}

}  // namespace opframe
