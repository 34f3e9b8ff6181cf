// The text and pattern searches settle whole value kinds up front (no text form made for a
// kind that cannot match). These tests run them against the plain path, which makes and
// tests every text form, over random values of every kind and random patterns and needles.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/regex.hpp"
#include "core/search.hpp"

namespace tabulon {
namespace {

// White space of every kind, ASCII and not, and text that is close to it but is not.
const char* const kSpaces[] = {" ", "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
                               "\xE2\x80\x80", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                               "\xE2\x81\x9F", "\xE3\x80\x80", "\xE2\x80\x8B", ""};
const char* const kWords[] = {"item 12", "item", "12", "5", "-0", "0", "007", "+5", "5.0", "true", "TRUE", "False",
                              "NaN", "nan", "inf", "-inf", "Infinity", "1e16", "0.5", "310.5", "-", ".", ":",
                              "2024-03-01 08:00:00", "2024-03-01", "\xC3\xA9t\xC3\xA9", "\xE2\x84\xAA", "K",
                              "stra\xC3\x9F" "e", "\xC4\xB0", "x", "a b", "2147483648", "-2147483648"};

// Seeded random source for values, patterns and needles, so a failing run repeats exactly under
// the same seed; every draw goes through the single mt19937 below.
class Values {
 public:
  explicit Values(unsigned seed) : rng_(seed) {}

  // Uniform over 0..n-1 inclusive; callers must pass n greater than zero.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  // The array size is deduced from the reference, so any fixed array can be passed; the result is
  // a reference into that array.
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) { return items[below(N)]; }

  // Each side gets white space independently one time in three; since kSpaces ends with an empty
  // entry, a chosen pad can still add nothing.
  std::string padded(std::string text) {
    std::string out;
    if (below(3) == 0) out += pick(kSpaces);
    out += text;
    if (below(3) == 0) out += pick(kSpaces);
    return out;
  }

  // Three equally likely sources: a listed edge value, an exact eighth, or a random mantissa
  // scaled by a power of two.
  double number() {
    const double edges[] = {0.0, -0.0, 1e16, -1e16, 5e-324, -5e-324, 1.7976931348623157e308, 0.1, 310.5, 5.0,
                            2147483648.0, -2147483648.0, 1e21, 1e-7, 123456.789,
                            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    switch (below(3)) {
      case 0:
        return pick(edges);
      case 1:
        // below(2000) - 1000 spans -1000..999, so the result runs from -125 to 124.875 in steps of
        // 0.125, all exact in binary.
        return static_cast<double>(static_cast<std::int64_t>(below(2000)) - 1000) / 8;
      default:
        // A value in [-1, 1) times 2 to a power from -100 to 99, covering tiny and large
        // magnitudes.
        return std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng_), static_cast<int>(below(200)) - 100);
    }
  }

  // Six equally likely kinds: empty, text, number, integer, boolean and date-time.
  CellValue value() {
    switch (below(6)) {
      case 0:
        return CellValue();
      case 1:
        // One text in four is white space only, otherwise a word; either is then padded.
        return CellValue::text(padded(below(4) == 0 ? std::string(pick(kSpaces)) : std::string(pick(kWords))));
      case 2:
        return CellValue::number(number());
      case 3: {
        const std::int32_t edges[] = {0, -1, 5, 12, 120, INT32_MIN, INT32_MAX};
        // Half the integers come from the edge list, the rest from -2000..1999.
        return CellValue::integer(below(2) == 0 ? pick(edges) : static_cast<std::int32_t>(below(4000)) - 2000);
      }
      case 4:
        return CellValue::boolean(below(2) == 0);
      default: {
        // Years from before 0 to past 9999, fractions of every width, a leap second.
        const std::int64_t seconds[] = {0, 1709280000, -62167219200, 253402300800, -62198755200, 86399};
        // Zero appears twice, so a whole-second fraction is drawn one time in three.
        const std::uint32_t nanos[] = {0, 0, 500'000'000, 123'000, 7, 1'000'000'000};
        // Each listed second count is shifted forward by 0..99999 seconds, spreading values around
        // each edge.
        const std::int64_t base = pick(seconds) + static_cast<std::int64_t>(below(100000));
        return CellValue::datetime(DateTime{base, pick(nanos)});
      }
    }
  }

  // Patterns built from pieces that touch every kind's characters, with classes, anchors,
  // look-around, alternation, case flags, backreferences and quantifiers.
  std::string pattern() {
    const char* const atoms[] = {"item", "12", "1", "5", "0", "-", "\\.", ".", ":", " ", "true", "fals", "nan",
                                 "inf", "e", "\\d", "\\D", "\\s", "\\w", "[0-9]", "[^0-9]", "[a-z]", "[-+]",
                                 "[.:]", "(\\d)\\1", "(?=\\d)", "(?!\\d)", "(?<=-)", "(?<!\\d)", "(?-i)N",
                                 "(?-i)a", "(a|1|:)", "(item|2024)", "\\b", "T", "\xE2\x84\xAA", "\xC3\xA9", "k"};
    // Three of the nine entries are empty, so an atom stands unquantified one time in three.
    const char* const quantifiers[] = {"", "", "", "*", "+", "?", "{2}", "{11}", "{2,12}"};
    // One pattern in four is anchored at the start, and separately one in four at the end.
    std::string out = below(4) == 0 ? "^" : "";
    for (std::size_t n = 1 + below(4); n > 0; --n) {
      const std::string atom = pick(atoms);
      // A plain atom longer than one character is wrapped in a non-capturing group so the
      // quantifier repeats the whole atom, e.g. "item" with "+" gives "(?:item)+"; classes, groups
      // and escapes already act as one unit.
      const bool group = atom.size() > 1 && atom[0] != '(' && atom[0] != '[' && atom[0] != '\\';
      out += group ? "(?:" + atom + ")" : atom;
      out += pick(quantifiers);
    }
    if (below(4) == 0) out += "$";
    return out;
  }

  // One needle in three is a listed word, otherwise the text form of a random value from `values`,
  // which must not be empty; either is padded.
  std::string needle(const std::vector<CellValue>& values) {
    if (below(3) == 0) return padded(pick(kWords));
    return padded(text_form(values[below(values.size())]));
  }

 private:
  std::mt19937 rng_;
};

// Forces the plain path while alive; destruction switches it back off, not to any earlier setting.
class PlainPath {
 public:
  PlainPath() { search::force_plain_path(true); }
  ~PlainPath() { search::force_plain_path(false); }
};

// Runs the search first with shortcuts allowed, then again under PlainPath; the order matters
// because `plain` must not exist during the first call. `what` labels any mismatch.
template <class Search>
void expect_same_as_plain(const Search& search, const std::string& what) {
  const auto fast = search();
  const PlainPath plain;
  EXPECT_EQ(fast, search()) << what;
}

// `owned` keeps each CellRef alive so the raw pointers in `cells` stay valid as long as the Sheet;
// value i goes to row i + 1, column 1.
struct Sheet {
  std::vector<CellRef> owned;
  std::vector<Cell*> cells;
  explicit Sheet(const std::vector<CellValue>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      owned.push_back(CellRef::make(Coordinate{static_cast<std::uint32_t>(i + 1), 1}));
      owned.back()->write_value(values[i]);
      cells.push_back(owned.back().get());
    }
  }
  search::Candidates candidates() const { return {cells, search::Access::Locked}; }
};

// Turns a result into comparable strings: the error message alone, or each hit index, so an error
// on one path and hits on the other never compare equal.
std::vector<std::string> error_or_hits(const Result<search::Hits>& result) {
  if (!result) return {result.error().message};
  std::vector<std::string> out;
  for (std::size_t i : result.value()) out.push_back(std::to_string(i));
  return out;
}

TEST(SearchShortcuts, PatternSearchesAgreeWithThePlainPath) {
  Values random(20261213);
  std::vector<CellValue> values;
  for (int i = 0; i < 3000; ++i) values.push_back(random.value());
  const Sheet sheet(values);
  std::vector<std::string> patterns = {"item 12", "^-?\\d+$", "\\d{12}", "^\\d{11}$", "^-\\d{10}$", "^.{12}$", "e",
                                       "E\\+", "n", "N", "a", "^nan$", "^$", "", "\\.5$", ":", " 08:", "(?-i)NAN",
                                       "[.]", "(*NO_START_OPT)5", "(?=5)", "(?<=-)1", "^\\+", "^-inf$", "\\s",
                                       "^true|false$", "(?-i)TRUE", "^\\d{4}-", "tem 1", "ITEM 1", "TrUe", "08:00",
                                       "-1", "K", "stra", "\xC4\xB0", "\"x'", "a b"};
  for (int i = 0; i < 400; ++i) patterns.push_back(random.pattern());
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const std::string& p = patterns[i];
    // A second pattern chosen by (i * 7 + 3) mod size pairs each opening with a different closing;
    // with the 438 patterns here, i = 0 pairs with index 3 and i = 1 with index 10.
    const std::string& closing = patterns[(i * 7 + 3) % patterns.size()];
    expect_same_as_plain([&] { return error_or_hits(search::find_cells_by_regex(p, sheet.candidates())); }, p);
    expect_same_as_plain(
        [&] { return error_or_hits(search::find_cells_between_regex(p, closing, sheet.candidates())); }, p);
    expect_same_as_plain(
        [&] { return error_or_hits(search::find_cells_for_cols_by_regex(p, 1500, sheet.candidates())); }, p);
    expect_same_as_plain(
        [&] {
          // A miss becomes a default Hit on both paths, so only the found hits or their absence
          // are compared.
          auto hit = search::find_cell_by_regex(p, sheet.candidates());
          return hit ? hit.value() : search::Hit{};
        },
        p);
  }
  // Past the serial thresholds, so that the pool's stretches (each with its own matcher) run.
  std::vector<CellValue> many;
  // Seven copies give 21000 cells.
  for (int copy = 0; copy < 7; ++copy) many.insert(many.end(), values.begin(), values.end());
  const Sheet large(many);
  for (std::size_t i = 0; i < 40; ++i) {
    // Forty patterns spread evenly over the list, e.g. index i * 438 / 40.
    const std::string& p = patterns[i * patterns.size() / 40];
    expect_same_as_plain([&] { return error_or_hits(search::find_cells_by_regex(p, large.candidates())); }, p);
    expect_same_as_plain([&] { return search::find_cells_by_str(p, large.candidates()); }, p);
  }
}

TEST(SearchShortcuts, TextSearchesAgreeWithThePlainPath) {
  Values random(7);
  std::vector<CellValue> values;
  for (int i = 0; i < 3000; ++i) values.push_back(random.value());
  const Sheet sheet(values);
  std::vector<std::string> needles = {"", " ", "\xE3\x80\x80", "5", " 5 ", "+5", "05", "5.0", "-0", "0", "0.0",
                                      "1e16", "10000000000000000", "NaN", "-NaN", "nan", "inf", "-inf", "true",
                                      "TRUE", "false\xE2\x80\xA8", "2147483648", "-2147483648", "0.1", "1e-7"};
  for (int i = 0; i < 400; ++i) needles.push_back(random.needle(values));
  for (const std::string& n : needles) {
    expect_same_as_plain([&] { return search::find_cells_by_str(n, sheet.candidates()); }, n);
    expect_same_as_plain([&] { return search::find_cell_by_str(n, sheet.candidates()); }, n);
  }
}

// may_match_texts_of(alphabet, longest) must say whether the pattern could match any text built
// only from `alphabet` and at most `longest` characters long; false must mean no such text
// matches.
TEST(SearchShortcuts, PatternsRuleOutTextsByWhatEveryMatchNeeds) {
  struct Case {
    const char* pattern;
    const char* alphabet;
    std::size_t longest;
    bool may_match;
  };
  // 11 is the length of "-2147483648", the longest integer text, and the alphabets hold only
  // characters of integer or number forms.
  const Case cases[] = {
      {"(?i)item 12", "-0123456789", 11, false},   // starts with a letter
      {"(?i)12", "-0123456789", 11, true},
      {"(?i)\\d{12}", "-0123456789", 11, false},   // longer than any integer
      {"(?i)\\d{12}", "-.0123456789", 400, true},
      {"(?i)[a-z]|:", "+-.: 0123456789", 400, true},
      {"(?i)1x", "-0123456789", 11, false},        // needs an 'x' past its start
      {"(?i)(?=1)", "-0123456789", 11, true},      // an empty match needs no character
      {"(*NO_START_OPT)(?i)x", "-0123456789", 11, true},
  };
  for (const Case& c : cases) {
    auto rx = Regex::compile(c.pattern);
    // ASSERT stops the test, so a pattern that fails to compile never reaches value().
    ASSERT_TRUE(rx.ok()) << c.pattern;
    EXPECT_EQ(rx.value().may_match_texts_of(c.alphabet, c.longest), c.may_match) << c.pattern;
  }
}

}  // namespace
}  // namespace tabulon
