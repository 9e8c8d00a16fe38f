// Vector-object files (.iev): the page view's object layer as a stream of
// a header, the bitmap list (PNG pictures with zlib-packed masks) and one
// zlib stream of object records. The writer writes version 9; the reader
// takes versions 3 to 9, reads the whole stream before anything changes
// and keeps the whole load within the memory budget: every picture and
// every object, with its name, text and points, is counted before it is
// made, and the records are read as they inflate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QFont>
#include <QString>

#include "platform/view/ObjectLayer.h"

namespace iev {

// Object kinds as the files number them.
enum FileKind : uint8_t {
  fkGroup = 0, fkLine = 1, fkBox = 2, fkEllipse = 3, fkArc = 4, fkBitmap = 5, fkText = 6, fkRuler = 7, fkPolyline = 8
};

// What the reader accepts of a file before it parses: larger counts and
// lengths are refused as damage.
inline constexpr int32_t kMaxBitmaps = 65536;
inline constexpr int32_t kMaxGroupDepth = 16;
// The longest text or name a record may state: what the page view's text
// box takes (a line edit's own limit, in characters, each one byte in the
// file). The program writes nothing longer, and a few compressed bytes
// cannot make it keep, or draw, gigabytes.
inline constexpr int32_t kMaxTextBytes = 32767;
// What the records of a file (all but its pictures: the objects, their
// names, texts and points, their index) may keep, whatever the memory
// budget leaves: a file of 2 MB can state gigabytes of them, and a load
// that keeps this much still takes the process under 1 GB. Five million
// plain lines fit.
inline constexpr int64_t kMaxRecordBytes = int64_t(840) * 1000 * 1000;

// Drops the empty entries of the bitmap list, numbering the others from 0 in
// their old order, and renumbers every object's and the template's index.
void PackBitmaps(ObjectLayer& layer);

// The layer as a version-9 stream (its bitmap list packed first).
std::vector<uint8_t> SaveToBytes(ObjectLayer& layer);

// What a file holds: its scale, its bitmap list and its objects in drawing
// order, indexing that list.
struct Contents {
  double Scale = 1.0;
  std::vector<LayerBitmap> Bitmaps;
  ObjectList Objects;
};

enum class ReadStatus { Read, Refused, Stopped };

struct ReadOptions {
  // Hears how far the read is (done of total, from 0 to total) between
  // pieces of its work; false stops it.
  std::function<bool(int done, int total)> Progress;
  // The object list keeps room for this many more (the objects of the
  // layer it goes to), so that the layer takes it over without a copy.
  size_t SpareObjects = 0;
  // Bytes the load holds already (the file's own), counted in its budget.
  int64_t HeldBytes = 0;
  // The most the records may keep, within the budget.
  int64_t RecordBytes = kMaxRecordBytes;
};

// Reads a stream. Refused, with *error set, when it is not a whole, sound
// file or when the load would pass the memory budget; Stopped when the
// progress said so. Either way nothing was kept.
ReadStatus Read(const uint8_t* data, size_t size, const ReadOptions& options, Contents& out, std::string* error);
// The same from a file, which the budget counts too.
ReadStatus ReadFile(const std::string& path, const ReadOptions& options, Contents& out, std::string* error);
// The layer's objects, bitmap list and scale become the contents'; the
// template keeps its settings and bitmap.
void Replace(ObjectLayer& layer, Contents&& contents);

// Read and Replace in one: false, with *error set and the layer as it was,
// for a stream or file that is refused.
bool LoadFromBytes(ObjectLayer& layer, const uint8_t* data, size_t size, std::string* error);
bool LoadFromFile(ObjectLayer& layer, const std::string& path, std::string* error);

// The save goes through a temporary file beside the target and reports any
// failed write.
bool SaveToFile(ObjectLayer& layer, const std::string& path, std::string* error);

// Names and texts are Windows-1252 bytes; a character without a byte is
// written as "?".
QString FromWindows1252(const std::string& bytes);
std::string ToWindows1252(const QString& text);

// A text object's 60-byte Windows font record and the font it draws with:
// a negative height is a pixel size, a positive one a cell height, 0
// stretches the text over its box; the escapement is in tenths of a degree.
using FontRecord = std::array<uint8_t, 60>;
struct FontLook {
  QFont Font;
  double Angle = 0;  // degrees
  bool Stretch = false;
};
FontLook FontFromRecord(const FontRecord& record);
// How many font families, by name, have been looked up in the font
// database for the records since the start: what the fonts of the files
// read cost, for measuring.
int64_t FamilyLookups();
FontRecord RecordFromFont(const QFont& font, double angleDegrees, bool stretch);

}  // namespace iev
