// "Create" of each of the seven contour styles on a 4000 x 3000 picture
// beside the same chain of OpenCV calls on the same pixels (the filters, the
// grey sum, the blue channel and its maximum), timed in turns, best of 5,
// with their ratio; and the plane copy by which the builder puts the picture
// back, which the peer does not need.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "BenchSession.h"
#include "painting/Contour.h"

namespace {

constexpr int kW = 4000, kH = 3000, kRounds = 5;

struct Session : BenchSession {
  Session() : BenchSession(kW, kH, 2, 10) {
    FillPhotoLike(*form->CurrentDoc.ImageBmp, 17, 32);
    form->CommitImage();
  }
  // The backup as OpenCV sees it: the same bytes, no copy.
  cv::Mat Backup() {
    Plane& p = *form->CurrentDoc.BackupBmp;
    return cv::Mat(p.Height(), p.Width(), CV_8UC3, p.Bits(), size_t(p.Stride()));
  }
  cv::Mat work, out, up, down, hi, lo, mask, blue;
};

Session& S() {
  static Session s;
  return s;
}

// A k x k kernel of `value`, its centre `centre`, as OpenCV takes it.
cv::Mat Kernel(int k, float value, float centre) {
  cv::Mat m(k, k, CV_32F, cv::Scalar(value));
  m.at<float>(k / 2, k / 2) = centre;
  return m;
}

// The chain of a style with OpenCV's own calls, constant-0 borders.
void PeerChain(Session& s, int code, double grey) {
  const cv::Mat src = s.Backup();
  const cv::Point anchor(-1, -1);
  constexpr int border = cv::BORDER_CONSTANT;
  switch (code) {
    case 1: cv::Sobel(src, s.out, CV_8U, 0, 1, 3, 1, 0, border); break;
    case 2: cv::Sobel(src, s.out, CV_8U, 1, 0, 3, 1, 0, border); break;
    case 3:
      cv::GaussianBlur(src, s.work, cv::Size(3, 3), 0, 0, border);
      cv::Laplacian(s.work, s.out, CV_8U, 3, 1, 0, border);
      break;
    case 4:
      cv::filter2D(src, s.work, -1, Kernel(7, 3.f / 128, 3.f / 128), anchor, 0, border);
      cv::filter2D(s.work, s.out, -1, Kernel(5, -1, 25), anchor, 0, border);
      break;
    case 5:
      cv::medianBlur(src, s.work, 9);
      cv::filter2D(s.work, s.out, -1, Kernel(5, -1, 24), anchor, 0, border);
      break;
    case 6: {
      // The difference to the neighbour that differs most, where it is brighter.
      cv::GaussianBlur(src, s.work, cv::Size(5, 5), 0, 0, border);
      const cv::Mat box = cv::Mat::ones(3, 3, CV_8U);
      cv::dilate(s.work, s.hi, box);
      cv::erode(s.work, s.lo, box);
      cv::subtract(s.hi, s.work, s.up);
      cv::subtract(s.work, s.lo, s.down);
      cv::compare(s.up, s.down, s.mask, cv::CMP_GT);
      s.out.create(src.size(), src.type());
      s.out.setTo(0);
      s.up.copyTo(s.out, s.mask);
      break;
    }
    case 7: {
      cv::Mat ring(7, 7, CV_32F, cv::Scalar(1));
      ring(cv::Rect(1, 1, 5, 5)).setTo(-1);
      cv::filter2D(src, s.out, -1, ring, anchor, 0, border);
      break;
    }
    default: break;
  }
  cv::transform(s.out, s.out, cv::Matx33f::all(float(grey)));
  cv::extractChannel(s.out, s.blue, 0);
  double maximum = 0;
  cv::minMaxLoc(s.blue, nullptr, &maximum);
  benchmark::DoNotOptimize(maximum);
}

constexpr const char* kNames[] = {"", "Sobel H", "Sobel V", "Gauss 3 + Laplace 3", "Blur 7 + Highpass 5",
                                  "Median 9 + Laplace 5", "Gauss 5 + difference", "Contour 7x7"};

// Arg: the style's code.
void BM_CreateContour(benchmark::State& state) {
  Session& s = S();
  TBrevantForm& f = *s.form;
  const int code = int(state.range(0));
  const double grey = contour::GrayFactor(33);
  BestTimes best;
  double copy = 1e300;
  for (auto _ : state) {
    best = BestOfInterleaved(kRounds, [&] { f.CreateContour(code, grey); }, [&] { PeerChain(s, code, grey); });
    for (int i = 0; i < kRounds; ++i)
      copy = std::min(copy, BestOfInterleaved(1, [&] { f.RestoreImage(); }, [] {}).ours);
  }
  state.counters["ours_ms"] = best.ours;
  state.counters["opencv_ms"] = best.peer;
  state.counters["copy_ms"] = copy;
  state.counters["ratio"] = best.ours / best.peer;
  state.counters["ratio_less_copy"] = (best.ours - copy) / best.peer;
  state.SetLabel(kNames[code]);
}
BENCHMARK(BM_CreateContour)->DenseRange(1, 7)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
