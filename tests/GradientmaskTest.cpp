// The gradient ramp against the projection on the drag, the default palette,
// the 3x3 neighbour search, and the selection applied through the stroke mask.
#include <cmath>
#include <cstring>
#include <functional>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "ShellFixture.h"
#include "forms/GradientForm.h"
#include "forms/PaletteForm.h"
#include "shell/TxTrackBar.h"
#include "platform/mgl/mgl.h"
#include "platform/view/PageView.h"

namespace {

// Fixture for the gradient tests. Each test draws into the level plane held in mask_, which
// MaskPlane makes current. TearDown clears the current DC before the fixture, and the plane with
// it, goes away.
class GradientmaskTest : public ShellTest {
protected:
  // A level plane of this size filled with `sentinel`, current for drawing.
  Plane& MaskPlane(int w, int h, uint8_t sentinel) {
    mask_ = Plane::Create(w, h, Plane::Gray8);
    mask_->Fill(sentinel);
    // The drawing goes to the current DC, so this step routes DrawAngledGradientMask into mask_,
    // where Level reads it back.
    _MGL_makeCurrentDC(mask_->Dc());
    return *mask_;
  }
  void TearDown() override { _MGL_makeCurrentDC(nullptr); }

  // The level at picture point (x, y), y down.
  int Level(int x, int y) const { return mask_->PictureRow(y)[x]; }

  std::unique_ptr<Plane> mask_;
};

// Neither 0 nor 255, the two ends of the ramp, so a pixel behind the start that still holds it
// shows the drawing left it alone.
constexpr uint8_t kUntouched = 7;

TEST_F(GradientmaskTest, StraightUpDragRampsRowByRow) {
  MaskPlane(30, 160, kUntouched);
  SegmentStru seg;
  MakeSegment(&seg, 10, 100, 10, 50);
  // The drag goes up the picture and the angle counts with y up, so it is 90 degrees. Its length
  // of 50 gives 255 / 50 = 5.1 levels a row.
  ASSERT_EQ(seg.Angle, 90);
  form->DrawAngledGradientMask(seg);
  for (int x = 0; x < 30; ++x) {
    SCOPED_TRACE(testing::Message() << "column " << x);
    EXPECT_EQ(Level(x, 100), 0);
    EXPECT_EQ(Level(x, 99), 5);  // 5.1, truncated on whole rows
    EXPECT_EQ(Level(x, 75), int(25 * 5.1));
    // 50 x 5.1 may come out a hair under 255 in floating point, so the end row is allowed 254.
    EXPECT_GE(Level(x, 50), 254);
    // Rows beyond the end saturate at 255. Rows below the start row lie behind the drag and keep
    // the sentinel.
    for (int y = 0; y < 50; ++y) EXPECT_EQ(Level(x, y), 255) << "row " << y;
    for (int y = 101; y < 160; ++y) EXPECT_EQ(Level(x, y), kUntouched) << "row " << y;
  }
}

// A drag that starts below the picture enters it part-way up the ramp.
TEST_F(GradientmaskTest, ARampFromOutsideThePictureEntersAtItsLevel) {
  MaskPlane(12, 160, kUntouched);
  SegmentStru seg;
  MakeSegment(&seg, 5, 170, 5, 120);  // straight up, 5.1 a row, from 11 rows below
  form->DrawAngledGradientMask(seg);
  // Row 159 lies 170 - 159 = 11 rows into the ramp: 11 x 5.1 = 56.1, truncated to 56.
  EXPECT_EQ(Level(3, 159), 56);
  EXPECT_GE(Level(3, 120), 254);  // 50 steps of 5.1 add up to just under 255
  EXPECT_EQ(Level(3, 119), 255);
  // A short, wide plane replaces the first, so the horizontal drag starts outside on the left and
  // runs 50 columns to 39.
  MaskPlane(160, 12, kUntouched);
  MakeSegment(&seg, -11, 5, 39, 5);  // to the right from 11 columns left of the picture
  form->DrawAngledGradientMask(seg);
  EXPECT_EQ(Level(0, 3), 56);  // 56.1, rounded on columns
  EXPECT_EQ(Level(5, 3), 82);  // 16 x 5.1 = 81.6
}

// Every pixel ahead of the start line carries the ramp of its projection
// on the drag (0 at the start, 255 at the end and beyond), give or take the
// pixel rounding of the lines; every pixel behind it is left alone.
TEST_F(GradientmaskTest, RampFollowsTheProjectionOnTheDragAtEveryAngle) {
  // Angles on either side of each axis and diagonal, in all four quadrants and with both signs:
  // 0.4 and -0.4, 44.9 and 45, 89.6 and 90.4, 179.6 and -179.6.
  const double angles[] = {0.4, 12, 30, 44.9, 45, 60, 89.6, 90.4, 100, 135, 150, 170, 179.6,
                           -0.4, -30, -45, -60, -89.6, -120, -135, -179.6};
  // The drag starts at the centre and is 60 long, so its end stays inside the 160 x 160 plane at
  // any angle: 80 plus or minus 60 lies in 20..140.
  constexpr int kSize = 160, kLength = 60, kStart = 80;
  for (double angle : angles) {
    SCOPED_TRACE(testing::Message() << "angle " << angle);
    MaskPlane(kSize, kSize, kUntouched);
    const double rad = angle * M_PI / 180;
    const int x1 = int(std::lround(kStart + kLength * std::cos(rad)));
    // The angle counts with y up and the picture with y down, hence the minus.
    const int y1 = int(std::lround(kStart - kLength * std::sin(rad)));
    SegmentStru seg;
    MakeSegment(&seg, kStart, kStart, x1, y1);
    form->DrawAngledGradientMask(seg);

    // The unit vector comes from the rounded end point and the segment's own length, so the
    // expected projection matches the drag that was drawn, not the ideal angle.
    const double ux = (x1 - kStart) / seg.Length, uy = (y1 - kStart) / seg.Length;
    const double step = 255 / seg.Length;
    // Worked: a length of 60 gives a step of 4.25 and a tolerance of 3 x 4.25 + 2 = 14.75 levels.
    const double tolerance = 3 * step + 2;
    // At most five failing pixels are counted for each angle; both loops stop there, so one wrong
    // angle does not flood the output.
    int failures = 0;
    for (int y = 0; y < kSize && failures < 5; ++y)
      for (int x = 0; x < kSize && failures < 5; ++x) {
        const double along = (x - kStart) * ux + (y - kStart) * uy;  // pixels along the drag
        const int level = Level(x, y);
        // Pixels within 3 of the start line either way are not checked, since the line's pixel
        // rounding can put them on either side.
        if (along < -3) {
          if (level != kUntouched) ++failures;
          EXPECT_EQ(level, kUntouched) << "behind the start, pixel (" << x << ", " << y << ")";
        } else if (along > 3) {
          // Example: 30 pixels along a 60-long drag gives 30 x 4.25 = 127.5. Past the end the
          // product exceeds 255 and is clipped.
          const double expected = std::min(255.0, along * step);
          if (std::abs(level - expected) > tolerance) ++failures;
          EXPECT_NEAR(level, expected, tolerance) << "ahead of the start, pixel (" << x << ", " << y << ")";
        }
      }
    EXPECT_NEAR(Level(x1, y1), 255, tolerance) << "at the drag's end";
  }
}

TEST_F(GradientmaskTest, ADragWithoutLengthDrawsNothing) {
  for (double length : {0.0, 0.1}) {
    SCOPED_TRACE(testing::Message() << "length " << length);
    MaskPlane(20, 20, kUntouched);
    SegmentStru seg;
    MakeSegment(&seg, 5, 5, 5, 5);
    // Length is overwritten after MakeSegment, so the 0.1 case comes with a real angle of 30. Both
    // cases must leave every pixel untouched.
    seg.Length = length;
    seg.Angle = 30;
    form->DrawAngledGradientMask(seg);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(Level(x, y), kUntouched) << "pixel (" << x << ", " << y << ")";
  }
}

TEST_F(GradientmaskTest, DefaultPaletteEntries) {
  struct Entry {
    int index;
    int r, g, b;
  };
  // Sampled entries: the first half runs from red (255, 0, 0) towards green at 127, and the second
  // from there to (128, 0, 128) at 255.
  const Entry table[] = {{0, 255, 0, 0},     {1, 253, 1, 0},     {64, 128, 64, 0},   {100, 56, 100, 0},
                         {127, 2, 127, 0},   {128, 3, 126, 1},   {150, 25, 104, 23}, {200, 74, 55, 73},
                         {254, 127, 1, 127}, {255, 128, 0, 128}};
  // Stale values, a file index of 3 and every entry grey 9, let the test see that the call
  // overwrites both. The index -1 marks the palette as built in.
  form->PaletteFileIndex = 3;
  form->Palette.Entries.fill(MakeColorStru(9, 9, 9));
  form->SetDefaultGradientPalette();
  EXPECT_EQ(form->PaletteFileIndex, -1);
  for (const Entry& e : table) {
    SCOPED_TRACE(testing::Message() << "entry " << e.index);
    const ColorStru& c = form->Palette.Entries[size_t(e.index)];
    EXPECT_EQ(c.R, e.r);
    EXPECT_EQ(c.G, e.g);
    EXPECT_EQ(c.B, e.b);
    // Color packs R in the low byte, G in the next and B in the third.
    EXPECT_EQ(c.Color, TColor(e.r) | TColor(e.g) << 8 | TColor(e.b) << 16);
  }
  // Beyond the samples, all 256 entries must have a Color that agrees with their channels.
  for (int i = 0; i < 256; ++i) {
    const ColorStru& c = form->Palette.Entries[size_t(i)];
    ASSERT_EQ(c.Color, TColor(c.R) | TColor(c.G) << 8 | TColor(c.B) << 16) << "entry " << i;
  }
}

// The dialog code 21 reset restores the built-in palette.
TEST_F(GradientmaskTest, DialogDefaultsOfThePaletteGroup) {
  form->Palette.Entries[127] = MakeColorStru(1, 2, 3);
  form->PaletteFileIndex = 0;
  // Entry 127 was changed and the file index set; the reset must bring back the built-in (2, 127,
  // 0) there and clear the index.
  form->SetDialogDefaults(21, true);
  EXPECT_EQ(form->PaletteFileIndex, -1);
  EXPECT_EQ(form->Palette.Entries[127].G, 127);
  EXPECT_EQ(form->Palette.Entries[127].R, 2);
}

// ---- Spreading a colour and the two dialogs ------------------------------------

TEST_F(GradientmaskTest, SpreadingBlendsByTheFallAroundTheEntry) {
  struct Case {
    const char* name;
    int n;
    bool linear;
    int index;
    int level;  // of every channel: old colour white, given colour black
  };
  // The levels follow from the old colour's share. Below n it is (n - i) / n, so entry 50 of 100
  // gets 0.5 x 255 = 127.5, rounded to 128. Quadratic takes 1 - (i / n)^2: 0.75 x 255 = 191.25
  // gives 191, and entry 99 gives 0.0199 x 255, about 5. Above n the share is (i - n) / (256 - n)
  // either way, 78 / 156 for entry 178.
  const Case cases[] = {
      {"n 0: entry 0 keeps the given colour", 0, true, 0, 0},
      {"n 0: entry 1, weight 1/256", 0, true, 1, 1},
      {"n 0: entry 128, half way, tie to even", 0, true, 128, 128},
      {"n 0: entry 255 keeps a little of the given colour", 0, true, 255, 254},
      {"n 100 linear: entry 0 keeps its colour", 100, true, 0, 255},
      {"n 100 linear: entry 50", 100, true, 50, 128},
      {"n 100 quadratic: entry 50", 100, false, 50, 191},
      {"n 100 quadratic: entry 99", 100, false, 99, 5},
      {"n 100: entry 178 above, linear whatever the fall", 100, false, 178, 128},
      {"n 255: entry 254 below", 255, true, 254, 1},
      {"n 255: entry 255 keeps the given colour", 255, true, 255, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaletteStru palette;
    // All white with entry n black, so each channel's level reads directly as the old colour's
    // share scaled to 255.
    palette.Entries.fill(MakeColorStru(255, 255, 255));
    palette.Entries[size_t(c.n)] = MakeColorStru(0, 0, 0);
    SpreadPaletteColor(palette, c.n, c.linear);
    const ColorStru& e = palette.Entries[size_t(c.index)];
    EXPECT_EQ(e.R, c.level);
    EXPECT_EQ(e.G, c.level);
    EXPECT_EQ(e.B, c.level);
    EXPECT_EQ(e.Color, TColor(e.R) | TColor(e.G) << 8 | TColor(e.B) << 16);
  }
}

// Clicks in the strip beyond the 16 x 16 grid stay on the last column and row.
TEST_F(GradientmaskTest, PaletteEditorClicksNameAnEntryEverywhereInTheBox) {
  struct Case {
    QPoint p;
    int index;
  };
  // Squares are 24 pixels: (200, 100) is column 8, row 4, entry 4 x 16 + 8 = 72. The grid ends at
  // 16 x 24 = 384, and points up to 389 clamp to column or row 15, so (389, 200) is row 8, entry
  // 143.
  const Case cases[] = {{{0, 0}, 0},       {{23, 23}, 0},     {{24, 0}, 1},     {{200, 100}, 72},
                        {{384, 384}, 255}, {{385, 385}, 255}, {{389, 0}, 15},   {{0, 389}, 240},
                        {{389, 389}, 255}, {{389, 200}, 143}};
  for (const Case& c : cases)
    EXPECT_EQ(TPaletteForm::IndexAt(c.p), c.index) << "point (" << c.p.x() << ", " << c.p.y() << ")";

  form->SetDefaultGradientPalette();
  TPaletteForm editor(form.get());
  EXPECT_EQ(editor.I_lab->text(), "Color index: 0");
  EXPECT_EQ(editor.C_lab->text(), "RGB: 255, 0, 0");
  QTest::mouseClick(editor.PaintBox1, Qt::LeftButton, {}, QPoint(389, 389));
  EXPECT_EQ(editor.SelIndex, 255);
  EXPECT_EQ(editor.Frame, TPaletteForm::SquareOf(255));
  EXPECT_EQ(editor.I_lab->text(), "Color index: 255");
  EXPECT_EQ(editor.C_lab->text(), "RGB: 128, 0, 128");
  // The colour dialog is replaced by a function returning a fixed colour, so the double click
  // edits without a modal window. (30, 5) lies in column 1, which is entry 1.
  form->ColorDialog = [](const QColor&) { return QColor(10, 20, 30); };
  QTest::mouseDClick(editor.PaintBox1, Qt::LeftButton, {}, QPoint(30, 5));
  EXPECT_EQ(editor.SelIndex, 1);
  EXPECT_EQ(editor.Colors[1], TColor(10) | TColor(20) << 8 | TColor(30) << 16);
  EXPECT_EQ(form->Palette.Entries[1].R, 253) << "the window's palette waits for OK";
}

TEST_F(GradientmaskTest, PaletteDialogTrackIndexAndColour) {
  form->PaletteFileIndex = -1;
  form->Palette.Entries.fill(MakeColorStru(1, 1, 1));
  TGradientForm dialog(form.get());
  EXPECT_EQ(form->Palette.Entries[127].G, 127) << "opened without a file: the built-in palette";
  EXPECT_EQ(dialog.GradientTrack->value(), 127);
  // Red_lab shows entry 127's red, which is 2 in the built-in palette.
  EXPECT_EQ(dialog.Red_lab->text(), "2");

  // Track and index run in reverse, index = 255 - track: 200 on the track is entry 55, and index
  // 10 is track 245.
  dialog.GradientTrack->setValue(200);
  EXPECT_EQ(dialog.GradientIndex->value(), 55);
  EXPECT_EQ(dialog.ShapeColor(), QColor(form->Palette.Entries[55].R, form->Palette.Entries[55].G,
                                        form->Palette.Entries[55].B));
  dialog.GradientIndex->setValue(10);
  EXPECT_EQ(dialog.GradientTrack->value(), 245);
  EXPECT_EQ(dialog.Green_lab->text(), QString::number(form->Palette.Entries[10].G));
  QTest::mouseClick(dialog.GradientBar, Qt::LeftButton, {}, QPoint(10, 0));
  EXPECT_EQ(dialog.GradientIndex->value(), 255);
  EXPECT_EQ(dialog.GradientTrack->value(), 0);

  // A new colour for entry 255 spreads linearly over the entries below.
  PaletteStru expected = form->Palette;
  expected.Entries[255] = MakeColorStru(30, 20, 10);
  SpreadPaletteColor(expected, 255, false);
  dialog.GradientBtn2->setChecked(true);
  form->ColorDialog = [](const QColor&) { return QColor(10, 20, 30); };
  QTest::mouseClick(dialog.GradientShape, Qt::LeftButton);
  // The dialog's result is compared with the expected palette by every entry's packed colour.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(form->Palette.Entries[size_t(i)].Color, expected.Entries[size_t(i)].Color) << "entry " << i;

  QTest::mouseClick(dialog.GradientDef, Qt::LeftButton);
  // The defaults button restores the built-in palette: entry 255 is (128, 0, 128), packed as
  // 0x800080.
  EXPECT_EQ(form->Palette.Entries[255].Color, 0x800080u);
}

TEST_F(GradientmaskTest, PaletteDialogLoadsAUserFileAndOkRemembersIt) {
  form->SetDefaultGradientPalette();
  form->Palette.Entries[40] = MakeColorStru(1, 2, 3);
  // Saves the form's blocks as mine.KVP under the title "My palette"; the list of palette files
  // then names only that file.
  ASSERT_EQ(SaveUserFile(dir.path(), "mine", "My palette", ".KVP", form->Blocks()), UserSaveResult::Saved);
  form->UserLists[size_t(UserKindIndex(ufPalette))] = QStringList{dir.filePath("mine.KVP")};
  form->PaletteFileIndex = -1;

  TGradientForm dialog(form.get());
  ASSERT_EQ(dialog.Grad_LB2->count(), 1);
  EXPECT_TRUE(dialog.Grad_LB2->item(0)->text().startsWith("My palette"));
  EXPECT_EQ(form->Palette.Entries[40].G, 40) << "opening resets to the built-in palette";
  // No item selected: the click takes the last one.
  dialog.Grad_LB2Click();
  // Loading the file brings back the saved entry 40, (1, 2, 3).
  EXPECT_EQ(form->Palette.Entries[40].G, 2);
  QTest::mouseClick(dialog.Gradient_OK, Qt::LeftButton);
  // OK stores the chosen row as the file index, which the next dialog uses to select the item and
  // keep the palette.
  EXPECT_EQ(form->PaletteFileIndex, 0);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  // Opened again with that file chosen: the item is selected, the palette kept.
  TGradientForm again(form.get());
  EXPECT_EQ(again.Grad_LB2->currentRow(), 0);
  EXPECT_EQ(form->Palette.Entries[40].G, 2);
}

// ---- The neighbour search ------------------------------------------------------

TEST_F(GradientmaskTest, NeighbourOffsetsClampOrWrapAtTheEdges) {
  // A 5 x 4 picture, so x wraps from -1 to 4 and y from -1 to 3.
  NewBlank(5, 4);
  const Plane& backup = *form->CurrentDoc.BackupBmp;
  const Plane& stroke = *form->CurrentDoc.StrokeBmp;
  struct Case {
    const char* name;
    bool gray, wrap;
    int x, y;
    int rows[3], cols[3];  // plane rows of cells 0, 3, 6 and columns of cells 0, 1, 2
  };
  // Cell rows are plane rows y + 1, y and y - 1; cell columns are x - 1, x and x + 1. At (0, 0)
  // clamping turns -1 into 0, while wrapping turns it into row 3 and column 4. At (4, 3) wrapping
  // turns row 4 into 0 and column 5 into 0.
  const Case cases[] = {
      {"corner, clamped", false, false, 0, 0, {1, 0, 0}, {0, 0, 1}},
      {"corner, wrapped", false, true, 0, 0, {1, 0, 3}, {4, 0, 1}},
      {"far corner, wrapped", true, true, 4, 3, {0, 3, 2}, {3, 4, 0}},
      {"far corner, clamped", true, false, 4, 3, {3, 3, 2}, {3, 4, 4}},
      {"inside", true, false, 2, 1, {2, 1, 0}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->ExtremeNeighbour(c.x, c.y, c.gray, 1, c.wrap);
    // The gray search reads the stroke mask at one byte a pixel, the colour one reads the backup
    // at three.
    const int stride = c.gray ? stroke.Stride() : backup.Stride();
    const int bpp = c.gray ? 1 : 3;
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col)
        EXPECT_EQ(form->NeighbourOffsets[size_t(3 * r + col)], c.rows[r] * stride + c.cols[col] * bpp)
            << "cell " << 3 * r + col;
  }
}

TEST_F(GradientmaskTest, ClosestAndFarthestNeighbour) {
  NewBlank(3, 3);
  Plane& stroke = *form->CurrentDoc.StrokeBmp;
  Plane& backup = *form->CurrentDoc.BackupBmp;
  struct Case {
    const char* name;
    int levels[9];  // by cell: cells 0..2 on plane row 2, 6..8 on row 0
    int closest, farthest;
  };
  // Around a centre of 50, in the distinct case cell 8 at 49 differs by 1 and cell 5 at 200 by
  // 150. In the tie case cells 0, 2, 6 and 8 all differ by 1 and cells 1, 3, 5 and 7 by 10; the
  // lowest cell wins each.
  const Case cases[] = {
      {"all equal: the first cell is closest, the centre farthest", {50, 50, 50, 50, 50, 50, 50, 50, 50}, 0, 4},
      {"distinct", {10, 60, 90, 45, 50, 200, 0, 52, 49}, 8, 5},
      {"ties keep the earlier cell", {49, 60, 51, 40, 50, 60, 49, 40, 51}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int cell = 0; cell < 9; ++cell) {
      // Cell 0 is the top-left of the block in the picture, which is plane row 2.
      const int row = 2 - cell / 3, col = cell % 3;
      stroke.Row(row)[col] = uint8_t(c.levels[cell]);
      // On the colour plane the value is B + G + R: spread the level over them.
      uint8_t* p = backup.Row(row) + 3 * col;
      p[0] = uint8_t(c.levels[cell] / 3);
      p[1] = uint8_t(c.levels[cell] / 3);
      // Example: 200 splits as 66, 66 and 68, which add back to 200, so both planes present the
      // same levels.
      p[2] = uint8_t(c.levels[cell] - 2 * (c.levels[cell] / 3));
    }
    for (bool gray : {true, false}) {
      SCOPED_TRACE(gray ? "stroke mask" : "backup");
      // Mode 1 picks the closest; modes 2 and 0 both pick the farthest.
      EXPECT_EQ(form->ExtremeNeighbour(1, 1, gray, 1, false), c.closest);
      EXPECT_EQ(form->ExtremeNeighbour(1, 1, gray, 2, false), c.farthest);
      EXPECT_EQ(form->ExtremeNeighbour(1, 1, gray, 0, false), c.farthest);
    }
  }
}

// ---- The selection through the stroke mask -----------------------------------

class SelectionToMaskTest : public ShellTest {
protected:
  // Image and backup are white so any painted pixel stands out. Mask 77 and stroke 33 are
  // sentinels for what SelectionToMask writes or leaves.
  void SetUp() override {
    ShellTest::SetUp();
    NewBlank(20, 15);
    view = form->CurDoc->View;
    ASSERT_NE(view, nullptr);
    FillPlane(form->CurrentDoc.ImageBmp, 255);
    FillPlane(form->CurrentDoc.BackupBmp, 255);
    form->CurrentDoc.MaskBmp->Fill(77);
    form->CurrentDoc.StrokeBmp->Fill(33);
  }

  // The stroke-mask level at picture point (x, y).
  int StrokeLevel(int x, int y) const { return form->CurrentDoc.StrokeBmp->PictureRow(y)[x]; }
  bool ImageChanged(int x, int y) const {
    const uint8_t* p = form->CurrentDoc.ImageBmp->PictureRow(y) + 3 * x;
    return p[0] != 255 || p[1] != 255 || p[2] != 255;
  }
  // The Draw action in black, when the engine can paint.
  bool PrepareBlackDraw() {
    form->FPick = MakeColorStru(0, 0, 0);
    form->PrepareDraw();
    // A null brush-pixel function means PrepareDraw set up no painting, and the callers assert on
    // it.
    return form->BrushPixelProc != nullptr;
  }

  PageView* view = nullptr;
};

TEST_F(SelectionToMaskTest, WithoutASelectionNothingHappens) {
  // Without a selection, or with no view at all, the call returns false and changes neither plane.
  EXPECT_FALSE(form->SelectionToMask(false, true, view));
  EXPECT_FALSE(form->SelectionToMask(true, true, nullptr));
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 20; ++x) {
      ASSERT_EQ(StrokeLevel(x, y), 33) << "pixel (" << x << ", " << y << ")";
      ASSERT_EQ(form->CurrentDoc.MaskBmp->PictureRow(y)[x], 77) << "pixel (" << x << ", " << y << ")";
    }
}

// The stroke mask holds 255 over the selection's shape, not its box, and
// the rectangle reaches the top row and the last column when they are selected.
TEST_F(SelectionToMaskTest, StrokeLevelsFollowTheShapeAndTheRectangleItsInclusiveBounds) {
  struct Case {
    const char* name;
    std::function<void(PageView&)> select;
    RoiStru roi;
  };
  // Roi rows count from the bottom of the 15-row picture, and y2 and x2 are one past the end. The
  // ellipse over y 3..9 and x 2..11 gives rows 14 - 9 = 5 to 12 and columns 2 to 12.
  const Case cases[] = {
      {"ellipse", [](PageView& v) { Selection s(20, 15); s.SetEllipse({2, 3}, {11, 9}); v.SetSelection(s); },
       RoiStru{14 - 9, 14 - 3 + 1, 2, 12}},
      {"rectangle at the top right", [](PageView& v) { v.SetSelectionRect({15, 0}, {19, 3}); }, RoiStru{11, 15, 15, 20}},
      {"everything", [](PageView& v) { v.SelectAll(); }, RoiStru{0, 15, 0, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Refilled for each case, so levels from the previous selection cannot pass for this one.
    form->CurrentDoc.StrokeBmp->Fill(33);
    c.select(*view);
    ASSERT_TRUE(view->HasSelection());
    // With these arguments the stroke mask becomes 255 in the selection and 0 elsewhere.
    ASSERT_TRUE(form->SelectionToMask(false, true, view));
    EXPECT_EQ(form->Stroke.Roi.y1, c.roi.y1);
    EXPECT_EQ(form->Stroke.Roi.y2, c.roi.y2);
    EXPECT_EQ(form->Stroke.Roi.x1, c.roi.x1);
    EXPECT_EQ(form->Stroke.Roi.x2, c.roi.x2);
    const Selection& sel = view->CurrentSelection();
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(StrokeLevel(x, y), sel.Contains(x, y) ? 255 : 0) << "pixel (" << x << ", " << y << ")";
        // The mask is restored when the work rectangle is not set.
        ASSERT_EQ(form->CurrentDoc.MaskBmp->PictureRow(y)[x], 77) << "pixel (" << x << ", " << y << ")";
      }
  }
}

TEST_F(SelectionToMaskTest, KeepingTheMasksAndSettingTheWorkRectangle) {
  view->SetSelectionRect({3, 4}, {6, 5});
  // The other pair of arguments: outside the selection the stroke mask keeps its 33, and the work
  // rectangle is set.
  ASSERT_TRUE(form->SelectionToMask(true, false, view));
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 3 && x <= 6 && y >= 4 && y <= 5;
      EXPECT_EQ(StrokeLevel(x, y), inside ? 255 : 33) << "pixel (" << x << ", " << y << ")";
    }
  // Rows 4..5 from the top become 14 - 5 = 9 up to 11, exclusive, from the bottom; columns 3..6
  // give 3 to 7.
  EXPECT_EQ(form->CurDoc->WorkY1, 14 - 5);
  EXPECT_EQ(form->CurDoc->WorkY2, 14 - 4 + 1);
  EXPECT_EQ(form->CurDoc->WorkX1, 3);
  EXPECT_EQ(form->CurDoc->WorkX2, 7);
}

TEST_F(SelectionToMaskTest, TheDrawActionPaintsExactlyTheSelectedPixels) {
  struct Case {
    const char* name;
    std::function<void(PageView&)> select;
  };
  const Case cases[] = {
      {"everything", [](PageView& v) { v.SelectAll(); }},
      {"ellipse", [](PageView& v) { Selection s(20, 15); s.SetEllipse({2, 3}, {11, 9}); v.SetSelection(s); }},
      {"top-right corner", [](PageView& v) { v.SetSelectionRect({17, 0}, {19, 2}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both planes are whitened for each case, since the previous case's black would otherwise
    // count as changed.
    FillPlane(form->CurrentDoc.ImageBmp, 255);
    FillPlane(form->CurrentDoc.BackupBmp, 255);
    c.select(*view);
    ASSERT_TRUE(PrepareBlackDraw()) << "Draw prepares its brush-pixel function";
    // With a Draw brush prepared, the call paints through the new stroke mask, and black lands on
    // exactly the pixels Contains reports.
    ASSERT_TRUE(form->SelectionToMask(false, true, view));
    const Selection& sel = view->CurrentSelection();
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 20; ++x)
        EXPECT_EQ(ImageChanged(x, y), sel.Contains(x, y)) << "pixel (" << x << ", " << y << ")";
  }
}

}  // namespace
