#pragma once
// Taking in arbitrary Python objects as cell and sheet records: dicts are read by item,
// anything else by attribute. Runs with the GIL held, before any search work; the first
// failure aborts the whole call with its Python exception set and nothing built.

#include <vector>

#include "binding/py.hpp"
#include "binding/signals.hpp"
#include "core/cell.hpp"
#include "core/sheet.hpp"

namespace tabulon::binding::intake {

// A new cell record from the six fields row, column, value, formula, data_type, style_id.
CellRef take_cell(PyObject* object);

// A new sheet record from name, sheet_state, merge_cells and cells. Long lists give the
// pending signal handlers their turn through `handlers`.
SheetRef take_sheet(PyObject* object, signals::Handlers& handlers);

// The candidates of a module search, in list order. ReadableCell views give their own
// records, other elements are taken in as new records, which `made` owns. `elements`, a
// snapshot of the list taken first, holds every view, so each searched record stays alive
// until the search is done with it, whatever the list or other threads do meanwhile; taking
// elements in runs Python code that may change the list, and the snapshot is what counts.
struct TakenCells {
  py::Ref elements;
  std::vector<CellRef> made;
  std::vector<Cell*> candidates;
};
// Fails, too, when a signal handler raises (every ~50 ms, the handlers have their turn).
bool take_cell_list(PyObject* list, TakenCells& out);

}  // namespace tabulon::binding::intake
