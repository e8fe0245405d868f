// The writer against bytes computed outside the code: tests/data/transaction_bytes.json is
// produced by tests/support/vorn_testkit/bcs_writer.py from the independent transcription of the
// records (field order, widths, tags), for the sample values of sample_kinds.h.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "sample_kinds.h"
#include "types/signatures.h"
#include "types/transaction.h"

namespace vorn::types {
namespace {

using namespace testing;

// Parses the data file once, on the first call, and keeps it in a function-local static for every
// later call; VORN_TEST_DATA_DIR must be defined by the build.
const nlohmann::json& expected() {
  static const nlohmann::json j = [] {
    std::ifstream in(std::string(VORN_TEST_DATA_DIR) + "/transaction_bytes.json");
    return nlohmann::json::parse(in);
  }();
  return j;
}

// Returns the hex string stored under key at the top level of the data file.
std::string want(const char* key) { return expected()[key].get<std::string>(); }

TEST(TransactionBytes, EveryKindMatchesTheTranscription) {
  const auto kinds = sample_kinds();
  const auto& table = expected()["kinds"];
  // The kinds table must list one hex string per sample kind, in tag order.
  ASSERT_EQ(table.size(), 31u);
  ASSERT_EQ(kinds.size(), table.size());
  for (size_t i = 0; i < kinds.size(); ++i) {
    auto tx = TransactionData::v1(kinds[i], filled<VornAddress>(0xee), {sample_ref(0xf0, 77)});
    const auto bytes = to_bcs(tx);
    EXPECT_EQ(hex(bytes), table[i].get<std::string>()) << kinds[i].name();
    // Reads from the file's bytes, not from the writer's output, so the reader is also checked
    // against the independent transcription.
    auto back = from_bcs<TransactionData>(unhex(table[i].get<std::string>()));
    ASSERT_TRUE(back.ok()) << kinds[i].name() << ": " << back.error().message();
    EXPECT_EQ(*back, tx) << kinds[i].name();
  }
}

TEST(TransactionBytes, ObjectManifestTensorAndMultiSignature) {
  // The coin's contents are the eight little-endian bytes of 77; it is immutably owned and has a
  // default previous transaction digest.
  Object coin(ObjectData::new_with_id(filled<ObjectID>(0x5a), ObjectType::Coin, Version{1}, le64(77)),
              Owner::immutable(), TransactionDigest{});
  EXPECT_EQ(hex(to_bcs(coin)), want("object_coin"));
  EXPECT_EQ(*from_bcs<Object>(unhex(want("object_coin"))), coin);

  EXPECT_EQ(hex(to_bcs(sample_weights_manifest())), want("weights_manifest"));
  EXPECT_EQ(*from_bcs<ModelWeightsManifest>(unhex(want("weights_manifest"))), sample_weights_manifest());
  EXPECT_EQ(hex(to_bcs(sample_embedding())), want("tensor_embedding"));

  // Three keys of bytes 1, 2, 3 and weight 2, threshold 4, two zero signatures, bitmap 5.
  MultiSig ms;
  ms.sigs = {CompressedSignature{}, CompressedSignature{}};
  ms.bitmap = 5;
  // Each key is filled with its own byte value and given weight 2.
  for (uint8_t k = 1; k <= 3; ++k) ms.multisig_pk.pk_map.emplace_back(filled<PublicKey>(k), uint8_t{2});
  ms.multisig_pk.threshold = 4;
  // to_bcs writes the multisig without a leading byte, while the stored form and
  // MultiSig::from_bytes both carry the 02 in front.
  EXPECT_EQ("02" + hex(to_bcs(ms)), want("multisig_3_keys"));
  auto read = MultiSig::from_bytes(unhex(want("multisig_3_keys")));
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(*read, ms);
}

}  // namespace
}  // namespace vorn::types
