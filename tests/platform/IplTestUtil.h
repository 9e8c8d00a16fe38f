// Fixtures of the image-layer tests: images over memory the test owns, with
// marked padding bytes, and pixel access by memory row.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/ipl/ipl.h"

namespace ipltest {

constexpr uint8_t kPad = 0xEE;

// An 8-bit image laid over a buffer of the test, like the program's planes.
class Image {
 public:
  Image(int w, int h, int channels, uint8_t fill = 0) {
    hdr_ = iplCreateImageHeader(channels, IplDepth::U8, channels == 1 ? "GRAY" : "RGB",
                                channels == 1 ? "GRAY" : "BGR", w, h);
    buf_.assign(size_t(hdr_->widthStep) * h, kPad);
    hdr_->imageData = hdr_->imageDataOrigin = buf_.data();
    hdr_->ownsData = false;
    for (int y = 0; y < h; ++y) std::memset(Row(y), fill, size_t(w) * channels);
  }
  ~Image() {
    if (hdr_->roi) iplDeleteROI(hdr_->roi);
    iplDeallocate(hdr_, IPL_IMAGE_HEADER);
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  IplImage* operator->() { return hdr_; }
  IplImage* get() { return hdr_; }
  operator IplImage*() { return hdr_; }
  int W() const { return hdr_->width; }
  int H() const { return hdr_->height; }
  int N() const { return hdr_->nChannels; }
  uint8_t* Row(int y) { return buf_.data() + size_t(y) * hdr_->widthStep; }
  uint8_t& At(int x, int y, int c = 0) { return Row(y)[size_t(x) * N() + c]; }
  void SetRoi(int coi, int x, int y, int w, int h) {
    if (!hdr_->roi) hdr_->roi = iplCreateROI(coi, x, y, w, h);
    else iplSetROI(hdr_->roi, coi, x, y, w, h);
  }
  void ClearRoi() {
    iplDeleteROI(hdr_->roi);
    hdr_->roi = nullptr;
  }
  void Random(uint32_t seed) {
    std::mt19937 g(seed);
    for (int y = 0; y < H(); ++y)
      for (int i = 0; i < W() * N(); ++i) Row(y)[i] = uint8_t(g() & 0xFF);
  }
  // Whether every padding byte still holds its mark.
  bool PaddingIntact() {
    for (int y = 0; y < H(); ++y)
      for (int i = W() * N(); i < hdr_->widthStep; ++i)
        if (Row(y)[i] != kPad) return false;
    return true;
  }
  std::vector<uint8_t> Pixels() {
    std::vector<uint8_t> v;
    for (int y = 0; y < H(); ++y) v.insert(v.end(), Row(y), Row(y) + W() * N());
    return v;
  }
  void SetAll(uint8_t v) {
    for (int y = 0; y < H(); ++y) std::memset(Row(y), v, size_t(W()) * N());
  }

 private:
  IplImage* hdr_;
  std::vector<uint8_t> buf_;
};

// The first differing byte of two images of one size, as a message.
inline testing::AssertionResult SamePixels(Image& a, Image& b) {
  for (int y = 0; y < a.H(); ++y)
    for (int x = 0; x < a.W(); ++x)
      for (int c = 0; c < a.N(); ++c)
        if (a.At(x, y, c) != b.At(x, y, c))
          return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") channel " << c << ": "
                                             << int(a.At(x, y, c)) << " vs " << int(b.At(x, y, c));
  return testing::AssertionSuccess();
}

// A lookup table of one bin per level (keys 0..256), its values owned here.
struct Lut {
  std::vector<int> key, value;
  IplLUT lut;
  Lut() : key(257), value(256) {
    for (int i = 0; i < 257; ++i) key[size_t(i)] = i;
    lut.num = 257;
    lut.key = key.data();
    lut.value = value.data();
  }
};

}  // namespace ipltest
