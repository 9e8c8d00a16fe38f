// The whole-image applies of the adjust-colours operations and of a few
// colour manipulations on a 4000 x 3000 image, snapshot and commit included,
// beside OpenCV doing the nearest same work on the same pixels (a scale with
// saturation, a table lookup, a channel shuffle) and one plane copy.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <random>

#include "BenchSession.h"

namespace {

constexpr int kW = 4000, kH = 3000;

struct Session : BenchSession {
  // Raw snapshots and a ring of two, so the undo ring costs one plane copy.
  Session() : BenchSession(kW, kH, 2, 10) {
    Plane* img = PhotoLikePage(11);
    // The picture as OpenCV sees it: the same bytes, no copy.
    mat = cv::Mat(kH, kW, CV_8UC3, img->Bits(), size_t(img->Stride()));
    // The undo ring's planes are made by the first snapshots: not a cost of
    // the operation measured first.
    for (int i = 0; i < 3; ++i) form->SaveUndo();
  }
  cv::Mat mat;
};

Session& S() {
  static Session s;
  return s;
}

constexpr const char* kAdjustNames[] = {"Brightness", "Color stretch", "MinMedMax", "HSV", "LMH", "Gamma"};

// Arg: the operation (AdjustSpec Kind). Amounts that keep most pixels
// inside 0..255, so the result is not one flat colour after a few rounds.
void BM_AdjustWholeImage(benchmark::State& state) {
  auto& f = *S().form;
  const int kind = int(state.range(0));
  for (auto _ : state) {
    // Alternate the sign so that repeated rounds stay near the picture.
    static int sign = 1;
    sign = -sign;
    f.AdjustSpec = AdjustSpecStru{kind, false, {10 * sign, -5 * sign, 8 * sign}, false};
    f.ImgAppClick();
  }
  state.SetLabel(kAdjustNames[kind]);
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 3);
}
BENCHMARK(BM_AdjustWholeImage)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

constexpr const char* kColorsNames[] = {"Exchange R G", "Max (R, G, B)", "MinMax", "F/B colours", "Threshold"};
constexpr int kColorsKinds[] = {0, 6, 11, 14, 16};

// Arg: index into kColorsKinds.
void BM_ColorsWholeImage(benchmark::State& state) {
  auto& f = *S().form;
  f.ColorsSpec = ColorsSpecStru{kColorsKinds[state.range(0)], 8, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FFFF};
  for (auto _ : state) f.ExchAppClick();
  state.SetLabel(kColorsNames[state.range(0)]);
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 3);
}
BENCHMARK(BM_ColorsWholeImage)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// ---- The reference: OpenCV alone, in place, and one plane copy -------------------

// The brightness of "Current %": p x (1 + a), saturated.
void BM_OpenCvScale(benchmark::State& state) {
  cv::Mat& m = S().mat;
  double a = 1.1;
  for (auto _ : state) {
    m.convertTo(m, -1, a);
    a = 1 / a;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 3);
}
BENCHMARK(BM_OpenCvScale)->Unit(benchmark::kMillisecond);

// The gamma's per-channel table.
void BM_OpenCvLut(benchmark::State& state) {
  cv::Mat& m = S().mat;
  cv::Mat lut(1, 256, CV_8UC3);
  for (int k = 0; k < 256; ++k) lut.at<cv::Vec3b>(k) = cv::Vec3b(uint8_t(255 - k), uint8_t(k), uint8_t(k ^ 1));
  for (auto _ : state) cv::LUT(m, lut, m);
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 3);
}
BENCHMARK(BM_OpenCvLut)->Unit(benchmark::kMillisecond);

// The channel exchange.
void BM_OpenCvMixChannels(benchmark::State& state) {
  cv::Mat& m = S().mat;
  cv::Mat out(m.size(), m.type());
  const int pairs[] = {0, 0, 1, 2, 2, 1};
  for (auto _ : state) cv::mixChannels(&m, 1, &out, 1, pairs, 3);
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 3);
}
BENCHMARK(BM_OpenCvMixChannels)->Unit(benchmark::kMillisecond);

// What every whole apply pays besides the pixels: the snapshot and the commit
// are a plane copy each.
void BM_PlaneCopy(benchmark::State& state) {
  auto& f = *S().form;
  for (auto _ : state) f.CommitImage();
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 3);
}
BENCHMARK(BM_PlaneCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
