// Finder: a frozen collection of taken-in sheets, and create_finder.

#include "binding/call.hpp"
#include "binding/handle.hpp"
#include "binding/readable/intake.hpp"
#include "binding/readable/classes.hpp"
#include "binding/searches.hpp"
#include "binding/signals.hpp"
#include "core/finder.hpp"

namespace tabulon::binding {
namespace {

// Used as the self-extractor in every method entry below and by the getter and repr; it
// dereferences the Finder record that the Python object holds.
const Finder& finder_of(PyObject* self) { return *record_of<Finder>(self); }

// Sheet intake of every element, in order; the first failure releases what was made.
bool take_sheets(PyObject* sheets, const char* function, std::vector<SheetRef>& out) {
  // The error names both the calling function ("Finder" or "create_finder") and its "sheets"
  // argument.
  if (!py::require_list(sheets, {function, "sheets"})) return false;
  signals::Handlers handlers;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(sheets); ++i) {
    if (handlers.raised()) return false;
    // A reference is taken because take_sheet may run Python code, and that code could shrink or
    // change the list. For the same reason the size is read again on every pass.
    py::Ref element = py::Ref::borrow(PyList_GET_ITEM(sheets, i));
    SheetRef sheet = intake::take_sheet(element.get(), handlers);
    if (!sheet) return false;
    out.push_back(std::move(sheet));
  }
  return true;
}

// The type's constructor takes one argument, "sheets", by position or keyword. Unlike
// create_finder, it builds the Finder while still holding the GIL.
PyObject* finder_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return py::guard([&]() -> PyObject* {
    static const char* keywords[] = {"sheets", nullptr};
    PyObject* sheets = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:Finder", const_cast<char**>(keywords), &sheets)) {
      return nullptr;
    }
    std::vector<SheetRef> taken;
    if (!take_sheets(sheets, "Finder", taken)) return nullptr;
    // It wraps with the `type` it was given, so a subclass of Finder gets an object of the
    // subclass.
    return wrap<Finder>(type, FinderRef::make(std::move(taken)));
  });
}

PyObject* create_finder(py::call::List sheets) {
  std::vector<SheetRef> taken;
  if (!take_sheets(sheets.list, "create_finder", taken)) return nullptr;
  // Building the Finder needs no Python objects, only the moved-in SheetRefs, so it runs without
  // the GIL.
  FinderRef finder = py::without_gil([&] { return FinderRef::make(std::move(taken)); });
  return wrap<Finder>(finder_type(), std::move(finder));
}

// Each position is used without a range check, so it must be below finder.sheets.size(). Callers
// pass only positions that the core name searches returned. The SheetRefs are copied under the
// read lock.
std::vector<SheetRef> sheets_at(const Finder& finder, const std::vector<std::size_t>& positions) {
  ReadGuard<CollectionLock> read(finder.lock);
  std::vector<SheetRef> out;
  out.reserve(positions.size());
  for (std::size_t i : positions) out.push_back(finder.sheets[i]);
  return out;
}

// An empty position means nothing matched and gives None; otherwise the result is a view of the
// single sheet at that position.
PyObject* view_at(const Finder& finder, std::optional<std::size_t> position) {
  if (!position) return py::new_none();
  return wrap_readable_sheet(sheets_at(finder, {*position})[0]);
}

// The vector is copied under the lock, and the lock is released before the Python list of views is
// built.
PyObject* sheets(PyObject* self, void*) {
  return py::guard([&] {
    std::vector<SheetRef> list;
    {
      ReadGuard<CollectionLock> read(finder_of(self).lock);
      list = finder_of(self).sheets;
    }
    return wrap_list<Sheet>(readable_sheet_type(), list);
  });
}

// There is no Python-style negative indexing. With three sheets, idx 2 gives the third sheet,
// while idx -1 or idx 3 gives None rather than an error.
PyObject* get_sheet_index(const Finder& finder, std::int32_t idx) {
  SheetRef sheet;
  {
    ReadGuard<CollectionLock> read(finder.lock);
    if (idx >= 0 && static_cast<std::size_t>(idx) < finder.sheets.size()) {
      sheet = finder.sheets[static_cast<std::size_t>(idx)];
    }
  }
  return sheet ? wrap_readable_sheet(std::move(sheet)) : py::new_none();
}

// When keep_listed is true, sheets whose names are in `names` are kept; when false, those sheets
// are left out. An empty result from signals::with_gil ends the call with nullptr before anything
// is wrapped.
PyObject* by_names(const Finder& finder, const std::vector<std::string>& names, bool keep_listed) {
  std::optional<std::vector<std::size_t>> positions =
      signals::with_gil([&] { return sheets_by_names(finder, names, keep_listed); });
  if (!positions) return nullptr;
  return wrap_list<Sheet>(readable_sheet_type(), sheets_at(finder, *positions));
}

PyObject* get_sheets_without_names(const Finder& finder, std::vector<std::string> name_list) {
  return by_names(finder, name_list, false);
}

PyObject* get_sheets_with_names(const Finder& finder, std::vector<std::string> name_list) {
  return by_names(finder, name_list, true);
}

// The qualified name reaches the core search rather than this function. The result is an optional
// around an optional: an empty outer value returns nullptr, and an empty inner value (no match)
// becomes None through view_at.
PyObject* find_sheet_by_name(const Finder& finder, std::string_view name) {
  auto position = signals::with_gil([&] { return tabulon::find_sheet_by_name(finder, name); });
  return position ? view_at(finder, *position) : nullptr;
}

// A pattern that fails to compile raises its error before any search runs.
PyObject* find_sheet_by_regex(const Finder& finder, std::string_view pattern) {
  Result<Regex> compiled = Regex::compile(pattern);  // unchanged: no "(?i)" here
  if (!compiled) return searches::raise(compiled.error());
  auto position = signals::with_gil([&] { return tabulon::find_sheet_by_regex(finder, compiled.value()); });
  return position ? view_at(finder, *position) : nullptr;
}

// A Finder holding three sheets reads "Finder, sheets: 3". The count is read under the lock.
PyObject* repr(PyObject* self) {
  return py::guard([&] {
    std::size_t count;
    {
      ReadGuard<CollectionLock> read(finder_of(self).lock);
      count = finder_of(self).sheets.size();
    }
    return py::new_str(py::type_qualname(self) + ", sheets: " + std::to_string(count));
  });
}

// "sheets" has no setter, so it is a read-only property.
PyGetSetDef getset[] = {
    {"sheets", sheets, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

using py::call::method;

PyMethodDef methods[] = {
    method<"get_sheet_index($self, idx)", finder_of, get_sheet_index>(),
    method<"get_sheets_without_names($self, name_list)", finder_of, get_sheets_without_names>(),
    method<"get_sheets_with_names($self, name_list)", finder_of, get_sheets_with_names>(),
    method<"find_sheet_by_name($self, name)", finder_of, find_sheet_by_name>(),
    method<"find_sheet_by_regex($self, pattern)", finder_of, find_sheet_by_regex>(),
    {nullptr, nullptr, 0, nullptr},
};

// "Finder(sheets)\n--\n\n" is CPython's text-signature form, so inspect reports the constructor's
// parameters.
py::LazyType type(handle_class<Finder>({.name = "tabulon.readable.Finder",
                                        .doc = "Finder(sheets)\n--\n\n",
                                        .new_object = finder_new,
                                        .repr = repr,
                                        .getset = getset,
                                        .methods = methods}));

}  // namespace

PyTypeObject* finder_type() { return type.get(); }

PyMethodDef create_finder_def = py::call::function<"create_finder(sheets)", create_finder>();

}  // namespace tabulon::binding
