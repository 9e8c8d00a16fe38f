// Whole-image passes that used to run on one thread, on a 4000 x 3000
// image, each measured turn about with a parallel peer in the same run, best
// of the rounds, and the ratio printed:
//  - the Draw action's whole-image apply, paint mode ADD, snapshot and
//    commit included, beside cv::add of the colour and the same two plane
//    copies (OpenCV's add and copies in row bands on all its threads);
//  - the 3x3 "Glassy effect" apply, snapshot and commit included, beside two
//    cv::filter2D gradients in floats (in row bands on all threads),
//    cv::remap and the two plane copies;
//  - the GIF writer's quantiser (palette of 256 and the mapping without
//    dither) beside the floor of any mapping: one parallel read of the plane
//    and one table byte per pixel written.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "BenchSession.h"
#include "platform/color/Quantizer.h"

namespace {

constexpr int kW = 4000, kH = 3000;

struct Session : BenchSession {
  // Raw snapshots and a ring of two, so the undo ring costs one plane copy.
  Session() : BenchSession(kW, kH, 2, 10) {
    Plane* img = PhotoLikePage(23);
    mat = cv::Mat(kH, kW, CV_8UC3, img->Bits(), size_t(img->Stride()));
    for (int i = 0; i < 3; ++i) form->SaveUndo();
  }
  cv::Mat mat;
};

Session& S() {
  static Session s;
  return s;
}

// The snapshot and the commit of an apply, as the peers pay them: a and b
// are made once, outside the timing, as our snapshots are.
void TwoPlaneCopies(cv::Mat& a, cv::Mat& b) {
  a.create(kH, kW, CV_8UC3);
  b.create(kH, kW, CV_8UC3);
  InRowBands(kH, [&](int y0, int y1) {
    S().mat.rowRange(y0, y1).copyTo(a.rowRange(y0, y1));
    S().mat.rowRange(y0, y1).copyTo(b.rowRange(y0, y1));
  });
}

void BM_DrawAddVsCvAdd(benchmark::State& state) {
  auto& f = *S().form;
  f.EngineSpec.CurrentAction = amDraw;
  f.DrawSpec = DrawSpecStru{};
  f.DrawSpec.PaintMode = 4;  // ADD
  f.FPick = MakeColorStru(3, 2, 1);
  cv::Mat a, b;
  ReportInterleaved(
      state, [&] { f.ImgDrawClick(); },
      [&] {
        TwoPlaneCopies(a, b);
        InRowBands(kH, [&](int y0, int y1) {
          cv::Mat rows = S().mat.rowRange(y0, y1);
          cv::add(rows, cv::Scalar(3, 2, 1), rows);
        });
      });
}
BENCHMARK(BM_DrawAddVsCvAdd)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_GlassyVsFilter2DRemap(benchmark::State& state) {
  auto& f = *S().form;
  f.EngineSpec.CurrentAction = amFilterA;
  constexpr int kGlassy = 25;
  f.LoadFilter3x3Preset(kGlassy);
  state.SetLabel(TBrevantForm::kFilter3x3Presets[kGlassy].Caption);
  const cv::Mat kx = (cv::Mat_<float>(3, 3) << 1, 0, -1, 1, 0, -1, 1, 0, -1) * (1.0f / 255.0f);
  const cv::Mat ky = kx.t();
  cv::Mat a, b, gx, gy, out;
  cv::Mat mapX(kH, kW, CV_32F), mapY(kH, kW, CV_32F);
  ReportInterleaved(
      state, [&] { f.ImgFlt3Click(); },
      [&] {
        TwoPlaneCopies(a, b);
        gx.create(kH, kW, CV_32FC3);
        gy.create(kH, kW, CV_32FC3);
        InRowBands(kH, [&](int y0, int y1) {
          cv::Mat rx = gx.rowRange(y0, y1), ry = gy.rowRange(y0, y1);
          cv::filter2D(S().mat.rowRange(y0, y1), rx, CV_32F, kx);
          cv::filter2D(S().mat.rowRange(y0, y1), ry, CV_32F, ky);
        });
        cv::parallel_for_(cv::Range(0, kH), [&](const cv::Range& r) {
          for (int y = r.start; y < r.end; ++y) {
            const float* px = gx.ptr<float>(y);
            const float* py = gy.ptr<float>(y);
            float* mx = mapX.ptr<float>(y);
            float* my = mapY.ptr<float>(y);
            for (int x = 0; x < kW; ++x) {
              mx[x] = float(x) + px[3 * x] + px[3 * x + 1] + px[3 * x + 2];
              my[x] = float(y) + py[3 * x] + py[3 * x + 1] + py[3 * x + 2];
            }
          }
        });
        cv::remap(b, S().mat, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      });
}
BENCHMARK(BM_GlassyVsFilter2DRemap)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_GifQuantiserVsMappingFloor(benchmark::State& state) {
  const Plane& img = *S().form->CurrentDoc.ImageBmp;
  std::vector<uint8_t> indices(size_t(kW) * kH), floorOut(size_t(kW) * kH);
  std::vector<uint8_t> table(size_t(1) << 15);
  for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i * 2654435761u >> 24);
  ReportInterleaved(
      state,
      [&] {
        const std::vector<color::Rgb> palette = color::BuildPalette(img, 256);
        color::MapToPalette(img, palette, false, indices.data(), size_t(kW));
      },
      [&] {
        cv::parallel_for_(cv::Range(0, kH), [&](const cv::Range& r) {
          for (int y = r.start; y < r.end; ++y) {
            const uint8_t* p = img.PictureRow(y);
            uint8_t* o = floorOut.data() + size_t(y) * kW;
            for (int x = 0; x < kW; ++x, p += 3) o[x] = table[size_t((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3)];
          }
        });
      });
}
BENCHMARK(BM_GifQuantiserVsMappingFloor)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
