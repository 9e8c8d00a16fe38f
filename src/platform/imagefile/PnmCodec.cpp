// The portable maps (bitmap, greymap, pixmap; P1 to P6), read and written by
// our own code. Reading takes the text and binary forms, comments, and any
// maxval up to 65535, scaled to 8 bits; a text sample above maxval fails the
// file. Writing chooses the form by the extension: P6 for .ppm and .pxm (PXM
// is the program's name for a pixmap), P5 for .pgm with the program's grey
// weights, P4 for .pbm with levels below 128 black.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/imagefile/Codec.h"

namespace imagefile {
namespace {

const char* const kPpmExtensions[] = {".ppm", ".pnm", nullptr};
const char* const kPxmExtensions[] = {".pxm", nullptr};
const char* const kPgmExtensions[] = {".pgm", nullptr};
const char* const kPbmExtensions[] = {".pbm", nullptr};

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool SniffPnm(const uint8_t* h, size_t size) {
  return size >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '6' && (IsSpace(h[2]) || h[2] == '#');
}
// The other portable-map rows only write: one reader serves them all.
bool SniffNone(const uint8_t*, size_t) { return false; }

// Characters of the file, counted so that nothing reads past its end.
struct TextSource {
  std::FILE* file;
  int64_t left;
  int Get() {
    if (left <= 0) return -1;
    --left;
    return getc_unlocked(file);
  }
  // Skips white space and comments.
  int NextSignificant() {
    for (;;) {
      int c = Get();
      if (c == '#') {
        while (c >= 0 && c != '\n' && c != '\r') c = Get();
        continue;
      }
      if (!IsSpace(c)) return c;
    }
  }
  // A decimal number up to `limit`; -1 when there is none or it is larger.
  // The character after it is consumed (it must be white space, a comment
  // mark or the end).
  int64_t Number(int64_t limit) {
    int c = NextSignificant();
    if (c < '0' || c > '9') return -1;
    int64_t v = 0;
    while (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
      if (v > limit) return -1;
      c = Get();
    }
    if (c == '#') {
      while (c >= 0 && c != '\n' && c != '\r') c = Get();
    } else if (c >= 0 && !IsSpace(c)) {
      return -1;
    }
    return v;
  }
};

bool ReadPnmRows(std::FILE* f, int64_t fileSize, PictureTarget& target, LoadResult& result) {
  TextSource src{f, fileSize};
  if (src.Get() != 'P') {
    result.error = "not a portable map";
    return false;
  }
  const int kind = src.Get() - '0';
  if (kind < 1 || kind > 6) {
    result.error = "not a portable map";
    return false;
  }
  const bool bitmap = kind == 1 || kind == 4, colour = kind == 3 || kind == 6, text = kind <= 3;
  const int64_t width = src.Number(Plane::kMaxSide), height = src.Number(Plane::kMaxSide);
  const int64_t maxval = bitmap ? 1 : src.Number(65535);
  if (width <= 0 || height <= 0 || maxval <= 0) {
    result.error = "header malformed";
    return false;
  }
  if (!Plane::SizeAllowed(int(width), int(height))) {
    result.error = "image size refused";
    return false;
  }
  const int channels = colour ? 3 : 1;
  const int sampleBytes = maxval > 255 ? 2 : 1;
  const int64_t samples = width * height * channels;
  // Text samples take at least a digit and a separator each (a P1 pixel at
  // least its digit); binary data must all be there.
  const int64_t rowBytes = bitmap ? (width + 7) / 8 : width * channels * sampleBytes;
  const int64_t needed = text ? (kind == 1 ? samples : samples * 2 - 1) : rowBytes * height;
  if (needed > src.left) {
    result.error = "pixel data truncated";
    return false;
  }
  if (const char* why = target.Begin(width, height, rowBytes + width * channels, 1)) {
    result.error = why;
    return false;
  }
  // Sample value to 8 bits, rounded; binary values above maxval give 255.
  std::vector<uint8_t> scale(sampleBytes == 2 ? 65536 : 256, 255);
  for (int64_t v = 0; v <= maxval; ++v) scale[size_t(v)] = uint8_t((v * 255 + maxval / 2) / maxval);

  const int w = int(width);
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  std::vector<uint8_t> levels(size_t(width) * channels);
  for (int y = 0; y < int(height); ++y) {
    if (kind == 1) {
      for (int x = 0; x < w; ++x) {
        const int c = src.NextSignificant();
        if (c != '0' && c != '1') {
          result.error = c < 0 ? "pixel data truncated" : "bad bitmap digit";
          return false;
        }
        levels[size_t(x)] = c == '1' ? 0 : 255;
      }
    } else if (text) {
      for (size_t i = 0; i < levels.size(); ++i) {
        const int64_t v = src.Number(maxval);
        if (v < 0) {
          result.error = "sample missing, malformed or above maxval";
          return false;
        }
        levels[i] = scale[size_t(v)];
      }
    } else {
      if (int64_t(row.size()) > src.left || std::fread(row.data(), 1, row.size(), f) != row.size()) {
        result.error = "pixel data truncated";
        return false;
      }
      src.left -= int64_t(row.size());
      const uint8_t* s = row.data();
      if (kind == 4) {
        for (int x = 0; x < w; ++x) levels[size_t(x)] = (s[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
      } else if (sampleBytes == 1) {
        for (size_t i = 0; i < levels.size(); ++i) levels[i] = scale[s[i]];
      } else {
        for (size_t i = 0; i < levels.size(); ++i) levels[i] = scale[size_t(s[2 * i] << 8 | s[2 * i + 1])];
      }
    }
    uint8_t* dst = target.Row(y);
    if (!dst) {
      result.error = PictureTarget::kStopped;
      return false;
    }
    const uint8_t* l = levels.data();
    if (colour)
      for (int x = 0; x < w; ++x, l += 3, dst += 3) dst[0] = l[2], dst[1] = l[1], dst[2] = l[0];
    else
      for (int x = 0; x < w; ++x, dst += 3) dst[0] = dst[1] = dst[2] = l[x];
  }
  result.params.format = bitmap ? Format::Pbm : colour ? Format::Ppm : Format::Pgm;
  return true;
}

// The program's grey weights: 0.11 blue, 0.59 green, 0.30 red.
inline uint8_t GreyOf(const uint8_t* bgr) { return uint8_t((11 * bgr[0] + 59 * bgr[1] + 30 * bgr[2] + 50) / 100); }

bool WriteHeader(std::FILE* f, char kind, const Plane& image, bool withMaxval) {
  return std::fprintf(f, withMaxval ? "P%c\n%d %d\n255\n" : "P%c\n%d %d\n", kind, image.Width(), image.Height()) > 0;
}

bool WritePixmap(std::FILE* f, const Plane& image, const FormatParams&, std::string* error) {
  bool ok = WriteHeader(f, '6', image, true);
  const int w = image.Width();
  std::vector<uint8_t> out(size_t(w) * 3);
  for (int y = 0; ok && y < image.Height(); ++y) {
    const uint8_t* s = image.PictureRow(y);
    uint8_t* d = out.data();
    if (image.PlaneKind() == Plane::Gray8)
      for (int x = 0; x < w; ++x, d += 3) d[0] = d[1] = d[2] = s[x];
    else
      for (int x = 0; x < w; ++x, s += 3, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
    ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  }
  if (!ok) *error = "ppm: write failed";
  return ok;
}

bool WriteGreymap(std::FILE* f, const Plane& image, const FormatParams&, std::string* error) {
  bool ok = WriteHeader(f, '5', image, true);
  const int w = image.Width();
  std::vector<uint8_t> out(static_cast<size_t>(w));
  for (int y = 0; ok && y < image.Height(); ++y) {
    const uint8_t* s = image.PictureRow(y);
    if (image.PlaneKind() == Plane::Gray8)
      std::memcpy(out.data(), s, size_t(w));
    else
      for (int x = 0; x < w; ++x, s += 3) out[size_t(x)] = GreyOf(s);
    ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  }
  if (!ok) *error = "pgm: write failed";
  return ok;
}

bool WriteBitmap(std::FILE* f, const Plane& image, const FormatParams&, std::string* error) {
  bool ok = WriteHeader(f, '4', image, false);
  const int w = image.Width();
  const bool grey = image.PlaneKind() == Plane::Gray8;
  std::vector<uint8_t> out(size_t(w + 7) / 8);
  for (int y = 0; ok && y < image.Height(); ++y) {
    const uint8_t* s = image.PictureRow(y);
    std::fill(out.begin(), out.end(), 0);
    for (int x = 0; x < w; ++x) {
      const uint8_t level = grey ? s[x] : GreyOf(s + 3 * x);
      if (level < 128) out[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
    ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  }
  if (!ok) *error = "pbm: write failed";
  return ok;
}

constexpr auto ReadPnm = ReadIntoPlane<ReadPnmRows>;

}  // namespace

const Codec kPpmCodec{Format::Ppm, "ppm", kPpmExtensions, SniffPnm, ReadPnm, WritePixmap,
                      nullptr, nullptr, nullptr, nullptr, ReadPnmRows};
const Codec kPxmCodec{Format::Pxm, "pxm", kPxmExtensions, SniffNone, ReadPnm, WritePixmap,
                      nullptr, nullptr, nullptr, nullptr, ReadPnmRows};
const Codec kPgmCodec{Format::Pgm, "pgm", kPgmExtensions, SniffNone, ReadPnm, WriteGreymap,
                      nullptr, nullptr, nullptr, nullptr, ReadPnmRows};
const Codec kPbmCodec{Format::Pbm, "pbm", kPbmExtensions, SniffNone, ReadPnm, WriteBitmap,
                      nullptr, nullptr, nullptr, nullptr, ReadPnmRows};

}  // namespace imagefile
