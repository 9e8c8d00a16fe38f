// The page view's object layer: figures kept over the picture in picture
// coordinates and painted by the view at its zoom, never into a plane. One
// store serves every client (the warp's control objects, the user's vector
// objects); it knows none of them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QColor>
#include <QDeadlineTimer>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include "platform/PixelMemory.h"
#include "platform/view/ObjectIndex.h"

class QPainter;

// The kinds of figure; later kinds are appended.
enum class ObjectKind : uint8_t { Line = 0, Box = 1, Ellipse = 2, Polyline = 3, Text = 4, Ruler = 5, Bitmap = 6, Arc = 7 };

// What a line (or a ruler) shows at its first and last point: nothing, a
// filled triangle whose tip is the point, or one whose tip points away from
// the line.
enum class ObjectShape : uint8_t { None = 0, Arrow = 1, OutArrow = 2 };

// Ruler lengths are written in these units (the short names follow the
// number); the length itself is pixels times the layer's Scale.
enum class RulerUnit : uint8_t { Pixels = 0, Inches, Kilometres, Metres, Centimetres, Millimetres, Microns, Nanometres };
constexpr int kRulerUnitCount = 8;

// A text's alignment in its box.
enum class TextAlignment : uint8_t { Left = 0, Right = 1, Centre = 2 };

// A picture of the layer's bitmap list: colours and a mask of the same size
// (255 opaque), both top row first. A null picture is an empty entry.
struct LayerBitmap {
  QImage Picture;  // Format_RGB888
  QImage Alpha;    // Format_Grayscale8
};

// The style set of an object: shown at all, and what the user may do to it.
// An empty set hides the object.
enum ObjectStyle : uint32_t {
  osVisible = 1u << 0,
  osSelectable = 1u << 1,
  osMovable = 1u << 2,
  osSizeable = 1u << 3,
};
constexpr uint32_t kAllObjectStyles = osVisible | osSelectable | osMovable | osSizeable;

// What texts, polylines and named objects carry beside their figure.
struct ObjectDetails {
  // Free for the client, never shown.
  std::string Name;
  std::array<uint8_t, 60> ClientFont{};
  // Texts: the text, its font (none: the application's), the font's angle
  // in degrees counter-clockwise; a stretched text scales its font so that
  // it fills the box. Rulers write their length in the font too.
  QString Text;
  bool HasFont = false;
  QFont Font;
  double FontAngle = 0;
  bool FontStretch = false;
  bool TextAutoSize = false;
  // Polylines: the corners, drawn mapped from the base rectangle (x1, y1,
  // x2, y2) onto the object's own, so that moving and sizing carry them.
  std::vector<QPoint> Points;
  std::array<int32_t, 4> PolyBase{};
};

// An object's details, held apart so that the plain figures (a large file
// may hold millions) cost only their numbers: none until first written,
// the empty details when read then; a copy copies them.
class DetailsBox {
public:
  DetailsBox() = default;
  DetailsBox(const DetailsBox& other) : p_(other.p_ ? std::make_unique<ObjectDetails>(*other.p_) : nullptr) {}
  DetailsBox& operator=(const DetailsBox& other) {
    if (this != &other) p_ = other.p_ ? std::make_unique<ObjectDetails>(*other.p_) : nullptr;
    return *this;
  }
  DetailsBox(DetailsBox&&) noexcept = default;
  DetailsBox& operator=(DetailsBox&&) noexcept = default;
  const ObjectDetails& operator*() const { return p_ ? *p_ : None(); }
  const ObjectDetails* operator->() const { return &**this; }
  ObjectDetails& Edit() {
    if (!p_) p_ = std::make_unique<ObjectDetails>();
    return *p_;
  }
  bool Held() const { return p_ != nullptr; }

private:
  static const ObjectDetails& None();
  std::unique_ptr<ObjectDetails> p_;
};

struct LayerObject {
  ObjectKind Kind = ObjectKind::Line;
  ObjectShape BeginShape = ObjectShape::None, EndShape = ObjectShape::None;
  // Texts' alignment in their box; rulers' unit, named after the length.
  TextAlignment Align = TextAlignment::Left;
  RulerUnit Unit = RulerUnit::Pixels;
  // An outline drawn inside its box (solid), half the pen's width inset.
  bool PenInsideFrame = false;
  // Picture pixels, y growing down. A line runs from (Left, Top) to
  // (Left + Width, Top + Height): negative sizes go left or up. A box or an
  // ellipse spans the same two points.
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  QRgb PenColor = qRgb(0, 0, 0);
  int32_t PenWidth = 1;
  Qt::PenStyle PenStyle = Qt::SolidLine;
  Qt::BrushStyle BrushStyle = Qt::NoBrush;
  QRgb BrushColor = qRgb(255, 255, 255);
  uint32_t Style = kAllObjectStyles;
  int32_t ID = 0;   // free for the client
  int64_t Z = 0;    // higher is painted later (in front)
  // Line ends: the triangles' length and width in picture pixels; 0 gives
  // a size that follows the pen.
  int32_t ShapeWidth = 0, ShapeHeight = 0;
  // Index into the layer's bitmap list; -1 for none.
  int32_t BitmapIndex = -1;
  // Rulers: a kind free for the client (0 draws the plain ruler).
  int32_t RulerType = 0;
  // An arc's angles in radians, counter-clockwise from three o'clock.
  double StartAngle = 0, EndAngle = 0;
  DetailsBox Details;
};

// The memory of a list of objects: a large list takes huge pages, since a
// file of millions of objects would otherwise spend longer faulting its
// fresh pages in than reading its records.
template <class T>
struct ObjectListAllocator {
  using value_type = T;
  static constexpr size_t kHugeFrom = size_t(4) << 20;
  ObjectListAllocator() = default;
  template <class U>
  ObjectListAllocator(const ObjectListAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = n * sizeof(T);
    if (bytes < kHugeFrom) return static_cast<T*>(::operator new(bytes));
    uint8_t* block = pixelmem::Allocate(bytes);
    if (!block) throw std::bad_alloc();
    return reinterpret_cast<T*>(block);
  }
  void deallocate(T* p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kHugeFrom)
      ::operator delete(p);
    else
      pixelmem::Free(reinterpret_cast<uint8_t*>(p), bytes);
  }
  template <class U>
  bool operator==(const ObjectListAllocator<U>&) const {
    return true;
  }
};
using ObjectList = std::vector<LayerObject, ObjectListAllocator<LayerObject>>;

// The rectangle of an object's two points, normalised: Left <= Right and
// Top <= Bottom, Right = Left + |Width| (the far point, not one pixel less).
struct ObjectRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const ObjectRect&) const = default;
};

class ObjectLayer;

// Objects on their way into a layer: their index is made apart from the
// layer, in steps or on another thread (it touches nothing else), so that
// the layer takes them over at once.
class IncomingObjects {
public:
  IncomingObjects() = default;
  explicit IncomingObjects(ObjectList&& objects) : objects_(std::move(objects)) {}
  ObjectList& Objects() { return objects_; }
  size_t Count() const { return objects_.size(); }
  // Looks at the next `count` objects as they are now (where they lie and
  // show); true once all are looked at. Objects looked at are not to be
  // changed before they join the layer.
  bool Survey(size_t count);
  size_t Surveyed() const { return surveyed_; }
  // Indexes the objects surveyed, all of them, which may run on any
  // thread. False, with nothing kept, when `stop` is set meanwhile.
  bool Index(const std::atomic<bool>* stop = nullptr);
  // Both at once.
  bool Prepare(const std::atomic<bool>* stop = nullptr);
  bool Prepared() const { return prepared_; }

private:
  friend class ObjectLayer;
  ObjectList objects_;
  std::vector<uint64_t> keys_;   // each object's cell, until indexed
  std::vector<uint8_t> joins_;   // whether each has the figure of the one before
  size_t surveyed_ = 0;
  ObjectIndex index_;
  QRect shown_;  // where the visible ones show, picture pixels
  bool prepared_ = false;
};

class ObjectLayer {
public:
  // Called with the picture rectangle (inclusive pixels, possibly beyond the
  // picture) whose look changed; the view repaints what shows it.
  using ChangeHandler = std::function<void(const QRect& pictureRect)>;
  void SetChangeHandler(ChangeHandler handler) { changed_ = std::move(handler); }
  // Which objects a paint or a bulk change takes (all without one).
  using Which = std::function<bool(const LayerObject&)>;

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
  // A new object in front of all others, equal to `o` but for its Z; the
  // id as above.
  int32_t AddObject(LayerObject o);
  // The objects in front of all others, in their order, taken over rather
  // than copied; their ids run from the one returned upwards.
  int32_t AddObjects(ObjectList&& objects);
  // The same for objects made ready beforehand (prepared here if not):
  // the layer takes them over without a pass over them but for their
  // place in the z-order.
  int32_t AddIncoming(IncomingObjects&& incoming);
  // What the store spends on an object beside its details, at the most:
  // its record and marks, and its index's share while the index is made
  // (8 bytes of its cell's key and 1 of its run, 4 of its place in the
  // sort) and once made (8 of its run, 28 of its cell when it has one of
  // its own).
  static constexpr size_t kBytesPerObject = sizeof(LayerObject) + 56;
  // The settings that objects put by the mouse copy (their ID included);
  // never painted. Its kind is set by the put.
  const LayerObject& Template() const { return template_; }
  template <class Change>
  void ModifyTemplate(Change&& change) { change(template_); }
  // Any change to one object with one repaint of where it was and is;
  // nothing for an unknown id. Its Z stays.
  void Modify(int32_t id, const std::function<void(LayerObject&)>& change);
  // The same change to every object that `which` takes, in one pass.
  void ModifyObjects(const Which& which, const std::function<void(LayerObject&)>& change);
  // False (nothing happens) for an id that names no object.
  bool RemoveObject(int32_t id);
  // Every object that `which` takes, in one pass.
  void RemoveObjects(const Which& which);
  void RemoveAllObjects();
  bool Exists(int32_t id) const { return Find(id) != nullptr; }
  int ObjectCount() const { return int(count_); }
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

  // The selected ids, in the order they were selected.
  std::vector<int32_t> SelectedIds() const;

  // Every object's style set emptied: nothing shows.
  void ClearObjectStyles();

  // Real units per pixel for rulers, and their number format: at most
  // `digits` decimals of `precision` significant digits.
  double Scale() const { return scale_; }
  void SetScale(double scale);
  int FloatDigits() const { return digits_; }
  int FloatPrecision() const { return precision_; }
  void SetFloatDigits(int digits);
  void SetFloatPrecision(int precision);
  // What a ruler of that length in pixels shows beside its line.
  QString RulerText(double lengthPixels, RulerUnit unit) const;

  // The bitmap list that bitmap objects index.
  const std::vector<LayerBitmap>& Bitmaps() const { return bitmaps_; }
  int32_t AddBitmap(LayerBitmap bitmap);
  // The list replaced; objects keep their indices (the caller renumbers).
  void SetBitmaps(std::vector<LayerBitmap> bitmaps);
  // The pictures that neither an object nor the template shows any more
  // are let go; their entries stay, empty, so that no index changes.
  void DropUnusedBitmaps();

  // A paint of the visible objects that may touch `clip` (viewport pixels),
  // back to front: picture point p shows at p * scale + offset, lines and
  // outlines through pixel centres, pen widths scaled (at least 1). Only
  // the objects near the clip are looked at, and a figure that a later one
  // paints over pixel for pixel (the same opaque figure again) is left
  // out. It may be drawn in slices: each Run goes on where the last one
  // stopped. Objects changed meanwhile are drawn as they are then; the
  // layer reports their places, which the caller paints again.
  class PaintJob {
  public:
    PaintJob(const ObjectLayer& layer, double scale, QPointF offset, const QRect& clip, bool grips = true,
             const Which& which = {});
    // Draws on; with a deadline, stops once it has passed (looked at after
    // a good number of figures, so a small layer is drawn in one go). True
    // once everything is drawn.
    bool Run(QPainter& painter, const QDeadlineTimer& deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    bool Done() const { return next_ >= ids_.size(); }

  private:
    const ObjectLayer& layer_;
    double scale_;
    QPointF offset_;
    QRect clip_;
    bool grips_;
    std::vector<int32_t> ids_;  // what is drawn, back to front
    size_t next_ = 0;
  };
  void Paint(QPainter& painter, double scale, QPointF offset, const QRect& clip, bool grips = true) const;
  // Those of the visible objects that `which` takes (all without it) drawn
  // into a picture of that size at 100 %, painter in picture coordinates
  // (y down), without grips.
  void Render(QPainter& painter, QSize pictureSize, const Which& which = {}) const;
  // The size of a stretched text object's text in that font before it is
  // stretched, measured once per text and font rather than at each paint.
  QSizeF NaturalTextSize(int32_t id, const QFont& font, const QString& text) const;
  // How many figures the layer has drawn since it was made: what its
  // paints cost, for measuring.
  uint64_t FiguresPainted() const { return figuresPainted_; }
  // Whether the object's figure passes within `tolerance` picture pixels of
  // point p (inside a filled box or ellipse counts).
  bool HitObject(const LayerObject& o, QPointF p, double tolerance) const;
  // The frontmost visible, selectable object at p; -1 for none.
  int32_t ObjectAt(QPointF p, double tolerance) const;
  // The viewport rectangle an object's figure (and its grips, when
  // selected) may paint at that mapping.
  static QRect PaintBounds(const LayerObject& o, double scale, QPointF offset);
  // How far a selected object's grips reach beyond its corner points, in
  // viewport pixels at every zoom.
  static constexpr int kGripReach = 4;
  // How far anything an object paints (its grips, a pen or arrow heads of
  // their least size at a small zoom) may reach beyond its picture
  // rectangle in viewport pixels: a change's repaint covers that much
  // more than the picture rectangle it reports.
  static constexpr int kViewportReach = 10;

private:
  friend class IncomingObjects;
  // Marks of an object beside its record.
  enum : uint8_t {
    kDead = 1,     // removed: its place stays until the whole segment goes
    kZMoved = 2,   // sent to the front or back: out of the store's order
    kLoose = 4,    // its segment's index does not show where it is
    kInRun = 8,    // one of a run of the same figure in its segment's index
    kRunStart = 16,  // the first of such a run
  };
  // A run of objects with consecutive ids: a file's objects taken over
  // whole, or objects added one by one. Objects never move inside it, so
  // an id finds its object by subtraction. Objects that were not sent to
  // the front or back are painted in the store's order (their Z rises
  // with it), the others by their Z.
  struct Segment {
    int32_t firstId = 0;
    bool open = false;  // objects added one by one go on here
    ObjectList objects;
    std::vector<uint8_t> marks;
    size_t dead = 0, loose = 0;
    ObjectIndex index;  // the objects that are not loose
  };
  struct Place {
    Segment* segment = nullptr;
    size_t offset = 0;
    explicit operator bool() const { return segment != nullptr; }
    LayerObject& object() const { return segment->objects[offset]; }
    uint8_t& marks() const { return segment->marks[offset]; }
  };
  Place Locate(int32_t id) const;
  LayerObject* Find(int32_t id);
  const LayerObject* Find(int32_t id) const;
  // The object, or the default object for an unknown id.
  const LayerObject& Get(int32_t id) const;
  // The picture rectangle the object's look covers (inclusive pixels).
  static QRect Footprint(const LayerObject& o);
  void Changed(const QRect& pictureRect);
  // What a bitmap object of that index paints (null for none).
  const QImage* Shown(int32_t index) const;
  // Runs change(o) and reports where the object was and where it is now.
  template <class Change>
  void Update(int32_t id, Change&& change);
  // Runs f(object, marks, id) for every object that is not removed, in the
  // store's order.
  template <class F>
  void ForEach(F&& f);
  template <class F>
  void ForEach(F&& f) const;
  // The segment that objects added one by one go to, for the id given next.
  Segment& OpenSegment();
  // The object no longer sits where its segment's index has it.
  void MarkLoose(Segment& segment, size_t offset);
  // The members of the index's runs marked.
  void MarkRuns(Segment& segment);
  void Reindex(Segment& segment);
  // Marks the object removed; `unselect`: and takes it out of the selection.
  void Remove(const Place& place, int32_t id, bool unselect);
  // Puts the object in front of (step 1) or behind (-1) the other, or all.
  void PlaceInZ(int32_t id, int32_t other, int step);
  // Segments whose objects are all removed go, with their marks.
  void DropEmptySegments();
  // The ids of the objects whose footprints may touch `area` (picture
  // pixels), back to front.
  void Candidates(const QRect& area, std::vector<int32_t>& out) const;
  // The ids in `inOrder` (store order, not moved) and `moved` (any order)
  // merged by Z into `inOrder`.
  void MergeMoved(std::vector<int32_t>& inOrder, std::vector<int32_t>& moved) const;
  bool Behind(int32_t a, int32_t b) const;

  std::vector<Segment> segments_;  // by their first ids, ascending
  std::vector<int32_t> loose_;     // ids of loose objects (some may be removed meanwhile)
  size_t count_ = 0;
  std::unordered_set<int32_t> selected_;
  std::vector<int32_t> selectOrder_;
  LayerObject template_;
  std::vector<LayerBitmap> bitmaps_;
  // Each bitmap blended with its mask, made when an object first paints it:
  // a loaded file's pictures cost nothing until they are seen.
  struct ShownBitmap {
    QImage image;
    bool made = false;
  };
  mutable std::vector<ShownBitmap> shown_;
  mutable uint64_t figuresPainted_ = 0;
  struct NaturalText {
    QString text, font;
    QSizeF size;
  };
  mutable std::unordered_map<int32_t, NaturalText> naturalSizes_;
  double scale_ = 1.0;
  int digits_ = 2, precision_ = 15;
  int32_t nextId_ = 0;
  int64_t front_ = 0, back_ = 0;  // the highest and lowest Z given
  ChangeHandler changed_;
  int batches_ = 0;
  QRect pending_;
};
