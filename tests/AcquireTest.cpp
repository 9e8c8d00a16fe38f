// Scanning as the File menu offers it: the items follow the devices found,
// a scan becomes an untitled page, a cancel or an error leaves none.
#include "ShellFixture.h"

namespace {

std::unique_ptr<Plane> Scanned(int w, int h) {
  auto p = Plane::Create(w, h, Plane::Rgb24);
  p->Fill(90);
  return p;
}

}  // namespace

TEST_F(ShellTest, TheScanItemsFollowTheDevicesFound) {
  form->ScanDevices = [] { return std::vector<ScanDevice>{}; };
  form->CheckScanSources();
  EXPECT_FALSE(form->AcquireItem->isEnabled());
  EXPECT_FALSE(form->SourceItem->isEnabled());
  auto other = std::make_unique<TBrevantForm>();
  other->SettingsPath = form->SettingsPath;
  other->FormActivate();
  other->ScanDevices = [] { return std::vector<ScanDevice>{{"test:0", "Noname", "frontend-tester", "virtual"}}; };
  emit other->FileMenu->aboutToShow();
  EXPECT_TRUE(other->AcquireItem->isEnabled());
  EXPECT_TRUE(other->SourceItem->isEnabled());
}

TEST_F(ShellTest, AcquireMakesAnUntitledPageOrNothing) {
  form->ScanDevices = [] { return std::vector<ScanDevice>{{"test:0", "Noname", "frontend-tester", "virtual"}}; };
  std::string asked;
  ScanStatus next = ScanStatus::Cancelled;
  form->ScanAcquire = [&](const std::string& device) {
    asked = device;
    ScanResult r;
    r.status = next;
    if (next == ScanStatus::Ok) r.plane = Scanned(30, 20);
    return r;
  };
  form->AcquireCommand();  // cancelled: no page, no message, counter kept
  EXPECT_EQ(asked, "test:0");
  EXPECT_EQ(form->PaintBook->count(), 0);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(form->DocTable.UntitledCounter, 1);
  next = ScanStatus::Busy;
  form->AcquireCommand();
  EXPECT_EQ(CountShown(msgScanError), 1);
  EXPECT_EQ(form->PaintBook->count(), 0);
  next = ScanStatus::Ok;
  form->AcquireCommand();
  ASSERT_EQ(form->PaintBook->count(), 1);
  EXPECT_EQ(form->CurDoc->FilePath, "Untitled1.bmp");
  EXPECT_TRUE(form->CurDoc->Untitled);
  EXPECT_EQ(form->StatusText(2), "30 * 20");
  EXPECT_EQ(form->CurrentDoc.BackupBmp->Row(0)[0], 90);
  EXPECT_EQ(form->DocTable.UntitledCounter, 2);
}
