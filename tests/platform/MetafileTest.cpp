// Windows metafiles made here byte by byte: each renderer's picture at the
// size its header states, held against the rectangle the records fill;
// sizes refused before anything is drawn, damaged files refused, a renderer
// that runs too long ended, and the browser's rule that content and name agree.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "BudgetScope.h"
#include "MetafileBytes.h"
#include "platform/Plane.h"
#include "platform/imagefile/ImageFile.h"
#include "platform/imagefile/Metafile.h"

namespace {

using imagefile::Format;
using metafiles::Box;
using metafiles::Bytes;
using metafiles::Colour;
using metafiles::Emf;
using metafiles::Wmf;

constexpr Colour kBlue{0x20, 0x80, 0xE0};

class MetafileTest : public ::testing::Test {
protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir_.path() + "/").toStdString() + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  QTemporaryDir dir_;
};

// Every pixel of the picture is the colour inside `fill` (in pixels, right
// and bottom edges out) and white outside it, each channel within `off`;
// a pixel within `edge` of the rectangle's border may be either, as
// renderers round edges differently.
void ExpectRectangle(const Plane& image, const char* name, Box fill, Colour colour, int edge = 2, int off = 0) {
  for (int y = 0; y < image.Height(); ++y) {
    const uint8_t* row = image.PictureRow(y);
    for (int x = 0; x < image.Width(); ++x) {
      const bool inside = x >= fill.left + edge && x < fill.right - edge && y >= fill.top + edge && y < fill.bottom - edge;
      const bool outside = x < fill.left - edge || x >= fill.right + edge || y < fill.top - edge || y >= fill.bottom + edge;
      if (!inside && !outside) continue;
      const Colour want = inside ? colour : Colour{255, 255, 255};
      const uint8_t* p = row + x * 3;
      if (std::abs(p[0] - want.b) > off || std::abs(p[1] - want.g) > off || std::abs(p[2] - want.r) > off) {
        ADD_FAILURE() << name << ": pixel " << x << "," << y << " is " << int(p[2]) << "," << int(p[1]) << ","
                      << int(p[0]) << ", want " << int(want.r) << "," << int(want.g) << "," << int(want.b);
        return;
      }
    }
  }
}

struct Case {
  const char* name;
  Bytes bytes;
  Format format;
  int width, height, dpi;
  Box fill;     // where the rectangle lands, in pixels
  int reduceTo;  // 0: at the picture's own size
};

TEST_F(MetafileTest, PicturesComeAtTheirOwnSizeWithTheRectangleInPlace) {
  const Case cases[] = {
      // A placeable WMF at 96 units per inch: one unit, one pixel.
      {"placeable.wmf", Wmf{{0, 0, 200, 100}, {20, 10, 120, 60}, kBlue, 96, {0, 0, 200, 100}}.Make(), Format::Wmf,
       200, 100, 96, {20, 10, 120, 60}, 0},
      // 192 units per inch and bounds away from the origin: half a pixel a unit.
      {"half.wmf", Wmf{{100, 50, 500, 250}, {140, 70, 340, 170}, kBlue, 192, {100, 50, 500, 250}}.Make(), Format::Wmf,
       200, 100, 96, {20, 10, 120, 60}, 0},
      // A plain WMF states no resolution: its window at screen resolution.
      {"plain.wmf", Wmf{{0, 0, 160, 90}, {40, 30, 150, 80}, kBlue}.Make(), Format::Wmf, 160, 90, 96,
       {40, 30, 150, 80}, 0},
      // An EMF's bounds are its reference device's pixels, both edges in.
      {"screen.emf", Emf{{0, 0, 199, 99}, {20, 10, 120, 60}, kBlue}.Make(), Format::Emf, 200, 100, 96,
       {20, 10, 120, 60}, 0},
      {"offset.emf", Emf{{50, 30, 249, 129}, {70, 40, 170, 90}, kBlue, 2400, 3300, 203, 279}.Make(), Format::Emf, 200,
       100, 300, {20, 10, 120, 60}, 0},
      // Reduced for a thumbnail: the longer side at the size asked.
      {"reduced.wmf", Wmf{{0, 0, 400, 200}, {40, 20, 240, 120}, kBlue, 96, {0, 0, 400, 200}}.Make(), Format::Wmf,
       100, 50, 96, {10, 5, 60, 30}, 100},
      {"reduced.emf", Emf{{0, 0, 399, 199}, {40, 20, 240, 120}, kBlue}.Make(), Format::Emf, 100, 50, 96,
       {10, 5, 60, 30}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const imagefile::LoadResult r = imagefile::LoadImageFile(Write(c.name, c.bytes), c.reduceTo);
    ASSERT_TRUE(r.image) << r.error;
    EXPECT_EQ(r.params.format, c.format);
    EXPECT_EQ(r.params.dpiX, c.dpi);
    ASSERT_EQ(r.image->Width(), c.width);
    ASSERT_EQ(r.image->Height(), c.height);
    ExpectRectangle(*r.image, c.name, c.fill, kBlue, c.reduceTo ? 1 : 2);
  }
}

// The stated size is held against the plane limit and the memory budget
// before a plane is made or a renderer started.
TEST_F(MetafileTest, AStatedSizeBeyondTheLimitsIsRefusedBeforeRendering) {
  BudgetScope budget(int64_t(4) << 20);
  struct Refusal {
    const char* name;
    Bytes bytes;
    const char* why;
  };
  const Refusal cases[] = {
      // 1600 x 1600: 7.3 MB for the plane alone.
      {"budget.wmf", Wmf{{0, 0, 1600, 1600}, {0, 0, 10, 10}, kBlue, 96, {0, 0, 1600, 1600}}.Make(), "budget"},
      {"budget.emf", Emf{{0, 0, 1599, 1599}, {0, 0, 10, 10}, kBlue}.Make(), "budget"},
      // 32767 units at one unit per inch: far beyond any plane.
      {"huge.wmf", Wmf{{0, 0, 32767, 10}, {0, 0, 10, 10}, kBlue, 1, {0, 0, 32767, 10}}.Make(), "size"},
      {"huge.emf", Emf{{0, 0, 99999, 9}, {0, 0, 10, 10}, kBlue}.Make(), "size"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const imagefile::LoadResult r = imagefile::LoadImageFile(Write(c.name, c.bytes));
    EXPECT_FALSE(r.image);
    EXPECT_NE(r.error.find(c.why), std::string::npos) << r.error;
    EXPECT_EQ(budget.Peak(), 0);
  }
}

Bytes Cut(Bytes b, size_t n) {
  b.resize(b.size() - n);
  return b;
}
Bytes With32(Bytes b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  return b;
}

TEST_F(MetafileTest, DamagedMetafilesAreRefused) {
  const Bytes wmf = Wmf{{0, 0, 200, 100}, {20, 10, 120, 60}, kBlue, 96, {0, 0, 200, 100}}.Make();
  const Bytes plain = Wmf{{0, 0, 200, 100}, {20, 10, 120, 60}, kBlue}.Make();
  const Bytes emf = Emf{{0, 0, 199, 99}, {20, 10, 120, 60}, kBlue}.Make();
  const size_t wmfRecords = 22 + 18, emfRecords = 88;
  Bytes noWindow = plain;
  noWindow.erase(noWindow.begin() + 18 + 10, noWindow.begin() + 18 + 20);  // the window's extent
  Bytes noUnits = wmf;
  noUnits[14] = noUnits[15] = 0;
  // Bitmaps whose headers claim ten million rows, or a thousand, over the
  // sixteen bytes of pixels their records carry: the libraries allocate and
  // read by the header.
  const Bytes tall = metafiles::Bitmap(2, 10'000'000, 24, 16), high = metafiles::Bitmap(2, 1000, 24, 16);
  const Box dest{10, 10, 40, 40};
  auto withWmf = [&](const Bytes& dib, int height) {
    return Wmf{{0, 0, 200, 100}, {20, 10, 120, 60}, kBlue, 96, {0, 0, 200, 100}, 1,
               {metafiles::WmfStretchDib(dib, 2, height, dest)}}
        .Make();
  };
  auto withEmf = [&](const Bytes& dib, int height) {
    return Emf{{0, 0, 199, 99}, {20, 10, 120, 60}, kBlue, 1920, 1080, 508, 286, 1,
               {metafiles::EmfStretchDibits(dib, 40, 2, height, dest)}}
        .Make();
  };
  // A WMF bitmap whose pixels stop a row short of what its header says:
  // the record holds the header's bytes, but they are not all pixels.
  Bytes rowShort = metafiles::SolidBitmap(2, 4, kBlue);
  rowShort.resize(rowShort.size() - 8);
  // A comment whose data runs far past its record, and one whose EMF+
  // record runs past the comment.
  Bytes longComment, longPlus;
  for (int64_t v : {70, 20, 0x00F70050, 0x2B464D45, 0}) metafiles::Put32(longComment, v);
  for (int64_t v : {70, 28, 16, 0x2B464D45, 0x4001, 0x400, 12}) metafiles::Put32(longPlus, v);
  // Each refusal says which check refused the file: a renderer that fails
  // on its own would refuse it too, but for no reason of ours.
  const struct {
    const char* name;
    Bytes bytes;
    const char* why;
  } cases[] = {
      {"WMF bitmap of ten million rows", withWmf(tall, 10'000'000), "a bitmap of no plausible size"},
      {"EMF bitmap of ten million rows", withEmf(tall, 10'000'000), "a bitmap of no plausible size"},
      {"WMF bitmap larger than its record", withWmf(high, 1000), "a bitmap's pixels run past its record"},
      {"EMF bitmap larger than its record", withEmf(high, 1000), "a bitmap's pixels run past its record"},
      {"WMF bitmap a row short", withWmf(rowShort, 4), "a bitmap's pixels run past its record"},
      {"EMF comment past its record", Emf{{0, 0, 199, 99}, {20, 10, 120, 60}, kBlue, 1920, 1080, 508, 286, 1, {longComment}}.Make(),
       "a comment runs past its record"},
      {"EMF+ record past its comment", Emf{{0, 0, 199, 99}, {20, 10, 120, 60}, kBlue, 1920, 1080, 508, 286, 1, {longPlus}}.Make(),
       "a comment runs past its record"},
      {"WMF cut inside its end record", Cut(wmf, 2), "records end without an end-of-file record"},
      {"WMF without an end record", Cut(wmf, 6), "records end without an end-of-file record"},
      {"WMF record of no length", With32(wmf, wmfRecords, 0), "a record shorter than its own header"},
      {"WMF record past the end", With32(wmf, wmfRecords, 0x10000), "a record runs past the end of the file"},
      {"WMF without units per inch", noUnits, "no units per inch"},
      {"plain WMF without a window", noWindow, "no size stated"},
      {"EMF cut short", Cut(emf, 20), "file shorter than its stated length"},
      {"EMF record past the end", With32(emf, emfRecords + 4, 0x1000), "a record runs past the end of the file"},
      {"EMF record of an odd length", With32(emf, emfRecords + 4, 22), "a record whose length is no multiple of four"},
      {"EMF record of no length", With32(emf, emfRecords + 4, 4), "a record shorter than its own header"},
      {"EMF with empty bounds", With32(emf, 16, uint32_t(-5)), "empty bounds"},
  };
  for (const auto& c : cases) {
    const imagefile::LoadResult r = imagefile::LoadImageFile(Write("damaged", c.bytes));
    EXPECT_FALSE(r.image) << c.name;
    EXPECT_NE(r.error.find(c.why), std::string::npos) << c.name << ": " << r.error;
    EXPECT_EQ(r.stop, imagefile::LoadStop::None) << c.name;
  }
}

// libwmf sizes its buffer for records by the header's largest record and
// refuses any larger: a header that understates it, and the metafile's
// length, are mended to what the records say, so that the file opens; one
// whose records are damaged as well is refused for its records.
TEST_F(MetafileTest, AHeaderThatUnderstatesItsRecordsIsMendedToThem) {
  const Box fill{20, 10, 120, 60};
  // A polygon round the rectangle through 200 points: 403 words.
  std::vector<std::pair<int, int>> points;
  for (int i = 0; i < 50; ++i) points.emplace_back(fill.left + i * 2, fill.top);
  for (int i = 0; i < 50; ++i) points.emplace_back(fill.right, fill.top + i);
  for (int i = 0; i < 50; ++i) points.emplace_back(fill.right - i * 2, fill.bottom);
  for (int i = 0; i < 50; ++i) points.emplace_back(fill.left, fill.bottom - i);
  Bytes polygon;
  const uint32_t polygonWords = 3 + 1 + 2 * uint32_t(points.size());
  metafiles::Put32(polygon, polygonWords);
  metafiles::Put16(polygon, 0x0324);
  metafiles::Put16(polygon, int(points.size()));
  for (const auto& [x, y] : points) metafiles::Put16(polygon, x), metafiles::Put16(polygon, y);
  const Bytes whole = Wmf{{0, 0, 200, 100}, fill, kBlue, 96, {0, 0, 200, 100}, 0, {polygon}}.Make();
  // The header after the placeable one: the length in words at 6, the
  // largest record at 12; both stated as a bare header's.
  constexpr size_t kHeader = 22;
  const Bytes understated = With32(With32(whole, kHeader + 6, 9 + 3), kHeader + 12, 3);

  Bytes measured = understated;
  imagefile::metafile::Layout layout;
  std::string why;
  ASSERT_TRUE(imagefile::metafile::Measure(measured.data(), measured.size(), layout, &why)) << why;
  auto u32 = [&](size_t at) { return uint32_t(measured[at] | measured[at + 1] << 8 | measured[at + 2] << 16 | measured[at + 3] << 24); };
  EXPECT_EQ(u32(kHeader + 6), (whole.size() - kHeader) / 2) << "the length";
  EXPECT_EQ(u32(kHeader + 12), polygonWords) << "the largest record";

  const imagefile::LoadResult r = imagefile::LoadImageFile(Write("understated.wmf", understated));
  ASSERT_TRUE(r.image) << r.error;
  ExpectRectangle(*r.image, "understated.wmf", fill, kBlue);

  // The polygon's record claims more words than the file has.
  const size_t polygonAt = kHeader + 18 + 10 + 10 + 14 + 16 + 8 + 8;
  ASSERT_EQ(understated[polygonAt + 4], 0x24);
  const imagefile::LoadResult damaged =
      imagefile::LoadImageFile(Write("damaged.wmf", With32(understated, polygonAt, uint32_t(whole.size()))));
  EXPECT_FALSE(damaged.image);
  EXPECT_NE(damaged.error.find("a record runs past the end of the file"), std::string::npos) << damaged.error;
}

// A bitmap's record may hold more than its bitmap needs: spare bytes after
// the header and palette, and after the pixels. Such a bitmap draws (its
// colour within the rounding of libwmf's stretching).
TEST_F(MetafileTest, BitmapsWithSpareBytesInTheirRecordsOpen) {
  const Box dest{20, 10, 120, 60};
  const Bytes dib = metafiles::SolidBitmap(4, 4, kBlue, 12);
  const std::pair<const char*, Bytes> cases[] = {
      {"spare.wmf", Wmf{{0, 0, 200, 100}, {0, 0, 0, 0}, kBlue, 96, {0, 0, 200, 100}, 0,
                        {metafiles::WmfStretchDib(dib, 4, 4, dest)}}
                        .Make()},
      {"spare.emf", Emf{{0, 0, 199, 99}, {0, 0, 0, 0}, kBlue, 1920, 1080, 508, 286, 0,
                        {metafiles::EmfStretchDibits(dib, 40, 4, 4, dest, 8)}}
                        .Make()},
  };
  for (const auto& [name, bytes] : cases) {
    const imagefile::LoadResult r = imagefile::LoadImageFile(Write(name, bytes));
    ASSERT_TRUE(r.image) << name << ": " << r.error;
    ExpectRectangle(*r.image, name, dest, kBlue, 2, 2);
  }
}

// No process of a renderer is left: every child of the test has been
// reaped.
void ExpectNoChildLeft(const char* name) {
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << name << ": a renderer's process is left";
  EXPECT_EQ(errno, ECHILD) << name;
}

// Metafiles that keep their renderer busy for far longer than the limits
// of the tests below, on their own: a full picture filled thousands of times.
std::pair<const char*, Bytes> SlowMetafiles(int i) {
  if (i == 0) return {"slow.wmf", Wmf{{0, 0, 2000, 2000}, {0, 0, 2000, 2000}, kBlue, 96, {0, 0, 2000, 2000}, 5000}.Make()};
  return {"slow.emf", Emf{{0, 0, 1999, 1999}, {0, 0, 2000, 2000}, kBlue, 1920, 1080, 508, 286, 5000}.Make()};
}

// A metafile that keeps its renderer busy past the time limit fails for
// that reason, and its process is ended then: the load returns soon after
// the limit, not when the renderer would have finished, and leaves no
// process behind.
TEST_F(MetafileTest, ARendererPastTheTimeLimitIsEndedAndLeavesNothing) {
  constexpr int kLimitMs = 300;
  // Well above the limit, far below what the renderers take alone.
  constexpr auto kBound = std::chrono::seconds(5);
  imagefile::metafile::SetRenderTimeLimitForTesting(kLimitMs);
  for (int i = 0; i < 2; ++i) {
    const auto [name, bytes] = SlowMetafiles(i);
    const std::string path = Write(name, bytes);
    const auto start = std::chrono::steady_clock::now();
    const imagefile::LoadResult r = imagefile::LoadImageFile(path);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r.image) << name;
    EXPECT_EQ(r.stop, imagefile::LoadStop::TimeLimit) << name;
    EXPECT_NE(r.error.find("did not finish within 0.3 s"), std::string::npos) << name << ": " << r.error;
    EXPECT_LT(took, kBound) << name << ": the late renderer was not ended";
    ExpectNoChildLeft(name);
  }
  imagefile::metafile::SetRenderTimeLimitForTesting(0);
}

// The progress of a load that waits for its renderer is told while it
// waits, and a stop from it ends the renderer at once: the load is
// cancelled, long before the time limit would have ended it, and leaves
// no process behind.
TEST_F(MetafileTest, AStopFromTheProgressEndsTheRendererAtOnce) {
  imagefile::metafile::SetRenderTimeLimitForTesting(60'000);
  for (int i = 0; i < 2; ++i) {
    // Named apart from the pair: a lambda may not capture a structured binding.
    const auto slow = SlowMetafiles(i);
    const char* const name = slow.first;
    const std::string path = Write(name, slow.second);
    int calls = 0, total = 0;
    const imagefile::LoadResult r = imagefile::LoadImageFile(path, 0, [&](int done, int all) {
      EXPECT_EQ(done, 0) << name << ": no row comes before the picture is drawn";
      total = all;
      return ++calls < 4;
    });
    EXPECT_FALSE(r.image) << name;
    EXPECT_EQ(r.stop, imagefile::LoadStop::Cancelled) << name << ": " << r.error;
    EXPECT_EQ(calls, 4) << name;
    EXPECT_EQ(total, 2000) << name << ": the rows of the picture";
    ExpectNoChildLeft(name);
  }
  imagefile::metafile::SetRenderTimeLimitForTesting(0);
}

// A renderer whose memory grows past its limit is ended there, and the
// load says so, in its error text and in how it stopped; the limit counts
// what the renderer adds to its process, so that the same small picture
// with few records opens under it. The records are many small rectangles:
// the SVG text and the document built from it grow with every one.
TEST_F(MetafileTest, ARendererPastItsMemoryLimitIsEndedAndSaysSo) {
  imagefile::metafile::SetRenderMemoryForTesting(int64_t(12) << 20);
  const Bytes few = Emf{{0, 0, 99, 99}, {10, 10, 20, 20}, kBlue, 1920, 1080, 508, 286, 1}.Make();
  const Bytes many = Emf{{0, 0, 99, 99}, {10, 10, 20, 20}, kBlue, 1920, 1080, 508, 286, 40000}.Make();
  const imagefile::LoadResult opened = imagefile::LoadImageFile(Write("few.emf", few));
  EXPECT_TRUE(opened.image) << opened.error;
  const imagefile::LoadResult r = imagefile::LoadImageFile(Write("many.emf", many));
  EXPECT_FALSE(r.image);
  EXPECT_NE(r.error.find("the renderer needed more than its 12 MB of memory"), std::string::npos) << r.error;
  EXPECT_EQ(r.stop, imagefile::LoadStop::MemoryLimit) << "the caller tells the user why";
  ExpectNoChildLeft("many.emf");
  imagefile::metafile::SetRenderMemoryForTesting(0);
}

// A WMF pen of the given width (solid black) and the record that selects
// it as the third object, after the brush and the null pen.
std::vector<Bytes> WmfPen(int width) {
  Bytes pen, select;
  metafiles::Put32(pen, 8);
  for (int w : {0x02FA, 0, width, 0, 0, 0}) metafiles::Put16(pen, w);
  metafiles::Put32(select, 4);
  for (int w : {0x012D, 2}) metafiles::Put16(select, w);
  return {pen, select};
}

// libwmf draws a pen as a bitmap of the pen's size: a pen far wider than
// the picture would take gigabytes and minutes, though it draws no
// differently from one a little wider than the picture. A negative width
// is a pen as wide as its magnitude, as Windows draws it.
TEST_F(MetafileTest, APenFarWiderThanThePictureDrawsLikeOneAsWideAsIt) {
  for (int width : {30000, -30000, -32768}) {
    SCOPED_TRACE(width);
    const Bytes bytes = Wmf{{0, 0, 100, 50}, {10, 5, 60, 30}, kBlue, 96, {0, 0, 100, 50}, 1, WmfPen(width)}.Make();
    const imagefile::LoadResult r = imagefile::LoadImageFile(Write("wide.wmf", bytes));
    ASSERT_TRUE(r.image) << r.error;
    EXPECT_EQ(r.image->Width(), 100);
    // The rectangle's outline, wider than the picture, covers all of it.
    ExpectRectangle(*r.image, "wide.wmf", {-10, -10, 110, 60}, {0, 0, 0}, 0);
  }
}

// Fonts of the largest heights either way, and EMF pens of the widest
// widths, with text drawn in them: FreeType and Qt draw a glyph at its
// size, so such a font must not take the renderer's time or memory. The
// picture opens, at its own size.
TEST_F(MetafileTest, FontsAndPensOfExtremeSizesOpenAtThePicturesSize) {
  auto wmfText = [](int height) {
    Bytes font, select, text;
    const char face[12] = "Helvetica";
    metafiles::Put32(font, 3 + 9 + 6);
    for (int w : {0x02FB, height, 0, 0, 0, 400, 0, 0, 0, 0}) metafiles::Put16(font, w);
    font.insert(font.end(), face, face + sizeof face);
    metafiles::Put32(select, 4);
    for (int w : {0x012D, 2}) metafiles::Put16(select, w);
    metafiles::Put32(text, 3 + 1 + 4 + 2);
    for (int w : {0x0521, 8}) metafiles::Put16(text, w);
    for (char c : std::string("WWWWWWWW")) text.push_back(uint8_t(c));
    for (int w : {20, 10}) metafiles::Put16(text, w);
    return Wmf{{0, 0, 400, 200}, {10, 5, 60, 30}, kBlue, 96, {0, 0, 400, 200}, 1, {font, select, text}}.Make();
  };
  auto emfText = [](int64_t penWidth, int64_t height) {
    Bytes pen, font, select, text;
    for (int64_t v : std::initializer_list<int64_t>{38, 28, 2, 0, penWidth, 0, 0x0000FF}) metafiles::Put32(pen, v);
    for (int64_t v : std::initializer_list<int64_t>{82, 8 + 4 + 92, 3, height, 0, 0, 0, 400, 0, 0})
      metafiles::Put32(font, v);
    const std::string face = std::string("Arial").append(27, '\0');
    for (char c : face) metafiles::Put16(font, c);
    for (int64_t v : {37, 12, 2, 37, 12, 3}) metafiles::Put32(select, v);
    // EXTTEXTOUTW: eight characters at (20, 10), each 30 units on.
    for (int64_t v : std::initializer_list<int64_t>{84, 76 + 16 + 32, 0, 0, 400, 200, 1, 0x3F800000, 0x3F800000, 20,
                                                    10, 8, 76, 0, 0, 0, 400, 200, 76 + 16})
      metafiles::Put32(text, v);
    for (int i = 0; i < 8; ++i) metafiles::Put16(text, 'W');
    for (int i = 0; i < 8; ++i) metafiles::Put32(text, 30);
    Bytes emf = Emf{{0, 0, 399, 199}, {10, 5, 60, 30}, kBlue, 1920, 1080, 508, 286, 1, {pen, font, select, text}}.Make();
    emf[56] = 4;  // handles: the brush's, the pen's and the font's after 0
    return emf;
  };
  const std::pair<std::string, Bytes> cases[] = {
      {"WMF font -32768", wmfText(-32768)},
      {"WMF font 32767", wmfText(32767)},
      {"EMF font and pen of the least size", emfText(INT32_MIN, INT32_MIN)},
      {"EMF font and pen of the largest size", emfText(INT32_MAX, INT32_MAX)},
  };
  for (const auto& [name, bytes] : cases) {
    const imagefile::LoadResult r = imagefile::LoadImageFile(Write("text", bytes));
    ASSERT_TRUE(r.image) << name << ": " << r.error;
    EXPECT_EQ(r.image->Width(), 400) << name;
    EXPECT_EQ(r.image->Height(), 200) << name;
  }
}

TEST_F(MetafileTest, TheBrowserListsMetafilesWhoseContentAndNameAgree) {
  const Bytes wmf = Wmf{{0, 0, 20, 10}, {2, 2, 8, 8}, kBlue, 96, {0, 0, 20, 10}}.Make();
  const Bytes plain = Wmf{{0, 0, 20, 10}, {2, 2, 8, 8}, kBlue}.Make();
  const Bytes emf = Emf{{0, 0, 19, 9}, {2, 2, 8, 8}, kBlue}.Make();
  const struct {
    const char* name;
    const Bytes& bytes;
    Format listed;
  } cases[] = {
      {"a.wmf", wmf, Format::Wmf},       {"b.WMF", plain, Format::Wmf},   {"c.emf", emf, Format::Emf},
      {"d.emf", wmf, Format::Unknown},   {"e.wmf", emf, Format::Unknown}, {"f.png", emf, Format::Unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(imagefile::DetectFormat(Write(c.name, c.bytes), true), c.listed) << c.name;
}

TEST_F(MetafileTest, MetafilesAreNeverWritten) {
  auto image = Plane::Create(4, 4, Plane::Rgb24);
  for (Format f : {Format::Wmf, Format::Emf}) EXPECT_FALSE(imagefile::CanWrite(f));
  const Bytes emf = Emf{{0, 0, 19, 9}, {2, 2, 8, 8}, kBlue}.Make();
  for (const char* name : {"x.wmf", "x.emf"}) {
    const std::string path = Write(name, emf);
    std::string error;
    EXPECT_FALSE(imagefile::SaveImageFile(path, *image, {}, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), emf) << name << " was written over";
  }
}

}  // namespace
