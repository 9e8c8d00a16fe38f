// Windows metafiles written byte by byte from the public record layouts of
// WMF and EMF: a white picture with filled rectangles of one colour and no
// outline, the expectation any renderer must meet.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace metafiles {

using Bytes = std::vector<uint8_t>;

struct Box {
  int left, top, right, bottom;
};

struct Colour {
  uint8_t r, g, b;
  uint32_t Ref() const { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }  // COLORREF
};

inline void Put16(Bytes& b, int v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, int64_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A WMF whose window is `window` (origin and extent), filled `repeats`
// times with `fill`; placeable (inch > 0) with `bounds` at `inch` logical
// units per inch, or plain (inch 0). `extra` records (whole, as bytes) go
// before the fills.
struct Wmf {
  Box window;
  Box fill;
  Colour colour;
  int inch = 0;
  Box bounds{};
  int repeats = 1;
  std::vector<Bytes> extra = {};

  Bytes Make() const {
    Bytes records;
    auto record = [&](int function, std::initializer_list<int> words) {
      Put32(records, 3 + int64_t(words.size()));
      Put16(records, function);
      for (int w : words) Put16(records, w);
    };
    record(0x020B, {window.top, window.left});                                 // SETWINDOWORG y, x
    record(0x020C, {window.bottom - window.top, window.right - window.left});  // SETWINDOWEXT y, x
    record(0x02FC, {0, int(colour.Ref() & 0xFFFF), int(colour.Ref() >> 16), 0});  // solid brush
    record(0x02FA, {5, 0, 0, 0, 0});                                           // PS_NULL pen
    record(0x012D, {0});                                                       // SELECTOBJECT brush
    record(0x012D, {1});                                                       // SELECTOBJECT pen
    for (const Bytes& r : extra) records.insert(records.end(), r.begin(), r.end());
    for (int i = 0; i < repeats; ++i) record(0x041B, {fill.bottom, fill.right, fill.top, fill.left});
    record(0x0000, {});                                                        // EOF
    Bytes out;
    if (inch > 0) {
      Put32(out, 0x9AC6CDD7);
      Put16(out, 0);
      for (int v : {bounds.left, bounds.top, bounds.right, bounds.bottom}) Put16(out, v);
      Put16(out, inch);
      Put32(out, 0);
      uint16_t sum = 0;
      for (size_t i = 0; i < out.size(); i += 2) sum ^= uint16_t(out[i] | out[i + 1] << 8);
      Put16(out, sum);
    }
    Put16(out, 1);                                     // memory metafile
    Put16(out, 9);                                     // header words
    Put16(out, 0x300);                                 // version
    Put32(out, int64_t(18 + records.size()) / 2);      // size in words
    Put16(out, 2);                                     // objects
    Put32(out, 8);                                     // largest record in words: the pen
    Put16(out, 0);
    out.insert(out.end(), records.begin(), records.end());
    return out;
  }
};

// An EMF whose bounds are `bounds` (device pixels, both edges included) on
// a reference device of device pixels over millimetres, filled `repeats`
// times with `fill`; `extra` records go before the fills.
struct Emf {
  Box bounds;
  Box fill;
  Colour colour;
  int deviceW = 1920, deviceH = 1080, mmW = 508, mmH = 286;
  int repeats = 1;
  std::vector<Bytes> extra = {};

  Bytes Make() const {
    Bytes records;
    int count = 1;
    auto record = [&](int type, std::initializer_list<int64_t> values) {
      Put32(records, type);
      Put32(records, 8 + 4 * int64_t(values.size()));
      for (int64_t v : values) Put32(records, v);
      ++count;
    };
    record(39, {1, 0, colour.Ref(), 0});    // CREATEBRUSHINDIRECT: handle 1, solid
    record(37, {1});                        // SELECTOBJECT the brush
    record(37, {0x80000008});               // SELECTOBJECT the stock NULL_PEN
    for (const Bytes& r : extra) records.insert(records.end(), r.begin(), r.end()), ++count;
    for (int i = 0; i < repeats; ++i) record(43, {fill.left, fill.top, fill.right, fill.bottom});  // RECTANGLE
    record(14, {0, 16, 20});                // EOF
    const int64_t total = 88 + int64_t(records.size());
    Bytes out;
    Put32(out, 1);   // HEADER
    Put32(out, 88);
    for (int v : {bounds.left, bounds.top, bounds.right, bounds.bottom}) Put32(out, v);
    // The frame in hundredths of a millimetre.
    for (int64_t v : {int64_t(bounds.left) * mmW * 100 / deviceW, int64_t(bounds.top) * mmH * 100 / deviceH,
                      int64_t(bounds.right) * mmW * 100 / deviceW, int64_t(bounds.bottom) * mmH * 100 / deviceH})
      Put32(out, v);
    Put32(out, 0x464D4520);  // " EMF"
    Put32(out, 0x10000);
    Put32(out, total);
    Put32(out, count);
    Put16(out, 2);  // handles
    Put16(out, 0);
    for (int v : {0, 0, 0, deviceW, deviceH, mmW, mmH}) Put32(out, v);
    out.insert(out.end(), records.begin(), records.end());
    return out;
  }
};

// A bitmap info header of width x height at `bits` per pixel, uncompressed,
// followed by `dataBytes` bytes of pixels.
inline Bytes Bitmap(int width, int height, int bits, int dataBytes) {
  Bytes b;
  for (int64_t v : {40, width, height}) Put32(b, v);
  Put16(b, 1);
  Put16(b, bits);
  for (int v : {0, dataBytes, 2835, 2835, 0, 0}) Put32(b, v);
  b.resize(b.size() + size_t(dataBytes), 0x55);
  return b;
}

// A 24-bit bitmap of width x height in one colour, its rows padded to four
// bytes, and `spare` bytes more after its pixels.
inline Bytes SolidBitmap(int width, int height, Colour colour, int spare = 0) {
  const int stride = (width * 3 + 3) / 4 * 4;
  Bytes b = Bitmap(width, height, 24, stride * height + spare);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = b.data() + 40 + y * stride + x * 3;
      p[0] = colour.b, p[1] = colour.g, p[2] = colour.r;
    }
  return b;
}

// A WMF STRETCHDIB record that draws the whole of `dib` (a bitmap header,
// its palette and pixels), width x height pixels, into `dest`.
inline Bytes WmfStretchDib(const Bytes& dib, int width, int height, Box dest) {
  Bytes r;
  Put32(r, 3 + 11 + (int64_t(dib.size()) + 1) / 2);
  for (int w : {0x0F43, 0x0020, 0x00CC, 0, height, width, 0, 0, dest.bottom - dest.top, dest.right - dest.left,
                dest.top, dest.left})
    Put16(r, w);
  r.insert(r.end(), dib.begin(), dib.end());
  if (r.size() % 2) r.push_back(0);
  return r;
}

// An EMF STRETCHDIBITS record that draws the whole of `dib`, whose first
// `infoBytes` are its header and palette, width x height pixels, into
// `dest`; the header and the pixels each get `spare` bytes more than they
// need, counted in their lengths.
inline Bytes EmfStretchDibits(const Bytes& dib, size_t infoBytes, int width, int height, Box dest,
                              size_t spare = 0) {
  const int64_t info = int64_t(infoBytes + spare), bits = int64_t(dib.size() - infoBytes + spare);
  const int64_t total = (80 + info + bits + 3) / 4 * 4;
  Bytes r;
  for (int64_t v : std::initializer_list<int64_t>{81, total, dest.left, dest.top, dest.right, dest.bottom, dest.left,
                                                  dest.top, 0, 0, width, height, 80, info, 80 + info, bits, 0,
                                                  0x00CC0020, dest.right - dest.left, dest.bottom - dest.top})
    Put32(r, v);
  r.insert(r.end(), dib.begin(), dib.begin() + int64_t(infoBytes));
  r.resize(r.size() + spare, 0x77);
  r.insert(r.end(), dib.begin() + int64_t(infoBytes), dib.end());
  r.resize(size_t(total), 0x77);
  return r;
}

}  // namespace metafiles
