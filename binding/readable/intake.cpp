#include "binding/readable/intake.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "binding/handle.hpp"
#include "binding/readable/classes.hpp"
#include "core/parallel.hpp"
#include "core/sanitizers.hpp"

namespace tabulon::binding::intake {
namespace {

// What a field holds once classified: a scalar, or a list classified element by element.
struct Value {
  enum class Shape : std::uint8_t { Scalar, List, Cycle } shape = Shape::Scalar;
  Field field;
  py::Ref owner;  // keeps the text `field` views
  std::vector<Value> items;
};

// Lists being classified right now, to render a list met again inside itself as "[...]".
using ListStack = std::vector<PyObject*>;
// The deepest nesting taken in whatever the recursion limit, for the C stack's sake: a level
// costs about 200 bytes (10,000 levels fit a 2 MiB thread stack), under AddressSanitizer
// six times as much.
#if defined(TABULON_ASAN)
constexpr std::size_t kMaxListDepth = 2000;
#else
constexpr std::size_t kMaxListDepth = 10000;
#endif

bool classify(PyObject* object, Value& out, ListStack& open);

bool text_of(PyObject* str, Value& out) {
  if (!read_text(str, out.field)) return false;
  out.owner = py::Ref::borrow(str);
  return true;
}

bool classify_list(PyObject* list, Value& out, ListStack& open) {
  for (PyObject* seen : open) {
    if (seen == list) {
      out.shape = Value::Shape::Cycle;
      return true;
    }
  }
  // Nesting past the recursion limit raises RecursionError on every version. The
  // interpreter's own guard, which str() of a list uses too, counts the Python frames up to
  // 3.11 but only C recursion from 3.12 on (1,500 levels on 3.12, 10,000 on 3.13), so the
  // nesting is held to the limit here as well; the fixed cap keeps the C stack safe when the
  // limit has been raised very high.
  const std::size_t limit = static_cast<std::size_t>(Py_GetRecursionLimit());
  if (open.size() >= limit || open.size() >= kMaxListDepth) {
    PyErr_SetString(PyExc_RecursionError, "maximum recursion depth exceeded while taking in a nested list");
    return false;
  }
  if (Py_EnterRecursiveCall(" while taking in a nested list")) return false;
  open.push_back(list);
  out.shape = Value::Shape::List;
  bool ok = true;
  // Index by index, as str() of a list does: an element's __str__ may change the list.
  for (Py_ssize_t i = 0; ok && i < PyList_GET_SIZE(list); ++i) {
    py::Ref item = py::Ref::borrow(PyList_GET_ITEM(list, i));
    out.items.emplace_back();
    ok = classify(item.get(), out.items.back(), open);
  }
  open.pop_back();
  Py_LeaveRecursiveCall();
  return ok;
}

bool int_overflow() {
  PyErr_SetString(PyExc_OverflowError, "int too large to take in as a signed 64-bit integer");
  return false;
}

// Out of line, so that the frames of nested lists stay small: deep nesting costs as little
// C stack per level as str() of the same list does.
[[gnu::noinline]] bool classify_scalar(PyObject* object, Value& out) {
  if (read_builtin_scalar(object, out.field, true)) {
    if (out.field.kind == Field::Kind::Text) out.owner = py::Ref::borrow(object);
    return true;
  }
  if (PyErr_Occurred()) return false;
  // Subclasses of the built-in kinds are read as their base, as before; anything else is
  // written by its own str().
  Field& f = out.field;
  if (PyLong_Check(object)) {
    int overflow = 0;
    f.integer = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (overflow != 0) return int_overflow();
    if (f.integer == -1 && PyErr_Occurred()) return false;
    f.kind = Field::Kind::Int;
    return true;
  }
  if (PyFloat_Check(object)) {
    f.kind = Field::Kind::Float;
    f.number = PyFloat_AS_DOUBLE(object);
    return true;
  }
  if (PyUnicode_Check(object)) return text_of(object, out);
  py::Ref str = py::Ref::steal(PyObject_Str(object));
  return str && text_of(str.get(), out);
}

// Lists first: no type is both a list and one of the scalar kinds, so the order of the
// intake table is kept.
bool classify(PyObject* object, Value& out, ListStack& open) {
  return PyList_Check(object) ? classify_list(object, out, open) : classify_scalar(object, out);
}

// obj[key] for dicts (a plain dict without the generic item protocol), getattr otherwise.
PyObject* get_field(PyObject* object, PyObject* key) {
  if (PyDict_CheckExact(object)) {
    PyObject* item = PyDict_GetItemWithError(object, key);  // borrowed
    if (item != nullptr) return Py_NewRef(item);
    if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, key);
    return nullptr;
  }
  return PyDict_Check(object) ? PyObject_GetItem(object, key) : PyObject_GetAttr(object, key);
}

bool read_field(PyObject* object, PyObject* key, Value& out) {
  py::Ref field = py::Ref::steal(get_field(object, key));
  if (!field) return false;
  ListStack open;
  if (!classify(field.get(), out, open)) return false;
  if (!out.owner) out.owner = std::move(field);
  return true;
}

std::uint32_t row_of(const Value& v) { return v.shape == Value::Shape::Scalar ? intake::row_of(v.field) : 0; }
std::uint16_t column_of(const Value& v) {
  return v.shape == Value::Shape::Scalar ? intake::column_of(v.field) : 0;
}

// Out of line, so that its scratch space is not in every frame of the nesting below.
[[gnu::noinline]] void append_scalar(const Field& field, std::string& out) {
  ScalarText scratch;
  out += text_of(field, scratch);
}

void append_text(const Value& v, std::string& out) {
  switch (v.shape) {
    case Value::Shape::Scalar:
      append_scalar(v.field, out);
      return;
    case Value::Shape::Cycle:
      out += "[...]";
      return;
    case Value::Shape::List:
      out += '[';
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i != 0) out += ", ";
        append_text(v.items[i], out);
      }
      out += ']';
      return;
  }
}

std::string rendered(const Value& v) {
  std::string out;
  append_text(v, out);
  return out;
}

// A field as a cell record takes it: lists as their text, which `scratch` holds.
Field as_field(const Value& v, std::string& scratch) {
  if (v.shape == Value::Shape::Scalar) return v.field;
  append_text(v, scratch);
  return Field::text(scratch);
}

struct SheetKeys {
  PyObject *name = nullptr, *sheet_state = nullptr, *merge_cells = nullptr, *cells = nullptr;
};
SheetKeys g_sheet_keys;

bool read(PyObject* object, const char* name, PyObject*& slot, Value& out) {
  PyObject* k = py::kept_name(name, &slot);
  return k != nullptr && read_field(object, k, out);
}

}  // namespace

CellRef take_cell(PyObject* object) {
  Value fields[kCellFieldCount];
  for (std::size_t i = 0; i < kCellFieldCount; ++i) {
    PyObject* key = cell_field_name(i);
    if (key == nullptr || !read_field(object, key, fields[i])) return {};
  }
  const auto& [row, column, value, formula, data_type, style] = fields;
  std::string scratch[4];
  const CellFields taken{as_field(value, scratch[0]), as_field(formula, scratch[1]), as_field(data_type, scratch[2]),
                         as_field(style, scratch[3])};
  CellRef cell = CellRef::make(Coordinate{row_of(row), column_of(column)});
  fill_cell(*cell, taken);
  return cell;
}

SheetRef take_sheet(PyObject* object, signals::Handlers& handlers) {
  Value name, state, merges;
  if (!read(object, "name", g_sheet_keys.name, name) ||
      !read(object, "sheet_state", g_sheet_keys.sheet_state, state) ||
      !read(object, "merge_cells", g_sheet_keys.merge_cells, merges)) {
    return {};
  }
  PyObject* cells_key = py::kept_name("cells", &g_sheet_keys.cells);
  if (cells_key == nullptr) return {};
  py::Ref cells = py::Ref::steal(get_field(object, cells_key));
  if (!cells) return {};
  if (!PyList_Check(cells.get())) {
    PyErr_Format(PyExc_TypeError, "a sheet's 'cells' must be a list, not %.200s", Py_TYPE(cells.get())->tp_name);
    return {};
  }

  SheetRef sheet = SheetRef::make(rendered(name), rendered(state));
  if (merges.shape == Value::Shape::List) {
    for (const Value& item : merges.items) {
      MergedRange range{0, 0, 0, 0};
      if (item.shape == Value::Shape::List) {
        const auto bound = [&](std::size_t i) { return i < item.items.size() ? row_of(item.items[i]) : 0u; };
        range = {bound(0), bound(1), static_cast<std::uint16_t>(bound(2)), static_cast<std::uint16_t>(bound(3))};
      } else {
        range.start_row = row_of(item);
      }
      sheet->merge_cells.push_back(range);
    }
  }
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(cells.get()); ++i) {
    if (handlers.raised()) return {};
    py::Ref element = py::Ref::borrow(PyList_GET_ITEM(cells.get(), i));
    CellRef cell = take_cell(element.get());
    if (!cell) return {};
    sheet->cells.insert_or_replace(std::move(cell));
  }
  return sheet;
}

namespace {

// Lists shorter than this are read on the calling thread alone.
constexpr std::size_t kViewsSerialBelow = 32768;

// When the list holds views alone (what a search over earlier results passes): their
// records, in list order, in `out`. The pool reads the views while this thread holds the GIL
// and runs no Python code, so the list and its views stay as they are (as for the flat
// intake's workers, flat_intake.hpp); each reads only a view's type and record pointer.
// False, with `out` empty, when an element is no view.
bool take_views_alone(PyObject* list, PyTypeObject* view, CandidateList& out) {
  const std::size_t n = static_cast<std::size_t>(PyList_GET_SIZE(list));
  PyObject* const* elements = reinterpret_cast<PyListObject*>(list)->ob_item;
  if (n > 0 && Py_TYPE(elements[0]) != view) return false;
  out.resize(n);
  // Per stretch: true once it found views alone. (A stretch a stop skipped stays false: the
  // flat intake then reads the list, views included.)
  const std::size_t stretches = n < kViewsSerialBelow ? 1 : 4 * parallel::concurrency();
  std::vector<std::uint8_t> views_alone(stretches, 0);
  parallel::for_each_stretch(n, stretches, [&](std::size_t s, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i != end; ++i) {
      if (Py_TYPE(elements[i]) != view) return;
      out[i] = record_of<Cell>(elements[i]).get();
    }
    views_alone[s] = 1;
  });
  if (std::find(views_alone.begin(), views_alone.end(), 0) != views_alone.end()) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace

bool take_cell_list(PyObject* list, TakenCells& out) {
  PyTypeObject* view = readable_cell_type();
  if (view == nullptr) return false;
  // Registered before the first view is read: even where no Python code is called, an
  // allocation may start a garbage collection, whose finalizers may drop views.
  out.watch.emplace();
  if (take_views_alone(list, view, out.candidates)) return true;
  const Py_ssize_t listed = PyList_GET_SIZE(list);

  // Plain dicts (and views) first, for as long as the list holds nothing else.
  std::optional<FlatCells> flat = take_flat_prefix(list, view);
  if (!flat) return false;
  out.flat = std::move(*flat);
  out.candidates = std::move(out.flat.candidates);
  if (out.flat.views == 0) out.watch.reset();  // no view's record to keep
  const auto from = static_cast<Py_ssize_t>(out.flat.taken);
  if (from == listed) return true;

  // The rest may run Python code (str() of a value, a property), which may change the list:
  // what counts is the rest as it was, held in `elements` with the views in it.
  out.elements = py::Ref::steal(PyList_GetSlice(list, from, listed));
  if (!out.elements) return false;
  const Py_ssize_t size = PyList_GET_SIZE(out.elements.get());
  signals::Handlers handlers;  // views are read in a moment; taking in objects may take long
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyObject* element = PyList_GET_ITEM(out.elements.get(), i);
    if (Py_TYPE(element) == view) {
      out.candidates.push_back(record_of<Cell>(element).get());
      continue;
    }
    if (handlers.raised()) return false;
    CellRef cell = take_cell(element);
    if (!cell) return false;
    out.candidates.push_back(cell.get());
    out.made.push_back(std::move(cell));
  }
  return true;
}

}  // namespace tabulon::binding::intake
