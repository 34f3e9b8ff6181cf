// The text-to-value conversion and the text form, against oracles that share no code with
// them: strtoll/strtod for the numbers, the standard calendar for date-times.

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/cell_value.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace tabulon;
using fuzz::check;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign and one or more ASCII digits, as a 64-bit value (nullopt beyond it).
std::optional<long long> integer_literal(std::string_view text) {
  // Skip one leading sign; a text that is empty or only a sign returns nullopt on the next line.
  std::size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (!is_digit(text[k])) return std::nullopt;
  }
  // strtoll needs a NUL-terminated string, which a string_view does not promise.
  const std::string copy(text);
  errno = 0;
  const long long value = std::strtoll(copy.c_str(), nullptr, 10);
  // The digits are already checked, so ERANGE is the only way strtoll fails here: the literal is
  // beyond 64 bits.
  if (errno == ERANGE) return std::nullopt;
  return value;
}

// strtod on the whole text, minus what it takes beyond the decimal syntax: leading space,
// hexadecimal and "nan(...)".
std::optional<double> float_literal(std::string_view text) {
  // strtod skips leading whitespace, which this oracle does not accept.
  if (text.empty() || std::strchr(" \t\n\v\f\r", text[0]) != nullptr) return std::nullopt;
  // Any 'x', 'X', '(' or NUL rules out hexadecimal forms and "nan(...)"; "inf" and "nan" without
  // parentheses still pass.
  if (text.find_first_of(std::string_view("xX(\0", 4)) != std::string_view::npos) return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // The whole text must be consumed, so trailing space or junk rejects it.
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

bool same_double(double a, double b) {
  // Any two NaNs are equal whatever their payload; otherwise the bits must match, so 0.0 and -0.0
  // differ.
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The six digit runs of a date-time text.
bool datetime_fields(std::string_view text, long long (&fields)[6]) {
  int count = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    long long value = 0;
    // Each maximal digit run is one field: "1-2-3 4:5:6" gives 1, 2, 3, 4, 5, 6.
    for (; i < text.size() && is_digit(text[i]); ++i) value = value * 10 + (text[i] - '0');
    // A seventh run fails the whole text.
    if (count == 6) return false;
    fields[count++] = value;
  }
  return count == 6;
}

// The stored date-time is the calendar's reading of the text's fields.
void check_datetime(std::string_view text, DateTime value) {
  long long f[6];
  check(datetime_fields(text, f), "a date-time text has six fields", text);
  using namespace std::chrono;
  const year_month_day date{year(static_cast<int>(f[0])), month(static_cast<unsigned>(f[1])),
                            day(static_cast<unsigned>(f[2]))};
  // Second 60 is allowed, as a leap second.
  check(date.ok() && f[3] < 24 && f[4] < 60 && f[5] <= 60, "a date-time is a valid date and time", text);
  const long long leap = f[5] == 60 ? 1 : 0;
  // A leap second is stored as second 59 of the same minute plus a full second in nanos: 23:59:60
  // gives the seconds of 23:59:59 and 1,000,000,000 nanos.
  const long long seconds = sys_days(date).time_since_epoch().count() * 86400LL + f[3] * 3600 +
                            f[4] * 60 + f[5] - leap;
  check(value.seconds == seconds && value.nanos == leap * 1'000'000'000, "date-time seconds", text);
}

// "YYYY-MM-DD HH:MM:SS" with every field valid must read as a date-time.
bool canonical_datetime(std::string_view text) {
  static constexpr std::string_view kShape = "9999-99-99 99:99:99";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (kShape[i] == '9' ? !is_digit(text[i]) : text[i] != kShape[i]) return false;
  }
  long long f[6];
  // The shape guarantees exactly six runs, so the result needs no check.
  datetime_fields(text, f);
  using namespace std::chrono;
  return year_month_day{year(static_cast<int>(f[0])), month(static_cast<unsigned>(f[1])),
                        day(static_cast<unsigned>(f[2]))}
             .ok() &&
         f[3] < 24 && f[4] < 60 && f[5] <= 60;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const CellValue value = value_from_text(text);
  const std::string form = text_form(value);
  const ValueKind kind = value.kind();

  const std::optional<long long> integer = integer_literal(text);
  // A 64-bit literal outside the 32-bit range, such as 3000000000, is not expected to be Integer.
  const bool fits = integer && *integer >= INT32_MIN && *integer <= INT32_MAX;
  const std::string lower = ascii_lower(text);
  // Only pure ASCII counts, since ascii_lower leaves other bytes as they are.
  const bool bool_word = is_ascii(text) && (lower == "true" || lower == "false");

  check(fits == (kind == ValueKind::Integer), "Integer exactly for 32-bit integer literals", text);
  check(text.empty() == (kind == ValueKind::Empty), "Empty exactly for the empty text", text);
  // This holds in one direction only: other texts may also become Bool, bounded by the checks in
  // the Bool case below.
  if (bool_word) check(kind == ValueKind::Bool, "TRUE/FALSE in any case is Bool", text);
  if (canonical_datetime(text)) check(kind == ValueKind::DateTime, "a valid date-time text", text);
  // Texts taken by an earlier step are exempt from the Number rule: "12" is a float literal too,
  // yet it is Integer.
  const bool earlier_step = kind == ValueKind::Bool || kind == ValueKind::Empty || fits;
  const std::optional<double> number = float_literal(text);
  if (!earlier_step) {
    check(number.has_value() == (kind == ValueKind::Number), "Number exactly for float literals", text);
  }

  switch (kind) {
    case ValueKind::Empty:
      check(form.empty(), "Empty shows as \"\"");
      break;
    case ValueKind::Text:
      check(value.as_text() == text && form == text, "Text keeps the input exactly", text);
      break;
    case ValueKind::Integer:
      // Integer implies fits, so integer holds a value here.
      check(value.as_integer() == *integer && form == std::to_string(*integer), "Integer value", text);
      break;
    case ValueKind::Number:
      // Number implies no earlier step, so the check above makes number hold a value.
      check(same_double(value.as_number(), *number), "Number is the nearest double", text);
      break;
    case ValueKind::Bool:
      check(form == (value.as_bool() ? "true" : "false"), "Bool shows as true/false", text);
      check(fuzz::valid_utf8(text), "Bool only from well-formed text", text);
      // ASCII input may only become the Bool named by its own word, in any case.
      if (is_ascii(text)) check(lower == form, "Bool from its own word", text);
      break;
    case ValueKind::DateTime:
      check_datetime(text, value.as_datetime());
      break;
  }
  const char code = type_code(kind);
  check(code == (kind == ValueKind::Number || kind == ValueKind::Integer ? 'n'
                 : kind == ValueKind::Bool                               ? 'b'
                 : kind == ValueKind::DateTime                           ? 'd'
                                                                         : 's'),
        "type code of the kind", text);

  // The text form converts back to the same value: a whole Number comes back as Integer.
  const CellValue again = value_from_text(form);
  // A Number whose text form reads back as Integer is compared as a double instead of by kind.
  if (kind == ValueKind::Number && again.kind() == ValueKind::Integer) {
    check(static_cast<double>(again.as_integer()) == value.as_number(), "whole Number reads back", form);
  } else {
    // Any other value must keep its kind, and its text form must be stable under a second
    // conversion.
    check(again.kind() == kind && text_form(again) == form, "the text form reads back", form);
    if (kind == ValueKind::Number) {
      check(same_double(again.as_number(), value.as_number()), "Number reads back exactly", form);
    }
  }

  // Copies and moves of inline and heap texts.
  CellValue copy = value;
  // Move-constructs, then copy-assigns into the moved-from object; both must keep the original
  // form.
  CellValue moved = std::move(copy);
  copy = moved;
  check(text_form(copy) == form && text_form(moved) == form, "copies keep the value", text);
  return 0;
}
