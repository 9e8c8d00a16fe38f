// Geometry: resize, rotate, mirror, remap and the quadrangle warps.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/ipl/IplInternal.h"

using namespace ipl_detail;

namespace {

constexpr double kPi = 3.14159265358979323846;

// OpenCV's interpolation for a code of ours (the smooth-edge bit is
// accepted and has no effect of its own); -1 for an unknown code.
int CvInterp(int code, bool allowSuper) {
  switch (code & ~IPL_SMOOTH_EDGE) {
    case IPL_INTER_NN:
      return cv::INTER_NEAREST;
    case IPL_INTER_LINEAR:
      return cv::INTER_LINEAR;
    case IPL_INTER_CUBIC:
      return cv::INTER_CUBIC;
    case IPL_INTER_SUPER:
      return allowSuper ? cv::INTER_AREA : cv::INTER_LINEAR;
    default:
      return -1;
  }
}

// The source pixels a call reads: a view on the image's memory, or a copy
// when it is one channel of several or when the destination overlaps it.
cv::Mat SourceOf(const IplImage* src, const Rect& r, int chan, const IplImage* dst) {
  const cv::Mat v = View(src, r);
  if (chan >= 0) {
    cv::Mat one;
    cv::extractChannel(v, one, chan);
    return one;
  }
  return Overlaps(src, dst) ? v.clone() : v;
}

// The destination pixels a call writes, as a matrix: the view itself, or
// a copy of one channel that Commit writes back.
cv::Mat DestOf(IplImage* dst, const Rect& r, int chan) {
  const cv::Mat v = View(dst, r);
  if (chan < 0) return v;
  cv::Mat one;
  cv::extractChannel(v, one, chan);
  return one;
}

void Commit(const cv::Mat& m, IplImage* dst, const Rect& r, int chan) {
  if (chan >= 0) WriteRegion(m, dst, r, chan);
}

// Channels of a call whose two regions differ in size: the pair's rule
// without cutting the regions to a common size.
IplStatus Channels(const IplImage* src, const IplImage* dst, Rect& rs, Rect& rd, int& sch, int& dch,
                   bool allowFloat) {
  Pair p;
  if (IplStatus s = MakePair(src, dst, p, allowFloat); s != IplStatus::Ok) return s;
  Region(src, rs);
  Region(dst, rd);
  sch = p.sch;
  dch = p.dch;
  return IplStatus::Ok;
}

// Copies the pixels of T whose mask byte is set into D (same size).
void CopyMasked(const cv::Mat& T, cv::Mat& D, const cv::Mat& mask) {
  const size_t px = T.elemSize();
  for (int y = 0; y < T.rows; ++y) {
    const uint8_t* m = mask.ptr<uint8_t>(y);
    const uint8_t* s = T.ptr<uint8_t>(y);
    uint8_t* d = D.ptr<uint8_t>(y);
    for (int x = 0; x < T.cols; ++x)
      if (m[x]) std::memcpy(d + x * px, s + x * px, px);
  }
}

// ---- Quadrangles ----

using Quad = double[4][2];

inline double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// +1 or -1 for a convex quadrangle (its turning direction), 0 for a concave,
// self-crossing or degenerate one.
int QuadOrientation(const Quad& q) {
  double scale = 0;
  for (int i = 0; i < 4; ++i) scale = std::max({scale, std::abs(q[i][0]), std::abs(q[i][1])});
  const double eps = 1e-9 * std::max(1.0, scale * scale);
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const double* a = q[i];
    const double* b = q[(i + 1) % 4];
    const double* c = q[(i + 2) % 4];
    if (!std::isfinite(a[0]) || !std::isfinite(a[1])) return 0;
    const double z = Cross(b[0] - a[0], b[1] - a[1], c[0] - b[0], c[1] - b[1]);
    if (std::abs(z) <= eps) return 0;
    const int s = z > 0 ? 1 : -1;
    if (sign && s != sign) return 0;
    sign = s;
  }
  return sign;
}

bool InsideQuad(const Quad& q, int orient, double x, double y) {
  for (int i = 0; i < 4; ++i) {
    const double* a = q[i];
    const double* b = q[(i + 1) % 4];
    if (orient * Cross(b[0] - a[0], b[1] - a[1], x - a[0], y - a[1]) < -1e-7) return false;
  }
  return true;
}

// (u, v) in the unit square with P(u, v) = p0 + u e + v f + u v g = (x, y).
bool InverseBilinear(const Quad& q, double x, double y, double& u, double& v) {
  const double ex = q[1][0] - q[0][0], ey = q[1][1] - q[0][1];
  const double fx = q[3][0] - q[0][0], fy = q[3][1] - q[0][1];
  const double gx = q[0][0] - q[1][0] + q[2][0] - q[3][0], gy = q[0][1] - q[1][1] + q[2][1] - q[3][1];
  const double hx = x - q[0][0], hy = y - q[0][1];
  const double k2 = Cross(gx, gy, fx, fy);
  const double k1 = Cross(ex, ey, fx, fy) + Cross(hx, hy, gx, gy);
  const double k0 = Cross(hx, hy, ex, ey);
  auto uOf = [&](double vv) {
    const double dx = ex + gx * vv, dy = ey + gy * vv;
    return std::abs(dx) >= std::abs(dy) ? (hx - fx * vv) / dx : (hy - fy * vv) / dy;
  };
  constexpr double tol = 1e-7;
  auto in = [&](double a) { return a >= -tol && a <= 1 + tol; };
  if (std::abs(k2) < 1e-12 * std::max(1.0, std::abs(k1))) {
    if (k1 == 0) return false;
    v = -k0 / k1;
    u = uOf(v);
    return in(u) && in(v);
  }
  const double disc = k1 * k1 - 4 * k0 * k2;
  if (disc < 0) return false;
  const double w = std::sqrt(disc);
  v = (-k1 - w) / (2 * k2);
  u = uOf(v);
  if (in(u) && in(v)) return true;
  v = (-k1 + w) / (2 * k2);
  u = uOf(v);
  return in(u) && in(v);
}

enum class WarpKind { Bilinear, Perspective };

IplStatus WarpQuad(const IplImage* src, IplImage* dst, const double quad[4][2], int flag, int interp,
                   WarpKind kind) {
  if (!quad || (flag != IPL_R_TO_Q && flag != IPL_Q_TO_R)) return Fail(IplStatus::BadArg);
  const int cvInterp = CvInterp(interp, false);
  if (cvInterp < 0) return Fail(IplStatus::BadArg);
  Rect rs, rd;
  int sch, dch;
  if (IplStatus s = Channels(src, dst, rs, rd, sch, dch, false); s != IplStatus::Ok) return s;
  Quad q;
  std::memcpy(q, quad, sizeof q);
  const int orient = QuadOrientation(q);
  if (!orient) return Fail(IplStatus::BadQuad);
  const Rect& rect = flag == IPL_R_TO_Q ? rs : rd;
  if (rect.w < 2 || rect.h < 2) return Fail(IplStatus::BadQuad);
  const double rx0 = rect.x, ry0 = rect.y, rx1 = rect.x + rect.w - 1, ry1 = rect.y + rect.h - 1;
  cv::Mat H;  // perspective: rectangle -> quadrangle
  if (kind == WarpKind::Perspective) {
    const cv::Point2f from[4] = {{float(rx0), float(ry0)}, {float(rx1), float(ry0)},
                                 {float(rx1), float(ry1)}, {float(rx0), float(ry1)}};
    const cv::Point2f to[4] = {{float(q[0][0]), float(q[0][1])}, {float(q[1][0]), float(q[1][1])},
                               {float(q[2][0]), float(q[2][1])}, {float(q[3][0]), float(q[3][1])}};
    H = cv::getPerspectiveTransform(from, to, cv::DECOMP_LU);
    if (flag == IPL_R_TO_Q) H = H.inv();
  }
  // The destination area: the quadrangle's box in the destination region, or
  // the destination region.
  Rect area = rd;
  if (flag == IPL_R_TO_Q) {
    double x0 = q[0][0], x1 = x0, y0 = q[0][1], y1 = y0;
    for (const auto& p : q) {
      x0 = std::min(x0, p[0]);
      x1 = std::max(x1, p[0]);
      y0 = std::min(y0, p[1]);
      y1 = std::max(y1, p[1]);
    }
    const int ax0 = std::max(rd.x, int(std::floor(x0))), ax1 = std::min(rd.x + rd.w - 1, int(std::ceil(x1)));
    const int ay0 = std::max(rd.y, int(std::floor(y0))), ay1 = std::min(rd.y + rd.h - 1, int(std::ceil(y1)));
    if (ax1 < ax0 || ay1 < ay0) return Done();
    area = {ax0, ay0, ax1 - ax0 + 1, ay1 - ay0 + 1, rd.coi};
  }
  // Source: the region (flag 0, maps relative to it) or the whole image.
  Rect srcRect = rs;
  if (flag == IPL_Q_TO_R) srcRect = {0, 0, src->width, src->height, rs.coi};
  cv::Mat mapX(area.h, area.w, CV_32F), mapY(area.h, area.w, CV_32F), mask(area.h, area.w, CV_8U);
  const double* h = H.empty() ? nullptr : H.ptr<double>();
  for (int y = 0; y < area.h; ++y) {
    float* mx = mapX.ptr<float>(y);
    float* my = mapY.ptr<float>(y);
    uint8_t* mk = mask.ptr<uint8_t>(y);
    for (int x = 0; x < area.w; ++x) {
      const double px = area.x + x, py = area.y + y;
      double sx = -1, sy = -1;
      bool ok;
      if (flag == IPL_R_TO_Q) {
        ok = InsideQuad(q, orient, px, py);
        if (ok && h) {
          const double wv = h[6] * px + h[7] * py + h[8];
          sx = (h[0] * px + h[1] * py + h[2]) / wv;
          sy = (h[3] * px + h[4] * py + h[5]) / wv;
        } else if (ok) {
          double u, v;
          ok = InverseBilinear(q, px, py, u, v);
          sx = rx0 + u * (rx1 - rx0);
          sy = ry0 + v * (ry1 - ry0);
        }
      } else {
        if (h) {
          const double wv = h[6] * px + h[7] * py + h[8];
          sx = (h[0] * px + h[1] * py + h[2]) / wv;
          sy = (h[3] * px + h[4] * py + h[5]) / wv;
        } else {
          const double u = (px - rx0) / (rx1 - rx0), v = (py - ry0) / (ry1 - ry0);
          sx = (1 - u) * (1 - v) * q[0][0] + u * (1 - v) * q[1][0] + u * v * q[2][0] + (1 - u) * v * q[3][0];
          sy = (1 - u) * (1 - v) * q[0][1] + u * (1 - v) * q[1][1] + u * v * q[2][1] + (1 - u) * v * q[3][1];
        }
        ok = sx > -0.5 && sy > -0.5 && sx < src->width - 0.5 && sy < src->height - 0.5;
      }
      ok = ok && std::isfinite(sx) && std::isfinite(sy);
      mk[x] = ok;
      mx[x] = ok ? float(sx - srcRect.x) : -1.f;
      my[x] = ok ? float(sy - srcRect.y) : -1.f;
    }
  }
  const cv::Mat S = SourceOf(src, srcRect, sch, dst);
  cv::Mat T;
  cv::remap(S, T, mapX, mapY, cvInterp, cv::BORDER_REPLICATE);
  cv::Mat D = DestOf(dst, area, dch);
  CopyMasked(T, D, mask);
  Commit(D, dst, area, dch);
  return Done();
}

}  // namespace

IplStatus iplResize(const IplImage* src, IplImage* dst, int xDst, int xSrc, int yDst, int ySrc,
                    int interpolate) {
  if (xDst <= 0 || xSrc <= 0 || yDst <= 0 || ySrc <= 0) return Fail(IplStatus::BadArg);
  const int cvInterp = CvInterp(interpolate, true);
  if (cvInterp < 0) return Fail(IplStatus::BadArg);
  Rect rs, rd;
  int sch, dch;
  if (IplStatus s = Channels(src, dst, rs, rd, sch, dch, true); s != IplStatus::Ok) return s;
  if (rs.w == 0 || rs.h == 0) return Done();
  const int ow = int(std::max<int64_t>(1, (int64_t(rs.w) * xDst + xSrc / 2) / xSrc));
  const int oh = int(std::max<int64_t>(1, (int64_t(rs.h) * yDst + ySrc / 2) / ySrc));
  if (ow > 65536 || oh > 65536) return Fail(IplStatus::BadArg);
  const cv::Mat S = SourceOf(src, rs, sch, dst);
  cv::Mat T;
  cv::resize(S, T, cv::Size(ow, oh), 0, 0, cvInterp);
  const Rect out{rd.x, rd.y, std::min(ow, rd.w), std::min(oh, rd.h), rd.coi};
  if (out.w == 0 || out.h == 0) return Done();
  WriteRegion(T(cv::Rect(0, 0, out.w, out.h)), dst, out, dch);
  return Done();
}

IplStatus iplGetRotateShift(double xCenter, double yCenter, double angle, double* xShift, double* yShift) {
  if (!xShift || !yShift) return Fail(IplStatus::BadArg);
  const double a = angle * kPi / 180.0, c = std::cos(a), s = std::sin(a);
  *xShift = xCenter - (xCenter * c - yCenter * s);
  *yShift = yCenter - (xCenter * s + yCenter * c);
  return Done();
}

IplStatus iplRotate(const IplImage* src, IplImage* dst, double angle, double xShift, double yShift,
                    int interpolate) {
  const int cvInterp = CvInterp(interpolate, false);
  if (cvInterp < 0 || !std::isfinite(angle) || !std::isfinite(xShift) || !std::isfinite(yShift))
    return Fail(IplStatus::BadArg);
  Rect rs, rd;
  int sch, dch;
  if (IplStatus s = Channels(src, dst, rs, rd, sch, dch, true); s != IplStatus::Ok) return s;
  if (rs.w == 0 || rs.h == 0 || rd.w == 0 || rd.h == 0) return Done();
  const double a = angle * kPi / 180.0, c = std::cos(a), s = std::sin(a);
  // Rows of the matrices are memory rows, so the counter-clockwise turn of
  // the bottom-up frame is the plain rotation matrix.
  const cv::Matx23d m(c, -s, xShift, s, c, yShift);
  const cv::Mat S = SourceOf(src, rs, sch, dst);
  cv::Mat D = DestOf(dst, rd, dch);
  cv::warpAffine(S, D, m, D.size(), cvInterp, cv::BORDER_TRANSPARENT);
  Commit(D, dst, rd, dch);
  return Done();
}

IplStatus iplMirror(const IplImage* src, IplImage* dst, int axis) {
  if (axis < -1 || axis > 1) return Fail(IplStatus::BadArg);
  Pair p;
  if (IplStatus s = MakePair(src, dst, p, true); s != IplStatus::Ok) return s;
  if (p.w == 0 || p.h == 0) return Done();
  const cv::Mat S = SourceOf(src, p.rs, p.sch, dst);
  cv::Mat D = DestOf(dst, p.rd, p.dch);
  // OpenCV's code 0 flips about the horizontal axis (rows), 1 about the vertical.
  cv::flip(S, D, axis);
  Commit(D, dst, p.rd, p.dch);
  return Done();
}

IplStatus iplRemap(const IplImage* src, const IplImage* xMap, const IplImage* yMap, IplImage* dst,
                   int interpolate) {
  const int cvInterp = CvInterp(interpolate, false);
  if (cvInterp < 0) return Fail(IplStatus::BadArg);
  Rect rs, rd, rx, ry;
  int sch, dch;
  if (IplStatus s = Channels(src, dst, rs, rd, sch, dch, true); s != IplStatus::Ok) return s;
  if (!xMap || !yMap || !xMap->imageData || !yMap->imageData) return Fail(IplStatus::BadArg);
  if (xMap->depth != IplDepth::F32 || yMap->depth != IplDepth::F32 || xMap->nChannels != 1 ||
      yMap->nChannels != 1)
    return Fail(IplStatus::BadArg);
  if (!Region(xMap, rx) || !Region(yMap, ry)) return Fail(IplStatus::BadRoi);
  const int w = std::min({rd.w, rx.w, ry.w}), h = std::min({rd.h, rx.h, ry.h});
  if (w == 0 || h == 0) return Done();
  const cv::Mat mx = View(xMap, {rx.x, rx.y, w, h, 0}), my = View(yMap, {ry.x, ry.y, w, h, 0});
  // Positions outside the source image keep the destination pixel.
  cv::Mat mask(h, w, CV_8U);
  const float maxX = float(src->width) - 0.5f, maxY = float(src->height) - 0.5f;
  for (int y = 0; y < h; ++y) {
    const float* px = mx.ptr<float>(y);
    const float* py = my.ptr<float>(y);
    uint8_t* m = mask.ptr<uint8_t>(y);
    for (int x = 0; x < w; ++x) m[x] = px[x] > -0.5f && py[x] > -0.5f && px[x] < maxX && py[x] < maxY;
  }
  const cv::Mat S = SourceOf(src, {0, 0, src->width, src->height, 0}, sch, dst);
  cv::Mat T;
  cv::remap(S, T, mx, my, cvInterp, cv::BORDER_REPLICATE);
  const Rect out{rd.x, rd.y, w, h, rd.coi};
  cv::Mat D = DestOf(dst, out, dch);
  CopyMasked(T, D, mask);
  Commit(D, dst, out, dch);
  return Done();
}

IplStatus iplWarpBilinearQ(const IplImage* src, IplImage* dst, const double quad[4][2], int warpFlag,
                           int interpolate) {
  return WarpQuad(src, dst, quad, warpFlag, interpolate, WarpKind::Bilinear);
}

IplStatus iplWarpPerspectiveQ(const IplImage* src, IplImage* dst, const double quad[4][2], int warpFlag,
                              int interpolate) {
  return WarpQuad(src, dst, quad, warpFlag, interpolate, WarpKind::Perspective);
}
