// ReadableSheet: a read-only view of one sheet of a Finder. Its searches and range
// selection release the GIL around their core work and take the sheet's read lock only
// while the GIL is released.

#include "binding/call.hpp"
#include "binding/handle.hpp"
#include "binding/readable/classes.hpp"
#include "binding/searches.hpp"
#include "binding/signals.hpp"
#include "binding/sheet_fields.hpp"

namespace tabulon::binding {
namespace {

using sheet_fields::sheet_of;

// Each record that sheet_fields::listed_cells gives becomes a ReadableCell view in a new Python
// list.
PyObject* get_cells(PyObject* self, void*) {
  return py::guard([&] {
    return wrap_list<Cell>(readable_cell_type(), sheet_fields::listed_cells(sheet_of(self)));
  });
}

PyObject* get_cells_by_range(const Sheet& sheet, std::optional<std::uint32_t> start_row,
                             std::optional<std::uint32_t> end_row, std::optional<std::uint16_t> start_col,
                             std::optional<std::uint16_t> end_col) {
  // The bounds are worked out first, with the GIL held; only the range walk runs without it.
  const RangeBounds bounds = sheet_fields::range_bounds(start_row, end_row, start_col, end_col);
  std::optional<std::vector<CellRef>> cells = signals::without_gil([&] {
    ReadGuard<CollectionLock> read(sheet.lock);
    return cells_in_range(sheet, bounds);
  });
  // An empty optional from without_gil means the call failed, and nullptr passes that failure on
  // to Python.
  if (!cells) return nullptr;
  return wrap_list<Cell>(readable_cell_type(), *cells);
}

// Gives, for a sheet named Data with three cells, text such as "ReadableSheet (Data) cells: 3".
PyObject* repr(PyObject* self) {
  return py::guard([&] {
    std::string text = py::type_qualname(self);
    {
      // The name and cell count are read under one read guard, so both come from the same state of
      // the sheet.
      ReadGuard<CollectionLock> read(sheet_of(self).lock);
      text += " (" + sheet_of(self).name + ") cells: " + std::to_string(sheet_of(self).cells.size());
    }
    return py::new_str(text);
  });
}

// Puts the sheet's own two methods first and then the shared search methods for the ReadableSheet
// front. It closes with the null entry that ends a PyMethodDef array.
std::vector<PyMethodDef> method_table() {
  std::vector<PyMethodDef> table = {
      py::call::method<"get_value_cell($self, row, col)", sheet_fields::sheet_of, sheet_fields::get_value_cell>(),
      py::call::method<"get_cells_by_range($self, start_row=None, end_row=None, start_col=None, end_col=None)",
                       sheet_fields::sheet_of, get_cells_by_range>(),
  };
  for (const PyMethodDef& def : searches::methods(searches::Front::ReadableSheet)) table.push_back(def);
  table.push_back({nullptr, nullptr, 0, nullptr});
  return table;
}

// Every attribute is read-only: each entry has a getter and a null setter, and the all-null entry
// ends the array.
PyGetSetDef getset[] = {
    {"name", sheet_fields::get_name, nullptr, nullptr, nullptr},
    {"sheet_state", sheet_fields::get_sheet_state, nullptr, nullptr, nullptr},
    {"max_row", sheet_fields::get_max_row, nullptr, nullptr, nullptr},
    {"max_column", sheet_fields::get_max_column, nullptr, nullptr, nullptr},
    {"cells", get_cells, nullptr, nullptr, nullptr},
    {"merge_cells", sheet_fields::get_merge_cells, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Made on first use: the method table copies another file's table, whose initialisation
// order against this file's is not fixed.
py::LazyType& type() {
  // Static, so the pointer that methods.data() hands to the type stays valid for as long as the
  // type exists; the vector is never changed afterwards.
  static std::vector<PyMethodDef> methods = method_table();
  static py::LazyType lazy(
      handle_class<Sheet>({.name = "tabulon.readable.ReadableSheet", .repr = repr, .getset = getset, .methods = methods.data()}));
  return lazy;
}

}  // namespace

// With a lookup key it finds that one cell; otherwise it scans all cells in row-major order with
// Frozen access. Hits come back as ReadableCell views.
PyObject* searches::run_on_readable_sheet(PyObject* self, Query& query) {
  const Sheet& sheet = sheet_of(self);
  std::optional<Outcome> outcome = signals::without_gil([&] {
    ReadGuard<CollectionLock> read(sheet.lock);
    return query.lookup ? lookup_outcome(query, sheet.cells.find(*query.lookup))
                        : query.scan({sheet.cells.row_major(), search::Access::Frozen});
  });
  // An empty outcome means the call without the GIL failed.
  if (!outcome) return nullptr;
  return to_python(query.shape, std::move(*outcome), wrap_readable_cell);
}

PyTypeObject* readable_sheet_type() { return type().get(); }

PyObject* wrap_readable_sheet(SheetRef sheet) { return wrap<Sheet>(readable_sheet_type(), std::move(sheet)); }

}  // namespace tabulon::binding
