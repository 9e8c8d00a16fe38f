// A main window after its set-up with one blank page, offscreen, for the
// benchmarks that drive the program's own commands.
#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "shell/SDIMain.h"

struct BenchSession {
  BenchSession(int width, int height, int maxBuff, int maxStrokes) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char arg0[] = "bench";
    static char* argv[] = {arg0, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
    form = std::make_unique<TBrevantForm>();
    form->SettingsPath = settingsDir.filePath("settings.ini");
    form->Messages = [](const MessageRequest&) { return MessageAnswer::Ok; };
    form->FormActivate();
    form->NewImageSpec = {0, width, height, 0xFFFFFF};
    form->UndoSpec.MaxBuff = maxBuff;
    form->UndoSpec.MaxStrokes = maxStrokes;
    form->NewImagePage("Untitled1.bmp", true);
  }
  QTemporaryDir settingsDir;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<TBrevantForm> form;
};
