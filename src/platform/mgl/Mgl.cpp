// Contexts over plane memory, their fills and pixels, and the line engine.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/mgl/mgl.h"

namespace {

MGLDC* g_current = nullptr;

// A box wider or taller than this draws nothing: it keeps the ellipse's
// squared terms inside 128 bits, and no plane comes near it.
constexpr int64_t kMaxBoxSide = int64_t(1) << 30;

int64_t FloorDiv2(int64_t v) { return v >> 1; }  // arithmetic shift floors
int64_t CeilDiv2(int64_t v) { return -((-v) >> 1); }

uint32_t PackRGB(const MGLPixelFormat& pf, int r, int g, int b) {
  return (uint32_t(r & pf.redMask) << pf.redPos) | (uint32_t(g & pf.greenMask) << pf.greenPos) |
         (uint32_t(b & pf.blueMask) << pf.bluePos);
}

// Columns x0..x1 (inclusive, already clipped) of memory row y.
inline void FillSpan(const MGLDC& dc, int y, int x0, int x1) {
  rect_t& w = dc.written;
  if (w.left >= w.right) {
    w = rect_t{x0, y, x1 + 1, y + 1};
  } else {
    w.left = std::min(w.left, x0);
    w.right = std::max(w.right, x1 + 1);
    w.top = std::min(w.top, y);
    w.bottom = std::max(w.bottom, y + 1);
  }
  uint8_t* row = dc.surface + int64_t(y) * dc.bytesPerLine;
  if (dc.bitsPerPixel == 8) {
    std::memset(row + x0, int(dc.color & 0xFF), size_t(x1 - x0 + 1));
    return;
  }
  const uint8_t b0 = uint8_t(dc.color), b1 = uint8_t(dc.color >> 8), b2 = uint8_t(dc.color >> 16);
  uint8_t* p = row + int64_t(x0) * 3;
  uint8_t* const end = row + int64_t(x1 + 1) * 3;
  for (; p != end; p += 3) {
    p[0] = b0;
    p[1] = b1;
    p[2] = b2;
  }
}

// Clips columns x0..x1 of row y to the context and fills what is left.
inline void FillSpanClipped(const MGLDC& dc, int64_t y, int64_t x0, int64_t x1) {
  if (y < 0 || y >= dc.height) return;
  x0 = std::max<int64_t>(x0, 0);
  x1 = std::min<int64_t>(x1, dc.width - 1);
  if (x0 > x1) return;
  FillSpan(dc, int(y), int(x0), int(x1));
}

inline void PutPixel(const MGLDC& dc, int x, int y) {
  if (x < 0 || y < 0 || x >= dc.width || y >= dc.height) return;
  FillSpan(dc, y, x, x);
}

// The largest u >= 0 with (u h)^2 <= rhs, for rhs <= w^2 h^2. The floating
// estimate is off by a unit at most; the loops make it exact.
template <typename U, typename F>
int64_t SpanHalfWidth(U rhs, U h2, int64_t w, int64_t h, F root) {
  auto u = static_cast<U>(F(w) * root / F(h));
  while (u > 0 && u * u * h2 > rhs) --u;
  while ((u + 1) * (u + 1) * h2 <= rhs) ++u;
  return int64_t(u);
}

// The ellipse fitted into the pixels [l, r) x [t, b). In half-pixel units
// (u = 2x + 1 - (l + r), v = 2y + 1 - (t + b)) a pixel belongs when
// u^2 h^2 + v^2 w^2 <= w^2 h^2, w and h the box's width and height: its
// centre lies inside the ellipse touching the box's outer edges. Both the
// test and the span ends are exact integers, so the shape is mirror-symmetric;
// each span serves its row and the mirrored row. U must hold w^2 h^2.
template <typename U, typename F>
void FillEllipseRows(const MGLDC& dc, int64_t l, int64_t t, int64_t r, int64_t b) {
  const int64_t w = r - l, h = b - t;
  const U w2 = U(w) * U(w), h2 = U(h) * U(h);
  // Row pair k: rows t + k and b - 1 - k, both with |v| = h - 1 - 2k.
  auto pair = [&](int64_t k) {
    const int64_t av = h - 1 - 2 * k;
    const U hv = h2 - U(av) * U(av);
    const int64_t u = SpanHalfWidth<U, F>(w2 * hv, h2, w, h, std::sqrt(F(hv)));
    const int64_t x0 = CeilDiv2(l + r - 1 - u), x1 = FloorDiv2(l + r - 1 + u);
    FillSpanClipped(dc, t + k, x0, x1);
    if (b - 1 - k != t + k) FillSpanClipped(dc, b - 1 - k, x0, x1);
  };
  // Fold the visible rows (lo..hi counted from the top) onto the pairs: one
  // run of pairs from the first visible one to the middle or the last.
  const int64_t mid = (h - 1) / 2;
  const int64_t lo = std::max<int64_t>(t, 0) - t, hi = std::min<int64_t>(b, dc.height) - 1 - t;
  int64_t kLo = lo, kHi = hi;
  if (lo > mid) {
    kLo = h - 1 - hi;
    kHi = h - 1 - lo;
  } else if (hi > mid) {
    kLo = std::min(lo, h - 1 - hi);
    kHi = mid;
  }
  for (int64_t k = kLo; k <= kHi; ++k) pair(k);
}

void FillEllipseBox(const MGLDC& dc, int64_t l, int64_t t, int64_t r, int64_t b) {
  const int64_t w = r - l, h = b - t;
  if (w <= 0 || h <= 0 || w > kMaxBoxSide || h > kMaxBoxSide) return;
  if (b <= 0 || t >= dc.height || r <= 0 || l >= dc.width) return;
  // Brush dabs are small: 64-bit products and a double root do there.
  if (w < (1 << 15) && h < (1 << 15))
    FillEllipseRows<uint64_t, double>(dc, l, t, r, b);
  else
    FillEllipseRows<unsigned __int128, long double>(dc, l, t, r, b);
}

template <typename Emit>
void WalkLine(int x1, int y1, int x2, int y2, Emit plot) {
  // Round half up; in 64 bits so that the largest ends do not overflow.
  const int64_t ax = (int64_t(x1) + 0x8000) >> 16, ay = (int64_t(y1) + 0x8000) >> 16;
  const int64_t bx = (int64_t(x2) + 0x8000) >> 16, by = (int64_t(y2) + 0x8000) >> 16;
  const int64_t dx = bx - ax, dy = by - ay;
  const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  int x = int(ax), y = int(ay);
  const bool xMajor = adx >= ady;
  const int64_t a = xMajor ? adx : ady;  // steps along the major axis
  const int64_t bm = xMajor ? ady : adx;
  // At an exact half the larger minor coordinate wins, independent of the
  // direction: step then only when the minor coordinate rises. This is what
  // makes a reversed line give the same points.
  const bool stepOnTie = (xMajor ? sy : sx) > 0;
  // e = 2 i bm + a - 2 a k, k the minor steps taken so far; the minor
  // coordinate steps when e passes 2a.
  int64_t e = a;
  plot(x, y);
  for (int64_t i = 0; i < a; ++i) {
    e += 2 * bm;
    const bool step = e > 2 * a || (stepOnTie && e == 2 * a);
    if (step) e -= 2 * a;
    if (xMajor) {
      x += sx;
      if (step) y += sy;
    } else {
      y += sy;
      if (step) x += sx;
    }
    plot(x, y);
  }
}

}  // namespace

const void* _PACKED8_getDriverAddr() { return nullptr; }
const void* _PACKED24_getDriverAddr() { return nullptr; }
int _MGL_registerDriver(const char*, const void*) { return 0; }
bool _MGL_initWindowed(const char*) { return true; }

MGLDC* _MGL_createCustomDC(int width, int height, int bitsPerPixel, const MGLPixelFormat* pf,
                           int bytesPerLine, uint8_t* surface) {
  if (width <= 0 || height <= 0 || !surface || (bitsPerPixel != 8 && bitsPerPixel != 24)) return nullptr;
  if (int64_t(bytesPerLine) < int64_t(width) * (bitsPerPixel / 8)) return nullptr;
  auto* dc = new (std::nothrow) MGLDC;
  if (!dc) return nullptr;
  dc->width = width;
  dc->height = height;
  dc->bitsPerPixel = bitsPerPixel;
  dc->bytesPerLine = bytesPerLine;
  dc->surface = surface;
  if (pf) dc->pf = *pf;
  if (bitsPerPixel == 24 && !dc->pf.redMask && !dc->pf.greenMask && !dc->pf.blueMask)
    dc->pf = MGLPixelFormat{0xFF, 16, 0xFF, 8, 0xFF, 0};
  return dc;
}

void _MGL_destroyDC(MGLDC* dc) {
  if (dc && dc == g_current) g_current = nullptr;
  delete dc;
}

void _MGL_makeCurrentDC(MGLDC* dc) { g_current = dc; }
MGLDC* _MGL_getCurrentDC() { return g_current; }

void _MGL_setColorCI(uint32_t index) {
  if (g_current) g_current->color = index;
}

void _MGL_setColorRGB(int red, int green, int blue) {
  if (!g_current) return;
  if (g_current->bitsPerPixel == 24)
    g_current->color = PackRGB(g_current->pf, red, green, blue);
  else
    g_current->color = PackRGB(MGLPixelFormat{0xFF, 16, 0xFF, 8, 0xFF, 0}, red, green, blue);
}

void _MGL_setColorRGB(uint32_t rgb) {
  _MGL_setColorRGB(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

rect_t _MGL_defRect(int left, int top, int right, int bottom) { return rect_t{left, top, right, bottom}; }

void _MGL_fillRectCoord(int left, int top, int right, int bottom) {
  if (!g_current) return;
  const MGLDC& dc = *g_current;
  const int x0 = std::max(left, 0), x1 = std::min(right, dc.width);
  const int y0 = std::max(top, 0), y1 = std::min(bottom, dc.height);
  if (x0 >= x1) return;
  for (int y = y0; y < y1; ++y) FillSpan(dc, y, x0, x1 - 1);
}

void _MGL_fillEllipseCoord(int cx, int cy, int rx, int ry) {
  if (!g_current || rx < 0 || ry < 0) return;
  FillEllipseBox(*g_current, int64_t(cx) - rx, int64_t(cy) - ry, int64_t(cx) + rx + 1, int64_t(cy) + ry + 1);
}

void _MGL_fillEllipse(rect_t r) {
  if (!g_current) return;
  FillEllipseBox(*g_current, r.left, r.top, r.right, r.bottom);
}

void _MGL_pixelCoord(int x, int y) {
  if (g_current) PutPixel(*g_current, x, y);
}

void _MGL_beginPixel() {}
void _MGL_pixelCoordFast(int x, int y) {
  if (g_current) PutPixel(*g_current, x, y);
}
void _MGL_endPixel() {}

void _MGL_lineEngine(int x1, int y1, int x2, int y2, MGLLinePointProc proc) {
  if (!proc) return;
  WalkLine(x1, y1, x2, y2, [proc](int x, int y) { proc(x, y); });
}

void _MGL_lineEngineEx(int x1, int y1, int x2, int y2, MGLLinePointProcEx proc, void* user) {
  if (!proc) return;
  WalkLine(x1, y1, x2, y2, [proc, user](int x, int y) { proc(x, y, user); });
}
