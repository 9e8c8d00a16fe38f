// The image layer's neighbourhood operations on a document-sized colour
// plane, each in turns with OpenCV's own call in the same run; and its
// geometry on a 4000 x 3000 plane, each call turn about with OpenCV's in the
// same run (best of the rounds, ratio printed): resize to half and double
// with each interpolation, and the perspective quadrangle (cubic, smoothed
// edges).
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "BenchSession.h"
#include "platform/ipl/ipl.h"

namespace {

constexpr int kW = 1600, kH = 1200;

// A colour plane of random pixels over memory the bench owns.
struct ColourPlane {
  IplImage* hdr;
  std::vector<uint8_t> data;
  ColourPlane() {
    hdr = iplCreateImageHeader(3, IplDepth::U8, "RGB", "BGR", kW, kH);
    data.resize(size_t(hdr->widthStep) * kH);
    std::mt19937 g(7);
    for (auto& b : data) b = uint8_t(g());
    hdr->imageData = hdr->imageDataOrigin = data.data();
    iplSetBorderMode(hdr, IplBorder::Constant, IPL_SIDE_ALL, 0);
  }
  ~ColourPlane() { iplDeallocate(hdr, IPL_IMAGE_HEADER); }
  cv::Mat Mat() { return cv::Mat(kH, kW, CV_8UC3, data.data(), size_t(hdr->widthStep)); }
};

// Each of ours in turns with OpenCV's call in one run, best of 10, ratio
// ours / peer.
void BM_Blur5VsCvBlur(benchmark::State& st) {
  ColourPlane src, dst;
  cv::Mat d = dst.Mat();
  ReportInterleaved(
      st, [&] { iplBlur(src.hdr, dst.hdr, 5, 5, 2, 2); },
      [&] { cv::blur(src.Mat(), d, cv::Size(5, 5), cv::Point(2, 2), cv::BORDER_CONSTANT); });
}
BENCHMARK(BM_Blur5VsCvBlur)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_MedianVsCvMedianBlur(benchmark::State& st) {
  ColourPlane src, dst;
  cv::Mat d = dst.Mat();
  const int k = int(st.range(0));
  ReportInterleaved(
      st, [&] { iplMedianFilter(src.hdr, dst.hdr, k, k, k / 2, k / 2); }, [&] { cv::medianBlur(src.Mat(), d, k); });
}
BENCHMARK(BM_MedianVsCvMedianBlur)->Arg(3)->Arg(9)->Iterations(10)->Unit(benchmark::kMillisecond);

// The colour median (the pixel of least distance to the others) has no
// OpenCV call; the per-channel median of the same side is the peer.
void BM_ColorMedianVsCvMedianBlur(benchmark::State& st) {
  ColourPlane src, dst;
  cv::Mat d = dst.Mat();
  const int k = int(st.range(0));
  ReportInterleaved(
      st, [&] { iplColorMedianFilter(src.hdr, dst.hdr, k, k, k / 2, k / 2); },
      [&] { cv::medianBlur(src.Mat(), d, k); });
}
BENCHMARK(BM_ColorMedianVsCvMedianBlur)->Arg(3)->Arg(5)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_Convolve7x7VsCvFilter2D(benchmark::State& st) {
  ColourPlane src, dst;
  cv::Mat d = dst.Mat();
  std::vector<int> coef(49, 3);
  IplConvKernel* k = iplCreateConvKernel(7, 7, 3, 3, coef.data(), 7);
  const cv::Mat kernel(7, 7, CV_32F, cv::Scalar(3.0 / 128));
  ReportInterleaved(
      st, [&] { iplConvolve2D(src.hdr, dst.hdr, &k, 1, IPL_SUM); },
      [&] { cv::filter2D(src.Mat(), d, -1, kernel, cv::Point(3, 3), 0, cv::BORDER_CONSTANT); });
  iplDeleteConvKernel(k);
}
BENCHMARK(BM_Convolve7x7VsCvFilter2D)->Iterations(10)->Unit(benchmark::kMillisecond);

// ---- Geometry, interleaved with OpenCV ----

constexpr int kGW = 4000, kGH = 3000;

// A colour plane of the given size over memory the bench owns, touched, and
// the same memory as a matrix.
struct BigPlane {
  IplImage* hdr;
  std::vector<uint8_t> data;
  BigPlane(int w, int h, uint32_t seed) {
    hdr = iplCreateImageHeader(3, IplDepth::U8, "RGB", "BGR", w, h);
    data.resize(size_t(hdr->widthStep) * size_t(h));
    std::mt19937 g(seed);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w * 3; ++x) data[size_t(y) * hdr->widthStep + x] = uint8_t((x / 48 + y / 12 + g() % 16) & 255);
    hdr->imageData = hdr->imageDataOrigin = data.data();
  }
  ~BigPlane() { iplDeallocate(hdr, IPL_IMAGE_HEADER); }
  cv::Mat Mat() { return cv::Mat(hdr->height, hdr->width, CV_8UC3, data.data(), size_t(hdr->widthStep)); }
};

// Argument 0: the layer's interpolation code; argument 1: 0 half, 1 double.
// Both write into a plane made (and touched) before the rounds.
void BM_IplResizeVsCvResize(benchmark::State& state) {
  static constexpr int kCv[] = {cv::INTER_NEAREST, cv::INTER_LINEAR, cv::INTER_CUBIC, cv::INTER_AREA};
  static constexpr const char* kName[] = {"nearest", "linear", "cubic", "super-sampling"};
  const int interp = int(state.range(0));
  const bool up = state.range(1) != 0;
  const int w = up ? 2 * kGW : kGW / 2, h = up ? 2 * kGH : kGH / 2;
  BigPlane src(kGW, kGH, 5), ours(w, h, 6), peer(w, h, 6);
  cv::Mat s = src.Mat(), d = peer.Mat();
  ReportInterleaved(
      state, [&] { iplResize(src.hdr, ours.hdr, w, kGW, h, kGH, interp); },
      [&] { cv::resize(s, d, d.size(), 0, 0, kCv[interp]); });
  state.SetLabel(std::string(up ? "double, " : "half, ") + kName[interp]);
}
BENCHMARK(BM_IplResizeVsCvResize)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

// The whole plane onto a quadrangle with its right-top corner pulled in
// ("Rect2Quad"), cubic with smoothed edges, beside cv::warpPerspective
// (cubic, transparent border) of the same transform.
void BM_IplWarpPerspectiveVsCv(benchmark::State& state) {
  BigPlane src(kGW, kGH, 7), ours(kGW, kGH, 8), peer(kGW, kGH, 8);
  // Memory rows: left-bottom, right-bottom, right-top, left-top.
  const double quad[4][2] = {{0, 0}, {kGW - 1, 0}, {3600, kGH - 1 - 300}, {0, kGH - 1}};
  const cv::Point2f from[4] = {{0, 0}, {kGW - 1, 0}, {kGW - 1, kGH - 1}, {0, kGH - 1}};
  const cv::Point2f to[4] = {{0, 0}, {kGW - 1, 0}, {3600, kGH - 1 - 300}, {0, kGH - 1}};
  const cv::Mat m = cv::getPerspectiveTransform(from, to);
  cv::Mat s = src.Mat(), d = peer.Mat();
  ReportInterleaved(
      state, [&] { iplWarpPerspectiveQ(src.hdr, ours.hdr, quad, IPL_R_TO_Q, IPL_INTER_CUBIC + IPL_SMOOTH_EDGE); },
      [&] { cv::warpPerspective(s, d, m, d.size(), cv::INTER_CUBIC, cv::BORDER_TRANSPARENT); });
}
BENCHMARK(BM_IplWarpPerspectiveVsCv)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
