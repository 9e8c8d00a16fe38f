// A main window whose plug-in folder is a scratch folder, filled per test
// with copies of the plug-ins built beside the tests.
#pragma once

#include <dlfcn.h>

#include <QFile>
#include <QMenu>
#include <cstdio>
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
  void Install(const QString& built, const QString& as) {
    const QString target = InFolder(as);
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(QString(BREVANT_TEST_PLUGIN_DIR) + "/" + built, target)) << built.toStdString();
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::ReadOther));
  }

  // A new file, never the old one rewritten: the old one may still be mapped.
  void WriteText(const QString& as, const QByteArray& text) {
    QFile::remove(InFolder(as));
    QFile f(InFolder(as));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    ASSERT_TRUE(QFile::setPermissions(InFolder(as), QFile::ReadOwner | QFile::WriteOwner));
  }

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

  // A probe installed under a name with its caption; its script.
  ProbeControl* InstallProbe(const QString& as, const char* caption, const QString& built = "probe_full.so") {
    Install(built, as);
    ProbeControl* p = Probe(as);
    if (p) std::snprintf(p->identification, sizeof p->identification, "%s", caption);
    return p;
  }

  void Rescan() { form->ScanAllPlugIns(); }

  static QStringList Captions(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << a->text();
    return out;
  }

  QString folder;
  std::map<QString, void*> probes;
};
