/*
 * Wraps one audio plug-in and ties it to the studio model, the audio router and the channel
 * buffers of the bridge. The constructor makes the plug-in, CreateLinkToStudio gives it a module
 * instance, parameters and patch points, and DeleteModuleInstance undoes that link. Process hands
 * the plug-in two tables of buffer pointers, which the channel methods keep filled. Parameter
 * changes travel both ways through an IndexTranslation shared by all effects of a module type:
 * OnPluginParameterChanged carries them to the model, ActuateChange to the plug-in. Where m_lock
 * and g_registryLock are both held, m_lock is taken first.
 */
#include "effects/Effect.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "base/AutoLockCS.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "engines/SoftwareAudioBridge.h"
#include "mixer/AudioRouter.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioTypes.h"

namespace {

// Guards the registry map and the m_instances map inside each translation.
std::mutex g_registryLock;
std::map<int32_t, std::unique_ptr<Effect::IndexTranslation>>& Registry() {
  // Allocated once and not deleted, so the map can still be used while other static objects are
  // being destroyed at exit.
  static auto* registry = new std::map<int32_t, std::unique_ptr<Effect::IndexTranslation>>();
  return *registry;
}

StudioModel& Model() { return AudioRouter::GetInstance().Model(); }

std::u16string Number(int32_t n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

// Cuts the value to kTextUnits - 1 units and ends it with a zero, so the caller's buffer must hold
// kTextUnits.
void CopyText(char16_t* text, const std::u16string& value) {
  const size_t n = std::min<size_t>(value.size(), IntParameterHandler::kTextUnits - 1);
  std::copy_n(value.data(), n, text);
  text[n] = 0;
}

// Model values are whole numbers in steps of 1/10000: 5000 is written as 0.500000.
char16_t* ValueText(char16_t* text, int32_t value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%f", double(value) / 10000.0);
  CopyText(text, std::u16string(buffer, buffer + std::char_traits<char>::length(buffer)));
  return text;
}

}  // namespace

// Makes the plug-in and sizes the channel lists and pointer tables by its input and output counts.
// If the factory is absent or fails, the object still exists but m_plugin is null and the lists
// stay empty, which is why other methods test one or the other.
Effect::Effect(const std::u16string& name, int32_t handle, SoftwareAudioBridge& bridge)
    : m_bridge(bridge), m_handle(handle), m_name(name) {
  AutoLockCS lock(m_lock);
  AudioPluginFactory* factory = AudioPluginFactory::GetCurrent();
  m_plugin = factory != nullptr ? factory->CreatePlugin(name, 0) : nullptr;
  if (m_plugin == nullptr) {
    LogMessageW(u"Load Effect: [%s] FAILED!", name.c_str());
    return;
  }
  if (debugflags::PluginEffects.IsOn()) LogMessageW(u"Load Effect: [%s] Succeeded", name.c_str());
  // A negative count would turn into a huge size in the conversions below, so it is raised to
  // zero.
  const int32_t inputs = std::max(0, m_plugin->GetNumInputs());
  const int32_t outputs = std::max(0, m_plugin->GetNumOutputs());
  m_inputChannels.assign(size_t(inputs), 0);
  m_outputChannels.assign(size_t(outputs), 0);
  if (inputs > 0) {
    m_inputTable.reset(new float*[size_t(inputs)]);
    // Every table entry points to a real buffer from the start: unpatched inputs read the bridge's
    // silent buffer, and unpatched outputs all write into the one m_discard block, whose contents
    // are not read here.
    for (int32_t i = 0; i < inputs; ++i) m_inputTable[size_t(i)] = m_bridge.GetSilentBuffer();
  }
  if (outputs > 0) {
    m_discard.reset(new float[SoftwareAudioBridge::kMaxBlock]());
    m_outputTable.reset(new float*[size_t(outputs)]);
    for (int32_t j = 0; j < outputs; ++j) m_outputTable[size_t(j)] = m_discard.get();
  }
}

// Gives the plug-in back to the factory, or deletes it if the factory has already gone. A linked
// effect has to pass through DeleteModuleInstance first, since the registry holds a plain pointer
// to it and the destructor does not remove that.
Effect::~Effect() {
  if (m_plugin != nullptr) {
    if (AudioPluginFactory* factory = AudioPluginFactory::GetCurrent()) {
      factory->DestroyPlugin(m_plugin);
    } else {
      delete m_plugin;
    }
  }
}

bool Effect::Process() {
  // Does not wait for the lock: while another method is changing the tables or the plug-in, this
  // block is skipped and false returned.
  if (!m_lock.TryLock()) return false;
  const bool ok = m_plugin != nullptr && m_plugin->Process(m_inputTable.get(), m_outputTable.get());
  m_lock.Unlock();
  return ok;
}

// Replaces the plug-in by a new one made for the given rate, carrying over block size, parameters,
// patched channels and the mediator. The lock is held throughout, so Process sees either the old
// plug-in or the finished new one. System plug-ins are left alone and count as success.
bool Effect::RemakeAtRate(AudioPluginFactory& factory, int32_t rate) {
  AutoLockCS lock(m_lock);
  if (m_plugin == nullptr || m_plugin->IsSystemPlugin() || m_plugin->GetCategory() == u"SYSTEM") return true;
  AudioPlugin* fresh = factory.CreatePluginAtRate(m_name, 0, rate);
  // Null means failure and the old plug-in stays; getting the same object back means there is
  // nothing to replace.
  if (fresh == nullptr || fresh == m_plugin) return fresh != nullptr;
  // The pointer tables and channel lists were sized for the old counts, so a plug-in with other
  // counts cannot take its place.
  if (fresh->GetNumInputs() != m_plugin->GetNumInputs() || fresh->GetNumOutputs() != m_plugin->GetNumOutputs()) {
    factory.DestroyPlugin(fresh);
    return false;
  }
  fresh->SetBlockSize(m_plugin->GetBlockSize());
  for (int32_t p = 0; p < m_plugin->GetNumParameters() && p < fresh->GetNumParameters(); ++p) {
    // The values are copied before this effect becomes the new plug-in's mediator, so they are not
    // reported back to the model as changes.
    fresh->SetParameter(p, m_plugin->GetParameter(p));
  }
  for (size_t i = 0; i < m_inputChannels.size(); ++i) {
    if (m_inputChannels[i] != 0) fresh->OnInputPatched(int32_t(i), true);
  }
  for (size_t j = 0; j < m_outputChannels.size(); ++j) {
    if (m_outputChannels[j] != 0) fresh->OnOutputPatched(int32_t(j), true);
  }
  if (m_linked) {
    m_plugin->ReleaseParameterMediator(this);
    fresh->SetParameterMediator(this);
  }
  // After the swap, fresh holds the old plug-in, and that is what gets destroyed.
  std::swap(m_plugin, fresh);
  factory.DestroyPlugin(fresh);
  return true;
}

int32_t Effect::ParameterKindFromName(const std::u16string& name) {
  std::u16string lower(name);
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  // The space before the first two words keeps names such as Tone and Gain plain, while Filter On
  // becomes a switch. Only the letters A to Z are lowered before the search.
  static const char16_t* const kWords[] = {u" on", u" in", u"enable", u"active", u"bypass", u"link", u"phase"};
  for (const char16_t* word : kWords) {
    if (lower.find(word) != std::u16string::npos) return kSwitchKind;
  }
  return kPlainKind;
}

// Links the effect in a fixed order: module type, shared translation, module instance, patch
// points, parameter values, registry entry, mediator. It does nothing without a plug-in or when
// already linked.
void Effect::CreateLinkToStudio(const std::u16string& name) {
  AutoLockCS lock(m_lock);
  if (m_plugin == nullptr || m_linked) return;
  StudioModel& model = Model();
  const std::u16string typeName = m_plugin->GetCategory() + u"::" + name;
  m_moduleType = model.CreateModuleType(typeName.c_str());
  {
    std::lock_guard<std::mutex> registry(g_registryLock);
    auto& translations = Registry();
    auto it = translations.find(m_moduleType);
    // Only the first effect of a module type creates the parameter types and registers the
    // handlers; later ones take the translation already in the registry.
    if (it == translations.end()) {
      auto translation = std::make_unique<IndexTranslation>(m_moduleType);
      for (int32_t i = 0; i < m_plugin->GetNumInputs(); ++i) {
        const std::u16string n = m_plugin->GetInputName(i);
        const int32_t id = model.CreateParameterType(m_moduleType, n.c_str(), studio::kPatchInput, 0);
        if (id != 0) {
          translation->m_destinations.push_back(id);
        } else {
          LogMessageW(u"Effect::CreateLinkToStudio: Creation of Dest failed: %s", n.c_str());
        }
      }
      for (int32_t j = 0; j < m_plugin->GetNumOutputs(); ++j) {
        const std::u16string n = m_plugin->GetOutputName(j);
        const int32_t id = model.CreateParameterType(m_moduleType, n.c_str(), studio::kPatchSource, 0);
        if (id != 0) {
          translation->m_sources.push_back(id);
        } else {
          LogMessageW(u"Effect::CreateLinkToStudio: Creation of Source failed: %s", n.c_str());
        }
      }
      std::vector<std::u16string> used;
      const int32_t count = m_plugin->GetNumParameters();
      for (int32_t p = 0; p < count; ++p) {
        const std::u16string base = m_plugin->GetParameterName(p);
        std::u16string n = base;
        // Makes repeated names distinct within the module type: three parameters called Gain
        // become Gain, Gain2 and Gain3.
        for (int32_t k = 2; std::find(used.begin(), used.end(), n) != used.end(); ++k) n = base + Number(k);
        used.push_back(n);
        if (debugflags::PluginEffects.IsOn()) LogMessageW(u"CREATE EFFECT PARAMETER: [%s]", n.c_str());
        const int32_t id = model.CreateParameterType(m_moduleType, n.c_str(), ParameterKindFromName(n), 0);
        if (id == 0) {
          LogMessageW(u"Effect::CreateLinkToStudio: Creation of Parameter failed: %s", n.c_str());
          // A parameter without an id stays out of both maps, so OnPluginParameterChanged and
          // SyncParametersFromPlugin pass over it.
          continue;
        }
        translation->m_indexToParameter[p] = id;
        translation->m_parameterToIndex[id] = p;
        model.RegisterIntParameterHandler(id, translation.get());
      }
      translation->m_midiDevice = model.CreateParameterType(m_moduleType, u"Internal MIDI Device", kPlainKind, 0);
      translation->m_midiChannel = model.CreateParameterType(m_moduleType, u"Internal MIDI Channel", kPlainKind, 0);
      if (translation->m_midiDevice != 0) {
        model.RegisterIntParameterHandler(translation->m_midiDevice, translation.get());
        translation->UpdateParameterProperty(translation->m_midiDevice, 3, -1);
      }
      if (translation->m_midiChannel != 0) {
        model.RegisterIntParameterHandler(translation->m_midiChannel, translation.get());
        translation->UpdateParameterProperty(translation->m_midiChannel, 3, -1);
        translation->UpdateParameterProperty(translation->m_midiChannel, 4, 16);
      }
      // The handlers were registered with the translation's plain address; moving the unique_ptr
      // into the map leaves the object where it is, so that address stays valid.
      it = translations.emplace(m_moduleType, std::move(translation)).first;
    }
    m_translation = it->second.get();
  }
  // The instance number is part of every route code, so it must exist before the patch points are
  // made.
  m_instance = model.CreateModuleInstance(m_moduleType);
  if (debugflags::PluginEffects.IsOn()) LogMessage("Effect:CreateModuleInstance: %d, %d", m_moduleType, m_instance);
  CreatePatchPoints();
  m_linked = true;
  // The plug-in's values go to the model before this effect enters m_instances. Until then
  // ActuateChange finds no effect for the instance and returns false, so nothing is written back
  // to the plug-in.
  SyncParametersFromPlugin();
  {
    std::lock_guard<std::mutex> registry(g_registryLock);
    m_translation->m_instances[m_instance] = this;
  }
  // Attached last, when m_translation and m_instance are set and a reported change can be passed
  // on.
  m_plugin->SetParameterMediator(this);
}

// Creates one router source or destination for each entry of the translation. A system plug-in
// also gets bridge channels here, upper ones for its outputs and lower ones for its inputs; other
// plug-ins get theirs through SetInputChannel and SetOutputChannel. The caller holds m_lock.
void Effect::CreatePatchPoints() {
  StudioModel& model = Model();
  AudioRouter& router = AudioRouter::GetInstance();
  const bool system = m_plugin->IsSystemPlugin();
  // Starts true for a system plug-in and turns false as soon as one of its patch points finds no
  // free channel; the remaining ones are still tried.
  m_systemChannelsBound = system;
  for (size_t j = 0; j < m_translation->m_sources.size(); ++j) {
    const int32_t code = model.EncodeParameterCode(-1, m_moduleType, m_instance, m_translation->m_sources[j]);
    Ptr<EffectOutput> output(new EffectOutput(code, int32_t(j)));
    m_outputs.push_back(output);
    router.RegisterSource(Ptr<AudioSource>(output.get()));
    if (system) {
      const int32_t c = m_bridge.FindFreeUpper();
      if (c == 0) {
        m_systemChannelsBound = false;
      } else {
        // Marked as used at once, so that the search for the next patch point does not find the
        // same channel.
        m_bridge.SetChannelUsed(c, true);
        m_outputChannels[j] = c;
        m_outputTable[j] = m_bridge.GetChannelBuffer(c);
        m_plugin->OnOutputPatched(int32_t(j), true);
      }
    }
  }
  for (size_t i = 0; i < m_translation->m_destinations.size(); ++i) {
    const int32_t code = model.EncodeParameterCode(-1, m_moduleType, m_instance, m_translation->m_destinations[i]);
    Ptr<EffectInput> input(new EffectInput(code, this, int32_t(i)));
    m_inputs.push_back(input);
    router.RegisterDestination(Ptr<AudioDestination>(input.get()), true);
    if (system) {
      const int32_t c = m_bridge.FindFreeLower();
      if (c == 0) {
        m_systemChannelsBound = false;
      } else {
        // Claimed before the next search, as for the outputs.
        m_bridge.SetChannelUsed(c, true);
        m_inputChannels[i] = c;
        m_inputTable[i] = m_bridge.GetChannelBuffer(c);
        m_plugin->OnInputPatched(int32_t(i), true);
      }
    }
  }
}

// Undoes CreateLinkToStudio, and takes the module type down as well when this was its last
// instance. The plug-in itself stays and can be linked again.
void Effect::DeleteModuleInstance() {
  AutoLockCS lock(m_lock);
  if (!m_linked) return;
  // Cleared first, so a second call returns at once.
  m_linked = false;
  if (m_plugin != nullptr) m_plugin->ReleaseParameterMediator(this);
  for (size_t i = 0; i < m_inputChannels.size(); ++i) {
    if (m_inputChannels[i] != 0) m_bridge.SetChannelUsed(m_inputChannels[i], false);
    m_inputChannels[i] = 0;
    // The channel goes back to the bridge and may be given to another effect, so the table must
    // stop pointing at its buffer. Process cannot run in between because the lock is held.
    m_inputTable[i] = m_bridge.GetSilentBuffer();
  }
  for (size_t j = 0; j < m_outputChannels.size(); ++j) {
    if (m_outputChannels[j] != 0) m_bridge.SetChannelUsed(m_outputChannels[j], false);
    m_outputChannels[j] = 0;
    m_outputTable[j] = m_discard.get();
  }
  AudioRouter& router = AudioRouter::GetInstance();
  // The codes are read from the patch point objects, so the router has to forget them before the
  // lists are cleared.
  for (const auto& output : m_outputs) router.UnregisterSource(output->GetCode());
  for (const auto& input : m_inputs) router.UnregisterDestination(input->GetCode());
  m_outputs.clear();
  m_inputs.clear();
  StudioModel& model = Model();
  bool last = false;
  {
    std::lock_guard<std::mutex> registry(g_registryLock);
    // Removed before the model deletes the instance, so GetParameterText and ActuateChange no
    // longer find this effect.
    m_translation->m_instances.erase(m_instance);
  }
  if (debugflags::PluginEffects.IsOn()) LogMessage("Effect:DeleteModuleInstance: %d, %d", m_moduleType, m_instance);
  model.DeleteModuleInstance(m_moduleType, m_instance);
  // The search starts from -1, before the first instance; finding none means that no other effect
  // uses the type.
  int32_t next = -1;
  last = !model.NextModuleInstance(m_moduleType, next);
  if (last) {
    if (debugflags::PluginEffects.IsOn()) LogMessage("Effect:DeleteModuleType: %d", m_moduleType);
    std::unique_ptr<IndexTranslation> gone;
    {
      std::lock_guard<std::mutex> registry(g_registryLock);
      auto it = Registry().find(m_moduleType);
      if (it != Registry().end()) {
        // The translation is moved out under the lock but taken down after it is released. gone
        // keeps it alive until each handler is unregistered, because the model was given its plain
        // address.
        gone = std::move(it->second);
        Registry().erase(it);
      }
    }
    if (gone) {
      for (const auto& entry : gone->m_parameterToIndex) model.UnregisterIntParameterHandler(entry.first, gone.get());
      if (gone->m_midiDevice != 0) model.UnregisterIntParameterHandler(gone->m_midiDevice, gone.get());
      if (gone->m_midiChannel != 0) model.UnregisterIntParameterHandler(gone->m_midiChannel, gone.get());
    }
    model.DeleteModuleType(m_moduleType);
  }
  // The translation may have been destroyed above, and null makes the methods that test this
  // pointer stop early.
  m_translation = nullptr;
}

int32_t Effect::GetOutputRouteId(int32_t output) {
  AutoLockCS lock(m_lock);
  // An unlinked effect has no patch points, so it returns 0 like an index out of range.
  return output >= 0 && size_t(output) < m_outputs.size() ? m_outputs[size_t(output)]->GetCode() : 0;
}

int32_t Effect::GetInputRouteId(int32_t input) {
  AutoLockCS lock(m_lock);
  return input >= 0 && size_t(input) < m_inputs.size() ? m_inputs[size_t(input)]->GetCode() : 0;
}

// Finds the effect from the module type and instance packed in a route id. The lock covers just
// the search, so the caller must make sure that the returned effect lives on while it is used.
Effect* Effect::FindEffect(int32_t routeId) {
  int32_t module = 0, instance = 0, parameter = 0;
  Model().DecodeParameterCode(routeId, module, instance, parameter);
  std::lock_guard<std::mutex> registry(g_registryLock);
  auto it = Registry().find(module);
  if (it == Registry().end()) return nullptr;
  auto found = it->second->m_instances.find(instance);
  return found != it->second->m_instances.end() ? found->second : nullptr;
}

int32_t Effect::GetInputSource(int32_t input) {
  AutoLockCS lock(m_lock);
  if (!m_linked || m_translation == nullptr || input < 0 || size_t(input) >= m_translation->m_destinations.size()) {
    return 0;
  }
  // The model stores the connected source's route id as the value of the destination parameter; 0
  // means unpatched.
  return Model().GetIntParameter(m_moduleType, m_instance, m_translation->m_destinations[size_t(input)]);
}

namespace {
/// The effect that owns an effect output's route id, none for any other source.
Effect* EffectOfSource(int32_t source) {
  if (source == 0) return nullptr;
  const Ptr<AudioSource> found = AudioRouter::GetInstance().FindSource(source);
  if (!found || found->GetKind() != AudioSource::kEffect) return nullptr;
  return Effect::FindEffect(source);
}
}  // namespace

// A patched input gives the effect that feeds it, or null if that is this effect itself. An
// unpatched input other than 0 is looked up along the chain of first inputs, and the nearest
// effect with the same input patched is returned. If A is fed by B and B by C, and only C has
// input 1 patched, asking A for input 1 gives C.
Effect* Effect::FindUpstreamEffect(int32_t input) {
  const int32_t source = GetInputSource(input);
  if (source != 0) {
    Effect* upstream = EffectOfSource(source);
    return upstream != this ? upstream : nullptr;
  }
  if (input == 0) return nullptr;
  std::vector<Effect*> met{this};
  for (Effect* e = EffectOfSource(GetInputSource(0)); e != nullptr; e = EffectOfSource(e->GetInputSource(0))) {
    // Effects can be patched in a circle, and meeting one again ends the walk.
    if (std::find(met.begin(), met.end(), e) != met.end()) return nullptr;
    if (e->GetInputSource(input) != 0) return e;
    met.push_back(e);
  }
  return nullptr;
}

int32_t Effect::GetInputChannel(int32_t input) {
  AutoLockCS lock(m_lock);
  return input >= 0 && size_t(input) < m_inputChannels.size() ? m_inputChannels[size_t(input)] : 0;
}

int32_t Effect::GetOutputChannel(int32_t output) {
  AutoLockCS lock(m_lock);
  return output >= 0 && size_t(output) < m_outputChannels.size() ? m_outputChannels[size_t(output)] : 0;
}

void Effect::SetInputChannel(int32_t input, int32_t channel) {
  AutoLockCS lock(m_lock);
  // This also covers a failed load: the list is then empty, so m_plugin is not null further down.
  if (input < 0 || size_t(input) >= m_inputChannels.size()) return;
  m_inputChannels[size_t(input)] = channel;
  float* buffer = channel != 0 ? m_bridge.GetChannelBuffer(channel) : nullptr;
  // Channel 0 means unpatched. A channel without a buffer falls back to silence too, so the table
  // keeps a usable pointer.
  m_inputTable[size_t(input)] = buffer != nullptr ? buffer : m_bridge.GetSilentBuffer();
  // The plug-in is told after the table holds the new pointer.
  m_plugin->OnInputPatched(input, channel != 0);
}

void Effect::SetOutputChannel(int32_t output, int32_t channel) {
  AutoLockCS lock(m_lock);
  if (output < 0 || size_t(output) >= m_outputChannels.size()) return;
  m_outputChannels[size_t(output)] = channel;
  float* buffer = channel != 0 ? m_bridge.GetChannelBuffer(channel) : nullptr;
  // Without a channel buffer the plug-in writes into m_discard, so it needs no special case for
  // unpatched outputs.
  m_outputTable[size_t(output)] = buffer != nullptr ? buffer : m_discard.get();
  m_plugin->OnOutputPatched(output, channel != 0);
}

// Looks up every buffer again by channel number and passes on the block size. The tables hold
// plain pointers, so this is needed whenever the bridge has changed its buffers or its block size.
void Effect::RefreshBuffers() {
  AutoLockCS lock(m_lock);
  for (size_t i = 0; i < m_inputChannels.size(); ++i) {
    float* b = m_inputChannels[i] != 0 ? m_bridge.GetChannelBuffer(m_inputChannels[i]) : nullptr;
    m_inputTable[i] = b != nullptr ? b : m_bridge.GetSilentBuffer();
  }
  for (size_t j = 0; j < m_outputChannels.size(); ++j) {
    float* b = m_outputChannels[j] != 0 ? m_bridge.GetChannelBuffer(m_outputChannels[j]) : nullptr;
    m_outputTable[j] = b != nullptr ? b : m_discard.get();
  }
  if (m_plugin != nullptr) m_plugin->SetBlockSize(m_bridge.GetBlockSize());
}

bool Effect::SetMidiChannel(int32_t device, int32_t channel) {
  AutoLockCS lock(m_lock);
  if (m_plugin == nullptr) return false;
  m_plugin->SetMidiChannel(device, channel);
  if (m_translation != nullptr && m_linked) {
    StudioModel& model = Model();
    // Device and channel are written to the model only where they differ, which avoids needless
    // updates when the change came from there.
    if (model.GetIntParameter(m_moduleType, m_instance, m_translation->m_midiDevice) != device) {
      m_translation->UpdateParameterValue(m_moduleType, m_instance, m_translation->m_midiDevice, device);
    }
    if (model.GetIntParameter(m_moduleType, m_instance, m_translation->m_midiChannel) != channel) {
      m_translation->UpdateParameterValue(m_moduleType, m_instance, m_translation->m_midiChannel, channel);
    }
  }
  return true;
}

bool Effect::GetMidiChannel(int32_t& device, int32_t& channel) {
  AutoLockCS lock(m_lock);
  // Both arguments are left untouched when the effect has no translation.
  if (m_translation == nullptr) return false;
  StudioModel& model = Model();
  device = model.GetIntParameter(m_moduleType, m_instance, m_translation->m_midiDevice);
  channel = model.GetIntParameter(m_moduleType, m_instance, m_translation->m_midiChannel);
  return true;
}

void Effect::OnPluginParameterChanged(int32_t index, float value) {
  if (m_translation == nullptr) return;
  auto it = m_translation->m_indexToParameter.find(index);
  if (it == m_translation->m_indexToParameter.end()) return;
  StudioModel& model = Model();
  // Property 1 is set to 5 ahead of the value itself, only if it is not 5 already and all four
  // automation parameters are non-zero.
  if (model.GetIntParameter(m_moduleType, m_instance, it->second, 1) != 5 &&
      model.GetIntParameter(studio::MT_AUTOMATION, 0, 128) != 0 && model.GetIntParameter(studio::MT_AUTOMATION, 0, 133) != 0 &&
      model.GetIntParameter(studio::MT_AUTOMATION, 0, 132) != 0 && model.GetIntParameter(studio::MT_AUTOMATION, 0, 546) != 0) {
    model.SetIntParameter(m_moduleType, m_instance, it->second, 5, 1);
  }
  // The fraction beyond 1/10000 is cut off: 0.5 becomes 5000 and 0.12345 becomes 1234.
  m_translation->UpdateParameterValue(m_moduleType, m_instance, it->second, int32_t(value * 10000.0f));
}

void Effect::SyncParametersFromPlugin() {
  if (m_translation == nullptr || m_plugin == nullptr) return;
  // Uses the same scale as OnPluginParameterChanged but leaves property 1 alone.
  for (const auto& entry : m_translation->m_indexToParameter) {
    m_translation->UpdateParameterValue(m_moduleType, m_instance, entry.second,
                                        int32_t(m_plugin->GetParameter(entry.first) * 10000.0f));
  }
}

// The plug-in's own wording is used for mapped parameters and the model's number for the others.
// If no effect is registered for the instance, the text buffer is returned unchanged.
char16_t* Effect::IndexTranslation::GetParameterText(int32_t, int32_t channel, int32_t parameter, char16_t* text) {
  Effect* effect = nullptr;
  {
    std::lock_guard<std::mutex> registry(g_registryLock);
    auto it = m_instances.find(channel);
    if (it != m_instances.end()) effect = it->second;
  }
  if (effect == nullptr) return text;
  auto mapped = m_parameterToIndex.find(parameter);
  if (mapped != m_parameterToIndex.end() && effect->m_plugin != nullptr) {
    CopyText(text, effect->m_plugin->GetParameterText(mapped->second));
    return text;
  }
  return ValueText(text, Model().GetIntParameter(m_type, channel, parameter));
}

char16_t* Effect::IndexTranslation::ParameterToText(int32_t, int32_t value, char16_t* text) {
  return ValueText(text, value);
}

bool Effect::IndexTranslation::ActuateChange(int32_t, int32_t channel, int32_t parameter, int32_t value,
                                             int32_t property) {
  // Only property 0, the value, reaches the plug-in; changes of other properties are accepted
  // without action.
  if (property != 0) return true;
  Effect* effect = nullptr;
  {
    // Released before the plug-in is called: std::mutex cannot be locked twice by one thread, and
    // the call may lead back to code that needs it.
    std::lock_guard<std::mutex> registry(g_registryLock);
    auto it = m_instances.find(channel);
    if (it != m_instances.end()) effect = it->second;
  }
  if (effect == nullptr || effect->m_plugin == nullptr) return false;
  StudioModel& model = Model();
  // The plug-in takes device and channel as a pair, so the half that did not change is read from
  // the model.
  if (parameter == m_midiDevice) {
    return effect->m_plugin->SetMidiChannel(value, model.GetIntParameter(m_type, channel, m_midiChannel));
  }
  if (parameter == m_midiChannel) {
    return effect->m_plugin->SetMidiChannel(model.GetIntParameter(m_type, channel, m_midiDevice), value);
  }
  auto mapped = m_parameterToIndex.find(parameter);
  if (mapped == m_parameterToIndex.end()) return false;
  // The reverse of the scaling in OnPluginParameterChanged: 5000 becomes 0.5.
  return effect->m_plugin->SetParameter(mapped->second, float(value) / 10000.0f);
}
