#pragma once
// Work shared out among threads: the calling thread runs its share too.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace zavek::os {

// Runs work(i) for i in [0, n) on up to `most` threads, the calling one
// among them.
template <class F>
void ForEachOnThreads(size_t n, size_t most, const F& work) {
  std::atomic<size_t> next{0};
  const auto run = [&] {
    for (size_t i = next++; i < n; i = next++) work(i);
  };
  const size_t workers = std::min<size_t>({most, size_t(std::max(1u, std::thread::hardware_concurrency())), n});
  std::vector<std::thread> threads;
  for (size_t w = 1; w < workers; ++w) {
    // Without another thread the ones running take its share.
    try {
      threads.emplace_back(run);
    } catch (const std::system_error&) {
      break;
    }
  }
  run();
  for (std::thread& t : threads) t.join();
}

}  // namespace zavek::os
