#include "core/search.hpp"

#include <atomic>
#include <string>
#include <cmath>
#include <cstdint>

#include "core/interrupt.hpp"
#include "core/kind_plan.hpp"
#include "core/parallel.hpp"
#include "core/regex.hpp"
#include "core/utf8.hpp"

namespace tabulon::search {
namespace {

bool is_white_space(char32_t cp) noexcept {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// A record's read lock for the scope, unless its records are frozen.
class RecordRead {
 public:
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
  TextFormBuffer scratch;
  RecordRead read(cell, access);
  return test(cell.value, scratch);
}

Coordinate coordinate_of(const Cell& cell, Access access) {
  RecordRead read(cell, access);
  return cell.coordinate();
}

Result<Regex> compile_case_insensitive(std::string_view regex) {
  std::string pattern;
  pattern.reserve(regex.size() + 4);
  pattern.append("(?i)").append(regex);
  return Regex::compile(pattern);
}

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

std::atomic<bool> g_plain_path{false};

bool is_ascii_white_space(unsigned char c) noexcept { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A caller's pattern that is a plain run of ASCII characters the engine takes literally and
// whose caseless matches are their two ASCII cases only, lower-cased; else nullopt. 'k' and
// 's' are left out: caselessly they also match the Kelvin sign and the long s.
std::optional<std::string> caseless_literal(std::string_view pattern) {
  std::string literal;
  for (char c : pattern) {
    const char lower = ascii_lower(c);
    const bool letter = lower >= 'a' && lower <= 'z' && lower != 'k' && lower != 's';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && std::string_view(" -_:,;/=@!%&<>'\"~").find(c) == std::string_view::npos) {
      return std::nullopt;
    }
    literal.push_back(lower);
  }
  return literal;
}

// Whether `text` holds `literal` (lower case), ASCII letters compared caselessly. A UTF-8
// text's bytes past ASCII never equal an ASCII character, so this is the engine's answer.
bool contains_caseless(std::string_view text, std::string_view literal) noexcept {
  if (literal.size() > text.size()) return false;
  const std::size_t last = text.size() - literal.size();
  for (std::size_t at = 0; at <= last; ++at) {
    std::size_t i = 0;
    while (i < literal.size() && ascii_lower(text[at + i]) == literal[i]) ++i;
    if (i == literal.size()) return true;
  }
  return false;
}

// Texts up to this length are searched for a literal pattern directly: the engine's step
// limit (a million) cannot be reached by a literal, whose every start position costs a step
// or so. Longer texts go to the engine, as any text does on the plain path.
constexpr std::size_t kLiteralTextMax = 100'000;

// The pattern match, with the value kinds settled that need no text form, and a plain
// literal pattern found without the engine.
class PatternTest {
 public:
  PatternTest(const Regex& rx, std::string_view pattern) : rx_(rx), plan_(plan_for(rx)) {
    if (!g_plain_path.load(std::memory_order_relaxed)) literal_ = caseless_literal(pattern);
  }

  const Regex& regex() const noexcept { return rx_; }
  bool operator()(const Regex::Matcher& matcher, const CellValue& value, TextFormBuffer& scratch) const {
    if (std::optional<bool> verdict = plan_.settled(value)) return *verdict;
    const std::string_view text = text_form(value, scratch);
    if (literal_ && text.size() <= kLiteralTextMax) return contains_caseless(text, *literal_);
    return matcher.matches(text);
  }

 private:
  static KindPlan plan_for(const Regex& rx) {
    if (g_plain_path.load(std::memory_order_relaxed)) return KindPlan::look_at_every_value();
    KindPlan plan = KindPlan::with_fixed_forms([&](std::string_view text) { return rx.matches(text); });
    plan.integers = rx.may_match_texts_of(kIntegerAlphabet, kLongestInteger);
    plan.finite_numbers = rx.may_match_texts_of(kFiniteNumberAlphabet, SIZE_MAX);
    plan.datetimes = rx.may_match_texts_of(kDateTimeAlphabet, SIZE_MAX);
    return plan;
  }

  const Regex& rx_;
  KindPlan plan_;
  std::optional<std::string> literal_;
};

// The text match. An integer's or a finite number's text form is a one-to-one function of
// the value, so when the wanted text is such a form, only that very value can match, and
// it is compared as a number; when it is none, no integer or finite number matches.
class TextTest {
 public:
  explicit TextTest(std::string_view value)
      : wanted_(trim_white_space(value)), plain_(g_plain_path.load(std::memory_order_relaxed)) {
    if (plain_) return;
    plan_ = KindPlan::with_fixed_forms([&](std::string_view text) { return trim_white_space(text) == wanted_; });
    TextFormBuffer scratch;
    if (std::optional<std::int32_t> integer = parse_int32(wanted_)) {
      if (text_form(CellValue::integer(*integer), scratch) == wanted_) integer_ = integer;
    }
    if (std::optional<double> number = parse_float(wanted_); number && std::isfinite(*number)) {
      if (text_form(CellValue::number(*number), scratch) == wanted_) number_ = number;
    }
    plan_.integers = integer_.has_value();
    plan_.finite_numbers = number_.has_value();
    plan_.datetimes = wanted_.size() <= kMaxDateTimeText &&
                      wanted_.find_first_not_of(kDateTimeAlphabet) == std::string_view::npos;
  }

  bool operator()(const CellValue& value, TextFormBuffer& scratch) const {
    if (!plain_) {
      if (value.kind() == ValueKind::Integer) return integer_ && *integer_ == value.as_integer();
      if (value.kind() == ValueKind::Number && std::isfinite(value.as_number())) {
        return number_ && *number_ == value.as_number() && std::signbit(*number_) == std::signbit(value.as_number());
      }
    }
    if (std::optional<bool> verdict = plan_.settled(value)) return *verdict;
    const std::string_view text = text_form(value, scratch);
    return plain_ ? trim_white_space(text) == wanted_ : trimmed_equals(text);
  }

 private:
  // Trimming only shortens a text: a shorter one cannot match, and one of the wanted length
  // matches only as it stands.
  bool trimmed_equals(std::string_view text) const noexcept {
    if (text.size() <= wanted_.size()) return text == wanted_;
    return trim_white_space(text) == wanted_;
  }

  std::string_view wanted_;
  bool plain_;
  KindPlan plan_ = KindPlan::look_at_every_value();
  std::optional<std::int32_t> integer_;
  std::optional<double> number_;
};

// The bound is tested first; only cells within it are matched.
constexpr auto kEveryCell = [](const Cell&) { return true; };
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
  return all_matching(cells, test.regex(), [&](const Regex::Matcher& m, const Cell& c) {
    return matches_within(c, cells.access(), test, m, within);
  });
}

// The toggle scan: sequential, since each step depends on the flag the last one left.
Hits toggle_scan(const PatternTest& before, const PatternTest& after, Candidates cells) {
  Hits marks;
  bool open = false;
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

void force_plain_path(bool on) noexcept { g_plain_path.store(on, std::memory_order_relaxed); }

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
    const std::size_t start = utf8::code_point_start(text, end - 1, begin);
    std::size_t probe = start;
    if (!is_white_space(utf8::next_code_point(text, probe)) || probe != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

Hit find_cell_by_str(std::string_view value, Candidates cells) {
  const TextTest test(value);
  return first_where(cells, [&](const Cell& c) { return value_passes(c, cells.access(), test); });
}

Hits find_cells_by_str(std::string_view value, Candidates cells) {
  const TextTest test(value);
  return all_where(cells, [&](const Cell& c) { return value_passes(c, cells.access(), test); });
}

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

Result<Hit> find_cell_by_letter(std::string_view letter, Candidates cells) {
  const std::optional<Coordinate> at = parse_reference(letter);
  if (!at) {
    return Error{ErrorKind::InvalidReference,
                 "invalid cell reference '" + std::string(letter) +
                     "': expected column letters followed by row digits, such as B7"};
  }
  return find_cell_by_coords(*at, cells);
}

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
  Result<Hits> marks = find_cells_multi_regex(before_regex, after_regex, cells);
  if (!marks) return marks.error();
  const Hits& m = marks.value();
  if (m.empty()) return Hits{};
  const std::uint32_t first = coordinate_of(*cells[m[0]], cells.access()).row;
  const std::uint64_t last = m.size() > 1 ? coordinate_of(*cells[m[1]], cells.access()).row : std::uint64_t{UINT32_MAX};
  return all_where(cells, [&](const Cell& c) {
    const std::uint32_t row = coordinate_of(c, cells.access()).row;
    return row >= first && row <= last;
  });
}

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
