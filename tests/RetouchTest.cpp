// The retouch action: the nineteen tools' slots, the strokes of a few tools
// pixel by pixel, PUSH and SMUDGE at the image's edges, "Update on demand"
// with the tool form's buttons, the automatic brush's seed grid in the
// view's overlay, and the way from the action list to a retouched pixel.
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cmath>
#include <vector>

#include "PixelActionFixture.h"
#include "forms/RetouchForm.h"
#include "platform/view/PageView.h"

namespace {

using Form = TBrevantForm;
constexpr int kSoften = 0, kSharpen = 1, kDarken = 3, kHigher = 4, kGray = 11, kNegative = 12, kPush = 15,
              kSmudge = 16, kCloneFixed = 17, kCloneAligned = 18;

class RetouchTest : public PixelActionTest {
protected:
  void SetUp() override {
    PixelActionTest::SetUp();
    SeedRand(7);
    PlainSettings();
    form->BrushSpec = RoundBrush(5);
    form->RtchSpec = RtchSpecStru{6, false, false, false, false, false};
    form->EngineSpec.CurrentAction = amRetouch;
  }

  // A retouch drag through the points, as the page's mouse gives them.
  void Drag(int tool, const std::vector<QPoint>& points) {
    form->RtchSpec.Tool = tool;
    form->RetouchMouseDown(points.front().x(), points.front().y());
    for (size_t i = 1; i < points.size(); ++i) form->RetouchMouseMove(points[i].x(), points[i].y());
    form->RetouchMouseUp(points.back().x(), points.back().y());
  }
  // Along picture row y from column `from` to `to`, a move per column.
  void DragRow(int tool, int from, int to, int y) {
    std::vector<QPoint> points;
    for (int x = from;; x += from < to ? 1 : -1) {
      points.push_back({x, y});
      if (x == to) break;
    }
    Drag(tool, points);
  }

  Plane& Image() { return *form->CurrentDoc.ImageBmp; }
  Plane& Backup() { return *form->CurrentDoc.BackupBmp; }
  Plane& Mask() { return *form->CurrentDoc.MaskBmp; }
  std::vector<uint8_t> BackupBytes() { return {Backup().Bits(), Backup().Bits() + Backup().ByteSize()}; }
  std::vector<uint8_t> ImageBytes() { return {Image().Bits(), Image().Bits() + Image().ByteSize()}; }
  // The picture as it was before, worked on by fn(x, memory row, channel, byte).
  template <class Fn>
  Img BeforeThrough(Fn fn) {
    const int w = Image().Width(), h = Image().Height();
    return Computed(w, h, [&](int x, int r, int c) { return fn(x, r, c, int(Before(x, r)[c])); });
  }
  Img BeforeImg() {
    return BeforeThrough([](int, int, int, int v) { return v; });
  }
};

// ---- The tools' slots ------------------------------------------------------------

// What each tool puts in the slots. A null operation or kSame mode: the slot
// keeps what it held before the prepare step.
constexpr int kSame = -1000;
struct ToolCase {
  const char* caption;
  Form::EngineProc brush;
  PaintModeFn op;
  int mode;
  int adjustKind;  // kSame: untouched
  int amountSign;
  int scheme;
  bool carries;
};
const ToolCase kTools[] = {
    {"Soften", &Form::Filter3x3BrushPixel, &Form::Filter3x3Linear, kSame, kSame, 1, 0, false},
    {"Sharpen", &Form::Filter3x3BrushPixel, &Form::Filter3x3Linear, kSame, kSame, 1, 0, false},
    {"Lighten", &Form::AdjustBrushPixel, &Form::AdjustBrightness, kSame, 0, 1, 0, false},
    {"Darken", &Form::AdjustBrushPixel, &Form::AdjustBrightness, kSame, 0, -1, 0, false},
    {"HIGHER", &Form::DrawPixelColor, PaintModeHigher, 8, kSame, 1, 0, false},
    {"LOWER", &Form::DrawPixelColor, PaintModeLower, 9, kSame, 1, 0, false},
    {"SPREAD", &Form::BrushBlendColor, PaintModeNormal, kSame, kSame, 1, 0, false},
    {"Stretch", &Form::AdjustBrushPixel, &Form::AdjustColorStretch, kSame, 2, 1, 0, false},
    {"Squeez", &Form::AdjustBrushPixel, &Form::AdjustColorStretch, kSame, 2, -1, 0, false},
    {"EQUALIZE", &Form::DrawPixelColor, PaintModeEqualize, 13, kSame, 1, 0, false},
    {"BURN", &Form::DrawPixelColor, PaintModeBurn, 14, kSame, 1, 0, false},
    {"Gray", &Form::RetouchGrayPixel, nullptr, kSame, kSame, 1, 0, false},
    {"Negative", &Form::RetouchNegativePixel, nullptr, kSame, kSame, 1, 0, false},
    {"Intensity", &Form::DrawPixelColor, PaintModeIntensity, 20, kSame, 1, 0, false},
    {"Bump", &Form::DrawPixelColor, PaintModeKeep, -1, kSame, 1, 0, false},
    {"PUSH", &Form::DrawPixelColor, PaintModeNormal, kSame, kSame, 1, 0, true},
    {"SMUDGE", &Form::DrawPixelColor, PaintModeNormal, kSame, kSame, 1, 0, true},
    {"Clone Fixed", &Form::DrawPixelImage, PaintModeNormal, 0, kSame, 1, 9, false},
    {"Clone Aligned", &Form::DrawPixelImage, PaintModeNormal, 0, kSame, 1, 8, false},
};
static_assert(std::size(kTools) == Form::kRetouchToolCount);

TEST_F(RetouchTest, EachToolFillsItsSlotsAndSettings) {
  Open(20, 20);
  const int32_t capacity = Form::One / 4 * 3;
  form->BrushSpec.Capacity = capacity;
  form->FPick = MakeColorStru(10, 20, 30);
  form->RestrictSpec.RestrictionMode = rmGray;
  for (int tool = 0; tool < Form::kRetouchToolCount; ++tool) {
    const ToolCase& c = kTools[tool];
    SCOPED_TRACE(c.caption);
    EXPECT_STREQ(Form::kRetouchTools[tool].Caption, c.caption);
    // What a previous action left in the slots.
    form->PixelOpProc = PaintModeXor;
    PixelOpSpecStru& op = form->PixelOp.Spec;
    op.PaintMode = 5, op.Complement = 1, op.BitShift = 3, op.AdjustKind = 4, op.AdjustOfMax = 0;
    form->LinePointProc = nullptr;
    form->FilterKernel.Coef = {};
    form->RtchSpec.Tool = tool;
    form->PrepareRetouch();

    EXPECT_TRUE(form->BrushPixelProc == c.brush);
    EXPECT_EQ(form->PixelOpProc, c.op ? c.op : PaintModeXor);
    if (c.mode == kSame) {
      EXPECT_EQ(std::tuple(op.PaintMode, int(op.Complement), op.BitShift), std::tuple(5, 1, 3));
    } else {
      EXPECT_EQ(std::tuple(op.PaintMode, int(op.Complement), op.BitShift), std::tuple(c.mode, 0, 0));
    }
    EXPECT_EQ(op.AdjustKind, c.adjustKind == kSame ? 4 : c.adjustKind);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(op.Amount[i], c.amountSign * capacity) << "amount " << i;
    EXPECT_EQ(op.RestrictMode, 0) << "retouch ignores restrictions";
    EXPECT_EQ(op.AdjustOfMax, 1);
    EXPECT_EQ(form->EngineSpec.ColorScheme, c.scheme);
    EXPECT_EQ(form->WorkColor.Color, form->FPick.Color);
    EXPECT_TRUE(form->DabProc == (c.carries ? &Form::RetouchPushDab : &Form::RetouchDab));
    EXPECT_TRUE(form->LinePointProc == (c.carries ? &Form::RetouchPushPoint : nullptr));
    // Soften and Sharpen load their 3x3 preset.
    const int centre = tool == kSoften ? 9 : tool == kSharpen ? 12 : 0;
    const int divisor = tool == kSoften ? 17 : tool == kSharpen ? 4 : form->FilterKernel.Divisor;
    EXPECT_EQ(form->FilterKernel.Coef[4], centre);
    EXPECT_EQ(form->FilterKernel.Divisor, divisor);
  }
}

TEST_F(RetouchTest, TheFormsFlagsBecomeTheStrokesState) {
  Open(20, 20);
  struct Case {
    bool moveColor, pickJittered, wrap, onDemand;
    bool pickUnderDab;
  };
  const Case cases[] = {
      {false, false, false, false, false}, {false, true, true, true, false},
      {true, false, false, true, false},    {true, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.moveColor << c.pickJittered << c.wrap << c.onDemand);
    form->RtchSpec = RtchSpecStru{6, c.moveColor, c.pickJittered, false, c.wrap, c.onDemand};
    form->PrepareRetouch();
    EXPECT_EQ(form->Stroke.PickUnderDab, c.pickUnderDab) << "\"Pick jitterd\" only with \"Move color\"";
    EXPECT_EQ(form->Stroke.TileWrap, c.wrap);
    EXPECT_EQ(form->RetouchState.PickAtStart, !c.moveColor);
    EXPECT_EQ(form->RetouchState.SnapshotPerStroke, !c.onDemand);
  }
}

// ---- Strokes, pixel by pixel ---------------------------------------------------

TEST_F(RetouchTest, DarkenAtFullCapacityTurnsFullyStrokedPixelsBlack) {
  OpenPattern(41, 30);
  DragRow(kDarken, 6, 34, 12);
  const StrokeCheck s =
      CheckStroke(Image(), Mask(), BeforeThrough([](int, int, int, int) { return 0; }), BeforeImg());
  EXPECT_EQ(s.differences, "");
  EXPECT_GT(s.covered, 100);
  EXPECT_EQ(Uncommitted(41, 30), "") << "a stroke commits";
}

// The soften tool is the 3x3 "Soften" preset under the brush: it reads the
// backup through the filter kinds, which must be bound to this window.
TEST_F(RetouchTest, SoftenUnderTheBrushIsTheWholeImageSoftenPreset) {
  OpenPattern(41, 30);
  form->FilterKernel.WrapBorder = 0;
  form->LoadFilter3x3Preset(0);
  form->FilterASpec.Wrap = false;
  form->ImgFlt3Click();
  const Img whole = FromPlane(Image());
  OpenPattern(41, 30);
  Form::Filter3x3Work = {};  // as if the 3x3 action had never been prepared
  DragRow(kSoften, 6, 34, 12);
  const StrokeCheck s = CheckStroke(Image(), Mask(), whole, BeforeImg());
  EXPECT_EQ(s.differences, "");
  EXPECT_GT(s.covered, 100);
}

// Gray and Negative write all three channels whatever the channels of
// interest, held to the channel limits.
TEST_F(RetouchTest, GrayAndNegativeWriteAllChannelsWithinTheLimits) {
  struct Case {
    const char* name;
    int tool;
    uint8_t pixel[3];
    ColorStru low, high;
    bool channels[3];
    uint8_t want[3];
  };
  const Case cases[] = {
      {"gray of pure red", kGray, {0, 0, 255}, MakeColorStru(0, 0, 0), MakeColorStru(255, 255, 255),
       {true, true, true}, {255, 255, 255}},
      {"gray, red channel alone", kGray, {0, 0, 255}, MakeColorStru(0, 0, 0), MakeColorStru(255, 255, 255),
       {false, false, true}, {255, 255, 255}},
      {"gray within limits", kGray, {0, 0, 255}, MakeColorStru(0, 0, 0), MakeColorStru(200, 255, 100),
       {true, true, true}, {200, 255, 100}},
      {"gray raised to low limits", kGray, {10, 20, 30}, MakeColorStru(40, 0, 50), MakeColorStru(255, 255, 255),
       {true, true, true}, {40, 30, 50}},
      {"negative", kNegative, {0, 100, 255}, MakeColorStru(0, 0, 0), MakeColorStru(255, 255, 255),
       {true, false, false}, {255, 155, 0}},
      {"negative within limits", kNegative, {0, 100, 255}, MakeColorStru(20, 0, 20), MakeColorStru(250, 140, 255),
       {true, true, true}, {250, 140, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFilled(30, 20, c.pixel);
    form->LPick = c.low;
    form->HPick = c.high;
    form->ChannelSpec = ChannelSpecStru{c.channels[0], c.channels[1], c.channels[2], 0, 0, 0};
    DragRow(c.tool, 5, 25, 10);
    const StrokeCheck s = CheckStroke(Image(), Mask(), BeforeThrough([&](int, int, int ch, int) {
                                        return int(c.want[ch]);
                                      }),
                                      BeforeImg());
    EXPECT_EQ(s.differences, "");
    EXPECT_GT(s.covered, 50);
  }
}

// "HIGHER" keeps the higher of the pixel and the colour picked under the
// click; with "Move color" the colour is picked again at every move.
TEST_F(RetouchTest, HigherWithStartColorPaintsOnlyWhereThePickedColourIsHigher) {
  // Columns 0..19 at 120, 20..39 at 50, 40..59 at 200; the drag starts on 120.
  const auto band = [](int x) { return x < 20 ? 120 : x < 40 ? 50 : 200; };
  for (bool moveColor : {false, true}) {
    SCOPED_TRACE(moveColor ? "Move color" : "Start color");
    Open(60, 20);
    FillBytes(Image(), [&](int x, int, int) { return band(x); });
    form->CommitImage();
    Snapshot();
    form->RtchSpec.MoveColor = moveColor;
    DragRow(kHigher, 5, 55, 10);
    if (!moveColor) {
      const StrokeCheck s = CheckStroke(Image(), Mask(), BeforeThrough([&](int, int, int, int v) {
                                          return std::max(v, 120);
                                        }),
                                        BeforeImg());
      EXPECT_EQ(s.differences, "");
      EXPECT_GT(s.covered, 150);
    } else {
      // Each move picks the band under it: the middle of the low band
      // stays low.
      for (int x : {10, 30, 50}) EXPECT_EQ(Image().PictureRow(10)[3 * x], band(x)) << "column " << x;
    }
  }
}

// ---- PUSH and SMUDGE --------------------------------------------------------------

// From each corner a stroke picks up a piece that the image cuts, and moves
// along the edges (the carry taken again at every move with "Move color"):
// on a flat picture of an odd width (rows padded) nothing but the picture's
// own colour may be carried, and nothing is read or written outside it.
TEST_F(RetouchTest, PushAndSmudgeAtEachCornerCarryOnlyWhatLiesInside) {
  const int w = 25, h = 17;
  const QPoint corners[] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
  for (int tool : {kPush, kSmudge})
    for (bool moveColor : {false, true})
      for (const QPoint& corner : corners) {
        SCOPED_TRACE(testing::Message() << (tool == kPush ? "PUSH" : "SMUDGE") << (moveColor ? " move" : " start")
                                        << " from (" << corner.x() << ", " << corner.y() << ")");
        const uint8_t flat[3] = {30, 140, 220};
        OpenFilled(w, h, flat);
        form->BrushSpec = RoundBrush(9, Form::One / 2);
        form->RtchSpec.MoveColor = moveColor;
        const int dx = corner.x() == 0 ? 1 : -1, dy = corner.y() == 0 ? 1 : -1;
        std::vector<QPoint> points;
        for (int k = 0; k <= 8; ++k) points.push_back(corner + QPoint(dx * k, 0));  // along the edge
        for (int k = 1; k <= 6; ++k) points.push_back(corner + QPoint(dx * 8, dy * k));  // inwards
        for (int k = 7; k >= 0; --k) points.push_back(corner + QPoint(dx * k, dy * 6));
        for (int k = 5; k >= 0; --k) points.push_back(corner + QPoint(0, dy * k));  // back to the corner
        Drag(tool, points);
        EXPECT_EQ(FirstDifferent(w, h, flat), "");
        EXPECT_EQ(Image().Padding(), 1);
        EXPECT_EQ(form->Piece.Rgb, nullptr) << "released at mouse up";
      }
}

// With "Move color" every move takes the piece up again around the point,
// moved inside the picture where the point is near an edge. On 50 x 40 a
// size-9 brush pressed at (25, 20) makes a piece of 24 x 24 (the dab box,
// 6 either side of the press, grown by half the size and 2); its corner is
// the point less 12, held to columns 0..26 and memory rows 0..16. Every
// pixel tells its column (blue) and memory row (green).
TEST_F(RetouchTest, PushCarriesThePieceAroundEachMoveHeldInsideAtTheEdges) {
  struct Case {
    QPoint to;       // picture point of the move
    int column, row;  // the piece's corner in the backup: column, memory row
  };
  const Case cases[] = {
      {{49, 20}, 26, 7}, {{48, 20}, 26, 7}, {{25, 0}, 13, 16}, {{49, 0}, 26, 16}, {{0, 39}, 0, 0}, {{30, 15}, 18, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "move to (" << c.to.x() << ", " << c.to.y() << ")");
    Open(50, 40);
    FillBytes(Image(), [](int x, int r, int ch) { return ch == 0 ? 5 * x : ch == 1 ? 6 * r : 77; });
    form->CommitImage();
    form->BrushSpec = RoundBrush(9);
    form->RtchSpec.MoveColor = true;
    form->RtchSpec.Tool = kPush;
    form->RetouchMouseDown(25, 20);
    form->RetouchMouseMove(c.to.x(), c.to.y());
    ASSERT_NE(form->Piece.Rgb, nullptr);
    const Plane& piece = *form->Piece.Rgb;
    ASSERT_EQ(piece.Width(), 24);
    ASSERT_EQ(piece.Height(), 24);
    std::string wrong;
    for (int r = 0; r < 24 && wrong.empty(); ++r)
      for (int x = 0; x < 24 && wrong.empty(); ++x)
        for (int ch = 0; ch < 3; ++ch)
          if (piece.Row(r)[3 * x + ch] != Backup().Row(c.row + r)[3 * (c.column + x) + ch]) {
            wrong = ByteDifference(x, r, ch, piece.Row(r)[3 * x + ch], Backup().Row(c.row + r)[3 * (c.column + x) + ch]);
            break;
          }
    EXPECT_EQ(wrong, "");
    form->RetouchMouseUp(c.to.x(), c.to.y());
  }
}

// PUSH lays the piece down unchanged all along; SMUDGE takes up what it
// laid down, so the carried colour turns into the picture's as it goes.
TEST_F(RetouchTest, SmudgeChangesTheCarriedColourAsItGoesAndPushDoesNot) {
  int redAtEnd[2] = {0, 0};
  for (int tool : {kPush, kSmudge}) {
    SCOPED_TRACE(tool == kPush ? "PUSH" : "SMUDGE");
    const uint8_t blue[3] = {255, 0, 0};
    OpenFilled(80, 20, blue);
    // A red block under the press.
    for (int r = 5; r < 15; ++r)
      for (int x = 5; x < 15; ++x) std::memcpy(Image().Row(r) + 3 * x, "\0\0\xff", 3);
    form->CommitImage();
    form->BrushSpec = RoundBrush(9, Form::One / 2);
    std::vector<QPoint> points;
    for (int x = 10; x <= 70; x += 3) points.push_back({x, 10});
    form->RtchSpec.Tool = tool;
    form->RetouchMouseDown(points[0].x(), points[0].y());
    const Plane* piece = form->Piece.Rgb.get();
    ASSERT_NE(piece, nullptr);
    for (size_t i = 1; i < points.size(); ++i) {
      form->RetouchMouseMove(points[i].x(), points[i].y());
      EXPECT_EQ(form->Piece.Rgb.get(), piece) << "one piece for the whole stroke";
    }
    form->RetouchMouseUp(70, 10);
    EXPECT_EQ(form->Piece.Rgb, nullptr);
    redAtEnd[tool == kSmudge] = Image().PictureRow(10)[3 * 70 + 2];
  }
  EXPECT_GT(redAtEnd[0], 200) << "PUSH carries the red block to the end";
  EXPECT_LT(redAtEnd[1], 60) << "SMUDGE has given the red away on the way";
}

// ---- Cloning -------------------------------------------------------------------------

TEST_F(RetouchTest, CloneToolsNeedASourceAndCopyFromIt) {
  for (int tool : {kCloneFixed, kCloneAligned}) {
    SCOPED_TRACE(tool == kCloneFixed ? "Clone Fixed" : "Clone Aligned");
    OpenPattern(40, 30);
    form->ClearCloneSource();
    shown.clear();
    const int undo = UndoCount();
    DragRow(tool, 10, 20, 15);
    EXPECT_EQ(CountShown(msgNoCloneSource), 1);
    EXPECT_EQ(Changed(40, 0, 29), "");
    EXPECT_EQ(UndoCount(), undo);
    EXPECT_EQ(form->CurDoc->MouseState, msIdle);

    // With a source two columns to the left, the stroke copies the picture
    // from there.
    form->CloneSource = CloneSourceStru{8, 15, form->CurDoc->Stride24, false, form->CurrentDoc.BackupBmp,
                                        form->CurrentDoc.BackupBits};
    DragRow(tool, 10, 20, 15);
    const StrokeCheck s = CheckStroke(Image(), Mask(), BeforeThrough([&](int x, int r, int c, int v) {
                                        return x >= 2 ? int(Before(x - 2, r)[c]) : v;
                                      }),
                                      BeforeImg());
    EXPECT_EQ(s.differences, "");
    EXPECT_GT(s.covered, 40);
    EXPECT_EQ(CountShown(msgNoCloneSource), 1);
  }
}

// ---- Update on demand and the tool form's buttons ---------------------------------

TEST_F(RetouchTest, UpdateOnDemandKeepsTheBackupUntilUpdate) {
  OpenPattern(40, 30);
  TMenuRtch tool(form.get(), nullptr);
  tool.Rtch_chk4->setChecked(true);
  ASSERT_TRUE(form->RtchSpec.UpdateOnDemand);
  const std::vector<uint8_t> backup = BackupBytes();
  const int undo = UndoCount();
  const int strokes = form->UndoRings[size_t(form->DocTable.CurrentSlot)].StrokeCounter;
  DragRow(kDarken, 5, 30, 10);
  DragRow(kNegative, 5, 30, 20);
  EXPECT_NE(Changed(40, 0, 29), "") << "the strokes paint";
  EXPECT_EQ(BackupBytes(), backup);
  EXPECT_EQ(UndoCount(), undo);
  EXPECT_EQ(form->UndoRings[size_t(form->DocTable.CurrentSlot)].StrokeCounter, strokes);

  // "Restore" drops the strokes.
  QTest::mouseClick(tool.RtchRestore, Qt::LeftButton);
  EXPECT_EQ(ImageBytes(), backup);
  EXPECT_EQ(UndoCount(), undo);

  // "Update" commits them, with a snapshot of the picture before.
  DragRow(kDarken, 5, 30, 10);
  const std::vector<uint8_t> painted = ImageBytes();
  QTest::mouseClick(tool.RtchUpdt_btn, Qt::LeftButton);
  EXPECT_EQ(BackupBytes(), painted);
  EXPECT_EQ(UndoCount(), undo + 1);
  form->Undo();
  EXPECT_EQ(BackupBytes(), backup);
}

TEST_F(RetouchTest, ClearFillsTheImageWithTheBackgroundAndLeavesTheBackup) {
  OpenPattern(40, 30);
  TMenuRtch tool(form.get(), nullptr);
  tool.Rtch_chk4->setChecked(true);
  form->BPick = MakeColorStru(9, 99, 199);
  const std::vector<uint8_t> backup = BackupBytes();
  const int undo = UndoCount();
  QTest::mouseClick(tool.RtchClear, Qt::LeftButton);
  const uint8_t background[3] = {9, 99, 199};
  EXPECT_EQ(FirstDifferent(40, 30, background), "");
  EXPECT_EQ(BackupBytes(), backup);
  EXPECT_EQ(UndoCount(), undo);
  QTest::mouseClick(tool.RtchRestore, Qt::LeftButton);
  EXPECT_EQ(ImageBytes(), backup);
  // Cleared and updated: the background is the picture, the old one a snapshot.
  QTest::mouseClick(tool.RtchClear, Qt::LeftButton);
  QTest::mouseClick(tool.RtchUpdt_btn, Qt::LeftButton);
  EXPECT_EQ(BackupBytes(), ImageBytes());
  EXPECT_EQ(UndoCount(), undo + 1);
}

// ---- The tool form -------------------------------------------------------------------

class RetouchFormTest : public ToolFormTest<TMenuRtch> {
protected:
  // On the indicator: a click beside the caption does not hit the button.
  static void Tick(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }
  static std::tuple<int, bool, bool, bool, bool, bool> Fields(const RtchSpecStru& s) {
    return {s.Tool, s.MoveColor, s.PickJittered, s.AbrushWatch, s.WrapFH, s.UpdateOnDemand};
  }
};

TEST_F(RetouchFormTest, ListsTheNineteenTools) {
  auto tool = Make();
  ExpectListItems(tool->Rtch_LB1, 19,
                  {{0, "Soften"}, {1, "Sharpen"}, {2, "Lighten"}, {3, "Darken"}, {4, "HIGHER"}, {5, "LOWER"},
                   {6, "SPREAD"}, {7, "Stretch"}, {8, "Squeez"}, {9, "EQUALIZE"}, {10, "BURN"}, {11, "Gray"},
                   {12, "Negative"}, {13, "Intensity"}, {14, "Bump"}, {15, "PUSH"}, {16, "SMUDGE"},
                   {17, "Clone Fixed"}, {18, "Clone Aligned"}});
  EXPECT_EQ(tool->Rtch_btn1->text(), "Start color");
  EXPECT_EQ(tool->Rtch_btn2->text(), "Move color");
  EXPECT_EQ(tool->Rtch_chk2->text(), "Pick jitterd");
  EXPECT_EQ(tool->Rtch_chk1->text(), "Abrush watch");
  EXPECT_EQ(tool->Rtch_chk3->text(), "Wrap FH");
  EXPECT_EQ(tool->Rtch_chk4->text(), "Update on demand");
  EXPECT_EQ(TBrevantForm::WidgetTag(tool->RtchClear), 0);
  EXPECT_EQ(TBrevantForm::WidgetTag(tool->RtchUpdt_btn), 1);
  EXPECT_EQ(TBrevantForm::WidgetTag(tool->RtchRestore), 2);
}

// Each handler writes the whole of its share of the group, so a form that
// wrote back while filling its controls would lose the later ones.
TEST_F(RetouchFormTest, MadeFormShowsTheGroupAndWritesNothingBack) {
  const RtchSpecStru cases[] = {
      {6, false, true, false, false, false}, {0, true, true, true, true, true},
      {18, true, false, false, true, false}, {15, false, false, true, false, true},
  };
  for (const RtchSpecStru& c : cases) {
    SCOPED_TRACE(testing::Message() << "tool " << c.Tool << " move " << c.MoveColor << " pick " << c.PickJittered);
    form->RtchSpec = c;
    auto tool = Make();
    EXPECT_EQ(Fields(form->RtchSpec), Fields(c));
    EXPECT_EQ(TBrevantForm::SelectedListIndex(tool->Rtch_LB1, false), c.Tool);
    EXPECT_EQ(tool->Rtch_btn2->isChecked(), c.MoveColor);
    EXPECT_EQ(tool->Rtch_btn1->isChecked(), !c.MoveColor);
    EXPECT_EQ(tool->Rtch_chk2->isChecked(), c.PickJittered);
    EXPECT_EQ(tool->Rtch_chk2->isEnabled(), c.MoveColor);
    EXPECT_EQ(tool->Rtch_chk1->isChecked(), c.AbrushWatch);
    EXPECT_EQ(tool->Rtch_chk3->isChecked(), c.WrapFH);
    EXPECT_EQ(tool->Rtch_chk4->isChecked(), c.UpdateOnDemand);
    EXPECT_EQ(tool->RtchUpdt_btn->isEnabled(), c.UpdateOnDemand);
    EXPECT_EQ(tool->RtchRestore->isEnabled(), c.UpdateOnDemand);
    EXPECT_TRUE(tool->RtchClear->isEnabled());
  }
}

TEST_F(RetouchFormTest, ClicksWriteTheirFields) {
  form->RtchSpec = RtchSpecStru{6, true, false, false, false, false};
  auto tool = Make();
  tool->show();
  QListWidgetItem* item = tool->Rtch_LB1->item(16);
  tool->Rtch_LB1->scrollToItem(item);
  QTest::mouseClick(tool->Rtch_LB1->viewport(), Qt::LeftButton, {}, tool->Rtch_LB1->visualItemRect(item).center());
  EXPECT_EQ(form->RtchSpec.Tool, 16);
  Tick(tool->Rtch_chk2);
  EXPECT_TRUE(form->RtchSpec.PickJittered);
  Tick(tool->Rtch_chk1);
  EXPECT_TRUE(form->RtchSpec.AbrushWatch);
  Tick(tool->Rtch_chk3);
  EXPECT_TRUE(form->RtchSpec.WrapFH);
  Tick(tool->Rtch_chk4);
  EXPECT_TRUE(form->RtchSpec.UpdateOnDemand);
  EXPECT_TRUE(tool->RtchUpdt_btn->isEnabled());
  EXPECT_TRUE(tool->RtchRestore->isEnabled());
  Tick(tool->Rtch_chk4);
  EXPECT_FALSE(form->RtchSpec.UpdateOnDemand);
  EXPECT_FALSE(tool->RtchUpdt_btn->isEnabled());
  EXPECT_FALSE(tool->RtchRestore->isEnabled());

  // "Start color" disables "Pick jitterd" and keeps its value; it cannot be
  // ticked then.
  Tick(tool->Rtch_btn1);
  EXPECT_FALSE(form->RtchSpec.MoveColor);
  EXPECT_FALSE(tool->Rtch_chk2->isEnabled());
  EXPECT_TRUE(form->RtchSpec.PickJittered);
  Tick(tool->Rtch_chk2);
  EXPECT_TRUE(form->RtchSpec.PickJittered);
  EXPECT_TRUE(tool->Rtch_chk2->isChecked());
  Tick(tool->Rtch_btn2);
  EXPECT_TRUE(form->RtchSpec.MoveColor);
  EXPECT_TRUE(tool->Rtch_chk2->isEnabled());
}

// The buttons act on the current image: with none open they do nothing.
TEST_F(RetouchFormTest, ButtonsDoNothingWithoutAnImage) {
  form->CloseAllPages();
  ASSERT_FALSE(form->HasImage());
  form->RtchSpec.UpdateOnDemand = true;
  auto tool = Make();
  tool->show();
  for (QPushButton* b : {tool->RtchClear, tool->RtchUpdt_btn, tool->RtchRestore}) {
    SCOPED_TRACE(b->text().toStdString());
    ASSERT_TRUE(b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_FALSE(form->HasImage());
  }
  EXPECT_TRUE(shown.empty());
}

// ---- The automatic brush's seed grid ----------------------------------------------------

class RetouchGridTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    ShowWithBlankPage(60, 40);
    FillBytes(*form->CurrentDoc.ImageBmp, [](int x, int y, int c) { return (x * 7 + y * 3 + c * 50) & 255; });
    form->CommitImage();
  }
  PageView* View() { return form->CurDoc->View; }
  QImage Screen() { return View()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  std::vector<uint8_t> Planes() {
    const Plane& i = *form->CurrentDoc.ImageBmp;
    const Plane& b = *form->CurrentDoc.BackupBmp;
    std::vector<uint8_t> v(i.Bits(), i.Bits() + i.ByteSize());
    v.insert(v.end(), b.Bits(), b.Bits() + b.ByteSize());
    return v;
  }
  // The screen rows (or columns) that differ from `plain` inside the
  // picture's span of bitmap row (column) `k`.
  std::vector<int> DifferentLines(const QImage& now, const QImage& plain, bool rows, int k) {
    const double zoom = View()->Zoom() * 0.01;
    const QPointF at = View()->BitmapToScreen(QPointF(rows ? 0 : k, rows ? k : 0));
    std::vector<int> lines;
    for (int d = 0; d < int(std::lround(zoom)); ++d) {
      const int s = int(std::lround((rows ? at.y() : at.x()))) + d;
      // Along the middle of a bitmap pixel that is on no line of the other
      // direction.
      const QPointF off = View()->BitmapToScreen(QPointF(5.5, 5.5));
      const QPoint p = rows ? QPoint(int(off.x()), s) : QPoint(s, int(off.y()));
      if (now.pixel(p) != plain.pixel(p)) lines.push_back(d);
    }
    return lines;
  }
  void ExpectGrid(const QImage& plain, int spacing, const char* when) {
    SCOPED_TRACE(when);
    const QImage now = Screen();
    for (bool rows : {true, false})
      for (int k = 0; k < (rows ? 40 : 60); ++k) {
        const bool line = k % (spacing + 1) == 0;
        const std::vector<int> differ = DifferentLines(now, plain, rows, k);
        EXPECT_EQ(differ.size(), line ? 1u : 0u) << (rows ? "row " : "column ") << k << " at zoom " << View()->Zoom();
      }
  }
};

TEST_F(RetouchGridTest, TheGridShowsOverThePageAndHidesExactlyWhatShows) {
  for (double zoom : {100.0, 400.0}) {
    SCOPED_TRACE(testing::Message() << "zoom " << zoom);
    View()->SetZoom(zoom);
    View()->SetViewOrigin(0, 0);
    const QImage plain = Screen();
    const std::vector<uint8_t> planes = Planes();
    form->ShowAutoBrushGrid(10);
    EXPECT_EQ(form->CurDoc->PreviewState, 1);
    EXPECT_EQ(form->CurDoc->GridSpacing, 10);
    ExpectGrid(plain, 10, "shown");
    form->ShowAutoBrushGrid(10);  // a second drawing does not take it away
    form->ShowAutoBrushGrid(4);   // nor does it change it while it shows
    ExpectGrid(plain, 10, "shown twice");
    form->ChangeAutoBrushGrid(20);
    EXPECT_EQ(form->CurDoc->GridSpacing, 20);
    ExpectGrid(plain, 20, "changed");
    // The dialog's spacing is not the one shown: hiding takes away what shows.
    form->ABrushSpec.Grid = 33;
    form->HideAutoBrushGrid();
    EXPECT_EQ(form->CurDoc->PreviewState, 0);
    EXPECT_EQ(Screen(), plain);
    form->ChangeAutoBrushGrid(5);  // hidden: nothing to change
    EXPECT_EQ(Screen(), plain);
    EXPECT_EQ(Planes(), planes) << "the grid is never drawn into a plane";
  }
}

TEST_F(RetouchGridTest, ChangingTheActionRemovesTheGrid) {
  ClickAction(7);
  const QImage plain = Screen();
  form->ShowAutoBrushGrid(10);
  ASSERT_NE(Screen(), plain);
  ClickAction(0);
  EXPECT_EQ(form->CurDoc->PreviewState, 0);
  EXPECT_EQ(Screen(), plain);
}

// While the grid shows, a retouch drag is the automatic brush's stroke: a
// band of its stroke style. A release where the press was renders nothing
// and the brush is free hand again.
TEST_F(RetouchGridTest, ADragOverTheGridIsABandOfTheStrokeStyle) {
  form->EngineSpec.CurrentAction = amRetouch;
  form->RtchSpec = RtchSpecStru{3, false, false, false, false, false};
  const std::vector<uint8_t> planes = Planes();
  const struct {
    int style, state;
  } cases[] = {{0, msLine}, {1, msCircleF}, {2, msRectF}, {3, msLine}};
  for (const auto& c : cases) {
    form->P11Abrush->trigger();
    ASSERT_EQ(form->CurDoc->PreviewState, 1);
    form->ABrushSpec.StrokeStyle = c.style;
    form->RetouchMouseDown(10, 10);
    EXPECT_EQ(form->CurDoc->MouseState, c.state) << "style " << c.style;
    form->RetouchMouseUp(10, 10);
    EXPECT_EQ(form->CurDoc->MouseState, msIdle);
    EXPECT_TRUE(form->P11Hand->isChecked());
  }
  EXPECT_EQ(Planes(), planes);
}

// The press decides what the release ends: a stroke begun before the grid
// showed is committed as a stroke, and a band begun over the grid stays a
// band that paints nothing when the grid goes away before the release.
TEST_F(RetouchGridTest, TheReleaseEndsWhatThePressBegan) {
  form->EngineSpec.CurrentAction = amRetouch;
  form->RtchSpec = RtchSpecStru{3, false, false, false, false, false};
  form->BrushSpec = RoundBrush(5);
  form->ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
  const Plane& img = *form->CurrentDoc.ImageBmp;
  const Plane& backup = *form->CurrentDoc.BackupBmp;

  form->RetouchMouseDown(10, 10);
  form->RetouchMouseMove(30, 10);
  form->ShowAutoBrushGrid(10);
  form->RetouchMouseUp(30, 10);
  EXPECT_EQ(form->CurDoc->MouseState, msIdle);
  EXPECT_NE(img.PictureRow(10)[3 * 20], uint8_t((20 * 7 + 10 * 3) & 255)) << "the stroke darkened";
  EXPECT_EQ(std::memcmp(img.Bits(), backup.Bits(), img.ByteSize()), 0) << "the stroke was committed";

  const std::vector<uint8_t> planes = Planes();
  form->RetouchMouseDown(10, 20);
  ASSERT_EQ(form->CurDoc->MouseState, msLine);
  form->HideAutoBrushGrid();
  form->RetouchMouseUp(40, 20);
  EXPECT_EQ(form->CurDoc->MouseState, msIdle);
  EXPECT_EQ(Planes(), planes);
}

// ---- From the action list to the pixel ---------------------------------------------------

class RetouchRoadTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    ShowWithBlankPage(60, 40);
    form->BrushSpec = RoundBrush(5);
    form->ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
    View()->SetZoom(100);
    form->ViewSpec.Zoom = 100;
  }
  PageView* View() { return form->CurDoc->View; }
  QPoint At(int bx, int by) { return ScreenOf(View(), bx, by); }
};

TEST_F(RetouchRoadTest, TheRetouchEntryShowsItsFormAndADragRetouches) {
  ClickAction(7);
  auto* tool = qobject_cast<TMenuRtch*>(form->PanelState.ToolForm);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->parentWidget(), form->APageAction);
  QListWidgetItem* darken = tool->Rtch_LB1->item(kDarken);
  tool->Rtch_LB1->scrollToItem(darken);
  QTest::mouseClick(tool->Rtch_LB1->viewport(), Qt::LeftButton, {}, tool->Rtch_LB1->visualItemRect(darken).center());
  ASSERT_EQ(form->RtchSpec.Tool, kDarken);

  const int undo = form->UndoRings[size_t(form->DocTable.CurrentSlot)].Count;
  QWidget* vp = View()->viewport();
  QTest::mousePress(vp, Qt::LeftButton, {}, At(10, 20));
  for (int x = 12; x <= 50; x += 2) {
    QMouseEvent move(QEvent::MouseMove, At(x, 20), vp->mapToGlobal(At(x, 20)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &move);
  }
  QTest::mouseRelease(vp, Qt::LeftButton, {}, At(50, 20));
  // White turned black under the stroke, committed, with the first
  // stroke's snapshot.
  const Plane& img = *form->CurrentDoc.ImageBmp;
  for (int x = 10; x <= 50; x += 5) EXPECT_EQ(img.PictureRow(20)[3 * x], 0) << "column " << x;
  EXPECT_EQ(img.PictureRow(5)[3 * 30], 255);
  EXPECT_EQ(std::memcmp(img.Bits(), form->CurrentDoc.BackupBmp->Bits(), img.ByteSize()), 0);
  EXPECT_EQ(form->UndoRings[size_t(form->DocTable.CurrentSlot)].Count, undo + 1);
  EXPECT_EQ(form->CurDoc->MouseState, msIdle);
}

}  // namespace
