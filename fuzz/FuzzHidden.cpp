// The hidden-picture path: the input is hidden in a picture just large
// enough for it, read back from the low bits and decoded as JPEG from
// memory reduced for a preview, as the hidden-data dialog decodes whatever
// a picture holds.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "image/HiddenData.h"
#include "platform/Plane.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::UseFuzzBudget();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // 64 columns carry 190 bits a row.
  constexpr int kWidth = 64;
  const int64_t bits = (int64_t(size) + 8) * 8;
  const int height = int((bits + 3 * kWidth - 3) / (3 * kWidth - 2));
  auto carrier = Plane::Create(kWidth, height, Plane::Rgb24);
  if (!carrier) return 0;
  std::memset(carrier->Bits(), int(size ? data[0] : 0), carrier->ByteSize());
  fuzz::Require(HiddenDataCapacity(carrier->Ipl()) >= int64_t(size), "the carrier holds the input");
  fuzz::Require(WriteHiddenData(carrier->Ipl(), reinterpret_cast<const char*>(data), int(size)) == int(size),
                "the writer reports the size");
  const int n = ReadHiddenData(carrier->Ipl(), nullptr, 0);
  fuzz::Require(n == int(size), "the stored length reads back");
  std::vector<uint8_t> back(size);
  if (size) ReadHiddenData(carrier->Ipl(), reinterpret_cast<char*>(back.data()), n);
  fuzz::Require(size == 0 || std::memcmp(back.data(), data, size) == 0, "the payload reads back");
  // The dialog's preview is 100 pixels a side.
  constexpr int kPreviewSide = 100;
  const imagefile::ReducedPicture result = imagefile::DecodeJpegReduced(back.data(), back.size(), kPreviewSide, 0);
  fuzz::Require(result.image || !result.error.empty(), "a failed decode says why");
  if (result.image) {
    // Reduced by 1, 2, 4 or 8, rounded up, and never below the preview's side.
    const int longer = std::max(result.fullWidth, result.fullHeight);
    bool reduced = false;
    for (int denom = 1; denom <= 8; denom *= 2)
      reduced = reduced || ((result.fullWidth + denom - 1) / denom == result.image->Width() &&
                            (result.fullHeight + denom - 1) / denom == result.image->Height() &&
                            (denom == 1 || (longer + denom - 1) / denom >= kPreviewSide));
    fuzz::Require(reduced, "the picture comes reduced by a power of two, no smaller than the preview needs");
  }
  return 0;
}
