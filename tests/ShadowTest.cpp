// The drop shadow on a 40 x 40 white picture with a painted 10 x 10 block:
// where the shadow lands and where it is cut, its opacity and blur, the two
// shadow types, the places that draw it, and the dialog "Shadow settings...".
#include <QButtonGroup>
#include <QCheckBox>
#include <QRadioButton>
#include <QSpinBox>
#include <functional>
#include <string>
#include <vector>

#include "PixelActionFixture.h"
#include "forms/RestrictForm.h"
#include "forms/ShadowForm.h"
#include "shell/TxTrackBar.h"

namespace {

constexpr int kSide = 40;
const uint8_t kWhite[3] = {255, 255, 255};
const uint8_t kBlack[3] = {0, 0, 0};
const uint8_t kBlock[3] = {200, 100, 50};  // B, G, R

// A rectangle in picture coordinates (y down, as on the screen).
struct Box {
  int x, y, w, h;
  bool Holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

class ShadowTest : public PixelActionTest {
protected:
  void SetUp() override {
    PixelActionTest::SetUp();
    PlainSettings();
    OpenFilled(kSide, kSide, kWhite);
    form->ShadowSpec = ShadowSpecStru{1, 4, 4, false, 3, 0, 0, 0, 0, 100};
  }

  // The block painted as a stroke leaves it: its colour in the image, its
  // level in the mask (the outer ring at `ring`), the work rectangle around it.
  void PaintBlock(const Box& b, uint8_t ring = 255) {
    Plane& img = *form->CurrentDoc.ImageBmp;
    Plane& mask = *form->CurrentDoc.MaskBmp;
    for (int y = b.y; y < b.y + b.h; ++y)
      for (int x = b.x; x < b.x + b.w; ++x) {
        std::memcpy(img.PictureRow(y) + 3 * x, kBlock, 3);
        const bool edge = x == b.x || y == b.y || x == b.x + b.w - 1 || y == b.y + b.h - 1;
        mask.PictureRow(y)[x] = edge ? ring : 255;
      }
    DocumentStru& d = *form->CurDoc;
    d.WorkX1 = b.x;
    d.WorkX2 = b.x + b.w;
    d.WorkY1 = kSide - (b.y + b.h);
    d.WorkY2 = kSide - b.y;
  }

  const uint8_t* Pixel(int x, int y) const { return form->CurrentDoc.ImageBmp->PictureRow(y) + 3 * x; }
  uint8_t MaskAt(int x, int y) const { return form->CurrentDoc.MaskBmp->PictureRow(y)[x]; }

  // The first pixel that is not want(x, y), as "x,y: bytes instead of bytes".
  std::string FirstWrong(const std::function<const uint8_t*(int, int)>& want) const {
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        if (std::memcmp(Pixel(x, y), want(x, y), 3) != 0)
          return std::to_string(x) + "," + std::to_string(y) + ": " + Bytes(Pixel(x, y)) + " instead of " +
                 Bytes(want(x, y));
    return "";
  }

  // A hard black shadow of the block moved by (dx, dy) on the screen, the
  // block on top, white elsewhere.
  std::string ShadowPictureDiffers(const Box& b, int dx, int dy) const {
    const Box shadow{b.x + dx, b.y + dy, b.w, b.h};
    return FirstWrong([&](int x, int y) { return b.Holds(x, y) ? kBlock : shadow.Holds(x, y) ? kBlack : kWhite; });
  }

  void Draw() { form->DrawShadow(form->CurrentDoc.ImageIpl); }
};

// ---- Where it lands ------------------------------------------------------------------

TEST_F(ShadowTest, TheShadowLiesAtItsOffsetOnTheScreenAndIsCutAtEveryEdge) {
  struct Case {
    const char* name;
    Box block;
    int dx, dy;
  };
  const Case cases[] = {
      {"(4, 4): right and down", {12, 10, 10, 10}, 4, 4},
      {"(-4, -6): left and up", {12, 10, 10, 10}, -4, -6},
      {"past the left edge", {5, 15, 10, 10}, -10, 0},
      {"touching the left edge, moved off it", {0, 15, 10, 10}, -10, 0},
      {"past the right edge", {25, 15, 10, 10}, 10, 0},
      {"past the top edge", {15, 5, 10, 10}, 0, -10},
      {"past the bottom edge", {15, 25, 10, 10}, 0, 10},
      {"far past the bottom left", {15, 15, 10, 10}, -100, 100},
      {"far past the top right", {15, 15, 10, 10}, 100, -100},
      {"the block filling the picture", {0, 0, kSide, kSide}, 7, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFilled(kSide, kSide, kWhite);
    PaintBlock(c.block);
    form->ShadowSpec.OffsetX = c.dx;
    form->ShadowSpec.OffsetY = c.dy;
    Draw();
    EXPECT_EQ(ShadowPictureDiffers(c.block, c.dx, c.dy), "");
  }
}

TEST_F(ShadowTest, NoShadowTypeAndAnEmptyWorkRectangleChangeNothing) {
  struct Case {
    const char* name;
    int type;
    bool emptyRect;
  };
  const Case cases[] = {{"No shadow", 0, false}, {"an empty work rectangle", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFilled(kSide, kSide, kWhite);
    PaintBlock({12, 10, 10, 10});
    Snapshot();
    form->ShadowSpec.Type = c.type;
    // Blurred by a kernel past half the picture, an empty rectangle would
    // grow into a real one.
    form->ShadowSpec.Blur = true;
    form->ShadowSpec.BlurKernel = 25;
    DocumentStru& d = *form->CurDoc;
    if (c.emptyRect) d.WorkY1 = kSide, d.WorkY2 = 0, d.WorkX1 = kSide, d.WorkX2 = 0;
    Draw();
    EXPECT_EQ(Changed(kSide, 0, kSide - 1), "");
  }
}

TEST_F(ShadowTest, TheCapacityScalesTheShadowsOpacity) {
  struct Case {
    int capacity;
    int alpha;  // trunc(capacity x 255 x 0.01)
  };
  const Case cases[] = {{0, 0}, {50, 127}, {100, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity);
    OpenFilled(kSide, kSide, kWhite);
    PaintBlock({12, 10, 10, 10});
    form->ShadowSpec.Capacity = c.capacity;
    Draw();
    // Black over white by alpha a leaves 255 - a.
    const uint8_t* p = Pixel(24, 22);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i], 255 - c.alpha) << "channel " << i;
  }
}

TEST_F(ShadowTest, TheShadowTakesTheColourBytes) {
  form->ShadowSpec.ColorB = 10, form->ShadowSpec.ColorG = 20, form->ShadowSpec.ColorR = 30;
  PaintBlock({12, 10, 10, 10});
  Draw();
  const uint8_t want[3] = {10, 20, 30};
  EXPECT_EQ(Bytes(Pixel(24, 22)), Bytes(want));
}

TEST_F(ShadowTest, TheDarkBorderTypeDiffersFromTheDropShadowOnlyOnTheShapesSoftEdge) {
  const Box block{12, 10, 10, 10};
  auto run = [&](int type) {
    OpenFilled(kSide, kSide, kWhite);
    PaintBlock(block, 128);
    // The shadow clear of the block: under the block the picture is its own.
    form->ShadowSpec.OffsetX = form->ShadowSpec.OffsetY = 15;
    form->ShadowSpec.Type = type;
    Draw();
    return FromPlane(*form->CurrentDoc.ImageBmp);
  };
  const Img drop = run(1);
  const Img dark = run(2);
  int edgePixels = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y << ", mask " << int(MaskAt(x, y)));
      const int r = kSide - 1 - y;
      const bool soft = MaskAt(x, y) > 0 && MaskAt(x, y) < 255;
      edgePixels += soft;
      int darker = 0;
      for (int c = 0; c < 3; ++c) {
        if (!soft) {
          ASSERT_EQ(dark.At(x, r, c), drop.At(x, r, c));
        } else {
          ASSERT_LE(dark.At(x, r, c), drop.At(x, r, c));
          darker += dark.At(x, r, c) < drop.At(x, r, c);
        }
      }
      if (soft) {
        EXPECT_GT(darker, 0) << "the edge is not darker";
      }
    }
  EXPECT_EQ(edgePixels, 36);
}

TEST_F(ShadowTest, TheBlurGrowsTheWorkRectangleWithinThePictureAndSoftensTheShadow) {
  struct Case {
    const char* name;
    Box block;
    int x1, y1, x2, y2;  // the work rectangle after, plane rows
  };
  const Case cases[] = {
      {"in the middle", {12, 10, 10, 10}, 7, 15, 27, 35},
      {"at the bottom left corner", {0, 30, 10, 10}, 0, 0, 15, 15},
      {"at the top right corner", {30, 0, 10, 10}, 25, 25, 40, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFilled(kSide, kSide, kWhite);
    PaintBlock(c.block);
    form->ShadowSpec.Blur = true;
    form->ShadowSpec.BlurKernel = 5;
    Draw();
    const DocumentStru& d = *form->CurDoc;
    EXPECT_EQ(d.WorkX1, c.x1);
    EXPECT_EQ(d.WorkY1, c.y1);
    EXPECT_EQ(d.WorkX2, c.x2);
    EXPECT_EQ(d.WorkY2, c.y2);
  }
  // One column past the moved block the box blur of 5 still reaches the
  // shadow, four columns past it no longer does.
  OpenFilled(kSide, kSide, kWhite);
  PaintBlock({12, 10, 10, 10});
  form->ShadowSpec.Blur = true;
  form->ShadowSpec.BlurKernel = 5;
  Draw();
  const uint8_t* near = Pixel(12 + 10 + 4 + 1, 18);
  EXPECT_GT(near[0], 0);
  EXPECT_LT(near[0], 255);
  EXPECT_EQ(Pixel(12 + 10 + 4 + 4, 18)[0], 255);
}

// The work planes stay between shadows and only grow: a shadow after a
// larger one, whose levels are still in them, is the shadow a first call
// would draw.
TEST_F(ShadowTest, AShadowAfterALargerOneIsTheSameAsAFirstShadow) {
  struct Case {
    int type;
    bool blur;
    int kernel;
  } const cases[] = {{1, false, 3}, {1, true, 3}, {1, true, 9}, {2, true, 5}, {2, false, 3}};
  const Box small{12, 10, 8, 6};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " blur " << c.blur << " kernel " << c.kernel);
    form->ShadowSpec.Type = c.type;
    form->ShadowSpec.Blur = c.blur;
    form->ShadowSpec.BlurKernel = c.kernel;
    form->ShadowSpec.Capacity = 70;
    form->FreeShadowWork();
    OpenFilled(kSide, kSide, kWhite);
    PaintBlock(small, 128);
    Draw();
    std::vector<uint8_t> first;
    for (int y = 0; y < kSide; ++y) first.insert(first.end(), Pixel(0, y), Pixel(0, y) + 3 * kSide);

    // On the same page, whose work planes are kept from one shadow to the next.
    auto whiten = [&] {
      form->CurrentDoc.ImageBmp->Fill(255);
      form->CurrentDoc.MaskBmp->Fill(0);
      form->CommitImage();
    };
    whiten();
    PaintBlock({0, 0, kSide, kSide});
    Draw();
    ASSERT_NE(form->ShadowWork.Colour, nullptr);
    ASSERT_EQ(form->ShadowWork.Colour->Width(), kSide);
    whiten();
    PaintBlock(small, 128);
    Draw();
    EXPECT_EQ(FirstWrong([&](int x, int y) { return first.data() + 3 * (y * kSide + x); }), "");
  }
}

// The work planes are kept from one shadow to the next, but not for a page
// much smaller than the one they were made for, nor once their page closes.
TEST_F(ShadowTest, TheWorkPlanesFitThePageShownAndGoWithItsClose) {
  auto planes = [&] {
    std::vector<std::string> sizes;
    for (const auto* p : {&form->ShadowWork.Colour, &form->ShadowWork.Alpha, &form->ShadowWork.Saved,
                          &form->ShadowWork.Uncovered})
      if (*p) sizes.push_back(std::to_string((*p)->Width()) + "x" + std::to_string((*p)->Height()));
    return testing::PrintToString(sizes);
  };
  // A shadow of the whole of a page of w x h.
  auto shadowOfAll = [&](int w, int h) {
    form->CurrentDoc.MaskBmp->Fill(255);
    DocumentStru& d = *form->CurDoc;
    d.WorkX1 = d.WorkY1 = 0;
    d.WorkX2 = w;
    d.WorkY2 = h;
    Draw();
  };
  form->ShadowSpec.Type = 2;
  Open(400, 300);
  shadowOfAll(400, 300);
  ASSERT_EQ(planes(), "{ \"400x300\", \"400x300\", \"400x300\", \"400x300\" }");
  NewBlank(kSide, kSide);  // the large page stays open
  shadowOfAll(kSide, kSide);
  EXPECT_EQ(planes(), "{ \"40x40\", \"40x40\", \"40x40\", \"40x40\" }") << "kept from the large page";
  form->CloseImagePage();
  EXPECT_EQ(planes(), "{}") << "the page closed";
  shadowOfAll(400, 300);
  form->CloseAllPages();
  EXPECT_EQ(planes(), "{}") << "the last page closed";
}

// ---- Who draws it ---------------------------------------------------------------------------

TEST_F(ShadowTest, StrokesShapesAndTheRegionAppliesDrawTheShadowButTheMasqueradeDoesNot) {
  struct Case {
    const char* name;
    std::function<void()> paint;
    bool shadow;
  };
  const Case cases[] = {
      {"a free-hand stroke",
       [this] { StrokeAlongRow(amDraw, &TBrevantForm::PrepareDraw, 10, 20, 15, 2); }, true},
      {"a stroke of the masquerade",
       [this] { StrokeAlongRow(amControl, &TBrevantForm::PrepareDraw, 10, 20, 15, 2); }, false},
      {"the apply through the mask",
       [this] {
         PaintBlock({12, 10, 10, 10});
         form->SettingsClick(17);
       },
       true},
      {"the apply inside the contour",
       [this] {
         PaintBlock({12, 10, 10, 10});
         DocumentStru& d = *form->CurDoc;
         d.ContourBmp = Plane::Create(kSide, kSide, Plane::Gray8);
         d.ContourBmp->CopyFrom(*form->CurrentDoc.MaskBmp);
         form->CurrentDoc.ContourBmp = d.ContourBmp.get();
         form->SettingsClick(16);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFilled(kSide, kSide, kWhite);
    form->PanelState.ApplyAllowed = true;
    form->EngineSpec.CurrentAction = amDraw;
    form->BrushSpec = RoundBrush(3);
    form->FPick = MakeColorStru(0, 0, 255);
    c.paint();
    int black = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) black += std::memcmp(Pixel(x, y), kBlack, 3) == 0;
    EXPECT_EQ(black > 0, c.shadow) << black << " black pixels";
  }
}

// ---- The dialog ---------------------------------------------------------------------------

TEST_F(ShadowTest, TheDialogShowsTheGroupAndKeepsEachBoxEqualToItsSlider) {
  form->ShadowSpec = ShadowSpecStru{2, -7, 12, true, 5, 0x00336699, 0, 0, 0, 60};
  TShadowForm d(form.get());
  EXPECT_EQ(d.windowTitle(), "Shadow settings...");
  EXPECT_TRUE(d.ShBDrop->isChecked());
  EXPECT_TRUE(d.BlurChk->isChecked());
  EXPECT_EQ(d.Shape3->Color(), QColor(0x99, 0x66, 0x33));
  struct Pair {
    const char* name;
    QSpinBox* edit;
    TxTrackBar* track;
    int start, lo, hi;
  };
  const Pair pairs[] = {
      {"X offset", d.XEdit, d.X_track, -7, -100, 100},
      {"Y offset", d.YEdit, d.Y_track, 12, -100, 100},
      {"blur kernel", d.BlurEdit, d.Blur_track, 5, 3, 9},
      {"capacity", d.QpctEdit, d.Qpct_track, 60, 0, 100},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.edit->value(), p.start);
    EXPECT_EQ(p.track->value(), p.start);
    EXPECT_EQ(p.track->minimum(), p.lo);
    EXPECT_EQ(p.track->maximum(), p.hi);
    p.track->setValue(p.lo + 1);
    EXPECT_EQ(p.edit->value(), p.lo + 1);
    p.edit->setValue(p.hi);
    EXPECT_EQ(p.track->value(), p.hi);
  }
  EXPECT_EQ(d.Preview->Shape1(), d.Preview->Shape2().translated(100, 100));
  d.XEdit->setValue(-3);
  d.Y_track->setValue(8);
  EXPECT_EQ(d.Preview->Shape1(), d.Preview->Shape2().translated(-3, 8));
  // The shadow square stays whole in the preview at every offset allowed.
  for (const int x : {-100, -54, 0, 54, 94, 100})
    for (const int y : {-100, 0, 100}) {
      d.XEdit->setValue(x);
      d.YEdit->setValue(y);
      EXPECT_TRUE(d.Preview->rect().contains(d.Preview->Shape1())) << "offset " << x << ", " << y;
    }
}

TEST_F(ShadowTest, OkFromTheMenuStoresTheGroupAndTheColourBytesAndTheNextStrokeHasAShadow) {
  form->ShadowSpec = ShadowSpecStru{0, 4, 4, false, 3, 0, 0, 0, 0, 100};
  form->ColorDialog = [](const QColor&) { return QColor(30, 20, 10); };  // R, G, B
  QAction* item = ItemWithTag(form->SettingsMenu, 26);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), "Shadow settings...");
  WhenShown<TShadowForm>([](TShadowForm& d) {
    ClickBox(d.ShDrop);
    d.XEdit->setValue(6);
    d.Y_track->setValue(-2);
    ClickBox(d.BlurChk);
    d.BlurEdit->setValue(7);
    d.Qpct_track->setValue(80);
    QTest::mouseClick(d.Shape3, Qt::LeftButton);
    QTest::mouseClick(d.OK_btn, Qt::LeftButton);
  });
  item->trigger();
  const ShadowSpecStru& s = form->ShadowSpec;
  EXPECT_EQ(s.Type, 1);
  EXPECT_EQ(s.OffsetX, 6);
  EXPECT_EQ(s.OffsetY, -2);
  EXPECT_TRUE(s.Blur);
  EXPECT_EQ(s.BlurKernel, 7);
  EXPECT_EQ(s.Capacity, 80);
  EXPECT_EQ(s.Color, 0x000A141Eu);
  EXPECT_EQ(s.ColorB, 10);
  EXPECT_EQ(s.ColorG, 20);
  EXPECT_EQ(s.ColorR, 30);
  // The next stroke: a red line with the shadow's colour beside it.
  form->BrushSpec = RoundBrush(3);
  form->FPick = MakeColorStru(0, 0, 255);
  StrokeAlongRow(amDraw, &TBrevantForm::PrepareDraw, 10, 20, 15, 2);
  // White and the red of the stroke have a full red byte; the shadow's mix
  // with white has not.
  int shaded = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) shaded += Pixel(x, y)[2] < 255;
  EXPECT_GT(shaded, 0);
}

TEST_F(ShadowTest, TheCloseBoxKeepsTheGroupAndDefaultResetsIt) {
  const ShadowSpecStru custom{2, -7, 12, true, 5, 0x00336699, 1, 2, 3, 60};
  form->ShadowSpec = custom;
  {
    TShadowForm d(form.get());
    d.show();
    ClickBox(d.ShNOP);
    d.XEdit->setValue(50);
    d.close();
    EXPECT_EQ(form->ShadowSpec.Type, 2);
    EXPECT_EQ(form->ShadowSpec.OffsetX, -7);
  }
  TShadowForm d(form.get());
  d.show();
  QTest::mouseClick(d.Default_btn, Qt::LeftButton);
  EXPECT_TRUE(d.ShNOP->isChecked());
  EXPECT_EQ(d.XEdit->value(), 4);
  EXPECT_EQ(d.Y_track->value(), 4);
  EXPECT_FALSE(d.BlurChk->isChecked());
  EXPECT_EQ(d.BlurEdit->value(), 3);
  EXPECT_EQ(d.QpctEdit->value(), 100);
  EXPECT_EQ(d.Shape3->Color(), QColor(Qt::black));
  EXPECT_EQ(form->ShadowSpec.Type, 0) << "Default resets the group itself";
  d.reject();
}

}  // namespace
