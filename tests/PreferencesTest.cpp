// The preferences dialog, the tutorial box and the About box: what OK
// writes, what the folder buttons write at once, the save dialog's preview,
// and where the links lead.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <functional>
#include <vector>

#include "ShellFixture.h"
#include "forms/AboutForm.h"
#include "forms/GeneralParamsForm.h"

namespace {

// Drives the preferences dialog, the tutorial and About boxes and the save dialog through the
// shell fixture's main window, and checks what each one stores. Each dialog is modal, so a
// zero-delay timer queued before it opens runs the checks once its event loop is up, and those
// checks must end by closing it. Table cases share one window and run in order, so each case sees
// what the one before it stored; the last check reads the saved settings back into a second
// window. Snapshot levels are caught by swapping the window's snapshot encoder for the length of
// one undo save.
class PreferencesTest : public ShellTest {
public:
  // The cases of a table reach the window through the fixture.
  using ShellTest::form;

protected:
  // The dialog as the Preferences command shows it; `act` runs on it once
  // it is up. Returns the dialog's result.
  bool RunPreferences(std::function<void(TGeneralParams&)> act) {
    // The timer fires inside the dialog's own event loop, so the active modal widget is the
    // dialog. A failed assertion returns from this lambda only, before `act` runs.
    QTimer::singleShot(0, [act] {
      auto* d = qobject_cast<TGeneralParams*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      act(*d);
    });
    // Every caller ends `act` by pressing OK or Cancel or by rejecting, which lets ShowDialog
    // return. OK yields true and Cancel or reject yields false.
    return form->ShowDialog(dlgGeneralParams);
  }

public:
  // The PNG level of the next undo snapshot, or -1 when it is not a PNG.
  int NextSnapshotLevel() {
    // Stays -1 when SaveUndo never calls the encoder, as happens with raw snapshots.
    int level = -1;
    // The replacement records the level and still writes a real PNG, so the snapshot that SaveUndo
    // stores stays usable.
    form->SnapshotEncoder = [&level](const Plane& p, int l, std::vector<uint8_t>& out) {
      level = l;
      return imagefile::EncodePng(p, l, out);
    };
    form->SaveUndo();
    // Reset before returning, because `level` is captured by reference and ends with this call.
    form->SnapshotEncoder = nullptr;
    return level;
  }
};

// Each case changes the window, opens the dialog, runs `shown` on it, presses OK and checks the
// result with `after`. The cases depend on each other: the final read-back expects the values the
// earlier cases left.
TEST_F(PreferencesTest, TheControlsShowTheGroupsAndOkWritesThem) {
  struct Case {
    const char* name;
    std::function<void(TBrevantForm&)> before;
    std::function<void(TGeneralParams&)> shown;  // checks and changes
    std::function<void(PreferencesTest&)> after;
  };
  const Case cases[] = {
      {"GIF87a shows as the second item; GIF89a and OK store GIF89a",
       [](TBrevantForm& f) { f.file_formats.GIF_Version = "GIF87a"; },
       [](TGeneralParams& d) {
         // The combo lists GIF89a first and GIF87a second.
         EXPECT_EQ(d.GIFCombo->currentIndex(), 1);
         d.GIFCombo->setCurrentIndex(0);
       },
       [](PreferencesTest& t) {
         EXPECT_EQ(t.form->file_formats.GIF_Version, "GIF89a");
         EXPECT_EQ(t.form->ImageIOParams.gifVersion, "GIF89a") << "the file layer's options follow";
       }},
      {"Ver 1. stores PCX version 1, OS/2 v.2.x stores BMP version 3",
       [](TBrevantForm& f) { f.file_formats.PCX_Version = 5, f.file_formats.BMP_Version = 0; },
       [](TGeneralParams& d) {
         // PCX version 5 shows as "Ver 5." and BMP version 0 as "Win OLD".
         EXPECT_EQ(d.PCXCombo->currentText(), "Ver 5.");
         EXPECT_EQ(d.BMPCombo->currentText(), "Win OLD");
         d.PCXCombo->setCurrentIndex(d.PCXCombo->findText("Ver 1."));
         d.BMPCombo->setCurrentIndex(d.BMPCombo->findText("OS/2 v.2.x"));
       },
       [](PreferencesTest& t) {
         EXPECT_EQ(t.form->file_formats.PCX_Version, 1);
         // The OS/2 entry stores BMP version 3 and also sets the file layer's OS/2 flag.
         EXPECT_EQ(t.form->file_formats.BMP_Version, 3);
         EXPECT_TRUE(t.form->ImageIOParams.bmpOs2);
         EXPECT_EQ(t.form->ImageIOParams.pcxVersion, 1);
       }},
      {"medium PNG stores type 2 and snapshots at level 4", [](TBrevantForm& f) { f.UndoSpec.BufferType = 0; },
       [](TGeneralParams& d) {
         EXPECT_TRUE(d.UndoBMP->isChecked());
         // A click five pixels in from the left, half way down, goes through the radio as a user's
         // click would. The radios are exclusive, so UndoBMP unticks.
         QTest::mouseClick(d.UndoPNG2, Qt::LeftButton, {}, QPoint(5, d.UndoPNG2->height() / 2));
         EXPECT_FALSE(d.UndoBMP->isChecked());
       },
       [](PreferencesTest& t) {
         EXPECT_EQ(t.form->UndoSpec.BufferType, 2);
         // Buffer type 2 gives PNG snapshots at level 4; type 1 in the next case gives level 1.
         EXPECT_EQ(t.NextSnapshotLevel(), 4);
       }},
      {"low PNG stores type 1 and snapshots at level 1", [](TBrevantForm& f) { f.UndoSpec.BufferType = 2; },
       [](TGeneralParams& d) {
         EXPECT_TRUE(d.UndoPNG2->isChecked());
         d.UndoPNG1->setChecked(true);
       },
       [](PreferencesTest& t) {
         EXPECT_EQ(t.form->UndoSpec.BufferType, 1);
         EXPECT_EQ(t.NextSnapshotLevel(), 1);
       }},
      {"a buffer type off the list ticks no radio", [](TBrevantForm& f) { f.UndoSpec.BufferType = 7; },
       [](TGeneralParams& d) {
         // A type of 7 matches none of the three radios, so all of them start unticked.
         EXPECT_FALSE(d.UndoBMP->isChecked() || d.UndoPNG1->isChecked() || d.UndoPNG2->isChecked());
         d.UndoBMP->setChecked(true);
       },
       [](PreferencesTest& t) {
         EXPECT_EQ(t.form->UndoSpec.BufferType, 0);
         EXPECT_EQ(t.NextSnapshotLevel(), -1) << "raw snapshots";
       }},
      {"undo counts and the recent-file length", [](TBrevantForm& f) { f.UndoSpec.MaxBuff = 5, f.RUF_Value = 4; },
       [](TGeneralParams& d) {
         EXPECT_EQ(d.UndoNumber->value(), 5);
         EXPECT_EQ(d.RUFList_ed->value(), 4);
         d.UndoNumber->setValue(3);
         // MaxStrokes is set only here; its stored value is checked after OK and again after the
         // restart.
         d.UndoStrokes->setValue(250);
         d.RUFList_ed->setValue(7);
       },
       [](PreferencesTest& t) {
         EXPECT_EQ(t.form->UndoSpec.MaxBuff, 3);
         EXPECT_EQ(t.form->UndoSpec.MaxStrokes, 250);
         EXPECT_EQ(t.form->RUF_Value, 7);
         EXPECT_EQ(t.form->MRUList->MaxItems(), 4) << "the list takes its new length at the next start";
       }},
  };
  // One blank page serves all the cases.
  NewBlank();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before(*form);
    EXPECT_TRUE(RunPreferences([&c](TGeneralParams& d) {
      c.shown(d);
      QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    }));
    c.after(*this);
  }
  // What OK stored, the settings hold at the next start.
  ASSERT_TRUE(form->SaveSettings());
  // A second window pointed at the same settings file reads them in FormActivate, as it would at a
  // start.
  TBrevantForm next;
  next.SettingsPath = form->SettingsPath;
  next.FormActivate();
  EXPECT_EQ(next.file_formats.GIF_Version, "GIF89a");
  EXPECT_EQ(next.file_formats.PCX_Version, 1);
  EXPECT_EQ(next.file_formats.BMP_Version, 3);
  EXPECT_EQ(next.UndoSpec.MaxStrokes, 250);
  // Only now does the recent-file list take the length 7 that the last case stored.
  EXPECT_EQ(next.MRUList->MaxItems(), 7);
}

// A new number of undo buffers keeps every page's newest snapshots in their
// order, as many as the new number holds: undo after the change, and after
// the snapshots that follow it, steps back through the pictures newest
// first, as far as the number reaches. The change is made on another page.
TEST_F(PreferencesTest, ANewNumberOfUndoBuffersKeepsTheNewestSnapshotsInOrder) {
  struct Case {
    // from and to are the buffer counts before and after the change. saves is the number of
    // snapshots taken first, undone the number of undos before the change, more the number of
    // snapshots after it, and bufferType the snapshot format.
    int from, saves, undone, to, more, bufferType;
  };
  // With {3, 5, 0, 10, 4, 0}, five saves into three buffers leave {3, 4, 5}. Raising the count to
  // ten keeps them, and four more saves make {3, 4, 5, 101, 102, 103, 104}, which undo walks back
  // from 104.
  const Case cases[] = {
      {10, 8, 0, 3, 1, 0},  // lowered while the ring has room
      {10, 8, 2, 3, 2, 1},  // after two undos
      {3, 5, 0, 10, 4, 0},  // raised after the ring wrapped
      {5, 7, 1, 1, 2, 2},   // down to one
      {4, 9, 0, 6, 8, 0},   // raised, then wrapped at the new number
      {6, 4, 0, 6, 1, 0},   // unchanged
  };
  // The first byte of the image's top row. Every snapshot fills the whole plane with one value, so
  // this byte tells which snapshot undo brought back.
  auto pixel = [this] { return int(form->CurrentDoc.ImageBmp->Row(0)[0]); };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.saves << " snapshots in " << c.from << " buffers, " << c.undone
                                    << " undone, then " << c.to << " buffers and " << c.more << " more");
    form->UndoSpec.MaxBuff = c.from;
    form->UndoSpec.BufferType = c.bufferType;
    // The count is set before the page opens, so the page starts under the old number.
    NewBlank(5, 4);
    const int page = form->PaintBook->currentIndex();
    // The pictures undo can still bring back, oldest first.
    std::vector<int> ring;
    // Fills the backup plane with one value, saves it and mirrors the ring in `ring`, dropping the
    // oldest entry once the size passes `limit`.
    auto save = [&](int value, int limit) {
      FillPlane(form->CurrentDoc.BackupBmp, uint8_t(value));
      form->SaveUndo();
      ring.push_back(value);
      if (int(ring.size()) > limit) ring.erase(ring.begin());
    };
    for (int k = 1; k <= c.saves; ++k) save(k, c.from);
    for (int k = 0; k < c.undone; ++k) {
      form->Undo();
      // Each undo takes the newest picture off the model.
      ring.pop_back();
    }
    // The change is made on a second page, so the first page's ring is resized while that page is
    // not current.
    NewBlank(5, 4);
    EXPECT_TRUE(RunPreferences([&c](TGeneralParams& d) {
      d.UndoNumber->setValue(c.to);
      QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(form->UndoSpec.MaxBuff, c.to);
    // Back to the first page, where the checks run.
    form->PaintBook->setCurrentIndex(page);
    // Lowering the count keeps only the newest `to` entries. With {10, 8, 2, 3, 2, 1}, the model
    // {1..6} becomes {4, 5, 6}, and the two later saves turn it into {6, 101, 102}.
    if (int(ring.size()) > c.to) ring.erase(ring.begin(), ring.end() - c.to);
    for (int k = 1; k <= c.more; ++k) save(100 + k, c.to);
    // 250 is none of the saved values, so each undo must visibly change the pixel.
    FillPlane(form->CurrentDoc.BackupBmp, 250);
    // Walking newest first, each undo must bring back the next older value in the model.
    for (auto it = ring.rbegin(); it != ring.rend(); ++it) {
      ASSERT_TRUE(form->UndoItem->isEnabled()) << "before the undo to " << *it;
      form->Undo();
      ASSERT_EQ(pixel(), *it);
    }
    EXPECT_FALSE(form->UndoItem->isEnabled());
    // Undo with the item disabled leaves the oldest picture in place.
    form->Undo();  // beyond the ring: nothing
    EXPECT_EQ(pixel(), ring.front());
    // Closing every page lets the next case start with none open.
    form->CloseAllPages();
  }
}

// The folder button writes its folder into the window at once, so Cancel keeps that folder. The
// typed folder and the GIF change are dropped.
TEST_F(PreferencesTest, CancelKeepsEverythingButAFolderChosenWithItsButton) {
  const QString oldTiles = form->DirectorySpec.Tiles, oldUser = form->DirectorySpec.ImageUser;
  form->file_formats.GIF_Version = "GIF87a";
  std::vector<QString> starts;
  // The picker records where it starts and returns a new tiles folder as if the user chose it.
  form->FolderDialog = [&](const QString& start) {
    starts.push_back(start);
    return Path("mytiles");
  };
  EXPECT_FALSE(RunPreferences([this](TGeneralParams& d) {
    QTest::mouseClick(d.SelDir3_btn, Qt::LeftButton);
    EXPECT_EQ(d.DirectoryEdit3->text(), Path("mytiles"));
    d.DirectoryEdit1->setText("/typed/but/cancelled");
    d.GIFCombo->setCurrentIndex(0);
    QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
  }));
  EXPECT_EQ(starts, std::vector<QString>{oldTiles}) << "the picker starts at the folder";
  EXPECT_EQ(form->DirectorySpec.Tiles, Path("mytiles"));
  EXPECT_EQ(form->DirectorySpec.ImageUser, oldUser);
  EXPECT_EQ(form->file_formats.GIF_Version, "GIF87a");
}

// A picker that returns its start folder models a cancelled picker. The edit then shows the stored
// folder over the typed text, and OK stores that folder.
TEST_F(PreferencesTest, APickerCancelledLeavesTheFolderAndTheEditShowsIt) {
  form->DirectorySpec.Textures = Path("tex");
  form->FolderDialog = [](const QString& start) { return start; };
  EXPECT_TRUE(RunPreferences([this](TGeneralParams& d) {
    d.DirectoryEdit4->setText("typed");
    QTest::mouseClick(d.SelDir4_btn, Qt::LeftButton);
    EXPECT_EQ(d.DirectoryEdit4->text(), Path("tex"));
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  }));
  EXPECT_EQ(form->DirectorySpec.Textures, Path("tex")) << "the button showed the folder again over the typed text";
}

// A filter saved into a folder the window does not use yet stays off the list until OK makes that
// folder the user folder.
TEST_F(PreferencesTest, OkTakesTheTypedFoldersAndScansTheNewUserFolder) {
  const QString user = Path("user defs");
  FilterKernelStru kernel{};
  ASSERT_EQ(SaveUserFile(user, "Edges", "edges", ".F33",
                         {kernel, form->LutTableBlock, form->ColorTwist, form->Palette, form->Cells}),
            UserSaveResult::Saved);
  // Before OK, the 3x3 filter list is empty because the file lies outside the current user folder.
  ASSERT_TRUE(FillUserSaveList(form->UserLists, ufFilter3x3).isEmpty());
  EXPECT_TRUE(RunPreferences([&](TGeneralParams& d) {
    d.DirectoryEdit1->setText(user);
    d.DirectoryEdit2->setText(Path("tutor"));
    d.DirectoryEdit3->setText(Path("tiles"));
    d.DirectoryEdit4->setText(Path("textures"));
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  }));
  const DirectorySpecStru& dirs = form->DirectorySpec;
  EXPECT_EQ(dirs.ImageUser, user);
  EXPECT_EQ(dirs.TutorHtml, Path("tutor"));
  EXPECT_EQ(dirs.Tiles, Path("tiles"));
  EXPECT_EQ(dirs.Textures, Path("textures"));
  // OK scanned the new user folder, so the saved filter is listed under its name.
  EXPECT_EQ(FillUserSaveList(form->UserLists, ufFilter3x3), QStringList({"Edges"}));
}

// The save dialog as the program shows it; the preview pane, if any, is
// handed to `look` before the dialog is cancelled.
void LookAtSaveDialog(TBrevantForm& form, std::function<void(QLabel*, QFileDialog&)> look) {
  // Clearing the file-name hook makes the window show a real QFileDialog.
  form.FileNameDialog = nullptr;
  QTimer::singleShot(0, [look] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    // The pane is found by object name and is null when the dialog has no preview.
    look(d->findChild<QLabel*>("PreviewPane"), *d);
    // Rejecting closes the dialog so that SettingsClick returns.
    d->reject();
  });
  // Item 4 of SettingsClick is the one that opens the save dialog here.
  form.SettingsClick(4);
}

TEST_F(PreferencesTest, UntickingThePreviewRemovesThePaneFromTheSaveDialog) {
  NewBlank();
  const QString png = WritePng("shown.png", 64, 32);
  LookAtSaveDialog(*form, [png](QLabel* pane, QFileDialog& d) {
    ASSERT_NE(pane, nullptr);
    // Emitting currentChanged, as the dialog does when a file is selected, makes the pane load
    // that picture at 64 x 32.
    emit d.currentChanged(png);
    ASSERT_FALSE(pane->pixmap().isNull());
    EXPECT_EQ(pane->pixmap().size(), QSize(64, 32));
  });
  EXPECT_TRUE(RunPreferences([](TGeneralParams& d) {
    // The preview box starts ticked.
    EXPECT_TRUE(d.CheckBox1->isChecked());
    d.CheckBox1->setChecked(false);
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  }));
  // After OK stored the unticked box, the next save dialog has no pane.
  LookAtSaveDialog(*form, [](QLabel* pane, QFileDialog&) { EXPECT_EQ(pane, nullptr); });
  // Reopening shows the box unticked, and reject makes the call return false.
  EXPECT_FALSE(RunPreferences([](TGeneralParams& d) {
    EXPECT_FALSE(d.CheckBox1->isChecked());
    d.reject();
  }));
}

TEST_F(PreferencesTest, TheLocalTutorialIsTheFileUrlOfTheFoldersIndexPage) {
  std::vector<QUrl> opened;
  form->LinkOpener = [&](const QUrl& u) { opened.push_back(u); };
  // A folder name with characters that a string-built URL would break on.
  form->DirectorySpec.TutorHtml = Path("my tutor #1 %20");
  TTutorialBox box(form.get());
  box.show();
  // QUrl::fromLocalFile escapes the space, '#' and '%', so toLocalFile gives the path back
  // unchanged.
  const QUrl expected = QUrl::fromLocalFile(Path("my tutor #1 %20") + "/index.htm");
  EXPECT_EQ(box.LocalUrl, expected);
  EXPECT_TRUE(box.ProUrlLabel3->isVisible());
  EXPECT_EQ(box.ProUrlLabel3->text().contains("index.htm"), true);
  // The link is activated with the label's own text, yet the opener must receive the URL built
  // from the folder.
  emit box.ProUrlLabel3->linkActivated(box.ProUrlLabel3->text());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], expected);
  EXPECT_EQ(opened[0].toLocalFile(), Path("my tutor #1 %20") + "/index.htm");
  // The remote addresses are not set: their links do not show.
  EXPECT_FALSE(box.ProUrlLabel1->isVisible());
  EXPECT_FALSE(box.ProUrlLabel2->isVisible());
}

// Only http, https, mailto and file URLs reach the opener. Other schemes and the empty URL are
// dropped.
TEST_F(PreferencesTest, OnlyWebMailAndLocalFileLinksOpen) {
  std::vector<QUrl> opened;
  form->LinkOpener = [&](const QUrl& u) { opened.push_back(u); };
  const struct {
    const char* url;
    bool opens;
  } cases[] = {
      {"https://example.org/tutorial", true}, {"http://example.org/", true},   {"mailto:someone@example.org", true},
      {"file:///tmp/index.htm", true},        {"javascript:alert(1)", false}, {"smb://host/share", false},
      {"", false},
  };
  for (const auto& c : cases) {
    opened.clear();
    form->OpenLink(QUrl(c.url));
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.url;
  }
}

TEST_F(PreferencesTest, HelpMenuOpensTheTutorialAndAboutBoxes) {
  // Tags 42 and 41 are looked up on the Help menu and 7 on the File menu. Each must open a modal
  // window with the given title.
  for (auto [tag, caption] : {std::pair{42, "HTML Tutorial"}, {41, "About"}, {7, "General Program Parameters..."}}) {
    QString seen;
    // Queued before the trigger, the timer runs once the modal window's loop is up; it records the
    // title and closes the window.
    QTimer::singleShot(0, [&seen] {
      QWidget* w = QApplication::activeModalWidget();
      ASSERT_NE(w, nullptr);
      seen = w->windowTitle();
      w->close();
    });
    ShellTest::ItemWithTag(tag == 7 ? form->FileMenu : form->HelpMenu, tag)->trigger();
    EXPECT_EQ(seen, caption) << "tag " << tag;
  }
  // The About box is built directly so its labels' texts can be read.
  TAboutBox about(form.get());
  const QList<QLabel*> labels = about.findChildren<QLabel*>();
  QStringList texts;
  for (QLabel* l : labels) texts << l->text();
  EXPECT_TRUE(texts.contains("Calvorine 24"));
  EXPECT_TRUE(texts.contains("Version:  0.66"));
}

}  // namespace
