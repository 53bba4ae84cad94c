// orvix-tool net media-server / media-client: the network media file protocol.
//
//   net media-server --root DIR [--port P] [--write] [--sector N] [--listen A] [--allow A]...
//                    [--seconds S]
//     serves the files below DIR (read-only unless --write; reads aligned to sectors of
//     N bytes, default 512) on the loopback address unless told otherwise; port 0 is
//     any free port. Prints "listening on A:P". Ends after S seconds or on SIGINT or
//     SIGTERM.
//   net media-client --host H[:P] [--local FILE] read NAME OFFSET COUNT OUT | size NAME |
//                    write NAME OFFSET IN | close NAME
//     runs one request through TcpNetClient and NetFile (whose local copy is FILE, by
//     default the file of NAME's last part in the current folder) and prints
//     "status S reply R bytes N from remote|local" (S the client's status, R the
//     server's), "size N" or "closed". Exit status 0 when the request was served
//     (remotely or from the local copy), 1 otherwise.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/net/MediaFileServer.h"
#include "control/net/NetFile.h"
#include "control/net/NetworkSettings.h"
#include "control/net/TcpNetClient.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "tools/ToolCommand.h"
#include "tools/ToolOutput.h"

namespace {

std::atomic<bool> g_stopMedia{false};
void OnMediaSignal(int) { g_stopMedia = true; }

bool ParseNumber(const std::string& text, int64_t low, int64_t high, int64_t* value) {
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::atoll(text.c_str());
  return *value >= low && *value <= high;
}

int RunMediaServer(const std::vector<std::string>& argv) {
  NetworkSettings network = NetworkSettings::Load();
  std::string root;
  int64_t port = 36865, sector = 512, seconds = 0;
  bool writable = false;
  std::vector<NetAddress> allow;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (a == "--write") {
      writable = true;
      continue;
    }
    if (i + 1 >= argv.size()) return ToolUsage("net media-server");
    const std::string& v = argv[++i];
    NetAddress address;
    if (a == "--root") {
      root = v;
    } else if (a == "--port") {
      if (!ParseNumber(v, 0, 65535, &port)) return ToolUsage("net media-server");
    } else if (a == "--sector") {
      if (!ParseNumber(v, 1, 65536, &sector)) return ToolUsage("net media-server");
    } else if (a == "--seconds") {
      if (!ParseNumber(v, 1, 86400, &seconds)) return ToolUsage("net media-server");
    } else if (a == "--listen") {
      if (!NetAddress::ParseDotted(v, &address)) return ToolUsage("net media-server");
      network.listenAddress = address;
    } else if (a == "--allow") {
      if (!NetAddress::ParseDotted(v, &address)) return ToolUsage("net media-server");
      allow.push_back(address);
    } else {
      return ToolUsage("net media-server");
    }
  }
  if (root.empty()) return ToolUsage("net media-server");
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) {
    std::fprintf(stderr, "net media-server: %s is not a folder\n", root.c_str());
    return 1;
  }
  if (!allow.empty()) network.allowedPeers = allow;
  network.acceptWaitMs = std::min(network.acceptWaitMs, 1000);
  network.connectionPauseMs = 0;
  MediaFileServer server(root, writable, static_cast<int32_t>(sector));
  if (!server.Start(network.ForPort(static_cast<int>(port)), 4)) {
    std::fprintf(stderr, "net media-server: cannot listen on %s:%d\n", network.listenAddress.AddressText().c_str(),
                 static_cast<int>(port));
    return 1;
  }
  std::printf("listening on %s:%d\n", network.listenAddress.AddressText().c_str(), server.Port());
  std::fflush(stdout);
  std::signal(SIGINT, OnMediaSignal);
  std::signal(SIGTERM, OnMediaSignal);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!g_stopMedia && (seconds == 0 || std::chrono::steady_clock::now() < end)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  server.Stop();
  std::printf("stopped\n");
  return 0;
}

int RunMediaClient(const std::vector<std::string>& argv) {
  std::string host, local;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (argv[i] == "--host" && i + 1 < argv.size()) {
      host = argv[++i];
    } else if (argv[i] == "--local" && i + 1 < argv.size()) {
      local = argv[++i];
    } else {
      words.push_back(argv[i]);
    }
  }
  if (host.empty() || words.size() < 2) return ToolUsage("net media-client");
  const std::string& verb = words[0];
  const std::string& name = words[1];
  int port = TcpNetClient::kDefaultPort;
  const std::size_t colon = host.rfind(':');
  if (colon != std::string::npos) {
    int64_t p = 0;
    if (!ParseNumber(host.substr(colon + 1), 1, 65535, &p)) return ToolUsage("net media-client");
    port = static_cast<int>(p);
    host = host.substr(0, colon);
  }
  const std::size_t slash = name.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash);
  if (local.empty()) local = slash == std::string::npos ? name : name.substr(slash + 1);

  auto client = std::make_shared<TcpNetClient>();
  client->SetServer(host, port);
  if (!client->Start(false)) {
    std::fprintf(stderr, "net media-client: cannot resolve %s\n", host.c_str());
    return 1;
  }
  if (!client->Connect()) std::printf("not connected\n");
  const std::u16string remoteFolder = plat::Utf8ToUtf16(folder);
  const std::u16string localPath = NativeToProgramPath(std::filesystem::absolute(local).string());
  NetFile file;
  int status = 0;
  if (verb == "read" && words.size() == 5) {
    int64_t offset = 0, count = 0;
    if (!ParseNumber(words[2], 0, INT64_MAX / 2, &offset) || !ParseNumber(words[3], 0, 64 << 20, &count))
      return ToolUsage("net media-client");
    file.Open(client, remoteFolder, localPath.c_str(), 1);
    std::vector<char> buffer(static_cast<std::size_t>(count));
    file.Seek(offset, kFileBegin);
    const uint32_t got = file.Read(buffer.data(), static_cast<uint32_t>(count));
    std::printf("status %d reply %d bytes %u from %s\n", file.LastRemoteStatus(), client->LastReplyStatus(), got,
                file.LastWasLocal() ? "local" : "remote");
    ToolOutputFile out(words[4]);
    const bool written = out.Write(buffer.data(), got) && out.Commit();
    if (!written) std::fprintf(stderr, "net media-client: %s\n", out.Error().c_str());
    status = written && (got > 0 || count == 0) ? 0 : 1;
  } else if (verb == "size" && words.size() == 2) {
    file.Open(client, remoteFolder, localPath.c_str(), 1);
    const int64_t size = file.GetLength();
    std::printf("status %d reply %d size %lld\n", file.LastRemoteStatus(), client->LastReplyStatus(),
                static_cast<long long>(size));
  } else if (verb == "write" && words.size() == 4) {
    int64_t offset = 0;
    if (!ParseNumber(words[2], 0, INT64_MAX / 2, &offset)) return ToolUsage("net media-client");
    std::ifstream in(words[3], std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    file.Open(client, remoteFolder, localPath.c_str(), 4);  // append: an existing copy is never truncated
    file.Seek(offset, kFileBegin);
    const bool ok = file.Write(data.data(), static_cast<uint32_t>(data.size()));
    std::printf("status %d reply %d bytes %zu to %s\n", file.LastRemoteStatus(), client->LastReplyStatus(),
                ok ? data.size() : 0, file.LastWasLocal() ? "local" : "remote");
    status = ok ? 0 : 1;
  } else if (verb == "close" && words.size() == 2) {
    client->CloseFile(plat::Utf8ToUtf16(name));
    std::printf("reply %d\n", client->LastReplyStatus());
  } else {
    return ToolUsage("net media-client");
  }
  file.Close();
  client->Stop();
  return status;
}

const ToolCommand g_mediaServer("net media-server",
                                "--root DIR [--port P] [--write] [--sector N] [--listen A] [--allow A]... [--seconds S]",
                                "serves the files below DIR over the network media file protocol", RunMediaServer);
const ToolCommand g_mediaClient(
    "net media-client",
    "--host H[:P] [--local FILE] read NAME OFFSET COUNT OUT | size NAME | write NAME OFFSET IN | close NAME",
    "runs one request of the network media file protocol through TcpNetClient and NetFile and prints the status",
    RunMediaClient);

}  // namespace
