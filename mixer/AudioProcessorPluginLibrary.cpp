/*
 * Loads processor plug-ins from shared libraries and presents each instance as an effect of the
 * console. Load opens a library, obtains its descriptor from the exported entry function and
 * checks it; CreateEffect then wraps a processor made through that descriptor. Dispatch calls
 * travel through the wrapper into the library, and the library calls back through the function
 * table at the start of HostSide, from which the wrapper is recovered. Teardown order matters:
 * processors and descriptors are given back while the library's code is still loaded.
 */
#include "mixer/AudioProcessorPluginLibrary.h"

#include <cstddef>
#include <utility>

#include "base/Log.h"
#include "mixer/AudioProcessorEffect.h"
#include "mixer/AudioProcessorEq.h"
#include "mixer/ProcessorPluginAbi.h"

// Dispatch values cross the interface by reinterpret_cast, without copying or conversion, so both
// declarations must agree in size and field offsets. A field moved on one side only stops the
// build here.
static_assert(sizeof(TarvexDispatchValue) == sizeof(PluginDispatchValue));
static_assert(offsetof(TarvexDispatchValue, value) == offsetof(PluginDispatchValue, value));
static_assert(sizeof(TarvexCoefficientMessage) == sizeof(EqCoefficientMessage));
static_assert(offsetof(TarvexCoefficientMessage, value) == offsetof(EqCoefficientMessage, value));
static_assert(offsetof(TarvexCoefficientMessage, extra) == offsetof(EqCoefficientMessage, extra));
static_assert(offsetof(TarvexCoefficientMessage, band) == offsetof(EqCoefficientMessage, band));
static_assert(offsetof(TarvexProcessorResources, name) == 8 && offsetof(TarvexProcessorResources, id) == 72);
static_assert(offsetof(TarvexProcessorResources, version) == 100 && offsetof(TarvexProcessorResources, hasEditor) == 108);

namespace {

int64_t ResourceServiceCall(TarvexHostResource*, int32_t, int32_t, int32_t) { return 0; }
const TarvexHostResourceOps kResourceServiceOps = {ResourceServiceCall};

// Does nothing for a null or incomplete descriptor, so the refusal paths and the destructor can
// call it without a check of their own.
void ReleaseResources(TarvexProcessorResources* resources) {
  if (resources == nullptr || resources->ops == nullptr || resources->ops->Command == nullptr) return;
  int32_t record[4] = {1, 0, 0, 0};
  resources->ops->Command(resources, 2, 0, record);
}

/// One instance of a library's processor, as the console's effect wrapper sees it.
/// Its host side is the TarvexEffectHost at its start, so the library's calls find it.
class LibraryProcessorEffect : public VProcessorPluginEffect {
 public:
  // The callback table and owner are set before Create runs, because the library receives the
  // address of m_side.host there and may call back at once. Until SetHost has been called such
  // calls get neutral answers: 0, or -1 for a parameter id.
  explicit LibraryProcessorEffect(std::shared_ptr<pluginlib::Library> library) : m_library(std::move(library)) {
    m_side.host.ops = &kHostOps;
    m_side.owner = this;
  }
  ~LibraryProcessorEffect() override {
    if (m_processor != nullptr) Close();
  }

  // A false result can still leave m_processor set, when the library returned a processor without
  // operations. The caller must then call Forget before deleting, or the destructor would dispatch
  // through the missing table.
  bool Create(TarvexProcessorResources* resources) {
    if (resources->ops->CreateProcessor == nullptr) return false;
    m_processor = resources->ops->CreateProcessor(resources, &m_side.host);
    return m_processor != nullptr && m_processor->ops != nullptr && m_processor->ops->Dispatch != nullptr;
  }
  void Forget() { m_processor = nullptr; }

  void SetHost(AudioProcessorEffect* host) override { m_host = host; }
  int32_t Dispatch(int32_t number, int32_t index, PluginDispatchValue* value) override {
    if (m_processor == nullptr) return 0;
    // Number 1 closes the processor and deletes this wrapper, so the caller must not use the
    // pointer afterwards. The answer is saved first, and Close has already cleared m_processor, so
    // the destructor does not close a second time.
    if (number == 1) {
      const int32_t answer = Close(value);
      delete this;
      return answer;
    }
    return m_processor->ops->Dispatch(m_processor, number, index, reinterpret_cast<TarvexDispatchValue*>(value));
  }

 private:
  struct HostSide {
    TarvexEffectHost host;  // first: the library is handed its address
    LibraryProcessorEffect* owner;
  };
  static_assert(offsetof(HostSide, host) == 0);

  int32_t Close(PluginDispatchValue* value = nullptr) {
    TarvexDispatchValue none{};
    TarvexProcessor* processor = m_processor;
    m_processor = nullptr;  // the library frees it on close
    // The library gets a valid value pointer even when the caller passed none, as the destructor
    // does.
    return processor->ops->Dispatch(processor, 1, 0, value != nullptr ? reinterpret_cast<TarvexDispatchValue*>(value) : &none);
  }

  // The cast holds only while host is the first member of HostSide; the assertion above guards
  // that offset.
  static LibraryProcessorEffect* Of(TarvexEffectHost* self) { return reinterpret_cast<HostSide*>(self)->owner; }
  tarvex::EffectHostInterface* HostInterface() const { return m_host != nullptr ? m_host->GetEffectHost() : nullptr; }

  static int32_t Notify(TarvexEffectHost* self, TarvexProcessor*, int32_t message, const void* payload) {
    AudioProcessorEffect* host = Of(self)->m_host;
    return host != nullptr && host->Notify(message, payload) ? 1 : 0;
  }
  static int32_t GetParameterId(TarvexEffectHost* self, TarvexProcessor*, const uint16_t* name) {
    LibraryProcessorEffect* me = Of(self);
    tarvex::EffectHostInterface* host = me->HostInterface();
    if (host == nullptr || name == nullptr) return -1;
    // The name is bounded: the host never reads beyond 64 units of a plug-in's text.
    std::u16string text;
    // The limit is tested before the unit is read: a name of 70 units is cut to its first 64, and
    // name[64] is not touched.
    for (int32_t i = 0; i < 64 && name[i] != 0; ++i) text.push_back(char16_t(name[i]));
    return host->GetParameterId(text.c_str(), me->m_host->GetDescription().values[2]);
  }
  static int32_t Query(TarvexEffectHost*, int32_t, int32_t) { return 0; }
  static int32_t SetParameterValue(TarvexEffectHost* self, TarvexProcessor*, int32_t parameter, int32_t value) {
    LibraryProcessorEffect* me = Of(self);
    tarvex::EffectHostInterface* host = me->HostInterface();
    return host != nullptr && host->SetParameterValue(me->m_host->GetDescription().values, parameter, value) ? 1 : 0;
  }
  static int32_t GetParameterValue(TarvexEffectHost* self, TarvexProcessor*, int32_t parameter) {
    LibraryProcessorEffect* me = Of(self);
    tarvex::EffectHostInterface* host = me->HostInterface();
    return host != nullptr ? host->GetParameterValue(me->m_host->GetDescription().values, parameter) : 0;
  }
  // The entries are positional, so their order must follow the fields of TarvexEffectHostOps.
  // Query fills two slots and answers 0 in both.
  static constexpr TarvexEffectHostOps kHostOps = {Notify, GetParameterId, Query, Query, SetParameterValue,
                                                   GetParameterValue};

  std::shared_ptr<pluginlib::Library> m_library;  // kept loaded while the instance lives
  HostSide m_side{};
  TarvexProcessor* m_processor = nullptr;
  AudioProcessorEffect* m_host = nullptr;
};

// The loop is bounded by the array itself, so a name that fills it without a terminator still ends
// at the last unit.
std::u16string DescriptorName(const TarvexProcessorResources& resources) {
  std::u16string name;
  for (uint16_t unit : resources.name) {
    if (unit == 0) break;
    name.push_back(char16_t(unit));
  }
  return name;
}

}  // namespace

AudioProcessorPluginLibrary::AudioProcessorPluginLibrary(std::shared_ptr<pluginlib::Library> library,
                                                         TarvexProcessorResources* resources,
                                                         std::unique_ptr<TarvexHostResource> service, int32_t kind,
                                                         int32_t typeId, std::u16string name, int32_t layout,
                                                         int32_t bandsServed, bool hasEditor)
    : AudioProcessorPlugin(kind, typeId, std::move(name), layout, bandsServed),
      m_library(std::move(library)),
      m_resources(resources),
      m_service(std::move(service)),
      m_hasEditor(hasEditor) {}

// Runs before the members are destroyed, so the service object and the library's code still exist
// while the descriptor is released.
AudioProcessorPluginLibrary::~AudioProcessorPluginLibrary() { ReleaseResources(m_resources); }

Ptr<AudioProcessorPluginLibrary> AudioProcessorPluginLibrary::Load(const std::string& path,
                                                                   const std::vector<std::string>& folders,
                                                                   std::string* reason) {
  std::string why;
  std::shared_ptr<pluginlib::Library> library = pluginlib::Open(path, folders, &why);
  auto refuse = [&](const std::string& text) {
    if (reason != nullptr) *reason = text;
    return Ptr<AudioProcessorPluginLibrary>();
  };
  if (!library) return refuse(why);
  auto entry = reinterpret_cast<TarvexCreateEffectResourcesFn>(library->Symbol(TARVEX_PROCESSOR_ENTRY));
  if (entry == nullptr) return refuse("no " TARVEX_PROCESSOR_ENTRY " export: " + path);
  // Heap allocated so that its address, which the library is given, stays the same when ownership
  // moves to the plug-in. On a refusal, ReleaseResources runs before the locals service and
  // library go.
  auto service = std::make_unique<TarvexHostResource>();
  service->ops = &kResourceServiceOps;
  TarvexProcessorResources* resources = entry(service.get());
  if (resources == nullptr || resources->ops == nullptr) return refuse("no resource descriptor: " + path);
  if (resources->version != TARVEX_PROCESSOR_INTERFACE_VERSION) {
    LogMessage("Incorrect AudioProcessor plug-in Version: %s", path.c_str());
    ReleaseResources(resources);
    return refuse("Incorrect AudioProcessor plug-in Version: " + path);
  }
  // Only layouts 0 and 1 pass. A layout of 2 or a channel count of -1 is refused, while a count of
  // 0 is accepted.
  if ((resources->instancing != AudioProcessorPlugin::kSharedEffect &&
       resources->instancing != AudioProcessorPlugin::kEffectPerBand) ||
      resources->channels < 0 || resources->ops->CreateProcessor == nullptr) {
    LogMessage("AudioProcessor plug-in with an unusable descriptor: %s", path.c_str());
    ReleaseResources(resources);
    return refuse("unusable descriptor (instancing mode, channels or operations): " + path);
  }
  if (reason != nullptr) reason->clear();
  return Ptr<AudioProcessorPluginLibrary>(new AudioProcessorPluginLibrary(
      std::move(library), resources, std::move(service), resources->processorType, resources->id,
      DescriptorName(*resources), resources->instancing, resources->channels, resources->hasEditor == 1));
}

VProcessorPluginEffect* AudioProcessorPluginLibrary::CreateEffect() {
  auto* effect = new LibraryProcessorEffect(m_library);
  if (!effect->Create(m_resources)) {
    effect->Forget();  // nothing usable was made (a processor without operations is not closed)
    delete effect;
    return nullptr;
  }
  return effect;
}

std::vector<ProcessorPluginFound> ScanProcessorLibraries(const std::string& folder) {
  std::vector<pluginlib::Refusal> refused;
  const std::vector<std::string> paths = pluginlib::FindLibraries(folder, true, &refused);
  std::vector<ProcessorPluginFound> found;
  for (const pluginlib::Refusal& r : refused) found.push_back({r.path, nullptr, r.reason});
  for (const std::string& path : paths) {
    ProcessorPluginFound entry{path, nullptr, {}};
    // Each library is checked against the scanned root folder, even one found in a sub-folder. A
    // failed load keeps its entry, with a null plug-in and the reason.
    entry.plugin = AudioProcessorPluginLibrary::Load(path, {folder}, &entry.reason);
    found.push_back(std::move(entry));
  }
  return found;
}

// Drops failed entries together with their reasons; a caller that wants to report them needs
// ScanProcessorLibraries.
std::vector<Ptr<AudioProcessorPlugin>> ScanProcessorPlugins(const std::string& folder) {
  std::vector<Ptr<AudioProcessorPlugin>> plugins;
  for (ProcessorPluginFound& entry : ScanProcessorLibraries(folder)) {
    if (entry.plugin) plugins.push_back(entry.plugin);
  }
  return plugins;
}
