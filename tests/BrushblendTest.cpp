// Brush blending: the four blends by stroke level and capacity, the strength
// of an inverted brush, the chance test, the palette pick, the bump, the
// texture, clone and warp-source pickers, the work-buffer blend, the mask
// weighting, the colour jitter and the brush-pixel wrappers.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "painting/SourceSampler.h"

namespace {

// Holds a pixel as plain ints in the blue, green, red order of the planes, so expected values can
// be written as sums like 100 + d and compared as a whole with the defaulted equality.
struct Bgr {
  int b, g, r;
  bool operator==(const Bgr&) const = default;
};

// Google Test finds this overload by argument-dependent lookup and uses it to print a Bgr in
// failure messages as (b,g,r) instead of raw bytes.
void PrintTo(const Bgr& c, std::ostream* os) { *os << "(" << c.b << "," << c.g << "," << c.r << ")"; }

// Reads the first three bytes at p as blue, green and red; on a 24-bit plane that is exactly one
// pixel.
Bgr Read(const uint8_t* p) { return {p[0], p[1], p[2]}; }
// Stores only the low byte of each int, so a value outside 0..255 would wrap; every table in the
// file keeps its channels inside that range.
void Write(uint8_t* p, Bgr c) {
  p[0] = uint8_t(c.b);
  p[1] = uint8_t(c.g);
  p[2] = uint8_t(c.r);
}
// Turns a test pixel into the engine's colour record through MakeColorStru, keeping the same byte
// order.
ColorStru Colour(Bgr c) { return MakeColorStru(uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)); }
// Reads the B, G and R bytes of a colour record back into a Bgr so it can be compared with pixels.
Bgr Bytes(const ColorStru& c) { return {c.B, c.G, c.R}; }

// The engine's fixed-point unity. Transparencies and expected products in the tables are written
// as fractions of it.
constexpr int kOne = TBrevantForm::One;

// A 41 x 30 page: 123 bytes of pixels per row and one alignment byte, so a
// loop that forgets the row padding reads the wrong pixels.
class Brushblend : public ShellTest {
 protected:
  // Each test starts from a new blank 41 x 30 page and a neutral brush: full capacity, no
  // inversion, bump, chance or colour variation, default pixel operation, zero transparency and
  // bump Level 255. Tests change only what they check.
  void SetUp() override {
    ShellTest::SetUp();
    NewBlank(kW, kH);
    ASSERT_TRUE(form->HasImage());
    // 41 pixels of 3 bytes are 123 bytes, rounded up to a row of 124. The padding-byte checks and
    // the claim above the class rely on this.
    ASSERT_EQ(form->CurDoc->Stride24, 124);
    SeedRand(7);
    BrushSpecStru& b = form->BrushSpec;
    b.Capacity = kOne;
    b.Invert = false;
    b.InvertBias = 0;
    b.Bump = false;
    b.Random = 0;
    b.Colorvary = 0;
    PixelContext& op = form->PixelOp;
    op = PixelContext{};
    form->Stroke.Transparency = 0;
    form->BumpSpec = BumpSpecStru{};
    form->BumpSpec.Level = 255;
    // The Esc poll always reports false here, so BlendWorkIntoImage runs over the whole page
    // unless a test installs its own poll.
    form->EscapeDown = [] { return false; };
  }

  Plane& Image() { return *form->CurrentDoc.ImageBmp; }
  Plane& Backup() { return *form->CurrentDoc.BackupBmp; }
  Plane& StrokeMask() { return *form->CurrentDoc.StrokeBmp; }
  Plane& Mask() { return *form->CurrentDoc.MaskBmp; }
  // Address of column x in a plane row. It goes through Row() so the padding of 24-bit rows is
  // honoured, and through BytesPerPixel() so it serves the 3-byte image and backup planes as well
  // as the 1-byte stroke and mask planes.
  uint8_t* Px(Plane& p, int x, int row) { return p.Row(row) + x * p.BytesPerPixel(); }

  // The engine's cursor on plane column x, plane row `row`.
  void Aim(int x, int row) {
    // Points the cursor and all four pixel pointers at the same column and row. The blends read
    // and write only through these pointers, so this must come before every blend call.
    StrokeStru& s = form->Stroke;
    s.CurX = x;
    s.CurY = row;
    s.ImagePix = Px(Image(), x, row);
    s.BackupPix = Px(Backup(), x, row);
    s.StrokePix = Px(StrokeMask(), x, row);
    s.MaskPix = Px(Mask(), x, row);
  }
  // One pixel ready for a blend: its level, mask, image and backup values.
  void Pixel(int x, int row, uint8_t level, uint8_t mask, Bgr image, Bgr backup) {
    // After aiming, writes the stroke level and mask bytes and the image and backup pixels at that
    // position.
    Aim(x, row);
    *form->Stroke.StrokePix = level;
    *form->Stroke.MaskPix = mask;
    Write(form->Stroke.ImagePix, image);
    Write(form->Stroke.BackupPix, backup);
  }
  // Capacity is kept in the engine's fixed point, so the percent goes through PercentToOne rather
  // than being stored as given.
  void Capacity(int percent) { form->BrushSpec.Capacity = TBrevantForm::PercentToOne(percent); }

  static constexpr int kW = 41, kH = 30;
};

// ---- The four blends --------------------------------------------------------

enum class Blend { Color, Mixed, MixedSolid, Palette, PaletteSolid, Source };

// Label for SCOPED_TRACE so a failure names the blend. The trailing return covers a value outside
// the enum.
const char* Name(Blend b) {
  switch (b) {
    case Blend::Color: return "Color";
    case Blend::Mixed: return "Mixed";
    case Blend::MixedSolid: return "MixedSolid";
    case Blend::Palette: return "Palette";
    case Blend::PaletteSolid: return "PaletteSolid";
    case Blend::Source: return "Source";
  }
  return "?";
}

// One row of the blend table. Which field is the painted colour and which is the base depends on
// the blend, as the field notes say.
struct BlendCase {
  Blend blend;
  int capacity;  // percent
  uint8_t level;
  Bgr colour;    // WorkColor, the palette entry of the level, or the source pixel
  Bgr second;    // the mixed blend's second colour
  Bgr under;     // what the colour is mixed with: the backup, or the image for Source
  Bgr expected;
};

// Level 255 at 100 % gives strength One, level 127 at 100 % and level 255
// at 50 % give One/2 (255 over 255 -> 254: the two products are shifted
// separately), level 127 at 50 % gives One/4.
const BlendCase kBlendCases[] = {
    {Blend::Color, 100, 255, {10, 200, 255}, {}, {250, 0, 128}, {10, 200, 255}},
    {Blend::Color, 100, 127, {255, 255, 0}, {}, {0, 255, 0}, {127, 254, 0}},
    {Blend::Color, 50, 255, {255, 255, 0}, {}, {0, 255, 0}, {127, 254, 0}},
    {Blend::Color, 50, 127, {255, 0, 100}, {}, {0, 255, 200}, {63, 191, 175}},
    {Blend::Mixed, 100, 255, {200, 10, 0}, {100, 30, 255}, {50, 50, 50}, {200, 10, 0}},
    {Blend::Mixed, 100, 127, {200, 10, 0}, {100, 30, 255}, {50, 50, 50}, {100, 35, 88}},
    {Blend::Mixed, 50, 255, {200, 10, 0}, {100, 30, 255}, {50, 50, 50}, {100, 35, 88}},
    {Blend::MixedSolid, 100, 255, {200, 10, 0}, {100, 30, 255}, {50, 50, 50}, {200, 10, 0}},
    {Blend::MixedSolid, 100, 127, {200, 10, 0}, {100, 30, 255}, {50, 50, 50}, {150, 20, 127}},
    {Blend::MixedSolid, 50, 255, {200, 10, 0}, {100, 30, 255}, {50, 50, 50}, {150, 20, 127}},
    {Blend::Palette, 100, 255, {1, 2, 3}, {}, {200, 200, 200}, {1, 2, 3}},
    {Blend::Palette, 100, 127, {255, 255, 0}, {}, {0, 255, 0}, {127, 254, 0}},
    {Blend::Palette, 50, 255, {255, 255, 0}, {}, {0, 255, 0}, {127, 254, 0}},
    {Blend::Palette, 50, 127, {255, 0, 100}, {}, {0, 255, 200}, {63, 191, 175}},
    {Blend::PaletteSolid, 50, 100, {9, 99, 199}, {}, {0, 0, 0}, {9, 99, 199}},
    {Blend::PaletteSolid, 100, 127, {9, 99, 199}, {}, {255, 255, 255}, {9, 99, 199}},
    {Blend::Source, 100, 255, {10, 20, 30}, {}, {200, 200, 200}, {10, 20, 30}},
    {Blend::Source, 50, 255, {255, 255, 0}, {}, {0, 255, 0}, {127, 254, 0}},
    {Blend::Source, 50, 127, {255, 0, 100}, {}, {0, 255, 200}, {63, 191, 175}},
};

// Each case places one pixel at column 4, row 3 with mask 0, runs the chosen blend, then checks
// the image pixel and that the mask byte was raised to the stroke level.
TEST_F(Brushblend, TheFourBlendsByCapacityAndLevel) {
  for (const BlendCase& c : kBlendCases) {
    SCOPED_TRACE(std::string(Name(c.blend)) + " capacity " + std::to_string(c.capacity) + " level " +
                 std::to_string(c.level));
    // Capacity and level together set the strength. At 50 % and level 127 the strength is One/4,
    // so 255 over 0 gives 63, and 0 over 255 gives 191.
    Capacity(c.capacity);
    const bool source = c.blend == Blend::Source;
    // The source blend takes its colour from BackupPix and mixes it into
    // the image pixel itself.
    Pixel(4, 3, c.level, 0, source ? c.under : Bgr{1, 1, 1}, source ? c.colour : c.under);
    // The colour is stored both as the working colour and as the palette entry of the level, so
    // whichever source a blend reads, it finds the case's colour.
    form->WorkColor = Colour(c.colour);
    form->Palette.Entries[c.level] = Colour(c.colour);
    switch (c.blend) {
      case Blend::Color: form->BrushBlendColor(); break;
      // For the mixed blend the two colours are mixed by the strength first. At One/2, (200,10,0)
      // and (100,30,255) give (150,20,127). The non-solid form then covers the backup 50 by the
      // same half: 88 in red from (127 + 50) / 2 rounded down. The solid form stops at
      // (150,20,127).
      case Blend::Mixed: form->BrushBlendMixed(false, Colour(c.second)); break;
      case Blend::MixedSolid: form->BrushBlendMixed(true, Colour(c.second)); break;
      case Blend::Palette: form->BrushBlendPalette(false); break;
      case Blend::PaletteSolid: form->BrushBlendPalette(true); break;
      case Blend::Source: form->BrushBlendSource(); break;
    }
    EXPECT_EQ(Read(form->Stroke.ImagePix), c.expected);
    // The mask byte records the highest level applied. After painting it must equal the stroke
    // level, which later dabs compare against.
    EXPECT_EQ(*form->Stroke.MaskPix, c.level);
  }
}

// The strength of an inverted brush and the 64-bit products: with a bias of
// 255 the strength is nearly 2 One, so the backup's share is negative and
// is shifted arithmetically (toward minus infinity).
struct StrengthCase {
  const char* name;
  bool invert;
  int bias;
  uint8_t level;
  Bgr colour, backup, expected;
};

// The expected values fit an inverted strength of (255 - level + bias) / 255 of One. With bias 100
// and level 200 that is 155/255, so white over black becomes 155. With bias 255 and level 1 it is
// about 2, so 200 over 255 lands near 2 x 200 - 255 = 145, read as 144. Over black, 200 doubles
// past the top and is held to 255, while 100 becomes 199.
const StrengthCase kStrengthCases[] = {
    {"plain 255", false, 0, 255, {255, 0, 255}, {0, 255, 0}, {255, 0, 255}},
    {"inverted bias 0 level 255 is nearly invisible", true, 0, 255, {255, 0, 255}, {0, 255, 0}, {0, 254, 0}},
    {"inverted bias 100 level 200", true, 100, 200, {255, 255, 255}, {0, 0, 0}, {155, 155, 155}},
    {"inverted bias 255 level 1 overshoots", true, 255, 1, {200, 200, 200}, {255, 255, 255}, {144, 144, 144}},
    {"inverted bias 255 level 1 over black", true, 255, 1, {200, 0, 100}, {0, 0, 0}, {255, 0, 199}},
};

// Each case paints one pixel with the plain colour blend and compares it with the table. The image
// starts at 9, which the blend must replace with the mix of colour and backup.
TEST_F(Brushblend, InvertedStrengthAndItsBias) {
  for (const StrengthCase& c : kStrengthCases) {
    SCOPED_TRACE(c.name);
    form->BrushSpec.Invert = c.invert;
    form->BrushSpec.InvertBias = c.bias;
    Pixel(2, 2, c.level, 0, {9, 9, 9}, c.backup);
    form->WorkColor = Colour(c.colour);
    form->BrushBlendColor();
    EXPECT_EQ(Read(form->Stroke.ImagePix), c.expected);
  }
}

// LPick and HPick bound each painted channel. The working colour (0,128,255) comes out as
// (10,128,200).
TEST_F(Brushblend, ChannelLimitsAndChannelsOfInterest) {
  form->PixelOp.LPick = MakeColorStru(10, 10, 10);
  form->PixelOp.HPick = MakeColorStru(200, 200, 200);
  Pixel(1, 1, 255, 0, {7, 7, 7}, {0, 0, 0});
  form->WorkColor = MakeColorStru(0, 128, 255);
  form->BrushBlendColor();
  EXPECT_EQ(Read(form->Stroke.ImagePix), (Bgr{10, 128, 200}));

  // Resetting PixelOp drops the limits again. Switching off channel 1, green, keeps the image's 7
  // there while blue and red take the colour in full.
  form->PixelOp = PixelContext{};
  form->PixelOp.channels[1] = false;
  Pixel(1, 1, 255, 0, {7, 7, 7}, {0, 0, 0});
  form->BrushBlendColor();
  EXPECT_EQ(Read(form->Stroke.ImagePix), (Bgr{0, 7, 255}));
}

// A pixel carries the highest level already applied; the same or a lower
// level must not paint it again, for any of the blends.
TEST_F(Brushblend, APixelAtOrAboveItsLevelIsNotTouchedAgain) {
  struct MaskCase {
    uint8_t level, mask;
    bool painted;
  };
  // Equal and higher masks must stop the paint, and a lower one must allow it. Level 1 over mask 0
  // is the smallest level that still paints.
  const MaskCase cases[] = {{200, 200, false}, {200, 201, false}, {200, 199, true}, {1, 0, true}};
  const Blend blends[] = {Blend::Color, Blend::Mixed, Blend::Palette, Blend::Source};
  for (Blend blend : blends) {
    for (const MaskCase& c : cases) {
      SCOPED_TRACE(std::string(Name(blend)) + " level " + std::to_string(c.level) + " mask " +
                   std::to_string(c.mask));
      Pixel(5, 5, c.level, c.mask, {0, 0, 0}, {250, 250, 250});
      form->WorkColor = MakeColorStru(250, 250, 250);
      form->Palette.Entries.fill(MakeColorStru(250, 250, 250));
      switch (blend) {
        case Blend::Color: form->BrushBlendColor(); break;
        // Both colours of the mixed blend are the working colour, so the result is 250 whatever
        // the strength split.
        case Blend::Mixed: form->BrushBlendMixed(true, form->WorkColor); break;
        case Blend::Palette: form->BrushBlendPalette(true); break;
        default: form->BrushBlendSource(); break;
      }
      // The image starts black and every source is 250, so any non-black pixel means the blend
      // painted. When it did not, the mask byte must keep its old value.
      EXPECT_EQ(Read(form->Stroke.ImagePix) != (Bgr{0, 0, 0}), c.painted);
      EXPECT_EQ(*form->Stroke.MaskPix, c.painted ? c.level : c.mask);
    }
  }
  // A second dab of the same stroke over the same pixel changes nothing.
  Pixel(6, 6, 255, 0, {0, 0, 0}, {0, 0, 0});
  // The first dab at level 255 raises the mask to 255. The second dab, with another colour at the
  // same level, then finds the pixel at its level and leaves 100,100,100.
  form->WorkColor = MakeColorStru(100, 100, 100);
  form->BrushBlendColor();
  form->WorkColor = MakeColorStru(200, 10, 10);
  form->BrushBlendColor();
  EXPECT_EQ(Read(form->Stroke.ImagePix), (Bgr{100, 100, 100}));
}

// ---- The chance test and the jitter -----------------------------------------

TEST_F(Brushblend, ChalkLeavesAboutHalfThePixelsAtTheBackup) {
  // The chance value is set both on the brush and on the pixel operation. Green is switched off so
  // it stays at the image's 7 in both outcomes, which makes each pixel identifiable as a pass,
  // (200,7,0), or a failure, (50,7,50).
  form->BrushSpec.Random = 2;
  form->PixelOp.Random = 2;
  form->PixelOp.channels[1] = false;
  form->WorkColor = MakeColorStru(200, 100, 0);
  StrokeMask().Fill(255);
  Mask().Fill(0);
  FillPlane(&Backup(), 50);
  FillPlane(&Image(), 7);
  int failed = 0;
  for (int row = 0; row < kH; ++row) {
    for (int x = 0; x < kW; ++x) {
      Aim(x, row);
      form->BrushBlendColor();
      const Bgr got = Read(form->Stroke.ImagePix);
      SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(row));
      // Every one of the 41 x 30 pixels is aimed and blended in turn, and each must be exactly one
      // of the two outcomes.
      ASSERT_TRUE(got == (Bgr{200, 7, 0}) || got == (Bgr{50, 7, 50}));
      failed += got.b == 50;
    }
  }
  // Of 1230 pixels, more than 430 and fewer than 799 must have failed, which is a wide band around
  // one half.
  EXPECT_GT(failed, kW * kH * 35 / 100);
  EXPECT_LT(failed, kW * kH * 65 / 100);
}

// Random 1 never passes: every blend takes its failure branch.
TEST_F(Brushblend, AFailedChanceTestKeepsTheBackupOrTheImage) {
  // Every blend but Source writes the backup (50,60,70) on failure, while Source keeps the image's
  // (7,7,7). In both cases the mask is still raised to the level.
  form->PixelOp.Random = 1;
  form->WorkColor = MakeColorStru(200, 100, 0);
  form->Palette.Entries.fill(form->WorkColor);
  const Blend blends[] = {Blend::Color, Blend::Mixed, Blend::MixedSolid, Blend::Palette, Blend::PaletteSolid,
                          Blend::Source};
  for (Blend blend : blends) {
    SCOPED_TRACE(Name(blend));
    Pixel(3, 4, 255, 0, {7, 7, 7}, {50, 60, 70});
    switch (blend) {
      case Blend::Color: form->BrushBlendColor(); break;
      case Blend::Mixed: form->BrushBlendMixed(false, form->WorkColor); break;
      case Blend::MixedSolid: form->BrushBlendMixed(true, form->WorkColor); break;
      case Blend::Palette: form->BrushBlendPalette(false); break;
      case Blend::PaletteSolid: form->BrushBlendPalette(true); break;
      case Blend::Source: form->BrushBlendSource(); break;
    }
    EXPECT_EQ(Read(form->Stroke.ImagePix), (blend == Blend::Source ? Bgr{7, 7, 7} : Bgr{50, 60, 70}));
    EXPECT_EQ(*form->Stroke.MaskPix, 255);
  }
}

// One jitter draw per pixel: all three channels move by the same amount.
TEST_F(Brushblend, JitterIsOneDrawPerPixel) {
  // With PixelVary 20 the one offset d lies in -19..20 and is added to all three channels. The
  // colour 100..140 stays inside 0..255 for any d, so no channel is held at a limit and the
  // equality check is exact.
  form->PixelOp.PixelVary = 20;
  form->WorkColor = MakeColorStru(100, 120, 140);
  int moved = 0;
  for (int x = 0; x < kW; ++x) {
    SCOPED_TRACE("column " + std::to_string(x));
    Pixel(x, 0, 255, 0, {0, 0, 0}, {0, 0, 0});
    form->BrushBlendColor();
    const Bgr got = Read(form->Stroke.ImagePix);
    const int d = got.b - 100;
    EXPECT_EQ(got, (Bgr{100 + d, 120 + d, 140 + d}));
    EXPECT_GE(d, -19);
    EXPECT_LE(d, 20);
    moved += d != 0;
  }
  // More than half of the 41 columns must have moved, so a jitter that never fires fails the test.
  EXPECT_GT(moved, kW / 2);
}

// Mutation draws once per painted byte: at full strength each byte is the
// colour with at most one bit flipped, and the bytes of a pixel flip
// independently; a channel that is not of interest is never touched.
TEST_F(Brushblend, MutationFlipsAtMostOneBitOfEachPaintedByte) {
  // Red is switched off, so it must keep the image's 9. Blue and green start from 0x55 and 0xAA.
  form->PixelOp.MutationBits = 7;
  form->PixelOp.channels[2] = false;
  form->WorkColor = MakeColorStru(0x55, 0xAA, 0x0F);
  int unequal = 0;
  for (int x = 0; x < kW; ++x) {
    SCOPED_TRACE("column " + std::to_string(x));
    Pixel(x, 1, 255, 0, {0, 0, 9}, {0, 0, 0});
    form->BrushBlendColor();
    const Bgr got = Read(form->Stroke.ImagePix);
    // XOR with the colour gives the flipped bits. f & (f - 1) is zero only when f is zero or a
    // single bit.
    const int fb = got.b ^ 0x55, fg = got.g ^ 0xAA;
    EXPECT_EQ(fb & (fb - 1), 0);
    EXPECT_EQ(fg & (fg - 1), 0);
    EXPECT_EQ(got.r, 9);
    // Counting columns where blue and green flipped differently shows separate draws per byte; one
    // shared draw would make them equal every time.
    unequal += fb != fg;
  }
  EXPECT_GT(unequal, kW / 2);
}

// ---- The palette -------------------------------------------------------------

TEST_F(Brushblend, PaletteEntryByStrokeStrength) {
  // Blue is the index and green its complement, so each entry's bytes name its index and a wrong
  // pick is visible.
  for (int i = 0; i < 256; ++i)
    form->Palette.Entries[size_t(i)] = MakeColorStru(uint8_t(i), uint8_t(255 - i), uint8_t(i ^ 0x5A));
  struct PickCase {
    bool invert;
    int bias;
    uint8_t level;
    int entry;
  };
  // Plain strokes pick the entry of their level. Inverted ones pick 255 - level + bias, held to
  // 0..255: bias 200 with level 100 gives 355, held to 255, and bias -50 with level 1 gives 204.
  const PickCase cases[] = {
      {false, 0, 1, 1},     {false, 0, 100, 100}, {false, 0, 255, 255}, {true, 0, 255, 0},
      {true, 0, 1, 254},    {true, 10, 255, 10},  {true, 200, 100, 255},
      // A negative bias from a damaged file: held to the first entry.
      {true, -50, 255, 0},  {true, -50, 1, 204},
  };
  for (const PickCase& c : cases) {
    SCOPED_TRACE("invert " + std::to_string(c.invert) + " bias " + std::to_string(c.bias) + " level " +
                 std::to_string(c.level));
    form->BrushSpec.Invert = c.invert;
    form->BrushSpec.InvertBias = c.bias;
    Pixel(8, 8, c.level, 0, {0, 0, 0}, {0, 0, 0});
    // Palette.Pick must hold the chosen entry as well as the painted pixel, since the test checks
    // both.
    form->BrushBlendPalette(true);
    const Bgr want = Bytes(form->Palette.Entries[size_t(c.entry)]);
    EXPECT_EQ(Bytes(form->Palette.Pick), want);
    EXPECT_EQ(Read(form->Stroke.ImagePix), want);
  }
}

TEST_F(Brushblend, PalettePaintModeCombinesTheBackupIntoThePick) {
  form->Palette.Entries[255] = MakeColorStru(0x0F, 0xF0, 0x55);
  // With paint mode 1 and the XOR procedure, the pick is combined with the backup byte by byte:
  // 0x0F ^ 0xFF = 0xF0, 0xF0 ^ 0x00 = 0xF0 and 0x55 ^ 0x0F = 0x5A.
  form->PixelOpProc = PaintModeXor;
  form->PixelOp.Spec.PaintMode = 1;
  Pixel(0, 0, 255, 0, {0, 0, 0}, {0xFF, 0x00, 0x0F});
  form->BrushBlendPalette(false);
  EXPECT_EQ(Read(form->Stroke.ImagePix), (Bgr{0xF0, 0xF0, 0x5A}));
  // Mode 0 paints the entry as it is.
  form->PixelOp.Spec.PaintMode = 0;
  Pixel(0, 0, 255, 0, {0, 0, 0}, {0xFF, 0x00, 0x0F});
  // The XOR procedure is still installed, yet mode 0 paints the entry unchanged. The mode is
  // therefore what decides whether the procedure is used.
  form->BrushBlendPalette(false);
  EXPECT_EQ(Read(form->Stroke.ImagePix), (Bgr{0x0F, 0xF0, 0x55}));
}

// ---- The bump ----------------------------------------------------------------

struct BumpCase {
  // One bump step. offset and strength are the expected WorkLevel and WorkStrength, and qAfter is
  // the stroke byte at the light's offset after the step.
  const char* name;
  float scale;
  int xOffset, yOffset;
  bool invert;
  uint8_t level, q;  // q: the stroke level at the light's offset
  int bumpLevel;
  int tile;          // -1: no tile
  int x, row;        // the pixel
  int offset, strength;
  int qAfter;
};

// Without an offset the step gives (level - 128) x scale / 4 rounded to even: 200 gives 18, and
// 130 gives 0.5, which rounds to 0. With an offset it gives (level - q) x scale held to plus or
// minus 255, or q - level when inverted. Strength rises to 256 only when n, q or 255 - q when
// inverted, exceeds Level; otherwise it stays at the 77 passed in. A tile of 30 lowers q to 30, so
// 200 - 30 = 170.
const BumpCase kBumpCases[] = {
    {"scale 0 does nothing", 0, 1, 0, false, 200, 100, 50, -1, 3, 2, 0, 77, 100},
    {"no offset: a quarter of level - 128", 1, 0, 0, false, 200, 200, 255, -1, 3, 2, 18, 77, 200},
    {"no offset, 0.5 rounds to even 0", 1, 0, 0, false, 130, 130, 255, -1, 3, 2, 0, 77, 130},
    {"no offset, 1.5 rounds to even 2", 1, 0, 0, false, 134, 134, 255, -1, 3, 2, 2, 77, 134},
    {"level above the light's side, n above Level", 0.5f, 1, 0, false, 200, 100, 50, -1, 3, 2, 50, 256, 100},
    {"inverted: d = q - level, n = 255 - q", 1, 1, 0, true, 200, 100, 200, -1, 3, 2, -100, 77, 100},
    {"limited to 255", 8, 0, 1, false, 200, 100, 255, -1, 3, 2, 255, 77, 100},
    {"limited to -255", 8, 0, 1, true, 200, 100, 255, -1, 3, 2, -255, 77, 100},
    {"a tile lowers q and the stroke mask", 1, 1, 0, false, 200, 100, 255, 30, 3, 2, 170, 77, 30},
    {"offset beyond the edge reads the edge", 1, 5, 0, false, 200, 60, 255, -1, 0, 2, 140, 77, 60},
};

TEST_F(Brushblend, BumpStepOffsetAndStrength) {
  for (const BumpCase& c : kBumpCases) {
    SCOPED_TRACE(c.name);
    // The stroke plane is cleared each time, so only the byte written at the light's offset can
    // act as q.
    StrokeMask().Fill(0);
    form->BumpSpec.Scale = c.scale;
    form->BumpSpec.X_offset = c.xOffset;
    form->BumpSpec.Y_offset = c.yOffset;
    form->BumpSpec.Level = c.bumpLevel;
    form->BrushSpec.Invert = c.invert;
    // A tile is created only for the tile case. Resetting it first keeps one case's tile out of
    // the next.
    form->TileBmp.reset();
    if (c.tile >= 0) {
      form->TileBmp = Plane::Create(4, 3, Plane::Gray8);
      form->TileBmp->Fill(uint8_t(c.tile));
    }
    Aim(c.x, c.row);
    // Mirrors where the step reads the light's side: the pixel less the offsets, held inside the
    // page. In the edge case column 0 minus 5 is held to column 0.
    const int qx = std::clamp(c.x - c.xOffset, 0, kW - 1), qrow = std::clamp(c.row - c.yOffset, 0, kH - 1);
    *Px(StrokeMask(), qx, qrow) = c.q;
    // 77 is the strength handed to the step. Cases that do not raise it expect it back unchanged.
    form->BumpStep(c.level, 77);
    EXPECT_EQ(form->BumpSpec.WorkLevel, c.offset);
    EXPECT_EQ(form->BumpSpec.WorkStrength, c.strength);
    EXPECT_EQ(*Px(StrokeMask(), qx, qrow), c.qAfter);
  }
  form->TileBmp.reset();
}

TEST_F(Brushblend, BumpWithScaleZeroPaintsAsWithoutBump) {
  // Level 0 makes every light-side level exceed Level, so a bump that ran would raise the
  // strength. Equal results with and without Bump show that the bump left the painting unchanged.
  form->WorkColor = MakeColorStru(200, 100, 30);
  form->BumpSpec.X_offset = 2;
  form->BumpSpec.Y_offset = 1;
  form->BumpSpec.Level = 0;
  // Levels 1, 18, 35 and so on up to 256 cover the whole range in steps of 17.
  for (int level = 1; level < 256; level += 17) {
    SCOPED_TRACE("level " + std::to_string(level));
    Bgr plain{}, bumped{};
    for (bool bump : {false, true}) {
      form->BrushSpec.Bump = bump;
      Pixel(5, 5, uint8_t(level), 0, {0, 0, 0}, {40, 80, 120});
      form->BrushBlendColor();
      (bump ? bumped : plain) = Read(form->Stroke.ImagePix);
    }
    EXPECT_EQ(bumped, plain);
  }
}

// Inverted, bias 255, level 1 and a bump offset of 255: v x s is about
// 4.3e9, beyond 32 bits; the result must still be the top of the range.
TEST_F(Brushblend, BumpedOvershootNeedsWideProducts) {
  form->BrushSpec.Bump = true;
  form->BrushSpec.Invert = true;
  form->BrushSpec.InvertBias = 255;
  form->BumpSpec.Scale = 8;
  form->BumpSpec.X_offset = 1;
  form->BumpSpec.Level = 255;
  form->WorkColor = MakeColorStru(255, 255, 255);
  StrokeMask().Fill(255);
  Pixel(5, 5, 1, 0, {0, 0, 0}, {0, 0, 0});
  form->BrushBlendColor();
  // The offset of 1 with scale 8 runs into the 255 limit. The inverted strength exceeds One, and
  // the wide products must still give white, not a wrapped value.
  EXPECT_EQ(form->BumpSpec.WorkLevel, 255);
  EXPECT_EQ(form->BumpSpec.WorkStrength, 510);
  EXPECT_EQ(Read(form->Stroke.ImagePix), (Bgr{255, 255, 255}));
}

// The mixed blend mixes its two colours by the strength before the bump and
// covers the backup by the bumped one: here the bump raises the strength to
// 256 (the light's side is above Level) with an offset of 0.
TEST_F(Brushblend, MixedBlendTakesTheBumpOnlyForTheBackup) {
  form->BrushSpec.Bump = true;
  form->BumpSpec.Scale = 1;
  form->BumpSpec.X_offset = 1;
  form->BumpSpec.Level = 0;
  form->WorkColor = MakeColorStru(200, 10, 0);
  StrokeMask().Fill(127);
  Pixel(5, 5, 127, 0, {0, 0, 0}, {50, 50, 50});
  form->BrushBlendMixed(false, MakeColorStru(100, 30, 255));
  // The strength after the bump is 256 because q = 127 is above Level 0. The pixel equals the
  // unbumped mix, (150,20,127), showing the mix kept the unbumped One/2 split.
  EXPECT_EQ(form->BumpSpec.WorkStrength, 256);
  EXPECT_EQ(Read(form->Stroke.ImagePix), (Bgr{150, 20, 127}));
}

// ---- Texture and clone pickers -------------------------------------------------

TEST_F(Brushblend, TexturePixelUnderTheLastPoint) {
  // Each texture pixel encodes its own cell: blue 10 x row + column, green the column, red the row
  // + 1.
  form->TextureBmp = Plane::Create(5, 4, Plane::Rgb24);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 5; ++c) Write(Px(*form->TextureBmp, c, r), {r * 10 + c, c, r + 1});
  form->CurDoc->LastPointX = 7;
  form->CurDoc->LastPointY = 3;
  // The document counts y from the bottom and planes count rows from the top, so y 3 is plane row
  // 29 - 3 = 26.
  const int lastRow = kH - 1 - 3;  // 26
  struct TexCase {
    bool aligned;
    int x, row;
    int texRow, texCol;
  };
  // In every case the expected cell is column x mod 5 and plane row mod 4. For example, pixel
  // (8,26) reads cell row 2, column 3, and so gets (23,3,3).
  const TexCase cases[] = {
      {true, 7, lastRow, 2, 2},     {true, 8, lastRow, 2, 3},     {true, 4, lastRow, 2, 4},
      {true, 7, lastRow + 1, 3, 2}, {true, 7, lastRow + 3, 1, 2}, {true, 7, lastRow - 3, 3, 2},
      {false, 7, lastRow, 2, 2},    {false, 13, 5, 1, 3},         {false, 0, 0, 0, 0},
  };
  for (const TexCase& c : cases) {
    SCOPED_TRACE("aligned " + std::to_string(c.aligned) + " pixel " + std::to_string(c.x) + "," +
                 std::to_string(c.row));
    Aim(c.x, c.row);
    form->WorkColor = MakeColorStru(1, 2, 3);
    form->TexturePixel(c.aligned);
    const Bgr want{c.texRow * 10 + c.texCol, c.texCol, c.texRow + 1};
    EXPECT_EQ(Bytes(form->WorkColor), want);
    // The packed Color field must follow the bytes, with blue in the high byte and red in the low
    // one.
    EXPECT_EQ(form->WorkColor.Color, TColor(want.b) << 16 | TColor(want.g) << 8 | TColor(want.r));
  }
  // Without a texture both forms of the call must leave the working colour, bytes and packed
  // value, as they were.
  form->TextureBmp.reset();
  form->WorkColor = MakeColorStru(1, 2, 3);
  form->TexturePixel(true);
  form->TexturePixel(false);
  EXPECT_EQ(Bytes(form->WorkColor), (Bgr{1, 2, 3}));
  EXPECT_EQ(form->WorkColor.Color, MakeColorStru(1, 2, 3).Color);
}

TEST_F(Brushblend, CloneSourcePixelFollowsTheStartPoint) {
  // Each backup pixel encodes its column and row, so the source position can be read from the
  // colour.
  for (int r = 0; r < kH; ++r)
    for (int c = 0; c < kW; ++c) Write(Px(Backup(), c, r), {c, r, 100 + c + r});
  form->CloneSource.X = 10;
  form->CloneSource.Y = 5;
  form->CloneSource.Source = &Backup();
  form->CloneSource.Bits = Backup().Bits();
  form->CloneSource.Stride = Backup().Stride();
  form->CurDoc->StartPointX = 20;
  form->CurDoc->StartPointY = 12;
  // Start y 12 is plane row 17 and clone y 5 is plane row 24. Pixels are taken at their offset
  // from the start point, counted from the clone point.
  const int startRow = kH - 1 - 12;
  struct CloneCase {
    int x, row, srcCol, srcRow;
  };
  // Offsets wrap around the source. Column 0 is 20 left of the start, and 10 - 20 = -10 becomes
  // 31. Row 17 + 6 maps to 24 + 6 = 30, which becomes row 0.
  const CloneCase cases[] = {
      {20, startRow, 10, kH - 1 - 5},      // the start point shows the clone point
      {22, startRow + 1, 12, kH - 1 - 4},  // one up and two right of it
      {0, startRow, 31, kH - 1 - 5},       // wraps around the left edge
      {20, startRow + 6, 10, 0},           // wraps around the top
  };
  for (const CloneCase& c : cases) {
    SCOPED_TRACE("pixel " + std::to_string(c.x) + "," + std::to_string(c.row));
    Aim(c.x, c.row);
    form->CloneSourcePixel();
    EXPECT_EQ(Bytes(form->WorkColor), Read(Px(Backup(), c.srcCol, c.srcRow)));
  }
  // A source of another height: the clone point's row is counted in it.
  auto other = Plane::Create(9, 6, Plane::Rgb24);
  Write(Px(*other, 2, 6 - 1 - 1), {11, 22, 33});
  // The clone point's row is counted from the bottom of this 6-row source, so y 1 is plane row 4,
  // where the marker pixel is written.
  form->CloneSource = {2, 1, other->Stride(), true, other.get(), other->Bits()};
  Aim(20, startRow);
  form->CloneSourcePixel();
  EXPECT_EQ(Bytes(form->WorkColor), (Bgr{11, 22, 33}));
  // Without a source the working colour stays.
  form->CloneSource = {-1, -1, 0, false, nullptr, nullptr};
  form->WorkColor = MakeColorStru(4, 5, 6);
  form->CloneSourcePixel();
  EXPECT_EQ(Bytes(form->WorkColor), (Bgr{4, 5, 6}));
}

// ---- The warp-source sampler ----------------------------------------------------

TEST_F(Brushblend, SampleSourcePixelClampsAndRounds) {
  // Blue 5 x column, green 7 x row and red 100 + column + row make every interpolated value a
  // known linear mix.
  for (int r = 0; r < kH; ++r)
    for (int c = 0; c < kW; ++c) Write(Px(Backup(), c, r), {5 * c, 7 * r, 100 + c + r});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct SampleCase {
    double x, y;
    bool interpolate;
    Bgr expected;
  };
  const int mx = kW - 1, my = kH - 1;
  // Positions are held to the page, and NaN reads as 0. Nearest rounding breaks ties to even:
  // (2.5, 3.5) reads (2, 4). Interpolated bytes also round half to even, so 12.5 gives 12 and
  // 105.5 gives 106. Near the far corner, 197.5, 199.5 and 168.5 give 198, 200 and 168.
  const SampleCase cases[] = {
      {-3.2, 5.0, false, {0, 35, 105}},
      {mx + 10.0, my + 10.0, false, {5 * mx, 7 * my, 100 + mx + my}},
      {0, 0, false, {0, 0, 100}},
      {2.5, 3.5, false, {10, 28, 106}},  // ties to even: (2, 4)
      {nan, 2, false, {0, 14, 102}},
      {-3.2, 5.0, true, {0, 35, 105}},
      {mx + 10.0, my + 10.0, true, {5 * mx, 7 * my, 100 + mx + my}},
      {2.5, 3.0, true, {12, 21, 106}},  // 12.5 -> 12 and 105.5 -> 106
      {2.25, 3.75, true, {11, 26, 106}},
      {mx - 0.5, my - 0.5, true, {5 * mx - 2, 7 * my - 3, 100 + mx + my - 1}},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE("at " + std::to_string(c.x) + "," + std::to_string(c.y) + " interpolate " +
                 std::to_string(c.interpolate));
    uint8_t dst[3] = {1, 2, 3};
    form->SampleSourcePixel(Backup().Bits(), dst, c.x, c.y, c.interpolate);
    EXPECT_EQ(Read(dst), c.expected);
  }
}

TEST_F(Brushblend, SampleSourcePixelMixesByTransparency) {
  // Only pixel (0,0) matters. The destination starts at (255,51,200) and each transparency mixes
  // the source into it.
  Write(Px(Backup(), 0, 0), {255, 100, 0});
  struct MixCase {
    int transparency;
    bool greenOff;
    Bgr expected;
  };
  // One shift of the sum: 255 and 255 at one half stay 255.
  const MixCase cases[] = {
      {0, false, {255, 100, 0}},
      {kOne / 2, false, {255, 75, 100}},
      {kOne, false, {255, 51, 200}},
      {0, true, {255, 51, 0}},
  };
  for (const MixCase& c : cases) {
    for (bool interpolate : {false, true}) {
      SCOPED_TRACE("transparency " + std::to_string(c.transparency) + " green off " +
                   std::to_string(c.greenOff) + " interpolate " + std::to_string(interpolate));
      form->Stroke.Transparency = c.transparency;
      form->PixelOp.channels[1] = !c.greenOff;
      uint8_t dst[3] = {255, 51, 200};
      form->SampleSourcePixel(Backup().Bits(), dst, 0, 0, interpolate);
      EXPECT_EQ(Read(dst), c.expected);
    }
  }
}

// n bytes that end where a page no one may read begins: a read past them
// faults, a vector gather's too (which the address sanitizer does not see).
class GuardedBytes {
public:
  // Rounds n up to whole pages and adds one more page, which is made unreadable. The data starts n
  // bytes before that page, so the last usable byte sits right against it. With n = 10 and
  // 4096-byte pages, 8192 bytes are mapped and the data starts 4086 bytes in.
  explicit GuardedBytes(size_t n) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    span_ = (n + page - 1) / page * page + page;
    void* p = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<uint8_t*>(p);
    mprotect(base_ + span_ - page, page, PROT_NONE);
    data_ = base_ + span_ - page - n;
  }
  // Copies are forbidden because each object unmaps its span on destruction; a copy would unmap it
  // twice.
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  ~GuardedBytes() { munmap(base_, span_); }
  uint8_t* data() const { return data_; }

private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t span_ = 0;
};

// The batch and the runs give every position the bytes of the sampler one
// pixel at a time, on each vector width the processor has: planes whose
// rows have no padding (the last pixel is the buffer's last byte), single
// rows and columns, positions on and past every edge, NaN, and batches and
// runs whose length is no multiple of four or eight.
TEST(SourceSamplerBatch, GivesTheBytesOfSampleAtEveryPosition) {
  struct Size {
    int w, h, pad;
  };
  // Pads of 0 put the last pixel on the guarded edge. Width 1030 gives long rows, and 1 x 1, 2 x 1
  // and 1 x 5 are the single-row and single-column cases.
  const Size sizes[] = {{4, 3, 0}, {1, 1, 0}, {2, 1, 2}, {1, 5, 1}, {7, 6, 3}, {8, 8, 0}, {33, 17, 1}, {1030, 3, 2}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  uint32_t seed = 12345;
  // A fixed linear congruential generator makes the plane bytes and random positions the same on
  // every run. The low 8 bits are dropped.
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (const Size& z : sizes) {
    // Stride in 64 bits so the byte count of the plane is computed without int overflow.
    const int64_t stride = 3 * int64_t(z.w) + z.pad;
    // The plane's last byte ends the memory that may be read.
    const GuardedBytes plane(size_t(stride * z.h));
    for (size_t i = 0; i < size_t(stride * z.h); ++i) plane.data()[i] = uint8_t(next());
    SourceSampler s;
    s.Base = plane.data();
    s.Stride = stride;
    // The sampler is told the largest column and row, not the width and height.
    s.MaxX = z.w - 1;
    s.MaxY = z.h - 1;
    s.Plain = true;
    std::vector<double> xs, ys;
    // Edge positions include huge values both ways, negative zero, fractions either side of the
    // last column and NaN, and every x is paired with every y.
    const double edgesX[] = {-1e9, -0.75, -0.0, 0, 0.5, s.MaxX - 0.25, double(s.MaxX), s.MaxX + 0.25, 1e9, nan};
    const double edgesY[] = {-2.5, 0, 0.125, s.MaxY - 0.5, double(s.MaxY), s.MaxY + 3.0, nan};
    for (double x : edgesX)
      for (double y : edgesY) {
        xs.push_back(x);
        ys.push_back(y);
      }
    for (int i = 0; i < 300; ++i) {
      // Random positions run from -1 to one past the far edge, so some fall outside and are held.
      xs.push_back((next() % 10000) / 10000.0 * (z.w + 2) - 1);
      ys.push_back((next() % 10000) / 10000.0 * (z.h + 2) - 1);
    }
    const int widest = SourceSampler::Lanes();
    for (int lanes : {8, 4, 1})
      for (bool interpolate : {true, false})
        for (size_t n : {xs.size(), size_t(3), size_t(6), size_t(13)}) {
          // The trace prints Lanes() after SetLanes, so it shows the width in effect for this
          // pass.
          SourceSampler::SetLanes(lanes);
          SCOPED_TRACE(testing::Message() << z.w << " x " << z.h << " pad " << z.pad << ", " << n << " positions"
                                          << (interpolate ? "" : ", nearest") << ", lanes " << SourceSampler::Lanes());
          // Buffers start at 9. run has one spare byte after its n pixels, which must still be 9
          // when SampleRun returns.
          std::vector<uint8_t> one(3 * n, 9), batched(3 * n, 9), run(3 * n + 1, 9);
          SourceSampler::Batch batch;
          for (size_t i = 0; i < n; ++i) {
            // Sample<true> one pixel at a time is the reference. Add queues the same position and
            // its destination into the batch for SampleBatch to fill.
            s.Sample<true>(&one[3 * i], xs[i], ys[i], interpolate);
            s.Add(batch, &batched[3 * i], xs[i], ys[i], interpolate);
          }
          s.SampleBatch(batch, interpolate);
          // The run's pixels from the last positions on, one byte past
          // them that must stay.
          const size_t from = xs.size() - n;
          std::vector<uint8_t> last(3 * n + 1, 9);
          for (size_t i = 0; i < n; ++i) s.Sample<true>(&last[3 * i], xs[from + i], ys[from + i], interpolate);
          s.SampleRun(run.data(), int(n), xs.data() + from, ys.data() + from, interpolate);
          // The widest width is restored before the checks so the next pass starts from the
          // processor's setting.
          SourceSampler::SetLanes(widest);
          // A batch that has been sampled must be empty again, so it can be reused.
          EXPECT_EQ(batch.Count, 0);
          EXPECT_EQ(batched, one);
          EXPECT_EQ(run, last);
        }
  }
}

// ---- The work-buffer blend -------------------------------------------------------

Bgr ImageAt(int x, int r) { return {6 * x, 8 * r, 30}; }
// Work values differ from image values in every channel, so any channel taken from the wrong
// buffer shows.
Bgr WorkAt(int x, int r) { return {255 - x, 3 * r, 77}; }

TEST_F(Brushblend, BlendWorkIntoImageByTransparencyChannelsAndRestriction) {
  struct WorkCase {
    const char* name;
    int transparency;
    bool channels[3];
    int restrictMode, epsilon;
  };
  // Restriction rmMaxAbove with epsilon 100 skips image pixels whose largest channel is at most
  // 100. With 6 x column and 8 x row, those are columns up to 16 on rows up to 12.
  const WorkCase cases[] = {
      {"transparency 0 gives the result", 0, {true, true, true}, 0, 0},
      {"transparency One gives the earlier picture", kOne, {true, true, true}, 0, 0},
      {"one half", kOne / 2, {true, true, true}, 0, 0},
      {"all channels off", 0, {false, false, false}, 0, 0},
      {"green only", 0, {false, true, false}, 0, 0},
      {"restriction skips dark pixels", 0, {true, true, true}, rmMaxAbove, 100},
  };
  for (const WorkCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int r = 0; r < kH; ++r) {
      for (int x = 0; x < kW; ++x) {
        Write(Px(Image(), x, r), ImageAt(x, r));
        Write(Px(Backup(), x, r), WorkAt(x, r));
      }
      // The padding byte after each row's 123 pixel bytes is set to 0xAB, so a blend that runs
      // past the row end would change it.
      Image().Row(r)[3 * kW] = 0xAB;
    }
    for (int i = 0; i < 3; ++i) form->PixelOp.channels[i] = c.channels[i];
    form->PixelOp.Spec.RestrictMode = c.restrictMode;
    form->PixelOp.Spec.Epsilon = c.epsilon;
    int polls = 0;
    // The Esc poll counts its calls and never stops the blend.
    form->EscapeDown = [&] {
      ++polls;
      return false;
    };
    form->BlendWorkIntoImage(form->CurrentDoc.ImageBits, form->CurrentDoc.BackupBits, c.transparency);
    // At least one poll per row is required.
    EXPECT_GE(polls, kH);  // the progress display ran for every row
    for (int r = 0; r < kH; ++r) {
      EXPECT_EQ(Image().Row(r)[3 * kW], 0xAB) << "padding of row " << r;
      for (int x = 0; x < kW; ++x) {
        const Bgr a = ImageAt(x, r), w = WorkAt(x, r);
        const int av[3] = {a.b, a.g, a.r}, wv[3] = {w.b, w.g, w.r};
        // The expected byte is (work x (One - t) + image x t) shifted right by 22, on 64-bit
        // products so the sum cannot overflow. Skipped pixels and switched-off channels keep the
        // image byte.
        const bool skip = c.restrictMode > 0 && std::max({a.b, a.g, a.r}) <= c.epsilon;
        int want[3];
        for (int i = 0; i < 3; ++i)
          want[i] = skip || !c.channels[i]
                        ? av[i]
                        : int((int64_t(wv[i]) * (kOne - c.transparency) + int64_t(av[i]) * c.transparency) >> 22);
        const Bgr got = Read(Px(Image(), x, r));
        ASSERT_EQ(got, (Bgr{want[0], want[1], want[2]})) << "pixel " << x << "," << r;
      }
    }
  }
}

TEST_F(Brushblend, BlendWorkIntoImageStopsAtEsc) {
  for (int r = 0; r < kH; ++r)
    for (int x = 0; x < kW; ++x) {
      Write(Px(Image(), x, r), {1, 1, 1});
      Write(Px(Backup(), x, r), {200, 200, 200});
    }
  const int stopRow = 11;
  // Esc is down as soon as the row before the stop row is done.
  form->EscapeDown = [&] { return Read(Px(Image(), kW - 1, stopRow - 1)) == (Bgr{200, 200, 200}); };
  form->BlendWorkIntoImage(form->CurrentDoc.ImageBits, form->CurrentDoc.BackupBits, 0);
  for (int r = 0; r < kH; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_EQ(Read(Px(Image(), 0, r)), (r < stopRow ? Bgr{200, 200, 200} : Bgr{1, 1, 1}));
  }
}

TEST_F(Brushblend, BlendWorkIntoImageJittersOncePerPixel) {
  // PixelVary 10 gives one offset in -9..10 per pixel. Only row 4 is checked, column by column.
  form->PixelOp.PixelVary = 10;
  for (int r = 0; r < kH; ++r)
    for (int x = 0; x < kW; ++x) {
      Write(Px(Image(), x, r), {0, 0, 0});
      Write(Px(Backup(), x, r), {100, 120, 140});
    }
  form->BlendWorkIntoImage(form->CurrentDoc.ImageBits, form->CurrentDoc.BackupBits, 0);
  for (int x = 0; x < kW; ++x) {
    SCOPED_TRACE("column " + std::to_string(x));
    const Bgr got = Read(Px(Image(), x, 4));
    const int d = got.b - 100;
    EXPECT_EQ(got, (Bgr{100 + d, 120 + d, 140 + d}));
    EXPECT_GE(d, -9);
    EXPECT_LE(d, 10);
  }
}

// ---- Mask weighting and colour jitter ------------------------------------------------

TEST_F(Brushblend, WeightMaskLevelsInsideTheWorkRectangle) {
  struct WeightCase {
    uint8_t v;
    int capacity;
    bool invert;
    int bias;
    int random;
    uint8_t expected;
  };
  // The expected values fit about level x level / 255 at full capacity: 128 gives 64 and 200 gives
  // 157. Inverted, 128 gives 191 and bias adds to it: 191 + 100 = 291 wraps to 35 in a byte. A
  // level of 0 stays 0.
  const WeightCase cases[] = {
      {255, 100, false, 0, 0, 255}, {128, 100, false, 0, 0, 64}, {1, 100, false, 0, 0, 0},
      {0, 100, false, 0, 0, 0},     {255, 50, false, 0, 0, 127}, {200, 100, false, 0, 0, 157},
      {255, 100, true, 0, 0, 0},    {128, 100, true, 0, 0, 191}, {0, 100, true, 0, 0, 0},
      {1, 100, true, 5, 0, 0},      {255, 100, true, 20, 0, 20}, {128, 100, true, 100, 0, 35},
      {255, 100, true, -10, 0, 246},  // a negative bias still wraps into a byte
      {255, 100, false, 0, 1, 0},     // a failed chance clears the level
  };
  CurrentDocStru& cd = form->CurrentDoc;
  DocumentStru& doc = *form->CurDoc;
  // The work rectangle covers rows 1..3 and columns 2..5. Y2 and X2 are exclusive, as the inside
  // test below shows.
  doc.WorkY1 = 1, doc.WorkY2 = 4, doc.WorkX1 = 2, doc.WorkX2 = 6;
  for (const WeightCase& c : cases) {
    SCOPED_TRACE("v " + std::to_string(c.v) + " capacity " + std::to_string(c.capacity) + " invert " +
                 std::to_string(c.invert) + " bias " + std::to_string(c.bias) + " random " +
                 std::to_string(c.random));
    // The whole mask is filled, so pixels outside the rectangle must still hold the fill value
    // after the call.
    Mask().Fill(c.v);
    Capacity(c.capacity);
    form->BrushSpec.Invert = c.invert;
    form->BrushSpec.InvertBias = c.bias;
    // Random 1 never passes, so every level inside the rectangle is cleared to 0.
    form->PixelOp.Random = c.random;
    form->WeightMaskLevels(cd.MaskBits);
    for (int r = 0; r < kH; ++r)
      for (int x = 0; x < kW; ++x) {
        const bool inside = r >= 1 && r < 4 && x >= 2 && x < 6;
        ASSERT_EQ(*Px(Mask(), x, r), inside ? c.expected : c.v) << "pixel " << x << "," << r;
      }
  }
}

TEST_F(Brushblend, JitterColorMovesAllBytesTogether) {
  ColorStru c = MakeColorStru(0, 127, 255);
  c.Spare8 = 9;
  c.Spare32 = -4;
  // The packed Color deliberately disagrees with the bytes. With no jitter it must come back
  // unchanged, proving the record is returned as given.
  c.Color = 0x123456;  // left alone when there is no jitter
  form->BrushSpec.Colorvary = 0;
  const ColorStru same = form->JitterColor(c);
  EXPECT_EQ(same.Color, 0x123456u);
  EXPECT_EQ(Bytes(same), (Bgr{0, 127, 255}));

  // The channel limits play no part: the bytes are held to 0..255.
  form->PixelOp.LPick = MakeColorStru(50, 50, 50);
  form->PixelOp.HPick = MakeColorStru(60, 60, 60);
  // Colorvary 128 gives one offset d in -127..128. It is added to all three bytes, each held to
  // 0..255, so blue 0 gives max(0, d) and red 255 gives min(255, 255 + d), and the LPick..HPick
  // range 50..60 does not apply.
  form->BrushSpec.Colorvary = 128;
  int below = 0, above = 0;
  for (int k = 0; k < 50; ++k) {
    SCOPED_TRACE("draw " + std::to_string(k));
    const ColorStru j = form->JitterColor(c);
    const int d = j.G - 127;
    EXPECT_GE(d, -127);
    EXPECT_LE(d, 128);
    EXPECT_EQ(Bytes(j), (Bgr{std::max(0, d), 127 + d, std::min(255, 255 + d)}));
    // After jitter the packed Color is rebuilt from the new bytes, while Spare8 and Spare32 pass
    // through untouched.
    EXPECT_EQ(j.Color, TColor(j.B) << 16 | TColor(j.G) << 8 | TColor(j.R));
    EXPECT_EQ(j.Spare8, 9);
    EXPECT_EQ(j.Spare32, -4);
    below += d < 0;
    above += d > 0;
  }
  // Fifty draws must include several on each side of zero.
  EXPECT_GT(below, 5);
  EXPECT_GT(above, 5);
}

// ---- The brush-pixel wrappers ------------------------------------------------------

TEST_F(Brushblend, BrushPixelWrappersAndTheirRestriction) {
  using Fn = void (TBrevantForm::*)();
  struct WrapCase {
    const char* name;
    Fn fn;
    bool passes;  // the backup pixel passes the restriction
    bool painted;
  };
  // The restriction is tested on the backup pixel: 0xFF is above 100 and passes, 0x30 is 48 and
  // fails. The colours wrapper paints either way; the adjust and 3x3 wrappers paint only when the
  // backup passes.
  const WrapCase cases[] = {
      {"colours, passing", &TBrevantForm::ColorsBrushPixel, true, true},
      {"colours ignore the restriction", &TBrevantForm::ColorsBrushPixel, false, true},
      {"adjust, passing", &TBrevantForm::AdjustBrushPixel, true, true},
      {"adjust, failing", &TBrevantForm::AdjustBrushPixel, false, false},
      {"3x3, passing", &TBrevantForm::Filter3x3BrushPixel, true, true},
      {"3x3, failing", &TBrevantForm::Filter3x3BrushPixel, false, false},
  };
  // With the XOR mode the painted pixel is the colour XOR the backup, so it shows both that the
  // wrapper painted and which pixel it combined.
  form->PixelOpProc = PaintModeXor;
  form->PixelOp.Spec.RestrictMode = rmMaxAbove;
  form->PixelOp.Spec.Epsilon = 100;
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bgr backup = c.passes ? Bgr{0xFF, 0x00, 0x0F} : Bgr{0x30, 0x00, 0x0F};
    Pixel(4, 4, 255, 0, {1, 1, 1}, backup);
    form->WorkColor = MakeColorStru(0x0F, 0xF0, 0x55);
    (form.get()->*c.fn)();
    // For example, backup blue 0xFF gives 0xFF ^ 0x0F = 0xF0; green 0x00 gives 0xF0 and red 0x0F
    // gives 0x5A. An unpainted pixel keeps its 1s and its mask of 0.
    const Bgr want = c.painted ? Bgr{backup.b ^ 0x0F, 0xF0, 0x5A} : Bgr{1, 1, 1};
    EXPECT_EQ(Read(form->Stroke.ImagePix), want);
    EXPECT_EQ(*form->Stroke.MaskPix, c.painted ? 255 : 0);
    // Painted or not, the wrapper leaves a pixel at its level alone.
    Pixel(4, 4, 255, 255, {1, 1, 1}, backup);
    (form.get()->*c.fn)();
    EXPECT_EQ(Read(form->Stroke.ImagePix), (Bgr{1, 1, 1}));
  }
}

TEST_F(Brushblend, ShiftBrushPixelPaintsTheShiftedBackup) {
  // Backup blue is column + 101 and green is row + 1, so the colour tells which pixel was read.
  // Red 200 passes the restriction everywhere.
  for (int r = 0; r < kH; ++r)
    for (int c = 0; c < kW; ++c) Write(Px(Backup(), c, r), {c + 101, r + 1, 200});
  form->Stroke.ShiftDX = 1;
  form->Stroke.ShiftDY = 0;
  form->PixelOpProc = PaintModeNormal;
  form->PixelOp.Spec.RestrictMode = rmMaxAbove;
  form->PixelOp.Spec.Epsilon = 100;
  struct ShiftCase {
    const char* name;
    int x, row, mode, dx, dy;
    Bgr expected;
  };
  // The source is the pixel at column - dx and row - dy, wrapped around the page. Column 0 reads
  // column 40, and row 0 reads row 29, whose green is 30. A shift of 1000 and -1000 maps column 5
  // to 30 and row 3 to 13. In mode 1 the source (105,4,200) is XORed with the backup's own
  // (106,4,200).
  const ShiftCase cases[] = {
      {"one column to the right", 5, 3, 0, 1, 0, {105, 4, 200}},
      {"column 0 reads the last column", 0, 3, 0, 1, 0, {101 + kW - 1, 4, 200}},
      {"one row up", 5, 3, 0, 0, 1, {106, 3, 200}},
      {"row 0 reads the last row", 5, 0, 0, 0, 1, {106, kH, 200}},
      {"a shift far beyond the image stays inside it", 5, 3, 0, 1000, -1000, {131, 14, 200}},
      {"XOR with the backup pixel", 5, 3, 1, 1, 0, {105 ^ 106, 4 ^ 4, 0}},
  };
  for (const ShiftCase& c : cases) {
    SCOPED_TRACE(c.name);
    form->Stroke.ShiftDX = c.dx;
    form->Stroke.ShiftDY = c.dy;
    form->PixelOp.Spec.PaintMode = c.mode;
    // The procedure is chosen from the mode for each case, so the XOR case combines with the
    // backup pixel and the others copy the source.
    form->PixelOpProc = PaintModeFor(c.mode);
    Aim(c.x, c.row);
    *form->Stroke.StrokePix = 255;
    *form->Stroke.MaskPix = 0;
    Write(form->Stroke.ImagePix, {1, 1, 1});
    form->ShiftBrushPixel();
    EXPECT_EQ(Read(form->Stroke.ImagePix), c.expected);
  }
  // A backup pixel that fails the restriction is left, whatever the source.
  form->PixelOp.Spec.PaintMode = 0;
  form->Stroke.ShiftDX = 1;
  form->Stroke.ShiftDY = 0;
  Aim(5, 3);
  // The backup pixel at the painted position is now 10 in each channel, at most 100, so the
  // restriction fails. The image must keep its 1s even though the shifted source would pass.
  Write(form->Stroke.BackupPix, {10, 10, 10});
  Write(form->Stroke.ImagePix, {1, 1, 1});
  *form->Stroke.StrokePix = 255;
  *form->Stroke.MaskPix = 0;
  form->ShiftBrushPixel();
  EXPECT_EQ(Read(form->Stroke.ImagePix), (Bgr{1, 1, 1}));
}

}  // namespace
