// The main window for the targets that need the shell: made once, offscreen,
// with every message answered and every file dialog cancelled, its settings
// and data folders in a scratch folder, and a small picture open.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>

#include "FuzzSupport.h"
#include "shell/SDIMain.h"

namespace fuzz {

class Shell {
public:
  static Shell& Get() {
    static Shell* shell = new Shell;  // lives to the end of the run
    return *shell;
  }
  TBrevantForm& Form() { return *form_; }
  QString Path(const QString& name) const { return dir_->filePath(name); }
  // Writes bytes to a file of the scratch folder, replacing it.
  void WriteFile(const QString& path, const uint8_t* data, size_t size) {
    QFile f(path);
    Require(f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size),
            "scratch file written");
  }
  static QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

private:
  Shell() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // In memory where the machine has it; a static, so that the end of the
    // run removes it.
    static QTemporaryDir dir(QFileInfo("/dev/shm").isWritable() ? "/dev/shm/brevant-fuzz-XXXXXX"
                                                                 : QDir::tempPath() + "/brevant-fuzz-XXXXXX");
    dir_ = &dir;
    Require(dir_->isValid(), "scratch folder");
    // Settings, data and plug-in folders inside the scratch folder.
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      setenv(var, dir_->path().toLocal8Bit().constData(), 1);
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    UseFuzzBudget();
    form_ = new TBrevantForm;
    form_->SettingsPath = Path("start.ini");
    form_->Messages = [](const MessageRequest& r) {
      return r.buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    };
    form_->FileNameDialog = [](bool, const QString&) { return QString(); };
    form_->FormActivate();
    form_->NewImageSpec.Width = 24;
    form_->NewImageSpec.Height = 16;
    form_->UndoSpec.MaxBuff = 2;
    Require(form_->NewImagePage("Untitled1.bmp", true), "a picture to work on");
  }

  QTemporaryDir* dir_ = nullptr;
  TBrevantForm* form_ = nullptr;
};

}  // namespace fuzz
