// The plug-in host: scanning the folder, the records a run hands over, the
// callback codes, failures at the library boundary, and the two example
// plug-ins run through the real host.
#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QToolButton>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <numbers>

#include "plugins/PluginFixture.h"
#include "plugins/loadtime.h"
#include "platform/imagefile/ImageFile.h"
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
  // Only Width * 3 bytes of each row are taken, so two planes with equal pictures compare equal
  // even when their strides differ; a 37-pixel row gives 111 bytes whatever its padding.
  for (int r = 0; r < p.Height(); ++r) out.insert(out.end(), p.Row(r), p.Row(r) + p.Width() * 3);
  return out;
}

// A pattern with every byte value somewhere, so that a wrong row or channel
// shows.
void FillPattern(Plane& p) {
  // Each byte is r * 31 + x * 7 cut to eight bits: row 1, byte 2 holds 45, and row 9, byte 0 holds
  // 279 - 256 = 23, so a shifted row or swapped channel reads different bytes.
  for (int r = 0; r < p.Height(); ++r)
    for (int x = 0; x < p.Width() * 3; ++x) p.Row(r)[x] = uint8_t(r * 31 + x * 7);
}

}  // namespace

TEST_F(PluginTest, EmptyFolderLeavesThePlugInItemsDisabled) {
  // Files of other kinds are no plug-ins either.
  WriteFile("notes.txt", "text");
  // The file is a real library but its name has no plug-in extension, so the scan must pass over
  // it just as it passes over the text file.
  Install("probe_full.so", "probe.so");
  Rescan();
  // When nothing is found, the name lists stay unallocated rather than empty, and there are no
  // extension entries.
  EXPECT_EQ(form->ZPINames.get(), nullptr);
  EXPECT_EQ(form->ZPVNames.get(), nullptr);
  EXPECT_TRUE(form->PlugInExtensions.isEmpty());
  // Both menus are checked the same way: disabled, with no leftover actions.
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
  // Removing the file and scanning again must take away the action, the enabled state and the list
  // that the earlier scan made.
  QFile::remove(InFolder("a.zpi"));
  Rescan();
  EXPECT_TRUE(form->ZPI_item->actions().isEmpty());
  EXPECT_FALSE(form->ZPI_item->menuAction()->isEnabled());
  EXPECT_EQ(form->ZPINames.get(), nullptr);
}

TEST_F(PluginTest, ScanListsPlugInsInNameOrderAndSkipsTheRest) {
  // An identification without an end within the bound: read no further.
  InstallProbe("c.Zpi", QByteArray(sizeof ProbeControl::identification, 'g'));
  // A library without the identification entry is left out. So are the non-library file, the
  // dot-file, the group-writable file and the link below.
  Install("probe_no_identification.so", "b.ZPI");
  InstallProbe("a.zpi", "Alpha & Co\tplug-in");
  WriteFile("d.zpi", "not a library");
  Install("probe_full.so", ".hidden.zpi");
  Install("probe_full.so", "shared.zpi");
  // Group read and write are added to the owner's rights, and the scan refuses a plug-in that the
  // group could change.
  ASSERT_TRUE(QFile::setPermissions(InFolder("shared.zpi"),
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup));
  // QFile::link makes a symbolic link. The scan does not list it even though its target is a
  // listed plug-in.
  ASSERT_TRUE(QFile::link(InFolder("a.zpi"), InFolder("link.zpi")));
  Rescan();

  ASSERT_NE(form->ZPINames, nullptr);
  // Only two names survive, sorted by name: a.zpi comes before c.Zpi.
  EXPECT_EQ(*form->ZPINames, QStringList({"a.zpi", "c.Zpi"}));
  const QList<QAction*> items = form->ZPI_item->actions();
  ASSERT_EQ(items.size(), 2);
  // The ampersand is doubled so the menu does not read it as a shortcut marker.
  EXPECT_EQ(items[0]->text(), "Alpha && Co plug-in");  // shown literally, the tab a blank
  EXPECT_EQ(items[1]->text(), QString(ZPI_IDENTIFICATION_MAX, 'g'));
  // Each action carries its position in ZPINames, which is the index that ExecutePlugIn is later
  // called with.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(items[i]->data().toInt(), i);
  EXPECT_EQ(form->ZPVNames.get(), nullptr);
}

TEST_F(PluginTest, PlugInsThatFailTheirTrialAreNamedAndNotListed) {
  // Each of these would end the program if the scan loaded it here.
  struct Bad {
    const char* built;
    const char* as;
  };
  // Each of these libraries misbehaves when loaded. The scan has to try them outside this process,
  // or the test run itself would crash, exit or hang.
  const Bad bad[] = {
      {"loadtime_crash.so", "crash.zpi"},
      {"loadtime_exit.so", "exit.zpv"},
      {"loadtime_hang.so", "hang.zpi"},
      {"loadtime_unterminated.so", "tail.zpv"},
  };
  for (const Bad& b : bad) Install(b.built, b.as);
  // This library sets LOADTIME_MARK_VARIABLE when it is loaded into a process, which shows where
  // the loading took place.
  Install("loadtime_mark.so", "mark.zpi");
  Install("example.zpv", "example.zpv");
  // The variable is cleared before the scan and again when the test ends, so the check below
  // cannot see a value left by an earlier run.
  unsetenv(LOADTIME_MARK_VARIABLE);
  auto unmark = qScopeGuard([] { unsetenv(LOADTIME_MARK_VARIABLE); });

  shown.clear();
  Rescan();
  EXPECT_EQ(*form->ZPINames, QStringList({"mark.zpi"}));
  EXPECT_EQ(*form->ZPVNames, QStringList({"example.zpv"}));
  EXPECT_EQ(Captions(form->ZPI_item), QStringList({"Loaded at once"}));
  // The single entry belongs to example.zpv, which sits at index 0 of the sequence list.
  EXPECT_EQ(form->PlugInExtensions, QStringList({"1-1010-0"}));
  // The scan loaded nothing into this process.
  EXPECT_EQ(std::getenv(LOADTIME_MARK_VARIABLE), nullptr);
  // One message names every plug-in left out, each on a line of its own,
  // and none that is listed.
  ASSERT_EQ(shown.size(), 1u);
  // One message of kind msgCount collects every rejection, instead of one message per file.
  EXPECT_EQ(shown[0].code, msgCount);
  // The text splits into a first line plus one line per rejected file, and each of those lines
  // begins with the file's name and a colon.
  const QStringList lines = shown[0].text.split(u'\n');
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.as);
    EXPECT_EQ(lines.filter(QString(b.as) + ": ").size(), 1);
  }
  // Four rejected plug-ins make five lines; a sixth line would mean an extra or doubled entry.
  EXPECT_EQ(lines.size(), 1 + int(std::size(bad))) << shown[0].text.toStdString();
  EXPECT_FALSE(shown[0].text.contains("mark.zpi") || shown[0].text.contains("example.zpv"));

  // The plug-ins that passed run through the real host, loaded only now.
  shown.clear();
  NewBlank(8, 6);
  // Running mark.zpi sets the variable, so that library is loaded only now, by the run.
  EXPECT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPI));
  EXPECT_NE(std::getenv(LOADTIME_MARK_VARIABLE), nullptr);
  // The sequence item runs example.zpv through its menu action. It leaves a five-frame sequence
  // and shows no message.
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
  // a.zpi and b.zpv have no extension entry. b.zpi gives kind 0 at index 1, a.zpv gives kind 1 at
  // index 0, and c.zpv's code 7 appears at index 2. Entries are written kind-code-index, with
  // image entries first.
  EXPECT_EQ(form->PlugInExtensions, QStringList({"0-1010-1", "1-1010-0", "1-7-2"}));

  // Freeing returns the lists to the unallocated state that a scan of an empty folder leaves.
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
  // Version 10 needs an image and answers a missing one with a single msgNoImage. Version 11 runs
  // without an image. Versions 9 and 12 never run and show nothing, not even the plug-in error.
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
  // Probe reaches the probe library's control block. Through it the test sets what the library
  // reports and reads what it counted.
  ProbeControl* p = Probe("p.zpi");
  ASSERT_NE(p, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << (c.image ? " with" : " without") << " image");
    // A page is made or closed only when the row's state differs, so consecutive rows can share
    // one page.
    if (c.image && !form->HasImage()) NewBlank(40, 30);
    if (!c.image) form->CloseAllPages();
    ASSERT_EQ(form->HasImage(), c.image);
    shown.clear();
    // The version entry reports this value on the next run. The call count is reset so each row
    // counts only its own call.
    p->version = c.version;
    p->executeCalls = 0;
    EXPECT_EQ(form->ExecutePlugIn(0, TBrevantForm::pkZPI), c.runs);
    EXPECT_EQ(p->executeCalls, c.runs ? 1 : 0);
    EXPECT_EQ(CountShown(msgNoImage), c.noImageMessages);
    EXPECT_EQ(CountShown(msgPlugInError), 0);
  }
  // An index outside the list runs nothing and says nothing.
  shown.clear();
  // There is one image plug-in, so index 1 is past the end of its list, and the sequence list is
  // empty here.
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
  // The root record carries its own size and the ABI version, which lets the library check the
  // layout it was handed.
  EXPECT_EQ(p->rootAtEntry.size, sizeof(PlugInRootStru));
  EXPECT_EQ(p->rootAtEntry.abiVersion, unsigned(BREVANT_PLUGIN_ABI_VERSION));

  // Only the size field is set in each expected record, so every other field must read zero when
  // no image is open.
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
  // ViewOpen reads 0 with no page. FrameCount is -1, not 0, when there is no sequence.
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
  // Rows flip as y' = 29 - y on this 30-row page, and columns stay as they are. Work rows 5 and 20
  // become 24 and 9. The empty rectangle's rows 30 and 0 become -1 and 29, and the whole page's 0
  // and 30 become 29 and -1.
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
    // The four work bounds are written straight into the document before each run.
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
  // Each record plane is compared with the form's own plane. The record must point at the host's
  // pixel memory, not at a copy, and must say bottom-up.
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
    // The bit depth is the plane's bytes per pixel times eight; for example, 3 bytes give 24.
    EXPECT_EQ(c.seen.bitsPerPixel, c.plane->BytesPerPixel() * 8);
    EXPECT_EQ(c.seen.bottomUp, 1);
  }
  EXPECT_NE(p->selAtEntry.Image, nullptr);
  // The image handle in the Ipl record is the same one the selection record carries.
  EXPECT_EQ(p->iplAtEntry.ImageIpl, p->selAtEntry.Image);
  EXPECT_EQ(p->selAtEntry.Tile, nullptr);  // no tile loaded
  EXPECT_EQ(b.TileBmp.pixels, nullptr);
  EXPECT_EQ(p->viewsAtEntry.ViewOpen, 1);
  EXPECT_EQ(p->frameAtEntry.Status, 1u);
  // With no selection, all four selection bounds read zero.
  EXPECT_EQ(std::tuple(p->selAtEntry.SelX1, p->selAtEntry.SelY1, p->selAtEntry.SelX2, p->selAtEntry.SelY2),
            std::tuple(0, 0, 0, 0));  // no selection

  // A selection gives its inclusive bounds, rows from the top.
  Selection selection(40, 30);
  // The corners are given in any order. The record gets them sorted, (5,4) to (12,9), and unlike
  // the work rectangle its rows count from the top.
  selection.SetRect(QPoint(12, 4), QPoint(5, 9));
  ASSERT_TRUE(form->CurDoc->View->SetSelection(selection));
  ASSERT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPI));
  EXPECT_EQ(std::tuple(p->selAtEntry.SelX1, p->selAtEntry.SelY1, p->selAtEntry.SelX2, p->selAtEntry.SelY2),
            std::tuple(5, 4, 12, 9));
  // Its polygon: the corner pixels, down the left side first.
  ASSERT_EQ(p->selAtEntry.PolyCount, 4);
  const std::vector<int32_t> corners(p->pointsAtEntry, p->pointsAtEntry + 8);
  EXPECT_EQ(corners, std::vector<int32_t>({5, 4, 5, 9, 12, 9, 12, 4}));
}

TEST_F(PluginTest, NewImageCallbackMakesAPageOfTheAskedSize) {
  Install("probe_full.so", "p.zpv");
  Rescan();
  ProbeControl* p = Probe("p.zpv");
  // With setSize on, the probe asks for a 640 x 480 page, and the single scripted code requests a
  // new image.
  p->setSize = 1;
  p->newWidth = 640;
  p->newHeight = 480;
  Script(p, {ZPI_CB_NEW_IMAGE});
  // The untitled counter read before the run gives the expected name. With n at 3, the page is
  // Untitled3.bmp and the counter moves to 4.
  const int n = form->DocTable.UntitledCounter;
  ASSERT_FALSE(form->HasImage());  // a version 11 plug-in runs without one
  ASSERT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPV));
  // An answer of 1 means the callback made the page.
  EXPECT_EQ(p->answers[0], 1);
  ASSERT_TRUE(form->HasImage());
  EXPECT_EQ(form->CurDoc->Width, 640);
  EXPECT_EQ(form->CurDoc->Height, 480);
  EXPECT_EQ(form->CurDoc->FilePath, QString("Untitled%1.bmp").arg(n));
  EXPECT_EQ(form->CurDoc->UntitledNumber, n);
  EXPECT_EQ(form->DocTable.UntitledCounter, n + 1);
  // The accepted size also becomes the proposal of the New image dialog.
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
  // From these rows, sides from 2 to 9999 are made, and -5, 1, 0, 10000 and 100000 are refused.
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
      // The proposal is reset to 40 x 30 in every row. That way a refused size can be seen to
      // leave it alone and an accepted size to replace it.
      form->NewImageSpec.Width = 40, form->NewImageSpec.Height = 30;
      const int pages = form->DocTable.OpenCount;
      p->newWidth = c.w, p->newHeight = c.h;
      Script(p, {code});
      ASSERT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPV));
      EXPECT_EQ(p->answers[0], c.made ? 1 : 0);
      EXPECT_EQ(form->DocTable.OpenCount, pages + (c.made ? 1 : 0));
      const std::pair proposal(form->NewImageSpec.Width, form->NewImageSpec.Height);
      EXPECT_EQ(proposal, c.made ? std::pair(c.w, c.h) : std::pair(40, 30));
      // The sequence code also opens a panel with one frame, and the exit records report that
      // frame.
      if (c.made && code == ZPI_CB_NEW_IMAGE_SEQUENCE) {
        ASSERT_NE(form->CurDoc->VAPanel, nullptr);
        EXPECT_EQ(form->CurDoc->VAPanel->FrameCount(), 1);
        EXPECT_EQ(p->viewsAtExit.FrameCount, 1);
      }
      // Closing the new page keeps OpenCount a fresh baseline for the next row.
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
  // Codes 42 and -1 and the three image codes answer 1 even with nothing to act on. The frame
  // codes answer 0 when there is no page, no sequence, or an index the sequence lacks.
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
  // Each of the two rows holds eight bytes: six for two 24-bit pixels plus padding, matching the
  // stride of 8 given below.
  uint8_t pixels[2][8] = {};
  Install("probe_full.so", "p.zpv");
  Rescan();
  ProbeControl* p = Probe("p.zpv");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " index " << c.frameIndex
                                    << (c.image ? " image" : "") << (c.sequence ? " sequence" : ""));
    // Every row starts with no pages and then builds exactly the subject it names.
    form->CloseAllPages();
    if (c.image) NewBlank(40, 30);
    if (c.sequence) {
      ASSERT_TRUE(form->CreateVASequence());
    }
    const int pages = form->DocTable.OpenCount;
    const int frames = c.sequence ? form->CurDoc->VAPanel->FrameCount() : -1;
    p->frameIndex = c.frameIndex;
    // The fields run pixels, width, height, stride, bits per pixel and bottom-up flag. A
    // value-initialised plane has no pixels.
    p->frame = c.picture ? BrevantPlane{&pixels[0][0], 2, 2, 8, 24, 1, 0} : BrevantPlane{};
    Script(p, {c.code});
    ASSERT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPV));
    EXPECT_EQ(p->answers[0], c.answer);
    // No code here may open or close a page or change the frame count.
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
  // The image is filled with 200 so its frame can be told apart from the library's picture.
  ShellTest::FillPlane(form->CurrentDoc.ImageBmp, 200);
  ASSERT_TRUE(form->CreateVASequence());
  TVAStream* panel = form->CurDoc->VAPanel;

  // A 3 x 2 picture of the library's own, top row first, rows padded to 12.
  uint8_t pixels[2][12] = {};
  // Bytes 0 to 8 of the rows hold 10 to 18 and 100 to 108. The last three bytes of each row are
  // padding.
  for (int x = 0; x < 9; ++x) pixels[0][x] = uint8_t(10 + x), pixels[1][x] = uint8_t(100 + x);
  p->frame = BrevantPlane{&pixels[0][0], 3, 2, 12, 24, 0, 0};
  // The delay 7 is stored as 70, ten times the given value, as checked below.
  p->frameDelay = 7;
  p->frameIndex = 0;
  // Append gives [image, picture], inserting at 0 gives [picture, image, picture], and get then
  // lends frame 0.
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
        // PictureRow reads rows from the top, so the library's top-down rows are compared with the
        // frame's stored bottom-up rows.
        EXPECT_EQ(frame->PictureRow(y)[x], pixels[y][x]);
      }
  }
  EXPECT_EQ(panel->GetFrame(1)->Row(0)[0], 200);
  // Code 8 lent frame 0 itself, bottom-up.
  const BrevantPlane& lent = p->frameAtExit.FrameBitmap;
  // The lent bitmap is the frame's own memory, bottom-up with its stride of 12, not a copy.
  EXPECT_EQ(lent.pixels, panel->GetFrame(0)->Bits());
  EXPECT_EQ(std::tuple(lent.width, lent.height, lent.stride, lent.bitsPerPixel, lent.bottomUp),
            std::tuple(3, 2, 12, 24, 1));

  // Drawing on a lent frame and giving it back keeps the drawing.
  p->frameIndex = 2;
  Script(p, {ZPI_CB_GET_FRAME});
  ASSERT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPV));
  // Writing through the lent pointer after the run changes the frame itself. Byte 0 belongs to the
  // first stored row, which Row(0) reads back.
  p->frameAtExit.FrameBitmap.pixels[0] = 77;
  // Releasing frame 2 answers 1, and the frame still holds 77 afterwards.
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
  // Several pictures are refused and leave three frames: delays outside 0 to 65535, a stride of 8
  // below the 9 bytes a 3-pixel row needs, 8 bits per pixel, and zero width.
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
  // Each spoil is applied after the scan has accepted p.zpi. So these rows exercise the checks the
  // run repeats when it loads the file, and the catch around the call.
  const Case cases[] = {
      {"file replaced by text", [](PluginTest& t) { t.WriteFile("p.zpi", "no library"); }, false},
      {"no version entry", [](PluginTest& t) { t.Install("probe_no_version.so", "p.zpi"); }, false},
      {"no execute entry", [](PluginTest& t) { t.Install("probe_no_execute.so", "p.zpi"); }, false},
      {"made writable by the group",
       [](PluginTest& t) {
         // The file is group-writable without group read, and the run refuses it just as the scan
         // refuses shared files.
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
         // Even a link to a good plug-in is refused.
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
    // Both files are installed again in each row, which undoes the previous row's spoil.
    Install("probe_full.so", "p.zpi");
    Install("probe_full.so", "good.zpi");
    Rescan();
    // Sorting puts good.zpi at index 0 and p.zpi at index 1.
    ASSERT_EQ(*form->ZPINames, QStringList({"good.zpi", "p.zpi"}));
    c.spoil(*this);
    shown.clear();
    // Every case returns false and shows the plug-in error once, with no other message.
    EXPECT_EQ(form->ExecutePlugIn(1, TBrevantForm::pkZPI), c.returned);
    EXPECT_EQ(CountShown(msgPlugInError), 1);
    EXPECT_EQ(shown.size(), 1u);
    // The host still runs the next plug-in.
    ProbeControl* good = Probe("good.zpi");
    good->executeCalls = 0;
    // The good plug-in still runs afterwards, so a failure leaves the host usable.
    EXPECT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPI));
    EXPECT_EQ(good->executeCalls, 1);
    // The test's own handles are closed so that Probe loads the freshly installed files in the
    // next row.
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
  // The folder keeps its owner's full rights in every row; only group or other access is added.
  const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  const Case cases[] = {
      {"writable by the group", owner | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup, false},
      {"writable by others", owner | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther, false},
      {"the owner's alone again", owner, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder's permissions change after the scan, and each run checks them again.
    ASSERT_TRUE(QFile::setPermissions(folder, c.folderMode));
    shown.clear();
    p->executeCalls = 0;
    EXPECT_EQ(form->ExecutePlugIn(0, TBrevantForm::pkZPI), c.runs);
    // Once the folder is the owner's alone again, the same plug-in runs, so a refusal is not
    // remembered.
    EXPECT_EQ(p->executeCalls, c.runs ? 1 : 0);
    EXPECT_EQ(CountShown(msgPlugInError), c.runs ? 0 : 1);
  }
}

TEST_F(PluginTest, EveryLoadReachesTheFileItChecked) {
  // InstallProbe returns the control block of the library the test loaded. The counts checked
  // below show the host's runs landing in these same blocks.
  ProbeControl* a = InstallProbe("a.zpi", "Alpha");
  ProbeControl* b = InstallProbe("b.zpi", "Beta");
  ASSERT_TRUE(a && b);
  // Both stay loaded (the test holds them) while the host loads them one
  // after the other, through descriptors that may reuse one number.
  Rescan();
  EXPECT_EQ(Captions(form->ZPI_item), QStringList({"Alpha", "Beta"}));
  NewBlank(4, 3);
  // Indexes 0, 1 and 0 give a two runs and b one.
  for (int index : {0, 1, 0}) EXPECT_TRUE(form->ExecutePlugIn(index, TBrevantForm::pkZPI));
  EXPECT_EQ(a->executeCalls, 2);
  EXPECT_EQ(b->executeCalls, 1);

  // A file replaced after the scan: the run loads the new file, which passed
  // the checks, not the copy of the old one still in memory.
  Install("example.zpi", "b.zpi");
  FillPlane(form->CurrentDoc.ImageBmp, 200);
  EXPECT_TRUE(form->ExecutePlugIn(1, TBrevantForm::pkZPI));
  // b's count stays 1 and the first byte flips from 200 to 55, so the newly installed library is
  // the one that ran.
  EXPECT_EQ(b->executeCalls, 1);
  EXPECT_EQ(form->CurrentDoc.ImageBmp->Row(0)[0], 255 - 200);  // the example inverts
}

TEST_F(PluginTest, ExampleImagePlugInInvertsTheImageWithUndo) {
  Install("example.zpi", "example.zpi");
  Rescan();
  ASSERT_EQ(Captions(form->ZPI_item), QStringList({"Invert colours (example)"}));
  // 37 x 3 gives 111 bytes per row. Pixels leaves out the padding, so only picture bytes are
  // compared.
  NewBlank(37, 21);  // rows with padding
  Plane& image = *form->CurrentDoc.ImageBmp;
  FillPattern(image);
  // Committing first makes the backup equal to the pattern. The later match between the backup and
  // the inverted pixels then shows that the plug-in committed.
  form->CommitImage();
  const std::vector<uint8_t> before = Pixels(image);

  form->ZPI_item->actions().first()->trigger();  // through the menu item
  const std::vector<uint8_t> after = Pixels(image);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "byte " << i);
    // Each byte b becomes 255 - b; for example, 45 becomes 210.
    ASSERT_EQ(after[i], 255 - before[i]);
  }
  EXPECT_EQ(Pixels(*form->CurrentDoc.BackupBmp), after);  // committed
  // Undo brings back the pattern committed before the run.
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
      // The page is 23 x 9 with the pattern. Without a page, the plug-in makes a 64 x 48 one
      // itself.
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
        // Frame f holds each byte times (4 - f) / 4, rounded down. A byte of 200 gives 200, 150,
        // 100, 50 and 0 over the five frames.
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
  // The button is enabled because example.zpv declares the transition-editor extension.
  ASSERT_TRUE(old->VA_trans_ppe->isEnabled());  // bound through the extension entry
  // The run closes the very panel whose button handler is on the stack.
  old->VA_trans_ppe->click();
  TVAStream* renewed = form->CurDoc->VAPanel;
  ASSERT_NE(renewed, nullptr);
  EXPECT_NE(renewed, old);
  EXPECT_EQ(renewed->FrameCount(), 5);
  // Posted deferred deletions are processed now, and the renewed panel must remain with its five
  // frames.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(form->CurDoc->VAPanel->FrameCount(), 5);
}

namespace {

// The polygons of a selection from the points a plug-in read: split at
// every separator point.
std::vector<std::vector<QPoint>> SplitPolygons(const int32_t* points, int count) {
  // A count of zero yields no polygons. Otherwise the first polygon exists before any point is
  // read. The count is in points, and each point is two int32 values.
  std::vector<std::vector<QPoint>> polygons(count > 0 ? 1 : 0);
  for (int i = 0; i < count; ++i) {
    const int32_t x = points[2 * i], y = points[2 * i + 1];
    // A separator point has the separator in both coordinates and starts the next polygon. For
    // example, x, y, SEP, SEP, x, y makes two one-point polygons.
    if (x == ZPI_POLY_SEPARATOR) {
      EXPECT_EQ(y, ZPI_POLY_SEPARATOR) << "separator " << i;
      polygons.emplace_back();
    } else {
      polygons.back().emplace_back(x, y);
    }
  }
  return polygons;
}

std::string Describe(const std::vector<QPoint>& polygon) {
  std::string out;
  // The points are written as (x,y) separated by blanks, for failure messages.
  for (QPoint q : polygon) out += "(" + std::to_string(q.x()) + "," + std::to_string(q.y()) + ") ";
  return out;
}

// What one polygon of a selection must be: these points exactly, or, for an
// ellipse, points around the ellipse through the outermost pixels of `box`.
struct PolygonSpec {
  // Both constructors are implicit so the case table can mix point lists and rectangles. A default
  // QRect is null, which marks an exact polygon.
  PolygonSpec(std::vector<QPoint> points) : exact(std::move(points)) {}
  PolygonSpec(QRect ellipseBox) : ellipse(ellipseBox) {}
  std::vector<QPoint> exact;
  QRect ellipse;
};

// An ellipse's polygon: from the top, counter-clockwise on the screen, once
// round, its four ends among its points (the box's sides are odd, so the
// ends fall on pixels), each point within rounding (0.71) of the curve
// through the centres of the box's outermost pixels, and the middle of each
// side within a pixel of it.
void ExpectEllipse(const std::vector<QPoint>& got, QRect box) {
  ASSERT_GE(got.size(), 8u) << Describe(got);
  // For the box (4,2)-(20,12), which is 17 x 11 pixels, the centre is (12,7) and the half-axes are
  // 8 and 5.
  const double cx = box.center().x(), cy = box.center().y();
  const double ax = (box.width() - 1) / 2.0, ay = (box.height() - 1) / 2.0;
  // QRect::center rounds down, so only odd sides give the exact centre this check relies on.
  ASSERT_EQ(cx, (box.left() + box.right()) / 2.0) << "the test wants a box of odd sides";
  // The distance to the curve, found along it.
  auto distance = [&](QPointF q) {
    // The curve is sampled at 3600 angles, and the nearest sample gives the distance.
    double nearest = 1e9;
    for (int k = 0; k < 3600; ++k) {
      const double t = 2 * std::numbers::pi * k / 3600;
      nearest = std::min(nearest, std::hypot(q.x() - (cx + ax * std::cos(t)), q.y() - (cy + ay * std::sin(t))));
    }
    return nearest;
  };
  // The first point is the top end, (12,2) for the box above.
  EXPECT_EQ(got.front(), QPoint(int(cx), box.top())) << Describe(got);
  double turned = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const QPoint q = got[i], next = got[(i + 1) % got.size()];
    EXPECT_TRUE(box.contains(q)) << "point " << i << " " << Describe(got);
    EXPECT_LE(distance(q), 0.75) << "point " << i << " " << Describe(got);
    EXPECT_LE(distance((QPointF(q) + QPointF(next)) / 2), 1.0) << "side from point " << i << " " << Describe(got);
    // Screen angles grow clockwise (y down): counter-clockwise turns them back.
    double step = std::atan2(next.y() - cy, next.x() - cx) - std::atan2(q.y() - cy, q.x() - cx);
    // Each step is the change of angle about the centre, brought into -pi to pi. Every step must
    // be negative, and together they must sum to -2 pi, one full turn.
    if (step > std::numbers::pi) step -= 2 * std::numbers::pi;
    if (step < -std::numbers::pi) step += 2 * std::numbers::pi;
    EXPECT_LT(step, 0) << "point " << i << " " << Describe(got);
    turned += step;
  }
  EXPECT_NEAR(turned, -2 * std::numbers::pi, 1e-9);
  // The four ends, (12,2), (4,7), (12,12) and (20,7) for the box above, must each appear among the
  // points.
  for (QPoint end : {QPoint(int(cx), box.top()), QPoint(box.left(), int(cy)), QPoint(int(cx), box.bottom()),
                     QPoint(box.right(), int(cy))})
    EXPECT_NE(std::find(got.begin(), got.end(), end), got.end()) << "end (" << end.x() << "," << end.y() << ")";
}

class AcceptingDialog : public QDialog {
public:
  // exec accepts at once without showing anything, so a dialog made through the form's
  // DialogFactory applies its current settings.
  int exec() override { return Accepted; }
};

// A shown 40 x 30 page in selection mode, viewed at 400 %, over a picture
// with two areas for the magic wand: a black L and a red ring around a
// white hole.
class SelectionPolygonTest : public PluginTest {
public:
  void SetUp() override {
    PluginTest::SetUp();
    Install("probe_full.so", "p.zpi");
    Rescan();
    probe = Probe("p.zpi");
    ASSERT_NE(probe, nullptr);
    ShowWithBlankPage(40, 30);
    Plane& image = *form->CurrentDoc.ImageBmp;
    // Bytes are written blue, green, red, and PictureRow counts rows from the top.
    auto paint = [&](QRect r, uint8_t b, uint8_t g, uint8_t red) {
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
          uint8_t* px = image.PictureRow(y) + 3 * x;
          px[0] = b, px[1] = g, px[2] = red;
        }
    };
    // The L covers columns 4 to 11 of rows 3 to 5, and columns 4 to 6 of rows 6 to 10.
    paint(QRect(QPoint(4, 3), QPoint(11, 5)), 0, 0, 0);  // the L's bar
    paint(QRect(QPoint(4, 6), QPoint(6, 10)), 0, 0, 0);  // and its leg
    // A red square runs from (26,16) to (35,25), with a white 4 x 4 hole from (29,19) to (32,22).
    paint(QRect(QPoint(26, 16), QPoint(35, 25)), 0, 0, 255);
    paint(QRect(QPoint(29, 19), QPoint(32, 22)), 255, 255, 255);
    form->CommitImage();
    ItemWithTag(form->SettingsMenu, 204)->trigger();  // selections instead of brush shapes
    // The zoom and origin are fixed before any pixel is mapped to the widget for a mouse event.
    View()->SetZoom(400);
    View()->SetViewOrigin(0, 0);
    // Pending events are processed so the view is laid out before the first mouse event.
    QApplication::processEvents();
  }

  PageView* View() const { return form->CurDoc->View; }
  void Tool(int tag) { ItemWithTag(form->PMenu17, tag)->trigger(); }

  void Send(QEvent::Type type, QPoint pixel, Qt::KeyboardModifiers modifiers) {
    const QPoint local = ScreenOf(View(), pixel.x(), pixel.y());
    const bool release = type == QEvent::MouseButtonRelease;
    // A move reports no changed button but the left button held, so it counts as a drag step; a
    // release reports no button held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, View()->viewport()->mapToGlobal(local), button,
                      release ? Qt::NoButton : Qt::LeftButton, modifiers);
    QApplication::sendEvent(View()->viewport(), &event);
  }
  // A left-button drag through the given pixels: pressed at the first,
  // released at the last.
  void Drag(std::vector<QPoint> pixels, Qt::KeyboardModifiers modifiers = {}) {
    Send(QEvent::MouseButtonPress, pixels.front(), modifiers);
    for (size_t i = 1; i < pixels.size(); ++i) Send(QEvent::MouseMove, pixels[i], modifiers);
    Send(QEvent::MouseButtonRelease, pixels.back(), modifiers);
  }
  void Click(QPoint pixel, Qt::KeyboardModifiers modifiers = {}) { Drag({pixel}, modifiers); }
  // Corners placed by clicks, the last one closing the polygon with a
  // double click.
  void ClickPolygon(std::vector<QPoint> corners, Qt::KeyboardModifiers modifiers = {}) {
    for (QPoint c : corners) Click(c, modifiers);
    // The double click on the last corner, followed by its release, closes the polygon.
    Send(QEvent::MouseButtonDblClick, corners.back(), modifiers);
    Send(QEvent::MouseButtonRelease, corners.back(), modifiers);
  }
  void Wand(QPoint pixel, int mode, Qt::KeyboardModifiers modifiers = {}) {
    // The mode is set before tool 4 is chosen and the click is made.
    form->MagicWandSpec.Mode = mode;
    Tool(4);
    Click(pixel, modifiers);
  }

  // The plug-in run; the polygons it read.
  std::vector<std::vector<QPoint>> Run() {
    // The value -1 means nothing was copied, so a run that never copies fails the check below. The
    // probe copies at most kProbeMaxPoints points.
    probe->pointsCopied = -1;
    EXPECT_TRUE(form->ExecutePlugIn(0, TBrevantForm::pkZPI));
    const PlugInSelStru& sel = probe->selAtEntry;
    EXPECT_LE(sel.PolyCount, kProbeMaxPoints);
    EXPECT_EQ(probe->pointsCopied, std::min(sel.PolyCount, int32_t(kProbeMaxPoints)));
    return SplitPolygons(probe->pointsAtEntry, probe->pointsCopied);
  }

  ProbeControl* probe = nullptr;
};

// The L's inner corner at (6,5) is cut by the step from (6,6) to (7,5).
const std::vector<QPoint> kLOutline = {{4, 3}, {4, 10}, {6, 10}, {6, 6}, {7, 5}, {11, 5}, {11, 3}};
// The ring's outline goes down the left side first, like the rectangle polygons.
const std::vector<QPoint> kRingOutline = {{26, 16}, {26, 25}, {35, 25}, {35, 16}};
// A hole's outline runs over the selected pixels around it, cutting its
// corners, the other way round.
const std::vector<QPoint> kRingHole = {{28, 19}, {29, 18}, {32, 18}, {33, 19}, {33, 22}, {32, 23}, {29, 23}, {28, 22}};

}  // namespace

TEST_F(SelectionPolygonTest, APlugInReadsTheSelectionsPolygonsFromTheViewsOwnArray) {
  using T = SelectionPolygonTest;
  const auto ctrl = Qt::ControlModifier;
  struct Case {
    const char* name;
    std::function<void(T&)> select;
    std::vector<PolygonSpec> polygons;
  };
  // The box has odd sides, 17 x 11, as ExpectEllipse requires.
  const QRect box(QPoint(4, 2), QPoint(20, 12));
  // A drag is normalised to start at its top-left corner. A drag past the page is held at (39,29).
  // A repeated free-hand point is dropped.
  const Case cases[] = {
      {"rectangle dragged up and to the left",
       [](T& t) { t.Tool(2), t.Drag({{20, 12}, {15, 9}, {6, 4}}); },
       {{{{6, 4}, {6, 12}, {20, 12}, {20, 4}}}}},
      {"rectangle past the picture's corner, held to the picture",
       [](T& t) { t.Tool(2), t.Drag({{30, 20}, {45, 38}}); },
       {{{{30, 20}, {30, 29}, {39, 29}, {39, 20}}}}},
      {"ellipse", [box](T& t) { t.Tool(3), t.Drag({box.topLeft(), box.bottomRight()}); }, {box}},
      {"free hand, the points as drawn",
       [](T& t) { t.Tool(1), t.Drag({{5, 5}, {10, 4}, {10, 4}, {14, 8}, {12, 14}, {6, 12}}); },
       {{{{5, 5}, {10, 4}, {14, 8}, {12, 14}, {6, 12}}}}},
      {"polygon by clicks", [](T& t) { t.Tool(1), t.ClickPolygon({{3, 3}, {15, 3}, {15, 10}}); },
       {{{{3, 3}, {15, 3}, {15, 10}}}}},
      {"magic wand: the outline of its pixels", [](T& t) { t.Wand({5, 4}, MagicWandParams::Inclusive); },
       {{kLOutline}}},
      {"magic wand leaving a hole out", [](T& t) { t.Wand({27, 17}, MagicWandParams::Exclusive); },
       {{kRingOutline}, {kRingHole}}},
      {"magic wand taking the hole in", [](T& t) { t.Wand({27, 17}, MagicWandParams::Inclusive); },
       {{kRingOutline}}},
      {"multiple selection, in the order made",
       [](T& t) {
         t.Tool(2), t.Drag({{20, 12}, {6, 4}});
         // Ctrl adds each further shape. The polygons come in the order the shapes were added,
         // with a hole right after its outline.
         t.Tool(3), t.Drag({{22, 2}, {30, 8}}, ctrl);
         t.Tool(1), t.ClickPolygon({{2, 20}, {12, 20}, {8, 27}}, ctrl);
         t.Wand({27, 17}, MagicWandParams::Exclusive, ctrl);
         t.Wand({5, 4}, MagicWandParams::Inclusive, ctrl);
       },
       {{{{6, 4}, {6, 12}, {20, 12}, {20, 4}}},
        {QRect(QPoint(22, 2), QPoint(30, 8))},
        {{{2, 20}, {12, 20}, {8, 27}}},
        {kRingOutline},
        {kRingHole},
        {kLOutline}}},
      {"inverted rectangle: the outlines of its pixels",
       [](T& t) { t.Tool(2), t.Drag({{6, 4}, {20, 12}}), t.Tool(6); },
       {{{{0, 0}, {0, 29}, {39, 29}, {39, 0}}},
        {{{5, 4}, {6, 3}, {20, 3}, {21, 4}, {21, 12}, {20, 13}, {6, 13}, {5, 12}}}}},
      {"inverted magic wand with a hole",
       [](T& t) { t.Wand({27, 17}, MagicWandParams::Exclusive), t.Tool(6); },
       {{{{0, 0}, {0, 29}, {39, 29}, {39, 0}}},
        {{{25, 16}, {26, 15}, {35, 15}, {36, 16}, {36, 25}, {35, 26}, {26, 26}, {25, 25}}},
        {{{29, 19}, {29, 22}, {32, 22}, {32, 19}}}}},
  };
  // Each case starts with no selection. After inversion, the outer polygon is the picture's frame,
  // and the former area becomes a hole traced over the pixels around it with cut corners. An
  // inverted ring leaves the white square as an outline of its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View()->SelectNone();
    c.select(*this);
    EXPECT_TRUE(View()->HasSelection());
    const std::vector<std::vector<QPoint>> got = Run();
    const PlugInSelStru& sel = probe->selAtEntry;
    // The record points into the selection's own polygon array rather than a copy, and its bounds
    // are the selection's bounds.
    EXPECT_EQ(sel.PolyPoints, View()->CurrentSelection().PolygonPoints().data()) << "the view's own array";
    const Selection& selection = View()->CurrentSelection();
    EXPECT_EQ(std::tuple(sel.SelX1, sel.SelY1, sel.SelX2, sel.SelY2),
              std::tuple(selection.X1(), selection.Y1(), selection.X2(), selection.Y2()));
    EXPECT_EQ(got.size(), c.polygons.size());
    for (size_t i = 0; i < std::min(got.size(), c.polygons.size()); ++i) {
      SCOPED_TRACE(testing::Message() << "polygon " << i);
      // A null ellipse box marks a polygon that is compared point for point.
      if (c.polygons[i].ellipse.isNull())
        EXPECT_EQ(got[i], c.polygons[i].exact) << Describe(got[i]);
      else
        ExpectEllipse(got[i], c.polygons[i].ellipse);
    }
  }
}

// A run whose selection's outlines cannot be traced (past the memory
// budget, or for want of memory) says so and does not start; the magic
// wand's Ctrl + click, which traces what it adds to, goes on meanwhile.
// Once the memory is there, a run gets the outlines of all the pixels.
TEST_F(SelectionPolygonTest, ARunWithoutItsSelectionsPolygonsSaysSoAndDoesNotStart) {
  // A 64-byte budget is too small for the tracing. With a budget of 0, the traces are made to fail
  // instead.
  for (int64_t budget : {int64_t(64), int64_t(0)}) {
    SCOPED_TRACE(budget ? "past the budget" : "no memory");
    View()->SelectNone();
    {
      // The guard restores both settings when the block ends, so the Run below has memory again.
      auto restore = qScopeGuard([] {
        imagefile::SetMemoryBudgetForTesting(0);
        Selection::FailTracesForTesting(false);
      });
      if (budget)
        imagefile::SetMemoryBudgetForTesting(budget);
      else
        Selection::FailTracesForTesting(true);
      Wand({5, 4}, MagicWandParams::Inclusive);
      // The Ctrl + click still adds the ring although its outlines cannot be traced. The Contains
      // checks show both areas selected and the hole left out.
      Wand({27, 17}, MagicWandParams::Exclusive, Qt::ControlModifier);
      const Selection& selection = View()->CurrentSelection();
      EXPECT_TRUE(selection.Contains(5, 4) && selection.Contains(27, 17) && !selection.Contains(30, 20));
      probe->executeCalls = 0;
      shown.clear();
      EXPECT_FALSE(form->ExecutePlugIn(0, TBrevantForm::pkZPI));
      EXPECT_EQ(probe->executeCalls, 0);
      ASSERT_EQ(shown.size(), 1u);
      // The size is that of the selection's bounds: x from 4 to 35 gives 32, and y from 3 to 25
      // gives 23.
      EXPECT_EQ(shown[0].text.toStdString(), "Not enough memory for 32 x 23 pixels!");
      EXPECT_EQ(shown[0].kind, MessageKind::Error);
    }
    shown.clear();
    const std::vector<std::vector<QPoint>> got = Run();
    EXPECT_EQ(probe->executeCalls, 1);
    // Once memory is available, the run traces all three outlines in the order the areas were
    // added.
    EXPECT_EQ(got, std::vector<std::vector<QPoint>>({kLOutline, kRingOutline, kRingHole}));
    EXPECT_TRUE(shown.empty());
  }
}

// Whatever takes the selection away takes its polygons: a plug-in then
// reads none, never the polygons of a selection that is gone.
TEST_F(SelectionPolygonTest, PolygonsGoWithTheSelection) {
  // Every dialog the form asks for accepts at once, so the crop below runs without input.
  form->DialogFactory = [](DialogCode) -> std::unique_ptr<QDialog> { return std::make_unique<AcceptingDialog>(); };
  auto rectangle = [this] {
    Tool(2);
    Drag({{6, 4}, {20, 12}});
    EXPECT_EQ(Run().size(), 1u) << "the selection to take away";
  };
  // No polygon now, and none left behind to come back with a shape added.
  auto expectNone = [this] {
    EXPECT_TRUE(Run().empty());
    EXPECT_EQ(probe->selAtEntry.PolyCount, 0);
    EXPECT_EQ(probe->selAtEntry.PolyPoints, nullptr);
    Tool(2);
    // A Ctrl-added rectangle must come back alone, which shows that no polygons of the removed
    // selection survived to be merged.
    Drag({{1, 1}, {3, 2}}, Qt::ControlModifier);
    EXPECT_EQ(Run(), std::vector<std::vector<QPoint>>({{{1, 1}, {1, 2}, {3, 2}, {3, 1}}}));
    View()->SelectNone();
  };
  {
    SCOPED_TRACE("no selection yet");
    expectNone();
  }
  {
    SCOPED_TRACE("a click without a drag clears it");
    rectangle();
    Click({8, 8});
    expectNone();
  }
  {
    SCOPED_TRACE("brush shapes instead of selections");
    rectangle();
    // Switching to brush shapes drops the selection, and the second toggle switches back for the
    // next block.
    ItemWithTag(form->SettingsMenu, 204)->trigger();
    expectNone();
    ItemWithTag(form->SettingsMenu, 204)->trigger();
  }
  {
    SCOPED_TRACE("cropped");
    rectangle();
    form->EnlargeSpec.Enlarge = false;
    form->EnlargeSpec.MarginLeft = 2, form->EnlargeSpec.MarginRight = 0;
    form->EnlargeSpec.MarginTop = 0, form->EnlargeSpec.MarginBottom = 0;
    // Cropping 2 pixels off the left shrinks the page from 40 to 38 columns and removes the
    // selection with it.
    form->SettingsClick(77);
    ASSERT_EQ(form->CurDoc->Width, 38);
    expectNone();
  }
  {
    SCOPED_TRACE("the crop undone");
    rectangle();
    // Undoing the crop restores 40 columns, and the run must still see no polygons.
    form->Undo();
    ASSERT_EQ(form->CurDoc->Width, 40);
    expectNone();
  }
  {
    SCOPED_TRACE("a new page made through the callback, during the run");
    rectangle();
    probe->setSize = 1;
    probe->newWidth = 20, probe->newHeight = 10;
    // There is no sequence to renew here, and the NEW_IMAGE code makes a 20 x 10 page during the
    // run.
    Script(probe, {ZPI_CB_SAVE_UNDO, ZPI_CB_RENEW_SEQUENCE, ZPI_CB_NEW_IMAGE});
    const int32_t* before = View()->CurrentSelection().PolygonPoints().data();
    EXPECT_EQ(Run().size(), 1u);
    // At entry the record pointed at the old selection's array. After the new page is made, it
    // holds no polygons and a null pointer.
    EXPECT_EQ(probe->selAtEntry.PolyPoints, before);
    EXPECT_EQ(probe->selAtExit.PolyCount, 0);
    EXPECT_EQ(probe->selAtExit.PolyPoints, nullptr);
  }
}
