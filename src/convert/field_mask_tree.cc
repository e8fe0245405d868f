/*
 * Builds a field-mask tree in a flat node vector and answers path queries against it. add_path
 * grows the tree one dotted segment at a time and cuts a node down to a leaf when a path ends
 * there. contains walks the same segments and treats an early leaf as covering everything beneath
 * it.
 */
#include "convert/field_mask_tree.h"

#include "base/split.h"

namespace vorn::convert {

// Starting with one node gives the root index 0, where both add_path and contains begin.
FieldMaskTree::FieldMaskTree() : nodes_(1) {}

FieldMaskTree FieldMaskTree::new_wildcard() {
  FieldMaskTree tree;
  tree.wildcard_ = true;
  return tree;
}

FieldMaskTree FieldMaskTree::from_paths(std::initializer_list<std::string_view> paths) {
  FieldMaskTree tree;
  for (auto path : paths) tree.add_path(path);
  return tree;
}

FieldMaskTree FieldMaskTree::from_paths(const std::vector<std::string>& paths) {
  FieldMaskTree tree;
  for (const auto& path : paths) tree.add_path(path);
  return tree;
}

FieldMaskTree FieldMaskTree::from_field_mask(const google::protobuf::FieldMask& mask) {
  FieldMaskTree tree;
  for (const auto& path : mask.paths()) tree.add_path(path);
  return tree;
}

void FieldMaskTree::add_path(std::string_view path) {
  if (path.empty()) return;
  size_t current = 0;
  // created stops freshly made nodes, which have no children yet, from being mistaken for an
  // existing leaf: adding "a.b.c" to an empty tree creates "a" and then "b" without returning
  // early.
  bool created = false;
  for (auto segment : base::split(path, '.')) {
    // An existing leaf below the root already covers this path.
    if (current != 0 && !created && nodes_[current].children.empty()) return;
    auto found = nodes_[current].children.find(segment);
    if (found != nodes_[current].children.end()) {
      current = found->second;
      continue;
    }
    const size_t child = nodes_.size();
    nodes_.emplace_back();
    nodes_[current].children.emplace(std::string(segment), child);
    current = child;
    created = true;
  }
  // The path ends here: it covers everything below, so the node becomes a
  // leaf. Dropped descendants stay in nodes_ but are no longer reachable.
  nodes_[current].children.clear();
}

bool FieldMaskTree::contains(std::string_view path) const {
  if (path.empty()) return false;
  if (wildcard_) return true;
  size_t current = 0;
  for (auto segment : base::split(path, '.')) {
    if (current != 0 && nodes_[current].children.empty()) return true;
    auto found = nodes_[current].children.find(segment);
    if (found == nodes_[current].children.end()) return false;
    current = found->second;
  }
  return true;
}

}  // namespace vorn::convert
