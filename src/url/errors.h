// Reasons a URL fails to parse. Short texts; callers add their own prefix.
#pragma once

namespace vorn::url::errors {

// Each reason is an inline constexpr char array, so every translation unit shares one definition
// and can pass it straight to base::fail.
inline constexpr char kInvalidUtf8[] = "invalid UTF-8 text";
inline constexpr char kRelativeUrlWithoutBase[] = "relative URL without a base";
inline constexpr char kRelativeUrlWithOpaqueBase[] = "relative URL against a base with an opaque path";
inline constexpr char kEmptyHost[] = "empty host";
inline constexpr char kInvalidPortNumber[] = "invalid port number";
inline constexpr char kPortOutOfRange[] = "port out of range";
inline constexpr char kInvalidIpv4Address[] = "invalid IPv4 address";
inline constexpr char kInvalidIpv6Address[] = "invalid IPv6 address";
inline constexpr char kInvalidDomainCharacter[] = "invalid domain character";
inline constexpr char kInvalidHostCharacter[] = "invalid host character";
inline constexpr char kInvalidInternationalDomainName[] = "invalid international domain name";
// Used by domain_to_ascii in host.cc when the UTS #46 processor could not be opened. This is a
// different failure from input that IDNA rejects.
inline constexpr char kIdnaUnavailable[] = "international domain name processing unavailable";

}  // namespace vorn::url::errors
