/* An image plug-in: inverts every colour of the current image. It asks the
 * program for an undo snapshot before it changes a pixel and commits the
 * image afterwards, so Undo brings the old picture back. */
#include <stdio.h>

#include "brevant_plugin.h"

BREVANT_PLUGIN_EXPORT const char* ZPI_Identification(void) { return "Invert colours (example)"; }

BREVANT_PLUGIN_EXPORT int32_t ZPI_GetPlugInVersion(void) { return ZPI_VERSION_10; }

BREVANT_PLUGIN_EXPORT int32_t ZPI_Execute(PlugInRootStru* root, PlugInHostCallback callback) {
  if (!root || root->abiVersion != BREVANT_PLUGIN_ABI_VERSION || root->size < sizeof *root) return 0;
  const BrevantPlane* image = root->Sel->Image;
  if (!image || image->bitsPerPixel != 24) return 0;
  callback(ZPI_CB_SAVE_UNDO);
  /* Row by row: the padding at the end of each row is not picture. */
  for (int32_t r = 0; r < image->height; ++r) {
    uint8_t* p = image->pixels + (size_t)r * (size_t)image->stride;
    uint8_t* end = p + (size_t)image->width * 3;
    for (; p != end; ++p) *p = (uint8_t)(255 - *p);
  }
  callback(ZPI_CB_COMMIT_IMAGE);
  return 1; /* the image changed: the program repaints it */
}

BREVANT_PLUGIN_EXPORT void ZPI_Description(char* buffer) {
  snprintf(buffer, ZPI_DESCRIPTION_TEXT_SIZE, "%s",
           "Inverts every colour of the current image.\nEdit, Undo brings the old colours back.");
  snprintf(buffer + ZPI_DESCRIPTION_LINK_OFFSET, ZPI_DESCRIPTION_LINK_SIZE, "%s", "https://example.org/brevant/plugins");
}
