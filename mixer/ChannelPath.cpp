/*
 * Chooses and connects the source that feeds a channel beyond its insert point. For channels that
 * feed themselves, ActuateSource reads INS_IN, RETURN and SEND from the model at the moment of the
 * call, so ChannelPathParameterHandler can pass an empty source just to have the feed worked out
 * again. Making a path also makes sure that handler exists.
 */
#include "mixer/ChannelPath.h"

#include "mixer/AudioRouter.h"
#include "mixer/ChannelPathParameterHandler.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"

using namespace studio;

namespace {

bool FeedsItself(int32_t module) { return module == MT_TRACK || module == MT_LIVE || (module >= 4 && module <= 8); }

}  // namespace

ChannelPath::ChannelPath(int32_t code, AudioProcessor* processor, int32_t kind, int32_t index)
    : AudioProcessorDestination(code, kind, index) {
  ChannelPathParameterHandler::EnsureFor(processor);
}

const char* ChannelPath::GetClassName() const { return "ChannelPath"; }

// Nothing to check here: for most modules handled below, the source is chosen only when the path
// is actuated.
bool ChannelPath::ValidateSource(const Ptr<AudioSource>&, bool) { return true; }

bool ChannelPath::ActuateSource(const Ptr<AudioSource>& source, bool connect) {
  AudioRouter& router = AudioRouter::GetInstance();
  StudioModel& model = router.Model();
  int32_t module = 0, channel = 0, parameter = 0;
  model.DecodeParameterCode(GetCode(), module, channel, parameter);
  if (!FeedsItself(module)) return AudioProcessorDestination::ActuateSource(source, connect);

  const int32_t returnValue = model.GetIntParameter(module, channel, RETURN, 0);
  Ptr<AudioSource> feeding;
  if (model.GetIntParameter(module, channel, INS_IN, 0) != 0) {
    feeding = router.FindSource(returnValue);
  } else {
    feeding = router.FindSource(model.EncodeParameterCode(-1, module, channel, SEND));
    Ptr<AudioSource> returned = returnValue != 0 ? router.FindSource(returnValue) : Ptr<AudioSource>();
    // With the insert off, an effect patched as the return is disconnected before the send point
    // is connected, whatever `connect` says.
    if (returned && returned->GetKind() == AudioSource::kEffect) {
      AudioProcessorDestination::ActuateSource(returned, false);
    }
  }

  const int32_t mode = model.GetIntParameter(module, channel, PATH_MODE, 0);
  AudioProcessor* processor = AudioProcessor::GetCurrent();
  // Modes 0 and 2 are the rows of kOrders with kInsertSend last. When a stage follows the send,
  // RebuildPath connects the channel's own input itself.
  if ((mode == 0 || mode == 2) && processor != nullptr && feeding) {
    // The insert send ends the chain: the channel's own input is fed beside the path.
    int32_t index = -1;
    if (module == MT_LIVE) index = processor->GetResourceIndex(2, channel);
    if (module == MT_TRACK && !ChannelPathParameterHandler::DirectFromTrack()) {
      index = processor->GetResourceIndex(0, channel);
    }
    if (index != -1) {
      // A temporary destination, never registered, used only to reach the processor input (1,
      // index).
      Ptr<AudioProcessorDestination> own(new AudioProcessorDestination(-1, 1, index));
      own->ActuateSource(feeding, connect);
    }
  }
  if (!feeding) return false;
  return AudioProcessorDestination::ActuateSource(feeding, connect);
}
