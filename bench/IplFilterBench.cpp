// The fast filters on a 4000 x 3000 picture beside OpenCV, each pair in
// turns in one run (best of 7, ratio ours / peer): the whole-image apply
// (snapshot, filter into the backup, copy back) against the OpenCV call
// plus one plane copy, and the library call alone against the OpenCV call
// alone.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <cstring>
#include <iterator>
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

// OpenCV's counterparts, image into backup, constant-0 border as the planes
// have.
enum Ref { Blur3, Blur7, Gauss3, Gauss5, Median3, Median5, Erode3, Dilate3, Open3, Close3, Prewitt3 };

void OpenCvCall(int ref, const cv::Mat& src, cv::Mat& dst) {
  static const cv::Mat box3 = cv::Mat::ones(3, 3, CV_8U);
  static const cv::Mat prewitt = (cv::Mat_<float>(3, 3) << -1, 0, 1, -1, 0, 1, -1, 0, 1);
  const cv::Scalar zero = cv::Scalar::all(0);
  switch (ref) {
    case Blur3: cv::blur(src, dst, {3, 3}, {-1, -1}, cv::BORDER_CONSTANT); break;
    case Blur7: cv::blur(src, dst, {7, 7}, {-1, -1}, cv::BORDER_CONSTANT); break;
    case Gauss3: cv::GaussianBlur(src, dst, {3, 3}, 0, 0, cv::BORDER_CONSTANT); break;
    case Gauss5: cv::GaussianBlur(src, dst, {5, 5}, 0, 0, cv::BORDER_CONSTANT); break;
    case Median3: cv::medianBlur(src, dst, 3); break;
    case Median5: cv::medianBlur(src, dst, 5); break;
    case Erode3: cv::erode(src, dst, box3, {-1, -1}, 1, cv::BORDER_CONSTANT, zero); break;
    case Dilate3: cv::dilate(src, dst, box3, {-1, -1}, 1, cv::BORDER_CONSTANT, zero); break;
    case Open3: cv::morphologyEx(src, dst, cv::MORPH_OPEN, box3, {-1, -1}, 1, cv::BORDER_CONSTANT, zero); break;
    case Close3: cv::morphologyEx(src, dst, cv::MORPH_CLOSE, box3, {-1, -1}, 1, cv::BORDER_CONSTANT, zero); break;
    case Prewitt3: cv::filter2D(src, dst, -1, prewitt, {-1, -1}, 0, cv::BORDER_CONSTANT); break;
  }
}

// Our filter and its OpenCV counterpart, by filter index, kernel side and
// iterations.
struct Pair {
  const char* name;
  int filter, side, iterations, ref;
};
constexpr Pair kPairs[] = {
    {"prewitt3x3V_vs_filter2D", 0, 3, 1, Prewitt3},   {"gauss3x3_vs_GaussianBlur3", 6, 3, 1, Gauss3},
    {"gauss5x5_vs_GaussianBlur5", 7, 3, 1, Gauss5},   {"blur3_vs_blur3", 11, 3, 1, Blur3},
    {"blur7_vs_blur7", 11, 7, 1, Blur7},              {"median3_vs_medianBlur3", 12, 3, 1, Median3},
    {"median5_vs_medianBlur5", 12, 5, 1, Median5},    {"max3_vs_dilate3", 13, 3, 1, Dilate3},
    {"min3_vs_erode3", 14, 3, 1, Erode3},             {"erode1_vs_erode3", 15, 3, 1, Erode3},
    {"dilate1_vs_dilate3", 16, 3, 1, Dilate3},        {"open1_vs_morphOpen3", 17, 3, 1, Open3},
    {"close1_vs_morphClose3", 18, 3, 1, Close3},      {"colormedian3_vs_medianBlur3", 19, 3, 1, Median3},
    {"colormedian5_vs_medianBlur5", 19, 5, 1, Median5},
};

void Select(TBrevantForm& f, const Pair& p) {
  f.FilterBSpec = FilterBSpecStru{p.filter, p.side, p.side, p.side / 2, p.side / 2, p.iterations, 0};
}

// The whole-image apply (snapshot, filter into the backup, copy back, the
// view's refresh) against the OpenCV call plus the one plane copy an apply
// needs at least; the picture put back untimed before each side.
void BM_ApplyVsOpenCv(benchmark::State& state) {
  auto& s = S();
  auto& f = *s.form;
  const Pair& p = kPairs[state.range(0)];
  Select(f, p);
  state.SetLabel(p.name);
  ReportInterleavedAfter(
      state, 1, [&] { s.Reset(); }, [&] { f.IPLApplyClick(); }, [&] { s.Reset(); },
      [&] {
        cv::Mat dst = s.Backup();
        OpenCvCall(p.ref, s.Image(), dst);
        f.RestoreImage();
      });
  s.Reset();
}
BENCHMARK(BM_ApplyVsOpenCv)->DenseRange(0, int(std::size(kPairs)) - 1)->Iterations(7)->Unit(benchmark::kMillisecond);

// The library call alone against the OpenCV call alone, image into backup.
void BM_CallVsOpenCv(benchmark::State& state) {
  auto& s = S();
  auto& f = *s.form;
  const Pair& p = kPairs[state.range(0)];
  Select(f, p);
  f.PrepareIplFilter();
  state.SetLabel(p.name);
  ReportInterleaved(
      state, [&] { f.RunIplFilter(f.FilterBIndex, f.CurrentDoc.ImageIpl, f.CurrentDoc.BackupIpl); },
      [&] {
        cv::Mat dst = s.Backup();
        OpenCvCall(p.ref, s.Image(), dst);
      });
}
BENCHMARK(BM_CallVsOpenCv)->DenseRange(0, int(std::size(kPairs)) - 1)->Iterations(7)->Unit(benchmark::kMillisecond);

// What an apply adds to the call: the snapshot, the refresh, the copy back.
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

void BM_PlaneCopy(benchmark::State& state) {
  auto& f = *S().form;
  for (auto _ : state) f.RestoreImage();
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_PlaneCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
