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
#include <vector>

#include "platform/view/ObjectCache.h"
#include "platform/view/ObjectLayer.h"
#include "platform/view/Selection.h"

class Plane;
class QLineEdit;
class QTimer;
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

  // The objects kept over the picture (control objects, vector objects),
  // painted over the picture and under the selection at the view's zoom;
  // a change repaints only the part of the viewport that shows it. They
  // are drawn into an image of what shows (ObjectCache) and drawn again
  // only where they change: many objects are drawn in slices, the window
  // answering between them, and a repaint that finds them pending shows
  // what is drawn so far.
  ObjectLayer& Objects() { return objects_; }
  const ObjectLayer& Objects() const { return objects_; }
  // What the objects' image holds now, for measuring.
  const ObjectCache& ObjectImage() const { return cache_; }

  // A thin cross with a hollow centre, black with a white rim so it shows on
  // any picture; hot spot in the middle of the hole.
  static QCursor CrossCursor();

  // ---- The selection -------------------------------------------------------
  // What a left-button gesture in the view does. With a tool other than
  // None the view takes every left-button press, drag and release for the
  // selection (the mouse signals are still sent, so the owner can show the
  // cursor position; it must leave the left button alone meanwhile):
  // - Rectangle, Ellipse: a drag from one corner pixel to the other, both
  //   included; Shift makes it a square or circle. A click without a drag
  //   selects nothing.
  // - Polygon: a drag draws a free-hand outline, closed at release; clicks
  //   place corners one by one, and a double click, or a click on the first
  //   corner, closes the polygon.
  // - MagicWand: a click selects the similar area under it (MagicWand()).
  // Ctrl adds the new shape to what is selected instead of replacing it.
  enum class SelectionTool { None, Polygon, Rectangle, Ellipse, MagicWand };
  void SetSelectionTool(SelectionTool tool);
  SelectionTool CurrentSelectionTool() const { return selectionTool_; }
  MagicWandParams MagicWandSettings() const { return wand_; }
  void SetMagicWandSettings(const MagicWandParams& params) { wand_ = params; }

  // The selection, always the size of the plane shown (a plane of another
  // size empties it). Bounds are inclusive pixel bounds (see Selection).
  const Selection& CurrentSelection() const { return selection_; }
  bool HasSelection() const { return !selection_.IsEmpty(); }
  // False (and nothing changes) for a selection of another size.
  bool SetSelection(const Selection& selection);
  // The rectangle between two corner pixels, both included, replaces the
  // selection.
  void SetSelectionRect(QPoint corner1, QPoint corner2);
  void SelectAll();
  void SelectNone();
  void InvertSelection();

  // A place shown on the picture (the clone source under the brush):
  // outlined like a selection, but it selects nothing, so no apply obeys
  // it. Corners as for SetSelectionRect; cleared with another picture size.
  QRect Marker() const { return marker_; }
  void SetMarker(QPoint corner1, QPoint corner2);
  void ClearMarker();

  // ---- Object gestures -----------------------------------------------------
  // What a left-button gesture does to the object layer, one mode at a
  // time; an armed selection tool comes first. The mouse signals are still
  // sent.
  // - Put: a drag from one point to the other makes an object of the kind
  //   from the layer's template (a click alone makes none). A polyline's
  //   corners are placed by clicks and a double click ends it; a text takes
  //   its text in a box over the object (Enter ends it, an empty text
  //   removes the object).
  // - Select: a click selects the frontmost visible, selectable object
  //   (Shift adds it or takes it out; a click on nothing unselects all); a
  //   drag moves the selected movable objects, or, from a grip of a
  //   selected sizeable one, sizes it by that corner.
  enum class ObjectTool { None, Put, Select };
  void SetObjectTool(ObjectTool tool, ObjectKind kind = ObjectKind::Line);
  ObjectTool CurrentObjectTool() const { return objectTool_; }
  ObjectKind ObjectPutKind() const { return objectKind_; }
  // The text box of a text being put; null when none shows.
  QLineEdit* ObjectTextEditor() const { return textEditor_; }

signals:
  // An object was put by the mouse (a text once its text is entered).
  void objectPut(int32_t id);
  // Objects were moved or sized by the mouse.
  void objectsEdited();
  void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint viewportPos);
  void mouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint viewportPos);
  void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint viewportPos);
  // Zoom, scroll position, picture or viewport size changed (rulers follow).
  void viewChanged();
  // The selection changed (by a gesture or a call).
  void selectionChanged();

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

  // Selection gestures, in picture coordinates.
  void SelectionPress(QPoint p, Qt::KeyboardModifiers modifiers, bool doubleClick);
  void SelectionMove(QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
  void SelectionRelease(QPoint p, Qt::KeyboardModifiers modifiers);
  void ClosePolygon();
  void CancelSelectionGesture();
  // Object gestures, in picture coordinates.
  void ObjectPress(QPoint p, Qt::KeyboardModifiers modifiers, bool doubleClick);
  void ObjectMove(QPoint p, Qt::MouseButtons buttons);
  void ObjectRelease(QPoint p);
  void EndObjectGesture();
  void FinishPolyline();
  void AskObjectText(int32_t id);
  // The corner grip of a selected sizeable object under p: its id and
  // which ends (1 first, 2 second) of x and y it moves; -1 for none.
  int32_t GripAt(QPoint p, int* xEnd, int* yEnd) const;
  bool ObjectsTakeMouse() const { return objectTool_ != ObjectTool::None && selectionTool_ == SelectionTool::None && image_; }
  // After every change of the selection: outline, ants, repaint, signal.
  void SelectionChangedInternally();
  void PaintSelection(QPainter& painter) const;
  // The content rectangle (the picture at the zoom, its corner at (0, 0))
  // showing a picture rectangle, inside the picture or beyond it (objects
  // may reach into the margin), and `slack` pixels around it.
  QRect ContentRectOf(const QRect& pictureRect, int slack) const;
  // A change of the objects: their image and the viewport there.
  void ObjectsChanged(const QRect& pictureRect);
  // Brings the objects' image to what shows and draws some of what is
  // pending; `first` (viewport) first. False when work is left.
  bool RenderObjects(const QRect& first, QRegion* drawnViewport);
  // Draws what is left of the objects' image in slices, the window
  // answering between them.
  void ContinueObjects();
  // The viewport part that the selection's outline and the gesture's
  // figure cover.
  QRect SelectionPaintRect() const;
  QRect MarkerPaintRect() const;
  // The dashes crawl while an outline or the marker shows.
  void UpdateAnts();
  void AdvanceAnts();

  Plane* image_ = nullptr;
  double zoom_ = 100.0;
  bool centered_ = true;
  bool barsVisible_ = true;
  OverlayPainter overlay_;
  ObjectLayer objects_;
  ObjectCache cache_;
  QTimer* cacheTimer_ = nullptr;

  SelectionTool selectionTool_ = SelectionTool::None;
  MagicWandParams wand_;
  Selection selection_;
  std::vector<QLine> outline_;  // picture coordinates, pixel edges
  QRect marker_;                 // picture pixels, inclusive; null when none
  QTimer* antTimer_ = nullptr;
  int antPhase_ = 0;
  // The gesture in progress.
  bool dragging_ = false;
  bool dragMoved_ = false;
  Selection::Combine combine_ = Selection::Combine::Replace;
  QPoint dragStart_, dragEnd_;
  std::vector<QPoint> polygon_;  // corners placed so far; empty: no polygon open
  QPoint hover_;                 // the pointer, for the open polygon's next side

  ObjectTool objectTool_ = ObjectTool::None;
  ObjectKind objectKind_ = ObjectKind::Line;
  enum class ObjectGesture { None, Putting, Polyline, Moving, Sizing };
  ObjectGesture objectGesture_ = ObjectGesture::None;
  int32_t gestureObject_ = -1;
  int gripX_ = 0, gripY_ = 0;
  bool objectMoved_ = false;
  QPoint objectLast_;
  QLineEdit* textEditor_ = nullptr;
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
