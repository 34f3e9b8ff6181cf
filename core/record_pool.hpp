#pragma once
// Fixed-size blocks for small records that exist by the million (cell records).
//
// malloc rounds a 40-byte request up to a 48-byte chunk; here blocks sit back to back in
// 1 MiB chunks, so a block costs exactly its size. A chunk whose blocks are all free again
// goes back to the system once 64 empty chunks are kept for reuse. Any thread may allocate
// or release; one short lock guards every pool, and it is held across fork() (core/fork.hpp)
// so a child never inherits it mid-update.
//
// Under AddressSanitizer the pool hands blocks to operator new and delete instead, so
// use-after-free and leaks of records stay visible to it.

#include <cstddef>

namespace tabulon {

class RecordPool {
 public:
  // Blocks of `block_size` bytes (a multiple of 8, from 8 to 4 KiB), 8-byte aligned.
  explicit constexpr RecordPool(std::size_t block_size) noexcept : block_size_(block_size) {}
  RecordPool(const RecordPool&) = delete;
  RecordPool& operator=(const RecordPool&) = delete;

  void* allocate();                    // throws std::bad_alloc
  void release(void* block) noexcept;  // a block from allocate(), or nullptr

  struct Usage {
    std::size_t live_blocks;
    std::size_t chunks;
  };
  Usage usage() const noexcept;
  // False under AddressSanitizer, where blocks come from operator new and chunks stay 0.
  static bool pooled() noexcept;

  static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
  // Empty chunks kept for reuse rather than unmapped: a call that takes in a million cells
  // and drops them again would otherwise fault in 40 MiB of fresh pages every time.
  static constexpr std::size_t kMaxSpareChunks = 64;

 private:
  struct Chunk;
  Chunk* map_chunk();
  void unlink_partial(Chunk* chunk) noexcept;

  std::size_t block_size_;
  Chunk* partial_ = nullptr;  // chunks with at least one free block, most recent first
  Chunk* spare_ = nullptr;    // empty chunks kept back from the system, linked by `next`
  std::size_t spares_ = 0;
  std::size_t live_ = 0;
  std::size_t chunks_ = 0;
};

}  // namespace tabulon
