#pragma once
// What intake reads from one field of a taken-in object, once classified, and how a cell
// record is made from its fields. Shared by the general intake (any object) and the flat one
// (plain dicts of built-in values), so that both give the same record for the same fields.
// Nothing here touches a Python object: the flat intake fills records on the worker pool.

#include <cstdint>
#include <string_view>

#include "core/cell.hpp"

namespace tabulon::binding::intake {

// A scalar field, or text: a list (or any object the general intake renders with str())
// arrives as its text. Plain data, 24 bytes; a text views bytes that its source keeps.
struct Field {
  enum class Kind : std::uint8_t { None, Bool, Int, Float, DateTime, Text };
  // A naive datetime, written as its str() would be.
  struct When {
    std::int16_t year;
    std::uint8_t month, day, hour, minute, second;
    std::uint32_t microsecond;
  };

  Kind kind = Kind::None;
  union {
    bool boolean;
    long long integer;
    double number;
    When when;
    struct {
      const char* data;
      std::size_t size;
    } bytes;
  };

  Field() noexcept : integer(0) {}
  static Field text(std::string_view text) noexcept {
    Field f;
    f.kind = Kind::Text;
    f.bytes = {text.data(), text.size()};
    return f;
  }
  std::string_view as_text() const noexcept { return {bytes.data, bytes.size}; }
};

// Room for the text of any scalar field but Text.
struct ScalarText {
  char data[352];
};
// The text a field stands for: str() of the value, with None as "" and bools as "true" and
// "false". Views `scratch` or the field's own text.
std::string_view text_of(const Field& field, ScalarText& scratch) noexcept;

// Rows and columns: exact decimal digits (an optional '+') of a text, the low bits of an
// int, a float cut to the range, 1 and 0 for bools; 0 for anything else.
std::uint32_t row_of(const Field& field) noexcept;
std::uint16_t column_of(const Field& field) noexcept;

// The fields of a cell after row and column.
struct CellFields {
  Field value, formula, data_type, style;
};
// Fills a new record (value, formula, data type, style) from its fields. Throws
// std::bad_alloc only.
void fill_cell(Cell& cell, const CellFields& fields);

}  // namespace tabulon::binding::intake
