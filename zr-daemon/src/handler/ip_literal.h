// Strict IP address literals for server targets reported by the application.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>
#include <string_view>

namespace handler {

// One IPv4 or IPv6 address, in network byte order.
struct IpLiteral {
  int family = AF_INET;  // AF_INET or AF_INET6
  in_addr v4{};
  in6_addr v6{};

  // The standard text form (inet_ntop): "192.0.2.1", "2001:db8::1".
  std::string to_string() const;
};

// Accepts `text` only when the whole of it is a dotted-quad IPv4 address or
// an IPv6 address in a standard text form, as inet_pton reads them. Short
// forms ("127.1"), leading zeros ("01.2.3.4"), hex parts ("0x7f.0.0.1"),
// zone suffixes ("fe80::1%lo"), brackets, blanks and embedded NULs are all
// refused: getaddrinfo with AI_NUMERICHOST would accept most of them.
std::optional<IpLiteral> parse_ip_literal(std::string_view text);

}  // namespace handler
