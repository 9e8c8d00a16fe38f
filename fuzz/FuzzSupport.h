// What the fuzzing targets share: the memory budget they run under, the
// application and time limit of the metafile renderer, the input as a file
// with a path, and the check that ends a run.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QGuiApplication>

#include "platform/imagefile/ImageFile.h"
#include "platform/imagefile/Metafile.h"

namespace fuzz {

// Well under the RSS limit of `make fuzz`: a reader that keeps to its budget
// never reaches that limit, so one that reaches it has ignored the budget.
inline constexpr int64_t kBudgetBytes = int64_t(256) << 20;
inline void UseFuzzBudget() { imagefile::SetMemoryBudgetForTesting(kBudgetBytes); }

// Qt's fonts need an application, as the program has one: the texts of a
// metafile are drawn through them, and so are the vector layer's. It lives
// to the end of the run.
inline void UseGuiApplication(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  new QGuiApplication(*argc, *argv);
}

// A metafile's renderer that runs on is ended at its time limit, as in the
// program; here the limit stays under the time-out of one input. Targets
// that reach the renderer take the application above as well.
inline constexpr int kRenderTimeLimitMs = 2000;
inline void UseMetafileRenderer(int* argc, char*** argv) {
  UseGuiApplication(argc, argv);
  imagefile::metafile::SetRenderTimeLimitForTesting(kRenderTimeLimitMs);
}

// Ends the run with a crash libFuzzer records when a contract is broken.
inline void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// A file in memory with a path the readers open like any other; each Write
// replaces its content.
class MemoryFile {
public:
  explicit MemoryFile(const char* name) : fd_(memfd_create(name, MFD_CLOEXEC)) {
    Require(fd_ >= 0, "memfd_create");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  bool Write(const void* data, size_t size) {
    return ftruncate(fd_, 0) == 0 && pwrite(fd_, data, size, 0) == ssize_t(size);
  }
  const std::string& Path() const { return path_; }
  // The file emptied and open for writing and reading back (null on failure).
  std::FILE* Reopen() {
    // The copy shares the file offset, which the last use left at its end.
    if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0) return nullptr;
    const int copy = dup(fd_);
    std::FILE* f = copy >= 0 ? fdopen(copy, "w+b") : nullptr;
    if (!f && copy >= 0) close(copy);
    return f;
  }

private:
  int fd_;
  std::string path_;
};

}  // namespace fuzz
