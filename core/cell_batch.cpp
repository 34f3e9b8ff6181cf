#include "core/cell_batch.hpp"

#include <atomic>
#include <new>
#include <utility>

namespace tabulon {
namespace {

// The storage of the last batch, kept for the next: a block of this size comes straight
// from the system each time, and faulting in 40 MiB of fresh pages for a million records
// costs as much as filling them. One block at most, and none larger than this.
constexpr std::size_t kMaxSpareBytes = std::size_t{64} << 20;

struct Storage {
  std::size_t bytes;  // the records follow, aligned as a Cell
};
constexpr std::size_t kHeader = (sizeof(Storage) + alignof(Cell) - 1) / alignof(Cell) * alignof(Cell);

std::atomic<Storage*> g_spare{nullptr};

void release(Storage* block) noexcept {
  if (block != nullptr) ::operator delete(block, std::align_val_t{alignof(Cell)});
}

void* acquire(std::size_t bytes) {
  Storage* spare = g_spare.exchange(nullptr, std::memory_order_acquire);
  if (spare != nullptr && spare->bytes >= bytes) return reinterpret_cast<char*>(spare) + kHeader;
  release(spare);
  auto* block = static_cast<Storage*>(::operator new(kHeader + bytes, std::align_val_t{alignof(Cell)}));
  block->bytes = bytes;
  return reinterpret_cast<char*>(block) + kHeader;
}

}  // namespace

void CellBatch::Free::operator()(void* records) const noexcept {
  auto* block = reinterpret_cast<Storage*>(static_cast<char*>(records) - kHeader);
  if (block->bytes <= kMaxSpareBytes) block = g_spare.exchange(block, std::memory_order_acq_rel);
  release(block);
}

CellBatch::CellBatch(std::size_t capacity)
    : storage_(capacity == 0 ? nullptr : acquire(capacity * sizeof(Cell))) {}

CellBatch::CellBatch(CellBatch&& other) noexcept
    : storage_(std::move(other.storage_)), size_(std::exchange(other.size_, 0)) {}

CellBatch& CellBatch::operator=(CellBatch&& other) noexcept {
  if (this != &other) {
    destroy();
    storage_ = std::move(other.storage_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

CellBatch::~CellBatch() { destroy(); }

void CellBatch::destroy() noexcept {
  for (std::size_t i = size_; i > 0; --i) records()[i - 1].~Cell();
  size_ = 0;
}

CellRef CellBatch::outliving(CellRef cell) const {
  if (!holds(cell.get())) return cell;
  return CellRef::make(*cell);
}

}  // namespace tabulon
