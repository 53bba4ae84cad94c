// orvix-tool remote-mixer: a client of a running program's remote-mixer socket.
//
//   remote-mixer set-gain TRACK GAIN [--socket PATH]   sets a track's gain (a factor)
//   remote-mixer gain TRACK [--socket PATH]            prints "gain TRACK G"
//   remote-mixer levels [FIRST COUNT] [--socket PATH]  prints "level OUTPUT L" for the
//                                                      physical outputs FIRST.. (default
//                                                      0 and 2), their RMS levels now
//
// The socket is the one of the program that runs with the settings folder in force
// (QUILLON_CONFIG_DIR, else the user's own), unless --socket names another.
// Exit status: 0 done; 1 when the program could not be reached or refused the request
// (its status is printed); 2 for a usage error.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mixer/RemoteMixerProtocol.h"
#include "mixer/RemoteMixerServer.h"
#include "tools/ToolCommand.h"

namespace {

bool ParseLong(const std::string& text, int32_t& value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || errno != 0 || *end != 0 || v < -2147483647L || v > 2147483647L) return false;
  value = int32_t(v);
  return true;
}

bool ParseFloat(const std::string& text, float& value) {
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(text.c_str(), &end);
  if (text.empty() || errno != 0 || *end != 0 || !std::isfinite(v)) return false;
  value = v;
  return true;
}

int Call(const std::string& socket, const remote_mixer::Request& request, remote_mixer::Reply& reply) {
  RemoteMixerClient client;
  if (!client.Connect(socket)) {
    std::fprintf(stderr, "remote-mixer: cannot reach %s\n", socket.c_str());
    return 1;
  }
  if (!client.Call(request, &reply)) {
    std::fprintf(stderr, "remote-mixer: no reply from %s\n", socket.c_str());
    return 1;
  }
  if (reply.status != remote_mixer::kStatusOk) {
    std::fprintf(stderr, "remote-mixer: refused with status %d\n", reply.status);
    return 1;
  }
  return 0;
}

int Run(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv);
  if (a.positional.empty()) return ToolUsage("remote-mixer");
  const std::string socket = a.Has("socket") ? a.Get("socket") : RemoteMixerServer::DefaultSocketPath();
  const std::string& verb = a.positional[0];
  remote_mixer::Request request;
  remote_mixer::Reply reply;
  if (verb == "set-gain" && a.positional.size() == 3) {
    request.procedure = 5;
    if (!ParseLong(a.positional[1], request.args[0].l) || !ParseFloat(a.positional[2], request.args[1].f)) {
      return ToolUsage("remote-mixer");
    }
    return Call(socket, request, reply);
  }
  if (verb == "gain" && a.positional.size() == 2) {
    request.procedure = 6;
    if (!ParseLong(a.positional[1], request.args[0].l)) return ToolUsage("remote-mixer");
    const int status = Call(socket, request, reply);
    if (status == 0) std::printf("gain %d %.9g\n", request.args[0].l, double(reply.f));
    return status;
  }
  if (verb == "levels" && (a.positional.size() == 1 || a.positional.size() == 3)) {
    request.procedure = 19;
    request.args[0].l = 0;
    request.args[1].l = 2;
    if (a.positional.size() == 3 &&
        (!ParseLong(a.positional[1], request.args[0].l) || !ParseLong(a.positional[2], request.args[1].l))) {
      return ToolUsage("remote-mixer");
    }
    const int status = Call(socket, request, reply);
    if (status != 0) return status;
    for (int32_t i = 0; i < request.args[1].l && i < remote_mixer::kLevelEntries; ++i) {
      std::printf("level %d %.9g\n", request.args[0].l + i, double(reply.levels[i]));
    }
    return 0;
  }
  return ToolUsage("remote-mixer");
}

const ToolCommand g_remoteMixer("remote-mixer",
                                "set-gain TRACK GAIN | gain TRACK | levels [FIRST COUNT]  [--socket PATH]",
                                "sets track gains and reads levels of a running program over its remote-mixer socket",
                                Run);

}  // namespace
