#include "binding/readable/view_gate.hpp"

#include <pthread.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace tabulon::binding::view_gate {
namespace {

// Both guarded by the GIL.
std::size_t g_searches = 0;
std::vector<CellRef> g_kept;

// A forked child has none of its parent's searches, though it inherits their count.
[[maybe_unused]] const bool g_fork_handler_set =
    pthread_atfork(nullptr, nullptr, [] { g_searches = 0; }) == 0;

}  // namespace

SearchPass::SearchPass() noexcept { ++g_searches; }

SearchPass::~SearchPass() {
  if (--g_searches != 0) return;
  // Dropping a record runs no Python code, so nothing can enter meanwhile.
  std::vector<CellRef> kept = std::exchange(g_kept, {});
}

void release(CellRef record) noexcept {
  if (g_searches == 0) return;  // `record` goes here
  try {
    g_kept.push_back(std::move(record));
  } catch (...) {
    // No memory to keep it: leak the record rather than free it under a running search.
    (void)record.detach();
  }
}

}  // namespace tabulon::binding::view_gate
