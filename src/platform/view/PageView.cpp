// The page view widget and the frame that puts rulers around it.
#include "platform/view/PageView.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QGridLayout>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScrollBar>
#include <QTimer>

#include "platform/Plane.h"
#include "platform/view/RulerBox.h"

namespace {

// Floors rather than truncates the fractional pointer position, so a point just left of or above
// the viewport keeps its sign: (3.7, -0.2) gives (3, -1), not (3, 0). ScreenToBitmap floors the
// same way.
QPoint FlooredPos(const QMouseEvent* event) {
  const QPointF p = event->position();
  return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

}  // namespace

// The scroll ranges are set here while there is no picture yet, so both start at 0..0. The change
// handler sends every object change to ObjectsChanged, which dirties the cache and repaints. The
// two timers drive the crawling outline and the sliced object drawing.
PageView::PageView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // We paint every pixel of the viewport ourselves, margin included.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setBackgroundRole(QPalette::Window);
  viewport()->setMouseTracking(true);
  viewport()->setCursor(CrossCursor());
  // The owner opens its popups from mouseDown itself; no context menu events
  // and no deferral of the right button to a parent.
  setContextMenuPolicy(Qt::PreventContextMenu);
  viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
  UpdateScrollRanges();
  // The outline's dashes crawl while something is selected, so that it
  // shows on any picture and is not taken for a line of it.
  antTimer_ = new QTimer(this);
  // AdvanceAnts steps the phase through 0..7, the length of the 4-on, 4-off dash pattern, so one
  // full crawl takes 8 ticks, or 960 ms.
  antTimer_->setInterval(120);
  connect(antTimer_, &QTimer::timeout, this, &PageView::AdvanceAnts);
  objects_.SetChangeHandler([this](const QRect& r) { ObjectsChanged(r); });
  cacheTimer_ = new QTimer(this);
  cacheTimer_->setSingleShot(true);
  // A zero-interval single shot fires only after the event loop has handled what is queued. Each
  // 30 ms slice of object drawing therefore returns control to input and painting before the next
  // slice starts.
  cacheTimer_->setInterval(0);
  connect(cacheTimer_, &QTimer::timeout, this, &PageView::ContinueObjects);
}

PageView::~PageView() = default;

// A null picture counts as 0x0. The selection is rebuilt only when the size changes, so a new
// picture of the same size keeps the current selection. selectionChanged fires only if something
// was selected before. viewChanged fires on every call.
void PageView::SetImage(Plane* image) {
  image_ = image;
  const int w = image ? image->Width() : 0, h = image ? image->Height() : 0;
  if (w != selection_.Width() || h != selection_.Height()) {
    // The gesture is dropped before the reset because its drag corners and polygon points are in
    // the old picture's coordinates.
    CancelSelectionGesture();
    // Read before Reset, which clears the selection.
    const bool had = HasSelection();
    selection_.Reset(w, h);
    outline_.clear();
    marker_ = QRect();
    antTimer_->stop();
    if (had) emit selectionChanged();
  }
  UpdateScrollRanges();
  viewport()->update();
  emit viewChanged();
}

// NaN and infinities are ignored, other values are clamped to the zoom limits, and an unchanged
// zoom does nothing.
void PageView::SetZoom(double percent) {
  if (!std::isfinite(percent)) return;
  percent = std::clamp(percent, kMinZoom, kMaxZoom);
  if (percent == zoom_) return;
  // The picture point under the viewport centre, kept there after the change.
  const QSize vpBefore = viewport()->size();
  const QPoint offBefore = ImageOffset();
  const QPoint scroll = ViewOrigin();
  const double oldScale = Scale();
  // Example: a viewport 800 wide, scrolled to 100, no offset, at scale 2 gives px = (400 + 100 -
  // 0) / 2 = 250. At a new scale of 4 the bar is then set to 250 * 4 - 400 + 0 = 600.
  const double px = (vpBefore.width() / 2.0 + scroll.x() - offBefore.x()) / oldScale;
  const double py = (vpBefore.height() / 2.0 + scroll.y() - offBefore.y()) / oldScale;

  zoom_ = percent;
  // The size, offset and scale are read again after this call, because shown or hidden bars change
  // the viewport they depend on.
  UpdateScrollRanges();  // may show or hide bars and so resize the viewport

  const QSize vp = viewport()->size();
  const QPoint off = ImageOffset();
  const double s = Scale();
  // QScrollBar clamps the value to the range set just above. Near the picture's edges the anchored
  // point therefore ends up off-centre rather than showing space past the edge.
  horizontalScrollBar()->setValue(int(std::lround(px * s - vp.width() / 2.0 + off.x())));
  verticalScrollBar()->setValue(int(std::lround(py * s - vp.height() / 2.0 + off.y())));
  viewport()->update();
  emit viewChanged();
}

// The scroll position in content pixels: the scaled picture's top-left corner before any centring
// offset.
QPoint PageView::ViewOrigin() const {
  return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void PageView::SetViewOrigin(int x, int y) {
  horizontalScrollBar()->setValue(x);
  verticalScrollBar()->setValue(y);
}

// The scroll ranges are left alone because the content size does not change. The offset is
// non-zero only on an axis where the content is smaller than the viewport, and that axis's range
// is already 0.
void PageView::SetCentered(bool centered) {
  if (centered == centered_) return;
  centered_ = centered;
  viewport()->update();
  emit viewChanged();
}

// With the bars always off, their ranges are still updated here, so SetViewOrigin keeps moving the
// view.
void PageView::SetScrollBarsVisible(bool visible) {
  barsVisible_ = visible;
  const Qt::ScrollBarPolicy policy = visible ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  setHorizontalScrollBarPolicy(policy);
  setVerticalScrollBarPolicy(policy);
  UpdateScrollRanges();
}

// Example: width 101 at scale 0.5 is 50.5, which rounds up to 51. The 1e-9 keeps a product that
// should be whole, but lands a hair above it through floating-point error, from gaining an extra
// pixel.
QSize PageView::ContentSize() const {
  if (!image_) return QSize(0, 0);
  // Round up so the last, partly shown pixel column can be scrolled to.
  const double s = Scale();
  return QSize(int(std::ceil(image_->Width() * s - 1e-9)), int(std::ceil(image_->Height() * s - 1e-9)));
}

// Half of the spare room on each axis, using integer division, and zero wherever the content fills
// the viewport. A viewport 500 wide with content 301 wide gives an x offset of 199 / 2 = 99.
QPoint PageView::ImageOffset() const {
  if (!centered_) return QPoint(0, 0);
  const QSize c = ContentSize();
  const QSize vp = viewport()->size();
  return QPoint(std::max(0, (vp.width() - c.width()) / 2), std::max(0, (vp.height() - c.height()) / 2));
}

// The position is shifted into content space, then scaled by 100 / zoom and floored. At zoom 400,
// viewport x = -1 with no scroll gives floor(-0.25) = -1, so a point left of the picture is never
// read as column 0.
QPoint PageView::ScreenToBitmap(QPoint viewportPos) const {
  const QPoint v = viewportPos + ViewOrigin() - ImageOffset();
  const double f = 100.0 / zoom_;
  return QPoint(int(std::floor(v.x() * f)), int(std::floor(v.y() * f)));
}

// The continuous inverse of ScreenToBitmap, with no rounding. Pixel corners and centres go through
// here.
QPointF PageView::BitmapToScreen(QPointF bitmapPos) const {
  return bitmapPos * Scale() - QPointF(ViewOrigin() - ImageOffset());
}

// Gives an empty rectangle with no picture or when the area misses the picture. Otherwise the
// result is clipped both to the picture and to the viewport.
QRect PageView::ViewportRectOf(const QRect& bitmapRect) const {
  if (!image_) return QRect();
  const QRect r = bitmapRect.normalized() & QRect(0, 0, image_->Width(), image_->Height());
  if (r.isEmpty()) return QRect();
  const double s = Scale();
  const QPoint o = ImageOffset() - ViewOrigin();
  // The painter samples at pixel centres while ScreenToBitmap floors the
  // corner; both fall inside [floor, ceil) of the scaled edges, and a pixel
  // of slack each side covers the rasterizer's fixed-point rounding.
  const int left = int(std::floor(r.x() * s)) + o.x() - 1;
  const int top = int(std::floor(r.y() * s)) + o.y() - 1;
  const int right = int(std::ceil((r.x() + r.width()) * s)) + o.x() + 1;
  const int bottom = int(std::ceil((r.y() + r.height()) * s)) + o.y() + 1;
  // QRect's two-point constructor includes both corners, hence the -1 that makes right and bottom
  // exclusive.
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & viewport()->rect();
}

void PageView::UpdateBitmapRect(const QRect& bitmapRect) {
  // Repaints only the viewport part a picture area covers; nothing when it is off screen.
  const QRect r = ViewportRectOf(bitmapRect);
  if (!r.isEmpty()) viewport()->update(r);
}

void PageView::UpdateAll() { viewport()->update(); }

namespace {

// The objects' image reaches this far beyond the viewport, so that a
// scroll finds the objects drawn; pending work is drawn in slices of this
// many milliseconds.
constexpr int kObjectMargin = 256;
constexpr int kObjectSliceMs = 30;

}  // namespace

// Converts an inclusive picture rectangle to unscrolled, uncentred content pixels, then grows it
// by slack on every side. right() + 1 reaches the far edge of the last pixel. Columns 2 through 5
// at scale 2 span content x from 4 to 12 before slack. An empty input gives an empty result.
QRect PageView::ContentRectOf(const QRect& pictureRect, int slack) const {
  if (pictureRect.isEmpty()) return QRect();
  const double s = Scale();
  // Far beyond any viewport is clamped before it becomes an int.
  auto fit = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
  return QRect(QPoint(fit(std::floor(pictureRect.left() * s) - slack), fit(std::floor(pictureRect.top() * s) - slack)),
               QPoint(fit(std::ceil((pictureRect.right() + 1.0) * s) + slack),
                      fit(std::ceil((pictureRect.bottom() + 1.0) * s) + slack)));
}

// The cache is dirtied in content coordinates, with ObjectLayer::kViewportReach as slack. Only the
// part visible in the viewport is repainted; translating by ImageOffset() - ViewOrigin() maps
// content coordinates to viewport coordinates.
void PageView::ObjectsChanged(const QRect& pictureRect) {
  const QRect content = ContentRectOf(pictureRect, ObjectLayer::kViewportReach);
  if (content.isEmpty()) return;
  cache_.Dirty(content);
  const QRect shown = content.translated(ImageOffset() - ViewOrigin()) & viewport()->rect();
  if (!shown.isEmpty()) viewport()->update(shown);
}

// The cache works in content coordinates, so viewport rectangles are shifted by -origin on the way
// in and by +origin on the way out. When Cover returns false the call reports done and draws
// nothing. Otherwise one slice is drawn within the deadline, starting from first. Returns whether
// nothing is left pending.
bool PageView::RenderObjects(const QRect& first, QRegion* drawnViewport) {
  const QPoint origin = ImageOffset() - ViewOrigin();
  if (!cache_.Cover(viewport()->rect().translated(-origin), Scale(), kObjectMargin)) return true;
  QRegion drawn;
  const bool done = cache_.Render(objects_, first.translated(-origin), QDeadlineTimer(kObjectSliceMs), &drawn);
  if (drawnViewport) *drawnViewport = drawn.translated(origin) & viewport()->rect();
  // The timer is not restarted while it is armed, so repeated paints do not push the next slice
  // back.
  if (!done && !cacheTimer_->isActive()) cacheTimer_->start();
  return done;
}

// Each timer shot draws one more slice and repaints only what that slice drew. The repaint goes
// through paintEvent, which calls RenderObjects again and re-arms the timer until Pending() turns
// false.
void PageView::ContinueObjects() {
  if (!image_ || objects_.ObjectCount() == 0 || !cache_.Pending()) return;
  QRegion drawn;
  RenderObjects(viewport()->rect(), &drawn);
  if (!drawn.isEmpty()) viewport()->update(drawn);
}

void PageView::SetOverlayPainter(OverlayPainter painter) {
  // The overlay is called last in every paint, above the selection outline.
  overlay_ = std::move(painter);
  viewport()->update();
}

// Builds a 32x32 cursor with its hotspot at (15, 15). White arms 3 pixels wide run from distance 2
// to 12. One-pixel black arms from 3 to 11 are painted over them, giving a black cross edged in
// white. The centre pixel and its four neighbours stay transparent.
QCursor PageView::CrossCursor() {
  constexpr int kSize = 32, kCentre = 15, kHole = 3, kArm = 11;
  QImage img(kSize, kSize, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  auto arms = [&](QRgb colour, int halfWidth, int from, int to) {
    for (int d = from; d <= to; ++d)
      for (int w = -halfWidth; w <= halfWidth; ++w) {
        img.setPixel(kCentre + d, kCentre + w, colour);
        img.setPixel(kCentre - d, kCentre + w, colour);
        img.setPixel(kCentre + w, kCentre + d, colour);
        img.setPixel(kCentre + w, kCentre - d, colour);
      }
  };
  arms(qRgba(255, 255, 255, 255), 1, kHole - 1, kArm + 1);
  arms(qRgba(0, 0, 0, 255), 0, kHole, kArm);
  return QCursor(QPixmap::fromImage(img), kCentre, kCentre);
}

// Example: content 1000 wide in a viewport 400 wide gives a range of 0..600, a page step of 400
// and a single step of 20. Content narrower than the viewport gives the range 0..0. The steps
// never fall below 1, even for an empty viewport.
void PageView::UpdateScrollRanges() {
  const QSize c = ContentSize();
  const QSize vp = viewport()->size();
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  h->setRange(0, std::max(0, c.width() - vp.width()));
  v->setRange(0, std::max(0, c.height() - vp.height()));
  h->setPageStep(std::max(1, vp.width()));
  v->setPageStep(std::max(1, vp.height()));
  h->setSingleStep(std::max(1, vp.width() / 20));
  v->setSingleStep(std::max(1, vp.height() / 20));
}

// Because the viewport is opaque-painted, every exposed pixel must be drawn here. The painting
// order is margin fill, picture, objects, selection outline, then overlay; each one paints over
// the ones before it.
void PageView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect exposed = event->rect();
  const QColor face = palette().color(QPalette::Window);

  if (!image_ || image_->Width() <= 0 || image_->Height() <= 0) {
    painter.fillRect(exposed, face);
  } else {
    const int w = image_->Width(), h = image_->Height();
    const double s = Scale();
    const QPoint o = ImageOffset() - ViewOrigin();
    // outer rounds the scaled size up, covering every screen pixel the picture touches at all.
    // inner rounds it down.
    const QRect outer(o, ContentSize());
    // Only pixels the picture covers entirely skip the margin fill; the last
    // partial column and row get the face first and the picture over it.
    const QRect inner(o, QSize(int(std::floor(w * s)), int(std::floor(h * s))));
    // Example: width 101 at scale 0.5 gives outer 51 and inner 50. Column 50 gets the face colour
    // first and then the half-covered picture pixel over it.
    for (const QRect& r : QRegion(exposed).subtracted(QRegion(inner))) painter.fillRect(r, face);

    const QRect area = exposed & outer;
    if (!area.isEmpty()) {
      // The picture pixels behind the exposed area. The painter clamps its
      // samples to this source rectangle, so a rounding slip at its edge
      // would repeat an edge pixel: a pixel of slack each side rules it out.
      const int bx0 = std::max(0, int(std::floor((area.left() - o.x()) / s)) - 1);
      const int bx1 = std::min(w, int(std::floor((area.right() + 1 - o.x()) / s)) + 1);
      const int by0 = std::max(0, int(std::floor((area.top() - o.y()) / s)) - 1);
      const int by1 = std::min(h, int(std::floor((area.bottom() + 1 - o.y()) / s)) + 1);
      if (bx1 > bx0 && by1 > by0) {
        // The plane is stored bottom-up: flip it with the transform rather
        // than a copy. In this frame memory row r spans y in [r, r + 1].
        // Nearest sampling at every zoom: blocks when magnified, and a
        // smoothing filter when reduced would cost far more than the dab it
        // shows.
        painter.save();
        painter.setClipRect(area);
        // After this transform, memory row r lands at screen y = o.y + (h - r) * s, so row 0 ends
        // up at the bottom. Display rows by0..by1 are memory rows h - by1..h - by0: with h = 100,
        // display rows 10..20 read memory rows 80..90.
        painter.translate(o.x(), o.y() + h * s);
        painter.scale(s, -s);
        const QRectF src(bx0, h - by1, bx1 - bx0, by1 - by0);
        // The same rectangle is used as target and source, so in the flipped, scaled frame each
        // source pixel fills exactly one picture cell.
        painter.drawImage(src, image_->View(), src);
        painter.restore();
      }
    }
  }

  // When the cache covers nothing, the objects are painted straight onto the viewport. Otherwise
  // the cached image is blitted. The render call first spends one slice on the exposed area. With
  // no objects or no picture, the cache's memory is released.
  if (image_ && objects_.ObjectCount() > 0) {
    RenderObjects(exposed, nullptr);
    if (cache_.Covered().isEmpty())
      objects_.Paint(painter, Scale(), QPointF(ImageOffset() - ViewOrigin()), exposed);
    else
      cache_.Draw(painter, ImageOffset() - ViewOrigin(), exposed);
  } else {
    cache_.Release();
  }
  PaintSelection(painter);
  if (overlay_) overlay_(painter, *this);
}

void PageView::resizeEvent(QResizeEvent* event) {
  // The scroll ranges depend on the viewport size, so they are recomputed on every resize.
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollRanges();
  emit viewChanged();
}

void PageView::scrollContentsBy(int dx, int dy) {
  // Shifts the pixels already drawn and exposes only the uncovered strip, so the next paint gets a
  // narrow rectangle rather than the whole viewport.
  viewport()->scroll(dx, dy);
  emit viewChanged();
}

// A press with Ctrl is the owner's (it pans), never an object gesture.
void PageView::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = FlooredPos(event);
  // A selection tool takes the left button before object gestures do. mouseDown is emitted in
  // every case, after the internal handling, with the viewport position rather than the picture
  // position.
  if (selectionTool_ != SelectionTool::None && image_ && event->button() == Qt::LeftButton)
    SelectionPress(ScreenToBitmap(pos), event->modifiers(), false);
  else if (ObjectsTakeMouse() && event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ControlModifier))
    ObjectPress(ScreenToBitmap(pos), event->modifiers(), false);
  emit mouseDown(event->button(), event->modifiers(), pos);
  event->accept();
}

void PageView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt replaces the second press by a double click; the owner sees presses.
  const QPoint pos = FlooredPos(event);
  // Passing true lets a polygon close, and lets a polyline being placed finish, on the second
  // click.
  if (selectionTool_ != SelectionTool::None && image_ && event->button() == Qt::LeftButton)
    SelectionPress(ScreenToBitmap(pos), event->modifiers(), true);
  else if (ObjectsTakeMouse() && event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ControlModifier))
    ObjectPress(ScreenToBitmap(pos), event->modifiers(), true);
  emit mouseDown(event->button(), event->modifiers(), pos);
  event->accept();
}

void PageView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = FlooredPos(event);
  // Moves are passed on whatever buttons are held. SelectionMove and ObjectMove check the buttons
  // themselves, because a polygon's rubber band and a polyline's trailing corner follow the
  // pointer with no button held.
  if (selectionTool_ != SelectionTool::None && image_)
    SelectionMove(ScreenToBitmap(pos), event->buttons(), event->modifiers());
  else if (ObjectsTakeMouse())
    ObjectMove(ScreenToBitmap(pos), event->buttons());
  emit mouseMove(event->buttons(), event->modifiers(), pos);
  event->accept();
}

void PageView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = FlooredPos(event);
  // Unlike the press, the release does not check Ctrl. With no object gesture under way,
  // ObjectRelease only resets the gesture state.
  if (selectionTool_ != SelectionTool::None && image_ && event->button() == Qt::LeftButton)
    SelectionRelease(ScreenToBitmap(pos), event->modifiers());
  else if (ObjectsTakeMouse() && event->button() == Qt::LeftButton)
    ObjectRelease(ScreenToBitmap(pos));
  emit mouseUp(event->button(), event->modifiers(), pos);
  event->accept();
}

// ---- The selection ----------------------------------------------------------------

namespace {

// The drag's end made square about its start (Shift).
QPoint SquareEnd(QPoint start, QPoint end) {
  // Example: start (10, 10), end (13, 4): dx = 3, dy = -6, d = 6, so the end becomes (16, 4),
  // keeping each direction's sign.
  const int dx = end.x() - start.x(), dy = end.y() - start.y();
  const int d = std::max(std::abs(dx), std::abs(dy));
  return start + QPoint(dx < 0 ? -d : d, dy < 0 ? -d : d);
}

}  // namespace

void PageView::SetSelectionTool(SelectionTool tool) {
  // Any drag or half-built polygon of the old tool is dropped; the selection itself is kept.
  CancelSelectionGesture();
  selectionTool_ = tool;
}

bool PageView::SetSelection(const Selection& selection) {
  // A selection of another size is refused and the current one is left untouched.
  if (selection.Width() != selection_.Width() || selection.Height() != selection_.Height()) return false;
  selection_ = selection;
  SelectionChangedInternally();
  return true;
}

void PageView::SetSelectionRect(QPoint corner1, QPoint corner2) {
  selection_.SetRect(corner1, corner2);
  SelectionChangedInternally();
}

void PageView::SelectAll() {
  selection_.SelectAll();
  SelectionChangedInternally();
}

void PageView::SelectNone() {
  selection_.Clear();
  SelectionChangedInternally();
}

void PageView::InvertSelection() {
  selection_.Invert();
  SelectionChangedInternally();
}

void PageView::SelectionChangedInternally() {
  // Every change to the selection comes through here. It recomputes the outline's edge lines in
  // picture coordinates, starts or stops the crawl, repaints the whole viewport and signals.
  outline_ = selection_.Outline();
  UpdateAnts();
  viewport()->update();
  emit selectionChanged();
}

void PageView::SetMarker(QPoint corner1, QPoint corner2) {
  // The corners are put in order and the box includes both of them. It is then clipped to the
  // picture; with no picture the marker becomes a null rectangle.
  const QRect box(QPoint(std::min(corner1.x(), corner2.x()), std::min(corner1.y(), corner2.y())),
                 QPoint(std::max(corner1.x(), corner2.x()), std::max(corner1.y(), corner2.y())));
  const QRect r = image_ ? box & QRect(0, 0, image_->Width(), image_->Height()) : QRect();
  if (r == marker_) return;
  // The old marker's area is repainted before marker_ changes so its outline is erased, then the
  // new area is repainted.
  viewport()->update(MarkerPaintRect());
  marker_ = r;
  viewport()->update(MarkerPaintRect());
  UpdateAnts();
}

void PageView::ClearMarker() {
  if (marker_.isNull()) return;
  viewport()->update(MarkerPaintRect());
  marker_ = QRect();
  UpdateAnts();
}

void PageView::UpdateAnts() {
  // The crawl timer runs only while there is a selection outline or a marker to animate.
  if (outline_.empty() && marker_.isNull())
    antTimer_->stop();
  else if (!antTimer_->isActive())
    antTimer_->start();
}

void PageView::CancelSelectionGesture() {
  // A full repaint is asked for only if a rubber band or polygon was on screen.
  const bool shown = dragging_ || !polygon_.empty();
  dragging_ = dragMoved_ = false;
  polygon_.clear();
  if (shown) viewport()->update();
}

void PageView::SelectionPress(QPoint p, Qt::KeyboardModifiers modifiers, bool doubleClick) {
  // Ctrl at press time decides between adding and replacing. combine_ is overwritten by every
  // press, so for a polygon the Ctrl state of the last press counts.
  combine_ = modifiers & Qt::ControlModifier ? Selection::Combine::Add : Selection::Combine::Replace;
  hover_ = p;
  switch (selectionTool_) {
    case SelectionTool::Rectangle:
    case SelectionTool::Ellipse:
      dragging_ = true;
      dragMoved_ = false;
      dragStart_ = dragEnd_ = p;
      viewport()->update();
      break;
    case SelectionTool::MagicWand: {
      Selection found;
      // The magic wand acts at once on the press, using the wand_ settings, and does not start a
      // drag.
      MagicWand(*image_, p.x(), p.y(), wand_, found);
      if (combine_ == Selection::Combine::Add)
        selection_.Unite(found);
      else
        selection_ = std::move(found);
      SelectionChangedInternally();
      break;
    }
    case SelectionTool::Polygon:
      if (polygon_.empty()) {
        polygon_.push_back(p);
      } else {
        // Closing on the first corner: within a few screen pixels of it.
        const QPointF first = BitmapToScreen(QPointF(polygon_.front()));
        const QPointF here = BitmapToScreen(QPointF(p));
        // Example: with the first corner at screen (100, 100), a press at (103, 97) closes the
        // polygon once it has at least 3 corners.
        const bool onFirst = polygon_.size() >= 3 && std::abs(first.x() - here.x()) <= 4 &&
                             std::abs(first.y() - here.y()) <= 4;
        // Qt sends a press before the double click, and that press has already added the corner,
        // so a double click adds none. A repeat of the last corner is also skipped.
        if (!doubleClick && !onFirst && p != polygon_.back()) polygon_.push_back(p);
        if (doubleClick || onFirst) {
          ClosePolygon();
          return;
        }
      }
      // Holding the button after a polygon press lets SelectionMove add freehand corners.
      dragging_ = true;
      dragMoved_ = false;
      viewport()->update();
      break;
    case SelectionTool::None: break;
  }
}

void PageView::SelectionMove(QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  hover_ = p;
  if (dragging_ && (buttons & Qt::LeftButton)) {
    if (selectionTool_ == SelectionTool::Polygon) {
      // During a freehand polygon drag, every new pixel the pointer reaches becomes a corner.
      if (p != polygon_.back()) {
        polygon_.push_back(p);
        dragMoved_ = true;
      }
    } else if (p != dragStart_ || dragMoved_) {
      dragMoved_ = true;
      dragEnd_ = modifiers & Qt::ShiftModifier ? SquareEnd(dragStart_, p) : p;
    }
    viewport()->update();
  } else if (!polygon_.empty()) {
    viewport()->update();
  }
}

void PageView::SelectionRelease(QPoint p, Qt::KeyboardModifiers modifiers) {
  if (!dragging_) return;
  dragging_ = false;
  switch (selectionTool_) {
    case SelectionTool::Rectangle:
    case SelectionTool::Ellipse: {
      // The release position is applied even if no move event came, so a quick drag still counts
      // as moved.
      if (p != dragStart_) {
        dragMoved_ = true;
        dragEnd_ = modifiers & Qt::ShiftModifier ? SquareEnd(dragStart_, p) : p;
      }
      if (!dragMoved_) {
        // A plain click without a drag clears the selection; with Ctrl (Add) the click leaves it
        // as it was.
        if (combine_ == Selection::Combine::Replace) SelectNone();
        viewport()->update();
        return;
      }
      if (selectionTool_ == SelectionTool::Rectangle)
        selection_.SetRect(dragStart_, dragEnd_, combine_);
      else
        selection_.SetEllipse(dragStart_, dragEnd_, combine_);
      SelectionChangedInternally();
      break;
    }
    case SelectionTool::Polygon:
      // Only a freehand drag closes on release. In click-by-click mode the polygon waits for more
      // presses.
      if (dragMoved_) {
        if (p != polygon_.back()) polygon_.push_back(p);
        ClosePolygon();
      }
      break;
    default: break;
  }
}

void PageView::ClosePolygon() {
  // The gesture state is cleared before the selection changes, so the repaint in
  // SelectionChangedInternally shows no leftover polygon.
  QPolygon polygon;
  for (const QPoint& q : polygon_) polygon << q;
  polygon_.clear();
  dragging_ = dragMoved_ = false;
  selection_.SetPolygon(polygon, combine_);
  SelectionChangedInternally();
}

QRect PageView::SelectionPaintRect() const {
  if (selection_.IsEmpty()) return QRect();
  // Grown by 2 pixels to take in pen strokes that fall on the floored edges just outside the
  // scaled area.
  return ViewportRectOf(selection_.Bounds()).adjusted(-2, -2, 2, 2) & viewport()->rect();
}

QRect PageView::MarkerPaintRect() const {
  if (marker_.isNull()) return QRect();
  return ViewportRectOf(marker_).adjusted(-2, -2, 2, 2) & viewport()->rect();
}

void PageView::AdvanceAnts() {
  // One tick moves the dashes by a pixel. The selection and marker areas are repainted only when
  // they are non-empty.
  antPhase_ = (antPhase_ + 1) % 8;
  for (const QRect& r : {SelectionPaintRect(), MarkerPaintRect()})
    if (!r.isEmpty()) viewport()->update(r);
}

void PageView::PaintSelection(QPainter& painter) const {
  // Nothing is drawn without a picture or without anything to show. Antialiasing is off so that
  // one-pixel lines land on whole screen pixels.
  if (!image_ || (outline_.empty() && !dragging_ && polygon_.empty() && marker_.isNull())) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  // A pixel edge on the screen pixel where the edge falls.
  auto edge = [this](QPoint q) {
    const QPointF s = BitmapToScreen(QPointF(q));
    return QPointF(std::floor(s.x()), std::floor(s.y()));
  };
  auto centre = [this](QPoint q) { return BitmapToScreen(QPointF(q) + QPointF(0.5, 0.5)); };
  // Width 0 makes cosmetic, one-device-pixel pens. Each figure is drawn in solid white and then in
  // black dashes offset by antPhase_, which gives crawling black-and-white dashes that show on any
  // picture.
  QPen solid(Qt::white, 0);
  QPen dashed(Qt::black, 0);
  dashed.setDashPattern({4, 4});
  dashed.setDashOffset(antPhase_);

  auto drawTwice = [&](auto draw) {
    painter.setPen(solid);
    draw();
    painter.setPen(dashed);
    draw();
  };
  if (!outline_.empty()) {
    QList<QLineF> lines;
    lines.reserve(qsizetype(outline_.size()));
    for (const QLine& l : outline_) lines.append(QLineF(edge(l.p1()), edge(l.p2())));
    drawTwice([&] { painter.drawLines(lines); });
  }
  // The outline of the pixels from one corner to the other, both included.
  auto box = [&](QPoint a, QPoint b) {
    const QPoint tl(std::min(a.x(), b.x()), std::min(a.y(), b.y()));
    const QPoint br(std::max(a.x(), b.x()) + 1, std::max(a.y(), b.y()) + 1);
    return QRectF(edge(tl), edge(br) - QPointF(1, 1));
  };
  // The rubber band appears only after the pointer has moved, so a simple click shows no one-pixel
  // box.
  if (dragging_ && selectionTool_ != SelectionTool::Polygon && dragMoved_) {
    const QRectF figure = box(dragStart_, dragEnd_);
    if (selectionTool_ == SelectionTool::Ellipse)
      drawTwice([&] { painter.drawEllipse(figure); });
    else
      drawTwice([&] { painter.drawRect(figure); });
  }
  if (!marker_.isNull()) {
    const QRectF figure = box(marker_.topLeft(), marker_.bottomRight());
    drawTwice([&] { painter.drawRect(figure); });
  }
  if (!polygon_.empty()) {
    QPolygonF line;
    for (const QPoint& q : polygon_) line << centre(q);
    // Between clicks the polyline is extended to the pointer as a rubber band toward the next
    // corner.
    if (!dragging_) line << centre(hover_);
    drawTwice([&] { painter.drawPolyline(line); });
  }
  painter.restore();
}

// The horizontal ruler sits above the view in column 0 and the vertical ruler to the right of it
// in row 1. Cell (0, 1) stays empty. The stretches give all spare room to the view.
PageFrame::PageFrame(QWidget* parent)
    : QWidget(parent),
      view_(new PageView(this)),
      hRuler_(new RulerBox(Qt::Horizontal, this)),
      vRuler_(new RulerBox(Qt::Vertical, this)) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->addWidget(hRuler_, 0, 0);
  grid->addWidget(view_, 1, 0);
  grid->addWidget(vRuler_, 1, 1);
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(0, 1);
  hRuler_->SetView(view_);
  vRuler_->SetView(view_);
}

void PageFrame::SetHRulerVisible(bool visible) { hRuler_->setVisible(visible); }
void PageFrame::SetVRulerVisible(bool visible) { vRuler_->setVisible(visible); }

// ---- Object gestures ----------------------------------------------------------------

namespace {

// How near (in viewport pixels) a press must come to a figure or a grip.
constexpr double kObjectReach = 4.0;

// Objects read from a file may sit anywhere in the 32-bit range: a gesture
// works in 64 bits and keeps the result in range.
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A polyline's bounding rectangle becomes its own and its base rectangle,
// so its corners show where they were placed.
void FitPolyline(LayerObject& o) {
  // Example: points (5, 2), (1, 7), (3, 4) give Left 1, Top 2, Width 4, Height 5 and PolyBase {1,
  // 2, 5, 7}. The width is the difference of the extremes, without a +1. With no points, the
  // object is left unchanged.
  ObjectDetails& d = o.Details.Edit();
  if (d.Points.empty()) return;
  int x0 = d.Points[0].x(), x1 = x0, y0 = d.Points[0].y(), y1 = y0;
  for (const QPoint& q : d.Points) {
    x0 = std::min(x0, q.x());
    x1 = std::max(x1, q.x());
    y0 = std::min(y0, q.y());
    y1 = std::max(y1, q.y());
  }
  o.Left = x0;
  o.Top = y0;
  o.Width = x1 - x0;
  o.Height = y1 - y0;
  d.PolyBase = {x0, y0, x1, y1};
}

}  // namespace

void PageView::SetObjectTool(ObjectTool tool, ObjectKind kind) {
  // Picking the same tool and kind does nothing. Otherwise any gesture under way is ended first,
  // so a polyline being placed is finished before the tool changes.
  if (tool == objectTool_ && kind == objectKind_) return;
  EndObjectGesture();
  objectTool_ = tool;
  objectKind_ = kind;
}

void PageView::EndObjectGesture() {
  if (objectGesture_ == ObjectGesture::Polyline) FinishPolyline();
  // objectGesture_ is checked before being reset, because FinishPolyline needs gestureObject_.
  if (textEditor_) textEditor_->clearFocus();  // ends the text through editingFinished
  objectGesture_ = ObjectGesture::None;
  gestureObject_ = -1;
}

int32_t PageView::GripAt(QPoint p, int* xEnd, int* yEnd) const {
  // The reach is in picture pixels, so the 5 screen pixels stay the same on screen at every zoom:
  // at scale 2 it is 2.5. Only selected objects that are visible, selectable and sizeable offer
  // grips. Edges are computed in 64 bits because Left + Width can pass INT32_MAX. xEnd and yEnd
  // report 1 for the left or top edge and 2 for the right or bottom edge. The first match in
  // SelectedIds order wins, and -1 means none.
  const double reach = (kObjectReach + 1) / Scale();
  for (int32_t id : objects_.SelectedIds()) {
    const LayerObject* o = objects_.Object(id);
    if (!o || (o->Style & (osVisible | osSelectable | osSizeable)) != (osVisible | osSelectable | osSizeable)) continue;
    const int64_t xs[2] = {o->Left, int64_t(o->Left) + o->Width}, ys[2] = {o->Top, int64_t(o->Top) + o->Height};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        if (std::abs(double(xs[i] - p.x())) <= reach && std::abs(double(ys[j] - p.y())) <= reach) {
          *xEnd = i + 1;
          *yEnd = j + 1;
          return id;
        }
  }
  return -1;
}

void PageView::ObjectPress(QPoint p, Qt::KeyboardModifiers modifiers, bool doubleClick) {
  // Any open text editor loses focus first, which ends its edit through editingFinished.
  if (textEditor_) textEditor_->clearFocus();
  objectMoved_ = false;
  objectLast_ = p;
  if (objectTool_ == ObjectTool::Put) {
    if (objectGesture_ == ObjectGesture::Polyline) {
      if (doubleClick) {
        FinishPolyline();
        return;
      }
      // The corner that followed the pointer stays; a new one follows it.
      objects_.Modify(gestureObject_, [&](LayerObject& o) {
        std::vector<QPoint>& points = o.Details.Edit().Points;
        points.back() = p;
        points.push_back(p);
        FitPolyline(o);
      });
      return;
    }
    LayerObject o = objects_.Template();
    o.Kind = objectKind_;
    o.Left = p.x();
    o.Top = p.y();
    o.Width = o.Height = 0;
    // When the template's details report Held(), their points are cleared so the new figure does
    // not inherit them.
    if (o.Details.Held()) o.Details.Edit().Points.clear();
    if (objectKind_ == ObjectKind::Polyline) {
      // A polyline starts with two corners at p: a fixed one and one that follows the pointer.
      o.Details.Edit().Points = {p, p};
      FitPolyline(o);
    }
    gestureObject_ = objects_.AddObject(o);
    objectGesture_ = objectKind_ == ObjectKind::Polyline ? ObjectGesture::Polyline : ObjectGesture::Putting;
    return;
  }
  // Selecting.
  int xEnd = 0, yEnd = 0;
  // Shift skips the grips, so Shift always toggles selection instead of sizing.
  const int32_t grip = modifiers & Qt::ShiftModifier ? -1 : GripAt(p, &xEnd, &yEnd);
  if (grip >= 0) {
    objectGesture_ = ObjectGesture::Sizing;
    gestureObject_ = grip;
    gripX_ = xEnd;
    gripY_ = yEnd;
    return;
  }
  const int32_t hit = objects_.ObjectAt(QPointF(p), kObjectReach / Scale());
  if (hit < 0) {
    // A press on empty space clears the selection unless Shift is held.
    if (!(modifiers & Qt::ShiftModifier)) objects_.UnSelAllObjects();
    return;
  }
  if (modifiers & Qt::ShiftModifier) {
    if (objects_.IsSelObject(hit))
      objects_.UnSelObject(hit);
    else
      objects_.AddSelObject(hit);
    return;
  }
  // A press on an object that is already selected keeps the group, so the drag moves all selected
  // objects.
  if (!objects_.IsSelObject(hit)) {
    objects_.UnSelAllObjects();
    objects_.AddSelObject(hit);
  }
  objectGesture_ = ObjectGesture::Moving;
}

void PageView::ObjectMove(QPoint p, Qt::MouseButtons buttons) {
  // The trailing corner follows the pointer whether or not a button is held.
  if (objectGesture_ == ObjectGesture::Polyline) {
    objects_.Modify(gestureObject_, [&](LayerObject& o) {
      std::vector<QPoint>& points = o.Details.Edit().Points;
      if (points.empty()) return;
      points.back() = p;
      FitPolyline(o);
    });
    return;
  }
  // The other gestures move by the step since the last event, so objectLast_ must be updated on
  // every step.
  if (!(buttons & Qt::LeftButton) || p == objectLast_) return;
  const QPoint d = p - objectLast_;
  objectLast_ = p;
  switch (objectGesture_) {
    case ObjectGesture::Putting:
      objects_.Modify(gestureObject_, [&](LayerObject& o) {
        o.Width = Clamp32(int64_t(p.x()) - o.Left);
        o.Height = Clamp32(int64_t(p.y()) - o.Top);
      });
      break;
    case ObjectGesture::Moving: {
      // The Batch spans the changes to all selected objects in one step. Objects without osMovable
      // stay where they are.
      const ObjectLayer::Batch batch(objects_);
      for (int32_t id : objects_.SelectedIds()) {
        const LayerObject* o = objects_.Object(id);
        if (!o || !(o->Style & osMovable)) continue;
        objects_.Modify(id, [&](LayerObject& m) {
          m.Left = Clamp32(int64_t(m.Left) + d.x());
          m.Top = Clamp32(int64_t(m.Top) + d.y());
        });
        objectMoved_ = true;
      }
      break;
    }
    case ObjectGesture::Sizing:
      objects_.Modify(gestureObject_, [&](LayerObject& o) {
        // Example: Left 10, Width 20, left grip dragged to 15 gives Width 15 and Left 15, so the
        // right edge stays at 30. A right grip sets Width = p.x - Left. A drag past the opposite
        // edge gives a negative size, which is kept.
        if (gripX_ == 1) {
          o.Width = Clamp32(int64_t(o.Left) + o.Width - p.x());
          o.Left = p.x();
        } else {
          o.Width = Clamp32(int64_t(p.x()) - o.Left);
        }
        if (gripY_ == 1) {
          o.Height = Clamp32(int64_t(o.Top) + o.Height - p.y());
          o.Top = p.y();
        } else {
          o.Height = Clamp32(int64_t(p.y()) - o.Top);
        }
      });
      objectMoved_ = true;
      break;
    default: break;
  }
}

void PageView::ObjectRelease(QPoint p) {
  // The release position is applied as one last move before the gesture ends.
  ObjectMove(p, Qt::LeftButton);
  const ObjectGesture was = objectGesture_;
  if (was == ObjectGesture::Polyline) return;  // clicks go on placing corners
  const int32_t id = gestureObject_;
  objectGesture_ = ObjectGesture::None;
  gestureObject_ = -1;
  if (was == ObjectGesture::Putting) {
    const LayerObject* o = objects_.Object(id);
    // A click without a drag leaves a zero-size object, which is removed again.
    if (o && o->Width == 0 && o->Height == 0) {
      objects_.RemoveObject(id);
      return;
    }
    if (o && o->Kind == ObjectKind::Text) {
      AskObjectText(id);
      return;
    }
    emit objectPut(id);
  } else if ((was == ObjectGesture::Moving || was == ObjectGesture::Sizing) && objectMoved_) {
    emit objectsEdited();
  }
}

void PageView::FinishPolyline() {
  // The gesture state is cleared first, so a second call finds nothing to finish.
  const int32_t id = gestureObject_;
  objectGesture_ = ObjectGesture::None;
  gestureObject_ = -1;
  const LayerObject* o = objects_.Object(id);
  if (!o) return;
  // The corner that followed the pointer goes, and the one a double
  // click's first press placed twice.
  objects_.Modify(id, [](LayerObject& m) {
    std::vector<QPoint>& points = m.Details.Edit().Points;
    if (!points.empty()) points.pop_back();
    while (points.size() >= 2 && points[points.size() - 1] == points[points.size() - 2]) points.pop_back();
    FitPolyline(m);
  });
  // The point count is read after the edit. A polyline left with fewer than 2 corners is removed
  // rather than kept.
  if (objects_.Object(id)->Details->Points.size() < 2) {
    objects_.RemoveObject(id);
    return;
  }
  emit objectPut(id);
}

void PageView::AskObjectText(int32_t id) {
  const LayerObject* o = objects_.Object(id);
  if (!o) return;
  const ObjectRect r = objects_.GetObjRect(id);
  // The editor covers the object's screen rectangle, clipped to the viewport. It is at least 60
  // pixels wide and one line high.
  const QRect box = QRectF(BitmapToScreen(QPointF(r.Left, r.Top)), BitmapToScreen(QPointF(r.Right, r.Bottom)))
                        .toAlignedRect()
                        .intersected(viewport()->rect());
  textEditor_ = new QLineEdit(viewport());
  textEditor_->setText(o->Details->Text);
  textEditor_->setGeometry(box.x(), box.y(), std::max(box.width(), 60), textEditor_->sizeHint().height());
  textEditor_->show();
  textEditor_->setFocus();
  QLineEdit* editor = textEditor_;
  // editor is captured by value, so the handler can tell whether it still belongs to the current
  // editor.
  connect(editor, &QLineEdit::editingFinished, this, [this, editor, id] {
    // editingFinished can fire on both Return and loss of focus. The first call clears
    // textEditor_, so a later call for the same editor returns here.
    if (textEditor_ != editor) return;
    textEditor_ = nullptr;
    const QString text = editor->text();
    editor->hide();
    editor->deleteLater();
    // The object may have been removed while the editor was open. Empty text removes the object;
    // otherwise the text is stored and objectPut is emitted.
    if (!objects_.Exists(id)) return;
    if (text.isEmpty()) {
      objects_.RemoveObject(id);
      return;
    }
    objects_.Modify(id, [&](LayerObject& m) { m.Details.Edit().Text = text; });
    emit objectPut(id);
  });
}
