// The fast filters' whole-image apply on a 4000 x 3000 picture (snapshot,
// filter into the backup, copy back), beside the OpenCV call alone for
// every filter OpenCV has, and the plane copy the apply adds to it.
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
    // Smooth gradients with noise: rank filters see many different levels.
    Plane* img = form->CurrentDoc.ImageBmp;
    FillPhotoLike(*img, 11, 32);
    form->CommitImage();
    original.assign(img->Bits(), img->Bits() + img->ByteSize());
    form->EngineSpec.CurrentAction = amFilterB;
    form->ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
    form->RestrictSpec = RestrictSpecStru{};
    form->UndoSpec.BufferType = 0;
  }
  // The starting picture, put back between the rounds.
  void Reset() {
    Plane& p = *form->CurrentDoc.ImageBmp;
    std::memcpy(p.Bits(), original.data(), original.size());
    form->CommitImage();
  }
  std::vector<uint8_t> original;
  // The picture as OpenCV sees it, over the plane's own memory.
  cv::Mat Image() {
    Plane& p = *form->CurrentDoc.ImageBmp;
    return cv::Mat(p.Height(), p.Width(), CV_8UC3, p.Bits(), size_t(p.Stride()));
  }
  cv::Mat Backup() {
    Plane& p = *form->CurrentDoc.BackupBmp;
    return cv::Mat(p.Height(), p.Width(), CV_8UC3, p.Bits(), size_t(p.Stride()));
  }
};

Session& S() {
  static Session s;
  return s;
}

// Args: filter index, kernel side (for the filters that take one),
// iterations (morphology).
void BM_FastFilterApply(benchmark::State& state) {
  auto& f = *S().form;
  const int side = int(state.range(1));
  f.FilterBSpec = FilterBSpecStru{int(state.range(0)), side, side, side / 2, side / 2, int(state.range(2)), 0};
  for (auto _ : state) {
    f.IPLApplyClick();
    state.PauseTiming();
    S().Reset();  // the same picture for every round
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_FastFilterApply)
    ->ArgNames({"filter", "side", "iter"})
    ->Args({0, 3, 1})->Args({3, 3, 1})->Args({5, 3, 1})->Args({6, 3, 1})->Args({7, 3, 1})->Args({10, 3, 1})
    ->Args({11, 3, 1})->Args({11, 7, 1})->Args({12, 3, 1})->Args({12, 5, 1})->Args({12, 4, 1})
    ->Args({13, 3, 1})->Args({14, 3, 1})->Args({15, 3, 1})->Args({16, 3, 1})->Args({17, 3, 1})
    ->Args({18, 3, 1})->Args({19, 3, 1})->Args({19, 5, 1})
    ->Unit(benchmark::kMillisecond);

// The library call alone, image into backup: what the apply adds to it is
// the snapshot, the copy back and the view's refresh.
void BM_FastFilterCall(benchmark::State& state) {
  auto& f = *S().form;
  const int side = int(state.range(1));
  f.FilterBSpec = FilterBSpecStru{int(state.range(0)), side, side, side / 2, side / 2, int(state.range(2)), 0};
  f.PrepareIplFilter();
  for (auto _ : state) f.RunIplFilter(f.FilterBIndex, f.CurrentDoc.ImageIpl, f.CurrentDoc.BackupIpl);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_FastFilterCall)
    ->ArgNames({"filter", "side", "iter"})
    ->Args({0, 3, 1})->Args({7, 3, 1})->Args({11, 3, 1})->Args({12, 3, 1})->Args({12, 5, 1})->Args({13, 3, 1})
    ->Args({15, 3, 1})->Args({19, 3, 1})
    ->Unit(benchmark::kMillisecond);

void BM_Snapshot(benchmark::State& state) {
  auto& f = *S().form;
  for (auto _ : state) f.SaveUndo();
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond);

void BM_Refresh(benchmark::State& state) {
  auto& f = *S().form;
  for (auto _ : state) f.RefreshView();
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

// The plane copy that the apply adds to the filter (the result copied back
// into the image); the snapshot is a second one.
void BM_PlaneCopy(benchmark::State& state) {
  auto& f = *S().form;
  for (auto _ : state) f.RestoreImage();
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_PlaneCopy)->Unit(benchmark::kMillisecond);

// OpenCV alone, image into backup, constant-0 border as the planes have.
enum Ref { Blur3, Gauss3, Gauss5, Median3, Median5, Min3, Max3, Erode3, Dilate3, Filter3, Filter7 };

void BM_OpenCvReference(benchmark::State& state) {
  auto& s = S();
  const cv::Mat src = s.Image();
  cv::Mat dst = s.Backup();
  const cv::Mat box3 = cv::Mat::ones(3, 3, CV_8U);
  cv::Mat sharpen(3, 3, CV_32F, cv::Scalar(-1.0f / 8));
  sharpen.at<float>(1, 1) = 2.0f;
  const cv::Mat blur7(7, 7, CV_32F, cv::Scalar(1.0f / 49));
  const int ref = int(state.range(0));
  for (auto _ : state) {
    switch (ref) {
      case Blur3: cv::blur(src, dst, {3, 3}, {-1, -1}, cv::BORDER_CONSTANT); break;
      case Gauss3: cv::GaussianBlur(src, dst, {3, 3}, 0, 0, cv::BORDER_CONSTANT); break;
      case Gauss5: cv::GaussianBlur(src, dst, {5, 5}, 0, 0, cv::BORDER_CONSTANT); break;
      case Median3: cv::medianBlur(src, dst, 3); break;
      case Median5: cv::medianBlur(src, dst, 5); break;
      case Min3:
      case Erode3: cv::erode(src, dst, box3, {-1, -1}, 1, cv::BORDER_CONSTANT, cv::Scalar::all(0)); break;
      case Max3:
      case Dilate3: cv::dilate(src, dst, box3, {-1, -1}, 1, cv::BORDER_CONSTANT, cv::Scalar::all(0)); break;
      case Filter3: cv::filter2D(src, dst, -1, sharpen, {-1, -1}, 0, cv::BORDER_CONSTANT); break;
      case Filter7: cv::filter2D(src, dst, -1, blur7, {-1, -1}, 0, cv::BORDER_CONSTANT); break;
    }
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_OpenCvReference)
    ->ArgName("ref")
    ->DenseRange(Blur3, Filter7)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
