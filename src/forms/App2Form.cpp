// The second-image dialog: the other pages, the chosen one's preview and
// size, the interpolation when the sizes differ, and the transparency.
#include "forms/App2Form.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "shell/SDIMain.h"
#include "shell/TxTrackBar.h"

namespace {

QString SizeText(int w, int h) { return QString("%1 x %2").arg(w).arg(h); }

}  // namespace

// FormCreate runs after the connections and blocks the list's signals itself while it fills and
// selects.
TApp2Form::TApp2Form(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Apply action using another image...");
  auto* layout = new QHBoxLayout(this);
  App2_LB1 = new QListWidget(this);
  layout->addWidget(App2_LB1);

  auto* right = new QVBoxLayout;
  layout->addLayout(right);
  App2Image = new QLabel(this);
  App2Image->setFixedSize(kPreviewSide, kPreviewSide);
  App2Image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  right->addWidget(App2Image);
  auto sizeRow = [this, right](const char* caption, QLabel*& value) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(caption, this));
    value = new QLabel(this);
    row->addWidget(value);
    row->addStretch();
    right->addLayout(row);
  };
  sizeRow("Working image size:", App2Orig);
  sizeRow("Selected image size:", App2Sel);
  App2Msg = new QLabel(this);
  App2Msg->setWordWrap(true);
  right->addWidget(App2Msg);

  GroupBox1 = new QGroupBox("Interpolation type", this);
  auto* inter = new QVBoxLayout(GroupBox1);
  InterNN = new QRadioButton("Nearest neighbour", GroupBox1);
  InterCubic = new QRadioButton("Cubic convolution", GroupBox1);
  InterLinear = new QRadioButton("Linear interpolation", GroupBox1);
  InterSuper = new QRadioButton("Super-sampling", GroupBox1);
  for (QRadioButton* r : {InterNN, InterCubic, InterLinear, InterSuper}) inter->addWidget(r);
  InterNN->setChecked(true);
  right->addWidget(GroupBox1);

  auto* trans = new QHBoxLayout;
  trans->addWidget(new QLabel("Transparency", this));
  TrackTrans = new TxTrackBar(Qt::Horizontal, this);
  TrackTrans->setRange(0, 100);
  trans->addWidget(TrackTrans);
  LabTrans = new QLabel("0", this);
  trans->addWidget(LabTrans);
  right->addLayout(trans);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  App2OK = new QPushButton("Apply", this);
  App2NOK = new QPushButton("Cancel", this);
  App2OK->setDefault(true);
  buttons->addWidget(App2OK);
  buttons->addWidget(App2NOK);
  right->addLayout(buttons);

  connect(App2_LB1, &QListWidget::itemSelectionChanged, this, &TApp2Form::App2_LB1Click);
  connect(TrackTrans, &QSlider::valueChanged, this, &TApp2Form::TrackTransChange);
  connect(App2OK, &QPushButton::clicked, this, &TApp2Form::App2OKClick);
  connect(App2NOK, &QPushButton::clicked, this, &QDialog::reject);
  FormCreate();
}

// Fits w by h into the kPreviewSide square with the longer side at kPreviewSide. A 400 by 200
// image gets width kPreviewSide and half that height, and a square image fills the square. The
// 64-bit products cannot overflow int, and a side of zero or less gives an empty size.
QSize TApp2Form::PreviewSize(int w, int h) {
  if (w <= 0 || h <= 0) return {};
  if (h >= w) return {int(int64_t(kPreviewSide) * w / h), kPreviewSide};
  return {kPreviewSide, int(int64_t(kPreviewSide) * h / w)};
}

void TApp2Form::FormCreate() {
  {
    const QSignalBlocker block(App2_LB1);
    App2_LB1->clear();
    // EntrySlots runs parallel to the list: row r shows the page whose slot is EntrySlots[r].
    // Signals stay blocked so App2_LB1Click cannot run while the two are rebuilt.
    EntrySlots.clear();
    for (int i = 0; i < form_->PaintBook->count(); ++i) {
      const int slot = form_->PageToSlot(i);
      // Pages without a slot and the current document's own page are left out.
      if (slot < 0 || slot == form_->DocTable.CurrentSlot) continue;
      App2_LB1->addItem(form_->PaintBook->tabText(i));
      EntrySlots.push_back(slot);
    }
  }
  TrackTrans->setValue(form_->App2Spec.App2Transparency);
  // Called directly because setValue emits valueChanged only on a change. Otherwise the label
  // would stay stale when the stored transparency equals the slider's current value.
  TrackTransChange();
  // With no other page there is nothing to choose or apply.
  App2OK->setEnabled(!EntrySlots.empty() && form_->HasImage());
  if (EntrySlots.empty()) return;
  {
    const QSignalBlocker block(App2_LB1);
    App2_LB1->setCurrentRow(0);
  }
  // Row 0 was selected with signals blocked, so its preview is shown by a direct call.
  ShowSecondImage(0);
}

void TApp2Form::ShowSecondImage(int n) {
  // An out-of-range row or no current document leaves SecondSlot and the shown image as they were.
  if (n < 0 || n >= int(EntrySlots.size()) || !form_->CurDoc) return;
  const DocumentStru& doc = form_->Documents[size_t(EntrySlots[size_t(n)])];
  SecondSlot = EntrySlots[size_t(n)];
  SecondWidth = doc.Width;
  SecondHeight = doc.Height;

  QPixmap preview(kPreviewSide, kPreviewSide);
  // The part of the square that the scaled image does not cover keeps the button colour.
  preview.fill(palette().color(QPalette::Button));
  if (doc.ImageBmp) {
    QPainter painter(&preview);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The plane's rows run bottom-up.
    painter.drawImage(QRect(QPoint(0, 0), PreviewSize(SecondWidth, SecondHeight)),
                      doc.ImageBmp->View().mirrored(false, true));
  }
  App2Image->setPixmap(preview);

  const int width = form_->CurDoc->Width, height = form_->CurDoc->Height;
  App2Orig->setText(SizeText(width, height));
  App2Sel->setText(SizeText(SecondWidth, SecondHeight));
  const bool equal = SecondWidth == width && SecondHeight == height;
  GroupBox1->setEnabled(!equal);
  if (equal) {
    App2Msg->setText("Images have equale sizes.");
    return;
  }
  // Smaller in either side counts. A 1024 by 500 image against 800 by 600 disables super-sampling
  // and moves a chosen Super-sampling to cubic, while an image larger in both sides enables it
  // again.
  const bool smaller = SecondWidth < width || SecondHeight < height;
  if (smaller && InterSuper->isChecked()) InterCubic->setChecked(true);
  InterSuper->setEnabled(!smaller);
  App2Msg->setText("Images do not have equal sizes, automatic size adjustement will be performed!");
}

void TApp2Form::App2_LB1Click() {
  if (App2_LB1->count() == 0) return;
  const QList<QListWidgetItem*> selected = App2_LB1->selectedItems();
  int entry;
  if (selected.isEmpty()) {
    // An emptied selection selects the last row again, with signals blocked so this handler is not
    // re-entered, and then shows its image.
    entry = App2_LB1->count() - 1;
    const QSignalBlocker block(App2_LB1);
    App2_LB1->setCurrentRow(entry);
  } else {
    entry = App2_LB1->row(selected.first());
  }
  ShowSecondImage(entry);
}

void TApp2Form::TrackTransChange() { LabTrans->setText(QString::number(TrackTrans->value())); }

int TApp2Form::Interpolation() const {
  // Checked in this order, with nearest neighbour as the fallback when no other button is on.
  if (InterLinear->isChecked()) return IPL_INTER_LINEAR;
  if (InterCubic->isChecked()) return IPL_INTER_CUBIC;
  if (InterSuper->isChecked()) return IPL_INTER_SUPER;
  return IPL_INTER_NN;
}

void TApp2Form::App2OKClick() {
  // When nothing was chosen or the copy fails, the dialog stays open and the stored transparency
  // keeps its old value. Only a successful apply stores it.
  if (SecondSlot < 0 || !form_->SecondImageIntoBackup(SecondSlot, Interpolation())) return;
  form_->App2Spec.App2Transparency = TrackTrans->value();
  accept();
}
