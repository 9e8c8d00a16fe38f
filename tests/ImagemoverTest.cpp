// The floating image piece: drags, pastes and the immediate operations on
// small pattern pages with a fake clipboard.
#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>

#include <opencv2/imgproc.hpp>

#include "FakeClipboard.h"
#include "PeakMemory.h"
#include "PixelActionFixture.h"
#include "platform/imagefile/ImageFile.h"
#include "platform/ipl/IplInternal.h"
#include "shell/Msgunit.h"

namespace {

using TB = TBrevantForm;

// The image layer's plain passes while it lives.
struct SerialRowsScope {
  SerialRowsScope() { ipl_detail::SerialRows = true; }
  ~SerialRowsScope() { ipl_detail::SerialRows = false; }
};

class ImagemoverTest : public PixelActionTest {
protected:
  void SetUp() override {
    PixelActionTest::SetUp();
    clip = InstallFakeClipboard(form->Clipboard);
    form->ControlSpec = ControlSpecStru{false, 0, false, true, false, 0};
    form->ShadowSpec.Type = 0;
    form->ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
    form->RestrictSpec = RestrictSpecStru{};
    form->BPick = MakeColorStru(10, 20, 30);
    form->EngineSpec.CurrentAction = amControl;
  }

  // The piece: mask level 255 over columns x1..x2-1, plane rows y1..y2-1,
  // the work rectangle its bounds, the rest of the mask 0.
  void MarkPiece(int x1, int y1, int x2, int y2, uint8_t level = 255) {
    Plane& mask = *form->CurrentDoc.MaskBmp;
    mask.Fill(0);
    for (int r = y1; r < y2; ++r) std::memset(mask.Row(r) + x1, level, size_t(x2 - x1));
    DocumentStru& d = *form->CurDoc;
    d.WorkY1 = y1, d.WorkY2 = y2, d.WorkX1 = x1, d.WorkX2 = x2;
  }

  // One drag of the operation from picture point a to b.
  void Drag(int op, QPoint a, QPoint b) {
    form->ControlSpec.MoverOperation = op;
    ASSERT_TRUE(form->MoverMouseDown(a.x(), a.y()));
    form->MoverMouseMove(b.x(), b.y());
    form->MoverMouseUp(b.x(), b.y());
    EXPECT_EQ(form->MoverDrag, nullptr);
  }

  std::tuple<int, int, int, int> Work() const {
    const DocumentStru& d = *form->CurDoc;
    return {d.WorkX1, d.WorkY1, d.WorkX2, d.WorkY2};
  }
  uint8_t MaskAt(int x, int r) const { return form->CurrentDoc.MaskBmp->Row(r)[x]; }
  // The columns and rows of the mask above 0 as (x1, y1, x2, y2), half-open.
  std::tuple<int, int, int, int> MaskBounds() const {
    const Plane& m = *form->CurrentDoc.MaskBmp;
    int x1 = m.Width(), y1 = m.Height(), x2 = 0, y2 = 0;
    for (int r = 0; r < m.Height(); ++r)
      for (int x = 0; x < m.Width(); ++x)
        if (m.Row(r)[x]) x1 = std::min(x1, x), y1 = std::min(y1, r), x2 = std::max(x2, x + 1), y2 = std::max(y2, r + 1);
    return {x1, y1, x2, y2};
  }
  bool MaskIs(int x1, int y1, int x2, int y2, uint8_t level) const {
    const Plane& m = *form->CurrentDoc.MaskBmp;
    for (int r = 0; r < m.Height(); ++r)
      for (int x = 0; x < m.Width(); ++x) {
        const bool in = x >= x1 && x < x2 && r >= y1 && r < y2;
        if (m.Row(r)[x] != (in ? level : 0)) return false;
      }
    return true;
  }

  FakeClipboard* clip = nullptr;
};

TEST_F(ImagemoverTest, CloneDragCommitsACopyAndTheMaskGoesWithIt) {
  OpenPattern(100, 80);
  MarkPiece(10, 40, 30, 55);
  // Down 20 on the screen is 20 plane rows lower.
  Drag(TB::mvClone, {20, 30}, {50, 50});
  EXPECT_EQ(FirstWrongByte(100, 80,
                           [&](int x, int r, int c) {
                             const bool copy = x >= 40 && x < 60 && r >= 20 && r < 35;
                             return int(copy ? Before(x - 30, r + 20)[c] : Before(x, r)[c]);
                           }),
            "");
  EXPECT_TRUE(MaskIs(40, 20, 60, 35, 255));
  EXPECT_EQ(Work(), std::make_tuple(40, 20, 60, 35));
  EXPECT_EQ(Uncommitted(100, 80), "");
  EXPECT_EQ(form->CurDoc->MouseState, msIdle);
}

// Every drag that changes the picture is one step of the undo ring, taken
// at the release: the ring grows by one, and Undo brings back the picture
// from before the press.
TEST_F(ImagemoverTest, EveryDragIsOneUndoStep) {
  const struct {
    const char* name;
    int op;
    QPoint from, to;
  } cases[] = {
      {"clone", TB::mvClone, {20, 15}, {28, 10}},
      {"resize", TB::mvResize, {20, 15}, {25, 19}},
      {"resize inside", TB::mvResizeInside, {20, 15}, {25, 19}},
      {"rotate", TB::mvRotate, {20, 15}, {35, 25}},
      {"rotate inside", TB::mvRotateInside, {20, 15}, {35, 25}},
      {"paste", TB::mvPaste, {20, 15}, {28, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPattern(40, 30);
    MarkPiece(10, 8, 30, 22);
    clip->Put(9, 5, [](int x, int r, uint8_t* p) { p[0] = uint8_t(40 * x), p[1] = uint8_t(50 * r), p[2] = 7; });
    const int undo = UndoCount();
    Drag(c.op, c.from, c.to);
    ASSERT_NE(Changed(40, 0, 29), "") << "the drag changes the picture";
    EXPECT_EQ(UndoCount(), undo + 1);
    form->Undo();
    EXPECT_EQ(Changed(40, 0, 29), "");
    EXPECT_EQ(Uncommitted(40, 30), "");
    EXPECT_EQ(UndoCount(), undo);
  }
}

TEST_F(ImagemoverTest, ResizeDragNeverGoesBelowTwoPixels) {
  OpenPattern(60, 50);
  MarkPiece(20, 10, 32, 30);
  form->ControlSpec.MoverOperation = TB::mvResize;
  ASSERT_TRUE(form->MoverMouseDown(30, 20));
  form->MoverMouseMove(30 - 12, 20);
  EXPECT_EQ(form->MoverState.DestW, 2);
  EXPECT_EQ(form->MoverState.DestH, 20);
  form->MoverMouseUp(18, 20);
  EXPECT_EQ(std::get<2>(Work()) - std::get<0>(Work()), 2);
  EXPECT_EQ(Uncommitted(60, 50), "");
}

TEST_F(ImagemoverTest, ResizeDoublesThePieceAboutItsCentre) {
  OpenFilled(60, 50, {9, 9, 9});
  MarkPiece(20, 20, 30, 30);
  for (int r = 20; r < 30; ++r)
    for (int x = 20; x < 30; ++x) std::memset(form->CurrentDoc.BackupBmp->Row(r) + 3 * x, 200, 3);
  form->RestoreImage();
  Drag(TB::mvResize, {25, 25}, {30, 30});
  // 10 x 10 grown by 2 x 5 each way: 20 x 20 round the same centre.
  EXPECT_EQ(Work(), std::make_tuple(15, 15, 35, 35));
  EXPECT_EQ(Now(15, 15)[0], 200);
  EXPECT_EQ(Now(34, 34)[0], 200);
  EXPECT_EQ(Now(14, 15)[0], 9);
  EXPECT_TRUE(MaskIs(15, 15, 35, 35, 255));
}

TEST_F(ImagemoverTest, ASecondRotationKeepsTheSquareOfTheFirst) {
  OpenPattern(200, 200);
  MarkPiece(80, 90, 120, 120);  // 40 x 30: R = 25 + 10
  form->ControlSpec.MoverOperation = TB::mvRotate;
  ASSERT_TRUE(form->MoverMouseDown(100, 100));
  const auto first = std::make_tuple(form->MoverState.DestX, form->MoverState.DestY, form->MoverState.DestW,
                                     form->MoverState.DestH);
  EXPECT_EQ(first, std::make_tuple(65, 70, 70, 70));
  form->MoverMouseMove(150, 60);
  form->MoverMouseUp(150, 60);
  EXPECT_EQ(Work(), std::make_tuple(65, 70, 135, 140));

  // Rotate again: the work rectangle is the square, and it is kept.
  ASSERT_TRUE(form->MoverMouseDown(100, 100));
  EXPECT_EQ(std::make_tuple(form->MoverState.DestX, form->MoverState.DestY, form->MoverState.DestW,
                            form->MoverState.DestH),
            first);
  form->MoverMouseUp(100, 100);

  // After another operation the diagonal rule applies again: 70 x 70 gives
  // R = 35 sqrt 2 + 10.
  Drag(TB::mvClone, {100, 100}, {100, 100});
  form->ControlSpec.MoverOperation = TB::mvRotate;
  ASSERT_TRUE(form->MoverMouseDown(100, 100));
  const double r = std::sqrt(2.0 * 70 * 70) / 2 + 10;
  EXPECT_EQ(form->MoverState.DestW, int(std::trunc(2 * r)));
  EXPECT_EQ(form->MoverState.DestX, int(std::trunc(100 - r)));
  form->MoverMouseUp(100, 100);
}

TEST_F(ImagemoverTest, RotationByAQuarterTurnsThePieceAboutItsCentre) {
  OpenFilled(100, 100, {0, 0, 0});
  MarkPiece(40, 45, 60, 55);  // 20 wide, 10 high, centre (50, 50)
  Plane& backup = *form->CurrentDoc.BackupBmp;
  for (int r = 45; r < 55; ++r)
    for (int x = 40; x < 60; ++x) std::memset(backup.Row(r) + 3 * x, 250, 3);
  form->RestoreImage();
  // The pointer straight below the centre on the screen: +90 degrees.
  Drag(TB::mvRotate, {50, 49}, {50, 80});
  EXPECT_DOUBLE_EQ(form->MoverState.Angle, 90.0);
  // Now 10 wide and 20 high round the same centre.
  EXPECT_GT(MaskAt(50, 41), 200);
  EXPECT_GT(MaskAt(50, 58), 200);
  EXPECT_EQ(MaskAt(42, 50), 0);
  EXPECT_EQ(MaskAt(57, 50), 0);
  EXPECT_GT(Now(50, 41)[0], 200);
  EXPECT_LT(Now(50, 35)[0], 50);
  // The turned copy goes over the picture; the piece's old pixels stay.
  EXPECT_EQ(Now(42, 50)[0], 250);
  EXPECT_EQ(Uncommitted(100, 100), "");
}

TEST_F(ImagemoverTest, CutInvertsTheMaskAndASecondCutTakesTheComplement) {
  OpenPattern(40, 30);
  MarkPiece(10, 10, 20, 18);
  form->ClearPiece(0);
  // The piece on the clipboard, the background where it was.
  ASSERT_NE(clip->picture, nullptr);
  EXPECT_EQ(clip->picture->Width(), 10);
  EXPECT_EQ(clip->picture->Height(), 8);
  EXPECT_EQ(0, std::memcmp(clip->picture->Row(0), Before(10, 10), 30));
  const uint8_t back[3] = {10, 20, 30};
  EXPECT_EQ(0, std::memcmp(Now(12, 12), back, 3));
  EXPECT_EQ(0, std::memcmp(Now(5, 5), Before(5, 5), 3));
  EXPECT_EQ(MaskAt(12, 12), 0);
  EXPECT_EQ(MaskAt(5, 5), 255);
  EXPECT_EQ(Uncommitted(40, 30), "");

  form->ClearPiece(0);
  EXPECT_EQ(FirstDifferent(40, 30, back), "");
  EXPECT_TRUE(MaskIs(10, 10, 20, 18, 255));
}

TEST_F(ImagemoverTest, ClearAndClearOut) {
  const uint8_t back[3] = {10, 20, 30};
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    OpenPattern(30, 20);
    MarkPiece(5, 5, 15, 10);
    form->ClearPiece(mode);
    const bool inside = mode == 1;
    EXPECT_EQ(FirstWrongByte(30, 20,
                             [&](int x, int r, int c) {
                               const bool in = x >= 5 && x < 15 && r >= 5 && r < 10;
                               return int(in == inside ? back[c] : Before(x, r)[c]);
                             }),
              "");
    EXPECT_EQ(MaskAt(7, 7), inside ? 0 : 255);
    EXPECT_EQ(clip->sets, 0) << "only Cut copies";
  }
}

TEST_F(ImagemoverTest, PasteSetsTheMaskByTheTransparency) {
  const struct {
    int transparency;
    uint8_t level;
  } cases[] = {{0, 255}, {40, 153}, {100, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transparency);
    OpenFilled(60, 40, {0, 0, 0});
    clip->Put(10, 6, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 200; });
    form->ChannelSpec.Transparency = c.transparency;
    // The pointer centres the piece: (30, 20) puts it at columns 25..34 and
    // plane rows 39 - 3 - 20 = 16 .. 21.
    Drag(TB::mvPaste, {30, 20}, {30, 20});
    if (c.level) {
      EXPECT_TRUE(MaskIs(25, 16, 35, 22, c.level));
    } else {
      EXPECT_EQ(MaskBounds(), std::make_tuple(60, 40, 0, 0));
    }
    EXPECT_EQ(Work(), std::make_tuple(25, 16, 35, 22));
    const int want = (200 * c.level + 127) / 255;
    EXPECT_NEAR(Now(30, 20)[0], want, 1);
    EXPECT_EQ(Now(24, 20)[0], 0);
  }
}

TEST_F(ImagemoverTest, PasteDropsTheBackgroundColourWithinTheTolerance) {
  // Columns: the background itself, 5 away, 20 away.
  const struct {
    int tolerance;
    uint8_t levels[3];
  } cases[] = {{0, {0, 255, 255}}, {10, {0, 0, 255}}, {20, {0, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tolerance);
    OpenFilled(40, 30, {0, 0, 0});
    clip->Put(3, 1, [](int x, int, uint8_t* p) {
      const int d = x == 0 ? 0 : x == 1 ? 5 : 20;
      p[0] = uint8_t(10 + d), p[1] = 20, p[2] = uint8_t(30 - d);
    });
    form->ControlSpec.PasteTransparent = true;
    form->ControlSpec.Tolerance = c.tolerance;
    Drag(TB::mvPaste, {1, 29}, {1, 29});
    for (int x = 0; x < 3; ++x) EXPECT_EQ(MaskAt(x, 0), c.levels[x]) << "column " << x;
  }
}

TEST_F(ImagemoverTest, PasteFromTheInternalBuffer) {
  OpenPattern(50, 40);
  MarkPiece(5, 5, 15, 12, 180);
  form->ControlSpec.ClipboardMode = false;
  form->CopyPiece();
  ASSERT_NE(form->PieceBuffer, nullptr);
  EXPECT_EQ(clip->sets, 0);
  EXPECT_EQ(Changed(50, 0, 39), "") << "a copy changes nothing";
  // The buffer's 10 x 7 piece centred on (30, 20): columns 25.., rows 16..
  Drag(TB::mvPaste, {30, 20}, {30, 20});
  EXPECT_EQ(Work(), std::make_tuple(25, 16, 35, 23));
  EXPECT_EQ(MaskAt(25, 16), 180);
}

TEST_F(ImagemoverTest, PasteIntoChoosesAreaAveragingOnlyWhenTheSourceIsLargerBothWays) {
  const struct {
    const char* name;
    int w, h, interpolation;
  } cases[] = {
      {"larger both ways", 37, 29, IPL_INTER_SUPER},
      {"wider only", 37, 8, IPL_INTER_CUBIC},
      {"higher only", 9, 29, IPL_INTER_CUBIC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFilled(40, 30, {0, 0, 0});
    MarkPiece(10, 10, 22, 20);
    clip->Put(c.w, c.h, [](int x, int r, uint8_t* p) {
      p[0] = uint8_t(x * 37 + r * 11), p[1] = uint8_t(x * x + r), p[2] = uint8_t(r * 53);
    });
    auto want = Plane::Create(12, 10, Plane::Rgb24);
    iplResize(clip->picture->Ipl(), want->Ipl(), 12, c.w, 10, c.h, c.interpolation);
    form->PasteIntoPiece(false);
    EXPECT_EQ(FirstWrongByte(10, 21, 10, 19, [&](int x, int r, int ch) { return int(want->Row(r - 10)[3 * (x - 10) + ch]); }),
              "");
    EXPECT_EQ(Uncommitted(40, 30), "");
  }
}

TEST_F(ImagemoverTest, PasteAsNewWithAnEmptyClipboardMakesNothing) {
  OpenPattern(20, 20);
  const int counter = form->DocTable.UntitledCounter;
  const int pages = form->PaintBook->count();
  form->PasteAsNewImage();
  EXPECT_EQ(CountShown(msgPasteAsNew), 1);
  EXPECT_EQ(form->DocTable.UntitledCounter, counter);
  EXPECT_EQ(form->PaintBook->count(), pages);
}

TEST_F(ImagemoverTest, PasteAsNewMakesAPageOfTheClipboardPicture) {
  OpenPattern(20, 20);
  const int counter = form->DocTable.UntitledCounter;
  clip->Put(7, 5, [](int x, int r, uint8_t* p) { p[0] = uint8_t(x), p[1] = uint8_t(r), p[2] = 99; });
  form->PasteAsNewImage();
  ASSERT_EQ(form->CurDoc->Width, 7);
  EXPECT_EQ(form->CurDoc->Height, 5);
  EXPECT_EQ(form->DocTable.UntitledCounter, counter + 1);
  EXPECT_EQ(form->CurDoc->UntitledNumber, counter);
  EXPECT_EQ(FirstWrongByte(7, 5, [](int x, int r, int c) { return c == 0 ? x : c == 1 ? r : 99; }), "");
  EXPECT_EQ(Uncommitted(7, 5), "");
}

TEST_F(ImagemoverTest, AFailedNewPageLeavesTheCurrentPictureAlone) {
  OpenPattern(20, 20);
  const int counter = form->DocTable.UntitledCounter;
  clip->Put(300, 300, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 7; });
  // Room for the open page, not for a 300 x 300 one.
  imagefile::SetMemoryBudgetForTesting(20000);
  form->PasteAsNewImage();
  imagefile::SetMemoryBudgetForTesting(0);
  EXPECT_EQ(form->CurDoc->Width, 20);
  EXPECT_EQ(Changed(20, 0, 19), "");
  EXPECT_EQ(Uncommitted(20, 20), "");
  EXPECT_EQ(form->DocTable.UntitledCounter, counter);
}

TEST_F(ImagemoverTest, CropMakesTheDocumentThePieceOnTheBackground) {
  OpenPattern(40, 30);
  MarkPiece(10, 5, 25, 13);
  form->CurrentDoc.MaskBmp->Row(5)[10] = 0;  // one corner pixel outside the shape
  form->CropToPiece();
  ASSERT_EQ(form->CurDoc->Width, 15);
  ASSERT_EQ(form->CurDoc->Height, 8);
  const uint8_t back[3] = {10, 20, 30};
  EXPECT_EQ(FirstWrongByte(15, 8,
                           [&](int x, int r, int c) {
                             return int(x == 0 && r == 0 ? back[c] : before[size_t(r + 5) * 120 + 3 * (x + 10) + c]);
                           }),
            "");
  EXPECT_EQ(Uncommitted(15, 8), "");
}

TEST_F(ImagemoverTest, FlipAndMirrorTurnThePieceOver) {
  const struct {
    const char* name;
    int axis;
    bool inside;
  } cases[] = {{"flip", 0, false}, {"flip inside", 0, true}, {"mirror", 1, false}, {"mirror inside", 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPattern(30, 20);
    MarkPiece(4, 6, 14, 12);
    // A level that tells the two halves apart.
    form->CurrentDoc.MaskBmp->Row(6)[4] = 100;
    form->MirrorPiece(c.axis, c.inside);
    // Every pixel of the piece but the corners comes from its mirror image.
    const int sx = c.axis == 1 ? 4 + 13 - 7 : 7, sr = c.axis == 0 ? 6 + 11 - 8 : 8;
    EXPECT_EQ(0, std::memcmp(Now(7, 8), Before(sx, sr), 3));
    EXPECT_EQ(0, std::memcmp(Now(20, 15), Before(20, 15), 3));
    const int mx = c.axis == 1 ? 13 : 4, mr = c.axis == 0 ? 11 : 6;
    EXPECT_EQ(MaskAt(mx, mr), c.inside ? 255 : 100);
    EXPECT_EQ(Uncommitted(30, 20), "");
  }
}

// Every drag off an edge, a piece larger than the image pasted and a
// rotation square larger than the image: each composite and mask copy
// stays in the planes (AddressSanitizer watches) and the part inside is
// right.
TEST_F(ImagemoverTest, DragsOffEveryEdgeAreCutToThePlanes) {
  const struct {
    const char* name;
    int op;
    QPoint to;
  } cases[] = {
      {"clone off the right", TB::mvClone, {40, 15}},   {"clone off the top", TB::mvClone, {15, -5}},
      {"clone off the left", TB::mvClone, {-40, 15}},   {"clone off the bottom", TB::mvClone, {15, 70}},
      {"resize beyond all", TB::mvResize, {70, 60}},    {"rotate", TB::mvRotate, {60, 0}},
      {"rotate inside", TB::mvRotateInside, {0, 25}},   {"resize inside", TB::mvResizeInside, {60, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPattern(40, 30);
    MarkPiece(2, 2, 38, 28);
    Drag(c.op, {15, 15}, c.to);
    const auto [x1, y1, x2, y2] = Work();
    EXPECT_TRUE(x1 >= 0 && y1 >= 0 && x2 <= 40 && y2 <= 30 && x1 < x2 && y1 < y2)
        << x1 << "," << y1 << "," << x2 << "," << y2;
    EXPECT_EQ(Uncommitted(40, 30), "");
  }
  // A piece dragged off the image altogether leaves no piece.
  OpenPattern(40, 30);
  MarkPiece(2, 2, 38, 28);
  Drag(TB::mvClone, {15, 15}, {60, 15});
  EXPECT_EQ(Work(), std::make_tuple(40, 30, 0, 0));
  EXPECT_EQ(MaskBounds(), std::make_tuple(40, 30, 0, 0));
  EXPECT_EQ(Changed(40, 0, 29), "");

  // The part of a clone that lands inside is the piece's corner.
  OpenPattern(40, 30);
  MarkPiece(10, 5, 30, 20);
  Drag(TB::mvClone, {0, 0}, {25, -20});
  EXPECT_EQ(Work(), std::make_tuple(35, 25, 40, 30));
  EXPECT_EQ(0, std::memcmp(Now(39, 29), Before(14, 9), 3));
  EXPECT_TRUE(MaskIs(35, 25, 40, 30, 255));

  // A clipboard picture larger than the image.
  OpenPattern(30, 20);
  clip->Put(80, 70, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 77; });
  Drag(TB::mvPaste, {29, 0}, {29, 0});
  EXPECT_EQ(Now(29, 19)[0], 77);
}

// Every mix through the mask runs in bands of rows: clones, resizes and
// rotations of pieces with a soft mask, tiny, odd-sized, taller than a band
// and cut at the edges, give the image and mask they gave as one pass (the
// digests of both planes after the mouse up).
TEST_F(ImagemoverTest, MixesThroughTheMaskGiveThePixelsOfOnePass) {
  const struct {
    const char* name;
    int w, h, op;
    int x1, y1, x2, y2;
    QPoint from, to;
    uint64_t image, mask;
  } cases[] = {
      {"clone", 101, 67, TB::mvClone, 10, 8, 50, 58, {30, 30}, {43, 39}, 0x9ebd5ded8ee7ce31ull, 0x5a6ed470f01287efull},
      {"clone off the top right", 101, 67, TB::mvClone, 10, 8, 50, 58, {30, 30}, {95, 2}, 0x31dcff7d74f9428full, 0xbca040b3c09c5819ull},
      {"resize larger", 101, 67, TB::mvResize, 31, 20, 68, 43, {50, 35}, {56, 39}, 0xfe07c37866367fb8ull, 0x65322bdd4e87375eull},
      {"resize smaller", 101, 67, TB::mvResize, 20, 5, 81, 62, {50, 35}, {41, 30}, 0x673f2b7b1d7b7f68ull, 0x3c95366a1060ff14ull},
      {"resize inside", 101, 67, TB::mvResizeInside, 20, 5, 81, 62, {50, 35}, {58, 41}, 0x2271fcf25e4fce36ull, 0x4c8b22aa7cc81112ull},
      {"rotate", 101, 67, TB::mvRotate, 31, 10, 70, 57, {50, 33}, {80, 10}, 0xd1fe6ebd35e86f85ull, 0x7f9ff19673ea9716ull},
      {"rotate inside", 101, 67, TB::mvRotateInside, 31, 10, 70, 57, {50, 33}, {20, 60}, 0xc0086cf9d5847c6cull, 0x182c9570137726f7ull},
      {"resize of a tiny picture", 5, 3, TB::mvResize, 0, 0, 5, 3, {2, 1}, {3, 2}, 0x64b9c5e8142a087eull, 0x757b8fa6437c54d8ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPattern(c.w, c.h);
    MarkPiece(c.x1, c.y1, c.x2, c.y2);
    Plane& mask = *form->CurrentDoc.MaskBmp;
    for (int r = c.y1; r < c.y2; ++r)
      for (int x = c.x1; x < c.x2; ++x) mask.Row(r)[x] = uint8_t(PlaceHash(x, r, 0, 9));
    Drag(c.op, c.from, c.to);
    EXPECT_EQ(PlaneDigest(*form->CurrentDoc.ImageBmp), c.image) << std::hex << PlaneDigest(*form->CurrentDoc.ImageBmp);
    EXPECT_EQ(PlaneDigest(mask), c.mask) << std::hex << PlaneDigest(mask);
  }
}

TEST_F(ImagemoverTest, APieceAgainstTheRightAndTopEdgesKeepsItsLastColumnAndRow) {
  OpenPattern(40, 30);
  MarkPiece(10, 10, 20, 20);
  Drag(TB::mvClone, {0, 0}, {20, -10});
  EXPECT_EQ(Work(), std::make_tuple(30, 20, 40, 30));
  form->ControlSpec.ClipboardMode = false;
  form->CopyPiece();
  ASSERT_NE(form->PieceBuffer, nullptr);
  EXPECT_EQ(form->PieceBuffer->Width(), 10);
  EXPECT_EQ(form->PieceBuffer->Height(), 10);
  EXPECT_EQ(0, std::memcmp(form->PieceBuffer->Row(9) + 27, Before(19, 19), 3));
}

TEST_F(ImagemoverTest, NoPieceNoDragAndNoOperation) {
  OpenPattern(20, 20);
  DocumentStru& d = *form->CurDoc;
  d.WorkY1 = 20, d.WorkY2 = 0, d.WorkX1 = 20, d.WorkX2 = 0;
  const int undo = UndoCount();
  for (int op : {TB::mvClone, TB::mvResize, TB::mvRotate, TB::mvCopy}) {
    form->ControlSpec.MoverOperation = op;
    EXPECT_FALSE(form->MoverMouseDown(5, 5)) << op;
  }
  form->ClearPiece(0);
  form->MirrorPiece(0, false);
  form->CropToPiece();
  EXPECT_EQ(form->MoverDrag, nullptr);
  EXPECT_EQ(UndoCount(), undo);
  EXPECT_EQ(Changed(20, 0, 19), "");
  EXPECT_EQ(form->CurDoc->Width, 20);
}

TEST_F(ImagemoverTest, LeavingTheActionDuringADragPutsThePictureBack) {
  OpenPattern(40, 30);
  MarkPiece(5, 5, 15, 15);
  form->ControlSpec.MoverOperation = TB::mvResize;
  ASSERT_TRUE(form->MoverMouseDown(10, 10));
  form->MoverMouseMove(20, 0);
  ASSERT_NE(Changed(40, 0, 29), "");
  form->CancelPreview();
  EXPECT_EQ(form->MoverDrag, nullptr);
  EXPECT_EQ(Changed(40, 0, 29), "");
  form->MoverMouseUp(20, 0);  // the release that follows finds no drag
  EXPECT_EQ(Changed(40, 0, 29), "");
}

// The marking shows in the view's overlay only: the picture, the backup and
// a file saved meanwhile hold the unmarked pixels.
TEST_F(ImagemoverTest, TheMarkerWritesOnlyTheMask) {
  OpenPattern(40, 30);
  form->BrushSpec = RoundBrush(5);
  form->ControlSpec.MarkMode = true;
  form->MoverMaskMouseDown(5, 15);
  for (int x = 6; x <= 30; ++x) form->StrokeMove(x, 15);
  form->MoverMaskMouseUp(30, 15);
  EXPECT_EQ(form->CurDoc->PreviewState, 2);
  EXPECT_EQ(MaskAt(20, 14), 255);
  EXPECT_EQ(MaskAt(20, 2), 0);
  EXPECT_EQ(Changed(40, 0, 29), "");
  EXPECT_EQ(Uncommitted(40, 30), "");
  const QString path = Path("marked.bmp");
  ASSERT_TRUE(form->SaveImageFile(path));
  const QImage saved(path);
  ASSERT_FALSE(saved.isNull());
  const QImage shown = form->CurrentDoc.ImageBmp->View().mirrored(false, true).convertToFormat(saved.format());
  EXPECT_EQ(saved, shown);
  // The piece the marker made is what a drag moves.
  Drag(TB::mvClone, {20, 15}, {20, 10});
  EXPECT_NE(Changed(40, 0, 29), "");
}

// A Resize dragged past the top and right edges shows, during the drag
// (nearest) and after the release (cubic), the corner of the whole piece
// scaled and cut to the picture: the piece here is the whole picture with
// its mask full, so its corner lands on the picture's. Also for a scale
// that takes the piece past 65536 pixels, and for straight drags that keep
// one side of the piece and scale only the other.
TEST_F(ImagemoverTest, AResizePastTheEdgesShowsTheCornerOfTheWholeScaledPiece) {
  const struct {
    const char* name;
    int dx, dy;
    bool release;
  } cases[] = {
      {"a move", 23, 9, false},
      {"the release", 23, 9, true},
      {"a move past 65536 pixels", 40000, 2, false},
      {"the release past 65536 pixels", 40000, 2, true},
      {"a move straight up", 0, 9, false},
      {"the release straight up", 0, 9, true},
      {"a move straight right", 23, 0, false},
      {"the release straight right", 23, 0, true},
  };
  constexpr int kW = 37, kH = 23;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPattern(kW, kH);
    MarkPiece(0, 0, kW, kH);
    const cv::Mat whole(kH, kW, CV_8UC3, before.data(), size_t(form->CurrentDoc.ImageBmp->Stride()));
    cv::Mat want;
    cv::resize(whole, want, cv::Size(kW + 2 * c.dx, kH + 2 * c.dy), 0, 0, c.release ? cv::INTER_CUBIC : cv::INTER_NEAREST);
    form->ControlSpec.MoverOperation = TB::mvResize;
    ASSERT_TRUE(form->MoverMouseDown(18, 11));
    form->MoverMouseMove(18 + c.dx, 11 + c.dy);
    if (c.release) form->MoverMouseUp(18 + c.dx, 11 + c.dy);
    EXPECT_EQ(FirstWrongByte(kW, kH, [&](int x, int r, int ch) { return int(want.ptr<uint8_t>(r)[3 * x + ch]); }), "");
    if (c.release) {
      EXPECT_EQ(Uncommitted(kW, kH), "");
      EXPECT_TRUE(MaskIs(0, 0, kW, kH, 255));
    } else {
      form->MoverMouseUp(18 + c.dx, 11 + c.dy);
    }
  }
}

// A piece dragged far past the picture at a small zoom: the drag's moves
// and its release take memory for what lands on the picture, not for the
// whole piece scaled (here 6600 x 6400: 160 MB of pixels and levels a move).
TEST_F(ImagemoverTest, AResizeFarPastThePictureCostsOnlyWhatLandsOnIt) {
  OpenPattern(600, 400);
  MarkPiece(0, 0, 600, 400);
  form->ControlSpec.MoverOperation = TB::mvResize;
  ASSERT_TRUE(form->MoverMouseDown(300, 200));
  const double grown = PeakGrowthMb([&] {
    for (int step = 1; step <= 3; ++step) form->MoverMouseMove(300 + 1000 * step, 200 + 1000 * step);
    form->MoverMouseUp(3300, 3200);
  });
  ASSERT_GE(grown, 0) << "the peak of the process's memory cannot be read";
  EXPECT_LT(grown, 24) << "megabytes";
  EXPECT_EQ(Work(), std::make_tuple(0, 0, 600, 400));
  EXPECT_NE(Changed(600, 0, 399), "");
}

// A drag whose work cannot be had says so and leaves everything as it
// was: the work image at the press, the turned mask at the release of a
// rotation, the scaled piece at the release of a Resize inside (the image
// layer's plain pass takes no result past 65536 pixels, so a drag that far
// fails there, after a first move left its preview in the work image).
TEST_F(ImagemoverTest, ADragThatCannotBeHadSaysSoAndChangesNothing) {
  const struct {
    const char* name;
    int op;
    std::function<void(TBrevantForm&)> drag;  // the press at (20, 15) done
    bool pressFails;
  } cases[] = {
      {"the press of a resize", TB::mvResize, nullptr, true},
      {"the release of a rotation", TB::mvRotate,
       [](TBrevantForm& f) {
         f.MoverMouseMove(35, 25);
         const Plane::PixelLimit small(20 * 14);
         f.MoverMouseUp(35, 25);
       },
       false},
      {"the release of a resize inside", TB::mvResizeInside,
       [](TBrevantForm& f) {
         f.MoverMouseMove(25, 19);
         const SerialRowsScope plain;
         f.MoverMouseMove(20 + 40000, 19);
         f.MoverMouseUp(20 + 40000, 19);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPattern(40, 30);
    MarkPiece(10, 8, 30, 22);
    const int undo = UndoCount();
    shown.clear();
    form->ControlSpec.MoverOperation = c.op;
    if (c.pressFails) {
      const Plane::PixelLimit small(40 * 30 - 1);
      EXPECT_FALSE(form->MoverMouseDown(20, 15));
    } else {
      ASSERT_TRUE(form->MoverMouseDown(20, 15));
      c.drag(*form);
    }
    EXPECT_EQ(form->MoverDrag, nullptr);
    EXPECT_EQ(Changed(40, 0, 29), "");
    EXPECT_EQ(Uncommitted(40, 30), "");
    EXPECT_TRUE(MaskIs(10, 8, 30, 22, 255));
    EXPECT_EQ(Work(), std::make_tuple(10, 8, 30, 22));
    EXPECT_EQ(UndoCount(), undo);
    ASSERT_EQ(shown.size(), 1u);
    const QString want = c.pressFails ? NotEnoughMemoryText(40, 30)
                                      : NotEnoughMemoryText(form->MoverState.DestW, form->MoverState.DestH);
    EXPECT_EQ(shown[0].text.toStdString(), want.toStdString());
  }
}

// A Cut whose copy cannot be had clears nothing and says why: memory short
// for the clipboard's picture or the internal buffer, or a clipboard that
// refuses the picture.
TEST_F(ImagemoverTest, ACutWhoseCopyFailsSaysSoAndClearsNothing) {
  const struct {
    const char* name;
    bool clipboard, memoryShort;
  } cases[] = {{"clipboard, memory short", true, true},
               {"internal buffer, memory short", false, true},
               {"clipboard refusing", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPattern(40, 30);
    MarkPiece(10, 10, 30, 20);
    form->ControlSpec.ClipboardMode = c.clipboard;
    clip->refuse = !c.memoryShort;
    const int undo = UndoCount();
    shown.clear();
    {
      const Plane::PixelLimit small(c.memoryShort ? 20 * 10 - 1 : Plane::kMaxPixels);
      form->ClearPiece(0);
    }
    clip->refuse = false;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text.toStdString(), NotEnoughMemoryText(20, 10).toStdString());
    EXPECT_EQ(Changed(40, 0, 29), "");
    EXPECT_EQ(Uncommitted(40, 30), "");
    EXPECT_TRUE(MaskIs(10, 10, 30, 20, 255));
    EXPECT_EQ(UndoCount(), undo);
    EXPECT_EQ(clip->picture, nullptr);
    EXPECT_EQ(form->PieceBuffer, nullptr);
  }
}

}  // namespace
