// The bit stream of data hidden in a picture's low bits, written and read.
#include "image/HiddenData.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kHeaderBytes = 8;

bool IsCarrier(const IplImage* c) {
  return c && c->imageData && c->nChannels == 3 && c->depth == IplDepth::U8 && c->width > 0 && c->height > 0;
}

// The stream's bytes in order: memory rows from the top of the picture
// down, each row's first 3 x Width - 2 bytes.
class StreamCursor {
public:
  explicit StreamCursor(const IplImage* c)
      : base_(c->imageData), stride_(size_t(c->widthStep)), rowBytes_(3 * c->width - 2), row_(c->height - 1) {}
  // The next stream byte; null past the end.
  const uint8_t* Next() {
    if (row_ < 0) return nullptr;
    const uint8_t* p = base_ + size_t(row_) * stride_ + size_t(col_);
    if (++col_ == rowBytes_) {
      col_ = 0;
      --row_;
    }
    return p;
  }

private:
  const uint8_t* base_;
  size_t stride_;
  int rowBytes_, row_, col_ = 0;
};

// Gathers the next payload byte from eight stream bytes; false at the end.
bool GatherByte(StreamCursor& s, uint8_t& out) {
  uint8_t v = 0;
  for (int j = 0; j < 8; ++j) {
    const uint8_t* p = s.Next();
    if (!p) return false;
    v = uint8_t(v | ((*p & 1) << j));
  }
  out = v;
  return true;
}

// The smallest step that gives a stream byte the low bit `bit`: up by one
// when the bit is wrong, except that 255 (odd, carrying 0) goes down to 254.
uint8_t HideBit(uint8_t b, unsigned bit) {
  const unsigned wrong = (b ^ bit) & 1;
  return uint8_t(b + wrong - 2 * (wrong & unsigned(b == 255)));
}

// The same step for eight stream bytes at once (the first in the lowest
// byte), carrying the eight bits of v, lowest first. No step crosses a
// byte: a wrong byte other than 255 rises by one, a wrong 255 falls by one.
uint64_t HideByte(uint64_t bytes, uint8_t v) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  // Bit j of v alone in byte j, then raised to the byte's top bit and brought
  // down to its low bit.
  const uint64_t bits = ((((v * kOnes) & 0x8040201008040201ull) + 0x7F7F7F7F7F7F7F7Full) >> 7) & kOnes;
  const uint64_t wrong = (bytes ^ bits) & kOnes;
  const uint64_t full = ((((bytes & ~kHigh) + kOnes) & bytes & kHigh) >> 7);  // 1 in each byte of 255
  const uint64_t down = wrong & full;
  return bytes + (wrong & ~down) - down;
}

}  // namespace

int64_t HiddenDataCapacity(const IplImage* carrier) {
  if (!IsCarrier(carrier)) return 0;
  return int64_t(carrier->height) * (3 * int64_t(carrier->width) - 2) / 8 - kHeaderBytes;
}

int WriteHiddenData(IplImage* carrier, const char* data, int size) {
  if (!IsCarrier(carrier) || size < 0 || (size > 0 && !data)) return 0;
  const uint8_t header[kHeaderBytes] = {0, 0, 0, 0, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
                                        uint8_t(uint32_t(size) >> 24)};
  auto payload = [&](int64_t i) { return i < kHeaderBytes ? header[i] : uint8_t(data[i - kHeaderBytes]); };
  const int64_t rowBytes = 3 * int64_t(carrier->width) - 2;
  // Where the stream ends first the rest is dropped.
  const int64_t total = std::min((kHeaderBytes + int64_t(size)) * 8, rowBytes * carrier->height);
  int64_t k = 0;  // stream bytes written so far
  for (int row = carrier->height - 1; row >= 0 && k < total; --row) {
    uint8_t* p = carrier->imageData + size_t(row) * size_t(carrier->widthStep);
    const int64_t n = std::min(rowBytes, total - k);
    int64_t i = 0;
    // A payload byte split by the row's end, then whole bytes eight stream
    // bytes at a time, then the start of the next one.
    for (; i < n && ((k + i) & 7) != 0; ++i) p[i] = HideBit(p[i], (payload((k + i) >> 3) >> ((k + i) & 7)) & 1);
    for (; i + 8 <= n; i += 8) {
      uint64_t bytes;
      std::memcpy(&bytes, p + i, 8);
      bytes = HideByte(bytes, payload((k + i) >> 3));
      std::memcpy(p + i, &bytes, 8);
    }
    for (; i < n; ++i) p[i] = HideBit(p[i], (payload((k + i) >> 3) >> ((k + i) & 7)) & 1);
    k += n;
  }
  return size;
}

int WriteHiddenText(IplImage* carrier, const std::string& text) {
  if (text.size() > size_t(INT32_MAX)) return 0;
  return WriteHiddenData(carrier, text.data(), int(text.size()));
}

int ReadHiddenData(const IplImage* carrier, char* buffer, int size) {
  const int64_t capacity = HiddenDataCapacity(carrier);
  if (capacity < 0 || !IsCarrier(carrier)) return 0;
  StreamCursor s(carrier);
  uint8_t header[kHeaderBytes];
  for (uint8_t& v : header)
    if (!GatherByte(s, v)) return 0;
  if (header[0] | header[1] | header[2] | header[3]) return 0;
  const int32_t stored = int32_t(uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 |
                                 uint32_t(header[7]) << 24);
  const int n = int(std::clamp<int64_t>(stored, 0, capacity));
  if (!buffer || size <= 0) return n;
  const int count = std::min(size, n);
  for (int i = 0; i < count; ++i) {
    uint8_t v;
    if (!GatherByte(s, v)) break;
    buffer[i] = char(v);
  }
  return n;
}

std::string ReadHiddenText(const IplImage* carrier) {
  const int n = ReadHiddenData(carrier, nullptr, 0);
  std::string text(size_t(n), '\0');
  if (n > 0) ReadHiddenData(carrier, text.data(), n);
  return text;
}
