// The contour styles, the threshold and the preview's size: what the contour
// dialog shows and the contour builder computes, in one place. No widgets.
#pragma once

#include <cmath>
#include <cstdint>

#include <QSize>

namespace contour {

struct Style {
  int Tag;              // the radio's Tag, kept as ContourSpec.Style
  int Code;             // the chain CreateContour runs
  const char* Caption;  // the radio's caption
  const char* Name;     // the radio's name
};

// In the order the dialog shows them. The codes are the weights of the
// radios' sum, so the last two styles keep their codes out of Tag order.
inline constexpr Style kStyles[] = {
    {0, 1, "Sobel 3x3 horizontal ", "Conture_SH"},
    {1, 2, "Sobel 3x3 vertical ", "Conture_SV"},
    {2, 3, "Gauss 3x3  + Laplace 3x3  ", "Conture_GL"},
    {3, 4, "Blur 7x7 + HighPass 5x5", "Conture_BH"},
    {4, 5, "Median 9x9 + Laplace 5x5 ", "Conture_ML"},
    {6, 6, "Gauss 5x5 + ContourDiff", "Conture_GD"},
    {5, 7, "Contour 7x7", "Conture_77"},
};
inline constexpr int kStyleCount = int(sizeof kStyles / sizeof kStyles[0]);

// The code of the style with the Tag; 0 (no chain) for any other Tag.
constexpr int CodeOfTag(int tag) {
  for (const Style& s : kStyles)
    if (s.Tag == tag) return s.Code;
  return 0;
}

// The level a contour pixel must pass to stop the brush: trunc(maximum x
// tolerance x 0.01), in 0..maximum for tolerances 0..100.
inline int Threshold(int maximum, int tolerance) { return int(std::trunc(maximum * tolerance * 0.01)); }

// The grey factor of the dialog's slider: percent x 0.99999999 x 0.01, just
// below 1 at 100 % so that the colour twist's factor stays below 2^31.
inline double GrayFactor(int percent) { return percent * 0.99999999 * 0.01; }

// The preview is a square of this side; a picture fills its longer side and
// keeps its aspect on the other (truncated).
inline constexpr int kPreviewSide = 150;
inline QSize PreviewSize(int width, int height) {
  if (width <= 0 || height <= 0) return {0, 0};
  if (height > width) return {int(int64_t(kPreviewSide) * width / height), kPreviewSide};
  return {kPreviewSide, int(int64_t(kPreviewSide) * height / width)};
}

}  // namespace contour
