/*
 * Maps code points to upper-case ASCII letters: letters through a 26-byte array, and a few
 * non-ASCII code points through a short table searched in order. upper_equals and reference_upper
 * both build on ascii_letter_upper, walking the text one decoded code point at a time.
 */
#include "core/unicode_upper.hpp"

#include "core/utf8.hpp"

namespace tabulon {
namespace {

struct Special {
  char32_t cp;
  const char* upper;
};

// Non-ASCII code points whose full upper-case mapping is made of ASCII letters only.
constexpr Special kSpecials[] = {
    {0x00DF, "SS"},   // sharp s
    {0x0131, "I"},    // dotless i
    {0x017F, "S"},    // long s
    {0xFB00, "FF"},  {0xFB01, "FI"}, {0xFB02, "FL"}, {0xFB03, "FFI"},
    {0xFB04, "FFL"}, {0xFB05, "ST"}, {0xFB06, "ST"},  // Latin ligatures
};

constexpr char kUpperAscii[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

std::string_view ascii_letter_upper(char32_t cp) noexcept {
  // Both cases return a one-byte view into static storage, so no allocation is made: 'c' gives
  // kUpperAscii + 2, which is "C".
  if (cp >= 'a' && cp <= 'z') return {kUpperAscii + (cp - 'a'), 1};
  if (cp >= 'A' && cp <= 'Z') return {kUpperAscii + (cp - 'A'), 1};
  // Digits, '$' and other ASCII give "", which callers treat as not a letter.
  if (cp < 0x80) return {};
  for (const Special& s : kSpecials) {
    if (s.cp == cp) return s.upper;
  }
  return {};
}

bool upper_equals(std::string_view text, std::string_view upper) noexcept {
  std::size_t pos = 0;
  std::size_t matched = 0;
  while (pos < text.size()) {
    // Any code point that does not map to letters fails at once. For example, "ß" decodes to 0xDF,
    // maps to "SS", and equals the upper "SS".
    std::string_view mapped = ascii_letter_upper(utf8::next_code_point(text, pos));
    if (mapped.empty() || upper.substr(matched, mapped.size()) != mapped) return false;
    matched += mapped.size();
  }
  // This rejects a text that matches only a prefix of `upper`; an empty text equals only an empty
  // `upper`.
  return matched == upper.size();
}

std::string reference_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // For example, "b7" becomes "B7" and "ﬀ3" becomes "FF3".
    char32_t cp = utf8::next_code_point(text, pos);
    std::string_view mapped = ascii_letter_upper(cp);
    if (!mapped.empty()) {
      out.append(mapped);
    } else if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else {
      out.push_back('\x7f');
    }
  }
  return out;
}

}  // namespace tabulon
