// The undo ring: raw and PNG snapshots, wrapping at MaxBuff, size changes,
// and a limit that shrinks while the ring is full.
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
