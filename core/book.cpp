/*
 * Adds sheets to a book, copies a sheet into it and finds one by position or by name, each under
 * the book's collection lock; where a sheet's own lock is also taken, it comes after the book's.
 */
#include "core/book.hpp"

namespace tabulon {

SheetRef add_sheet(Book& book, std::string name, std::string sheet_state) {
  // Built before the write lock is taken, so the lock covers only the append.
  SheetRef sheet = SheetRef::make(std::move(name), std::move(sheet_state));
  WriteGuard<CollectionLock> write(book.lock);
  book.sheets.push_back(sheet);
  return sheet;
}

SheetRef copy_sheet_into(Book& book, const SheetRef& source) {
  // Book first, then the source sheet: the one lock order, also when the source belongs to
  // this very book.
  WriteGuard<CollectionLock> write(book.lock);
  SheetRef copy;
  {
    ReadGuard<CollectionLock> read(source->lock);
    // The size is read under the book's write lock, so with three sheets the copy is named "Sheet
    // 4" and no other writer can take that position meanwhile.
    copy = copy_sheet(*source, "Sheet " + std::to_string(book.sheets.size() + 1));
  }
  book.sheets.push_back(copy);
  return copy;
}

SheetRef sheet_at(const Book& book, long long index) {
  ReadGuard<CollectionLock> read(book.lock);
  if (index < 0 || static_cast<std::size_t>(index) >= book.sheets.size()) return {};
  return book.sheets[static_cast<std::size_t>(index)];
}

SheetRef sheet_named(const Book& book, std::string_view name) {
  ReadGuard<CollectionLock> read(book.lock);
  for (const SheetRef& sheet : book.sheets) {
    ReadGuard<CollectionLock> sheet_read(sheet->lock);
    if (sheet->name == name) return sheet;
  }
  return {};
}

}  // namespace tabulon
