// Loading and saving a 4000 x 3000 picture through our file layer beside
// OpenCV's own codecs, at the same settings on both sides (each benchmark's
// name states them), ours and the peer in turns in one run:
// - Encode: the codec alone into memory (no file, no fsync on either side;
//   not for TIFF, which our writer writes to a seekable file only);
// - SaveDurable: a whole save to a file made durable, as the program saves
//   (ours through its temporary and fsync; the peer's imwrite and an fsync);
// - Fsync: the fsync alone of each side's file, written untimed just before;
// - Load: the same file (written by us) read by each side.
// JPEG is compared at 4:2:0 only: OpenCV 4.6 cannot write 4:4:4, which ours
// uses from quality 90 up.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <string>
#include <vector>

#include "BenchSession.h"
#include "platform/Plane.h"
#include "platform/imagefile/ImageFile.h"

namespace {

constexpr int kW = 4000, kH = 3000;

struct Setting {
  const char* name;
  const char* ext;
  imagefile::FormatParams ours;
  std::vector<int> peer;  // cv::imwrite's parameters for the same file
  bool lossless;
};

imagefile::FormatParams Params(imagefile::Format format) {
  imagefile::FormatParams p;
  p.format = format;
  return p;
}

std::vector<Setting> MakeSettings() {
  using imagefile::Format;
  std::vector<Setting> s;
  // PNG: libpng's per-row choice among all five filters (OpenCV leaves
  // libpng's default once a level is given) and zlib's filtered strategy.
  for (int level : {1, 6}) {
    auto p = Params(Format::Png);
    p.pngCompression = level;
    s.push_back({level == 1 ? "png_level1_allfilters_zfiltered" : "png_level6_allfilters_zfiltered", ".png", p,
                 {cv::IMWRITE_PNG_COMPRESSION, level, cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_FILTERED},
                 true});
  }
  auto jpeg = Params(Format::Jpeg);
  jpeg.jpegQuality = 85;  // below 90 ours subsamples 4:2:0 as libjpeg's default
  s.push_back({"jpeg_q85_420_islow_nooptimize", ".jpg", jpeg, {cv::IMWRITE_JPEG_QUALITY, 85}, false});
  auto tiffNone = Params(Format::Tiff);
  tiffNone.tiffCompression = imagefile::kTiffNone;
  s.push_back({"tiff_uncompressed", ".tif", tiffNone, {cv::IMWRITE_TIFF_COMPRESSION, 1}, true});
  auto tiffLzw = Params(Format::Tiff);
  tiffLzw.tiffCompression = imagefile::kTiffLzw;
  s.push_back({"tiff_lzw_horizontalpredictor", ".tif", tiffLzw, {cv::IMWRITE_TIFF_COMPRESSION, 5}, true});
  s.push_back({"bmp_24bit", ".bmp", Params(Format::Bmp), {}, true});
  return s;
}

struct Files {
  std::string dir;
  std::unique_ptr<Plane> picture;
  cv::Mat mat;  // the same picture, top-down, for the peer
  std::vector<Setting> settings = MakeSettings();
  Files() {
    char name[] = "/tmp/codec-peer-XXXXXX";
    dir = mkdtemp(name) ? name : "/tmp";
    picture = Plane::Create(kW, kH, Plane::Rgb24);
    std::mt19937 rng(3);
    for (int y = 0; y < kH; ++y) {
      uint8_t* row = picture->PictureRow(y);
      for (int x = 0; x < kW; ++x) {
        const uint32_t n = rng();
        row[3 * x] = uint8_t(x * 255 / kW + (n & 7));
        row[3 * x + 1] = uint8_t(y * 255 / kH + (n >> 8 & 7));
        row[3 * x + 2] = uint8_t((x + y) * 255 / (kW + kH) + (n >> 16 & 7));
      }
    }
    mat = cv::Mat(kH, kW, CV_8UC3);
    for (int y = 0; y < kH; ++y) std::memcpy(mat.ptr(y), picture->PictureRow(y), size_t(kW) * 3);
    for (size_t i = 0; i < settings.size(); ++i)
      imagefile::SaveImageFile(Path(i, "ours"), *picture, settings[i].ours, nullptr);
  }
  ~Files() {
    std::error_code ec;
    if (dir != "/tmp") std::filesystem::remove_all(dir, ec);
  }
  std::string Path(size_t setting, const char* who) const {
    return dir + "/" + who + "-" + settings[setting].name + settings[setting].ext;
  }
};

Files& Shared() {
  static Files files;
  return files;
}

bool Fsync(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

void Encode(benchmark::State& state, size_t i) {
  Files& f = Shared();
  const Setting& s = f.settings[i];
  std::vector<uint8_t> ours;
  std::vector<uchar> peer;
  ReportInterleaved(
      state, [&] { imagefile::EncodeImageMemory(*f.picture, s.ours, ours, nullptr); },
      [&] { cv::imencode(s.ext, f.mat, peer, s.peer); });
  if (ours.empty() || peer.empty()) state.SkipWithError("an encoder failed");
  state.counters["ours_MB"] = double(ours.size()) / 1e6;
  state.counters["peer_MB"] = double(peer.size()) / 1e6;
}

void SaveDurable(benchmark::State& state, size_t i) {
  Files& f = Shared();
  const Setting& s = f.settings[i];
  const std::string ours = f.Path(i, "saved-ours"), peer = f.Path(i, "saved-peer");
  bool ok = true;
  ReportInterleaved(
      state, [&] { ok = imagefile::SaveImageFile(ours, *f.picture, s.ours, nullptr) && ok; },
      [&] { ok = cv::imwrite(peer, f.mat, s.peer) && Fsync(peer) && ok; });
  if (!ok) state.SkipWithError("a save failed");
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

void FsyncAlone(benchmark::State& state, size_t i) {
  Files& f = Shared();
  const Setting& s = f.settings[i];
  const std::string peerFile = f.Path(i, "peer");
  cv::imwrite(peerFile, f.mat, s.peer);
  const std::vector<uint8_t> ours = ReadBytes(f.Path(i, "ours")), peer = ReadBytes(peerFile);
  const std::string oursPath = f.Path(i, "sync-ours"), peerPath = f.Path(i, "sync-peer");
  bool ok = !ours.empty() && !peer.empty();
  ReportInterleavedAfter(
      state, 3, [&] { ok = WriteBytes(oursPath, ours) && ok; }, [&] { ok = Fsync(oursPath) && ok; },
      [&] { ok = WriteBytes(peerPath, peer) && ok; }, [&] { ok = Fsync(peerPath) && ok; });
  if (!ok) state.SkipWithError("a write or fsync failed");
  state.counters["ours_MB"] = double(ours.size()) / 1e6;
  state.counters["peer_MB"] = double(peer.size()) / 1e6;
}

void Load(benchmark::State& state, size_t i) {
  Files& f = Shared();
  const Setting& s = f.settings[i];
  const std::string path = f.Path(i, "ours");
  imagefile::LoadResult ours;
  cv::Mat peer;
  ReportInterleaved(
      state, [&] { ours = imagefile::LoadImageFile(path); }, [&] { peer = cv::imread(path, cv::IMREAD_COLOR); });
  if (!ours.image || peer.empty()) {
    state.SkipWithError("a reader failed");
    return;
  }
  // Both readers see the same pixels in our file; lossless ones the picture.
  bool same = peer.rows == kH && peer.cols == kW;
  for (int y = 0; same && y < kH; ++y)
    same = std::memcmp(peer.ptr(y), ours.image->PictureRow(y), size_t(kW) * 3) == 0 &&
           (!s.lossless || std::memcmp(peer.ptr(y), f.picture->PictureRow(y), size_t(kW) * 3) == 0);
  if (!same) state.SkipWithError("the two readers disagree on our file");
}

// One benchmark per kind and setting, named Kind/setting.
const bool kRegistered = [] {
  const std::vector<Setting> settings = MakeSettings();
  for (size_t i = 0; i < settings.size(); ++i) {
    const std::string name = settings[i].name;
    // TIFF is written through a seekable file only: SaveDurable compares it.
    if (settings[i].ours.format != imagefile::Format::Tiff)
      benchmark::RegisterBenchmark(("Encode/" + name).c_str(), Encode, i)->Iterations(5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("SaveDurable/" + name).c_str(), SaveDurable, i)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Fsync/" + name).c_str(), FsyncAlone, i)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Load/" + name).c_str(), Load, i)->Iterations(5)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
