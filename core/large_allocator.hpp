#pragma once
// An allocator for the big tables of a sheet (cell vectors, hash slots, listings).
//
// malloc serves a freed large block's size from its heap afterwards (its mmap threshold
// rises to it), so the old copies left behind each time a table doubles stay in the
// process's memory. Mapping blocks of 1 MiB and more directly gives every old copy back to
// the system when it is freed. Smaller blocks, and every block under AddressSanitizer, go
// through operator new.

#include <sys/mman.h>

#include <cstddef>
#include <new>

#include "core/sanitizers.hpp"

namespace tabulon {

template <class T>
struct LargeAllocator {
  using value_type = T;

  LargeAllocator() noexcept = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (!mapped(bytes)) return static_cast<T*>(::operator new(bytes));
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(block);
  }

  void deallocate(T* block, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (mapped(bytes)) {
      munmap(block, bytes);
    } else {
      ::operator delete(block);
    }
  }

  template <class U>
  friend bool operator==(const LargeAllocator&, const LargeAllocator<U>&) noexcept {
    return true;
  }

 private:
  static constexpr bool mapped(std::size_t bytes) noexcept {
#ifdef TABULON_ASAN
    (void)bytes;
    return false;
#else
    return bytes >= kMapFrom;
#endif
  }
  static constexpr std::size_t kMapFrom = std::size_t{1} << 20;
};

}  // namespace tabulon
