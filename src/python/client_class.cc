#include "python/client_class.h"

#include "python/binding.h"
#include "python/static_helpers.h"

namespace vorn::python {
namespace {

PyTypeObject* create() {
  static const MethodEntry kMethods[] = {
      VORN_PY_METHOD(VornClientClass, encrypt_weights, &encrypt_weights),
      VORN_PY_METHOD(VornClientClass, decrypt_weights, &decrypt_weights),
      VORN_PY_METHOD(VornClientClass, commitment, &commitment),
      VORN_PY_METHOD(VornClientClass, to_shannons, &to_shannons),
      VORN_PY_METHOD(VornClientClass, to_vorn, &to_vorn),
  };
  return create_type(TypeSetup{&kVornClientClass, kMethods,
                               static_cast<int>(sizeof(Instance<ClientState>)),
                               &dealloc_instance<ClientState>, nullptr});
}

}  // namespace

PyTypeObject* VornClientClass::type() {
  static PyTypeObject* type = nullptr;  // guarded by the interpreter lock
  if (type == nullptr) type = create();
  return type;
}

}  // namespace vorn::python
