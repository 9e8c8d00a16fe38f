// Contour masks: the seven chains against plain reference computations, the
// picture and backup left as they were, the hit test and its latch on real
// strokes, the contour's life in the document, and the dialog "Contour
// Setup ..." driven through its controls.
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "PixelActionFixture.h"
#include "forms/ContureForm.h"
#include "painting/Contour.h"
#include "platform/PixelMemory.h"
#include "shell/TxTrackBar.h"

namespace {

// ---- Plain references --------------------------------------------------------------

// A square kernel as the picture shows it (top row first), anchored at its
// centre, over a picture in memory rows with 0 beyond the image; each sum
// shifted right (floor) and held to 0..255.
Img Correlate(const Img& s, int side, const std::vector<int>& k, int shift) {
  // The anchor sits half a side in from the kernel's first row and column: a side of 3 gives a =
  // 1, a side of 7 gives a = 3, so the kernel's centre lies on (x, y).
  const int a = side / 2;
  return Computed(s.w, s.h, [&](int x, int y, int c) {
    int64_t sum = 0;
    for (int i = 0; i < side; ++i)      // kernel row, from the top of the picture
      for (int j = 0; j < side; ++j) {  // kernel column
        // Kernel row i counts from the picture's top, and memory row y + a - i lies above y for i
        // < a. With side 3, the top kernel row (i = 0) reads memory row y + 1 and the bottom row
        // reads y - 1.
        const int sx = x + j - a, sy = y + a - i;
        // Terms whose source falls outside the image are skipped, which is the same as reading 0
        // there.
        if (sx >= 0 && sy >= 0 && sx < s.w && sy < s.h) sum += int64_t(k[size_t(i * side + j)]) * s.At(sx, sy, c);
      }
    // The shift divides by a power of two before clamping: Gauss 3x3 weights sum to 16, so a shift
    // of 4 averages them. Negative edge responses end at 0.
    return int(std::clamp<int64_t>(sum >> shift, 0, 255));
  });
}

// For odd sides, index side * side / 2 is the centre: 4 for a side of 3 and 12 for a side of 5.
// Filled(3, -1, 8) weights sum to 0, Filled(5, -1, 24) to 0, and Filled(5, -1, 25) to 1.
std::vector<int> Filled(int side, int value, int centre) {
  std::vector<int> k(size_t(side * side), value);
  k[size_t(side * side / 2)] = centre;
  return k;
}

// The median of each channel over 9 x 9, 0 beyond the image.
Img Median9(const Img& s) {
  // Each pixel collects all 81 values of its 9 x 9 window, with 0 standing in beyond the image, so
  // near corners the median is pulled toward 0.
  return Computed(s.w, s.h, [&](int x, int y, int c) {
    std::vector<int> v;
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) {
        const int sx = x + dx, sy = y + dy;
        v.push_back(sx >= 0 && sy >= 0 && sx < s.w && sy < s.h ? s.At(sx, sy, c) : 0);
      }
    // Index 40 is the middle of 81 sorted values: 40 lie below it and 40 above.
    std::nth_element(v.begin(), v.begin() + 40, v.end());
    return v[40];
  });
}

// The 3x3 difference with all weights -1: the signed difference to the first
// neighbour (rows from the top, then columns) that differs most from the
// centre, held to 0..255; beyond the image the edge pixel.
Img Difference(const Img& s) {
  return Computed(s.w, s.h, [&](int x, int y, int c) {
    const int centre = s.At(x, y, c);
    int d = 0;
    // r = 1 comes first, which is the row above in the picture, because memory rows grow upward
    // there.
    for (int r = 1; r >= -1; --r)
      for (int q = -1; q <= 1; ++q) {
        if (r == 0 && q == 0) continue;
        const int n = s.At(std::clamp(x + q, 0, s.w - 1), std::clamp(y + r, 0, s.h - 1), c);
        // The strict comparison keeps the first neighbour found on a tie. Neighbours at +10 and
        // then -10 give 10; in the other order they give 0 after the clamp.
        if (std::abs(n - centre) > std::abs(d)) d = n - centre;
      }
    return std::clamp(d, 0, 255);
  });
}

// Every channel of the grey picture: the twist's rounding of f x (B + G + R).
std::vector<uint8_t> Grey(const Img& s, double f) {
  // The factor becomes a fixed-point coefficient of 31 fractional bits, truncated. For f = 1.0 it
  // is 2147483645, the integer the twist test expects for 1.0 at its first scale.
  const int64_t c = int64_t(std::trunc(f * 2147483648.0 * 0.999999999));
  // The result is one byte per pixel, with memory row y at offset y * w, so it compares directly
  // with Row(y) of the contour plane.
  std::vector<uint8_t> out(size_t(s.w) * s.h);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      const int64_t sum = s.At(x, y, 0) + s.At(x, y, 1) + s.At(x, y, 2);
      // Adding 2^30 before the 31-bit shift rounds to nearest. With f = 1.0 and a sum of 100 this
      // gives 215822106324 >> 31 = 100, and a sum of 600 clamps to 255.
      out[size_t(y) * s.w + x] = uint8_t(std::clamp<int64_t>((c * sum + (int64_t(1) << 30)) >> 31, 0, 255));
    }
  return out;
}

// This is the reference chain for each style code. Code 0 and any unknown code leave the picture
// as it is, so only the grey step remains.
Img Chain(int code, const Img& s) {
  // Sobel horizontal weighs the top row +1 2 1 and the bottom row -1 -2 -1, so it responds where
  // the picture brightens upward. Vertical weighs the right column positively.
  const std::vector<int> sobelH{1, 2, 1, 0, 0, 0, -1, -2, -1}, sobelV{-1, 0, 1, -2, 0, 2, -1, 0, 1};
  const std::vector<int> gauss3{1, 2, 1, 2, 4, 2, 1, 2, 1};
  std::vector<int> gauss5;
  // Gauss 5x5 is the outer product of 1 4 6 4 1. Its weights sum to 256, which the shift of 8
  // divides out.
  for (int a : {1, 4, 6, 4, 1})
    for (int b : {1, 4, 6, 4, 1}) gauss5.push_back(a * b);
  // Ring: the 24 border cells weigh +1 and the inner 25 weigh -1, summing to -1. A flat picture of
  // level v therefore gives -v inside and 0 after the clamp.
  std::vector<int> ring(49, 1);
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j) ring[size_t(i * 7 + j)] = -1;
  switch (code) {
    case 1: return Correlate(s, 3, sobelH, 0);
    case 2: return Correlate(s, 3, sobelV, 0);
    case 3: return Correlate(Correlate(s, 3, gauss3, 4), 3, Filled(3, -1, 8), 0);
    // 49 weights of 3 sum to 147 and are shifted by 7, so this blur divides by 128 rather than by
    // 147.
    case 4: return Correlate(Correlate(s, 7, std::vector<int>(49, 3), 7), 5, Filled(5, -1, 25), 0);
    case 5: return Correlate(Median9(s), 5, Filled(5, -1, 24), 0);
    case 6: return Difference(Correlate(s, 5, gauss5, 8));
    case 7: return Correlate(s, 7, ring, 0);
    default: return s;
  }
}

class ContourTest : public PixelActionTest {
protected:
  void SetUp() override {
    PixelActionTest::SetUp();
    PlainSettings();
    // Clip is on, with style tag 0, grey 33 and tolerance 20; 33 and 20 are also the values the
    // dialog's two reset buttons bring back.
    form->ContourSpec = ContourSpecStru{true, 0, 33, 20};
  }

  // Returns null when the document has no contour.
  Plane* Contour() { return form->CurrentDoc.ContourBmp; }

  // A contour of the page's size, level(x, picture row y) everywhere.
  void SetContour(const std::function<uint8_t(int, int)>& level, uint8_t threshold) {
    // The document's plane holds the contour, and the CurrentDoc pointers are aimed at it because
    // the hit test and the brush read through them.
    DocumentStru& d = *form->CurDoc;
    d.ContourBmp = Plane::Create(d.Width, d.Height, Plane::Gray8);
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) d.ContourBmp->PictureRow(y)[x] = level(x, y);
    form->CurrentDoc.ContourBmp = d.ContourBmp.get();
    form->CurrentDoc.ContourIpl = d.ContourBmp->Ipl();
    form->CurrentDoc.ContourHandle = d.ContourBmp.get();
    d.ContourThreshold = threshold;
    // The hit latch is cleared so each case starts unlatched.
    d.ContourHit = 0;
  }
  // A strong edge down picture column `column`.
  void EdgeAtColumn(int column) {
    // With a threshold of 100, only the column's 255 counts as an edge; the 0 elsewhere does not.
    SetContour([column](int x, int) { return uint8_t(x == column ? 255 : 0); }, 100);
  }

  // The picture point `along` a stroke at `across`: along picture row
  // `across`, or down picture column `across`.
  static QPoint On(bool down, int along, int across) { return down ? QPoint(across, along) : QPoint(along, across); }
  // A red stroke of a size-1 brush along picture row `across` (or down
  // column `across`), a move every `step` pixels.
  void RedStroke(int from, int to, int across, int step, bool down = false) {
    form->BrushSpec = RoundBrush(1);
    // Bytes run blue, green, red, so this is pure red, which Red() checks for.
    form->FPick = MakeColorStru(0, 0, 255);
    form->EngineSpec.CurrentAction = amDraw;
    // NewStroke is set before PrepareDraw so that each call begins a separate stroke.
    form->Stroke.NewStroke = true;
    form->PrepareDraw();
    form->StrokeBegin(On(down, from, across).x(), On(down, from, across).y());
    // RedStroke(4, 36, 10, 4) moves at 8, 12, …, 36 and ends at 36. RedStroke(5, 35, 10, 30) makes
    // a single move to 35, so one segment crosses the whole page.
    for (int k = from + step; k <= to; k += step) form->StrokeMove(On(down, k, across).x(), On(down, k, across).y());
    form->StrokeEnd(On(down, to, across).x(), On(down, to, across).y());
  }
  bool Red(int x, int y) const {
    const uint8_t* p = form->CurrentDoc.ImageBmp->PictureRow(y) + 3 * x;
    return p[0] == 0 && p[1] == 0 && p[2] == 255;
  }

  void OpenWhite(int w, int h) {
    const uint8_t white[3] = {255, 255, 255};
    OpenFilled(w, h, white);
  }
};

// ---- The chains ---------------------------------------------------------------------

TEST_F(ContourTest, EachStyleBuildsItsChainsContourAndLeavesPictureAndBackupAsTheyWere) {
  constexpr int kW = 23, kH = 17;
  const double f = contour::GrayFactor(33);
  for (int code = 0; code <= 7; ++code) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    OpenPattern(kW, kH);
    // The reference input is read from the backup before the contour exists, and the backup's
    // bytes are kept so they can be checked afterwards.
    const Img picture = FromPlane(*form->CurrentDoc.BackupBmp);
    const std::vector<uint8_t> backupBefore(form->CurrentDoc.BackupBmp->Bits(),
                                            form->CurrentDoc.BackupBmp->Bits() + form->CurrentDoc.BackupBmp->ByteSize());
    form->CreateContour(code, f);
    ASSERT_NE(Contour(), nullptr);
    EXPECT_EQ(Changed(kW, 0, kH - 1), "") << "the picture";
    EXPECT_TRUE(std::equal(backupBefore.begin(), backupBefore.end(), form->CurrentDoc.BackupBmp->Bits()))
        << "the backup";
    const std::vector<uint8_t> want = Grey(Chain(code, picture), f);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (Contour()->Row(y)[x] != want[size_t(y) * kW + x] && wrong++ == 0)
          first = "pixel " + std::to_string(x) + ", row " + std::to_string(y) + ": " +
                  std::to_string(Contour()->Row(y)[x]) + " instead of " + std::to_string(want[size_t(y) * kW + x]);
    EXPECT_EQ(wrong, 0) << first;
    // ContourMax must equal the largest level of the expected contour.
    EXPECT_EQ(form->CurDoc->ContourMax, *std::max_element(want.begin(), want.end()));
  }
}

TEST_F(ContourTest, TheDifferenceChainGivesBackTheFilterStateItBorrowed) {
  OpenPattern(19, 13);
  // Each piece of state is set to a value away from its default so that any overwrite during the
  // chain shows up.
  form->FilterKernel.Kind = 1;
  form->FilterKernel.Coef[0] = 7;
  form->PixelOpProc = PaintModeXor;
  form->PixelOp.channels[1] = false;
  form->WorkColor = MakeColorStru(1, 2, 3);
  Plane* const backup = form->CurrentDoc.BackupBmp;
  const FilterKernelStru kernel = form->FilterKernel;
  form->CreateContour(6, contour::GrayFactor(50));
  EXPECT_TRUE(form->FilterKernel == kernel);
  EXPECT_EQ(form->PixelOpProc, PaintModeXor);
  EXPECT_FALSE(form->PixelOp.channels[1]);
  EXPECT_EQ(form->WorkColor.Color, MakeColorStru(1, 2, 3).Color);
  // The backup plane, its library header and its bits must be the same objects after the chain as
  // before.
  EXPECT_EQ(form->CurrentDoc.BackupBmp, backup);
  EXPECT_EQ(form->CurrentDoc.BackupIpl, backup->Ipl());
  EXPECT_EQ(form->CurrentDoc.BackupBits, backup->Bits());
}

TEST_F(ContourTest, Contour7x7OfAFlatPictureIsEmpty) {
  // For every level, the ring's sum is -v inside the image and lower at the borders, where
  // positive terms are lost, so the contour is 0 throughout and so is ContourMax.
  for (uint8_t v : {0, 1, 128, 255}) {
    SCOPED_TRACE(int(v));
    const uint8_t px[3] = {v, v, v};
    OpenFilled(20, 14, px);
    form->CreateContour(7, contour::GrayFactor(100));
    ASSERT_NE(Contour(), nullptr);
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(Contour()->Row(y)[x], 0) << x << "," << y;
    EXPECT_EQ(form->CurDoc->ContourMax, 0);
  }
}

TEST_F(ContourTest, GreyByChannelSumGivesEveryChannelTheScaledSum) {
  struct Case {
    double factor;
    uint8_t px[3];
    int want;
  };
  const Case cases[] = {
      {contour::GrayFactor(33), {10, 20, 30}, 20},  // 0.33 x 60 = 19.8
      {contour::GrayFactor(100), {100, 0, 0}, 100},
      {contour::GrayFactor(100), {200, 200, 200}, 255},
      {contour::GrayFactor(0), {200, 200, 200}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.factor << " on " << Bytes(c.px));
    OpenFilled(5, 4, c.px);
    // The grey is written into the page's own picture, which FirstDifferent then reads.
    form->GrayByChannelSum(c.factor);
    const uint8_t want[3] = {uint8_t(c.want), uint8_t(c.want), uint8_t(c.want)};
    EXPECT_EQ(FirstDifferent(5, 4, want), "");
  }
}

TEST_F(ContourTest, EscBetweenTheStagesKeepsTheOldContourAndThePicture) {
  OpenPattern(21, 15);
  form->CreateContour(1, contour::GrayFactor(33));
  Plane* const old = Contour();
  ASSERT_NE(old, nullptr);
  // Esc seen at the third stage: the chain has written into the picture.
  int calls = 0;
  // EscapeDown is polled between stages, and the fourth poll reports Esc.
  form->EscapeDown = [&calls] { return ++calls >= 4; };
  form->CreateContour(7, contour::GrayFactor(100));
  // Exactly four polls show that creation stops asking once Esc has been seen.
  EXPECT_EQ(calls, 4);
  form->EscapeDown = nullptr;
  EXPECT_EQ(Contour(), old);
  // The chain had already written into the picture, so this proves the picture was put back.
  EXPECT_EQ(Changed(21, 0, 14), "");
}

TEST_F(ContourTest, PlanesThatCannotBeHadKeepTheOldContourAndSayHowLargeTheyWere) {
  OpenPattern(21, 15);
  form->CreateContour(1, contour::GrayFactor(33));
  Plane* const old = Contour();
  ASSERT_NE(old, nullptr);
  for (int code : {1, 4}) {  // the contour plane alone, and a chain with a work plane
    SCOPED_TRACE(testing::Message() << "code " << code);
    shown.clear();
    {
      // While this guard lives, plane allocation is held short. The braces end it before the
      // checks run.
      const pixelmem::Shortage shortage(64);
      form->CreateContour(code, contour::GrayFactor(50));
    }
    EXPECT_EQ(Contour(), old);
    EXPECT_EQ(Changed(21, 0, 14), "");
    ASSERT_EQ(shown.size(), 1u);
    // There is one error message per attempt, and it names the page's 21 x 15 size.
    EXPECT_EQ(shown[0].text.toStdString(), NotEnoughMemoryText(21, 15).toStdString());
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
  }
}

// ---- The hit test and the brush -------------------------------------------------------

// A stroke along a row over an edge down a column, and down a column over
// an edge along a picture row: the contour is read in the picture's rows,
// not turned over (which would put the edge at row 29 of 50).
TEST_F(ContourTest, AStrokeStopsAtTheEdgeAndStartsAgainWithItsNextSegment) {
  struct Case {
    const char* name;
    bool clip;
    bool down;       // the stroke runs down column 10 over an edge along picture row 20
    bool afterEdge;  // the pixel just after the edge, in the segment that met it
  };
  const Case cases[] = {{"used as clip", true, false, false},
                        {"not used as clip", false, false, true},
                        {"down a column, used as clip", true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Strokes across run along a 40-wide page, while strokes down need a 50-tall page so the 4 to
    // 36 run fits.
    const QSize size = c.down ? QSize(20, 50) : QSize(40, 20);
    OpenWhite(size.width(), size.height());
    SetContour([&](int x, int y) { return uint8_t((c.down ? y : x) == 20 ? 255 : 0); }, 100);
    form->ContourSpec.UseAsClip = c.clip;
    // Segments 16..20 (stops at the edge), 20..24 (starts on it: nothing), 24..28, ...
    RedStroke(4, 36, 10, 4, c.down);
    const auto red = [&c, this](int along) { return Red(On(c.down, along, 10).x(), On(c.down, along, 10).y()); };
    EXPECT_TRUE(red(10));
    // Pixel 19 lies before the edge in the segment from 16 to 20, so it is always painted.
    EXPECT_TRUE(red(19));
    // Only with clip off does the segment that met the edge go on past it.
    EXPECT_EQ(red(21), c.afterEdge);
    EXPECT_TRUE(red(30)) << "the stroke did not start again after the edge";
  }
}

TEST_F(ContourTest, TheApplyInsideTheContourUsesItWhetherOrNotItClipsTheBrush) {
  for (bool clip : {true, false}) {
    SCOPED_TRACE(clip ? "clip" : "no clip");
    OpenWhite(30, 20);
    // Five columns by three rows at level 255 make 15 pixels, the only ones the apply may paint.
    SetContour([](int x, int y) { return uint8_t(x >= 5 && x < 10 && y >= 3 && y < 6 ? 255 : 0); }, 255);
    form->ContourSpec.UseAsClip = clip;
    form->PanelState.ApplyAllowed = true;
    form->EngineSpec.CurrentAction = amDraw;
    form->BrushSpec = RoundBrush(1);
    form->FPick = MakeColorStru(0, 0, 255);
    // The apply paints exactly the contour's region, with clip on and with clip off.
    form->AppContureClick(16);
    int red = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) red += Red(x, y);
    EXPECT_EQ(red, 15);
    EXPECT_TRUE(Red(5, 3) && Red(9, 5));
  }
}

TEST_F(ContourTest, TheToleranceSetsTheThresholdOnOkAndTheThresholdDecidesTheHit) {
  struct Case {
    int tolerance, threshold;
    bool hitAt1, hitAt200;  // contour levels 1 and 200
  };
  // The threshold is ContourMax x tolerance %, so 200 x 20 % = 40. A level hits only above it: 1
  // misses at 40, and 200 misses at 200.
  const Case cases[] = {{0, 0, true, true}, {20, 40, false, true}, {100, 200, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tolerance " << c.tolerance);
    Open(20, 10);
    SetContour([](int x, int) { return uint8_t(x == 3 ? 1 : x == 7 ? 200 : 0); }, 255);
    form->CurDoc->ContourMax = 200;
    TContureForm d(form.get());
    d.show();
    d.TrackTol->setValue(c.tolerance);
    QTest::mouseClick(d.Conture_OK, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(form->ContourSpec.Tolerance, c.tolerance);
    EXPECT_EQ(form->CurDoc->ContourThreshold, c.threshold);
    // The latch is cleared before each query so that a previous hit cannot decide the next one.
    form->CurDoc->ContourHit = 0;
    EXPECT_EQ(form->ContourHit(3, 4), c.hitAt1);
    form->CurDoc->ContourHit = 0;
    EXPECT_EQ(form->ContourHit(7, 4), c.hitAt200);
    form->CurDoc->ContourHit = 0;
    // Both sides just beyond the 20-wide image are no hit.
    EXPECT_FALSE(form->ContourHit(-1, 4)) << "outside the image";
    EXPECT_FALSE(form->ContourHit(20, 4)) << "outside the image";
  }
}

// The latch a stroke left must not outlive the contour: whatever took the
// contour away, nothing is hit without one.
TEST_F(ContourTest, WithoutAContourNothingIsHitWhateverTheLatchKept) {
  struct Case {
    const char* name;
    std::function<void()> event;
  };
  const Case cases[] = {
      {"the buffers remade (resize, undo of a resize)",
       [this] { ASSERT_TRUE(form->ResizeDocumentBuffers(40, 20)); }},
      {"a picture loaded into the page",
       [this] { ASSERT_TRUE(form->OpenImageFile(WritePng("in.png", 40, 20), false)); }},
      {"the contour cleared", [this] { form->FreeContour(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenWhite(40, 20);
    EdgeAtColumn(20);
    // One move from 5 to 35 crosses the edge at column 20, which stops the stroke and sets the
    // latch to 1.
    RedStroke(5, 35, 10, 30);
    ASSERT_FALSE(Red(30, 10)) << "the edge did not stop the stroke";
    ASSERT_EQ(form->CurDoc->ContourHit, 1);
    c.event();
    EXPECT_EQ(Contour(), nullptr);
    // After each event the contour is gone, and neither the query nor a second identical stroke
    // may be stopped by the old latch.
    EXPECT_FALSE(form->ContourHit(30, 10));
    RedStroke(5, 35, 10, 30);
    EXPECT_TRUE(Red(30, 10));
  }
}

TEST_F(ContourTest, ANewPictureClearImageAndRevertResetTheContourState) {
  struct Case {
    const char* name;
    std::function<void()> event;
    bool contourKept;
  };
  const Case cases[] = {
      {"Clear Image", [this] { form->SettingsClick(14); }, true},
      {"Revert of an untitled picture", [this] { form->SettingsClick(5); }, false},
      {"a new picture", [this] { NewBlank(40, 20); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenWhite(40, 20);
    EdgeAtColumn(20);
    DocumentStru& d = *form->CurDoc;
    // Every field is set away from its fresh value so that each reset is visible.
    d.ContourHit = 1;
    d.ContourThreshold = 40;
    d.ContourMax = 200;
    d.GridSpacing = 9;
    d.PreviewState = 1;
    form->SetStatusText(3, "Contour: CLIP");
    c.event();
    const DocumentStru& n = *form->CurDoc;
    EXPECT_EQ(n.ContourHit, 0);
    EXPECT_EQ(n.ContourThreshold, 255);
    EXPECT_EQ(n.ContourMax, 255);
    EXPECT_EQ(n.GridSpacing, 1);
    EXPECT_EQ(n.PreviewState, 0);
    EXPECT_EQ(form->StatusText(3), "Contour: OFF");
    // Clear Image resets the state but keeps the plane, while Revert and a new picture drop it. In
    // all three cases the threshold of 255 lets nothing through.
    EXPECT_EQ(Contour() != nullptr, c.contourKept);
    EXPECT_FALSE(form->ContourHit(20, 10)) << "threshold 255: no level passes";
  }
}

// ---- The dialog -------------------------------------------------------------------------

TEST_F(ContourTest, TheDialogShowsTheGroupAndEachRadioCarriesItsTagAndCode) {
  form->ContourSpec = ContourSpecStru{false, 5, 70, 45};
  TContureForm d(form.get());
  EXPECT_EQ(d.windowTitle(), "Contour Setup ...");
  EXPECT_FALSE(d.ContureClip->isChecked());
  // Radio tags do not follow radio order: the sixth radio carries tag 6 and code 6, and the
  // seventh carries tag 5 and code 7.
  EXPECT_TRUE(d.Styles[6]->isChecked()) << "Tag 5 is Contour 7x7";
  EXPECT_EQ(d.TrackGray->value(), 70);
  EXPECT_EQ(d.LabGray->text(), "70%");
  EXPECT_EQ(d.LabTol->text(), "45%");
  EXPECT_EQ(d.ContureBox2->title(), "Contour empty");
  EXPECT_EQ(d.Note->text(),
            "NOTE: When loading, reloading or creating new image, contour is empty.\n\nTo make a new contour, press "
            "CREATE button");
  struct Case {
    const char* caption;
    int tag, code;
  };
  const Case cases[] = {
      {"Sobel 3x3 horizontal ", 0, 1},       {"Sobel 3x3 vertical ", 1, 2},      {"Gauss 3x3  + Laplace 3x3  ", 2, 3},
      {"Blur 7x7 + HighPass 5x5", 3, 4},     {"Median 9x9 + Laplace 5x5 ", 4, 5}, {"Gauss 5x5 + ContourDiff", 6, 6},
      {"Contour 7x7", 5, 7},
  };
  // The table must cover every radio the dialog has.
  ASSERT_EQ(std::size(cases), d.Styles.size());
  d.show();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].caption);
    EXPECT_EQ(d.Styles[i]->text(), cases[i].caption);
    ClickBox(d.Styles[i]);
    EXPECT_EQ(d.StyleGroup->checkedId(), cases[i].tag);
    EXPECT_EQ(d.CheckedCode(), cases[i].code);
  }
  d.TrackGray->setValue(90);
  d.TrackTol->setValue(5);
  // Together the two buttons bring grey back to 33 and tolerance to 20, and the label follows.
  QTest::mouseClick(d.SpeedButton1, Qt::LeftButton);
  QTest::mouseClick(d.SpeedButton2, Qt::LeftButton);
  EXPECT_EQ(d.TrackGray->value(), 33);
  EXPECT_EQ(d.TrackTol->value(), 20);
  EXPECT_EQ(d.LabGray->text(), "33%");
  d.reject();
}

TEST_F(ContourTest, WithoutAnImageTheButtonsDoNothingAndOkEndsAsCancel) {
  ASSERT_FALSE(form->HasImage());
  form->SetStatusText(3, "?");
  TContureForm d(form.get());
  d.show();
  // Without an image, Create and Clear leave the contour empty.
  QTest::mouseClick(d.Conture_CR, Qt::LeftButton);
  QTest::mouseClick(d.Conture_CLR, Qt::LeftButton);
  EXPECT_EQ(d.ContureBox2->title(), "Contour empty");
  d.TrackTol->setValue(60);
  QTest::mouseClick(d.Conture_OK, Qt::LeftButton);
  // OK ends as Rejected, yet the group's values are stored and the status line is left alone.
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(form->ContourSpec.Tolerance, 60) << "the group is still stored";
  EXPECT_EQ(form->StatusText(3), "?");
}

TEST_F(ContourTest, CreateShowsTheContourUprightAndInProportionAndClearEmptiesIt) {
  struct Case {
    int w, h;
    QSize preview;
  };
  // The preview's longer side is 150 and the other keeps the ratio: 20 x 60 gives 50 x 150.
  const Case cases[] = {{20, 60, {50, 150}}, {60, 20, {150, 50}}, {30, 30, {150, 150}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    Open(c.w, c.h);
    // White on the top row only: the upright preview is bright at its top.
    FillPlane(form->CurrentDoc.ImageBmp, 0);
    // Picture row 0 is the top row; all w x 3 bytes are set to 255, so the row is white.
    std::memset(form->CurrentDoc.ImageBmp->PictureRow(0), 255, size_t(c.w) * 3);
    form->CommitImage();
    TContureForm d(form.get());
    d.show();
    ClickBox(d.Styles[6]);  // Contour 7x7: the ring sees the white row from below
    d.TrackGray->setValue(100);
    QTest::mouseClick(d.Conture_CR, Qt::LeftButton);
    ASSERT_NE(Contour(), nullptr);
    EXPECT_EQ(d.ContureBox2->title(), "Current contour");
    const QImage shown = d.ImageConture->pixmap().toImage();
    EXPECT_EQ(shown.size(), c.preview);
    // The contour's bright line lies three rows under the white one: near
    // the top of an upright preview.
    int brightest = 0;
    int64_t best = -1;
    for (int y = 0; y < shown.height(); ++y) {
      int64_t sum = 0;
      for (int x = 0; x < shown.width(); ++x) sum += qGray(shown.pixel(x, y));
      // The strict comparison keeps the first of equally bright rows.
      if (sum > best) best = sum, brightest = y;
    }
    // The brightest row must fall in the top quarter, which an upside-down preview would not
    // allow.
    EXPECT_LT(brightest, shown.height() / 4);
    QTest::mouseClick(d.Conture_CLR, Qt::LeftButton);
    EXPECT_EQ(Contour(), nullptr);
    // Clear also brings the threshold back to 255.
    EXPECT_EQ(form->CurDoc->ContourThreshold, 255);
    EXPECT_EQ(d.ContureBox2->title(), "Contour empty");
    d.reject();
  }
}

TEST_F(ContourTest, ClosingTheDialogShowsTheContourStatus) {
  struct Case {
    bool contour, clip;
    const char* status;
  };
  // The status line shows CLIP or ON only with a contour. Without one it shows OFF, whatever the
  // clip box holds.
  const Case cases[] = {{true, true, "Contour: CLIP"}, {true, false, "Contour: ON"}, {false, true, "Contour: OFF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    OpenWhite(20, 10);
    if (c.contour) EdgeAtColumn(3);
    form->SetStatusText(3, "?");
    TContureForm d(form.get());
    d.show();
    // The box is clicked only when it differs from the wanted state, since each click toggles it.
    if (d.ContureClip->isChecked() != c.clip) ClickBox(d.ContureClip);
    QTest::mouseClick(d.Conture_OK, Qt::LeftButton);
    EXPECT_EQ(form->StatusText(3), c.status);
  }
}

// ---- From the menu --------------------------------------------------------------------------

TEST_F(ContourTest, ContourSetupFromItsMenuItemBuildsAContourThatStopsAStroke) {
  form->resize(800, 600);
  form->show();
  // Black left half, white right half: a strong edge down the middle.
  Open(40, 20);
  // Black for x < 20 and white from 20 on gives one strong vertical edge.
  FillBytes(*form->CurrentDoc.ImageBmp, [](int x, int, int) { return x < 20 ? 0 : 255; });
  form->CommitImage();
  QAction* item = ItemWithTag(form->SettingsMenu, 24);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->shortcut(), QKeySequence("F5"));
  // The form must be active so that the F5 key reaches its menu shortcut.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  // The dialog is modal, so the clicks are queued to run once it is shown.
  WhenShown<TContureForm>([](TContureForm& d) {
    ClickBox(d.Styles[1]);  // Sobel 3x3 vertical
    QTest::mouseClick(d.Conture_CR, Qt::LeftButton);
    QTest::mouseClick(d.Conture_OK, Qt::LeftButton);
  });
  QTest::keyClick(form.get(), Qt::Key_F5);
  ASSERT_NE(Contour(), nullptr);
  // CLIP follows from the fixture's clip setting, which the dialog keeps.
  EXPECT_EQ(form->StatusText(3), "Contour: CLIP");
  EXPECT_GT(form->CurDoc->ContourThreshold, 0);
  // One move from 5 to 35 on row 10 crosses the edge between 19 and 20.
  RedStroke(5, 35, 10, 30);
  EXPECT_TRUE(Red(10, 10));
  EXPECT_FALSE(Red(30, 10)) << "the contour did not stop the stroke";
}

}  // namespace
