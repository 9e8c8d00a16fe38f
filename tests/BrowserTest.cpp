// The image browser: which files it lists, their thumbnails through the
// checked readers a piece per turn, its window's life, and opening a file.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QListView>
#include <QStatusBar>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "ShellFixture.h"
#include "forms/BrowseForm.h"
#include "platform/BudgetScope.h"
#include "platform/MetafileBytes.h"
#include "platform/imagefile/Thumbnail.h"

namespace {

using imagefile::Format;

// A picture of two halves, red left and blue right, saved by the file layer.
void WriteHalves(const QString& path, int w, int h) {
  auto plane = Plane::Create(w, h, Plane::Rgb24);
  ASSERT_NE(plane, nullptr);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = plane->Row(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const bool left = x < w / 2;
      p[0] = left ? 0 : 255, p[1] = 0, p[2] = left ? 255 : 0;
    }
  }
  imagefile::FormatParams params;
  params.jpegQuality = 90;
  std::string error;
  ASSERT_TRUE(imagefile::SaveImageFile(path.toStdString(), *plane, params, &error)) << error;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// One PNG chunk: length, type, data and the checksum over type and data.
QByteArray PngChunk(const char* type, const QByteArray& data) {
  QByteArray body = QByteArray(type, 4) + data;
  auto be32 = [](uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
  };
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
  return be32(uint32_t(data.size())) + body + be32(crc);
}

// A sound 1-bit grey PNG of w x h blank pixels, every checksum right, with a
// comment that makes the file as large as honest pixel data of that size
// could be.
QByteArray BlankBitPng(uint32_t w, uint32_t h, int commentBytes) {
  const char ihdr[13] = {char(w >> 24), char(w >> 16), char(w >> 8), char(w),
                         char(h >> 24), char(h >> 16), char(h >> 8), char(h), 1, 0, 0, 0, 0};
  const size_t raw = size_t(h) * ((w + 7) / 8 + 1);
  std::vector<Bytef> rows(raw, 0), packed(compressBound(uLong(raw)));
  uLongf packedSize = uLongf(packed.size());
  if (compress2(packed.data(), &packedSize, rows.data(), uLong(raw), 9) != Z_OK) return {};
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", QByteArray(ihdr, 13)) +
         PngChunk("tEXt", QByteArray("Comment") + '\0' + QByteArray(commentBytes, 'x')) +
         PngChunk("IDAT", QByteArray(reinterpret_cast<const char*>(packed.data()), int(packedSize))) +
         PngChunk("IEND", {});
}

class BrowserTest : public ShellTest {
protected:
  QString Folder(const QString& name) {
    const QString f = Path(name);
    EXPECT_TRUE(QDir().mkpath(f));
    return f;
  }
  TBrowseForm* OpenBrowser() {
    form->SettingsClick(93);
    return form->BrowseForm;
  }
  // Turns of the loader until nothing is left.
  static void LoadAll(TBrowseForm& b) {
    while (b.LoadStep()) {
    }
  }
  static int Pending(const TBrowseForm& b) {
    int n = 0;
    for (int r = 0; r < b.Thumbs->rowCount(); ++r) n += b.Thumbs->StateOf(r) == TThumbnailModel::Pending;
    return n;
  }
  QStringList Listed(const TBrowseForm& b) const {
    QStringList out;
    for (int r = 0; r < b.Thumbs->rowCount(); ++r) out << QFileInfo(b.Thumbs->Path(r)).fileName();
    return out;
  }
};

TEST_F(BrowserTest, AFileIsListedWhenItsContentAndItsNameAgree) {
  const QString f = Folder("detect");
  WriteHalves(f + "/photo.jpg", 64, 48);
  const QByteArray jpeg = ReadAll(f + "/photo.jpg");
  WriteBytes(f + "/photo.dat", jpeg);
  WriteBytes(f + "/PHOTO.JPEG", jpeg);
  WriteBytes(f + "/photo.png", jpeg);
  WriteBytes(f + "/notes.bmp", "just some text, not a bitmap\n");
  WriteBytes(f + "/grey.pgm", "P5\n4 2\n255\n01234567");
  WriteBytes(f + "/grey.ppm", "P5\n4 2\n255\n01234567");
  WriteBytes(f + "/grey.pxm", "P5\n4 2\n255\n01234567");
  WriteBytes(f + "/grey.bmp", "P5\n4 2\n255\n01234567");
  WriteHalves(f + "/whole.png", 20, 10);
  WriteBytes(f + "/cut.png", ReadAll(f + "/whole.png").left(40));
  WriteBytes(f + "/empty.gif", "");
  QDir().mkpath(f + "/folder.png");
  // A picture that cannot be opened (mode 000) is not listed; root opens it
  // all the same, and then it is an ordinary JPEG.
  WriteBytes(f + "/locked.jpg", jpeg);
  ASSERT_TRUE(QFile::setPermissions(f + "/locked.jpg", {}));
  const bool lockedOpens = QFile(f + "/locked.jpg").open(QIODevice::ReadOnly);
  const struct {
    const char* name;
    Format format;
  } cases[] = {
      {"photo.jpg", Format::Jpeg}, {"PHOTO.JPEG", Format::Jpeg}, {"photo.dat", Format::Unknown},
      {"photo.png", Format::Unknown}, {"notes.bmp", Format::Unknown}, {"grey.pgm", Format::Pgm},
      {"grey.ppm", Format::Ppm},   {"grey.pxm", Format::Pxm},     {"grey.bmp", Format::Unknown},
      {"whole.png", Format::Png},  {"cut.png", Format::Png},       {"empty.gif", Format::Unknown},
      {"folder.png", Format::Unknown}, {"missing.jpg", Format::Unknown},
      {"locked.jpg", lockedOpens ? Format::Jpeg : Format::Unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(imagefile::DetectFormat((f + "/" + c.name).toStdString(), true), c.format) << c.name;
  // The truncated PNG is listed by its header but gives no thumbnail.
  EXPECT_TRUE(imagefile::LoadThumbnail((f + "/cut.png").toStdString(), 96).isNull());
  TBrowseForm* b = OpenBrowser();
  ASSERT_NE(b, nullptr);
  b->SelectFolder(f);
  QStringList listed = {"PHOTO.JPEG", "cut.png", "grey.pgm", "grey.ppm", "grey.pxm", "photo.jpg", "whole.png"};
  if (lockedOpens) listed.insert(5, "locked.jpg");
  EXPECT_EQ(Listed(*b), listed);
  LoadAll(*b);
  for (int r = 0; r < b->Thumbs->rowCount(); ++r)
    EXPECT_EQ(b->Thumbs->StateOf(r), Listed(*b)[r] == "cut.png" ? TThumbnailModel::Placeholder : TThumbnailModel::Loaded)
        << Listed(*b)[r].toStdString();
}

TEST_F(BrowserTest, ThumbnailsShowThePictureAndRefuseHostileFiles) {
  const QString f = Folder("thumbs");
  WriteHalves(f + "/big.jpg", 4000, 3000);
  WriteHalves(f + "/big.png", 1600, 1200);
  WriteHalves(f + "/small.bmp", 40, 30);
  for (const char* name : {"big.jpg", "big.png", "small.bmp"}) {
    SCOPED_TRACE(name);
    const QImage t = imagefile::LoadThumbnail((f + "/" + name).toStdString(), 96);
    ASSERT_FALSE(t.isNull());
    EXPECT_EQ(t.width(), std::string(name) == "small.bmp" ? 40 : 96);
    const QColor left = t.pixelColor(2, t.height() / 2), right = t.pixelColor(t.width() - 3, t.height() / 2);
    EXPECT_GT(left.red(), 200);
    EXPECT_LT(left.blue(), 60);
    EXPECT_GT(right.blue(), 200);
    EXPECT_LT(right.red(), 60);
  }
  // Headers that claim huge pictures are refused before anything is
  // allocated or decoded.
  QByteArray png = ReadAll(f + "/big.png");
  png[16] = 0, png[17] = 0, png[18] = 0x75, png[19] = 0x30;  // width 30000
  png[20] = 0, png[21] = 0, png[22] = 0x75, png[23] = 0x30;  // height 30000 (the CRC no longer fits)
  WriteBytes(f + "/huge.png", png);
  QByteArray bmp = ReadAll(f + "/small.bmp");
  bmp[18] = char(0x20), bmp[19] = char(0x4E), bmp[22] = char(0x20), bmp[23] = char(0x4E);  // 20000 x 20000
  WriteBytes(f + "/huge.bmp", bmp);
  // Wider than any plane, in a sound file whose every other check passes:
  // only the size refuses it, before anything is decoded.
  WriteBytes(f + "/sound-huge.png", BlankBitPng(Plane::kMaxSide + 1, 8, 0));
  WriteBytes(f + "/sound-small.png", BlankBitPng(800, 800, 0));
  EXPECT_FALSE(imagefile::LoadThumbnail((f + "/sound-small.png").toStdString(), 96).isNull()) << "the fixture reads";
  for (const char* name : {"huge.png", "huge.bmp", "sound-huge.png"}) {
    imagefile::ThumbnailJob job((f + "/" + name).toStdString(), 96);
    int steps = 0;
    while (job.Step(20) == imagefile::ThumbnailJob::State::Working) ++steps;
    EXPECT_EQ(job.Current(), imagefile::ThumbnailJob::State::Failed) << name << ": " << job.Error();
    EXPECT_LE(steps, 1) << name << ": " << job.Error();
  }
}

// A seeded picture: gradients, noise, a hard edge if asked and (when the
// format has one) alpha from clear to opaque, in any QImage format.
QImage SeededPicture(int w, int h, QImage::Format format, uint32_t seed, bool hardEdge) {
  std::mt19937 rng(seed);
  QImage argb(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int n = int(rng() % 40);
      const int edge = hardEdge && x > w / 3 ? 90 : 0;
      argb.setPixel(x, y, qRgba((x * 200 / w + n + edge) & 255, (y * 180 / h + n) & 255, ((x + y) * 120 / (w + h) + n) & 255,
                                std::clamp((x * 300 / w) - 20 + int(rng() % 30), 0, 255)));
    }
  return argb.convertToFormat(format);
}

// The thumbnail as the mean of the full decode over each cell: source column
// x falls in thumbnail column x * tw / w, rows likewise.
QImage AreaAverage(const Plane& full, QSize size) {
  const int w = full.Width(), h = full.Height(), bpp = full.BytesPerPixel();
  std::vector<uint64_t> sum(size_t(size.width()) * size.height() * 3), count(size_t(size.width()) * size.height());
  std::vector<size_t> column(size_t(w), 0);
  for (int x = 0; x < w; ++x) column[size_t(x)] = size_t(x * int64_t(size.width()) / w);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = full.PictureRow(y);
    const size_t first = size_t(y * int64_t(size.height()) / h) * size.width();
    for (int x = 0; x < w; ++x, row += bpp) {
      const size_t cell = first + column[size_t(x)];
      uint64_t* s = &sum[cell * 3];
      if (bpp == 3)
        s[0] += row[2], s[1] += row[1], s[2] += row[0];
      else
        s[0] += row[0], s[1] += row[0], s[2] += row[0];
      ++count[cell];
    }
  }
  QImage out(size, QImage::Format_RGB888);
  for (int ty = 0; ty < size.height(); ++ty)
    for (int tx = 0; tx < size.width(); ++tx) {
      const size_t cell = size_t(ty) * size.width() + size_t(tx);
      for (int c = 0; c < 3; ++c)
        out.scanLine(ty)[tx * 3 + c] = uint8_t((sum[cell * 3 + size_t(c)] + count[cell] / 2) / count[cell]);
    }
  return out;
}

// The thumbnail of path in a 96 x 96 box against the area average of its
// full decode: the fitted size, and every sample within tolerance (the
// failure names the worst pixel).
void ExpectAreaAverage(const QString& path, int tolerance) {
  const QImage thumb = imagefile::LoadThumbnail(path.toStdString(), 96);
  ASSERT_FALSE(thumb.isNull()) << "no thumbnail";
  const imagefile::LoadResult full = imagefile::LoadImageFile(path.toStdString());
  ASSERT_TRUE(full.image) << full.error;
  const int w = full.image->Width(), h = full.image->Height();
  const double k = 96.0 / std::max(w, h);
  const QSize expected =
      std::max(w, h) <= 96 ? QSize(w, h) : QSize(std::max(1, int(w * k + 0.5)), std::max(1, int(h * k + 0.5)));
  ASSERT_EQ(thumb.size(), expected);
  const QImage reference = AreaAverage(*full.image, expected);
  int worst = 0, worstX = 0, worstY = 0;
  for (int y = 0; y < expected.height(); ++y)
    for (int i = 0; i < expected.width() * 3; ++i) {
      const int d = std::abs(int(thumb.constScanLine(y)[i]) - int(reference.constScanLine(y)[i]));
      if (d > worst) worst = d, worstX = i / 3, worstY = y;
    }
  EXPECT_LE(worst, tolerance) << "at thumbnail pixel (" << worstX << ", " << worstY << ")";
}

TEST_F(BrowserTest, ThumbnailsAreTheAreaAverageOfTheFullDecode) {
  const QString f = Folder("average");
  // Grey with alpha, which Qt does not write, through libpng's own writer.
  auto writeGreyAlpha = [](const QString& path, const QImage& argb) {
    std::vector<uint8_t> ga;
    for (int y = 0; y < argb.height(); ++y)
      for (int x = 0; x < argb.width(); ++x) ga.push_back(uint8_t(qGray(argb.pixel(x, y)))), ga.push_back(uint8_t(qAlpha(argb.pixel(x, y))));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(argb.width());
    image.height = png_uint_32(argb.height());
    image.format = PNG_FORMAT_GA;
    return png_image_write_to_file(&image, path.toLocal8Bit().constData(), 0, ga.data(), 0, nullptr) != 0;
  };
  // JPEGs are decoded at a reduced scale (the DCT's own block means), PNGs
  // summed row by row: the JPEG cases may differ from the full decode's mean
  // by a little, the PNG ones by rounding only. A reduced pixel stands for a
  // block of the picture, so the cells' borders move by up to a block: the
  // JPEG pictures have no hard edge, which would make that move count.
  const struct {
    const char* name;
    int w, h;
    QImage::Format format;
    int tolerance;
  } cases[] = {
      {"rgb.jpg", 1601, 1203, QImage::Format_RGB888, 2},   // at 1/8
      {"half.jpg", 333, 251, QImage::Format_RGB888, 8},    // at 1/2: cells of 3.5 pixels, blocks of 2
      {"grey.jpg", 901, 677, QImage::Format_Grayscale8, 4},
      {"small.jpg", 57, 31, QImage::Format_RGB888, 0},     // smaller than the box: the decode itself
      {"rgb.png", 1001, 757, QImage::Format_RGB888, 1},
      {"tall.png", 97, 1203, QImage::Format_RGB888, 1},
      {"grey.png", 517, 389, QImage::Format_Grayscale8, 1},
      {"grey16.png", 203, 97, QImage::Format_Grayscale16, 1},
      {"palette.png", 411, 299, QImage::Format_Indexed8, 1},
      {"rgba.png", 777, 555, QImage::Format_ARGB32, 1},
      {"rgba16.png", 301, 211, QImage::Format_RGBA64, 2},
      {"greyalpha.png", 263, 181, QImage::Format_Invalid, 1},
      {"tiny.png", 5, 3, QImage::Format_ARGB32, 0},
  };
  uint32_t seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = f + "/" + c.name;
    const bool jpeg = QString(c.name).endsWith(".jpg");
    const QImage picture =
        SeededPicture(c.w, c.h, c.format == QImage::Format_Invalid ? QImage::Format_ARGB32 : c.format, seed++, !jpeg);
    if (c.format == QImage::Format_Invalid) {
      ASSERT_TRUE(writeGreyAlpha(path, picture));
    } else if (jpeg) {
      ASSERT_TRUE(picture.save(path, "JPEG", 90));
    } else {
      ASSERT_TRUE(picture.save(path, "PNG"));
    }
    ExpectAreaAverage(path, c.tolerance);
  }
}

// A PNG written by libpng with the given layout (Adam7 interlaced if asked),
// row filters and IDAT chunk size, its samples seeded noise over gradients (16-bit ones big-endian).
bool WriteFilteredPng(const QString& path, int w, int h, int colorType, int depth, int filters, size_t chunk,
                      uint32_t seed, bool interlaced = false) {
  const int channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : colorType == PNG_COLOR_TYPE_RGBA ? 4 : colorType == PNG_COLOR_TYPE_GA ? 2 : 1;
  const size_t rowBytes = size_t(w) * size_t(channels) * size_t(depth / 8);
  std::mt19937 rng(seed);
  std::vector<uint8_t> pixels(rowBytes * size_t(h));
  for (int y = 0; y < h; ++y)
    for (size_t i = 0; i < rowBytes; ++i) pixels[size_t(y) * rowBytes + i] = uint8_t(int(i) * 7 / 5 + y * 3 + int(rng() % 48));
  std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = info != nullptr;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_compression_buffer_size(png, chunk);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int pass = png_set_interlace_handling(png); pass > 0; --pass)
      for (int y = 0; y < h; ++y) png_write_row(png, pixels.data() + size_t(y) * rowBytes);
    png_write_end(png, info);
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return ok;
}

// Plain PNGs of whole-byte samples are inflated whole when the memory budget
// holds their rows; under a budget of one row the rows come from libpng.
// Both readers give the same thumbnail to the byte, whatever the filters,
// channels, depth and chunking.
TEST_F(BrowserTest, PngsInflatedWholeGiveTheThumbnailsOfTheRowReader) {
  const QString f = Folder("inflated");
  const struct {
    const char* name;
    int w, h, colorType, depth, filters;
    size_t chunk;
  } cases[] = {
      {"rgb-paeth", 301, 37, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_PAETH, 8192},
      {"rgb-sub", 97, 41, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_SUB, 8192},
      {"rgb-up", 97, 41, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_UP, 8192},
      {"rgb-average", 97, 41, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_AVG, 8192},
      {"rgb-none", 97, 41, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_NONE, 8192},
      {"rgb-all-small-chunks", 203, 151, PNG_COLOR_TYPE_RGB, 8, PNG_ALL_FILTERS, 100},
      {"rgba-paeth", 77, 23, PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_PAETH, 8192},
      {"rgba-average", 77, 23, PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_AVG, 8192},
      {"rgba-sub", 77, 23, PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_SUB, 8192},
      {"grey-paeth", 133, 17, PNG_COLOR_TYPE_GRAY, 8, PNG_FILTER_PAETH, 8192},
      {"grey-sub", 133, 17, PNG_COLOR_TYPE_GRAY, 8, PNG_FILTER_SUB, 8192},
      {"grey-alpha-paeth", 129, 31, PNG_COLOR_TYPE_GA, 8, PNG_FILTER_PAETH, 8192},
      {"grey16-average", 141, 13, PNG_COLOR_TYPE_GRAY, 16, PNG_FILTER_AVG, 8192},
      {"rgb16-paeth", 123, 19, PNG_COLOR_TYPE_RGB, 16, PNG_FILTER_PAETH, 8192},
      {"rgba16-sub", 119, 11, PNG_COLOR_TYPE_RGBA, 16, PNG_FILTER_SUB, 8192},
      {"one-pixel", 1, 1, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_PAETH, 8192},
      {"one-column", 1, 29, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_AVG, 8192},
      {"two-by-three", 2, 3, PNG_COLOR_TYPE_RGBA, 16, PNG_ALL_FILTERS, 8192},
  };
  uint32_t seed = 11;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = f + "/" + c.name + ".png";
    ASSERT_TRUE(WriteFilteredPng(path, c.w, c.h, c.colorType, c.depth, c.filters, c.chunk, seed++));
    const int channels = c.colorType == PNG_COLOR_TYPE_RGB ? 3 : c.colorType == PNG_COLOR_TYPE_RGBA ? 4 : c.colorType == PNG_COLOR_TYPE_GA ? 2 : 1;
    const int64_t filtered = int64_t(c.h) * (int64_t(c.w) * channels * (c.depth / 8) + 1);
    QImage whole, rows;
    {
      BudgetScope budget(int64_t(1) << 30);
      whole = imagefile::LoadThumbnail(path.toStdString(), 96);
      EXPECT_GE(budget.Peak(), filtered) << "inflated whole";
    }
    {
      BudgetScope budget(int64_t(c.w) * channels);
      rows = imagefile::LoadThumbnail(path.toStdString(), 96);
      EXPECT_LT(budget.Peak(), filtered) << "row by row";
    }
    ASSERT_FALSE(whole.isNull());
    ASSERT_EQ(whole.size(), rows.size());
    for (int y = 0; y < whole.height(); ++y)
      ASSERT_EQ(0, std::memcmp(whole.constScanLine(y), rows.constScanLine(y), size_t(whole.width()) * 3)) << "row " << y;
  }
  // A damaged chunk of pixel data (its checksum no longer fits) gives no
  // thumbnail either way.
  QByteArray png = ReadAll(f + "/rgb-paeth.png");
  png[png.size() - 40] = char(png[png.size() - 40] ^ 0x5A);
  WriteBytes(f + "/damaged.png", png);
  EXPECT_TRUE(imagefile::LoadThumbnail((f + "/damaged.png").toStdString(), 96).isNull());
}

// The layouts whose rows come only after much of the file is read (a
// progressive JPEG's scans, an interlaced PNG's passes), a picture far
// beyond the box and a video's first frame: each thumbnail is the area
// average of the full decode. The large ones pass the sizes a thumbnail
// once had to stay within (4 megapixels outside plain JPEG and PNG, 50 in
// all).
TEST_F(BrowserTest, ThumbnailsOfEveryLayoutAreTheAreaAverageOfTheFullDecode) {
  const QString f = Folder("layouts");
  auto writeProgressive = [](const QString& path, const QImage& picture) {
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(true);
    return writer.write(picture);
  };
  {
    SCOPED_TRACE("progressive, 4.4 megapixels, at 1/8");
    ASSERT_TRUE(writeProgressive(f + "/progressive.jpg", SeededPicture(2600, 1700, QImage::Format_RGB888, 41, false)));
    ExpectAreaAverage(f + "/progressive.jpg", 2);
  }
  {
    SCOPED_TRACE("progressive grey at 1/2");
    ASSERT_TRUE(writeProgressive(f + "/progressive-half.jpg", SeededPicture(333, 251, QImage::Format_Grayscale8, 42, false)));
    ExpectAreaAverage(f + "/progressive-half.jpg", 8);
  }
  const struct {
    const char* name;
    int w, h, colorType, depth;
  } interlaced[] = {
      {"interlaced-rgb.png", 2100, 2000, PNG_COLOR_TYPE_RGB, 8},  // 4.2 megapixels
      {"interlaced-rgba16.png", 301, 211, PNG_COLOR_TYPE_RGBA, 16},
      {"interlaced-grey-alpha.png", 263, 181, PNG_COLOR_TYPE_GA, 8},
      {"interlaced-three-by-two.png", 3, 2, PNG_COLOR_TYPE_RGB, 8},  // passes without pixels
      {"interlaced-one-pixel.png", 1, 1, PNG_COLOR_TYPE_GRAY, 8},
  };
  uint32_t seed = 50;
  for (const auto& c : interlaced) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFilteredPng(f + "/" + c.name, c.w, c.h, c.colorType, c.depth, PNG_ALL_FILTERS, 8192, seed++, true));
    ExpectAreaAverage(f + "/" + c.name, 1);
  }
  {
    // 60 megapixels of smooth gradients; the thumbnail is made within a
    // budget far below the picture's plane.
    SCOPED_TRACE("60 megapixels");
    const int w = 9000, h = 6700;
    {
      auto plane = Plane::Create(w, h, Plane::Rgb24);
      ASSERT_NE(plane, nullptr);
      for (int y = 0; y < h; ++y) {
        uint8_t* p = plane->PictureRow(y);
        for (int x = 0; x < w; ++x, p += 3) p[0] = uint8_t(x * 250 / w), p[1] = uint8_t(y * 240 / h), p[2] = uint8_t((x + y) % 256);
      }
      imagefile::FormatParams params;
      params.jpegQuality = 85;
      std::string error;
      ASSERT_TRUE(imagefile::SaveImageFile((f + "/sixty.jpg").toStdString(), *plane, params, &error)) << error;
    }
    const int64_t budget = int64_t(w) * h * 3 / 8;
    {
      BudgetScope scope(budget);
      EXPECT_FALSE(imagefile::LoadThumbnail((f + "/sixty.jpg").toStdString(), 96).isNull()) << "within the small budget";
      EXPECT_LT(scope.Peak(), budget);
    }
    ExpectAreaAverage(f + "/sixty.jpg", 3);
  }
  {
    SCOPED_TRACE("video");
    const QImage first = SeededPicture(641, 479, QImage::Format_RGB888, 60, true);
    auto plane = Plane::Create(first.width(), first.height(), Plane::Rgb24), second = Plane::Create(641, 479, Plane::Rgb24);
    ASSERT_TRUE(plane && second);
    for (int y = 0; y < first.height(); ++y) {
      const uint8_t* s = first.constScanLine(y);
      uint8_t* d = plane->PictureRow(y);
      for (int x = 0; x < first.width(); ++x) d[3 * x] = s[3 * x + 2], d[3 * x + 1] = s[3 * x + 1], d[3 * x + 2] = s[3 * x];
      std::memset(second->PictureRow(y), 0x40, size_t(first.width()) * 3);
    }
    std::string error;
    ASSERT_TRUE(imagefile::SaveFrames((f + "/video.avi").toStdString(), {plane.get(), second.get()}, {100, 100}, {}, &error))
        << error;
    ExpectAreaAverage(f + "/video.avi", 1);
  }
}

// Metafiles are drawn at the thumbnail's size, however large the picture
// they state: the box they fill lands where it lies in the picture.
TEST_F(BrowserTest, MetafileThumbnailsAreDrawnAtTheThumbnailsSize) {
  const QString f = Folder("metafiles");
  using metafiles::Box;
  const metafiles::Colour blue{0x20, 0x80, 0xE0};
  const std::pair<const char*, metafiles::Bytes> files[] = {
      {"picture.wmf", metafiles::Wmf{{0, 0, 960, 480}, {240, 120, 720, 360}, blue, 96, {0, 0, 960, 480}}.Make()},
      {"picture.emf", metafiles::Emf{{0, 0, 959, 479}, {240, 120, 720, 360}, blue}.Make()},
      // 30720 x 15360 at its own size: its plane alone passes the budget below.
      {"huge.wmf", metafiles::Wmf{{0, 0, 960, 480}, {240, 120, 720, 360}, blue, 3, {0, 0, 960, 480}}.Make()},
  };
  BudgetScope budget(int64_t(64) << 20);
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const QString path = f + "/" + name;
    WriteBytes(path, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    EXPECT_NE(imagefile::DetectFormat(path.toStdString(), true), Format::Unknown) << "listed";
    const QImage t = imagefile::LoadThumbnail(path.toStdString(), 96);
    ASSERT_EQ(t.size(), QSize(96, 48));
    for (const QPoint inside : {QPoint(26, 14), QPoint(48, 24), QPoint(69, 33)})
      EXPECT_EQ(t.pixelColor(inside), QColor(blue.r, blue.g, blue.b)) << inside.x() << ", " << inside.y();
    for (const QPoint outside : {QPoint(1, 1), QPoint(21, 24), QPoint(48, 9), QPoint(75, 24), QPoint(94, 46)})
      EXPECT_EQ(t.pixelColor(outside), QColor(Qt::white)) << outside.x() << ", " << outside.y();
  }
}

TEST_F(BrowserTest, ThumbnailsKeepToTheReadersMemoryBudget) {
  const QString f = Folder("budget");
  const char* names[] = {"wide.jpg", "wide.png", "wide.bmp"};
  for (const char* name : names) WriteHalves(f + "/" + name, 2000, 100);
  {
    // Less than one row of any of them: the row readers and the whole
    // decode alike refuse before they allocate.
    BudgetScope budget(4096);
    for (const char* name : names) EXPECT_TRUE(imagefile::LoadThumbnail((f + "/" + name).toStdString(), 96).isNull()) << name;
  }
  for (const char* name : names) EXPECT_FALSE(imagefile::LoadThumbnail((f + "/" + name).toStdString(), 96).isNull()) << name;
}

TEST_F(BrowserTest, AnEmptyFolderSaysSo) {
  TBrowseForm* b = OpenBrowser();
  ASSERT_NE(b, nullptr);
  b->SelectFolder(Folder("nothing here"));
  EXPECT_EQ(b->Thumbs->rowCount(), 0);
  EXPECT_EQ(b->StatusBar->currentMessage(), "No images in directory!");
  EXPECT_EQ(b->windowTitle(), "Browse - " + Path("nothing here"));
}

TEST_F(BrowserTest, BrowseReopensOnTheClosedFolderAndRestoresAMinimisedWindow) {
  const QString a = Folder("a");
  WriteHalves(a + "/one.png", 8, 8);
  form->DirectorySpec.Browse = Folder("start");
  TBrowseForm* first = OpenBrowser();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(form->PanelState.BrowserOpen);
  EXPECT_EQ(first->CurrentFolder(), Path("start"));
  EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
  first->SelectFolder(a);
  EXPECT_EQ(first->StatusBar->currentMessage(), a + "/one.png");
  first->showMinimized();
  EXPECT_EQ(OpenBrowser(), first) << "the same window comes back";
  EXPECT_FALSE(first->windowState() & Qt::WindowMinimized);
  first->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(form->BrowseForm, nullptr);
  EXPECT_FALSE(form->PanelState.BrowserOpen);
  EXPECT_EQ(form->DirectorySpec.Browse, a);
  TBrowseForm* second = OpenBrowser();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->CurrentFolder(), a);
  EXPECT_EQ(Listed(*second), QStringList({"one.png"}));
  // The main window's close closes the browser.
  ASSERT_TRUE(form->FormClose());
  EXPECT_FALSE(form->PanelState.BrowserOpen);
}

TEST_F(BrowserTest, TwoQuickFolderChangesLeaveOnlyTheSecondFoldersThumbnails) {
  const QString a = Folder("first"), b = Folder("second");
  for (int i = 0; i < 5; ++i) WriteHalves(QString("%1/a%2.jpg").arg(a).arg(i), 600, 400);
  for (int i = 0; i < 3; ++i) WriteHalves(QString("%1/b%2.png").arg(b).arg(i), 30, 20);
  TBrowseForm* browser = OpenBrowser();
  browser->SelectFolder(a);
  ASSERT_TRUE(browser->LoadStep());
  const uint64_t before = browser->Generation();
  browser->SelectFolder(b);
  EXPECT_GT(browser->Generation(), before);
  LoadAll(*browser);
  EXPECT_EQ(Listed(*browser), QStringList({"b0.png", "b1.png", "b2.png"}));
  for (int r = 0; r < browser->Thumbs->rowCount(); ++r) {
    EXPECT_EQ(browser->Thumbs->StateOf(r), TThumbnailModel::Loaded);
    EXPECT_EQ(browser->Thumbs->data(browser->Thumbs->index(r), Qt::DecorationRole).value<QPixmap>().size(), QSize(30, 20));
  }
}

TEST_F(BrowserTest, ALargeFolderLoadsInShortTurns) {
  const QString f = Folder("many");
  WriteHalves(f + "/00 forty megapixels.jpg", 7300, 5480);
  WriteHalves(f + "/01 seed.png", 320, 240);
  WriteHalves(f + "/02 seed.jpg", 640, 480);
  const QByteArray png = ReadAll(f + "/01 seed.png"), jpg = ReadAll(f + "/02 seed.jpg");
  int malformed = 0;
  for (int i = 3; i < 200; ++i) {
    const QString name = QString("%1/%2").arg(f).arg(i, 3, 10, QChar('0'));
    malformed += i % 5 <= 1;
    switch (i % 5) {
      case 0: WriteBytes(name + " cut.jpg", jpg.left(jpg.size() / 2)); break;
      case 1: WriteBytes(name + " junk.png", png.left(8) + QByteArray(400, char(0xA5))); break;
      case 2: WriteBytes(name + ".png", png); break;
      default: WriteBytes(name + ".jpg", jpg); break;
    }
  }
  TBrowseForm* b = OpenBrowser();
  b->SelectFolder(f);
  ASSERT_EQ(b->Thumbs->rowCount(), 200);
  // Listing reads headers only: every thumbnail is left to the loader.
  for (int r = 0; r < 200; ++r) ASSERT_EQ(b->Thumbs->StateOf(r), TThumbnailModel::Pending) << r;
  // A turn finishes one thumbnail at most.
  int turns = 0;
  qint64 longest = 0;
  QElapsedTimer t;
  for (bool more = true; more; ++turns) {
    const int pendingBefore = Pending(*b);
    t.start();
    more = b->LoadStep();
    longest = std::max(longest, t.elapsed());
    ASSERT_GE(Pending(*b), pendingBefore - 1) << "turn " << turns;
  }
  // The time of the longest turn depends on the machine: shown, not judged.
  RecordProperty("longest_turn_ms", int(longest));
  std::printf("longest loader turn: %lld ms over %d turns\n", (long long)longest, turns);
  int placeholders = 0;
  for (int r = 0; r < 200; ++r) placeholders += b->Thumbs->StateOf(r) == TThumbnailModel::Placeholder;
  EXPECT_EQ(placeholders, malformed) << "the cut and junk files, and nothing else";
  EXPECT_EQ(b->Thumbs->StateOf(0), TThumbnailModel::Loaded) << "the forty-megapixel JPEG";
  // With no time at all per step, a step still decodes one piece: the big
  // JPEG's reduced rows come a few at a time.
  imagefile::ThumbnailJob job((f + "/00 forty megapixels.jpg").toStdString(), TBrowseForm::kThumbSide);
  int steps = 1;
  while (job.Step(0) == imagefile::ThumbnailJob::State::Working) ++steps;
  EXPECT_EQ(job.Current(), imagefile::ThumbnailJob::State::Done);
  EXPECT_GT(steps, 50);
}

TEST_F(BrowserTest, ThumbnailsArriveThroughTheEventLoopAndStopWithTheWindow) {
  const QString f = Folder("loop");
  for (int i = 0; i < 12; ++i) WriteHalves(QString("%1/p%2.%3").arg(f).arg(i, 2, 10, QChar('0')).arg(i % 2 ? "png" : "jpg"), 800, 600);
  TBrowseForm* b = OpenBrowser();
  b->SelectFolder(f);
  ASSERT_EQ(b->Thumbs->rowCount(), 12);
  // Nobody turns the loader by hand: the workers' results come as events.
  QTRY_COMPARE_WITH_TIMEOUT(Pending(*b), 0, 60000);
  EXPECT_FALSE(b->Loading());
  for (int r = 0; r < 12; ++r)
    EXPECT_EQ(b->Thumbs->data(b->Thumbs->index(r), Qt::DecorationRole).value<QPixmap>().size(), QSize(96, 72)) << r;
  // Closed while its workers decode: the window goes, no worker reports to it.
  const QString g = Folder("loop2");
  for (int i = 0; i < 12; ++i) WriteHalves(QString("%1/q%2.png").arg(g).arg(i, 2, 10, QChar('0')), 800, 600);
  b->SelectFolder(g);
  ASSERT_GT(Pending(*b), 0);
  b->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  EXPECT_EQ(form->BrowseForm, nullptr);
}

// Every caption shows below its thumbnail, a tall picture's too: the strip
// sizes its items as the first one, which must leave room for the tallest.
TEST_F(BrowserTest, CaptionsStayBelowTallThumbnails) {
  const QString f = Folder("tall");
  WriteHalves(f + "/a_wide.png", 64, 16);
  WriteHalves(f + "/b_tall.png", 16, 64);
  TBrowseForm* b = OpenBrowser();
  b->SelectFolder(f);
  b->show();
  LoadAll(*b);
  const int line = b->MView->fontMetrics().height();
  for (int r = 0; r < b->Thumbs->rowCount(); ++r) {
    const QModelIndex index = b->Thumbs->index(r);
    const QPixmap icon = index.data(Qt::DecorationRole).value<QPixmap>();
    ASSERT_FALSE(icon.isNull());
    const QRect item = b->MView->visualRect(index);
    SCOPED_TRACE(Listed(*b).value(r).toStdString());
    EXPECT_LE(icon.height(), TBrowseForm::kThumbSide);
    EXPECT_GE(item.height(), TBrowseForm::kThumbSide + line) << "room for the tall picture and a caption";
    EXPECT_LE(item.height(), b->MView->gridSize().height()) << "and within the grid";
  }
}

TEST_F(BrowserTest, ADoubleClickOpensTheFileAsANewPage) {
  const QString f = Folder("open");
  WriteHalves(f + "/pick.png", 32, 16);
  TBrowseForm* b = OpenBrowser();
  b->SelectFolder(f);
  b->show();
  const QModelIndex first = b->Thumbs->index(0);
  const QPoint at = b->MView->visualRect(first).center();
  QTest::mouseClick(b->MView->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(b->MView->viewport(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(form->HasImage());
  EXPECT_EQ(form->CurDoc->Width, 32);
  EXPECT_EQ(form->CurDoc->FilePath, f + "/pick.png");
  EXPECT_EQ(form->MRUList->Items().value(0), f + "/pick.png");
  EXPECT_EQ(form->DirectorySpec.Browse, f);
}

}  // namespace
