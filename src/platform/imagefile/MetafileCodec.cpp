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
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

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

// The address space the process has mapped now, in bytes.
int64_t MappedBytes() {
  char text[64] = {};
  const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  return std::strtoll(text, nullptr, 10) * sysconf(_SC_PAGESIZE);
}

void Silent(QtMsgType, const QMessageLogContext&, const QString&) {}

// The child: limits on itself, then the rendering into the pipe. Never
// returns.
[[noreturn]] void RenderInChild(int out, const uint8_t* data, const metafile::Layout& layout, int width, int height,
                                int64_t memoryBytes, int limitMs) {
  // Ends with the thread that waits for it, whatever becomes of that.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Everything this process has mapped so far stays; the libraries get
  // memoryBytes more.
  const int64_t mapped = MappedBytes();
  if (mapped > 0) {
    const rlimit memory{rlim_t(mapped + memoryBytes), rlim_t(mapped + memoryBytes)};
    setrlimit(RLIMIT_AS, &memory);
  }
  // A second bound on time, should the parent be gone.
  const rlim_t seconds = rlim_t(limitMs / 1000 + 2);
  const rlimit cpu{seconds, seconds};
  setrlimit(RLIMIT_CPU, &cpu);
  // The parent's descriptors (its display connection, its pipes) are none
  // of the libraries' business.
  if (out > 3) close_range(3, unsigned(out) - 1, 0);
  close_range(unsigned(out) + 1, ~0u, 0);
  // The libraries and Qt's SVG reader warn about what they skip.
  qInstallMessageHandler(Silent);
  const size_t rowBytes = size_t(width) * 3;
  std::string why;
  const bool ok = metafile::Render(
      data, layout, width, height, [&](const uint8_t* row) { return WriteAll(out, row, rowBytes); }, &why);
  _exit(ok ? 0 : 1);
}

// Renders in a child process into plane (width x height of it), within the
// time limit and memoryBytes beyond what the child starts with. False with
// *why set when the child fails, crashes, is too late or gives too little.
bool RenderIsolated(const uint8_t* data, const metafile::Layout& layout, Plane& plane, int64_t memoryBytes,
                    std::string* why) {
  using Clock = std::chrono::steady_clock;
  const int limitMs = metafile::RenderTimeLimitMs();
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    *why = std::string("no pipe: ") + std::strerror(errno);
    return false;
  }
  const int width = plane.Width(), height = plane.Height();
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    RenderInChild(ends[1], data, layout, width, height, memoryBytes, limitMs);
  }
  close(ends[1]);
  const int in = ends[0];
  if (pid < 0) {
    *why = std::string("no process: ") + std::strerror(errno);
    close(in);
    return false;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  const size_t rowBytes = size_t(width) * 3;
  bool late = false, whole = true;
  for (int y = 0; y < height && whole && !late; ++y) {
    uint8_t* row = plane.PictureRow(y);
    size_t got = 0;
    while (got < rowBytes) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd ready{in, POLLIN, 0};
      const int polled = left > 0 ? poll(&ready, 1, int(std::min<int64_t>(left, INT32_MAX))) : 0;
      if (polled < 0 && errno == EINTR) continue;
      if (polled == 0) {
        late = true;
        break;
      }
      const ssize_t n = polled > 0 ? read(in, row + got, rowBytes - got) : -1;
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        whole = false;
        break;
      }
      got += size_t(n);
    }
  }
  close(in);
  // Not reaped yet, so the number is still the child's.
  if (late || !whole) kill(pid, SIGKILL);
  int status = 0;
  pid_t ended;
  while ((ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (late) {
    char text[64];
    std::snprintf(text, sizeof text, "the renderer did not finish within %.1f s", limitMs / 1000.0);
    *why = text;
    return false;
  }
  if (ended == pid && WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) {
    *why = "the renderer ended by signal " + std::to_string(WTERMSIG(status));
    return false;
  }
  if (!whole || (ended == pid && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))) {
    *why = "the renderer could not draw the metafile";
    return false;
  }
  return true;
}

// Reads a metafile at its own size, or with reduceTo > 0 reduced so that
// its longer side is reduceTo pixels.
void ReadMetafile(std::FILE* file, int64_t fileSize, int reduceTo, LoadResult& result) {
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
  const int64_t memory = std::max<int64_t>(MemoryBudget() - Plane::BytesFor(width, height), 0) + kChildOverheadBytes;
  if (!RenderIsolated(bytes.data(), layout, *plane, memory, &result.error)) return;
  result.image = std::move(plane);
  result.params.format = layout.format;
  result.params.dpiX = layout.dpiX;
  result.params.dpiY = layout.dpiY;
}

void ReadFull(std::FILE* file, int64_t fileSize, LoadResult& result) { ReadMetafile(file, fileSize, 0, result); }

}  // namespace

const Codec kWmfCodec{Format::Wmf, "wmf", kWmfExtensions, SniffWmf, ReadFull, nullptr,
                      nullptr, nullptr, nullptr, ReadMetafile};
const Codec kEmfCodec{Format::Emf, "emf", kEmfExtensions, SniffEmf, ReadFull, nullptr,
                      nullptr, nullptr, nullptr, ReadMetafile};

}  // namespace imagefile
