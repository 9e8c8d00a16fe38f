// New, open, save, save as and revert as the user meets them.
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTabWidget>
#include <functional>
#include <optional>

#include "ShellFixture.h"
#include "forms/BrowseForm.h"
#include "forms/PickerForm.h"
#include "platform/BudgetScope.h"
#include "platform/FileTraps.h"
#include "platform/MetafileBytes.h"
#include "platform/imagefile/Metafile.h"
#include "shell/Startup.h"
#include "shell/Userfiles.h"

namespace {

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A new-image dialog that answers by itself.
struct ScriptedDialog : QDialog {
  explicit ScriptedDialog(bool ok) : ok_(ok) {}
  int exec() override { return ok_ ? Accepted : Rejected; }
  bool ok_;
};

}  // namespace

TEST_F(ShellTest, TheUntitledCounterRisesOnlyWithANewPage) {
  std::deque<bool> outcomes = {true, false, true};
  form->DialogFactory = [&](DialogCode code) -> std::unique_ptr<QDialog> {
    EXPECT_EQ(code, dlgNewImage);
    bool ok = outcomes.front();
    outcomes.pop_front();
    return std::make_unique<ScriptedDialog>(ok);
  };
  form->NewCommand();
  form->NewCommand();
  form->NewCommand();
  ASSERT_EQ(form->PaintBook->count(), 2);
  EXPECT_EQ(form->Documents[0].FilePath, "Untitled1.bmp");
  EXPECT_EQ(form->Documents[0].UntitledNumber, 1);
  EXPECT_EQ(form->Documents[1].FilePath, "Untitled2.bmp");
  EXPECT_TRUE(form->Documents[1].Untitled);
  EXPECT_EQ(form->DocTable.UntitledCounter, 3);
}

TEST_F(ShellTest, SavingWithoutAnImageSaysSo) {
  form->SaveCommand(false);
  EXPECT_EQ(CountShown(msgNothingToSave), 1);
}

TEST_F(ShellTest, SavingAnUntitledImageAlwaysAsksForANameAndTitlesIt) {
  NewBlank();
  fileNames = {Path("first.png")};
  form->SaveCommand(false);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(dialogs[0].save);
  EXPECT_EQ(dialogs[0].proposed, "Untitled1.bmp");
  EXPECT_TRUE(QFileInfo::exists(Path("first.png")));
  EXPECT_FALSE(form->CurDoc->Untitled);
  EXPECT_EQ(form->CurDoc->FilePath, Path("first.png"));
  EXPECT_EQ(form->PaintBook->tabText(0), "first.png");
  EXPECT_EQ(form->windowTitle(), "Calvorine_24  - " + Path("first.png"));
}

TEST_F(ShellTest, SavingATitledImageAsksFirstAndNoLeavesTheFile) {
  const QString p = WritePng("t.png", 8, 8);
  ASSERT_TRUE(form->OpenImageFile(p, true));
  const QByteArray before = Bytes(p);
  FillPlane(form->CurrentDoc.BackupBmp, 3);
  answers = {MessageAnswer::No};
  form->SaveCommand(false);
  EXPECT_EQ(CountShown(msgSaveChanges), 1);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(Bytes(p), before);
  form->SaveCommand(false);  // Yes
  EXPECT_NE(Bytes(p), before);
  QImage back(p);
  EXPECT_EQ(back.pixelColor(4, 4), QColor(3, 3, 3));
}

TEST_F(ShellTest, TheFileReceivesTheCommittedPicture) {
  NewBlank(6, 6);
  FillPlane(form->CurrentDoc.BackupBmp, 80);   // committed
  FillPlane(form->CurrentDoc.ImageBmp, 200);   // painted, not committed
  fileNames = {Path("c.bmp")};
  form->SaveCommand(true);
  QImage back(Path("c.bmp"));
  ASSERT_FALSE(back.isNull());
  EXPECT_EQ(back.pixelColor(0, 0), QColor(80, 80, 80));
}

TEST_F(ShellTest, AFailedSaveIsReportedAndChangesNothing) {
  const QString p = WritePng("keep.png", 5, 5);
  ASSERT_TRUE(form->OpenImageFile(p, true));
  const QByteArray before = Bytes(p);
  // A folder that does not exist cannot take the file.
  fileNames = {Path("missing/sub/out.png")};
  shown.clear();
  form->SaveCommand(true);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, MessageKind::Error);
  EXPECT_EQ(form->CurDoc->FilePath, p);
  EXPECT_FALSE(form->CurDoc->Untitled);
  // An unknown extension fails the same way, and the old file stays whole.
  fileNames = {Path("keep.xyz")};
  form->SaveCommand(true);
  EXPECT_EQ(form->CurDoc->FilePath, p);
  EXPECT_EQ(Bytes(p), before);
}

// A write-protected file in a writable folder is not replaced behind its
// owner's back (root included): the save is reported as failed and the file
// keeps its bytes and its mode.
TEST_F(ShellTest, SavingOverAWriteProtectedFileIsAFailedSave) {
  const QString p = WritePng("locked.png", 5, 5);
  ASSERT_TRUE(form->OpenImageFile(p, true));
  const QByteArray before = Bytes(p);
  const auto readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;  // mode 444
  // The mode bits alone: the "user" flags say what this user may do, and root may do all.
  const auto modeOf = [](const QString& path) {
    return QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
  };
  ASSERT_TRUE(QFile::setPermissions(p, readOnly));
  FillPlane(form->CurrentDoc.BackupBmp, 3);
  struct Way {
    const char* name;
    bool saveAs;
  };
  for (const Way& w : {Way{"save", false}, Way{"save as over it", true}}) {
    SCOPED_TRACE(w.name);
    shown.clear();
    fileNames = {p};
    form->SaveCommand(w.saveAs);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().kind, MessageKind::Error);
    EXPECT_TRUE(shown.back().text.startsWith("Save error")) << shown.back().text.toStdString();
    EXPECT_EQ(Bytes(p), before);
    EXPECT_EQ(modeOf(p), readOnly);
    EXPECT_EQ(form->CurDoc->FilePath, p);
  }
}

TEST_F(ShellTest, RevertOfAnUntitledImageUsesTheNewImageColourOfNow) {
  NewBlank(5, 5);
  form->NewImageSpec.Color = 0x0000FF;  // red, chosen after the image was made
  FillPlane(form->CurrentDoc.ImageBmp, 9);
  form->CurrentDoc.MaskBmp->Fill(4);
  form->SaveUndo();
  form->RevertCommand();
  EXPECT_EQ(CountShown(msgConfirmRevert), 1);
  const uint8_t* px = form->CurrentDoc.BackupBmp->Row(2);
  EXPECT_EQ(std::tuple(px[0], px[1], px[2]), std::tuple(0, 0, 255));
  EXPECT_EQ(form->CurrentDoc.MaskBmp->Row(2)[2], 0);
  EXPECT_EQ(form->UndoRings[form->DocTable.CurrentSlot].Count, 1);  // undo stays
}

TEST_F(ShellTest, RevertOfATitledImageReloadsItAndKeepsUndo) {
  const QString p = WritePng("r.png", 7, 3, Qt::green, Qt::green);
  ASSERT_TRUE(form->OpenImageFile(p, true));
  form->SaveUndo();
  FillPlane(form->CurrentDoc.ImageBmp, 1);
  form->CommitImage();
  answers = {MessageAnswer::Cancel};
  form->RevertCommand();
  EXPECT_EQ(form->CurrentDoc.ImageBmp->Row(0)[1], 1);
  form->RevertCommand();
  EXPECT_EQ(form->CurrentDoc.ImageBmp->Row(0)[1], 255);
  EXPECT_EQ(form->CurrentDoc.BackupBmp->Row(0)[1], 255);
  EXPECT_EQ(form->PaintBook->count(), 1);
  EXPECT_EQ(form->UndoRings[form->DocTable.CurrentSlot].Count, 1);
  form->Undo();
  EXPECT_EQ(form->CurrentDoc.ImageBmp->Row(0)[1], 255);
}

TEST_F(ShellTest, MenuTagsReachTheFileCommands) {
  fileNames = {WritePng("m.png", 4, 4)};
  form->SettingsClick(2);
  EXPECT_EQ(form->PaintBook->count(), 1);
  form->SettingsClick(8);
  EXPECT_EQ(form->PaintBook->count(), 0);
  form->SettingsClick(3);  // no image: nothing, not even a message
  EXPECT_EQ(CountShown(msgNothingToSave), 0);
}

// A document holds two colour planes and two masks; a picture whose
// document would pass the memory budget is refused with message 6 before
// they are made, though its own plane alone would fit.
TEST_F(ShellTest, APictureWhoseDocumentWouldPassTheBudgetIsNotOpened) {
  const QString png = WritePng("big.png", 100, 100);  // a 30,000-byte plane, 80,000 for the document
  const int pages = form->PaintBook->count();
  {
    BudgetScope budget(60'000);
    EXPECT_FALSE(form->OpenImageFile(png, true));
    EXPECT_EQ(form->PaintBook->count(), pages);
    EXPECT_EQ(CountShown(msgWrongFormat), 1);
    EXPECT_LE(budget.Peak(), 60'000);
  }
  BudgetScope budget(100'000);
  EXPECT_TRUE(form->OpenImageFile(png, true));
  EXPECT_EQ(form->PaintBook->count(), pages + 1);
}

// A metafile opens like any picture and reverts to its file, but the program
// writes no metafiles: Save asks for a new name (a bitmap by default) and
// never writes over the metafile, not even when given its name.
TEST_F(ShellTest, AMetafilePageRevertsToItsFileAndIsSavedOnlyUnderAnotherName) {
  using metafiles::Box;
  const metafiles::Colour blue{0x20, 0x80, 0xE0};
  const std::pair<const char*, metafiles::Bytes> files[] = {
      {"clip.wmf", metafiles::Wmf{{0, 0, 80, 40}, {20, 10, 60, 30}, blue, 96, {0, 0, 80, 40}}.Make()},
      {"clip.emf", metafiles::Emf{{0, 0, 79, 39}, {20, 10, 60, 30}, blue}.Make()},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const QString path = Path(name);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    f.close();
    const QByteArray before = Bytes(path);
    ASSERT_TRUE(form->OpenImageFile(path, true));
    ASSERT_EQ(form->CurDoc->Width, 80);
    ASSERT_EQ(form->CurDoc->Height, 40);
    const auto pixel = [&] {
      const uint8_t* p = form->CurrentDoc.BackupBmp->PictureRow(20) + 40 * 3;
      return QColor(p[2], p[1], p[0]);
    };
    EXPECT_EQ(pixel(), QColor(blue.r, blue.g, blue.b));

    FillPlane(form->CurrentDoc.ImageBmp, 7);
    form->CommitImage();
    form->RevertCommand();
    EXPECT_EQ(pixel(), QColor(blue.r, blue.g, blue.b));

    FillPlane(form->CurrentDoc.BackupBmp, 7);
    shown.clear();
    dialogs.clear();
    fileNames = {path};
    form->SaveCommand(false);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].proposed, "clip.bmp");
    EXPECT_EQ(CountShown(msgSaveChanges), 0);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.back().text.startsWith("Save error")) << shown.back().text.toStdString();
    EXPECT_EQ(Bytes(path), before);

    const QString copy = Path(QString(name) + ".png");
    fileNames = {copy};
    form->SaveCommand(false);
    EXPECT_EQ(Bytes(path), before);
    EXPECT_EQ(form->CurDoc->FilePath, copy);
    EXPECT_EQ(QImage(copy).pixelColor(40, 20), QColor(7, 7, 7));
  }
}

TEST_F(ShellTest, ADamagedMetafileIsRefusedWithMessage6AndLeavesNoPage) {
  metafiles::Bytes bytes = metafiles::Emf{{0, 0, 79, 39}, {20, 10, 60, 30}, {1, 2, 3}}.Make();
  bytes.resize(bytes.size() - 20);
  QFile f(Path("cut.emf"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
  f.close();
  EXPECT_FALSE(form->OpenImageFile(Path("cut.emf"), true));
  EXPECT_EQ(CountShown(msgWrongFormat), 1);
  EXPECT_EQ(form->PaintBook->count(), 0);
}

namespace {

// A metafile whose renderer is busy for far longer than the limits of the
// tests below: its whole picture filled thousands of times.
metafiles::Bytes SlowMetafile() {
  return metafiles::Wmf{{0, 0, 2000, 2000}, {0, 0, 2000, 2000}, {1, 2, 3}, 96, {0, 0, 2000, 2000}, 5000}.Make();
}

void WriteBytes(const QString& path, const metafiles::Bytes& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

// The time limit of the metafile renderer for the length of a test.
struct RenderTimeLimit {
  explicit RenderTimeLimit(int ms) { imagefile::metafile::SetRenderTimeLimitForTesting(ms); }
  ~RenderTimeLimit() { imagefile::metafile::SetRenderTimeLimitForTesting(0); }
};

}  // namespace

// While a metafile's renderer works in its own process the window answers:
// its events are handled, the progress shows in the status bar, and input
// other than Esc is held back (a second Open does not start). When the
// time limit ends the renderer, the user is told so, not that the format is
// wrong, and the page made for the file goes.
TEST_F(ShellTest, AMetafileRendererPastItsTimeLimitIsReportedAsSuchWhileTheWindowAnswers) {
  const RenderTimeLimit limit(500);
  form->show();
  const QString path = Path("slow.wmf");
  WriteBytes(path, SlowMetafile());
  // What the status bar shows whenever the window handles its events.
  QStringList during;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    during << form->StatusText(0);
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
  });
  watch.start(50);
  EXPECT_FALSE(form->OpenImageFile(path, true));
  watch.stop();
  EXPECT_FALSE(during.filter(QRegularExpression("^Working \\.\\.\\. 0 %    \\d+ sec$")).isEmpty())
      << during.join(" | ").toStdString();
  EXPECT_TRUE(dialogs.empty()) << "a command ran during the drawing";
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text.toStdString(), RenderTooSlowText(0.5).toStdString());
  EXPECT_EQ(shown[0].text.toStdString(), "Image error: The picture's renderer did not finish in time (0.5 s)!");
  EXPECT_EQ(form->PaintBook->count(), 0);
  EXPECT_FALSE(form->StatusText(0).startsWith("Working"));
}

// A renderer ended at its memory limit is reported as such, not as a wrong
// format, and the page made for the file goes. The picture is small; its
// many records make the renderer's SVG text and document grow past the limit.
TEST_F(ShellTest, AMetafileRendererPastItsMemoryLimitIsReportedAsSuch) {
  imagefile::metafile::SetRenderMemoryForTesting(int64_t(12) << 20);
  auto restore = qScopeGuard([] { imagefile::metafile::SetRenderMemoryForTesting(0); });
  const QString path = Path("many.emf");
  WriteBytes(path, metafiles::Emf{{0, 0, 99, 99}, {10, 10, 20, 20}, {1, 2, 3}, 1920, 1080, 508, 286, 40000}.Make());
  EXPECT_FALSE(form->OpenImageFile(path, true));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text.toStdString(), "Image error: The picture needs more memory than its renderer may use!");
  EXPECT_EQ(shown[0].kind, MessageKind::Error);
  EXPECT_EQ(form->PaintBook->count(), 0);
}

// Esc ends the renderer and changes nothing: an open leaves no page and no
// message, a reload in place keeps the document as it was, and so does the
// command line's file read while the window is built. Esc comes as a key
// tapped while the renderer works (its press and release between two looks
// at the keyboard), long after the progress began.
TEST_F(ShellTest, EscEndsAMetafileRendererAndChangesNothing) {
  // Far beyond what the test waits: only Esc ends these drawings.
  const RenderTimeLimit limit(60'000);
  const QString path = Path("picture.wmf");
  WriteBytes(path, metafiles::Wmf{{0, 0, 80, 40}, {20, 10, 60, 30}, {0x20, 0x80, 0xE0}, 96, {0, 0, 80, 40}}.Make());
  ASSERT_TRUE(form->OpenImageFile(path, true));
  const QByteArray before(reinterpret_cast<const char*>(form->CurrentDoc.BackupBmp->PictureRow(20)), 80 * 3);
  WriteBytes(path, SlowMetafile());
  int taps = 0;
  auto tapEscSoon = [&](QWidget* window) {
    QTimer::singleShot(400, window, [&taps, window] {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(window, &press);
      QCoreApplication::sendEvent(window, &release);
      ++taps;
    });
  };
  form->show();
  shown.clear();
  tapEscSoon(form.get());
  EXPECT_FALSE(form->OpenImageFile(path, true));
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(form->PaintBook->count(), 1);
  EXPECT_TRUE(shown.empty()) << shown.front().text.toStdString();

  tapEscSoon(form.get());
  EXPECT_FALSE(form->OpenImageFile(path, false));
  EXPECT_EQ(taps, 2);
  EXPECT_TRUE(shown.empty()) << shown.front().text.toStdString();
  ASSERT_EQ(form->PaintBook->count(), 1);
  EXPECT_EQ(form->CurDoc->Width, 80);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(form->CurrentDoc.BackupBmp->PictureRow(20)), 80 * 3), before);

  TBrevantForm started;
  started.Messages = form->Messages;
  started.SettingsPath = form->SettingsPath;
  started.CommandLineFile = path;
  startup::ReadAhead(path);
  tapEscSoon(&started);
  started.FormActivate();
  EXPECT_EQ(taps, 3);
  EXPECT_EQ(started.PaintBook->count(), 0);
  EXPECT_TRUE(shown.empty()) << shown.front().text.toStdString();
}

// A name that leads to a FIFO or a folder is refused at once, whichever way
// it is opened: a FIFO with no writer would otherwise hold the window. The
// name is a picture until the way has listed or opened it, then the picture
// makes room for the FIFO or the folder.
TEST_F(ShellTest, EveryWayOfOpeningRefusesAFifoOrAFolderAtOnce) {
  const QString picture = WritePng("picture.png", 6, 4);
  std::unique_ptr<TBrevantForm> started;
  auto startWith = [&](const QString& path, bool readAhead) {
    started = std::make_unique<TBrevantForm>();
    started->Messages = form->Messages;
    started->SettingsPath = form->SettingsPath;
    started->CommandLineFile = path;
    if (readAhead) startup::ReadAhead(path);
    started->FormActivate();
  };
  // No page more (a failed revert keeps its page) and message 6.
  auto noPageAndSixShown = [&](int pagesBefore) {
    EXPECT_EQ(form->PaintBook->count(), pagesBefore);
    EXPECT_EQ(CountShown(msgWrongFormat), 1);
  };
  QString userDescription;
  const struct {
    const char* name;
    const char* leaf;
    std::function<void(const QString& path)> before, open;
    std::function<void(int pagesBefore)> refused;
  } ways[] = {
      {"the command line, read while the window is built", "pick.png", [](const QString&) {},
       [&](const QString& p) { startWith(p, true); },
       [&](int) {
         EXPECT_EQ(started->PaintBook->count(), 0);
         EXPECT_EQ(CountShown(msgWrongFormat), 1);
       }},
      {"the command line, read at the open", "pick.png", [](const QString&) {},
       [&](const QString& p) { startWith(p, false); },
       [&](int) {
         EXPECT_EQ(started->PaintBook->count(), 0);
         EXPECT_EQ(CountShown(msgWrongFormat), 1);
       }},
      {"Open", "pick.png", [](const QString&) {},
       [&](const QString& p) {
         fileNames = {p};
         form->OpenCommand();
       },
       noPageAndSixShown},
      {"the recent-file list", "pick.png", [](const QString&) {}, [&](const QString& p) { form->MRUList->OnClick(p); },
       noPageAndSixShown},
      {"the browser", "pick.png",
       [&](const QString& p) {
         form->SettingsClick(93);
         form->BrowseForm->SelectFolder(QFileInfo(p).path());
         while (form->BrowseForm->LoadStep()) {
         }
         ASSERT_EQ(form->BrowseForm->Thumbs->rowCount(), 1);
       },
       [&](const QString&) {
         form->BrowseForm->MView->setCurrentIndex(form->BrowseForm->Thumbs->index(0));
         form->BrowseForm->MViewDblClick();
       },
       noPageAndSixShown},
      {"Revert", "pick.png", [&](const QString& p) { ASSERT_TRUE(form->OpenImageFile(p, true)); },
       [&](const QString&) { form->RevertCommand(); }, noPageAndSixShown},
      {"the tile picker", "pick.jpg",
       [&](const QString& p) {
         form->DirectorySpec.Tiles = QFileInfo(p).path();
         form->BackForm->show();
         form->BackForm->Reload_btn->click();
         ASSERT_EQ(form->BackForm->MView1->count(), 1);
       },
       [&](const QString&) {
         form->BackForm->MView1->item(0)->setSelected(true);
         form->BackForm->OK_btn->click();
       },
       [&](int) { EXPECT_EQ(form->TileBmp, nullptr); }},
      {"a user parameter file", "pick.F33", [](const QString&) {},
       [&](const QString& p) { userDescription = LoadUserFile(p, ".F33", true, form->Blocks()); },
       [&](int) { EXPECT_EQ(userDescription, "?"); }},
  };
  for (const bool fifoKind : {true, false})
    for (size_t i = 0; i < std::size(ways); ++i) {
      const auto& way = ways[i];
      SCOPED_TRACE(std::string(way.name) + (fifoKind ? ", a FIFO" : ", a folder"));
      const QString folder = Path(QString("way%1-%2").arg(i).arg(fifoKind));
      ASSERT_TRUE(QDir().mkpath(folder));
      const QString path = folder + "/" + way.leaf;
      ASSERT_TRUE(QFile::copy(picture, path));
      way.before(path);
      ASSERT_TRUE(QFile::remove(path));
      std::optional<FifoWatch> fifo;
      if (fifoKind) {
        fifo.emplace(QFile::encodeName(path).toStdString());
        ASSERT_TRUE(fifo->Made());
      } else {
        ASSERT_TRUE(QDir().mkdir(path));
      }
      const int pages = form->PaintBook->count();
      shown.clear();
      if (fifo)
        fifo->Run([&] { way.open(path); });
      else
        way.open(path);
      EXPECT_FALSE(fifo && fifo->Waited()) << "the open waited for a writer";
      way.refused(pages);
    }
}

// A name relative to the working folder, whichever way it is opened, goes
// into the recent-file list as its full path: so it is written to the
// settings, and "Reopen" finds the file from any other working folder.
TEST_F(ShellTest, EveryWayOfOpeningListsTheFullPathOfARelativeName) {
  const QString work = Path("work"), elsewhere = Path("elsewhere");
  ASSERT_TRUE(QDir().mkpath(work));
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  const QString full = WritePng("work/pick.png", 6, 4);
  const QString ini = Path("recent.ini");
  struct BackHome {
    QString was = QDir::currentPath();
    ~BackHome() { QDir::setCurrent(was); }
  } backHome;
  std::unique_ptr<TBrevantForm> f;
  auto start = [&](const QString& commandLine) {
    QFile::remove(ini);
    f = std::make_unique<TBrevantForm>();
    f->Messages = form->Messages;
    f->FileNameDialog = form->FileNameDialog;
    f->SettingsPath = ini;
    f->CommandLineFile = commandLine;
    f->FormActivate();
  };
  const struct {
    const char* name;
    std::function<void()> open;
  } ways[] = {
      {"the command line", [&] { start("pick.png"); }},
      {"Open",
       [&] {
         start({});
         fileNames = {"pick.png"};
         f->OpenCommand();
       }},
      {"Open, by a way round",
       [&] {
         start({});
         fileNames = {"../elsewhere/../work/./pick.png"};
         f->OpenCommand();
       }},
      // A relative item left in the settings by an older version.
      {"the recent-file list",
       [&] {
         start({});
         f->MRUList->OnClick("pick.png");
       }},
      // Its folder given relative to the working folder.
      {"the browser",
       [&] {
         start({});
         f->DirectorySpec.Browse = ".";
         f->SettingsClick(93);
         ASSERT_NE(f->BrowseForm, nullptr);
         ASSERT_EQ(f->BrowseForm->Thumbs->rowCount(), 1);
         f->BrowseForm->MView->setCurrentIndex(f->BrowseForm->Thumbs->index(0));
         f->BrowseForm->MViewDblClick();
       }},
      {"Revert",
       [&] {
         start({});
         ASSERT_TRUE(f->OpenImageFile("pick.png", true));
         f->MRUList->SetMaxItems(0);  // empties the list
         f->MRUList->SetMaxItems(4);
         f->RevertCommand();
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    shown.clear();
    ASSERT_TRUE(QDir::setCurrent(work));
    way.open();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->PaintBook->count(), 1);
    EXPECT_EQ(f->MRUList->Items(), QStringList{full});
    ASSERT_TRUE(f->FormClose());
    f.reset();
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value("MRU Items/F0").toString(), full);

    ASSERT_TRUE(QDir::setCurrent(elsewhere));
    auto next = std::make_unique<TBrevantForm>();
    next->Messages = form->Messages;
    next->SettingsPath = ini;
    next->FormActivate();
    QMenu* reopen = nullptr;
    for (QAction* a : next->FileMenu->actions())
      if (a->menu() && a->menu()->title() == "Reopen") reopen = a->menu();
    ASSERT_NE(reopen, nullptr);
    ASSERT_EQ(reopen->actions().size(), 1);
    reopen->actions()[0]->trigger();
    EXPECT_EQ(next->PaintBook->count(), 1);
    EXPECT_EQ(next->CurDoc ? next->CurDoc->FilePath : QString(), full);
    EXPECT_EQ(CountShown(msgWrongFormat), 0);
  }
}

// The program writes no metafiles and no icons: saving such a page asks for
// a bitmap, and the dialog opens beside the file, whatever folder the last
// save went to. A page the program can write back keeps to that folder.
TEST_F(ShellTest, SavingAPictureTheProgramDoesNotWriteProposesItsOwnFolder) {
  const QString pictures = Path("pictures"), saves = Path("saves");
  ASSERT_TRUE(QDir().mkpath(pictures));
  ASSERT_TRUE(QDir().mkpath(saves));
  const metafiles::Bytes emf = metafiles::Emf{{0, 0, 39, 19}, {10, 5, 30, 15}, {0x20, 0x80, 0xE0}}.Make();
  QFile clip(pictures + "/clip.emf");
  ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
  clip.write(reinterpret_cast<const char*>(emf.data()), qint64(emf.size()));
  clip.close();
  QImage icon(16, 16, QImage::Format_ARGB32);
  icon.fill(Qt::red);
  ASSERT_TRUE(icon.save(pictures + "/mark.ico", "ICO"));
  WritePng("pictures/plain.png", 8, 6);
  const struct {
    const char* file;
    QString folder;  // where the dialog opens
    QString name;    // the name it proposes
  } cases[] = {
      {"clip.emf", pictures, "clip.bmp"},
      {"mark.ico", pictures, "mark.bmp"},
      {"plain.png", saves, "plain.png"},
  };
  form->FileNameDialog = nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(form->OpenImageFile(pictures + "/" + c.file, true));
    // Save asks for a name only where the file cannot be written back.
    const bool asks = c.folder == pictures;
    for (const int tag : asks ? std::vector<int>{3, 4} : std::vector<int>{4}) {
      SCOPED_TRACE(tag == 3 ? "Save" : "Save As");
      form->SaveDir = saves;
      QString opened = "no dialog", proposed;
      QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        opened = d->directory().absolutePath();
        proposed = d->selectedFiles().value(0);
        d->reject();
      });
      form->SettingsClick(tag);
      EXPECT_EQ(opened, c.folder);
      EXPECT_EQ(proposed, QDir(c.folder).filePath(c.name));
    }
  }
}
