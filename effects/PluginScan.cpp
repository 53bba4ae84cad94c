/*
 * Asks plug-in libraries what they hold from a child process, so a library that crashes or hangs
 * ends the child and not the program. The parent starts its own executable again with the kind and
 * path in environment variables; a constructor there recognises them, loads the library and writes
 * tab-separated lines to a pipe. The parent reads them under a time limit and turns the lines and
 * the exit status into an outcome. Outcomes, failures included, are kept in a map and a text file
 * keyed by kind and path, and hold while the library's size and time stay the same.
 */
#include "effects/PluginScan.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <ladspa.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#ifdef ORVIX_HAVE_LILV
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>
#endif

#include "base/Log.h"
#include "effects/Vst2Interface.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "runtime/AppFolders.h"

extern char** environ;

namespace {

// The child's side. It runs from a constructor of this program's executable, before the
// program's own start, and uses nothing of the program: only the C library, the dynamic
// loader and the plug-in's own interface.
constexpr const char* kChildVariable = "ORVIX_PLUGIN_SCAN_CHILD";  // "ladspa" or "vst"
constexpr const char* kPathVariable = "ORVIX_PLUGIN_SCAN_PATH";
constexpr const char* kBundleVariable = "ORVIX_PLUGIN_SCAN_BUNDLE";
// The parent places the pipe's write end at this number, and the constructor takes an open
// descriptor here as the sign that a scan started it.
constexpr int kChildFd = 3;

// A pipe may take only part of the text, so the loop goes on from where the last write stopped.
// Leaving is by _exit here and elsewhere in the child, which skips the exit handlers and
// destructors of the program and the plug-in.
void ChildWrite(const char* text, size_t n) {
  while (n > 0) {
    const ssize_t w = write(kChildFd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) _exit(3);
    text += w;
    n -= size_t(w);
  }
}

/// One record: the fields joined by tabs, each cut at 200 characters and kept free of
/// tabs and line ends.
void ChildRecord(const char* const* fields, int count) {
  // The buffer holds ten full fields: 10 x 200 characters, 9 tabs and the line end make 2010. The
  // longest record, LADSPA's, has eight and needs at most 1608; a record of more than ten fields
  // needs a larger buffer.
  char line[2048];
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) line[at++] = '\t';
    const char* f = fields[i] != nullptr ? fields[i] : "";
    for (size_t k = 0; f[k] != 0 && k < 200; ++k) {
      const char c = f[k];
      line[at++] = (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    }
  }
  line[at++] = '\n';
  ChildWrite(line, at);
}

[[noreturn]] void ChildFail(const char* why) {
  const char* fields[] = {"error", why};
  ChildRecord(fields, 2);
  _exit(2);
}

// The plug-in may call this while its entry function is still running, before there is an effect,
// so nothing here reads the effect pointer. Every question but the version is answered with 0.
intptr_t ChildVstHost(vst2::Effect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst2::kHostVersion ? 2400 : 0;
}

#ifdef ORVIX_HAVE_LILV
// The child's URID map: a few hundred URIs at most, looked up by a plain walk.
constexpr int kChildUrids = 1024;
const char* g_childUris[kChildUrids];
int g_childUridCount = 0;

LV2_URID ChildMap(LV2_URID_Map_Handle, const char* uri) {
  // Numbers are the slot plus one, since 0 means failure in LV2: the first URI gets 1 and sits in
  // slot 0. The text is copied because the plug-in's string need not outlive the call, and a full
  // table answers 0.
  for (int i = 0; i < g_childUridCount; ++i) {
    if (std::strcmp(g_childUris[i], uri) == 0) return LV2_URID(i + 1);
  }
  if (g_childUridCount == kChildUrids) return 0;
  g_childUris[g_childUridCount] = strdup(uri);
  return LV2_URID(++g_childUridCount);
}

const char* ChildUnmap(LV2_URID_Unmap_Handle, LV2_URID urid) {
  return urid >= 1 && int(urid) <= g_childUridCount ? g_childUris[urid - 1] : nullptr;
}

/// Whether code may be loaded from `path`: a file (and its folder) that only root or
/// this user can write, as the program's own loader demands.
bool ChildSafe(const char* path) {
  struct stat st {};
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Mask 022 picks the write bits of group and others: mode 0644 passes, 0664 does not. The owner
  // must be root or the user running the scan.
  if ((st.st_mode & 022) != 0 || (st.st_uid != 0 && st.st_uid != getuid())) return false;
  char folder[4096];
  std::snprintf(folder, sizeof folder, "%s", path);
  char* slash = std::strrchr(folder, '/');
  if (slash == nullptr) return false;
  *slash = 0;
  // A file directly under the root leaves an empty folder text, which stands for "/".
  if (stat(folder[0] != 0 ? folder : "/", &st) != 0) return false;
  return (st.st_mode & 022) == 0 && (st.st_uid == 0 || st.st_uid == getuid());
}

/// Every plug-in of the bundle: whether the host can connect its ports and give the
/// features it needs, and whether an instance is made.
[[noreturn]] void ChildScanLv2(const char* bundle) {
  LilvWorld* world = lilv_world_new();
  if (world == nullptr) ChildFail("no LV2 world");
  char folder[4096];
  std::snprintf(folder, sizeof folder, "%s/", bundle);  // a bundle's URI ends with a slash
  LilvNode* bundleNode = lilv_new_file_uri(world, nullptr, folder);
  if (bundleNode == nullptr) ChildFail("the bundle cannot be named");
  lilv_world_load_bundle(world, bundleNode);
  static LV2_URID_Map map{nullptr, ChildMap};
  static LV2_URID_Unmap unmap{nullptr, ChildUnmap};
  static const LV2_Feature mapFeature{LV2_URID__map, &map};
  static const LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
  static const LV2_Feature* const features[] = {&mapFeature, &unmapFeature, nullptr};
  LilvNode* audio = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
  LilvNode* control = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
  LilvNode* output = lilv_new_uri(world, LILV_URI_OUTPUT_PORT);
  LilvNode* optional = lilv_new_uri(world, LV2_CORE__connectionOptional);
  const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
  LILV_FOREACH(plugins, it, plugins) {
    const LilvPlugin* plugin = lilv_plugins_get(plugins, it);
    const char* uri = lilv_node_as_uri(lilv_plugin_get_uri(plugin));
    // An empty text means the plug-in is still accepted. Each later check runs only while it is
    // empty, so the first reason found is the one reported and no code of a refused plug-in is run
    // from here.
    char why[4096 + 200] = {};  // room for the whole path of the binary in the reason
    char* library = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), nullptr);
    char binary[4096] = {};
    std::snprintf(binary, sizeof binary, "%s", library != nullptr ? library : "");
    lilv_free(library);
    if (binary[0] == 0) {
      std::snprintf(why, sizeof why, "its description names no binary");
    } else if (!ChildSafe(binary)) {
      std::snprintf(why, sizeof why, "its binary %s can be written by other users or is no file", binary);
    }
    int outputs = 0;
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    for (uint32_t p = 0; p < ports && why[0] == 0; ++p) {  // (nothing when the binary is refused)
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
      if (lilv_port_is_a(plugin, port, audio)) {
        // Ports that are neither audio nor control pass only if the plug-in marks their connection
        // as optional, which is what allows the null connection made further down.
        if (lilv_port_is_a(plugin, port, output)) ++outputs;
      } else if (!lilv_port_is_a(plugin, port, control) && !lilv_port_has_property(plugin, port, optional)) {
        const char* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        std::snprintf(why, sizeof why, "its port \"%s\" is neither audio nor control (an atom, event or CV port)",
                      symbol != nullptr ? symbol : "?");
      }
    }
    if (why[0] == 0 && outputs == 0) std::snprintf(why, sizeof why, "it has no audio output");
    if (why[0] == 0) {
      LilvNodes* required = lilv_plugin_get_required_features(plugin);
      LILV_FOREACH(nodes, f, required) {
        const char* feature = lilv_node_as_uri(lilv_nodes_get(required, f));
        if (std::strcmp(feature, LV2_URID__map) != 0 && std::strcmp(feature, LV2_URID__unmap) != 0 && why[0] == 0) {
          std::snprintf(why, sizeof why, "it needs the feature %s, which this host does not give", feature);
        }
      }
      lilv_nodes_free(required);
    }
    if (why[0] == 0) {
      // The plug-in's own code runs here: its library is loaded and an instance made,
      // its ports connected, activated and let go again, as a host uses it (some free at
      // their clean-up what their activation made).
      LilvInstance* instance = lilv_plugin_instantiate(plugin, 48000.0, features);
      if (instance == nullptr) {
        std::snprintf(why, sizeof why, "no instance of it could be made (its library %s does not load or refused)",
                      binary);
      } else {
        // The buffers are static so that they outlive every use by the instance. Each control port
        // has its own value, while all audio ports share one silent block; that suffices because
        // the instance is activated but never asked to run.
        static float values[4096];
        static float silence[256];
        for (uint32_t p = 0; p < ports && p < 4096; ++p) {
          const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
          if (lilv_port_is_a(plugin, port, audio)) {
            lilv_instance_connect_port(instance, p, silence);
          } else if (lilv_port_is_a(plugin, port, control)) {
            LilvNode* value = nullptr;
            lilv_port_get_range(plugin, port, &value, nullptr, nullptr);
            // A control starts at the default from its description, given as a float or an
            // integer; without one it starts at 0.
            values[p] = value != nullptr && lilv_node_is_float(value) ? lilv_node_as_float(value) : 0.0f;
            if (value != nullptr && lilv_node_is_int(value)) values[p] = float(lilv_node_as_int(value));
            lilv_node_free(value);
            lilv_instance_connect_port(instance, p, &values[p]);
          } else {
            lilv_instance_connect_port(instance, p, nullptr);
          }
        }
        lilv_instance_activate(instance);
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
      }
    }
    const char* ok[] = {"lv2", uri, "ok"};
    const char* no[] = {"lv2", uri, "no", why};
    if (why[0] == 0) {
      ChildRecord(ok, 3);
    } else {
      ChildRecord(no, 4);
    }
  }
  // This line tells the parent that the list is complete; without it even a clean exit counts as a
  // failed scan. The LV2 world is not freed, as the process ends at once.
  ChildWrite("done\n", 5);
  _exit(0);
}
#endif

[[noreturn]] void ChildScan(const char* kind, const char* path) {
  // Ignored signals stay ignored across the start of a new program. The defaults are put back so
  // that a fault ends the child with a signal the parent can name, and a write to a closed pipe
  // ends it too.
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPIPE}) signal(sig, SIG_DFL);
  // Sent before any plug-in code is touched: from here the parent counts its time limit for the
  // plug-in instead of the long one for the program's start.
  ChildWrite("ready\n", 6);
#ifdef ORVIX_HAVE_LILV
  if (std::strcmp(kind, "lv2") == 0) {
    ChildScanLv2(path);
  }
#endif
  // RTLD_NOW resolves every function at once, so a missing symbol is reported here as a load error
  // instead of ending the child in the middle of a call.
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    ChildFail(error != nullptr ? error : "it could not be loaded");
  }
  char a[32], b[32], c[32], d[32], e[32], f[32];
  if (std::strcmp(kind, "ladspa") == 0) {
    auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(handle, "ladspa_descriptor"));
    if (entry == nullptr) ChildFail("no \"ladspa_descriptor\" entry");
    // A library ends its list with a null descriptor; the bound stops one that never does. An
    // entry without a label is passed over but still uses its index, so the recorded index is the
    // one to ask the library for.
    for (unsigned long i = 0; i < 100000; ++i) {
      const LADSPA_Descriptor* desc = entry(i);
      if (desc == nullptr) break;
      if (desc->Label == nullptr) continue;
      int in = 0, out = 0, controls = 0;
      for (unsigned long p = 0; p < desc->PortCount; ++p) {
        const LADSPA_PortDescriptor pd = desc->PortDescriptors[p];
        if (LADSPA_IS_PORT_AUDIO(pd) && LADSPA_IS_PORT_INPUT(pd)) ++in;
        if (LADSPA_IS_PORT_AUDIO(pd) && LADSPA_IS_PORT_OUTPUT(pd)) ++out;
        if (LADSPA_IS_PORT_CONTROL(pd) && LADSPA_IS_PORT_INPUT(pd)) ++controls;
      }
      std::snprintf(a, sizeof a, "%lu", i);
      std::snprintf(b, sizeof b, "%lu", desc->UniqueID);
      std::snprintf(c, sizeof c, "%d", in);
      std::snprintf(d, sizeof d, "%d", out);
      std::snprintf(e, sizeof e, "%d", controls);
      const char* fields[] = {"ladspa", a, desc->Label, desc->Name != nullptr ? desc->Name : desc->Label, b, c, d, e};
      ChildRecord(fields, 8);
    }
  } else {
    auto entry = reinterpret_cast<vst2::EntryFunction>(dlsym(handle, "VSTPluginMain"));
    // Older VST 2 libraries export their entry as "main", so that name is tried second.
    if (entry == nullptr) entry = reinterpret_cast<vst2::EntryFunction>(dlsym(handle, "main"));
    if (entry == nullptr) ChildFail("no \"VSTPluginMain\" or \"main\" entry");
    vst2::Effect* effect = entry(&ChildVstHost);
    // All of this is checked before the first dispatcher call, as the entry of an unrelated
    // library, above all one named "main", may return anything.
    if (effect == nullptr || effect->magic != vst2::kMagic || effect->dispatcher == nullptr || effect->numParams < 0 ||
        effect->numInputs < 0 || effect->numOutputs < 0 ||
        (effect->processReplacing == nullptr && effect->process == nullptr)) {
      ChildFail("it does not answer as a VST 2 effect");
    }
    effect->dispatcher(effect, vst2::kOpen, 0, 0, nullptr, 0.0f);
    std::snprintf(a, sizeof a, "%d", effect->numParams);
    std::snprintf(b, sizeof b, "%d", effect->numInputs);
    std::snprintf(c, sizeof c, "%d", effect->numOutputs);
    std::snprintf(d, sizeof d, "%d", effect->flags);
    std::snprintf(e, sizeof e, "%d", effect->uniqueId);
    std::snprintf(f, sizeof f, "%d", effect->initialDelay);
    const char* fields[] = {"vst", a, b, c, d, e, f};
    ChildRecord(fields, 7);
    // Parameters are asked for only after kOpen above. The bound of 10000 limits a plug-in that
    // claims an enormous count, though the record before still carries the count as claimed.
    for (int32_t p = 0; p < effect->numParams && p < 10000; ++p) {
      char name[512] = {};
      effect->dispatcher(effect, vst2::kGetParamName, p, 0, name, 0.0f);
      // Ends a name that filled the whole buffer, so that ChildRecord finds its end.
      name[sizeof name - 1] = 0;
      const float value = effect->getParameter != nullptr ? effect->getParameter(effect, p) : 0.0f;
      std::snprintf(a, sizeof a, "%d", p);
      // Nine significant digits are enough to read back exactly the same float.
      std::snprintf(b, sizeof b, "%.9g", double(value));
      const char* param[] = {"param", a, name, b};
      ChildRecord(param, 4);
    }
  }
  ChildWrite("done\n", 5);
  _exit(0);
}

// Runs before main in every start of the program and returns at once in an ordinary one: both
// variables, a known kind and an open descriptor 3 must come together. In a scan's child it does
// not return, as ChildScan ends the process. Other static objects may not be constructed yet, so
// the child's code must not rely on any that needs a constructor.
__attribute__((constructor)) void PluginScanChild() {
  const char* kind = std::getenv(kChildVariable);
  const char* path = std::getenv(kPathVariable);
  if (kind == nullptr || path == nullptr) return;
  if (std::strcmp(kind, "ladspa") != 0 && std::strcmp(kind, "vst") != 0 && std::strcmp(kind, "lv2") != 0) return;
  if (fcntl(kChildFd, F_GETFD) < 0) return;  // not started by a scan
  ChildScan(kind, path);
}

// ---------------------------------------------------------------------------
// The parent's side.

const char* KindName(pluginscan::Kind kind) {
  switch (kind) {
    case pluginscan::Kind::kLadspa: return "ladspa";
    case pluginscan::Kind::kVst: return "vst";
    case pluginscan::Kind::kLv2: return "lv2";
  }
  return "ladspa";
}

int64_t LimitMs() {
  const char* text = std::getenv("ORVIX_PLUGIN_SCAN_LIMIT_MS");
  if (text != nullptr) {
    // Only a whole number from 1 to 3600000 counts: "2500" gives 2.5 s, while "2500ms" or "0"
    // falls back to 10 s.
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end != text && *end == 0 && value >= 1 && value <= 3600000) return value;
  }
  return 10000;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  // Empty fields are kept, so positions hold: "a", two tabs and "b" give three fields with an
  // empty one in the middle. An empty line gives one empty field.
  while (true) {
    const size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  return fields;
}

std::string SignalText(int sig) {
  const char* text = strsignal(sig);
  return "it faulted (signal " + std::to_string(sig) + ", " + (text != nullptr ? text : "unknown") +
         ") while it was asked for its plug-ins";
}

pluginscan::Outcome RunChild(pluginscan::Kind kind, const std::string& path, const std::string& bundle) {
  pluginscan::Outcome outcome;
  int fds[2];
  // Several threads may start children at once. Close-on-exec keeps this pipe out of the others'
  // children; one that held its write end would delay the end of file the reading loop waits for.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    outcome.reason = std::string("no pipe for the scan: ") + std::strerror(errno);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy at descriptor 3 is made before 0, 1 and 2 are opened, as those could replace a pipe
  // end that happens to lie there. With standard output on /dev/null, what a plug-in prints there
  // cannot mix with the records.
  posix_spawn_file_actions_adddup2(&actions, fds[1], kChildFd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> variables;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    // Inherited copies are dropped, because a lookup in the child could find them before the
    // values added below.
    if (std::strncmp(*e, "ORVIX_PLUGIN_SCAN_CHILD=", 24) == 0 || std::strncmp(*e, "ORVIX_PLUGIN_SCAN_PATH=", 23) == 0 ||
        std::strncmp(*e, "ORVIX_PLUGIN_SCAN_BUNDLE=", 25) == 0) {
      continue;
    }
    variables.emplace_back(*e);
  }
#if defined(ORVIX_ASAN_BUILD)
  // A checked build's child would meet a plug-in's fault with the sanitizer's own report (slow, and
  // ending in an abort) and would count the leaks of other makers' libraries as its failure: let the
  // fault end it as it ends the released program's child, and leave their leaks alone.
  {
    std::string options = "ASAN_OPTIONS=";
    for (auto it = variables.begin(); it != variables.end(); ++it) {
      if (it->rfind("ASAN_OPTIONS=", 0) == 0) {
        options = *it + ":";
        variables.erase(it);
        break;
      }
    }
    variables.push_back(options +
                        "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
                        "detect_leaks=0:symbolize=0");
  }
#endif
  variables.push_back(std::string(kChildVariable) + "=" + KindName(kind));
  variables.push_back(std::string(kPathVariable) + "=" + path);
  if (!bundle.empty()) variables.push_back(std::string(kBundleVariable) + "=" + bundle);
  std::vector<char*> envp;
  // These pointers lead into the strings themselves, so the list of variables must not change from
  // here until the child is started.
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  char name[] = "orvix-plugin-scan";
  char* argv[] = {name, nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its own write end, or reading would not reach the end of file after
  // the child has gone.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    outcome.reason = std::string("the scan could not be started: ") + std::strerror(spawned);
    return outcome;
  }
  // The program itself may take a while to start on a loaded machine (a sanitizer's
  // build): the time limit counts from the child's "ready".
  using Clock = std::chrono::steady_clock;
  const int64_t limit = LimitMs();
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
  bool ready = false, timedOut = false;
  std::string text;
  char buffer[4096];
  while (true) {
    const int64_t left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // The wait is cut into slices of at most a second, and the time left is worked out anew for
    // each.
    const int r = poll(&p, 1, int(std::min<int64_t>(left, 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, size_t(n));
    if (text.size() > (16u << 20)) break;  // a child that never stops talking
    // The whole text is searched, not just the last piece, since a read may end in the middle of
    // the word.
    if (!ready && text.find("ready\n") != std::string::npos) ready = true;
    // The limit is for each answer: a bundle of many plug-ins reports one at a time.
    if (ready) deadline = Clock::now() + std::chrono::milliseconds(limit);
  }
  // Closing the read end before the wait also ends a child that is still writing, as its next
  // write raises SIGPIPE.
  close(fds[0]);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  pid_t waited;
  // The child is always waited for, killed or not, so that it does not stay behind as a zombie.
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  bool done = false;
  std::string error;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "done") {
      done = true;
    } else if (line.rfind("error\t", 0) == 0) {
      error = line.substr(6);
    } else if (line != "ready") {
      outcome.records.push_back(SplitTabs(line));
    }
  }
  // The order decides which reason is given. A timeout comes first, as the kill would otherwise be
  // reported as a fault of the library; a signal comes before the child's own error line, and a
  // missing "done" or a non-zero exit status is the last resort. With a limit of 2500 ms the text
  // says 2.5 s.
  if (timedOut) {
    char why[96];
    std::snprintf(why, sizeof why, "it did not finish within %.3g s when asked for its plug-ins", double(limit) / 1000.0);
    outcome.reason = ready ? why : "the scan did not start";
  } else if (waited == pid && WIFSIGNALED(status)) {
    outcome.reason = SignalText(WTERMSIG(status));
  } else if (!error.empty()) {
    outcome.reason = error;
  } else if (!done || (waited == pid && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))) {
    outcome.reason = "the scan ended before it had finished";
  } else {
    outcome.ok = true;
  }
  // Records read before a failure are thrown away, so a caller does not take part of a list for
  // the whole.
  if (!outcome.ok) outcome.records.clear();
  return outcome;
}

// The cache: one "library" line a library, its records after it.
struct CacheEntry {
  // The library's size in bytes and modification time in nanoseconds when it was scanned; the
  // outcome is used only while both still match the file.
  int64_t size = 0;
  int64_t mtime = 0;
  pluginscan::Outcome outcome;
};

// Guards the map, the loaded flag and the writing of the cache file. LoadCache and SaveCache do
// not take it themselves: their callers hold it.
std::mutex g_cacheLock;
bool g_cacheLoaded = false;
std::map<std::string, CacheEntry> g_cache;  // by "kind<TAB>path"

/// The cache file: the base folder's, else one in the user's cache folder.
std::string CachePath() {
  // A path named in the environment comes first, then the base folder if it exists, then the
  // user's cache folder. Relative cache and home folders are ignored, and with none left the empty
  // result means that outcomes are kept in memory only.
  const char* named = std::getenv("ORVIX_PLUGIN_SCAN_CACHE");
  if (named != nullptr && *named != 0) return named;
  const std::string base = plat::ToNativePath(std::u16string(GetBaseFolder()));
  struct stat st {};
  if (!base.empty() && stat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return plat::ToNativePath(std::u16string(GetBaseFolder(u"PluginScan.txt")));
  }
  std::string folder;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (cache != nullptr && *cache == '/') {
    folder = cache;
  } else if (home != nullptr && *home == '/') {
    folder = std::string(home) + "/.cache";
  } else {
    return std::string();
  }
  ::mkdir(folder.c_str(), 0700);
  folder += "/orvixzet";
  ::mkdir(folder.c_str(), 0700);
  return folder + "/PluginScan.txt";
}

std::string Clean(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

void LoadCache() {
  if (g_cacheLoaded) return;
  // Set before reading, so a missing file is tried once and not at every scan.
  g_cacheLoaded = true;
  const std::string path = CachePath();
  if (path.empty()) return;
  std::ifstream in(path);
  std::string line;
  CacheEntry* current = nullptr;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = SplitTabs(line);
    // The seven fields are "library", kind, size, time, 1 or 0 for success, reason and path; the
    // key is put together again from the kind and the path.
    if (f.size() == 7 && f[0] == "library") {
      CacheEntry entry;
      entry.size = std::strtoll(f[2].c_str(), nullptr, 10);
      entry.mtime = std::strtoll(f[3].c_str(), nullptr, 10);
      entry.outcome.ok = f[4] == "1";
      entry.outcome.reason = f[5];
      entry.outcome.cached = true;
      // The pointer stays valid while more libraries are read, because a std::map does not move
      // its elements.
      current = &(g_cache[f[1] + "\t" + f[6]] = std::move(entry));
    } else if (f.size() >= 2 && f[0] == "record" && current != nullptr) {
      current->outcome.records.emplace_back(f.begin() + 1, f.end());
    } else {
      // A line that is not understood also drops the records after it, which would otherwise be
      // added to the library before.
      current = nullptr;
    }
  }
}

void SaveCache() {
  const std::string path = CachePath();
  if (path.empty()) return;
  // The cache is written whole to a second file that then takes the place of the first, so a
  // failed or interrupted write leaves the earlier cache readable.
  const std::string temporary = plat::PartialFileFor(path);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return;
    for (const auto& [key, entry] : g_cache) {
      const size_t tab = key.find('\t');
      out << "library\t" << key.substr(0, tab) << '\t' << entry.size << '\t' << entry.mtime << '\t'
          << (entry.outcome.ok ? 1 : 0) << '\t' << Clean(entry.outcome.reason) << '\t' << key.substr(tab + 1) << '\n';
      for (const std::vector<std::string>& record : entry.outcome.records) {
        out << "record";
        for (const std::string& field : record) out << '\t' << Clean(field);
        out << '\n';
      }
    }
    // Without the flush, an error such as a full disk could go unnoticed until the stream closes,
    // after the check.
    out.flush();
    if (!out) {
      out.close();
      std::remove(temporary.c_str());
      return;
    }
  }
  plat::ReplaceWithFile(temporary, path);
}

}  // namespace

namespace pluginscan {

Outcome Scan(Kind kind, const std::string& path, const std::string& bundle) {
  struct stat st {};
  // A file that cannot be examined is answered at once and not cached, so the next scan tries it
  // again.
  if (stat(path.c_str(), &st) != 0) {
    Outcome missing;
    missing.reason = std::string("it cannot be read: ") + std::strerror(errno);
    return missing;
  }
  const int64_t size = int64_t(st.st_size);
  const int64_t mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
  const std::string key = std::string(KindName(kind)) + "\t" + path;
  {
    std::lock_guard<std::mutex> lock(g_cacheLock);
    LoadCache();
    const auto found = g_cache.find(key);
    if (found != g_cache.end() && found->second.size == size && found->second.mtime == mtime) {
      Outcome kept = found->second.outcome;
      kept.cached = true;
      // Failures are remembered as well: a library that crashed or hung is not run again until its
      // file changes or the cache is cleared.
      if (!kept.ok) {
        LogMessage("Plug-in library %s is unavailable: %s (known from an earlier scan)", path.c_str(),
                   kept.reason.c_str());
      }
      return kept;
    }
  }
  // The lock is not held while the child runs, so other threads can scan or read the cache
  // meanwhile. Two threads asking for the same new library both scan it, and the later result
  // stays.
  Outcome outcome = RunChild(kind, path, bundle);
  if (!outcome.ok) LogMessage("Plug-in library %s is unavailable: %s", path.c_str(), outcome.reason.c_str());
  std::lock_guard<std::mutex> lock(g_cacheLock);
  CacheEntry& entry = g_cache[key];
  entry.size = size;
  entry.mtime = mtime;
  entry.outcome = outcome;
  // Stored as not cached; the lookup above sets the mark on the copy it returns, so it tells a
  // caller where this answer came from.
  entry.outcome.cached = false;
  SaveCache();
  return outcome;
}

std::vector<Outcome> ScanAll(Kind kind, const std::vector<std::string>& paths, const std::vector<std::string>& bundles) {
  // Sized in advance, so each thread writes to an element of its own without a lock and the
  // results keep the order of the paths.
  std::vector<Outcome> outcomes(paths.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    // The shared counter gives each index to one thread only, and a thread that finishes early
    // takes the next one.
    for (size_t i = next++; i < paths.size(); i = next++) {
      outcomes[i] = Scan(kind, paths[i], i < bundles.size() ? bundles[i] : std::string());
    }
  };
  // The calling thread works too: five paths use three helpers and so four scans at a time, two
  // paths use one helper, and one path or none starts no thread.
  const size_t helpers = std::min<size_t>(3, paths.size() > 1 ? paths.size() - 1 : 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
  work();
  // The threads use this function's local variables, so all must end before it returns.
  for (std::thread& t : threads) t.join();
  return outcomes;
}

void ClearCache() {
  std::lock_guard<std::mutex> lock(g_cacheLock);
  g_cache.clear();
  // Marking the cache as loaded keeps the next scan from reading old entries back from the file,
  // which is then written without any.
  g_cacheLoaded = true;
  SaveCache();
}

}  // namespace pluginscan
