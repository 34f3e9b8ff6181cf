#pragma once
// What a text search settles once, before it looks at any cell, about each kind of value.
//
// Most cells of a sheet hold numbers, booleans or date-times, whose text forms a search would
// otherwise make afresh for every cell. A value whose text form is fixed (Empty, true, false,
// NaN and the infinities) gets its verdict from one test of that text; for integers, finite
// numbers and date-times the search says up front whether any of their text forms could pass.
// Kinds that cannot pass are answered without making a text form. Every answer is the one the
// search's own test would give on the text form.

#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "core/cell_value.hpp"

namespace tabulon::search {

// The characters the text forms of a kind are made of (see text_form), and their longest.
inline constexpr std::string_view kIntegerAlphabet = "-0123456789";
inline constexpr std::size_t kLongestInteger = 11;  // "-2147483648"
inline constexpr std::string_view kFiniteNumberAlphabet = "-.0123456789";
inline constexpr std::string_view kDateTimeAlphabet = "+-.: 0123456789";

class KindPlan {
 public:
  // Every value's text form is made and tested: the plain path, for tests to compare with.
  static KindPlan look_at_every_value() noexcept { return KindPlan(); }

  // `passes` is the search's test on a text form; it decides the fixed forms here.
  template <class Passes>
  static KindPlan with_fixed_forms(Passes&& passes) {
    KindPlan plan;
    for (std::size_t i = 0; i < kFixedForms.size(); ++i) plan.fixed_[i] = passes(kFixedForms[i]) ? kYes : kNo;
    return plan;
  }

  // Whether any integer, finite number or date-time can pass; those that cannot are not
  // looked at.
  bool integers = true;
  bool finite_numbers = true;
  bool datetimes = true;

  // The verdict for `value` when it is settled, else nullopt: make the text form and test it.
  std::optional<bool> settled(const CellValue& value) const noexcept {
    switch (value.kind()) {
      case ValueKind::Text:
        return std::nullopt;
      case ValueKind::Empty:
        return fixed(kEmpty);
      case ValueKind::Bool:
        return fixed(value.as_bool() ? kTrue : kFalse);
      case ValueKind::Integer:
        return integers ? std::nullopt : std::optional<bool>(false);
      case ValueKind::Number: {
        const double number = value.as_number();
        if (std::isnan(number)) return fixed(kNaN);
        if (std::isinf(number)) return fixed(number > 0 ? kInf : kMinusInf);
        return finite_numbers ? std::nullopt : std::optional<bool>(false);
      }
      case ValueKind::DateTime:
        return datetimes ? std::nullopt : std::optional<bool>(false);
    }
    return std::nullopt;
  }

 private:
  enum Form : std::size_t { kEmpty, kTrue, kFalse, kNaN, kInf, kMinusInf };
  // The text forms of the values above, in that order.
  static constexpr std::array<std::string_view, 6> kFixedForms = {"", "true", "false", "NaN", "inf", "-inf"};
  enum Verdict : signed char { kLook = -1, kNo = 0, kYes = 1 };

  KindPlan() noexcept { fixed_.fill(kLook); }
  std::optional<bool> fixed(Form form) const noexcept {
    if (fixed_[form] == kLook) return std::nullopt;
    return fixed_[form] == kYes;
  }

  std::array<Verdict, kFixedForms.size()> fixed_;
};

}  // namespace tabulon::search
