#pragma once
// Data-parallel primitives over an index range [0, n), on the process-wide oneTBB pool.
//
// Callers pass predicates that are safe to call from several threads at once; every result
// is the one a sequential scan would give, whatever the scheduling. Small inputs run
// serially on the calling thread. The pool follows the process's CPU affinity: under
// `taskset -c 0` tbb::this_task_arena::max_concurrency() is 1 (checked with oneTBB 2021.8).
//
// Every loop stops early, with a result to be discarded, once the calling thread's Interrupt
// (core/interrupt.hpp) says so; items are checked one by one, sorts not at all.
//
// Predicates are expected not to throw. If one does, the remaining work is cancelled and
// the exception is rethrown in the calling thread.
//
// The pool starts its threads on demand. When the system refuses one (pthread_create fails
// for want of address space or process slots), oneTBB throws std::runtime_error out of the
// call, or std::bad_alloc for the memory of its own bookkeeping; the work is then done again
// serially on the calling thread, which needs less (and which the predicates' lack of side
// effects allows). Only a failure of that serial run reaches the caller.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_arena.h>

#include "core/interrupt.hpp"
#include "core/sanitizers.hpp"

#ifdef TABULON_TSAN
#include "core/parallel_tsan.hpp"  // pooled_for on plain threads
#endif

namespace tabulon::parallel {

// Inputs smaller than these run serially. Measured with bench/parallel_threshold.cpp: where
// the pool's gain on awake workers is near its full 1.8x and the cost of waking an idle one
// is down to 5-20% (the figures are in README.md, "Layout").
inline constexpr std::size_t kFindFirstSerialBelow = 8192;
inline constexpr std::size_t kFilterSerialBelow = 8192;
inline constexpr std::size_t kSortSerialBelow = 16384;

// False in a forked child of the process that used the pool (core/fork.hpp): there every
// primitive runs serially without touching the pool.
bool pool_usable() noexcept;

namespace detail {

// `pooled()`, or `serial()` when the pool cannot start a thread it needs.
template <class Pooled, class Serial>
decltype(auto) pooled_or_serial(Pooled&& pooled, Serial&& serial) {
  try {
    return pooled();
  } catch (const std::runtime_error&) {
  } catch (const std::bad_alloc&) {
  }
  return serial();
}

#ifndef TABULON_TSAN
template <class Body>
void pooled_for(std::size_t n, const Body& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), body);
}
#endif

// What the plain loops hand their predicates as per-stretch state: nothing.
struct NoLocal {};
struct MakeNoLocal {
  NoLocal operator()() const noexcept { return {}; }
};

template <class MakeLocal, class Pred>
std::optional<std::size_t> find_first_serial(std::size_t n, MakeLocal& make_local, Pred& pred) {
  const StopCheck stop(Interrupt::current());
  auto local = make_local();
  for (std::size_t i = 0; i < n; ++i) {
    if (stop()) return std::nullopt;
    if (pred(local, i)) return i;
  }
  return std::nullopt;
}

template <class MakeLocal, class Pred>
std::optional<std::size_t> find_first_pooled(std::size_t n, MakeLocal& make_local, Pred& pred) {
  // The lowest match found so far; n while there is none. Only ever lowered.
  std::atomic<std::size_t> best{n};
  Interrupt* const interrupt = Interrupt::current();
  pooled_for(n, [&](const tbb::blocked_range<std::size_t>& stretch) {
    const StopCheck stop(interrupt);
    auto local = make_local();
    for (std::size_t i = stretch.begin(); i != stretch.end(); ++i) {
      // Also skips a whole stretch that starts past the best match.
      if (i >= best.load(std::memory_order_relaxed) || stop()) return;
      if (pred(local, i)) {
        std::size_t seen = best.load(std::memory_order_relaxed);
        while (i < seen && !best.compare_exchange_weak(seen, i)) {
        }
        return;
      }
    }
  });
  const std::size_t found = best.load();
  return found < n ? std::optional<std::size_t>(found) : std::nullopt;
}

template <class T, class MakeLocal, class F>
std::vector<T> filter_map_serial(std::size_t n, MakeLocal& make_local, F& f) {
  const StopCheck stop(Interrupt::current());
  auto local = make_local();
  std::vector<T> out;
  for (std::size_t i = 0; i < n && !stop(); ++i) {
    if (std::optional<T> value = f(local, i)) out.push_back(std::move(*value));
  }
  return out;
}

// Several stretches per worker, so a stretch of costly items can be balanced by stealing.
inline constexpr std::size_t kStretchesPerWorker = 16;

template <class Body>
void for_each_stretch_pooled(std::size_t n, std::size_t stretches, Body& body) {
  pooled_for(stretches, [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t s = range.begin(); s != range.end(); ++s) body(s, s * n / stretches, (s + 1) * n / stretches);
  });
}

template <class T, class MakeLocal, class F>
std::vector<T> filter_map_pooled(std::size_t n, MakeLocal& make_local, F& f) {
  const auto workers = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
  const std::size_t stretches = std::min(n, std::max<std::size_t>(workers, 1) * kStretchesPerWorker);
  // Each stretch fills its own slot; joining the slots in stretch order keeps index order.
  std::vector<std::vector<T>> slots(stretches);
  Interrupt* const interrupt = Interrupt::current();
  auto fill = [&](std::size_t s, std::size_t begin, std::size_t end) {
    const StopCheck stop(interrupt);
    auto local = make_local();
    for (std::size_t i = begin; i != end && !stop(); ++i) {
      if (std::optional<T> value = f(local, i)) slots[s].push_back(std::move(*value));
    }
  };
  for_each_stretch_pooled(n, stretches, fill);
  std::size_t total = 0;
  for (const auto& slot : slots) total += slot.size();
  std::vector<T> out;
  out.reserve(total);
  for (auto& slot : slots) {
    out.insert(out.end(), std::make_move_iterator(slot.begin()), std::make_move_iterator(slot.end()));
  }
  return out;
}

}  // namespace detail

// The lowest index i in [0, n) for which pred(local, i) holds, or nullopt. Indices past a
// match already found are not examined. `local` comes from make_local(), called once for
// each stretch on the thread that works through it: per-thread state fetched once.
template <class MakeLocal, class Pred>
std::optional<std::size_t> find_first_with_local(std::size_t n, MakeLocal make_local, Pred pred) {
  if (n < kFindFirstSerialBelow || !pool_usable()) return detail::find_first_serial(n, make_local, pred);
  return detail::pooled_or_serial([&] { return detail::find_first_pooled(n, make_local, pred); },
                                  [&] { return detail::find_first_serial(n, make_local, pred); });
}

// The lowest index i in [0, n) for which pred(i) holds, or nullopt.
template <class Pred>
std::optional<std::size_t> find_first(std::size_t n, Pred pred) {
  return find_first_with_local(n, detail::MakeNoLocal{}, [&pred](detail::NoLocal, std::size_t i) { return pred(i); });
}

// How many stretches the pool works on at once: its worker count, 1 where it is not usable.
inline std::size_t concurrency() {
  if (!pool_usable()) return 1;
  return static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
}

// Splits [0, n) into `stretches` contiguous stretches and calls body(s, begin, end) for
// each, s counting from 0 in index order; the bodies of different stretches may run at once.
// Serially, in order, where the pool is not usable.
template <class Body>
void for_each_stretch(std::size_t n, std::size_t stretches, Body body) {
  Interrupt* const interrupt = Interrupt::current();
  const auto checked = [&](std::size_t s, std::size_t begin, std::size_t end) {
    if (!StopCheck(interrupt, StopCheck::Grain::Steps)()) body(s, begin, end);
  };
  const auto serial = [&] {
    for (std::size_t s = 0; s < stretches; ++s) checked(s, s * n / stretches, (s + 1) * n / stretches);
  };
  if (stretches <= 1 || !pool_usable()) return serial();
  detail::pooled_or_serial([&] { detail::for_each_stretch_pooled(n, stretches, checked); }, serial);
}

// Every T that f(local, i) returns (as std::optional<T>) for i in [0, n), in index order;
// `local` as for find_first_with_local.
template <class T, class MakeLocal, class F>
std::vector<T> filter_map_with_local(std::size_t n, MakeLocal make_local, F f) {
  if (n < kFilterSerialBelow || !pool_usable()) return detail::filter_map_serial<T>(n, make_local, f);
  return detail::pooled_or_serial([&] { return detail::filter_map_pooled<T>(n, make_local, f); },
                                  [&] { return detail::filter_map_serial<T>(n, make_local, f); });
}

// Every T that f(i) returns (as std::optional<T>) for i in [0, n), in index order.
template <class T, class F>
std::vector<T> filter_map(std::size_t n, F f) {
  return filter_map_with_local<T>(n, detail::MakeNoLocal{}, [&f](detail::NoLocal, std::size_t i) { return f(i); });
}

// Every index i in [0, n) for which pred(local, i) holds, ascending.
template <class MakeLocal, class Pred>
std::vector<std::size_t> filter_with_local(std::size_t n, MakeLocal make_local, Pred pred) {
  return filter_map_with_local<std::size_t>(n, make_local, [&pred](auto& local, std::size_t i) -> std::optional<std::size_t> {
    if (pred(local, i)) return i;
    return std::nullopt;
  });
}

// Every index i in [0, n) for which pred(i) holds, ascending.
template <class Pred>
std::vector<std::size_t> filter(std::size_t n, Pred pred) {
  return filter_with_local(n, detail::MakeNoLocal{}, [&pred](detail::NoLocal, std::size_t i) { return pred(i); });
}

// Sorts [first, last) by `less`; not stable, like std::sort. Serial under ThreadSanitizer:
// oneTBB's sort moves elements between threads inside its own uninstrumented code, where
// no hand-over can be marked, and the result is the same either way.
template <class It, class Less>
void sort(It first, It last, Less less) {
  const auto n = static_cast<std::size_t>(std::distance(first, last));
#ifdef TABULON_TSAN
  constexpr bool kSerialOnly = true;
#else
  constexpr bool kSerialOnly = false;
#endif
  if (kSerialOnly || n < kSortSerialBelow || !pool_usable()) {
    std::sort(first, last, less);
    return;
  }
  // An interrupted parallel sort leaves a permutation of the range, which sorts again.
  detail::pooled_or_serial([&] { tbb::parallel_sort(first, last, less); }, [&] { std::sort(first, last, less); });
}

}  // namespace tabulon::parallel
