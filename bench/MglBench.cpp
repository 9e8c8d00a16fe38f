// The rasteriser's hot paths against OpenCV's drawing on the same plane, in
// turns in one run (best of N, ratio ours / peer): brush dabs (filled discs)
// on a large 8-bit stroke mask and a 24-bit plane against cv::ellipse, a
// long line against cv::line, and a stroke of dabs along a line against
// cv::circle at the same points of cv::LineIterator.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "BenchSession.h"
#include "platform/mgl/mgl.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

struct Mask {
  std::vector<uint8_t> bits;
  MGLDC* dc;
  cv::Mat mat;  // the same memory, for the peer
  explicit Mask(int bpp) : bits(size_t(kWidth) * (bpp / 8) * kHeight) {
    dc = _MGL_createCustomDC(kWidth, kHeight, bpp, nullptr, kWidth * (bpp / 8), bits.data());
    _MGL_makeCurrentDC(dc);
    mat = cv::Mat(kHeight, kWidth, bpp == 8 ? CV_8UC1 : CV_8UC3, bits.data());
  }
  ~Mask() { _MGL_destroyDC(dc); }
};

// A thousand dabs at points spread over the plane, some crossing its edges,
// as a stroke would place them: the same points on both sides.
constexpr int kDabs = 1000;
std::vector<cv::Point> DabCentres(int r) {
  std::vector<cv::Point> p;
  int x = 0, y = 0;
  for (int i = 0; i < kDabs; ++i) {
    p.push_back({x, y});
    x = (x + 997) % (kWidth + 2 * r) - r;
    y = (y + 631) % (kHeight + 2 * r) - r;
  }
  return p;
}

void FilledEllipse(benchmark::State& state, int bpp) {
  Mask mask(bpp);
  _MGL_setColorCI(255);
  const int r = int(state.range(0));
  const std::vector<cv::Point> centres = DabCentres(r);
  ReportInterleaved(
      state, [&] { for (const cv::Point& c : centres) _MGL_fillEllipseCoord(c.x, c.y, r, r); },
      [&] {
        for (const cv::Point& c : centres) cv::ellipse(mask.mat, c, {r, r}, 0, 0, 360, cv::Scalar(255), cv::FILLED);
      });
  benchmark::DoNotOptimize(mask.bits.data());
  state.counters["dabs"] = kDabs;
}
void FilledEllipse8VsCvEllipse(benchmark::State& state) { FilledEllipse(state, 8); }
void FilledEllipse24VsCvEllipse(benchmark::State& state) { FilledEllipse(state, 24); }
BENCHMARK(FilledEllipse8VsCvEllipse)->Arg(4)->Arg(16)->Arg(64)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(FilledEllipse24VsCvEllipse)->Arg(4)->Arg(16)->Arg(64)->Iterations(30)->Unit(benchmark::kMillisecond);

uint8_t* g_mask = nullptr;
void Plot(int x, int y) {
  if (unsigned(x) < unsigned(kWidth) && unsigned(y) < unsigned(kHeight)) g_mask[size_t(y) * kWidth + x] = 255;
}

// A 4000-point line across the plane plotted through the walk's callback against cv::line.
void LineVsCvLine(benchmark::State& state) {
  Mask mask(8);
  g_mask = mask.bits.data();
  ReportInterleaved(
      state, [] { _MGL_lineEngine(0, 0, 3999 << 16, 2999 << 16, Plot); },
      [&] { cv::line(mask.mat, {0, 0}, {3999, 2999}, cv::Scalar(255), 1, cv::LINE_8); });
  benchmark::DoNotOptimize(mask.bits.data());
}
BENCHMARK(LineVsCvLine)->Iterations(50)->Unit(benchmark::kMillisecond);

// A stroke as the hard brush draws it: a radius-8 dab at every third point.
int g_step = 0;
void DabEveryThird(int x, int y) {
  if (++g_step % 3 == 0) _MGL_fillEllipseCoord(x, y, 8, 8);
}
void StrokeOfDabsVsCvCircles(benchmark::State& state) {
  Mask mask(8);
  _MGL_setColorCI(255);
  ReportInterleaved(
      state, [] { _MGL_lineEngine(100 << 16, 200 << 16, 3900 << 16, 2800 << 16, DabEveryThird); },
      [&] {
        cv::LineIterator it(mask.mat, {100, 200}, {3900, 2800}, 8);
        for (int i = 1; i <= it.count; ++i, ++it)
          if (i % 3 == 0) cv::circle(mask.mat, it.pos(), 8, cv::Scalar(255), cv::FILLED);
      });
  benchmark::DoNotOptimize(mask.bits.data());
}
BENCHMARK(StrokeOfDabsVsCvCircles)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
