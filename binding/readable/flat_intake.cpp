#include "binding/readable/flat_intake.hpp"

#include <algorithm>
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

// Dicts whose fields the calling thread finds before the pool makes their records: enough to
// share out, few enough that what they point to stays in cache until the records are made.
constexpr std::size_t kBlock = 16384;
// Records one task of the pool makes.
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

// A block of dicts whose fields were found, waiting for their records.
struct Block {
  struct Entry {
    Entry() noexcept {}  // left for the scan to fill: no clearing per dict
    PyObject* fields[kCellFieldCount];
    std::size_t element;    // its position in the list
    std::size_t candidate;  // its position among the candidates
  };
  std::vector<Entry> entries;
  std::size_t first = 0;                // the batch slot of entries[0]
  std::vector<std::uint8_t> on_worker;  // 1 where a worker made the record
  std::vector<std::uint8_t> placed;     // per task: 1 once its records are placed
};

// Records placed by the pool that the batch has not taken on yet: when the intake ends early
// (an exception, a stop) with a block handed out, its placed records are destroyed here, once
// the pool has let go of them.
class PlacedRecords {
 public:
  // The slots' address, which stays where it is when the batch itself is moved away.
  explicit PlacedRecords(const CellBatch& batch) noexcept : slots_(batch.slot(0)) {}
  PlacedRecords(const PlacedRecords&) = delete;
  PlacedRecords& operator=(const PlacedRecords&) = delete;
  ~PlacedRecords() {
    if (block_ == nullptr) return;
    const std::size_t n = block_->entries.size();
    for (std::size_t task = 0; task < block_->placed.size(); ++task) {
      if (!block_->placed[task]) continue;
      for (std::size_t i = task * kStretch; i < std::min(n, (task + 1) * kStretch); ++i) {
        CellBatch::unplace(slots_ + block_->first + i);
      }
    }
  }
  void handed_out(const Block* block) noexcept { block_ = block; }
  void taken_on() noexcept { block_ = nullptr; }

 private:
  Cell* slots_;
  const Block* block_ = nullptr;
};

// Hands the block's records to the pool, a stretch per task: each task places its records,
// then makes those whose fields allow it (see read_scalar_on_worker); `on_worker` says which.
// The records are placed on the workers, so that the calling thread never touches them.
void make_on_workers(parallel::Beside& pool, Block& block, bool datetimes, CellBatch& batch,
                     PlacedRecords& placed) {
  const std::size_t n = block.entries.size();
  block.on_worker.assign(n, 0);
  block.placed.assign((n + kStretch - 1) / kStretch, 0);
  placed.handed_out(&block);
  Interrupt* const interrupt = Interrupt::current();
  for (std::size_t begin = 0; begin < n; begin += kStretch) {
    pool.run([&block, &batch, datetimes, interrupt, begin, end = std::min(n, begin + kStretch)] {
      for (std::size_t i = begin; i != end; ++i) CellBatch::place(batch.slot(block.first + i), Coordinate{0, 0});
      block.placed[begin / kStretch] = 1;
      if (StopCheck(interrupt, StopCheck::Grain::Steps)()) return;
      for (std::size_t i = begin; i != end; ++i) {
        block.on_worker[i] = make_cell<read_scalar_on_worker>(block.entries[i].fields, datetimes,
                                                              *batch.slot(block.first + i));
      }
    });
  }
}

// Once the pool is done with the block (every record placed): makes the records left to this
// thread, which holds the GIL, in list order. False when an entry is not flat after all:
// `out` then ends before it.
bool make_the_rest(const Block& block, bool datetimes, FlatCells& out) {
  for (std::size_t i = 0; i < block.entries.size(); ++i) {
    if (block.on_worker[i]) continue;
    const Block::Entry& entry = block.entries[i];
    if (!make_cell<read_builtin_scalar>(entry.fields, datetimes, out.batch[block.first + i])) {
      PyErr_Clear();  // a str without UTF-8: the general intake raises it in its turn
      out.taken = entry.element;
      out.candidates.resize(entry.candidate);
      return false;
    }
  }
  return true;
}

// A pipeline of two: while the pool makes the records of one block, this thread finds the
// fields of the next, then helps the pool finish.
FlatCells take_prefix(PyObject* list, PyTypeObject* view, bool datetimes) {
  FlatCells out;
  const std::size_t listed = static_cast<std::size_t>(PyList_GET_SIZE(list));
  // A list that starts with anything else takes none of the setup below.
  PyObject* first_fields[kCellFieldCount];
  if (listed == 0 || (Py_TYPE(PyList_GET_ITEM(list, 0)) != view && !find_fields(PyList_GET_ITEM(list, 0), first_fields))) {
    return out;
  }
  out.batch = CellBatch(listed);
  out.candidates.reserve(listed);
  Block blocks[2];
  Block* filling = &blocks[0];  // the block the pool works on
  Block* finding = &blocks[1];  // the block this thread fills with fields
  std::size_t slots = 0;        // slots given to blocks
  // Declared in this order, so that the pool is joined before the placed records and the
  // blocks go.
  PlacedRecords placed(out.batch);
  parallel::Beside pool;
  // Joins the pool's work on `filling`, and hands it `finding`.
  const auto next_block = [&] {
    pool.wait();
    if (!filling->entries.empty()) {
      out.batch.take_on(filling->entries.size());
      placed.taken_on();
      if (!make_the_rest(*filling, datetimes, out)) return false;
    }
    std::swap(filling, finding);
    finding->entries.clear();
    finding->first = slots;
    make_on_workers(pool, *filling, datetimes, out.batch, placed);
    return true;
  };
  finding->entries.reserve(std::min(listed, kBlock));
  const StopCheck stop(Interrupt::current());
  PyObject* const* elements = reinterpret_cast<PyListObject*>(list)->ob_item;
  for (; out.taken < listed; ++out.taken) {
    if (stop()) {  // what was taken is dropped by the caller
      pool.wait();
      return out;
    }
    prefetch_ahead(elements, out.taken, listed);
    PyObject* element = elements[out.taken];
    if (Py_TYPE(element) == view) {
      out.candidates.push_back(record_of<Cell>(element).get());
      ++out.views;
      continue;
    }
    Block::Entry& entry = finding->entries.emplace_back();
    if (!find_fields(element, entry.fields)) {
      finding->entries.pop_back();
      break;
    }
    entry.element = out.taken;
    entry.candidate = out.candidates.size();
    out.candidates.push_back(out.batch.slot(slots++));
    if (finding->entries.size() == kBlock && !next_block()) return out;
  }
  if (next_block()) {
    pool.wait();
    out.batch.take_on(filling->entries.size());
    placed.taken_on();
    make_the_rest(*filling, datetimes, out);
  }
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
