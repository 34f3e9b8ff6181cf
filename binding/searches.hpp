#pragma once
// The searches as the three front ends see them (Sheet, ReadableSheet and the readable
// module functions): one declaration per search in searches.cpp makes every front end's
// entry point, and an outcome becomes Python objects here. The front ends differ only in
// how they run a query (run_on_*).

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "binding/py.hpp"
#include "core/cell.hpp"
#include "core/result.hpp"
#include "core/search.hpp"

namespace tabulon::binding::searches {

enum class Shape { One, Many, Text, Texts };

struct Outcome {
  std::optional<Error> error;
  std::vector<CellRef> cells;       // One: at most one entry
  std::optional<std::string> text;  // Text
  std::vector<std::string> texts;   // Texts
};

struct Query {
  Shape shape;
  // Runs over candidates. Takes references to the hits while the candidates are alive.
  std::function<Outcome(search::Candidates)> scan;
  // Set for the coordinate searches, which a sheet answers with one lookup.
  std::optional<Coordinate> lookup;
};

// A search's own methods and functions (the front ends add their other members). Made from
// one declaration per search, in searches.cpp.
enum class Front { Sheet, ReadableSheet, Module };
std::span<const PyMethodDef> methods(Front front);

// How each front end runs a query: where the candidates come from, whether the GIL is
// released, and which cell class wraps the hits. `cells` is the module function's list.
PyObject* run_on_sheet(PyObject* self, Query& query);
PyObject* run_on_readable_sheet(PyObject* self, Query& query);
PyObject* run_on_cells(PyObject* cells, Query& query);

// The outcome of a coordinate lookup in a sheet's cell store (the caller holds its lock).
Outcome lookup_outcome(const Query& query, Cell* found);

// Python result of an outcome; raises its error (RuntimeError for a pattern, ValueError
// for a reference).
PyObject* to_python(Shape shape, Outcome&& outcome, PyObject* (*wrap_cell)(CellRef));

// Sets the Python exception of a core error and returns nullptr.
PyObject* raise(const Error& error);

}  // namespace tabulon::binding::searches
