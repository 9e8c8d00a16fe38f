// Uniform and gaussian noise added to an image, from a seeded std::mt19937.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ipl/IplInternal.h"

using namespace ipl_detail;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kTwoTo32 = 4294967296.0;

// The deltas of one row's n bytes. Drawn in a row's batch, apart from the
// image, so that the generator's loop has nothing else to wait for.
void UniformDeltas(IplNoiseParam& p, int* out, int n) {
  const uint64_t range = uint64_t(int64_t(p.high) - p.low + 1);
  for (int i = 0; i < n; ++i) out[i] = int(p.low + int64_t((uint64_t(p.engine()) * range) >> 32));
}

// A gaussian value held to a range that no sum with a byte can leave
// saturated differently, so the conversion to int is always defined.
inline int GaussDelta(double v) { return int(std::nearbyint(std::clamp(v, -1024.0, 1024.0))); }

void GaussianDeltas(IplNoiseParam& p, int* out, int n) {
  int i = 0;
  if (p.hasSpare && n > 0) {
    out[i++] = GaussDelta(p.spare);
    p.hasSpare = false;
  }
  for (; i < n; i += 2) {
    // u1 in (0, 1], so the logarithm is finite; u2 in [0, 1).
    const double u1 = (double(p.engine()) + 1.0) / kTwoTo32;
    const double u2 = double(p.engine()) / kTwoTo32;
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double a = kTwoPi * u2;
    out[i] = GaussDelta(p.mean + p.stDev * r * std::cos(a));
    const double second = p.mean + p.stDev * r * std::sin(a);
    if (i + 1 < n) {
      out[i + 1] = GaussDelta(second);
    } else {
      p.spare = second;
      p.hasSpare = true;
    }
  }
}

}  // namespace

void iplNoiseUniformInit(IplNoiseParam* p, unsigned seed, int low, int high) {
  if (!p) return;
  *p = IplNoiseParam{};
  p->type = 0;
  p->engine.seed(seed);
  p->low = std::min(low, high);
  p->high = std::max(low, high);
}

void iplNoiseGaussianInit(IplNoiseParam* p, unsigned seed, int mean, int stDev) {
  if (!p) return;
  *p = IplNoiseParam{};
  p->type = 1;
  p->engine.seed(seed);
  p->mean = mean;
  p->stDev = std::abs(double(stDev));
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
  std::vector<int> deltas(size_t(r.w) * size_t(perPixel));
  const int count = int(deltas.size());
  for (int y = 0; y < r.h; ++y) {
    if (p->type == 0)
      UniformDeltas(*p, deltas.data(), count);
    else
      GaussianDeltas(*p, deltas.data(), count);
    uint8_t* row = img->imageData + size_t(r.y + y) * img->widthStep + size_t(r.x) * n;
    const int* d = deltas.data();
    if (perPixel == n) {
      for (int i = 0; i < count; ++i) row[i] = Sat8(row[i] + d[i]);
    } else {
      for (int x = 0; x < r.w; ++x) row[size_t(x) * n + c0] = Sat8(row[size_t(x) * n + c0] + d[x]);
    }
  }
  return Done();
}
