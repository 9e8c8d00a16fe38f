// The whole-image applies of pixel shifting on a 4000 x 3000 image, snapshot
// and commit included: the wrapped move, a combining paint mode and the zero
// shift's neighbour search; beside them OpenCV's wrapped translation of the
// same pixels and one plane copy.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <random>

#include "BenchSession.h"

namespace {

constexpr int kW = 4000, kH = 3000;

struct Session : BenchSession {
  // Raw snapshots and a ring of two, so the undo ring costs one plane copy.
  Session() : BenchSession(kW, kH, 2, 10) {
    Plane* img = PhotoLikePage(13);
    // The picture as OpenCV sees it: the same bytes, no copy.
    mat = cv::Mat(kH, kW, CV_8UC3, img->Bits(), size_t(img->Stride()));
  }
  cv::Mat mat;
};

Session& S() {
  static Session s;
  return s;
}

struct ShiftCase {
  const char* Name;
  int Kind, DX, DY;
};

// Index = the benchmark's argument.
constexpr ShiftCase kCases[] = {
    {"Normal (1, -1)", 0, 1, -1},
    {"Normal (-1017, 2503)", 0, -1017, 2503},
    {"SUB (1, 0)", 5, 1, 0},
    {"Bump (2, 2)", 21, 2, 2},
    {"Normal, most similar neighbour", 0, 0, 0},
};

void BM_ShiftWholeImage(benchmark::State& state) {
  auto& f = *S().form;
  const ShiftCase& c = kCases[state.range(0)];
  f.ShiftSpec = ShiftSpecStru{c.Kind, false, 0, 1.0f, false, c.DX, c.DY};
  for (auto _ : state) f.ImgShiftClick();
  state.SetLabel(c.Name);
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 3);
}
BENCHMARK(BM_ShiftWholeImage)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// ---- The reference: OpenCV alone, and one plane copy -----------------------------

// The wrapped move by (1, -1) into a second plane.
void BM_OpenCvWrappedTranslate(benchmark::State& state) {
  cv::Mat& m = S().mat;
  cv::Mat out(m.size(), m.type());
  const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, 1, 0, 1, -1);
  for (auto _ : state) cv::warpAffine(m, out, move, m.size(), cv::INTER_NEAREST, cv::BORDER_WRAP);
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 3);
}
BENCHMARK(BM_OpenCvWrappedTranslate)->Unit(benchmark::kMillisecond);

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
