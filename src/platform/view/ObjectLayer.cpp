// The page view's object layer: the store, its z-order and selection, and
// the painting of its figures.
#include "platform/view/ObjectLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QPainter>
#include <QPainterPath>

#include "platform/view/BoxText.h"

namespace {

const LayerObject kDefaultObject{};

// Arrow heads are this many picture pixels long and wide, scaled like pens.
constexpr double kArrowSize = 8.0;

// Grips of a selected object that the user may size or move: half their
// side in viewport pixels (their outline adds one more, see kGripReach).
constexpr int kGrip = ObjectLayer::kGripReach - 1;

// Pens and line ends wider than this are drawn this wide.
constexpr int kMaxPen = 1000;
// How far a ruler's length may reach beyond its line, in picture pixels.
constexpr int kRulerTextReach = 160;
// A ruler's length is written this high, in picture pixels.
constexpr int kRulerTextHeight = 12;

const char* const kUnitNames[kRulerUnitCount] = {"px", "in", "km", "m", "cm", "mm", "\u00b5m", "nm"};

// Whether drawing the object sets a fixed set of pixels to fixed colours,
// whatever lies under them (an opaque figure without smoothing): a later
// copy of the same figure then leaves exactly the pixels that drawing both
// leaves, whatever was drawn between them, and the earlier one can go.
bool Overwrites(const LayerObject& o) {
  switch (o.Kind) {
    case ObjectKind::Line:
    case ObjectKind::Box:
    case ObjectKind::Ellipse:
    case ObjectKind::Arc: break;
    default: return false;
  }
  return qAlpha(o.PenColor) == 255 && (o.BrushStyle == Qt::NoBrush || qAlpha(o.BrushColor) == 255);
}

// Everything that the look of such a figure depends on.
struct Look {
  int32_t left, top, width, height, penWidth, shapeWidth, shapeHeight;
  QRgb pen, brush;
  double startAngle, endAngle;
  uint8_t kind, penStyle, brushStyle, shapes, insideFrame;
  explicit Look(const LayerObject& o)
      : left(o.Left), top(o.Top), width(o.Width), height(o.Height), penWidth(o.PenWidth),
        shapeWidth(o.ShapeWidth), shapeHeight(o.ShapeHeight), pen(o.PenColor), brush(o.BrushColor),
        startAngle(o.Kind == ObjectKind::Arc ? o.StartAngle : 0), endAngle(o.Kind == ObjectKind::Arc ? o.EndAngle : 0),
        kind(uint8_t(o.Kind)), penStyle(uint8_t(o.PenStyle)), brushStyle(uint8_t(o.BrushStyle)),
        shapes(uint8_t(uint8_t(o.BeginShape) << 4 | uint8_t(o.EndShape))), insideFrame(o.PenInsideFrame) {}
  Look() = default;
  bool operator==(const Look&) const = default;
  size_t Hash() const {
    uint64_t h = 1469598103934665603ull;
    for (int64_t v : {int64_t(left), int64_t(top), int64_t(width), int64_t(height), int64_t(penWidth),
                      int64_t(pen), int64_t(brush), int64_t(kind) << 24 | int64_t(penStyle) << 16 | int64_t(brushStyle) << 8 | shapes})
      h = (h ^ uint64_t(v)) * 1099511628211ull;
    return size_t(h ^ (h >> 29));
  }
};

// Whether two objects paint and are taken alike: the same opaque figure,
// style and ID. Of such objects following one another, the last paints
// what all of them paint.
bool SameFigure(const LayerObject& a, const LayerObject& b) {
  return Overwrites(a) && Overwrites(b) && Look(a) == Look(b) && a.Style == b.Style && a.ID == b.ID &&
         a.BitmapIndex == b.BitmapIndex;
}

// What of an object a run of the same figures depends on, to tell after a
// change whether the object still belongs to its run.
struct FigureState {
  explicit FigureState(const LayerObject& o) : look(o), style(o.Style), id(o.ID), bitmap(o.BitmapIndex) {}
  bool operator==(const FigureState&) const = default;
  Look look;
  uint32_t style;
  int32_t id, bitmap;
};

}  // namespace

const ObjectDetails& DetailsBox::None() {
  static const ObjectDetails none;
  return none;
}

// ---- Batches -------------------------------------------------------------------

ObjectLayer::Batch::Batch(ObjectLayer& layer) : layer_(layer) { ++layer_.batches_; }

ObjectLayer::Batch::~Batch() {
  if (--layer_.batches_ > 0 || layer_.pending_.isNull()) return;
  const QRect r = layer_.pending_;
  layer_.pending_ = QRect();
  if (layer_.changed_) layer_.changed_(r);
}

void ObjectLayer::Changed(const QRect& pictureRect) {
  if (pictureRect.isEmpty()) return;
  if (batches_ > 0) {
    pending_ = pending_.isNull() ? pictureRect : pending_.united(pictureRect);
    return;
  }
  if (changed_) changed_(pictureRect);
}

QRect ObjectLayer::Footprint(const LayerObject& o) {
  // The pen reaches half its width beyond the points, an arrow head its
  // size; one pixel more covers the rounding of the mapping. A ruler's
  // length and a turned text reach further.
  const bool shapes = o.BeginShape != ObjectShape::None || o.EndShape != ObjectShape::None;
  const int64_t pen = std::clamp(o.PenWidth, 1, kMaxPen);
  int64_t reach = (pen + 1) / 2 + 1;
  if (shapes)
    reach += std::max<int64_t>({int64_t(std::ceil(kArrowSize * pen)), std::clamp(o.ShapeWidth, 0, kMaxPen),
                                std::clamp(o.ShapeHeight, 0, kMaxPen)});
  if (o.Kind == ObjectKind::Ruler) reach += kRulerTextReach;
  if (o.Kind == ObjectKind::Text && o.Details->FontAngle != 0) reach += std::abs(int64_t(o.Width)) + std::abs(int64_t(o.Height));
  const int64_t x0 = std::min<int64_t>(o.Left, int64_t(o.Left) + o.Width);
  const int64_t x1 = std::max<int64_t>(o.Left, int64_t(o.Left) + o.Width);
  const int64_t y0 = std::min<int64_t>(o.Top, int64_t(o.Top) + o.Height);
  const int64_t y1 = std::max<int64_t>(o.Top, int64_t(o.Top) + o.Height);
  auto fit = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  return QRect(QPoint(fit(x0 - reach), fit(y0 - reach)), QPoint(fit(x1 + reach), fit(y1 + reach)));
}

// ---- The store -----------------------------------------------------------------

namespace {

// Objects added one by one gather in a segment of at most this many.
constexpr size_t kSegmentObjects = 65536;
// Fewer objects than this added at once join them.
constexpr size_t kSmallBatch = 4096;
// A segment's index is made again once this many of its objects (or a
// thirty-second of them, if more) lie elsewhere than it shows.
constexpr size_t kLooseObjects = 4096;

}  // namespace

ObjectLayer::Place ObjectLayer::Locate(int32_t id) const {
  auto it = std::upper_bound(segments_.begin(), segments_.end(), id,
                             [](int32_t v, const Segment& s) { return v < s.firstId; });
  if (it == segments_.begin()) return {};
  --it;
  const int64_t offset = int64_t(id) - it->firstId;
  if (offset >= int64_t(it->objects.size()) || (it->marks[size_t(offset)] & kDead)) return {};
  return {const_cast<Segment*>(&*it), size_t(offset)};
}

LayerObject* ObjectLayer::Find(int32_t id) {
  const Place p = Locate(id);
  return p ? &p.object() : nullptr;
}

const LayerObject* ObjectLayer::Find(int32_t id) const {
  const Place p = Locate(id);
  return p ? &p.object() : nullptr;
}

const LayerObject* ObjectLayer::Object(int32_t id) const { return Find(id); }

const LayerObject& ObjectLayer::Get(int32_t id) const {
  const LayerObject* o = Find(id);
  return o ? *o : kDefaultObject;
}

template <class F>
void ObjectLayer::ForEach(F&& f) {
  for (Segment& s : segments_)
    for (size_t k = 0; k < s.objects.size(); ++k)
      if (!(s.marks[k] & kDead)) f(s.objects[k], s.marks[k], int32_t(s.firstId + int64_t(k)));
}

template <class F>
void ObjectLayer::ForEach(F&& f) const {
  for (const Segment& s : segments_)
    for (size_t k = 0; k < s.objects.size(); ++k)
      if (!(s.marks[k] & kDead)) f(s.objects[k], s.marks[k], int32_t(s.firstId + int64_t(k)));
}

ObjectLayer::Segment& ObjectLayer::OpenSegment() {
  if (segments_.empty() || !segments_.back().open || segments_.back().objects.size() >= kSegmentObjects ||
      int64_t(segments_.back().firstId) + int64_t(segments_.back().objects.size()) != nextId_) {
    if (!segments_.empty()) segments_.back().open = false;
    Segment s;
    s.firstId = nextId_;
    s.open = true;
    segments_.push_back(std::move(s));
  }
  return segments_.back();
}

void ObjectLayer::MarkLoose(Segment& segment, size_t offset) {
  uint8_t& marks = segment.marks[offset];
  if (marks & kLoose) return;
  marks |= kLoose;
  ++segment.loose;
  loose_.push_back(int32_t(segment.firstId + int64_t(offset)));
  if (segment.loose > std::max(kLooseObjects, segment.objects.size() / 32)) Reindex(segment);
}

void ObjectLayer::Reindex(Segment& segment) {
  const ObjectList& objects = segment.objects;
  std::vector<uint64_t> keys(objects.size(), ObjectIndex::kNoKey);
  std::vector<uint8_t> joins(objects.size(), 0);
  for (size_t k = 0; k < keys.size(); ++k) {
    uint8_t& marks = segment.marks[k];
    if (!(marks & kDead)) {
      keys[k] = ObjectIndex::KeyOf(Footprint(objects[k]));
      // Objects sent to the front or back are painted out of the store's
      // order: no run holds them.
      joins[k] = k > 0 && !(marks & kZMoved) && !(segment.marks[k - 1] & (kDead | kZMoved)) &&
                 SameFigure(objects[k - 1], objects[k]);
    }
    marks &= uint8_t(~(kLoose | kInRun | kRunStart));
  }
  segment.index.Build(keys, [&](uint32_t k) { return Footprint(objects[k]); }, joins);
  MarkRuns(segment);
  segment.loose = 0;
  const int64_t first = segment.firstId, end = first + int64_t(segment.objects.size());
  std::erase_if(loose_, [&](int32_t id) { return id >= first && id < end; });
}

void ObjectLayer::MarkRuns(Segment& segment) {
  segment.index.ForEachRun([&](uint32_t k) { segment.marks[k] |= kInRun | kRunStart; },
                           [&](uint32_t k) { segment.marks[k] |= kInRun; });
}

bool IncomingObjects::Survey(size_t count) {
  if (keys_.size() != objects_.size()) {
    keys_.assign(objects_.size(), ObjectIndex::kNoKey);
    joins_.assign(objects_.size(), 0);
  }
  const size_t end = std::min(objects_.size(), surveyed_ + count);
  for (; surveyed_ < end; ++surveyed_) {
    const size_t k = surveyed_;
    const LayerObject& o = objects_[k];
    // A copy of the figure before it has its footprint and place.
    if (k > 0 && SameFigure(objects_[k - 1], o)) {
      keys_[k] = keys_[k - 1];
      joins_[k] = 1;
      continue;
    }
    const QRect f = ObjectLayer::Footprint(o);
    keys_[k] = ObjectIndex::KeyOf(f);
    if (o.Style & osVisible) shown_ = shown_.isNull() ? f : shown_.united(f);
  }
  return surveyed_ == objects_.size();
}

bool IncomingObjects::Index(const std::atomic<bool>* stop) {
  prepared_ = false;
  if (surveyed_ != objects_.size() ||
      !index_.Build(keys_, [this](uint32_t k) { return ObjectLayer::Footprint(objects_[k]); }, joins_, stop))
    return false;
  keys_ = {};
  joins_ = {};
  prepared_ = true;
  return true;
}

bool IncomingObjects::Prepare(const std::atomic<bool>* stop) {
  Survey(objects_.size());
  return Index(stop);
}

int32_t ObjectLayer::AddNewObject() { return AddObject(LayerObject{}); }

int32_t ObjectLayer::AddObject(LayerObject from) {
  Segment& s = OpenSegment();
  const int32_t id = nextId_++;
  s.objects.push_back(std::move(from));
  s.objects.back().Z = ++front_;
  s.marks.push_back(0);
  ++count_;
  const LayerObject& o = s.objects.back();
  if (o.Style & osVisible) Changed(Footprint(o));
  MarkLoose(s, s.objects.size() - 1);
  return id;
}

int32_t ObjectLayer::AddObjects(ObjectList&& added) {
  const int32_t first = nextId_;
  if (added.size() < kSmallBatch) {
    const Batch batch(*this);
    // Moved, not copied: a polyline's points or a text are not held twice.
    for (LayerObject& o : added) AddObject(std::move(o));
    added = {};
    return first;
  }
  return AddIncoming(IncomingObjects(std::move(added)));
}

int32_t ObjectLayer::AddIncoming(IncomingObjects&& incoming) {
  const int32_t first = nextId_;
  if (!incoming.prepared_) incoming.Prepare();
  const size_t n = incoming.objects_.size();
  if (n == 0) return first;
  if (!segments_.empty()) segments_.back().open = false;
  Segment s;
  s.firstId = first;
  s.objects = std::move(incoming.objects_);
  s.marks.assign(n, 0);
  s.index = std::move(incoming.index_);
  MarkRuns(s);
  // In front of all others, in their order.
  for (LayerObject& o : s.objects) o.Z = ++front_;
  segments_.push_back(std::move(s));
  nextId_ += int32_t(n);
  count_ += n;
  Changed(incoming.shown_);
  incoming = IncomingObjects();
  return first;
}

void ObjectLayer::Remove(const Place& place, int32_t id, bool unselect) {
  LayerObject& o = place.object();
  if (o.Style & osVisible) Changed(Footprint(o));
  // What it holds beside its numbers goes now; its place goes with its segment.
  o.Details = DetailsBox();
  place.marks() |= kDead;
  ++place.segment->dead;
  --count_;
  if (unselect) UnSelObject(id);
}

void ObjectLayer::DropEmptySegments() {
  const size_t before = segments_.size();
  std::erase_if(segments_, [](const Segment& s) { return !s.objects.empty() && s.dead == s.objects.size(); });
  if (segments_.size() != before)
    std::erase_if(loose_, [this](int32_t id) { return !Locate(id); });
}

bool ObjectLayer::RemoveObject(int32_t id) {
  const Place p = Locate(id);
  if (!p) return false;
  Remove(p, id, true);
  if (p.segment->dead == p.segment->objects.size()) DropEmptySegments();
  return true;
}

void ObjectLayer::RemoveObjects(const Which& which) {
  const Batch batch(*this);
  for (Segment& s : segments_)
    for (size_t k = 0; k < s.objects.size(); ++k)
      if (!(s.marks[k] & kDead) && which(s.objects[k])) Remove(Place{&s, k}, int32_t(s.firstId + int64_t(k)), false);
  // The selection lets the removed go in one pass.
  std::erase_if(selectOrder_, [this](int32_t id) { return !Locate(id); });
  selected_ = std::unordered_set<int32_t>(selectOrder_.begin(), selectOrder_.end());
  DropEmptySegments();
}

void ObjectLayer::RemoveAllObjects() {
  const Batch batch(*this);
  ForEach([&](const LayerObject& o, uint8_t, int32_t) {
    if (o.Style & osVisible) Changed(Footprint(o));
  });
  segments_.clear();
  loose_.clear();
  count_ = 0;
  selected_.clear();
  selectOrder_.clear();
}

void ObjectLayer::ModifyObjects(const Which& which, const std::function<void(LayerObject&)>& change) {
  const Batch batch(*this);
  for (Segment& s : segments_)
    for (size_t k = 0; k < s.objects.size(); ++k) {
      LayerObject& o = s.objects[k];
      if ((s.marks[k] & kDead) || !which(o)) continue;
      const QRect before = Footprint(o);
      const bool wasShown = o.Style & osVisible;
      const FigureState figure(o);
      const int64_t z = o.Z;
      change(o);
      o.Z = z;
      const QRect after = Footprint(o);
      if (wasShown) Changed(before);
      if (o.Style & osVisible) Changed(after);
      // A run changed alike stays one: its later members keep the figure of
      // the one before them; its first, changed, is found by itself too,
      // lest the others be left as they were.
      const uint8_t marks = s.marks[k];
      const bool leaves = (marks & kInRun) && !(FigureState(o) == figure) &&
                          ((marks & kRunStart) || !SameFigure(s.objects[k - 1], o));
      if (after != before || leaves) MarkLoose(s, k);
    }
}

bool ObjectLayer::Behind(int32_t a, int32_t b) const {
  const int64_t za = Get(a).Z, zb = Get(b).Z;
  return za != zb ? za < zb : a < b;
}

void ObjectLayer::MergeMoved(std::vector<int32_t>& inOrder, std::vector<int32_t>& moved) const {
  if (moved.empty()) return;
  const auto behind = [this](int32_t a, int32_t b) { return Behind(a, b); };
  std::sort(moved.begin(), moved.end(), behind);
  // The objects in the store's order are in drawing order already: each
  // moved one finds its place among them by a search.
  std::vector<int32_t> merged;
  merged.reserve(inOrder.size() + moved.size());
  auto from = inOrder.begin();
  for (int32_t m : moved) {
    const auto to = std::lower_bound(from, inOrder.end(), m, behind);
    merged.insert(merged.end(), from, to);
    merged.push_back(m);
    from = to;
  }
  merged.insert(merged.end(), from, inOrder.end());
  inOrder = std::move(merged);
}

std::vector<int32_t> ObjectLayer::ObjectIds() const {
  std::vector<int32_t> ids, moved;
  ids.reserve(count_);
  ForEach([&](const LayerObject&, uint8_t marks, int32_t id) { (marks & kZMoved ? moved : ids).push_back(id); });
  MergeMoved(ids, moved);
  return ids;
}

void ObjectLayer::Candidates(const QRect& area, std::vector<int32_t>& out) const {
  out.clear();
  std::vector<int32_t> moved, loose;
  std::vector<ObjectIndex::Run> runs;
  for (const Segment& s : segments_) {
    runs.clear();
    s.index.Query(area, s.objects.size(), runs);
    for (const ObjectIndex::Run& r : runs) {
      // Of a run of one figure, its last member still in it paints for all
      // (the others that left it are loose, or gone).
      uint32_t k = r.Last;
      const uint32_t first = r.Last + 1 - r.Count;
      while (k > first && (s.marks[k] & (kDead | kLoose))) --k;
      const uint8_t marks = s.marks[k];
      if (marks & (kDead | kLoose)) continue;
      (marks & kZMoved ? moved : out).push_back(int32_t(s.firstId + int64_t(k)));
    }
  }
  for (int32_t id : loose_) {
    const Place p = Locate(id);
    if (!p || !Footprint(p.object()).intersects(area)) continue;
    (p.marks() & kZMoved ? moved : loose).push_back(id);
  }
  if (!loose.empty()) {
    std::sort(loose.begin(), loose.end());
    const size_t mid = out.size();
    out.insert(out.end(), loose.begin(), loose.end());
    std::inplace_merge(out.begin(), out.begin() + ptrdiff_t(mid), out.end());
  }
  MergeMoved(out, moved);
}

template <class Change>
void ObjectLayer::Update(int32_t id, Change&& change) {
  const Place p = Locate(id);
  if (!p) return;
  LayerObject& o = p.object();
  const QRect before = Footprint(o);
  const bool wasShown = o.Style & osVisible;
  const FigureState figure(o);
  change(o);
  const QRect after = Footprint(o);
  const Batch batch(*this);
  if (wasShown) Changed(before);
  if (o.Style & osVisible) Changed(after);
  // Another place, or another figure than its run's: found by itself.
  if (after != before || ((p.marks() & kInRun) && !(FigureState(o) == figure))) MarkLoose(*p.segment, p.offset);
}

void ObjectLayer::Modify(int32_t id, const std::function<void(LayerObject&)>& change) {
  Update(id, [&](LayerObject& o) {
    const int64_t z = o.Z;
    change(o);
    o.Z = z;
  });
}

// ---- Properties ------------------------------------------------------------------

void ObjectLayer::SetObjKind(int32_t id, ObjectKind kind) {
  Update(id, [&](LayerObject& o) { o.Kind = kind; });
}
void ObjectLayer::SetObjLeft(int32_t id, int32_t left) {
  Update(id, [&](LayerObject& o) { o.Left = left; });
}
void ObjectLayer::SetObjTop(int32_t id, int32_t top) {
  Update(id, [&](LayerObject& o) { o.Top = top; });
}
void ObjectLayer::SetObjWidth(int32_t id, int32_t width) {
  Update(id, [&](LayerObject& o) { o.Width = width; });
}
void ObjectLayer::SetObjHeight(int32_t id, int32_t height) {
  Update(id, [&](LayerObject& o) { o.Height = height; });
}
void ObjectLayer::SetObjGeometry(int32_t id, int32_t left, int32_t top, int32_t width, int32_t height) {
  Update(id, [&](LayerObject& o) {
    o.Left = left;
    o.Top = top;
    o.Width = width;
    o.Height = height;
  });
}
void ObjectLayer::SetObjPenColor(int32_t id, QRgb color) {
  Update(id, [&](LayerObject& o) { o.PenColor = color; });
}
void ObjectLayer::SetObjPenWidth(int32_t id, int32_t width) {
  Update(id, [&](LayerObject& o) { o.PenWidth = std::clamp(width, 1, 1000); });
}
void ObjectLayer::SetObjPenStyle(int32_t id, Qt::PenStyle style) {
  Update(id, [&](LayerObject& o) { o.PenStyle = style; });
}
void ObjectLayer::SetObjBrushStyle(int32_t id, Qt::BrushStyle style) {
  Update(id, [&](LayerObject& o) { o.BrushStyle = style; });
}
void ObjectLayer::SetObjBrushColor(int32_t id, QRgb color) {
  Update(id, [&](LayerObject& o) { o.BrushColor = color; });
}
void ObjectLayer::SetObjBeginShape(int32_t id, ObjectShape shape) {
  Update(id, [&](LayerObject& o) { o.BeginShape = shape; });
}
void ObjectLayer::SetObjEndShape(int32_t id, ObjectShape shape) {
  Update(id, [&](LayerObject& o) { o.EndShape = shape; });
}
void ObjectLayer::SetObjStyle(int32_t id, uint32_t style) {
  Update(id, [&](LayerObject& o) { o.Style = style & kAllObjectStyles; });
}
void ObjectLayer::SetObjID(int32_t id, int32_t value) {
  // The free field does not show, but a run holds one ID.
  const Place p = Locate(id);
  if (!p || p.object().ID == value) return;
  p.object().ID = value;
  if (p.marks() & kInRun) MarkLoose(*p.segment, p.offset);
}

ObjectKind ObjectLayer::GetObjKind(int32_t id) const { return Get(id).Kind; }
int32_t ObjectLayer::GetObjLeft(int32_t id) const { return Get(id).Left; }
int32_t ObjectLayer::GetObjTop(int32_t id) const { return Get(id).Top; }
int32_t ObjectLayer::GetObjWidth(int32_t id) const { return Get(id).Width; }
int32_t ObjectLayer::GetObjHeight(int32_t id) const { return Get(id).Height; }
uint32_t ObjectLayer::GetObjStyle(int32_t id) const { return Get(id).Style; }
int32_t ObjectLayer::GetObjID(int32_t id) const { return Get(id).ID; }

ObjectRect ObjectLayer::GetObjRect(int32_t id) const {
  const LayerObject& o = Get(id);
  const int32_t x2 = int32_t(std::clamp<int64_t>(int64_t(o.Left) + o.Width, INT32_MIN, INT32_MAX));
  const int32_t y2 = int32_t(std::clamp<int64_t>(int64_t(o.Top) + o.Height, INT32_MIN, INT32_MAX));
  return {std::min(o.Left, x2), std::min(o.Top, y2), std::max(o.Left, x2), std::max(o.Top, y2)};
}

// ---- Z-order and selection -------------------------------------------------------

void ObjectLayer::PlaceInZ(int32_t id, int32_t other, int step) {
  const Place p = Locate(id);
  const LayerObject* ref = other < 0 ? nullptr : Find(other);
  if (!p || (other >= 0 && (!ref || other == id))) return;
  int64_t z = 0;
  if (!ref) {
    z = step > 0 ? ++front_ : --back_;
  } else {
    // Everything beyond the other moves one step further on, keeping its order.
    z = ref->Z;
    ForEach([&](LayerObject& o, uint8_t, int32_t) {
      if (step > 0 ? o.Z > z : o.Z < z) o.Z += step;
    });
    (step > 0 ? front_ : back_) += step;
    z += step;
  }
  Update(id, [&](LayerObject& o) { o.Z = z; });
  p.marks() |= kZMoved;
  if (p.marks() & kInRun) MarkLoose(*p.segment, p.offset);
}

void ObjectLayer::SetObjFrontOf(int32_t id, int32_t other) { PlaceInZ(id, other, 1); }
void ObjectLayer::SetObjBackTo(int32_t id, int32_t other) { PlaceInZ(id, other, -1); }

void ObjectLayer::AddSelObject(int32_t id) {
  const Place p = Locate(id);
  if (!p || !selected_.insert(id).second) return;
  // Its grips are its own: no run paints for it.
  if (p.marks() & kInRun) MarkLoose(*p.segment, p.offset);
  selectOrder_.push_back(id);
  Update(id, [](LayerObject&) {});
}

void ObjectLayer::UnSelObject(int32_t id) {
  if (selected_.erase(id) == 0) return;
  selectOrder_.erase(std::find(selectOrder_.begin(), selectOrder_.end(), id));
  Update(id, [](LayerObject&) {});
}

void ObjectLayer::UnSelAllObjects() {
  const Batch batch(*this);
  const std::unordered_set<int32_t> was = std::move(selected_);
  selected_.clear();
  selectOrder_.clear();
  for (int32_t id : was) Update(id, [](LayerObject&) {});
}

std::vector<int32_t> ObjectLayer::SelectedIds() const { return selectOrder_; }

bool ObjectLayer::IsSelObject(int32_t id) const { return selected_.count(id) != 0; }

void ObjectLayer::ClearObjectStyles() {
  const Batch batch(*this);
  ForEach([&](LayerObject& o, uint8_t, int32_t) {
    if (o.Style & osVisible) Changed(Footprint(o));
    o.Style = 0;
  });
}

// ---- Layer-wide settings and the bitmap list -------------------------------------

namespace {

// The whole plane of picture coordinates: a change that may show anywhere.
const QRect kEverywhere(QPoint(INT32_MIN / 2, INT32_MIN / 2), QPoint(INT32_MAX / 2, INT32_MAX / 2));

}  // namespace

void ObjectLayer::SetScale(double scale) {
  if (!std::isfinite(scale) || scale == scale_) return;
  scale_ = scale;
  Changed(kEverywhere);
}

void ObjectLayer::SetFloatDigits(int digits) {
  digits = std::clamp(digits, 0, 100);
  if (digits == digits_) return;
  digits_ = digits;
  Changed(kEverywhere);
}

void ObjectLayer::SetFloatPrecision(int precision) {
  precision = std::clamp(precision, 1, 100);
  if (precision == precision_) return;
  precision_ = precision;
  Changed(kEverywhere);
}

QString ObjectLayer::RulerText(double lengthPixels, RulerUnit unit) const {
  const double v = lengthPixels * scale_;
  // As many decimals as the significant digits leave, at most the layer's
  // digits; trailing zeros dropped.
  int decimals = 0;
  if (std::isfinite(v) && v != 0) {
    const int exponent = int(std::floor(std::log10(std::abs(v))));
    // Past 17 digits a double has nothing more to say.
    decimals = std::clamp(std::min(precision_, 17) - 1 - exponent, 0, std::min(digits_, 17));
  }
  QString text = QString::number(v, 'f', decimals);
  if (text.contains('.')) {
    while (text.endsWith('0')) text.chop(1);
    if (text.endsWith('.')) text.chop(1);
  }
  const int u = std::clamp(int(unit), 0, kRulerUnitCount - 1);
  return text + ' ' + QString::fromUtf8(kUnitNames[u]);
}

namespace {

// The picture with its mask as one image that a painter blends: what
// QImage's setAlphaChannel makes of the picture in ARGB32 (premultiplied
// ARGB32, each channel c * a / 255 rounded as Qt's byte multiply rounds),
// in one pass over the rows instead of a conversion and a painter blend.
QImage Composite(const LayerBitmap& b) {
  if (b.Picture.isNull()) return QImage();
  if (b.Alpha.size() != b.Picture.size() || b.Picture.format() != QImage::Format_RGB888 ||
      b.Alpha.format() != QImage::Format_Grayscale8) {
    QImage shown = b.Picture.convertToFormat(QImage::Format_ARGB32);
    if (b.Alpha.size() == b.Picture.size()) shown.setAlphaChannel(b.Alpha);
    return shown;
  }
  const int w = b.Picture.width(), h = b.Picture.height();
  QImage shown(w, h, QImage::Format_ARGB32_Premultiplied);
  if (shown.isNull()) return shown;
  const auto mul = [](uint32_t c, uint32_t a) {
    const uint32_t t = c * a;
    return (t + (t >> 8) + 0x80) >> 8;
  };
  for (int y = 0; y < h; ++y) {
    const uint8_t* rgb = b.Picture.constScanLine(y);
    const uint8_t* alpha = b.Alpha.constScanLine(y);
    auto* out = reinterpret_cast<uint32_t*>(shown.scanLine(y));
    for (int x = 0; x < w; ++x, rgb += 3) {
      const uint32_t a = alpha[x];
      out[x] = a << 24 | mul(rgb[0], a) << 16 | mul(rgb[1], a) << 8 | mul(rgb[2], a);
    }
  }
  return shown;
}

}  // namespace

int32_t ObjectLayer::AddBitmap(LayerBitmap bitmap) {
  bitmaps_.push_back(std::move(bitmap));
  shown_.emplace_back();
  return int32_t(bitmaps_.size() - 1);
}

void ObjectLayer::SetBitmaps(std::vector<LayerBitmap> bitmaps) {
  bitmaps_ = std::move(bitmaps);
  shown_.assign(bitmaps_.size(), ShownBitmap{});
  Changed(kEverywhere);
}

void ObjectLayer::DropUnusedBitmaps() {
  std::vector<bool> used(bitmaps_.size(), false);
  auto mark = [&](const LayerObject& o) {
    if (o.BitmapIndex >= 0 && size_t(o.BitmapIndex) < used.size()) used[size_t(o.BitmapIndex)] = true;
  };
  mark(template_);
  ForEach([&](const LayerObject& o, uint8_t, int32_t) {
    if (o.Kind == ObjectKind::Bitmap) mark(o);
  });
  for (size_t k = 0; k < bitmaps_.size(); ++k)
    if (!used[k]) {
      bitmaps_[k] = LayerBitmap{};
      shown_[k] = ShownBitmap{};
    }
}

const QImage* ObjectLayer::Shown(int32_t index) const {
  if (index < 0 || size_t(index) >= bitmaps_.size()) return nullptr;
  ShownBitmap& s = shown_[size_t(index)];
  if (!s.made) {
    s.image = Composite(bitmaps_[size_t(index)]);
    s.made = true;
  }
  return &s.image;
}

QSizeF ObjectLayer::NaturalTextSize(int32_t id, const QFont& font, const QString& text) const {
  // A stretched text's size is that of all of it: measured once for each
  // text and font, not at every paint.
  const QString key = font.key();
  auto it = naturalSizes_.find(id);
  if (it != naturalSizes_.end() && it->second.text == text && it->second.font == key) return it->second.size;
  if (naturalSizes_.size() >= 256) naturalSizes_.clear();
  const QSizeF size = boxtext::NaturalSize(font, text);
  naturalSizes_[id] = NaturalText{text, key, size};
  return size;
}

// ---- Painting ----------------------------------------------------------------------

QRect ObjectLayer::PaintBounds(const LayerObject& o, double scale, QPointF offset) {
  const QRect f = Footprint(o);
  // Picture pixel edges to viewport pixels. The footprint holds half the
  // pen and the arrow heads at their picture size; what keeps a least size
  // on the screen (a pen of one pixel, heads of a thin pen, grips) reaches
  // a fixed number of viewport pixels further at any zoom.
  const double slack = kViewportReach;
  const double x0 = f.left() * scale + offset.x() - slack, y0 = f.top() * scale + offset.y() - slack;
  const double x1 = (f.right() + 1.0) * scale + offset.x() + slack;
  const double y1 = (f.bottom() + 1.0) * scale + offset.y() + slack;
  auto fit = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
  return QRect(QPoint(fit(std::floor(x0)), fit(std::floor(y0))), QPoint(fit(std::ceil(x1)), fit(std::ceil(y1))));
}

namespace {

// A filled triangle at `at` on the line coming from `from`: its tip at the
// point (Arrow) or pointing on beyond it (OutArrow), `length` along the line
// and `width` across.
void PaintShape(QPainter& painter, ObjectShape shape, QPointF at, QPointF from, double length, double width) {
  if (shape == ObjectShape::None) return;
  const QPointF d = at - from;
  const double len = std::hypot(d.x(), d.y());
  if (len <= 0) return;
  const QPointF u = d / len, n(-u.y(), u.x());
  const QPointF tip = shape == ObjectShape::Arrow ? at : at + u * length;
  const QPointF base = tip - u * length;
  QPolygonF head;
  head << tip << base + n * (width / 2) << base - n * (width / 2);
  painter.save();
  painter.setBrush(painter.pen().color());
  painter.drawPolygon(head);
  painter.restore();
}

// Windows' pen styles as Qt draws them; "inside frame" is solid.
QPen ObjectPen(const LayerObject& o, double scale) {
  QPen pen(QColor::fromRgb(o.PenColor));
  pen.setStyle(o.PenInsideFrame ? Qt::SolidLine : o.PenStyle);
  pen.setWidthF(std::max(1.0, std::clamp(o.PenWidth, 1, kMaxPen) * scale));
  return pen;
}

QBrush ObjectBrush(const LayerObject& o) {
  return o.BrushStyle == Qt::NoBrush ? QBrush() : QBrush(QColor::fromRgb(o.BrushColor), o.BrushStyle);
}

// A polyline's corners on the object's own rectangle, one at a time: a
// polyline of millions of points is walked, never copied.
template <class F>
void ForEachCorner(const LayerObject& o, F&& f) {
  const ObjectDetails& d = *o.Details;
  const double bx = d.PolyBase[0], by = d.PolyBase[1];
  const double bw = double(d.PolyBase[2]) - bx, bh = double(d.PolyBase[3]) - by;
  const double fx = bw != 0 ? o.Width / bw : 1.0, fy = bh != 0 ? o.Height / bh : 1.0;
  for (const QPoint& p : d.Points) f(QPointF(o.Left + (p.x() - bx) * fx, o.Top + (p.y() - by) * fy));
}

// Corners a polyline hands the painter at a time at most: the pieces join
// end to start.
constexpr qsizetype kPolylinePiece = qsizetype(1) << 16;

// Segments of a thin polyline drawn lately, by a hash of their ends: a
// slot may be taken by another segment, which only means that a copy is
// drawn again.
constexpr size_t kSegmentSlots = size_t(1) << 16;
struct DrawnSegment {
  QPointF a, b;
  bool taken = false;
};
size_t SegmentHash(QPointF a, QPointF b) {
  const double v[4] = {a.x(), a.y(), b.x(), b.y()};
  uint64_t h = 1469598103934665603ull;
  for (double d : v) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    h = (h ^ u) * 1099511628211ull;
    h ^= h >> 29;
  }
  return size_t(h);
}

// A polyline drawn as far as it can show in `visible` (painter
// coordinates): only the runs of segments that may reach into it, a
// corner that repeats the one before left out, so that a polyline costs
// what shows of it, not how many points it has. A segment left out lies
// further from `visible` than its pen reaches, so what shows is drawn as
// the whole polyline draws it; dashes go on across what is left out. A
// thin solid pen draws a segment that it drew lately (a polyline going to
// and fro over the same path) once: the same pixels again change nothing.
template <class Map>
void PaintPolyline(QPainter& painter, const LayerObject& o, const Map& centre, QRectF visible) {
  QPen pen = painter.pen();
  const double width = std::max(1.0, pen.widthF());
  const bool dashed = pen.style() != Qt::SolidLine;
  // As many slots as the polyline has segments, up to the most.
  std::vector<DrawnSegment> drawn;
  if (!dashed && pen.widthF() <= 1.0 && pen.color().alpha() == 255 && o.Details->Points.size() > 2)
    drawn.resize(std::min(kSegmentSlots, o.Details->Points.size()));
  visible.adjust(-width - 2, -width - 2, width + 2, width + 2);
  QPolygonF run;
  double along = 0, runStart = 0;
  auto flush = [&] {
    if (run.size() >= 2) {
      if (dashed) {
        pen.setDashOffset(runStart / width);
        painter.setPen(pen);
      }
      painter.drawPolyline(run);
    }
    run.clear();
  };
  bool first = true;
  QPointF last;
  size_t count = 0;
  const size_t total = o.Details->Points.size();
  // The last two segments looked at: a polyline going to and fro repeats
  // them, and is passed over without a look at the drawn ones.
  QPointF recent[2][2];
  int recentCount = 0;
  ForEachCorner(o, [&](QPointF corner) {
    const QPointF p = centre(corner.x(), corner.y());
    ++count;
    if (first) {
      first = false;
      last = p;
      return;
    }
    // A corner that repeats the one before adds nothing to a run.
    if (p.x() == last.x() && p.y() == last.y() && run.size() >= 2) return;
    if (!drawn.empty() && count < total) {
      bool again = false;
      for (int k = 0; k < recentCount && !again; ++k)
        again = recent[k][0].x() == last.x() && recent[k][0].y() == last.y() && recent[k][1].x() == p.x() &&
                recent[k][1].y() == p.y();
      if (again) {
        flush();
        last = p;
        return;
      }
      recent[1][0] = recent[0][0], recent[1][1] = recent[0][1];
      recent[0][0] = last, recent[0][1] = p;
      recentCount = std::min(recentCount + 1, 2);
    }
    const QRectF span = QRectF(last, p).normalized();
    bool reaches = span.left() <= visible.right() && span.right() >= visible.left() &&
                   span.top() <= visible.bottom() && span.bottom() >= visible.top();
    // The last segment is always drawn: the polyline's end looks as it does.
    if (reaches && !drawn.empty() && p != last && count < total) {
      DrawnSegment& slot = drawn[SegmentHash(last, p) % drawn.size()];
      if (slot.taken && slot.a == last && slot.b == p) {
        reaches = false;
      } else {
        slot = {last, p, true};
      }
    }
    if (!reaches) {
      flush();
    } else if (run.isEmpty()) {
      run << last << p;
      runStart = along;
    } else if (p != run.back() || run.size() < 2) {
      run << p;
      if (run.size() >= kPolylinePiece) {
        flush();
        run << p;
        runStart = along + std::hypot(p.x() - last.x(), p.y() - last.y());
      }
    }
    if (dashed) along += std::hypot(p.x() - last.x(), p.y() - last.y());
    last = p;
  });
  flush();
  // A single corner draws as the painter draws one.
  if (count == 1 && visible.contains(last)) painter.drawPolyline(&last, 1);
}

double SegmentDistance(QPointF p, QPointF a, QPointF b) {
  const QPointF d = b - a;
  const double l2 = d.x() * d.x() + d.y() * d.y();
  const double t = l2 > 0 ? std::clamp(((p - a).x() * d.x() + (p - a).y() * d.y()) / l2, 0.0, 1.0) : 0.0;
  const QPointF q = a + d * t - p;
  return std::hypot(q.x(), q.y());
}

}  // namespace

// Draws one figure; points map through `centre` (picture to painter), sizes
// grow by `scale`; a text lays out only what the painter's clip shows.
template <class Map>
static void PaintFigure(QPainter& painter, const LayerObject& o, int32_t id, double scale, const Map& centre,
                        const ObjectLayer& layer, const QImage* shown) {
  painter.setPen(ObjectPen(o, scale));
  painter.setBrush(ObjectBrush(o));
  const QPointF a = centre(o.Left, o.Top);
  const QPointF b = centre(double(o.Left) + o.Width, double(o.Top) + o.Height);
  QRectF box = QRectF(a, b).normalized();
  if (o.PenInsideFrame) {
    const double inset = std::max(1.0, std::clamp(o.PenWidth, 1, kMaxPen) * scale) / 2;
    box.adjust(inset, inset, -inset, -inset);
  }
  const bool sized = o.ShapeWidth > 0 && o.ShapeHeight > 0;
  const double headLength = sized ? std::min(o.ShapeHeight, kMaxPen) * scale
                                  : kArrowSize * std::max(1.0, std::clamp(o.PenWidth, 1, kMaxPen) * scale);
  const double headWidth = sized ? std::min(o.ShapeWidth, kMaxPen) * scale : headLength;
  switch (o.Kind) {
    case ObjectKind::Line:
    case ObjectKind::Ruler: {
      painter.drawLine(a, b);
      PaintShape(painter, o.BeginShape, a, b, headLength, headWidth);
      PaintShape(painter, o.EndShape, b, a, headLength, headWidth);
      if (o.Kind == ObjectKind::Ruler) {
        const QString text = layer.RulerText(std::hypot(double(o.Width), double(o.Height)), o.Unit);
        QFont font = o.Details->HasFont ? o.Details->Font : QFont();
        font.setPixelSize(std::max(1, int(std::lround(kRulerTextHeight * scale))));
        painter.setFont(font);
        // Beside the line's middle, on its upper side.
        const QPointF mid = (a + b) / 2;
        const QRectF room(mid.x() - 1e4, mid.y() - (kRulerTextHeight + 2) * scale - 1e4, 2e4, 1e4);
        painter.drawText(room, Qt::AlignHCenter | Qt::AlignBottom, text);
      }
      break;
    }
    case ObjectKind::Box: painter.drawRect(box); break;
    case ObjectKind::Ellipse: painter.drawEllipse(box); break;
    case ObjectKind::Arc: {
      const int start = int(std::lround(o.StartAngle * 180 / M_PI * 16));
      const int end = int(std::lround(o.EndAngle * 180 / M_PI * 16));
      painter.drawArc(box, start, end - start);
      break;
    }
    case ObjectKind::Polyline:
      PaintPolyline(painter, o, centre, painter.hasClipping() ? painter.clipBoundingRect() : QRectF(-1e9, -1e9, 2e9, 2e9));
      break;
    case ObjectKind::Bitmap:
      if (shown && !shown->isNull()) painter.drawImage(box, *shown);
      break;
    case ObjectKind::Text: {
      const ObjectDetails& d = *o.Details;
      if (o.BrushStyle != Qt::NoBrush) painter.fillRect(box, ObjectBrush(o));
      painter.save();
      painter.translate(box.center());
      painter.rotate(-d.FontAngle);
      const QRectF local(-box.width() / 2, -box.height() / 2, box.width(), box.height());
      const Qt::Alignment align = o.Align == TextAlignment::Right    ? Qt::AlignRight
                                  : o.Align == TextAlignment::Centre ? Qt::AlignHCenter
                                                                     : Qt::AlignLeft;
      QFont font = d.HasFont ? d.Font : QFont();
      painter.setPen(QColor::fromRgb(o.PenColor));
      if (d.FontStretch) {
        // The text at a large size, then scaled into the box.
        font.setPixelSize(100);
        painter.setFont(font);
        const QSizeF need = layer.NaturalTextSize(id, font, d.Text);
        if (need.width() > 0 && need.height() > 0 && local.width() > 0 && local.height() > 0) {
          painter.translate(local.topLeft());
          painter.scale(local.width() / need.width(), local.height() / need.height());
          boxtext::Draw(painter, QRectF(QPointF(0, 0), need), Qt::AlignLeft, false, d.Text, painter.clipBoundingRect());
        }
      } else {
        const int pixels = font.pixelSize() > 0 ? font.pixelSize() : kRulerTextHeight;
        font.setPixelSize(std::max(1, int(std::lround(pixels * scale))));
        painter.setFont(font);
        painter.setClipRect(local, Qt::IntersectClip);
        boxtext::Draw(painter, local, align, true, d.Text, painter.clipBoundingRect());
      }
      painter.restore();
      break;
    }
  }
}

namespace {

// The last figure of each look seen, by a hash of the look: a slot may be
// taken by another look, which only means that a copy is drawn again.
constexpr size_t kLookSlots = 4096;

// A picture rectangle that holds every object whose paint bounds at that
// mapping touch the viewport rectangle `clip`.
QRect PictureAreaOf(const QRect& clip, double scale, QPointF offset) {
  const double reach = ObjectLayer::kViewportReach;
  auto fit = [](double v) { return int(std::clamp(v, double(INT32_MIN / 2), double(INT32_MAX / 2))); };
  return QRect(QPoint(fit(std::floor((clip.left() - reach - offset.x()) / scale) - 1),
                      fit(std::floor((clip.top() - reach - offset.y()) / scale) - 1)),
               QPoint(fit(std::ceil((clip.right() + 1 + reach - offset.x()) / scale) + 1),
                      fit(std::ceil((clip.bottom() + 1 + reach - offset.y()) / scale) + 1)));
}

}  // namespace

ObjectLayer::PaintJob::PaintJob(const ObjectLayer& layer, double scale, QPointF offset, const QRect& clip, bool grips,
                                const Which& which)
    : layer_(layer), scale_(scale), offset_(offset), clip_(clip), grips_(grips) {
  if (clip.isEmpty() || layer.count_ == 0 || !(scale > 0)) return;
  std::vector<int32_t> candidates;
  layer.Candidates(PictureAreaOf(clip, scale, offset), candidates);
  // From the front back, so that of the copies of one figure the last one
  // is kept.
  std::vector<Look> seen;
  if (candidates.size() > 1) seen.resize(kLookSlots);
  std::vector<bool> taken(seen.size(), false);
  const bool anySelected = grips && !layer.selected_.empty();
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    const LayerObject& o = *layer.Find(*it);
    if (!(o.Style & osVisible) || (which && !which(o)) || !PaintBounds(o, scale, offset).intersects(clip)) continue;
    const bool grip = anySelected && (o.Style & osSelectable) && layer.IsSelObject(*it);
    if (!seen.empty() && !grip && Overwrites(o)) {
      const Look look(o);
      const size_t slot = look.Hash() % kLookSlots;
      if (taken[slot] && seen[slot] == look) continue;
      seen[slot] = look;
      taken[slot] = true;
    }
    ids_.push_back(*it);
  }
  std::reverse(ids_.begin(), ids_.end());
}

bool ObjectLayer::PaintJob::Run(QPainter& painter, const QDeadlineTimer& deadline) {
  if (Done()) return true;
  // The deadline is looked at only after this many figures, and then
  // every so many.
  constexpr size_t kFirstLook = 4096, kLookEvery = 64;
  painter.save();
  painter.setClipRect(clip_, Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const double scale = scale_;
  const QPointF offset = offset_;
  auto centre = [&](double x, double y) { return QPointF((x + 0.5) * scale + offset.x(), (y + 0.5) * scale + offset.y()); };
  size_t drawn = 0;
  while (next_ < ids_.size()) {
    if (drawn >= kFirstLook && drawn % kLookEvery == 0 && deadline.hasExpired()) break;
    const int32_t id = ids_[next_++];
    const LayerObject* found = layer_.Find(id);
    if (!found || !(found->Style & osVisible)) continue;
    const LayerObject& o = *found;
    // A text may take a millisecond to lay out: after each one the
    // deadline is looked at, or thousands of them hold the first paint.
    if (o.Kind == ObjectKind::Text && drawn > 0 && deadline.hasExpired()) {
      --next_;
      break;
    }
    const QImage* shown = o.Kind == ObjectKind::Bitmap ? layer_.Shown(o.BitmapIndex) : nullptr;
    PaintFigure(painter, o, id, scale, centre, layer_, shown);
    ++drawn;
    // Grips only on what the user may select: the warp's own objects are
    // selected without showing it.
    if (grips_ && (o.Style & osSelectable) && layer_.IsSelObject(id)) {
      const QPointF a = centre(o.Left, o.Top);
      const QPointF b = centre(double(o.Left) + o.Width, double(o.Top) + o.Height);
      painter.save();
      painter.setPen(QPen(Qt::black, 0));
      painter.setBrush(Qt::white);
      for (const QPointF& p : {a, b, QPointF(a.x(), b.y()), QPointF(b.x(), a.y())})
        painter.drawRect(QRectF(p - QPointF(kGrip, kGrip), p + QPointF(kGrip, kGrip)));
      painter.restore();
    }
  }
  layer_.figuresPainted_ += drawn;
  painter.restore();
  return Done();
}

void ObjectLayer::Paint(QPainter& painter, double scale, QPointF offset, const QRect& clip, bool grips) const {
  PaintJob(*this, scale, offset, clip, grips).Run(painter);
}

void ObjectLayer::Render(QPainter& painter, QSize pictureSize, const Which& which) const {
  PaintJob(*this, 1.0, QPointF(0, 0), QRect(QPoint(0, 0), pictureSize), false, which).Run(painter);
}

bool ObjectLayer::HitObject(const LayerObject& o, QPointF p, double tolerance) const {
  const double reach = tolerance + std::clamp(o.PenWidth, 1, kMaxPen) / 2.0;
  const QPointF a(o.Left, o.Top), b(double(o.Left) + o.Width, double(o.Top) + o.Height);
  const QRectF box = QRectF(a, b).normalized();
  switch (o.Kind) {
    case ObjectKind::Line:
    case ObjectKind::Ruler: return SegmentDistance(p, a, b) <= reach;
    case ObjectKind::Polyline: {
      bool hit = false, first = true;
      QPointF last;
      size_t count = 0;
      ForEachCorner(o, [&](QPointF c) {
        ++count;
        if (!hit && !first) hit = SegmentDistance(p, last, c) <= reach;
        first = false;
        last = c;
      });
      return hit || (count == 1 && SegmentDistance(p, last, last) <= reach);
    }
    case ObjectKind::Text:
    case ObjectKind::Bitmap: return box.adjusted(-reach, -reach, reach, reach).contains(p);
    case ObjectKind::Box: {
      if (!box.adjusted(-reach, -reach, reach, reach).contains(p)) return false;
      return o.BrushStyle != Qt::NoBrush || !box.adjusted(reach, reach, -reach, -reach).contains(p);
    }
    case ObjectKind::Ellipse:
    case ObjectKind::Arc: {
      const double rx = box.width() / 2, ry = box.height() / 2;
      const QPointF d = p - box.center();
      // Distance from the outline, roughly: the radius through p against p's.
      const double r = std::hypot(d.x(), d.y());
      if (rx <= 0 || ry <= 0) return box.adjusted(-reach, -reach, reach, reach).contains(p);
      const double t = std::atan2(d.y() / ry, d.x() / rx);
      const double edge = std::hypot(rx * std::cos(t), ry * std::sin(t));
      if (o.Kind == ObjectKind::Ellipse && o.BrushStyle != Qt::NoBrush && r <= edge) return true;
      return std::abs(r - edge) <= reach;
    }
  }
  return false;
}

int32_t ObjectLayer::ObjectAt(QPointF p, double tolerance) const {
  // Only the objects near p: a footprint holds the figure and half its pen.
  auto fit = [](double v) { return int(std::clamp(v, double(INT32_MIN / 2), double(INT32_MAX / 2))); };
  const QRect area(QPoint(fit(std::floor(p.x() - tolerance) - 1), fit(std::floor(p.y() - tolerance) - 1)),
                   QPoint(fit(std::ceil(p.x() + tolerance) + 1), fit(std::ceil(p.y() + tolerance) + 1)));
  std::vector<int32_t> near;
  Candidates(area, near);
  for (auto it = near.rbegin(); it != near.rend(); ++it) {
    const LayerObject& o = *Find(*it);
    if ((o.Style & (osVisible | osSelectable)) == (osVisible | osSelectable) && HitObject(o, p, tolerance)) return *it;
  }
  return -1;
}
