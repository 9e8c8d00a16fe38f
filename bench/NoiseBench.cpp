// The noise action's whole-image applies on a 4000 x 3000 image, snapshot
// and commit included, each measured turn about with its peer in the same
// run, best of the rounds, and the ratio printed: uniform and gaussian noise
// beside OpenCV's randu and randn with an add; "Pixels" stroke noise at step
// 1 beside a plain loop making as many random pixel copies; "Linear 2D" and
// "Turbulence" of 4 octaves beside `vips perlin` of the same size on one
// thread (the libvips command line, from Debian's libvips-tools).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "BenchSession.h"
#include "effects/Noise.h"

namespace {

constexpr int kW = 4000, kH = 3000;

struct Session : BenchSession {
  // Raw snapshots and a ring of two, so the undo ring costs one plane copy.
  Session() : BenchSession(kW, kH, 2, 10) {
    Plane* img = PhotoLikePage(17);
    form->EngineSpec.CurrentAction = amNoise;
    form->SetToolDefaults(12, true);
    mat = cv::Mat(kH, kW, CV_8UC3, img->Bits(), size_t(img->Stride()));
    // The undo ring's planes are made by the first snapshots.
    for (int i = 0; i < 3; ++i) form->SaveUndo();
  }
  cv::Mat mat;
};

Session& S() {
  static Session s;
  return s;
}



void Apply(int type, int octaves = 1) {
  auto& f = *S().form;
  f.NoiseSpec.NoiseType = type;
  f.NoiseSpec.NoiseOctaves = octaves;
  f.NoiseSpec.NoiseScheme = noise::nsIntensity;
  f.NoiseSpec.NoiseScale = 8;
  f.NoiseSpec.GaussStDev = 20;
  f.NoiseSpec.UniformLow = -20;
  f.NoiseSpec.UniformHigh = 20;
  f.NoiseAppClick();
}

void BM_UniformVsRanduAdd(benchmark::State& state) {
  cv::Mat n(kH, kW, CV_16SC3);
  ReportInterleaved(
      state, [] { Apply(noise::ntUniform); },
      [&] {
        cv::randu(n, -20, 21);
        cv::add(S().mat, n, S().mat, cv::noArray(), CV_8UC3);
      });
}
BENCHMARK(BM_UniformVsRanduAdd)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_GaussianVsRandnAdd(benchmark::State& state) {
  cv::Mat n(kH, kW, CV_16SC3);
  ReportInterleaved(
      state, [] { Apply(noise::ntGaussian); },
      [&] {
        cv::randn(n, 0, 20);
        cv::add(S().mat, n, S().mat, cv::noArray(), CV_8UC3);
      });
}
BENCHMARK(BM_GaussianVsRandnAdd)->Iterations(5)->Unit(benchmark::kMillisecond);

// As many copies of a random pixel to a random neighbour as the strokes of
// step 1 make, with the same generator: the strokes' own cost is the rest.
void BM_PixelsVsRandomCopies(benchmark::State& state) {
  Plane& img = *S().form->CurrentDoc.BackupBmp;
  ReportInterleaved(
      state, [] { Apply(noise::ntPixels); },
      [&] {
        RandSource& r = ProgramRand();
        for (int64_t k = 0; k < int64_t(kW) * kH; ++k) {
          const int y = int(r.Mod(kH)), x = int(r.Mod(kW));
          const int ty = y + int(r.Mod(3)) - 1, tx = x + int(r.Mod(3)) - 1;
          if (ty < 0 || tx < 0 || ty >= kH || tx >= kW) continue;
          const uint8_t* s = img.Row(y) + 3 * x;
          uint8_t* d = img.Row(ty) + 3 * tx;
          d[0] = s[0], d[1] = s[1], d[2] = s[2];
        }
      });
}
BENCHMARK(BM_PixelsVsRandomCopies)->Iterations(5)->Unit(benchmark::kMillisecond);

// The peer on one thread, into memory-backed storage.
void VipsPerlin() {
  if (std::system("VIPS_CONCURRENCY=1 vips perlin /dev/shm/brevant_bench_perlin.v 4000 3000") != 0)
    std::fprintf(stderr, "vips perlin failed: install libvips-tools (scripts/install-deps --bench)\n");
  std::remove("/dev/shm/brevant_bench_perlin.v");
}

void BM_LinearTwoDVsVipsPerlin(benchmark::State& state) {
  ReportInterleaved(state, [] { Apply(noise::ntLinear2D); }, VipsPerlin);
}
BENCHMARK(BM_LinearTwoDVsVipsPerlin)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_TurbulenceFourOctavesVsVipsPerlin(benchmark::State& state) {
  ReportInterleaved(state, [] { Apply(noise::ntTurbulence, 4); }, VipsPerlin);
}
BENCHMARK(BM_TurbulenceFourOctavesVsVipsPerlin)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
