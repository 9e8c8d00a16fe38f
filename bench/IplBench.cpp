// The image layer's neighbourhood operations on a document-sized colour
// plane, beside OpenCV's own call where one exists.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "platform/ipl/ipl.h"

namespace {

constexpr int kW = 1600, kH = 1200;

// A colour plane of random pixels over memory the bench owns.
struct Plane {
  IplImage* hdr;
  std::vector<uint8_t> data;
  Plane() {
    hdr = iplCreateImageHeader(3, IplDepth::U8, "RGB", "BGR", kW, kH);
    data.resize(size_t(hdr->widthStep) * kH);
    std::mt19937 g(7);
    for (auto& b : data) b = uint8_t(g());
    hdr->imageData = hdr->imageDataOrigin = data.data();
    iplSetBorderMode(hdr, IplBorder::Constant, IPL_SIDE_ALL, 0);
  }
  ~Plane() { iplDeallocate(hdr, IPL_IMAGE_HEADER); }
  cv::Mat Mat() { return cv::Mat(kH, kW, CV_8UC3, data.data(), size_t(hdr->widthStep)); }
};

void BM_IplBlur5(benchmark::State& st) {
  Plane src, dst;
  for (auto _ : st) iplBlur(src.hdr, dst.hdr, 5, 5, 2, 2);
}
BENCHMARK(BM_IplBlur5)->Unit(benchmark::kMillisecond);

void BM_CvBlur5(benchmark::State& st) {
  Plane src, dst;
  cv::Mat d = dst.Mat();
  for (auto _ : st) cv::blur(src.Mat(), d, cv::Size(5, 5), cv::Point(2, 2), cv::BORDER_CONSTANT);
}
BENCHMARK(BM_CvBlur5)->Unit(benchmark::kMillisecond);

void BM_IplMedian(benchmark::State& st) {
  Plane src, dst;
  const int k = int(st.range(0));
  for (auto _ : st) iplMedianFilter(src.hdr, dst.hdr, k, k, k / 2, k / 2);
}
BENCHMARK(BM_IplMedian)->Arg(3)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_CvMedian(benchmark::State& st) {
  Plane src, dst;
  cv::Mat d = dst.Mat();
  const int k = int(st.range(0));
  for (auto _ : st) cv::medianBlur(src.Mat(), d, k);
}
BENCHMARK(BM_CvMedian)->Arg(3)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_IplColorMedian(benchmark::State& st) {
  Plane src, dst;
  const int k = int(st.range(0));
  for (auto _ : st) iplColorMedianFilter(src.hdr, dst.hdr, k, k, k / 2, k / 2);
}
BENCHMARK(BM_IplColorMedian)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_IplConvolve7x7(benchmark::State& st) {
  Plane src, dst;
  std::vector<int> coef(49, 3);
  IplConvKernel* k = iplCreateConvKernel(7, 7, 3, 3, coef.data(), 7);
  for (auto _ : st) iplConvolve2D(src.hdr, dst.hdr, &k, 1, IPL_SUM);
  iplDeleteConvKernel(k);
}
BENCHMARK(BM_IplConvolve7x7)->Unit(benchmark::kMillisecond);

void BM_CvFilter7x7(benchmark::State& st) {
  Plane src, dst;
  cv::Mat d = dst.Mat();
  const cv::Mat k(7, 7, CV_32F, cv::Scalar(3.0 / 128));
  for (auto _ : st) cv::filter2D(src.Mat(), d, -1, k, cv::Point(3, 3), 0, cv::BORDER_CONSTANT);
}
BENCHMARK(BM_CvFilter7x7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
