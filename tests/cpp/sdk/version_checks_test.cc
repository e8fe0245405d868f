/*
 * Checks check_server_api_version against a table of server strings. Only a string whose last
 * slash-separated piece equals the client version 0.1.5 exactly passes. A mismatch error quotes
 * both the client version and the server text unchanged.
 */
#include "sdk/version_checks.h"

#include <string>

#include <gtest/gtest.h>

namespace vorn::sdk {
namespace {

TEST(ApiVersion, ThePieceAfterTheLastSlashMustBeTheClientVersion) {
  struct Case {
    std::string server;
    bool passes;
  };
  // A trailing slash leaves an empty last piece and fails; "/0.1.5" passes because only the last
  // piece counts; "0.1.50", "v0.1.5" and a trailing space fail because the match is exact.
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

}  // namespace
}  // namespace vorn::sdk
