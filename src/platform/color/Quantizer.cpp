// Median cut over a histogram of 5 bits per channel, k-means refinement, and
// a nearest-colour search that keeps, per histogram cell, only the palette
// entries that can be nearest to some colour of that cell.
#include "platform/color/Quantizer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <tuple>

#include <opencv2/core/utility.hpp>

#include "platform/Plane.h"

namespace color {
namespace {

constexpr int kCellBits = 5;
constexpr int kCellShift = 8 - kCellBits;
constexpr int kCells = 1 << (3 * kCellBits);
constexpr int kRefinePasses = 4;
// The whole-picture passes split into bands of about this many pixels, at
// most kMaxBands, each on its own core with its own table of cells.
constexpr int64_t kPixelsPerBand = int64_t(1) << 19;
constexpr int kMaxBands = 16;

int CellOf(int r, int g, int b) {
  return (r >> kCellShift) << (2 * kCellBits) | (g >> kCellShift) << kCellBits | (b >> kCellShift);
}

// The distinct colours of the picture when there are at most `limit`, sorted;
// empty when there are more. A bit per possible colour (2 MiB) makes the
// test one lookup per pixel, and a photograph stops after a few hundred pixels.
std::vector<Rgb> FewColours(const Plane& image, int limit) {
  std::vector<uint64_t> seen(size_t(1) << (24 - 6), 0);
  std::vector<uint32_t> found;
  found.reserve(size_t(limit) + 1);
  const int w = image.Width();
  for (int y = 0; y < image.Height(); ++y) {
    const uint8_t* p = image.Row(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const uint32_t key = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      uint64_t& word = seen[key >> 6];
      const uint64_t bit = uint64_t(1) << (key & 63);
      if (word & bit) continue;
      word |= bit;
      found.push_back(key);
      if (int(found.size()) > limit) return {};
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<Rgb> colours;
  colours.reserve(found.size());
  for (uint32_t key : found) colours.push_back(Rgb{uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)});
  return colours;
}

// One non-empty histogram cell: the mean of its pixels and their number.
struct Cell {
  double c[3];
  double w;
};

struct Box {
  int begin, end;
  double sse;  // squared error of the box's cells around its mean, weighted
};

double BoxError(const Cell* cells, int begin, int end) {
  double w = 0, s[3] = {0, 0, 0}, q = 0;
  for (int i = begin; i < end; ++i) {
    const Cell& c = cells[i];
    w += c.w;
    for (int a = 0; a < 3; ++a) {
      s[a] += c.w * c.c[a];
      q += c.w * c.c[a] * c.c[a];
    }
  }
  return w > 0 ? q - (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / w : 0;
}

// Splits [begin, end) along its widest-spread axis where the two halves have
// the least squared error along that axis; returns the first index of the
// upper half.
int SplitBox(std::vector<Cell>& cells, const Box& box) {
  double w = 0, s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
  for (int i = box.begin; i < box.end; ++i) {
    const Cell& c = cells[size_t(i)];
    w += c.w;
    for (int a = 0; a < 3; ++a) {
      s[a] += c.w * c.c[a];
      q[a] += c.w * c.c[a] * c.c[a];
    }
  }
  int axis = 0;
  double best = -1;
  for (int a = 0; a < 3; ++a) {
    const double var = q[a] - s[a] * s[a] / w;
    if (var > best) best = var, axis = a;
  }
  std::sort(cells.begin() + box.begin, cells.begin() + box.end,
            [axis](const Cell& x, const Cell& y) { return x.c[axis] < y.c[axis]; });
  double wl = 0, sl = 0, ql = 0, bestError = -1;
  int split = box.begin + 1;
  for (int i = box.begin; i < box.end - 1; ++i) {
    const Cell& c = cells[size_t(i)];
    wl += c.w;
    sl += c.w * c.c[axis];
    ql += c.w * c.c[axis] * c.c[axis];
    const double wr = w - wl, sr = s[axis] - sl, qr = q[axis] - ql;
    const double error = (ql - sl * sl / wl) + (qr - sr * sr / wr);
    if (bestError < 0 || error < bestError) bestError = error, split = i + 1;
  }
  return split;
}

// The nearest palette entry of any colour. Each histogram cell keeps, on its
// first use, the entries that can be nearest to some colour inside it: those
// whose least distance to the cell does not exceed the smallest greatest
// distance of any entry. A lookup then compares a handful of entries.
class NearestFinder {
public:
  explicit NearestFinder(const std::vector<Rgb>& palette) : palette_(palette), start_(kCells, -1), count_(kCells, 0) {}

  int Find(int r, int g, int b) {
    const int cell = CellOf(r, g, b);
    if (start_[size_t(cell)] < 0) Prepare(cell);
    return Search(cell, r, g, b);
  }

  // The nearest by the cell's list, which must be ready.
  int Search(int cell, int r, int g, int b) const {
    const uint8_t* candidates = pool_.data() + start_[size_t(cell)];
    const int n = count_[size_t(cell)];
    int best = candidates[0], bestD = INT32_MAX;
    for (int i = 0; i < n; ++i) {
      const Rgb& c = palette_[candidates[i]];
      const int dr = c.r - r, dg = c.g - g, db = c.b - b;
      const int d = dr * dr + dg * dg + db * db;
      if (d < bestD) bestD = d, best = candidates[i];
    }
    return best;
  }

  // Every cell with pixels (`counts`, the pixels of each cell) made ready at
  // once, on all cores, and for each cell with at least kTabledPixels pixels
  // the index of every colour inside it tabled, from its list in the same
  // order (the lowest index of the nearest): FindTabled then reads only, and
  // may run on several threads. A cell's list is the same whichever way it
  // was made.
  void PrepareCells(const std::vector<uint32_t>& counts) {
    std::vector<int> cells;
    for (int c = 0; c < kCells; ++c)
      if (counts[size_t(c)] && start_[size_t(c)] < 0) cells.push_back(c);
    std::vector<std::vector<uint8_t>> lists(cells.size());
    cv::parallel_for_(cv::Range(0, int(cells.size())), [&](const cv::Range& r) {
      for (int i = r.start; i < r.end; ++i) Candidates(cells[size_t(i)], lists[size_t(i)]);
    });
    for (size_t i = 0; i < cells.size(); ++i) Adopt(cells[i], lists[i]);
    std::vector<int> tabled;
    for (int c = 0; c < kCells; ++c)
      if (counts[size_t(c)] >= kTabledPixels) tabled.push_back(c);
    table_.assign(kCells, -1);
    indices_.resize(tabled.size() * kCellColours);
    for (size_t i = 0; i < tabled.size(); ++i) table_[size_t(tabled[i])] = int32_t(i * kCellColours);
    cv::parallel_for_(cv::Range(0, int(tabled.size())), [&](const cv::Range& r) {
      for (int i = r.start; i < r.end; ++i) Table(tabled[size_t(i)], indices_.data() + size_t(i) * kCellColours);
    });
  }

  // Find, through the cell's table where it has one.
  int FindTabled(int r, int g, int b) const {
    const int cell = CellOf(r, g, b);
    const int32_t t = table_[size_t(cell)];
    if (t < 0) return Search(cell, r, g, b);
    constexpr int m = (1 << kCellShift) - 1;
    return indices_[size_t(t) + size_t((r & m) << (2 * kCellShift) | (g & m) << kCellShift | (b & m))];
  }

  // Where a cell has this many pixels, a table of its colours costs less
  // than looking its pixels up one by one.
  static constexpr uint32_t kTabledPixels = 256;

private:
  static constexpr int kCellColours = 1 << (3 * kCellShift);

  // The nearest of every colour of the cell, in the order of Find: the
  // candidates one after another over all colours, a nearer one replacing.
  void Table(int cell, uint8_t* out) const {
    constexpr int size = 1 << kCellShift;
    const int r0 = (cell >> (2 * kCellBits)) << kCellShift, g0 = ((cell >> kCellBits) & ((1 << kCellBits) - 1)) << kCellShift,
              b0 = (cell & ((1 << kCellBits) - 1)) << kCellShift;
    const uint8_t* candidates = pool_.data() + start_[size_t(cell)];
    const int n = count_[size_t(cell)];
    int bestD[kCellColours];
    std::fill(bestD, bestD + kCellColours, INT32_MAX);
    std::fill(out, out + kCellColours, candidates[0]);
    for (int i = 0; i < n; ++i) {
      const Rgb& c = palette_[candidates[i]];
      int k = 0;
      for (int r = 0; r < size; ++r)
        for (int g = 0; g < size; ++g)
          for (int b = 0; b < size; ++b, ++k) {
            const int dr = c.r - (r0 + r), dg = c.g - (g0 + g), db = c.b - (b0 + b);
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestD[k]) bestD[k] = d, out[k] = candidates[i];
          }
    }
  }


  static int AxisMin(int v, int lo, int hi) { return v < lo ? lo - v : v > hi ? v - hi : 0; }
  static int AxisMax(int v, int lo, int hi) { return std::max(std::abs(v - lo), std::abs(v - hi)); }

  void Prepare(int cell) {
    std::vector<uint8_t> list;
    Candidates(cell, list);
    Adopt(cell, list);
  }

  void Adopt(int cell, const std::vector<uint8_t>& list) {
    start_[size_t(cell)] = int32_t(pool_.size());
    pool_.insert(pool_.end(), list.begin(), list.end());
    count_[size_t(cell)] = uint16_t(list.size());
  }

  void Candidates(int cell, std::vector<uint8_t>& list) const {
    const int size = 1 << kCellShift;
    const int lo[3] = {(cell >> (2 * kCellBits)) << kCellShift, ((cell >> kCellBits) & ((1 << kCellBits) - 1)) << kCellShift,
                       (cell & ((1 << kCellBits) - 1)) << kCellShift};
    int bound = INT32_MAX;
    int minD[kMaxPaletteColors];
    for (size_t i = 0; i < palette_.size(); ++i) {
      const int v[3] = {palette_[i].r, palette_[i].g, palette_[i].b};
      int dMin = 0, dMax = 0;
      for (int a = 0; a < 3; ++a) {
        const int m = AxisMin(v[a], lo[a], lo[a] + size - 1), M = AxisMax(v[a], lo[a], lo[a] + size - 1);
        dMin += m * m;
        dMax += M * M;
      }
      minD[i] = dMin;
      bound = std::min(bound, dMax);
    }
    for (size_t i = 0; i < palette_.size(); ++i)
      if (minD[i] <= bound) list.push_back(uint8_t(i));
  }

  const std::vector<Rgb>& palette_;
  std::vector<int32_t> start_;
  std::vector<uint16_t> count_;
  std::vector<uint8_t> pool_;
  // Per cell, where its colours' indices start in indices_, or -1.
  std::vector<int32_t> table_;
  std::vector<uint8_t> indices_;
};

// Brute force, for the k-means passes: each cell is asked once per pass, so
// the candidate lists of NearestFinder would cost more than they save.
int Nearest(const std::vector<Rgb>& palette, int r, int g, int b) {
  int best = 0, bestD = INT32_MAX;
  for (size_t i = 0; i < palette.size(); ++i) {
    const int dr = palette[i].r - r, dg = palette[i].g - g, db = palette[i].b - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestD) bestD = d, best = int(i);
  }
  return best;
}

uint8_t RoundByte(double v) { return uint8_t(std::clamp(v + 0.5, 0.0, 255.0)); }

std::vector<Rgb> MedianCut(const Plane& image, int maxColors) {
  // Per cell: pixel count and channel sums (64-bit: 500 million pixels of 255).
  struct Sum {
    uint64_t n, r, g, b;
  };
  // Bands of rows counted on all cores into histograms of their own, then
  // summed: integer sums, the same in any order.
  const int w = image.Width(), h = image.Height();
  const int bands = std::clamp(int(int64_t(w) * h / kPixelsPerBand), 1, kMaxBands);
  std::vector<std::vector<Sum>> parts(static_cast<size_t>(bands));
  cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
    for (int k = r.start; k < r.end; ++k) {
      std::vector<Sum>& part = parts[size_t(k)];
      part.assign(kCells, Sum{0, 0, 0, 0});
      for (int y = int(int64_t(h) * k / bands); y < int(int64_t(h) * (k + 1) / bands); ++y) {
        const uint8_t* p = image.Row(y);
        for (int x = 0; x < w; ++x, p += 3) {
          Sum& s = part[size_t(CellOf(p[2], p[1], p[0]))];
          ++s.n;
          s.r += p[2];
          s.g += p[1];
          s.b += p[0];
        }
      }
    }
  });
  std::vector<Sum> histogram = std::move(parts[0]);
  for (size_t k = 1; k < parts.size(); ++k)
    for (size_t c = 0; c < histogram.size(); ++c) {
      const Sum& s = parts[k][c];
      histogram[c].n += s.n, histogram[c].r += s.r, histogram[c].g += s.g, histogram[c].b += s.b;
    }
  std::vector<Cell> cells;
  for (const Sum& s : histogram)
    if (s.n) {
      const double n = double(s.n);
      cells.push_back(Cell{{double(s.r) / n, double(s.g) / n, double(s.b) / n}, n});
    }
  if (cells.empty()) return {};

  std::vector<Box> boxes{Box{0, int(cells.size()), BoxError(cells.data(), 0, int(cells.size()))}};
  while (int(boxes.size()) < maxColors) {
    size_t worst = 0;
    for (size_t i = 1; i < boxes.size(); ++i)
      if (boxes[i].sse > boxes[worst].sse) worst = i;
    const Box box = boxes[worst];
    if (box.end - box.begin < 2 || box.sse <= 0) break;
    const int split = SplitBox(cells, box);
    boxes[worst] = Box{box.begin, split, BoxError(cells.data(), box.begin, split)};
    boxes.push_back(Box{split, box.end, BoxError(cells.data(), split, box.end)});
  }

  // Means as doubles while refining; rounded only at the end.
  std::vector<Cell> centres;
  for (const Box& box : boxes) {
    Cell m{{0, 0, 0}, 0};
    for (int i = box.begin; i < box.end; ++i) {
      const Cell& c = cells[size_t(i)];
      m.w += c.w;
      for (int a = 0; a < 3; ++a) m.c[a] += c.w * c.c[a];
    }
    for (double& v : m.c) v /= m.w;
    centres.push_back(m);
  }
  std::vector<Rgb> palette(centres.size());
  auto round = [&] {
    for (size_t i = 0; i < centres.size(); ++i)
      palette[i] = Rgb{RoundByte(centres[i].c[0]), RoundByte(centres[i].c[1]), RoundByte(centres[i].c[2])};
  };
  round();
  // k-means over the cells: each palette colour moves to the mean of the
  // cells nearest to it; a colour that attracts none keeps its place.
  for (int pass = 0; pass < kRefinePasses; ++pass) {
    std::vector<Cell> sums(centres.size(), Cell{{0, 0, 0}, 0});
    for (const Cell& c : cells) {
      Cell& s = sums[size_t(Nearest(palette, RoundByte(c.c[0]), RoundByte(c.c[1]), RoundByte(c.c[2])))];
      s.w += c.w;
      for (int a = 0; a < 3; ++a) s.c[a] += c.w * c.c[a];
    }
    for (size_t i = 0; i < centres.size(); ++i)
      if (sums[i].w > 0)
        for (int a = 0; a < 3; ++a) centres[i].c[a] = sums[i].c[a] / sums[i].w;
    round();
  }
  // Two entries may have converged on one colour: keep the palette distinct.
  std::sort(palette.begin(), palette.end(), [](const Rgb& a, const Rgb& b) {
    return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b);
  });
  palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
  return palette;
}

// Maps every pixel in picture order and hands (row pointer, x, index) to
// `sink`, which may overwrite the pixel just mapped. With dither the
// rounding error spreads to the neighbours (7/16 ahead, 3/16, 5/16, 1/16 on
// the next row), the rows walked in alternate directions so that the error
// does not drift to one side.
template <class Sink>
void MapPixels(const Plane& image, const std::vector<Rgb>& palette, bool dither, Sink&& sink) {
  NearestFinder finder(palette);
  const int w = image.Width(), h = image.Height();
  if (!dither) {
    // Each pixel's index depends on its colour alone: the cells the picture
    // uses are made ready first, then bands of rows map on all cores (each
    // row's pixels are read before the sink overwrites them).
    std::vector<uint32_t> used(kCells, 0);
    std::vector<std::vector<uint32_t>> usedParts(size_t(std::clamp(int(int64_t(w) * h / kPixelsPerBand), 1, kMaxBands)));
    const int bands = int(usedParts.size());
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
      for (int k = r.start; k < r.end; ++k) {
        std::vector<uint32_t>& mine = usedParts[size_t(k)];
        mine.assign(kCells, 0);
        for (int y = int(int64_t(h) * k / bands); y < int(int64_t(h) * (k + 1) / bands); ++y) {
          const uint8_t* p = image.PictureRow(y);
          for (int x = 0; x < w; ++x, p += 3) ++mine[size_t(CellOf(p[2], p[1], p[0]))];
        }
      }
    });
    // Saturating: only "none", "some" and "at least kTabledPixels" matter.
    for (const std::vector<uint32_t>& part : usedParts)
      for (size_t c = 0; c < used.size(); ++c) used[c] = std::min(used[c] + part[c], NearestFinder::kTabledPixels);
    finder.PrepareCells(used);
    cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& r) {
      for (int y = r.start; y < r.end; ++y) {
        const uint8_t* row = image.PictureRow(y);
        uint32_t lastKey = UINT32_MAX;
        int lastIndex = 0;
        for (int x = 0; x < w; ++x) {
          const uint8_t* p = row + 3 * x;
          const uint32_t key = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
          if (key != lastKey) lastKey = key, lastIndex = finder.FindTabled(p[2], p[1], p[0]);
          sink(y, x, lastIndex);
        }
      }
    });
    return;
  }
  // Errors in sixteenths, one slot of margin at each end.
  std::vector<int> errors(size_t(w + 2) * 6, 0);
  int* cur = errors.data();
  int* next = cur + size_t(w + 2) * 3;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = image.PictureRow(y);
    const bool forward = (y & 1) == 0;
    const int step = forward ? 1 : -1;
    for (int i = 0; i < w; ++i) {
      const int x = forward ? i : w - 1 - i;
      const uint8_t* p = row + 3 * x;
      int* e = cur + 3 * (x + 1);
      const int v[3] = {std::clamp(p[2] + e[0] / 16, 0, 255), std::clamp(p[1] + e[1] / 16, 0, 255),
                        std::clamp(p[0] + e[2] / 16, 0, 255)};
      const int index = finder.Find(v[0], v[1], v[2]);
      const Rgb& c = palette[size_t(index)];
      const int err[3] = {v[0] - c.r, v[1] - c.g, v[2] - c.b};
      int* ahead = e + 3 * step;
      int* below = next + 3 * (x + 1);
      for (int a = 0; a < 3; ++a) {
        ahead[a] += err[a] * 7;
        below[a - 3 * step] += err[a] * 3;
        below[a] += err[a] * 5;
        below[a + 3 * step] += err[a];
      }
      sink(y, x, index);
    }
    std::swap(cur, next);
    std::fill(next, next + size_t(w + 2) * 3, 0);
  }
}

}  // namespace

std::vector<Rgb> BuildPalette(const Plane& image, int maxColors) {
  if (image.PlaneKind() != Plane::Rgb24 || image.Width() <= 0 || image.Height() <= 0) return {};
  const int n = std::clamp(maxColors, kMinPaletteColors, kMaxPaletteColors);
  std::vector<Rgb> few = FewColours(image, n);
  if (!few.empty()) return few;
  return MedianCut(image, n);
}

bool MapToPalette(const Plane& image, const std::vector<Rgb>& palette, bool dither, uint8_t* out,
                  size_t outStride) {
  if (image.PlaneKind() != Plane::Rgb24 || palette.empty() || palette.size() > size_t(kMaxPaletteColors) || !out)
    return false;
  MapPixels(image, palette, dither, [out, outStride](int y, int x, int index) {
    out[size_t(y) * outStride + size_t(x)] = uint8_t(index);
  });
  return true;
}

bool ReduceColors(Plane& image, int maxColors, bool dither) {
  const std::vector<Rgb> palette = BuildPalette(image, maxColors);
  if (palette.empty()) return false;
  MapPixels(image, palette, dither, [&image, &palette](int y, int x, int index) {
    uint8_t* p = image.PictureRow(y) + 3 * x;
    const Rgb& c = palette[size_t(index)];
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  });
  return true;
}

}  // namespace color
