// The image layer's whole-image neighbourhood passes on a 4000 x 3000
// photograph-like picture (image into backup), each beside OpenCV in the
// same run, timed in turns, best of N, with their ratio:
// - the colour median 3x3 and 5x5 beside cv::medianBlur of the same side;
// - the box blur beside cv::blur of the same box;
// - the median of odd squares beside cv::medianBlur;
// - a 7x7 kernel that does not split beside cv::filter2D;
// and a plane copy of the same picture, the memory's own limit. OpenCV runs
// blur, filter2D and the larger medians on one thread: those peers run in
// row bands on all of OpenCV's threads, each band giving the bytes of the
// whole call (the filters read the rows around a band where they exist; the
// median gets the rows around its band copied with it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSession.h"
#include "platform/ipl/ipl.h"

namespace {

constexpr int kW = 4000, kH = 3000, kRounds = 7;

struct Session : BenchSession {
  Session() : BenchSession(kW, kH, 2, 10) { PhotoLikePage(31); }
  cv::Mat Mat(Plane& p) { return cv::Mat(p.Height(), p.Width(), CV_8UC3, p.Bits(), size_t(p.Stride())); }
  cv::Mat Image() { return Mat(*form->CurrentDoc.ImageBmp); }
  cv::Mat Backup() { return Mat(*form->CurrentDoc.BackupBmp); }
  IplImage* ImageIpl() { return form->CurrentDoc.ImageIpl; }
  IplImage* BackupIpl() { return form->CurrentDoc.BackupIpl; }
};

Session& S() {
  static Session s;
  return s;
}

// cv::medianBlur over bands: each band with the rows its windows reach.
void BandedMedianBlur(const cv::Mat& src, cv::Mat& dst, int k) {
  InRowBands(kH, [&](int y0, int y1) {
    const int r = k / 2, a = std::max(0, y0 - r), b = std::min(kH, y1 + r);
    cv::Mat band;
    cv::medianBlur(src.rowRange(a, b), band, k);
    band.rowRange(y0 - a, y1 - a).copyTo(dst.rowRange(y0, y1));
  });
}

void BM_BoxBlurBesideCvBlur(benchmark::State& state) {
  Session& s = S();
  const int k = int(state.range(0));
  cv::Mat src = s.Image(), dst = s.Backup();
  ReportInterleaved(
      state, [&] { iplBlur(s.ImageIpl(), s.BackupIpl(), k, k, k / 2, k / 2); },
      [&] {
        InRowBands(kH, [&](int y0, int y1) {
          cv::Mat d = dst.rowRange(y0, y1);
          cv::blur(src.rowRange(y0, y1), d, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_CONSTANT);
        });
      });
}
BENCHMARK(BM_BoxBlurBesideCvBlur)->Arg(3)->Arg(5)->Arg(9)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

// Args: the side, and 1 for the colour median.
void BM_Median(benchmark::State& state) {
  Session& s = S();
  const int k = int(state.range(0));
  auto* const median = state.range(1) ? iplColorMedianFilter : iplMedianFilter;
  cv::Mat dst = s.Backup();
  // The colour median's peer is the per-channel median of one call, as
  // its goal is set; the per-channel median's runs on all threads.
  const bool colour = state.range(1) != 0;
  ReportInterleaved(
      state, [&] { median(s.ImageIpl(), s.BackupIpl(), k, k, k / 2, k / 2); },
      [&] {
        if (colour)
          cv::medianBlur(s.Image(), dst, k);
        else
          BandedMedianBlur(s.Image(), dst, k);
      });
}
BENCHMARK(BM_Median)
    ->ArgNames({"side", "colour"})
    ->Args({3, 1})->Args({5, 1})->Args({3, 0})->Args({5, 0})->Args({9, 0})
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

// The ring of +1 around a 5 x 5 block of -1: neither a product nor a box
// around a centre.
void BM_Convolve7x7Ring(benchmark::State& state) {
  Session& s = S();
  int values[49];
  cv::Mat ring(7, 7, CV_32F);
  for (int j = 0; j < 7; ++j)
    for (int i = 0; i < 7; ++i) {
      const bool inner = i > 0 && i < 6 && j > 0 && j < 6;
      values[j * 7 + i] = inner ? -1 : 1;
      ring.at<float>(j, i) = inner ? -1.f : 1.f;
    }
  IplConvKernel* kernel = iplCreateConvKernel(7, 7, 3, 3, values, 0);
  cv::Mat dst = s.Backup();
  ReportInterleaved(
      state, [&] { iplConvolve2D(s.ImageIpl(), s.BackupIpl(), &kernel, 1, IPL_SUM); },
      [&] {
        cv::Mat src = s.Image();
        InRowBands(kH, [&](int y0, int y1) {
          cv::Mat d = dst.rowRange(y0, y1);
          cv::filter2D(src.rowRange(y0, y1), d, -1, ring, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
        });
      });
  iplDeleteConvKernel(kernel);
}
BENCHMARK(BM_Convolve7x7Ring)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

// The memory's limit: one read and one write of the picture, ours through
// the layer, the peer through OpenCV.
void BM_PlaneCopy(benchmark::State& state) {
  Session& s = S();
  cv::Mat dst = s.Backup();
  ReportInterleaved(
      state, [&] { iplCopy(s.ImageIpl(), s.BackupIpl()); }, [&] { s.Image().copyTo(dst); });
}
BENCHMARK(BM_PlaneCopy)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
