// Which files are pictures, and their thumbnails decoded a piece at a time,
// for a browser that reads every file of an arbitrary folder on worker
// threads while the window goes on serving the user.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QImage>

#include "platform/imagefile/ImageFile.h"

namespace imagefile {

// One file's thumbnail, decoded over as many steps as it needs, its rows
// averaged into the thumbnail's cells as they come so that the whole
// picture is never held: JPEGs at a reduced scale (progressive ones
// through their scans first), PNGs row by row (an interlaced one pass by
// pass; where the memory allows, the first step inflates all of a plain
// PNG's pixel data at once), metafiles drawn at the thumbnail's size, the
// other formats through their readers' rows in one step. Every read goes
// through the checked readers: a truncated, malformed or oversized file
// ends Failed, never with a crash or a large allocation. The memory a read
// holds is taken from what all the thumbnails made at the same time share,
// the memory budget: a read waits while others hold it, and a picture
// whose thumbnail alone would pass the budget gets none.
class ThumbnailJob {
public:
  enum class State { Working, Done, Failed };
  // side: the thumbnail fits a side x side box. stop, when given, is asked
  // again and again while a read runs or waits for memory: true gives the
  // read up, and the job ends Failed.
  ThumbnailJob(const std::string& path, int side, std::function<bool()> stop = {});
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
  class Memory;
  struct Rows;
  bool Start();
  void Finish(QImage image);
  void Fail(std::string why);
  std::string path_;
  int side_;
  std::function<bool()> stop_;
  State state_ = State::Working;
  bool started_ = false;
  std::unique_ptr<Memory> memory_;
  std::unique_ptr<Rows> rows_;
  QImage result_;
  std::string error_;
};

// The thumbnail of a file at once (steps until done); null when it fails.
QImage LoadThumbnail(const std::string& path, int side);

}  // namespace imagefile
