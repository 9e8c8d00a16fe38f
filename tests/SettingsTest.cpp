// Settings: the defaults of an empty store, what is read back, what a damaged
// file gives, the strings written, and a close that cannot write them.
#include <signal.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>

#include "ShellFixture.h"
#include "shell/SettingsTable.h"

namespace {

// A fresh window over a settings file holding the given values.
std::unique_ptr<TBrevantForm> StartWith(const QString& path, const std::vector<std::pair<QString, QString>>& values) {
  {
    // The inner block lets this QSettings go out of scope, so the values reach the file before the
    // window reads it; clear() drops whatever an earlier case left in a reused path such as p.ini.
    QSettings s(path, QSettings::IniFormat);
    s.clear();
    for (const auto& [k, v] : values) s.setValue(k, v);
  }
  auto f = std::make_unique<TBrevantForm>();
  f->SettingsPath = path;
  // Every message is answered with Ok at once, so a start that reports a problem never waits on a
  // dialog.
  f->Messages = [](const MessageRequest&) { return MessageAnswer::Ok; };
  // The path must be set before this call, because the settings are read here; the tests below
  // read their fields straight after it.
  f->FormActivate();
  return f;
}

}  // namespace

// With nothing in the file, every field checked falls back to its built-in value.
TEST_F(ShellTest, AnEmptyStoreGivesTheDefaults) {
  auto f = StartWith(Path("empty.ini"), {});
  EXPECT_EQ(f->file_formats.JPEG_Quality, 50);
  EXPECT_EQ(f->file_formats.PCX_Version, 5);
  EXPECT_EQ(f->file_formats.BMP_Version, 1);
  EXPECT_EQ(f->file_formats.GIF_Version, "GIF89a");
  EXPECT_EQ(f->NewImageSpec.Width, 400);
  EXPECT_EQ(f->NewImageSpec.Height, 400);
  EXPECT_EQ(f->NewImageSpec.Color, 0xFFFFFFu);
  EXPECT_EQ(f->UndoSpec.MaxBuff, 5);
  EXPECT_EQ(f->UndoSpec.MaxStrokes, 10);
  // The stored recent-file length and the list's own length agree, both 4.
  EXPECT_EQ(f->RUF_Value, 4);
  EXPECT_EQ(f->MRUList->MaxItems(), 4);
  EXPECT_TRUE(f->PageTabsItem->isChecked());
  EXPECT_TRUE(f->SyncItem->isChecked());
  EXPECT_TRUE(f->ToolPanelRight());
  EXPECT_TRUE(f->ChannelSpec.CRed && f->ChannelSpec.CGreen && f->ChannelSpec.CBlue);
  EXPECT_EQ(f->BrushSpec.Size, 10);
  EXPECT_EQ(f->FPick.Color, 0xFFFFFFu);
  EXPECT_EQ(f->ImageIOParams.jpegQuality, 50);
}

TEST_F(ShellTest, ValuesAreParsedAsTheirDialogsAllow) {
  // The field is read back as an int, so a bool field compares as 0 or 1.
  struct Case {
    QString key, stored;
    std::function<int(TBrevantForm&)> field;
    int expected;
  };
  // An out-of-range value is not handled one way: Style 12 reads as 7, while "abc" and -3 read as
  // the default 1. MaxBuff 50 falls back to 5, but 3 is kept. The Size " 25 " shows that spaces
  // around a number are accepted.
  const std::vector<Case> cases = {
      {"Brushes/Style", "12", [](TBrevantForm& f) { return f.BrushSpec.Style; }, 7},
      {"Brushes/Style", "0", [](TBrevantForm& f) { return f.BrushSpec.Style; }, 0},
      {"Brushes/Style", "abc", [](TBrevantForm& f) { return f.BrushSpec.Style; }, 1},
      {"Brushes/Style", "-3", [](TBrevantForm& f) { return f.BrushSpec.Style; }, 1},
      {"Globals/CRed", "2", [](TBrevantForm& f) { return int(f.ChannelSpec.CRed); }, 1},
      {"Globals/CRed", "0", [](TBrevantForm& f) { return int(f.ChannelSpec.CRed); }, 0},
      {"Globals/CRed", "x", [](TBrevantForm& f) { return int(f.ChannelSpec.CRed); }, 1},
      {"UndoBuffer/MaxBuff", "50", [](TBrevantForm& f) { return f.UndoSpec.MaxBuff; }, 5},
      {"UndoBuffer/MaxBuff", "3", [](TBrevantForm& f) { return f.UndoSpec.MaxBuff; }, 3},
      {"UndoBuffer/MaxStrokes", "0", [](TBrevantForm& f) { return f.UndoSpec.MaxStrokes; }, 10},
      {"UndoBuffer/BufferType", "7", [](TBrevantForm& f) { return f.UndoSpec.BufferType; }, 0},
      {"New_Image/Width", "-5", [](TBrevantForm& f) { return f.NewImageSpec.Width; }, 400},
      {"New_Image/Height", "123", [](TBrevantForm& f) { return f.NewImageSpec.Height; }, 123},
      {"New_Image/Color_index", "9", [](TBrevantForm& f) { return f.NewImageSpec.ColorIndex; }, 0},
      {"Brushes/InvertBias", "-1", [](TBrevantForm& f) { return f.BrushSpec.InvertBias; }, 32},
      {"Brushes/Step", "0", [](TBrevantForm& f) { return f.BrushSpec.Step; }, 2},
      {"Brushes/Size", " 25 ", [](TBrevantForm& f) { return f.BrushSpec.Size; }, 25},
      {"Misc_Params/RUF_Value", "7", [](TBrevantForm& f) { return f.MRUList->MaxItems(); }, 7},
  };
  // Each case starts a fresh window on the same p.ini; StartWith clears the file first, so only
  // this case's key is present.
  for (const auto& c : cases) {
    // Failures are labelled "key=value", so one failing case among many can be found.
    SCOPED_TRACE((c.key + "=" + c.stored).toStdString());
    auto f = StartWith(Path("p.ini"), {{c.key, c.stored}});
    EXPECT_EQ(c.field(*f), c.expected);
  }
}

// Every ranged row of the table at each of its limits and one either side:
// a value inside is taken, one outside gives the row's default (a capped row
// takes a value above as its top). The brush fields that limit others (size,
// capacity, blur kernel) are tried one at a time; every other row is tried
// at once over a brush of the largest size and kernel, which leave every
// value of the others' own ranges alone.
TEST_F(ShellTest, EveryRangedSettingIsTakenUpToItsLimitsAndRefusedBeyond) {
  using Values = std::vector<std::pair<QString, QString>>;
  // The window built from an empty file supplies the default behind each row. Its field pointers
  // are what a value outside a range is compared against.
  auto defaults = StartWith(Path("defaults.ini"), {});
  // Each row gives a section and name, a kind, the limits lo and hi, and a pointer to the field it
  // fills.
  const std::vector<SettingRow> rows = PlainSettings(*defaults);
  auto keyOf = [](const SettingRow& r) { return QString("%1/%2").arg(r.section, r.name); };
  const QStringList limiting = {"Brushes/Size", "Brushes/Capacity", "Brushes/Bkernel"};
  // Group 0 collects every row that is tried together; each limiting row later gets a group of its
  // own.
  std::vector<std::vector<size_t>> groups(1);
  for (size_t i = 0; i < rows.size(); ++i) {
    const SettingRow::Kind k = rows[i].kind;
    // Only these three kinds have a range, so other rows are not probed.
    if (k != SettingRow::Int && k != SettingRow::IntCapped && k != SettingRow::Percent) continue;
    if (limiting.contains(keyOf(rows[i])))
      groups.push_back({i});
    else
      groups[0].push_back(i);
  }
  // Three limiting rows plus the shared group make four; a different count means the table or a
  // key name changed.
  ASSERT_EQ(groups.size(), 4u);
  // The lower bound catches a table that has lost most of its ranged rows.
  ASSERT_GT(groups[0].size(), 60u);
  // Each group is probed at both limits and one step either side: 2 × 3 windows per group, 24 in
  // all.
  for (const std::vector<size_t>& group : groups)
    for (const bool top : {false, true})
      for (const int step : {-1, 0, 1}) {
        // For example, lo 3 and hi 9 give 2, 3, 4 at the bottom and 8, 9, 10 at the top. int64_t
        // keeps hi + 1 from overflowing when hi is the largest int32.
        auto probe = [&](const SettingRow& r) { return int64_t(top ? r.hi : r.lo) + step; };
        // A limiting row in the group pushes its own key after these two. StartWith sets the keys
        // in order, so the later value replaces 100 or 9.
        Values values = {{"Brushes/Size", "100"}, {"Brushes/Bkernel", "9"}};
        for (const size_t i : group) values.push_back({keyOf(rows[i]), QString::number(probe(rows[i]))});
        // limits.ini is reused for every probe; StartWith clears it each time.
        auto f = StartWith(Path("limits.ini"), values);
        // Rows come in the same order for every window, so read[i] pairs with rows[i] but points
        // into f.
        const std::vector<SettingRow> read = PlainSettings(*f);
        for (const size_t i : group) {
          const SettingRow& row = rows[i];
          const int64_t v = probe(row);
          SCOPED_TRACE((keyOf(row) + "=" + QString::number(v)).toStdString());
          const bool inside = v >= row.lo && v <= row.hi;
          if (row.kind == SettingRow::Percent) {
            // A percent row is stored as a whole number and read as a fraction: 50 gives 0.5f. The
            // cast of a double product matches the form's own conversion. A value outside the
            // range gives the default window's fraction.
            const float want = inside ? float(v * 0.01) : *static_cast<const float*>(row.field);
            EXPECT_EQ(*static_cast<const float*>(read[i].field), want);
            continue;
          }
          // Only a value above the top is capped. With hi 9, 10 reads as 9, while lo − 1 still
          // reads as the default.
          const bool capped = row.kind == SettingRow::IntCapped && v > row.hi;
          int32_t want = capped ? row.hi : inside ? int32_t(v) : *static_cast<const int32_t*>(row.field);
          // The chalk effect is on or off, and on it is 2.
          if (row.field == &defaults->BrushSpec.Random && want != 0) want = BrushSpecStru::kChalkRandom;
          // The pointer into the new window's row is compared with the value worked out above.
          EXPECT_EQ(*static_cast<const int32_t*>(read[i].field), want);
        }
      }
}

// The brush read from the settings keeps the limits the brush dialog keeps
// between its fields, as one from a cell file does.
TEST_F(ShellTest, TheBrushReadKeepsTheLimitsBetweenItsFields) {
  using Values = std::vector<std::pair<QString, QString>>;
  // Both values go into the file as decimal strings.
  const QString one = QString::number(TBrevantForm::One), half = QString::number(TBrevantForm::One / 2);
  struct Case {
    const char* name;
    Values values;
    // A member pointer picks which brush field the case checks, so one loop covers every field.
    int32_t BrushSpecStru::*field;
    int32_t want;
  } const cases[] = {
      {"a size fade above the size", {{"Brushes/Size", "10"}, {"Brushes/SFade", "50"}}, &BrushSpecStru::SFade, 10},
      {"a capacity fade above the capacity",
       {{"Brushes/Capacity", half}, {"Brushes/CFade", one}},
       &BrushSpecStru::CFade,
       TBrevantForm::One / 2},
      {"a thickness above half the size", {{"Brushes/Size", "7"}, {"Brushes/Thickness", "5"}}, &BrushSpecStru::Thickness, 4},
      {"a thickness of half the size", {{"Brushes/Size", "7"}, {"Brushes/Thickness", "4"}}, &BrushSpecStru::Thickness, 4},
      {"a spacing above half the size", {{"Brushes/Size", "10"}, {"Brushes/Spacing", "9"}}, &BrushSpecStru::Spacing, 5},
      {"a scratch thickness above half the size",
       {{"Brushes/Size", "10"}, {"Brushes/ScrThick", "6"}},
       &BrushSpecStru::ScrThick,
       5},
      {"more points than the size", {{"Brushes/Size", "10"}, {"Brushes/PointNumber", "30"}}, &BrushSpecStru::PointNumber, 10},
      {"as many points as the size", {{"Brushes/Size", "10"}, {"Brushes/PointNumber", "10"}}, &BrushSpecStru::PointNumber, 10},
      {"a margin beyond the blur kernel and the size",
       {{"Brushes/Size", "10"}, {"Brushes/Bkernel", "3"}, {"Brushes/ROItol", "20"}},
       &BrushSpecStru::ROItol,
       5},
  };
  // Each case names the field that another field limits. With size 7, a thickness of 5 or of 4
  // reads back as 4. With size 10 and kernel 3, a margin of 20 reads back as 5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = StartWith(Path("brush.ini"), c.values);
    EXPECT_EQ(f->BrushSpec.*c.field, c.want);
  }
}

// Every whole percent from 0 to 100 must be saved as exactly that number after passing through a
// float.
TEST_F(ShellTest, PercentFractionsRoundTripForEveryWholePercent) {
  for (int v = 0; v <= 100; ++v) {
    // The same float(v * 0.01) the reader uses is stored, so the test shows the save turns it back
    // into v with no rounding drift.
    form->BrushSpec.Sizevary = float(v * 0.01);
    form->BumpSpec.Scale = float(v * 0.01);
    form->SaveSettings();
    // A fresh QSettings opened after the save sees what reached the file.
    QSettings s(form->SettingsPath, QSettings::IniFormat);
    ASSERT_EQ(s.value("Brushes/Sizevary").toString(), QString::number(v));
    ASSERT_EQ(s.value("Bumping/Scale").toString(), QString::number(v));
  }
  // Scale 250 is read as 2.5, so Bumping/Scale accepts percents past 100. FallFraction is filled
  // from the key FallFact.
  auto f = StartWith(Path("f.ini"), {{"Brushes/Sizevary", "10"}, {"Bumping/Scale", "250"}, {"Brushes/FallFact", "30"}});
  EXPECT_FLOAT_EQ(f->BrushSpec.Sizevary, 0.10f);
  EXPECT_FLOAT_EQ(f->BumpSpec.Scale, 2.5f);
  EXPECT_DOUBLE_EQ(f->BrushSpec.FallFraction, 0.30);
}

TEST_F(ShellTest, FontStylesAreOnlyAdded) {
  auto f = StartWith(Path("font.ini"), {{"Font/Name", "DejaVu Sans"}, {"Font/Size", "14"}, {"Font/Bold", "1"}, {"Font/Italic", "1"}});
  EXPECT_EQ(f->FontDialogFont.family(), "DejaVu Sans");
  EXPECT_EQ(f->FontDialogFont.pointSize(), 14);
  EXPECT_TRUE(f->FontDialogFont.bold());
  EXPECT_TRUE(f->FontDialogFont.italic());
  // Bold is set on the form's font, then the file is made to say 0 for it.
  f->FontDialogFont.setBold(true);
  {
    // The block closes the QSettings, so the 0 is on disk before LoadSettings reads it.
    QSettings s(Path("font.ini"), QSettings::IniFormat);
    s.setValue("Font/Bold", "0");
  }
  // A stored 0 does not clear a style the font already has: bold stays on after the reload.
  f->LoadSettings();
  EXPECT_TRUE(f->FontDialogFont.bold());
}

TEST_F(ShellTest, BrowseFollowsTheOpenFolderJustRead) {
  // Only the open folder is stored; the browse folder takes the same value, and the user folder
  // keeps its default ending in /userdef.
  auto f = StartWith(Path("b.ini"), {{"Directory/ImageOpen", "/srv/pictures"}});
  EXPECT_EQ(f->OpenDir, "/srv/pictures");
  EXPECT_EQ(f->DirectorySpec.Browse, "/srv/pictures");
  EXPECT_TRUE(f->DirectorySpec.ImageUser.endsWith("/userdef"));
}

// The folders a user fills lie in the program's own folder among the user's
// data, ~/.local/share/Calvorine_24, as the program names itself at start;
// a folder already stored stays where it is. The help lies beside the
// executable.
TEST_F(ShellTest, TheDefaultFoldersLieInTheProgramsDataFolder) {
  // The constructor saves the application name, organization name and XDG_DATA_HOME. The
  // destructor puts them back even if an ASSERT leaves the test early, so later tests see the old
  // values.
  struct Restore {
    QString app = QCoreApplication::applicationName(), org = QCoreApplication::organizationName();
    // A separate flag tells an unset variable from one set to an empty value, so the destructor
    // can unset it rather than set it empty.
    bool dataSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    QByteArray data = qgetenv("XDG_DATA_HOME");
    ~Restore() {
      QCoreApplication::setApplicationName(app);
      QCoreApplication::setOrganizationName(org);
      if (dataSet)
        qputenv("XDG_DATA_HOME", data);
      else
        qunsetenv("XDG_DATA_HOME");
    }
  } restore;
  QCoreApplication::setApplicationName("Calvorine_24");
  QCoreApplication::setOrganizationName("Calvorine_24");
  // Pointing XDG_DATA_HOME into the test folder makes the user data folder Path("data") followed
  // by the application name, which base expects.
  qputenv("XDG_DATA_HOME", QFile::encodeName(Path("data")));

  auto fresh = StartWith(Path("fresh.ini"), {});
  const QString base = Path("data") + "/Calvorine_24/";
  const DirectorySpecStru& d = fresh->DirectorySpec;
  EXPECT_EQ(d.ImageUser, base + "userdef");
  EXPECT_EQ(d.TutorHtml, base + "htmtutor");
  EXPECT_EQ(d.Tiles, base + "tiles");
  EXPECT_EQ(d.Textures, base + "textures");
  // The help file is built from the executable's folder, not from the data folder.
  EXPECT_EQ(fresh->HelpFile, QCoreApplication::applicationDirPath() + "/c24help");

  // A stored folder is kept as written, even a path holding the application name twice; it is not
  // rebuilt from the data folder.
  const QString stored = "/srv/old/Calvorine_24/Calvorine_24/userdef";
  auto kept = StartWith(Path("kept.ini"), {{"Directory/ImageUser", stored}});
  EXPECT_EQ(kept->DirectorySpec.ImageUser, stored);
}

TEST_F(ShellTest, CloseWritesEveryValueAsAString) {
  form->FPick = {0x336699};
  form->SplitColor(form->FPick);
  form->BrushSpec.Size = 33;
  form->BrushSpec.Blur = true;
  form->UndoSpec.MaxBuff = 7;
  form->NewImageSpec.Width = 640;
  form->NewImageSpec.ColorIndex = 1;
  form->ScrollItem->setChecked(true);
  form->SetToolPanelRight(false);
  form->ImageIOParams.jpegQuality = 91;
  const QString png = WritePng("recent.png", 3, 3);
  // Opening an image puts it on the recent-file list, which the close writes as MRU Items/F0.
  ASSERT_TRUE(form->OpenImageFile(png, true));
  // FormClose returns true and saves the settings; the checks read the file afterwards.
  ASSERT_TRUE(form->FormClose());
  {
    QSettings s(form->SettingsPath, QSettings::IniFormat);
    // A colour is written as a decimal string, not as hex.
    EXPECT_EQ(s.value("Colors/FPick").toString(), QString::number(0x336699));
    EXPECT_EQ(s.value("Brushes/Blur").toString(), "1");
    EXPECT_EQ(s.value("Brushes/Invert").toString(), "0");
    EXPECT_EQ(s.value("View/ToolsRight").toString(), "0");
    // The fraction is not saved under its field's name; the read test above shows it comes from
    // Brushes/FallFact.
    EXPECT_FALSE(s.contains("Brushes/FallFraction"));
    EXPECT_EQ(s.value("MRU Items/F0").toString(), png);
  }
}

TEST_F(ShellTest, SettingsSurviveARestart) {
  form->FPick = {0x336699};
  form->BrushSpec.Size = 33;
  form->UndoSpec.MaxBuff = 7;
  form->NewImageSpec.Width = 640;
  form->ImageIOParams.jpegQuality = 91;
  form->ScrollItem->setChecked(true);
  form->SetToolPanelRight(false);
  const QString png = WritePng("recent.png", 3, 3);
  ASSERT_TRUE(form->OpenImageFile(png, true));
  // It is set again after the open, so the close writes 91 even if opening the image changed it.
  form->ImageIOParams.jpegQuality = 91;
  ASSERT_TRUE(form->FormClose());
  // A second window over the same file stands for the restart.
  auto f = std::make_unique<TBrevantForm>();
  f->SettingsPath = form->SettingsPath;
  f->FormActivate();
  EXPECT_EQ(f->FPick.Color, 0x336699u);
  // R is expected to be the low byte of the stored colour, 0x99.
  EXPECT_EQ(f->FPick.R, 0x99);
  EXPECT_EQ(f->BrushSpec.Size, 33);
  EXPECT_EQ(f->UndoSpec.MaxBuff, 7);
  EXPECT_EQ(f->NewImageSpec.Width, 640);
  // The saved JPEG quality fills both the file-format field and the image-IO parameter.
  EXPECT_EQ(f->file_formats.JPEG_Quality, 91);
  EXPECT_EQ(f->ImageIOParams.jpegQuality, 91);
  EXPECT_TRUE(f->ScrollItem->isChecked());
  EXPECT_FALSE(f->ToolPanelRight());
  ASSERT_EQ(f->MRUList->Items().size(), 1);
  EXPECT_EQ(f->MRUList->Items()[0], png);
}

TEST_F(ShellTest, ADamagedSettingsFileStartsWithDefaults) {
  const QString p = Path("damaged.ini");
  QFile file(p);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The length is passed explicitly because the data starts with a NUL byte; a plain C-string
  // write would stop there.
  file.write("\x00\xff[Brushes\nSize=\x01\x02\nStyle==9\n[UndoBuffer]\nMaxBuff=1e99\n", 52);
  file.close();
  auto f = std::make_unique<TBrevantForm>();
  f->SettingsPath = p;
  f->FormActivate();
  // None of the damaged entries is taken; each field falls back to its default.
  EXPECT_EQ(f->BrushSpec.Size, 10);
  EXPECT_EQ(f->UndoSpec.MaxBuff, 5);
  EXPECT_EQ(f->NewImageSpec.Width, 400);
}

// Settings that cannot be written at the close (a full disk, a path that
// cannot be made) are reported with the file's name, and the close goes on.
// The file-size limit stands in for the full disk: it stops root too. A
// damaged file is no failure as long as it is replaced.
TEST_F(ShellTest, SettingsThatCannotBeWrittenAreReportedAndTheCloseGoesOn) {
  // A folder standing at the settings path means the file cannot be opened for writing.
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
  // An ordinary file named "plain" means plain/settings.ini cannot have its folder created.
  QFile plain(Path("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.write("x");
  plain.close();
  struct Case {
    const char* name;
    QString path;
    bool damaged;   // the file holds garbage before the close
    bool diskFull;  // nothing can grow past a few bytes during the close
    bool reported;
  };
  const Case cases[] = {
      {"a writable file", Path("fine.ini"), false, false, false},
      {"a damaged file, replaced", Path("damaged.ini"), true, false, false},
      {"the path is a folder", Path("folder.ini"), false, false, true},
      {"a file stands where the folder should", Path("plain/settings.ini"), false, false, true},
      {"a full disk", Path("full.ini"), false, true, true},
      {"a damaged file on a full disk", Path("damaged-full.ini"), true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.damaged) {
      QFile file(c.path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("[Brushes\nSize=\x01\x02\n[[[\n");  // the store reads this as a format error
      file.close();
    }
    auto f = std::make_unique<TBrevantForm>();
    f->SettingsPath = c.path;
    std::vector<MessageRequest> seen;
    f->Messages = [&](const MessageRequest& r) {
      seen.push_back(r);
      return MessageAnswer::Ok;
    };
    f->FormActivate();
    f->NewImageSpec.Width = 20;
    f->NewImageSpec.Height = 10;
    // A page is opened so the close has something to close, and the test can check that the close
    // finished.
    ASSERT_TRUE(f->NewImagePage("Untitled1.bmp", true));
    // Messages from the start, such as the damaged file being read, are dropped; only those from
    // the close are counted.
    seen.clear();

    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignoring it makes the
    // write fail with an error instead.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    if (c.diskFull) {
      rlimit small = saved;
      // 64 bytes is too small for the settings, so the save fails part way through.
      small.rlim_cur = 64;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    const bool closed = f->FormClose();
    // The limit and the handler are restored before any check, so a failed ASSERT cannot leave
    // them in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(closed);
    // The page is gone even when the save failed.
    EXPECT_EQ(f->PaintBook->count(), 0) << "the close must go on";
    int errors = 0;
    for (const MessageRequest& r : seen) {
      // Only messages with this code are counted as save errors; others pass through.
      if (r.code != msgCount) continue;
      ++errors;
      EXPECT_TRUE(r.text.contains(c.path)) << r.text.toStdString();
      EXPECT_EQ(r.kind, MessageKind::Error);
    }
    // A failure is reported once, not once per value.
    EXPECT_EQ(errors, c.reported ? 1 : 0);
    // A write that succeeded must leave a file QSettings reads without error, even where a damaged
    // file was replaced.
    if (!c.reported) {
      QSettings back(c.path, QSettings::IniFormat);
      EXPECT_EQ(back.status(), QSettings::NoError);
      EXPECT_EQ(back.value("New_Image/Width").toString(), "20");
    }
  }
}

TEST_F(ShellTest, TheRecentFileListReopensAndKeepsItsItems) {
  const QString a = WritePng("a.png", 2, 2), b = WritePng("b.png", 2, 2);
  ASSERT_TRUE(form->OpenImageFile(a, true));
  ASSERT_TRUE(form->OpenImageFile(b, true));
  // Opening a again moves it to the front without adding a second entry.
  ASSERT_TRUE(form->OpenImageFile(a, true));
  ASSERT_EQ(form->MRUList->Items(), QStringList({a, b}));
  // A click on a list entry opens that file again as a new page: the three opens before make four
  // pages. The file moves to the front.
  form->MRUList->OnClick(b);
  EXPECT_EQ(form->PaintBook->count(), 4);
  EXPECT_EQ(form->MRUList->Items(), QStringList({b, a}));
  const QString longPath = "/" + QString(80, 'x') + "/name.png";
  // A long path is shortened to exactly the caption width.
  EXPECT_EQ(RecentFiles::Caption(longPath).size(), RecentFiles::kCaptionWidth);
}

// The list filled past its length: the file opened longest ago leaves and
// the others keep their order, newest first; reopening a listed file moves it
// to the front and drops nothing; a restart reads back the same list.
TEST_F(ShellTest, TheRecentFileListDropsTheOldestPastItsLength) {
  for (int length : {1, 4, 7}) {
    SCOPED_TRACE(testing::Message() << "length " << length);
    const QString ini = Path(QString("recent%1.ini").arg(length));
    // The stored length sets how many entries the list keeps.
    auto f = StartWith(ini, {{"Misc_Params/RUF_Value", QString::number(length)}});
    QStringList opened;
    // length + 1 files are opened, so the first one falls off. For length 4, files 0..4 leave the
    // list as 4, 3, 2, 1.
    for (int i = 0; i <= length; ++i) {
      opened << WritePng(QString("recent%1.png").arg(i), 2, 2);
      ASSERT_TRUE(f->OpenImageFile(opened.last(), true));
    }
    QStringList expected;
    for (int i = length; i >= 1; --i) expected << opened[i];
    EXPECT_EQ(f->MRUList->Items(), expected);
    // The oldest entry still listed is reopened and moves to the front: 1, 4, 3, 2. Nothing is
    // dropped.
    const QString oldest = expected.takeLast();
    expected.prepend(oldest);
    ASSERT_TRUE(f->OpenImageFile(oldest, true));
    EXPECT_EQ(f->MRUList->Items(), expected);
    ASSERT_TRUE(f->FormClose());
    // A new window over the same file reads back the list as the close saved it.
    auto again = std::make_unique<TBrevantForm>();
    again->SettingsPath = ini;
    again->FormActivate();
    EXPECT_EQ(again->MRUList->Items(), expected);
  }
}

TEST_F(ShellTest, FileFormatOptionsMapBothWaysAndIgnoreUnknownValues) {
  auto f = StartWith(Path("ff.ini"), {{"File_Formats/JPEG_ColorSpace", "2"},
                                      {"File_Formats/TIFF_Compression", "5"},
                                      {"File_Formats/PNG_Filter", "2"},
                                      {"File_Formats/BMP_Version", "3"},
                                      {"File_Formats/GIF_Version", "GIF87a"}});
  EXPECT_EQ(f->ImageIOParams.jpegColorSpace, 2);
  // Stored TIFF compression 5 maps to the LZW constant, and BMP version 3 maps to the OS/2 flag.
  EXPECT_EQ(f->ImageIOParams.tiffCompression, imagefile::kTiffLzw);
  EXPECT_EQ(f->ImageIOParams.pngFilter, 2);
  EXPECT_TRUE(f->ImageIOParams.bmpOs2);
  EXPECT_EQ(f->ImageIOParams.gifVersion, "GIF87a");
  // A value outside its list leaves the other side as it is, both ways.
  f->file_formats.TIFF_Compression = 9;
  f->FileFormatsToParams();
  EXPECT_EQ(f->ImageIOParams.tiffCompression, imagefile::kTiffLzw);
  f->ImageIOParams.tiffCompression = imagefile::kTiffDeflate;
  // The parameters now say Deflate, yet the stored 9 is asserted to survive the sync back.
  f->FileFormatsFromParams();
  EXPECT_EQ(f->file_formats.TIFF_Compression, 9);
  f->ImageIOParams.jpegColorSpace = 2;
  f->FileFormatsFromParams();
  EXPECT_EQ(f->file_formats.JPEG_ColorSpace, 2);
  // A BMP version of 3 survives the sync back while the OS/2 flag is set.
  EXPECT_EQ(f->file_formats.BMP_Version, 3);  // OS/2 2.x stays OS/2 2.x
}
