// The command line's picture read ahead, and the start-up marks.
#include "shell/Startup.h"

#include <QApplication>
#include <QEvent>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <unistd.h>

namespace startup {
namespace {

bool On() {
  static const bool on = std::getenv("BREVANT_STARTUP_TIMES") != nullptr;
  return on;
}

// The process's age: its start time is the kernel's, so the marks include
// what runs before main (the loader and the libraries' constructors).
double ProcessAgeMs() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  static const double startMs = [] {
    // Field 22 of /proc/self/stat: the start time in clock ticks (10 ms
    // here) since boot, on the clock CLOCK_BOOTTIME reads.
    unsigned long long ticks = 0;
    if (std::FILE* f = std::fopen("/proc/self/stat", "r")) {
      char buf[1024];
      const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
      std::fclose(f);
      buf[n] = 0;
      const char* p = std::strrchr(buf, ')');
      for (int field = 2; p && *p && field < 22; ++p)
        if (*p == ' ') ++field;
      if (p) ticks = std::strtoull(p, nullptr, 10);
    }
    return double(ticks) * 1000.0 / double(sysconf(_SC_CLK_TCK));
  }();
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6 - startMs;
}

class PaintWatch : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      if (!sawPaint_) {
        sawPaint_ = true;
        Mark("first paint");
      }
      // The picture's own paint: the view's viewport.
      if (watched->parent() && watched->parent()->inherits("PageView")) {
        Mark("first paint of a page");
        deleteLater();
      }
    }
    return QObject::eventFilter(watched, e);
  }

private:
  bool sawPaint_ = false;
};

struct Pending {
  QString path;
  std::future<imagefile::LoadResult> result;
};

Pending& ReadSlot() {
  static Pending slot;
  return slot;
}

}  // namespace

void ReadAhead(const QString& path) {
  ReadSlot() = {path, std::async(std::launch::async, [name = path.toStdString()] {
                  imagefile::LoadResult r = imagefile::LoadImageFile(name);
                  Mark("command-line file read");
                  return r;
                })};
}

std::optional<imagefile::LoadResult> TakeReadAhead(const QString& path) {
  Pending& slot = ReadSlot();
  if (!slot.result.valid() || slot.path != path) return std::nullopt;
  slot.path.clear();
  return slot.result.get();
}

void Mark(const char* what) {
  if (On()) std::fprintf(stderr, "startup %8.1f ms  %s\n", ProcessAgeMs(), what);
}

void WatchPaints(QApplication& app) {
  if (On()) app.installEventFilter(new PaintWatch(&app));
}

}  // namespace startup
