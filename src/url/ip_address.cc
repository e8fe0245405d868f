// IPv4 and IPv6 address parsing and serialisation for URL hosts.
#include <optional>
#include <vector>

#include "base/hex_digits.h"
#include "base/split.h"
#include "url/errors.h"
#include "url/host.h"

namespace vorn::url {
namespace {

// Numbers above this already fail every range check; parsing saturates here.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;

// Checks only the ASCII range, unlike std::isdigit, whose result can depend on the locale.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Returns the digit's value when it is below radix, otherwise -1. For example, '9' gives -1 in
// radix 8, and 'a' gives -1 in radix 10 but 10 in radix 16.
int digit_value(char c, int radix) {
  int v = base::hex_digit_value(c);
  return v >= 0 && v < radix ? v : -1;
}

// IPv4 number parser: decimal, "0"-prefixed octal or "0x"-prefixed hex; "0x" alone is zero.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // An empty part fails, so "1..2" is rejected by parse_ipv4.
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // The "0x" prefix is stripped before the digits are read, so "0x" alone leaves nothing to read
  // and yields 0. "0X1A" yields 26.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    int d = digit_value(c, radix);
    if (d < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    // Clamping stops the uint64 overflowing on long digit strings. Since 2^40 is above every
    // accepted value (at most 2^32 - 1), a clamped number still fails the range checks.
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

}  // namespace

// A single empty trailing label is dropped first, so "a.1." tests "1" and is true. When the split
// yields only one empty part, the result is false.
bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts = base::split(input, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // Any all-digit label counts, even one too large to fit, such as "99999999999". parse_ipv4 then
  // rejects it, and the host fails rather than becoming a domain.
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  // Catches hex and octal forms such as "0x1f" or "0x". A label like "foo" is false and stays a
  // domain.
  return parse_ipv4_number(last).has_value();
}

base::Result<Ipv4Address> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = base::split(input, '.');
  // One trailing dot is allowed, so "1.2.3.4." parses as four parts.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return base::fail(errors::kInvalidIpv4Address);
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    std::optional<std::uint64_t> n = parse_ipv4_number(part);
    if (!n) return base::fail(errors::kInvalidIpv4Address);
    numbers.push_back(*n);
  }
  // Every part except the last must fit in one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return base::fail(errors::kInvalidIpv4Address);
  }
  // The last part fills the remaining bytes. For example, "1.2.300" has 3 numbers, so the limit is
  // 1 << 16 and 300 fits. The value is then (1 << 24) + (2 << 16) + 300 = 16908588, which is
  // written as 1.2.1.44.
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return base::fail(errors::kInvalidIpv4Address);
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return Ipv4Address{static_cast<std::uint32_t>(ipv4)};
}

// Fills pieces left to right. compress records where "::" appeared, and an embedded dotted IPv4
// tail fills the last two pieces. Afterwards, the pieces read after the "::" are moved to the end
// of the array.
base::Result<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address;
  auto& pieces = address.pieces;
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto fail = [] { return base::fail(errors::kInvalidIpv6Address); };

  // A leading "::" compresses the first pieces; a lone leading ":" is invalid.
  if (n > 0 && input[0] == ':') {
    // For "::", p moves past both colons and piece_index and compress become 1. The loop then
    // never sees the second colon as a new "::".
    if (n < 2 || input[1] != ':') return fail();
    p = 2;
    ++piece_index;
    compress = piece_index;
  }
  while (p < n) {
    // A ninth piece fails.
    if (piece_index == 8) return fail();
    if (input[p] == ':') {
      // A second "::" fails, as in "1::2::3".
      if (compress) return fail();
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    // Reads at most four hex digits. A fifth digit is neither '.' nor ':', so the input fails at
    // the else branch below.
    while (length < 4 && p < n && base::hex_digit_value(input[p]) >= 0) {
      value = value * 0x10 + static_cast<std::uint32_t>(base::hex_digit_value(input[p]));
      ++p;
      ++length;
    }
    // The hex digits just read are rewound and read again as a decimal dotted IPv4 tail. That tail
    // needs two pieces, so it cannot start past piece 6.
    if (p < n && input[p] == '.') {
      if (length == 0) return fail();
      p -= length;
      if (piece_index > 6) return fail();
      int numbers_seen = 0;
      while (p < n) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (input[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail();
          }
        }
        if (p >= n || !is_ascii_digit(input[p])) return fail();
        while (p < n && is_ascii_digit(input[p])) {
          std::uint32_t number = static_cast<std::uint32_t>(input[p] - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return fail();
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return fail();
          ++p;
        }
        pieces[piece_index] = static_cast<std::uint16_t>(pieces[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return fail();
      break;
    } else if (p < n && input[p] == ':') {
      ++p;
      // A trailing single colon, as in "1:", fails.
      if (p >= n) return fail();
    } else if (p < n) {
      return fail();
    }
    // This line is also reached when the input ends right after the hex digits.
    pieces[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // Moves the pieces read after "::" to the end. For example, "1::2" reads [1,2,0,...] with
    // compress 1 and swaps 1, and the swap gives [1,0,0,0,0,0,0,2].
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(pieces[piece_index], pieces[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // Without "::", all eight pieces must be present, so an empty input fails here.
    return fail();
  }
  return address;
}

std::string serialize_ipv4(Ipv4Address address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address.value >> shift) & 0xff);
    if (shift) out += '.';
  }
  return out;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  const auto& pieces = address.pieces;
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // Starting best at 1 means only runs of two or more zeros compress. The strict comparison keeps
  // the first of two equal-length runs.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out;
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    // Skips the remaining zeros of the compressed run. Any other piece clears the flag.
    if (ignore0 && pieces[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // At index 0 both colons are written. Otherwise the previous piece already ended with ':',
      // so [1,0,0,0,0,0,0,2] becomes "1:" + ":" + "2:"... and ends as "1::2".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::uint16_t v = pieces[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (v >> shift) & 0xf;
      // Leading zero digits are dropped, but the last digit is always written, so a zero piece
      // prints as "0".
      if (d || started || shift == 0) {
        out += base::kLowerHexDigits[d];
        started = true;
      }
    }
    // No colon follows the last piece. A compressed run reaching the end still ends with "::",
    // since [1,0,...] gives "1:" + ":".
    if (i != 7) out += ':';
  }
  return out;
}

}  // namespace vorn::url
