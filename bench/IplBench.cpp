// The image layer's neighbourhood operations on a document-sized colour
// plane, each in turns with OpenCV's own call in the same run.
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

}  // namespace

BENCHMARK_MAIN();
