// The undo ring: raw and PNG snapshots, wrapping at MaxBuff, size changes,
// and a limit that shrinks while the ring is full.
#include <chrono>
#include <random>
#include <thread>

#include "ShellFixture.h"

namespace {
uint8_t Pixel(TBrevantForm& f) { return f.CurrentDoc.ImageBmp->Row(0)[0]; }
}  // namespace

class UndoKinds : public ShellTest, public ::testing::WithParamInterface<int> {};

TEST_P(UndoKinds, FourSavesWithRoomForThreeUndoThree) {
  form->UndoSpec.BufferType = GetParam();
  form->UndoSpec.MaxBuff = 3;
  NewBlank(13, 5);
  for (uint8_t v : {10, 20, 30, 40}) {
    FillPlane(form->CurrentDoc.BackupBmp, v);
    form->SaveUndo();
  }
  FillPlane(form->CurrentDoc.BackupBmp, 99);
  const std::pair<uint8_t, bool> expected[] = {{40, true}, {30, true}, {20, false}};
  for (auto [value, stillEnabled] : expected) {
    form->Undo();
    EXPECT_EQ(Pixel(*form), value);
    EXPECT_EQ(form->CurrentDoc.BackupBmp->Row(4)[38], value);
    EXPECT_EQ(form->UndoItem->isEnabled(), stillEnabled);
  }
  form->Undo();  // the fourth does nothing
  EXPECT_EQ(Pixel(*form), 20);
}

TEST_P(UndoKinds, UndoAfterANewStrokeRestoresThePictureBeforeIt) {
  form->UndoSpec.BufferType = GetParam();
  NewBlank(7, 7);
  FillPlane(form->CurrentDoc.BackupBmp, 1);
  form->SaveUndo();
  FillPlane(form->CurrentDoc.BackupBmp, 2);
  form->Undo();
  EXPECT_EQ(Pixel(*form), 1);
  FillPlane(form->CurrentDoc.BackupBmp, 3);  // a new stroke, committed
  form->SaveUndo();
  FillPlane(form->CurrentDoc.BackupBmp, 4);
  form->Undo();
  EXPECT_EQ(Pixel(*form), 3);
}

TEST_P(UndoKinds, UndoAfterAResizeRestoresTheOldSize) {
  form->UndoSpec.BufferType = GetParam();
  NewBlank(100, 50);
  FillPlane(form->CurrentDoc.BackupBmp, 66);
  form->CurrentDoc.BackupBmp->Row(49)[299] = 7;  // top right corner, red byte
  form->SaveUndo();
  ASSERT_TRUE(form->ResizeDocumentBuffers(60, 60));
  form->Undo();
  ASSERT_EQ(form->CurDoc->Width, 100);
  ASSERT_EQ(form->CurDoc->Height, 50);
  EXPECT_EQ(form->CurrentDoc.ImageBmp->Row(49)[299], 7);
  EXPECT_EQ(form->CurrentDoc.ImageBmp->Row(0)[0], 66);
  EXPECT_EQ(form->StatusText(2), "100 * 50");
}

INSTANTIATE_TEST_SUITE_P(RawAndPng, UndoKinds, ::testing::Values(0, 1, 2));

TEST_F(ShellTest, AShrunkenMaxBuffNeverIndexesPastTheRing) {
  form->UndoSpec.MaxBuff = 10;
  NewBlank(6, 6);
  for (int i = 0; i < 8; ++i) {
    FillPlane(form->CurrentDoc.BackupBmp, uint8_t(i));
    form->SaveUndo();
  }
  ASSERT_EQ(form->UndoRings[form->DocTable.CurrentSlot].Position, 7);
  form->UndoSpec.MaxBuff = 3;
  for (uint8_t v : {100, 101, 102, 103, 104}) {
    FillPlane(form->CurrentDoc.BackupBmp, v);
    form->SaveUndo();
    const auto& ring = form->UndoRings[form->DocTable.CurrentSlot];
    EXPECT_LT(ring.Position, 3);
    EXPECT_LE(ring.Count, 3);
  }
  for (uint8_t v : {104, 103, 102}) {
    form->Undo();
    EXPECT_EQ(Pixel(*form), v);
  }
  form->ClearUndo(form->DocTable.CurrentSlot);
  const auto& ring = form->UndoRings[form->DocTable.CurrentSlot];
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(ring.Valid[i]) << i;
    EXPECT_FALSE(ring.Clones[i]) << i;
  }
}

TEST_F(ShellTest, ADamagedPngSnapshotEmptiesTheRing) {
  form->UndoSpec.BufferType = 1;
  NewBlank(6, 6);
  form->SaveUndo();
  auto& ring = form->UndoRings[form->DocTable.CurrentSlot];
  ring.Streams[ring.Position].resize(10);
  FillPlane(form->CurrentDoc.BackupBmp, 9);
  form->Undo();
  EXPECT_EQ(ring.Count, 0);
  EXPECT_EQ(ring.Position, -1);
  EXPECT_EQ(form->CurrentDoc.BackupBmp->Row(0)[0], 9);  // untouched
}

TEST_F(ShellTest, CommitAndRestoreWithoutPlanesDoNothing) {
  form->CommitImage();
  form->RestoreImage();
  form->SaveUndo();
  form->Undo();
  NewBlank(4, 4);
  FillPlane(form->CurrentDoc.ImageBmp, 12);
  form->CommitImage();
  EXPECT_EQ(form->CurrentDoc.BackupBmp->Row(3)[11], 12);
  FillPlane(form->CurrentDoc.ImageBmp, 50);
  form->RestoreImage();
  EXPECT_EQ(form->CurrentDoc.ImageBmp->Row(3)[11], 12);
}

namespace {

// A picture whose snapshot hardly compresses: a damaged stream then fails
// well inside the pixel data, after many rows have been decoded.
void FillNoise(Plane* p, unsigned seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < p->Height(); ++y)
    for (int x = 0; x < p->Width() * 3; ++x) p->Row(y)[x] = uint8_t(rng());
}

// Every byte of the image and the backup is v, at the size given.
testing::AssertionResult WholePicture(TBrevantForm& f, int width, int height, uint8_t v) {
  if (f.CurDoc->Width != width || f.CurDoc->Height != height)
    return testing::AssertionFailure() << "size " << f.CurDoc->Width << " x " << f.CurDoc->Height;
  for (const Plane* p : {f.CurrentDoc.ImageBmp, f.CurrentDoc.BackupBmp})
    for (int y = 0; y < p->Height(); ++y)
      for (int x = 0; x < p->Width() * 3; ++x)
        if (p->Row(y)[x] != v)
          return testing::AssertionFailure() << (p == f.CurrentDoc.ImageBmp ? "image" : "backup") << " row " << y
                                             << " byte " << x << " is " << int(p->Row(y)[x]);
  return testing::AssertionSuccess();
}

}  // namespace

// A snapshot that cannot be read leaves the picture whole (never blank, never
// half overwritten) and says so; the next save would write that picture.
TEST_F(ShellTest, AnUnreadableSnapshotKeepsThePicture) {
  struct Case {
    const char* name;
    int bufferType;
    bool resized;  // the document changed size since the snapshot
    void (*damage)(UndoRingStru& ring, int pos);
  };
  auto truncate = [](UndoRingStru& ring, int pos) { ring.Streams[pos].resize(ring.Streams[pos].size() * 2 / 3); };
  auto dropClone = [](UndoRingStru& ring, int pos) { ring.Clones[pos].reset(); };
  const Case cases[] = {
      {"PNG cut inside its pixels, same size", 1, false, truncate},
      {"PNG cut inside its pixels, other size", 2, true, truncate},
      {"raw clone gone, other size", 0, true, dropClone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->UndoSpec.BufferType = c.bufferType;
    NewBlank(160, 120);
    FillNoise(form->CurrentDoc.BackupBmp, 3);
    form->SaveUndo();
    if (c.resized) {
      ASSERT_TRUE(form->ResizeDocumentBuffers(150, 100));
    }
    const int w = form->CurDoc->Width, h = form->CurDoc->Height;
    FillPlane(form->CurrentDoc.ImageBmp, 9);
    form->CommitImage();
    auto& ring = form->UndoRings[form->DocTable.CurrentSlot];
    c.damage(ring, ring.Position);
    form->SetStatusText(0, "");
    form->Undo();
    EXPECT_TRUE(WholePicture(*form, w, h, 9));
    EXPECT_TRUE(form->StatusText(0).startsWith("Undo failed")) << form->StatusText(0).toStdString();
    EXPECT_EQ(ring.Count, 0);
    EXPECT_FALSE(form->UndoItem->isEnabled());
    form->CloseCommand();
  }
}

// A snapshot that cannot be made is reported and leaves the ring as it was,
// the oldest snapshot it would have replaced included: undo still goes back
// through every step it held.
TEST_F(ShellTest, AFailedSnapshotIsReportedAndKeepsTheRing) {
  struct Case {
    const char* name;
    int bufferType;
  };
  const Case cases[] = {{"PNG encoder fails", 1}, {"raw copy fails", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->UndoSpec.BufferType = c.bufferType;
    form->UndoSpec.MaxBuff = 3;
    NewBlank(13, 5);
    for (uint8_t v : {10, 20, 30}) {
      FillPlane(form->CurrentDoc.BackupBmp, v);
      form->SaveUndo();
    }
    auto& ring = form->UndoRings[form->DocTable.CurrentSlot];
    const int position = ring.Position, count = ring.Count;
    FillPlane(form->CurrentDoc.BackupBmp, 40);
    form->SetStatusText(0, "");
    // The PNG encoder says no; a raw copy fails on a header without pixels.
    IplImage* header = form->CurrentDoc.BackupIpl;
    uint8_t* pixels = header->imageData;
    if (c.bufferType != 0)
      form->SnapshotEncoder = [](const Plane&, int, std::vector<uint8_t>&) { return false; };
    else
      header->imageData = nullptr;
    form->SaveUndo();
    header->imageData = pixels;
    form->SnapshotEncoder = nullptr;
    EXPECT_TRUE(form->StatusText(0).startsWith("Undo snapshot failed")) << form->StatusText(0).toStdString();
    EXPECT_EQ(ring.Position, position);
    EXPECT_EQ(ring.Count, count);
    for (uint8_t v : {30, 20, 10}) {
      form->Undo();
      EXPECT_EQ(Pixel(*form), v);
      EXPECT_EQ(form->CurrentDoc.BackupBmp->Row(4)[38], v);
    }
    EXPECT_FALSE(form->UndoItem->isEnabled());
    form->CloseCommand();
  }
}

// The ring wrapped several times at several sizes: each undo brings back the
// picture of its snapshot, newest first, as far as the ring reaches.
TEST_F(ShellTest, TheRingWrapsAndUndoesInOrder) {
  struct Case {
    int maxBuff;
    int bufferType;
    int snapshots;  // several times around the ring
  };
  const Case cases[] = {{1, 0, 4}, {2, 1, 7}, {3, 0, 10}, {3, 2, 11}, {5, 1, 17}, {10, 0, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "MaxBuff " << c.maxBuff << ", buffer type " << c.bufferType << ", "
                                    << c.snapshots << " snapshots");
    form->UndoSpec.MaxBuff = c.maxBuff;
    form->UndoSpec.BufferType = c.bufferType;
    NewBlank(11, 7);
    // Snapshot k holds the value 5 k + 1 in its pixels, and a marker in one corner.
    for (int k = 0; k < c.snapshots; ++k) {
      FillPlane(form->CurrentDoc.BackupBmp, uint8_t(5 * k + 1));
      form->CurrentDoc.BackupBmp->Row(6)[32] = uint8_t(k);
      form->SaveUndo();
    }
    FillPlane(form->CurrentDoc.BackupBmp, 255);
    for (int k = c.snapshots - 1; k >= c.snapshots - c.maxBuff; --k) {
      SCOPED_TRACE(testing::Message() << "undo to snapshot " << k);
      ASSERT_TRUE(form->UndoItem->isEnabled());
      form->Undo();
      EXPECT_EQ(Pixel(*form), 5 * k + 1);
      EXPECT_EQ(form->CurrentDoc.ImageBmp->Row(6)[32], k);
      EXPECT_EQ(form->CurrentDoc.BackupBmp->Row(3)[20], 5 * k + 1);
    }
    EXPECT_FALSE(form->UndoItem->isEnabled());
    form->Undo();  // beyond the ring: nothing
    EXPECT_EQ(form->CurrentDoc.ImageBmp->Row(6)[32], c.snapshots - c.maxBuff);
    form->CloseCommand();
  }
}

// A press takes its snapshot while the stroke goes on: the copy is held open
// for a while so that the stroke's dabs run beside it. Whatever the tool,
// one undo after the first stroke brings back the exact picture, in both
// planes.
class StrokeSnapshot : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    ShowWithBlankPage(61, 47);
    Plane& image = *form->CurrentDoc.ImageBmp;
    uint32_t seed = 12345;
    for (int r = 0; r < image.Height(); ++r)
      for (int i = 0; i < image.Width() * 3; ++i) {
        seed = seed * 1103515245u + 12345u;
        image.Row(r)[i] = uint8_t(seed >> 23);
      }
    form->CommitImage();
    picture.assign(image.Bits(), image.Bits() + image.ByteSize());
    form->UndoSpec.BufferType = 0;
    form->UndoSpec.MaxStrokes = 1;
    form->ClearUndo(form->DocTable.CurrentSlot);
    form->SnapshotCopyStarts = [] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); };
    form->BrushSpec = RoundBrush(9);
  }
  std::string Differs(const Plane& p) const {
    for (size_t i = 0; i < picture.size(); ++i)
      if (p.Bits()[i] != picture[i]) return "byte " + std::to_string(i);
    return "";
  }
  std::vector<uint8_t> picture;
};

TEST_F(StrokeSnapshot, OneUndoAfterTheFirstStrokeRestoresThePictureForEachTool) {
  struct Case {
    const char* name;
    ActionMode action;
    int retouchTool;  // for amRetouch
  };
  // PUSH carries pieces read from the backup along the stroke; Soften reads
  // the backup's neighbours for every pixel.
  const Case cases[] = {{"Draw", amDraw, 0}, {"Retouch PUSH", amRetouch, 15}, {"Retouch Soften", amRetouch, 0},
                        {"Cells", amAPaint, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->EngineSpec.CurrentAction = c.action;
    form->RtchSpec = RtchSpecStru{c.retouchTool, false, false, false, false, false};
    DragOnPage(QPoint(5, 9), QPoint(50, 30));
    ASSERT_NE(Differs(*form->CurrentDoc.ImageBmp), "") << "the stroke painted nothing";
    EXPECT_NE(Differs(*form->CurrentDoc.BackupBmp), "") << "the stroke was not committed";
    form->Undo();
    EXPECT_EQ(Differs(*form->CurrentDoc.ImageBmp), "");
    EXPECT_EQ(Differs(*form->CurrentDoc.BackupBmp), "");
    EXPECT_FALSE(form->UndoItem->isEnabled());
  }
}

// A second press while the first one's snapshot is still being copied (its
// release never came): with a snapshot per stroke it waits for the first
// copy and takes its own; without, the first copy goes on under the second
// stroke. Undo then steps back through exactly what each snapshot held.
TEST_F(StrokeSnapshot, ASecondPressDuringAnUnfinishedCopyKeepsEachSnapshotExact) {
  for (const int maxStrokes : {1, 5}) {
    SCOPED_TRACE(testing::Message() << "MaxStrokes " << maxStrokes);
    form->UndoSpec.MaxStrokes = maxStrokes;
    form->ClearUndo(form->DocTable.CurrentSlot);
    form->EngineSpec.CurrentAction = amDraw;
    form->Stroke.NewStroke = true;
    form->PrepareDraw();
    form->StrokeBegin(5, 9);
    form->StrokeMove(30, 20);
    form->CurDoc->MouseState = msIdle;  // no release
    form->PrepareDraw();
    form->StrokeBegin(50, 30);
    form->StrokeMove(20, 40);
    form->StrokeEnd(20, 40);
    ASSERT_NE(Differs(*form->CurrentDoc.BackupBmp), "");
    const int snapshots = maxStrokes == 1 ? 2 : 1;
    for (int i = 0; i < snapshots; ++i) {
      ASSERT_TRUE(form->UndoItem->isEnabled());
      form->Undo();
      EXPECT_EQ(Differs(*form->CurrentDoc.ImageBmp), "") << "undo " << i;
      EXPECT_EQ(Differs(*form->CurrentDoc.BackupBmp), "") << "undo " << i;
    }
    EXPECT_FALSE(form->UndoItem->isEnabled());
  }
}

// The copy still under way when the page closes, when the program leaves,
// and under a command from the menu that writes the backup (Clear).
TEST_F(StrokeSnapshot, AnUnfinishedCopyIsWaitedForByCloseAndCommands) {
  form->EngineSpec.CurrentAction = amDraw;
  form->Stroke.NewStroke = true;
  form->PrepareDraw();
  form->StrokeBegin(5, 9);
  form->SettingsClick(14);  // Clear: the picture in the background colour
  form->CurDoc->MouseState = msIdle;
  ASSERT_NE(Differs(*form->CurrentDoc.BackupBmp), "");
  form->Undo();  // to the Clear's snapshot: the picture at the press
  EXPECT_EQ(Differs(*form->CurrentDoc.ImageBmp), "");
  form->PrepareDraw();
  form->StrokeBegin(5, 9);
  form->CloseImagePage();
  form->NewImagePage("Again.bmp", true);
  form->PrepareDraw();
  form->StrokeBegin(5, 9);  // the form goes with this copy under way
}
