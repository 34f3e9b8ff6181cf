/*
 * Tests the column letters, the UTF-8 decoder, comparing full upper case against ASCII, reference
 * parsing, and the coordinate text form, order and key.
 */
#include <gtest/gtest.h>

#include "core/coordinate.hpp"
#include "core/letters.hpp"
#include "core/unicode_upper.hpp"
#include "core/utf8.hpp"

namespace tabulon {
namespace {

// Letters form base 26 with no zero digit, so column 0 has no letters. 27 = 1×26 + 1 gives "AA",
// and 18278 = 26 + 676 + 17576 is "ZZZ", the last three-letter column.
TEST(Letters, BijectiveBase26) {
  EXPECT_EQ(column_letters(0), "");
  EXPECT_EQ(column_letters(1), "A");
  EXPECT_EQ(column_letters(26), "Z");
  EXPECT_EQ(column_letters(27), "AA");
  EXPECT_EQ(column_letters(18278), "ZZZ");
  EXPECT_EQ(column_letters(18279), "AAAA");
  EXPECT_EQ(column_letters(65535), "CRXO");
  // Every column of one to three letters reads back as the number it was written from.
  for (unsigned c = 1; c <= 18278; ++c) {
    ASSERT_EQ(column_from_letters(column_letters(static_cast<std::uint16_t>(c))), c);
  }
}

TEST(Utf8, MalformedBytesDecodeAsReplacement) {
  const std::string_view cases[] = {
      {"\xC3", 1},              // truncated two-byte sequence
      {"\xE2\x41\x41", 3},      // bad continuation byte
      {"\xC1\x81", 2},          // overlong "A"
      {"\xC0\xB1", 2},          // overlong "1"
      {"\xE0\x81\x81", 3},      // overlong "A" in three bytes
      {"\xF0\x80\x81\x81", 4},  // overlong "A" in four bytes
      {"\xED\xA0\x80", 3},      // a surrogate
      {"\xF4\x90\x80\x80", 4},  // past U+10FFFF
  };
  for (std::string_view text : cases) {
    std::size_t pos = 0;
    EXPECT_EQ(utf8::next_code_point(text, pos), 0xFFFDu) << testing::PrintToString(text);
    // Each malformed case moves on by exactly one byte, so decoding starts again at the next byte.
    EXPECT_EQ(pos, 1u);
  }
  std::string_view shortest("\xF4\x8F\xBF\xBF", 4);  // U+10FFFF itself is fine
  std::size_t pos = 0;
  EXPECT_EQ(utf8::next_code_point(shortest, pos), 0x10FFFFu);
  EXPECT_EQ(pos, 4u);
  // A text that opens with an overlong two-byte form is not equal to "TRUE", even though the rest
  // of it matches.
  EXPECT_FALSE(upper_equals("\xC1\x94RUE", "TRUE"));
}

// The texts are upper-cased with the full mapping, under which one character can become another or
// expand, and then compared with the ASCII target. Spaces are not trimmed and lengths must agree.
TEST(Upper, FullMappingComparesAgainstAscii) {
  EXPECT_TRUE(upper_equals("tRuE", "TRUE"));
  EXPECT_TRUE(upper_equals("fal\xC5\xBF" "e", "FALSE"));  // long s upper-cases to S
  EXPECT_FALSE(upper_equals(" TRUE", "TRUE"));
  EXPECT_FALSE(upper_equals("TRU", "TRUE"));
  EXPECT_FALSE(upper_equals("TRUEE", "TRUE"));
  EXPECT_EQ(reference_upper("\xC3\x9F" "1"), "SS1");  // sharp s expands
}

// A reference is one to three letters, each optionally after a "$", then digits that fit 32 bits.
// Anything after the digits is ignored, so "A1B" and "B7:C9" both parse. Row 0 and leading zeros
// are accepted. Sharp s upper-cases to "SS", which is column 19×26 + 19 = 513.
TEST(Reference, ParsesLikeThePattern) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t row;
    std::uint16_t column;
  };
  const Case cases[] = {
      {"b7", true, 7, 2},          {"$B$7", true, 7, 2},     {"B7:C9", true, 7, 2},
      {"A1B", true, 1, 1},         {"ZZZ1", true, 1, 18278}, {"A4294967295", true, 4294967295u, 1},
      {"A007", true, 7, 1},        {"A0", true, 0, 1},       {"B$2", true, 2, 2},
      {"$B2", true, 2, 2},         {"\xC3\x9F" "1", true, 1, 513},
      {"A4294967296", false, 0, 0}, {"A", false, 0, 0},      {"7", false, 0, 0},
      {"", false, 0, 0},           {" A1", false, 0, 0},     {"1A", false, 0, 0},
      {"ABCD1", false, 0, 0},      {"$$1", false, 0, 0},     {"$1", false, 0, 0},
      {"A$", false, 0, 0},         {"\xC3\xA9" "1", false, 0, 0},
      {"\xC1\x81" "1", false, 0, 0},  // an overlong "A" is no letter
  };
  for (const Case& c : cases) {
    auto parsed = parse_reference(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(parsed->row, c.row) << c.text;
      EXPECT_EQ(parsed->column, c.column) << c.text;
    }
  }
}

TEST(Coordinate, TextFormAndOrder) {
  EXPECT_EQ(coordinate_text({3, 2}), "Coordinate { row: 3, column: 2 }");
  EXPECT_LT((Coordinate{1, 9}), (Coordinate{2, 1}));
  // The key orders coordinates the same way they compare, row first.
  EXPECT_LT((Coordinate{1, 9}).key(), (Coordinate{2, 1}).key());
  EXPECT_EQ(Coordinate::from_key(Coordinate{4294967295u, 65535}.key()),
            (Coordinate{4294967295u, 65535}));
}

}  // namespace
}  // namespace tabulon
