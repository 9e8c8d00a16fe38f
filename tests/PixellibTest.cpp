// The per-pixel library: paint modes on chosen pixels, limits, restriction
// boundaries, draws with a seeded generator, HSV, channel arithmetic,
// crossover and segment geometry.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "painting/Pixellib.h"

namespace {

// Channels are held in blue, green, red order, the same order as the pixel bytes and as
// MakeColorStru's arguments; &x.b is passed wherever a three-byte pointer is wanted.
struct Bgr {
  uint8_t b, g, r;
};

// Formats three bytes as "(b,g,r)", so that a string comparison prints the whole pixel when it
// fails, not just one byte.
std::string Show(const uint8_t* v) {
  return "(" + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + ")";
}

// A seed whose generator's first Mod(n) is `want`, so a case can pick a draw.
uint32_t SeedForFirst(int64_t n, int64_t want) {
  // Tries seeds from 1 upward with no upper bound, using a fresh RandSource each time so that no
  // earlier draw carries over; want must lie in 0..n-1 or the loop never ends.
  for (uint32_t s = 1;; ++s) {
    RandSource r;
    r.Seed(s);
    if (r.Mod(n) == want) return s;
  }
}

// Every test starts from the fixed seed 12345, so its draws repeat on every run; ctx takes its
// draws from rng.
class Pixellib : public ::testing::Test {
 protected:
  void SetUp() override {
    rng.Seed(12345);
    ctx.Rand = &rng;
  }
  RandSource rng;
  PixelContext ctx;
};

// ---- Paint modes ------------------------------------------------------------

struct PaintCase {
  // Index into kPaintModes and the mode number given to PaintModeFor and Spec.PaintMode.
  int mode;
  // Caption expected at that index of kPaintModes, which ties the table order to the mode numbers.
  const char* caption;
  Bgr pixel, colour, expected;
  // Optional hook that sets context fields before painting; nullptr leaves a default PixelContext.
  void (*setup)(PixelContext&);
};

// The Multiply row using this expects plain products: 16*16 = 256 clamps to 255, 2*3 = 6, 0*9 = 0.
// The row without it expects a scaled product, where 128*128 gives 64.
void DPickBlack(PixelContext& c) { c.DPick = MakeColorStru(0, 0, 0); }
// With scale 1 and BPick at 100, the Bump row expects 100 + (80 - 70) = 110 in every channel. The
// Bump color row expects each pixel channel plus 10: (60,90,70).
void BumpSetup(PixelContext& c) {
  c.ShiftBumpScale = 1;
  c.BPick = MakeColorStru(100, 100, 100);
}

// Worked rows: cADD wraps 200+100 = 300 to 45 and cSUB wraps 10-20 to 245, as WrapToLimits does;
// sADD flips 300 to 0 and sSUB flips -10 to 255, as FlipToLimits does; Modulo keeps 10 for a zero
// colour channel and gives 10%3 = 1 and 200%7 = 4; Intensity scales the colour by 51/255, so 255,
// 100, 5 become 51, 20, 1; in A x B the negative middle term becomes 0.
const PaintCase kPaintCases[] = {
    {0, "Normal", {1, 2, 3}, {10, 20, 30}, {10, 20, 30}, nullptr},
    {1, "XOR", {0xF0, 0x0F, 0xFF}, {0xFF, 0xFF, 0x0F}, {0x0F, 0xF0, 0xF0}, nullptr},
    {2, "AND", {0xF0, 0x0F, 0xFF}, {0xFF, 0xFF, 0x0F}, {0xF0, 0x0F, 0x0F}, nullptr},
    {3, "OR", {0xF0, 0x0F, 0x00}, {0x0F, 0xF0, 0x00}, {0xFF, 0xFF, 0x00}, nullptr},
    {4, "ADD", {200, 0, 255}, {100, 0, 1}, {255, 0, 255}, nullptr},
    {5, "SUB", {10, 50, 0}, {20, 10, 0}, {0, 40, 0}, nullptr},
    {6, "cADD", {200, 100, 255}, {100, 100, 1}, {45, 200, 1}, nullptr},
    {7, "cSUB", {10, 50, 0}, {20, 10, 1}, {245, 40, 254}, nullptr},
    {8, "Higher", {1, 200, 50}, {100, 2, 50}, {100, 200, 50}, nullptr},
    {9, "Lower", {1, 200, 50}, {100, 2, 50}, {1, 2, 50}, nullptr},
    // 1.5 -> 2, 2.5 -> 2, 0.5 -> 0: ties to even.
    {10, "Mean", {1, 2, 0}, {2, 3, 1}, {2, 2, 0}, nullptr},
    {11, "MinMax", {100, 50, 150}, {200, 20, 100}, {200, 20, 150}, nullptr},
    {11, "MinMax", {100, 50, 150}, {120, 60, 100}, {100, 50, 150}, nullptr},
    {12, "Random", {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, nullptr},  // same either way
    {13, "Equalize", {0, 0, 0}, {10, 20, 30}, {0, 0, 0}, nullptr},
    {13, "Equalize", {3, 0, 4}, {0, 0, 10}, {6, 0, 8}, nullptr},
    {14, "Burn", {3, 0, 4}, {0, 0, 0}, {0, 0, 0}, nullptr},
    {14, "Burn", {6, 0, 8}, {0, 3, 4}, {12, 0, 16}, nullptr},
    {15, "sADD", {200, 100, 255}, {100, 100, 0}, {0, 200, 255}, nullptr},
    {16, "sSUB", {10, 50, 0}, {20, 10, 1}, {255, 40, 255}, nullptr},
    {17, "Multiply", {128, 255, 16}, {128, 255, 16}, {64, 255, 1}, nullptr},
    {17, "Multiply", {16, 2, 0}, {16, 3, 9}, {255, 6, 0}, DPickBlack},
    {18, "Modulo", {10, 10, 200}, {0, 3, 7}, {10, 1, 4}, nullptr},
    // cross = (cG pR - cR pG, cR pB - cB pR, cB pG - cG pB) = (3, -6, 3)
    {19, "A x B", {1, 2, 3}, {4, 5, 6}, {3, 0, 3}, nullptr},
    {20, "Intensity", {0, 0, 51}, {255, 100, 5}, {51, 20, 1}, nullptr},
    // mp - mc = 80 - 70 = 10
    {21, "Bump", {50, 80, 60}, {20, 70, 10}, {110, 110, 110}, BumpSetup},
    {22, "Bump color", {50, 80, 60}, {20, 70, 10}, {60, 90, 70}, BumpSetup},
    {21, "Bump", {50, 80, 60}, {20, 70, 10}, {50, 80, 60}, nullptr},  // scale 0: nothing
};

// Each row is painted straight through the function from PaintModeFor with writePixel true, so the
// result must land in the pixel and the colour must stay as given.
TEST_F(Pixellib, PaintModesIntoPixel) {
  for (const PaintCase& tc : kPaintCases) {
    SCOPED_TRACE(std::to_string(tc.mode) + " " + tc.caption + " pixel " + Show(&tc.pixel.b) + " colour " +
                 Show(&tc.colour.b));
    // A fresh context per row keeps one row's setup from leaking into the next; only rng is
    // shared.
    PixelContext c;
    c.Rand = &rng;
    if (tc.setup) tc.setup(c);
    ASSERT_STREQ(kPaintModes[tc.mode].Caption, tc.caption);
    uint8_t px[3] = {tc.pixel.b, tc.pixel.g, tc.pixel.r};
    ColorStru col = MakeColorStru(tc.colour.b, tc.colour.g, tc.colour.r);
    PaintModeFor(tc.mode)(c, px, &col, true);
    EXPECT_EQ(Show(px), Show(&tc.expected.b));
    // Every channel is of interest, so the colour record is left alone.
    const uint8_t colNow[3] = {col.B, col.G, col.R};
    EXPECT_EQ(Show(colNow), Show(&tc.colour.b));
  }
}

// The same table goes through Paint with Spec.PaintMode set and writePixel false, so the result
// must land in the colour record and the pixel must stay untouched.
TEST_F(Pixellib, PaintModesIntoColourWithoutWritePixel) {
  for (const PaintCase& tc : kPaintCases) {
    if (tc.mode == 12) continue;  // Random's result hangs on a draw; tested apart
    SCOPED_TRACE(std::to_string(tc.mode) + " " + tc.caption);
    PixelContext c;
    c.Rand = &rng;
    if (tc.setup) tc.setup(c);
    uint8_t px[3] = {tc.pixel.b, tc.pixel.g, tc.pixel.r};
    ColorStru col = MakeColorStru(tc.colour.b, tc.colour.g, tc.colour.r);
    c.Spec.PaintMode = tc.mode;
    c.Paint(px, &col, false);
    // A bump without scale changes nothing, the colour record included.
    const Bgr want = tc.mode >= 21 && !tc.setup ? tc.colour : tc.expected;
    const uint8_t colNow[3] = {col.B, col.G, col.R};
    EXPECT_EQ(Show(colNow), Show(&want.b));
    EXPECT_EQ(Show(px), Show(&tc.pixel.b)) << "the pixel must not be written";
  }
}

// With green not of interest, ADD writes only blue and red to the pixel: 200+100 clamps to 255 and
// 10+20 = 30. Green's sum, 200+30 = 230, goes into col.G while the pixel keeps 200, and the
// colour's blue and red are left alone.
TEST_F(Pixellib, ChannelsNotOfInterestCarryTheResultInTheColour) {
  ctx.channels[1] = false;
  uint8_t px[3] = {200, 200, 10};
  ColorStru col = MakeColorStru(100, 30, 20);
  PaintModeAdd(ctx, px, &col, true);
  EXPECT_EQ(Show(px), "(255,200,30)");
  EXPECT_EQ(col.G, 230);
  EXPECT_EQ(col.B, 100);
  EXPECT_EQ(col.R, 20);
}

TEST_F(Pixellib, PaintModeOutsideTheTableKeepsThePixel) {
  // -1 lies below the table and 23 and 1000 lie above it; all of them must map to PaintModeKeep.
  for (int mode : {-1, 23, 1000}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(PaintModeFor(mode), &PaintModeKeep);
    // With red off, Keep leaves the pixel as it is but copies the pixel's red, 3, into col.R; blue
    // stays 9.
    ctx.channels[2] = false;
    uint8_t px[3] = {1, 2, 3};
    ColorStru col = MakeColorStru(9, 9, 9);
    PaintModeFor(mode)(ctx, px, &col, true);
    EXPECT_EQ(Show(px), "(1,2,3)");
    EXPECT_EQ(col.R, 3);
    EXPECT_EQ(col.B, 9);
  }
}

// An even first draw leaves both pixel and colour untouched. An odd one behaves as Normal: green
// and red take 8 and 9, and blue, being off, carries the pixel's 1 back into the colour.
TEST_F(Pixellib, RandomModeFollowsTheParityOfItsDraw) {
  for (int64_t parity : {0, 1}) {
    SCOPED_TRACE(parity);
    rng.Seed(SeedForFirst(2, parity));
    ctx.channels[0] = false;
    uint8_t px[3] = {1, 2, 3};
    ColorStru col = MakeColorStru(7, 8, 9);
    PaintModeRandom(ctx, px, &col, true);
    if (parity == 0) {
      EXPECT_EQ(Show(px), "(1,2,3)");
      EXPECT_EQ(col.B, 7);
    } else {
      EXPECT_EQ(Show(px), "(1,8,9)");
      EXPECT_EQ(col.B, 1);
    }
  }
}

// Normal writes each colour channel within LPick..HPick: 250 clamps to 200, 5 rises to 10, and 100
// is kept.
TEST_F(Pixellib, JitterAndLimitsApplyOnlyToWrittenChannels) {
  ctx.LPick = MakeColorStru(10, 10, 10);
  ctx.HPick = MakeColorStru(200, 200, 200);
  uint8_t px[3] = {0, 0, 0};
  ColorStru col = MakeColorStru(250, 5, 100);
  PaintModeNormal(ctx, px, &col, true);
  EXPECT_EQ(Show(px), "(200,10,100)");
}

// ---- Limits -----------------------------------------------------------------

struct LimitCase {
  // Value to limit, which may lie far outside 0..255, even at the ends of int.
  int value;
  uint8_t low, high;
  // Expected results of ClampToLimits, FlipToLimits and WrapToLimits for the same value and
  // limits.
  uint8_t clamp, flip, wrap;
};

// Clamp pins the value to the range. Flip sends a value above high to low and one below low to
// high: 256 gives 0, and 9 in 10..20 gives 20. Wrap steps by the span high - low: 256 gives 1, 300
// gives 45, -1 gives 254, 21 in 10..20 gives 11 and 30 gives 10.
TEST(PixellibLimits, ClampFlipWrap) {
  // The INT_MAX and INT_MIN rows compute their expected wrap in long long, so negating INT_MIN
  // does not overflow.
  const LimitCase cases[] = {
      {256, 0, 255, 255, 0, 1},   {-1, 0, 255, 0, 255, 254},   {300, 0, 255, 255, 0, 45},
      {-10, 0, 255, 0, 255, 245}, {128, 0, 255, 128, 128, 128}, {255, 0, 255, 255, 255, 255},
      {21, 10, 20, 20, 10, 11},   {9, 10, 20, 10, 20, 19},      {30, 10, 20, 20, 10, 10},
      {INT_MAX, 0, 255, 255, 0, uint8_t((INT_MAX - 255LL) % 255)},
      {INT_MIN, 0, 255, 0, 255, uint8_t(255 - (-(long long)INT_MIN) % 255)},
      // Equal or crossed limits give 0 whatever the value.
      {128, 128, 128, 0, 0, 0},   {0, 128, 128, 0, 0, 0},      {255, 128, 128, 0, 0, 0},
      {50, 200, 100, 0, 0, 0},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE("value " + std::to_string(c.value) + " limits " + std::to_string(c.low) + ".." +
                 std::to_string(c.high));
    EXPECT_EQ(ClampToLimits(c.value, c.low, c.high), c.clamp);
    EXPECT_EQ(FlipToLimits(c.value, c.low, c.high), c.flip);
    EXPECT_EQ(WrapToLimits(c.value, c.low, c.high), c.wrap);
  }
}

// A positive BitShift shifts left and a negative one shifts right, keeping only the low byte: 0x81
// shifted left by 1 gives 0x02. Any magnitude of 8 or more, INT_MIN included, gives 0. Complement
// 1 inverts first: 0x0F becomes 0xF0, which a left shift of 4 empties and a right shift of 4
// returns to 0x0F.
TEST_F(Pixellib, ComplementShift) {
  struct Case {
    uint8_t value, complement;
    int shift;
    uint8_t expected;
  };
  const Case cases[] = {
      {0x81, 0, 0, 0x81}, {0x81, 0, 1, 0x02},  {0x81, 0, -1, 0x40}, {0x81, 0, 7, 0x80},
      {0x81, 0, -7, 0x01}, {0x81, 0, 8, 0},    {0x81, 0, -8, 0},    {0xFF, 0, 40, 0},
      {0xFF, 0, -40, 0},  {0xFF, 0, INT_MIN, 0}, {0xFF, 0, INT_MAX, 0}, {0x0F, 1, 0, 0xF0},
      {0x0F, 1, 4, 0x00}, {0x0F, 1, -4, 0x0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("value " + std::to_string(c.value) + " complement " + std::to_string(c.complement) +
                 " shift " + std::to_string(c.shift));
    ctx.Spec.Complement = c.complement;
    ctx.Spec.BitShift = c.shift;
    EXPECT_EQ(ctx.ComplementShift(c.value), c.expected);
  }
}

// The third argument picks the channel of LPick and HPick. With the default limits, 250+10 clamps
// to 255 and 5-10 to 0. With the picks set, 250 in channel 2 falls to red's high of 120, and 0 in
// channel 1 rises to green's low of 20.
TEST_F(Pixellib, VaryAndLimit) {
  uint8_t v = 250;
  ctx.VaryAndLimit(&v, 10, 0);
  EXPECT_EQ(v, 255);
  v = 5;
  ctx.VaryAndLimit(&v, -10, 1);
  EXPECT_EQ(v, 0);
  ctx.LPick = MakeColorStru(10, 20, 30);
  ctx.HPick = MakeColorStru(100, 110, 120);
  v = 250;
  ctx.VaryAndLimit(&v, 0, 2);
  EXPECT_EQ(v, 120);
  v = 0;
  ctx.VaryAndLimit(&v, 0, 1);
  EXPECT_EQ(v, 20);
}

// ---- Rounding and draws -----------------------------------------------------

TEST(PixellibRound, TiesToEven) {
  // Besides the ties, NaN must give 0, and floats beyond int's range must saturate at INT_MAX or
  // INT_MIN.
  const struct {
    float in;
    int out;
  } cases[] = {{0.5f, 0},   {1.5f, 2},  {2.5f, 2},     {-0.5f, 0},         {-1.5f, -2},
               {0.49f, 0},  {0.51f, 1}, {-2.7f, -3},   {NAN, 0},           {1e20f, INT_MAX},
               {-1e20f, INT_MIN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(RoundToInt(c.in), c.out);
  }
  // A double rounds in double precision: 2.5000000001 is no tie, though as a
  // float it would be one. The ends of int's range hold.
  const struct {
    double in;
    int out;
  } doubles[] = {{2.5000000001, 3},      {-2.5, -2},          {2147483646.5, 2147483646}, {2147483647.4, INT_MAX},
                 {1e300, INT_MAX},       {-2147483648.4, INT_MIN}, {-1e300, INT_MIN},    {INFINITY, INT_MAX},
                 {-INFINITY, INT_MIN}};
  for (const auto& c : doubles) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(RoundToInt(c.in), c.out);
  }
}

// Reseeding with 7 must repeat the first value. RandMod(0) must return 0 rather than divide by
// zero. Over 1000 draws every NextRand must be non-negative and both parities must appear, and
// every RandMod(7) must lie in 0..6.
TEST(PixellibRand, SeededRangeAndModulus) {
  SeedRand(7);
  const int32_t first = NextRand();
  SeedRand(7);
  EXPECT_EQ(NextRand(), first) << "a seed repeats its sequence";
  EXPECT_EQ(RandMod(0), 0);
  bool odd = false, even = false;
  for (int i = 0; i < 1000; ++i) {
    const int32_t r = NextRand();
    ASSERT_GE(r, 0);
    (r & 1 ? odd : even) = true;
    const int32_t m = RandMod(7);
    ASSERT_GE(m, 0);
    ASSERT_LT(m, 7);
  }
  EXPECT_TRUE(odd && even);
}

// Random 0 always passes and Random 1 fails on each of 200 draws. Random 2 should pass about half
// the time, checked against a loose 400..600 band out of 1000.
TEST_F(Pixellib, PassesChance) {
  ctx.Random = 0;
  EXPECT_TRUE(ctx.PassesChance());
  ctx.Random = 1;
  for (int i = 0; i < 200; ++i) ASSERT_FALSE(ctx.PassesChance()) << "draw " << i;
  ctx.Random = 2;
  int passed = 0;
  for (int i = 0; i < 1000; ++i) passed += ctx.PassesChance();
  EXPECT_GT(passed, 400);
  EXPECT_LT(passed, 600);
}

// Jitter is 0 while PixelVary is 0. With PixelVary 3 it must span -2..3; seen is indexed by j + 2,
// and 500 draws must hit all six values.
TEST_F(Pixellib, JitterSpansMinusVaryPlusOneToVary) {
  EXPECT_EQ(ctx.Jitter(), 0);
  ctx.PixelVary = 3;
  bool seen[6] = {};
  for (int i = 0; i < 500; ++i) {
    const int j = ctx.Jitter();
    ASSERT_GE(j, -2);
    ASSERT_LE(j, 3);
    seen[j + 2] = true;
  }
  for (bool s : seen) EXPECT_TRUE(s);
}

// Each seed makes the first Mod(n+1) draw a chosen k. k equal to n (8 of 8, or 40 of 40) leaves
// 0xA5 as it is, while k = 7 of 8 clears bit 7, giving 0x25. n = 0 must leave State untouched.
// With n = 1, every one of 200 results is 0x41 or 0x42, and both appear.
TEST(PixellibMutate, BitChoice) {
  RandSource r;
  r.Seed(SeedForFirst(9, 8));
  EXPECT_EQ(MutateColorByte(0xA5, 8, r), 0xA5) << "k = 8 names no bit";
  r.Seed(SeedForFirst(9, 7));
  EXPECT_EQ(MutateColorByte(0xA5, 8, r), 0x25);
  const uint64_t before = r.State;
  EXPECT_EQ(MutateColorByte(0xA5, 0, r), 0xA5);
  EXPECT_EQ(r.State, before) << "n = 0 draws nothing";
  bool bit0 = false, bit1 = false;
  for (int i = 0; i < 200; ++i) {
    const uint8_t m = MutateColorByte(0x40, 1, r);
    ASSERT_TRUE(m == 0x41 || m == 0x42) << int(m);
    (m == 0x41 ? bit0 : bit1) = true;
  }
  EXPECT_TRUE(bit0 && bit1);
  r.Seed(SeedForFirst(41, 40));
  EXPECT_EQ(MutateColorByte(0xA5, 40, r), 0xA5) << "k beyond 31 is no bit either";
}

// ---- Restriction ------------------------------------------------------------

struct RestrictCase {
  int mode;
  int epsilon;
  Bgr pixel;
  bool passes;
};

// The epsilon tests are strict at their edges. MaxAbove fails at 100 with E 100 and passes at 101;
// MinBelow fails at 10 with E 10 and passes at 9. Foreground and Background accept a distance of
// exactly E per channel, and ColorRange includes both of its ends. A named-channel mode needs that
// channel ahead of its neighbour by more than E: in (10,20,30), red leads green by 10, so it
// passes at 9 and fails at 10. Equal channels fail the red modes at E 0, and modes 17 and -1 fail.
TEST_F(Pixellib, RestrictionModesAtTheirBoundaries) {
  ctx.FPick = MakeColorStru(50, 60, 70);
  ctx.BPick = MakeColorStru(0, 0, 0);
  ctx.ColorLow = MakeColorStru(10, 20, 30);
  ctx.ColorHigh = MakeColorStru(20, 30, 40);
  const RestrictCase cases[] = {
      {rmNone, 0, {1, 2, 3}, true},
      {rmMaxAbove, 100, {100, 0, 0}, false},    {rmMaxAbove, 100, {0, 0, 101}, true},
      {rmMinBelow, 10, {10, 200, 200}, false},  {rmMinBelow, 10, {200, 9, 200}, true},
      {rmForeground, 5, {55, 65, 75}, true},    {rmForeground, 5, {45, 55, 65}, true},
      {rmForeground, 5, {56, 60, 70}, false},
      {rmGray, 0, {10, 10, 10}, true},          {rmGray, 1, {10, 12, 10}, false},
      {rmGray, 2, {10, 12, 10}, true},
      {rmRedMax, 0, {10, 10, 10}, false},       {rmRedMid, 0, {10, 10, 10}, false},
      {rmRedMin, 0, {10, 10, 10}, false},
      {rmRedMax, 9, {10, 20, 30}, true},        {rmRedMax, 10, {10, 20, 30}, false},
      {rmRedMid, 9, {10, 30, 20}, true},        {rmRedMid, 10, {10, 30, 20}, false},
      {rmRedMin, 9, {20, 30, 10}, true},        {rmRedMin, 9, {30, 20, 10}, true},
      {rmGreenMax, 9, {10, 30, 20}, true},      {rmGreenMax, 10, {10, 30, 20}, false},
      {rmGreenMid, 9, {10, 20, 30}, true},      {rmGreenMid, 9, {20, 30, 10}, false},
      {rmGreenMin, 9, {20, 10, 30}, true},
      {rmBlueMax, 9, {30, 10, 20}, true},       {rmBlueMid, 9, {20, 10, 30}, true},
      {rmBlueMin, 9, {10, 20, 30}, true},       {rmBlueMin, 10, {10, 20, 30}, false},
      // (0,0,0): largest and smallest are both B, there is no middle.
      {rmBlueMax, -1, {0, 0, 0}, true},         {rmBlueMin, -1, {0, 0, 0}, true},
      {rmBlueMid, -1, {0, 0, 0}, false},        {rmGreenMax, -1, {0, 0, 0}, false},
      {rmBackground, 3, {3, 3, 3}, true},       {rmBackground, 3, {4, 0, 0}, false},
      {rmColorRange, 0, {10, 20, 30}, true},    {rmColorRange, 0, {20, 30, 40}, true},
      {rmColorRange, 0, {9, 20, 30}, false},    {rmColorRange, 0, {20, 30, 41}, false},
      {17, 0, {1, 2, 3}, false},                {-1, 0, {1, 2, 3}, false},
  };
  for (const RestrictCase& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " E " + std::to_string(c.epsilon) + " pixel " +
                 Show(&c.pixel.b));
    ctx.Spec.RestrictMode = c.mode;
    ctx.Spec.Epsilon = c.epsilon;
    EXPECT_EQ(ctx.PassesRestriction(&c.pixel.b), c.passes);
  }
}

// Spot checks that each name sits at its enum index. twin is a copy of rng, so it predicts each
// draw: rmRandom must pass exactly when its Next() is odd, one draw per call.
TEST_F(Pixellib, RestrictionTableNamesAndRandom) {
  EXPECT_STREQ(kRestrictionModes[rmNone].Name, "rmNone");
  EXPECT_STREQ(kRestrictionModes[rmGreenMid].Name, "rmGreenMid");
  EXPECT_STREQ(kRestrictionModes[rmRandom].Name, "rmRandom");
  EXPECT_STREQ(kRestrictionModes[rmColorRange].Name, "rmColorRange");
  RandSource twin = rng;
  ctx.Spec.RestrictMode = rmRandom;
  const uint8_t px[3] = {1, 2, 3};
  for (int i = 0; i < 100; ++i) ASSERT_EQ(ctx.PassesRestriction(px), (twin.Next() & 1) != 0) << "draw " << i;
}

// Returns the one index of 0, 1, 2 that is neither argument; two equal arguments give -1.
TEST(PixellibMidIndex, ThirdIndexOrNone) {
  EXPECT_EQ(MidIndex(0, 0), -1);
  EXPECT_EQ(MidIndex(2, 0), 1);
  EXPECT_EQ(MidIndex(1, 2), 0);
  EXPECT_EQ(MidIndex(0, 1), 2);
}

// ---- HSV --------------------------------------------------------------------

TEST(PixellibHsv, RoundTripWithinOne) {
  // A step of 15 reaches both 0 and 255 in each channel. Every colour must come back within 1 per
  // channel, with hue either -1 for grey or within 0..360.
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 15) {
        const HsvStru hsv = RgbToHsv(uint8_t(r), uint8_t(g), uint8_t(b));
        const ColorStru back = HsvToRgb(hsv);
        SCOPED_TRACE("rgb " + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b));
        ASSERT_LE(std::abs(back.R - r), 1);
        ASSERT_LE(std::abs(back.G - g), 1);
        ASSERT_LE(std::abs(back.B - b), 1);
        ASSERT_TRUE(hsv.Hue == -1 || (hsv.Hue >= 0 && hsv.Hue <= 360)) << hsv.Hue;
      }
}

// Greys, black included, must report hue -1 and saturation 0; the primaries and secondaries must
// land on their exact sector angles.
TEST(PixellibHsv, KnownHues) {
  struct Case {
    uint8_t r, g, b;
    float hue, sat;
  };
  const Case cases[] = {{255, 0, 0, 0, 1},     {0, 255, 0, 120, 1}, {0, 0, 255, 240, 1},
                        {255, 255, 0, 60, 1},  {255, 0, 255, 300, 1}, {128, 128, 128, -1, 0},
                        {0, 0, 0, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("rgb " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
    const HsvStru hsv = RgbToHsv(c.r, c.g, c.b);
    EXPECT_FLOAT_EQ(hsv.Hue, c.hue);
    EXPECT_FLOAT_EQ(hsv.Saturation, c.sat);
  }
}

// Hue 360 must give red, the same as hue 0, and 359.9 must still give full red with no blue. With
// saturation 0, value 0.5 gives 127.5 whichever path is taken.
TEST(PixellibHsv, Hue360IsRedAndGreyTakesEitherPath) {
  const ColorStru red = HsvToRgb({360.0f, 1.0f, 1.0f});
  EXPECT_EQ(red.R, 255);
  EXPECT_EQ(red.G, 0);
  EXPECT_EQ(red.B, 0) << "hue 360 must not turn magenta";
  const ColorStru nearly = HsvToRgb({359.9f, 1.0f, 1.0f});
  EXPECT_EQ(nearly.R, 255);
  EXPECT_EQ(nearly.B, 0);
  // Saturation 0 with a defined hue goes through the sectors and is still grey.
  const ColorStru grey = HsvToRgb({120.0f, 0.0f, 0.5f});
  EXPECT_EQ(grey.R, 128);
  EXPECT_EQ(grey.G, 128);
  EXPECT_EQ(grey.B, 128);
  const ColorStru flat = HsvToRgb({-1.0f, 0.0f, 0.5f});
  EXPECT_EQ(flat.R, 128);  // 127.5 ties to even
}

// ---- Channel arithmetic -----------------------------------------------------

TEST_F(Pixellib, ChannelArith) {
  struct Case {
    uint8_t a, b, divisor;
    int op;
    uint8_t expected;
  };
  const Case cases[] = {
      {200, 100, 1, 0, 200},  {200, 100, 1, 1, 200 ^ 100}, {200, 100, 1, 2, 200 & 100},
      {200, 100, 1, 3, 200 | 100}, {200, 100, 1, 4, 255}, {100, 200, 1, 5, 100},
      {200, 100, 1, 6, 45},   {10, 20, 1, 7, 245},        {200, 100, 1, 8, 0},
      {10, 20, 1, 9, 255},    {200, 100, 0, 10, 255},     {200, 100, 255, 10, 78},
      {200, 100, 1, 11, 0},   {200, 0, 1, 11, 200},       {200, 100, 1, 12, 200},
      {200, 100, 1, -4, 255}, {200, 100, 1, -5, 45},      {200, 100, 1, INT_MIN, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("op " + std::to_string(c.op) + " a " + std::to_string(c.a) + " b " + std::to_string(c.b));
    EXPECT_EQ(ctx.ChannelArith(c.a, c.b, c.divisor, c.op, 1), c.expected);
  }
}

// ---- Crossover --------------------------------------------------------------

TEST_F(Pixellib, CrossoverWithKnownSplit) {
  rng.Seed(SeedForFirst(8, 4));  // high mask 0xF0, low mask 0x0F
  const uint8_t first[3] = {0x12, 0xF0, 0x55};
  uint8_t second[3] = {0x34, 0x0F, 0x55};
  ctx.CrossoverColors(first, second);
  const uint8_t expected[3] = {0x14, 0xFF, 0x55};
  EXPECT_EQ(Show(second), Show(expected));

  // A split of 0 copies every bit of the first colour into the second.
  rng.Seed(SeedForFirst(8, 0));  // no high bits: the second takes the first
  uint8_t other[3] = {0x34, 0x0F, 0x55};
  ctx.CrossoverColors(first, other);
  EXPECT_EQ(Show(other), Show(first));
}

// Over 300 generated pairs, first must stay unchanged, and no channel of second may move away from
// first. Channel 2 is n*13 in both colours, so it always exercises the equal case, which must stay
// put.
TEST_F(Pixellib, CrossoverOnlyMovesTheSecondTowardsTheFirst) {
  for (int n = 0; n < 300; ++n) {
    const uint8_t first[3] = {uint8_t(n * 37), uint8_t(n * 91), uint8_t(n * 13)};
    const uint8_t firstCopy[3] = {first[0], first[1], first[2]};
    uint8_t second[3] = {uint8_t(n * 53), uint8_t(n * 7), uint8_t(n * 13)};
    const uint8_t before[3] = {second[0], second[1], second[2]};
    ctx.CrossoverColors(first, second);
    SCOPED_TRACE("first " + Show(first) + " second " + Show(before));
    ASSERT_EQ(std::memcmp(first, firstCopy, 3), 0);
    for (int i = 0; i < 3; ++i) {
      if (before[i] < first[i]) {
        ASSERT_GE(second[i], before[i]) << "channel " << i;
      }
      if (before[i] > first[i]) {
        ASSERT_LE(second[i], before[i]) << "channel " << i;
      }
      if (before[i] == first[i]) {
        ASSERT_EQ(second[i], before[i]) << "channel " << i;
      }
    }
  }
}

// ---- Segments ---------------------------------------------------------------

TEST(PixellibSegment, LengthAndAngle) {
  const struct {
    int x2, y2;
    double length, angle;
  } cases[] = {{0, 10, 10, -90},  {-10, 0, 10, 180}, {0, 0, 0, 0},  {10, 0, 10, 0},
               {0, -10, 10, 90}, {-10, 10, std::sqrt(200.0), -135}, {10, -10, std::sqrt(200.0), 45},
               {-3, -4, 5, std::atan2(4.0, -3.0) * 180 / std::numbers::pi}};
  for (const auto& c : cases) {
    SCOPED_TRACE("(0,0) to (" + std::to_string(c.x2) + "," + std::to_string(c.y2) + ")");
    SegmentStru s;
    MakeSegment(&s, 0, 0, c.x2, c.y2);
    EXPECT_DOUBLE_EQ(s.Length, c.length);
    EXPECT_NEAR(s.Angle, c.angle, 1e-9);
    EXPECT_EQ(s.X2, c.x2);
    EXPECT_EQ(s.Y2, c.y2);
  }
}

// The end point turns about the start (5,5). With y down, +90 moves (15,5) to (5,15), a clockwise
// turn on screen, and 360 brings it back.
TEST(PixellibSegment, RotateTurnsClockwiseWithYDown) {
  const struct {
    double angle, rx, ry;
  } cases[] = {{0, 15, 5}, {90, 5, 15}, {-90, 5, -5}, {180, -5, 5}, {360, 15, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    SegmentStru s;
    MakeSegment(&s, 5, 5, 15, 5);
    RotateSegment(&s, c.angle);
    EXPECT_NEAR(s.RX, c.rx, 1e-9);
    EXPECT_NEAR(s.RY, c.ry, 1e-9);
  }
}

}  // namespace
