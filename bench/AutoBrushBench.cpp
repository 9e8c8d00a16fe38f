// The automatic brush on a 4000 x 3000 picture with grid 10 (about 99,000
// seeds), one rendering per stroke style, once painted straight into the
// image (SPREAD drawing over) and once through the stroke mask, beside the
// same dabs at the same seeds placed by the stroke engine's PlaceDab in this
// program, timed in turns, best of the rounds, with their ratio: the
// rendering's overhead per seed. The flood fill places no dabs; its peer is
// cv::floodFill at every seed not yet filled, the fill's holes taken in as
// the wand's default mode does, the colour set through the filled region.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cstring>

#include "BenchSession.h"
#include "painting/Pixellib.h"

namespace {

constexpr int kW = 4000, kH = 3000, kGrid = 10, kRounds = 3;
constexpr int kSpread = 6, kSize = 6;
// The drag that defines every seed's stroke.
constexpr int kX0 = 2000, kY0 = 1500, kDX = 8, kDY = 8;

struct Session : BenchSession {
  Session() : BenchSession(kW, kH, 2, 999) {
    const Plane& img = *PhotoLikePage(31);
    picture.assign(img.Bits(), img.Bits() + img.ByteSize());
    TBrevantForm& f = *form;
    f.EngineSpec.CurrentAction = amRetouch;
    f.SetDialogDefaults(dlgABrush, true);
    f.ABrushSpec.Grid = kGrid;
    f.LPick = MakeColorStru(0, 0, 0);
    f.HPick = MakeColorStru(255, 255, 255);
  }
  // The picture as it was made, in the image and the backup, the masks
  // clear, the random source from its start: every rendering starts alike.
  void Reset(int style, bool direct) {
    TBrevantForm& f = *form;
    f.CancelPreview();
    for (Plane* p : {f.CurrentDoc.ImageBmp, f.CurrentDoc.BackupBmp}) std::memcpy(p->Bits(), picture.data(), picture.size());
    SeedRand(7);
    BrushSpecStru b{};
    b.Capacity = TBrevantForm::One;
    b.Size = kSize;
    b.Style = 2;
    b.Circle = true;
    b.Step = 1;
    b.Bkernel = 3;
    b.Solid = true;
    b.Connect = true;
    f.BrushSpec = b;
    f.RtchSpec = RtchSpecStru{kSpread, false, false, false, false, false};
    f.ABrushSpec.StrokeStyle = style;
    f.ABrushSpec.LineStyle = 0;
    f.ABrushSpec.DrawPrev = direct;
    f.ABrushSpec.HardMask = false;
    f.ABrushSpec.ClearMask = true;
  }
  // The pixels of the image the last rendering changed, in thousands.
  double ChangedK() const {
    const Plane& img = *form->CurrentDoc.ImageBmp;
    long n = 0;
    for (int r = 0; r < img.Height(); ++r) {
      const uint8_t* a = img.Row(r);
      const uint8_t* b = picture.data() + size_t(r) * size_t(img.Stride());
      for (int x = 0; x < img.Width(); ++x) n += std::memcmp(a + 3 * x, b + 3 * x, 3) != 0;
    }
    return n / 1000.0;
  }
  std::vector<uint8_t> picture;
  cv::Mat fillMask, filled;
};

Session& S() {
  static Session s;
  return s;
}

// The retouch drag over the shown grid: the rendering at its release.
void Ours(Session& s) {
  TBrevantForm& f = *s.form;
  f.ShowAutoBrushGrid(kGrid);
  f.RetouchMouseDown(kX0, kY0);
  f.RetouchMouseUp(kX0 + kDX, kY0 + kDY);
}

// Every seed's dab through the stroke engine, between the same undo
// snapshot and commit as the rendering's.
void PeerDabs(Session& s, int style) {
  TBrevantForm& f = *s.form;
  DocumentStru& d = *f.CurDoc;
  f.RetouchMouseDown(kX0, kY0);  // the retouch tool prepared, a plain stroke begun
  f.SaveUndo();
  BrushSpecStru& b = f.BrushSpec;
  // PlaceDab's box reaches 2 pixels past the dab's radius: the circle's
  // radius is the rendering's, the square is the drag's 8 x 8.
  const int radius = style == 1 ? std::max(kDX, kDY) : std::min(kDX, kDY) / 2 - 2;
  if (style != 0) {
    b.Circle = style == 1;
    b.Size = 2 * radius;
  }
  for (int y = 0; y < d.Height; y += kGrid + 1)
    for (int x = 0; x < d.Width; x += kGrid + 1) {
      f.PickImagePixel(f.CurrentDoc.BackupIpl, x, d.MaxY - y);
      if (style == 0) {
        d.LastPointX = x, d.LastPointY = y;
        d.CurPointX = x + kDX, d.CurPointY = y + kDY;
        f.PlaceDab(false);
      } else {
        // The dab's box around its centre: the circle about the seed, the
        // rectangle over the drag from it.
        const int c = style == 1 ? 0 : kDX / 2;
        d.LastPointX = x + c, d.LastPointY = y + c;
        f.PlaceDab(true);
      }
    }
  d.MouseState = msIdle;
  f.CommitImage();
  f.RefreshView();
}

// The flood fill's peer, the same work by OpenCV: every seed not inside an
// earlier fill filled by cv::floodFill on a copy of the backup within the
// same tolerance, into a clear mask (a later fill may cover earlier ones,
// as the wand's fresh selection does); the fill's holes taken in as the
// inclusive wand does (what does not reach the border of the fill's box
// grown by one, found by a second cv::floodFill from a frame around it);
// the colour set through the filled region, which joins the filled mask,
// and the fill mask cleared within the fill's box for the next seed.
void PeerFloodFill(Session& s) {
  TBrevantForm& f = *s.form;
  f.SaveUndo();
  const Plane& backup = *f.CurrentDoc.BackupBmp;
  cv::Mat copy = cv::Mat(backup.Height(), backup.Width(), CV_8UC3, const_cast<uint8_t*>(backup.Bits()),
                         size_t(backup.Stride()))
                     .clone();
  Plane& p = *f.CurrentDoc.ImageBmp;
  cv::Mat image(p.Height(), p.Width(), CV_8UC3, p.Bits(), size_t(p.Stride()));
  s.fillMask.create(p.Height() + 2, p.Width() + 2, CV_8UC1);
  s.fillMask.setTo(0);
  s.filled.create(p.Height(), p.Width(), CV_8UC1);
  s.filled.setTo(0);
  const cv::Mat inner = s.fillMask(cv::Rect(1, 1, p.Width(), p.Height()));
  const int t = f.ABrushSpec.FloodTolerance;
  const cv::Scalar tol(t, t, t);
  const int maxY = f.CurDoc->MaxY;
  const cv::Rect whole(0, 0, p.Width(), p.Height());
  cv::Mat framed;
  for (int y = 0; y < p.Height(); y += kGrid + 1)
    for (int x = 0; x < p.Width(); x += kGrid + 1) {
      const int row = maxY - y;
      if (s.filled.at<uint8_t>(row, x) == 255) continue;
      cv::Rect r;
      cv::floodFill(copy, s.fillMask, cv::Point(x, row), cv::Scalar(), &r, tol, tol,
                    4 | cv::FLOODFILL_MASK_ONLY | cv::FLOODFILL_FIXED_RANGE | (255 << 8));
      const cv::Rect box = (r - cv::Point(1, 1) + cv::Size(2, 2)) & whole;
      cv::Mat region = inner(box);
      cv::copyMakeBorder(region, framed, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
      cv::floodFill(framed, cv::Point(0, 0), cv::Scalar(128), nullptr, cv::Scalar(0), cv::Scalar(0), 4);
      region.setTo(255, framed(cv::Rect(1, 1, box.width, box.height)) == 0);
      image(box).setTo(cv::Scalar(copy.at<cv::Vec3b>(row, x)), region);
      s.filled(box) |= region;
      region.setTo(0);
    }
  f.CommitImage();
  f.RefreshView();
}

void BM_AutoBrush(benchmark::State& state) {
  Session& s = S();
  const int style = int(state.range(0));
  const bool direct = state.range(1) != 0;
  const auto reset = [&] { s.Reset(style, direct); };
  const auto peer = [&] {
    if (style == 3)
      PeerFloodFill(s);
    else
      PeerDabs(s, style);
  };
  ReportInterleavedAfter(state, kRounds, reset, [&] { Ours(s); }, reset, peer);
  // Both sides paint alike: the pixels each changed, once more untimed.
  reset();
  Ours(s);
  state.counters["ours_kpx"] = s.ChangedK();
  reset();
  peer();
  state.counters["peer_kpx"] = s.ChangedK();
}
// Styles: 0 line strokes (directed), 1 filled circles, 2 filled rectangles,
// 3 automatic flood fill; second argument 1: straight into the image. The
// fill draws no strokes, and drawing over clears the mask after every fill,
// so that no seed is skipped and the wand runs at all 99,000: through the
// mask only.
BENCHMARK(BM_AutoBrush)
    ->ArgNames({"style", "direct"})
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Args({3, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
