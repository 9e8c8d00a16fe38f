// The per-pixel library: the small functions every pixel action is built from.
#include "painting/Pixellib.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <numbers>

// ---- Random source ----------------------------------------------------------

int32_t RandSource::Next() {
  // The state steps before mixing, so after Seed(s) the first draw mixes s + kStep. Because the
  // state only ever moves by kStep, Skip(n) lands exactly where n calls of Next() would.
  State += kStep;
  uint64_t z = State;
  // Three xor-shift-multiply rounds spread every state bit over the output. Each draw depends only
  // on the state, so equal seeds give equal sequences.
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // Keeping the top 31 of the 64 bits puts the result in 0 .. 2^31-1, never negative.
  return int32_t(z >> 33);
}

// For a negative n, C++ % takes the sign of the dividend, so the result lies in 0 .. |n|-1. For
// example, a draw of 17 with n = -5 gives 2.
int64_t RandSource::Mod(int64_t n) {
  const int64_t r = Next();
  // r is never negative, so r % n is defined for every n but 0.
  return n == 0 ? 0 : r % n;
}

RandSource& ProgramRand() {
  // A function-local static is built once, on the first call. The clock's tick count is cut to its
  // low 32 bits for the seed.
  static RandSource source = [] {
    RandSource s;
    s.Seed(uint32_t(std::chrono::system_clock::now().time_since_epoch().count()));
    return s;
  }();
  return source;
}

// Reseeding restarts the sequence, so two runs that seed alike and then draw alike see the same
// numbers.
void SeedRand(uint32_t seed) { ProgramRand().Seed(seed); }
int32_t NextRand() { return ProgramRand().Next(); }
// Mod's result is below |n|, so it fits back into int32.
int32_t RandMod(int32_t n) { return int32_t(ProgramRand().Mod(n)); }

// ---- State-free helpers -----------------------------------------------------

uint8_t MutateColorByte(uint8_t value, int n, RandSource& rand) {
  if (n <= 0) return value;
  // With n = 3, k is drawn in 0..3 and one of the four low bits flips. With n = 10, k is drawn in
  // 0..10, and the draws 8, 9 and 10 change nothing.
  const int64_t k = rand.Mod(int64_t(n) + 1);
  // Bit 8 and above lie outside the byte: inverting them changes nothing.
  if (k >= 8) return value;
  return uint8_t(value ^ (1u << k));
}

// The low >= high test comes first, so an empty or inverted range yields 0 before value is looked
// at. With limits 10/20, 25 gives 20 and 3 gives 10.
uint8_t ClampToLimits(int value, uint8_t low, uint8_t high) {
  if (low >= high) return 0;
  if (value > high) return high;
  if (value < low) return low;
  return uint8_t(value);
}

// Out-of-range values jump to the opposite limit, not the nearest one. With 0/255, 300 gives 0 and
// -5 gives 255.
uint8_t FlipToLimits(int value, uint8_t low, uint8_t high) {
  if (low >= high) return 0;
  if (value > high) return low;
  if (value < low) return high;
  return uint8_t(value);
}

uint8_t WrapToLimits(int value, uint8_t low, uint8_t high) {
  if (low >= high) return 0;
  // 64-bit so that value - low cannot overflow for any int.
  const int64_t v = value, lo = low, hi = high, period = hi - lo;
  // With low 10 and high 20, 23 gives (23-20) % 10 + 10 = 13. 30 gives 10, the same cycle point as
  // 20.
  if (v > hi) return uint8_t((v - hi) % period + lo);
  // With low 10 and high 20, 5 gives 20 - 5 % 10 = 15.
  if (v < lo) return uint8_t(hi - (lo - v) % period);
  return uint8_t(v);
}

HsvStru RgbToHsv(uint8_t r8, uint8_t g8, uint8_t b8) {
  // Bytes are scaled to 0..1, so Value and Saturation come out in 0..1.
  constexpr float k = 1.0f / 255.0f;
  const float r = r8 * k, g = g8 * k, b = b8 * k;
  const float mx = std::max(r, std::max(g, b));
  const float mn = std::min(r, std::min(g, b));
  const float delta = mx - mn;
  HsvStru hsv;
  hsv.Value = mx;
  if (delta > 0 && mx > 0) {
    hsv.Saturation = delta / mx;
    // The channel holding the maximum picks the base sector (0, 2 or 4), offset by the other two.
    // For example, (255, 128, 0) gives (128/255) x 60, about 30.1 degrees.
    float h;
    if (r == mx)
      h = (g - b) / delta;
    else if (g == mx)
      h = 2 + (b - r) / delta;
    else
      h = 4 + (r - g) / delta;
    h *= 60;
    // A red maximum with blue above green gives a negative h. (255, 0, 1) gives about -0.24,
    // stored as about 359.76.
    if (h < 0) h += 360;
    hsv.Hue = h;
  } else {
    hsv.Saturation = 0;
    hsv.Hue = -1;
  }
  return hsv;
}

ColorStru HsvToRgb(const HsvStru& hsv) {
  ColorStru out;
  const float s = hsv.Saturation, v = hsv.Value;
  // Only the exact grey marker, with both fields set, takes this path. Saturation 0 with a real
  // hue falls through, where p, q and t all equal v and give the same grey.
  if (s == 0 && hsv.Hue == -1) {
    out.B = out.G = out.R = uint8_t(RoundToInt(v * 255));
    return out;
  }
  // Hue 90, S 1, V 1 gives h = 1.5, sector 1 and f = 0.5. So r = q = 0.5, and 127.5 rounds (ties
  // to even) to 128; g = 255 and b = 0.
  const float h = hsv.Hue / 60;
  const float fl = std::floor(h);
  const float f = h - fl;
  // Sector modulo 6: a hue of 360 (which the HSV adjust clamps to, and which
  // RgbToHsv can produce from a hue a hair below 0) is red like 0, not the
  // magenta the sixth sector would give with f = 0.
  float sector = std::isfinite(fl) ? std::fmod(fl, 6.0f) : 0.0f;
  // fmod keeps the sign of its argument, so a hue of -60 gives -1 here and is moved to sector 5.
  if (sector < 0) sector += 6;
  const int i = int(sector);
  const float p = (1 - s) * v, q = (1 - s * f) * v, t = (1 - (1 - f) * s) * v;
  float r, g, b;
  switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  // No clamping: out-of-range inputs wrap modulo 256.
  out.R = uint8_t(RoundToInt(r * 255));
  out.G = uint8_t(RoundToInt(g * 255));
  out.B = uint8_t(RoundToInt(b * 255));
  return out;
}

void MakeSegment(SegmentStru* seg, int x1, int y1, int x2, int y2) {
  seg->X1 = x1;
  seg->Y1 = y1;
  seg->X2 = x2;
  seg->Y2 = y2;
  const double dx = double(x2) - x1;
  const double dy = double(y1) - y2;  // y grows downwards: dy is positive upwards
  seg->Length = std::sqrt(dx * dx + dy * dy);
  // A zero length would make the ratio below 0/0.
  if (seg->Length == 0) {
    seg->Angle = 0;
    return;
  }
  // asin gives the angle from the x axis in 0..90, and the signs of dx and dy place it in its
  // quadrant. min(1.0, ...) keeps rounding from pushing the ratio past 1. For (0,0) to (-3,-4): dx
  // = -3, dy = 4, length 5, a is about 53.13 and the angle about 126.87.
  const double a = std::asin(std::min(1.0, std::fabs(dy) / seg->Length)) * 180 / std::numbers::pi;
  if (dy >= 0)
    seg->Angle = dx >= 0 ? a : 180 - a;
  else
    seg->Angle = dx >= 0 ? -a : -180 + a;
}

void RotateSegment(SegmentStru* seg, double angleDeg) {
  // Adding 360 to a negative angle leaves its sine and cosine unchanged.
  if (angleDeg < 0) angleDeg += 360;
  const double rad = angleDeg * std::numbers::pi / 180;
  const double c = std::cos(rad), s = std::sin(rad);
  const double dx = seg->X2 - seg->X1;
  const double dy = seg->Y1 - seg->Y2;
  // Turning (0,0)-(10,0) by 90 gives c of about 0 and s = 1. So RX is about 0 and RY = 10, ten
  // pixels further down the screen.
  seg->RX = seg->X1 + dx * c + dy * s;
  seg->RY = seg->Y1 + dx * s - dy * c;
}

// ---- Context members --------------------------------------------------------

bool PixelContext::PassesChance() const { return Random == 0 || Rand->Mod(Random) > 0; }

int PixelContext::Jitter() const {
  // With PixelVary 0 no draw is made. With PixelVary 3, a value in 0..5 is drawn, giving 3 down to
  // -2.
  if (PixelVary == 0) return 0;
  return int(PixelVary - Rand->Mod(2 * int64_t(PixelVary)));
}

uint8_t PixelContext::ComplementShift(uint8_t value) const {
  // Complement first, then shift. 200 complemented is 55, BitShift 2 makes it 220, and BitShift -3
  // makes it 6. An overflowing left shift keeps the low byte: 200 << 2 = 800 gives 32.
  unsigned v = Spec.Complement ? 255u - value : value;
  const int s = Spec.BitShift;
  // Every bit leaves the byte: say so rather than shift by 8..31 (bits lost)
  // or by 32 and more (undefined).
  if (s >= 8 || s <= -8) return 0;
  if (s > 0) return uint8_t(v << s);
  if (s < 0) return uint8_t(v >> -s);
  return uint8_t(v);
}

void PixelContext::VaryAndLimit(uint8_t* value, int jitter, int channel) const {
  uint8_t v = *value;
  // The mutation draw happens even on the fast path below, so the number of draws does not depend
  // on the limits.
  if (MutationBits > 0) v = MutateColorByte(v, MutationBits, *Rand);
  // Clamping to 0/255 with no jitter would return v unchanged, so that case is skipped. The test
  // reads the limits' Color words, not their bytes.
  if (jitter == 0 && LPick.Color == 0 && HPick.Color == 0xFFFFFF) {
    *value = v;
    return;
  }
  *value = ClampToLimits(v + jitter, ColorByte(LPick, channel), ColorByte(HPick, channel));
}

bool PixelContext::PassesRestriction(const uint8_t* pixel) const {
  int iMax = 0, iMin = 0;
  uint8_t vMax = 0, vMin = 255;
  // Strict comparisons keep the first index on ties. (10, 10, 5) gives IMax 0, IMin 2 and IMid 1.
  // A grey pixel gives IMax = IMin = 0 and IMid -1.
  for (int i = 0; i < 3; ++i) {
    if (pixel[i] > vMax) vMax = pixel[i], iMax = i;
    if (pixel[i] < vMin) vMin = pixel[i], iMin = i;
  }
  const RestrictionProbe probe{pixel, iMax, iMin, MidIndex(iMax, iMin), Spec.Epsilon};
  return RestrictionTest(Spec.RestrictMode, probe);
}

bool PixelContext::RestrictionTest(int mode, const RestrictionProbe& probe) const {
  // A mode outside the table fails the test instead of indexing past it.
  if (mode < 0 || mode >= kRestrictionModeCount) return false;
  return kRestrictionModes[mode].Fn(*this, probe);
}

uint8_t PixelContext::ChannelArith(uint8_t a, uint8_t b, uint8_t divisor, int op, int channel) const {
  int64_t o = op;  // 64-bit so that |INT_MIN| is a plain "above 11"
  // A negative op inverts b, then uses its magnitude. Op -4 with a = 100 and b = 55 adds 100 + 200
  // and clamps 300 to H.
  if (o < 0) {
    b = uint8_t(255 - b);
    o = -o;
  }
  const uint8_t L = ColorByte(LPick, channel), H = ColorByte(HPick, channel);
  switch (o) {
    case 1: return a ^ b;
    case 2: return a & b;
    case 3: return a | b;
    // a and b promote to int, so sums, differences and products reach the limit functions without
    // wrapping at 256.
    case 4: return ClampToLimits(a + b, L, H);
    case 5: return ClampToLimits(std::abs(a - b), L, H);
    case 6: return WrapToLimits(a + b, L, H);
    case 7: return WrapToLimits(a - b, L, H);
    case 8: return FlipToLimits(a + b, L, H);
    case 9: return FlipToLimits(a - b, L, H);
    // A divisor of 0 is read as 1. A product up to 65025 is then clamped.
    case 10: return ClampToLimits(a * b / (divisor == 0 ? 1 : divisor), L, H);
    // A b of 0 returns a unchanged instead of dividing by zero.
    case 11: return b == 0 ? a : ClampToLimits(a % b, L, H);
    // Op 0 and any magnitude above 11 land here.
    default: return a;
  }
}

void PixelContext::CrossoverColors(const uint8_t* first, uint8_t* second) const {
  // There is one draw per call, and the same cut point k serves all three channels.
  const int k = int(Rand->Mod(8));
  // k = 3 gives high 0xE0 and low 0x1F. k = 0 gives high 0, so c1 is the second value, c2 the
  // first, and the channel simply takes the first value.
  const uint8_t high = k == 0 ? 0 : uint8_t(0xFFu << (8 - k));
  const uint8_t low = uint8_t(~high);
  for (int i = 0; i < 3; ++i) {
    const uint8_t f = first[i], s = second[i];
    // With k = 3, first 200 and second 40: c1 = 192 | 8 = 200 and c2 = 32 | 8 = 40. Since 40 <
    // 200, the channel becomes 200.
    const uint8_t c1 = uint8_t((f & high) | (s & low));
    const uint8_t c2 = uint8_t((s & high) | (f & low));
    const uint8_t hi = std::max(c1, c2), lo = std::min(c1, c2);
    // The two tests read the second value as it came in, so one channel moves
    // at most once.
    if (s < f && s < hi)
      second[i] = hi;
    else if (s > f && lo < s)
      second[i] = lo;
  }
}

void PixelContext::Paint(uint8_t* pixel, ColorStru* colour, bool writePixel) const {
  // PaintModeFor sends any mode outside the table to Keep.
  PaintModeFor(Spec.PaintMode)(*this, pixel, colour, writePixel);
}

// ---- Paint modes ------------------------------------------------------------

namespace {

uint8_t Lo(const PixelContext& ctx, int i) { return ColorByte(ctx.LPick, i); }
uint8_t Hi(const PixelContext& ctx, int i) { return ColorByte(ctx.HPick, i); }
uint8_t Clamp(const PixelContext& ctx, int i, int v) { return ClampToLimits(v, Lo(ctx, i), Hi(ctx, i)); }

// The pixel after ComplementShift and the colour's bytes, read before anything
// is written, so that a mode reading other channels (A x B, MinMax) sees the
// values as they came in.
struct Inputs {
  // p holds the pixel bytes after ComplementShift and c the colour bytes, both by channel index.
  uint8_t p[3], c[3];
};

Inputs ReadInputs(const PixelContext& ctx, const uint8_t* pixel, const ColorStru* colour) {
  Inputs in;
  for (int i = 0; i < 3; ++i) {
    in.p[i] = ctx.ComplementShift(pixel[i]);
    in.c[i] = ColorByte(*colour, i);
  }
  return in;
}

// Step 3 of the frame: a channel of interest goes into the pixel, varied and
// limited; any other channel carries its result in the colour record.
inline void Store(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel, int j,
                  int i, uint8_t t) {
  // Only this branch jitters and limits. Values routed to the colour record are stored as
  // computed.
  if (writePixel && ctx.channels[i]) {
    ctx.VaryAndLimit(&t, j, i);
    pixel[i] = t;
  } else {
    ColorByte(*colour, i) = t;
  }
}

// The frame shared by the per-channel modes. `formula(i, p, c)` gives t.
template <class Formula>
inline void Frame(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel,
                  Formula formula) {
  // The jitter is drawn only when writing, so the number of draws per call depends on writePixel.
  // One jitter is shared by all three channels.
  const int j = writePixel ? ctx.Jitter() : 0;
  const Inputs in = ReadInputs(ctx, pixel, colour);
  for (int i = 0; i < 3; ++i) Store(ctx, pixel, colour, writePixel, j, i, formula(i, in.p[i], in.c[i]));
}

// The frame of the modes that draw the jitter whether or not they write the
// pixel; `formula(i, in)` sees all three channels.
template <class Formula>
inline void FrameWhole(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel,
                       Formula formula) {
  // The jitter is drawn unconditionally, so these modes consume the same draws whether they write
  // or not.
  const int j = ctx.Jitter();
  const Inputs in = ReadInputs(ctx, pixel, colour);
  uint8_t t[3];
  for (int i = 0; i < 3; ++i) t[i] = formula(i, in);
  for (int i = 0; i < 3; ++i) Store(ctx, pixel, colour, writePixel, j, i, t[i]);
}

uint8_t MaxOf(const uint8_t* v) { return std::max(v[0], std::max(v[1], v[2])); }
uint8_t MinOf(const uint8_t* v) { return std::min(v[0], std::min(v[1], v[2])); }

float SumOfSquares(const uint8_t* v) {
  // The largest sum, 3 x 65025 = 195075, is exact in a float.
  return float(v[0]) * v[0] + float(v[1]) * v[1] + float(v[2]) * v[2];
}

}  // namespace

void PaintModeNormal(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  // The pixel is not read, so skip ComplementShift.
  const int j = writePixel ? ctx.Jitter() : 0;
  // The colour bytes are copied out before Store, which may write into the colour record.
  const uint8_t c[3] = {colour->B, colour->G, colour->R};
  for (int i = 0; i < 3; ++i) Store(ctx, pixel, colour, writePixel, j, i, c[i]);
}

void PaintModeXor(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  Frame(ctx, pixel, colour, writePixel, [](int, uint8_t p, uint8_t c) { return uint8_t(p ^ c); });
}

void PaintModeAnd(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  Frame(ctx, pixel, colour, writePixel, [](int, uint8_t p, uint8_t c) { return uint8_t(p & c); });
}

void PaintModeOr(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  Frame(ctx, pixel, colour, writePixel, [](int, uint8_t p, uint8_t c) { return uint8_t(p | c); });
}

void PaintModeAdd(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  // p + c is an int, so 200 + 100 = 300 is clamped, not wrapped first.
  Frame(ctx, pixel, colour, writePixel, [&](int i, uint8_t p, uint8_t c) { return Clamp(ctx, i, p + c); });
}

void PaintModeSub(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  // A negative difference clamps up to the channel's lower limit.
  Frame(ctx, pixel, colour, writePixel, [&](int i, uint8_t p, uint8_t c) { return Clamp(ctx, i, p - c); });
}

void PaintModeCAdd(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  // With limits 0/255, 200 + 100 = 300 wraps to 45.
  Frame(ctx, pixel, colour, writePixel,
        [&](int i, uint8_t p, uint8_t c) { return WrapToLimits(p + c, Lo(ctx, i), Hi(ctx, i)); });
}

void PaintModeCSub(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  // With limits 0/255, 50 - 100 = -50 wraps to 205.
  Frame(ctx, pixel, colour, writePixel,
        [&](int i, uint8_t p, uint8_t c) { return WrapToLimits(p - c, Lo(ctx, i), Hi(ctx, i)); });
}

void PaintModeHigher(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  Frame(ctx, pixel, colour, writePixel, [](int, uint8_t p, uint8_t c) { return std::max(p, c); });
}

void PaintModeLower(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  Frame(ctx, pixel, colour, writePixel, [](int, uint8_t p, uint8_t c) { return std::min(p, c); });
}

void PaintModeMean(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  // Ties go to even: the mean of 1 and 2 is 2, of 2 and 3 is 2.
  Frame(ctx, pixel, colour, writePixel,
        [](int, uint8_t p, uint8_t c) { return uint8_t(RoundToInt(float(p + c) * 0.5f)); });
}

void PaintModeMinMax(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  const int j = writePixel ? ctx.Jitter() : 0;
  const Inputs in = ReadInputs(ctx, pixel, colour);
  const uint8_t pMax = MaxOf(in.p), pMin = MinOf(in.p);
  uint8_t cMax = 0, cMin = 255;
  int iMax = 0, iMin = 0;
  for (int i = 0; i < 3; ++i) {
    if (in.c[i] > cMax) cMax = in.c[i], iMax = i;
    if (in.c[i] < cMin) cMin = in.c[i], iMin = i;
  }
  // Only the colour's largest channel may replace the pixel, and only above the pixel's maximum;
  // likewise its smallest, only below the pixel's minimum. Pixel (50, 100, 150) with colour (200,
  // 80, 10) becomes (200, 100, 10).
  for (int i = 0; i < 3; ++i) {
    const bool take = (i == iMax && cMax > pMax) || (i == iMin && cMin < pMin);
    Store(ctx, pixel, colour, writePixel, j, i, take ? in.c[i] : in.p[i]);
  }
}

void PaintModeRandom(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  // Half the calls leave pixel and colour untouched. The rest swap them with no jitter or limits:
  // the pixel takes the colour's bytes and the colour takes the shifted pixel's.
  if ((ctx.Rand->Next() & 1) == 0) return;
  const Inputs in = ReadInputs(ctx, pixel, colour);
  for (int i = 0; i < 3; ++i) {
    if (writePixel && ctx.channels[i])
      pixel[i] = in.c[i];
    else
      ColorByte(*colour, i) = in.p[i];
  }
}

void PaintModeEqualize(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  FrameWhole(ctx, pixel, colour, writePixel, [&](int i, const Inputs& in) {
    const float sp = SumOfSquares(in.p), sc = SumOfSquares(in.c);
    // k scales the pixel's length to the colour's. Pixel (3, 4, 0) with colour (0, 0, 10) gives k
    // = 2 and (6, 8, 0). A black pixel gives k = 0.
    const float k = sp == 0 ? 0.0f : std::sqrt(sc / sp);
    return Clamp(ctx, i, RoundToInt(in.p[i] * k));
  });
}

void PaintModeBurn(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  FrameWhole(ctx, pixel, colour, writePixel, [&](int i, const Inputs& in) {
    const float sp = SumOfSquares(in.p), sc = SumOfSquares(in.c);
    // This uses the inverse ratio. Pixel (3, 4, 0) with colour (0, 0, 10) gives k = 0.5 and 1.5,
    // 2, 0, where 1.5 rounds to 2. A black colour gives 0.
    const float k = sc == 0 ? 0.0f : std::sqrt(sp / sc);
    return Clamp(ctx, i, RoundToInt(in.p[i] * k));
  });
}

void PaintModeSAdd(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  Frame(ctx, pixel, colour, writePixel,
        [&](int i, uint8_t p, uint8_t c) { return FlipToLimits(p + c, Lo(ctx, i), Hi(ctx, i)); });
}

void PaintModeSSub(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  Frame(ctx, pixel, colour, writePixel,
        [&](int i, uint8_t p, uint8_t c) { return FlipToLimits(p - c, Lo(ctx, i), Hi(ctx, i)); });
}

void PaintModeMultiply(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  Frame(ctx, pixel, colour, writePixel, [&](int i, uint8_t p, uint8_t c) {
    // DPick defaults to white, so 200 x 128 / 255 gives 100 by integer division.
    const int d = ColorByte(ctx.DPick, i);
    return Clamp(ctx, i, p * c / (d == 0 ? 1 : d));
  });
}

void PaintModeModulo(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  // A colour byte of 0 keeps p as it is, unclamped. Otherwise 200 % 60 gives 20.
  Frame(ctx, pixel, colour, writePixel,
        [&](int i, uint8_t p, uint8_t c) { return c > 0 ? Clamp(ctx, i, p % c) : p; });
}

void PaintModeAxB(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  const int j = writePixel ? ctx.Jitter() : 0;
  const Inputs in = ReadInputs(ctx, pixel, colour);
  const uint8_t *p = in.p, *c = in.c;
  // Colour x pixel, channel order B, G, R; no scaling.
  const int cross[3] = {c[1] * p[2] - c[2] * p[1], c[2] * p[0] - c[0] * p[2], c[0] * p[1] - c[1] * p[0]};
  // Components range roughly over +-65025 and are clamped, so negatives go to the lower limit.
  // Colour (1, 0, 0) with pixel (0, 1, 0) gives (0, 0, 1).
  for (int i = 0; i < 3; ++i) Store(ctx, pixel, colour, writePixel, j, i, Clamp(ctx, i, cross[i]));
}

void PaintModeIntensity(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  FrameWhole(ctx, pixel, colour, writePixel, [&](int i, const Inputs& in) {
    // The colour is scaled by the pixel's brightest channel. A colour byte of 200 with a pixel
    // maximum of 128 gives 100.39, so 100.
    return Clamp(ctx, i, RoundToInt(float(in.c[i]) * float(MaxOf(in.p)) * (1.0f / 255.0f)));
  });
}

void PaintModeBump(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  // Without a scale nothing changes, the generator included.
  if (ctx.ShiftBumpScale == 0) return;
  FrameWhole(ctx, pixel, colour, writePixel, [&](int i, const Inputs& in) {
    // With scale 0.5, a pixel maximum of 200 and a colour maximum of 100, 50 is added to the BPick
    // byte, so 128 becomes 178.
    const float mp = MaxOf(in.p) * ctx.ShiftBumpScale, mc = MaxOf(in.c) * ctx.ShiftBumpScale;
    return Clamp(ctx, i, RoundToInt(ColorByte(ctx.BPick, i) + (mp - mc)));
  });
}

void PaintModeBumpColor(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  if (ctx.ShiftBumpScale == 0) return;
  FrameWhole(ctx, pixel, colour, writePixel, [&](int i, const Inputs& in) {
    const float mp = MaxOf(in.p) * ctx.ShiftBumpScale, mc = MaxOf(in.c) * ctx.ShiftBumpScale;
    // As in Bump, but the offset is added to the pixel's own channel instead of the BPick byte.
    return Clamp(ctx, i, RoundToInt(in.p[i] + (mp - mc)));
  });
}

void PaintModeKeep(const PixelContext& ctx, uint8_t* pixel, ColorStru* colour, bool writePixel) {
  const int j = writePixel ? ctx.Jitter() : 0;
  // This reads the raw pixel, without ComplementShift. Channels that are not written copy the
  // pixel byte into the colour.
  for (int i = 0; i < 3; ++i) Store(ctx, pixel, colour, writePixel, j, i, pixel[i]);
}

// ---- Restriction modes ------------------------------------------------------

namespace {

int Diff(const uint8_t* px, int a, int b) { return std::abs(px[a] - px[b]); }

// Both differences that separate channel `ch` from the other two exceed E.
bool Stands(const RestrictionProbe& pr, int ch) {
  // These are the two other channels: 0 gives 1 and 2, 1 gives 0 and 2, and 2 gives 0 and 1.
  const int o1 = ch == 0 ? 1 : 0, o2 = ch == 2 ? 1 : 2;
  return Diff(pr.Pixel, ch, o1) > pr.Epsilon && Diff(pr.Pixel, ch, o2) > pr.Epsilon;
}

// Every channel must be within e of the colour, inclusive.
bool Near(const uint8_t* px, const ColorStru& c, int e) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(px[i] - ColorByte(c, i)) > e) return false;
  return true;
}

}  // namespace

bool RestrictNone(const PixelContext&, const RestrictionProbe&) { return true; }
// The test is strict: with Epsilon 100, a maximum of exactly 100 fails.
bool RestrictMaxAbove(const PixelContext&, const RestrictionProbe& pr) { return MaxOf(pr.Pixel) > pr.Epsilon; }
bool RestrictMinBelow(const PixelContext&, const RestrictionProbe& pr) { return MinOf(pr.Pixel) < pr.Epsilon; }
bool RestrictForeground(const PixelContext& ctx, const RestrictionProbe& pr) {
  return Near(pr.Pixel, ctx.FPick, pr.Epsilon);
}
bool RestrictGray(const PixelContext&, const RestrictionProbe& pr) {
  const uint8_t* px = pr.Pixel;
  // All three pairwise differences must be at most Epsilon.
  return Diff(px, 0, 2) <= pr.Epsilon && Diff(px, 1, 2) <= pr.Epsilon && Diff(px, 0, 1) <= pr.Epsilon;
}
// Channel 2 is red, 1 green and 0 blue. The channel must hold the named place and differ from both
// others by more than Epsilon.
bool RestrictRedMax(const PixelContext&, const RestrictionProbe& pr) { return pr.IMax == 2 && Stands(pr, 2); }
// A grey pixel has IMid -1, so it never passes a Mid mode.
bool RestrictRedMid(const PixelContext&, const RestrictionProbe& pr) { return pr.IMid == 2 && Stands(pr, 2); }
bool RestrictRedMin(const PixelContext&, const RestrictionProbe& pr) { return pr.IMin == 2 && Stands(pr, 2); }
bool RestrictGreenMax(const PixelContext&, const RestrictionProbe& pr) { return pr.IMax == 1 && Stands(pr, 1); }
bool RestrictGreenMid(const PixelContext&, const RestrictionProbe& pr) { return pr.IMid == 1 && Stands(pr, 1); }
bool RestrictGreenMin(const PixelContext&, const RestrictionProbe& pr) { return pr.IMin == 1 && Stands(pr, 1); }
bool RestrictBlueMax(const PixelContext&, const RestrictionProbe& pr) { return pr.IMax == 0 && Stands(pr, 0); }
bool RestrictBlueMid(const PixelContext&, const RestrictionProbe& pr) { return pr.IMid == 0 && Stands(pr, 0); }
bool RestrictBlueMin(const PixelContext&, const RestrictionProbe& pr) { return pr.IMin == 0 && Stands(pr, 0); }
// There is one draw per pixel, and its parity decides.
bool RestrictRandom(const PixelContext& ctx, const RestrictionProbe&) { return (ctx.Rand->Next() & 1) != 0; }
bool RestrictBackground(const PixelContext& ctx, const RestrictionProbe& pr) {
  return Near(pr.Pixel, ctx.BPick, pr.Epsilon);
}
bool RestrictColorRange(const PixelContext& ctx, const RestrictionProbe& pr) {
  // Bounds are inclusive per channel. Any byte outside its ColorLow..ColorHigh byte fails.
  for (int i = 0; i < 3; ++i)
    if (pr.Pixel[i] < ColorByte(ctx.ColorLow, i) || pr.Pixel[i] > ColorByte(ctx.ColorHigh, i)) return false;
  return true;
}
