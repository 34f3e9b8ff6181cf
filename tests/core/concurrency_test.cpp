// Several threads on one book, as Python threads sharing it would drive it: the point is to
// give ThreadSanitizer (which runs this suite) real contention on every kind of lock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/book.hpp"
#include "core/json_writer.hpp"
#include "core/search.hpp"

namespace tabulon {
namespace {

constexpr std::uint32_t kRows = 100;
constexpr std::uint16_t kColumns = 100;  // 10,000 cells: past the serial thresholds

TEST(Concurrency, WritersSearchesCopiesAndDocumentsShareOneBook) {
  Book book;
  SheetRef sheet = add_sheet(book, "Data", "visible");
  {
    WriteGuard<CollectionLock> write(sheet->lock);
    for (std::uint32_t r = 1; r <= kRows; ++r) {
      for (std::uint16_t c = 1; c <= kColumns; ++c) {
        CellValue value = CellValue::text("item " + std::to_string(r * 1000 + c));
        write_cell(*sheet, {r, c}, &value);
      }
    }
  }
  SheetRef copy = copy_sheet_into(book, sheet);

  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Values change under the cell lock only, as a Cell handle writes them; every value keeps
  // the "item " prefix, so the searches below must always find every cell of a column.
  threads.emplace_back([&] {
    for (int round = 0; !stop.load(); ++round) {
      ReadGuard<CollectionLock> read(sheet->lock);
      for (Cell* cell : sheet->cells.row_major()) {
        WriteGuard<FieldLock> write(cell->lock);
        cell->write_value(CellValue::text("item " + std::to_string(round)));
        if (round % 2 == 0) cell->set_style("bold");
      }
    }
  });
  threads.emplace_back([&] {
    while (!stop.load()) {
      ReadGuard<CollectionLock> read(sheet->lock);
      auto hits = search::find_cells_by_regex("^item", {sheet->cells.row_major(), search::Access::Locked});
      if (!hits.ok() || hits.value().size() != std::size_t{kRows} * kColumns) ++failures;
    }
  });
  threads.emplace_back([&] {
    while (!stop.load()) {
      if (write_document(book).rfind("{\"sheets\":[", 0) != 0) ++failures;
    }
  });
  // The copy shares the records; deleting its first row moves copies of them, never the
  // records the other threads are using.
  threads.emplace_back([&] {
    for (int round = 0; round < 20 && !stop.load(); ++round) {
      WriteGuard<CollectionLock> write(copy->lock);
      copy->cells.delete_rows(1, 1);
    }
  });
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop = true;
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(failures.load(), 0);
  ReadGuard<CollectionLock> read(sheet->lock);
  EXPECT_EQ(sheet->cells.size(), std::size_t{kRows} * kColumns);
  EXPECT_EQ(sheet->cells.find({kRows, kColumns})->row, kRows);
}

}  // namespace
}  // namespace tabulon
