// The histogram action's tables: the transforms of its list, their tone
// curves, and the library lookup tables that hold the histograms and the
// curve in force. Knows no widgets: the tool form shows the captions and
// draws the chart from the tables.
#pragma once

#include <array>
#include <cstdint>

#include "platform/ipl/ipl.h"

namespace histo {

// Index = HistoTransform = the tool form's list index. The first three are
// equalisations by the histograms the tables hold; the others map every
// level through table 3.
inline constexpr const char* kTransforms[] = {
    "Eq. luminance", "Eq. channels", "Eq. average", "Low +", "High +", "Logarithm",
    "Low+ High-", "Low- High+", "Stretch middle", "Stretch lo/hi", "Group colors",
};
inline constexpr int kTransformCount = int(sizeof kTransforms / sizeof kTransforms[0]);
inline constexpr int kEqualizations = 3;
inline constexpr int kGroupColors = 10;
// HistoTransform of the user's table (LutTable).
inline constexpr int kUserTable = 999;

// The "Grouping interval" box.
inline constexpr int kGroupIntervalMin = 0, kGroupIntervalMax = 128, kGroupIntervalStart = 2;

using Curve = std::array<int32_t, 256>;

// The output level of every input level for transforms 3..10 ("Group
// colors" by runs of groupInterval levels; an interval of 0 or 1 gives the
// identity). Any other transform gives the identity.
Curve ToneCurve(int transform, int groupInterval);

}  // namespace histo

// The four library tables of the histogram tool, alive while its tool form
// is: tables 0, 1, 2 hold the red, green and blue histograms of the last
// chart refresh, table 3 the luminance histogram or the curve of the
// transform last built; Channels are the tables handed to the library for
// blue, green and red. Keys 0..256 make one bin per level.
struct HistoLutsStru {
  static constexpr int kKeys = 257;
  std::array<std::array<int, kKeys>, 4> Keys{};
  std::array<std::array<int, 256>, 4> Values{};
  std::array<int, 256> Factors{};  // table 3's
  std::array<IplLUT, 4> Luts{};
  std::array<IplLUT*, 3> Channels{};
  // The tool form's "Grouping interval", which starts anew with each form.
  int32_t GroupInterval = histo::kGroupIntervalStart;
  // Set by an apply that counted the chart's histograms of its result
  // itself, as it swept the planes: no count over the backup after it.
  bool ChartCounted = false;

  HistoLutsStru();
  // The records point into the arrays beside them.
  HistoLutsStru(const HistoLutsStru&) = delete;
  HistoLutsStru& operator=(const HistoLutsStru&) = delete;
};
