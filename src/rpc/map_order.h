// Map fields handed out in key order.
//
// libprotobuf keeps map fields in hash order; the conversions visit them in
// ascending key order (text keys byte-wise, integer keys numerically).
#pragma once

#include <algorithm>
#include <vector>

#include <google/protobuf/map.h>

namespace vorn::rpc {

template <class K, class V>
using MapEntry = typename google::protobuf::Map<K, V>::value_type;

// Pointers to the map's entries, sorted by key; valid while the map is unchanged.
template <class K, class V>
std::vector<const MapEntry<K, V>*> entries_in_key_order(const google::protobuf::Map<K, V>& map) {
  std::vector<const MapEntry<K, V>*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  // std::string compares as unsigned bytes (char_traits<char>::lt).
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  return entries;
}

}  // namespace vorn::rpc
