// Printing: the geometry the print dialog and the print job share (pure, in
// printer pixels), the printers of the system, and the surface a job draws
// on. The job itself is TBrevantForm::PrintImage (Printing.cpp).
#pragma once

#include <QImage>
#include <QList>
#include <QPageSize>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPrinter;

// One sheet in printer pixels: the printable area, which is the paper less
// twice its widest unprintable margin, and the shift of that area from the
// paper's corner (so that it sits centred on the paper).
struct SheetMetrics {
  int Width = 0, Height = 0;
  int ShiftX = 0, ShiftY = 0;
  bool HasArea() const { return Width > 0 && Height > 0; }
};

// The preview page is this many preview pixels on its longer side.
inline constexpr int kPreviewSide = 140;

// The poster area and its preview page. Not Valid when a sheet or the
// preview page has no area: then nothing is laid out and nothing may print.
struct PrintLayout {
  bool Valid = false;
  int64_t PageW = 0, PageH = 0;  // the poster area, printer pixels
  double RatioW = 0, RatioH = 0;  // the longer side 1.0
  QRect Preview;                  // the preview page, centred on the preview's centre
  double FracW = 0, FracH = 0;    // image size / poster area
};
PrintLayout LayoutPrintPage(const SheetMetrics& sheet, int posterX, int posterY, QPoint previewCentre, int imageW,
                            int imageH);

// Where the image lands: in the preview page (preview pixels, relative to the
// page's corner) and on the poster area (printer pixels).
struct PrintPlacement {
  QRect Image;
  int32_t PageLeft = 0, PageTop = 0;
};
// mode: 0 centre, 1 fit to page, 2 stretch to fit, 3 free (the image's
// preview corner is freeCorner); s: the scale as a factor.
PrintPlacement PlacePrintImage(const PrintLayout& layout, int mode, double s, QPoint freeCorner, int imageW,
                               int imageH);
// The largest scale in percent at which the whole image fits the poster area.
double FittingScale(const PrintLayout& layout);

// A rectangle in printer pixels that may lie far outside any sheet.
struct PrintRect {
  int64_t X = 0, Y = 0, W = 0, H = 0;
  bool operator==(const PrintRect&) const = default;
};
// The image's rectangle on one sheet (not a poster) for each placement:
// fitted and centred, stretched over the sheet, or at PageLeft, PageTop at
// scale percent.
PrintRect SingleSheetRect(const SheetMetrics& sheet, int mode, int32_t pageLeft, int32_t pageTop, int32_t scale,
                          int imageW, int imageH);
// The size of the whole image on a poster of posterX x posterY sheets.
PrintRect PosterRect(const SheetMetrics& sheet, int mode, int32_t pageLeft, int32_t pageTop, int32_t scale,
                     int posterX, int posterY, int imageW, int imageH);

// What a print job draws on: a printer through a painter, or a recorder in
// tests. Coordinates are printer pixels of the current sheet.
class PrintSurface {
public:
  virtual ~PrintSurface() = default;
  // Starts the document; false when the printer will not start.
  virtual bool Begin() = 0;
  virtual SheetMetrics Sheet() const = 0;
  virtual void Save() = 0;
  virtual void Restore() = 0;
  virtual void Translate(int dx, int dy) = 0;
  virtual void Clip(const QRect& r) = 0;
  // The picture rows and columns `source` (top-down, as the picture shows)
  // of a bottom-up image, drawn turned over into target.
  virtual void DrawBand(const QRectF& target, const QImage& bottomUp, const QRect& source) = 0;
  // False when the printer failed.
  virtual bool NewPage() = 0;
  virtual void Abort() = 0;
  // Ends the document; false when the printer reports an error.
  virtual bool End() = 0;
};
// The surface over a printer.
std::unique_ptr<PrintSurface> MakePrinterSurface(QPrinter& printer);
// The surface over another paged device (a PDF writer), whose sheet is given.
std::unique_ptr<PrintSurface> MakePagedSurface(QPagedPaintDevice& device, const SheetMetrics& sheet);

// How a print job ended.
enum class PrintOutcome {
  Done,
  Cancelled,  // the abort dialog, Esc, or a tile stopped
  Fault,      // the printer would not start, take a page or end the document
  TooSmall,   // the image would print less than one printer pixel wide or high
};

// Draws a bottom-up image stretched over dest, only the part inside clip,
// in bands of source rows; between bands progress(done, total) runs and
// stops the drawing when it returns false. Returns false when stopped.
bool DrawImageClipped(PrintSurface& surface, const QImage& bottomUp, const PrintRect& dest, const QRect& clip,
                      const std::function<bool(int64_t done, int64_t total)>& progress);

// The printers of the system followed by "Print to file (PDF)". Tests
// replace it with printers of their own.
class PrinterCatalog {
public:
  static constexpr const char* kPdfEntry = "Print to file (PDF)";
  virtual ~PrinterCatalog() = default;
  virtual QStringList Printers() const;
  // The system's default printer (the first entry when there is none).
  virtual int DefaultPrinter() const;
  // The paper sizes of printer index: what the printer lists, every
  // standard size for the PDF entry.
  virtual QList<QPageSize> PaperSizes(int index) const;
  // Points printer at the entry index.
  virtual void Select(QPrinter& printer, int index) const;
  // The entry printer points at, -1 when none.
  virtual int IndexOf(const QPrinter& printer) const;
  // The printable sheet of printer as it is set up now.
  virtual SheetMetrics Sheet(const QPrinter& printer) const;
  bool IsPdf(int index) const { return index >= 0 && index == Printers().size() - 1; }
};
