#pragma once
// Taking in arbitrary Python objects as cell and sheet records: dicts are read by item,
// anything else by attribute. Runs with the GIL held, before any search work; the first
// failure aborts the whole call with its Python exception set and nothing built.

#include <optional>
#include <vector>

#include "binding/py.hpp"
#include "binding/readable/flat_intake.hpp"
#include "binding/readable/view_watch.hpp"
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
// records; the leading plain dicts of built-in values go through the flat intake (into
// `flat`), and from the first other element on, elements are taken in as new records, which
// `made` owns. Taking those in runs Python code that may change the list: `elements`, a
// snapshot of the list's rest taken first, is what counts, and it holds the views there.
// The views read before it are not held: `watch` keeps their records (view_watch.hpp).
struct TakenCells {
  std::optional<ViewWatch> watch;  // first in, last out
  py::Ref elements;
  FlatCells flat;
  std::vector<CellRef> made;
  CandidateList candidates;

  std::size_t records_made() const noexcept { return flat.batch.size() + made.size(); }
  // A hit as the result may keep it past the call: a flat record is copied out.
  CellRef outliving(CellRef hit) const { return flat.batch.outliving(std::move(hit)); }
  // Drops the records (not `elements`), and what the watch kept: needs no GIL. The search
  // must be done with the candidates.
  void drop_records() noexcept {
    candidates = {};
    flat = {};
    made = {};
    if (watch) watch->end();
  }
};
// Fails, too, when a signal handler raises (every ~50 ms, the handlers have their turn).
bool take_cell_list(PyObject* list, TakenCells& out);

}  // namespace tabulon::binding::intake
