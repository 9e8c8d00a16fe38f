// Vector-object files (.iev): the page view's object layer as a stream of
// a header, the bitmap list (PNG pictures with zlib-packed masks) and one
// zlib stream of object records. The writer writes version 9; the reader
// takes versions 3 to 9, parses the whole stream first and changes the
// layer only when every count, index and length in it held.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QFont>
#include <QString>

class ObjectLayer;

namespace iev {

// Object kinds as the files number them.
enum FileKind : uint8_t {
  fkGroup = 0, fkLine = 1, fkBox = 2, fkEllipse = 3, fkArc = 4, fkBitmap = 5, fkText = 6, fkRuler = 7, fkPolyline = 8
};

// What the reader accepts of a file before it parses: larger counts and
// lengths are refused as damage.
inline constexpr int32_t kMaxBitmaps = 65536;
inline constexpr int32_t kMaxGroupDepth = 16;

// Drops the empty entries of the bitmap list, numbering the others from 0 in
// their old order, and renumbers every object's and the template's index.
void PackBitmaps(ObjectLayer& layer);

// The layer as a version-9 stream (its bitmap list packed first).
std::vector<uint8_t> SaveToBytes(ObjectLayer& layer);
// Replaces the layer's objects, bitmap list and scale with the stream's;
// the template keeps its settings and bitmap. False, with *error set and
// the layer as it was, for a stream that is not a whole, sound file.
bool LoadFromBytes(ObjectLayer& layer, const uint8_t* data, size_t size, std::string* error);

// The same through a file; the save goes through a temporary file beside
// the target and reports any failed write.
bool SaveToFile(ObjectLayer& layer, const std::string& path, std::string* error);
bool LoadFromFile(ObjectLayer& layer, const std::string& path, std::string* error);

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
FontRecord RecordFromFont(const QFont& font, double angleDegrees, bool stretch);

}  // namespace iev
