// The colour-manipulation action: channel exchanges, maxima and minima,
// rotation, foreground/background swaps, casting and thresholds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "shell/SDIMain.h"

TBrevantForm::ColorsWorkStru TBrevantForm::ColorsWork;

namespace {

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

// ClampToLimits, inline: the pass limits three bytes a pixel. Limits that
// leave no room (low >= high) give 0, as there.
inline uint8_t Limit(int v, uint8_t low, uint8_t high) {
  return low >= high ? 0 : uint8_t(std::clamp(v, int(low), int(high)));
}

// The jitter of a written pixel; no call when there is no variation.
inline int JitterIf(const PixelContext& ctx, bool writePixel) {
  return writePixel && ctx.PixelVary != 0 ? ctx.Jitter() : 0;
}

// The frame of the operations: the pixel copied first (b), the operation
// gives v from it, each v limited to the channel's LPick and HPick bytes.
template <class Op>
inline void ColorsFrame(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel, Op op) {
  const int j = JitterIf(ctx, writePixel);
  const uint8_t b[3] = {pixel[0], pixel[1], pixel[2]};
  uint8_t v[3] = {b[0], b[1], b[2]};
  op(b, v);
  uint8_t t[3];
  for (int i = 0; i < 3; ++i) t[i] = Limit(v[i], ColorByte(ctx.LPick, i), ColorByte(ctx.HPick, i));
  Store(ctx, pixel, colour, writePixel, j, t);
}

// Channel indexes: 0 blue, 1 green, 2 red.
constexpr int B = 0, G = 1, R = 2;

inline bool Near(uint8_t a, uint8_t b, int tolerance) { return std::abs(int(a) - int(b)) <= tolerance; }

}  // namespace

const PaintModeEntry TBrevantForm::kColorsOps[kColorsOpCount] = {
    {"Exchange Red & Green channel", &TBrevantForm::ColorsExchRG},
    {"Exchange Green & Blue channel", &TBrevantForm::ColorsExchGB},
    {"Exchange Blue & Red channel", &TBrevantForm::ColorsExchBR},
    {"Max (Red, Green)", &TBrevantForm::ColorsMaxRG},
    {"Max (Green, Blue)", &TBrevantForm::ColorsMaxGB},
    {"Max (Blue, Red)", &TBrevantForm::ColorsMaxBR},
    {"Max (Red, Green. Blue)", &TBrevantForm::ColorsMaxRGB},
    {"Min (Red, Green)", &TBrevantForm::ColorsMinRG},
    {"Min (Green, Blue)", &TBrevantForm::ColorsMinGB},
    {"Min (Blue, Red)", &TBrevantForm::ColorsMinBR},
    {"Min (Red, Green, Blue)", &TBrevantForm::ColorsMinRGB},
    {"MinMax", &TBrevantForm::ColorsMinMax},
    {"Circular Exchange", &TBrevantForm::ColorsCircular},
    {"Exchange F.color & B.color bytes", &TBrevantForm::ColorsExchFBBytes},
    {"Exchange F.color & B.color colors", &TBrevantForm::ColorsExchFBColors},
    {"Cast Colors", &TBrevantForm::ColorsCast},
    {"Treshold", &TBrevantForm::ColorsThreshold},
};

void TBrevantForm::ColorsExchRG(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame(ctx, pixel, colour, writePixel, [](const uint8_t* b, uint8_t* v) { v[G] = b[R], v[R] = b[G]; });
}

void TBrevantForm::ColorsExchGB(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame(ctx, pixel, colour, writePixel, [](const uint8_t* b, uint8_t* v) { v[B] = b[G], v[G] = b[B]; });
}

void TBrevantForm::ColorsExchBR(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame(ctx, pixel, colour, writePixel, [](const uint8_t* b, uint8_t* v) { v[B] = b[R], v[R] = b[B]; });
}

void TBrevantForm::ColorsMaxRG(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame(ctx, pixel, colour, writePixel, [](const uint8_t* b, uint8_t* v) { v[G] = v[R] = std::max(b[R], b[G]); });
}

void TBrevantForm::ColorsMaxGB(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame(ctx, pixel, colour, writePixel, [](const uint8_t* b, uint8_t* v) { v[B] = v[G] = std::max(b[G], b[B]); });
}

void TBrevantForm::ColorsMaxBR(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame(ctx, pixel, colour, writePixel, [](const uint8_t* b, uint8_t* v) { v[B] = v[R] = std::max(b[B], b[R]); });
}

void TBrevantForm::ColorsMaxRGB(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame(ctx, pixel, colour, writePixel,
              [](const uint8_t* b, uint8_t* v) { v[B] = v[G] = v[R] = std::max(b[B], std::max(b[G], b[R])); });
}

void TBrevantForm::ColorsMinRG(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame(ctx, pixel, colour, writePixel, [](const uint8_t* b, uint8_t* v) { v[G] = v[R] = std::min(b[R], b[G]); });
}

void TBrevantForm::ColorsMinGB(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame(ctx, pixel, colour, writePixel, [](const uint8_t* b, uint8_t* v) { v[B] = v[G] = std::min(b[G], b[B]); });
}

void TBrevantForm::ColorsMinBR(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame(ctx, pixel, colour, writePixel, [](const uint8_t* b, uint8_t* v) { v[B] = v[R] = std::min(b[B], b[R]); });
}

void TBrevantForm::ColorsMinRGB(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame(ctx, pixel, colour, writePixel,
              [](const uint8_t* b, uint8_t* v) { v[B] = v[G] = v[R] = std::min(b[B], std::min(b[G], b[R])); });
}

void TBrevantForm::ColorsMinMax(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame(ctx, pixel, colour, writePixel, [](const uint8_t* b, uint8_t* v) {
    // The first of equal largest and the first of equal smallest, in B, G, R
    // order; a grey pixel has one index for both and stays as it is.
    int iMax = 0, iMin = 0;
    for (int i = 1; i < 3; ++i) {
      if (b[i] > b[iMax]) iMax = i;
      if (b[i] < b[iMin]) iMin = i;
    }
    v[iMax] = b[iMin];
    v[iMin] = b[iMax];
  });
}

void TBrevantForm::ColorsCircular(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame(ctx, pixel, colour, writePixel, [](const uint8_t* b, uint8_t* v) {
    v[B] = b[R];
    v[G] = b[B];
    v[R] = b[G];
  });
}

void TBrevantForm::ColorsExchFBBytes(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  const int tol = ColorsWork.Tolerance;
  ColorsFrame(ctx, pixel, colour, writePixel, [&](const uint8_t* b, uint8_t* v) {
    // The foreground test first: a byte near both colours takes the background's.
    for (int i = 0; i < 3; ++i) {
      const uint8_t f = ColorByte(ctx.FPick, i), k = ColorByte(ctx.BPick, i);
      v[i] = Near(b[i], f, tol) ? k : Near(b[i], k, tol) ? f : b[i];
    }
  });
}

void TBrevantForm::ColorsExchFBColors(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  const int tol = ColorsWork.Tolerance;
  ColorsFrame(ctx, pixel, colour, writePixel, [&](const uint8_t* b, uint8_t* v) {
    auto near = [&](const ColorStru& c) {
      return Near(b[B], c.B, tol) && Near(b[G], c.G, tol) && Near(b[R], c.R, tol);
    };
    const ColorStru* to = near(ctx.FPick) ? &ctx.BPick : near(ctx.BPick) ? &ctx.FPick : nullptr;
    if (!to) return;
    v[B] = to->B;
    v[G] = to->G;
    v[R] = to->R;
  });
}

void TBrevantForm::ColorsCast(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  const ColorsWorkStru& w = ColorsWork;
  ColorsFrame(ctx, pixel, colour, writePixel, [&](const uint8_t* b, uint8_t* v) {
    for (int i = 0; i < 3; ++i)
      if (ColorByte(w.Lower, i) <= b[i] && b[i] <= ColorByte(w.Upper, i)) v[i] = ColorByte(w.Cast, i);
  });
}

void TBrevantForm::ColorsThreshold(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  const ColorsWorkStru& w = ColorsWork;
  ColorsFrame(ctx, pixel, colour, writePixel, [&](const uint8_t* b, uint8_t* v) {
    // The upper test reads the value the lower test may already have
    // replaced: a lower value above the upper threshold ends as the upper value.
    for (int i = 0; i < 3; ++i) {
      uint8_t x = b[i] <= ColorByte(w.Lower, i) ? ColorByte(w.Cast, i) : b[i];
      if (x > ColorByte(w.Upper, i)) x = ColorByte(w.UpperValue, i);
      v[i] = x;
    }
  });
}

void TBrevantForm::PrepareColorManipulation() {
  PrepareAction();
  const int kind = ColorsSpec.Kind;
  ColorsWork.Kind = kind;
  // Every byte difference is within 0..255: a tolerance outside that range
  // means the same as its nearest end.
  ColorsWork.Tolerance = std::clamp(ColorsSpec.Tolerance, 0, 255);
  WorkColor = FPick;
  auto split = [](TColor c) {
    ColorStru r;
    r.Color = c;
    SplitColor(r);
    return r;
  };
  ColorsWork.Lower = split(ColorsSpec.LowerThreshold);
  ColorsWork.Upper = split(ColorsSpec.UpperThreshold);
  ColorsWork.Cast = split(ColorsSpec.CastingColor);
  ColorsWork.UpperValue = split(ColorsSpec.UpperValue);
  // Unlike the other pixel actions, no restriction test under the brush;
  // the whole-image pass still skips the pixels that fail it.
  BrushPixelProc = &TBrevantForm::ColorsBrushPixel;
  PixelOpProc = kind >= 0 && kind < kColorsOpCount ? kColorsOps[kind].Fn : &TBrevantForm::ColorsExchRG;
}

void TBrevantForm::ExchAppClick() {
  ApplyDirect(&TBrevantForm::PrepareColorManipulation, &TBrevantForm::ApplyKernelToImage);
}
