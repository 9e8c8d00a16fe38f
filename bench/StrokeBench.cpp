// Free-hand Draw strokes on a 4000 x 3000 image: moves (one dab each) per
// second for the soft and the hard footprint at three radii, the worst single
// move of a 100-pixel brush, and the same path painted by libmypaint's
// default brush at the same radii as the peer.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchSession.h"

#ifdef BREVANT_HAVE_MYPAINT
extern "C" {
#include <mypaint-brush.h>
#include <mypaint-fixed-tiled-surface.h>
}
#endif

namespace {

constexpr int kW = 4000, kH = 3000;

// Snapshots are the undo benchmark's subject, not this one's.
struct Session : BenchSession {
  Session() : BenchSession(kW, kH, 2, 999) {}
};

Session& S() {
  static Session s;
  return s;
}

using Point = PathPoint;
std::vector<Point> Path(int spacing) { return WavePath(kW, kH, 200, spacing); }

void SetBrush(TBrevantForm& f, int style, int radius) {
  BrushSpecStru& b = f.BrushSpec;
  f.SetBrushDefaults();
  b.Style = style;
  b.Size = 2 * radius;
  b.Circle = true;
  b.Step = 1;
  b.Capacity = TBrevantForm::One;
  b.FallFact = style == 1 ? 50 : 0;
  b.FallFraction = b.FallFact * 0.01;
  b.Solid = style != 1;
  b.Blur = false;
  b.Scratch = 0;
  b.ROItol = 0;
  f.ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
  f.RestrictSpec = RestrictSpecStru{};
  f.DrawSpec = DrawSpecStru{};
  f.FPick = MakeColorStru(40, 80, 160);
}

// One free-hand stroke along `path`; the stroke's set-up (mask clearing) and
// its commit are outside the timing.
void Stroke(benchmark::State& state, TBrevantForm& f, const std::vector<Point>& path, double* worstMs) {
  state.PauseTiming();
  f.Stroke.NewStroke = true;
  f.PrepareDraw();
  f.StrokeBegin(path[0].x, path[0].y);
  state.ResumeTiming();
  for (size_t i = 1; i < path.size(); ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f.StrokeMove(path[i].x, path[i].y);
    if (worstMs) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      *worstMs = std::max(*worstMs, ms);
    }
  }
  state.PauseTiming();
  f.CurDoc->MouseState = msIdle;
  state.ResumeTiming();
}

void BM_DrawStroke(benchmark::State& state) {
  auto& f = *S().form;
  const int style = int(state.range(0)), radius = int(state.range(1));
  SetBrush(f, style, radius);
  const auto path = Path(std::max(2, radius / 2));
  for (auto _ : state) Stroke(state, f, path, nullptr);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(path.size() - 1));
  state.SetLabel(style == 1 ? "soft" : "hard");
}
BENCHMARK(BM_DrawStroke)->ArgsProduct({{1, 2}, {4, 16, 64}})->Unit(benchmark::kMillisecond);

// The worst time of one move with a 100-pixel (diameter) brush; the target
// is under 8 ms.
void BM_WorstMove100(benchmark::State& state) {
  auto& f = *S().form;
  SetBrush(f, int(state.range(0)), 50);
  const auto path = Path(25);
  double worst = 0;
  for (auto _ : state) Stroke(state, f, path, &worst);
  state.counters["worst_ms"] = worst;
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(path.size() - 1));
}
BENCHMARK(BM_WorstMove100)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

#ifdef BREVANT_HAVE_MYPAINT
// The peer: libmypaint's default brush on a surface of the same size, the
// same path, one atomic operation per move as a program draws them.
void BM_MyPaintStroke(benchmark::State& state) {
  const int radius = int(state.range(0));
  static MyPaintFixedTiledSurface* surface = mypaint_fixed_tiled_surface_new(kW, kH);
  MyPaintSurface* s = mypaint_fixed_tiled_surface_interface(surface);
  MyPaintBrush* brush = mypaint_brush_new();
  mypaint_brush_from_defaults(brush);
  mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_RADIUS_LOGARITHMIC, std::log(float(radius)));
  mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_COLOR_V, 0.6f);
  const auto path = Path(std::max(2, radius / 2));
  for (auto _ : state) {
    state.PauseTiming();
    mypaint_brush_reset(brush);
    mypaint_brush_new_stroke(brush);
    state.ResumeTiming();
    for (const Point& p : path) {
      MyPaintRectangle roi;
      mypaint_surface_begin_atomic(s);
      mypaint_brush_stroke_to(brush, s, float(p.x), float(p.y), 1.0f, 0, 0, 0.01);
      mypaint_surface_end_atomic(s, &roi);
    }
  }
  mypaint_brush_unref(brush);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(path.size() - 1));
}
BENCHMARK(BM_MyPaintStroke)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
