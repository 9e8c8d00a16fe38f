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

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The codecs see at most this many leading bytes when asked whether a file is theirs
// (an enhanced metafile's signature ends at 44).
inline constexpr size_t kSniffBytes = 44;

class PictureTarget;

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
  // Formats that can be read at a reduced size (null for the others): as
  // `read`, the picture reduced for a caller that needs its longer side at
  // `reduceTo` pixels (0: its own size; a JPEG keeps its longer side at
  // least that, a metafile is drawn at it). A reader that waits on another
  // process (a metafile's renderer) tells `progress` (may be empty) how the
  // work goes meanwhile.
  void (*readReduced)(std::FILE* file, int64_t fileSize, int reduceTo, const ReadProgress& progress,
                      LoadResult& result) = nullptr;
  // Formats whose reader writes its rows through a target (null for the
  // others; `read` is then this reader into a new plane): as `read`, the
  // picture into target; true once it is whole there, false with
  // result.error set.
  bool (*readRows)(std::FILE* file, int64_t fileSize, PictureTarget& target, LoadResult& result) = nullptr;
};

// Where a reader puts the rows it decodes: a new plane (an ordinary read,
// the whole picture), or the cells of a thumbnail, which averages the rows
// as they come and never holds more than a few of them.
class PictureTarget {
public:
  virtual ~PictureTarget() = default;
  // Whether the target keeps the whole picture (a plane) rather than rows.
  virtual bool HoldsPicture() const = 0;
  // The picture is width x height and its reader works in workBytes beside
  // what it writes here, `rowsAtOnce` rows at a time (the rows of a band of
  // tiles; 1 for a reader that finishes a row before it starts the next).
  // Null when the reader may go on, else why not.
  virtual const char* Begin(int64_t width, int64_t height, int64_t workBytes, int rowsAtOnce) = 0;
  // Picture row y (top-down) to write: width x 3 bytes of B, G, R, all 0
  // until written. The row is the reader's until it asks for another row
  // y' with y' = y modulo rowsAtOnce; then y is done and never asked again.
  // Null when the target takes no more rows (its caller gave up): the
  // reader stops and fails.
  virtual uint8_t* Row(int y) = 0;
  // The reader's error when Row gave null.
  static constexpr const char* kStopped = "stopped";
  // The plane of a target that holds the picture, once begun (a reader may
  // fill it whole in one go); null otherwise.
  virtual Plane* Whole() { return nullptr; }
};

// The memory a thumbnail's reader holds, granted from what all the
// thumbnails being made at the same time share: the memory budget.
class MemoryGrant {
public:
  virtual ~MemoryGrant() = default;
  // Asks for `bytes` for the rest of the read; with `wait`, waits while
  // other thumbnails hold what is needed. False when they cannot be had
  // (more than the budget, or not free now without `wait`) or when the
  // caller gives up meanwhile.
  virtual bool Take(int64_t bytes, bool wait) = 0;
};

// A picture read a few rows at a time, top-down, so that a caller can spread
// a large picture over several turns. Rows come in the layout the decoder
// gives most cheaply: one byte per sample, grey or three colours (B, G, R
// or R, G, B), with an alpha sample last when the picture has one (alpha
// is not premultiplied, 255 opaque).
class RowSource {
public:
  virtual ~RowSource() = default;
  // The picture's own size.
  int FullWidth() const { return fullWidth_; }
  int FullHeight() const { return fullHeight_; }
  // Colour samples per pixel: 1 (grey) or 3.
  int Colours() const { return colours_; }
  bool Alpha() const { return alpha_; }
  bool Bgr() const { return bgr_; }
  int BytesPerPixel() const { return colours_ + (alpha_ ? 1 : 0); }
  // The rows come in passes (an interlaced picture's seven; one otherwise),
  // each a grid over the picture of Width() x Height() pixels: pixel i of
  // the pass's row j stands for the block of Reduction() x Reduction()
  // picture pixels (fewer at the picture's right and bottom edges) from
  // column FirstColumn() + i x ColumnStep(), row FirstRow() + j x RowStep().
  // These describe the pass of the rows last read.
  int Pass() const { return pass_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Reduction() const { return reduction_; }
  int FirstColumn() const { return firstColumn_; }
  int FirstRow() const { return firstRow_; }
  int ColumnStep() const { return columnStep_; }
  int RowStep() const { return rowStep_; }
  // Up to maxRows rows of one pass, in order, into out, `stride` bytes
  // apart (room for the widest pass): the number read, -1 on an error
  // (Error says why). 0 while the reader works through data that comes
  // before its rows (the scans of a progressive file); it makes progress at
  // every call.
  virtual int ReadRows(uint8_t* out, size_t stride, int maxRows) = 0;
  // Every row of every pass has been read.
  virtual bool Finished() const = 0;
  const std::string& Error() const { return error_; }

protected:
  int fullWidth_ = 0, fullHeight_ = 0;
  int width_ = 0, height_ = 0;
  int colours_ = 3;
  bool alpha_ = false, bgr_ = true;
  int pass_ = 0, reduction_ = 1;
  int firstColumn_ = 0, firstRow_ = 0, columnStep_ = 1, rowStep_ = 1;
  std::string error_;
};

// Row readers of the formats that can give rows as they decode, for a
// thumbnail. Null, with *error set, when the file is refused: damaged, a
// picture the program could not open (its size, or its plane beyond the
// memory budget), or one whose reading needs more memory than `memory`
// grants. A JPEG comes reduced by the largest of 1/2, 1/4 and 1/8 that
// leaves its longer side at least minSide; a progressive one first works
// through its scans (at 1/8 only as far as its blocks' means are whole).
// A PNG gives an interlaced picture's passes one after the other.
std::unique_ptr<RowSource> OpenJpegRows(std::FILE* file, int64_t fileSize, int minSide, MemoryGrant& memory,
                                        std::string* error);
std::unique_ptr<RowSource> OpenPngRows(std::FILE* file, int64_t fileSize, MemoryGrant& memory, std::string* error);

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

// The target of an ordinary read: a new plane made through NewPicture.
class PlaneTarget final : public PictureTarget {
public:
  bool HoldsPicture() const override { return true; }
  const char* Begin(int64_t width, int64_t height, int64_t workBytes, int) override {
    const char* why = nullptr;
    plane_ = NewPicture(width, height, workBytes, &why);
    return why;
  }
  uint8_t* Row(int y) override { return plane_->PictureRow(y); }
  Plane* Whole() override { return plane_.get(); }
  std::unique_ptr<Plane> Take() { return std::move(plane_); }

private:
  std::unique_ptr<Plane> plane_;
};

// `read` of a codec whose reader writes through a target: into a new plane.
template <bool (*kReadRows)(std::FILE*, int64_t, PictureTarget&, LoadResult&)>
void ReadIntoPlane(std::FILE* file, int64_t fileSize, LoadResult& result) {
  PlaneTarget target;
  if (kReadRows(file, fileSize, target, result)) result.image = target.Take();
}

// The codec of a format; null for Unknown.
const Codec* CodecOf(Format format);
// Opens path for reading through a stream buffer sized to it, and finds its
// codec by content: null, with *error set, when there is none.
// The buffer must outlive the file.
const Codec* OpenToRead(const std::string& path, FilePtr& file, std::unique_ptr<char[]>& buffer, int64_t* size,
                        std::string* error);

// Dots per inch from dots per metre and back, rounded; 0 stays 0.
inline int DpiFromPpm(int64_t ppm) {
  return ppm > 0 && ppm < 100'000'000 ? int((ppm * 254 + 5000) / 10000) : 0;
}
inline uint32_t PpmFromDpi(int dpi) {
  return dpi > 0 && dpi < 1'000'000 ? uint32_t((int64_t(dpi) * 10000 + 127) / 254) : 0;
}

}  // namespace imagefile
