// The warps the image layer computes: the quadrangle (a rectangle onto four
// corners or back, optionally with the four bands around it) and the
// remaps of "Explode", "Motion" and "Waves".
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "effects/RowPass.h"
#include "painting/Pixellib.h"
#include "platform/ipl/IplRoiScope.h"
#include "shell/SDIMain.h"
#include "warps/WarpObjects.h"

namespace {

// Rows of the remaps' maps a worker makes and applies at a time.
constexpr int kRemapBandRows = 16;

}  // namespace

void TBrevantForm::WarpQuadOnce(bool smooth) {
  const int interpolation = smooth ? IPL_INTER_CUBIC | IPL_SMOOTH_EDGE : IPL_INTER_NN;
  if (WarpSpec.WarpBilinear)
    iplWarpBilinearQ(CurrentDoc.BackupIpl, CurrentDoc.ImageIpl, QuadPoints, QuadWarpFlag, interpolation);
  else
    iplWarpPerspectiveQ(CurrentDoc.BackupIpl, CurrentDoc.ImageIpl, QuadPoints, QuadWarpFlag, interpolation);
}

void TBrevantForm::WarpQuadrangle() {
  if (!HasImage() || !CurDoc || !CurDoc->Warp) return;
  const WarpObjStru& w = *CurDoc->Warp;
  const int W = CurDoc->Width, H = CurDoc->Height, maxX = CurDoc->MaxX, maxY = CurDoc->MaxY;
  iplSetErrMode(IPL_ERRMODE_SILENT);
  // A status some earlier call left behind is not this warp's.
  iplSetErrStatus(IplStatus::Ok);
  if (WarpSpec.WarpBackFilled) FillBitmap(BPick.Color);
  // The library counts rows from the bottom.
  auto setQuad = [&](std::initializer_list<WarpPoint> points) {
    int k = 0;
    for (const WarpPoint& p : points) {
      QuadPoints[k][0] = p.x;
      QuadPoints[k][1] = double(maxY) - p.y;
      ++k;
    }
  };
  const auto& c = w.Corners;
  setQuad({c[0], c[1], c[2], c[3]});
  // The drawn rectangle may reach beyond the picture, or be a click: it is
  // cut to the picture, and nothing left of it is a refused warp.
  bool refused = false;
  std::optional<IplRoiScope> roi;
  if (w.SourceRectValid > 0) {
    const int64_t left = w.SourceRect[0], bottomRow = int64_t(maxY) - w.SourceRect[1];
    const int64_t x0 = std::max<int64_t>(0, left), x1 = std::min<int64_t>(W, left + w.SourceRect[2]);
    const int64_t y0 = std::max<int64_t>(0, bottomRow), y1 = std::min<int64_t>(H, bottomRow + w.SourceRect[3]);
    if (x1 <= x0 || y1 <= y0)
      refused = true;
    else
      roi.emplace(QuadWarpFlag == 0 ? CurrentDoc.BackupIpl : CurrentDoc.ImageIpl, int(x0), int(y0), int(x1 - x0),
                 int(y1 - y0));
  }
  if (!refused) {
    WarpQuadOnce(WarpSpec.WarpAntialias);
    if (QuadFullHouse) {
      // The four bands between the quadrangle and the picture's border,
      // each from the same source rectangle.
      const WarpPoint bl{0, maxY}, br{maxX, maxY}, tr{maxX, 0}, tl{0, 0};
      for (const auto& band : {std::initializer_list<WarpPoint>{bl, br, c[1], c[0]},
                               std::initializer_list<WarpPoint>{c[1], br, tr, c[2]},
                               std::initializer_list<WarpPoint>{c[3], c[2], tr, tl},
                               std::initializer_list<WarpPoint>{bl, c[0], c[3], tl}}) {
        setQuad(band);
        WarpQuadOnce(WarpSpec.WarpAntialias);
      }
    }
  }
  roi.reset();
  const IplStatus status = iplGetErrStatus();
  if (status == IplStatus::NoMemory) {
    WorkMemoryShort = true;
    iplSetErrStatus(IplStatus::Ok);
  } else if (refused || int(status) < 0) {
    ShowMessageBox(msgWarpFailed);
    iplSetErrStatus(IplStatus::Ok);
    WarpFailed = true;
  }
  iplSetErrMode(IPL_ERRMODE_LEAF);
}

void TBrevantForm::WarpRemap(int mode) {
  if (!HasImage() || !CurDoc) return;
  const DocumentStru& d = *CurDoc;
  if (d.LastPointX == d.CurPointX && d.LastPointY == d.CurPointY) return;
  const int W = d.Width, H = d.Height, maxY = d.MaxY;
  SegmentStru seg;
  MakeSegment(&seg, d.LastPointX, d.LastPointY, d.CurPointX, d.CurPointY);
  const int a = int(std::trunc(std::floor(seg.Length) + 1)), b = 2 * a;
  // The drag in picture coordinates; a component under 0.01 counts as 1.
  float sx = float(d.CurPointX - d.LastPointX), sy = float(d.CurPointY - d.LastPointY);
  if (std::abs(sx) < 0.01f) sx = 1.0f;
  if (std::abs(sy) < 0.01f) sy = 1.0f;
  const double magX = std::abs(sx), magY = std::abs(sy);  // Motion's x offset per y offset
  const double f = WarpFactor;
  sx = float(sx / f);
  sy = float(sy / f);
  // The maps are made and used a band of rows at a time, each worker in
  // its own piece of them: a band reads only the backup and writes only
  // its own rows, and the whole picture's maps never take memory.
  const int bands = (H + kRemapBandRows - 1) / kRemapBandRows;
  const int workers = std::max(1, std::min(cv::getNumThreads(), bands));
  const size_t mapFloats = size_t(workers) * 2 * kRemapBandRows * size_t(W);
  if (mapFloats * sizeof(float) > WorkImageLimit) {
    WorkMemoryShort = true;
    return;
  }
  std::vector<float> maps;
  try {
    maps.resize(mapFloats);
  } catch (const std::bad_alloc&) {
    WorkMemoryShort = true;
    return;
  }
  if (WarpSpec.WarpBackFilled) FillBitmap(BPick.Color);
  std::vector<double> wave;  // Waves: the sine of a column (vertical) or a row (horizontal)
  if (mode == 2 || mode == 3) {
    wave.resize(size_t(mode == 2 ? W : H));
    for (size_t i = 0; i < wave.size(); ++i)
      wave[i] = mode == 2 ? std::sin(double(i) / sx) * sy : std::sin(double(i) / sy) * sx;
  }
  // The maps are filled top-down, pixel by pixel, drawing as they go: a
  // picture row's draws start after those of the rows above it.
  const int64_t draws = mode == 0 ? 2 : mode == 1 ? 1 : 0;
  const RandSource drawn = ProgramRand();
  // The formulas count rows from the top, the maps from the bottom: the
  // pixel of picture row y takes source row Y, memory row MaxY - y takes
  // memory row MaxY - Y.
  auto fillRow = [&](int y, float* mx, float* my) {
    RandSource rand = drawn;
    rand.Skip(int64_t(y) * W * draws);
    for (int x = 0; x < W; ++x) {
      float X, Y;
      switch (mode) {
        case 0: {  // "Explode"
          X = float(x + (a - rand.Mod(b)) / f);
          Y = float(y + (a - rand.Mod(b)) / f);
          break;
        }
        case 1: {  // "Motion"
          const double m = rand.Mod(a) / f;
          X = float(sx >= 0 ? x - m * magX / magY : x + m * magX / magY);
          Y = float(sy >= 0 ? y + m : y - m);
          break;
        }
        case 2:  // "Waves" vertical
          X = float(x);
          Y = float(y + wave[size_t(x)]);
          break;
        default:  // "Waves" horizontal
          X = float(x + wave[size_t(y)]);
          Y = float(y);
          break;
      }
      mx[x] = X;
      my[x] = float(double(maxY) - Y);
    }
  };
  std::atomic<int> nextBand{0};
  std::atomic<bool> memoryShort{false};
  cv::parallel_for_(cv::Range(0, workers), [&](const cv::Range& r) {
    for (int worker = r.start; worker < r.end; ++worker) {
      float* bandX = maps.data() + size_t(worker) * 2 * kRemapBandRows * size_t(W);
      float* bandY = bandX + size_t(kRemapBandRows) * size_t(W);
      for (int band; (band = nextBand++) < bands;) {
        const int m0 = band * kRemapBandRows, rows = std::min(H - m0, kRemapBandRows);
        for (int i = 0; i < rows; ++i) fillRow(maxY - (m0 + i), bandX + size_t(i) * W, bandY + size_t(i) * W);
        IplImage mapX = rowpass::FloatRows(bandX, W, rows), mapY = rowpass::FloatRows(bandY, W, rows);
        IplImage target = *CurrentDoc.ImageIpl;
        target.imageData += size_t(m0) * size_t(target.widthStep);
        target.height = rows;
        target.ownsData = false;
        target.roi = nullptr;
        if (iplRemap(CurrentDoc.BackupIpl, &mapX, &mapY, &target, IPL_INTER_LINEAR) == IplStatus::NoMemory)
          memoryShort = true;
      }
    }
  });
  ProgramRand().Skip(int64_t(W) * H * draws);
  if (memoryShort) WorkMemoryShort = true;
  iplSetErrStatus(IplStatus::Ok);
}
