// The field warp: every segment between two used control points is a line
// pair, and each pixel is mapped back through every pair, the results
// averaged with weights that favour near and long lines (Beier and Neely,
// with the destination lines as the morph lines).
#include <cmath>
#include <vector>

#include "painting/SourceSampler.h"
#include "shell/SDIMain.h"
#include "warps/WarpObjects.h"

namespace {

// The weighting: w = (len^p / (a + dist))^b with b = 2.
constexpr double kA = 0.001, kP = 0.75;

// A line from two control points, rows turned over; a line of no length
// becomes the unit diagonal from its point.
WarpLineStru LineOf(WarpPoint p, WarpPoint q, int maxY) {
  WarpLineStru l;
  l.x1 = p.x;
  l.y1 = maxY - p.y;
  l.x2 = q.x;
  l.y2 = maxY - q.y;
  l.dx = l.x2 - l.x1;
  l.dy = l.y2 - l.y1;
  if (l.dx == 0 && l.dy == 0) {
    ++l.x2;
    ++l.y2;
    l.dx = l.dy = 1;
  }
  // 64 bits: points dragged far outside the picture must not overflow.
  l.len2 = int64_t(l.dx) * l.dx + int64_t(l.dy) * l.dy;
  l.len = std::sqrt(double(l.len2));
  return l;
}

}  // namespace

void TBrevantForm::FieldWarp() {
  if (!HasImage() || !CurDoc || !CurDoc->Warp) return;
  const WarpObjStru& w = *CurDoc->Warp;
  std::vector<WarpLineStru> source, dest;
  for (int i = 0; i < w.PointCount && i + 1 < WarpObjStru::kPointSlots; ++i)
    if (w.PointUsed(i) && w.PointUsed(i + 1)) {
      source.push_back(LineOf(w.SourcePoints[size_t(i)], w.SourcePoints[size_t(i + 1)], CurDoc->MaxY));
      dest.push_back(LineOf(w.DestPoints[size_t(i)], w.DestPoints[size_t(i + 1)], CurDoc->MaxY));
    }
  // Without a pair there is nothing to move the picture by.
  if (source.empty()) return;
  FieldWarpPixels(CurrentDoc.BackupBits, CurrentDoc.ImageBits, source.data(), dest.data(), int(source.size()),
                  CurDoc->Height, CurDoc->Width, WarpSpec.WarpAntialias);
}

void TBrevantForm::FieldWarpPixels(const uint8_t* source, uint8_t* destination, const WarpLineStru* sourceLines,
                                   const WarpLineStru* destLines, int count, int height, int width,
                                   bool interpolate) {
  if (!CurDoc || !source || !destination || count <= 0) return;
  // The morph lines: source + (destination - source) x 1, the destination.
  struct Pair {
    WarpLineStru morph, source;
    double reach;  // the morph line's len^p
  };
  std::vector<Pair> pairs(static_cast<size_t>(count));
  for (int j = 0; j < count; ++j) {
    const WarpLineStru& s = sourceLines[j];
    const WarpLineStru& d = destLines[j];
    WarpLineStru m;
    m.x1 = int32_t(std::trunc(s.x1 + (d.x1 - s.x1) * 1.0));
    m.y1 = int32_t(std::trunc(s.y1 + (d.y1 - s.y1) * 1.0));
    m.x2 = int32_t(std::trunc(s.x2 + (d.x2 - s.x2) * 1.0));
    m.y2 = int32_t(std::trunc(s.y2 + (d.y2 - s.y2) * 1.0));
    m.dx = m.x2 - m.x1;
    m.dy = m.y2 - m.y1;
    m.len2 = int64_t(m.dx) * m.dx + int64_t(m.dy) * m.dy;
    m.len = std::sqrt(double(m.len2));
    pairs[size_t(j)] = {m, s, std::pow(m.len, kP)};
  }
  const SourceSampler sampler = MakeSourceSampler(source);
  const int64_t stride = CurDoc->Stride24;
  const InputLock lock(*this);
  for (int y = 0; y < height; ++y) {
    if (ProgressStep(y, height)) return;
    uint8_t* d = destination + stride * y;
    for (int x = 0; x < width; ++x, d += 3) {
      double sx = 0, sy = 0, sw = 0;
      for (const Pair& pr : pairs) {
        const WarpLineStru& P = pr.morph;
        const WarpLineStru& S = pr.source;
        const int64_t px = int64_t(x) - P.x1, py = int64_t(y) - P.y1;
        const double u = double(px * P.dx + py * P.dy) / double(P.len2);
        const double v = double(py * P.dx - px * P.dy) / P.len;
        double dist;
        if (u <= 0) {
          dist = std::sqrt(double(px * px + py * py));
        } else if (u >= 1) {
          const double qx = double(x) - P.x2, qy = double(y) - P.y2;
          dist = std::sqrt(qx * qx + qy * qy);
        } else {
          dist = std::abs(v);
        }
        const double X = S.x1 + u * S.dx - v * S.dy / S.len;
        const double Y = S.y1 + u * S.dy + v * S.dx / S.len;
        const double k = pr.reach / (kA + dist);
        const double weight = k * k;
        sx += (X - x) * weight;
        sy += (Y - y) * weight;
        sw += weight;
      }
      double fx = x + sx / sw + 0.5, fy = y + sy / sw + 0.5;
      // The nearest pixel of the position before the half-pixel offset:
      // rounding x + 0.5 with ties to even would take every odd column's
      // neighbour where the warp moves nothing.
      if (!interpolate) {
        fx = std::floor(fx);
        fy = std::floor(fy);
      }
      if (sampler.Plain)
        sampler.Sample<true>(d, fx, fy, interpolate);
      else
        sampler.Sample<false>(d, fx, fy, interpolate);
    }
  }
  ProgressStep(100, 100);
}
