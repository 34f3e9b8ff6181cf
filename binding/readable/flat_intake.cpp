#include "binding/readable/flat_intake.hpp"

#include <algorithm>
#include <cstring>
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

// Dicts read on the calling thread before the pool makes their records: enough to share out,
// few enough that their fields stay in cache until the records are made.
constexpr std::size_t kBlock = 16384;
// Records one stretch of the pool makes at least.
constexpr std::size_t kMinStretch = 1024;

// Which cell field a key of a plain dict names, or -1; `expected` is the field that the
// key's position would give in a dict written in field order, as most are. Literal keys are
// the interned names themselves; keys made at run time (json.loads) are compared by bytes.
int field_index(PyObject* key, std::size_t expected) {
  if (expected < kCellFieldCount && key == g_cell_field_names[expected]) return static_cast<int>(expected);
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

// A plain dict holding the six fields under exact str keys, each field of a built-in kind:
// its coordinate and fields. False, with no error set, for anything else (the general intake
// takes it, and raises what there is to raise).
bool read_flat_cell(PyObject* object, bool datetimes, Coordinate& at, CellFields& out) {
  if (!PyDict_CheckExact(object)) return false;
  PyObject* found[kCellFieldCount] = {};
  std::size_t seen = 0;
  Py_ssize_t position = 0;
  PyObject *key, *item;
  for (std::size_t at_key = 0; PyDict_Next(object, &position, &key, &item); ++at_key) {
    if (!PyUnicode_CheckExact(key)) return false;
    const int i = field_index(key, at_key);
    if (i >= 0) {
      found[i] = item;
      ++seen;
    }
  }
  if (seen != kCellFieldCount) return false;
  Field row, column;
  if (!read_builtin_scalar(found[0], row, datetimes) || !read_builtin_scalar(found[1], column, datetimes) ||
      !read_builtin_scalar(found[2], out.value, datetimes) ||
      !read_builtin_scalar(found[3], out.formula, datetimes) ||
      !read_builtin_scalar(found[4], out.data_type, datetimes) ||
      !read_builtin_scalar(found[5], out.style, datetimes)) {
    PyErr_Clear();  // a str without UTF-8: the general intake raises it in its turn
    return false;
  }
  at = Coordinate{row_of(row), column_of(column)};
  return true;
}

// The dicts are scattered over the heap, and reading them waits on memory more than it
// computes: the objects a few elements ahead, and their key tables a few more, are fetched
// meanwhile. (A prefetch never faults, whatever it is given.)
constexpr std::size_t kObjectsAhead = 16;
constexpr std::size_t kKeysAhead = 8;
// GCC 12 drops __builtin_prefetch from this loop at -O1 and above; an asm statement stays.
inline void prefetch(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
  __builtin_prefetch(address);
#endif
}
inline void prefetch_ahead(PyObject* const* elements, std::size_t i, std::size_t n) {
  if (i + kObjectsAhead < n) prefetch(elements[i + kObjectsAhead]);
  if (i + kKeysAhead < n) {
    PyObject* ahead = elements[i + kKeysAhead];
    if (PyDict_CheckExact(ahead)) {
      const char* keys = reinterpret_cast<const char*>(reinterpret_cast<PyDictObject*>(ahead)->ma_keys);
      for (int line = 0; line < 4; ++line) prefetch(keys + 64 * line);
    }
  }
}

// Makes the records batch[first, first + fields.size()) from `fields`, on the pool.
void fill_block(CellBatch& batch, std::size_t first, const std::vector<CellFields>& fields) {
  const std::size_t n = fields.size();
  const std::size_t stretches = std::max<std::size_t>(1, std::min(parallel::concurrency() * 4, n / kMinStretch));
  parallel::for_each_stretch(n, stretches, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i != end; ++i) fill_cell(batch[first + i], fields[i]);
  });
}

FlatCells take_prefix(PyObject* list, PyTypeObject* view, bool datetimes) {
  FlatCells out;
  const std::size_t listed = static_cast<std::size_t>(PyList_GET_SIZE(list));
  out.batch = CellBatch(listed);
  out.candidates.reserve(listed);
  std::vector<CellFields> block;
  block.reserve(std::min(listed, kBlock));
  const StopCheck stop(Interrupt::current());
  std::size_t first = 0;  // the batch's first record of the block
  PyObject* const* elements = reinterpret_cast<PyListObject*>(list)->ob_item;
  for (; out.taken < listed; ++out.taken) {
    if (stop()) return out;  // dropped by the caller
    prefetch_ahead(elements, out.taken, listed);
    PyObject* element = elements[out.taken];
    if (Py_TYPE(element) == view) {
      out.views.emplace_back(record_of<Cell>(element));
      out.candidates.push_back(out.views.back().get());
      continue;
    }
    Coordinate at;
    CellFields& fields = block.emplace_back();
    if (!read_flat_cell(element, datetimes, at, fields)) {
      block.pop_back();
      break;
    }
    out.candidates.push_back(&out.batch.add(at));
    if (block.size() == kBlock) {
      fill_block(out.batch, first, block);
      first = out.batch.size();
      block.clear();
    }
  }
  fill_block(out.batch, first, block);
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
  if (PyFloat_CheckExact(object)) {
    out.kind = Field::Kind::Float;
    out.number = PyFloat_AS_DOUBLE(object);
    return true;
  }
  if (PyUnicode_CheckExact(object)) return read_text(object, out);
  py::DateTimeFields when;
  if (datetimes && py::exact_naive_datetime(object, when)) {
    out.kind = Field::Kind::DateTime;
    out.when = {static_cast<std::int16_t>(when.year),       static_cast<std::uint8_t>(when.month),
                static_cast<std::uint8_t>(when.day),        static_cast<std::uint8_t>(when.hour),
                static_cast<std::uint8_t>(when.minute),     static_cast<std::uint8_t>(when.second),
                static_cast<std::uint32_t>(when.microsecond)};
    return true;
  }
  return false;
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
