#include "core/fork.hpp"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cstddef>

namespace tabulon::fork {
namespace {

struct Steps {
  LockStep acquire = nullptr;
  LockStep release = nullptr;
  LockStep in_child = nullptr;
};

// Constant-initialized, so registrations from other files' initializers find it ready.
constinit std::array<Steps, static_cast<std::size_t>(HeldLock::Count)> held{};

void prepare() noexcept {
  for (const Steps& steps : held) {
    if (steps.acquire != nullptr) steps.acquire();
  }
}

void release_all() noexcept {
  for (auto steps = held.rbegin(); steps != held.rend(); ++steps) {
    if (steps->release != nullptr) steps->release();
  }
}

void child() noexcept {
  release_all();
  for (const Steps& steps : held) {
    if (steps.in_child != nullptr) steps.in_child();
  }
}

}  // namespace

bool hold_across_fork(HeldLock lock, LockStep acquire, LockStep release, LockStep in_child) noexcept {
  // One registration for every lock, so the order is the one HeldLock lists.
  static const bool handlers_set = pthread_atfork(prepare, release_all, child) == 0;
  held[static_cast<std::size_t>(lock)] = {acquire, release, in_child};
  return handlers_set;
}

bool FirstProcess::is_this_process() noexcept {
  const pid_t self = getpid();
  pid_t owner = owner_.load(std::memory_order_acquire);
  if (owner == 0 && owner_.compare_exchange_strong(owner, self)) return true;
  // A failed exchange has loaded the winner into `owner`.
  return owner == self;
}

}  // namespace tabulon::fork
