// The print dialog: every change writes its field of PrintSpec at once, so
// Cancel keeps what was changed; the job reads PrintSpec after "Print!".
#include "forms/PrintForm.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "shell/SDIMain.h"
#include "shell/WaitCursor.h"

namespace {

// The preview picture is kept this small: it is only ever shown in 140 pixels.
constexpr int kPictureSide = 280;

// Returns a null image when there is no backup. Otherwise the picture is scaled to fit a 280-pixel
// square, keeping its proportions, and flipped top to bottom. For example, a 1000×500 plane
// becomes 280×140.
QImage PreviewPicture(const Plane* backup) {
  if (!backup) return {};
  return backup->View()
      .scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
      .mirrored(false, true);
}

}  // namespace

// The preview's size is fixed at its size hint of 180×180, so the layout never stretches the page
// rectangles the form computes.
TPrintPreview::TPrintPreview(QWidget* parent, QImage picture) : QWidget(parent), picture_(std::move(picture)) {
  setFixedSize(sizeHint());
}

void TPrintPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Mid));
  // With no page rectangle, only the grey background shows. PreviewUpdate clears both rectangles
  // this way when the layout is not valid.
  if (PageRect.isEmpty()) return;
  p.fillRect(PageRect, Qt::white);
  p.setClipRect(PageRect);
  // After this translation, ImageRect and the frame are drawn in page coordinates, with (0,0) at
  // the page's top-left corner.
  p.translate(PageRect.topLeft());
  if (!ImageRect.isEmpty() && !picture_.isNull()) {
    // Only the part on the page is drawn, however large the image rectangle.
    const QRect visible = ImageRect.intersected(QRect(QPoint(0, 0), PageRect.size()));
    if (!visible.isEmpty()) {
      // Maps the visible part of the image rectangle back to pixels of the small picture. Example:
      // a 280×140 picture with ImageRect (-20,10,560×280) on a 100×150 page gives kx = ky = 0.5
      // and visible (0,10,100×140), so the source is (10,0,50×70).
      const double kx = double(picture_.width()) / ImageRect.width(), ky = double(picture_.height()) / ImageRect.height();
      const QRectF source((visible.x() - ImageRect.x()) * kx, (visible.y() - ImageRect.y()) * ky, visible.width() * kx,
                          visible.height() * ky);
      p.drawImage(QRectF(visible), picture_, source);
    }
  }
  p.setPen(Qt::darkGray);
  // The frame is shrunk by one pixel on the right and bottom so that all four edges fall inside
  // the page's clip.
  p.drawRect(QRect(QPoint(0, 0), PageRect.size()).adjusted(0, 0, -1, -1));
}

TPrintForm::TPrintForm(TBrevantForm* form)
    : QDialog(form), form_(form), printer_(form->PrinterInUse()), catalog_(form->PrinterList()) {
  setWindowTitle("Print Image...");
  WaitCursor wait;
  const Plane* backup = form->HasImage() ? form->CurrentDoc.BackupBmp : nullptr;
  // Without an image, the layout and placement are given a 1×1 image so that their size arithmetic
  // always has a non-zero size.
  imageW_ = backup ? backup->Width() : 1;
  imageH_ = backup ? backup->Height() : 1;

  auto* layout = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout;
  layout->addLayout(columns);
  auto* left = new QVBoxLayout;
  columns->addLayout(left);

  auto* printerBox = new QGroupBox("Printer", this);
  auto* pf = new QFormLayout(printerBox);
  Prt_combo1 = new QComboBox(printerBox);
  Prt_combo2 = new QComboBox(printerBox);
  PrinterBtn = new QPushButton("Printer setup...", printerBox);
  pf->addRow("Name:", Prt_combo1);
  pf->addRow("Size:", Prt_combo2);
  pf->addRow(PrinterBtn);
  left->addWidget(printerBox);

  auto* oriBox = new QGroupBox("Orientation", this);
  auto* ol = new QHBoxLayout(oriBox);
  Ori_rbt1 = new QRadioButton("Portrait", oriBox);
  Ori_rbt2 = new QRadioButton("Landscape", oriBox);
  ol->addWidget(Ori_rbt1);
  ol->addWidget(Ori_rbt2);
  left->addWidget(oriBox);

  auto* posBox = new QGroupBox("Position", this);
  auto* pl = new QFormLayout(posBox);
  Pos_rbt1 = new QRadioButton("Center image on page", posBox);
  Pos_rbt2 = new QRadioButton("Fit to page", posBox);
  Pos_rbt3 = new QRadioButton("Stretch to fit", posBox);
  Pos_rbt4 = new QRadioButton("Free image positioning", posBox);
  for (QRadioButton* r : {Pos_rbt1, Pos_rbt2, Pos_rbt3, Pos_rbt4}) pl->addRow(r);
  Pos_ed1 = new QSpinBox(posBox);
  Pos_ed2 = new QSpinBox(posBox);
  // The range is wide so that "Free image positioning" can place the image well off the page.
  for (QSpinBox* e : {Pos_ed1, Pos_ed2}) e->setRange(-1000000, 1000000);
  pl->addRow("Left:", Pos_ed1);
  pl->addRow("Top:", Pos_ed2);
  left->addWidget(posBox);

  auto* posterBox = new QGroupBox("Poster", this);
  auto* ml = new QFormLayout(posterBox);
  Mult_ed1 = new QSpinBox(posterBox);
  Mult_ed2 = new QSpinBox(posterBox);
  for (QSpinBox* e : {Mult_ed1, Mult_ed2}) e->setRange(1, 32);
  ml->addRow("Horizontal:", Mult_ed1);
  ml->addRow("Vertical:", Mult_ed2);
  left->addWidget(posterBox);

  auto* right = new QVBoxLayout;
  columns->addLayout(right);
  IPVPan = new TPrintPreview(this, PreviewPicture(backup));
  right->addWidget(IPVPan);
  auto* scaleRow = new QHBoxLayout;
  IPV_ed1 = new QDoubleSpinBox(this);
  IPV_ed1->setDecimals(2);
  IPV_ed1->setSingleStep(1.0);
  // The scale is a percentage; its lowest value stops zoomClick from halving it down to zero.
  IPV_ed1->setRange(0.01, 1000000.0);
  IPV_ed1->setValue(100.0);
  zoomin = new QToolButton(this);
  zoomin->setText("+");
  zoomin->setToolTip("Zoom in");
  zoomout = new QToolButton(this);
  zoomout->setText("-");
  zoomout->setToolTip("Zoom out");
  // These tags are the ones zoomClick tests: 0 doubles the scale and 1 halves it.
  TBrevantForm::SetWidgetTag(zoomin, 0);
  TBrevantForm::SetWidgetTag(zoomout, 1);
  scaleRow->addWidget(new QLabel("Scale:", this));
  scaleRow->addWidget(IPV_ed1);
  scaleRow->addWidget(zoomin);
  scaleRow->addWidget(zoomout);
  right->addLayout(scaleRow);
  right->addStretch();

  auto* buttons = new QHBoxLayout;
  OKbtn = new QPushButton("Print!", this);
  CancelBtn = new QPushButton("Cancel", this);
  OKbtn->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(OKbtn);
  buttons->addWidget(CancelBtn);
  layout->addLayout(buttons);

  // Filling the controls: every handler waits until the form stands.
  const PrintSpecStru& spec = form_->PrintSpec;
  // The controls are filled before any signal is connected, and initialising_ is still true. So
  // none of these setters writes back into PrintSpec.
  Prt_combo1->addItems(catalog_.Printers());
  printerIndex_ = catalog_.IndexOf(printer_);
  Prt_combo1->setCurrentIndex(printerIndex_);
  Prt_combo2->setCurrentIndex(FillPaperList(printerIndex_));
  (spec.Portrait ? Ori_rbt1 : Ori_rbt2)->setChecked(true);
  IPV_ed1->setValue(spec.Scale);
  Pos_ed1->setValue(spec.PreviewLeft);
  Pos_ed2->setValue(spec.PreviewTop);
  Mult_ed1->setValue(spec.PosterX);
  Mult_ed2->setValue(spec.PosterY);
  // s_ is the scale as a fraction: 100 in the box gives 1.0.
  s_ = IPV_ed1->value() * 0.01;

  connect(Prt_combo1, &QComboBox::currentIndexChanged, this, &TPrintForm::Prt_combo1Change);
  connect(Prt_combo2, &QComboBox::currentIndexChanged, this, &TPrintForm::Prt_combo2Change);
  connect(PrinterBtn, &QPushButton::clicked, this, &TPrintForm::PrinterBtnClick);
  // Switching orientation toggles both buttons, one off and one on. Reacting only to "on" runs the
  // handler once per change.
  for (QRadioButton* r : {Ori_rbt1, Ori_rbt2})
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      if (on) Ori_rbt1Click();
    });
  for (int tag = 0; tag < 4; ++tag)
    connect(PositionRadio(tag), &QRadioButton::toggled, this, [this, tag](bool on) {
      if (on) Pos_rbtClick(tag);
    });
  for (QSpinBox* e : {Pos_ed1, Pos_ed2}) connect(e, &QSpinBox::valueChanged, this, &TPrintForm::Pos_edChange);
  for (QSpinBox* e : {Mult_ed1, Mult_ed2}) connect(e, &QSpinBox::valueChanged, this, &TPrintForm::Mult_edChange);
  connect(IPV_ed1, &QDoubleSpinBox::valueChanged, this, &TPrintForm::IPV_ed1Change);
  connect(zoomin, &QToolButton::clicked, this, [this] { zoomClick(0); });
  connect(zoomout, &QToolButton::clicked, this, [this] { zoomClick(1); });
  connect(OKbtn, &QPushButton::clicked, this, &TPrintForm::OKbtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  // The layout must exist before the first position handler runs, because Refit and PreviewUpdate
  // return or blank the preview without a valid one.
  PageLayout();
  initialising_ = false;
  // A stored mode outside 0..3 is clamped to the nearest mode. setChecked on a button that is
  // already checked emits no toggled signal, so in that case the handler is called directly.
  const int mode = std::clamp(spec.PositionMode, 0, 3);
  QRadioButton* radio = PositionRadio(mode);
  if (radio->isChecked())
    Pos_rbtClick(mode);
  else
    radio->setChecked(true);  // its handler runs
}

QRadioButton* TPrintForm::PositionRadio(int tag) const {
  QRadioButton* radios[] = {Pos_rbt1, Pos_rbt2, Pos_rbt3, Pos_rbt4};
  // Any tag outside 0..3 is clamped to the nearest button rather than indexing past the array.
  return radios[std::clamp(tag, 0, 3)];
}

int TPrintForm::PositionTag() const {
  for (int tag = 0; tag < 4; ++tag)
    if (PositionRadio(tag)->isChecked()) return tag;
  // With no button checked, the mode counts as "Center image on page".
  return 0;
}

int TPrintForm::FillPaperList(int index) {
  // The blocker keeps clear() and addItem() from running Prt_combo2Change, which would otherwise
  // set the printer's paper to whichever entry happened to be current.
  const QSignalBlocker block(Prt_combo2);
  Prt_combo2->clear();
  papers_ = catalog_.PaperSizes(index);
  for (const QPageSize& size : papers_) Prt_combo2->addItem(size.name());
  return SelectPaper(-1, false);
}

int TPrintForm::SelectPaper(int index, bool apply) {
  auto current = [this] {
    // Papers are matched by equivalence, not by name. The result is -1 when the printer's current
    // paper is not in the list.
    const QPageSize now = printer_.pageLayout().pageSize();
    for (int i = 0; i < papers_.size(); ++i)
      if (papers_[i].isEquivalentTo(now)) return i;
    return -1;
  };
  // The printer's page size is set only when applying, the index is in range and the paper
  // actually differs. Then the real current index is returned, since the printer may refuse the
  // size.
  if (apply && index >= 0 && index < papers_.size() && index != current()) printer_.setPageSize(papers_[index]);
  return current();
}

void TPrintForm::PageLayout() {
  const SheetMetrics sheet = catalog_.Sheet(printer_);
  layout_ = LayoutPrintPage(sheet, Mult_ed1->value(), Mult_ed2->value(), IPVPan->rect().center(), imageW_, imageH_);
  // Nothing prints on a sheet without area: a queue that reports no paper.
  OKbtn->setEnabled(layout_.Valid);
}

// The shown placement goes into PrintSpec.PageLeft and PageTop, and the image's corner goes into
// the Left/Top boxes.
void TPrintForm::PreviewUpdate() {
  if (!layout_.Valid) {
    IPVPan->PageRect = IPVPan->ImageRect = QRect();
    IPVPan->update();
    return;
  }
  PrintSpecStru& spec = form_->PrintSpec;
  const PrintPlacement place =
      PlacePrintImage(layout_, PositionTag(), s_, QPoint(Pos_ed1->value(), Pos_ed2->value()), imageW_, imageH_);
  spec.PageLeft = place.PageLeft;
  spec.PageTop = place.PageTop;
  {
    // The boxes are set with their signals blocked so that Pos_edChange does not re-enter
    // PreviewUpdate.
    const QSignalBlocker b1(Pos_ed1), b2(Pos_ed2);
    Pos_ed1->setValue(place.Image.x());
    Pos_ed2->setValue(place.Image.y());
  }
  // PrintSpec takes the values back from the boxes, so a position beyond ±1000000 is stored as the
  // box's clamped value.
  spec.PreviewLeft = Pos_ed1->value();
  spec.PreviewTop = Pos_ed2->value();
  IPVPan->PageRect = layout_.Preview;
  IPVPan->ImageRect = place.Image;
  IPVPan->update();
}

void TPrintForm::Refit() {
  if (!layout_.Valid) return;
  {
    // Blocking the box and then calling IPV_ed1Change directly runs the handler exactly once, even
    // when the fitting scale equals the current value. The fitted value is still clamped to the
    // box's range.
    const QSignalBlocker block(IPV_ed1);
    IPV_ed1->setValue(FittingScale(layout_));
  }
  IPV_ed1Change();
}

void TPrintForm::Prt_combo1Change() {
  if (initialising_) return;
  const int index = Prt_combo1->currentIndex();
  // Only an actual change of printer selects it and refills the paper list. The layout and preview
  // are recomputed either way.
  if (index != printerIndex_) {
    catalog_.Select(printer_, index);
    printerIndex_ = index;
    const int paper = FillPaperList(index);
    const QSignalBlocker block(Prt_combo2);
    Prt_combo2->setCurrentIndex(paper);
  }
  PaperChanged();
}

void TPrintForm::PaperChanged() {
  PageLayout();
  const int mode = PositionTag();
  if (mode == 1 || mode == 2) Refit();
  PreviewUpdate();
}

void TPrintForm::Prt_combo2Change() {
  if (initialising_) return;
  const int index = Prt_combo2->currentIndex();
  // The printer's paper is set only when the chosen entry differs from its current paper.
  if (index != SelectPaper(-1, false)) SelectPaper(index, true);
  PaperChanged();
}

void TPrintForm::PrinterBtnClick() {
  if (initialising_) return;
  QPageSetupDialog setup(&printer_, this);
  if (setup.exec() != QDialog::Accepted) return;
  // The setup dialog can change the printer as well as the paper. The combos are realigned with
  // their signals blocked so that their handlers do not repeat this work.
  const int index = catalog_.IndexOf(printer_);
  int paper;
  if (index == Prt_combo1->currentIndex()) {
    paper = SelectPaper(-1, false);
  } else {
    const QSignalBlocker block(Prt_combo1);
    Prt_combo1->setCurrentIndex(index);
    printerIndex_ = index;
    paper = FillPaperList(index);
  }
  {
    const QSignalBlocker block(Prt_combo2);
    Prt_combo2->setCurrentIndex(paper);
  }
  PageLayout();
  PreviewUpdate();
}

void TPrintForm::Ori_rbt1Click() {
  if (initialising_) return;
  WaitCursor wait;
  printer_.setPageOrientation(Ori_rbt1->isChecked() ? QPageLayout::Portrait : QPageLayout::Landscape);
  SheetsChanged();
  // The orientation goes into PrintSpec only after the layout and preview have been redone with
  // it.
  form_->PrintSpec.Portrait = Ori_rbt1->isChecked();
}

void TPrintForm::SheetsChanged() {
  PageLayout();
  if (PositionTag() == 1)
    Refit();
  else
    PreviewUpdate();
}

void TPrintForm::Pos_rbtClick(int tag) {
  if (initialising_) return;
  // Tags 0 to 3 are center, fit, stretch and free. The scale can be edited only for center and
  // free, and the Left/Top boxes only for free.
  const bool free = tag == 3, sized = tag == 0 || tag == 3;
  if (tag == 1 || tag == 2) Refit();
  for (QWidget* w : {static_cast<QWidget*>(IPV_ed1), static_cast<QWidget*>(zoomin), static_cast<QWidget*>(zoomout)})
    w->setEnabled(sized);
  Pos_ed1->setEnabled(free);
  Pos_ed2->setEnabled(free);
  PreviewUpdate();
  // The mode is stored last, after Refit and PreviewUpdate have written their own fields.
  form_->PrintSpec.PositionMode = tag;
}

void TPrintForm::Pos_edChange() {
  if (initialising_) return;
  PreviewUpdate();
}

void TPrintForm::Mult_edChange() {
  if (initialising_) return;
  SheetsChanged();
  form_->PrintSpec.PosterX = Mult_ed1->value();
  form_->PrintSpec.PosterY = Mult_ed2->value();
}

void TPrintForm::IPV_ed1Change() {
  if (initialising_) return;
  // The job prints at the whole percentage; the preview shows the fraction.
  form_->PrintSpec.Scale = int32_t(std::trunc(IPV_ed1->value()));
  s_ = IPV_ed1->value() * 0.01;
  PreviewUpdate();
}

void TPrintForm::zoomClick(int tag) {
  if (initialising_) return;
  // setValue runs IPV_ed1Change, which records the change. The box's range clamps the result, so
  // 0.01 halved stays 0.01.
  IPV_ed1->setValue(tag == 0 ? IPV_ed1->value() * 2 : IPV_ed1->value() * 0.5);
}

void TPrintForm::OKbtnClick() {
  if (!layout_.Valid) return;
  // PrintFile is cleared first, so a real printer never inherits the file name of an earlier PDF
  // job.
  form_->PrintFile.clear();
  if (catalog_.IsPdf(printerIndex_)) {
    // The PDF entry prints into a file the user names now; no name, no print.
    const QString proposed =
        QFileInfo(form_->SaveDir, QFileInfo(form_->CurDoc ? form_->CurDoc->FilePath : "image").completeBaseName() + ".pdf")
            .filePath();
    // The main window's FileNameDialog hook replaces the standard save dialog when it is set.
    QString name = form_->FileNameDialog
                       ? form_->FileNameDialog(true, proposed)
                       : QFileDialog::getSaveFileName(this, "Print to file", proposed, "PDF document (*.pdf)");
    if (name.isEmpty()) return;
    // A name without any suffix gets ".pdf", so "poster" becomes "poster.pdf". A name such as
    // "a.b" is kept as it is.
    if (QFileInfo(name).suffix().isEmpty()) name += ".pdf";
    form_->PrintFile = name;
  }
  accept();
}
