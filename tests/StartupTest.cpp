// The one-time set-up, the close, and the command line.
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>

#include "ShellFixture.h"
#include "shell/Startup.h"

// Checks what the one FormActivate call in the fixture's SetUp leaves behind, in the fields the
// fixture does not set afterwards.
TEST_F(ShellTest, TheSetUpLeavesTheStartingState) {
  EXPECT_TRUE(form->EngineSpec.Activated);
  // One is 1 shifted left by Shift: 2^22 = 4194304 = 0x400000, so the two constants agree.
  EXPECT_EQ(TBrevantForm::One, 0x400000);
  EXPECT_EQ(TBrevantForm::Shift, 22);
  EXPECT_EQ(form->ViewSpec.Zoom, 100.0);
  EXPECT_EQ(form->ViewSpec.GrayWeights[0], 0.11);
  EXPECT_EQ(form->ViewSpec.GrayWeights[2], 0.30);
  EXPECT_EQ(form->EngineSpec.CurrentAction, amDraw);
  EXPECT_EQ(form->EngineSpec.CompositeType, 5);
  EXPECT_EQ(form->ShiftBumpScale, 1.0f);
  // Grey palette entry 200 carries 200 in each colour channel and an alpha of zero.
  EXPECT_EQ(form->GrayPalette[200], qRgba(200, 200, 200, 0));
  EXPECT_EQ(form->CloneSource.X, -1);
  EXPECT_EQ(form->CloneSource.Y, -1);
  EXPECT_EQ(form->Title, "Calvorine_24 ");
  EXPECT_EQ(form->windowTitle(), "Calvorine_24 ");
  EXPECT_EQ(form->FPick.Color, 0xFFFFFFu);
  EXPECT_EQ(form->FPick.B, 255);
  EXPECT_EQ(form->BPick.R, 0);
  EXPECT_EQ(form->HPick.G, 255);
  // No slot is current until a page opens, and the counter of 1 makes NewBlank's first page
  // Untitled1.bmp.
  EXPECT_EQ(form->DocTable.CurrentSlot, -1);
  EXPECT_EQ(form->DocTable.UntitledCounter, 1);
  EXPECT_FALSE(form->PaintBook->isEnabled());
  EXPECT_FALSE(form->UndoItem->isEnabled());
  EXPECT_FLOAT_EQ(form->IplVersionSpec.Version, 2.5f);
  // The held library version meets the required one, so no version complaint is due.
  EXPECT_FALSE(form->IplVersionSpec.Version < form->IplVersionSpec.Required);
}

TEST_F(ShellTest, TheWindowHasItsPanelsAndMenus) {
  const int widths[7] = {150, 100, 80, 80, 65, 190, 50};
  // The seven status panels keep their widths in pixels, in panel order.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(form->StatusPanels[i]->width(), widths[i]) << i;
  EXPECT_EQ(form->StatusText(0), "Drawing ...");  // the first tool form says what it does
  EXPECT_EQ(form->StatusText(1), "X =  Y =");
  EXPECT_EQ(form->StatusText(4), "Restrict: 0");
  EXPECT_EQ(form->StatusText(5), "Free Hand");
  EXPECT_EQ(form->PanelTool->width(), 180);
  EXPECT_EQ(form->PanelTU->height(), 140);
  EXPECT_EQ(form->PanelTD->height(), 62);
  QStringList titles;
  for (QMenu* m : {form->FileMenu, form->EditMenu, form->ImageMenu, form->SettingsMenu, form->ViewMenu,
                   form->ImagesMenu, form->MiscMenu, form->HelpMenu})
    titles << m->title();
  // The ampersands mark each menu's keyboard mnemonic and are part of the title text.
  EXPECT_EQ(titles.join(","), "&File,&Edit,&Image,&Settings,&View,Images,Miscellaneous,&Help");
  EXPECT_FALSE(form->ImagesMenu->isEnabled());
}

// A second FormActivate, after a page is open and settings have changed, must not reset them or
// rebuild pages.
TEST_F(ShellTest, ASecondActivationChangesNothing) {
  NewBlank();
  form->ViewSpec.Zoom = 400;
  form->NewImageSpec.Width = 77;
  form->FormActivate();
  EXPECT_EQ(form->ViewSpec.Zoom, 400);
  EXPECT_EQ(form->NewImageSpec.Width, 77);
  EXPECT_EQ(form->PaintBook->count(), 1);
  EXPECT_TRUE(form->HasImage());
}

TEST_F(ShellTest, CancelledCloseKeepsEverything) {
  NewBlank();
  // The queued Cancel answers the exit confirmation; the queue is then empty, so the second close
  // gets the fixture's default answer.
  answers = {MessageAnswer::Cancel};
  EXPECT_FALSE(form->FormClose());
  EXPECT_EQ(CountShown(msgConfirmExit), 1);
  EXPECT_EQ(form->PaintBook->count(), 1);
  EXPECT_TRUE(form->HasImage());
  EXPECT_TRUE(form->FormClose());
  EXPECT_EQ(form->PaintBook->count(), 0);
  EXPECT_EQ(CountShown(msgSaveChanges), 0);  // open images are not saved
}

TEST_F(ShellTest, TheCommandLineOpensItsFile) {
  // The file's first bytes look like a PNG signature but the rest is not PNG data, so the open
  // fails on format rather than on a missing file.
  QFile bad(Path("x.png"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("\x89PNG garbage");
  bad.close();
  const QString good = WritePng("start.png", 12, 9);
  // The program reads the file while it builds the window; the set-up then
  // takes that read. Read there or at the open, the outcome is the same.
  for (const bool readAhead : {false, true}) {
    SCOPED_TRACE(readAhead ? "read while the window is built" : "read at the open");
    // Each fresh form shares the fixture's message callback, so its messages land in shown, and it
    // shares the fixture's settings file.
    auto fresh = [&](const QString& file) {
      auto f = std::make_unique<TBrevantForm>();
      f->Messages = form->Messages;
      f->SettingsPath = form->SettingsPath;
      f->CommandLineFile = file;
      if (readAhead) startup::ReadAhead(file);
      f->FormActivate();
      // A false result means no pending read is left for the file: the open took it, or there
      // never was one.
      EXPECT_FALSE(startup::TakeReadAhead(file)) << "the open took the read";
      return f;
    };
    auto ok = fresh(good);
    EXPECT_EQ(ok->PaintBook->count(), 1);
    // Status panel 2 shows width * height of the opened picture.
    EXPECT_EQ(ok->StatusText(2), "12 * 9");
    EXPECT_EQ(ok->windowTitle(), "Calvorine_24  - " + Path("start.png"));
    EXPECT_EQ(ok->MRUList->Items().value(0), good);
    // The top picture row is red: the image is right side up in the plane.
    const uint8_t* top = ok->CurrentDoc.ImageBmp->PictureRow(0);
    // Qt red in the top row reads back as bytes 0, 0, 255, so a plane pixel stores blue, then
    // green, then red.
    EXPECT_EQ(std::tuple(top[0], top[1], top[2]), std::tuple(0, 0, 255));

    // Cleared so that CountShown counts only what the failed open reports.
    shown.clear();
    auto failed = fresh(Path("x.png"));
    EXPECT_EQ(CountShown(msgWrongFormat), 1);
    EXPECT_EQ(failed->PaintBook->count(), 0);
    EXPECT_FALSE(failed->PaintBook->isEnabled());
  }
}

TEST_F(ShellTest, FileDialogFiltersAreTheProgramsOwn) {
  // 27 bars separate 28 fields, each entry being a caption and a pattern.
  EXPECT_EQ(form->OpenFilter.count('|'), 27);  // 14 entries
  EXPECT_TRUE(form->OpenFilter.startsWith("All supported graphics|*.tif;*.tiff;*.gif;*.jpg;"));
  EXPECT_TRUE(form->OpenFilter.endsWith("|Video for Windows (AVI)|*.avi"));
  // Twelve caption and pattern pairs, with *.bmp in two of them under different captions.
  EXPECT_EQ(form->SaveFilter,
            "JPEG Bitmap (JPG)|*.jpg|CompuServe Bitmap (GIF)|*.gif|TIFF Bitmap (TIF)|*.tif|PaintBrush (PCX)|*.pcx|"
            "Portable Network Graphics (PNG)|*.png|Windows Bitmap (BMP)|*.bmp|OS/2 Bitmap (BMP)|*.bmp|Targa Bitmap "
            "(TGA)|*.tga|Portable PixMap (PXM)|*.pxm|Portable PixMap (PPM)|*.ppm|Portable GreyMap (PGM)|*.pgm|"
            "Portable Bitmap (PBM)|*.pbm");
}
