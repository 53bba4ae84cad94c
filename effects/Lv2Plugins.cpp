#include "effects/Lv2Plugins.h"

#ifdef ORVIX_HAVE_LILV

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "base/Log.h"
#include "effects/PluginScan.h"
#include "platform/WinText.h"

namespace {

// The largest block accepted, 1048576 samples; a reported latency has to be below the same figure
// to be believed.
constexpr int32_t kLv2MaxBlock = 1 << 20;

/// The one liblilv world, loaded on first use; liblilv is not thread-safe, so every
/// use of the world is under its lock.
struct Lv2World {
  // Not recursive: a function that holds it must not call Lv2AllPlugins, which locks it too.
  std::mutex lock;
  LilvWorld* world = nullptr;
  // Nodes for the port classes and properties that CreatePlugin compares ports with, made once
  // here rather than at each query. They stay null when the world could not be made.
  LilvNode* audio = nullptr;
  LilvNode* control = nullptr;
  LilvNode* input = nullptr;
  LilvNode* output = nullptr;
  LilvNode* optional = nullptr;
  LilvNode* reportsLatency = nullptr;
  LilvNode* designation = nullptr;
  LilvNode* latency = nullptr;

  Lv2World() {
    world = lilv_world_new();
    // Callers test `world` before they use it, so a failure here shows up as empty lists and
    // refused creations.
    if (world == nullptr) return;
    lilv_world_load_all(world);
    audio = lilv_new_uri(world, LILV_URI_AUDIO_PORT);
    control = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
    input = lilv_new_uri(world, LILV_URI_INPUT_PORT);
    output = lilv_new_uri(world, LILV_URI_OUTPUT_PORT);
    optional = lilv_new_uri(world, LV2_CORE__connectionOptional);
    reportsLatency = lilv_new_uri(world, LV2_CORE__reportsLatency);
    designation = lilv_new_uri(world, LV2_CORE__designation);
    latency = lilv_new_uri(world, LV2_CORE__latency);
  }
  // The nodes belong to the world and go before it. When no world was made they are all null,
  // which lilv_node_free accepts.
  ~Lv2World() {
    for (LilvNode* n : {audio, control, input, output, optional, reportsLatency, designation, latency}) {
      lilv_node_free(n);
    }
    if (world != nullptr) lilv_world_free(world);
  }
};

// The static is built once even when several threads arrive together, and is destroyed at program
// exit. Plug-in objects have to be gone by then, since their destructor takes this world's lock.
Lv2World& TheLv2World() {
  static Lv2World world;
  return world;
}

// A lock apart from the world's: a plug-in usually maps its URIs while it is being instantiated,
// when the world's lock is already held, and sharing one lock would then deadlock.
std::mutex g_lv2UridLock;
std::map<std::string, LV2_URID> g_lv2Urids;
std::vector<std::string> g_lv2UridNames;

// Gives a URI the same number at every call. The number is the count of names after the new one is
// added, so the first URI gets 1 and the second 2; 0 is left out because LV2 keeps it for "no
// URID".
LV2_URID Lv2Map(LV2_URID_Map_Handle, const char* uri) {
  std::lock_guard<std::mutex> lock(g_lv2UridLock);
  const auto found = g_lv2Urids.find(uri);
  if (found != g_lv2Urids.end()) return found->second;
  g_lv2UridNames.emplace_back(uri);
  const LV2_URID id = LV2_URID(g_lv2UridNames.size());
  g_lv2Urids.emplace(uri, id);
  return id;
}

// Undoes Lv2Map: number 2 reads the name at position 1. Zero and numbers not yet given out yield
// null.
const char* Lv2Unmap(LV2_URID_Unmap_Handle, LV2_URID urid) {
  std::lock_guard<std::mutex> lock(g_lv2UridLock);
  return urid >= 1 && urid <= g_lv2UridNames.size() ? g_lv2UridNames[urid - 1].c_str() : nullptr;
}

LV2_URID_Map g_lv2MapData{nullptr, Lv2Map};
LV2_URID_Unmap g_lv2UnmapData{nullptr, Lv2Unmap};
const LV2_Feature g_lv2MapFeature{LV2_URID__map, &g_lv2MapData};
const LV2_Feature g_lv2UnmapFeature{LV2_URID__unmap, &g_lv2UnmapData};
// The null at the end is how LV2 marks the end of the list. The features are static because
// instances may keep pointers to them for as long as they live.
const LV2_Feature* const g_lv2Features[] = {&g_lv2MapFeature, &g_lv2UnmapFeature, nullptr};

// Turns a file URI node into a path, empty when the node is null or liblilv finds no path in it.
// The text is copied because liblilv's own string has to be released with lilv_free.
std::string Lv2FilePath(const LilvNode* node) {
  if (node == nullptr) return std::string();
  char* path = lilv_file_uri_parse(lilv_node_as_uri(node), nullptr);
  if (path == nullptr) return std::string();
  std::string text = path;
  lilv_free(path);
  return text;
}

// One LV2 instance as an effect. It owns the instance and the memory its control ports point to,
// while the audio buffers belong to whoever calls Process.
class Lv2AudioPlugin : public AudioPlugin {
 public:
  // One control input. `port` is the LV2 port number, which also indexes m_values, whereas
  // parameters are numbered by position in m_controls: with audio on ports 0 and 1 and a gain on
  // port 2, parameter 0 is the value at m_values[2].
  struct Control {
    std::string symbol;
    std::string name;
    uint32_t port;
  };

  Lv2AudioPlugin(std::string uri, const LilvPlugin* plugin, double sampleRate, LilvInstance* instance,
                 std::vector<uint32_t> audioIn, std::vector<uint32_t> audioOut, std::vector<Control> controls,
                 std::vector<uint32_t> controlPorts, std::vector<uint32_t> optionalPorts, std::vector<float> values,
                 int32_t latencyPort, int32_t blockSize)
      : m_uri(std::move(uri)),
        m_plugin(plugin),
        m_sampleRate(sampleRate),
        m_instance(instance),
        m_audioIn(std::move(audioIn)),
        m_audioOut(std::move(audioOut)),
        m_controls(std::move(controls)),
        m_controlPorts(std::move(controlPorts)),
        m_optionalPorts(std::move(optionalPorts)),
        m_values(std::move(values)),
        m_latencyPort(latencyPort),
        m_blockSize(blockSize) {
    for (uint32_t p : m_optionalPorts) lilv_instance_connect_port(m_instance, p, nullptr);
    // The controls are connected and the instance activated before the first block, once
    // the values set before it are in place.
  }
  ~Lv2AudioPlugin() override {
    // An instance that never ran is activated first, so that the deactivation below has an
    // activation to match. This also connects its control ports.
    Activate();
    lilv_instance_deactivate(m_instance);
    // Freeing goes through liblilv and so needs the world's lock; the deactivation before it calls
    // just the plug-in and is done outside.
    std::lock_guard<std::mutex> lock(TheLv2World().lock);
    lilv_instance_free(m_instance);
  }

  void Activate() {
    if (m_active) return;
    // The plug-in keeps these pointers, so m_values must not be resized afterwards. In return, a
    // value written by SetParameter is seen at the next run with no new connection.
    for (uint32_t p : m_controlPorts) lilv_instance_connect_port(m_instance, p, &m_values[p]);
    lilv_instance_activate(m_instance);
    m_active = true;
  }

  bool Process(float* const* inputs, float* const* outputs) override {
    Activate();
    // The buffers may differ from block to block, so they are connected each time. There must be
    // one pointer per audio port, each with room for m_blockSize samples.
    for (size_t i = 0; i < m_audioIn.size(); ++i) lilv_instance_connect_port(m_instance, m_audioIn[i], inputs[i]);
    for (size_t o = 0; o < m_audioOut.size(); ++o) lilv_instance_connect_port(m_instance, m_audioOut[o], outputs[o]);
    lilv_instance_run(m_instance, uint32_t(m_blockSize));
    if (m_latencyPort >= 0) {
      // The value is stored before the flag, and the release here pairs with the acquire in
      // GetLatency: a thread that sees m_ran set also sees a latency from a finished block.
      m_latency.store(LatencyValue(m_values[size_t(m_latencyPort)]), std::memory_order_relaxed);
      m_ran.store(true, std::memory_order_release);
    }
    return true;
  }

  /// What the plug-in reports on its latency output: after a block, what it wrote
  /// there; before, what a second instance with the same controls writes over a block
  /// of silence (this one's state stays untouched).
  int32_t GetLatency() override {
    if (m_latencyPort < 0) return 0;
    if (m_ran.load(std::memory_order_acquire)) return m_latency.load(std::memory_order_relaxed);
    if (const int32_t known = m_probed.load(); known >= 0) return known;
    LilvInstance* probe = nullptr;
    {
      std::lock_guard<std::mutex> lock(TheLv2World().lock);
      // The lock covers making the instance and is dropped before it runs, so that other users of
      // the world do not wait for the plug-in's own work.
      probe = lilv_plugin_instantiate(m_plugin, m_sampleRate, g_lv2Features);
    }
    // Nothing is remembered on this path, so the next call tries again.
    if (probe == nullptr) return 0;
    // The trial block is capped to keep it short: a block size of 256 runs 256 samples, one of
    // 4096 runs 1024.
    const uint32_t block = uint32_t(std::clamp(m_blockSize, 1, 1024));
    // A copy, because the probe writes its output controls too and must not write into the values
    // of the running instance.
    std::vector<float> values = m_values;
    std::vector<float> silence(block, 0.0f);
    std::vector<std::vector<float>> outputs(m_audioOut.size(), std::vector<float>(block, 0.0f));
    for (uint32_t p : m_controlPorts) lilv_instance_connect_port(probe, p, &values[p]);
    for (uint32_t p : m_optionalPorts) lilv_instance_connect_port(probe, p, nullptr);
    // The inputs can share one silent buffer as they are only read, while each output gets a
    // buffer of its own.
    for (uint32_t p : m_audioIn) lilv_instance_connect_port(probe, p, silence.data());
    for (size_t o = 0; o < m_audioOut.size(); ++o) lilv_instance_connect_port(probe, m_audioOut[o], outputs[o].data());
    lilv_instance_activate(probe);
    lilv_instance_run(probe, block);
    const int32_t latency = LatencyValue(values[size_t(m_latencyPort)]);
    lilv_instance_deactivate(probe);
    m_probed.store(latency);
    std::lock_guard<std::mutex> lock(TheLv2World().lock);
    lilv_instance_free(probe);
    return latency;
  }
  std::u16string GetName() override { return u"LV2:" + plat::Utf8ToUtf16(m_uri); }
  std::u16string GetCategory() override { return u"LV2"; }
  int32_t GetNumInputs() override { return int32_t(m_audioIn.size()); }
  int32_t GetNumOutputs() override { return int32_t(m_audioOut.size()); }
  // Nothing has to be made or connected again: the next Process passes the new size to the run
  // call, and its buffers must then be that long.
  bool SetBlockSize(int32_t samples) override {
    if (samples < 1 || samples > kLv2MaxBlock) return false;
    m_blockSize = samples;
    return true;
  }
  int32_t GetBlockSize() override { return m_blockSize; }
  // The parameter window of the user interface serves a plug-in with controls.
  bool HasEditor() override { return !m_controls.empty(); }
  int32_t GetNumParameters() override { return int32_t(m_controls.size()); }
  std::u16string GetParameterName(int32_t index) override {
    return index >= 0 && size_t(index) < m_controls.size() ? plat::Utf8ToUtf16(m_controls[size_t(index)].name) : u"";
  }
  bool SetParameter(int32_t index, float value) override {
    // NaN and infinities are turned away here, before they can reach the plug-in through the
    // connected value.
    if (index < 0 || size_t(index) >= m_controls.size() || !std::isfinite(value)) return false;
    m_values[m_controls[size_t(index)].port] = value;
    m_probed.store(-1);  // a control may change the latency
    return true;
  }
  float GetParameter(int32_t index) override {
    return index >= 0 && size_t(index) < m_controls.size() ? m_values[m_controls[size_t(index)].port] : 0.0f;
  }
  // Gives the parameter index, not the port number, so the result can go straight to SetParameter.
  int32_t FindControl(const std::string& symbol) const {
    for (size_t i = 0; i < m_controls.size(); ++i) {
      if (m_controls[i].symbol == symbol) return int32_t(i);
    }
    return -1;
  }

 private:
  // Turns the plug-in's float into whole samples: 63.6 gives 64, while NaN, negative values and
  // 1048576 or more give 0. The range test comes first because converting such values to an
  // integer would have no dependable result.
  static int32_t LatencyValue(float reported) {
    return std::isfinite(reported) && reported > 0.0f && reported < float(kLv2MaxBlock) ? int32_t(std::lround(reported))
                                                                                        : 0;
  }

  std::string m_uri;
  const LilvPlugin* m_plugin;  // the world's, which lives as long as the program
  double m_sampleRate;
  LilvInstance* m_instance;
  std::vector<uint32_t> m_audioIn;
  std::vector<uint32_t> m_audioOut;
  std::vector<Control> m_controls;
  // Inputs and outputs both: output controls need memory to write to as well, and the latency is
  // read from there.
  std::vector<uint32_t> m_controlPorts;
  std::vector<uint32_t> m_optionalPorts;  // neither audio nor control, connected to nothing
  std::vector<float> m_values;  // one per port; control ports point here
  int32_t m_latencyPort;        // the output control that reports the latency, -1 for none
  int32_t m_blockSize;
  bool m_active = false;
  // Written by the thread that runs the blocks, read by the one that patches the chain.
  std::atomic<bool> m_ran{false};
  std::atomic<int32_t> m_latency{0};
  std::atomic<int32_t> m_probed{-1};  // what the second instance told, -1 until asked or after a control changed
};

// A plug-in's URI with the folder it comes from. Several plug-ins can share one bundle.
struct Lv2Found {
  std::string uri;
  std::string bundle;
};

/// Every plug-in the folders' manifests name, with its bundle (which the manifests give;
/// the binary is in the plug-in's own description, which liblilv reads only when asked).
std::vector<Lv2Found> Lv2AllPlugins() {
  Lv2World& w = TheLv2World();
  std::vector<Lv2Found> found;
  if (w.world == nullptr) return found;
  // Held until the list is complete. The result holds copies of the strings, so callers can use it
  // without the lock.
  std::lock_guard<std::mutex> lock(w.lock);
  const LilvPlugins* plugins = lilv_world_get_all_plugins(w.world);
  LILV_FOREACH(plugins, it, plugins) {
    const LilvPlugin* plugin = lilv_plugins_get(plugins, it);
    // Trailing slashes are dropped below, so "/a/b.lv2/" becomes "/a/b.lv2"; a lone "/" stays.
    std::string bundle = Lv2FilePath(lilv_plugin_get_bundle_uri(plugin));
    while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
    found.push_back({lilv_node_as_uri(lilv_plugin_get_uri(plugin)), std::move(bundle)});
  }
  return found;
}

/// Why each plug-in that cannot be hosted cannot (by URI): its bundle folder refused by
/// the loader's checks, or what the scan of its bundle in a child process found (its
/// binary faulted or hung, a port or feature the host does not give, no instance).
std::map<std::string, std::string> Lv2Unavailable(const std::vector<Lv2Found>& all) {
  // `index` maps a bundle to its place in `bundles`, or to size_t(-1) when its folder was refused.
  // With A and C accepted and B refused, A is 0, B is size_t(-1) and C is 1.
  std::map<std::string, std::string> reasons;
  std::vector<std::string> bundles;
  std::map<std::string, size_t> index;
  std::map<std::string, std::string> refused;
  for (const Lv2Found& f : all) {
    // A bundle with several plug-ins is checked and scanned once.
    if (index.count(f.bundle) != 0) continue;
    const std::string refusal = pluginlib::CheckFolder(f.bundle);
    if (!refusal.empty()) {
      index[f.bundle] = size_t(-1);
      refused[f.bundle] = refusal;
      continue;
    }
    index[f.bundle] = bundles.size();
    bundles.push_back(f.bundle);
  }
  // The outcomes are read by the positions in `bundles`, so outcome 1 above is that of C.
  const std::vector<pluginscan::Outcome> outcomes = pluginscan::ScanAll(pluginscan::Kind::kLv2, bundles);
  for (const Lv2Found& f : all) {
    const size_t k = index[f.bundle];
    if (k == size_t(-1)) {
      reasons[f.uri] = refused[f.bundle];
      continue;
    }
    const pluginscan::Outcome& o = outcomes[k];
    if (!o.ok) {
      reasons[f.uri] = o.reason;
      continue;
    }
    // The reason that stands when no record names this plug-in. An "ok" record for its URI empties
    // it, and the plug-in is then left out of the result, which means it can be used.
    std::string why = "the scan of its bundle " + f.bundle + " did not find it";
    for (const std::vector<std::string>& r : o.records) {
      if (r.size() >= 3 && r[0] == "lv2" && r[1] == f.uri) why = r[2] == "ok" ? std::string() : (r.size() > 3 ? r[3] : "");
    }
    if (!why.empty()) reasons[f.uri] = why;
  }
  return reasons;
}

}  // namespace

namespace lv2host {

// Asking this loads the world if nothing has done so yet.
bool Available() { return TheLv2World().world != nullptr; }

std::vector<pluginlib::Refusal> ListUnavailable() {
  std::vector<pluginlib::Refusal> refused;
  // The reasons sit in a map, so the result is sorted by URI and not in liblilv's order.
  for (const auto& [uri, reason] : Lv2Unavailable(Lv2AllPlugins())) refused.push_back({uri, reason});
  return refused;
}

std::vector<Lv2Entry> ListPlugins() {
  Lv2World& w = TheLv2World();
  std::vector<Lv2Entry> entries;
  if (w.world == nullptr) return entries;
  // Done before the lock below is taken, because Lv2AllPlugins locks the same mutex and the scans
  // may take long.
  const std::map<std::string, std::string> unavailable = Lv2Unavailable(Lv2AllPlugins());
  std::lock_guard<std::mutex> lock(w.lock);
  const LilvPlugins* plugins = lilv_world_get_all_plugins(w.world);
  LILV_FOREACH(plugins, it, plugins) {
    const LilvPlugin* plugin = lilv_plugins_get(plugins, it);
    Lv2Entry entry;
    entry.uri = lilv_node_as_uri(lilv_plugin_get_uri(plugin));
    if (unavailable.count(entry.uri) != 0) continue;
    // The name is a node of the caller's, to be freed here; the URI nodes belong to the plug-in
    // and are not freed.
    if (LilvNode* name = lilv_plugin_get_name(plugin)) {
      entry.name = lilv_node_as_string(name);
      lilv_node_free(name);
    }
    entry.binary = Lv2FilePath(lilv_plugin_get_library_uri(plugin));
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Keeps the order of Lv2AllPlugins and asks for neither name nor binary, which spares liblilv from
// reading each plug-in's full description here.
std::vector<std::string> ListPluginUris() {
  std::vector<std::string> uris;
  const std::vector<Lv2Found> all = Lv2AllPlugins();
  const std::map<std::string, std::string> unavailable = Lv2Unavailable(all);
  for (const Lv2Found& f : all) {
    if (unavailable.count(f.uri) == 0) uris.push_back(f.uri);
  }
  return uris;
}

// Makes the plug-in in steps that go from cheap to costly, with the instance last: a failure
// before that has nothing to release but what the locals hold. The caller owns the result.
AudioPlugin* CreatePlugin(const std::string& uri, double sampleRate, int32_t blockSize, std::string* error) {
  auto fail = [&](const std::string& why) -> AudioPlugin* {
    if (error != nullptr) *error = why;
    LogMessage("LV2 plug-in %s: %s", uri.c_str(), why.c_str());
    return nullptr;
  };
  // Written as a negated range so that a NaN rate, for which every comparison is false, is refused
  // too.
  if (!(sampleRate >= 1000.0 && sampleRate <= 1536000.0) || blockSize < 1 || blockSize > kLv2MaxBlock) {
    return fail("rate or block size out of range");
  }
  Lv2World& w = TheLv2World();
  if (w.world == nullptr) return fail("no LV2 world");
  {
    // A plug-in whose scan in a child process found it unusable is not made here.
    std::vector<Lv2Found> one;
    // Narrowed to one plug-in so that just its bundle is scanned. An unknown URI leaves the list
    // empty, gives no reason here and is caught by the lookup below.
    for (const Lv2Found& f : Lv2AllPlugins()) {
      if (f.uri == uri) one.push_back(f);
    }
    const std::map<std::string, std::string> unavailable = Lv2Unavailable(one);
    if (!unavailable.empty()) return fail("unavailable: " + unavailable.begin()->second);
  }
  std::lock_guard<std::mutex> lock(w.lock);
  LilvNode* uriNode = lilv_new_uri(w.world, uri.c_str());
  const LilvPlugin* plugin = uriNode != nullptr ? lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w.world), uriNode)
                                                : nullptr;
  // The node was needed for the lookup alone; the plug-in found belongs to the world and outlives
  // it.
  lilv_node_free(uriNode);
  if (plugin == nullptr) return fail("no such LV2 plug-in");
  const std::string binary = Lv2FilePath(lilv_plugin_get_library_uri(plugin));
  // Has to come before lilv_plugin_instantiate, which loads the binary and so runs code from it.
  const std::string refusal = pluginlib::CheckLibrary(binary, pluginlib::Lv2Folders());
  if (!refusal.empty()) {
    LogMessage("Plug-in refused: %s", refusal.c_str());
    return fail(refusal);
  }
  const uint32_t ports = lilv_plugin_get_num_ports(plugin);
  // Indexed by port number. liblilv puts NaN where a port states no value, which is why the
  // defaults are tested below.
  std::vector<float> minimum(ports), maximum(ports), defaults(ports);
  lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
  std::vector<uint32_t> audioIn, audioOut;
  std::vector<Lv2AudioPlugin::Control> controls;
  std::vector<uint32_t> controlPorts, optionalPorts;
  std::vector<float> values(ports, 0.0f);
  for (uint32_t p = 0; p < ports; ++p) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
    const bool isInput = lilv_port_is_a(plugin, port, w.input);
    if (lilv_port_is_a(plugin, port, w.audio)) {
      (isInput ? audioIn : audioOut).push_back(p);
    } else if (lilv_port_is_a(plugin, port, w.control)) {
      // The stated default, else the minimum, else 0: a port with no default and a minimum of 20
      // starts at 20.
      float value = std::isnan(defaults[p]) ? (std::isnan(minimum[p]) ? 0.0f : minimum[p]) : defaults[p];
      values[p] = value;
      controlPorts.push_back(p);
      if (isInput) {
        Lv2AudioPlugin::Control c;
        c.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        if (LilvNode* name = lilv_port_get_name(plugin, port)) {
          c.name = lilv_node_as_string(name);
          lilv_node_free(name);
        }
        c.port = p;
        controls.push_back(std::move(c));
      }
    } else if (lilv_port_has_property(plugin, port, w.optional)) {
      // These are connected to null, which LV2 allows for ports marked connectionOptional.
      optionalPorts.push_back(p);
    } else {
      return fail("a port that is neither audio nor control");
    }
  }
  // The latency: an output control designated lv2:latency or marked lv2:reportsLatency.
  int32_t latencyPort = -1;
  // Stops at the first port that matches. An input can be designated as well, hence the test for
  // an output control first.
  for (uint32_t p = 0; p < ports && latencyPort < 0; ++p) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
    if (!lilv_port_is_a(plugin, port, w.control) || !lilv_port_is_a(plugin, port, w.output)) continue;
    bool designated = lilv_port_has_property(plugin, port, w.reportsLatency);
    if (!designated) {
      LilvNodes* designations = lilv_port_get_value(plugin, port, w.designation);
      LILV_FOREACH(nodes, it, designations) {
        if (lilv_node_equals(lilv_nodes_get(designations, it), w.latency)) designated = true;
      }
      lilv_nodes_free(designations);
    }
    if (designated) latencyPort = int32_t(p);
  }
  // Still under the world's lock. The instance passes to the Lv2AudioPlugin made below, whose
  // destructor frees it.
  LilvInstance* instance = lilv_plugin_instantiate(plugin, sampleRate, g_lv2Features);
  if (instance == nullptr) return fail("the plug-in could not be made");
  return new Lv2AudioPlugin(uri, plugin, sampleRate, instance, std::move(audioIn), std::move(audioOut),
                            std::move(controls), std::move(controlPorts), std::move(optionalPorts), std::move(values),
                            latencyPort, blockSize);
}

int32_t FindControl(AudioPlugin* plugin, const std::string& symbol) {
  // The cast gives null for a null pointer and for effects of other kinds, so both end in -1.
  auto* lv2 = dynamic_cast<Lv2AudioPlugin*>(plugin);
  return lv2 != nullptr ? lv2->FindControl(symbol) : -1;
}

}  // namespace lv2host

#else  // no liblilv in this build

namespace lv2host {
// The same functions as above, so that callers build and link unchanged without liblilv.
bool Available() { return false; }
std::vector<Lv2Entry> ListPlugins() { return {}; }
std::vector<std::string> ListPluginUris() { return {}; }
std::vector<pluginlib::Refusal> ListUnavailable() { return {}; }
AudioPlugin* CreatePlugin(const std::string&, double, int32_t, std::string* error) {
  if (error != nullptr) *error = "this build does not host LV2 plug-ins";
  return nullptr;
}
int32_t FindControl(AudioPlugin*, const std::string&) { return -1; }
}  // namespace lv2host

#endif
