// Writing frame sequences as AVI: every frame comes back through FFmpeg's
// reader with its size, order, timing and exact pixels; frames of another
// size or kind land at the top left of the first frame's size; the file stays
// within what plain AVI readers accept; and a refused or failed save leaves
// the old file as it was. ffprobe, when installed, checks the stream as
// players see it.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/Plane.h"
#include "platform/imagefile/ImageFile.h"

namespace {

// Noise in every byte, so a flipped row, a swapped channel, a lost row
// padding or frames out of order all show.
std::unique_ptr<Plane> Noise(int w, int h, unsigned seed, Plane::Kind kind = Plane::Rgb24) {
  auto p = Plane::Create(w, h, kind);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = p->PictureRow(y);
    for (int x = 0; x < w * p->BytesPerPixel(); ++x) row[x] = uint8_t(rng());
  }
  return p;
}

// The first differing pixel of two 24-bit planes, or success.
testing::AssertionResult SamePixels(const Plane& got, const Plane& want) {
  if (got.Width() != want.Width() || got.Height() != want.Height())
    return testing::AssertionFailure() << "size " << got.Width() << "x" << got.Height() << ", want "
                                       << want.Width() << "x" << want.Height();
  for (int y = 0; y < want.Height(); ++y) {
    const uint8_t* g = got.PictureRow(y);
    const uint8_t* w = want.PictureRow(y);
    for (int x = 0; x < want.Width() * 3; ++x)
      if (g[x] != w[x])
        return testing::AssertionFailure() << "pixel (" << x / 3 << "," << y << ") byte " << x % 3
                                           << " (B,G,R): " << int(g[x]) << ", want " << int(w[x]);
  }
  return testing::AssertionSuccess();
}

std::vector<const Plane*> Pointers(const std::vector<std::unique_ptr<Plane>>& planes) {
  std::vector<const Plane*> out;
  for (const auto& p : planes) out.push_back(p.get());
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AviWriteTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }
  // Files in the folder other than `keep`: a save must leave no temporary behind.
  QStringList Others(const char* keep) const {
    QStringList names = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(keep);
    return names;
  }
  QTemporaryDir dir_;
};

TEST_F(AviWriteTest, FramesComeBackInOrderWithSizeTimingAndExactPixels) {
  struct Case {
    const char* name;
    int w, h, frames;
    std::vector<int> delays;
    int64_t frameMs;  // the one frame time the file carries
  };
  const Case cases[] = {
      {"even delays", 40, 30, 3, {40, 40, 40}, 40},
      {"mean of uneven delays", 16, 8, 4, {120, 250, 80, 30}, 120},
      {"mean rounds to nearest", 8, 4, 3, {33, 33, 34}, 33},
      // Rows of 39 and 6 bytes are padded to 40 and 8 in the file.
      {"odd width", 13, 7, 2, {100, 100}, 100},
      {"two pixels wide", 2, 5, 2, {50, 50}, 50},
      {"one pixel", 1, 1, 1, {10}, 10},
      {"missing delays are the default", 4, 4, 3, {40}, (40 + 2 * imagefile::kDefaultFrameDelayMs + 1) / 3},
      {"zero delays give the shortest frame", 4, 4, 2, {0, -5}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<Plane>> planes;
    for (int i = 0; i < c.frames; ++i) planes.push_back(Noise(c.w, c.h, unsigned(100 + i)));
    const std::string path = Path("seq.avi");
    std::string why;
    ASSERT_TRUE(imagefile::SaveFrames(path, Pointers(planes), c.delays, {}, &why)) << why;
    EXPECT_EQ(Others("seq.avi"), QStringList());

    std::vector<imagefile::VideoFrame> back;
    ASSERT_TRUE(imagefile::LoadAviFrames(path, back, &why)) << why;
    ASSERT_EQ(back.size(), size_t(c.frames));
    for (int i = 0; i < c.frames; ++i) {
      SCOPED_TRACE(testing::Message() << "frame " << i);
      const auto& f = back[size_t(i)];
      ASSERT_EQ(f.image->PlaneKind(), Plane::Rgb24);
      EXPECT_EQ(f.startMs, c.frameMs * i);
      EXPECT_EQ(f.durationMs, c.frameMs);
      EXPECT_TRUE(SamePixels(*f.image, *planes[size_t(i)]));
    }
    // As a single picture the file is its first frame.
    const auto first = imagefile::LoadImageFile(path);
    ASSERT_TRUE(first.image) << first.error;
    EXPECT_EQ(first.params.format, imagefile::Format::Avi);
    EXPECT_TRUE(SamePixels(*first.image, *planes[0]));
  }
}

TEST_F(AviWriteTest, OtherFramesSitAtTheTopLeftOfTheFirstFramesSize) {
  // Frame 0 sets the size; a larger frame is cut at the right and bottom,
  // a smaller one and a grey one are padded with black.
  std::vector<std::unique_ptr<Plane>> planes;
  planes.push_back(Noise(10, 6, 1));
  planes.push_back(Noise(14, 9, 2));
  planes.push_back(Noise(7, 3, 3));
  planes.push_back(Noise(10, 6, 4, Plane::Gray8));
  std::string why;
  ASSERT_TRUE(imagefile::SaveFrames(Path("mixed.avi"), Pointers(planes), {100, 100, 100, 100}, {}, &why)) << why;
  std::vector<imagefile::VideoFrame> back;
  ASSERT_TRUE(imagefile::LoadAviFrames(Path("mixed.avi"), back, &why)) << why;
  ASSERT_EQ(back.size(), planes.size());
  for (size_t i = 0; i < planes.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    const Plane& src = *planes[i];
    auto want = Plane::Create(10, 6, Plane::Rgb24);
    for (int y = 0; y < std::min(6, src.Height()); ++y)
      for (int x = 0; x < std::min(10, src.Width()); ++x)
        for (int ch = 0; ch < 3; ++ch)
          want->PictureRow(y)[x * 3 + ch] =
              src.PlaneKind() == Plane::Rgb24 ? src.PictureRow(y)[x * 3 + ch] : src.PictureRow(y)[x];
    EXPECT_TRUE(SamePixels(*back[i].image, *want));
  }
}

TEST_F(AviWriteTest, RefusedSavesLeaveTheOldFileAlone) {
  const std::string path = Path("old.avi");
  {
    std::ofstream old(path, std::ios::binary);
    old << "the old file";
  }
  // One 3 MB picture 360 times over: more than the 1 GiB a plain AVI may
  // hold, refused before anything is written.
  auto big = Noise(1024, 1024, 5);
  struct Case {
    const char* name;
    std::vector<const Plane*> frames;
  };
  const Case cases[] = {
      {"no frames", {}},
      {"over 1 GiB", std::vector<const Plane*>(360, big.get())},
      {"a missing frame", {big.get(), nullptr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(imagefile::SaveFrames(path, c.frames, {}, {}, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(ReadAll(path), "the old file");
    EXPECT_EQ(Others("old.avi"), QStringList());
  }
  // Under the bound the same picture is written, and the declared RIFF size
  // is the file's, which readers check before trusting the chunks.
  std::string why;
  ASSERT_TRUE(imagefile::SaveFrames(path, std::vector<const Plane*>(2, big.get()), {}, {}, &why)) << why;
  const std::string bytes = ReadAll(path);
  ASSERT_GE(bytes.size(), 12u);
  uint32_t riff = 0;
  std::memcpy(&riff, bytes.data() + 4, 4);
  EXPECT_EQ(size_t(riff) + 8, bytes.size()) << "the RIFF size covers the whole file";
}

// FFmpeg finds frames without the index, but players that seek (and the
// original readers) go by it: every entry must name a whole frame chunk.
TEST_F(AviWriteTest, TheIndexPointsAtEveryFrameChunk) {
  struct Case {
    int w, h, frames;
  };
  const Case cases[] = {{13, 7, 3}, {4, 4, 1}, {40, 30, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << ", " << c.frames << " frames");
    std::vector<std::unique_ptr<Plane>> planes;
    for (int i = 0; i < c.frames; ++i) planes.push_back(Noise(c.w, c.h, unsigned(i)));
    std::string why;
    ASSERT_TRUE(imagefile::SaveFrames(Path("index.avi"), Pointers(planes), {}, {}, &why)) << why;
    const std::string bytes = ReadAll(Path("index.avi"));
    auto u32 = [&](size_t at) {
      uint32_t v = 0;
      if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
      return v;
    };
    const size_t movi = bytes.find("movi");
    const size_t idx1 = bytes.rfind("idx1");
    ASSERT_NE(movi, std::string::npos);
    ASSERT_NE(idx1, std::string::npos);
    ASSERT_EQ(u32(idx1 + 4), uint32_t(16 * c.frames));
    ASSERT_EQ(idx1 + 8 + 16 * size_t(c.frames), bytes.size());
    const uint32_t frameBytes = uint32_t((c.w * 3 + 3) / 4 * 4 * c.h);
    for (int i = 0; i < c.frames; ++i) {
      SCOPED_TRACE(testing::Message() << "entry " << i);
      const size_t entry = idx1 + 8 + 16 * size_t(i);
      EXPECT_EQ(bytes.substr(entry, 4), "00db");
      EXPECT_EQ(u32(entry + 12), frameBytes);
      const size_t chunk = movi + u32(entry + 8);
      EXPECT_EQ(bytes.substr(chunk, 4), "00db");
      EXPECT_EQ(u32(chunk + 4), frameBytes);
      // The chunk holds frame i's bottom row first, as a DIB does.
      ASSERT_LE(chunk + 8 + frameBytes, bytes.size());
      EXPECT_EQ(bytes.compare(chunk + 8, size_t(c.w) * 3, reinterpret_cast<const char*>(planes[size_t(i)]->Row(0)),
                              size_t(c.w) * 3),
                0);
    }
  }
}

TEST_F(AviWriteTest, FfprobeSeesTheStreamAsPlayersDo) {
  const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
  if (ffprobe.isEmpty()) GTEST_SKIP() << "ffprobe is not installed";
  struct Case {
    int w, h;
    std::vector<int> delays;
    const char* want;  // codec,width,height,pixel format,rate,frames read (ffprobe's order)
  };
  const Case cases[] = {
      {13, 7, {40, 40, 40, 40}, "rawvideo,13,7,bgr24,25/1,4"},
      {16, 8, {120, 250, 80}, "rawvideo,16,8,bgr24,20/3,3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::vector<std::unique_ptr<Plane>> planes;
    for (size_t i = 0; i < c.delays.size(); ++i) planes.push_back(Noise(c.w, c.h, unsigned(i)));
    const std::string path = Path("probe.avi");
    std::string why;
    ASSERT_TRUE(imagefile::SaveFrames(path, Pointers(planes), c.delays, {}, &why)) << why;
    QProcess p;
    p.start(ffprobe, {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                      "stream=width,height,codec_name,pix_fmt,r_frame_rate,nb_read_frames", "-of", "csv=p=0",
                      QString::fromStdString(path)});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.readAllStandardOutput().trimmed().toStdString(), c.want);
  }
}

}  // namespace
