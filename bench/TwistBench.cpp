// Colour twisting and the histogram tool on a 4000 x 3000 image, each
// measured turn about with its OpenCV peer in the same run, best of the
// rounds, and the ratio printed. The whole-image applies include the undo
// snapshot and the commit (one plane copy each); the peers work in place or
// into a buffer made once.
//  - "Sature colors more" (a full 3 x 4 matrix) beside cv::transform with
//    the same matrix;
//  - the "Logarithm" tone curve beside cv::LUT;
//  - "Eq. channels" beside cv::equalizeHist of each channel;
//  - the chart's refresh (the three histograms counted) beside cv::calcHist
//    of the three channels.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

#include "BenchSession.h"
#include "effects/Colortwist.h"
#include "effects/Histogram.h"

namespace {

constexpr int kW = 4000, kH = 3000;
constexpr int kTwistTool = 10, kHistogramTool = 11;
constexpr int kSatureMore = 7, kLogarithm = 5, kEqChannels = 1;

struct Session : BenchSession {
  // Raw snapshots and a ring of two, so the undo ring costs one plane copy.
  Session() : BenchSession(kW, kH, 2, 10) {
    Plane* img = PhotoLikePage(17);
    form->SetToolDefaults(kTwistTool, true);
    form->SetToolDefaults(kHistogramTool, true);
    // The tables live while the histogram tool form does; here, all along.
    form->AllocHistogramLuts();
    mat = cv::Mat(kH, kW, CV_8UC3, img->Bits(), size_t(img->Stride()));
    for (int i = 0; i < 3; ++i) form->SaveUndo();
  }
  cv::Mat mat;
};

Session& S() {
  static Session s;
  return s;
}

void BM_TwistVsCvTransform(benchmark::State& state) {
  auto& f = *S().form;
  f.EngineSpec.CurrentAction = amTwist;
  f.LoadTwistPreset(kSatureMore);
  cv::Matx34f m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m(r, c) = float(f.TwistSpec.TwistMatrix[r][c]);
  cv::Mat out(kH, kW, CV_8UC3);
  // The goal allows one plane copy over the peer's time: a memcpy of the
  // plane into memory already touched, timed in the same turns.
  std::vector<uint8_t> copy(S().mat.total() * S().mat.elemSize(), 1);
  BestTimes best{1e300, 1e300};
  double bestCopy = 1e300;
  for (auto _ : state) {
    best.ours = std::min(best.ours, TimeMs([&] { f.TwistAppClick(); }));
    best.peer = std::min(best.peer, TimeMs([&] { cv::transform(S().mat, out, m); }));
    bestCopy = std::min(bestCopy, TimeMs([&] { std::memcpy(copy.data(), S().mat.data, copy.size()); }));
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["ours_ms"] = best.ours;
  state.counters["peer_ms"] = best.peer;
  state.counters["ratio"] = best.ours / best.peer;
  state.counters["copy_ms"] = bestCopy;
  state.counters["goal_ms"] = 1.5 * best.peer + bestCopy;
  state.counters["of_goal"] = best.ours / (1.5 * best.peer + bestCopy);
}
BENCHMARK(BM_TwistVsCvTransform)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_ToneCurveVsCvLut(benchmark::State& state) {
  auto& f = *S().form;
  f.EngineSpec.CurrentAction = amHisto;
  f.HistoSpec.HistoUserMode = false;
  f.HistoSpec.HistoPresetIndex = f.HistoSpec.HistoTransform = kLogarithm;
  const histo::Curve curve = histo::ToneCurve(kLogarithm, histo::kGroupIntervalStart);
  cv::Mat lut(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i) lut.at<uint8_t>(i) = uint8_t(std::clamp(curve[size_t(i)], 0, 255));
  cv::Mat out(kH, kW, CV_8UC3);
  ReportInterleaved(state, [&] { f.HistoApplyClick(); }, [&] { cv::LUT(S().mat, lut, out); });
}
BENCHMARK(BM_ToneCurveVsCvLut)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_EqChannelsVsEqualizeHist(benchmark::State& state) {
  auto& f = *S().form;
  f.EngineSpec.CurrentAction = amHisto;
  f.HistoSpec.HistoUserMode = false;
  f.HistoSpec.HistoPresetIndex = f.HistoSpec.HistoTransform = kEqChannels;
  std::vector<cv::Mat> planes(3);
  cv::Mat out(kH, kW, CV_8UC3);
  ReportInterleaved(
      state, [&] { f.HistoApplyClick(); },
      [&] {
        cv::split(S().mat, planes);
        for (cv::Mat& p : planes) cv::equalizeHist(p, p);
        cv::merge(planes, out);
      });
}
BENCHMARK(BM_EqChannelsVsEqualizeHist)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_ChartRefreshVsCalcHist(benchmark::State& state) {
  auto& f = *S().form;
  cv::Mat hist[3];
  ReportInterleaved(
      state, [&] { f.RefreshHistogramChart(); },
      [&] {
        const int histSize = 256;
        const float range[] = {0, 256};
        const float* ranges[] = {range};
        for (int c = 0; c < 3; ++c) cv::calcHist(&S().mat, 1, &c, cv::Mat(), hist[c], 1, &histSize, ranges);
      });
}
BENCHMARK(BM_ChartRefreshVsCalcHist)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
