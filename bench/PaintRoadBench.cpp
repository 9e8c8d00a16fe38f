// The road from the mouse to the screen on a 4000 x 3000 image: a whole-image
// Draw apply (snapshot and commit included), and one mouse move of a
// 100-pixel brush from the event to the repainted view, at 100 % and 25 %
// zoom (the target is under 8 ms; only the changed rectangle repaints); the
// view's paint of a whole viewport into an image against a plain QPainter.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <chrono>
#include <cmath>

#include "BenchSession.h"
#include "platform/view/PageView.h"

namespace {

constexpr int kW = 4000, kH = 3000;

struct Session : BenchSession {
  Session() : BenchSession(kW, kH, 2, 999) {
    FillPhotoLike(*form->CurrentDoc.ImageBmp, 3, 16);
    form->CommitImage();
    form->UndoSpec.BufferType = 0;
    form->resize(1280, 900);
    form->show();
    form->EngineSpec.CurrentAction = amDraw;
    form->ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
    form->RestrictSpec = RestrictSpecStru{};
    form->DrawSpec = DrawSpecStru{};
    form->SetBrushDefaults();
    BrushSpecStru& b = form->BrushSpec;
    b.Size = 100;
    b.Style = 2;
    b.Step = 1;
    b.Blur = false;
    b.Scratch = 0;
    b.ROItol = 0;
    b.Capacity = TBrevantForm::One;
    QCoreApplication::processEvents();
  }
};

Session& S() {
  static Session s;
  return s;
}

void BM_WholeImageDraw(benchmark::State& state) {
  auto& f = *S().form;
  for (auto _ : state) f.ImgDrawClick();
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_WholeImageDraw)->Unit(benchmark::kMillisecond);

void BM_MouseMoveToScreen(benchmark::State& state) {
  auto& f = *S().form;
  PageView* view = f.CurDoc->View;
  view->SetZoom(double(state.range(0)));
  f.ViewSpec.Zoom = double(state.range(0));
  QCoreApplication::processEvents();
  QWidget* vp = view->viewport();
  const QPoint origin(vp->width() / 4, vp->height() / 3);
  QMouseEvent press(QEvent::MouseButtonPress, origin, vp->mapToGlobal(origin), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(vp, &press);
  QCoreApplication::processEvents();
  double worst = 0;
  int i = 0;
  for (auto _ : state) {
    const QPoint p = origin + QPoint(int(40 * std::sin(i * 0.3)) + (i % 200), int(30 * std::cos(i * 0.2)));
    ++i;
    const auto t0 = std::chrono::steady_clock::now();
    QMouseEvent move(QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &move);
    QCoreApplication::processEvents();  // the repaint of the dab's rectangle
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  QMouseEvent release(QEvent::MouseButtonRelease, origin, vp->mapToGlobal(origin), Qt::LeftButton, Qt::NoButton, {});
  QApplication::sendEvent(vp, &release);
  state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_MouseMoveToScreen)->Arg(100)->Arg(25)->Unit(benchmark::kMillisecond)->Iterations(300);

// The page view's own paint of the whole viewport into a QImage of its size,
// at 100 % and 25 % zoom, against a plain QPainter drawing the same picture
// at the same scale into an image of the same size (nearest sampling, as the
// view samples), in turns in one run.
void BM_ViewPaintVsDrawImage(benchmark::State& state) {
  auto& f = *S().form;
  PageView* view = f.CurDoc->View;
  const double zoom = double(state.range(0));
  view->SetZoom(zoom);
  f.ViewSpec.Zoom = zoom;
  QCoreApplication::processEvents();
  QWidget* vp = view->viewport();
  QImage ours(vp->size(), QImage::Format_RGB32), peer(vp->size(), QImage::Format_RGB32);
  Plane& p = *f.CurrentDoc.ImageBmp;
  const QImage picture(p.Bits(), p.Width(), p.Height(), p.Stride(), QImage::Format_BGR888);
  const double s = zoom / 100;
  const QRectF area(0, 0, std::min(double(vp->width()), p.Width() * s), std::min(double(vp->height()), p.Height() * s));
  const QRectF source(0, 0, area.width() / s, area.height() / s);
  ReportInterleaved(
      state, [&] { vp->render(&ours); },
      [&] {
        QPainter painter(&peer);
        painter.fillRect(peer.rect(), Qt::gray);
        painter.drawImage(area, picture, source);
      });
  state.counters["view_w"] = vp->width();
  state.counters["view_h"] = vp->height();
}
BENCHMARK(BM_ViewPaintVsDrawImage)->Arg(100)->Arg(25)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
