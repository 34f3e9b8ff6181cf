#pragma once
// The book operations, shared by Book and by Service (which offers them under underscore
// names). Each class declares its own rows, so errors name the method that was called.

#include <cstdint>
#include <optional>
#include <string_view>

#include "binding/py.hpp"
#include "core/book.hpp"

namespace tabulon::binding::book_ops {

PyObject* sheets(Book& book);
PyObject* add_sheet(Book& book, std::string_view name, std::string_view sheet_state);
PyObject* copy_sheet(Book& book, SheetRef sheet);
PyObject* get_sheet_index(Book& book, std::int32_t idx);
PyObject* get_sheet_name(Book& book, std::string_view name);
std::size_t sheet_count(const Book& book);
// The document as a str, and as Python objects through json.loads.
PyObject* to_json(Book& book);
PyObject* to_dict(Book& book);

}  // namespace tabulon::binding::book_ops
