// PNG through libpng, for files and for the in-memory undo snapshots. Rows go
// from libpng straight into the plane; libpng does the conversions (palette,
// low bit depths, grey, 16 bits) on the row on its way there, and rows with
// alpha are composited over white here.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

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

bool WritePngBody(PngWriteState& s, const Plane& plane, const PngWriteOptions& o) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  const int level = o.level < 0 ? 0 : o.level > 9 ? 9 : o.level;
  png_set_compression_level(s.png, level);
  // Filter choice is most of the encoding time: at the fast levels one
  // filter (Sub suits photographs and flat areas alike) instead of trying all
  // five per row.
  static constexpr int kChosen[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_PAETH};
  png_set_filter(s.png, PNG_FILTER_TYPE_BASE,
                 o.filter >= 0 && o.filter <= 2 ? kChosen[o.filter]
                 : level == 0                   ? PNG_FILTER_NONE
                 : level <= 3                   ? PNG_FILTER_SUB
                                                : PNG_ALL_FILTERS);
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

bool WritePng(std::FILE* file, const Plane& image, const FormatParams& params, std::string* error) {
  PngWriteState s;
  if (!s.Init()) {
    *error = "out of memory";
    return false;
  }
  png_init_io(s.png, file);
  if (!WritePngBody(s, image,
                    {params.pngCompression, params.pngInterlaced, params.dpiX, params.dpiY, params.pngFilter})) {
    *error = std::string("png: ") + s.message.text;
    return false;
  }
  return true;
}

void AppendToVector(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bool grown = true;
  try {
    out->insert(out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  if (!grown) png_error(png, "out of memory");
}
void FlushNothing(png_structp) {}

}  // namespace

const Codec kPngCodec{Format::Png, "png", kPngExtensions, SniffPng, ReadPng, WritePng};

namespace {

// The rows of a plain (not interlaced) PNG as libpng decodes them. Every
// call into libpng sets its own jump point.
class PngRows final : public RowSource {
public:
  bool Open(std::FILE* file, int64_t fileSize, int64_t maxPixels) {
    if (!s.Init()) return Refuse("out of memory");
    png_init_io(s.png, file);
    if (setjmp(png_jmpbuf(s.png))) return Refuse(s.message.text);
    s.sourceSize = fileSize;
    PngHeader h;
    if (!ReadCheckedHeader(s, h)) return Refuse(s.message.text);
    const png_uint_32 width = h.width, height = h.height;
    if (width == 0 || height == 0 || int64_t(width) * height > maxPixels) return Refuse("image size refused");
    // An interlaced row is whole only after the last pass over the file.
    if (h.interlace != PNG_INTERLACE_NONE) return Refuse("interlaced");
    layout = SetupReadTransforms(s.png, s.info, 3);
    if (!layout.rowBytes) return Refuse("unexpected row layout");
    // No plane of the picture is made: a row with its alpha is all the
    // memory a read takes besides libpng's own, within the reader's budget.
    if (!FitsMemoryBudget(int64_t(layout.rowBytes))) return Refuse("the picture needs more memory than the budget allows");
    if (layout.alpha) samples.resize(layout.rowBytes);
    width_ = int(width);
    height_ = int(height);
    return true;
  }

  int ReadRows(uint8_t* out, size_t stride, int maxRows) override {
    if (setjmp(png_jmpbuf(s.png))) {
      error_ = s.message.text;
      return -1;
    }
    int got = 0;
    for (; got < maxRows && next_ < height_; ++got, ++next_) {
      uint8_t* row = out + size_t(got) * stride;
      if (!layout.alpha) {
        png_read_row(s.png, row, nullptr);
      } else {
        png_read_row(s.png, samples.data(), nullptr);
        CompositeOverWhite(samples.data(), row, width_, 3, layout.wide);
      }
    }
    return got;
  }

private:
  bool Refuse(const char* why) {
    error_ = why;
    return false;
  }
  PngReadState s;
  PngRowLayout layout;
  std::vector<uint8_t> samples;
  int next_ = 0;
};

}  // namespace

std::unique_ptr<RowSource> OpenPngRows(std::FILE* file, int64_t fileSize, int64_t maxPixels, std::string* error) {
  auto rows = std::make_unique<PngRows>();
  if (!rows->Open(file, fileSize, maxPixels)) {
    *error = rows->Error();
    return nullptr;
  }
  return rows;
}

bool EncodePng(const Plane& plane, int level, std::vector<uint8_t>& out) {
  out.clear();
  PngWriteState s;
  if (!s.Init()) return false;
  png_set_write_fn(s.png, &out, AppendToVector, FlushNothing);
  PngWriteOptions options;
  options.level = level;
  if (!WritePngBody(s, plane, options)) {
    out.clear();
    return false;
  }
  return true;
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
