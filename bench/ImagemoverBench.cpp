// The floating piece: the mouse up of a Resize and of a Rotate of a
// 1000 x 1000 piece (cubic pixels, the mask scaled or turned, the result
// mixed in through it, the shadow step and the commit) beside the same work
// written with OpenCV in this program (cv::resize or cv::warpAffine of the
// pixels and the mask, a blend through the mask), timed in turns, best of
// N, with their ratio, on a 4000 x 3000 picture; one drag move of the
// piece (clone, resize, rotate), which must stay under a frame of 16 ms;
// and a resize dragged far past the picture's edges.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cmath>

#include "BenchSession.h"

namespace {

constexpr int kW = 4000, kH = 3000, kPiece = 1000, kRounds = 7;
// The piece's lower-left corner (plane column and memory row) and its
// centre as a picture point, where every drag starts.
constexpr int kX = 1500, kY = 1000, kCX = kX + kPiece / 2, kCY = kH - 1 - (kY + kPiece / 2);

struct Session : BenchSession {
  Session() : BenchSession(kW, kH, 2, 1000) {
    PhotoLikePage(31);
    Plane& mask = *form->CurrentDoc.MaskBmp;
    mask.Fill(0);
    // A disc with a soft rim, as a marker leaves it.
    const double c = kPiece / 2.0, r = kPiece / 2.0 - 10;
    for (int y = 0; y < kPiece; ++y)
      for (int x = 0; x < kPiece; ++x)
        mask.Row(kY + y)[kX + x] = uint8_t(std::clamp((r - std::hypot(x - c, y - c)) * 8.0, 0.0, 255.0));
    savedMask.assign(mask.Bits(), mask.Bits() + mask.ByteSize());
    form->ShadowSpec.Type = 0;
    form->ControlSpec.ViewMask = false;
    form->EngineSpec.CurrentAction = amControl;
  }
  // The piece where it started, the picture as committed.
  void Reset() {
    Plane& mask = *form->CurrentDoc.MaskBmp;
    std::copy(savedMask.begin(), savedMask.end(), mask.Bits());
    form->RestoreImage();
    DocumentStru& d = *form->CurDoc;
    d.WorkX1 = kX, d.WorkX2 = kX + kPiece, d.WorkY1 = kY, d.WorkY2 = kY + kPiece;
    form->MoverState.PreviousOperation = 0;
  }
  cv::Mat Of(Plane& p, int type) { return cv::Mat(p.Height(), p.Width(), type, p.Bits(), size_t(p.Stride())); }
  std::vector<uint8_t> savedMask;
  cv::Mat pixels, levels, alpha, inverse;
};

Session& S() {
  static Session s;
  return s;
}

// The peer's mix: the transformed pixels through the transformed mask over
// the picture at the destination.
void Blend(Session& s, const cv::Rect& dest) {
  cv::Mat image = s.Of(*s.form->CurrentDoc.ImageBmp, CV_8UC3)(dest);
  s.levels.convertTo(s.alpha, CV_32F, 1.0 / 255.0);
  cv::subtract(cv::Scalar(1.0), s.alpha, s.inverse);
  cv::blendLinear(s.pixels, image, s.alpha, s.inverse, image);
}

// The mouse up timed after an untimed mouse down and move.
template <class Ready, class Ours, class Peer>
void Report(benchmark::State& state, Ready&& ready, Ours&& ours, Peer&& peer) {
  ReportInterleavedAfter(state, kRounds, ready, ours, [] {}, peer);
  // The mouse up's commit copies the whole picture, which the peer does
  // not: its share of ours, best of the rounds.
  double commit = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    S().form->CommitImage();
    commit = std::min(commit, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["commit_ms"] = commit;
}

void BM_ResizeMouseUp(benchmark::State& state) {
  Session& s = S();
  TBrevantForm& f = *s.form;
  constexpr int kGrow = 50;  // 1000 -> 1100 each way
  const cv::Rect src(kX, kY, kPiece, kPiece), dest(kX - kGrow, kY - kGrow, kPiece + 2 * kGrow, kPiece + 2 * kGrow);
  Report(
      state,
      [&] {
        s.Reset();
        f.ControlSpec.MoverOperation = TBrevantForm::mvResize;
        f.MoverMouseDown(kCX, kCY);
        f.MoverMouseMove(kCX + kGrow, kCY + kGrow);
      },
      [&] { f.MoverMouseUp(kCX + kGrow, kCY + kGrow); },
      [&] {
        cv::resize(s.Of(*f.CurrentDoc.BackupBmp, CV_8UC3)(src), s.pixels, dest.size(), 0, 0, cv::INTER_CUBIC);
        cv::resize(s.Of(*f.CurrentDoc.MaskBmp, CV_8UC1)(src), s.levels, dest.size(), 0, 0, cv::INTER_CUBIC);
        Blend(s, dest);
      });
}
BENCHMARK(BM_ResizeMouseUp)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RotateMouseUp(benchmark::State& state) {
  Session& s = S();
  TBrevantForm& f = *s.form;
  const int r = int(std::sqrt(2.0) * kPiece / 2 + 10);
  const cv::Rect dest(kX + kPiece / 2 - r, kY + kPiece / 2 - r, 2 * r, 2 * r);
  Report(
      state,
      [&] {
        s.Reset();
        f.ControlSpec.MoverOperation = TBrevantForm::mvRotate;
        f.MoverMouseDown(kCX, kCY);
        f.MoverMouseMove(kCX + 300, kCY + 300);  // 45 degrees
      },
      [&] { f.MoverMouseUp(kCX + 300, kCY + 300); },
      [&] {
        const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(kPiece / 2.0f, kPiece / 2.0f), 45, 1.0) +
                          (cv::Mat_<double>(2, 3) << 0, 0, r - kPiece / 2.0, 0, 0, r - kPiece / 2.0);
        const cv::Rect src(kX, kY, kPiece, kPiece);
        cv::warpAffine(s.Of(*f.CurrentDoc.BackupBmp, CV_8UC3)(src), s.pixels, m, dest.size(), cv::INTER_CUBIC);
        cv::warpAffine(s.Of(*f.CurrentDoc.MaskBmp, CV_8UC1)(src), s.levels, m, dest.size(), cv::INTER_LINEAR);
        Blend(s, dest);
      });
}
BENCHMARK(BM_RotateMouseUp)->Iterations(1)->Unit(benchmark::kMillisecond);

// One move of a drag: the last drawing erased and the piece drawn anew.
void BM_DragMove(benchmark::State& state) {
  Session& s = S();
  TBrevantForm& f = *s.form;
  constexpr int kOps[3] = {TBrevantForm::mvClone, TBrevantForm::mvResize, TBrevantForm::mvRotate};
  double best[3] = {1e300, 1e300, 1e300};
  for (auto _ : state)
    for (int k = 0; k < 3; ++k) {
      s.Reset();
      f.ControlSpec.MoverOperation = kOps[k];
      f.MoverMouseDown(kCX, kCY);
      for (int i = 1; i <= kRounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f.MoverMouseMove(kCX + 3 * i, kCY + 2 * i);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        best[k] = std::min(best[k], ms);
      }
      f.MoverMouseUp(kCX, kCY);
    }
  state.counters["clone_move_ms"] = best[0];
  state.counters["resize_move_ms"] = best[1];
  state.counters["rotate_move_ms"] = best[2];
}
BENCHMARK(BM_DragMove)->Iterations(1)->Unit(benchmark::kMillisecond);

// A Resize dragged far past the picture's edges (the piece grown from
// 1000 x 1000 to 5000 x 5000, cut to the picture): one move and the
// release, each best of the rounds.
void BM_ResizePastTheEdges(benchmark::State& state) {
  Session& s = S();
  TBrevantForm& f = *s.form;
  constexpr int kGrow = 2000;
  double move = 1e300, release = 1e300;
  for (auto _ : state)
    for (int i = 0; i < kRounds; ++i) {
      s.Reset();
      f.ControlSpec.MoverOperation = TBrevantForm::mvResize;
      f.MoverMouseDown(kCX, kCY);
      auto t0 = std::chrono::steady_clock::now();
      f.MoverMouseMove(kCX + kGrow, kCY + kGrow);
      move = std::min(move, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      t0 = std::chrono::steady_clock::now();
      f.MoverMouseUp(kCX + kGrow, kCY + kGrow);
      release = std::min(release, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  state.counters["move_ms"] = move;
  state.counters["release_ms"] = release;
}
BENCHMARK(BM_ResizePastTheEdges)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
