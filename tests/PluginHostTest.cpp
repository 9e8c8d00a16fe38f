// The plug-in host: scanning the folder, the records a run hands over, the
// callback codes, failures at the library boundary, and the two example
// plug-ins run through the real host.
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QScopeGuard>
#include <QToolButton>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "plugins/PluginFixture.h"
#include "plugins/loadtime.h"
#include "platform/view/PageView.h"
#include "sequences/VAStream.h"

namespace {

// A probe's script of callback codes.
void Script(ProbeControl* p, std::initializer_list<int> codes) {
  p->codeCount = 0;
  for (int c : codes) p->codes[p->codeCount++] = c;
}

// Every byte of the picture, row by row, without the row padding.
std::vector<uint8_t> Pixels(const Plane& p) {
  std::vector<uint8_t> out;
  for (int r = 0; r < p.Height(); ++r) out.insert(out.end(), p.Row(r), p.Row(r) + p.Width() * 3);
  return out;
}

// A pattern with every byte value somewhere, so that a wrong row or channel
// shows.
void FillPattern(Plane& p) {
  for (int r = 0; r < p.Height(); ++r)
    for (int x = 0; x < p.Width() * 3; ++x) p.Row(r)[x] = uint8_t(r * 31 + x * 7);
}

}  // namespace

TEST_F(PluginTest, EmptyFolderLeavesThePlugInItemsDisabled) {
  // Files of other kinds are no plug-ins either.
  WriteFile("notes.txt", "text");
  Install("probe_full.so", "probe.so");
  Rescan();
  EXPECT_EQ(form->ZPINames.get(), nullptr);
  EXPECT_EQ(form->ZPVNames.get(), nullptr);
  EXPECT_TRUE(form->PlugInExtensions.isEmpty());
  for (QMenu* m : {form->ZPI_item, form->ZPV_item}) {
    EXPECT_FALSE(m->menuAction()->isEnabled());
    EXPECT_TRUE(m->actions().isEmpty());
  }
  EXPECT_FALSE(form->ZPI_browse->isEnabled());
  EXPECT_FALSE(form->ZPV_browse->isEnabled());

  // A second scan after the files are gone removes the items of the first.
  Install("probe_full.so", "a.zpi");
  Rescan();
  ASSERT_EQ(form->ZPI_item->actions().size(), 1);
  EXPECT_TRUE(form->ZPI_item->menuAction()->isEnabled());
  EXPECT_TRUE(form->ZPI_browse->isEnabled());
  EXPECT_FALSE(form->ZPV_browse->isEnabled());
  QFile::remove(InFolder("a.zpi"));
  Rescan();
  EXPECT_TRUE(form->ZPI_item->actions().isEmpty());
  EXPECT_FALSE(form->ZPI_item->menuAction()->isEnabled());
  EXPECT_EQ(form->ZPINames.get(), nullptr);
}

TEST_F(PluginTest, ScanListsPlugInsInNameOrderAndSkipsTheRest) {
  // An identification without an end within the bound: read no further.
  InstallProbe("c.Zpi", QByteArray(sizeof ProbeControl::identification, 'g'));
  Install("probe_no_identification.so", "b.ZPI");
  InstallProbe("a.zpi", "Alpha & Co\tplug-in");
  WriteFile("d.zpi", "not a library");
  Install("probe_full.so", ".hidden.zpi");
  Install("probe_full.so", "shared.zpi");
  ASSERT_TRUE(QFile::setPermissions(InFolder("shared.zpi"),
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup));
  ASSERT_TRUE(QFile::link(InFolder("a.zpi"), InFolder("link.zpi")));
  Rescan();

  ASSERT_NE(form->ZPINames, nullptr);
  EXPECT_EQ(*form->ZPINames, QStringList({"a.zpi", "c.Zpi"}));
  const QList<QAction*> items = form->ZPI_item->actions();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0]->text(), "Alpha && Co plug-in");  // shown literally, the tab a blank
  EXPECT_EQ(items[1]->text(), QString(ZPI_IDENTIFICATION_MAX, 'g'));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(items[i]->data().toInt(), i);
  EXPECT_EQ(form->ZPVNames.get(), nullptr);
}

TEST_F(PluginTest, PlugInsThatFailTheirTrialAreNamedAndNotListed) {
  // Each of these would end the program if the scan loaded it here.
  struct Bad {
    const char* built;
    const char* as;
  };
  const Bad bad[] = {
      {"loadtime_crash.so", "crash.zpi"},
      {"loadtime_exit.so", "exit.zpv"},
      {"loadtime_hang.so", "hang.zpi"},
      {"loadtime_unterminated.so", "tail.zpv"},
  };
  for (const Bad& b : bad) Install(b.built, b.as);
  Install("loadtime_mark.so", "mark.zpi");
  Install("example.zpv", "example.zpv");
  unsetenv(LOADTIME_MARK_VARIABLE);
  auto unmark = qScopeGuard([] { unsetenv(LOADTIME_MARK_VARIABLE); });

  shown.clear();
  Rescan();
  EXPECT_EQ(*form->ZPINames, QStringList({"mark.zpi"}));
  EXPECT_EQ(*form->ZPVNames, QStringList({"example.zpv"}));
  EXPECT_EQ(Captions(form->ZPI_item), QStringList({"Loaded at once"}));
  EXPECT_EQ(form->PlugInExtensions, QStringList({"1-1010-0"}));
  // The scan loaded nothing into this process.
  EXPECT_EQ(std::getenv(LOADTIME_MARK_VARIABLE), nullptr);
  // One message names every plug-in left out, each on a line of its own,
  // and none that is listed.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].code, msgCount);
  const QStringList lines = shown[0].text.split(u'\n');
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.as);
    EXPECT_EQ(lines.filter(QString(b.as) + ": ").size(), 1);
  }
  EXPECT_EQ(lines.size(), 1 + int(std::size(bad))) << shown[0].text.toStdString();
  EXPECT_FALSE(shown[0].text.contains("mark.zpi") || shown[0].text.contains("example.zpv"));

  // The plug-ins that passed run through the real host, loaded only now.
  shown.clear();
  NewBlank(8, 6);
  EXPECT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPI));
  EXPECT_NE(std::getenv(LOADTIME_MARK_VARIABLE), nullptr);
  form->ZPV_item->actions().first()->trigger();
  ASSERT_NE(form->CurDoc->VAPanel, nullptr);
  EXPECT_EQ(form->CurDoc->VAPanel->FrameCount(), 5);
  EXPECT_TRUE(shown.empty());
}

TEST_F(PluginTest, ExtensionEntriesNameKindCodeAndIndex) {
  Install("probe_no_extension.so", "a.zpi");
  InstallProbe("b.zpi", "Probe", "probe_full.so", ZPI_EXT_TRANSITION_EDITOR);
  InstallProbe("a.zpv", "Probe", "probe_full.so", ZPI_EXT_TRANSITION_EDITOR);
  Install("probe_no_extension.so", "b.zpv");
  InstallProbe("c.zpv", "Probe", "probe_full.so", 7);
  Rescan();
  EXPECT_EQ(form->PlugInExtensions, QStringList({"0-1010-1", "1-1010-0", "1-7-2"}));

  form->FreePlugInLists();
  EXPECT_EQ(form->ZPINames.get(), nullptr);
  EXPECT_EQ(form->ZPVNames.get(), nullptr);
  EXPECT_TRUE(form->PlugInExtensions.isEmpty());
}

TEST_F(PluginTest, VersionAndImageDecideWhetherTheLibraryRuns) {
  struct Case {
    int version;
    bool image;
    bool runs;
    int noImageMessages;
  };
  const Case cases[] = {
      {ZPI_VERSION_10, false, false, 1},
      {ZPI_VERSION_10, true, true, 0},
      {ZPI_VERSION_11, false, true, 0},
      {ZPI_VERSION_11, true, true, 0},
      {12, true, false, 0},
      {9, false, false, 0},
  };
  Install("probe_full.so", "p.zpi");
  Rescan();
  ProbeControl* p = Probe("p.zpi");
  ASSERT_NE(p, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << (c.image ? " with" : " without") << " image");
    if (c.image && !form->HasImage()) NewBlank(40, 30);
    if (!c.image) form->CloseAllPages();
    ASSERT_EQ(form->HasImage(), c.image);
    shown.clear();
    p->version = c.version;
    p->executeCalls = 0;
    EXPECT_EQ(form->ExecutePlugIn(0, TBrevantForm::pkZPI), c.runs);
    EXPECT_EQ(p->executeCalls, c.runs ? 1 : 0);
    EXPECT_EQ(CountShown(msgNoImage), c.noImageMessages);
    EXPECT_EQ(CountShown(msgPlugInError), 0);
  }
  // An index outside the list runs nothing and says nothing.
  shown.clear();
  EXPECT_FALSE(form->ExecutePlugIn(1, TBrevantForm::pkZPI));
  EXPECT_FALSE(form->ExecutePlugIn(0, TBrevantForm::pkZPV));
  EXPECT_TRUE(shown.empty());
}

TEST_F(PluginTest, WithoutAnImageEveryRecordFieldReadsZero) {
  Install("probe_full.so", "p.zpv");
  Rescan();
  ProbeControl* p = Probe("p.zpv");
  ASSERT_FALSE(form->HasImage());
  ASSERT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPV));
  EXPECT_EQ(p->rootAtEntry.size, sizeof(PlugInRootStru));
  EXPECT_EQ(p->rootAtEntry.abiVersion, unsigned(BREVANT_PLUGIN_ABI_VERSION));

  PlugInSelStru sel{};
  sel.size = sizeof sel;
  EXPECT_EQ(std::memcmp(&p->selAtEntry, &sel, sizeof sel), 0);
  PlugInBitmapStru bitmaps{};
  bitmaps.size = sizeof bitmaps;
  EXPECT_EQ(std::memcmp(&p->bitmapsAtEntry, &bitmaps, sizeof bitmaps), 0);
  PlugInIplStru ipl{};
  ipl.size = sizeof ipl;
  EXPECT_EQ(std::memcmp(&p->iplAtEntry, &ipl, sizeof ipl), 0);
  PlugInDCStru dcs{};
  dcs.size = sizeof dcs;
  EXPECT_EQ(std::memcmp(&p->dcsAtEntry, &dcs, sizeof dcs), 0);
  EXPECT_EQ(p->viewsAtEntry.ViewOpen, 0);
  EXPECT_EQ(p->viewsAtEntry.FrameCount, -1);
  EXPECT_EQ(p->frameAtEntry.Status, 0u);
  EXPECT_EQ(p->frameAtEntry.FrameIndex, 0);
  EXPECT_EQ(p->frameAtEntry.FrameBitmap.pixels, nullptr);
  // The size proposal reads as the New image dialog's.
  EXPECT_EQ(p->newWidthAtEntry, 40);
  EXPECT_EQ(p->newHeightAtEntry, 30);
}

TEST_F(PluginTest, RecordsDescribeTheCurrentImageAndItsWorkRectangle) {
  struct Case {
    int y1, y2, x1, x2;              // the document's work rectangle, plane rows
    int rx1, ry1, rx2, ry2;          // as the record gives it, rows from the top
  };
  const Case cases[] = {
      {5, 20, 3, 17, 3, 24, 17, 9},
      {30, 0, 40, 0, 40, -1, 0, 29},   // empty
      {0, 30, 0, 40, 0, 29, 40, -1},   // whole image
  };
  Install("probe_full.so", "p.zpi");
  Rescan();
  ProbeControl* p = Probe("p.zpi");
  NewBlank(40, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "work rectangle " << c.y1 << " " << c.y2 << " " << c.x1 << " " << c.x2);
    form->CurDoc->WorkY1 = c.y1, form->CurDoc->WorkY2 = c.y2, form->CurDoc->WorkX1 = c.x1, form->CurDoc->WorkX2 = c.x2;
    ASSERT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPI));
    const PlugInSelStru& s = p->selAtEntry;
    EXPECT_EQ(std::tuple(s.RectX1, s.RectY1, s.RectX2, s.RectY2), std::tuple(c.rx1, c.ry1, c.rx2, c.ry2));
  }
  const PlugInBitmapStru& b = p->bitmapsAtEntry;
  struct PlaneCase {
    const char* name;
    const BrevantPlane& seen;
    Plane* plane;
  };
  const PlaneCase planes[] = {
      {"image", b.ImageBmp, form->CurrentDoc.ImageBmp},
      {"backup", b.BackupBmp, form->CurrentDoc.BackupBmp},
      {"mask", b.MaskBmp, form->CurrentDoc.MaskBmp},
      {"stroke", b.StrokeBmp, form->CurrentDoc.StrokeBmp},
  };
  for (const PlaneCase& c : planes) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.plane, nullptr);
    EXPECT_EQ(c.seen.pixels, c.plane->Bits());
    EXPECT_EQ(c.seen.width, 40);
    EXPECT_EQ(c.seen.height, 30);
    EXPECT_EQ(c.seen.stride, c.plane->Stride());
    EXPECT_EQ(c.seen.bitsPerPixel, c.plane->BytesPerPixel() * 8);
    EXPECT_EQ(c.seen.bottomUp, 1);
  }
  EXPECT_NE(p->selAtEntry.Image, nullptr);
  EXPECT_EQ(p->iplAtEntry.ImageIpl, p->selAtEntry.Image);
  EXPECT_EQ(p->selAtEntry.Tile, nullptr);  // no tile loaded
  EXPECT_EQ(b.TileBmp.pixels, nullptr);
  EXPECT_EQ(p->viewsAtEntry.ViewOpen, 1);
  EXPECT_EQ(p->frameAtEntry.Status, 1u);
  EXPECT_EQ(std::tuple(p->selAtEntry.SelX1, p->selAtEntry.SelY1, p->selAtEntry.SelX2, p->selAtEntry.SelY2),
            std::tuple(0, 0, 0, 0));  // no selection

  // A selection gives its inclusive bounds, rows from the top.
  Selection selection(40, 30);
  selection.SetRect(QPoint(12, 4), QPoint(5, 9));
  ASSERT_TRUE(form->CurDoc->View->SetSelection(selection));
  ASSERT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPI));
  EXPECT_EQ(std::tuple(p->selAtEntry.SelX1, p->selAtEntry.SelY1, p->selAtEntry.SelX2, p->selAtEntry.SelY2),
            std::tuple(5, 4, 12, 9));
  EXPECT_EQ(p->selAtEntry.PolyCount, 0);
  EXPECT_EQ(p->selAtEntry.PolyPoints, nullptr);
}

TEST_F(PluginTest, NewImageCallbackMakesAPageOfTheAskedSize) {
  Install("probe_full.so", "p.zpv");
  Rescan();
  ProbeControl* p = Probe("p.zpv");
  p->setSize = 1;
  p->newWidth = 640;
  p->newHeight = 480;
  Script(p, {ZPI_CB_NEW_IMAGE});
  const int n = form->DocTable.UntitledCounter;
  ASSERT_FALSE(form->HasImage());  // a version 11 plug-in runs without one
  ASSERT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPV));
  EXPECT_EQ(p->answers[0], 1);
  ASSERT_TRUE(form->HasImage());
  EXPECT_EQ(form->CurDoc->Width, 640);
  EXPECT_EQ(form->CurDoc->Height, 480);
  EXPECT_EQ(form->CurDoc->FilePath, QString("Untitled%1.bmp").arg(n));
  EXPECT_EQ(form->CurDoc->UntitledNumber, n);
  EXPECT_EQ(form->DocTable.UntitledCounter, n + 1);
  EXPECT_EQ(std::pair(form->NewImageSpec.Width, form->NewImageSpec.Height), std::pair(640, 480));
  // The records were filled again: they now describe the new page.
  EXPECT_EQ(p->viewsAtExit.ViewOpen, 1);
  EXPECT_EQ(p->frameAtExit.Status, 1u);
}

TEST_F(PluginTest, NewImageSizesOutsideTheDialogRangeAreRefused) {
  struct Case {
    int w, h;
    bool made;
  };
  const Case cases[] = {
      {-5, 100, false}, {100000, 100, false}, {1, 50, false}, {50, 10000, false}, {0, 0, false},
      {2, 2, true},     {9999, 2, true},
  };
  Install("probe_full.so", "p.zpv");
  Rescan();
  ProbeControl* p = Probe("p.zpv");
  p->setSize = 1;
  for (int code : {ZPI_CB_NEW_IMAGE, ZPI_CB_NEW_IMAGE_SEQUENCE}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "code " << code << ", " << c.w << " x " << c.h);
      form->NewImageSpec.Width = 40, form->NewImageSpec.Height = 30;
      const int pages = form->DocTable.OpenCount;
      p->newWidth = c.w, p->newHeight = c.h;
      Script(p, {code});
      ASSERT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPV));
      EXPECT_EQ(p->answers[0], c.made ? 1 : 0);
      EXPECT_EQ(form->DocTable.OpenCount, pages + (c.made ? 1 : 0));
      const std::pair proposal(form->NewImageSpec.Width, form->NewImageSpec.Height);
      EXPECT_EQ(proposal, c.made ? std::pair(c.w, c.h) : std::pair(40, 30));
      if (c.made && code == ZPI_CB_NEW_IMAGE_SEQUENCE) {
        ASSERT_NE(form->CurDoc->VAPanel, nullptr);
        EXPECT_EQ(form->CurDoc->VAPanel->FrameCount(), 1);
        EXPECT_EQ(p->viewsAtExit.FrameCount, 1);
      }
      if (c.made) form->CloseAllPages();
    }
  }
}

TEST_F(PluginTest, CallbackCodesWithoutTheirSubjectAnswerFalse) {
  struct Case {
    int code;
    bool image, sequence;
    int frameIndex;
    uint8_t answer;
    bool picture = true;  // a valid 2 x 2 picture in the frame slot
  };
  const Case cases[] = {
      {42, false, false, 0, 1},  {-1, true, false, 0, 1},
      {ZPI_CB_SAVE_UNDO, false, false, 0, 1}, {ZPI_CB_COMMIT_IMAGE, false, false, 0, 1},
      {ZPI_CB_RESTORE_IMAGE, false, false, 0, 1},
      {ZPI_CB_RENEW_SEQUENCE, false, false, 0, 0},
      {ZPI_CB_INSERT_FRAME, true, false, 0, 0},   {ZPI_CB_APPEND_FRAME, true, false, 0, 0},
      {ZPI_CB_GET_FRAME, true, false, 0, 0},      {ZPI_CB_RELEASE_FRAME, true, false, 0, 0},
      {ZPI_CB_GET_FRAME, true, true, 1, 0},       {ZPI_CB_GET_FRAME, true, true, -1, 0},
      {ZPI_CB_RELEASE_FRAME, true, true, 1, 0},   {ZPI_CB_INSERT_FRAME, true, true, 2, 0},
      {ZPI_CB_INSERT_FRAME, true, true, -1, 0},
      // A frame without pixels is no frame.
      {ZPI_CB_APPEND_FRAME, true, true, 0, 0, false},
  };
  uint8_t pixels[2][8] = {};
  Install("probe_full.so", "p.zpv");
  Rescan();
  ProbeControl* p = Probe("p.zpv");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " index " << c.frameIndex
                                    << (c.image ? " image" : "") << (c.sequence ? " sequence" : ""));
    form->CloseAllPages();
    if (c.image) NewBlank(40, 30);
    if (c.sequence) {
      ASSERT_TRUE(form->CreateVASequence());
    }
    const int pages = form->DocTable.OpenCount;
    const int frames = c.sequence ? form->CurDoc->VAPanel->FrameCount() : -1;
    p->frameIndex = c.frameIndex;
    p->frame = c.picture ? BrevantPlane{&pixels[0][0], 2, 2, 8, 24, 1, 0} : BrevantPlane{};
    Script(p, {c.code});
    ASSERT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPV));
    EXPECT_EQ(p->answers[0], c.answer);
    EXPECT_EQ(form->DocTable.OpenCount, pages);
    if (c.sequence) {
      EXPECT_EQ(form->CurDoc->VAPanel->FrameCount(), frames);
    }
  }
}

TEST_F(PluginTest, FrameCallbacksInsertAppendLendAndTakeBackFrames) {
  Install("probe_full.so", "p.zpv");
  Rescan();
  ProbeControl* p = Probe("p.zpv");
  NewBlank(3, 2);
  ShellTest::FillPlane(form->CurrentDoc.ImageBmp, 200);
  ASSERT_TRUE(form->CreateVASequence());
  TVAStream* panel = form->CurDoc->VAPanel;

  // A 3 x 2 picture of the library's own, top row first, rows padded to 12.
  uint8_t pixels[2][12] = {};
  for (int x = 0; x < 9; ++x) pixels[0][x] = uint8_t(10 + x), pixels[1][x] = uint8_t(100 + x);
  p->frame = BrevantPlane{&pixels[0][0], 3, 2, 12, 24, 0, 0};
  p->frameDelay = 7;
  p->frameIndex = 0;
  Script(p, {ZPI_CB_APPEND_FRAME, ZPI_CB_INSERT_FRAME, ZPI_CB_GET_FRAME});
  ASSERT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPV));
  EXPECT_EQ(p->answers[0], 1);
  EXPECT_EQ(p->answers[1], 1);
  EXPECT_EQ(p->answers[2], 1);
  ASSERT_EQ(panel->FrameCount(), 3);
  EXPECT_EQ(p->viewsAtExit.FrameCount, 3);
  // Frames 0 and 2 are the library's picture, the image's frame moved to 1.
  for (int f : {0, 2}) {
    SCOPED_TRACE(testing::Message() << "frame " << f);
    const Plane* frame = panel->GetFrame(f);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(panel->FrameDelay(f), 70);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 9; ++x) {
        SCOPED_TRACE(testing::Message() << "picture row " << y << " byte " << x);
        EXPECT_EQ(frame->PictureRow(y)[x], pixels[y][x]);
      }
  }
  EXPECT_EQ(panel->GetFrame(1)->Row(0)[0], 200);
  // Code 8 lent frame 0 itself, bottom-up.
  const BrevantPlane& lent = p->frameAtExit.FrameBitmap;
  EXPECT_EQ(lent.pixels, panel->GetFrame(0)->Bits());
  EXPECT_EQ(std::tuple(lent.width, lent.height, lent.stride, lent.bitsPerPixel, lent.bottomUp),
            std::tuple(3, 2, 12, 24, 1));

  // Drawing on a lent frame and giving it back keeps the drawing.
  p->frameIndex = 2;
  Script(p, {ZPI_CB_GET_FRAME});
  ASSERT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPV));
  p->frameAtExit.FrameBitmap.pixels[0] = 77;
  Script(p, {ZPI_CB_RELEASE_FRAME});
  ASSERT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPV));
  EXPECT_EQ(p->answers[0], 1);
  EXPECT_EQ(panel->GetFrame(2)->Row(0)[0], 77);

  // Delays the files cannot carry, and pictures that do not hold together.
  struct Bad {
    const char* what;
    BrevantPlane plane;
    int delay;
  };
  const Bad bad[] = {
      {"negative delay", {&pixels[0][0], 3, 2, 12, 24, 0, 0}, -1},
      {"delay past 65535", {&pixels[0][0], 3, 2, 12, 24, 0, 0}, 65536},
      {"short stride", {&pixels[0][0], 3, 2, 8, 24, 0, 0}, 7},
      {"8-bit", {&pixels[0][0], 3, 2, 12, 8, 0, 0}, 7},
      {"zero width", {&pixels[0][0], 0, 2, 12, 24, 0, 0}, 7},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    p->frame = b.plane;
    p->frameDelay = b.delay;
    Script(p, {ZPI_CB_APPEND_FRAME});
    ASSERT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPV));
    EXPECT_EQ(p->answers[0], 0);
    EXPECT_EQ(panel->FrameCount(), 3);
  }
}

TEST_F(PluginTest, LibraryFailuresShowMessage17AndTheProgramGoesOn) {
  struct Case {
    const char* what;
    std::function<void(PluginTest&)> spoil;  // after the scan, before the run
    bool returned;
  };
  const Case cases[] = {
      {"file replaced by text", [](PluginTest& t) { t.WriteFile("p.zpi", "no library"); }, false},
      {"no version entry", [](PluginTest& t) { t.Install("probe_no_version.so", "p.zpi"); }, false},
      {"no execute entry", [](PluginTest& t) { t.Install("probe_no_execute.so", "p.zpi"); }, false},
      {"made writable by the group",
       [](PluginTest& t) {
         QFile::setPermissions(t.InFolder("p.zpi"), QFile::ReadOwner | QFile::WriteOwner | QFile::WriteGroup);
       },
       false},
      {"made writable by others",
       [](PluginTest& t) {
         QFile::setPermissions(t.InFolder("p.zpi"), QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther);
       },
       false},
      {"replaced by a link to a plug-in",
       [](PluginTest& t) {
         QFile::remove(t.InFolder("p.zpi"));
         QFile::link(t.InFolder("good.zpi"), t.InFolder("p.zpi"));
       },
       false},
      {"exception inside the run", [](PluginTest& t) { t.Probe("p.zpi")->throwInExecute = 1; }, false},
      // Changed since the scan: tried again before it is loaded here.
      {"replaced by one that crashes when loaded",
       [](PluginTest& t) { t.Install("loadtime_crash.so", "p.zpi"); }, false},
  };
  NewBlank(40, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install("probe_full.so", "p.zpi");
    Install("probe_full.so", "good.zpi");
    Rescan();
    ASSERT_EQ(*form->ZPINames, QStringList({"good.zpi", "p.zpi"}));
    c.spoil(*this);
    shown.clear();
    EXPECT_EQ(form->ExecutePlugIn(1, TBrevantForm::pkZPI), c.returned);
    EXPECT_EQ(CountShown(msgPlugInError), 1);
    EXPECT_EQ(shown.size(), 1u);
    // The host still runs the next plug-in.
    ProbeControl* good = Probe("good.zpi");
    good->executeCalls = 0;
    EXPECT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPI));
    EXPECT_EQ(good->executeCalls, 1);
    for (auto& [name, handle] : probes) dlclose(handle);
    probes.clear();
  }
}

TEST_F(PluginTest, ARunRechecksTheFolderItLoadsFrom) {
  Install("probe_full.so", "p.zpi");
  Rescan();
  ProbeControl* p = Probe("p.zpi");
  ASSERT_NE(p, nullptr);
  struct Case {
    const char* what;
    QFile::Permissions folderMode;
    bool runs;
  };
  const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  const Case cases[] = {
      {"writable by the group", owner | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup, false},
      {"writable by others", owner | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther, false},
      {"the owner's alone again", owner, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(QFile::setPermissions(folder, c.folderMode));
    shown.clear();
    p->executeCalls = 0;
    EXPECT_EQ(form->ExecutePlugIn(0, TBrevantForm::pkZPI), c.runs);
    EXPECT_EQ(p->executeCalls, c.runs ? 1 : 0);
    EXPECT_EQ(CountShown(msgPlugInError), c.runs ? 0 : 1);
  }
}

TEST_F(PluginTest, EveryLoadReachesTheFileItChecked) {
  ProbeControl* a = InstallProbe("a.zpi", "Alpha");
  ProbeControl* b = InstallProbe("b.zpi", "Beta");
  ASSERT_TRUE(a && b);
  // Both stay loaded (the test holds them) while the host loads them one
  // after the other, through descriptors that may reuse one number.
  Rescan();
  EXPECT_EQ(Captions(form->ZPI_item), QStringList({"Alpha", "Beta"}));
  NewBlank(4, 3);
  for (int index : {0, 1, 0}) EXPECT_TRUE(form->ExecutePlugIn(index, TBrevantForm::pkZPI));
  EXPECT_EQ(a->executeCalls, 2);
  EXPECT_EQ(b->executeCalls, 1);

  // A file replaced after the scan: the run loads the new file, which passed
  // the checks, not the copy of the old one still in memory.
  Install("example.zpi", "b.zpi");
  FillPlane(form->CurrentDoc.ImageBmp, 200);
  EXPECT_TRUE(form->ExecutePlugIn(1, TBrevantForm::pkZPI));
  EXPECT_EQ(b->executeCalls, 1);
  EXPECT_EQ(form->CurrentDoc.ImageBmp->Row(0)[0], 255 - 200);  // the example inverts
}

TEST_F(PluginTest, ExampleImagePlugInInvertsTheImageWithUndo) {
  Install("example.zpi", "example.zpi");
  Rescan();
  ASSERT_EQ(Captions(form->ZPI_item), QStringList({"Invert colours (example)"}));
  NewBlank(37, 21);  // rows with padding
  Plane& image = *form->CurrentDoc.ImageBmp;
  FillPattern(image);
  form->CommitImage();
  const std::vector<uint8_t> before = Pixels(image);

  form->ZPI_item->actions().first()->trigger();  // through the menu item
  const std::vector<uint8_t> after = Pixels(image);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "byte " << i);
    ASSERT_EQ(after[i], 255 - before[i]);
  }
  EXPECT_EQ(Pixels(*form->CurrentDoc.BackupBmp), after);  // committed
  form->Undo();
  EXPECT_EQ(Pixels(image), before);
}

TEST_F(PluginTest, ExampleSequencePlugInFadesToBlackThroughTheCallback) {
  Install("example.zpv", "example.zpv");
  Rescan();
  EXPECT_EQ(form->PlugInExtensions, QStringList({"1-1010-0"}));
  for (bool withImage : {true, false}) {
    SCOPED_TRACE(withImage ? "with an image" : "without an image");
    form->CloseAllPages();
    if (withImage) {
      NewBlank(23, 9);
      FillPattern(*form->CurrentDoc.ImageBmp);
    }
    form->ZPV_item->actions().first()->trigger();
    ASSERT_TRUE(form->HasImage());
    const Plane& image = *form->CurrentDoc.ImageBmp;
    EXPECT_EQ(std::pair(image.Width(), image.Height()), withImage ? std::pair(23, 9) : std::pair(64, 48));
    TVAStream* panel = form->CurDoc->VAPanel;
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->FrameCount(), 5);
    const std::vector<uint8_t> first = Pixels(image);
    for (int f = 0; f < 5; ++f) {
      SCOPED_TRACE(testing::Message() << "frame " << f);
      EXPECT_EQ(panel->FrameDelay(f), 100);
      const std::vector<uint8_t> frame = Pixels(*panel->GetFrame(f));
      ASSERT_EQ(frame.size(), first.size());
      for (size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "byte " << i);
        ASSERT_EQ(frame[i], first[i] * (4 - f) / 4);
      }
    }
  }
}

TEST_F(PluginTest, RenewingTheSequenceFromItsOwnPanelButtonIsSafe) {
  Install("example.zpv", "example.zpv");
  Rescan();
  NewBlank(16, 8);
  ASSERT_TRUE(form->CreateVASequence());
  TVAStream* old = form->CurDoc->VAPanel;
  ASSERT_TRUE(old->VA_trans_ppe->isEnabled());  // bound through the extension entry
  // The run closes the very panel whose button handler is on the stack.
  old->VA_trans_ppe->click();
  TVAStream* renewed = form->CurDoc->VAPanel;
  ASSERT_NE(renewed, nullptr);
  EXPECT_NE(renewed, old);
  EXPECT_EQ(renewed->FrameCount(), 5);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(form->CurDoc->VAPanel->FrameCount(), 5);
}
