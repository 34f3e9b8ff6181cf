// Service: the base class report services derive from. It holds the caller's connection
// object and a book of its own; the hooks are for subclasses to provide.

#include "binding/book_ops.hpp"
#include "binding/classes.hpp"

namespace tabulon::binding {
namespace {

// book is a C++ object inside Python memory: service_new constructs it with placement new and
// service_dealloc destroys it by hand.
struct ServiceObject {
  PyObject_HEAD
  PyObject* conn_db;  // strong; never looked into
  BookRef book;
};

ServiceObject* service_of(PyObject* self) { return reinterpret_cast<ServiceObject*>(self); }
Book& book_of(PyObject* self) { return *service_of(self)->book; }
using Args = PyObject* const*;

// Takes exactly one object, conn_db, positional or by keyword; the book is made before allocation,
// so a failed parse or make leaves no half-built instance.
PyObject* service_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return py::guard([&]() -> PyObject* {
    static const char* keywords[] = {"conn_db", nullptr};
    PyObject* conn_db = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:Service", const_cast<char**>(keywords), &conn_db)) {
      return nullptr;
    }
    BookRef book = BookRef::make();
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    // The service holds its own reference, released by service_clear.
    service_of(self)->conn_db = Py_NewRef(conn_db);
    new (&service_of(self)->book) BookRef(std::move(book));
    return self;
  });
}

// Only the type and conn_db are reported to the collector; the book is not a Python object.
int service_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(service_of(self)->conn_db);
  return 0;
}

int service_clear(PyObject* self) {
  // Leaves conn_db null, which the _conn_db getter reports as None.
  Py_CLEAR(service_of(self)->conn_db);
  return 0;
}

// Untracks before clearing so the collector never sees a half-torn object, destroys the book,
// frees the memory, then drops the instance's reference to its heap type last.
void service_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  service_clear(self);
  service_of(self)->book.~BookRef();
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* conn_db(PyObject* self, void*) {
  PyObject* conn = service_of(self)->conn_db;
  return Py_NewRef(conn != nullptr ? conn : Py_None);  // None only after a GC clear
}

PyObject* sheets(PyObject* self, void*) { return book_ops::sheets(book_of(self)); }

// Checks its argument as a subclass's override would see it (exactly one positional list), then
// raises NotImplementedError; keywords are accepted and ignored.
PyObject* summary_0(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
  (void)self;
  (void)kwnames;  // any keywords are the subclass's business
  if (nargs != 1) {
    PyErr_Format(PyExc_TypeError, "summary_0() takes exactly 1 positional argument (%zd given)", nargs);
    return nullptr;
  }
  if (!py::require_list(args[0], {"summary_0", "sheets"})) return nullptr;
  PyErr_SetString(PyExc_NotImplementedError, "Method 'summary_0' is not implemented");
  return nullptr;
}

// Takes no positional arguments and always raises NotImplementedError unless a subclass overrides
// it.
PyObject* fmt_0(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
  (void)self;
  (void)args;
  (void)kwnames;
  if (nargs != 0) {
    PyErr_Format(PyExc_TypeError, "_fmt_0() takes no positional arguments (%zd given)", nargs);
    return nullptr;
  }
  PyErr_SetString(PyExc_NotImplementedError, "Method 'fmt_0' is not implemented");
  return nullptr;
}

PyObject* repr(PyObject* self) {
  return py::guard([&] {
    // Uses the instance's type, so a subclass named Report with two sheets shows "Report, sheets:
    // 2".
    return py::new_str(py::type_qualname(self) + ", sheets: " +
                       std::to_string(book_ops::sheet_count(book_of(self))));
  });
}

// Both hand-written methods take the vector call form with keyword names.
constexpr int kFast = METH_FASTCALL | METH_KEYWORDS;

PyGetSetDef getset[] = {
    {"_conn_db", conn_db, nullptr, nullptr, nullptr},
    {"_sheets", sheets, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The book methods all act on book_of(self), the service's own book.
PyMethodDef methods[] = {
    {"summary_0", py::as_cfunction(summary_0), kFast, "summary_0($self, sheets, /, **kwargs)\n--\n\n"},
    {"_fmt_0", py::as_cfunction(fmt_0), kFast, "_fmt_0($self, **kwargs)\n--\n\n"},
    py::call::method<"_add_sheet($self, name, sheet_state=\"visible\")", book_of, book_ops::add_sheet>(),
    py::call::method<"_copy_sheet($self, sheet)", book_of, book_ops::copy_sheet>(),
    py::call::method<"_get_sheet_index($self, idx)", book_of, book_ops::get_sheet_index>(),
    py::call::method<"_get_sheet_name($self, name)", book_of, book_ops::get_sheet_name>(),
    py::call::method<"to_json($self)", book_of, book_ops::to_json>(),
    py::call::method<"to_dict($self)", book_of, book_ops::to_dict>(),
    {nullptr, nullptr, 0, nullptr},
};

// subclassable, with traverse and clear, so subclasses written in Python take part in garbage
// collection.
py::LazyType type({.name = "tabulon.Service",
                   .basic_size = sizeof(ServiceObject),
                   .dealloc = service_dealloc,
                   .doc = "Service(conn_db)\n--\n\n",
                   .new_object = service_new,
                   .repr = repr,
                   .getset = getset,
                   .methods = methods,
                   .traverse = service_traverse,
                   .clear = service_clear,
                   .subclassable = true});

}  // namespace

PyTypeObject* service_type() { return type.get(); }

}  // namespace tabulon::binding
