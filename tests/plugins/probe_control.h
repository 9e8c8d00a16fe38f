/* The probe plug-in's script and what it saw, shared by the probe and the
 * tests. A test opens its copy of the probe with dlopen before the host
 * loads it, so the host's load finds the same library and this block keeps
 * its contents across the host's load and unload.
 *
 * The scan asks a fresh copy of the file in another process, which sees
 * none of this. What the scan should see (identification and extension) is
 * therefore written into the test's copy of the file: the block's initial
 * contents lie in the file's data, right behind PROBE_SCRIPT_MARKER. */
#ifndef PROBE_CONTROL_H
#define PROBE_CONTROL_H

#include <stdint.h>

#include "sequences/brevant_plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kProbeMaxCodes = 16, kProbeMaxPoints = 1024 };

#define PROBE_SCRIPT_MARKER "brevant probe control block"

typedef struct ProbeControl {
  char marker[32];          /* PROBE_SCRIPT_MARKER */
  /* The script. */
  char identification[400]; /* returned as is (no NUL needed within 400 bytes) */
  int32_t extension;
  int32_t version;
  int32_t result;           /* what ZPI_Execute returns */
  int32_t throwInExecute;   /* ZPI_Execute throws a C++ exception */
  int32_t setSize;          /* write newWidth and newHeight through the frame record first */
  int32_t newWidth, newHeight;
  int32_t frameIndex, frameDelay; /* written into the frame record before each callback */
  BrevantPlane frame;       /* written as FrameBitmap before codes 6 and 7 */
  int32_t codes[kProbeMaxCodes];
  int32_t codeCount;
  char description[ZPI_DESCRIPTION_SIZE]; /* copied into the browser's buffer */
  int32_t descriptionBytes;               /* how many bytes of it; 0 writes nothing */

  /* What the probe saw. */
  int32_t executeCalls;
  int32_t descriptionCalls;
  uint8_t answers[kProbeMaxCodes];
  PlugInRootStru rootAtEntry;
  PlugInSelStru selAtEntry;
  PlugInBitmapStru bitmapsAtEntry;
  PlugInIplStru iplAtEntry;
  PlugInDCStru dcsAtEntry;
  PlugInViewStru viewsAtEntry;
  PlugInFrameStru frameAtEntry;
  /* The selection's points as PolyPoints gave them at entry, read while
   * the call lasts: the first PolyCount of them, at most kProbeMaxPoints. */
  int32_t pointsAtEntry[2 * kProbeMaxPoints];
  int32_t pointsCopied;
  PlugInSelStru selAtExit;
  PlugInViewStru viewsAtExit;
  PlugInFrameStru frameAtExit;
  int32_t newWidthAtEntry, newHeightAtEntry;
} ProbeControl;

typedef ProbeControl* (*ProbeControlFn)(void);

#ifdef __cplusplus
}
#endif

#endif
