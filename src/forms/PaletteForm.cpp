// The palette editor: a grid of the 256 colours, one selected at a time.
#include "forms/PaletteForm.h"

#include <algorithm>

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/SDIMain.h"
#include "shell/TColor.h"

// Painting is left to OnPaint; with none set, the surface shows nothing.
void PaintSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (OnPaint) OnPaint(painter);
}

void PaintSurface::mousePressEvent(QMouseEvent* event) {
  if (OnPress) OnPress(event->position().toPoint(), false);
}

void PaintSurface::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click also arrives as a single press first, so the dialog selects before it edits.
  if (OnPress) OnPress(event->position().toPoint(), true);
}

void PaintSurface::mouseMoveEvent(QMouseEvent* event) {
  if (OnMove) OnMove(event->position().toPoint());
}

TPaletteForm::TPaletteForm(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("Edit Palette");
  PaintBox1 = new PaintSurface(this);
  PaintBox1->setFixedSize(kBoxSide, kBoxSide);
  // Tracking makes moves arrive with no button held, so LastMousePos follows the pointer.
  PaintBox1->setMouseTracking(true);
  PaintBox1->OnPaint = [this](QPainter& p) { PaintGrid(p); };
  PaintBox1->OnPress = [this](QPoint p, bool doubleClick) {
    if (doubleClick)
      PaintBox1DblClick(p);
    else
      PaintBox1Click(p);
  };
  PaintBox1->OnMove = [this](QPoint p) { LastMousePos = p; };
  I_lab = new QLabel(this);
  C_lab = new QLabel(this);
  Palette_OK = new QPushButton("OK", this);
  Palette_Cancel = new QPushButton("Cancel", this);
  connect(Palette_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Palette_Cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PaintBox1);
  auto* row = new QHBoxLayout;
  row->addWidget(I_lab);
  row->addWidget(C_lab);
  row->addStretch();
  row->addWidget(Palette_OK);
  row->addWidget(Palette_Cancel);
  layout->addLayout(row);

  // Edits touch only this copy; the owner's palette is left alone here.
  for (int i = 0; i < 256; ++i) Colors[size_t(i)] = form_->Palette.Entries[size_t(i)].Color;
  SelIndex = 0;
  // The same as SquareOf(0): the frame starts on entry 0, matching SelIndex.
  Frame = QRect(QPoint(1, 1), QPoint(25, 25));
  SetLabels();
}

int TPaletteForm::IndexAt(QPoint p) {
  // Division truncates, then clamps. (100, 390) gives column 100/24 = 4 and row 390/24 = 16,
  // clamped to 15, so entry 15*16 + 4 = 244.
  const int column = std::clamp(p.x() / kCell, 0, 15);
  const int row = std::clamp(p.y() / kCell, 0, 15);
  return row * 16 + column;
}

QRect TPaletteForm::SquareOf(int index) {
  const int column = index % 16, row = index / 16;
  // Entry 17 is column 1, row 1, giving (25, 25) to (49, 49). Neighbouring squares share their
  // border line.
  return QRect(QPoint(1 + kCell * column, 1 + kCell * row), QPoint(1 + kCell * (column + 1), 1 + kCell * (row + 1)));
}

void TPaletteForm::PaintGrid(QPainter& painter) const {
  const QColor face = palette().color(QPalette::Button);
  painter.fillRect(PaintBox1->rect(), face);
  // A 4-pixel rim in the face colour around each square separates the squares visually. The miter
  // join keeps its corners square.
  QPen rim(face, 4);
  rim.setJoinStyle(Qt::MiterJoin);
  for (int i = 0; i < 256; ++i) {
    const QRect r = SquareOf(i);
    painter.setPen(rim);
    painter.setBrush(FromTColor(Colors[size_t(i)]));
    // Built as QRectF from the two corners, the drawn square is exactly kCell wide, not QRect's
    // inclusive 25.
    painter.drawRect(QRectF(r.topLeft(), r.bottomRight()));
  }
  // The frame is drawn last, so it lies over the rims.
  painter.setPen(QPen(Qt::black, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(Frame.topLeft(), Frame.bottomRight()));
}

void TPaletteForm::PaintBox1Click(QPoint p) {
  SelIndex = IndexAt(p);
  const QRect old = Frame;
  Frame = SquareOf(SelIndex);
  // Both the old and the new frame areas are repainted, grown by 3 pixels to cover the pen
  // reaching past the square.
  PaintBox1->update(old.adjusted(-3, -3, 3, 3));
  PaintBox1->update(Frame.adjusted(-3, -3, 3, 3));
  SetLabels();
}

void TPaletteForm::PaintBox1DblClick(QPoint p) {
  PaintBox1Click(p);
  const QColor start = FromTColor(Colors[size_t(SelIndex)]);
  // The owner's ColorDialog is used when set; otherwise Qt's non-native dialog, started at the
  // current colour.
  const QColor chosen = form_->ColorDialog
                            ? form_->ColorDialog(start)
                            : QColorDialog::getColor(start, this, QString(), QColorDialog::DontUseNativeDialog);
  // A cancelled dialog gives an invalid colour and nothing changes.
  if (!chosen.isValid()) return;
  Colors[size_t(SelIndex)] = ToTColor(chosen);
  SetLabels();
  PaintBox1->update();
}

void TPaletteForm::SetLabels() {
  const TColor c = Colors[size_t(SelIndex)];
  I_lab->setText(QString("Color index: %1").arg(SelIndex));
  // Low byte first. 0x00FF8000 shows as "RGB: 0, 128, 255".
  C_lab->setText(QString("RGB: %1, %2, %3").arg(c & 255).arg(c >> 8 & 255).arg(c >> 16 & 255));
}
