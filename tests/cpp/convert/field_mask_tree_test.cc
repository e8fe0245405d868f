/*
 * Checks FieldMaskTree, which answers whether a dotted field path is selected by a set of mask
 * paths. In these cases a path is selected when it runs along a mask path on whole segments,
 * whether it stops short of the mask path or goes past its end. A tree can be built from a path
 * list, from a parsed field mask, or as a wildcard that selects every non-empty path.
 */
#include "convert/field_mask_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpc/field_mask_util.h"

namespace vorn::convert {
namespace {

struct Expectation {
  std::string path;
  bool selected;
};

// Checks each path through both the string_view overload and the owned-string overload of
// contains, which must agree.
void expect_all(const FieldMaskTree& tree, const std::vector<Expectation>& cases, const char* label) {
  for (const auto& c : cases) {
    EXPECT_EQ(tree.contains(std::string_view(c.path)), c.selected) << label << ": " << c.path;
    EXPECT_EQ(tree.contains(c.path), c.selected) << label << " (owned): " << c.path;
  }
}

// Matching goes by whole segments and is case-sensitive, so "ab" and "A" do not match "a". "a."
// extends "a" with an empty segment, so it is selected too.
TEST(FieldMaskTree, SingleLeafCoversEverythingBelowIt) {
  expect_all(FieldMaskTree::from_paths({"a"}),
             {{"a", true}, {"a.b.c", true}, {"a.", true}, {"b", false}, {"", false}, {"ab", false}, {"A", false}}, "a");
}

TEST(FieldMaskTree, InnerNodeIsSelectedButNotItsOtherChildren) {
  // "a" is selected as the parent of "a.b", but "a." is not, because the empty segment is not "b".
  expect_all(FieldMaskTree::from_paths({"a.b"}),
             {{"a", true}, {"a.b", true}, {"a.b.x", true}, {"a.c", false}, {"b", false}, {"a.", false}}, "a.b");
}

// The wildcard selects any non-empty path, "*" and "." included. The empty path is not selected by
// any of these trees, and a tree built from only an empty path selects nothing.
TEST(FieldMaskTree, WildcardAndEmptyTrees) {
  expect_all(FieldMaskTree::new_wildcard(), {{"x", true}, {"a.b", true}, {"*", true}, {".", true}, {"", false}},
             "wildcard");
  EXPECT_TRUE(FieldMaskTree::new_wildcard().is_wildcard());
  expect_all(FieldMaskTree(), {{"x", false}, {"*", false}, {"", false}}, "empty");
  expect_all(FieldMaskTree::from_paths({""}), {{"x", false}, {"", false}}, "only an empty path");
}

// Only new_wildcard makes a wildcard tree; a "*" path is a literal segment.
TEST(FieldMaskTree, StarIsAnOrdinarySegment) {
  expect_all(FieldMaskTree::from_paths({"*"}), {{"*", true}, {"*.x", true}, {"x", false}}, "star");
  EXPECT_FALSE(FieldMaskTree::from_paths({"*"}).is_wildcard());
}

// Splitting keeps empty segments, so "a..b" and "a.b" are different paths.
TEST(FieldMaskTree, EmptySegmentsCount) {
  expect_all(FieldMaskTree::from_paths({"a..b"}),
             {{"a", true}, {"a.", true}, {"a..b", true}, {"a.b", false}, {"a..c", false}}, "a..b");
  expect_all(FieldMaskTree::from_paths({"a."}), {{"a", true}, {"a.", true}, {"a.x", false}}, "a.");
}

// A shorter mask path takes over its whole subtree whatever the insert order, so "a.c" is selected
// once "a" is present.
TEST(FieldMaskTree, ShorterPathsCoverLongerOnesWhateverTheOrder) {
  for (const auto& tree : {FieldMaskTree::from_paths({"a.b", "a"}), FieldMaskTree::from_paths({"a", "a.b"})}) {
    expect_all(tree, {{"a", true}, {"a.b", true}, {"a.c", true}, {"a.c.d", true}}, "a and a.b");
  }
  expect_all(FieldMaskTree::from_paths({"owner.address", "owner.version", "digest"}),
             {{"owner", true},
              {"owner.address", true},
              {"owner.version", true},
              {"owner.kind", false},
              {"digest", true},
              {"version", false}},
             "siblings");
}

TEST(FieldMaskTree, FromAFieldMaskAndAPathList) {
  // The mask text is comma-separated, and each entry becomes one path of the tree.
  auto mask = rpc::FieldMaskUtil::from_str("transactions.digest,sequence_number");
  expect_all(FieldMaskTree::from_field_mask(mask),
             {{"transactions", true},
              {"transactions.digest", true},
              {"transactions.effects", false},
              {"sequence_number", true},
              {"summary", false}},
             "mask");
  expect_all(FieldMaskTree::from_paths(std::vector<std::string>{"x", "y.z"}),
             {{"x", true}, {"y", true}, {"y.z", true}, {"y.w", false}}, "list");
}

}  // namespace
}  // namespace vorn::convert
