#pragma once
// The loop core/parallel.hpp runs its stretches with under ThreadSanitizer, in place of
// oneTBB's pool: oneTBB hands tasks between its workers inside uninstrumented code, so every
// loop would report races in oneTBB's own task objects. Thread start and join are edges the
// sanitizer sees, and the bodies, which are this project's code, still run concurrently.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <tbb/blocked_range.h>

namespace tabulon::parallel::detail {

template <class Body>
void pooled_for(std::size_t n, const Body& body) {
  const std::size_t workers = std::max(2u, std::thread::hardware_concurrency());
  const std::size_t grain = std::max<std::size_t>(1, n / (workers * 8));
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto run = [&] {
    for (std::size_t begin; (begin = next.fetch_add(grain)) < n;) {
      try {
        body(tbb::blocked_range<std::size_t>(begin, std::min(n, begin + grain)));
      } catch (...) {
        std::lock_guard<std::mutex> lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        next.store(n);
      }
    }
  };
  std::vector<std::thread> threads;
  try {
    for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(run);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: those that started and this one share the work.
  }
  run();
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tabulon::parallel::detail
