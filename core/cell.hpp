#pragma once
// The cell record: 40 bytes for a plain value, with the rarely present texts (formula,
// style, hidden value, an unusual type code) behind one pointer.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/cell_value.hpp"
#include "core/coordinate.hpp"
#include "core/rwlock.hpp"
#include "core/shared.hpp"

namespace tabulon {

// data_type is one of five one-letter codes, except that taken-in cells may carry any text.
enum class TypeCode : std::uint8_t { S, N, B, D, F, Other };

struct CellExtras {
  std::optional<std::string> formula;
  std::optional<std::string> style;
  std::optional<std::string> hidden_value;
  std::string data_type;  // the code's text when the code is Other
  // Store holders past what the record's own count can say (see Cell::store_count).
  std::uint64_t more_store_holders = 0;

  bool empty() const noexcept {
    return !formula && !style && !hidden_value && data_type.empty() && more_store_holders == 0;
  }
};

class StoredCell;

struct Cell final : SharedRecord {
  explicit Cell(Coordinate at) noexcept : row(at.row), column(at.column) {}
  // A record in a CellBatch, which keeps it alive (see SharedRecord::Pinned).
  Cell(Coordinate at, Pinned pinned) noexcept : SharedRecord(pinned), row(at.row), column(at.column) {}
  Cell(const Cell& other);  // a copy with its own lock and no sheet holders

  // Records come from a pool of 40-byte blocks (malloc would spend 48 on each).
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;

  mutable FieldLock lock;
  // How many sheet cell stores hold this record; a deletion re-keys a record in place
  // only when its own sheet is the one holder. The last value, kSpilled, says that the
  // holders past it are counted in extras (under the write lock): copies of one sheet are
  // counted exactly however many there are, while the record stays at 40 bytes.
  std::atomic<std::uint16_t> store_count{0};
  std::uint32_t row;
  std::uint16_t column;
  TypeCode code = TypeCode::S;
  CellValue value;
  std::unique_ptr<CellExtras> extras;

  // The accessors below expect the caller to hold `lock` (shared for reads).
  Coordinate coordinate() const noexcept { return {row, column}; }
  const std::optional<std::string>* formula() const noexcept {
    return extras && extras->formula ? &extras->formula : nullptr;
  }
  const std::optional<std::string>* style() const noexcept {
    return extras && extras->style ? &extras->style : nullptr;
  }
  const std::optional<std::string>* hidden_value() const noexcept {
    return extras && extras->hidden_value ? &extras->hidden_value : nullptr;
  }
  std::string_view data_type() const noexcept;
  bool is_formula() const noexcept { return code == TypeCode::F && formula() != nullptr; }

  // Writers, under the write lock.
  void set_data_type(std::string_view code_text);
  // A new value from any writer: the formula goes, the code follows the kind.
  void write_value(CellValue new_value);
  void set_formula(std::string_view text);
  void set_style(std::string_view text);
  void set_hidden_value(std::string_view text);
  void clear_formula() noexcept;

  static constexpr std::uint16_t kSpilled = UINT16_MAX;
  bool held_by_other_stores() const noexcept {
    return store_count.load(std::memory_order_relaxed) > 1;
  }
  // The exact number of stores that hold the record.
  std::uint64_t store_holders() const noexcept;

 private:
  friend class StoredCell;
  // Store holders are counted by StoredCell alone.
  void add_store_holder();
  void drop_store_holder() noexcept;
  CellExtras& ensure_extras();
  void trim_extras() noexcept;
};

using CellRef = Shared<Cell>;

// A cell store's hold on a record: one reference and one store holder, both given up when
// the hold goes. Laid out as a bare Cell*, so a store lists its holds as record pointers.
class StoredCell {
 public:
  explicit StoredCell(CellRef cell) : cell_(std::move(cell)) { cell_->add_store_holder(); }
  StoredCell(const StoredCell& other) : cell_(other.cell_) { cell_->add_store_holder(); }
  StoredCell(StoredCell&& other) noexcept = default;
  StoredCell& operator=(StoredCell&& other) noexcept {
    StoredCell old(std::move(*this));
    cell_ = std::move(other.cell_);
    return *this;
  }
  StoredCell& operator=(const StoredCell&) = delete;
  ~StoredCell() {
    if (cell_) cell_->drop_store_holder();
  }

  Cell* get() const noexcept { return cell_.get(); }
  Cell* operator->() const noexcept { return cell_.get(); }
  Cell& operator*() const noexcept { return *cell_; }

 private:
  CellRef cell_;
};

static_assert(sizeof(StoredCell) == sizeof(Cell*) && std::is_standard_layout_v<StoredCell>);

}  // namespace tabulon
