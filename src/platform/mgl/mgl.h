// Our rasteriser over plane memory: fills, pixels and the line engine that
// calls back for every point of a line.
//
// Conventions (pinned by tests/MglTest.cpp):
// - Contexts draw into memory that someone else owns. A context's row r is
//   memory row r: its rows run downward through memory, while the planes
//   store the picture bottom-up, so callers pass MaxY - y for a picture row y.
// - Every fill and pixel write clips to the context; nothing is written
//   outside the buffer or into row padding.
#pragma once

#include <cstdint>

struct MGLPixelFormat {
  int redMask = 0, redPos = 0, greenMask = 0, greenPos = 0, blueMask = 0, bluePos = 0;
};

struct MGLDC {
  int width = 0, height = 0;
  int bitsPerPixel = 0;  // 8 or 24
  int bytesPerLine = 0;
  uint8_t* surface = nullptr;  // first byte of memory row 0 (the bottom row)
  MGLPixelFormat pf;
  uint32_t color = 0;  // level for 8-bit contexts, 0xRRGGBB for 24-bit ones
};

// Creates a context over memory the caller owns. pf may be null for 8-bit.
MGLDC* _MGL_createCustomDC(int width, int height, int bitsPerPixel, const MGLPixelFormat* pf,
                           int bytesPerLine, uint8_t* surface);
void _MGL_destroyDC(MGLDC* dc);
