/*
 * Each public search builds its test once, then runs it on every position. The test is a TextTest,
 * or a PatternTest over a pattern compiled by compile_case_insensitive, and a compile Error is
 * returned before any cell is read. The positions go through parallel::filter or
 * parallel::find_first, or their _with_local forms, which give each stretch its own
 * Regex::Matcher. Every predicate reads its cell through RecordRead, which takes the cell's
 * FieldLock shared only when the candidates are Access::Locked. The toggle scan is the one
 * sequential path, and find_cells_between_regex turns its first marks into a band of rows.
 */
#include "core/search.hpp"

#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "core/regex.hpp"
#include "core/utf8.hpp"
#include "core/value_match.hpp"

namespace tabulon::search {
namespace {

// True for the Unicode White_Space code points. trim_white_space calls it only for code points
// decoded from a byte of 0x80 or above, although the set also covers the ASCII ones.
bool is_white_space(char32_t cp) noexcept {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// A record's read lock for the scope, unless its records are frozen.
class RecordRead {
 public:
  // With Access::Frozen the pointer stays null, so neither the constructor nor the destructor
  // touches the lock. Copying is deleted so that each shared lock is released exactly once.
  RecordRead(const Cell& cell, Access access) noexcept
      : lock_(access == Access::Locked ? &cell.lock : nullptr) {
    if (lock_ != nullptr) lock_->lock_shared();
  }
  ~RecordRead() {
    if (lock_ != nullptr) lock_->unlock_shared();
  }
  RecordRead(const RecordRead&) = delete;
  RecordRead& operator=(const RecordRead&) = delete;

 private:
  FieldLock* lock_;
};

// `test(value, scratch)` on the record's value while it is read.
template <class Test>
bool value_passes(const Cell& cell, Access access, const Test& test) {
  // The buffer is made before the lock is taken and destroyed after it is released, so the lock
  // covers only the test itself.
  TextFormBuffer scratch;
  RecordRead read(cell, access);
  return test(cell.value, scratch);
}

// The coordinate is copied while the lock is held and returned after it is released.
Coordinate coordinate_of(const Cell& cell, Access access) {
  RecordRead read(cell, access);
  return cell.coordinate();
}

// The prefix makes the whole pattern case-insensitive: "total" compiles as "(?i)total". The
// reserve covers the four prefix bytes, so the string is allocated once, and a compile failure
// comes back unchanged as the Error.
Result<Regex> compile_case_insensitive(std::string_view regex) {
  std::string pattern;
  pattern.reserve(regex.size() + 4);
  pattern.append("(?i)").append(regex);
  return Regex::compile(pattern);
}

// Positions whose cell passes `pred`; `pred` runs on the worker pool, so it must only read the
// cell.
template <class Pred>
Hits all_where(Candidates cells, Pred&& pred) {
  return parallel::filter(cells.size(), [&](std::size_t i) { return pred(*cells[i]); });
}

template <class Pred>
Hit first_where(Candidates cells, Pred&& pred) {
  return parallel::find_first(cells.size(), [&](std::size_t i) { return pred(*cells[i]); });
}

// The same, with a Regex::Matcher fetched once per stretch and handed to pred(matcher, cell).
template <class Pred>
Hits all_matching(Candidates cells, const Regex& rx, Pred&& pred) {
  return parallel::filter_with_local(cells.size(), [&] { return rx.matcher(); },
                                     [&](const Regex::Matcher& m, std::size_t i) { return pred(m, *cells[i]); });
}

template <class Pred>
Hit first_matching(Candidates cells, const Regex& rx, Pred&& pred) {
  return parallel::find_first_with_local(cells.size(), [&] { return rx.matcher(); },
                                         [&](const Regex::Matcher& m, std::size_t i) { return pred(m, *cells[i]); });
}

// Space, plus tab, line feed, vertical tab, form feed and carriage return (0x09 to 0x0D).
bool is_ascii_white_space(unsigned char c) noexcept { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The bound is tested first; only cells within it are matched.
constexpr auto kEveryCell = [](const Cell&) { return true; };
// `within` sees the cell under the same read lock as the value, so the bound and the value come
// from one consistent state. The && skips the regex for cells outside the bound.
template <class Within>
bool matches_within(const Cell& cell, Access access, const PatternTest& test, const Regex::Matcher& matcher,
                   Within&& within) {
  TextFormBuffer scratch;
  RecordRead read(cell, access);
  return within(cell) && test(matcher, cell.value, scratch);
}

// Cells whose value matches, in order; `within(cell)`, under the cell's lock, bounds them first.
template <class Within>
Hits all_matching_within(const PatternTest& test, Candidates cells, Within&& within) {
  // The access mode is read from `cells` for each cell, so frozen candidates are matched with no
  // lock at all.
  return all_matching(cells, test.regex(), [&](const Regex::Matcher& m, const Cell& c) {
    return matches_within(c, cells.access(), test, m, within);
  });
}

// The toggle scan: sequential, since each step depends on the flag the last one left.
Hits toggle_scan(const PatternTest& before, const PatternTest& after, Candidates cells) {
  // `open` starts false, so the first mark is always an opening, and while a range is open only
  // `after` is tested. For example, if `before` matches positions 2 and 5 and `after` matches 4,
  // the marks are 2, 4 and 5.
  Hits marks;
  bool open = false;
  // The stop is checked before each cell; once it fires, the loop ends and the marks found so far
  // are returned.
  const StopCheck stop(Interrupt::current());
  const Regex::Matcher opening = before.regex().matcher();
  const Regex::Matcher closing = after.regex().matcher();
  for (std::size_t i = 0; i < cells.size() && !stop(); ++i) {
    const bool flips = value_passes(*cells[i], cells.access(), [&](const CellValue& value, TextFormBuffer& scratch) {
      return open ? after(closing, value, scratch) : before(opening, value, scratch);
    });
    if (flips) {
      open = !open;
      marks.push_back(i);
    }
  }
  return marks;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) noexcept {
  // ASCII bytes are tested as they are; a code point is decoded only from a byte past ASCII.
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto byte = static_cast<unsigned char>(text[begin]);
    if (byte < 0x80) {
      if (!is_ascii_white_space(byte)) break;
      ++begin;
      continue;
    }
    // next_code_point moves `next` past the decoded sequence, and the scan resumes there only when
    // that code point is white space.
    std::size_t next = begin;
    if (!is_white_space(utf8::next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const auto byte = static_cast<unsigned char>(text[end - 1]);
    if (byte < 0x80) {
      if (!is_ascii_white_space(byte)) break;
      --end;
      continue;
    }
    // The lead byte of the last sequence is found by walking back, never past `begin`. The decoded
    // code point must end exactly at `end`: for the bytes 61 C2 A0, start is 1, 0xA0 decodes with
    // probe 3 equal to end, and the result is "a".
    const std::size_t start = utf8::code_point_start(text, end - 1, begin);
    std::size_t probe = start;
    if (!is_white_space(utf8::next_code_point(text, probe)) || probe != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// One TextTest is shared by all workers, and first_where keeps the lowest matching position.
Hit find_cell_by_str(std::string_view value, Candidates cells) {
  const TextTest test(value);
  return first_where(cells, [&](const Cell& c) { return value_passes(c, cells.access(), test); });
}

Hits find_cells_by_str(std::string_view value, Candidates cells) {
  const TextTest test(value);
  return all_where(cells, [&](const Cell& c) { return value_passes(c, cells.access(), test); });
}

// With kEveryCell as the bound, every cell is matched; a bad pattern fails before any cell is
// read.
Result<Hit> find_cell_by_regex(std::string_view regex, Candidates cells) {
  Result<Regex> compiled = compile_case_insensitive(regex);
  if (!compiled) return compiled.error();
  const PatternTest test(compiled.value(), regex);
  return first_matching(cells, test.regex(), [&](const Regex::Matcher& m, const Cell& c) {
    return matches_within(c, cells.access(), test, m, kEveryCell);
  });
}

Result<Hits> find_cells_by_regex(std::string_view regex, Candidates cells) {
  Result<Regex> compiled = compile_case_insensitive(regex);
  if (!compiled) return compiled.error();
  const PatternTest test(compiled.value(), regex);
  return all_matching_within(test, cells, kEveryCell);
}

Hit find_cell_by_coords(Coordinate at, Candidates cells) {
  return first_where(cells, [&](const Cell& c) { return coordinate_of(c, cells.access()) == at; });
}

// The reference is parsed into a coordinate once, and the error message quotes the input as given.
Result<Hit> find_cell_by_letter(std::string_view letter, Candidates cells) {
  const std::optional<Coordinate> at = parse_reference(letter);
  if (!at) {
    return Error{ErrorKind::InvalidReference,
                 "invalid cell reference '" + std::string(letter) +
                     "': expected column letters followed by row digits, such as B7"};
  }
  return find_cell_by_coords(*at, cells);
}

// Both ends are inclusive. When start_row is greater than end_row, no row satisfies both tests, so
// nothing is selected.
Hits find_cells_range_rows(std::uint32_t start_row, std::uint32_t end_row, Candidates cells) {
  return all_where(cells, [&](const Cell& c) {
    const std::uint32_t row = coordinate_of(c, cells.access()).row;
    return row >= start_row && row <= end_row;
  });
}

Hits find_cells_range_cols(std::uint16_t start_col, std::uint16_t end_col, Candidates cells) {
  return all_where(cells, [&](const Cell& c) {
    const std::uint16_t column = coordinate_of(c, cells.access()).column;
    return column >= start_col && column <= end_col;
  });
}

namespace {

// `selects` sees only the coordinate. The text form is copied into an owned string before the read
// lock is released.
template <class Selects>
std::vector<std::string> values_where(Candidates cells, Selects&& selects) {
  return parallel::filter_map<std::string>(cells.size(), [&](std::size_t i) -> std::optional<std::string> {
    const Cell& cell = *cells[i];
    TextFormBuffer scratch;
    RecordRead read(cell, cells.access());
    if (!selects(cell.coordinate())) return std::nullopt;
    return std::string(text_form(cell.value, scratch));
  });
}

// A linear scan of the list. Each cell is tested once, so a value listed twice still selects each
// cell only once.
template <class T>
bool contains(std::span<const T> list, T value) {
  for (T item : list) {
    if (item == value) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> find_values_by_col_rows(std::uint16_t col, std::span<const std::uint32_t> rows,
                                                 Candidates cells) {
  return values_where(cells, [&](Coordinate at) { return at.column == col && contains(rows, at.row); });
}

std::vector<std::string> find_values_by_row_cols(std::uint32_t row, std::span<const std::uint16_t> cols,
                                                 Candidates cells) {
  return values_where(cells, [&](Coordinate at) { return at.row == row && contains(cols, at.column); });
}

// Both patterns are compiled before the scan, so a bad `after_regex` fails even when
// `before_regex` is valid, and no cell is read.
Result<Hits> find_cells_multi_regex(std::string_view before_regex, std::string_view after_regex,
                                    Candidates cells) {
  Result<Regex> before = compile_case_insensitive(before_regex);
  if (!before) return before.error();
  Result<Regex> after = compile_case_insensitive(after_regex);
  if (!after) return after.error();
  return toggle_scan(PatternTest(before.value(), before_regex), PatternTest(after.value(), after_regex), cells);
}

Result<Hits> find_cells_between_regex(std::string_view before_regex, std::string_view after_regex,
                                      Candidates cells) {
  // Only the first two marks count; any later ones are ignored.
  Result<Hits> marks = find_cells_multi_regex(before_regex, after_regex, cells);
  if (!marks) return marks.error();
  const Hits& m = marks.value();
  if (m.empty()) return Hits{};
  // The band is by row, not by position. With marks 3 and 8 on rows 2 and 6, every candidate in
  // rows 2 through 6, of any column, is kept, including the opening and closing cells.
  const std::uint32_t first = coordinate_of(*cells[m[0]], cells.access()).row;
  const std::uint64_t last = m.size() > 1 ? coordinate_of(*cells[m[1]], cells.access()).row : std::uint64_t{UINT32_MAX};
  return all_where(cells, [&](const Cell& c) {
    const std::uint32_t row = coordinate_of(c, cells.access()).row;
    return row >= first && row <= last;
  });
}

// row_stop is inclusive and is compared with the locked cell's own row field.
Result<Hits> find_cells_for_cols_by_regex(std::string_view regex, std::uint32_t row_stop, Candidates cells) {
  Result<Regex> compiled = compile_case_insensitive(regex);
  if (!compiled) return compiled.error();
  const PatternTest test(compiled.value(), regex);
  return all_matching_within(test, cells, [&](const Cell& locked) { return locked.row <= row_stop; });
}

Result<Hits> find_cells_for_rows_by_regex(std::string_view regex, std::uint16_t col_stop, Candidates cells) {
  Result<Regex> compiled = compile_case_insensitive(regex);
  if (!compiled) return compiled.error();
  const PatternTest test(compiled.value(), regex);
  return all_matching_within(test, cells, [&](const Cell& locked) { return locked.column <= col_stop; });
}

}  // namespace tabulon::search
