// The page view: one document's picture on the notebook page, zoomed and
// scrolled, centred in a margin when it is smaller than the window, with our
// own cross cursor; mouse events go to the owner as signals.
#pragma once

#include <functional>

#include <QAbstractScrollArea>
#include <QCursor>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

class Plane;
class RulerBox;
class QPainter;

class PageView : public QAbstractScrollArea {
  Q_OBJECT

public:
  static constexpr double kMinZoom = 1.0;
  static constexpr double kMaxZoom = 3200.0;

  explicit PageView(QWidget* parent = nullptr);
  ~PageView() override;

  // The plane shown (not owned; it must outlive the view or be replaced
  // first). Null shows the blank page.
  void SetImage(Plane* image);
  void Blank() { SetImage(nullptr); }
  Plane* Image() const { return image_; }

  // Zoom in percent, clamped to [kMinZoom, kMaxZoom]. Changing it keeps the
  // picture point under the viewport centre where it stays on screen.
  double Zoom() const { return zoom_; }
  void SetZoom(double percent);

  // Scroll position in screen pixels (the picture pixel at the viewport's top
  // left is ViewOrigin / zoom), clamped to the scroll range. Works with the
  // bars hidden too.
  QPoint ViewOrigin() const;
  void SetViewOrigin(int x, int y);

  // Whether a picture smaller than the viewport sits in its middle (per axis)
  // or at its top left.
  bool Centered() const { return centered_; }
  void SetCentered(bool centered);

  // Both bars shown as needed, or none.
  bool ScrollBarsVisible() const { return barsVisible_; }
  void SetScrollBarsVisible(bool visible);

  // Viewport position to picture pixel, y growing down from the picture's
  // top row: floor((v + scroll - margin) * 100 / zoom). Outside the picture
  // (negative or past its size) when the point is in the margin.
  QPoint ScreenToBitmap(QPoint viewportPos) const;
  // Picture coordinates to viewport coordinates: the top left corner of
  // pixel (x, y) for integral arguments.
  QPointF BitmapToScreen(QPointF bitmapPos) const;
  // The centring margin: viewport position of the picture's top left corner
  // when not scrolled.
  QPoint ImageOffset() const;
  // The picture's size on screen at the current zoom (0x0 when blank).
  QSize ContentSize() const;
  // Viewport rectangle that holds every screen pixel showing a pixel of
  // `bitmapRect` (top-down picture coordinates), clipped to the viewport.
  QRect ViewportRectOf(const QRect& bitmapRect) const;

  // Repaints only the viewport part showing `bitmapRect` (after a dab).
  void UpdateBitmapRect(const QRect& bitmapRect);
  void UpdateAll();

  // Drawn last in every paint event, painter in viewport coordinates and
  // clipped to the exposed region: selections, rubber bands and the like.
  using OverlayPainter = std::function<void(QPainter&, const PageView&)>;
  void SetOverlayPainter(OverlayPainter painter);

  // A thin cross with a hollow centre, black with a white rim so it shows on
  // any picture; hot spot in the middle of the hole.
  static QCursor CrossCursor();

signals:
  void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint viewportPos);
  void mouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint viewportPos);
  void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint viewportPos);
  // Zoom, scroll position, picture or viewport size changed (rulers follow).
  void viewChanged();

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  double Scale() const { return zoom_ / 100.0; }
  void UpdateScrollRanges();

  Plane* image_ = nullptr;
  double zoom_ = 100.0;
  bool centered_ = true;
  bool barsVisible_ = true;
  OverlayPainter overlay_;
};

// The view with its rulers: the horizontal one on top, the vertical one on
// the right, each following the view's zoom and scroll.
class PageFrame : public QWidget {
  Q_OBJECT

public:
  explicit PageFrame(QWidget* parent = nullptr);

  RulerBox* HRuler() const { return hRuler_; }
  RulerBox* VRuler() const { return vRuler_; }
  PageView* View() const { return view_; }
  void SetHRulerVisible(bool visible);
  void SetVRulerVisible(bool visible);

private:
  PageView* view_;
  RulerBox* hRuler_;
  RulerBox* vRuler_;
};
