// orvix-tool mixerlink: the mixer-link library and a simulated console broker.
// `mixerlink broker` runs the simulated broker (a parameter store that follows a
// script); `mixerlink call` loads libtarvexkelso.so and calls one of its exports;
// `mixerlink follow` runs the program's link to the console and prints each project
// the console opens or closes.
#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mixer/MixerLinkGlue.h"
#include "mixerlink/BrokerProtocol.h"
#include "mixerlink/MixerLinkLoader.h"
#include "mixerlink/SimulatedBroker.h"
#include "tools/ToolCommand.h"

namespace {

int RunMixerLinkBroker(const std::vector<std::string>& argv) {
  const ToolArgs args = ToolArgs::Parse(argv);
  const std::string listen = args.Get("listen");
  if (listen.empty()) return ToolUsage("mixerlink broker");
  std::string token, error;
  if (args.Has("token-file") && !broker_protocol::ReadTokenFile(args.Get("token-file"), &token, &error)) {
    std::fprintf(stderr, "mixerlink broker: %s\n", error.c_str());
    return 1;
  }
  std::string script;
  if (args.Has("script")) {
    std::ifstream in(args.Get("script"));
    if (!in) {
      std::fprintf(stderr, "mixerlink broker: cannot read %s\n", args.Get("script").c_str());
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    script = text.str();
  }
  // Signals are taken by sigwait below, not by a handler.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  SimulatedBroker broker;
  if (!broker.Start(listen, token, &error)) {
    std::fprintf(stderr, "mixerlink broker: %s\n", error.c_str());
    return 1;
  }
  if (listen.rfind("unix:", 0) == 0) {
    std::printf("listening on %s\n", listen.c_str());
  } else {
    std::printf("listening on %s:%d\n", listen.substr(0, listen.rfind(':')).c_str(), broker.Port());
  }
  std::fflush(stdout);
  int status = 0;
  if (args.Has("script")) {
    if (!broker.RunScript(script, &error)) {
      std::fprintf(stderr, "mixerlink broker: %s\n", error.c_str());
      status = 1;
    }
  } else {
    int signal = 0;
    sigwait(&stop, &signal);
  }
  broker.Stop();
  std::printf("calls %llu, refused peers %llu\n", static_cast<unsigned long long>(broker.GetCalls()),
              static_cast<unsigned long long>(broker.GetRefusedPeers()));
  return status;
}

/// Argument letters: i int, d double, s text, I int out, D double out, T text out
/// (buffer and size), N project name (128 bytes), P int passed by address, U unsigned out.
const std::map<std::string, std::string>& MixerLinkSignatures() {
  static const std::map<std::string, std::string> table = {
      {"KelsoConnect", "s"}, {"KelsoDisconnect", ""}, {"KelsoOpen", "i"}, {"KelsoClose", ""},
      {"KelsoTest", "i"}, {"DllTest", "i"}, {"KelsoSetParameter", "iiid"}, {"KelsoGetParameter", "iiiD"},
      {"KelsoGetParameterText", "iiiiT"}, {"KelsoUnSubscribeParameter", "iii"}, {"KelsoDecodeAudioHandle", "iIII"},
      {"KelsoSetModuleName", "iiis"}, {"KelsoGetModuleName", "iiiT"}, {"KelsoGetProjectName", "N"},
      {"KelsoGetProjectNameEx", "T"}, {"KelsoTellTransport", "i"}, {"KelsoSetShuttle", "ii"},
      {"KelsoTellLocator", "i"}, {"KelsoGetMixFileCount", "I"}, {"KelsoSetMixFileSort", "i"},
      {"KelsoGetMixFileName", "iT"}, {"KelsoTellMixFile", "is"}, {"KelsoTellSystem", "i"},
      {"KelsoTellAutomation", "i"}, {"KelsoJrvTestSum", "iPI"}, {"KelsoJrvSetTCFormat", "P"},
      {"KelsoJrvGetTCFormat", "P"}, {"KelsoJrvSeedmode", "i"}, {"KelsoJrvGlobalSeed", "s"},
      {"KelsoJrvTrackSeed", "is"}, {"KelsoJrvTrackName", "is"}, {"KelsoJrvTrackInput", "iii"},
      {"KelsoJrvTrackInputStereo", "iiii"}, {"KelsoJrvArmTrack", "ii"}, {"KelsoJrvDisarmTrack", "i"},
      {"KelsoJrvDisarmAll", ""}, {"KelsoJrvLocate", "i"}, {"KelsoJrvStop", ""}, {"KelsoJrvPlay", "ii"},
      {"KelsoJrvRecord", "ii"}, {"KelsoJrvMdrVersion", "iI"}, {"KelsoZuvOpenSession", "Ii"},
      {"KelsoZuvCloseSession", "i"}, {"KelsoZuvCopy", "iiii"}, {"KelsoZuvCut", "iiii"}, {"KelsoZuvErase", "iiii"},
      {"KelsoZuvPaste", "iiii"}, {"KelsoZuvSelectCopy", "iii"}, {"KelsoZuvSelectTracksClear", "ii"},
      {"KelsoZuvSelectTracksCopy", "iii"}, {"KelsoZuvSelectTrack", "iiii"}, {"KelsoZuvSelectApply", "ii"},
      {"KelsoZuvSelectPos", "iii"}, {"KelsoZuvSelectRange", "iiiii"}, {"KelsoZuvUndo", "i"}, {"KelsoZuvRedo", "i"},
      {"KelsoZuvSelectFrom", "iii"}, {"KelsoZuvSelectTo", "iii"}, {"KelsoZuvSelectPosMove", "iiii"},
      {"KelsoZuvSelectFromMove", "iiii"}, {"KelsoZuvSelectToMove", "iiii"}, {"KelsoZuvSelectPosLoc", "iii"},
      {"KelsoZuvSelectFromLoc", "iii"}, {"KelsoZuvSelectToLoc", "iii"}, {"KelsoZuvSelectRangeCopy", "iii"},
      {"KelsoZuvSelectRangeStyle", "iii"}, {"KelsoZuvSplit", "iii"}, {"KelsoZuvSelectMatch", "iis"},
      {"KelsoZuvClipName", "iiis"}, {"KelsoLinkFeeds", "iii"}, {"KelsoUnLinkFeeds", "ii"},
      {"KelsoMessageUnRegister", ""}, {"KelsoTCtoTU", "iiiiiU"}, {"KelsoTUtoTC", "iUUUUU"}, {"KelsoDStoTU", "dU"},
      {"KelsoTUtoDS", "iD"}, {"KelsoGetEventFd", ""}, {"KelsoDispatchEvents", ""}};
  return table;
}

using I = int32_t;

/// Calls `symbol` of signature `sig` with the parsed arguments; false for a shape the
/// command line cannot make.
bool CallBySignature(void* symbol, const std::string& sig, std::vector<int32_t>& in, std::vector<double>& dn,
                     std::vector<std::string>& sn, I* result, std::string* printed) {
  int32_t o[5] = {};
  double od = 0;
  char text[256] = {};
  char name[128] = {};
  const char* s0 = sn.empty() ? "" : sn[0].c_str();
  auto& v = in;
  std::ostringstream out;
  if (sig.empty()) {
    *result = reinterpret_cast<I (*)()>(symbol)();
  } else if (sig == "i") {
    *result = reinterpret_cast<I (*)(I)>(symbol)(v[0]);
  } else if (sig == "ii") {
    *result = reinterpret_cast<I (*)(I, I)>(symbol)(v[0], v[1]);
  } else if (sig == "iii") {
    *result = reinterpret_cast<I (*)(I, I, I)>(symbol)(v[0], v[1], v[2]);
  } else if (sig == "iiii") {
    *result = reinterpret_cast<I (*)(I, I, I, I)>(symbol)(v[0], v[1], v[2], v[3]);
  } else if (sig == "iiiii") {
    *result = reinterpret_cast<I (*)(I, I, I, I, I)>(symbol)(v[0], v[1], v[2], v[3], v[4]);
  } else if (sig == "s") {
    *result = reinterpret_cast<I (*)(const char*)>(symbol)(s0);
  } else if (sig == "is") {
    *result = reinterpret_cast<I (*)(I, const char*)>(symbol)(v[0], s0);
  } else if (sig == "iis") {
    *result = reinterpret_cast<I (*)(I, I, const char*)>(symbol)(v[0], v[1], s0);
  } else if (sig == "iiis") {
    *result = reinterpret_cast<I (*)(I, I, I, const char*)>(symbol)(v[0], v[1], v[2], s0);
  } else if (sig == "iiid") {
    *result = reinterpret_cast<I (*)(I, I, I, double)>(symbol)(v[0], v[1], v[2], dn[0]);
  } else if (sig == "iiiD") {
    *result = reinterpret_cast<I (*)(I, I, I, double*)>(symbol)(v[0], v[1], v[2], &od);
    out << "value " << od << "\n";
  } else if (sig == "iiiiT") {
    *result = reinterpret_cast<I (*)(I, I, I, I, char*, I)>(symbol)(v[0], v[1], v[2], v[3], text, sizeof text);
    out << "text " << text << "\n";
  } else if (sig == "iiiT") {
    *result = reinterpret_cast<I (*)(I, I, I, char*, I)>(symbol)(v[0], v[1], v[2], text, sizeof text);
    out << "text " << text << "\n";
  } else if (sig == "iT") {
    *result = reinterpret_cast<I (*)(I, char*, I)>(symbol)(v[0], text, sizeof text);
    out << "text " << text << "\n";
  } else if (sig == "T") {
    *result = reinterpret_cast<I (*)(char*, I)>(symbol)(text, sizeof text);
    out << "text " << text << "\n";
  } else if (sig == "N") {
    *result = reinterpret_cast<I (*)(char*)>(symbol)(name);
    out << "text " << std::string(name, strnlen(name, sizeof name)) << "\n";
  } else if (sig == "I") {
    *result = reinterpret_cast<I (*)(I*)>(symbol)(&o[0]);
    out << "value " << o[0] << "\n";
  } else if (sig == "iI") {
    *result = reinterpret_cast<I (*)(I, I*)>(symbol)(v[0], &o[0]);
    out << "value " << o[0] << "\n";
  } else if (sig == "Ii") {
    *result = reinterpret_cast<I (*)(I*, I)>(symbol)(&o[0], v[0]);
    out << "value " << o[0] << "\n";
  } else if (sig == "P") {
    *result = reinterpret_cast<I (*)(const I*)>(symbol)(&v[0]);
  } else if (sig == "iPI") {
    *result = reinterpret_cast<I (*)(I, const I*, I*)>(symbol)(v[0], &v[1], &o[0]);
    out << "value " << o[0] << "\n";
  } else if (sig == "iIII") {
    *result = reinterpret_cast<I (*)(I, I*, I*, I*)>(symbol)(v[0], &o[0], &o[1], &o[2]);
    out << "values " << o[0] << " " << o[1] << " " << o[2] << "\n";
  } else if (sig == "iiiiiU") {
    uint32_t tu = 0;
    *result = reinterpret_cast<I (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*)>(symbol)(
        v[0], v[1], v[2], v[3], v[4], &tu);
    out << "tu " << tu << "\n";
  } else if (sig == "iUUUUU") {
    uint32_t t[5] = {};
    *result = reinterpret_cast<I (*)(uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*)>(symbol)(
        static_cast<uint32_t>(v[0]), &t[0], &t[1], &t[2], &t[3], &t[4]);
    char tc[64];
    std::snprintf(tc, sizeof tc, "%02u:%02u:%02u:%02u.%02u", t[0], t[1], t[2], t[3], t[4]);
    out << "timecode " << tc << "\n";
  } else if (sig == "dU") {
    uint32_t tu = 0;
    *result = reinterpret_cast<I (*)(double, uint32_t*)>(symbol)(dn[0], &tu);
    out << "tu " << tu << "\n";
  } else if (sig == "iD") {
    *result = reinterpret_cast<I (*)(uint32_t, double*)>(symbol)(static_cast<uint32_t>(v[0]), &od);
    out << "seconds " << od << "\n";
  } else {
    return false;
  }
  *printed = out.str();
  return true;
}

MixerLinkLoader* LoadMixerLink(const ToolArgs& args, MixerLinkLoader& loader) {
  std::string error;
  const std::string path = args.Get("library", MixerLinkLoader::DefaultPath());
  if (!loader.Load(path, &error)) {
    std::fprintf(stderr, "mixerlink: cannot load %s: %s\n", path.c_str(), error.c_str());
    return nullptr;
  }
  if (args.Has("token-file")) loader.SetTokenFile(args.Get("token-file"));
  return &loader;
}

int RunMixerLinkCall(const std::vector<std::string>& argv) {
  const ToolArgs args = ToolArgs::Parse(argv);
  if (args.positional.empty()) return ToolUsage("mixerlink call");
  const std::string function = args.positional[0];
  const auto& table = MixerLinkSignatures();
  const auto found = table.find(function);
  if (found == table.end()) {
    std::fprintf(stderr, "mixerlink call: %s is not callable from the command line\n", function.c_str());
    return 2;
  }
  const std::string& sig = found->second;
  std::vector<int32_t> ints;
  std::vector<double> doubles;
  std::vector<std::string> texts;
  size_t next = 1;
  for (char c : sig) {
    if (c != 'i' && c != 'd' && c != 's' && c != 'P') continue;
    if (next >= args.positional.size()) {
      std::fprintf(stderr, "mixerlink call: %s takes the arguments %s\n", function.c_str(), sig.c_str());
      return 2;
    }
    const std::string& word = args.positional[next++];
    char* end = nullptr;
    if (c == 'd') {
      doubles.push_back(std::strtod(word.c_str(), &end));
    } else if (c == 's') {
      texts.push_back(word);
      continue;
    } else {
      ints.push_back(static_cast<int32_t>(std::strtoll(word.c_str(), &end, 0)));
    }
    if (end == word.c_str() || *end != '\0') {
      std::fprintf(stderr, "mixerlink call: not a number: %s\n", word.c_str());
      return 2;
    }
  }
  MixerLinkLoader loader;
  if (LoadMixerLink(args, loader) == nullptr) return 1;
  if (args.Has("host")) {
    const int32_t connect = loader.Connect(args.Get("host").c_str());
    const int32_t open = connect == 0 ? loader.Open(MixerLinkGlue::kClientId) : connect;
    if (open != 0) {
      std::printf("connect %d\n", open);
      return 1;
    }
  }
  int32_t result = 0;
  std::string printed;
  CallBySignature(loader.Symbol(function.c_str()), sig, ints, doubles, texts, &result, &printed);
  std::printf("result %d\n%s", result, printed.c_str());
  if (args.Has("host")) {
    loader.Close();
    loader.Disconnect();
  }
  return 0;
}

int RunMixerLinkFollow(const std::vector<std::string>& argv) {
  const ToolArgs args = ToolArgs::Parse(argv);
  if (args.positional.size() != 1) return ToolUsage("mixerlink follow");
  MixerLinkLoader loader;
  if (LoadMixerLink(args, loader) == nullptr) return 1;
  const std::string host = args.positional[0];
  if (const int32_t rc = loader.Connect(host.c_str()); rc != 0) {
    std::printf("connect %d\n", rc);
    return 1;
  }
  if (const int32_t rc = loader.Open(MixerLinkGlue::kClientId); rc != 0) {
    std::printf("open %d\n", rc);
    return 1;
  }
  auto callback = [&loader](int32_t, int32_t, int32_t, double value) {
    if (value == 0.0) {
      std::printf("closed\n");
    } else {
      char name[MixerLinkGlue::kProjectNameBytes];
      const int32_t rc = loader.GetProjectName(name, sizeof name);
      if (rc == 0) {
        std::printf("opened %s\n", name);
      } else {
        std::printf("opened (name refused: %d)\n", rc);
      }
    }
    std::fflush(stdout);
  };
  if (const int32_t rc = loader.SubscribeParameter(MixerLinkGlue::kModule, MixerLinkGlue::kChannel,
                                                   MixerLinkGlue::kParameter, 0, callback);
      rc != 0) {
    std::printf("subscribe %d\n", rc);
    return 1;
  }
  std::printf("following %s\n", host.c_str());
  std::fflush(stdout);
  // Until the broker goes away (or a signal ends the process).
  for (;;) {
    pollfd p{loader.EventFd(), POLLIN, 0};
    if (p.fd < 0) break;
    ::poll(&p, 1, 1000);
    if (loader.DispatchEvents() < 0) break;
  }
  std::printf("broker gone\n");
  loader.Disconnect();
  return 0;
}

ToolCommand mixerLinkBrokerCommand("mixerlink broker", "--listen unix:PATH|HOST:PORT [--token-file F] [--script FILE]",
                                   "runs a simulated console broker (script commands: see SimulatedBroker.h)",
                                   RunMixerLinkBroker);
ToolCommand mixerLinkCallCommand("mixerlink call", "[--host H] [--token-file F] [--library L] FUNCTION ARG...",
                                 "loads libtarvexkelso.so and calls one export, printing its result and outputs",
                                 RunMixerLinkCall);
ToolCommand mixerLinkFollowCommand("mixerlink follow", "HOST [--token-file F] [--library L]",
                                   "follows the console's projects: prints \"opened PATH\" and \"closed\"",
                                   RunMixerLinkFollow);

}  // namespace
