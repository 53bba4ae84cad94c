/*
 * Gives an effect plug-in its default behaviour, so that a simple one need only supply its
 * processing and description: notifications are accepted, there are no parameters, and state is
 * neither saved nor restored. Default input and output names are built from the plug-in's own
 * channel counts. The current factory is kept in one process-wide pointer that threads may
 * exchange.
 */
#include "effects/AudioPlugin.h"

#include <atomic>


bool AudioPlugin::OnInputPatched(int32_t, bool) { return true; }
bool AudioPlugin::OnOutputPatched(int32_t, bool) { return true; }
int32_t AudioPlugin::GetLatency() { return 0; }
void AudioPlugin::SetChannelsInUse(int32_t, int32_t) {}
std::u16string AudioPlugin::GetDisplayName() { return GetName(); }
bool AudioPlugin::OnInsertRouteChanged() { return true; }
void AudioPlugin::SetParameterMediator(AudioPluginParameterMediator*) {}
void AudioPlugin::ReleaseParameterMediator(AudioPluginParameterMediator*) {}
bool AudioPlugin::SetMidiChannel(int32_t, int32_t) { return true; }

bool AudioPlugin::GetEditorRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  left = top = right = bottom = -1;
  return true;
}

int32_t AudioPlugin::GetNumParameters() { return 0; }
std::u16string AudioPlugin::GetParameterName(int32_t) { return {}; }
bool AudioPlugin::SetParameter(int32_t, float) { return true; }
float AudioPlugin::GetParameter(int32_t) { return 0.0f; }
std::u16string AudioPlugin::GetParameterText(int32_t) { return {}; }
bool AudioPlugin::SaveState(EffectSettings*) { return false; }
bool AudioPlugin::RestoreState(EffectSettings*) { return false; }
std::u16string AudioPlugin::GetInputName(int32_t index) { return MakeChannelName(u"In", index, GetNumInputs()); }
std::u16string AudioPlugin::GetOutputName(int32_t index) { return MakeChannelName(u"Out", index, GetNumOutputs()); }
bool AudioPlugin::IsSystemPlugin() { return false; }
int32_t AudioPlugin::GetPreferredThread() { return -1; }

namespace {
// Rows are chosen by channel count and columns by index. Unfilled places are null, and the empty
// mono label leaves the prefix alone.
const char16_t* const kChannelNames[9][8] = {
    {},
    {u""},
    {u"L", u"R"},
    {u"L", u"C", u"R"},
    {u"L", u"C", u"R", u"S"},
    {u"L", u"C", u"R", u"LS", u"RS"},
    {u"L", u"C", u"R", u"LS", u"RS", u"LFE"},
    {u"L", u"C", u"R", u"LS", u"CS", u"RS", u"LFE"},
    {u"L", u"C", u"R", u"LS", u"RS", u"LC", u"RC", u"LFE"},
};

std::u16string Number(int32_t n) {
  std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

// Holds the pointer without owning it; nothing here deletes a factory.
std::atomic<AudioPluginFactory*> g_factory{nullptr};
}  // namespace

// Index 3 of 4 with "In" gives "In S", and index 9 of 10 is beyond the table and gives "In 10". An
// index past a smaller count, such as 4 of 4, gives just the prefix.
std::u16string MakeChannelName(const char16_t* prefix, int32_t index, int32_t count) {
  std::u16string name(prefix);
  if (index > 7 || count > 8 || index < 0 || count < 0) return name + u" " + Number(index + 1);
  const char16_t* label = index < count ? kChannelNames[count][index] : nullptr;
  if (label == nullptr || *label == 0) return name;
  return name + u" " + label;
}

// The acquire here pairs with the release in SetCurrent, so a thread that sees the pointer also
// sees the factory fully built.
AudioPluginFactory* AudioPluginFactory::GetCurrent() { return g_factory.load(std::memory_order_acquire); }
void AudioPluginFactory::SetCurrent(AudioPluginFactory* factory) { g_factory.store(factory, std::memory_order_release); }
