// Settings: read once at the first activation, written once at the close,
// every value a string in its section of the program's settings file.
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <cmath>

#include "forms/BrushForm.h"
#include "shell/SDIMain.h"
#include "shell/SettingsTable.h"

namespace {

// Integer and boolean values are decimal text; text that is not an integer,
// or a value outside the range its dialog or its use allows, gives the
// default, so a damaged file can never index past a table or divide by zero.
class SettingsReader {
public:
  // The reader holds a reference, so the QSettings object must outlive it; LoadSettings keeps both
  // on its own stack.
  explicit SettingsReader(QSettings& s) : s_(s) {}

  // The value is read as text and trimmed before parsing, so " 42 " gives 42. Text such as "4x",
  // an empty value or a number past the int range gives def, and so does an absent key.
  int Integer(const char* section, const char* name, int def) {
    const QVariant v = s_.value(Key(section, name));
    if (!v.isValid()) return def;
    bool ok = false;
    const int r = v.toString().trimmed().toInt(&ok);
    return ok ? r : def;
  }
  // A parsed value outside lo..hi is replaced by def, not clamped: with lo 1 and hi 100, a stored
  // 250 gives def, not 100. The def passed in is returned as given, without this range test.
  int Integer(const char* section, const char* name, int def, int lo, int hi) {
    const int r = Integer(section, name, def);
    return r < lo || r > hi ? def : r;
  }
  // Goes through Integer, so any non-zero integer, such as 2 or -1, reads true. Text such as true
  // or yes is not an integer and gives def.
  bool Boolean(const char* section, const char* name, bool def) {
    return Integer(section, name, def ? 1 : 0) != 0;
  }
  // Returned untrimmed, and only an absent key gives def, so an empty stored value stays empty.
  QString String(const char* section, const char* name, const QString& def) {
    const QVariant v = s_.value(Key(section, name));
    return v.isValid() ? v.toString() : def;
  }

private:
  // In INI format the part before the slash becomes the [section] group and the rest becomes the
  // key within it.
  static QString Key(const char* section, const char* name) { return QString("%1/%2").arg(section, name); }
  QSettings& s_;
};

// Writes in the forms SettingsReader parses back: integers as decimal text and booleans as 1 or 0.
// A saved integer or boolean therefore always passes the reader's integer parse.
class SettingsWriter {
public:
  explicit SettingsWriter(QSettings& s) : s_(s) {}
  void Integer(const char* section, const char* name, int v) { s_.setValue(Key(section, name), QString::number(v)); }
  void Boolean(const char* section, const char* name, bool v) { s_.setValue(Key(section, name), v ? "1" : "0"); }
  void String(const char* section, const char* name, const QString& v) { s_.setValue(Key(section, name), v); }

private:
  static QString Key(const char* section, const char* name) { return QString("%1/%2").arg(section, name); }
  QSettings& s_;
};

// Where the folders a user fills live: the program's folder may be
// read-only, so they go to the program's folder among the user's data
// (~/.local/share/Calvorine_24), named as the settings are.
QString DataFolder(const QString& sub) {
  // When no writable location is known, the path is built by hand under the home folder, so the
  // result is never empty.
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) base = QDir::homePath() + "/.local/share";
  return base + "/Calvorine_24/" + sub;
}

// Rounds to the nearest whole percent: 0.25 gives 25, and 2.25 gives 225.
int Percent(float fraction) { return RoundToInt(double(fraction) * 100.0); }

}  // namespace

// Called only while SettingsPath is still empty. The fallback mirrors DataFolder's, but under
// ~/.config.
static QString DefaultSettingsPath() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (base.isEmpty()) base = QDir::homePath() + "/.config";
  return base + "/Calvorine_24/Calvorine_24.ini";
}

// Builds the table that LoadSettings and SaveSettings both walk, so each key is read and written
// under one name. Each row's pointer aims into the form passed in, so the table is rebuilt on
// every call and must not outlive f. As LoadSettings uses a row, prior true makes the field's
// current value the default and prior false uses def; lo and hi bound the accepted integers.
std::vector<SettingRow> PlainSettings(TBrevantForm& f) {
  using R = SettingRow;
  // These bounds accept every int, for rows whose values are tested only when they reach the file
  // layer.
  constexpr int kMax = INT32_MAX, kMin = INT32_MIN;
  BrushSpecStru& b = f.BrushSpec;
  BrushTypesSpecStru& t = f.BrushTypesSpec;
  FileFormatsStru& ff = f.file_formats;
  const int one = TBrevantForm::One;
  // Thickness and spacing reach half the size at most, so half the largest.
  constexpr int halfSize = (BrushSpecStru::kSizeMax + 1) / 2;
  // The Brushes, Bumping and BrushTypes rows carry prior true, so a key missing from the file
  // leaves the value the form already holds.
  return {
      {"Globals", "Transparency", R::Int, &f.ChannelSpec.Transparency, false, 0, 0, 100},
      {"Globals", "Pixelvary", R::Int, &f.ChannelSpec.PixelVary, false, 0, 0, 100},
      {"Globals", "CRed", R::Bool, &f.ChannelSpec.CRed, false, 1, 0, 0},
      {"Globals", "CGreen", R::Bool, &f.ChannelSpec.CGreen, false, 1, 0, 0},
      {"Globals", "CBlue", R::Bool, &f.ChannelSpec.CBlue, false, 1, 0, 0},
      // A style above 7 is taken as 7; below 0 it is refused.
      {"Brushes", "Style", R::IntCapped, &b.Style, true, 0, 0, BrushSpecStru::kStyleMax},
      {"Brushes", "Random", R::Int, &b.Random, true, 0, 0, 2},
      {"Brushes", "Invert", R::Bool, &b.Invert, true, 0, 0, 0},
      {"Brushes", "InvertBias", R::Int, &b.InvertBias, true, 0, 0, 255},
      {"Brushes", "Solid", R::Bool, &b.Solid, true, 0, 0, 0},
      {"Brushes", "Size", R::Int, &b.Size, true, 0, 1, 100},
      {"Brushes", "Capacity", R::Int, &b.Capacity, true, 0, 0, one},
      {"Brushes", "Jitter", R::Int, &b.Jitter, true, 0, 0, 20},
      {"Brushes", "Loop", R::Int, &b.Loop, true, 0, 0, 11},
      {"Brushes", "SFade", R::Int, &b.SFade, true, 0, 1, 100},
      {"Brushes", "SFadeType", R::Int, &b.SFadeType, true, 0, 0, 4},
      {"Brushes", "CFade", R::Int, &b.CFade, true, 0, 0, one},
      {"Brushes", "CFadeType", R::Int, &b.CFadeType, true, 0, 0, 4},
      {"Brushes", "Connect", R::Bool, &b.Connect, true, 0, 0, 0},
      {"Brushes", "Sizevary", R::Percent, &b.Sizevary, true, 0, 0, 100},
      {"Brushes", "Colorvary", R::Int, &b.Colorvary, true, 0, 0, 128},
      {"Brushes", "Step", R::Int, &b.Step, true, 0, 1, 100},
      {"Brushes", "FallFact", R::Int, &b.FallFact, true, 0, 0, 100},
      {"Brushes", "Thickness", R::Int, &b.Thickness, true, 0, 1, halfSize},
      {"Brushes", "PointNumber", R::Int, &b.PointNumber, true, 0, 1, 100},
      {"Brushes", "Spacing", R::Int, &b.Spacing, true, 0, 0, halfSize},
      {"Brushes", "Scratch", R::Int, &b.Scratch, true, 0, 0, 5},
      {"Brushes", "ScrThick", R::Int, &b.ScrThick, true, 0, 1, halfSize},
      {"Brushes", "ScrNumber", R::Int, &b.ScrNumber, true, 0, 0, 100},
      {"Brushes", "ROItol", R::Int, &b.ROItol, true, 0, 0, 9 + 100 / 4},
      {"Brushes", "Bkernel", R::Int, &b.Bkernel, true, 0, 3, 9},
      {"Brushes", "Blur", R::Bool, &b.Blur, true, 0, 0, 0},
      {"Brushes", "Bump", R::Bool, &b.Bump, true, 0, 0, 0},
      {"Bumping", "Scale", R::Percent, &f.BumpSpec.Scale, true, 0, 0, 800},
      {"Bumping", "Level", R::Int, &f.BumpSpec.Level, true, 0, 0, 255},
      {"Bumping", "Rough", R::Int, &f.BumpSpec.Rough, true, 0, 0, 255},
      {"Bumping", "X_offset", R::Int, &f.BumpSpec.X_offset, true, 0, -1000, 1000},
      {"Bumping", "Y_offset", R::Int, &f.BumpSpec.Y_offset, true, 0, -1000, 1000},
      {"BrushTypes", "Br1_FallFact", R::Int, &t.Br1_FallFact, true, 0, 0, 100},
      {"BrushTypes", "Br1_ArithType", R::Int, &t.Br1_ArithType, true, 0, 0, 2},
      {"BrushTypes", "Br1_Multiply", R::Int, &t.Br1_Multiply, true, 0, 1, 100},
      {"BrushTypes", "Br3_Thickness", R::Int, &t.Br3_Thickness, true, 0, 1, 100},
      {"BrushTypes", "Br3_VaryIntensity", R::Int, &t.Br3_VaryIntensity, true, 0, 0, 255},
      {"BrushTypes", "Br3_PointNumber", R::Int, &t.Br3_PointNumber, true, 0, 1, 100},
      {"BrushTypes", "Br3_AutoPoints", R::Bool, &t.Br3_AutoPoints, true, 0, 0, 0},
      {"BrushTypes", "Br4_Thickness", R::Int, &t.Br4_Thickness, true, 0, 1, 100},
      {"BrushTypes", "Br4_VaryIntensity", R::Int, &t.Br4_VaryIntensity, true, 0, 0, 255},
      {"BrushTypes", "Br4_PointNumber", R::Int, &t.Br4_PointNumber, true, 0, 1, 100},
      {"BrushTypes", "Br4_AutoPoints", R::Bool, &t.Br4_AutoPoints, true, 0, 0, 0},
      {"BrushTypes", "Br5_Thickness", R::Int, &t.Br5_Thickness, true, 0, 1, 100},
      {"BrushTypes", "Br5_VaryIntensity", R::Int, &t.Br5_VaryIntensity, true, 0, 0, 255},
      {"BrushTypes", "Br5_PointNumber", R::Int, &t.Br5_PointNumber, true, 0, 1, 100},
      {"BrushTypes", "Br5_AutoPoints", R::Bool, &t.Br5_AutoPoints, true, 0, 0, 0},
      {"BrushTypes", "Br6_Thickness", R::Int, &t.Br6_Thickness, true, 0, 1, 100},
      {"BrushTypes", "Br6_Spacing", R::Int, &t.Br6_Spacing, true, 0, 0, 100},
      {"BrushTypes", "Br6_VaryIntensity", R::Int, &t.Br6_VaryIntensity, true, 0, 0, 255},
      {"BrushTypes", "Br6_FallFact", R::Int, &t.Br6_FallFact, true, 0, 0, 100},
      {"BrushTypes", "Br6_VaryType", R::Int, &t.Br6_VaryType, true, 0, 1, 2},
      {"BrushTypes", "Br7_Thickness", R::Int, &t.Br7_Thickness, true, 0, 1, 100},
      {"BrushTypes", "Br7_VaryIntensity", R::Int, &t.Br7_VaryIntensity, true, 0, 0, 255},
      {"BrushTypes", "Br7_PointNumber", R::Int, &t.Br7_PointNumber, true, 0, 1, 100},
      {"BrushTypes", "Br7_AutoPoints", R::Bool, &t.Br7_AutoPoints, true, 0, 0, 0},
      // Enumerations are kept as read: the mapping to the file layer skips
      // values outside their lists.
      {"File_Formats", "BMP_Compression", R::Int, &ff.BMP_Compression, false, 0, kMin, kMax},
      {"File_Formats", "BMP_Version", R::Int, &ff.BMP_Version, false, 1, kMin, kMax},
      {"File_Formats", "GIF_Version", R::Str, &ff.GIF_Version, false, 0, 0, 0, "GIF89a"},
      {"File_Formats", "GIF_Interlaced", R::Bool, &ff.GIF_Interlaced, false, 0, 0, 0},
      {"File_Formats", "GIF_Transparent", R::Bool, &ff.GIF_Transparent, false, 0, 0, 0},
      {"File_Formats", "JPEG_ColorSpace", R::Int, &ff.JPEG_ColorSpace, false, 0, kMin, kMax},
      {"File_Formats", "JPEG_DCTMethod", R::Int, &ff.JPEG_DCTMethod, false, 0, kMin, kMax},
      {"File_Formats", "JPEG_OptimalHuffman", R::Bool, &ff.JPEG_OptimalHuffman, false, 0, 0, 0},
      {"File_Formats", "JPEG_Progressive", R::Bool, &ff.JPEG_Progressive, false, 0, 0, 0},
      {"File_Formats", "JPEG_Quality", R::Int, &ff.JPEG_Quality, false, 50, 1, 100},
      {"File_Formats", "JPEG_Smooth", R::Int, &ff.JPEG_Smooth, false, 0, 0, 100},
      {"File_Formats", "PCX_Compression", R::Int, &ff.PCX_Compression, false, 0, kMin, kMax},
      {"File_Formats", "PCX_Version", R::Int, &ff.PCX_Version, false, 5, kMin, kMax},
      {"File_Formats", "TIFF_Compression", R::Int, &ff.TIFF_Compression, false, 0, kMin, kMax},
      {"File_Formats", "PNG_Interlaced", R::Bool, &ff.PNG_Interlaced, false, 0, 0, 0},
      {"File_Formats", "PNG_Compression", R::Int, &ff.PNG_Compression, false, 0, 0, 9},
      {"File_Formats", "PNG_Filter", R::Int, &ff.PNG_Filter, false, 0, kMin, kMax},
      {"Misc_Params", "RUF_Value", R::Int, &f.RUF_Value, false, 4, 0, 255},
      {"UndoBuffer", "MaxBuff", R::Int, &f.UndoSpec.MaxBuff, false, 5, UndoSpecStru::kMaxBuffMin,
       UndoSpecStru::kMaxBuffMax},
      {"UndoBuffer", "MaxStrokes", R::Int, &f.UndoSpec.MaxStrokes, false, 10, UndoSpecStru::kMaxStrokesMin,
       UndoSpecStru::kMaxStrokesMax},
      {"UndoBuffer", "BufferType", R::Int, &f.UndoSpec.BufferType, false, 0, 0, 2},
      {"New_Image", "Width", R::Int, &f.NewImageSpec.Width, false, 400, NewImageSpecStru::kMinSide,
       NewImageSpecStru::kMaxSide},
      {"New_Image", "Height", R::Int, &f.NewImageSpec.Height, false, 400, NewImageSpecStru::kMinSide,
       NewImageSpecStru::kMaxSide},
      {"New_Image", "Color_index", R::Int, &f.NewImageSpec.ColorIndex, false, 0, 0, 3},
  };
}

namespace {

// The order matches the colors arrays in LoadSettings and SaveSettings, which pair the name at
// index i with the ColorStru at the same index.
constexpr const char* kColorNames[] = {"FPick", "BPick", "DPick", "LPick", "HPick"};

// Ties a checkable menu action, reached through a pointer to member of the form, to its key and to
// the state it takes when the key is absent.
struct CheckRow {
  const char* section;
  const char* name;
  QAction* TBrevantForm::*item;
  bool def;
};
// Both LoadSettings and SaveSettings walk this table, so these actions keep the same View and
// Settings keys in both directions.
constexpr CheckRow kChecks[] = {
    {"View", "Scroll", &TBrevantForm::ScrollItem, false},
    {"View", "HRuler", &TBrevantForm::HRulerItem, false},
    {"View", "VRuler", &TBrevantForm::VRulerItem, false},
    {"View", "VPTabs", &TBrevantForm::PageTabsItem, true},
    {"Settings", "SyncAction", &TBrevantForm::SyncItem, true},
};

}  // namespace

// Reads the settings at SettingsPath into the form, then applies the dependent state: swatches,
// clamps, derived values, the recent-file list, file-format parameters, menu checks and the dialog
// font. A missing file makes each read return its default, so the call needs no file to exist.
void TBrevantForm::LoadSettings() {
  // Keeping the chosen path in SettingsPath makes SaveSettings write the same file that was read.
  if (SettingsPath.isEmpty()) SettingsPath = DefaultSettingsPath();
  QSettings store(SettingsPath, QSettings::IniFormat);
  SettingsReader r(store);

  ColorStru* colors[] = {&FPick, &BPick, &DPick, &LPick, &HPick};
  for (int i = 0; i < 5; ++i) {
    // The mask keeps the low 24 bits, so a stored -1 becomes 0xFFFFFF and no high byte reaches
    // SplitColor.
    colors[i]->Color = TColor(r.Integer("Colors", kColorNames[i], int(colors[i]->Color))) & 0xFFFFFF;
    SplitColor(*colors[i]);
  }
  // Called once, after all five colors are set.
  UpdateSwatches();

  for (const SettingRow& row : PlainSettings(*this)) {
    switch (row.kind) {
      case SettingRow::Int:
      case SettingRow::IntCapped: {
        auto* field = static_cast<int32_t*>(row.field);
        const bool capped = row.kind == SettingRow::IntCapped;
        // For IntCapped the upper bound given to the reader is INT32_MAX, so a style of 12 is
        // accepted and then cut to row.hi by std::min. A negative style still fails lo and gives
        // the default.
        const int v = r.Integer(row.section, row.name, row.prior ? *field : row.def, row.lo, capped ? INT32_MAX : row.hi);
        *field = capped ? std::min(v, row.hi) : v;
        break;
      }
      case SettingRow::Bool: {
        auto* field = static_cast<bool*>(row.field);
        *field = r.Boolean(row.section, row.name, row.prior ? *field : row.def != 0);
        break;
      }
      case SettingRow::Percent: {
        // Stored as a whole percentage of the fraction.
        auto* field = static_cast<float*>(row.field);
        *field = float(r.Integer(row.section, row.name, Percent(*field), row.lo, row.hi) * 0.01);
        break;
      }
      case SettingRow::Str: {
        auto* field = static_cast<QString*>(row.field);
        *field = r.String(row.section, row.name, row.defText);
        break;
      }
    }
  }
  // Each value of the brush passed its own range; those that depend on
  // another (fades on size and capacity, thickness, spacing and points on
  // size, the margin on the blur kernel) are held as the dialog holds them.
  // The style alone keeps the 0 its row allows.
  const int32_t style = BrushSpec.Style;
  // The clamps run only after every row is read, because their limits depend on values from other
  // rows.
  ClampBrushSpec(BrushSpec);
  BrushSpec.Style = style;
  ClampBrushTypes(BrushTypesSpec);
  ClampBumpSpec(BumpSpec);
  // Derived after the clamps, so it follows the value actually kept: a FallFact of 35 gives 0.35.
  BrushSpec.FallFraction = BrushSpec.FallFact * 0.01;
  // Indexed by ColorIndex, which its row keeps within 0..3. Index 0 is white, 1 is black, and 2
  // and 3 are the colors of FPick and BPick loaded above, so this must follow the color loop.
  const TColor newColors[4] = {0xFFFFFF, 0, FPick.Color, BPick.Color};
  NewImageSpec.Color = newColors[NewImageSpec.ColorIndex];

  if (MRUList) {
    // The row range 0..255 of RUF_Value makes the uint8_t cast exact. The limit is set before the
    // list loads its entries from the same store.
    MRUList->SetMaxItems(uint8_t(RUF_Value));
    MRUList->Load(store);
  }
  // Runs after the File_Formats rows are read, so the file layer's parameters start from the
  // stored options.
  FileFormatsToParams();
  // The help pages are installed with the program, beside its executable.
  HelpFile = QDir(QCoreApplication::applicationDirPath()).filePath("c24help");

  // Every directory falls back to a folder that needs no setting.
  OpenDir = r.String("Directory", "ImageOpen", QDir::homePath());
  SaveDir = r.String("Directory", "ImageSave", QDir::homePath());
  // The folders a user fills default to paths built by DataFolder under the user's data location.
  DirectorySpec.ImageUser = r.String("Directory", "ImageUser", DataFolder("userdef"));
  DirectorySpec.TutorHtml = r.String("Directory", "TutorHtml", DataFolder("htmtutor"));
  DirectorySpec.Tiles = r.String("Directory", "Tiles", DataFolder("tiles"));
  DirectorySpec.Textures = r.String("Directory", "Textures", DataFolder("textures"));
  // Browse falls back to OpenDir as it was just read, so this read must come after the ImageOpen
  // read.
  DirectorySpec.Browse = r.String("Directory", "Browse", OpenDir);

  for (const CheckRow& c : kChecks) (this->*c.item)->setChecked(r.Boolean(c.section, c.name, c.def));
  // Must follow the loop above, which has just set the page-tabs item's check.
  PaintBook->tabBar()->setVisible(PageTabsItem->isChecked());
  SetToolPanelRight(r.Boolean("View", "ToolsRight", true));

  QFont& font = FontDialogFont;
  // An absent name keeps the font's current family.
  font.setFamily(r.String("Font", "Name", font.family()));
  // A size outside 1..1000 keeps the font's current point size.
  const int size = r.Integer("Font", "Size", font.pointSize(), 1, 1000);
  if (size > 0) font.setPointSize(size);
  // A style that reads true is added; one that reads false is left as it is.
  if (r.Boolean("Font", "Bold", font.bold())) font.setBold(true);
  if (r.Boolean("Font", "Italic", font.italic())) font.setItalic(true);
  if (r.Boolean("Font", "Underline", font.underline())) font.setUnderline(true);
  if (r.Boolean("Font", "StrikeOut", font.strikeOut())) font.setStrikeOut(true);
}

// Writes every setting back to SettingsPath. Returns false when the store reports that writing
// failed.
bool TBrevantForm::SaveSettings() {
  if (SettingsPath.isEmpty()) SettingsPath = DefaultSettingsPath();
  QSettings store(SettingsPath, QSettings::IniFormat);
  // Captured before any write, while the status can only reflect the parse of the existing file.
  const bool readDamaged = store.status() == QSettings::FormatError;
  SettingsWriter w(store);

  const ColorStru* colors[] = {&FPick, &BPick, &DPick, &LPick, &HPick};
  for (int i = 0; i < 5; ++i) w.Integer("Colors", kColorNames[i], int(colors[i]->Color));

  // Brings file_formats up to date with the parameters, which may have changed since the load,
  // before the rows copy them into the store.
  FileFormatsFromParams();
  for (const SettingRow& row : PlainSettings(*this)) {
    switch (row.kind) {
      case SettingRow::Int:
      case SettingRow::IntCapped: w.Integer(row.section, row.name, *static_cast<int32_t*>(row.field)); break;
      case SettingRow::Bool: w.Boolean(row.section, row.name, *static_cast<bool*>(row.field)); break;
      // Written as a whole percent, the form LoadSettings scales back: a Scale of 2.25 is stored
      // as 225.
      case SettingRow::Percent: w.Integer(row.section, row.name, Percent(*static_cast<float*>(row.field))); break;
      case SettingRow::Str: w.String(row.section, row.name, *static_cast<QString*>(row.field)); break;
    }
  }

  w.String("Directory", "ImageOpen", OpenDir);
  w.String("Directory", "ImageSave", SaveDir);
  w.String("Directory", "ImageUser", DirectorySpec.ImageUser);
  w.String("Directory", "TutorHtml", DirectorySpec.TutorHtml);
  w.String("Directory", "Tiles", DirectorySpec.Tiles);
  w.String("Directory", "Textures", DirectorySpec.Textures);
  w.String("Directory", "Browse", DirectorySpec.Browse);

  for (const CheckRow& c : kChecks) w.Boolean(c.section, c.name, (this->*c.item)->isChecked());
  w.Boolean("View", "ToolsRight", ToolPanelRight());

  w.String("Font", "Name", FontDialogFont.family());
  w.Integer("Font", "Size", FontDialogFont.pointSize());
  w.Boolean("Font", "Bold", FontDialogFont.bold());
  w.Boolean("Font", "Italic", FontDialogFont.italic());
  w.Boolean("Font", "Underline", FontDialogFont.underline());
  w.Boolean("Font", "StrikeOut", FontDialogFont.strikeOut());

  // The recent-file list writes its own entries into the same store before the sync.
  if (MRUList) MRUList->Save(store);
  // sync writes the buffered values to disk; its outcome shows only through status().
  store.sync();
  if (store.status() == QSettings::AccessError) return false;
  // The store reports only its first error: a damaged file read at the start
  // hides a failed write, which then left the damaged file in place.
  return !readDamaged || QSettings(SettingsPath, QSettings::IniFormat).status() == QSettings::NoError;
}

// The stored save options and the file layer's parameters, both ways. An
// enumerated value outside its listed range leaves the other side as it is.
void TBrevantForm::FileFormatsToParams() {
  // LoadSettings calls this after the settings rows are read. Enumerated values are range-tested
  // and skipped when out of range, while quality, smoothing and PNG compression are clamped
  // instead.
  const FileFormatsStru& f = file_formats;
  imagefile::FormatParams& p = ImageIOParams;
  auto inRange = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  // Any non-zero BMP_Compression turns run-length encoding on.
  p.bmpRle = f.BMP_Compression != 0;
  // Versions 2 and 3 are the OS/2 kinds: 3 gives bmpOs2 true, 1 gives false, and 7 leaves bmpOs2
  // as it was.
  if (inRange(f.BMP_Version, 0, 3)) p.bmpOs2 = f.BMP_Version >= 2;
  // The GIF version text is handed over as a std::string.
  p.gifVersion = f.GIF_Version.toStdString();
  p.gifInterlaced = f.GIF_Interlaced;
  p.gifTransparent = f.GIF_Transparent;
  if (inRange(f.JPEG_ColorSpace, 0, 4)) p.jpegColorSpace = f.JPEG_ColorSpace;
  if (inRange(f.JPEG_DCTMethod, 0, 2)) p.jpegDctMethod = f.JPEG_DCTMethod;
  p.jpegOptimalHuffman = f.JPEG_OptimalHuffman;
  p.jpegProgressive = f.JPEG_Progressive;
  // Clamped rather than skipped: a quality of 0 becomes 1, and 150 becomes 100.
  p.jpegQuality = std::clamp(f.JPEG_Quality, 1, 100);
  p.jpegSmooth = std::clamp(f.JPEG_Smooth, 0, 100);
  // Any non-zero value is reduced to 1.
  p.pcxCompression = f.PCX_Compression != 0 ? 1 : 0;
  // Passed on as stored, without a range test.
  p.pcxVersion = f.PCX_Version;
  if (inRange(f.TIFF_Compression, 0, 8)) p.tiffCompression = f.TIFF_Compression;
  p.pngInterlaced = f.PNG_Interlaced;
  p.pngCompression = std::clamp(f.PNG_Compression, 0, 9);
  if (inRange(f.PNG_Filter, 0, 2)) p.pngFilter = f.PNG_Filter;
}

// SaveSettings calls this before the rows are written, to copy back what the file layer's
// parameters now hold.
void TBrevantForm::FileFormatsFromParams() {
  FileFormatsStru& f = file_formats;
  const imagefile::FormatParams& p = ImageIOParams;
  auto inRange = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  f.BMP_Compression = p.bmpRle ? 1 : 0;
  // The file layer knows Windows or OS/2; the finer version stays as stored.
  if (p.bmpOs2 != (f.BMP_Version >= 2)) f.BMP_Version = p.bmpOs2 ? 2 : 1;
  f.GIF_Version = QString::fromStdString(p.gifVersion);
  f.GIF_Interlaced = p.gifInterlaced;
  f.GIF_Transparent = p.gifTransparent;
  // A parameter outside its list leaves the stored value, so an unknown code is never written to
  // the settings.
  if (inRange(p.jpegColorSpace, 0, 4)) f.JPEG_ColorSpace = p.jpegColorSpace;
  if (inRange(p.jpegDctMethod, 0, 2)) f.JPEG_DCTMethod = p.jpegDctMethod;
  f.JPEG_OptimalHuffman = p.jpegOptimalHuffman;
  f.JPEG_Progressive = p.jpegProgressive;
  // Copied without clamping; FileFormatsToParams clamps it again on the next load.
  f.JPEG_Quality = p.jpegQuality;
  f.JPEG_Smooth = p.jpegSmooth;
  f.PCX_Compression = p.pcxCompression ? 1 : 0;
  f.PCX_Version = p.pcxVersion;
  if (inRange(p.tiffCompression, 0, 8)) f.TIFF_Compression = p.tiffCompression;
  f.PNG_Interlaced = p.pngInterlaced;
  f.PNG_Compression = p.pngCompression;
  if (inRange(p.pngFilter, 0, 2)) f.PNG_Filter = p.pngFilter;
}
