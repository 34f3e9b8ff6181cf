/*
 * Implements the cell record: allocation from a pool of fixed blocks, the mapping between the five
 * one-letter type texts and TypeCode, writers that keep code, type text and formula consistent,
 * and the store-holder count. That count lives in a 16-bit atomic until it reaches kSpilled and
 * then continues in extras, under the record's write lock. Extras are made on demand and freed
 * again as soon as they hold nothing.
 */
#include "core/cell.hpp"

#include <array>
#include <iterator>

#include "core/record_pool.hpp"

namespace tabulon {

static_assert(sizeof(Cell) <= 40, "keep the cell record small: sheets hold millions");

namespace {

// constinit makes the pool constant-initialised, so a cell allocated during another file's static
// initialisation finds it ready.
constinit RecordPool g_cell_pool(sizeof(Cell));

// The texts of the type codes, in TypeCode order.
constexpr std::string_view kCodeTexts[] = {"s", "n", "b", "d", "f"};
// One text per code before Other: a code added without its text fails to compile.
static_assert(std::size(kCodeTexts) == static_cast<std::size_t>(TypeCode::Other));

constexpr std::optional<TypeCode> code_of(char letter) noexcept {
  for (std::size_t i = 0; i < std::size(kCodeTexts); ++i) {
    if (kCodeTexts[i][0] == letter) return static_cast<TypeCode>(i);
  }
  return std::nullopt;
}

// Only one-character texts can match: "nn" or an empty text gives nullopt, which callers store as
// Other.
std::optional<TypeCode> code_of(std::string_view text) noexcept {
  return text.size() == 1 ? code_of(text[0]) : std::nullopt;
}

// The code every value kind writes, worked out once from the kind's letter.
constexpr auto kCodeOfKind = [] {
  std::array<TypeCode, static_cast<std::size_t>(ValueKind::DateTime) + 1> out{};
  for (std::size_t kind = 0; kind < out.size(); ++kind) out[kind] = *code_of(type_code(static_cast<ValueKind>(kind)));
  return out;
}();

}  // namespace

// The size is ignored because every block is sizeof(Cell), and Cell is final, so no derived type
// can ask for more.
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
    // If the extras held nothing but the holder count, the copy frees them altogether.
    trim_extras();
  }
}

std::string_view Cell::data_type() const noexcept {
  if (code != TypeCode::Other) return kCodeTexts[static_cast<std::size_t>(code)];
  return extras ? std::string_view(extras->data_type) : std::string_view();
}

void Cell::set_data_type(std::string_view text) {
  if (const std::optional<TypeCode> known = code_of(text)) {
    code = *known;
    if (extras) extras->data_type.clear();
    trim_extras();
    return;
  }
  ensure_extras().data_type.assign(text);
  // The text is assigned before the code changes, so if the allocation throws the cell keeps its
  // old code.
  code = TypeCode::Other;
}

void Cell::write_value(CellValue new_value) {
  value = std::move(new_value);
  code = kCodeOfKind[static_cast<std::size_t>(value.kind())];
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
    // A failed exchange reloads `count`, so the loop retries with the fresh value. The step from
    // kSpilled - 1 to kSpilled is still atomic; only holders beyond it go to extras: at 65535
    // holders the atomic reads kSpilled, and the next one makes more_store_holders 1.
    while (count < kSpilled) {
      if (store_count.compare_exchange_weak(count, static_cast<std::uint16_t>(count + 1),
                                            std::memory_order_relaxed)) {
        return;
      }
    }
    WriteGuard<FieldLock> write(lock);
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
      // Zero holders: nothing to drop, and no wrap below zero.
      if (count == 0) return;
      if (store_count.compare_exchange_weak(count, static_cast<std::uint16_t>(count - 1),
                                            std::memory_order_relaxed)) {
        return;
      }
    }
    WriteGuard<FieldLock> write(lock);
    if (store_count.load(std::memory_order_relaxed) != kSpilled) continue;
    if (extras && extras->more_store_holders > 0) {
      extras->more_store_holders -= 1;
      trim_extras();
    } else {
      // No spilled holders remain, so the atomic itself steps down; adders that saw kSpilled are
      // waiting on the lock and retry their exchange afterwards.
      store_count.store(kSpilled - 1, std::memory_order_relaxed);
    }
    return;
  }
}

std::uint64_t Cell::store_holders() const noexcept {
  const std::uint16_t count = store_count.load(std::memory_order_relaxed);
  if (count < kSpilled) return count;
  ReadGuard<FieldLock> read(lock);
  const std::uint16_t settled = store_count.load(std::memory_order_relaxed);
  // With settled at kSpilled and two spilled holders, the result is 65537.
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
