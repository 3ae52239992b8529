#include "platform/os/WorkerPool.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace zavek::os {

WorkerPool& WorkerPool::Process() {
  // Never destroyed: a thread waiting in it at the process's end must find
  // it whole, and so must a run begun by a static's destructor.
  static WorkerPool* const pool = new WorkerPool;
  return *pool;
}

void WorkerPool::Open(WorkRun& run, size_t threads) {
  if (threads == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  run.wanted_ = threads;
  open_.push_back(&run);
  wanted_ += threads;
  // A thread is made for every one wanted beyond those waiting.
  while (waiting_ < wanted_ && threads_ < kMostThreads) {
    try {
      std::thread([this] { Serve(); }).detach();
    } catch (const std::system_error&) {
      break;  // the threads there are take its share
    }
    ++threads_;
    ++waiting_;
  }
  for (size_t k = 0; k < threads; ++k) wake_.notify_one();
}

void WorkerPool::Close(WorkRun& run) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (run.wanted_ > 0) {
    wanted_ -= run.wanted_;
    run.wanted_ = 0;
    open_.erase(std::find(open_.begin(), open_.end(), &run));
  }
  run.left_.wait(lock, [&run] { return run.inside_ == 0; });
}

size_t WorkerPool::Threads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return threads_;
}

WorkerPool::Leaving::Leaving(void (*forget)()) : forget_(forget) {
  WorkerPool& pool = Process();
  std::lock_guard<std::mutex> hold(pool.leavingMutex_);
  pool.leaving_.push_back(forget_);
}

WorkerPool::Leaving::~Leaving() {
  WorkerPool& pool = Process();
  std::lock_guard<std::mutex> hold(pool.leavingMutex_);
  pool.leaving_.erase(std::find(pool.leaving_.begin(), pool.leaving_.end(), forget_));
}

void WorkerPool::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !open_.empty(); });
    WorkRun& run = *open_.front();
    if (--run.wanted_ == 0) open_.erase(open_.begin());
    --wanted_;
    --waiting_;
    ++run.inside_;
    lock.unlock();
    run.Drain();
    {
      std::lock_guard<std::mutex> hold(leavingMutex_);
      for (void (*forget)() : leaving_) forget();
    }
    lock.lock();
    ++waiting_;
    // notified under the lock: the caller cannot end the run before
    if (--run.inside_ == 0) run.left_.notify_one();
  }
}

}  // namespace zavek::os
