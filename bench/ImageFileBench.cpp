// Opening and saving a 4000x3000 picture in each format, and the in-memory
// PNG of the undo snapshots; Qt's readers of the same files as the peer,
// in turns with ours in the same run.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BenchSession.h"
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

// Opening a file through our layer and through Qt's reader, in turns in
// one run: best of 5 each and the ratio ours / Qt.
void OpenVsQt(benchmark::State& state, const std::string& path) {
  const QString qpath = QString::fromStdString(path);
  ReportInterleaved(
      state, [&] { benchmark::DoNotOptimize(imagefile::LoadImageFile(path).image); },
      [&] { benchmark::DoNotOptimize(QImage(qpath)); });
}

void BM_OpenPngVsQt(benchmark::State& state) { OpenVsQt(state, Shared().png); }
BENCHMARK(BM_OpenPngVsQt)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_OpenJpegVsQt(benchmark::State& state) { OpenVsQt(state, Shared().jpeg); }
BENCHMARK(BM_OpenJpegVsQt)->Iterations(5)->Unit(benchmark::kMillisecond);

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

void BM_OpenTiffLzwVsQt(benchmark::State& state) { OpenVsQt(state, LzwTiff()); }
BENCHMARK(BM_OpenTiffLzwVsQt)->Iterations(5)->Unit(benchmark::kMillisecond);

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
