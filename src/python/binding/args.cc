/*
 * Fills one borrowed slot per parameter of a Signature from a fast call's arguments, and builds
 * the TypeError texts Python itself raises when they do not fit. match_arguments places positional
 * arguments first, then each keyword by a name search, then reports required parameters still
 * empty. Args::input_size later walks the filled slots to total how much input the call carries.
 */
#include "python/binding/args.h"

#include <string>

namespace vorn::python {
namespace {

// "Keypair.from_secret_key()"
std::string full_name(std::string_view class_name, const Signature& sig) {
  std::string out(class_name);
  out += '.';
  out += sig.name;
  out += "()";
  return out;
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'"
std::string quoted_list(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) {
      if (names.size() > 2) out += ',';
      // For 'a', 'b', 'c': i=1 adds ", " and i=2 adds ", and ", giving "'a', 'b', and 'c'"; two
      // names get no comma, giving "'a' and 'b'".
      out += i + 1 == names.size() ? " and " : " ";
    }
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

PyError missing_error(const std::string& fn, std::string_view kind, const std::vector<std::string_view>& names) {
  return PyError::type(fn + " missing " + std::to_string(names.size()) + " required " + std::string(kind) +
                       (names.size() == 1 ? " argument: " : " arguments: ") + quoted_list(names));
}

PyError too_many_positional(const std::string& fn, const Signature& sig, Py_ssize_t given) {
  std::string text = fn + " takes ";
  // When every positional parameter is required the count is exact ("takes 2"); otherwise it is a
  // range ("from 1 to 3").
  if (sig.required_positional == sig.positional) {
    text += std::to_string(sig.positional);
  } else {
    text += "from " + std::to_string(sig.required_positional) + " to " + std::to_string(sig.positional);
  }
  text += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") + " given";
  return PyError::type(std::move(text));
}

// The size of one bytes, bytearray or str object; 0 for anything else.
std::size_t object_size(PyObject* obj) {
  if (PyBytes_Check(obj)) return static_cast<std::size_t>(PyBytes_GET_SIZE(obj));
  if (PyByteArray_Check(obj)) return static_cast<std::size_t>(PyByteArray_GET_SIZE(obj));
  // A str counts code points, not UTF-8 bytes.
  if (PyUnicode_Check(obj)) return static_cast<std::size_t>(PyUnicode_GET_LENGTH(obj));
  return 0;
}

}  // namespace

std::size_t Args::input_size(std::size_t enough) const {
  std::size_t total = 0;
  // Stops once total reaches enough, so a long list is not walked further; the result may pass
  // enough by the size of the last object counted.
  for (std::size_t i = 0; i < sig_->count && total < enough; ++i) {
    PyObject* obj = slots_[i];
    if (obj == nullptr) continue;
    if (PyList_Check(obj) || PyTuple_Check(obj)) {
      Py_ssize_t count = PySequence_Fast_GET_SIZE(obj);
      PyObject** items = PySequence_Fast_ITEMS(obj);
      // Each item counts one even when it is not bytes or str, so a list of ints still counts its
      // length.
      total += static_cast<std::size_t>(count);
      for (Py_ssize_t k = 0; k < count && total < enough; ++k) total += object_size(items[k]);
    } else {
      total += object_size(obj);
    }
  }
  return total;
}

PyResult<Args> match_arguments(std::string_view class_name, const Signature& sig, PyObject* const* args,
                               Py_ssize_t nargs, PyObject* kwnames) {
  Args out(sig);
  // Checked before any slot is written, so positional arguments fill only the first sig.positional
  // slots.
  if (nargs > static_cast<Py_ssize_t>(sig.positional)) {
    return base::fail(too_many_positional(full_name(class_name, sig), sig, nargs));
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) out.slots_[static_cast<std::size_t>(i)] = args[i];

  // Keyword values follow the positional ones in args, so the value named by kwnames[k] is
  // args[nargs + k].
  Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(key, &size);
    // A key that cannot be read as UTF-8 fails with the Python error already raised.
    if (utf8 == nullptr) return base::fail(PyError::fetch());
    std::string_view key_name(utf8, static_cast<std::size_t>(size));
    std::size_t found = sig.count;
    for (std::size_t i = 0; i < sig.count; ++i) {
      if (sig.params[i].name == key_name) {
        found = i;
        break;
      }
    }
    if (found == sig.count) {
      return base::fail(PyError::type(full_name(class_name, sig) + " got an unexpected keyword argument '" +
                                      std::string(key_name) + "'"));
    }
    // A slot already filled, by position or by an earlier keyword of the same name, means two
    // values for one parameter.
    if (out.slots_[found] != nullptr) {
      return base::fail(PyError::type(full_name(class_name, sig) + " got multiple values for argument '" +
                                      std::string(key_name) + "'"));
    }
    out.slots_[found] = args[nargs + k];
  }

  std::vector<std::string_view> missing;
  for (std::size_t i = 0; i < sig.positional; ++i) {
    if (sig.params[i].required() && out.slots_[i] == nullptr) missing.push_back(sig.params[i].name);
  }
  if (!missing.empty()) return base::fail(missing_error(full_name(class_name, sig), "positional", missing));
  // Missing is empty here, so only keyword-only parameters are listed.
  for (std::size_t i = sig.positional; i < sig.count; ++i) {
    if (sig.params[i].required() && out.slots_[i] == nullptr) missing.push_back(sig.params[i].name);
  }
  if (!missing.empty()) return base::fail(missing_error(full_name(class_name, sig), "keyword", missing));
  return out;
}

}  // namespace vorn::python
