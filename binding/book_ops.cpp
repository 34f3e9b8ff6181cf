#include "binding/book_ops.hpp"

#include <algorithm>
#include <new>

#include "binding/handle.hpp"
#include "binding/signals.hpp"
#include "binding/classes.hpp"
#include "core/json_writer.hpp"

namespace tabulon::binding::book_ops {

PyObject* sheets(Book& book) {
  return py::guard([&] {
    std::vector<SheetRef> list;
    {
      ReadGuard<CollectionLock> read(book.lock);
      list = book.sheets;
    }
    return wrap_list<Sheet>(sheet_type(), list);
  });
}

PyObject* add_sheet(Book& book, std::string_view name, std::string_view sheet_state) {
  return wrap_sheet(tabulon::add_sheet(book, std::string(name), std::string(sheet_state)));
}

PyObject* copy_sheet(Book& book, SheetRef sheet) { return wrap_sheet(copy_sheet_into(book, sheet)); }

PyObject* get_sheet_index(Book& book, std::int32_t idx) {
  SheetRef sheet = sheet_at(book, idx);
  return sheet ? wrap_sheet(std::move(sheet)) : py::new_none();
}

PyObject* get_sheet_name(Book& book, std::string_view name) {
  SheetRef sheet = sheet_named(book, name);
  return sheet ? wrap_sheet(std::move(sheet)) : py::new_none();
}

std::size_t sheet_count(const Book& book) {
  ReadGuard<CollectionLock> read(book.lock);
  return book.sheets.size();
}

namespace {

// The writer's sink: a compact ASCII str, grown in place (a large realloc remaps rather than
// copies) and cut to length at the end. Most documents are pure ASCII and come out without a
// second buffer, a copy or a decoding pass; one with non-ASCII text is decoded from the
// bytes into a new str. Needs the GIL, as the writer runs with it held.
class StrSink final : public JsonSink {
 public:
  // The document as a new str, or nullptr with an exception set.
  PyObject* finish() {
    const auto size = static_cast<Py_ssize_t>(this->size());
    if (!text_) return PyUnicode_New(0, 127);
    if (!ascii()) return PyUnicode_DecodeUTF8(data(), size, "strict");
    if (!resize(size)) return nullptr;
    return text_.release();
  }

 private:
  void grow(std::size_t more) override {
    const std::size_t size = this->size();
    const std::size_t capacity = std::max({capacity_ * 2, size + more, std::size_t{1} << 16});
    if (capacity > static_cast<std::size_t>(PY_SSIZE_T_MAX)) throw std::bad_alloc();
    if (!text_) {
      text_ = py::Ref::steal(PyUnicode_New(static_cast<Py_ssize_t>(capacity), 127));
      if (!text_) throw py::PythonErrorSet{};
    } else if (!resize(static_cast<Py_ssize_t>(capacity))) {
      throw py::PythonErrorSet{};
    }
    capacity_ = capacity;
    rebase(data(), size, capacity);
  }

  // On failure the old object stays valid and owned.
  bool resize(Py_ssize_t length) {
    PyObject* object = text_.get();
    if (PyUnicode_Resize(&object, length) < 0) return false;
    text_.release();
    text_ = py::Ref::steal(object);
    return true;
  }

  char* data() const noexcept { return static_cast<char*>(PyUnicode_DATA(text_.get())); }

  py::Ref text_;
  std::size_t capacity_ = 0;
};

// The document text, or nullptr with an exception set.
PyObject* document(const Book& book) {
  std::optional<py::Ref> text = signals::with_gil([&] {
    StrSink out;
    write_document(book, out);
    return py::Ref::steal(out.finish());
  });
  return text ? text->release() : nullptr;
}

}  // namespace

PyObject* to_json(Book& book) { return document(book); }

PyObject* to_dict(Book& book) {
  py::Ref text = py::Ref::steal(document(book));
  if (!text) return nullptr;
  py::Ref json = py::Ref::steal(PyImport_ImportModule("json"));
  if (!json) return nullptr;
  py::Ref loads = py::Ref::steal(PyObject_GetAttrString(json.get(), "loads"));
  if (!loads) return nullptr;
  return PyObject_CallOneArg(loads.get(), text.get());
}

}  // namespace tabulon::binding::book_ops
