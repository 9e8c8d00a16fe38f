// Reading and writing image files. Reading chooses the format by content;
// writing chooses it by the file name's extension. Every picture arrives as a
// 24-bit bottom-up plane (1-bit, grey, palette, 16-bit and alpha files are
// converted), decoded straight into the plane's memory. PNG transparency is
// composited over white; the alpha of 32-bit BMPs is dropped (most such files
// leave it zero). A truncated file fails to load rather than arriving padded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Plane.h"

namespace imagefile {

enum class Format { Unknown = 0, Bmp, Png, Jpeg };

// A document's format and its save options, as read from its file (or set by
// the user) so that a save writes the file back the way it came.
struct FormatParams {
  Format format = Format::Unknown;
  // JPEG
  int jpegQuality = 50;       // 1..100; from 90 up colour keeps full resolution (4:4:4)
  bool jpegProgressive = false;
  // PNG
  int pngCompression = 6;     // zlib level 0..9
  bool pngInterlaced = false;
  // BMP
  bool bmpRle = false;        // written uncompressed; RLE files are read
  bool bmpOs2 = false;        // OS/2 (core header) variant
  // Resolution, dots per inch, 0 when the file has none.
  int dpiX = 0, dpiY = 0;
};

struct LoadResult {
  std::unique_ptr<Plane> image;  // null on failure
  FormatParams params;
  std::string error;             // why it failed, for the log of a test
};

// Reads the first picture of a file. A missing, unreadable, truncated,
// malformed or oversized file gives a null image, never a crash.
LoadResult LoadImageFile(const std::string& path);

// The format a save takes from the extension of path (case-insensitive).
Format FormatFromExtension(const std::string& path);

// Writes image (a 24-bit plane; a grey plane gives a grey PNG or JPEG or an
// 8-bit BMP) to path in the format of its extension with
// params. The data goes to a temporary file in the target folder that is
// renamed over the target only when complete, so a failed save leaves any
// old file as it was. False with error set on any failure.
bool SaveImageFile(const std::string& path, const Plane& image, const FormatParams& params,
                   std::string* error);

// PNG in memory, for the undo snapshots: level is the zlib level.
bool EncodePng(const Plane& plane, int level, std::vector<uint8_t>& out);
// Decodes a PNG made by EncodePng into plane's existing memory; false, with
// the plane untouched, when the data is not a PNG or its size or kind (grey
// or colour) differs. Rows go straight into the plane, so data damaged inside
// the pixel stream returns false with the plane partly overwritten. The
// checksums are not verified: the data is our own.
bool DecodePngInto(const uint8_t* data, size_t size, Plane& plane);

}  // namespace imagefile
