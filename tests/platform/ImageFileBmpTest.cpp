// Bitmaps built byte by byte in every layout we read, checked against
// pixels computed here and against Qt's own bitmap decoder; RLE streams
// written by hand; hostile headers and cut files that must fail cleanly.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Plane.h"
#include "platform/imagefile/ImageFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low 16 bits of v little-endian, low byte first: 0x1234 gives 0x34, 0x12.
void Put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
// Two Put16 calls, low half first, so 0x00012345 gives 45 23 01 00 as a bitmap header needs.
void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }

struct Rgb {
  uint8_t r, g, b;
};

struct BmpSpec {
  const char* name;
  // The size alone picks the layout: 12 means 16-bit width and height, 3-byte palette entries and
  // no compression field.
  uint32_t headerSize;  // 12 (OS/2 core), 40, 108 (V4), 124 (V5)
  int bpp;
  uint32_t compression;  // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields
  bool topDown;
  uint32_t masks[3];     // red, green, blue, for bit fields
  // Only where this is true is the file also handed to Qt; otherwise only the pixels computed here
  // are checked.
  bool qtAgrees;         // Qt's decoder gives the same pixels
};

// An odd width makes every depth pad its rows: 13 pixels of 24 bits are 39 bytes, stored as 40.
constexpr int kW = 13, kH = 5;

// One-bit palettes are exact black and white; the others wrap in uint8_t, so entry 7 has red 7 *
// 37 = 259, stored as 3.
Rgb PaletteColour(int i, int bpp) {
  if (bpp == 1) return i ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
  return {uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 73)};
}
// Stays within the palette: for 1 bit it is only ever 0 or 1.
int IndexAt(int x, int y, int bpp) { return (x * 3 + y * 5) % (1 << bpp); }
Rgb ColourAt(int x, int y) { return {uint8_t(x * 19 + y * 7), uint8_t(x * 5 + y * 41), uint8_t(x * y * 13 + 3)}; }

// A field of `mask` holding the top bits of an 8-bit value, and the 8-bit
// value our reader must make of it.
uint32_t Field(uint8_t v, uint32_t mask) {
  // A zero mask puts nothing in the pixel.
  if (!mask) return 0;
  // Assumes a contiguous mask: shift is its lowest set bit, bits its width.
  const int shift = __builtin_ctz(mask), bits = __builtin_popcount(mask);
  // Wide fields repeat the value's top bits below it, so a 10-bit field of 255 is 0x3FC | 0x3 =
  // 0x3FF; narrow ones keep only the top bits, so a 5-bit field of 200 is 25.
  const uint32_t f = bits >= 8 ? (uint32_t(v) << (bits - 8)) | (uint32_t(v) >> (16 - bits)) : v >> (8 - bits);
  return f << shift;
}
// The 8-bit value expected from a field: its top bits scaled to 0..255 with rounding.
uint8_t FromField(uint32_t field, uint32_t mask) {
  int shift = __builtin_ctz(mask), bits = __builtin_popcount(mask);
  // Fields wider than 8 bits are judged by their top 8 bits only.
  if (bits > 8) shift += bits - 8, bits = 8;
  const uint32_t max = (1u << bits) - 1, v = (field >> shift) & max;
  // Rounded scaling: a 5-bit 25 gives (6375 + 15) / 31 = 206, not the 200 it came from, so
  // expectations use this and not ColourAt.
  return uint8_t((v * 255 + max / 2) / max);
}

// Returns the file's bytes and fills `expected` with the B, G, R pixels a correct reader makes of
// them.
Bytes BuildBmp(const BmpSpec& s, Plane& expected) {
  const bool core = s.headerSize == 12;
  const bool fields = s.compression == 3;
  const int entries = s.bpp <= 8 ? 1 << s.bpp : 0;
  const int entrySize = core ? 3 : 4;
  // A 40-byte header with bit fields is followed by three 12-byte masks; V4 and V5 headers hold
  // them inside.
  const int masksAfter = fields && s.headerSize == 40 ? 12 : 0;
  // For an 8-bit file with a 40-byte header: 14 + 40 + 0 + 256 * 4 = 1078.
  const uint32_t offset = 14 + s.headerSize + masksAfter + entries * entrySize;
  // Rows round up to 4 bytes: 13 pixels of 4 bits are 52 bits, giving (52 + 31) / 32 * 4 = 8
  // bytes.
  const int rowBytes = (kW * s.bpp + 31) / 32 * 4;
  Bytes b = {'B', 'M'};
  Put32(b, offset + rowBytes * kH);
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, s.headerSize);
  if (core) {
    // A core header has 16-bit sides and no sign, so a top-down spec still gives a bottom-up core
    // file.
    Put16(b, kW), Put16(b, kH), Put16(b, 1), Put16(b, uint32_t(s.bpp));
  } else {
    // A negative height marks top-down rows; -5 is stored as its two's complement.
    Put32(b, kW), Put32(b, uint32_t(s.topDown ? -kH : kH)), Put16(b, 1), Put16(b, uint32_t(s.bpp));
    // Compression, a zero image size, 2835 pixels per metre on both axes (72 dpi, checked below)
    // and zero colour counts.
    Put32(b, s.compression), Put32(b, 0), Put32(b, 2835), Put32(b, 2835), Put32(b, 0), Put32(b, 0);
    // Masks go after the 40 bytes written so far: as the extra 12 bytes, or at the V4 or V5
    // header's mask position; a plain 24-bit V4 or V5 gets zeros here.
    if (fields || s.headerSize > 40)
      for (uint32_t m : s.masks) Put32(b, m);
    while (b.size() < 14 + s.headerSize) b.push_back(0);
  }
  for (int i = 0; i < entries; ++i) {
    const Rgb c = PaletteColour(i, s.bpp);
    b.push_back(c.b), b.push_back(c.g), b.push_back(c.r);
    // Core palettes have no reserved fourth byte.
    if (!core) b.push_back(0);
  }
  for (int i = 0; i < kH; ++i) {
    // Bottom-up files store the last picture row first.
    const int y = s.topDown ? i : kH - 1 - i;  // picture row of file row i
    Bytes row(size_t(rowBytes), 0);
    uint8_t* out = expected.PictureRow(y);
    for (int x = 0; x < kW; ++x) {
      Rgb c;
      if (s.bpp <= 8) {
        const int index = IndexAt(x, y, s.bpp);
        // Packs indices from the high bits down: at 4 bits pixel 0 takes the high nibble of byte 0
        // and pixel 1 the low one.
        row[size_t(x * s.bpp / 8)] |= uint8_t(index << (8 - s.bpp - x * s.bpp % 8));
        c = PaletteColour(index, s.bpp);
      } else if (s.bpp == 24) {
        c = ColourAt(x, y);
        row[x * 3] = c.b, row[x * 3 + 1] = c.g, row[x * 3 + 2] = c.r;
      } else {
        // 16 and 32 bits pack ColourAt through the masks, but expect only what survives the field
        // widths.
        const Rgb v = ColourAt(x, y);
        const uint32_t* m = s.masks;
        const uint32_t px = Field(v.r, m[0]) | Field(v.g, m[1]) | Field(v.b, m[2]);
        for (int k = 0; k < s.bpp / 8; ++k) row[x * s.bpp / 8 + k] = uint8_t(px >> (8 * k));
        // With no bit fields the top byte of a 32-bit pixel is unused, so a nonzero value there
        // must not change the picture.
        if (s.bpp == 32 && s.compression == 0) row[x * 4 + 3] = 0x80;  // unused byte, ignored
        c = {FromField(px, m[0]), FromField(px, m[1]), FromField(px, m[2])};
      }
      out[x * 3] = c.b, out[x * 3 + 1] = c.g, out[x * 3 + 2] = c.r;
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

// Compares byte by byte and names the first difference, with the channel in the plane's B, G, R
// order.
testing::AssertionResult SamePixels(const Plane& a, const Plane& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return testing::AssertionFailure() << "size differs";
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width() * 3; ++x)
      if (a.PictureRow(y)[x] != b.PictureRow(y)[x])
        return testing::AssertionFailure() << "pixel (" << x / 3 << "," << y << ") channel " << x % 3 << " (B,G,R): "
                                           << int(a.PictureRow(y)[x]) << " vs " << int(b.PictureRow(y)[x]);
  return testing::AssertionSuccess();
}

testing::AssertionResult SameAsQt(const Plane& a, const Bytes& file) {
  // Qt's RGB888 is R, G, B, so our channel 2 - c is compared with Qt's c.
  const QImage q = QImage::fromData(file.data(), int(file.size()), "BMP").convertToFormat(QImage::Format_RGB888);
  if (q.isNull()) return testing::AssertionFailure() << "Qt cannot read it";
  if (q.width() != a.Width() || q.height() != a.Height()) return testing::AssertionFailure() << "Qt size differs";
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      for (int c = 0; c < 3; ++c)
        if (a.PictureRow(y)[x * 3 + 2 - c] != q.constScanLine(y)[x * 3 + c])
          return testing::AssertionFailure() << "pixel (" << x << "," << y << ") channel " << c << " (R,G,B): ours "
                                             << int(a.PictureRow(y)[x * 3 + 2 - c]) << " vs Qt "
                                             << int(q.constScanLine(y)[x * 3 + c]);
  return testing::AssertionSuccess();
}

class ImageFileBmpTest : public testing::Test {
protected:
  // Each call overwrites the same file; the temporary stream closes at the end of the statement,
  // before the load reads it.
  imagefile::LoadResult Load(const Bytes& bytes) {
    const std::string path = dir_.filePath("t.bmp").toStdString();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return imagefile::LoadImageFile(path);
  }
  QTemporaryDir dir_;
};

TEST_F(ImageFileBmpTest, ReadsEveryLayout) {
  const BmpSpec specs[] = {
      {"1-bit", 40, 1, 0, false, {}, true},
      {"1-bit OS/2", 12, 1, 0, false, {}, true},
      {"4-bit", 40, 4, 0, false, {}, true},
      {"8-bit", 40, 8, 0, false, {}, true},
      {"8-bit OS/2", 12, 8, 0, false, {}, true},
      {"8-bit top-down", 40, 8, 0, true, {}, true},
      {"16-bit 555", 40, 16, 0, false, {0x7C00, 0x03E0, 0x001F}, false},
      {"16-bit 565 fields", 40, 16, 3, false, {0xF800, 0x07E0, 0x001F}, false},
      {"16-bit 565 V4 top-down", 108, 16, 3, true, {0xF800, 0x07E0, 0x001F}, false},
      {"24-bit", 40, 24, 0, false, {}, true},
      {"24-bit OS/2", 12, 24, 0, false, {}, true},
      {"24-bit top-down", 40, 24, 0, true, {}, true},
      {"24-bit V4", 108, 24, 0, false, {}, true},
      {"24-bit V5", 124, 24, 0, false, {}, true},
      {"32-bit", 40, 32, 0, false, {0xFF0000, 0xFF00, 0xFF}, true},
      {"32-bit fields V5 reversed", 124, 32, 3, false, {0xFF00, 0xFF0000, 0xFF000000}, false},
      {"32-bit 10-10-10 fields", 40, 32, 3, false, {0x3FF00000, 0x000FFC00, 0x000003FF}, false},
  };
  for (const auto& s : specs) {
    SCOPED_TRACE(s.name);
    auto expected = Plane::Create(kW, kH, Plane::Rgb24);
    const Bytes file = BuildBmp(s, *expected);
    auto loaded = Load(file);
    ASSERT_TRUE(loaded.image) << loaded.error;
    EXPECT_TRUE(SamePixels(*expected, *loaded.image));
    if (s.qtAgrees) {
      EXPECT_TRUE(SameAsQt(*loaded.image, file));
    }
    EXPECT_EQ(loaded.params.format, imagefile::Format::Bmp);
    // Only a 12-byte header marks the file OS/2.
    EXPECT_EQ(loaded.params.bmpOs2, s.headerSize == 12);
    // 2835 pixels per metre is 72 dpi; core headers carry no resolution and give 0.
    EXPECT_EQ(loaded.params.dpiX, s.headerSize == 12 ? 0 : 72);
  }
}

// A 1-bit file opens as 24 bits with its black and white exact, whoever wrote it.
TEST_F(ImageFileBmpTest, OneBitFromQtKeepsBlackAndWhite) {
  QImage mono(19, 7, QImage::Format_Mono);
  // Entry 0 black, entry 1 white, so each set pixel must come back at 255.
  mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 19; ++x) mono.setPixel(x, y, uint((x + 2 * y) % 3 == 0));
  const QString path = dir_.filePath("mono.bmp");
  ASSERT_TRUE(mono.save(path, "BMP"));
  auto loaded = imagefile::LoadImageFile(path.toStdString());
  ASSERT_TRUE(loaded.image) << loaded.error;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 19; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      const uint8_t want = (x + 2 * y) % 3 == 0 ? 255 : 0;
      const uint8_t* px = loaded.image->PictureRow(y) + x * 3;
      EXPECT_EQ(px[0], want);
      EXPECT_EQ(px[1], want);
      EXPECT_EQ(px[2], want);
    }
}

// A bitmap around a hand-written RLE stream: `w` x `h`, palette entry i =
// PaletteColour(i, 8).
Bytes RleBmp(int w, int h, int bpp, const Bytes& stream) {
  const int entries = 1 << bpp;
  const uint32_t offset = 14 + 40 + entries * 4;
  Bytes b = {'B', 'M'};
  Put32(b, offset + uint32_t(stream.size())), Put32(b, 0), Put32(b, offset);
  Put32(b, 40), Put32(b, uint32_t(w)), Put32(b, uint32_t(h)), Put16(b, 1), Put16(b, uint32_t(bpp));
  // Compression 1 is RLE8 and 2 is RLE4; the image size field is the stream's length, and the
  // positive height makes rows bottom-up.
  Put32(b, bpp == 8 ? 1 : 2), Put32(b, uint32_t(stream.size())), Put32(b, 0), Put32(b, 0), Put32(b, 0), Put32(b, 0);
  for (int i = 0; i < entries; ++i) {
    // Palette entries come from the 8-bit formula at both depths, so a digit in the expected rows
    // means the same colour.
    const Rgb c = PaletteColour(i, 8);
    b.push_back(c.b), b.push_back(c.g), b.push_back(c.r), b.push_back(0);
  }
  b.insert(b.end(), stream.begin(), stream.end());
  return b;
}

struct RleCase {
  const char* name;
  int w, h, bpp;
  Bytes stream;
  std::vector<std::string> rows;  // top-down; a digit is a palette index, '.' is untouched (black)
  bool qtAgrees;
};

TEST_F(ImageFileBmpTest, ReadsRle) {
  // Escapes are 0,0 end of line, 0,1 end of bitmap, 0,2,dx,dy delta, and 0,n for n absolute pixels
  // padded to an even byte count. The first stream gives file row 0 (picture row 2) 111 then 234,
  // then 555555, then 77 and 0123.
  const RleCase cases[] = {
      {"RLE8 runs, absolute, end of line",
       6, 3, 8,
       {3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 6, 5, 0, 0, 2, 7, 0, 4, 0, 1, 2, 3, 0, 1},
       {"770123", "555555", "111234"},
       true},
      {"RLE8 delta skips pixels", 6, 4, 8, {3, 1, 0, 0, 0, 2, 2, 2, 2, 4, 0, 1}, {"..44..", "......", "......", "111..."}, false},
      {"RLE8 run past the right edge is clipped", 4, 2, 8, {9, 3, 0, 0, 4, 6, 0, 1}, {"6666", "3333"}, false},
      // Qt leaves the pixels a stream skips in a 4-bit bitmap as its memory
      // happened to hold them: it is compared only where every pixel is written.
      {"RLE4 runs and absolute",
       7, 2, 4,
       {7, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 2, 0x89, 0, 1},
       {"3456789", "1212121"},
       true},
      {"RLE4 end of bitmap leaves the rest black", 7, 2, 4, {7, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 1}, {"34567..", "1212121"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = RleBmp(c.w, c.h, c.bpp, c.stream);
    auto loaded = Load(file);
    ASSERT_TRUE(loaded.image) << loaded.error;
    EXPECT_TRUE(loaded.params.bmpRle);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
        const char ch = c.rows[y][x];
        const Rgb want = ch == '.' ? Rgb{0, 0, 0} : PaletteColour(ch - '0', 8);
        const uint8_t* px = loaded.image->PictureRow(y) + x * 3;
        EXPECT_EQ(px[2], want.r);
        EXPECT_EQ(px[1], want.g);
        EXPECT_EQ(px[0], want.b);
      }
    if (c.qtAgrees) {
      EXPECT_TRUE(SameAsQt(*loaded.image, file));
    }
  }
}

// Bitmaps that must be refused with a reason and without a crash, a hang or
// an allocation for the size they claim.
TEST_F(ImageFileBmpTest, HostileFilesFail) {
  auto scratch = Plane::Create(kW, kH, Plane::Rgb24);
  // A valid 24-bit file whose header fields are overwritten below: width at byte 18, height 22,
  // pixel offset 10, header size 14, depth 28, compression 30.
  const Bytes valid = BuildBmp({"24", 40, 24, 0, false, {}, true}, *scratch);
  auto patched = [&](size_t at, uint32_t v) {
    Bytes b = valid;
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    return b;
  };
  auto patched16 = [&](size_t at, uint16_t v) {
    Bytes b = valid;
    b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
    return b;
  };
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"huge width", patched(18, 40000)},
      {"huge height", patched(22, 0x7FFFFFFF)},
      {"most negative height", patched(22, 0x80000000)},
      {"zero width", patched(18, 0)},
      {"size the file cannot hold", [&] { Bytes b = patched(18, 20000); return Bytes(b.begin(), b.end()); }()},
      {"20000x20000 in a tiny file", [&] {
         Bytes b = patched(18, 20000);
         for (int i = 0; i < 4; ++i) b[22 + i] = uint8_t(20000 >> (8 * i));
         return b;
       }()},
      {"pixel offset past the end", patched(10, uint32_t(valid.size() + 10))},
      {"pixel offset inside the header", patched(10, 20)},
      {"header size absurd", patched(14, 0xFFFFFFF0)},
      {"header size zero", patched(14, 0)},
      {"bit depth 7", patched16(28, 7)},
      {"bit depth 0", patched16(28, 0)},
      {"bit depth 64", patched16(28, 64)},
      {"unknown compression", patched(30, 99)},
      {"RLE8 on 24 bits", patched(30, 1)},
      {"non-contiguous bit fields", [] {
         Bytes b = RleBmp(2, 2, 8, {});
         Bytes f = {'B', 'M'};
         // A 2 x 2 32-bit bit-field file: pixels start after the header and 12 mask bytes, and 16
         // bytes hold the four pixels.
         Put32(f, 14 + 40 + 12 + 16), Put32(f, 0), Put32(f, 14 + 40 + 12);
         Put32(f, 40), Put32(f, 2), Put32(f, 2), Put16(f, 1), Put16(f, 32), Put32(f, 3);
         // Image size, both resolutions and both colour counts, all zero.
         for (int i = 0; i < 5; ++i) Put32(f, 0);
         // The red mask has a gap between its two nibbles.
         Put32(f, 0xF0F000), Put32(f, 0xFF00), Put32(f, 0xFF);
         for (int i = 0; i < 16; ++i) f.push_back(1);
         return f;
       }()},
      {"RLE runs past the image", RleBmp(4, 2, 8, {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 1})},
      {"RLE delta beyond the top, then data", RleBmp(4, 2, 8, {0, 2, 0, 200, 2, 1, 0, 1})},
      {"RLE absolute past the image", RleBmp(4, 1, 8, {0, 0, 0, 4, 1, 2, 3, 4, 0, 1})},
      {"RLE ends without its end mark", RleBmp(4, 3, 8, {4, 1, 0, 0})},
      {"RLE4 on 8 bits", [] {
         Bytes b = RleBmp(4, 2, 8, {4, 1, 0, 1});
         // Byte 30 is compression: RLE4 declared for 8-bit pixels.
         b[30] = 2;
         return b;
       }()},
      {"top-down RLE", [] {
         Bytes b = RleBmp(4, 2, 8, {4, 1, 0, 1});
         // -2 makes the RLE file top-down, which the reader must refuse.
         const uint32_t h = uint32_t(-2);
         for (int i = 0; i < 4; ++i) b[22 + i] = uint8_t(h >> (8 * i));
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = Load(c.file);
    EXPECT_FALSE(loaded.image);
    EXPECT_FALSE(loaded.error.empty());
  }
}

// Every cut of a small file fails, except cuts that only lose the padding of
// the last row (the pixels are all there).
TEST_F(ImageFileBmpTest, EveryCutFails) {
  auto scratch = Plane::Create(kW, kH, Plane::Rgb24);
  struct Case {
    const char* name;
    Bytes file;
    size_t lastPadding;
  };
  // lastPadding is the last row's padding: 13 bytes padded to 16 at 8 bits, 39 to 40 at 24, 26 to
  // 28 at 16, and none for RLE.
  const Case cases[] = {
      {"8-bit", BuildBmp({"8", 40, 8, 0, false, {}, true}, *scratch), 3},
      {"24-bit OS/2", BuildBmp({"24", 12, 24, 0, false, {}, true}, *scratch), 1},
      {"16-bit fields", BuildBmp({"16", 40, 16, 3, false, {0xF800, 0x07E0, 0x001F}, false}, *scratch), 2},
      {"RLE8", RleBmp(6, 3, 8, {3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 6, 5, 0, 0, 2, 7, 0, 4, 0, 1, 2, 3, 0, 1}), 0},
  };
  for (const auto& c : cases)
    for (size_t cut = 0; cut + c.lastPadding < c.file.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << c.name << " cut at " << cut << " of " << c.file.size());
      auto loaded = Load(Bytes(c.file.begin(), c.file.begin() + std::ptrdiff_t(cut)));
      EXPECT_FALSE(loaded.image);
      EXPECT_FALSE(loaded.error.empty());
    }
}

}  // namespace
