#pragma once
// What Sheet and ReadableSheet (both Handle<Sheet>) share: the attributes of a sheet record,
// its cells, a cell's value by coordinate and the bounds of a range.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/py.hpp"
#include "core/sheet.hpp"

namespace tabulon::binding::sheet_fields {

const Sheet& sheet_of(PyObject* self);

PyObject* get_name(PyObject* self, void*);
PyObject* get_sheet_state(PyObject* self, void*);
PyObject* get_max_row(PyObject* self, void*);
PyObject* get_max_column(PyObject* self, void*);
PyObject* get_merge_cells(PyObject* self, void*);
// Handles on every stored cell in row-major order, taken under the sheet's read lock.
std::vector<CellRef> listed_cells(const Sheet& sheet);
// The text form of the cell at (row, col), or "" where there is none.
std::string get_value_cell(const Sheet& sheet, std::uint32_t row, std::uint16_t col);
// The bounds of get_cells_by_range: a bound left out keeps its default.
RangeBounds range_bounds(std::optional<std::uint32_t> start_row, std::optional<std::uint32_t> end_row,
                         std::optional<std::uint16_t> start_col, std::optional<std::uint16_t> end_col);

}  // namespace tabulon::binding::sheet_fields
