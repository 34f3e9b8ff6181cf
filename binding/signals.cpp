#include "binding/signals.hpp"

#include <csignal>

namespace tabulon::binding::signals {
namespace detail {

// False on any thread but the main thread of the main interpreter, which alone runs handlers.
bool sigint_noted(void*) { return PyOS_InterruptOccurred() != 0; }

bool sigint_noted_without_gil(void* thread_state) {
  PyEval_RestoreThread(static_cast<PyThreadState*>(thread_state));
  const bool noted = PyOS_InterruptOccurred() != 0;
  PyEval_SaveThread();
  return noted;
}

bool run_pending_handlers(void*) { return PyErr_CheckSignals() != 0; }

bool may_deliver() {
  if (PyErr_Occurred() == nullptr) return true;
  renote_sigint();
  return false;
}

void renote_sigint() { PyErr_SetInterruptEx(SIGINT); }

}  // namespace detail

bool run_noted_handlers() {
  // The handler of the noted SIGINT, called as the interpreter calls it: (signum, frame).
  // SIG_IGN and SIG_DFL are ints; a handler installed outside Python shows as None.
  py::Ref module = py::Ref::steal(PyImport_ImportModule("signal"));
  if (!module) return false;
  py::Ref handler = py::Ref::steal(PyObject_CallMethod(module.get(), "getsignal", "i", SIGINT));
  if (!handler) return false;
  if (PyCallable_Check(handler.get())) {
    PyObject* frame = reinterpret_cast<PyObject*>(PyEval_GetFrame());  // borrowed, may be null
    py::Ref result = py::Ref::steal(
        PyObject_CallFunction(handler.get(), "iO", SIGINT, frame != nullptr ? frame : Py_None));
    if (!result) return false;
  }
  return PyErr_CheckSignals() == 0;
}

}  // namespace tabulon::binding::signals
