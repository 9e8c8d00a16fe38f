// The page view's object layer: figures kept over the picture in picture
// coordinates and painted by the view at its zoom, never into a plane. One
// store serves every client (the warp's control objects, the user's vector
// objects); it knows none of them.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QColor>
#include <QRect>

class QPainter;

// The kinds of figure; later kinds are appended.
enum class ObjectKind : int32_t { Line = 0, Box = 1, Ellipse = 2 };

// What a line shows at its first and last point.
enum class ObjectShape : int32_t { None = 0, Arrow = 1 };

// The style set of an object: shown at all, and what the user may do to it.
// An empty set hides the object.
enum ObjectStyle : uint32_t {
  osVisible = 1u << 0,
  osSelectable = 1u << 1,
  osMovable = 1u << 2,
  osSizeable = 1u << 3,
};
constexpr uint32_t kAllObjectStyles = osVisible | osSelectable | osMovable | osSizeable;

struct LayerObject {
  ObjectKind Kind = ObjectKind::Line;
  // Picture pixels, y growing down. A line runs from (Left, Top) to
  // (Left + Width, Top + Height): negative sizes go left or up. A box or an
  // ellipse spans the same two points.
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  QRgb PenColor = qRgb(0, 0, 0);
  int32_t PenWidth = 1;
  Qt::PenStyle PenStyle = Qt::SolidLine;
  Qt::BrushStyle BrushStyle = Qt::NoBrush;
  QRgb BrushColor = qRgb(255, 255, 255);
  ObjectShape BeginShape = ObjectShape::None, EndShape = ObjectShape::None;
  uint32_t Style = kAllObjectStyles;
  int32_t ID = 0;   // free for the client
  int64_t Z = 0;    // higher is painted later (in front)
};

// The rectangle of an object's two points, normalised: Left <= Right and
// Top <= Bottom, Right = Left + |Width| (the far point, not one pixel less).
struct ObjectRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const ObjectRect&) const = default;
};

class ObjectLayer {
public:
  // Called with the picture rectangle (inclusive pixels, possibly beyond the
  // picture) whose look changed; the view repaints what shows it.
  using ChangeHandler = std::function<void(const QRect& pictureRect)>;
  void SetChangeHandler(ChangeHandler handler) { changed_ = std::move(handler); }

  // While a batch lives, changes gather into one rectangle that is reported
  // once at its end: thousands of objects made or restyled at once repaint
  // once. Batches may nest.
  class Batch {
  public:
    explicit Batch(ObjectLayer& layer);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

  private:
    ObjectLayer& layer_;
  };

  // A new object (a default line of size 0 at (0, 0), in front of all
  // others); its id stays valid until the object is removed and is never
  // given to another object.
  int32_t AddNewObject();
  // False (nothing happens) for an id that names no object.
  bool RemoveObject(int32_t id);
  void RemoveAllObjects();
  bool Exists(int32_t id) const { return index_.count(id) != 0; }
  int ObjectCount() const { return int(objects_.size()); }
  // The ids of all objects, back to front.
  std::vector<int32_t> ObjectIds() const;
  // The object itself; null for an unknown id.
  const LayerObject* Object(int32_t id) const;

  // Setters do nothing for an unknown id; getters give the default object's
  // value for one.
  void SetObjKind(int32_t id, ObjectKind kind);
  void SetObjLeft(int32_t id, int32_t left);
  void SetObjTop(int32_t id, int32_t top);
  void SetObjWidth(int32_t id, int32_t width);
  void SetObjHeight(int32_t id, int32_t height);
  // Left, top, width and height at once (one repaint).
  void SetObjGeometry(int32_t id, int32_t left, int32_t top, int32_t width, int32_t height);
  void SetObjPenColor(int32_t id, QRgb color);
  void SetObjPenWidth(int32_t id, int32_t width);
  void SetObjPenStyle(int32_t id, Qt::PenStyle style);
  void SetObjBrushStyle(int32_t id, Qt::BrushStyle style);
  void SetObjBrushColor(int32_t id, QRgb color);
  void SetObjBeginShape(int32_t id, ObjectShape shape);
  void SetObjEndShape(int32_t id, ObjectShape shape);
  void SetObjStyle(int32_t id, uint32_t style);
  void SetObjID(int32_t id, int32_t value);
  ObjectKind GetObjKind(int32_t id) const;
  int32_t GetObjLeft(int32_t id) const;
  int32_t GetObjTop(int32_t id) const;
  int32_t GetObjWidth(int32_t id) const;
  int32_t GetObjHeight(int32_t id) const;
  ObjectRect GetObjRect(int32_t id) const;
  uint32_t GetObjStyle(int32_t id) const;
  int32_t GetObjID(int32_t id) const;

  // Z-order: in front of (behind) another object, or of (behind) all of
  // them with -1.
  void SetObjFrontOf(int32_t id, int32_t other);
  void SetObjBackTo(int32_t id, int32_t other);

  // The selection (removed objects leave it).
  void AddSelObject(int32_t id);
  void UnSelObject(int32_t id);
  void UnSelAllObjects();
  bool IsSelObject(int32_t id) const;
  int SelObjectCount() const { return int(selected_.size()); }

  // Every object's style set emptied: nothing shows.
  void ClearObjectStyles();

  // Paints the visible objects that may touch `clip` (viewport pixels),
  // back to front: picture point p shows at p * scale + offset, lines and
  // outlines through pixel centres, pen widths scaled (at least 1).
  void Paint(QPainter& painter, double scale, QPointF offset, const QRect& clip) const;
  // The viewport rectangle an object's figure may paint at that mapping.
  static QRect PaintBounds(const LayerObject& o, double scale, QPointF offset);

private:
  LayerObject* Find(int32_t id);
  const LayerObject* Find(int32_t id) const;
  // The object, or the default object for an unknown id.
  const LayerObject& Get(int32_t id) const;
  // The picture rectangle the object's look covers (inclusive pixels).
  static QRect Footprint(const LayerObject& o);
  void Changed(const QRect& pictureRect);
  // Runs change(o) and reports where the object was and where it is now.
  template <class Change>
  void Update(int32_t id, Change&& change);

  std::vector<LayerObject> objects_;          // dense, in no particular order
  std::vector<int32_t> ids_;                  // ids_[k] is the id of objects_[k]
  std::unordered_map<int32_t, size_t> index_; // id -> position in objects_
  std::unordered_set<int32_t> selected_;
  int32_t nextId_ = 0;
  int64_t front_ = 0, back_ = 0;  // the highest and lowest Z given
  ChangeHandler changed_;
  int batches_ = 0;
  QRect pending_;
};
