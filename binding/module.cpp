// The extension's entry point: builds tabulon._tabulon and its readable submodule once per
// process, in the fixed registration order that __all__ records.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "binding/py.hpp"
#include "binding/registry.hpp"

namespace tabulon {
namespace {

constexpr const char* kVersion = TABULON_VERSION;  // from pyproject.toml, through CMake

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_tabulon",
    "",       // docstring
    0,        // no per-module state
    nullptr,  // every function is added by the body
    nullptr, nullptr, nullptr, nullptr,
};

// The one module object, and the interpreter that owns it. Another interpreter's import
// fails while the owner lives; an owner that has ended, or whose import the interpreter
// refused after the entry point returned, owns nothing.
constexpr std::int64_t kNoOwner = -1;
PyObject* g_module = nullptr;
PyObject* g_readable = nullptr;  // its submodule, whatever becomes of its attributes
// Written under g_init_mutex, and by the owner's end, which only clears it.
std::atomic<std::int64_t> g_owner_interpreter{kNoOwner};
std::mutex g_init_mutex;

constexpr const char* kReadableName = "tabulon.readable";
constexpr const char* kOwnerKey = "tabulon._tabulon owner";

// Appends the name to __all__ (made on first use), then sets the attribute. Steals `value`.
bool add(PyObject* module, const char* name, PyObject* value) {
  py::Ref owned = py::Ref::steal(value);
  if (!owned) return false;
  PyObject* dict = PyModule_GetDict(module);  // borrowed
  PyObject* all = PyDict_GetItemString(dict, "__all__");
  py::Ref new_all;
  if (all == nullptr) {
    new_all = py::Ref::steal(PyList_New(0));
    if (!new_all || PyDict_SetItemString(dict, "__all__", new_all.get()) < 0) return false;
    all = new_all.get();
  }
  py::Ref key = py::Ref::steal(PyUnicode_FromString(name));
  if (!key || PyList_Append(all, key.get()) < 0) return false;
  return PyModule_AddObjectRef(module, name, owned.get()) == 0;
}

bool add_type(PyObject* module, PyTypeObject* type) {
  if (type == nullptr) return false;
  const char* dot = std::strrchr(type->tp_name, '.');
  const char* name = dot != nullptr ? dot + 1 : type->tp_name;
  return add(module, name, Py_NewRef(reinterpret_cast<PyObject*>(type)));
}

// Functions are built-in function objects bound to `module`; their __module__ is its name.
bool add_functions(PyObject* module, PyMethodDef* defs) {
  py::Ref module_name = py::Ref::steal(PyModule_GetNameObject(module));
  if (!module_name) return false;
  for (PyMethodDef* def = defs; def->ml_name != nullptr; ++def) {
    if (!add(module, def->ml_name, PyCFunction_NewEx(def, module, module_name.get()))) {
      return false;
    }
  }
  return true;
}

// sys.modules["tabulon.readable"] = readable, so that the import system finds the
// submodule without a file of that name.
bool register_readable(PyObject* readable) {
  py::Ref sys = py::Ref::steal(PyImport_ImportModule("sys"));
  if (!sys) return false;
  py::Ref modules = py::Ref::steal(PyObject_GetAttrString(sys.get(), "modules"));
  py::Ref name = py::Ref::steal(PyUnicode_FromString(kReadableName));
  return modules && name && PyObject_SetItem(modules.get(), name.get(), readable) == 0;
}

// The module, with the readable submodule in `readable` (borrowed from the module).
PyObject* build_module(PyObject*& readable_out) {
  py::Ref module = py::Ref::steal(PyModule_Create(&module_def));
  if (!module) return nullptr;
  PyObject* m = module.get();

  if (!add(m, "__version__", PyUnicode_FromString(kVersion))) return nullptr;
  for (PyTypeObject* (*type)() : binding::main_types()) {
    if (!add_type(m, type())) return nullptr;
  }
  if (!add_functions(m, binding::main_functions())) return nullptr;
  if (!add(m, "DEFAULT_ROW_HEIGHT", PyFloat_FromDouble(20.0))) return nullptr;
  if (!add(m, "DEFAULT_COLUMN_WIDTH", PyFloat_FromDouble(22.5))) return nullptr;

  py::Ref readable = py::Ref::steal(PyModule_New("readable"));
  if (!readable) return nullptr;
  for (PyTypeObject* (*type)() : binding::readable_types()) {
    if (!add_type(readable.get(), type())) return nullptr;
  }
  if (!add_functions(readable.get(), binding::readable_functions())) return nullptr;
  if (!add(m, "readable", Py_NewRef(readable.get()))) return nullptr;

  if (!register_readable(readable.get())) return nullptr;
  readable_out = readable.get();
  return module.release();
}

// The interpreter's import machinery records the entry point in the module definition only
// after it has accepted the module; 3.12 and newer refuse it in an isolated interpreter after
// the entry point has returned, and then nothing is recorded. The record is never cleared
// (an import that finds the module in the machinery's cache calls the entry point without
// recording it again), so once one import went through, every later owner counts as accepted.
bool owner_import_went_through() { return module_def.m_base.m_init != nullptr; }

// Ends the interpreter's ownership when it clears its state at its end. The module object and
// everything kept for it went with that interpreter: they are forgotten, never released.
bool watch_interpreter_end(std::int64_t interpreter) {
  PyObject* state = PyInterpreterState_GetDict(PyInterpreterState_Get());  // borrowed
  if (state == nullptr) {
    PyErr_SetString(PyExc_ImportError, "tabulon._tabulon: the interpreter keeps no state dict");
    return false;
  }
  static_assert(sizeof(void*) >= sizeof(std::int64_t));
  // A capsule holds a non-null pointer: the identifier plus one (the main interpreter is 0).
  void* id = reinterpret_cast<void*>(static_cast<std::intptr_t>(interpreter + 1));
  py::Ref token = py::Ref::steal(PyCapsule_New(id, kOwnerKey, [](PyObject* capsule) {
    std::int64_t ended = reinterpret_cast<std::intptr_t>(PyCapsule_GetPointer(capsule, kOwnerKey)) - 1;
    g_owner_interpreter.compare_exchange_strong(ended, kNoOwner);
  }));
  return token && PyDict_SetItemString(state, kOwnerKey, token.get()) == 0;
}

void forget_module() {
  g_module = g_readable = nullptr;
  g_owner_interpreter = kNoOwner;
  py::forget_kept();
}

PyObject* init_module() {
  const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (interpreter < 0) return nullptr;

  // Several threads may import at once: one builds, the others wait without the GIL.
  std::unique_lock<std::mutex> lock(g_init_mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    Py_BEGIN_ALLOW_THREADS
    lock.lock();
    Py_END_ALLOW_THREADS
  }
  if (g_module != nullptr && interpreter != g_owner_interpreter) {
    if (g_owner_interpreter != kNoOwner && owner_import_went_through()) {
      PyErr_SetString(PyExc_ImportError,
                      "tabulon._tabulon does not support sub-interpreters: it is already "
                      "loaded in another interpreter of this process");
      return nullptr;
    }
    forget_module();
  }
  if (g_module != nullptr) {
    // Imported again after leaving sys.modules: the same module, and its submodule back in
    // sys.modules for `import tabulon.readable`.
    if (!register_readable(g_readable)) return nullptr;
    return Py_NewRef(g_module);
  }
  if (!watch_interpreter_end(interpreter)) return nullptr;
  PyObject* readable = nullptr;
  PyObject* module = build_module(readable);
  if (module == nullptr) return nullptr;
  g_module = Py_NewRef(module);
  g_readable = Py_NewRef(readable);
  g_owner_interpreter = interpreter;
  return module;
}

}  // namespace
}  // namespace tabulon

PyMODINIT_FUNC PyInit__tabulon(void) {
  return tabulon::py::guard([] { return tabulon::init_module(); });
}
