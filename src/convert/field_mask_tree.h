// The tree form of a read mask: which dotted field paths a merge writes.
//
// The conversions from core records to wire messages merge under the
// wildcard tree; a tree of explicit paths exists for tests and callers that
// fill only some fields of a message.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/field_mask.pb.h>

namespace vorn::convert {

class FieldMaskTree {
 public:
  // No paths, no wildcard: selects nothing.
  FieldMaskTree();

  // Selects every non-empty path.
  static FieldMaskTree new_wildcard();

  // A tree of the given paths, each split at "." into segments (empty
  // segments included). A shorter path covers the longer ones below it: adding
  // "a" after "a.b" leaves the leaf "a"; adding "a.b" after "a" changes
  // nothing. Empty paths are skipped.
  static FieldMaskTree from_paths(std::initializer_list<std::string_view> paths);
  static FieldMaskTree from_paths(const std::vector<std::string>& paths);
  static FieldMaskTree from_field_mask(const google::protobuf::FieldMask& mask);

  // Whether the tree selects `path`: never the empty path; every other path
  // under the wildcard; otherwise each segment in turn must be found below
  // the previous one (exact byte comparison), and reaching a leaf before the
  // last segment selects the rest. A path ending at an inner node is selected.
  bool contains(std::string_view path) const;
  bool contains(const std::string& path) const { return contains(std::string_view(path)); }
  bool contains(const char* path) const { return contains(std::string_view(path)); }

  bool is_wildcard() const { return wildcard_; }

 private:
  // Node 0 is the root; children are indices into nodes_, ordered by segment.
  struct Node {
    std::map<std::string, std::size_t, std::less<>> children;
  };

  void add_path(std::string_view path);

  bool wildcard_ = false;
  std::vector<Node> nodes_;
};

}  // namespace vorn::convert
