/*
 * Builds the Keypair type object with an empty method table on the first call to type(), then
 * returns that same pointer.
 */
#include "python/keypair_class.h"

#include "python/binding.h"

namespace vorn::python {
namespace {

PyTypeObject* create() {
  return create_type(TypeSetup{&kKeypairClass, {}, static_cast<int>(sizeof(Instance<KeypairState>)),
                               &dealloc_instance<KeypairState>, nullptr});
}

}  // namespace

PyTypeObject* KeypairClass::type() {
  static PyTypeObject* type = nullptr;  // guarded by the interpreter lock
  if (type == nullptr) type = create();
  return type;
}

}  // namespace vorn::python
