// The background-tile and texture pickers: the folder read once into the
// strip, the selection at closing made into the tile (nearest greys) or the
// texture, "Clear" and "Reload", unreadable files and folders, a selection
// left stale by deleted files, the reduced reading of thumbnails, and the
// way from the menu and the start-up to the close.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>

#include "ShellFixture.h"
#include "forms/PickerForm.h"
#include "platform/imagefile/ImageFile.h"

namespace {

// A small JPEG by our own codec: its decoded pixels are the reference, so
// the loss of the format does not matter.
void WriteJpeg(const QString& path, int w, int h, uint8_t seed) {
  auto p = Plane::Create(w, h, Plane::Rgb24);
  ASSERT_TRUE(p);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) p->Row(y)[3 * x + c] = uint8_t(seed + x * (c + 3) + y * (5 - c));
  imagefile::FormatParams params;
  params.format = imagefile::Format::Jpeg;
  params.jpegQuality = 90;
  std::string error;
  ASSERT_TRUE(imagefile::SaveImageFile(QFile::encodeName(path).toStdString(), *p, params, &error)) << error;
}

std::unique_ptr<Plane> Decode(const QString& path) {
  return imagefile::LoadImageFile(QFile::encodeName(path).toStdString()).image;
}

class PickerTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    folder = Path("tiles");
    ASSERT_TRUE(QDir().mkpath(folder));
    form->DirectorySpec.Tiles = folder;
    form->DirectorySpec.Textures = folder;
  }
  QString In(const QString& name) const { return QDir(folder).filePath(name); }
  // Two JPEGs, one of them named in capitals, and files that are no JPEG.
  void TwoJpegs() {
    WriteJpeg(In("a.jpg"), 30, 20, 10);
    WriteJpeg(In("b.JPG"), 24, 40, 90);
    WritePng("tiles/c.png", 8, 8);
    QFile text(In("d.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no picture");
  }
  void Corrupt(const QString& name) {
    QFile f(In(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xFF\xD8\xFF\xE0 this is not really a JPEG");
  }
  // The picker shown (not modal) and closed with "OK".
  static void Open(TPickerForm* p) { p->show(); }
  static void Ok(TPickerForm* p) { p->OK_btn->click(); }
  static void Select(TPickerForm* p, int index) { p->MView1->item(index)->setSelected(true); }
  static std::tuple<QString, QString, QString> Labels(const TPickerForm* p) {
    return {p->Width_lab->text(), p->Height_lab->text(), p->Index_lab->text()};
  }
  TPickerForm* Tiles() { return form->BackForm; }
  TPickerForm* Textures() { return form->TextureForm; }
  QString folder;
};

// ---- The tile and the texture from a picture -------------------------------------

// The grey table holds (i, i, i): the nearest entry is the channel mean,
// rounded (a third is never a half).
TEST_F(PickerTest, TheTileHoldsTheNearestGreyAndTheTextureACopy) {
  const struct {
    uint8_t b, g, r, grey;
  } cases[] = {{0, 0, 255, 85},  {255, 255, 255, 255}, {0, 0, 0, 0},   {1, 0, 0, 0},
               {1, 1, 0, 1},     {2, 2, 1, 2},         {10, 200, 90, 100}, {255, 255, 254, 255}};
  const int n = int(std::size(cases));
  auto image = Plane::Create(n, 2, Plane::Rgb24);
  for (int x = 0; x < n; ++x)
    for (int r = 0; r < 2; ++r) {
      uint8_t* px = image->Row(r) + 3 * x;
      px[0] = cases[x].b, px[1] = cases[x].g, px[2] = cases[x].r;
    }
  ASSERT_TRUE(form->ChooseTile(image.get()));
  ASSERT_TRUE(form->ChooseTexture(image.get()));
  const Plane& tile = *form->TileBmp;
  EXPECT_EQ(tile.PlaneKind(), Plane::Gray8);
  EXPECT_EQ(std::pair(tile.Width(), tile.Height()), std::pair(n, 2));
  for (int x = 0; x < n; ++x)
    for (int r = 0; r < 2; ++r) EXPECT_EQ(tile.Row(r)[x], cases[x].grey) << "case " << x;
  const Plane& texture = *form->TextureBmp;
  EXPECT_EQ(texture.PlaneKind(), Plane::Rgb24);
  for (int r = 0; r < 2; ++r)
    EXPECT_EQ(std::memcmp(texture.Row(r), image->Row(r), size_t(3 * n)), 0) << "row " << r;
  ASSERT_TRUE(form->ChooseTile(nullptr));
  EXPECT_EQ(form->TileBmp, nullptr);
}

// ---- Reading the folder ----------------------------------------------------------------

TEST_F(PickerTest, TheFolderIsReadOnceAndReloadReadsItAgain) {
  TwoJpegs();
  Open(Tiles());
  EXPECT_TRUE(Tiles()->Loaded);
  EXPECT_EQ(Tiles()->Files(), (QStringList{In("a.jpg"), In("b.JPG")}));
  EXPECT_EQ(Tiles()->MView1->count(), 2);
  EXPECT_EQ(Tiles()->MView1->selectedItems().size(), 0);
  EXPECT_EQ(Labels(Tiles()), std::tuple(QString("0"), QString("0"), QString("-1")));
  Ok(Tiles());

  WriteJpeg(In("c.jpeg"), 12, 12, 3);
  Open(Tiles());
  EXPECT_EQ(Tiles()->MView1->count(), 2) << "a second opening does not read the folder";
  Tiles()->Reload_btn->click();
  EXPECT_EQ(Tiles()->MView1->count(), 3);
  EXPECT_EQ(Tiles()->Files().back(), In("c.jpeg"));
  Ok(Tiles());
  EXPECT_EQ(CountShown(msgNoDirectory), 0);
}

// Message 0, with the folder or the file it was about named after it.
void ExpectNamed(const std::vector<MessageRequest>& shown, const QString& named) {
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].code, msgNoDirectory);
  EXPECT_TRUE(shown[0].text.startsWith(MessageText(msgNoDirectory)));
  EXPECT_TRUE(shown[0].text.contains(QDir::toNativeSeparators(named))) << shown[0].text.toStdString();
}

// An unreadable file ends the reading with message 0; what was read stays.
// A missing or empty folder gives the same message and an empty strip. The
// message says where it looked: a fresh account has none of these folders.
TEST_F(PickerTest, UnreadableFilesAndFoldersShowMessageZero) {
  TwoJpegs();
  Corrupt("b2.jpg");  // after a.jpg and b.JPG by name
  WriteJpeg(In("c.jpg"), 10, 10, 1);
  Open(Tiles());
  ExpectNamed(shown, In("b2.jpg"));
  EXPECT_EQ(Tiles()->MView1->count(), 2);
  EXPECT_EQ(Tiles()->SelIndex, -1);
  Ok(Tiles());
  EXPECT_EQ(form->TileBmp, nullptr);

  const std::pair<QString, QString> folders[] = {
      {QString(), "No folder is set."}, {Path("nowhere"), Path("nowhere")}, {Path("empty"), Path("empty")}};
  for (const auto& [f, named] : folders) {
    SCOPED_TRACE(f.toStdString());
    QDir().mkpath(Path("empty"));
    shown.clear();
    form->DirectorySpec.Textures = f;
    Textures()->Loaded = false;
    Open(Textures());
    ExpectNamed(shown, named);
    EXPECT_EQ(Textures()->MView1->count(), 0);
    Ok(Textures());
    EXPECT_EQ(form->TextureBmp, nullptr);
  }
}

// A fresh account has neither folder. F8 and Shift+F3 say so, naming the
// folder, before the picker shows (never from inside the showing, over a
// window not yet laid out), and at every press until the folder is there;
// the picker then shows whole, with an empty strip.
TEST_F(PickerTest, AMissingFolderIsSaidBeforeThePickerShowsAndAtEveryPress) {
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  std::vector<bool> pickerShownAtMessage;
  const TPickerForm* pressed = nullptr;
  form->Messages = [&](const MessageRequest& r) {
    shown.push_back(r);
    pickerShownAtMessage.push_back(pressed && pressed->isVisible());
    return MessageAnswer::Ok;
  };
  const struct {
    const char* key;
    TPickerForm* picker;
    QString* folder;
  } cases[] = {{"F8", Tiles(), &form->DirectorySpec.Tiles}, {"Shift+F3", Textures(), &form->DirectorySpec.Textures}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    *c.folder = Path(QString("fresh/") + c.key);
    pressed = c.picker;
    auto press = [&] {
      QWidget* modal = nullptr;
      QSize size;
      // Closes the picker once it is up (the reading before it pumps events
      // too); stopped with the press if no picker comes up.
      QTimer closer;
      closer.setInterval(5);
      QObject::connect(&closer, &QTimer::timeout, [&] {
        modal = QApplication::activeModalWidget();
        if (!modal) return;
        closer.stop();
        size = c.picker->size();
        modal->close();
      });
      // The key goes to the main window, active again (the test's platform
      // leaves the closed picker the active window until told otherwise).
      form->activateWindow();
      for (int i = 0; i < 200 && QApplication::activeWindow() != form.get(); ++i) QTest::qWait(5);
      EXPECT_EQ(QApplication::activeWindow(), form.get());
      closer.start();
      const QKeyCombination key = QKeySequence(c.key)[0];
      QTest::keyClick(form.get(), key.key(), key.keyboardModifiers());
      EXPECT_EQ(modal, c.picker);
      EXPECT_FALSE(c.picker->isVisible());
      return size;
    };
    for (int n = 1; n <= 2; ++n) {
      SCOPED_TRACE(testing::Message() << "press " << n);
      shown.clear();
      pickerShownAtMessage.clear();
      const QSize size = press();
      ExpectNamed(shown, *c.folder);
      EXPECT_EQ(pickerShownAtMessage, std::vector<bool>{false});
      EXPECT_EQ(c.picker->MView1->count(), 0);
      EXPECT_TRUE(size.expandedTo(c.picker->minimumSizeHint()) == size)
          << size.width() << " x " << size.height() << " is smaller than the picker's layout";
    }
    // Once the folder holds a picture, the next press reads it and says nothing.
    ASSERT_TRUE(QDir().mkpath(*c.folder));
    WriteJpeg(QDir(*c.folder).filePath("a.jpg"), 16, 12, 5);
    shown.clear();
    press();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(c.picker->MView1->count(), 1);
  }
}

// Esc stops a long reading with what was read, and no message.
TEST_F(PickerTest, EscStopsTheReading) {
  TwoJpegs();
  WriteJpeg(In("c.jpg"), 10, 10, 1);
  form->EscapeDown = [this] { return Tiles()->MView1->count() >= 1; };
  Open(Tiles());
  EXPECT_EQ(Tiles()->MView1->count(), 1);
  EXPECT_EQ(CountShown(msgNoDirectory), 0);
  Ok(Tiles());
}

// ---- Closing -----------------------------------------------------------------------------

TEST_F(PickerTest, TheSelectionAtClosingBecomesTheTileAndTheMenuItemFollows) {
  TwoJpegs();
  EXPECT_FALSE(form->MaskTile->isEnabled()) << "no tile at start";
  Open(Tiles());
  Select(Tiles(), 1);
  EXPECT_EQ(Tiles()->SelIndex, 1);
  EXPECT_EQ(Labels(Tiles()), std::tuple(QString("24"), QString("40"), QString("1")));
  EXPECT_FALSE(Tiles()->View1->pixmap().isNull());
  Ok(Tiles());

  const auto picture = Decode(In("b.JPG"));
  ASSERT_TRUE(form->TileBmp);
  ASSERT_EQ(std::pair(form->TileBmp->Width(), form->TileBmp->Height()), std::pair(24, 40));
  for (int r = 0; r < 40; r += 7)
    for (int x = 0; x < 24; x += 5) {
      const uint8_t* px = picture->Row(r) + 3 * x;
      EXPECT_EQ(form->TileBmp->Row(r)[x], (px[0] + px[1] + px[2] + 1) / 3) << x << ", " << r;
    }
  EXPECT_TRUE(form->MaskTile->isEnabled());

  // Opened again, the chosen picture shows selected.
  Open(Tiles());
  ASSERT_EQ(Tiles()->MView1->selectedItems().size(), 1);
  EXPECT_EQ(Tiles()->MView1->row(Tiles()->MView1->selectedItems().front()), 1);
  EXPECT_EQ(Labels(Tiles()), std::tuple(QString("24"), QString("40"), QString("1")));
  // "Clear" then "OK" removes the tile.
  Tiles()->Clear_btn->click();
  EXPECT_EQ(form->TileBmp, nullptr) << "painting stops using it at once";
  EXPECT_EQ(Labels(Tiles()), std::tuple(QString("0"), QString("0"), QString("-1")));
  Ok(Tiles());
  EXPECT_EQ(form->TileBmp, nullptr);
  EXPECT_FALSE(form->MaskTile->isEnabled());
}

TEST_F(PickerTest, ClosingWithNoSelectionLeavesNoTile) {
  TwoJpegs();
  auto old = Plane::Create(4, 4, Plane::Rgb24);
  form->ChooseTile(old.get());
  form->MaskTile->setEnabled(true);
  Open(Tiles());
  Ok(Tiles());
  EXPECT_EQ(form->TileBmp, nullptr);
  EXPECT_FALSE(form->MaskTile->isEnabled());
}

TEST_F(PickerTest, TheTextureIsTheSelectedPictureInColour) {
  TwoJpegs();
  Open(Textures());
  Select(Textures(), 0);
  Ok(Textures());
  const auto picture = Decode(In("a.jpg"));
  ASSERT_TRUE(form->TextureBmp);
  EXPECT_EQ(form->TextureBmp->PlaneKind(), Plane::Rgb24);
  ASSERT_EQ(std::pair(form->TextureBmp->Width(), form->TextureBmp->Height()), std::pair(30, 20));
  for (int r = 0; r < 20; ++r)
    EXPECT_EQ(std::memcmp(form->TextureBmp->Row(r), picture->Row(r), 90), 0) << "row " << r;
  EXPECT_EQ(form->TileBmp, nullptr);
  EXPECT_FALSE(form->MaskTile->isEnabled()) << "the texture is no tile";
}

// A reload after files were deleted keeps the selection's index only while
// the folder still holds that many files; closing then reads no item that
// is gone. A file deleted without a reload chooses nothing, with message 0.
TEST_F(PickerTest, ASelectionLeftStaleByDeletedFiles) {
  TwoJpegs();
  WriteJpeg(In("c.jpg"), 10, 10, 1);
  const struct {
    int selected;
    int keptAfterReload;
  } cases[] = {{2, -1}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "selected " << c.selected);
    WriteJpeg(In("b.JPG"), 24, 40, 90);
    WriteJpeg(In("c.jpg"), 10, 10, 1);
    Open(Tiles());
    Tiles()->Reload_btn->click();
    Select(Tiles(), c.selected);
    Ok(Tiles());
    ASSERT_TRUE(form->TileBmp);

    ASSERT_TRUE(QFile::remove(In("b.JPG")));
    ASSERT_TRUE(QFile::remove(In("c.jpg")));
    Open(Tiles());
    Tiles()->Reload_btn->click();
    EXPECT_EQ(Tiles()->SelIndex, c.keptAfterReload);
    Ok(Tiles());
    EXPECT_EQ(form->TileBmp != nullptr, c.keptAfterReload >= 0);
    EXPECT_EQ(CountShown(msgNoDirectory), 0);
  }

  // Deleted while listed: the close reads nothing that is gone.
  WriteJpeg(In("b.JPG"), 24, 40, 90);
  Open(Tiles());
  Tiles()->Reload_btn->click();
  ASSERT_TRUE(QFile::remove(In("b.JPG")));
  Select(Tiles(), 1);
  EXPECT_EQ(Labels(Tiles()), std::tuple(QString("0"), QString("0"), QString("1")));
  shown.clear();
  Ok(Tiles());
  EXPECT_EQ(form->TileBmp, nullptr);
  EXPECT_FALSE(form->MaskTile->isEnabled());
  EXPECT_EQ(Tiles()->SelIndex, -1);
  ExpectNamed(shown, In("b.JPG"));
}

// ---- Thumbnails are read reduced --------------------------------------------------------

TEST(ReducedJpegRead, TheLongerSideStaysAtLeastTheAskedLength) {
  QTemporaryDir dir;
  const struct {
    int w, h, reduceTo, outW, outH;
  } cases[] = {{800, 600, 96, 100, 75}, {600, 800, 96, 75, 100}, {300, 40, 96, 150, 20},
               {96, 50, 96, 96, 50},    {801, 10, 96, 101, 2},   {800, 600, 0, 800, 600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " to " << c.reduceTo);
    const QString path = dir.filePath(QString("p%1x%2.jpg").arg(c.w).arg(c.h));
    WriteJpeg(path, c.w, c.h, 7);
    const imagefile::LoadResult r = imagefile::LoadImageFile(QFile::encodeName(path).toStdString(), c.reduceTo);
    ASSERT_TRUE(r.image) << r.error;
    EXPECT_EQ(std::pair(r.image->Width(), r.image->Height()), std::pair(c.outW, c.outH));
  }
}

// ---- From the menu, the start-up and the close -----------------------------------------

TEST_F(PickerTest, TheMenuItemsOpenThePickersModally) {
  TwoJpegs();
  const std::pair<int, TPickerForm*> items[] = {{29, Tiles()}, {202, Textures()}};
  for (const auto& [tag, picker] : items) {
    SCOPED_TRACE(tag);
    QAction* item = ItemWithTag(form->SettingsMenu, tag);
    ASSERT_NE(item, nullptr);
    TPickerForm* seen = nullptr;
    // Clicked once the picker has read its folder and its loop runs.
    std::function<void()> answer = [&] {
      auto* modal = qobject_cast<TPickerForm*>(QApplication::activeModalWidget());
      if (!modal || !modal->Loaded) {
        QTimer::singleShot(5, answer);
        return;
      }
      seen = modal;
      Select(modal, 1);
      Ok(modal);
    };
    QTimer::singleShot(0, answer);
    item->trigger();
    EXPECT_EQ(seen, picker);
    EXPECT_FALSE(picker->isVisible());
  }
  EXPECT_TRUE(form->TileBmp);
  EXPECT_TRUE(form->TextureBmp);
  EXPECT_TRUE(form->MaskTile->isEnabled());
}

TEST_F(PickerTest, ThePickersLiveFromStartUpToTheCloseThatClearsThem) {
  TwoJpegs();
  ASSERT_NE(form->BackForm, nullptr);
  ASSERT_NE(form->TextureForm, nullptr);
  EXPECT_EQ(form->BackForm->parent(), form.get());
  for (TPickerForm* p : {Tiles(), Textures()}) {
    Open(p);
    Select(p, 0);
    Ok(p);
  }
  ASSERT_TRUE(form->TileBmp && form->TextureBmp);
  ASSERT_TRUE(form->FormClose());
  EXPECT_EQ(form->TileBmp, nullptr);
  EXPECT_EQ(form->TextureBmp, nullptr);
  for (TPickerForm* p : {Tiles(), Textures()}) {
    EXPECT_EQ(p->MView1->count(), 0);
    EXPECT_EQ(p->SelIndex, -1);
  }
}

}  // namespace
