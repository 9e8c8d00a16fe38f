// The bit stream of data hidden in a picture's low bits, written and read.
#include "image/HiddenData.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kHeaderBytes = 8;

bool IsCarrier(const IplImage* c) {
  return c && c->imageData && c->nChannels == 3 && c->depth == IplDepth::U8 && c->width > 0 && c->height > 0;
}

// The stream's bytes in order: memory rows from the top of the picture
// down, each row's first 3 x Width - 2 bytes.
class StreamCursor {
public:
  explicit StreamCursor(uint8_t* base, const IplImage* c)
      : base_(base), stride_(size_t(c->widthStep)), rowBytes_(3 * c->width - 2), row_(c->height - 1) {}
  // The next stream byte; null past the end.
  uint8_t* Next() {
    if (row_ < 0) return nullptr;
    uint8_t* p = base_ + size_t(row_) * stride_ + size_t(col_);
    if (++col_ == rowBytes_) {
      col_ = 0;
      --row_;
    }
    return p;
  }

private:
  uint8_t* base_;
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

}  // namespace

int64_t HiddenDataCapacity(const IplImage* carrier) {
  if (!IsCarrier(carrier)) return 0;
  return int64_t(carrier->height) * (3 * int64_t(carrier->width) - 2) / 8 - kHeaderBytes;
}

int WriteHiddenData(IplImage* carrier, const char* data, int size) {
  if (!IsCarrier(carrier) || size < 0 || (size > 0 && !data)) return 0;
  uint8_t header[kHeaderBytes] = {0, 0, 0, 0, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
                                  uint8_t(uint32_t(size) >> 24)};
  StreamCursor s(carrier->imageData, carrier);
  // One payload byte into eight stream bytes; false once the stream ended.
  auto hide = [&s](uint8_t v) {
    for (int j = 0; j < 8; ++j) {
      uint8_t* p = s.Next();
      if (!p) return false;
      const uint8_t b = *p;
      if ((v >> j) & 1) {
        if (!(b & 1)) *p = uint8_t(b + 1);
      } else if (b & 1) {
        // An odd byte rises to the even one above, but 255 has none.
        *p = b == 255 ? 254 : uint8_t(b + 1);
      }
    }
    return true;
  };
  for (uint8_t v : header)
    if (!hide(v)) return size;
  for (int i = 0; i < size; ++i)
    if (!hide(uint8_t(data[i]))) break;
  return size;
}

int WriteHiddenText(IplImage* carrier, const std::string& text) {
  if (text.size() > size_t(INT32_MAX)) return 0;
  return WriteHiddenData(carrier, text.data(), int(text.size()));
}

int ReadHiddenData(const IplImage* carrier, char* buffer, int size) {
  const int64_t capacity = HiddenDataCapacity(carrier);
  if (capacity < 0 || !IsCarrier(carrier)) return 0;
  // Reading never writes: the cursor walks the bytes through a non-const
  // pointer only because writing shares it.
  StreamCursor s(carrier->imageData, carrier);
  uint8_t header[kHeaderBytes];
  for (uint8_t& v : header)
    if (!GatherByte(s, v)) return 0;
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
