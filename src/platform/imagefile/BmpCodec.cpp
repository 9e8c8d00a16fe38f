// Windows and OS/2 bitmaps, read and written by our own code. Every size,
// count and offset of a file is checked against the file's length before it
// is used, and the plane is the only allocation that grows with the picture.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/imagefile/Codec.h"

namespace imagefile {
namespace {

const char* const kBmpExtensions[] = {".bmp", ".dib", ".rle", nullptr};

constexpr int kFileHeader = 14;
constexpr uint32_t kCoreHeader = 12;       // OS/2 1.x BITMAPCOREHEADER
constexpr uint32_t kInfoHeader = 40;       // Windows BITMAPINFOHEADER
constexpr uint32_t kLargestHeader = 124;   // Windows V5 header
enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

bool SniffBmp(const uint8_t* head, size_t size) { return size >= 2 && head[0] == 'B' && head[1] == 'M'; }

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t I32(const uint8_t* p) { return int32_t(U32(p)); }

bool ReadAt(std::FILE* f, int64_t offset, void* out, size_t size) {
  return fseeko(f, off_t(offset), SEEK_SET) == 0 && std::fread(out, 1, size, f) == size;
}

// One colour of a bit-field pixel: the top (at most) 8 bits of the field,
// scaled to 0..255 through a table.
struct Channel {
  int shift = 0;
  uint32_t max = 0;  // largest field value after the shift, 0 for an empty mask
  uint8_t scale[256] = {};

  bool Init(uint32_t mask) {
    if (!mask) return true;
    shift = std::countr_zero(mask);
    int bits = std::popcount(mask);
    if ((uint64_t(mask) >> shift) != (uint64_t(1) << bits) - 1) return false;  // not contiguous
    if (bits > 8) shift += bits - 8, bits = 8;
    max = (1u << bits) - 1;
    for (uint32_t v = 0; v <= max; ++v) scale[v] = uint8_t((v * 255 + max / 2) / max);
    return true;
  }
  uint8_t Of(uint32_t pixel) const { return scale[(pixel >> shift) & max]; }
};

struct BmpInfo {
  bool core = false;          // OS/2 1.x: 12-byte header, 3-byte palette entries
  uint32_t headerSize = 0;
  int64_t dataOffset = 0;
  int width = 0, height = 0;
  bool topDown = false;
  int bpp = 0;
  uint32_t compression = kRgb;
  uint32_t masks[3] = {};     // red, green, blue
  int64_t paletteOffset = 0;
  int paletteEntries = 0;
  uint32_t imageSize = 0;
  int32_t ppmX = 0, ppmY = 0;
};

int64_t RowBytes(const BmpInfo& b) { return (int64_t(b.width) * b.bpp + 31) / 32 * 4; }
// The last row may lack its padding: some writers stop at the last pixel.
int64_t LastRowBytes(const BmpInfo& b) { return (int64_t(b.width) * b.bpp + 7) / 8; }

const char* ParseHeaders(std::FILE* f, int64_t fileSize, BmpInfo& b) {
  uint8_t h[kFileHeader + kLargestHeader + 16] = {};
  const size_t got = size_t(std::min<int64_t>(fileSize, sizeof h));
  if (fileSize < kFileHeader + int64_t(kCoreHeader) || !ReadAt(f, 0, h, got)) return "header truncated";
  b.dataOffset = U32(h + 10);
  b.headerSize = U32(h + 14);
  if (b.headerSize > kLargestHeader || kFileHeader + int64_t(b.headerSize) > fileSize)
    return "header truncated or unsupported";
  const uint8_t* ih = h + kFileHeader;
  int64_t width = 0, height = 0;
  uint32_t clrUsed = 0;
  int extra = 0;  // bit-field masks stored after a 40-byte header
  if (b.headerSize == kCoreHeader) {
    b.core = true;
    width = U16(ih + 4);
    height = U16(ih + 6);
    b.bpp = U16(ih + 10);
  } else if (b.headerSize == 16 || (b.headerSize >= kInfoHeader && b.headerSize <= kLargestHeader)) {
    // 16 and 64 bytes are OS/2 2.x headers: the Windows fields they share sit
    // at the same places.
    const bool os2v2 = b.headerSize == 16 || b.headerSize == 64;
    width = I32(ih + 4);
    height = I32(ih + 8);
    b.bpp = U16(ih + 14);
    if (b.headerSize >= kInfoHeader) {
      b.compression = U32(ih + 16);
      b.imageSize = U32(ih + 20);
      b.ppmX = I32(ih + 24);
      b.ppmY = I32(ih + 28);
      clrUsed = U32(ih + 32);
    }
    if (os2v2 && b.compression >= kBitFields) return "OS/2 Huffman and RLE24 compression are not supported";
    if (b.compression == kBitFields || b.compression == kAlphaBitFields) {
      if (b.headerSize == kInfoHeader) extra = b.compression == kBitFields ? 12 : 16;
      const uint8_t* m = ih + kInfoHeader;
      b.masks[0] = U32(m), b.masks[1] = U32(m + 4), b.masks[2] = U32(m + 8);
    }
  } else {
    return "unsupported header size";
  }
  if (kFileHeader + int64_t(b.headerSize) + extra > fileSize) return "header truncated";

  if (height < 0) {
    height = -height;
    b.topDown = true;
  }
  if (!Plane::SizeAllowed(int(std::min<int64_t>(width, INT32_MAX)), int(std::min<int64_t>(height, INT32_MAX))))
    return "image size refused";
  b.width = int(width), b.height = int(height);

  const bool paletted = b.bpp == 1 || b.bpp == 4 || b.bpp == 8;
  switch (b.compression) {
    case kRgb:
      if (!paletted && b.bpp != 16 && b.bpp != 24 && b.bpp != 32) return "unsupported bit depth";
      if (b.bpp == 16) b.masks[0] = 0x7C00, b.masks[1] = 0x03E0, b.masks[2] = 0x001F;
      if (b.bpp == 32) b.masks[0] = 0xFF0000, b.masks[1] = 0xFF00, b.masks[2] = 0xFF;
      break;
    case kRle8:
    case kRle4:
      if (b.bpp != (b.compression == kRle8 ? 8 : 4)) return "RLE with a wrong bit depth";
      if (b.topDown) return "top-down RLE";
      break;
    case kBitFields:
    case kAlphaBitFields:
      if (b.bpp != 16 && b.bpp != 32) return "bit fields with a wrong bit depth";
      break;
    default:
      return "unsupported compression";
  }

  b.paletteOffset = kFileHeader + int64_t(b.headerSize) + extra;
  if (paletted) {
    const int entrySize = b.core ? 3 : 4;
    int64_t entries = clrUsed && clrUsed < (1u << b.bpp) ? clrUsed : (1 << b.bpp);
    // Writers that leave out unused entries are told apart by where the pixels start.
    if (b.dataOffset > b.paletteOffset)
      entries = std::min<int64_t>(entries, (b.dataOffset - b.paletteOffset) / entrySize);
    if (b.paletteOffset + entries * entrySize > fileSize) return "palette truncated";
    b.paletteEntries = int(entries);
  }
  if (b.dataOffset < kFileHeader + int64_t(b.headerSize) || b.dataOffset >= fileSize)
    return "pixel data offset outside the file";
  // Uncompressed data is checked whole before the plane is made, so a short
  // file cannot make us allocate for the picture it claims.
  if (b.compression != kRle8 && b.compression != kRle4 &&
      RowBytes(b) * (b.height - 1) + LastRowBytes(b) > fileSize - b.dataOffset)
    return "pixel data truncated";
  return nullptr;
}

// Palette as B, G, R triples; entries the file does not define stay black.
struct Palette {
  uint8_t bgr[256 * 3] = {};
};

bool ReadPalette(std::FILE* f, const BmpInfo& b, Palette& p) {
  const int entrySize = b.core ? 3 : 4;
  uint8_t raw[256 * 4];
  if (!ReadAt(f, b.paletteOffset, raw, size_t(b.paletteEntries) * entrySize)) return false;
  for (int i = 0; i < b.paletteEntries; ++i) std::memcpy(p.bgr + i * 3, raw + i * entrySize, 3);
  return true;
}

void IndexedRow(const uint8_t* src, uint8_t* dst, int width, int bpp, const Palette& p) {
  const int perByte = 8 / bpp, mask = (1 << bpp) - 1;
  for (int x = 0; x < width; ++x, dst += 3) {
    const int shift = 8 - bpp * (x % perByte + 1);
    const uint8_t* c = p.bgr + ((src[x / perByte] >> shift) & mask) * 3;
    dst[0] = c[0], dst[1] = c[1], dst[2] = c[2];
  }
}

void BitFieldRow(const uint8_t* src, uint8_t* dst, int width, int bpp, const Channel* ch) {
  if (bpp == 16) {
    for (int x = 0; x < width; ++x, src += 2, dst += 3) {
      const uint32_t px = U16(src);
      dst[0] = ch[2].Of(px), dst[1] = ch[1].Of(px), dst[2] = ch[0].Of(px);
    }
  } else {
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
      const uint32_t px = U32(src);
      dst[0] = ch[2].Of(px), dst[1] = ch[1].Of(px), dst[2] = ch[0].Of(px);
    }
  }
}

void Bgrx32Row(const uint8_t* src, uint8_t* dst, int width) {
  for (int x = 0; x < width; ++x, src += 4, dst += 3) dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
}

const char* ReadUncompressed(std::FILE* f, const BmpInfo& b, const Palette& pal, PictureTarget& target) {
  const int64_t rowBytes = RowBytes(b), lastRow = LastRowBytes(b);
  if (fseeko(f, off_t(b.dataOffset), SEEK_SET) != 0) return "seek failed";

  if (Plane* plane = target.Whole(); plane && b.bpp == 24 && !b.topDown) {
    // A 24-bit bottom-up file holds the plane's memory, row padding and all:
    // it is read in one go.
    const size_t n = size_t(rowBytes * (b.height - 1) + lastRow);
    if (std::fread(plane->Bits(), 1, n, f) != n) return "read failed";
    if (plane->Padding())
      for (int r = 0; r < b.height; ++r) std::memset(plane->Row(r) + b.width * 3, 0, plane->Padding());
    return nullptr;
  }

  Channel ch[3];
  if (b.bpp == 16 || b.bpp == 32)
    for (int i = 0; i < 3; ++i)
      if (!ch[i].Init(b.masks[i])) return "bit-field masks not contiguous";
  const bool plain32 = b.bpp == 32 && b.masks[0] == 0xFF0000 && b.masks[1] == 0xFF00 && b.masks[2] == 0xFF;
  std::vector<uint8_t> row(size_t(rowBytes), 0);
  for (int i = 0; i < b.height; ++i) {
    const size_t n = size_t(i + 1 < b.height ? rowBytes : lastRow);
    if (std::fread(row.data(), 1, n, f) != n) return "read failed";
    uint8_t* dst = target.Row(b.topDown ? i : b.height - 1 - i);
    if (!dst) return PictureTarget::kStopped;
    if (b.bpp == 24)
      std::memcpy(dst, row.data(), size_t(b.width) * 3);
    else if (b.bpp <= 8)
      IndexedRow(row.data(), dst, b.width, b.bpp, pal);
    else if (plain32)
      Bgrx32Row(row.data(), dst, b.width);
    else
      BitFieldRow(row.data(), dst, b.width, b.bpp, ch);
  }
  return nullptr;
}

// Compressed bytes, counted so that no read goes past the stream.
struct ByteSource {
  std::FILE* file;
  int64_t left;
  int Next() {
    if (left <= 0) return -1;
    --left;
    return getc_unlocked(file);
  }
};

// RLE8 and RLE4, always bottom-up. Pixels past the right edge are dropped
// (some encoders overrun a row); pixels above the top row, or a stream that
// ends before its end-of-bitmap mark with rows still missing, fail the file.
// Pixels the stream skips stay black.
const char* ReadRle(std::FILE* f, int64_t fileSize, const BmpInfo& b, const Palette& pal, PictureTarget& target) {
  int64_t available = fileSize - b.dataOffset;
  if (b.imageSize) available = std::min<int64_t>(available, b.imageSize);
  if (fseeko(f, off_t(b.dataOffset), SEEK_SET) != 0) return "seek failed";
  ByteSource src{f, available};
  const bool rle4 = b.compression == kRle4;
  const int64_t w = b.width, h = b.height;
  int64_t x = 0, y = 0;
  auto put = [&](uint8_t* row, int index) {
    if (x < w) std::memcpy(row + x * 3, pal.bgr + index * 3, 3);
    ++x;
  };
  for (;;) {
    const int count = src.Next(), value = src.Next();
    if (value < 0) return y >= h ? nullptr : "RLE data ends early";
    if (count > 0) {
      if (y >= h) return "RLE data runs past the image";
      uint8_t* row = target.Row(int(h - 1 - y));
      if (!row) return PictureTarget::kStopped;
      for (int i = 0; i < count; ++i) put(row, rle4 ? (i & 1 ? value & 15 : value >> 4) : value);
    } else if (value == 0) {
      x = 0;
      y = std::min(y + 1, h + 1);
    } else if (value == 1) {
      return nullptr;
    } else if (value == 2) {
      const int dx = src.Next(), dy = src.Next();
      if (dy < 0) return "RLE data ends early";
      x = std::min(x + dx, w);
      y = std::min(y + dy, h + 1);
    } else {
      if (y >= h) return "RLE data runs past the image";
      uint8_t* row = target.Row(int(h - 1 - y));
      if (!row) return PictureTarget::kStopped;
      const int bytes = rle4 ? (value + 1) / 2 : value;
      for (int i = 0, pixels = 0; i < bytes; ++i) {
        const int v = src.Next();
        if (v < 0) return "RLE data ends early";
        if (rle4) {
          put(row, v >> 4);
          if (++pixels < value) put(row, v & 15), ++pixels;
        } else {
          put(row, v);
        }
      }
      if (bytes & 1 && src.Next() < 0) return "RLE data ends early";
    }
  }
}

bool ReadBmpRows(std::FILE* f, int64_t fileSize, PictureTarget& target, LoadResult& result) {
  BmpInfo b;
  if (const char* why = ParseHeaders(f, fileSize, b)) {
    result.error = why;
    return false;
  }
  Palette pal;
  if (b.paletteEntries && !ReadPalette(f, b, pal)) {
    result.error = "palette unreadable";
    return false;
  }
  const bool rle = b.compression == kRle8 || b.compression == kRle4;
  const char* why = target.Begin(b.width, b.height, rle ? 0 : (int64_t(b.width) * b.bpp + 31) / 32 * 4, 1);
  if (!why) why = rle ? ReadRle(f, fileSize, b, pal, target) : ReadUncompressed(f, b, pal, target);
  if (why) {
    result.error = why;
    return false;
  }
  FormatParams& p = result.params;
  p.format = Format::Bmp;
  p.bmpOs2 = b.core;
  p.bmpRle = rle;
  p.dpiX = DpiFromPpm(b.ppmX);
  p.dpiY = DpiFromPpm(b.ppmY);
  return true;
}

void Put16(uint8_t*& p, uint32_t v) { *p++ = uint8_t(v), *p++ = uint8_t(v >> 8); }
void Put32(uint8_t*& p, uint32_t v) { Put16(p, v & 0xFFFF), Put16(p, v >> 16); }

// Uncompressed and bottom-up, like the plane: 24 bits for colour, 8 bits
// with a grey palette for a grey plane. RLE is read but never written.
bool WriteBmp(std::FILE* f, const Plane& image, const FormatParams& params, std::string* error) {
  const bool grey = image.PlaneKind() == Plane::Gray8;
  const bool core = params.bmpOs2;
  if (core && (image.Width() > 0xFFFF || image.Height() > 0xFFFF)) {
    *error = "bmp: too large for an OS/2 bitmap";
    return false;
  }
  const uint32_t headerSize = core ? kCoreHeader : kInfoHeader;
  const uint32_t paletteBytes = grey ? 256 * (core ? 3 : 4) : 0;
  const uint32_t offset = kFileHeader + headerSize + paletteBytes;
  const uint32_t dataSize = uint32_t(image.ByteSize());  // plane rows are BMP rows

  uint8_t head[kFileHeader + kInfoHeader + 256 * 4];
  uint8_t* p = head;
  *p++ = 'B', *p++ = 'M';
  Put32(p, offset + dataSize);
  Put32(p, 0);
  Put32(p, offset);
  Put32(p, headerSize);
  if (core) {
    Put16(p, uint32_t(image.Width()));
    Put16(p, uint32_t(image.Height()));
    Put16(p, 1);
    Put16(p, grey ? 8 : 24);
  } else {
    Put32(p, uint32_t(image.Width()));
    Put32(p, uint32_t(image.Height()));
    Put16(p, 1);
    Put16(p, grey ? 8 : 24);
    Put32(p, kRgb);
    Put32(p, dataSize);
    Put32(p, PpmFromDpi(params.dpiX));
    Put32(p, PpmFromDpi(params.dpiY));
    Put32(p, grey ? 256 : 0);
    Put32(p, 0);
  }
  if (grey)
    for (int i = 0; i < 256; ++i) {
      *p++ = uint8_t(i), *p++ = uint8_t(i), *p++ = uint8_t(i);
      if (!core) *p++ = 0;
    }
  bool ok = std::fwrite(head, 1, size_t(p - head), f) == size_t(p - head);
  if (image.Padding() == 0) {
    ok = ok && std::fwrite(image.Bits(), 1, image.ByteSize(), f) == image.ByteSize();
  } else {
    // Padding goes out as zeros whatever the plane holds there.
    static const uint8_t zeros[4] = {};
    const size_t rowBytes = size_t(image.Width()) * image.BytesPerPixel();
    for (int r = 0; ok && r < image.Height(); ++r)
      ok = std::fwrite(image.Row(r), 1, rowBytes, f) == rowBytes &&
           std::fwrite(zeros, 1, size_t(image.Padding()), f) == size_t(image.Padding());
  }
  if (!ok) *error = "bmp: write failed";
  return ok;
}

}  // namespace

const Codec kBmpCodec{Format::Bmp, "bmp", kBmpExtensions, SniffBmp, ReadIntoPlane<ReadBmpRows>, WriteBmp,
                      nullptr, nullptr, nullptr, nullptr, ReadBmpRows};

}  // namespace imagefile
