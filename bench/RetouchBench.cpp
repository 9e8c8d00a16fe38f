// Retouch strokes on a 4000 x 3000 picture beside libmypaint painting the
// same path in the same run: Soften, Sharpen, SMUDGE and Clone Aligned at radii 16
// and 64, against libmypaint's default brush (with smudge 1.0 for SMUDGE).
// Each round paints our stroke, then the peer's; the best of the rounds of
// each is kept, and the ratio of the dab rates is printed (ours/peer).
//
// A dab is one stamp of the tip: for libmypaint each call of its surface's
// draw_dab, for us each footprint point the line engine stamps (Soften and
// Clone Aligned) or each laying down of the carried piece (SMUDGE). Both
// place a dab every half radius: libmypaint's default spacing, our Step.
#include <benchmark/benchmark.h>

#include <algorithm>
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
constexpr int kRounds = 9;
constexpr int kSoften = 0, kSharpen = 1, kSmudge = 16, kCloneAligned = 18;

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

// Our stroke's press, its moves (the timed part) and its release: the
// press and the release (mask clearing, the commit) stay outside the time,
// as the peer's stroke set-up does.
void OurPress(TBrevantForm& f, const std::vector<Point>& path) {
  // Clone Aligned copies from 300 pixels to the left and 200 up.
  f.CloneSource.X = path[0].x - 300;
  f.CloneSource.Y = path[0].y - 200;
  f.CloneSource.Set = false;
  f.RetouchMouseDown(path[0].x, path[0].y);
}
void OurMoves(TBrevantForm& f, const std::vector<Point>& path) {
  for (size_t i = 1; i < path.size(); ++i) f.RetouchMouseMove(path[i].x, path[i].y);
}
void OurRelease(TBrevantForm& f, const std::vector<Point>& path) { f.RetouchMouseUp(path.back().x, path.back().y); }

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

// The peer's brush at our settings, a new stroke begun.
void PeerBegin(bool smudge, int radius) {
  Peer& p = P();
  mypaint_brush_from_defaults(p.brush);
  mypaint_brush_set_base_value(p.brush, MYPAINT_BRUSH_SETTING_RADIUS_LOGARITHMIC, std::log(float(radius)));
  mypaint_brush_set_base_value(p.brush, MYPAINT_BRUSH_SETTING_COLOR_V, 0.6f);
  mypaint_brush_set_base_value(p.brush, MYPAINT_BRUSH_SETTING_SMUDGE, smudge ? 1.0f : 0.0f);
  mypaint_brush_reset(p.brush);
  mypaint_brush_new_stroke(p.brush);
  gPeerDabs = 0;
}
// The peer's stroke along the path, one atomic operation per move as a
// program draws them; its dabs are counted in gPeerDabs.
void PeerStroke(const std::vector<Point>& path) {
  Peer& p = P();
  for (const Point& pt : path) {
    MyPaintRectangle roi;
    mypaint_surface_begin_atomic(p.surface);
    mypaint_brush_stroke_to(p.brush, p.surface, float(pt.x), float(pt.y), 1.0f, 0, 0, 0.01);
    mypaint_surface_end_atomic(p.surface, &roi);
  }
}
#endif

const char* ToolName(int tool) {
  return tool == kSoften ? "Soften" : tool == kSharpen ? "Sharpen" : tool == kSmudge ? "SMUDGE" : "Clone Aligned";
}

// Args: the tool, the radius. Our stroke and the peer's alternate, best of
// the rounds each; the ratio printed is of the dab rates (above 1: ours
// lays more dabs per second).
void BM_RetouchStroke(benchmark::State& state) {
  auto& f = *S().form;
  const int tool = int(state.range(0)), radius = int(state.range(1));
  SetRetouch(f, tool, radius);
  const auto path = Path(std::max(2, radius / 2));
  const int64_t ours = OurDabs(path, f.BrushSpec.Step);
#ifdef BREVANT_HAVE_MYPAINT
  int64_t peerDabs = 0;
  ReportInterleavedAfter(
      state, kRounds, [&] { OurPress(f, path); }, [&] { OurMoves(f, path); },
      [&] {
        OurRelease(f, path);
        PeerBegin(tool == kSmudge, radius);
      },
      [&] {
        PeerStroke(path);
        peerDabs = gPeerDabs;
      });
  const double ourRate = double(ours) / (state.counters["ours_ms"] * 1e-3);
  const double peerRate = double(peerDabs) / (state.counters["peer_ms"] * 1e-3);
  state.counters["our_dabs_per_s"] = ourRate;
  state.counters["our_dabs"] = double(ours);
  state.counters["peer_dabs_per_s"] = peerRate;
  state.counters["peer_dabs"] = double(peerDabs);
  state.counters["rate_ratio"] = ourRate / peerRate;
  std::printf("%-13s radius %2d: ours %9.0f dabs/s, libmypaint %9.0f dabs/s, ratio %.2f\n", ToolName(tool), radius,
              ourRate, peerRate, ourRate / peerRate);
#else
  double best = 1e30;
  for (auto _ : state)
    for (int round = 0; round < kRounds; ++round) {
      OurPress(f, path);
      best = std::min(best, TimeMs([&] { OurMoves(f, path); }));
      OurRelease(f, path);
    }
  state.counters["our_dabs_per_s"] = double(ours) / (best * 1e-3);
#endif
  state.SetLabel(ToolName(tool));
}
BENCHMARK(BM_RetouchStroke)
    ->ArgsProduct({{kSoften, kSharpen, kSmudge, kCloneAligned}, {16, 64}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
