// The analytic warps: "Move" and "Smear", the ripples and balloons, the
// splashes and the twirls. Each maps every pixel of a box of the image back
// into the backup by a closed formula and samples the backup there; pixels
// outside the box keep their value.
//
// Frames: the boxes and formulas work in columns and memory rows (y = 0 is
// the bottom row, y grows up the picture), so the press and release points,
// given in picture coordinates, have their rows turned over (MaxY - y); a
// drag up the screen has a positive dy. The twirls alone turn points in
// picture coordinates through the segment helpers.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <vector>

#include "effects/ExactCorrelate.h"
#include "painting/SourceSampler.h"
#include "shell/SDIMain.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Rows one worker takes at a time: the boxes are walked row by row, and
// every row writes only itself and reads only the backup.
constexpr int kRowsPerTask = 8;

// The side of the twirls' square tiles of offsets from the press point.
constexpr int kTwirlTile = 64;

// A half-open box of columns x0..x1-1 and memory rows y0..y1-1.
struct Box {
  int x0, x1, y0, y1;
};

// A box from its real bounds (whole numbers, possibly far outside),
// clipped to the picture.
Box Clip(double x0, double x1, double y0, double y1, int width, int height) {
  auto fit = [](double v, int hi) { return int(std::clamp(v, 0.0, double(hi))); };
  return {fit(x0, width), fit(x1, width), fit(y0, height), fit(y1, height)};
}

// The press and release points with their rows turned over, and the drag
// between them.
struct Drag {
  double px, py, rx, ry, dx, dy, length;
  bool Short() const { return std::abs(dx) < 1 && std::abs(dy) < 1; }
};

Drag PlaneDrag(const DocumentStru& doc) {
  Drag d;
  d.px = doc.LastPointX;
  d.py = double(doc.MaxY) - doc.LastPointY;
  d.rx = doc.CurPointX;
  d.ry = double(doc.MaxY) - doc.CurPointY;
  d.dx = d.rx - d.px;
  d.dy = d.ry - d.py;
  d.length = std::sqrt(d.dx * d.dx + d.dy * d.dy);
  return d;
}

// Where a task's pixels take the backup: put(x, y, sx, sy) samples (sx, sy)
// into the pixel of column x and memory row y; Run(x, y, n, sx, sy) samples
// (sx[i], sy[i]) into the n pixels from (x, y) on to the right, at once.
struct Puts {
  const SourceSampler& Sampler;
  SourceSampler::Batch& Batch;
  uint8_t* Destination;
  int64_t Stride;
  bool Interpolate;
  uint8_t* At(int x, int y) const { return Destination + Stride * y + 3 * int64_t(x); }
  void operator()(int x, int y, double sx, double sy) const { Sampler.Add(Batch, At(x, y), sx, sy, Interpolate); }
  void Run(int x, int y, int n, const double* sx, const double* sy) const {
    Sampler.SampleRun(At(x, y), n, sx, sy, Interpolate);
  }
};

// The longest run of pixels a row path works out before sampling it.
constexpr int kRun = 256;

// Tasks on OpenCV's threads: task(i, put) is called once for each
// i in 0..count-1 and puts each pixel that takes the backup (Puts); a pixel
// no task puts keeps its value. The tasks write pixels of their own and
// read only the backup, so the threads do not change the bytes.
template <class Task>
void WarpTasks(TBrevantForm& f, const uint8_t* source, uint8_t* destination, int count, int perWorker,
               const Task& task) {
  if (!source || !destination || count <= 0) return;
  const SourceSampler sampler = f.MakeSourceSampler(source);
  const bool interpolate = f.WarpSpec.WarpAntialias;
  const int64_t stride = f.CurDoc->Stride24;
  exactcorr::ParallelRows(0, count, perWorker, [&](int ia, int ib) {
    thread_local SourceSampler::Batch batch;
    const Puts put{sampler, batch, destination, stride, interpolate};
    for (int i = ia; i < ib; ++i) task(i, put);
    sampler.SampleBatch(batch, interpolate);
  });
}

// The box's rows: row(y, put) is called once for every memory row y of the
// box and puts the pixels of row y that take the backup (Puts). A row works
// out its positions from what it shares with the other rows (a column's
// factor, its own row's) and samples at once.
template <class Row>
void WarpRows(TBrevantForm& f, const uint8_t* source, uint8_t* destination, const Box& b, const Row& row) {
  if (b.x0 >= b.x1 || b.y0 >= b.y1) return;
  WarpTasks(f, source, destination, b.y1 - b.y0, kRowsPerTask, [&](int i, const Puts& put) { row(b.y0 + i, put); });
}

// Pixel by pixel: pos(x, y, sx, sy) gives the position, or false to keep
// the pixel.
template <class Pos>
void WarpBox(TBrevantForm& f, const uint8_t* source, uint8_t* destination, const Box& b, const Pos& pos) {
  WarpRows(f, source, destination, b, [&](int y, const Puts& put) {
    for (int x = b.x0; x < b.x1; ++x) {
      double sx, sy;
      if (pos(double(x), double(y), sx, sy)) put(x, y, sx, sy);
    }
  });
}

// The warps whose pull is a column's factor times a row's: the pixel at
// (x, y) samples (x - dx w, y - dy w) with w = column(x) * row(y). The
// column factors are worked out once for the whole box.
template <class Column, class RowFactor>
void WarpSeparable(TBrevantForm& f, const uint8_t* source, uint8_t* destination, const Box& b, double dx,
                   double dy, const Column& column, const RowFactor& rowFactor) {
  if (b.x0 >= b.x1 || b.y0 >= b.y1) return;
  std::vector<double> wx(size_t(b.x1 - b.x0));
  for (int x = b.x0; x < b.x1; ++x) wx[size_t(x - b.x0)] = column(double(x));
  WarpRows(f, source, destination, b, [&](int y, const Puts& put) {
    const double wy = rowFactor(double(y));
    const double* w = wx.data() - b.x0;
    double sx[kRun], sy[kRun];
    for (int x0 = b.x0; x0 < b.x1; x0 += kRun) {
      const int n = std::min(kRun, b.x1 - x0);
      for (int i = 0; i < n; ++i) {
        const int x = x0 + i;
        const double k = w[x] * wy;
        sx[i] = x - dx * k;
        sy[i] = y - dy * k;
      }
      put.Run(x0, y, n, sx, sy);
    }
  });
}

}  // namespace

void TBrevantForm::WarpMoveSmear(int mode, const uint8_t* source, double factor, uint8_t* destination) {
  if (!HasImage() || !CurDoc) return;
  const int W = CurDoc->Width, H = CurDoc->Height;
  const Drag d = PlaneDrag(*CurDoc);
  if (d.Short()) return;
  // The content under the press point is pulled to the release point.
  const double cx = d.rx, cy = d.ry;
  if (mode == 0) {
    // "Move": the whole picture, falling off to each border on its side.
    const double left = std::abs(cx), right = std::abs(W - cx), below = std::abs(cy), above = std::abs(H - cy);
    WarpSeparable(
        *this, source, destination, Clip(0, W, 0, H, W, H), d.dx, d.dy,
        [&](double x) {
          const double rx = x < cx ? left : right;
          return std::max(0.0, (rx - std::abs(x - cx)) / rx);
        },
        [&](double y) {
          const double ry = y < cy ? below : above;
          return std::max(0.0, (ry - std::abs(y - cy)) / ry);
        });
    return;
  }
  const double r = d.length * factor, c = std::ceil(r);
  WarpSeparable(
      *this, source, destination, Clip(cx - c, cx + c, cy - c, cy + c, W, H), d.dx, d.dy,
      [&](double x) { return std::max(0.0, (r - std::abs(x - cx)) / r); },
      [&](double y) { return std::max(0.0, (r - std::abs(y - cy)) / r); });
}

void TBrevantForm::WarpRipples(int mode) {
  if (!HasImage() || !CurDoc) return;
  const int W = CurDoc->Width, H = CurDoc->Height;
  const Drag d = PlaneDrag(*CurDoc);
  if (d.Short()) return;
  double r = d.length / kPi;
  // Half the drag length above the press point.
  const double cy = d.py + std::trunc(r * kPi / 2);
  if (mode == 1) r = std::max(W, H) / (2 * kPi);
  const bool sine = std::abs(d.dx) > std::abs(d.dy);
  Box box = Clip(0, W, 0, H, W, H);
  if (mode == 2 || mode == 3) {
    double half, below, above;  // the box: x P.x -/+ half, y cy - below .. cy + above
    if (sine) {
      half = std::ceil(kPi * r);
      below = mode == 2 ? std::ceil(kPi * r) : std::ceil(2 * kPi * r);
      above = mode == 2 ? 0 : std::ceil(kPi * r);
    } else {
      half = mode == 2 ? std::ceil(kPi * r / 2) : std::ceil(3 * kPi * r / 2);
      below = std::ceil(3 * kPi * r / 2);
      above = std::ceil(kPi * r / 2);
    }
    box = Clip(d.px - half, d.px + half, cy - below, cy + above, W, H);
  }
  // w = factor * a(x) * b(y), multiplied in that order.
  const double factor = WarpFactor;
  WarpSeparable(
      *this, CurrentDoc.BackupBits, CurrentDoc.ImageBits, box, d.dx, d.dy,
      [&](double x) { return factor * (sine ? std::sin((x - d.px) / r) : std::cos((x - d.px) / r)); },
      [&](double y) { return sine ? std::sin((y - cy) / r) : std::cos((y - cy) / r); });
}

void TBrevantForm::WarpSplash(int mode) {
  if (!HasImage() || !CurDoc) return;
  const int W = CurDoc->Width, H = CurDoc->Height;
  const Drag d = PlaneDrag(*CurDoc);
  if (d.Short()) return;
  const double r0 = d.length, factor = WarpFactor;
  auto radial = [&](double x, double y, double w, double& sx, double& sy) {
    sx = x - (x - d.px) * factor * w;
    sy = y - (y - d.py) * factor * w;
  };
  if (mode == 0) {
    // "Splash": ripples denser and weaker away from the centre.
    const double s = r0 / kPi;
    WarpBox(*this, CurrentDoc.BackupBits, CurrentDoc.ImageBits, Clip(0, W, 0, H, W, H),
            [&](double x, double y, double& sx, double& sy) {
              const double rho = std::sqrt((x - d.px) * (x - d.px) + (y - d.py) * (y - d.py));
              const double k = rho / (s * kPi) + 1;
              radial(x, y, std::cos(k * rho / s) / k, sx, sy);
              return true;
            });
    return;
  }
  // "Blob" bulges, "Blub" pinches: w falls from 1 at the centre to 0 at r0.
  const double s = 2 * r0 / kPi, c = std::ceil(s * kPi / 2), sign = mode == 2 ? -1.0 : 1.0;
  WarpBox(*this, CurrentDoc.BackupBits, CurrentDoc.ImageBits, Clip(d.px - c, d.px + c, d.py - c, d.py + c, W, H),
          [&](double x, double y, double& sx, double& sy) {
            const double rho = std::sqrt((x - d.px) * (x - d.px) + (y - d.py) * (y - d.py));
            radial(x, y, rho <= r0 ? sign * std::cos(rho / s) : 0.0, sx, sy);
            return true;
          });
}

void TBrevantForm::WarpTwirl(int mode) {
  if (!HasImage() || !CurDoc) return;
  const int W = CurDoc->Width, H = CurDoc->Height, maxX = CurDoc->MaxX, maxY = CurDoc->MaxY;
  const int px = CurDoc->LastPointX, py = CurDoc->LastPointY;
  SegmentStru drag;
  MakeSegment(&drag, px, py, CurDoc->CurPointX, CurDoc->CurPointY);
  const double L = drag.Length, A = drag.Angle;
  // The distance from the press point to the farthest corner of the picture.
  const double ex = px > W * 0.5 ? double(px) * px : double(maxX - px) * (maxX - px);
  const double ey = py > H * 0.5 ? double(py) * py : double(maxY - py) * (maxY - py);
  const double D = std::sqrt(ex + ey);
  const double Lc = std::ceil(L), Dc = std::ceil(D), Ec = std::ceil(D - L);
  double divisor, r0;
  Box box = Clip(0, W, 0, H, W, H);
  switch (mode) {
    case 0: {  // "Inside twirl": A at the centre, 0 at the drag length
      divisor = r0 = Lc;
      const double reach = std::trunc(Lc), row = double(maxY) - py;
      box = Clip(px - reach, px + reach, row - reach, row + reach, W, H);
      break;
    }
    case 1:  // "Outside twirl": the drag circle turns by A, falling to 0 at the far corner
      divisor = Ec;
      r0 = Dc;
      break;
    default:  // "Full twirl": A at the centre, 0 at the far corner
      divisor = r0 = Dc;
      break;
  }
  if (divisor == 0) return;
  const double k = A / divisor;
  if (box.x0 >= box.x1 || box.y0 >= box.y1) return;
  // The pixel as a picture point: its offsets from the press point as
  // MakeSegment measures them, its distance, and the point turned clockwise
  // on screen as RotateSegment turns it. The turn depends on the distance
  // alone, so the offsets (u, v) = (|x - px|, |y - press row|) are taken in
  // square tiles: a task works out the turns of one tile of offsets once
  // and samples the up to four tiles of the picture it stands for (left and
  // right of the press point, below and above it), then, with the same
  // turns transposed, those of the tile across the diagonal (v, u). A tile
  // of the picture reads a small turned patch of the backup, which stays in
  // the cache.
  const double X1 = px, Y1 = py;
  const int pressRow = maxY - py;
  auto reach = [](int from, int lo, int hi) {  // the farthest and nearest |i - from| for i in lo..hi-1
    const int far = std::max(std::abs(lo - from), std::abs(hi - 1 - from));
    const int near = from >= lo && from < hi ? 0 : std::min(std::abs(lo - from), std::abs(hi - 1 - from));
    return std::pair{near, far};
  };
  // Plain names, not bindings: the tasks' lambdas capture them.
  const std::pair<int, int> uReach = reach(px, box.x0, box.x1), vReach = reach(pressRow, box.y0, box.y1);
  const int uNear = uReach.first, uFar = uReach.second, vNear = vReach.first, vFar = vReach.second;
  const int farthest = std::max(uFar, vFar), tiles = farthest / kTwirlTile + 1;
  // The tile pairs (a, b), a >= b: column offsets from a kTwirlTile and row
  // offsets from b kTwirlTile, and the other way round.
  auto needed = [&](int a, int b) {
    return a * kTwirlTile <= uFar && (a + 1) * kTwirlTile > uNear && b * kTwirlTile <= vFar &&
           (b + 1) * kTwirlTile > vNear;
  };
  std::vector<std::pair<int, int>> pairs;
  for (int a = 0; a < tiles; ++a)
    for (int b = 0; b <= a; ++b)
      if (needed(a, b) || needed(b, a)) pairs.emplace_back(a, b);
  // A tile's turns, one array each, so that the arithmetic before and
  // after the C library's cos and sin runs in vector lanes.
  struct Turns {
    double c[kTwirlTile * kTwirlTile], s[kTwirlTile * kTwirlTile];
    bool turns[kTwirlTile * kTwirlTile];
  };
  const bool outside = mode == 1;
  WarpTasks(*this, CurrentDoc.BackupBits, CurrentDoc.ImageBits, int(pairs.size()), 1, [&](int i, const Puts& put) {
    const int a = pairs[size_t(i)].first, b = pairs[size_t(i)].second;
    // The turn of offsets (a kTwirlTile + k, b kTwirlTile + j) at j kTwirlTile + k.
    thread_local std::vector<Turns> tables(2);
    Turns &turns = tables[0], &flipped = tables[1];
    const int uEnd = std::min((a + 1) * kTwirlTile, farthest + 1), vEnd = std::min((b + 1) * kTwirlTile, farthest + 1);
    const int uFirst = a * kTwirlTile, n = uEnd - uFirst;
    for (int v = b * kTwirlTile; v < vEnd; ++v) {
      const double vv = double(v) * v;
      const size_t at = size_t(v - b * kTwirlTile) * kTwirlTile;
      double* const rad = turns.c + at;
      bool* const on = turns.turns + at;
      // Two offsets at a time in the lanes every x86-64 processor has
      // (the compiler keeps such selects out of lanes, as they might trap),
      // then the last one alone, in the very same operations.
      const __m128d lc = _mm_set1_pd(Lc), ec = _mm_set1_pd(Ec), r0v = _mm_set1_pd(r0), kv = _mm_set1_pd(k);
      const __m128d out = _mm_castsi128_pd(_mm_set1_epi64x(outside ? -1 : 0)), vvv = _mm_set1_pd(vv);
      const __m128d zero = _mm_setzero_pd(), full = _mm_set1_pd(360), pi = _mm_set1_pd(kPi), half = _mm_set1_pd(180);
      int j = 0;
      for (; j + 2 <= n; j += 2) {
        const __m128d du = _mm_setr_pd(uFirst + j, uFirst + j + 1);
        const __m128d rho = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(du, du), vvv));
        const __m128d inner = _mm_and_pd(out, _mm_cmple_pd(rho, lc));
        const __m128d t = _mm_or_pd(_mm_and_pd(inner, ec), _mm_andnot_pd(inner, _mm_sub_pd(r0v, rho)));
        const __m128d angle = _mm_mul_pd(kv, t), below = _mm_cmplt_pd(angle, zero);
        const __m128d turned = _mm_or_pd(_mm_and_pd(below, _mm_add_pd(angle, full)), _mm_andnot_pd(below, angle));
        _mm_storeu_pd(rad + j, _mm_div_pd(_mm_mul_pd(turned, pi), half));
        const int positive = _mm_movemask_pd(_mm_cmpgt_pd(t, zero));
        on[j] = positive & 1;
        on[j + 1] = positive >> 1 & 1;
      }
      for (; j < n; ++j) {
        const double du = uFirst + j;
        const double rho = std::sqrt(du * du + vv);
        const double t = outside && rho <= Lc ? Ec : r0 - rho;
        const double angle = k * t;
        rad[j] = (angle < 0 ? angle + 360 : angle) * kPi / 180;
        on[j] = t > 0;
      }
      for (int j = 0; j < n; ++j) {
        if (!on[j]) continue;
        const double r = rad[j];
        turns.c[at + size_t(j)] = std::cos(r);
        turns.s[at + size_t(j)] = std::sin(r);
      }
    }
    // The picture's tiles of column offsets cu.. and row offsets cv..,
    // whose turns lie at (u - cu) + (v - cv) kTwirlTile of table.
    auto sample = [&](int cu, int cv, const Turns& table) {
      const int u0 = std::max(cu, uNear), u1 = std::min(cu + kTwirlTile - 1, uFar);
      const int v0 = std::max(cv, vNear), v1 = std::min(cv + kTwirlTile - 1, vFar);
      if (u0 > u1 || v0 > v1) return;
      // Rows below and above the press row, columns left and right of the
      // press point; the press point's own row and column count as above
      // and right.
      for (const int ySide : {-1, 1}) {
        const int y0 = std::max(box.y0, ySide < 0 ? pressRow - v1 : pressRow + v0);
        const int y1 = std::min(box.y1 - 1, ySide < 0 ? pressRow - std::max(v0, 1) : pressRow + v1);
        for (int y = y0; y <= y1; ++y) {
          const size_t row = size_t(std::abs(y - pressRow) - cv) * kTwirlTile;
          const double ddy = Y1 - (double(maxY) - double(y));
          for (const int xSide : {-1, 1}) {
            const int x0 = std::max(box.x0, xSide < 0 ? px - u1 : px + u0);
            const int x1 = std::min(box.x1 - 1, xSide < 0 ? px - std::max(u0, 1) : px + u1);
            if (x0 > x1) continue;
            // Every pixel's position first (those that keep their value
            // are worked out and not used), then the runs that turn,
            // each sampled at once. The table runs backwards left of the
            // press point.
            const int count = x1 - x0 + 1;
            const int step = xSide < 0 ? -1 : 1;
            const size_t first = row + size_t(std::abs(x0 - px) - cu);
            const bool* const on = table.turns + first;
            double sx[kTwirlTile], sy[kTwirlTile];
            auto positions = [&](auto stride) {
              const double* const c = table.c + first;
              const double* const s = table.s + first;
              for (int j = 0; j < count; ++j) {
                const double dx = double(x0 + j) - X1;
                const double cj = c[j * stride()], sj = s[j * stride()];
                sx[j] = X1 + dx * cj + ddy * sj;
                sy[j] = double(maxY) - (Y1 + dx * sj - ddy * cj);
              }
            };
            if (step < 0)
              positions(std::integral_constant<int, -1>{});
            else
              positions(std::integral_constant<int, 1>{});
            for (int j = 0; j < count;) {
              if (!on[j * step]) {
                ++j;
                continue;
              }
              int e = j + 1;
              while (e < count && on[e * step]) ++e;
              put.Run(x0 + j, y, e - j, sx + j, sy + j);
              j = e;
            }
          }
        }
      }
    };
    sample(a * kTwirlTile, b * kTwirlTile, turns);
    if (a == b) return;
    // The same turns across the diagonal, laid out to be read along rows.
    for (size_t j = 0; j < kTwirlTile; ++j)
      for (size_t q = 0; q < kTwirlTile; ++q) {
        flipped.c[q * kTwirlTile + j] = turns.c[j * kTwirlTile + q];
        flipped.s[q * kTwirlTile + j] = turns.s[j * kTwirlTile + q];
        flipped.turns[q * kTwirlTile + j] = turns.turns[j * kTwirlTile + q];
      }
    sample(b * kTwirlTile, a * kTwirlTile, flipped);
  });
}
