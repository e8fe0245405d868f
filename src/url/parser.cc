// The basic URL parser: the URL Standard's state machine, run over the bytes of UTF-8 text.
// Every byte of a multi-byte sequence is in every percent-encode set, so encoding byte by
// byte gives the same text as encoding code point by code point.
#include <string>

#include "base/utf8.h"
#include "url/errors.h"
#include "url/percent_encode.h"
#include "url/url.h"

namespace vorn::url {
namespace {

// Sentinel held in c_ once p_ is at or past the end; bytes are read as unsigned char (0 to 255),
// so it never equals a real byte.
constexpr int kEof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
// Folds only ASCII capitals; every other value, including bytes above 0x7F, comes back unchanged.
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// Only `text` is folded, so `lower` must already be lower case; for example "%2E" matches "%2e".
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  }
  return true;
}

// Percent-encoded dots count as dots: "%2e" is a single-dot segment, and ".%2E" or "%2e%2E" are
// double-dot segments.
bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// Two bytes, an ASCII letter and then ':' or '|'; the normalized form below accepts only ':'.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// A drive letter counts only as a whole leading component: "c:", "c:/x" and "c|?q" match, while
// "c:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Leading and trailing C0 controls and spaces go, then every tab and newline.
std::string preprocess(std::string_view input) {
  // Any byte up to 0x20 is trimmed from both ends, so " a\tb\n " becomes "ab" once the inner tab
  // is dropped below.
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// One state per state of the standard's machine; Parser::step dispatches on it once for each
// position of the input pointer.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

}  // namespace

// Single-use parser: url_ is filled field by field as state_ moves forward, buffer_ collects text
// across steps, and the flags are never reset, so each parse needs a new Parser.
class Parser {
 public:
  Parser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  // Each step sees c_ at p_ and may move p_ back (--p_ re-reads the same byte in a new state; p_ =
  // -1 restarts from byte 0) or forward (++p_ skips a byte). At p_ == n the step still runs with
  // c_ == kEof, so every state sees the end. The loop stops only if p_ is still at or past n after
  // that step, so a state that steps back at the end runs again on the end.
  base::Result<Url> run() {
    const auto n = static_cast<std::ptrdiff_t>(input_.size());
    for (p_ = 0;; ++p_) {
      c_ = p_ < n ? static_cast<unsigned char>(input_[static_cast<std::size_t>(p_)]) : kEof;
      VORN_CHECK(step());
      if (p_ >= n) break;
    }
    return std::move(url_);
  }

 private:
  using Status = base::Status<>;

  // path_ starts as the segment list and becomes a string only on the opaque-path branch of
  // scheme(), so the states that call this never meet the string alternative.
  std::vector<std::string>& segments() { return std::get<std::vector<std::string>>(url_.path_); }
  bool special() const { return url_.is_special(); }
  // The text after the current byte.
  std::string_view remaining() const {
    std::string_view all = input_;
    auto next = static_cast<std::size_t>(p_ + 1);
    return next < all.size() ? all.substr(next) : std::string_view();
  }
  // The text from the current byte on.
  std::string_view rest() const {
    std::string_view all = input_;
    auto here = static_cast<std::size_t>(p_);
    return here < all.size() ? all.substr(here) : std::string_view();
  }
  bool is_end_of_authority() const {
    return c_ == kEof || c_ == '/' || c_ == '?' || c_ == '#' || (special() && c_ == '\\');
  }
  // Encodes just the current byte; the file header explains why byte-by-byte encoding gives
  // whole-code-point results.
  void append_encoded(std::string& out, EncodeSet set) const {
    char ch = static_cast<char>(c_);
    append_percent_encoded(out, std::string_view(&ch, 1), set);
  }
  void shorten_path() {
    auto& path = segments();
    // A file path that holds only a drive such as ["C:"] is kept, so ".." cannot climb above the
    // drive.
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
  void start_query() {
    url_.query_ = std::string();
    state_ = State::Query;
  }
  void start_fragment() {
    url_.fragment_ = std::string();
    state_ = State::Fragment;
  }

  // Only the states that can fail return their status; every other state always succeeds.
  Status step() {
    switch (state_) {
      case State::SchemeStart: scheme_start(); break;
      case State::Scheme: scheme(); break;
      case State::NoScheme: return no_scheme();
      case State::SpecialRelativeOrAuthority: special_relative_or_authority(); break;
      case State::PathOrAuthority: path_or_authority(); break;
      case State::Relative: relative(); break;
      case State::RelativeSlash: relative_slash(); break;
      case State::SpecialAuthoritySlashes: special_authority_slashes(); break;
      case State::SpecialAuthorityIgnoreSlashes: special_authority_ignore_slashes(); break;
      case State::Authority: return authority();
      case State::Host: return host();
      case State::Port: return port();
      case State::File: file(); break;
      case State::FileSlash: file_slash(); break;
      case State::FileHost: return file_host();
      case State::PathStart: path_start(); break;
      case State::Path: path(); break;
      case State::OpaquePath: opaque_path(); break;
      case State::Query: query(); break;
      case State::Fragment: fragment(); break;
    }
    return base::ok_unit;
  }

  // A non-letter first byte means no scheme; --p_ lets NoScheme read that same byte.
  void scheme_start() {
    if (is_ascii_alpha(c_)) {
      buffer_ += to_lower(c_);
      state_ = State::Scheme;
    } else {
      state_ = State::NoScheme;
      --p_;
    }
  }

  // Collects the scheme in lower case, so "HTTP:" gives "http". Bytes outside [A-Za-z0-9+-.]
  // before ':' turn the whole input into a relative reference.
  void scheme() {
    if (is_ascii_alpha(c_) || is_ascii_digit(c_) || c_ == '+' || c_ == '-' || c_ == '.') {
      buffer_ += to_lower(c_);
    } else if (c_ == ':') {
      url_.scheme_ = std::move(buffer_);
      buffer_.clear();
      if (url_.scheme_ == "file") {
        state_ = State::File;
      } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
        state_ = State::SpecialRelativeOrAuthority;
      } else if (special()) {
        state_ = State::SpecialAuthoritySlashes;
      } else if (remaining().starts_with('/')) {
        state_ = State::PathOrAuthority;
        ++p_;
      } else {
        // Switches path_ to its string alternative, so "mailto:a" keeps its path as one opaque
        // text.
        url_.path_ = std::string();
        state_ = State::OpaquePath;
      }
    } else {
      // Not a scheme after all: read the input again as a relative reference.
      buffer_.clear();
      state_ = State::NoScheme;
      // The loop's ++p_ brings this to 0, so "ab/c" is read again from 'a' in NoScheme.
      p_ = -1;
    }
  }

  Status no_scheme() {
    // With a base whose path is opaque, only a fragment-only reference such as "#x" can resolve;
    // it keeps the base's path and query.
    if (!base_) return base::fail(errors::kRelativeUrlWithoutBase);
    if (base_->has_opaque_path()) {
      if (c_ != '#') return base::fail(errors::kRelativeUrlWithOpaqueBase);
      url_.scheme_ = base_->scheme_;
      url_.path_ = base_->path_;
      url_.query_ = base_->query_;
      start_fragment();
    } else {
      // --p_ hands the same first byte to Relative or to File.
      state_ = base_->scheme_ != "file" ? State::Relative : State::File;
      --p_;
    }
    return base::ok_unit;
  }

  void special_relative_or_authority() {
    // For "//", ++p_ skips the second slash; anything else, such as "/x" or "x", is read again as
    // a relative path.
    if (c_ == '/' && remaining().starts_with('/')) {
      state_ = State::SpecialAuthorityIgnoreSlashes;
      ++p_;
    } else {
      state_ = State::Relative;
      --p_;
    }
  }

  void path_or_authority() {
    if (c_ == '/') {
      state_ = State::Authority;
    } else {
      state_ = State::Path;
      --p_;
    }
  }

  void relative() {
    url_.scheme_ = base_->scheme_;
    if (c_ == '/' || (special() && c_ == '\\')) {
      state_ = State::RelativeSlash;
      return;
    }
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c_ == '?') {
      start_query();
    } else if (c_ == '#') {
      start_fragment();
    } else if (c_ != kEof) {
      url_.query_.reset();
      shorten_path();
      state_ = State::Path;
      --p_;
    }
  }

  // "//h" for a special scheme skips all further slashes, "//h" for a non-special one reads an
  // authority, and "/x" keeps the base's credentials, host and port with a new path.
  void relative_slash() {
    if (special() && (c_ == '/' || c_ == '\\')) {
      state_ = State::SpecialAuthorityIgnoreSlashes;
    } else if (c_ == '/') {
      state_ = State::Authority;
    } else {
      url_.username_ = base_->username_;
      url_.password_ = base_->password_;
      url_.host_ = base_->host_;
      url_.port_ = base_->port_;
      state_ = State::Path;
      --p_;
    }
  }

  void special_authority_slashes() {
    state_ = State::SpecialAuthorityIgnoreSlashes;
    if (c_ == '/' && remaining().starts_with('/')) {
      ++p_;
    } else {
      --p_;
    }
  }

  // Skips any run of '/' and '\', so "http:\\\\h" still reaches the host.
  void special_authority_ignore_slashes() {
    if (c_ != '/' && c_ != '\\') {
      state_ = State::Authority;
      --p_;
    }
  }

  // Bytes are buffered until '@' or the end of the authority. At each '@' the buffer is userinfo:
  // the first ':' splits username from password, and later ':' bytes are encoded into the
  // password. For a second '@', "%40" is put before the new buffer: "a@b@c" gives username "a%40b"
  // and host "c".
  Status authority() {
    if (c_ == '@') {
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char b : buffer_) {
        if (b == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        append_percent_encoded(password_token_seen_ ? url_.password_ : url_.username_, std::string_view(&b, 1),
                               EncodeSet::Userinfo);
      }
      buffer_.clear();
    } else if (is_end_of_authority()) {
      if (at_sign_seen_ && buffer_.empty()) return base::fail(errors::kEmptyHost);
      p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::Host;
    } else {
      buffer_ += static_cast<char>(c_);
    }
    return base::ok_unit;
  }

  Status host() {
    // A ':' inside brackets belongs to an IPv6 literal, so "[::1]:8" reaches Port only at the ':'
    // after ']'.
    if (c_ == ':' && !inside_brackets_) {
      if (buffer_.empty()) return base::fail(errors::kEmptyHost);
      VORN_TRY(Host h, parse_host(buffer_, !special()));
      url_.host_ = std::move(h);
      buffer_.clear();
      state_ = State::Port;
    } else if (is_end_of_authority()) {
      --p_;
      if (special() && buffer_.empty()) return base::fail(errors::kEmptyHost);
      VORN_TRY(Host h, parse_host(buffer_, !special()));
      url_.host_ = std::move(h);
      buffer_.clear();
      state_ = State::PathStart;
    } else {
      if (c_ == '[') inside_brackets_ = true;
      if (c_ == ']') inside_brackets_ = false;
      buffer_ += static_cast<char>(c_);
    }
    return base::ok_unit;
  }

  Status port() {
    if (is_ascii_digit(c_)) {
      buffer_ += static_cast<char>(c_);
    } else if (is_end_of_authority()) {
      if (!buffer_.empty()) {
        std::uint32_t value = 0;
        for (char d : buffer_) {
          value = value * 10 + static_cast<std::uint32_t>(d - '0');
          if (value > 0xffff) return base::fail(errors::kPortOutOfRange);
        }
        auto number = static_cast<std::uint16_t>(value);
        if (default_port(url_.scheme_) == number) {
          url_.port_.reset();
        } else {
          url_.port_ = number;
        }
        buffer_.clear();
      }
      state_ = State::PathStart;
      --p_;
    } else {
      return base::fail(errors::kInvalidPortNumber);
    }
    return base::ok_unit;
  }

  // Starts with an empty host. Without a file base, or with a non-file base, the path starts
  // empty.
  void file() {
    url_.scheme_ = "file";
    url_.host_ = EmptyHost{};
    if (c_ == '/' || c_ == '\\') {
      state_ = State::FileSlash;
    } else if (base_ && base_->scheme_ == "file") {
      url_.host_ = base_->host_;
      url_.path_ = base_->path_;
      url_.query_ = base_->query_;
      if (c_ == '?') {
        start_query();
      } else if (c_ == '#') {
        start_fragment();
      } else if (c_ != kEof) {
        url_.query_.reset();
        if (!starts_with_windows_drive_letter(rest())) {
          shorten_path();
        } else {
          segments().clear();
        }
        state_ = State::Path;
        --p_;
      }
    } else {
      state_ = State::Path;
      --p_;
    }
  }

  void file_slash() {
    if (c_ == '/' || c_ == '\\') {
      state_ = State::FileHost;
      return;
    }
    if (base_ && base_->scheme_ == "file") {
      url_.host_ = base_->host_;
      const auto& base_path = base_->path_segments();
      if (!starts_with_windows_drive_letter(rest()) && !base_path.empty() &&
          is_normalized_windows_drive_letter(base_path[0])) {
        segments().push_back(base_path[0]);
      }
    }
    state_ = State::Path;
    --p_;
  }

  // Buffers the host until '/', '\', '?', '#' or the end; the file scheme is special, so a
  // backslash always ends it.
  Status file_host() {
    if (c_ == kEof || c_ == '/' || c_ == '\\' || c_ == '?' || c_ == '#') {
      --p_;
      if (is_windows_drive_letter(buffer_)) {
        // "file://C|/": the drive letter is the first path segment, not a host.
        state_ = State::Path;
      } else if (buffer_.empty()) {
        url_.host_ = EmptyHost{};
        state_ = State::PathStart;
      } else {
        VORN_TRY(Host h, parse_host(buffer_, false));
        if (const auto* d = std::get_if<Domain>(&h); d && d->name == "localhost") h = EmptyHost{};
        url_.host_ = std::move(h);
        buffer_.clear();
        state_ = State::PathStart;
      }
    } else {
      buffer_ += static_cast<char>(c_);
    }
    return base::ok_unit;
  }

  void path_start() {
    if (special()) {
      state_ = State::Path;
      if (c_ != '/' && c_ != '\\') --p_;
    } else if (c_ == '?') {
      start_query();
    } else if (c_ == '#') {
      start_fragment();
    } else if (c_ != kEof) {
      state_ = State::Path;
      if (c_ != '/') --p_;
    }
  }

  // Bytes are percent-encoded into buffer_ until a separator, where buffer_ becomes a segment. A
  // closing ".." removes the last segment and, when no slash follows, adds "": "/a/b/.." gives
  // "/a/". A "." adds nothing except "" at the end, so "/a/./b" gives ["a","b"].
  void path() {
    const bool slash = c_ == '/' || (special() && c_ == '\\');
    if (!slash && c_ != kEof && c_ != '?' && c_ != '#') {
      append_encoded(buffer_, EncodeSet::Path);
      return;
    }
    auto& path = segments();
    if (is_double_dot_segment(buffer_)) {
      shorten_path();
      if (!slash) path.push_back("");
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) path.push_back("");
    } else {
      // Only the first segment of a file URL is rewritten, so "C|" becomes "C:" and a later "x|"
      // stays as it is.
      if (url_.scheme_ == "file" && path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
      path.push_back(std::move(buffer_));
    }
    buffer_.clear();
    // At most one of these matches; at the end, neither does.
    if (c_ == '?') start_query();
    if (c_ == '#') start_fragment();
  }

  // Bytes outside the space, '?' and '#' cases pass through the C0-control set only, so
  // "mailto:a<b" keeps '<' unencoded.
  void opaque_path() {
    auto& path = std::get<std::string>(url_.path_);
    if (c_ == '?') {
      start_query();
    } else if (c_ == '#') {
      start_fragment();
    } else if (c_ == ' ') {
      // A space just before the query or fragment is encoded so that it survives being
      // the last character of the path.
      std::string_view after = remaining();
      path += after.starts_with('?') || after.starts_with('#') ? "%20" : " ";
    } else if (c_ != kEof) {
      append_encoded(path, EncodeSet::C0Control);
    }
  }

  void query() {
    if (c_ == '#') {
      start_fragment();
    } else if (c_ != kEof) {
      append_encoded(*url_.query_, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
    }
  }

  // '#' is not in the fragment set, so a second '#' stays literal inside the fragment.
  void fragment() {
    if (c_ != kEof) append_encoded(*url_.fragment_, EncodeSet::Fragment);
  }

  const std::string input_;
  const Url* const base_;
  Url url_;
  State state_ = State::SchemeStart;
  std::string buffer_;
  // Signed because scheme() sets it to -1 to restart from byte 0.
  std::ptrdiff_t p_ = 0;
  int c_ = kEof;
  // Set by the first '@' so that a later '@' makes authority() carry the earlier one into the
  // userinfo as "%40".
  bool at_sign_seen_ = false;
  // Tracks whether the host state is between '[' and ']', so a ':' there is not read as the port
  // separator.
  bool inside_brackets_ = false;
  // Once set, every later userinfo byte goes to the password, including later ':' bytes.
  bool password_token_seen_ = false;
};

// Invalid UTF-8 fails before any trimming; otherwise a fresh Parser runs over the preprocessed
// text.
base::Result<Url> parse(std::string_view input, const Url* base) {
  if (!base::is_valid_utf8(input)) return base::fail(errors::kInvalidUtf8);
  return Parser(preprocess(input), base).run();
}

}  // namespace vorn::url
