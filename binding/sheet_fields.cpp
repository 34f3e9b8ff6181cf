/*
 * Implements the sheet attributes and lookups that Sheet and ReadableSheet share. Each reads the
 * record under the sheet's collection read lock, copies out what it needs, and builds Python
 * objects only after releasing the lock.
 */
#include "binding/sheet_fields.hpp"

#include <utility>

#include "binding/handle.hpp"

namespace tabulon::binding::sheet_fields {
namespace {

// Copies under the read lock; the Python object is built after releasing it.
template <class Read>
auto read_sheet(PyObject* self, Read&& read_fields) {
  const Sheet& sheet = sheet_of(self);
  ReadGuard<CollectionLock> read(sheet.lock);
  return read_fields(sheet);
}

// Each merged range becomes a tuple (start_row, end_row, start_col, end_col) of Python ints.
PyObject* merge_cells_list(const std::vector<MergedRange>& ranges) {
  py::Ref list = py::Ref::steal(PyList_New(static_cast<Py_ssize_t>(ranges.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const MergedRange& r = ranges[i];
    PyObject* item = Py_BuildValue("(kkkk)", static_cast<unsigned long>(r.start_row),
                                   static_cast<unsigned long>(r.end_row),
                                   static_cast<unsigned long>(r.start_col),
                                   static_cast<unsigned long>(r.end_col));
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

}  // namespace

const Sheet& sheet_of(PyObject* self) { return *record_of<Sheet>(self); }

PyObject* get_name(PyObject* self, void*) {
  return py::guard([&] { return py::new_str(read_sheet(self, [](const Sheet& s) { return s.name; })); });
}

PyObject* get_sheet_state(PyObject* self, void*) {
  return py::guard([&] { return py::new_str(read_sheet(self, [](const Sheet& s) { return s.sheet_state; })); });
}

PyObject* get_max_row(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(read_sheet(self, [](const Sheet& s) { return s.cells.max_row(); }));
}

PyObject* get_max_column(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(read_sheet(self, [](const Sheet& s) { return s.cells.max_column(); }));
}

PyObject* get_merge_cells(PyObject* self, void*) {
  return py::guard([&] { return merge_cells_list(read_sheet(self, [](const Sheet& s) { return s.merge_cells; })); });
}

std::vector<CellRef> listed_cells(const Sheet& sheet) {
  std::vector<CellRef> cells;
  ReadGuard<CollectionLock> read(sheet.lock);
  // The raw pointers are turned into handles while the lock still holds the listing steady.
  std::span<Cell* const> listing = sheet.cells.row_major();
  cells.reserve(listing.size());
  for (Cell* c : listing) cells.emplace_back(c);
  return cells;
}

// The sheet lock is taken before the cell's field lock; a missing cell gives an empty string.
std::string get_value_cell(const Sheet& sheet, std::uint32_t row, std::uint16_t col) {
  ReadGuard<CollectionLock> read(sheet.lock);
  const Cell* cell = sheet.cells.find({row, col});
  if (cell == nullptr) return {};
  ReadGuard<FieldLock> cell_read(cell->lock);
  return text_form(cell->value);
}

// E.g. only start_row = 5 gives bounds with start_row 5 and the other three at RangeBounds'
// defaults.
RangeBounds range_bounds(std::optional<std::uint32_t> start_row, std::optional<std::uint32_t> end_row,
                         std::optional<std::uint16_t> start_col, std::optional<std::uint16_t> end_col) {
  RangeBounds b;
  b.start_row = start_row.value_or(b.start_row);
  b.end_row = end_row.value_or(b.end_row);
  b.start_col = start_col.value_or(b.start_col);
  b.end_col = end_col.value_or(b.end_col);
  return b;
}

}  // namespace tabulon::binding::sheet_fields
