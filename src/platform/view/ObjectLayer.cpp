// The page view's object layer: the store, its z-order and selection, and
// the painting of its figures.
#include "platform/view/ObjectLayer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>

#include <QPainter>
#include <QPainterPath>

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

void ObjectLayer::Modify(int32_t id, const std::function<void(LayerObject&)>& change) {
  Update(id, [&](LayerObject& o) {
    const int64_t z = o.Z;
    change(o);
    o.Z = z;
  });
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

int32_t ObjectLayer::AddNewObject() { return AddObject(LayerObject{}); }

int32_t ObjectLayer::AddObject(const LayerObject& from) {
  const int32_t id = nextId_++;
  LayerObject o = from;
  o.Z = ++front_;
  index_.emplace(id, objects_.size());
  objects_.push_back(o);
  ids_.push_back(id);
  if (o.Style & osVisible) Changed(Footprint(o));
  return id;
}

int32_t ObjectLayer::AddObjects(ObjectList&& added) {
  const int32_t first = nextId_;
  const size_t had = objects_.size();
  const Batch batch(*this);
  for (LayerObject& o : added) {
    o.Z = ++front_;
    if (o.Style & osVisible) Changed(Footprint(o));
  }
  const size_t count = added.size();
  nextId_ += int32_t(count);
  if (had < count && added.capacity() - count >= had) {
    // The list with room takes the layer's objects and puts them first, so
    // that the store keeps its drawing order.
    added.insert(added.end(), std::make_move_iterator(objects_.begin()), std::make_move_iterator(objects_.end()));
    std::rotate(added.begin(), added.begin() + ptrdiff_t(count), added.end());
    objects_ = std::move(added);
  } else {
    objects_.reserve(had + count);
    objects_.insert(objects_.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    added = {};
  }
  ids_.resize(had + count);
  std::iota(ids_.begin() + ptrdiff_t(had), ids_.end(), first);
  index_.reserve(objects_.size());
  for (size_t k = had; k < objects_.size(); ++k) index_.emplace(ids_[k], k);
  return first;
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
  selectOrder_.clear();
}

bool ObjectLayer::Behind(size_t a, size_t b) const {
  return objects_[a].Z != objects_[b].Z ? objects_[a].Z < objects_[b].Z : ids_[a] < ids_[b];
}

void ObjectLayer::BackToFront(std::vector<size_t>& order) const {
  // Objects are mostly added in front and stored as added: the store's
  // order is then already the drawing order.
  const auto behind = [this](size_t a, size_t b) { return Behind(a, b); };
  if (!std::is_sorted(order.begin(), order.end(), behind)) std::sort(order.begin(), order.end(), behind);
}

std::vector<int32_t> ObjectLayer::ObjectIds() const {
  std::vector<size_t> order(objects_.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  BackToFront(order);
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
  for (LayerObject& o : objects_) {
    if (o.Style & osVisible) Changed(Footprint(o));
    o.Style = 0;
  }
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
  for (const LayerObject& o : objects_)
    if (o.Kind == ObjectKind::Bitmap) mark(o);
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

// ---- Painting ----------------------------------------------------------------------

QRect ObjectLayer::PaintBounds(const LayerObject& o, double scale, QPointF offset) {
  const QRect f = Footprint(o);
  // Picture pixel edges to viewport pixels, a pen's width of slack included
  // in the footprint; the scaled pen may be wider than the footprint's, and
  // the grips of a selected object reach a fixed number of viewport pixels
  // beyond its corners at any zoom.
  const double pen = std::max(1.0, std::clamp(o.PenWidth, 1, kMaxPen) * scale);
  const double slack = std::max(pen, double(kGripReach));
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

// A polyline's corners on the object's own rectangle.
std::vector<QPointF> PolylineCorners(const LayerObject& o) {
  const ObjectDetails& d = *o.Details;
  const double bx = d.PolyBase[0], by = d.PolyBase[1];
  const double bw = double(d.PolyBase[2]) - bx, bh = double(d.PolyBase[3]) - by;
  const double fx = bw != 0 ? o.Width / bw : 1.0, fy = bh != 0 ? o.Height / bh : 1.0;
  std::vector<QPointF> out;
  out.reserve(d.Points.size());
  for (const QPoint& p : d.Points) out.emplace_back(o.Left + (p.x() - bx) * fx, o.Top + (p.y() - by) * fy);
  return out;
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
// grow by `scale`.
template <class Map>
static void PaintFigure(QPainter& painter, const LayerObject& o, double scale, const Map& centre,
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
    case ObjectKind::Polyline: {
      const std::vector<QPointF> corners = PolylineCorners(o);
      QPolygonF line;
      for (const QPointF& p : corners) line << centre(p.x(), p.y());
      painter.drawPolyline(line);
      break;
    }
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
      const int align = (o.Align == TextAlignment::Right    ? Qt::AlignRight
                         : o.Align == TextAlignment::Centre ? Qt::AlignHCenter
                                                            : Qt::AlignLeft) |
                        Qt::AlignTop | Qt::TextWordWrap;
      QFont font = d.HasFont ? d.Font : QFont();
      painter.setPen(QColor::fromRgb(o.PenColor));
      if (d.FontStretch) {
        // The text at a large size, then scaled into the box.
        font.setPixelSize(100);
        painter.setFont(font);
        const QRectF need = painter.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, d.Text);
        if (need.width() > 0 && need.height() > 0 && local.width() > 0 && local.height() > 0) {
          painter.translate(local.topLeft());
          painter.scale(local.width() / need.width(), local.height() / need.height());
          painter.drawText(QRectF(QPointF(0, 0), need.size()), Qt::AlignLeft | Qt::AlignTop, d.Text);
        }
      } else {
        const int pixels = font.pixelSize() > 0 ? font.pixelSize() : kRulerTextHeight;
        font.setPixelSize(std::max(1, int(std::lround(pixels * scale))));
        painter.setFont(font);
        painter.setClipRect(local, Qt::IntersectClip);
        painter.drawText(local, align, d.Text);
      }
      painter.restore();
      break;
    }
  }
}

void ObjectLayer::Paint(QPainter& painter, double scale, QPointF offset, const QRect& clip, bool grips) const {
  PaintObjects(painter, scale, offset, clip, grips, {});
}

void ObjectLayer::PaintObjects(QPainter& painter, double scale, QPointF offset, const QRect& clip, bool grips,
                               const std::function<bool(const LayerObject&)>& which) const {
  std::vector<size_t> order;
  for (size_t k = 0; k < objects_.size(); ++k) {
    const LayerObject& o = objects_[k];
    if ((o.Style & osVisible) && (!which || which(o)) && PaintBounds(o, scale, offset).intersects(clip))
      order.push_back(k);
  }
  if (order.empty()) return;
  BackToFront(order);
  painter.save();
  painter.setClipRect(clip);
  painter.setRenderHint(QPainter::Antialiasing, false);
  auto centre = [&](double x, double y) { return QPointF((x + 0.5) * scale + offset.x(), (y + 0.5) * scale + offset.y()); };
  for (size_t k : order) {
    const LayerObject& o = objects_[k];
    const QImage* shown = o.Kind == ObjectKind::Bitmap ? Shown(o.BitmapIndex) : nullptr;
    PaintFigure(painter, o, scale, centre, *this, shown);
    // Grips only on what the user may select: the warp's own objects are
    // selected without showing it.
    if (grips && (o.Style & osSelectable) && IsSelObject(ids_[k])) {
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
  painter.restore();
}

void ObjectLayer::Render(QPainter& painter, QSize pictureSize, const std::function<bool(const LayerObject&)>& which) const {
  PaintObjects(painter, 1.0, QPointF(0, 0), QRect(QPoint(0, 0), pictureSize), false, which);
}

bool ObjectLayer::HitObject(const LayerObject& o, QPointF p, double tolerance) const {
  const double reach = tolerance + std::clamp(o.PenWidth, 1, kMaxPen) / 2.0;
  const QPointF a(o.Left, o.Top), b(double(o.Left) + o.Width, double(o.Top) + o.Height);
  const QRectF box = QRectF(a, b).normalized();
  switch (o.Kind) {
    case ObjectKind::Line:
    case ObjectKind::Ruler: return SegmentDistance(p, a, b) <= reach;
    case ObjectKind::Polyline: {
      const std::vector<QPointF> c = PolylineCorners(o);
      for (size_t i = 0; i + 1 < c.size(); ++i)
        if (SegmentDistance(p, c[i], c[i + 1]) <= reach) return true;
      return c.size() == 1 && SegmentDistance(p, c[0], c[0]) <= reach;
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
  int32_t best = -1;
  int64_t bestZ = INT64_MIN;
  for (size_t k = 0; k < objects_.size(); ++k) {
    const LayerObject& o = objects_[k];
    if ((o.Style & (osVisible | osSelectable)) != (osVisible | osSelectable) || o.Z < bestZ) continue;
    if (HitObject(o, p, tolerance)) {
      best = ids_[k];
      bestZ = o.Z;
    }
  }
  return best;
}
