// Windows metafiles, WMF and EMF, read only. Our own code measures the file
// (Metafile.h) and the plane is made, within the size limits and the memory
// budget, before anything is rendered; the libraries then render in a
// child process of this one, which hands its rows back through a pipe
// straight into the plane. The libraries are old parsers: a metafile that
// loops, crashes them or makes them allocate without end ends that process
// alone, at a time limit or a memory limit, and the load fails with
// nothing left behind.
//
// A forked child rather than a helper program: the renderer and its
// result stay in the file layer (no program to find beside the executable,
// the same code in the program, the tests and the fuzzing targets), and the
// child only calls the libraries and writes to its pipe before it ends
// without running any of the parent's exit code.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/AddressSanitizer.h"
#include "platform/imagefile/Codec.h"
#include "platform/imagefile/Metafile.h"

namespace imagefile {
namespace {

const char* const kWmfExtensions[] = {".wmf", nullptr};
const char* const kEmfExtensions[] = {".emf", nullptr};

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A placeable WMF's key, or a plain one's header: memory or disk type,
// nine words long, version 1 or 3.
bool SniffWmf(const uint8_t* h, size_t size) {
  if (size >= 4 && U32(h) == 0x9AC6CDD7) return true;
  return size >= 6 && (U16(h) == 1 || U16(h) == 2) && U16(h + 2) == 9 && (U16(h + 4) == 0x100 || U16(h + 4) == 0x300);
}

// An EMF starts with its header record, which carries the signature " EMF".
bool SniffEmf(const uint8_t* h, size_t size) { return size >= 44 && U32(h) == 1 && U32(h + 40) == 0x464D4520; }

// Beyond its share of the budget the child gets this much for the
// libraries, their fonts and the code they map.
constexpr int64_t kChildOverheadBytes = int64_t(256) << 20;

// How the child tells how it ended, apart from the statuses a sanitizer or
// a fuzzer's crash handler give.
constexpr int kExitFailed = 3, kExitNoMemory = 4;

// How often the waiting parent looks at the child's memory and the
// caller's progress: often enough that the window, which pumps its events
// from the progress, stays smooth.
constexpr int kWatchMs = 25;

constexpr bool kAddressSanitizer = BREVANT_ADDRESS_SANITIZER;

std::atomic<int64_t> memoryForTesting{0};

// The file's `size` bytes; false on a short read.
bool ReadBytes(std::FILE* file, int64_t size, std::vector<uint8_t>& bytes) {
  bytes.resize(size_t(size));
  return std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Field `field` of a process's /proc/PID/statm (0 the address space, 1 the
// resident memory), in bytes; -1 when it cannot be read.
int64_t StatmBytes(const char* statm, int field) {
  char text[128] = {};
  const int fd = open(statm, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  char* at = text;
  long long pages = std::strtoll(at, &at, 10);
  for (int i = 0; i < field; ++i) pages = std::strtoll(at, &at, 10);
  return int64_t(pages) * sysconf(_SC_PAGESIZE);
}

void Silent(QtMsgType, const QMessageLogContext&, const QString&) {}

[[noreturn]] void NoMemory() { _exit(kExitNoMemory); }

// The child: limits on itself, then the rendering into the pipe. Never
// returns.
[[noreturn]] void ChildMain(int out, const uint8_t* data, const metafile::Layout& layout, int width, int height,
                            int64_t memoryBytes, int limitMs) {
  // Ends with the thread that waits for it, whatever becomes of that.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent holds the child's resident memory to memoryBytes; the
  // address space, twice that beyond what is mapped now, stops at once an
  // allocation too large to wait for. Under the address sanitizer the
  // address space is the sanitizer's (it reserves its heap at the start and
  // ends the process when a large block is refused), so the parent's watch
  // is the limit there.
  const int64_t mapped = kAddressSanitizer ? -1 : StatmBytes("/proc/self/statm", 0);
  if (mapped > 0) {
    const rlimit memory{rlim_t(mapped + 2 * memoryBytes), rlim_t(mapped + 2 * memoryBytes)};
    setrlimit(RLIMIT_AS, &memory);
  }
  std::set_new_handler(NoMemory);
  // A second bound on time, should the parent be gone.
  const rlim_t seconds = rlim_t(2 * (limitMs / 1000) + 10);
  const rlimit cpu{seconds, seconds};
  setrlimit(RLIMIT_CPU, &cpu);
  // The parent's descriptors (its display connection, its pipes) are none
  // of the libraries' business.
  if (out > 3) close_range(3, unsigned(out) - 1, 0);
  close_range(unsigned(out) + 1, ~0u, 0);
  // The libraries and Qt's SVG reader warn about what they skip.
  qInstallMessageHandler(Silent);
  // The memory this process has to begin with, which the parent's watch
  // counts from, goes first.
  const int64_t resident = StatmBytes("/proc/self/statm", 1);
  if (!WriteAll(out, reinterpret_cast<const uint8_t*>(&resident), sizeof resident)) _exit(kExitFailed);
  const size_t rowBytes = size_t(width) * 3;
  std::string why;
  const bool ok = metafile::Render(
      data, layout, width, height, [&](const uint8_t* row) { return WriteAll(out, row, rowBytes); }, &why);
  _exit(ok ? 0 : why == metafile::kNoMemory ? kExitNoMemory : kExitFailed);
}

std::string Seconds(int ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
  return text;
}

}  // namespace

namespace metafile {

int64_t RenderMemoryBytes(int width, int height) {
  const int64_t set = memoryForTesting.load();
  if (set > 0) return set;
  return std::max<int64_t>(MemoryBudget() - Plane::BytesFor(width, height), 0) + kChildOverheadBytes;
}

void SetRenderMemoryForTesting(int64_t bytes) { memoryForTesting.store(std::max<int64_t>(bytes, 0)); }

RenderEnd RenderInChild(const uint8_t* data, const Layout& layout, Plane& plane, const ReadProgress& progress,
                        std::string* why) {
  using Clock = std::chrono::steady_clock;
  const int limitMs = RenderTimeLimitMs();
  const int width = plane.Width(), height = plane.Height();
  const int64_t memoryBytes = RenderMemoryBytes(width, height);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    *why = std::string("no pipe: ") + std::strerror(errno);
    return RenderEnd::Failed;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    ChildMain(ends[1], data, layout, width, height, memoryBytes, limitMs);
  }
  close(ends[1]);
  const int in = ends[0];
  if (pid < 0) {
    *why = std::string("no process: ") + std::strerror(errno);
    close(in);
    return RenderEnd::Failed;
  }
  const std::string statm = "/proc/" + std::to_string(pid) + "/statm";
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  const size_t rowBytes = size_t(width) * 3;
  bool late = false, whole = true, stopped = false, greedy = false;
  // What the child has resident when it starts, which it tells first: its
  // memory is what it adds to that. Until it has told, it is held to its
  // allowance over what this process has.
  int64_t residentAtStart = std::max<int64_t>(StatmBytes("/proc/self/statm", 1), 0);
  uint8_t told[sizeof residentAtStart];
  size_t toldBytes = 0;
  int rows = 0;
  size_t got = 0;
  while (rows < height) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      late = true;
      break;
    }
    pollfd ready{in, POLLIN, 0};
    const int polled = poll(&ready, 1, int(std::min<int64_t>(left, kWatchMs)));
    if (polled < 0 && errno != EINTR) {
      whole = false;
      break;
    }
    if (polled > 0) {
      const bool header = toldBytes < sizeof told;
      const ssize_t n = header ? read(in, told + toldBytes, sizeof told - toldBytes)
                               : read(in, plane.PictureRow(rows) + got, rowBytes - got);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        whole = false;
        break;
      }
      if (n > 0 && header && (toldBytes += size_t(n)) == sizeof told) std::memcpy(&residentAtStart, told, sizeof told);
      if (n > 0 && !header && (got += size_t(n)) == rowBytes) got = 0, ++rows;
    }
    if (StatmBytes(statm.c_str(), 1) - residentAtStart > memoryBytes) {
      greedy = true;
      break;
    }
    if (progress && !progress(rows, height)) {
      stopped = true;
      break;
    }
  }
  close(in);
  // Not reaped yet, so the number is still the child's.
  const bool ended = late || greedy || stopped || !whole;
  if (ended) kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  pid_t reaped;
  while ((reaped = wait4(pid, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  if (stopped) {
    *why = "stopped";
    return RenderEnd::Stopped;
  }
  if (late) {
    *why = "the renderer did not finish within " + Seconds(limitMs);
    return RenderEnd::TooSlow;
  }
  const bool exited = reaped == pid && WIFEXITED(status);
  const bool crashed = reaped == pid && ((WIFSIGNALED(status) && !(ended && WTERMSIG(status) == SIGKILL)) ||
                                         (exited && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != kExitFailed &&
                                          WEXITSTATUS(status) != kExitNoMemory));
  // A library that finds no memory may fall over rather than say so; one
  // that fell over with its memory near the limit is taken at its need.
  const bool nearLimit = int64_t(usage.ru_maxrss) * 1024 - residentAtStart >= memoryBytes / 2;
  if (greedy || (exited && WEXITSTATUS(status) == kExitNoMemory) || (crashed && nearLimit)) {
    *why = "the renderer needed more than its " + std::to_string(memoryBytes >> 20) + " MB of memory";
    return RenderEnd::NoMemory;
  }
  if (crashed) {
    *why = WIFSIGNALED(status) ? "the renderer ended by signal " + std::to_string(WTERMSIG(status))
                               : "the renderer ended with status " + std::to_string(WEXITSTATUS(status));
    return RenderEnd::Crashed;
  }
  if (!whole || !exited || WEXITSTATUS(status) != 0) {
    *why = "the renderer could not draw the metafile";
    return RenderEnd::Failed;
  }
  return RenderEnd::Drawn;
}

}  // namespace metafile

namespace {

// Reads a metafile at its own size, or with reduceTo > 0 reduced so that
// its longer side is reduceTo pixels.
void ReadMetafile(std::FILE* file, int64_t fileSize, int reduceTo, const ReadProgress& progress, LoadResult& result) {
  // Neither format addresses more than 4 GiB; the budget is checked below.
  if (fileSize <= 0 || fileSize > int64_t(UINT32_MAX) || !FitsMemoryBudget(fileSize)) {
    result.error = "file size not plausible for a metafile";
    return;
  }
  std::vector<uint8_t> bytes;
  if (!ReadBytes(file, fileSize, bytes)) {
    result.error = "read failed";
    return;
  }
  metafile::Layout layout;
  if (!metafile::Measure(bytes.data(), bytes.size(), layout, &result.error)) return;
  int width, height;
  metafile::DrawnSize(layout, reduceTo, width, height);
  const char* why = nullptr;
  auto plane = NewPicture(width, height, metafile::WorkBytes(width, height, fileSize), &why);
  if (!plane) {
    result.error = why;
    return;
  }
  switch (metafile::RenderInChild(bytes.data(), layout, *plane, progress, &result.error)) {
    case metafile::RenderEnd::Drawn: break;
    case metafile::RenderEnd::TooSlow: result.stop = LoadStop::TimeLimit; return;
    case metafile::RenderEnd::NoMemory: result.stop = LoadStop::MemoryLimit; return;
    case metafile::RenderEnd::Stopped: result.stop = LoadStop::Cancelled; return;
    default: return;
  }
  result.image = std::move(plane);
  result.params.format = layout.format;
  result.params.dpiX = layout.dpiX;
  result.params.dpiY = layout.dpiY;
}

void ReadFull(std::FILE* file, int64_t fileSize, LoadResult& result) { ReadMetafile(file, fileSize, 0, {}, result); }

}  // namespace

const Codec kWmfCodec{Format::Wmf, "wmf", kWmfExtensions, SniffWmf, ReadFull, nullptr,
                      nullptr, nullptr, nullptr, ReadMetafile};
const Codec kEmfCodec{Format::Emf, "emf", kEmfExtensions, SniffEmf, ReadFull, nullptr,
                      nullptr, nullptr, nullptr, ReadMetafile};

}  // namespace imagefile
