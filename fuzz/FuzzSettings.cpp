// The settings file of the main window, read and applied as at start-up.
// What was read is then written and read again: a second reading of our own
// file must give every value the first gave, or a value read from a file
// would change at the next start.
#include <QStringList>

#include "FuzzShell.h"
#include "shell/SettingsTable.h"

namespace {

// Every stored value as the window holds it now.
QStringList Values(TBrevantForm& f) {
  QStringList v;
  for (const SettingRow& row : PlainSettings(f)) {
    switch (row.kind) {
      case SettingRow::Int:
      case SettingRow::IntCapped: v << QString::number(*static_cast<int32_t*>(row.field)); break;
      case SettingRow::Bool: v << QString::number(*static_cast<bool*>(row.field)); break;
      case SettingRow::Percent: v << QString::number(double(*static_cast<float*>(row.field))); break;
      case SettingRow::Str: v << *static_cast<QString*>(row.field); break;
    }
  }
  for (const ColorStru* c : {&f.FPick, &f.BPick, &f.DPick, &f.LPick, &f.HPick})
    v << QString::number(c->Color) << QString::number(c->R) << QString::number(c->G) << QString::number(c->B);
  const auto& d = f.DirectorySpec;
  v << f.OpenDir << f.SaveDir << d.ImageUser << d.TutorHtml << d.Tiles << d.Textures << d.Browse;
  v << QString::number(f.ImageIOParams.jpegQuality) << QString::number(f.ImageIOParams.tiffCompression);
  const QFont& font = f.FontDialogFont;
  v << font.family() << QString::number(font.pointSize()) << QString::number(font.bold())
    << QString::number(font.italic()) << QString::number(font.underline()) << QString::number(font.strikeOut());
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Shell::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Shell& shell = fuzz::Shell::Get();
  TBrevantForm& form = shell.Form();
  // A new name for every input: the settings layer caches files by name.
  static unsigned serial = 0;
  ++serial;
  const QString in = shell.Path(QString("in-%1.ini").arg(serial));
  const QString out = shell.Path(QString("out-%1.ini").arg(serial));
  shell.WriteFile(in, data, size);
  form.SettingsPath = in;
  form.LoadSettings();
  const QStringList first = Values(form);
  form.SettingsPath = out;
  fuzz::Require(form.SaveSettings(), "settings written");
  form.LoadSettings();
  const QStringList second = Values(form);
  if (first != second)
    for (qsizetype i = 0; i < first.size(); ++i)
      if (first[i] != second[i])
        std::fprintf(stderr, "value %d: %s then %s\n", int(i), qPrintable(first[i]), qPrintable(second[i]));
  fuzz::Require(first == second, "our own settings file reads back as it was written");
  QFile::remove(in);
  QFile::remove(out);
  return 0;
}
