/* A sequence plug-in: a fade to black. The current image becomes the first
 * frame of a new sequence, followed by four frames that darken it step by
 * step. Without an image it first asks for a 64 x 48 page. It names the
 * transition-editor extension, so the sequence panel's transition button
 * runs it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "brevant_plugin.h"

enum { kFadeSteps = 4, kFrameDelay = 10 /* hundredths of a second */ };

BREVANT_PLUGIN_EXPORT const char* ZPI_Identification(void) { return "Fade to black (example)"; }

BREVANT_PLUGIN_EXPORT int32_t ZPI_GetExtension(void) { return ZPI_EXT_TRANSITION_EDITOR; }

BREVANT_PLUGIN_EXPORT int32_t ZPI_GetPlugInVersion(void) { return ZPI_VERSION_11; }

BREVANT_PLUGIN_EXPORT int32_t ZPI_Execute(PlugInRootStru* root, PlugInHostCallback callback) {
  if (!root || root->abiVersion != BREVANT_PLUGIN_ABI_VERSION || root->size < sizeof *root) return 1;
  PlugInFrameStru* frame = root->Frame;
  if (!root->Sel->Image) {
    *frame->NewWidth = 64;
    *frame->NewHeight = 48;
    if (!callback(ZPI_CB_NEW_IMAGE_SEQUENCE)) return 1;
  } else if (!callback(ZPI_CB_RENEW_SEQUENCE)) {
    return 1;
  }
  /* The records now describe the page the sequence belongs to. */
  const BrevantPlane* image = root->Sel->Image;
  if (!image || image->bitsPerPixel != 24) return 1;
  const size_t rowBytes = (size_t)image->width * 3;
  uint8_t* pixels = malloc(rowBytes * (size_t)image->height);
  if (!pixels) return 1;
  int32_t failed = 0;
  for (int step = 1; step <= kFadeSteps && !failed; ++step) {
    for (int32_t r = 0; r < image->height; ++r) {
      const uint8_t* in = image->pixels + (size_t)r * (size_t)image->stride;
      uint8_t* out = pixels + (size_t)r * rowBytes;
      for (size_t i = 0; i < rowBytes; ++i) out[i] = (uint8_t)(in[i] * (kFadeSteps - step) / kFadeSteps);
    }
    memset(&frame->FrameBitmap, 0, sizeof frame->FrameBitmap);
    frame->FrameBitmap.pixels = pixels;
    frame->FrameBitmap.width = image->width;
    frame->FrameBitmap.height = image->height;
    frame->FrameBitmap.stride = (int32_t)rowBytes;
    frame->FrameBitmap.bitsPerPixel = 24;
    frame->FrameBitmap.bottomUp = image->bottomUp;
    frame->FrameDelay = kFrameDelay;
    failed = !callback(ZPI_CB_APPEND_FRAME);
  }
  free(pixels);
  return failed;
}

BREVANT_PLUGIN_EXPORT void ZPI_Description(char* buffer) {
  snprintf(buffer, ZPI_DESCRIPTION_TEXT_SIZE, "%s",
           "Starts a sequence from the current image\nand fades it to black in four frames of 0.1 s.");
  snprintf(buffer + ZPI_DESCRIPTION_LINK_OFFSET, ZPI_DESCRIPTION_LINK_SIZE, "%s", "https://example.org/brevant/plugins");
}
