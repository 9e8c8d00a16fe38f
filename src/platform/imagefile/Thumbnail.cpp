// Thumbnails a piece at a time: rows come from a row reader where the format
// has one and are averaged into the thumbnail's cells as they arrive, so the
// whole picture never sits in memory; other formats decode whole, small.
#include "platform/imagefile/Thumbnail.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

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

// A row reader and the cells its rows are averaged into.
struct ThumbnailJob::Rows {
  std::unique_ptr<std::FILE, FileCloser> file;
  std::unique_ptr<RowSource> source;
  QSize size;
  std::vector<uint64_t> sums;     // per cell, B, G, R
  std::vector<uint32_t> counts;   // per cell
  std::vector<int> cellOfColumn;  // source column -> thumbnail column
  std::vector<uint8_t> piece;     // kRowsPerPiece source rows
  int y = 0;                      // next source row

  void Prepare(int side) {
    const int w = source->Width();
    size = FittedSize(w, source->Height(), side);
    sums.assign(size_t(size.width()) * size.height() * 3, 0);
    counts.assign(size_t(size.width()) * size.height(), 0);
    cellOfColumn.resize(size_t(w));
    for (int x = 0; x < w; ++x) cellOfColumn[size_t(x)] = int(int64_t(x) * size.width() / w);
    piece.resize(size_t(w) * 3 * kRowsPerPiece);
  }
  void Add(const uint8_t* row) {
    const int h = source->Height();
    const size_t cellRow = size_t(int64_t(y) * size.height() / h) * size_t(size.width());
    uint64_t* s = sums.data() + cellRow * 3;
    uint32_t* n = counts.data() + cellRow;
    const int w = source->Width();
    for (int x = 0; x < w; ++x, row += 3) {
      const int c = cellOfColumn[size_t(x)];
      s[3 * c] += row[0], s[3 * c + 1] += row[1], s[3 * c + 2] += row[2];
      ++n[c];
    }
    ++y;
  }
  QImage Image() const {
    QImage out(size, QImage::Format_RGB888);
    for (int ty = 0; ty < size.height(); ++ty) {
      uint8_t* p = out.scanLine(ty);
      for (int tx = 0; tx < size.width(); ++tx, p += 3) {
        const size_t cell = size_t(ty) * size.width() + tx;
        const uint64_t n = std::max<uint32_t>(counts[cell], 1);
        for (int c = 0; c < 3; ++c) p[2 - c] = uint8_t((sums[cell * 3 + c] + n / 2) / n);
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
    rows->file.reset(std::fopen(path_.c_str(), "rb"));
    struct stat st;
    if (rows->file && fstat(fileno(rows->file.get()), &st) == 0 && S_ISREG(st.st_mode)) {
      std::string why;
      rows->source = format == Format::Jpeg
                         ? OpenJpegRows(rows->file.get(), st.st_size, side_, kThumbnailMaxPixels, &why)
                         : OpenPngRows(rows->file.get(), st.st_size, kThumbnailMaxPixels, &why);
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
  const size_t stride = size_t(r.source->Width()) * 3;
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
