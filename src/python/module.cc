// The extension module vorn_sdk: multi-phase initialisation, two classes and
// their names in __all__, nothing else.
#include <Python.h>

#include <exception>
#include <mutex>
#include <new>

#include "python/binding/binding.h"
#include "python/binding/from_python.h"
#include "python/client/client_class.h"
#include "python/keypair/keypair_class.h"
#include "rpc/decode.h"

namespace vorn::python {
namespace {

// Appends `name` to the module's __all__ (creating the list when there is
// none), then sets the attribute.
PyResult<base::Unit> add_class(PyObject* module, const char* name, PyTypeObject* type) {
  if (type == nullptr) return base::fail(PyError::fetch());
  PyRef all = PyRef::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return base::fail(PyError::fetch());
    PyErr_Clear();
    all = PyRef::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return base::fail(PyError::fetch());
  }
  if (!PyList_Check(all.get())) return base::fail(cast_error(all.get(), "list"));
  PyRef name_obj = PyRef::steal(PyUnicode_FromString(name));
  if (!name_obj || PyList_Append(all.get(), name_obj.get()) < 0) return base::fail(PyError::fetch());
  if (PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject*>(type)) < 0) {
    return base::fail(PyError::fetch());
  }
  return base::ok_unit;
}

PyResult<base::Unit> populate(PyObject* module) {
  if (!PyModule_Check(module)) return base::fail(cast_error(module, "PyModule"));
  // The type objects are made here, once, and reused by later executions.
  if (!VornClientClass::make_type() || !KeypairClass::make_type()) return base::fail(PyError::fetch());
  VORN_CHECK(add_class(module, "VornClient", VornClientClass::type()));
  VORN_CHECK(add_class(module, "Keypair", KeypairClass::type()));
  return base::ok_unit;
}

// glibc loads the unwinder (libgcc_s) the first time an exception leaves one
// of its own functions, such as pthread_once under std::call_once (protobuf
// builds its descriptors on first use that way), and ends the process when it
// cannot load it then: when an allocation has just failed for want of address
// space, the std::bad_alloc on its way to the caller ends the process instead.
// One exception through pthread_once at import loads it while there is room;
// glibc keeps it loaded.
void load_unwinder() {
  std::once_flag once;
  try {
    std::call_once(once, [] { throw 0; });
  } catch (int) {
  }
}

int exec_module(PyObject* module) noexcept {
  // First, so that every later failure can be reported through them.
  if (!make_panic_types()) return -1;
  try {
    load_unwinder();
    rpc::build_descriptors();
    PyResult<base::Unit> done = populate(module);
    if (done.ok()) return 0;
    std::move(done).error().restore();
  } catch (const std::bad_alloc&) {
    PyError::memory().restore();
  } catch (const std::exception& e) {
    PyError::call_panic(e.what()).restore();
  } catch (...) {
    PyError::call_panic("unknown internal fault").restore();
  }
  return -1;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
#if PY_VERSION_HEX >= 0x030C0000
    // The classes are process-wide statics (there is no per-module state), so
    // a second interpreter would be handed the same type objects: an import
    // in a sub-interpreter raises ImportError instead.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
#if PY_VERSION_HEX >= 0x030D0000
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "vorn_sdk",
    "Python SDK for the VORN network.",
    0,  // no per-module state
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace vorn::python

// The only initialiser: hands the definition to the interpreter, which creates
// the module and runs exec_module.
PyMODINIT_FUNC PyInit_vorn_sdk() { return PyModuleDef_Init(&vorn::python::module_def); }
