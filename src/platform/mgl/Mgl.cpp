// Contexts over plane memory.
#include <new>

#include "platform/mgl/mgl.h"

MGLDC* _MGL_createCustomDC(int width, int height, int bitsPerPixel, const MGLPixelFormat* pf,
                           int bytesPerLine, uint8_t* surface) {
  if (width <= 0 || height <= 0 || !surface || (bitsPerPixel != 8 && bitsPerPixel != 24)) return nullptr;
  if (bytesPerLine < width * (bitsPerPixel / 8)) return nullptr;
  auto* dc = new (std::nothrow) MGLDC;
  if (!dc) return nullptr;
  dc->width = width;
  dc->height = height;
  dc->bitsPerPixel = bitsPerPixel;
  dc->bytesPerLine = bytesPerLine;
  dc->surface = surface;
  if (pf) dc->pf = *pf;
  return dc;
}

void _MGL_destroyDC(MGLDC* dc) { delete dc; }
