// The per-pixel library: paint modes, channel limits, the colour-restriction
// test, probability and jitter draws, channel arithmetic, colour-space
// conversions, genetic colour operators, segment geometry and rounding.
// Everything here is allocation-free and meant to be called once per pixel or
// per channel; the dispatch tables hold plain function pointers so an action
// picks its function once and calls it straight from its row loop.
//
// A pixel is three bytes in memory order B, G, R; channel index 0 = B,
// 1 = G, 2 = R throughout.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

#include "shell/Records.h"

// ---- Random source ----------------------------------------------------------

// The program's one random generator. It keeps the C runtime's rand()
// contract (results 0 .. 2^31-1) but is SplitMix64 underneath, taking the top
// 31 bits of each output: every bit, the lowest included, is well mixed, which
// matters because several draws here look only at parity or a small modulus.
// Not thread-safe; a worker thread that draws needs its own RandSource.
struct RandSource {
  uint64_t State = 0;

  // The state moves by one fixed step per draw.
  static constexpr uint64_t kStep = 0x9E3779B97F4A7C15ull;

  void Seed(uint32_t seed) { State = seed; }
  int32_t Next();
  // As many draws passed over as `draws` calls of Next() would.
  void Skip(int64_t draws) { State += uint64_t(draws) * kStep; }
  // Next() % n with C semantics (never negative); a modulus of 0 gives 0,
  // where rand() % 0 would trap. Always draws, so the number of draws does not
  // depend on n.
  int64_t Mod(int64_t n);
};

// The program-wide source, seeded from the clock on first use.
RandSource& ProgramRand();
void SeedRand(uint32_t seed);  // reseeds ProgramRand(), for tests and replays
int32_t NextRand();            // ProgramRand().Next()
int32_t RandMod(int32_t n);    // ProgramRand().Mod(n); 0 when n is 0

// ---- Records ----------------------------------------------------------------

// The main window's settings group of the pixel operations. AdjustKind to
// Epsilon are the eight words the restriction test was historically handed.
struct PixelOpSpecStru {
  int32_t AdjustKind = 0;
  uint8_t AdjustOfMax = 0;
  int32_t Amount[3] = {0, 0, 0};  // by channel index
  int32_t RestrictMode = 0;
  int32_t Reserved = 0;
  int32_t Epsilon = 0;
  int32_t PaintMode = 0;
  uint8_t Complement = 0;
  int32_t BitShift = 0;
};

struct HsvStru {
  float Hue = -1;  // degrees 0 .. <360, -1 when undefined (grey)
  float Saturation = 0;
  float Value = 0;
};

struct SegmentStru {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  double RX = 0, RY = 0;  // the end point turned about (X1, Y1) by RotateSegment
  double Length = 0;
  double Angle = 0;  // degrees, -180 .. 180, y growing downwards
};

// A colour record's byte by channel index (0 = B, 1 = G, 2 = R).
inline uint8_t& ColorByte(ColorStru& c, int i) { return i == 0 ? c.B : i == 1 ? c.G : c.R; }
inline uint8_t ColorByte(const ColorStru& c, int i) { return i == 0 ? c.B : i == 1 ? c.G : c.R; }
// A record with both its TColor (0x00BBGGRR) and its bytes set.
inline ColorStru MakeColorStru(uint8_t b, uint8_t g, uint8_t r) {
  ColorStru c;
  c.Color = TColor(r) | TColor(g) << 8 | TColor(b) << 16;
  c.B = b;
  c.G = g;
  c.R = r;
  return c;
}

// ---- State-free helpers -----------------------------------------------------

// Nearest integer, ties to even (the processor's default rounding), never
// std::round. NaN gives 0; values beyond int's range saturate. A float rounds
// as itself (every float is a double); a double meant to round as a float is
// converted by its caller.
inline int RoundToInt(double v) {
  if (std::isnan(v)) return 0;
  // nearbyint honours the current rounding mode, which is ties-to-even unless
  // someone changed it; std::round would round halves away from zero.
  const double r = std::nearbyint(v);
  if (r >= double(INT_MAX)) return INT_MAX;
  if (r <= double(INT_MIN)) return INT_MIN;
  return int(r);
}

// n <= 0 returns the value without a draw; otherwise k = rand() % (n + 1) and
// bit k is inverted. A k of 8 or more names no bit of the byte and leaves the
// value unchanged.
uint8_t MutateColorByte(uint8_t value, int n, RandSource& rand);
inline uint8_t MutateColorByte(uint8_t value, int n) { return MutateColorByte(value, n, ProgramRand()); }

// -1 when the two indexes are equal, else the third index 3 - (max + min).
inline int MidIndex(int maxIndex, int minIndex) {
  return maxIndex == minIndex ? -1 : 3 - (maxIndex + minIndex);
}

// Channel limits. All three give 0 when low >= high.
uint8_t ClampToLimits(int value, uint8_t low, uint8_t high);
// Above high -> low, below low -> high.
uint8_t FlipToLimits(int value, uint8_t low, uint8_t high);
// Cyclic with period high - low (not high - low + 1): low and high are the
// same point of the cycle, so with 0/255, 256 -> 1 and -1 -> 254.
uint8_t WrapToLimits(int value, uint8_t low, uint8_t high);

// Single precision. Grey (delta 0 or max 0) gives Saturation 0 and Hue -1.
HsvStru RgbToHsv(uint8_t r, uint8_t g, uint8_t b);
// Sets only the bytes of the result. The sector is floor(Hue / 60) taken
// modulo 6, so a hue of 360 is red like 0. Components are not clamped: inputs
// outside their ranges wrap modulo 256.
ColorStru HsvToRgb(const HsvStru& hsv);

// dy is Y1 - Y2 (positive upwards); Angle = atan2(dy, dx) in degrees, 0 for a
// zero-length segment.
void MakeSegment(SegmentStru* seg, int x1, int y1, int x2, int y2);
// Turns (X2, Y2) about (X1, Y1) into (RX, RY); a positive angle turns
// clockwise as seen with y growing downwards.
void RotateSegment(SegmentStru* seg, double angleDeg);

// ---- The context the per-pixel functions read --------------------------------

struct PixelContext;

// The paint-mode form: combine the colour with the pixel. With writePixel the
// channels of interest are written into the pixel and the others carry their
// result in the colour record; without it all results go to the colour record.
using PaintModeFn = void (*)(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel);

// What the restriction test looks at: the pixel, the indexes of its largest,
// smallest and middle byte (-1 when there is no middle), and Epsilon.
struct RestrictionProbe {
  const uint8_t* Pixel;
  int IMax, IMin, IMid;
  int Epsilon;
};
using RestrictionFn = bool (*)(const PixelContext& ctx, const RestrictionProbe& probe);

struct PixelContext {
  PixelOpSpecStru Spec;
  ColorStru FPick, BPick;
  ColorStru DPick = MakeColorStru(255, 255, 255);  // divisor of Multiply
  ColorStru LPick = MakeColorStru(0, 0, 0);        // lower result limits
  ColorStru HPick = MakeColorStru(255, 255, 255);  // upper result limits
  ColorStru ColorLow, ColorHigh;                   // range of restriction mode 16
  bool channels[3] = {true, true, true};           // channels of interest: B, G, R
  int32_t PixelVary = 0;
  int32_t MutationBits = 0;
  int32_t Random = 0;  // BrushSpec Random: 0 always passes, n passes (n-1)/n
  float ShiftBumpScale = 0;
  RandSource* Rand = &ProgramRand();

  // Draws.
  bool PassesChance() const;  // Random 1 never passes
  int Jitter() const;         // 0, or PixelVary - rand() % (2 PixelVary)

  // Pre- and post-treatment of a channel value in the paint modes.
  // Complement, then shift by BitShift (left when positive); 8 or more bits
  // either way gives 0.
  uint8_t ComplementShift(uint8_t value) const;
  // Mutate by MutationBits, then clamp value + jitter to the channel's
  // LPick/HPick bytes, unless jitter is 0 and the limits are black/white.
  void VaryAndLimit(uint8_t* value, int jitter, int channel) const;

  // Restriction modes; callers call it only when RestrictMode > 0.
  bool PassesRestriction(const uint8_t* pixel) const;
  bool RestrictionTest(int mode, const RestrictionProbe& probe) const;

  // The channel arithmetic of the 3x3 ArithBool filter: op 0..11, a negative
  // op inverts b first; ops above 11 give a.
  uint8_t ChannelArith(uint8_t a, uint8_t b, uint8_t divisor, int op, int channel) const;

  // Moves the second triplet towards the first by a one-point bit crossover.
  void CrossoverColors(const uint8_t* first, uint8_t* second) const;

  // The paint mode of Spec.PaintMode.
  void Paint(uint8_t* pixel, ColorStru* colour, bool writePixel) const;
};

// ---- Tables -----------------------------------------------------------------

struct PaintModeEntry {
  const char* Caption;
  PaintModeFn Fn;
};

void PaintModeNormal(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeXor(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeAnd(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeOr(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeAdd(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeSub(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeCAdd(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeCSub(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeHigher(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeLower(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeMean(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeMinMax(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeRandom(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeEqualize(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeBurn(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeSAdd(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeSSub(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeMultiply(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeModulo(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeAxB(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeIntensity(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeBump(const PixelContext&, uint8_t*, ColorStru*, bool);
void PaintModeBumpColor(const PixelContext&, uint8_t*, ColorStru*, bool);
// The draw action's default for a mode outside the table: the channels of
// interest get VaryAndLimit of their own value, the rest go to the colour.
void PaintModeKeep(const PixelContext&, uint8_t*, ColorStru*, bool);

// Index = PaintMode. Bump and Bump color are offered only by the
// pixel-shifting action.
inline constexpr PaintModeEntry kPaintModes[] = {
    {"Normal", PaintModeNormal},     {"XOR", PaintModeXor},
    {"AND", PaintModeAnd},           {"OR", PaintModeOr},
    {"ADD", PaintModeAdd},           {"SUB", PaintModeSub},
    {"cADD", PaintModeCAdd},         {"cSUB", PaintModeCSub},
    {"Higher", PaintModeHigher},     {"Lower", PaintModeLower},
    {"Mean", PaintModeMean},         {"MinMax", PaintModeMinMax},
    {"Random", PaintModeRandom},     {"Equalize", PaintModeEqualize},
    {"Burn", PaintModeBurn},         {"sADD", PaintModeSAdd},
    {"sSUB", PaintModeSSub},         {"Multiply", PaintModeMultiply},
    {"Modulo", PaintModeModulo},     {"A x B", PaintModeAxB},
    {"Intensity", PaintModeIntensity}, {"Bump", PaintModeBump},
    {"Bump color", PaintModeBumpColor},
};
inline constexpr int kPaintModeCount = int(sizeof kPaintModes / sizeof kPaintModes[0]);
static_assert(kPaintModeCount == 23);

// The function of a paint mode; Keep for any mode outside the table.
constexpr PaintModeFn PaintModeFor(int mode) {
  return mode >= 0 && mode < kPaintModeCount ? kPaintModes[mode].Fn : PaintModeKeep;
}

enum RestrictionMode : int {
  rmNone = 0, rmMaxAbove, rmMinBelow, rmForeground, rmGray,
  rmRedMax, rmRedMid, rmRedMin, rmGreenMax, rmGreenMid, rmGreenMin,
  rmBlueMax, rmBlueMid, rmBlueMin, rmRandom, rmBackground, rmColorRange,
};

struct RestrictionEntry {
  const char* Name;
  RestrictionFn Fn;
};

bool RestrictNone(const PixelContext&, const RestrictionProbe&);
bool RestrictMaxAbove(const PixelContext&, const RestrictionProbe&);
bool RestrictMinBelow(const PixelContext&, const RestrictionProbe&);
bool RestrictForeground(const PixelContext&, const RestrictionProbe&);
bool RestrictGray(const PixelContext&, const RestrictionProbe&);
bool RestrictRedMax(const PixelContext&, const RestrictionProbe&);
bool RestrictRedMid(const PixelContext&, const RestrictionProbe&);
bool RestrictRedMin(const PixelContext&, const RestrictionProbe&);
bool RestrictGreenMax(const PixelContext&, const RestrictionProbe&);
bool RestrictGreenMid(const PixelContext&, const RestrictionProbe&);
bool RestrictGreenMin(const PixelContext&, const RestrictionProbe&);
bool RestrictBlueMax(const PixelContext&, const RestrictionProbe&);
bool RestrictBlueMid(const PixelContext&, const RestrictionProbe&);
bool RestrictBlueMin(const PixelContext&, const RestrictionProbe&);
bool RestrictRandom(const PixelContext&, const RestrictionProbe&);
bool RestrictBackground(const PixelContext&, const RestrictionProbe&);
bool RestrictColorRange(const PixelContext&, const RestrictionProbe&);

// Index = RestrictionMode; any other mode never passes.
inline constexpr RestrictionEntry kRestrictionModes[] = {
    {"rmNone", RestrictNone},           {"rmMaxAbove", RestrictMaxAbove},
    {"rmMinBelow", RestrictMinBelow},   {"rmForeground", RestrictForeground},
    {"rmGray", RestrictGray},           {"rmRedMax", RestrictRedMax},
    {"rmRedMid", RestrictRedMid},       {"rmRedMin", RestrictRedMin},
    {"rmGreenMax", RestrictGreenMax},   {"rmGreenMid", RestrictGreenMid},
    {"rmGreenMin", RestrictGreenMin},   {"rmBlueMax", RestrictBlueMax},
    {"rmBlueMid", RestrictBlueMid},     {"rmBlueMin", RestrictBlueMin},
    {"rmRandom", RestrictRandom},       {"rmBackground", RestrictBackground},
    {"rmColorRange", RestrictColorRange},
};
inline constexpr int kRestrictionModeCount = int(sizeof kRestrictionModes / sizeof kRestrictionModes[0]);
static_assert(kRestrictionModeCount == rmColorRange + 1);
