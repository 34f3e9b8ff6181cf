/*
 * Lists the Python types and module-level functions of two modules: the main one and the readable
 * one. Each table is a function-local static, built on its first call and kept, so the pointers
 * handed out stay valid. The function tables end with the null PyMethodDef entry that Python
 * needs.
 */
#include "binding/registry.hpp"

#include <vector>

#include "binding/module_functions.hpp"
#include "binding/readable/classes.hpp"
#include "binding/searches.hpp"
#include "binding/classes.hpp"

namespace tabulon::binding {

std::span<const TypeGetter> main_types() {
  static const TypeGetter types[] = {service_type, book_type, sheet_type, cell_type, comment_type};
  return types;
}

PyMethodDef* main_functions() {
  static PyMethodDef table[] = {
      version_def,
      column_number_to_letter_def,
      get_letter_coordinate_def,
      {nullptr, nullptr, 0, nullptr},
  };
  return table;
}

std::span<const TypeGetter> readable_types() {
  static const TypeGetter types[] = {finder_type, readable_sheet_type, readable_cell_type};
  return types;
}

PyMethodDef* readable_functions() {
  // Built on first call rather than at load, because it copies the search methods table from
  // another file.
  static std::vector<PyMethodDef> table = [] {
    std::vector<PyMethodDef> t{create_finder_def};
    for (const PyMethodDef& def : searches::methods(searches::Front::Module)) t.push_back(def);
    t.push_back({nullptr, nullptr, 0, nullptr});
    return t;
  }();
  return table.data();
}

}  // namespace tabulon::binding
