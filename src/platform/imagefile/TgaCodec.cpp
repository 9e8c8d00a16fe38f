// Truevision Targa files, read and written by our own code. Reading takes
// colour-mapped, true-colour and grey pictures, plain or run-length encoded
// (types 1, 2, 3, 9, 10, 11), 8, 15, 16, 24 and 32 bits, either origin and
// either direction. The alpha of 32-bit files is dropped, as for BMP. Writing
// gives 24 bits (8-bit grey for a grey plane), bottom-left like the plane.
//
// A Targa file has no magic number, so its sniff is strict and it is tried
// after every other format: a header must be self-consistent in every field
// the first bytes show, and the reader then checks the file's length.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/imagefile/Codec.h"

namespace imagefile {
namespace {

const char* const kTgaExtensions[] = {".tga", ".targa", ".vda", ".icb", ".vst", ".pix", nullptr};

constexpr int kHeaderSize = 18;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool ColourMapped(int type) { return type == 1 || type == 9; }
bool Grey(int type) { return type == 3 || type == 11; }
bool ValidEntrySize(int bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

bool SniffTga(const uint8_t* h, size_t size) {
  if (size < kHeaderSize) return false;
  const int cmapType = h[1], type = h[2], entryBits = h[7], bpp = h[16], descriptor = h[17];
  if (cmapType > 1) return false;
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
  if (ColourMapped(type) && cmapType != 1) return false;
  if (cmapType == 1 && (!ValidEntrySize(entryBits) || U16(h + 5) == 0)) return false;
  if (cmapType == 0 && U16(h + 5)) return false;
  if (U16(h + 12) == 0 || U16(h + 14) == 0) return false;
  if (descriptor & 0xC0) return false;  // interleaving: never used, and a sign of another format
  if ((descriptor & 15) > 8) return false;
  if (ColourMapped(type)) return bpp == 8 || bpp == 16;
  if (Grey(type)) return bpp == 8;
  return bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32;
}

// 5-bit fields of 15- and 16-bit pixels to 8 bits.
struct Five {
  uint8_t to8[32];
  constexpr Five() : to8() {
    for (int v = 0; v < 32; ++v) to8[v] = uint8_t((v * 255 + 15) / 31);
  }
};
constexpr Five kFive;

// One file pixel of `bytes` bytes to B, G, R.
inline void ToBgr(const uint8_t* px, int bytes, uint8_t* out) {
  if (bytes >= 3) {
    out[0] = px[0], out[1] = px[1], out[2] = px[2];
  } else {
    const int v = px[0] | px[1] << 8;
    out[0] = kFive.to8[v & 31], out[1] = kFive.to8[(v >> 5) & 31], out[2] = kFive.to8[(v >> 10) & 31];
  }
}

struct TgaInfo {
  int type = 0;
  int width = 0, height = 0;
  int bpp = 0, pixelBytes = 0;
  bool topDown = false, rightToLeft = false;
  int cmapFirst = 0, cmapLength = 0, cmapEntryBytes = 0;
  int64_t cmapOffset = 0, dataOffset = 0;
};

const char* ParseHeader(const uint8_t* h, int64_t fileSize, TgaInfo& t) {
  if (!SniffTga(h, kHeaderSize)) return "not a Targa header";
  t.type = h[2];
  t.cmapFirst = U16(h + 3);
  t.cmapLength = h[1] ? U16(h + 5) : 0;
  t.cmapEntryBytes = (h[7] + 7) / 8;
  t.width = U16(h + 12);
  t.height = U16(h + 14);
  t.bpp = h[16];
  t.pixelBytes = (t.bpp + 7) / 8;
  t.topDown = h[17] & 0x20;
  t.rightToLeft = h[17] & 0x10;
  if (!Plane::SizeAllowed(t.width, t.height)) return "image size refused";
  t.cmapOffset = kHeaderSize + int64_t(h[0]);
  t.dataOffset = t.cmapOffset + int64_t(t.cmapLength) * t.cmapEntryBytes;
  if (t.dataOffset > fileSize) return "colour map truncated";
  const int64_t pixels = int64_t(t.width) * t.height, available = fileSize - t.dataOffset;
  // Plain data must all be there; an RLE packet of at least two bytes gives
  // at most 128 pixels.
  if (t.type >= 9 ? pixels > available * 64 : pixels * t.pixelBytes > available) return "pixel data truncated";
  return nullptr;
}

// Reads packets (or plain pixels) one row at a time; a run may cross rows.
struct PixelSource {
  std::FILE* file;
  bool rle;
  int bytes;          // per pixel
  int64_t left;       // file bytes still readable
  int count = 0;      // pixels left in the current packet
  bool repeat = false;
  uint8_t value[4] = {};

  bool Row(uint8_t* out, int n) {
    if (!rle) {
      const size_t size = size_t(n) * size_t(bytes);
      if (int64_t(size) > left) return false;
      left -= int64_t(size);
      return std::fread(out, 1, size, file) == size;
    }
    for (int i = 0; i < n;) {
      if (count == 0) {
        if (left < 1 + bytes) return false;
        const int head = getc_unlocked(file);
        if (head < 0) return false;
        --left;
        count = (head & 0x7F) + 1;
        repeat = head & 0x80;
        if (repeat) {
          if (std::fread(value, 1, size_t(bytes), file) != size_t(bytes)) return false;
          left -= bytes;
        }
      }
      const int k = std::min(count, n - i);
      if (repeat) {
        for (int j = 0; j < k; ++j) std::memcpy(out + size_t(i + j) * bytes, value, size_t(bytes));
      } else {
        const size_t size = size_t(k) * size_t(bytes);
        if (int64_t(size) > left || std::fread(out + size_t(i) * bytes, 1, size, file) != size) return false;
        left -= int64_t(size);
      }
      i += k;
      count -= k;
    }
    return true;
  }
};

bool ReadTgaRows(std::FILE* f, int64_t fileSize, PictureTarget& target, LoadResult& result) {
  uint8_t h[kHeaderSize];
  if (fileSize < kHeaderSize || std::fread(h, 1, kHeaderSize, f) != size_t(kHeaderSize)) {
    result.error = "header truncated";
    return false;
  }
  TgaInfo t;
  if (const char* why = ParseHeader(h, fileSize, t)) {
    result.error = why;
    return false;
  }
  // Colour map as B, G, R; indexes outside it give black.
  std::vector<uint8_t> cmap;
  if (ColourMapped(t.type)) {
    std::vector<uint8_t> raw(size_t(t.cmapLength) * t.cmapEntryBytes);
    if (fseeko(f, off_t(t.cmapOffset), SEEK_SET) != 0 || std::fread(raw.data(), 1, raw.size(), f) != raw.size()) {
      result.error = "colour map truncated";
      return false;
    }
    const size_t entries = size_t(1) << t.bpp;
    cmap.assign(entries * 3, 0);
    for (int i = 0; i < t.cmapLength; ++i) {
      const size_t index = size_t(t.cmapFirst) + size_t(i);
      if (index < entries) ToBgr(raw.data() + size_t(i) * t.cmapEntryBytes, t.cmapEntryBytes, &cmap[index * 3]);
    }
  }
  if (fseeko(f, off_t(t.dataOffset), SEEK_SET) != 0) {
    result.error = "seek failed";
    return false;
  }
  if (const char* why = target.Begin(t.width, t.height, int64_t(t.width) * t.pixelBytes, 1)) {
    result.error = why;
    return false;
  }
  PixelSource src{f, t.type >= 9, t.pixelBytes, fileSize - t.dataOffset};
  std::vector<uint8_t> row(size_t(t.width) * t.pixelBytes);
  const int w = t.width;
  for (int i = 0; i < t.height; ++i) {
    if (!src.Row(row.data(), w)) {
      result.error = "pixel data truncated";
      return false;
    }
    uint8_t* dst = target.Row(t.topDown ? i : t.height - 1 - i);
    if (!dst) {
      result.error = PictureTarget::kStopped;
      return false;
    }
    const uint8_t* s = row.data();
    if (ColourMapped(t.type)) {
      if (t.pixelBytes == 1)
        for (int x = 0; x < w; ++x) std::memcpy(dst + x * 3, &cmap[size_t(s[x]) * 3], 3);
      else
        for (int x = 0; x < w; ++x) std::memcpy(dst + x * 3, &cmap[size_t(U16(s + 2 * x)) * 3], 3);
    } else if (Grey(t.type)) {
      for (int x = 0; x < w; ++x) dst[x * 3] = dst[x * 3 + 1] = dst[x * 3 + 2] = s[x];
    } else if (t.pixelBytes == 3) {
      std::memcpy(dst, s, size_t(w) * 3);
    } else {
      for (int x = 0; x < w; ++x) ToBgr(s + x * t.pixelBytes, t.pixelBytes, dst + x * 3);
    }
    if (t.rightToLeft)
      for (int a = 0, b = w - 1; a < b; ++a, --b) std::swap_ranges(dst + a * 3, dst + a * 3 + 3, dst + b * 3);
  }
  result.params.format = Format::Tga;
  result.params.tgaRle = t.type >= 9;
  return true;
}

// Appends one row as RLE packets: a run of two or more equal pixels becomes
// a repeat packet, everything else raw packets.
void EncodeRow(const uint8_t* px, int n, int bytes, std::vector<uint8_t>& out) {
  auto same = [&](int a, int b) { return std::memcmp(px + a * bytes, px + b * bytes, size_t(bytes)) == 0; };
  for (int i = 0; i < n;) {
    int run = 1;
    while (i + run < n && run < 128 && same(i, i + run)) ++run;
    if (run > 1) {
      out.push_back(uint8_t(0x80 | (run - 1)));
      out.insert(out.end(), px + i * bytes, px + (i + 1) * bytes);
      i += run;
      continue;
    }
    int raw = 1;
    while (i + raw < n && raw < 128 && !(i + raw + 1 < n && same(i + raw, i + raw + 1))) ++raw;
    out.push_back(uint8_t(raw - 1));
    out.insert(out.end(), px + i * bytes, px + (i + raw) * bytes);
    i += raw;
  }
}

bool WriteTga(std::FILE* f, const Plane& image, const FormatParams& params, std::string* error) {
  const int w = image.Width(), h = image.Height();
  if (w > 0xFFFF || h > 0xFFFF) {
    *error = "tga: too large";
    return false;
  }
  const bool grey = image.PlaneKind() == Plane::Gray8;
  const int bytes = grey ? 1 : 3;
  uint8_t hd[kHeaderSize] = {};
  hd[2] = uint8_t((grey ? 3 : 2) + (params.tgaRle ? 8 : 0));
  hd[12] = uint8_t(w), hd[13] = uint8_t(w >> 8);
  hd[14] = uint8_t(h), hd[15] = uint8_t(h >> 8);
  hd[16] = uint8_t(bytes * 8);
  bool ok = std::fwrite(hd, 1, sizeof hd, f) == sizeof hd;
  const size_t rowBytes = size_t(w) * bytes;
  std::vector<uint8_t> out;
  if (params.tgaRle) out.reserve(rowBytes + rowBytes / 128 + 2);
  // Bottom-left origin: the plane's memory rows are the file's rows.
  for (int r = 0; ok && r < h; ++r) {
    if (params.tgaRle) {
      out.clear();
      EncodeRow(image.Row(r), w, bytes, out);
      ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    } else {
      ok = std::fwrite(image.Row(r), 1, rowBytes, f) == rowBytes;
    }
  }
  if (!ok) *error = "tga: write failed";
  return ok;
}

}  // namespace

const Codec kTgaCodec{Format::Tga, "tga", kTgaExtensions, SniffTga, ReadIntoPlane<ReadTgaRows>, WriteTga,
                      nullptr, nullptr, nullptr, nullptr, ReadTgaRows};

}  // namespace imagefile
