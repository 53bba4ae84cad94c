#include "control/net/NetworkSettings.h"

#include "base/Log.h"
#include "platform/WinText.h"
#include "runtime/ConfigSection.h"

namespace {

int Port(ConfigSection& section, const char16_t* name, int fallback) {
  const int value = section.Int(name, fallback);
  if (value < 0 || value > 65535) {
    LogMessage("Network: %s %d is not a port, %d is used", plat::Utf16ToUtf8(name).c_str(), value, fallback);
    return fallback;
  }
  return value;
}

int Millis(ConfigSection& section, const char16_t* name, int fallback) {
  const int value = section.Int(name, fallback);
  return value < 0 || value > 600000 ? fallback : value;
}

}  // namespace

NetworkSettings NetworkSettings::Load() {
  NetworkSettings s;
  ConfigSection section(u"Network");
  const std::string listen = plat::Utf16ToUtf8(section.String(u"Listen Address", u"127.0.0.1"));
  NetAddress address;
  if (NetAddress::ParseDotted(listen, &address)) {
    s.listenAddress = address;
    s.listenAddress.port = 0;
  } else {
    LogMessage("Network: Listen Address \"%s\" is not a dotted address, 127.0.0.1 is used", listen.c_str());
  }
  const std::string peers = plat::Utf16ToUtf8(section.String(u"Allowed Peers", u""));
  std::string bad;
  if (!ParseAddressList(peers, &s.allowedPeers, &bad)) {
    LogMessage("Network: \"%s\" in Allowed Peers is not a dotted address; only this computer is served", bad.c_str());
    s.allowedPeers.clear();
  }
  s.transportPort = Port(section, u"Transport Port", 36880);
  s.debugPort = Port(section, u"Debug Port", 36896);
  s.debugStreamPort = Port(section, u"Debug Stream Port", 36897);
  s.acceptWaitMs = Millis(section, u"Accept Wait", 20000);
  s.connectionPauseMs = Millis(section, u"Connection Pause", 0);
  s.idleLimitMs = Millis(section, u"Idle Limit", 5000);
  if (s.idleLimitMs < 1) s.idleLimitMs = 5000;
  const int limit = section.Int(u"Connection Limit", 16);
  if (limit >= 1 && limit <= Server::kMaxThreads) {
    s.connectionLimit = limit;
  } else {
    LogMessage("Network: Connection Limit %d is not 1 to %d, 16 is used", limit, Server::kMaxThreads);
  }
  return s;
}

ServerSettings NetworkSettings::ForPort(int port) const {
  ServerSettings settings;
  settings.listen = listenAddress;
  settings.listen.port = static_cast<uint16_t>(port);
  settings.allowedPeers = allowedPeers;
  settings.acceptWaitMs = acceptWaitMs > 0 ? acceptWaitMs : 1;
  settings.connectionPauseMs = connectionPauseMs;
  settings.idleLimitMs = idleLimitMs;
  settings.connectionLimit = connectionLimit;
  return settings;
}

int TransportPortFromCommandLine(const std::u16string& commandLine, int basePort) {
  const std::size_t at = commandLine.find(u"-TCP");
  if (at == std::u16string::npos) return -1;
  int number = 0;
  for (std::size_t i = at + 4; i < commandLine.size() && i < at + 9; ++i) {
    const char16_t c = commandLine[i];
    if (c < u'0' || c > u'9') break;
    number = number * 10 + (c - u'0');
  }
  const int port = basePort + number;
  return port > 65535 ? basePort : port;
}
