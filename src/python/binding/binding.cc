/*
 * Builds a class's CPython heap type from its declarative table and the method entries registered
 * for it. create_type pairs each entry with its table row and turns each pair into a PyMethodDef,
 * using method_flags and method_doc. The strings and the method array the type points to are kept
 * for the rest of the process.
 */
#include "python/binding/binding.h"

#include <deque>
#include <vector>

#include "python/binding/py_compat.h"

namespace vorn::python {

int method_flags(const MethodSpec& method) {
  if (method.takes_no_arguments()) return METH_NOARGS;
  int flags = METH_FASTCALL | METH_KEYWORDS;
  if (method.is_static()) flags |= METH_STATIC;
  return flags;
}

std::string method_doc(const MethodSpec& method) {
  std::string doc(method.text_signature);
  // CPython reads a text signature from the first line only when "--" and an empty line follow it.
  doc += "\n--\n\n";
  doc += method.description;
  return doc;
}

namespace {

// Strings and method definitions that type objects point to: type objects
// live for the rest of the process, so these do too.
std::deque<std::string>& kept_strings() {
  static auto* strings = new std::deque<std::string>();
  return *strings;
}

// A deque never moves its existing elements when it grows, so every pointer returned earlier stays
// valid.
const char* keep(std::string text) { return kept_strings().emplace_back(std::move(text)).c_str(); }

}  // namespace

PyTypeObject* create_type(const TypeSetup& setup) {
  const ClassSpec& spec = *setup.spec;
  std::vector<const MethodEntry*> by_row(spec.methods.size(), nullptr);
  for (const MethodEntry& entry : setup.methods) {
    // An index outside the table, or a row registered twice, fails before anything is allocated.
    if (entry.index >= by_row.size() || by_row[entry.index] != nullptr) {
      PyErr_Format(PyExc_SystemError, "vorn_sdk: bad method registration for %s", std::string(spec.name).c_str());
      return nullptr;
    }
    by_row[entry.index] = &entry;
  }

  auto* defs = new std::vector<PyMethodDef>();  // kept with the type
  for (std::size_t i = 0; i < spec.methods.size(); ++i) {
    // Rows without an entry are left out, so the remaining methods stay in table order.
    if (by_row[i] == nullptr) continue;
    const MethodSpec& method = spec.methods[i];
    defs->push_back(PyMethodDef{keep(std::string(method.sig.name)), by_row[i]->function, method_flags(method),
                                keep(method_doc(method))});
  }
  // The all-null entry ends the method array.
  defs->push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});

  std::string doc(spec.description);
  if (!spec.constructor_signature.empty()) {
    doc = std::string(spec.constructor_signature) + "\n--\n\n" + doc;
  }

  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_doc, const_cast<char*>(keep(std::move(doc)))});
  slots.push_back({Py_tp_methods, defs->data()});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(setup.dealloc)});
  if (setup.constructor != nullptr) slots.push_back({Py_tp_new, reinterpret_cast<void*>(setup.constructor)});
  slots.push_back({0, nullptr});

  unsigned int flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;  // no Py_TPFLAGS_BASETYPE: final
  if (setup.constructor == nullptr) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  // PyType_FromSpec takes the text before the last dot as the type's __module__.
  PyType_Spec type_spec{keep("vorn_sdk." + std::string(spec.name)), setup.basic_size, 0, flags, slots.data()};

  PyObject* type = PyType_FromSpec(&type_spec);
  if (type == nullptr) return nullptr;
  if (compat::freeze_type(reinterpret_cast<PyTypeObject*>(type)) < 0) {
    Py_DECREF(type);
    return nullptr;
  }
  return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace vorn::python
