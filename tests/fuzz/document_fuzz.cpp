// The document writer: a book built from the input through the core API (every value kind,
// texts with controls, quotes and non-ASCII, formulas, styles, hidden values, odd type
// codes, merges, dimensions, comments, copied sheets, deletions), written, then read back
// by an independent JSON parser and compared with the records member by member.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/book.hpp"
#include "core/json_writer.hpp"
#include "core/sheet.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace tabulon;
using fuzz::check;
using Json = nlohmann::ordered_json;

namespace {

// ----- building

// Well-formed UTF-8 only: every text reaches core from a Python str.
std::string any_text(FuzzedDataProvider& in) {
  // The provider caps the length at 24 bytes before scrub_utf8 runs with '?' as its replacement
  // character.
  return fuzz::scrub_utf8(in.ConsumeRandomLengthString(24), '?');
}

// Mostly a few rows and columns, so that writes, copies and deletions meet. (The input is
// read in statement order throughout: argument order is unspecified in C++.)
template <class Int>
Int any_number(FuzzedDataProvider& in) {
  // Half the time a small value 0..6, otherwise anything in the whole range of Int.
  return in.ConsumeBool() ? in.ConsumeIntegralInRange<Int>(0, 6) : in.ConsumeIntegral<Int>();
}

CellValue any_value(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 5)) {
    // value_from_text decides the kind from the text, so this path can yield any kind the text
    // reading produces.
    case 0: return value_from_text(any_text(in));
    // Any bit pattern, so NaNs, infinities, subnormals and negative zero all occur.
    case 1: return CellValue::number(std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>()));
    case 2: return CellValue::integer(in.ConsumeIntegral<std::int32_t>());
    case 3: return CellValue::boolean(in.ConsumeBool());
    case 4:
      return CellValue::datetime(
          {in.ConsumeIntegral<std::int64_t>(), in.ConsumeIntegralInRange<std::uint32_t>(0, 999'999'999)});
    default: return CellValue::text(any_text(in));
  }
}

Coordinate any_coordinate(FuzzedDataProvider& in) {
  // Row is read before column in its own statement, keeping the input order fixed.
  const auto row = any_number<std::uint32_t>(in);
  return {row, any_number<std::uint16_t>(in)};
}

// A cell's content without its coordinate, for before/after comparisons.
std::string content(const Cell& cell) {
  // An absent text writes "-" and a present one "+" then the text, so absent and empty differ.
  const auto optional = [](const std::optional<std::string>* text) {
    return text ? "+" + **text : std::string("-");
  };
  // Kind, text form, data type, formula, style and hidden value joined by '|', enough to tell any
  // two contents apart for these checks.
  return std::to_string(static_cast<int>(cell.value.kind())) + '|' + text_form(cell.value) + '|' +
         std::string(cell.data_type()) + '|' + optional(cell.formula()) + '|' +
         optional(cell.style()) + '|' + optional(cell.hidden_value());
}

// The store's records, its listing checked for order and against its own lookups.
std::map<Coordinate, const Cell*> stored_cells(const Sheet& sheet) {
  // Checks that the listing has the store's size, that keys strictly increase (row-major with no
  // duplicates), and that find returns the same record for each coordinate.
  std::map<Coordinate, const Cell*> cells;
  const std::span<Cell* const> listing = sheet.cells.row_major();
  check(sheet.cells.size() == listing.size(), "listing size");
  for (const Cell* cell : listing) {
    const Coordinate at = cell->coordinate();
    check(cells.empty() || std::prev(cells.end())->first.key() < at.key(), "row-major listing");
    check(sheet.cells.find(at) == cell, "a record is found under its own coordinate");
    cells.emplace(at, cell);
  }
  return cells;
}

std::string sheet_text(const Sheet& sheet) {
  StringSink out;
  write_sheet(sheet, out);
  return std::move(out).take();
}

// Deletes a band and checks the result: cells before the band stay, cells in it go, cells
// after it move by `amount`; every other sheet writes exactly as before.
void delete_band(Book& book, Sheet& sheet, bool rows, std::uint32_t idx, std::uint32_t amount) {
  // The deleted sheet's own slot holds an empty string so the indices line up with book.sheets for
  // the comparison below.
  std::vector<std::string> others;
  for (const SheetRef& s : book.sheets) others.push_back(s.get() == &sheet ? "" : sheet_text(*s));
  std::map<Coordinate, std::string> expected;
  // Computed in 64 bits so idx + amount cannot wrap: idx 4294967295 with amount 2 gives end
  // 4294967297, so every row from idx on falls in the band.
  const std::uint64_t end = std::uint64_t{idx} + amount;
  for (const auto& [at, cell] : stored_cells(sheet)) {
    const std::uint32_t n = rows ? at.row : at.column;
    if (n >= idx && n < end) continue;
    Coordinate moved = at;
    if (n >= end && rows) moved.row -= amount;
    // Column arithmetic narrows back to uint16; a column past the band is at least amount, so the
    // difference is not negative.
    if (n >= end && !rows) moved.column = static_cast<std::uint16_t>(moved.column - amount);
    expected.emplace(moved, content(*cell));
  }
  if (rows) {
    sheet.cells.delete_rows(idx, amount);
  } else {
    // For columns, idx and amount were drawn as uint16 in build, so narrowing loses nothing there.
    sheet.cells.delete_columns(static_cast<std::uint16_t>(idx), static_cast<std::uint16_t>(amount));
  }
  std::map<Coordinate, std::string> actual;
  for (const auto& [at, cell] : stored_cells(sheet)) actual.emplace(at, content(*cell));
  check(actual == expected, "a deletion closes the band");
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    if (book.sheets[i].get() != &sheet) check(sheet_text(*book.sheets[i]) == others[i], "other sheets untouched");
  }
}

void build(FuzzedDataProvider& in, Book& book) {
  // At most 48 operations, stopping early once the input is used up.
  for (int step = 0; step < 48 && in.remaining_bytes() > 0; ++step) {
    const int op = in.ConsumeIntegralInRange(0, 11);
    // With no sheet any op adds one first; op 0 adds only while fewer than four exist, and
    // otherwise falls to the switch's default, which sets the state.
    if (book.sheets.empty() || (op == 0 && book.sheets.size() < 4)) {
      const std::string name = any_text(in);
      // The state is "visible" half the time, otherwise any text.
      add_sheet(book, name, in.ConsumeBool() ? "visible" : any_text(in));
      continue;
    }
    const SheetRef chosen = book.sheets[in.ConsumeIntegralInRange<std::size_t>(0, book.sheets.size() - 1)];
    Sheet& sheet = *chosen;
    switch (op) {
      case 1: {
        // The book never exceeds four sheets.
        if (book.sheets.size() >= 4) break;
        const std::string source = sheet_text(sheet);
        const SheetRef copy = copy_sheet_into(book, chosen);
        const std::string copied = sheet_text(*copy);
        // Compares everything from the sheet_state member on, leaving out the name written before
        // it.
        const auto after_name = [](const std::string& text) { return text.substr(text.find(",\"sheet_state\"")); };
        check(after_name(copied) == after_name(source), "a copy writes like its source");
        break;
      }
      case 2: {
        CellValue value = any_value(in);
        const Coordinate at = any_coordinate(in);
        // Either the drawn value or a null pointer is passed.
        write_cell(sheet, at, in.ConsumeBool() ? &value : nullptr);
        break;
      }
      case 3: {
        // The returned cell is then given a formula, style, hidden value or data type.
        const CellRef cell = write_cell(sheet, any_coordinate(in), nullptr);
        const std::string text = any_text(in);
        switch (in.ConsumeIntegralInRange(0, 3)) {
          case 0: cell->set_formula(text); break;
          case 1: cell->set_style(text); break;
          case 2: cell->set_hidden_value(text); break;
          default: cell->set_data_type(text); break;  // taken-in cells carry any code
        }
        break;
      }
      case 4:
        // Members of a braced list are evaluated left to right, so the input order is fixed here;
        // the order is start_row, end_row, start_col, end_col, as checked in same_sheet.
        sheet.merge_cells.push_back({any_number<std::uint32_t>(in), any_number<std::uint32_t>(in),
                                     any_number<std::uint16_t>(in), any_number<std::uint16_t>(in)});
        break;
      case 5: {
        const Coordinate at = any_coordinate(in);
        // The text is read before the call because function arguments have no fixed evaluation
        // order.
        std::string text = any_text(in);
        sheet.comments.push_back(CommentRef::make(at.row, at.column, std::move(text), any_text(in)));
        break;
      }
      case 6: {
        RowDimension& row = row_dimension(sheet, any_number<std::uint32_t>(in));
        if (in.ConsumeBool()) row.hidden = in.ConsumeBool();
        else row.height = std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
        break;
      }
      case 7: {
        ColumnDimension& column = column_dimension(sheet, any_number<std::uint16_t>(in));
        if (in.ConsumeBool()) column.hidden = in.ConsumeBool();
        else column.width = std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
        break;
      }
      case 8:
      case 9: {
        const bool rows = op == 8;
        // Rows draw from the full 32-bit range, columns only within 16 bits.
        const std::uint32_t idx = rows ? any_number<std::uint32_t>(in) : any_number<std::uint16_t>(in);
        const std::uint32_t amount = rows ? any_number<std::uint32_t>(in) : any_number<std::uint16_t>(in);
        delete_band(book, sheet, rows, idx, amount);
        break;
      }
      case 10:
        sheet.name = any_text(in);
        break;
      default:
        sheet.sheet_state = any_text(in);
        break;
    }
  }
}

// ----- reading back

void keys(const Json& object, std::vector<std::string> expected, const char* what) {
  // Names must match exactly and in order; ordered_json keeps the parsed order, which is why Json
  // is that type.
  check(object.is_object(), what);
  std::vector<std::string> actual;
  for (const auto& item : object.items()) actual.push_back(item.key());
  check(actual == expected, what);
}

// A float member: the same double bit for bit, written as a JSON float; null when not finite.
void same_float(const Json& value, double stored, const char* what) {
  // A non-finite value must be null; a finite one must parse as a JSON float with identical bits,
  // so writing 5.0 as "5" or -0.0 as "0" fails.
  if (!std::isfinite(stored)) return check(value.is_null(), what);
  check(value.is_number_float() && std::bit_cast<std::uint64_t>(value.get<double>()) ==
                                       std::bit_cast<std::uint64_t>(stored), what);
}

void same_value(const Json& json, const CellValue& value) {
  switch (value.kind()) {
    case ValueKind::Empty: return check(json.is_null(), "Empty is null");
    case ValueKind::Text:
      return check(json.is_string() && json.get<std::string>() == value.as_text(), "Text is the string");
    case ValueKind::Number: return same_float(json, value.as_number(), "Number");
    case ValueKind::Integer:
      return check(json.is_number_integer() && json.get<long long>() == value.as_integer(), "Integer");
    case ValueKind::Bool: return check(json.is_boolean() && json.get<bool>() == value.as_bool(), "Bool");
    case ValueKind::DateTime: {
      // The expected text is the value's text form with its first space replaced by 'T'.
      std::string expected = text_form(value);
      expected[expected.find(' ')] = 'T';
      return check(json.is_string() && json.get<std::string>() == expected, "DateTime text with T");
    }
  }
}

void same_cell(const Json& json, const Cell& cell) {
  // Members in writing order: formula, style_id and hidden_value appear only when present,
  // data_type always.
  std::vector<std::string> expected{"row", "column", "value"};
  if (cell.formula()) expected.push_back("formula");
  expected.push_back("data_type");
  if (cell.style()) expected.push_back("style_id");
  if (cell.hidden_value()) expected.push_back("hidden_value");
  keys(json, expected, "cell members in order");
  check(json["row"] == cell.row && json["column"] == cell.column, "cell coordinate");
  same_value(json["value"], cell.value);
  if (cell.formula()) check(json["formula"] == **cell.formula(), "formula");
  check(json["data_type"] == std::string(cell.data_type()), "data_type");
  if (cell.style()) check(json["style_id"] == **cell.style(), "style_id");
  if (cell.hidden_value()) check(json["hidden_value"] == **cell.hidden_value(), "hidden_value");
}

// {"rows":{...},"default_height":...}, the members of "rows" in any order.
template <class Map, class Same>
void same_dimensions(const Json& json, const Map& map, const char* map_key, const char* default_key,
                     double default_size, Same same_one) {
  // The map member appears only when the map has entries; the default size member always appears.
  std::vector<std::string> expected;
  if (!map.empty()) expected.push_back(map_key);
  expected.push_back(default_key);
  keys(json, expected, "dimension members");
  same_float(json[default_key], default_size, "default size");
  if (map.empty()) return;
  check(json[map_key].size() == map.size(), "one member per dimension");
  for (const auto& [key, member] : json[map_key].items()) {
    // The key is parsed and then printed back, so a key such as "07" reads as 7, prints as "7" and
    // fails the check.
    const auto it = map.find(static_cast<typename Map::key_type>(std::stoull(key)));
    check(it != map.end() && std::to_string(it->first) == key, "dimension key");
    same_one(member, it->second);
  }
}

void same_sheet(const Json& json, const Sheet& sheet) {
  keys(json, {"name", "sheet_state", "merge_cells", "cells", "row_dimensions", "column_dimensions", "comments"},
       "sheet members in order");
  check(json["name"] == sheet.name && json["sheet_state"] == sheet.sheet_state, "name and state");

  check(json["merge_cells"].size() == sheet.merge_cells.size(), "merged ranges");
  for (std::size_t i = 0; i < sheet.merge_cells.size(); ++i) {
    const MergedRange& r = sheet.merge_cells[i];
    // Each range is a four-element array in the order start_row, end_row, start_col, end_col.
    check(json["merge_cells"][i] == Json::array({r.start_row, r.end_row, r.start_col, r.end_col}), "merged range");
  }

  const auto cells = stored_cells(sheet);
  check(json["cells"].size() == cells.size(), "every cell");
  std::size_t i = 0;
  // The JSON cells are matched by position against the map's iteration order.
  for (const auto& [at, cell] : cells) same_cell(json["cells"][i++], *cell);

  same_dimensions(json["row_dimensions"], sheet.row_dimensions.rows, "rows", "default_height",
                  sheet.row_dimensions.default_height, [](const Json& j, const RowDimension& d) {
                    keys(j, {"row_num", "height", "hidden", "collapsed", "level"}, "row dimension");
                    check(j["row_num"] == d.row_num && j["hidden"] == d.hidden &&
                          j["collapsed"] == d.collapsed && j["level"] == d.level, "row dimension");
                    same_float(j["height"], d.height, "height");
                  });
  same_dimensions(json["column_dimensions"], sheet.column_dimensions.columns, "columns", "default_width",
                  sheet.column_dimensions.default_width, [](const Json& j, const ColumnDimension& d) {
                    keys(j, {"col_num", "width", "hidden", "collapsed", "level"}, "column dimension");
                    check(j["col_num"] == d.col_num && j["hidden"] == d.hidden &&
                          j["collapsed"] == d.collapsed && j["level"] == d.level, "column dimension");
                    same_float(j["width"], d.width, "width");
                  });

  check(json["comments"].size() == sheet.comments.size(), "comments");
  for (std::size_t k = 0; k < sheet.comments.size(); ++k) {
    const Comment& c = *sheet.comments[k];
    const Json& j = json["comments"][k];
    keys(j, {"row", "column", "author", "text"}, "comment members in order");
    check(j["row"] == c.row && j["column"] == c.column && j["author"] == c.author && j["text"] == c.text, "comment");
  }
}

// Compact: no white space outside strings.
bool compact(std::string_view text) {
  // Tracks whether the scan is inside a string; after a backslash the next character is skipped so
  // an escaped quote does not end the string.
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Book book;
  build(in, book);

  StringSink sink;
  write_document(book, sink);
  // Read before take(), which moves the text out of the sink.
  const bool ascii = sink.ascii();
  const std::string text = std::move(sink).take();
  // The sink's ASCII flag must be true exactly when no byte is 0x80 or above.
  check(ascii == std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }),
        "the sink knows whether the text is ASCII");
  check(compact(text), "compact JSON", text);

  // With exceptions off, a parse failure returns a discarded value instead of throwing.
  const Json doc = Json::parse(text, nullptr, false);
  check(!doc.is_discarded(), "valid JSON", text);
  keys(doc, {"sheets"}, "document members");
  // Sheets are compared in book order.
  check(doc["sheets"].size() == book.sheets.size(), "every sheet", text);
  for (std::size_t i = 0; i < book.sheets.size(); ++i) same_sheet(doc["sheets"][i], *book.sheets[i]);
  return 0;
}
