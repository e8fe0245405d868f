#include "rpc/field_mask_util.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::rpc {
namespace {

std::vector<std::string> paths_of(const google::protobuf::FieldMask& mask) {
  return {mask.paths().begin(), mask.paths().end()};
}

TEST(FieldMaskUtil, FromStrSplitsAtCommasKeepingPiecesAsWritten) {
  struct Case {
    std::string text;
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases = {
      {"transactions.digest,sequence_number", {"transactions.digest", "sequence_number"}},
      {",a,,b,", {"a", "b"}},
      {" a, b ", {" a", " b "}},
      {"", {}},
      {",,,", {}},
      {"A.b", {"A.b"}},
      {"*", {"*"}},
      {"x", {"x"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths_of(FieldMaskUtil::from_str(c.text)), c.paths) << c.text;
  }
}

TEST(FieldMaskUtil, FromPathsSkipsEmptyPathsAndKeepsOrder) {
  EXPECT_EQ(paths_of(FieldMaskUtil::from_paths({"b", "", "a", " "})), (std::vector<std::string>{"b", "a", " "}));
  const std::vector<std::string> owned = {"", "x.y", "z"};
  EXPECT_EQ(paths_of(FieldMaskUtil::from_paths(owned)), (std::vector<std::string>{"x.y", "z"}));
  EXPECT_EQ(FieldMaskUtil::from_paths({}).paths_size(), 0);
}

}  // namespace
}  // namespace vorn::rpc
