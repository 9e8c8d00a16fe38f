// The .iev stream: little-endian numbers, the bitmap entries each a PNG
// delimited by walking its chunks, then one zlib stream of records to the
// end. Every count read is held against the bytes that remain before
// anything is made of it.
#include "vectors/IevFile.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <new>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>

#include "platform/Plane.h"
#include "platform/SafeSave.h"
#include "platform/imagefile/ImageFile.h"
#include "platform/view/ObjectLayer.h"
#include "vectors/VectorTables.h"

namespace iev {
namespace {

// The smallest record: four corners, kind, name length, ID, pen colour,
// pen style, pen width, brush colour, brush style, style.
constexpr size_t kMinRecord = 16 + 1 + 4 + 4 + 4 + 1 + 4 + 4 + 1 + 1;
constexpr size_t kFontBytes = 60;

// ---- Windows-1252 ---------------------------------------------------------------------

// 0x80..0x9F; the five bytes without a character keep their C1 code point,
// so every byte comes back as it was.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

QString FromWindows1252(const std::string& bytes) {
  QString out;
  out.reserve(qsizetype(bytes.size()));
  for (unsigned char c : bytes) out.append(QChar(c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : char16_t(c)));
  return out;
}

std::string ToWindows1252(const QString& text) {
  std::string out;
  for (char32_t u : text.toUcs4()) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      out.push_back(char(u));
      continue;
    }
    const char16_t* hit = std::find(std::begin(kHigh), std::end(kHigh), char16_t(u));
    out.push_back(u <= 0xFFFF && hit != std::end(kHigh) ? char(0x80 + (hit - kHigh)) : '?');
  }
  return out;
}

// ---- Font records ---------------------------------------------------------------------

namespace {

int32_t GetI32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
void PutI32(uint8_t* p, int32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = uint8_t(uint32_t(v) >> (8 * k));
}

}  // namespace

FontLook FontFromRecord(const FontRecord& r) {
  FontLook look;
  const int32_t height = GetI32(&r[0]), escapement = GetI32(&r[8]), weight = GetI32(&r[16]);
  const char* face = reinterpret_cast<const char*>(&r[28]);
  const std::string name(face, strnlen(face, 32));
  QFont& f = look.Font;
  if (!name.empty()) f.setFamily(FromWindows1252(name));
  // A cell height holds the internal leading too: the pixel size is what is
  // left of it, measured when fonts can be measured.
  const int64_t h = std::clamp<int64_t>(std::abs(int64_t(height)), 1, 10000);
  if (height < 0) {
    f.setPixelSize(int(h));
  } else if (height > 0) {
    f.setPixelSize(int(h));
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      const double cell = QFontMetricsF(f).height();
      if (cell > 0) f.setPixelSize(std::max(1, int(std::lround(h * h / cell))));
    }
  } else {
    look.Stretch = true;
  }
  if (weight > 0) f.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
  f.setItalic(r[20] != 0);
  f.setUnderline(r[21] != 0);
  f.setStrikeOut(r[22] != 0);
  look.Angle = escapement / 10.0;
  return look;
}

FontRecord RecordFromFont(const QFont& font, double angleDegrees, bool stretch) {
  FontRecord r{};
  int32_t height = 0;
  if (!stretch)
    height = font.pixelSize() > 0 ? -font.pixelSize() : -int32_t(std::lround(std::max(1.0, font.pointSizeF()) * 96 / 72));
  const int32_t tenths = int32_t(std::lround(std::clamp(angleDegrees, -3600.0, 3600.0) * 10));
  PutI32(&r[0], height);
  PutI32(&r[8], tenths);
  PutI32(&r[12], tenths);
  PutI32(&r[16], int32_t(font.weight()));
  r[20] = font.italic();
  r[21] = font.underline();
  r[22] = font.strikeOut();
  r[23] = 1;  // the default character set
  const std::string face = ToWindows1252(font.family()).substr(0, 31);
  std::memcpy(&r[28], face.data(), face.size());
  return r;
}

namespace {

// ---- Colours and styles as the files number them ----------------------------------------

// Windows' system colours by index, as the classic scheme shows them; the
// application's palette takes their place where one exists.
QRgb SystemColor(uint32_t index) {
  const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  const QPalette pal = gui ? QGuiApplication::palette() : QPalette();
  auto role = [&](QPalette::ColorRole r, QRgb fallback) { return gui ? pal.color(r).rgb() : fallback; };
  switch (index) {
    case 5: return role(QPalette::Base, qRgb(255, 255, 255));               // window
    case 8: return role(QPalette::Text, qRgb(0, 0, 0));                     // window text
    case 13: return role(QPalette::Highlight, qRgb(0, 120, 215));           // highlight
    case 14: return role(QPalette::HighlightedText, qRgb(255, 255, 255));   // highlighted text
    case 15: return role(QPalette::Button, qRgb(240, 240, 240));            // button face
    case 16: return role(QPalette::Dark, qRgb(160, 160, 160));              // button shadow
    case 17: return role(QPalette::PlaceholderText, qRgb(109, 109, 109));   // grey text
    case 18: return role(QPalette::ButtonText, qRgb(0, 0, 0));              // button text
    case 20: return role(QPalette::Light, qRgb(255, 255, 255));             // button highlight
    case 23: return role(QPalette::ToolTipText, qRgb(0, 0, 0));             // tooltip text
    case 24: return role(QPalette::ToolTipBase, qRgb(255, 255, 225));       // tooltip
    default: return role(QPalette::Window, qRgb(240, 240, 240));
  }
}

QRgb ColorFromFile(int32_t c) {
  const uint32_t u = uint32_t(c);
  if (u & 0x80000000u) return SystemColor(u & 0xFFu);
  return qRgb(int(u & 255), int((u >> 8) & 255), int((u >> 16) & 255));
}

int32_t ColorToFile(QRgb c) { return int32_t(uint32_t(qRed(c)) | uint32_t(qGreen(c)) << 8 | uint32_t(qBlue(c)) << 16); }

// Pen styles are numbered as the panel lists them; brush styles in
// Windows' order, not the list's.
using vect::kPenStyles;
constexpr Qt::BrushStyle kBrushStyles[] = {Qt::SolidPattern, Qt::NoBrush,      Qt::HorPattern,   Qt::VerPattern,
                                           Qt::FDiagPattern, Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
constexpr std::pair<ObjectStyle, uint8_t> kStyleBits[] = {
    {osSelectable, 1}, {osMovable, 2}, {osSizeable, 4}, {osVisible, 8}};
constexpr std::pair<ObjectKind, FileKind> kKinds[] = {
    {ObjectKind::Line, fkLine},     {ObjectKind::Box, fkBox},       {ObjectKind::Ellipse, fkEllipse},
    {ObjectKind::Arc, fkArc},       {ObjectKind::Bitmap, fkBitmap}, {ObjectKind::Text, fkText},
    {ObjectKind::Ruler, fkRuler},   {ObjectKind::Polyline, fkPolyline}};

uint8_t PenToFile(const LayerObject& o) {
  if (o.PenInsideFrame) return 6;
  for (uint8_t k = 0; k < 6; ++k)
    if (kPenStyles[k] == o.PenStyle) return k;
  return 0;
}
uint8_t BrushToFile(Qt::BrushStyle s) {
  for (uint8_t k = 0; k < 8; ++k)
    if (kBrushStyles[k] == s) return k;
  return 0;
}
uint8_t StyleToFile(uint32_t style) {
  uint8_t bits = 0;
  for (const auto& [mine, file] : kStyleBits)
    if (style & mine) bits |= file;
  return bits;
}
uint32_t StyleFromFile(uint8_t bits) {
  uint32_t style = 0;
  for (const auto& [mine, file] : kStyleBits)
    if (bits & file) style |= mine;
  return style;
}

// ---- zlib ------------------------------------------------------------------------------------

std::vector<uint8_t> Deflate(const uint8_t* data, size_t size) {
  uLongf n = compressBound(uLong(size));
  std::vector<uint8_t> out(n);
  if (compress2(out.data(), &n, data, uLong(size), Z_DEFAULT_COMPRESSION) != Z_OK) throw std::bad_alloc();
  out.resize(n);
  return out;
}

// Inflates one whole zlib stream from data; false when it is damaged, does
// not end within `size` bytes, or would grow past `limit` bytes (or, with
// `exact`, ends short of it).
bool Inflate(const uint8_t* data, size_t size, size_t limit, bool exact, std::vector<uint8_t>& out) {
  out.clear();
  if (size > UINT32_MAX) return false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  int rc = Z_OK;
  while (rc == Z_OK && out.size() <= limit) {
    const size_t have = out.size();
    const size_t room = std::min<size_t>(size_t(1) << 16, limit - have + 1);  // a byte more shows an overrun
    out.resize(have + room);
    z.next_out = out.data() + have;
    z.avail_out = uInt(room);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(have + (room - z.avail_out));
  }
  inflateEnd(&z);
  // Z_BUF_ERROR: the input ended inside the stream.
  return rc == Z_STREAM_END && out.size() <= limit && (!exact || out.size() == limit);
}

// ---- Reading ---------------------------------------------------------------------------------

class Reader {
public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Left() const { return size_ - pos_; }
  size_t Pos() const { return pos_; }
  const uint8_t* Here() const { return data_ + pos_; }
  bool Skip(size_t n) {
    if (n > Left()) return false;
    pos_ += n;
    return true;
  }
  bool U8(uint8_t& v) {
    if (Left() < 1) return false;
    v = data_[pos_++];
    return true;
  }
  bool I32(int32_t& v) {
    if (Left() < 4) return false;
    v = GetI32(data_ + pos_);
    pos_ += 4;
    return true;
  }
  bool F64(double& v) {
    if (Left() < 8) return false;
    uint64_t u = 0;
    for (int k = 7; k >= 0; --k) u = u << 8 | data_[pos_ + size_t(k)];
    std::memcpy(&v, &u, 8);
    pos_ += 8;
    return true;
  }
  // A count of items at least `itemBytes` long each, that the rest can hold.
  bool Count(int32_t& n, size_t itemBytes, int64_t cap) {
    return I32(n) && n >= 0 && n <= cap && uint64_t(n) * std::max<size_t>(itemBytes, 1) <= Left();
  }
  bool Bytes(std::string& s) {
    int32_t n = 0;
    if (!Count(n, 1, INT32_MAX)) return false;
    s.assign(reinterpret_cast<const char*>(Here()), size_t(n));
    pos_ += size_t(n);
    return true;
  }

private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Calls chunk(offset, length) for every chunk of the PNG at p (at most
// `left` bytes) up to IEND with every length checked, and gives the PNG's
// whole length; false when it is not a PNG, runs past `left` or a chunk
// call says no.
template <class Chunk>
bool WalkPng(const uint8_t* p, size_t left, size_t* length, Chunk&& chunk) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (left < 8 || std::memcmp(p, kSignature, 8) != 0) return false;
  size_t at = 8;
  for (;;) {
    if (left - at < 12) return false;
    const uint32_t n = uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
    if (n > 0x7FFFFFFFu || n > left - at - 12) return false;
    if (!chunk(at, n)) return false;
    const bool end = std::memcmp(p + at + 4, "IEND", 4) == 0;
    at += 12 + size_t(n);
    if (end) {
      *length = at;
      return true;
    }
  }
}

// The bytes of a whole PNG at the reader's place, found by walking its
// chunks to IEND (the checksums are left to PngSumsHold).
bool PngExtent(const Reader& r, size_t* length) {
  return WalkPng(r.Here(), r.Left(), length, [](size_t, uint32_t) { return true; });
}

// Whether every chunk of a PNG that PngExtent found holds its checksum.
bool PngSumsHold(const uint8_t* p, size_t size) {
  size_t length = 0;
  return WalkPng(p, size, &length, [p](size_t at, uint32_t n) {
    const uint32_t want = uint32_t(p[at + 8 + n]) << 24 | uint32_t(p[at + 9 + n]) << 16 |
                          uint32_t(p[at + 10 + n]) << 8 | p[at + 11 + n];
    return crc32(crc32(0, nullptr, 0), p + at + 4, uInt(n + 4)) == want;
  });
}

struct Parse {
  int version = 9;
  int32_t bitmapCount = 0;
  std::vector<LayerObject> objects;
  std::string error;

  bool Fail(const char* why) {
    error = why;
    return false;
  }

  bool Record(Reader& r, int depth) {
    LayerObject o;
    int32_t x1, y1, x2, y2, id, pen, penWidth, brush;
    uint8_t kind, penStyle, brushStyle, style;
    if (!r.I32(x1) || !r.I32(y1) || !r.I32(x2) || !r.I32(y2) || !r.U8(kind) || !r.Bytes(o.Name) || !r.I32(id) ||
        !r.I32(pen) || !r.U8(penStyle) || !r.I32(penWidth) || !r.I32(brush) || !r.U8(brushStyle) || !r.U8(style))
      return Fail("a record ends early");
    if (kind == fkGroup) {
      int32_t children = 0;
      if (depth >= kMaxGroupDepth) return Fail("groups nest too deep");
      if (!r.Count(children, kMinRecord, INT32_MAX)) return Fail("a group's count is damaged");
      for (int32_t k = 0; k < children; ++k)
        if (!Record(r, depth + 1)) return false;
      return true;
    }
    const auto* hit = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& e) { return e.second == kind; });
    if (hit == std::end(kKinds)) return Fail("an unknown object kind");
    o.Kind = hit->first;
    o.Left = x1;
    o.Top = y1;
    o.Width = int32_t(int64_t(x2) - x1);
    o.Height = int32_t(int64_t(y2) - y1);
    o.ID = id;
    o.PenColor = ColorFromFile(pen);
    o.PenStyle = kPenStyles[std::min<uint8_t>(penStyle, 6)];
    o.PenInsideFrame = penStyle == 6;
    o.PenWidth = penWidth;
    o.BrushColor = ColorFromFile(brush);
    o.BrushStyle = kBrushStyles[std::min<uint8_t>(brushStyle, 7)];
    o.Style = StyleFromFile(style);
    switch (kind) {
      case fkLine: {
        uint8_t b, e;
        if (!r.U8(b) || !r.U8(e) || !r.I32(o.ShapeWidth) || !r.I32(o.ShapeHeight)) return Fail("a line ends early");
        o.BeginShape = ObjectShape(std::min<uint8_t>(b, 2));
        o.EndShape = ObjectShape(std::min<uint8_t>(e, 2));
        break;
      }
      case fkArc:
        if (!r.F64(o.StartAngle) || !r.F64(o.EndAngle)) return Fail("an arc ends early");
        break;
      case fkBitmap:
        if (!r.I32(o.BitmapIndex)) return Fail("a bitmap object ends early");
        if (o.BitmapIndex < 0 || o.BitmapIndex >= bitmapCount) o.BitmapIndex = -1;
        break;
      case fkText: {
        uint8_t align = 0, autoSize = 0, hasFont = 0;
        if (version >= 4 && !r.U8(align)) return Fail("a text ends early");
        if (version >= 9 && !r.U8(autoSize)) return Fail("a text ends early");
        std::string text;
        if (!r.Bytes(text) || !r.U8(hasFont)) return Fail("a text ends early");
        o.Align = TextAlignment(std::min<uint8_t>(align, 2));
        o.TextAutoSize = autoSize != 0;
        o.Text = FromWindows1252(text);
        if (hasFont == 1) {
          if (r.Left() < kFontBytes) return Fail("a font ends early");
          std::memcpy(o.ClientFont.data(), r.Here(), kFontBytes);
          r.Skip(kFontBytes);
          const FontLook look = FontFromRecord(o.ClientFont);
          o.HasFont = true;
          o.Font = look.Font;
          o.FontAngle = look.Angle;
          o.FontStretch = look.Stretch;
        }
        break;
      }
      case fkRuler:
        if (version >= 5) {
          uint8_t units = 0, type = 0;
          if (!r.U8(units) || !r.U8(type)) return Fail("a ruler ends early");
          o.Unit = RulerUnit(std::min<int>(units, kRulerUnitCount - 1));
          o.RulerType = type;
        }
        break;
      case fkPolyline:
        if (version >= 8) {
          int32_t n = 0;
          if (!r.Count(n, 8, INT32_MAX)) return Fail("a polyline's count is damaged");
          o.Points.resize(size_t(n));
          for (QPoint& p : o.Points) {
            int32_t x = 0, y = 0;
            r.I32(x);
            r.I32(y);
            p = QPoint(x, y);
          }
          for (int32_t& v : o.PolyBase)
            if (!r.I32(v)) return Fail("a polyline ends early");
        }
        break;
      default: break;
    }
    objects.push_back(std::move(o));
    return true;
  }
};

// A picture of the bitmap list from a decoded plane and its mask rows
// (bottom row first, as the files keep them). The rows are turned over and
// their channels swapped by OpenCV's vector code, bands of rows at a time.
LayerBitmap BitmapFrom(const Plane& plane, const uint8_t* alphaBottomUp) {
  const int w = plane.Width(), h = plane.Height();
  LayerBitmap b;
  b.Picture = QImage(w, h, QImage::Format_RGB888);
  b.Alpha = QImage(w, h, QImage::Format_Grayscale8);
  uint8_t* const picture = b.Picture.bits();
  uint8_t* const alpha = b.Alpha.bits();
  const size_t picturePitch = size_t(b.Picture.bytesPerLine()), alphaPitch = size_t(b.Alpha.bytesPerLine());
  const bool colour = plane.PlaneKind() == Plane::Rgb24;
  cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const cv::Mat src(1, w, colour ? CV_8UC3 : CV_8UC1, const_cast<uint8_t*>(plane.PictureRow(y)));
      cv::Mat dst(1, w, CV_8UC3, picture + size_t(y) * picturePitch);
      cv::cvtColor(src, dst, colour ? cv::COLOR_BGR2RGB : cv::COLOR_GRAY2RGB);
      uint8_t* a = alpha + size_t(y) * alphaPitch;
      if (alphaBottomUp)
        std::memcpy(a, alphaBottomUp + size_t(h - 1 - y) * size_t(w), size_t(w));
      else
        std::memset(a, 255, size_t(w));
    }
  }, std::max(1.0, h / 64.0));
  return b;
}

// One bitmap entry of a file: its PNG and its packed mask (none before
// version 7), as the entries were found in turn.
struct BitmapEntry {
  const uint8_t* png = nullptr;  // null: an empty entry
  size_t pngBytes = 0;
  const uint8_t* alpha = nullptr;
  size_t alphaBytes = 0;
  bool maskLengthDamaged = false;  // the entry ends at its mask's length
};

// Decodes one entry into `out`; the reason when it is damaged, else empty.
std::string DecodeEntry(const BitmapEntry& e, bool masked, LayerBitmap& out) {
  if (!e.png) return {};
  try {
    if (!PngSumsHold(e.png, e.pngBytes)) return "a bitmap's PNG image is damaged";
    std::string why;
    std::unique_ptr<Plane> plane = imagefile::DecodePng(e.png, e.pngBytes, &why);
    if (!plane) return "a bitmap's PNG image is damaged: " + why;
    if (e.maskLengthDamaged) return "a bitmap's mask length is damaged";
    std::vector<uint8_t> alpha;
    if (masked) {
      const size_t want = size_t(plane->Width()) * size_t(plane->Height());
      if (!imagefile::FitsMemoryBudget(int64_t(want))) return "a bitmap's mask is too large";
      if (!Inflate(e.alpha, e.alphaBytes, want, true, alpha))
        return "a bitmap's mask is damaged or not the picture's size";
    }
    out = BitmapFrom(*plane, alpha.empty() ? nullptr : alpha.data());
    return {};
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
}

}  // namespace

bool LoadFromBytes(ObjectLayer& layer, const uint8_t* data, size_t size, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  Reader r(data, size);
  if (size < 4 || std::memcmp(data, "IEV", 3) != 0 || data[3] < '3' || data[3] > '9')
    return fail("not a vectorial objects file");
  Parse parse;
  parse.version = data[3] - '0';
  r.Skip(4);
  int32_t totalLength = 0;
  double scale = 1;
  if (!r.I32(totalLength) || !r.F64(scale)) return fail("the header ends early");
  if (!r.Count(parse.bitmapCount, 4, kMaxBitmaps)) return fail("the bitmap count is damaged");

  // The entries are found in turn (each PNG's extent and its mask's length),
  // then decoded at once, one per core, while this thread reads the
  // records. The error reported is the one a reading in file order meets
  // first.
  std::vector<LayerBitmap> bitmaps(size_t(parse.bitmapCount));
  std::vector<BitmapEntry> entries(bitmaps.size());
  std::string scanError;
  size_t scanned = 0;
  for (; scanned < entries.size(); ++scanned) {
    BitmapEntry& e = entries[scanned];
    int32_t references = 0;
    if (!r.I32(references)) {
      scanError = "a bitmap entry ends early";
      break;
    }
    if (references <= 0) continue;
    if (!PngExtent(r, &e.pngBytes)) {
      scanError = "a bitmap's PNG image is damaged";
      break;
    }
    e.png = r.Here();
    r.Skip(e.pngBytes);
    if (parse.version < 7) continue;
    int32_t alphaLength = 0;
    if (!r.Count(alphaLength, 1, INT32_MAX)) {
      // The PNG before the damaged length is still read first.
      e.maskLengthDamaged = true;
      scanError = "a bitmap's mask length is damaged";
      ++scanned;
      break;
    }
    e.alpha = r.Here();
    e.alphaBytes = size_t(alphaLength);
    r.Skip(e.alphaBytes);
  }
  entries.resize(scanned);
  std::vector<std::string> entryErrors(entries.size());
  auto decodeAll = [&] {
    if (entries.empty()) return;
    cv::parallel_for_(cv::Range(0, int(entries.size())), [&](const cv::Range& range) {
      for (int k = range.start; k < range.end; ++k)
        entryErrors[size_t(k)] = DecodeEntry(entries[size_t(k)], parse.version >= 7, bitmaps[size_t(k)]);
    }, double(entries.size()));
  };
  try {
    if (!scanError.empty()) {
      decodeAll();
      for (const std::string& e : entryErrors)
        if (!e.empty()) return fail(e);
      return fail(scanError);
    }
    auto decoding = std::async(std::launch::async, decodeAll);
    const std::string recordError = [&]() -> std::string {
      // The object block runs to the end of the file.
      std::vector<uint8_t> block;
      const int64_t budget = imagefile::MemoryBudget();
      const size_t limit = size_t(std::clamp<int64_t>(budget, 0, int64_t(1) << 31));
      if (!Inflate(r.Here(), r.Left(), limit, false, block)) return "the object block is damaged";
      Reader objects(block.data(), block.size());
      int32_t count = 0;
      if (!objects.Count(count, kMinRecord, INT32_MAX)) return "the object count is damaged";
      for (int32_t k = 0; k < count; ++k)
        if (!parse.Record(objects, 0)) return parse.error;
      return {};
    }();
    decoding.get();
    for (const std::string& e : entryErrors)
      if (!e.empty()) return fail(e);
    if (!recordError.empty()) return fail(recordError);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }

  // Sound: the layer takes it all. The template keeps its bitmap at the end
  // of the new list.
  const ObjectLayer::Batch batch(layer);
  const LayerObject& t = layer.Template();
  if (t.BitmapIndex >= 0 && size_t(t.BitmapIndex) < layer.Bitmaps().size() &&
      !layer.Bitmaps()[size_t(t.BitmapIndex)].Picture.isNull()) {
    bitmaps.push_back(layer.Bitmaps()[size_t(t.BitmapIndex)]);
    const int32_t kept = int32_t(bitmaps.size() - 1);
    layer.ModifyTemplate([&](LayerObject& o) { o.BitmapIndex = kept; });
  } else {
    layer.ModifyTemplate([](LayerObject& o) { o.BitmapIndex = -1; });
  }
  layer.RemoveAllObjects();
  layer.SetBitmaps(std::move(bitmaps));
  layer.SetScale(scale);
  for (const LayerObject& o : parse.objects) layer.AddObject(o);
  return true;
}

// ---- Writing ---------------------------------------------------------------------------------

void PackBitmaps(ObjectLayer& layer) {
  const std::vector<LayerBitmap>& old = layer.Bitmaps();
  std::vector<int32_t> map(old.size(), -1);
  std::vector<LayerBitmap> packed;
  for (size_t k = 0; k < old.size(); ++k)
    if (!old[k].Picture.isNull()) {
      map[k] = int32_t(packed.size());
      packed.push_back(old[k]);
    }
  auto renumber = [&](LayerObject& o) {
    o.BitmapIndex = o.BitmapIndex >= 0 && size_t(o.BitmapIndex) < map.size() ? map[size_t(o.BitmapIndex)] : -1;
  };
  const ObjectLayer::Batch batch(layer);
  layer.ModifyTemplate(renumber);
  for (int32_t id : layer.ObjectIds()) layer.Modify(id, renumber);
  layer.SetBitmaps(std::move(packed));
}

namespace {

class Writer {
public:
  std::vector<uint8_t> out;
  void U8(uint8_t v) { out.push_back(v); }
  void I32(int32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(uint32_t(v) >> (8 * k)));
  }
  void F64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int k = 0; k < 8; ++k) out.push_back(uint8_t(u >> (8 * k)));
  }
  void Bytes(const std::string& s) {
    I32(int32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
};

void WriteRecord(Writer& w, const LayerObject& o) {
  const auto* hit = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& e) { return e.first == o.Kind; });
  const FileKind kind = hit->second;
  w.I32(o.Left);
  w.I32(o.Top);
  w.I32(int32_t(int64_t(o.Left) + o.Width));
  w.I32(int32_t(int64_t(o.Top) + o.Height));
  w.U8(kind);
  w.Bytes(o.Name);
  w.I32(o.ID);
  w.I32(ColorToFile(o.PenColor));
  w.U8(PenToFile(o));
  w.I32(o.PenWidth);
  w.I32(ColorToFile(o.BrushColor));
  w.U8(BrushToFile(o.BrushStyle));
  w.U8(StyleToFile(o.Style));
  switch (kind) {
    case fkLine:
      w.U8(uint8_t(o.BeginShape));
      w.U8(uint8_t(o.EndShape));
      w.I32(o.ShapeWidth);
      w.I32(o.ShapeHeight);
      break;
    case fkArc:
      w.F64(o.StartAngle);
      w.F64(o.EndAngle);
      break;
    case fkBitmap: w.I32(o.BitmapIndex); break;
    case fkText:
      w.U8(uint8_t(o.Align));
      w.U8(o.TextAutoSize ? 1 : 0);
      w.Bytes(ToWindows1252(o.Text));
      w.U8(o.HasFont ? 1 : 0);
      if (o.HasFont) w.out.insert(w.out.end(), o.ClientFont.begin(), o.ClientFont.end());
      break;
    case fkRuler:
      w.U8(uint8_t(o.Unit));
      w.U8(uint8_t(o.RulerType));
      break;
    case fkPolyline:
      w.I32(int32_t(o.Points.size()));
      for (const QPoint& p : o.Points) {
        w.I32(p.x());
        w.I32(p.y());
      }
      for (int32_t v : o.PolyBase) w.I32(v);
      break;
    default: break;
  }
}

}  // namespace

std::vector<uint8_t> SaveToBytes(ObjectLayer& layer) {
  PackBitmaps(layer);
  const std::vector<int32_t> ids = layer.ObjectIds();
  const std::vector<LayerBitmap>& bitmaps = layer.Bitmaps();
  // References count the objects only: the template's use is not written.
  std::vector<int32_t> references(bitmaps.size(), 0);
  for (int32_t id : ids) {
    const LayerObject* o = layer.Object(id);
    if (o->Kind == ObjectKind::Bitmap && o->BitmapIndex >= 0 && size_t(o->BitmapIndex) < references.size())
      ++references[size_t(o->BitmapIndex)];
  }
  Writer w;
  w.out.insert(w.out.end(), {'I', 'E', 'V', '9'});
  w.I32(0);  // the total length, filled in at the end
  w.F64(layer.Scale());
  w.I32(int32_t(bitmaps.size()));
  for (size_t k = 0; k < bitmaps.size(); ++k) {
    w.I32(references[k]);
    if (references[k] <= 0) continue;
    const LayerBitmap& b = bitmaps[k];
    const int bw = b.Picture.width(), bh = b.Picture.height();
    std::unique_ptr<Plane> plane = Plane::Create(bw, bh, Plane::Rgb24);
    if (!plane) throw std::bad_alloc();
    const QImage rgb = b.Picture.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < bh; ++y) {
      const uint8_t* src = rgb.constScanLine(y);
      uint8_t* dst = plane->PictureRow(y);
      for (int x = 0; x < bw; ++x) {
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
      }
    }
    std::vector<uint8_t> png;
    if (!imagefile::EncodePng(*plane, 6, png)) throw std::bad_alloc();
    w.out.insert(w.out.end(), png.begin(), png.end());
    std::vector<uint8_t> alpha(size_t(bw) * size_t(bh), 255);
    if (b.Alpha.size() == b.Picture.size()) {
      const QImage a = b.Alpha.convertToFormat(QImage::Format_Grayscale8);
      for (int y = 0; y < bh; ++y) std::memcpy(&alpha[size_t(bh - 1 - y) * size_t(bw)], a.constScanLine(y), size_t(bw));
    }
    const std::vector<uint8_t> packed = Deflate(alpha.data(), alpha.size());
    w.I32(int32_t(packed.size()));
    w.out.insert(w.out.end(), packed.begin(), packed.end());
  }
  Writer records;
  records.I32(int32_t(ids.size()));
  for (int32_t id : ids) WriteRecord(records, *layer.Object(id));
  const std::vector<uint8_t> block = Deflate(records.out.data(), records.out.size());
  w.out.insert(w.out.end(), block.begin(), block.end());
  PutI32(&w.out[4], int32_t(std::min<size_t>(w.out.size(), INT32_MAX)));
  return std::move(w.out);
}

bool SaveToFile(ObjectLayer& layer, const std::string& path, std::string* error) {
  std::vector<uint8_t> bytes;
  try {
    bytes = SaveToBytes(layer);
  } catch (const std::bad_alloc&) {
    if (error) *error = "out of memory";
    return false;
  }
  return safesave::WriteFile(
      path,
      [&](std::FILE* f, std::string* why) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
          *why = "the file could not be written";
          return false;
        }
        return true;
      },
      error);
}

bool LoadFromFile(ObjectLayer& layer, const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    if (error) *error = "the file could not be opened";
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size < 0 || !imagefile::FitsMemoryBudget(int64_t(size))) {
    if (error) *error = "the file is too large";
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    if (error) *error = "the file could not be read";
    return false;
  }
  return LoadFromBytes(layer, bytes.data(), bytes.size(), error);
}

}  // namespace iev
