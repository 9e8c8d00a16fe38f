// Loading and saving a 4000 x 3000 picture through our file layer beside
// OpenCV's own codecs on the same files, in PNG, JPEG, TIFF and BMP.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <string>

#include "platform/Plane.h"
#include "platform/imagefile/ImageFile.h"

namespace {

constexpr int kW = 4000, kH = 3000;
const char* const kExtensions[] = {".png", ".jpg", ".tif", ".bmp"};

struct Files {
  std::string dir;
  std::unique_ptr<Plane> picture;
  cv::Mat mat;  // the same picture, top-down, for the peer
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
    imagefile::FormatParams params;
    params.jpegQuality = 90;
    params.pngCompression = 1;  // OpenCV's default PNG level
    for (const char* ext : kExtensions) imagefile::SaveImageFile(Path(ext), *picture, params, nullptr);
  }
  ~Files() {
    std::error_code ec;
    if (dir != "/tmp") std::filesystem::remove_all(dir, ec);
  }
  std::string Path(const char* ext) const { return dir + "/picture" + ext; }
};

Files& Shared() {
  static Files files;
  return files;
}

void BM_OurLoad(benchmark::State& state) {
  const std::string path = Shared().Path(kExtensions[state.range(0)]);
  for (auto _ : state) {
    auto r = imagefile::LoadImageFile(path);
    if (!r.image) state.SkipWithError(r.error.c_str());
    benchmark::DoNotOptimize(r.image);
  }
  state.SetLabel(kExtensions[state.range(0)]);
}
BENCHMARK(BM_OurLoad)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_OpenCvLoad(benchmark::State& state) {
  const std::string path = Shared().Path(kExtensions[state.range(0)]);
  for (auto _ : state) {
    cv::Mat m = cv::imread(path, cv::IMREAD_COLOR);
    if (m.empty()) state.SkipWithError("OpenCV could not read the file");
    benchmark::DoNotOptimize(m.data);
  }
  state.SetLabel(kExtensions[state.range(0)]);
}
BENCHMARK(BM_OpenCvLoad)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_OurSave(benchmark::State& state) {
  const std::string path = Shared().dir + "/ours" + kExtensions[state.range(0)];
  imagefile::FormatParams params;
  params.jpegQuality = 95;  // OpenCV's default JPEG quality
  params.pngCompression = 1;
  for (auto _ : state) {
    std::string error;
    if (!imagefile::SaveImageFile(path, *Shared().picture, params, &error)) state.SkipWithError(error.c_str());
  }
  state.SetLabel(kExtensions[state.range(0)]);
}
BENCHMARK(BM_OurSave)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_OpenCvSave(benchmark::State& state) {
  const std::string path = Shared().dir + "/peer" + kExtensions[state.range(0)];
  for (auto _ : state) {
    if (!cv::imwrite(path, Shared().mat)) state.SkipWithError("OpenCV could not write the file");
  }
  state.SetLabel(kExtensions[state.range(0)]);
}
BENCHMARK(BM_OpenCvSave)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
