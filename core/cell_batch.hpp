#pragma once
// Cell records made by the million for one call and mostly dropped when it ends (the records
// a module search takes in from plain dicts): back to back in one block, made and destroyed
// without the record pool, whose lock the workers that fill them would contend on. The batch
// keeps one reference on each record, so handles taken on one meanwhile never free it; a
// record that must outlive the batch is copied out (`outliving`).

#include <cstddef>
#include <memory>

#include "core/cell.hpp"

namespace tabulon {

class CellBatch {
 public:
  CellBatch() noexcept = default;
  explicit CellBatch(std::size_t capacity);  // throws std::bad_alloc
  CellBatch(CellBatch&& other) noexcept;
  CellBatch& operator=(CellBatch&& other) noexcept;
  CellBatch(const CellBatch&) = delete;
  CellBatch& operator=(const CellBatch&) = delete;
  ~CellBatch();

  // Places the next record; at most `capacity` of them.
  Cell& add(Coordinate at) noexcept;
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
  std::size_t capacity_ = 0;
};

}  // namespace tabulon
