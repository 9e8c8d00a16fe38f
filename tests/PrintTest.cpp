// Printing: the page geometry as a pure function, the print dialog on
// printers of the test's own, the job through a recording surface, and real
// PDF output read back through pdftoppm.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "ShellFixture.h"
#include "platform/FileTraps.h"
#include "forms/PrintForm.h"
#include "shell/Printing.h"

namespace {

// A4 at 100 dots per inch with a 20-pixel unprintable margin all round.
constexpr SheetMetrics kA4{787, 1129, 20, 20};
// The point on which the preview page is centred.
constexpr QPoint kCentre{90, 90};

// ---- Geometry ------------------------------------------------------------------

TEST(PrintGeometry, ThePreviewPageFollowsTheSheetsAndThePoster) {
  // The preview's longer side is 140 and its shape follows the poster. One portrait A4 sheet gives
  // 140 * 787 / 1129 = 97.6, truncated to 97 wide.
  const struct {
    const char* name;
    SheetMetrics sheet;
    int posterX, posterY;
    int previewW, previewH;
  } cases[] = {
      {"one A4 sheet in portrait: 140 high, narrower", kA4, 1, 1, int(140.0 * 787 / 1129), 140},
      {"two sheets side by side: wider than one", kA4, 2, 1, 140, int(140.0 * 1129 / (2 * 787))},
      {"landscape", {1129, 787, 20, 20}, 1, 1, 140, int(140.0 * 787 / 1129)},
      {"a square poster", {500, 1000, 0, 0}, 2, 1, 140, 140},
  };
  // Two sheets side by side make 1574 x 1129, so the preview is 140 wide and 140 * 1129 / 1574 =
  // 100 high. A 2 x 1 poster of 500 x 1000 sheets is square, giving 140 x 140.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PrintLayout l = LayoutPrintPage(c.sheet, c.posterX, c.posterY, kCentre, 300, 200);
    ASSERT_TRUE(l.Valid);
    EXPECT_EQ(l.Preview.size(), QSize(c.previewW, c.previewH));
    EXPECT_EQ(l.Preview.left(), kCentre.x() - c.previewW / 2);
    EXPECT_EQ(l.Preview.top(), kCentre.y() - c.previewH / 2);
    // PageW is the whole poster width in printer pixels, taken as 64-bit.
    EXPECT_EQ(l.PageW, int64_t(c.posterX) * c.sheet.Width);
  }
}

// Mode 0 centres, mode 2 stretches and mode 3 places freely. `one` holds an image smaller than the
// page and `big` one ten times larger.
TEST(PrintGeometry, PlacementsByMode) {
  const PrintLayout one = LayoutPrintPage(kA4, 1, 1, kCentre, 300, 200);
  const PrintLayout big = LayoutPrintPage(kA4, 1, 1, kCentre, 3000, 2000);
  // Centre takes half the page less half the scaled image: 787 / 2 = 393 less 150 gives 243, and
  // at half size 393 less 75 gives 318.
  const struct {
    const char* name;
    const PrintLayout& layout;
    int mode;
    double s;
    QPoint corner;
    int imageW, imageH;
    int32_t pageLeft, pageTop;
  } cases[] = {
      {"centre", one, 0, 1.0, {}, 300, 200, 787 / 2 - 150, 1129 / 2 - 100},
      {"centre at half size", one, 0, 0.5, {}, 300, 200, 787 / 2 - 75, 1129 / 2 - 50},
      {"centre, image larger than the page: negative", big, 0, 1.0, {}, 3000, 2000, 393 - 1500, 564 - 1000},
      {"stretch at any scale", one, 2, 7.5, {}, 300, 200, 0, 0},
      {"stretch, large image", big, 2, 0.01, {}, 3000, 2000, 0, 0},
      {"free: floor of the page share", one, 3, 1.0, {10, 33}, 300, 200, int32_t(std::floor(787.0 * 10 / one.Preview.width())),
       int32_t(std::floor(1129.0 * 33 / 140))},
      {"free, left of the page", one, 3, 1.0, {-7, 0}, 300, 200, int32_t(std::floor(787.0 * -7 / one.Preview.width())), 0},
  };
  // Free mode maps the preview corner onto the page by the page's share of the preview. With a
  // preview 97 wide, 787 * 10 / 97 = 81.1 floors to 81, and -7 gives -56.8, which floors to -57.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PrintPlacement p = PlacePrintImage(c.layout, c.mode, c.s, c.corner, c.imageW, c.imageH);
    EXPECT_EQ(p.PageLeft, c.pageLeft);
    EXPECT_EQ(p.PageTop, c.pageTop);
    if (c.mode == 2) {
      // Stretch fills the preview page whatever the scale.
      EXPECT_EQ(p.Image, QRect(QPoint(0, 0), c.layout.Preview.size()));
    }
    if (c.mode == 3) {
      // Free mode keeps the corner that was placed.
      EXPECT_EQ(p.Image.topLeft(), c.corner);
    }
  }
  // An image larger than the page centres to a negative left: 393 - 1500 = -1107.
  EXPECT_LT(PlacePrintImage(big, 0, 1.0, {}, 3000, 2000).PageLeft, 0);
}

// Two A4 sheets side by side are 1574 printer pixels wide, so a 3000-pixel image fits at about
// 52.47 %.
TEST(PrintGeometry, FittingMakesTheWholeImageSpanThePosterArea) {
  const PrintLayout two = LayoutPrintPage(kA4, 2, 1, kCentre, 3000, 1000);
  const double scale = FittingScale(two);
  EXPECT_NEAR(3000 * scale / 100, 2 * 787, 1e-6) << "a wide image spans both sheets";
  // FittingScale is in percent while PlacePrintImage takes a factor, hence the division by 100.
  // Mode 1 is fit.
  const PrintPlacement p = PlacePrintImage(two, 1, scale / 100, {}, 3000, 1000);
  EXPECT_EQ(p.PageLeft, 0);
  EXPECT_NEAR(p.Image.width(), two.Preview.width(), 1);
}

// Zero width, zero height or both give an invalid layout, and placing an image on it puts the
// image at the left edge.
TEST(PrintGeometry, ASheetOrPreviewWithoutAreaLaysNothingOut) {
  for (SheetMetrics sheet : {SheetMetrics{0, 1129, 0, 0}, SheetMetrics{787, 0, 0, 0}, SheetMetrics{}}) {
    const PrintLayout l = LayoutPrintPage(sheet, 1, 1, kCentre, 300, 200);
    EXPECT_FALSE(l.Valid);
    EXPECT_EQ(PlacePrintImage(l, 3, 1.0, {5, 5}, 300, 200).PageLeft, 0);
  }
  // So thin a page that its preview truncates to no width.
  EXPECT_FALSE(LayoutPrintPage({1, 100000, 0, 0}, 1, 1, kCentre, 10, 10).Valid);
}

// At 1,000,000 % each image pixel spans 10,000 printer pixels, so a 5000 x 4000 image prints
// 50,000,000 x 40,000,000.
TEST(PrintGeometry, PrintedSizesAreSixtyFourBit) {
  // The scale edit's maximum on a 5000-pixel image: 5e7 printer pixels.
  const PrintRect poster = PosterRect(kA4, 0, 0, 0, 1000000, 2, 2, 5000, 4000);
  EXPECT_EQ(poster.W, int64_t(50'000'000));
  EXPECT_EQ(poster.H, int64_t(40'000'000));
  // SingleSheetRect keeps the given corner and scales the size: 1000 x 800 at 50 % is 500 x 400 at
  // (10, 20).
  EXPECT_EQ(SingleSheetRect(kA4, 0, 3, 4, 1000000, 5000, 4000), (PrintRect{3, 4, 50'000'000, 40'000'000}));
  EXPECT_EQ(SingleSheetRect(kA4, 0, 10, 20, 50, 1000, 800), (PrintRect{10, 20, 500, 400}));
  // Stretch ignores both scale and image size and covers the whole poster, 3 x 787 by 2 x 1129.
  EXPECT_EQ(PosterRect(kA4, 2, 0, 0, 1, 3, 2, 10, 10), (PrintRect{0, 0, 3 * 787, 2 * 1129}));
}

// ---- The dialog on printers of the test's own ------------------------------------

// "Office" with three papers, a queue that reports no paper, and the PDF
// entry; all of them write PDF underneath.
class FakePrinters : public PrinterCatalog {
public:
  // Index 1 is the queue whose Sheet reports no area; index 2 is the PDF entry.
  QStringList Printers() const override { return {"Office", "Broken queue", kPdfEntry}; }
  int DefaultPrinter() const override { return 0; }
  QList<QPageSize> PaperSizes(int) const override {
    return {QPageSize(QPageSize::A4), QPageSize(QPageSize::Letter), QPageSize(QPageSize::A3)};
  }
  void Select(QPrinter& printer, int index) const override {
    // Every entry writes PDF, so no real printer is needed.
    printer.setOutputFormat(QPrinter::PdfFormat);
    selected_ = index;
  }
  int IndexOf(const QPrinter&) const override { return selected_; }
  SheetMetrics Sheet(const QPrinter& printer) const override {
    // The queue at index 1 reports empty metrics, which the dialog treats as having no paper area.
    return selected_ == 1 ? SheetMetrics{} : PrinterCatalog::Sheet(printer);
  }

private:
  // Mutable because Select and IndexOf are const in the catalog interface. It holds the index
  // selected last.
  mutable int selected_ = 0;
};

// Print tests run on the fake catalog with a 100-dpi A4 printer, so a sheet in printer pixels is
// about its size in inches times 100.
class PrintTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    form->Printers = std::make_unique<FakePrinters>();
    form->PrinterInUse().setResolution(100);
    form->PrinterInUse().setPageSize(QPageSize(QPageSize::A4));
    // Every test starts from the same print settings.
    form->PrintSpec = {true, 0, 0, 0, 0, 0, 1, 1, 100};
  }
  // The print dialog as the Print command shows it; `act` runs on it.
  bool RunPrintDialog(std::function<void(TPrintForm&)> act) {
    QTimer::singleShot(0, [act] {
      auto* d = qobject_cast<TPrintForm*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      act(*d);
      // If `act` left the dialog open, it is rejected here, so ShowDialog returns false.
      if (d->isVisible()) d->reject();
    });
    return form->ShowDialog(dlgPrint);
  }
};

// Each edit writes into the print settings at once, so Cancel leaves them as last edited.
TEST_F(PrintTest, TheDialogWritesAsItGoesAndCancelKeepsIt) {
  NewBlank(300, 200);
  EXPECT_FALSE(RunPrintDialog([](TPrintForm& d) {
    EXPECT_EQ(d.Prt_combo1->currentText(), "Office");
    EXPECT_EQ(d.Prt_combo2->currentText(), QPageSize(QPageSize::A4).name());
    // A portrait A4 preview is 140 high and narrower than that.
    EXPECT_EQ(d.IPVPan->PageRect.height(), 140);
    EXPECT_LT(d.IPVPan->PageRect.width(), 140);
    const int narrow = d.IPVPan->PageRect.width();
    d.Mult_ed1->setValue(2);
    EXPECT_GT(d.IPVPan->PageRect.width(), narrow) << "a 2 x 1 poster is wider";
    d.IPV_ed1->setValue(57.75);
    QTest::mouseClick(d.zoomin, Qt::LeftButton);
    // Zooming in doubles the scale from 57.75 to 115.5. Two zooms out halve it twice to 28.875,
    // checked within 0.006.
    EXPECT_DOUBLE_EQ(d.IPV_ed1->value(), 115.5);
    QTest::mouseClick(d.zoomout, Qt::LeftButton);
    QTest::mouseClick(d.zoomout, Qt::LeftButton);
    EXPECT_NEAR(d.IPV_ed1->value(), 28.875, 0.006);
    d.IPV_ed1->setValue(57.75);
    QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
  }));
  const PrintSpecStru& p = form->PrintSpec;
  EXPECT_EQ(p.PosterX, 2) << "Cancel keeps the poster size";
  EXPECT_EQ(p.PosterY, 1);
  EXPECT_EQ(p.Scale, 57) << "the scale is stored truncated";
  const SheetMetrics sheet = form->PrinterList().Sheet(form->PrinterInUse());
  // In centre mode a 2 x 1 poster's left is half of two sheet widths, less half of 300 pixels at
  // 57.75 %, which is about 86.6.
  EXPECT_EQ(p.PageLeft, int32_t(2 * sheet.Width / 2 - 300 * 0.5775 * 0.5));
}

// Fit disables the scale and position edits and picks a scale that spans the poster. A change of
// poster refits it, and free mode enables both edits again.
TEST_F(PrintTest, FitRefitsThePosterAndStretchPinsTheCorner) {
  NewBlank(3000, 1000);
  const int sheetW = form->PrinterList().Sheet(form->PrinterInUse()).Width;
  EXPECT_FALSE(RunPrintDialog([sheetW](TPrintForm& d) {
    d.Mult_ed1->setValue(2);
    // Pos_rbt2 is fit.
    d.Pos_rbt2->setChecked(true);
    EXPECT_FALSE(d.IPV_ed1->isEnabled());
    EXPECT_FALSE(d.Pos_ed1->isEnabled());
    EXPECT_NEAR(3000 * d.IPV_ed1->value() / 100, 2 * sheetW, 0.5) << "the image spans both sheets";
    const double fitted = d.IPV_ed1->value();
    d.Mult_ed1->setValue(3);
    EXPECT_GT(d.IPV_ed1->value(), fitted) << "a poster change refits";
    // The choice passes through stretch to free, which is stored as mode 3.
    d.Pos_rbt3->setChecked(true);
    d.Pos_rbt4->setChecked(true);
    EXPECT_TRUE(d.Pos_ed1->isEnabled());
    EXPECT_TRUE(d.IPV_ed1->isEnabled());
    d.Pos_ed1->setValue(12);
  }));
  EXPECT_EQ(form->PrintSpec.PositionMode, 3);
  EXPECT_EQ(form->PrintSpec.PreviewLeft, 12);
  EXPECT_EQ(form->PrintSpec.PosterX, 3);
}

// Choosing the queue without paper area disables Print and empties the preview. In fit mode the
// scale must stay finite, though there is no area to fit it to.
TEST_F(PrintTest, APrinterWithoutPaperAreaDisablesPrintUntilOneHasIt) {
  NewBlank(300, 200);
  RunPrintDialog([](TPrintForm& d) {
    EXPECT_TRUE(d.OKbtn->isEnabled());
    d.Pos_rbt2->setChecked(true);
    d.Prt_combo1->setCurrentIndex(1);
    EXPECT_FALSE(d.OKbtn->isEnabled());
    EXPECT_TRUE(d.IPVPan->PageRect.isEmpty()) << "the preview shows nothing";
    EXPECT_TRUE(std::isfinite(d.IPV_ed1->value()));
    d.Prt_combo1->setCurrentIndex(0);
    EXPECT_TRUE(d.OKbtn->isEnabled());
    EXPECT_FALSE(d.IPVPan->PageRect.isEmpty());
  });
}

TEST_F(PrintTest, PaperAndOrientationGoToThePrinter) {
  NewBlank(300, 200);
  RunPrintDialog([this](TPrintForm& d) {
    // Paper index 2 is A3, and the choice reaches the printer at once.
    d.Prt_combo2->setCurrentIndex(2);
    EXPECT_TRUE(form->PrinterInUse().pageLayout().pageSize().isEquivalentTo(QPageSize(QPageSize::A3)));
    d.Ori_rbt2->setChecked(true);
    EXPECT_EQ(form->PrinterInUse().pageLayout().orientation(), QPageLayout::Landscape);
    // In landscape the preview's longer side is its width, 140.
    EXPECT_EQ(d.IPVPan->PageRect.width(), 140);
  });
  // Portrait is stored false after the landscape choice, without Print being pressed.
  EXPECT_FALSE(form->PrintSpec.Portrait);
}

// ---- The job through a recording surface -----------------------------------------

struct Recorder : PrintSurface {
  struct Band {
    int sheet;
    QRectF target;
    QRect source;
  };
  // A 1000 x 1400 sheet whose printable area is shifted by (20, 30).
  SheetMetrics sheet{1000, 1400, 20, 30};
  // Setting these false makes Begin or NewPage fail.
  bool beginOk = true, newPageOk = true;
  int sheetNo = 0, newPages = 0;
  bool begun = false, aborted = false, ended = false;
  std::vector<Band> bands;
  std::vector<QRect> clips;
  std::vector<QPoint> shifts;
  // Called after each band with its sheet number, so a test can act in the middle of a job.
  std::function<void(int sheet)> onBand;

  // Records whether the job was started.
  bool Begin() override { return begun = beginOk; }
  SheetMetrics Sheet() const override { return sheet; }
  void Save() override { ++sheetNo; }
  void Restore() override {}
  void Translate(int dx, int dy) override { shifts.emplace_back(dx, dy); }
  void Clip(const QRect& r) override { clips.push_back(r); }
  void DrawBand(const QRectF& target, const QImage&, const QRect& source) override {
    bands.push_back({sheetNo, target, source});
    if (onBand) onBand(sheetNo);
  }
  bool NewPage() override {
    ++newPages;
    return newPageOk;
  }
  void Abort() override { aborted = true; }
  bool End() override { return ended = true; }
  // The printer-pixel rectangle the bands of a sheet cover.
  QRectF Covered(int s) const {
    // A default QRectF is null, and uniting a null rectangle with another yields the other, so the
    // first band sets the start.
    QRectF r;
    for (const Band& b : bands)
      if (b.sheet == s) r = r.united(b.target);
    return r;
  }
};

// The job owns its surface; the recorder it forwards to stays with the test.
struct Forward : PrintSurface {
  // Shared, so the recorder outlives the surface that the job owns and destroys.
  std::shared_ptr<Recorder> r;
  bool Begin() override { return r->Begin(); }
  SheetMetrics Sheet() const override { return r->Sheet(); }
  void Save() override { r->Save(); }
  void Restore() override { r->Restore(); }
  void Translate(int dx, int dy) override { r->Translate(dx, dy); }
  void Clip(const QRect& rect) override { r->Clip(rect); }
  void DrawBand(const QRectF& t, const QImage& i, const QRect& s) override { r->DrawBand(t, i, s); }
  bool NewPage() override { return r->NewPage(); }
  void Abort() override { r->Abort(); }
  bool End() override { return r->End(); }
};

class PrintJobTest : public PrintTest {
protected:
  // Installs a factory that gives every job in the test a fresh Forward onto the one recorder
  // returned here.
  std::shared_ptr<Recorder> Record() {
    auto recorded = std::make_shared<Recorder>();
    form->PrintSurfaceFactory = [recorded](QPrinter&) {
      auto f = std::make_unique<Forward>();
      f->r = recorded;
      return std::unique_ptr<PrintSurface>(std::move(f));
    };
    return recorded;
  }
  void Spec(int mode, int32_t left, int32_t top, int32_t scale, int posterX, int posterY) {
    PrintSpecStru& p = form->PrintSpec;
    // PageLeft and PageTop are in printer pixels and Scale is in percent.
    p.PositionMode = mode, p.PageLeft = left, p.PageTop = top, p.Scale = scale, p.PosterX = posterX, p.PosterY = posterY;
  }
  // The main window takes a click: the action button toggles.
  bool WindowTakesInput() {
    const bool before = form->action_btn->isChecked();
    QTest::mouseClick(form->action_btn, Qt::LeftButton);
    const bool took = form->action_btn->isChecked() != before;
    // The second click restores the button, so the check leaves the window as it found it.
    if (took) QTest::mouseClick(form->action_btn, Qt::LeftButton);
    return took;
  }
};

TEST_F(PrintJobTest, OneSheetTakesThePlacementOfItsMode) {
  // One 1000 x 800 image on the recorder's 1000 x 1400 sheet.
  NewBlank(1000, 800);
  const struct {
    const char* name;
    int mode;
    int32_t left, top, scale;
    QRectF covered;
  } cases[] = {
      {"centre at 50 %", 0, 250, 300, 50, QRectF(250, 300, 500, 400)},
      {"free at 100 %, clipped by the sheet", 3, -100, 20, 100, QRectF(0, 20, 900, 800)},
      {"fit: the width fills the sheet, centred", 1, 0, 0, 100, QRectF(0, (1400 - 800) / 2, 1000, 800)},
      {"stretch over the sheet", 2, 999, 999, 300, QRectF(0, 0, 1000, 1400)},
      {"a 1 x 1 poster is one sheet", 0, 0, 0, 100, QRectF(0, 0, 1000, 800)},
  };
  // Centre at 50 % is 500 x 400 at the given (250, 300). Free at 100 % from -100 is clipped at 0,
  // leaving 900 wide. Fit to width 1000 leaves (1400 - 800) / 2 = 300 above. Stretch ignores
  // corner and scale.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Spec(c.mode, c.left, c.top, c.scale, 1, 1);
    auto recorded = Record();
    form->PrintImage();
    // The clip keeps what lies off the sheet from printing; the bands cover
    // at most one source pixel beyond it.
    const QRectF got = recorded->Covered(1).intersected(QRectF(0, 0, 1000, 1400));
    EXPECT_NEAR(got.left(), c.covered.left(), 1.0);
    EXPECT_NEAR(got.top(), c.covered.top(), 1.0);
    EXPECT_NEAR(got.right(), c.covered.right(), 1.0);
    EXPECT_NEAR(got.bottom(), c.covered.bottom(), 1.0);
    // Exactly one clip, to the whole sheet.
    EXPECT_EQ(recorded->clips, std::vector<QRect>{QRect(0, 0, 1000, 1400)});
    EXPECT_EQ(recorded->newPages, 0);
    EXPECT_TRUE(recorded->ended);
    EXPECT_EQ(recorded->shifts, std::vector<QPoint>{QPoint(20, 30)}) << "drawn on the centred printable area";
    // No message was shown.
    EXPECT_TRUE(shown.empty());
  }
}

TEST_F(PrintJobTest, APosterPrintsRowByRowWithANewPageBetweenSheets) {
  NewBlank(1000, 800);
  // Four times the size: 4000 x 3200 over 3 x 2 sheets of 1000 x 1400.
  Spec(0, -200, -100, 400, 3, 2);
  auto recorded = Record();
  form->PrintImage();
  // Six sheets mean six Saves.
  EXPECT_EQ(recorded->sheetNo, 6);
  EXPECT_EQ(recorded->newPages, 5) << "none after the last sheet";
  EXPECT_TRUE(recorded->ended);
  EXPECT_FALSE(recorded->aborted);
  // Sheet k is (column, row) = (k % 3 + 1, k / 3 + 1): its tile starts one
  // sheet further left per column and one sheet higher per row.
  for (const Recorder::Band& b : recorded->bands) {
    // Sheet 5 is k = 4, which is column 2, row 2; its tile starts at (-1200, -1500).
    const int k = b.sheet - 1, col = k % 3 + 1, row = k / 3 + 1;
    SCOPED_TRACE(testing::Message() << "sheet (" << col << ", " << row << ")");
    const double tileX = -200.0 - (col - 1) * 1000, tileY = -100.0 - (row - 1) * 1400;
    EXPECT_NEAR(b.target.left(), tileX + b.source.left() * 4.0, 1e-6);
    EXPECT_NEAR(b.target.top(), tileY + b.source.top() * 4.0, 1e-6);
    EXPECT_NEAR(b.target.width(), b.source.width() * 4.0, 1e-6);
  }
  // Sheet (2, 1) shows the image from one sheet width right of the poster's edge.
  const QRectF second = recorded->Covered(2).intersected(QRectF(0, 0, 1000, 1400));
  EXPECT_NEAR(second.left(), 0, 1e-6);
  int minColumn = 1000;
  for (const Recorder::Band& b : recorded->bands)
    if (b.sheet == 2) minColumn = std::min(minColumn, b.source.left());
  // Sheet 2's tile starts at -1200, so its first source column is 1200 / 4 = 300.
  EXPECT_EQ(minColumn, (1000 + 200) / 4);
  EXPECT_TRUE(shown.empty());
}

// The recorder clicks the progress dialog's button while the third sheet is being drawn.
TEST_F(PrintJobTest, CancelDuringTheThirdSheetLeavesTwoAndShowsFifteen) {
  NewBlank(1000, 800);
  Spec(0, 0, 0, 400, 3, 2);
  auto recorded = Record();
  QString label;
  recorded->onBand = [&](int sheet) {
    // The progress dialog must be up for every band.
    auto* abortDialog = form->findChild<QProgressDialog*>();
    ASSERT_NE(abortDialog, nullptr);
    EXPECT_TRUE(abortDialog->isVisible());
    // The label is captured once, at the first band of sheet 2.
    if (sheet == 2 && label.isEmpty()) label = abortDialog->labelText();
    if (sheet == 3) QTest::mouseClick(abortDialog->findChild<QPushButton*>(), Qt::LeftButton);
  };
  form->PrintImage();
  // Two new pages came before the cancel and none after it.
  EXPECT_EQ(recorded->newPages, 2);
  EXPECT_TRUE(recorded->aborted);
  EXPECT_FALSE(recorded->ended);
  EXPECT_EQ(CountShown(msgPrintTerminated), 1);
  EXPECT_TRUE(label.startsWith("Printing Page 2:1 - ")) << label.toStdString();
  // The progress dialog is gone, and the window takes input again.
  EXPECT_EQ(form->findChild<QProgressDialog*>(), nullptr);
  EXPECT_TRUE(WindowTakesInput());
}

// Each fault shows msgPrinterFault once, never the cancel message, ends no job and leaves the
// window usable.
TEST_F(PrintJobTest, APrinterFaultShowsThreeAndGivesTheWindowBack) {
  NewBlank(200, 100);
  const struct {
    const char* name;
    int posterX;
    bool beginOk, newPageOk;
    SheetMetrics sheet;
  } cases[] = {
      {"one sheet, the printer will not start", 1, false, true, {1000, 1400, 0, 0}},
      {"poster, the printer will not start", 2, false, true, {1000, 1400, 0, 0}},
      {"poster, a new page fails", 2, true, false, {1000, 1400, 0, 0}},
      {"one sheet without area", 1, true, true, {}},
      {"poster without area", 2, true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // shown is cleared for each case, so each count covers one job.
    shown.clear();
    Spec(0, 0, 0, 100, c.posterX, 1);
    auto recorded = Record();
    recorded->beginOk = c.beginOk;
    recorded->newPageOk = c.newPageOk;
    recorded->sheet = c.sheet;
    form->PrintImage();
    EXPECT_EQ(CountShown(msgPrinterFault), 1);
    EXPECT_EQ(CountShown(msgPrintTerminated), 0);
    EXPECT_FALSE(recorded->ended);
    EXPECT_TRUE(WindowTakesInput());
  }
}

TEST_F(PrintJobTest, TheLargestScaleDrawsOnlyWhatLandsOnEachSheet) {
  NewBlank(5000, 8);
  // A 2 x 1 poster of a 5000 x 8 image at the largest scale. Both 1000-wide sheets fall inside
  // image column 0.
  Spec(0, 0, 0, 1000000, 2, 1);
  auto recorded = Record();
  form->PrintImage();
  ASSERT_EQ(recorded->sheetNo, 2);
  EXPECT_TRUE(recorded->ended);
  for (const Recorder::Band& b : recorded->bands) {
    // 10,000 printer pixels per image pixel: each sheet needs one column.
    EXPECT_EQ(b.source.width(), 1);
    EXPECT_EQ(b.source.left(), 0);
    EXPECT_DOUBLE_EQ(b.target.width(), 10000.0);
    // Each band reaches the sheet; none lies wholly to its left.
    EXPECT_GE(b.target.right(), 0.0);
  }
  EXPECT_TRUE(shown.empty());
}

// An image that would print less than one printer pixel wide or high
// starts no job and says why, instead of a blank page that looks printed.
TEST_F(PrintJobTest, AnImageBelowOnePrinterPixelPrintsNothingAndSaysWhy) {
  const struct {
    const char* name;
    int imageW, imageH;
    int mode;
    int32_t scale;
    int posterX;
  } cases[] = {
      {"centre below 1 %", 300, 200, 0, 0, 1},
      {"free at 1 %: half a printer pixel high", 300, 50, 3, 1, 1},
      {"a poster below 1 %", 300, 200, 0, 0, 2},
      {"fit: a line fitted to the sheet", 20000, 1, 1, 100, 1},
  };
  // At 1 %, 50 rows print half a printer pixel high. Fitting 20000 x 1 to the 1000-wide sheet
  // leaves it 0.05 high, and scale 0 has no size at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    NewBlank(c.imageW, c.imageH);
    Spec(c.mode, 0, 0, c.scale, c.posterX, 1);
    auto recorded = Record();
    form->PrintImage();
    EXPECT_FALSE(recorded->begun) << "no job is started";
    EXPECT_TRUE(recorded->bands.empty());
    ASSERT_EQ(shown.size(), 1u);
    // The one message is an error saying nothing was printed.
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_TRUE(shown[0].text.contains("nothing was printed")) << shown[0].text.toStdString();
    EXPECT_TRUE(WindowTakesInput());
  }
}

// ---- Real output ------------------------------------------------------------------

// A test picture: white, with coloured squares at its four corners.
struct Mark {
  QColor color;
  QPoint centre;  // in picture pixels
};
// The picture's size and each mark's side. A 30 x 30 mark centred 15 pixels from two edges touches
// the corner.
constexpr int kPicW = 300, kPicH = 200, kMark = 30;
const Mark kMarks[] = {{Qt::red, {15, 15}}, {Qt::green, {kPicW - 15, 15}}, {Qt::blue, {15, kPicH - 15}},
                       {Qt::black, {kPicW - 15, kPicH - 15}}};

// Real PDF output through the catalog's PDF entry, read back with pdftoppm; skipped where pdftoppm
// is not on the path.
class PdfTest : public PrintJobTest {
protected:
  void SetUp() override {
    PrintJobTest::SetUp();
    if (QStandardPaths::findExecutable("pdftoppm").isEmpty()) GTEST_SKIP() << "pdftoppm (poppler-utils) is missing";
    NewBlank(kPicW, kPicH);
    Plane& img = *form->CurrentDoc.ImageBmp;
    for (const Mark& m : kMarks)
      for (int y = m.centre.y() - kMark / 2; y < m.centre.y() + kMark / 2; ++y)
        for (int x = m.centre.x() - kMark / 2; x < m.centre.x() + kMark / 2; ++x) {
          // PictureRow holds three bytes per pixel, in blue, green, red order.
          uint8_t* p = img.PictureRow(y) + 3 * x;
          p[0] = uint8_t(m.color.blue()), p[1] = uint8_t(m.color.green()), p[2] = uint8_t(m.color.red());
        }
    // Committed after the marks are painted, so the print sees them.
    form->CommitImage();
    // With no factory, the job prints through the real printer, which here writes PDF.
    form->PrintSurfaceFactory = nullptr;
    // Index 2 is the PDF entry.
    form->PrinterList().Select(form->PrinterInUse(), 2);
    form->PrinterInUse().setPageOrientation(QPageLayout::Portrait);
  }
  // The PDF's pages as pictures at the printer's resolution.
  std::vector<QImage> Rasterise(const QString& pdf) {
    QProcess p;
    // Rasterising at 100 dpi, the printer's resolution, makes page pixels equal printer pixels.
    p.start("pdftoppm", {"-r", "100", "-png", pdf, Path("page")});
    EXPECT_TRUE(p.waitForFinished(60000));
    std::vector<QImage> pages;
    // pdftoppm pads page numbers to the width of the page count, so both page-1.png and
    // page-01.png are tried. The search stops at the first missing page, after nine at most.
    for (int i = 1; i < 10; ++i) {
      QImage page;
      for (const QString& name : {QString("page-%1.png").arg(i), QString("page-0%1.png").arg(i)})
        if (page.isNull() && QFile::exists(Path(name))) page.load(Path(name));
      if (page.isNull()) break;
      pages.push_back(page);
      // The files are removed so a later call reads no stale pages.
      for (const QString& name : {QString("page-%1.png").arg(i), QString("page-0%1.png").arg(i)}) QFile::remove(Path(name));
    }
    return pages;
  }
  // Print from the menu: the dialog with `printer` chosen, then "Print!"; the
  // PDF entry is given the file pdf.
  void PrintFromMenu(const QString& printer, const QString& pdf = {}) {
    // The fixture hands this name to the next file dialog.
    if (!pdf.isEmpty()) fileNames = {pdf};
    QTimer::singleShot(0, [printer] {
      auto* d = qobject_cast<TPrintForm*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      d->Prt_combo1->setCurrentIndex(d->Prt_combo1->findText(printer));
      QTest::mouseClick(d->OKbtn, Qt::LeftButton);
    });
    // Tag 6 on the File menu is the Print command.
    ShellTest::ItemWithTag(form->FileMenu, 6)->trigger();
  }
  // Whether a pixel of colour c lies within 2 pixels of p.
  static bool ColourNear(const QImage& page, QPointF p, QColor c) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const QPoint q(int(std::lround(p.x())) + dx, int(std::lround(p.y())) + dy);
        if (!page.rect().contains(q)) continue;
        const QColor got = page.pixelColor(q);
        // A tolerance of 60 per channel allows for smoothed edges.
        if (std::abs(got.red() - c.red()) < 60 && std::abs(got.green() - c.green()) < 60 &&
            std::abs(got.blue() - c.blue()) < 60)
          return true;
      }
    return false;
  }
};

// For each mode, the four marks must land where SingleSheetRect puts them, and the picture's
// middle must be white.
TEST_F(PdfTest, TheMarksLandWhereTheGeometryPutsThem) {
  const SheetMetrics sheet = form->PrinterList().Sheet(form->PrinterInUse());
  // A4 at 100 dots per inch, no unprintable margin in a PDF.
  ASSERT_NEAR(sheet.Width, 827, 1);
  ASSERT_NEAR(sheet.Height, 1169, 1);
  const struct {
    const char* name;
    int mode;
    int32_t left, top;
  } cases[] = {
      {"centre at 100 %", 0, sheet.Width / 2 - kPicW / 2, sheet.Height / 2 - kPicH / 2},
      {"fit", 1, 0, 0},
      {"stretch", 2, 0, 0},
      {"free", 3, 120, 700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Spec(c.mode, c.left, c.top, 100, 1, 1);
    const QString pdf = Path(QString("out%1.pdf").arg(c.mode));
    form->PrintFile = pdf;
    form->PrintImage();
    EXPECT_TRUE(shown.empty());
    const std::vector<QImage> pages = Rasterise(pdf);
    ASSERT_EQ(pages.size(), 1u);
    const PrintRect r = SingleSheetRect(sheet, c.mode, c.left, c.top, 100, kPicW, kPicH);
    for (const Mark& m : kMarks) {
      // Each mark's centre is taken at the middle of its pixel, hence the + 0.5, and scaled by the
      // printed size over the picture size.
      const QPointF at(sheet.ShiftX + r.X + (m.centre.x() + 0.5) * double(r.W) / kPicW,
                       sheet.ShiftY + r.Y + (m.centre.y() + 0.5) * double(r.H) / kPicH);
      EXPECT_TRUE(ColourNear(pages[0], at, m.color)) << m.color.name().toStdString() << " at " << at.x() << ", " << at.y();
    }
    EXPECT_TRUE(ColourNear(pages[0], QPointF(sheet.ShiftX + r.X + r.W / 2.0, sheet.ShiftY + r.Y + r.H / 2.0), Qt::white));
  }
}

TEST_F(PdfTest, ATwoSheetPosterPutsTheRightPartOnTheSecondPage) {
  const SheetMetrics sheet = form->PrinterList().Sheet(form->PrinterInUse());
  // 1200 x 800 printer pixels centred on two sheets side by side.
  const int32_t left = int32_t(2 * sheet.Width / 2 - 600);
  Spec(0, left, 100, 400, 2, 1);
  const QString pdf = Path("poster.pdf");
  form->PrintFile = pdf;
  form->PrintImage();
  EXPECT_TRUE(shown.empty());
  const std::vector<QImage> pages = Rasterise(pdf);
  ASSERT_EQ(pages.size(), 2u);
  // On sheet `col` the poster shifts one sheet width left per column, and at 400 % each picture
  // pixel is 4 printer pixels.
  auto at = [&](const Mark& m, int col) {
    return QPointF(left - (col - 1) * sheet.Width + (m.centre.x() + 0.5) * 4, 100 + (m.centre.y() + 0.5) * 4);
  };
  EXPECT_TRUE(ColourNear(pages[0], at(kMarks[0], 1), Qt::red));
  EXPECT_TRUE(ColourNear(pages[0], at(kMarks[2], 1), Qt::blue));
  EXPECT_TRUE(ColourNear(pages[1], at(kMarks[1], 2), Qt::green)) << "the right part on the second sheet";
  EXPECT_TRUE(ColourNear(pages[1], at(kMarks[3], 2), Qt::black));
  // The red mark lies far left of the second sheet, so no red shows near that sheet's left edge at
  // the mark's height.
  EXPECT_FALSE(ColourNear(pages[1], QPointF(5, 100 + 60), Qt::red));
}

// The PDF entry asks for a file name with a .pdf proposal, and one page comes out.
TEST_F(PdfTest, PrintFromTheMenuToAFile) {
  const QString pdf = Path("from the menu.pdf");
  PrintFromMenu(PrinterCatalog::kPdfEntry, pdf);
  ASSERT_EQ(dialogs.size(), 1u) << "the PDF entry asks for a file name";
  EXPECT_TRUE(dialogs[0].proposed.endsWith(".pdf"));
  EXPECT_EQ(Rasterise(pdf).size(), 1u);
  EXPECT_TRUE(shown.empty());
}

// The document is written beside the file and takes its place only when
// whole: a write that fails leaves the old file, says which file and why,
// and leaves nothing behind that would spoil the next print.
TEST_F(PdfTest, AWriteThatFailsIsAFailedPrintAndTheNextPrintIsWhole) {
  // A folder with the target's name makes the third case fail with EISDIR.
  ASSERT_TRUE(QDir(dir.path()).mkdir("afolder.pdf"));
  const struct {
    const char* name;
    QString target;
    QString cause;
    bool fullDisk;
  } cases[] = {
      {"a full disk", Path("full.pdf"), std::strerror(EFBIG), true},
      {"a folder that does not exist", Path("missing/out.pdf"), std::strerror(ENOENT), false},
      {"a folder in the file's place", Path("afolder.pdf"), std::strerror(EISDIR), false},
  };
  const QByteArray old = "an old file";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    shown.clear();
    // Only the full-disk case writes an old file first, so that its survival can be checked.
    if (c.fullDisk) {
      QFile f(c.target);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(old);
    }
    {
      // The size limit lives only in this block, so the checks and the next print run without it.
      std::optional<FileSizeLimit> limit;
      if (c.fullDisk) {
        // A 256-byte limit makes the PDF write fail with EFBIG, the reason expected for a full
        // disk.
        limit.emplace(256);
        ASSERT_TRUE(limit->Set());
      }
      PrintFromMenu(PrinterCatalog::kPdfEntry, c.target);
    }
    EXPECT_EQ(shown.size(), 1u);
    for (const MessageRequest& m : shown) {
      EXPECT_EQ(m.kind, MessageKind::Error);
      // The message must name both the file and the system's reason.
      EXPECT_TRUE(m.text.contains(c.target) && m.text.contains(c.cause)) << m.text.toStdString();
    }
    if (c.fullDisk) {
      QFile f(c.target);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), old) << "the old file stays whole";
    }
    // No temporary ".saving-" file may be left in the folder, hidden or not.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".saving-"), QStringList());

    shown.clear();
    // A fresh name for each case shows that the next print succeeds after the failure.
    const QString next = Path(QString("next%1.pdf").arg(i));
    PrintFromMenu(PrinterCatalog::kPdfEntry, next);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(Rasterise(next).size(), 1u) << "the next print is whole";
  }
}

// A poster cancelled after its first sheet went into the document writes
// nothing over the file it was given: the old file stays byte for byte, and
// nothing is left beside it.
TEST_F(PdfTest, ACancelledPosterLeavesTheOldFileWhole) {
  const QString pdf = Path("poster.pdf");
  const QByteArray old = "an old file";
  {
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(old);
  }
  // A 3 x 1 poster at 400 %, so there is a second sheet to cancel on.
  Spec(0, 0, 0, 400, 3, 1);
  form->PrintFile = pdf;
  bool pressed = false;
  QTimer cancel;
  // The zero-interval timer fires whenever the job lets events run. It presses Cancel once, as
  // soon as the progress label reaches sheet 2.
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    auto* abortDialog = form->findChild<QProgressDialog*>();
    if (pressed || !abortDialog || !abortDialog->labelText().startsWith("Printing Page 2")) return;
    pressed = true;
    QTest::mouseClick(abortDialog->findChild<QPushButton*>(), Qt::LeftButton);
  });
  cancel.start(0);
  form->PrintImage();
  // Stopping the timer keeps it from firing in later event loops.
  cancel.stop();
  ASSERT_TRUE(pressed) << "the second sheet was reached";
  EXPECT_EQ(CountShown(msgPrintTerminated), 1);
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), old) << "the old file stays whole";
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".saving-"), QStringList());
}

// The PDF's file belongs to its job: a later job for a printer writes no file.
TEST_F(PdfTest, AJobForAPrinterAfterAPdfGoesToThePrinter) {
  const QString pdf = Path("first.pdf");
  PrintFromMenu(PrinterCatalog::kPdfEntry, pdf);
  ASSERT_EQ(Rasterise(pdf).size(), 1u);
  // The PDF is removed, so a file of that name reappearing would show the later job wrote it.
  ASSERT_TRUE(QFile::remove(pdf));
  QStringList jobFiles;
  auto recorded = std::make_shared<Recorder>();
  // The factory records each job's output file name.
  form->PrintSurfaceFactory = [&jobFiles, recorded](QPrinter& job) {
    jobFiles << job.outputFileName();
    auto f = std::make_unique<Forward>();
    f->r = recorded;
    return std::unique_ptr<PrintSurface>(std::move(f));
  };
  PrintFromMenu("Office");
  EXPECT_EQ(jobFiles, QStringList{QString()}) << "the printer's job writes into no file";
  EXPECT_TRUE(recorded->ended);
  EXPECT_FALSE(QFile::exists(pdf));
  EXPECT_TRUE(shown.empty());
}

}  // namespace
