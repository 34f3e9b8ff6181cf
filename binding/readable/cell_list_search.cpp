// How the module's find_* functions run a search: take in the `cells` list with the GIL
// held, search it without the GIL, wrap the hits as ReadableCell views.

#include "binding/readable/intake.hpp"
#include "binding/readable/classes.hpp"
#include "binding/searches.hpp"
#include "binding/signals.hpp"

namespace tabulon::binding {

PyObject* searches::run_on_cells(PyObject* cells, Query& query) {
  intake::TakenCells taken;
  if (!intake::take_cell_list(cells, taken)) return nullptr;
  std::optional<Outcome> outcome = signals::without_gil([&] {
    Outcome found = query.scan({taken.candidates, search::Access::Frozen});
    for (CellRef& hit : found.cells) hit = taken.outliving(std::move(hit));
    return found;
  });
  // A million records take milliseconds to drop, which other threads need not wait for; a
  // few are dropped sooner than the GIL is let go and taken back.
  if (taken.records_made() < 65536) taken.drop_records();
  else py::without_gil([&] { taken.drop_records(); });
  if (!outcome) return nullptr;
  return to_python(query.shape, std::move(*outcome), wrap_readable_cell);
}

}  // namespace tabulon::binding
