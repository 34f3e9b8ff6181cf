/*
 * Three module-level Python functions, each a plain C++ function with typed arguments that returns
 * a string. py::call::function turns each one, together with its text signature and docstring,
 * into a PyMethodDef that the header exports.
 */
#include "binding/module_functions.hpp"

#include "binding/call.hpp"
#include "core/letters.hpp"

namespace tabulon::binding {
namespace {

// The same build-time text that module.cpp sets as the module's __version__.
std::string version() { return TABULON_VERSION; }  // from pyproject.toml, through CMake

// The column number reaches column_letters only after conversion to an unsigned 16-bit integer.
std::string column_number_to_letter(std::uint16_t col) { return column_letters(col); }

std::string get_letter_coordinate(std::uint32_t row, std::uint16_t col) { return cell_letter(row, col); }

}  // namespace

PyMethodDef version_def = py::call::function<"version()", version,
                                             "Returns the version of the underlying dornik library.\n"
                                             "\n"
                                             "Returns\n"
                                             "-------\n"
                                             "version : str\n"
                                             "  The version of the underlying dornik library.\n">();

PyMethodDef column_number_to_letter_def =
    py::call::function<"column_number_to_letter(col)", column_number_to_letter,
                       "Преобразование номера колонки в букву.">();

PyMethodDef get_letter_coordinate_def =
    py::call::function<"get_letter_coordinate(row, col)", get_letter_coordinate,
                       "Преобразование номера колонки в координату.">();

}  // namespace tabulon::binding
