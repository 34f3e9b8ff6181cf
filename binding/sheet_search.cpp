// How Sheet runs a search: with the GIL kept, under the sheet's read lock, returning Cell
// handles on the very records it searched.

#include "binding/handle.hpp"
#include "binding/searches.hpp"
#include "binding/signals.hpp"
#include "binding/classes.hpp"

namespace tabulon::binding {

PyObject* searches::run_on_sheet(PyObject* self, Query& query) {
  const Sheet& sheet = *record_of<Sheet>(self);
  std::optional<Outcome> outcome = signals::with_gil([&] {
    ReadGuard<CollectionLock> read(sheet.lock);
    return query.lookup ? lookup_outcome(query, sheet.cells.find(*query.lookup))
                        : query.scan({sheet.cells.row_major(), search::Access::Locked});
  });
  if (!outcome) return nullptr;
  return to_python(query.shape, std::move(*outcome), wrap_cell);
}

}  // namespace tabulon::binding
