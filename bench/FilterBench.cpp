// The 3x3 filters' and the 7x7 convolution's whole-image applies on a
// 4000 x 3000 picture (snapshot, pass, blend, commit), each in turns with
// its peer in one run (best of 5, ratio ours / peer): OpenCV's filter2D with
// a kernel of the same side plus the plane copy an apply adds.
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

// The peer of an apply: OpenCV's filter2D with a kernel of the same side,
// 8-bit in and out, image into backup, and the one plane copy an apply
// needs at least.
void OpenCvFilterAndCopy(int side) {
  Plane& img = *S().form->CurrentDoc.ImageBmp;
  Plane& backup = *S().form->CurrentDoc.BackupBmp;
  cv::Mat dst = Session::View(backup);
  const cv::Mat kernel(side, side, CV_32F, cv::Scalar(1.0 / (side * side)));
  cv::filter2D(Session::View(img), dst, CV_8U, kernel, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
  std::memcpy(img.Bits(), backup.Bits(), img.ByteSize());
}

// Arg: the preset. The apply and its peer in turns, the picture put back
// untimed before each.
void BM_Filter3x3ApplyVsFilter2D(benchmark::State& state) {
  auto& f = *S().form;
  f.EngineSpec.CurrentAction = amFilterA;
  f.LoadFilter3x3Preset(int(state.range(0)));
  const auto& preset = TBrevantForm::kFilter3x3Presets[state.range(0)];
  ReportInterleavedAfter(
      state, 1, [] { S().Reset(); }, [&] { f.ImgFlt3Click(); }, [] { S().Reset(); }, [] { OpenCvFilterAndCopy(3); });
  // Only the linear kind does filter2D's work; the others pick, compare or
  // combine neighbours, and no library call does the same.
  if (preset.Kind == 1)
    state.SetLabel(preset.Caption);
  else
    MarkPeerForScaleOnly(state, "filter2D", preset.Caption);
  S().Reset();
}
// Soften, Sharpen +, Emboss, Closest color, Graver up, MinMax, Pencil
// scratch, Glassy effect: every kind once.
BENCHMARK(BM_Filter3x3ApplyVsFilter2D)->Arg(0)->Arg(3)->Arg(4)->Arg(10)->Arg(13)->Arg(17)->Arg(22)->Arg(25)
    ->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Conv7x7ApplyVsFilter2D(benchmark::State& state) {
  auto& f = *S().form;
  f.EngineSpec.CurrentAction = amConv;
  f.LoadConvolution7x7Preset(int(state.range(0)));
  f.ConvSpec.Wrap = state.range(1) != 0;
  state.SetLabel(TBrevantForm::kConv7x7Presets[state.range(0)].Caption);
  ReportInterleavedAfter(
      state, 1, [] { S().Reset(); }, [&] { f.ImgFlt7Click(); }, [] { S().Reset(); }, [] { OpenCvFilterAndCopy(7); });
  S().Reset();
}
BENCHMARK(BM_Conv7x7ApplyVsFilter2D)->ArgNames({"preset", "wrap"})->Args({0, 0})->Args({6, 0})->Args({7, 0})
    ->Args({0, 1})->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
