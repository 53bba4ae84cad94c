// NetAddress: an IPv4 endpoint, four address bytes in network order and a port in host
// order.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

struct NetAddress {
  uint8_t bytes[4] = {0, 0, 0, 0};
  uint16_t port = 0;

  NetAddress() = default;
  NetAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t p = 0) : bytes{a, b, c, d}, port(p) {}

  static NetAddress FromSockaddr(const sockaddr_in& address);
  static NetAddress Loopback(uint16_t port = 0) { return NetAddress(127, 0, 0, 1, port); }
  sockaddr_in ToSockaddr() const;

  /// "a.b.c.d:port".
  std::string ToText() const;
  /// "a.b.c.d".
  std::string AddressText() const;
  /// The host name of a reverse lookup, or "ERR".
  std::string HostName() const;

  /// Fills the address from "a.b.c.d", "a.b.c.d:port", "name" or "name:port" (the name
  /// looked up for an IPv4 address). False, the address unchanged, when the text is
  /// neither a dotted address nor a name that resolves.
  bool Resolve(const std::string& text);
  /// Only the dotted forms "a.b.c.d" and "a.b.c.d:port", each number in range.
  static bool ParseDotted(const std::string& text, NetAddress* address);

  bool SameHost(const NetAddress& other) const;
  bool IsLoopback() const { return bytes[0] == 127; }
  bool operator==(const NetAddress& other) const { return SameHost(other) && port == other.port; }
};

/// Parses a list of dotted addresses separated by commas, semicolons or blanks. False
/// with `bad` naming the first entry that is not one.
bool ParseAddressList(const std::string& text, std::vector<NetAddress>* list, std::string* bad = nullptr);
