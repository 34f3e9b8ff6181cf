/*
 * Builds tagged 16-byte cell values and converts them to and from text. Each factory starts from
 * an Empty value and writes its payload with store before set_kind, which rewrites byte 15 alone.
 * Only a long text owns memory. The copy operations duplicate that heap buffer. The move
 * operations hand the pointer over and re-tag the source as Empty, so only one destructor frees
 * it. value_from_text tries the typed readings in a fixed order and falls back to text.
 */
#include "core/cell_value.hpp"

#include <charconv>
#include <cstring>
#include <new>

#include "core/unicode_upper.hpp"

namespace tabulon {

CellValue CellValue::text(std::string_view text) {
  CellValue v;
  // Up to 14 bytes fit inline: "hello" fills bytes 0-4 and puts 5 in byte 14, while a 15-byte text
  // goes to the heap.
  if (text.size() <= kInlineCapacity) {
    std::memcpy(v.bytes_, text.data(), text.size());
    v.bytes_[14] = static_cast<unsigned char>(text.size());
    v.set_kind(ValueKind::Text, false);
  } else {
    // The heap length is kept in 32 bits at bytes 8-11, so a longer text is refused before
    // anything is allocated.
    if (text.size() > UINT32_MAX) throw std::bad_alloc();
    // The buffer holds exactly the bytes, with no terminator; as_text relies on the stored length
    // to read it.
    char* heap = new char[text.size()];
    std::memcpy(heap, text.data(), text.size());
    v.store<char*>(0, heap);
    v.store<std::uint32_t>(8, static_cast<std::uint32_t>(text.size()));
    v.set_kind(ValueKind::Text, true);
  }
  return v;
}

CellValue CellValue::number(double value) noexcept {
  CellValue v;
  v.store(0, value);
  v.set_kind(ValueKind::Number, false);
  return v;
}

CellValue CellValue::integer(std::int32_t value) noexcept {
  CellValue v;
  v.store(0, value);
  v.set_kind(ValueKind::Integer, false);
  return v;
}

CellValue CellValue::boolean(bool value) noexcept {
  CellValue v;
  v.bytes_[0] = value ? 1 : 0;
  v.set_kind(ValueKind::Bool, false);
  return v;
}

CellValue CellValue::datetime(DateTime value) noexcept {
  CellValue v;
  v.store(0, value.seconds);
  v.store(8, value.nanos);
  v.set_kind(ValueKind::DateTime, false);
  return v;
}

CellValue::CellValue(const CellValue& other) {
  // The new object starts all-zero, which is Empty without the heap flag, so the move assignment
  // from text() frees nothing before it takes the fresh copy.
  if (other.is_heap()) {
    *this = text(other.as_text());
  } else {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  }
}

CellValue::CellValue(CellValue&& other) noexcept {
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  // Only the tag byte changes; clearing the heap flag keeps the source's destructor from deleting
  // the pointer now owned here.
  other.set_kind(ValueKind::Empty, false);
}

CellValue& CellValue::operator=(const CellValue& other) {
  // Copying first and then move-assigning frees the old buffer only after the copy succeeded, so a
  // bad_alloc leaves this value as it was.
  if (this != &other) *this = CellValue(other);
  return *this;
}

CellValue& CellValue::operator=(CellValue&& other) noexcept {
  if (this != &other) {
    free_heap();
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.set_kind(ValueKind::Empty, false);
  }
  return *this;
}

void CellValue::free_heap() noexcept {
  if (is_heap()) delete[] load<char*>(0);
}

std::string_view CellValue::as_text() const noexcept {
  if (is_heap()) return {load<char*>(0), heap_size()};
  return {reinterpret_cast<const char*>(bytes_), bytes_[14]};
}

std::string_view text_form(const CellValue& value, TextFormBuffer& scratch) noexcept {
  switch (value.kind()) {
    case ValueKind::Empty:
      return {};
    case ValueKind::Text:
      return value.as_text();
    case ValueKind::Number:
      return {scratch.data, write_plain_number(value.as_number(), scratch.data)};
    case ValueKind::Integer: {
      // An int32 needs at most 11 characters, and the scratch holds at least kMaxDateTimeText, 48
      // bytes.
      auto end = std::to_chars(scratch.data, scratch.data + sizeof scratch.data, value.as_integer()).ptr;
      return {scratch.data, static_cast<std::size_t>(end - scratch.data)};
    }
    case ValueKind::Bool:
      return value.as_bool() ? std::string_view("true") : std::string_view("false");
    case ValueKind::DateTime:
      return {scratch.data, write_datetime(value.as_datetime(), ' ', scratch.data)};
  }
  // Reached only when the low three tag bits hold a value the switch does not list.
  return {};
}

std::string text_form(const CellValue& value) {
  TextFormBuffer scratch;
  return std::string(text_form(value, scratch));
}

CellValue value_from_text(std::string_view text) {
  if (text.empty()) return CellValue();
  // Only a text whose first letter upper-cases to T or F can read as TRUE or FALSE; a
  // first code point beyond ASCII may map to several letters ("ﬁ" to "FI"), so it is looked at.
  const unsigned char first = static_cast<unsigned char>(text[0]);
  if (first >= 0x80 || first == 't' || first == 'T' || first == 'f' || first == 'F') {
    if (upper_equals(text, "TRUE")) return CellValue::boolean(true);
    if (upper_equals(text, "FALSE")) return CellValue::boolean(false);
  }
  // Integer is tried before float, so a text that both accept becomes Integer; date-times and
  // plain text are tried after both.
  if (auto integer = parse_int32(text)) return CellValue::integer(*integer);
  if (auto number = parse_float(text)) return CellValue::number(*number);
  if (auto datetime = parse_datetime(text)) return CellValue::datetime(*datetime);
  return CellValue::text(text);
}

}  // namespace tabulon
