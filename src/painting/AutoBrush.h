// The automatic brush's pieces that the main window's header and the tests
// share: the flood fill's magic wand over a plane no view shows, and the rule
// that lets the strokes go straight into the image.
#pragma once

#include <memory>

#include "platform/Plane.h"
#include "platform/view/Selection.h"
#include "shell/BrushRecord.h"
#include "shell/Groups.h"

// The magic wand of the flood fill: a copy of the backup taken when the
// rendering starts, the wand's settings and the region of the last seed.
// Visible: the page view's overlay outlines that region.
struct AutoWandStru {
  std::unique_ptr<Plane> Image;
  MagicWandParams Params;
  Selection Region;
  bool Visible = false;
};

// The retouch tool SPREAD (6) with a solid brush and no randomness of the
// brush or the channel dialog, drawing over earlier strokes: only then is a
// stroke laid in its colour straight into the image, past the stroke mask
// and the per-pixel engine.
bool AutoDirectPaintAllowed(int tool, const BrushSpecStru& brush, const ChannelSpecStru& channel, bool drawPrev);
