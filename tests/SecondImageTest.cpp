// Operations with a second image: the second page into the backup, the
// apply through pixel shifting and Draw, the mix by transparency, and the
// dialog that chooses the page.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>
#include <string>
#include <vector>

#include "PixelActionFixture.h"
#include "forms/App2Form.h"
#include "platform/PixelMemory.h"
#include "shell/TxTrackBar.h"

namespace {

// Fixture for second-image tests. Its helpers build patterned pages, make a two-page setup whose
// earlier page serves as the second image, read that page and the undo ring count, and run one
// apply with a given transparency.
class SecondImageTest : public PixelActionTest {
protected:
  // A page with a pattern of its own (seed), committed; returns its slot.
  int PatternPage(int w, int h, int seed) {
    // NewBlank opens a new page that becomes the current document, so the filled plane is that
    // page.
    NewBlank(w, h);
    Plane& img = *form->CurrentDoc.ImageBmp;
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) {
        // Pixels are three bytes each, so pixel x of row r starts 3 * x bytes into the row.
        uint8_t* p = img.Row(r) + 3 * x;
        // The uint8_t cast wraps each value modulo 256. For example, x = 2, r = 1, seed = 1 gives
        // 34 + 3 + 1 = 38 in byte 0. Different seeds make the two pages differ almost everywhere.
        p[0] = uint8_t(x * 17 + r * 3 + seed);
        p[1] = uint8_t(x * 5 + r * 29 + 2 * seed);
        p[2] = uint8_t(x * 11 + r * 7 + 3 * seed);
      }
    // The page is committed before its slot is read, so the slot returned is the page just filled.
    form->CommitImage();
    return form->DocTable.CurrentSlot;
  }
  // The second page (seed 1) then the current one (seed 100), both w x h;
  // the current picture kept in `before`.
  int TwoPages(int w, int h) {
    // Closing every page first keeps pages left by earlier loop passes out of the slot table.
    form->CloseAllPages();
    const int second = PatternPage(w, h, 1);
    // This later page becomes current, so the first page's slot is the one returned as the second
    // image.
    PatternPage(w, h, 100);
    // Snapshot records the current picture, which Before() reads in later comparisons.
    Snapshot();
    PlainSettings();
    form->BrushSpec = RoundBrush(5);
    return second;
  }
  const Plane& SecondPicture(int slot) const { return *form->Documents[size_t(slot)].ImageBmp; }
  int UndoCount() const { return form->UndoRings[size_t(form->DocTable.CurrentSlot)].Count; }
  std::vector<uint8_t> Picture() const {
    const Plane& p = *form->CurrentDoc.ImageBmp;
    return {p.Bits(), p.Bits() + p.ByteSize()};
  }
  // The transparency is set before anything runs. The test stops if the second image cannot be
  // loaded into the backup, so ApplyWithSecondImage only ever runs on a loaded backup.
  void Apply(int slot, int command, int transparency) {
    form->App2Spec.App2Transparency = transparency;
    ASSERT_TRUE(form->SecondImageIntoBackup(slot, IPL_INTER_NN));
    form->ApplyWithSecondImage(command);
  }
};

TEST_F(SecondImageTest, TransparencyGivesTheWeightOfTheNewPixels) {
  // Each pair maps a transparency to an alpha. The four pairs fit 255 * (100 - t) / 100 rounded
  // down, so 50 gives 127.5, which becomes 127, and 1 gives 252.45, which becomes 252.
  const std::pair<int, int> cases[] = {{0, 255}, {50, 127}, {100, 0}, {1, 252}};
  for (auto [t, alpha] : cases) EXPECT_EQ(TBrevantForm::SecondImageAlpha(t), alpha) << "transparency " << t;
}

TEST_F(SecondImageTest, DrawInNormalModeMakesThePictureTheSecondOneUnlessFullyTransparent) {
  const int w = 20, h = 10;
  // Only the two ends are checked: 0 must give the second picture exactly, and 100 must leave the
  // picture unchanged.
  for (int t : {0, 100}) {
    SCOPED_TRACE(testing::Message() << "transparency " << t);
    const int second = TwoPages(w, h);
    form->EngineSpec.CurrentAction = amDraw;
    form->DrawSpec.PaintMode = 0;
    const int undo = UndoCount();
    Apply(second, 53, t);
    // Each apply adds exactly one entry to the undo ring.
    EXPECT_EQ(UndoCount(), undo + 1);
    const Plane& expected = SecondPicture(second);
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) {
        // At transparency 0 the expected pixel is the second picture's. At 100 it is the
        // snapshot's.
        const uint8_t* want = t == 0 ? expected.Row(r) + 3 * x : Before(x, r);
        ASSERT_EQ(Bytes(Now(x, r)), Bytes(want)) << "pixel " << x << "," << r;
      }
    // The commit leaves the result in the backup too: the second image is gone from it.
    EXPECT_EQ(std::memcmp(form->CurrentDoc.BackupBmp->Bits(), form->CurrentDoc.ImageBmp->Bits(),
                          form->CurrentDoc.ImageBmp->ByteSize()),
              0);
  }
}

TEST_F(SecondImageTest, HalfTransparencyMixesTheResultWithThePicture) {
  const int second = TwoPages(8, 4);
  form->EngineSpec.CurrentAction = amDraw;
  form->DrawSpec.PaintMode = 0;
  Apply(second, 53, 50);
  const Plane& other = SecondPicture(second);
  for (int r = 0; r < 4; ++r)
    for (int x = 0; x < 8; ++x)
      for (int i = 0; i < 3; ++i) {
        // The weights are alpha 127 for the second image and 255 - 127 = 128 for the old picture,
        // and adding 127 makes the division round. For example, 200 and 100 give (25400 + 12800 +
        // 127) / 255 = 150.
        const int mixed = (other.Row(r)[3 * x + i] * 127 + Before(x, r)[i] * 128 + 127) / 255;
        // A tolerance of 1 allows for a different rounding in the blend.
        EXPECT_NEAR(Now(x, r)[i], mixed, 1) << x << "," << r << " channel " << i;
      }
}

TEST_F(SecondImageTest, PixelShiftingReadsTheSecondImageShiftedAndWrapped) {
  const int w = 12, h = 6;
  const int second = TwoPages(w, h);
  form->EngineSpec.CurrentAction = amShift;
  form->ShiftSpec = ShiftSpecStru{};
  // A shift of one pixel in x with every other shift field left at its default.
  form->ShiftSpec.DX = 1;
  Apply(second, 53, 0);
  const Plane& other = SecondPicture(second);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(Bytes(Now(x, r)), Bytes(other.Row(r) + 3 * ((x + w - 1) % w))) << x << "," << r;
}

TEST_F(SecondImageTest, ThroughTheMaskOnlyMaskedPixelsChangeAndBlendWithThePicture) {
  const int w = 10, h = 10;
  struct Case {
    const char* name;
    // The mask is one byte per pixel, so the square covers columns 3 to 6 of rows 2 to 5.
    bool masked;          // a 4 x 4 square of the mask at 255, else an empty mask
    int32_t capacity;     // of the brush
  } cases[] = {{"empty mask", false, TBrevantForm::One}, {"full strength", true, TBrevantForm::One},
               {"half strength", true, TBrevantForm::One / 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int second = TwoPages(w, h);
    form->EngineSpec.CurrentAction = amDraw;
    form->DrawSpec.PaintMode = 0;
    form->BrushSpec.Capacity = c.capacity;
    Plane& mask = *form->CurrentDoc.MaskBmp;
    // Clearing the mask means only the square, when present, can let pixels change.
    mask.Fill(0);
    if (c.masked)
      for (int r = 2; r < 6; ++r) std::memset(mask.Row(r) + 3, 255, 4);
    // The work rectangle spans the whole 10 x 10 picture, so only the mask limits the change.
    form->CurDoc->WorkY1 = 0, form->CurDoc->WorkY2 = h, form->CurDoc->WorkX1 = 0, form->CurDoc->WorkX2 = w;
    Apply(second, 55, 0);
    const Plane& other = SecondPicture(second);
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) {
        const bool inside = c.masked && r >= 2 && r < 6 && x >= 3 && x < 7;
        for (int i = 0; i < 3; ++i) {
          const int was = Before(x, r)[i], to = other.Row(r)[3 * x + i];
          if (!inside) {
            ASSERT_EQ(Now(x, r)[i], was) << x << "," << r;
          } else if (c.capacity == TBrevantForm::One) {
            ASSERT_EQ(Now(x, r)[i], to) << x << "," << r;
          } else {  // mixed with the picture's pixel, not with the second image
            // Half capacity should land halfway between the old picture and the second image,
            // within 2 of the mean.
            ASSERT_NEAR(Now(x, r)[i], (was + to) / 2, 2) << x << "," << r << " channel " << i;
          }
        }
      }
  }
}

TEST_F(SecondImageTest, ASecondImageOfEqualSizeIsCopiedAndAnotherIsScaled) {
  form->CloseAllPages();
  const int equal = PatternPage(6, 4, 3);
  const int small = PatternPage(3, 2, 9);
  PatternPage(6, 4, 50);
  // The page sizes are equal, so even with cubic interpolation the backup must match byte for
  // byte.
  ASSERT_TRUE(form->SecondImageIntoBackup(equal, IPL_INTER_CUBIC));
  const Plane& e = *form->Documents[size_t(equal)].BackupBmp;
  EXPECT_EQ(std::memcmp(form->CurrentDoc.BackupBmp->Bits(), e.Bits(), e.ByteSize()), 0);
  ASSERT_TRUE(form->SecondImageIntoBackup(small, IPL_INTER_NN));
  const Plane& s = *form->Documents[size_t(small)].BackupBmp;
  for (int r = 0; r < 4; ++r)
    for (int x = 0; x < 6; ++x)
      ASSERT_EQ(Bytes(form->CurrentDoc.BackupBmp->Row(r) + 3 * x), Bytes(s.Row(r / 2) + 3 * (x / 2))) << x << "," << r;
  // Choosing the current page as its own second image is refused.
  EXPECT_FALSE(form->SecondImageIntoBackup(form->DocTable.CurrentSlot, IPL_INTER_NN));
}

// A second image the image layer cannot scale, or memory for the unchanged
// picture that the transparency mixes back, is said as what it is (not as a
// missing folder) and leaves the picture as it was; an operand that cannot
// be scaled takes no snapshot either.
TEST_F(SecondImageTest, AnOperandOrMixThatCannotBeHadIsSaidAndKeepsThePicture) {
  struct Case {
    const char* name;
    int secondW;
    int transparency;
    // When false, the second image is made unreadable, so loading it into the backup fails.
    bool intoBackup;  // whether the second image reaches the backup
  } cases[] = {{"the second image cannot be scaled", 10, 0, false},
               {"no memory for the unchanged picture", 20, 50, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->CloseAllPages();
    const int second = PatternPage(c.secondW, 12, 1);
    PatternPage(20, 12, 100);
    Snapshot();
    PlainSettings();
    form->EngineSpec.CurrentAction = amDraw;
    form->App2Spec.App2Transparency = c.transparency;
    const std::vector<uint8_t> before = Picture();
    const int undo = UndoCount();
    shown.clear();
    IplImage* secondHeader = form->Documents[size_t(second)].BackupBmp->Ipl();
    auto* const secondPixels = secondHeader->imageData;
    // Nulling the image data of the second page's backup header makes the scaling refuse it. The
    // pointer is restored right after so the page stays intact.
    if (!c.intoBackup) secondHeader->imageData = nullptr;  // the layer refuses it
    EXPECT_EQ(form->SecondImageIntoBackup(second, IPL_INTER_LINEAR), c.intoBackup);
    secondHeader->imageData = secondPixels;
    if (c.intoBackup) {
      // A 20 x 12 picture takes 720 bytes.
      const pixelmem::Shortage shortage(700);
      form->ApplyWithSecondImage(53);
    }
    // A snapshot goes into the undo ring only when the second image reached the backup.
    EXPECT_EQ(UndoCount(), undo + (c.intoBackup ? 1 : 0));
    EXPECT_TRUE(Picture() == before) << "the picture changed";
    const Plane& backup = *form->CurrentDoc.BackupBmp;
    EXPECT_TRUE(std::vector<uint8_t>(backup.Bits(), backup.Bits() + backup.ByteSize()) == before)
        << "the backup does not hold the picture";
    // Exactly one message is shown, and it is the out-of-memory text for the current picture's
    // size, not the no-directory message.
    EXPECT_EQ(CountShown(msgNoDirectory), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text.toStdString(), NotEnoughMemoryText(20, 12).toStdString());
  }
}

// ---- The dialog ---------------------------------------------------------------

TEST_F(SecondImageTest, SuperSamplingOnlyForASecondImageNowhereSmaller) {
  form->CloseAllPages();
  PatternPage(200, 100, 1);
  PatternPage(50, 200, 2);
  PatternPage(100, 100, 3);
  PatternPage(100, 100, 4);
  // The list holds every page except the current 100 x 100 one, which App2Orig shows.
  TApp2Form d(form.get());
  ASSERT_EQ(d.App2_LB1->count(), 3);
  EXPECT_EQ(d.App2Orig->text(), "100 x 100");
  struct Case {
    int row;
    const char* size;
    bool group, super;
    const char* message;
  } cases[] = {
      {0, "200 x 100", true, true, "Images do not have equal sizes, automatic size adjustement will be performed!"},
      {1, "50 x 200", true, false, "Images do not have equal sizes, automatic size adjustement will be performed!"},
      {2, "100 x 100", false, true, "Images have equale sizes."},
  };
  // Super-sampling stays enabled only when the chosen page is at least as large as the current
  // page on both sides. 50 x 200 is narrower, so the option is off. Equal sizes disable the whole
  // interpolation group.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    d.App2_LB1->setCurrentRow(c.row);
    EXPECT_EQ(d.App2Sel->text(), c.size);
    EXPECT_EQ(d.GroupBox1->isEnabled(), c.group);
    if (c.group) {
      EXPECT_EQ(d.InterSuper->isEnabled(), c.super);
    }
    EXPECT_EQ(d.App2Msg->text(), c.message);
  }
  // A chosen super-sampling gives way to cubic convolution.
  d.App2_LB1->setCurrentRow(0);
  // Once super-sampling is checked, switching to a page where it is unavailable moves the choice
  // to cubic.
  d.InterSuper->setChecked(true);
  d.App2_LB1->setCurrentRow(1);
  EXPECT_TRUE(d.InterCubic->isChecked());
  EXPECT_EQ(d.Interpolation(), IPL_INTER_CUBIC);
  // The longer side becomes 138 and the other keeps the ratio, rounded down. 50 * 138 / 200 = 34.5
  // gives 34, and 100 * 138 / 200 gives 69.
  EXPECT_EQ(TApp2Form::PreviewSize(50, 200), QSize(34, 138));
  EXPECT_EQ(TApp2Form::PreviewSize(200, 100), QSize(138, 69));
}

TEST_F(SecondImageTest, WithoutAnotherPageNothingCanBeApplied) {
  form->CloseAllPages();
  PatternPage(20, 10, 1);
  const int undo = UndoCount();
  TApp2Form d(form.get());
  // With no other page, the list and slot table are empty, OK is disabled, and calling its handler
  // directly still rejects without touching the undo ring.
  EXPECT_EQ(d.App2_LB1->count(), 0);
  EXPECT_TRUE(d.EntrySlots.empty());
  EXPECT_FALSE(d.App2OK->isEnabled());
  d.App2OKClick();
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(UndoCount(), undo);
}

TEST_F(SecondImageTest, TheImagesMenuRunsEachCommandAndCtrlZUndoesIt) {
  // The form must be shown and active for menu clicks and the Ctrl+Z key event to reach it.
  form->resize(800, 600);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  const int second = PatternPage(16, 8, 1);
  // The Images menu needs a second page. With one page it is disabled, and adding another enables
  // it.
  EXPECT_FALSE(form->ImagesMenu->menuAction()->isEnabled());
  PatternPage(16, 8, 100);
  EXPECT_TRUE(form->ImagesMenu->menuAction()->isEnabled());
  ClickAction(0);  // Draw
  ASSERT_EQ(form->EngineSpec.CurrentAction, amDraw);
  PlainSettings();
  form->DrawSpec.PaintMode = 0;
  form->BrushSpec = RoundBrush(5);
  // The contour and the mask cover the whole picture.
  form->CurrentDoc.MaskBmp->Fill(255);
  // The work rectangle is set to the full 16 x 8 picture so no part is left out.
  form->CurDoc->WorkY1 = 0, form->CurDoc->WorkY2 = 8, form->CurDoc->WorkX1 = 0, form->CurDoc->WorkX2 = 16;
  for (int tag : {53, 54, 55}) {
    SCOPED_TRACE(testing::Message() << "tag " << tag);
    // For tag 54 the mask is cleared and a full gray contour plane covers the picture. The
    // document's contour pointers are set to it so the apply sees the same plane.
    if (tag == 54) {
      form->CurrentDoc.MaskBmp->Fill(0);
      form->CurDoc->ContourBmp = Plane::Create(16, 8, Plane::Gray8);
      form->CurDoc->ContourBmp->Fill(255);
      form->CurrentDoc.ContourBmp = form->CurDoc->ContourBmp.get();
      form->CurrentDoc.ContourIpl = form->CurDoc->ContourBmp->Ipl();
      form->CurrentDoc.ContourHandle = form->CurDoc->ContourBmp.get();
    }
    // Tag 55 needs the mask again, so it is refilled after tag 54 cleared it.
    if (tag == 55) form->CurrentDoc.MaskBmp->Fill(255);
    // Each tag is compared against the picture as it stands before that tag runs.
    Snapshot();
    QAction* item = ItemWithTag(form->ImagesMenu, tag);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    // The handler runs once the dialog appears and presses OK, so triggering the menu item goes
    // through the dialog.
    WhenShown<TApp2Form>([](TApp2Form& d) {
      EXPECT_EQ(d.windowTitle(), "Apply action using another image...");
      QTest::mouseClick(d.App2OK, Qt::LeftButton);
    });
    item->trigger();
    const Plane& other = SecondPicture(second);
    EXPECT_EQ(std::memcmp(form->CurrentDoc.ImageBmp->Bits(), other.Bits(), other.ByteSize()), 0);
    // Activation is restored after the dialog closes so the key click goes to the form.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Picture(), before);
  }
}

}  // namespace
