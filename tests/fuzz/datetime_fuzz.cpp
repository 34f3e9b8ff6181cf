// Date-times: parse -> write -> parse round-trips; any stored instant writes a text that
// reads back as its calendar fields; the calendar check agrees with the standard one.

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/datetime.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace tabulon;
using fuzz::check;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Writes into a buffer of exactly the promised size, so an overrun is a heap overflow.
std::string written(DateTime value, char separator) {
  auto buffer = std::make_unique<char[]>(kMaxDateTimeText);
  return std::string(buffer.get(), write_datetime(value, separator, buffer.get()));
}

// Reads a written text back into calendar fields, checking its shape on the way.
CivilDateTime read_written(std::string_view text, char separator) {
  std::size_t pos = 0;
  const auto number = [&](std::size_t min_digits, std::size_t max_digits) {
    std::int64_t value = 0;
    std::size_t n = 0;
    for (; pos < text.size() && is_digit(text[pos]); ++pos, ++n) value = value * 10 + (text[pos] - '0');
    check(n >= min_digits && n <= max_digits, "field width", text);
    return value;
  };
  const auto expect = [&](char c) {
    check(pos < text.size() && text[pos] == c, "separator", text);
    ++pos;
  };
  CivilDateTime c{};
  const bool sign = !text.empty() && (text[0] == '-' || text[0] == '+');
  pos = sign ? 1 : 0;
  c.year = number(4, 19);
  check(sign ? c.year > 9999 || text[0] == '-' : c.year <= 9999, "a sign exactly outside 0..9999", text);
  if (sign && text[0] == '-') c.year = -c.year;
  expect('-');
  c.month = static_cast<unsigned>(number(2, 2));
  expect('-');
  c.day = static_cast<unsigned>(number(2, 2));
  expect(separator);
  c.hour = static_cast<unsigned>(number(2, 2));
  expect(':');
  c.minute = static_cast<unsigned>(number(2, 2));
  expect(':');
  c.second = static_cast<unsigned>(number(2, 2));
  if (pos < text.size()) {
    expect('.');
    const std::size_t digits = text.size() - pos;
    const std::int64_t fraction = number(3, 9);
    check(digits == 3 || digits == 6 || digits == 9, "3, 6 or 9 fraction digits", text);
    const std::int64_t scale = digits == 3 ? 1'000'000 : digits == 6 ? 1'000 : 1;
    c.nanos = static_cast<std::uint32_t>(fraction * scale);
    // The shortest of the three forms that is exact.
    check(c.nanos != 0 && (digits == 3 || c.nanos % (digits == 6 ? 1'000'000 : 1'000) != 0),
          "the shortest exact fraction", text);
  }
  return c;
}

bool same_civil(const CivilDateTime& a, const CivilDateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.nanos == b.nanos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input as a text: parse -> write -> parse.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto parsed = parse_datetime(text)) {
    const std::string again = written(*parsed, ' ');
    check(parse_datetime(again) == parsed, "parse, write, parse", again);
    std::string with_t = written(*parsed, 'T');
    check(with_t.size() == again.size() && with_t[with_t.find('T')] == 'T', "the document form", with_t);
    with_t[with_t.find('T')] = ' ';
    check(with_t == again, "the two forms differ only in the separator", with_t);
  }

  // The input as an instant within the years make_datetime takes, a fraction below a second.
  FuzzedDataProvider in(data, size);
  constexpr std::int64_t kReach = (kMaxYear - 2000) * 31'556'952;  // average Gregorian year
  const DateTime instant{in.ConsumeIntegralInRange<std::int64_t>(-kReach, kReach),
                         in.ConsumeIntegralInRange<std::uint32_t>(0, 999'999'999)};
  const CivilDateTime civil = to_civil(instant);
  check(make_datetime(civil) == instant, "calendar fields round-trip");
  const std::string form = written(instant, ' ');
  check(same_civil(read_written(form, ' '), civil), "the text shows the calendar fields", form);
  if (civil.year >= 0 && civil.year <= 9999 && instant.nanos == 0) {
    check(parse_datetime(form) == instant, "a whole-second text parses back", form);
  }

  // Calendar fields, leap seconds included: validity as the standard calendar sees it, and
  // no overflow for any year.
  const bool any_year = in.ConsumeBool();
  CivilDateTime fields{any_year ? in.ConsumeIntegral<std::int64_t>()
                                : in.ConsumeIntegralInRange<std::int64_t>(-32767, 32767),
                       in.ConsumeIntegralInRange<unsigned>(0, 13),
                       in.ConsumeIntegralInRange<unsigned>(0, 32),
                       in.ConsumeIntegralInRange<unsigned>(0, 24),
                       in.ConsumeIntegralInRange<unsigned>(0, 60),
                       in.ConsumeIntegralInRange<unsigned>(0, 61),
                       in.ConsumeIntegralInRange<std::uint32_t>(0, 1'000'000'000)};
  const auto made = make_datetime(fields);
  if (fields.year < -kMaxYear || fields.year > kMaxYear) {
    check(!made, "years beyond kMaxYear are refused");
  } else if (fields.year >= -32767 && fields.year <= 32767) {
    using namespace std::chrono;
    const year_month_day date{year(static_cast<int>(fields.year)), month(fields.month), day(fields.day)};
    const bool valid = date.ok() && fields.hour < 24 && fields.minute < 60 && fields.second <= 60 &&
                       fields.nanos < 1'000'000'000;
    check(made.has_value() == valid, "the calendar check");
  }
  if (made) {
    check(same_civil(to_civil(*made), fields), "a leap second keeps second 60");
    const std::string made_form = written(*made, 'T');
    check(same_civil(read_written(made_form, 'T'), fields), "written fields", made_form);
  }
  return 0;
}
