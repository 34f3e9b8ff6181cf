// Cell: a live handle on one cell record of a sheet.

#include "binding/cell_fields.hpp"
#include "binding/handle.hpp"
#include "binding/classes.hpp"

// A naive datetime.datetime argument as a core date-time.
template <>
struct tabulon::py::call::Converter<tabulon::DateTime> {
  // Converts the argument with to_datetime first. The microsecond field is then multiplied by 1000
  // for the core value, so 250 microseconds is passed as 250000. make_datetime can reject the
  // fields, and then a ValueError names the function and the parameter.
  static bool convert(PyObject* object, Arg arg, DateTime& out) {
    DateTimeFields f;
    if (!to_datetime(object, arg, f)) return false;
    const std::optional<DateTime> converted =
        make_datetime({f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day),
                       static_cast<unsigned>(f.hour), static_cast<unsigned>(f.minute),
                       static_cast<unsigned>(f.second), static_cast<std::uint32_t>(f.microsecond) * 1000});
    if (!converted) {
      PyErr_Format(PyExc_ValueError, "%s() argument '%s' is not a representable date-time", arg.function,
                   arg.param);
      return false;
    }
    out = *converted;
    return true;
  }
};

namespace tabulon::binding {
namespace {

Cell& cell_of(PyObject* self) { return *record_of<Cell>(self); }

// Converts first, then makes every field change in one write-lock section, so a reader
// never sees a new value with an old type code.
template <class Apply>
void write(PyObject* self, Apply&& apply) {
  Cell& cell = cell_of(self);
  WriteGuard<FieldLock> guard(cell.lock);
  apply(cell);
}

// This overload serves the typed setters, which already hold the Cell reference and a finished
// CellValue. Only the store happens under the write lock.
void write(Cell& cell, CellValue value) {
  WriteGuard<FieldLock> guard(cell.lock);
  cell.write_value(std::move(value));
}

// The closure carries the attribute name as a C string, and set_str uses it to name the attribute
// in its errors. The text is converted before the write lock is taken.
template <void (Cell::*Setter)(std::string_view)>
int set_text(PyObject* self, PyObject* value, void* closure) {
  return py::set_str(value, static_cast<const char*>(closure), [&](std::string_view text) {
    write(self, [&](Cell& cell) { (cell.*Setter)(text); });
  });
}

int set_value(PyObject* self, PyObject* value, void*) {
  return py::set_str(value, "value", [&](std::string_view text) {
    // The text is parsed into a CellValue before the lock is taken, so the write section only
    // stores the result.
    CellValue converted = value_from_text(text);
    write(self, [&](Cell& cell) { cell.write_value(std::move(converted)); });
  });
}

// The converters check each argument before these run. For example, set_value_integer rejects a
// value that fails to_i32, and set_value_datetime goes through the DateTime converter above.
void set_value_number(Cell& cell, double value) { write(cell, CellValue::number(value)); }
void set_value_integer(Cell& cell, std::int32_t value) { write(cell, CellValue::integer(value)); }
void set_value_bool(Cell& cell, bool value) { write(cell, CellValue::boolean(value)); }
void set_value_datetime(Cell& cell, DateTime value) { write(cell, CellValue::datetime(value)); }

// Builds "Cell, Coords: " followed by the coordinate text.
PyObject* repr(PyObject* self) { return cell_fields::repr_with(self, "Cell"); }

// Rows with a null setter are read-only: row, column, letter, data_type and the is_* flags.
// formula, style and hidden_value pass their own name as the closure for set_text.
PyGetSetDef getset[] = {
    {"row", cell_fields::row, nullptr, nullptr, nullptr},
    {"column", cell_fields::column, nullptr, nullptr, nullptr},
    {"letter", cell_fields::letter, nullptr, nullptr, nullptr},
    {"value", cell_fields::value, set_value, nullptr, nullptr},
    {"formula", cell_fields::formula, set_text<&Cell::set_formula>, nullptr,
     const_cast<char*>("formula")},
    {"style", cell_fields::style, set_text<&Cell::set_style>, nullptr, const_cast<char*>("style")},
    {"data_type", cell_fields::data_type, nullptr, nullptr, nullptr},
    {"hidden_value", cell_fields::hidden_value, set_text<&Cell::set_hidden_value>, nullptr,
     const_cast<char*>("hidden_value")},
    {"is_formula", cell_fields::is_formula, nullptr, nullptr, nullptr},
    {"is_value_empty", cell_fields::is_value_empty, nullptr, nullptr, nullptr},
    {"is_value_bool", cell_fields::is_value_bool, nullptr, nullptr, nullptr},
    {"is_value_numeric", cell_fields::is_value_numeric, nullptr, nullptr, nullptr},
    {"is_value_integer", cell_fields::is_value_integer, nullptr, nullptr, nullptr},
    {"is_value_datetime", cell_fields::is_value_datetime, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Each method declares one parameter, so each row becomes a METH_FASTCALL | METH_KEYWORDS entry.
PyMethodDef methods[] = {
    py::call::method<"set_value_number($self, value)", cell_of, set_value_number>(),
    py::call::method<"set_value_integer($self, value)", cell_of, set_value_integer>(),
    py::call::method<"set_value_bool($self, value)", cell_of, set_value_bool>(),
    py::call::method<"set_value_datetime($self, value)", cell_of, set_value_datetime>(),
    {nullptr, nullptr, 0, nullptr},
};

py::LazyType type(handle_class<Cell>({.name = "tabulon.Cell", .repr = repr, .getset = getset, .methods = methods}));

}  // namespace

PyTypeObject* cell_type() { return type.get(); }

PyObject* wrap_cell(CellRef cell) { return wrap<Cell>(cell_type(), std::move(cell)); }

}  // namespace tabulon::binding
