// Pixel shifting: the source lookup, the whole-image pass against a direct
// reference, the neighbour search, the brush road, and the tool form.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <climits>
#include <cmath>
#include <limits>

#include "PixelActionFixture.h"
#include "forms/ShiftForm.h"
#include "painting/Pixellib.h"

namespace {

class ShiftTest : public PixelActionTest {
protected:
  // The settings under which the shift is exactly a move of the picture.
  void PlainSettings() override {
    PixelActionTest::PlainSettings();
    form->ShiftSpec = ShiftSpecStru{0, false, 0, 1.0f, false, 1, 0};
  }

  // The direct reference of the wrapped move: the pixel (x - dx, r - dy)
  // of the picture repeated with its own size as the period.
  const uint8_t* Moved(int x, int r, int64_t dx, int64_t dy) const {
    const int64_t w = form->CurDoc->Width, h = form->CurDoc->Height;
    const int64_t sx = ((x - dx) % w + w) % w, sy = ((r - dy) % h + h) % h;
    return Before(int(sx), int(sy));
  }
};

// ---- The source lookup --------------------------------------------------------

TEST_F(ShiftTest, SourceAddressRepeatsThePictureWithItsOwnSizeOrHoldsTheEdge) {
  struct Case {
    int w, h;
    int64_t x, y;
    bool wrap, gray;
    int col, row;
  } const cases[] = {
      // A shift by one column reads the last column, not the one before it.
      {5, 4, -1, 0, true, false, 4, 0},
      {5, 4, 5, 0, true, false, 0, 0},
      {5, 4, 6, 3, true, false, 1, 3},
      {5, 4, -6, -1, true, false, 4, 3},
      {5, 4, 3, 2, true, false, 3, 2},
      // Beyond one period.
      {5, 4, 1000, -1000, true, false, 0, 0},
      {5, 4, 1003, 1002, true, false, 3, 2},
      {5, 4, -(int64_t(1) << 40) - 2, INT32_MIN, true, false, 2, 0},
      // Without wrap the edge holds.
      {5, 4, -1, -1, false, false, 0, 0},
      {5, 4, 5, 4, false, false, 4, 3},
      {5, 4, 1000, -1000, false, false, 4, 0},
      // One pixel wide or high: every coordinate is that one column or row.
      {1, 1, -1, 1, true, false, 0, 0},
      {1, 1, INT32_MAX, INT32_MIN, true, false, 0, 0},
      {1, 5, -1, -1, true, false, 0, 4},
      {5, 1, -7, 3, true, false, 3, 0},
      {1, 5, 9, 7, false, false, 0, 4},
      // 8-bit planes of the same size.
      {5, 4, -1, 2, true, true, 4, 2},
      {5, 4, 12, -5, true, true, 2, 3},
      {5, 4, 12, -5, false, true, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at (" << c.x << ", " << c.y << ") wrap " << c.wrap
                                    << " gray " << c.gray);
    Open(c.w, c.h);
    const Plane& plane = c.gray ? *form->CurrentDoc.StrokeBmp : *form->CurrentDoc.BackupBmp;
    const uint8_t* base = plane.Bits();
    const uint8_t* expected = base + size_t(c.row) * size_t(plane.Stride()) + size_t(c.col * plane.BytesPerPixel());
    EXPECT_EQ(form->ShiftSourceAddress(c.x, c.y, 0, c.wrap, c.gray, base), expected);
  }
}

TEST_F(ShiftTest, ZeroShiftOnAFlatAreaTakesTheFirstNeighbourOrThePixelItself) {
  struct Case {
    int x, row, mode;
    int col, expectedRow;
  } const cases[] = {
      // Most similar: all equal, so the first cell: one column left, one
      // row up in the picture (plane row + 1).
      {3, 2, 1, 2, 3},
      // At the corner the neighbours wrap around the picture.
      {0, 0, 1, 5, 1},
      {0, 4, 1, 5, 0},
      // Least similar: nothing differs, so the pixel itself.
      {3, 2, 2, 3, 2},
      {0, 0, 2, 0, 0},
  };
  Open(6, 5);
  const Plane& backup = *form->CurrentDoc.BackupBmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.row << ") mode " << c.mode);
    const uint8_t* expected = backup.Row(c.expectedRow) + 3 * c.col;
    EXPECT_EQ(form->ShiftSourceAddress(c.x, c.row, c.mode, true, false, backup.Bits()), expected);
  }
}

TEST_F(ShiftTest, NoImageGivesNoAddress) {
  uint8_t byte = 0;
  EXPECT_EQ(form->ShiftSourceAddress(0, 0, 0, true, false, &byte), nullptr);
}

// ---- The prepare step -----------------------------------------------------------

TEST_F(ShiftTest, PrepareChoosesThePaintModeTheNeighbourSearchAndTheBumpScale) {
  struct Case {
    int kind, dx, dy;
    bool lowest;
    float bump;
    int neighbourMode;
    PaintModeFn fn;
    float scale;
  } const cases[] = {
      {0, 1, -1, false, 1.0f, 0, PaintModeNormal, 1.0f},
      {5, 0, 0, false, 1.0f, 1, PaintModeSub, 1.0f},
      {5, 0, 0, true, 1.0f, 2, PaintModeSub, 1.0f},
      {8, 0, 3, true, 2.0f, 0, PaintModeHigher, 2.0f},
      {21, -2, 0, false, 0.0f, 0, PaintModeBump, 0.0f},
      {22, 1, 1, false, 4.0f, 0, PaintModeBumpColor, 4.0f},
      // Outside the list: Normal.
      {23, 1, 0, false, 1.0f, 0, PaintModeNormal, 1.0f},
      {-1, 1, 0, false, 1.0f, 0, PaintModeNormal, 1.0f},
      // A scale from a settings file is held to the form's whole numbers.
      {21, 1, 0, false, 1.75f, 0, PaintModeBump, 1.0f},
      {21, 1, 0, false, 9.0f, 0, PaintModeBump, 4.0f},
      {21, 1, 0, false, -2.0f, 0, PaintModeBump, 0.0f},
      {21, 1, 0, false, std::numeric_limits<float>::quiet_NaN(), 0, PaintModeBump, 0.0f},
  };
  form->FPick = MakeColorStru(1, 2, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " shift " << c.dx << "," << c.dy << " bump " << c.bump);
    form->ShiftSpec = ShiftSpecStru{c.kind, true, -3, c.bump, c.lowest, c.dx, c.dy};
    form->BrushPixelProc = nullptr;
    form->PrepareShift();
    EXPECT_EQ(form->ShiftNeighbourMode, c.neighbourMode);
    EXPECT_EQ(form->PixelOpProc, c.fn);
    EXPECT_EQ(form->ShiftBumpScale, c.scale);
    EXPECT_EQ(form->PixelOp.ShiftBumpScale, c.scale);
    EXPECT_EQ(form->BrushPixelProc, &TBrevantForm::ShiftBrushPixel);
    EXPECT_EQ(form->Stroke.ShiftDX, c.dx);
    EXPECT_EQ(form->Stroke.ShiftDY, c.dy);
    EXPECT_EQ(form->PixelOp.Spec.PaintMode, c.kind);
    EXPECT_EQ(form->PixelOp.Spec.Complement, 1);
    EXPECT_EQ(form->PixelOp.Spec.BitShift, -3);
    EXPECT_EQ(form->WorkColor.R, 3);
  }
}

// ---- The whole image ------------------------------------------------------------

TEST_F(ShiftTest, NormalShiftMovesTheWholePictureWithWrapAround) {
  struct Case {
    int w, h;
    int32_t dx, dy;
  } const cases[] = {
      // Every direction; 7 columns pad their rows.
      {7, 5, 1, 0},   {7, 5, -1, 0},   {7, 5, 0, 1},     {7, 5, 0, -1},
      {7, 5, 1, 1},   {7, 5, -1, 1},   {7, 5, 1, -1},    {7, 5, -1, -1},
      // A whole period is no move; beyond a period the move repeats.
      {7, 5, 7, 5},   {7, 5, 1000, -1000}, {7, 5, -8, 11}, {7, 5, INT32_MAX, INT32_MIN},
      // One pixel wide or high, and a single pixel.
      {1, 1, 1, -1},  {1, 1, 1000, 1000}, {1, 4, 1, 1},   {1, 4, -1, 1000},
      {4, 1, 1, 1},   {4, 1, -1001, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " shift " << c.dx << "," << c.dy);
    OpenPattern(c.w, c.h);
    PlainSettings();
    form->ShiftSpec.DX = c.dx;
    form->ShiftSpec.DY = c.dy;
    const int undo = UndoCount();
    form->ImgShiftClick();
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(FirstWrongByte(c.w, c.h, [&](int x, int r, int i) { return int(Moved(x, r, c.dx, c.dy)[i]); }), "");
    // Committed: the backup holds the result.
    EXPECT_EQ(Uncommitted(c.w, c.h), "");
  }
}

// The case's `changed` bytes end moved; the rest keep the picture.
TEST_F(ShiftTest, TransparencyAndChannelsMixTheMoveWithThePicture) {
  ExpectChannelMix(
      {
          {"opaque", true, true, true, 0, {true, true, true}},
          {"fully transparent", true, true, true, 100, {false, false, false}},
          {"green only", false, true, false, 0, {false, true, false}},
          {"red and blue", true, false, true, 0, {true, false, true}},
      },
      9, 6,
      [&] {
        form->ShiftSpec.DX = -2;
        form->ShiftSpec.DY = 1;
        form->ImgShiftClick();
      },
      [&](int x, int r, int i) { return Moved(x, r, -2, 1)[i]; }, false);
}

TEST_F(ShiftTest, ChannelLimitsHoldTheMovedBytes) {
  OpenPattern(9, 6);
  PlainSettings();
  form->ShiftSpec.DX = 4;
  form->ShiftSpec.DY = -3;
  form->LPick = MakeColorStru(0, 60, 0);
  form->HPick = MakeColorStru(255, 255, 200);
  form->ImgShiftClick();
  for (int r = 0; r < 6; ++r)
    for (int x = 0; x < 9; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << ", plane row " << r);
      const uint8_t* m = Moved(x, r, 4, -3);
      ASSERT_EQ(Now(x, r)[0], m[0]);
      ASSERT_EQ(Now(x, r)[1], std::max<int>(m[1], 60));
      ASSERT_EQ(Now(x, r)[2], std::min<int>(m[2], 200));
    }
}

TEST_F(ShiftTest, RestrictionSkipsThePixelsThatFailIt) {
  // Max above 120: the darker pixels keep their value, whatever their
  // source holds.
  OpenPattern(9, 6);
  PlainSettings();
  form->ShiftSpec.DX = 3;
  form->ShiftSpec.DY = -1;
  form->RestrictSpec = RestrictSpecStru{120, rmMaxAbove};
  form->ImgShiftClick();
  EXPECT_EQ(FirstWrongByte(9, 6,
                           [&](int x, int r, int i) {
                             return (MaxAbove(x, r, 120) ? Moved(x, r, 3, -1) : Before(x, r))[i];
                           }),
            "");
  // The fixture shows both kinds.
  const int moved = CountMaxAbove(120, 0, 8, 0, 5);
  EXPECT_GT(moved, 0);
  EXPECT_LT(moved, 9 * 6);
}

TEST_F(ShiftTest, ZeroShiftCombinesWithTheMostOrLeastSimilarNeighbour) {
  struct Case {
    const char* name;
    bool lowest;
    int spotX, spotRow;
    // Pixels that end bright, as (column, plane row); all others grey.
    std::vector<std::pair<int, int>> bright;
  } const cases[] = {
      // The spot takes its grey neighbour: gone.
      {"highest", false, 2, 2, {}},
      // Every neighbour takes the spot; the spot, whose neighbours all
      // differ alike, the first of them.
      {"lowest", true, 2, 2, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}},
      // In the corner the ring wraps around the picture.
      {"lowest in the corner", true, 0, 0, {{5, 4}, {0, 4}, {1, 4}, {5, 0}, {1, 0}, {5, 1}, {0, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(6, 5);
    FillPlane(form->CurrentDoc.ImageBmp, 100);
    std::memset(form->CurrentDoc.ImageBmp->Row(c.spotRow) + 3 * c.spotX, 200, 3);
    form->CommitImage();
    PlainSettings();
    form->ShiftSpec.DX = form->ShiftSpec.DY = 0;
    form->ShiftSpec.LowestNeighbour = c.lowest;
    form->ImgShiftClick();
    for (int r = 0; r < 5; ++r)
      for (int x = 0; x < 6; ++x) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << ", plane row " << r);
        const bool bright = std::find(c.bright.begin(), c.bright.end(), std::pair{x, r}) != c.bright.end();
        ASSERT_EQ(Bytes(Now(x, r)), bright ? "200,200,200" : "100,100,100");
      }
  }
}

TEST_F(ShiftTest, PaintModesCombineThePixelWithItsSource) {
  struct Case {
    const char* name;
    int kind;
    float bump;
    // The expected byte from the pixel p and its source s.
    int (*expect)(int p, int s);
  } const cases[] = {
      {"SUB gives the edge map", 5, 1.0f, [](int p, int s) { return std::max(p - s, 0); }},
      {"Higher dilates along the shift", 8, 1.0f, [](int p, int s) { return std::max(p, s); }},
      {"Lower erodes along the shift", 9, 1.0f, [](int p, int s) { return std::min(p, s); }},
      {"Bump without a scale leaves the picture", 21, 0.0f, [](int p, int) { return p; }},
      {"Bump color without a scale leaves the picture", 22, 0.0f, [](int p, int) { return p; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPattern(8, 5);
    PlainSettings();
    form->ShiftSpec.Kind = c.kind;
    form->ShiftSpec.BumpScale = c.bump;
    form->ShiftSpec.DX = 1;
    form->ShiftSpec.DY = 0;
    const int undo = UndoCount();
    form->ImgShiftClick();
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(FirstWrongByte(8, 5,
                             [&](int x, int r, int i) { return c.expect(Before(x, r)[i], Moved(x, r, 1, 0)[i]); }),
              "");
  }
}

// ---- Under the brush --------------------------------------------------------------

TEST_F(ShiftTest, AStrokePaintsTheWholeImageResultUnderThePathOnly) {
  struct Case {
    int32_t dx, dy;
    int fromX, toX;  // picture columns of the stroke along picture row 10
  } const cases[] = {
      {1, 0, 10, 30},
      // At the left edge column 0 takes the last column.
      {1, 0, 0, 12},
      {-41, 3, 5, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shift " << c.dx << "," << c.dy << " from " << c.fromX);
    OpenPattern(40, 30);
    PlainSettings();
    form->BrushSpec = RoundBrush(3);
    form->ShiftSpec.DX = c.dx;
    form->ShiftSpec.DY = c.dy;
    StrokeAlongRow(amShift, &TBrevantForm::PrepareShift, c.fromX, c.toX, 10, 2);
    const int maxY = form->CurDoc->MaxY, r = maxY - 10;
    EXPECT_EQ(FirstWrongByte(c.fromX, c.toX, r, r,
                             [&](int x, int, int i) { return int(Moved(x, r, c.dx, c.dy)[i]); }),
              "");
    // Far from the path the picture stays.
    EXPECT_EQ(Changed(40, maxY - 20, maxY - 20), "");
    EXPECT_EQ(Changed(40, maxY - 2, maxY - 2), "");
  }
}

TEST_F(ShiftTest, TheBrushSkipsPixelsWhoseBackupFailsTheRestriction) {
  OpenPattern(40, 30);
  PlainSettings();
  form->BrushSpec = RoundBrush(1);
  form->ShiftSpec.DX = 2;
  form->ShiftSpec.DY = 0;
  form->RestrictSpec = RestrictSpecStru{120, rmMaxAbove};
  StrokeAlongRow(amShift, &TBrevantForm::PrepareShift, 0, 39, 10, 1);
  const int r = form->CurDoc->MaxY - 10;
  EXPECT_EQ(FirstWrongByte(0, 39, r, r,
                           [&](int x, int, int i) {
                             return (MaxAbove(x, r, 120) ? Moved(x, r, 2, 0) : Before(x, r))[i];
                           }),
            "");
  const int moved = CountMaxAbove(120, 0, 39, r, r);
  EXPECT_GT(moved, 0);
  EXPECT_LT(moved, 40);
}

// ---- The tool form ----------------------------------------------------------------

class ShiftFormTest : public ToolFormTest<TMenuShift> {
protected:
  static std::tuple<int, bool, int, float, bool, int, int> Fields(const ShiftSpecStru& s) {
    return {s.Kind, s.Complement, s.BitShift, s.BumpScale, s.LowestNeighbour, s.DX, s.DY};
  }
};

TEST_F(ShiftFormTest, ListHoldsAllPaintModesWithTheBumpModes) {
  ExpectListItems(Make()->Shift_LB1, 23, {{0, "Normal"}, {20, "Intensity"}, {21, "Bump"}, {22, "Bump color"}});
}

// Each handler writes its whole share of the group, so a form writing back
// while it fills its controls would lose the values filled after the first.
TEST_F(ShiftFormTest, MadeFormShowsTheGroupAndWritesNothingBack) {
  const ShiftSpecStru cases[] = {
      {0, false, 0, 1.0f, false, 1, -1},
      {22, true, -5, 3.0f, true, -7, 12},
      {13, true, 9, 0.0f, false, 0, 0},
  };
  for (const ShiftSpecStru& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.Kind << " shift " << c.DX << "," << c.DY);
    form->ShiftSpec = c;
    auto f = Make();
    EXPECT_EQ(Fields(form->ShiftSpec), Fields(c));
    EXPECT_EQ(TBrevantForm::SelectedListIndex(f->Shift_LB1, false), c.Kind);
    EXPECT_EQ(f->Shift_chk1->isChecked(), c.Complement);
    EXPECT_EQ(f->Shift_ed1->value(), c.BitShift);
    EXPECT_EQ(f->Shift_ed2->value(), double(c.BumpScale));
    EXPECT_EQ(f->Shift_rbt1->isChecked(), c.LowestNeighbour);
    EXPECT_EQ(f->Shift_rbt2->isChecked(), !c.LowestNeighbour);
    EXPECT_EQ(f->ShiftLR->text(), QString::number(c.DX));
    EXPECT_EQ(f->ShiftUD->text(), QString::number(c.DY));
  }
}

TEST_F(ShiftFormTest, DirectionButtonsBuildTheShiftWithYUpwards) {
  struct Case {
    const char* name;
    std::vector<int> clicks;  // Tags
    int dx, dy;
  } const cases[] = {
      {"E three times, N once", {TMenuShift::E, TMenuShift::E, TMenuShift::E, TMenuShift::N}, 3, 1},
      {"NW", {TMenuShift::NW}, -1, 1},
      {"NE", {TMenuShift::NE}, 1, 1},
      {"W", {TMenuShift::W}, -1, 0},
      {"SW", {TMenuShift::SW}, -1, -1},
      {"S", {TMenuShift::S}, 0, -1},
      {"SE twice", {TMenuShift::SE, TMenuShift::SE}, 2, -2},
      {"centre returns to 0", {TMenuShift::E, TMenuShift::N, TMenuShift::Centre}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->ShiftSpec = ShiftSpecStru{};
    auto f = Make();
    for (int tag : c.clicks) QTest::mouseClick(f->Buttons[size_t(tag)], Qt::LeftButton);
    EXPECT_EQ(form->ShiftSpec.DX, c.dx);
    EXPECT_EQ(form->ShiftSpec.DY, c.dy);
    EXPECT_EQ(f->ShiftLR->text(), QString::number(c.dx));
    EXPECT_EQ(f->ShiftUD->text(), QString::number(c.dy));
  }
}

TEST_F(ShiftFormTest, TheShiftStopsAtTheEndsOfItsIntegers) {
  form->ShiftSpec = ShiftSpecStru{};
  form->ShiftSpec.DX = INT32_MAX;
  form->ShiftSpec.DY = INT32_MIN;
  auto f = Make();
  f->Shift00Click(TMenuShift::SE);
  EXPECT_EQ(form->ShiftSpec.DX, INT32_MAX);
  EXPECT_EQ(form->ShiftSpec.DY, INT32_MIN);
}

TEST_F(ShiftFormTest, ControlsWriteTheirFields) {
  form->ShiftSpec = ShiftSpecStru{0, false, 0, 1.0f, false, 1, -1};
  auto f = Make();
  f->Shift_LB1->setCurrentRow(21);
  EXPECT_EQ(form->ShiftSpec.Kind, 21);
  f->Shift_chk1->setChecked(true);
  EXPECT_TRUE(form->ShiftSpec.Complement);
  f->Shift_rbt1->setChecked(true);
  EXPECT_TRUE(form->ShiftSpec.LowestNeighbour);
  f->Shift_rbt2->setChecked(true);
  EXPECT_FALSE(form->ShiftSpec.LowestNeighbour);
  f->Shift_ed1->setValue(-4);
  EXPECT_EQ(form->ShiftSpec.BitShift, -4);
  EXPECT_EQ(Fields(form->ShiftSpec), Fields(ShiftSpecStru{21, true, -4, 1.0f, false, 1, -1}));
}

TEST_F(ShiftFormTest, BumpScaleIsKeptAsAWholeNumber) {
  struct Case {
    double typed;
    float stored;
  } const cases[] = {{2.75, 2.0f}, {1.75, 1.0f}, {0.25, 0.0f}, {4.0, 4.0f}, {3.5, 3.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    form->ShiftSpec = ShiftSpecStru{0, false, 0, 1.0f, false, 1, -1};
    {
      auto f = Make();
      f->Shift_ed2->setValue(c.typed);
      EXPECT_EQ(form->ShiftSpec.BumpScale, c.stored);
    }
    // Made again, the form shows what was kept.
    auto again = Make();
    EXPECT_EQ(again->Shift_ed2->value(), double(c.stored));
    EXPECT_EQ(again->Shift_ed2->text(), QLocale().toString(double(c.stored), 'f', 2));
  }
}

}  // namespace
