// The static helpers of VornClient: unit conversion, weight commitments and
// weight encryption. They run on the calling thread, over the `bytes` argument
// in place; hashing and the cipher release the interpreter lock for inputs of
// kGilReleaseMinimumBytes or more (below, releasing costs more than the work).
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
