#pragma once
// The flat intake of a module search's `cells` list: plain dicts whose six fields hold values
// of the exact built-in kinds (and ReadableCell views) are taken in without running any
// Python code, so nothing can change or free what is read while it is read. The worker pool,
// the calling thread among it, takes the list a stretch at a time: it finds each dict's six
// values (dict iteration, no references taken), reads them and makes the records in a
// CellBatch, while the calling thread holds the GIL. Only the hits are copied out of the
// batch into records of their own.
//
// Why the workers may read the dicts and values: they read only immutable data of objects of
// exact built-in types (a dict's entries, a plain-ASCII str's bytes, a small int's digit, a
// float, a naive datetime's fields), through header macros that read memory and call
// nothing, and through PyDict_Next, which in CPython 3.10 to 3.13 reads the dict's entries
// and nothing else: it allocates nothing, changes no reference count and uses no thread
// state. Whatever needs more (a str without cached UTF-8, a large int) is left to the
// calling thread. The objects cannot change or go away meanwhile: the caller's list holds
// the dicts, which hold the values, and only Python code could change either. None runs:
// the calling thread holds the GIL throughout and calls no Python code (no signal handlers
// either: a SIGINT is only noted, and the intake then drops its work and starts again after
// the handler), and other Python threads wait for the GIL.

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "binding/py.hpp"
#include "binding/readable/intake_fields.hpp"
#include "core/cell_batch.hpp"

namespace tabulon::binding::intake {

// The cell fields in the order intake reads them: row, column, value, formula, data_type,
// style_id.
inline constexpr std::size_t kCellFieldCount = 6;
// The interned name of cell field `i` (borrowed); nullptr with the error set.
PyObject* cell_field_name(std::size_t i);

// Reads `object` when it is of an exact built-in kind: None, bool, an int within 64 bits, a
// float, a str, a naive datetime (when `datetimes`). Runs no Python code. False for
// anything else, with no error set, except when a str has no UTF-8 form (its error is set).
bool read_builtin_scalar(PyObject* object, Field& out, bool datetimes);
// Any str, as a view of its UTF-8 bytes (cached in the str); false with the error set.
bool read_text(PyObject* str, Field& out);

// A module search's candidates. Sized without zeroing: the intake writes every slot it keeps,
// and a million pointers zeroed first cost a pass of their own.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using CandidateList = std::vector<Cell*, UninitializedAllocator<Cell*>>;

// What the flat intake took: the list's leading elements that are views or flat dicts.
struct FlatCells {
  CellBatch batch;                // the dicts' records
  CandidateList candidates;       // in list order
  std::size_t taken = 0;          // elements taken, a prefix of the list
  std::size_t views = 0;          // views among them (their records are not held here)
};

// Takes in the list's leading flat elements, up to the first element that is neither (or
// the end). nullopt, with the exception set, when a SIGINT handler raised.
std::optional<FlatCells> take_flat_prefix(PyObject* list, PyTypeObject* view);

}  // namespace tabulon::binding::intake
