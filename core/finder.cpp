#include "core/finder.hpp"

#include "core/parallel.hpp"

namespace tabulon {
namespace {

// Runs `test` on each sheet's name under that sheet's read lock; the caller holds the
// finder's read lock.
template <class Test>
auto name_test(const Finder& finder, Test& test) {
  return [&finder, &test](std::size_t i) {
    const Sheet& sheet = *finder.sheets[i];
    ReadGuard<CollectionLock> read(sheet.lock);
    return test(std::string_view(sheet.name));
  };
}

}  // namespace

Finder::Finder(std::vector<SheetRef> taken) : sheets(std::move(taken)) {
  // Each sheet's row-major listing is settled here, so no search ever sorts one lazily: that
  // sort holds the store's mutex without the GIL, and a child forked meanwhile would inherit
  // the mutex locked and hang on its first search of the sheet.
  for (const SheetRef& sheet : sheets) sheet->cells.row_major();
}

std::optional<std::size_t> find_sheet_by_name(const Finder& finder, std::string_view name) {
  ReadGuard<CollectionLock> read(finder.lock);
  auto test = [&](std::string_view sheet_name) { return sheet_name == name; };
  return parallel::find_first(finder.sheets.size(), name_test(finder, test));
}

std::optional<std::size_t> find_sheet_by_regex(const Finder& finder, const Regex& pattern) {
  ReadGuard<CollectionLock> read(finder.lock);
  auto test = [&](std::string_view sheet_name) { return pattern.matches(sheet_name); };
  return parallel::find_first(finder.sheets.size(), name_test(finder, test));
}

std::vector<std::size_t> sheets_by_names(const Finder& finder, const std::vector<std::string>& names,
                                         bool keep_listed) {
  ReadGuard<CollectionLock> read(finder.lock);
  auto test = [&](std::string_view sheet_name) {
    bool listed = false;
    for (const std::string& n : names) {
      if (n == sheet_name) {
        listed = true;
        break;
      }
    }
    return listed == keep_listed;
  };
  return parallel::filter(finder.sheets.size(), name_test(finder, test));
}

}  // namespace tabulon
