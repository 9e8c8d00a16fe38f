// Cell painting: the cells' strokes against the ordinary stroke, the pattern's
// gap, turn and colour exchange, the displacement maps and their square at
// the image's edges, cell sets saved and loaded (damaged ones refused or
// brought into range), the tool form, and the way from the action list to a
// painted pixel.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <cmath>
#include <numbers>
#include <vector>

#include "PixelActionFixture.h"
#include "forms/CellsForm.h"
#include "forms/LoadCellsForm.h"
#include "forms/UserSaveForm.h"
#include "platform/view/PageView.h"

namespace {

constexpr int kCells = CellsStru::kCells;

class CellsTest : public PixelActionTest {
protected:
  void SetUp() override {
    PixelActionTest::SetUp();
    SeedRand(11);
    PlainSettings();
    form->EngineSpec.CurrentAction = amAPaint;
    form->SetToolDefaults(14, true);
    form->Cells.CellEnabled.fill(0);
    form->Cells.CellBrush.fill(RoundBrush(3));
    form->Cells.CellColor.fill(0x000000);
  }

  // A cell drag through the points, as the page's mouse gives them.
  void Drag(const std::vector<QPoint>& points) {
    form->Stroke.NewStroke = true;
    form->APaintStrokeBegin();
    form->APaintMouseDown(points.front().x(), points.front().y(), {});
    for (size_t i = 1; i < points.size(); ++i) form->APaintStrokeMove(points[i].x(), points[i].y());
    form->APaintStrokeEnd(points.back().x(), points.back().y());
  }

  void Enable(std::initializer_list<int> cells) {
    for (int i : cells) form->Cells.CellEnabled[size_t(i)] = 1;
  }

  // Whether the picture pixel (x, y) (y down) is no longer white.
  bool Painted(int x, int y) const {
    const uint8_t* p = form->CurrentDoc.ImageBmp->PictureRow(y) + 3 * x;
    return p[0] != 255 || p[1] != 255 || p[2] != 255;
  }

  // A round brush as the brush dialog would have stored it.
  static BrushSpecStru ValidBrush(int size) {
    BrushSpecStru b = RoundBrush(size);
    ClampBrushSpec(b);
    return b;
  }

  std::vector<uint8_t> ImageBytes() const {
    const Plane& p = *form->CurrentDoc.ImageBmp;
    return {p.Bits(), p.Bits() + p.ByteSize()};
  }

  static QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
};

const uint8_t kWhite[3] = {255, 255, 255};

// ---- The cells' strokes -------------------------------------------------------------

// Cell 4 alone, with no effect, is the ordinary brush stroke with its brush
// and colour, whatever the main brush and the foreground are; the main brush
// is the same after the stroke.
TEST_F(CellsTest, TheCentreCellAloneIsTheOrdinaryStrokeWithItsBrushAndColour) {
  const std::vector<QPoint> path = {{10, 12}, {14, 13}, {20, 17}, {27, 16}, {33, 22}};
  BrushSpecStru cellBrush = ValidBrush(7);
  cellBrush.Capacity = TBrevantForm::One / 2;
  const TColor cellColour = 0xF08020;  // the foreground of the ordinary stroke

  OpenPattern(48, 36);
  form->BrushSpec = cellBrush;
  form->FPick = MakeColorStru(0xF0, 0x80, 0x20);
  form->DrawSpec = DrawSpecStru{};
  form->Stroke.NewStroke = true;
  form->PrepareDraw();
  form->StrokeBegin(path[0].x(), path[0].y());
  for (size_t i = 1; i < path.size(); ++i) form->StrokeMove(path[i].x(), path[i].y());
  form->StrokeEnd(path.back().x(), path.back().y());
  const std::vector<uint8_t> ordinary = ImageBytes();
  ASSERT_FALSE(Changed(48, 0, 35).empty()) << "the ordinary stroke paints";

  OpenPattern(48, 36);
  const BrushSpecStru main = RoundBrush(15);
  form->BrushSpec = main;
  form->FPick = MakeColorStru(0, 255, 0);
  Enable({4});
  form->Cells.CellBrush[4] = cellBrush;
  form->Cells.CellColor[4] = cellColour;
  Drag(path);
  EXPECT_EQ(ImageBytes(), ordinary);
  EXPECT_EQ(form->BrushSpec, main);
  EXPECT_TRUE(Uncommitted(48, 36).empty()) << Uncommitted(48, 36);
}

// Gap 10 with all nine cells: nine parallel strokes 10 pixels apart in both
// directions, and nothing between them.
TEST_F(CellsTest, AGapOfTenGivesNineStrokesTenPixelsApart) {
  OpenFilled(100, 80, kWhite);
  Enable({0, 1, 2, 3, 4, 5, 6, 7, 8});
  form->APaintSpec.Gap = 10;
  Drag({{40, 40}, {45, 40}, {50, 40}});
  for (int i = 0; i < kCells; ++i) {
    const int ox = (i % 3 - 1) * 10, oy = (i / 3 - 1) * 10;
    SCOPED_TRACE("cell " + std::to_string(i));
    for (int x = 40; x <= 50; ++x) EXPECT_TRUE(Painted(x + ox, 40 + oy)) << "x " << x;
  }
  for (int y : {25, 35, 45, 55})
    for (int x = 20; x <= 70; ++x) EXPECT_FALSE(Painted(x, y)) << x << "," << y;
  for (int y = 28; y <= 52; ++y) {
    EXPECT_FALSE(Painted(27, y)) << "left of the strokes, row " << y;
    EXPECT_FALSE(Painted(63, y)) << "right of the strokes, row " << y;
  }
}

// The pattern turns by the angle at every move, counter-clockwise on the
// screen, and starts again at 0 once it reaches 360.
TEST_F(CellsTest, TheTurnIsCounterClockwiseAndComesBackToZeroAfterAFullCircle) {
  OpenFilled(100, 80, kWhite);
  form->APaintSpec.Gap = 20;
  form->APaintSpec.RotateCells = true;
  form->APaintSpec.RotateAngle = 90;
  Enable({5});  // 20 pixels right of the pointer
  Drag({{50, 40}, {51, 40}});
  EXPECT_TRUE(Painted(51, 20)) << "a quarter turn puts the right cell above";
  EXPECT_FALSE(Painted(71, 40));

  form->APaintSpec.RotateAngle = 10;
  form->Stroke.NewStroke = true;
  form->APaintStrokeBegin();
  form->APaintMouseDown(50, 40, {});
  for (int move = 1; move <= 36; ++move) {
    form->APaintStrokeMove(50, 40);
    EXPECT_EQ(form->CellStroke.Angle, move == 36 ? 0.0 : 10.0 * move) << "move " << move;
  }
  form->APaintStrokeEnd(50, 40);
}

// One move passes each enabled cell's colour to the next enabled one; with
// no cell enabled nothing changes and nothing is painted.
TEST_F(CellsTest, ExchangingPassesTheColoursOneCellRoundAndNeedsAnEnabledCell) {
  OpenFilled(60, 50, kWhite);
  form->APaintSpec.ExchangeColors = true;
  const TColor red = 0x0000FF, green = 0x00FF00, blue = 0xFF0000;
  form->Cells.CellColor[0] = red;
  form->Cells.CellColor[4] = green;
  form->Cells.CellColor[8] = blue;
  Enable({0, 4, 8});
  form->Stroke.NewStroke = true;
  form->APaintStrokeBegin();
  form->APaintMouseDown(30, 25, {});
  form->APaintStrokeMove(31, 25);
  EXPECT_EQ(form->CellStroke.Colors[0].Color, blue);
  EXPECT_EQ(form->CellStroke.Colors[4].Color, red);
  EXPECT_EQ(form->CellStroke.Colors[8].Color, green);
  EXPECT_EQ(form->CellStroke.Colors[4].R, 255);
  form->APaintStrokeEnd(31, 25);
  const uint8_t* centre = form->CurrentDoc.ImageBmp->PictureRow(25) + 3 * 31;
  EXPECT_EQ(Bytes(centre), "0,0,255") << "the centre cell painted in the colour it was passed";

  OpenFilled(60, 50, kWhite);
  form->Cells.CellEnabled.fill(0);
  form->Stroke.NewStroke = true;
  form->APaintStrokeBegin();
  const auto colours = form->CellStroke.Colors;
  form->APaintMouseDown(30, 25, {});
  for (int x = 31; x < 40; ++x) form->APaintStrokeMove(x, 25);
  form->APaintStrokeEnd(40, 25);
  for (int i = 0; i < kCells; ++i) EXPECT_EQ(form->CellStroke.Colors[size_t(i)].Color, colours[size_t(i)].Color);
  EXPECT_EQ(FirstDifferent(60, 50, kWhite), "");
}

// With "Line" checked the drag is a band and the release paints one straight
// segment per cell; the stroke gets the drop shadow where shadows are on.
TEST_F(CellsTest, LineModePaintsAtTheReleaseAndTheStrokeGetsItsShadow) {
  struct Case {
    bool line;
    int shadowType;
  };
  for (const Case c : {Case{true, 0}, Case{false, 0}, Case{false, 1}}) {
    SCOPED_TRACE(std::to_string(c.line) + " " + std::to_string(c.shadowType));
    OpenFilled(80, 60, kWhite);
    form->Cells.CellEnabled.fill(0);
    Enable({4});
    form->P14Line->setChecked(c.line);
    form->ShadowSpec = ShadowSpecStru{c.shadowType, 4, 4, false, 3, 0x00203040, 0x20, 0x30, 0x40, 100};
    form->Stroke.NewStroke = true;
    form->APaintStrokeBegin();
    form->APaintMouseDown(10, 30, {});
    EXPECT_EQ(form->CurDoc->MouseState, c.line ? msLine : msCells);
    if (!c.line) form->APaintStrokeMove(60, 30);
    form->APaintStrokeEnd(60, 30);
    for (int x = 10; x <= 60; ++x) EXPECT_TRUE(Painted(x, 30)) << x;
    int away = 0;  // painted pixels more than the brush's reach from the line
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x) away += std::abs(y - 30) > 2 && Painted(x, y);
    EXPECT_EQ(away > 0, c.shadowType != 0);
  }
  form->P14Line->setChecked(false);
}

// ---- The displacement maps ------------------------------------------------------------

// Twirl alone, radius 20, angle 30: maps of 40 x 40; a point 10 pixels from
// the centre takes its pixel from the place turned by -15 degrees about the
// centre (counter-clockwise on the screen); beyond the radius the maps are
// the identity. Rows are memory rows: picture row r is map row 39 - r.
TEST_F(CellsTest, TheTwirlMapTurnsAPointByTheAngleOverTheRadiusTimesItsDepth) {
  OpenFilled(100, 80, kWhite);
  form->APaintSpec.Twirl = true;
  form->APaintSpec.TwirlRadius = 20;
  form->APaintSpec.TwirlAngle = 30;
  form->APaintStrokeBegin();
  const CellStrokeStru& s = form->CellStroke;
  ASSERT_TRUE(s.MapX && s.MapY);
  EXPECT_EQ(s.Effects.Radius, 20);
  EXPECT_EQ(s.MapX->width, 40);
  EXPECT_EQ(s.MapX->height, 40);
  auto at = [](const IplImage* m, int c, int pictureRow) {
    return reinterpret_cast<const float*>(m->imageData + size_t(39 - pictureRow) * size_t(m->widthStep))[c];
  };
  const double a = 15 * std::numbers::pi / 180;
  struct Case {
    int c, r;
    double x, y;  // picture coordinates of the source
  };
  const Case cases[] = {
      {30, 20, 20 + 10 * std::cos(a), 20 - 10 * std::sin(a)},  // east of the centre: turned up
      {20, 10, 20 - 10 * std::sin(a), 20 - 10 * std::cos(a)},  // north: turned left
      {0, 0, 0, 0},                                            // beyond the radius
      {39, 39, 39, 39},
      {20, 20, 20, 20},  // the centre stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.c) + "," + std::to_string(c.r));
    EXPECT_NEAR(at(s.MapX.get(), c.c, c.r), c.x, 1e-4);
    EXPECT_NEAR(at(s.MapY.get(), c.c, c.r), 39 - c.y, 1e-4);
  }
}

// All three effects keep every map position inside the square, and with the
// same seed build the same maps.
TEST_F(CellsTest, TheEffectsKeepTheMapsInsideTheSquareAndRepeatWithTheSeed) {
  OpenFilled(100, 80, kWhite);
  APaintSpecStru& a = form->APaintSpec;
  a.Twirl = a.Blob = a.Explode = true;
  a.TwirlRadius = 12, a.BlobRadius = 25, a.ExplodeRadius = 18;
  a.BlobStrength = 400, a.ExplodeStrength = 300;
  std::vector<float> first;
  for (int run = 0; run < 2; ++run) {
    SeedRand(5);
    form->APaintStrokeBegin();
    const CellStrokeStru& s = form->CellStroke;
    ASSERT_EQ(s.Effects.Radius, 25);
    std::vector<float> maps;
    int moved = 0;
    for (const IplImage* m : {s.MapX.get(), s.MapY.get()})
      for (int row = 0; row < 50; ++row)
        for (int c = 0; c < 50; ++c) {
          const float v = reinterpret_cast<const float*>(m->imageData + size_t(row) * size_t(m->widthStep))[c];
          ASSERT_TRUE(v >= 0 && v <= 49) << "map value " << v << " at " << c << "," << row;
          moved += v != float(m == s.MapX.get() ? c : row);
          maps.push_back(v);
        }
    EXPECT_GT(moved, 1000);
    if (run == 0) first = maps;
    else EXPECT_EQ(maps, first);
  }
}

// The square goes up to the image at the left and bottom and is cut at the
// right and top: an effect near the top-right corner and on an image smaller
// than the square distorts only what lies inside the cut square, and never
// reaches beyond the image (AddressSanitizer watches).
TEST_F(CellsTest, TheRemapSquareIsCutAtTheRightAndTopEdges) {
  struct Case {
    const char* name;
    int w, h;
    QPoint last;  // the press: the square is centred on the last point
    int radius;
    bool twirled;  // the twirl's disc lies partly inside the cut square
  };
  const Case cases[] = {
      {"top-right corner", 100, 80, {95, 3}, 20, true},
      {"bottom-left corner", 100, 80, {4, 76}, 20, true},
      {"image smaller than the square", 16, 16, {8, 8}, 100, false},
      {"pointer off the image", 16, 16, {40, -30}, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPattern(c.w, c.h);
    APaintSpecStru& a = form->APaintSpec;
    a.Twirl = true;
    a.TwirlRadius = c.radius;
    a.TwirlAngle = 180;
    form->Cells.CellEnabled.fill(0);
    Drag({c.last, c.last + QPoint(1, 1)});
    const int x0 = std::max(0, c.last.x() - c.radius), y0 = std::max(0, c.h - 1 - c.last.y() - c.radius);
    const int x1 = std::min(c.w, x0 + 2 * c.radius), y1 = std::min(c.h, y0 + 2 * c.radius);
    int inside = 0;
    for (int r = 0; r < c.h; ++r)
      for (int x = 0; x < c.w; ++x) {
        const bool changed = std::memcmp(Now(x, r), Before(x, r), 3) != 0;
        if (x >= x0 && x < x1 && r >= y0 && r < y1) inside += changed;
        else EXPECT_FALSE(changed) << "outside the square: " << x << ", plane row " << r;
      }
    if (c.twirled) {
      EXPECT_GT(inside, 0) << "the cut square is still remapped";
    }
    EXPECT_TRUE(Uncommitted(c.w, c.h).empty());
  }
}

// ---- Cell sets ------------------------------------------------------------------------

// What a set read from outside becomes: refused when cut short, brought into
// range field by field, a radius of 0 taken as 1; the values in range stay.
TEST_F(CellsTest, DamagedCellSetsAreRefusedOrBroughtIntoRange) {
  const QString folder = UserFolder();
  BrushSpecStru brush = ValidBrush(9);
  brush.ScrNumber = 30;
  form->Cells.CellBrush.fill(brush);
  form->APaintSpec.TwirlRadius = 40;
  form->APaintSpec.Gap = 17;
  form->CellSettingsToBuffer();
  ASSERT_EQ(SaveUserFile(folder, "good", "good set", ".CEL", form->Blocks()), UserSaveResult::Saved);
  const QByteArray good = ReadAll(folder + "/good.CEL");
  ASSERT_EQ(good.size(), 30 + 2065);

  constexpr int kBuffer = 30 + 9 * 132 + 9 + 36;  // the cell settings in the file
  constexpr int kBrush2 = 30 + 2 * 132;          // cell 2's brush record
  auto put = [](QByteArray& b, int at, int32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = char((uint32_t(v) >> (8 * k)) & 0xFF);
  };
  struct Case {
    const char* name;
    int at;       // byte in the file, -1: the file cut short there
    int32_t stored;
    bool loads;
    std::function<int32_t(TBrevantForm&)> field;
    int32_t want;
  };
  const std::vector<Case> cases = {
      {"short file", -1, 2000, false, [](TBrevantForm& f) { return f.APaintSpec.Gap; }, 3},
      {"twirl radius 100000", kBuffer + 8, 100000, true, [](TBrevantForm& f) { return f.APaintSpec.TwirlRadius; }, 300},
      {"twirl radius 0", kBuffer + 8, 0, true, [](TBrevantForm& f) { return f.APaintSpec.TwirlRadius; }, 1},
      {"blob strength -5", kBuffer + 20, -5, true, [](TBrevantForm& f) { return f.APaintSpec.BlobStrength; }, 1},
      {"step 0", kBrush2 + 100, 0, true, [](TBrevantForm& f) { return f.Cells.CellBrush[2].Step; }, 1},
      {"scratch count 1000000", kBrush2 + 124, 1000000, true,
       [](TBrevantForm& f) { return f.Cells.CellBrush[2].ScrNumber; }, BrushSpecStru::kScrNumberMax},
      {"gap in range", kBuffer + 0, 55, true, [](TBrevantForm& f) { return f.APaintSpec.Gap; }, 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray bytes = good;
    if (c.at < 0) bytes.truncate(c.stored);
    else put(bytes, c.at, c.stored);
    WriteAll(folder + "/damaged.CEL", bytes);
    form->APaintSpec.Gap = 3;
    form->CellSettingsToBuffer();
    const CellsStru before = form->Cells;
    const UserLoadStatus status = form->LoadCellSet(folder + "/damaged.CEL");
    EXPECT_EQ(status == UserLoadStatus::Loaded, c.loads);
    if (!c.loads) {
      EXPECT_TRUE(form->Cells == before) << "a refused set changes nothing";
    }
    EXPECT_EQ(c.field(*form), c.want);
    if (c.loads) {
      EXPECT_EQ(form->Cells.CellBrush[1], brush) << "a valid brush stays as it was";
    }
  }
}

// ---- The tool form ----------------------------------------------------------------------

using CellsFormTest = CellsTest;

TEST_F(CellsFormTest, TheNotebookFollowsTheListAndTheControlsWriteTheGroup) {
  TMenuAPaint tool(form.get(), nullptr);
  ExpectListItems(tool.APaint_LB1, 6,
                  {{0, "Jitter cells"}, {1, "Rotate cells"}, {2, "Exch. colors"}, {3, "Twirl strokes"},
                   {4, "Blob strokes"}, {5, "Explode"}});
  EXPECT_EQ(tool.APaintBook->currentIndex(), 0);
  for (int i : {4, 1, 5, 0}) {
    tool.APaint_LB1->setCurrentRow(i);
    EXPECT_EQ(tool.APaintBook->currentIndex(), i);
  }
  tool.APaintTRange_ed->setValue(77);
  tool.APaintEStrength_ed->setValue(450);
  tool.APaintGap_ed->setValue(33);
  tool.APaintBlob_chk->setChecked(true);
  tool.APaintRColors_chk->setChecked(true);
  const APaintSpecStru& a = form->APaintSpec;
  EXPECT_EQ(a.TwirlRadius, 77);
  EXPECT_EQ(a.ExplodeStrength, 450);
  EXPECT_EQ(a.Gap, 33);
  EXPECT_TRUE(a.Blob);
  EXPECT_TRUE(a.ExchangeColors);
  EXPECT_FALSE(a.Twirl);
  // The boxes hold the ranges of the settings.
  tool.APaintBStrength_ed->setValue(9999);
  EXPECT_EQ(a.BlobStrength, 500);
  tool.APaintERange_ed->setValue(0);
  EXPECT_EQ(a.ExplodeRadius, 1);
}

TEST_F(CellsFormTest, TheCellButtonsActOnTheSelectedCell) {
  form->Cells.CellEnabled.fill(1);
  TMenuAPaint tool(form.get(), nullptr);
  EXPECT_EQ(tool.APaintSel_lab->text(), "4");
  EXPECT_TRUE(tool.Shape[4]->Selected());
  QTest::mouseClick(tool.Shape[2], Qt::LeftButton);
  EXPECT_EQ(form->APaintSpec.SelCell, 2);
  EXPECT_TRUE(tool.Shape[2]->Selected());
  EXPECT_FALSE(tool.Shape[4]->Selected());
  EXPECT_EQ(tool.APaintSel_lab->text(), "2");

  EXPECT_EQ(tool.APaintEna_btn->text(), "Disable");
  QTest::mouseClick(tool.APaintEna_btn, Qt::LeftButton);
  EXPECT_EQ(form->Cells.CellEnabled[2], 0);
  EXPECT_FALSE(tool.Shape[2]->Enabled());
  EXPECT_EQ(tool.APaintEna_btn->text(), "Enable");

  form->ColorDialog = [](const QColor&) { return QColor(10, 20, 30); };
  QTest::mouseClick(tool.APaintColor_btn, Qt::LeftButton);
  EXPECT_EQ(form->Cells.CellColor[2], TColor(0x1E140A));
  form->ColorDialog = [](const QColor&) { return QColor(); };  // cancelled
  QTest::mouseClick(tool.APaintColor_btn, Qt::LeftButton);
  EXPECT_EQ(form->Cells.CellColor[2], TColor(0x1E140A));

  // The brush dialog edits the cell's brush in the main brush's place.
  const BrushSpecStru main = RoundBrush(21);
  form->BrushSpec = main;
  tool.BrushDialog = [this] {
    EXPECT_EQ(form->BrushSpec, RoundBrush(3));
    form->BrushSpec.Size = 44;
    return true;
  };
  QTest::mouseClick(tool.APaintBrush_btn, Qt::LeftButton);
  EXPECT_EQ(form->Cells.CellBrush[2].Size, 44);
  EXPECT_EQ(form->BrushSpec, main);
  tool.BrushDialog = [this] {
    form->BrushSpec.Size = 2;
    return false;
  };
  QTest::mouseClick(tool.APaintBrush_btn, Qt::LeftButton);
  EXPECT_EQ(form->Cells.CellBrush[2].Size, 44) << "a cancelled dialog keeps the cell's brush";

  // "Cr" and "Br" ask first: No keeps, Yes resets all nine.
  answers = {MessageAnswer::No, MessageAnswer::Yes};
  form->FPick = MakeColorStru(1, 2, 3);
  QTest::mouseClick(tool.APaintColorR_btn, Qt::LeftButton);
  EXPECT_EQ(form->Cells.CellColor[2], TColor(0x1E140A));
  QTest::mouseClick(tool.APaintColorR_btn, Qt::LeftButton);
  for (TColor c : form->Cells.CellColor) EXPECT_EQ(c, form->FPick.Color);
  answers = {MessageAnswer::Yes};
  QTest::mouseClick(tool.APaintBrushR_btn, Qt::LeftButton);
  for (const BrushSpecStru& b : form->Cells.CellBrush) EXPECT_EQ(b, main);
  EXPECT_EQ(CountShown(msgCellsToForeground), 2);
  EXPECT_EQ(CountShown(msgCellsToBrush), 1);
}

// "Save" goes through the user-file dialog and "Load" through the loader; a
// set saved, loaded into changed settings and saved again is the same file;
// OK in the loader with nothing chosen reads nothing; a damaged set is
// reported and changes nothing.
TEST_F(CellsFormTest, SaveAndLoadGoThroughTheUserFileDialogsAndRoundTripExactly) {
  const QString folder = UserFolder();
  APaintSpecStru& a = form->APaintSpec;
  a.Gap = 23, a.Jitter = 7, a.TwirlRadius = 120, a.TwirlAngle = 45, a.BlobRadius = 9, a.BlobStrength = 321;
  a.RotateAngle = 15, a.ExplodeRadius = 300, a.ExplodeStrength = 2;
  a.ExchangeColors = true, a.Blob = true, a.JitterOn = true;
  for (int i = 0; i < kCells; ++i) {
    form->Cells.CellBrush[size_t(i)] = ValidBrush(2 + i);
    form->Cells.CellColor[size_t(i)] = TColor(0x010203 * (i + 1));
    form->Cells.CellEnabled[size_t(i)] = uint8_t(i % 2);
  }
  const APaintSpecStru savedSpec = a;
  const CellsStru savedCells = form->Cells;

  auto save = [&](TMenuAPaint& tool, const QString& name) {
    WhenShown<TUserSave>([name](TUserSave& d) {
      d.FileName->setCurrentText(name);
      d.FilterName->setText("set " + name);
      QTest::mouseClick(d.OKbtn, Qt::LeftButton);
    });
    QTest::mouseClick(tool.APaintSCells_btn, Qt::LeftButton);
  };
  {
    TMenuAPaint tool(form.get(), nullptr);
    save(tool, "one");
  }
  const QByteArray first = ReadAll(folder + "/one.CEL");
  ASSERT_EQ(first.size(), 30 + 2065);
  ASSERT_EQ(form->UserLists[size_t(UserKindIndex(ufCells))].size(), 1);

  form->SetToolDefaults(14, true);
  form->Cells.CellBrush.fill(RoundBrush(50));
  TMenuAPaint tool(form.get(), nullptr);
  // OK with nothing chosen reads nothing.
  WhenShown<TLoadCellsForm>([](TLoadCellsForm& d) {
    EXPECT_EQ(d.Cells_LB1->count(), 1);
    EXPECT_EQ(d.Cells_LB1->item(0)->text().trimmed(), "set one");
    d.Cells_LB1->clearSelection();
    QTest::mouseClick(d.Btn_OK, Qt::LeftButton);
  });
  QTest::mouseClick(tool.APaintLCells_btn, Qt::LeftButton);
  EXPECT_EQ(form->APaintSpec.Gap, 10);
  EXPECT_EQ(form->Cells.CellBrush[0], RoundBrush(50));

  WhenShown<TLoadCellsForm>([](TLoadCellsForm& d) {
    d.Cells_LB1->setCurrentRow(0);
    QTest::mouseClick(d.Btn_OK, Qt::LeftButton);
  });
  QTest::mouseClick(tool.APaintLCells_btn, Qt::LeftButton);
  EXPECT_EQ(form->APaintSpec.TwirlRadius, 120);
  EXPECT_EQ(form->APaintSpec.Gap, 23);
  EXPECT_TRUE(form->APaintSpec.Blob);
  EXPECT_EQ(form->Cells.CellBrush, savedCells.CellBrush);
  EXPECT_EQ(form->Cells.CellEnabled, savedCells.CellEnabled);
  EXPECT_EQ(form->Cells.CellColor, savedCells.CellColor);
  EXPECT_EQ(tool.APaintGap_ed->value(), 23) << "the controls show the loaded set";
  EXPECT_EQ(tool.APaintBStrength_ed->value(), 321);
  EXPECT_TRUE(tool.APaintRColors_chk->isChecked());
  EXPECT_FALSE(tool.Shape[0]->Enabled());
  save(tool, "two");
  const QByteArray second = ReadAll(folder + "/two.CEL");
  EXPECT_EQ(second.mid(30), first.mid(30)) << "the blocks come back byte for byte";
  EXPECT_EQ(form->APaintSpec.ExplodeRadius, savedSpec.ExplodeRadius);

  // A set cut short: refused with a message, nothing changed.
  WriteAll(folder + "/one.CEL", first.left(1000));
  form->APaintSpec.Gap = 61;
  const CellsStru before = form->Cells;
  WhenShown<TLoadCellsForm>([](TLoadCellsForm& d) {
    d.Cells_LB1->setCurrentRow(0);
    QTest::mouseClick(d.Btn_OK, Qt::LeftButton);
  });
  const size_t errors = shown.size();
  QTest::mouseClick(tool.APaintLCells_btn, Qt::LeftButton);
  ASSERT_EQ(shown.size(), errors + 1);
  EXPECT_EQ(shown.back().kind, MessageKind::Error);
  EXPECT_TRUE(shown.back().text.contains("one.CEL"));
  EXPECT_EQ(form->APaintSpec.Gap, 61);
  EXPECT_TRUE(form->Cells == before);
}

// "Load" with no cell set in the folder shows nothing.
TEST_F(CellsFormTest, LoadWithoutCellSetsShowsNoLoader) {
  UserFolder();
  TMenuAPaint tool(form.get(), nullptr);
  QTimer::singleShot(0, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      ADD_FAILURE() << "a dialog came up";
      modal->close();
    }
  });
  QTest::mouseClick(tool.APaintLCells_btn, Qt::LeftButton);
  QApplication::processEvents();
}

// ---- From the action list ----------------------------------------------------------------

TEST_F(CellsTest, TheActionListShowsTheFormAndADragOnThePagePaintsAndCommits) {
  ShowWithBlankPage(120, 90);
  ClickAction(14);
  auto* tool = qobject_cast<TMenuAPaint*>(form->PanelState.ToolForm);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(form->EngineSpec.CurrentAction, amAPaint);
  QListWidget* list = tool->APaint_LB1;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(3)).center());
  EXPECT_EQ(tool->APaintBook->currentIndex(), 3);
  ClickBox(tool->APaintTwirl_chk);
  EXPECT_TRUE(form->APaintSpec.Twirl);
  ClickBox(tool->APaintTwirl_chk);
  EXPECT_FALSE(form->APaintSpec.Twirl);

  form->Cells.CellEnabled.fill(1);
  form->Cells.CellColor.fill(0x000000);
  form->APaintSpec.Gap = 10;
  const BrushSpecStru main = form->BrushSpec;
  DragOnPage({40, 45}, {80, 45});
  EXPECT_EQ(form->CurDoc->MouseState, msIdle);
  for (int dy : {-10, 0, 10}) EXPECT_TRUE(Painted(60, 45 + dy)) << "row " << 45 + dy;
  EXPECT_EQ(form->BrushSpec, main);
  EXPECT_TRUE(Uncommitted(120, 90).empty());
}

}  // namespace
