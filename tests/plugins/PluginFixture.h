// A main window whose plug-in folder is a scratch folder, filled per test
// with copies of the plug-ins built beside the tests.
#pragma once

#include <dlfcn.h>

#include <QFile>
#include <QMenu>
#include <algorithm>
#include <cstddef>
#include <map>

#include "../ShellFixture.h"
#include "probe_control.h"

#ifndef BREVANT_TEST_PLUGIN_DIR
#error "the test build defines where the example plug-ins are built"
#endif

class PluginTest : public ShellTest {
public:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(QDir(dir.path()).mkdir("plugins"));
    folder = dir.filePath("plugins");
    // The host refuses folders and files that others may write; make the
    // test independent of the umask.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    form->PlugInFolder = folder;
  }

  void TearDown() override {
    for (auto& [name, handle] : probes) dlclose(handle);
    probes.clear();
    ShellTest::TearDown();
  }

  QString InFolder(const QString& name) const { return folder + "/" + name; }

  // A built plug-in copied under a new name, writable by its owner only.
  void Install(const QString& built, const QString& as) { WriteFile(as, Built(built)); }

  // The script of an installed probe. The test keeps the library open, so
  // the host's loads find this same copy with its script and observations.
  ProbeControl* Probe(const QString& as) {
    auto it = probes.find(as);
    if (it == probes.end()) {
      void* handle = dlopen(QFile::encodeName(InFolder(as)).constData(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        ADD_FAILURE() << "cannot open the probe " << as.toStdString() << ": " << dlerror();
        return nullptr;
      }
      it = probes.emplace(as, handle).first;
    }
    auto fn = reinterpret_cast<ProbeControlFn>(dlsym(it->second, "probe_control"));
    return fn ? fn() : nullptr;
  }

  // A probe installed under a name, answering the scan with the
  // identification (up to 400 bytes, no end needed) and the extension code;
  // its script. The scan asks a fresh copy of the file in another process,
  // so both answers are written into the file (probe_control.h).
  ProbeControl* InstallProbe(const QString& as, const QByteArray& identification,
                             const QString& built = "probe_full.so", int32_t extension = 0) {
    QByteArray bytes = Built(built);
    const QByteArray marker(PROBE_SCRIPT_MARKER);
    const qsizetype at = bytes.indexOf(marker);
    if (at < 0 || bytes.indexOf(marker, at + 1) >= 0) {
      ADD_FAILURE() << "not one control block in " << built.toStdString();
      return nullptr;
    }
    QByteArray text(sizeof ProbeControl::identification, '\0');
    std::copy_n(identification.constData(), std::min(identification.size(), text.size()), text.data());
    bytes.replace(at + offsetof(ProbeControl, identification), text.size(), text);
    bytes.replace(at + offsetof(ProbeControl, extension), sizeof extension,
                  QByteArray(reinterpret_cast<const char*>(&extension), sizeof extension));
    WriteFile(as, bytes);
    return Probe(as);
  }

  void Rescan() { form->ScanAllPlugIns(); }

  static QByteArray Built(const QString& built) {
    QFile f(QString(BREVANT_TEST_PLUGIN_DIR) + "/" + built);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << built.toStdString();
    return f.readAll();
  }

  // A new file, never the old one rewritten: the old one may still be
  // mapped. Writable by its owner only.
  void WriteFile(const QString& as, const QByteArray& bytes) {
    const QString target = InFolder(as);
    QFile::remove(target);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << as.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::ReadOther));
  }

  static QStringList Captions(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << a->text();
    return out;
  }

  QString folder;
  std::map<QString, void*> probes;
};
