// The processor endpoints of the patch router.
#include "mixer/AudioDestination.h"
#include "mixer/AudioRouter.h"
#include "mixer/AudioSource.h"
#include "mixer/EffectEndpoints.h"
#include "mixer/StudioModel.h"

const char* AudioSource::GetClassName() const { return "AudioSource"; }
const char* AudioProcessorSource::GetClassName() const { return "AudioProcessorSource"; }
const char* AudioProcessorInsSend::GetClassName() const { return "AudioProcessorInsSend"; }

int32_t AudioProcessorInsSend::GetProcessorChannel() const {
  AudioProcessor* processor = AudioProcessor::GetCurrent();
  if (processor == nullptr) return -1;
  int32_t module = 0, channel = 0, parameter = 0;
  // The router's model splits the parameter code into module and channel; the parameter part is
  // not needed for the lookup.
  AudioRouter::GetInstance().Model().DecodeParameterCode(GetCode(), module, channel, parameter);
  return processor->GetInsertSendChannel(module, channel);
}

const char* AudioDestination::GetClassName() const { return "AudioDestination"; }
void AudioDestination::SourceChanged(int32_t, int32_t) {}

const char* AudioProcessorDestination::GetClassName() const { return "AudioProcessorDestination"; }

bool AudioProcessorDestination::ValidateSource(const Ptr<AudioSource>&, bool) { return true; }

// The kind of the source picks the path: effect outputs go to the effect routing, processor
// outputs to the current processor. On the second path true means only that the request was passed
// on, since ConnectInput and DisconnectInput return nothing.
bool AudioProcessorDestination::ActuateSource(const Ptr<AudioSource>& source, bool connect) {
  if (!source) return false;
  if (source->GetKind() == AudioSource::kEffect) {
    VEffectRouting* effects = VEffectRouting::GetInstance();
    // The class name check is what permits the static_cast to EffectOutput below; the kind alone
    // does not name the class.
    if (effects == nullptr || !source->HasClassName("EffectOutput")) return false;
    Effect* effect = effects->FindEffectByCode(source->GetCode());
    if (effect == nullptr) return false;
    const auto& output = static_cast<const EffectOutput&>(*source);
    return effects->PatchEffectToProcessor(effect, output.GetOutputIndex(), m_input, GetCode(), connect);
  }
  // Only these two classes may reach the cast to AudioProcessorSource.
  if (!source->HasClassName("AudioProcessorSource") && !source->HasClassName("AudioProcessorInsSend")) return false;
  AudioProcessor* processor = AudioProcessor::GetCurrent();
  if (processor == nullptr) return false;
  if (connect) {
    processor->ConnectInput(static_cast<const AudioProcessorSource&>(*source).GetProcessorChannel(), m_input);
  } else {
    // Releasing needs just the input, so the source's channel is not asked for.
    processor->DisconnectInput(m_input);
  }
  return true;
}
