// The exact correlation engine behind the 7x7 convolution and the linear
// 3x3 filter's whole-image pass, and the other 3x3 kinds' passes by rows in
// parallel, against the same filters' general paths on random pictures: the
// same bytes, the same left-over colour, the same last pixel.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "effects/ExactCorrelate.h"

namespace {

// Everything a whole-image apply leaves that the engine and the general path must agree on: the
// image and backup bytes, the three bytes of WorkColor, and the stroke cursor.
struct Outcome {
  std::vector<uint8_t> image, backup;
  uint8_t work[3] = {};
  int curX = 0, curY = 0;
};

// Each test opens random pictures, applies one filter once with the engine and once without, and
// compares the two Outcomes; `original` carries the picture between the two applies.
class ExactCorrelateTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    form->RestrictSpec = RestrictSpecStru{};
    form->BrushSpec = BrushSpecStru{};
    // The brush capacity is set to One and restriction and brush settings are reset, so each test
    // starts from the same settings whatever an earlier test left.
    form->BrushSpec.Capacity = TBrevantForm::One;
  }
  void TearDown() override {
    // Turning the engine back on here means no later test runs with it off, whichever way this
    // test ended.
    exactcorr::Disabled = false;
    ShellTest::TearDown();
  }

  // Closes every page, opens a blank w x h picture and fills only its 3*w pixel bytes per row with
  // the top 8 bits of each mt19937 draw; the row padding stays as the plane made it.
  void OpenRandom(int w, int h, unsigned seed) {
    form->CloseAllPages();
    NewBlank(w, h);
    std::mt19937 gen(seed);
    Plane& p = *form->CurrentDoc.ImageBmp;
    // A fixed seed gives the same picture every run, so a failing case can be repeated.
    for (int r = 0; r < h; ++r)
      for (int i = 0; i < 3 * w; ++i) p.Row(r)[i] = uint8_t(gen() >> 24);
    form->CommitImage();
    // The copy spans the whole plane, padding included, so Apply's memcpy restores it byte for
    // byte.
    original.assign(p.Bits(), p.Bits() + p.ByteSize());
  }

  // Everything a whole-image apply leaves that the two paths must agree on.
  Outcome Apply(void (TBrevantForm::*click)(), bool engine) {
    Plane& p = *form->CurrentDoc.ImageBmp;
    // Both paths must start from the same bytes, so the picture is restored before each apply and
    // committed again.
    std::memcpy(p.Bits(), original.data(), original.size());
    form->CommitImage();
    // -7 is a value no pass over the picture reaches, so the comparison of curX and curY only
    // passes when both paths leave the cursor in the same place.
    form->Stroke.CurX = form->Stroke.CurY = -7;
    // Reseeding before each path gives the jitter and mutation cases the same random draws in both
    // runs.
    SeedRand(11);
    // The engine is switched off only for the general run and back on at once after the call.
    exactcorr::Disabled = !engine;
    (form.get()->*click)();
    exactcorr::Disabled = false;
    Outcome o;
    o.image.assign(p.Bits(), p.Bits() + p.ByteSize());
    const Plane& b = *form->CurrentDoc.BackupBmp;
    o.backup.assign(b.Bits(), b.Bits() + b.ByteSize());
    for (int i = 0; i < 3; ++i) o.work[i] = ColorByte(form->WorkColor, i);
    o.curX = form->Stroke.CurX;
    o.curY = form->Stroke.CurY;
    return o;
  }

  // The first differing byte of two planes' copies, as pixel and channel.
  std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
    // Walks only the pixel bytes of each row and skips the padding, using the current image's size
    // and stride, so both vectors must come from planes of that size. An empty string means no
    // difference, so EXPECT_EQ against "" prints the first mismatch. For example, byte i = 10 of a
    // row is pixel 3, channel 1.
    const Plane& p = *form->CurrentDoc.ImageBmp;
    for (int r = 0; r < p.Height(); ++r)
      for (int i = 0; i < 3 * p.Width(); ++i) {
        const size_t at = size_t(r) * size_t(p.Stride()) + size_t(i);
        if (a[at] != b[at])
          return "pixel " + std::to_string(i / 3) + ", row " + std::to_string(r) + ", channel " +
                 std::to_string(i % 3) + ": engine " + std::to_string(a[at]) + ", general " + std::to_string(b[at]);
      }
    return "";
  }

  void ExpectSame(const Outcome& engine, const Outcome& general) {
    EXPECT_EQ(FirstDifference(engine.image, general.image), "");
    EXPECT_EQ(FirstDifference(engine.backup, general.backup), "");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(int(engine.work[i]), int(general.work[i])) << "WorkColor channel " << i;
    EXPECT_EQ(engine.curX, general.curX);
    EXPECT_EQ(engine.curY, general.curY);
  }

  std::vector<uint8_t> original;
};

// Settings of one 3x3 case beyond its kernel.
struct Settings {
  // The defaults are a plain case: every channel on, limits from black to white, no restriction,
  // no jitter and no mutation.
  bool channels[3] = {true, true, true};
  ColorStru low = MakeColorStru(0, 0, 0), high = MakeColorStru(255, 255, 255);
  int restrictMode = 0, vary = 0, mutation = 0;
};

// A 3x3 kernel given row by row, with its divisor and bias.
struct Kernel3 {
  int coef[9];
  int divisor, bias;
};

}  // namespace

TEST_F(ExactCorrelateTest, LinearFilterWholeImageEqualsTheGeneralPass) {
  form->EngineSpec.CurrentAction = amFilterA;
  struct Case {
    const char* name;
    int w, h;
    // Any preset index of -1 takes the kernel in `own`.
    int preset;        // -1: `own`
    Kernel3 own;
    bool wrap;
    Settings s;
  };
  Settings greenOff;
  greenOff.channels[1] = false;
  Settings redOnly;
  redOnly.channels[0] = redOnly.channels[1] = false;
  Settings limits;
  limits.low = MakeColorStru(20, 0, 200);
  // Red has its low limit above its high one, so the inverted-limits case is covered too.
  limits.high = MakeColorStru(230, 255, 100);  // red: low above high
  Settings jitter;
  jitter.vary = 9;
  Settings mutation;
  mutation.mutation = 50;
  Settings restricted;
  restricted.restrictMode = 1;
  const Kernel3 odd{{5, -7, 3, 2, -9, 4, 1, 0, -2}, -3, -20};
  const Kernel3 bigRange{{4000, 1, 1, 1, -4000, 1, 1, 1, 1}, 1000, 3};
  // 70000 * 255 = 17,850,000, which is above 2^24 = 16,777,216, so some sums cannot be held
  // exactly in single precision.
  const Kernel3 beyondFloat{{70000, 1, 1, 1, -4000, 1, 1, 1, 1}, 30001, -1};
  const Kernel3 zero{{0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 77};
  // A divisor of -1 flips the sign of every sum before the bias of 100 is added.
  const Kernel3 minusOne{{1, 2, 1, 0, -3, 0, -1, 2, 1}, -1, 100};
  std::vector<Case> cases = {
      {"1x1", 1, 1, 4, {}, false, {}},          {"1x1 wrap", 1, 1, 5, {}, true, {}},
      {"1x9", 1, 9, 6, {}, false, {}},          {"9x1 wrap", 9, 1, 7, {}, true, {}},
      {"7x5", 7, 5, 8, {}, false, {}},          {"7x5 wrap", 7, 5, 9, {}, true, {}},
      {"many blocks", 37, 300, 0, {}, false, {}}, {"many blocks wrap", 30, 290, 5, {}, true, {}},
      {"green not of interest", 23, 19, 3, {}, false, greenOff},
      {"red only, wrap", 23, 19, 4, {}, true, redOnly},
      {"limits", 23, 19, 2, {}, false, limits},
      {"limits, wrap", 23, 19, 4, {}, true, limits},
      {"divisor -1, limits", 23, 19, -1, minusOne, false, limits},
      {"own kernel, negative divisor", 23, 19, -1, odd, true, limits},
      {"sum range beyond the table", 23, 19, -1, bigRange, false, {}},
      {"sum range beyond the table, green off", 23, 19, -1, bigRange, false, greenOff},
      {"sums beyond single precision", 23, 19, -1, beyondFloat, true, {}},
      {"zero kernel, bias", 5, 4, -1, zero, false, {}},
      {"jitter", 23, 19, 0, {}, false, jitter},
      {"mutation", 23, 19, 1, {}, false, mutation},
      {"restriction", 23, 19, 3, {}, false, restricted},
  };
  // Every preset of kind 1 is also run at 29x17, with and without wrap.
  for (int preset = 0; preset < TBrevantForm::kFilter3x3PresetCount; ++preset)
    if (TBrevantForm::kFilter3x3Presets[preset].Kind == 1)
      for (bool wrap : {false, true}) cases.push_back({TBrevantForm::kFilter3x3Presets[preset].Caption, 29, 17, preset, {}, wrap, {}});

  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " (" << c.w << "x" << c.h << (c.wrap ? ", wrap)" : ")"));
    // The seed depends on the size alone; a 23x19 case, for example, uses 23*131 + 19 = 3032.
    OpenRandom(c.w, c.h, unsigned(c.w * 131 + c.h));
    if (c.preset >= 0) {
      form->LoadFilter3x3Preset(c.preset);
    } else {
      for (int i = 0; i < 9; ++i) form->FilterKernel.Coef[size_t(i)] = c.own.coef[i];
      form->FilterKernel.Divisor = c.own.divisor;
      form->FilterKernel.Bias = c.own.bias;
      // The coefficients, divisor and bias are written first and Kind is set to 1, the kind this
      // test covers, before the call with -1.
      form->FilterKernel.Kind = 1;
      form->LoadFilter3x3Preset(-1);
    }
    form->FilterASpec.Wrap = c.wrap;
    // The arguments are the three channel flags, transparency 0, then mutation and vary.
    form->ChannelSpec = ChannelSpecStru{c.s.channels[0], c.s.channels[1], c.s.channels[2], 0, c.s.mutation, c.s.vary};
    form->RestrictSpec.RestrictionMode = c.s.restrictMode;
    form->LPick = c.s.low;
    form->HPick = c.s.high;
    const Outcome engine = Apply(&TBrevantForm::ImgFlt3Click, true);
    const Outcome general = Apply(&TBrevantForm::ImgFlt3Click, false);
    ExpectSame(engine, general);
    // Only unrestricted cases must change the picture. Without this check, an engine that wrote
    // nothing would pass by matching a general pass that also wrote nothing.
    if (c.s.restrictMode == 0) {
      EXPECT_NE(FirstDifference(engine.image, original), "") << "nothing changed";
    }
  }
}

// The other kinds run their rows in parallel when nothing draws random
// numbers; the kind's scratch (the last pixel's raw values) must agree too.
TEST_F(ExactCorrelateTest, OtherFilterKindsInParallelEqualTheGeneralPass) {
  form->EngineSpec.CurrentAction = amFilterA;
  Settings greenOff;
  greenOff.channels[1] = false;
  Settings limits;
  limits.low = MakeColorStru(20, 0, 200);
  limits.high = MakeColorStru(230, 255, 100);
  Settings jitter;
  jitter.vary = 9;
  const struct {
    const char* name;
    int w, h;
    Settings s;
  } shapes[] = {{"1x1", 1, 1, {}},           {"9x1", 9, 1, {}},
                {"7x5", 7, 5, {}},           {"many blocks", 31, 150, {}},
                {"wider than a run of vectors", 300, 11, {}},
                {"green off", 23, 19, greenOff}, {"limits", 23, 19, limits},
                {"jitter", 23, 19, jitter}};
  // Beyond the presets, difference kernels whose values pass 16 bits, whose
  // divisor is not 1 and whose sums pass single precision.
  const struct {
    const char* name;
    Kernel3 k;
  } differences[] = {{"difference, values past 16 bits, divisor 3", {{100, -90, 3, 0, -70, 5, 1, 2, -100}, 3, -20}},
                     {"difference, divisor -1", {{1, 2, -1, -2, 3, 1, 0, -1, 2}, -1, 200}},
                     {"difference, beyond single precision", {{40000, 1, 1, 1, -1, 1, 1, 1, 1}, 7, 0}}};
  // Each entry is either a preset index or -1 - i for row i of `differences`: -1 stands for row 0
  // and -3 for row 2.
  std::vector<int> kernels;  // a preset, or -1 - the row of `differences`
  for (int preset = 0; preset < TBrevantForm::kFilter3x3PresetCount; ++preset)
    if (TBrevantForm::kFilter3x3Presets[preset].Kind != 1) kernels.push_back(preset);
  for (int i = 0; i < 3; ++i) kernels.push_back(-1 - i);
  for (const int preset : kernels) {
    for (const auto& sh : shapes)
      for (bool wrap : {false, true}) {
        SCOPED_TRACE(testing::Message() << (preset >= 0 ? TBrevantForm::kFilter3x3Presets[preset].Caption
                                                        : differences[-1 - preset].name)
                                        << ", " << sh.name << (wrap ? ", wrap" : ""));
        // For the rows of `differences` the product is negative and wraps when cast to unsigned,
        // but it is still the same seed on every run; -2*7 + 23 = 9, for example.
        OpenRandom(sh.w, sh.h, unsigned(preset * 7 + sh.w));
        if (preset >= 0) {
          form->LoadFilter3x3Preset(preset);
        } else {
          const Kernel3& k = differences[-1 - preset].k;
          for (int i = 0; i < 9; ++i) form->FilterKernel.Coef[size_t(i)] = k.coef[i];
          form->FilterKernel.Divisor = k.divisor;
          form->FilterKernel.Bias = k.bias;
          // The own kernels are marked Kind 3, not 1, so they take the other kinds' by-rows path
          // that this test covers.
          form->FilterKernel.Kind = 3;
          form->LoadFilter3x3Preset(-1);
        }
        form->FilterASpec.Wrap = wrap;
        form->ChannelSpec =
            ChannelSpecStru{sh.s.channels[0], sh.s.channels[1], sh.s.channels[2], 0, sh.s.mutation, sh.s.vary};
        form->RestrictSpec.RestrictionMode = 0;
        form->LPick = sh.s.low;
        form->HPick = sh.s.high;
        // Scratch is reset before each run, so a path that never writes it cannot pass by
        // inheriting the other run's values. The engine's scratch is copied out before the second
        // reset.
        form->FilterKernel.Scratch = {-1, -1, -1};
        const Outcome engine = Apply(&TBrevantForm::ImgFlt3Click, true);
        const auto engineScratch = form->FilterKernel.Scratch;
        form->FilterKernel.Scratch = {-1, -1, -1};
        const Outcome general = Apply(&TBrevantForm::ImgFlt3Click, false);
        ExpectSame(engine, general);
        EXPECT_EQ(engineScratch, form->FilterKernel.Scratch);
      }
  }
}

TEST_F(ExactCorrelateTest, Convolution7x7WholeImageEqualsTheGeneralPath) {
  form->EngineSpec.CurrentAction = amConv;
  // All channels are on, with no transparency, mutation or jitter and limits from black to white,
  // so only the kernel shapes the result.
  form->ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
  form->LPick = MakeColorStru(0, 0, 0);
  form->HPick = MakeColorStru(255, 255, 255);
  struct Own {
    int coef[49];
    int divisor, bias, ax, ay;
  };
  Own ramp{}, zero{}, huge{}, low{}, high{};
  for (int i = 0; i < 49; ++i) {
    // 37 and 97 share no factor and i stays below 97, so the 49 weights all differ, within
    // -48..48. For example, i = 3 gives 111 % 97 - 48 = -34.
    ramp.coef[i] = (i * 37) % 97 - 48;  // 49 different weights
    // A single weight times 255 is 40,000,000 * 255 = 10,200,000,000, far past 2^31, so the sums
    // need more than 32 bits.
    huge.coef[i] = i % 2 ? 40000000 : -30000000;
  }
  // An anchor of (0, 6) puts the pixel at a corner of the kernel, so the kernel reaches six steps
  // one way and none the other.
  ramp.divisor = 7, ramp.bias = 30, ramp.ax = 0, ramp.ay = 6;
  zero.divisor = 1, zero.bias = 5, zero.ax = 3, zero.ay = 3;
  huge.divisor = 1000000000, huge.bias = -2, huge.ax = 6, huge.ay = 0;
  low = ramp, high = ramp;
  low.divisor = high.divisor = 1;
  // The low and high cases keep ramp's weights with divisor 1 and move the bias outside the byte
  // range.
  low.bias = -200, high.bias = 300;
  struct Case {
    const char* name;
    int w, h;
    int preset;  // -1: `own`
    const Own* own;
    bool wrap;
  };
  std::vector<Case> cases = {
      {"1x1", 1, 1, 0, nullptr, false},        {"1x1 wrap", 1, 1, 7, nullptr, true},
      {"1x8", 1, 8, 1, nullptr, false},        {"8x1 wrap", 8, 1, 4, nullptr, true},
      {"7x5", 7, 5, 5, nullptr, false},        {"7x5 wrap", 7, 5, 10, nullptr, true},
      {"many blocks", 40, 150, 0, nullptr, false}, {"many blocks wrap", 33, 140, 7, nullptr, true},
      {"49 weights, corner anchor", 19, 13, -1, &ramp, false},
      {"49 weights, corner anchor, wrap", 19, 13, -1, &ramp, true},
      {"zero kernel", 9, 6, -1, &zero, false},
      {"divisor 1, bias -200", 11, 7, -1, &low, false},
      {"divisor 1, bias 300", 11, 7, -1, &high, true},
      {"sums beyond 32 bits", 12, 9, -1, &huge, true},
  };
  for (int preset = 0; preset < TBrevantForm::kConv7x7PresetCount; ++preset)
    for (bool wrap : {false, true}) cases.push_back({TBrevantForm::kConv7x7Presets[preset].Caption, 17, 11, preset, nullptr, wrap});

  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " (" << c.w << "x" << c.h << (c.wrap ? ", wrap)" : ")"));
    OpenRandom(c.w, c.h, unsigned(c.w * 71 + c.h));
    // For the own kernels a preset is loaded too, with -1, and the ConvSpec fields are overwritten
    // right after.
    form->LoadConvolution7x7Preset(c.preset);
    if (c.own) {
      ConvSpecStru& s = form->ConvSpec;
      std::copy(c.own->coef, c.own->coef + 49, s.Kernel);
      s.Divisor = c.own->divisor;
      s.Bias = c.own->bias;
      s.AnchorX = c.own->ax;
      s.AnchorY = c.own->ay;
    }
    form->ConvSpec.Wrap = c.wrap;
    const Outcome engine = Apply(&TBrevantForm::ImgFlt7Click, true);
    const Outcome general = Apply(&TBrevantForm::ImgFlt7Click, false);
    ExpectSame(engine, general);
    EXPECT_NE(FirstDifference(engine.image, original), "") << "nothing changed";
  }
}

// The convolution itself, beyond what the apply reaches: every border mode
// and regions inside the picture, whose neighbours come from the picture.
TEST_F(ExactCorrelateTest, Convolution7x7BordersAndRegions) {
  struct Case {
    const char* name;
    IplBorder mode;
    int constant;
    int preset;
    bool region;
  };
  const Case cases[] = {
      {"constant 0", IplBorder::Constant, 0, 7, false},  {"constant 9", IplBorder::Constant, 9, 0, false},
      {"replicate", IplBorder::Replicate, 0, 5, false},  {"reflect", IplBorder::Reflect, 0, 9, false},
      {"wrap", IplBorder::Wrap, 0, 3, false},            {"constant 0, region", IplBorder::Constant, 0, 8, true},
      {"constant 200, region", IplBorder::Constant, 200, 1, true}, {"reflect, region", IplBorder::Reflect, 0, 6, true},
      {"wrap, region", IplBorder::Wrap, 0, 4, true},
  };
  for (const Case& c : cases) {
    // Width 3 is narrower than the 7-wide kernel, so the borders supply most neighbours; width 21
    // has an inner part as well.
    for (const int w : {3, 21}) {
      SCOPED_TRACE(testing::Message() << c.name << ", width " << w);
      OpenRandom(w, 16, unsigned(w + c.constant));
      form->LoadConvolution7x7Preset(c.preset);
      // The anchor is set off-centre, at (2, 5).
      form->FilterKernel.AnchorX = 2;
      form->FilterKernel.AnchorY = 5;
      IplImage* src = form->CurrentDoc.ImageIpl;
      IplImage* dst = form->CurrentDoc.BackupIpl;
      Outcome out[2];
      for (const bool engine : {true, false}) {
        Plane& b = *form->CurrentDoc.BackupBmp;
        std::memset(b.Bits(), 0x5A, b.ByteSize());
        // The source's border mode is set for each run and put back to constant 0 after it, so
        // later runs and applies see the default border.
        iplSetBorderMode(src, c.mode, IPL_SIDE_ALL, c.constant);
        if (c.region) {
          // The source region starts one column and three rows into the picture, so its neighbours
          // come from picture pixels rather than the border.
          src->roi = iplCreateROI(0, 1, 3, w - 2, 9);
          dst->roi = iplCreateROI(0, 0, 6, w - 1, 10);
        }
        exactcorr::Disabled = !engine;
        form->Convolve7x7(src, dst);
        exactcorr::Disabled = false;
        if (c.region) {
          // Both regions are freed and the pointers cleared, so neither image keeps a freed region
          // and the next run works on whole images.
          iplDeleteROI(src->roi);
          iplDeleteROI(dst->roi);
          src->roi = dst->roi = nullptr;
        }
        iplSetBorderMode(src, IplBorder::Constant, IPL_SIDE_ALL, 0);
        // out[0] holds the engine run and out[1] the general run.
        out[engine ? 0 : 1].backup.assign(b.Bits(), b.Bits() + b.ByteSize());
      }
      EXPECT_EQ(FirstDifference(out[0].backup, out[1].backup), "");
      EXPECT_NE(FirstDifference(out[0].backup, std::vector<uint8_t>(out[0].backup.size(), 0x5A)), "")
          << "nothing written";
    }
  }
}
