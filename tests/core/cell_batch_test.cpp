/*
 * Tests CellBatch. Records are placed into a batch's slots and taken on, handles to them come and
 * go without freeing them, and outliving() gives a caller a record that survives the batch. A
 * second batch is expected to start at the same storage an earlier, dropped one used.
 */
#include <gtest/gtest.h>

#include "core/cell_batch.hpp"

namespace tabulon {
namespace {

TEST(CellBatch, HandlesNeverFreeItsRecordsAndOutlivingCopiesThem) {
  CellRef kept;
  {
    CellBatch batch(3);
    for (std::size_t i = 0; i < 3; ++i) {
      // Slot i gets row i + 1 and column 2, so the record checked below, batch[1], is at row 2.
      Cell& cell = CellBatch::place(batch.slot(i), Coordinate{static_cast<std::uint32_t>(i + 1), 2});
      // The text is longer than the fourteen inline bytes, so the copy made by outliving() must
      // carry text kept outside the record.
      cell.value = CellValue::text("a text longer than the inline fourteen bytes");
      cell.set_style("bold");
    }
    batch.take_on(3);
    {
      CellRef taken(&batch[1]);  // a handle taken and dropped: the record stays
      EXPECT_TRUE(batch.holds(taken.get()));
    }
    CellRef other = CellRef::make(Coordinate{9, 9});
    EXPECT_EQ(batch.outliving(other), other);  // not the batch's: itself
    // For a record the batch holds, outliving() returns a different record that the batch does not
    // hold. That record keeps every field, so it is still valid once the batch is gone.
    kept = batch.outliving(CellRef(&batch[1]));
    EXPECT_FALSE(batch.holds(kept.get()));
    EXPECT_EQ(batch[1].row, 2u);
  }
  // The copy outlives the batch, with every field.
  EXPECT_EQ(kept->row, 2u);
  EXPECT_EQ(kept->column, 2u);
  EXPECT_EQ(kept->value.as_text(), "a text longer than the inline fourteen bytes");
  ASSERT_NE(kept->style(), nullptr);
  EXPECT_EQ(**kept->style(), "bold");
  // `kept` is the only handle left on the copy.
  EXPECT_EQ(kept->use_count(), 1u);
}

TEST(CellBatch, ASecondBatchReusesTheFirstOnesStorage) {
  const Cell* first = nullptr;
  {
    CellBatch batch(1000);
    first = batch.slot(0);
  }
  CellBatch smaller(10);
  // The smaller batch's first slot has the same address the dropped batch's first slot had.
  EXPECT_EQ(smaller.slot(0), first);
}

}  // namespace
}  // namespace tabulon
