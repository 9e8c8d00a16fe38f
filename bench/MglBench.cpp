// The rasteriser's hot paths: brush dabs (filled discs) on a large 8-bit
// stroke mask, and the line engine's walk that places them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/mgl/mgl.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

struct Mask {
  std::vector<uint8_t> bits;
  MGLDC* dc;
  explicit Mask(int bpp) : bits(size_t(kWidth) * (bpp / 8) * kHeight) {
    dc = _MGL_createCustomDC(kWidth, kHeight, bpp, nullptr, kWidth * (bpp / 8), bits.data());
    _MGL_makeCurrentDC(dc);
  }
  ~Mask() { _MGL_destroyDC(dc); }
};

// Dabs at points spread over the plane, some crossing its edges, as a stroke
// would place them.
void FilledEllipse(benchmark::State& state, int bpp) {
  Mask mask(bpp);
  _MGL_setColorCI(255);
  const int r = int(state.range(0));
  int x = 0, y = 0;
  for (auto _ : state) {
    _MGL_fillEllipseCoord(x, y, r, r);
    x = (x + 997) % (kWidth + 2 * r) - r;
    y = (y + 631) % (kHeight + 2 * r) - r;
  }
  benchmark::DoNotOptimize(mask.bits.data());
  state.SetItemsProcessed(state.iterations());
}
void FilledEllipse8(benchmark::State& state) { FilledEllipse(state, 8); }
void FilledEllipse24(benchmark::State& state) { FilledEllipse(state, 24); }
BENCHMARK(FilledEllipse8)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK(FilledEllipse24)->Arg(4)->Arg(16)->Arg(64);

int g_sum = 0;
void CountPoint(int x, int y) { g_sum += x ^ y; }

// A 10,000-point line: the cost per callback of the walk itself.
void LineEngineWalk(benchmark::State& state) {
  for (auto _ : state) {
    _MGL_lineEngine(0, 0, 9999 << 16, 3217 << 16, CountPoint);
    benchmark::DoNotOptimize(g_sum);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(LineEngineWalk);

// A stroke as the hard brush draws it: a radius-8 dab at every third point.
int g_step = 0;
void DabEveryThird(int x, int y) {
  if (++g_step % 3 == 0) _MGL_fillEllipseCoord(x, y, 8, 8);
}
void StrokeOfDabs(benchmark::State& state) {
  Mask mask(8);
  _MGL_setColorCI(255);
  for (auto _ : state) _MGL_lineEngine(100 << 16, 200 << 16, 3900 << 16, 2800 << 16, DabEveryThird);
  benchmark::DoNotOptimize(mask.bits.data());
}
BENCHMARK(StrokeOfDabs);

}  // namespace

BENCHMARK_MAIN();
