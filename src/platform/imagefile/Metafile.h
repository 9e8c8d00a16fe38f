// Windows metafiles (WMF and EMF): what their headers say of the picture,
// checked by our own code, and the libraries' renderers behind one call.
// The codec (MetafileCodec.cpp) runs the renderer in a process of its own
// (RenderInChild, which the fuzzing targets call too); Render is the part
// that runs inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Plane.h"
#include "platform/imagefile/ImageFile.h"

namespace imagefile::metafile {

// Resolution of a metafile that states none, and of every WMF picture: the
// size a screen shows it at.
inline constexpr int kScreenDpi = 96;

// A metafile as its header and records describe it.
struct Layout {
  Format format = Format::Unknown;
  // The picture at its own size, in pixels, and its resolution.
  int width = 0, height = 0;
  int dpiX = kScreenDpi, dpiY = kScreenDpi;
  // The picture's frame in the renderer's own units: libwmf's device units
  // for a WMF, the SVG's user units (the reference device's pixels, from
  // the bounds' corner) for an EMF.
  double frameLeft = 0, frameTop = 0, frameWidth = 0, frameHeight = 0;
  // The bytes of the metafile proper: an EMF's stated length, which may
  // stop short of the file's.
  size_t bytes = 0;
};

// Reads the header and walks every record, each held against the bytes
// left, up to the end-of-file record. False, with *why set, for anything
// that is not a whole, sound metafile or that states no size or a size no
// plane may have, even reduced (Plane::kMaxSide, Plane::kMaxPixels). The
// header's fields that the renderers trust (lengths, the largest record,
// the description) are mended in data to what the records say.
bool Measure(uint8_t* data, size_t size, Layout& layout, std::string* why);

// The size a measured metafile is drawn at: its own, or with reduceTo > 0
// reduced so that its longer side is reduceTo pixels.
void DrawnSize(const Layout& layout, int reduceTo, int& width, int& height);

// Memory a rendering of width x height holds beside its plane: the file's
// bytes and the renderer's own 32-bit picture. What the libraries make of
// the file (records, SVG text) is bounded by the renderer's memory limit.
inline int64_t WorkBytes(int width, int height, int64_t fileBytes) { return int64_t(width) * height * 4 + fileBytes; }

// Receives the rendered picture a row at a time, top-down, as width x 3
// bytes of B, G, R; false stops the rendering.
using RowSink = std::function<bool(const uint8_t* bgr)>;

// Renders a measured metafile (data holds at least layout.bytes) into
// width x height pixels, its frame stretched over them, flattened onto
// white, in this process. False, with *why set, when the library fails or
// the sink stops it.
bool Render(const uint8_t* data, const Layout& layout, int width, int height, const RowSink& sink,
            std::string* why);

// What Render's *why says when the memory it asked for could not be had.
inline constexpr char kNoMemory[] = "out of memory";

// How a rendering in a process of its own ended.
enum class RenderEnd {
  Drawn,     // every row is in the plane
  Failed,    // the library could not draw the metafile
  NoMemory,  // the renderer needed more memory than its limit
  TooSlow,   // the time limit ended it
  Crashed,   // it ended by a signal or with a status of no renderer's
  Stopped,   // the caller's progress asked it to stop
};

// Renders a measured metafile as Render does, but in a child process of
// this one that hands its rows back through a pipe straight into plane (its
// whole size), within the time limit and memory limit below. progress, when
// given, is told the rows received of the plane's height a few times a
// second while the child works; false from it ends the child at once.
// Whatever the ending, the child is gone when this returns; *why says why
// the picture is not whole.
RenderEnd RenderInChild(const uint8_t* data, const Layout& layout, Plane& plane, const ReadProgress& progress,
                        std::string* why);

// The time one rendering may take before its process is ended: a metafile
// can loop, and a large one takes a few seconds at most.
inline constexpr int kRenderTimeLimitMs = 10000;
int RenderTimeLimitMs();
// Tests shorten it here; 0 goes back to the default.
void SetRenderTimeLimitForTesting(int ms);

// The memory a rendering of width x height may take beyond what its process
// starts with: the budget's share that its plane leaves, and room for the
// libraries, their fonts and the code they map.
int64_t RenderMemoryBytes(int width, int height);
// Tests set a small limit here; 0 goes back to the default.
void SetRenderMemoryForTesting(int64_t bytes);

}  // namespace imagefile::metafile
