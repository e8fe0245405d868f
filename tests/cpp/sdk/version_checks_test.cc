#include "sdk/version_checks.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vorn::sdk {
namespace {

TEST(ApiVersion, ThePieceAfterTheLastSlashMustBeTheClientVersion) {
  struct Case {
    std::string server;
    bool passes;
  };
  const Case cases[] = {
      {"0.1.5", true},         {"node/0.1.5", true}, {"a/b/0.1.5", true}, {"0.1.5/", false}, {"node/0.1.6", false},
      {"0.1.5 ", false},       {"", false},          {"/", false},        {"/0.1.5", true},  {"0.1.50", false},
      {"node/0.1.5/x", false}, {"v0.1.5", false},
  };
  for (const auto& c : cases) {
    auto checked = check_server_api_version(c.server);
    EXPECT_EQ(checked.ok(), c.passes) << '"' << c.server << '"';
  }
}

TEST(ApiVersion, AMismatchNamesBothVersionsWhole) {
  auto checked = check_server_api_version("node/0.1.6");
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().kind(), ErrorKind::VersionMismatch);
  EXPECT_EQ(checked.error().message(),
            "Client/Server api version mismatch, client api version : 0.1.5, server api version : node/0.1.6");
  auto trailing = check_server_api_version("0.1.5/");
  ASSERT_FALSE(trailing.ok());
  EXPECT_EQ(trailing.error().message(),
            "Client/Server api version mismatch, client api version : 0.1.5, server api version : 0.1.5/");
}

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
    EXPECT_EQ(parse_architecture_version(c.text), c.value) << '"' << c.text << '"';
  }
}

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

  const std::string not_found = "model_architecture_version not found in protocol config";
  for (const auto& bad :
       {std::optional<std::string>(), std::optional<std::string>("-7"), std::optional<std::string>(" 7"),
        std::optional<std::string>(""), std::optional<std::string>("18446744073709551616")}) {
    auto result = architecture_version_from_reply(epoch_reply(bad));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), net::Code::NotFound);
    EXPECT_EQ(result.error().status_message(), not_found);
  }

  for (const auto& reply : {rpc::GetEpochResponse(), epoch_reply("7", false)}) {
    auto result = architecture_version_from_reply(reply);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), net::Code::NotFound);
    EXPECT_EQ(result.error().status_message(), "protocol config not found");
    EXPECT_TRUE(result.error().metadata().empty());
  }
}

}  // namespace
}  // namespace vorn::sdk
