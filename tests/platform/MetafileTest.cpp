// Windows metafiles made here byte by byte: each renderer's picture at the
// size its header states, held against the rectangle the records fill;
// sizes refused before anything is drawn, damaged files refused, a renderer
// that runs too long ended, and the browser's rule that content and name agree.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QTemporaryDir>
#include <cerrno>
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
// and bottom edges out) and white outside it; a pixel within `edge` of the
// rectangle's border may be either, as renderers round edges differently.
void ExpectRectangle(const Plane& image, const char* name, Box fill, Colour colour, int edge = 2) {
  for (int y = 0; y < image.Height(); ++y) {
    const uint8_t* row = image.PictureRow(y);
    for (int x = 0; x < image.Width(); ++x) {
      const bool inside = x >= fill.left + edge && x < fill.right - edge && y >= fill.top + edge && y < fill.bottom - edge;
      const bool outside = x < fill.left - edge || x >= fill.right + edge || y < fill.top - edge || y >= fill.bottom + edge;
      if (!inside && !outside) continue;
      const Colour want = inside ? colour : Colour{255, 255, 255};
      const uint8_t* p = row + x * 3;
      if (p[0] != want.b || p[1] != want.g || p[2] != want.r) {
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
  // Bitmaps whose headers claim ten million rows over the sixteen bytes of
  // pixels their records carry: the libraries allocate by the header.
  const Bytes tall = metafiles::Bitmap(2, 10'000'000, 24, 16);
  Bytes stretchDib;
  metafiles::Put32(stretchDib, 3 + 11 + int64_t(tall.size()) / 2);
  for (int w : {0x0F43, 0x0020, 0x00CC, 0, 2, 2, 0, 0, 30, 30, 10, 10}) metafiles::Put16(stretchDib, w);
  stretchDib.insert(stretchDib.end(), tall.begin(), tall.end());
  Bytes stretchDibits;
  for (int64_t v : std::initializer_list<int64_t>{81, 80 + int64_t(tall.size()), 0, 0, 20, 20, 0, 0, 0, 0, 2, 10'000'000, 80, 40, 120, 16, 0,
                    0x00CC0020, 20, 20})
    metafiles::Put32(stretchDibits, v);
  stretchDibits.insert(stretchDibits.end(), tall.begin(), tall.end());
  // A comment whose data runs far past its record, and one whose EMF+
  // record runs past the comment.
  Bytes longComment, longPlus;
  for (int64_t v : {70, 20, 0x00F70050, 0x2B464D45, 0}) metafiles::Put32(longComment, v);
  for (int64_t v : {70, 28, 16, 0x2B464D45, 0x4001, 0x400, 12}) metafiles::Put32(longPlus, v);
  const std::pair<const char*, Bytes> cases[] = {
      {"WMF bitmap larger than its record", Wmf{{0, 0, 200, 100}, {20, 10, 120, 60}, kBlue, 96, {0, 0, 200, 100}, 1, {stretchDib}}.Make()},
      {"EMF bitmap larger than its record", Emf{{0, 0, 199, 99}, {20, 10, 120, 60}, kBlue, 1920, 1080, 508, 286, 1, {stretchDibits}}.Make()},
      {"EMF comment past its record", Emf{{0, 0, 199, 99}, {20, 10, 120, 60}, kBlue, 1920, 1080, 508, 286, 1, {longComment}}.Make()},
      {"EMF+ record past its comment", Emf{{0, 0, 199, 99}, {20, 10, 120, 60}, kBlue, 1920, 1080, 508, 286, 1, {longPlus}}.Make()},
      {"WMF cut inside its end record", Cut(wmf, 2)},
      {"WMF without an end record", Cut(wmf, 6)},
      {"WMF record of no length", With32(wmf, wmfRecords, 0)},
      {"WMF record past the end", With32(wmf, wmfRecords, 0x10000)},
      {"WMF without units per inch", noUnits},
      {"plain WMF without a window", noWindow},
      {"EMF cut short", Cut(emf, 20)},
      {"EMF record past the end", With32(emf, emfRecords + 4, 0x1000)},
      {"EMF record of an odd length", With32(emf, emfRecords + 4, 22)},
      {"EMF with empty bounds", With32(emf, 16, uint32_t(-5))},
  };
  for (const auto& [name, bytes] : cases) {
    const imagefile::LoadResult r = imagefile::LoadImageFile(Write("damaged", bytes));
    EXPECT_FALSE(r.image) << name;
    EXPECT_FALSE(r.error.empty()) << name;
  }
}

// A metafile that keeps its renderer busy past the time limit fails, and its
// process is gone when the load returns.
TEST_F(MetafileTest, ARendererPastTheTimeLimitIsEndedAndLeavesNothing) {
  imagefile::metafile::SetRenderTimeLimitForTesting(300);
  const std::pair<const char*, Bytes> cases[] = {
      {"slow.wmf", Wmf{{0, 0, 2000, 2000}, {0, 0, 2000, 2000}, kBlue, 96, {0, 0, 2000, 2000}, 5000}.Make()},
      {"slow.emf", Emf{{0, 0, 1999, 1999}, {0, 0, 2000, 2000}, kBlue, 1920, 1080, 508, 286, 5000}.Make()},
  };
  for (const auto& [name, bytes] : cases) {
    const imagefile::LoadResult r = imagefile::LoadImageFile(Write(name, bytes));
    EXPECT_FALSE(r.image) << name;
    EXPECT_NE(r.error.find("did not finish"), std::string::npos) << name << ": " << r.error;
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << name << ": a renderer's process is left";
    EXPECT_EQ(errno, ECHILD) << name;
  }
  imagefile::metafile::SetRenderTimeLimitForTesting(0);
}

// libwmf draws a pen as a bitmap of the pen's size: a pen far wider than
// the picture would take gigabytes and minutes, though it draws no
// differently from one a little wider than the picture.
TEST_F(MetafileTest, APenFarWiderThanThePictureDrawsLikeOneAsWideAsIt) {
  Bytes widePen, select;
  metafiles::Put32(widePen, 8);
  for (int w : {0x02FA, 0, 30000, 0, 0, 0}) metafiles::Put16(widePen, w);  // solid black, 30000 wide
  metafiles::Put32(select, 4);
  for (int w : {0x012D, 2}) metafiles::Put16(select, w);
  const Bytes bytes =
      Wmf{{0, 0, 100, 50}, {10, 5, 60, 30}, kBlue, 96, {0, 0, 100, 50}, 1, {widePen, select}}.Make();
  const imagefile::LoadResult r = imagefile::LoadImageFile(Write("wide.wmf", bytes));
  ASSERT_TRUE(r.image) << r.error;
  EXPECT_EQ(r.image->Width(), 100);
  // The rectangle's outline, wider than the picture, covers all of it.
  ExpectRectangle(*r.image, "wide.wmf", {-10, -10, 110, 60}, {0, 0, 0}, 0);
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
