// Reading and writing image files. Reading chooses the format by content;
// writing chooses it by the file name's extension. Every picture arrives as a
// 24-bit bottom-up plane (1-bit, grey, palette, 16-bit and alpha files are
// converted), decoded straight into the plane's memory. PNG transparency is
// composited over white; the alpha of 32-bit BMPs is dropped (most such files
// leave it zero). A truncated file fails to load rather than arriving padded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Plane.h"

namespace imagefile {

enum class Format { Unknown = 0, Bmp, Png, Jpeg,
                    Tiff, Gif,
                    Pcx, Tga, Ppm, Pgm, Pbm, Pxm, Ico, Cur, Avi, Wmf, Emf };

// A document's format and its save options, as read from its file (or set by
// the user) so that a save writes the file back the way it came.
struct FormatParams {
  Format format = Format::Unknown;
  // JPEG
  int jpegQuality = 50;       // 1..100; from 90 up colour keeps full resolution (4:4:4)
  bool jpegProgressive = false;
  int jpegColorSpace = 0;     // written as: 0 YCbCr, 1 grey levels, 2 RGB (3 CMYK, 4 YCbCrK: as YCbCr)
  int jpegDctMethod = 0;      // 0 accurate integer, 1 fast integer, 2 floating point
  bool jpegOptimalHuffman = false;
  int jpegSmooth = 0;         // 0..100
  // PNG
  int pngCompression = 6;     // zlib level 0..9
  bool pngInterlaced = false;
  int pngFilter = -1;         // 0 none, 1 sub, 2 Paeth; -1 chosen by the level
  // BMP
  bool bmpRle = false;        // written uncompressed; RLE files are read
  bool bmpOs2 = false;        // OS/2 (core header) variant
  // PCX: the header's version byte (the program offers 1..5) and 0 for
  // uncompressed, 1 for run-length encoded.
  int pcxVersion = 5;
  int pcxCompression = 0;
  // TGA: run-length encoded (types 10 and 11) rather than plain (2 and 3).
  bool tgaRle = false;
  // TIFF: the program's compression numbers, kTiffNone..kTiffPackBits below,
  // and kTiffDeflate beyond them for files read with it.
  int tiffCompression = 0;
  // GIF. Transparency reads as white; a save with gifTransparent marks the
  // palette's white, if it has one, as the transparent colour. Animations
  // and transparency are always written as GIF89a.
  bool gifInterlaced = false;
  bool gifTransparent = false;
  std::string gifVersion = "GIF89a";  // or "GIF87a"
  // Resolution, dots per inch, 0 when the file has none.
  int dpiX = 0, dpiY = 0;
};

// TIFF compressions by the program's numbers. CCITT codes hold black and
// white only and old-style JPEG cannot be written: saving 24-bit pictures
// with them is refused. LZW and Deflate use the horizontal predictor.
enum TiffCompression {
  kTiffNone = 0, kTiffCcitt1d = 1, kTiffG3Fax1d = 2, kTiffG3Fax2d = 3, kTiffG4Fax = 4,
  kTiffLzw = 5, kTiffOldJpeg = 6, kTiffJpeg = 7, kTiffPackBits = 8, kTiffDeflate = 9,
};

// What ended a load before its reader was through, where the caller tells
// the user more than that the file could not be read.
enum class LoadStop {
  None,         // the reader finished, with a picture or refusing the file
  TimeLimit,    // the renderer of a metafile did not finish within its time
  MemoryLimit,  // the renderer of a metafile needed more memory than it may use
  Cancelled,    // the caller's progress asked the load to stop
};

struct LoadResult {
  std::unique_ptr<Plane> image;  // null on failure
  FormatParams params;
  std::string error;             // why it failed, for the log of a test
  LoadStop stop = LoadStop::None;
};

// The progress of a read that waits on another process (a metafile's
// renderer): told done of total a few times a second while it waits; false
// stops the read, which then ends Cancelled.
using ReadProgress = std::function<bool(int done, int total)>;

// Reads the first picture of a file. A missing, unreadable, truncated,
// malformed or oversized file gives a null image, never a crash. With
// reduceTo > 0 a JPEG may come reduced by 1/2, 1/4 or 1/8, as long as its
// longer side stays at least reduceTo pixels (for thumbnails), and a
// metafile is drawn with its longer side at reduceTo; other formats come at
// full size. progress, when given, follows a metafile's rendering.
LoadResult LoadImageFile(const std::string& path, int reduceTo = 0, const ReadProgress& progress = {});

// The format a save takes from the extension of path (case-insensitive).
Format FormatFromExtension(const std::string& path);

// Whether the program writes this format: metafiles and icons are read only.
bool CanWrite(Format format);

// The format of a file by its first bytes, through the same table that
// reads it; Unknown for a file that is no picture, cannot be read or is not
// a regular file. With extensionMustAgree the name's extension must belong
// to the format found, and for content that several formats share (the
// portable maps) the extension decides between them.
Format DetectFormat(const std::string& path, bool extensionMustAgree);

// Writes image (a 24-bit plane; a grey plane gives a grey PNG or JPEG or an
// 8-bit BMP) to path in the format of its extension with params, through
// safesave::WriteFile: a failed save leaves any old file as it was, a
// symbolic link is saved through, the new file keeps the old one's mode (and
// its owner where the kernel allows), and a write-protected target is
// refused. False with error set on any failure.
bool SaveImageFile(const std::string& path, const Plane& image, const FormatParams& params,
                   std::string* error);

// A picture held in memory (size bytes at data) in the given format, read
// with the same checks as a file: anything else, damaged, truncated or
// beyond the size limit gives a null image, never a read outside the bytes.
LoadResult DecodeImageMemory(const uint8_t* data, size_t size, Format format);
// A JPEG held in memory, decoded for a view that needs less than all of it:
// reduced by the largest of 1/2, 1/4 and 1/8 that keeps its longer side at
// least reduceTo pixels (0: full size), the library scaling as it decodes,
// so that the picture's full size costs only the time to read it. The
// plane, the reader's working memory and extraBytes (what the caller will
// make from the picture) must fit the memory budget together. A progressive
// file reduced by 8 is read only as far as the first scans that give every
// component's DC (each pixel of such a reduction is its block's mean), to
// the precision those scans give. Same checks as DecodeImageMemory, and the
// full size must be one a plane may have.
struct ReducedPicture {
  std::unique_ptr<Plane> image;       // null when refused
  int fullWidth = 0, fullHeight = 0;  // the picture's own size by its header; 0 before one reads
  bool overBudget = false;            // refused only for the memory it needs
  // Refused for the size its frame header states: one no plane may have,
  // or more pixels than its bytes could code.
  bool sizeRefused = false;
  std::string error;
};
ReducedPicture DecodeJpegReduced(const uint8_t* data, size_t size, int reduceTo, int64_t extraBytes);
// The size a JPEG's frame header states, found by walking its markers
// from the start-of-image marker to the first frame header (SOFn) without
// decoding anything, so any size a header can state is found, 65535 x 65535
// too. False when the bytes are no such marker structure: something other
// than a marker where one belongs, a segment running past the end, a
// marker that cannot come before the frame header, or a frame header of
// the wrong length or without a width. The height may be 0 (stated later).
bool ReadJpegFrameSize(const uint8_t* data, size_t size, int* width, int* height);
// image in params.format, encoded into out (replaced); false with *error set
// when the format cannot be written or the encoder fails.
bool EncodeImageMemory(const Plane& image, const FormatParams& params, std::vector<uint8_t>& out,
                       std::string* error);

// PNG in memory, for the undo snapshots: level is the zlib level.
bool EncodePng(const Plane& plane, int level, std::vector<uint8_t>& out);
// Decodes a PNG made by EncodePng into plane's existing memory; false, with
// the plane untouched, when the data is not a PNG or its size or kind (grey
// or colour) differs. Rows go straight into the plane, so data damaged inside
// the pixel stream returns false with the plane partly overwritten. The
// checksums are not verified: the data is our own.
bool DecodePngInto(const uint8_t* data, size_t size, Plane& plane);
// A whole PNG from memory that anyone may have made: a new plane (24-bit, or
// 8-bit grey for a grey PNG), checksums verified, size and memory within the
// file reader's limits. Null, with *error set, on any fault.
std::unique_ptr<Plane> DecodePng(const uint8_t* data, size_t size, std::string* error);

// Files of several pictures: animated GIF and multi-page TIFF. Every frame
// is a whole 24-bit picture: GIF frames come composed on their canvas by
// their disposal methods. GIF delays are hundredths of a second in the file;
// TIFF stores none, and its pages load with kDefaultFrameDelayMs.
struct Frame {
  std::unique_ptr<Plane> image;
  int delayMs = 100;
};
inline constexpr int kDefaultFrameDelayMs = 100;
// A sequence holds at most this many frames (the panel numbers them 0..9999).
inline constexpr size_t kMaxFrames = 10000;

// Memory. Every load (its pictures and the working copies its reader keeps,
// all together) and every frame sequence keeps within this many bytes: a
// share of the machine's physical memory. A reader works out what a file
// will cost from its headers before it allocates anything, and refuses a
// picture that would pass the budget; a file of several frames is then read
// only as far as the budget goes.
int64_t MemoryBudget();
// Tests set a small budget here rather than allocate gigabytes; 0 goes back
// to the machine's.
void SetMemoryBudgetForTesting(int64_t bytes);
// True when `bytes` in all fit the budget.
bool FitsMemoryBudget(int64_t bytes);
// How many frames of frameBytes each fit the budget beside workBytes.
size_t FramesWithinBudget(int64_t frameBytes, int64_t workBytes);

// Why a load of several frames holds fewer frames than its file.
enum class FrameLimit { None, Count, Memory };
// How far such a load got: the file holds `total` frames; when a limit
// stopped the load early, the frames read are the first ones and `limit`
// says which limit it was.
struct FramesRead {
  size_t total = 0;
  FrameLimit limit = FrameLimit::None;
};

// One frame of a video file: its picture and when it shows, in milliseconds
// from the start, and for how long.
struct VideoFrame {
  std::unique_ptr<Plane> image;
  int64_t startMs = 0;
  int64_t durationMs = 0;
};

// Reads the frames of an AVI file in order, at most maxFrames of them and
// as many as the memory budget allows; *read (when given) tells how many
// video frames the file has and which limit, if any, left some out. False
// with *error set when the file cannot be read or not one frame is had.
bool LoadAviFrames(const std::string& path, std::vector<VideoFrame>& frames, std::string* error,
                   size_t maxFrames = kMaxFrames, FramesRead* read = nullptr);

// The number of pictures in a file, however many: frames of a GIF, pages of
// a TIFF (its reduced-resolution thumbnails not counted), 1 for the other
// formats that read, 0 when the file cannot be read. A damaged file counts
// the pictures before the damage.
int CountImages(const std::string& path);

// Every picture of a file in order (one for single-picture formats) and the
// file's parameters. Past kMaxFrames or the memory budget the load stops
// there and keeps the frames before: *read (when given) tells how many
// pictures the file has and which limit stopped the load. False, with
// frames empty and *error set, when the file is unreadable or damaged or
// not even its first picture fits the budget (*read still tells the total).
bool LoadAllFrames(const std::string& path, std::vector<Frame>& frames, FormatParams& params,
                   std::string* error, FramesRead* read = nullptr);

// Writes the frames in order, each with its delay (delaysMs may be shorter:
// missing delays are kDefaultFrameDelayMs), in the format of path's
// extension; GIF, TIFF and AVI take any number (AVI at one frame rate, that
// of the mean delay), other formats exactly one. Same safe save as
// SaveImageFile.
bool SaveFrames(const std::string& path, const std::vector<const Plane*>& frames,
                const std::vector<int>& delaysMs, const FormatParams& params, std::string* error);

}  // namespace imagefile
