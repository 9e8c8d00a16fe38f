// The plug-in probe, the program's side: every plug-in file opened and
// checked through its descriptor, tried by the probe helper before it is
// listed, and tried again before a load when it has changed since.
#include "sequences/PluginProbe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "sequences/PluginLoad.h"
#include "sequences/Plugins.h"

namespace plugins {

namespace {

// Probes at once: enough that a folder of plug-ins costs about one probe's
// time, few enough not to flood a small machine with processes.
constexpr size_t kProbesAtOnce = 8;
// How often the waiting program looks at its probes: a probe takes tens of
// milliseconds at best, so a few more are not noticed.
constexpr int kLookEveryMs = 5;

// The folder opened for the checks and the lookups that follow; the check
// is made on what was opened, not on the name.
Descriptor OpenFolder(const QString& folder) {
  if (!QDir::isAbsolutePath(folder)) return Descriptor(-1);
  return Descriptor(open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool IdentityOf(int fd, FileIdentity& identity) {
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.size = st.st_size;
  identity.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  identity.changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

// The probe helper started with the plug-in file and the answer pipe's
// write end in its fixed places; 0 and the child's pid, or an error number.
int StartProbe(const std::string& helper, int file, int answer, pid_t& pid) {
  // Copies numbered above the child's places: moving one into place can
  // then never overwrite the other.
  const Descriptor fileAbove(fcntl(file, F_DUPFD_CLOEXEC, kProbeAnswer + 1));
  const Descriptor answerAbove(fcntl(answer, F_DUPFD_CLOEXEC, kProbeAnswer + 1));
  if (fileAbove.get() < 0 || answerAbove.get() < 0) return errno;
  posix_spawn_file_actions_t actions;
  if (const int error = posix_spawn_file_actions_init(&actions)) return error;
  // A plug-in that reads its input must not take the terminal's.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fileAbove.get(), kProbeFile);
  posix_spawn_file_actions_adddup2(&actions, answerAbove.get(), kProbeAnswer);
  posix_spawn_file_actions_addclosefrom_np(&actions, kProbeAnswer + 1);
  std::string program = helper, parent = std::to_string(getpid());
  char* argv[] = {program.data(), parent.data(), nullptr};
  const int error = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

// The answer a finished probe left in the pipe; false when there is none of
// the right size and kind.
bool TakeAnswer(int pipe, ProbeAnswer& answer) {
  char bytes[sizeof(ProbeAnswer) + 1];
  size_t got = 0;
  for (;;) {
    const ssize_t n = read(pipe, bytes + got, sizeof bytes - got);
    if (n > 0 && (got += size_t(n)) < sizeof bytes) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (got != sizeof answer) return false;
  std::memcpy(&answer, bytes, sizeof answer);
  return answer.magic == kProbeMagic && answer.textBytes <= sizeof answer.text;
}

// What a finished probe's end and answer say about its plug-in.
void Judge(int status, bool late, int pipe, int limitMs, ProbeResult& result) {
  result.outcome = ProbeResult::Failed;
  ProbeAnswer answer{};
  if (late) {
    result.failure = QString("did not answer within %1 seconds").arg(limitMs / 1000.0);
  } else if (WIFSIGNALED(status)) {
    result.failure = QString("ended by signal %1 while it was loaded").arg(WTERMSIG(status));
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    result.failure = QString("ended with exit status %1 while it was loaded").arg(WEXITSTATUS(status));
  } else if (!TakeAnswer(pipe, answer)) {
    result.failure = "ended while it was loaded";
  } else {
    switch (answer.verdict) {
      case pvListed:
        result.outcome = ProbeResult::Passed;
        result.caption = BoundedText(answer.text, answer.textBytes);
        result.hasExtension = answer.hasExtension != 0;
        result.extension = answer.extension;
        break;
      case pvNotLoaded:
      case pvNoIdentification: result.outcome = ProbeResult::NotPlugIn; break;
      case pvThrew: result.failure = "raised an exception when asked for its name"; break;
      case pvUnterminated: result.failure = "gave a name without an end"; break;
      default: result.failure = "gave a name that cannot be read"; break;
    }
  }
}

// Probes count files, each opened by open(i) when its probe starts, so that
// no more than kProbesAtOnce of them are open at a time.
std::vector<ProbeResult> Probe(size_t count, const std::function<Descriptor(size_t)>& open, int limitMs) {
  using Clock = std::chrono::steady_clock;
  struct Running {
    size_t index;
    pid_t pid;
    Descriptor answer;  // the pipe's read end
    Clock::time_point deadline;
  };
  // Beside the program's executable (the test programs' too), where it is
  // built and installed with the program and trusted as the program is.
  const std::string helper =
      QFile::encodeName(QCoreApplication::applicationDirPath() + "/" + kProbeHelper).toStdString();
  std::vector<ProbeResult> results(count);
  std::vector<Running> running;
  size_t next = 0;
  while (next < count || !running.empty()) {
    while (next < count && running.size() < kProbesAtOnce) {
      const size_t i = next++;
      const Descriptor file = open(i);
      if (!IdentityOf(file.get(), results[i].identity)) continue;  // refused: not a plug-in
      // The read end never blocks: a library may have handed the write end
      // to a process of its own that outlives the probe.
      int ends[2];
      pid_t pid = -1;
      int error = pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0 ? 0 : errno;
      if (!error) {
        Descriptor readEnd(ends[0]);
        const Descriptor writeEnd(ends[1]);
        error = StartProbe(helper, file.get(), writeEnd.get(), pid);
        if (!error)
          running.push_back({i, pid, std::move(readEnd), Clock::now() + std::chrono::milliseconds(limitMs)});
      }
      if (error) {
        results[i].outcome = ProbeResult::Failed;
        results[i].failure = QString("could not be tried: %1 (%2)").arg(kProbeHelper, std::strerror(error));
      }
    }
    if (running.empty()) continue;
    poll(nullptr, 0, kLookEveryMs);
    const Clock::time_point now = Clock::now();
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      pid_t ended = waitpid(it->pid, &status, WNOHANG);
      const bool late = ended == 0 && now >= it->deadline;
      if (late) {
        // Not reaped yet, so the number is still this probe's.
        kill(it->pid, SIGKILL);
        while ((ended = waitpid(it->pid, &status, 0)) < 0 && errno == EINTR) {
        }
      }
      if (ended == 0 || (ended < 0 && errno == EINTR)) {
        ++it;
        continue;
      }
      if (ended < 0) {
        results[it->index].outcome = ProbeResult::Failed;
        results[it->index].failure = QString("could not be tried: %1").arg(std::strerror(errno));
      } else {
        Judge(status, late, it->answer.get(), limitMs, results[it->index]);
      }
      it = running.erase(it);
    }
  }
  return results;
}

}  // namespace

bool FolderAllowed(const QString& folder) { return OwnedAndGuarded(OpenFolder(folder).get(), S_IFDIR); }

Descriptor OpenPlugInFile(const QString& folder, const QString& name) {
  if (name.isEmpty() || name.startsWith(u'.') || name.contains(u'/')) return Descriptor(-1);
  const Descriptor dir = OpenFolder(folder);
  if (!OwnedAndGuarded(dir.get(), S_IFDIR)) return Descriptor(-1);
  // Non-blocking: a FIFO put in the library's place must not hang the
  // window; it is refused by the check below anyway.
  Descriptor file(
      openat(dir.get(), QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  return OwnedAndGuarded(file.get(), S_IFREG) ? std::move(file) : Descriptor(-1);
}

std::vector<ProbeResult> ProbeFiles(const QString& folder, const QStringList& names, int limitMs) {
  return Probe(size_t(names.size()), [&](size_t i) { return OpenPlugInFile(folder, names[qsizetype(i)]); },
               limitMs);
}

bool ProbedFiles::Admit(int fd) {
  FileIdentity identity;
  if (!IdentityOf(fd, identity)) return false;
  if (passed_.count(identity)) return true;
  const ProbeResult result =
      Probe(1, [fd](size_t) { return Descriptor(fcntl(fd, F_DUPFD_CLOEXEC, 0)); }, limitMs).front();
  if (result.outcome != ProbeResult::Passed) return false;
  Remember(result.identity);
  return true;
}

}  // namespace plugins
