// GoogleTest entry: a Qt application exists for the widget tests, and without
// a display the offscreen platform is used so that test discovery never aborts.
// Every window asks for the scanners at start-up: here it asks a SANE of the
// tests' own that has none, not the machine's.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "FakeSane.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  FakeSane::Get().Reset();
  return RUN_ALL_TESTS();
}
