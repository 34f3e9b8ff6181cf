/*
 * Tells whether the pool may be used here: false in forked children.
 */
#include "core/parallel.hpp"

#include "core/fork.hpp"

namespace tabulon::parallel {

bool pool_usable() noexcept {
  static constinit fork::FirstProcess pool_owner;
  return pool_owner.is_this_process();
}

}  // namespace tabulon::parallel
