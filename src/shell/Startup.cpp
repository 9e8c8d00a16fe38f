// The command line's picture read ahead, and the start-up marks.
#include "shell/Startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

namespace startup {
namespace {

bool On() {
  static const bool on = std::getenv("BREVANT_STARTUP_TIMES") != nullptr;
  return on;
}

// Milliseconds since the first mark (main's first line): what runs before
// main, the loading of the libraries, is seen from outside the process.
double SinceFirstMarkMs() {
  static const QElapsedTimer clock = [] {
    QElapsedTimer c;
    c.start();
    return c;
  }();
  return double(clock.nsecsElapsed()) / 1e6;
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
  // Set when the window gives up waiting: the read's progress asks it.
  std::shared_ptr<std::atomic<bool>> stop;
};

Pending& ReadSlot() {
  static Pending slot;
  return slot;
}

}  // namespace

void ReadAhead(const QString& path) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  ReadSlot() = {path,
                std::async(std::launch::async,
                           [name = path.toStdString(), stop] {
                             imagefile::LoadResult r =
                                 imagefile::LoadImageFile(name, 0, [stop](int, int) { return !stop->load(); });
                             Mark("command-line file read");
                             return r;
                           }),
                stop};
}

std::optional<imagefile::LoadResult> TakeReadAhead(const QString& path, const std::function<bool()>& waiting) {
  Pending& slot = ReadSlot();
  if (!slot.result.valid() || slot.path != path) return std::nullopt;
  slot.path.clear();
  while (slot.result.wait_for(std::chrono::milliseconds(25)) != std::future_status::ready)
    if (waiting && !waiting()) slot.stop->store(true);
  return slot.result.get();
}

void Mark(const char* what) {
  if (On()) std::fprintf(stderr, "startup %8.1f ms  %s\n", SinceFirstMarkMs(), what);
}

void WatchPaints(QApplication& app) {
  if (On()) app.installEventFilter(new PaintWatch(&app));
}

}  // namespace startup
