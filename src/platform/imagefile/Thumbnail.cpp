// Thumbnails a piece at a time: rows come from a row reader where the format
// has one, else from the format's reader writing row by row, and are
// averaged into the thumbnail's cells as they arrive, so the whole picture
// never sits in memory.
#include "platform/imagefile/Thumbnail.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/imagefile/Codec.h"

namespace imagefile {
namespace {

// Rows asked of a reader between two looks at the clock.
constexpr int kRowsPerPiece = 8;

// The size of a w x h picture fitted into a side x side box, never enlarged.
QSize FittedSize(int w, int h, int side) {
  if (w <= side && h <= side) return {w, h};
  const double k = double(side) / std::max(w, h);
  return {std::max(1, int(w * k + 0.5)), std::max(1, int(h * k + 0.5))};
}

// What the thumbnails being made at the same time hold, all together.
struct SharedMemory {
  std::mutex mutex;
  std::condition_variable freed;
  int64_t held = 0;
};
SharedMemory& Shared() {
  static SharedMemory shared;
  return shared;
}

// Which thumbnail cells a pixel of a grid over the picture falls in, and for
// how many of the picture's pixels: picture column x belongs to thumbnail
// column x * cells / full, and grid pixel i stands for picture columns
// start + i * step up to `block` of them. Pixel i's cells are
// cell[first[i]..first[i+1]) with their weights.
struct CellSpans {
  std::vector<int> first, cell, weight;
  void Build(int full, int start, int step, int block, int count, int cells) {
    first.assign(size_t(count) + 1, 0);
    cell.clear();
    weight.clear();
    for (int i = 0; i < count; ++i) {
      first[size_t(i)] = int(cell.size());
      const int64_t from = int64_t(start) + int64_t(i) * step;
      for (int64_t x = from; x < std::min<int64_t>(full, from + block); ++x) {
        const int c = int(x * cells / full);
        if (cell.size() == size_t(first[size_t(i)]) || cell.back() != c) cell.push_back(c), weight.push_back(0);
        ++weight.back();
      }
    }
    first[size_t(count)] = int(cell.size());
  }
};

// Picture pixels per cell along one side.
std::vector<int> PixelsOfCells(int full, int cells) {
  std::vector<int> n(size_t(cells), 0);
  for (int x = 0; x < full; ++x) ++n[size_t(int64_t(x) * cells / full)];
  return n;
}

// The thumbnail's cells and the sums of the picture's pixels in each. Rows
// come as grids over the picture (the picture itself, a reduced decode, an
// interlaced pass) and are first summed column by column into bands, one
// per cell row (whole rows of byte adds the compiler vectorises); a band is
// folded into its cells when its place is wanted for another cell row. A
// grid pixel weighs as the block of the picture it stands for, so the
// thumbnail is the area average over the same cells as the full decode's.
// A pixel with alpha counts as composited over white, a x c + (255 - a) x
// 255 over 255, summed as the two sums of a x c and of a, so that nothing
// per pixel divides.
class Cells {
public:
  // Rows of `samples` bytes a pixel: `colours` of them (B, G, R when bgr),
  // then alpha when there is one.
  Cells(QSize full, int side, int colours, bool alpha, bool bgr)
      : full_(full), size_(FittedSize(full.width(), full.height(), side)), colours_(colours), alpha_(alpha),
        bgr_(bgr), samples_(colours + (alpha ? 1 : 0)),
        sums_(size_t(size_.width()) * size_t(size_.height()) * size_t(samples_), 0),
        columnPixels_(PixelsOfCells(full.width(), size_.width())),
        rowPixels_(PixelsOfCells(full.height(), size_.height())) {}

  // The memory the cells of a side x side thumbnail take for a grid `width`
  // pixels wide: the sums, the bands and the spans.
  static int64_t Bytes(int side, int width, int block, int samples) {
    return int64_t(side) * side * samples * int64_t(sizeof(uint64_t)) +
           int64_t(width) * samples * int64_t(sizeof(uint32_t)) * (block + 1) + int64_t(width) * 3 * int64_t(sizeof(int));
  }

  // The grid the next rows come in: width x height pixels, pixel i of row j
  // standing for the block x block picture pixels from column x0 + i x dx,
  // row y0 + j x dy.
  void Grid(int width, int height, int x0, int dx, int y0, int dy, int block) {
    for (Band& b : bands_) Fold(b);
    width_ = width;
    columns_.Build(full_.width(), x0, dx, block, width, size_.width());
    rows_.Build(full_.height(), y0, dy, block, height, size_.height());
    // A grid row reaches at most `block + 1` cell rows.
    bands_.assign(size_t(block) + 1, Band{});
    for (Band& b : bands_) b.sums.assign(size_t(width) * size_t(samples_), 0);
  }

  // Row j of the grid.
  void Add(int j, const uint8_t* row) {
    const int w = width_;
    for (int at = rows_.first[size_t(j)]; at < rows_.first[size_t(j) + 1]; ++at) {
      const uint32_t wt = uint32_t(rows_.weight[size_t(at)]);
      uint32_t* b = BandOf(rows_.cell[size_t(at)], int(wt)).sums.data();
      const uint8_t* p = row;
      if (!alpha_) {
        const size_t count = size_t(w) * size_t(samples_);
        if (wt == 1) {
          for (size_t i = 0; i < count; ++i) b[i] += p[i];
        } else {
          for (size_t i = 0; i < count; ++i) b[i] += p[i] * wt;
        }
      } else if (samples_ == 2) {
        for (int x = 0; x < w; ++x, p += 2, b += 2) b[0] += uint32_t(p[0]) * p[1] * wt, b[1] += p[1] * wt;
      } else {
        for (int x = 0; x < w; ++x, p += 4, b += 4) {
          const uint32_t a = p[3];
          b[0] += p[0] * a * wt, b[1] += p[1] * a * wt, b[2] += p[2] * a * wt, b[3] += a * wt;
        }
      }
    }
  }

  QImage Image() {
    for (Band& band : bands_) Fold(band);
    QImage out(size_, QImage::Format_RGB888);
    const int n = samples_;
    const bool bgr = bgr_ && colours_ == 3;
    for (int ty = 0; ty < size_.height(); ++ty) {
      uint8_t* p = out.scanLine(ty);
      for (int tx = 0; tx < size_.width(); ++tx, p += 3) {
        const uint64_t* s = sums_.data() + (size_t(ty) * size_.width() + size_t(tx)) * size_t(n);
        const uint64_t count =
            std::max<uint64_t>(1, uint64_t(columnPixels_[size_t(tx)]) * uint64_t(rowPixels_[size_t(ty)]));
        uint8_t v[3] = {};
        for (int c = 0; c < colours_; ++c) {
          if (!alpha_) {
            v[c] = uint8_t((s[c] + count / 2) / count);
          } else {
            // (sum of a x c + 255 x (255 x count - sum of a)) / (255 x count), rounded.
            const uint64_t whole = 255 * count;
            v[c] = uint8_t((s[c] + 255 * (whole - s[colours_]) + whole / 2) / whole);
          }
        }
        if (colours_ == 1) v[1] = v[2] = v[0];
        p[0] = v[bgr ? 2 : 0], p[1] = v[1], p[2] = v[bgr ? 0 : 2];
      }
    }
    return out;
  }

private:
  // A band is folded in before its sums could overflow: a weight of 65536
  // rows of 255 x 255 still fits 32 bits.
  static constexpr int kMaxBandWeight = 65536;
  struct Band {
    std::vector<uint32_t> sums;  // per grid pixel, `samples` sums
    int cellRow = -1;
    int weight = 0;  // rows added, by their weights
  };
  void Fold(Band& band) {
    if (band.weight == 0) return;
    const int n = samples_;
    uint64_t* cells = sums_.data() + size_t(band.cellRow) * size_t(size_.width()) * size_t(n);
    const uint32_t* b = band.sums.data();
    for (int i = 0; i < width_; ++i, b += n)
      for (int at = columns_.first[size_t(i)]; at < columns_.first[size_t(i) + 1]; ++at) {
        uint64_t* cell = cells + size_t(columns_.cell[size_t(at)]) * size_t(n);
        const uint64_t wt = uint64_t(columns_.weight[size_t(at)]);
        for (int k = 0; k < n; ++k) cell[k] += wt * b[k];
      }
    std::fill(band.sums.begin(), band.sums.end(), 0u);
    band.weight = 0;
  }
  // Rows may come in any order: a band serves the cell rows that share its
  // place in turn.
  Band& BandOf(int cellRow, int weight) {
    Band& band = bands_[size_t(cellRow) % bands_.size()];
    if (band.cellRow != cellRow || band.weight + weight > kMaxBandWeight) Fold(band);
    band.cellRow = cellRow;
    band.weight += weight;
    return band;
  }
  QSize full_, size_;
  int colours_;
  bool alpha_, bgr_;
  int samples_;
  std::vector<uint64_t> sums_;  // per cell, `samples` sums
  std::vector<int> columnPixels_, rowPixels_;
  int width_ = 0;
  CellSpans columns_, rows_;
  std::vector<Band> bands_;
};

// The rows a format's reader writes, a few held at once as the reader asks
// (the rows of a band of tiles) and averaged into the cells when it moves
// on. A row it never writes counts as black, as in a new plane.
class CellsTarget final : public PictureTarget {
public:
  CellsTarget(int side, MemoryGrant& memory, const std::function<bool()>& stop)
      : side_(side), memory_(memory), stop_(stop) {}

  bool HoldsPicture() const override { return false; }

  const char* Begin(int64_t width, int64_t height, int64_t workBytes, int rowsAtOnce) override {
    if (!Plane::SizeAllowed(int(std::min<int64_t>(width, INT32_MAX)), int(std::min<int64_t>(height, INT32_MAX))))
      return "image size refused";
    width_ = int(width), height_ = int(height);
    rowBytes_ = size_t(width) * 3;
    window_ = std::clamp(rowsAtOnce, 1, height_);
    const int64_t own = int64_t(rowBytes_) * window_ + Cells::Bytes(side_, width_, 1, 3);
    if (!memory_.Take(std::max<int64_t>(workBytes, 0) + own, true))
      return "the picture needs more memory than the budget allows";
    cells_ = std::make_unique<Cells>(QSize(width_, height_), side_, 3, false, true);
    cells_->Grid(width_, height_, 0, 1, 0, 1, 1);
    rows_.assign(rowBytes_ * size_t(window_), 0);
    held_.assign(size_t(window_), -1);
    return nullptr;
  }

  uint8_t* Row(int y) override {
    if (!cells_ || y < 0 || y >= height_ || (stop_ && stop_())) return nullptr;
    const size_t slot = size_t(y % window_);
    uint8_t* row = rows_.data() + slot * rowBytes_;
    if (held_[slot] != y) {
      if (held_[slot] >= 0) cells_->Add(held_[slot], row);
      std::memset(row, 0, rowBytes_);
      held_[slot] = y;
    }
    return row;
  }

  QImage Image() {
    for (size_t slot = 0; slot < held_.size(); ++slot)
      if (held_[slot] >= 0) cells_->Add(held_[slot], rows_.data() + slot * rowBytes_);
    held_.clear();
    return cells_->Image();
  }

private:
  int side_;
  MemoryGrant& memory_;
  const std::function<bool()>& stop_;
  int width_ = 0, height_ = 0, window_ = 1;
  size_t rowBytes_ = 0;
  std::unique_ptr<Cells> cells_;
  std::vector<uint8_t> rows_;  // `window_` rows
  std::vector<int> held_;      // the picture row in each, -1 for none
};

}  // namespace

// A job's share of the memory all thumbnails hold together, given back when
// the job ends.
class ThumbnailJob::Memory final : public MemoryGrant {
public:
  explicit Memory(const std::function<bool()>& stop) : stop_(stop) {}
  ~Memory() override { Release(); }

  bool Take(int64_t bytes, bool wait) override {
    if (bytes <= held_) return true;
    if (!FitsMemoryBudget(bytes)) return false;
    SharedMemory& shared = Shared();
    std::unique_lock<std::mutex> lock(shared.mutex);
    // A job that holds some memory never waits for more: two of them could
    // wait for each other for ever. One that holds none waits for the
    // others to end.
    while (shared.held + bytes - held_ > MemoryBudget()) {
      if (!wait || held_ > 0 || (stop_ && stop_())) return false;
      shared.freed.wait_for(lock, std::chrono::milliseconds(20));
    }
    shared.held += bytes - held_;
    held_ = bytes;
    return true;
  }

  void Release() {
    if (held_ == 0) return;
    SharedMemory& shared = Shared();
    {
      const std::lock_guard<std::mutex> lock(shared.mutex);
      shared.held -= held_;
      held_ = 0;
    }
    shared.freed.notify_all();
  }

private:
  const std::function<bool()>& stop_;
  int64_t held_ = 0;
};

// A row reader and the cells its rows go into.
struct ThumbnailJob::Rows {
  // Declared before the file: closing it still uses the buffer.
  std::unique_ptr<char[]> buffer;
  FilePtr file;
  std::unique_ptr<RowSource> source;
  std::unique_ptr<Cells> cells;
  std::vector<uint8_t> piece;  // kRowsPerPiece rows of the widest pass
  size_t stride = 0;
  int pass = -1;  // of the rows last added
  int row = 0;    // of the pass, next to add

  void Prepare(int side) {
    const RowSource& s = *source;
    cells = std::make_unique<Cells>(QSize(s.FullWidth(), s.FullHeight()), side, s.Colours(), s.Alpha(), s.Bgr());
    stride = size_t((s.FullWidth() + s.Reduction() - 1) / s.Reduction()) * size_t(s.BytesPerPixel());
    piece.resize(stride * kRowsPerPiece);
  }
  // The rows just read, in the pass the reader is in.
  void Add(int got) {
    const RowSource& s = *source;
    if (s.Pass() != pass) {
      cells->Grid(s.Width(), s.Height(), s.FirstColumn(), s.ColumnStep(), s.FirstRow(), s.RowStep(), s.Reduction());
      pass = s.Pass();
      row = 0;
    }
    for (int i = 0; i < got; ++i) cells->Add(row++, piece.data() + size_t(i) * stride);
  }
};

ThumbnailJob::ThumbnailJob(const std::string& path, int side, std::function<bool()> stop)
    : path_(path), side_(std::max(1, side)), stop_(std::move(stop)), memory_(std::make_unique<Memory>(stop_)) {}

ThumbnailJob::~ThumbnailJob() = default;

void ThumbnailJob::Finish(QImage image) {
  rows_.reset();
  memory_->Release();
  result_ = std::move(image);
  state_ = result_.isNull() ? State::Failed : State::Done;
}

void ThumbnailJob::Fail(std::string why) {
  // why may belong to the reader that goes next.
  error_ = std::move(why);
  rows_.reset();
  memory_->Release();
  state_ = State::Failed;
}

bool ThumbnailJob::Start() {
  started_ = true;
  auto rows = std::make_unique<Rows>();
  int64_t size = 0;
  std::string why;
  const Codec* codec = OpenToRead(path_, rows->file, rows->buffer, &size, &why);
  if (!codec) {
    Fail(why);
    return false;
  }
  std::FILE* file = rows->file.get();
  if (codec->format == Format::Jpeg || codec->format == Format::Png) {
    rows->source = codec->format == Format::Jpeg ? OpenJpegRows(file, size, side_, *memory_, &why)
                                                 : OpenPngRows(file, size, *memory_, &why);
    if (!rows->source) {
      Fail(why);
      return false;
    }
    rows->Prepare(side_);
    rows_ = std::move(rows);
    return true;
  }
  LoadResult r;
  if (codec->readRows) {
    CellsTarget cells(side_, *memory_, stop_);
    if (codec->readRows(file, size, cells, r))
      Finish(cells.Image());
    else
      Fail(r.error);
    return false;
  }
  // A metafile is drawn at the thumbnail's size.
  if (codec->readReduced) codec->readReduced(file, size, side_, {}, r);
  if (!r.image) {
    Fail(r.error.empty() ? "cannot read" : r.error);
    return false;
  }
  const Plane& plane = *r.image;
  Cells cells(QSize(plane.Width(), plane.Height()), side_, 3, false, true);
  cells.Grid(plane.Width(), plane.Height(), 0, 1, 0, 1, 1);
  for (int y = 0; y < plane.Height(); ++y) cells.Add(y, plane.PictureRow(y));
  Finish(cells.Image());
  return false;
}

ThumbnailJob::State ThumbnailJob::Step(int budgetMs) {
  if (state_ != State::Working) return state_;
  const auto start = std::chrono::steady_clock::now();
  if (!started_ && !Start()) return state_;
  Rows& r = *rows_;
  do {
    const int got = r.source->ReadRows(r.piece.data(), r.stride, kRowsPerPiece);
    if (got < 0) {
      Fail(r.source->Error());
      return state_;
    }
    if (got > 0) r.Add(got);
    if (r.source->Finished()) {
      Finish(r.cells->Image());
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
