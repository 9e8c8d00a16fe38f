// ZSoft PaintBrush files, read and written by our own code. Reading takes
// versions 0 to 5: 1-bit (1 to 4 planes), 2-bit, 4-bit and 8-bit palette
// pictures and 24-bit (three planes) ones, plain or run-length encoded.
// Version 1 is read too: the program's own setting writes it.
// Writing gives 24 bits in three planes, or 8 bits with a grey palette for a
// grey plane. Every count is checked against the file's length before the
// plane is made, so a short file cannot claim a huge picture.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/imagefile/Codec.h"

namespace imagefile {
namespace {

const char* const kPcxExtensions[] = {".pcx", nullptr};

constexpr int kHeaderSize = 128;
constexpr int kVgaPaletteSize = 1 + 768;  // the 0x0C mark and 256 RGB entries
constexpr uint8_t kVgaMark = 0x0C;

// The palette of EGA version 3 files, which carry none of their own.
constexpr uint8_t kEgaDefault[48] = {
    0, 0, 0,     0, 0, 170,   0, 170, 0,   0, 170, 170, 170, 0, 0,    170, 0, 170,
    170, 85, 0,  170, 170, 170, 85, 85, 85, 85, 85, 255, 85, 255, 85, 85, 255, 255,
    255, 85, 85, 255, 85, 255, 255, 255, 85, 255, 255, 255};

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool SniffPcx(const uint8_t* h, size_t size) {
  if (size < 4 || h[0] != 0x0A || h[1] > 5 || h[2] > 1) return false;
  return h[3] == 1 || h[3] == 2 || h[3] == 4 || h[3] == 8;
}

struct PcxInfo {
  int version = 0;
  bool rle = false;
  int bpp = 0, planes = 0;
  int width = 0, height = 0;
  int bytesPerLine = 0;
  int dpiX = 0, dpiY = 0;
};

const char* ParseHeader(const uint8_t* h, int64_t fileSize, PcxInfo& p) {
  if (!SniffPcx(h, kHeaderSize)) return "not a PCX header";
  p.version = h[1];
  p.rle = h[2] == 1;
  p.bpp = h[3];
  const int xmin = U16(h + 4), ymin = U16(h + 6), xmax = U16(h + 8), ymax = U16(h + 10);
  p.dpiX = U16(h + 12);
  p.dpiY = U16(h + 14);
  p.planes = h[65];
  p.bytesPerLine = U16(h + 66);
  if (xmax < xmin || ymax < ymin) return "negative image size";
  p.width = xmax - xmin + 1;
  p.height = ymax - ymin + 1;
  const bool known = (p.bpp == 1 && p.planes >= 1 && p.planes <= 4) || (p.bpp == 2 && p.planes == 1) ||
                     (p.bpp == 4 && p.planes == 1) || (p.bpp == 8 && (p.planes == 1 || p.planes == 3 || p.planes == 4));
  if (!known) return "unsupported bit depth and plane count";
  if (int64_t(p.bytesPerLine) * 8 < int64_t(p.width) * p.bpp) return "scan line shorter than the picture";
  if (!Plane::SizeAllowed(p.width, p.height)) return "image size refused";
  // Decoded bytes the picture needs; plain data must all be there, and an RLE
  // pair (two bytes) gives at most 63 of them.
  const int64_t decoded = int64_t(p.bytesPerLine) * p.planes * p.height;
  const int64_t available = fileSize - kHeaderSize;
  if (p.rle ? decoded > available * 32 : decoded > available) return "pixel data truncated";
  return nullptr;
}

// The run-length stream: one continuous run of bytes, as runs may cross scan
// lines in files from some writers.
struct Decoder {
  std::FILE* file;
  bool rle;
  int64_t left;       // file bytes still readable
  int runLeft = 0;
  int runValue = 0;

  // Fills out[0..n); false when the file ends first.
  bool Read(uint8_t* out, size_t n) {
    if (!rle) {
      if (int64_t(n) > left) return false;
      left -= int64_t(n);
      return std::fread(out, 1, n, file) == n;
    }
    size_t i = 0;
    while (i < n) {
      if (runLeft > 0) {
        const size_t k = std::min(size_t(runLeft), n - i);
        std::memset(out + i, runValue, k);
        i += k;
        runLeft -= int(k);
        continue;
      }
      if (left <= 0) return false;
      const int b = getc_unlocked(file);
      --left;
      if (b < 0) return false;
      if (b >= 0xC0) {
        if (left <= 0) return false;
        const int v = getc_unlocked(file);
        --left;
        if (v < 0) return false;
        runLeft = b & 0x3F;
        runValue = v;
      } else {
        out[i++] = uint8_t(b);
      }
    }
    return true;
  }
};

bool ReadPcxRows(std::FILE* f, int64_t fileSize, PictureTarget& target, LoadResult& result) {
  uint8_t h[kHeaderSize];
  if (fileSize < kHeaderSize || std::fread(h, 1, kHeaderSize, f) != size_t(kHeaderSize)) {
    result.error = "header truncated";
    return false;
  }
  PcxInfo p;
  if (const char* why = ParseHeader(h, fileSize, p)) {
    result.error = why;
    return false;
  }

  // Palette as R, G, B triples.
  uint8_t pal[256 * 3] = {};
  const bool indexed = p.planes == 1 || p.bpp == 1;
  int64_t dataEnd = fileSize;
  if (p.bpp == 8 && p.planes == 1) {
    // A VGA palette follows the pixels; without one the levels are grey.
    uint8_t tail[kVgaPaletteSize];
    if (p.version >= 5 && fileSize - kHeaderSize >= kVgaPaletteSize &&
        fseeko(f, off_t(fileSize - kVgaPaletteSize), SEEK_SET) == 0 &&
        std::fread(tail, 1, sizeof tail, f) == sizeof tail && tail[0] == kVgaMark) {
      std::memcpy(pal, tail + 1, 768);
      dataEnd -= kVgaPaletteSize;
    } else {
      for (int i = 0; i < 256; ++i) pal[i * 3] = pal[i * 3 + 1] = pal[i * 3 + 2] = uint8_t(i);
    }
    if (fseeko(f, kHeaderSize, SEEK_SET) != 0) {
      result.error = "seek failed";
      return false;
    }
  } else if (p.bpp == 1 && p.planes == 1) {
    pal[3] = pal[4] = pal[5] = 255;
  } else if (indexed) {
    std::memcpy(pal, p.version == 3 ? kEgaDefault : h + 16, 48);
  }

  const size_t lineBytes = size_t(p.bytesPerLine) * size_t(p.planes);
  if (const char* why = target.Begin(p.width, p.height, int64_t(lineBytes), 1)) {
    result.error = why;
    return false;
  }
  std::vector<uint8_t> line(lineBytes);
  Decoder dec{f, p.rle, dataEnd - kHeaderSize};
  const int w = p.width, bpl = p.bytesPerLine;
  for (int y = 0; y < p.height; ++y) {
    if (!dec.Read(line.data(), lineBytes)) {
      result.error = "pixel data truncated";
      return false;
    }
    uint8_t* dst = target.Row(y);
    if (!dst) {
      result.error = PictureTarget::kStopped;
      return false;
    }
    const uint8_t* src = line.data();
    if (p.bpp == 8 && p.planes >= 3) {
      // Planes of red, green and blue (and an alpha plane, dropped).
      const uint8_t *r = src, *g = src + bpl, *b = src + 2 * bpl;
      for (int x = 0; x < w; ++x, dst += 3) dst[0] = b[x], dst[1] = g[x], dst[2] = r[x];
    } else if (p.bpp == 8) {
      for (int x = 0; x < w; ++x, dst += 3) {
        const uint8_t* c = pal + src[x] * 3;
        dst[0] = c[2], dst[1] = c[1], dst[2] = c[0];
      }
    } else if (p.planes == 1) {
      const int perByte = 8 / p.bpp, mask = (1 << p.bpp) - 1;
      for (int x = 0; x < w; ++x, dst += 3) {
        const int shift = 8 - p.bpp * (x % perByte + 1);
        const uint8_t* c = pal + ((src[x / perByte] >> shift) & mask) * 3;
        dst[0] = c[2], dst[1] = c[1], dst[2] = c[0];
      }
    } else {
      // 1-bit planes: plane k gives bit k of the palette index.
      for (int x = 0; x < w; ++x, dst += 3) {
        int index = 0;
        for (int k = 0; k < p.planes; ++k) index |= ((src[k * bpl + x / 8] >> (7 - x % 8)) & 1) << k;
        const uint8_t* c = pal + index * 3;
        dst[0] = c[2], dst[1] = c[1], dst[2] = c[0];
      }
    }
  }
  FormatParams& fp = result.params;
  fp.format = Format::Pcx;
  fp.pcxVersion = std::max(1, p.version);
  fp.pcxCompression = p.rle ? 1 : 0;
  fp.dpiX = p.dpiX;
  fp.dpiY = p.dpiY;
  return true;
}

// Appends the run-length code of one plane's scan line; runs never cross it.
void EncodeRle(const uint8_t* src, int n, std::vector<uint8_t>& out) {
  for (int i = 0; i < n;) {
    int run = 1;
    while (i + run < n && run < 63 && src[i + run] == src[i]) ++run;
    if (run > 1 || src[i] >= 0xC0) out.push_back(uint8_t(0xC0 | run));
    out.push_back(src[i]);
    i += run;
  }
}

bool WritePcx(std::FILE* f, const Plane& image, const FormatParams& params, std::string* error) {
  const int w = image.Width(), h = image.Height();
  if (w > 0xFFFF || h > 0xFFFF) {
    *error = "pcx: too large";
    return false;
  }
  const bool grey = image.PlaneKind() == Plane::Gray8;
  const bool rle = params.pcxCompression != 0;
  const int planes = grey ? 1 : 3;
  const int bpl = (w + 1) & ~1;  // scan lines of an even byte count
  uint8_t hd[kHeaderSize] = {};
  auto put16 = [&](int at, int v) { hd[at] = uint8_t(v), hd[at + 1] = uint8_t(v >> 8); };
  hd[0] = 0x0A;
  hd[1] = uint8_t(std::clamp(params.pcxVersion, 1, 5));
  hd[2] = rle ? 1 : 0;
  hd[3] = 8;
  put16(8, w - 1);
  put16(10, h - 1);
  put16(12, std::clamp(params.dpiX, 0, 0xFFFF));
  put16(14, std::clamp(params.dpiY, 0, 0xFFFF));
  hd[65] = uint8_t(planes);
  put16(66, bpl);
  put16(68, grey ? 2 : 1);
  bool ok = std::fwrite(hd, 1, sizeof hd, f) == sizeof hd;

  std::vector<uint8_t> planeLine(size_t(bpl) * planes, 0);
  std::vector<uint8_t> out;
  out.reserve(planeLine.size() * 2);
  for (int y = 0; ok && y < h; ++y) {
    const uint8_t* src = image.PictureRow(y);
    if (grey) {
      std::memcpy(planeLine.data(), src, size_t(w));
    } else {
      uint8_t *r = planeLine.data(), *g = r + bpl, *b = g + bpl;
      for (int x = 0; x < w; ++x, src += 3) b[x] = src[0], g[x] = src[1], r[x] = src[2];
    }
    out.clear();
    if (rle) {
      for (int k = 0; k < planes; ++k) EncodeRle(planeLine.data() + size_t(k) * bpl, bpl, out);
      ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    } else {
      ok = std::fwrite(planeLine.data(), 1, planeLine.size(), f) == planeLine.size();
    }
  }
  if (ok && grey) {
    uint8_t pal[kVgaPaletteSize];
    pal[0] = kVgaMark;
    for (int i = 0; i < 256; ++i) pal[1 + i * 3] = pal[2 + i * 3] = pal[3 + i * 3] = uint8_t(i);
    ok = std::fwrite(pal, 1, sizeof pal, f) == sizeof pal;
  }
  if (!ok) *error = "pcx: write failed";
  return ok;
}

}  // namespace

const Codec kPcxCodec{Format::Pcx, "pcx", kPcxExtensions, SniffPcx, ReadIntoPlane<ReadPcxRows>, WritePcx,
                      nullptr, nullptr, nullptr, nullptr, ReadPcxRows};

}  // namespace imagefile
