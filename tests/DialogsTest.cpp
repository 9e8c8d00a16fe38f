// Dialogs by number: the result, the group written only on OK, and the form
// destroyed on every way out.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <optional>

#include "ShellFixture.h"
#include "platform/FileTraps.h"
#include "forms/NewImageForm.h"
#include "forms/FormatOptionsForm.h"
#include "forms/UserSaveForm.h"

namespace {

// Counts live ThrowingDialog objects. Zero after ShowDialog proves the dialog was destroyed even
// though exec threw.
int g_alive = 0;

// Its exec throws instead of running, so ShowDialog has to release the dialog on the exception
// path.
struct ThrowingDialog : QDialog {
  ThrowingDialog() { ++g_alive; }
  ~ThrowingDialog() override { --g_alive; }
  int exec() override { throw std::runtime_error("broken form"); }
};

// Clicks a button of the modal dialog once it is up.
void ClickWhenShown(const char* caption) {
  // A zero-delay single shot runs only once the event loop turns. Here that is inside the modal
  // exec of the dialog opened next, so this must be called before the command that shows the
  // dialog. A failed ASSERT only leaves the lambda. Every button whose text equals the caption is
  // clicked.
  QTimer::singleShot(0, [caption] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    for (auto* b : dialog->findChildren<QPushButton*>())
      if (b->text() == caption) b->click();
  });
}

}  // namespace

// The factory hands ShowDialog the throwing dialog. The exception must come out of ShowDialog
// unchanged.
TEST_F(ShellTest, ADialogThatThrowsIsStillDestroyed) {
  form->DialogFactory = [](DialogCode) { return std::make_unique<ThrowingDialog>(); };
  EXPECT_THROW(form->ShowDialog(dlgNewImage), std::runtime_error);
  EXPECT_EQ(g_alive, 0);
}

TEST_F(ShellTest, TheNewImageDialogWritesItsGroupOnlyOnOk) {
  form->NewImageSpec = {0, 300, 200, 0xFFFFFF};
  form->FPick.Color = 0x123456;
  // Cancel: nothing changes.
  QTimer::singleShot(0, [] {
    // Each timer is queued just before its ShowDialog call, so it finds that call's dialog as the
    // active modal widget.
    auto* d = qobject_cast<TNewImage*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->EdWidth->setValue(50);
    d->ButCancel->click();
  });
  // Cancel returns false. The width edited to 50 is not written back, so the group keeps 300.
  EXPECT_FALSE(form->ShowDialog(dlgNewImage));
  EXPECT_EQ(form->NewImageSpec.Width, 300);
  // OK: the controls go into the group, the colour follows the choice.
  QTimer::singleShot(0, [] {
    auto* d = qobject_cast<TNewImage*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->EdWidth->value(), 300);
    EXPECT_EQ(d->EdHeight->value(), 200);
    d->EdWidth->setValue(64);
    // Background index 2 makes the group's colour follow the foreground pick (0x123456) rather
    // than keep its white.
    d->ComboBack->setCurrentIndex(2);
    d->ButOK->click();
  });
  EXPECT_TRUE(form->ShowDialog(dlgNewImage));
  EXPECT_EQ(form->NewImageSpec.Width, 64);
  EXPECT_EQ(form->NewImageSpec.ColorIndex, 2);
  EXPECT_EQ(form->NewImageSpec.Color, 0x123456u);
}

// Tag 1 from the menu opens the New Image dialog. OK builds a 25x15 page from the group: colour
// index 1 gives a black first byte, and the page gets the first untitled name.
TEST_F(ShellTest, NewFromTheMenuMakesThePageTheDialogAskedFor) {
  form->NewImageSpec = {1, 25, 15, 0};
  ClickWhenShown("OK");
  form->SettingsClick(1);
  ASSERT_TRUE(form->HasImage());
  EXPECT_EQ(form->CurDoc->Width, 25);
  EXPECT_EQ(form->CurDoc->Height, 15);
  EXPECT_EQ(form->CurrentDoc.ImageBmp->Row(0)[0], 0);  // black
  EXPECT_EQ(form->CurDoc->FilePath, "Untitled1.bmp");
}

// These codes have no dialog, so ShowDialog returns false without showing anything.
TEST_F(ShellTest, CodesWithoutADialogReturnFalse) {
  for (int code : {-1, 11, 27}) EXPECT_FALSE(form->ShowDialog(DialogCode(code))) << code;
}

// Dialog 17 saves the current 3x3 filter as a user file. The name typed into the combo becomes the
// file name, with the F33 extension of this kind, in the ImageUser folder.
TEST_F(ShellTest, DialogSeventeenSavesAUserFileAndTheStartListsIt) {
  const QString folder = Path("userdef");
  ASSERT_TRUE(QDir().mkpath(folder));
  form->DirectorySpec.ImageUser = folder;
  form->UserSaveKind = ufFilter3x3;
  form->FilterKernel.Divisor = 17;
  QTimer::singleShot(0, [] {
    auto* d = qobject_cast<TUserSave*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->FileName->setCurrentText("Sharp");
    d->FilterName->setText("my sharpening");
    QTest::mouseClick(d->OKbtn, Qt::LeftButton);
  });
  EXPECT_TRUE(form->ShowDialog(dlgUserSave));
  ASSERT_TRUE(QFileInfo::exists(folder + "/Sharp.F33"));
  EXPECT_EQ(FillUserSaveList(form->UserLists, ufFilter3x3), QStringList({"Sharp"}));
  // The next start scans the folder the settings name.
  form->SaveSettings();
  auto next = std::make_unique<TBrevantForm>();
  next->SettingsPath = form->SettingsPath;
  next->FormActivate();
  EXPECT_EQ(FillUserSaveList(next->UserLists, ufFilter3x3), QStringList({"Sharp"}));
}

// Message 0 says that the user folder does not exist; a write that fails in
// a folder that does says which file and why.
TEST_F(ShellTest, DialogSeventeenSaysWhyAFileWasNotWritten) {
  // A plain file named plainfile makes the path plainfile/userdef impossible to create as a
  // folder, which is the first case.
  QFile plain(Path("plainfile"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  const QString folder = Path("userdef");
  // mkpath creates a directory named Taken.F33, so writing that file fails with EISDIR.
  ASSERT_TRUE(QDir().mkpath(folder + "/Taken.F33"));
  const struct {
    const char* name;
    QString folder, file;
    bool fullDisk;
    QString cause;  // empty: message 0
  } cases[] = {
      {"a folder that cannot be made", Path("plainfile/userdef"), "Sharp", false, {}},
      {"a full disk", folder, "Sharp", true, std::strerror(EFBIG)},
      {"a folder in the file's place", folder, "Taken", false, std::strerror(EISDIR)},
  };
  form->UserSaveKind = ufFilter3x3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The message list is cleared for each case, so exactly one message must come from that case's
    // attempt.
    shown.clear();
    form->DirectorySpec.ImageUser = c.folder;
    const QString file = c.file;
    // After a failed write the dialog stays open. The lambda checks that, then rejects it, so
    // ShowDialog returns false.
    QTimer::singleShot(0, [file] {
      auto* d = qobject_cast<TUserSave*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      d->FileName->setCurrentText(file);
      QTest::mouseClick(d->OKbtn, Qt::LeftButton);
      EXPECT_TRUE(d->isVisible()) << "the dialog stays open";
      d->reject();
    });
    // The file-size limit is held only around ShowDialog, making the write fail with EFBIG for the
    // full-disk case. It is reset before the checks, so the rest of the test writes normally.
    std::optional<FileSizeLimit> limit;
    if (c.fullDisk) {
      limit.emplace(100);
      ASSERT_TRUE(limit->Set());
    }
    EXPECT_FALSE(form->ShowDialog(dlgUserSave));
    limit.reset();
    ASSERT_EQ(shown.size(), 1u);
    if (c.cause.isEmpty()) {
      EXPECT_EQ(shown[0].code, msgNoDirectory);
    } else {
      EXPECT_NE(shown[0].code, msgNoDirectory);
      EXPECT_EQ(shown[0].kind, MessageKind::Error);
      // The error text must name the full target path and the system's strerror text for the
      // cause.
      const QString path = c.folder + "/" + c.file + ".F33";
      EXPECT_TRUE(shown[0].text.contains(path) && shown[0].text.contains(c.cause)) << shown[0].text.toStdString();
    }
  }
  // No case may leave Sharp.F33 behind in the real user folder.
  EXPECT_FALSE(QFileInfo::exists(folder + "/Sharp.F33"));
}

// TFormatOptions copies its controls into the params only in Store. A rejected dialog, destroyed
// at the end of its block, leaves jpegQuality at 50. PPM offers no options at all.
TEST_F(ShellTest, FormatOptionsWriteOnlyOnOk) {
  imagefile::FormatParams p;
  p.jpegQuality = 50;
  {
    TFormatOptions d(form.get(), imagefile::Format::Jpeg, p);
    d.Quality->setValue(93);
    d.Progressive->setChecked(true);
    d.reject();
  }
  EXPECT_EQ(p.jpegQuality, 50);
  TFormatOptions d(form.get(), imagefile::Format::Jpeg, p);
  d.Quality->setValue(93);
  d.Progressive->setChecked(true);
  d.Store();
  EXPECT_EQ(p.jpegQuality, 93);
  EXPECT_TRUE(p.jpegProgressive);
  TFormatOptions t(form.get(), imagefile::Format::Tiff, p);
  t.TiffCompression->setCurrentIndex(1);
  t.Store();
  EXPECT_EQ(p.tiffCompression, imagefile::kTiffLzw);
  EXPECT_FALSE(TFormatOptions::HasOptions(imagefile::Format::Ppm));
}
