#include "binding/readable/intake_fields.hpp"

#include <charconv>
#include <cmath>

#include "core/cell_value.hpp"
#include "core/datetime.hpp"
#include "core/number_format.hpp"

namespace tabulon::binding::intake {
namespace {

static_assert(sizeof(Field) == 24, "plain data: a cell's fields are made on the stack of every intake");
static_assert(sizeof(ScalarText::data) >= kMaxPlainNumber && sizeof(ScalarText::data) >= kMaxDateTimeText);

CivilDateTime civil_of(const Field::When& t) noexcept {
  return {t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond * 1000};
}

// Decimal digits with an optional leading '+', parsed exactly; anything else gives 0.
std::uint64_t unsigned_text(std::string_view text, std::uint64_t limit) noexcept {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > limit) return 0;
  }
  return value;
}

std::uint64_t number_of(const Field& f, std::uint64_t limit) noexcept {
  switch (f.kind) {
    case Field::Kind::Text:
      return unsigned_text(f.as_text(), limit);
    case Field::Kind::Int:
      return static_cast<std::uint64_t>(f.integer) & limit;  // the low 32 or 16 bits
    case Field::Kind::Float:
      if (std::isnan(f.number) || f.number <= 0) return 0;
      return f.number >= static_cast<double>(limit) ? limit : static_cast<std::uint64_t>(f.number);
    case Field::Kind::Bool:
      return f.boolean ? 1 : 0;
    default:
      return 0;
  }
}

// A cell's value: its text as it stands under data_type "s", otherwise the text-to-value
// conversion of that text. Ints in range, bools and fractional floats skip the round trip
// through text, to the same result: a fraction's shortest digits read back as that float
// (never as an integer, having a point), where an integral float's text reads back as an int.
CellValue value_of(const Field& f, bool as_text) {
  if (!as_text) {
    if (f.kind == Field::Kind::Bool) return CellValue::boolean(f.boolean);
    if (f.kind == Field::Kind::Int && f.integer >= INT32_MIN && f.integer <= INT32_MAX) {
      return CellValue::integer(static_cast<std::int32_t>(f.integer));
    }
    if (f.kind == Field::Kind::Float && std::isfinite(f.number) && f.number != std::trunc(f.number)) {
      return CellValue::number(f.number);
    }
    // A whole second's text, "YYYY-MM-DD HH:MM:SS", reads back as that date-time; one with
    // a fraction stays text.
    if (f.kind == Field::Kind::DateTime && f.when.microsecond == 0) {
      if (const std::optional<DateTime> when = make_datetime(civil_of(f.when))) return CellValue::datetime(*when);
    }
  }
  ScalarText scratch;
  const std::string_view text = text_of(f, scratch);
  return as_text ? CellValue::text(text) : value_from_text(text);
}

}  // namespace

std::string_view text_of(const Field& f, ScalarText& scratch) noexcept {
  switch (f.kind) {
    case Field::Kind::None:
      return {};
    case Field::Kind::Bool:
      return f.boolean ? "true" : "false";
    case Field::Kind::Int: {
      const auto end = std::to_chars(scratch.data, scratch.data + sizeof scratch.data, f.integer).ptr;
      return {scratch.data, static_cast<std::size_t>(end - scratch.data)};
    }
    case Field::Kind::Float:
      return {scratch.data, write_plain_number(f.number, scratch.data)};
    case Field::Kind::DateTime:
      return {scratch.data, write_civil(civil_of(f.when), ' ', Fraction::Microseconds, scratch.data)};
    case Field::Kind::Text:
      return f.as_text();
  }
  return {};
}

std::uint32_t row_of(const Field& f) noexcept { return static_cast<std::uint32_t>(number_of(f, UINT32_MAX)); }
std::uint16_t column_of(const Field& f) noexcept { return static_cast<std::uint16_t>(number_of(f, UINT16_MAX)); }

void fill_cell(Cell& cell, const CellFields& f) {
  // In this order: a formula sets the code "f", which the data type then overrides.
  ScalarText type_scratch, scratch;
  const std::string_view type_text = text_of(f.data_type, type_scratch);
  if (f.value.kind != Field::Kind::None) cell.value = value_of(f.value, type_text == "s");
  if (f.formula.kind != Field::Kind::None) cell.set_formula(text_of(f.formula, scratch));
  cell.set_data_type(type_text);
  if (f.style.kind != Field::Kind::None) cell.set_style(text_of(f.style, scratch));
}

}  // namespace tabulon::binding::intake
