// Start-up beside mtpaint, whole processes under X (Xvfb when no display is
// set): the time from starting the program until its main window is mapped,
// and until a 12-megapixel PNG given on the command line is named in the
// window's title (each program paints the picture right after). Ours and
// mtpaint alternate, best of the rounds, ratio ours/peer.
// Our own marks (BREVANT_STARTUP_TIMES) tell where our time goes.
// The display's events are watched directly (no polling), so both programs
// are seen the moment the server sees them.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSession.h"
#include "platform/imagefile/ImageFile.h"

extern char** environ;

namespace {

constexpr int kRounds = 5;
constexpr double kTimeoutMs = 30000;

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Watches the display's top-level windows for one that is mapped and whose
// title contains a text.
class Watcher {
public:
  Watcher() {
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
    netName_ = Atom("_NET_WM_NAME");
    utf8_ = Atom("UTF8_STRING");
    xcb_flush(conn_);
    ok_ = true;
  }
  ~Watcher() {
    if (conn_) xcb_disconnect(conn_);
  }
  bool Ok() const { return ok_; }

  // Milliseconds from t0 until a mapped top-level window's title contains
  // text; negative on a timeout.
  double WaitFor(const std::string& text, double t0) {
    std::vector<xcb_window_t> mapped;
    const int fd = xcb_get_file_descriptor(conn_);
    while (NowMs() - t0 < kTimeoutMs) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
        xcb_window_t check = XCB_NONE;
        switch (e->response_type & 0x7f) {
          case XCB_CREATE_NOTIFY: {
            auto* c = reinterpret_cast<xcb_create_notify_event_t*>(e);
            if (c->parent == root_) {
              const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
              xcb_change_window_attributes(conn_, c->window, XCB_CW_EVENT_MASK, &mask);
              xcb_flush(conn_);
            }
            break;
          }
          case XCB_MAP_NOTIFY: {
            auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
            if (m->event == root_) {
              mapped.push_back(m->window);
              check = m->window;
            }
            break;
          }
          case XCB_PROPERTY_NOTIFY: {
            auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
            for (xcb_window_t w : mapped)
              if (w == p->window) check = w;
            break;
          }
          default: break;
        }
        std::free(e);
        if (check != XCB_NONE && Title(check).find(text) != std::string::npos) return NowMs() - t0;
      }
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 20);
    }
    return -1;
  }

  // Forgets what a finished run left in the queue.
  void Drain() {
    xcb_aux_sync();
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) std::free(e);
  }

private:
  void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }
  xcb_atom_t Atom(const char* name) {
    auto* r = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
  }
  std::string Property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    auto* r = xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, name, type, 0, 1024), nullptr);
    std::string s;
    if (r) s.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
    std::free(r);
    return s;
  }
  std::string Title(xcb_window_t w) {
    std::string t = Property(w, netName_, utf8_);
    return t.empty() ? Property(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) : t;
  }
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t netName_ = XCB_NONE, utf8_ = XCB_NONE;
  bool ok_ = false;
};

// Starts a program, waits for its window, ends it; milliseconds or -1.
double Run(Watcher& watch, const std::vector<std::string>& command, const std::string& title) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  watch.Drain();
  const double t0 = NowMs();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  const double ms = watch.WaitFor(title, t0);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return ms;
}

std::string SelfDir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string p(buf, size_t(std::max<ssize_t>(n, 0)));
  return p.substr(0, p.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  // Under Xvfb when there is no display.
  if (!std::getenv("DISPLAY")) {
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                               const_cast<char*>("-screen 0 1920x1080x24")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::printf("startup: no display and no xvfb-run: skipped\n");
    return 0;
  }
  Watcher watch;
  if (!watch.Ok()) {
    std::printf("startup: cannot reach the display: skipped\n");
    return 0;
  }
  // Both start as on a first run: settings in a fresh home of their own.
  QTemporaryDir home;
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit().constData(), 1);
  unsetenv("QT_QPA_PLATFORM");
  // BREVANT_BIN names another build of the program to measure (an older
  // one, for a before-and-after figure).
  const char* bin = std::getenv("BREVANT_BIN");
  const std::string ours = bin ? std::string(bin) : SelfDir() + "/brevant";
  const std::string image = (home.path() + "/photo12mp.png").toStdString();
  {
    auto picture = Plane::Create(4000, 3000, Plane::Rgb24);
    FillPhotoLike(*picture, 11, 24);
    imagefile::FormatParams params;
    params.pngCompression = 6;
    if (!imagefile::SaveImageFile(image, *picture, params, nullptr)) {
      std::printf("startup: the test picture could not be written\n");
      return 1;
    }
  }
  const bool peer = system("command -v mtpaint >/dev/null 2>&1") == 0;
  struct Case {
    const char* name;
    std::vector<std::string> ours, peer;
    std::string oursTitle, peerTitle;
    double goal;
    double bestOurs = 1e30, bestPeer = 1e30;
  } cases[] = {
      {"empty window mapped", {ours}, {"mtpaint"}, "Calvorine_24", "mtPaint", 1.3},
      {"12 MP PNG named in the title", {ours, image}, {"mtpaint", image}, "photo12mp.png", "photo12mp.png", 0.8},
  };
  for (int round = 0; round < kRounds; ++round)
    for (Case& c : cases) {
      const double o = Run(watch, c.ours, c.oursTitle);
      if (o >= 0) c.bestOurs = std::min(c.bestOurs, o);
      const double p = peer ? Run(watch, c.peer, c.peerTitle) : -1;
      if (p >= 0) c.bestPeer = std::min(c.bestPeer, p);
      std::printf("round %d %-30s ours %7.1f ms  mtpaint %7.1f ms\n", round + 1, c.name, o, p);
    }
  std::printf("start-up, best of %d, interleaved:\n", kRounds);
  for (const Case& c : cases) {
    if (c.bestOurs >= 1e30) {
      std::printf("  %-30s ours failed\n", c.name);
      continue;
    }
    if (peer && c.bestPeer < 1e30)
      std::printf("  %-30s ours %7.1f ms  mtpaint %7.1f ms  ratio %.2f (goal: at most %.1f)\n", c.name, c.bestOurs,
                  c.bestPeer, c.bestOurs / c.bestPeer, c.goal);
    else
      std::printf("  %-30s ours %7.1f ms  mtpaint missing\n", c.name, c.bestOurs);
  }
  return 0;
}
