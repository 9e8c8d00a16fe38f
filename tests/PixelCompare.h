// Plain copies of 24-bit planes and the comparisons the pixel-action tests
// make with them: a reference result is worked out on a copy, and a failure
// names the first pixels and channels that differ.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Plane.h"

// A 24-bit plane as plain numbers, memory rows, without the row padding.
struct Img {
  int w = 0, h = 0;
  std::vector<int> v;  // w * h * 3
  int& At(int x, int y, int c) { return v[(size_t(y) * w + x) * 3 + c]; }
  int At(int x, int y, int c) const { return v[(size_t(y) * w + x) * 3 + c]; }
};

inline Img FromPlane(const Plane& p) {
  Img m{p.Width(), p.Height(), std::vector<int>(size_t(p.Width()) * p.Height() * 3)};
  for (int y = 0; y < m.h; ++y) {
    const uint8_t* row = p.Row(y);
    for (int x = 0; x < m.w * 3; ++x) m.v[size_t(y) * m.w * 3 + x] = row[x];
  }
  return m;
}

// The plane's pixels := s; its padding is left as it is.
inline void CopyInto(Plane& p, const Img& s) {
  for (int y = 0; y < s.h; ++y) {
    uint8_t* row = p.Row(y);
    for (int x = 0; x < s.w * 3; ++x) row[x] = uint8_t(s.v[size_t(y) * s.w * 3 + x]);
  }
}

// Every byte of the plane's pixels := fn(x, memory row y, channel c); the
// padding is left as the plane made it.
template <class Fn>
void FillBytes(Plane& p, Fn fn) {
  for (int y = 0; y < p.Height(); ++y) {
    uint8_t* row = p.Row(y);
    for (int x = 0; x < p.Width(); ++x)
      for (int c = 0; c < 3; ++c) row[3 * x + c] = uint8_t(fn(x, y, c));
  }
}

// A well-stirred hash of a byte's place, for pictures with noise in them.
inline unsigned PlaceHash(int x, int y, int c, unsigned seed) {
  unsigned k = (unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u) ^ (unsigned(c + 1) * 83492791u) ^ seed;
  k = (k ^ (k >> 13)) * 0x5bd1e995u;
  return k ^ (k >> 15);
}

// The picture fn(x, y, c) gives, one value per byte, in memory rows.
template <class Fn>
Img Computed(int w, int h, Fn fn) {
  Img m{w, h, std::vector<int>(size_t(w) * h * 3)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) m.At(x, y, c) = fn(x, y, c);
  return m;
}

inline std::string ByteDifference(int x, int y, int c, int got, int want) {
  return "pixel (" + std::to_string(x) + ", row " + std::to_string(y) + ") channel " + std::to_string(c) + ": " +
         std::to_string(got) + " instead of " + std::to_string(want) + "\n";
}

// The first bytes where a plane differs from the expected picture, for the
// failure message; empty when they agree.
inline std::string Differences(const Plane& p, const Img& want, int maxReported = 4) {
  std::string text;
  int count = 0;
  for (int y = 0; y < want.h; ++y)
    for (int x = 0; x < want.w; ++x)
      for (int c = 0; c < 3; ++c) {
        const int got = p.Row(y)[3 * x + c];
        if (got != want.At(x, y, c) && count++ < maxReported) text += ByteDifference(x, y, c, got, want.At(x, y, c));
      }
  if (count > maxReported) text += std::to_string(count) + " bytes differ in all\n";
  return text;
}

// What a stroke left: where its mask is full the whole-image result, where
// the mask is 0 the source untouched; a partly covered pixel may hold any mix.
struct StrokeCheck {
  int covered = 0;  // fully covered pixels
  std::string differences;
};

inline StrokeCheck CheckStroke(const Plane& image, const Plane& mask, const Img& whole, const Img& source,
                               int maxReported = 4) {
  StrokeCheck out;
  int count = 0;
  for (int y = 0; y < source.h; ++y)
    for (int x = 0; x < source.w; ++x) {
      const uint8_t m = mask.Row(y)[x];
      out.covered += m == 255;
      if (m != 0 && m != 255) continue;
      const Img& want = m == 255 ? whole : source;
      for (int c = 0; c < 3; ++c) {
        const int got = image.Row(y)[3 * x + c];
        if (got != want.At(x, y, c) && count++ < maxReported)
          out.differences += ByteDifference(x, y, c, got, want.At(x, y, c));
      }
    }
  if (count > maxReported) out.differences += std::to_string(count) + " bytes differ in all\n";
  return out;
}

// A digest of a plane's pixel bytes (row padding left out): results of a
// seeded picture pinned as they were before a faster path replaced the
// plain one.
inline uint64_t PlaneDigest(const Plane& p) {
  uint64_t h = 1469598103934665603ull;
  const int bytes = p.Width() * p.BytesPerPixel();
  for (int y = 0; y < p.Height(); ++y)
    for (int i = 0; i < bytes; ++i) h = (h ^ p.Row(y)[i]) * 1099511628211ull;
  return h;
}
