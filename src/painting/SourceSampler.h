// The warp-source sampler: the backup read at a real position, nearest or
// bilinear, clamped into the picture, then mixed into the destination by
// the transparency, the channels of interest and the channel limits. Its
// settings are read once, so that a warp's row loop samples every pixel
// without a call; TBrevantForm::SampleSourcePixel is the same sampler.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "painting/Pixellib.h"

struct SourceSampler {
  const uint8_t* Base = nullptr;  // the source plane's memory row 0
  int64_t Stride = 0;
  int MaxX = 0, MaxY = 0;
  int64_t Transparency = 0;  // One units
  bool Channels[3] = {true, true, true};
  uint8_t Low[3] = {0, 0, 0}, High[3] = {255, 255, 255};
  // Transparency 0, every channel, limits 0..255: the sample is the result,
  // and Sample<true> gives the bytes of Sample<false> without the mixing.
  bool Plain = false;

  static constexpr int kShift = 22;
  static constexpr int64_t kOne = int64_t(1) << kShift;

  // Ties to even, as RoundToInt, for the values met here (0 .. 2^31): the
  // addition of 1.5 x 2^52 rounds in the processor's mode, without a call.
  static int RoundHalfEven(double v) {
    const double magic = 6755399441055744.0;
    return int((v + magic) - magic);
  }

  // (x, y): column and memory row; a NaN reads the first column or row.
  template <bool IsPlain>
  void Sample(uint8_t* destination, double x, double y, bool interpolate) const {
    x = x >= 0 ? std::min(x, double(MaxX)) : 0.0;
    y = y >= 0 ? std::min(y, double(MaxY)) : 0.0;
    auto at = [&](int ix, int iy) { return Base + iy * Stride + 3 * int64_t(ix); };
    if (!interpolate) {
      const uint8_t* p = at(RoundHalfEven(x), RoundHalfEven(y));
      for (int i = 0; i < 3; ++i) Put<IsPlain>(destination, i, p[i]);
      return;
    }
    const int ix = int(x), iy = int(y);  // x, y >= 0: truncation is the floor
    const double fx = x - ix, fy = y - iy;
    const uint8_t* pa = at(ix, iy);
    const uint8_t* pb = ix < MaxX ? pa + 3 : pa;
    const uint8_t* pc = iy < MaxY ? pa + Stride : nullptr;
    const uint8_t* pd = pc && ix < MaxX ? pc + 3 : pb;
    for (int i = 0; i < 3; ++i) {
      const double top = (1 - fx) * pa[i] + fx * pb[i];
      const double bottom = pc ? (1 - fx) * pc[i] + fx * pd[i] : top;
      Put<IsPlain>(destination, i, RoundHalfEven((1 - fy) * top + fy * bottom));
    }
  }

  // Positions with the pixels they go to, kept until the batch is full or
  // its owner is done, then sampled at once: four at a time where the
  // processor has AVX2, each with the same sums as Sample.
  struct Batch {
    static constexpr int kSize = 256;
    int Count = 0;
    double X[kSize], Y[kSize];
    uint8_t* To[kSize];
  };
  // Adds a position; a full batch is sampled first.
  void Add(Batch& b, uint8_t* destination, double x, double y, bool interpolate) const {
    if (b.Count == Batch::kSize) SampleBatch(b, interpolate);
    b.X[b.Count] = x;
    b.Y[b.Count] = y;
    b.To[b.Count++] = destination;
  }
  // Samples every position of the batch into its pixel and empties it.
  void SampleBatch(Batch& b, bool interpolate) const;
  // Samples (x[i], y[i]) into the i-th of n pixels side by side from
  // destination on: plain bilinear runs go eight at a time where the
  // processor has AVX-512 and are stored as whole runs of bytes.
  void SampleRun(uint8_t* destination, int n, const double* x, const double* y, bool interpolate) const;

  // The widest vectors the batch and the runs use, in positions at a time:
  // 8 (AVX-512), 4 (AVX2) or 1, at start the widest the processor has.
  // Tests narrow it to compare each path with Sample.
  static int Lanes();
  static void SetLanes(int lanes);  // at most what the processor has

private:
  // The eight-lane path gathers by 32-bit offsets into the plane.
  bool FitsEightLanes() const { return Stride > 0 && MaxY * Stride + 3 * int64_t(MaxX) + 3 <= INT32_MAX; }
  // The sample v of channel i into the destination: as it is when plain,
  // else mixed with the destination by the transparency and limited.
  template <bool IsPlain>
  void Put(uint8_t* destination, int i, int64_t v) const {
    if constexpr (IsPlain) {
      destination[i] = uint8_t(v);
    } else {
      if (!Channels[i]) return;
      const int64_t t = Transparency;
      const int64_t mixed = (v * (kOne - t) + int64_t(destination[i]) * t) >> kShift;
      destination[i] = ClampToLimits(int(std::clamp<int64_t>(mixed, -1, 256)), Low[i], High[i]);
    }
  }
};
