#include "platform/os/Threads.h"
#include "platform/os/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace zavek::os;

namespace {

size_t Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// Each index takes a little while, so that the threads asked for come
// before the caller has drained the run alone.
void Linger() { std::this_thread::sleep_for(std::chrono::microseconds(300)); }

// The threads that ran a call's indices.
class Seen {
 public:
  void Add() {
    std::lock_guard<std::mutex> hold(mutex_);
    ids_.insert(std::this_thread::get_id());
  }
  std::set<std::thread::id> Ids() {
    std::lock_guard<std::mutex> hold(mutex_);
    return ids_;
  }

 private:
  std::mutex mutex_;
  std::set<std::thread::id> ids_;
};

}  // namespace

TEST(Threads, EveryIndexOnceOnNoMoreThreadsThanAsked) {
  struct Case {
    size_t n, most;
  };
  for (const Case c : {Case{0, 4}, Case{1, 8}, Case{3, 8}, Case{40, 2}, Case{200, 8}, Case{64, 1000}}) {
    std::vector<std::atomic<int>> done(c.n);
    Seen seen;
    ForEachOnThreads(c.n, c.most, [&](size_t i) {
      Linger();
      seen.Add();
      ++done[i];
    });
    for (size_t i = 0; i < c.n; ++i) EXPECT_EQ(done[i].load(), 1) << "n " << c.n << " most " << c.most << " i " << i;
    EXPECT_LE(seen.Ids().size(), std::min({c.n, c.most, Cores()})) << "n " << c.n << " most " << c.most;
  }
}

TEST(Threads, OneThreadAtMostRunsOnTheCallerAlone) {
  for (size_t most : {size_t(0), size_t(1)}) {
    Seen seen;
    size_t count = 0;  // unguarded: no other thread may touch it
    ForEachOnThreads(50, most, [&](size_t) {
      Linger();
      seen.Add();
      ++count;
    });
    EXPECT_EQ(count, 50u);
    EXPECT_EQ(seen.Ids(), std::set<std::thread::id>{std::this_thread::get_id()}) << "most " << most;
  }
}

TEST(Threads, ThreadsAndWhatTheyKeepLastFromCallToCall) {
  if (Cores() < 2) GTEST_SKIP() << "one core: no thread beside the caller";
  // What a thread keeps for itself is still there when it runs a later
  // call's indices, and repeated calls make no more threads.
  thread_local int calls = 0;
  const std::thread::id caller = std::this_thread::get_id();
  const auto call = [&] {
    std::mutex mutex;
    std::set<std::thread::id> others;
    int mostCalls = 0;
    ForEachOnThreads(16, 4, [&](size_t) {
      Linger();
      if (std::this_thread::get_id() == caller) return;
      std::lock_guard<std::mutex> hold(mutex);
      if (others.insert(std::this_thread::get_id()).second) mostCalls = std::max(mostCalls, ++calls);
    });
    return mostCalls;
  };
  call();
  const size_t made = WorkerPool::Process().Threads();
  int mostCalls = 0;
  for (int k = 0; k < 20; ++k) mostCalls = std::max(mostCalls, call());
  EXPECT_GE(mostCalls, 2) << "no pool thread was seen in two calls";
  EXPECT_EQ(WorkerPool::Process().Threads(), made);
}

TEST(Threads, CallsWithinCallsAndFromManyThreadsAtOnce) {
  // Three deep on pool threads and callers alike, from several threads at
  // once: every index of every call once, and every call returns.
  constexpr size_t kCallers = 6, kOuter = 6, kMiddle = 5, kInner = 40;
  std::vector<std::atomic<int>> done(kCallers * kOuter * kMiddle * kInner);
  std::vector<std::thread> callers;
  for (size_t c = 0; c < kCallers; ++c)
    callers.emplace_back([&, c] {
      ForEachOnThreads(kOuter, 4, [&](size_t a) {
        ForEachOnThreads(kMiddle, 3, [&](size_t b) {
          ForEachOnThreads(kInner, 8, [&](size_t i) { ++done[((c * kOuter + a) * kMiddle + b) * kInner + i]; });
        });
      });
    });
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(size_t(std::count_if(done.begin(), done.end(), [](const std::atomic<int>& d) { return d == 1; })),
            done.size());
}

TEST(Threads, ACallWaitsForNoOtherCallsIndices) {
  if (Cores() < 2) GTEST_SKIP() << "one core: no thread beside the caller";
  // One call's index is held until another call, made meanwhile on another
  // thread, has returned: the second must not wait for the first's.
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false, released = false;
  std::thread first([&] {
    ForEachOnThreads(Cores(), Cores(), [&](size_t i) {
      if (i != 0) return;
      std::unique_lock<std::mutex> lock(mutex);
      holding = true;
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
    });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return holding; });
  }
  std::atomic<int> count{0};
  for (int k = 0; k < 10; ++k) ForEachOnThreads(100, 8, [&](size_t) { ++count; });
  {
    std::lock_guard<std::mutex> hold(mutex);
    EXPECT_FALSE(released);
    released = true;
  }
  changed.notify_all();
  first.join();
  EXPECT_EQ(count.load(), 1000);
}

namespace {
thread_local int t_run = 0;  // the last run a thread helped in, from 1
void ForgetRun() { t_run = 0; }
}  // namespace

TEST(Threads, AThreadForgetsWhatItIsToldToAsItLeavesARun) {
  if (Cores() < 2) GTEST_SKIP() << "one core: no thread beside the caller";
  const std::thread::id caller = std::this_thread::get_id();
  const WorkerPool::Leaving forget(&ForgetRun);
  std::atomic<int> helped{0}, leftOver{0};
  for (int run = 1; run <= 20; ++run)
    ForEachOnThreads(16, 4, [&](size_t) {
      Linger();
      if (std::this_thread::get_id() == caller) return;
      ++helped;
      if (t_run != 0 && t_run != run) ++leftOver;
      t_run = run;
    });
  EXPECT_GT(helped.load(), 0);
  EXPECT_EQ(leftOver.load(), 0);
}
