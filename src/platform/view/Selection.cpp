// The selection mask with its shapes, polygons and outline, and the magic
// wand.
#include "platform/view/Selection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <tuple>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "platform/Plane.h"
#include "platform/imagefile/ImageFile.h"

namespace {

// Shape corners from a drag that left the picture far behind still make a
// sane shape; beyond this the arithmetic of the ellipse would lose its way.
constexpr int kCoordLimit = 1 << 24;

int ClampCoord(int v) { return std::clamp(v, -kCoordLimit, kCoordLimit); }

// Appends one polygon of n points (point(i) gives x and y) to `to`, after a
// break when `to` holds one already: each point held to the picture, none
// repeating the one before it, and the last not repeating the first.
template <class PointAt>
void AppendPolygon(std::vector<int32_t>& to, int width, int height, size_t n, PointAt point) {
  if (n == 0) return;
  if (!to.empty()) to.insert(to.end(), {Selection::kPolygonBreak, Selection::kPolygonBreak});
  const size_t first = to.size();
  for (size_t i = 0; i < n; ++i) {
    const auto [px, py] = point(i);
    const int32_t x = std::clamp(int32_t(px), 0, width - 1), y = std::clamp(int32_t(py), 0, height - 1);
    if (to.size() > first && to[to.size() - 2] == x && to.back() == y) continue;
    to.insert(to.end(), {x, y});
  }
  while (to.size() - first >= 4 && to[to.size() - 2] == to[first] && to.back() == to[first + 1])
    to.resize(to.size() - 2);
}

}  // namespace

void Selection::Reset(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  // Fresh zeroed memory: a large picture's mask costs nothing until used.
  // The old one goes on the background thread: a picture's new size (a
  // resize) waits for nothing to be unmapped.
  pixelmem::Block old = std::exchange(mask_, pixelmem::Block(size_t(width_) * size_t(height_)));
  old.FreeLater();
  empty_ = true;
  x1_ = y1_ = 0;
  x2_ = y2_ = -1;
  NoPolygons();
}

QRect Selection::Bounds() const {
  if (empty_) return QRect();
  return QRect(QPoint(x1_, y1_), QPoint(x2_, y2_));
}

bool Selection::Contains(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  return Row(y)[x] != 0;
}

int64_t Selection::CountSelected() const {
  int64_t n = 0;
  for (uint8_t v : mask_) n += v != 0;
  return n;
}

void Selection::Clear() {
  // Nothing is selected outside the bounds: only their rows need clearing.
  for (int y = std::max(y1_, 0); !empty_ && y <= y2_; ++y) std::memset(Row(y) + x1_, 0, size_t(x2_ - x1_ + 1));
  empty_ = true;
  x1_ = y1_ = 0;
  x2_ = y2_ = -1;
  NoPolygons();
}

void Selection::SelectAll() { SetRect(QPoint(0, 0), QPoint(width_ - 1, height_ - 1)); }

void Selection::Invert() {
  for (uint8_t& v : mask_) v = v ? 0 : 255;
  UpdateBounds();
}

bool Selection::Unite(const Selection& other) {
  if (other.width_ != width_ || other.height_ != height_) return false;
  if (other.empty_) return true;
  // Both sets of polygons as they stand before the pixels meet. When either
  // cannot be traced now, the union's outlines are traced when asked for,
  // so that only what needs the polygons pays for them.
  const bool traced = TracePolygons() && other.TracePolygons();
  for (int y = other.y1_; y <= other.y2_; ++y) {
    const uint8_t* from = other.Row(y);
    uint8_t* to = Row(y);
    for (int x = other.x1_; x <= other.x2_; ++x) to[x] |= from[x];
  }
  FindBounds(empty_ ? other.Bounds() : other.Bounds() | Bounds());
  if (!traced) {
    TraceLater();
    return true;
  }
  if (!polygons_.empty()) polygons_.insert(polygons_.end(), {kPolygonBreak, kPolygonBreak});
  polygons_.insert(polygons_.end(), other.polygons_.begin(), other.polygons_.end());
  return true;
}

void Selection::UpdateBounds() { UpdateBounds(QRect(0, 0, width_, height_)); }

void Selection::UpdateBounds(QRect area) {
  FindBounds(area);
  TraceLater();
}

void Selection::NoPolygons() {
  polygons_.clear();
  traceDue_ = false;
}

void Selection::TraceLater() {
  polygons_.clear();
  traceDue_ = !empty_;
}

const std::vector<int32_t>& Selection::PolygonPoints() const {
  TracePolygons();
  return polygons_;
}

namespace {

std::atomic<bool> failTracesForTesting{false};

// The bytes cv::findContours and the polygons made from it can hold for
// the mask within `bounds`, from what the mask there can give them. The
// tracer copies the area with a border of one pixel and stores every point
// and outline it finds; its outlines are then copied out, and their points
// again into the polygons. Each point a trace passes sweeps at least one
// unselected neighbour of its pixel that no other pass sweeps, so the
// points are no more than the pairs of neighbours (of eight) that differ.
// An outline goes round a region (selected pixels joined through any of
// their eight neighbours) or a hole (unselected ones joined through their
// four sides): the top row of each holds a run with nothing of its own
// kind above it, which is what is counted.
int64_t TraceBytes(const uint8_t* mask, int stride, QRect bounds) {
  const int w = bounds.width();
  // Rows with a border of unselected pixels, levels as 0 or 1, and how
  // many selected pixels the row above has before each column.
  std::vector<uint8_t> above(size_t(w) + 2, 0), row(size_t(w) + 2, 0);
  std::vector<int32_t> aboveBefore(size_t(w) + 3, 0);
  int64_t pairs = 0, outlines = 0;
  for (int y = bounds.top(); y <= bounds.bottom() + 1; ++y) {
    if (y <= bounds.bottom()) {
      const uint8_t* from = mask + int64_t(y) * stride + bounds.left();
      for (int x = 0; x < w; ++x) row[size_t(x) + 1] = from[x] != 0;
    } else {
      std::fill(row.begin(), row.end(), uint8_t(0));
    }
    const uint8_t* a = above.data();
    const uint8_t* r = row.data();
    int32_t* before = aboveBefore.data();
    for (int x = 0; x <= w + 1; ++x) before[x + 1] = before[x] + a[x];
    for (int x = 0; x <= w; ++x)
      pairs += (r[x] ^ r[x + 1]) + (a[x] ^ r[x]) + (a[x] ^ r[x + 1]) + (a[x + 1] ^ r[x]);
    pairs += a[w + 1] ^ r[w + 1];
    // The runs of the row, the border's included.
    for (int first = 0, x = 1; x <= w + 2; ++x) {
      if (x <= w + 1 && r[x] == r[first]) continue;
      const int last = x - 1;
      if (r[first]) {
        const int from = std::max(first - 1, 0), to = std::min(last + 1, w + 1);
        outlines += before[to + 1] == before[from];
      } else {
        outlines += before[last + 1] - before[first] == last - first + 1;
      }
      first = x;
    }
    std::swap(above, row);
  }
  // Per point: the tracer's store, its outline's copy and the polygons;
  // per outline: the headers and blocks of each; and the first block of the
  // tracer's store, which it takes whole.
  constexpr int64_t kBytesPerPoint = 3 * int64_t(sizeof(cv::Point));
  constexpr int64_t kBytesPerOutline = 512;
  constexpr int64_t kStoreBlockBytes = 64 << 10;
  const int64_t border = (int64_t(w) + 2) * (int64_t(bounds.height()) + 2);
  return border + pairs * kBytesPerPoint + outlines * kBytesPerOutline + kStoreBlockBytes;
}

}  // namespace

void Selection::FailTracesForTesting(bool fail) { failTracesForTesting.store(fail); }

bool Selection::TracePolygons() const {
  if (!traceDue_) return true;
  polygons_.clear();
  const QRect bounds = Bounds();
  if (!imagefile::FitsMemoryBudget(TraceBytes(mask_.data(), width_, bounds))) return false;
  try {
    if (failTracesForTesting.load()) throw std::bad_alloc();
    // Only the bounds are traced: nothing is selected outside them. A plain
    // list of outlines: building the tracer's tree of regions and holes
    // costs time that grows with the square of the outlines (minutes for
    // the noise a global wand can pick), the list only in step with them.
    const cv::Mat whole(height_, width_, CV_8UC1, const_cast<uint8_t*>(mask_.data()), size_t(width_));
    std::vector<std::vector<cv::Point>> outlines;
    cv::findContours(whole(cv::Rect(x1_, y1_, x2_ - x1_ + 1, y2_ - y1_ + 1)), outlines, cv::RETR_LIST,
                     cv::CHAIN_APPROX_SIMPLE, cv::Point(x1_, y1_));
    // In the order of their first points, row by row, whatever order the
    // tracer found them in. No two begin at one pixel: a region's outline
    // begins on its top row, a hole's below a row of the region around it.
    std::vector<size_t> order(outlines.size());
    size_t points = 0;
    for (size_t i = 0; i < order.size(); ++i) order[i] = i, points += outlines[i].size();
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const cv::Point pa = outlines[a][0], pb = outlines[b][0];
      return std::tie(pa.y, pa.x) < std::tie(pb.y, pb.x);
    });
    polygons_.reserve(2 * (points + outlines.size()));
    for (size_t id : order) {
      const std::vector<cv::Point>& outline = outlines[id];
      AppendPolygon(polygons_, width_, height_, outline.size(),
                    [&](size_t i) { return std::pair(outline[i].x, outline[i].y); });
    }
  } catch (const std::bad_alloc&) {
    std::vector<int32_t>().swap(polygons_);
    return false;
  } catch (const cv::Exception&) {
    // What fails in the tracer is its memory: it takes any mask.
    std::vector<int32_t>().swap(polygons_);
    return false;
  }
  traceDue_ = false;
  return true;
}

void Selection::FindBounds(QRect area) {
  area &= QRect(0, 0, width_, height_);
  empty_ = true;
  x1_ = y1_ = 0;
  x2_ = y2_ = -1;
  int left = width_, right = -1, top = -1, bottom = -1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const uint8_t* row = Row(y) + area.left();
    const uint8_t* end = row + area.width();
    const uint8_t* first = std::find_if(row, end, [](uint8_t v) { return v != 0; });
    if (first == end) continue;
    const uint8_t* last = end - 1;
    while (*last == 0) --last;
    left = std::min(left, area.left() + int(first - row));
    right = std::max(right, area.left() + int(last - row));
    if (top < 0) top = y;
    bottom = y;
  }
  if (top < 0) return;
  empty_ = false;
  x1_ = left;
  x2_ = right;
  y1_ = top;
  y2_ = bottom;
}

void Selection::BeginShape(Combine how) {
  shapeReached_ = false;
  if (how == Combine::Replace) std::fill(mask_.begin(), mask_.end(), uint8_t(0));
  // What cannot be traced now stays due: its trace then takes the shape's
  // pixels in too.
  if (how == Combine::Add) TracePolygons();
}

void Selection::EndShape(std::vector<QPoint> corners, Combine how) {
  FindBounds(QRect(0, 0, width_, height_));
  if (empty_) {
    NoPolygons();
    return;
  }
  if (!shapeReached_) return;
  // What is left after a cut is no list of shapes any more.
  if (how == Combine::Subtract) {
    TraceLater();
    return;
  }
  if (how == Combine::Replace) NoPolygons();
  AppendPolygon(polygons_, width_, height_, corners.size(),
                [&](size_t i) { return std::pair(corners[i].x(), corners[i].y()); });
}

void Selection::ApplySpan(int y, int xa, int xb, Combine how) {
  if (y < 0 || y >= height_) return;
  xa = std::max(xa, 0);
  xb = std::min(xb, width_ - 1);
  if (xb < xa) return;
  std::memset(Row(y) + xa, how == Combine::Subtract ? 0 : 255, size_t(xb - xa + 1));
  shapeReached_ = true;
}

void Selection::SetRect(QPoint corner1, QPoint corner2, Combine how) {
  BeginShape(how);
  const int l = ClampCoord(std::min(corner1.x(), corner2.x())), r = ClampCoord(std::max(corner1.x(), corner2.x()));
  const int t = ClampCoord(std::min(corner1.y(), corner2.y())), b = ClampCoord(std::max(corner1.y(), corner2.y()));
  for (int y = std::max(t, 0); y <= std::min(b, height_ - 1); ++y) ApplySpan(y, l, r, how);
  // Down the left side first, as the outlines of pixels are traced.
  EndShape({QPoint(l, t), QPoint(l, b), QPoint(r, b), QPoint(r, t)}, how);
}

void Selection::SetEllipse(QPoint corner1, QPoint corner2, Combine how) {
  BeginShape(how);
  const int l = ClampCoord(std::min(corner1.x(), corner2.x())), r = ClampCoord(std::max(corner1.x(), corner2.x()));
  const int t = ClampCoord(std::min(corner1.y(), corner2.y())), b = ClampCoord(std::max(corner1.y(), corner2.y()));
  // In doubled coordinates every pixel centre (2x + 1) and the centre and
  // half-axes of the box (l + r + 1, r - l + 1) are whole numbers, so the
  // rows and spans come out mirror-symmetric about the centre.
  const int64_t cx2 = int64_t(l) + r + 1, cy2 = int64_t(t) + b + 1;
  const double a2 = double(int64_t(r) - l + 1), b2 = double(int64_t(b) - t + 1);
  for (int y = std::max(t, 0); y <= std::min(b, height_ - 1); ++y) {
    const int64_t dy = 2 * int64_t(y) + 1 - cy2;
    const double rest = 1.0 - (double(dy) / b2) * (double(dy) / b2);
    if (rest < 0) continue;
    // Largest |2x + 1 - cx2| on this row; it has the parity of 1 - cx2.
    int64_t d = int64_t(std::floor(a2 * std::sqrt(rest) + 1e-9));
    if ((d & 1) != ((1 - cx2) & 1)) --d;
    if (d < 0) continue;
    ApplySpan(y, int((cx2 - d - 1) / 2), int((cx2 + d - 1) / 2), how);
  }
  // The polygon runs through the centres of the outermost pixels of the box,
  // from the top down the left side first, its sides no further than a
  // quarter pixel from the curve (before the points are rounded to pixels).
  const double cx = (double(l) + r) / 2, cy = (double(t) + b) / 2, ax = (double(r) - l) / 2, ay = (double(b) - t) / 2;
  const int quarter = std::max(2, int(std::ceil(std::numbers::pi * std::sqrt(2 * std::max(ax, ay)) / 4)));
  std::vector<QPoint> corners(size_t(4 * quarter));
  for (size_t i = 0; i < corners.size(); ++i) {
    const double turn = 2 * std::numbers::pi * double(i) / double(corners.size());
    corners[i] = QPoint(int(std::lround(cx - ax * std::sin(turn))), int(std::lround(cy - ay * std::cos(turn))));
  }
  EndShape(std::move(corners), how);
}

void Selection::SetPolygon(const QPolygon& points, Combine how) {
  BeginShape(how);
  const int n = int(points.size());
  if (n == 0) {
    EndShape({}, how);
    return;
  }
  std::vector<QPoint> p(points.begin(), points.end());
  for (QPoint& q : p) q = QPoint(ClampCoord(q.x()), ClampCoord(q.y()));

  // The inside: rows sampled at pixel centres; vertices are pixel centres
  // too, so a row y crosses an edge when it lies in [min y, max y) of its ends.
  int top = p[0].y(), bottom = p[0].y();
  for (const QPoint& q : p) {
    top = std::min(top, q.y());
    bottom = std::max(bottom, q.y());
  }
  std::vector<double> xs;
  xs.reserve(size_t(n));
  for (int y = std::max(top, 0); y <= std::min(bottom, height_ - 1); ++y) {
    xs.clear();
    for (int i = 0; i < n; ++i) {
      const QPoint a = p[size_t(i)], b = p[size_t((i + 1) % n)];
      if (a.y() == b.y()) continue;
      const bool crosses = (a.y() <= y && y < b.y()) || (b.y() <= y && y < a.y());
      if (!crosses) continue;
      xs.push_back(a.x() + double(y - a.y()) * (b.x() - a.x()) / double(b.y() - a.y()));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t k = 0; k + 1 < xs.size(); k += 2)
      ApplySpan(y, int(std::ceil(xs[k] - 1e-9)), int(std::floor(xs[k + 1] + 1e-9)), how);
  }

  // The edges themselves, one pixel per step of the longer axis.
  for (int i = 0; i < n; ++i) {
    const QPoint a = p[size_t(i)], b = p[size_t((i + 1) % n)];
    const int dx = b.x() - a.x(), dy = b.y() - a.y();
    const int steps = std::max(std::abs(dx), std::abs(dy));
    if (steps == 0) {
      ApplySpan(a.y(), a.x(), a.x(), how);
      continue;
    }
    for (int s = 0; s <= steps; ++s) {
      const int x = a.x() + int(std::lround(double(dx) * s / steps));
      const int y = a.y() + int(std::lround(double(dy) * s / steps));
      ApplySpan(y, x, x, how);
    }
  }
  EndShape(std::move(p), how);
}

std::vector<QLine> Selection::Outline() const {
  std::vector<QLine> lines;
  if (empty_) return lines;
  auto at = [this](int x, int y) { return x >= 0 && y >= 0 && x < width_ && y < height_ && Row(y)[x] != 0; };
  // Horizontal edges: between rows y - 1 and y.
  for (int y = y1_; y <= y2_ + 1; ++y) {
    int start = -1;
    for (int x = x1_; x <= x2_ + 1; ++x) {
      const bool edge = x <= x2_ && at(x, y - 1) != at(x, y);
      if (edge && start < 0) start = x;
      if (!edge && start >= 0) {
        lines.emplace_back(start, y, x, y);
        start = -1;
      }
    }
  }
  // Vertical edges: between columns x - 1 and x, runs kept open per column.
  std::vector<int> open(size_t(x2_ - x1_ + 2), -1);
  for (int y = y1_; y <= y2_ + 1; ++y) {
    for (int x = x1_; x <= x2_ + 1; ++x) {
      int& start = open[size_t(x - x1_)];
      const bool edge = y <= y2_ && at(x - 1, y) != at(x, y);
      if (edge && start < 0) start = y;
      if (!edge && start >= 0) {
        lines.emplace_back(x, start, x, y);
        start = -1;
      }
    }
  }
  return lines;
}

// ---- The magic wand -----------------------------------------------------------

namespace {

constexpr uint8_t kFilled = 255;  // in the selection
constexpr uint8_t kOutside = 2;   // unselected and connected to the border

// The smallest box holding every pixel a fill reached.
struct Reach {
  int x1 = INT32_MAX, y1 = INT32_MAX, x2 = -1, y2 = -1;
  void Add(int y, int xl, int xr) {
    x1 = std::min(x1, xl), x2 = std::max(x2, xr);
    y1 = std::min(y1, y), y2 = std::max(y2, y);
  }
  QRect Box() const { return x2 < 0 ? QRect() : QRect(QPoint(x1, y1), QPoint(x2, y2)); }
};

// Every pixel of `area` that is open and 4-connected to a seed through
// open pixels gets the byte `to`, which must close it. open.Row(y) gives
// the tester of row y (its pointers worked out once a row), test(x) whether
// pixel x of it is open. Seeds that are not open are skipped. Spans are
// filled whole; the stack holds one entry per run found above or below a
// span.
template <class Open>
Reach FloodFill(Selection& mask, std::vector<QPoint>& stack, const Open& open, uint8_t to, QRect area) {
  const int left = area.left(), right = area.right();
  Reach reach;
  while (!stack.empty()) {
    const QPoint s = stack.back();
    stack.pop_back();
    const auto test = open.Row(s.y());
    if (!test(s.x())) continue;
    int xl = s.x(), xr = s.x();
    while (xl > left && test(xl - 1)) --xl;
    while (xr < right && test(xr + 1)) ++xr;
    std::memset(mask.Row(s.y()) + xl, to, size_t(xr - xl + 1));
    reach.Add(s.y(), xl, xr);
    for (int ny : {s.y() - 1, s.y() + 1}) {
      if (ny < area.top() || ny > area.bottom()) continue;
      const auto next = open.Row(ny);
      for (int x = xl; x <= xr; ++x) {
        if (!next(x)) continue;
        stack.emplace_back(x, ny);
        while (x < xr && next(x + 1)) ++x;
      }
    }
  }
  return reach;
}

// Whether a pixel's every channel lies within the tolerance of the seed's:
// each channel within [seed - tolerance, seed + tolerance] held to bytes.
struct Similar {
  const Plane& image;
  int lo[3] = {}, span[3] = {};
  bool colour;
  Similar(const Plane& img, const uint8_t* seed, int t) : image(img), colour(img.PlaneKind() == Plane::Rgb24) {
    for (int i = 0; i < (colour ? 3 : 1); ++i) {
      lo[i] = std::max(seed[i] - t, 0);
      span[i] = std::min(seed[i] + t, 255) - lo[i];
    }
  }
  bool In(int v, int i) const { return unsigned(v - lo[i]) <= unsigned(span[i]); }
  bool Row(const uint8_t* p, int x) const {
    if (!colour) return In(p[x], 0);
    p += 3 * size_t(x);
    return In(p[0], 0) && In(p[1], 1) && In(p[2], 2);
  }
};

// The wand's open pixels: not filled yet and similar to the seed.
struct OpenSimilar {
  const Similar& similar;
  Selection& sel;
  auto Row(int y) const {
    const uint8_t* m = sel.Row(y);
    const uint8_t* p = similar.image.PictureRow(y);
    return [m, p, &s = similar](int x) { return m[x] != kFilled && s.Row(p, x); };
  }
};

// The holes' open pixels: unselected and not yet reached from outside.
struct OpenUnselected {
  Selection& sel;
  auto Row(int y) const {
    const uint8_t* m = sel.Row(y);
    return [m](int x) { return m[x] == 0; };
  }
};

// Marks the pixels similar to the seed with `mark`, the others with 0.
void MarkSimilar(const Similar& similar, uint8_t mark, Selection& out) {
  const int w = out.Width(), h = out.Height();
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = similar.image.PictureRow(y);
    uint8_t* m = out.Row(y);
    for (int x = 0; x < w; ++x) m[x] = similar.Row(p, x) ? mark : 0;
  }
}

// The holes of the filled area: every unselected pixel that cannot reach
// the border of the box around the area (one pixel wider, within the
// picture) through unselected pixels is taken in.
void FillHoles(Selection& sel) {
  const QRect box = sel.Bounds().adjusted(-1, -1, 1, 1) & QRect(0, 0, sel.Width(), sel.Height());
  std::vector<QPoint> stack;
  for (int x = box.left(); x <= box.right(); ++x) {
    stack.emplace_back(x, box.top());
    stack.emplace_back(x, box.bottom());
  }
  for (int y = box.top(); y <= box.bottom(); ++y) {
    stack.emplace_back(box.left(), y);
    stack.emplace_back(box.right(), y);
  }
  FloodFill(sel, stack, OpenUnselected{sel}, kOutside, box);
  for (int y = box.top(); y <= box.bottom(); ++y) {
    uint8_t* m = sel.Row(y);
    for (int x = box.left(); x <= box.right(); ++x) m[x] = m[x] == kOutside ? 0 : kFilled;
  }
}

// 3x3 maximum over `box`, every selected pixel lying inside it: across each
// row into a scratch row, then down the columns. Outside the box (grown by
// one) nothing is selected before or after.
void MaxFilter3x3(Selection& sel, QRect box) {
  box = box.adjusted(-1, -1, 1, 1) & QRect(0, 0, sel.Width(), sel.Height());
  if (box.isEmpty()) return;
  const int x0 = box.left(), w = box.width(), y0 = box.top(), h = box.height();
  std::vector<uint8_t> across(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) {
    const uint8_t* m = sel.Row(y0 + y) + x0;
    uint8_t* a = across.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      uint8_t v = m[x];
      if (x > 0) v = std::max(v, m[x - 1]);
      if (x + 1 < w) v = std::max(v, m[x + 1]);
      a[x] = v;
    }
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* m = sel.Row(y0 + y) + x0;
    const uint8_t* mid = across.data() + size_t(y) * size_t(w);
    const uint8_t* up = y > 0 ? mid - w : mid;
    const uint8_t* down = y + 1 < h ? mid + w : mid;
    for (int x = 0; x < w; ++x) m[x] = std::max({up[x], mid[x], down[x]});
  }
}

}  // namespace

void MagicWand(const Plane& image, int x, int y, const MagicWandParams& params, Selection& result) {
  // A selection reused at the plane's size is cleared within its bounds only:
  // each fill of the automatic brush then costs its own area, not the
  // picture's.
  if (result.Width() == image.Width() && result.Height() == image.Height())
    result.Clear();
  else
    result.Reset(image.Width(), image.Height());
  if (x < 0 || y < 0 || x >= image.Width() || y >= image.Height()) return;
  const int tolerance = std::clamp(params.Tolerance, 0, 255);
  uint8_t seed[3] = {};
  std::memcpy(seed, image.PictureRow(y) + size_t(x) * size_t(image.BytesPerPixel()), size_t(image.BytesPerPixel()));
  const Similar similar(image, seed, tolerance);
  const QRect whole(0, 0, image.Width(), image.Height());

  QRect box = whole;
  if (params.WandMode == MagicWandParams::Global) {
    MarkSimilar(similar, kFilled, result);
  } else {
    // Similarity is tested as the fill goes, so only the filled area and its
    // rim are ever looked at.
    std::vector<QPoint> stack{QPoint(x, y)};
    // The holes lie inside the bounds of the fill: they stay.
    box = FloodFill(result, stack, OpenSimilar{similar, result}, kFilled, whole).Box();
    result.UpdateBounds(box);
    if (params.WandMode == MagicWandParams::Inclusive) FillHoles(result);
    if (!params.MaxFilter) return;
  }
  if (params.MaxFilter) MaxFilter3x3(result, box);
  result.UpdateBounds(box.adjusted(-1, -1, 1, 1) & whole);
}
