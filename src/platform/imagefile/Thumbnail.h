// Which files are pictures, and their thumbnails decoded a piece at a time,
// for a browser that reads every file of an arbitrary folder on the one
// thread that also serves the window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QImage>

#include "platform/imagefile/ImageFile.h"

namespace imagefile {

// Pictures larger than this get no thumbnail.
inline constexpr int64_t kThumbnailMaxPixels = 50'000'000;
// Formats that cannot give their rows a few at a time are decoded whole in
// one step, and only up to this size, so that no step takes long.
inline constexpr int64_t kThumbnailOneStepPixels = 4'000'000;

// One file's thumbnail, decoded over as many steps as it needs: JPEGs at a
// reduced scale and plain PNGs row by row (where the memory budget holds
// their rows, the first step inflates all of a PNG's pixel data at once),
// other formats whole. Every read
// goes through the checked readers: a truncated, malformed or oversized
// file ends Failed, never with a crash or a large allocation.
class ThumbnailJob {
public:
  enum class State { Working, Done, Failed };
  // side: the thumbnail fits a side x side box.
  ThumbnailJob(const std::string& path, int side);
  ~ThumbnailJob();
  ThumbnailJob(const ThumbnailJob&) = delete;
  ThumbnailJob& operator=(const ThumbnailJob&) = delete;

  // Decodes for about budgetMs milliseconds at most (one piece at least).
  State Step(int budgetMs);
  State Current() const { return state_; }
  // The thumbnail (RGB888, top-down) once Done; null otherwise.
  const QImage& Result() const { return result_; }
  const std::string& Error() const { return error_; }

private:
  struct Rows;
  bool Start();
  void Finish(QImage image);
  void Fail(std::string why);
  std::string path_;
  int side_;
  State state_ = State::Working;
  bool started_ = false;
  std::unique_ptr<Rows> rows_;
  QImage result_;
  std::string error_;
};

// The thumbnail of a file at once (steps until done); null when it fails.
QImage LoadThumbnail(const std::string& path, int side);

}  // namespace imagefile
