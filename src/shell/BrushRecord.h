// The current brush record, its dialog ranges, and the bound that brings a
// record from outside (a cell file, a settings file) back into those ranges.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

// 33 four-byte slots; a bool takes the first byte of its slot and the rest of
// the slot is kept as it came, so a record read from a file writes back the same.
struct BrushSpecStru {
  static constexpr int32_t kOne = 1 << 22;  // fixed-point unit of Capacity and CFade
  static constexpr int kRecordBytes = 132;

  // Ranges the brush dialog writes.
  static constexpr int32_t kSizeMin = 1, kSizeMax = 100;
  static constexpr int32_t kStyleMin = 1, kStyleMax = 7;
  static constexpr int32_t kFallFactMax = 100;
  static constexpr int32_t kChalkRandom = 2;
  static constexpr int32_t kLevelMax = 255;  // InvertBias, VaryIntensity
  static constexpr int32_t kJitterMax = 20, kLoopMax = 11;
  static constexpr int32_t kFadeTypeMax = 4;
  static constexpr int32_t kColorvaryMax = 128;
  static constexpr int32_t kStepMin = 1, kStepMax = 100;
  static constexpr int32_t kBkernelMin = 3, kBkernelMax = 9;
  static constexpr int32_t kScratchMax = 5, kScrNumberMax = 100;

  int32_t Capacity = 0;  // 0..kOne
  int32_t Size = 0;
  int32_t Style = 0;
  bool Circle = false;
  std::array<uint8_t, 3> CircleSlot{};
  double FallFraction = 0;  // FallFact x 0.01
  int32_t FallFact = 0;
  int32_t Random = 0;  // 0, or 2 for the chalk effect
  bool Invert = false;
  std::array<uint8_t, 3> InvertSlot{};
  int32_t InvertBias = 0;
  bool Solid = false;
  std::array<uint8_t, 3> SolidSlot{};
  int32_t Thickness = 0;
  int32_t PointNumber = 0;
  int32_t VaryIntensity = 0;
  int32_t Spacing = 0;
  int32_t Jitter = 0;
  int32_t Loop = 0;
  int32_t SFade = 0;
  int32_t SFadeType = 0;
  int32_t CFade = 0;  // fixed point, 0..Capacity
  int32_t CFadeType = 0;
  bool Connect = false;
  std::array<uint8_t, 3> ConnectSlot{};
  float Sizevary = 0;  // 0..1
  float Capvary = 0;   // 0..1
  int32_t Colorvary = 0;
  int32_t Step = 0;
  int32_t DensityStep = 0;
  int32_t Bkernel = 0;
  int32_t ROItol = 0;
  bool Blur = false;
  bool Bump = false;
  std::array<uint8_t, 2> BlurBumpSlot{};
  int32_t Scratch = 0;
  int32_t ScrNumber = 0;
  int32_t ScrThick = 0;

  bool operator==(const BrushSpecStru&) const = default;
};

// Brings every field into the range the brush dialog could have written, so
// that a record from a file can drive the footprint code (sizes, divisors,
// moduli, table indexes) without further checks. A record the dialog wrote is
// left as it is.
inline void ClampBrushSpec(BrushSpecStru& b) {
  using B = BrushSpecStru;
  auto fit = [](int32_t& v, int32_t lo, int32_t hi) { v = std::clamp(v, lo, std::max(lo, hi)); };
  auto fraction = [](float& v) { v = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
  fit(b.Capacity, 0, B::kOne);
  fit(b.Size, B::kSizeMin, B::kSizeMax);
  fit(b.Style, B::kStyleMin, B::kStyleMax);
  fit(b.FallFact, 0, B::kFallFactMax);
  if (!std::isfinite(b.FallFraction) || b.FallFraction < 0 || b.FallFraction > 1)
    b.FallFraction = b.FallFact * 0.01;
  if (b.Random != 0) b.Random = B::kChalkRandom;
  fit(b.InvertBias, 0, B::kLevelMax);
  const int32_t half = (b.Size + 1) / 2;
  fit(b.Thickness, 1, half);
  fit(b.PointNumber, 1, b.Size);
  fit(b.VaryIntensity, 0, B::kLevelMax);
  fit(b.Spacing, 0, half);
  fit(b.Jitter, 0, B::kJitterMax);
  fit(b.Loop, 0, B::kLoopMax);
  fit(b.SFade, 1, b.Size);
  fit(b.SFadeType, 0, B::kFadeTypeMax);
  fit(b.CFade, 0, b.Capacity);
  fit(b.CFadeType, 0, B::kFadeTypeMax);
  fraction(b.Sizevary);
  fraction(b.Capvary);
  fit(b.Colorvary, 0, B::kColorvaryMax);
  fit(b.Step, B::kStepMin, B::kStepMax);
  fit(b.DensityStep, 1, b.Size);
  fit(b.Bkernel, B::kBkernelMin, B::kBkernelMax);
  // The dialog sets ROItol to Bkernel + Size / 4 with blur on, else 0.
  fit(b.ROItol, 0, b.Bkernel + b.Size / 4);
  fit(b.Scratch, 0, B::kScratchMax);
  fit(b.ScrNumber, 0, B::kScrNumberMax);
  fit(b.ScrThick, 1, half);
}
