#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "core/book.hpp"
#include "core/sheet.hpp"

namespace tabulon {
namespace {

std::vector<Coordinate> listed(const CellStore& store) {
  std::vector<Coordinate> out;
  for (Cell* cell : store.row_major()) out.push_back(cell->coordinate());
  return out;
}

void insert(CellStore& store, Coordinate at) { store.insert_new(CellRef::make(at)); }

TEST(CellStore, ListingIsRowMajorWhateverTheInsertOrder) {
  CellStore store;
  std::vector<Coordinate> all;
  for (std::uint32_t r = 0; r < 40; ++r)
    for (std::uint16_t c = 0; c < 30; ++c) all.push_back({r, c});
  std::vector<Coordinate> shuffled = all;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  for (Coordinate at : shuffled) insert(store, at);
  EXPECT_EQ(listed(store), all);
  for (Coordinate at : all) ASSERT_EQ(store.find(at)->coordinate(), at);
  EXPECT_EQ(store.find({40, 0}), nullptr);
  EXPECT_EQ(store.max_row(), 39u);
  EXPECT_EQ(store.max_column(), 29u);

  // An insert before the end drops the listing; the next read sorts again.
  insert(store, {0, 500});
  EXPECT_EQ(listed(store)[30], (Coordinate{0, 500}));
}

TEST(CellStore, ExtremeCoordinatesAreOrdinaryKeys) {
  CellStore store;
  insert(store, {4294967295u, 65535});
  insert(store, {0, 0});
  EXPECT_EQ(listed(store), (std::vector<Coordinate>{{0, 0}, {4294967295u, 65535}}));
}

TEST(CellStore, DeleteRowsClosesTheGap) {
  CellStore store;
  for (std::uint32_t r : {1u, 3u, 4u, 7u}) insert(store, {r, 2});
  CellRef row7(store.find({7, 2}));
  CellRef row3(store.find({3, 2}));
  store.delete_rows(3, 2);
  EXPECT_EQ(listed(store), (std::vector<Coordinate>{{1, 2}, {5, 2}}));
  EXPECT_EQ(row7->row, 5u);  // re-keyed in place: every handle sees the new row
  EXPECT_EQ(store.find({5, 2}), row7.get());
  EXPECT_EQ(row3->row, 3u);  // removed records keep their coordinate
  EXPECT_EQ(row3->store_holders(), 0u);
  EXPECT_EQ(store.max_row(), 5u);
}

TEST(CellStore, BandsPastTheLastNumberDoNotWrap) {
  CellStore store;
  for (std::uint16_t c : {64999, 65000, 65535}) insert(store, {1, c});
  store.delete_columns(65000, 1000);
  EXPECT_EQ(listed(store), (std::vector<Coordinate>{{1, 64999}}));

  CellStore rows;
  for (std::uint32_t r : {3999999999u, 4000000000u, 4294967295u}) insert(rows, {r, 1});
  rows.delete_rows(4000000000u, 500000000u);
  EXPECT_EQ(listed(rows), (std::vector<Coordinate>{{3999999999u, 1}}));
}

TEST(CellStore, DeletionLeavesRecordsSharedWithAnotherSheetAlone) {
  Book book;
  SheetRef source = add_sheet(book, "Data", "visible");
  for (std::uint32_t r : {1u, 2u, 3u}) insert(source->cells, {r, 1});
  SheetRef copy = copy_sheet_into(book, source);
  Cell* shared_row3 = source->cells.find({3, 1});
  ASSERT_EQ(copy->cells.find({3, 1}), shared_row3);

  copy->cells.delete_rows(1, 1);
  // The copy re-keys its own duplicate of the moved records...
  EXPECT_EQ(listed(copy->cells), (std::vector<Coordinate>{{1, 1}, {2, 1}}));
  EXPECT_NE(copy->cells.find({2, 1}), shared_row3);
  // ...while the source keeps its records under their own coordinates.
  EXPECT_EQ(listed(source->cells), (std::vector<Coordinate>{{1, 1}, {2, 1}, {3, 1}}));
  EXPECT_EQ(shared_row3->row, 3u);
  EXPECT_EQ(shared_row3->store_holders(), 1u);

  // Now held by one sheet only, the source's records move in place again.
  source->cells.delete_rows(1, 1);
  EXPECT_EQ(shared_row3->row, 2u);
}

TEST(CellStore, CopyOfAnUnlistedStoreListsCorrectly) {
  CellStore store;
  insert(store, {2, 1});
  insert(store, {1, 1});
  CellStore copy(store);
  EXPECT_EQ(listed(copy), (std::vector<Coordinate>{{1, 1}, {2, 1}}));
}

TEST(CellStore, ListingFollowsInsertsReplacementsAndDeletions) {
  CellStore store;
  for (std::uint32_t r = 1; r <= 3; ++r)
    for (std::uint16_t c = 1; c <= 3; ++c) insert(store, {r, c});
  insert(store, {1, 5});  // out of order: readers sort from now on
  EXPECT_EQ(listed(store)[3], (Coordinate{1, 5}));

  // A replaced record must not linger in the sorted listing.
  CellRef replacement = CellRef::make(Coordinate{2, 2});
  store.insert_or_replace(replacement);
  EXPECT_EQ(store.row_major()[5], replacement.get());
  EXPECT_EQ(store.find({2, 2}), replacement.get());
  EXPECT_EQ(store.size(), 10u);

  // A deletion puts the records back in row-major order, and lookups follow the new keys.
  store.delete_columns(2, 1);
  const std::vector<Coordinate> expected{{1, 1}, {1, 2}, {1, 4}, {2, 1}, {2, 2}, {3, 1}, {3, 2}};
  EXPECT_EQ(listed(store), expected);
  for (Coordinate at : expected) ASSERT_EQ(store.find(at)->coordinate(), at);
  EXPECT_EQ(store.find({1, 5}), nullptr);
  EXPECT_EQ(store.max_column(), 4u);

  // Appending past the end after a deletion keeps the store listed without sorting.
  insert(store, {3, 9});
  EXPECT_EQ(listed(store).back(), (Coordinate{3, 9}));
  EXPECT_EQ(store.find({3, 9})->coordinate(), (Coordinate{3, 9}));
}

TEST(CellStore, FindOrInsertMakesOnlyMissingRecords) {
  CellStore store;
  int made = 0;
  auto make = [&](Coordinate at) {
    return [&made, at] {
      ++made;
      return CellRef::make(at);
    };
  };
  for (std::uint32_t r = 0; r < 100; ++r)
    for (std::uint16_t c = 0; c < 100; ++c) store.find_or_insert({r, c}, make({r, c}));
  for (std::uint32_t r = 0; r < 100; ++r)
    for (std::uint16_t c = 0; c < 100; ++c)
      ASSERT_EQ(store.find_or_insert({r, c}, make({r, c}))->coordinate(), (Coordinate{r, c}));
  EXPECT_EQ(made, 10000);
  EXPECT_EQ(store.size(), 10000u);
}

// Keys k = j * d, where d * 0x9E3779B97F4A7C15 is tiny modulo 2^64, all land in a few slots
// under Fibonacci hashing; unchecked, each insertion would walk everything before it.
TEST(CellStore, CoordinatesCraftedAgainstTheHashCannotBuildLongRuns) {
  CellStore store;
  constexpr std::uint64_t d = 701408733;
  std::vector<Coordinate> crafted;
  for (std::uint64_t j = 1; j <= 50000; ++j) crafted.push_back(Coordinate::from_key(j * d));
  for (Coordinate at : crafted) insert(store, at);
  EXPECT_TRUE(store.seeded_hash());
  for (Coordinate at : crafted) ASSERT_EQ(store.find(at)->coordinate(), at);
  EXPECT_EQ(store.find(Coordinate::from_key(50001 * d)), nullptr);

  // The seeded hash survives copies and deletions.
  CellStore copy(store);
  EXPECT_TRUE(copy.seeded_hash());
  copy.delete_rows(0, 1);
  for (Cell* cell : copy.row_major()) ASSERT_EQ(copy.find(cell->coordinate()), cell);
}

TEST(CellStore, GridsKeepTheFibonacciHash) {
  // Shapes around a growth step (7/8 of 2^20 slots) and single rows and columns.
  const std::pair<std::uint32_t, std::uint16_t> shapes[] = {
      {917, 1000}, {9170, 100}, {100, 9170}, {917000, 1}, {1, 65535}, {16, 57344}};
  for (auto [rows, columns] : shapes) {
    CellStore store;
    for (std::uint32_t r = 1; r <= rows; ++r) {
      for (std::uint32_t c = 1; c <= columns; ++c) {
        const Coordinate at{r, static_cast<std::uint16_t>(c)};
        store.find_or_insert(at, [&] { return CellRef::make(at); });
      }
    }
    EXPECT_FALSE(store.seeded_hash()) << rows << " x " << columns;
  }
}

TEST(StoredCell, HoldersAreCountedExactlyPastTheRecordsOwnCount) {
  CellRef cell = CellRef::make(Coordinate{1, 1});
  cell->set_formula("=A2");  // texts beside the spilled count are kept
  std::vector<StoredCell> holds;
  const std::size_t most = std::size_t{Cell::kSpilled} + 3;
  for (std::size_t i = 0; i < most; ++i) {
    holds.emplace_back(cell);
    if (holds.size() + 2 >= Cell::kSpilled) {
      ASSERT_EQ(cell->store_holders(), holds.size());
    }
  }
  EXPECT_EQ(cell->use_count(), most + 1);
  CellRef copy = CellRef::make(*cell);
  EXPECT_EQ(copy->store_holders(), 0u);
  while (holds.size() > 1) {
    holds.pop_back();
    if (holds.size() + 2 >= Cell::kSpilled) {
      ASSERT_EQ(cell->store_holders(), holds.size());
    }
  }
  EXPECT_FALSE(cell->held_by_other_stores());
  ASSERT_NE(cell->formula(), nullptr);
  EXPECT_EQ(**cell->formula(), "=A2");
  holds.clear();
  EXPECT_EQ(cell->store_holders(), 0u);
  EXPECT_EQ(cell->use_count(), 1u);
}

TEST(StoredCell, HoldersTakenAndGivenUpAcrossTheSpillFromManyThreads) {
  CellRef cell = CellRef::make(Coordinate{1, 1});
  // Each thread's holds alone carry the count across the spill and back.
  std::vector<StoredCell> base(Cell::kSpilled - 20, StoredCell(cell));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        std::vector<StoredCell> holds(40, StoredCell(cell));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(cell->store_holders(), base.size());
  EXPECT_EQ(cell->extras, nullptr);
}

}  // namespace
}  // namespace tabulon
