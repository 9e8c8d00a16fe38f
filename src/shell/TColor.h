// The class library's colour value, and its one conversion to and from Qt's.
#pragma once

#include <cstdint>

#include <QColor>

// Class-library colour value: red in the lowest byte, then green, then blue.
using TColor = uint32_t;

inline QColor FromTColor(TColor c) { return QColor(int(c & 255), int((c >> 8) & 255), int((c >> 16) & 255)); }

inline TColor ToTColor(const QColor& c) {
  return TColor(c.blue()) << 16 | TColor(c.green()) << 8 | TColor(c.red());
}
