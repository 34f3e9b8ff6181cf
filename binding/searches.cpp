/*
 * Turns each named search into a Query: a shape plus a scan closure that owns copies of its
 * arguments, calls the core search over the candidates and folds what it returns (a hit, hits,
 * texts or a failed Result) into one Outcome. One table row per search builds three PyMethodDefs
 * through Entry, which converts the Python arguments, makes the query and passes it to
 * run_on_sheet, run_on_readable_sheet or run_on_cells. methods() filters that table once per front
 * end and keeps the results for the process. to_python then turns an Outcome into None, a str, a
 * cell wrapper or a list, according to the shape, checking the error first.
 */
#include "binding/searches.hpp"

#include <tuple>
#include <type_traits>

#include "binding/call.hpp"

namespace tabulon::binding::searches {
namespace {

using search::Candidates;

// Maps hit indices back to their candidate cells in hit order, so hits {2, 0} give [cells[2],
// cells[0]]; each index must lie within cells, as none is checked here.
std::vector<CellRef> refs(Candidates cells, const search::Hits& hits) {
  std::vector<CellRef> out;
  out.reserve(hits.size());
  for (std::size_t i : hits) out.emplace_back(cells[i]);
  return out;
}

// The outcome of what a core search found: the cell, the cells or the texts; a search that
// failed (a bad pattern or reference) carries its error.
Outcome outcome_of(Candidates cells, const search::Hit& hit) {
  // An empty hit leaves cells empty, which to_python returns as None for Shape::One.
  Outcome o;
  if (hit) o.cells.emplace_back(cells[*hit]);
  return o;
}

Outcome outcome_of(Candidates cells, const search::Hits& hits) {
  Outcome o;
  o.cells = refs(cells, hits);
  return o;
}

// The candidates are not needed here because the texts are already values.
Outcome outcome_of(Candidates, std::vector<std::string>&& texts) {
  Outcome o;
  o.texts = std::move(texts);
  return o;
}

template <class R>
Outcome outcome_of(Candidates cells, Result<R>&& result) {
  // On failure only error is set; cells and texts stay empty, and to_python checks error before it
  // looks at the shape.
  if (!result) {
    Outcome o;
    o.error = result.error();
    return o;
  }
  // Unwraps the value and dispatches to the overload for R, so a Result<Hits> ends as a cell list.
  return outcome_of(cells, std::move(result.value()));
}

// The shape of a query's Python result, from what its core search finds.
template <class Found>
struct ShapeOf;
// The primary template is only declared, so a search whose result type is not listed here fails to
// compile.
template <>
struct ShapeOf<search::Hit> : std::integral_constant<Shape, Shape::One> {};
template <>
struct ShapeOf<search::Hits> : std::integral_constant<Shape, Shape::Many> {};
template <>
struct ShapeOf<std::vector<std::string>> : std::integral_constant<Shape, Shape::Texts> {};
// A fallible search takes the shape of its success type, e.g. Result<Hits> is Shape::Many.
template <class R>
struct ShapeOf<Result<R>> : ShapeOf<R> {};

// A query whose scan is `find(candidates)`, a core search with its arguments bound (owned
// by the closure: the converted arguments may only be views).
template <class Find>
Query query_of(Find find) {
  Query q;
  // The shape is fixed at compile time from what find returns when given Candidates, so a lambda
  // returning search::Hits gives Shape::Many.
  q.shape = ShapeOf<std::invoke_result_t<Find&, Candidates>>::value;
  // find is moved into the closure, so the std::string copies made by its callers outlive the
  // string_views the converters passed in.
  q.scan = [find = std::move(find)](Candidates cells) { return outcome_of(cells, find(cells)); };
  return q;
}

// value_only gives a Text query that reads the cell's text form; otherwise a One query returning
// the cell. Both set lookup so a sheet can answer with one find instead of a scan.
Query coords_query(Coordinate at, bool value_only) {
  Query q;
  if (value_only) {
    q.shape = Shape::Text;
    q.scan = [at](Candidates cells) {
      Outcome o;
      // No hit leaves text unset, which to_python returns as None; the value is read under the
      // cell's own field lock.
      if (search::Hit hit = search::find_cell_by_coords(at, cells)) {
        const Cell& cell = *cells[*hit];
        ReadGuard<FieldLock> read(cell.lock);
        o.text = text_form(cell.value);
      }
      return o;
    };
  } else {
    q = query_of([at](Candidates cells) { return search::find_cell_by_coords(at, cells); });
  }
  // Set after the branch because the assignment from query_of replaces q whole and would drop an
  // earlier lookup.
  q.lookup = at;
  return q;
}

// The text is copied into the closure because the caller's view may point into the Python
// argument, which the query can outlive.
template <auto Find>
Query text_query(std::string_view text) {
  return query_of([text = std::string(text)](Candidates cells) { return Find(text, cells); });
}

template <auto Find>
Query pair_query(std::string_view before, std::string_view after) {
  // Both patterns are copied and passed to Find in the order before, after.
  return query_of([b = std::string(before), e = std::string(after)](Candidates cells) { return Find(b, e, cells); });
}

// Named as the searches, so that each declaration row below names its query.
namespace query {

// The parameter types of these functions become the converted Python parameters, since Entry reads
// them from the function's type.
Query find_cell_by_coords(std::uint32_t row, std::uint16_t col) { return coords_query({row, col}, false); }
Query find_value_by_coords(std::uint32_t row, std::uint16_t col) { return coords_query({row, col}, true); }
Query find_cell_by_regex(std::string_view regex) { return text_query<search::find_cell_by_regex>(regex); }
Query find_cell_by_str(std::string_view value) { return text_query<search::find_cell_by_str>(value); }
Query find_cell_by_letter(std::string_view letter) { return text_query<search::find_cell_by_letter>(letter); }
Query find_cells_by_regex(std::string_view regex) { return text_query<search::find_cells_by_regex>(regex); }
Query find_cells_by_str(std::string_view value) { return text_query<search::find_cells_by_str>(value); }

Query find_cells_for_rows_by_regex(std::string_view regex, std::uint16_t col_stop) {
  return query_of([regex = std::string(regex), col_stop](Candidates cells) {
    return search::find_cells_for_rows_by_regex(regex, col_stop, cells);
  });
}

Query find_cells_for_cols_by_regex(std::string_view regex, std::uint32_t row_stop) {
  return query_of([regex = std::string(regex), row_stop](Candidates cells) {
    return search::find_cells_for_cols_by_regex(regex, row_stop, cells);
  });
}

Query find_cells_multi_regex(std::string_view before_regex, std::string_view after_regex) {
  return pair_query<search::find_cells_multi_regex>(before_regex, after_regex);
}
Query find_cells_between_regex(std::string_view before_regex, std::string_view after_regex) {
  return pair_query<search::find_cells_between_regex>(before_regex, after_regex);
}

Query find_cells_range_rows(std::uint32_t start, std::uint32_t end) {
  return query_of([start, end](Candidates cells) { return search::find_cells_range_rows(start, end, cells); });
}

Query find_cells_range_cols(std::uint16_t start, std::uint16_t end) {
  return query_of([start, end](Candidates cells) { return search::find_cells_range_cols(start, end, cells); });
}

Query find_values_by_col_rows(std::uint16_t col, std::vector<std::uint32_t> rows) {
  // The rows vector is moved into the closure and passed to the core search by reference on each
  // scan.
  return query_of([col, rows = std::move(rows)](Candidates cells) {
    return search::find_values_by_col_rows(col, rows, cells);
  });
}

Query find_values_by_row_cols(std::uint32_t row, std::vector<std::uint16_t> cols) {
  return query_of([row, cols = std::move(cols)](Candidates cells) {
    return search::find_values_by_row_cols(row, cols, cells);
  });
}

}  // namespace query

// ----- the front ends' entry points, made from a query function

PyObject* self_of(PyObject* self) { return self; }

// Args defaults to Make's parameter list as a tuple, which the partial specialisation unpacks into
// A....
template <auto Make, auto Run, class Args = typename py::call::detail::Function<decltype(Make)>::Args>
struct Entry;

template <auto Make, auto Run, class... A>
struct Entry<Make, Run, std::tuple<A...>> {
  // The bound method: self goes to Run unchanged, so the front end finds its own record.
  static PyObject* method(PyObject* self, A... args) {
    Query query = Make(std::move(args)...);
    return Run(self, query);
  }
  // The module function: its last parameter is the cell list, whose list object Run treats as the
  // candidates.
  static PyObject* function(A... args, py::call::List cells) {
    Query query = Make(std::move(args)...);
    return Run(cells.list, query);
  }
};

// Three ready entries for one search; on_sheet decides only whether Sheet's entry is kept.
struct Row {
  bool on_sheet;  // ReadableSheet and the module functions carry every search
  PyMethodDef sheet, readable_sheet, module;
};

// One declaration per search: its name (also its query function's), its own parameters
// (the module functions add `cells`), and whether Sheet carries it. The order here is the
// order of the methods and functions.
#define TABULON_SEARCH(name, params, on_sheet)                                                                \
  Row {                                                                                                      \
    on_sheet, py::call::method<#name "($self, " params ")", self_of, Entry<query::name, run_on_sheet>::method>(), \
        py::call::method<#name "($self, " params ")", self_of,                                               \
                         Entry<query::name, run_on_readable_sheet>::method>(),                               \
        py::call::function<#name "(" params ", cells)", Entry<query::name, run_on_cells>::function>()        \
  }

const std::vector<Row>& rows() {
  // Built once on first call; the macro writes each doc signature, e.g. "find_cell_by_regex($self,
  // regex)" for the sheets and "find_cell_by_regex(regex, cells)" for the module.
  static const std::vector<Row> table = {
      TABULON_SEARCH(find_cell_by_coords, "row, col", false),
      TABULON_SEARCH(find_value_by_coords, "row, col", true),
      TABULON_SEARCH(find_cell_by_regex, "regex", true),
      TABULON_SEARCH(find_cell_by_str, "value", true),
      TABULON_SEARCH(find_cell_by_letter, "letter", true),
      TABULON_SEARCH(find_cells_by_regex, "regex", true),
      TABULON_SEARCH(find_cells_by_str, "value", true),
      TABULON_SEARCH(find_cells_for_rows_by_regex, "regex, col_stop", true),
      TABULON_SEARCH(find_cells_for_cols_by_regex, "regex, row_stop", true),
      TABULON_SEARCH(find_cells_multi_regex, "before_regex, after_regex", true),
      TABULON_SEARCH(find_cells_between_regex, "before_regex, after_regex", true),
      TABULON_SEARCH(find_cells_range_rows, "start_row, end_row", true),
      TABULON_SEARCH(find_cells_range_cols, "start_col, end_col", true),
      TABULON_SEARCH(find_values_by_col_rows, "col, rows", false),
      TABULON_SEARCH(find_values_by_row_cols, "row, cols", false),
  };
  return table;
}

#undef TABULON_SEARCH

// Sheet skips the three rows whose on_sheet is false, so of the fifteen rows it gets twelve; the
// other two front ends take all fifteen, in table order.
std::vector<PyMethodDef> front_methods(Front front) {
  std::vector<PyMethodDef> out;
  for (const Row& row : rows()) {
    switch (front) {
      case Front::Sheet:
        if (row.on_sheet) out.push_back(row.sheet);
        break;
      case Front::ReadableSheet:
        out.push_back(row.readable_sheet);
        break;
      case Front::Module:
        out.push_back(row.module);
        break;
    }
  }
  return out;
}

}  // namespace

// Indexed by Front's underlying value, so the array must follow the enum's order Sheet,
// ReadableSheet, Module; no sentinel entry is added here.
std::span<const PyMethodDef> methods(Front front) {
  static const std::vector<PyMethodDef> tables[] = {front_methods(Front::Sheet), front_methods(Front::ReadableSheet),
                                                    front_methods(Front::Module)};
  return tables[static_cast<std::size_t>(front)];
}

// A null found gives an empty outcome, which to_python returns as None for both One and Text.
Outcome lookup_outcome(const Query& query, Cell* found) {
  Outcome o;
  if (found == nullptr) return o;
  if (query.shape == Shape::Text) {
    ReadGuard<FieldLock> read(found->lock);
    o.text = text_form(found->value);
  } else {
    o.cells.emplace_back(found);
  }
  return o;
}

PyObject* raise(const Error& error) {
  // InvalidReference maps to ValueError; every other kind becomes RuntimeError.
  PyObject* type = error.kind == ErrorKind::InvalidReference ? PyExc_ValueError : PyExc_RuntimeError;
  PyErr_SetString(type, error.message.c_str());
  return nullptr;
}

PyObject* to_python(Shape shape, Outcome&& outcome, PyObject* (*wrap_cell)(CellRef)) {
  if (outcome.error) return raise(*outcome.error);
  switch (shape) {
    case Shape::One:
      // Only the first cell is wrapped; One outcomes hold at most one.
      return outcome.cells.empty() ? py::new_none() : wrap_cell(std::move(outcome.cells[0]));
    case Shape::Text:
      return outcome.text ? py::new_str(*outcome.text) : py::new_none();
    case Shape::Many: {
      // The list is sized up front and each slot filled by PyList_SET_ITEM, which takes over the
      // item's reference; an early return lets the Ref drop the partly filled list.
      py::Ref list = py::Ref::steal(PyList_New(static_cast<Py_ssize_t>(outcome.cells.size())));
      if (!list) return nullptr;
      for (std::size_t i = 0; i < outcome.cells.size(); ++i) {
        PyObject* item = wrap_cell(std::move(outcome.cells[i]));
        if (item == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
      }
      return list.release();
    }
    case Shape::Texts: {
      py::Ref list = py::Ref::steal(PyList_New(static_cast<Py_ssize_t>(outcome.texts.size())));
      if (!list) return nullptr;
      for (std::size_t i = 0; i < outcome.texts.size(); ++i) {
        PyObject* item = py::new_str(outcome.texts[i]);
        if (item == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
      }
      return list.release();
    }
  }
  return nullptr;
}

}  // namespace tabulon::binding::searches
