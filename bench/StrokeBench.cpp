// Free-hand Draw strokes on a 4000 x 3000 image: moves (one dab each) per
// second for the soft and the hard footprint at three radii, the worst single
// move of a 100-pixel brush, and the same path painted by libmypaint's
// default brush at the same radii as the peer, in turns with ours. And the
// press that begins a stroke on 12- and 48-megapixel pictures: the first one
// on a fresh page, and one after a stroke against clearing the rectangle
// that stroke wrote in two planes with memset.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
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
struct Peer {
  MyPaintFixedTiledSurface* fixed = mypaint_fixed_tiled_surface_new(kW, kH);
  MyPaintSurface* surface = mypaint_fixed_tiled_surface_interface(fixed);
  MyPaintBrush* brush = mypaint_brush_new();
  explicit Peer(int radius) {
    mypaint_brush_from_defaults(brush);
    mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_RADIUS_LOGARITHMIC, std::log(float(radius)));
    mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_COLOR_V, 0.6f);
  }
  ~Peer() {
    mypaint_brush_unref(brush);
    mypaint_surface_unref(surface);
  }
  void Begin() {
    mypaint_brush_reset(brush);
    mypaint_brush_new_stroke(brush);
  }
  void Stroke(const std::vector<Point>& path) {
    for (const Point& p : path) {
      MyPaintRectangle roi;
      mypaint_surface_begin_atomic(surface);
      mypaint_brush_stroke_to(brush, surface, float(p.x), float(p.y), 1.0f, 0, 0, 0.01);
      mypaint_surface_end_atomic(surface, &roi);
    }
  }
};

void BM_MyPaintStroke(benchmark::State& state) {
  const int radius = int(state.range(0));
  Peer peer(radius);
  const auto path = Path(std::max(2, radius / 2));
  for (auto _ : state) {
    state.PauseTiming();
    peer.Begin();
    state.ResumeTiming();
    peer.Stroke(path);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(path.size() - 1));
}
BENCHMARK(BM_MyPaintStroke)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// Ours and the peer on the same path in turns, best of the rounds each: the
// ratio is our time over the peer's (below 1: ours is faster). Args: our
// style (1 soft, 2 hard), the radius.
void BM_StrokeVsMyPaint(benchmark::State& state) {
  auto& f = *S().form;
  const int style = int(state.range(0)), radius = int(state.range(1));
  Peer peer(radius);
  const auto path = Path(std::max(2, radius / 2));
  ReportInterleavedSetUp(
      state,
      [&] {
        SetBrush(f, style, radius);
        f.Stroke.NewStroke = true;
        f.PrepareDraw();
        f.StrokeBegin(path[0].x, path[0].y);
        peer.Begin();
      },
      [&] {
        for (size_t i = 1; i < path.size(); ++i) f.StrokeMove(path[i].x, path[i].y);
        f.CurDoc->MouseState = msIdle;
      },
      [&] { peer.Stroke(path); });
  state.SetLabel(style == 1 ? "soft" : "hard");
}
BENCHMARK(BM_StrokeVsMyPaint)->ArgsProduct({{1, 2}, {4, 16, 64}})->Iterations(7)->Unit(benchmark::kMillisecond);
#endif

// The press on a fresh page of w x h (args), and then, in rounds, a stroke
// with a 128-pixel soft brush across the page followed by the next press,
// timed against clearing the rectangle that stroke wrote in two planes of
// the page's size with memset. The making of the page (which now also
// takes the masks' memory) is reported beside them, and so is the first
// press, which takes the fresh page's first undo snapshot, with the first
// stroke's moves and the wait for that snapshot at its release.
void BM_Press(benchmark::State& state) {
  auto& f = *S().form;
  const int w = int(state.range(0)), h = int(state.range(1));
  f.NewImageSpec = {0, w, h, 0xFFFFFF};
  const double makeMs = TimeMs([&] { f.NewImagePage("Press.bmp", true); });
  // A fresh page's ring, as the program starts it: its first stroke takes
  // the snapshot (the session changed the stroke limit after its start).
  f.ClearUndo(f.DocTable.CurrentSlot);
  SetBrush(f, 1, 64);
  const auto path = WavePath(w, h, 200, 32);
  f.Stroke.NewStroke = true;
  f.PrepareDraw();
  const double firstMs = TimeMs([&] { f.StrokeBegin(path[0].x, path[0].y); });
  // The snapshot's copy goes on beside the first stroke: its moves, and
  // what is left of the copy when the button comes up (the commit waits
  // for it), are what the user meets of it now.
  double firstStrokeWorstMs = 0;
  const double firstStrokeMs = TimeMs([&] {
    for (size_t i = 1; i < path.size(); ++i)
      firstStrokeWorstMs = std::max(firstStrokeWorstMs, TimeMs([&] { f.StrokeMove(path[i].x, path[i].y); }));
  });
  const double releaseWaitMs = TimeMs([&] { f.FinishUndoSnapshot(); });
  f.CurDoc->MouseState = msIdle;
  std::vector<uint8_t> a(size_t(w) * h, 1), b(size_t(w) * h, 1);
  // The stroke's rectangle in plane rows: the path's box grown by the dab
  // margin (half the brush size and 2).
  struct {
    int y1 = 1 << 30, y2 = 0, x1 = 1 << 30, x2 = 0;
  } rect;
  for (const Point& p : path) {
    const int row = h - 1 - p.y;
    rect.y1 = std::max(0, std::min(rect.y1, row - 66));
    rect.y2 = std::min(h, std::max(rect.y2, row + 66));
    rect.x1 = std::max(0, std::min(rect.x1, p.x - 66));
    rect.x2 = std::min(w, std::max(rect.x2, p.x + 66));
  }
  // What every press did before it cleared only what was written.
  const double fullClearMs = TimeMs([&] {
    f.CurrentDoc.MaskBmp->Fill(0);
    f.CurrentDoc.StrokeBmp->Fill(0);
  });
  ReportInterleavedSetUp(
      state,
      [&] {
        f.Stroke.NewStroke = true;
        f.PrepareDraw();
        f.StrokeBegin(path[0].x, path[0].y);
        for (size_t i = 1; i < path.size(); ++i) f.StrokeMove(path[i].x, path[i].y);
        f.CurDoc->MouseState = msIdle;
        f.PrepareDraw();
      },
      [&] { f.StrokeBegin(path[0].x, path[0].y); },
      [&] {
        for (std::vector<uint8_t>* plane : {&a, &b})
          for (int y = rect.y1; y < rect.y2; ++y)
            std::memset(plane->data() + size_t(y) * w + rect.x1, 0, size_t(rect.x2 - rect.x1));
      });
  f.CurDoc->MouseState = msIdle;
  state.counters["make_ms"] = makeMs;
  state.counters["first_press_ms"] = firstMs;
  state.counters["first_stroke_ms"] = firstStrokeMs;
  state.counters["first_stroke_worst_move_ms"] = firstStrokeWorstMs;
  state.counters["first_release_wait_ms"] = releaseWaitMs;
  state.counters["full_clear_ms"] = fullClearMs;
  state.counters["rect_mpix"] = double(rect.y2 - rect.y1) * (rect.x2 - rect.x1) * 1e-6;
  f.CloseImagePage();  // the session's own page is current again
}
BENCHMARK(BM_Press)->Args({4000, 3000})->Args({8000, 6000})->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
