#include "core/record_pool.hpp"

#include "core/fork.hpp"
#include "core/sanitizers.hpp"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <utility>


namespace tabulon {

struct RecordPool::Chunk {
  Chunk* prev = nullptr;  // links of the partial list
  Chunk* next = nullptr;
  void* free_list = nullptr;  // released blocks, linked through their first word
  std::uint32_t live = 0;     // blocks handed out
  std::uint32_t carved = 0;   // blocks ever handed out since the chunk was (re)set
  std::uint32_t capacity = 0;
  bool in_partial = false;

  char* block(std::size_t index, std::size_t size) noexcept {
    return reinterpret_cast<char*>(this) + kHeaderBytes + index * size;
  }
  static Chunk* of(void* block) noexcept {
    return reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(block) & ~(kChunkBytes - 1));
  }
  static constexpr std::size_t kHeaderBytes = 64;
};

namespace {

// One lock for every pool: the critical sections are a few pointer moves, and a single
// lock is what fork() has to hold.
std::atomic_flag g_pool_lock = ATOMIC_FLAG_INIT;

void lock_pools() noexcept {
  for (unsigned spins = 0; g_pool_lock.test_and_set(std::memory_order_acquire); ++spins) {
    if (spins >= 64) std::this_thread::yield();
  }
}
void unlock_pools() noexcept { g_pool_lock.clear(std::memory_order_release); }

// Held across fork(), so a child starts with consistent pools and a free lock.
[[maybe_unused]] const bool g_held_across_fork =
    fork::hold_across_fork(fork::HeldLock::RecordPools, lock_pools, unlock_pools);

struct PoolLock {
  PoolLock() noexcept { lock_pools(); }
  ~PoolLock() { unlock_pools(); }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;
};

}  // namespace

#ifdef TABULON_ASAN

bool RecordPool::pooled() noexcept { return false; }

void* RecordPool::allocate() {
  void* block = ::operator new(block_size_);
  PoolLock lock;
  ++live_;
  return block;
}

void RecordPool::release(void* block) noexcept {
  if (block == nullptr) return;
  ::operator delete(block);
  PoolLock lock;
  --live_;
}

#else

bool RecordPool::pooled() noexcept { return true; }

RecordPool::Chunk* RecordPool::map_chunk() {
  // Twice the size, then trim to an aligned chunk, so a block finds its chunk by masking.
  const std::size_t span = 2 * kChunkBytes;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (begin + kChunkBytes - 1) & ~(kChunkBytes - 1);
  if (aligned > begin) munmap(raw, aligned - begin);
  const std::uintptr_t tail = aligned + kChunkBytes;
  if (begin + span > tail) munmap(reinterpret_cast<void*>(tail), begin + span - tail);
  auto* chunk = new (reinterpret_cast<void*>(aligned)) Chunk;
  chunk->capacity = static_cast<std::uint32_t>((kChunkBytes - Chunk::kHeaderBytes) / block_size_);
  ++chunks_;
  return chunk;
}

void RecordPool::unlink_partial(Chunk* chunk) noexcept {
  if (chunk->prev != nullptr) chunk->prev->next = chunk->next;
  if (chunk->next != nullptr) chunk->next->prev = chunk->prev;
  if (partial_ == chunk) partial_ = chunk->next;
  chunk->prev = chunk->next = nullptr;
  chunk->in_partial = false;
}

void* RecordPool::allocate() {
  PoolLock lock;
  Chunk* chunk = partial_;
  if (chunk == nullptr) {
    if (spare_ != nullptr) {
      chunk = std::exchange(spare_, spare_->next);
      --spares_;
    } else {
      chunk = map_chunk();
    }
    chunk->next = nullptr;
    chunk->prev = nullptr;
    chunk->in_partial = true;
    partial_ = chunk;
  }
  void* block;
  if (chunk->free_list != nullptr) {
    block = chunk->free_list;
    chunk->free_list = *static_cast<void**>(block);
  } else {
    block = chunk->block(chunk->carved++, block_size_);
  }
  ++chunk->live;
  ++live_;
  if (chunk->free_list == nullptr && chunk->carved == chunk->capacity) unlink_partial(chunk);
  return block;
}

void RecordPool::release(void* block) noexcept {
  if (block == nullptr) return;
  PoolLock lock;
  Chunk* chunk = Chunk::of(block);
  --chunk->live;
  --live_;
  if (chunk->live == 0) {
    // Empty: forget its blocks, keep it as a spare or give it back.
    if (chunk->in_partial) unlink_partial(chunk);
    chunk->free_list = nullptr;
    chunk->carved = 0;
    if (spares_ < kMaxSpareChunks) {
      chunk->next = spare_;
      spare_ = chunk;
      ++spares_;
    } else {
      --chunks_;
      munmap(chunk, kChunkBytes);
    }
    return;
  }
  *static_cast<void**>(block) = chunk->free_list;
  chunk->free_list = block;
  if (!chunk->in_partial) {
    chunk->next = partial_;
    chunk->prev = nullptr;
    if (partial_ != nullptr) partial_->prev = chunk;
    partial_ = chunk;
    chunk->in_partial = true;
  }
}

#endif

RecordPool::Usage RecordPool::usage() const noexcept {
  PoolLock lock;
  return {live_, chunks_};
}

}  // namespace tabulon
