#include "core/cell_store.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <random>
#include <utility>

#include "core/parallel.hpp"

namespace tabulon {
namespace {

// Fibonacci hashing spreads the consecutive keys of a row-major build over the table.
constexpr std::uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ull;
constexpr std::size_t kMinCapacity = 16;
// Ordinary sheets never come near this; a random hash at 7/8 load rarely does.
constexpr std::size_t kMaxRun = 256;

// The finaliser of splitmix64: every key bit reaches every hash bit.
std::uint64_t mixed(std::uint64_t key, std::uint64_t seed) noexcept {
  std::uint64_t x = key ^ seed;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::uint64_t random_seed() {
  std::random_device source;
  const std::uint64_t seed = (std::uint64_t{source()} << 32) ^ source();
  return seed | 1;  // never 0, which means "not seeded"
}

// Positions are stored plus one in 32 bits.
constexpr std::size_t kMaxCells = std::numeric_limits<std::uint32_t>::max() - 1;

}  // namespace

CellStore::CellStore(const CellStore& other)
    : cells_(other.cells_),
      slots_(other.slots_),
      shift_(other.shift_),
      seed_(other.seed_),
      in_row_major_(other.in_row_major_),
      max_row_(other.max_row_),
      max_column_(other.max_column_) {
  if (other.listing_valid_.load(std::memory_order_acquire)) {
    listing_ = other.listing_;
    listing_valid_.store(true, std::memory_order_relaxed);
  }
}

std::size_t CellStore::home(std::uint64_t key) const noexcept {
  const std::uint64_t hash = seed_ == 0 ? key * kHashMultiplier : mixed(key, seed_);
  return static_cast<std::size_t>(hash >> shift_);
}

std::size_t CellStore::run_through(std::size_t i) const noexcept {
  const std::size_t mask = slots_.size() - 1;
  std::size_t length = 1;
  for (std::size_t j = (i - 1) & mask; slots_[j] != 0 && length <= kMaxRun; j = (j - 1) & mask) ++length;
  for (std::size_t j = (i + 1) & mask; slots_[j] != 0 && length <= kMaxRun; j = (j + 1) & mask) ++length;
  return length;
}

bool CellStore::has_long_run() const noexcept {
  std::size_t length = 0;
  // Twice round, so a run that wraps past the end is counted whole.
  for (std::size_t k = 0; k < 2 * slots_.size(); ++k) {
    length = slots_[k & (slots_.size() - 1)] != 0 ? length + 1 : 0;
    if (length > kMaxRun) return true;
  }
  return false;
}

void CellStore::switch_to_seeded_hash() noexcept {
  try {
    const std::uint64_t seed = random_seed();
    Table<std::uint32_t> fresh(slots_.size());
    seed_ = seed;
    slots_.swap(fresh);
    place_all();
  } catch (...) {
    // No memory or no entropy: the table as it is stays correct, only slower.
  }
}

void CellStore::place_all() noexcept {
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    *free_slot_for(key_of(*cells_[i])) = static_cast<std::uint32_t>(i + 1);
  }
}

const std::uint32_t* CellStore::slot_for(std::uint64_t key) const noexcept {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home(key);
  while (slots_[i] != 0 && key_of(*cells_[slots_[i] - 1]) != key) i = (i + 1) & mask;
  return &slots_[i];
}

std::uint32_t* CellStore::slot_for(std::uint64_t key) noexcept {
  return const_cast<std::uint32_t*>(std::as_const(*this).slot_for(key));
}

std::uint32_t* CellStore::free_slot_for(std::uint64_t key) noexcept {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home(key);
  while (slots_[i] != 0) i = (i + 1) & mask;
  return &slots_[i];
}

Cell* CellStore::find(Coordinate at) const noexcept {
  if (cells_.empty()) return nullptr;
  const std::uint32_t position = *slot_for(at.key());
  return position != 0 ? cells_[position - 1].get() : nullptr;
}

void CellStore::reserve_one_more() {
  const std::size_t n = cells_.size();
  if (n >= kMaxCells) throw std::bad_alloc();
  // At most 7/8 full keeps linear probes short.
  if ((n + 1) * 8 > slots_.size() * 7) rehash(std::max(kMinCapacity, slots_.size() * 2));
  if (cells_.capacity() == n) cells_.reserve(std::max<std::size_t>(16, n * 2));
}

void CellStore::rehash(std::size_t capacity) {
  Table<std::uint32_t>(capacity).swap(slots_);
  unsigned bits = 0;
  while ((std::size_t{1} << bits) < capacity) ++bits;
  shift_ = 64 - bits;
  place_all();
  if (seed_ == 0 && has_long_run()) switch_to_seeded_hash();
}

void CellStore::count_placed(const Cell& cell) noexcept {
  if (cell.row > max_row_) max_row_ = cell.row;
  if (cell.column > max_column_) max_column_ = cell.column;
}

Cell* CellStore::put(std::uint32_t* slot, CellRef cell) {
  // reserve_one_more made room, so nothing below can fail.
  if (!lands_past_end(key_of(*cell))) {
    in_row_major_ = false;
    drop_listing();  // the sorted listing lacks the new record
  }
  Cell* raw = cells_.emplace_back(std::move(cell)).get();
  *slot = static_cast<std::uint32_t>(cells_.size());
  count_placed(*raw);
  if (seed_ == 0 && run_through(static_cast<std::size_t>(slot - slots_.data())) > kMaxRun) {
    switch_to_seeded_hash();
  }
  return raw;
}

void CellStore::drop_listing() noexcept {
  listing_valid_.store(false, std::memory_order_relaxed);
  listing_.clear();
}

Cell* CellStore::insert_new(CellRef cell) {
  reserve_one_more();  // may move the slots, so the free one is looked for after it
  const std::uint64_t key = key_of(*cell);
  return put(lands_past_end(key) ? free_slot_for(key) : slot_for(key), std::move(cell));
}

void CellStore::insert_or_replace(CellRef cell) {
  if (!cells_.empty()) {
    const std::uint32_t position = *slot_for(key_of(*cell));
    if (position != 0) {
      // Same coordinate, same place in cells_: the order is unchanged, but a sorted
      // listing still points at the old record.
      cells_[position - 1] = StoredCell(std::move(cell));
      drop_listing();
      return;
    }
  }
  insert_new(std::move(cell));
}

std::span<Cell* const> CellStore::row_major() const {
  if (in_row_major_) return records(cells_);
  if (!listing_valid_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(listing_mutex_);
    if (!listing_valid_.load(std::memory_order_relaxed)) {
      Table<std::pair<std::uint64_t, Cell*>> keyed;
      keyed.reserve(cells_.size());
      for (const StoredCell& cell : cells_) keyed.emplace_back(key_of(*cell), cell.get());
      parallel::sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
      listing_.resize(keyed.size());
      for (std::size_t i = 0; i < keyed.size(); ++i) listing_[i] = keyed[i].second;
      listing_valid_.store(true, std::memory_order_release);
    }
  }
  return listing_;
}

template <class FateOf>
void CellStore::rebuild_without_band(FateOf fate) {
  // Everything that can fail comes first: the new vectors and the copies of moved records
  // that other sheets also hold. Deletion keeps the relative order of the survivors, so
  // walking the old row-major order leaves cells_ in row-major order again.
  const std::size_t n = cells_.size();
  std::vector<std::uint32_t> sorted_positions;  // only while cells_ is out of order
  if (!in_row_major_) {
    sorted_positions.reserve(n);
    for (Cell* cell : row_major()) sorted_positions.push_back(*slot_for(key_of(*cell)) - 1);
  }
  auto held_at = [&](std::size_t i) -> StoredCell& {
    return cells_[sorted_positions.empty() ? i : sorted_positions[i]];
  };
  Table<StoredCell> kept;
  kept.reserve(n);
  Table<std::uint32_t> fresh_slots(slots_.size());
  std::vector<StoredCell> copies;
  Coordinate moved_to;
  for (std::size_t i = 0; i < n; ++i) {
    const Cell& cell = *held_at(i);
    if (fate(cell.coordinate(), moved_to) == Fate::Move && cell.held_by_other_stores()) {
      ReadGuard<FieldLock> read(cell.lock);
      copies.emplace_back(CellRef::make(cell));
      copies.back()->row = moved_to.row;
      copies.back()->column = moved_to.column;
    }
  }

  // Nothing below can fail. A dropped record's hold stays behind in the old vector and is
  // given up with it.
  auto next_copy = copies.begin();
  for (std::size_t i = 0; i < n; ++i) {
    StoredCell& held = held_at(i);
    switch (fate(held->coordinate(), moved_to)) {
      case Fate::Keep:
        kept.push_back(std::move(held));
        break;
      case Fate::Drop:
        break;
      case Fate::Move:
        // Judged by the copies made above: another sheet may have let go of the record
        // since, and a copy made is still a correct one to keep.
        if (next_copy != copies.end() && (*next_copy)->coordinate() == moved_to) {
          kept.push_back(std::move(*next_copy++));
        } else {
          WriteGuard<FieldLock> write(held->lock);
          held->row = moved_to.row;
          held->column = moved_to.column;
          kept.push_back(std::move(held));
        }
        break;
    }
  }

  cells_.swap(kept);
  slots_.swap(fresh_slots);
  in_row_major_ = true;
  drop_listing();
  listing_.shrink_to_fit();
  max_row_ = 0;
  max_column_ = 0;
  place_all();
  for (const StoredCell& cell : cells_) count_placed(*cell);
  if (seed_ == 0 && has_long_run()) switch_to_seeded_hash();
}

void CellStore::delete_rows(std::uint32_t idx, std::uint32_t amount) {
  if (cells_.empty() || amount == 0) return;
  const std::uint64_t end = std::uint64_t{idx} + amount;  // may pass the last row: no wrap
  rebuild_without_band([&](Coordinate at, Coordinate& moved_to) {
    if (at.row < idx) return Fate::Keep;
    if (at.row < end) return Fate::Drop;
    moved_to = {at.row - amount, at.column};
    return Fate::Move;
  });
}

void CellStore::delete_columns(std::uint16_t idx, std::uint16_t amount) {
  if (cells_.empty() || amount == 0) return;
  const std::uint32_t end = std::uint32_t{idx} + amount;
  rebuild_without_band([&](Coordinate at, Coordinate& moved_to) {
    if (at.column < idx) return Fate::Keep;
    if (at.column < end) return Fate::Drop;
    moved_to = {at.row, static_cast<std::uint16_t>(at.column - amount)};
    return Fate::Move;
  });
}

}  // namespace tabulon
