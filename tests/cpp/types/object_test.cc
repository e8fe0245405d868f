/*
 * Checks objects and their parts. It covers canonical BCS bytes and reader errors, the digest and
 * object reference derived from those bytes, coin balances, readable and debug forms, and how
 * ObjectSet keys its entries. Object contents begin with the 32-byte ObjectID, so id lookups,
 * references, balances and set insertion all fail or give nothing when contents are shorter.
 * Copies of an Object share one record, as use_count and same_record show. The coin helper builds
 * an immutable coin whose contents are the id followed by an 8-byte little-endian balance.
 */
#include "types/object.h"

#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "encoding/base58.h"
#include "test_bytes.h"

namespace vorn::types {
namespace {

using testing::cat;
using testing::filled;
using testing::hex;
using testing::le64;
using testing::rep;
using testing::unhex;

ObjectID id_of(uint8_t b) { return filled<ObjectID>(b); }

// Version 1 and a default previous-transaction digest. The owner defaults to immutable.
Object coin(uint8_t id, uint64_t balance, Owner owner = Owner::immutable()) {
  return Object(ObjectData::new_with_id(id_of(id), ObjectType::Coin, Version{1}, le64(balance)), std::move(owner),
                TransactionDigest{});
}

TEST(ObjectData, NewWithIdAndCoinBalance) {
  auto data = ObjectData::new_with_id(id_of(0xab), ObjectType::Coin, Version{7}, le64(1000));
  // 40 bytes: the 32-byte id followed by the 8-byte balance.
  EXPECT_EQ(data.contents.size(), 40u);
  EXPECT_EQ(*data.id(), id_of(0xab));
  auto rest = *data.contents_after_id();
  EXPECT_EQ(std::vector<uint8_t>(rest.begin(), rest.end()), le64(1000));
  Object o(data, Owner::immutable(), TransactionDigest{});
  EXPECT_EQ(o.as_coin(), std::optional<uint64_t>(1000));

  struct Case {
    ObjectType type;
    std::vector<uint8_t> after_id;
    std::optional<uint64_t> balance;
  } cases[] = {
      {ObjectType::Coin, le64(UINT64_MAX), UINT64_MAX},
      {ObjectType::Coin, cat({le64(5), {0}}), std::nullopt},  // 41 bytes
      {ObjectType::Coin, rep(1, 7), std::nullopt},            // 39 bytes
      {ObjectType::Coin, {}, std::nullopt},
      {ObjectType::Target, le64(5), std::nullopt},
      {ObjectType::StakedVorn, le64(5), std::nullopt},
  };
  for (const auto& c : cases) {
    Object x(ObjectData::new_with_id(id_of(1), c.type, Version{1}, c.after_id), Owner::immutable(), {});
    // A balance is read only from a Coin with exactly 8 bytes after the id. 41 bytes, 39 bytes or
    // no bytes give none, as do Target and StakedVorn objects with 8 bytes. UINT64_MAX reads back
    // whole.
    EXPECT_EQ(x.as_coin(), c.balance) << hex(c.after_id);
  }
}

// Contents shorter than an id: no id, no reference, no place in an object set, no balance.
TEST(ObjectData, ContentsWithoutIdAreRefused) {
  // Each length is below the 32 bytes an id needs.
  for (size_t n : {0, 1, 31}) {
    Object o(ObjectData{ObjectType::Coin, Version{1}, ByteString(rep(9, n))}, Owner::immutable(), {});
    const std::string text = "object contents of " + std::to_string(n) + " bytes hold no 32-byte ObjectID";
    EXPECT_EQ(o.id().error().message(), text);
    EXPECT_EQ(o.data().contents_after_id().error().message(), text);
    EXPECT_EQ(o.compute_object_reference().error().message(), text);
    EXPECT_EQ(o.as_coin(), std::nullopt);
    ObjectSet set;
    // Insertion is refused with the same message, and the set stays empty.
    EXPECT_EQ(set.insert(o).error().message(), text);
    EXPECT_TRUE(set.empty());
    // The reader stays lenient: such an object still reads and writes back unchanged.
    auto bytes = to_bcs(o);
    EXPECT_EQ(*from_bcs<Object>(bytes), o);
  }
  // Exactly 32 bytes is enough: the id is present and nothing follows it.
  Object exactly_id(ObjectData{ObjectType::Target, Version{2}, ByteString(rep(3, 32))}, Owner::immutable(), {});
  EXPECT_EQ(*exactly_id.id(), id_of(3));
  EXPECT_TRUE(exactly_id.data().contents_after_id()->empty());
}

TEST(Object, CanonicalBytesOfACoin) {
  auto o = coin(0x5a, 77);
  // The bytes are: Coin tag 0x01, version 1 as le64, contents length 0x28 (40), then id and
  // balance. Then come Immutable tag 0x02 and the 32-byte previous-transaction digest with its
  // 0x20 length prefix. That is 1 + 8 + 1 + 40 + 1 + 1 + 32 = 84.
  auto expected = cat({{0x01}, le64(1), {0x28}, rep(0x5a, 32), le64(77), {0x02}, {0x20}, rep(0, 32)});
  auto bytes = to_bcs(o);
  EXPECT_EQ(bytes.size(), 84u);
  EXPECT_EQ(hex(bytes), hex(expected));
  EXPECT_EQ(*from_bcs<Object>(bytes), o);

  // Object digest: Blake2b-256 of "Object::" and those bytes.
  auto tagged = cat({{'O', 'b', 'j', 'e', 'c', 't', ':', ':'}, expected});
  // The digest is computed over the canonical bytes with the tag placed in front.
  EXPECT_EQ(o.digest().bytes, crypto::blake2b256(tagged));
  // The reference combines the id taken from the contents, the version and that digest.
  auto ref = *o.compute_object_reference();
  EXPECT_EQ(ref.object_id, id_of(0x5a));
  EXPECT_EQ(ref.version, Version{1});
  EXPECT_EQ(ref.digest, o.digest());
}

TEST(Owner, BytesAndReadableForms) {
  auto addr = filled<VornAddress>(0xc1);
  struct Case {
    Owner owner;
    std::string bytes;
    std::string readable;
    std::string debug;
  } cases[] = {
      {Owner::address_owner(addr), "00" + hex(rep(0xc1, 32)), "{'AddressOwner': '" + hex(rep(0xc1, 32)) + "'}",
       "AddressOwner(" + hex(rep(0xc1, 32)) + ")"},
      {Owner::shared(Version{0x0102}), "010201000000000000", "{'Shared': {'initial_shared_version': 258}}",
       "Shared { initial_shared_version: Version(258) }"},
      {Owner::immutable(), "02", "'Immutable'", "Immutable"},
  };
  // Owner tags are 00 AddressOwner plus 32 bytes, 01 Shared plus an 8-byte version, and 02
  // Immutable. The version 0x0102 is written as 02 01 followed by six zeros and reads as 258.
  for (const auto& c : cases) {
    EXPECT_EQ(hex(to_bcs(c.owner)), c.bytes);
    EXPECT_EQ(*from_bcs<Owner>(unhex(c.bytes)), c.owner);
    EXPECT_EQ(to_string(readable(c.owner)), testing::dq(c.readable));
    EXPECT_EQ(debug_string(c.owner), c.debug);
  }
}

TEST(Object, ReaderErrors) {
  // The good coin's offsets: the type tag is byte 0, the version bytes 1–8, and the contents
  // length byte 9. Contents occupy bytes 10–49, the owner tag byte 50, and the digest length byte
  // 51.
  auto good = to_bcs(coin(1, 2));
  struct Case {
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      {cat({{0x05}, {good.begin() + 1, good.end()}}), "invalid value: integer `5`, expected variant index 0 <= i < 5"},
      {cat({{good.begin(), good.begin() + 50}, {0x03}}),
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {cat({{good.begin(), good.begin() + 51}, {0x1f}, rep(0, 31)}),
       "invalid length 31, expected an byte array of size 32"},
      {cat({{0x81, 0x00}, {good.begin() + 1, good.end()}}), "ULEB128 encoding was not minimal in size"},
      // Contents length 2^31, then 2^32: the sequence limit, then the 32-bit limit.
      {cat({{good.begin(), good.begin() + 9}, {0x80, 0x80, 0x80, 0x80, 0x08}}),
       "exceeded max sequence length: 2147483648"},
      {cat({{good.begin(), good.begin() + 9}, {0x80, 0x80, 0x80, 0x80, 0x10}}),
       "ULEB128-encoded integer did not fit in the target size"},
      {{good.begin(), good.end() - 1}, "unexpected end of input"},
      {cat({good, {0}}), "remaining input"},
  };
  // Tag 5 exceeds the five object types, and tag 3 the three owner kinds. 0x81 0x00 writes tag 1
  // in two bytes. For the contents length, 0x80 0x80 0x80 0x80 0x08 is 8 × 2^28 = 2^31, over the
  // sequence limit. With 0x10 it is 16 × 2^28 = 2^32, which does not fit in 32 bits. A trailing
  // extra byte fails as remaining input.
  for (const auto& c : cases) {
    auto r = from_bcs<Object>(c.bytes);
    ASSERT_FALSE(r.ok()) << hex(c.bytes);
    EXPECT_EQ(r.error().message(), c.error) << hex(c.bytes);
  }
  // A list fails as a whole on its first bad element.
  auto list = cat({{0x03}, good, good, {good.begin(), good.end() - 1}});
  // Three elements are declared, and the third is one byte short.
  EXPECT_EQ(from_bcs<std::vector<Object>>(list).error().message(), "unexpected end of input");
  auto ok_list = cat({{0x02}, good, good});
  EXPECT_EQ(from_bcs<std::vector<Object>>(ok_list)->size(), 2u);
  // A count far beyond the input costs nothing before it fails.
  EXPECT_EQ(from_bcs<std::vector<Object>>(unhex("ffffffff07")).error().message(), "unexpected end of input");
}

TEST(Object, DigestFollowsEveryField) {
  auto base = coin(4, 10, Owner::address_owner(filled<VornAddress>(1)));
  auto ref = *base.compute_object_reference();
  Object other_owner(base.data(), Owner::address_owner(filled<VornAddress>(2)), base.previous_transaction());
  Object other_prev(base.data(), base.owner(), filled<TransactionDigest>(9));
  // Changing only the owner or the previous transaction changes the digest and the reference, but
  // the id stays the same.
  for (const auto& o : {other_owner, other_prev}) {
    EXPECT_NE(o.digest(), base.digest());
    EXPECT_NE(*o.compute_object_reference(), ref);
    EXPECT_EQ(o.compute_object_reference()->object_id, ref.object_id);
  }
}

TEST(ObjectRef, FormsAndBytes) {
  ObjectRef ref{id_of(0x33), Version{5}, filled<ObjectDigest>(0x44)};
  auto bytes = to_bcs(ref);
  // 32 id bytes, 8 version bytes, a 0x20 length byte and 32 digest bytes: 73 in all.
  EXPECT_EQ(hex(bytes), hex(cat({rep(0x33, 32), le64(5), {0x20}, rep(0x44, 32)})));
  EXPECT_EQ(bytes.size(), 73u);
  EXPECT_EQ(*from_bcs<ObjectRef>(bytes), ref);
  std::string b58 = encoding::encode_base58(rep(0x44, 32));
  // The readable form is a tuple of the 0x-prefixed hex id, the version number and the base58
  // digest. The debug form uses Version(…) and an "o#" prefix.
  EXPECT_EQ(to_string(readable(ref)), testing::dq("('0x" + hex(rep(0x33, 32)) + "', 5, '" + b58 + "')"));
  EXPECT_EQ(debug_string(ref), "(0x" + hex(rep(0x33, 32)) + ", Version(5), o#" + b58 + ")");
}

TEST(Object, ReadableForm) {
  auto owner = filled<VornAddress>(0xee);
  Object o(ObjectData::new_with_id(id_of(2), ObjectType::StakedVorn, Version{3}, {{9}}), Owner::address_owner(owner),
           filled<TransactionDigest>(0x10));
  Value v = readable(o);
  const auto& m = v.as<Map>();
  ASSERT_EQ(m.entries.size(), 3u);
  EXPECT_EQ(std::get<std::string>(m.entries[0].first), "data");
  const auto& data = m.entries[0].second.as<Map>();
  EXPECT_EQ(data.entries[0].second.as<std::string>(), "StakedVorn");
  EXPECT_EQ(data.entries[1].second.as<uint64_t>(), 3u);
  // The readable contents are the whole byte string, id bytes included, here followed by the
  // single byte 9.
  EXPECT_EQ(data.entries[2].second.as<Bytes>().data, cat({rep(2, 32), {9}}));
  EXPECT_EQ(std::get<std::string>(m.entries[1].first), "owner");
  EXPECT_EQ(to_string(m.entries[1].second), testing::dq("{'AddressOwner': '" + hex(rep(0xee, 32)) + "'}"));
  // The previous-transaction digest appears as base58 text.
  EXPECT_EQ(m.entries[2].second.as<std::string>(), encoding::encode_base58(rep(0x10, 32)));
}

TEST(ObjectType, NamesInEveryForm) {
  const char* names[] = {"SystemState", "Coin", "StakedVorn", "Target", "Challenge"};
  for (uint8_t i = 0; i < 5; ++i) {
    auto t = static_cast<ObjectType>(i);
    EXPECT_EQ(object_type_name(t), names[i]);
    EXPECT_EQ(debug_string(t), names[i]);
    EXPECT_EQ(readable(t).as<std::string>(), names[i]);
    // Enum values 0 to 4 follow this name order, and each encodes as one byte equal to its index.
    EXPECT_EQ(to_bcs(t), std::vector<uint8_t>{i});
  }
}

TEST(ObjectSet, KeysByIdAndVersion) {
  ObjectSet set;
  auto first = coin(1, 10);
  auto second = coin(1, 20);  // same id and version
  ASSERT_TRUE(set.insert(first).ok());
  ASSERT_TRUE(set.insert(second).ok());
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set.find(id_of(1), Version{1})->as_coin(), std::optional<uint64_t>(20));
  // Inserting the same id and version replaces the stored object. Once the set drops its copy of
  // first, only the local handle remains.
  EXPECT_EQ(first.use_count(), 1);  // the replaced handle was released
  Object later(ObjectData::new_with_id(id_of(1), ObjectType::Coin, Version{2}, le64(30)), Owner::immutable(), {});
  ASSERT_TRUE(set.insert(later).ok());
  EXPECT_EQ(set.size(), 2u);
  // A different version of the same id is a separate entry.
  EXPECT_TRUE(set.find(id_of(1), Version{2})->same_record(later));
  EXPECT_EQ(set.find(id_of(2), Version{1}), nullptr);
}

TEST(Object, CopiesShareTheRecord) {
  auto a = coin(8, 1);
  Object b = a;  // NOLINT(performance-unnecessary-copy-initialization): the copy is the subject
  EXPECT_TRUE(a.same_record(b));
  // Copying shares one record instead of duplicating it, so both handles count it.
  EXPECT_EQ(a.use_count(), 2);
}

}  // namespace
}  // namespace vorn::types
