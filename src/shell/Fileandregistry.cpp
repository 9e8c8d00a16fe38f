// Settings: read once at the first activation, written once at the close,
// every value a string in its section of the program's settings file.
#include <QDir>
#include <QHBoxLayout>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <cmath>

#include "shell/SDIMain.h"

namespace {

// Integer and boolean values are decimal text; text that is not an integer,
// or a value outside the range its dialog or its use allows, gives the
// default, so a damaged file can never index past a table or divide by zero.
class SettingsReader {
public:
  explicit SettingsReader(QSettings& s) : s_(s) {}

  int Integer(const char* section, const char* name, int def) {
    const QVariant v = s_.value(Key(section, name));
    if (!v.isValid()) return def;
    bool ok = false;
    const int r = v.toString().trimmed().toInt(&ok);
    return ok ? r : def;
  }
  int Integer(const char* section, const char* name, int def, int lo, int hi) {
    const int r = Integer(section, name, def);
    return r < lo || r > hi ? def : r;
  }
  bool Boolean(const char* section, const char* name, bool def) {
    return Integer(section, name, def ? 1 : 0) != 0;
  }
  QString String(const char* section, const char* name, const QString& def) {
    const QVariant v = s_.value(Key(section, name));
    return v.isValid() ? v.toString() : def;
  }

private:
  static QString Key(const char* section, const char* name) { return QString("%1/%2").arg(section, name); }
  QSettings& s_;
};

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

// Where folders that would sit beside the executable live: the program's
// folder may be read-only, so they go to the user's data folder.
QString DataFolder(const QString& sub) {
  QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (base.isEmpty()) base = QDir::homePath() + "/.local/share/Calvorine_24";
  return sub.isEmpty() ? base : base + "/" + sub;
}

int Percent(float fraction) { return int(std::lrint(double(fraction) * 100.0)); }

}  // namespace

static QString DefaultSettingsPath() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (base.isEmpty()) base = QDir::homePath() + "/.config";
  return base + "/Calvorine_24/Calvorine_24.ini";
}

void TBrevantForm::LoadSettings() {
  if (SettingsPath.isEmpty()) SettingsPath = DefaultSettingsPath();
  QSettings store(SettingsPath, QSettings::IniFormat);
  SettingsReader r(store);

  for (auto [name, record] : {std::pair{"FPick", &FPick}, {"BPick", &BPick}, {"DPick", &DPick}, {"LPick", &LPick},
                              {"HPick", &HPick}}) {
    record->Color = TColor(r.Integer("Colors", name, int(record->Color))) & 0xFFFFFF;
    SplitColor(*record);
  }
  UpdateSwatches();

  ChannelSpec.Transparency = r.Integer("Globals", "Transparency", 0, 0, 100);
  ChannelSpec.PixelVary = r.Integer("Globals", "Pixelvary", 0, 0, 100);
  ChannelSpec.CRed = r.Boolean("Globals", "CRed", true);
  ChannelSpec.CGreen = r.Boolean("Globals", "CGreen", true);
  ChannelSpec.CBlue = r.Boolean("Globals", "CBlue", true);

  BrushSpecStru& b = BrushSpec;
  b.Style = std::min(r.Integer("Brushes", "Style", b.Style, 0, INT32_MAX), 7);
  b.Random = r.Integer("Brushes", "Random", b.Random, 0, 2);
  b.Invert = r.Boolean("Brushes", "Invert", b.Invert);
  b.InvertBias = r.Integer("Brushes", "InvertBias", b.InvertBias, 0, 255);
  b.Solid = r.Boolean("Brushes", "Solid", b.Solid);
  b.Size = r.Integer("Brushes", "Size", b.Size, 1, 100);
  b.Capacity = r.Integer("Brushes", "Capacity", b.Capacity, 0, One);
  b.Jitter = r.Integer("Brushes", "Jitter", b.Jitter, 0, 20);
  b.Loop = r.Integer("Brushes", "Loop", b.Loop, 0, 11);
  b.SFade = r.Integer("Brushes", "SFade", b.SFade, 1, 100);
  b.SFadeType = r.Integer("Brushes", "SFadeType", b.SFadeType, 0, 4);
  b.CFade = r.Integer("Brushes", "CFade", b.CFade, 0, One);
  b.CFadeType = r.Integer("Brushes", "CFadeType", b.CFadeType, 0, 4);
  b.Connect = r.Boolean("Brushes", "Connect", b.Connect);
  b.Sizevary = float(r.Integer("Brushes", "Sizevary", Percent(b.Sizevary), 0, 100) * 0.01);
  b.Colorvary = r.Integer("Brushes", "Colorvary", b.Colorvary, 0, 128);
  b.Step = r.Integer("Brushes", "Step", b.Step, 1, 100);
  b.FallFact = r.Integer("Brushes", "FallFact", b.FallFact, 0, 100);
  b.FallFraction = b.FallFact * 0.01;
  b.Thickness = r.Integer("Brushes", "Thickness", b.Thickness, 1, 100);
  b.PointNumber = r.Integer("Brushes", "PointNumber", b.PointNumber, 1, 100);
  b.Spacing = r.Integer("Brushes", "Spacing", b.Spacing, 0, 100);
  b.Scratch = r.Integer("Brushes", "Scratch", b.Scratch, 0, 5);
  b.ScrThick = r.Integer("Brushes", "ScrThick", b.ScrThick, 1, 100);
  b.ScrNumber = r.Integer("Brushes", "ScrNumber", b.ScrNumber, 0, 100);
  b.ROItol = r.Integer("Brushes", "ROItol", b.ROItol, 0, 9 + 100 / 4);
  b.Bkernel = r.Integer("Brushes", "Bkernel", b.Bkernel, 3, 9);
  b.Blur = r.Boolean("Brushes", "Blur", b.Blur);
  b.Bump = r.Boolean("Brushes", "Bump", b.Bump);

  BumpSpec.Scale = float(r.Integer("Bumping", "Scale", Percent(BumpSpec.Scale), 0, 800) * 0.01);
  BumpSpec.Level = r.Integer("Bumping", "Level", BumpSpec.Level, 0, 255);
  BumpSpec.Rough = r.Integer("Bumping", "Rough", BumpSpec.Rough, 0, 255);
  BumpSpec.X_offset = r.Integer("Bumping", "X_offset", BumpSpec.X_offset, -1000, 1000);
  BumpSpec.Y_offset = r.Integer("Bumping", "Y_offset", BumpSpec.Y_offset, -1000, 1000);

  BrushTypesSpecStru& t = BrushTypesSpec;
  t.Br1_FallFact = r.Integer("BrushTypes", "Br1_FallFact", t.Br1_FallFact, 0, 100);
  t.Br1_ArithType = r.Integer("BrushTypes", "Br1_ArithType", t.Br1_ArithType, 0, 2);
  t.Br1_Multiply = r.Integer("BrushTypes", "Br1_Multiply", t.Br1_Multiply, 1, 100);
  struct StylePage {
    const char *thickness, *vary, *points, *autoPoints;
    int32_t *t, *v, *p;
    bool* a;
  };
  const StylePage pages[] = {
      {"Br3_Thickness", "Br3_VaryIntensity", "Br3_PointNumber", "Br3_AutoPoints", &t.Br3_Thickness, &t.Br3_VaryIntensity,
       &t.Br3_PointNumber, &t.Br3_AutoPoints},
      {"Br4_Thickness", "Br4_VaryIntensity", "Br4_PointNumber", "Br4_AutoPoints", &t.Br4_Thickness, &t.Br4_VaryIntensity,
       &t.Br4_PointNumber, &t.Br4_AutoPoints},
      {"Br5_Thickness", "Br5_VaryIntensity", "Br5_PointNumber", "Br5_AutoPoints", &t.Br5_Thickness, &t.Br5_VaryIntensity,
       &t.Br5_PointNumber, &t.Br5_AutoPoints},
  };
  for (const StylePage& page : pages) {
    *page.t = r.Integer("BrushTypes", page.thickness, *page.t, 1, 100);
    *page.v = r.Integer("BrushTypes", page.vary, *page.v, 0, 255);
    *page.p = r.Integer("BrushTypes", page.points, *page.p, 1, 100);
    *page.a = r.Boolean("BrushTypes", page.autoPoints, *page.a);
  }
  t.Br6_Thickness = r.Integer("BrushTypes", "Br6_Thickness", t.Br6_Thickness, 1, 100);
  t.Br6_Spacing = r.Integer("BrushTypes", "Br6_Spacing", t.Br6_Spacing, 0, 100);
  t.Br6_VaryIntensity = r.Integer("BrushTypes", "Br6_VaryIntensity", t.Br6_VaryIntensity, 0, 255);
  t.Br6_FallFact = r.Integer("BrushTypes", "Br6_FallFact", t.Br6_FallFact, 0, 100);
  t.Br6_VaryType = r.Integer("BrushTypes", "Br6_VaryType", t.Br6_VaryType, 1, 2);
  t.Br7_Thickness = r.Integer("BrushTypes", "Br7_Thickness", t.Br7_Thickness, 1, 100);
  t.Br7_VaryIntensity = r.Integer("BrushTypes", "Br7_VaryIntensity", t.Br7_VaryIntensity, 0, 255);
  t.Br7_PointNumber = r.Integer("BrushTypes", "Br7_PointNumber", t.Br7_PointNumber, 1, 100);
  t.Br7_AutoPoints = r.Boolean("BrushTypes", "Br7_AutoPoints", t.Br7_AutoPoints);

  FileFormatsStru& f = file_formats;
  f.BMP_Compression = r.Integer("File_Formats", "BMP_Compression", 0);
  f.BMP_Version = r.Integer("File_Formats", "BMP_Version", 1);
  f.GIF_Version = r.String("File_Formats", "GIF_Version", "GIF89a");
  f.GIF_Interlaced = r.Boolean("File_Formats", "GIF_Interlaced", false);
  f.GIF_Transparent = r.Boolean("File_Formats", "GIF_Transparent", false);
  f.JPEG_ColorSpace = r.Integer("File_Formats", "JPEG_ColorSpace", 0);
  f.JPEG_DCTMethod = r.Integer("File_Formats", "JPEG_DCTMethod", 0);
  f.JPEG_OptimalHuffman = r.Boolean("File_Formats", "JPEG_OptimalHuffman", false);
  f.JPEG_Progressive = r.Boolean("File_Formats", "JPEG_Progressive", false);
  f.JPEG_Quality = r.Integer("File_Formats", "JPEG_Quality", 50, 1, 100);
  f.JPEG_Smooth = r.Integer("File_Formats", "JPEG_Smooth", 0, 0, 100);
  f.PCX_Compression = r.Integer("File_Formats", "PCX_Compression", 0);
  f.PCX_Version = r.Integer("File_Formats", "PCX_Version", 5);
  f.TIFF_Compression = r.Integer("File_Formats", "TIFF_Compression", 0);
  f.PNG_Interlaced = r.Boolean("File_Formats", "PNG_Interlaced", false);
  f.PNG_Compression = r.Integer("File_Formats", "PNG_Compression", 0, 0, 9);
  f.PNG_Filter = r.Integer("File_Formats", "PNG_Filter", 0);

  RUF_Value = r.Integer("Misc_Params", "RUF_Value", 4, 0, 255);
  if (MRUList) {
    MRUList->SetMaxItems(uint8_t(RUF_Value));
    MRUList->Load(store);
  }
  FileFormatsToParams();
  HelpFile = DataFolder("c24help");

  OpenDir = r.String("Directory", "ImageOpen", QDir::homePath());
  SaveDir = r.String("Directory", "ImageSave", QDir::homePath());
  DirectorySpec.ImageUser = r.String("Directory", "ImageUser", DataFolder("userdef"));
  DirectorySpec.TutorHtml = r.String("Directory", "TutorHtml", DataFolder("htmtutor"));
  DirectorySpec.Tiles = r.String("Directory", "Tiles", DataFolder("tiles"));
  DirectorySpec.Textures = r.String("Directory", "Textures", DataFolder("textures"));
  DirectorySpec.Browse = r.String("Directory", "Browse", OpenDir);

  UndoSpec.MaxBuff = r.Integer("UndoBuffer", "MaxBuff", 5, UndoSpecStru::kMaxBuffMin, UndoSpecStru::kMaxBuffMax);
  UndoSpec.MaxStrokes =
      r.Integer("UndoBuffer", "MaxStrokes", 10, UndoSpecStru::kMaxStrokesMin, UndoSpecStru::kMaxStrokesMax);
  UndoSpec.BufferType = r.Integer("UndoBuffer", "BufferType", 0, 0, 2);

  NewImageSpec.Width = r.Integer("New_Image", "Width", 400, NewImageSpecStru::kMinSide, NewImageSpecStru::kMaxSide);
  NewImageSpec.Height = r.Integer("New_Image", "Height", 400, NewImageSpecStru::kMinSide, NewImageSpecStru::kMaxSide);
  NewImageSpec.ColorIndex = r.Integer("New_Image", "Color_index", 0, 0, 3);
  const TColor newColors[4] = {0xFFFFFF, 0, FPick.Color, BPick.Color};
  NewImageSpec.Color = newColors[NewImageSpec.ColorIndex];

  ScrollItem->setChecked(r.Boolean("View", "Scroll", false));
  HRulerItem->setChecked(r.Boolean("View", "HRuler", false));
  VRulerItem->setChecked(r.Boolean("View", "VRuler", false));
  PageTabsItem->setChecked(r.Boolean("View", "VPTabs", true));
  PaintBook->tabBar()->setVisible(PageTabsItem->isChecked());
  SetToolPanelRight(r.Boolean("View", "ToolsRight", true));
  SyncItem->setChecked(r.Boolean("Settings", "SyncAction", true));

  QFont& font = FontDialogFont;
  font.setFamily(r.String("Font", "Name", font.family()));
  const int size = r.Integer("Font", "Size", font.pointSize(), 1, 1000);
  if (size > 0) font.setPointSize(size);
  // A style that reads true is added; one that reads false is left as it is.
  if (r.Boolean("Font", "Bold", font.bold())) font.setBold(true);
  if (r.Boolean("Font", "Italic", font.italic())) font.setItalic(true);
  if (r.Boolean("Font", "Underline", font.underline())) font.setUnderline(true);
  if (r.Boolean("Font", "StrikeOut", font.strikeOut())) font.setStrikeOut(true);
}

void TBrevantForm::SaveSettings() {
  if (SettingsPath.isEmpty()) SettingsPath = DefaultSettingsPath();
  QSettings store(SettingsPath, QSettings::IniFormat);
  SettingsWriter w(store);

  for (auto [name, record] : {std::pair{"FPick", &FPick}, {"BPick", &BPick}, {"DPick", &DPick}, {"LPick", &LPick},
                              {"HPick", &HPick}})
    w.Integer("Colors", name, int(record->Color));

  w.Integer("Globals", "Transparency", ChannelSpec.Transparency);
  w.Integer("Globals", "Pixelvary", ChannelSpec.PixelVary);
  w.Boolean("Globals", "CRed", ChannelSpec.CRed);
  w.Boolean("Globals", "CGreen", ChannelSpec.CGreen);
  w.Boolean("Globals", "CBlue", ChannelSpec.CBlue);

  const BrushSpecStru& b = BrushSpec;
  w.Integer("Brushes", "Style", b.Style);
  w.Integer("Brushes", "Random", b.Random);
  w.Boolean("Brushes", "Invert", b.Invert);
  w.Integer("Brushes", "InvertBias", b.InvertBias);
  w.Boolean("Brushes", "Solid", b.Solid);
  w.Integer("Brushes", "Size", b.Size);
  w.Integer("Brushes", "Capacity", b.Capacity);
  w.Integer("Brushes", "Jitter", b.Jitter);
  w.Integer("Brushes", "Loop", b.Loop);
  w.Integer("Brushes", "SFade", b.SFade);
  w.Integer("Brushes", "SFadeType", b.SFadeType);
  w.Integer("Brushes", "CFade", b.CFade);
  w.Integer("Brushes", "CFadeType", b.CFadeType);
  w.Boolean("Brushes", "Connect", b.Connect);
  w.Integer("Brushes", "Sizevary", Percent(b.Sizevary));
  w.Integer("Brushes", "Colorvary", b.Colorvary);
  w.Integer("Brushes", "Step", b.Step);
  w.Integer("Brushes", "FallFact", b.FallFact);
  w.Integer("Brushes", "Thickness", b.Thickness);
  w.Integer("Brushes", "PointNumber", b.PointNumber);
  w.Integer("Brushes", "Spacing", b.Spacing);
  w.Integer("Brushes", "Scratch", b.Scratch);
  w.Integer("Brushes", "ScrThick", b.ScrThick);
  w.Integer("Brushes", "ScrNumber", b.ScrNumber);
  w.Integer("Brushes", "ROItol", b.ROItol);
  w.Integer("Brushes", "Bkernel", b.Bkernel);
  w.Boolean("Brushes", "Blur", b.Blur);
  w.Boolean("Brushes", "Bump", b.Bump);

  w.Integer("Bumping", "Scale", Percent(BumpSpec.Scale));
  w.Integer("Bumping", "Level", BumpSpec.Level);
  w.Integer("Bumping", "Rough", BumpSpec.Rough);
  w.Integer("Bumping", "X_offset", BumpSpec.X_offset);
  w.Integer("Bumping", "Y_offset", BumpSpec.Y_offset);

  const BrushTypesSpecStru& t = BrushTypesSpec;
  w.Integer("BrushTypes", "Br1_FallFact", t.Br1_FallFact);
  w.Integer("BrushTypes", "Br1_ArithType", t.Br1_ArithType);
  w.Integer("BrushTypes", "Br1_Multiply", t.Br1_Multiply);
  w.Integer("BrushTypes", "Br3_Thickness", t.Br3_Thickness);
  w.Integer("BrushTypes", "Br3_VaryIntensity", t.Br3_VaryIntensity);
  w.Integer("BrushTypes", "Br3_PointNumber", t.Br3_PointNumber);
  w.Boolean("BrushTypes", "Br3_AutoPoints", t.Br3_AutoPoints);
  w.Integer("BrushTypes", "Br4_Thickness", t.Br4_Thickness);
  w.Integer("BrushTypes", "Br4_VaryIntensity", t.Br4_VaryIntensity);
  w.Integer("BrushTypes", "Br4_PointNumber", t.Br4_PointNumber);
  w.Boolean("BrushTypes", "Br4_AutoPoints", t.Br4_AutoPoints);
  w.Integer("BrushTypes", "Br5_Thickness", t.Br5_Thickness);
  w.Integer("BrushTypes", "Br5_VaryIntensity", t.Br5_VaryIntensity);
  w.Integer("BrushTypes", "Br5_PointNumber", t.Br5_PointNumber);
  w.Boolean("BrushTypes", "Br5_AutoPoints", t.Br5_AutoPoints);
  w.Integer("BrushTypes", "Br6_Thickness", t.Br6_Thickness);
  w.Integer("BrushTypes", "Br6_Spacing", t.Br6_Spacing);
  w.Integer("BrushTypes", "Br6_VaryIntensity", t.Br6_VaryIntensity);
  w.Integer("BrushTypes", "Br6_FallFact", t.Br6_FallFact);
  w.Integer("BrushTypes", "Br6_VaryType", t.Br6_VaryType);
  w.Integer("BrushTypes", "Br7_Thickness", t.Br7_Thickness);
  w.Integer("BrushTypes", "Br7_VaryIntensity", t.Br7_VaryIntensity);
  w.Integer("BrushTypes", "Br7_PointNumber", t.Br7_PointNumber);
  w.Boolean("BrushTypes", "Br7_AutoPoints", t.Br7_AutoPoints);

  FileFormatsFromParams();
  const FileFormatsStru& f = file_formats;
  w.Integer("File_Formats", "BMP_Compression", f.BMP_Compression);
  w.Integer("File_Formats", "BMP_Version", f.BMP_Version);
  w.String("File_Formats", "GIF_Version", f.GIF_Version);
  w.Boolean("File_Formats", "GIF_Interlaced", f.GIF_Interlaced);
  w.Boolean("File_Formats", "GIF_Transparent", f.GIF_Transparent);
  w.Integer("File_Formats", "JPEG_ColorSpace", f.JPEG_ColorSpace);
  w.Integer("File_Formats", "JPEG_DCTMethod", f.JPEG_DCTMethod);
  w.Boolean("File_Formats", "JPEG_OptimalHuffman", f.JPEG_OptimalHuffman);
  w.Boolean("File_Formats", "JPEG_Progressive", f.JPEG_Progressive);
  w.Integer("File_Formats", "JPEG_Quality", f.JPEG_Quality);
  w.Integer("File_Formats", "JPEG_Smooth", f.JPEG_Smooth);
  w.Integer("File_Formats", "PCX_Compression", f.PCX_Compression);
  w.Integer("File_Formats", "PCX_Version", f.PCX_Version);
  w.Integer("File_Formats", "TIFF_Compression", f.TIFF_Compression);
  w.Boolean("File_Formats", "PNG_Interlaced", f.PNG_Interlaced);
  w.Integer("File_Formats", "PNG_Compression", f.PNG_Compression);
  w.Integer("File_Formats", "PNG_Filter", f.PNG_Filter);

  w.String("Directory", "ImageOpen", OpenDir);
  w.String("Directory", "ImageSave", SaveDir);
  w.String("Directory", "ImageUser", DirectorySpec.ImageUser);
  w.String("Directory", "TutorHtml", DirectorySpec.TutorHtml);
  w.String("Directory", "Tiles", DirectorySpec.Tiles);
  w.String("Directory", "Textures", DirectorySpec.Textures);
  w.String("Directory", "Browse", DirectorySpec.Browse);

  w.Integer("UndoBuffer", "MaxBuff", UndoSpec.MaxBuff);
  w.Integer("UndoBuffer", "MaxStrokes", UndoSpec.MaxStrokes);
  w.Integer("UndoBuffer", "BufferType", UndoSpec.BufferType);

  w.Integer("New_Image", "Width", NewImageSpec.Width);
  w.Integer("New_Image", "Height", NewImageSpec.Height);
  w.Integer("New_Image", "Color_index", NewImageSpec.ColorIndex);

  w.Boolean("View", "Scroll", ScrollItem->isChecked());
  w.Boolean("View", "HRuler", HRulerItem->isChecked());
  w.Boolean("View", "VRuler", VRulerItem->isChecked());
  w.Boolean("View", "VPTabs", PageTabsItem->isChecked());
  w.Boolean("View", "ToolsRight", ToolPanelRight());
  w.Boolean("Settings", "SyncAction", SyncItem->isChecked());

  w.String("Font", "Name", FontDialogFont.family());
  w.Integer("Font", "Size", FontDialogFont.pointSize());
  w.Boolean("Font", "Bold", FontDialogFont.bold());
  w.Boolean("Font", "Italic", FontDialogFont.italic());
  w.Boolean("Font", "Underline", FontDialogFont.underline());
  w.Boolean("Font", "StrikeOut", FontDialogFont.strikeOut());

  w.Integer("Misc_Params", "RUF_Value", RUF_Value);
  if (MRUList) MRUList->Save(store);
  store.sync();
}

// The stored save options and the file layer's parameters, both ways. An
// enumerated value outside its listed range leaves the other side as it is.
void TBrevantForm::FileFormatsToParams() {
  const FileFormatsStru& f = file_formats;
  imagefile::FormatParams& p = ImageIOParams;
  auto inRange = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  p.bmpRle = f.BMP_Compression != 0;
  if (inRange(f.BMP_Version, 0, 3)) p.bmpOs2 = f.BMP_Version >= 2;
  p.gifVersion = f.GIF_Version.toStdString();
  p.gifInterlaced = f.GIF_Interlaced;
  p.gifTransparent = f.GIF_Transparent;
  if (inRange(f.JPEG_ColorSpace, 0, 4)) p.jpegColorSpace = f.JPEG_ColorSpace;
  if (inRange(f.JPEG_DCTMethod, 0, 2)) p.jpegDctMethod = f.JPEG_DCTMethod;
  p.jpegOptimalHuffman = f.JPEG_OptimalHuffman;
  p.jpegProgressive = f.JPEG_Progressive;
  p.jpegQuality = std::clamp(f.JPEG_Quality, 1, 100);
  p.jpegSmooth = std::clamp(f.JPEG_Smooth, 0, 100);
  p.pcxCompression = f.PCX_Compression != 0 ? 1 : 0;
  p.pcxVersion = f.PCX_Version;
  if (inRange(f.TIFF_Compression, 0, 8)) p.tiffCompression = f.TIFF_Compression;
  p.pngInterlaced = f.PNG_Interlaced;
  p.pngCompression = std::clamp(f.PNG_Compression, 0, 9);
  if (inRange(f.PNG_Filter, 0, 2)) p.pngFilter = f.PNG_Filter;
}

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
  if (inRange(p.jpegColorSpace, 0, 4)) f.JPEG_ColorSpace = p.jpegColorSpace;
  if (inRange(p.jpegDctMethod, 0, 2)) f.JPEG_DCTMethod = p.jpegDctMethod;
  f.JPEG_OptimalHuffman = p.jpegOptimalHuffman;
  f.JPEG_Progressive = p.jpegProgressive;
  f.JPEG_Quality = p.jpegQuality;
  f.JPEG_Smooth = p.jpegSmooth;
  f.PCX_Compression = p.pcxCompression ? 1 : 0;
  f.PCX_Version = p.pcxVersion;
  if (inRange(p.tiffCompression, 0, 8)) f.TIFF_Compression = p.tiffCompression;
  f.PNG_Interlaced = p.pngInterlaced;
  f.PNG_Compression = p.pngCompression;
  if (inRange(p.pngFilter, 0, 2)) f.PNG_Filter = p.pngFilter;
}
