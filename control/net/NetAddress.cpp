#include "control/net/NetAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

NetAddress NetAddress::FromSockaddr(const sockaddr_in& address) {
  NetAddress a;
  std::memcpy(a.bytes, &address.sin_addr.s_addr, 4);
  a.port = ntohs(address.sin_port);
  return a;
}

sockaddr_in NetAddress::ToSockaddr() const {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  std::memcpy(&address.sin_addr.s_addr, bytes, 4);
  address.sin_port = htons(port);
  return address;
}

std::string NetAddress::ToText() const {
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d:%d", bytes[0], bytes[1], bytes[2], bytes[3], port);
  return text;
}

std::string NetAddress::AddressText() const {
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

std::string NetAddress::HostName() const {
  const sockaddr_in address = ToSockaddr();
  char host[NI_MAXHOST];
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0) {
    return "ERR";
  }
  return host;
}

bool NetAddress::ParseDotted(const std::string& text, NetAddress* address) {
  if (text.size() > 60) return false;
  unsigned parts[4];
  unsigned port = 0;
  int used = 0;
  char tail = 0;
  const int n = std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%n", &parts[0], &parts[1], &parts[2], &parts[3], &used);
  if (n != 4) return false;
  const char* rest = text.c_str() + used;
  bool hasPort = false;
  if (*rest == ':') {
    int portUsed = 0;
    if (std::sscanf(rest + 1, "%5u%n%c", &port, &portUsed, &tail) != 1 || rest[1] < '0' || rest[1] > '9' ||
        rest[1 + portUsed] != 0 || port > 65535)
      return false;
    hasPort = true;
  } else if (*rest != 0) {
    return false;
  }
  for (unsigned p : parts) {
    if (p > 255) return false;
  }
  for (int i = 0; i < 4; ++i) address->bytes[i] = static_cast<uint8_t>(parts[i]);
  if (hasPort) address->port = static_cast<uint16_t>(port);
  return true;
}

bool NetAddress::Resolve(const std::string& text) {
  if (ParseDotted(text, this)) return true;
  std::string host = text;
  int port = -1;
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    host = text.substr(0, colon);
    const std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    port = std::stoi(digits);
    if (port > 65535) return false;
  }
  if (host.empty() || host.size() > 259) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  const NetAddress resolved = FromSockaddr(*reinterpret_cast<const sockaddr_in*>(found->ai_addr));
  ::freeaddrinfo(found);
  std::memcpy(bytes, resolved.bytes, 4);
  if (port >= 0) this->port = static_cast<uint16_t>(port);
  return true;
}

bool NetAddress::SameHost(const NetAddress& other) const { return std::memcmp(bytes, other.bytes, 4) == 0; }

bool ParseAddressList(const std::string& text, std::vector<NetAddress>* list, std::string* bad) {
  list->clear();
  std::string item;
  auto flush = [&]() {
    if (item.empty()) return true;
    NetAddress a;
    if (!NetAddress::ParseDotted(item, &a)) {
      if (bad) *bad = item;
      return false;
    }
    list->push_back(a);
    item.clear();
    return true;
  };
  for (char c : text) {
    if (c == ',' || c == ';' || c == ' ' || c == '\t') {
      if (!flush()) return false;
    } else {
      item.push_back(c);
    }
  }
  return flush();
}
