/*
 * Gives the gRPC status codes their names and descriptions, and builds the two text forms of a
 * Status and the debug form of its Metadata. A Code's numeric value indexes kCodes directly.
 * Status messages are escaped per code point by quoted_message. Header names and values go through
 * quoted_header, which falls back to byte escapes when the text is not UTF-8. The with_* setters
 * come in lvalue and rvalue forms so they can chain on a temporary, as
 * status_from_error_with_metadata does.
 */
#include "net/status.h"

#include <array>
#include <cstdint>

#include <unicode/uchar.h>

#include "base/hex_digits.h"
#include "base/utf8.h"
#include "encoding/hex.h"
#include "rpc/debug_form.h"

namespace vorn::net {
namespace {

struct CodeText {
  std::string_view name;
  std::string_view description;
};

// Indexed by the numeric code, 0 through 16, so the entries must stay in enum order.
constexpr std::array<CodeText, 17> kCodes = {{
    {"Ok", "The operation completed successfully"},
    {"Cancelled", "The operation was cancelled"},
    {"Unknown", "Unknown error"},
    {"InvalidArgument", "Client specified an invalid argument"},
    {"DeadlineExceeded", "Deadline expired before operation could complete"},
    {"NotFound", "Some requested entity was not found"},
    {"AlreadyExists", "Some entity that we attempted to create already exists"},
    {"PermissionDenied", "The caller does not have permission to execute the specified operation"},
    {"ResourceExhausted", "Some resource has been exhausted"},
    {"FailedPrecondition", "The system is not in a state required for the operation's execution"},
    {"Aborted", "The operation was aborted"},
    {"OutOfRange", "Operation was attempted past the valid range"},
    {"Unimplemented", "Operation is not implemented or not supported"},
    {"Internal", "Internal error"},
    {"Unavailable", "The service is currently unavailable"},
    {"DataLoss", "Unrecoverable data loss or corruption"},
    {"Unauthenticated", "The request does not have valid authentication credentials"},
}};

// Expects a code in 0..16; code_from_number turns any wire number outside that range into Unknown
// before it becomes a Code.
const CodeText& code_text(Code code) { return kCodes[static_cast<std::size_t>(code)]; }

// The status message in double quotes, in both status texts: a backslash
// before a backslash or a double quote; tab, carriage return and line feed as
// \t, \r and \n; other unprintable code points (NUL included) as \u{hex}.
// Bytes that are not UTF-8 read as U+FFFD (the message of a reply already went
// through that replacement).
std::string quoted_message(std::string_view text) {
  std::string out = "\"";
  std::size_t offset = 0;
  while (offset < text.size()) {
    const base::Utf8Step step = base::next_utf8(text, offset);
    const UChar32 c = step.code_point;
    // start is kept so that a printable code point is copied as its original bytes rather than
    // re-encoded.
    const std::size_t start = offset;
    offset += step.length;
    if (c < 0) {
      out += base::kUtf8Replacement;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      default: break;
    }
    // Only code points that missed the five special cases get here; printable ones are copied
    // unchanged below.
    if (encoding::is_unprintable(static_cast<char32_t>(c))) {
      base::append_unicode_escape(out, static_cast<std::uint32_t>(c));
    } else {
      out.append(text.substr(start, offset - start));
    }
  }
  return out + "\"";
}

// A header value in double quotes: text escaped as debug texts are; bytes
// that are not UTF-8 as \x{..}.
std::string quoted_header(std::string_view value) {
  // Valid UTF-8 takes the shared debug quoting. The byte loop runs only when some sequence is
  // invalid, and it then escapes every byte outside 0x20..0x7e, including bytes of valid multibyte
  // characters.
  if (base::is_valid_utf8(value)) return rpc::quoted(value);
  std::string out = "\"";
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      // The high digit is left out below 0x10, so byte 0x0a gives \x{a} and 0xff gives \x{ff}.
      out += "\\x{";
      if (c >= 0x10) out += base::kLowerHexDigits[c >> 4];
      out += base::kLowerHexDigits[c & 0xf];
      out += '}';
    }
  }
  return out + "\"";
}

}  // namespace

Code code_from_number(int number) {
  // For example, 17 or -1 become Unknown, while 5 becomes NotFound.
  if (number < 0 || number > 16) return Code::Unknown;
  return static_cast<Code>(number);
}

std::string_view code_name(Code code) { return code_text(code).name; }

std::string_view code_description(Code code) { return code_text(code).description; }

// Appends without replacing, so a repeated name keeps all its values and find() returns the first
// one.
void Metadata::append(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }

void Metadata::merge(const Metadata& other) {
  // Duplicates are kept; the entries of other follow this one's.
  entries_.insert(entries_.end(), other.entries_.begin(), other.entries_.end());
}

std::optional<std::string_view> Metadata::find(std::string_view name) const {
  // A linear search comparing names exactly, case included.
  for (const auto& [key, value] : entries_) {
    if (key == name) return std::string_view(value);
  }
  return std::nullopt;
}

std::string Metadata::debug_form() const {
  std::string out = "MetadataMap { headers: {";
  bool first = true;
  for (const auto& [name, value] : entries_) {
    if (!first) out += ", ";
    first = false;
    out += quoted_header(name);
    out += ": ";
    out += quoted_header(value);
  }
  return out + "} }";
}

Status::Status(Code code, std::string status_message) : code_(code), status_message_(std::move(status_message)) {}

// Each setter replaces its field rather than adding to it.
Status& Status::with_details(std::vector<std::uint8_t> details) & {
  details_ = std::move(details);
  return *this;
}
// The rvalue form reuses the lvalue one and moves the result out, so calls can chain on a
// temporary Status.
Status&& Status::with_details(std::vector<std::uint8_t> details) && {
  return std::move(with_details(std::move(details)));
}
Status& Status::with_metadata(Metadata metadata) & {
  metadata_ = std::move(metadata);
  return *this;
}
Status&& Status::with_metadata(Metadata metadata) && { return std::move(with_metadata(std::move(metadata))); }
Status& Status::with_source(std::string source_debug) & {
  source_ = std::move(source_debug);
  return *this;
}
Status&& Status::with_source(std::string source_debug) && { return std::move(with_source(std::move(source_debug))); }

std::string Status::message() const {
  std::string out = "status: ";
  out += code_name(code_);
  out += ", message: ";
  out += quoted_message(status_message_);
  out += ", details: [";
  // Detail bytes print as decimal numbers, so bytes {8, 1} become [8, 1].
  for (std::size_t i = 0; i < details_.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(details_[i]);
  }
  out += "], metadata: ";
  out += metadata_.debug_form();
  return out;
}

std::string Status::short_message() const {
  std::string out = "code: '";
  out += code_description(code_);
  out += "'";
  // Unlike message(), this shows the code's description rather than its name, and leaves out an
  // empty message.
  if (!status_message_.empty()) {
    out += ", message: ";
    out += quoted_message(status_message_);
  }
  // The source is appended as stored, without quoting or escaping.
  if (source_) {
    out += ", source: ";
    out += *source_;
  }
  return out;
}

Status status_from_error_with_metadata(std::string error_text, std::string error_debug, Metadata metadata) {
  // The code is Unknown whatever the error was; the metadata is the reply's.
  return Status(Code::Unknown, std::move(error_text))
      .with_source(std::move(error_debug))
      .with_metadata(std::move(metadata));
}

}  // namespace vorn::net
