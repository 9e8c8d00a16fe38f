// The colour twist's tables: the three scales a matrix entry is turned into
// a library integer by, the seventeen presets, and the conversion of one
// entry. Knows no widgets: the tool form shows the captions, the twist unit
// prepares and applies.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace colortwist {

struct Scale {
  const char* Caption;    // of the tool form's radio button
  long double Multiplier;
  int Shift;              // handed to the library with the integers
};

// Index = TwistScaleIndex. 2147483645.8525164 is 2^31 less about 2.15: an
// entry of 1 becomes 2147483645, which with the rounding of the library's
// shift keeps every level 0..255.
inline constexpr Scale kScales[] = {
    {"[-1,1]", 2147483645.8525164L, 31},
    {"(-256,256)", 8388608.0L, 23},
    {"no scaling", 1.0L, 0},
};
inline constexpr int kScaleCount = int(sizeof kScales / sizeof kScales[0]);

// The scale of an index; one outside the table counts as 0, as the tool
// form's radio buttons read anything but the other two.
constexpr const Scale& ScaleOf(int index) { return kScales[index >= 0 && index < kScaleCount ? index : 0]; }

// An entry times its scale's multiplier, formed in extended precision and
// truncated toward zero. A product beyond 32 bits saturates and NaN gives 0:
// the conversion of such a value is undefined in C++, and a matrix may hold
// anything the grid or a file put there.
inline int32_t EntryToInt(double entry, int scaleIndex) {
  const long double v = std::trunc(static_cast<long double>(entry) * ScaleOf(scaleIndex).Multiplier);
  if (std::isnan(v)) return 0;
  if (v >= static_cast<long double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (v <= static_cast<long double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// A preset: rows 0..2 (output blue, green, red; columns blue, green, red and
// the constant), row 3, and the scale index. Every preset starts from the
// zero matrix with entry [3][3] = 1.
struct Preset {
  const char* Caption;
  double Rows[4][4];
  int ScaleIndex;
};

// d: the diagonal of columns 0..2, o: their other six entries, k: column 3
// of rows 0..2.
constexpr Preset Uniform(const char* caption, double d, double o, double k, int scale) {
  return {caption, {{d, o, o, k}, {o, d, o, k}, {o, o, d, k}, {0, 0, 0, 1}}, scale};
}

// 0.3333333 is that decimal (seven threes), not a third.
inline constexpr Preset kPresets[] = {
    {"Average blue channel", {{0.3333333, 0.3333333, 0.3333333, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, 0},
    {"Average green channel", {{1, 0, 0, 0}, {0.3333333, 0.3333333, 0.3333333, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, 0},
    {"Average red channel", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0.3333333, 0.3333333, 0.3333333, 0}, {0, 0, 0, 1}}, 0},
    {"Kill blue channel", {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, 0},
    {"Kill green channel", {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, 0},
    {"Kill red channel", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}, 0},
    Uniform("Sature colors a bit", 1.1, -0.05, 0, 1),
    Uniform("Sature colors more", 1.4, -0.2, 0, 1),
    Uniform("Sature color maximal", 255, -127, 0, 1),
    Uniform("Lighten", 1.1, 0, 0, 1),
    Uniform("Darken", 0.9, 0, 0, 1),
    Uniform("Go to gray", 0.8, 0.1, 0, 0),
    Uniform("Cast colors a bit", 1.1, 0, -16, 1),
    Uniform("Cast colors more", 1.4, 0, -64, 1),
    Uniform("Cast colors maximal", 1.8, 0, -128, 1),
    Uniform("Rotate colors", -2, 1, 0, 1),
    {"Go to black & white", {{1, 1, 1, -255}, {1, 1, 1, -255}, {1, 1, 1, -255}, {1, 1, 1, 1}}, 1},
};
inline constexpr int kPresetCount = int(sizeof kPresets / sizeof kPresets[0]);
static_assert(kPresetCount == 17);

}  // namespace colortwist
