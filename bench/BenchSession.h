// A main window after its set-up with one blank page, offscreen, for the
// benchmarks that drive the program's own commands.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <opencv2/core/utility.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include "shell/SDIMain.h"

// A photograph-like picture: smooth gradients with noise of the given range,
// so codecs and rank filters have real work.
inline void FillPhotoLike(Plane& img, uint32_t seed, int noise) {
  std::mt19937 rng(seed);
  for (int y = 0; y < img.Height(); ++y) {
    uint8_t* row = img.Row(y);
    for (int x = 0; x < img.Width(); ++x) {
      const int n = int(rng() % uint32_t(noise));
      row[3 * x] = uint8_t((x / 16 + n) & 255);
      row[3 * x + 1] = uint8_t((y / 12 + n) & 255);
      row[3 * x + 2] = uint8_t(((x + y) / 28 + n) & 255);
    }
  }
}

// A mouse path: a wave across a picture of the given size with points
// `spacing` apart, from `margin` to width - margin.
struct PathPoint {
  int x, y;
};
inline std::vector<PathPoint> WavePath(int width, int height, int margin, int spacing) {
  std::vector<PathPoint> p;
  for (double x = margin; x < width - margin; x += spacing)
    p.push_back({int(x), int(height / 2 + 1000 * std::sin(x / 400.0))});
  return p;
}

// work(y0, y1) for bands of `height` rows on OpenCV's threads: a peer's
// single-thread calls (copies, cv::add, cv::filter2D) run on all cores, as
// ours do.
template <class Work>
void InRowBands(int height, Work&& work) {
  cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& r) { work(r.start, r.end); }, height / 64.0);
}

struct BenchSession {
  BenchSession(int width, int height, int maxBuff, int maxStrokes) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Repaints as soon as the event loop runs, not on the next frame's timer:
    // a benchmark's repaint is then the paint itself.
    if (!std::getenv("QT_QPA_UPDATE_IDLE_TIME")) setenv("QT_QPA_UPDATE_IDLE_TIME", "0", 1);
    static int argc = 1;
    static char arg0[] = "bench";
    static char* argv[] = {arg0, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
    form = std::make_unique<TBrevantForm>();
    form->SettingsPath = settingsDir.filePath("settings.ini");
    form->Messages = [](const MessageRequest&) { return MessageAnswer::Ok; };
    form->FormActivate();
    form->NewImageSpec = {0, width, height, 0xFFFFFF};
    form->UndoSpec.MaxBuff = maxBuff;
    form->UndoSpec.MaxStrokes = maxStrokes;
    form->NewImagePage("Untitled1.bmp", true);
  }
  // The page's picture made photograph-like and committed, raw undo
  // snapshots, every channel and no restriction: the state the whole-image
  // applies are measured from. Returns the picture.
  Plane* PhotoLikePage(uint32_t seed) {
    Plane* img = form->CurrentDoc.ImageBmp;
    FillPhotoLike(*img, seed, 16);
    form->CommitImage();
    form->UndoSpec.BufferType = 0;
    form->ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
    form->RestrictSpec = RestrictSpecStru{};
    return img;
  }
  // Sessions live in function statics and go at exit, after statics of the
  // Gui module that the application's post routines still reach: the window
  // goes, the application object is left to the end of the process.
  ~BenchSession() {
    form.reset();
    (void)app.release();
  }
  QTemporaryDir settingsDir;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<TBrevantForm> form;
};

// Two pieces of work timed in turns, `rounds` times each, so that the
// machine's moods fall on both alike: the best time of each, in ms.
struct BestTimes {
  double ours = 0, peer = 0;
};
// One run of `work`, in milliseconds.
template <class Work>
double TimeMs(Work&& work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

template <class Ours, class Peer>
BestTimes BestOfInterleaved(int rounds, Ours&& ours, Peer&& peer) {
  BestTimes best{1e300, 1e300};
  for (int i = 0; i < rounds; ++i) {
    best.ours = std::min(best.ours, TimeMs(ours));
    best.peer = std::min(best.peer, TimeMs(peer));
  }
  return best;
}

// A benchmark's rounds as one interleaved pair each, `setUp` run untimed
// before each (for work that changes what the next round starts from): the
// best of ours and of the peer, and their ratio, as the benchmark's counters.
template <class State, class SetUp, class Ours, class Peer>
void ReportInterleavedSetUp(State& state, SetUp&& setUp, Ours&& ours, Peer&& peer) {
  BestTimes best{1e300, 1e300};
  for (auto _ : state) {
    setUp();
    const BestTimes round = BestOfInterleaved(1, ours, peer);
    best.ours = std::min(best.ours, round.ours);
    best.peer = std::min(best.peer, round.peer);
  }
  state.counters["ours_ms"] = best.ours;
  state.counters["peer_ms"] = best.peer;
  state.counters["ratio"] = best.ours / best.peer;
}

template <class State, class Ours, class Peer>
void ReportInterleaved(State& state, Ours&& ours, Peer&& peer) {
  ReportInterleavedSetUp(state, [] {}, ours, peer);
}

// As ReportInterleaved, `rounds` rounds in one iteration, with untimed
// preparation before each side: readyOurs before ours, readyPeer before the
// peer (a picture put back, a drag begun).
template <class State, class ReadyOurs, class Ours, class ReadyPeer, class Peer>
void ReportInterleavedAfter(State& state, int rounds, ReadyOurs&& readyOurs, Ours&& ours, ReadyPeer&& readyPeer,
                            Peer&& peer) {
  BestTimes best{1e300, 1e300};
  for (auto _ : state)
    for (int i = 0; i < rounds; ++i) {
      readyOurs();
      best.ours = std::min(best.ours, TimeMs(ours));
      readyPeer();
      best.peer = std::min(best.peer, TimeMs(peer));
    }
  state.counters["ours_ms"] = best.ours;
  state.counters["peer_ms"] = best.peer;
  state.counters["ratio"] = best.ours / best.peer;
}

// For a pair whose "peer" does not do the same work and stands beside ours
// only for scale: its time and ratio move to names that claim no pairing
// (`<name>_ms`, `beside_<name>`), and the label says why.
template <class State>
void MarkPeerForScaleOnly(State& state, const std::string& name, const std::string& label) {
  state.counters[name + "_ms"] = state.counters["peer_ms"];
  state.counters["beside_" + name] = state.counters["ratio"];
  state.counters.erase("peer_ms");
  state.counters.erase("ratio");
  state.SetLabel(label + " (" + name + " for scale only: not the same work)");
}

// The paint events a widget gets while Flush runs: how many, and the
// viewport pixels they covered.
class PaintMeter : public QObject {
public:
  explicit PaintMeter(QWidget* w) : widget_(w) { w->installEventFilter(this); }
  ~PaintMeter() override { widget_->removeEventFilter(this); }
  // Runs the event loop until the widget has painted what is pending (at
  // most a second).
  void Flush() {
    const int64_t before = Events;
    counting_ = true;
    QElapsedTimer t;
    t.start();
    do QCoreApplication::processEvents();
    while (Events == before && t.elapsed() < 1000);
    counting_ = false;
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (counting_ && o == widget_ && e->type() == QEvent::Paint) {
      ++Events;
      for (const QRect& r : static_cast<QPaintEvent*>(e)->region()) Pixels += int64_t(r.width()) * r.height();
    }
    return false;
  }
  int64_t Events = 0, Pixels = 0;

private:
  QWidget* widget_;
  bool counting_ = false;
};
