// Sheet: a live handle on one sheet record; everything but its searches.

#include <vector>

#include "binding/handle.hpp"
#include "binding/sheet_fields.hpp"
#include "binding/searches.hpp"
#include "binding/signals.hpp"
#include "binding/classes.hpp"

namespace tabulon::binding {
namespace {

using sheet_fields::sheet_of;

// Mutable access for setters and writing methods; the readers take the const sheet_of.
Sheet& writable_sheet_of(PyObject* self) { return *record_of<Sheet>(self); }

// A change made under the sheet's write lock, after every argument has been converted.
template <class Change>
void change_sheet(Sheet& sheet, Change&& change) {
  // Callers convert every argument before calling, so no conversion or Python call runs while the
  // write lock is held.
  WriteGuard<CollectionLock> write(sheet.lock);
  change(sheet);
}

// Returns by value whatever read yields, so the copy leaves the lock before any Python object is
// built.
template <class Read>
auto read_sheet(const Sheet& sheet, Read&& read) {
  ReadGuard<CollectionLock> guard(sheet.lock);
  return read(sheet);
}

// ----- attributes

int set_name(PyObject* self, PyObject* value, void*) {
  // The new name is copied outside the lock and swapped in; the old text ends up in name and is
  // freed after the lock is released.
  return py::set_str(value, "name", [&](std::string_view text) {
    std::string name(text);
    change_sheet(writable_sheet_of(self), [&](Sheet& s) { s.name.swap(name); });
  });
}

PyObject* get_cells(PyObject* self, void*) {
  // listed_cells takes and releases its own read lock; wrapping happens afterwards.
  return py::guard([&] { return wrap_list<Cell>(cell_type(), sheet_fields::listed_cells(sheet_of(self))); });
}

PyObject* get_comments(PyObject* self, void*) {
  return py::guard([&] {
    // The comment handles are copied under the lock and wrapped after it is released.
    return wrap_list<Comment>(comment_type(), read_sheet(sheet_of(self), [](const Sheet& s) { return s.comments; }));
  });
}

PyObject* repr(PyObject* self) {
  return py::guard([&] {
    // E.g. a sheet named Data with three stored cells gives "Sheet (Data) cells: 3".
    return py::new_str(read_sheet(sheet_of(self), [](const Sheet& s) {
      return "Sheet (" + s.name + ") cells: " + std::to_string(s.cells.size());
    }));
  });
}

// ----- methods

void set_sheet_state(Sheet& sheet, std::string_view state) {
  std::string text(state);
  // Same swap pattern as set_name: the old state is freed outside the lock.
  change_sheet(sheet, [&](Sheet& s) { s.sheet_state.swap(text); });
}

void add_merge_cells(Sheet& sheet, std::uint32_t start_row, std::uint32_t end_row, std::uint16_t start_col,
                     std::uint16_t end_col) {
  // The range is appended as given, in the order start_row, end_row, start_col, end_col.
  change_sheet(sheet, [&](Sheet& s) { s.merge_cells.push_back({start_row, end_row, start_col, end_col}); });
}

void add_comment(Sheet& sheet, std::uint32_t row, std::uint16_t col, std::string_view text, std::string_view author) {
  // The comment record is built before the lock so only the push happens under it.
  CommentRef comment = CommentRef::make(row, col, std::string(text), std::string(author));
  change_sheet(sheet, [&](Sheet& s) { s.comments.push_back(std::move(comment)); });
}

// The text is converted to a value before locking; an absent value passes nullptr to write_cell.
PyObject* cell(Sheet& sheet, std::uint32_t row, std::uint16_t col, std::optional<std::string_view> value) {
  std::optional<CellValue> converted;
  if (value) converted = value_from_text(*value);
  CellRef record;
  // The record is captured under the lock and wrapped after it is released.
  change_sheet(sheet, [&](Sheet& s) { record = write_cell(s, {row, col}, converted ? &*converted : nullptr); });
  return wrap_cell(std::move(record));
}

void delete_rows(Sheet& sheet, std::uint32_t idx, std::uint32_t amount) {
  // idx and amount go straight to the cell store, which decides how the remaining rows move.
  change_sheet(sheet, [&](Sheet& s) { s.cells.delete_rows(idx, amount); });
}

void delete_cols(Sheet& sheet, std::uint16_t idx, std::uint16_t amount) {
  change_sheet(sheet, [&](Sheet& s) { s.cells.delete_columns(idx, amount); });
}

void set_height_row(Sheet& sheet, std::uint32_t row_num, double val) {
  change_sheet(sheet, [&](Sheet& s) { row_dimension(s, row_num).height = val; });
}

void set_hidden_row(Sheet& sheet, std::uint32_t row_num, bool val) {
  change_sheet(sheet, [&](Sheet& s) { row_dimension(s, row_num).hidden = val; });
}

void set_width_column(Sheet& sheet, std::uint16_t col_num, double val) {
  change_sheet(sheet, [&](Sheet& s) { column_dimension(s, col_num).width = val; });
}

void set_hidden_column(Sheet& sheet, std::uint16_t col_num, bool val) {
  change_sheet(sheet, [&](Sheet& s) { column_dimension(s, col_num).hidden = val; });
}

// The four getters read the dimension under the read lock and return plain values.
double get_height_by_row(const Sheet& sheet, std::uint32_t row_num) {
  return read_sheet(sheet, [&](const Sheet& s) { return row_height(s, row_num); });
}

bool get_hidden_by_row(const Sheet& sheet, std::uint32_t row_num) {
  return read_sheet(sheet, [&](const Sheet& s) { return row_hidden(s, row_num); });
}

double get_width_by_column(const Sheet& sheet, std::uint16_t col_num) {
  return read_sheet(sheet, [&](const Sheet& s) { return column_width(s, col_num); });
}

bool get_hidden_by_column(const Sheet& sheet, std::uint16_t col_num) {
  return read_sheet(sheet, [&](const Sheet& s) { return column_hidden(s, col_num); });
}

PyObject* get_cells_by_range(const Sheet& sheet, std::optional<std::uint32_t> start_row,
                             std::optional<std::uint32_t> end_row, std::optional<std::uint16_t> start_col,
                             std::optional<std::uint16_t> end_col) {
  // Bounds left as None keep RangeBounds' defaults.
  const RangeBounds bounds = sheet_fields::range_bounds(start_row, end_row, start_col, end_col);
  // The range is read with the GIL kept; an empty optional is passed on to Python as a failure.
  std::optional<std::vector<CellRef>> cells = signals::with_gil([&] {
    ReadGuard<CollectionLock> read(sheet.lock);
    return cells_in_range(sheet, bounds);
  });
  if (!cells) return nullptr;
  return wrap_list<Cell>(cell_type(), *cells);
}

// Only name has a setter; the other attributes are read-only.
PyGetSetDef getset[] = {
    {"name", sheet_fields::get_name, set_name, nullptr, nullptr},
    {"sheet_state", sheet_fields::get_sheet_state, nullptr, nullptr, nullptr},
    {"max_row", sheet_fields::get_max_row, nullptr, nullptr, nullptr},
    {"max_column", sheet_fields::get_max_column, nullptr, nullptr, nullptr},
    {"cells", get_cells, nullptr, nullptr, nullptr},
    {"merge_cells", sheet_fields::get_merge_cells, nullptr, nullptr, nullptr},
    {"comments", get_comments, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Sheet's searches follow its own methods, and the sentinel is pushed only after them.
std::vector<PyMethodDef> method_table() {
  using py::call::method;
  constexpr auto self = writable_sheet_of;
  std::vector<PyMethodDef> table = {
      method<"set_sheet_state($self, state)", self, set_sheet_state>(),
      method<"add_merge_cells($self, start_row, end_row, start_col, end_col)", self, add_merge_cells>(),
      method<"add_comment($self, row, col, text, author)", self, add_comment>(),
      method<"cell($self, row, col, value=None)", self, cell>(),
      method<"get_value_cell($self, row, col)", sheet_of, sheet_fields::get_value_cell>(),
      method<"delete_cols($self, idx, amount)", self, delete_cols>(),
      method<"delete_rows($self, idx, amount)", self, delete_rows>(),
      method<"set_height_row($self, row_num, val)", self, set_height_row>(),
      method<"set_hidden_row($self, row_num, val)", self, set_hidden_row>(),
      method<"set_width_column($self, col_num, val)", self, set_width_column>(),
      method<"set_hidden_column($self, col_num, val)", self, set_hidden_column>(),
      method<"get_cells_by_range($self, start_row=None, end_row=None, start_col=None, end_col=None)", sheet_of,
             get_cells_by_range>(),
      method<"get_height_by_row($self, row_num)", sheet_of, get_height_by_row>(),
      method<"get_hidden_by_row($self, row_num)", sheet_of, get_hidden_by_row>(),
      method<"get_width_by_column($self, col_num)", sheet_of, get_width_by_column>(),
      method<"get_hidden_by_column($self, col_num)", sheet_of, get_hidden_by_column>(),
  };
  for (const PyMethodDef& def : searches::methods(searches::Front::Sheet)) table.push_back(def);
  table.push_back({nullptr, nullptr, 0, nullptr});
  return table;
}

// Made on first use: the method table copies another file's table, whose initialisation
// order against this file's is not fixed.
py::LazyType& type() {
  // Static so the vector outlives the type, which keeps a pointer to its data.
  static std::vector<PyMethodDef> methods = method_table();
  static py::LazyType lazy(
      handle_class<Sheet>({.name = "tabulon.Sheet", .repr = repr, .getset = getset, .methods = methods.data()}));
  return lazy;
}

}  // namespace

PyTypeObject* sheet_type() { return type().get(); }

PyObject* wrap_sheet(SheetRef sheet) { return wrap<Sheet>(sheet_type(), std::move(sheet)); }

SheetRef sheet_record(PyObject* object) {
  // An exact type check: subclasses and other handle classes give an empty ref, as does any object
  // when the type was never created.
  if (type().created() == nullptr || Py_TYPE(object) != type().created()) return {};
  return record_of<Sheet>(object);
}

}  // namespace tabulon::binding

// Used for SheetRef parameters; a wrong object fails with e.g. "f() argument 'sheet' must be
// tabulon.Sheet, not int".
bool tabulon::py::call::Converter<tabulon::SheetRef>::convert(PyObject* object, Arg arg, SheetRef& out) {
  out = binding::sheet_record(object);
  if (out) return true;
  PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be tabulon.Sheet, not %.200s", arg.function, arg.param,
               Py_TYPE(object)->tp_name);
  return false;
}
