// Comment: a live handle on one comment record of a sheet.

#include "binding/handle.hpp"
#include "binding/classes.hpp"

namespace tabulon::binding {
namespace {

Comment& comment_of(PyObject* self) { return *record_of<Comment>(self); }

// Field selects the member, author or text. The string is copied under the read lock, and the
// Python str is made after the lock is released.
template <std::string Comment::*Field>
PyObject* get_text(PyObject* self, void*) {
  return py::guard([&] {
    const Comment& comment = comment_of(self);
    std::string text;
    {
      ReadGuard<FieldLock> guard(comment.lock);
      text = comment.*Field;
    }
    return py::new_str(text);
  });
}

template <std::string Comment::*Field>
int set_text(PyObject* self, PyObject* value, void* closure) {
  return py::set_str(value, static_cast<const char*>(closure), [&](std::string_view text) {
    // The new string is built before the lock is taken. After the swap, the old text sits in
    // replacement. It is destroyed after the guard, so it is freed once the write lock is
    // released.
    std::string replacement(text);
    Comment& comment = comment_of(self);
    WriteGuard<FieldLock> guard(comment.lock);
    (comment.*Field).swap(replacement);
  });
}

PyObject* row(PyObject* self, void*) { return PyLong_FromUnsignedLong(comment_of(self).row); }
PyObject* column(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(comment_of(self).column);
}
// Builds a 2-tuple of unsigned longs, row then column. For example, row 3 and column 5 give (3,
// 5).
PyObject* coordinate(PyObject* self, void*) {
  const Comment& c = comment_of(self);
  return Py_BuildValue("(kk)", static_cast<unsigned long>(c.row),
                       static_cast<unsigned long>(c.column));
}

// Only author and text have setters. Their closure gives set_text the attribute name for its
// errors.
PyGetSetDef getset[] = {
    {"author", get_text<&Comment::author>, set_text<&Comment::author>, nullptr,
     const_cast<char*>("author")},
    {"text", get_text<&Comment::text>, set_text<&Comment::text>, nullptr,
     const_cast<char*>("text")},
    {"coordinate", coordinate, nullptr, nullptr, nullptr},
    {"row", row, nullptr, nullptr, nullptr},
    {"column", column, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

py::LazyType type(handle_class<Comment>({.name = "tabulon.Comment", .getset = getset}));

}  // namespace

PyTypeObject* comment_type() { return type.get(); }

PyObject* wrap_comment(CommentRef comment) {
  return wrap<Comment>(comment_type(), std::move(comment));
}

}  // namespace tabulon::binding
