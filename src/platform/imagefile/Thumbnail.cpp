// Thumbnails a piece at a time: rows come from a row reader where the format
// has one and are averaged into the thumbnail's cells as they arrive, so the
// whole picture never sits in memory; other formats decode whole, small.
#include "platform/imagefile/Thumbnail.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/RegularFile.h"
#include "platform/imagefile/Codec.h"

namespace imagefile {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Rows asked of a reader between two looks at the clock.
constexpr int kRowsPerPiece = 8;

// The size of a w x h picture fitted into a side x side box, never enlarged.
QSize FittedSize(int w, int h, int side) {
  if (w <= side && h <= side) return {w, h};
  const double k = double(side) / std::max(w, h);
  return {std::max(1, int(w * k + 0.5)), std::max(1, int(h * k + 0.5))};
}

}  // namespace

// Which thumbnail cells a row pixel of a (possibly reduced) decode falls in,
// and for how many of the picture's pixels: picture column x belongs to
// thumbnail column x * cells / full, and row pixel i stands for picture
// columns i * reduction up to the next block. Pixel i's cells are
// cell[first[i]..first[i+1]) with their weights.
struct CellSpans {
  std::vector<int> first, cell, weight;
  std::vector<int> pixelsOfCell;  // picture pixels per cell (the weights' sums)
  void Build(int full, int reduction, int cells) {
    const int pixels = (full + reduction - 1) / reduction;
    first.assign(size_t(pixels) + 1, 0);
    cell.clear();
    weight.clear();
    pixelsOfCell.assign(size_t(cells), 0);
    for (int i = 0; i < pixels; ++i) {
      first[size_t(i)] = int(cell.size());
      for (int x = i * reduction; x < std::min(full, (i + 1) * reduction); ++x) {
        const int c = int(int64_t(x) * cells / full);
        if (cell.size() == size_t(first[size_t(i)]) || cell.back() != c) cell.push_back(c), weight.push_back(0);
        ++weight.back();
        ++pixelsOfCell[size_t(c)];
      }
    }
    first[size_t(pixels)] = int(cell.size());
  }
};

// A row reader and the cells its rows are averaged into. Rows are first
// summed column by column into bands, one per cell row (whole rows of byte
// adds the compiler vectorises), and a band is folded into its cells when it
// is needed for a later cell row. A reduced decode's pixel weighs as the
// block it stands for, so the thumbnail is the area average over the same
// cells as the full decode's. A pixel with alpha counts as composited over
// white, a x c + (255 - a) x 255 over 255, summed as the two sums of a x c
// and of a, so that nothing per pixel divides.
struct ThumbnailJob::Rows {
  std::unique_ptr<std::FILE, FileCloser> file;
  std::unique_ptr<RowSource> source;
  QSize size;
  int samples = 3;             // per row pixel: colours, then alpha
  std::vector<uint64_t> sums;  // per cell, `samples` sums
  CellSpans columns, rows;
  // Bands in turn: a row reaches at most `reduction + 1` cell rows.
  struct Band {
    std::vector<uint32_t> sums;  // per row pixel, `samples` sums
    int cellRow = -1;
    int weight = 0;  // rows added, by their weights
  };
  std::vector<Band> bands;
  std::vector<uint8_t> piece;  // kRowsPerPiece rows
  int y = 0;                   // next row of the reader

  // A band is folded in before its sums could overflow: a weight of 65536
  // rows of 255 x 255 still fits 32 bits.
  static constexpr int kMaxBandWeight = 65536;

  void Prepare(int side) {
    const int reduction = source->Reduction();
    size = FittedSize(source->FullWidth(), source->FullHeight(), side);
    samples = source->BytesPerPixel();
    sums.assign(size_t(size.width()) * size.height() * size_t(samples), 0);
    columns.Build(source->FullWidth(), reduction, size.width());
    rows.Build(source->FullHeight(), reduction, size.height());
    bands.assign(size_t(reduction) + 1, Band{});
    for (Band& b : bands) b.sums.assign(size_t(source->Width()) * size_t(samples), 0);
    piece.resize(size_t(source->Width()) * size_t(samples) * kRowsPerPiece);
  }
  void Fold(Band& band) {
    if (band.weight == 0) return;
    const int n = samples;
    uint64_t* cells = sums.data() + size_t(band.cellRow) * size_t(size.width()) * size_t(n);
    const uint32_t* b = band.sums.data();
    for (int i = 0; i < source->Width(); ++i, b += n)
      for (int at = columns.first[size_t(i)]; at < columns.first[size_t(i) + 1]; ++at) {
        uint64_t* cell = cells + size_t(columns.cell[size_t(at)]) * size_t(n);
        const uint64_t wt = uint64_t(columns.weight[size_t(at)]);
        for (int k = 0; k < n; ++k) cell[k] += wt * b[k];
      }
    std::fill(band.sums.begin(), band.sums.end(), 0u);
    band.weight = 0;
  }
  Band& BandOf(int cellRow, int weight) {
    Band& band = bands[size_t(cellRow) % bands.size()];
    if (band.cellRow != cellRow || band.weight + weight > kMaxBandWeight) Fold(band);
    band.cellRow = cellRow;
    band.weight += weight;
    return band;
  }
  void Add(const uint8_t* row) {
    const int w = source->Width();
    for (int at = rows.first[size_t(y)]; at < rows.first[size_t(y) + 1]; ++at) {
      const uint32_t wt = uint32_t(rows.weight[size_t(at)]);
      uint32_t* b = BandOf(rows.cell[size_t(at)], int(wt)).sums.data();
      const uint8_t* p = row;
      if (!source->Alpha()) {
        const size_t count = size_t(w) * size_t(samples);
        if (wt == 1) {
          for (size_t i = 0; i < count; ++i) b[i] += p[i];
        } else {
          for (size_t i = 0; i < count; ++i) b[i] += p[i] * wt;
        }
      } else if (samples == 2) {
        for (int x = 0; x < w; ++x, p += 2, b += 2) b[0] += uint32_t(p[0]) * p[1] * wt, b[1] += p[1] * wt;
      } else {
        for (int x = 0; x < w; ++x, p += 4, b += 4) {
          const uint32_t a = p[3];
          b[0] += p[0] * a * wt, b[1] += p[1] * a * wt, b[2] += p[2] * a * wt, b[3] += a * wt;
        }
      }
    }
    ++y;
  }
  QImage Image() {
    for (Band& band : bands) Fold(band);
    QImage out(size, QImage::Format_RGB888);
    const int colours = source->Colours(), n = samples;
    const bool alpha = source->Alpha(), bgr = source->Bgr() && colours == 3;
    for (int ty = 0; ty < size.height(); ++ty) {
      uint8_t* p = out.scanLine(ty);
      for (int tx = 0; tx < size.width(); ++tx, p += 3) {
        const uint64_t* s = sums.data() + (size_t(ty) * size.width() + size_t(tx)) * size_t(n);
        const uint64_t count =
            std::max<uint64_t>(1, uint64_t(columns.pixelsOfCell[size_t(tx)]) * uint64_t(rows.pixelsOfCell[size_t(ty)]));
        uint8_t v[3];
        for (int c = 0; c < colours; ++c) {
          if (!alpha) {
            v[c] = uint8_t((s[c] + count / 2) / count);
          } else {
            // (sum of a x c + 255 x (255 x count - sum of a)) / (255 x count), rounded.
            const uint64_t whole = 255 * count;
            v[c] = uint8_t((s[c] + 255 * (whole - s[colours]) + whole / 2) / whole);
          }
        }
        if (colours == 1) v[1] = v[2] = v[0];
        p[0] = v[bgr ? 2 : 0], p[1] = v[1], p[2] = v[bgr ? 0 : 2];
      }
    }
    return out;
  }
};

ThumbnailJob::ThumbnailJob(const std::string& path, int side) : path_(path), side_(std::max(1, side)) {}

ThumbnailJob::~ThumbnailJob() = default;

void ThumbnailJob::Finish(QImage image) {
  rows_.reset();
  result_ = std::move(image);
  state_ = result_.isNull() ? State::Failed : State::Done;
}

void ThumbnailJob::Fail(std::string why) {
  // why may belong to the reader that goes next.
  error_ = std::move(why);
  rows_.reset();
  state_ = State::Failed;
}

bool ThumbnailJob::Start() {
  started_ = true;
  const Format format = DetectFormat(path_, false);
  if (format == Format::Unknown) {
    Fail("not a picture");
    return false;
  }
  // A video's first frame would need the video decoder: no thumbnail.
  if (format == Format::Avi) {
    Fail("video");
    return false;
  }
  if (format == Format::Jpeg || format == Format::Png) {
    auto rows = std::make_unique<Rows>();
    std::string why;
    int64_t size = 0;
    rows->file.reset(regularfile::OpenStream(path_, &why, &size));
    if (rows->file) {
      rows->source = format == Format::Jpeg
                         ? OpenJpegRows(rows->file.get(), size, side_, kThumbnailMaxPixels, &why)
                         : OpenPngRows(rows->file.get(), size, kThumbnailMaxPixels, &why);
      if (rows->source) {
        rows->Prepare(side_);
        rows_ = std::move(rows);
        return true;
      }
    }
    // A layout that cannot give rows early (progressive, interlaced) is read
    // whole below, within the one-step size; so is a damaged file, which
    // fails there too.
  }
  Plane::PixelLimit limit(kThumbnailOneStepPixels);
  LoadResult r = LoadImageFile(path_);
  if (!r.image) {
    Fail(r.error);
    return false;
  }
  const QSize size = FittedSize(r.image->Width(), r.image->Height(), side_);
  Finish(r.image->View()
             .mirrored(false, true)
             .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
             .convertToFormat(QImage::Format_RGB888));
  return false;
}

ThumbnailJob::State ThumbnailJob::Step(int budgetMs) {
  if (state_ != State::Working) return state_;
  const auto start = std::chrono::steady_clock::now();
  if (!started_ && !Start()) return state_;
  Rows& r = *rows_;
  const size_t stride = size_t(r.source->Width()) * size_t(r.samples);
  do {
    const int got = r.source->ReadRows(r.piece.data(), stride, kRowsPerPiece);
    if (got < 0) {
      Fail(r.source->Error());
      return state_;
    }
    for (int i = 0; i < got; ++i) r.Add(r.piece.data() + size_t(i) * stride);
    if (got == 0 || r.y >= r.source->Height()) {
      if (r.y < r.source->Height()) {
        Fail("data ends early");
        return state_;
      }
      Finish(r.Image());
      return state_;
    }
  } while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(budgetMs));
  return state_;
}

QImage LoadThumbnail(const std::string& path, int side) {
  ThumbnailJob job(path, side);
  while (job.Step(1000) == ThumbnailJob::State::Working) {
  }
  return job.Result();
}

}  // namespace imagefile
