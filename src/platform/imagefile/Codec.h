// The one interface every file format implements. A new format is one codec
// file defining a Codec and one row in the table of ImageFile.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/imagefile/ImageFile.h"

namespace imagefile {

// The codecs see at most this many leading bytes when asked whether a file is theirs
// (an enhanced metafile's signature ends at 44).
inline constexpr size_t kSniffBytes = 44;

struct Codec {
  Format format;
  const char* name;
  // Lower-case extensions with their dot, ending with nullptr.
  const char* const* extensions;
  // True when the first `size` bytes (size <= kSniffBytes) look like this format.
  bool (*sniff)(const uint8_t* head, size_t size);
  // Reads the picture of `file` (positioned at its start; `fileSize` bytes
  // long) into result.image and result.params, or sets result.error. Must
  // never allocate more than the file can justify before checking sizes,
  // and makes its plane through NewPicture below.
  void (*read)(std::FILE* file, int64_t fileSize, LoadResult& result);
  // Writes `image` (24-bit or 8-bit grey) to `file`; false with *error set
  // when the format cannot take it or a write fails. Null for the formats
  // the program only reads.
  bool (*write)(std::FILE* file, const Plane& image, const FormatParams& params,
                std::string* error);
  // Formats of several pictures only (null for the others): the number of
  // pictures, every picture, and writing a sequence. Same contracts as above
  // and as LoadAllFrames: readAll keeps to kMaxFrames and the memory budget,
  // and fills *read (never null).
  size_t (*count)(std::FILE* file, int64_t fileSize) = nullptr;
  bool (*readAll)(std::FILE* file, int64_t fileSize, std::vector<Frame>& frames, FormatParams& params,
                  std::string* error, FramesRead* read) = nullptr;
  bool (*writeAll)(std::FILE* file, const std::vector<const Plane*>& frames, const std::vector<int>& delaysMs,
                   const FormatParams& params, std::string* error) = nullptr;
  // Formats that can decode at a reduced size (null for the others): as
  // `read`, the picture possibly reduced while its longer side stays at
  // least `reduceTo` pixels.
  void (*readReduced)(std::FILE* file, int64_t fileSize, int reduceTo, LoadResult& result) = nullptr;
};

// A picture read a few rows at a time, top-down, so that a caller can spread
// a large picture over several turns. Rows come in the layout the decoder
// gives most cheaply: one byte per sample, grey or three colours (B, G, R
// or R, G, B), with an alpha sample last when the picture has one (alpha
// is not premultiplied, 255 opaque).
class RowSource {
public:
  virtual ~RowSource() = default;
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Colour samples per pixel: 1 (grey) or 3.
  int Colours() const { return colours_; }
  bool Alpha() const { return alpha_; }
  bool Bgr() const { return bgr_; }
  int BytesPerPixel() const { return colours_ + (alpha_ ? 1 : 0); }
  // A reduced decode: each row pixel stands for a Reduction() x Reduction()
  // block of the picture (fewer at its right and bottom edges), whose own
  // size is FullWidth() x FullHeight().
  int Reduction() const { return reduction_; }
  int FullWidth() const { return reduction_ > 1 ? fullWidth_ : width_; }
  int FullHeight() const { return reduction_ > 1 ? fullHeight_ : height_; }
  // Up to maxRows rows into out, `stride` bytes apart: the number read, 0
  // after the last row, -1 on an error (Error says why).
  virtual int ReadRows(uint8_t* out, size_t stride, int maxRows) = 0;
  const std::string& Error() const { return error_; }

protected:
  int width_ = 0, height_ = 0;
  int colours_ = 3;
  bool alpha_ = false, bgr_ = true;
  int reduction_ = 1, fullWidth_ = 0, fullHeight_ = 0;
  std::string error_;
};

// Row readers of the formats that can give rows as they decode. Null, with
// *error set, when the file is refused: damaged, larger than maxPixels, or
// laid out so that its first row needs the whole file (progressive JPEG,
// interlaced PNG). A JPEG comes reduced by the largest of 1/2, 1/4 and 1/8
// that leaves its longer side at least minSide.
std::unique_ptr<RowSource> OpenJpegRows(std::FILE* file, int64_t fileSize, int minSide, int64_t maxPixels,
                                        std::string* error);
std::unique_ptr<RowSource> OpenPngRows(std::FILE* file, int64_t fileSize, int64_t maxPixels, std::string* error);

extern const Codec kBmpCodec;
extern const Codec kPngCodec;
extern const Codec kJpegCodec;
extern const Codec kTiffCodec;
extern const Codec kGifCodec;
extern const Codec kPcxCodec;
extern const Codec kTgaCodec;
extern const Codec kPpmCodec;
extern const Codec kPxmCodec;
extern const Codec kPgmCodec;
extern const Codec kPbmCodec;
extern const Codec kIcoCodec;
extern const Codec kAviCodec;
extern const Codec kWmfCodec;
extern const Codec kEmfCodec;

// A new 24-bit plane for a picture of width x height whose reader needs
// workBytes of working memory besides it: made only when the size is one a
// plane may have and both together fit the memory budget. Null otherwise,
// with *why saying which.
std::unique_ptr<Plane> NewPicture(int64_t width, int64_t height, int64_t workBytes, const char** why);
// The same test without making anything: null when such a picture may be
// made, else why not.
const char* PictureRefused(int64_t width, int64_t height, int64_t workBytes);

// Dots per inch from dots per metre and back, rounded; 0 stays 0.
inline int DpiFromPpm(int64_t ppm) {
  return ppm > 0 && ppm < 100'000'000 ? int((ppm * 254 + 5000) / 10000) : 0;
}
inline uint32_t PpmFromDpi(int dpi) {
  return dpi > 0 && dpi < 1'000'000 ? uint32_t((int64_t(dpi) * 10000 + 127) / 254) : 0;
}

}  // namespace imagefile
