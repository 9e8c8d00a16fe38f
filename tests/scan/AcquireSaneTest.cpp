// Acquire through the real SANE test device, where sane-backends has it.
#include "../ShellFixture.h"

TEST_F(ShellTest, AcquireFromTheSaneTestDevice) {
  // The sane-backends test device stands in for a scanner where it exists.
  auto probe = scanner::Acquire("test", ScanOptions{75, "Color", {}});
  if (probe.status != ScanStatus::Ok) GTEST_SKIP() << "SANE test device not available: " << probe.error;
  form->ScanSource = "test";
  form->ScanAcquire = [](const std::string& device) { return scanner::Acquire(device, ScanOptions{75, "Color", {}}); };
  form->AcquireCommand();
  ASSERT_EQ(form->PaintBook->count(), 1);
  EXPECT_EQ(form->CurDoc->FilePath, "Untitled1.bmp");
  EXPECT_GT(form->CurDoc->Width, 0);
}
