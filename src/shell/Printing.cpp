// Printing: the shared geometry, the printers of the system, the surface over
// a printer and the print job, single sheet or poster.
#include "shell/Printing.h"

#include <QApplication>
#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/SafeSave.h"
#include "shell/SDIMain.h"
#include "shell/WaitCursor.h"

namespace {

// trunc toward zero, held to the range of an int.
int TruncInt(double v) {
  if (!(v == v)) return 0;
  return int(std::clamp(std::trunc(v), double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

}  // namespace

// ---- Geometry ------------------------------------------------------------------

PrintLayout LayoutPrintPage(const SheetMetrics& sheet, int posterX, int posterY, QPoint previewCentre, int imageW,
                            int imageH) {
  PrintLayout l;
  if (!sheet.HasArea() || posterX < 1 || posterY < 1) return l;
  l.PageW = int64_t(posterX) * sheet.Width;
  l.PageH = int64_t(posterY) * sheet.Height;
  if (l.PageH <= l.PageW) {
    l.RatioW = 1.0;
    l.RatioH = double(l.PageH) / double(l.PageW);
  } else {
    l.RatioW = double(l.PageW) / double(l.PageH);
    l.RatioH = 1.0;
  }
  const int w = TruncInt(kPreviewSide * l.RatioW), h = TruncInt(kPreviewSide * l.RatioH);
  // A page so narrow that its preview truncates to nothing cannot be placed on.
  if (w <= 0 || h <= 0) return l;
  l.Preview = QRect(previewCentre.x() - w / 2, previewCentre.y() - h / 2, w, h);
  l.FracW = double(imageW) / double(l.PageW);
  l.FracH = double(imageH) / double(l.PageH);
  l.Valid = true;
  return l;
}

PrintPlacement PlacePrintImage(const PrintLayout& layout, int mode, double s, QPoint freeCorner, int imageW,
                               int imageH) {
  PrintPlacement p;
  if (!layout.Valid) return p;
  const int pw = layout.Preview.width(), ph = layout.Preview.height();
  const int w = TruncInt(kPreviewSide * layout.FracW * layout.RatioW * s);
  const int h = TruncInt(kPreviewSide * layout.FracH * layout.RatioH * s);
  switch (mode) {
    case 2:  // stretch to fit
      p.Image = QRect(0, 0, pw, ph);
      p.PageLeft = p.PageTop = 0;
      break;
    case 3:  // free
      p.Image = QRect(freeCorner.x(), freeCorner.y(), w, h);
      p.PageLeft = TruncInt(std::floor(double(layout.PageW) * freeCorner.x() / pw));
      p.PageTop = TruncInt(std::floor(double(layout.PageH) * freeCorner.y() / ph));
      break;
    default:  // centre, fit to page
      p.Image = QRect(pw / 2 - w / 2, ph / 2 - h / 2, w, h);
      p.PageLeft = TruncInt(double(layout.PageW / 2) - imageW * s * 0.5);
      p.PageTop = TruncInt(double(layout.PageH / 2) - imageH * s * 0.5);
      break;
  }
  return p;
}

double FittingScale(const PrintLayout& layout) {
  const double frac = std::max(layout.FracW, layout.FracH);
  return layout.Valid && frac > 0 ? 100.0 / frac : 100.0;
}

PrintRect SingleSheetRect(const SheetMetrics& sheet, int mode, int32_t pageLeft, int32_t pageTop, int32_t scale,
                          int imageW, int imageH) {
  switch (mode) {
    case 1: {  // the whole image on the sheet, aspect kept, centred
      const double k = std::min(double(sheet.Width) / imageW, double(sheet.Height) / imageH);
      const int64_t w = int64_t(imageW * k), h = int64_t(imageH * k);
      return {(sheet.Width - w) / 2, (sheet.Height - h) / 2, w, h};
    }
    case 2: return {0, 0, sheet.Width, sheet.Height};
    default: return {pageLeft, pageTop, int64_t(imageW * (scale * 0.01)), int64_t(imageH * (scale * 0.01))};
  }
}

PrintRect PosterRect(const SheetMetrics& sheet, int mode, int32_t pageLeft, int32_t pageTop, int32_t scale,
                     int posterX, int posterY, int imageW, int imageH) {
  // 64 bits: an image thousands of pixels wide at the scale edit's maximum
  // is far beyond 32 bits.
  if (mode == 2) return {pageLeft, pageTop, int64_t(posterX) * sheet.Width, int64_t(posterY) * sheet.Height};
  return {pageLeft, pageTop, int64_t(imageW) * scale / 100, int64_t(imageH) * scale / 100};
}

// ---- Drawing -------------------------------------------------------------------

bool DrawImageClipped(PrintSurface& surface, const QImage& bottomUp, const PrintRect& dest, const QRect& clip,
                      const std::function<bool(int64_t done, int64_t total)>& progress) {
  const int iw = bottomUp.width(), ih = bottomUp.height();
  if (iw <= 0 || ih <= 0 || dest.W <= 0 || dest.H <= 0) return progress(1, 1);
  // The part of dest on the sheet, in printer pixels.
  const int64_t vx0 = std::max<int64_t>(dest.X, clip.left()), vx1 = std::min<int64_t>(dest.X + dest.W, clip.right() + 1);
  const int64_t vy0 = std::max<int64_t>(dest.Y, clip.top()), vy1 = std::min<int64_t>(dest.Y + dest.H, clip.bottom() + 1);
  if (vx0 >= vx1 || vy0 >= vy1) return progress(1, 1);
  // The source columns and rows that land there, whole pixels around it.
  auto sourceOf = [](int64_t v, int64_t origin, int64_t span, int size) {
    return double(v - origin) * size / double(span);
  };
  const int sx0 = std::clamp(int(std::floor(sourceOf(vx0, dest.X, dest.W, iw))), 0, iw - 1);
  const int sx1 = std::clamp(int(std::ceil(sourceOf(vx1, dest.X, dest.W, iw))), sx0 + 1, iw);
  const int sy0 = std::clamp(int(std::floor(sourceOf(vy0, dest.Y, dest.H, ih))), 0, ih - 1);
  const int sy1 = std::clamp(int(std::ceil(sourceOf(vy1, dest.Y, dest.H, ih))), sy0 + 1, ih);
  const double kx = double(dest.W) / iw, ky = double(dest.H) / ih;
  // Bands of about 256 printer rows: short enough to keep the window
  // answering, long enough to keep the calls few.
  const int band = std::clamp(int(256 / ky), 1, sy1 - sy0);
  const double x0 = double(dest.X) + sx0 * kx, x1 = double(dest.X) + sx1 * kx;
  for (int y = sy0; y < sy1; y += band) {
    if (!progress(y - sy0, sy1 - sy0)) return false;
    const int y1 = std::min(y + band, sy1);
    const QRectF target(x0, double(dest.Y) + y * ky, x1 - x0, (y1 - y) * ky);
    surface.DrawBand(target, bottomUp, QRect(sx0, y, sx1 - sx0, y1 - y));
  }
  return progress(sy1 - sy0, sy1 - sy0);
}

namespace {

// A painter over a paged device. Over a printer, the printer's own state
// says whether it failed.
class PainterSurface final : public PrintSurface {
public:
  PainterSurface(QPagedPaintDevice& device, QPrinter* printer, const SheetMetrics& sheet)
      : device_(device), printer_(printer), sheet_(sheet) {}
  bool Begin() override { return Healthy() && painter_.begin(&device_); }
  SheetMetrics Sheet() const override { return sheet_; }
  void Save() override { painter_.save(); }
  void Restore() override { painter_.restore(); }
  void Translate(int dx, int dy) override { painter_.translate(dx, dy); }
  void Clip(const QRect& r) override { painter_.setClipRect(r, Qt::IntersectClip); }
  void DrawBand(const QRectF& target, const QImage& bottomUp, const QRect& source) override {
    // The image's rows run bottom-up: the painter turns them over, so no
    // flipped copy is made.
    painter_.save();
    painter_.translate(target.left(), target.bottom());
    painter_.scale(1, -1);
    const QRectF from(source.x(), bottomUp.height() - source.y() - source.height(), source.width(), source.height());
    painter_.drawImage(QRectF(0, 0, target.width(), target.height()), bottomUp, from);
    painter_.restore();
  }
  bool NewPage() override { return device_.newPage() && Healthy(); }
  void Abort() override {
    if (printer_) printer_->abort();
    if (painter_.isActive()) painter_.end();
  }
  bool End() override { return painter_.end() && Healthy(); }

private:
  bool Healthy() const { return !printer_ || printer_->printerState() != QPrinter::Error; }

  QPagedPaintDevice& device_;
  QPrinter* printer_;
  SheetMetrics sheet_;
  QPainter painter_;
};

}  // namespace

std::unique_ptr<PrintSurface> MakePrinterSurface(QPrinter& printer) {
  return std::make_unique<PainterSurface>(printer, &printer, PrinterCatalog().Sheet(printer));
}

std::unique_ptr<PrintSurface> MakePagedSurface(QPagedPaintDevice& device, const SheetMetrics& sheet) {
  return std::make_unique<PainterSurface>(device, nullptr, sheet);
}

// ---- The printers of the system ------------------------------------------------

QStringList PrinterCatalog::Printers() const { return QPrinterInfo::availablePrinterNames() << kPdfEntry; }

int PrinterCatalog::DefaultPrinter() const { return std::max(0, int(Printers().indexOf(QPrinterInfo::defaultPrinterName()))); }

QList<QPageSize> PrinterCatalog::PaperSizes(int index) const {
  const QStringList names = Printers();
  if (index < 0 || index >= names.size()) return {};
  if (IsPdf(index)) {
    QList<QPageSize> sizes;
    for (int id = 0; id < int(QPageSize::LastPageSize); ++id)
      if (id != QPageSize::Custom) sizes << QPageSize(QPageSize::PageSizeId(id));
    return sizes;
  }
  return QPrinterInfo::printerInfo(names[index]).supportedPageSizes();
}

void PrinterCatalog::Select(QPrinter& printer, int index) const {
  const QStringList names = Printers();
  if (index < 0 || index >= names.size()) return;
  if (IsPdf(index)) {
    printer.setOutputFormat(QPrinter::PdfFormat);
  } else {
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(names[index]);
  }
}

int PrinterCatalog::IndexOf(const QPrinter& printer) const {
  const QStringList names = Printers();
  if (printer.outputFormat() == QPrinter::PdfFormat) return int(names.size()) - 1;
  return int(names.indexOf(printer.printerName()));
}

SheetMetrics PrinterCatalog::Sheet(const QPrinter& printer) const {
  const int dpi = printer.resolution();
  QPageLayout layout = printer.pageLayout();
  const QRect full = layout.fullRectPixels(dpi);
  // The unprintable margins are the printer's least ones; the widest taken
  // all round keeps the printable area centred on the paper.
  layout.setMargins(layout.minimumMargins());
  const QMargins m = layout.marginsPixels(dpi);
  const int widest = std::max({m.left(), m.top(), m.right(), m.bottom(), 0});
  SheetMetrics s;
  s.Width = std::max(0, full.width() - 2 * widest);
  s.Height = std::max(0, full.height() - 2 * widest);
  s.ShiftX = s.ShiftY = widest;
  return s;
}

// ---- The printer in use and the job ---------------------------------------------

PrinterCatalog& TBrevantForm::PrinterList() {
  if (!Printers) Printers = std::make_unique<PrinterCatalog>();
  return *Printers;
}

bool TBrevantForm::PrinterPresent() { return !PrinterList().Printers().isEmpty(); }

QPrinter& TBrevantForm::PrinterInUse() {
  if (!Printer) {
    Printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // The printable area is ours to centre: drawing starts at the paper's corner.
    Printer->setFullPage(true);
    PrinterList().Select(*Printer, PrinterList().DefaultPrinter());
    Printer->setPageOrientation(PrintSpec.Portrait ? QPageLayout::Portrait : QPageLayout::Landscape);
  }
  return *Printer;
}

void TBrevantForm::PrintCommand() {
  if (!HasImage()) return;
  if (!(PrinterAvailable ? PrinterAvailable() : PrinterPresent())) {
    ShowMessageBox(msgNoPrinter);
    return;
  }
  if (ShowDialog(dlgPrint)) PrintImage();
}

PrintRect TBrevantForm::PrintedRect(const SheetMetrics& sheet) const {
  const PrintSpecStru& p = PrintSpec;
  const Plane& backup = *CurrentDoc.BackupBmp;
  if (p.PosterX > 1 || p.PosterY > 1)
    return PosterRect(sheet, p.PositionMode, p.PageLeft, p.PageTop, p.Scale, p.PosterX, p.PosterY, backup.Width(),
                      backup.Height());
  return SingleSheetRect(sheet, p.PositionMode, p.PageLeft, p.PageTop, p.Scale, backup.Width(), backup.Height());
}

void TBrevantForm::PrintImage() {
  if (!HasImage()) return;
  // The file belongs to this job alone.
  const QString pdfFile = std::exchange(PrintFile, QString());
  PrinterCatalog& catalog = PrinterList();
  QPrinter& setup = PrinterInUse();
  const int index = catalog.IndexOf(setup);
  if (catalog.IsPdf(index)) {
    if (!pdfFile.isEmpty()) PrintToPdf(pdfFile);
    return;
  }
  // A printer of this job's own, set up as the dialog left the printer in
  // use: no output file and no error state of an earlier job comes with it.
  QPrinter job(QPrinter::HighResolution);
  catalog.Select(job, index);
  job.setOutputFileName(QString());
  job.setResolution(setup.resolution());
  job.setPageLayout(setup.pageLayout());
  job.setFullPage(true);
  std::unique_ptr<PrintSurface> surface = PrintSurfaceFactory ? PrintSurfaceFactory(job) : MakePrinterSurface(job);
  ReportPrintOutcome(PrintJob(*surface), surface->Sheet());
}

void TBrevantForm::PrintToPdf(const QString& file) {
  QPrinter& setup = PrinterInUse();
  const SheetMetrics sheet = PrinterList().Sheet(setup);
  PrintOutcome end = PrintOutcome::Fault;
  std::string error;
  // Written beside the file and put in its place only when the document is
  // complete: a full disk or a cancelled poster leaves the old file as it was.
  const bool written = safesave::WriteFile(
      QFile::encodeName(file).toStdString(),
      [&](std::FILE* stream, std::string* why) {
        QFile out;
        if (!out.open(stream, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)) {
          *why = out.errorString().toStdString();
          return false;
        }
        {
          QPdfWriter pdf(&out);
          pdf.setCreator(Title.trimmed());
          pdf.setResolution(setup.resolution());
          QPageLayout layout = setup.pageLayout();
          layout.setMode(QPageLayout::FullPageMode);
          pdf.setPageLayout(layout);
          std::unique_ptr<PrintSurface> surface = MakePagedSurface(pdf, sheet);
          end = PrintJob(*surface);
        }
        if (out.error() != QFileDevice::NoError) {
          *why = out.errorString().toStdString();
          return false;
        }
        if (end == PrintOutcome::Fault) *why = "the document could not be made";
        return end == PrintOutcome::Done;
      },
      &error);
  if (end == PrintOutcome::Done && !written) end = PrintOutcome::Fault;
  if (end == PrintOutcome::Fault)
    ShowError(NotWrittenText("Print", file, QString::fromLocal8Bit(error.c_str())));
  else
    ReportPrintOutcome(end, sheet);
}

void TBrevantForm::ReportPrintOutcome(PrintOutcome end, const SheetMetrics& sheet) {
  switch (end) {
    case PrintOutcome::Done: return;
    case PrintOutcome::Cancelled: ShowMessageBox(msgPrintTerminated); return;
    case PrintOutcome::Fault: ShowMessageBox(msgPrinterFault); return;
    case PrintOutcome::TooSmall: {
      const PrintRect r = PrintedRect(sheet);
      ShowError(QString("Print error: at this scale the image would print %1 x %2 printer pixels, which shows "
                        "nothing; nothing was printed. Choose a larger scale.")
                    .arg(r.W)
                    .arg(r.H));
      return;
    }
  }
}

PrintOutcome TBrevantForm::PrintJob(PrintSurface& surface) {
  const SheetMetrics sheet = surface.Sheet();
  if (!sheet.HasArea()) return PrintOutcome::Fault;
  // An image below one printer pixel would leave blank paper behind a job
  // that looked done: nothing is started.
  const PrintRect printed = PrintedRect(sheet);
  if (printed.W < 1 || printed.H < 1) return PrintOutcome::TooSmall;
  if (PrintSpec.PosterX > 1 || PrintSpec.PosterY > 1) return PrintPoster(surface, sheet);
  return PrintSheet(surface, sheet);
}

PrintOutcome TBrevantForm::PrintSheet(PrintSurface& surface, const SheetMetrics& sheet) {
  const QImage view = CurrentDoc.BackupBmp->View();
  WaitCursor wait;
  const InputLock lock(*this);
  if (!surface.Begin()) return PrintOutcome::Fault;
  const PrintRect dest = PrintedRect(sheet);
  surface.Save();
  surface.Translate(sheet.ShiftX, sheet.ShiftY);
  surface.Clip(QRect(0, 0, sheet.Width, sheet.Height));
  // One sheet has no cancel: the progress only shows and keeps the window
  // painted.
  DrawImageClipped(surface, view, dest, QRect(0, 0, sheet.Width, sheet.Height), [this](int64_t done, int64_t total) {
    ProgressStep(int(done * 1000 / std::max<int64_t>(total, 1)), 1000);
    return true;
  });
  surface.Restore();
  return surface.End() ? PrintOutcome::Done : PrintOutcome::Fault;
}

PrintOutcome TBrevantForm::PrintPoster(PrintSurface& surface, const SheetMetrics& sheet) {
  const QImage view = CurrentDoc.BackupBmp->View();
  const PrintSpecStru& p = PrintSpec;
  // The abort dialog answers while the main window takes no input.
  QProgressDialog abortDialog("Printing Page 1 : 1", "&Cancel", 0, 100, this);
  abortDialog.setWindowTitle("Printing");
  abortDialog.setWindowModality(Qt::WindowModal);
  abortDialog.setAutoReset(false);
  abortDialog.setAutoClose(false);
  abortDialog.setMinimumDuration(0);
  const InputLock lock(*this, &abortDialog);
  std::unique_ptr<WaitCursor> wait = std::make_unique<WaitCursor>();
  if (!surface.Begin()) return PrintOutcome::Fault;
  abortDialog.show();
  ProgressStep(0, 1000);
  const PrintRect whole = PrintedRect(sheet);
  wait.reset();
  PrintOutcome end = PrintOutcome::Done;
  for (int row = 1; row <= p.PosterY && end == PrintOutcome::Done; ++row)
    for (int col = 1; col <= p.PosterX && end == PrintOutcome::Done; ++col) {
      abortDialog.setLabelText(QString("Printing Page %1 : %2").arg(col).arg(row));
      QCoreApplication::processEvents();
      if (abortDialog.wasCanceled()) {
        end = PrintOutcome::Cancelled;
        break;
      }
      surface.Save();
      surface.Translate(sheet.ShiftX, sheet.ShiftY);
      const QRect clip(0, 0, sheet.Width, sheet.Height);
      surface.Clip(clip);
      const PrintRect tile{whole.X - int64_t(col - 1) * sheet.Width, whole.Y - int64_t(row - 1) * sheet.Height,
                           whole.W, whole.H};
      const bool printed = DrawImageClipped(surface, view, tile, clip, [&](int64_t done, int64_t total) {
        return PrintProgressCallback(done, total, col, row, abortDialog);
      });
      surface.Restore();
      if (!printed) end = PrintOutcome::Cancelled;
      else if (!(row == p.PosterY && col == p.PosterX) && !surface.NewPage()) end = PrintOutcome::Fault;
    }
  abortDialog.close();
  if (end == PrintOutcome::Done && !surface.End()) end = PrintOutcome::Fault;
  if (end != PrintOutcome::Done) surface.Abort();
  return end;
}

bool TBrevantForm::PrintProgressCallback(int64_t done, int64_t total, int col, int row, QProgressDialog& abortDialog) {
  const int percent = int(done * 100 / std::max<int64_t>(total, 1));
  abortDialog.setLabelText(QString("Printing Page %1:%2 - %3%").arg(col).arg(row).arg(percent));
  abortDialog.setValue(percent);
  // The progress step keeps the events flowing; Esc counts as Cancel. It
  // starts once per job: a step at 0 would take a pressed Esc back.
  const bool esc = ProgressStep(1 + int(done * 998 / std::max<int64_t>(total, 1)), 1000);
  return !esc && !abortDialog.wasCanceled();
}
