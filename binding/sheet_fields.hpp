#pragma once
// What Sheet and ReadableSheet (both Handle<Sheet>) share: the attributes of a sheet record,
// its cells, a cell's value by coordinate, the bounds of a range, and how the class is made.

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

// The spec of a sheet class: a handle to a sheet record, not made from Python. The caller
// keeps it (a function-local static) for as long as types are made from it.
class ClassSpec {
 public:
  ClassSpec(const char* name, std::vector<PyMethodDef> methods, PyGetSetDef* getset, reprfunc repr);
  ClassSpec(const ClassSpec&) = delete;
  ClassSpec& operator=(const ClassSpec&) = delete;
  PyType_Spec* get() noexcept { return &spec_; }

 private:
  std::vector<PyMethodDef> methods_;
  PyType_Slot slots_[5];
  PyType_Spec spec_;
};

}  // namespace tabulon::binding::sheet_fields
