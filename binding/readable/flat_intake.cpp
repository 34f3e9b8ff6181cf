#include "binding/readable/flat_intake.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "binding/handle.hpp"
#include "binding/signals.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"

namespace tabulon::binding::intake {
namespace {

constexpr const char* kCellFieldNames[kCellFieldCount] = {"row",     "column",    "value",
                                                          "formula", "data_type", "style_id"};
PyObject* g_cell_field_names[kCellFieldCount] = {};

// Elements one task of the pool takes.
constexpr std::size_t kStretch = 2048;

Field::When when_of(const py::DateTimeFields& t) {
  return {static_cast<std::int16_t>(t.year),   static_cast<std::uint8_t>(t.month),
          static_cast<std::uint8_t>(t.day),    static_cast<std::uint8_t>(t.hour),
          static_cast<std::uint8_t>(t.minute), static_cast<std::uint8_t>(t.second),
          static_cast<std::uint32_t>(t.microsecond)};
}

// Which cell field an exact str key names, or -1. Literal keys are the interned names
// themselves; keys made at run time (json.loads) are compared by their bytes.
int field_index(PyObject* key) {
  for (std::size_t i = 0; i < kCellFieldCount; ++i) {
    if (key == g_cell_field_names[i]) return static_cast<int>(i);
  }
  if (!PyUnicode_IS_ASCII(key)) return -1;
  const std::string_view text(static_cast<const char*>(PyUnicode_DATA(key)),
                              static_cast<std::size_t>(PyUnicode_GET_LENGTH(key)));
  for (std::size_t i = 0; i < kCellFieldCount; ++i) {
    if (text == kCellFieldNames[i]) return static_cast<int>(i);
  }
  return -1;
}

// A plain dict holding the six fields under exact str keys: its fields, in field order.
// False, with no error set, for anything else (the general intake takes it). Out of line:
// inlined into the scan below it made the scan about twice as slow (1M dicts: ~100 ms
// against ~53 ms), the loop's state spilling around it.
[[gnu::noinline]] bool find_fields(PyObject* object, PyObject* (&found)[kCellFieldCount]) {
  if (!PyDict_CheckExact(object)) return false;
  // Keys are distinct, so six that name fields name each field once; a dict of six keys has
  // no others to look at then.
  const Py_ssize_t keys = PyDict_GET_SIZE(object);
  std::size_t seen = 0;
  Py_ssize_t position = 0;
  PyObject *key, *item;
  for (std::size_t at = 0; PyDict_Next(object, &position, &key, &item); ++at) {
    // Most dicts are written in field order, with the literal (interned) names as keys.
    std::size_t i = at;
    if (at >= kCellFieldCount || key != g_cell_field_names[at]) {
      if (!PyUnicode_CheckExact(key)) return false;
      const int named = field_index(key);
      if (named < 0) continue;
      i = static_cast<std::size_t>(named);
    }
    found[i] = item;
    if (++seen == kCellFieldCount && keys == static_cast<Py_ssize_t>(kCellFieldCount)) return true;
  }
  return seen == kCellFieldCount;
}

// The last kinds both readers take, the same way: an exact float, a naive datetime.
[[gnu::always_inline]] inline bool read_float_or_datetime(PyObject* object, Field& out, bool datetimes) {
  if (PyFloat_CheckExact(object)) {
    out.kind = Field::Kind::Float;
    out.number = PyFloat_AS_DOUBLE(object);
    return true;
  }
  py::DateTimeFields when;
  if (datetimes && py::exact_naive_datetime(object, when)) {
    out.kind = Field::Kind::DateTime;
    out.when = when_of(when);
    return true;
  }
  return false;
}

// What a worker reads of a field without the GIL: only immutable data of objects of exact
// built-in types, through macros that read memory and call nothing (see the header). False
// for anything that needs more (a str that is not plain ASCII needs its UTF-8 made, a large
// int its digits read by the interpreter, other types their own code): the calling thread
// reads that cell instead.
[[gnu::always_inline]] inline bool read_scalar_on_worker(PyObject* object, Field& out, bool datetimes) {
  if (object == Py_None) {
    out.kind = Field::Kind::None;
    return true;
  }
  if (object == Py_True || object == Py_False) {
    out.kind = Field::Kind::Bool;
    out.boolean = object == Py_True;
    return true;
  }
  PyTypeObject* type = Py_TYPE(object);
  if (type == &PyUnicode_Type) {
    if (!PyUnicode_IS_COMPACT_ASCII(object)) return false;
    out = Field::text({static_cast<const char*>(PyUnicode_DATA(object)),
                       static_cast<std::size_t>(PyUnicode_GET_LENGTH(object))});
    return true;
  }
  if (type == &PyLong_Type) {
    auto* number = reinterpret_cast<PyLongObject*>(object);
#if PY_VERSION_HEX >= 0x030C0000
    if (!PyUnstable_Long_IsCompact(number)) return false;
    out.integer = PyUnstable_Long_CompactValue(number);
#else
    const Py_ssize_t digits = Py_SIZE(object);  // negative for negative numbers
    if (digits < -1 || digits > 1) return false;
    // A zero may have no digit at all.
    out.integer = digits == 0 ? 0 : static_cast<long long>(digits) * static_cast<long long>(number->ob_digit[0]);
#endif
    out.kind = Field::Kind::Int;
    return true;
  }
  return read_float_or_datetime(object, out, datetimes);
}

using FieldReader = bool (*)(PyObject*, Field&, bool);

// Makes a record from a dict's fields as `read` gives them. False, with the record left as
// it was, when a field cannot be read so.
template <FieldReader read>
bool make_cell(PyObject* const (&found)[kCellFieldCount], bool datetimes, Cell& cell) {
  Field row, column;
  CellFields fields;
  if (!read(found[0], row, datetimes) || !read(found[1], column, datetimes) ||
      !read(found[2], fields.value, datetimes) || !read(found[3], fields.formula, datetimes) ||
      !read(found[4], fields.data_type, datetimes) || !read(found[5], fields.style, datetimes)) {
    return false;
  }
  cell.row = row_of(row);
  cell.column = column_of(column);
  fill_cell(cell, fields);
  return true;
}

// The dicts are scattered over the heap, and reading them waits on memory more than it
// computes: the objects a few elements ahead, and their key tables a few more, are fetched
// meanwhile. (A prefetch never faults, whatever it is given.)
constexpr std::size_t kObjectsAhead = 32;
constexpr std::size_t kKeysAhead = 16;
constexpr std::size_t kFieldsAhead = 8;
// GCC 12 drops __builtin_prefetch from this loop at -O1 and above; an asm statement stays.
inline void prefetch(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
  __builtin_prefetch(address);
#endif
}
inline void prefetch_ahead(PyObject* const* elements, std::size_t i, std::size_t end) {
  if (i + kObjectsAhead < end) prefetch(elements[i + kObjectsAhead]);
  if (i + kKeysAhead < end) {
    PyObject* ahead = elements[i + kKeysAhead];
    if (PyDict_CheckExact(ahead)) {
      const char* keys = reinterpret_cast<const char*>(reinterpret_cast<PyDictObject*>(ahead)->ma_keys);
      // A six-key dict's key table is 208 bytes on 3.11 to 3.13, its entries at the end: five
      // lines hold it however it is aligned (and most of 3.10's 296).
      for (int line = 0; line < 5; ++line) prefetch(keys + 64 * line);
    }
  }
}

// How an element was taken.
enum class Taken : std::uint8_t {
  OnWorker,   // a dict whose record a worker made
  ForCaller,  // a dict whose record is left to the calling thread (see read_scalar_on_worker)
  View,       // a view: its own record is the candidate, its slot's record goes unused
};

// One stretch of the list, as its task left it: records are placed in the slots
// [begin, placed_end), and `stop` is its first element that is neither a view nor a flat
// dict (or its end). A stop of the call (Ctrl-C) may skip a stretch: `ran` stays false.
struct Stretch {
  std::size_t begin = 0, placed_end = 0, stop = 0;
  bool ran = false;
};

// The pass over the list. Every element gets the batch slot of its own index, so that the
// stretches can be taken at once, each on its own: a task reads each element of its stretch,
// a view's record pointer or a dict's six fields (PyDict_Next, see the header), and makes
// the dict's record where read_scalar_on_worker can. The stretches past the first element
// that is neither are left, or dropped later (`drop_from`).
class Pass {
 public:
  Pass(PyObject* list, PyTypeObject* view, bool datetimes, FlatCells& out)
      : elements_(reinterpret_cast<PyListObject*>(list)->ob_item),
        n_(static_cast<std::size_t>(PyList_GET_SIZE(list))),
        view_(view),
        datetimes_(datetimes),
        out_(out),
        taken_(n_),
        stretches_((n_ + kStretch - 1) / kStretch),
        first_stop_(n_) {
    for (std::size_t s = 0; s < stretches_.size(); ++s) {
      stretches_[s].begin = stretches_[s].placed_end = stretches_[s].stop = s * n_ / stretches_.size();
    }
  }
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;
  // Records placed and not taken on by the batch (an exception, a stop) are destroyed.
  ~Pass() { drop_from(out_.batch.size()); }

  // Takes the flat prefix into `out`: the batch takes on its records, `taken` says how far
  // it reaches. Leaves `out` empty when stopped.
  void run() {
    parallel::for_each_stretch(n_, stretches_.size(),
                               [this](std::size_t s, std::size_t begin, std::size_t end) { take(stretches_[s], begin, end); });
    std::size_t stop = first_stop_.load(std::memory_order_relaxed);
    for (const Stretch& stretch : stretches_) {
      // Stopped: none is taken, and the caller starts again after the signal's handler.
      if (!stretch.ran && stretch.begin < stop) stop = 0;
    }
    stop = make_the_rest(stop);
    drop_from(stop);
    out_.batch.take_on(stop);
    out_.candidates.resize(stop);
    out_.taken = stop;
  }

 private:
  // One task's stretch. Runs again from its start when the pool fell back to this thread.
  void take(Stretch& stretch, std::size_t begin, std::size_t end) {
    unplace(begin, stretch.placed_end);
    stretch.placed_end = begin;
    // Each element is looked at kFieldsAhead elements before its record is made, so that
    // the values its fields name are fetched meanwhile.
    Found ahead[kFieldsAhead]{};  // zeroed: a view's entry is copied with fields it never set
    for (std::size_t j = begin; j < std::min(end, begin + kFieldsAhead); ++j) find(j, ahead[j % kFieldsAhead]);
    std::size_t i = begin;
    for (; i != end && i < first_stop_.load(std::memory_order_relaxed); ++i) {
      prefetch_ahead(elements_, i, end);
      const Found found = ahead[i % kFieldsAhead];
      if (i + kFieldsAhead < end) find(i + kFieldsAhead, ahead[i % kFieldsAhead]);
      if (found.kind == Found::Kind::Other) break;
      Cell& cell = CellBatch::place(out_.batch.slot(i), Coordinate{0, 0});
      stretch.placed_end = i + 1;
      if (found.kind == Found::Kind::View) {
        out_.candidates[i] = record_of<Cell>(elements_[i]).get();
        taken_[i] = Taken::View;
      } else {
        out_.candidates[i] = &cell;
        taken_[i] = make_cell<read_scalar_on_worker>(found.fields, datetimes_, cell) ? Taken::OnWorker : Taken::ForCaller;
      }
    }
    stretch.stop = i;
    stretch.ran = true;
    if (i == end) return;
    std::size_t seen = first_stop_.load(std::memory_order_relaxed);
    while (i < seen && !first_stop_.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
    }
  }

  // What the pass found at an element.
  struct Found {
    enum class Kind : std::uint8_t { Dict, View, Other } kind;
    PyObject* fields[kCellFieldCount];
  };
  void find(std::size_t i, Found& found) const {
    PyObject* element = elements_[i];
    if (Py_TYPE(element) == view_) {
      found.kind = Found::Kind::View;
    } else if (find_fields(element, found.fields)) {
      found.kind = Found::Kind::Dict;
      prefetch(found.fields[0]);  // row
      prefetch(found.fields[2]);  // value
      prefetch(found.fields[4]);  // data_type
    } else {
      found.kind = Found::Kind::Other;
    }
  }

  // Makes the records left to this thread, which holds the GIL, in list order, and counts
  // the views; the new stop, which is earlier when a dict is not flat after all.
  std::size_t make_the_rest(std::size_t stop) {
    for (std::size_t i = 0; i < stop; ++i) {
      if (taken_[i] == Taken::View) ++out_.views;
      if (taken_[i] != Taken::ForCaller) continue;
      PyObject* fields[kCellFieldCount];
      if (!find_fields(elements_[i], fields) ||
          !make_cell<read_builtin_scalar>(fields, datetimes_, out_.batch[i])) {
        PyErr_Clear();  // a str without UTF-8: the general intake raises it in its turn
        return i;
      }
    }
    return stop;
  }

  // Destroys the records placed in slots from `from` on.
  void drop_from(std::size_t from) noexcept {
    for (Stretch& stretch : stretches_) {
      unplace(std::max(from, stretch.begin), stretch.placed_end);
      stretch.placed_end = std::min(stretch.placed_end, std::max(from, stretch.begin));
    }
  }
  void unplace(std::size_t from, std::size_t to) noexcept {
    for (std::size_t i = from; i < to; ++i) CellBatch::unplace(out_.batch.slot(i));
  }

  PyObject* const* elements_;
  std::size_t n_;
  PyTypeObject* view_;
  bool datetimes_;
  FlatCells& out_;
  std::vector<Taken> taken_;
  std::vector<Stretch> stretches_;
  std::atomic<std::size_t> first_stop_;  // the earliest stop any task found
};

FlatCells take_prefix(PyObject* list, PyTypeObject* view, bool datetimes) {
  FlatCells out;
  const std::size_t listed = static_cast<std::size_t>(PyList_GET_SIZE(list));
  // A list that starts with anything else takes none of the setup below.
  PyObject* first_fields[kCellFieldCount];
  if (listed == 0 || (Py_TYPE(PyList_GET_ITEM(list, 0)) != view && !find_fields(PyList_GET_ITEM(list, 0), first_fields))) {
    return out;
  }
  out.batch = CellBatch(listed);
  out.candidates.resize(listed);
  Pass(list, view, datetimes, out).run();
  return out;
}

}  // namespace

PyObject* cell_field_name(std::size_t i) { return py::kept_name(kCellFieldNames[i], &g_cell_field_names[i]); }

bool read_text(PyObject* str, Field& out) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (data == nullptr) return false;
  out = Field::text(std::string_view(data, static_cast<std::size_t>(size)));
  return true;
}

bool read_builtin_scalar(PyObject* object, Field& out, bool datetimes) {
  if (object == Py_None) {
    out.kind = Field::Kind::None;
    return true;
  }
  if (PyBool_Check(object)) {  // bool has no subclasses
    out.kind = Field::Kind::Bool;
    out.boolean = object == Py_True;
    return true;
  }
  if (PyLong_CheckExact(object)) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (overflow != 0) return false;
    out.kind = Field::Kind::Int;
    out.integer = value;
    return true;
  }
  if (PyUnicode_CheckExact(object)) return read_text(object, out);
  return read_float_or_datetime(object, out, datetimes);
}

std::optional<FlatCells> take_flat_prefix(PyObject* list, PyTypeObject* view) {
  for (std::size_t i = 0; i < kCellFieldCount; ++i) {
    if (cell_field_name(i) == nullptr) return std::nullopt;
  }
  // The datetime module is imported here, if at all, since importing runs Python code.
  const bool datetimes = py::datetime_api_ready();
  if (!datetimes) PyErr_Clear();  // datetimes then go through the general intake, and str()
  return signals::with_gil([&] { return take_prefix(list, view, datetimes); });
}

}  // namespace tabulon::binding::intake
