#include "core/value_match.hpp"

#include <atomic>

namespace tabulon::search {
namespace {

std::atomic<bool> g_plain_path{false};

// A caller's pattern that is a plain run of ASCII characters the engine takes literally and
// whose caseless matches are their two ASCII cases only, lower-cased; else nullopt. 'k' and
// 's' are left out: caselessly they also match the Kelvin sign and the long s.
std::optional<std::string> caseless_literal(std::string_view pattern) {
  std::string literal;
  for (char c : pattern) {
    const char lower = utf8::ascii_lower(c);
    const bool letter = lower >= 'a' && lower <= 'z' && lower != 'k' && lower != 's';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && std::string_view(" -_:,;/=@!%&<>'\"~").find(c) == std::string_view::npos) {
      return std::nullopt;
    }
    literal.push_back(lower);
  }
  return literal;
}

KindPlan plan_for(const Regex& rx) {
  if (plain_path_forced()) return KindPlan::look_at_every_value();
  KindPlan plan = KindPlan::with_fixed_forms([&](std::string_view text) { return rx.matches(text); });
  plan.integers = rx.may_match_texts_of(kIntegerAlphabet, kLongestInteger);
  plan.finite_numbers = rx.may_match_texts_of(kFiniteNumberAlphabet, SIZE_MAX);
  plan.datetimes = rx.may_match_texts_of(kDateTimeAlphabet, SIZE_MAX);
  return plan;
}

}  // namespace

void force_plain_path(bool on) noexcept { g_plain_path.store(on, std::memory_order_relaxed); }
bool plain_path_forced() noexcept { return g_plain_path.load(std::memory_order_relaxed); }

PatternTest::PatternTest(const Regex& rx, std::string_view pattern) : rx_(rx), plan_(plan_for(rx)) {
  if (!plain_path_forced()) literal_ = caseless_literal(pattern);
}

TextTest::TextTest(std::string_view value) : wanted_(trim_white_space(value)), plain_(plain_path_forced()) {
  if (plain_) return;
  plan_ = KindPlan::with_fixed_forms([&](std::string_view text) { return trim_white_space(text) == wanted_; });
  TextFormBuffer scratch;
  if (std::optional<std::int32_t> integer = parse_int32(wanted_)) {
    if (text_form(CellValue::integer(*integer), scratch) == wanted_) integer_ = integer;
  }
  if (std::optional<double> number = parse_float(wanted_); number && std::isfinite(*number)) {
    if (text_form(CellValue::number(*number), scratch) == wanted_) number_ = number;
  }
  // Integers and finite numbers never reach the plan: operator() compares them as numbers.
  plan_.datetimes =
      wanted_.size() <= kMaxDateTimeText && wanted_.find_first_not_of(kDateTimeAlphabet) == std::string_view::npos;
}

}  // namespace tabulon::search
