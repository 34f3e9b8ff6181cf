#pragma once
// What happens at fork(), in one place.
//
// Python programs fork (os.fork, multiprocessing's fork method) while other threads may be
// inside tabulon. The child has only the forking thread, so state that another thread was
// changing, or that lives in threads, would be left broken. Each such state is handled here:
//
// - Process-wide locks: the forking thread takes each one in the prepare handler, so the
//   child never inherits one held by a thread it does not have; parent and child release
//   them again. The locks are listed in HeldLock, in the order prepare takes them; parent
//   and child release in reverse order. Each owner registers its lock with hold_across_fork
//   once, at load time.
// - The worker pool (oneTBB): a child inherits its state but not its threads. FirstProcess
//   gives it to the first process that uses it; a forked child runs serially instead
//   (core/parallel.cpp).
// - A sheet's row-major listing, which readers sort lazily under the store's mutex without
//   the GIL: Finder settles it up front (core/finder.cpp), so no read-only search takes that
//   mutex while another thread may fork.
// - The watches of module searches over views (binding/readable/view_watch.cpp): the child
//   keeps only the forking thread's. The other threads' searches are not in it, and their
//   watches would keep the record of every view that goes there.

#include <sys/types.h>

#include <atomic>

namespace tabulon::fork {

// The locks held across fork(), in the order the prepare handler takes them. None is ever
// taken while holding another, so the order only has to be fixed, not nested.
enum class HeldLock {
  RecordPools,  // core/record_pool.cpp: every pool's free lists
  JitMemory,    // core/regex.cpp: PCRE2's JIT allocator
  ViewWatches,  // binding/readable/view_watch.cpp: the searches that keep views' records
  Count,
};

using LockStep = void (*)() noexcept;

// Registers `lock`'s acquire and release for the fork handlers; true once registered. Meant
// for a namespace-scope initializer of the lock's owner. A second registration of the same
// lock replaces the first. `in_child`, when given, runs in the child once every lock is
// released again: for state that other threads' work left behind.
bool hold_across_fork(HeldLock lock, LockStep acquire, LockStep release, LockStep in_child = nullptr) noexcept;

// A resource that does not survive fork() and belongs to one process: the first process to
// ask owns it, any other (a child forked after the owner used it) is refused. A child forked
// before anyone asked may still become the owner itself.
class FirstProcess {
 public:
  bool is_this_process() noexcept;

 private:
  std::atomic<pid_t> owner_{0};  // 0 until claimed; a forked child inherits the parent's
};

}  // namespace tabulon::fork
