// The drop shadow with a blur of 9 over a 1000 x 1000 work rectangle
// (grown by the blur to 1018 x 1018) beside the same work written with
// OpenCV calls (the alpha scaled and box-blurred, the shadow blended in, the
// painted pixels blended back), timed in turns, best of 9, with their ratio.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cmath>

#include "BenchSession.h"

namespace {

constexpr int kW = 1600, kH = 1400, kRect = 1000, kX = 200, kY = 150, kKernel = 9, kRounds = 9;

struct Session : BenchSession {
  Session() : BenchSession(kW, kH, 2, 10) {
    FillPhotoLike(*form->CurrentDoc.ImageBmp, 23, 16);
    form->CommitImage();
    // The painted area: a disc with a soft rim, as a big round dab leaves it.
    Plane& mask = *form->CurrentDoc.MaskBmp;
    const double c = kRect / 2.0, r = kRect / 2.0 - 20;
    for (int y = 0; y < kRect; ++y)
      for (int x = 0; x < kRect; ++x) {
        const double d = std::hypot(x - c, y - c);
        mask.Row(kY + y)[kX + x] = uint8_t(std::clamp((r - d) * 8.0, 0.0, 255.0));
      }
    form->ShadowSpec = ShadowSpecStru{1, 4, 4, true, kKernel, 0x00203040, 0x20, 0x30, 0x40, 80};
  }
  cv::Mat Image() {
    Plane& p = *form->CurrentDoc.ImageBmp;
    return cv::Mat(p.Height(), p.Width(), CV_8UC3, p.Bits(), size_t(p.Stride()));
  }
  cv::Mat Mask() {
    Plane& p = *form->CurrentDoc.MaskBmp;
    return cv::Mat(p.Height(), p.Width(), CV_8UC1, p.Bits(), size_t(p.Stride()));
  }
  void ResetWorkRect() {
    DocumentStru& d = *form->CurDoc;
    d.WorkX1 = kX, d.WorkX2 = kX + kRect, d.WorkY1 = kY, d.WorkY2 = kY + kRect;
  }
  cv::Mat alpha, inverse, level, inverseLevel, saved, colour;
};

Session& S() {
  static Session s;
  return s;
}

void Peer(Session& s) {
  const cv::Rect r(kX - kKernel, kY - kKernel, kRect + 2 * kKernel, kRect + 2 * kKernel);
  cv::Mat image = s.Image(), mask = s.Mask();
  mask(r).convertTo(s.alpha, CV_32F, 0.8 / 255.0);
  cv::blur(s.alpha, s.alpha, cv::Size(kKernel, kKernel), cv::Point(-1, -1), cv::BORDER_CONSTANT);
  cv::subtract(cv::Scalar(1.0), s.alpha, s.inverse);
  s.saved = image(r).clone();
  s.colour.create(r.size(), CV_8UC3);
  s.colour.setTo(cv::Scalar(0x40, 0x30, 0x20));
  cv::Mat shadow = image(r + cv::Point(4, -4));
  cv::blendLinear(s.colour, shadow, s.alpha, s.inverse, shadow);
  mask(r).convertTo(s.level, CV_32F, 1.0 / 255.0);
  cv::subtract(cv::Scalar(1.0), s.level, s.inverseLevel);
  cv::Mat back = image(r);
  cv::blendLinear(s.saved, back, s.level, s.inverseLevel, back);
}

void BM_DrawShadow(benchmark::State& state) {
  Session& s = S();
  TBrevantForm& f = *s.form;
  ReportInterleaved(
      state,
      [&] {
        s.ResetWorkRect();
        f.DrawShadow(f.CurrentDoc.ImageIpl);
      },
      [&] { Peer(s); });
}
BENCHMARK(BM_DrawShadow)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
