// Host parser: IPv6 in brackets, opaque hosts, and domains through UTS #46 (ICU) then IPv4.
#include <unicode/uidna.h>

#include <climits>
#include <memory>

#include "base/utf8.h"
#include "url/errors.h"
#include "url/host.h"
#include "url/percent_encode.h"

namespace vorn::url {
namespace {

// Forbidden host code points: never allowed in any host.
bool is_forbidden_host_char(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// Forbidden domain code points: the above plus C0 controls, "%" and DEL.
bool is_forbidden_domain_char(char c) {
  auto b = static_cast<unsigned char>(c);
  return is_forbidden_host_char(c) || b <= 0x1f || c == '%' || b == 0x7f;
}

struct UidnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The UTS #46 processor the URL Standard asks for: non-transitional, CheckBidi and
// CheckJoiners on, STD3 rules off. ICU's processors are immutable and safe to share.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, UidnaCloser> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    if (U_FAILURE(status)) p = nullptr;
    return std::unique_ptr<UIDNA, UidnaCloser>(p);
  }();
  return idna.get();
}

// ICU reports these although the URL Standard turns their checks off
// (CheckHyphens=false, VerifyDnsLength=false); any other error is a failure.
constexpr std::uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// ASCII text with no label starting "xn--" maps to its lower-case form under UTS #46
// with these options, so ICU is only asked about the rest.
bool is_plain_ascii_domain(std::string_view domain) {
  std::size_t label_start = 0;
  for (std::size_t i = 0; i <= domain.size(); ++i) {
    if (i == domain.size() || domain[i] == '.') {
      if (starts_with_ace_prefix(domain.substr(label_start, i - label_start))) return false;
      label_start = i + 1;
    } else if (static_cast<unsigned char>(domain[i]) >= 0x80) {
      return false;
    }
  }
  return true;
}

// Domain to ASCII, with beStrict false.
base::Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_plain_ascii_domain(domain)) {
    result.assign(domain);
    for (char& c : result) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  } else {
    const UIDNA* idna = uts46();
    if (idna == nullptr) return base::fail(errors::kIdnaUnavailable);
    if (domain.size() > INT32_MAX / 4) return base::fail(errors::kInvalidInternationalDomainName);
    result.resize(domain.size() * 2 + 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), result.data(),
                                              static_cast<int32_t>(result.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        result.resize(static_cast<std::size_t>(length));
        continue;
      }
      if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) {
        return base::fail(errors::kInvalidInternationalDomainName);
      }
      result.resize(static_cast<std::size_t>(length));
      break;
    }
  }
  if (result.empty()) return base::fail(errors::kEmptyHost);
  for (char c : result) {
    if (is_forbidden_domain_char(c)) return base::fail(errors::kInvalidDomainCharacter);
  }
  return result;
}

// Opaque-host parser: the text percent-encoded, or failure on a forbidden host code point.
base::Result<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_char(c)) return base::fail(errors::kInvalidHostCharacter);
  }
  std::string text;
  append_percent_encoded(text, input, EncodeSet::C0Control);
  return text;
}

}  // namespace

base::Result<Host> parse_host(std::string_view input, bool opaque) {
  Host host;
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return base::fail(errors::kInvalidIpv6Address);
    VORN_TRY(host, parse_ipv6(input.substr(1, input.size() - 2)));
  } else if (opaque) {
    VORN_TRY(std::string text, parse_opaque_host(input));
    if (text.empty()) {
      host = EmptyHost{};
    } else {
      host = OpaqueHost{std::move(text)};
    }
  } else {
    if (input.empty()) return base::fail(errors::kEmptyHost);
    std::string domain = percent_decode(input);
    // Bytes that are not UTF-8 decode to U+FFFD, which UTS #46 disallows.
    if (!base::is_valid_utf8(domain)) return base::fail(errors::kInvalidInternationalDomainName);
    VORN_TRY(std::string ascii_domain, domain_to_ascii(domain));
    if (ends_in_a_number(ascii_domain)) {
      VORN_TRY(host, parse_ipv4(ascii_domain));
    } else {
      host = Domain{std::move(ascii_domain)};
    }
  }
  return host;
}

std::string serialize_host(const Host& host) {
  struct Writer {
    std::string operator()(const Domain& d) const { return d.name; }
    std::string operator()(const Ipv4Address& a) const { return serialize_ipv4(a); }
    std::string operator()(const Ipv6Address& a) const { return "[" + serialize_ipv6(a) + "]"; }
    std::string operator()(const OpaqueHost& h) const { return h.text; }
    std::string operator()(const EmptyHost&) const { return {}; }
  };
  return std::visit(Writer{}, host);
}

}  // namespace vorn::url
