// The footprint drawers: what one dab draws into the stroke mask (tips, line
// styles, falloff, scratches, soft edge) and the line-engine callbacks.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "platform/VectorClones.h"
#include "shell/SDIMain.h"

namespace {

using Form = TBrevantForm;

// A falloff result as a stroke level. A result that is not a number can only
// come from a degenerate profile; it paints solid rather than nothing.
uint8_t LevelOf(double result) {
  if (std::isnan(result)) return 255;
  return uint8_t(std::clamp(RoundToInt(255.0 * result), 0, 255));
}

// The falloff length: a fraction of the profile width, 1 when that would not
// give a usable divisor.
double FalloffLength(double width, int fallFact) {
  const double f = width * fallFact * 0.01;
  return f > 0 ? f : 1.0;
}

int MaxYOf(const Form& f) { return f.CurDoc ? f.CurDoc->MaxY : 0; }

// The level every following fill writes; the footprint state keeps a copy so
// that the engine can tell what the mask context is set to.
void SetLevel(Form& f, uint32_t level) {
  f.Footprint.ColorIndex = level;
  _MGL_setColorCI(level);
}

void RoundDot(int x, int y, int r) {
  if (r > 0)
    _MGL_fillEllipseCoord(x, y, r, r);
  else
    _MGL_pixelCoord(x, y);
}

// A square of half-side r covers the same columns and rows as the round dot
// of radius r (2r + 1 across).
void SquareDot(int x, int y, int r) {
  if (r > 0)
    _MGL_fillRectCoord(x - r, y - r, x + r + 1, y + r + 1);
  else
    _MGL_pixelCoord(x, y);
}

// A random offset inside the pen: (Rd - rand mod D, Rd - rand mod D), drawn
// again while it lies outside the circle of radius Rd and the tip is round.
// A diameter below 0 would never be accepted; it counts as 0.
void RandomOffset(const Form& f, int diameter, int& p, int& q) {
  const int d = std::max(diameter, 0);
  const int rd = d >> 1;
  const int64_t limit = int64_t(rd) * rd;
  do {
    p = rd - RandMod(d);
    q = rd - RandMod(d);
  } while (f.Footprint.RoundTip && int64_t(p) * p + int64_t(q) * q > limit);
}

// The same draw seen from the centre (rand mod D - Rd), as the line styles use it.
void RandomReach(const Form& f, int diameter, int& p, int& q) {
  const int d = std::max(diameter, 0);
  const int rd = d >> 1;
  const int64_t limit = int64_t(rd) * rd;
  do {
    p = RandMod(d) - rd;
    q = RandMod(d) - rd;
  } while (f.Footprint.RoundTip && int64_t(p) * p + int64_t(q) * q > limit);
}

void VaryLevel(Form& f) {
  if (f.BrushSpec.VaryIntensity > 0) SetLevel(f, uint32_t(255 - RandMod(f.BrushSpec.VaryIntensity)));
}

void StoreBrushPoint(FootprintState& fp, int x, int y, uint8_t level) {
  if (fp.BrushPointCount < 0) fp.BrushPointCount = 0;
  if (fp.BrushPointCount >= FootprintState::kMaxBrushPoints) return;
  fp.BrushPoints[size_t(fp.BrushPointCount++)] = {x, y, level};
}

// The step gate of the line callbacks: true at every Step-th point.
bool StepGate(Form& f) {
  FootprintState& fp = f.Footprint;
  if (f.BrushSpec.Step >= fp.StepCounter) {
    ++fp.StepCounter;
    return false;
  }
  fp.StepCounter = 2;
  return true;
}

// Whole pixels into 16.16. Ends further out than any plane reaches are held
// at the largest value that still fits, so the shift cannot overflow.
int ToFixed(int v) { return std::clamp(v, -32767, 32767) * 65536; }

// The points of the line from (x1, y1) to (x2, y2) (drawing coordinates)
// the step gate lets through, in the line engine's order.
const std::vector<std::pair<int, int>>& GatedPoints(Form& f, int x1, int y1, int x2, int y2) {
  auto& points = f.Footprint.SoftPoints;
  points.clear();
  _MGL_lineEngineEx(
      ToFixed(x1), ToFixed(y1), ToFixed(x2), ToFixed(y2),
      [](int x, int y, void* user) {
        auto& form = *static_cast<Form*>(user);
        if (StepGate(form)) form.Footprint.SoftPoints.push_back({x, y});
      },
      &f);
  return points;
}

// The hard line's dots (round or square, radius r) along the gated points
// in one sweep: every dot fills whole spans of rows with the one level, so
// the line leaves the union of its dots' spans, and each row is filled once
// per run of touching spans instead of once per dot.
void HardLineSpans(Form& f, int x1, int y1, int x2, int y2, int r) {
  const auto& points = GatedPoints(f, x1, y1, x2, y2);
  if (points.empty()) return;
  Plane& mask = *f.CurrentDoc.StrokeBmp;
  const int width = mask.Width(), height = mask.Height();
  // The half width of the dot's span dy rows from its centre: the round dot
  // holds the pixels with 4 (dx^2 + dy^2) <= (2r + 1)^2, the square one its
  // 2r + 1 columns.
  thread_local std::vector<int> half;
  half.resize(size_t(r) + 1);
  const int64_t d2 = (2 * int64_t(r) + 1) * (2 * int64_t(r) + 1);
  for (int dy = 0; dy <= r; ++dy) {
    if (!f.Footprint.RoundTip) {
      half[size_t(dy)] = r;
      continue;
    }
    const int64_t room = d2 - 4 * int64_t(dy) * dy;
    int64_t u = int64_t(std::sqrt(double(room) / 4));
    while (u > 0 && 4 * u * u > room) --u;
    while (4 * (u + 1) * (u + 1) <= room) ++u;
    half[size_t(dy)] = int(u);
  }
  int low = points[0].second, high = low;
  for (const auto& p : points) low = std::min(low, p.second), high = std::max(high, p.second);
  low = std::max(low - r, 0), high = std::min(high + r, height - 1);
  if (low > high) return;
  const uint8_t level = uint8_t(_MGL_getCurrentDC()->color & 0xFF);
  auto& spans = f.Footprint.HardSpans;
  spans.assign(size_t(high - low + 1), {1, 0});  // empty
  int left = width, right = -1;
  auto fill = [&](int y, const std::pair<int, int>& s) {
    std::memset(mask.Row(y) + s.first, level, size_t(s.second - s.first + 1));
    left = std::min(left, s.first), right = std::max(right, s.second);
  };
  for (const auto& [px, py] : points)
    for (int y = std::max(py - r, low), yEnd = std::min(py + r, high); y <= yEnd; ++y) {
      const int h = half[size_t(std::abs(y - py))];
      const int a = std::max(px - h, 0), b = std::min(px + h, width - 1);
      if (a > b) continue;
      std::pair<int, int>& s = spans[size_t(y - low)];
      if (s.first > s.second) {
        s = {a, b};
      } else if (a <= s.second + 1 && b >= s.first - 1) {
        s = {std::min(s.first, a), std::max(s.second, b)};
      } else {
        fill(y, s);
        s = {a, b};
      }
    }
  for (int y = low; y <= high; ++y)
    if (spans[size_t(y - low)].first <= spans[size_t(y - low)].second) fill(y, spans[size_t(y - low)]);
  if (left <= right) mask.MarkWritten(low, high + 1, left, right + 1);
}

// dst[i] = min(dst[i], src[i]) for n bytes.
VECTOR_CLONES void MinInto(uint8_t* __restrict dst, const uint8_t* __restrict src, int n) {
  for (int i = 0; i < n; ++i) dst[i] = std::min(dst[i], src[i]);
}

// The contour test, then the step gate.
bool ContourAndStepGate(Form& f, int x, int y) {
  if (f.CurDoc && f.CurDoc->ContourBmp && f.ContourHit(x, y)) {
    f.Footprint.ContourStop = true;
    return false;
  }
  return StepGate(f);
}

// The segment drawers read the brush record; a segment or tip drawn with
// another size or falloff fraction than the brush's own sees them there for
// the time of its drawing.
class BrushOverride {
public:
  BrushOverride(BrushSpecStru& b, int size, double fallFraction)
      : b_(b), size_(b.Size), fall_(b.FallFraction) {
    b.Size = size;
    b.FallFraction = fallFraction;
  }
  ~BrushOverride() {
    b_.Size = size_;
    b_.FallFraction = fall_;
  }
  BrushOverride(const BrushOverride&) = delete;
  BrushOverride& operator=(const BrushOverride&) = delete;

private:
  BrushSpecStru& b_;
  int size_;
  double fall_;
};

// The round-tip flag of a tip's drawing, back to the brush's own afterwards.
class RoundTipScope {
public:
  RoundTipScope(Form& f, bool round) : f_(f) { f.Footprint.RoundTip = round; }
  ~RoundTipScope() { f_.Footprint.RoundTip = f_.BrushSpec.Circle; }
  RoundTipScope(const RoundTipScope&) = delete;
  RoundTipScope& operator=(const RoundTipScope&) = delete;

private:
  Form& f_;
};

rect_t Grown(const rect_t& r, int by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

void FillRect(const rect_t& r) { _MGL_fillRectCoord(r.left, r.top, r.right, r.bottom); }

// The shape the soft drawers repeat at growing sizes around their base.
enum class Shape { Circle, Rect, Ellipse };

struct SoftBase {
  Shape shape;
  int cx = 0, cy = 0;  // circle centre (drawing coordinates)
  rect_t box;          // rectangle or ellipse base (drawing coordinates)
};

// The shape grown by `by` around its base: a circle of radius `by`, or the
// base rectangle grown by `by` on each side (the ellipse in that box).
void FillGrown(const SoftBase& s, int by) {
  switch (s.shape) {
    case Shape::Circle: _MGL_fillEllipseCoord(s.cx, s.cy, by, by); break;
    case Shape::Rect: FillRect(Grown(s.box, by)); break;
    case Shape::Ellipse: _MGL_fillEllipse(Grown(s.box, by)); break;
  }
}

// The soft filled shape: levels rising from the rim inwards, then a solid core.
void SoftFilled(Form& f, const SoftBase& s, int r, int size) {
  const int outer = RoundToInt(r + size * 0.5);
  int inner = RoundToInt(r - size * 0.5);
  double w = size;
  if (size == 1) {
    inner = 0;
    w = r;
  }
  const double fall = FalloffLength(w, f.BrushSpec.FallFact);
  const double ratio = w / fall;
  for (int k = outer; k > inner; --k) {
    SetLevel(f, LevelOf(f.FalloffLevel(k - inner, w, fall, ratio)));
    FillGrown(s, k + 1);
  }
  SetLevel(f, 255);
  FillGrown(s, inner + 1);
}

// The soft outline: a profile highest on the ring's centre line, then the
// hole inside the ring punched with level 0.
void SoftOutline(Form& f, const SoftBase& s, int inner, int size) {
  const double h = std::max(size * 0.5, 1.0);
  double fall = f.BrushSpec.FallFact * h * 0.01;
  if (!(fall > 0)) fall = 1.0;
  const double ratio = h / fall;
  for (int i = size; i >= 1; --i) {
    SetLevel(f, LevelOf(f.FalloffLevel(i - h, h, fall, ratio)));
    FillGrown(s, inner + i + 1);
  }
  SetLevel(f, 0);
  FillGrown(s, inner + 1);
  SetLevel(f, 255);
}

// Random lines (hair lines or chords) on one point, drawn with the line styles' pen.
void LinesOnPoint(Form& f, int x, int y, int diameter, int lines, Form::LineProc proc) {
  FootprintState& fp = f.Footprint;
  fp.PenDiameter = diameter;
  fp.DotRadius = f.BrushSpec.Thickness >> 1;
  fp.PointsPerDab = lines;
  f.RunLine(x, y, x, y, proc);
}

// The style fill of the circle tip: the segment styles' drawing on the centre.
void CircleStyleFill(Form& f, int style, int x, int y, int r, int size) {
  const int half = size >> 1;
  const int pointNumber = f.BrushSpec.PointNumber;
  switch (style) {
    case 3: f.SprayPasses(x, y, x, y, 2 * r + size, pointNumber * r / (half + 1)); break;
    case 4: LinesOnPoint(f, x, y, 2 * r + size, 2 * pointNumber, &Form::StepHairLines); break;
    case 5:
      f.Footprint.PenDiameter = 2 * r;
      f.Footprint.DotRadius = f.BrushSpec.Thickness >> 1;
      f.Footprint.PointsPerDab = 2 * pointNumber;
      f.MakeBrushPoints();
      f.RunLine(x, y, x, y, &Form::StepBrushPoints);
      break;
    case 7: LinesOnPoint(f, x, y, 2 * r + size, 2 * pointNumber, &Form::StepScratchLines); break;
    default: break;
  }
}

bool IsPointStyle(int style) { return style == 3 || style == 4 || style == 5 || style == 7; }

// A line of random dabs between two ends, as the line styles draw their
// lines: round dots of the dot radius, or single pixels.
void DotLine(Form& f, int xa, int ya, int xb, int yb) {
  f.RunLine(xa, ya, xb, yb, f.Footprint.DotRadius > 0 ? &Form::PlotDabEllipse : &Form::PlotPixel);
}

struct LineCall {
  Form* form;
  Form::LineProc proc;
};

void LineTrampoline(int x, int y, void* user) {
  auto* call = static_cast<LineCall*>(user);
  (call->form->*call->proc)(x, y);
}

}  // namespace

// ---- Falloff ------------------------------------------------------------------

double TBrevantForm::FalloffLevel(double a, double b, double c, double d) const {
  // A profile without width (a one-pixel brush of radius 0) is solid: the
  // quotients below would have no meaning.
  if (!(b > 0)) return 1.0;
  switch (BrushTypesSpec.Br1_ArithType) {
    case 0:
      if (!(c > 0)) return 1.0;
      return d - std::fabs(a) / c;
    case 1: {
      const double v = 1.0 - (a * a) / (b * b);
      return v < 0 ? 0.0 : v;
    }
    case 2: return 0.5 - 0.5 * std::cos(BrushTypesSpec.Br1_Multiply * a * std::numbers::pi / b);
    default: return a;
  }
}

void TBrevantForm::OrderedRectWithMargin(rect_t& rect, int x1, int y1, int x2, int y2, int maxY,
                                         int margin) {
  rect.left = std::min(x1, x2) - margin;
  rect.right = std::max(x1, x2) + margin;
  rect.top = std::min(maxY - y1, maxY - y2) - margin;
  rect.bottom = std::max(maxY - y1, maxY - y2) + margin;
}

// ---- Tips ---------------------------------------------------------------------

void TBrevantForm::StampCircleTip(int style, int cx, int cy, int r, int size, double fallFraction,
                                  bool outline) {
  const BrushOverride brush(BrushSpec, size, fallFraction);
  const int half = size >> 1;
  const int x = cx, y = MaxYOf(*this) - cy;
  {
    const RoundTipScope round(*this, true);
    if (style == 1) {
      const SoftBase base{Shape::Circle, x, y, {}};
      if (outline)
        SoftOutline(*this, base, RoundToInt(r - std::max(size * 0.5, 1.0)), size);
      else
        SoftFilled(*this, base, r, size);
    } else {
      if (IsPointStyle(style))
        CircleStyleFill(*this, style, x, y, r, size);
      else
        _MGL_fillEllipseCoord(x, y, r + size - half, r + size - half);
      if (outline) {
        SetLevel(*this, 0);
        _MGL_fillEllipseCoord(x, y, r - half, r - half);
        SetLevel(*this, 255);
      }
    }
  }
  if (BrushSpec.Scratch > 0) DrawScratches(BrushSpec.Scratch, cx - r, cy - r, cx + r, cy + r);
  if (BrushSpec.Blur) BlurStrokeMask();
}

void TBrevantForm::StampRectTip(int style, int x1, int y1, int x2, int y2, int r, int size,
                                double fallFraction, bool outline) {
  const BrushOverride brush(BrushSpec, size, fallFraction);
  const int half = size >> 1;
  const int maxY = MaxYOf(*this);
  {
    const RoundTipScope square(*this, false);
    if (style == 1) {
      SoftBase base{Shape::Rect, 0, 0, {}};
      if (outline) {
        OrderedRectWithMargin(base.box, x1, y1, x2, y2, maxY, -half);
        SoftOutline(*this, base, 0, size);
      } else {
        OrderedRectWithMargin(base.box, x1, y1, x2, y2, maxY, -std::max(r, 1));
        SoftFilled(*this, base, r, size);
      }
    } else if (style == 3 && !outline) {
      const int x = x1 + r + 2, y = maxY - (y1 + r + 2);
      SprayPasses(x, y, x, y, size + 2 * r, BrushSpec.PointNumber * r / (half + 1));
    } else {
      rect_t rect;
      OrderedRectWithMargin(rect, x1, y1, x2, y2, maxY, half);
      FillRect(rect);
      if (outline) {
        SetLevel(*this, 0);
        FillRect(Grown(rect, -size));
        SetLevel(*this, 255);
      }
    }
  }
  if (BrushSpec.Scratch > 0) DrawScratches(BrushSpec.Scratch, x1, y1, x2, y2);
  if (BrushSpec.Blur) BlurStrokeMask();
}

void TBrevantForm::StampEllipseTip(int style, int x1, int y1, int x2, int y2, int r, int size,
                                   double fallFraction, bool outline) {
  const BrushOverride brush(BrushSpec, size, fallFraction);
  const int half = size >> 1;
  const int maxY = MaxYOf(*this);
  if (style == 1) {
    SoftBase base{Shape::Ellipse, 0, 0, {}};
    if (outline) {
      OrderedRectWithMargin(base.box, x1, y1, x2, y2, maxY, -half);
      SoftOutline(*this, base, 0, size);
    } else {
      OrderedRectWithMargin(base.box, x1, y1, x2, y2, maxY, -std::max(r, 1));
      SoftFilled(*this, base, r, size);
    }
  } else {
    rect_t rect;
    OrderedRectWithMargin(rect, x1, y1, x2, y2, maxY, half);
    _MGL_fillEllipse(rect);
    if (outline) {
      SetLevel(*this, 0);
      _MGL_fillEllipse(Grown(rect, -size));
      SetLevel(*this, 255);
    }
  }
  if (BrushSpec.Scratch > 0) DrawScratches(BrushSpec.Scratch, x1, y1, x2, y2);
  if (BrushSpec.Blur) BlurStrokeMask();
}

// ---- Segments -----------------------------------------------------------------

void TBrevantForm::DrawStrokeSegment(int style, int x1, int y1, int x2, int y2, int size,
                                     double fallFraction) {
  const BrushOverride brush(BrushSpec, size, fallFraction);
  if (CurDoc) CurDoc->ContourHit = 0;
  // Inverted painting blends where the stroke level is low: a swath at level
  // 1 under the scattered points makes the gaps between them count as stroked.
  if (style >= 3 && style <= 7 && BrushSpec.Invert && !BrushSpec.Blur) {
    const int saved = Footprint.StepCounter;
    SetLevel(*this, 1);
    StrokeHardLine(x1, y1, x2, y2);
    Footprint.StepCounter = saved;
    SetLevel(*this, 255);
  }
  switch (style) {
    case 1: StrokeSoftLine(x1, y1, x2, y2); break;
    case 3: StrokeSpray(x1, y1, x2, y2); break;
    case 4: StrokeHairLines(x1, y1, x2, y2); break;
    case 5: StrokePointPattern(x1, y1, x2, y2); break;
    case 6: StrokePointTrack(x1, y1, x2, y2); break;
    case 7: StrokeChords(x1, y1, x2, y2); break;
    default: StrokeHardLine(x1, y1, x2, y2); break;
  }
  if (BrushSpec.Scratch > 0) DrawScratches(BrushSpec.Scratch, x1, y1, x2, y2);
  if (BrushSpec.Blur) BlurStrokeMask();
}

void TBrevantForm::StrokeSoftLine(int x1, int y1, int x2, int y2) {
  const int maxY = MaxYOf(*this);
  Footprint.PenDiameter = BrushSpec.Size;
  const int w = std::max(RoundToInt(BrushSpec.Size * 0.5), 1);
  const double fall = FalloffLength(w, BrushSpec.FallFact);
  const double ratio = w / fall;
  const LineProc proc = Footprint.RoundTip ? &TBrevantForm::StepDabEllipse : &TBrevantForm::StepDabSquare;
  const int saved = Footprint.StepCounter;
  // Each pass draws the line with a smaller dot and a higher level; once the
  // level is full the core is solid and smaller dots would change nothing.
  // The levels of the passes, from radius w down to the last one drawn.
  uint32_t levels[256];
  int last = 0;
  const int top = std::min(w, 255);
  for (int r = top; r >= 0; --r) {
    const double level = 255.0 * FalloffLevel(r, w, fall, ratio);
    const bool full = std::isnan(level) || level > 255.0;
    levels[r] = full ? 255u : uint32_t(std::clamp(RoundToInt(level), 0, 255));
    last = r;
    if (full) break;
  }
  const bool contour = CurDoc && CurDoc->ContourBmp;
  if (!contour && w == top && CurrentDoc.StrokeDC && _MGL_getCurrentDC() == CurrentDoc.StrokeDC) {
    SoftLineField(x1, maxY - y1, x2, maxY - y2, w, last, levels);
    SetLevel(*this, levels[last]);
    return;
  }
  for (int r = w; r >= 0; --r) {
    Footprint.StepCounter = saved;
    Footprint.DotRadius = r;
    const double level = 255.0 * FalloffLevel(r, w, fall, ratio);
    const bool full = std::isnan(level) || level > 255.0;
    SetLevel(*this, full ? 255u : uint32_t(std::clamp(RoundToInt(level), 0, 255)));
    RunLine(x1, maxY - y1, x2, maxY - y2, proc);
    if (full) break;
  }
}

// The soft line's passes in one sweep. Pass r overwrites every pixel within
// r of a drawn point, from the widest pass down, so a pixel ends with the
// level of the narrowest pass that reaches it: the level of its smallest
// dot radius over the drawn points, or of the last pass when that is
// smaller. The radius field is stamped once per drawn point instead of once
// per point and pass.
void TBrevantForm::SoftLineField(int x1, int y1, int x2, int y2, int w, int last, const uint32_t* levels) {
  FootprintState& fp = Footprint;
  // Every pass sees the same points and leaves the counter where one pass
  // leaves it.
  const auto& points = GatedPoints(*this, x1, y1, x2, y2);
  if (points.empty()) return;
  Plane& mask = *CurrentDoc.StrokeBmp;
  int left = points[0].first, right = left, low = points[0].second, high = low;
  for (const auto& [x, y] : points) {
    left = std::min(left, x), right = std::max(right, x);
    low = std::min(low, y), high = std::max(high, y);
  }
  left = std::max(left - w, 0), right = std::min(right + w, mask.Width() - 1);
  low = std::max(low - w, 0), high = std::min(high + w, mask.Height() - 1);
  if (left > right || low > high) return;
  const int bw = right - left + 1, bh = high - low + 1;
  // The dot radius that first reaches each offset of a (2w + 1)^2 square.
  const int side = 2 * w + 1;
  auto& reach = fp.SoftReach;
  if (fp.SoftReachW != w || fp.SoftReachRound != fp.RoundTip) {
    reach.resize(size_t(side) * side);
    for (int dy = -w; dy <= w; ++dy)
      for (int dx = -w; dx <= w; ++dx) {
        int r;
        if (fp.RoundTip) {
          // Within radius r: 4 (dx^2 + dy^2) <= (2r + 1)^2.
          const int64_t d = 4 * (int64_t(dx) * dx + int64_t(dy) * dy);
          r = int(std::ceil((std::sqrt(double(d)) - 1) / 2));
          while (r > 0 && int64_t(2 * r - 1) * (2 * r - 1) >= d) --r;
          while (int64_t(2 * r + 1) * (2 * r + 1) < d) ++r;
        } else {
          r = std::max(std::abs(dx), std::abs(dy));
        }
        reach[size_t(dy + w) * side + (dx + w)] = uint8_t(std::min(r, 255));
      }
    fp.SoftReachW = w;
    fp.SoftReachRound = fp.RoundTip;
  }
  auto& field = fp.SoftField;
  field.assign(size_t(bw) * bh, uint8_t(255));
  // Row dy (-w..w) of the reach square, its centre at column c, laid over
  // field row y in columns ca..cb.
  auto stamp = [&](int y, int dy, int c, int ca, int cb) {
    ca = std::max(ca, left), cb = std::min(cb, right);
    if (ca > cb) return;
    uint8_t* dst = &field[size_t(y - low) * bw + (ca - left)];
    const uint8_t* src = &reach[size_t(dy + w) * side + (ca - c + w)];
    const int n = cb - ca + 1;
    // Short rows stay inline: the wider units' call costs more than they save.
    if (n >= 64) return MinInto(dst, src, n);
    for (int i = 0; i < n; ++i) dst[i] = std::min(dst[i], src[i]);
  };
  // The reach grows with the distance along a row and along a column alike,
  // so a run of points one pixel apart in a row reaches each pixel with its
  // nearest point: the row of the square split at its centre, the centre's
  // value between. A run down a column likewise reaches each row with its
  // nearest point's.
  const size_t count = points.size();
  for (size_t i = 0; i < count;) {
    const auto [px, py] = points[i];
    size_t j = i + 1;
    const int sx = j < count ? points[j].first - px : 0, sy = j < count ? points[j].second - py : 0;
    const bool across = std::abs(sx) + std::abs(sy) == 1;
    while (across && j < count && points[j].first == points[j - 1].first + sx &&
           points[j].second == points[j - 1].second + sy)
      ++j;
    const int qx = points[j - 1].first, qy = points[j - 1].second;
    if (sy == 0 && j > i + 1) {
      const int xa = std::min(px, qx), xb = std::max(px, qx);
      for (int y = std::max(py - w, low), yEnd = std::min(py + w, high); y <= yEnd; ++y) {
        stamp(y, y - py, xa, xa - w, xa - 1);
        const uint8_t centre = reach[size_t(y - py + w) * side + w];
        uint8_t* row = &field[size_t(y - low) * bw];
        for (int x = std::max(xa, left), xEnd = std::min(xb, right); x <= xEnd; ++x)
          row[x - left] = std::min(row[x - left], centre);
        stamp(y, y - py, xb, xb + 1, xb + w);
      }
    } else {
      const int ya = std::min(py, qy), yb = std::max(py, qy);
      for (int y = std::max(ya - w, low), yEnd = std::min(yb + w, high); y <= yEnd; ++y)
        stamp(y, y < ya ? y - ya : y > yb ? y - yb : 0, px, px - w, px + w);
    }
    i = j;
  }
  uint8_t table[256];
  for (int r = 0; r < 256; ++r) table[r] = r <= w ? uint8_t(levels[std::max(r, last)]) : 0;
  mask.MarkWritten(low, high + 1, left, right + 1);
  for (int y = low; y <= high; ++y) {
    const uint8_t* f = &field[size_t(y - low) * bw];
    uint8_t* m = mask.Row(y) + left;
    for (int i = 0; i < bw; ++i)
      if (f[i] <= w) m[i] = table[f[i]];
  }
}

void TBrevantForm::StrokeHardLine(int x1, int y1, int x2, int y2) {
  const int maxY = MaxYOf(*this);
  Footprint.PenDiameter = BrushSpec.Size;
  Footprint.DotRadius = BrushSpec.Size >> 1;
  const MGLDC* dc = _MGL_getCurrentDC();
  if (!(CurDoc && CurDoc->ContourBmp) && CurrentDoc.StrokeDC && dc == CurrentDoc.StrokeDC && dc->bitsPerPixel == 8) {
    HardLineSpans(*this, x1, maxY - y1, x2, maxY - y2, Footprint.DotRadius);
    return;
  }
  RunLine(x1, maxY - y1, x2, maxY - y2,
          Footprint.RoundTip ? &TBrevantForm::StepDabEllipse : &TBrevantForm::StepDabSquare);
}

void TBrevantForm::StrokeSpray(int x1, int y1, int x2, int y2) {
  const int maxY = MaxYOf(*this);
  SprayPasses(x1, maxY - y1, x2, maxY - y2, BrushSpec.Size, BrushSpec.PointNumber);
}

void TBrevantForm::SprayPasses(int xa, int ya, int xb, int yb, int diameter, int points, bool keepLastStep) {
  FootprintState& fp = Footprint;
  fp.PenDiameter = diameter;
  fp.DotRadius = BrushSpec.Thickness >> 1;
  fp.PointsPerDab = points;
  const int densityStep = std::max(BrushSpec.DensityStep, 1);
  for (int n = diameter; n >= 1; n -= densityStep) {
    const int saved = fp.StepCounter;
    RunLine(xa, ya, xb, yb, &TBrevantForm::StepSprayDots);
    if (!keepLastStep || n - densityStep >= 1) fp.StepCounter = saved;
    fp.PenDiameter -= 1;
  }
}

void TBrevantForm::StrokeHairLines(int x1, int y1, int x2, int y2) {
  const int maxY = MaxYOf(*this);
  Footprint.PenDiameter = BrushSpec.Size;
  Footprint.DotRadius = BrushSpec.Thickness >> 1;
  Footprint.PointsPerDab = BrushSpec.PointNumber;
  RunLine(x1, maxY - y1, x2, maxY - y2, &TBrevantForm::StepHairLines);
}

void TBrevantForm::StrokePointPattern(int x1, int y1, int x2, int y2) {
  const int maxY = MaxYOf(*this);
  Footprint.PenDiameter = BrushSpec.Size;
  Footprint.DotRadius = BrushSpec.Thickness >> 1;
  Footprint.PointsPerDab = BrushSpec.PointNumber;
  MakeBrushPoints();
  RunLine(x1, maxY - y1, x2, maxY - y2, &TBrevantForm::StepBrushPoints);
}

void TBrevantForm::StrokePointTrack(int x1, int y1, int x2, int y2) {
  const int maxY = MaxYOf(*this);
  const int size = BrushSpec.Size;
  Footprint.PenDiameter = size;
  Footprint.DotRadius = size >> 1;
  Footprint.TrackIntensity = 1.0;
  if (Footprint.BrushPointCount <= 0) {
    // The track is laid once per stroke, across the first segment's direction.
    Footprint.TrackSpacing = BrushSpec.Spacing + BrushSpec.Thickness;
    Footprint.TrackGap = Footprint.TrackSpacing;
    Footprint.TrackSeen = 0;
    int a = y1 - y2, b = x1 - x2;
    if (a < 0) {
      a = -a;
      b = -b;
    }
    if (size > std::abs(a) && size > std::abs(b)) {
      a *= size;
      b *= size;
    }
    RunLine(0, 0, a, b, &TBrevantForm::RecordBrushPoint);
  }
  Footprint.DotRadius = BrushSpec.Thickness >> 1;
  RunLine(x1, maxY - y1, x2, maxY - y2, &TBrevantForm::StepBrushPoints);
}

void TBrevantForm::StrokeChords(int x1, int y1, int x2, int y2) {
  const int maxY = MaxYOf(*this);
  Footprint.PenDiameter = BrushSpec.Size;
  Footprint.DotRadius = BrushSpec.Thickness >> 1;
  Footprint.PointsPerDab = BrushSpec.PointNumber;
  RunLine(x1, maxY - y1, x2, maxY - y2, &TBrevantForm::StepScratchLines);
}

void TBrevantForm::MakeBrushPoints() {
  FootprintState& fp = Footprint;
  if (fp.BrushPointCount > 0) return;
  fp.BrushPointCount = 0;
  const int wanted = std::min(fp.PointsPerDab, int(FootprintState::kMaxBrushPoints));
  for (int i = 0; i < wanted; ++i) {
    int p = 0, q = 0;
    RandomOffset(*this, fp.PenDiameter, p, q);
    const int vary = BrushSpec.VaryIntensity;
    StoreBrushPoint(fp, p, q, uint8_t(vary > 0 ? 255 - RandMod(vary) : 255));
  }
}

// ---- Scratches, soft edge, jitter-hand reset ---------------------------------------

void TBrevantForm::DrawScratches(int kind, int x1, int y1, int x2, int y2) {
  if (!CurrentDoc.MaskDC) return;
  MGLDC* previous = _MGL_getCurrentDC();
  _MGL_makeCurrentDC(CurrentDoc.MaskDC);
  rect_t box;
  OrderedRectWithMargin(box, x1, y1, x2, y2, MaxYOf(*this), BrushSpec.Size >> 1);
  const int w = Stroke.Roi.x2 - Stroke.Roi.x1, h = Stroke.Roi.y2 - Stroke.Roi.y1;
  const int n = RoundToInt(double(w) * h * BrushSpec.ScrNumber * 0.0001);
  const int thick = BrushSpec.ScrThick;
  Footprint.PenDiameter = thick;
  Footprint.DotRadius = thick >> 1;
  _MGL_setColorCI(255);
  auto a = [w] { return RandMod(w); };
  auto b = [h] { return RandMod(h); };
  switch (kind) {
    case 1:  // long lines mesh
      for (int i = 0; i < n / 2; ++i) {
        const int xa = box.left + a(), ya = box.top + b();
        const int xb = box.right - a(), yb = box.bottom - b();
        RunLine(xa, ya, xb, yb, &TBrevantForm::PlotDabEllipse);
      }
      break;
    case 2:  // short lines mesh
      for (int i = 0; i < n; ++i) {
        const int xa = box.left + a(), ya = box.top + b();
        const int dx = RandMod(BrushSpec.Size), dy = RandMod(BrushSpec.Size);
        RunLine(xa, ya, xa + dx, ya + dy, &TBrevantForm::PlotDabEllipse);
      }
      break;
    case 3:  // machine gun
      for (int i = 0; i < n; ++i) {
        const int xa = box.left + a(), ya = box.top + b();
        _MGL_fillEllipseCoord(xa, ya, thick, thick);
        const int xb = box.right - a(), yb = box.bottom - b();
        _MGL_fillEllipseCoord(xb, yb, thick, thick);
      }
      break;
    case 4: {  // regular grid
      if (BrushSpec.ScrNumber <= 0) break;
      // A pitch of 0 would never leave the loops.
      const int g = std::max(RoundToInt(200.0 / BrushSpec.ScrNumber), 1);
      for (int k = 0; k < w; k += g)
        RunLine(box.left + k, box.top, box.left + k, box.bottom, &TBrevantForm::PlotDabSquare);
      for (int k = 0; k < h; k += g)
        RunLine(box.left, box.top + k, box.right, box.top + k, &TBrevantForm::PlotDabSquare);
      break;
    }
    case 5:  // squares mesh: one square hangs right and down from its point, the other left and up
      for (int i = 0; i < n; ++i) {
        const int xa = box.left + a(), ya = box.top + b();
        _MGL_fillRectCoord(xa, ya, xa + thick, ya + thick);
        const int xb = box.right - a(), yb = box.bottom - b();
        _MGL_fillRectCoord(xb - thick + 1, yb - thick + 1, xb + 1, yb + 1);
      }
      break;
    default: break;
  }
  _MGL_makeCurrentDC(previous);
}

void TBrevantForm::BlurStrokeMask() {
  if (!BrushSpec.Blur) return;
  IplImage* img = CurrentDoc.StrokeIpl;
  if (!img) return;
  const RoiStru& r = Stroke.Roi;
  const int k = std::max(BrushSpec.Bkernel, 1);
  IplROI roi;
  roi.coi = 0;
  roi.x = r.x1;
  roi.y = r.y1;
  roi.width = r.x2 - r.x1;
  roi.height = r.y2 - r.y1;
  if (roi.width <= 0 || roi.height <= 0) return;
  IplROI* previous = img->roi;
  img->roi = &roi;
  iplBlur(img, img, k, k, (k - 1) >> 1, (k - 1) >> 1);
  img->roi = previous;
  CurrentDoc.StrokeBmp->MarkWritten(r.y1, r.y2, r.x1, r.x2);
}

void TBrevantForm::ClearLastDabArea(int x1, int y1, int x2, int y2, int size, uint8_t level) {
  rect_t rect;
  OrderedRectWithMargin(rect, x1, y1, x2, y2, MaxYOf(*this), size >> 1);
  MGLDC* previous = _MGL_getCurrentDC();
  for (MGLDC* dc : {CurrentDoc.MaskDC, CurrentDoc.StrokeDC}) {
    if (!dc) continue;
    _MGL_makeCurrentDC(dc);
    _MGL_setColorCI(level);
    FillRect(rect);
  }
  _MGL_makeCurrentDC(previous);
  SetLevel(*this, 255);
}

// ---- Line engine and its callbacks ------------------------------------------

void TBrevantForm::RunLine(int x1, int y1, int x2, int y2, LineProc proc) {
  if (!proc) return;
  LineCall call{this, proc};
  _MGL_lineEngineEx(ToFixed(x1), ToFixed(y1), ToFixed(x2), ToFixed(y2), &LineTrampoline, &call);
}

void TBrevantForm::PlotPixelFast(int x, int y) { _MGL_pixelCoordFast(x, y); }

void TBrevantForm::PlotPixel(int x, int y) { _MGL_pixelCoord(x, y); }

void TBrevantForm::PlotDabEllipse(int x, int y) { RoundDot(x, y, Footprint.DotRadius); }

void TBrevantForm::PlotDabSquare(int x, int y) { SquareDot(x, y, Footprint.DotRadius); }

void TBrevantForm::StepDabEllipse(int x, int y) {
  if (ContourAndStepGate(*this, x, y)) RoundDot(x, y, Footprint.DotRadius);
}

void TBrevantForm::StepDabSquare(int x, int y) {
  if (ContourAndStepGate(*this, x, y)) SquareDot(x, y, Footprint.DotRadius);
}

void TBrevantForm::StepSprayDots(int x, int y) {
  if (!ContourAndStepGate(*this, x, y)) return;
  for (int i = 0; i < Footprint.PointsPerDab; ++i) {
    int p = 0, q = 0;
    RandomOffset(*this, Footprint.PenDiameter, p, q);
    VaryLevel(*this);
    RoundDot(x + p, y + q, Footprint.DotRadius);
  }
}

void TBrevantForm::StepHairLines(int x, int y) {
  if (!ContourAndStepGate(*this, x, y)) return;
  for (int i = 0; i < Footprint.PointsPerDab; ++i) {
    int dx = 0, dy = 0;
    RandomReach(*this, Footprint.PenDiameter, dx, dy);
    VaryLevel(*this);
    DotLine(*this, x + dx, y + dy, x - dx, y - dy);
  }
}

void TBrevantForm::StepScratchLines(int x, int y) {
  if (!ContourAndStepGate(*this, x, y)) return;
  for (int i = 0; i < Footprint.PointsPerDab; ++i) {
    int ax = 0, ay = 0, bx = 0, by = 0;
    RandomReach(*this, Footprint.PenDiameter, ax, ay);
    RandomReach(*this, Footprint.PenDiameter, bx, by);
    VaryLevel(*this);
    DotLine(*this, x + ax, y + ay, x + bx, y + by);
  }
}

void TBrevantForm::StepBrushPoints(int x, int y) {
  if (!ContourAndStepGate(*this, x, y)) return;
  const bool ownLevels = BrushSpec.VaryIntensity > 0 || BrushSpec.FallFact >= 1;
  const int count = std::clamp(Footprint.BrushPointCount, 0, int(FootprintState::kMaxBrushPoints));
  for (int i = 0; i < count; ++i) {
    const FootprintState::BrushPoint& pt = Footprint.BrushPoints[size_t(i)];
    if (ownLevels) SetLevel(*this, pt.Level);
    RoundDot(x + pt.X, y + pt.Y, Footprint.DotRadius);
  }
}

void TBrevantForm::RecordBrushPoint(int x, int y) {
  FootprintState& fp = Footprint;
  if (fp.TrackSeen >= fp.DotRadius) return;
  if (fp.TrackGap >= fp.TrackSpacing) {
    auto level = [&] {
      int v = 255;
      if (BrushSpec.VaryIntensity > 0) v = 255 - RandMod(BrushSpec.VaryIntensity);
      if (BrushSpec.FallFact > 0) v = std::clamp(RoundToInt(255.0 * fp.TrackIntensity), 0, 255);
      return uint8_t(v);
    };
    const uint8_t first = level();
    StoreBrushPoint(fp, x, y, first);
    const uint8_t second = level();
    StoreBrushPoint(fp, -x, -y, second);
    fp.TrackGap = 1;
    fp.TrackIntensity -= fp.TrackIntensity * BrushSpec.FallFraction;
  } else {
    ++fp.TrackGap;
  }
  ++fp.TrackSeen;
}

void TBrevantForm::StepOrnamentDab(int x, int y) {
  if (StepGate(*this) && LinePointProc) (this->*LinePointProc)(x, y);
}

void TBrevantForm::StepStrokeRuleDab(int x, int y) {
  if (StepGate(*this) && LineDabProc) (this->*LineDabProc)(x, y);
}

// ---- The contour as a clipping edge ------------------------------------------

bool TBrevantForm::ContourHit(int x, int y) {
  if (!ContourSpec.UseAsClip || !CurDoc) return false;
  // Without a contour nothing is hit, whatever latch a freed one left.
  const Plane* contour = CurDoc->ContourBmp.get();
  if (!contour) return false;
  if (CurDoc->ContourHit) return true;
  if (x < 0 || y < 0 || x > CurDoc->MaxX || y > CurDoc->MaxY) return false;
  if (x >= contour->Width() || y >= contour->Height()) return false;
  // (x, y) is a drawing point: y counts plane rows, so the contour pixel
  // under it lies in memory row y (picture row MaxY - y).
  if (contour->Row(y)[x] > CurDoc->ContourThreshold) CurDoc->ContourHit = 1;
  return CurDoc->ContourHit != 0;
}
