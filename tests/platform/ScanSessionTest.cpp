// The scanner layer's hold on SANE, over a SANE of the tests' own: one call
// at a time from any number of threads, the device question on a thread of
// its own, and the shut-down that waits for it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../FakeSane.h"
#include "platform/scan/Scanner.h"

namespace {

class ScanSessionTest : public ::testing::Test {
protected:
  void SetUp() override { fake.Reset(); }
  void TearDown() override { fake.Reset(); }

  FakeSane& fake = FakeSane::Get();
};

// What one watch was told, and on which thread.
struct Told {
  std::mutex m;
  int times = 0;
  std::vector<std::string> names;
  std::thread::id thread;

  std::unique_ptr<scanner::DevicesWatch> Ask() {
    return scanner::AskDevices([this](const std::vector<ScanDevice>& devices, const std::string&) {
      std::lock_guard lock(m);
      ++times;
      names.clear();
      for (const ScanDevice& d : devices) names.push_back(d.name);
      thread = std::this_thread::get_id();
    });
  }
};

TEST_F(ScanSessionTest, SaneCallsFromManyThreadsNeverOverlap) {
  fake.SetDevices({"fake"});
  // Every call stays inside a while, so that calls made at once meet there.
  fake.dwell = std::chrono::microseconds(200);
  constexpr int kThreads = 4, kRounds = 12;
  std::vector<std::thread> threads;
  std::vector<int> good(kThreads, 0);
  std::vector<int> grey(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &good, &grey] {
      for (int i = 0; i < kRounds; ++i) {
        Told told;
        auto watch = told.Ask();  // a question on the layer's own thread besides
        scanner::Refresh();
        scanner::ListDevices();
        ScanResult r = scanner::Acquire("fake", ScanOptions{});
        if (r.status == ScanStatus::Ok && r.plane) {
          ++good[t];
          grey[t] = r.plane->PictureRow(0)[0];
        }
      }
    });
  for (std::thread& t : threads) t.join();
  scanner::Shutdown();
  EXPECT_FALSE(fake.overlapped) << "two SANE calls were inside at once";
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(good[t], kRounds) << "thread " << t;
    EXPECT_EQ(grey[t], FakeSane::kGrey) << "thread " << t;
  }
  EXPECT_EQ(fake.opens, kThreads * kRounds);
  EXPECT_EQ(fake.exits, 1);
}

TEST_F(ScanSessionTest, TheQuestionIsAskedOnceAndToldToEveryLiveWatch) {
  fake.SetDevices({"fake", "other"});
  fake.Hold();
  Told first, second, gone;
  auto firstWatch = first.Ask();
  ASSERT_TRUE(fake.WaitUntilListingWaits());
  // Asked again while the question runs: no second question.
  auto secondWatch = second.Ask();
  gone.Ask().reset();  // a watch that goes before the answer is not told
  fake.Release();
  scanner::ListDevices();  // waits for the question, which has told its watches
  EXPECT_EQ(fake.listings, 1);
  EXPECT_FALSE(fake.askedOnMainThread);
  for (Told* t : {&first, &second}) {
    std::lock_guard lock(t->m);
    EXPECT_EQ(t->times, 1);
    EXPECT_EQ(t->names, (std::vector<std::string>{"fake", "other"}));
    EXPECT_NE(t->thread, std::this_thread::get_id());
  }
  EXPECT_EQ(gone.times, 0);
}

TEST_F(ScanSessionTest, ShutdownWaitsForTheQuestionBeforeSaneExits) {
  fake.SetDevices({"fake"});
  fake.Hold();
  Told told;
  auto watch = told.Ask();
  ASSERT_TRUE(fake.WaitUntilListingWaits());
  // The question is let go a little later; a shut-down that does not wait
  // for it has called sane_exit by then, under the listing.
  std::thread release([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fake.Release();
  });
  scanner::Shutdown();
  release.join();
  EXPECT_FALSE(fake.overlapped) << "sane_exit ran while the device list was being read";
  EXPECT_EQ(fake.exits, 1);
  EXPECT_FALSE(fake.GaveUp());
  std::lock_guard lock(told.m);
  EXPECT_EQ(told.times, 1);
  EXPECT_EQ(told.names, std::vector<std::string>{"fake"});
}

}  // namespace
