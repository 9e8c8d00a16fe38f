// A plug-in whose every answer a test scripts through probe_control(), and
// which records what the host handed it. Built once whole and once without
// each entry point.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "probe_control.h"

namespace {
constexpr ProbeControl Initial() {
  ProbeControl c{};
  auto put = [](char* to, const char* text) {
    while ((*to++ = *text++) != 0) {
    }
  };
  put(c.marker, PROBE_SCRIPT_MARKER);
  put(c.identification, "Probe");
  c.version = ZPI_VERSION_11;
  return c;
}
// Initialised when the file is built, so that the block's first bytes lie in
// the file's data and a test can change them in its copy (probe_control.h).
constinit ProbeControl control = Initial();
}  // namespace

extern "C" {

BREVANT_PLUGIN_EXPORT ProbeControl* probe_control(void) { return &control; }

#ifndef PROBE_NO_IDENTIFICATION
BREVANT_PLUGIN_EXPORT const char* ZPI_Identification(void) { return control.identification; }
#endif

#ifndef PROBE_NO_EXTENSION
BREVANT_PLUGIN_EXPORT int32_t ZPI_GetExtension(void) { return control.extension; }
#endif

#ifndef PROBE_NO_VERSION
BREVANT_PLUGIN_EXPORT int32_t ZPI_GetPlugInVersion(void) { return control.version; }
#endif

#ifndef PROBE_NO_EXECUTE
BREVANT_PLUGIN_EXPORT int32_t ZPI_Execute(PlugInRootStru* root, PlugInHostCallback callback) {
  ++control.executeCalls;
  control.rootAtEntry = *root;
  control.selAtEntry = *root->Sel;
  control.bitmapsAtEntry = *root->Bitmaps;
  control.iplAtEntry = *root->Ipl;
  control.dcsAtEntry = *root->DCs;
  control.viewsAtEntry = *root->Views;
  control.frameAtEntry = *root->Frame;
  control.newWidthAtEntry = *root->Frame->NewWidth;
  control.newHeightAtEntry = *root->Frame->NewHeight;
  // The points are the view's own and last only for the call: copied now.
  const PlugInSelStru& sel = *root->Sel;
  control.pointsCopied = sel.PolyPoints && sel.PolyCount > 0 ? std::min<int32_t>(sel.PolyCount, kProbeMaxPoints) : 0;
  if (control.pointsCopied > 0)
    std::memcpy(control.pointsAtEntry, sel.PolyPoints, sizeof(int32_t) * 2 * size_t(control.pointsCopied));
  if (control.throwInExecute) throw std::runtime_error("probe");
  if (control.setSize) {
    *root->Frame->NewWidth = control.newWidth;
    *root->Frame->NewHeight = control.newHeight;
  }
  for (int i = 0; i < control.codeCount && i < kProbeMaxCodes; ++i) {
    root->Frame->FrameIndex = control.frameIndex;
    root->Frame->FrameDelay = control.frameDelay;
    if (control.codes[i] == ZPI_CB_INSERT_FRAME || control.codes[i] == ZPI_CB_APPEND_FRAME)
      root->Frame->FrameBitmap = control.frame;
    control.answers[i] = callback(control.codes[i]);
  }
  control.selAtExit = *root->Sel;
  control.viewsAtExit = *root->Views;
  control.frameAtExit = *root->Frame;
  return control.result;
}
#endif

#ifndef PROBE_NO_DESCRIPTION
BREVANT_PLUGIN_EXPORT void ZPI_Description(char* buffer) {
  ++control.descriptionCalls;
  std::memcpy(buffer, control.description, size_t(control.descriptionBytes));
}
#endif

}  // extern "C"
