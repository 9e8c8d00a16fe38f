// PCX, Targa, the portable maps, icons and AVI: round trips through our own
// writers, files written by ImageMagick read back pixel for pixel (and ours
// read by ImageMagick), hand-made files in the layouts ImageMagick does not
// write, a video made here with FFmpeg, and damaged files that must fail
// cleanly.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "../HeapPeak.h"
#include "BudgetScope.h"
#include "platform/Plane.h"
#include "platform/imagefile/ImageFile.h"

namespace {

using imagefile::Format;
using imagefile::FormatParams;
using Bytes = std::vector<uint8_t>;

constexpr const char* kConvert = "/usr/bin/convert";
constexpr int kW = 7, kH = 5;

// A picture with every pixel different and values across the whole range.
uint8_t Channel(int x, int y, int c) { return uint8_t(x * 37 + y * 51 + c * 85 + (x * y * 13) % 29); }

std::unique_ptr<Plane> Pattern(int w = kW, int h = kH) {
  auto p = Plane::Create(w, h, Plane::Rgb24);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = p->PictureRow(y);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) row[x * 3 + 2 - c] = Channel(x, y, c);  // c: 0 red, 1 green, 2 blue
  }
  return p;
}

// The picture as top-down R, G, B bytes, as `convert file rgb:-` gives it.
Bytes Rgb(const Plane& p) {
  Bytes out;
  for (int y = 0; y < p.Height(); ++y) {
    const uint8_t* row = p.PictureRow(y);
    for (int x = 0; x < p.Width(); ++x) out.insert(out.end(), {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]});
  }
  return out;
}

uint8_t GreyOf(uint8_t r, uint8_t g, uint8_t b) { return uint8_t((30 * r + 59 * g + 11 * b + 50) / 100); }

// The picture a writer of `format` makes of `rgb`: grey for PGM, black and
// white for PBM.
Bytes AsWritten(const Bytes& rgb, Format format) {
  Bytes out = rgb;
  for (size_t i = 0; i < out.size(); i += 3) {
    uint8_t v = GreyOf(rgb[i], rgb[i + 1], rgb[i + 2]);
    if (format == Format::Pbm) v = v < 128 ? 0 : 255;
    if (format == Format::Pgm || format == Format::Pbm) out[i] = out[i + 1] = out[i + 2] = v;
  }
  return out;
}

// Compares two top-down RGB pictures and names the first pixel that differs.
void ExpectSamePixels(const Bytes& got, const Bytes& want, int w, int tolerance = 0) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (std::abs(int(got[i]) - int(want[i])) > tolerance) {
      const size_t px = i / 3;
      ADD_FAILURE() << "pixel " << px % w << "," << px / w << " channel " << i % 3 << ": got " << int(got[i])
                    << ", want " << int(want[i]);
      return;
    }
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool HaveConvert() { return std::ifstream(kConvert).good(); }

// Runs ImageMagick's convert; the text it writes to its standard output.
Bytes Convert(const std::string& args) {
  Bytes out;
  const std::string command = std::string(kConvert) + " " + args + " 2>/dev/null";
  if (std::FILE* p = popen(command.c_str(), "r")) {
    uint8_t buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.insert(out.end(), buf, buf + n);
    pclose(p);
  }
  return out;
}

class ImageFileMoreTest : public ::testing::Test {
protected:
  std::string Path(const std::string& name) const { return (dir_.path() + "/" + QString::fromStdString(name)).toStdString(); }
  imagefile::LoadResult LoadBytes(const Bytes& bytes, const std::string& name = "bytes") {
    WriteBytes(Path(name), bytes);
    return imagefile::LoadImageFile(Path(name));
  }
  QTemporaryDir dir_;
};

// ---------------------------------------------------------------------------
// Our writers, our readers

struct RoundTrip {
  const char* name;
  Format format;
  int pcxCompression;
  bool tgaRle;
};

TEST_F(ImageFileMoreTest, SaveThenLoadKeepsThePicture) {
  const RoundTrip cases[] = {
      {"plain.pcx", Format::Pcx, 0, false}, {"rle.pcx", Format::Pcx, 1, false}, {"plain.tga", Format::Tga, 0, false},
      {"rle.tga", Format::Tga, 0, true},    {"x.ppm", Format::Ppm, 0, false},   {"x.pxm", Format::Ppm, 0, false},
      {"x.pgm", Format::Pgm, 0, false},     {"x.pbm", Format::Pbm, 0, false},
  };
  // Odd widths test the row padding of planes and PCX scan lines; the large
  // flat picture gives runs longer than one packet.
  for (auto [w, h] : {std::pair{kW, kH}, std::pair{1, 1}, std::pair{300, 3}}) {
    auto image = Pattern(w, h);
    if (w == 300)
      for (int y = 0; y < h; ++y) std::memset(image->PictureRow(y), y * 100, size_t(w) * 3);
    for (const RoundTrip& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " " << w << "x" << h);
      FormatParams params;
      params.pcxCompression = c.pcxCompression;
      params.tgaRle = c.tgaRle;
      std::string error;
      ASSERT_TRUE(imagefile::SaveImageFile(Path(c.name), *image, params, &error)) << error;
      auto loaded = imagefile::LoadImageFile(Path(c.name));
      ASSERT_TRUE(loaded.image) << loaded.error;
      EXPECT_EQ(loaded.params.format, c.format);
      EXPECT_EQ(loaded.params.pcxCompression, c.pcxCompression);
      EXPECT_EQ(loaded.params.tgaRle, c.tgaRle);
      ExpectSamePixels(Rgb(*loaded.image), AsWritten(Rgb(*image), c.format), w);
    }
  }
}

TEST_F(ImageFileMoreTest, GreyPlanesRoundTrip) {
  auto grey = Plane::Create(9, 4, Plane::Gray8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) grey->PictureRow(y)[x] = uint8_t(x * 29 + y * 7);
  for (const char* name : {"g.pcx", "g.tga", "g.ppm", "g.pgm"}) {
    SCOPED_TRACE(name);
    FormatParams params;
    params.pcxCompression = 1;
    ASSERT_TRUE(imagefile::SaveImageFile(Path(name), *grey, params, nullptr));
    auto loaded = imagefile::LoadImageFile(Path(name));
    ASSERT_TRUE(loaded.image) << loaded.error;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 9; ++x) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
        const uint8_t* px = loaded.image->PictureRow(y) + x * 3;
        ASSERT_EQ(px[0], grey->PictureRow(y)[x]);
        ASSERT_EQ(px[1], px[0]);
        ASSERT_EQ(px[2], px[0]);
      }
  }
}

TEST_F(ImageFileMoreTest, PcxVersionIsWrittenAndReadBack) {
  auto image = Pattern();
  for (int version : {1, 3, 5}) {
    FormatParams params;
    params.pcxVersion = version;
    ASSERT_TRUE(imagefile::SaveImageFile(Path("v.pcx"), *image, params, nullptr));
    EXPECT_EQ(ReadBytes(Path("v.pcx"))[1], version);
    auto loaded = imagefile::LoadImageFile(Path("v.pcx"));
    ASSERT_TRUE(loaded.image) << loaded.error;
    EXPECT_EQ(loaded.params.pcxVersion, version);
  }
}

TEST(ImageFileMoreFormat, FromExtension) {
  const std::pair<const char*, Format> cases[] = {
      {"a.pcx", Format::Pcx},   {"a.TGA", Format::Tga},   {"a.targa", Format::Tga}, {"a.vda", Format::Tga},
      {"a.icb", Format::Tga},   {"a.vst", Format::Tga},   {"a.pix", Format::Tga},   {"a.ppm", Format::Ppm},
      {"a.pxm", Format::Pxm},   {"a.pgm", Format::Pgm},   {"a.pbm", Format::Pbm},   {"a.ico", Format::Ico},
      {"a.cur", Format::Ico},   {"a.avi", Format::Avi},
  };
  for (const auto& [path, format] : cases) EXPECT_EQ(imagefile::FormatFromExtension(path), format) << path;
}

TEST_F(ImageFileMoreTest, IconsAndVideosAreNotWritten) {
  auto image = Pattern();
  for (const char* name : {"x.ico", "x.cur", "x.avi"}) {
    std::string error;
    EXPECT_FALSE(imagefile::SaveImageFile(Path(name), *image, {}, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
}

// ---------------------------------------------------------------------------
// ImageMagick as the second, independent codec

struct MagickCase {
  const char* name;     // file written by convert
  const char* options;  // convert options between the source and the file
  Format format;
  bool lossless;        // the file holds the pattern exactly
  int tolerance;
};

TEST_F(ImageFileMoreTest, ReadsFilesWrittenByImageMagick) {
  if (!HaveConvert()) GTEST_SKIP() << kConvert << " is missing: ImageMagick's files cannot be made";
  auto image = Pattern();
  ASSERT_TRUE(imagefile::SaveImageFile(Path("src.ppm"), *image, {}, nullptr));
  // ImageMagick keeps a Targa's origin as a tag and writes its rows in the
  // order it holds them: a flip before a bottom-left file stores the picture
  // the right way up. Its reading is asked to apply the tag (-auto-orient).
  const MagickCase cases[] = {
      {"24.pcx", "-type TrueColor", Format::Pcx, true, 0},
      {"pal.pcx", "-type Palette", Format::Pcx, false, 0},
      {"mono.pcx", "-colorspace Gray -threshold 50% -type Bilevel", Format::Pcx, false, 0},
      {"24.tga", "-flip -orient BottomLeft -type TrueColor", Format::Tga, true, 0},
      {"rle.tga", "-flip -orient BottomLeft -type TrueColor -compress RLE", Format::Tga, true, 0},
      {"top.tga", "-orient TopLeft -type TrueColor", Format::Tga, true, 0},
      {"toprle.tga", "-orient TopLeft -type TrueColor -compress RLE", Format::Tga, true, 0},
      {"pal.tga", "-flip -orient BottomLeft -type Palette", Format::Tga, false, 0},
      {"palrle.tga", "-orient TopLeft -type Palette -compress RLE", Format::Tga, false, 0},
      {"grey.tga", "-flip -orient BottomLeft -colorspace Gray -type Grayscale", Format::Tga, false, 0},
      {"32.tga", "-flip -orient BottomLeft -type TrueColorAlpha", Format::Tga, true, 0},
      {"p6.ppm", "", Format::Ppm, true, 0},
      {"p3.ppm", "-compress none", Format::Ppm, true, 0},
      {"p6-16.ppm", "-depth 16", Format::Ppm, true, 0},
      {"p3-16.ppm", "-depth 16 -compress none", Format::Ppm, true, 0},
      {"p5.pgm", "-colorspace Gray", Format::Pgm, false, 0},
      {"p2.pgm", "-colorspace Gray -compress none", Format::Pgm, false, 0},
      // 16-bit levels that are not multiples of 257 round either way to 8 bits.
      {"p5-16.pgm", "-colorspace Gray -depth 16", Format::Pgm, false, 1},
      {"p4.pbm", "-colorspace Gray -threshold 50%", Format::Pbm, false, 0},
      {"p1.pbm", "-colorspace Gray -threshold 50% -compress none", Format::Pbm, false, 0},
  };
  for (const MagickCase& c : cases) {
    SCOPED_TRACE(c.name);
    Convert(Path("src.ppm") + " " + c.options + " " + Path(c.name));
    const Bytes reference = Convert(Path(c.name) + " -auto-orient -depth 8 rgb:-");
    ASSERT_EQ(reference.size(), size_t(kW * kH * 3)) << "convert could not make or read the file";
    // ImageMagick's own reading is the reference; a lossless fixture must
    // also hold the pattern, or the fixture itself went wrong.
    if (c.lossless) ExpectSamePixels(reference, Rgb(*image), kW);
    auto loaded = imagefile::LoadImageFile(Path(c.name));
    ASSERT_TRUE(loaded.image) << loaded.error;
    EXPECT_EQ(loaded.params.format, c.format);
    ExpectSamePixels(Rgb(*loaded.image), reference, kW, c.tolerance);
  }
}

TEST_F(ImageFileMoreTest, ImageMagickReadsOurFiles) {
  if (!HaveConvert()) GTEST_SKIP() << kConvert << " is missing: our files cannot be checked by ImageMagick";
  auto image = Pattern();
  const RoundTrip cases[] = {
      {"o-plain.pcx", Format::Pcx, 0, false}, {"o-rle.pcx", Format::Pcx, 1, false},
      {"o-plain.tga", Format::Tga, 0, false}, {"o-rle.tga", Format::Tga, 0, true},
      {"o.ppm", Format::Ppm, 0, false},       {"o.pxm", Format::Ppm, 0, false},
      {"o.pgm", Format::Pgm, 0, false},       {"o.pbm", Format::Pbm, 0, false},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    FormatParams params;
    params.pcxCompression = c.pcxCompression;
    params.tgaRle = c.tgaRle;
    ASSERT_TRUE(imagefile::SaveImageFile(Path(c.name), *image, params, nullptr));
    // ImageMagick does not know the .pxm name: it is told the file is a pixmap.
    const std::string source = std::string(c.name).ends_with(".pxm") ? "ppm:" + Path(c.name) : Path(c.name);
    ExpectSamePixels(Convert(source + " -auto-orient -depth 8 rgb:-"), AsWritten(Rgb(*image), c.format), kW);
  }
}

TEST_F(ImageFileMoreTest, IconsTakeTheLargestPictureOverWhite) {
  if (!HaveConvert()) GTEST_SKIP() << kConvert << " is missing: no icon can be made";
  // A half-transparent red square with an opaque blue corner pixel.
  QImage big(32, 32, QImage::Format_ARGB32);
  big.fill(qRgba(255, 0, 0, 128));
  big.setPixel(0, 0, qRgba(0, 0, 255, 255));
  ASSERT_TRUE(big.save(QString::fromStdString(Path("big.png"))));
  Convert(Path("big.png") + " -define icon:auto-resize=16,32 " + Path("x.ico"));
  for (const char* name : {"x.ico", "x.cur"}) {
    SCOPED_TRACE(name);
    Bytes ico = ReadBytes(Path("x.ico"));
    ASSERT_GT(ico.size(), 6u);
    ico[2] = name[2] == 'c' ? 2 : 1;
    auto loaded = LoadBytes(ico, name);
    ASSERT_TRUE(loaded.image) << loaded.error;
    EXPECT_EQ(loaded.params.format, name[2] == 'c' ? Format::Cur : Format::Ico);
    ASSERT_EQ(loaded.image->Width(), 32);
    ASSERT_EQ(loaded.image->Height(), 32);
    const uint8_t* corner = loaded.image->PictureRow(0);
    EXPECT_EQ(corner[0], 255);  // blue, opaque
    EXPECT_EQ(corner[2], 0);
    const uint8_t* px = loaded.image->PictureRow(20) + 20 * 3;
    EXPECT_NEAR(px[2], 255, 1);  // red over white stays red
    EXPECT_NEAR(px[1], 127, 2);  // green and blue from the white behind
    EXPECT_NEAR(px[0], 127, 2);
  }
}

// ---------------------------------------------------------------------------
// Layouts written by hand

Bytes TgaHeader(int type, int w, int h, int bpp, int descriptor, int cmapLength = 0, int entryBits = 0) {
  Bytes b(18, 0);
  b[1] = cmapLength ? 1 : 0;
  b[2] = uint8_t(type);
  b[5] = uint8_t(cmapLength), b[6] = uint8_t(cmapLength >> 8);
  b[7] = uint8_t(entryBits);
  b[12] = uint8_t(w), b[13] = uint8_t(w >> 8);
  b[14] = uint8_t(h), b[15] = uint8_t(h >> 8);
  b[16] = uint8_t(bpp);
  b[17] = uint8_t(descriptor);
  return b;
}

// Top-left and right-to-left origins, 16-bit pixels, and an RLE colour map
// whose runs cross rows and whose last run goes past the picture.
TEST_F(ImageFileMoreTest, TargaOriginsDepthsAndRuns) {
  {
    SCOPED_TRACE("24-bit top-left, right to left");
    Bytes b = TgaHeader(2, 3, 2, 24, 0x30);
    // File rows top first, pixels right first; pixel value = its picture position.
    for (int y = 0; y < 2; ++y)
      for (int x = 2; x >= 0; --x) b.insert(b.end(), {uint8_t(x), uint8_t(y), uint8_t(10 * x + y)});
    auto loaded = LoadBytes(b, "o.tga");
    ASSERT_TRUE(loaded.image) << loaded.error;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
        const uint8_t* px = loaded.image->PictureRow(y) + x * 3;
        EXPECT_EQ(px[0], x);
        EXPECT_EQ(px[1], y);
        EXPECT_EQ(px[2], 10 * x + y);
      }
  }
  {
    SCOPED_TRACE("16-bit bottom-left");
    Bytes b = TgaHeader(2, 2, 1, 16, 0);
    b.insert(b.end(), {0x1F, 0x00, 0x00, 0x7C});  // pure blue, pure red
    auto loaded = LoadBytes(b, "s.tga");
    ASSERT_TRUE(loaded.image) << loaded.error;
    const uint8_t* px = loaded.image->PictureRow(0);
    EXPECT_EQ(Bytes(px, px + 6), (Bytes{255, 0, 0, 0, 0, 255}));
  }
  {
    SCOPED_TRACE("RLE colour map, top-left");
    Bytes b = TgaHeader(9, 3, 2, 8, 0x20, 2, 24);
    b.insert(b.end(), {10, 20, 30, 40, 50, 60});  // two entries, B G R
    b.insert(b.end(), {0x83, 1});                 // 4 pixels of entry 1: crosses into row 2
    b.insert(b.end(), {0x00, 0});                 // raw: entry 0
    b.insert(b.end(), {0x85, 1});                 // a run of 6 of which the picture takes 1
    b.insert(b.end(), {0xFF, 0});                 // a packet the picture never reaches
    auto loaded = LoadBytes(b, "r.tga");
    ASSERT_TRUE(loaded.image) << loaded.error;
    const int want[2][3] = {{1, 1, 1}, {1, 0, 1}};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
        EXPECT_EQ(loaded.image->PictureRow(y)[x * 3], want[y][x] ? 40 : 10);
      }
  }
}

Bytes PcxHeader(int version, int rle, int bpp, int planes, int w, int h, int bytesPerLine) {
  Bytes b(128, 0);
  b[0] = 0x0A, b[1] = uint8_t(version), b[2] = uint8_t(rle), b[3] = uint8_t(bpp);
  b[8] = uint8_t(w - 1), b[9] = uint8_t((w - 1) >> 8);
  b[10] = uint8_t(h - 1), b[11] = uint8_t((h - 1) >> 8);
  b[65] = uint8_t(planes);
  b[66] = uint8_t(bytesPerLine), b[67] = uint8_t(bytesPerLine >> 8);
  return b;
}

// 16-colour EGA pictures in four 1-bit planes with the header palette, and
// version 3's default palette; a run that crosses scan lines and one that
// runs past the picture.
TEST_F(ImageFileMoreTest, PcxPlanarEgaAndRuns) {
  for (int version : {2, 3}) {
    SCOPED_TRACE(testing::Message() << "version " << version);
    Bytes b = PcxHeader(version, 1, 1, 4, 8, 2, 1);
    for (int i = 0; i < 16; ++i) b[16 + i * 3] = uint8_t(i * 16), b[17 + i * 3] = uint8_t(255 - i), b[18 + i * 3] = 7;
    // Row 0 planes 0xFF, 0x00, 0xFF, 0xFF (index 0b1101 = 13), row 1 all
    // 0xFF (index 15): a literal 0xFF (as a run of one), a literal zero, a
    // run of six over row 0's last two planes and all of row 1, then a run
    // going past the end.
    b.insert(b.end(), {0xC1, 0xFF, 0x00, 0xC6, 0xFF, 0xC9, 0xFF});
    auto loaded = LoadBytes(b, "e.pcx");
    ASSERT_TRUE(loaded.image) << loaded.error;
    const int index[2] = {13, 15};
    for (int y = 0; y < 2; ++y) {
      SCOPED_TRACE(testing::Message() << "row " << y);
      const uint8_t* px = loaded.image->PictureRow(y) + 5 * 3;
      const int i = index[y];
      if (version == 2) {
        EXPECT_EQ(px[2], i * 16);
        EXPECT_EQ(px[1], 255 - i);
        EXPECT_EQ(px[0], 7);
      } else {
        // EGA 13 is light magenta (255, 85, 255), 15 white.
        EXPECT_EQ(px[2], 255);
        EXPECT_EQ(px[1], i == 15 ? 255 : 85);
        EXPECT_EQ(px[0], 255);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Hostile and damaged files

// Small valid files of every format we write, as fixtures to cut and garble.
std::vector<std::pair<std::string, Bytes>> Fixtures(const std::string& dir) {
  std::vector<std::pair<std::string, Bytes>> out;
  auto image = Pattern();
  for (auto [name, rle] : {std::pair{"f.pcx", 0}, std::pair{"fr.pcx", 1}, std::pair{"f.tga", 0}, std::pair{"fr.tga", 1},
                           std::pair{"f.ppm", 0}, std::pair{"f.pgm", 0}, std::pair{"f.pbm", 0}}) {
    FormatParams params;
    params.pcxCompression = rle;
    params.tgaRle = rle;
    const std::string path = dir + "/" + name;
    if (imagefile::SaveImageFile(path, *image, params, nullptr)) out.emplace_back(name, ReadBytes(path));
  }
  return out;
}

TEST_F(ImageFileMoreTest, EveryCutOfAFileFails) {
  const auto fixtures = Fixtures(dir_.path().toStdString());
  ASSERT_EQ(fixtures.size(), 7u);
  for (const auto& [name, bytes] : fixtures)
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << name << " cut at " << cut << " of " << bytes.size());
      auto loaded = LoadBytes(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)), name);
      EXPECT_FALSE(loaded.image);
      EXPECT_FALSE(loaded.error.empty());
    }
}

TEST_F(ImageFileMoreTest, DamagedAndRandomBytesNeverCrash) {
  std::mt19937 rng(5);
  const auto fixtures = Fixtures(dir_.path().toStdString());
  for (const auto& [name, bytes] : fixtures)
    for (int round = 0; round < 200; ++round) {
      SCOPED_TRACE(testing::Message() << name << " round " << round);
      Bytes bad = bytes;
      for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] = uint8_t(rng());
      auto loaded = LoadBytes(bad, name);
      EXPECT_EQ(!loaded.image, !loaded.error.empty());
    }
  const Bytes prefixes[] = {{0x0A, 5, 1, 8}, {'P', '6', ' '}, {'P', '3', '\n'}, {0, 0, 1, 0, 1, 0},
                            {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, TgaHeader(10, 50, 50, 24, 0)};
  for (size_t i = 0; i < std::size(prefixes); ++i)
    for (size_t size : {size_t(20), size_t(300), size_t(5000)}) {
      SCOPED_TRACE(testing::Message() << "prefix " << i << " size " << size);
      Bytes bytes = prefixes[i];
      while (bytes.size() < size) bytes.push_back(uint8_t(rng()));
      auto loaded = LoadBytes(bytes, "garbage");
      EXPECT_EQ(!loaded.image, !loaded.error.empty());
    }
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST_F(ImageFileMoreTest, PortableMapHeadersAndSamplesAreChecked) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool loads;
  };
  Bytes hugeBinary = Text("P6\n30000 30000\n255\n");
  hugeBinary.resize(hugeBinary.size() + 1000, 7);
  const Case cases[] = {
      {"huge binary", hugeBinary, false},
      {"huge text", Text("P3 30000 30000 255 1 2 3 4 5 6"), false},
      {"side over the limit", Text("P5 40000 1 255 " + std::string(40000, '1')), false},
      {"side overflowing", Text("P5 99999999999999999999 1 255 x"), false},
      {"text above maxval", Text("P2 2 1 100 50 101\n"), false},
      {"maxval zero", Text("P5 1 1 0 \x01"), false},
      {"maxval over 65535", Text("P5 1 1 65536 \x01\x01"), false},
      {"bad bitmap digit", Text("P1 2 1 0 2\n"), false},
      {"letters in a sample", Text("P2 2 1 255 1 x\n"), false},
      {"16-bit sample above maxval", Text("P5 1 1 300 \xff\xff"), true},
      {"comments everywhere", Text("P2 # a\n2 # b\n1\n# c\n100 # d\n100 50\n"), true},
      {"bitmap digits run together", Text("P1 3 1\n101"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = LoadBytes(c.bytes, "p.pnm");
    EXPECT_EQ(bool(loaded.image), c.loads) << loaded.error;
  }
  auto loaded = LoadBytes(Text("P2 # a\n2 # b\n1\n# c\n100 # d\n100 50\n"));
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.image->PictureRow(0)[0], 255);
  EXPECT_EQ(loaded.image->PictureRow(0)[3], 128);  // 50 of 100, rounded
}

TEST_F(ImageFileMoreTest, ClaimedSizesBeyondTheFileFailEarly) {
  // Each header claims a large picture that the few bytes after it cannot
  // hold, even run-length encoded; none may allocate it.
  Bytes pcx = PcxHeader(5, 1, 8, 3, 30000, 30000, 30000);
  pcx.resize(pcx.size() + 100, 0xC1);
  Bytes tga = TgaHeader(10, 30000, 30000, 24, 0);
  tga.resize(tga.size() + 100, 0xFF);
  Bytes thinPcx = PcxHeader(5, 0, 8, 1, 100, 1, 10);  // scan line shorter than the width
  thinPcx.resize(thinPcx.size() + 2000, 0);
  for (const auto& [name, bytes] : {std::pair{"big.pcx", pcx}, std::pair{"big.tga", tga}, std::pair{"thin.pcx", thinPcx}}) {
    SCOPED_TRACE(name);
    auto loaded = LoadBytes(bytes, name);
    EXPECT_FALSE(loaded.image);
    EXPECT_FALSE(loaded.error.empty());
  }
}

// ---------------------------------------------------------------------------
// Video

// Writes `frames` frames of `w` x `h` pictures at 10 frames a second into an
// AVI through FFmpeg's own muxer: uncompressed BGR, each frame brighter
// than the one before, or as ZMBV (deflated differences from frame to
// frame), all frames alike, so that each after the first takes a few bytes.
bool WriteAvi(const std::string& path, int w, int h, int frames, std::string* why,
              AVCodecID codecId = AV_CODEC_ID_RAWVIDEO) {
  AVFormatContext* fmt = nullptr;
  if (avformat_alloc_output_context2(&fmt, nullptr, "avi", path.c_str()) < 0) return *why = "no avi muxer", false;
  const AVCodec* codec = avcodec_find_encoder(codecId);
  if (!codec) return avformat_free_context(fmt), *why = "no such encoder", false;
  const int pixelBytes = codecId == AV_CODEC_ID_RAWVIDEO ? 3 : 4;
  AVStream* st = avformat_new_stream(fmt, nullptr);
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  enc->width = w, enc->height = h, enc->pix_fmt = pixelBytes == 3 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
  enc->time_base = {1, 10};
  st->time_base = enc->time_base;
  bool ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, enc) >= 0 &&
            avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0;
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  frame->width = w, frame->height = h, frame->format = AV_PIX_FMT_BGR24;
  ok = ok && av_frame_get_buffer(frame, 0) >= 0;
  for (int i = 0; ok && i <= frames; ++i) {
    if (i < frames) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c)
            frame->data[0][y * frame->linesize[0] + x * pixelBytes + c] =
                uint8_t(Channel(x, y, 2 - c) + (pixelBytes == 3 ? i * 40 : 0));
      frame->pts = i;
    }
    ok = avcodec_send_frame(enc, i < frames ? frame : nullptr) >= 0;
    while (ok && avcodec_receive_packet(enc, pkt) == 0) {
      av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      ok = av_interleaved_write_frame(fmt, pkt) >= 0;
    }
  }
  ok = ok && av_write_trailer(fmt) >= 0;
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&enc);
  if (fmt->pb) avio_closep(&fmt->pb);
  avformat_free_context(fmt);
  if (!ok) *why = "writing failed";
  return ok;
}

TEST_F(ImageFileMoreTest, AviGivesItsFirstFrameAndAllFramesWithTimes) {
  std::string why;
  ASSERT_TRUE(WriteAvi(Path("v.avi"), kW, kH, 3, &why)) << why;
  auto loaded = imagefile::LoadImageFile(Path("v.avi"));
  ASSERT_TRUE(loaded.image) << loaded.error;
  EXPECT_EQ(loaded.params.format, Format::Avi);
  ExpectSamePixels(Rgb(*loaded.image), Rgb(*Pattern()), kW);

  std::vector<imagefile::VideoFrame> frames;
  imagefile::FramesRead read;
  ASSERT_TRUE(imagefile::LoadAviFrames(Path("v.avi"), frames, &why, 100, &read)) << why;
  EXPECT_EQ(read.limit, imagefile::FrameLimit::None);
  EXPECT_EQ(read.total, 3u);
  ASSERT_EQ(frames.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    EXPECT_EQ(frames[size_t(i)].startMs, 100 * i);
    EXPECT_EQ(frames[size_t(i)].durationMs, 100);
    const uint8_t* px = frames[size_t(i)].image->PictureRow(2) + 4 * 3;
    EXPECT_EQ(px[2], uint8_t(Channel(4, 2, 0) + i * 40));
  }
  ASSERT_TRUE(imagefile::LoadAviFrames(Path("v.avi"), frames, &why, 2, &read));
  EXPECT_EQ(read.limit, imagefile::FrameLimit::Count);
  EXPECT_EQ(read.total, 3u);
  EXPECT_EQ(frames.size(), 2u);

  // Cut files fail or give a frame, never crash.
  const Bytes bytes = ReadBytes(Path("v.avi"));
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut);
    auto cutLoad = LoadBytes(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)), "cut.avi");
    EXPECT_EQ(!cutLoad.image, !cutLoad.error.empty());
  }
  EXPECT_FALSE(imagefile::LoadAviFrames(Path("nothing.avi"), frames, &why));
}

// A video's frames are read as far as the budget goes beside the decoder's
// own pictures: a few kilobytes of ZMBV stand for 200 frames of 120 KB.
TEST_F(ImageFileMoreTest, AviFramesStopAtTheBudgetAndCountTheRest) {
  std::string why;
  ASSERT_TRUE(WriteAvi(Path("long.avi"), 200, 200, 200, &why, AV_CODEC_ID_ZMBV)) << why;
  const int64_t frameBytes = Plane::BytesFor(200, 200);
  struct Case {
    int64_t budget;
    size_t maxFrames;
    imagefile::FrameLimit limit;
  } cases[] = {
      {int64_t(1) << 20, imagefile::kMaxFrames, imagefile::FrameLimit::Memory},
      {int64_t(16) << 20, 5, imagefile::FrameLimit::Count},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "budget " << c.budget << ", at most " << c.maxFrames << " frames");
    BudgetScope budget(c.budget);
    std::vector<imagefile::VideoFrame> frames;
    imagefile::FramesRead read;
    ASSERT_TRUE(imagefile::LoadAviFrames(Path("long.avi"), frames, &why, c.maxFrames, &read)) << why;
    EXPECT_EQ(read.total, 200u);
    EXPECT_EQ(read.limit, c.limit);
    ASSERT_FALSE(frames.empty());
    EXPECT_LE(frames.size(), c.maxFrames);
    EXPECT_LE(int64_t(frames.size()) * frameBytes, c.budget);
    EXPECT_LE(budget.Peak(), c.budget);
    EXPECT_EQ(frames.back().startMs, 100 * int64_t(frames.size() - 1)) << "the first frames, in order";
  }
  // Not one frame fits: nothing is decoded into a plane.
  BudgetScope budget(frameBytes);
  std::vector<imagefile::VideoFrame> frames;
  imagefile::FramesRead read;
  EXPECT_FALSE(imagefile::LoadAviFrames(Path("long.avi"), frames, &why, imagefile::kMaxFrames, &read));
  EXPECT_FALSE(imagefile::LoadImageFile(Path("long.avi")).image);
  EXPECT_EQ(budget.Peak(), 0);
}

// A chunk that states a length far past the file (a stream name of 1.6 GB
// in 340 bytes): the video reader allocates none of it.
TEST_F(ImageFileMoreTest, AviChunksStatingHugeLengthsAreNotAllocated) {
  const unsigned char bytes[] = {
      0x52, 0x49, 0x46, 0x46, 0x8e, 0x16, 0x00, 0x00, 0x41, 0x56, 0x49, 0x20,
      0x4c, 0x49, 0x53, 0x54, 0x94, 0x10, 0x00, 0x00, 0x73, 0x74, 0x72, 0x6c,
      0x73, 0x74, 0x72, 0x68, 0x39, 0x00, 0x00, 0x00, 0x76, 0x69, 0x64, 0x73,
      0x00, 0x00, 0x00, 0x00, 0xe8, 0xe8, 0xe8, 0xe8, 0xe8, 0x00, 0x00, 0x00,
      0x00, 0x00, 0xe8, 0xe8, 0xe8, 0xe8, 0xe8, 0xe8, 0xe8, 0xe8, 0xe8, 0x00,
      0xff, 0xff, 0xff, 0xff, 0x0f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x4c, 0x49, 0x55, 0x54, 0x94, 0xc9, 0x00,
      0x00, 0x73, 0x74, 0x72, 0x6c, 0x73, 0x74, 0x72, 0x68, 0x38, 0x00, 0x00,
      0x00, 0x76, 0x69, 0x64, 0x73, 0x00, 0x6f, 0xda, 0x0a, 0x00, 0x20, 0x60,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xcb, 0x00, 0x00, 0x01, 0x4d, 0x65,
      0x6d, 0x46, 0x72, 0x65, 0x65, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
      0x00, 0x18, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x73, 0x74, 0x72,
      0x6e, 0x6f, 0x72, 0x6d, 0x61, 0x6c, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,
      0x00, 0xfe, 0xff, 0xff, 0xff, 0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x30, 0x30, 0x00, 0x00, 0x52, 0x49, 0x46, 0x46, 0x8e,
      0x16, 0x00, 0x00, 0x41, 0x56, 0x00, 0x64, 0x63, 0x10, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x30, 0x30, 0x00, 0x00, 0x52, 0x49, 0x46, 0x46, 0x8e,
      0x16, 0x00, 0x00, 0x41, 0x56, 0x00, 0x64, 0x63, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x18, 0x00,
      0x00, 0x00, 0x30, 0x30, 0x64, 0x63, 0x10, 0x00, 0x00, 0x00, 0x46, 0x46,
      0x46, 0x73, 0x6b, 0x69, 0x70, 0x5f, 0x63, 0x6c, 0x46, 0x46, 0x6d, 0x61,
      0x78, 0x5f, 0x70, 0x72, 0x6f, 0x62, 0x65, 0x5f, 0x66, 0x6f, 0x00, 0x00,
      0x00, 0x30, 0x30, 0x66, 0x63, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x73,
      0x65, 0x6c, 0x69, 0x6e, 0x75, 0x41, 0x78, 0x66, 0x73, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x72, 0x6d, 0x00, 0x00, 0xff,
      0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x73,
      0x00, 0x94, 0x00, 0x10
  };
  {
    std::ofstream out(Path("name.avi"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  BudgetScope budget(int64_t(16) << 20);
  HeapPeak heap;
  std::vector<imagefile::VideoFrame> frames;
  std::string why;
  imagefile::LoadAviFrames(Path("name.avi"), frames, &why);
  imagefile::LoadImageFile(Path("name.avi"));
  EXPECT_LT(heap.Peak(), int64_t(64) << 20);
}

// Every reader refuses a picture whose plane and working memory pass the
// budget, before it makes the plane.
TEST_F(ImageFileMoreTest, EveryReaderRefusesAPictureBeyondTheBudget) {
  auto picture = Pattern(300, 200);  // a 180,000-byte plane
  const char* const files[] = {"b.bmp", "b.png", "b.jpg", "b.tif", "b.gif", "b.pcx", "b.tga", "b.ppm", "b.pgm"};
  std::string why;
  for (const char* name : files) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(imagefile::SaveImageFile(Path(name), *picture, FormatParams(), &why)) << why;
    {
      BudgetScope budget(150'000);
      const auto loaded = imagefile::LoadImageFile(Path(name));
      EXPECT_FALSE(loaded.image);
      EXPECT_FALSE(loaded.error.empty());
      EXPECT_EQ(budget.Peak(), 0);
    }
    BudgetScope budget(1 << 20);
    EXPECT_TRUE(imagefile::LoadImageFile(Path(name)).image) << "within the budget it loads";
  }
  ASSERT_TRUE(WriteAvi(Path("b.avi"), 300, 200, 2, &why)) << why;
  BudgetScope budget(150'000);
  EXPECT_FALSE(imagefile::LoadImageFile(Path("b.avi")).image);
  EXPECT_EQ(budget.Peak(), 0);
}

}  // namespace
