// The colour-manipulation action: channel exchanges, maxima and minima,
// rotation, foreground/background swaps, casting and thresholds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "effects/OpFrame.h"
#include "effects/RowPass.h"
#include "shell/SDIMain.h"

// Shared by every instance: PrepareColorManipulation fills it once per action, and the formulas
// ExchFBBytes, ExchFBColors, Cast and Threshold read their tolerance and colours from it, so it
// must be prepared before any pixel is processed.
TBrevantForm::ColorsWorkStru TBrevantForm::ColorsWork;

namespace {

using opframe::JitterIf;
using opframe::Limit;
using opframe::Store;

// The formulas rearrange the bytes. Channel indexes: 0 blue, 1 green, 2 red.
using rowpass::Formula;

// The frame of the operations: the pixel copied first (b), the formula gives
// v from it, each v limited to the channel's LPick and HPick bytes.
template <Formula F>
inline void ColorsFrame(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  const int j = JitterIf(ctx, writePixel);
  // The formula reads this copy while it writes v. ExchRG sets v[G] from b[R] and then v[R] from
  // b[G], and both reads see the original bytes.
  const uint8_t b[3] = {pixel[0], pixel[1], pixel[2]};
  // v starts as the pixel, so channels a formula leaves alone pass through. For example, ExchRG on
  // B 10, G 20, R 30 gives 10, 30, 20.
  uint8_t v[3] = {b[0], b[1], b[2]};
  F(ctx, b, v);
  uint8_t t[3];
  // Every channel goes through Limit, including ones the formula did not touch, so even Unchanged
  // can alter a byte that lies outside its channel's limits.
  for (int i = 0; i < 3; ++i) t[i] = Limit(ctx, i, v[i]);
  Store(ctx, pixel, colour, writePixel, j, t);
}

// These are the byte offsets of blue, green and red within a pixel, the order the formulas index b
// and v in.
constexpr int B = 0, G = 1, R = 2;

// The test is inclusive. With tolerance 3, 100 and 103 are near and 100 and 104 are not; tolerance
// 0 means equal.
inline bool Near(uint8_t a, uint8_t b, int tolerance) { return std::abs(int(a) - int(b)) <= tolerance; }

// No change: the frame around it is the limit and store of one byte.
inline void Unchanged(const PixelContext&, const uint8_t*, uint8_t*) {}

inline void ExchRG(const PixelContext&, const uint8_t* b, uint8_t* v) { v[G] = b[R], v[R] = b[G]; }
inline void ExchGB(const PixelContext&, const uint8_t* b, uint8_t* v) { v[B] = b[G], v[G] = b[B]; }
inline void ExchBR(const PixelContext&, const uint8_t* b, uint8_t* v) { v[B] = b[R], v[R] = b[B]; }
inline void MaxRG(const PixelContext&, const uint8_t* b, uint8_t* v) { v[G] = v[R] = std::max(b[R], b[G]); }
inline void MaxGB(const PixelContext&, const uint8_t* b, uint8_t* v) { v[B] = v[G] = std::max(b[G], b[B]); }
inline void MaxBR(const PixelContext&, const uint8_t* b, uint8_t* v) { v[B] = v[R] = std::max(b[B], b[R]); }
inline void MaxRGB(const PixelContext&, const uint8_t* b, uint8_t* v) {
  v[B] = v[G] = v[R] = std::max(b[B], std::max(b[G], b[R]));
}
inline void MinRG(const PixelContext&, const uint8_t* b, uint8_t* v) { v[G] = v[R] = std::min(b[R], b[G]); }
inline void MinGB(const PixelContext&, const uint8_t* b, uint8_t* v) { v[B] = v[G] = std::min(b[G], b[B]); }
inline void MinBR(const PixelContext&, const uint8_t* b, uint8_t* v) { v[B] = v[R] = std::min(b[B], b[R]); }
inline void MinRGB(const PixelContext&, const uint8_t* b, uint8_t* v) {
  v[B] = v[G] = v[R] = std::min(b[B], std::min(b[G], b[R]));
}

// Example: B 50, G 200, R 50 gives iMax 1 and iMin 0 (the first 50). G and B trade, giving 200,
// 50, 50, and R keeps its 50.
inline void MinMax(const PixelContext&, const uint8_t* b, uint8_t* v) {
  // The first of equal largest and the first of equal smallest, in B, G, R
  // order; a grey pixel has one index for both and stays as it is.
  int iMax = 0, iMin = 0;
  for (int i = 1; i < 3; ++i) {
    if (b[i] > b[iMax]) iMax = i;
    if (b[i] < b[iMin]) iMin = i;
  }
  v[iMax] = b[iMin];
  v[iMin] = b[iMax];
}

// Each channel takes another's byte, so 1, 2, 3 becomes 3, 1, 2, and three turns bring the pixel
// back.
inline void Circular(const PixelContext&, const uint8_t* b, uint8_t* v) {
  v[B] = b[R];
  v[G] = b[B];
  v[R] = b[G];
}

inline void ExchFBBytes(const PixelContext& ctx, const uint8_t* b, uint8_t* v) {
  const int tol = TBrevantForm::ColorsWork.Tolerance;
  // The foreground test first: a byte near both colours takes the background's.
  for (int i = 0; i < 3; ++i) {
    // Example: foreground byte 100, background byte 110, tolerance 10. A byte of 105 is near both
    // and becomes 110, 95 becomes 110, 118 becomes 100, and 125 stays.
    const uint8_t f = ColorByte(ctx.FPick, i), k = ColorByte(ctx.BPick, i);
    v[i] = Near(b[i], f, tol) ? k : Near(b[i], k, tol) ? f : b[i];
  }
}

inline void ExchFBColors(const PixelContext& ctx, const uint8_t* b, uint8_t* v) {
  const int tol = TBrevantForm::ColorsWork.Tolerance;
  auto near = [&](const ColorStru& c) { return Near(b[B], c.B, tol) && Near(b[G], c.G, tol) && Near(b[R], c.R, tol); };
  // A whole colour matches only when all three channels are within the tolerance, and the
  // foreground is tested first. When neither colour matches, v keeps the original pixel.
  const ColorStru* to = near(ctx.FPick) ? &ctx.BPick : near(ctx.BPick) ? &ctx.FPick : nullptr;
  if (!to) return;
  v[B] = to->B;
  v[G] = to->G;
  v[R] = to->R;
}

inline void Cast(const PixelContext&, const uint8_t* b, uint8_t* v) {
  const TBrevantForm::ColorsWorkStru& w = TBrevantForm::ColorsWork;
  // The range is inclusive per channel. Where a channel's lower byte exceeds its upper one, no
  // byte falls inside and that channel is never cast.
  for (int i = 0; i < 3; ++i)
    if (ColorByte(w.Lower, i) <= b[i] && b[i] <= ColorByte(w.Upper, i)) v[i] = ColorByte(w.Cast, i);
}

inline void Threshold(const PixelContext&, const uint8_t* b, uint8_t* v) {
  const TBrevantForm::ColorsWorkStru& w = TBrevantForm::ColorsWork;
  // The upper test reads the value the lower test may already have
  // replaced: a lower value above the upper threshold ends as the upper value.
  for (int i = 0; i < 3; ++i) {
    // Example: lower 100, cast 200, upper 150, upper value 255. A byte of 90 becomes 200 and then
    // 255, 120 stays 120, and 160 becomes 255.
    uint8_t x = b[i] <= ColorByte(w.Lower, i) ? ColorByte(w.Cast, i) : b[i];
    if (x > ColorByte(w.Upper, i)) x = ColorByte(w.UpperValue, i);
    v[i] = x;
  }
}

}  // namespace

// The action indexes this table with ColorsSpec.Kind. The captions are the entries' display names
// and the functions are what PixelOpProc is set to.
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

// Each wrapper instantiates ColorsFrame with one formula, giving the operation and row tables a
// member function pointer that carries the formula.
void TBrevantForm::ColorsExchRG(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame<ExchRG>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::ColorsExchGB(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame<ExchGB>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::ColorsExchBR(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame<ExchBR>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::ColorsMaxRG(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame<MaxRG>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::ColorsMaxGB(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame<MaxGB>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::ColorsMaxBR(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame<MaxBR>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::ColorsMaxRGB(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame<MaxRGB>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::ColorsMinRG(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame<MinRG>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::ColorsMinGB(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame<MinGB>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::ColorsMinBR(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame<MinBR>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::ColorsMinRGB(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame<MinRGB>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::ColorsMinMax(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame<MinMax>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::ColorsCircular(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame<Circular>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::ColorsExchFBBytes(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame<ExchFBBytes>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::ColorsExchFBColors(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame<ExchFBColors>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::ColorsCast(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame<Cast>(ctx, pixel, colour, writePixel);
}

void TBrevantForm::ColorsThreshold(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  ColorsFrame<Threshold>(ctx, pixel, colour, writePixel);
}

// PrepareAction runs first here, before any of the action's fields are set.
void TBrevantForm::PrepareColorManipulation() {
  PrepareAction();
  const int kind = ColorsSpec.Kind;
  ColorsWork.Kind = kind;
  // Every byte difference is within 0..255: a tolerance outside that range
  // means the same as its nearest end.
  ColorsWork.Tolerance = std::clamp(ColorsSpec.Tolerance, 0, 255);
  WorkColor = FPick;
  // Each TColor is stored in a ColorStru's Color and handed to SplitColor, so the formulas can
  // read it byte by byte through ColorByte.
  auto split = [](TColor c) {
    ColorStru r;
    r.Color = c;
    SplitColor(r);
    return r;
  };
  // The four colours are split once per action rather than once per pixel.
  ColorsWork.Lower = split(ColorsSpec.LowerThreshold);
  ColorsWork.Upper = split(ColorsSpec.UpperThreshold);
  ColorsWork.Cast = split(ColorsSpec.CastingColor);
  ColorsWork.UpperValue = split(ColorsSpec.UpperValue);
  // Unlike the other pixel actions, no restriction test under the brush;
  // the whole-image pass still skips the pixels that fail it.
  BrushPixelProc = &TBrevantForm::ColorsBrushPixel;
  // A kind outside the table, for example one from a damaged settings file, falls back to the red
  // and green exchange.
  PixelOpProc = kind >= 0 && kind < kColorsOpCount ? kColorsOps[kind].Fn : &TBrevantForm::ColorsExchRG;
}

namespace {

// The byte exchange, the cast and the threshold test each channel on its
// own; the rest move bytes between channels or compare them.
constexpr rowpass::Entry kRows[] = {
    {&TBrevantForm::ColorsExchRG, rowpass::FormulaRow<ExchRG>},
    {&TBrevantForm::ColorsExchGB, rowpass::FormulaRow<ExchGB>},
    {&TBrevantForm::ColorsExchBR, rowpass::FormulaRow<ExchBR>},
    {&TBrevantForm::ColorsMaxRG, rowpass::FormulaRow<MaxRG>},
    {&TBrevantForm::ColorsMaxGB, rowpass::FormulaRow<MaxGB>},
    {&TBrevantForm::ColorsMaxBR, rowpass::FormulaRow<MaxBR>},
    {&TBrevantForm::ColorsMaxRGB, rowpass::FormulaRow<MaxRGB>},
    {&TBrevantForm::ColorsMinRG, rowpass::FormulaRow<MinRG>},
    {&TBrevantForm::ColorsMinGB, rowpass::FormulaRow<MinGB>},
    {&TBrevantForm::ColorsMinBR, rowpass::FormulaRow<MinBR>},
    {&TBrevantForm::ColorsMinRGB, rowpass::FormulaRow<MinRGB>},
    {&TBrevantForm::ColorsMinMax, rowpass::FormulaRow<MinMax>},
    {&TBrevantForm::ColorsCircular, rowpass::FormulaRow<Circular>},
    {&TBrevantForm::ColorsExchFBBytes, rowpass::TableRow},
    {&TBrevantForm::ColorsExchFBColors, rowpass::FormulaRow<ExchFBColors>},
    {&TBrevantForm::ColorsCast, rowpass::TableRow},
    {&TBrevantForm::ColorsThreshold, rowpass::TableRow},
};

}  // namespace

// When WholeImageRows does not handle the image, ApplyKernelToImage applies PixelOpProc instead.
// ColorsFrame<Unchanged> is handed to WholeImageRows as the frame that stores a pixel with only
// the limits applied.
void TBrevantForm::ColorsWholeImagePass() {
  if (!rowpass::WholeImageRows(*this, kRows, ColorsFrame<Unchanged>)) ApplyKernelToImage();
}

// ApplyDirect receives the prepare step and the whole-image pass, so ColorsWork and PixelOpProc
// are set up before ColorsWholeImagePass reads them.
void TBrevantForm::ExchAppClick() { ApplyDirect(&TBrevantForm::PrepareColorManipulation, &TBrevantForm::ColorsWholeImagePass); }
