// Files that are not what a reader or a writer expects, for tests: a FIFO
// whose open must not wait, and a write that stops as on a full disk.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// A FIFO at path. Run() runs an action that must refuse it at once: when the
// action still runs after `patience`, the watch opens the FIFO's other end
// and closes it again (as often as needed), which lets a waiting open go on,
// so that the test fails instead of hanging. Waited() tells whether it had to.
class FifoWatch {
public:
  explicit FifoWatch(std::string path, std::chrono::milliseconds patience = std::chrono::seconds(3))
      : path_(std::move(path)), patience_(patience) {
    made_ = mkfifo(path_.c_str(), 0600) == 0;
  }
  ~FifoWatch() { unlink(path_.c_str()); }
  FifoWatch(const FifoWatch&) = delete;
  FifoWatch& operator=(const FifoWatch&) = delete;

  bool Made() const { return made_; }
  bool Waited() const { return waited_; }

  void Run(const std::function<void()>& action) {
    {
      std::lock_guard lock(mutex_);
      done_ = false;
    }
    waited_ = false;
    std::thread watch([this] {
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, patience_, [this] { return done_; })) return;
      while (!done_) {
        const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          waited_ = true;
          close(fd);
        }
        wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; });
      }
    });
    action();
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    watch.join();
  }

private:
  std::string path_;
  std::chrono::milliseconds patience_;
  bool made_ = false;
  std::atomic<bool> waited_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
};

// Files of this process stop growing at `bytes` while the scope lasts: a
// write past it fails with EFBIG, as one on a full disk fails, even for root.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit small = saved_;
    small.rlim_cur = bytes;
    // The signal would end the process; ignored, the write returns an error.
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    set_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Set() const { return set_; }

private:
  rlimit saved_{};
  void (*handler_)(int) = nullptr;
  bool set_ = false;
};
