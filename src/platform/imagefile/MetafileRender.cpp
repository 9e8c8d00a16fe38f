// What a metafile's header says, read by our own code, and its picture
// rendered by the libraries: a WMF by libwmf straight into a bitmap, an EMF
// (EMF+ included) by libemf2svg into SVG that Qt's SVG module paints.
// libwmf's SVG output names every colour by its nearest named colour, so a
// WMF goes to libwmf's own bitmap instead; both come out opaque over white.
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Plane.h"
#include "platform/imagefile/Metafile.h"

// Last: libwmf's headers define U8 to U32 as macros for their own use.
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <emf2svg.h>
#undef U8
#undef U16
#undef S16
#undef U32
#undef S32

namespace imagefile::metafile {
namespace {

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
int16_t I16(const uint8_t* p) { return int16_t(U16(p)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
int32_t I32(const uint8_t* p) { return int32_t(U32(p)); }
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

std::atomic<int> timeLimitForTesting{0};

// ---- Bitmaps inside records -----------------------------------------------

// Why a record's bitmap is refused: the texts Measure gives.
constexpr char kBitmapSize[] = "a bitmap of no plausible size";
constexpr char kBitmapPalette[] = "a bitmap's palette runs past its record";
constexpr char kBitmapPixels[] = "a bitmap's pixels run past its record";
constexpr char kBitmapKind[] = "a bitmap compressed for a printer";
constexpr char kBitmapPlace[] = "a bitmap outside its record";

// Says what the pixels of a bitmap of a record lie in.
constexpr uint64_t kPixelsFollow = UINT64_MAX;

// A device-independent bitmap of a record: its header (headerBytes long,
// palette included) and bitsBytes of pixel data, or with bitsBytes
// kPixelsFollow the pixel data in what follows the header and its palette
// within headerBytes. The libraries allocate a bitmap by its header's size
// and read its pixels by it whatever data follows, so a bitmap must have a
// plausible size whose pixels its data holds. Null when it does, else why
// not.
const char* BitmapRefused(const uint8_t* header, uint64_t headerBytes, uint64_t bitsBytes) {
  if (headerBytes < 12) return kBitmapSize;
  const uint32_t size = U32(header);
  int64_t width, height;
  int bits;
  uint32_t compression = 0, colours = 0;
  if (size == 12) {  // the old core header
    width = U16(header + 4), height = U16(header + 6), bits = U16(header + 10);
  } else {
    if (size < 40 || size > headerBytes) return kBitmapSize;
    width = I32(header + 4), height = std::abs(int64_t(I32(header + 8))), bits = U16(header + 14);
    compression = U32(header + 16), colours = U32(header + 32);
  }
  if (width <= 0 || height <= 0 || width > Plane::kMaxSide || height > Plane::kMaxSide) return kBitmapSize;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return kBitmapSize;
  // The palette, as long as its header says or the depth implies, within
  // the bytes given; bit fields add their three masks.
  if (colours > 256) return kBitmapPalette;
  const uint64_t entries = colours ? colours : bits <= 8 ? uint64_t(1) << bits : 0;
  const uint64_t masks = size == 40 && compression == 3 ? 12 : 0;
  const uint64_t palette = size + masks + entries * (size == 12 ? 3 : 4);
  if (palette > headerBytes) return kBitmapPalette;
  if (bitsBytes == kPixelsFollow) bitsBytes = headerBytes - palette;
  switch (compression) {
    case 0:  // plain
    case 3:  // bit fields
    case 6: {
      const uint64_t stride = (uint64_t(width) * uint64_t(bits) + 31) / 32 * 4;
      return stride * uint64_t(height) <= bitsBytes ? nullptr : kBitmapPixels;
    }
    case 1:  // run lengths: two bytes give at most 255 pixels
    case 2:
      return uint64_t(width) * uint64_t(height) <= bitsBytes * 128 ? nullptr : kBitmapPixels;
    default:  // JPEG and PNG inside are for printers, not for pictures
      return kBitmapKind;
  }
}

// ---- WMF -------------------------------------------------------------------

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kWmfHeaderSize = 18;
constexpr uint16_t kWmfEof = 0x0000, kSetWindowOrg = 0x020B, kSetWindowExt = 0x020C;
constexpr uint16_t kCreatePen = 0x02FA, kCreateFont = 0x02FB;

// Records that make an object in the metafile's table of objects.
bool MakesObject(uint16_t function) {
  switch (function) {
    case 0x00F7: case 0x01F9: case 0x02FA: case 0x02FB: case 0x02FC: case 0x06FF: case 0x0142: return true;
    default: return false;
  }
}

// Where the bitmap of a WMF record starts, in bytes from the record's
// start; 0 when the record carries none.
size_t WmfBitmapAt(uint16_t function, uint32_t words) {
  switch (function) {
    case 0x0940:  // DIBBITBLT, with a bitmap unless it has the short form
      return words > 3u + (function >> 8) ? 22 : 0;
    case 0x0B41:  // DIBSTRETCHBLT, likewise
      return words > 3u + (function >> 8) ? 26 : 0;
    case 0x0F43: return 28;  // STRETCHDIB
    case 0x0D33: return 24;  // SETDIBTODEV
    case 0x0142: return 10;  // DIBCREATEPATTERNBRUSH
    default: return 0;
  }
}
// libwmf's device units for a placeable file: points, 72 to the inch.
constexpr double kWmfDeviceUnitsPerInch = 72;

// Why a record is refused, in either format.
constexpr char kRecordTooShort[] = "a record shorter than its own header";
constexpr char kRecordPastEnd[] = "a record runs past the end of the file";

bool Fail(std::string* why, const char* text) {
  *why = text;
  return false;
}

bool MeasureWmf(uint8_t* data, size_t size, Layout& layout, std::string* why) {
  const bool placeable = size >= kPlaceableSize && U32(data) == kPlaceableKey;
  const size_t header = placeable ? kPlaceableSize : 0;
  if (size < header + kWmfHeaderSize) return Fail(why, "file too short for a metafile header");
  const uint8_t* h = data + header;
  if ((U16(h) != 1 && U16(h) != 2) || U16(h + 2) != 9) return Fail(why, "not a metafile header");

  // Every record held against the bytes left, up to the end-of-file record.
  bool haveOrg = false, haveExt = false;
  int orgX = 0, orgY = 0, extX = 0, extY = 0;
  uint32_t largest = 0, objects = 0;
  // Where the widths of pens and the heights of fonts lie.
  std::vector<std::pair<size_t, bool>> strokes;  // where, and whether a pen's
  size_t at = header + kWmfHeaderSize, end = 0;
  while (!end) {
    if (size - at < 6) return Fail(why, "records end without an end-of-file record");
    const uint32_t words = U32(data + at);
    const uint16_t function = U16(data + at + 4);
    if (words < 3) return Fail(why, kRecordTooShort);
    if (words > (size - at) / 2) return Fail(why, kRecordPastEnd);
    largest = std::max(largest, words);
    const size_t bitmapAt = WmfBitmapAt(function, words), bytes = size_t(words) * 2;
    if (bitmapAt) {
      const char* refused =
          bitmapAt >= bytes ? kBitmapPlace : BitmapRefused(data + at + bitmapAt, bytes - bitmapAt, kPixelsFollow);
      if (refused) return Fail(why, refused);
    }
    objects += MakesObject(function);
    if ((function == kCreatePen && words >= 6) || (function == kCreateFont && words >= 4))
      strokes.emplace_back(at + (function == kCreatePen ? 8 : 6), function == kCreatePen);
    if (function == kSetWindowOrg && words >= 5 && !haveOrg) {
      orgY = I16(data + at + 6), orgX = I16(data + at + 8);
      haveOrg = true;
    } else if (function == kSetWindowExt && words >= 5 && !haveExt) {
      extY = I16(data + at + 6), extX = I16(data + at + 8);
      haveExt = true;
    }
    at += size_t(words) * 2;
    if (function == kWmfEof) end = at;
  }
  // libwmf sizes its record buffer by the header's largest record, the
  // metafile by the header's length and its table of objects by the
  // header's count: all are set to what the records need.
  PutU32(data + header + 6, uint32_t((end - header) / 2));
  PutU32(data + header + 12, largest);
  if (objects > U16(data + header + 10)) {
    const uint16_t count = uint16_t(std::min<uint32_t>(objects, UINT16_MAX));
    data[header + 10] = uint8_t(count), data[header + 11] = uint8_t(count >> 8);
  }

  layout.format = Format::Wmf;
  layout.bytes = end;
  layout.dpiX = layout.dpiY = kScreenDpi;
  double width, height;
  if (placeable) {
    // The bounds in logical units with their units per inch: the picture's
    // size on paper, shown at screen resolution.
    const int left = I16(data + 6), top = I16(data + 8), right = I16(data + 10), bottom = I16(data + 12);
    const int inch = U16(data + 14);
    if (right <= left || bottom <= top) return Fail(why, "empty bounds");
    if (inch == 0) return Fail(why, "no units per inch");
    width = double(right - left) * kScreenDpi / inch;
    height = double(bottom - top) * kScreenDpi / inch;
    // libwmf places logical coordinates from the window's origin, in points.
    const double scale = kWmfDeviceUnitsPerInch / inch;
    layout.frameLeft = (left - orgX) * scale;
    layout.frameTop = (top - orgY) * scale;
    layout.frameWidth = (right - left) * scale;
    layout.frameHeight = (bottom - top) * scale;
  } else {
    // No bounds: the window's extent, a logical unit to a screen pixel, and
    // libwmf's device units are then the logical units from the origin.
    if (!haveExt || extX == 0 || extY == 0) return Fail(why, "no size stated");
    width = std::abs(extX);
    height = std::abs(extY);
    layout.frameLeft = layout.frameTop = 0;
    layout.frameWidth = width;
    layout.frameHeight = height;
  }
  if (width > Plane::kMaxSide || height > Plane::kMaxSide) return Fail(why, "image size refused");
  // libwmf draws a pen, and FreeType a font, as a bitmap of its own size:
  // one far larger than the picture would cost more than the whole picture
  // and draw no differently from one twice its size. A pen is as wide as
  // its width's magnitude, as Windows draws it (libwmf would make no pen
  // of a negative width); a font's sign says how its height is measured.
  const int logical = placeable ? std::max(I16(data + 10) - I16(data + 6), I16(data + 12) - I16(data + 8))
                                : std::max(std::abs(extX), std::abs(extY));
  const int widest = int(std::min(2 * int64_t(logical), int64_t(INT16_MAX)));
  for (const auto& [at, pen] : strokes) {
    const int size = pen ? std::abs(I16(data + at)) : I16(data + at);
    const int kept = std::clamp(size, -widest, widest);
    data[at] = uint8_t(kept), data[at + 1] = uint8_t(kept >> 8);
  }
  layout.width = std::max(1, int(std::lround(width)));
  layout.height = std::max(1, int(std::lround(height)));
  return true;
}

// libwmf finds its fonts by their PostScript names; these stand in for the
// standard ones with the fonts every installation of the program has.
constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu";
wmfMapping kPostScriptFonts[] = {
    {const_cast<char*>("Times-Roman"), const_cast<char*>("DejaVuSerif.ttf"), FT_ENCODING_NONE},
    {const_cast<char*>("Times-Italic"), const_cast<char*>("DejaVuSerif.ttf"), FT_ENCODING_NONE},
    {const_cast<char*>("Times-Bold"), const_cast<char*>("DejaVuSerif-Bold.ttf"), FT_ENCODING_NONE},
    {const_cast<char*>("Times-BoldItalic"), const_cast<char*>("DejaVuSerif-Bold.ttf"), FT_ENCODING_NONE},
    {const_cast<char*>("Helvetica"), const_cast<char*>("DejaVuSans.ttf"), FT_ENCODING_NONE},
    {const_cast<char*>("Helvetica-Oblique"), const_cast<char*>("DejaVuSans.ttf"), FT_ENCODING_NONE},
    {const_cast<char*>("Helvetica-Bold"), const_cast<char*>("DejaVuSans-Bold.ttf"), FT_ENCODING_NONE},
    {const_cast<char*>("Helvetica-BoldOblique"), const_cast<char*>("DejaVuSans-Bold.ttf"), FT_ENCODING_NONE},
    {const_cast<char*>("Courier"), const_cast<char*>("DejaVuSansMono.ttf"), FT_ENCODING_NONE},
    {const_cast<char*>("Courier-Oblique"), const_cast<char*>("DejaVuSansMono.ttf"), FT_ENCODING_NONE},
    {const_cast<char*>("Courier-Bold"), const_cast<char*>("DejaVuSansMono-Bold.ttf"), FT_ENCODING_NONE},
    {const_cast<char*>("Courier-BoldOblique"), const_cast<char*>("DejaVuSansMono-Bold.ttf"), FT_ENCODING_NONE},
    {const_cast<char*>("Symbol"), const_cast<char*>("DejaVuSans.ttf"), FT_ENCODING_NONE},
    {const_cast<char*>("ZapfDingbats"), const_cast<char*>("DejaVuSans.ttf"), FT_ENCODING_NONE},
    {nullptr, nullptr, FT_ENCODING_NONE}};

struct WmfApi {
  wmfAPI* api = nullptr;
  ~WmfApi() {
    if (api) wmf_api_destroy(api);
  }
};

bool RenderWmf(const uint8_t* data, const Layout& layout, int width, int height, const RowSink& sink,
               std::string* why) {
  char* folders[] = {const_cast<char*>(kFontFolder), nullptr};
  wmfAPI_Options options{};
  options.function = wmf_gd_function;
  options.fontdirs = folders;
  options.font.ps = kPostScriptFonts;
  const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_FONTDIRS | WMF_OPT_FONTMAP | WMF_OPT_IGNORE_NONFATAL |
                              WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  WmfApi wmf;
  // libwmf says when its allocations fail; the rendering's process tells
  // that apart from a metafile it cannot draw.
  auto failed = [&](wmf_error_t e, const char* text) { return Fail(why, e == wmf_E_InsMem ? kNoMemory : text); };
  if (wmf_error_t e = wmf_api_create(&wmf.api, flags, &options); e != wmf_E_None)
    return failed(e, "libwmf did not start");
  // libwmf reads the bytes and never writes them.
  if (wmf_error_t e = wmf_mem_open(wmf.api, const_cast<unsigned char*>(data), long(layout.bytes)); e != wmf_E_None)
    return failed(e, "libwmf refused the metafile");
  wmfD_Rect drawn;
  if (wmf_error_t e = wmf_scan(wmf.api, 0, &drawn); e != wmf_E_None)
    return failed(e, "libwmf could not read the metafile");
  wmf_gd_t* device = WMF_GD_GetData(wmf.api);
  device->type = wmf_gd_image;
  device->width = unsigned(width);
  device->height = unsigned(height);
  wmfD_Rect frame;
  frame.TL.x = float(layout.frameLeft);
  frame.TL.y = float(layout.frameTop);
  frame.BR.x = float(layout.frameLeft + layout.frameWidth);
  frame.BR.y = float(layout.frameTop + layout.frameHeight);
  device->bbox = frame;
  if (wmf_error_t e = wmf_play(wmf.api, 0, &frame); e != wmf_E_None || !device->gd_image)
    return failed(e, "libwmf could not draw the metafile");
  // gd's true colour: 0xAARRGGBB, alpha 0 opaque to 127 transparent.
  const int* pixels = wmf_gd_image_pixels(device->gd_image);
  if (!pixels) return Fail(why, "libwmf drew nothing");
  std::vector<uint8_t> row(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    const int* s = pixels + size_t(y) * size_t(width);
    uint8_t* d = row.data();
    for (int x = 0; x < width; ++x, d += 3) {
      const uint32_t p = uint32_t(s[x]);
      const unsigned a = 255 - std::min(127u, p >> 24) * 255 / 127, white = 255 * (255 - a) + 127;
      d[0] = uint8_t(((p & 0xFF) * a + white) / 255);
      d[1] = uint8_t(((p >> 8 & 0xFF) * a + white) / 255);
      d[2] = uint8_t(((p >> 16 & 0xFF) * a + white) / 255);
    }
    if (!sink(row.data())) return Fail(why, "stopped");
  }
  return true;
}

// ---- EMF -------------------------------------------------------------------

constexpr uint32_t kEmfHeader = 1, kEmfEof = 14;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr size_t kEmfHeaderMin = 88;
constexpr uint32_t kEmfComment = 70, kEmfPlusIdentifier = 0x2B464D45;  // "EMF+"

// Where the bitmap fields (offset and size of its header, offset and size
// of its pixels) of an EMF record lie, in bytes from the record's start; 0
// when the record carries none.
size_t EmfBitmapFieldsAt(uint32_t type) {
  switch (type) {
    case 76: case 77: case 78: case 114: case 116: return 84;  // BITBLT, STRETCHBLT, MASKBLT, ALPHABLEND, TRANSPARENTBLT
    case 79: return 96;                                         // PLGBLT
    case 80: case 81: return 48;                                // SETDIBITSTODEVICE, STRETCHDIBITS
    case 93: case 94: return 16;                                // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
    default: return 0;
  }
}

// The bitmap of an EMF record of `bytes` bytes at r, if it has one, lies
// inside the record and fits its data: null, else why not.
const char* EmfBitmapRefused(const uint8_t* r, uint32_t bytes) {
  const size_t at = EmfBitmapFieldsAt(U32(r));
  if (!at) return nullptr;
  if (at + 16 > bytes) return kBitmapPlace;
  const uint64_t headerAt = U32(r + at), headerBytes = U32(r + at + 4), bitsAt = U32(r + at + 8),
                 bitsBytes = U32(r + at + 12);
  if (headerBytes == 0) return nullptr;  // a transfer without a source bitmap
  if (headerAt < at + 16 || headerAt + headerBytes > bytes || bitsAt + bitsBytes > bytes) return kBitmapPlace;
  return BitmapRefused(r + headerAt, headerBytes, bitsBytes);
}

// A comment's data lies inside its record, and when it holds EMF+ records
// they follow one another inside it.
bool EmfCommentSound(const uint8_t* r, uint32_t bytes) {
  if (U32(r) != kEmfComment) return true;
  if (bytes < 12) return false;
  const uint64_t data = U32(r + 8);
  if (12 + data > bytes) return false;
  if (data < 4 || U32(r + 12) != kEmfPlusIdentifier) return true;
  for (uint64_t at = 16, end = 12 + data; at < end;) {
    if (end - at < 12) return false;
    const uint32_t size = U32(r + at + 4), dataSize = U32(r + at + 8);
    if (size < 12 || size % 4 || size > end - at || dataSize > size - 12) return false;
    at += size;
  }
  return true;
}
constexpr double kMmPerInch = 25.4;

// The reference device's resolution along one axis: pixels over millimetres.
int DeviceDpi(int32_t pixels, int32_t millimetres) {
  if (pixels <= 0 || millimetres <= 0) return kScreenDpi;
  const double dpi = pixels * kMmPerInch / millimetres;
  return dpi >= 1 && dpi <= 100000 ? int(std::lround(dpi)) : kScreenDpi;
}

bool MeasureEmf(uint8_t* data, size_t size, Layout& layout, std::string* why) {
  if (size < kEmfHeaderMin || U32(data) != kEmfHeader || U32(data + 40) != kEmfSignature)
    return Fail(why, "not an enhanced metafile header");
  const uint32_t headerSize = U32(data + 4);
  if (headerSize < kEmfHeaderMin || headerSize % 4 || headerSize > size) return Fail(why, "header size not plausible");
  const uint32_t stated = U32(data + 48);
  if (stated > size) return Fail(why, "file shorter than its stated length");
  if (stated < headerSize) return Fail(why, "stated length shorter than the header");

  uint32_t records = 1;
  size_t at = headerSize, end = 0;
  while (!end) {
    if (stated - at < 8) return Fail(why, "records end without an end-of-file record");
    const uint32_t type = U32(data + at), bytes = U32(data + at + 4);
    if (bytes < 8) return Fail(why, kRecordTooShort);
    if (bytes % 4) return Fail(why, "a record whose length is no multiple of four");
    if (bytes > stated - at) return Fail(why, kRecordPastEnd);
    if (const char* refused = EmfBitmapRefused(data + at, bytes)) return Fail(why, refused);
    if (!EmfCommentSound(data + at, bytes)) return Fail(why, "a comment runs past its record");
    ++records;
    at += bytes;
    if (type == kEmfEof) end = at;
  }
  // What the header says of the records is set to what they are; a
  // description that does not lie inside the header goes.
  PutU32(data + 48, uint32_t(end));
  PutU32(data + 52, records);
  const uint64_t descriptionChars = U32(data + 60), descriptionAt = U32(data + 64);
  if (descriptionChars && (descriptionAt < kEmfHeaderMin || descriptionAt + descriptionChars * 2 > headerSize)) {
    PutU32(data + 60, 0);
    PutU32(data + 64, 0);
  }

  // The bounds are the reference device's pixels, both edges included.
  const int64_t left = I32(data + 8), top = I32(data + 12), right = I32(data + 16), bottom = I32(data + 20);
  if (right < left || bottom < top) return Fail(why, "empty bounds");
  const int64_t width = right - left + 1, height = bottom - top + 1;
  if (width > Plane::kMaxSide || height > Plane::kMaxSide) return Fail(why, "image size refused");
  layout.format = Format::Emf;
  layout.bytes = end;
  layout.width = int(width);
  layout.height = int(height);
  layout.dpiX = DeviceDpi(I32(data + 72), I32(data + 80));
  layout.dpiY = DeviceDpi(I32(data + 76), I32(data + 84));
  // libemf2svg draws from the bounds' corner in device pixels.
  layout.frameLeft = layout.frameTop = 0;
  layout.frameWidth = double(width);
  layout.frameHeight = double(height);
  return true;
}

struct SvgText {
  char* text = nullptr;
  size_t size = 0;
  ~SvgText() { std::free(text); }
};

bool RenderEmf(const uint8_t* data, const Layout& layout, int width, int height, const RowSink& sink,
               std::string* why) {
  generatorOptions options{};
  options.emfplus = true;
  options.svgDelimiter = true;
  SvgText svg;
  // libemf2svg reads the bytes and never writes them.
  if (!emf2svg(reinterpret_cast<char*>(const_cast<uint8_t*>(data)), layout.bytes, &svg.text, &svg.size, &options) ||
      !svg.text)
    return Fail(why, "libemf2svg could not read the metafile");
  QSvgRenderer renderer(QByteArray::fromRawData(svg.text, qsizetype(svg.size)));
  if (!renderer.isValid()) return Fail(why, "libemf2svg gave no picture");
  renderer.setViewBox(QRectF(layout.frameLeft, layout.frameTop, layout.frameWidth, layout.frameHeight));
  QImage picture(width, height, QImage::Format_RGB32);
  if (picture.isNull()) return Fail(why, kNoMemory);
  picture.fill(Qt::white);
  {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, width, height));
  }
  std::vector<uint8_t> row(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    uint8_t* d = row.data();
    for (int x = 0; x < width; ++x, d += 3) d[0] = uint8_t(qBlue(s[x])), d[1] = uint8_t(qGreen(s[x])), d[2] = uint8_t(qRed(s[x]));
    if (!sink(row.data())) return Fail(why, "stopped");
  }
  return true;
}

}  // namespace

bool Measure(uint8_t* data, size_t size, Layout& layout, std::string* why) {
  layout = Layout();
  const bool ok = size >= 4 && U32(data) == kEmfHeader ? MeasureEmf(data, size, layout, why)
                                                       : MeasureWmf(data, size, layout, why);
  if (ok && int64_t(layout.width) * layout.height > Plane::kMaxPixels) return Fail(why, "image size refused");
  return ok;
}

void DrawnSize(const Layout& layout, int reduceTo, int& width, int& height) {
  width = layout.width, height = layout.height;
  if (reduceTo <= 0 || std::max(width, height) <= reduceTo) return;
  const double k = double(reduceTo) / std::max(width, height);
  width = std::max(1, int(std::lround(width * k)));
  height = std::max(1, int(std::lround(height * k)));
}

bool Render(const uint8_t* data, const Layout& layout, int width, int height, const RowSink& sink,
            std::string* why) {
  if (width <= 0 || height <= 0 || layout.frameWidth <= 0 || layout.frameHeight <= 0)
    return Fail(why, "nothing to render");
  return layout.format == Format::Emf ? RenderEmf(data, layout, width, height, sink, why)
                                      : RenderWmf(data, layout, width, height, sink, why);
}

int RenderTimeLimitMs() {
  const int set = timeLimitForTesting.load();
  return set > 0 ? set : kRenderTimeLimitMs;
}

void SetRenderTimeLimitForTesting(int ms) { timeLimitForTesting.store(std::max(ms, 0)); }

}  // namespace imagefile::metafile
