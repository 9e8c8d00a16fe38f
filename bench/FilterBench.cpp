// The 3x3 filters' and the 7x7 convolution's whole-image applies on a
// 4000 x 3000 picture (snapshot, pass, blend, commit), beside OpenCV's
// filter2D alone with the same kernels and the plane copy an apply adds.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <cstring>
#include <random>
#include <vector>

#include "BenchSession.h"

namespace {

constexpr int kW = 4000, kH = 3000;

struct Session : BenchSession {
  Session() : BenchSession(kW, kH, 2, 10) {
    Plane* img = form->CurrentDoc.ImageBmp;
    FillPhotoLike(*img, 5, 32);
    form->CommitImage();
    original.assign(img->Bits(), img->Bits() + img->ByteSize());
    form->ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
    form->RestrictSpec = RestrictSpecStru{};
    form->UndoSpec.BufferType = 0;
  }
  void Reset() {
    Plane& p = *form->CurrentDoc.ImageBmp;
    std::memcpy(p.Bits(), original.data(), original.size());
    form->CommitImage();
  }
  static cv::Mat View(Plane& p) { return cv::Mat(p.Height(), p.Width(), CV_8UC3, p.Bits(), size_t(p.Stride())); }
  std::vector<uint8_t> original;
};

Session& S() {
  static Session s;
  return s;
}

// Arg: the preset.
void BM_Filter3x3Apply(benchmark::State& state) {
  auto& f = *S().form;
  f.EngineSpec.CurrentAction = amFilterA;
  f.LoadFilter3x3Preset(int(state.range(0)));
  state.SetLabel(TBrevantForm::kFilter3x3Presets[state.range(0)].Caption);
  for (auto _ : state) {
    f.ImgFlt3Click();
    state.PauseTiming();
    S().Reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
// Soften, Sharpen +, Emboss, Closest color, Graver up, MinMax, Pencil
// scratch, Glassy effect: every kind once.
BENCHMARK(BM_Filter3x3Apply)->Arg(0)->Arg(3)->Arg(4)->Arg(10)->Arg(13)->Arg(17)->Arg(22)->Arg(25)
    ->Unit(benchmark::kMillisecond);

void BM_Conv7x7Apply(benchmark::State& state) {
  auto& f = *S().form;
  f.EngineSpec.CurrentAction = amConv;
  f.LoadConvolution7x7Preset(int(state.range(0)));
  f.ConvSpec.Wrap = state.range(1) != 0;
  state.SetLabel(TBrevantForm::kConv7x7Presets[state.range(0)].Caption);
  for (auto _ : state) {
    f.ImgFlt7Click();
    state.PauseTiming();
    S().Reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_Conv7x7Apply)->ArgNames({"preset", "wrap"})->Args({0, 0})->Args({6, 0})->Args({7, 0})->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

// The reference: OpenCV's filter2D alone, 8-bit in and out, same kernel size.
void BM_OpenCvFilter2D(benchmark::State& state) {
  const int side = int(state.range(0));
  Plane& img = *S().form->CurrentDoc.ImageBmp;
  Plane& backup = *S().form->CurrentDoc.BackupBmp;
  cv::Mat src = Session::View(img), dst = Session::View(backup);
  cv::Mat kernel(side, side, CV_32F, cv::Scalar(1.0 / (side * side)));
  for (auto _ : state) {
    cv::filter2D(src, dst, CV_8U, kernel, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
    benchmark::ClobberMemory();
  }
  S().Reset();
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_OpenCvFilter2D)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);

// What an apply adds to the filter at least: one copy of the plane.
void BM_PlaneCopy(benchmark::State& state) {
  Plane& img = *S().form->CurrentDoc.ImageBmp;
  Plane& backup = *S().form->CurrentDoc.BackupBmp;
  for (auto _ : state) {
    std::memcpy(backup.Bits(), img.Bits(), img.ByteSize());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_PlaneCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
