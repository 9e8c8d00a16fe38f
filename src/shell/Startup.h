// The start-up's helpers: the command line's picture read while the window
// is built, and marks of where the start-up spends its time, printed to
// stderr (milliseconds since main began) only when BREVANT_STARTUP_TIMES is
// set, so a change to the start-up can be measured in the program that ships.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "platform/imagefile/ImageFile.h"

class QApplication;

namespace startup {

// Begins reading a picture file on a worker thread, as an open would.
void ReadAhead(const QString& path);
// The read ReadAhead began for this very name, waited for, once; nothing
// when no read of that name was begun (or it was taken already). While the
// read goes on, `waiting` (when given) is asked a few times a second
// whether to wait on: false stops a read that can stop (a metafile's
// renderer), which then ends cancelled.
std::optional<imagefile::LoadResult> TakeReadAhead(const QString& path, const std::function<bool()>& waiting = {});

// Prints "startup <ms> <what>" when the marks are on; does nothing otherwise.
// The first mark starts the clock.
void Mark(const char* what);
// With the marks on: marks the first paint of any widget, and the first
// paint of a page's view (the picture on screen).
void WatchPaints(QApplication& app);

}  // namespace startup
