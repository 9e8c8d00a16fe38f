// The warps on a 4000 x 3000 image, each in turns with the OpenCV call that
// does the same resampling in this process (ours/peer printed as "ratio"):
// - "Move", "Ripples" and "Full twirl" (the warp's pass: the formula worked
//   out as it goes) against cv::remap through a map of the same warp made
//   beforehand; the drag as the user makes it, snapshot and commit
//   included, beside it as drag_ms;
// - "Explode" and "Waves" (the warp's pass, the drag beside it as drag_ms)
//   against cv::remap with its map filled in the round;
// - the quadrangle (the warp's pass; "Rect2Quad" with its snapshot and
//   commit as apply_ms) against cv::warpPerspective and, bilinear, against
//   cv::remap with its map built in the round on OpenCV's threads;
// - the 10 x 10 mesh (the warp's two passes; "Warp It!" with its snapshot
//   and commit as apply_ms) against cv::remap of a dense map made
//   beforehand;
// - one node drag of a 100 x 100 mesh (about 30,000 objects), the node in
//   the middle of the view: the move and the repaint of what it changed, as
//   the view does it, against the view repainted whole;
// - the field warp with 10 line pairs on a 1000 x 1000 image, per pixel
//   and pair.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QScrollBar>
#include <QWidget>
#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "BenchSession.h"
#include "painting/Pixellib.h"
#include "platform/view/PageView.h"
#include "warps/WarpObjects.h"

namespace {

constexpr int kW = 4000, kH = 3000;
constexpr int kRounds = 7;

struct Session : BenchSession {
  Session() : BenchSession(kW, kH, 2, 10) {
    Plane* img = PhotoLikePage(17);
    form->EngineSpec.CurrentAction = amWarp;
    form->PrepareAction();
    src = cv::Mat(kH, kW, CV_8UC3, img->Bits(), size_t(img->Stride())).clone();
    out = src.clone();
  }
  void Kind(int kind) {
    form->WarpSpec.WarpKind = kind;
    form->WarpLineClick();
  }
  void Drag(int x0, int y0, int x1, int y1) {
    form->WarpMouseDown(x0, y0);
    form->WarpMouseMove(x1, y1);
    form->WarpMouseUp(x1, y1);
  }
  cv::Mat src, out;
};

Session& S() {
  static Session s;
  return s;
}

// ---- The analytic kinds against a map made beforehand -------------------------------

// A map in memory rows (the plane's own order) from pos(x, y, sx, sy).
template <class Pos>
void FillMap(cv::Mat& mx, cv::Mat& my, Pos&& pos) {
  mx.create(kH, kW, CV_32F);
  my.create(kH, kW, CV_32F);
  cv::parallel_for_(cv::Range(0, kH), [&](const cv::Range& r) {
    for (int y = r.start; y < r.end; ++y) {
      float* px = mx.ptr<float>(y);
      float* py = my.ptr<float>(y);
      for (int x = 0; x < kW; ++x) {
        double sx, sy;
        pos(double(x), double(y), sx, sy);
        px[x] = float(sx);
        py[x] = float(sy);
      }
    }
  });
}

struct DragCase {
  const char* Name;
  int Kind, X0, Y0, X1, Y1;
};
constexpr DragCase kAnalytic[] = {
    {"Move", 0, 2000, 1500, 2300, 1300},
    {"Ripples", 2, 2000, 1500, 2040, 1530},
    {"Full twirl", 11, 2000, 1500, 2000, 1200},
};

// The same warp's map, in memory rows, for the peer.
void AnalyticMap(const DragCase& c, double factor, cv::Mat& mx, cv::Mat& my) {
  const double pi = std::numbers::pi, maxY = kH - 1;
  const double px = c.X0, py = maxY - c.Y0, rx = c.X1, ry = maxY - c.Y1, dx = rx - px, dy = ry - py;
  if (c.Kind == 0) {
    const double left = rx, right = kW - rx, below = ry, above = kH - ry;
    FillMap(mx, my, [&](double x, double y, double& sx, double& sy) {
      const double wx = x < rx ? left : right, wy = y < ry ? below : above;
      const double w = std::max(0.0, (wx - std::abs(x - rx)) / wx) * std::max(0.0, (wy - std::abs(y - ry)) / wy);
      sx = x - dx * w;
      sy = y - dy * w;
    });
  } else if (c.Kind == 2) {
    const double r = std::hypot(dx, dy) / pi, cy = py + std::trunc(r * pi / 2);
    const bool sine = std::abs(dx) > std::abs(dy);
    FillMap(mx, my, [&](double x, double y, double& sx, double& sy) {
      const double a = sine ? std::sin((x - px) / r) : std::cos((x - px) / r);
      const double b = sine ? std::sin((y - cy) / r) : std::cos((y - cy) / r);
      sx = x - dx * factor * a * b;
      sy = y - dy * factor * a * b;
    });
  } else {
    const double angle = std::atan2(c.Y0 - c.Y1, c.X1 - c.X0);
    const double far = std::ceil(std::hypot(std::max<double>(c.X0, kW - 1 - c.X0), std::max<double>(c.Y0, kH - 1 - c.Y0)));
    FillMap(mx, my, [&](double x, double y, double& sx, double& sy) {
      const double ddx = x - c.X0, ddy = c.Y0 - (maxY - y);
      const double t = std::max(0.0, far - std::hypot(ddx, ddy)), a = angle * t / far;
      const double co = std::cos(a), si = std::sin(a);
      sx = c.X0 + ddx * co + ddy * si;
      sy = maxY - (c.Y0 + ddx * si - ddy * co);
    });
  }
}

void BM_AnalyticAgainstRemap(benchmark::State& state) {
  Session& s = S();
  auto& f = *s.form;
  const DragCase& c = kAnalytic[state.range(0)];
  s.Kind(c.Kind);
  // The drag as the user makes it, with its snapshot and commit.
  state.counters["drag_ms"] = TimeMs([&] { s.Drag(c.X0, c.Y0, c.X1, c.Y1); });
  f.WarpFactor = f.WarpWorkStrength * f.WarpCoefficient * 0.01;
  cv::Mat mx, my;
  AnalyticMap(c, f.WarpFactor, mx, my);
  uint8_t* image = f.CurrentDoc.ImageBits;
  const uint8_t* backup = f.CurrentDoc.BackupBits;
  ReportInterleaved(
      state,
      [&] {
        if (c.Kind == 0)
          f.WarpMoveSmear(0, backup, f.WarpFactor, image);
        else if (c.Kind == 2)
          f.WarpRipples(0);
        else
          f.WarpTwirl(2);
      },
      [&] { cv::remap(s.src, s.out, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE); });
  state.SetLabel(c.Name);
}
BENCHMARK(BM_AnalyticAgainstRemap)->DenseRange(0, 2)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

// ---- "Explode" and "Waves" against a map filled in the round -------------------------

// Ours is the warp's pass (its maps made, filled and applied); the drag as
// the user makes it, snapshot and commit included, is beside it as drag_ms.
// The peer fills the same maps from the same drag in the round: the waves
// on every core as FillMap does, the explosion's draws one after another
// from the program's generator, as rand() allows.
void BM_ExplodeWavesAgainstRemap(benchmark::State& state) {
  Session& s = S();
  auto& f = *s.form;
  const bool waves = state.range(0) != 0;
  const DragCase c = waves ? DragCase{"Waves", 16, 2000, 1500, 2060, 1540} : DragCase{"Explode", 14, 2000, 1500, 2012, 1500};
  s.Kind(c.Kind);
  state.counters["drag_ms"] = TimeMs([&] { s.Drag(c.X0, c.Y0, c.X1, c.Y1); });
  const bool vertical = waves && f.P13Vertical && f.P13Vertical->isChecked();
  const int mode = waves ? (vertical ? 2 : 3) : 0;
  // The drag over the factor, as the warp takes it; Explode's reach.
  const double sx = float((c.X1 - c.X0) / f.WarpFactor), sy = float((c.Y1 - c.Y0) / f.WarpFactor);
  const int a = int(std::floor(std::hypot(c.X1 - c.X0, c.Y1 - c.Y0))) + 1;
  const double factor = f.WarpFactor;
  cv::Mat mx(kH, kW, CV_32F), my(kH, kW, CV_32F);
  std::vector<double> wave;
  ReportInterleaved(
      state, [&] { f.WarpRemap(mode); },
      [&] {
        if (waves) {
          wave.resize(size_t(vertical ? kW : kH));
          for (size_t i = 0; i < wave.size(); ++i)
            wave[i] = vertical ? std::sin(double(i) / sx) * sy : std::sin(double(i) / sy) * sx;
          cv::parallel_for_(cv::Range(0, kH), [&](const cv::Range& r) {
            for (int y = r.start; y < r.end; ++y) {
              float* px = mx.ptr<float>(y);
              float* py = my.ptr<float>(y);
              for (int x = 0; x < kW; ++x) {
                px[x] = float(vertical ? x : x + wave[size_t(y)]);
                py[x] = float(vertical ? y + wave[size_t(x)] : y);
              }
            }
          });
        } else {
          for (int y = 0; y < kH; ++y) {
            float* px = mx.ptr<float>(y);
            float* py = my.ptr<float>(y);
            for (int x = 0; x < kW; ++x) {
              px[x] = float(x + (a - RandMod(2 * a)) / factor);
              py[x] = float(y + (a - RandMod(2 * a)) / factor);
            }
          }
        }
        cv::remap(s.src, s.out, mx, my, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
      });
  state.SetLabel(c.Name);
}
BENCHMARK(BM_ExplodeWavesAgainstRemap)->DenseRange(0, 1)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

// ---- The quadrangle ---------------------------------------------------------------------

// The picture's corners with the right-top one pulled in.
void QuadReady(Session& s) {
  auto& f = *s.form;
  s.Kind(13);
  if (!f.CurDoc->Warp || !f.CurDoc->Warp->QuadPresent) {
    s.Drag(100, 100, 3000, 2000);
    f.WROIReset(1);
    f.CurDoc->Warp->Corners[2] = {3600, 300};
    f.PlaceQuadObjects();
  }
}

// "Rect2Quad" as the user runs it, then the warp's own pass timed against
// the peer (the image outside the quadrangle left as it is, as the peer's
// transparent border leaves it).
template <class Peer>
void QuadAgainst(benchmark::State& state, Session& s, Peer&& peer) {
  auto& f = *s.form;
  state.counters["apply_ms"] = TimeMs([&] { f.WROIApply(0); });
  f.QuadWarpFlag = 0;
  f.QuadFullHouse = false;
  f.WarpFactor = f.WarpWorkStrength * f.WarpCoefficient * 0.01;
  ReportInterleaved(state, [&] { f.WarpQuadrangle(); }, peer);
}

void BM_QuadPerspectiveAgainstWarpPerspective(benchmark::State& state) {
  Session& s = S();
  auto& f = *s.form;
  QuadReady(s);
  f.WarpSpec.WarpBilinear = 0;
  const cv::Point2f from[4] = {{0, 0}, {kW - 1, 0}, {kW - 1, kH - 1}, {0, kH - 1}};
  const cv::Point2f to[4] = {{0, 0}, {kW - 1, 0}, {3600, kH - 1 - 300}, {0, kH - 1}};
  const cv::Mat m = cv::getPerspectiveTransform(from, to);
  QuadAgainst(state, s,
              [&] { cv::warpPerspective(s.src, s.out, m, s.out.size(), cv::INTER_CUBIC, cv::BORDER_TRANSPARENT); });
}
BENCHMARK(BM_QuadPerspectiveAgainstWarpPerspective)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

// The peer of the bilinear quadrangle: the inverse bilinear map of the same
// quadrangle solved per pixel in the round (one square root) on OpenCV's
// threads, then the remap.
void BM_QuadBilinearAgainstRemap(benchmark::State& state) {
  Session& s = S();
  auto& f = *s.form;
  QuadReady(s);
  f.WarpSpec.WarpBilinear = 1;
  // Corners in memory rows: left-bottom, right-bottom, right-top, left-top.
  const double q[4][2] = {{0, 0}, {kW - 1, 0}, {3600, kH - 1 - 300}, {0, kH - 1}};
  const double ex = q[1][0] - q[0][0], ey = q[1][1] - q[0][1], fx = q[3][0] - q[0][0], fy = q[3][1] - q[0][1];
  const double gx = q[2][0] - q[1][0] - q[3][0] + q[0][0], gy = q[2][1] - q[1][1] - q[3][1] + q[0][1];
  cv::Mat mx(kH, kW, CV_32F), my(kH, kW, CV_32F);
  QuadAgainst(state, s, [&] {
    cv::parallel_for_(cv::Range(0, kH), [&](const cv::Range& r) {
      for (int y = r.start; y < r.end; ++y) {
        float* px = mx.ptr<float>(y);
        float* py = my.ptr<float>(y);
        for (int x = 0; x < kW; ++x) {
          const double hx = x - q[0][0], hy = y - q[0][1];
          const double k2 = gx * fy - gy * fx, k1 = ex * fy - ey * fx + hx * gy - hy * gx, k0 = hx * ey - hy * ex;
          const double v =
              std::abs(k2) < 1e-12 ? -k0 / k1 : (-k1 + std::sqrt(std::max(0.0, k1 * k1 - 4 * k0 * k2))) / (2 * k2);
          const double u = (hx - fx * v) / (ex + gx * v);
          px[x] = float(u * (kW - 1));
          py[x] = float(v * (kH - 1));
        }
      }
    });
    cv::remap(s.src, s.out, mx, my, cv::INTER_CUBIC, cv::BORDER_TRANSPARENT);
  });
}
BENCHMARK(BM_QuadBilinearAgainstRemap)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

// ---- The mesh ----------------------------------------------------------------------------

// The 10 x 10 mesh with every inner node of the destination moved, against
// the dense map of the same node offsets spread bilinearly over the cells.
void BM_MeshAgainstRemap(benchmark::State& state) {
  Session& s = S();
  auto& f = *s.form;
  s.Kind(17);
  f.WROIReset(4, 10, 10);
  WarpObjStru& w = *f.CurDoc->Warp;
  for (int i = 1; i <= 10; ++i)
    for (int j = 1; j <= 10; ++j)
      w.DestNodes[i][j] = {w.DestNodes[i][j].x + 40 * ((i + j) % 3 - 1), w.DestNodes[i][j].y + 30 * ((i * j) % 3 - 1)};
  f.WarpSpec.MeshLinear = state.range(0) != 0;
  const double cw = (kW - 1) / 11.0, ch = (kH - 1) / 11.0;
  cv::Mat mx, my;
  FillMap(mx, my, [&](double x, double y, double& sx, double& sy) {
    const double py = kH - 1 - y;
    const int i = std::min(10, int(x / cw)), j = std::min(10, int(py / ch));
    const double u = x / cw - i, v = py / ch - j;
    auto off = [&](int a, int b, bool isX) {
      const WarpPoint d = w.DestNodes[a][b], o = w.SourceNodes[a][b];
      return isX ? double(o.x - d.x) : double(o.y - d.y);
    };
    auto lerp = [&](bool isX) {
      return (1 - u) * (1 - v) * off(i, j, isX) + u * (1 - v) * off(i + 1, j, isX) + (1 - u) * v * off(i, j + 1, isX) +
             u * v * off(i + 1, j + 1, isX);
    };
    sx = x + lerp(true);
    sy = y - lerp(false);
  });
  // "Warp It!" as the user runs it, snapshot and commit included.
  state.counters["apply_ms"] = TimeMs([&] { f.WROIApply(4); });
  ReportInterleaved(
      state, [&] { f.MeshWarp(); },
      [&] { cv::remap(s.src, s.out, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE); });
  state.SetLabel(state.range(0) ? "linear" : "Catmull-Rom");
}
BENCHMARK(BM_MeshAgainstRemap)->DenseRange(0, 1)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

// ---- One node drag of a 100 x 100 mesh -------------------------------------------------------

// Each round moves the node by a pixel and lets the view repaint what the
// move changed (ours), or moves it and repaints the whole view (peer).
void BM_MeshNodeDragRepaint(benchmark::State& state) {
  Session& s = S();
  auto& f = *s.form;
  f.resize(1200, 900);
  f.show();
  s.Kind(17);
  f.WROIReset(4, 100, 100);
  WarpObjStru& w = *f.CurDoc->Warp;
  const WarpPoint n = w.SourceNodes[50][50];
  f.WarpSpec.MeshEditMode = 2;
  f.HitWarpMeshNode(n.x, n.y);
  f.WarpMouseDown(n.x, n.y);
  // The node in the middle of the view.
  PageView* view = f.CurDoc->View;
  QWidget* vp = view->viewport();
  const QPointF at = view->BitmapToScreen(QPointF(n.x + 0.5, n.y + 0.5));
  view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value() + int(at.x()) - vp->width() / 2);
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + int(at.y()) - vp->height() / 2);
  PaintMeter meter(vp);
  meter.Flush();
  meter.Events = meter.Pixels = 0;
  int step = 0;
  ReportInterleaved(
      state,
      [&] {
        f.WarpMouseMove(n.x + (++step & 1), n.y);
        meter.Flush();
      },
      [&] {
        f.WarpMouseMove(n.x + (++step & 1), n.y);
        vp->repaint();
      });
  f.WarpMouseUp(n.x, n.y);
  state.counters["painted_px"] = meter.Events ? double(meter.Pixels) / double(meter.Events) : 0.0;
  state.counters["objects"] = double(f.CurDoc->View->Objects().ObjectCount());
}
BENCHMARK(BM_MeshNodeDragRepaint)->Iterations(15)->Unit(benchmark::kMillisecond);

// ---- The field warp ------------------------------------------------------------------------

// 10 line pairs, each destination moved by (15, -10), on a second page of
// 1000 x 1000: nanoseconds per pixel and pair.
void BM_FieldWarp(benchmark::State& state) {
  Session& s = S();
  auto& f = *s.form;
  static bool opened = false;
  if (!opened) {
    f.NewImageSpec = {0, 1000, 1000, 0xFFFFFF};
    f.NewImagePage("Untitled2.bmp", true);
    FillPhotoLike(*f.CurrentDoc.ImageBmp, 5, 16);
    f.CommitImage();
    opened = true;
  }
  s.Kind(12);
  f.WROIReset(2);
  for (int k = 0; k < 10; ++k) {
    f.WarpSpec.FieldEditMode = 0;
    f.WarpFieldsPopupChosen(0);
    s.Drag(50 + 90 * k, 100 + 7 * k, 80 + 90 * k, 900 - 11 * k);
  }
  WarpObjStru& w = *f.CurDoc->Warp;
  for (int i = 0; i < w.PointCount; ++i)
    if (w.PointUsed(i)) w.DestPoints[size_t(i)] = {w.DestPoints[size_t(i)].x + 15, w.DestPoints[size_t(i)].y - 10};
  double best = 1e300;
  for (auto _ : state) best = std::min(best, TimeMs([&] { f.WROIApply(3); }));
  state.counters["ms"] = best;
  state.counters["ns_per_pixel_pair"] = best * 1e6 / (1000.0 * 1000 * 10);
}
BENCHMARK(BM_FieldWarp)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
