// The whole-image applies of adjust colours and colour manipulation, which
// run by rows in parallel where they can, against the general per-pixel pass
// (prepare, ApplyKernelToImage, the transparency blend) on random pictures:
// the same bytes, the same last pixel in CurX/CurY and the same WorkColor.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "painting/Pixellib.h"

namespace {

struct Size {
  int w, h;
};
// A single pixel, a column, a row, odd widths (row padding) and more rows
// than one parallel block.
constexpr Size kSizes[] = {{1, 1}, {1, 9}, {9, 1}, {7, 5}, {131, 260}};

// The settings besides the operation. The last three draw random numbers or
// test each pixel first, so the apply keeps the general pass: seeded alike,
// both runs must still agree.
struct Settings {
  const char* name;
  ChannelSpecStru channels;
  RestrictSpecStru restrict;
  ColorStru low, high;
};
const Settings kSettings[] = {
    {"plain", {true, true, true, 0, 0, 0}, {}, MakeColorStru(0, 0, 0), MakeColorStru(255, 255, 255)},
    {"red not of interest", {true, true, false, 0, 0, 0}, {}, MakeColorStru(0, 0, 0), MakeColorStru(255, 255, 255)},
    {"only green, limits 20..230", {false, true, false, 0, 0, 0}, {}, MakeColorStru(20, 20, 20),
     MakeColorStru(230, 230, 230)},
    {"limits per channel, red without room", {true, true, true, 0, 0, 0}, {}, MakeColorStru(30, 5, 90),
     MakeColorStru(200, 250, 90)},
    {"transparency 40 %", {true, true, true, 40, 0, 0}, {}, MakeColorStru(0, 0, 0), MakeColorStru(255, 255, 255)},
    {"jitter", {true, true, true, 0, 0, 6}, {}, MakeColorStru(0, 0, 0), MakeColorStru(255, 255, 255)},
    {"mutation", {true, false, true, 0, 50, 0}, {}, MakeColorStru(0, 0, 0), MakeColorStru(255, 255, 255)},
    {"restriction", {true, true, true, 0, 0, 0}, {40, 1}, MakeColorStru(0, 0, 0), MakeColorStru(255, 255, 255)},
};

struct Outcome {
  std::vector<uint8_t> image;
  ColorStru work;
  int curX = 0, curY = 0;
  int escapeCalls = 0;  // one per progress step, and one more at the first
};

class AdjustFastTest : public ShellTest {
protected:
  void Open(Size s) {
    form->CloseAllPages();
    NewBlank(s.w, s.h);
  }

  // A random picture, committed so that the backup holds it for the blend.
  void FillRandom(unsigned seed) {
    Plane& img = *form->CurrentDoc.ImageBmp;
    const Size s{img.Width(), img.Height()};
    std::mt19937 gen(seed);
    for (int r = 0; r < s.h; ++r) {
      uint8_t* p = img.Row(r);
      for (int x = 0; x < 3 * s.w; ++x) p[x] = uint8_t(gen());
    }
    form->CommitImage();
    original.assign(img.Bits(), img.Bits() + img.ByteSize());
  }

  void Use(const Settings& st) {
    form->ChannelSpec = st.channels;
    form->RestrictSpec = st.restrict;
    form->BrushSpec.Random = 0;
    form->LPick = st.low;
    form->HPick = st.high;
    form->FPick = MakeColorStru(200, 40, 120);
    form->BPick = MakeColorStru(30, 180, 90);
  }

  // From the original picture: the apply as the user runs it, or the
  // general pass by hand.
  Outcome Run(void (TBrevantForm::*apply)(), void (TBrevantForm::*prepare)(), bool general) {
    Plane& img = *form->CurrentDoc.ImageBmp;
    std::memcpy(img.Bits(), original.data(), original.size());
    form->CommitImage();
    form->Stroke.CurX = form->Stroke.CurY = -7;
    Outcome o;
    form->EscapeDown = [&o] { return ++o.escapeCalls, false; };
    SeedRand(11);
    if (general) {
      (form.get()->*prepare)();
      form->ApplyKernelToImage();
      form->BlendByTransparency();
    } else {
      (form.get()->*apply)();
    }
    form->EscapeDown = nullptr;
    o.image.assign(img.Bits(), img.Bits() + img.ByteSize());
    o.work = form->WorkColor;
    o.curX = form->Stroke.CurX;
    o.curY = form->Stroke.CurY;
    return o;
  }

  // Both ways from the same picture; fast says whether the apply is to take
  // the rows (fewer progress steps than rows) or the general pass.
  void Compare(void (TBrevantForm::*apply)(), void (TBrevantForm::*prepare)(), Size s, bool fast) {
    const Outcome want = Run(apply, prepare, true);
    const Outcome got = Run(apply, prepare, false);
    const Plane& img = *form->CurrentDoc.ImageBmp;
    for (int r = 0; r < s.h; ++r)
      for (int x = 0; x < s.w; ++x) {
        const size_t at = size_t(r) * size_t(img.Stride()) + size_t(3 * x);
        if (std::memcmp(&got.image[at], &want.image[at], 3) != 0) {
          ADD_FAILURE() << "first different pixel " << x << "," << r << ": " << Bytes(&got.image[at]) << " instead of "
                        << Bytes(&want.image[at]) << " (was " << Bytes(&original[at]) << ")";
          return;
        }
      }
    EXPECT_TRUE(got.image == want.image) << "the row padding differs";
    EXPECT_EQ(got.curX, want.curX);
    EXPECT_EQ(got.curY, want.curY);
    EXPECT_EQ(got.work.Color, want.work.Color);
    EXPECT_EQ(Bytes(got.work), Bytes(want.work)) << "WorkColor B,G,R";
    if (s.h > 1) {
      if (fast) EXPECT_LT(got.escapeCalls, want.escapeCalls) << "the rows were not taken";
      else EXPECT_EQ(got.escapeCalls, want.escapeCalls) << "the general pass was not taken";
    }
  }

  static std::string Bytes(const uint8_t* p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
  }
  static std::string Bytes(const ColorStru& c) {
    const uint8_t b[3] = {c.B, c.G, c.R};
    return Bytes(b);
  }
  static bool Draws(const Settings& st) {
    return st.channels.PixelVary != 0 || st.channels.Mutation != 0 || st.restrict.RestrictionMode > 0;
  }

  std::vector<uint8_t> original;
};

TEST_F(AdjustFastTest, AdjustRowsGiveTheGeneralPassBytesAndState) {
  struct Amounts {
    bool ofMax;
    int value[3];
  } const amounts[] = {{false, {10, -5, 8}}, {true, {100, -100, 45}}, {false, {-60, 85, -100}}};
  unsigned seed = 1;
  for (const Size s : kSizes) {
    Open(s);
    for (const Settings& st : kSettings)
      for (int kind = 0; kind < TBrevantForm::kAdjustOpCount; ++kind)
        for (const Amounts& a : amounts) {
          SCOPED_TRACE(std::string(TBrevantForm::kAdjustOps[kind].Caption) + ", " + st.name + ", of max " +
                       std::to_string(a.ofMax) + ", amounts " + std::to_string(a.value[0]) + "," +
                       std::to_string(a.value[1]) + "," + std::to_string(a.value[2]) + ", " + std::to_string(s.w) +
                       " x " + std::to_string(s.h));
          FillRandom(seed++);
          Use(st);
          form->AdjustSpec = AdjustSpecStru{kind, a.ofMax, {a.value[0], a.value[1], a.value[2]}, false};
          Compare(&TBrevantForm::ImgAppClick, &TBrevantForm::PrepareAdjustColors, s, !Draws(st));
        }
  }
}

TEST_F(AdjustFastTest, ColourRowsGiveTheGeneralPassBytesAndState) {
  // Tolerances from none to every byte, thresholds that cross (lower above
  // upper) and ones that do not.
  const ColorsSpecStru specs[] = {
      {0, 0, 0x404040, 0xC0C0C0, 0x0000FF, 0x00FFFF},
      {0, 60, 0x20A0F0, 0x30F010, 0x102030, 0xFFEEDD},
      {0, 255, 0x808080, 0x808080, 0x123456, 0x654321},
  };
  unsigned seed = 1000;
  for (const Size s : kSizes) {
    Open(s);
    for (const Settings& st : kSettings)
      for (int kind = 0; kind < TBrevantForm::kColorsOpCount; ++kind)
        for (const ColorsSpecStru& spec : specs) {
          // Only the foreground/background exchanges, the cast and the
          // threshold read the tolerance and the colours.
          if (kind < 13 && &spec != &specs[0]) continue;
          SCOPED_TRACE(std::string(TBrevantForm::kColorsOps[kind].Caption) + ", " + st.name + ", tolerance " +
                       std::to_string(spec.Tolerance) + ", " + std::to_string(s.w) + " x " + std::to_string(s.h));
          FillRandom(seed++);
          Use(st);
          form->ColorsSpec = spec;
          form->ColorsSpec.Kind = kind;
          Compare(&TBrevantForm::ExchAppClick, &TBrevantForm::PrepareColorManipulation, s, !Draws(st));
        }
  }
}

// Esc between two blocks of rows keeps the rows done, leaves the others as
// they were, and leaves CurX/CurY and WorkColor at the last pixel done, as
// the general pass stopped after that same row does.
TEST_F(AdjustFastTest, EscapeKeepsTheRowsDoneAndTheirState) {
  const Size s{37, 700};
  struct Case {
    const char* name;
    void (TBrevantForm::*apply)();
    void (TBrevantForm::*prepare)();
    int kind;
  } const cases[] = {
      {"adjust HSV", &TBrevantForm::ImgAppClick, &TBrevantForm::PrepareAdjustColors, 3},
      {"adjust gamma", &TBrevantForm::ImgAppClick, &TBrevantForm::PrepareAdjustColors, 5},
      {"colours MinMax", &TBrevantForm::ExchAppClick, &TBrevantForm::PrepareColorManipulation, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(s);
    FillRandom(77);
    Use(kSettings[1]);  // red not of interest: WorkColor.R carries the last result
    form->AdjustSpec = AdjustSpecStru{c.kind, false, {30, -20, 40}, false};
    form->ColorsSpec = ColorsSpecStru{c.kind, 8, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FFFF};
    const Outcome full = Run(c.apply, c.prepare, true);

    Plane& img = *form->CurrentDoc.ImageBmp;
    std::memcpy(img.Bits(), original.data(), original.size());
    form->CommitImage();
    // Esc as soon as the first row has changed: after the first block.
    form->EscapeDown = [&] { return std::memcmp(img.Row(0), original.data(), size_t(3 * s.w)) != 0; };
    (form.get()->*c.apply)();
    form->EscapeDown = nullptr;
    const int stop = form->Stroke.CurY;
    ASSERT_GE(stop, 0);
    ASSERT_LT(stop, s.h - 1) << "Esc did not stop the pass";
    EXPECT_EQ(form->Stroke.CurX, s.w - 1);
    const ColorStru work = form->WorkColor;
    const size_t rowBytes = size_t(img.Stride());
    for (int r = 0; r < s.h; ++r) {
      const std::vector<uint8_t>& want = r <= stop ? full.image : original;
      if (std::memcmp(img.Row(r), &want[size_t(r) * rowBytes], rowBytes) != 0) {
        ADD_FAILURE() << "row " << r << (r <= stop ? " is not done" : " was changed") << " (stopped after row "
                      << stop << ")";
        break;
      }
    }
    // The general pass stopped after the same row.
    std::memcpy(img.Bits(), original.data(), original.size());
    form->CommitImage();
    form->Stroke.CurY = -1;
    form->EscapeDown = [this, stop] { return form->Stroke.CurY >= stop; };
    (form.get()->*c.prepare)();
    form->ApplyKernelToImage();
    form->EscapeDown = nullptr;
    EXPECT_EQ(form->Stroke.CurY, stop);
    EXPECT_EQ(Bytes(work), Bytes(form->WorkColor)) << "WorkColor B,G,R";
  }
}

}  // namespace
