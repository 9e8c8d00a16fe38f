// Document slots and their planes: the 32-slot table, slot reuse, failed
// opens that must not touch other documents, resizing.
#include <QFile>
#include <QTabWidget>

#include "ShellFixture.h"
#include "platform/view/PageView.h"

TEST_F(ShellTest, TheThirtyThirdImageIsRefusedAndTheActiveOneKept) {
  for (int i = 0; i < 32; ++i) NewBlank(8, 6);
  EXPECT_EQ(form->PaintBook->count(), 32);
  const int slot = form->DocTable.CurrentSlot;
  DocumentStru* active = form->CurDoc;
  EXPECT_FALSE(form->NewImagePage("Untitled99.bmp", true));
  EXPECT_EQ(form->PaintBook->count(), 32);
  EXPECT_EQ(form->DocTable.CurrentSlot, slot);
  EXPECT_EQ(form->CurDoc, active);
  // The active document still takes snapshots and undoes.
  FillPlane(form->CurrentDoc.BackupBmp, 77);
  form->SaveUndo();
  FillPlane(form->CurrentDoc.BackupBmp, 10);
  form->Undo();
  EXPECT_EQ(form->CurrentDoc.ImageBmp->Row(0)[0], 77);
}

TEST_F(ShellTest, AFailedOpenLeavesTheOtherDocumentIntact) {
  NewBlank(10, 10);
  DocumentStru* a = form->CurDoc;
  FillPlane(a->BackupBmp.get(), 33);
  a->MaskBmp->Fill(5);
  const QString bad = Path("x.png");
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("this is no image at all");
  f.close();
  EXPECT_FALSE(form->OpenImageFile(bad, true));
  EXPECT_EQ(CountShown(msgWrongFormat), 1);
  EXPECT_EQ(form->PaintBook->count(), 1);
  ASSERT_EQ(form->CurDoc, a);
  ASSERT_TRUE(a->BackupBmp && a->MaskBmp);
  EXPECT_EQ(a->BackupBmp->Row(5)[7], 33);
  EXPECT_EQ(a->MaskBmp->Row(5)[7], 5);
  EXPECT_EQ(form->CurrentDoc.BackupBmp, a->BackupBmp.get());
  form->SaveUndo();
  form->Undo();
  EXPECT_EQ(form->CurrentDoc.ImageBmp->Row(2)[2], 33);
}

TEST_F(ShellTest, AFailedRevertClosesThePageOnce) {
  const QString p = WritePng("a.png", 6, 4);
  ASSERT_TRUE(form->OpenImageFile(p, true));
  QFile f(p);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("broken");
  f.close();
  form->RevertCommand();
  EXPECT_EQ(CountShown(msgWrongFormat), 1);
  EXPECT_EQ(form->PaintBook->count(), 0);
  EXPECT_FALSE(form->HasImage());
  EXPECT_FALSE(form->PaintBook->isEnabled());
}

TEST_F(ShellTest, SlotsAreReusedLowestFirst) {
  NewBlank();
  NewBlank();
  NewBlank();
  form->PaintBook->setCurrentIndex(1);
  EXPECT_EQ(form->DocTable.CurrentSlot, 1);
  form->FreeDocumentBuffers();
  form->CloseImagePage();
  EXPECT_EQ(form->FindFreeSlot(), 1);
  const QString p = WritePng("pic.png", 5, 5);
  ASSERT_TRUE(form->OpenImageFile(p, true));
  EXPECT_EQ(form->DocTable.CurrentSlot, 1);
  EXPECT_EQ(form->PaintBook->tabText(form->PaintBook->currentIndex()), "pic.png");
}

TEST_F(ShellTest, ClosingPagesDisablesTheNotebookAndTheImagesMenu) {
  EXPECT_FALSE(form->PaintBook->isEnabled());
  NewBlank();
  EXPECT_FALSE(form->ImagesMenu->isEnabled());
  NewBlank();
  EXPECT_TRUE(form->ImagesMenu->isEnabled());
  form->CloseCommand();
  EXPECT_EQ(CountShown(msgConfirmClose), 1);
  EXPECT_FALSE(form->ImagesMenu->isEnabled());
  EXPECT_TRUE(form->PaintBook->isEnabled());
  answers = {MessageAnswer::Cancel};
  form->CloseCommand();
  EXPECT_EQ(form->PaintBook->count(), 1);
  form->CloseCommand();
  EXPECT_EQ(form->PaintBook->count(), 0);
  EXPECT_FALSE(form->PaintBook->isEnabled());
  EXPECT_FALSE(form->HasImage());
}

TEST_F(ShellTest, StoreDocumentEmptiesTheWorkRectangleAndShowsTheSize) {
  NewBlank(101, 7);
  const DocumentStru& d = *form->CurDoc;
  EXPECT_EQ(d.Width, 101);
  EXPECT_EQ(d.MaxX, 100);
  EXPECT_EQ(d.MaxY, 6);
  EXPECT_EQ(d.Pad24, 1);
  EXPECT_EQ(d.Stride24, 304);
  EXPECT_EQ(d.Pad8, 3);
  EXPECT_EQ(d.Stride8, 104);
  EXPECT_EQ(std::tuple(d.WorkY1, d.WorkY2, d.WorkX1, d.WorkX2), std::tuple(7, 0, 101, 0));
  EXPECT_EQ(form->ViewSpec.Zoom, 100.0);
  EXPECT_EQ(form->StatusText(2), "101 * 7");
  EXPECT_EQ(form->windowTitle(), "Calvorine_24  - Untitled1.bmp");
}

TEST_F(ShellTest, NewPlanesShareMemoryWithTheMirror) {
  NewBlank(9, 4);
  const CurrentDocStru& c = form->CurrentDoc;
  EXPECT_EQ(c.ImageIpl->imageData, c.ImageBits);
  EXPECT_EQ(c.ImageDC->surface, c.ImageBits);
  EXPECT_EQ(c.BackupIpl->imageData, c.BackupBits);
  EXPECT_EQ(c.MaskIpl->nChannels, 1);
  EXPECT_EQ(c.ImageBits, form->CurDoc->ImageBmp->Bits());
  // The new image is the new-image colour, committed to the backup.
  EXPECT_EQ(c.ImageBits[0], 255);
  EXPECT_EQ(c.BackupBits[5], 255);
  EXPECT_EQ(c.MaskBits[3], 0);
}

TEST_F(ShellTest, ResizeClearsOnlyACloneSourceOnThisBackup) {
  NewBlank(10, 10);
  DocumentStru* a = form->CurDoc;
  NewBlank(10, 10);
  form->CloneSource = {3, 3, a->Stride24, true, a->BackupBmp.get(), a->BackupBmp->Bits()};
  ASSERT_TRUE(form->ResizeDocumentBuffers(20, 15));
  EXPECT_EQ(form->CloneSource.X, 3);  // names the other document
  form->PaintBook->setCurrentIndex(0);
  ASSERT_EQ(form->CurDoc, a);
  ASSERT_TRUE(form->ResizeDocumentBuffers(12, 12));
  EXPECT_EQ(form->CloneSource.X, -1);
  EXPECT_EQ(form->CloneSource.Source, nullptr);
  EXPECT_EQ(a->Width, 12);
  EXPECT_EQ(form->StatusText(2), "12 * 12");
}

TEST_F(ShellTest, ARefusedResizeLeavesTheDocumentAsItWas) {
  NewBlank(10, 10);
  Plane* before = form->CurrentDoc.ImageBmp;
  EXPECT_FALSE(form->ResizeDocumentBuffers(0, 10));
  EXPECT_FALSE(form->ResizeDocumentBuffers(40000, 10));
  EXPECT_EQ(form->CurrentDoc.ImageBmp, before);
  EXPECT_EQ(form->CurDoc->Width, 10);
}

TEST_F(ShellTest, AOneBitBmpOpensAsColourWithBlackAndWhiteKept) {
  // 8x2, 1 bit per pixel, palette black then white; bottom row 10101010, top row all white.
  QByteArray b;
  auto u16 = [&](int v) { b.append(char(v & 255)); b.append(char((v >> 8) & 255)); };
  auto u32 = [&](int v) { u16(v & 0xFFFF); u16((v >> 16) & 0xFFFF); };
  b.append("BM");
  u32(14 + 40 + 8 + 8);
  u32(0);
  u32(14 + 40 + 8);
  u32(40); u32(8); u32(2); u16(1); u16(1); u32(0); u32(8); u32(2835); u32(2835); u32(2); u32(0);
  u32(0x000000); u32(0xFFFFFF);
  b.append(char(0xAA)); b.append(3, '\0');
  b.append(char(0xFF)); b.append(3, '\0');
  const QString p = Path("mono.bmp");
  QFile f(p);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(b);
  f.close();
  ASSERT_TRUE(form->OpenImageFile(p, true));
  const Plane* img = form->CurrentDoc.ImageBmp;
  ASSERT_EQ(img->PlaneKind(), Plane::Rgb24);
  ASSERT_EQ(img->Width(), 8);
  for (int x = 0; x < 8; ++x) {
    SCOPED_TRACE(x);
    const uint8_t bottom = img->Row(0)[3 * x], top = img->Row(1)[3 * x];
    EXPECT_EQ(bottom, x % 2 == 0 ? 255 : 0);
    EXPECT_EQ(top, 255);
  }
}
