#include "core/interrupt.hpp"

#include <time.h>

namespace tabulon {
namespace {

// How often the check runs, in work time.
constexpr std::int64_t kCheckEveryNs = 50'000'000;
// The coarse clock costs some 15 ns here, a third of a short match, so it is read every few
// items; after an interval in which items were slow, every item.
constexpr std::uint32_t kItemsPerClockRead = 8;
constexpr std::int64_t kSlowIntervalNs = 5'000'000;

thread_local Interrupt* t_current = nullptr;

std::int64_t now_ns() noexcept {
  timespec ts{};
  // Ticks every few milliseconds, ample for checks 50 ms apart, and far cheaper to read.
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

Interrupt::Interrupt(Check check, void* context, First first) noexcept
    : countdown_(1),
      last_read_ns_(now_ns()),
      due_ns_(first == First::AtFirstPoll ? last_read_ns_ : last_read_ns_ + kCheckEveryNs),
      check_(check),
      context_(context) {}

bool Interrupt::poll_clock() noexcept {
  const std::int64_t now = now_ns();
  countdown_ = now - last_read_ns_ > kSlowIntervalNs ? 1 : kItemsPerClockRead;
  last_read_ns_ = now;
  if (now < due_ns_) return false;
  if (check_(context_)) {
    stopped_.store(true, std::memory_order_relaxed);
    return true;
  }
  due_ns_ = now_ns() + kCheckEveryNs;  // the check may have waited for the interpreter
  last_read_ns_ = due_ns_ - kCheckEveryNs;
  return false;
}

Interrupt* Interrupt::current() noexcept { return t_current; }

Interrupt::Scope::Scope(Interrupt& interrupt) noexcept : previous_(t_current) { t_current = &interrupt; }

Interrupt::Scope::~Scope() { t_current = previous_; }

}  // namespace tabulon
