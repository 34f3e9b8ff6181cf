/*
 * Checks the JSON text the writer produces for books, sheets, cells and strings by building small
 * models, writing them into a StringSink and comparing the exact output. Small helpers turn a
 * sheet or a string into text, and one cuts out only the cells array so that cell cases need not
 * repeat the sheet's fixed members. The cases cover member order and omission, how each value kind
 * is written, row-major cell order, dimension maps, merged ranges, comments and escaping. The last
 * test checks that a large sheet written on the task pool gives the same text and ASCII flag as a
 * one-thread arena.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "core/book.hpp"
#include "core/json_writer.hpp"
#include "core/sheet.hpp"

namespace tabulon {
namespace {

// The exact text of a sheet named Data, visible, with nothing added: empty merge, cell and comment
// arrays, and dimension objects holding only their defaults, with no rows or columns map.
constexpr const char* kFreshData =
    R"({"name":"Data","sheet_state":"visible","merge_cells":[],"cells":[],)"
    R"("row_dimensions":{"default_height":20.0},"column_dimensions":{"default_width":22.5},)"
    R"("comments":[]})";

std::string sheet_text(const Sheet& sheet) {
  StringSink out;
  write_sheet(sheet, out);
  return std::move(out).take();
}

// The text between "cells":[ and the ] that closes it.
std::string cells_text(const Sheet& sheet) {
  const std::string text = sheet_text(sheet);
  const std::string open = "\"cells\":[";
  // The array is taken to end where ],"row_dimensions" starts, so a ] inside a cell's own text
  // does not cut it short; a sheet with no cells gives "".
  const std::size_t begin = text.find(open) + open.size();
  return text.substr(begin, text.find("],\"row_dimensions\"") - begin);
}

std::string escaped(std::string_view text) {
  StringSink out;
  write_json_string(text, out);
  return std::move(out).take();
}

TEST(JsonWriter, FreshSheetAndEmptyBook) {
  Book book;
  // An empty book still writes its sheets array.
  EXPECT_EQ(write_document(book), R"({"sheets":[]})");
  add_sheet(book, "Data", "visible");
  EXPECT_EQ(write_document(book), std::string(R"({"sheets":[)") + kFreshData + "]}");
  add_sheet(book, "Second", "hidden");
  const std::string text = write_document(book);
  // A second sheet follows the first after a comma, in the order the sheets were added.
  EXPECT_NE(text.find(std::string(kFreshData) + R"(,{"name":"Second","sheet_state":"hidden",)"),
            std::string::npos)
      << text;
}

TEST(JsonWriter, CellMembersInOrderAndOmittedWhenAbsent) {
  struct Case {
    const char* name;
    std::function<void(Cell&)> extra;
    const char* expected;
  };
  // Each case starts from integer 5 at row 4, column 2. Members come in the order row, column,
  // value, formula, data_type, style_id, hidden_value; unset optional members are left out, while
  // an empty hidden value is still written. Setting a formula makes data_type "f".
  const Case cases[] = {
      {"plain", [](Cell&) {}, R"({"row":4,"column":2,"value":5,"data_type":"n"})"},
      {"all three",
       [](Cell& c) {
         c.set_formula("=SUM(A1:A3)");
         c.set_style("money");
         c.set_hidden_value("secret");
       },
       R"j({"row":4,"column":2,"value":5,"formula":"=SUM(A1:A3)","data_type":"f",)j"
       R"("style_id":"money","hidden_value":"secret"})"},
      {"style only", [](Cell& c) { c.set_style("s\"1"); },
       R"({"row":4,"column":2,"value":5,"data_type":"n","style_id":"s\"1"})"},
      {"hidden only", [](Cell& c) { c.set_hidden_value(""); },
       R"({"row":4,"column":2,"value":5,"data_type":"n","hidden_value":""})"},
      {"taken-in code", [](Cell& c) { c.set_data_type("inlineStr"); },
       R"({"row":4,"column":2,"value":5,"data_type":"inlineStr"})"},
  };
  for (const Case& c : cases) {
    Sheet sheet("S", "visible");
    CellValue five = CellValue::integer(5);
    CellRef cell = write_cell(sheet, {4, 2}, &five);
    {
      // The changes are made under the cell's write lock, which is released before the sheet is
      // written.
      WriteGuard<FieldLock> write(cell->lock);
      c.extra(*cell);
    }
    EXPECT_EQ(cells_text(sheet), c.expected) << c.name;
  }
}

DateTime at(unsigned second, std::uint32_t nanos) {
  // Always 2024-03-05 07:08 with the given second and nanoseconds; the dereference expects the
  // date-time to be accepted, second 60 included.
  return *make_datetime(CivilDateTime{2024, 3, 5, 7, 8, second, nanos});
}

TEST(JsonWriter, ValueByKind) {
  const double inf = std::numeric_limits<double>::infinity();
  // Whole numbers keep ".0"; 1e16 and 0.000001 switch to exponent form while 0.00001 does not; NaN
  // and both infinities write null. A date-time shows a fraction only when it is nonzero:
  // 250,000,000 ns gives ".250", 1,500 ns needs all nine digits, ".000001500".
  const struct {
    CellValue value;
    const char* expected;
  } cases[] = {
      {CellValue(), "null"},
      {CellValue::text(""), R"("")"},
      {CellValue::text("a text longer than the inline part"),
       R"("a text longer than the inline part")"},
      {CellValue::number(5.0), "5.0"},
      {CellValue::number(-0.0), "-0.0"},
      {CellValue::number(0.0), "0.0"},
      {CellValue::number(12.34), "12.34"},
      {CellValue::number(1e16), "1e+16"},
      {CellValue::number(0.00001), "0.00001"},
      {CellValue::number(0.000001), "1e-6"},
      {CellValue::number(std::nan("")), "null"},
      {CellValue::number(inf), "null"},
      {CellValue::number(-inf), "null"},
      {CellValue::integer(5), "5"},
      {CellValue::integer(-2147483647 - 1), "-2147483648"},
      {CellValue::boolean(true), "true"},
      {CellValue::boolean(false), "false"},
      {CellValue::datetime(at(9, 0)), R"("2024-03-05T07:08:09")"},
      {CellValue::datetime(at(9, 250'000'000)), R"("2024-03-05T07:08:09.250")"},
      {CellValue::datetime(at(9, 1500)), R"("2024-03-05T07:08:09.000001500")"},
      {CellValue::datetime(at(60, 0)), R"("2024-03-05T07:08:60")"},
  };
  for (const auto& c : cases) {
    Sheet sheet("S", "visible");
    CellValue value = c.value;
    write_cell(sheet, {1, 1}, &value);
    const std::string cells = cells_text(sheet);
    const std::string prefix = R"({"row":1,"column":1,"value":)";
    ASSERT_EQ(cells.rfind(prefix, 0), 0u) << cells;
    // The value's text is whatever lies between the fixed prefix and ,"data_type".
    EXPECT_EQ(cells.substr(prefix.size(), cells.find(",\"data_type\"") - prefix.size()),
              c.expected)
        << cells;
  }
}

TEST(JsonWriter, CellsComeOutRowMajorWhateverTheInsertOrder) {
  Sheet sheet("S", "visible");
  // A null value pointer writes value null with data_type "s".
  for (Coordinate c : {Coordinate{2, 1}, Coordinate{1, 3}, Coordinate{1, 2}})
    write_cell(sheet, c, nullptr);
  // Cells are written by row, then column: (2,1), inserted first, comes last.
  EXPECT_EQ(cells_text(sheet),
            R"({"row":1,"column":2,"value":null,"data_type":"s"},)"
            R"({"row":1,"column":3,"value":null,"data_type":"s"},)"
            R"({"row":2,"column":1,"value":null,"data_type":"s"})");
}

TEST(JsonWriter, DimensionsMergedRangesAndComments) {
  Sheet sheet("S", "visible");
  RowDimension& row = row_dimension(sheet, 3);
  row.height = 15.0;
  row.hidden = true;
  // 65535 and 4294967295 sit at the top of the 16-bit and 32-bit ranges; a NaN width is written as
  // null, and the row's unset fields keep collapsed false and level 0.
  ColumnDimension& column = column_dimension(sheet, 65535);
  column.width = std::nan("");
  column.collapsed = true;
  column.level = 4294967295u;
  sheet.merge_cells.push_back({1, 2, 3, 4});
  sheet.merge_cells.push_back({4294967295u, 4294967295u, 65535, 65535});
  // make takes the text before the author, yet the author is written first; comments keep their
  // insertion order.
  sheet.comments.push_back(CommentRef::make(7, 2, "line\none", "Ann \"A\""));
  sheet.comments.push_back(CommentRef::make(1, 1, "", ""));
  EXPECT_EQ(sheet_text(sheet),
            R"({"name":"S","sheet_state":"visible",)"
            R"("merge_cells":[[1,2,3,4],[4294967295,4294967295,65535,65535]],"cells":[],)"
            R"("row_dimensions":{"rows":{"3":{"row_num":3,"height":15.0,"hidden":true,)"
            R"("collapsed":false,"level":0}},"default_height":20.0},)"
            R"("column_dimensions":{"columns":{"65535":{"col_num":65535,"width":null,)"
            R"("hidden":false,"collapsed":true,"level":4294967295}},"default_width":22.5},)"
            R"("comments":[{"row":7,"column":2,"author":"Ann \"A\"","text":"line\none"},)"
            R"({"row":1,"column":1,"author":"","text":""}]})");
}

TEST(JsonWriter, EveryControlCharacterIsEscaped) {
  for (int c = 0; c < 0x20; ++c) {
    char expected[8];
    switch (c) {
      case '\b': std::snprintf(expected, sizeof expected, "\\b"); break;
      case '\t': std::snprintf(expected, sizeof expected, "\\t"); break;
      case '\n': std::snprintf(expected, sizeof expected, "\\n"); break;
      case '\f': std::snprintf(expected, sizeof expected, "\\f"); break;
      case '\r': std::snprintf(expected, sizeof expected, "\\r"); break;
      default: std::snprintf(expected, sizeof expected, "\\u%04x", c);
    }
    EXPECT_EQ(escaped(std::string(1, static_cast<char>(c))), '"' + std::string(expected) + '"')
        << "char " << c;
  }
}

TEST(JsonWriter, StringEscaping) {
  const struct {
    std::string_view text;
    const char* expected;
  } cases[] = {
      {"", R"("")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"/", R"("/")"},
      {"\x7f", "\"\x7f\""},
      {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},             // U+2028
      {"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80", "\"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\""},
      {"say \"hi\"\\n\n\xc3\xa9", R"("say \"hi\"\\n\n)" "\xc3\xa9\""},
      {"\x1f" "ab\x0b" "cd\x01", R"("\u001fab\u000bcd\u0001")"},
      {std::string_view("a\0b", 3), R"("a\u0000b")"},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(c.text), c.expected) << c.expected;

  Book book;
  // The sheet name and the sheet state go through the same escaping as cell text.
  add_sheet(book, "Q\"1\t", "very\\hidden");
  EXPECT_NE(write_document(book).find(R"("name":"Q\"1\t","sheet_state":"very\\hidden")"),
            std::string::npos);
}

// Large sheets are written on the pool, a window of cells at a time; the text must be the
// one a single thread writes, and a non-ASCII byte anywhere must reach the sink's flag.
TEST(JsonWriter, PooledCellsWriteTheSameTextAsOneThread) {
  Book book;
  SheetRef sheet = add_sheet(book, "Data", "visible");
  constexpr std::uint32_t kCells = 150'000;  // past the pooled threshold, over several windows
  for (std::uint32_t i = 0; i < kCells; ++i) {
    CellValue value = i % 4 == 0 ? CellValue::integer(static_cast<std::int32_t>(i))
                    : i % 4 == 1 ? CellValue::number(i + 0.25)
                    : i % 4 == 2 ? CellValue::text("a \"quoted\"\n text " + std::to_string(i))
                                 : CellValue::boolean(i % 8 == 3);
    // 100 cells to a row, giving rows 1 to 1500; for example i = 12345 lands at row 124, column
    // 46.
    write_cell(*sheet, {i / 100 + 1, static_cast<std::uint16_t>(i % 100 + 1)}, &value);
  }
  auto written = [&](bool one_thread) {
    StringSink out;
    if (one_thread) {
      // A one-thread arena gives the serial reference text.
      tbb::task_arena single(1);
      single.execute([&] { write_sheet(*sheet, out); });
    } else {
      write_sheet(*sheet, out);
    }
    const bool ascii = out.ascii();
    return std::make_pair(std::move(out).take(), ascii);
  };
  const auto [serial, serial_ascii] = written(true);
  const auto [pooled, pooled_ascii] = written(false);
  EXPECT_TRUE(serial == pooled);
  EXPECT_TRUE(pooled_ascii && serial_ascii);
  // The third brace is the sheet object itself; the text values hold no braces.
  EXPECT_EQ(std::count(pooled.begin(), pooled.end(), '{'), kCells + 3);  // cells, two dimension maps

  // One non-ASCII text near the end, in the last stretch of the last window.
  CellValue accented = CellValue::text("caf\xC3\xA9");
  // Overwrites an existing cell at row 1500, column 99, the second-to-last one written.
  write_cell(*sheet, {kCells / 100, 99}, &accented);
  // One non-ASCII byte anywhere is enough to clear the sink's ASCII flag.
  EXPECT_FALSE(written(false).second);
  EXPECT_EQ(written(false).first, written(true).first);
}

}  // namespace
}  // namespace tabulon
