// Fuzz target of the canonical binary readers of the ledger records. The first byte picks
// the record, the rest is read as one whole record. A successful read must write back the
// same bytes, except for records holding a manifest URL, which is written as its
// serialisation: there writing, reading and writing again must give stable bytes. The
// readable and debug forms of every record read must be made without a fault. (Ledger
// errors, execution statuses, effects, checkpoints and the system state have no binary
// reader: they arrive as protobuf.) A transaction or object read from bytes is also
// converted to its wire message, which must never fault, whatever the check before
// conversion says of it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "convert/core_to_wire.h"
#include "encoding/hex.h"
#include "fuzz_check.h"
#include "types/envelope.h"
#include "types/manifest.h"
#include "types/object.h"
#include "types/tensor.h"
#include "types/transaction.h"

namespace {

using namespace vorn::types;
using vorn::fuzz::check;

// How a record's bytes relate to the bytes it was read from.
enum class Rewrite {
  Same,        // written back byte for byte
  Normalised,  // may hold a manifest URL, written as its serialisation
};

// The signed transaction records have canonical bytes only.
template <class T>
constexpr bool kRendered = !std::is_same_v<T, SenderSignedData> && !std::is_same_v<T, SignedTransaction>;

template <class T>
void one(std::span<const uint8_t> bytes, Rewrite rewrite) {
  auto v = from_bcs<T>(bytes);
  if (!v.ok()) return;
  if constexpr (kRendered<T>) {
    (void)readable(*v);
    (void)debug_string(*v);
  }
  auto out = try_to_bcs(*v);
  check(out.ok(), "a record read from bytes cannot be written");
  const std::vector<uint8_t> input(bytes.begin(), bytes.end());
  if (rewrite == Rewrite::Same) {
    check(*out == input, "written bytes differ from the bytes read", vorn::encoding::encode_hex(*out));
    return;
  }
  auto again = from_bcs<T>(*out);
  check(again.ok(), "written bytes do not read again", vorn::encoding::encode_hex(*out));
  auto out2 = try_to_bcs(*again);
  check(out2.ok() && *out2 == *out, "writing twice gives other bytes", vorn::encoding::encode_hex(*out));
}

void to_wire(std::span<const uint8_t> bytes) {
  auto data = from_bcs<TransactionData>(bytes);
  if (data.ok()) {
    (void)vorn::convert::check_transaction_for_wire(*data);
    auto wire = vorn::convert::transaction_to_wire(*data);
    check(wire.has_kind() && wire.kind().kind_case() != 0, "a converted transaction has no kind");
    check(wire.digest() == data->digest().to_string(), "a converted transaction has another digest");
  }
  auto object = from_bcs<Object>(bytes);
  if (object.ok()) {
    auto wire = vorn::convert::object_to_wire(*object);
    check(wire.object_id().size() == 64, "a converted object id is not 64 hex digits");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::span<const uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 8) {
    case 0:
      one<TransactionData>(bytes, Rewrite::Normalised);
      to_wire(bytes);
      break;
    case 1: one<SenderSignedData>(bytes, Rewrite::Normalised); break;
    case 2: one<SignedTransaction>(bytes, Rewrite::Normalised); break;
    case 3:
      one<Object>(bytes, Rewrite::Same);
      to_wire(bytes);
      break;
    case 4: one<VornTensor>(bytes, Rewrite::Same); break;
    case 5: one<Manifest>(bytes, Rewrite::Normalised); break;
    case 6: one<ModelWeightsManifest>(bytes, Rewrite::Normalised); break;
    case 7: one<SubmissionManifest>(bytes, Rewrite::Normalised); break;
  }
  return 0;
}
