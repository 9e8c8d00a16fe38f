// The palette dialog: the palette shown as a bar, one entry given a colour
// at a time and spread over the others, user palette files loaded and saved.
#include "forms/GradientForm.h"

#include <algorithm>
#include <cmath>

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "forms/PaletteForm.h"
#include "shell/SDIMain.h"
#include "shell/TColor.h"
#include "shell/TxTrackBar.h"

// An n outside 0..255 changes nothing. For n = 0 the lower loop never runs, so fn is never used as
// a divisor. For n = 128 with linear fall, entry 64 keeps half its old colour; with quadratic
// fall, (16384 − 4096) / 16384 = 0.75 of it.
void SpreadPaletteColor(PaletteStru& palette, int n, bool linearFall) {
  if (n < 0 || n > 255) return;
  auto& e = palette.Entries;
  const ColorStru given = e[size_t(n)];
  // w is the weight of the entry's old colour. Each of the three channels is mixed, floored at 0
  // before rounding and capped at 255 after. JoinColor is then called on the entry, the reverse of
  // GiveColor, which sets Color and then calls SplitColor.
  auto blend = [&](int i, float w) {
    for (int c = 0; c < 3; ++c) {
      const float v = (1.0f - w) * float(ColorByte(given, c)) + w * float(ColorByte(e[size_t(i)], c));
      ColorByte(e[size_t(i)], c) = uint8_t(std::min(255, RoundToInt(std::max(v, 0.0f))));
    }
    TBrevantForm::JoinColor(e[size_t(i)]);
  };
  const float fn = float(n);
  for (int i = 0; i < n; ++i) {
    const float fi = float(i);
    blend(i, linearFall ? (fn - fi) / fn : (fn * fn - fi * fi) / (fn * fn));
  }
  // Above n the old colour's weight grows with distance. With n = 128, entry 192 keeps 64/128 of
  // its colour and entry 255 keeps 127/128, so it takes 1/128 of the new colour.
  for (int i = n + 1; i < 256; ++i) blend(i, float(i - n) / float(256 - n));
}

// ---- The HSV box -----------------------------------------------------------------

HsvBox::HsvBox(QWidget* parent) : QWidget(parent) { setMinimumSize(120, 100); }

void HsvBox::SetColor(const QColor& c) {
  int h = 0, s = 0, v = 0;
  c.getHsv(&h, &s, &v);
  // Saturation and value are always taken, even for a grey.
  if (h >= 0) hue_ = h;  // a grey keeps the hue it had
  sat_ = s;
  val_ = v;
  update();
}

// Field column x shows hue x·359/(FieldWidth−1), and row y shows saturation from 255 at the top to
// 0 at the bottom, all at the current value. The strip of kStrip columns at the right shows value
// from 255 down to 0 at the current hue and saturation. The max(1, …) terms keep a one-pixel box
// from dividing by zero.
void HsvBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int fw = FieldWidth(), h = height();
  QImage field(fw, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(field.scanLine(y));
    const int s = 255 - y * 255 / std::max(1, h - 1);
    for (int x = 0; x < fw; ++x) row[x] = QColor::fromHsv(x * 359 / std::max(1, fw - 1), s, val_).rgb();
  }
  painter.drawImage(0, 0, field);
  for (int y = 0; y < h; ++y) {
    painter.setPen(QColor::fromHsv(hue_, sat_, 255 - y * 255 / std::max(1, h - 1)));
    painter.drawLine(width() - kStrip, y, width() - 1, y);
  }
  // Where the picked colour lies.
  const int px = hue_ * (fw - 1) / 359, py = (255 - sat_) * (h - 1) / 255;
  // The ring is black on a light colour and white on a dark one, so it stays visible.
  painter.setPen(val_ > 128 ? Qt::black : Qt::white);
  painter.drawEllipse(QPoint(px, py), 3, 3);
  // The value marker uses the same row mapping as the strip, so a value of 255 sits on row 0.
  const int vy = (255 - val_) * (h - 1) / 255;
  painter.setPen(Qt::black);
  painter.drawLine(width() - kStrip, vy, width() - 1, vy);
}

// PickAt inverts the paint mapping. A point in the strip sets only the value; anywhere else sets
// hue and saturation. With a height of 101, row 50 gives saturation 255 − 50·255/100 = 128. Points
// in the two-column gap clamp to the last field column, which is hue 359.
void HsvBox::PickAt(QPoint p) {
  const int h = std::max(1, height() - 1);
  const int y = std::clamp(p.y(), 0, h);
  if (p.x() >= width() - kStrip) {
    val_ = 255 - y * 255 / h;
  } else {
    hue_ = std::clamp(p.x(), 0, FieldWidth() - 1) * 359 / std::max(1, FieldWidth() - 1);
    sat_ = 255 - y * 255 / h;
  }
  update();
}

void HsvBox::mousePressEvent(QMouseEvent* event) { PickAt(event->position().toPoint()); }

void HsvBox::mouseMoveEvent(QMouseEvent* event) {
  // A drag picks only while the left button is held.
  if (event->buttons() & Qt::LeftButton) PickAt(event->position().toPoint());
}

void HsvBox::mouseDoubleClickEvent(QMouseEvent* event) {
  // The point is picked first, so the colour handed on is the one under the cursor.
  PickAt(event->position().toPoint());
  if (OnDoubleClick) OnDoubleClick(Color());
}

// ---- The dialog ---------------------------------------------------------------------

TGradientForm::TGradientForm(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Palette Settings...");
  GradientBar = new PaintSurface(this);
  GradientBar->setFixedSize(100, 256);
  GradientBar->OnPaint = [this](QPainter& p) { PaintBar(p); };
  GradientBar->OnPress = [this](QPoint p, bool) { GradientBarMouseDown(p); };
  // Minimum at the top, so the track's position is the bar's row.
  GradientTrack = new TxTrackBar(Qt::Vertical, this);
  GradientTrack->setRange(0, 255);
  GradientTrack->setFixedHeight(256);
  GradientIndex = new QSpinBox(this);
  GradientIndex->setRange(0, 255);
  GradientIndex->setValue(255);
  GradientShape = new PaintSurface(this);
  GradientShape->setFixedSize(49, 49);
  GradientShape->OnPaint = [this](QPainter& p) {
    p.fillRect(GradientShape->rect(), shapeColor_);
    p.setPen(Qt::black);
    p.drawRect(GradientShape->rect().adjusted(0, 0, -1, -1));
  };
  GradientShape->OnPress = [this](QPoint, bool) { GradientShapeClick(); };
  Red_lab = new QLabel(this);
  Green_lab = new QLabel(this);
  Blue_lab = new QLabel(this);
  GradientHSV = new HsvBox(this);
  GradientHSV->OnDoubleClick = [this](const QColor& c) { GradientHSVDblClick(c); };
  GradientBtn1 = new QRadioButton("Linear fall", this);
  GradientBtn2 = new QRadioButton("Quadratic fall", this);
  GradientBtn1->setChecked(true);
  Grad_LB2 = new QListWidget(this);
  Grad_btn1 = new QPushButton("Edit Palette", this);
  Grad_btn2 = new QPushButton("Save Palette", this);
  Gradient_OK = new QPushButton("OK", this);
  GradientDef = new QPushButton("Default", this);

  auto* grid = new QGridLayout(this);
  grid->addWidget(GradientBar, 0, 0, 6, 1);
  grid->addWidget(GradientTrack, 0, 1, 6, 1);
  auto* indexRow = new QHBoxLayout;
  indexRow->addWidget(new QLabel("Color index", this));
  indexRow->addWidget(GradientIndex);
  grid->addLayout(indexRow, 0, 2);
  auto* shapeRow = new QHBoxLayout;
  shapeRow->addWidget(GradientShape);
  auto* labels = new QGridLayout;
  labels->addWidget(new QLabel("R:", this), 0, 0);
  labels->addWidget(Red_lab, 0, 1);
  labels->addWidget(new QLabel("G:", this), 1, 0);
  labels->addWidget(Green_lab, 1, 1);
  labels->addWidget(new QLabel("B:", this), 2, 0);
  labels->addWidget(Blue_lab, 2, 1);
  shapeRow->addLayout(labels);
  grid->addLayout(shapeRow, 1, 2);
  grid->addWidget(GradientHSV, 2, 2);
  grid->addWidget(GradientBtn1, 3, 2);
  grid->addWidget(GradientBtn2, 4, 2);
  grid->addWidget(Grad_LB2, 0, 3, 4, 1);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {Grad_btn1, Grad_btn2, GradientDef, Gradient_OK}) buttons->addWidget(b);
  grid->addLayout(buttons, 4, 3, 2, 1);

  connect(GradientTrack, &QSlider::valueChanged, this, &TGradientForm::GradientTrackChange);
  connect(GradientIndex, &QSpinBox::valueChanged, this, &TGradientForm::GradientIndexChange);
  connect(Grad_LB2, &QListWidget::itemClicked, this, [this] { Grad_LB2Click(); });
  connect(Grad_btn1, &QPushButton::clicked, this, &TGradientForm::Grad_btn1Click);
  connect(Grad_btn2, &QPushButton::clicked, this, &TGradientForm::Grad_btn2Click);
  connect(Gradient_OK, &QPushButton::clicked, this, &TGradientForm::Gradient_OKClick);
  connect(GradientDef, &QPushButton::clicked, this, &TGradientForm::GradientDefClick);

  // Creation.
  const int list = KvpList();
  if (list >= 0)
    for (const QString& path : form_->UserLists[size_t(list)])
      Grad_LB2->addItem(LoadUserFile(path, ".KVP", false, form_->Blocks()));
  // A negative PaletteFileIndex resets to the default palette. An index in range selects that row.
  // One past the list does neither, and the palette is kept.
  if (form_->PaletteFileIndex < 0)
    form_->SetDefaultGradientPalette();
  else if (form_->PaletteFileIndex < Grad_LB2->count())
    Grad_LB2->setCurrentRow(form_->PaletteFileIndex);
  GradientBar->update();
  GradientTrack->setValue(127);
  ShowEntry(127);
}

int TGradientForm::KvpList() const { return UserKindIndex(ufPalette); }

void TGradientForm::PaintBar(QPainter& painter) const {
  QImage bar(100, 256, QImage::Format_RGB32);
  for (int y = 0; y < 256; ++y) {
    // Row 0 shows entry 255, so the top row shows the highest index.
    const QRgb c = FromTColor(form_->Palette.Entries[size_t(255 - y)].Color).rgb();
    std::fill_n(reinterpret_cast<QRgb*>(bar.scanLine(y)), 100, c);
  }
  painter.drawImage(0, 0, bar);
}

void TGradientForm::ShowEntry(int index) {
  // The index is clamped, so an out-of-range index never reads outside the 256 entries.
  const ColorStru& e = form_->Palette.Entries[size_t(std::clamp(index, 0, 255))];
  shapeColor_ = QColor(e.R, e.G, e.B);
  GradientShape->update();
  GradientHSV->SetColor(shapeColor_);
  Red_lab->setText(QString::number(e.R));
  Green_lab->setText(QString::number(e.G));
  Blue_lab->setText(QString::number(e.B));
}

// Track position p is entry 255 − p; for example, the top position 0 is entry 255. The blocker
// stops the spin box's change from calling GradientIndexChange back.
void TGradientForm::GradientTrackChange(int p) {
  ShowEntry(255 - p);
  const QSignalBlocker block(GradientIndex);
  GradientIndex->setValue(255 - p);
}

void TGradientForm::GradientIndexChange(int v) {
  ShowEntry(v);
  const QSignalBlocker block(GradientTrack);
  GradientTrack->setValue(255 - v);
}

// A click on the bar moves both controls. Both are blocked because ShowEntry has already run for
// the clicked row.
void TGradientForm::GradientBarMouseDown(QPoint p) {
  const int row = std::clamp(p.y(), 0, 255);
  ShowEntry(255 - row);
  const QSignalBlocker blockTrack(GradientTrack);
  const QSignalBlocker blockIndex(GradientIndex);
  GradientTrack->setValue(row);
  GradientIndex->setValue(255 - row);
}

void TGradientForm::GiveColor(const QColor& c) {
  shapeColor_ = c;
  GradientShape->update();
  // The entry comes from the spin box, which the track, bar and spin handlers all keep equal to
  // the shown entry.
  const int n = GradientIndex->value();
  ColorStru& entry = form_->Palette.Entries[size_t(n)];
  entry.Color = ToTColor(c);
  TBrevantForm::SplitColor(entry);
  // Linear fall is used when the first radio button is checked; otherwise quadratic fall is used.
  SpreadPaletteColor(form_->Palette, n, GradientBtn1->isChecked());
  GradientBar->update();
}

void TGradientForm::GradientShapeClick() {
  // When the ColorDialog hook is set, it replaces the colour picker. An invalid colour, as from a
  // cancelled picker, changes nothing.
  const QColor chosen = form_->ColorDialog
                            ? form_->ColorDialog(shapeColor_)
                            : QColorDialog::getColor(shapeColor_, this, QString(), QColorDialog::DontUseNativeDialog);
  if (chosen.isValid()) GiveColor(chosen);
}

void TGradientForm::GradientHSVDblClick(const QColor& c) { GiveColor(c); }

void TGradientForm::GradientDefClick() {
  form_->SetDefaultGradientPalette();
  GradientBar->update();
  // Clearing the selection means a later OK will not record any palette file.
  Grad_LB2->clearSelection();
  Grad_LB2->setCurrentRow(-1);
}

void TGradientForm::Grad_LB2Click() {
  const int list = KvpList();
  if (list < 0 || Grad_LB2->count() == 0) return;
  int row = Grad_LB2->currentRow();
  // With no row selected, the last file is taken and made current. A row beyond the file list
  // loads nothing.
  if (row < 0 || !Grad_LB2->item(row)->isSelected()) {
    row = Grad_LB2->count() - 1;
    Grad_LB2->setCurrentRow(row);
  }
  const QStringList& files = form_->UserLists[size_t(list)];
  if (row < files.size()) LoadUserFile(files[row], ".KVP", true, form_->Blocks());
  GradientBar->update();
  // Calling the track handler with its own position refreshes the shape, HSV box and labels from
  // the changed palette.
  GradientTrackChange(GradientTrack->value());
}

void TGradientForm::Grad_btn1Click() {
  TPaletteForm editor(form_);
  // The palette changes only if the editor is accepted. All 256 of its colours are then copied in,
  // and each entry is split.
  if (editor.exec() != QDialog::Accepted) return;
  for (int i = 0; i < 256; ++i) {
    ColorStru& e = form_->Palette.Entries[size_t(i)];
    e.Color = editor.Colors[size_t(i)];
    TBrevantForm::SplitColor(e);
  }
  GradientBar->update();
  GradientTrackChange(GradientTrack->value());
}

void TGradientForm::Grad_btn2Click() {
  // The kind is set before the dialog is shown, so the save dialog knows it is saving a palette.
  form_->UserSaveKind = ufPalette;
  form_->ShowDialog(dlgUserSave);
}

void TGradientForm::Gradient_OKClick() {
  const int row = Grad_LB2->currentRow();
  // Only a selected row is remembered as PaletteFileIndex; otherwise the index keeps its previous
  // value.
  if (row >= 0 && Grad_LB2->item(row)->isSelected()) form_->PaletteFileIndex = row;
  accept();
}
