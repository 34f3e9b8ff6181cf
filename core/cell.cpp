#include "core/cell.hpp"

#include "core/record_pool.hpp"

namespace tabulon {

static_assert(sizeof(Cell) <= 40, "keep the cell record small: sheets hold millions");

namespace {
constinit RecordPool g_cell_pool(sizeof(Cell));
}  // namespace

void* Cell::operator new([[maybe_unused]] std::size_t size) { return g_cell_pool.allocate(); }

void Cell::operator delete(void* block) noexcept { g_cell_pool.release(block); }

Cell::Cell(const Cell& other)
    : SharedRecord(other),
      row(other.row),
      column(other.column),
      code(other.code),
      value(other.value),
      extras(other.extras ? std::make_unique<CellExtras>(*other.extras) : nullptr) {
  if (extras) {
    extras->more_store_holders = 0;  // the copy is held by no store yet
    trim_extras();
  }
}

std::string_view Cell::data_type() const noexcept {
  switch (code) {
    case TypeCode::S:
      return "s";
    case TypeCode::N:
      return "n";
    case TypeCode::B:
      return "b";
    case TypeCode::D:
      return "d";
    case TypeCode::F:
      return "f";
    case TypeCode::Other:
      break;
  }
  return extras ? std::string_view(extras->data_type) : std::string_view();
}

void Cell::set_data_type(std::string_view text) {
  static constexpr std::pair<std::string_view, TypeCode> kCodes[] = {
      {"s", TypeCode::S}, {"n", TypeCode::N}, {"b", TypeCode::B},
      {"d", TypeCode::D}, {"f", TypeCode::F}};
  for (const auto& [name, known] : kCodes) {
    if (text == name) {
      code = known;
      if (extras) extras->data_type.clear();
      trim_extras();
      return;
    }
  }
  ensure_extras().data_type.assign(text);
  code = TypeCode::Other;
}

void Cell::write_value(CellValue new_value) {
  value = std::move(new_value);
  switch (type_code(value.kind())) {
    case 'n':
      code = TypeCode::N;
      break;
    case 'b':
      code = TypeCode::B;
      break;
    case 'd':
      code = TypeCode::D;
      break;
    default:
      code = TypeCode::S;
  }
  if (extras) extras->data_type.clear();
  clear_formula();
}

void Cell::set_formula(std::string_view text) {
  ensure_extras().formula.emplace(text);
  code = TypeCode::F;
  if (extras) extras->data_type.clear();
}

void Cell::set_style(std::string_view text) { ensure_extras().style.emplace(text); }

void Cell::set_hidden_value(std::string_view text) { ensure_extras().hidden_value.emplace(text); }

void Cell::clear_formula() noexcept {
  if (extras) extras->formula.reset();
  trim_extras();
}

void Cell::add_store_holder() {
  for (;;) {
    std::uint16_t count = store_count.load(std::memory_order_relaxed);
    while (count < kSpilled) {
      if (store_count.compare_exchange_weak(count, static_cast<std::uint16_t>(count + 1),
                                            std::memory_order_relaxed)) {
        return;
      }
    }
    WriteGuard<TinyRwLock> write(lock);
    // The last holder past the spill may have gone meanwhile: count in the record again.
    if (store_count.load(std::memory_order_relaxed) != kSpilled) continue;
    ensure_extras().more_store_holders += 1;
    return;
  }
}

void Cell::drop_store_holder() noexcept {
  for (;;) {
    std::uint16_t count = store_count.load(std::memory_order_relaxed);
    while (count < kSpilled) {
      if (count == 0) return;
      if (store_count.compare_exchange_weak(count, static_cast<std::uint16_t>(count - 1),
                                            std::memory_order_relaxed)) {
        return;
      }
    }
    WriteGuard<TinyRwLock> write(lock);
    if (store_count.load(std::memory_order_relaxed) != kSpilled) continue;
    if (extras && extras->more_store_holders > 0) {
      extras->more_store_holders -= 1;
      trim_extras();
    } else {
      store_count.store(kSpilled - 1, std::memory_order_relaxed);
    }
    return;
  }
}

std::uint64_t Cell::store_holders() const noexcept {
  const std::uint16_t count = store_count.load(std::memory_order_relaxed);
  if (count < kSpilled) return count;
  ReadGuard<TinyRwLock> read(lock);
  const std::uint16_t settled = store_count.load(std::memory_order_relaxed);
  return settled + (settled == kSpilled && extras ? extras->more_store_holders : 0);
}

CellExtras& Cell::ensure_extras() {
  if (!extras) extras = std::make_unique<CellExtras>();
  return *extras;
}

void Cell::trim_extras() noexcept {
  if (extras && extras->empty()) extras.reset();
}

}  // namespace tabulon
