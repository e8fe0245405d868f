/*
 * Checks the three ways FieldMaskUtil builds a FieldMask, comparing the resulting path lists with
 * expected ones. from_str splits at commas, drops empty pieces and leaves the rest untouched.
 * from_caller_text trims Unicode white space and keeps empty pieces. from_paths drops only empty
 * strings.
 */
#include "rpc/field_mask_util.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::rpc {
namespace {

// Copies the mask's repeated paths into a vector, so whole lists compare with a single EXPECT_EQ.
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

TEST(FieldMaskUtil, FromCallerTextTrimsUnicodeWhiteSpaceAndKeepsEmptyPieces) {
  struct Case {
    std::string text;
    std::vector<std::string> paths;
  };
  // Unlike from_str, empty input yields one empty path. Control bytes such as \x1c and \x1f count
  // as text, and stray bytes like \xff and \xc2 at the ends are not trimmed.
  const std::vector<Case> cases = {
      {" id , status ", {"id", "status"}},
      {"id,,status", {"id", "", "status"}},
      {"", {""}},
      {",", {"", ""}},
      {"\t\n\u00a0id\u3000", {"id"}},
      {"\u2003a b\u0085", {"a b"}},
      {"\x1c\x1f", {"\x1c\x1f"}},
      {"\xff a \xc2", {"\xff a \xc2"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths_of(FieldMaskUtil::from_caller_text(c.text)), c.paths) << c.text;
  }
}

TEST(FieldMaskUtil, FromPathsSkipsEmptyPathsAndKeepsOrder) {
  // A path of one space is kept, since only empty strings are dropped. The rest keep their given
  // order.
  EXPECT_EQ(paths_of(FieldMaskUtil::from_paths({"b", "", "a", " "})), (std::vector<std::string>{"b", "a", " "}));
  const std::vector<std::string> owned = {"", "x.y", "z"};
  EXPECT_EQ(paths_of(FieldMaskUtil::from_paths(owned)), (std::vector<std::string>{"x.y", "z"}));
  EXPECT_EQ(FieldMaskUtil::from_paths({}).paths_size(), 0);
}

}  // namespace
}  // namespace vorn::rpc
