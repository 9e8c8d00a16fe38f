// The background-tile and texture pickers.
#include "forms/PickerForm.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/imagefile/ImageFile.h"
#include "shell/SDIMain.h"

namespace {

// The side of the square preview label, in pixels.
constexpr int kPreviewSide = 256;

// A plane as a top-down picture (planes are stored bottom-up).
QImage Upright(const Plane& plane) { return plane.View().mirrored(false, true); }

// Thumbnails pass kThumbSide as reduceTo; the default 0 is used for the full picture. The path is
// encoded with QFile::encodeName.
imagefile::LoadResult Load(const QString& path, int reduceTo = 0) {
  return imagefile::LoadImageFile(QFile::encodeName(path).toStdString(), reduceTo);
}

QString UnreadableText(const QString& path) {
  return QString("The picture %1 could not be read.").arg(QDir::toNativeSeparators(path));
}

}  // namespace

// The kind picks the object name, the title, the folder read and the owner's plane that is set.
TPickerForm::TPickerForm(TBrevantForm* owner, Kind kind) : QDialog(owner), owner_(owner), kind_(kind) {
  setObjectName(kind == Tiles ? "BackForm" : "TextureForm");
  setWindowTitle(kind == Tiles ? "Background Tiles" : "Textures");
  auto* v = new QVBoxLayout(this);

  MView1 = new QListWidget(this);
  MView1->setViewMode(QListView::IconMode);
  MView1->setFlow(QListView::LeftToRight);
  MView1->setWrapping(false);
  MView1->setMovement(QListView::Static);
  MView1->setIconSize(QSize(kThumbSide, kThumbSide));
  // The strip's height is the thumbnail side, plus twice the scroll-bar extent, plus 8.
  MView1->setFixedHeight(kThumbSide + 2 * style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8);
  MView1->setSelectionMode(QAbstractItemView::SingleSelection);
  MView1->setStyleSheet("QListWidget::item:selected { border: 2px solid red; }");
  v->addWidget(MView1);

  auto* h = new QHBoxLayout;
  View1 = new QLabel(this);
  View1->setFixedSize(kPreviewSide, kPreviewSide);
  View1->setAlignment(Qt::AlignCenter);
  View1->setStyleSheet("background-color: black;");
  h->addWidget(View1);
  auto* info = new QGridLayout;
  const char* captions[] = {"Width:", "Height:", "Index:"};
  QLabel** values[] = {&Width_lab, &Height_lab, &Index_lab};
  for (int i = 0; i < 3; ++i) {
    info->addWidget(new QLabel(captions[i], this), i, 0);
    *values[i] = new QLabel(this);
    info->addWidget(*values[i], i, 1);
  }
  OK_btn = new QPushButton("OK", this);
  Clear_btn = new QPushButton("Clear", this);
  Reload_btn = new QPushButton("Reload", this);
  info->addWidget(OK_btn, 3, 0, 1, 2);
  info->addWidget(Clear_btn, 4, 0, 1, 2);
  info->addWidget(Reload_btn, 5, 0, 1, 2);
  info->setRowStretch(6, 1);
  h->addLayout(info);
  v->addLayout(h);
  ShowPicture(nullptr, -1);

  connect(OK_btn, &QPushButton::clicked, this, &QDialog::accept);
  connect(Clear_btn, &QPushButton::clicked, this, &TPickerForm::Clear_btnClick);
  connect(Reload_btn, &QPushButton::clicked, this, &TPickerForm::Reload_btnClick);
  // An empty selection is ignored. SelectInStrip blocks these signals, so only user picks arrive
  // here.
  connect(MView1, &QListWidget::itemSelectionChanged, this, [this] {
    const QList<QListWidgetItem*> selected = MView1->selectedItems();
    if (!selected.isEmpty()) MView1ImageSelect(MView1->row(selected.front()));
  });
}

TPickerForm::~TPickerForm() = default;

QString TPickerForm::Folder() const {
  return kind_ == Tiles ? owner_->DirectorySpec.Tiles : owner_->DirectorySpec.Textures;
}

bool TPickerForm::Chosen() const { return (kind_ == Tiles ? owner_->TileBmp : owner_->TextureBmp) != nullptr; }

bool TPickerForm::Choose(const Plane* image) {
  const bool made = kind_ == Tiles ? owner_->ChooseTile(image) : owner_->ChooseTexture(image);
  // For tiles, the owner's MaskTile is enabled only while a tile plane is held.
  if (kind_ == Tiles && owner_->MaskTile) owner_->MaskTile->setEnabled(owner_->TileBmp != nullptr);
  return made;
}

void TPickerForm::setVisible(bool visible) {
  // The folder is read, and any trouble with it said, before the window
  // shows: a message from inside the showing would stand over a window not
  // yet laid out, which stays empty and blocks the main window.
  if (visible && !isVisible()) FormActivate();
  QDialog::setVisible(visible);
}

// Accept and reject both pass here, so FormClose runs on every closing through done.
void TPickerForm::done(int result) {
  FormClose();
  QDialog::done(result);
}

void TPickerForm::FormActivate() {
  // The folder is read on each showing until a reading succeeds.
  if (!Loaded) Reload_btnClick();
  // The earlier pick is shown again only if the owner still holds a plane and the index is inside
  // the list.
  if (Chosen() && SelIndex >= 0 && SelIndex < files_.size()) {
    SelectInStrip(SelIndex);
    ShowPicture(Picture(SelIndex), SelIndex);
  } else {
    ShowPicture(nullptr, -1);
  }
}

void TPickerForm::Reload_btnClick() {
  // Saved first, because ClearPictures resets SelIndex through Clear_btnClick.
  const int kept = SelIndex;
  ClearPictures();
  const QString folder = Folder();
  const QDir dir(folder);
  // An empty folder setting counts as missing without asking QDir.
  const bool exists = !folder.isEmpty() && dir.exists();
  const QStringList names =
      exists ? dir.entryList({"*.jpg", "*.jpeg"}, QDir::Files, QDir::Name | QDir::IgnoreCase) : QStringList();
  // What the message says besides its number: where the pictures were
  // looked for, or the file that stopped the reading.
  QString failure = folder.isEmpty() ? QString("No folder is set.")
                    : !exists        ? QString("The folder %1 does not exist.").arg(QDir::toNativeSeparators(folder))
                    : names.isEmpty()
                        ? QString("The folder %1 holds no *.jpg pictures.").arg(QDir::toNativeSeparators(folder))
                        : QString();
  if (failure.isEmpty()) {
    TBrevantForm::InputLock lock(*owner_);
    for (int i = 0; i < names.size(); ++i) {
      // A true return stops the reading; failure stays empty, so the folder counts as loaded with
      // the files read so far.
      if (owner_->ProgressStep(i, int(names.size()))) break;
      const QString path = dir.filePath(names[i]);
      const imagefile::LoadResult r = Load(path, kThumbSide);
      // The first unreadable file stops the reading. The thumbnails before it stay in the strip,
      // but Loaded stays false.
      if (!r.image) {
        failure = UnreadableText(path);
        break;
      }
      const QImage thumb = Upright(*r.image).scaled(kThumbSide, kThumbSide, Qt::KeepAspectRatio,
                                                   Qt::SmoothTransformation);
      MView1->addItem(new QListWidgetItem(QIcon(QPixmap::fromImage(thumb)), QString()));
      files_.append(path);
    }
    // The progress is closed only after a clean reading.
    if (failure.isEmpty()) owner_->ProgressStep(1, 1);
  }
  // A reading that failed does not count: the next showing reads again, and
  // says again what is wrong, until the folder is put right.
  Loaded = failure.isEmpty();
  if (!failure.isEmpty()) {
    owner_->ShowNoDirectory(failure);
    return;
  }
  // The folder may hold fewer files than when the index was chosen.
  SelIndex = kept < files_.size() ? kept : -1;
  // The strip is left unselected. FormActivate selects again while the owner holds a plane.
  SelectInStrip(-1);
}

void TPickerForm::MView1ImageSelect(int index) {
  // Out-of-range rows are ignored.
  if (index < 0 || index >= files_.size()) return;
  SelIndex = index;
  ShowPicture(Picture(index), index);
}

void TPickerForm::Clear_btnClick() {
  SelectInStrip(-1);
  SelIndex = -1;
  // The owner's plane is dropped only if one is held.
  if (Chosen()) Choose(nullptr);
  picture_.reset();
  pictureIndex_ = -1;
  ShowPicture(nullptr, -1);
}

void TPickerForm::ClearPictures() {
  Clear_btnClick();
  // Blocked, so clearing the strip sends no selection change.
  const QSignalBlocker quiet(MView1);
  MView1->clear();
  files_.clear();
}

void TPickerForm::FormClose() {
  // The owner's plane is dropped first, then the picture of SelIndex is chosen anew.
  Choose(nullptr);
  if (SelIndex >= 0) {
    const Plane* picture = Picture(SelIndex);
    // A file gone or damaged since it was listed chooses nothing.
    if (!picture || !Choose(picture)) {
      // Names the listed file, or the folder when the index is past the list.
      const QString file = SelIndex < files_.size() ? files_[SelIndex] : Folder();
      SelIndex = -1;
      SelectInStrip(-1);
      // A picture that loaded but could not be chosen gives msgNoDirectory; one that would not
      // load gives the unreadable-file text.
      if (picture)
        owner_->ShowMessageBox(msgNoDirectory);
      else
        owner_->ShowNoDirectory(UnreadableText(file));
    }
  }
  // The chosen plane is the window's copy: the picture need not stay.
  picture_.reset();
  pictureIndex_ = -1;
}

const Plane* TPickerForm::Picture(int index) {
  // Only one picture is cached. Asking for the same index twice reads the file once, and an
  // out-of-range index caches null.
  if (index != pictureIndex_) {
    picture_.reset();
    pictureIndex_ = index;
    if (index >= 0 && index < files_.size()) picture_ = Load(files_[index]).image;
  }
  return picture_.get();
}

void TPickerForm::ShowPicture(const Plane* picture, int index) {
  // The preview is scaled to the label, keeping the aspect ratio.
  if (picture)
    View1->setPixmap(QPixmap::fromImage(Upright(*picture).scaled(View1->size(), Qt::KeepAspectRatio,
                                                                  Qt::SmoothTransformation)));
  else
    View1->clear();
  Width_lab->setText(QString::number(picture ? picture->Width() : 0));
  Height_lab->setText(QString::number(picture ? picture->Height() : 0));
  // -1 is shown when nothing is picked.
  Index_lab->setText(QString::number(index));
}

void TPickerForm::SelectInStrip(int index) {
  const QSignalBlocker quiet(MView1);
  MView1->clearSelection();
  // An out-of-range index just leaves the strip cleared.
  if (index >= 0 && index < MView1->count()) MView1->item(index)->setSelected(true);
}
