#pragma once
// Ctrl-C in long calls. Work that runs with records locked, or without the GIL, must not run
// Python signal handlers (they may run any code); it only notes a pending SIGINT every
// ~50 ms (PyOS_InterruptOccurred, which takes the note away), stops, lets go of its locks and
// what it took, and then runs the handler as the interpreter would have. When the handler
// raises, the call raises that exception; when it returns, the work runs again from the
// start, so an uninterrupted call's result is what it always was. Other signals' handlers
// run at that point too, and otherwise when the call returns, as before.

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "binding/py.hpp"
#include "core/interrupt.hpp"

namespace tabulon::binding::signals {

namespace detail {
bool sigint_noted(void* unused);
bool sigint_noted_without_gil(void* thread_state);
bool run_pending_handlers(void* unused);
// False when the stopped work failed on its own, its exception set: the noted SIGINT is
// then noted again, for the interpreter to handle, and the failure stands.
bool may_deliver();
// Notes the SIGINT again for the interpreter.
void renote_sigint();

// When the work throws after its check took a SIGINT's note, the note is given back, so the
// Ctrl-C is not lost with the failure.
class RenoteOnThrow {
 public:
  explicit RenoteOnThrow(const Interrupt& interrupt) noexcept : interrupt_(interrupt) {}
  RenoteOnThrow(const RenoteOnThrow&) = delete;
  RenoteOnThrow& operator=(const RenoteOnThrow&) = delete;
  ~RenoteOnThrow() {
    if (std::uncaught_exceptions() > exceptions_ && interrupt_.stopped()) renote_sigint();
  }

 private:
  const Interrupt& interrupt_;
  int exceptions_ = std::uncaught_exceptions();
};
}  // namespace detail

// Runs the SIGINT handler that a stopped call took the note of, then any other pending
// handler. False, with the exception set, when one raises.
bool run_noted_handlers();

// Drops a stopped call's partial result (and what it holds), then runs the handlers.
template <class Partial>
bool deliver(Partial&& partial) {
  { [[maybe_unused]] auto dropped = std::move(partial); }
  return run_noted_handlers();
}

// Runs `work()` with the GIL held throughout. nullopt, with the exception set, when a
// signal handler raised.
template <class Work>
auto with_gil(Work&& work) -> std::optional<std::invoke_result_t<Work&>> {
  for (;;) {
    Interrupt interrupt(detail::sigint_noted, nullptr, Interrupt::First::AtFirstPoll);
    detail::RenoteOnThrow renote(interrupt);
    std::invoke_result_t<Work&> result = [&] {
      Interrupt::Scope scope(interrupt);
      return work();
    }();
    if (!interrupt.stopped() || !detail::may_deliver()) return result;
    if (!deliver(std::move(result))) return std::nullopt;
  }
}

// Runs `work()` without the GIL; every ~50 ms the calling thread takes the GIL back just long
// enough to look for a pending SIGINT. nullopt, with the exception set, when a handler raised.
template <class Work>
auto without_gil(Work&& work) -> std::optional<std::invoke_result_t<Work&>> {
  // A SIGINT already pending is handled here, while the GIL is held: a first check inside
  // would have to take the GIL back, and wait for it if another thread has it.
  if (detail::sigint_noted(nullptr) && !run_noted_handlers()) return std::nullopt;
  for (;;) {
    // What the GIL's release saves, and what the check takes the GIL back with.
    Interrupt interrupt(detail::sigint_noted_without_gil, PyThreadState_Get());
    detail::RenoteOnThrow renote(interrupt);
    std::invoke_result_t<Work&> result = py::without_gil([&] {
      Interrupt::Scope scope(interrupt);
      return work();
    });
    if (!interrupt.stopped() || !detail::may_deliver()) return result;
    if (!deliver(std::move(result))) return std::nullopt;
  }
}

// For loops that run with the GIL and no lock, such as intake: every ~50 ms runs the pending
// signal handlers. `raised()` is true once one raised, its exception set.
class Handlers {
 public:
  Handlers() noexcept : interrupt_(detail::run_pending_handlers, nullptr, Interrupt::First::AtFirstPoll) {}
  bool raised() noexcept { return interrupt_.poll(); }

 private:
  Interrupt interrupt_;
};

}  // namespace tabulon::binding::signals
