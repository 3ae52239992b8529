#pragma once
// Work shared out among threads: the calling thread runs its share too.
#include <algorithm>
#include <cstddef>
#include <thread>

#include "platform/os/WorkerPool.h"

namespace zavek::os {

// Runs work(i) for i in [0, n) on up to `most` threads, the calling one
// among them, and returns when every index is done. The others are the
// process's kept threads (see WorkerPool): work(i) may itself share work
// out, and so may several threads at once. Work must not throw (the
// process ends where it does); state a thread keeps for itself
// (thread_local) outlives the call on all but the caller.
template <class F>
void ForEachOnThreads(size_t n, size_t most, const F& work) {
  const size_t workers = std::min<size_t>({most, size_t(std::max(1u, std::thread::hardware_concurrency())), n});
  if (workers <= 1) {
    for (size_t i = 0; i < n; ++i) work(i);
    return;
  }
  WorkRun run(n, [](const void* w, size_t i) { (*static_cast<const F*>(w))(i); }, &work);
  WorkerPool& pool = WorkerPool::Process();
  pool.Open(run, workers - 1);
  run.Drain();
  pool.Close(run);
}

}  // namespace zavek::os
