// A SANE library of the tests' own, put in the place of the system's through
// scanner::UseLibrary: its device list can be held back until the test lets
// it go, its one device "fake" scans a tiny grey picture, and every entry
// point notes when a call comes in while another is still inside.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/scan/SaneLibrary.h"

class FakeSane {
public:
  // The one instance; its library is what scanner::UseLibrary takes.
  static FakeSane& Get() {
    static FakeSane fake;
    return fake;
  }
  const SaneLibrary* Library() const { return &library_; }

  // Back to an empty device list, nothing held, nothing noted, and the
  // scanner layer set to use this library afresh (its list forgotten).
  void Reset() {
    Release();
    scanner::UseLibrary(&library_);
    std::lock_guard lock(m_);
    hold_ = false;
    gaveUp_ = false;
    waiting_ = false;
    names_.clear();
    overlapped = false;
    askedOnMainThread = false;
    dwell = std::chrono::microseconds(0);
    exits = listings = opens = 0;
    mainThread_ = std::this_thread::get_id();
  }

  // The names of the devices the next listing returns.
  void SetDevices(std::vector<std::string> names) {
    std::lock_guard lock(m_);
    names_ = std::move(names);
  }

  // While held, a listing on any thread but the test's own waits. On the
  // test's own thread it cannot (nothing would ever let it go): it answers
  // at once and notes that it was asked there.
  void Hold() {
    std::lock_guard lock(m_);
    hold_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(m_);
      hold_ = false;
    }
    cv_.notify_all();
  }
  // Waits until a listing is inside and held; false when none came within
  // kGiveUp (nothing asked for the devices, or not on another thread).
  bool WaitUntilListingWaits() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, kGiveUp, [this] { return waiting_; });
  }
  // Whether a listing is inside and held now.
  bool ListingWaits() {
    std::lock_guard lock(m_);
    return waiting_;
  }
  // A hold never let go ends by itself after this long, and so does a wait
  // for a listing that never comes, so that a fault that waits for the
  // question where it must not, or never asks it, fails its test instead of
  // hanging it; a test that outlived a hold sees GaveUp().
  bool GaveUp() {
    std::lock_guard lock(m_);
    return gaveUp_;
  }
  static constexpr std::chrono::seconds kGiveUp{30};

  // How long every call stays inside, so that two threads calling at once
  // meet there.
  std::chrono::microseconds dwell{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> askedOnMainThread{false};
  std::atomic<int> exits{0}, listings{0}, opens{0};

private:
  FakeSane() {
    library_.sane_init = [](SANE_Int* version, SANE_Auth_Callback) {
      Inside in;
      if (version) *version = SANE_VERSION_CODE(1, 0, 0);
      return SANE_STATUS_GOOD;
    };
    library_.sane_exit = [] {
      Inside in;
      ++Get().exits;
    };
    library_.sane_get_devices = [](const SANE_Device*** list, SANE_Bool) {
      Inside in;
      *list = Get().List();
      return SANE_STATUS_GOOD;
    };
    library_.sane_open = [](SANE_String_Const name, SANE_Handle* h) {
      Inside in;
      if (std::strcmp(name, "fake") != 0) return SANE_STATUS_INVAL;
      ++Get().opens;
      Get().rowsSent_ = 0;
      *h = &Get();
      return SANE_STATUS_GOOD;
    };
    library_.sane_close = [](SANE_Handle) { Inside in; };
    library_.sane_get_option_descriptor = [](SANE_Handle, SANE_Int) -> const SANE_Option_Descriptor* {
      Inside in;
      return nullptr;
    };
    library_.sane_control_option = [](SANE_Handle, SANE_Int option, SANE_Action action, void* value, SANE_Int*) {
      Inside in;
      // Option 0 counts the options: itself only, so nothing else is set.
      if (option != 0 || action != SANE_ACTION_GET_VALUE) return SANE_STATUS_INVAL;
      *static_cast<SANE_Int*>(value) = 1;
      return SANE_STATUS_GOOD;
    };
    library_.sane_get_parameters = [](SANE_Handle, SANE_Parameters* p) {
      Inside in;
      *p = {SANE_FRAME_GRAY, SANE_TRUE, kWidth, kWidth, kHeight, 8};
      return SANE_STATUS_GOOD;
    };
    library_.sane_start = [](SANE_Handle) {
      Inside in;
      Get().rowsSent_ = 0;
      return SANE_STATUS_GOOD;
    };
    library_.sane_read = [](SANE_Handle, SANE_Byte* data, SANE_Int max, SANE_Int* len) {
      Inside in;
      *len = 0;
      if (Get().rowsSent_ >= kHeight) return SANE_STATUS_EOF;
      *len = std::min<SANE_Int>(max, kWidth);
      std::memset(data, kGrey, size_t(*len));
      ++Get().rowsSent_;
      return SANE_STATUS_GOOD;
    };
    library_.sane_cancel = [](SANE_Handle) { Inside in; };
    library_.sane_strstatus = [](SANE_Status) -> SANE_String_Const {
      Inside in;
      return "fake status";
    };
    library_.ok = true;
    mainThread_ = std::this_thread::get_id();
  }

  // Notes an overlap when another call is inside already.
  struct Inside {
    Inside() {
      FakeSane& f = Get();
      if (f.inside_.fetch_add(1) != 0) f.overlapped = true;
      if (f.dwell.count() > 0) std::this_thread::sleep_for(f.dwell);
    }
    ~Inside() { Get().inside_.fetch_sub(1); }
  };

  const SANE_Device** List() {
    std::unique_lock lock(m_);
    if (std::this_thread::get_id() == mainThread_) {
      askedOnMainThread = true;
    } else if (hold_) {
      waiting_ = true;
      cv_.notify_all();
      if (!cv_.wait_for(lock, kGiveUp, [this] { return !hold_; })) gaveUp_ = true;
      waiting_ = false;
    }
    ++listings;
    devices_.clear();
    for (const std::string& n : names_) devices_.push_back({n.c_str(), "Fake", "Scanner", "virtual device"});
    list_.clear();
    for (const SANE_Device& d : devices_) list_.push_back(&d);
    list_.push_back(nullptr);
    return list_.data();
  }

  static constexpr int kWidth = 6, kHeight = 4;

public:
  static constexpr int kGrey = 77;  // every sample of the fake's picture

private:
  SaneLibrary library_;
  std::atomic<int> inside_{0};
  int rowsSent_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  bool hold_ = false, waiting_ = false, gaveUp_ = false;
  std::thread::id mainThread_;
  std::vector<std::string> names_;
  std::vector<SANE_Device> devices_;
  std::vector<const SANE_Device*> list_;
};
