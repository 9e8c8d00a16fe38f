// The action frame, the stroke engine and the stroke rules, watched from a
// form that records every dab it is asked to place.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>

#include "PixelCompare.h"
#include "ShellFixture.h"
#include "effects/ExactCorrelate.h"
#include "platform/view/PageView.h"

namespace {

// Drives the form's drawing engine through a form subclass that records the brush and segment
// state at each dab call rather than painting, and can write an inverted image into the backup as
// an effect. The EngineTest fixture swaps that subclass in through MakeForm and offers helpers for
// a plain brush, all channels and a flat foreground colour. Most tests make a blank picture, set
// the brush, channel and draw specs, call PrepareDraw or PrepareAction, then drive StrokeBegin,
// StrokeMove and StrokeEnd or a whole-image ImgDrawClick, and read back the image, backup, stroke
// and mask planes or the recorded dabs. Several compare a fast route with a reference route byte
// for byte: parallel rows against one thread, row loops against the per-pixel blend, one line
// sweep against passes and dots, and a stroke after earlier work against one on cleared masks.
struct RecordingForm : TBrevantForm {
  // One record per call of Record: brush size and capacity, both segment end points, the segment
  // kind and the dab radius, in the order Record pushes them.
  struct Dab {
    int size, capacity, lx, ly, cx, cy, kind, radius;
  };
  // Grows by one entry each time DabProc runs while it points at Record; tests clear it before a
  // run they inspect.
  std::vector<Dab> dabs;
  // A stand-in library effect: the inverted image into the backup.
  void InvertIntoBackup() {
    // Writes 255 minus each image byte into the backup, over Width * 3 bytes per row so row
    // padding is left alone; on a picture of 200 this gives 55.
    Plane& img = *CurrentDoc.ImageBmp;
    Plane& bak = *CurrentDoc.BackupBmp;
    for (int y = 0; y < img.Height(); ++y)
      for (int x = 0; x < img.Width() * 3; ++x) bak.Row(y)[x] = uint8_t(255 - img.Row(y)[x]);
  }
  // Runs in place of painting a dab: copies the brush and stroke state current at that dab, so
  // tests read what the engine asked for without looking at pixels.
  void Record() {
    dabs.push_back({BrushSpec.Size, BrushSpec.Capacity, CurDoc->LastPointX, CurDoc->LastPointY, CurDoc->CurPointX,
                    CurDoc->CurPointY, Stroke.SegmentKind, Stroke.DabRadius});
  }
};

// Member pointer to Record cast to the base form's procedure type; calling it is meaningful only
// because MakeForm makes the fixture's form a RecordingForm.
const TBrevantForm::EngineProc kRecordDab = static_cast<TBrevantForm::EngineProc>(&RecordingForm::Record);

// Fixture over ShellTest whose form is a RecordingForm, with helpers that put brush, channels and
// colours into a known plain state.
class EngineTest : public ShellTest {
protected:
  // Overrides the shell's factory so the form in these tests records dabs, which rec() and
  // kRecordDab depend on.
  std::unique_ptr<TBrevantForm> MakeForm() override { return std::make_unique<RecordingForm>(); }
  // Unchecked downcast; valid because MakeForm always builds a RecordingForm.
  RecordingForm& rec() { return static_cast<RecordingForm&>(*form); }

  // A plain hard brush of the given size, every effect off.
  void PlainBrush(int size) { form->BrushSpec = RoundBrush(size); }

  // Turns blue, green and red on with zero transparency, mutation and pixel variation, and puts
  // the restriction back to its value-initialised default.
  void AllChannels() {
    form->ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
    form->RestrictSpec = RestrictSpecStru{};
  }

  // Arguments in blue, green, red order as MakeColorStru takes them: Colour(0, 0, 255) is read
  // back with byte 2 at 255.
  static ColorStru Colour(uint8_t b, uint8_t g, uint8_t r) { return MakeColorStru(b, g, r); }

  // Draw in the foreground colour f, every channel, no restriction.
  void PlainDraw(ColorStru f) {
    AllChannels();
    form->DrawSpec = DrawSpecStru{};
    form->FPick = f;
  }

  // Address of pixel (x, y) through PictureRow, three bytes per pixel with blue first; tests that
  // index Row directly use the plane's own row order instead.
  const uint8_t* Pixel(int x, int y) { return form->CurrentDoc.ImageBmp->PictureRow(y) + 3 * x; }
};

// PercentToOne maps a percentage onto the fixed-point scale where 100 is One, 4194304, truncating
// rather than rounding: 29 % is 1216348.16 and becomes 1216348, and 99 % is 4152360.96 and becomes
// 4152360 where rounding would give 4152361; -29 truncates toward zero to -1216348.
TEST_F(EngineTest, PercentagesBecomeFixedPointByTruncation) {
  struct Case {
    int percent;
    int32_t fixed;
  } const cases[] = {{-100, -4194304}, {-29, -1216348}, {0, 0},         {1, 41943},       {25, 1048576},
                     {29, 1216348},    {50, 2097152},   {75, 3145728},  {99, 4152360},    {100, 4194304}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(TBrevantForm::PercentToOne(c.percent), c.fixed);
    // The reference: extended precision, truncated toward zero.
    EXPECT_EQ(TBrevantForm::PercentToOne(c.percent), int32_t(std::trunc(c.percent * 0.01L * TBrevantForm::One)));
  }
}

// PrepareAction turns the channel dialog into stroke fields: mutation into a bit count,
// transparency into fixed point, the channel flags into both Stroke and PixelOp, the restriction
// into the pixel-op spec, and it clears PickUnderDab. The expected bit counts match mutation × 8 /
// 100 truncated: 99 gives 7.92, so 7, and 13 gives 1.04, so 1.
TEST_F(EngineTest, PrepareActionCopiesTheChannelDialogIntoTheWorkingFields) {
  struct Case {
    int mutation, transparency;
    int32_t bits, fixed;
  } const cases[] = {{100, 100, 8, TBrevantForm::One}, {99, 29, 7, 1216348}, {12, 0, 0, 0}, {13, 1, 1, 41943}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mutation);
    // Fields in order blue, green, red on or off, then transparency, mutation and pixel variation;
    // green is off so each flag is seen copied on its own.
    form->ChannelSpec = ChannelSpecStru{true, false, true, c.transparency, c.mutation, 7};
    // Epsilon 9 and restriction mode 4, read back through PixelOpSpec below.
    form->RestrictSpec = RestrictSpecStru{9, 4};
    // Set beforehand so the test sees PrepareAction clear it.
    form->Stroke.PickUnderDab = true;
    form->PrepareAction();
    EXPECT_EQ(form->Stroke.MutationBits, c.bits);
    EXPECT_EQ(form->Stroke.Transparency, c.fixed);
    EXPECT_EQ(form->Stroke.PixelVary, 7);
    EXPECT_TRUE(form->Stroke.ChannelB && !form->Stroke.ChannelG && form->Stroke.ChannelR);
    EXPECT_TRUE(form->PixelOp.channels[0] && !form->PixelOp.channels[1] && form->PixelOp.channels[2]);
    EXPECT_EQ(form->PixelOpSpec().RestrictMode, 4);
    EXPECT_EQ(form->PixelOpSpec().Epsilon, 9);
    EXPECT_FALSE(form->Stroke.PickUnderDab);
  }
}

// Both conversions return the fallback for empty text, trailing letters or leading letters;
// SafeToInt accepts surrounding spaces, and SafeToFloat treats the text nan as bad.
TEST_F(EngineTest, SafeConversionsFallBackOnBadText) {
  EXPECT_EQ(TBrevantForm::SafeToInt("12a", 5), 5);
  EXPECT_EQ(TBrevantForm::SafeToInt(" -12 ", 5), -12);
  EXPECT_EQ(TBrevantForm::SafeToInt("", 3), 3);
  EXPECT_EQ(TBrevantForm::SafeToFloat("", 1.5), 1.5);
  EXPECT_EQ(TBrevantForm::SafeToFloat("2.25", 1.5), 2.25);
  EXPECT_EQ(TBrevantForm::SafeToFloat("nan", 1.5), 1.5);
  EXPECT_EQ(TBrevantForm::SafeToFloat("x1", -1), -1);
}

// ComputeDabRoi returns false when the dab lies wholly outside the picture and then leaves the
// work rectangle alone; otherwise it stores the clamped rectangle in Stroke.Roi and widens the
// document's work rectangle to take it in. The expected rows are counted from the bottom: a dab at
// y 0 on 100 rows gets rows 92 to 100, while x 0 gets columns 0 to 7.
TEST_F(EngineTest, DabRectangleArithmetic) {
  NewBlank(100, 100);
  struct Case {
    int size, tol, lx, ly, cx, cy;
    bool inside;
    RoiStru roi;
  } const cases[] = {
      {10, 0, 50, 50, 50, 50, true, {42, 56, 43, 57}},
      {10, 7, 50, 50, 50, 50, true, {35, 63, 36, 64}},
      {10, 0, 0, 0, 0, 0, true, {92, 100, 0, 7}},          // clamped at the top left corner
      {4, 0, 10, 20, 30, 5, true, {75, 98, 6, 34}},        // a segment: both ends
      {10, 0, -100, -100, -90, -95, false, {}},            // wholly outside
      {10, 0, 150, 50, 160, 50, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lx << "," << c.ly << " -> " << c.cx << "," << c.cy);
    DocumentStru& d = *form->CurDoc;
    // Empties the work rectangle, top below bottom and left past right, so growth from this one
    // dab shows in WorkY1 and WorkX2.
    d.WorkY1 = d.Height, d.WorkY2 = 0, d.WorkX1 = d.Width, d.WorkX2 = 0;
    form->BrushSpec.Size = c.size;
    // ROItol widens each side by its value: with 7 the rows 42 to 56 and columns 43 to 57 become
    // 35 to 63 and 36 to 64.
    form->BrushSpec.ROItol = c.tol;
    d.LastPointX = c.lx, d.LastPointY = c.ly, d.CurPointX = c.cx, d.CurPointY = c.cy;
    ASSERT_EQ(form->ComputeDabRoi(), c.inside);
    if (c.inside) {
      const RoiStru& r = form->Stroke.Roi;
      EXPECT_EQ(r.y1, c.roi.y1);
      EXPECT_EQ(r.y2, c.roi.y2);
      EXPECT_EQ(r.x1, c.roi.x1);
      EXPECT_EQ(r.x2, c.roi.x2);
      EXPECT_EQ(d.WorkY1, c.roi.y1);
      EXPECT_EQ(d.WorkX2, c.roi.x2);
    } else {
      EXPECT_EQ(d.WorkY1, d.Height);  // the work rectangle does not grow
      EXPECT_EQ(d.WorkX2, 0);
    }
  }
}

// With TileWrap on, WrapStrokeToTile moves both stroke points by the last index, Width - 1 or
// Height - 1, once the current point has left the picture, so the segment keeps its direction; it
// reports whether it moved them. On 40 by 30, x -3 goes to 36 and the last point 2 to 41.
TEST_F(EngineTest, FreeHandWrapShiftsBothPointsByTheLastIndex) {
  NewBlank(40, 30);
  form->Stroke.TileWrap = true;
  struct Case {
    int lx, ly, cx, cy;
    bool wrapped;
    int elx, ely, ecx, ecy;
  } const cases[] = {
      {2, 10, -3, 10, true, 41, 10, 36, 10},    // Width - 4 = MaxX - 3
      {38, 10, 42, 12, true, -1, 10, 3, 12},
      {5, 1, 6, -2, true, 5, 30, 6, 27},
      {5, 5, 6, 6, false, 5, 5, 6, 6},
  };
  // Past the right edge the shift is -39 (42 to 3, 38 to -1); a y of -2 goes to 27 and its partner
  // 1 to 30; a point inside changes nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cx << "," << c.cy);
    DocumentStru& d = *form->CurDoc;
    d.LastPointX = c.lx, d.LastPointY = c.ly, d.CurPointX = c.cx, d.CurPointY = c.cy;
    EXPECT_EQ(form->WrapStrokeToTile(), c.wrapped);
    EXPECT_EQ(d.LastPointX, c.elx);
    EXPECT_EQ(d.LastPointY, c.ely);
    EXPECT_EQ(d.CurPointX, c.ecx);
    EXPECT_EQ(d.CurPointY, c.ecy);
  }
  // With TileWrap off the same outside point is not moved.
  form->Stroke.TileWrap = false;
  form->CurDoc->CurPointX = -3;
  EXPECT_FALSE(form->WrapStrokeToTile());
}

// With MaxStrokes 3 the ring gains a snapshot on the first stroke and again on the fourth, so
// after strokes one to five it counts 1, 1, 1, 2, 2; ClearUndo resets the current slot's ring
// first so the counts come from these strokes alone.
TEST_F(EngineTest, AnUndoSnapshotEveryMaxStrokesStrokes) {
  NewBlank(40, 30);
  PlainBrush(3);
  AllChannels();
  form->UndoSpec.MaxStrokes = 3;
  form->ClearUndo(form->DocTable.CurrentSlot);
  const UndoRingStru& ring = form->UndoRings[form->DocTable.CurrentSlot];
  std::vector<int> counts;
  for (int stroke = 1; stroke <= 5; ++stroke) {
    // Set before each PrepareDraw so each press counts as a stroke of its own rather than a
    // continuation.
    form->Stroke.NewStroke = true;
    form->PrepareDraw();
    form->StrokeBegin(5, 5);
    form->StrokeEnd(5, 5);
    counts.push_back(ring.Count);
  }
  EXPECT_EQ(counts, (std::vector<int>{1, 1, 1, 2, 2}));
}

// ImgDrawClick paints the foreground over the whole image with transparency as the share of the
// old picture kept: 0 gives the colour, 100 keeps white, and 50 gives the midpoint, (10 + 255) / 2
// = 132.5, checked as 132 within one. It adds one undo snapshot and commits into the backup.
TEST_F(EngineTest, WholeImageDrawBlendsByTransparency) {
  NewBlank(7, 5);  // rows padded: 21 bytes to 24
  PlainDraw(Colour(10, 20, 30));
  struct Case {
    int transparency;
    uint8_t expect[3];
  } const cases[] = {{0, {10, 20, 30}}, {100, {255, 255, 255}}, {50, {132, 137, 142}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transparency);
    // Each case starts from white and commits it, so the last case's paint does not enter this
    // blend.
    FillPlane(form->CurrentDoc.ImageBmp, 255);
    // Byte 21 is the first byte past the seven pixels of row 2; its 77 must survive the draw.
    form->CurrentDoc.ImageBmp->Row(2)[21] = 77;  // a padding byte
    form->CommitImage();
    const int before = form->UndoRings[form->DocTable.CurrentSlot].Count;
    form->ChannelSpec.Transparency = c.transparency;
    form->ImgDrawClick();
    // The count is expected to stop at 5, so once the ring is full a snapshot leaves the count
    // unchanged.
    EXPECT_EQ(form->UndoRings[form->DocTable.CurrentSlot].Count, std::min(before + 1, 5));
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        for (int i = 0; i < 3; ++i) ASSERT_NEAR(Pixel(x, y)[i], c.expect[i], 1);
      }
    // The result is committed: the backup holds it too.
    for (int r = 0; r < 5; ++r)
      EXPECT_EQ(std::memcmp(form->CurrentDoc.BackupBmp->Row(r), form->CurrentDoc.ImageBmp->Row(r), 21), 0) << r;
    // Row padding is never painted.
    const Plane& p = *form->CurrentDoc.ImageBmp;
    EXPECT_EQ(p.Padding(), 3);
    EXPECT_EQ(p.Row(2)[21], 77);
  }
}

// A whole-image Draw that draws no random numbers and tests no restriction
// runs by rows in parallel on pictures large enough: every paint mode leaves
// the bytes and the last pixel's place of the one-thread pass, with channels
// left out, limits, complement and bit shifts, at odd widths.
TEST_F(EngineTest, AWholeImageDrawInParallelLeavesTheOneThreadBytes) {
  struct Case {
    int w, h, mode;
    bool green;
    uint32_t low, high;
    bool complement;
    int shift;
    uint8_t colour[3] = {200, 31, 97};
  };
  std::vector<Case> cases;
  // Each paint mode from 0 to 20 on a 515 by 511 picture with all channels, the full limit range
  // and no complement or shift.
  for (int mode = 0; mode < 21; ++mode) cases.push_back({515, 511, mode, true, 0, 0xFFFFFF, false, 0});
  // ADD and SUB by the full range, nothing and one, down to a row of
  // fewer bytes than a vector.
  cases.push_back({9, 29200, 4, true, 0, 0xFFFFFF, false, 0, {255, 0, 1}});
  cases.push_back({1031, 257, 5, true, 0, 0xFFFFFF, false, 0, {1, 255, 0}});
  cases.push_back({1031, 257, 4, false, 0x102030, 0xE0D0C0, false, 0});
  cases.push_back({1031, 257, 13, true, 0x282828, 0xDCDCDC, true, 1});
  cases.push_back({129, 2033, 10, true, 0, 0xFFFFFF, true, -2});
  cases.push_back({515, 511, 17, false, 0, 0xFFFFFF, false, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << ", mode " << c.mode);
    // A new blank picture is made only when the size changes; otherwise the planes are reused and
    // refilled below.
    if (!form->HasImage() || form->CurDoc->Width != c.w || form->CurDoc->Height != c.h) NewBlank(c.w, c.h);
    PlainDraw(Colour(c.colour[0], c.colour[1], c.colour[2]));
    form->ChannelSpec.CGreen = c.green;
    form->DrawSpec.PaintMode = c.mode;
    form->DrawSpec.Complement = c.complement;
    form->DrawSpec.BitShift = c.shift;
    // The low byte of the packed limit goes to the first, blue, argument, then green, then red.
    form->LPick = MakeColorStru(uint8_t(c.low), uint8_t(c.low >> 8), uint8_t(c.low >> 16));
    form->HPick = MakeColorStru(uint8_t(c.high), uint8_t(c.high >> 8), uint8_t(c.high >> 16));
    Plane& img = *form->CurrentDoc.ImageBmp;
    // Each byte is set from its place and channel, so the picture is not flat and both runs start
    // from the same bytes.
    FillBytes(img, [](int x, int y, int ch) { return int(PlaceHash(x, y, ch, 17) & 255); });
    form->CommitImage();
    // Kept to put the picture back before the one-thread run.
    const Img source = FromPlane(img);
    SeedRand(7);  // "Random" draws: it stays on one thread, the same both times
    form->ImgDrawClick();
    const Img parallel = FromPlane(img);
    // Where the parallel pass left its last pixel; the one-thread pass must end at the same place.
    const int curX = form->Stroke.CurX, curY = form->Stroke.CurY;
    // Restores the source and commits it, so the backup the second pass reads matches the first
    // run's.
    CopyInto(img, source);
    form->CommitImage();
    {
      // Sets exactcorr::Disabled for the scope of the block and clears it when the block ends,
      // even on an exception, so later cases run in parallel again; the test relies on the flag to
      // keep the draw on one thread.
      const struct OneThread {
        OneThread() { exactcorr::Disabled = true; }
        ~OneThread() { exactcorr::Disabled = false; }
      } oneThread;
      SeedRand(7);
      form->ImgDrawClick();
    }
    // Differences returns an empty string when the two pictures match byte for byte.
    EXPECT_EQ(Differences(img, parallel), "");
    EXPECT_EQ(curX, form->Stroke.CurX);
    EXPECT_EQ(curY, form->Stroke.CurY);
  }
}

// With k 3, EscapeDown first answers true on poll 5: poll 1 is the release wait, polls 2 to 4 let
// rows 0 to 2 paint black, and poll 5 stops row 3. Rows already painted stay and are committed.
TEST_F(EngineTest, EscStopsAWholeImagePassAtItsRowAndTheRowsDoneStay) {
  NewBlank(6, 8);
  PlainDraw(Colour(0, 0, 0));
  FillPlane(form->CurrentDoc.ImageBmp, 200);
  form->CommitImage();
  const int k = 3;
  int polls = 0;
  // The first poll is the wait for a held Esc to be released; then one per row.
  form->EscapeDown = [&] { return ++polls >= k + 2; };
  form->ImgDrawClick();
  const Plane& img = *form->CurrentDoc.ImageBmp;
  for (int r = 0; r < 8; ++r) {
    SCOPED_TRACE(r);
    // Byte 0 is the blue of the row's first pixel: 0 once painted, 200 as filled.
    EXPECT_EQ(img.Row(r)[0], r < k ? 0 : 200);
  }
  EXPECT_EQ(form->CurrentDoc.BackupBmp->Row(0)[0], 0);  // committed
}

// Under rmGray the whole-image pass leaves the one pixel whose channels differ as it was and
// paints the grey ones: byte 3 of row 0 takes blue 1, byte 5 of row 1 takes red 3.
TEST_F(EngineTest, RestrictionSkipsFailingPixelsOfAWholeImagePass) {
  NewBlank(4, 2);
  PlainDraw(Colour(1, 2, 3));
  FillPlane(form->CurrentDoc.ImageBmp, 128);
  uint8_t* grey = form->CurrentDoc.ImageBmp->Row(0);
  grey[0] = 10, grey[1] = 200, grey[2] = 30;  // not grey: fails "gray only"
  form->CommitImage();
  form->RestrictSpec = RestrictSpecStru{0, rmGray};
  form->ImgDrawClick();
  const Plane& img = *form->CurrentDoc.ImageBmp;
  EXPECT_EQ(img.Row(0)[0], 10);
  EXPECT_EQ(img.Row(0)[1], 200);
  EXPECT_EQ(img.Row(0)[3], 1);
  EXPECT_EQ(img.Row(1)[5], 3);
}

// ApplyInRoi with a tile keeps the lower of each stroke level and the tile value repeated along
// the row: tile 50, 255 over levels of 200 gives 50, 200, 50, column 2 showing the repeat. The
// mask then takes the lowered level.
TEST_F(EngineTest, ATileLowersTheStrokeLevelsItCovers) {
  NewBlank(10, 10);
  AllChannels();
  form->PrepareDraw();
  form->TileBmp = Plane::Create(2, 1, Plane::Gray8);
  form->TileBmp->Row(0)[0] = 50;
  form->TileBmp->Row(0)[1] = 255;
  Plane& stroke = *form->CurrentDoc.StrokeBmp;
  stroke.Fill(0);
  form->CurrentDoc.MaskBmp->Fill(0);
  for (int x = 0; x < 4; ++x) stroke.Row(3)[x] = 200;
  // Rows 3 to 4 and columns 0 to 4, ends exclusive: one row, four pixels.
  form->ApplyInRoi(3, 4, 0, 4);
  EXPECT_EQ(stroke.Row(3)[0], 50);
  EXPECT_EQ(stroke.Row(3)[1], 200);
  EXPECT_EQ(stroke.Row(3)[2], 50);
  EXPECT_EQ(form->CurrentDoc.MaskBmp->Row(3)[0], 50);  // blended at the lowered level
  form->TileBmp.reset();
}

// ---- Stroke rules -------------------------------------------------------------

TEST_F(EngineTest, SizeFadesStepOncePerDabAndAreRestoredAtTheEnd) {
  NewBlank(40, 30);
  PlainBrush(20);
  // Type 1 shrinks the size by one per step from 20 to SFade and holds it; types 2 and 4 start at
  // SFade + 1 and grow to the brush size, type 4 then shrinking again; type 3 shrinks to the end
  // size and grows back. EndStrokeRules puts the size back.
  struct Case {
    int type, sfade;
    std::vector<int> first;  // sizes after each step
  } const cases[] = {
      {1, 5, {19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 5, 5}},
      {2, 5, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 20}},
      {4, 5, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 20, 19, 18}},
      {3, 17, {19, 18, 17, 17, 18, 19, 20, 20, 19}},
      // An end size above the brush size: no fade, and never below 1.
      {1, 30, {20, 20, 20}},
      {2, 30, {20, 20, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " to " << c.sfade);
    form->BrushSpec.Size = 20;
    form->BrushSpec.SFade = c.sfade;
    form->BrushSpec.SFadeType = c.type;
    // false marks a free-hand stroke, where the fade steps once per dab.
    form->BeginStrokeRules(false);
    std::vector<int> sizes;
    for (size_t i = 0; i < c.first.size(); ++i) {
      form->StepStrokeRules();
      sizes.push_back(form->BrushSpec.Size);
    }
    EXPECT_EQ(sizes, c.first);
    form->EndStrokeRules();
    EXPECT_EQ(form->BrushSpec.Size, 20);
  }
  // Shapes never fade per dab.
  form->BrushSpec.SFadeType = 1;
  form->BrushSpec.SFade = 5;
  // true marks a shape: the rules stay inactive and stepping leaves the size alone.
  form->BeginStrokeRules(true);
  form->StepStrokeRules();
  EXPECT_EQ(form->BrushSpec.Size, 20);
  EXPECT_FALSE(form->StrokeRules.Active);
}

// CFade 0 gives 100 steps of one percent, 41943 each in fixed point; the capacity then holds for
// steps 101 to 105 instead of going on down.
TEST_F(EngineTest, CapacityFadesInStepsOfOnePercentClampedAtZero) {
  NewBlank(40, 30);
  PlainBrush(5);
  form->BrushSpec.CFadeType = 1;
  form->BrushSpec.CFade = 0;
  form->BeginStrokeRules(false);
  EXPECT_EQ(form->StrokeRules.CapSteps, 100);
  for (int k = 1; k <= 105; ++k) {
    form->StepStrokeRules();
    SCOPED_TRACE(k);
    // 100 steps of 41943 end 4 units above 0, where a dab paints nothing.
    ASSERT_EQ(form->BrushSpec.Capacity, TBrevantForm::One - std::min(k, 100) * 41943);
  }
  // 83881: the first step leaves 41938, the second would reach -5 and is clamped to 0.
  form->BrushSpec.Capacity = 41943 * 2 - 5;  // a step below 0 clamps
  // Resets the step count so the two further steps are taken rather than held at the end.
  form->StrokeRules.CapCount = 0;
  form->StepStrokeRules();
  form->StepStrokeRules();
  EXPECT_EQ(form->BrushSpec.Capacity, 0);
  form->EndStrokeRules();
  EXPECT_EQ(form->BrushSpec.Capacity, TBrevantForm::One);
}

// BeginLineStrokeRules places a shape's line dabs itself when a size fade is set, spreading the
// fade over the line, and returns false with no fade so the caller draws the line. From x 50 to
// 150 with step 2 about 50 dabs fall, the radius running from 10 to about 5 in the drawing
// direction.
TEST_F(EngineTest, LineFadesSpreadOverTheLineAndFollowItsDirection) {
  NewBlank(200, 50);
  PlainBrush(20);
  form->BrushSpec.Step = 2;
  form->BrushSpec.SFadeType = 1;
  form->BrushSpec.SFade = 10;
  form->DabProc = kRecordDab;
  for (bool leftwards : {false, true}) {
    SCOPED_TRACE(leftwards ? "right to left" : "left to right");
    rec().dabs.clear();
    form->BrushSpec.Size = 20;
    DocumentStru& d = *form->CurDoc;
    d.LastPointX = leftwards ? 150 : 50, d.CurPointX = leftwards ? 50 : 150;
    d.LastPointY = d.CurPointY = 20;
    // Reset before each direction so both runs start from the same step phase.
    form->Footprint.StepCounter = 3;
    form->BeginStrokeRules(true);  // a shape: the line fades take over
    ASSERT_TRUE(form->BeginLineStrokeRules(false));
    const auto& dabs = rec().dabs;
    ASSERT_NEAR(double(dabs.size()), 50.0, 1.0);
    // Jitter hand dabs: a one-pixel border around the dab's radius.
    EXPECT_EQ(dabs.front().size, 1);
    // radius is Stroke.DabRadius at each dab; the second to last entry is taken as the line's end.
    const int first = dabs.front().radius, last = dabs[dabs.size() - 2].radius;
    if (!leftwards) {
      EXPECT_EQ(first, 10);  // 20 >> 1
      EXPECT_EQ(last, 5);    // about 10 >> 1
    } else {
      EXPECT_EQ(first, 5);
      EXPECT_EQ(last, 10);
    }
    form->EndStrokeRules();
    EXPECT_EQ(form->BrushSpec.Size, 20);
  }
  // No fade: the caller draws the line itself.
  form->BrushSpec.SFadeType = 0;
  EXPECT_FALSE(form->BeginLineStrokeRules(false));
}

// PlaceDab(true) with Jitter 3 and Loop 2 places Loop + 1 = 3 dabs, each a segment in a box 6 wide
// whose corner moves at most 3 pixels from the previous one, then restores points, size and step.
TEST_F(EngineTest, JitterHandScattersLoopPlusOneDabsAroundThePointer) {
  NewBlank(100, 100);
  PlainBrush(1);
  form->DabProc = kRecordDab;
  form->BrushSpec.Jitter = 3;
  form->BrushSpec.Loop = 2;
  SeedRand(7);
  DocumentStru& d = *form->CurDoc;
  d.LastPointX = 50, d.LastPointY = 40, d.CurPointX = 52, d.CurPointY = 41;
  form->PlaceDab(true);
  const auto& dabs = rec().dabs;
  ASSERT_EQ(dabs.size(), 3u);
  int px = 50 - 3, py = 40 - 3;  // the box corner: L - (R + 2) with R 1
  for (const auto& dab : dabs) {
    EXPECT_EQ(dab.radius, 1);
    EXPECT_EQ(dab.kind, 0);
    EXPECT_EQ(dab.cx - dab.lx, 6);  // the box stays 2 (R + 2) wide
    EXPECT_LE(std::abs(dab.lx - px), 3);
    EXPECT_LE(std::abs(dab.ly - py), 3);
    px = dab.lx, py = dab.ly;
  }
  // Points, size and step come back.
  EXPECT_EQ(d.LastPointX, 50);
  EXPECT_EQ(d.CurPointY, 41);
  EXPECT_EQ(form->BrushSpec.Size, 1);
  EXPECT_EQ(form->BrushSpec.Step, 1);
  // Without jitter one dab at the pointer; square brushes stamp squares.
  rec().dabs.clear();
  form->BrushSpec.Jitter = 0;
  form->BrushSpec.Circle = false;
  form->BrushSpec.Size = 9;
  form->PlaceDab(true);
  ASSERT_EQ(dabs.size(), 1u);
  EXPECT_EQ(dabs[0].kind, 3);
  EXPECT_EQ(dabs[0].radius, 4);
  EXPECT_EQ(dabs[0].lx, 50 - 6);
}

// PlaceDab(false) varies size and colour per dab but restores BrushSpec.Size and WorkColor
// afterward. Fifty seeded dabs must show more than four distinct sizes, all inside the expected
// band, each recorded as kind 1.
TEST_F(EngineTest, FreeHandDabsJitterSizeAndColourButRestoreThem) {
  NewBlank(40, 30);
  PlainBrush(10);
  form->DabProc = kRecordDab;
  form->BrushSpec.Sizevary = 0.5f;
  form->BrushSpec.Colorvary = 20;
  form->WorkColor = Colour(100, 100, 100);
  SeedRand(3);
  std::set<int> sizes;
  for (int i = 0; i < 50; ++i) {
    form->PlaceDab(false);
    sizes.insert(rec().dabs.back().size);
    EXPECT_EQ(rec().dabs.back().kind, 1);
  }
  // a = 5, m = 10: sizes 6 .. 15.
  EXPECT_GE(*sizes.begin(), 6);
  EXPECT_LE(*sizes.rbegin(), 15);
  EXPECT_GT(sizes.size(), 4u);
  EXPECT_EQ(form->BrushSpec.Size, 10);
  EXPECT_EQ(form->WorkColor.R, 100);
}

// TrackCloneSource under scheme 8 with no source shows msgNoCloneSource once and leaves the source
// unset; under scheme 0 it shows nothing more.
TEST_F(EngineTest, CloneSchemesWithoutASourceSayMessage13) {
  NewBlank(40, 30);
  form->EngineSpec.ColorScheme = 8;
  form->ClearCloneSource();
  form->TrackCloneSource(5, 5);
  EXPECT_EQ(CountShown(msgNoCloneSource), 1);
  EXPECT_FALSE(form->CloneSource.Set);
  form->EngineSpec.ColorScheme = 0;
  form->TrackCloneSource(5, 5);
  EXPECT_EQ(CountShown(msgNoCloneSource), 1);
}

// In aligned cloning the first stroke only marks the source as set; each later stroke start moves
// the source by the change in start point, wrapping by the source size. Scheme 9 keeps the source
// fixed.
TEST_F(EngineTest, AlignedCloneSourceMovesWithEachNewStrokeStart) {
  NewBlank(40, 30);
  form->EngineSpec.ColorScheme = 8;
  form->CloneSource.X = 3;
  form->CloneSource.Y = 4;
  form->CloneSource.Source = form->CurrentDoc.BackupBmp;
  form->CloneSource.Set = false;
  form->CurDoc->StartPointX = 10, form->CurDoc->StartPointY = 10;
  form->TrackCloneSource(20, 15);  // the first stroke only starts the offset
  EXPECT_EQ(form->CloneSource.X, 3);
  EXPECT_TRUE(form->CloneSource.Set);
  form->CurDoc->StartPointX = 20, form->CurDoc->StartPointY = 15;
  form->TrackCloneSource(12, 30);  // moves by (-8, +15)
  EXPECT_EQ(form->CloneSource.X, 40 - 5);  // -5 wraps by the source width
  // 4 + 15 = 19 lies inside the 30 rows, so no wrap.
  EXPECT_EQ(form->CloneSource.Y, 19);
  form->EngineSpec.ColorScheme = 9;  // fixed: never moves
  form->TrackCloneSource(0, 0);
  EXPECT_EQ(form->CloneSource.X, 35);
}

// SaturateMaskRect raises each non-zero level in rows 1 and 2 to 255, the end row 3 excluded, and
// leaves zero levels as they are.
TEST_F(EngineTest, SaturateMaskRectRaisesOnlyNonZeroLevels) {
  NewBlank(6, 4);
  Plane& m = *form->CurrentDoc.MaskBmp;
  m.Fill(0);
  m.Row(1)[1] = 3, m.Row(1)[2] = 0, m.Row(2)[4] = 7, m.Row(3)[1] = 9;
  form->SaturateMaskRect(1, 3, 0, 5);
  EXPECT_EQ(m.Row(1)[1], 255);
  EXPECT_EQ(m.Row(1)[2], 0);
  EXPECT_EQ(m.Row(2)[4], 255);
  EXPECT_EQ(m.Row(3)[1], 9);  // outside the rows
}

}  // namespace

namespace {

// The whole road of a free-hand stroke: prepare, begin, moves, end.
TEST_F(EngineTest, AFreeHandDrawStrokePaintsUnderThePathOnly) {
  NewBlank(40, 30);
  PlainBrush(5);
  PlainDraw(Colour(0, 0, 255));
  const int before = form->UndoRings[form->DocTable.CurrentSlot].Count;
  form->Stroke.NewStroke = true;
  form->PrepareDraw();
  form->StrokeBegin(10, 10);
  // Moves in steps of 2 pixels; the dabs between points must still cover each x from 10 to 30.
  for (int x = 12; x <= 30; x += 2) form->StrokeMove(x, 10);
  form->StrokeEnd(30, 10);
  for (int x = 10; x <= 30; ++x) {
    SCOPED_TRACE(x);
    // Colour (0, 0, 255) sets byte 2 to 255 and byte 0 to 0 under the path.
    EXPECT_EQ(Pixel(x, 10)[2], 255);
    EXPECT_EQ(Pixel(x, 10)[0], 0);
    EXPECT_EQ(Pixel(x, 11)[0], 0);  // within the 5-pixel pen
  }
  for (int x = 0; x < 40; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(Pixel(x, 2)[0], 255);  // far above: untouched
    EXPECT_EQ(Pixel(x, 20)[0], 255);
  }
  EXPECT_EQ(Pixel(36, 10)[0], 255);  // beyond the end
  // The stroke took its snapshot and was committed.
  EXPECT_EQ(form->UndoRings[form->DocTable.CurrentSlot].Count, before + 1);
  // 120 bytes are one full row of 40 pixels: backup and image agree once committed.
  EXPECT_EQ(std::memcmp(form->CurrentDoc.BackupBmp->Row(19), form->CurrentDoc.ImageBmp->Row(19), 120), 0);
  // Undo brings the white picture back under the path.
  form->Undo();
  EXPECT_EQ(Pixel(20, 10)[0], 255);
}

// Shift continues the last stroke: its pixels are not painted again beyond
// the level they already carry.
TEST_F(EngineTest, AContinuedStrokeDoesNotRepaintItsOwnPixels) {
  NewBlank(40, 30);
  PlainBrush(5);
  PlainDraw(Colour(0, 0, 0));
  // Half capacity with a soft brush leaves a level below full, so any second painting would show
  // as further darkening.
  form->BrushSpec.Capacity = TBrevantForm::One / 2;
  form->BrushSpec.Solid = false;
  auto stroke = [&](bool fresh) {
    form->Stroke.NewStroke = fresh;
    form->PrepareDraw();
    form->StrokeBegin(10, 10);
    form->StrokeMove(20, 10);
    form->StrokeEnd(20, 10);
  };
  stroke(true);
  const uint8_t once = Pixel(15, 10)[0];
  EXPECT_LT(once, 255);
  // With NewStroke false the pixel keeps exactly its first value.
  stroke(false);
  EXPECT_EQ(Pixel(15, 10)[0], once);
  stroke(true);
  EXPECT_LT(Pixel(15, 10)[0], once);  // a new stroke paints over it again
}

}  // namespace

namespace {

// The rectangle loop of the plain colour blend must give exactly what the
// blend gives pixel by pixel.
TEST_F(EngineTest, ThePlainDrawLoopEqualsTheBlendPixelByPixel) {
  NewBlank(33, 17);
  struct Case {
    int capacity;
    bool invert;
    int bias;
    bool channels[3];
    ColorStru low, high;
  } const cases[] = {
      {100, false, 0, {true, true, true}, MakeColorStru(0, 0, 0), MakeColorStru(255, 255, 255)},
      {37, false, 0, {true, false, true}, MakeColorStru(0, 0, 0), MakeColorStru(255, 255, 255)},
      {100, true, 0, {true, true, true}, MakeColorStru(0, 0, 0), MakeColorStru(255, 255, 255)},
      {80, true, 200, {true, true, false}, MakeColorStru(10, 20, 30), MakeColorStru(200, 20, 250)},
  };
  // Each case: capacity percent, inversion with its bias, which channels are on, and the low and
  // high limits.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.capacity << "% invert " << c.invert << " bias " << c.bias);
    PlainBrush(5);
    form->BrushSpec.Capacity = TBrevantForm::PercentToOne(c.capacity);
    form->BrushSpec.Invert = c.invert;
    form->BrushSpec.InvertBias = c.bias;
    form->ChannelSpec = ChannelSpecStru{c.channels[0], c.channels[1], c.channels[2], 0, 0, 0};
    form->RestrictSpec = RestrictSpecStru{};
    form->LPick = c.low;
    form->HPick = c.high;
    form->FPick = Colour(250, 7, 128);
    form->DrawSpec = DrawSpecStru{};
    form->PrepareDraw();
    Plane& img = *form->CurrentDoc.ImageBmp;
    Plane& bak = *form->CurrentDoc.BackupBmp;
    Plane& stroke = *form->CurrentDoc.StrokeBmp;
    Plane& mask = *form->CurrentDoc.MaskBmp;
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 33; ++x) {
        // Stroke levels vary over x and y and are zero where x * 8 + y * 3 is a multiple of 256,
        // such as (0, 0) or (32, 0); mask levels stay below 128.
        stroke.Row(y)[x] = uint8_t((x * 8 + y * 3) & 255);
        mask.Row(y)[x] = uint8_t((y * 29) & 127);
        for (int i = 0; i < 3; ++i) bak.Row(y)[3 * x + i] = uint8_t(x * 7 + y * 11 + i * 60);
      }
    // Builds the image from the backup just filled, the start for both the reference and the
    // rectangle pass.
    form->RestoreImage();
    // The reference: the blend on every pixel through its context.
    std::vector<uint8_t> expectImage(img.ByteSize()), expectMask(mask.ByteSize());
    {
      // The reference writes into a copy of the mask, so the real mask is still the starting one
      // when ApplyInRoi runs.
      auto maskCopy = Plane::Create(33, 17, Plane::Gray8);
      std::memcpy(maskCopy->Bits(), mask.Bits(), mask.ByteSize());
      for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x) {
          // Pixels at level zero are skipped in the reference.
          if (!stroke.Row(y)[x]) continue;
          form->Stroke.ImagePix = img.Row(y) + 3 * x;
          form->Stroke.BackupPix = bak.Row(y) + 3 * x;
          form->Stroke.StrokePix = stroke.Row(y) + x;
          form->Stroke.MaskPix = maskCopy->Row(y) + x;
          // BrushBlendColor reads and writes through the four Stroke pixel pointers set above.
          form->BrushBlendColor();
        }
      std::memcpy(expectImage.data(), img.Bits(), img.ByteSize());
      std::memcpy(expectMask.data(), maskCopy->Bits(), mask.ByteSize());
    }
    // Puts the image back from the backup so the rectangle pass starts where the reference did.
    form->RestoreImage();
    form->ApplyInRoi(0, 17, 0, 33);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 33; ++x) {
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
        // Offsets go by Stride because rows may be padded past 3 × 33 bytes.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(img.Row(y)[3 * x + i], expectImage[size_t(y) * img.Stride() + 3 * x + i]);
        ASSERT_EQ(mask.Row(y)[x], expectMask[size_t(y) * mask.Stride() + x]);
      }
  }
}

}  // namespace

namespace {

// The soft and the hard line are drawn in one sweep; with a contour on the
// page they are drawn pass by pass and dot by dot (the contour can stop any
// dot). With the contour not clipping, both must give the same mask to the
// level.
TEST_F(EngineTest, TheLineSweepsEqualTheirPassesAndDots) {
  NewBlank(90, 70);
  struct Case {
    int style, size, fallFact, arith, step;
    bool round;
    int x1, y1, x2, y2;
    uint32_t level;  // the hard line's
  } const cases[] = {
      {1, 20, 100, 0, 1, true, 10, 10, 60, 40, 255},   {1, 21, 50, 1, 3, true, 80, 5, 20, 60, 255},
      {1, 9, 30, 2, 2, false, 5, 60, 70, 55, 255},     {1, 1, 100, 0, 1, true, 30, 30, 31, 50, 255},
      {1, 40, 0, 0, 5, true, 45, 35, 45, 35, 255},     {1, 33, 70, 0, 4, false, -10, 20, 100, 30, 255},
      {1, 25, 60, 0, 1, true, 20, 5, 35, 65, 255},     {1, 15, 80, 0, 1, false, 40, 2, 40, 68, 255},
      {1, 30, 40, 0, 1, true, -5, 60, 95, 64, 255},
      {2, 20, 0, 0, 1, true, 10, 10, 60, 40, 255},     {2, 21, 0, 0, 3, true, 80, 5, 20, 60, 77},
      {2, 9, 0, 0, 2, false, 5, 60, 70, 55, 255},      {2, 1, 0, 0, 1, true, 30, 30, 31, 50, 1},
      {2, 2, 0, 0, 1, true, 3, 66, 88, 2, 255},        {2, 40, 0, 0, 5, true, 45, 35, 45, 35, 255},
      {2, 33, 0, 0, 4, false, -10, 20, 100, 30, 200},  {2, 130, 0, 0, 1, true, -20, -30, 110, 95, 255},
      {2, 17, 0, 0, 9, true, 0, 69, 89, 0, 255},       {2, 6, 0, 0, 1, false, 89, 0, 0, 69, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "style " << c.style << " size " << c.size << " fall " << c.fallFact
                                      << " step " << c.step);
    // Draws the same two segments with or without a contour plane and returns the stroke plane
    // plus the final step counter and colour index, so step phase and level are compared too.
    auto draw = [&](bool withContour) {
      // A blank contour with UseAsClip false clips nothing, yet its presence selects the
      // pass-by-pass route.
      form->CurDoc->ContourBmp = withContour ? Plane::Create(90, 70, Plane::Gray8) : nullptr;
      form->ContourSpec.UseAsClip = false;
      PlainBrush(c.size);
      form->BrushSpec.Style = c.style;
      form->BrushSpec.FallFact = c.fallFact;
      form->BrushSpec.FallFraction = c.fallFact * 0.01;
      form->BrushSpec.Step = c.step;
      form->BrushTypesSpec.Br1_ArithType = c.arith;
      form->BrushTypesSpec.Br1_Multiply = 3;
      form->Footprint.RoundTip = c.round;
      form->Footprint.StepCounter = c.step + 1;
      Plane& stroke = *form->CurrentDoc.StrokeBmp;
      // 7 marks untouched bytes; the last check needs some byte to differ from it.
      stroke.Fill(7);
      _MGL_makeCurrentDC(form->CurrentDoc.StrokeDC);
      // The level the hard line draws; the soft-line cases all use 255.
      _MGL_setColorCI(c.level);
      form->Footprint.ColorIndex = c.level;
      form->DrawStrokeSegment(c.style, c.x1, c.y1, c.x2, c.y2, c.size, c.fallFact * 0.01);
      // A second segment carries the step phase on.
      form->DrawStrokeSegment(c.style, c.x2, c.y2, c.x1, c.y2, c.size, c.fallFact * 0.01);
      std::vector<uint8_t> out(stroke.Bits(), stroke.Bits() + stroke.ByteSize());
      out.push_back(uint8_t(form->Footprint.StepCounter));
      out.push_back(uint8_t(form->Footprint.ColorIndex));
      return out;
    };
    const auto passes = draw(true);
    const auto sweep = draw(false);
    ASSERT_EQ(passes.size(), sweep.size());
    for (size_t i = 0; i < passes.size(); ++i) ASSERT_EQ(int(sweep[i]), int(passes[i])) << "byte " << i;
    // The last two entries are the counters, so fewer than all plane bytes may still be 7.
    EXPECT_NE(std::count(sweep.begin(), sweep.end(), 7), std::ptrdiff_t(sweep.size() - 2));  // it drew
  }
  form->CurDoc->ContourBmp.reset();
}

}  // namespace

namespace {

TEST_F(EngineTest, TheCloneMarkerFollowsTheBrushOnItsOwnImage) {
  NewBlank(60, 50);
  PlainBrush(5);
  // Scheme set in DrawSpec; PrepareDraw carries it into the stroke.
  form->DrawSpec.ColorScheme = 8;
  form->PrepareDraw();  // the stroke's scheme, as its mouse down sets it
  form->CloneSource.X = 10;
  form->CloneSource.Y = 10;
  form->CloneSource.Source = form->CurrentDoc.BackupBmp;
  form->CloneSource.Set = true;
  form->CurDoc->StartPointX = 5, form->CurDoc->StartPointY = 5;
  PageView* view = form->DocTable.CurrentView;
  view->SetZoom(100);
  form->DrawCloneMarker(7, 9);  // the source point (12, 14), r = 3 at 100 %
  // Source point is CloneSource plus pointer minus start, 10 + 7 - 5 = 12 and 10 + 9 - 5 = 14; ± 3
  // gives corners (9, 11) and (15, 17).
  EXPECT_EQ(view->Marker(), QRect(QPoint(9, 11), QPoint(15, 17)));
  EXPECT_FALSE(view->HasSelection()) << "the marker selects nothing";
  form->HideCloneMarker();
  EXPECT_TRUE(view->Marker().isNull());
}

// A linear gradient drag fills the stroke mask with a ramp and paints the
// whole image through it.
TEST_F(EngineTest, ALinearGradientPaintsARampAtMouseUp) {
  NewBlank(40, 30);
  PlainBrush(5);
  PlainDraw(Colour(0, 0, 0));
  form->BrushSpec.Solid = false;
  form->Stroke.NewStroke = true;
  form->PrepareDraw();
  form->StrokeBegin(5, 10);
  form->CurDoc->MouseState = msGradL;  // as the brush-kind item would begin it
  // Mouse up ends the drag from x 5 to x 35 and paints through the ramp.
  form->StrokeEnd(35, 10);
  // White fades to black from left to right.
  EXPECT_GT(Pixel(6, 10)[0], 200);
  EXPECT_LT(Pixel(34, 10)[0], 20);
  EXPECT_GT(Pixel(15, 10)[0], Pixel(25, 10)[0]);
  // Rows 2 and 25 agree at column 20: for a horizontal drag the ramp depends on x only.
  EXPECT_EQ(Pixel(20, 2)[0], Pixel(20, 25)[0]);  // the same along each column
}

}  // namespace

namespace {

// The work-buffer shape: the effect computes into the backup, which is then
// copied in as it is, or blended in when anything asks for blending.
TEST_F(EngineTest, WorkBufferAppliesCopyOrBlendTheEffect) {
  NewBlank(5, 3);
  // InvertIntoBackup cast to the engine procedure type; it runs on the fixture's RecordingForm.
  const auto effect = static_cast<TBrevantForm::EngineProc>(&RecordingForm::InvertIntoBackup);
  struct Case {
    int transparency;
    bool blue;
    uint8_t expect[3];  // from a picture of 200
  } const cases[] = {{0, true, {55, 55, 55}}, {100, true, {200, 200, 200}}, {0, false, {200, 55, 55}},
                     {50, true, {127, 127, 127}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.transparency << "% blue " << c.blue);
    FillPlane(form->CurrentDoc.ImageBmp, 200);
    form->CommitImage();
    // Transparency 0 copies the inverted 55 in, 100 keeps 200, blue off keeps byte 0 at 200, and
    // 50 blends to (200 + 55) / 2 = 127.5, checked as 127 within one.
    form->ChannelSpec = ChannelSpecStru{c.blue, true, true, c.transparency, 0, 0};
    form->RestrictSpec = RestrictSpecStru{};
    // PrepareAction is passed as the preparing procedure, so the channel dialog above is read into
    // the stroke fields.
    form->ApplyWorkBuffer(&TBrevantForm::PrepareAction, effect);
    for (int y = 0; y < 3; ++y)
      for (int i = 0; i < 3; ++i) ASSERT_NEAR(Pixel(2, y)[i], c.expect[i], 1) << "row " << y << " byte " << i;
  }
}

}  // namespace

namespace {

// A press clears only what the masks were written since the last press. A
// stroke after each kind of earlier work must come out as it does on masks
// cleared whole: image, backup and both masks, byte for byte.
TEST_F(EngineTest, AStrokeAfterEarlierWorkEqualsAStrokeOnClearedMasks) {
  constexpr int W = 61, H = 47;
  NewBlank(W, H);
  AllChannels();
  form->UndoSpec.MaxStrokes = 1000;
  Plane& img = *form->CurrentDoc.ImageBmp;
  Plane& bak = *form->CurrentDoc.BackupBmp;
  Plane& mask = *form->CurrentDoc.MaskBmp;
  Plane& stroke = *form->CurrentDoc.StrokeBmp;
  // Fills the image with a byte gradient and commits it, the same start for each case.
  auto picture = [&] {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < 3 * W; ++x) img.Row(y)[x] = uint8_t(x * 5 + y * 9);
    form->CommitImage();
  };
  auto brush = [&](int style, int size) {
    PlainBrush(size);
    form->BrushSpec.Style = style;
    form->BrushSpec.FallFact = 60;
    form->BrushSpec.FallFraction = 0.6;
    form->DrawSpec = DrawSpecStru{};
    form->FPick = Colour(200, 30, 90);
    form->EngineSpec.CurrentAction = amDraw;
  };
  // A whole stroke: PrepareDraw, StrokeBegin at the first point, MoveStroke for each point
  // including the first, and StrokeEnd at the last; jitterHand goes to each move.
  auto drawStroke = [&](std::initializer_list<QPoint> points, bool jitterHand = false) {
    form->PrepareDraw();
    form->StrokeBegin(points.begin()->x(), points.begin()->y());
    for (const QPoint& p : points) form->MoveStroke(p.x(), p.y(), jitterHand);
    form->StrokeEnd((points.end() - 1)->x(), (points.end() - 1)->y());
  };
  Selection sel(W, H);
  // Ellipse used by the two selection cases, one applying it and one taking it as the work
  // rectangle.
  sel.SetEllipse({30, 4}, {58, 30});

  struct Case {
    const char* name;
    std::function<void()> before;
  } const cases[] = {
      {"fresh masks", [] {}},
      {"a soft stroke", [&] { brush(1, 15); drawStroke({{5, 5}, {25, 12}, {40, 8}}); }},
      {"a hard stroke over the right edge", [&] { brush(2, 9); drawStroke({{45, 40}, {70, 35}}); }},
      {"a soft edge", [&] { brush(2, 7); form->BrushSpec.Blur = true; drawStroke({{10, 35}, {20, 30}}); }},
      {"scratches in the mask", [&] {
         brush(2, 11);
         form->BrushSpec.Scratch = 3;
         form->BrushSpec.ScrNumber = 40;
         form->BrushSpec.ScrThick = 2;
         drawStroke({{50, 10}, {55, 20}});
       }},
      {"jitter-hand dabs", [&] {
         brush(2, 6);
         form->BrushSpec.Jitter = 4;
         drawStroke({{30, 20}, {33, 22}, {36, 25}}, true);
       }},
      {"a continued stroke", [&] {
         brush(2, 5);
         drawStroke({{5, 40}, {15, 44}});
         form->Stroke.NewStroke = false;
         drawStroke({{15, 44}, {28, 38}});
         form->Stroke.NewStroke = true;
       }},
      {"a linear gradient", [&] {
         brush(2, 5);
         form->PrepareDraw();
         form->StrokeBegin(10, 20);
         form->CurDoc->MouseState = msGradL;
         form->StrokeEnd(30, 25);
       }},
      {"a selection applied", [&] {
         brush(2, 5);
         form->PrepareDraw();
         form->SelectionToMask(false, true, sel);
         form->CommitImage();
       }},
      {"a selection as the work rectangle", [&] {
         brush(2, 5);
         form->PrepareDraw();
         form->SelectionToMask(true, false, sel);
         form->CommitImage();
       }},
      {"an apply through the mask", [&] {
         brush(2, 9);
         drawStroke({{20, 20}, {30, 30}});
         form->PrepareDraw();
         form->ApplyThroughRegion(false);
         form->CommitImage();
       }},
      {"the mask turned over", [&] { form->SettingsClick(18); }},
      {"a retouch stroke", [&] {
         brush(1, 13);
         form->RtchSpec = RtchSpecStru{};
         form->RtchSpec.Tool = 0;
         form->RetouchMouseDown(8, 10);
         form->RetouchMouseMove(20, 25);
         form->RetouchMouseUp(20, 25);
       }},
      {"a PUSH stroke", [&] {
         brush(2, 9);
         form->RtchSpec = RtchSpecStru{};
         form->RtchSpec.Tool = 15;
         form->RetouchMouseDown(40, 30);
         form->RetouchMouseMove(50, 33);
         form->RetouchMouseUp(50, 33);
       }},
      {"a fill through the stroke mask's context", [&] {
         // Draws level 77 straight into the stroke mask through its drawing context, then sets the
         // colour back to 255.
         _MGL_makeCurrentDC(form->CurrentDoc.StrokeDC);
         _MGL_setColorCI(77);
         _MGL_fillEllipseCoord(12, 40, 6, 4);
         _MGL_setColorCI(255);
       }},
  };
  // Each case: fresh picture and cleared masks, the earlier work, then the probe; the probe is
  // repeated from the same image and backup on masks cleared whole, and all four planes must
  // match.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    picture();
    mask.Fill(0);
    stroke.Fill(0);
    c.before();
    // Image and backup after the earlier work, put back before the second probe.
    const std::vector<uint8_t> image0(img.Bits(), img.Bits() + img.ByteSize());
    const std::vector<uint8_t> backup0(bak.Bits(), bak.Bits() + bak.ByteSize());
    auto probe = [&] {
      brush(1, 11);
      form->Stroke.NewStroke = true;
      drawStroke({{2, 44}, {30, 2}, {58, 44}, {3, 24}, {60, 22}});
      std::vector<uint8_t> out(img.Bits(), img.Bits() + img.ByteSize());
      out.insert(out.end(), bak.Bits(), bak.Bits() + bak.ByteSize());
      out.insert(out.end(), mask.Bits(), mask.Bits() + mask.ByteSize());
      out.insert(out.end(), stroke.Bits(), stroke.Bits() + stroke.ByteSize());
      return out;
    };
    const auto got = probe();
    std::memcpy(img.Bits(), image0.data(), image0.size());
    std::memcpy(bak.Bits(), backup0.data(), backup0.size());
    mask.Fill(0);
    stroke.Fill(0);
    const auto want = probe();
    ASSERT_EQ(got.size(), want.size());
    // mismatch finds the first differing position, reported as an offset into the joined image,
    // backup, mask and stroke bytes.
    const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
    EXPECT_TRUE(diff.first == got.end()) << "first differing byte " << (diff.first - got.begin()) << " of "
                                         << got.size();
  }
}

}  // namespace

namespace {

// The rows without a call per pixel (the Draw and SPREAD colour, the clone
// source, the linear 3x3 filter) against the pass through the per-pixel functions, for
// every retouch tool and the Draw action: image, both masks and the working
// colour the pass leaves, on tiny and odd sizes, a rectangle at the edges,
// clone points that wrap, both borders of the filter and a lopsided kernel,
// a tile, limits, channels, inversion (with a bias past full strength) and
// capacity, and rows levelled end to end.
TEST_F(EngineTest, TheRowBlendsEqualThePixelByPixelPass) {
  // Sizes from a single pixel up to a 75-wide row.
  struct Size {
    int w, h;
  } const sizes[] = {{1, 1}, {2, 3}, {17, 9}, {33, 17}, {75, 6}};
  struct Variant {
    int capacity;
    bool invert, tile, wrap, someChannels, limits;
    int cloneX, cloneY;
    bool skewKernel;  // the filter's own kernel, lopsided, in place of the tool's preset
    bool dense;       // every pixel levelled and the mask clear: runs as long as the rows
    int invertBias;
  } const variants[] = {
      {100, false, false, false, false, false, 0, 0, false, false, 0},
      {60, false, true, true, true, false, 5, 3, true, false, 0},
      {100, true, false, true, false, true, 30, 1, false, false, 0},
      {85, false, false, false, true, true, 2, 40, true, false, 0},
      {100, false, false, false, false, true, 7, 2, false, true, 0},
      {100, true, false, true, false, false, 60, 5, true, true, 90},
  };
  // Fixed seed so each run feeds the same bytes.
  std::mt19937 rng(7);
  // Counts the combinations PlainRows took; the end check pins it at 180.
  int fast = 0;
  for (const Size& size : sizes) {
    NewBlank(size.w, size.h);
    Plane& img = *form->CurrentDoc.ImageBmp;
    Plane& bak = *form->CurrentDoc.BackupBmp;
    Plane& stroke = *form->CurrentDoc.StrokeBmp;
    Plane& mask = *form->CurrentDoc.MaskBmp;
    auto tile = Plane::Create(5, 3, Plane::Gray8);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) tile->Row(y)[x] = uint8_t(rng());
    for (const Variant& v : variants)
      for (int tool = -1; tool < TBrevantForm::kRetouchToolCount; ++tool) {
        SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h << " tool " << tool << " capacity "
                                          << v.capacity << " invert " << v.invert << " tile " << v.tile);
        for (int y = 0; y < size.h; ++y) {
          for (int x = 0; x < 3 * size.w; ++x) bak.Row(y)[x] = uint8_t(rng());
          for (int x = 0; x < size.w; ++x) {
            // Dense fills levels 1 to 255 with a clear mask; otherwise at least a quarter of
            // levels are zero and about a third or more of mask bytes are zero, the rest below
            // 200.
            stroke.Row(y)[x] = v.dense ? uint8_t(1 + rng() % 255) : rng() % 4 == 0 ? 0 : uint8_t(rng());
            mask.Row(y)[x] = v.dense ? 0 : uint8_t(rng() % 3 == 0 ? 0 : rng() % 200);
          }
        }
        form->RestoreImage();
        PlainBrush(5);
        form->BrushSpec.Capacity = TBrevantForm::PercentToOne(v.capacity);
        form->BrushSpec.Invert = v.invert;
        form->BrushSpec.InvertBias = v.invertBias;
        // someChannels turns green off.
        form->ChannelSpec = ChannelSpecStru{true, !v.someChannels, true, 0, 0, 0};
        form->RestrictSpec = RestrictSpecStru{};
        form->LPick = v.limits ? Colour(20, 5, 0) : Colour(0, 0, 0);
        form->HPick = v.limits ? Colour(240, 255, 100) : Colour(255, 255, 255);
        form->FPick = Colour(250, 7, 128);
        form->TileBmp = v.tile ? Plane::Create(5, 3, Plane::Gray8) : nullptr;
        if (v.tile) form->TileBmp->CopyFrom(*tile);
        // Clone offset (cloneX, cloneY) with the 24-bit row stride and the backup as source;
        // offsets such as 60 on narrow pictures exercise wrapping.
        form->CloneSource = CloneSourceStru{v.cloneX, v.cloneY, form->CurDoc->Stride24, false,
                                            form->CurrentDoc.BackupBmp, form->CurrentDoc.BackupBits};
        form->CurDoc->StartPointX = size.w / 2;
        form->CurDoc->StartPointY = size.h / 3;
        if (tool < 0) {
          form->DrawSpec = DrawSpecStru{};
          form->PrepareDraw();
        } else {
          form->RtchSpec = RtchSpecStru{};
          form->RtchSpec.Tool = tool;
          form->PrepareRetouch();
        }
        // Set after the prepare call, so whatever it loaded into the kernel is replaced.
        form->FilterKernel.WrapBorder = v.wrap ? 1 : 0;
        if (v.skewKernel) {
          const int32_t skew[9] = {-1, 0, 2, 3, 5, -2, 1, 4, -3};
          for (int c = 0; c < 9; ++c) form->FilterKernel.Coef[size_t(c)] = skew[c];
          // The nine coefficients sum to 9; with divisor -3 and bias 7 the kernel is lopsided.
          form->FilterKernel.Divisor = -3;
          form->FilterKernel.Bias = 7;
        }
        // Starts one row and two columns in when the picture allows, so the rectangle reaches the
        // right and bottom edges but not the left and top; tiny pictures start at 0.
        const int y1 = size.h > 2 ? 1 : 0, x1 = size.w > 2 ? 2 : 0;
        const std::vector<uint8_t> image0(img.Bits(), img.Bits() + img.ByteSize());
        const std::vector<uint8_t> stroke0(stroke.Bits(), stroke.Bits() + stroke.ByteSize());
        const std::vector<uint8_t> mask0(mask.Bits(), mask.Bits() + mask.ByteSize());
        const ColorStru colour0 = form->WorkColor;
        // The compared state: image, stroke and mask bytes, then the three channel bytes of
        // WorkColor and the four bytes of its packed Color word, low byte first.
        auto state = [&] {
          std::vector<uint8_t> out(img.Bits(), img.Bits() + img.ByteSize());
          out.insert(out.end(), stroke.Bits(), stroke.Bits() + stroke.ByteSize());
          out.insert(out.end(), mask.Bits(), mask.Bits() + mask.ByteSize());
          for (int i = 0; i < 3; ++i) out.push_back(ColorByte(form->WorkColor, i));
          for (int i = 0; i < 4; ++i) out.push_back(uint8_t(form->WorkColor.Color >> (8 * i)));
          return out;
        };
        // PlainRows returns false when it takes no row route for this setup; such combinations are
        // skipped and not counted.
        if (!form->PlainRows(y1, size.h, x1, size.w)) continue;
        ++fast;
        const auto rows = state();
        std::memcpy(img.Bits(), image0.data(), image0.size());
        std::memcpy(stroke.Bits(), stroke0.data(), stroke0.size());
        std::memcpy(mask.Bits(), mask0.data(), mask0.size());
        form->WorkColor = colour0;
        // The per-pixel pass over the same rectangle from the same start.
        form->ApplyPixelByPixel(y1, size.h, x1, size.w);
        const auto pixels = state();
        ASSERT_EQ(rows.size(), pixels.size());
        const auto diff = std::mismatch(rows.begin(), rows.end(), pixels.begin());
        ASSERT_TRUE(diff.first == rows.end()) << "first differing byte " << (diff.first - rows.begin()) << " of "
                                              << rows.size();
      }
  }
  // Drops the tile so it does not carry into later tests.
  form->TileBmp.reset();
  // Draw, Soften, Sharpen, SPREAD and the two clone tools in every variant
  // and size.
  EXPECT_EQ(fast, 6 * 6 * 5);
}

}  // namespace
