#pragma once
// A sheet's cells: the records in one vector, found by coordinate through an open-addressing
// table of 4-byte positions in that vector (one probe sequence per access, whatever the size).
//
// Reports mostly write cells in row-major order. While every insertion lands past the last
// coordinate, the vector itself is the row-major listing that searches, the document and
// range selection read, and a new cell needs no key comparisons at all. The first insertion
// out of order ends that; readers then sort a separate listing once, and again after each
// later insertion. A deletion rebuilds the vector in row-major order.
//
// Per cell that is 8 bytes of vector and 4-9 bytes of table (at most 7/8 full), against 16
// bytes per slot for a table that holds keys and pointers. The table compares keys read from
// the records themselves; a record's coordinate changes only in a deletion, under the owning
// sheet's write lock, so store code reads it without the record's lock.
//
// Keys are placed by Fibonacci hashing, which spreads the keys of a grid more evenly than a
// random hash would (fewer probes, and each probe reads a record). Coordinates chosen to
// defeat it could pile into one long run of slots and make every access walk it, so no run
// may grow past kMaxRun: the store that would exceed it switches for good to a hash mixed
// with a random seed, which no caller can predict.
//
// Locking is the owning sheet's: writers hold its write lock; readers its read lock. The
// lazy sort under a read lock is serialised by the store's own mutex.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "core/cell.hpp"
#include "core/coordinate.hpp"
#include "core/large_allocator.hpp"

namespace tabulon {

class CellStore {
 public:
  CellStore() = default;
  CellStore(const CellStore& other);  // same records, each gaining a store holder
  CellStore& operator=(const CellStore&) = delete;

  std::size_t size() const noexcept { return cells_.size(); }
  Cell* find(Coordinate at) const noexcept;

  // Stores `cell` under its own coordinate, which must be free; returns the record.
  Cell* insert_new(CellRef cell);
  // The record at `at`, made by `make()` and stored when absent.
  template <class Make>
  Cell* find_or_insert(Coordinate at, Make&& make) {
    const std::uint64_t key = at.key();
    // A record that exists is found before any room is made, so a lookup never grows the
    // tables.
    if (!lands_past_end(key)) {
      if (Cell* found = find(at)) return found;
    }
    return insert_new(make());
  }
  // Stores `cell` under its own coordinate, replacing what was there.
  void insert_or_replace(CellRef cell);

  // Every record in row-major order. Valid until the next write to the store.
  std::span<Cell* const> row_major() const;

  // Whether the store has switched to the seeded hash (see above).
  bool seeded_hash() const noexcept { return seed_ != 0; }

  std::uint32_t max_row() const noexcept { return max_row_; }
  std::uint16_t max_column() const noexcept { return max_column_; }

  // Removes the band [idx, idx + amount) of rows (or columns) and moves the cells behind it
  // up (or left). A moved record that another sheet also holds is not re-keyed in place:
  // this store gets its own copy under the new coordinate, so the other sheet is untouched.
  // Either everything happens or, if memory runs out, nothing does.
  void delete_rows(std::uint32_t idx, std::uint32_t amount);
  void delete_columns(std::uint16_t idx, std::uint16_t amount);

 private:
  enum class Fate { Keep, Drop, Move };

  template <class T>
  using Table = std::vector<T, LargeAllocator<T>>;

  static std::uint64_t key_of(const Cell& cell) noexcept { return cell.coordinate().key(); }
  // The holds as the record pointers they are laid out as.
  static std::span<Cell* const> records(const Table<StoredCell>& cells) noexcept {
    return {reinterpret_cast<Cell* const*>(cells.data()), cells.size()};
  }
  bool lands_past_end(std::uint64_t key) const noexcept {
    return in_row_major_ && (cells_.empty() || key > key_of(*cells_.back()));
  }
  std::size_t home(std::uint64_t key) const noexcept;
  // The slot that holds `key`, or the free slot where it would go.
  std::uint32_t* slot_for(std::uint64_t key) noexcept;
  const std::uint32_t* slot_for(std::uint64_t key) const noexcept;
  // A free slot for a key known to be absent: no record is read.
  std::uint32_t* free_slot_for(std::uint64_t key) noexcept;
  void reserve_one_more();
  // Rebuilds the table at `capacity` slots; then keeps runs short (see above).
  void rehash(std::size_t capacity);
  // The length of the run of taken slots through slot `i`, counted up to kMaxRun + 1.
  std::size_t run_through(std::size_t i) const noexcept;
  bool has_long_run() const noexcept;
  void switch_to_seeded_hash() noexcept;
  // Points a slot at every record; the table must be empty.
  void place_all() noexcept;
  // Appends the record, points `slot` at it and counts it; returns the record.
  Cell* put(std::uint32_t* slot, CellRef cell);
  void count_placed(const Cell& cell) noexcept;
  void drop_listing() noexcept;
  // `fate(coordinate, new_coordinate)` decides for each record; see delete_rows.
  template <class FateOf>
  void rebuild_without_band(FateOf fate);

  Table<StoredCell> cells_;
  Table<std::uint32_t> slots_;  // position in cells_ + 1, 0 when free; power-of-two size
  unsigned shift_ = 64;               // 64 - log2(slots_.size())
  std::uint64_t seed_ = 0;            // 0 while keys are placed by Fibonacci hashing
  bool in_row_major_ = true;          // cells_ is sorted by coordinate
  std::uint32_t max_row_ = 0;
  std::uint16_t max_column_ = 0;

  // Only for a store whose cells_ is out of order.
  mutable std::mutex listing_mutex_;
  mutable std::atomic<bool> listing_valid_{false};
  mutable Table<Cell*> listing_;
};

}  // namespace tabulon
