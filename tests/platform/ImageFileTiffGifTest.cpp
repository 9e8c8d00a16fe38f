// TIFF and GIF: round trips through every writable TIFF compression and
// through GIF's palette, multi-page and animated files, layouts made with
// libtiff and giflib directly (tiles, CMYK, 16 bits, alpha, disposal
// methods, interlacing) read back against pixels computed here, Qt's
// independent readers and writer, and damaged files that must fail.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "BudgetScope.h"
#include "platform/Plane.h"
#include "platform/imagefile/ImageFile.h"

using imagefile::Format;
using imagefile::FormatParams;
using imagefile::Frame;

namespace {

// Returns an Rgb24 plane of w × h. Each byte is a horizontal ramp over the row's bytes, plus 7 per
// row, plus 0..15 of noise from the seeded generator, so the same seed always gives the same
// picture.
std::unique_ptr<Plane> NoisyPicture(int w, int h, unsigned seed) {
  auto p = Plane::Create(w, h, Plane::Rgb24);
  std::mt19937 rng(seed);
  // Set before the loop, so any byte of the plane the loop does not write holds a known value
  // rather than whatever the allocation left.
  p->Fill(0xCD);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = p->PictureRow(y);
    // Worked example for w = 157, byte x = 300 on row y = 2: 300·255/471 = 162, plus 14, plus
    // noise. The uint8_t cast keeps the value mod 256, so lower rows wrap round.
    for (int x = 0; x < w * 3; ++x) row[x] = uint8_t(x * 255 / (w * 3) + y * 7 + (rng() & 15));
  }
  return p;
}

// A picture of at most `colours` distinct colours, scattered so that a
// flipped row or swapped channel shows.
std::unique_ptr<Plane> FewColourPicture(int w, int h, int colours, unsigned seed) {
  auto p = Plane::Create(w, h, Plane::Rgb24);
  std::mt19937 rng(seed);
  std::vector<uint32_t> table{};
  table.resize(size_t(colours));
  // Table entries are random 24-bit colours and may repeat, which is why the picture has at most,
  // not exactly, `colours` colours. `colours` must be at least 1 for the modulo below.
  for (uint32_t& c : table) c = rng() & 0xFFFFFF;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = p->PictureRow(y);
    for (int x = 0; x < w; ++x) {
      const uint32_t c = table[rng() % unsigned(colours)];
      // Byte 0 gets the low byte of the colour. SamePixels labels the plane's bytes B, G, R, so
      // the table's low byte is blue.
      row[x * 3] = uint8_t(c), row[x * 3 + 1] = uint8_t(c >> 8), row[x * 3 + 2] = uint8_t(c >> 16);
    }
  }
  return p;
}

// Compares every byte of each row up to Width × BytesPerPixel, so bytes a plane may keep past a
// row's picture bytes are never compared. It stops at the first byte whose difference exceeds
// `tolerance` and reports its pixel and byte. A mismatch in PlaneKind alone still fails, though
// the message shows only the two sizes.
testing::AssertionResult SamePixels(const Plane& a, const Plane& b, int tolerance = 0) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PlaneKind() != b.PlaneKind())
    return testing::AssertionFailure() << "size " << a.Width() << "x" << a.Height() << " vs " << b.Width() << "x"
                                       << b.Height();
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width() * a.BytesPerPixel(); ++x) {
      const int va = a.PictureRow(y)[x], vb = b.PictureRow(y)[x];
      if (std::abs(va - vb) > tolerance)
        return testing::AssertionFailure() << "pixel (" << x / a.BytesPerPixel() << "," << y << ") byte "
                                           << x % a.BytesPerPixel() << " (B,G,R): " << va << " vs " << vb;
    }
  return testing::AssertionSuccess();
}

// Plane against a top-down QImage.
testing::AssertionResult SamePixels(const Plane& a, const QImage& image, int tolerance = 0) {
  // RGB888 stores R, G, B per pixel while the plane stores B, G, R, hence the 2 - c index below:
  // channel c = 0 (red) reads plane byte 2. The plane is taken to be 3 bytes per pixel; its kind
  // is not checked here.
  const QImage q = image.convertToFormat(QImage::Format_RGB888);
  if (a.Width() != q.width() || a.Height() != q.height())
    return testing::AssertionFailure() << "size " << a.Width() << "x" << a.Height() << " vs " << q.width() << "x"
                                       << q.height();
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      for (int c = 0; c < 3; ++c) {
        const int ours = a.PictureRow(y)[x * 3 + 2 - c], theirs = q.constScanLine(y)[x * 3 + c];
        if (std::abs(ours - theirs) > tolerance)
          return testing::AssertionFailure() << "pixel (" << x << "," << y << ") channel " << c
                                             << " (R,G,B): ours " << ours << " vs " << theirs;
      }
  return testing::AssertionSuccess();
}

// Mean absolute difference over all channels.
double MeanError(const Plane& a, const Plane& b) {
  // Both planes are taken to be the same size with 3 bytes per pixel. The sum over every picture
  // byte is divided by width × height × 3.
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width() * 3; ++x) sum += std::abs(a.PictureRow(y)[x] - b.PictureRow(y)[x]);
  return sum / (double(a.Width()) * a.Height() * 3);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  // Reads the whole file in binary mode. A file that cannot be opened yields an empty vector.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, size_t n) {
  // Truncates the file and writes only the first n bytes, clamped to the vector's size. This is
  // how the damaged-file tests make cut copies.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(std::min(n, bytes.size())));
}

FormatParams Tiff(int compression) {
  // Every other field keeps FormatParams' defaults, so a test sets only what it checks.
  FormatParams p;
  p.format = Format::Tiff;
  p.tiffCompression = compression;
  return p;
}

// gtest builds a fresh fixture for each test, so each test gets its own empty temporary directory.
// The directory is removed with its files when the fixture is destroyed.
class ImageFileTiffGifTest : public testing::Test {
protected:
  // Joins a bare file name onto the temporary directory. Tests reuse names freely because
  // directories are never shared between tests.
  std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }
  QTemporaryDir dir_;
};

// ---------------------------------------------------------------------------
// TIFF

TEST_F(ImageFileTiffGifTest, TiffLosslessCompressionsKeepEveryPixel) {
  struct Case {
    const char* name;
    int compression;
  } cases[] = {{"none", imagefile::kTiffNone},
               {"lzw", imagefile::kTiffLzw},
               {"packbits", imagefile::kTiffPackBits},
               {"deflate", imagefile::kTiffDeflate}};
  auto picture = NoisyPicture(157, 91, 3);  // odd width: rows padded in the plane, not in the file
  // Grey8 is one byte per pixel. The values x·7 + y·3 reach 272 at the far corner and so wrap to
  // 16 there.
  auto grey = Plane::Create(33, 17, Plane::Gray8);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 33; ++x) grey->PictureRow(y)[x] = uint8_t(x * 7 + y * 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormatParams params = Tiff(c.compression);
    // Unequal horizontal and vertical resolutions, so a reader that swapped X and Y would fail the
    // checks below.
    params.dpiX = 300, params.dpiY = 150;
    const std::string path = Path(std::string(c.name) + ".tif");
    std::string error;
    ASSERT_TRUE(imagefile::SaveImageFile(path, *picture, params, &error)) << error;
    const auto loaded = imagefile::LoadImageFile(path);
    ASSERT_TRUE(loaded.image) << loaded.error;
    EXPECT_TRUE(SamePixels(*loaded.image, *picture));
    EXPECT_EQ(loaded.params.format, Format::Tiff);
    // The loaded parameters must report the compression actually found in the file, not a default.
    EXPECT_EQ(loaded.params.tiffCompression, c.compression);
    EXPECT_EQ(loaded.params.dpiX, 300);
    EXPECT_EQ(loaded.params.dpiY, 150);
    // Qt's reader, through its own libtiff calls, sees the same picture.
    EXPECT_TRUE(SamePixels(*loaded.image, QImage(QString::fromStdString(path))));

    // A grey plane is written as grey and reads back as equal levels.
    const std::string greyPath = Path(std::string(c.name) + "-grey.tif");
    ASSERT_TRUE(imagefile::SaveImageFile(greyPath, *grey, params, &error)) << error;
    const auto greyLoaded = imagefile::LoadImageFile(greyPath);
    ASSERT_TRUE(greyLoaded.image) << greyLoaded.error;
    // The grey file loads as a three-byte-per-pixel plane whose three bytes all equal the written
    // grey level.
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 33; ++x)
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(greyLoaded.image->PictureRow(y)[x * 3 + k], grey->PictureRow(y)[x]) << x << "," << y;
  }
}

TEST_F(ImageFileTiffGifTest, TiffJpegStaysWithinTheJpegError) {
  // A smooth gradient keeps JPEG's error small. Values stay in range: red reaches 159, green 218,
  // and blue never falls below 42.
  auto p = Plane::Create(120, 80, Plane::Rgb24);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      uint8_t* px = p->PictureRow(y) + 3 * x;
      px[0] = uint8_t(40 + x), px[1] = uint8_t(60 + y * 2), px[2] = uint8_t(200 - x - y / 2);
    }
  FormatParams params = Tiff(imagefile::kTiffJpeg);
  params.jpegQuality = 90;
  const std::string path = Path("jpeg.tif");
  std::string error;
  ASSERT_TRUE(imagefile::SaveImageFile(path, *p, params, &error)) << error;
  const auto loaded = imagefile::LoadImageFile(path);
  ASSERT_TRUE(loaded.image) << loaded.error;
  EXPECT_EQ(loaded.params.tiffCompression, imagefile::kTiffJpeg);
  // No byte may differ by more than 12, and the mean error must stay under 2.
  EXPECT_TRUE(SamePixels(*loaded.image, *p, 12));
  EXPECT_LT(MeanError(*loaded.image, *p), 2.0);
  // Tolerance 2 compares two decodings of the same compressed file, rather than a decoding against
  // the uncompressed original.
  EXPECT_TRUE(SamePixels(*loaded.image, QImage(QString::fromStdString(path)), 2));
}

TEST_F(ImageFileTiffGifTest, TiffCompressionsThatCannotBeWrittenAreRefused) {
  // Fax codings, old-style JPEG, an unknown code (42) and a negative one must each be refused.
  // Each refusal must fill `error` and leave no file at the path.
  auto p = NoisyPicture(8, 8, 1);
  const int refused[] = {imagefile::kTiffCcitt1d, imagefile::kTiffG3Fax1d, imagefile::kTiffG3Fax2d,
                         imagefile::kTiffG4Fax, imagefile::kTiffOldJpeg, 42, -1};
  for (int compression : refused) {
    SCOPED_TRACE(compression);
    const std::string path = Path("refused" + std::to_string(compression) + ".tif");
    std::string error;
    EXPECT_FALSE(imagefile::SaveImageFile(path, *p, Tiff(compression), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
  }
  // Hidden files are listed too, so a leftover temporary file from any refused save fails here.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 0) << "a temporary file was left";
}

TEST_F(ImageFileTiffGifTest, MultiPageTiffKeepsPagesInOrder) {
  // Pages of three different sizes, so a reader that reused the first page's size for later pages
  // shows.
  auto a = NoisyPicture(40, 30, 1), b = NoisyPicture(17, 50, 2), c = FewColourPicture(64, 9, 5, 3);
  const std::vector<const Plane*> pages{a.get(), b.get(), c.get()};
  const std::string path = Path("pages.tif");
  std::string error;
  // Delays are passed, but TIFF has nowhere to keep them; each page reads back with the default
  // delay.
  ASSERT_TRUE(imagefile::SaveFrames(path, pages, {50, 60, 70}, Tiff(imagefile::kTiffLzw), &error)) << error;
  EXPECT_EQ(imagefile::CountImages(path), 3);
  std::vector<Frame> frames;
  FormatParams params;
  ASSERT_TRUE(imagefile::LoadAllFrames(path, frames, params, &error)) << error;
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(params.format, Format::Tiff);
  EXPECT_EQ(params.tiffCompression, imagefile::kTiffLzw);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("page " + std::to_string(i));
    EXPECT_TRUE(SamePixels(*frames[i].image, *pages[i]));
    EXPECT_EQ(frames[i].delayMs, imagefile::kDefaultFrameDelayMs);  // TIFF keeps no delays
  }
  // The single-picture load takes the first page.
  const auto first = imagefile::LoadImageFile(path);
  ASSERT_TRUE(first.image) << first.error;
  EXPECT_TRUE(SamePixels(*first.image, *a));
}

// Files made by Qt's TIFF writer, in the layouts it chooses for each kind of QImage.
TEST_F(ImageFileTiffGifTest, TiffFromQtReadsWithTheRightPixels) {
  // 29 × 13 is an odd width that fits no word alignment, in each format Qt offers.
  QImage colour(29, 13, QImage::Format_RGB32);
  QImage alpha(29, 13, QImage::Format_ARGB32);
  QImage grey(29, 13, QImage::Format_Grayscale8);
  QImage grey16(29, 13, QImage::Format_Grayscale16);
  QImage rgb64(29, 13, QImage::Format_RGBA64);
  QImage indexed(29, 13, QImage::Format_Indexed8);
  indexed.setColorCount(5);
  for (int i = 0; i < 5; ++i) indexed.setColor(i, qRgb(i * 50, 255 - i * 40, (i * 97) & 255));
  QImage mono(29, 13, QImage::Format_Mono);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 29; ++x) {
      colour.setPixel(x, y, qRgb(x * 8, y * 19, (x * y) & 255));
      alpha.setPixel(x, y, qRgba(x * 8, y * 19, 200, (x * 9 + y * 11) & 255));
      grey.setPixel(x, y, qRgb(x * 8, x * 8, x * 8));
      // 16-bit levels of x·2000 reach 56000 at x = 28, below 65535.
      grey16.setPixelColor(x, y, QColor::fromRgba64(qRgba64(x * 2000, x * 2000, x * 2000, 65535)));
      rgb64.setPixelColor(x, y, QColor::fromRgba64(qRgba64(x * 2000, y * 4000, 30000, 65535)));
      indexed.setPixel(x, y, uint((x + y) % 5));
      // A one-bit checkerboard.
      mono.setPixel(x, y, uint((x ^ y) & 1));
    }
  struct Case {
    const char* name;
    QImage image;
    // The Qt writer's compression setting for each case.
    int compression;  // Qt's: 0 none, 1 LZW
    // One level of slack for the alpha and 16-bit cases, where the converted levels may round
    // differently.
    int tolerance;
  } cases[] = {{"rgb32", colour, 1, 0},   {"argb32", alpha, 0, 1},  {"grey8", grey, 1, 0},
               {"grey16", grey16, 0, 1},  {"rgba64", rgb64, 1, 1},  {"indexed", indexed, 1, 0},
               {"mono", mono, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string("qt-") + c.name + ".tif");
    QImageWriter writer(QString::fromStdString(path), "tiff");
    writer.setCompression(c.compression);
    ASSERT_TRUE(writer.write(c.image)) << writer.errorString().toStdString();
    const auto loaded = imagefile::LoadImageFile(path);
    ASSERT_TRUE(loaded.image) << loaded.error;
    // The expectation: Qt's own picture, transparency over white.
    QImage expected(c.image.size(), QImage::Format_RGB888);
    expected.fill(Qt::white);
    {
      // The painter lives in its own block so it has finished drawing before `expected` is
      // compared.
      QPainter painter(&expected);
      painter.drawImage(0, 0, c.image);
    }
    EXPECT_TRUE(SamePixels(*loaded.image, expected, c.tolerance));
  }
}

// Layouts Qt never writes, made with libtiff here: `fill` sets the tags and
// writes the data of a 37 x 23 page; `expected` is each pixel's R, G, B.
struct TiffLayout {
  // Used both in the trace and, through its index in kLayouts, in the file name.
  const char* name;
  void (*fill)(TIFF*);
  void (*expected)(int x, int y, uint8_t rgb[3]);
};

// Neither size is a multiple of 16. The tiled layout needs 3 × 2 tiles whose right and bottom ends
// hang past the picture.
constexpr int kLw = 37, kLh = 23;

// No compression tag is set here; a layout that wants compression adds one after this call.
// PLANARCONFIG_CONTIG is the default that the "separate planes" layout overrides.
void BaseTags(TIFF* t, int samples, int bits, int photometric) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kLw);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kLh);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
}

// Channel patterns that differ by axis, so flips and swapped channels show. R reaches 238, G
// reaches 245, and B is masked to a byte.
uint8_t R(int x, int y) { return uint8_t(x * 6 + y); }
uint8_t G(int, int y) { return uint8_t(y * 11 + 3); }
uint8_t B(int x, int y) { return uint8_t((x * y) & 255); }
void Plain(int x, int y, uint8_t rgb[3]) { rgb[0] = R(x, y), rgb[1] = G(x, y), rgb[2] = B(x, y); }

const TiffLayout kLayouts[] = {
    {"tiled rgb",
     [](TIFF* t) {
       BaseTags(t, 3, 8, PHOTOMETRIC_RGB);
       TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
       TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
       TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
       // One full 16 × 16 tile buffer. Pixels of a tile past the picture's edge are filled from
       // the same formulas, and a reader must drop them.
       std::vector<uint8_t> tile(16 * 16 * 3);
       for (int ty = 0; ty < kLh; ty += 16)
         for (int tx = 0; tx < kLw; tx += 16) {
           for (int y = 0; y < 16; ++y)
             for (int x = 0; x < 16; ++x) {
               uint8_t* p = &tile[size_t(y * 16 + x) * 3];
               p[0] = R(tx + x, ty + y), p[1] = G(tx + x, ty + y), p[2] = B(tx + x, ty + y);
             }
           // The tile is addressed by the picture coordinates of its top-left pixel.
           TIFFWriteTile(t, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0);
         }
     },
     Plain},
    {"16-bit rgb, bottom-left origin",
     [](TIFF* t) {
       // The 8-bit value × 257 puts the value in both bytes of the 16-bit sample. For example, 200
       // gives 51400 (0xC8C8), so any correct narrowing to 8 bits gives back 200.
       BaseTags(t, 3, 16, PHOTOMETRIC_RGB);
       TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_BOTLEFT);
       std::vector<uint16_t> row(kLw * 3);
       for (int y = 0; y < kLh; ++y) {
         const int py = kLh - 1 - y;  // the file's first row is the picture's bottom
         for (int x = 0; x < kLw; ++x)
           row[size_t(x) * 3] = uint16_t(R(x, py) * 257), row[size_t(x) * 3 + 1] = uint16_t(G(x, py) * 257),
                           row[size_t(x) * 3 + 2] = uint16_t(B(x, py) * 257);
         TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
       }
     },
     Plain},
    {"cmyk",
     [](TIFF* t) {
       BaseTags(t, 4, 8, PHOTOMETRIC_SEPARATED);
       TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
       std::vector<uint8_t> row(kLw * 4);
       for (int y = 0; y < kLh; ++y) {
         for (int x = 0; x < kLw; ++x) {
           uint8_t* p = &row[size_t(x) * 4];
           // The inks are the complements of the wanted colour and K is 0. A reader computing 255
           // − C for K = 0 recovers R, G and B exactly.
           p[0] = uint8_t(255 - R(x, y)), p[1] = uint8_t(255 - G(x, y)), p[2] = uint8_t(255 - B(x, y)), p[3] = 0;
         }
         TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
       }
     },
     Plain},
    {"separate planes",
     [](TIFF* t) {
       BaseTags(t, 3, 8, PHOTOMETRIC_RGB);
       TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
       std::vector<uint8_t> row(kLw);
       // With separate planes, libtiff takes every row of sample 0, then every row of sample 1,
       // then sample 2. The last argument of TIFFWriteScanline names the plane.
       for (int s = 0; s < 3; ++s)
         for (int y = 0; y < kLh; ++y) {
           for (int x = 0; x < kLw; ++x) row[size_t(x)] = s == 0 ? R(x, y) : s == 1 ? G(x, y) : B(x, y);
           TIFFWriteScanline(t, row.data(), uint32_t(y), uint16_t(s));
         }
     },
     Plain},
    {"unassociated alpha",
     [](TIFF* t) {
       BaseTags(t, 4, 8, PHOTOMETRIC_RGB);
       const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
       TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
       TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
       std::vector<uint8_t> row(kLw * 4);
       for (int y = 0; y < kLh; ++y) {
         for (int x = 0; x < kLw; ++x) {
           uint8_t* p = &row[size_t(x) * 4];
           p[0] = R(x, y), p[1] = G(x, y), p[2] = B(x, y), p[3] = uint8_t(x * 7);
         }
         TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
       }
     },
     [](int x, int y, uint8_t rgb[3]) {
       const int a = x * 7;
       const int c[3] = {R(x, y), G(x, y), B(x, y)};
       // Expected value is unassociated alpha composited over white, rounded. For example, at x =
       // 10, y = 0: a = 70, R = 60, and (60·70 + 255·185 + 127)/255 = 201.
       for (int k = 0; k < 3; ++k) rgb[k] = uint8_t((c[k] * a + 255 * (255 - a) + 127) / 255);
     }},
    {"4-bit min-is-white",
     [](TIFF* t) {
       BaseTags(t, 1, 4, PHOTOMETRIC_MINISWHITE);
       TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
       // Two 4-bit pixels per byte: 37 pixels need 19 bytes. The even pixel goes in the high
       // nibble.
       std::vector<uint8_t> row((kLw + 1) / 2);
       for (int y = 0; y < kLh; ++y) {
         // The row is cleared before OR-ing in the nibbles of the new row.
         std::fill(row.begin(), row.end(), 0);
         for (int x = 0; x < kLw; ++x) row[size_t(x / 2)] |= uint8_t(((x + y) & 15) << (x % 2 ? 0 : 4));
         TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
       }
     },
     [](int x, int y, uint8_t rgb[3]) { rgb[0] = rgb[1] = rgb[2] = uint8_t(255 - ((x + y) & 15) * 17); }},
};

TEST_F(ImageFileTiffGifTest, TiffLayoutsFromLibtiffReadWithTheRightPixels) {
  for (const TiffLayout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    // The layout's index in kLayouts names the file, e.g. "layout-0.tif" for the tiled one.
    const std::string path = Path(std::string("layout-") + std::to_string(&layout - kLayouts) + ".tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(t);
    layout.fill(t);
    // TIFFClose writes out the directory, so the file is complete only after it.
    TIFFClose(t);
    const auto loaded = imagefile::LoadImageFile(path);
    ASSERT_TRUE(loaded.image) << loaded.error;
    ASSERT_EQ(loaded.image->Width(), kLw);
    ASSERT_EQ(loaded.image->Height(), kLh);
    for (int y = 0; y < kLh; ++y)
      for (int x = 0; x < kLw; ++x) {
        uint8_t rgb[3];
        layout.expected(x, y, rgb);
        const uint8_t* p = loaded.image->PictureRow(y) + 3 * x;
        for (int k = 0; k < 3; ++k)
          ASSERT_NEAR(p[2 - k], rgb[k], 1) << "pixel (" << x << "," << y << ") channel " << k << " (R,G,B)";
      }
  }
}

// ---------------------------------------------------------------------------
// GIF

TEST_F(ImageFileTiffGifTest, GifWithFewColoursRoundTripsExactly) {
  struct Case {
    const char* name;
    int colours;
    bool interlaced;
    const char* version;
    bool transparent;
  } cases[] = {{"two colours", 2, false, "GIF89a", false},
               {"interlaced", 200, true, "GIF89a", false},
               {"full palette, 87a", 256, false, "GIF87a", false},
               {"transparent white", 3, true, "GIF89a", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The colour count doubles as the seed, so each case has its own picture.
    auto p = FewColourPicture(61, 37, c.colours, unsigned(c.colours));
    // The first 20 pixels of row 5 are set to white, so the picture contains the colour that
    // becomes see-through. That colour must still read back as white.
    if (c.transparent) std::memset(p->PictureRow(5), 0xFF, 3 * 20);  // white becomes the transparent colour
    FormatParams params;
    params.format = Format::Gif;
    params.gifInterlaced = c.interlaced;
    params.gifVersion = c.version;
    params.gifTransparent = c.transparent;
    const std::string path = Path(std::string("few") + std::to_string(c.colours) + ".gif");
    std::string error;
    ASSERT_TRUE(imagefile::SaveImageFile(path, *p, params, &error)) << error;
    const std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 6u);
    // A GIF starts with its six-byte signature, which carries the version.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), c.version);
    const auto loaded = imagefile::LoadImageFile(path);
    ASSERT_TRUE(loaded.image) << loaded.error;
    EXPECT_TRUE(SamePixels(*loaded.image, *p));
    EXPECT_EQ(loaded.params.format, Format::Gif);
    EXPECT_EQ(loaded.params.gifInterlaced, c.interlaced);
    EXPECT_EQ(loaded.params.gifVersion, c.version);
    EXPECT_EQ(loaded.params.gifTransparent, c.transparent);
    // Qt's reader must agree exactly, since both decoders read the same palette indices.
    EXPECT_TRUE(SamePixels(*loaded.image, QImage(QString::fromStdString(path))));
  }
}

TEST_F(ImageFileTiffGifTest, GifOfAPhotographStaysWithinTheQuantisationError) {
  // The noise gives far more than 256 colours, so the save must reduce them to a palette. The
  // error is bounded: a mean under 4 and no byte off by more than 40.
  auto p = NoisyPicture(200, 150, 9);
  const std::string path = Path("photo.gif");
  std::string error;
  ASSERT_TRUE(imagefile::SaveImageFile(path, *p, FormatParams(), &error)) << error;
  const auto loaded = imagefile::LoadImageFile(path);
  ASSERT_TRUE(loaded.image) << loaded.error;
  EXPECT_LT(MeanError(*loaded.image, *p), 4.0);
  EXPECT_TRUE(SamePixels(*loaded.image, *p, 40));
  EXPECT_TRUE(SamePixels(*loaded.image, QImage(QString::fromStdString(path))));
}

TEST_F(ImageFileTiffGifTest, AnimatedGifKeepsFramesDelaysAndLoops) {
  // 4, 50 and 256 colours; each frame must still read back exactly.
  auto a = FewColourPicture(30, 20, 4, 1), b = FewColourPicture(30, 20, 50, 2), c = FewColourPicture(30, 20, 256, 3);
  const std::vector<const Plane*> frames{a.get(), b.get(), c.get()};
  const std::string path = Path("anim.gif");
  std::string error;
  ASSERT_TRUE(imagefile::SaveFrames(path, frames, {40, 120, 2000}, FormatParams(), &error)) << error;
  const std::vector<uint8_t> bytes = ReadBytes(path);
  // Searches for the application extension's identifier. The - 1 drops the literal's terminating
  // NUL from the needle.
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), std::begin("NETSCAPE2.0"), std::end("NETSCAPE2.0") - 1),
            bytes.end());
  EXPECT_EQ(imagefile::CountImages(path), 3);
  std::vector<Frame> loaded;
  FormatParams params;
  ASSERT_TRUE(imagefile::LoadAllFrames(path, loaded, params, &error)) << error;
  ASSERT_EQ(loaded.size(), 3u);
  const int delays[] = {40, 120, 2000};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_TRUE(SamePixels(*loaded[i].image, *frames[i]));
    EXPECT_EQ(loaded[i].delayMs, delays[i]);
  }
  QImageReader qt(QString::fromStdString(path));
  EXPECT_EQ(qt.imageCount(), 3);
  EXPECT_EQ(qt.loopCount(), -1);  // forever
}

// A GIF keeps delays in hundredths of a second: a delay is written as its
// milliseconds divided by 10, the remainder dropped, as the sequence panel
// shows it; the file's own field tops out at 65535.
TEST_F(ImageFileTiffGifTest, GifDelaysKeepTheirWholeHundredths) {
  struct Case {
    int ms;
    int hundredths;
  };
  // Each case gives the delay in milliseconds and the hundredths the file must hold: 155 → 15, 9 →
  // 0, 14 → 1, and 700000 → 70000, which is clamped to 65535.
  const Case cases[] = {{155, 15}, {9, 0}, {5, 0}, {100, 10}, {1999, 199}, {0, 0}, {14, 1}, {700000, 65535}};
  std::vector<std::unique_ptr<Plane>> pictures;
  std::vector<const Plane*> frames;
  std::vector<int> delays;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // One small picture per delay, seeded by its index.
    pictures.push_back(FewColourPicture(6, 4, 3, unsigned(i)));
    frames.push_back(pictures.back().get());
    delays.push_back(cases[i].ms);
  }
  const std::string path = Path("delays.gif");
  std::string error;
  ASSERT_TRUE(imagefile::SaveFrames(path, frames, delays, FormatParams(), &error)) << error;

  int code = 0;
  // giflib reads the file independently of imagefile, to check the delay stored in each frame's
  // graphics control block.
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  ASSERT_TRUE(gif) << GifErrorString(code);
  // DGifSlurp reads every frame and its extensions, so the control block of any frame can then be
  // decoded.
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  ASSERT_EQ(gif->ImageCount, int(std::size(cases)));
  std::vector<Frame> loaded;
  FormatParams params;
  ASSERT_TRUE(imagefile::LoadAllFrames(path, loaded, params, &error)) << error;
  for (int i = 0; i < gif->ImageCount; ++i) {
    SCOPED_TRACE(testing::Message() << cases[i].ms << " ms");
    GraphicsControlBlock gcb;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
    EXPECT_EQ(gcb.DelayTime, cases[i].hundredths);
    // The load turns hundredths back into milliseconds: 155 ms reads back as 150, and 0 stays 0
    // rather than becoming the default.
    EXPECT_EQ(loaded[size_t(i)].delayMs, cases[i].hundredths * 10);
  }
  DGifCloseFile(gif, &code);
}

TEST_F(ImageFileTiffGifTest, AnimatedGifOfUnequalFramesClearsAroundSmallerOnes) {
  auto big = FewColourPicture(20, 10, 3, 1), small = FewColourPicture(7, 4, 3, 2);
  const std::string path = Path("unequal.gif");
  std::string error;
  // The second frame is smaller than the first.
  ASSERT_TRUE(imagefile::SaveFrames(path, {big.get(), small.get()}, {100, 100}, FormatParams(), &error)) << error;
  std::vector<Frame> loaded;
  FormatParams params;
  ASSERT_TRUE(imagefile::LoadAllFrames(path, loaded, params, &error)) << error;
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_TRUE(SamePixels(*loaded[0].image, *big));
  const Plane& second = *loaded[1].image;
  // Every frame loads at the full 20 × 10 size, not its own.
  ASSERT_EQ(second.Width(), 20);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      for (int k = 0; k < 3; ++k) {
        // The small frame sits at the top-left; every byte outside its 7 × 4 area must be white
        // (255).
        const int want = x < 7 && y < 4 ? small->PictureRow(y)[3 * x + k] : 255;
        ASSERT_EQ(second.PictureRow(y)[3 * x + k], want) << "pixel (" << x << "," << y << ")";
      }
}

// With white written as see-through, a white pixel of a later frame must
// read back white, not as the frame before it showing through.
TEST_F(ImageFileTiffGifTest, TransparentAnimatedGifKeepsWhiteOfLaterFrames) {
  auto red = Plane::Create(6, 4, Plane::Rgb24), half = Plane::Create(6, 4, Plane::Rgb24);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      // The bytes are in the plane's B, G, R order: {0, 0, 255} is red and {255, 0, 0} is blue.
      const uint8_t redBgr[3] = {0, 0, 255}, blueBgr[3] = {255, 0, 0}, white[3] = {255, 255, 255};
      std::memcpy(red->PictureRow(y) + 3 * x, redBgr, 3);
      // The left half of the second frame is white, the colour written as see-through. It must not
      // read back as the red frame before it.
      std::memcpy(half->PictureRow(y) + 3 * x, x < 3 ? white : blueBgr, 3);
    }
  const std::string path = Path("see-through.gif");
  FormatParams params;
  params.gifTransparent = true;
  std::string error;
  ASSERT_TRUE(imagefile::SaveFrames(path, {red.get(), half.get()}, {100, 100}, params, &error)) << error;
  std::vector<Frame> loaded;
  // `params` is overwritten with what the load read.
  ASSERT_TRUE(imagefile::LoadAllFrames(path, loaded, params, &error)) << error;
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_TRUE(SamePixels(*loaded[0].image, *red));
  EXPECT_TRUE(SamePixels(*loaded[1].image, *half));
  // The see-through index is each frame's own white: a later frame without
  // white keeps every colour, also the one at the index white had before.
  auto white = Plane::Create(6, 4, Plane::Rgb24);
  white->Fill(255);
  params = FormatParams();  // the load above wrote what it read into it
  params.gifTransparent = true;
  // The same path is written again, replacing the first file.
  ASSERT_TRUE(imagefile::SaveFrames(path, {white.get(), red.get()}, {100, 100}, params, &error)) << error;
  loaded.clear();
  ASSERT_TRUE(imagefile::LoadAllFrames(path, loaded, params, &error)) << error;
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_TRUE(SamePixels(*loaded[0].image, *white));
  EXPECT_TRUE(SamePixels(*loaded[1].image, *red));
}

// A GIF written with giflib here: an 8 x 6 screen (or as given), palette 0
// red, 1 green, 2 blue, 3 black; each frame a rectangle of one index with
// index 3 (made transparent where asked) in its first pixel. A frame
// without a control block has none of disposal, delay or transparency
// written: it shows as a frame of no disposal, no see-through index and
// the reader's default delay.
struct GifFrameSpec {
  // Position and size on the screen. Frames may lie partly or wholly off it.
  int left, top, width, height;
  // Palette index filling the frame's rectangle (0 red, 1 green, 2 blue).
  int index;
  // A giflib disposal constant.
  int disposal;
  int delay;  // hundredths
  bool transparent;
  bool interlaced;
  // Specs of nine values leave this at true, so only the tenth value drops the control block.
  bool control = true;
};

std::vector<uint8_t> MakeGif(const std::vector<GifFrameSpec>& frames, int screenW = 8, int screenH = 6) {
  std::vector<uint8_t> out;
  int error = 0;
  // The write callback appends each chunk of output to the vector passed as UserData, so the whole
  // GIF is built in memory.
  GifFileType* gif = EGifOpen(&out,
                              [](GifFileType* g, const GifByteType* data, int n) {
                                auto* v = static_cast<std::vector<uint8_t>*>(g->UserData);
                                v->insert(v->end(), data, data + n);
                                return n;
                              },
                              &error);
  // `true` asks giflib for the 89a signature, which the control blocks need.
  EGifSetGifVersion(gif, true);
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  // Colour resolution 2 and background index 0; the palette is global. The 0 for the background is
  // not what Compose uses: its canvas starts white.
  EGifPutScreenDesc(gif, screenW, screenH, 2, 0, map);
  for (const GifFrameSpec& f : frames) {
    if (f.control) {
      // The user-input flag is false. Index 3 becomes see-through only when `transparent` is set.
      GraphicsControlBlock gcb{f.disposal, false, f.delay, f.transparent ? 3 : NO_TRANSPARENT_COLOR};
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    // The nullptr colour map leaves each frame on the global palette.
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, nullptr);
    // Rows in the order of the file (interlaced passes) hold their picture row's content.
    std::vector<int> order;
    if (f.interlaced) {
      // The four GIF interlace passes in file order: every 8th row from 0, every 8th from 4, every
      // 4th from 2, then the odd rows.
      for (int y = 0; y < f.height; y += 8) order.push_back(y);
      for (int y = 4; y < f.height; y += 8) order.push_back(y);
      for (int y = 2; y < f.height; y += 4) order.push_back(y);
      for (int y = 1; y < f.height; y += 2) order.push_back(y);
    } else {
      for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    for (int y : order) {
      // Each row's content depends only on its picture row y. A reader that puts an interlaced row
      // in the wrong place shows a black pixel where the expected picture has none.
      std::vector<GifPixelType> line(size_t(f.width), GifPixelType(f.index));
      if (y == 0) line[0] = 3;
      // Row y of an interlaced frame tells its row by a black last pixel on odd rows.
      if (f.interlaced && (y & 1)) line[size_t(f.width - 1)] = 3;
      EGifPutLine(gif, line.data(), f.width);
    }
  }
  // Closing writes the trailer and frees `gif`; `out` is complete only after this.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// What a viewer shows after each frame on the 8 x 6 screen: the reference
// composition. The parts of a frame off the screen are not shown.
std::vector<std::vector<uint32_t>> Compose(const std::vector<GifFrameSpec>& frames) {
  // The palette as 0xRRGGBB, matching MakeGif's map.
  const uint32_t kPalette[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000};
  // The screen starts white, matching the white that clearing to background shows.
  std::vector<uint32_t> canvas(48, 0xFFFFFF);
  std::vector<std::vector<uint32_t>> shown;
  // Off-screen positions map to SIZE_MAX and are skipped. Only right and bottom overhang is
  // handled; every spec here has a non-negative left and top.
  auto at = [](int x, int y) { return x < 8 && y < 6 ? size_t(y * 8 + x) : SIZE_MAX; };
  for (const GifFrameSpec& f : frames) {
    // A snapshot of the canvas before the frame is drawn, for DISPOSE_PREVIOUS.
    const std::vector<uint32_t> before = canvas;
    const bool transparent = f.control && f.transparent;
    // A frame without a control block has no disposal and no see-through index. Nothing carries
    // over from the frame before.
    const int disposal = f.control ? f.disposal : DISPOSAL_UNSPECIFIED;
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        int index = f.index;
        // The same black pixels MakeGif writes: the first pixel, and the last pixel of odd rows of
        // interlaced frames.
        if ((x == 0 && y == 0) || (f.interlaced && (y & 1) && x == f.width - 1)) index = 3;
        const size_t i = at(f.left + x, f.top + y);
        if ((index == 3 && transparent) || i == SIZE_MAX) continue;
        canvas[i] = kPalette[index];
      }
    // What is shown is the canvas after drawing and before disposal. Disposal affects only what
    // the next frame draws over.
    shown.push_back(canvas);
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        const size_t i = at(f.left + x, f.top + y);
        if (i == SIZE_MAX) continue;
        // Worked example for the "background disposal" case: frame 0 shows red with a black first
        // pixel, then its disposal clears the whole screen to white. Frame 1 then shows green at
        // (3..4,1) and (2..4,2) on white, its see-through first pixel at (2,1) staying white.
        if (disposal == DISPOSE_BACKGROUND) canvas[i] = 0xFFFFFF;
        if (disposal == DISPOSE_PREVIOUS) canvas[i] = before[i];
      }
  }
  return shown;
}

TEST_F(ImageFileTiffGifTest, GifFramesFromGiflibComposeByTheirDisposal) {
  struct Case {
    const char* name;
    std::vector<GifFrameSpec> frames;
  } cases[] = {
      {"background disposal",
       {{0, 0, 8, 6, 0, DISPOSE_BACKGROUND, 10, false, false}, {2, 1, 3, 2, 1, DISPOSAL_UNSPECIFIED, 25, true, false}}},
      {"keep, previous, background",
       {{0, 0, 8, 6, 0, DISPOSE_DO_NOT, 5, false, true},
        {1, 1, 4, 3, 1, DISPOSE_PREVIOUS, 5, false, false},
        {4, 2, 4, 4, 2, DISPOSE_BACKGROUND, 7, true, false},
        {0, 0, 2, 2, 1, DISPOSE_DO_NOT, 0, true, false}}},
      {"interlaced frame over a transparent one",
       {{0, 0, 8, 6, 2, DISPOSE_DO_NOT, 1, true, false}, {1, 0, 6, 6, 1, DISPOSE_DO_NOT, 3, false, true}}},
      // Frames that lie wholly or partly off the screen save and restore
      // only what is on it: nothing at all for the first two.
      {"restore previous off the screen",
       {{0, 0, 8, 6, 0, DISPOSE_DO_NOT, 1, false, false},
        {8, 0, 2, 2, 1, DISPOSE_PREVIOUS, 2, false, false},
        {0, 6, 3, 2, 2, DISPOSE_PREVIOUS, 3, false, false},
        {6, 4, 4, 4, 1, DISPOSE_PREVIOUS, 4, false, false},
        {1, 1, 2, 2, 2, DISPOSAL_UNSPECIFIED, 5, false, false}}},
      // The third frame has no control block: its first pixel (the second
      // frame's see-through index) shows black, it keeps the default delay,
      // and it stays for the fourth frame rather than being cleared.
      {"a frame without a control block takes the defaults, not the last frame's",
       {{0, 0, 8, 6, 0, DISPOSE_DO_NOT, 4, false, false},
        {1, 1, 4, 3, 1, DISPOSE_BACKGROUND, 37, true, false},
        {1, 1, 4, 3, 2, DISPOSAL_UNSPECIFIED, 0, false, false, false},
        {6, 4, 1, 1, 1, DISPOSAL_UNSPECIFIED, 0, false, false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case writes to the same path; WriteBytes truncates the file first.
    const std::string path = Path("giflib.gif");
    const std::vector<uint8_t> bytes = MakeGif(c.frames);
    WriteBytes(path, bytes, bytes.size());
    // The count must match the number of frames written.
    ASSERT_EQ(imagefile::CountImages(path), int(c.frames.size()));
    std::vector<Frame> frames;
    FormatParams params;
    std::string error;
    ASSERT_TRUE(imagefile::LoadAllFrames(path, frames, params, &error)) << error;
    ASSERT_EQ(frames.size(), c.frames.size());
    const auto shown = Compose(c.frames);
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      // A frame without a control block gets the default delay; any other gets its hundredths ×
      // 10.
      EXPECT_EQ(frames[i].delayMs, c.frames[i].control ? c.frames[i].delay * 10 : imagefile::kDefaultFrameDelayMs);
      const Plane& p = *frames[i].image;
      ASSERT_EQ(p.Width(), 8);
      ASSERT_EQ(p.Height(), 6);
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
          const uint8_t* px = p.PictureRow(y) + 3 * x;
          // Packs the plane's B, G, R bytes into 0xRRGGBB to compare with Compose's canvas.
          const uint32_t got = uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
          ASSERT_EQ(got, shown[i][size_t(y * 8 + x)]) << "pixel (" << x << "," << y << ")";
        }
    }
    // The single-picture load is the first frame.
    const auto first = imagefile::LoadImageFile(path);
    ASSERT_TRUE(first.image) << first.error;
    EXPECT_TRUE(SamePixels(*first.image, *frames[0].image));
  }
}

// ---------------------------------------------------------------------------
// The frame interface with single-picture formats

TEST_F(ImageFileTiffGifTest, SinglePictureFormatsTakeOneFrame) {
  auto p = NoisyPicture(9, 7, 4);
  std::string error;
  const std::string png = Path("one.png");
  // Two frames for a single-picture format must be refused, with a message. The empty delay list
  // is accepted for PNG.
  EXPECT_FALSE(imagefile::SaveFrames(png, {p.get(), p.get()}, {}, FormatParams(), &error));
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(imagefile::SaveFrames(png, {p.get()}, {}, FormatParams(), &error)) << error;
  EXPECT_EQ(imagefile::CountImages(png), 1);
  std::vector<Frame> frames;
  FormatParams params;
  ASSERT_TRUE(imagefile::LoadAllFrames(png, frames, params, &error)) << error;
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(SamePixels(*frames[0].image, *p));
  EXPECT_EQ(params.format, Format::Png);
  EXPECT_EQ(imagefile::CountImages(Path("missing.gif")), 0);
  // `frames` still holds the PNG's frame here, so the failing load must also empty it.
  EXPECT_FALSE(imagefile::LoadAllFrames(Path("missing.gif"), frames, params, &error));
  EXPECT_TRUE(frames.empty());
}

// ---------------------------------------------------------------------------
// Damaged files

TEST_F(ImageFileTiffGifTest, DamagedFilesFailCleanly) {
  // Sources: a multi-page LZW TIFF, a tiled one, an animated GIF.
  auto a = NoisyPicture(50, 40, 1), b = FewColourPicture(50, 40, 30, 2);
  std::string error;
  const std::string tif = Path("src.tif"), gif = Path("src.gif");
  ASSERT_TRUE(imagefile::SaveFrames(tif, {a.get(), b.get()}, {}, Tiff(imagefile::kTiffLzw), &error)) << error;
  ASSERT_TRUE(imagefile::SaveFrames(gif, {b.get(), a.get()}, {10, 10}, FormatParams(), &error)) << error;
  // The tiled layout's file, made again in this test's own directory.
  const std::string tiled = Path("layout-0.tif");
  {
    TIFF* t = TIFFOpen(tiled.c_str(), "w");
    kLayouts[0].fill(t);
    TIFFClose(t);
  }
  for (const std::string& source : {tif, gif, tiled}) {
    const std::vector<uint8_t> bytes = ReadBytes(source);
    // The cut copy keeps its source's four-character extension, ".tif" or ".gif", so each format
    // is read by its own suffix.
    const std::string cut = Path("cut" + source.substr(source.size() - 4));
    // Cuts from inside the header through the middle to just short of the end.
    for (size_t n : {size_t(4), size_t(8), size_t(13), size_t(30), bytes.size() / 3, bytes.size() / 2,
                     bytes.size() - 40, bytes.size() - 2}) {
      SCOPED_TRACE(source + " cut at " + std::to_string(n));
      WriteBytes(cut, bytes, n);
      const auto loaded = imagefile::LoadImageFile(cut);
      std::vector<Frame> frames;
      FormatParams params;
      const bool all = imagefile::LoadAllFrames(cut, frames, params, &error);
      // Its result is not checked: the call must only return.
      imagefile::CountImages(cut);
      // Early cuts must fail; late ones may lose only the trailer, never crash.
      if (n < bytes.size() / 2) {
        EXPECT_FALSE(loaded.image);
        EXPECT_FALSE(loaded.error.empty());
        EXPECT_FALSE(all);
        EXPECT_TRUE(frames.empty());
      }
    }
    // Garbage after a valid header, and every byte flipped in turn in the first 200.
    std::mt19937 rng(7);
    // The source's first 8 bytes are kept, followed by 4000 random bytes. The fixed seed makes
    // each run the same.
    std::vector<uint8_t> junk(bytes.begin(), bytes.begin() + 8);
    for (int i = 0; i < 4000; ++i) junk.push_back(uint8_t(rng()));
    WriteBytes(cut, junk, junk.size());
    EXPECT_FALSE(imagefile::LoadImageFile(cut).image);
    // Each of the first 200 bytes is XOR-ed with 0xA5 in turn. Only returning is required; the
    // results are not checked.
    for (size_t i = 0; i < std::min<size_t>(200, bytes.size()); ++i) {
      std::vector<uint8_t> flipped = bytes;
      flipped[i] ^= 0xA5;
      WriteBytes(cut, flipped, flipped.size());
      std::vector<Frame> frames;
      FormatParams params;
      imagefile::LoadImageFile(cut);
      imagefile::LoadAllFrames(cut, frames, params, &error);
    }
  }
}

TEST_F(ImageFileTiffGifTest, HugeDeclaredSizesAreRefusedBeforeAllocating) {
  // A GIF screen of 65535 x 65535 with a frame as large, in a few bytes.
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0, 0,
                              0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x08, 0x01, 0x00, 0x00, 0x3B};
  const std::string path = Path("huge.gif");
  WriteBytes(path, gif, gif.size());
  auto loaded = imagefile::LoadImageFile(path);
  // The load must fail with a message, not try to make a plane of the declared size.
  EXPECT_FALSE(loaded.image);
  EXPECT_FALSE(loaded.error.empty());

  // A TIFF page of 100000 x 100000.
  const std::string tif = Path("huge.tif");
  TIFF* t = TIFFOpen(tif.c_str(), "w");
  ASSERT_TRUE(t);
  BaseTags(t, 3, 8, PHOTOMETRIC_RGB);
  // Overrides BaseTags' 37 × 23 size.
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 100000);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 100000);
  // One row per strip; only the first strip's row is written below.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
  // A single row of 100000 RGB pixels is 300000 bytes.
  std::vector<uint8_t> row(300000);
  TIFFWriteScanline(t, row.data(), 0, 0);
  TIFFClose(t);
  loaded = imagefile::LoadImageFile(tif);
  // The file declares 100000 rows but holds one; the load must fail with a message.
  EXPECT_FALSE(loaded.image);
  EXPECT_FALSE(loaded.error.empty());
}

// ---------------------------------------------------------------------------
// Limits: declared sizes, the frame limit and the memory budget

// A GIF of `frames` frames that each declare w x h but carry two bytes of
// data: what a probe makes to ask for memory the file cannot fill.
std::vector<uint8_t> GifDeclaring(int screenW, int screenH, int frames, int w, int h) {
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
  // GIF sizes are little-endian 16-bit: 2000 is written 0xD0, 0x07.
  auto u16 = [&b](int v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
  u16(screenW), u16(screenH);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // a global map of two colours
  for (int i = 0; i < frames; ++i) {
    // An image descriptor at 0,0 declaring w × h, with no local map.
    b.push_back(0x2C);
    u16(0), u16(0), u16(w), u16(h);
    b.insert(b.end(), {0x00, 0x02, 0x02, 0x44, 0x01, 0x00});  // code size, one block of two bytes
  }
  // The GIF trailer.
  b.push_back(0x3B);
  return b;
}

TEST_F(ImageFileTiffGifTest, GifSizesTheDataCannotFillAreRefusedBeforeAnyPlane) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      // A 1 x 1 frame on a screen of 8000 x 8000: the screen alone would be 192 MB.
      {"screen", MakeGif({{0, 0, 1, 1, 0, DISPOSE_DO_NOT, 10, false, false}}, 8000, 8000)},
      // Fifty frames of 2000 x 2000 in a few hundred bytes.
      {"frames", GifDeclaring(0, 0, 50, 2000, 2000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("declares.gif");
    WriteBytes(path, c.bytes, c.bytes.size());
    // A 1 GiB budget. Peak() reports the most the load held in planes, and must stay 0 here.
    BudgetScope budget(int64_t(1) << 30);
    const auto loaded = imagefile::LoadImageFile(path);
    EXPECT_FALSE(loaded.image);
    EXPECT_FALSE(loaded.error.empty());
    std::vector<Frame> frames;
    FormatParams params;
    std::string error;
    EXPECT_FALSE(imagefile::LoadAllFrames(path, frames, params, &error));
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(budget.Peak(), 0) << "a plane was made for a size the file cannot fill";
  }
}

// Files of more frames than a sequence holds, or than the budget allows:
// the load keeps the first frames, says how many the file has and which
// limit stopped it, and never holds more than the budget.
TEST_F(ImageFileTiffGifTest, SequencesStopAtTheFrameLimitAndTheBudget) {
  std::vector<GifFrameSpec> tiny;
  // 100000 one-pixel frames with index cycling 0..2 and delay i % 97 hundredths.
  for (int i = 0; i < 100000; ++i) tiny.push_back({0, 0, 1, 1, i % 3, DISPOSE_DO_NOT, i % 97, false, false});
  // The first 40 frames again, later shown on a 500 × 500 screen so each composed frame is 500 ·
  // 500 · 3 = 750000 bytes.
  std::vector<GifFrameSpec> onBigScreen(tiny.begin(), tiny.begin() + 40);
  auto pixel = NoisyPicture(1, 1, 5);
  // The same one-pixel plane 12000 times, as 12000 TIFF pages.
  const std::vector<const Plane*> twelveThousand(12000, pixel.get());
  std::vector<std::unique_ptr<Plane>> pages;
  std::vector<const Plane*> twenty;
  for (int i = 0; i < 20; ++i) {
    pages.push_back(NoisyPicture(64, 64, unsigned(i)));
    twenty.push_back(pages.back().get());
  }
  std::string error;
  ASSERT_TRUE(imagefile::SaveFrames(Path("12000.tif"), twelveThousand, {}, Tiff(imagefile::kTiffNone), &error)) << error;
  ASSERT_TRUE(imagefile::SaveFrames(Path("20.tif"), twenty, {}, Tiff(imagefile::kTiffLzw), &error)) << error;
  const std::vector<uint8_t> tinyGif = MakeGif(tiny, 1, 1), bigScreenGif = MakeGif(onBigScreen, 500, 500);
  WriteBytes(Path("100000.gif"), tinyGif, tinyGif.size());
  WriteBytes(Path("40.gif"), bigScreenGif, bigScreenGif.size());

  struct Case {
    const char* file;
    int64_t budget;  // 0: the machine's
    size_t total;
    imagefile::FrameLimit limit;
    // For budget cases: the 8 MiB budget is 8388608 bytes, which holds 11 frames of 750000 bytes
    // (8250000). The 100 KiB budget holds 8 pages of 12 KB (8 × 12288 = 98304).
    size_t frames;   // 0: as many as the budget holds
  } cases[] = {
      {"100000.gif", 0, 100000, imagefile::FrameLimit::Count, imagefile::kMaxFrames},
      {"12000.tif", 0, 12000, imagefile::FrameLimit::Count, imagefile::kMaxFrames},
      // 750 KB a frame composed on its 500 x 500 screen.
      {"40.gif", int64_t(8) << 20, 40, imagefile::FrameLimit::Memory, 0},
      // 12 KB a page.
      {"20.tif", 100 << 10, 20, imagefile::FrameLimit::Memory, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Path(c.file);
    EXPECT_EQ(imagefile::CountImages(path), int(c.total));
    BudgetScope budget(c.budget);
    std::vector<Frame> frames;
    FormatParams params;
    imagefile::FramesRead read;
    // The load succeeds even when a limit stops it. `read` reports the file's full frame count and
    // which limit applied.
    ASSERT_TRUE(imagefile::LoadAllFrames(path, frames, params, &error, &read)) << error;
    EXPECT_EQ(read.total, c.total);
    EXPECT_EQ(read.limit, c.limit);
    ASSERT_FALSE(frames.empty());
    if (c.frames) {
      EXPECT_EQ(frames.size(), c.frames);
    } else {
      const int64_t frameBytes = int64_t(frames[0].image->ByteSize());
      EXPECT_LT(frames.size(), c.total);
      // At most as many frames as fit the budget.
      EXPECT_LE(int64_t(frames.size()) * frameBytes, c.budget);
      // At least the budget's worth minus two frames, so the load does not stop far short of the
      // limit.
      EXPECT_GE(int64_t(frames.size() + 2) * frameBytes, c.budget) << "far fewer frames than the budget holds";
      EXPECT_LE(budget.Peak(), c.budget);
    }
    // The frames read are the file's first ones.
    const bool gif = std::string(c.file).ends_with(".gif");
    // Checks about eight frames spread over the ones read. For example, 8 frames step by 2,
    // checking 0, 2, 4 and 6.
    for (size_t i = 0; i < frames.size(); i += frames.size() / 7 + 1) {
      SCOPED_TRACE("frame " + std::to_string(i));
      if (gif) {
        // The 40-frame GIF is the first 40 specs of `tiny`, so both GIFs check against tiny's
        // delays.
        EXPECT_EQ(frames[i].delayMs, tiny[i].delay * 10);
      } else if (std::string(c.file) == "20.tif") {
        // Only the 20-page TIFF has distinct pages to compare; the 12000 pages are all the same
        // pixel.
        EXPECT_TRUE(SamePixels(*frames[i].image, *pages[i]));
      }
    }
  }
}

}  // namespace
