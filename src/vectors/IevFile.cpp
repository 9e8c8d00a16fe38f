// The .iev stream: little-endian numbers, the bitmap entries each a PNG
// delimited by walking its chunks, then one zlib stream of records to the
// end. Every count read is held against the bytes that remain before
// anything is made of it.
#include "vectors/IevFile.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QSet>
#include <QPalette>

#include "platform/Plane.h"
#include "platform/RegularFile.h"
#include "platform/SafeSave.h"
#include "platform/imagefile/ImageFile.h"
#include "platform/view/ObjectLayer.h"
#include "vectors/VectorTables.h"

namespace iev {
namespace {

constexpr size_t kFontBytes = 60;

// ---- Windows-1252 ---------------------------------------------------------------------

// 0x80..0x9F; the five bytes without a character keep their C1 code point,
// so every byte comes back as it was.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Written in place, a character at a time into room made once: a text of
// the longest kind reads in microseconds, not in one append a character.
void AppendWindows1252(QString& out, const uint8_t* bytes, size_t n) {
  const qsizetype at = out.size();
  out.resize(at + qsizetype(n));
  char16_t* to = reinterpret_cast<char16_t*>(out.data()) + at;
  for (size_t k = 0; k < n; ++k) {
    const uint8_t c = bytes[k];
    to[k] = c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : char16_t(c);
  }
}

}  // namespace

QString FromWindows1252(const std::string& bytes) {
  QString out;
  out.reserve(qsizetype(bytes.size()));
  AppendWindows1252(out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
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

namespace {

// Font families by the names that records give. A family that the font
// database holds stands for itself; any other name (an alias such as
// "Arial", or a face this machine lacks) is what the database makes of
// it, asked once a name. Each such question costs a font-config match,
// about a millisecond, and a file may name thousands of faces: past a
// few in one read, the names left take what a face unknown to it
// becomes, asked once. A font named by what it resolves to shares its
// engines with every other name that resolves alike.
class Families {
public:
  // `fresh`: the questions a read may still ask (null: no limit).
  QString Resolve(const QString& name, int* fresh) {
    if (name.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return name;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!knownMade_) {
      for (const QString& family : QFontDatabase::families()) known_.insert(family.toCaseFolded());
      knownMade_ = true;
    }
    if (known_.contains(name.toCaseFolded())) return name;
    if (const auto it = resolved_.constFind(name); it != resolved_.cend()) return *it;
    if (fresh && *fresh <= 0) {
      if (unknown_.isEmpty()) unknown_ = Ask(QStringLiteral("sans-serif"));
      return unknown_;
    }
    if (fresh) --*fresh;
    const QString family = Ask(name);
    resolved_.insert(name, family);
    return family;
  }
  // The cell height of a family at a pixel size, measured once: Qt's font
  // cache lets engines go, and a file may name thousands of faces.
  double CellHeight(const QFont& font) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const QPair<QString, int> key(font.family(), font.pixelSize());
    if (const auto it = cells_.constFind(key); it != cells_.cend()) return *it;
    const double cell = QFontMetricsF(font).height();
    cells_.insert(key, cell);
    return cell;
  }
  int64_t Lookups() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lookups_;
  }

private:
  QString Ask(const QString& name) {
    ++lookups_;
    return QFontInfo(QFont(name)).family();
  }
  mutable std::mutex mutex_;
  bool knownMade_ = false;
  QSet<QString> known_;  // case-folded
  QHash<QString, QString> resolved_;
  QHash<QPair<QString, int>, double> cells_;
  QString unknown_;
  int64_t lookups_ = 0;
};

Families& TheFamilies() {
  static Families families;
  return families;
}

// The fresh family names one read may ask the font database about.
constexpr int kFamilyQuestionsPerRead = 64;

FontLook MakeFont(const FontRecord& r, int* freshFamilies);

}  // namespace

int64_t FamilyLookups() { return TheFamilies().Lookups(); }

FontLook FontFromRecord(const FontRecord& r) { return MakeFont(r, nullptr); }

namespace {

FontLook MakeFont(const FontRecord& r, int* freshFamilies) {
  FontLook look;
  const int32_t height = GetI32(&r[0]), escapement = GetI32(&r[8]), weight = GetI32(&r[16]);
  const char* face = reinterpret_cast<const char*>(&r[28]);
  const std::string name(face, strnlen(face, 32));
  QFont& f = look.Font;
  if (!name.empty()) f.setFamily(TheFamilies().Resolve(FromWindows1252(name), freshFamilies));
  // A cell height holds the internal leading too: the pixel size is what is
  // left of it, measured when fonts can be measured.
  const int64_t h = std::clamp<int64_t>(std::abs(int64_t(height)), 1, 10000);
  if (height < 0) {
    f.setPixelSize(int(h));
  } else if (height > 0) {
    f.setPixelSize(int(h));
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      const double cell = TheFamilies().CellHeight(f);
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

}  // namespace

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

// The header and the bitmap entries, read in place.
class Reader {
public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Left() const { return size_ - pos_; }
  const uint8_t* Here() const { return data_ + pos_; }
  bool Skip(size_t n) {
    if (n > Left()) return false;
    pos_ += n;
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

private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The object block, inflated a window at a time as its records are read:
// the records never lie in memory whole.
class BlockReader {
public:
  // `tick` hears of every window with the share of the input used (0 to
  // 1); false from it stops the read.
  BlockReader(const uint8_t* data, size_t size, std::function<bool(double)> tick)
      : in_(data), inLeft_(size), inSize_(size), tick_(std::move(tick)) {
    if (inflateInit(&z_) != Z_OK) state_ = kDamaged;
  }
  ~BlockReader() { inflateEnd(&z_); }
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  bool Damaged() const { return state_ == kDamaged; }
  bool Stopped() const { return state_ == kStopped; }

  bool U8(uint8_t& v) {
    if (!Have(1)) return false;
    v = window_[pos_++];
    return true;
  }
  bool I32(int32_t& v) {
    if (!Have(4)) return false;
    v = GetI32(&window_[pos_]);
    pos_ += 4;
    return true;
  }
  bool F64(double& v) {
    if (!Have(8)) return false;
    uint64_t u = 0;
    for (int k = 7; k >= 0; --k) u = u << 8 | window_[pos_ + size_t(k)];
    std::memcpy(&v, &u, 8);
    pos_ += 8;
    return true;
  }
  // The next n bytes, piece by piece to take(data, length).
  template <class Take>
  bool Bytes(uint64_t n, Take&& take) {
    while (n > 0) {
      if (!Have(1)) return false;
      const size_t k = size_t(std::min<uint64_t>(n, end_ - pos_));
      take(&window_[pos_], k);
      pos_ += k;
      n -= k;
    }
    return true;
  }
  bool Skip(uint64_t n) {
    return Bytes(n, [](const uint8_t*, size_t) {});
  }
  // Whether the stream ends where the records end: nothing more comes out
  // of it and its checksum holds.
  bool EndsHere() {
    while (pos_ == end_ && state_ == kRunning) Fill();
    return pos_ == end_ && state_ == kEnded;
  }

private:
  enum State { kRunning, kEnded, kDamaged, kStopped };

  bool Have(size_t n) {
    while (end_ - pos_ < n) {
      if (state_ != kRunning) return false;
      Fill();
    }
    return true;
  }
  void Fill() {
    std::memmove(window_.data(), window_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    if (z_.avail_in == 0 && inLeft_ > 0) {
      const size_t piece = std::min<size_t>(inLeft_, size_t(1) << 30);
      z_.next_in = const_cast<Bytef*>(in_);
      z_.avail_in = uInt(piece);
      in_ += piece;
      inLeft_ -= piece;
    }
    z_.next_out = window_.data() + end_;
    z_.avail_out = uInt(window_.size() - end_);
    const int rc = inflate(&z_, Z_NO_FLUSH);
    end_ = window_.size() - z_.avail_out;
    // Z_BUF_ERROR: the input ended inside the stream.
    if (rc == Z_STREAM_END)
      state_ = kEnded;
    else if (rc != Z_OK)
      state_ = kDamaged;
    if (tick_ && !tick_(double(inSize_ - inLeft_ - z_.avail_in) / double(std::max<size_t>(inSize_, 1))))
      state_ = kStopped;
  }

  z_stream z_{};
  const uint8_t* in_;
  size_t inLeft_, inSize_;
  std::function<bool(double)> tick_;
  State state_ = kRunning;
  std::vector<uint8_t> window_ = std::vector<uint8_t>(size_t(1) << 16);
  size_t pos_ = 0, end_ = 0;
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

// ---- What a load costs ------------------------------------------------------------------------

// Every block taken from the heap carries a header and is rounded up.
constexpr int64_t kAllocation = 16;
// A font of the text objects, made once for all the records that name it:
// its private part and its share of the font caches.
constexpr int64_t kFontCost = 2048;
// A QImage's own record, beside its pixels.
constexpr int64_t kImageBytes = 256;
// The object block's reader: its window of inflated bytes and zlib's state
// with its 32 KB window.
constexpr int64_t kBlockReaderBytes = (int64_t(1) << 16) + (int64_t(48) << 10);

// A name of n bytes (short ones live in the string itself).
int64_t NameBytes(int64_t n) { return n > 15 ? n + 1 + kAllocation : 0; }
// A text of n bytes, as UTF-16 with its header and closing zero.
int64_t TextBytes(int64_t n) { return n > 0 ? 2 * (n + 1) + 16 + kAllocation : 0; }

// A bitmap of w x h: what the layer keeps (the picture and its mask) and
// what its decoding takes meanwhile (the file layer's plane, the mask's
// bytes as they inflate and, for an interlaced PNG with alpha, the
// decoder's rows of alpha).
struct BitmapCost {
  int64_t kept = 0, work = 0;
};
BitmapCost CostOfBitmap(const uint8_t* png, size_t length) {
  // The size stands in the header chunk, which comes first; without one,
  // or beyond the planes' limits, the decoder refuses the picture before
  // it takes anything.
  if (length < 8 + 8 + 13 || std::memcmp(png + 12, "IHDR", 4) != 0) return {};
  auto be = [](const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; };
  const uint32_t w = be(png + 16), h = be(png + 20);
  if (w == 0 || h == 0 || w > uint32_t(Plane::kMaxSide) || h > uint32_t(Plane::kMaxSide) ||
      !Plane::SizeAllowed(int(w), int(h)))
    return {};
  const int64_t pixels = int64_t(w) * h;
  const int64_t picture = ((3 * int64_t(w) + 3) & ~int64_t(3)) * h, mask = ((int64_t(w) + 3) & ~int64_t(3)) * h;
  return {picture + mask + 2 * kImageBytes, Plane::BytesFor(int(w), int(h)) + 3 * pixels};
}

// ---- The records ------------------------------------------------------------------------------

// Why a record that states a text or name past the bound is refused.
std::string TooLong(const char* what) {
  return std::string("a ") + what + " is longer than " + std::to_string(kMaxTextBytes) + " characters";
}

// The fonts the text records name, one made for each distinct record.
struct Fonts {
  std::map<FontRecord, std::optional<FontLook>> made;
  int freshFamilies = kFamilyQuestionsPerRead;
};

// One walk over the object block. The first (without a list) checks every
// record and counts what the objects will cost, refusing them once they
// pass `allowance`; the second, over a block the first found sound, makes
// them into the list.
class RecordWalk {
public:
  RecordWalk(int version, int32_t bitmapCount, int64_t allowance, Fonts& fonts, ObjectList* out)
      : version_(version), bitmapCount_(bitmapCount), allowance_(allowance), fonts_(fonts), out_(out) {}

  // The count, that many records and the stream's end. The error is empty
  // when the read was stopped.
  bool Run(BlockReader& r) {
    int32_t count = 0;
    if (!r.I32(count)) return Fail(r, "the object count is damaged");
    if (count < 0) return Fail(r, "the object count is damaged");
    if (!Spend(int64_t(count) * int64_t(ObjectLayer::kBytesPerObject), true)) return false;
    for (int32_t k = 0; k < count; ++k)
      if (!Record(r, 0)) return false;
    if (!r.EndsHere()) return Fail(r, "the object block holds more than its records");
    return true;
  }

  int64_t Objects() const { return objects_; }
  int64_t Cost() const { return cost_; }
  const std::string& Error() const { return error_; }

private:
  bool Fail(const BlockReader& r, std::string why) {
    error_ = r.Stopped() ? "" : r.Damaged() ? "the object block is damaged" : std::move(why);
    return false;
  }
  // Counts bytes the objects will take; `ahead` only asks whether they
  // could fit beside what is counted.
  bool Spend(int64_t bytes, bool ahead = false) {
    if (out_) return true;
    if (cost_ + bytes > allowance_) {
      error_ = "the objects need more memory than the budget allows";
      return false;
    }
    if (!ahead) cost_ += bytes;
    return true;
  }

  bool Record(BlockReader& r, int depth) {
    int32_t x1, y1, x2, y2, nameLength, id, pen, penWidth, brush;
    uint8_t kind, penStyle, brushStyle, style;
    if (!r.I32(x1) || !r.I32(y1) || !r.I32(x2) || !r.I32(y2) || !r.U8(kind) || !r.I32(nameLength) ||
        nameLength < 0)
      return Fail(r, "a record ends early");
    // Refused at the stated length, before a byte of the name inflates.
    if (nameLength > kMaxTextBytes) return Fail(r, TooLong("name"));
    // Every record counts as an object, the groups too: a block of empty
    // groups costs its reading.
    if (!Spend(ObjectLayer::kBytesPerObject)) return false;
    const bool made = kind != fkGroup;
    LayerObject o;
    const bool details = made && (nameLength > 0 || kind == fkText || (kind == fkPolyline && version_ >= 8));
    if (details && !Spend(int64_t(sizeof(ObjectDetails)) + kAllocation)) return false;
    // A group's name is read though never kept: counted all the same, so
    // that what a file makes the read inflate stays within the cap too.
    if (!Spend(NameBytes(nameLength))) return false;
    if (out_ && details) o.Details.Edit().Name.reserve(size_t(nameLength));
    const bool nameRead = out_ && made ? r.Bytes(uint64_t(nameLength), [&](const uint8_t* p, size_t n) {
      o.Details.Edit().Name.append(reinterpret_cast<const char*>(p), n);
    })
                                       : r.Skip(uint64_t(nameLength));
    if (!nameRead || !r.I32(id) || !r.I32(pen) || !r.U8(penStyle) || !r.I32(penWidth) || !r.I32(brush) ||
        !r.U8(brushStyle) || !r.U8(style))
      return Fail(r, "a record ends early");
    if (kind == fkGroup) {
      int32_t children = 0;
      if (depth >= kMaxGroupDepth) return Fail(r, "groups nest too deep");
      if (!r.I32(children) || children < 0) return Fail(r, "a group's count is damaged");
      if (!Spend(int64_t(children) * int64_t(ObjectLayer::kBytesPerObject), true)) return false;
      for (int32_t k = 0; k < children; ++k)
        if (!Record(r, depth + 1)) return false;
      return true;
    }
    const auto* hit = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& e) { return e.second == kind; });
    if (hit == std::end(kKinds)) return Fail(r, "an unknown object kind");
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
        if (!r.U8(b) || !r.U8(e) || !r.I32(o.ShapeWidth) || !r.I32(o.ShapeHeight)) return Fail(r, "a line ends early");
        o.BeginShape = ObjectShape(std::min<uint8_t>(b, 2));
        o.EndShape = ObjectShape(std::min<uint8_t>(e, 2));
        break;
      }
      case fkArc:
        if (!r.F64(o.StartAngle) || !r.F64(o.EndAngle)) return Fail(r, "an arc ends early");
        break;
      case fkBitmap:
        if (!r.I32(o.BitmapIndex)) return Fail(r, "a bitmap object ends early");
        if (o.BitmapIndex < 0 || o.BitmapIndex >= bitmapCount_) o.BitmapIndex = -1;
        break;
      case fkText:
        if (!Text(r, o)) return false;
        break;
      case fkRuler:
        if (version_ >= 5) {
          uint8_t units = 0, type = 0;
          if (!r.U8(units) || !r.U8(type)) return Fail(r, "a ruler ends early");
          o.Unit = RulerUnit(std::min<int>(units, kRulerUnitCount - 1));
          o.RulerType = type;
        }
        break;
      case fkPolyline:
        if (version_ >= 8 && !Polyline(r, o)) return false;
        break;
      default: break;
    }
    ++objects_;
    if (out_) out_->push_back(std::move(o));
    return true;
  }

  bool Text(BlockReader& r, LayerObject& o) {
    uint8_t align = 0, autoSize = 0, hasFont = 0;
    int32_t length = 0;
    if ((version_ >= 4 && !r.U8(align)) || (version_ >= 9 && !r.U8(autoSize)) || !r.I32(length) || length < 0)
      return Fail(r, "a text ends early");
    if (length > kMaxTextBytes) return Fail(r, TooLong("text"));
    if (!Spend(TextBytes(length))) return false;
    o.Align = TextAlignment(std::min<uint8_t>(align, 2));
    ObjectDetails* d = out_ ? &o.Details.Edit() : nullptr;
    if (d) {
      d->TextAutoSize = autoSize != 0;
      d->Text.reserve(length);
    }
    const bool read = d ? r.Bytes(uint64_t(length), [&](const uint8_t* p, size_t n) { AppendWindows1252(d->Text, p, n); })
                        : r.Skip(uint64_t(length));
    if (!read || !r.U8(hasFont)) return Fail(r, "a text ends early");
    if (hasFont != 1) return true;
    FontRecord record;
    size_t at = 0;
    if (!r.Bytes(kFontBytes, [&](const uint8_t* p, size_t n) {
          std::memcpy(record.data() + at, p, n);
          at += n;
        }))
      return Fail(r, "a font ends early");
    const auto [font, fresh] = fonts_.made.try_emplace(record);
    if (fresh && !Spend(kFontCost)) return false;
    if (!d) return true;
    if (!font->second) font->second = MakeFont(record, &fonts_.freshFamilies);
    d->ClientFont = record;
    d->HasFont = true;
    d->Font = font->second->Font;
    d->FontAngle = font->second->Angle;
    d->FontStretch = font->second->Stretch;
    return true;
  }

  bool Polyline(BlockReader& r, LayerObject& o) {
    int32_t n = 0;
    if (!r.I32(n) || n < 0) return Fail(r, "a polyline's count is damaged");
    if (!Spend(8 * int64_t(n) + kAllocation)) return false;
    if (!out_) {
      if (!r.Skip(8 * uint64_t(n)) || !r.Skip(16)) return Fail(r, "a polyline ends early");
      return true;
    }
    // The points as the window hands them over, whole pieces at a time; a
    // point cut by the window's end waits for the rest of its bytes.
    std::vector<QPoint>& points = o.Details.Edit().Points;
    points.reserve(size_t(n));
    uint8_t cut[8];
    size_t have = 0;
    const bool read = r.Bytes(8 * uint64_t(n), [&](const uint8_t* p, size_t length) {
      if (have > 0) {
        const size_t k = std::min(length, 8 - have);
        std::memcpy(cut + have, p, k);
        have += k;
        p += k;
        length -= k;
        if (have < 8) return;
        points.emplace_back(GetI32(cut), GetI32(cut + 4));
        have = 0;
      }
      for (; length >= 8; p += 8, length -= 8) points.emplace_back(GetI32(p), GetI32(p + 4));
      std::memcpy(cut, p, length);
      have = length;
    });
    if (!read) return Fail(r, "a polyline ends early");
    ObjectDetails& d = o.Details.Edit();
    for (int32_t& v : d.PolyBase)
      if (!r.I32(v)) return Fail(r, "a polyline ends early");
    return true;
  }

  const int version_;
  const int32_t bitmapCount_;
  const int64_t allowance_;
  Fonts& fonts_;
  ObjectList* const out_;
  int64_t cost_ = 0, objects_ = 0;
  std::string error_;
};

// ---- The bitmaps ------------------------------------------------------------------------------

// A picture of the bitmap list from a decoded plane and its mask rows
// (bottom row first, as the files keep them). The rows are turned over and
// their channels swapped by OpenCV's vector code, bands of rows at a time.
LayerBitmap BitmapFrom(const Plane& plane, const uint8_t* alphaBottomUp) {
  const int w = plane.Width(), h = plane.Height();
  LayerBitmap b;
  b.Picture = QImage(w, h, QImage::Format_RGB888);
  b.Alpha = QImage(w, h, QImage::Format_Grayscale8);
  if (b.Picture.isNull() || b.Alpha.isNull()) throw std::bad_alloc();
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
      if (!Inflate(e.alpha, e.alphaBytes, want, true, alpha)) return "a bitmap's mask is damaged or not the picture's size";
    }
    out = BitmapFrom(*plane, alpha.empty() ? nullptr : alpha.data());
    return {};
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
}

// The share of the read done, in per mille: the first walk over the
// records, the second, then the wait for the bitmaps.
constexpr int kSurveyEnd = 450, kBuildEnd = 900, kReadEnd = 1000;

}  // namespace

ReadStatus Read(const uint8_t* data, size_t size, const ReadOptions& options, Contents& out, std::string* error) {
  auto refuse = [&](const std::string& text) {
    if (error) *error = text;
    return ReadStatus::Refused;
  };
  bool stopped = false, started = false;
  auto tick = [&](int perMille) {
    // Only the first call says 0: a later one would start the progress again.
    if (started) perMille = std::max(perMille, 1);
    started = true;
    if (!stopped && options.Progress && !options.Progress(perMille, kReadEnd)) stopped = true;
    return !stopped;
  };
  if (!tick(0)) return ReadStatus::Stopped;
  Reader r(data, size);
  if (size < 4 || std::memcmp(data, "IEV", 3) != 0 || data[3] < '3' || data[3] > '9')
    return refuse("not a vectorial objects file");
  const int version = data[3] - '0';
  r.Skip(4);
  int32_t totalLength = 0, bitmapCount = 0;
  double scale = 1;
  if (!r.I32(totalLength) || !r.F64(scale)) return refuse("the header ends early");
  if (!r.Count(bitmapCount, 4, kMaxBitmaps)) return refuse("the bitmap count is damaged");

  // The entries are found in turn (each PNG's extent and size, its mask's
  // length) and what they will take is counted; then they are decoded at
  // once, one per core, while this thread walks the records. The error
  // reported is the one a reading in file order meets first.
  std::vector<BitmapEntry> entries(static_cast<size_t>(bitmapCount));
  std::vector<BitmapCost> costs(entries.size());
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
    costs[scanned] = CostOfBitmap(e.png, e.pngBytes);
    r.Skip(e.pngBytes);
    if (version < 7) continue;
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
  costs.resize(scanned);

  // The pictures all stay; as many decode at a time as there are threads.
  const int64_t budget = imagefile::MemoryBudget();
  int64_t bitmapBytes = int64_t(sizeof(LayerBitmap)) * bitmapCount;
  std::vector<int64_t> work;
  for (const BitmapCost& c : costs) {
    bitmapBytes += c.kept;
    work.push_back(c.work);
  }
  const size_t together = std::min(work.size(), size_t(std::max(1, cv::getNumThreads())));
  std::partial_sort(work.begin(), work.begin() + ptrdiff_t(together), work.end(), std::greater<>());
  for (size_t k = 0; k < together; ++k) bitmapBytes += work[k];
  const int64_t held = std::max<int64_t>(options.HeldBytes, 0) + kBlockReaderBytes + bitmapBytes;
  if (held > budget) return refuse("the bitmaps need more memory than the budget allows");

  std::vector<LayerBitmap> bitmaps(static_cast<size_t>(bitmapCount));
  std::vector<std::string> entryErrors(entries.size());
  std::atomic<bool> cancel{false};
  std::atomic<size_t> decoded{0};
  auto decodeAll = [&] {
    if (entries.empty()) return;
    cv::parallel_for_(cv::Range(0, int(entries.size())), [&](const cv::Range& range) {
      for (int k = range.start; k < range.end && !cancel; ++k) {
        entryErrors[size_t(k)] = DecodeEntry(entries[size_t(k)], version >= 7, bitmaps[size_t(k)]);
        ++decoded;
      }
    }, double(entries.size()));
  };
  std::string recordError;
  Fonts fonts;
  ObjectList objects;
  try {
    std::future<void> decoding = std::async(std::launch::async, decodeAll);
    // Whatever way this scope is left, the decoding has ended first.
    struct Join {
      std::future<void>& f;
      std::atomic<bool>& cancel;
      ~Join() {
        if (f.valid()) {
          cancel = true;
          f.wait();
        }
      }
    } join{decoding, cancel};
    if (scanError.empty()) {
      const uint8_t* block = r.Here();
      const size_t blockBytes = r.Left();
      auto walk = [&](int from, int to, ObjectList* list, int64_t allowance) {
        BlockReader reader(block, blockBytes, [&](double share) { return tick(from + int((to - from) * share)); });
        RecordWalk w(version, bitmapCount, allowance, fonts, list);
        w.Run(reader);
        return w;
      };
      const int64_t allowance = std::min(budget - held, std::max<int64_t>(options.RecordBytes, 0));
      const RecordWalk survey = walk(0, kSurveyEnd, nullptr, allowance);
      if (stopped) return ReadStatus::Stopped;
      recordError = survey.Error();
      if (recordError.empty()) {
        objects.reserve(size_t(survey.Objects()) + options.SpareObjects);
        const RecordWalk build = walk(kSurveyEnd, kBuildEnd, &objects, allowance);
        if (stopped) return ReadStatus::Stopped;
        recordError = build.Error();
      }
    }
    if (options.Progress)
      while (decoding.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        if (!tick(kBuildEnd + int((kReadEnd - kBuildEnd) * double(decoded) / double(std::max<size_t>(entries.size(), 1)))))
          cancel = true;
    decoding.get();
  } catch (const std::bad_alloc&) {
    return refuse("out of memory");
  }
  if (stopped) return ReadStatus::Stopped;
  for (const std::string& e : entryErrors)
    if (!e.empty()) return refuse(e);
  if (!scanError.empty()) return refuse(scanError);
  if (!recordError.empty()) return refuse(recordError);
  tick(kReadEnd);
  out.Scale = scale;
  out.Bitmaps = std::move(bitmaps);
  out.Objects = std::move(objects);
  return ReadStatus::Read;
}

void Replace(ObjectLayer& layer, Contents&& contents) {
  // The template keeps its bitmap at the end of the new list.
  std::vector<LayerBitmap> bitmaps = std::move(contents.Bitmaps);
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
  layer.SetScale(contents.Scale);
  layer.AddObjects(std::move(contents.Objects));
}

bool LoadFromBytes(ObjectLayer& layer, const uint8_t* data, size_t size, std::string* error) {
  Contents contents;
  ReadOptions options;
  options.SpareObjects = size_t(layer.ObjectCount());
  if (Read(data, size, options, contents, error) != ReadStatus::Read) return false;
  Replace(layer, std::move(contents));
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
  w.Bytes(o.Details->Name);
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
      w.U8(o.Details->TextAutoSize ? 1 : 0);
      w.Bytes(ToWindows1252(o.Details->Text));
      w.U8(o.Details->HasFont ? 1 : 0);
      if (o.Details->HasFont) w.out.insert(w.out.end(), o.Details->ClientFont.begin(), o.Details->ClientFont.end());
      break;
    case fkRuler:
      w.U8(uint8_t(o.Unit));
      w.U8(uint8_t(o.RulerType));
      break;
    case fkPolyline:
      w.I32(int32_t(o.Details->Points.size()));
      for (const QPoint& p : o.Details->Points) {
        w.I32(p.x());
        w.I32(p.y());
      }
      for (int32_t v : o.Details->PolyBase) w.I32(v);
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
  w.out = {'I', 'E', 'V', '9'};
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

ReadStatus ReadFile(const std::string& path, const ReadOptions& options, Contents& out, std::string* error) {
  auto refuse = [&](const char* text) {
    if (error) *error = text;
    return ReadStatus::Refused;
  };
  // A FIFO or a device is refused here instead of holding the window.
  int64_t size = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(regularfile::OpenStream(path, error, &size), &std::fclose);
  if (!in) return ReadStatus::Refused;
  if (!imagefile::FitsMemoryBudget(size + std::max<int64_t>(options.HeldBytes, 0)))
    return refuse("the file is too large");
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return refuse("out of memory");
  }
  if (std::fread(bytes.data(), 1, bytes.size(), in.get()) != bytes.size()) return refuse("the file could not be read");
  ReadOptions held = options;
  held.HeldBytes = std::max<int64_t>(options.HeldBytes, 0) + int64_t(size);
  return Read(bytes.data(), bytes.size(), held, out, error);
}

bool LoadFromFile(ObjectLayer& layer, const std::string& path, std::string* error) {
  Contents contents;
  ReadOptions options;
  options.SpareObjects = size_t(layer.ObjectCount());
  if (ReadFile(path, options, contents, error) != ReadStatus::Read) return false;
  Replace(layer, std::move(contents));
  return true;
}

}  // namespace iev
