// A small JSON reader for test data files: enough for the URL test tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::url::testing {

struct Json {
  struct Member;
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string string;  // UTF-8; a lone surrogate escape becomes U+FFFD, as in a JavaScript USVString
  std::vector<Json> items;
  std::vector<Member> members;

  bool is_null() const { return kind == Kind::Null; }
  // The member named `key` of an object, or nullptr.
  const Json* find(std::string_view key) const;
};
// One member of an object: a named struct rather than a std::pair, whose
// constructors cannot be checked while the Json they hold is incomplete.
struct Json::Member {
  std::string key;
  Json value;
};

// Parses a whole JSON text; nullopt when it is malformed.
std::optional<Json> parse_json(std::string_view text);

// Reads and parses a file; nullopt when it cannot be read or parsed.
std::optional<Json> read_json_file(const std::string& path);

}  // namespace vorn::url::testing
