/*
 * The out-of-line part of the binding layer: keyword matching for fast calls, converters from
 * Python objects to C++ values, result builders, the translation of C++ exceptions, and lazily
 * built heap types. A call first goes through match_arguments, which fills one borrowed slot per
 * parameter. Each slot is then converted by a to_* function; every integer width goes through
 * to_integer, and every list converter goes through to_list. Interned names and heap types live in
 * slots that fill() records in the process-wide g_kept. forget_kept empties those slots when the
 * module moves to another interpreter, so the next use builds the objects anew.
 */
#include "binding/py.hpp"

#include <datetime.h>

#include <exception>
#include <stdexcept>
#include <vector>

namespace tabulon::py {
namespace detail {

namespace {

// Two passes over the parameter names. The first compares pointers, so a key that is the very
// interned object matches without a string comparison. The second compares any other str by its
// contents. Returns -2 when interning a name failed (error set) and -1 when nothing matches.
Py_ssize_t find_keyword(PyObject* key, const char* const* names, PyObject** interned,
                        std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    PyObject* name = kept_name(names[i], &interned[i]);
    if (name == nullptr) return -2;
    if (name == key) return static_cast<Py_ssize_t>(i);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (PyUnicode_CompareWithASCIIString(key, names[i]) == 0) return static_cast<Py_ssize_t>(i);
  }
  return -1;
}

}  // namespace

// `out` receives borrowed objects, one per parameter, and nullptr for an optional parameter not
// given. Keyword values follow the positional ones in `args`, in the order of `kwnames`. The first
// `required` names are the mandatory ones.
bool match_arguments(const char* function, const char* const* names, PyObject** interned,
                     std::size_t count, std::size_t required, PyObject* const* args,
                     Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = nullptr;
  // Example: with count 2, required 1 and 3 positionals, the message is "f() takes at most 2
  // arguments (3 given)".
  if (static_cast<std::size_t>(nargs) > count) {
    if (count == 0) {
      PyErr_Format(PyExc_TypeError, "%s() takes no arguments (%zd given)", function, nargs);
    } else {
      PyErr_Format(PyExc_TypeError, "%s() takes %s %zu argument%s (%zd given)", function,
                   count == required ? "exactly" : "at most", count, count == 1 ? "" : "s",
                   nargs);
    }
    return false;
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];

  if (kwnames != nullptr) {
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      PyObject* key = PyTuple_GET_ITEM(kwnames, k);
      if (!PyUnicode_Check(key)) {
        PyErr_SetString(PyExc_TypeError, "keywords must be strings");
        return false;
      }
      Py_ssize_t index = find_keyword(key, names, interned, count);
      if (index == -2) return false;
      if (index < 0) {
        PyErr_Format(PyExc_TypeError, "'%U' is an invalid keyword argument for %s()", key,
                     function);
        return false;
      }
      // Catches a keyword that names a parameter already filled. With names {row, col}, the call
      // f(1, row=2) fails here, reporting position 1.
      if (out[index] != nullptr) {
        PyErr_Format(PyExc_TypeError, "argument for %s() given by name ('%s') and position (%zd)",
                     function, names[index], index + 1);
        return false;
      }
      out[index] = args[nargs + k];
    }
  }
  // Only the leading `required` slots must be filled; trailing optional slots may stay nullptr for
  // the caller to default.
  for (std::size_t i = 0; i < required; ++i) {
    if (out[i] == nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %zu)", function,
                   names[i], i + 1);
      return false;
    }
  }
  return true;
}

}  // namespace detail

namespace {

// Always returns false, so a converter can return its result directly.
bool wrong_type(PyObject* object, Arg arg, const char* expected) {
  PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be %s, not %.200s", arg.function,
               arg.param, expected, Py_TYPE(object)->tp_name);
  return false;
}

// The interpreter's integer conversion (int or __index__), range-checked.
bool to_integer(PyObject* object, Arg arg, long long low, long long high, const char* width,
                long long& out) {
  // Keeps the __index__ result alive while `object` points at it.
  Ref index;
  if (!PyLong_Check(object)) {
    if (Py_TYPE(object)->tp_as_number == nullptr ||
        Py_TYPE(object)->tp_as_number->nb_index == nullptr) {
      return wrong_type(object, arg, "int");
    }
    index = Ref::steal(PyNumber_Index(object));
    if (!index) return false;
    object = index.get();
  }
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
  if (value == -1 && PyErr_Occurred()) return false;
  // The overflow flag covers values beyond long long, and the bounds cover the rest. Example:
  // to_u16 with 70000 or with -1 raises OverflowError "... out of range for an unsigned 16-bit
  // integer (0..65535)". A bool passes as 0 or 1, since it is an int.
  if (overflow != 0 || value < low || value > high) {
    PyErr_Format(PyExc_OverflowError, "%s() argument '%s' is out of range for %s (%lld..%lld)",
                 arg.function, arg.param, width, low, high);
    return false;
  }
  out = value;
  return true;
}

template <class T, class Convert>
bool to_list(PyObject* object, Arg arg, std::vector<T>& out, Convert convert) {
  // A str is a sequence too, but it is refused so that "abc" is not taken as three items.
  if (PyUnicode_Check(object) || !PySequence_Check(object)) {
    return wrong_type(object, arg, "a sequence other than str");
  }
  // A tuple of the items as they are now, not the list itself: converting an item can run
  // Python code (its __index__) that shrinks or clears the list while it is walked.
  Ref items = Ref::steal(PySequence_Tuple(object));
  if (!items) return false;
  const Py_ssize_t size = PyTuple_GET_SIZE(items.get());
  // On failure `out` holds the items converted before the failing one.
  out.clear();
  out.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    T value{};
    if (!convert(PyTuple_GET_ITEM(items.get(), i), arg, value)) return false;
    out.push_back(std::move(value));
  }
  return true;
}

}  // namespace

bool to_u16(PyObject* object, Arg arg, std::uint16_t& out) {
  long long value;
  if (!to_integer(object, arg, 0, UINT16_MAX, "an unsigned 16-bit integer", value)) return false;
  out = static_cast<std::uint16_t>(value);
  return true;
}

bool to_u32(PyObject* object, Arg arg, std::uint32_t& out) {
  long long value;
  if (!to_integer(object, arg, 0, UINT32_MAX, "an unsigned 32-bit integer", value)) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

bool to_i32(PyObject* object, Arg arg, std::int32_t& out) {
  long long value;
  if (!to_integer(object, arg, INT32_MIN, INT32_MAX, "a signed 32-bit integer", value)) {
    return false;
  }
  out = static_cast<std::int32_t>(value);
  return true;
}

bool to_f64(PyObject* object, Arg arg, double& out) {
  // Fast path for an exact float. Anything else with __float__ or __index__, an int for example,
  // goes through PyFloat_AsDouble.
  if (PyFloat_CheckExact(object)) {
    out = PyFloat_AS_DOUBLE(object);
    return true;
  }
  PyNumberMethods* number = Py_TYPE(object)->tp_as_number;
  if (number == nullptr || (number->nb_float == nullptr && number->nb_index == nullptr)) {
    return wrong_type(object, arg, "float");
  }
  double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) return false;
  out = value;
  return true;
}

bool to_bool(PyObject* object, Arg arg, bool& out) {
  // Only True and False are accepted; the ints 0 and 1 are refused.
  if (!PyBool_Check(object)) return wrong_type(object, arg, "bool");
  out = object == Py_True;
  return true;
}

bool to_str(PyObject* object, Arg arg, std::string_view& out) {
  if (!PyUnicode_Check(object)) return wrong_type(object, arg, "str");
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) return false;  // e.g. a lone surrogate
  out = std::string_view(data, static_cast<std::size_t>(size));
  return true;
}

namespace {

void datetime_fields(PyObject* object, DateTimeFields& out) {
  out.year = PyDateTime_GET_YEAR(object);
  out.month = PyDateTime_GET_MONTH(object);
  out.day = PyDateTime_GET_DAY(object);
  out.hour = PyDateTime_DATE_GET_HOUR(object);
  out.minute = PyDateTime_DATE_GET_MINUTE(object);
  out.second = PyDateTime_DATE_GET_SECOND(object);
  out.microsecond = PyDateTime_DATE_GET_MICROSECOND(object);
}

}  // namespace

bool datetime_api_ready() {
  // The import sets PyDateTimeAPI; on failure it stays null with the import error set.
  if (PyDateTimeAPI == nullptr) PyDateTime_IMPORT;
  return PyDateTimeAPI != nullptr;
}

bool to_datetime(PyObject* object, Arg arg, DateTimeFields& out) {
  if (!datetime_api_ready()) return false;
  if (!PyDateTime_Check(object)) return wrong_type(object, arg, "datetime.datetime");
  // An aware datetime is refused rather than have its offset silently dropped from the fields.
  if (PyDateTime_DATE_GET_TZINFO(object) != Py_None) {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a naive datetime (tzinfo is set)",
                 arg.function, arg.param);
    return false;
  }
  datetime_fields(object, out);
  return true;
}

bool exact_naive_datetime(PyObject* object, DateTimeFields& out) {
  if (!datetime_api_ready()) {
    PyErr_Clear();  // the caller falls back to str(), which needs no datetime module
    return false;
  }
  // A datetime subclass or an aware datetime returns false here, so the caller falls back to
  // calling str() on it.
  if (!PyDateTime_CheckExact(object) || PyDateTime_DATE_GET_TZINFO(object) != Py_None) return false;
  datetime_fields(object, out);
  return true;
}

bool to_u16_list(PyObject* object, Arg arg, std::vector<std::uint16_t>& out) {
  return to_list(object, arg, out, to_u16);
}

bool to_u32_list(PyObject* object, Arg arg, std::vector<std::uint32_t>& out) {
  return to_list(object, arg, out, to_u32);
}

bool to_str_list(PyObject* object, Arg arg, std::vector<std::string>& out) {
  return to_list(object, arg, out, [](PyObject* item, Arg a, std::string& text) {
    std::string_view view;
    if (!to_str(item, a, view)) return false;
    text.assign(view);
    return true;
  });
}

bool require_list(PyObject* object, Arg arg) {
  if (PyList_Check(object)) return true;
  return wrong_type(object, arg, "list");
}

PyObject* new_str(std::string_view text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* new_optional_str(const std::optional<std::string>& text) {
  return text ? new_str(*text) : new_none();
}

// Setters receive nullptr for `del obj.attr`.
bool refuse_delete(PyObject* value, const char* attribute) {
  if (value != nullptr) return false;
  PyErr_Format(PyExc_AttributeError, "cannot delete attribute '%s'", attribute);
  return true;
}

// Must run inside a catch handler, because the bare `throw;` rethrows the exception being handled.
// The PythonErrorSet handler leaves the pending Python error untouched.
void set_error_from_current_exception() noexcept {
  try {
    throw;
  } catch (const PythonErrorSet&) {
    // The Python exception is already set.
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unexpected C++ exception");
  }
}

namespace {
std::vector<PyObject**> g_kept;  // touched only under the owning interpreter's GIL
}  // namespace

bool keep(PyObject** slot) {
  try {
    g_kept.push_back(slot);
    return true;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return false;
  }
}

void forget_kept() noexcept {
  // Only the pointers are cleared; no reference count is touched.
  for (PyObject** slot : g_kept) *slot = nullptr;
  g_kept.clear();
}

namespace {
PyObject* fill(PyObject** slot, PyObject* made) {
  // An object that cannot be recorded is released and the slot stays null, so that forget_kept
  // never misses a filled slot. The caller then gets nullptr with MemoryError set.
  if (made != nullptr && !keep(slot)) Py_CLEAR(made);
  *slot = made;
  return made;
}
}  // namespace

PyObject* kept_name(const char* name, PyObject** slot) {
  // Returns the slot's own reference without a new one; the caller must not decref it.
  return *slot != nullptr ? *slot : fill(slot, PyUnicode_InternFromString(name));
}

// Eight optional slots plus one zero-initialized terminator fill the nine entries of slots_. Since
// n never exceeds eight, the last entry always stays {0, nullptr}.
LazyType::LazyType(const ClassDef& def) {
  std::size_t n = 0;
  auto add = [&](int slot, auto* value) {
    // PyType_Slot stores every entry as a plain void*, hence the casts.
    if (value != nullptr) slots_[n++] = {slot, const_cast<void*>(reinterpret_cast<const void*>(value))};
  };
  add(Py_tp_doc, def.doc);
  add(Py_tp_new, def.new_object);
  add(Py_tp_dealloc, def.dealloc);
  add(Py_tp_traverse, def.traverse);
  add(Py_tp_clear, def.clear);
  add(Py_tp_repr, def.repr);
  add(Py_tp_getset, def.getset);
  add(Py_tp_methods, def.methods);
  unsigned int flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;
  if (def.new_object == nullptr) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  if (def.traverse != nullptr) flags |= Py_TPFLAGS_HAVE_GC;
  if (def.subclassable) flags |= Py_TPFLAGS_BASETYPE;
  // Item size 0: instances have a fixed size, basic_size.
  spec_ = {def.name, static_cast<int>(def.basic_size), 0, flags, slots_.data()};
}

PyTypeObject* LazyType::get() {
  // If creation fails, type_ stays null with the error set, so the next get() tries again.
  if (type_ == nullptr) fill(&type_, PyType_FromSpec(&spec_));
  return reinterpret_cast<PyTypeObject*>(type_);
}

// Looks up __qualname__ as an attribute, so a Python-defined subclass reports its own name. If the
// lookup or the UTF-8 conversion fails, the error is cleared and tp_name is used instead.
std::string type_qualname(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__qualname__"));
  if (name && PyUnicode_Check(name.get())) {
    if (const char* text = PyUnicode_AsUTF8(name.get())) return text;
  }
  PyErr_Clear();
  return type->tp_name;
}

}  // namespace tabulon::py
