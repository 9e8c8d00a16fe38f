// The file commands: open, new blank image, save, save as, revert and close.
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>

#include "forms/FormatOptionsForm.h"
#include "forms/ScanSourceForm.h"
#include "platform/imagefile/Metafile.h"
#include "platform/imagefile/Thumbnail.h"
#include "platform/view/PageView.h"
#include "shell/SDIMain.h"
#include "shell/WaitCursor.h"

namespace {

// The side of the save dialog's preview.
constexpr int kPreviewSide = 160;

// "caption|*.a;*.b|caption|*.c" as Qt's "caption (*.a *.b);;caption (*.c)".
QString QtFilter(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2)
    out << QString("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
  return out.join(";;");
}

QString FirstExtension(const QString& qtFilter) {
  const int open = qtFilter.indexOf("(*"), space = qtFilter.indexOf(QRegularExpression("[ )]"), open + 2);
  return open < 0 ? QString() : qtFilter.mid(open + 2, space - open - 2);
}

}  // namespace

QString TBrevantForm::AskFileName(bool save, const QString& proposed, const QString& folder) {
  if (FileNameDialog) return FileNameDialog(save, proposed);
  const QString start = !folder.isEmpty() ? folder : save ? SaveDir : OpenDir;
  QFileDialog dialog(this, save ? "Save As" : "Open", start, QtFilter(save ? SaveFilter : OpenFilter));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  imagefile::FormatParams options = CurDoc ? CurDoc->IOParams : ImageIOParams;
  if (save) {
    // The save options of the chosen format, edited beside the file name.
    auto* advanced = new QPushButton("Advanced options...", &dialog);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) grid->addWidget(advanced, grid->rowCount(), 0, 1, -1);
    connect(advanced, &QPushButton::clicked, &dialog, [&] {
      const QStringList typed = dialog.selectedFiles();
      imagefile::Format format =
          typed.isEmpty() ? imagefile::Format::Unknown : imagefile::FormatFromExtension(typed.first().toStdString());
      if (format == imagefile::Format::Unknown)
        format = imagefile::FormatFromExtension(("x" + FirstExtension(dialog.selectedNameFilter())).toStdString());
      if (!TFormatOptions::HasOptions(format)) return;
      TFormatOptions(&dialog, format, options).exec();
    });
    if (SaveDialogPreview) {
      // The file under the cursor, read through the file layer's checked
      // readers at thumbnail size.
      auto* pane = new QLabel(&dialog);
      pane->setObjectName("PreviewPane");
      pane->setFixedSize(kPreviewSide + 8, kPreviewSide + 8);
      pane->setAlignment(Qt::AlignCenter);
      pane->setFrameShape(QFrame::StyledPanel);
      if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
      connect(&dialog, &QFileDialog::currentChanged, pane, [pane](const QString& path) {
        const QImage thumb = QFileInfo(path).isFile() ? imagefile::LoadThumbnail(path.toStdString(), kPreviewSide) : QImage();
        pane->setPixmap(QPixmap::fromImage(thumb));
      });
    }
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Prefer the filter of the document's own format, else the BMP default.
    const QString ext = QFileInfo(proposed).suffix().toLower();
    for (const QString& f : dialog.nameFilters())
      if (f.contains("*." + (ext.isEmpty() ? QString("bmp") : ext) + ")")) {
        dialog.selectNameFilter(f);
        break;
      }
    dialog.selectFile(proposed);
  } else {
    dialog.setFileMode(QFileDialog::ExistingFile);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  QString name = dialog.selectedFiles().first();
  if (save) {
    // A name without a known extension takes the chosen filter's.
    if (imagefile::FormatFromExtension(name.toStdString()) == imagefile::Format::Unknown) {
      const QString ext = FirstExtension(dialog.selectedNameFilter());
      if (!ext.isEmpty()) name += ext;
    }
    options.bmpOs2 = dialog.selectedNameFilter().startsWith("OS/2");
    if (CurDoc) CurDoc->IOParams = options;
  }
  return name;
}

bool TBrevantForm::LoadPage(const QString& name, bool newPage, int source) {
  int r;
  {
    WaitCursor wait;
    if (newPage) {
      if (!AddImagePage(name)) return false;
      CurDoc->Untitled = source != 1;
    } else if (!CurDoc) {
      return false;
    }
    r = LoadIntoDocument(name, source);
  }
  if (r < 0) {
    // A cancelled scan or drawing closes quietly; a failed one says so.
    if (r == -6)
      ShowError(RenderTooSlowText(imagefile::metafile::RenderTimeLimitMs() / 1000.0));
    else if (r == -7)
      ShowError(RenderNoMemoryText());
    else if (r != -3)
      ShowMessageBox(source == 2 ? msgScanError : msgWrongFormat);
    // A reload in place that fails keeps the document as it was: only a
    // page made for this load goes.
    if (newPage) {
      FreeDocumentBuffers();
      CloseImagePage();
    }
    return false;
  }
  // A reload in place keeps the name, unless the load made the document untitled.
  if (!newPage && source == 1 && !CurDoc->Untitled) CurDoc->FilePath = name;
  StoreDocument(DocTable.CurrentSlot);
  if (source == 1 && MRUList) MRUList->Add(name);
  return true;
}

bool TBrevantForm::OpenImageFile(const QString& name, bool newPage) { return LoadPage(name, newPage, 1); }

bool TBrevantForm::NewImagePage(const QString& name, bool newPage) { return LoadPage(name, newPage, 0); }

bool TBrevantForm::AcquireImagePage(const QString& name, bool newPage) { return LoadPage(name, newPage, 2); }

void TBrevantForm::AskScanSources() {
  if (scanWatch_) return;
  scanWatch_ = scanner::AskDevices([this](const std::vector<ScanDevice>& devices, const std::string&) {
    // On the scanner layer's thread: the window takes the answer on its own.
    QMetaObject::invokeMethod(this, [this, devices] { TakeScanSources(devices); }, Qt::QueuedConnection);
  });
}

void TBrevantForm::TakeScanSources(std::vector<ScanDevice> devices) {
  scanDevices_ = std::move(devices);
  scanSourcesChecked_ = true;
  const bool any = !scanDevices_.empty() || !ScanSource.isEmpty();
  AcquireItem->setEnabled(any);
  SourceItem->setEnabled(any);
}

bool TBrevantForm::WaitForScanSources() {
  if (scanSourcesChecked_) return true;
  AskScanSources();
  return WaitUntil([this] { return scanSourcesChecked_; });
}

void TBrevantForm::AcquireCommand() {
  if (!WaitForScanSources()) return;
  if (ScanSource.isEmpty() && scanDevices_.empty()) return;  // no scanner: nothing to do
  const int n = DocTable.UntitledCounter;
  if (AcquireImagePage(QString("Untitled%1.bmp").arg(n), true)) {
    CurDoc->UntitledNumber = n;
    DocTable.UntitledCounter = n + 1;
  }
}

void TBrevantForm::SelectSourceCommand() {
  if (!WaitForScanSources()) return;
  const QString chosen = ChooseScanSource(this, ScanSource, scanDevices_);
  if (!chosen.isEmpty()) ScanSource = chosen;
}

bool TBrevantForm::SaveImageFile(const QString& name) {
  if (!HasImage() || !CurDoc) return false;
  WaitCursor wait;
  // The file receives the committed picture.
  RestoreImage();
  std::string error;
  imagefile::FormatParams params = CurDoc->IOParams;
  params.format = imagefile::FormatFromExtension(name.toStdString());
  if (!imagefile::SaveImageFile(name.toStdString(), *CurrentDoc.ImageBmp, params, &error)) {
    ShowError(NotWrittenText("Save", name, QString::fromStdString(error)));
    return false;
  }
  CurDoc->IOParams = params;
  ImageIOParams = params;
  return true;
}

void TBrevantForm::SetDocumentName(const QString& path) {
  CurDoc->FilePath = path;
  CurDoc->Untitled = false;
  setWindowTitle(Title + " - " + path);
  const int page = PaintBook->indexOf(CurDoc->Page);
  if (page >= 0) PaintBook->setTabText(page, QFileInfo(path).fileName());
}

void TBrevantForm::OpenCommand() {
  if (!SlotAvailable()) return;
  const QString name = AskFileName(false, {});
  if (name.isEmpty()) return;
  repaint();
  if (OpenImageFile(name, true)) OpenDir = QFileInfo(name).absolutePath();
}

void TBrevantForm::SaveCommand(bool saveAs) {
  if (!HasImage() || !CurDoc) {
    ShowMessageBox(msgNothingToSave);
    return;
  }
  ImageIOParams = CurDoc->IOParams;
  QString proposed = QFileInfo(CurDoc->FilePath).fileName();
  const bool hasPanel = CurDoc->VAPanel != nullptr;
  // A picture read from a format the program does not write (a metafile,
  // an icon) is never written back over its file: it is saved as, by
  // default as a bitmap of the same name.
  const imagefile::Format format = CurDoc->IOParams.format;
  const bool readOnly = !CurDoc->Untitled && format != imagefile::Format::Unknown && !imagefile::CanWrite(format);
  if (CurDoc->Untitled || hasPanel || readOnly) saveAs = true;
  QString folder;  // empty: the last folder saved to
  if (hasPanel) {
    proposed = PaintBook->tabText(PaintBook->indexOf(CurDoc->Page)) + ".bmp";
  } else if (readOnly) {
    proposed = QFileInfo(CurDoc->FilePath).completeBaseName() + ".bmp";
    // Its bitmap goes beside it, wherever the last save went.
    folder = QFileInfo(CurDoc->FilePath).absolutePath();
  }
  if (saveAs) {
    const QString name = AskFileName(true, proposed, folder);
    if (name.isEmpty()) return;
    repaint();
    // A failed save keeps the document's name and state: it has no such file.
    if (!SaveImageFile(name)) return;
    SaveDir = QFileInfo(name).absolutePath();
    if (!hasPanel) SetDocumentName(name);
    return;
  }
  if (ShowMessageBox(msgSaveChanges)) {
    repaint();
    SaveImageFile(CurDoc->FilePath);
  }
}

void TBrevantForm::NewCommand() {
  const int n = DocTable.UntitledCounter;
  const QString name = QString("Untitled%1.bmp").arg(n);
  if (!SlotAvailable() || !ShowDialog(dlgNewImage)) return;
  if (NewImagePage(name, true)) {
    CurDoc->UntitledNumber = n;
    DocTable.UntitledCounter = n + 1;
  }
}

void TBrevantForm::RevertCommand() {
  if (!HasImage() || !CurDoc || !ShowMessageBox(msgConfirmRevert)) return;
  if (CurDoc->Untitled) {
    CurDoc->PreviewState = 0;
    FillBitmap(NewImageSpec.Color);
    CommitImage();
    iplSet(CurrentDoc.MaskIpl, 0);
    iplSet(CurrentDoc.StrokeIpl, 0);
    SetStatusText(3, "Contour: OFF");
    ResetContourState();
    // A reverted picture has no contour, as a reloaded one has none.
    FreeContour();
    RefreshView();
  } else if (OpenImageFile(CurDoc->FilePath, false)) {
    CurDoc->PreviewState = 0;
  }
}

void TBrevantForm::CloseCommand() {
  if (!HasImage() || !ShowMessageBox(msgConfirmClose)) return;
  FreeDocumentBuffers();
  CloseImagePage();
}
