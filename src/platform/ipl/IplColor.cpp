// Per-pixel colour and tone: compositing, colour twist, bit reduction, tables.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "platform/ipl/IplInternal.h"

using namespace ipl_detail;

namespace {

// ---- Generator of the dithers ----

uint64_t SplitMix(uint64_t& s) {
  uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// xorshift64*: small, fast and fully defined by its 64-bit state.
uint64_t Next(uint64_t& s) {
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  return s * 0x2545F4914F6CDD1Dull;
}

uint64_t Seeded(unsigned seed) {
  uint64_t s = seed;
  const uint64_t state = SplitMix(s);
  return state ? state : 1;  // xorshift must not start at 0
}

// Uniform in [0, 1) from the top 53 bits.
double Unit(uint64_t& s) { return double(Next(s) >> 11) * (1.0 / 9007199254740992.0); }

// ---- Compositing ----

struct AlphaSource {
  const IplImage* img;
  Rect r;
  int constant;
  const uint8_t* Row(int y) const {
    return img ? img->imageData + size_t(r.y + y) * img->widthStep + size_t(r.x) : nullptr;
  }
};

// Numerators over 255 x 255 of the colour from A and B and of the alpha,
// given the colours' weights (a or 255 when premultiplied) and the alphas.
inline void Mix(int type, int ca, int cb, int a, int b, int wa, int wb, int& colour, int& alpha) {
  switch (type) {
    case IPL_COMPOSITE_OVER:
      colour = ca * wa * 255 + cb * wb * (255 - a);
      alpha = a * 255 + b * (255 - a);
      break;
    case IPL_COMPOSITE_IN:
      colour = ca * wa * b;
      alpha = a * b;
      break;
    case IPL_COMPOSITE_OUT:
      colour = ca * wa * (255 - b);
      alpha = a * (255 - b);
      break;
    case IPL_COMPOSITE_ATOP:
      colour = ca * wa * b + cb * wb * (255 - a);
      alpha = b * 255;
      break;
    case IPL_COMPOSITE_XOR:
      colour = ca * wa * (255 - b) + cb * wb * (255 - a);
      alpha = a * (255 - b) + b * (255 - a);
      break;
    default:  // IPL_COMPOSITE_PLUS, the program's mix by A's alpha
      colour = (ca * wa + cb * (255 - a)) * 255;
      alpha = 255 * 255;
      break;
  }
}

IplStatus Composite(const IplImage* A, const IplImage* B, IplImage* D, int type, AlphaSource aa,
                    AlphaSource ab, IplImage* alphaDst, bool premulA, bool premulB, bool divide) {
  if (!A || !B || !D || !A->imageData || !B->imageData || !D->imageData) return Fail(IplStatus::BadArg);
  if (type < IPL_COMPOSITE_OVER || type > IPL_COMPOSITE_PLUS) return Fail(IplStatus::BadArg);
  Rect ra, rb, rd;
  if (!Region(A, ra) || !Region(B, rb) || !Region(D, rd)) return Fail(IplStatus::BadRoi);
  for (const IplImage* img : {A, B, static_cast<const IplImage*>(D)})
    if (img->depth != IplDepth::U8) return Fail(IplStatus::Unsupported);
  const int n = D->nChannels;
  if (A->nChannels != n || B->nChannels != n) return Fail(IplStatus::BadArg);
  int w = std::min({ra.w, rb.w, rd.w}), h = std::min({ra.h, rb.h, rd.h});
  Rect rad{};
  for (AlphaSource* s : {&aa, &ab}) {
    if (!s->img) continue;
    if (s->img->depth != IplDepth::U8 || s->img->nChannels != 1) return Fail(IplStatus::BadArg);
    if (!Region(s->img, s->r)) return Fail(IplStatus::BadRoi);
    w = std::min(w, s->r.w);
    h = std::min(h, s->r.h);
  }
  if (alphaDst) {
    if (alphaDst->depth != IplDepth::U8 || alphaDst->nChannels != 1) return Fail(IplStatus::BadArg);
    if (!Region(alphaDst, rad)) return Fail(IplStatus::BadRoi);
    w = std::min(w, rad.w);
    h = std::min(h, rad.h);
  }
  // A channel of interest on the destination limits the work to it.
  const int c0 = rd.coi ? rd.coi - 1 : 0, c1 = rd.coi ? rd.coi : n;
  if (type == IPL_COMPOSITE_PLUS && !premulA && !divide && !alphaDst && !rd.coi) {
    // The program's mix, in 16 bits a row at a time: with X = ca a + cb
    // (255 - a), Mix's (255 X + 32512) / 65025 is exactly (X + 127) / 255
    // for every X up to 255 x 255, and t / 255 is (t + 1 + (t >> 8)) >> 8
    // for every t below 65535.
    // Each row's alphas are spread to one per byte first, so that the mix
    // runs over the row's bytes in one flat loop.
    const size_t bytes = size_t(w) * size_t(n);
    std::vector<uint8_t> spread(bytes, uint8_t(aa.constant));
    for (int y = 0; y < h; ++y) {
      const uint8_t* pa = A->imageData + size_t(ra.y + y) * A->widthStep + size_t(ra.x) * n;
      const uint8_t* pb = B->imageData + size_t(rb.y + y) * B->widthStep + size_t(rb.x) * n;
      uint8_t* pd = D->imageData + size_t(rd.y + y) * D->widthStep + size_t(rd.x) * n;
      if (const uint8_t* rowA = aa.Row(y))
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < n; ++c) spread[size_t(x) * n + c] = rowA[x];
      const uint8_t* al = spread.data();
      for (size_t i = 0; i < bytes; ++i) {
        const uint16_t t = uint16_t(pa[i] * al[i] + pb[i] * (255 - al[i]) + 127);
        pd[i] = uint8_t((t + 1 + (t >> 8)) >> 8);
      }
    }
    return Done();
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* pa = A->imageData + size_t(ra.y + y) * A->widthStep + size_t(ra.x) * n;
    const uint8_t* pb = B->imageData + size_t(rb.y + y) * B->widthStep + size_t(rb.x) * n;
    uint8_t* pd = D->imageData + size_t(rd.y + y) * D->widthStep + size_t(rd.x) * n;
    const uint8_t* rowA = aa.Row(y);
    const uint8_t* rowB = ab.Row(y);
    uint8_t* rowD = alphaDst ? alphaDst->imageData + size_t(rad.y + y) * alphaDst->widthStep + rad.x : nullptr;
    for (int x = 0; x < w; ++x) {
      const int a = rowA ? rowA[x] : aa.constant, b = rowB ? rowB[x] : ab.constant;
      const int wa = premulA ? 255 : a, wb = premulB ? 255 : b;
      int alpha = 0;
      for (int c = c0; c < c1; ++c) {
        const size_t i = size_t(x) * n + c;
        int colour;
        Mix(type, pa[i], pb[i], a, b, wa, wb, colour, alpha);
        int v = (colour + 32512) / 65025;
        if (divide) v = alpha > 0 ? (colour + alpha / 2) / alpha : 0;
        pd[i] = Sat8(v);
      }
      if (rowD) rowD[x] = Sat8((alpha + 127) / 255);
    }
  }
  return Done();
}

// ---- Channel tables ----

// Maps each channel through its own table of 256 levels. All channels go
// through one cv::LUT with a table per channel; a channel of interest alone
// goes byte by byte.
IplStatus ApplyTables(const IplImage* src, IplImage* dst, const std::vector<std::array<uint8_t, 256>>& t) {
  Pair p;
  if (IplStatus s = MakePair(src, dst, p); s != IplStatus::Ok) return s;
  const int ps = src->nChannels, pd = dst->nChannels;
  if (p.sch < 0) {
    if (p.w == 0 || p.h == 0) return Done();
    cv::Mat lut(1, 256, CV_8UC(ps));
    for (int v = 0; v < 256; ++v)
      for (int c = 0; c < ps; ++c) lut.ptr<uint8_t>(0)[v * ps + c] = t[size_t(c)][size_t(v)];
    const cv::Mat from = View(src, p.rs);
    cv::Mat to = View(dst, p.rd);
    const uint8_t* const into = to.data;
    cv::LUT(from, lut, to);
    // The view is of the right size and type, so the result lands in place.
    CV_Assert(to.data == into);
    return Done();
  }
  const auto& tc = t[size_t(p.sch) < t.size() ? size_t(p.sch) : 0];
  for (int y = 0; y < p.h; ++y) {
    const uint8_t* s = src->imageData + size_t(p.rs.y + y) * src->widthStep + size_t(p.rs.x) * ps;
    uint8_t* d = dst->imageData + size_t(p.rd.y + y) * dst->widthStep + size_t(p.rd.x) * pd;
    for (int x = 0; x < p.w; ++x) d[size_t(x) * pd + p.dch] = tc[s[size_t(x) * ps + p.sch]];
  }
  return Done();
}

bool LutUsable(const IplLUT* l) {
  if (!l || l->num < 2 || !l->key || !l->value) return false;
  for (int i = 1; i < l->num; ++i)
    if (l->key[i] <= l->key[i - 1]) return false;
  return true;
}

// The bin of level v, or -1 when no bin holds it.
int BinOf(const IplLUT* l, int v) {
  const int* begin = l->key;
  const int* end = begin + l->num;
  const int* it = std::upper_bound(begin, end, v);
  if (it == begin || it == end) return -1;
  return int(it - begin) - 1;
}

// Tables for the channels that take part, from luts[0..n-1].
IplStatus BuildTables(const IplImage* src, IplLUT* const* luts,
                      std::vector<std::array<uint8_t, 256>>& t, bool equalize) {
  if (!src || !luts) return Fail(IplStatus::BadArg);
  const int n = src->nChannels;
  t.assign(size_t(n), {});
  for (int c = 0; c < n; ++c) {
    const IplLUT* l = luts[c];
    if (!LutUsable(l)) return Fail(IplStatus::BadArg);
    auto& tc = t[size_t(c)];
    int64_t total = 0, first = -1;
    std::vector<int64_t> cdf(size_t(l->num), 0);
    if (equalize) {
      for (int i = 0; i + 1 < l->num; ++i) {
        total += std::max(0, l->value[i]);
        cdf[size_t(i)] = total;
        if (first < 0 && total > 0) first = total;
      }
    }
    for (int v = 0; v < 256; ++v) {
      const int i = BinOf(l, v);
      int out = v;
      if (i >= 0 && equalize) {
        if (total > first && first >= 0)
          out = int((std::max<int64_t>(cdf[size_t(i)] - first, 0) * 255 + (total - first) / 2) / (total - first));
      } else if (i >= 0) {
        out = l->value[i];
        if (l->interpolateType == 1 && i + 2 < l->num) {
          const int span = l->key[i + 1] - l->key[i];
          out = l->value[i] + int(int64_t(l->value[i + 1] - l->value[i]) * (v - l->key[i]) / span);
        }
      }
      tc[size_t(v)] = Sat8(out);
    }
  }
  return IplStatus::Ok;
}

// ---- Bit reduction ----

struct Diffusion {
  int divisor;
  // weights for rows 0 (this row, from x + 1), 1 and 2 (next rows, x - 2 .. x + 2)
  int row0[2], row1[5], row2[5];
};
constexpr Diffusion kFloyd{16, {7, 0}, {0, 3, 5, 1, 0}, {0, 0, 0, 0, 0}};
constexpr Diffusion kJarvis{48, {7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}};
constexpr Diffusion kStucki{42, {8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}};
// The 8 x 8 Bayer index matrix: thresholds (k + 0.5) / 64 of a level step.
constexpr int kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

}  // namespace

// ---- Compositing ----

IplStatus iplAlphaCompositeC(const IplImage* srcA, const IplImage* srcB, IplImage* dst, int type,
                             int alphaA, int alphaB, bool premulA, bool premulB) {
  AlphaSource a{nullptr, {}, std::clamp(alphaA, 0, 255)}, b{nullptr, {}, std::clamp(alphaB, 0, 255)};
  return Composite(srcA, srcB, dst, type, a, b, nullptr, premulA, premulB, false);
}

IplStatus iplAlphaComposite(const IplImage* srcA, const IplImage* srcB, IplImage* dst, int type,
                            const IplImage* alphaA, const IplImage* alphaB, IplImage* alphaDst,
                            bool premul, bool divideMode) {
  AlphaSource a{alphaA, {}, 255}, b{alphaB, {}, 255};
  return Composite(srcA, srcB, dst, type, a, b, alphaDst, premul, premul, divideMode);
}

// ---- Colour twist ----

IplColorTwist* iplCreateColorTwist(const int data[16], int scalingValue) {
  if (!data || scalingValue < 0 || scalingValue > 62) {
    Fail(IplStatus::BadArg);
    return nullptr;
  }
  auto* t = new (std::nothrow) IplColorTwist;
  if (!t) {
    Fail(IplStatus::NoMemory);
    return nullptr;
  }
  std::copy(data, data + 16, t->data);
  t->scalingValue = scalingValue;
  return t;
}

void iplDeleteColorTwist(IplColorTwist* twist) { delete twist; }

namespace {

// The twist in 32-bit integers, for scales 16 to 31: each weight split at
// bit 16 into a signed high and an unsigned low part keeps every partial sum
// of a pixel far inside 32 bits, and the two sums join exactly (the low
// one's carry into the high one, then the shift that is left), so the bytes
// are those of the 64-bit sum. Narrow lanes let the compiler vectorise the
// row. N channels in and out (3 or 4).
struct SplitTwist {
  int32_t hi[4][4], lo[4][4], biasHi[4], biasLo[4];
  int shift, offset;
};

// Whether the 64-bit weights and rounding terms can be split: scales 16 to 31.
bool Split(const int64_t w[4][4], const int64_t bias[4], int shift, int offset, SplitTwist& t) {
  if (shift < 16 || shift > 31) return false;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      t.hi[r][c] = int32_t(w[r][c] >> 16);
      t.lo[r][c] = int32_t(w[r][c] & 0xFFFF);
    }
    t.biasHi[r] = int32_t(bias[r] >> 16);
    t.biasLo[r] = int32_t(bias[r] & 0xFFFF);
  }
  t.shift = shift - 16;
  // A sum shifted by 16 or more stays below 2^26 in size: an offset beyond
  // 2^27 saturates either way.
  t.offset = std::clamp(offset, -(1 << 27), 1 << 27);
  return true;
}

// Same: every output row of the twist is the first (a grey), which is then
// worked out once per pixel.
template <int N, bool Same>
void TwistRow(const SplitTwist& t, const uint8_t* s, uint8_t* d, int w) {
  // Local copies: the byte stores cannot alias them, so they stay in
  // registers and the loop vectorises.
  int32_t hi[N][4], lo[N][4], biasHi[N], biasLo[N];
  for (int r = 0; r < N; ++r) {
    for (int c = 0; c < 4; ++c) {
      hi[r][c] = t.hi[r][c];
      lo[r][c] = t.lo[r][c];
    }
    biasHi[r] = t.biasHi[r];
    biasLo[r] = t.biasLo[r];
  }
  const int shift = t.shift, offset = t.offset;
  for (int x = 0; x < w; ++x) {
    const int32_t in[4] = {s[N * x], s[N * x + 1], s[N * x + 2], N == 4 ? s[N * x + 3] : 0};
    int32_t out[N];
    for (int r = 0; r < (Same ? 1 : N); ++r) {
      const int32_t high = biasHi[r] + hi[r][0] * in[0] + hi[r][1] * in[1] + hi[r][2] * in[2] + hi[r][3] * in[3];
      const int32_t low = biasLo[r] + lo[r][0] * in[0] + lo[r][1] * in[1] + lo[r][2] * in[2] + lo[r][3] * in[3];
      const int32_t v = ((high + (low >> 16)) >> shift) + offset;
      out[r] = v < 0 ? 0 : v > 255 ? 255 : v;
    }
    for (int r = 0; r < N; ++r) d[N * x + r] = uint8_t(out[Same ? 0 : r]);
  }
}

}  // namespace

IplStatus iplApplyColorTwist(const IplImage* src, IplImage* dst, const IplColorTwist* twist, int offset) {
  if (!twist) return Fail(IplStatus::BadArg);
  Pair p;
  if (IplStatus s = MakePair(src, dst, p); s != IplStatus::Ok) return s;
  const int n = src->nChannels;
  if (n < 3 || p.sch >= 0) return Fail(IplStatus::Unsupported);
  const int shift = twist->scalingValue;
  const int64_t half = shift > 0 ? int64_t(1) << (shift - 1) : 0;
  const int outputs = std::min(n, 4);
  // Each row's weights in 64 bits, the constant input's column folded into
  // the rounding term: entries up to 2^31 times 255 and four of them summed
  // stay far inside 64 bits.
  int64_t w[4][4] = {}, bias[4] = {};
  for (int r = 0; r < outputs; ++r) {
    for (int c = 0; c < 4; ++c) w[r][c] = twist->data[4 * r + c];
    bias[r] = (n == 4 ? 0 : w[r][3]) + half;
  }
  SplitTwist split;
  const bool narrow = (n == 3 || n == 4) && Split(w, bias, shift, offset, split);
  bool grey = true;
  for (int r = 1; r < 3; ++r)
    for (int c = 0; c < 4; ++c) grey = grey && w[r][c] == w[0][c];
  auto rows = [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = src->imageData + size_t(p.rs.y + y) * src->widthStep + size_t(p.rs.x) * n;
      uint8_t* d = dst->imageData + size_t(p.rd.y + y) * dst->widthStep + size_t(p.rd.x) * n;
      if (narrow) {
        if (n == 3 && grey)
          TwistRow<3, true>(split, s, d, p.w);
        else if (n == 3)
          TwistRow<3, false>(split, s, d, p.w);
        else
          TwistRow<4, false>(split, s, d, p.w);
        continue;
      }
      for (int x = 0; x < p.w; ++x, s += n, d += n) {
        const int64_t in[4] = {s[0], s[1], s[2], n == 4 ? s[3] : 0};
        uint8_t out[4];
        for (int r = 0; r < outputs; ++r) {
          const int64_t sum = w[r][0] * in[0] + w[r][1] * in[1] + w[r][2] * in[2] + w[r][3] * in[3] + bias[r];
          out[r] = uint8_t(std::clamp<int64_t>((sum >> shift) + offset, 0, 255));
        }
        std::memcpy(d, out, size_t(outputs));
      }
    }
  };
  // Every pixel reads only itself: rows in parallel give the same bytes.
  // Images of different buffers only; in place each row is still its own.
  constexpr size_t kParallelPixels = size_t(1) << 18;
  if (size_t(p.w) * size_t(p.h) < kParallelPixels) {
    rows(0, p.h);
  } else {
    cv::parallel_for_(cv::Range(0, p.h), [&](const cv::Range& r) { rows(r.start, r.end); }, double(p.h) / 16);
  }
  return Done();
}

// ---- Bit reduction ----

IplStatus iplReduceBits(const IplImage* src, IplImage* dst, int noise, int ditherType, int levels,
                        int32_t (*draw)()) {
  if (levels < 2 || levels > 256 || noise < 0 || noise > 100) return Fail(IplStatus::BadArg);
  Pair p;
  if (IplStatus s = MakePair(src, dst, p); s != IplStatus::Ok) return s;
  const int n = p.sch < 0 ? src->nChannels : 1;
  const int ps = src->nChannels, pd = dst->nChannels;
  const int off = p.sch < 0 ? 0 : p.sch, offD = p.dch < 0 ? 0 : p.dch;
  const double step = 255.0 / (levels - 1);
  const double noiseAmp = noise * 0.01 * step;
  // Level k is round(k x 255 / (levels - 1)), ties to even.
  uint8_t levelOf[256];
  for (int k = 0; k < levels; ++k) levelOf[k] = uint8_t(std::nearbyint(k * 255.0 / (levels - 1)));
  const Diffusion* diff = ditherType == IPL_DITHER_FS        ? &kFloyd
                          : ditherType == IPL_DITHER_JJH     ? &kJarvis
                          : ditherType == IPL_DITHER_STUCKEY ? &kStucki
                                                             : nullptr;
  const bool bayer = ditherType == IPL_DITHER_BAYER;
  uint64_t rng = Seeded(0x5EED);
  auto uniform = [&] { return draw ? draw() * (1.0 / 2147483648.0) : Unit(rng); };
  // Three rows of carried error (this one and the next two), 2 pixels of
  // slack on both sides.
  const size_t rowLen = size_t(p.w + 4) * n;
  std::vector<float> err(rowLen * 3, 0.f);
  auto errRow = [&](int k) { return err.data() + rowLen * size_t(k); };
  // Down the picture from the top memory row, serpentine: every other row
  // runs right to left with the kernels mirrored, so that the error does
  // not pile up along one side.
  for (int t = 0; t < p.h; ++t) {
    const int yy = p.h - 1 - t;
    const uint8_t* s = src->imageData + size_t(p.rs.y + yy) * src->widthStep + size_t(p.rs.x) * ps + off;
    uint8_t* d = dst->imageData + size_t(p.rd.y + yy) * dst->widthStep + size_t(p.rd.x) * pd + offD;
    float* e0 = errRow(0);
    float* e1 = errRow(1);
    float* e2 = errRow(2);
    const int dir = (t & 1) ? -1 : 1;
    for (int i = 0; i < p.w; ++i) {
      const int x = dir > 0 ? i : p.w - 1 - i;
      for (int c = 0; c < n; ++c) {
        double v = s[size_t(x) * ps + c];
        if (noiseAmp > 0) v += (uniform() - 0.5) * noiseAmp;
        if (bayer) v += ((kBayer8[t & 7][x & 7] + 0.5) / 64.0 - 0.5) * step;
        if (diff) v += e0[size_t(x + 2) * n + c];
        const int q = int(std::clamp(std::floor(v / step + 0.5), 0.0, double(levels - 1)));
        const int out = levelOf[q];
        d[size_t(x) * pd + c] = uint8_t(out);
        if (!diff) continue;
        const float e = float((v - out) / diff->divisor);
        for (int k = 0; k < 2; ++k) e0[size_t(x + 2 + dir * (1 + k)) * n + c] += e * float(diff->row0[k]);
        for (int k = 0; k < 5; ++k) {
          const size_t at = size_t(x + 2 + dir * (k - 2)) * n + c;
          e1[at] += e * float(diff->row1[k]);
          e2[at] += e * float(diff->row2[k]);
        }
      }
    }
    // The next row's error becomes this row's; the one after, the next.
    std::memmove(errRow(0), errRow(1), rowLen * 2 * sizeof(float));
    std::fill(errRow(2), errRow(2) + rowLen, 0.f);
  }
  return Done();
}

// ---- Tables ----

IplStatus iplComputeHisto(const IplImage* src, IplLUT* const* luts) {
  Rect r;
  if (!src || !luts || !src->imageData) return Fail(IplStatus::BadArg);
  if (!Region(src, r)) return Fail(IplStatus::BadRoi);
  if (src->depth != IplDepth::U8) return Fail(IplStatus::Unsupported);
  const int n = src->nChannels;
  const int c0 = r.coi ? r.coi - 1 : 0, c1 = r.coi ? r.coi : n;
  for (int c = c0; c < c1; ++c)
    if (!LutUsable(luts[c - c0])) return Fail(IplStatus::BadArg);
  // Stripes of rows count on their own and are added up in order: the same
  // totals on any number of threads. A stripe holds far fewer than 2^32
  // pixels (a plane holds at most 2^31 bytes).
  const int channels = c1 - c0;
  constexpr int kStripeRows = 64;
  const int stripes = std::max(1, (r.h + kStripeRows - 1) / kStripeRows);
  std::vector<std::array<uint32_t, 256>> part(size_t(stripes) * size_t(channels));
  auto count = [&](int k0, int k1) {
    for (int k = k0; k < k1; ++k) {
      std::array<uint32_t, 256>* cnt = &part[size_t(k) * size_t(channels)];
      for (int c = 0; c < channels; ++c) cnt[c].fill(0);
      for (int y = k * kStripeRows; y < std::min(r.h, (k + 1) * kStripeRows); ++y) {
        const uint8_t* s = src->imageData + size_t(r.y + y) * src->widthStep + size_t(r.x) * n + c0;
        if (channels == 3 && n == 3) {
          uint32_t* __restrict b = cnt[0].data();
          uint32_t* __restrict g = cnt[1].data();
          uint32_t* __restrict q = cnt[2].data();
          for (int x = 0; x < r.w; ++x, s += 3) {
            ++b[s[0]];
            ++g[s[1]];
            ++q[s[2]];
          }
        } else {
          for (int x = 0; x < r.w; ++x, s += n)
            for (int c = 0; c < channels; ++c) ++cnt[c][s[c]];
        }
      }
    }
  };
  if (size_t(r.w) * size_t(r.h) < (size_t(1) << 18))
    count(0, stripes);
  else
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& k) { count(k.start, k.end); });
  std::vector<std::array<int64_t, 256>> counts(static_cast<size_t>(channels));
  for (auto& a : counts) a.fill(0);
  for (int k = 0; k < stripes; ++k)
    for (int c = 0; c < channels; ++c)
      for (int v = 0; v < 256; ++v) counts[size_t(c)][size_t(v)] += part[size_t(k) * size_t(channels) + size_t(c)][size_t(v)];
  for (int c = c0; c < c1; ++c) {
    IplLUT* l = luts[c - c0];
    std::fill(l->value, l->value + (l->num - 1), 0);
  }
  for (int c = c0; c < c1; ++c) {
    IplLUT* l = luts[c - c0];
    for (int v = 0; v < 256; ++v) {
      const int i = BinOf(l, v);
      if (i >= 0) l->value[i] = int(std::min<int64_t>(int64_t(l->value[i]) + counts[size_t(c - c0)][size_t(v)], INT32_MAX));
    }
  }
  return Done();
}

IplStatus iplHistoEqualize(const IplImage* src, IplImage* dst, IplLUT* const* luts) {
  std::vector<std::array<uint8_t, 256>> t;
  if (IplStatus s = BuildTables(src, luts, t, true); s != IplStatus::Ok) return s;
  return ApplyTables(src, dst, t);
}

IplStatus iplContrastStretch(const IplImage* src, IplImage* dst, IplLUT* const* luts) {
  std::vector<std::array<uint8_t, 256>> t;
  if (IplStatus s = BuildTables(src, luts, t, false); s != IplStatus::Ok) return s;
  return ApplyTables(src, dst, t);
}
