// The architecture version read from a GetEpoch reply's protocol configuration.
#include "client/architecture_version.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vorn::client {
namespace {

// Each case pairs a text with the value parse_architecture_version must return, or nullopt when it
// must refuse. Leading zeros and a single leading plus are accepted. Any other sign, surrounding
// spaces, hex or fraction forms, empty or sign-only texts and values above 18446744073709551615
// are refused.
TEST(ArchitectureVersion, ParsesAnUnsigned64BitDecimalWithAnOptionalPlus) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"7", 7},
      {"07", 7},
      {"+7", 7},
      {"0", 0},
      {"+0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"000000000000000000000000018446744073709551615", 18446744073709551615ull},
      {"-7", std::nullopt},
      {" 7", std::nullopt},
      {"7 ", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"++7", std::nullopt},
      {"+-7", std::nullopt},
      {"0x7", std::nullopt},
      {"7.0", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {std::string("7\0", 2), std::nullopt},
  };
  for (const auto& c : cases) {
    // The text is quoted in the failure message so that spaces and the embedded NUL of the last
    // case show.
    EXPECT_EQ(parse_architecture_version(c.text), c.value) << '"' << c.text << '"';
  }
}

// Epoch 3 and, unless with_config is false, a protocol config holding an unrelated "other"
// attribute plus the version attribute when one is given, so the lookup must pick the right key.
rpc::GetEpochResponse epoch_reply(std::optional<std::string> attribute, bool with_config = true) {
  rpc::GetEpochResponse reply;
  auto* epoch = reply.mutable_epoch();
  epoch->set_epoch(3);
  if (with_config) {
    auto* config = epoch->mutable_protocol_config();
    (*config->mutable_attributes())["other"] = "1";
    if (attribute) (*config->mutable_attributes())["model_architecture_version"] = *attribute;
  }
  return reply;
}

TEST(ArchitectureVersion, FromTheEpochReply) {
  auto found = architecture_version_from_reply(epoch_reply("+7"));
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, 7u);

  // An absent attribute and every unparsable value give this same NotFound message.
  const std::string not_found = "model_architecture_version not found in protocol config";
  for (const auto& bad :
       {std::optional<std::string>(), std::optional<std::string>("-7"), std::optional<std::string>(" 7"),
        std::optional<std::string>(""), std::optional<std::string>("18446744073709551616")}) {
    auto result = architecture_version_from_reply(epoch_reply(bad));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), net::Code::NotFound);
    EXPECT_EQ(result.error().status_message(), not_found);
  }

  // The default reply has no epoch, and the second has an epoch without a config; both fail on the
  // config, with empty metadata.
  for (const auto& reply : {rpc::GetEpochResponse(), epoch_reply("7", false)}) {
    auto result = architecture_version_from_reply(reply);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), net::Code::NotFound);
    EXPECT_EQ(result.error().status_message(), "protocol config not found");
    EXPECT_TRUE(result.error().metadata().empty());
  }
}

}  // namespace
}  // namespace vorn::client
