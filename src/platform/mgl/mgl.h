// Our rasteriser over plane memory: fills, pixels and the line engine that
// calls back for every point of a line.
//
// Conventions (pinned by tests/platform/MglTest.cpp):
// - Contexts draw into memory that someone else owns. A context's row r is
//   memory row r: its rows run downward through memory, while the planes
//   store the picture bottom-up, so callers pass MaxY - y for a picture row y.
// - Every fill and pixel write clips to the context; nothing is written
//   outside the buffer or into row padding.
// - 24-bit pixels are the colour packed by the context's pixel format and
//   stored low byte first; with red at bit 16, green at 8 and blue at 0 that
//   is the byte order B, G, R.
// - Rectangles exclude their right and bottom edges: fillRectCoord(l, t, r, b)
//   covers columns l..r-1 and rows t..b-1, so (x, y, x + s, y + s) is a square
//   of side s. A rectangle with r <= l or b <= t is empty.
// - Ellipses: fillEllipseCoord(cx, cy, rx, ry) covers cx-rx..cx+rx across and
//   cy-ry..cy+ry down (2r+1 pixels), mirror-symmetric about the centre; a
//   radius of 0 gives a line of pixels, a negative radius nothing. A pixel
//   belongs to the ellipse when its centre lies inside (or on) the ellipse
//   that touches the outer edges of that box. fillEllipse(rect) is the same
//   ellipse fitted into the pixels of the rectangle (right and bottom
//   excluded), so fillEllipseCoord(cx, cy, rx, ry) equals
//   fillEllipse(defRect(cx - rx, cy - ry, cx + rx + 1, cy + ry + 1)).
//   A box wider or taller than 2^30 pixels (a radius above 2^29 - 1) draws
//   nothing.
// - The line engine: see _MGL_lineEngine.
// - Drawing calls act on the current context (none: they do nothing). Each
//   context keeps its own colour, so making another context current and back
//   keeps the colour.
#pragma once

#include <cstdint>

struct MGLPixelFormat {
  int redMask = 0, redPos = 0, greenMask = 0, greenPos = 0, blueMask = 0, bluePos = 0;
};

struct rect_t {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct MGLDC {
  int width = 0, height = 0;
  int bitsPerPixel = 0;  // 8 or 24
  int bytesPerLine = 0;
  uint8_t* surface = nullptr;  // first byte of memory row 0 (the bottom row)
  MGLPixelFormat pf;
  // The pixel value written: a level for 8-bit contexts (low byte), the
  // colour packed by pf for 24-bit ones (0xRRGGBB with the planes' format).
  uint32_t color = 0;
  // The bounds of every pixel the fills and pixels have written since the
  // context was made or its owner last set them empty (left >= right):
  // columns left..right-1, memory rows top..bottom-1. A plane that is
  // cleared often clears only these.
  mutable rect_t written;
};

// The line engine's per-point callback. Callers reach member functions
// through a static trampoline; _MGL_lineEngineEx passes a user pointer.
using MGLLinePointProc = void (*)(int x, int y);
using MGLLinePointProcEx = void (*)(int x, int y, void* user);

// Start-up calls kept so that the start-up reads as before; there are no
// drivers to register and no window system to attach to. They succeed.
const void* _PACKED8_getDriverAddr();
const void* _PACKED24_getDriverAddr();
int _MGL_registerDriver(const char* name, const void* driver);  // 0 = success
bool _MGL_initWindowed(const char* path);

// Creates a context over memory the caller owns. pf may be null for 8-bit;
// a 24-bit context without one (or with an all-zero one) uses red at bit 16,
// green at 8, blue at 0.
MGLDC* _MGL_createCustomDC(int width, int height, int bitsPerPixel, const MGLPixelFormat* pf,
                           int bytesPerLine, uint8_t* surface);
// Destroying the current context leaves no context current.
void _MGL_destroyDC(MGLDC* dc);

void _MGL_makeCurrentDC(MGLDC* dc);  // null: none current
MGLDC* _MGL_getCurrentDC();

// The colour index: the value itself is written (a level 0-255 for 8-bit).
void _MGL_setColorCI(uint32_t index);
// A colour from its components, packed by the current context's pixel format.
// On an 8-bit context the packed value's low byte is written.
void _MGL_setColorRGB(int red, int green, int blue);
void _MGL_setColorRGB(uint32_t rgb);  // 0xRRGGBB

rect_t _MGL_defRect(int left, int top, int right, int bottom);

void _MGL_fillRectCoord(int left, int top, int right, int bottom);
void _MGL_fillEllipseCoord(int cx, int cy, int rx, int ry);
void _MGL_fillEllipse(rect_t r);

void _MGL_pixelCoord(int x, int y);
// The fast pixel is clipped like the plain one; begin/end only bracket it.
void _MGL_beginPixel();
void _MGL_pixelCoordFast(int x, int y);
void _MGL_endPixel();

// Walks the line from (x1, y1) to (x2, y2), given in 16.16 fixed point, and
// calls proc once for every point, in order from the first end to the second,
// both ends included: max(|dx|, |dy|) + 1 calls, the major coordinate moving
// by one each call (Bresenham).
// - Ends round half up to whole pixels: (v + 0x8000) >> 16, so 2.5 -> 3 and
//   -2.5 -> -2.
// - Where the ideal line passes exactly halfway between two pixels the one
//   with the larger minor coordinate is taken, whichever way the line runs;
//   so a reversed line visits the same points in the reverse order.
// - Points outside any context are reported too; callbacks clip. The engine
//   needs no current context and keeps no state, so a callback may run the
//   engine again (nested lines).
void _MGL_lineEngine(int x1, int y1, int x2, int y2, MGLLinePointProc proc);
void _MGL_lineEngineEx(int x1, int y1, int x2, int y2, MGLLinePointProcEx proc, void* user);
