// The table of the fast filters and the bounds their settings are held to.
// Knows no widgets: the tool form shows the captions, the filter unit runs
// the calls.
#pragma once

#include <cstdint>

#include "platform/ipl/ipl.h"
#include "shell/Groups.h"

namespace fastfilters {

// How a row of the table calls the library.
enum class Call : uint8_t { Fixed, Blur, Median, Max, Min, Erode, Dilate, Open, Close, ColorMedian };

struct Entry {
  const char* Caption;
  Call Kind;
  IplFilter Fixed;  // the fixed kernel of Call::Fixed, unused by the others
};

inline constexpr Entry kFilters[] = {
    {"Prewitt 3x3V", Call::Fixed, IplFilter::PrewittV3x3},
    {"Prewitt 3x3H", Call::Fixed, IplFilter::PrewittH3x3},
    {"Sobel 3x3V", Call::Fixed, IplFilter::SobelV3x3},
    {"Sobel 3x3H", Call::Fixed, IplFilter::SobelH3x3},
    {"Laplace 3x3", Call::Fixed, IplFilter::Laplace3x3},
    {"Laplace 5x5", Call::Fixed, IplFilter::Laplace5x5},
    {"Gauss 3x3", Call::Fixed, IplFilter::Gauss3x3},
    {"Gauss 5x5", Call::Fixed, IplFilter::Gauss5x5},
    {"Highpass 3x3", Call::Fixed, IplFilter::Highpass3x3},
    {"Highpass 5x5", Call::Fixed, IplFilter::Highpass5x5},
    {"Sharpen 3x3", Call::Fixed, IplFilter::Sharpen3x3},
    {"Blur", Call::Blur, IplFilter::PrewittV3x3},
    {"Median", Call::Median, IplFilter::PrewittV3x3},
    {"Maximum", Call::Max, IplFilter::PrewittV3x3},
    {"Minimum", Call::Min, IplFilter::PrewittV3x3},
    {"Erode", Call::Erode, IplFilter::PrewittV3x3},
    {"Dilate", Call::Dilate, IplFilter::PrewittV3x3},
    {"Open", Call::Open, IplFilter::PrewittV3x3},
    {"Close", Call::Close, IplFilter::PrewittV3x3},
    {"Color Median", Call::ColorMedian, IplFilter::PrewittV3x3},
};
inline constexpr int kFilterCount = int(sizeof kFilters / sizeof kFilters[0]);

// The ranges the tool form offers. The layer gets sizes of at least 1 and
// anchors inside the kernel whatever the group holds (a settings file, or
// the height box's 0), so nothing outside the images is ever read.
inline constexpr int kMinWidth = 3, kMaxSide = 15;
inline constexpr int kMinHeight = 0;
inline constexpr int kMaxIterations = 15;

struct Args {
  int Width, Height, AnchorX, AnchorY, Iterations;
};

constexpr int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The group's kernel, anchor and iterations as the layer takes them: sides
// 1..15, anchors inside the kernel, iterations 0..15.
constexpr Args ClampedArgs(const FilterBSpecStru& spec) {
  const int w = Clamp(spec.KernelWidth, 1, kMaxSide), h = Clamp(spec.KernelHeight, 1, kMaxSide);
  return {w, h, Clamp(spec.AnchorX, 0, w - 1), Clamp(spec.AnchorY, 0, h - 1),
          Clamp(spec.Iterations, 0, kMaxIterations)};
}

}  // namespace fastfilters
