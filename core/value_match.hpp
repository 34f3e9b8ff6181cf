#pragma once
// How the text and pattern searches test one cell value: the answer the plain test (make the
// text form, trim or match it) would give, reached without the text form where it can be
// (see kind_plan.hpp), and for a plain literal pattern without the regex engine.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/cell_value.hpp"
#include "core/kind_plan.hpp"
#include "core/regex.hpp"
#include "core/search.hpp"
#include "core/utf8.hpp"

namespace tabulon::search {

// Whether force_plain_path is on.
bool plain_path_forced() noexcept;

// Whether `text` holds `literal` (lower case), ASCII letters compared caselessly. A UTF-8
// text's bytes past ASCII never equal an ASCII character, so this is the engine's answer.
inline bool contains_caseless(std::string_view text, std::string_view literal) noexcept {
  if (literal.size() > text.size()) return false;
  const std::size_t last = text.size() - literal.size();
  for (std::size_t at = 0; at <= last; ++at) {
    std::size_t i = 0;
    while (i < literal.size() && utf8::ascii_lower(text[at + i]) == literal[i]) ++i;
    if (i == literal.size()) return true;
  }
  return false;
}

// The pattern match: "(?i)" + `pattern`, compiled as `rx`, found anywhere in the text form.
class PatternTest {
 public:
  PatternTest(const Regex& rx, std::string_view pattern);

  const Regex& regex() const noexcept { return rx_; }
  // `matcher` is the calling thread's, from regex().matcher().
  bool operator()(const Regex::Matcher& matcher, const CellValue& value, TextFormBuffer& scratch) const {
    if (std::optional<bool> verdict = plan_.settled(value)) return *verdict;
    const std::string_view text = text_form(value, scratch);
    if (literal_ && text.size() <= kLiteralTextMax) return contains_caseless(text, *literal_);
    return matcher.matches(text);
  }

 private:
  // Texts up to this length are searched for a literal pattern directly: the engine's step
  // limit (a million) cannot be reached by a literal, whose every start position costs a
  // step or so. Longer texts go to the engine, as any text does on the plain path.
  static constexpr std::size_t kLiteralTextMax = 100'000;

  const Regex& rx_;
  KindPlan plan_;
  std::optional<std::string> literal_;  // lower case
};

// The text match: the trimmed text form equals the trimmed `value`. An integer's or a finite
// number's text form is a one-to-one function of the value, so when the wanted text is such
// a form, only that very value can match, and it is compared as a number; when it is none,
// no integer or finite number matches.
class TextTest {
 public:
  explicit TextTest(std::string_view value);

  bool operator()(const CellValue& value, TextFormBuffer& scratch) const {
    if (!plain_) {
      if (value.kind() == ValueKind::Integer) return integer_ && *integer_ == value.as_integer();
      if (value.kind() == ValueKind::Number && std::isfinite(value.as_number())) {
        return number_ && *number_ == value.as_number() && std::signbit(*number_) == std::signbit(value.as_number());
      }
    }
    if (std::optional<bool> verdict = plan_.settled(value)) return *verdict;
    const std::string_view text = text_form(value, scratch);
    return plain_ ? trim_white_space(text) == wanted_ : trimmed_equals(text);
  }

 private:
  // Trimming only shortens a text: a shorter one cannot match, and one of the wanted length
  // matches only as it stands.
  bool trimmed_equals(std::string_view text) const noexcept {
    if (text.size() <= wanted_.size()) return text == wanted_;
    return trim_white_space(text) == wanted_;
  }

  std::string_view wanted_;
  bool plain_;
  KindPlan plan_ = KindPlan::look_at_every_value();
  std::optional<std::int32_t> integer_;
  std::optional<double> number_;
};

}  // namespace tabulon::search
