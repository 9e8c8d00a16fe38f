// Opening and saving a 4000x3000 picture in each format, and the in-memory
// PNG of the undo snapshots; Qt's readers of the same files as the peer.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/Plane.h"
#include "platform/color/Quantizer.h"
#include "platform/imagefile/ImageFile.h"

namespace {

constexpr int kW = 4000, kH = 3000;

// Gradients with a little noise, like a photograph: flat enough for the
// filters to matter, noisy enough that zlib has real work.
std::unique_ptr<Plane> Picture() {
  auto p = Plane::Create(kW, kH, Plane::Rgb24);
  std::mt19937 rng(1);
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = p->PictureRow(y);
    for (int x = 0; x < kW; ++x) {
      const uint32_t n = rng();
      row[x * 3] = uint8_t(x * 255 / kW + (n & 7));
      row[x * 3 + 1] = uint8_t(y * 255 / kH + (n >> 8 & 7));
      row[x * 3 + 2] = uint8_t((x + y) * 255 / (kW + kH) + (n >> 16 & 7));
    }
  }
  return p;
}

// The files are made once, in a folder removed at exit.
struct Files {
  std::string dir;
  std::unique_ptr<Plane> picture = Picture();
  std::string png, jpeg;
  Files() {
    char name[] = "/tmp/imagefile-bench-XXXXXX";
    dir = mkdtemp(name) ? name : "/tmp";
    png = dir + "/picture.png";
    jpeg = dir + "/picture.jpg";
    imagefile::FormatParams params;
    params.jpegQuality = 90;
    imagefile::SaveImageFile(png, *picture, params, nullptr);
    imagefile::SaveImageFile(jpeg, *picture, params, nullptr);
  }
  ~Files() {
    std::error_code ec;
    if (dir != "/tmp") std::filesystem::remove_all(dir, ec);
  }
};

Files& Shared() {
  static Files files;
  return files;
}

void BM_OpenPng(benchmark::State& state) {
  const std::string& path = Shared().png;
  for (auto _ : state) benchmark::DoNotOptimize(imagefile::LoadImageFile(path).image);
}
BENCHMARK(BM_OpenPng)->Unit(benchmark::kMillisecond);

void BM_OpenPngQt(benchmark::State& state) {
  const QString path = QString::fromStdString(Shared().png);
  for (auto _ : state) benchmark::DoNotOptimize(QImage(path));
}
BENCHMARK(BM_OpenPngQt)->Unit(benchmark::kMillisecond);

void BM_OpenJpeg(benchmark::State& state) {
  const std::string& path = Shared().jpeg;
  for (auto _ : state) benchmark::DoNotOptimize(imagefile::LoadImageFile(path).image);
}
BENCHMARK(BM_OpenJpeg)->Unit(benchmark::kMillisecond);

void BM_OpenJpegQt(benchmark::State& state) {
  const QString path = QString::fromStdString(Shared().jpeg);
  for (auto _ : state) benchmark::DoNotOptimize(QImage(path));
}
BENCHMARK(BM_OpenJpegQt)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state, const char* ext) {
  Files& f = Shared();
  const std::string path = f.dir + "/saved" + ext;
  imagefile::FormatParams params;
  params.jpegQuality = 90;
  for (auto _ : state) benchmark::DoNotOptimize(imagefile::SaveImageFile(path, *f.picture, params, nullptr));
}
BENCHMARK_CAPTURE(BM_Save, Png, ".png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, Jpeg, ".jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, Bmp, ".bmp")->Unit(benchmark::kMillisecond);

void BM_EncodePng(benchmark::State& state) {
  const Plane& picture = *Shared().picture;
  std::vector<uint8_t> out;
  for (auto _ : state) benchmark::DoNotOptimize(imagefile::EncodePng(picture, int(state.range(0)), out));
  state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_EncodePng)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_DecodePngInto(benchmark::State& state) {
  const Plane& picture = *Shared().picture;
  std::vector<uint8_t> png;
  imagefile::EncodePng(picture, int(state.range(0)), png);
  auto target = Plane::Create(kW, kH, Plane::Rgb24);
  for (auto _ : state) benchmark::DoNotOptimize(imagefile::DecodePngInto(png.data(), png.size(), *target));
}
BENCHMARK(BM_DecodePngInto)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// TIFF with LZW (the horizontal predictor on), and the colour quantiser
// that a GIF save runs; Qt's TIFF reader as the peer.
const std::string& LzwTiff() {
  static const std::string path = [] {
    imagefile::FormatParams params;
    params.tiffCompression = imagefile::kTiffLzw;
    const std::string p = Shared().dir + "/picture.tif";
    imagefile::SaveImageFile(p, *Shared().picture, params, nullptr);
    return p;
  }();
  return path;
}

void BM_OpenTiffLzw(benchmark::State& state) {
  const std::string& path = LzwTiff();
  for (auto _ : state) benchmark::DoNotOptimize(imagefile::LoadImageFile(path).image);
}
BENCHMARK(BM_OpenTiffLzw)->Unit(benchmark::kMillisecond);

void BM_OpenTiffLzwQt(benchmark::State& state) {
  const QString path = QString::fromStdString(LzwTiff());
  for (auto _ : state) benchmark::DoNotOptimize(QImage(path));
}
BENCHMARK(BM_OpenTiffLzwQt)->Unit(benchmark::kMillisecond);

void BM_SaveTiff(benchmark::State& state) {
  Files& f = Shared();
  imagefile::FormatParams params;
  params.tiffCompression = int(state.range(0));
  const std::string path = f.dir + "/saved.tif";
  for (auto _ : state) benchmark::DoNotOptimize(imagefile::SaveImageFile(path, *f.picture, params, nullptr));
}
BENCHMARK(BM_SaveTiff)->Arg(imagefile::kTiffNone)->Arg(imagefile::kTiffLzw)->Unit(benchmark::kMillisecond);

void BM_Quantize(benchmark::State& state) {
  const Plane& picture = *Shared().picture;
  std::vector<uint8_t> indices(size_t(kW) * kH);
  for (auto _ : state) {
    const auto palette = color::BuildPalette(picture, 256);
    benchmark::DoNotOptimize(color::MapToPalette(picture, palette, state.range(0) != 0, indices.data(), kW));
  }
}
BENCHMARK(BM_Quantize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SaveGif(benchmark::State& state) {
  Files& f = Shared();
  const std::string path = f.dir + "/saved.gif";
  for (auto _ : state)
    benchmark::DoNotOptimize(imagefile::SaveImageFile(path, *f.picture, imagefile::FormatParams(), nullptr));
}
BENCHMARK(BM_SaveGif)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
