// The save through a temporary file beside the target.
#include "platform/SafeSave.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <utility>

namespace safesave {
namespace {

// Pictures are written in small pieces (chunks, scanlines); each would
// otherwise be a syscall.
constexpr size_t kStdioBuffer = size_t(1) << 20;
// As many links in a row as the kernel follows before it calls them a loop.
constexpr int kMaxLinks = 40;
// A temporary is named "." + the target's name + kTempMark + the process id
// + "-" + kRandomDigits lower-case hex digits.
constexpr char kTempMark[] = ".saving-";
constexpr size_t kRandomDigits = 16;

std::string ErrnoText(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// The folder (with its slash, empty for a bare name) and the name.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The temporaries this process is writing now, by device and inode: the
// clean-up of another save to the same target, nested or on another thread,
// must not take one away, whatever path it was reached by.
class LiveTemporaries {
public:
  void Add(const struct stat& st) {
    std::lock_guard lock(mutex_);
    files_.insert({st.st_dev, st.st_ino});
  }
  void Remove(const struct stat& st) {
    std::lock_guard lock(mutex_);
    files_.erase({st.st_dev, st.st_ino});
  }
  bool Contains(const struct stat& st) {
    std::lock_guard lock(mutex_);
    return files_.count({st.st_dev, st.st_ino}) != 0;
  }

private:
  std::mutex mutex_;
  std::set<std::pair<dev_t, ino_t>> files_;
};

LiveTemporaries& Live() {
  static LiveTemporaries live;
  return live;
}

// Keeps a temporary in the live set while it is written.
class LiveGuard {
public:
  explicit LiveGuard(int fd) : known_(fstat(fd, &st_) == 0) {
    if (known_) Live().Add(st_);
  }
  ~LiveGuard() {
    if (known_) Live().Remove(st_);
  }
  LiveGuard(const LiveGuard&) = delete;
  LiveGuard& operator=(const LiveGuard&) = delete;

private:
  struct stat st_ {};
  bool known_;
};

// From the system's random source, not the program's generator: the name
// must not be guessable, nor repeat from one run to the next.
std::string RandomDigits() {
  std::random_device source;
  const uint64_t v = uint64_t(source()) << 32 | source();
  char digits[kRandomDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(v));
  return digits;
}

// Whether name is a temporary of a save to `leaf`, and of which process.
bool IsTemporaryOf(const std::string& name, const std::string& leaf, pid_t* pid) {
  const std::string prefix = "." + leaf + kTempMark;
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = name.substr(prefix.size());
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 10) return false;
  for (size_t i = 0; i < dash; ++i)
    if (rest[i] < '0' || rest[i] > '9') return false;
  if (rest.size() - dash - 1 != kRandomDigits) return false;
  for (size_t i = dash + 1; i < rest.size(); ++i)
    if (!((rest[i] >= '0' && rest[i] <= '9') || (rest[i] >= 'a' && rest[i] <= 'f'))) return false;
  *pid = pid_t(std::stol(rest.substr(0, dash)));
  return true;
}

// A process that runs, whoever it belongs to (EPERM: it runs, not ours).
bool ProcessRuns(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Removes what killed saves to folder/leaf left: our own temporaries only,
// regular files of this user, none that a save still running writes (in
// this process or in another one that still runs).
void RemoveStaleTemporaries(const std::string& folder, const std::string& leaf) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  const int dirFd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    pid_t pid = 0;
    if (!IsTemporaryOf(entry->d_name, leaf, &pid)) continue;
    struct stat st;
    if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (pid == getpid() ? Live().Contains(st) : ProcessRuns(pid)) continue;
    unlinkat(dirFd, entry->d_name, 0);
  }
  closedir(dir);
}

// Creates a new file in folder under a temporary name of leaf that no one
// else uses, with mode (less the umask).
int CreateTemporary(const std::string& folder, const std::string& leaf, mode_t mode, std::string* tempPath) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    *tempPath = folder + "." + leaf + kTempMark + std::to_string(getpid()) + "-" + RandomDigits();
    const int fd = open(tempPath->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

class TemporaryRemover {
public:
  TemporaryRemover(const std::string& path, const bool& renamed) : path_(path), renamed_(renamed) {}
  ~TemporaryRemover() {
    if (!renamed_) unlink(path_.c_str());
  }
  TemporaryRemover(const TemporaryRemover&) = delete;
  TemporaryRemover& operator=(const TemporaryRemover&) = delete;

private:
  const std::string& path_;
  const bool& renamed_;
};

std::string NoMemoryText(const std::string& path) { return "not enough memory to write " + path; }

}  // namespace

bool ResolveTarget(const std::string& path, std::string* target, std::string* error) {
  std::string current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = current;
      return true;
    }
    char to[PATH_MAX];
    const ssize_t n = readlink(current.c_str(), to, sizeof to);
    if (n <= 0 || size_t(n) >= sizeof to) {
      *error = n < 0 ? ErrnoText("cannot read the link", current) : "cannot read the link " + current;
      return false;
    }
    // A relative link names a file from the link's own folder.
    current = to[0] == '/' ? std::string(to, size_t(n)) : SplitPath(current).first + std::string(to, size_t(n));
  }
  *error = "the symbolic links from " + path + " form a loop";
  return false;
}

bool WriteFile(const std::string& path, const Writer& write, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  std::string target;
  if (!ResolveTarget(path, &target, error)) return false;
  // The rename would get round a write-protected file whenever its folder is
  // writable: such a file is refused as the write itself would refuse it.
  // Root passes every access check, so the owner's write bit decides too.
  struct stat old;
  const bool replacing = stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (replacing && (!(old.st_mode & S_IWUSR) || access(target.c_str(), W_OK) != 0)) {
    *error = "the file is write-protected: " + target;
    return false;
  }
  const auto [folder, leaf] = SplitPath(target);
  RemoveStaleTemporaries(folder, leaf);
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kStdioBuffer]);
  if (!buffer) {
    *error = NoMemoryText(target);
    return false;
  }

  std::string tempPath;
  const int fd = CreateTemporary(folder, leaf, replacing ? old.st_mode & 0777 : 0666, &tempPath);
  if (fd < 0) {
    *error = ErrnoText("cannot create a file beside", target);
    return false;
  }
  const LiveGuard live(fd);
  // Every way out but the rename, an exception of the writer included,
  // takes the temporary away.
  bool renamed = false;
  const TemporaryRemover remover(tempPath, renamed);
  // Still empty, the new file becomes the old one to everyone else: its
  // owner, group and whole mode, which the umask may have narrowed. Only
  // root may give a file away; anyone else keeps what the kernel allows.
  if (replacing) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      // A member of the old group may still hand the file back to it.
      [[maybe_unused]] const int groupKept = fchown(fd, uid_t(-1), old.st_gid);
    }
    fchmod(fd, old.st_mode & 07777);
  }
  std::unique_ptr<std::FILE, FileCloser> file(fdopen(fd, "wb"));
  if (!file) {
    *error = ErrnoText("cannot open", tempPath);
    close(fd);
    return false;
  }
  std::setvbuf(file.get(), buffer.get(), _IOFBF, kStdioBuffer);

  bool ok;
  try {
    ok = write(file.get(), error);
  } catch (const std::bad_alloc&) {
    *error = NoMemoryText(target);
    ok = false;
  }
  if (ok && (std::fflush(file.get()) != 0 || std::ferror(file.get()))) {
    *error = ErrnoText("cannot write", tempPath);
    ok = false;
  }
  // The old file is replaced only by a complete new one, also after a crash.
  if (ok && fsync(fd) != 0) {
    *error = ErrnoText("cannot sync", tempPath);
    ok = false;
  }
  // A write by anyone but root drops the set-id bits: they come back last.
  if (ok && replacing && (old.st_mode & (S_ISUID | S_ISGID))) fchmod(fd, old.st_mode & 07777);
  if (std::fclose(file.release()) != 0 && ok) {
    *error = ErrnoText("cannot close", tempPath);
    ok = false;
  }
  if (ok && std::rename(tempPath.c_str(), target.c_str()) != 0) {
    *error = ErrnoText("cannot replace", target);
    ok = false;
  }
  renamed = ok;
  return ok;
}

}  // namespace safesave
