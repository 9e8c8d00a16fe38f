// GoogleTest entry of the scanner tests. SANE's test backend reads in a
// thread of its own that a cancelled or failed scan stops where it stands,
// possibly holding a C-library lock; the finalisers that run at a normal exit
// can then wait for that lock forever. The results are final once the tests
// have run, so the process ends without its finalisers.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::fflush(nullptr);
  std::_Exit(rc);
}
