// Mouse routing of the page views, panning, zoom and centring, and the
// colour under the cursor.
#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QColorDialog>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTabWidget>
#include <cmath>
#include <utility>

#include "platform/Plane.h"
#include "platform/view/PageView.h"
#include "shell/SDIMain.h"
#include "shell/TColor.h"

namespace {

// The magic wand's settings for a view; a mode outside the three leaves the
// view's own.
MagicWandParams WandSettings(const MagicWandSpecStru& spec, const PageView& view) {
  // The view's own settings are the starting point, so any field not set below keeps the view's
  // value, and so does the mode when spec.Mode lies outside 0..2.
  MagicWandParams wand = view.MagicWandSettings();
  wand.Tolerance = spec.Tolerance;
  wand.MaxFilter = spec.MaxFilter;
  if (spec.Mode >= 0 && spec.Mode <= 2) wand.WandMode = MagicWandParams::Mode(spec.Mode);
  return wand;
}

}  // namespace

// The picture's bytes at (bx, by) are packed with px[0] in bits 16..23, px[1] in bits 8..15 and
// px[2] in bits 0..7. For example, bytes 10, 20, 30 give 0x0A141E, which the status labels show as
// B: 10, G: 20, R: 30. Points outside the picture, or a document without one, give the current
// view's window colour, or gray when there is no view.
TColor TBrevantForm::ColorAt(int bx, int by) const {
  const Plane* img = CurrentDoc.ImageBmp;
  if (img && bx >= 0 && by >= 0 && bx < img->Width() && by < img->Height()) {
    const uint8_t* px = img->PictureRow(by) + 3 * bx;
    return TColor(px[0]) << 16 | TColor(px[1]) << 8 | px[2];
  }
  const QColor margin = DocTable.CurrentView ? DocTable.CurrentView->palette().color(QPalette::Window) : Qt::gray;
  return ToTColor(margin);
}

void TBrevantForm::Paint1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint xy) {
  // Each press starts with the mark cleared. OpenTextDialogAt may set it again during this press,
  // and Paint1MouseUp then swallows the matching release.
  TextDialogPress = false;
  if (!HasImage() || !CurDoc || !DocTable.CurrentView) return;
  const QPoint b = DocTable.CurrentView->ScreenToBitmap(xy);
  // While PMenu17 is the current popup, UpdateViewSelectionMode hands the view a selection tool,
  // so left presses are not treated as tool strokes here.
  if (button == Qt::LeftButton && PanelState.CurrentPopup == PMenu17) return;
  const bool ctrl = shift & Qt::ControlModifier, alt = shift & Qt::AltModifier, sh = shift & Qt::ShiftModifier;
  // Ctrl alone pans before the button is tested, so a right or middle drag with Ctrl pans as well.
  if (ctrl && !alt && !sh) {
    BeginPan(b.x(), b.y(), xy);
    return;
  }
  if (button != Qt::LeftButton) return;
  // Ctrl+Shift with the left button sets the clone source on the backup bitmap at the pressed
  // point. The source is marked not yet set, and a beep confirms the pick.
  if (ctrl && sh && !alt) {
    CloneSource.X = b.x();
    CloneSource.Y = b.y();
    CloneSource.Stride = CurDoc->Stride24;
    CloneSource.Source = CurrentDoc.BackupBmp;
    CloneSource.Bits = CurrentDoc.BackupBits;
    CloneSource.Set = false;
    QApplication::beep();
    return;
  }
  // Shift without Alt continues the previous stroke; every other combination begins a new one.
  Stroke.NewStroke = !(sh && !alt);
  switch (EngineSpec.CurrentAction) {
    case amDraw:
      PrepareDraw();
      // When TrackCloneSource refuses, the stroke never begins and the band width stays as it was.
      if (!TrackCloneSource(b.x(), b.y())) break;
      StrokeBegin(b.x(), b.y());
      // The width is kept at 1 or more, even for a brush size of zero or below.
      RubberBandWidth = std::max(1, BrushSpec.Size);
      break;
    case amPan: BeginPan(b.x(), b.y(), xy); break;
    case amWarp:
      RubberBandWidth = 1;
      WarpMouseDown(b.x(), b.y());
      break;
    case amRetouch:
      RubberBandWidth = 1;
      RetouchMouseDown(b.x(), b.y());
      break;
    case amOrna:
      OrnamentBegin();
      OrnamentMouseDown(b.x(), b.y());
      RubberBandWidth = std::max(1, BrushSpec.Size);
      break;
    case amControl:
      RubberBandWidth = std::max(1, BrushSpec.Size);
      if (ControlSpec.MarkMode)
        MoverMaskMouseDown(b.x(), b.y());
      else
        MoverMouseDown(b.x(), b.y());
      break;
    case amAPaint:
      APaintStrokeBegin();
      APaintMouseDown(b.x(), b.y(), shift);
      RubberBandWidth = 1;
      break;
    default:
      // Actions without a prepare method ignore the press entirely.
      if (const EngineProc prepare = PrepareOf(EngineSpec.CurrentAction)) {
        (this->*prepare)();
        StrokeBegin(b.x(), b.y());
        RubberBandWidth = std::max(1, BrushSpec.Size);
      }
      break;
  }
}

void TBrevantForm::Paint1MouseMove(Qt::KeyboardModifiers shift, QPoint xy) {
  if (!HasImage() || !CurDoc || !DocTable.CurrentView) return;
  const QPoint b = DocTable.CurrentView->ScreenToBitmap(xy);
  // The coordinates are shown even while the selection popup is current, before the early return
  // below.
  SetStatusText(1, QString(" X = %1 Y = %2").arg(b.x()).arg(b.y()));
  if (PanelState.CurrentPopup == PMenu17) return;
  // What a move does depends on the state the press left the document in, not on the current
  // action.
  switch (CurDoc->MouseState) {
    case msIdle: {
      // The labels read the document's pixels, not the screen's rendering.
      const TColor c = ColorAt(b.x(), b.y());
      ColorBlue->setText(QString("B: %1").arg((c >> 16) & 255));
      ColorGreen->setText(QString("G: %1").arg((c >> 8) & 255));
      ColorRed->setText(QString("R: %1").arg(c & 255));
      QPalette pal = ColorPass->palette();
      pal.setColor(QPalette::Window, FromTColor(c));
      ColorPass->setPalette(pal);
      ShowWarpHoverCursor(b.x(), b.y());
      break;
    }
    case msWarpObject: WarpMouseMove(b.x(), b.y()); break;
    case msPan:
      // The view follows only while Ctrl stays held. Without Ctrl the pan stays in msPan until the
      // release ends it.
      if (shift & Qt::ControlModifier) PanView(b.x(), b.y());
      break;
    case msLine: RubberBandLine(b.x(), b.y(), RubberBandWidth); break;
    // Gradient lines and the F1 shapes below always draw a one-pixel band, whatever the brush
    // size.
    case msGradL: RubberBandLine(b.x(), b.y(), 1); break;
    case msRectF:
    case msRectO: RubberBandRect(b.x(), b.y(), RubberBandWidth); break;
    case msEllipF:
    case msEllipO: RubberBandEllipse(b.x(), b.y(), RubberBandWidth); break;
    case msCircleF:
    case msCircleO: RubberBandCircle(b.x(), b.y(), RubberBandWidth); break;
    case msRectF1: RubberBandRect(b.x(), b.y(), 1); break;
    case msEllipF1: RubberBandEllipse(b.x(), b.y(), 1); break;
    case msCircleF1: RubberBandCircle(b.x(), b.y(), 1); break;
    case msHand:
      // In draw mode, the clone marker moves along before the stroke takes the point.
      if (EngineSpec.CurrentAction == amDraw) DrawCloneMarker(b.x(), b.y());
      StrokeMove(b.x(), b.y());
      break;
    case msRetouch: RetouchMouseMove(b.x(), b.y()); break;
    case msOrna: OrnamentMouseMove(b.x(), b.y()); break;
    case msText: DragStampPreview(b.x(), b.y()); break;
    case msMover: MoverMouseMove(b.x(), b.y()); break;
    case msCells: APaintStrokeMove(b.x(), b.y()); break;
    default: break;
  }
}

void TBrevantForm::Paint1MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers, QPoint xy) {
  // The release of the press that opened the text dialog (when the dialog
  // did not swallow it) is no placing click: the stamp waits for the next.
  if (std::exchange(TextDialogPress, false)) return;
  // std::exchange both reads the mark and clears it, so only one release is swallowed.
  if (!HasImage() || !CurDoc) return;
  if (button == Qt::LeftButton && PanelState.CurrentPopup == PMenu17) return;
  // A pan ends before the button test, so a release of any button closes it and may pick a colour
  // in EndPan.
  if (CurDoc->MouseState == msPan) {
    EndPan(button, xy);
    return;
  }
  if (button != Qt::LeftButton) {
    // Releases of buttons other than the left open the current popup at the cursor, provided it
    // has items.
    if (PanelState.CurrentPopup && !PanelState.CurrentPopup->isEmpty()) PanelState.CurrentPopup->popup(QCursor::pos());
    return;
  }
  // Without a view, the screen point is used as it stands.
  const QPoint b = DocTable.CurrentView ? DocTable.CurrentView->ScreenToBitmap(xy) : xy;
  switch (EngineSpec.CurrentAction) {
    case amDraw:
      HideCloneMarker();
      StrokeEnd(b.x(), b.y());
      break;
    case amPan: EndPan(button, xy); break;
    case amWarp: WarpMouseUp(b.x(), b.y()); break;
    case amRetouch: RetouchMouseUp(b.x(), b.y()); break;
    case amOrna:
      // A press that could not begin (no clone source) has nothing to end.
      if (CurDoc->MouseState != msIdle) OrnamentMouseUp(b.x(), b.y());
      break;
    case amControl:
      if (ControlSpec.MarkMode)
        MoverMaskMouseUp(b.x(), b.y());
      else
        MoverMouseUp(b.x(), b.y());
      break;
    case amAPaint: APaintStrokeEnd(b.x(), b.y()); break;
    default:
      if (PrepareOf(EngineSpec.CurrentAction)) StrokeEnd(b.x(), b.y());
      // The histogram chart refreshes after the stroke has ended.
      if (EngineSpec.CurrentAction == amHisto) RefreshHistogramChart();
      break;
  }
}

ObjectLayer* TBrevantForm::WarpLayer() const {
  return DocTable.CurrentView ? &DocTable.CurrentView->Objects() : nullptr;
}

void TBrevantForm::ShowWarpHoverCursor(int bx, int by) {
  PageView* view = DocTable.CurrentView;
  if (!view) return;
  bool hand = false;
  // Outside the warp action the switch value is -1, so the cursor falls back to the cross. Only
  // warp kinds 12, 13 and 17 test for a hit.
  switch (EngineSpec.CurrentAction == amWarp ? WarpSpec.WarpKind : -1) {
    case 12: {
      // Both tests run: each keeps what it found for the drag to come.
      const bool point = HitWarpFieldPoint(bx, by);
      const bool corner = HitWarpCorner(bx, by);
      hand = point || corner;
      break;
    }
    case 13: hand = HitWarpCorner(bx, by); break;
    case 17: hand = HitWarpMeshNode(bx, by); break;
    default: break;
  }
  QWidget* vp = view->viewport();
  const bool shown = vp->cursor().shape() == Qt::PointingHandCursor;
  // The cursor is set only when the wanted shape differs from the one shown, so repeated moves do
  // not reset it. Any shape other than the hand counts as not shown.
  if (hand != shown) vp->setCursor(hand ? QCursor(Qt::PointingHandCursor) : PageView::CrossCursor());
}

void TBrevantForm::marqueeClick() {
  // The check toggles even when there is no image; the mouse state and the tool popup are only
  // reset when there is one.
  MarqueeItem->setChecked(!MarqueeItem->isChecked());
  if (!HasImage() || !CurDoc) return;
  CurDoc->MouseState = msIdle;
  SetToolPopup(PanelState.ToolIndex);
}

void TBrevantForm::SetSelectionMode() {
  PageView* view = DocTable.CurrentView;
  if (!view) return;
  int kind = 0;
  // The tags 1..4 of the checked actions are summed into an index of kTools. For example, only tag
  // 3 checked gives Ellipse, none checked gives None, and a sum above 4 also gives None.
  for (const QAction* a : PMenu17->actions()) {
    const int tag = a->data().toInt();
    if (a->isChecked() && tag >= 1 && tag <= 4) kind += tag;
  }
  using Tool = PageView::SelectionTool;
  static constexpr Tool kTools[] = {Tool::None, Tool::Polygon, Tool::Rectangle, Tool::Ellipse, Tool::MagicWand};
  // The wand settings go in before the tool is chosen, so a magic wand picked here already has the
  // current spec.
  view->SetMagicWandSettings(WandSettings(MagicWandSpec, *view));
  view->SetSelectionTool(kind >= 0 && kind <= 4 ? kTools[kind] : Tool::None);
}

void TBrevantForm::ApplyMagicWandSpec() {
  if (PageView* view = DocTable.CurrentView) view->SetMagicWandSettings(WandSettings(MagicWandSpec, *view));
}

void TBrevantForm::UpdateViewSelectionMode() {
  PageView* view = DocTable.CurrentView;
  if (!view) return;
  if (PanelState.CurrentPopup == PMenu17) {
    SetSelectionMode();
    return;
  }
  // Outside the selection popup the wand settings are still kept current, but the view gets no
  // selection tool.
  view->SetMagicWandSettings(WandSettings(MagicWandSpec, *view));
  view->SetSelectionTool(PageView::SelectionTool::None);
}

// ---- Rubber bands -----------------------------------------------------------

void TBrevantForm::BeginRubberBand(int x, int y) {
  // Anchor and end coincide, and Drawn stays false, so the overlay draws nothing until the first
  // move sets a shape.
  RubberBand.Anchor = RubberBand.End = QPoint(x, y);
  RubberBand.Drawn = false;
  RefreshView();
}

namespace {
// The band moves: the area it covered and the one it covers now repaint.
void UpdateBand(PageView* view) {
  if (view) view->viewport()->update();
}
}  // namespace

void TBrevantForm::RubberBandLine(int x, int y, int width) {
  // The fields go in the order anchor, end, kind, width and drawn. The overlay draws only the
  // outline kinds, so the filled variants are shown as outlines too.
  RubberBand = {RubberBand.Anchor, QPoint(x, y), msLine, width, true};
  UpdateBand(DocTable.CurrentView);
}

void TBrevantForm::RubberBandRect(int x, int y, int width) {
  RubberBand = {RubberBand.Anchor, QPoint(x, y), msRectO, width, true};
  UpdateBand(DocTable.CurrentView);
}

void TBrevantForm::RubberBandEllipse(int x, int y, int width) {
  RubberBand = {RubberBand.Anchor, QPoint(x, y), msEllipO, width, true};
  UpdateBand(DocTable.CurrentView);
}

void TBrevantForm::RubberBandCircle(int x, int y, int width) {
  // The end holds the radius: the larger of the two distances.
  const int r = std::max(std::abs(x - RubberBand.Anchor.x()), std::abs(y - RubberBand.Anchor.y()));
  RubberBand = {RubberBand.Anchor, QPoint(r, r), msCircleO, width, true};
  UpdateBand(DocTable.CurrentView);
}

void TBrevantForm::EraseRubberBand(int x, int y, bool, int) {
  // The band lives in the view's overlay: taking it away is a repaint.
  RubberBand.End = QPoint(x, y);
  const bool drawn = RubberBand.Drawn;
  RubberBand.Drawn = false;
  // A repaint is asked for only when a band was actually on screen.
  if (drawn) UpdateBand(DocTable.CurrentView);
}

// ---- The text stamp's click and preview -----------------------------------------

void TBrevantForm::OpenTextDialogAt(int x, int y) {
  // While a stamp is ready, this press only clears Placed; the release then puts the stamp down.
  if (TextStampReady()) {
    // This click puts the stamp down (at its release); it opens nothing.
    TextSpec.Placed = false;
    return;
  }
  FreeTextBitmap();
  TextSpec.ClickX = x;
  TextSpec.ClickY = y;
  // The cursor position is the fallback; with a view, the centre of the clicked pixel is mapped to
  // global screen coordinates for the dialog.
  QPoint screen = QCursor::pos();
  if (const PageView* view = DocTable.CurrentView)
    screen = view->viewport()->mapToGlobal(view->BitmapToScreen(QPointF(x + 0.5, y + 0.5)).toPoint());
  TextSpec.ScreenX = screen.x();
  TextSpec.ScreenY = screen.y();
  // The release of this press is swallowed by Paint1MouseUp, unless the dialog consumes it first.
  TextDialogPress = true;
  ShowDialog(dlgText);
}

// The preview is drawn by the overlay while the document is in msText with
// a stamp; moving it is a repaint.
void TBrevantForm::BeginStampPreview(int x, int y) {
  // The anchor holds the stamp's centre, and PaintStampPreview subtracts the half sizes from it.
  RubberBand.Anchor = QPoint(x, y);
  UpdateBand(DocTable.CurrentView);
}

void TBrevantForm::DragStampPreview(int x, int y) { BeginStampPreview(x, y); }

void TBrevantForm::PaintStampPreview(QPainter& painter, const PageView& view) {
  // Only the current document's own view draws the stamp, and only while that document is in
  // msText.
  if (!TextBmp || !CurDoc || CurDoc->View != &view || CurDoc->MouseState != msText) return;
  const Plane& stamp = *TextBmp;
  QImage img(stamp.Width(), stamp.Height(), QImage::Format_RGB32);
  for (int y = 0; y < stamp.Height(); ++y) {
    const uint8_t* in = stamp.PictureRow(y);
    QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    // The stamp has one byte per pixel, which is repeated into all three channels as a gray.
    for (int x = 0; x < stamp.Width(); ++x) out[x] = qRgb(in[x], in[x], in[x]);
  }
  const QPoint topLeft = RubberBand.Anchor - QPoint(TextSpec.HalfWidth, TextSpec.HalfHeight);
  const QPointF a = view.BitmapToScreen(QPointF(topLeft));
  const QPointF b = view.BitmapToScreen(QPointF(topLeft + QPoint(stamp.Width(), stamp.Height())));
  painter.save();
  // XOR keeps the preview visible on any picture, and drawing the same image twice restores the
  // pixels.
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.drawImage(QRectF(a, b), img);
  painter.restore();
}

void TBrevantForm::DrawAutoBrushGrid(QPainter& painter, const PageView& view, int spacing, int width, int height) {
  // A spacing of 0 draws a line at every pixel; a negative spacing is treated as 0.
  const int step = std::max(1, spacing + 1);
  // Only the lines that cross the viewport: a small grid on a big picture
  // has thousands.
  const QRect vp = view.viewport()->rect();
  const QPoint first = view.ScreenToBitmap(vp.topLeft()), last = view.ScreenToBitmap(vp.bottomRight());
  // The first visible coordinate is rounded down to a multiple of the step, with 0 as the floor.
  // For example, step 4 and first row 10 start the grid at 8.
  const auto from = [step](int v) { return std::max(0, v) / step * step; };
  const QPointF topLeft = view.BitmapToScreen(QPointF(0, 0));
  const QPointF bottomRight = view.BitmapToScreen(QPointF(width, height));
  painter.save();
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.setPen(QPen(Qt::white, 0));  // cosmetic: one screen pixel at any zoom
  // Through the middle of each pixel row and column, as the screen pixel
  // that shows it.
  const auto middle = [](double a, double b) { return std::floor((a + b) * 0.5) + 0.5; };
  for (int y = from(first.y()); y < height && y <= last.y(); y += step) {
    const double sy = middle(view.BitmapToScreen(QPointF(0, y)).y(), view.BitmapToScreen(QPointF(0, y + 1)).y());
    painter.drawLine(QPointF(topLeft.x() + 0.5, sy), QPointF(bottomRight.x() - 0.5, sy));
  }
  for (int x = from(first.x()); x < width && x <= last.x(); x += step) {
    const double sx = middle(view.BitmapToScreen(QPointF(x, 0)).x(), view.BitmapToScreen(QPointF(x + 1, 0)).x());
    painter.drawLine(QPointF(sx, topLeft.y() + 0.5), QPointF(sx, bottomRight.y() - 0.5));
  }
  painter.restore();
}

void TBrevantForm::DrawMaskMarking(QPainter& painter, const PageView& view, const DocumentStru& d) {
  if (!d.ImageBmp || !d.MaskBmp) return;
  const Plane& image = *d.ImageBmp;
  const Plane& mask = *d.MaskBmp;
  // The work rectangle in picture coordinates, cut to what the viewport shows.
  const QRect work(QPoint(std::max(d.WorkX1, 0), d.MaxY - (std::min(d.WorkY2, d.Height) - 1)),
                   QPoint(std::min(d.WorkX2, d.Width) - 1, d.MaxY - std::max(d.WorkY1, 0)));
  const QRect vp = view.viewport()->rect();
  // Rows and columns outside both the work area and the visible part of the view are never built
  // into the image.
  const QRect shown = work & QRect(view.ScreenToBitmap(vp.topLeft()), view.ScreenToBitmap(vp.bottomRight()));
  if (shown.isEmpty()) return;
  // The picture inverted, as opaque as the mask level: the inversion mixed
  // in by the level, over the picture the view has drawn.
  QImage marking(shown.size(), QImage::Format_ARGB32);
  for (int y = shown.top(); y <= shown.bottom(); ++y) {
    const uint8_t* p = image.PictureRow(y) + 3 * shown.left();
    const uint8_t* m = mask.PictureRow(y) + shown.left();
    auto* out = reinterpret_cast<QRgb*>(marking.scanLine(y - shown.top()));
    // The inverted pixel is written with p[2] as red, and the mask byte becomes the alpha, so a
    // mask of 0 leaves the picture untouched.
    for (int x = 0; x < shown.width(); ++x, p += 3) out[x] = qRgba(255 - p[2], 255 - p[1], 255 - p[0], m[x]);
  }
  // QRect's bottom-right corner is inclusive, so one is added to reach the far edge of the last
  // pixel.
  painter.drawImage(QRectF(view.BitmapToScreen(QPointF(shown.topLeft())),
                           view.BitmapToScreen(QPointF(shown.bottomRight() + QPoint(1, 1)))),
                    marking);
}

// Grids and mask markings come first, then the stamp and the wand outline. The rubber band is
// drawn last, on top of the rest.
void TBrevantForm::PaintOverlay(QPainter& painter, const PageView& view) {
  for (const DocumentStru& d : Documents) {
    if (d.Free || d.View != &view) continue;
    if (d.PreviewState == 1) DrawAutoBrushGrid(painter, view, d.GridSpacing, d.Width, d.Height);
    if (d.PreviewState == 2) DrawMaskMarking(painter, view, d);
  }
  PaintStampPreview(painter, view);
  // The automatic brush's flood fill shows the region of each seed.
  if (AutoWand && AutoWand->Visible && CurDoc && CurDoc->View == &view) {
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 0));
    for (const QLine& l : AutoWand->Region.Outline())
      painter.drawLine(view.BitmapToScreen(QPointF(l.p1())), view.BitmapToScreen(QPointF(l.p2())));
    painter.restore();
  }
  if (!RubberBand.Drawn) return;
  // The view's zoom is a percentage; it is turned into a factor here.
  const double zoom = view.Zoom() * 0.01;
  // Points are mapped from the centre of their bitmap pixel.
  const auto toScreen = [&](QPoint b) { return view.BitmapToScreen(QPointF(b) + QPointF(0.5, 0.5)); };
  QPen pen(Qt::white);
  // The band's width follows the zoom, and is never thinner than one screen pixel.
  pen.setWidthF(std::max(1.0, RubberBand.Width * zoom));
  painter.save();
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const QPointF a = toScreen(RubberBand.Anchor);
  switch (RubberBand.Kind) {
    case msLine: painter.drawLine(a, toScreen(RubberBand.End)); break;
    // Normalising lets the drag go up or to the left of the anchor.
    case msRectO: painter.drawRect(QRectF(a, toScreen(RubberBand.End)).normalized()); break;
    case msEllipO: painter.drawEllipse(QRectF(a, toScreen(RubberBand.End)).normalized()); break;
    case msCircleO: {
      const double r = RubberBand.End.x() * zoom;
      painter.drawEllipse(a, r, r);
      break;
    }
    default: break;
  }
  painter.restore();
}

void TBrevantForm::BeginPan(int bx, int by, QPoint xy) {
  CurDoc->MouseState = msPan;
  // The bitmap point drives PanView, while the screen point lets EndPan tell a click from a drag.
  panStart_ = QPoint(bx, by);
  panDown_ = xy;
}

void TBrevantForm::PanView(int bx, int by) {
  PageView* view = DocTable.CurrentView;
  if (!view) return;
  // The bitmap point grabbed at the start stays under the cursor.
  const QPoint at = view->ViewOrigin();
  // The origin moves by the bitmap distance times the zoom factor. For example, at zoom 200 a move
  // from x 50 to x 40 shifts the origin by 20 to the right.
  view->SetViewOrigin(int(at.x() + (panStart_.x() - bx) * ViewSpec.Zoom * 0.01),
                      int(at.y() + (panStart_.y() - by) * ViewSpec.Zoom * 0.01));
}

void TBrevantForm::EndPan(Qt::MouseButton button, QPoint xy) {
  // A release at exactly the press point counts as a click. It picks the colour there into the
  // foreground record for the left button, and into the background record for any other button.
  if (xy == panDown_ && DocTable.CurrentView) {
    const QPoint b = DocTable.CurrentView->ScreenToBitmap(xy);
    ColorStru& record = button == Qt::LeftButton ? FPick : BPick;
    record.Color = ColorAt(b.x(), b.y());
    SplitColor(record);
    UpdateSwatches();
  }
  CurDoc->MouseState = msIdle;
}

void TBrevantForm::ImgCtrlZoomInClick() {
  if (!HasImage() || !DocTable.CurrentView) return;
  // Doubling from 100 goes 200, 400, 800 and 1600, and then stops.
  if (ViewSpec.Zoom < 1600) {
    ViewSpec.Zoom *= 2;
    DocTable.CurrentView->SetZoom(ViewSpec.Zoom);
  }
}

void TBrevantForm::ImgCtrlZoomOutClick() {
  if (!HasImage() || !DocTable.CurrentView) return;
  // Halving from 100 goes 50, 25, 12.5 and 6.25; at 6.25 the test fails and zooming out stops.
  if (ViewSpec.Zoom > 10) {
    ViewSpec.Zoom *= 0.5;
    DocTable.CurrentView->SetZoom(ViewSpec.Zoom);
  }
}

void TBrevantForm::ImgCtrlResetClick() {
  if (!HasImage() || !DocTable.CurrentView) return;
  ViewSpec.Zoom = 100.0;
  DocTable.CurrentView->SetZoom(100.0);
  DocTable.CurrentView->SetViewOrigin(0, 0);
}

void TBrevantForm::ImgCtrlRePanClick() {
  // The check toggles without an image, but the views learn of it only when there is one.
  CenterItem->setChecked(!CenterItem->isChecked());
  if (!HasImage()) return;
  for (const DocumentStru& d : Documents)
    if (!d.Free && d.View) d.View->SetCentered(CenterItem->isChecked());
  if (DocTable.CurrentView) DocTable.CurrentView->SetViewOrigin(0, 0);
}

void TBrevantForm::ReverseFBClick() {
  std::swap(FPick, BPick);
  UpdateSwatches();
}

// The colour dialog starts at the record's colour; an accepted colour goes
// into the record and its swatch.
static void PickInto(TBrevantForm& form, ColorStru& record) {
  const QColor start = FromTColor(record.Color);
  const QColor chosen = form.ColorDialog ? form.ColorDialog(start)
                                         : QColorDialog::getColor(start, &form, QString(), QColorDialog::DontUseNativeDialog);
  if (!chosen.isValid()) return;
  record.Color = ToTColor(chosen);
  // The split record and the swatches are both brought in line with the new colour.
  TBrevantForm::SplitColor(record);
  form.UpdateSwatches();
}

void TBrevantForm::ColorForgMouseDown() { PickInto(*this, FPick); }

void TBrevantForm::ColorBackMouseDown() { PickInto(*this, BPick); }
