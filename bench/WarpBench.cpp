// The warps on a 4000 x 3000 image, snapshot and commit included, each beside
// the OpenCV call that does the same resampling in this process: "Move",
// "Ripples" and "Full twirl" against cv::remap with a map made beforehand;
// the quadrangle against cv::warpPerspective and, bilinear, against cv::remap
// with its map built in the loop; "Explode" and "Waves" against cv::remap
// with its map filled in the loop; the 10 x 10 mesh against cv::remap of the
// dense map it stands for. Then the field warp with 10 line pairs on a
// 1000 x 1000 image, per pixel and pair, and one node drag of a 100 x 100
// mesh (about 30,000 objects) with the view's repaint.
#include <benchmark/benchmark.h>

#include <QWidget>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "BenchSession.h"
#include "painting/Pixellib.h"
#include "platform/view/PageView.h"
#include "warps/WarpObjects.h"

namespace {

constexpr int kW = 4000, kH = 3000;

struct Session : BenchSession {
  Session() : BenchSession(kW, kH, 2, 10) {
    Plane* img = PhotoLikePage(17);
    form->EngineSpec.CurrentAction = amWarp;
    form->PrepareAction();
    src = cv::Mat(kH, kW, CV_8UC3, img->Bits(), size_t(img->Stride())).clone();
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
  cv::Mat src;
};

Session& S() {
  static Session s;
  return s;
}

// The drag kinds, each by one drag in the middle of the picture.
struct DragCase {
  const char* Name;
  int Kind, X0, Y0, X1, Y1;
};
constexpr DragCase kDrags[] = {
    {"Move", 0, 2000, 1500, 2300, 1300},     {"Ripples", 2, 2000, 1500, 2040, 1530},
    {"Full twirl", 11, 2000, 1500, 2000, 1200}, {"Explode", 14, 2000, 1500, 2012, 1500},
    {"Waves", 16, 2000, 1500, 2060, 1540},
};

void BM_WarpDrag(benchmark::State& state) {
  Session& s = S();
  const DragCase& c = kDrags[state.range(0)];
  s.Kind(c.Kind);
  for (auto _ : state) s.Drag(c.X0, c.Y0, c.X1, c.Y1);
  state.SetLabel(c.Name);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_WarpDrag)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The peer of the analytic kinds: the same image through a map made before
// the loop.
void BM_OpenCvRemapPrecomputed(benchmark::State& state) {
  Session& s = S();
  cv::Mat mx(kH, kW, CV_32F), my(kH, kW, CV_32F), out(s.src.size(), s.src.type());
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      mx.at<float>(y, x) = float(x + 3 * std::sin(y / 40.0));
      my.at<float>(y, x) = float(y + 3 * std::cos(x / 40.0));
    }
  for (auto _ : state) cv::remap(s.src, out, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_OpenCvRemapPrecomputed)->Unit(benchmark::kMillisecond);

// The peer of "Explode" and "Waves": the map filled in the loop.
void BM_OpenCvRemapFilled(benchmark::State& state) {
  Session& s = S();
  cv::Mat mx(kH, kW, CV_32F), my(kH, kW, CV_32F), out(s.src.size(), s.src.type());
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) {
      float* px = mx.ptr<float>(y);
      float* py = my.ptr<float>(y);
      for (int x = 0; x < kW; ++x) {
        px[x] = float(x + (4 - RandMod(8)) / 4.0);
        py[x] = float(y + (4 - RandMod(8)) / 4.0);
      }
    }
    cv::remap(s.src, out, mx, my, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_OpenCvRemapFilled)->Unit(benchmark::kMillisecond);

// The quadrangle: the picture's corners with the right-top one pulled in.
void BM_WarpQuadrangle(benchmark::State& state) {
  Session& s = S();
  auto& f = *s.form;
  s.Kind(13);
  if (!f.CurDoc->Warp || !f.CurDoc->Warp->QuadPresent) {
    s.Drag(100, 100, 3000, 2000);
    f.WROIReset(1);
    f.CurDoc->Warp->Corners[2] = {3600, 300};
    f.PlaceQuadObjects();
  }
  f.WarpSpec.WarpBilinear = int(state.range(0));
  for (auto _ : state) f.WROIApply(0);
  state.SetLabel(state.range(0) ? "bilinear" : "perspective");
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_WarpQuadrangle)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_OpenCvWarpPerspective(benchmark::State& state) {
  Session& s = S();
  const cv::Point2f from[4] = {{0, 0}, {kW - 1, 0}, {kW - 1, kH - 1}, {0, kH - 1}};
  const cv::Point2f to[4] = {{0, 0}, {kW - 1, 0}, {3600, kH - 1 - 300}, {0, kH - 1}};
  const cv::Mat m = cv::getPerspectiveTransform(from, to);
  cv::Mat out = s.src.clone();
  for (auto _ : state) cv::warpPerspective(s.src, out, m, out.size(), cv::INTER_CUBIC, cv::BORDER_TRANSPARENT);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_OpenCvWarpPerspective)->Unit(benchmark::kMillisecond);

// The peer of the bilinear quadrangle: the inverse bilinear map of the same
// quadrangle solved per pixel in the loop (one square root), then the remap.
void BM_OpenCvBilinearQuadRemap(benchmark::State& state) {
  Session& s = S();
  // Corners in memory rows: left-bottom, right-bottom, right-top, left-top.
  const double q[4][2] = {{0, 0}, {kW - 1, 0}, {3600, kH - 1 - 300}, {0, kH - 1}};
  const double ex = q[1][0] - q[0][0], ey = q[1][1] - q[0][1], fx = q[3][0] - q[0][0], fy = q[3][1] - q[0][1];
  const double gx = q[2][0] - q[1][0] - q[3][0] + q[0][0], gy = q[2][1] - q[1][1] - q[3][1] + q[0][1];
  cv::Mat mx(kH, kW, CV_32F), my(kH, kW, CV_32F), out = s.src.clone();
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) {
      float* px = mx.ptr<float>(y);
      float* py = my.ptr<float>(y);
      for (int x = 0; x < kW; ++x) {
        const double hx = x - q[0][0], hy = y - q[0][1];
        const double k2 = gx * fy - gy * fx, k1 = ex * fy - ey * fx + hx * gy - hy * gx, k0 = hx * ey - hy * ex;
        const double v = std::abs(k2) < 1e-12 ? -k0 / k1 : (-k1 + std::sqrt(std::max(0.0, k1 * k1 - 4 * k0 * k2))) / (2 * k2);
        const double u = (hx - fx * v) / (ex + gx * v);
        px[x] = float(u * (kW - 1));
        py[x] = float(v * (kH - 1));
      }
    }
    cv::remap(s.src, out, mx, my, cv::INTER_CUBIC, cv::BORDER_TRANSPARENT);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_OpenCvBilinearQuadRemap)->Unit(benchmark::kMillisecond);

// The 10 x 10 mesh with every inner node of the destination moved.
void BM_WarpMesh(benchmark::State& state) {
  Session& s = S();
  auto& f = *s.form;
  s.Kind(17);
  f.WROIReset(4, 10, 10);
  WarpObjStru& w = *f.CurDoc->Warp;
  for (int i = 1; i <= 10; ++i)
    for (int j = 1; j <= 10; ++j) w.DestNodes[i][j] = {w.DestNodes[i][j].x + 40 * ((i + j) % 3 - 1), w.DestNodes[i][j].y + 30 * ((i * j) % 3 - 1)};
  f.WarpSpec.MeshLinear = state.range(0) != 0;
  for (auto _ : state) f.WROIApply(4);
  state.SetLabel(state.range(0) ? "linear" : "Catmull-Rom");
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_WarpMesh)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The field warp: 10 line pairs, each destination moved by (15, -10), on a
// second page of 1000 x 1000; items are pixel-pairs.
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
  for (auto _ : state) f.WROIApply(3);
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000 * 1000 * 10);
}
BENCHMARK(BM_FieldWarp)->Unit(benchmark::kMillisecond);

// One node of a 100 x 100 mesh dragged by a pixel, the view repainted: the
// layer repaints only what the node's segments cover.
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
  QWidget* vp = f.CurDoc->View->viewport();
  int step = 0;
  for (auto _ : state) {
    f.WarpMouseMove(n.x + (step++ & 1), n.y);
    vp->repaint();
  }
  f.WarpMouseUp(n.x, n.y);
  state.counters["objects"] = double(f.CurDoc->View->Objects().ObjectCount());
}
BENCHMARK(BM_MeshNodeDragRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
