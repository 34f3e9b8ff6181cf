/*
 * Tests how cell values are turned into text and read back from text. It checks the plain and JSON
 * number forms, the kind value_from_text picks for each input, and the datetime text form with its
 * fractions. It also checks that copying or moving a long text value leaves each value with its
 * own text.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "core/cell_value.hpp"

namespace tabulon {
namespace {

// write_plain_number writes into a buffer of kMaxPlainNumber bytes, and the text is the buffer up
// to the end it reports.
std::string plain(double v) {
  char buffer[kMaxPlainNumber];
  return std::string(buffer, write_plain_number(v, buffer));
}

std::string json(double v) {
  char buffer[kMaxJsonNumber];
  return std::string(buffer, write_json_number(v, buffer));
}

// The plain form never uses an exponent, keeps the sign of -0, and writes NaN and the infinities
// by name. So 1e21 is written as all 22 of its digits.
TEST(NumberFormat, PlainTextForm) {
  const std::pair<double, const char*> cases[] = {
      {5.0, "5"},
      {-0.0, "-0"},
      {0.0, "0"},
      {0.1, "0.1"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {0.1 + 0.2, "0.30000000000000004"},
      {12.5, "12.5"},
      {-1234.5678, "-1234.5678"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(plain(value), text);
  EXPECT_EQ(plain(5e-324).size(), 2u + 323u + 1u);  // "0." + 323 zeros + "5"
  // The largest double has 309 integer digits, and it is written out in full with no exponent.
  EXPECT_EQ(plain(1.7976931348623157e308).size(), 309u);
}

// Below 2^52 the plain form is the shortest round-trip text in positional notation, which
// to_chars in fixed form writes too: checked over short decimals (the common cell numbers, which take a
// quicker path), integral values, and doubles of every magnitude.
TEST(NumberFormat, PlainTextFormIsShortestPositional) {
  // A fixed seed makes any failing value come back on the next run.
  std::mt19937_64 rng(42);
  // to_chars in fixed form with no precision writes the shortest digits that read back to the same
  // double.
  const auto reference = [](double v) {
    char buffer[kMaxPlainNumber];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed).ptr);
  };
  const double powers[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e12, 1e15, 1e17};
  for (int i = 0; i < 300000; ++i) {
    double v;
    switch (i % 3) {
      case 0: {  // m / 10^k
        // m is a random integer below 2^b, with b up to 55. On even i it is shifted down by 1000
        // so that negatives and small values appear too, and then it is divided by a power of ten.
        const auto m = static_cast<std::int64_t>(rng() % (std::uint64_t{1} << (rng() % 56))) - (i % 2 ? 0 : 1000);
        v = static_cast<double>(m) / powers[rng() % std::size(powers)];
        break;
      }
      case 1:  // integral and near-integral, around 2^52 and 2^53
        // Powers of two from 2^0 to 2^59, each moved by -3 to +3, cover the values on both sides
        // of 2^52 and 2^53.
        v = std::ldexp(1.0, static_cast<int>(rng() % 60)) + static_cast<double>(static_cast<int>(rng() % 7) - 3);
        break;
      default: {  // any finite bit pattern
        // The raw bits may form a NaN or an infinity. Those are skipped below.
        std::uint64_t bits = rng();
        std::memcpy(&v, &bits, sizeof v);
      }
    }
    // Past 2^52 to_chars writes the exact integer rather than shortest digits and zeros.
    if (!std::isfinite(v) || std::fabs(v) >= 0x1p52) continue;
    // Hexfloat prints the exact double that failed.
    ASSERT_EQ(plain(v), reference(v)) << std::hexfloat << v;
  }
}

// The JSON form gives integral values a ".0" and switches to an exponent from 1e16 upward and
// below 1e-5. So 1e15 is written in positions but 1e16 becomes "1e+16", and 1e-5 is written in
// positions but 1e-6 becomes "1e-6". Positive exponents carry a "+" and no exponent has leading
// zeros.
TEST(NumberFormat, JsonFloatRule) {
  const std::pair<double, const char*> cases[] = {
      {20.0, "20.0"},
      {22.5, "22.5"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e-7, "1.5e-7"},
      {0.5, "0.5"},
      {0.05, "0.05"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {12.34, "12.34"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {-2.5, "-2.5"},
      {123456789012345680.0, "1.2345678901234568e+17"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(json(value), text);
}

// Each text is checked for the kind value_from_text gives and for that value's text form. Bool is
// matched caselessly but not trimmed. Integers allow a sign and leading zeros within int32, so
// 2147483648 becomes a Number. Numbers accept nan, inf and Infinity, overflow to ±inf and
// underflow to 0. A datetime needs a space between date and time, a valid calendar day and no
// fraction. Anything else stays Text as it was given.
TEST(Conversion, StepsInOrder) {
  struct Case {
    const char* text;
    ValueKind kind;
    const char* form;
  };
  const Case cases[] = {
      {"true", ValueKind::Bool, "true"},
      {"tRuE", ValueKind::Bool, "true"},
      {"FALSE", ValueKind::Bool, "false"},
      {"fal\xC5\xBF" "e", ValueKind::Bool, "false"},  // long s upper-cases to S
      {" TRUE", ValueKind::Text, " TRUE"},
      {"yes", ValueKind::Text, "yes"},
      {"", ValueKind::Empty, ""},
      {" ", ValueKind::Text, " "},
      {"5", ValueKind::Integer, "5"},
      {"007", ValueKind::Integer, "7"},
      {"-0", ValueKind::Integer, "0"},
      {"+12", ValueKind::Integer, "12"},
      {"-2147483648", ValueKind::Integer, "-2147483648"},
      {"2147483648", ValueKind::Number, "2147483648"},
      {"5.0", ValueKind::Number, "5"},
      {"5.", ValueKind::Number, "5"},
      {".5", ValueKind::Number, "0.5"},
      {"1e3", ValueKind::Number, "1000"},
      {"2.5E-4", ValueKind::Number, "0.00025"},
      {"nan", ValueKind::Number, "NaN"},
      {"-inf", ValueKind::Number, "-inf"},
      {"Infinity", ValueKind::Number, "inf"},
      {"1e400", ValueKind::Number, "inf"},
      {"-1e400", ValueKind::Number, "-inf"},
      {"1e-400", ValueKind::Number, "0"},
      {".", ValueKind::Text, "."},
      {"1e", ValueKind::Text, "1e"},
      {"+-5", ValueKind::Text, "+-5"},
      {"0x10", ValueKind::Text, "0x10"},
      {"nan(1)", ValueKind::Text, "nan(1)"},
      {" 5", ValueKind::Text, " 5"},
      {"1 000", ValueKind::Text, "1 000"},
      {"2024-03-01 08:00:00", ValueKind::DateTime, "2024-03-01 08:00:00"},
      {"2024-3-1 8:00:00", ValueKind::DateTime, "2024-03-01 08:00:00"},
      {"2024-02-29 23:59:59", ValueKind::DateTime, "2024-02-29 23:59:59"},
      {"2023-02-29 00:00:00", ValueKind::Text, "2023-02-29 00:00:00"},
      {"2024-01-31T13:45:00", ValueKind::Text, "2024-01-31T13:45:00"},
      {"2024-01-31", ValueKind::Text, "2024-01-31"},
      {"2024-01-02 03:04:05.500", ValueKind::Text, "2024-01-02 03:04:05.500"},
      {"2024-01-01 24:00:00", ValueKind::Text, "2024-01-01 24:00:00"},
      {"item 123", ValueKind::Text, "item 123"},
      {"a text longer than fourteen bytes", ValueKind::Text, "a text longer than fourteen bytes"},
  };
  for (const Case& c : cases) {
    CellValue v = value_from_text(c.text);
    EXPECT_EQ(v.kind(), c.kind) << c.text;
    EXPECT_EQ(text_form(v), c.form) << c.text;
  }
}

// The fraction uses 3, 6 or 9 digits, the fewest that hold the nanoseconds exactly. So 250'000'000
// gives ".250", 123'456'000 gives ".123456" and 1'500 gives ".000001500". A second of 60 is kept,
// and make_datetime returns nothing for month 13 or for 29 February 2100, which is not a leap
// year.
TEST(DateTimeText, FractionAndLeapSecond) {
  auto at = [](unsigned second, std::uint32_t nanos) {
    return *make_datetime({2024, 3, 5, 7, 8, second, nanos});
  };
  auto text = [](DateTime d, char sep) {
    char buffer[kMaxDateTimeText];
    return std::string(buffer, write_datetime(d, sep, buffer));
  };
  EXPECT_EQ(text(at(9, 0), 'T'), "2024-03-05T07:08:09");
  EXPECT_EQ(text(at(9, 250'000'000), 'T'), "2024-03-05T07:08:09.250");
  EXPECT_EQ(text(at(9, 123'456'000), ' '), "2024-03-05 07:08:09.123456");
  EXPECT_EQ(text(at(9, 1'500), 'T'), "2024-03-05T07:08:09.000001500");
  EXPECT_EQ(text(at(60, 0), ' '), "2024-03-05 07:08:60");
  EXPECT_EQ(text(*make_datetime({1, 1, 1, 0, 0, 0, 0}), ' '), "0001-01-01 00:00:00");
  EXPECT_EQ(text(*make_datetime({9999, 12, 31, 23, 59, 59, 999'999'000}), ' '),
            "9999-12-31 23:59:59.999999");
  EXPECT_FALSE(make_datetime({2024, 13, 1, 0, 0, 0, 0}));
  EXPECT_FALSE(make_datetime({2100, 2, 29, 0, 0, 0, 0}));
  // Beyond kMaxYear the seconds would overflow 64 bits.
  EXPECT_TRUE(make_datetime({kMaxYear, 1, 1, 0, 0, 0, 0}));
  EXPECT_FALSE(make_datetime({INT64_MAX, 1, 1, 0, 0, 0, 0}));
  EXPECT_FALSE(make_datetime({-kMaxYear - 1, 1, 1, 0, 0, 0, 0}));
}

// The copy gets its own text buffer, as the different data pointers show, and the moved-from value
// becomes Empty.
TEST(CellValue, CopiesAndMovesOwnTheirText) {
  CellValue long_text = CellValue::text("a text that lives on the heap, not inline");
  CellValue copy = long_text;
  CellValue moved = std::move(long_text);
  EXPECT_EQ(copy.as_text(), moved.as_text());
  EXPECT_NE(copy.as_text().data(), moved.as_text().data());
  EXPECT_EQ(long_text.kind(), ValueKind::Empty);  // NOLINT(bugprone-use-after-move)
  copy = CellValue::integer(3);
  EXPECT_EQ(copy.as_integer(), 3);
}

}  // namespace
}  // namespace tabulon
