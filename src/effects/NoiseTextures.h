// The procedural textures' arithmetic, in single precision, free of the
// window: the kernel sampling, the fractal sum, the texture value of each
// type and the colour schemes. The window's per-pixel functions and the
// parallel whole-image rows both run these, so the two cannot differ.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/Noise.h"
#include "painting/Pixellib.h"

namespace noisetex {

// The kernel: element (x, y) at row y, column x; the last column and row
// repeat the first, so the periods are the sides less one.
struct Kernel {
  const uint8_t* Data = nullptr;
  int RowBytes = 0;
  int PeriodX = 0, PeriodY = 0;
  float At(int x, int y) const { return reinterpret_cast<const float*>(Data + size_t(y) * size_t(RowBytes))[x]; }
};

// A floored modulus: the kernel repeats to the left and below too.
inline int Wrap(int v, int period) {
  const int m = v % period;
  return m < 0 ? m + period : m;
}

// Bilinear and periodic.
inline float Sample(const Kernel& k, float x, float y) {
  const float fi = std::floor(x), fj = std::floor(y);
  const float fx = x - fi, fy = y - fj;
  // Texture coordinates are pixel places divided by at least 1: far inside
  // int, which the conversion needs.
  const int i = Wrap(int(fi), k.PeriodX), j = Wrap(int(fj), k.PeriodY);
  const float c00 = k.At(i, j), c01 = k.At(i, j + 1), c11 = k.At(i + 1, j + 1), c10 = k.At(i + 1, j);
  const float a = c00 + (c10 - c00) * fx;
  const float b = c01 + (c11 - c01) * fx;
  return a + (b - a) * fy;
}

// n octaves, each at half the frequency and twice the weight of the last.
inline float Fractal(const Kernel& k, int n, bool normalize, float x, float y) {
  float amp = 1.0f, sum = 0.0f, norm = 0.0f;
  for (int o = 0; o < n; ++o) {
    sum += Sample(k, x, y) / amp;
    norm += amp;
    amp *= 0.5f;
    x *= 0.5f;
    y *= 0.5f;
  }
  if (normalize) sum /= float(n) * norm;
  return sum;
}

// What the texture value and the colour schemes read besides the kernel, as
// of the prepare step.
struct Settings {
  int Scheme = noise::nsMixedBF;
  int Octaves = 1;
  bool Normalize = true, Invert = false;
  float CentreX = 0, CentreY = 0;  // W / (2 Scale), H / (2 Scale): the rings' centre
  uint8_t F[3] = {255, 255, 255}, B[3] = {0, 0, 0};  // FPick and BPick by channel
  uint8_t LowBlue = 0, HighBlue = 255, LowGreen = 0, HighGreen = 255;
  const ColorStru* Palette = nullptr;  // 256 entries
};

// The texture value s of a type at (x', y').
template <int Type>
inline float Value(const Kernel& k, const Settings& s, float x, float y) {
  if constexpr (Type == noise::ntLinear2D) {
    return Sample(k, x, y);
  } else {
    const float f = Fractal(k, s.Octaves, s.Normalize, x, y);
    if constexpr (Type == noise::ntTurbulence) return f;
    if constexpr (Type == noise::ntMarble) return std::fabs(std::sin(x + f));
    if constexpr (Type == noise::ntSkin) return std::fabs(std::sin(x + f) * std::cos(y + f));
    if constexpr (Type == noise::ntWoodrings) {
      const float dx = x - s.CentreX, dy = y - s.CentreY;
      return std::fabs(std::cos(std::sqrt(dx * dx + dy * dy) + f));
    }
  }
}

// The pixel's channels (3, or 1 for a mask byte) multiplied by the scheme's
// factor for the value s, held to the channel limits.
template <int Type>
inline void Apply(const Settings& st, float s, uint8_t* p, int channels) {
  const bool green = Type == noise::ntMarble;
  const uint8_t lo = green ? st.LowGreen : st.LowBlue, hi = green ? st.HighGreen : st.HighBlue;
  if (Type == noise::ntTurbulence && !st.Normalize) {
    // A factor that may exceed 1 wraps the channel instead of clamping it.
    for (int c = 0; c < channels; ++c) p[c] = WrapToLimits(RoundToInt(float(p[c]) * s), lo, hi);
    return;
  }
  const float t = st.Invert ? 1.0f - s : s;
  constexpr float kInv255 = 1.0f / 255.0f;
  const ColorStru* entry = nullptr;
  if (st.Scheme == noise::nsPalette) entry = &st.Palette[std::min(RoundToInt(s * 255.0f), 255)];
  for (int c = 0; c < channels; ++c) {
    float f = t;
    if (st.Scheme == noise::nsMixedBF)
      f = (float(st.B[c]) * (1.0f - s) + float(st.F[c]) * s) * kInv255;
    else if (entry)
      f = float(ColorByte(*entry, c)) * kInv255;
    p[c] = ClampToLimits(RoundToInt(float(p[c]) * f), lo, hi);
  }
}

// One row of `width` pixels of `channels` bytes each at plane row y.
template <int Type>
void Row(const Kernel& k, const Settings& st, float scale, uint8_t* p, int channels, int width, int y) {
  const float ty = float(y) / scale;
  for (int x = 0; x < width; ++x, p += channels) {
    const float tx = float(x) / scale;
    Apply<Type>(st, Value<Type>(k, st, tx, ty), p, channels);
  }
}

}  // namespace noisetex
