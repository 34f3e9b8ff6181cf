#include "binding/readable/view_watch.hpp"

#include <atomic>
#include <mutex>
#include <new>

#include "core/fork.hpp"

namespace tabulon::binding {
namespace {

std::mutex g_mutex;
ViewWatch* g_first = nullptr;  // the registered watches, under g_mutex
// How many are registered: a view's dealloc reads it, and takes the mutex only when some are.
std::atomic<int> g_registered{0};

// Keeps one reference on the record for good: what a watch does when it cannot grow its
// list. A record left over beats a record freed under a running search.
void keep_forever(const CellRef& record) noexcept {
  union Leaked {
    explicit Leaked(const CellRef& r) noexcept : ref(r) {}
    ~Leaked() {}  // the reference is never dropped
    CellRef ref;
  } leaked(record);
}

}  // namespace

// In a forked child only the forking thread's watches stay registered; the others' searches
// went with their threads.
void ViewWatch::keep_the_forking_threads() noexcept {
  const pthread_t self = pthread_self();
  ViewWatch* kept = nullptr;
  int count = 0;
  for (ViewWatch* watch = g_first; watch != nullptr;) {
    ViewWatch* const next = watch->next_;
    if (pthread_equal(watch->thread_, self)) {
      watch->previous_ = nullptr;
      watch->next_ = kept;
      if (kept != nullptr) kept->previous_ = watch;
      kept = watch;
      ++count;
    } else {
      watch->registered_ = false;  // never ends in this process
    }
    watch = next;
  }
  g_first = kept;
  g_registered.store(count, std::memory_order_relaxed);
}

namespace {
[[maybe_unused]] const bool g_held_across_fork = fork::hold_across_fork(
    fork::HeldLock::ViewWatches, [] () noexcept { g_mutex.lock(); }, [] () noexcept { g_mutex.unlock(); },
    ViewWatch::keep_the_forking_threads);
}  // namespace

ViewWatch::ViewWatch() : thread_(pthread_self()) {
  const std::lock_guard lock(g_mutex);
  next_ = g_first;
  if (g_first != nullptr) g_first->previous_ = this;
  g_first = this;
  g_registered.fetch_add(1, std::memory_order_relaxed);
}

ViewWatch::~ViewWatch() { end(); }

void ViewWatch::end() noexcept {
  {
    const std::lock_guard lock(g_mutex);
    if (!registered_) return;
    if (previous_ != nullptr) previous_->next_ = next_;
    else g_first = next_;
    if (next_ != nullptr) next_->previous_ = previous_;
    g_registered.fetch_sub(1, std::memory_order_relaxed);
    registered_ = false;
  }
  handed_ = {};  // no view hands anything to it any more
}

void ViewWatch::view_going(const CellRef& record) noexcept {
  // Watches register with the GIL held, and views go with it held, so a watch registered
  // before this view went is counted here.
  if (g_registered.load(std::memory_order_relaxed) == 0) return;
  const std::lock_guard lock(g_mutex);
  for (ViewWatch* watch = g_first; watch != nullptr; watch = watch->next_) {
    try {
      watch->handed_.push_back(record);
    } catch (const std::bad_alloc&) {
      keep_forever(record);
      return;
    }
  }
}

}  // namespace tabulon::binding
