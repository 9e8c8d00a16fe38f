// The background-tile and texture pickers: one window in two configurations.
// Each shows the JPEG files of its folder (from the settings) as a strip of
// thumbnails; the picture selected when the window closes becomes the main
// window's tile (as grey levels) or texture. The window owns the strip and
// the selected picture at full size; the chosen plane is the main window's.
#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
class Plane;
class TBrevantForm;

class TPickerForm : public QDialog {
  Q_OBJECT
public:
  enum Kind { Tiles, Textures };
  // Thumbnails fit a square of this side; files are decoded at about this
  // size, not at their own.
  static constexpr int kThumbSide = 96;

  QListWidget* MView1 = nullptr;  // the thumbnail strip
  QLabel* View1 = nullptr;        // the preview of the selected picture
  QLabel *Width_lab = nullptr, *Height_lab = nullptr, *Index_lab = nullptr;
  QPushButton *OK_btn = nullptr, *Clear_btn = nullptr, *Reload_btn = nullptr;

  // The selected thumbnail, -1 for none; whether the folder has been read
  // (a reading that ended in message 0 has not).
  int SelIndex = -1;
  bool Loaded = false;

  // Every showing, before the window is shown: the folder is read until it
  // has been read once; the chosen picture, if any, shows selected.
  void FormActivate();
  // The strip read again from the folder, keeping the selection's index
  // while the folder still holds that many files. A missing or empty folder
  // or an unreadable file shows message 0, naming the folder or the file;
  // the strip keeps what was read before. Esc stops the reading with what
  // was read.
  void Reload_btnClick();
  // The picture of strip item `index` in the preview, its size and index in
  // the labels.
  void MView1ImageSelect(int index);
  // No selection, no chosen picture, a blank preview.
  void Clear_btnClick();
  // What closing does, by OK or otherwise: the selected picture, if any,
  // becomes the chosen one in place of the old.
  void FormClose();
  // As "Clear", then the strip emptied.
  void ClearPictures();
  // The strip's files, in its order.
  const QStringList& Files() const { return files_; }

  // Showing runs FormActivate first, the window still hidden.
  void setVisible(bool visible) override;

  ~TPickerForm() override;

protected:
  TPickerForm(TBrevantForm* owner, Kind kind);
  void done(int result) override;

private:
  QString Folder() const;
  bool Chosen() const;
  // Makes `image` (null: none) the main window's tile or texture and keeps
  // the tile's menu item in step; false when memory is short.
  bool Choose(const Plane* image);
  // The full-size picture of strip item `index`, read once per selection;
  // null when it cannot be read.
  const Plane* Picture(int index);
  void ShowPicture(const Plane* picture, int index);
  void SelectInStrip(int index);
  TBrevantForm* owner_;
  Kind kind_;
  QStringList files_;
  std::unique_ptr<Plane> picture_;
  int pictureIndex_ = -1;
};

// "Background Tiles...": the tile, an 8-bit grey picture.
class TBackForm : public TPickerForm {
  Q_OBJECT
public:
  explicit TBackForm(TBrevantForm* owner) : TPickerForm(owner, Tiles) {}
  void ClearTiles() { ClearPictures(); }
};

// "Textures...": the texture, a 24-bit picture.
class TTextureForm : public TPickerForm {
  Q_OBJECT
public:
  explicit TTextureForm(TBrevantForm* owner) : TPickerForm(owner, Textures) {}
  void ClearTextures() { ClearPictures(); }
};
