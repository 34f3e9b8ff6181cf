#pragma once
// Stopping long core work from outside, such as on Ctrl-C.
//
// The binding makes an Interrupt for one long call and installs it on the calling thread.
// Core loops poll it between items: on the installing thread the poll runs the check
// callback every ~50 ms of work; on other threads (pool workers) it only reads the flag the
// check may have set. Stopped work returns early with a partial result, which the caller
// discards. A single item (one pattern match) is never cut short; its own budget bounds it.

#include <atomic>
#include <cstdint>

namespace tabulon {

class Interrupt {
 public:
  // True to stop the work. Runs on the installing thread only.
  using Check = bool (*)(void* context);
  // When the first check runs: at the first poll (cheap checks, so that a signal already
  // pending stops even a short call), or after the first ~50 ms of work.
  enum class First : bool { AtFirstPoll, AfterInterval };

  Interrupt(Check check, void* context, First first = First::AfterInterval) noexcept;
  Interrupt(const Interrupt&) = delete;
  Interrupt& operator=(const Interrupt&) = delete;

  bool stopped() const noexcept { return stopped_.load(std::memory_order_relaxed); }

  // On the installing thread (or a thread that polls it directly): true once the work should
  // stop. Cheap enough to call per item.
  bool poll() noexcept {
    if (stopped()) return true;
    if (--countdown_ != 0) return false;
    return poll_clock();
  }
  // The same for coarse steps, each worth a clock read (stretches of a loop, windows).
  bool poll_step() noexcept { return stopped() || poll_clock(); }

  // The interrupt installed on the calling thread, or nullptr.
  static Interrupt* current() noexcept;

  // Installs an interrupt on the calling thread for the scope (the previous one comes back).
  class Scope {
   public:
    explicit Scope(Interrupt& interrupt) noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Interrupt* previous_;
  };

 private:
  bool poll_clock() noexcept;

  // Pool workers read `stopped_` once per item while the installing thread counts down per
  // item: on separate cache lines, or every item would move the line between cores.
  alignas(64) std::atomic<bool> stopped_{false};
  alignas(64) std::uint32_t countdown_;
  std::int64_t last_read_ns_;
  std::int64_t due_ns_;
  Check check_;
  void* context_;
};

// Per stretch of a loop: whether the work of `interrupt` (may be null) should stop. The
// installing thread polls (per item, or per coarse step); other threads read the flag.
class StopCheck {
 public:
  enum class Grain : bool { Items, Steps };
  explicit StopCheck(Interrupt* interrupt, Grain grain = Grain::Items) noexcept
      : interrupt_(interrupt),
        installer_(interrupt != nullptr && Interrupt::current() == interrupt),
        steps_(grain == Grain::Steps) {}
  bool operator()() const noexcept {
    if (interrupt_ == nullptr) return false;
    if (!installer_) return interrupt_->stopped();
    return steps_ ? interrupt_->poll_step() : interrupt_->poll();
  }

 private:
  Interrupt* interrupt_;
  bool installer_;
  bool steps_;
};

}  // namespace tabulon
