// Retouch strokes on a 4000 x 3000 picture beside libmypaint painting the
// same path in the same run: Soften, SMUDGE and Clone Aligned at radii 16
// and 64, against libmypaint's default brush (with smudge 1.0 for SMUDGE).
// Each round paints our stroke, then the peer's; the best of the rounds of
// each is kept, and the ratio of the dab rates is printed.
//
// A dab is one stamp of the tip: for libmypaint each call of its surface's
// draw_dab, for us each footprint point the line engine stamps (Soften and
// Clone Aligned) or each laying down of the carried piece (SMUDGE). Both
// place a dab every half radius: libmypaint's default spacing, our Step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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
constexpr int kRounds = 5;
constexpr int kSoften = 0, kSmudge = 16, kCloneAligned = 18;

struct Session : BenchSession {
  Session() : BenchSession(kW, kH, 2, 999) {
    FillPhotoLike(*form->CurrentDoc.ImageBmp, 3, 24);
    form->CommitImage();
  }
};

Session& S() {
  static Session s;
  return s;
}

using Point = PathPoint;
std::vector<Point> Path(int spacing) { return WavePath(kW, kH, 300, spacing); }

// The dabs our line engine stamps along the path: every Step-th of the
// points it visits, the first one included.
int64_t OurDabs(const std::vector<Point>& path, int step) {
  int64_t points = 1;
  for (size_t i = 1; i < path.size(); ++i)
    points += std::max(std::abs(path[i].x - path[i - 1].x), std::abs(path[i].y - path[i - 1].y));
  return (points + step - 1) / step;
}

void SetRetouch(TBrevantForm& f, int tool, int radius) {
  BrushSpecStru& b = f.BrushSpec;
  f.SetBrushDefaults();
  b.Style = 1;
  b.Size = 2 * radius;
  b.Circle = true;
  b.Step = std::max(1, radius / 2);
  b.Capacity = TBrevantForm::One;
  b.FallFact = 50;
  b.FallFraction = 0.5;
  b.Jitter = 0;
  b.ROItol = 0;
  f.ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
  f.RestrictSpec = RestrictSpecStru{};
  f.RtchSpec = RtchSpecStru{tool, false, false, false, false, false};
  f.EngineSpec.CurrentAction = amRetouch;
  f.CloneSource = CloneSourceStru{0, 0, f.CurDoc->Stride24, false, f.CurrentDoc.BackupBmp,
                                  f.CurrentDoc.BackupBits};
}

// Seconds of our stroke's moves; the press and the release (mask clearing,
// the commit) are outside, as they are for the peer.
double OurStroke(TBrevantForm& f, const std::vector<Point>& path) {
  // Clone Aligned copies from 300 pixels to the left and 200 up.
  f.CloneSource.X = path[0].x - 300;
  f.CloneSource.Y = path[0].y - 200;
  f.CloneSource.Set = false;
  f.RetouchMouseDown(path[0].x, path[0].y);
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t i = 1; i < path.size(); ++i) f.RetouchMouseMove(path[i].x, path[i].y);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  f.RetouchMouseUp(path.back().x, path.back().y);
  return s;
}

#ifdef BREVANT_HAVE_MYPAINT
// The peer's dabs, counted on their way to the surface.
MyPaintSurfaceDrawDabFunction gDrawDab = nullptr;
int64_t gPeerDabs = 0;
int CountingDrawDab(MyPaintSurface* self, float x, float y, float radius, float r, float g, float b, float opaque,
                    float hardness, float eraser, float aspect, float angle, float lockAlpha, float colorize) {
  ++gPeerDabs;
  return gDrawDab(self, x, y, radius, r, g, b, opaque, hardness, eraser, aspect, angle, lockAlpha, colorize);
}

struct Peer {
  MyPaintFixedTiledSurface* fixed = mypaint_fixed_tiled_surface_new(kW, kH);
  MyPaintSurface* surface = mypaint_fixed_tiled_surface_interface(fixed);
  MyPaintBrush* brush = mypaint_brush_new();
  Peer() {
    gDrawDab = surface->draw_dab;
    surface->draw_dab = &CountingDrawDab;
  }
  ~Peer() {
    mypaint_brush_unref(brush);
    mypaint_surface_unref(surface);
  }
};

Peer& P() {
  static Peer p;
  return p;
}

// Seconds of the peer's stroke along the path, one atomic operation per
// move as a program draws them; its dabs are added to `dabs`.
double PeerStroke(bool smudge, int radius, const std::vector<Point>& path, int64_t& dabs) {
  Peer& p = P();
  mypaint_brush_from_defaults(p.brush);
  mypaint_brush_set_base_value(p.brush, MYPAINT_BRUSH_SETTING_RADIUS_LOGARITHMIC, std::log(float(radius)));
  mypaint_brush_set_base_value(p.brush, MYPAINT_BRUSH_SETTING_COLOR_V, 0.6f);
  mypaint_brush_set_base_value(p.brush, MYPAINT_BRUSH_SETTING_SMUDGE, smudge ? 1.0f : 0.0f);
  mypaint_brush_reset(p.brush);
  mypaint_brush_new_stroke(p.brush);
  gPeerDabs = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (const Point& pt : path) {
    MyPaintRectangle roi;
    mypaint_surface_begin_atomic(p.surface);
    mypaint_brush_stroke_to(p.brush, p.surface, float(pt.x), float(pt.y), 1.0f, 0, 0, 0.01);
    mypaint_surface_end_atomic(p.surface, &roi);
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  dabs = gPeerDabs;
  return s;
}
#endif

const char* ToolName(int tool) { return tool == kSoften ? "Soften" : tool == kSmudge ? "SMUDGE" : "Clone Aligned"; }

// Args: the tool, the radius.
void BM_RetouchStroke(benchmark::State& state) {
  auto& f = *S().form;
  const int tool = int(state.range(0)), radius = int(state.range(1));
  SetRetouch(f, tool, radius);
  const auto path = Path(std::max(2, radius / 2));
  const int64_t ours = OurDabs(path, f.BrushSpec.Step);
  double bestOurs = 1e30, bestPeer = 1e30;
  int64_t peerDabs = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      bestOurs = std::min(bestOurs, OurStroke(f, path));
#ifdef BREVANT_HAVE_MYPAINT
      bestPeer = std::min(bestPeer, PeerStroke(tool == kSmudge, radius, path, peerDabs));
#endif
    }
  }
  const double ourRate = double(ours) / bestOurs;
  state.counters["our_dabs_per_s"] = ourRate;
  state.counters["our_dabs"] = double(ours);
  if (peerDabs > 0) {
    const double peerRate = double(peerDabs) / bestPeer;
    state.counters["peer_dabs_per_s"] = peerRate;
    state.counters["peer_dabs"] = double(peerDabs);
    state.counters["ratio"] = ourRate / peerRate;
    std::printf("%-13s radius %2d: ours %9.0f dabs/s, libmypaint %9.0f dabs/s, ratio %.2f\n", ToolName(tool), radius,
                ourRate, peerRate, ourRate / peerRate);
  }
  state.SetLabel(ToolName(tool));
}
BENCHMARK(BM_RetouchStroke)
    ->ArgsProduct({{kSoften, kSmudge, kCloneAligned}, {16, 64}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
