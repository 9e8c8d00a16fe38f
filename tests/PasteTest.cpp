// Pasting the clipboard picture into the current image or a sequence frame:
// the placement and colour key on planes, then the two dialogs driven as the
// user does, with a fake clipboard.
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include "FakeClipboard.h"
#include "PixelCompare.h"
#include "ShellFixture.h"
#include "forms/PasteForms.h"
#include "image/Paste.h"
#include "platform/PixelMemory.h"
#include "platform/ipl/ipl.h"
#include "sequences/VAStream.h"

namespace {

// A picture whose pixel (x, y), y downwards, is (B x, G y, R tag): every
// pixel tells where it came from.
std::unique_ptr<Plane> Pattern(int w, int h, uint8_t tag) {
  // Bytes go B, G, R per pixel, and x and y are cast to uint8_t, so a pixel only tells where it
  // came from while both sides stay at or below 256; every picture here is smaller.
  auto p = Plane::Create(w, h, Plane::Rgb24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = p->PictureRow(y) + 3 * x;
      px[0] = uint8_t(x), px[1] = uint8_t(y), px[2] = tag;
    }
  return p;
}

std::unique_ptr<Plane> Solid(int w, int h, uint8_t v) {
  auto p = Plane::Create(w, h, Plane::Rgb24);
  p->Fill(v);
  return p;
}

// Points at the pixel's blue byte, 3 bytes per Rgb24 pixel, with no bounds check: callers keep x
// and y inside the plane.
const uint8_t* At(const Plane& p, int x, int y) { return p.PictureRow(y) + 3 * x; }

}  // namespace

// ---- Placement and transparency on planes ---------------------------------

TEST(PasteGeometry, OriginsFollowTheCornerAndTheCentreRoundsTowardZero) {
  // tw, th is the target size, pw, ph the picture size, and x, y the expected origin. For example,
  // Centered 50 on 101 gives (101 - 50) / 2 = 25, TopRight gives 101 - 50 = 51, and BottomLeft on
  // a height of 80 gives 80 - 50 = 30.
  struct Case {
    paste::Corner corner;
    int tw, th, pw, ph, x, y;
  } cases[] = {
      {paste::Centered, 101, 101, 50, 50, 25, 25},   {paste::TopLeft, 101, 101, 50, 50, 0, 0},
      {paste::TopRight, 101, 80, 50, 50, 51, 0},     {paste::BottomLeft, 101, 80, 50, 50, 0, 30},
      {paste::BottomRight, 101, 80, 50, 50, 51, 30}, {paste::BottomRight, 5, 4, 8, 6, -3, -2},
      {paste::Centered, 5, 4, 8, 7, -1, -1},  // -3 / 2 and -3 / 2 toward zero
  };
  for (const Case& c : cases) {
    const paste::Point o = paste::Origin(c.corner, c.tw, c.th, c.pw, c.ph);
    EXPECT_EQ(o.x, c.x) << "corner " << c.corner << " " << c.pw << " on " << c.tw;
    EXPECT_EQ(o.y, c.y) << "corner " << c.corner << " " << c.ph << " on " << c.th;
  }
}

// The origin is (5 - 8, 4 - 6) = (-3, -2), so target (x, y) shows picture (x + 3, y + 2). Every
// target pixel is overwritten and none keeps 200: the parts outside the target are clipped, not
// refused.
TEST(PasteGeometry, ALargerPictureAtTheBottomRightShowsItsBottomRightPart) {
  auto picture = Pattern(8, 6, 7);
  auto target = Solid(5, 4, 200);
  ASSERT_TRUE(paste::Draw(*picture, *target, paste::Origin(paste::BottomRight, 5, 4, 8, 6)));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(At(*target, x, y)[0], x + 3);
      EXPECT_EQ(At(*target, x, y)[1], y + 2);
      EXPECT_EQ(At(*target, x, y)[2], 7);
    }
}

TEST(PasteGeometry, OnlyPixelsOfExactlyTheKeyLeaveTheTargetVisible) {
  // A 4 x 3 picture: white in its left column, its bottom-left pixel red,
  // the rest the pattern. Keyed on white ("Background" with white) and on
  // the bottom-left pixel's colour ("Auto").
  auto picture = Pattern(4, 3, 9);
  // Writes 255 into the first 3 bytes of each row, which makes the whole left column white.
  for (int y = 0; y < 3; ++y) std::memset(picture->PictureRow(y), 255, 3);
  uint8_t* bottomLeft = picture->PictureRow(2);
  // Pixel (0, 2) becomes B 0, G 0, R 255. It is no longer white, so the white key does not keep
  // it.
  bottomLeft[0] = 0, bottomLeft[1] = 0, bottomLeft[2] = 255;
  // Pixel (3, 0) gets the same red as the bottom-left pixel, so the "auto" key keeps two pixels
  // that lie apart. A pattern pixel such as (1, 0) = (1, 0, 9) matches neither key and is drawn.
  picture->PictureRow(0)[3 * 3 + 2] = 255, picture->PictureRow(0)[3 * 3] = 0, picture->PictureRow(0)[3 * 3 + 1] = 0;

  // The automatic key is the colour of the picture's bottom-left pixel, here the red set just
  // above.
  const paste::Key auto_ = paste::BottomLeftKey(*picture);
  EXPECT_EQ(auto_.b, 0);
  EXPECT_EQ(auto_.r, 255);
  struct Case {
    const char* name;
    paste::Key key;
    std::vector<std::pair<int, int>> kept;  // target pixels left as they were
  } cases[] = {
      {"background white", {255, 255, 255}, {{0, 0}, {0, 1}}},
      {"auto", auto_, {{0, 2}, {3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = Solid(4, 3, 77);
    // Drawn at the origin with a key: a picture pixel whose colour equals the key exactly leaves
    // the target's 77 in place, and every other pixel is copied over.
    ASSERT_TRUE(paste::Draw(*picture, *target, {0, 0}, c.key));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const bool kept = std::find(c.kept.begin(), c.kept.end(), std::pair{x, y}) != c.kept.end();
        for (int k = 0; k < 3; ++k)
          EXPECT_EQ(At(*target, x, y)[k], kept ? 77 : At(*picture, x, y)[k]) << "(" << x << ", " << y << ")";
      }
  }
}

// Nearest-neighbour from 4 x 4 to 8 x 8 spreads each picture pixel over a 2 x 2 block, so target
// (5, 3) carries picture (2, 1).
TEST(PasteGeometry, ResizingIsTheImageLayersAndRefusesAnotherPlaneKind) {
  auto picture = Pattern(4, 4, 3);
  auto target = Solid(8, 8, 0);
  ASSERT_TRUE(paste::Resize(*picture, *target, IPL_INTER_NN));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(At(*target, x, y)[0], x / 2);
      EXPECT_EQ(At(*target, x, y)[1], y / 2);
    }
  // A Gray8 target is refused by both Resize and Draw, and its first byte still reads 5
  // afterwards.
  auto grey = Plane::Create(8, 8, Plane::Gray8);
  grey->Fill(5);
  EXPECT_FALSE(paste::Resize(*picture, *grey, IPL_INTER_NN));
  EXPECT_FALSE(paste::Draw(*picture, *grey, {0, 0}));
  EXPECT_EQ(grey->Row(0)[0], 5);
}

// ---- The dialogs ---------------------------------------------------------

class PasteDialogTest : public ShellTest {
protected:
  // Every PasteDialogTest starts from a 40 x 30 image whose bytes read 50, both in Image() and in
  // Backup().
  void SetUp() override {
    ShellTest::SetUp();
    clip = InstallFakeClipboard(form->Clipboard);
    NewBlank(40, 30);
    FillPlane(form->CurDoc->ImageBmp.get(), 50);
    form->CommitImage();
  }

  // Tests compare this count before and after an action to tell whether the paste took an undo
  // snapshot.
  int UndoCount() const { return form->UndoRings[form->DocTable.CurrentSlot].Count; }
  Plane& Image() { return *form->CurrentDoc.ImageBmp; }
  Plane& Backup() { return *form->CurrentDoc.BackupBmp; }
  // Sets what the fake clipboard holds. Each test calls it before a dialog opens, because the
  // dialogs read the clipboard when they start.
  void PutPicture(const Plane& p) { clip->SetImage(p); }

  FakeClipboard* clip = nullptr;
};

TEST_F(PasteDialogTest, WithoutAPictureNoDialogShowsAndNothingChanges) {
  // Any modal that shows is recorded and closed, so a wrong show cannot hang.
  std::vector<std::string> modals;
  // Polls every 5 ms for a modal widget. Any modal found is recorded by class name and then
  // closed.
  QTimer guard;
  guard.setInterval(5);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      modals.push_back(w->metaObject()->className());
      w->close();
    }
  });
  guard.start();
  const int undo = UndoCount();
  // Covers both dialogs, first called directly and then through the settings tags: 122 opens Paste
  // Resized and 123 opens Paste positioned.
  for (bool resized : {true, false}) {
    EXPECT_FALSE(form->ShowPasteDialog(form->CurrentDoc.BackupBmp, resized, ptImage));
    form->SettingsClick(resized ? 122 : 123);
  }
  EXPECT_TRUE(modals.empty());
  EXPECT_EQ(UndoCount(), undo);
  EXPECT_EQ(At(Image(), 0, 0)[0], 50);
}

TEST_F(PasteDialogTest, CancelTakesNoSnapshotAndChangesNothing) {
  PutPicture(*Pattern(10, 10, 1));
  const int undo = UndoCount();
  // Cancel is App2NOK. Pressing it makes ShowPasteDialog return false with no snapshot taken.
  WhenShown<TPasteResized>([](TPasteResized& d) { QTest::mouseClick(d.App2NOK, Qt::LeftButton); });
  EXPECT_FALSE(form->ShowPasteDialog(form->CurrentDoc.BackupBmp, true, ptImage));
  WhenShown<TPastePositioned>([](TPastePositioned& d) { QTest::mouseClick(d.App2NOK, Qt::LeftButton); });
  EXPECT_FALSE(form->ShowPasteDialog(form->CurrentDoc.BackupBmp, false, ptImage));
  EXPECT_EQ(UndoCount(), undo);
  EXPECT_EQ(At(Backup(), 0, 0)[0], 50);
  EXPECT_EQ(At(Image(), 0, 0)[0], 50);
}

// Super sampling is enabled only when the target is no larger than the picture on either side. 100
// x 100 into 100 x 50 allows it, while into 200 x 50 the width grows and it is disabled.
TEST_F(PasteDialogTest, SuperSamplingOnlyWhenThePictureShrinksOrKeepsItsSize) {
  struct Case {
    int pw, ph, tw, th;
    bool super, groupShown;
  } cases[] = {
      {100, 100, 200, 50, false, true},  // wider target
      {100, 100, 50, 200, false, true},  // higher target
      {100, 100, 50, 50, true, true},
      {100, 100, 100, 50, true, true},
      {100, 100, 100, 100, true, false},  // same size: no choice at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " -> " << c.tw << "x" << c.th);
    PutPicture(*Solid(c.pw, c.ph, 1));
    auto target = Solid(c.tw, c.th, 2);
    WhenShown<TPasteResized>([&c](TPasteResized& d) {
      EXPECT_EQ(d.windowTitle(), "Paste Resized");
      EXPECT_EQ(d.InterSuper->isEnabled(), c.super);
      EXPECT_EQ(d.GroupBox1->isVisible(), c.groupShown);
      EXPECT_TRUE(d.InterNN->isChecked());
      d.reject();
    });
    // A ptFrame paste into a plane of its own, so the document's image is not involved.
    EXPECT_FALSE(form->ShowPasteDialog(target.get(), true, ptFrame));
  }
}

TEST_F(PasteDialogTest, APictureOfTheImagesSizeIsCopiedExactlyAsOneUndoStep) {
  auto picture = Pattern(40, 30, 5);
  for (int tag : {122, 123}) {
    SCOPED_TRACE(tag);
    // Reset every loop, because the previous pass pasted the pattern before its undo.
    FillPlane(&Backup(), 50);
    form->CommitImage();
    PutPicture(*picture);
    const int undo = UndoCount();
    auto paste = [](QDialog& d, QGroupBox* group, QPushButton* ok) {
      EXPECT_FALSE(group->isVisible());
      QTest::mouseClick(ok, Qt::LeftButton);
      EXPECT_EQ(d.result(), QDialog::Accepted);
    };
    if (tag == 122)
      WhenShown<TPasteResized>([&](TPasteResized& d) { paste(d, d.GroupBox1, d.App2OK); });
    else
      WhenShown<TPastePositioned>([&](TPastePositioned& d) { paste(d, d.GroupBox1, d.App2OK); });
    form->SettingsClick(tag);
    // Without scaling, the image and the backup must both match the picture byte for byte.
    EXPECT_EQ(Differences(Image(), FromPlane(*picture)), "");
    EXPECT_EQ(Differences(Backup(), FromPlane(*picture)), "");
    EXPECT_EQ(UndoCount(), undo + 1);
    form->Undo();
    // Pattern pixel (3, 4) would read blue 3, so reading 50 shows that the single undo step
    // restores the image.
    EXPECT_EQ(At(Image(), 3, 4)[0], 50);
  }
}

TEST_F(PasteDialogTest, PasteResizedScalesThePictureToTheImage) {
  NewBlank(8, 6);
  PutPicture(*Pattern(4, 3, 5));
  WhenShown<TPasteResized>([](TPasteResized& d) {
    EXPECT_TRUE(d.GroupBox1->isVisible());
    // The labels report the clipboard width 4 and the destination height 6.
    EXPECT_EQ(d.Clip_width_lab->text(), "4");
    EXPECT_EQ(d.Dest_height_lab->text(), "6");
    QTest::mouseClick(d.App2OK, Qt::LeftButton);
  });
  form->SettingsClick(122);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      // The 4 x 3 picture is doubled into 8 x 6 with the default nearest-neighbour interpolation,
      // so target blue is x / 2.
      ASSERT_EQ(At(Image(), x, y)[0], x / 2) << x << "," << y;
      ASSERT_EQ(At(Image(), x, y)[1], y / 2) << x << "," << y;
      ASSERT_EQ(At(Image(), x, y)[2], 5);
    }
}

// A picture that cannot be scaled (the image layer refuses it, or memory for
// the scaled picture cannot be had) is said, into the image or a frame, and
// changes nothing: no pixel, no snapshot, and the dialog ends as Cancel.
TEST_F(PasteDialogTest, AResizedPasteThatCannotBeMadeSaysSoAndChangesNothing) {
  struct Case {
    const char* name;
    int destination;
    bool layerRefuses;  // else the memory is short
  } cases[] = {{"image, the layer refuses", ptImage, true},
               {"image, memory short", ptImage, false},
               {"frame, the layer refuses", ptFrame, true},
               {"frame, memory short", ptFrame, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutPicture(*Pattern(20, 15, 4));
    auto frame = Solid(40, 30, 60);
    // The image case pastes into the backup, and the frame case into a separate 40 x 30 plane.
    Plane& target = c.destination == ptImage ? Backup() : *frame;
    const Img before = FromPlane(target);
    const int undo = UndoCount();
    shown.clear();
    WhenShown<TPasteResized>([&c](TPasteResized& d) {
      if (c.layerRefuses) {
        // Removing the picture's pixel data makes the image layer refuse the scaling.
        d.ClipBmp->Ipl()->imageData = nullptr;
        QTest::mouseClick(d.App2OK, Qt::LeftButton);
      } else {
        // The 40 x 30 target takes 3600 bytes, the 20 x 15 picture 900.
        const pixelmem::Shortage shortage(2000);
        QTest::mouseClick(d.App2OK, Qt::LeftButton);
      }
    });
    EXPECT_FALSE(form->ShowPasteDialog(&target, true, c.destination));
    EXPECT_EQ(Differences(target, before), "");
    // The image still equals the backup: nothing was committed from the failed paste.
    EXPECT_EQ(Differences(Image(), FromPlane(Backup())), "");
    EXPECT_EQ(UndoCount(), undo);
    ASSERT_EQ(shown.size(), 1u);
    // In both ways of failing, the single message is the not-enough-memory text for the 40 x 30
    // target size.
    EXPECT_EQ(shown[0].text.toStdString(), NotEnoughMemoryText(40, 30).toStdString());
  }
}

TEST_F(PasteDialogTest, PastePositionedCentresAndLeavesTheBackgroundColourOut) {
  // A 10 x 10 picture, white but for a 2 x 2 pattern block in its middle,
  // centred on the 40 x 30 image: only the block lands, at (19..20, 14..15).
  auto picture = Solid(10, 10, 255);
  // Only picture pixels (4..5, 4..5) get the pattern with red tag 9, and the rest stays white.
  for (int y = 4; y < 6; ++y)
    for (int x = 4; x < 6; ++x) {
      uint8_t* p = picture->PictureRow(y) + 3 * x;
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 9;
    }
  PutPicture(*picture);
  // Sets the colour that the dialog's "Background" transparency keys out, here white.
  form->BPick = MakeColorStru(255, 255, 255);
  WhenShown<TPastePositioned>([](TPastePositioned& d) {
    EXPECT_EQ(d.windowTitle(), "Paste positioned");
    EXPECT_TRUE(d.TopLeft_rbt->isChecked());
    EXPECT_TRUE(d.TransNOP->isChecked());
    ClickBox(d.Center_rbt);
    ClickBox(d.TransBACK);
    QTest::mouseClick(d.App2OK, Qt::LeftButton);
  });
  form->SettingsClick(123);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      // The origin is ((40 - 10) / 2, (30 - 10) / 2) = (15, 10), so the block at picture (4..5,
      // 4..5) lands at (19..20, 14..15).
      const bool block = x >= 19 && x < 21 && y >= 14 && y < 16;
      ASSERT_EQ(At(Image(), x, y)[2], block ? 9 : 50) << x << "," << y;
      if (block) {
        // Blue holds the picture's x, which is the target x minus the origin 15.
        ASSERT_EQ(At(Image(), x, y)[0], x - 15);
      }
    }
  // Nothing is remembered: the next paste starts at the top-left, opaque.
  WhenShown<TPastePositioned>([](TPastePositioned& d) {
    EXPECT_TRUE(d.TopLeft_rbt->isChecked());
    EXPECT_TRUE(d.TransNOP->isChecked());
    d.reject();
  });
  form->SettingsClick(123);
}

TEST_F(PasteDialogTest, TheSequencePanelPastesIntoTheSelectedFrameWithoutUndo) {
  ASSERT_TRUE(form->CreateVASequence());
  TVAStream* panel = form->VAStream();
  ASSERT_NE(panel, nullptr);
  // Both frames match the image's 40 x 30. AppendFrame returns the new index, 0 and then 1, and
  // frame 1 is the paste target.
  panel->ClearFrames();
  for (int i = 0; i < 2; ++i) ASSERT_EQ(panel->AppendFrame(*Solid(40, 30, uint8_t(100 + i)), 100), i);
  panel->SelectFrame(1);
  const int undo = UndoCount();

  PutPicture(*Pattern(20, 15, 6));
  WhenShown<TPasteResized>([](TPasteResized& d) { QTest::mouseClick(d.App2OK, Qt::LeftButton); });
  // Command 13 opens Paste Resized on the selected frame, and command 14 below opens Paste
  // positioned.
  panel->FrameCommand(13);
  const Plane& frame = *panel->Frames().Image(1);
  // The 20 x 15 picture doubled to 40 x 30 puts picture (19, 14) at the frame's last pixel.
  EXPECT_EQ(At(frame, 39, 29)[0], 19);
  EXPECT_EQ(At(frame, 39, 29)[1], 14);
  EXPECT_EQ(At(frame, 0, 0)[2], 6);

  PutPicture(*Pattern(4, 3, 8));
  WhenShown<TPastePositioned>([](TPastePositioned& d) {
    // BottomRight puts the 4 x 3 picture at (40 - 4, 30 - 3) = (36, 27), so (39, 29) shows picture
    // x 3.
    ClickBox(d.BottomRight_rbt);
    QTest::mouseClick(d.App2OK, Qt::LeftButton);
  });
  panel->FrameCommand(14);
  EXPECT_EQ(At(frame, 39, 29)[0], 3);
  EXPECT_EQ(At(frame, 36, 27)[2], 8);
  // Column 35 lies left of that origin and keeps the tag 6 from the first paste.
  EXPECT_EQ(At(frame, 35, 27)[2], 6);

  EXPECT_EQ(At(*panel->Frames().Image(0), 0, 0)[0], 100) << "the other frame stays";
  EXPECT_EQ(At(Image(), 0, 0)[0], 50) << "the image stays";
  // A frame paste leaves the undo count of the document's slot unchanged.
  EXPECT_EQ(UndoCount(), undo);
}
