// Image files: round trips through every format, pictures written and read
// by Qt's independent codecs, the save that never harms the old file nor
// shows more of it than the old file did, the in-memory PNG of the undo snapshots, and damaged files that must fail.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <png.h>

#include <opencv2/core/utility.hpp>

#include "BudgetScope.h"
#include "FileTraps.h"
#include "JpegFixture.h"
#include "platform/Plane.h"
#include "platform/SafeSave.h"
#include "platform/imagefile/ImageFile.h"
#include "platform/imagefile/Thumbnail.h"

using imagefile::Format;
using imagefile::FormatParams;

namespace {

// Gradients with noise: neighbours differ, so a swapped channel, a flipped
// row or a shifted pixel all show.
std::unique_ptr<Plane> NoisyPicture(int w, int h, unsigned seed, Plane::Kind kind = Plane::Rgb24) {
  auto p = Plane::Create(w, h, kind);
  std::mt19937 rng(seed);
  p->Fill(0xCD);  // padding that is not zero must not leak into files
  for (int y = 0; y < h; ++y) {
    uint8_t* row = p->PictureRow(y);
    for (int x = 0; x < w * p->BytesPerPixel(); ++x)
      row[x] = uint8_t(x * 255 / (w * p->BytesPerPixel()) + y * 7 + (rng() & 15));
  }
  return p;
}

// Smooth colour picture for the lossy format: no noise to blur away.
std::unique_ptr<Plane> SmoothPicture(int w, int h) {
  auto p = Plane::Create(w, h, Plane::Rgb24);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = p->PictureRow(y);
    for (int x = 0; x < w; ++x) {
      row[x * 3] = uint8_t(40 + x * 150 / w);
      row[x * 3 + 1] = uint8_t(60 + y * 120 / h);
      row[x * 3 + 2] = uint8_t(200 - (x + y) * 100 / (w + h));
    }
  }
  return p;
}

// Pixels compared top-down; the first difference beyond `tolerance` names
// its place and both values.
testing::AssertionResult SamePixels(const Plane& a, const Plane& b, int tolerance = 0) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PlaneKind() != b.PlaneKind())
    return testing::AssertionFailure() << "size " << a.Width() << "x" << a.Height() << " vs "
                                       << b.Width() << "x" << b.Height();
  const int n = a.BytesPerPixel();
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width() * n; ++x) {
      const int va = a.PictureRow(y)[x], vb = b.PictureRow(y)[x];
      if (std::abs(va - vb) > tolerance)
        return testing::AssertionFailure() << "pixel (" << x / n << "," << y << ") channel " << x % n
                                           << ": " << va << " vs " << vb;
    }
  return testing::AssertionSuccess();
}

// A plane against a QImage of Qt's decoding, both top-down RGB.
testing::AssertionResult SamePixels(const Plane& a, const QImage& image, int tolerance = 0) {
  const QImage q = image.convertToFormat(QImage::Format_RGB888);
  if (a.Width() != q.width() || a.Height() != q.height())
    return testing::AssertionFailure() << "size " << a.Width() << "x" << a.Height() << " vs "
                                       << q.width() << "x" << q.height();
  for (int y = 0; y < a.Height(); ++y) {
    const uint8_t* pr = a.PictureRow(y);
    const uint8_t* qr = q.constScanLine(y);
    for (int x = 0; x < a.Width(); ++x)
      for (int c = 0; c < 3; ++c)
        if (std::abs(pr[x * 3 + 2 - c] - qr[x * 3 + c]) > tolerance)
          return testing::AssertionFailure() << "pixel (" << x << "," << y << ") channel " << c
                                             << " (R,G,B): ours " << int(pr[x * 3 + 2 - c]) << " vs Qt "
                                             << int(qr[x * 3 + c]);
  }
  return testing::AssertionSuccess();
}

QImage ToQImage(const Plane& p) { return p.View().mirrored(false, true).convertToFormat(QImage::Format_RGB888); }

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class ImageFileTest : public testing::Test {
protected:
  std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }
  QTemporaryDir dir_;
};

// ---------------------------------------------------------------------------
// Round trips

struct RoundTrip {
  const char* name;
  const char* ext;
  FormatParams params;
  int tolerance;
};

FormatParams Params(Format f) {
  FormatParams p;
  p.format = f;
  return p;
}

TEST_F(ImageFileTest, SaveThenLoadGivesThePicture) {
  FormatParams interlaced = Params(Format::Png);
  interlaced.pngInterlaced = true;
  interlaced.pngCompression = 9;
  FormatParams os2 = Params(Format::Bmp);
  os2.bmpOs2 = true;
  FormatParams jpeg = Params(Format::Jpeg);
  jpeg.jpegQuality = 95;
  FormatParams progressive = jpeg;
  progressive.jpegProgressive = true;
  const RoundTrip formats[] = {
      {"png", ".png", Params(Format::Png), 0},   {"png interlaced", ".png", interlaced, 0},
      {"bmp", ".bmp", Params(Format::Bmp), 0},   {"bmp os2", ".bmp", os2, 0},
      {"jpeg q95", ".jpg", jpeg, 6},             {"jpeg progressive", ".jpeg", progressive, 6},
  };
  const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {101, 7}, {2, 33}, {64, 48}};
  for (const auto& f : formats)
    for (const auto& [w, h] : sizes) {
      SCOPED_TRACE(testing::Message() << f.name << " " << w << "x" << h);
      const bool lossy = f.params.format == Format::Jpeg;
      auto picture = lossy ? SmoothPicture(w, h) : NoisyPicture(w, h, unsigned(w * 31 + h));
      const std::string path = Path(std::string("round") + f.ext);
      std::string error;
      ASSERT_TRUE(imagefile::SaveImageFile(path, *picture, f.params, &error)) << error;
      auto loaded = imagefile::LoadImageFile(path);
      ASSERT_TRUE(loaded.image) << loaded.error;
      EXPECT_TRUE(SamePixels(*picture, *loaded.image, f.tolerance));
      EXPECT_EQ(loaded.params.format, f.params.format);
      EXPECT_EQ(loaded.params.pngInterlaced, f.params.pngInterlaced);
      EXPECT_EQ(loaded.params.bmpOs2, f.params.bmpOs2);
      EXPECT_EQ(loaded.params.jpegProgressive, f.params.jpegProgressive);
      // An independent decoder sees the same picture.
      QImage qt(QString::fromStdString(path));
      ASSERT_FALSE(qt.isNull());
      EXPECT_TRUE(SamePixels(*loaded.image, qt, lossy ? 2 : 0));
    }
}

TEST_F(ImageFileTest, GreyPlanesSaveAsGrey) {
  auto grey = NoisyPicture(13, 5, 7, Plane::Gray8);
  for (const char* ext : {".png", ".bmp", ".jpg"}) {
    SCOPED_TRACE(ext);
    FormatParams params;
    params.jpegQuality = 100;
    const std::string path = Path(std::string("grey") + ext);
    std::string error;
    ASSERT_TRUE(imagefile::SaveImageFile(path, *grey, params, &error)) << error;
    auto loaded = imagefile::LoadImageFile(path);
    ASSERT_TRUE(loaded.image) << loaded.error;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
        const uint8_t* px = loaded.image->PictureRow(y) + x * 3;
        EXPECT_EQ(px[0], px[1]);
        EXPECT_EQ(px[1], px[2]);
        EXPECT_NEAR(px[0], grey->PictureRow(y)[x], std::string(ext) == ".jpg" ? 4 : 0);
      }
  }
}

TEST_F(ImageFileTest, ParamsComeBackFromTheFile) {
  auto picture = SmoothPicture(40, 30);
  for (const char* ext : {".png", ".jpg", ".bmp"}) {
    SCOPED_TRACE(ext);
    FormatParams params;
    params.dpiX = 300;
    params.dpiY = 150;
    params.jpegQuality = 75;
    const std::string path = Path(std::string("params") + ext);
    ASSERT_TRUE(imagefile::SaveImageFile(path, *picture, params, nullptr));
    auto loaded = imagefile::LoadImageFile(path);
    ASSERT_TRUE(loaded.image) << loaded.error;
    EXPECT_EQ(loaded.params.dpiX, 300);
    EXPECT_EQ(loaded.params.dpiY, 150);
    if (std::string(ext) == ".jpg") {
      EXPECT_NEAR(loaded.params.jpegQuality, 75, 1);
    }
  }
}

TEST_F(ImageFileTest, PngCompressionLevelIsHonoured) {
  auto picture = NoisyPicture(200, 100, 3);
  FormatParams fast, small;
  fast.pngCompression = 0;
  small.pngCompression = 9;
  ASSERT_TRUE(imagefile::SaveImageFile(Path("fast.png"), *picture, fast, nullptr));
  ASSERT_TRUE(imagefile::SaveImageFile(Path("small.png"), *picture, small, nullptr));
  EXPECT_GT(ReadBytes(Path("fast.png")).size(), ReadBytes(Path("small.png")).size() * 3 / 2);
}

// The filtered rows of a PNG: its IDAT chunks joined and inflated (the
// Adler-32 checked); empty when the stream is not one whole zlib stream.
std::vector<uint8_t> InflatedIdat(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> zdata;
  for (size_t at = 8; at + 12 <= file.size();) {
    const size_t length = size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3];
    if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
      zdata.insert(zdata.end(), file.begin() + std::ptrdiff_t(at + 8), file.begin() + std::ptrdiff_t(at + 8 + length));
    at += 12 + length;
  }
  std::vector<uint8_t> out(1 << 16);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  z.next_in = zdata.data();
  z.avail_in = uInt(zdata.size());
  int r = Z_OK;
  size_t done = 0;
  while (r == Z_OK) {
    if (done == out.size()) out.resize(out.size() * 2);
    z.next_out = out.data() + done;
    z.avail_out = uInt(out.size() - done);
    r = inflate(&z, Z_NO_FLUSH);
    done = out.size() - z.avail_out;
  }
  inflateEnd(&z);
  if (r != Z_STREAM_END || z.avail_in != 0) return {};
  out.resize(done);
  return out;
}

// The same picture through libpng's own writer with the same filter set:
// the filtered rows a libpng save holds.
std::vector<uint8_t> LibpngFilteredRows(const Plane& picture, int filters) {
  std::vector<uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, size_t length) {
        auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + length);
      },
      nullptr);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  const bool rgb = picture.PlaneKind() == Plane::Rgb24;
  png_set_IHDR(png, info, png_uint_32(picture.Width()), png_uint_32(picture.Height()), 8,
               rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  if (rgb) png_set_bgr(png);
  for (int y = 0; y < picture.Height(); ++y) png_write_row(png, const_cast<png_bytep>(picture.PictureRow(y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return InflatedIdat(file);
}

// Plain PNG saves are deflated in blocks on all cores: whatever the size,
// kind, level and filter setting, the file is one valid zlib stream holding
// exactly the rows libpng's writer would filter (libpng's choice among all
// five filters per row, or the one filter asked for), it loads back to the
// picture, and its bytes do not depend on the number of threads (nor do the
// in-memory PNGs', which keep to Sub at the fast levels). The wide
// cases span several blocks (a row longer than the 32 KiB window too).
TEST_F(ImageFileTest, PlainPngSavesHoldLibpngsFilteredRowsWhateverTheThreads) {
  struct Case {
    int w, h;
    Plane::Kind kind;
    int level, filter;
  };
  std::vector<Case> cases;
  const std::pair<int, int> small[] = {{1, 1}, {1, 5}, {5, 1}, {3, 2}, {101, 7}, {333, 19}};
  for (Plane::Kind kind : {Plane::Rgb24, Plane::Gray8}) {
    for (const auto& [w, h] : small)
      for (int level : {0, 1, 6, 9})
        for (int filter : {-1, 0, 1, 2}) cases.push_back({w, h, kind, level, filter});
    for (int level : {1, 6}) {
      cases.push_back({1501, 700, kind, level, -1});
      cases.push_back({12001, 90, kind, level, -1});
    }
  }
  static constexpr int kOneFilter[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_PAETH};
  const int threads = cv::getNumThreads();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " kind " << int(c.kind) << " level " << c.level
                                    << " filter " << c.filter);
    auto picture = NoisyPicture(c.w, c.h, unsigned(c.w * 7 + c.h), c.kind);
    FormatParams params = Params(Format::Png);
    params.pngCompression = c.level;
    params.pngFilter = c.filter;
    params.dpiX = params.dpiY = 300;
    const std::string path = Path("plain.png");
    ASSERT_TRUE(imagefile::SaveImageFile(path, *picture, params, nullptr));
    const std::vector<uint8_t> file = ReadBytes(path);
    const int filters = c.filter >= 0 ? kOneFilter[c.filter] : c.level == 0 ? PNG_FILTER_NONE : PNG_ALL_FILTERS;
    const std::vector<uint8_t> rows = InflatedIdat(file);
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows == LibpngFilteredRows(*picture, filters));
    auto loaded = imagefile::LoadImageFile(path);  // checks every CRC and the Adler-32
    ASSERT_TRUE(loaded.image) << loaded.error;
    EXPECT_EQ(loaded.params.dpiX, 300);
    auto back = Plane::Create(c.w, c.h, c.kind);
    ASSERT_TRUE(imagefile::DecodePngInto(file.data(), file.size(), *back));
    EXPECT_TRUE(SamePixels(*picture, *back));
    if (c.filter < 0 && (c.level == 1 || c.level == 6)) {
      cv::setNumThreads(1);
      std::vector<uint8_t> oneThread;
      ASSERT_TRUE(imagefile::EncodePng(*picture, c.level, oneThread));
      cv::setNumThreads(threads);
      std::vector<uint8_t> allThreads;
      ASSERT_TRUE(imagefile::EncodePng(*picture, c.level, allThreads));
      EXPECT_TRUE(oneThread == allThreads);
      // The in-memory snapshots keep to Sub at the fast levels.
      EXPECT_TRUE(InflatedIdat(allThreads) == LibpngFilteredRows(*picture, c.level <= 3 ? PNG_FILTER_SUB : filters));
    }
  }
}

// ---------------------------------------------------------------------------
// Files written by Qt, read by us

struct QtWritten {
  const char* name;
  QImage image;
  int tolerance;  // 16-bit files: Qt rounds to 8 bits, we take the high byte
};

// The QImage's own pixels composited over white: what we must show.
std::unique_ptr<Plane> ExpectedOverWhite(const QImage& image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  auto p = Plane::Create(argb.width(), argb.height(), Plane::Rgb24);
  for (int y = 0; y < argb.height(); ++y) {
    const QRgb* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    uint8_t* dst = p->PictureRow(y);
    for (int x = 0; x < argb.width(); ++x) {
      const int a = qAlpha(src[x]);
      const int c[3] = {qBlue(src[x]), qGreen(src[x]), qRed(src[x])};
      for (int i = 0; i < 3; ++i) dst[x * 3 + i] = uint8_t((c[i] * a + 255 * (255 - a) + 127) / 255);
    }
  }
  return p;
}

QImage Filled(QImage image) {
  std::mt19937 rng(5);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const uint32_t r = rng();
      image.setPixelColor(x, y, QColor(int(r & 255), int(r >> 8 & 255), int(r >> 16 & 255), int(x * 255 / (image.width() - 1))));
    }
  return image;
}

TEST_F(ImageFileTest, ReadsPngsWrittenByQt) {
  QImage indexed(9, 4, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(10, 20, 30), qRgb(250, 240, 230)});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) indexed.setPixel(x, y, uint((x + y) % 4));
  QImage transparentEntry = indexed;
  transparentEntry.setColorTable({qRgba(0, 0, 0, 0), qRgb(0, 128, 0), qRgba(200, 100, 50, 128), qRgb(1, 2, 3)});
  QImage mono(11, 3, QImage::Format_Mono);
  mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 11; ++x) mono.setPixel(x, y, uint((x ^ y) & 1));
  const QtWritten cases[] = {
      {"rgb", Filled(QImage(17, 5, QImage::Format_RGB888)), 0},
      {"rgba", Filled(QImage(17, 5, QImage::Format_ARGB32)), 1},
      {"rgba 16-bit", Filled(QImage(17, 5, QImage::Format_RGBA64)), 1},
      {"grey", Filled(QImage(17, 5, QImage::Format_Grayscale8)), 0},
      {"grey 16-bit", Filled(QImage(17, 5, QImage::Format_Grayscale16)), 1},
      {"palette", indexed, 0},
      {"palette with transparency", transparentEntry, 1},
      {"1-bit", mono, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = QString::fromStdString(Path("qt.png"));
    ASSERT_TRUE(c.image.save(path, "PNG"));
    auto loaded = imagefile::LoadImageFile(path.toStdString());
    ASSERT_TRUE(loaded.image) << loaded.error;
    EXPECT_EQ(loaded.params.format, Format::Png);
    EXPECT_TRUE(SamePixels(*ExpectedOverWhite(c.image), *loaded.image, c.tolerance));
  }
}

// PNGs with transparency written with libpng here, each with the gAMA chunk
// most programs write. The file's own sample values are composited over
// white, a x c + (max - a) x max over max, rounded, as image viewers flatten
// a picture: the gamma plays no part, so 50 % red over white is
// (255, 127, 127), not the lighter colour of a blend in linear light.
struct AlphaPng {
  const char* name;
  int colorType;
  int depth;
  bool interlaced;
  // Each pixel's samples in file order (a palette index), alpha last.
  std::vector<std::vector<int>> pixels;
};

// The palette of the palette case; its tRNS chunk gives the first three
// entries their alpha, the fourth stays opaque.
constexpr int kPalette[4][3] = {{255, 0, 0}, {0, 255, 0}, {10, 20, 30}, {200, 100, 50}};
constexpr int kPaletteAlpha[3] = {128, 0, 77};

// Pixel (x, y) of a case's picture.
const std::vector<int>& AlphaPixel(const AlphaPng& c, int x, int y) { return c.pixels[size_t(x + y) % c.pixels.size()]; }

bool WriteAlphaPng(const std::string& path, const AlphaPng& c, int width, int height) {
  std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int v : AlphaPixel(c, x, y)) {
        if (c.depth == 16) rows[size_t(y)].push_back(uint8_t(v >> 8));
        rows[size_t(y)].push_back(uint8_t(v));
      }
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), c.depth, c.colorType,
               c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[4];
    for (int i = 0; i < 4; ++i)
      palette[i] = {png_byte(kPalette[i][0]), png_byte(kPalette[i][1]), png_byte(kPalette[i][2])};
    png_set_PLTE(png, info, palette, 4);
    png_byte alpha[3];
    for (int i = 0; i < 3; ++i) alpha[i] = png_byte(kPaletteAlpha[i]);
    png_set_tRNS(png, info, alpha, 3, nullptr);
  }
  png_set_gAMA_fixed(png, info, 45455);
  png_write_info(png, info);
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

// The reference: (B, G, R) of a pixel over white, 16-bit results cut to
// their high byte as opaque 16-bit files are.
std::array<int, 3> OverWhite(const AlphaPng& c, const std::vector<int>& px) {
  int rgb[3], a;
  if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < 3; ++i) rgb[i] = kPalette[px[0]][i];
    a = px[0] < 3 ? kPaletteAlpha[px[0]] : 255;
  } else if (c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    rgb[0] = rgb[1] = rgb[2] = px[0];
    a = px[1];
  } else {
    for (int i = 0; i < 3; ++i) rgb[i] = px[size_t(i)];
    a = px[3];
  }
  const int64_t max = c.depth == 16 ? 65535 : 255;
  std::array<int, 3> bgr{};
  for (int i = 0; i < 3; ++i) {
    const int64_t v = (int64_t(rgb[i]) * a + max * (max - a) + max / 2) / max;
    bgr[size_t(2 - i)] = int(c.depth == 16 ? v >> 8 : v);
  }
  return bgr;
}

TEST_F(ImageFileTest, TransparencyIsCompositedInTheFilesOwnValues) {
  const std::vector<std::vector<int>> rgba8 = {{255, 0, 0, 128}, {0, 0, 0, 0},      {33, 200, 255, 1},
                                               {10, 20, 30, 254}, {200, 100, 50, 255}, {255, 255, 255, 77}};
  const AlphaPng cases[] = {
      {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, rgba8},
      {"RGBA interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, rgba8},
      {"palette with tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, {{0}, {1}, {2}, {3}}},
      {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {{0, 128}, {255, 0}, {33, 77}, {200, 254}, {1, 1}}},
      {"RGBA 16-bit",
       PNG_COLOR_TYPE_RGB_ALPHA,
       16,
       false,
       {{65535, 0, 0, 32768},
        {0, 0, 0, 0},
        {0x1234, 0xC8C8, 0xFFFF, 1},
        {1000, 20000, 30000, 0xFFFE},
        {0xABCD, 0x0101, 0x7F7F, 0xFFFF},
        {65535, 65535, 65535, 0x4D2E}}},
      {"grey and alpha 16-bit",
       PNG_COLOR_TYPE_GRAY_ALPHA,
       16,
       true,
       {{0, 0x8000}, {0xFFFF, 0}, {0x8421, 0x4D2E}, {0x0101, 0xFFFF}, {0x7FFF, 0x00FF}}},
  };
  const int width = 13, height = 9;
  for (const AlphaPng& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("alpha.png");
    ASSERT_TRUE(WriteAlphaPng(path, c, width, height));
    auto loaded = imagefile::LoadImageFile(path);
    ASSERT_TRUE(loaded.image) << loaded.error;
    auto firstDifference = [&]() -> testing::AssertionResult {
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const uint8_t* got = loaded.image->PictureRow(y) + 3 * x;
          const std::array<int, 3> want = OverWhite(c, AlphaPixel(c, x, y));
          if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2])
            return testing::AssertionFailure() << "pixel (" << x << "," << y << ") (B,G,R) reads (" << int(got[0])
                                               << ", " << int(got[1]) << ", " << int(got[2]) << "), not ("
                                               << want[0] << ", " << want[1] << ", " << want[2] << ")";
        }
      return testing::AssertionSuccess();
    };
    EXPECT_TRUE(firstDifference());
    if (&c == &cases[0]) {
      // The pixel anyone can check by eye: 50 % red over white.
      const uint8_t* halfRed = loaded.image->PictureRow(0);
      const std::array<int, 3> read = {halfRed[0], halfRed[1], halfRed[2]}, want = {127, 127, 255};
      EXPECT_EQ(read, want);
    }
  }
}

TEST_F(ImageFileTest, ReadsJpegsWrittenByQt) {
  QImage colour = ToQImage(*SmoothPicture(37, 21));
  QImage grey = colour.convertToFormat(QImage::Format_Grayscale8);
  for (const QImage& image : {colour, grey}) {
    SCOPED_TRACE(image.format() == QImage::Format_Grayscale8 ? "grey" : "colour");
    const QString path = QString::fromStdString(Path("qt.jpg"));
    ASSERT_TRUE(image.save(path, "JPEG", 100));
    auto loaded = imagefile::LoadImageFile(path.toStdString());
    ASSERT_TRUE(loaded.image) << loaded.error;
    EXPECT_EQ(loaded.params.format, Format::Jpeg);
    EXPECT_TRUE(SamePixels(*loaded.image, QImage(path), 2));
    EXPECT_TRUE(SamePixels(*loaded.image, image, 8));
  }
}

// CMYK as Adobe writes it: inks inverted (stored 255 = no ink).
TEST_F(ImageFileTest, ReadsAdobeCmykJpeg) {
  struct Patch {
    uint8_t c, m, y, k;  // ink
    uint8_t r, g, b;     // expected
  };
  const Patch patches[] = {{255, 0, 0, 0, 0, 255, 255},   {0, 255, 0, 0, 255, 0, 255},
                           {0, 0, 255, 0, 255, 255, 0},   {0, 0, 0, 255, 0, 0, 0},
                           {0, 0, 0, 0, 255, 255, 255},   {0, 0, 0, 128, 127, 127, 127}};
  const int n = int(std::size(patches)), side = 16;
  const std::string path = Path("cmyk.jpg");
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(side * n);
    cinfo.image_height = JDIMENSION(side);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(side * n * 4));
    for (int x = 0; x < side * n; ++x) {
      const Patch& p = patches[x / side];
      row[x * 4] = 255 - p.c, row[x * 4 + 1] = 255 - p.m, row[x * 4 + 2] = 255 - p.y, row[x * 4 + 3] = 255 - p.k;
    }
    for (int y = 0; y < side; ++y) {
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
  }
  auto loaded = imagefile::LoadImageFile(path);
  ASSERT_TRUE(loaded.image) << loaded.error;
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(testing::Message() << "patch " << i);
    const uint8_t* px = loaded.image->PictureRow(side / 2) + (i * side + side / 2) * 3;
    EXPECT_NEAR(px[2], patches[i].r, 3);
    EXPECT_NEAR(px[1], patches[i].g, 3);
    EXPECT_NEAR(px[0], patches[i].b, 3);
  }
}

// ---------------------------------------------------------------------------
// Saving

TEST(ImageFileFormat, FromExtension) {
  const std::pair<const char*, Format> cases[] = {
      {"a.png", Format::Png},   {"A.PNG", Format::Png},     {"x.jpg", Format::Jpeg},
      {"x.JPEG", Format::Jpeg}, {"x.jpe", Format::Jpeg},    {"x.bmp", Format::Bmp},
      {"x.dib", Format::Bmp},   {"x.Rle", Format::Bmp},     {"x.tif", Format::Tiff},
      {"png", Format::Unknown}, {"dir.png/x", Format::Unknown}, {"x.png.txt", Format::Unknown},
  };
  for (const auto& [path, format] : cases) EXPECT_EQ(imagefile::FormatFromExtension(path), format) << path;
}

TEST_F(ImageFileTest, ReplacingAFileKeepsItsModeAndLeavesNoTemporaries) {
  const std::string path = Path("keep.png");
  WriteBytes(path, {1, 2, 3});
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // Only root can give a file to another owner, and keep it theirs on a save.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
  }
  auto picture = NoisyPicture(10, 10, 1);
  ASSERT_TRUE(imagefile::SaveImageFile(path, *picture, {}, nullptr));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  if (root) {
    EXPECT_EQ(std::pair(st.st_uid, st.st_gid), std::pair(uid_t(4321), gid_t(4322)));
  }
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.png"});
  auto loaded = imagefile::LoadImageFile(path);
  ASSERT_TRUE(loaded.image) << loaded.error;
  EXPECT_TRUE(SamePixels(*picture, *loaded.image));
}

// The rename of the safe save would get round a write-protected file in a
// writable folder; such a file is refused, by its owner's write bit even for
// root, whom no access check stops.
TEST_F(ImageFileTest, WriteProtectedFilesAreNotReplaced) {
  auto picture = NoisyPicture(12, 8, 4);
  auto second = NoisyPicture(12, 8, 5);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  struct Case {
    const char* name;
    const char* file;
    mode_t mode;
    bool viaLink;   // saved through a symbolic link to the file
    bool frames;    // a sequence save rather than one picture
  };
  const Case cases[] = {
      {"mode 444", "a.png", 0444, false, false},
      {"mode 400", "b.bmp", 0400, false, false},
      {"mode 464, owner cannot write", "c.png", 0464, false, false},
      {"through a link", "d.png", 0444, true, false},
      {"a sequence", "e.gif", 0444, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = Path(c.file);
    WriteBytes(target, old);
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    std::string path = target;
    if (c.viaLink) {
      path = Path(std::string("link-") + c.file);
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    }
    std::string error;
    const bool saved = c.frames ? imagefile::SaveFrames(path, {picture.get(), second.get()}, {100, 100}, {}, &error)
                                : imagefile::SaveImageFile(path, *picture, {}, &error);
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find("write-protected"), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(target), old);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
  }
  // No temporary is left behind.
  for (const QString& name : QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System))
    EXPECT_FALSE(name.contains(".saving-")) << name.toStdString();
}

// A symbolic link as the save target is saved through: the link stays and
// the file its chain of links ends at gets the picture, made if the chain
// ends nowhere. A loop of links is refused and changes nothing.
TEST_F(ImageFileTest, SavesGoThroughSymbolicLinksAndRefuseLoops) {
  auto picture = NoisyPicture(9, 7, 6);
  auto second = NoisyPicture(9, 7, 7);
  ASSERT_TRUE(QDir(dir_.path()).mkdir("sub"));
  struct Link {
    std::string at, to;  // `to` as written into the link
  };
  struct Case {
    const char* name;
    std::vector<Link> links;
    const char* save;     // the path saved to
    const char* written;  // the file that gets the picture; null: refused
    bool existing;        // `written` holds an old file before
    bool frames;          // a sequence save rather than one picture
  };
  const Case cases[] = {
      {"a link to a file", {{"l1.png", "f1.png"}}, "l1.png", "f1.png", true, false},
      {"a dangling link", {{"l2.png", "f2.png"}}, "l2.png", "f2.png", false, false},
      {"a dangling link into another folder", {{"l3.png", Path("sub/f3.png")}}, "l3.png", "sub/f3.png", false, false},
      {"a chain ending nowhere", {{"l4.png", "m4.png"}, {"m4.png", "sub/f4.png"}}, "l4.png", "sub/f4.png", false, false},
      {"a sequence through a dangling link", {{"l5.gif", "f5.gif"}}, "l5.gif", "f5.gif", false, true},
      {"two links in a loop", {{"a6.png", "b6.png"}, {"b6.png", "a6.png"}}, "a6.png", nullptr, false, false},
      {"a link to itself", {{"a7.png", "a7.png"}}, "a7.png", nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.existing) WriteBytes(Path(c.written), {'o', 'l', 'd'});
    for (const Link& l : c.links) ASSERT_EQ(symlink(l.to.c_str(), Path(l.at).c_str()), 0) << l.at;
    std::string error;
    const bool saved = c.frames
                           ? imagefile::SaveFrames(Path(c.save), {picture.get(), second.get()}, {100, 100}, {}, &error)
                           : imagefile::SaveImageFile(Path(c.save), *picture, {}, &error);
    for (const Link& l : c.links) {
      char to[PATH_MAX];
      const ssize_t n = readlink(Path(l.at).c_str(), to, sizeof to);
      EXPECT_EQ(n >= 0 ? std::string(to, size_t(n)) : "(no longer a link)", l.to) << l.at;
    }
    if (!c.written) {
      EXPECT_FALSE(saved);
      EXPECT_NE(error.find("loop"), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(saved) << error;
    if (c.frames) {
      EXPECT_EQ(imagefile::CountImages(Path(c.written)), 2);
    } else {
      auto loaded = imagefile::LoadImageFile(Path(c.written));
      ASSERT_TRUE(loaded.image) << loaded.error;
      EXPECT_TRUE(SamePixels(*picture, *loaded.image));
    }
  }
  for (const QString& folder : {dir_.path(), dir_.filePath("sub")})
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
      EXPECT_FALSE(name.contains(".saving-")) << name.toStdString();
}

// The temporaries a save to `file` in folder left there.
QStringList TemporariesOf(const QString& folder, const QString& file) {
  QStringList names = QDir(folder).entryList({"." + file + ".saving-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
  names.sort();
  return names;
}

// Runs a save in a child process that the file-size limit kills half way, as
// a crash or a kill would stop it; the child's random generator stands where
// every other child's does. Gives the child's process id.
pid_t KillSaveHalfWay(const std::string& path, const Plane& picture, mode_t umaskInChild) {
  const pid_t child = fork();
  if (child == 0) {
    umask(umaskInChild);
    signal(SIGXFSZ, SIG_DFL);
    rlimit small;
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    std::srand(1);
    imagefile::SaveImageFile(path, picture, {}, nullptr);
    _exit(0);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the save was not stopped: " << status;
  return child;
}

// What a killed save leaves shows what anyone could read during a save: the
// old file's mode (whatever the umask) and owner, or the umask's mode for a
// new file, never more. Its name is random, wherever the program's own
// generator stands. The next save of the same target removes it, unless it
// is another user's.
TEST_F(ImageFileTest, AKilledSaveLeavesNothingReadableAndTheNextSaveRemovesIt) {
  auto picture = NoisyPicture(100, 100, 3);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    const char* file;
    mode_t mode;      // of the old file; 0: no old file
    mode_t umask;
    bool theirs;      // the old file belongs to another user (root only)
    mode_t expected;  // of the temporary
  };
  const Case cases[] = {
      {"a private picture", "private.bmp", 0600, 022, false, 0600},
      {"a group's picture", "group.bmp", 0640, 022, false, 0640},
      {"a shared picture under a strict umask", "shared.bmp", 0644, 077, false, 0644},
      {"a new file", "new.bmp", 0, 027, false, 0640},
      {"another user's private picture", "theirs.bmp", 0600, 022, true, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.theirs && !root) continue;
    const std::string path = Path(c.file);
    if (c.mode) {
      WriteBytes(path, old);
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
      if (c.theirs) {
        ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
      }
    }
    // Each killed save removes what the one before left, unless it is another
    // user's; the name of the one it leaves, with its process id taken out.
    std::string withoutPid[2];
    for (int i = 0; i < 2; ++i) {
      const std::string mark = "-" + std::to_string(KillSaveHalfWay(path, *picture, c.umask)) + "-";
      const QStringList left = TemporariesOf(dir_.path(), c.file);
      EXPECT_EQ(left.size(), c.theirs ? i + 1 : 1) << left.join(" ").toStdString();
      std::string name;
      for (const QString& n : left)
        if (n.toStdString().find(mark) != std::string::npos) name = n.toStdString();
      ASSERT_FALSE(name.empty()) << "no temporary of the killed save " << mark;
      struct stat st;
      ASSERT_EQ(lstat(Path(name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.expected) << name;
      EXPECT_EQ(st.st_uid, c.theirs ? uid_t(4321) : geteuid()) << name;
      if (c.theirs) {
        EXPECT_EQ(st.st_gid, gid_t(4322)) << name;
      }
      const size_t at = name.find(mark);
      withoutPid[i] = name.substr(0, at) + name.substr(at + mark.size());
    }
    EXPECT_NE(withoutPid[0], withoutPid[1]) << "the names differ only by the process: " << withoutPid[0];
    if (c.mode) {
      EXPECT_EQ(ReadBytes(path), old);
    }

    std::string error;
    ASSERT_TRUE(imagefile::SaveImageFile(path, *picture, {}, &error)) << error;
    EXPECT_EQ(TemporariesOf(dir_.path(), c.file).size(), c.theirs ? 2 : 0);
    if (c.mode) {
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
  }
}

// Only our own temporaries of the target go: names that merely look like
// them, other targets' and those of a process still running stay.
TEST_F(ImageFileTest, TheCleanUpLeavesWhatIsNotAStaleTemporaryOfTheTarget) {
  auto picture = NoisyPicture(100, 100, 8);
  const pid_t dead = KillSaveHalfWay(Path("other.bmp"), *picture, 022);
  const std::string pid = std::to_string(dead);
  const std::string files[] = {
      ".look.bmp.saving-notes",
      ".look.bmp.saving-" + pid + "-0123456789abcde",    // a digit short
      ".look.bmp.saving-" + pid + "-0123456789ABCDEF",   // not our digits
      ".look.bmp.saving-" + pid + "-0123456789abcdef0",  // a digit more
      ".look.bmp.saving--0123456789abcdef",              // no process
      "look.bmp.saving-" + pid + "-0123456789abcdef",    // no leading dot
      ".look.bmpx.saving-" + pid + "-0123456789abcdef",  // another target
      ".look.bmp.saving-1-0123456789abcdef",             // a process that runs
  };
  for (const std::string& f : files) WriteBytes(Path(f), {'x'});
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QString::fromStdString(".look.bmp.saving-" + pid + "-fedcba9876543210")));
  ASSERT_EQ(symlink("look.bmp", Path(".look.bmp.saving-" + pid + "-00000000000000aa").c_str()), 0);
  const QStringList before = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  std::string error;
  ASSERT_TRUE(imagefile::SaveImageFile(Path("look.bmp"), *picture, {}, &error)) << error;
  QStringList after = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  after.removeOne("look.bmp");
  EXPECT_EQ(after, before);
}

// The clean-up never takes the temporary of a save still running: one that
// this process writes (a save nested in another) or one of another process.
TEST_F(ImageFileTest, TheTemporaryOfASaveStillRunningIsLeftAlone) {
  auto put = [](const char* text) {
    return [text](std::FILE* f, std::string*) { return std::fputs(text, f) >= 0; };
  };
  const std::string nested = Path("nested.dat");
  bool innerSaved = false;
  std::string error;
  EXPECT_TRUE(safesave::WriteFile(
      nested,
      [&](std::FILE* f, std::string*) {
        innerSaved = safesave::WriteFile(nested, put("inner"), nullptr);
        return std::fputs("outer", f) >= 0;
      },
      &error))
      << error;
  EXPECT_TRUE(innerSaved);
  EXPECT_EQ(ReadBytes(nested), std::vector<uint8_t>({'o', 'u', 't', 'e', 'r'}));

  const std::string shared = Path("shared.dat");
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool ok = safesave::WriteFile(
        shared,
        [&](std::FILE* f, std::string*) {
          char go = 0;
          const bool half = std::fputs("child", f) >= 0 && std::fflush(f) == 0 && write(toParent[1], "w", 1) == 1;
          return half && read(toChild[0], &go, 1) == 1;
        },
        nullptr);
    _exit(ok ? 0 : 1);
  }
  char writing = 0;
  ASSERT_EQ(read(toParent[0], &writing, 1), 1);
  EXPECT_TRUE(safesave::WriteFile(shared, put("parent"), &error)) << error;
  EXPECT_EQ(TemporariesOf(dir_.path(), "shared.dat").size(), 1);
  ASSERT_EQ(write(toChild[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's save failed: " << status;
  EXPECT_EQ(ReadBytes(shared), std::vector<uint8_t>({'c', 'h', 'i', 'l', 'd'}));
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

TEST_F(ImageFileTest, FailedSavesReportAndLeaveTheOldFile) {
  auto picture = NoisyPicture(100, 100, 2);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.png"));
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"unknown extension", Path("old.xyz")},
      {"missing folder", Path("missing/old.png")},
      {"path is a folder", Path("folder.png")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "unknown extension") WriteBytes(c.path, old);
    std::string error;
    EXPECT_FALSE(imagefile::SaveImageFile(c.path, *picture, {}, &error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(ReadBytes(Path("old.xyz")), old);

  // A write that fails half way (the file-size limit stops even root): the
  // old file keeps its bytes and the partial file is removed.
  const std::string target = Path("old.bmp");
  WriteBytes(target, old);
  std::string error;
  bool saved_ok;
  {
    const FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Set());
    saved_ok = imagefile::SaveImageFile(target, *picture, {}, &error);
  }
  EXPECT_FALSE(saved_ok);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadBytes(target), old);
  QStringList left = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
  left.sort();
  EXPECT_EQ(left, (QStringList{"old.bmp", "old.xyz"}));
}

// Memory that cannot be had while a file is written is a failed save, not
// an exception that leaves the temporary behind.
TEST_F(ImageFileTest, AWriterOutOfMemoryIsAFailedSave) {
  const std::string target = Path("kept.bin");
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  WriteBytes(target, old);
  std::string error;
  bool saved = true;
  EXPECT_NO_THROW(saved = safesave::WriteFile(
                      target,
                      [](std::FILE* f, std::string*) -> bool {
                        std::fputs("partial", f);
                        throw std::bad_alloc();
                      },
                      &error));
  EXPECT_FALSE(saved);
  EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
  EXPECT_EQ(ReadBytes(target), old);
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.bin"});
}

// Every reader refuses a FIFO (with no writer) and a directory at once.
TEST_F(ImageFileTest, ReadersRefuseWhatIsNotARegularFileAtOnce) {
  FifoWatch fifo(Path("pipe.gif"));
  ASSERT_TRUE(fifo.Made());
  ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.gif"));
  const struct {
    const char* name;
    std::function<bool(const std::string&)> reads;  // true: something was read
  } readers[] = {
      {"a picture", [](const std::string& p) { return imagefile::LoadImageFile(p).image != nullptr; }},
      {"a reduced picture (tiles, textures)",
       [](const std::string& p) { return imagefile::LoadImageFile(p, 64).image != nullptr; }},
      {"the frame count", [](const std::string& p) { return imagefile::CountImages(p) > 0; }},
      {"all frames",
       [](const std::string& p) {
         std::vector<imagefile::Frame> frames;
         FormatParams params;
         return imagefile::LoadAllFrames(p, frames, params, nullptr);
       }},
      {"a video",
       [](const std::string& p) {
         std::vector<imagefile::VideoFrame> frames;
         return imagefile::LoadAviFrames(p, frames, nullptr);
       }},
      {"the format", [](const std::string& p) { return imagefile::DetectFormat(p, false) != Format::Unknown; }},
      {"a thumbnail", [](const std::string& p) { return !imagefile::LoadThumbnail(p, 32).isNull(); }},
  };
  for (const auto& r : readers)
    for (const std::string& path : {Path("pipe.gif"), Path("folder.gif")}) {
      SCOPED_TRACE(std::string(r.name) + " from " + path);
      bool read = true;
      fifo.Run([&] { read = r.reads(path); });
      EXPECT_FALSE(read);
      EXPECT_FALSE(fifo.Waited()) << "the open waited for a writer";
    }
}

// ---------------------------------------------------------------------------
// Damaged files

// One valid file of each format, as bytes.
std::vector<uint8_t> ValidFile(const std::string& path, Format f) {
  FormatParams params;
  params.jpegQuality = 90;
  auto picture = f == Format::Jpeg ? SmoothPicture(61, 37) : NoisyPicture(61, 37, 9);
  EXPECT_TRUE(imagefile::SaveImageFile(path, *picture, params, nullptr));
  return ReadBytes(path);
}

TEST_F(ImageFileTest, TruncatedFilesFail) {
  const std::pair<const char*, Format> formats[] = {{"t.png", Format::Png}, {"t.jpg", Format::Jpeg}, {"t.bmp", Format::Bmp}};
  for (const auto& [name, format] : formats) {
    const std::vector<uint8_t> bytes = ValidFile(Path(name), format);
    const size_t n = bytes.size();
    // A JPEG without its end marker and a BMP without the padding of its
    // last row are complete pictures: the last cut goes into pixel data.
    const size_t last = format == Format::Png ? n - 1 : n - 16;
    for (size_t cut : {size_t(0), size_t(1), size_t(2), size_t(5), size_t(12), size_t(30), size_t(60), n / 3, n / 2, n * 9 / 10, last}) {
      SCOPED_TRACE(testing::Message() << name << " cut at " << cut << " of " << n);
      WriteBytes(Path(name), std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
      auto loaded = imagefile::LoadImageFile(Path(name));
      EXPECT_FALSE(loaded.image);
      EXPECT_FALSE(loaded.error.empty());
    }
  }
}

TEST_F(ImageFileTest, GarbageFails) {
  std::mt19937 rng(11);
  const std::vector<std::vector<uint8_t>> prefixes = {
      {}, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, {0xFF, 0xD8, 0xFF}, {'B', 'M'}};
  for (size_t i = 0; i < prefixes.size(); ++i)
    for (size_t size : {size_t(20), size_t(200), size_t(5000)}) {
      SCOPED_TRACE(testing::Message() << "prefix " << i << " size " << size);
      std::vector<uint8_t> bytes = prefixes[i];
      while (bytes.size() < size) bytes.push_back(uint8_t(rng()));
      WriteBytes(Path("garbage"), bytes);
      auto loaded = imagefile::LoadImageFile(Path("garbage"));
      EXPECT_FALSE(loaded.image);
      EXPECT_FALSE(loaded.error.empty());
    }
  EXPECT_FALSE(imagefile::LoadImageFile(Path("does-not-exist.png")).image);
  EXPECT_FALSE(imagefile::LoadImageFile(dir_.path().toStdString()).image);
}

// Damage in the middle of the compressed data: every byte flipped in turn
// over a stretch, none may crash, and a PNG must notice through its CRC.
TEST_F(ImageFileTest, CorruptDataNeverCrashes) {
  for (const auto& [name, format] : {std::pair{"c.png", Format::Png}, std::pair{"c.jpg", Format::Jpeg}}) {
    const std::vector<uint8_t> bytes = ValidFile(Path(name), format);
    for (size_t at = 2; at < bytes.size(); at += bytes.size() / 97 + 1) {
      SCOPED_TRACE(testing::Message() << name << " byte " << at);
      std::vector<uint8_t> bad = bytes;
      bad[at] ^= 0x5A;
      WriteBytes(Path(name), bad);
      auto loaded = imagefile::LoadImageFile(Path(name));
      if (format == Format::Png) {
        EXPECT_FALSE(loaded.image);
      }
      EXPECT_EQ(!loaded.image, !loaded.error.empty());
    }
  }
}

// A cut file with an end marker put after the cut looks complete to
// libjpeg's marker reader; the data it lacks must still fail the load
// rather than come out grey.
TEST_F(ImageFileTest, JpegsCutShortFailEvenWithAnEndMarker) {
  auto picture = SmoothPicture(200, 150);
  const std::pair<const char*, JpegCoding> codings[] = {
      {"baseline", {}}, {"restart markers", {false, 2, false}}, {"progressive", {true, 0, false}}};
  for (const auto& [name, coding] : codings) {
    const std::vector<uint8_t> whole = EncodeJpeg(*picture, coding);
    WriteBytes(Path("whole.jpg"), whole);
    ASSERT_TRUE(imagefile::LoadImageFile(Path("whole.jpg")).image) << name;
    for (size_t cut : {whole.size() / 3, whole.size() / 2, whole.size() * 9 / 10, whole.size() - 40}) {
      SCOPED_TRACE(testing::Message() << name << " cut at " << cut << " of " << whole.size());
      std::vector<uint8_t> bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
      bytes.insert(bytes.end(), {0xFF, 0xD9});
      WriteBytes(Path("cut.jpg"), bytes);
      const auto loaded = imagefile::LoadImageFile(Path("cut.jpg"));
      EXPECT_FALSE(loaded.image);
      EXPECT_FALSE(loaded.error.empty());
    }
  }
}

// What a JPEG costs is known from its header: the plane, and for a file of
// several scans every coefficient of the picture. A file over the budget is
// refused before the plane is made; arithmetic coding, which holds a flat
// picture of any size in a few bytes, gets no pass on that.
TEST_F(ImageFileTest, JpegsBeyondTheBudgetAreRefusedBeforeTheirPlane) {
  auto flat = [](int side) {
    auto p = Plane::Create(side, side, Plane::Gray8);
    p->Fill(0x80);
    return p;
  };
  auto noisy = NoisyPicture(1024, 1024, 3);  // a 3 MB plane and 3.3 MB of coefficients
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int64_t budget;
    bool loads;
  } cases[] = {
      {"arithmetic 4096 x 4096 grey", EncodeJpeg(*flat(4096), {false, 0, true}), 32 << 20, false},
      {"arithmetic 1024 x 1024 grey", EncodeJpeg(*flat(1024), {false, 0, true}), 32 << 20, true},
      {"progressive, coefficients over", EncodeJpeg(*noisy, {true, 0, false}), 5 << 20, false},
      {"progressive, coefficients within", EncodeJpeg(*noisy, {true, 0, false}), 8 << 20, true},
      {"baseline, plane within", EncodeJpeg(*noisy, {}), 5 << 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ", " << c.bytes.size() << " bytes");
    WriteBytes(Path("budget.jpg"), c.bytes);
    BudgetScope budget(c.budget);
    auto loaded = imagefile::LoadImageFile(Path("budget.jpg"));
    EXPECT_EQ(bool(loaded.image), c.loads) << loaded.error;
    loaded.image.reset();
    EXPECT_LE(budget.Peak(), c.loads ? c.budget : 0);
  }
}

// A JPEG in memory read for a view: the budget holds what the read makes
// (the reduced plane, the reader's work, what the caller keeps free for its
// copies), not the picture's full size; a refusal for memory alone says so,
// as does one for the size the frame header states, and every refusal after
// the header tells the picture's own size, one beyond what the library
// reads (sides above 65500) too.
TEST_F(ImageFileTest, JpegsDecodeReducedForAViewWithinTheBudget) {
  const std::vector<uint8_t> grey(40000, 0x80);
  auto flat = [&grey](int) { return grey.data(); };
  const std::vector<uint8_t> big = EncodeJpegRows(4096, 4096, true, flat, {false, 0, true});  // 48 MB at full size
  const std::vector<uint8_t> wide = EncodeJpegRows(40000, 8, true, flat, {false, 0, true});
  const std::vector<uint8_t> widest = WithStatedSize(EncodeJpegRows(64, 64, true, flat, {false, 0, true}), 65535, 65535);
  // A plane may have 20000 x 20000; Huffman-coded bytes this few cannot.
  const std::vector<uint8_t> thin = WithStatedSize(EncodeJpeg(*SmoothPicture(64, 48), {}), 20000, 20000);
  std::vector<uint8_t> cut = EncodeJpeg(*SmoothPicture(200, 150), {});
  cut.resize(cut.size() / 2);
  struct Case {
    const char* name;
    const std::vector<uint8_t>& bytes;
    int reduceTo;
    int64_t extra, budget;
    QSize got, full;
    bool overBudget, sizeRefused;
  } cases[] = {
      {"reduced by 8", big, 100, 0, 4 << 20, {512, 512}, {4096, 4096}, false, false},
      {"reduced by 4, no less than the view needs", big, 800, 0, 8 << 20, {1024, 1024}, {4096, 4096}, false, false},
      {"the caller's copies kept free", big, 100, 4 << 20, 4 << 20, {}, {4096, 4096}, true, false},
      {"not even reduced by 8", big, 100, 0, 600 << 10, {}, {4096, 4096}, true, false},
      {"cut short", cut, 100, 0, 4 << 20, {}, {200, 150}, false, false},
      {"a side no plane may have", wide, 100, 0, 4 << 20, {}, {40000, 8}, false, true},
      {"sides the library does not read", widest, 100, 0, 4 << 20, {}, {65535, 65535}, false, true},
      {"more pixels than its bytes could code", thin, 100, 0, 4 << 20, {}, {20000, 20000}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BudgetScope budget(c.budget);
    imagefile::ReducedPicture r = imagefile::DecodeJpegReduced(c.bytes.data(), c.bytes.size(), c.reduceTo, c.extra);
    EXPECT_EQ(QSize(r.fullWidth, r.fullHeight), c.full);
    EXPECT_EQ(r.overBudget, c.overBudget);
    EXPECT_EQ(r.sizeRefused, c.sizeRefused);
    ASSERT_EQ(bool(r.image), !c.got.isEmpty()) << r.error;
    EXPECT_EQ(r.error.empty(), bool(r.image));
    if (r.image) {
      EXPECT_EQ(QSize(r.image->Width(), r.image->Height()), c.got);
      const uint8_t* middle = r.image->PictureRow(c.got.height() / 2) + c.got.width() / 2 * 3;
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(middle[ch], 0x80, 2) << "channel " << ch;
    }
    r.image.reset();
    EXPECT_LE(budget.Peak(), c.budget);
  }
}

// Reduced by 8, a progressive JPEG is read only as far as the scan that
// gives every component's DC: a file cut inside a later scan reads the
// same picture as the whole file, where a full read of it fails.
TEST_F(ImageFileTest, AProgressiveJpegReducedBy8IsReadOnlyAsFarAsItsDc) {
  const std::vector<uint8_t> whole = EncodeJpeg(*SmoothPicture(256, 192), {true, 0, false});
  size_t second = 0;
  for (size_t i = 0, sos = 0; i + 1 < whole.size() && !second; ++i)
    if (whole[i] == 0xFF && whole[i + 1] == 0xDA && ++sos == 2) second = i;
  ASSERT_GT(second, 0u);
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(second + 20));
  EXPECT_FALSE(imagefile::DecodeImageMemory(cut.data(), cut.size(), Format::Jpeg).image);
  const imagefile::ReducedPicture a = imagefile::DecodeJpegReduced(whole.data(), whole.size(), 32, 0);
  const imagefile::ReducedPicture b = imagefile::DecodeJpegReduced(cut.data(), cut.size(), 32, 0);
  ASSERT_TRUE(a.image) << a.error;
  ASSERT_TRUE(b.image) << b.error;
  EXPECT_EQ(a.image->Width(), 32);
  EXPECT_EQ(a.image->Height(), 24);
  EXPECT_TRUE(SamePixels(*a.image, *b.image));
}

// A JPEG's size comes from its frame header, found by walking its markers
// from the start without decoding: any size a header can state, in every
// coding. Bytes that are no such marker structure before the frame header
// state no size.
TEST_F(ImageFileTest, AJpegsFrameHeaderStatesItsSizeWhateverItIs) {
  const std::vector<uint8_t> baseline = EncodeJpeg(*SmoothPicture(64, 48), {});
  const size_t frame = FrameHeaderAt(baseline);
  auto inserted = [&baseline](std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> b = baseline;
    b.insert(b.begin() + 2, bytes);
    return b;
  };
  auto patched = [&baseline](size_t at, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> b = baseline;
    std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
    return b;
  };
  std::vector<uint8_t> noise(400);
  std::mt19937 rng(5);
  for (uint8_t& b : noise) b = uint8_t(rng());
  noise[0] = 0xFF, noise[1] = 0xD8, noise[2] = 0xFF;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    QSize stated;  // invalid: none
  } cases[] = {
      {"baseline", baseline, {64, 48}},
      {"progressive", EncodeJpeg(*SmoothPicture(64, 48), {true, 0, false}), {64, 48}},
      {"arithmetic", EncodeJpeg(*SmoothPicture(64, 48), {false, 0, true}), {64, 48}},
      {"65535 x 65535", WithStatedSize(baseline, 65535, 65535), {65535, 65535}},
      {"height stated later", WithStatedSize(baseline, 64, 0), {64, 0}},
      {"fill bytes before a marker", inserted({0xFF, 0xFF}), {64, 48}},
      {"a comment first", inserted({0xFF, 0xFE, 0x00, 0x05, 'a', 'b', 'c'}), {64, 48}},
      {"no start of image", patched(1, {0xD9}), {}},
      {"noise after the start of image", noise, {}},
      {"no marker after the start of image", patched(2, {0x00}), {}},
      {"a stuffed zero", inserted({0xFF, 0x00}), {}},
      {"a reserved marker", inserted({0xFF, 0x30, 0x00, 0x02}), {}},
      {"a restart marker (as if it had a length)", inserted({0xFF, 0xD0, 0x00, 0x02}), {}},
      {"a scan before the frame", inserted({0xFF, 0xDA, 0x00, 0x02}), {}},
      {"a segment past the end", patched(4, {0xFF, 0xFF}), {}},
      {"a segment shorter than its length", patched(4, {0x00, 0x01}), {}},
      {"cut before the frame header", std::vector<uint8_t>(baseline.begin(), baseline.begin() + std::ptrdiff_t(frame)), {}},
      {"cut inside the frame header", std::vector<uint8_t>(baseline.begin(), baseline.begin() + std::ptrdiff_t(frame + 9)), {}},
      {"a frame header of the wrong length", patched(frame + 3, {uint8_t(baseline[frame + 3] + 1)}), {}},
      {"a frame header without components", patched(frame + 2, {0x00, 0x08, 8, 0, 48, 0, 64, 0}), {}},
      {"width 0", WithStatedSize(baseline, 0, 48), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int w = -1, h = -1;
    const bool found = imagefile::ReadJpegFrameSize(c.bytes.data(), c.bytes.size(), &w, &h);
    ASSERT_EQ(found, c.stated.isValid());
    if (found) {
      EXPECT_EQ(QSize(w, h), c.stated);
    }
  }
  EXPECT_FALSE(imagefile::ReadJpegFrameSize(nullptr, 0, nullptr, nullptr));
}

// Reduced by 2 or 4 a pixel is no block's mean but a blend of its
// coefficients, which a progressive JPEG gives only in its later scans: its
// decode for a view reads every scan and is the reduced decode of the whole
// file, not the 8 x 8 blocks of its first scans, and a file cut inside a
// later scan fails. Reduced by 8 the read may stop at the DC, and the cut
// file reads. A thumbnail's rows, decoded by a reader of their own, are
// by 2 and 4 those of the same coefficients in one baseline scan.
TEST_F(ImageFileTest, AProgressiveJpegReducedBy2Or4IsReadThroughEveryScan) {
  const auto picture = NoisyPicture(256, 192, 17);
  const std::vector<uint8_t> whole = EncodeJpeg(*picture, {true, 0, false});
  WriteBytes(Path("baseline.jpg"), EncodeJpeg(*picture, {}));
  size_t second = 0;
  for (size_t i = 0, sos = 0; i + 1 < whole.size() && !second; ++i)
    if (whole[i] == 0xFF && whole[i + 1] == 0xDA && ++sos == 2) second = i;
  ASSERT_GT(second, 0u);
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(second + 20));
  WriteBytes(Path("progressive.jpg"), whole);
  const struct {
    int reduceTo, denom, thumbnailSide;  // the side of a thumbnail read at the same reduction
  } cases[] = {{128, 2, 100}, {64, 4, 50}, {32, 8, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "reduced by " << c.denom);
    const imagefile::ReducedPicture shown = imagefile::DecodeJpegReduced(whole.data(), whole.size(), c.reduceTo, 0);
    ASSERT_TRUE(shown.image) << shown.error;
    EXPECT_EQ(shown.image->Width(), 256 / c.denom);
    EXPECT_EQ(shown.image->Height(), 192 / c.denom);
    const imagefile::ReducedPicture fromCut = imagefile::DecodeJpegReduced(cut.data(), cut.size(), c.reduceTo, 0);
    EXPECT_EQ(bool(fromCut.image), c.denom == 8) << fromCut.error;
    if (c.denom == 8) continue;
    const QImage thumbnail = imagefile::LoadThumbnail(Path("progressive.jpg"), c.thumbnailSide);
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_TRUE(thumbnail == imagefile::LoadThumbnail(Path("baseline.jpg"), c.thumbnailSide))
        << "the thumbnail differs from the baseline file's";
    // The file layer's reduced read goes through every scan.
    const imagefile::LoadResult everyScan = imagefile::LoadImageFile(Path("progressive.jpg"), c.reduceTo);
    ASSERT_TRUE(everyScan.image) << everyScan.error;
    EXPECT_TRUE(SamePixels(*shown.image, *everyScan.image));
  }
}

void PutBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// Sizes the file cannot back up are refused before the plane is made.
TEST_F(ImageFileTest, HugeDeclaredSizesFail) {
  const std::vector<uint8_t> png = ValidFile(Path("h.png"), Format::Png);
  for (auto [w, h] : {std::pair{20000u, 20000u}, std::pair{40000u, 10u}, std::pair{0x7FFFFFFFu, 1u}}) {
    SCOPED_TRACE(testing::Message() << "png " << w << "x" << h);
    std::vector<uint8_t> bad = png;
    PutBe32(bad, 16, w);
    PutBe32(bad, 20, h);
    PutBe32(bad, 29, uint32_t(crc32(0, bad.data() + 12, 17)));  // IHDR's CRC stays valid
    WriteBytes(Path("h.png"), bad);
    auto loaded = imagefile::LoadImageFile(Path("h.png"));
    EXPECT_FALSE(loaded.image);
    EXPECT_FALSE(loaded.error.empty());
  }
  const std::vector<uint8_t> jpeg = ValidFile(Path("h.jpg"), Format::Jpeg);
  size_t sof = 2;
  while (sof + 9 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
  ASSERT_LT(sof + 9, jpeg.size());
  for (auto [w, h] : {std::pair{20000, 20000}, std::pair{65535, 65535}}) {
    SCOPED_TRACE(testing::Message() << "jpeg " << w << "x" << h);
    std::vector<uint8_t> bad = jpeg;
    bad[sof + 5] = uint8_t(h >> 8), bad[sof + 6] = uint8_t(h);
    bad[sof + 7] = uint8_t(w >> 8), bad[sof + 8] = uint8_t(w);
    WriteBytes(Path("h.jpg"), bad);
    auto loaded = imagefile::LoadImageFile(Path("h.jpg"));
    EXPECT_FALSE(loaded.image);
    EXPECT_FALSE(loaded.error.empty());
  }
}

// ---------------------------------------------------------------------------
// PNG in memory

TEST(ImageFilePngMemory, RoundTripsBothKindsAtBothLevels) {
  const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {101, 7}, {5, 5}, {256, 3}};
  for (Plane::Kind kind : {Plane::Rgb24, Plane::Gray8})
    for (int level : {1, 4})
      for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " level " << level << " " << w << "x" << h);
        auto picture = NoisyPicture(w, h, unsigned(w + h), kind);
        std::vector<uint8_t> png;
        ASSERT_TRUE(imagefile::EncodePng(*picture, level, png));
        auto target = Plane::Create(w, h, kind);
        target->Fill(0x77);
        ASSERT_TRUE(imagefile::DecodePngInto(png.data(), png.size(), *target));
        EXPECT_TRUE(SamePixels(*picture, *target));
        // The padding is not the decoder's to write.
        for (int r = 0; r < h; ++r)
          for (int i = w * target->BytesPerPixel(); i < target->Stride(); ++i)
            ASSERT_EQ(target->Row(r)[i], 0x77) << "row " << r << " byte " << i;
        // Qt reads the snapshot too: it is an ordinary PNG.
        QImage qt = QImage::fromData(png.data(), int(png.size()), "PNG");
        ASSERT_FALSE(qt.isNull());
        EXPECT_EQ(qt.isGrayscale(), kind == Plane::Gray8);
      }
}

TEST(ImageFilePngMemory, RefusesAPlaneOfAnotherShapeAndLeavesItAlone) {
  auto picture = NoisyPicture(20, 10, 4);
  std::vector<uint8_t> png;
  ASSERT_TRUE(imagefile::EncodePng(*picture, 1, png));
  struct Case {
    const char* name;
    int w, h;
    Plane::Kind kind;
    std::vector<uint8_t> data;
  };
  std::vector<uint8_t> garbage = png;
  for (size_t i = 8; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 13);
  const Case cases[] = {
      {"wider", 21, 10, Plane::Rgb24, png},  {"shorter", 20, 9, Plane::Rgb24, png},
      {"grey", 20, 10, Plane::Gray8, png},   {"header cut", 20, 10, Plane::Rgb24, {png.begin(), png.begin() + 20}},
      {"garbage", 20, 10, Plane::Rgb24, garbage}, {"empty", 20, 10, Plane::Rgb24, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = Plane::Create(c.w, c.h, c.kind);
    target->Fill(0x42);
    EXPECT_FALSE(imagefile::DecodePngInto(c.data.data(), c.data.size(), *target));
    for (size_t i = 0; i < target->ByteSize(); ++i) ASSERT_EQ(target->Bits()[i], 0x42) << "byte " << i;
  }
}

}  // namespace
