/*
 * Loads the mixer-link library at run time and offers its C functions as methods of
 * MixerLinkLoader. Load must succeed first; each method then looks up its function by name, and
 * without a library most answer kNotLoaded. The C interface takes plain function pointers, so the
 * std::function callbacks are kept in globals here, and two fixed functions, LoaderTrampoline and
 * LoaderWarning, find and call them. One mutex guards these globals, which all loader objects in
 * the process share. It is never held while calling the library or a callback.
 */
#include "mixerlink/MixerLinkLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace {

using ConnectFn = int32_t (*)(const char*);
using VoidFn = int32_t (*)();
using OpenFn = int32_t (*)(int32_t);
using SubscribeFn = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t (*)(int32_t, int32_t, int32_t, double));
using UnSubscribeFn = int32_t (*)(int32_t, int32_t, int32_t);
using NameFn = int32_t (*)(char*, int32_t);
using TokenFn = int32_t (*)(const char*);
using WarningFn = int32_t (*)(void (*)(const char*, const char*));

// Answered by GetProjectName alone, when there is no buffer or the name does not fit.
constexpr int32_t kMoreData = 234;
constexpr size_t kLongestName = 16 * 1024;

// Each name passed to Symbol below has to be listed here too. Load then rejects a library that
// lacks one, instead of a method finding out later.
const char* const kLoaderNames[] = {"KelsoConnect",       "KelsoDisconnect",           "KelsoOpen",
                                    "KelsoClose",         "KelsoSubscribeParameter",   "KelsoUnSubscribeParameter",
                                    "KelsoGetProjectNameEx", "KelsoGetEventFd",        "KelsoDispatchEvents",
                                    "KelsoSetTokenFile",  "KelsoSetWarningCallback"};

/// The callbacks of the subscriptions, by parameter: the library calls one function
/// of ours, which finds the callback.
std::mutex g_loaderLock;
// One callback per module, channel and parameter: subscribing the same three again replaces the
// earlier callback.
std::map<std::tuple<int32_t, int32_t, int32_t>, MixerLinkLibrary::ParameterCallback> g_loaderCallbacks;

int32_t LoaderTrampoline(int32_t module, int32_t channel, int32_t parameter, double value) {
  MixerLinkLibrary::ParameterCallback callback;
  {
    std::lock_guard<std::mutex> guard(g_loaderLock);
    auto it = g_loaderCallbacks.find({module, channel, parameter});
    if (it == g_loaderCallbacks.end()) return 0;
    // Copied under the lock and called after it is released. The mutex is not recursive, so a
    // callback that subscribes or unsubscribes would otherwise deadlock; the copy also survives
    // the removal of its entry.
    callback = it->second;
  }
  callback(module, channel, parameter, value);
  return 0;
}

MixerLinkLoader::WarningSink g_loaderWarnings;  // guarded by g_loaderLock

// Strips line ends, which the library adds to some texts only: "Unable to initialise broker.\n"
// reaches the sink without its last character. Null title or text becomes an empty string.
void LoaderWarning(const char* title, const char* text) {
  MixerLinkLoader::WarningSink sink;
  {
    std::lock_guard<std::mutex> guard(g_loaderLock);
    sink = g_loaderWarnings;
  }
  std::string line = text == nullptr ? std::string() : std::string(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (sink) sink(title == nullptr ? std::string() : std::string(title), line);
}

std::string ProgramFolder() {
  char path[PATH_MAX];
  // readlink does not terminate its result, so the string below is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  std::string folder(path, static_cast<size_t>(n));
  const size_t slash = folder.rfind('/');
  // "/opt/app/bin/tool" gives "/opt/app/bin". An empty result means the folder is unknown.
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

}  // namespace

// dlclose comes last because both calls before it look up their functions in the library. Clearing
// the sink also frees the stored function, which may refer to objects of its owner.
MixerLinkLoader::~MixerLinkLoader() {
  if (m_library != nullptr) {
    Disconnect();
    SetWarningSink(nullptr);
    ::dlclose(m_library);
  }
}

std::string MixerLinkLoader::DefaultPath() {
  // The environment variable wins without a check that the file exists, so a wrong path shows up
  // as an error from Load. An empty value counts as unset.
  if (const char* set = std::getenv("ORVIX_MIXERLINK_LIBRARY"); set != nullptr && set[0] != '\0') return set;
  const std::string folder = ProgramFolder();
  for (const std::string& candidate : {folder + "/../lib/libtarvexkelso.so", folder + "/libtarvexkelso.so"}) {
    // With an unknown folder the candidates would turn into paths from the root directory, so they
    // are skipped.
    if (!folder.empty() && ::access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  // A bare name without a slash makes dlopen search the system's usual library paths.
  return "libtarvexkelso.so";
}

bool MixerLinkLoader::Load(const std::string& path, std::string* error) {
  // Once a library is loaded, further calls succeed without looking at `path`; another library
  // needs another loader object.
  if (m_library != nullptr) return true;
  // RTLD_NOW makes unresolved symbols fail here and not at some later call; RTLD_LOCAL keeps the
  // library's symbols from serving other libraries.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    *error = ::dlerror();
    return false;
  }
  for (const char* name : kLoaderNames) {
    if (::dlsym(library, name) == nullptr) {
      *error = std::string("the mixer-link library has no ") + name;
      ::dlclose(library);
      return false;
    }
  }
  // Set only after every name was found, so a failed Load leaves the object unloaded and it can be
  // tried again.
  m_library = library;
  return true;
}

// Null while nothing is loaded, which lets the callers cover that case with their one null check.
void* MixerLinkLoader::Symbol(const char* name) const {
  return m_library == nullptr ? nullptr : ::dlsym(m_library, name);
}

// Silently does nothing before Load. Call it between Load and Connect, since the library reads the
// path when it connects.
void MixerLinkLoader::SetTokenFile(const std::string& path) {
  if (auto f = reinterpret_cast<TokenFn>(Symbol("KelsoSetTokenFile"))) f(path.c_str());
}

void MixerLinkLoader::SetWarningSink(WarningSink sink) {
  // Has to be read before the move below, after which the state of `sink` is unspecified.
  const bool set = static_cast<bool>(sink);
  {
    std::lock_guard<std::mutex> guard(g_loaderLock);
    g_loaderWarnings = std::move(sink);
  }
  // Without a sink the library gets a null callback and writes its warnings to standard error
  // again. Before Load the sink is stored but the library is not told, so call this after Load.
  if (auto f = reinterpret_cast<WarningFn>(Symbol("KelsoSetWarningCallback"))) f(set ? LoaderWarning : nullptr);
}

int32_t MixerLinkLoader::Connect(const char* host) {
  auto f = reinterpret_cast<ConnectFn>(Symbol("KelsoConnect"));
  return f == nullptr ? kNotLoaded : f(host);
}

int32_t MixerLinkLoader::Disconnect() {
  auto f = reinterpret_cast<VoidFn>(Symbol("KelsoDisconnect"));
  {
    std::lock_guard<std::mutex> guard(g_loaderLock);
    // Cleared before the library disconnects, so an event still delivered meanwhile finds no entry
    // and is dropped by LoaderTrampoline.
    g_loaderCallbacks.clear();
  }
  return f == nullptr ? kNotLoaded : f();
}

int32_t MixerLinkLoader::Open(uint32_t clientId) {
  auto f = reinterpret_cast<OpenFn>(Symbol("KelsoOpen"));
  // Keeps the bit pattern: client 4294967295 is passed as -1.
  return f == nullptr ? kNotLoaded : f(static_cast<int32_t>(clientId));
}

int32_t MixerLinkLoader::Close() {
  auto f = reinterpret_cast<VoidFn>(Symbol("KelsoClose"));
  return f == nullptr ? kNotLoaded : f();
}

int32_t MixerLinkLoader::SubscribeParameter(int32_t module, int32_t channel, int32_t parameter, int32_t flags,
                                            ParameterCallback callback) {
  auto f = reinterpret_cast<SubscribeFn>(Symbol("KelsoSubscribeParameter"));
  if (f == nullptr) return kNotLoaded;
  {
    std::lock_guard<std::mutex> guard(g_loaderLock);
    // Stored before the library is asked, so an event that follows at once already finds its
    // callback. The lock is released first: the library holds its own lock when it calls
    // LoaderTrampoline, and taking the two in the opposite order here could deadlock two threads.
    g_loaderCallbacks[{module, channel, parameter}] = std::move(callback);
  }
  const int32_t result = f(module, channel, parameter, flags, LoaderTrampoline);
  if (result != 0) {
    std::lock_guard<std::mutex> guard(g_loaderLock);
    g_loaderCallbacks.erase({module, channel, parameter});
  }
  return result;
}

int32_t MixerLinkLoader::UnSubscribeParameter(int32_t module, int32_t channel, int32_t parameter) {
  auto f = reinterpret_cast<UnSubscribeFn>(Symbol("KelsoUnSubscribeParameter"));
  if (f == nullptr) return kNotLoaded;
  const int32_t result = f(module, channel, parameter);
  // The callback goes only once the library has confirmed; after a failure events may still come
  // and need it.
  if (result == 0) {
    std::lock_guard<std::mutex> guard(g_loaderLock);
    g_loaderCallbacks.erase({module, channel, parameter});
  }
  return result;
}

int32_t MixerLinkLoader::GetProjectName(char* buffer, size_t capacity) {
  auto f = reinterpret_cast<NameFn>(Symbol("KelsoGetProjectNameEx"));
  if (f == nullptr) return kNotLoaded;
  if (buffer == nullptr || capacity == 0) return kMoreData;
  // Room for any name the library passes on, so a name that does not fit the caller's
  // buffer is told apart from one that does (a cut name would open another project).
  std::vector<char> whole(kLongestName + 1, '\0');
  const int32_t result = f(whole.data(), static_cast<int32_t>(whole.size()));
  if (result != 0) return result;
  const size_t length = std::strlen(whole.data());
  // Equal is already too long, as the terminator needs a byte: with capacity 8, a name of 7 bytes
  // fits and one of 8 gives kMoreData. The caller's buffer is then left untouched.
  if (length >= capacity) return kMoreData;
  std::memcpy(buffer, whole.data(), length + 1);
  return 0;
}

int MixerLinkLoader::EventFd() {
  auto f = reinterpret_cast<VoidFn>(Symbol("KelsoGetEventFd"));
  // The library's descriptor passes through as the int32_t result; -1 also stands for no library.
  return f == nullptr ? -1 : f();
}

int32_t MixerLinkLoader::DispatchEvents() {
  auto f = reinterpret_cast<VoidFn>(Symbol("KelsoDispatchEvents"));
  // Without a library this answers 0, the same as no events waiting, so a polling loop needs no
  // special case.
  return f == nullptr ? 0 : f();
}
