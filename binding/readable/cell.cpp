// ReadableCell: a read-only view of one cell record.

#include "binding/cell_fields.hpp"
#include "binding/handle.hpp"
#include "binding/readable/classes.hpp"
#include "binding/readable/view_watch.hpp"

namespace tabulon::binding {
namespace {

// The fields are formatted by cell_fields::repr_with, headed by the type's __qualname__.
PyObject* repr(PyObject* self) { return cell_fields::repr_with(self, py::type_qualname(self)); }

// Every entry has a null setter, so assigning to any of these attributes raises AttributeError.
PyGetSetDef getset[] = {
    {"row", cell_fields::row, nullptr, nullptr, nullptr},
    {"column", cell_fields::column, nullptr, nullptr, nullptr},
    {"letter", cell_fields::letter, nullptr, nullptr, nullptr},
    {"value", cell_fields::value, nullptr, nullptr, nullptr},
    {"formula", cell_fields::formula, nullptr, nullptr, nullptr},
    {"style", cell_fields::style, nullptr, nullptr, nullptr},
    {"data_type", cell_fields::data_type, nullptr, nullptr, nullptr},
    {"is_formula", cell_fields::is_formula, nullptr, nullptr, nullptr},
    {"is_value_bool", cell_fields::is_value_bool, nullptr, nullptr, nullptr},
    {"is_value_numeric", cell_fields::is_value_numeric, nullptr, nullptr, nullptr},
    {"is_value_integer", cell_fields::is_value_integer, nullptr, nullptr, nullptr},
    {"is_value_datetime", cell_fields::is_value_datetime, nullptr, nullptr, nullptr},
    {"is_value_empty", cell_fields::is_value_empty, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A view going hands its record to the module searches that read it without holding it.
void dealloc(PyObject* self) {
  // Runs before handle_dealloc, while the handle still holds the record.
  ViewWatch::view_going(record_of<Cell>(self));
  handle_dealloc<Cell>(self);
}

py::ClassDef class_def() {
  // handle_class supplies the size and the default dealloc, which is then replaced by this file's
  // dealloc. With no new_object, Python code cannot instantiate the class; instances come only
  // from wrap_readable_cell.
  py::ClassDef def = handle_class<Cell>({.name = "tabulon.readable.ReadableCell", .repr = repr, .getset = getset});
  def.dealloc = dealloc;
  return def;
}

// Only the description is built here; the heap type itself is made by the first
// readable_cell_type() call.
py::LazyType type(class_def());

}  // namespace

PyTypeObject* readable_cell_type() { return type.get(); }

// Returns nullptr with an error set when the type cannot be made or allocation fails.
PyObject* wrap_readable_cell(CellRef cell) { return wrap<Cell>(readable_cell_type(), std::move(cell)); }

}  // namespace tabulon::binding
