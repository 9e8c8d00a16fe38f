// The hidden-data dialog and its full-size picture view.
#include "forms/HDataForm.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "image/HiddenData.h"
#include "platform/imagefile/ImageFile.h"
#include "shell/SDIMain.h"

namespace {

// The smallest picture the dialog treats as one: a payload that decodes to
// less stays a text.
constexpr int kMinPictureSide = 2;

bool IsPicture(const Plane* p) { return p && p->Width() >= kMinPictureSide && p->Height() >= kMinPictureSide; }

// A plane as the screen shows it (its rows top-down), a copy of its own.
QImage ScreenImage(const Plane& p) { return p.View().mirrored(false, true); }

}  // namespace

// ---- The preview and the full view ------------------------------------------------

THDPreview::THDPreview(QWidget* parent) : QLabel(parent) {}

void THDPreview::mouseDoubleClickEvent(QMouseEvent* event) {
  if (OnDoubleClick) OnDoubleClick();
  event->accept();
}

THDFullForm::THDFullForm(QWidget* parent, const QImage& picture) : QDialog(parent) {
  setWindowTitle("Hidden image view");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  HDfull_view = new QScrollArea(this);
  HDfull_view->setFrameShape(QFrame::NoFrame);
  auto* image = new QLabel(HDfull_view);
  image->setPixmap(QPixmap::fromImage(picture));
  image->resize(picture.size());
  HDfull_view->setWidget(image);
  layout->addWidget(HDfull_view);
  resize(std::min(picture.width(), kMaxWidth), std::min(picture.height(), kMaxHeight));
}

// ---- The dialog ---------------------------------------------------------------------

THDataForm::THDataForm(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Image hidden data...");
  auto* layout = new QVBoxLayout(this);

  HDtext_rbt = new QRadioButton("Hidden text", this);
  HDtext_rbt->setChecked(true);
  layout->addWidget(HDtext_rbt);
  HDtext_ed = new QPlainTextEdit(this);
  layout->addWidget(HDtext_ed);

  HDimage_rbt = new QRadioButton("Hidden image", this);
  layout->addWidget(HDimage_rbt);
  auto* imageRow = new QHBoxLayout;
  HDimage_view = new THDPreview(this);
  HDimage_view->setFixedSize(kPreviewSide, kPreviewSide);
  HDimage_view->setAlignment(Qt::AlignCenter);
  HDimage_view->setAutoFillBackground(true);
  QPalette white = HDimage_view->palette();
  white.setColor(QPalette::Window, Qt::white);
  HDimage_view->setPalette(white);
  HDimage_view->setToolTip("Double click to view full sized image.");
  imageRow->addWidget(HDimage_view);
  auto* facts = new QGridLayout;
  open = new QPushButton("...", this);
  open->setToolTip("Load new image");
  HDimage_width = new QLabel(this);
  HDimage_height = new QLabel(this);
  HDimage_type = new QLabel(this);
  facts->addWidget(new QLabel("Load image:", this), 0, 0);
  facts->addWidget(open, 0, 1);
  facts->addWidget(new QLabel("Width:", this), 1, 0);
  facts->addWidget(HDimage_width, 1, 1);
  facts->addWidget(new QLabel("Height:", this), 2, 0);
  facts->addWidget(HDimage_height, 2, 1);
  facts->addWidget(new QLabel("Format:", this), 3, 0);
  facts->addWidget(HDimage_type, 3, 1);
  imageRow->addLayout(facts);
  imageRow->addStretch();
  layout->addLayout(imageRow);

  HDnote_lab = new QLabel(
      "NOTE: Pressing OK button will save new hidden data inside image. Use this action prior to image saving. "
      "If you save image in JPEG or some other subsample colors format, data will be lost.",
      this);
  HDnote_lab->setWordWrap(true);
  layout->addWidget(HDnote_lab);
  HDfit_lab = new QLabel(this);
  HDfit_lab->hide();
  layout->addWidget(HDfit_lab);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  OK_btn = new QPushButton("OK", this);
  Cancel_btn = new QPushButton("Cancel", this);
  OK_btn->setDefault(true);
  buttons->addWidget(OK_btn);
  buttons->addWidget(Cancel_btn);
  layout->addLayout(buttons);

  connect(OK_btn, &QPushButton::clicked, this, &THDataForm::OK_btnClick);
  connect(Cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
  connect(open, &QPushButton::clicked, this, &THDataForm::openClick);
  connect(HDtext_ed, &QPlainTextEdit::textChanged, this, &THDataForm::UpdateFit);
  connect(HDtext_rbt, &QRadioButton::toggled, this, &THDataForm::UpdateFit);
  HDimage_view->OnDoubleClick = [this] { HDimage_viewDblClick(); };
  BlankPreview();
}

void THDataForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Once: a return from the open dialog must not undo what was loaded.
  if (!activated_) {
    activated_ = true;
    FormActivate();
  }
}

std::string THDataForm::TrimmedText(const QString& text) {
  qsizetype first = 0, last = text.size();
  while (first < last && text[first] <= QChar(' ')) ++first;
  while (last > first && text[last - 1] <= QChar(' ')) --last;
  return text.mid(first, last - first).toLatin1().toStdString();
}

int64_t THDataForm::PayloadBytes() const {
  if (HDtext_rbt->isChecked()) return int64_t(TrimmedText(HDtext_ed->toPlainText()).size());
  return IsPicture(picture_.get()) ? int64_t(jpeg_.size()) : 0;
}

void THDataForm::UpdateFit() {
  const IplImage* carrier = form_->HasImage() ? form_->CurrentDoc.BackupIpl : nullptr;
  const int64_t capacity = std::max<int64_t>(HiddenDataCapacity(carrier), 0);
  const int64_t payload = PayloadBytes();
  const bool fits = payload <= capacity;
  HDfit_lab->setText(fits ? QString() : QString("%1 of %2 bytes fit").arg(capacity).arg(payload));
  HDfit_lab->setVisible(!fits);
  OK_btn->setEnabled(fits && carrier);
}

void THDataForm::BlankPreview() {
  picture_.reset();
  jpeg_.clear();
  HDimage_view->clear();
  HDimage_width->setText("0");
  HDimage_height->setText("0");
  HDimage_type->setText("NONE");
  UpdateFit();
}

void THDataForm::ShowPicture(std::unique_ptr<Plane> picture, std::vector<uint8_t> jpeg) {
  if (jpeg.empty()) {
    imagefile::FormatParams params;
    params.format = imagefile::Format::Jpeg;
    imagefile::EncodeImageMemory(*picture, params, jpeg, nullptr);
  }
  const QPixmap shown = QPixmap::fromImage(ScreenImage(*picture));
  HDimage_view->setPixmap(shown.scaled(HDimage_view->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  HDimage_width->setText(QString::number(picture->Width()));
  HDimage_height->setText(QString::number(picture->Height()));
  // Whatever was opened, it is hidden as JPEG.
  HDimage_type->setText("JPEG");
  picture_ = std::move(picture);
  jpeg_ = std::move(jpeg);
  UpdateFit();
}

void THDataForm::FormActivate() {
  const IplImage* carrier = form_->HasImage() ? form_->CurrentDoc.BackupIpl : nullptr;
  HDtext_rbt->setChecked(true);
  BlankPreview();
  const int n = ReadHiddenData(carrier, nullptr, 0);
  std::string bytes(size_t(n), '\0');
  if (n > 0) ReadHiddenData(carrier, bytes.data(), n);
  // The text as an edit control shows it: up to its first zero byte.
  std::string text = bytes.substr(0, std::min<size_t>(bytes.find('\0'), kTextShown));
  HDtext_ed->setPlainText(QString::fromLatin1(text.data(), qsizetype(text.size())));
  if (n <= 0) return;
  imagefile::LoadResult decoded =
      imagefile::DecodeImageMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), imagefile::Format::Jpeg);
  if (!IsPicture(decoded.image.get())) return;
  ShowPicture(std::move(decoded.image), std::vector<uint8_t>(bytes.begin(), bytes.end()));
  HDimage_rbt->setChecked(true);
  HDtext_ed->clear();
}

void THDataForm::openClick() {
  const QString name = form_->FileNameDialog
                           ? form_->FileNameDialog(false, {})
                           : QFileDialog::getOpenFileName(this, "Open", form_->OpenDir, "JPEG files (*.jpg *.jpeg)");
  if (!name.isEmpty()) LoadPicture(name);
}

bool THDataForm::LoadPicture(const QString& path) {
  imagefile::LoadResult loaded = imagefile::LoadImageFile(path.toStdString());
  if (!loaded.image) return false;
  ShowPicture(std::move(loaded.image), {});
  return true;
}

void THDataForm::OK_btnClick() {
  if (!form_->HasImage()) return;
  UpdateFit();
  if (!OK_btn->isEnabled()) return;
  IplImage* carrier = form_->CurrentDoc.BackupIpl;
  const std::string text = TrimmedText(HDtext_ed->toPlainText());
  if (HDtext_rbt->isChecked() && !text.empty()) WriteHiddenText(carrier, text);
  if (HDimage_rbt->isChecked() && IsPicture(picture_.get()) && !jpeg_.empty())
    WriteHiddenData(carrier, reinterpret_cast<const char*>(jpeg_.data()), int(jpeg_.size()));
  // The hidden bits reach the picture on the screen too.
  form_->RestoreImage();
  form_->RefreshView();
  accept();
}

void THDataForm::HDimage_viewDblClick() {
  if (!IsPicture(picture_.get())) return;
  THDFullForm full(this, ScreenImage(*picture_));
  full.exec();
}
