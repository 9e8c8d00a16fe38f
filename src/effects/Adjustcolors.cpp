// The adjust-colours action: brightness, contrast, rank, HSV, brightness-class
// and gamma changes of pixels, under the brush or over the whole image.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/OpFrame.h"
#include "effects/RowPass.h"
#include "shell/SDIMain.h"

namespace {

using i64 = int64_t;
constexpr int kShift = TBrevantForm::Shift;
constexpr i64 kOne = TBrevantForm::One;

using opframe::JitterIf;
using opframe::Limit;
using opframe::Store;

// The base an amount is a percentage of: 255 under "Max %", else the byte.
inline i64 Base(const PixelContext& ctx, const uint8_t* p, int i) { return ctx.Spec.AdjustOfMax ? 255 : p[i]; }

using rowpass::Formula;

// The frame of the operations: the jitter drawn only when the pixel is
// written, the bytes read before anything is written.
template <Formula F>
inline void AdjustFrame(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  const int j = JitterIf(ctx, writePixel);
  const uint8_t p[3] = {pixel[0], pixel[1], pixel[2]};
  uint8_t t[3];
  F(ctx, p, t);
  Store(ctx, pixel, colour, writePixel, j, t);
}

// The slider amount (-100..100) an Amount in One units came from: the
// truncation of v x One / 100 loses less than one hundredth of a unit of v,
// so rounding recovers v exactly.
inline int AmountToValue(int32_t amount) {
  return std::clamp(int(std::lround(double(amount) * 100 / kOne)), -100, 100);
}

// Gamma is a pow per channel; the operation looks up a table per channel
// built for the amount it is handed and rebuilt only when that amount
// changes, so a whole image costs three table builds.
struct GammaTables {
  int32_t Amount[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
  uint8_t Lut[3][256] = {};

  const uint8_t* For(int i, int32_t amount) {
    if (Amount[i] != amount) {
      const double inv = 1.0 / TBrevantForm::AdjustGammaOf(AmountToValue(amount));
      for (int k = 0; k < 256; ++k)
        Lut[i][k] = uint8_t(std::clamp(RoundToInt(float(255.0 * std::pow(k / 255.0, inv))), 0, 255));
      Amount[i] = amount;
    }
    return Lut[i];
  }
};

GammaTables& GammaCache() {
  static GammaTables tables;
  return tables;
}

}  // namespace

const PaintModeEntry TBrevantForm::kAdjustOps[kAdjustOpCount] = {
    {"Brightness", &TBrevantForm::AdjustBrightness}, {"Color stretch", &TBrevantForm::AdjustColorStretch},
    {"MinMedMax", &TBrevantForm::AdjustMinMedMax},   {"HSV", &TBrevantForm::AdjustHsv},
    {"LMH", &TBrevantForm::AdjustLmh},               {"Gamma", &TBrevantForm::AdjustGamma},
};

// The middle of the slider is 2.7, not 1: applying gamma with untouched
// sliders brightens (128 becomes 198). Kept: it is how the operation has
// always read its sliders.
double TBrevantForm::AdjustGammaOf(int value) { return (std::clamp(value, -100, 100) + 100) * 0.025 + 0.2; }

namespace {

// No change: the frame around it is the store of one byte.
inline void Unchanged(const PixelContext&, const uint8_t* p, uint8_t* t) {
  for (int i = 0; i < 3; ++i) t[i] = p[i];
}

inline void Brightness(const PixelContext& ctx, const uint8_t* p, uint8_t* t) {
  for (int i = 0; i < 3; ++i) t[i] = Limit(ctx, i, (p[i] * kOne + Base(ctx, p, i) * ctx.Spec.Amount[i]) >> kShift);
}

inline void ColorStretch(const PixelContext& ctx, const uint8_t* p, uint8_t* t) {
  // The amount pivots about 127.5: the half of A x 255 is taken away.
  for (int i = 0; i < 3; ++i) {
    const i64 a = ctx.Spec.Amount[i];
    t[i] = Limit(ctx, i, (p[i] * kOne + Base(ctx, p, i) * a - ((a * 255) >> 1)) >> kShift);
  }
}

inline void MinMedMax(const PixelContext& ctx, const uint8_t* p, uint8_t* t) {
  int iMax = 0, iMin = 0;
  for (int i = 1; i < 3; ++i) {
    if (p[i] > p[iMax]) iMax = i;
    if (p[i] < p[iMin]) iMin = i;
  }
  const int iMid = MidIndex(iMax, iMin);
  i64 v[3] = {p[0], p[1], p[2]};
  if (iMid >= 0) {
    // The amount of slider k goes to rank k but is weighed by the base of
    // its own index (B for the largest, R for the smallest), not by the
    // channel it moves.
    auto d = [&](int k) { return i64(ctx.Spec.Amount[k]) * Base(ctx, p, k); };
    if (p[iMid] != p[iMin]) v[iMin] = (p[iMin] * kOne + d(2)) >> kShift;
    if (p[iMax] != p[iMid] && p[iMid] != p[iMin]) v[iMid] = (p[iMid] * kOne + d(1)) >> kShift;
    if (p[iMax] != p[iMid]) v[iMax] = (p[iMax] * kOne + d(0)) >> kShift;
  }
  for (int i = 0; i < 3; ++i) t[i] = Limit(ctx, i, v[i]);
}

inline void Hsv(const PixelContext& ctx, const uint8_t* p, uint8_t* t) {
  HsvStru hsv = RgbToHsv(p[2], p[1], p[0]);
  if (hsv.Hue == -1 || hsv.Saturation == 0) {
    for (int i = 0; i < 3; ++i) t[i] = p[i];
    return;
  }
  const int32_t* a = ctx.Spec.Amount;  // raw percentages here
  if (ctx.Spec.AdjustOfMax) {
    hsv.Hue += a[2] * 3.6f;
    hsv.Saturation += a[1] * 0.01f;
    hsv.Value += a[0] * 0.01f;
  } else {
    hsv.Hue += a[2] * 0.01f * hsv.Hue;
    hsv.Saturation += a[1] * 0.01f * hsv.Saturation;
    hsv.Value += a[0] * 0.01f * hsv.Value;
  }
  // The hue is held at the ends of its range, not turned round the circle.
  hsv.Hue = std::clamp(hsv.Hue, 0.0f, 360.0f);
  hsv.Saturation = std::clamp(hsv.Saturation, 0.0f, 1.0f);
  hsv.Value = std::clamp(hsv.Value, 0.0f, 1.0f);
  const ColorStru c = HsvToRgb(hsv);
  t[0] = c.B;
  t[1] = c.G;
  t[2] = c.R;
}

inline void Lmh(const PixelContext& ctx, const uint8_t* p, uint8_t* t) {
  // Dark pixels take the first slider, middle ones the second, light ones
  // the third; one amount moves all three channels.
  const uint8_t m = std::max(p[0], std::max(p[1], p[2]));
  const int k = m < 85 ? 2 : m < 170 ? 1 : 0;
  const i64 d = i64(ctx.Spec.Amount[k]) * Base(ctx, p, k);
  for (int i = 0; i < 3; ++i) t[i] = Limit(ctx, i, (p[i] * kOne + d) >> kShift);
}

inline void Gamma(const PixelContext& ctx, const uint8_t* p, uint8_t* t) {
  GammaTables& g = GammaCache();
  for (int i = 0; i < 3; ++i) t[i] = Limit(ctx, i, g.For(i, ctx.Spec.Amount[i])[p[i]]);
}

}  // namespace

void TBrevantForm::AdjustBrightness(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  AdjustFrame<Brightness>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::AdjustColorStretch(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  AdjustFrame<ColorStretch>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::AdjustMinMedMax(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  AdjustFrame<MinMedMax>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::AdjustHsv(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  AdjustFrame<Hsv>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::AdjustLmh(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  AdjustFrame<Lmh>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::AdjustGamma(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  AdjustFrame<Gamma>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::PrepareAdjustColors() {
  const int kind = AdjustSpec.Kind;
  PixelOp.Spec.AdjustKind = kind;
  WorkColor = FPick;
  PixelOp.Spec.AdjustOfMax = AdjustSpec.AdjustOfMax;
  // HSV works on the percentages themselves, the others in One units. A
  // value from a damaged settings file is held to the sliders' range.
  for (int i = 0; i < 3; ++i) {
    const int v = std::clamp(AdjustSpec.Value[i], -100, 100);
    PixelOp.Spec.Amount[i] = kind == 3 ? v : PercentToOne(v);
  }
  PixelOpProc = kind >= 0 && kind < kAdjustOpCount ? kAdjustOps[kind].Fn : &TBrevantForm::AdjustBrightness;
  PrepareAction();
  BrushPixelProc = &TBrevantForm::AdjustBrushPixel;
}

namespace {

// Brightness, stretch and gamma move each channel by its own value; MinMedMax
// and LMH rank or class the three together, HSV mixes them.
constexpr rowpass::Entry kRows[] = {
    {&TBrevantForm::AdjustBrightness, rowpass::TableRow},
    {&TBrevantForm::AdjustColorStretch, rowpass::TableRow},
    {&TBrevantForm::AdjustMinMedMax, rowpass::FormulaRow<MinMedMax>},
    {&TBrevantForm::AdjustHsv, rowpass::FormulaRow<Hsv>},
    {&TBrevantForm::AdjustLmh, rowpass::FormulaRow<Lmh>},
    {&TBrevantForm::AdjustGamma, rowpass::TableRow},
};

}  // namespace

void TBrevantForm::AdjustWholeImagePass() {
  if (!rowpass::WholeImageRows(*this, kRows, AdjustFrame<Unchanged>)) ApplyKernelToImage();
}

void TBrevantForm::ImgAppClick() { ApplyDirect(&TBrevantForm::PrepareAdjustColors, &TBrevantForm::AdjustWholeImagePass); }
