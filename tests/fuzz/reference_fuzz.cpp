// The A1 reference parse against the reference pattern itself, run by PCRE2 on the
// upper-cased text; and letters + row of a parsed coordinate parse back to it.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/coordinate.hpp"
#include "core/letters.hpp"
#include "core/unicode_upper.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace tabulon;
using fuzz::check;

namespace {

// Compiled once, on the first call, into a function-local static shared by every later call. Every
// group is optional, so the pattern can match the empty string and a match always begins at offset
// 0; groups 3 and 6 hold the letters and the digits, groups 2 and 5 the dollar signs.
pcre2_code* reference_pattern() {
  static pcre2_code* code = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    const char* pattern = R"(((\$)?([A-Z]{1,3}))?((\$)?([0-9]+))?)";
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &error,
                         &offset, nullptr);
  }();
  return code;
}

std::optional<Coordinate> pattern_parse(std::string_view upper) {
  pcre2_match_data* match = pcre2_match_data_create_from_pattern(reference_pattern(), nullptr);
  const int rc = pcre2_match(reference_pattern(), reinterpret_cast<PCRE2_SPTR>(upper.data()),
                             upper.size(), 0, 0, match, nullptr);
  std::optional<Coordinate> result;
  const PCRE2_SIZE* groups = pcre2_get_ovector_pointer(match);
  const auto group = [&](int n) -> std::optional<std::string_view> {
    // pcre2_match returns one more than the highest group that matched, so a group at or past rc,
    // or one left unset, is absent.
    if (rc <= n || groups[2 * n] == PCRE2_UNSET) return std::nullopt;
    return upper.substr(groups[2 * n], groups[2 * n + 1] - groups[2 * n]);
  };
  const auto letters = group(3);
  const auto digits = group(6);
  // Both letters and digits must be present: "A" or "12" alone yields nullopt, while "$AB$12"
  // gives letters "AB" and digits "12".
  if (rc > 0 && letters && digits) {
    unsigned column = 0;
    // Bijective base 26: "AB" is 1*26+2 = 28 and "ZZZ" is 26*676+26*26+26 = 18278, the largest
    // column and the bound checked below.
    for (char c : *letters) column = column * 26 + static_cast<unsigned>(c - 'A' + 1);
    std::uint64_t row = 0;
    for (char c : *digits) {
      row = row * 10 + static_cast<unsigned>(c - '0');
      // Stopping once past UINT32_MAX keeps a long digit run from overflowing the 64-bit
      // accumulator; such a row leaves the result empty.
      if (row > UINT32_MAX) break;
    }
    if (row <= UINT32_MAX) result = Coordinate{static_cast<std::uint32_t>(row), static_cast<std::uint16_t>(column)};
  }
  pcre2_match_data_free(match);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<Coordinate> parsed = parse_reference(text);

  // The oracle sees ill-formed UTF-8 as a character nothing in a reference matches.
  const std::string upper = reference_upper(fuzz::scrub_utf8(text, '\x7f'));
  const std::optional<Coordinate> expected = pattern_parse(upper);
  check(parsed == expected, "the parse follows the reference pattern", text);
  if (!parsed) return 0;

  check(parsed->column >= 1 && parsed->column <= 18278, "one to three letters", text);
  const std::string letter = cell_letter(parsed->row, parsed->column);
  // The text that cell_letter builds from the row and column must parse back to the same
  // coordinate.
  check(parse_reference(letter) == parsed, "letters and row parse back", letter);
  check(column_from_letters(column_letters(parsed->column)) == parsed->column, "letters round-trip", letter);
  return 0;
}
