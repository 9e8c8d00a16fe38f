// Document slots and their planes: the 32-slot table, slot reuse, failed
// opens that must not touch other documents, resizing.
#include <QDialog>
#include <QFile>
#include <QTabBar>
#include <QTabWidget>

#include "ShellFixture.h"
#include "platform/view/PageView.h"
#include "sequences/VAStream.h"
#include "sequences/brevant_plugin.h"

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

// Every way of making a page says so when all slots are taken, in a box
// that shows the whole sentence and stays until it is read, and asks for
// nothing first: a refusal never looks like success.
TEST_F(ShellTest, EveryWayToANewPageSaysWhenAllSlotsAreTaken) {
  for (int i = 0; i < 32; ++i) NewBlank(8, 6);
  const int counter = form->DocTable.UntitledCounter;
  const QString picture = WritePng("one-more.png", 4, 4);
  int newDialogs = 0, scans = 0;
  form->DialogFactory = [&](DialogCode) -> std::unique_ptr<QDialog> {
    ++newDialogs;
    return nullptr;
  };
  form->ScanSource = "test:0";
  form->ScanAcquire = [&](const std::string&) {
    ++scans;
    return ScanResult{};
  };
  struct Way {
    const char* name;
    std::function<void()> make;
  };
  const Way ways[] = {
      {"Open", [&] {
         fileNames = {picture};
         form->OpenCommand();
       }},
      {"recent file", [&] { form->MRUList->OnClick(picture); }},
      {"New", [&] { form->NewCommand(); }},
      {"Acquire", [&] { form->AcquireCommand(); }},
      {"plug-in's new image", [&] { EXPECT_FALSE(form->PlugInCallback(ZPI_CB_NEW_IMAGE)); }},
      {"plug-in's new sequence", [&] { EXPECT_FALSE(form->PlugInCallback(ZPI_CB_NEW_IMAGE_SEQUENCE)); }},
  };
  const QString full = "No more images can be opened: 32 are open.";
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    shown.clear();
    dialogs.clear();
    w.make();
    EXPECT_EQ(form->PaintBook->count(), 32);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text.toStdString(), full.toStdString());
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_TRUE(dialogs.empty()) << "no file is asked for that cannot be opened";
  }
  EXPECT_EQ(newDialogs, 0);
  EXPECT_EQ(scans, 0);
  EXPECT_EQ(form->DocTable.UntitledCounter, counter);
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

// A reload in place reads the file before it touches the document: a file
// that has become unreadable leaves the page, its picture, its undo ring and
// its frame sequence as they were.
TEST_F(ShellTest, AFailedRevertKeepsThePageAndEverythingInIt) {
  struct Case {
    const char* name;
    void (*spoil)(const QString& path);
  };
  const Case cases[] = {
      {"file overwritten with rubbish",
       [](const QString& path) {
         QFile f(path);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
         f.write("broken");
       }},
      {"file removed", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); }},
  };
  // Two frames: the document opens with a sequence panel.
  auto first = Plane::Create(6, 4, Plane::Rgb24), second = Plane::Create(6, 4, Plane::Rgb24);
  first->Fill(30);
  second->Fill(60);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString p = Path("a.gif");
    ASSERT_TRUE(imagefile::SaveFrames(p.toStdString(), {first.get(), second.get()}, {100, 100}, {}, nullptr));
    ASSERT_TRUE(form->OpenImageFile(p, true));
    ASSERT_NE(form->CurDoc->VAPanel, nullptr);
    FillPlane(form->CurrentDoc.BackupBmp, 40);
    form->SaveUndo();
    FillPlane(form->CurrentDoc.ImageBmp, 50);
    form->CommitImage();
    form->CurrentDoc.MaskBmp->Fill(7);
    const QString name = form->CurDoc->FilePath;
    DocumentStru* doc = form->CurDoc;
    Plane* image = form->CurrentDoc.ImageBmp;
    c.spoil(p);
    shown.clear();
    form->RevertCommand();
    EXPECT_EQ(CountShown(msgWrongFormat), 1);
    ASSERT_EQ(form->PaintBook->count(), 1);
    ASSERT_TRUE(form->HasImage());
    EXPECT_EQ(form->CurDoc, doc);
    EXPECT_EQ(form->CurrentDoc.ImageBmp, image);
    EXPECT_EQ(form->CurDoc->FilePath, name);
    EXPECT_EQ(form->CurrentDoc.ImageBmp->Row(3)[17], 50);
    EXPECT_EQ(form->CurrentDoc.BackupBmp->Row(0)[0], 50);
    EXPECT_EQ(form->CurrentDoc.MaskBmp->Row(2)[5], 7);
    ASSERT_NE(form->CurDoc->VAPanel, nullptr);
    EXPECT_EQ(form->CurDoc->VAPanel->FrameCount(), 2);
    EXPECT_EQ(form->UndoRings[form->DocTable.CurrentSlot].Count, 1);
    form->Undo();
    EXPECT_EQ(form->CurrentDoc.ImageBmp->Row(1)[4], 40);
    form->FreeDocumentBuffers();
    form->CloseImagePage();
  }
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

namespace {

// Pages in a shown window, driven through the tab bar, the menus and the
// action list as the user drives them.
class PageSwitchTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    form->resize(900, 700);
    form->show();
  }

  void ToggleSelections() { ItemWithTag(form->SettingsMenu, 204)->trigger(); }
  void ChooseMagicWand() { ItemWithTag(form->PMenu17, 4)->trigger(); }
  void ShowPage(int index) {
    QTabBar* tabs = form->PaintBook->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    ASSERT_EQ(form->PaintBook->currentIndex(), index);
  }

  PageView* View() const { return form->CurDoc->View; }
  // A short left drag on the current page, from a picture point 6 pixels
  // to the right.
  void DragFrom(int bx, int by) {
    QWidget* vp = View()->viewport();
    auto at = [this](int x, int y) {
      const QPointF p = View()->BitmapToScreen(QPointF(x + 0.5, y + 0.5));
      return QPoint(int(p.x()), int(p.y()));
    };
    QTest::mousePress(vp, Qt::LeftButton, {}, at(bx, by));
    QMouseEvent move(QEvent::MouseMove, at(bx + 6, by), vp->mapToGlobal(at(bx + 6, by)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at(bx + 6, by));
  }
  bool Painted(int bx, int by) const { return form->CurrentDoc.ImageBmp->PictureRow(by)[3 * bx] != 255; }
};

}  // namespace

// With selections on, a new page and a page brought back take the left
// button for the selection and paint nothing; with them off, a page that
// kept a tool from before paints and selects nothing.
TEST_F(PageSwitchTest, EachPageShownTakesTheSelectionModeInForce) {
  form->FPick = MakeColorStru(0, 0, 0);
  form->BrushSpec = RoundBrush(3);
  NewBlank(40, 30);  // page 0
  ToggleSelections();
  ChooseMagicWand();
  form->MagicWandSpec.Tolerance = 40;
  form->MagicWandSpec.Mode = 2;
  NewBlank(40, 30);  // page 1, made in selection mode
  EXPECT_EQ(View()->CurrentSelectionTool(), PageView::SelectionTool::MagicWand);
  EXPECT_EQ(View()->MagicWandSettings().Tolerance, 40);
  EXPECT_EQ(View()->MagicWandSettings().WandMode, MagicWandParams::Global);
  DragFrom(5, 5);
  EXPECT_TRUE(View()->HasSelection());
  EXPECT_FALSE(Painted(8, 5));

  ToggleSelections();  // brush shapes on page 1 only
  ASSERT_EQ(View()->CurrentSelectionTool(), PageView::SelectionTool::None);
  form->MagicWandSpec.Mode = 7;  // no mode of the wand: the view keeps its own
  form->MagicWandSpec.Tolerance = 3;
  ShowPage(0);
  EXPECT_EQ(View()->CurrentSelectionTool(), PageView::SelectionTool::None);
  EXPECT_EQ(View()->MagicWandSettings().Tolerance, 3);
  EXPECT_EQ(View()->MagicWandSettings().WandMode, MagicWandParams::Inclusive);
  DragFrom(5, 5);
  EXPECT_FALSE(View()->HasSelection());
  EXPECT_TRUE(Painted(8, 5));

  ToggleSelections();  // selections again, set on page 0
  ShowPage(1);
  EXPECT_EQ(View()->CurrentSelectionTool(), PageView::SelectionTool::MagicWand);
  EXPECT_EQ(View()->MagicWandSettings().WandMode, MagicWandParams::Global);
  DragFrom(20, 20);
  EXPECT_FALSE(Painted(23, 20));
}

// "Synchronize Actions" off: each page brings back the tool last used on it;
// on: the tool stays whatever page is shown.
TEST_F(PageSwitchTest, EachPageBringsBackItsToolUnlessActionsAreSynchronized) {
  form->SyncItem->setChecked(false);
  NewBlank(40, 30);
  ClickAction(1);
  ASSERT_EQ(form->EngineSpec.CurrentAction, amAdjust);
  NewBlank(40, 30);
  EXPECT_EQ(form->EngineSpec.CurrentAction, amAdjust) << "a new page starts with the tool in use";
  ClickAction(0);
  ASSERT_EQ(form->EngineSpec.CurrentAction, amDraw);
  struct Step {
    int page;
    int tool;
    ActionMode mode;
  } const steps[] = {{0, 1, amAdjust}, {1, 0, amDraw}, {0, 1, amAdjust}};
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "page " << s.page);
    ShowPage(s.page);
    EXPECT_EQ(form->EngineSpec.CurrentAction, s.mode);
    EXPECT_EQ(form->PanelState.ToolIndex, s.tool);
    EXPECT_EQ(TBrevantForm::WidgetTag(form->ActionBook), s.tool);
    EXPECT_EQ(form->action_btn->text(), form->Actions_LB1->item(s.tool)->text());
    EXPECT_EQ(form->ActionBook->currentIndex(), 1);
  }
  form->SyncItem->setChecked(true);
  ShowPage(1);
  EXPECT_EQ(form->EngineSpec.CurrentAction, amAdjust);
  EXPECT_EQ(form->PanelState.ToolIndex, 1);
}
