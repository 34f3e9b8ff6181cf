/*
 * Read-only getters for the Cell class, plus a repr builder shared through repr_with. Each getter
 * copies the fields it needs out of the cell under the cell's read lock, taken inside read(). It
 * builds the Python object only after that lock is released. Text results are copied into owned
 * strings inside the locked section, so no view into the cell outlives the lock.
 */
#include "binding/cell_fields.hpp"

#include "core/letters.hpp"

namespace tabulon::binding::cell_fields {
namespace {

const Cell& cell_of(PyObject* self) { return *record_of<Cell>(self); }

// The lock is held only while copy runs. Its result is returned by value, so the caller keeps
// nothing that points into the cell.
template <class F>
auto read(PyObject* self, F&& copy) {
  const Cell& cell = cell_of(self);
  ReadGuard<FieldLock> guard(cell.lock);
  return copy(cell);
}

// field is a member function that returns a pointer. A null pointer and an empty optional both
// come out as an empty optional before new_optional_str is called.
PyObject* optional_text(PyObject* self, const std::optional<std::string>* (Cell::*field)() const) {
  return py::guard([&]() -> PyObject* {
    std::optional<std::string> text = read(self, [&](const Cell& c) {
      const std::optional<std::string>* present = (c.*field)();
      return present ? *present : std::optional<std::string>();
    });
    return py::new_optional_str(text);
  });
}

PyObject* kind_is(PyObject* self, ValueKind kind) {
  // Only the kind is read under the lock; the comparison runs after the lock is released.
  return py::new_bool(read(self, [](const Cell& c) { return c.value.kind(); }) == kind);
}

}  // namespace

PyObject* row(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(read(self, [](const Cell& c) { return c.row; }));
}

PyObject* column(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(read(self, [](const Cell& c) { return c.column; }));
}

PyObject* letter(PyObject* self, void*) {
  return py::guard([&] {
    // Only the coordinate is copied under the lock. The letter text is built from it outside the
    // lock.
    Coordinate at = read(self, [](const Cell& c) { return c.coordinate(); });
    return py::new_str(cell_letter(at.row, at.column));
  });
}

PyObject* value(PyObject* self, void*) {
  return py::guard([&] {
    TextFormBuffer scratch;
    // text_form may return a view into the cell's value or into scratch. It is copied into a
    // std::string before the lock is released.
    std::string text = read(self, [&](const Cell& c) { return std::string(text_form(c.value, scratch)); });
    return py::new_str(text);
  });
}

PyObject* formula(PyObject* self, void*) { return optional_text(self, &Cell::formula); }
PyObject* style(PyObject* self, void*) { return optional_text(self, &Cell::style); }
PyObject* hidden_value(PyObject* self, void*) { return optional_text(self, &Cell::hidden_value); }

PyObject* data_type(PyObject* self, void*) {
  return py::guard([&] {
    std::string code = read(self, [](const Cell& c) { return std::string(c.data_type()); });
    return py::new_str(code);
  });
}

PyObject* is_formula(PyObject* self, void*) {
  return py::new_bool(read(self, [](const Cell& c) { return c.is_formula(); }));
}

PyObject* is_value_empty(PyObject* self, void*) { return kind_is(self, ValueKind::Empty); }
PyObject* is_value_bool(PyObject* self, void*) { return kind_is(self, ValueKind::Bool); }
PyObject* is_value_numeric(PyObject* self, void*) { return kind_is(self, ValueKind::Number); }
PyObject* is_value_integer(PyObject* self, void*) { return kind_is(self, ValueKind::Integer); }
PyObject* is_value_datetime(PyObject* self, void*) { return kind_is(self, ValueKind::DateTime); }

// The prefix lets other classes reuse this format. Cell passes "Cell", giving "Cell, Coords: "
// followed by coordinate_text.
PyObject* repr_with(PyObject* self, std::string_view prefix) {
  return py::guard([&] {
    Coordinate at = read(self, [](const Cell& c) { return c.coordinate(); });
    std::string text(prefix);
    text += ", Coords: ";
    text += coordinate_text(at);
    return py::new_str(text);
  });
}

}  // namespace tabulon::binding::cell_fields
