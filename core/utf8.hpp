#pragma once
// UTF-8 boundaries: decoding one code point, finding where one starts, counting them; ASCII case.

#include <cstddef>
#include <string_view>

namespace tabulon::utf8 {

// The bytes after a code point's first one.
constexpr bool is_continuation(char byte) noexcept { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Decodes one code point at `pos` and advances `pos`; a malformed byte, an overlong form, a
// surrogate or a value past U+10FFFF decodes as U+FFFD and advances by one.
char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept;

// The start of the code point that holds byte `pos`, but not before `floor`.
constexpr std::size_t code_point_start(std::string_view text, std::size_t pos, std::size_t floor = 0) noexcept {
  while (pos > floor && is_continuation(text[pos])) --pos;
  return pos;
}

// An ASCII letter in lower case; any other byte as it is.
constexpr char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// How many code points begin in `text`.
constexpr std::size_t code_point_count(std::string_view text) noexcept {
  std::size_t count = 0;
  for (char byte : text) count += is_continuation(byte) ? 0 : 1;
  return count;
}

}  // namespace tabulon::utf8
