#pragma once
// Cell records made by the million for one call and mostly dropped when it ends (the records
// a module search takes in from plain dicts): back to back in one block, made and destroyed
// without the record pool, whose lock the workers that fill them would contend on. The batch
// keeps one reference on each record, so handles taken on one meanwhile never free it; a
// record that must outlive the batch is copied out (`outliving`).

#include <cstddef>
#include <memory>
#include <new>

#include "core/cell.hpp"

namespace tabulon {

class CellBatch {
 public:
  CellBatch() noexcept = default;
  // Room for `capacity` records; throws std::bad_alloc.
  explicit CellBatch(std::size_t capacity);
  CellBatch(CellBatch&& other) noexcept;
  CellBatch& operator=(CellBatch&& other) noexcept;
  CellBatch(const CellBatch&) = delete;
  CellBatch& operator=(const CellBatch&) = delete;
  ~CellBatch();

  // Records are placed slot by slot, on any thread, then taken on as a run: the batch
  // holds (and destroys) the records of slots [0, size()). A record placed but not taken on
  // is its placer's to destroy (`unplace`).
  Cell* slot(std::size_t i) const noexcept { return records() + i; }
  static Cell& place(Cell* slot, Coordinate at) noexcept {
    return *::new (static_cast<void*>(slot)) Cell(at, Cell::Pinned{});
  }
  static void unplace(Cell* slot) noexcept { slot->~Cell(); }
  // Takes on the records of the next `count` slots, all placed; at most `capacity` in all.
  void take_on(std::size_t count) noexcept { size_ += count; }
  std::size_t size() const noexcept { return size_; }
  Cell& operator[](std::size_t i) noexcept { return records()[i]; }

  bool holds(const Cell* cell) const noexcept {
    return size_ != 0 && cell >= records() && cell < records() + size_;
  }
  // `cell` itself, or a copy of it when it is one of the batch's.
  CellRef outliving(CellRef cell) const;

 private:
  Cell* records() const noexcept { return reinterpret_cast<Cell*>(storage_.get()); }
  void destroy() noexcept;

  struct Free {
    void operator()(void* block) const noexcept;
  };
  std::unique_ptr<void, Free> storage_;
  std::size_t size_ = 0;
};

}  // namespace tabulon
