// PNG through libpng, for files and for the in-memory undo snapshots. Rows go
// from libpng straight into the plane; libpng does the conversions (palette,
// low bit depths, grey, 16 bits) on the row on its way there, and rows with
// alpha are composited over white here.
#include <libdeflate.h>
#include <png.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <unistd.h>
#include <zlib.h>

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/PixelMemory.h"
#include "platform/imagefile/Codec.h"

namespace imagefile {
namespace {

const char* const kPngExtensions[] = {".png", nullptr};

// Larger IDAT chunks than libpng's 8 KiB: fewer chunk headers and CRC
// restarts on reading.
constexpr size_t kIdatChunk = 256 * 1024;
// Ancillary chunks (text, ICC profiles) beyond this size are dropped rather
// than allocated.
constexpr png_alloc_size_t kMaxChunk = 32u << 20;
// Deflate never compresses better than about 1032:1; a file smaller than its
// pixel data over that ratio is truncated or lying about its size.
constexpr int64_t kMaxDeflateRatio = 1032;

bool SniffPng(const uint8_t* head, size_t size) {
  return size >= 8 && png_sig_cmp(head, 0, 8) == 0;
}

// libpng reports errors through these; the message is kept for the caller
// and control returns to the setjmp of the function that drove libpng.
struct PngMessage {
  char text[200] = "";
};
[[noreturn]] void OnPngError(png_structp png, png_const_charp msg) {
  auto* m = static_cast<PngMessage*>(png_get_error_ptr(png));
  if (m) std::snprintf(m->text, sizeof m->text, "%s", msg);
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

struct MemorySource {
  const uint8_t* data;
  size_t size, pos;
};
void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
  auto* src = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (length > src->size - src->pos) png_error(png, "data ends early");
  std::memcpy(out, src->data + src->pos, length);
  src->pos += length;
}

// Everything a read shares with the setjmp function lives here, outside it,
// so that a longjmp leaves every value well defined.
// Samples with alpha (8 or 16 bits each, 16-bit ones big-endian as PNG keeps
// them) composited over white into `colours` bytes per pixel, in the file's
// own values as image viewers flatten a picture: a x c + (max - a) x max,
// over max, rounded. No gamma enters: 50 % red over white is (255, 127, 127)
// here as everywhere else. 16-bit results keep their high byte, as opaque
// 16-bit files do.
void CompositeOverWhite(const uint8_t* in, uint8_t* out, int width, int colours, bool wide) {
  if (!wide) {
    for (int x = 0; x < width; ++x, in += colours + 1, out += colours) {
      const uint32_t a = in[colours];
      for (int c = 0; c < colours; ++c) out[c] = uint8_t((in[c] * a + 255 * (255 - a) + 127) / 255);
    }
    return;
  }
  auto sample = [](const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; };
  for (int x = 0; x < width; ++x, in += 2 * (colours + 1), out += colours) {
    const uint64_t a = sample(in + 2 * colours);
    for (int c = 0; c < colours; ++c)
      out[c] = uint8_t((sample(in + 2 * c) * a + 65535 * (65535 - a) + 32767) / 65535 >> 8);
  }
}

struct PngReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngMessage message;
  int64_t sourceSize = 0;
  Plane* into = nullptr;               // decode into this plane, or
  std::unique_ptr<Plane> created;      // into a new 24-bit plane
  std::unique_ptr<uint8_t[]> samples;  // rows with alpha on their way to the plane
  FormatParams params;

  bool Init() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, OnPngError, OnPngWarning);
    if (png) info = png_create_info_struct(png);
    return png && info;
  }
  ~PngReadState() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
  bool Fail(const char* why) {
    std::snprintf(message.text, sizeof message.text, "%s", why);
    return false;
  }
};

// What libpng hands over per row once the reader's conversions are set.
struct PngRowLayout {
  bool alpha = false, wide = false;
  int passes = 1;
  size_t rowBytes = 0;  // 0: libpng's row is not the one expected
};

// The conversions of every read, after png_read_info: palette and low depths
// expanded, B, G, R order, grey widened when colours is 3. Transparency is
// composited over white later (CompositeOverWhite): the editor has no alpha,
// and a transparent area reads as paper, not as whatever colour it holds.
PngRowLayout SetupReadTransforms(png_structp png, png_infop info, int colours) {
  PngRowLayout l;
  const int colorType = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  l.alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  // Without alpha 16-bit samples keep their high byte; with alpha they are
  // composited at their full depth first.
  l.wide = l.alpha && depth == 16;
  if (depth == 16 && !l.wide) png_set_strip_16(png);
  png_set_expand(png);  // palette to RGB, 1/2/4-bit grey to 8 bits, tRNS to alpha
  if (colours == 3) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  l.passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = size_t(png_get_image_width(png, info)) * size_t(colours + (l.alpha ? 1 : 0)) * (l.wide ? 2 : 1);
  if (png_get_rowbytes(png, info) == rowBytes) l.rowBytes = rowBytes;
  return l;
}

struct PngHeader {
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
};

// The header, read under the limits every read keeps, and refused when the
// file is too small for the pixels it declares. Runs under the caller's
// setjmp.
bool ReadCheckedHeader(PngReadState& s, PngHeader& h) {
  png_set_user_limits(s.png, Plane::kMaxSide, Plane::kMaxSide);
  png_set_chunk_malloc_max(s.png, kMaxChunk);
  png_read_info(s.png, s.info);
  png_get_IHDR(s.png, s.info, &h.width, &h.height, &h.depth, &h.colorType, &h.interlace, nullptr, nullptr);
  const int64_t rawRow = (int64_t(h.width) * png_get_channels(s.png, s.info) * h.depth + 7) / 8 + 1;
  if (int64_t(h.height) * rawRow > s.sourceSize * kMaxDeflateRatio)
    return s.Fail("the file is too small for the size it declares");
  return true;
}

bool ReadPngBody(PngReadState& s) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  PngHeader h;
  if (!ReadCheckedHeader(s, h)) return false;
  const png_uint_32 width = h.width, height = h.height;
  const int interlace = h.interlace;
  const bool colour = (h.colorType & PNG_COLOR_MASK_COLOR) != 0;

  // Rows with alpha wait in a buffer on their way to the plane: all of them
  // when interlaced, as a row is complete only after the last pass.
  const bool hasAlpha = (h.colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(s.png, s.info, PNG_INFO_tRNS);
  const int64_t alphaRow = int64_t(width) * 4 * (hasAlpha && h.depth == 16 ? 2 : 1);
  const int64_t work = hasAlpha ? alphaRow * (interlace != PNG_INTERLACE_NONE ? int64_t(height) : 1) : 0;

  Plane* plane = s.into;
  if (plane) {
    if (int(width) != plane->Width() || int(height) != plane->Height() ||
        (colour ? Plane::Rgb24 : Plane::Gray8) != plane->PlaneKind())
      return s.Fail("size or kind differs from the plane");
  } else {
    const char* why = nullptr;
    s.created = NewPicture(width, height, work, &why);
    if (!s.created) return s.Fail(why);
    plane = s.created.get();
  }
  const int colours = plane->BytesPerPixel();
  const PngRowLayout layout = SetupReadTransforms(s.png, s.info, colours);
  if (!layout.rowBytes) return s.Fail("unexpected row layout");
  const bool alpha = layout.alpha, wide = layout.wide;
  const int passes = layout.passes;
  const size_t rowBytes = layout.rowBytes;

  if (!alpha) {
    for (int pass = 0; pass < passes; ++pass)
      for (int y = 0; y < int(height); ++y) png_read_row(s.png, plane->PictureRow(y), nullptr);
  } else {
    const size_t rows = passes > 1 ? size_t(height) : 1;
    s.samples.reset(new (std::nothrow) uint8_t[rows * rowBytes]);
    if (!s.samples) return s.Fail("out of memory");
    for (int pass = 0; pass < passes; ++pass)
      for (int y = 0; y < int(height); ++y) {
        uint8_t* row = s.samples.get() + (passes > 1 ? size_t(y) * rowBytes : 0);
        png_read_row(s.png, row, nullptr);
        if (pass == passes - 1) CompositeOverWhite(row, plane->PictureRow(y), int(width), colours, wide);
      }
  }
  png_read_end(s.png, nullptr);

  s.params.format = Format::Png;
  s.params.pngInterlaced = interlace != PNG_INTERLACE_NONE;
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  if (png_get_pHYs(s.png, s.info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
    s.params.dpiX = DpiFromPpm(resX);
    s.params.dpiY = DpiFromPpm(resY);
  }
  return true;
}

void ReadPng(std::FILE* file, int64_t fileSize, LoadResult& result) {
  PngReadState s;
  if (!s.Init()) {
    result.error = "out of memory";
    return;
  }
  png_init_io(s.png, file);
  s.sourceSize = fileSize;
  if (!ReadPngBody(s)) {
    result.error = s.message.text;
    return;
  }
  result.image = std::move(s.created);
  result.params = s.params;
}

// Writing: the plane's rows top-down, in its own kind (RGB or grey).
struct PngWriteState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngMessage message;

  bool Init() {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, OnPngError, OnPngWarning);
    if (png) info = png_create_info_struct(png);
    return png && info;
  }
  ~PngWriteState() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

struct PngWriteOptions {
  int level = 6;
  bool interlaced = false;
  int dpiX = 0, dpiY = 0;
  int filter = -1;  // 0 none, 1 sub, 2 Paeth, else by level
};

int ClampedLevel(const PngWriteOptions& o) { return o.level < 0 ? 0 : o.level > 9 ? 9 : o.level; }

// The row filters tried, as libpng's mask: one filter when the user chose
// one, none when nothing is compressed, else all five chosen per row by
// libpng's own rule (the smallest sum of the filtered bytes as signed
// values), which suits photographs and flat areas alike. As in libpng, a
// single row drops the filters that look up, a single column those that look
// left.
int FilterSet(const PngWriteOptions& o, const Plane& plane) {
  static constexpr int kChosen[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_PAETH};
  int filters = o.filter >= 0 && o.filter <= 2 ? kChosen[o.filter] : ClampedLevel(o) == 0 ? PNG_FILTER_NONE : PNG_ALL_FILTERS;
  if (plane.Height() == 1) filters &= ~(PNG_FILTER_UP | PNG_FILTER_AVG | PNG_FILTER_PAETH);
  if (plane.Width() == 1) filters &= ~(PNG_FILTER_SUB | PNG_FILTER_AVG | PNG_FILTER_PAETH);
  return filters ? filters : PNG_FILTER_NONE;
}

// libpng's zlib strategy for a filter set: filtered data compresses better
// with fewer short matches.
int StrategyFor(int filters) { return filters == PNG_FILTER_NONE ? Z_DEFAULT_STRATEGY : Z_FILTERED; }

// The interlaced file, through libpng.
bool WritePngBody(PngWriteState& s, const Plane& plane, const PngWriteOptions& o) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  const int filters = FilterSet(o, plane);
  png_set_compression_level(s.png, ClampedLevel(o));
  png_set_filter(s.png, PNG_FILTER_TYPE_BASE, filters);
  png_set_compression_strategy(s.png, StrategyFor(filters));
  png_set_compression_buffer_size(s.png, kIdatChunk);
  const bool rgb = plane.PlaneKind() == Plane::Rgb24;
  png_set_IHDR(s.png, s.info, png_uint_32(plane.Width()), png_uint_32(plane.Height()), 8,
               rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
               o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  if (o.dpiX > 0 && o.dpiY > 0)
    png_set_pHYs(s.png, s.info, PpmFromDpi(o.dpiX), PpmFromDpi(o.dpiY), PNG_RESOLUTION_METER);
  png_write_info(s.png, s.info);
  if (rgb) png_set_bgr(s.png);
  const int passes = png_set_interlace_handling(s.png);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < plane.Height(); ++y)
      png_write_row(s.png, const_cast<png_bytep>(plane.PictureRow(y)));
  png_write_end(s.png, s.info);
  return true;
}

// ---------------------------------------------------------------------------
// The plain (not interlaced) file, written here: the rows filtered as libpng
// filters them, and the filtered stream deflated in blocks on every core.
// Each block is a raw deflate stream primed with the 32 KiB of filtered data
// before it and ended with a full flush on a byte boundary, the last one
// finished; joined behind one zlib header and the Adler-32 of the whole,
// they are one ordinary zlib stream that any reader inflates.

// Filtered bytes per block: large enough that the priming and the flush cost
// little, small enough that a 12-megapixel picture keeps all cores busy. The
// block boundaries depend on the picture alone, so the file's bytes do not
// depend on the number of cores.
constexpr size_t kDeflateBlock = size_t(1) << 20;
constexpr size_t kDeflateWindow = 32768;

inline uint32_t FilterCost(uint8_t v) { return v < 128 ? v : 256u - v; }

// Row `raw` (n bytes, bpp bytes per pixel, `prior` the row above or zeros)
// through filter `type` into out[0..n): the sum libpng compares.
size_t FilterRow(int type, const uint8_t* __restrict raw, const uint8_t* __restrict prior, size_t n, int bpp,
                 uint8_t* __restrict out) {
  size_t sum = 0;
  const size_t b = size_t(bpp) < n ? size_t(bpp) : n;
  switch (type) {
    case 0:
      for (size_t i = 0; i < n; ++i) sum += FilterCost(out[i] = raw[i]);
      break;
    case 1:
      for (size_t i = 0; i < b; ++i) sum += FilterCost(out[i] = raw[i]);
      for (size_t i = b; i < n; ++i) sum += FilterCost(out[i] = uint8_t(raw[i] - raw[i - b]));
      break;
    case 2:
      for (size_t i = 0; i < n; ++i) sum += FilterCost(out[i] = uint8_t(raw[i] - prior[i]));
      break;
    case 3:
      for (size_t i = 0; i < b; ++i) sum += FilterCost(out[i] = uint8_t(raw[i] - (prior[i] >> 1)));
      for (size_t i = b; i < n; ++i)
        sum += FilterCost(out[i] = uint8_t(raw[i] - ((unsigned(raw[i - b]) + prior[i]) >> 1)));
      break;
    default:
      for (size_t i = 0; i < b; ++i) sum += FilterCost(out[i] = uint8_t(raw[i] - prior[i]));
      for (size_t i = b; i < n; ++i) {
        const int a = raw[i - b], up = prior[i], c = prior[i - b];
        const int pa = std::abs(up - c), pb = std::abs(a - c), pc = std::abs(a + up - 2 * c);
        const int pred = pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
        sum += FilterCost(out[i] = uint8_t(raw[i] - pred));
      }
      break;
  }
  return sum;
}

// The filtered rows y0..y1-1 of the picture in file order (RGB, a filter
// type byte before each row), appended to out; y0 - 1 is the row above.
class RowFilter {
public:
  RowFilter(const Plane& plane, int filters)
      : plane_(plane), filters_(filters), bpp_(plane.BytesPerPixel()),
        n_(size_t(plane.Width()) * size_t(plane.BytesPerPixel())), prior_(n_), raw_(n_), trial_(5 * n_) {}

  void Rows(int y0, int y1, std::vector<uint8_t>& out) {
    if (y0 > 0) Load(y0 - 1, prior_.data());
    else std::fill(prior_.begin(), prior_.end(), uint8_t(0));
    for (int y = y0; y < y1; ++y) {
      Load(y, raw_.data());
      // libpng's rule: None's sum first, and a later filter only when its
      // sum is strictly smaller.
      int best = -1;
      size_t bestSum = 0;
      for (int type = 0; type < 5; ++type) {
        if (!(filters_ & (PNG_FILTER_NONE << type))) continue;
        const size_t sum = FilterRow(type, raw_.data(), prior_.data(), n_, bpp_, &trial_[size_t(type) * n_]);
        if (best < 0 || sum < bestSum) {
          best = type;
          bestSum = sum;
        }
      }
      out.push_back(uint8_t(best));
      out.insert(out.end(), trial_.begin() + std::ptrdiff_t(size_t(best) * n_),
                 trial_.begin() + std::ptrdiff_t(size_t(best + 1) * n_));
      raw_.swap(prior_);
    }
  }

private:
  // The picture's row y as the file has it: B, G, R turned to R, G, B.
  void Load(int y, uint8_t* to) const {
    const uint8_t* from = plane_.PictureRow(y);
    if (bpp_ == 1) {
      std::memcpy(to, from, n_);
      return;
    }
    for (size_t i = 0; i < n_; i += 3) {
      to[i] = from[i + 2];
      to[i + 1] = from[i + 1];
      to[i + 2] = from[i];
    }
  }
  const Plane& plane_;
  const int filters_, bpp_;
  const size_t n_;
  std::vector<uint8_t> prior_, raw_, trial_;
};

struct DeflatedBlock {
  std::vector<uint8_t> bytes;
  uLong adler = 1;
  size_t length = 0;  // filtered bytes in
  bool ok = false;
};

// Rows y0..y1-1 filtered and deflated as one block of the stream; `last`
// finishes the stream.
void DeflateBlock(const Plane& plane, int filters, int level, int y0, int y1, bool last, DeflatedBlock& block) {
  const size_t rowBytes = size_t(plane.Width()) * size_t(plane.BytesPerPixel()) + 1;
  const int primingRows = int(std::min<size_t>(size_t(y0), (kDeflateWindow + rowBytes - 1) / rowBytes));
  std::vector<uint8_t> filtered;
  filtered.reserve(size_t(y1 - y0 + primingRows) * rowBytes);
  RowFilter(plane, filters).Rows(y0 - primingRows, y1, filtered);
  const size_t priming = size_t(primingRows) * rowBytes;
  const uint8_t* data = filtered.data() + priming;
  block.length = filtered.size() - priming;
  block.adler = adler32(1, data, uInt(block.length));

  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, StrategyFor(filters)) != Z_OK) return;
  const size_t window = std::min(priming, kDeflateWindow);
  bool ok = window == 0 || deflateSetDictionary(&z, data - window, uInt(window)) == Z_OK;
  block.bytes.resize(deflateBound(&z, uLong(block.length)) + 64);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(block.length);
  size_t done = 0;
  while (ok) {
    z.next_out = block.bytes.data() + done;
    z.avail_out = uInt(block.bytes.size() - done);
    const int r = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
    done = block.bytes.size() - z.avail_out;
    if (r == Z_STREAM_ERROR) ok = false;
    else if (last ? r == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) break;
    else if (z.avail_out == 0) block.bytes.resize(block.bytes.size() * 2);
  }
  deflateEnd(&z);
  block.bytes.resize(done);
  block.ok = ok;
}

void PutBigEndian(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// The file through put(bytes, length), which returns false when a write fails.
template <class Put>
bool WritePlainPng(const Plane& plane, const PngWriteOptions& o, Put&& put, std::string* error) {
  auto chunk = [&](const char* type, const uint8_t* data, size_t length) {
    uint8_t head[8], tail[4];
    PutBigEndian(head, uint32_t(length));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (length) crc = crc32(crc, data, uInt(length));
    PutBigEndian(tail, uint32_t(crc));
    return put(head, 8) && (!length || put(data, length)) && put(tail, 4);
  };
  if (plane.Width() <= 0 || plane.Height() <= 0) {
    *error = "empty picture";
    return false;
  }
  const int level = ClampedLevel(o), filters = FilterSet(o, plane);
  const size_t rowBytes = size_t(plane.Width()) * size_t(plane.BytesPerPixel()) + 1;
  const int height = plane.Height();
  const int rowsPerBlock = int(std::max<size_t>(1, std::min<size_t>(size_t(height), kDeflateBlock / rowBytes)));
  const int blocks = (height + rowsPerBlock - 1) / rowsPerBlock;
  std::vector<DeflatedBlock> out(static_cast<size_t>(blocks));
  cv::parallel_for_(cv::Range(0, blocks), [&](const cv::Range& r) {
    for (int i = r.start; i < r.end; ++i) {
      try {
        DeflateBlock(plane, filters, level, i * rowsPerBlock, std::min(height, (i + 1) * rowsPerBlock), i == blocks - 1,
                     out[size_t(i)]);
      } catch (const std::bad_alloc&) {
        out[size_t(i)].ok = false;
      }
    }
  }, blocks);
  for (const DeflatedBlock& b : out)
    if (!b.ok) {
      *error = "out of memory";
      return false;
    }

  static const uint8_t kSignature[8] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
  uint8_t ihdr[13];
  PutBigEndian(ihdr, uint32_t(plane.Width()));
  PutBigEndian(ihdr + 4, uint32_t(height));
  ihdr[8] = 8;
  ihdr[9] = plane.PlaneKind() == Plane::Rgb24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
  ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filters, not interlaced
  bool ok = put(kSignature, 8) && chunk("IHDR", ihdr, 13);
  if (ok && o.dpiX > 0 && o.dpiY > 0) {
    uint8_t phys[9];
    PutBigEndian(phys, PpmFromDpi(o.dpiX));
    PutBigEndian(phys + 4, PpmFromDpi(o.dpiY));
    phys[8] = PNG_RESOLUTION_METER;
    ok = chunk("pHYs", phys, 9);
  }
  // The zlib header (32 KiB window, zlib's level flags) before the first
  // block, the Adler-32 of all filtered bytes after the last; each block
  // then goes out as IDAT chunks of its own.
  const int levelFlags = StrategyFor(filters) >= Z_HUFFMAN_ONLY || level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  uint8_t header[2] = {0x78, uint8_t(levelFlags << 6)};
  header[1] = uint8_t(header[1] + 31 - (header[0] * 256 + header[1]) % 31);
  out.front().bytes.insert(out.front().bytes.begin(), header, header + 2);
  uLong adler = 1;
  for (const DeflatedBlock& b : out) adler = adler32_combine(adler, b.adler, z_off_t(b.length));
  uint8_t trailer[4];
  PutBigEndian(trailer, uint32_t(adler));
  out.back().bytes.insert(out.back().bytes.end(), trailer, trailer + 4);
  for (const DeflatedBlock& b : out)
    for (size_t at = 0; ok && at < b.bytes.size(); at += kIdatChunk)
      ok = chunk("IDAT", b.bytes.data() + at, std::min(kIdatChunk, b.bytes.size() - at));
  if (ok) ok = chunk("IEND", nullptr, 0);
  if (!ok) *error = "cannot write";
  return ok;
}

bool WritePng(std::FILE* file, const Plane& image, const FormatParams& params, std::string* error) {
  const PngWriteOptions options{params.pngCompression, params.pngInterlaced, params.dpiX, params.dpiY, params.pngFilter};
  if (!options.interlaced) {
    const bool written = WritePlainPng(
        image, options, [file](const uint8_t* data, size_t length) { return std::fwrite(data, 1, length, file) == length; },
        error);
    if (!written) *error = "png: " + *error;
    return written;
  }
  PngWriteState s;
  if (!s.Init()) {
    *error = "out of memory";
    return false;
  }
  png_init_io(s.png, file);
  if (!WritePngBody(s, image, options)) {
    *error = std::string("png: ") + s.message.text;
    return false;
  }
  return true;
}

}  // namespace

const Codec kPngCodec{Format::Png, "png", kPngExtensions, SniffPng, ReadPng, WritePng};

namespace {

// The rows of a PNG as libpng decodes them, in the file's own channels:
// palettes and low depths expanded, 16-bit samples cut to their high byte,
// nothing else converted (no B, G, R swap, grey stays grey, alpha stays for
// the caller). An interlaced picture gives its seven passes as they come,
// each a grid of its own. Every call into libpng sets its own jump point.
class PngRows final : public RowSource {
public:
  bool Open(std::FILE* file, int64_t fileSize, MemoryGrant& memory) {
    if (!s.Init()) return Refuse("out of memory");
    png_init_io(s.png, file);
    if (setjmp(png_jmpbuf(s.png))) return Refuse(s.message.text);
    // The text and colour-profile chunks are not used here: their checksums
    // are not worked out. The pixel data keeps its checks.
    png_set_crc_action(s.png, PNG_CRC_DEFAULT, PNG_CRC_QUIET_USE);
    s.sourceSize = fileSize;
    PngHeader h;
    if (!ReadCheckedHeader(s, h)) return Refuse(s.message.text);
    const png_uint_32 width = h.width, height = h.height;
    if (!Plane::SizeAllowed(int(width), int(height))) return Refuse("image size refused");
    alpha_ = (h.colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(s.png, s.info, PNG_INFO_tRNS);
    colours_ = (h.colorType & PNG_COLOR_MASK_COLOR) ? 3 : 1;
    bgr_ = false;
    if (h.depth == 16) png_set_strip_16(s.png);
    png_set_expand(s.png);  // palette to RGB, 1/2/4-bit grey to 8 bits, tRNS to alpha
    png_read_update_info(s.png, s.info);
    const size_t rowBytes = size_t(width) * size_t(BytesPerPixel());
    if (png_get_rowbytes(s.png, s.info) != rowBytes) return Refuse("unexpected row layout");
    fullWidth_ = int(width);
    fullHeight_ = int(height);
    header_ = h;
    fileChannels_ = png_get_channels(s.png, s.info);
    trns_ = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
    interlaced_ = h.interlace != PNG_INTERLACE_NONE;
    lastPass_ = interlaced_ ? 6 : 0;
    while (Empty(lastPass_)) --lastPass_;
    StartPass(0);
    // No plane of the picture is made: a row is all the memory a read takes
    // besides libpng's own.
    if (!memory.Take(int64_t(rowBytes), true)) return Refuse("the picture needs more memory than the budget allows");
    return true;
  }

  // Plain, whole bytes per sample, no palette and no transparent colour:
  // the filtered rows are the rows asked for, less the low bytes of 16-bit
  // samples.
  bool Inflatable() const {
    return !interlaced_ && (header_.depth == 8 || header_.depth == 16) &&
           !(header_.colorType & PNG_COLOR_MASK_PALETTE) && !trns_;
  }
  const PngHeader& Header() const { return header_; }
  int FileChannels() const { return fileChannels_; }

  int ReadRows(uint8_t* out, size_t stride, int maxRows) override {
    if (setjmp(png_jmpbuf(s.png))) {
      error_ = s.message.text;
      return -1;
    }
    if (next_ == height_ && pass_ < lastPass_) StartPass(pass_ + 1);
    int got = 0;
    for (; got < maxRows && next_ < height_; ++got, ++next_) png_read_row(s.png, out + size_t(got) * stride, nullptr);
    return got;
  }

  bool Finished() const override { return pass_ == lastPass_ && next_ == height_; }

private:
  bool Empty(int pass) const {
    return interlaced_ && (PNG_PASS_ROWS(png_uint_32(fullHeight_), pass) == 0 ||
                           PNG_PASS_COLS(png_uint_32(fullWidth_), pass) == 0);
  }
  // Pass `pass`, or the next one with pixels: libpng skips the empty ones.
  void StartPass(int pass) {
    while (pass < lastPass_ && Empty(pass)) ++pass;
    pass_ = pass;
    next_ = 0;
    if (!interlaced_) {
      width_ = fullWidth_, height_ = fullHeight_;
      return;
    }
    width_ = int(PNG_PASS_COLS(png_uint_32(fullWidth_), pass));
    height_ = int(PNG_PASS_ROWS(png_uint_32(fullHeight_), pass));
    firstColumn_ = PNG_PASS_START_COL(pass);
    firstRow_ = PNG_PASS_START_ROW(pass);
    columnStep_ = 1 << PNG_PASS_COL_SHIFT(pass);
    rowStep_ = 1 << PNG_PASS_ROW_SHIFT(pass);
  }
  bool Refuse(const char* why) {
    error_ = why;
    return false;
  }
  PngReadState s;
  int next_ = 0;  // row of the pass
  PngHeader header_;
  int fileChannels_ = 0;
  bool trns_ = false, interlaced_ = false;
  int lastPass_ = 0;
};

// Pixel memory freed with its block.
struct PixelBlock {
  uint8_t* bytes = nullptr;
  size_t size = 0;
  PixelBlock() = default;
  explicit PixelBlock(size_t n) : bytes(pixelmem::Allocate(n)), size(bytes ? n : 0) {}
  ~PixelBlock() {
    if (bytes) pixelmem::Free(bytes, size);
  }
  PixelBlock(PixelBlock&& o) noexcept : bytes(std::exchange(o.bytes, nullptr)), size(std::exchange(o.size, 0)) {}
  PixelBlock& operator=(PixelBlock&& o) noexcept {
    std::swap(bytes, o.bytes);
    std::swap(size, o.size);
    return *this;
  }
};

inline uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

#ifdef __SSE2__
// Sub, Average and Paeth for pixels of 3 or 4 bytes, a pixel per step in
// one vector (each step needs the pixel before it): the same byte
// arithmetic as the plain loops, Paeth's distances in 16 bits.
template <size_t kBytes>
inline __m128i LoadPixel(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, kBytes);
  return _mm_cvtsi32_si128(int(v));
}
template <size_t kBytes>
inline void StorePixel(uint8_t* p, __m128i v) {
  const uint32_t x = uint32_t(_mm_cvtsi128_si32(v));
  std::memcpy(p, &x, kBytes);
}
// One pixel at row[i]; `a` and `c` carry from one pixel to the next.
template <int kType, size_t kBpp, size_t kLoad>
inline void UnfilterPixel(uint8_t* __restrict row, const uint8_t* __restrict prior, size_t i, __m128i& a, __m128i& c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i x = LoadPixel<kLoad>(row + i);
  __m128i d;
  if constexpr (kType == 1) {
    d = _mm_add_epi8(x, a);
    a = d;
  } else if constexpr (kType == 3) {
    const __m128i b = LoadPixel<kLoad>(prior + i);
    const __m128i floorAverage = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
    d = _mm_add_epi8(x, floorAverage);
    a = d;
  } else {
    const __m128i b = _mm_unpacklo_epi8(LoadPixel<kLoad>(prior + i), zero);
    __m128i pa = _mm_sub_epi16(b, c), pb = _mm_sub_epi16(a, c);
    __m128i pc = _mm_add_epi16(pa, pb);
    pa = _mm_max_epi16(pa, _mm_sub_epi16(zero, pa));
    pb = _mm_max_epi16(pb, _mm_sub_epi16(zero, pb));
    pc = _mm_max_epi16(pc, _mm_sub_epi16(zero, pc));
    const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
    const __m128i isA = _mm_cmpeq_epi16(pa, smallest), isB = _mm_cmpeq_epi16(pb, smallest);
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(isB, b), _mm_andnot_si128(isB, c));
    const __m128i nearest = _mm_or_si128(_mm_and_si128(isA, a), _mm_andnot_si128(isA, bOrC));
    d = _mm_add_epi8(x, _mm_packus_epi16(nearest, nearest));
    a = _mm_unpacklo_epi8(d, zero);
    c = b;
  }
  StorePixel<kBpp>(row + i, d);
}
template <int kType, size_t kBpp>
void UnfilterPixels(uint8_t* __restrict row, const uint8_t* __restrict prior, size_t n) {
  __m128i a = _mm_setzero_si128(), c = a;  // Paeth keeps both in 16-bit lanes
  size_t i = 0;
  // A 3-byte pixel is read as 4 bytes while a byte follows it in the row.
  for (; i + 4 <= n; i += kBpp) UnfilterPixel<kType, kBpp, 4>(row, prior, i, a, c);
  if (i < n) UnfilterPixel<kType, kBpp, kBpp>(row, prior, i, a, c);
}
template <size_t kBpp>
void UnfilterPixels(int type, uint8_t* __restrict row, const uint8_t* __restrict prior, size_t n) {
  if (type == 1) UnfilterPixels<1, kBpp>(row, prior, n);
  else if (type == 3) UnfilterPixels<3, kBpp>(row, prior, n);
  else UnfilterPixels<4, kBpp>(row, prior, n);
}
#endif

// Row `row` (n bytes) of filter `type` turned back into samples in place;
// `prior` is the row above, already turned back (zeros above the first).
// False for a filter type PNG does not define.
bool Unfilter(int type, uint8_t* __restrict row, const uint8_t* __restrict prior, size_t n, size_t bpp) {
#ifdef __SSE2__
  if ((type == 1 || type == 3 || type == 4) && (bpp == 3 || bpp == 4) && n % bpp == 0) {
    bpp == 3 ? UnfilterPixels<3>(type, row, prior, n) : UnfilterPixels<4>(type, row, prior, n);
    return true;
  }
#endif
  const size_t b = std::min(bpp, n);
  switch (type) {
    case 0:
      return true;
    case 1:
      for (size_t i = b; i < n; ++i) row[i] = uint8_t(row[i] + row[i - b]);
      return true;
    case 2:
      for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + prior[i]);
      return true;
    case 3:
      for (size_t i = 0; i < b; ++i) row[i] = uint8_t(row[i] + (prior[i] >> 1));
      for (size_t i = b; i < n; ++i) row[i] = uint8_t(row[i] + ((unsigned(row[i - b]) + prior[i]) >> 1));
      return true;
    case 4:
      for (size_t i = 0; i < b; ++i) row[i] = uint8_t(row[i] + prior[i]);
      for (size_t i = b; i < n; ++i) {
        const int a = row[i - b], up = prior[i], c = prior[i - b];
        const int pa = std::abs(up - c), pb = std::abs(a - c), pc = std::abs(a + up - 2 * c);
        row[i] = uint8_t(row[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? up : c));
      }
      return true;
    default:
      return false;
  }
}

// The rows of a plain PNG from its pixel data inflated whole by libdeflate,
// which inflates about twice as fast as zlib's stream: the file read at
// once, the IDAT chunks' checksums tested and their data joined, the zlib
// stream inflated (its Adler-32 tested) into one block, each row unfiltered
// as it is asked for. Gives what the libpng reader gives; any file that is
// not plainly sound (a checksum, a length, the chunk order), or whose data
// takes more memory than is free now, is left to it.
class InflatedPngRows final : public RowSource {
public:
  static std::unique_ptr<RowSource> Open(std::FILE* file, int64_t fileSize, const PngRows& rows,
                                         MemoryGrant& memory) {
    const PngHeader& h = rows.Header();
    const size_t bytesPerSample = size_t(h.depth / 8);
    const size_t bpp = size_t(rows.FileChannels()) * bytesPerSample;
    const size_t line = size_t(h.width) * bpp + 1;
    const size_t raw = line * size_t(h.height);
    if (fileSize <= 0 || int64_t(raw) > kMaxInflatedBytes || !memory.Take(int64_t(raw) + fileSize, false))
      return nullptr;
    PixelBlock data{size_t(fileSize)};
    if (!data.bytes) return nullptr;
    for (size_t done = 0; done < data.size;) {
      const ssize_t got = pread(fileno(file), data.bytes + done, data.size - done, off_t(done));
      if (got <= 0) return nullptr;
      done += size_t(got);
    }
    // The IDAT chunks must follow one another; their data moves down over
    // the headers before it, joined.
    size_t joined = 0;
    bool inIdat = false;
    for (size_t at = 8;;) {
      if (data.size - at < 12) return nullptr;
      const uint8_t* head = data.bytes + at;
      const size_t length = BigEndian32(head);
      if (length > data.size - at - 12) return nullptr;
      const bool idat = std::memcmp(head + 4, "IDAT", 4) == 0;
      if (!idat && inIdat) break;
      if (idat) {
        if (libdeflate_crc32(0, head + 4, length + 4) != BigEndian32(head + 8 + length)) return nullptr;
        std::memmove(data.bytes + joined, head + 8, length);
        joined += length;
        inIdat = true;
      } else if (std::memcmp(head + 4, "IEND", 4) == 0) {
        return nullptr;
      }
      at += length + 12;
    }
    auto out = std::unique_ptr<InflatedPngRows>(new InflatedPngRows);
    out->raw_ = PixelBlock(raw);
    if (!out->raw_.bytes) return nullptr;
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!inflater) return nullptr;
    size_t inflated = 0;
    const libdeflate_result r = libdeflate_zlib_decompress(inflater, data.bytes, joined, out->raw_.bytes, raw, &inflated);
    libdeflate_free_decompressor(inflater);
    if (r != LIBDEFLATE_SUCCESS || inflated != raw) return nullptr;
    out->width_ = out->fullWidth_ = int(h.width);
    out->height_ = out->fullHeight_ = int(h.height);
    out->colours_ = rows.Colours();
    out->alpha_ = rows.Alpha();
    out->bgr_ = false;
    out->line_ = line;
    out->bpp_ = bpp;
    out->wide_ = bytesPerSample == 2;
    out->zeros_.assign(line, 0);
    return out;
  }

  int ReadRows(uint8_t* out, size_t stride, int maxRows) override {
    int got = 0;
    const size_t n = line_ - 1, samples = size_t(width_) * size_t(BytesPerPixel());
    for (; got < maxRows && next_ < height_; ++got, ++next_) {
      uint8_t* row = raw_.bytes + size_t(next_) * line_;
      const uint8_t* prior = next_ > 0 ? row - line_ + 1 : zeros_.data();
      if (!Unfilter(row[0], row + 1, prior, n, bpp_)) {
        error_ = "bad adaptive filter value";
        return -1;
      }
      uint8_t* to = out + size_t(got) * stride;
      if (!wide_) {
        std::memcpy(to, row + 1, samples);
      } else {
        for (size_t i = 0; i < samples; ++i) to[i] = row[1 + 2 * i];
      }
    }
    return got;
  }

  bool Finished() const override { return next_ == height_; }

private:
  // Larger pictures are inflated a row at a time, by libpng: an inflation
  // of the whole takes its time in one piece, that a thumbnail given up
  // meanwhile would wait for.
  static constexpr int64_t kMaxInflatedBytes = int64_t(128) << 20;
  InflatedPngRows() = default;
  PixelBlock raw_;  // the filtered rows, each after its filter type byte
  std::vector<uint8_t> zeros_;
  size_t line_ = 0, bpp_ = 0;
  bool wide_ = false;
  int next_ = 0;
};

}  // namespace

std::unique_ptr<RowSource> OpenPngRows(std::FILE* file, int64_t fileSize, MemoryGrant& memory, std::string* error) {
  auto rows = std::make_unique<PngRows>();
  if (!rows->Open(file, fileSize, memory)) {
    *error = rows->Error();
    return nullptr;
  }
  if (rows->Inflatable())
    if (auto whole = InflatedPngRows::Open(file, fileSize, *rows, memory)) return whole;
  return rows;
}

bool EncodePng(const Plane& plane, int level, std::vector<uint8_t>& out) {
  out.clear();
  PngWriteOptions options;
  options.level = level;
  // A snapshot is taken at every undo step: at the fast levels one filter
  // (Sub) instead of trying all five per row.
  if (level >= 1 && level <= 3) options.filter = 1;
  std::string error;
  const bool written = WritePlainPng(
      plane, options,
      [&out](const uint8_t* data, size_t length) {
        try {
          out.insert(out.end(), data, data + length);
        } catch (const std::bad_alloc&) {
          return false;
        }
        return true;
      },
      &error);
  if (!written) out.clear();
  return written;
}

bool DecodePngInto(const uint8_t* data, size_t size, Plane& plane) {
  if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
  PngReadState s;
  if (!s.Init()) return false;
  MemorySource src{data, size, 0};
  png_set_read_fn(s.png, &src, ReadFromMemory);
  // Our own snapshots, never touched by anything else: the checksums only cost time.
  png_set_crc_action(s.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
  png_set_option(s.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  s.sourceSize = int64_t(size);
  s.into = &plane;
  return ReadPngBody(s);
}

std::unique_ptr<Plane> DecodePng(const uint8_t* data, size_t size, std::string* error) {
  if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
    *error = "not a PNG image";
    return nullptr;
  }
  PngReadState s;
  if (!s.Init()) {
    *error = "out of memory";
    return nullptr;
  }
  MemorySource src{data, size, 0};
  png_set_read_fn(s.png, &src, ReadFromMemory);
  s.sourceSize = int64_t(size);
  if (!ReadPngBody(s)) {
    *error = s.message.text;
    return nullptr;
  }
  return std::move(s.created);
}

}  // namespace imagefile
