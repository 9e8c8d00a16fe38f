// One cell-painting move on a 4000 x 3000 picture, all nine cells enabled
// and the twirl, blob and explode at radius 100, beside the same nine
// segments placed as plain dabs by the stroke engine plus one cv::remap of
// the 200 x 200 square with the same maps, timed in turns, best of the
// rounds, with their ratio.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "BenchSession.h"

namespace {

constexpr int kW = 4000, kH = 3000, kRadius = 100, kRounds = 15;
constexpr int kX0 = 2000, kY0 = 1500, kX1 = 2040, kY1 = 1510;

struct Session : BenchSession {
  Session() : BenchSession(kW, kH, 2, 999) {
    PhotoLikePage(31);
    TBrevantForm& f = *form;
    f.SetToolDefaults(14, true);
    f.BrushSpec.Size = 20;
    f.BrushSpec.Step = 2;
    f.Cells.CellBrush.fill(f.BrushSpec);
    f.Cells.CellEnabled.fill(1);
    APaintSpecStru& a = f.APaintSpec;
    a.Gap = 30;
    a.Twirl = a.Blob = a.Explode = true;
    a.TwirlRadius = a.BlobRadius = a.ExplodeRadius = kRadius;
    f.EngineSpec.CurrentAction = amAPaint;
    f.Stroke.NewStroke = true;
    f.APaintStrokeBegin();
    f.APaintMouseDown(kX0, kY0, {});
    const CellStrokeStru& s = f.CellStroke;
    const int side = s.Effects.Side();
    mapX = cv::Mat(side, side, CV_32F, s.MapX->imageData, size_t(s.MapX->widthStep));
    mapY = cv::Mat(side, side, CV_32F, s.MapY->imageData, size_t(s.MapY->widthStep));
  }
  // The masks cleared where the move paints, so that both sides paint
  // every pixel of their segments: a few hundred rows, a small share of
  // either side's time.
  void ClearMasks() {
    const int reach = form->APaintSpec.Gap + form->BrushSpec.Size + 4;
    const int y0 = form->CurDoc->MaxY - kY1 - reach, y1 = form->CurDoc->MaxY - kY0 + reach;
    for (Plane* p : {form->CurrentDoc.MaskBmp, form->CurrentDoc.StrokeBmp})
      for (int y = y0; y <= y1; ++y) std::fill_n(p->Row(y) + kX0 - reach, kX1 - kX0 + 2 * reach, uint8_t(0));
    form->CurDoc->LastPointX = kX0;
    form->CurDoc->LastPointY = kY0;
  }
  cv::Mat mapX, mapY, square, remapped;
};

Session& S() {
  static Session s;
  return s;
}

void Ours(Session& s) {
  s.ClearMasks();
  s.form->APaintStrokeMove(kX1, kY1);
}

// The nine segments as the ordinary stroke places them, then the square
// remapped and put back.
void Peer(Session& s) {
  s.ClearMasks();
  TBrevantForm& f = *s.form;
  DocumentStru& d = *f.CurDoc;
  const int gap = f.APaintSpec.Gap;
  for (int i = 0; i < 9; ++i) {
    const int ox = (i % 3 - 1) * gap, oy = (i / 3 - 1) * gap;
    d.LastPointX = kX0 + ox, d.LastPointY = kY0 + oy;
    d.CurPointX = kX1 + ox, d.CurPointY = kY1 + oy;
    f.PlaceDab(false);
  }
  Plane& p = *f.CurrentDoc.ImageBmp;
  cv::Mat image(p.Height(), p.Width(), CV_8UC3, p.Bits(), size_t(p.Stride()));
  const cv::Rect r(kX0 - kRadius, d.MaxY - kY0 - kRadius, 2 * kRadius, 2 * kRadius);
  image(r).copyTo(s.square);
  cv::remap(s.square, s.remapped, s.mapX, s.mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  s.remapped.copyTo(image(r));
  f.RefreshView();
}

void BM_CellMove(benchmark::State& state) {
  Session& s = S();
  ReportInterleaved(state, [&] { Ours(s); }, [&] { Peer(s); });
}
BENCHMARK(BM_CellMove)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
