// The noise action's tables and ranges, and the random strokes as templates
// over their random source and their drawing, so that the walk is one piece
// of code for the planes and for the tests that watch it.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>

#include "shell/Groups.h"

namespace noise {

// NoiseType: the list of the tool form, in order.
enum Type : int {
  ntPixels = 0, ntLines, ntCrossing, ntUniform, ntGaussian,
  ntLinear2D, ntTurbulence, ntMarble, ntSkin, ntWoodrings,
};
inline constexpr const char* kTypeCaptions[] = {"Pixels",    "Lines",      "Crossing over", "Uniform", "Gaussian",
                                                "Linear 2D", "Turbulence", "Marble",        "Skin",    "Woodrings"};
inline constexpr int kTypeCount = int(sizeof kTypeCaptions / sizeof kTypeCaptions[0]);
static_assert(kTypeCount == ntWoodrings + 1);
constexpr bool IsStrokeType(int t) { return t >= ntPixels && t <= ntCrossing; }
constexpr bool IsLibraryType(int t) { return t == ntUniform || t == ntGaussian; }
constexpr bool IsTextureType(int t) { return t >= ntLinear2D && t <= ntWoodrings; }

// NoiseScheme: the colour schemes of the textures.
enum Scheme : int { nsMixedBF = 0, nsPalette, nsIntensity, nsSaveAsMask };
inline constexpr const char* kSchemeCaptions[] = {"Mixed BF", "Palette", "Intensity", "Save as mask"};
inline constexpr int kSchemeCount = int(sizeof kSchemeCaptions / sizeof kSchemeCaptions[0]);
static_assert(kSchemeCount == nsSaveAsMask + 1);

// NoiseWalk: how a stroke goes on after its first step.
enum Walk : int { nwRepeat = 0, nwPropagate = 1, nwTree = 2 };

// The ranges of the tool form's spins; the prepare step holds the group to
// them, so that no stored or damaged value reaches the strokes.
struct Range {
  int Min, Max;
  constexpr int Clamp(int v) const { return v < Min ? Min : v > Max ? Max : v; }
};
inline constexpr Range kStep{1, 99999}, kRange{1, 9999}, kIterations{1, 9999}, kOctaves{1, 99}, kScale{1, 99},
    kLevel{-255, 255}, kStDev{0, 9999};

constexpr NoiseSpecStru Clamped(NoiseSpecStru s) {
  s.NoiseType = std::clamp(s.NoiseType, 0, kTypeCount - 1);
  s.NoiseScheme = std::clamp(s.NoiseScheme, 0, kSchemeCount - 1);
  s.NoiseStep = kStep.Clamp(s.NoiseStep);
  s.NoiseRange = kRange.Clamp(s.NoiseRange);
  s.NoiseIterations = kIterations.Clamp(s.NoiseIterations);
  s.NoiseOctaves = kOctaves.Clamp(s.NoiseOctaves);
  s.NoiseScale = kScale.Clamp(s.NoiseScale);
  s.UniformLow = kLevel.Clamp(s.UniformLow);
  s.UniformHigh = kLevel.Clamp(s.UniformHigh);
  s.GaussMean = kLevel.Clamp(s.GaussMean);
  s.GaussStDev = kStDev.Clamp(s.GaussStDev);
  s.NoiseWalk = std::clamp(s.NoiseWalk, 0, 2);
  return s;
}

// ---- The random strokes -------------------------------------------------------
//
// Strokes run in the drawing library's rows, downward: row r is plane row
// MaxY - r. A Sink draws them:
//   Start(column, planeRow)     a stroke begins at this pixel (its colour)
//   Point(x, r)                 "Pixels": one point, maybe outside the image
//   Line(x1, r1, x2, r2)        "Lines": every point of the line
//   Cross(x, r, wx, wr)         "Crossing over": the stroke colour at (x, r),
//                               the crossed colour at the wrapped point w,
//                               which may still lie outside the image
// A Rand gives Mod(n) with the runtime's rand() % n contract, 0 for n = 0.

struct WalkSpec {
  int Type = ntPixels;
  int Walk = nwRepeat;
  bool LeavesOnly = false, RangeDecrease = false;
  int Iterations = 1, Range = 1;
  int MaxX = 0, MaxY = 0;
};

// One stroke from (c, r) with the direction signs a (rows) and b (columns):
// at most Iterations steps, each up to the range in each axis.
template <class Rand, class Sink>
void StrokeWalk(Rand& rand, const WalkSpec& s, int c, int r, int a, int b, Sink& sink) {
  int n = s.Iterations, range = s.Range;
  for (;;) {
    --n;
    int sr = int(rand.Mod(range + 1));
    if (a < 0) sr = -sr;
    int sc = int(rand.Mod(range + 1));
    if (b < 0) sc = -sc;
    if (s.RangeDecrease && range > 1) --range;
    const int ex = c + sc, er = r + sr;
    if (n <= 0 || !s.LeavesOnly) {
      switch (s.Type) {
        case ntPixels: sink.Point(ex, er); break;
        case ntLines: sink.Line(c, r, ex, er); break;
        default: {
          // The wrap moves by MaxX (MaxY) once: a far end stays outside.
          int wx = ex, wr = er;
          if (wx < 0) wx += s.MaxX;
          else if (wx > s.MaxX) wx -= s.MaxX;
          if (wr < 0) wr += s.MaxY;
          else if (wr > s.MaxY) wr -= s.MaxY;
          sink.Cross(c, r, wx, wr);
          break;
        }
      }
    }
    if (n <= 0 || s.Walk == nwRepeat) return;
    if (s.Walk == nwTree) {
      c = ex;
      r = er;
    }
    a = sr;
    b = sc;
  }
}

// The strokes over plane rows y0..y1-1 and columns x0..x1-1: one per grid
// point of the step, each from a random pixel of the rectangle. Progress is
// asked (done, total) before each grid row; true stops the strokes.
//
// Every stroke draws the same number of times, so with a generator that can
// pass over draws (Skip) and a sink that can fetch ahead (Prefetch(column,
// planeRow)), the start of the stroke kLookAhead places later is known
// while this one draws: its pixels, a random place in the planes each, are
// on their way from memory by the time it starts. The draws are the same.
inline constexpr int kLookAhead = 12;

// a % d for any 32-bit a and d > 0 by two multiplications instead of a
// division (Lemire's remainder by the fraction 2^64 / d rounded up).
struct Remainder {
  explicit Remainder(uint32_t d) : m(~uint64_t(0) / d + 1), d(d) {}
  uint32_t operator()(uint32_t a) const { return uint32_t((static_cast<unsigned __int128>(m * a) * d) >> 64); }
  uint64_t m;
  uint32_t d;
};

template <class Rand, class Sink, class Progress>
void StrokeGrid(Rand& rand, const WalkSpec& s, int step, int y0, int y1, int x0, int x1, Sink& sink,
                Progress&& progress) {
  // Mod(n) is then Next() % n, which the look-ahead forms without dividing.
  constexpr bool kAhead = requires(Rand& r, Sink& k) {
    r.Skip(int64_t(1));
    { r.Next() } -> std::same_as<int32_t>;
    k.Prefetch(0, 0);
  };
  const int64_t drawsPerStroke = 4 + 2 * int64_t(s.Walk == nwRepeat ? 1 : std::max(1, s.Iterations));
  Rand future = rand;
  const Remainder rowOf(uint32_t(std::max(1, y1 - y0))), columnOf(uint32_t(std::max(1, x1 - x0)));
  if constexpr (kAhead) future.Skip(kLookAhead * drawsPerStroke);
  for (int64_t gy = y0; gy < y1; gy += step) {
    if (progress(int(gy), y1)) return;
    for (int64_t gx = x0; gx < x1; gx += step) {
      if constexpr (kAhead) {
        const int futureRow = y0 + int(rowOf(uint32_t(future.Next())));
        sink.Prefetch(x0 + int(columnOf(uint32_t(future.Next()))), futureRow);
        future.Skip(drawsPerStroke - 2);
      }
      const int row = y0 + int(rand.Mod(int64_t(y1) - y0));
      const int c = x0 + int(rand.Mod(int64_t(x1) - x0));
      const int a = int(rand.Mod(2 * int64_t(s.Range) + 1)) - s.Range;
      const int b = int(rand.Mod(2 * int64_t(s.Range) + 1)) - s.Range;
      sink.Start(c, row);
      StrokeWalk(rand, s, c, s.MaxY - row, a, b, sink);
    }
  }
}

}  // namespace noise
