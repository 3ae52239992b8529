#pragma once
// Threads made once and kept for the process, lent to runs of indexed work.
// Making a thread for every run cost the kernel more than the work it
// shared out when runs are many and short (the stack mapped and unmapped,
// the arena's heap grown, the new thread's pages faulted in).
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace zavek::os {

// The indices [0, n) of one piece of work: every thread that joins the run
// takes the next index left until none is.
class WorkRun {
 public:
  using Step = void (*)(const void* work, size_t i);
  WorkRun(size_t n, Step step, const void* work) : n_(n), step_(step), work_(work) {}
  WorkRun(const WorkRun&) = delete;
  WorkRun& operator=(const WorkRun&) = delete;

  // Runs the indices left until none is; work that throws ends the process.
  void Drain() noexcept {
    for (size_t i = next_++; i < n_; i = next_++) step_(work_, i);
  }

 private:
  friend class WorkerPool;
  const size_t n_;
  const Step step_;
  const void* const work_;
  std::atomic<size_t> next_{0};
  // under the pool's lock
  size_t wanted_ = 0;  // the pool's threads asked for that have not come
  size_t inside_ = 0;  // the pool's threads draining it now
  std::condition_variable left_;
};

// The threads of the process lent to runs. A thread comes to a run, drains
// it and goes back to wait for the next; a run that wants more threads than
// wait makes new ones, kept for later runs. A run never waits for a thread
// to come: the caller drains it itself, takes back the threads that have not
// come and waits only for those draining it, which are all at work (so runs
// within runs, and runs from several threads at once, never wait on one
// another's indices).
class WorkerPool {
 public:
  // The process's pool: made at its first use and never destroyed (its
  // threads wait for work to the process's end).
  static WorkerPool& Process();

  // Asks for up to `threads` threads to drain `run` beside the caller;
  // fewer come where threads cannot be made.
  void Open(WorkRun& run, size_t threads);
  // Takes back the threads asked for `run` that have not come, and waits
  // for those draining it to leave it: after it the run is the caller's.
  void Close(WorkRun& run);
  // The threads made so far.
  size_t Threads() const;

  // While one lives, `forget` is called on every thread of the pool as it
  // leaves a run: what the thread keeps for itself (thread_local) that a
  // thread made for the run alone would have ended with, and that must not
  // pass to the next run the thread joins.
  class Leaving {
   public:
    explicit Leaving(void (*forget)());
    ~Leaving();  // no thread is in `forget` after it
    Leaving(const Leaving&) = delete;
    Leaving& operator=(const Leaving&) = delete;

   private:
    void (*const forget_)();
  };

  // More threads than this are never made: a run wanting more goes on with
  // those there are.
  static constexpr size_t kMostThreads = 512;

 private:
  WorkerPool() = default;
  void Serve();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<WorkRun*> open_;  // the runs wanting threads, first asked first
  size_t wanted_ = 0;           // the threads they want, in all
  size_t waiting_ = 0;          // the threads not draining a run
  size_t threads_ = 0;
  std::mutex leavingMutex_;  // held while the threads call them
  std::vector<void (*)()> leaving_;
};

}  // namespace zavek::os
