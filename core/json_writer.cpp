/*
 * Serializes a book into one compact JSON document through a JsonSink. write_document takes the
 * book's read lock and walks its sheets. Each sheet is written under its own read lock as name,
 * state, merged ranges, cells, row and column dimensions and comments, in that fixed order. Every
 * piece of text goes through write_json_string, which escapes by table lookup and flags non-ASCII
 * bytes on the sink. Large sheets write their cells on the pool into per-stretch StringSinks that
 * are appended in order.
 */
#include "core/json_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/cell.hpp"
#include "core/comment.hpp"
#include "core/datetime.hpp"
#include "core/number_format.hpp"
#include "core/parallel.hpp"
#include "core/rwlock.hpp"

namespace tabulon {
namespace {

// Per byte: 0 to copy it, 'x' to copy it and note a non-ASCII byte, else the letter after the
// backslash ('u' for the \u00XX form).
constexpr std::array<char, 256> kEscape = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  for (int c = 0x80; c < 0x100; ++c) table[c] = 'x';
  // These entries come after the control-byte loop so that the five short escapes replace the 'u'
  // it set.
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

template <std::size_t N>
void literal(const char (&text)[N], JsonSink& out) {
  // N - 1 drops the literal's terminating null.
  out.append(std::string_view(text, N - 1));
}

template <class Int>
void write_integer(Int value, JsonSink& out) {
  // 24 bytes hold the decimal form of any 64-bit integer, which is 20 characters at most with its
  // sign.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

void write_float(double value, JsonSink& out) {
  // JSON has no NaN or infinity, so those are written as null.
  if (!std::isfinite(value)) {
    literal("null", out);
    return;
  }
  char buffer[kMaxJsonNumber];
  // write_json_number returns the byte count: 2.0 gives "2.0", and 1e20 gives "1e+20".
  out.append(std::string_view(buffer, write_json_number(value, buffer)));
}

void write_bool(bool value, JsonSink& out) {
  if (value) {
    literal("true", out);
  } else {
    literal("false", out);
  }
}

void write_value(const CellValue& value, JsonSink& out) {
  switch (value.kind()) {
    case ValueKind::Empty:
      literal("null", out);
      return;
    case ValueKind::Text:
      write_json_string(value.as_text(), out);
      return;
    case ValueKind::Number:
      write_float(value.as_number(), out);
      return;
    case ValueKind::Integer:
      write_integer(value.as_integer(), out);
      return;
    case ValueKind::Bool:
      write_bool(value.as_bool(), out);
      return;
    case ValueKind::DateTime: {
      // The two extra bytes are the quotes around the date-time text, which is not escaped.
      char buffer[kMaxDateTimeText + 2];
      buffer[0] = '"';
      const std::size_t length = write_datetime(value.as_datetime(), 'T', buffer + 1);
      buffer[length + 1] = '"';
      out.append(std::string_view(buffer, length + 2));
      return;
    }
  }
  literal("null", out);  // an unknown tag cannot be stored; keep the text well-formed anyway
}

void write_cell(const Cell& cell, JsonSink& out) {
  // The read lock is held for the whole object, so all fields come from one consistent state of
  // the cell.
  ReadGuard<FieldLock> read(cell.lock);
  literal("{\"row\":", out);
  write_integer(cell.row, out);
  literal(",\"column\":", out);
  write_integer(cell.column, out);
  literal(",\"value\":", out);
  write_value(cell.value, out);
  // Formula, style_id and hidden_value are left out when absent rather than written as null. Each
  // accessor returns a pointer to a holder that is dereferenced twice.
  if (const auto* formula = cell.formula()) {
    literal(",\"formula\":", out);
    write_json_string(**formula, out);
  }
  literal(",\"data_type\":", out);
  write_json_string(cell.data_type(), out);
  if (const auto* style = cell.style()) {
    literal(",\"style_id\":", out);
    write_json_string(**style, out);
  }
  if (const auto* hidden = cell.hidden_value()) {
    literal(",\"hidden_value\":", out);
    write_json_string(**hidden, out);
  }
  out.push_back('}');
}

void write_comment(const Comment& comment, JsonSink& out) {
  // The comment's read lock covers every field written, as for cells.
  ReadGuard<FieldLock> read(comment.lock);
  literal("{\"row\":", out);
  write_integer(comment.row, out);
  literal(",\"column\":", out);
  write_integer(comment.column, out);
  literal(",\"author\":", out);
  write_json_string(comment.author, out);
  literal(",\"text\":", out);
  write_json_string(comment.text, out);
  out.push_back('}');
}

// Where a row's and a column's entries differ: the names of their maps and fields, and
// which fields hold the number and the size. The other fields are the same.
template <class Dimension, class Number>
struct DimensionLayout {
  std::string_view map_key;
  std::string_view default_key;
  std::string_view number_key;
  std::string_view size_key;
  // Member pointers let one template read row_num or col_num, and height or width.
  Number Dimension::*number;
  double Dimension::*size;
};

constexpr DimensionLayout<RowDimension, std::uint32_t> kRowLayout{
    "\"rows\":", "\"default_height\":", "{\"row_num\":", ",\"height\":", &RowDimension::row_num,
    &RowDimension::height};
constexpr DimensionLayout<ColumnDimension, std::uint16_t> kColumnLayout{
    "\"columns\":", "\"default_width\":", "{\"col_num\":", ",\"width\":", &ColumnDimension::col_num,
    &ColumnDimension::width};

// The shared shape of the two dimension maps: {"rows":{"3":{...},...},"default_height":20.0}.
template <class Map, class Layout>
void write_dimensions(const Map& map, const Layout& layout, double default_size, JsonSink& out) {
  out.push_back('{');
  // An empty map omits its member entirely, for example {"default_height":15.0}.
  if (!map.empty()) {
    out.append(layout.map_key);
    out.push_back('{');
    bool first = true;
    // The keys are the map's numbers as strings, and the entries follow the map's iteration order.
    for (const auto& [number, dimension] : map) {
      if (!first) out.push_back(',');
      first = false;
      out.push_back('"');
      write_integer(number, out);
      literal("\":", out);
      out.append(layout.number_key);
      write_integer(dimension.*layout.number, out);
      out.append(layout.size_key);
      write_float(dimension.*layout.size, out);
      literal(",\"hidden\":", out);
      write_bool(dimension.hidden, out);
      literal(",\"collapsed\":", out);
      write_bool(dimension.collapsed, out);
      literal(",\"level\":", out);
      write_integer(dimension.level, out);
      out.push_back('}');
    }
    // The "}," closes the map and separates it from the default size that follows.
    literal("},", out);
  }
  out.append(layout.default_key);
  write_float(default_size, out);
  out.push_back('}');
}

// A plain cell writes some 50 to 80 bytes; reserving per sheet keeps the buffer from
// doubling its way through the large ones.
constexpr std::size_t kBytesPerCell = 64;

// Large sheets write their cells on the pool, a window at a time: each stretch of a window
// goes to a buffer of its own, and the buffers are appended in order. The window bounds the
// extra memory to about a megabyte, whatever the sheet's size, and keeps each buffer small
// enough to come from malloc's heap rather than fresh pages.
constexpr std::size_t kPooledCellsFrom = 32768;
constexpr std::size_t kWindowCells = 16384;
constexpr std::size_t kStretchesPerWorker = 4;

void write_cells(std::span<Cell* const> cells, JsonSink& out) {
  // Sheets below kPooledCellsFrom get 0 stretches. Larger ones get concurrency() * 4, for example
  // 32 with 8 workers.
  const std::size_t stretches =
      cells.size() < kPooledCellsFrom ? 0 : parallel::concurrency() * kStretchesPerWorker;
  // The loop ends once the calling thread's Interrupt says so, leaving only part of the list
  // written.
  const StopCheck stop(Interrupt::current());
  // Both 0 stretches and a single worker (1 * 4 = 4) take this serial path.
  if (stretches <= kStretchesPerWorker) {
    for (std::size_t i = 0; i < cells.size() && !stop(); ++i) {
      if (i != 0) out.push_back(',');
      write_cell(*cells[i], out);
    }
    return;
  }
  // Each stretch keeps one sink for every window, and clear() keeps its room, so the buffers are
  // allocated once.
  std::vector<StringSink> parts(stretches);
  const StopCheck window_stop(Interrupt::current(), StopCheck::Grain::Steps);
  for (std::size_t first = 0; first < cells.size() && !window_stop(); first += kWindowCells) {
    // The last window may be shorter than kWindowCells.
    const std::span<Cell* const> window = cells.subspan(first, std::min(kWindowCells, cells.size() - first));
    parallel::for_each_stretch(window.size(), stretches, [&](std::size_t s, std::size_t begin, std::size_t end) {
      StringSink& part = parts[s];
      // Clearing also resets the ASCII flag, so a stretch that is empty in this window appends
      // nothing.
      part.clear();
      for (std::size_t i = begin; i < end; ++i) {
        // Every cell except the sheet's very first gets a leading comma, so the joined parts form
        // one list. In the second window first is 16384, so even its cell 0 gets a comma.
        if (first + i != 0) part.push_back(',');
        write_cell(*window[i], part);
      }
    });
    // The parts are appended in stretch order, which is cell order. out.append does not scan
    // bytes, so each part's non-ASCII flag is carried over by hand.
    for (const StringSink& part : parts) {
      out.append(part.written());
      if (!part.ascii()) out.note_non_ascii();
    }
  }
}

}  // namespace

void write_json_string(std::string_view text, JsonSink& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Bytes that need no escape are gathered into runs, and each run is copied with one append.
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    const char escape = kEscape[byte];
    // For "a\nb" the output is "a", then the two bytes \n, then the final run "b".
    if (escape == 0) [[likely]] continue;
    if (escape == 'x') {
      // A non-ASCII byte is copied as is but marks the sink.
      out.note_non_ascii();
      continue;
    }
    out.append(std::string_view(run, static_cast<std::size_t>(p - run)));
    if (escape == 'u') {
      const char form[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(std::string_view(form, sizeof form));
    } else {
      const char form[2] = {'\\', escape};
      out.append(std::string_view(form, sizeof form));
    }
    run = p + 1;
  }
  out.append(std::string_view(run, static_cast<std::size_t>(end - run)));
  out.push_back('"');
}

void write_sheet(const Sheet& sheet, JsonSink& out) {
  ReadGuard<CollectionLock> read(sheet.lock);
  // Cells are written in the row_major order the cell store gives.
  const std::span<Cell* const> cells = sheet.cells.row_major();
  // The estimate is 64 bytes per cell plus 256 for the rest, so 10000 cells reserve 640256 bytes.
  out.reserve_more(cells.size() * kBytesPerCell + 256);

  literal("{\"name\":", out);
  write_json_string(sheet.name, out);
  literal(",\"sheet_state\":", out);
  write_json_string(sheet.sheet_state, out);

  literal(",\"merge_cells\":[", out);
  // Each merged range is written as [start_row,end_row,start_col,end_col].
  for (std::size_t i = 0; i < sheet.merge_cells.size(); ++i) {
    const MergedRange& range = sheet.merge_cells[i];
    if (i != 0) out.push_back(',');
    out.push_back('[');
    write_integer(range.start_row, out);
    out.push_back(',');
    write_integer(range.end_row, out);
    out.push_back(',');
    write_integer(range.start_col, out);
    out.push_back(',');
    write_integer(range.end_col, out);
    out.push_back(']');
  }

  literal("],\"cells\":[", out);
  write_cells(cells, out);

  literal("],\"row_dimensions\":", out);
  write_dimensions(sheet.row_dimensions.rows, kRowLayout, sheet.row_dimensions.default_height, out);
  literal(",\"column_dimensions\":", out);
  write_dimensions(sheet.column_dimensions.columns, kColumnLayout, sheet.column_dimensions.default_width, out);

  literal(",\"comments\":[", out);
  for (std::size_t i = 0; i < sheet.comments.size(); ++i) {
    if (i != 0) out.push_back(',');
    write_comment(*sheet.comments[i], out);
  }
  literal("]}", out);
}

void write_sheets(std::span<const SheetRef> sheets, JsonSink& out) {
  literal("{\"sheets\":[", out);
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    if (i != 0) out.push_back(',');
    write_sheet(*sheets[i], out);
  }
  literal("]}", out);
}

void write_document(const Book& book, JsonSink& out) {
  // The book's read lock keeps its sheet list stable while write_sheets walks it.
  ReadGuard<CollectionLock> read(book.lock);
  write_sheets(book.sheets, out);
}

std::string write_document(const Book& book) {
  StringSink out;
  write_document(book, out);
  return std::move(out).take();
}

std::string StringSink::take() && {
  // grow resizes text_ past what was written, so it is trimmed to size() before it is handed over.
  text_.resize(size());
  return std::move(text_);
}

void StringSink::grow(std::size_t more) {
  const std::size_t size = this->size();
  // The buffer doubles, grows to exactly what is needed, or reaches 128 bytes, whichever is
  // largest. With 150 of 200 bytes written and 300 more asked for, it becomes 450.
  text_.resize(std::max({text_.size() * 2, size + more, std::size_t{128}}));
  // resize may move the data, so the window is set again from the new buffer.
  rebase(text_.data(), size, text_.size());
}

}  // namespace tabulon
