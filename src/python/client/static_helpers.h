// The static helpers of VornClient: unit conversion, weight commitments and
// weight encryption. They run on the calling thread; hashing and the cipher
// run with the interpreter lock released, over the `bytes` argument in place.
#pragma once

#include "python/binding/args.h"
#include "python/binding/py_error.h"
#include "python/binding/py_ref.h"

namespace vorn::python {

PyResult<PyRef> to_shannons(const Args& args);
PyResult<PyRef> to_vorn(const Args& args);
PyResult<PyRef> commitment(const Args& args);
PyResult<PyRef> encrypt_weights(const Args& args);
PyResult<PyRef> decrypt_weights(const Args& args);

}  // namespace vorn::python
