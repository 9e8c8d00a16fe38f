// TIFF through libtiff, one page or many. The common layouts (8- and 16-bit
// RGB and grey, with or without alpha, 1- to 8-bit grey and palette, in
// strips or tiles, top-left origin) are converted row by row from libtiff's
// buffer straight into the plane; everything else libtiff can read (CMYK,
// YCbCr, Lab, separate planes, other orientations, old-style JPEG) goes
// through its RGBA reader a band of rows at a time. Alpha is composited over
// white, as for PNG. libtiff's messages are collected, never printed.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "platform/imagefile/Codec.h"

namespace imagefile {
namespace {

const char* const kTiffExtensions[] = {".tif", ".tiff", nullptr};

// libtiff refuses any single allocation above this (strip and tile buffers).
constexpr tmsize_t kMaxTiffAlloc = tmsize_t(512) << 20;
// Rows per band of the RGBA reader: about this many bytes of raster.
constexpr int64_t kRgbaBandBytes = 16 << 20;
// Rows per strip written: about this many bytes, for few strips without a
// large buffer.
constexpr int64_t kStripBytes = 256 << 10;

bool SniffTiff(const uint8_t* head, size_t size) {
  return size >= 4 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                       (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42));
}

// The file as libtiff sees it: positioned reads and writes on the
// descriptor, so that the caller's stdio buffer is never involved.
struct TiffFile {
  int fd = -1;
  int64_t pos = 0;
  int64_t size = 0;
  bool failed = false;
};

tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<TiffFile*>(h);
  tmsize_t done = 0;
  while (done < n) {
    const ssize_t got = pread(f->fd, static_cast<char*>(buf) + done, size_t(n - done), off_t(f->pos));
    if (got <= 0) break;
    done += got;
    f->pos += got;
  }
  return done;
}
tmsize_t TiffWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<TiffFile*>(h);
  tmsize_t done = 0;
  while (done < n) {
    const ssize_t put = pwrite(f->fd, static_cast<const char*>(buf) + done, size_t(n - done), off_t(f->pos));
    if (put <= 0) {
      f->failed = true;
      break;
    }
    done += put;
    f->pos += put;
  }
  f->size = std::max(f->size, f->pos);
  return done;
}
toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<TiffFile*>(h);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->size;
  const int64_t to = base + int64_t(offset);
  if (to < 0) return toff_t(-1);
  f->pos = to;
  return toff_t(to);
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return toff_t(static_cast<TiffFile*>(h)->size); }
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

// The first error of a file, for the caller; warnings are dropped.
struct TiffMessages {
  char text[200] = "";
};
int OnTiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* m = static_cast<TiffMessages*>(user);
  if (m && !m->text[0]) {
    char what[160];
    std::vsnprintf(what, sizeof what, fmt, ap);
    std::snprintf(m->text, sizeof m->text, "%s%s%s", module ? module : "", module ? ": " : "", what);
  }
  return 1;
}
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
void Silent(const char*, const char*, va_list) {}

struct TiffHandle {
  TiffFile file;
  TiffMessages messages;
  TIFF* tif = nullptr;
  ~TiffHandle() {
    if (tif) TIFFClose(tif);
  }
  bool Open(const char* mode) {
    // Messages without a file (a few codec paths) would go to the process-wide
    // handlers, which print to stderr.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
      TIFFSetErrorHandler(Silent);
      TIFFSetWarningHandler(Silent);
    });
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return false;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, nullptr);
    tif = TIFFClientOpenExt("tiff", mode, &file, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                            TiffUnmap, options);
    TIFFOpenOptionsFree(options);
    return tif != nullptr;
  }
  std::string Error(const char* fallback) const { return messages.text[0] ? messages.text : fallback; }
};

// Reading.

enum class Alpha { None, Associated, Unassociated };

inline uint8_t OverWhite(unsigned c, unsigned a, Alpha kind) {
  if (kind == Alpha::Associated) return uint8_t(std::min(255u, c + 255u - std::min(a, 255u)));
  return uint8_t((c * a + 255u * (255u - a) + 127u) / 255u);
}

// How the rows of one page become plane rows (B, G, R).
struct RowConverter {
  enum Kind { Rgb, Grey, Indexed } kind = Rgb;
  int bits = 8;          // per sample
  int samples = 3;       // per pixel
  Alpha alpha = Alpha::None;
  bool invert = false;   // grey with white as 0
  uint8_t lut[256][3];   // Indexed: B, G, R of each sample value

  template <class T>
  static unsigned Byte(const T* p) {
    if constexpr (sizeof(T) == 2) return unsigned(*p >> 8);
    else return *p;
  }

  template <class T>
  void Wide(const T* s, int n, uint8_t* out) const {
    if (kind == Rgb) {
      if (alpha == Alpha::None) {
        for (int x = 0; x < n; ++x, s += samples, out += 3)
          out[0] = uint8_t(Byte(s + 2)), out[1] = uint8_t(Byte(s + 1)), out[2] = uint8_t(Byte(s));
      } else {
        for (int x = 0; x < n; ++x, s += samples, out += 3) {
          const unsigned a = Byte(s + 3);
          out[0] = OverWhite(Byte(s + 2), a, alpha), out[1] = OverWhite(Byte(s + 1), a, alpha),
          out[2] = OverWhite(Byte(s), a, alpha);
        }
      }
    } else {
      for (int x = 0; x < n; ++x, s += samples, out += 3) {
        unsigned v = Byte(s);
        if (invert) v = 255 - v;
        if (alpha != Alpha::None) v = OverWhite(v, Byte(s + 1), alpha);
        out[0] = out[1] = out[2] = uint8_t(v);
      }
    }
  }

  void Convert(const uint8_t* src, int n, uint8_t* out) const {
    if (kind == Indexed) {
      if (bits == 8) {
        for (int x = 0; x < n; ++x, out += 3) std::memcpy(out, lut[src[x]], 3);
      } else {
        const int perByte = 8 / bits, mask = (1 << bits) - 1;
        for (int x = 0; x < n; ++x, out += 3) {
          const int shift = 8 - bits * (x % perByte + 1);
          std::memcpy(out, lut[(src[x / perByte] >> shift) & mask], 3);
        }
      }
    } else if (bits == 16) {
      Wide(reinterpret_cast<const uint16_t*>(src), n, out);
    } else {
      Wide(src, n, out);
    }
  }
};

Alpha AlphaOf(TIFF* t) {
  uint16_t count = 0;
  uint16_t* types = nullptr;
  if (!TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &count, &types) || count == 0 || !types) return Alpha::None;
  return types[0] == EXTRASAMPLE_ASSOCALPHA   ? Alpha::Associated
         : types[0] == EXTRASAMPLE_UNASSALPHA ? Alpha::Unassociated
                                              : Alpha::None;
}

// Prepares the direct conversion of the page, or returns false when the page
// needs the RGBA reader.
bool DirectLayout(TIFF* t, RowConverter& c) {
  uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT, photometric = 0,
           compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR) {
    // libjpeg turns the colours back into RGB.
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    photometric = PHOTOMETRIC_RGB;
  }
  if (orientation != ORIENTATION_TOPLEFT || (planar != PLANARCONFIG_CONTIG && samples > 1)) return false;
  c.bits = bits;
  c.samples = samples;
  const Alpha alpha = AlphaOf(t);
  switch (photometric) {
    case PHOTOMETRIC_RGB:
      if (samples < 3 || (bits != 8 && bits != 16)) return false;
      c.kind = RowConverter::Rgb;
      c.alpha = samples >= 4 ? alpha : Alpha::None;
      return true;
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      c.invert = photometric == PHOTOMETRIC_MINISWHITE;
      if ((bits == 8 || bits == 16) && samples >= 2 && alpha != Alpha::None) {
        c.kind = RowConverter::Grey;
        c.alpha = alpha;
        return true;
      }
      if (bits == 16) {
        c.kind = RowConverter::Grey;
        return true;
      }
      if (samples != 1 || (bits != 1 && bits != 2 && bits != 4 && bits != 8)) return false;
      c.kind = RowConverter::Indexed;
      for (int v = 0; v < 256; ++v) {
        const int level = std::min(v, (1 << bits) - 1) * 255 / ((1 << bits) - 1);
        c.lut[v][0] = c.lut[v][1] = c.lut[v][2] = uint8_t(c.invert ? 255 - level : level);
      }
      return true;
    case PHOTOMETRIC_PALETTE: {
      if (samples != 1 || (bits != 1 && bits != 2 && bits != 4 && bits != 8)) return false;
      uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
      if (!TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) return false;
      const int entries = 1 << bits;
      // Some writers store 8-bit values in the 16-bit map.
      bool eightBit = true;
      for (int i = 0; i < entries; ++i) eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
      const int shift = eightBit ? 0 : 8;
      c.kind = RowConverter::Indexed;
      for (int v = 0; v < 256; ++v) {
        const int i = std::min(v, entries - 1);
        c.lut[v][0] = uint8_t(blue[i] >> shift), c.lut[v][1] = uint8_t(green[i] >> shift),
        c.lut[v][2] = uint8_t(red[i] >> shift);
      }
      return true;
    }
    default:
      return false;
  }
}

bool ReadDirect(TIFF* t, const RowConverter& c, int w, int h, PictureTarget& target, std::string* error) {
  const int64_t needed = (int64_t(w) * c.samples * c.bits + 7) / 8;
  // 8-byte words keep 16-bit samples aligned.
  std::vector<uint64_t> buffer;
  if (TIFFIsTiled(t)) {
    uint32_t tw = 0, th = 0;
    if (!TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(t, TIFFTAG_TILELENGTH, &th) || tw == 0 || th == 0) {
      *error = "tile size missing";
      return false;
    }
    const int64_t tileSize = int64_t(TIFFTileSize64(t)), rowSize = int64_t(TIFFTileRowSize64(t));
    if (tileSize <= 0 || tileSize > kMaxTiffAlloc || rowSize < (int64_t(tw) * c.samples * c.bits + 7) / 8 ||
        rowSize * int64_t(th) > tileSize) {
      *error = "unexpected tile layout";
      return false;
    }
    buffer.resize(size_t(tileSize + 7) / 8);
    auto* data = reinterpret_cast<uint8_t*>(buffer.data());
    for (uint32_t ty = 0; ty < uint32_t(h); ty += th)
      for (uint32_t tx = 0; tx < uint32_t(w); tx += tw) {
        if (TIFFReadTile(t, data, tx, ty, 0, 0) < 0) {
          *error = "damaged tile";
          return false;
        }
        const int cols = int(std::min<uint32_t>(tw, uint32_t(w) - tx));
        const int rows = int(std::min<uint32_t>(th, uint32_t(h) - ty));
        for (int r = 0; r < rows; ++r) {
          uint8_t* out = target.Row(int(ty) + r);
          if (!out) {
            *error = PictureTarget::kStopped;
            return false;
          }
          c.Convert(data + size_t(r) * size_t(rowSize), cols, out + 3 * size_t(tx));
        }
      }
    return true;
  }
  const int64_t lineSize = int64_t(TIFFScanlineSize64(t));
  if (lineSize < needed || lineSize > kMaxTiffAlloc) {
    *error = "unexpected row layout";
    return false;
  }
  buffer.resize(size_t(lineSize + 7) / 8);
  auto* data = reinterpret_cast<uint8_t*>(buffer.data());
  for (int y = 0; y < h; ++y) {
    if (TIFFReadScanline(t, data, uint32_t(y), 0) < 0) {
      *error = "damaged or truncated data";
      return false;
    }
    uint8_t* out = target.Row(y);
    if (!out) {
      *error = PictureTarget::kStopped;
      return false;
    }
    c.Convert(data, w, out);
  }
  return true;
}

// Any other layout through libtiff's RGBA reader (alpha comes premultiplied).
bool ReadRgba(TIFF* t, int w, int h, PictureTarget& target, std::string* error) {
  char message[1024] = "";
  if (!TIFFRGBAImageOK(t, message)) {
    *error = message[0] ? message : "unsupported layout";
    return false;
  }
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, t, 0, message)) {
    *error = message[0] ? message : "unsupported layout";
    return false;
  }
  img.req_orientation = ORIENTATION_TOPLEFT;
  const int band = int(std::clamp<int64_t>(kRgbaBandBytes / (int64_t(w) * 4), 1, h));
  std::vector<uint32_t> raster(size_t(w) * size_t(band));
  bool ok = true;
  for (int y = 0; y < h && ok; y += band) {
    const int rows = std::min(band, h - y);
    img.row_offset = y;
    img.col_offset = 0;
    if (!TIFFRGBAImageGet(&img, raster.data(), uint32_t(w), uint32_t(rows))) {
      *error = "damaged or truncated data";
      ok = false;
      break;
    }
    for (int r = 0; r < rows; ++r) {
      const uint32_t* s = raster.data() + size_t(r) * size_t(w);
      uint8_t* out = target.Row(y + r);
      if (!out) {
        *error = PictureTarget::kStopped;
        ok = false;
        break;
      }
      for (int x = 0; x < w; ++x, out += 3) {
        const uint32_t p = s[x];
        const unsigned a = TIFFGetA(p);
        out[0] = OverWhite(TIFFGetB(p), a, Alpha::Associated), out[1] = OverWhite(TIFFGetG(p), a, Alpha::Associated),
        out[2] = OverWhite(TIFFGetR(p), a, Alpha::Associated);
      }
    }
  }
  TIFFRGBAImageEnd(&img);
  return ok;
}

// The compression a save of this page would use, by the program's numbers.
// What cannot be written for a 24-bit picture (CCITT, old-style JPEG) or by
// this program (LZMA, ZSTD, ...) becomes the nearest that can.
int CompressionParam(TIFF* t) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  switch (compression) {
    case COMPRESSION_NONE: return kTiffNone;
    case COMPRESSION_PACKBITS: return kTiffPackBits;
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG: return kTiffJpeg;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return kTiffDeflate;
    default: return kTiffLzw;
  }
}

// The size of the current page and how it is read.
struct PageLayout {
  uint32_t width = 0, height = 0;
  bool direct = false;
  RowConverter converter;
  int64_t work = 0;  // bytes needed besides the plane
  int rows = 1;      // written at a time: a band of tiles, or a row
};

const char* Layout(TIFF* t, int64_t fileSize, PageLayout& page) {
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &page.width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &page.height) ||
      !Plane::SizeAllowed(int(std::min<uint32_t>(page.width, INT32_MAX)),
                          int(std::min<uint32_t>(page.height, INT32_MAX))))
    return "image size refused";
  page.direct = DirectLayout(t, page.converter);
  // libtiff's buffer for a raw strip or tile (never more than the file
  // holds), and the decoded one: a row for strips read directly, the whole
  // tile for tiles, the strip and a band of raster for the RGBA reader.
  const bool tiled = TIFFIsTiled(t);
  const int64_t chunk =
      std::clamp<int64_t>(int64_t(tiled ? TIFFTileSize64(t) : TIFFStripSize64(t)), 0, int64_t(kMaxTiffAlloc));
  const int64_t raw = std::min(chunk, fileSize);
  uint32_t tileRows = 0;
  if (!page.direct) {
    page.work = raw + chunk + std::max<int64_t>(kRgbaBandBytes, int64_t(page.width) * 4);
  } else {
    page.work = raw + (tiled ? chunk : int64_t(TIFFScanlineSize64(t)));
    if (tiled && TIFFGetField(t, TIFFTAG_TILELENGTH, &tileRows) && tileRows > 0)
      page.rows = int(std::min(tileRows, page.height));
  }
  return nullptr;
}

// Reads the current page into target.
bool ReadPage(TIFF* t, int64_t fileSize, PictureTarget& target, std::string* error) {
  PageLayout page;
  const char* why = Layout(t, fileSize, page);
  if (!why) why = target.Begin(page.width, page.height, page.work, page.rows);
  if (why) {
    *error = why;
    return false;
  }
  const int w = int(page.width), h = int(page.height);
  return page.direct ? ReadDirect(t, page.converter, w, h, target, error) : ReadRgba(t, w, h, target, error);
}

void ReadParams(TIFF* t, FormatParams& params) {
  params.format = Format::Tiff;
  params.tiffCompression = CompressionParam(t);
  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres) &&
      (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
    const float scale = unit == RESUNIT_CENTIMETER ? 2.54f : 1.0f;
    auto dpi = [scale](float v) { return v > 0 && v * scale < 1e6f ? int(v * scale + 0.5f) : 0; };
    params.dpiX = dpi(xres);
    params.dpiY = dpi(yres);
  }
}

bool Reduced(TIFF* t) {
  uint32_t type = 0;
  return TIFFGetField(t, TIFFTAG_SUBFILETYPE, &type) && (type & FILETYPE_REDUCEDIMAGE);
}

bool OpenForReading(TiffHandle& h, std::FILE* file, int64_t fileSize, std::string* error) {
  h.file.fd = fileno(file);
  h.file.size = fileSize;
  if (!h.Open("rm")) {
    *error = h.Error("not a readable TIFF file");
    return false;
  }
  return true;
}

bool ReadTiffRows(std::FILE* file, int64_t fileSize, PictureTarget& target, LoadResult& result) {
  TiffHandle h;
  if (!OpenForReading(h, file, fileSize, &result.error)) return false;
  if (!ReadPage(h.tif, fileSize, target, &result.error)) {
    if (h.messages.text[0]) result.error += std::string(" (") + h.messages.text + ")";
    return false;
  }
  ReadParams(h.tif, result.params);
  return true;
}

// Calls page() on the first directory and every later one that is not a
// reduced-size copy, until it returns false or the directories end.
template <class Page>
void ForEachPage(TIFF* t, Page&& page) {
  size_t directories = 0;
  do {
    if (++directories > 1 && Reduced(t)) continue;
    if (!page()) return;
  } while (TIFFReadDirectory(t));
}

// The first page and every later one that is not a reduced-size copy. The
// directories are surveyed first: how many pages there are, and how many of
// them the frame limit and the memory budget allow (the planes of the pages
// read and the largest working buffers of one).
bool ReadAllTiff(std::FILE* file, int64_t fileSize, std::vector<Frame>& frames, FormatParams& params,
                 std::string* error, FramesRead* read) {
  size_t limit = 0;
  {
    TiffHandle h;
    if (!OpenForReading(h, file, fileSize, error)) return false;
    int64_t planes = 0, work = 0;
    bool damaged = false;
    ForEachPage(h.tif, [&] {
      ++read->total;
      if (read->limit != FrameLimit::None) return true;
      PageLayout page;
      if (const char* why = Layout(h.tif, fileSize, page)) {
        *error = "page " + std::to_string(read->total) + ": " + why;
        damaged = true;
        return false;
      }
      const int64_t bytes = Plane::BytesFor(int(page.width), int(page.height));
      if (limit == kMaxFrames) {
        read->limit = FrameLimit::Count;
      } else if (!FitsMemoryBudget(planes + bytes + std::max(work, page.work))) {
        read->limit = FrameLimit::Memory;
      } else {
        planes += bytes;
        work = std::max(work, page.work);
        ++limit;
      }
      return true;
    });
    if (damaged) return false;
  }
  if (limit == 0) {
    *error = "the picture needs more memory than the budget allows";
    return false;
  }
  TiffHandle h;
  if (!OpenForReading(h, file, fileSize, error)) return false;
  ReadParams(h.tif, params);
  bool ok = true;
  ForEachPage(h.tif, [&] {
    PlaneTarget page;
    if (!ReadPage(h.tif, fileSize, page, error)) {
      *error = "page " + std::to_string(frames.size() + 1) + ": " + *error;
      ok = false;
      return false;
    }
    frames.push_back(Frame{page.Take(), kDefaultFrameDelayMs});
    return frames.size() < limit;
  });
  if (ok && frames.size() < limit) {
    *error = "the file changed while it was read";
    ok = false;
  }
  if (!ok) frames.clear();
  return ok;
}

size_t CountTiff(std::FILE* file, int64_t fileSize) {
  TiffHandle h;
  std::string error;
  if (!OpenForReading(h, file, fileSize, &error)) return 0;
  size_t count = 0;
  ForEachPage(h.tif, [&] {
    ++count;
    return true;
  });
  return count;
}

// Writing.

bool LibtiffCompression(int param, uint16_t* code, std::string* error) {
  switch (param) {
    case kTiffNone: *code = COMPRESSION_NONE; break;
    case kTiffLzw: *code = COMPRESSION_LZW; break;
    case kTiffJpeg: *code = COMPRESSION_JPEG; break;
    case kTiffPackBits: *code = COMPRESSION_PACKBITS; break;
    case kTiffDeflate: *code = COMPRESSION_ADOBE_DEFLATE; break;
    case kTiffCcitt1d:
    case kTiffG3Fax1d:
    case kTiffG3Fax2d:
    case kTiffG4Fax:
      *error = "CCITT compressions hold black-and-white pictures only";
      return false;
    case kTiffOldJpeg:
      *error = "old-style JPEG compression cannot be written";
      return false;
    default:
      *error = "unknown TIFF compression " + std::to_string(param);
      return false;
  }
  if (!TIFFIsCODECConfigured(*code)) {
    *error = "this TIFF compression is not available";
    return false;
  }
  return true;
}

bool WritePages(std::FILE* file, const std::vector<const Plane*>& frames, const std::vector<int>&,
                const FormatParams& params, std::string* error) {
  if (frames.empty()) {
    *error = "no page to write";
    return false;
  }
  uint16_t compression = COMPRESSION_NONE;
  if (!LibtiffCompression(params.tiffCompression, &compression, error)) return false;
  if (std::fflush(file) != 0) {
    *error = "cannot write";
    return false;
  }
  TiffHandle h;
  h.file.fd = fileno(file);
  if (!h.Open("w")) {
    *error = h.Error("cannot start the TIFF file");
    return false;
  }
  TIFF* t = h.tif;
  std::vector<uint8_t> row;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Plane& plane = *frames[i];
    const bool rgb = plane.PlaneKind() == Plane::Rgb24;
    const int w = plane.Width(), height = plane.Height(), bpp = plane.BytesPerPixel();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(bpp));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_JPEG) {
      TIFFSetField(t, TIFFTAG_JPEGQUALITY, std::clamp(params.jpegQuality, 1, 100));
      // YCbCr compresses colour far better; libjpeg converts from our RGB rows.
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(rgb ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_MINISBLACK));
      if (rgb) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    } else {
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
    }
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE)
      TIFFSetField(t, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    if (frames.size() > 1) {
      TIFFSetField(t, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
      TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(std::min<size_t>(i, 65535)),
                   uint16_t(std::min<size_t>(frames.size(), 65535)));
    }
    if (params.dpiX > 0 && params.dpiY > 0) {
      TIFFSetField(t, TIFFTAG_XRESOLUTION, float(params.dpiX));
      TIFFSetField(t, TIFFTAG_YRESOLUTION, float(params.dpiY));
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    }
    const int64_t rowBytes = int64_t(w) * bpp;
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP,
                 TIFFDefaultStripSize(t, uint32_t(std::clamp<int64_t>(kStripBytes / rowBytes, 1, height))));
    // libtiff's predictor works in the row it is given: always a copy.
    row.resize(size_t(rowBytes));
    for (int y = 0; y < height; ++y) {
      const uint8_t* src = plane.PictureRow(y);
      if (rgb) {
        uint8_t* out = row.data();
        for (int x = 0; x < w; ++x, src += 3, out += 3) out[0] = src[2], out[1] = src[1], out[2] = src[0];
      } else {
        std::memcpy(row.data(), src, size_t(w));
      }
      if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) < 0 || h.file.failed) {
        *error = h.Error("cannot write");
        return false;
      }
    }
    if (!TIFFWriteDirectory(t) || h.file.failed) {
      *error = h.Error("cannot write");
      return false;
    }
  }
  TIFFClose(t);
  h.tif = nullptr;
  if (h.file.failed || h.messages.text[0]) {
    *error = h.Error("cannot write");
    return false;
  }
  // The stdio stream stays in step with what was written beside it.
  if (fseeko(file, off_t(h.file.size), SEEK_SET) != 0) {
    *error = "cannot write";
    return false;
  }
  return true;
}

bool WriteTiff(std::FILE* file, const Plane& image, const FormatParams& params, std::string* error) {
  return WritePages(file, {&image}, {}, params, error);
}

}  // namespace

const Codec kTiffCodec{Format::Tiff, "tiff", kTiffExtensions, SniffTiff, ReadIntoPlane<ReadTiffRows>, WriteTiff,
                       CountTiff, ReadAllTiff, WritePages, nullptr, ReadTiffRows};

}  // namespace imagefile
