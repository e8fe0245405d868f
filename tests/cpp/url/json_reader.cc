/*
 * Parses JSON text by recursive descent. Reader keeps a view of the text and a cursor. value()
 * picks a kind by the first character and calls itself for array items and object members, while
 * string() decodes escapes into UTF-8. document() accepts the text only when one value plus
 * whitespace covers all of it. parse_json runs a temporary Reader, and read_json_file loads a
 * whole file and hands it to parse_json.
 */
#include "json_reader.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vorn::url::testing {
namespace {

class Reader {
 public:
  // Holds only a view, so the text must outlive the Reader; in parse_json the Reader is a
  // temporary within the same expression.
  explicit Reader(std::string_view text) : s_(text) {}

  std::optional<Json> document() {
    auto v = value();
    skip_space();
    // Any text after the value, such as a second value, makes the whole document fail.
    if (!v || i_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  bool eat(char c) {
    skip_space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Called with whitespace already skipped. A word followed by more letters, like "nullx", still
  // matches and leaves the rest to fail later.
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  std::optional<Json> value() {
    skip_space();
    if (i_ >= s_.size()) return std::nullopt;
    Json v;
    char c = s_[i_];
    if (c == '{') {
      ++i_;
      v.kind = Json::Kind::Object;
      if (eat('}')) return v;
      do {
        // string() does not skip whitespace itself. After a comma, a closing brace is not a key,
        // so a trailing comma fails.
        skip_space();
        auto key = string();
        if (!key || !eat(':')) return std::nullopt;
        auto member = value();
        if (!member) return std::nullopt;
        v.members.push_back({std::move(*key), std::move(*member)});
      } while (eat(','));
      if (!eat('}')) return std::nullopt;
    } else if (c == '[') {
      ++i_;
      v.kind = Json::Kind::Array;
      if (eat(']')) return v;
      do {
        auto item = value();
        if (!item) return std::nullopt;
        v.items.push_back(std::move(*item));
      } while (eat(','));
      if (!eat(']')) return std::nullopt;
    } else if (c == '"') {
      auto text = string();
      if (!text) return std::nullopt;
      v.kind = Json::Kind::String;
      v.string = std::move(*text);
    } else if (literal("null")) {
      v.kind = Json::Kind::Null;
    } else if (literal("true")) {
      v.kind = Json::Kind::Bool;
      v.boolean = true;
    } else if (literal("false")) {
      v.kind = Json::Kind::Bool;
    } else {
      std::size_t start = i_;
      while (i_ < s_.size() && std::string_view("+-0123456789.eE").find(s_[i_]) != std::string_view::npos) ++i_;
      if (start == i_) return std::nullopt;
      v.kind = Json::Kind::Number;
      v.number = std::strtod(std::string(s_.substr(start, i_ - start)).c_str(), nullptr);
    }
    return v;
  }

  std::optional<unsigned> hex4() {
    // i_ never passes s_.size(), so the subtraction cannot wrap.
    if (s_.size() - i_ < 4) return std::nullopt;
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
    }
    return v;
  }

  // Example: U+00E9 takes the two-byte branch, giving 0xc3 0xa9.
  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }

  std::optional<std::string> string() {
    if (i_ >= s_.size() || s_[i_] != '"') return std::nullopt;
    ++i_;
    std::string out;
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return std::nullopt;
      char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto cp = hex4();
          if (!cp) return std::nullopt;
          if (*cp >= 0xd800 && *cp <= 0xdbff && s_.substr(i_, 2) == "\\u") {
            std::size_t save = i_;
            i_ += 2;
            auto low = hex4();
            if (low && *low >= 0xdc00 && *low <= 0xdfff) {
              *cp = 0x10000 + ((*cp - 0xd800) << 10) + (*low - 0xdc00);
            } else {
              // hex4 has already moved the cursor, so it is put back and the next loop turn reads
              // that escape on its own.
              i_ = save;
            }
          }
          // This also catches a low surrogate with no high one before it.
          if (*cp >= 0xd800 && *cp <= 0xdfff) *cp = 0xfffd;
          append_utf8(out, *cp);
          break;
        }
        default: return std::nullopt;
      }
    }
    // The text ended before a closing quote.
    return std::nullopt;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

// A linear scan in written order, so with duplicate keys the first one wins.
const Json* Json::find(std::string_view key) const {
  for (const auto& [k, v] : members) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::optional<Json> parse_json(std::string_view text) { return Reader(text).document(); }

std::optional<Json> read_json_file(const std::string& path) {
  // Binary mode keeps the bytes as written, with no line-ending translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return parse_json(ss.str());
}

}  // namespace vorn::url::testing
