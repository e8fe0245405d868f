/*
 * Creates the Python VornClient type object once, from a table of five method entries. Each
 * instance is sized to hold a ClientState and released through dealloc_instance<ClientState>.
 */
#include "python/client_class.h"

#include "python/binding.h"
#include "python/created_once.h"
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

// Holds the type object made by create; make runs create at most once and get returns the result.
CreatedOnce<PyTypeObject> created_type;

}  // namespace

// This returns false when creation fails; later calls find the type already made.
bool VornClientClass::make_type() { return created_type.make(&create); }

PyTypeObject* VornClientClass::type() { return created_type.get(); }

}  // namespace vorn::python
