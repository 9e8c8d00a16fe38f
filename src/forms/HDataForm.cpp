// The hidden-data dialog and its full-size picture view.
#include "forms/HDataForm.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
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

bool IsPicture(QSize s) { return s.width() >= kMinPictureSide && s.height() >= kMinPictureSide; }

// A plane as the screen shows it (its rows top-down), a copy of its own.
QImage ScreenImage(const Plane& p) { return p.View().mirrored(false, true); }

// A picture of `size` fitted into `box`, its aspect kept, never enlarged.
QSize FitInto(QSize size, QSize box) {
  if (size.width() <= box.width() && size.height() <= box.height()) return size;
  return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// What showing a picture fitted into a box of `box` costs beside the
// picture: the fitted plane, its copy turned top-down, and the pixmap the
// screen takes (four bytes a pixel).
int64_t ShownBytes(QSize box) {
  return 2 * Plane::BytesFor(box.width(), box.height()) + int64_t(box.width()) * box.height() * 4;
}

// A picture as the screen shows it, fitted into `box` (area averages where
// it is larger); null when that would pass the memory budget beside it.
QImage ShownImage(const Plane& picture, QSize box) {
  const QSize fit = FitInto(QSize(picture.Width(), picture.Height()), box);
  if (!imagefile::FitsMemoryBudget(int64_t(picture.ByteSize()) + ShownBytes(fit))) return {};
  if (fit == QSize(picture.Width(), picture.Height())) return ScreenImage(picture);
  auto fitted = Plane::Create(fit.width(), fit.height(), Plane::Rgb24);
  if (!fitted || iplResize(picture.Ipl(), fitted->Ipl(), fit.width(), picture.Width(), fit.height(),
                           picture.Height(), IPL_INTER_SUPER) != IplStatus::Ok)
    return {};
  return ScreenImage(*fitted);
}

// A picture's JPEG decoded to be shown in `box`: reduced while it decodes,
// but its longer side never below `longSide` (what the box shows of it),
// the budget holding what showing it costs besides.
imagefile::ReducedPicture DecodeForBox(const std::vector<uint8_t>& jpeg, int longSide, QSize box) {
  return imagefile::DecodeJpegReduced(jpeg.data(), jpeg.size(), longSide, ShownBytes(box));
}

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
  HDimage_view->setWordWrap(true);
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

QString THDataForm::TrimmedText(const QString& text) {
  qsizetype first = 0, last = text.size();
  while (first < last && text[first] <= QChar(' ')) ++first;
  while (last > first && text[last - 1] <= QChar(' ')) --last;
  return text.mid(first, last - first);
}

QString THDataForm::FirstOutsideLatin1(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].unicode() <= 0xFF) continue;
    // A character beyond the first 65536 takes two units.
    const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
    return text.mid(i, pair ? 2 : 1);
  }
  return {};
}

bool THDataForm::IsTextByte(uint8_t byte) {
  const bool control = byte < 0x20 || (byte >= 0x7F && byte < 0xA0);
  return !control || byte == '\t' || byte == '\n' || byte == '\r';
}

bool THDataForm::IsHiddenText(const std::vector<uint8_t>& payload) {
  return !payload.empty() && std::all_of(payload.begin(), payload.end(), IsTextByte);
}

int64_t THDataForm::PayloadBytes() const {
  if (HDtext_rbt->isChecked()) return int64_t(TrimmedText(HDtext_ed->toPlainText()).size());
  return IsPicture(pictureSize_) ? int64_t(jpeg_.size()) : 0;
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
  pictureSize_ = QSize();
  jpeg_.clear();
  HDimage_view->clear();
  HDimage_width->setText("0");
  HDimage_height->setText("0");
  HDimage_type->setText("NONE");
  UpdateFit();
}

void THDataForm::ShowPicture(QSize size, const Plane* decoded, std::vector<uint8_t> jpeg) {
  const QImage shown = decoded ? ShownImage(*decoded, HDimage_view->size()) : QImage();
  if (shown.isNull())
    HDimage_view->setText("Too large to show");
  else
    HDimage_view->setPixmap(QPixmap::fromImage(shown));
  HDimage_width->setText(QString::number(size.width()));
  HDimage_height->setText(QString::number(size.height()));
  // Whatever was opened, it is hidden as JPEG.
  HDimage_type->setText("JPEG");
  pictureSize_ = size;
  jpeg_ = std::move(jpeg);
  UpdateFit();
}

THDataForm::Choice THDataForm::Chosen() const { return {HDtext_rbt->isChecked(), HDtext_ed->toPlainText(), jpeg_}; }

void THDataForm::FormActivate() {
  const IplImage* carrier = form_->HasImage() ? form_->CurrentDoc.BackupIpl : nullptr;
  const int n = ReadHiddenData(carrier, nullptr, 0);
  std::vector<uint8_t> bytes(size_t(std::max(n, 0)));
  if (n > 0) ReadHiddenData(carrier, reinterpret_cast<char*>(bytes.data()), n);
  ShowHidden(std::move(bytes));
  asShown_ = Chosen();
}

void THDataForm::ShowHidden(std::vector<uint8_t> payload) {
  HDtext_rbt->setChecked(true);
  BlankPreview();
  HDtext_ed->clear();
  HDtext_ed->setPlaceholderText({});
  if (!payload.empty()) {
    // Only a preview is made of a picture, however large it says it is; one
    // whose stated size is refused or passes the budget is still the
    // picture hidden there.
    imagefile::ReducedPicture decoded = DecodeForBox(payload, kPreviewSide, HDimage_view->size());
    const QSize size(decoded.fullWidth, decoded.fullHeight);
    if (IsPicture(size) && (decoded.image || decoded.overBudget || decoded.sizeRefused)) {
      ShowPicture(size, decoded.image.get(), std::move(payload));
      HDimage_rbt->setChecked(true);
      return;
    }
  }
  if (!IsHiddenText(payload)) {
    HDtext_ed->setPlaceholderText("Nothing is hidden in this image.");
    return;
  }
  const qsizetype shown = std::min<qsizetype>(qsizetype(payload.size()), kTextShown);
  HDtext_ed->setPlainText(QString::fromLatin1(reinterpret_cast<const char*>(payload.data()), shown));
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
  imagefile::FormatParams params;
  params.format = imagefile::Format::Jpeg;
  std::vector<uint8_t> jpeg;
  if (!imagefile::EncodeImageMemory(*loaded.image, params, jpeg, nullptr)) return false;
  ShowPicture(QSize(loaded.image->Width(), loaded.image->Height()), loaded.image.get(), std::move(jpeg));
  return true;
}

void THDataForm::OK_btnClick() {
  if (!form_->HasImage()) return;
  // Nothing the user entered or chose: what is hidden stays, byte for byte
  // (the text field cannot give back every payload it shows, a carriage
  // return or more than it shows of a long text).
  if (Chosen() == asShown_) {
    accept();
    return;
  }
  UpdateFit();
  if (!OK_btn->isEnabled()) return;
  IplImage* carrier = form_->CurrentDoc.BackupIpl;
  const QString text = TrimmedText(HDtext_ed->toPlainText());
  if (HDtext_rbt->isChecked()) {
    if (const QString outside = FirstOutsideLatin1(text); !outside.isEmpty()) {
      form_->ShowError(QString("The text cannot be hidden: \"%1\" is not a Latin-1 character, and a hidden text "
                               "keeps one byte per character. Nothing was hidden.")
                           .arg(outside));
      return;
    }
    const auto control =
        std::find_if(text.begin(), text.end(), [](QChar c) { return !IsTextByte(uint8_t(c.unicode())); });
    if (control != text.end()) {
      const QString code = QString("%1").arg(control->unicode(), 4, 16, QChar('0')).toUpper();
      form_->ShowError(QString("The text cannot be hidden: it holds the control character U+%1, and a hidden text "
                               "keeps none but tabs and line breaks. Nothing was hidden.")
                           .arg(code));
      return;
    }
    if (!text.isEmpty()) WriteHiddenText(carrier, text.toLatin1().toStdString());
  }
  if (HDimage_rbt->isChecked() && IsPicture(pictureSize_) && !jpeg_.empty())
    WriteHiddenData(carrier, reinterpret_cast<const char*>(jpeg_.data()), int(jpeg_.size()));
  // The hidden bits reach the picture on the screen too.
  form_->RestoreImage();
  form_->RefreshView();
  accept();
}

void THDataForm::HDimage_viewDblClick() {
  if (!IsPicture(pictureSize_)) return;
  const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
  const QSize box = shownOn ? shownOn->size() : QSize(kPreviewSide, kPreviewSide);
  const QSize fit = FitInto(pictureSize_, box);
  QImage shown;
  QString why;
  {
    // The decode goes before the view is made.
    const imagefile::ReducedPicture decoded = DecodeForBox(jpeg_, std::max(fit.width(), fit.height()), box);
    if (decoded.image) shown = ShownImage(*decoded.image, box);
    if (shown.isNull() && !decoded.image && !decoded.overBudget) why = QString::fromStdString(decoded.error);
  }
  if (shown.isNull()) {
    const QString size = QString("%1 x %2").arg(pictureSize_.width()).arg(pictureSize_.height());
    form_->ShowError(why.isEmpty() ? QString("Not enough memory to show the hidden image of %1.").arg(size)
                                   : QString("The hidden image of %1 cannot be shown: %2.").arg(size, why));
    return;
  }
  THDFullForm full(this, shown);
  full.exec();
}
