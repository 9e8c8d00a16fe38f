// Uniform and gaussian noise added to an image, from the seeded Mersenne
// Twister sequence of std::mt19937.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/ipl/IplInternal.h"

using namespace ipl_detail;

// ---- The generator: std::mt19937's sequence, a block at a time ----

void IplMersenneTwister::Seed(uint32_t seed) {
  state_[0] = seed;
  for (int i = 1; i < kN; ++i) state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + uint32_t(i);
  next_ = kN;
}

void IplMersenneTwister::Twist() {
  constexpr uint32_t kUpper = 0x80000000u, kLower = 0x7fffffffu, kMatrix = 0x9908b0dfu;
  constexpr int kM = 397;
  // Two plain loops of no carried dependence closer than their distance, so
  // the compiler runs them in vector registers.
  for (int i = 0; i < kN - kM; ++i) {
    const uint32_t y = (state_[i] & kUpper) | (state_[i + 1] & kLower);
    state_[i] = state_[i + kM] ^ (y >> 1) ^ ((0u - (y & 1u)) & kMatrix);
  }
  for (int i = kN - kM; i < kN - 1; ++i) {
    const uint32_t y = (state_[i] & kUpper) | (state_[i + 1] & kLower);
    state_[i] = state_[i + kM - kN] ^ (y >> 1) ^ ((0u - (y & 1u)) & kMatrix);
  }
  const uint32_t y = (state_[kN - 1] & kUpper) | (state_[0] & kLower);
  state_[kN - 1] = state_[kM - 1] ^ (y >> 1) ^ ((0u - (y & 1u)) & kMatrix);
  next_ = 0;
}

void IplMersenneTwister::Fill(uint32_t* out, size_t n) {
  while (n > 0) {
    if (next_ >= kN) Twist();
    const size_t k = std::min(n, size_t(kN - next_));
    const uint32_t* s = state_ + next_;
    for (size_t i = 0; i < k; ++i) {
      uint32_t y = s[i];
      y ^= y >> 11;
      y ^= (y << 7) & 0x9d2c5680u;
      y ^= (y << 15) & 0xefc60000u;
      y ^= y >> 18;
      out[i] = y;
    }
    out += k;
    n -= k;
    next_ += int(k);
  }
}

uint32_t IplMersenneTwister::operator()() {
  uint32_t v;
  Fill(&v, 1);
  return v;
}

namespace {

// ---- The mappings ----
//
// Single precision, in loops of plain arithmetic the compiler vectorises,
// with our own logarithm, sine and cosine: the library's differ between
// systems, these give the same noise everywhere.

inline float BitsToFloat(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}
inline uint32_t FloatToBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// ln(u) for u in (0, 1]: u = m 2^e with m in [sqrt(1/2), sqrt(2)), and
// ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172, to s^9.
inline float Ln(float u) {
  const uint32_t bits = FloatToBits(u);
  int e = int(bits >> 23) - 127;
  float m = BitsToFloat((bits & 0x007fffffu) | 0x3f800000u);
  const bool high = m > 1.41421356f;
  m = high ? m * 0.5f : m;
  e += high ? 1 : 0;
  const float s = (m - 1.0f) / (m + 1.0f), s2 = s * s;
  const float series = s * (2.0f + s2 * (2.0f / 3.0f + s2 * (2.0f / 5.0f + s2 * (2.0f / 7.0f + s2 * (2.0f / 9.0f)))));
  return float(e) * 0.693147181f + series;
}

// sin and cos of 2 pi u for u in [0, 1): the nearest quarter turn k, the
// rest x in [-pi/4, pi/4] by Taylor series, then turned by k quarters.
inline void SinCosTurn(float u, float& sine, float& cosine) {
  const float t = u * 4.0f;
  const int k = int(t + 0.5f);  // t >= 0: rounds half up
  const float x = (t - float(k)) * 1.57079633f, x2 = x * x;
  const float s = x * (1.0f - x2 * (1.0f / 6.0f - x2 * (1.0f / 120.0f - x2 * (1.0f / 5040.0f - x2 * (1.0f / 362880.0f)))));
  const float c =
      1.0f - x2 * (0.5f - x2 * (1.0f / 24.0f - x2 * (1.0f / 720.0f - x2 * (1.0f / 40320.0f - x2 * (1.0f / 3628800.0f)))));
  // Quarter turns: (s, c) -> (c, -s) -> (-s, -c) -> (-c, s).
  const int q = k & 3;
  const float a = (q & 1) ? c : s, b = (q & 1) ? s : c;
  sine = (q & 2) ? -a : a;
  cosine = ((q + 1) & 2) ? -b : b;
}

// Nearest integer, ties to even, of v in [-1024, 1024] (clamped first).
inline int RoundDelta(float v) {
  v = std::min(std::max(v, -1024.0f), 1024.0f);
  constexpr float kMagic = 12582912.0f;  // 1.5 x 2^23: adding it leaves the integer part
  return int((v + kMagic) - kMagic);
}

struct Scratch {
  std::vector<uint32_t> draws;
  std::vector<float> first, second;
  std::vector<int> deltas;
};

// The deltas of n bytes: one draw each, low + floor(u x range / 2^32).
void UniformDeltas(IplNoiseParam& p, Scratch& w, int n) {
  w.draws.resize(size_t(n));
  p.engine.Fill(w.draws.data(), size_t(n));
  const uint64_t range = uint64_t(int64_t(p.high) - p.low + 1);
  const int low = p.low;
  const uint32_t* u = w.draws.data();
  int* out = w.deltas.data();
  for (int i = 0; i < n; ++i) out[i] = low + int((uint64_t(u[i]) * range) >> 32);
}

// Box-Muller on pairs of draws: u1 from the first (in (0, 1]), u2 from the
// second (in [0, 1)), each from its top 24 bits; the pair gives
// mean + stDev r cos, then mean + stDev r sin, r = sqrt(-2 ln u1). An odd
// count keeps the second value of its last pair for the next call. Each
// step is a loop of its own over the row's pairs, so each vectorises.
void GaussianDeltas(IplNoiseParam& p, Scratch& w, int n) {
  int* out = w.deltas.data();
  int i = 0;
  if (p.hasSpare && n > 0) {
    out[i++] = p.spare;
    p.hasSpare = false;
  }
  const int pairs = (n - i + 1) / 2;
  w.draws.resize(size_t(2 * pairs));
  p.engine.Fill(w.draws.data(), w.draws.size());
  w.first.resize(size_t(pairs));
  w.second.resize(size_t(pairs));
  const uint32_t* d = w.draws.data();
  float* __restrict z0 = w.first.data();
  float* __restrict z1 = w.second.data();
  for (int k = 0; k < pairs; ++k) {
    z0[k] = float(int(d[2 * k] >> 8) + 1);
    z1[k] = float(int(d[2 * k + 1] >> 8));
  }
  const float mean = float(p.mean), dev = float(p.stDev);
  constexpr float kUnit = 1.0f / 16777216.0f;
  for (int k = 0; k < pairs; ++k) {
    const float r = std::sqrt(-2.0f * Ln(z0[k] * kUnit));
    float s, c;
    SinCosTurn(z1[k] * kUnit, s, c);
    z0[k] = mean + dev * (r * c);
    z1[k] = mean + dev * (r * s);
  }
  // The deltas hold n + 1: the last pair may reach one past the row.
  int* __restrict o = out + i;
  for (int k = 0; k < pairs; ++k) {
    o[2 * k] = RoundDelta(z0[k]);
    o[2 * k + 1] = RoundDelta(z1[k]);
  }
  if (i + 2 * pairs > n) {
    p.spare = out[n];
    p.hasSpare = true;
  }
}

}  // namespace

void iplNoiseUniformInit(IplNoiseParam* p, unsigned seed, int low, int high) {
  if (!p) return;
  *p = IplNoiseParam{};
  p->type = 0;
  p->engine.Seed(seed);
  p->low = std::min(low, high);
  p->high = std::max(low, high);
}

void iplNoiseGaussianInit(IplNoiseParam* p, unsigned seed, int mean, int stDev) {
  if (!p) return;
  *p = IplNoiseParam{};
  p->type = 1;
  p->engine.Seed(seed);
  p->mean = mean;
  p->stDev = std::abs(stDev);
}

IplStatus iplNoiseImage(IplImage* img, IplNoiseParam* p) {
  Rect r;
  if (!img || !p || !img->imageData) return Fail(IplStatus::BadArg);
  if (!Region(img, r)) return Fail(IplStatus::BadRoi);
  if (img->depth != IplDepth::U8) return Fail(IplStatus::Unsupported);
  const int n = img->nChannels;
  const int c0 = r.coi ? r.coi - 1 : 0, c1 = r.coi ? r.coi : n;
  const int perPixel = c1 - c0;
  if (r.w <= 0 || r.h <= 0) return Done();
  const int count = r.w * perPixel;
  Scratch w;
  w.deltas.resize(size_t(count) + 1);
  for (int y = 0; y < r.h; ++y) {
    if (p->type == 0)
      UniformDeltas(*p, w, count);
    else
      GaussianDeltas(*p, w, count);
    uint8_t* row = img->imageData + size_t(r.y + y) * img->widthStep + size_t(r.x) * n;
    const int* d = w.deltas.data();
    if (perPixel == n) {
      for (int i = 0; i < count; ++i) row[i] = Sat8(row[i] + d[i]);
    } else {
      for (int x = 0; x < r.w; ++x) row[size_t(x) * n + c0] = Sat8(row[size_t(x) * n + c0] + d[x]);
    }
  }
  return Done();
}
