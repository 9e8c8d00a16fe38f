// The page view's object layer: the store, its z-order and selection, and
// the painting of its figures.
#include "platform/view/ObjectLayer.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

namespace {

const LayerObject kDefaultObject{};

// Arrow heads are this many picture pixels long and wide, scaled like pens.
constexpr double kArrowSize = 8.0;

// Grips of a selected object that the user may size or move, in viewport pixels.
constexpr int kGrip = 3;

}  // namespace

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
  // size; one pixel more covers the rounding of the mapping.
  const int reach = (o.PenWidth + 1) / 2 + 1 +
                    ((o.BeginShape != ObjectShape::None || o.EndShape != ObjectShape::None)
                         ? int(std::ceil(kArrowSize * std::max(1, o.PenWidth)))
                         : 0);
  const int64_t x0 = std::min<int64_t>(o.Left, int64_t(o.Left) + o.Width);
  const int64_t x1 = std::max<int64_t>(o.Left, int64_t(o.Left) + o.Width);
  const int64_t y0 = std::min<int64_t>(o.Top, int64_t(o.Top) + o.Height);
  const int64_t y1 = std::max<int64_t>(o.Top, int64_t(o.Top) + o.Height);
  auto fit = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  return QRect(QPoint(fit(x0 - reach), fit(y0 - reach)), QPoint(fit(x1 + reach), fit(y1 + reach)));
}

template <class Change>
void ObjectLayer::Update(int32_t id, Change&& change) {
  LayerObject* o = Find(id);
  if (!o) return;
  const QRect before = o->Style & osVisible ? Footprint(*o) : QRect();
  change(*o);
  const QRect after = o->Style & osVisible ? Footprint(*o) : QRect();
  const Batch batch(*this);
  Changed(before);
  Changed(after);
}

// ---- The store -----------------------------------------------------------------

LayerObject* ObjectLayer::Find(int32_t id) {
  const auto it = index_.find(id);
  return it == index_.end() ? nullptr : &objects_[it->second];
}

const LayerObject* ObjectLayer::Find(int32_t id) const {
  const auto it = index_.find(id);
  return it == index_.end() ? nullptr : &objects_[it->second];
}

const LayerObject* ObjectLayer::Object(int32_t id) const { return Find(id); }

const LayerObject& ObjectLayer::Get(int32_t id) const {
  const LayerObject* o = Find(id);
  return o ? *o : kDefaultObject;
}

int32_t ObjectLayer::AddNewObject() {
  const int32_t id = nextId_++;
  LayerObject o;
  o.Z = ++front_;
  index_.emplace(id, objects_.size());
  objects_.push_back(o);
  ids_.push_back(id);
  Changed(Footprint(o));
  return id;
}

bool ObjectLayer::RemoveObject(int32_t id) {
  const auto it = index_.find(id);
  if (it == index_.end()) return false;
  const size_t k = it->second;
  if (objects_[k].Style & osVisible) Changed(Footprint(objects_[k]));
  index_.erase(it);
  // The last object takes the removed one's place.
  if (k + 1 != objects_.size()) {
    objects_[k] = objects_.back();
    ids_[k] = ids_.back();
    index_[ids_[k]] = k;
  }
  objects_.pop_back();
  ids_.pop_back();
  UnSelObject(id);
  return true;
}

void ObjectLayer::RemoveAllObjects() {
  const Batch batch(*this);
  for (const LayerObject& o : objects_)
    if (o.Style & osVisible) Changed(Footprint(o));
  objects_.clear();
  ids_.clear();
  index_.clear();
  selected_.clear();
}

std::vector<int32_t> ObjectLayer::ObjectIds() const {
  std::vector<size_t> order(objects_.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [this](size_t a, size_t b) {
    return objects_[a].Z != objects_[b].Z ? objects_[a].Z < objects_[b].Z : ids_[a] < ids_[b];
  });
  std::vector<int32_t> ids;
  ids.reserve(order.size());
  for (size_t k : order) ids.push_back(ids_[k]);
  return ids;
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
  // The free field does not show.
  if (LayerObject* o = Find(id)) o->ID = value;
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

void ObjectLayer::SetObjFrontOf(int32_t id, int32_t other) {
  const LayerObject* ref = other < 0 ? nullptr : Find(other);
  if (!Find(id) || (other >= 0 && (!ref || other == id))) return;
  if (!ref) {
    Update(id, [&](LayerObject& o) { o.Z = ++front_; });
    return;
  }
  // Everything in front of the other moves one step further forward.
  const int64_t z = ref->Z;
  for (LayerObject& o : objects_)
    if (o.Z > z) ++o.Z;
  ++front_;
  Update(id, [&](LayerObject& o) { o.Z = z + 1; });
}

void ObjectLayer::SetObjBackTo(int32_t id, int32_t other) {
  const LayerObject* ref = other < 0 ? nullptr : Find(other);
  if (!Find(id) || (other >= 0 && (!ref || other == id))) return;
  if (!ref) {
    Update(id, [&](LayerObject& o) { o.Z = --back_; });
    return;
  }
  const int64_t z = ref->Z;
  for (LayerObject& o : objects_)
    if (o.Z < z) --o.Z;
  --back_;
  Update(id, [&](LayerObject& o) { o.Z = z - 1; });
}

void ObjectLayer::AddSelObject(int32_t id) {
  if (!Find(id) || !selected_.insert(id).second) return;
  Update(id, [](LayerObject&) {});
}

void ObjectLayer::UnSelObject(int32_t id) {
  if (selected_.erase(id) == 0) return;
  Update(id, [](LayerObject&) {});
}

void ObjectLayer::UnSelAllObjects() {
  const Batch batch(*this);
  const std::unordered_set<int32_t> was = std::move(selected_);
  selected_.clear();
  for (int32_t id : was) Update(id, [](LayerObject&) {});
}

bool ObjectLayer::IsSelObject(int32_t id) const { return selected_.count(id) != 0; }

void ObjectLayer::ClearObjectStyles() {
  const Batch batch(*this);
  for (LayerObject& o : objects_) {
    if (o.Style & osVisible) Changed(Footprint(o));
    o.Style = 0;
  }
}

// ---- Painting ----------------------------------------------------------------------

QRect ObjectLayer::PaintBounds(const LayerObject& o, double scale, QPointF offset) {
  const QRect f = Footprint(o);
  // Picture pixel edges to viewport pixels, a pen's width of slack included
  // in the footprint; the scaled pen may be wider than the footprint's.
  const double pen = std::max(1.0, o.PenWidth * scale);
  const double x0 = f.left() * scale + offset.x() - pen, y0 = f.top() * scale + offset.y() - pen;
  const double x1 = (f.right() + 1.0) * scale + offset.x() + pen, y1 = (f.bottom() + 1.0) * scale + offset.y() + pen;
  auto fit = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
  return QRect(QPoint(fit(std::floor(x0)), fit(std::floor(y0))), QPoint(fit(std::ceil(x1)), fit(std::ceil(y1))));
}

namespace {

void PaintArrow(QPainter& painter, QPointF tip, QPointF from, double size) {
  const QPointF d = tip - from;
  const double len = std::hypot(d.x(), d.y());
  if (len <= 0) return;
  const QPointF u = d / len, n(-u.y(), u.x());
  const QPointF base = tip - u * size;
  QPolygonF head;
  head << tip << base + n * (size / 2) << base - n * (size / 2);
  painter.save();
  painter.setBrush(painter.pen().color());
  painter.drawPolygon(head);
  painter.restore();
}

}  // namespace

void ObjectLayer::Paint(QPainter& painter, double scale, QPointF offset, const QRect& clip) const {
  std::vector<size_t> order;
  for (size_t k = 0; k < objects_.size(); ++k) {
    const LayerObject& o = objects_[k];
    if ((o.Style & osVisible) && PaintBounds(o, scale, offset).intersects(clip)) order.push_back(k);
  }
  if (order.empty()) return;
  std::sort(order.begin(), order.end(), [this](size_t a, size_t b) {
    return objects_[a].Z != objects_[b].Z ? objects_[a].Z < objects_[b].Z : ids_[a] < ids_[b];
  });
  painter.save();
  painter.setClipRect(clip);
  painter.setRenderHint(QPainter::Antialiasing, false);
  auto centre = [&](double x, double y) { return QPointF((x + 0.5) * scale + offset.x(), (y + 0.5) * scale + offset.y()); };
  for (size_t k : order) {
    const LayerObject& o = objects_[k];
    QPen pen(QColor::fromRgb(o.PenColor));
    pen.setStyle(o.PenStyle);
    pen.setWidthF(std::max(1.0, o.PenWidth * scale));
    painter.setPen(pen);
    painter.setBrush(o.BrushStyle == Qt::NoBrush ? QBrush() : QBrush(QColor::fromRgb(o.BrushColor), o.BrushStyle));
    const QPointF a = centre(o.Left, o.Top);
    const QPointF b = centre(double(o.Left) + o.Width, double(o.Top) + o.Height);
    switch (o.Kind) {
      case ObjectKind::Line: {
        painter.drawLine(a, b);
        const double head = kArrowSize * std::max(1.0, o.PenWidth * scale);
        if (o.BeginShape == ObjectShape::Arrow) PaintArrow(painter, a, b, head);
        if (o.EndShape == ObjectShape::Arrow) PaintArrow(painter, b, a, head);
        break;
      }
      case ObjectKind::Box: painter.drawRect(QRectF(a, b).normalized()); break;
      case ObjectKind::Ellipse: painter.drawEllipse(QRectF(a, b).normalized()); break;
    }
    // Grips only on what the user may select: the warp's own objects are
    // selected without showing it.
    if ((o.Style & osSelectable) && IsSelObject(ids_[k])) {
      painter.save();
      painter.setPen(QPen(Qt::black, 0));
      painter.setBrush(Qt::white);
      for (const QPointF& p : {a, b, QPointF(a.x(), b.y()), QPointF(b.x(), a.y())})
        painter.drawRect(QRectF(p - QPointF(kGrip, kGrip), p + QPointF(kGrip, kGrip)));
      painter.restore();
    }
  }
  painter.restore();
}
