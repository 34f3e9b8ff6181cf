// Book: the workbook handle.

#include "binding/book_ops.hpp"
#include "binding/handle.hpp"
#include "binding/classes.hpp"

namespace tabulon::binding {
namespace {

// Every getter, method and the repr reach the Book record through this helper.
Book& book_of(PyObject* self) { return *record_of<Book>(self); }

PyObject* book_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return py::guard([&]() -> PyObject* {
    // The Book constructor refuses any argument. kwargs is null when the caller passes no
    // keywords, so it is tested before its size is read. The constructor then makes a fresh, empty
    // book through BookRef::make.
    if (PyTuple_GET_SIZE(args) != 0 || (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0)) {
      PyErr_SetString(PyExc_TypeError, "Book() takes no arguments");
      return nullptr;
    }
    return wrap<Book>(type, BookRef::make());
  });
}

// This getter has no setter in the table, so `sheets` is read-only. The list is copied under the
// book's read lock.
PyObject* sheets(PyObject* self, void*) { return book_ops::sheets(book_of(self)); }

PyObject* repr(PyObject* self) {
  return py::guard([&] {
    // For example, a book holding 3 sheets gives "Book, sheets: 3".
    return py::new_str("Book, sheets: " + std::to_string(book_ops::sheet_count(book_of(self))));
  });
}

PyGetSetDef getset[] = {
    {"sheets", sheets, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// add_sheet's quoted default makes sheet_state a string_view that receives "visible" when the
// argument is left out. to_json and to_dict declare no parameters, so they become METH_NOARGS
// rows.
PyMethodDef methods[] = {
    py::call::method<"add_sheet($self, name, sheet_state=\"visible\")", book_of, book_ops::add_sheet>(),
    py::call::method<"copy_sheet($self, sheet)", book_of, book_ops::copy_sheet>(),
    py::call::method<"get_sheet_index($self, idx)", book_of, book_ops::get_sheet_index>(),
    py::call::method<"get_sheet_name($self, name)", book_of, book_ops::get_sheet_name>(),
    py::call::method<"to_json($self)", book_of, book_ops::to_json>(),
    py::call::method<"to_dict($self)", book_of, book_ops::to_dict>(),
    {nullptr, nullptr, 0, nullptr},
};

// The doc is a bare text signature followed by CPython's "--" separator and an empty body.
py::LazyType type(handle_class<Book>({.name = "tabulon.Book",
                                      .doc = "Book()\n--\n\n",
                                      .new_object = book_new,
                                      .repr = repr,
                                      .getset = getset,
                                      .methods = methods}));

}  // namespace

PyTypeObject* book_type() { return type.get(); }

}  // namespace tabulon::binding
