/*
 * Rebuilds a channel's chain of EQ, dynamics and insert send when INS_IN, THRU_MODE or PATH_MODE
 * changes. EnsureFor makes and registers the single handler, and ReleaseFor drops it together with
 * its processor. RebuildPath connects the stages directly up to the insert send, then registers
 * the send as a source and the point after it as a ChannelPath, so the two halves meet through
 * AudioRouter. The mode vectors hold the mode last built for each channel, which lets unchanged
 * chains be skipped and tells DropEndpoints what to remove.
 */
#include "mixer/ChannelPathParameterHandler.h"

#include <atomic>
#include <mutex>
#include <tuple>

#include "base/ApplicationProfile.h"
#include "base/Log.h"
#include "mixer/AudioProcessor.h"
#include "mixer/AudioRouter.h"
#include "mixer/AudioSource.h"
#include "mixer/ChannelPath.h"
#include "mixer/ResourceManager.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "runtime/ConfigSection.h"
#include "runtime/VUI.h"

using namespace studio;

namespace {

std::mutex g_handlerLock;  // leaf: guards the handle only
Ptr<ChannelPathParameterHandler> g_handler;
std::atomic<bool> g_directFromTrack{false};

enum Stage { kEq, kDynamics, kInsertSend };
// PATH_MODE is the row index: mode 1 is EQ, insert send, dynamics.
constexpr Stage kOrders[6][3] = {
    {kEq, kDynamics, kInsertSend}, {kEq, kInsertSend, kDynamics}, {kDynamics, kEq, kInsertSend},
    {kDynamics, kInsertSend, kEq}, {kInsertSend, kEq, kDynamics}, {kInsertSend, kDynamics, kEq},
};
constexpr int32_t kParameters[] = {INS_IN, THRU_MODE, PATH_MODE};

}  // namespace

ChannelPathParameterHandler::ChannelPathParameterHandler(AudioProcessor* processor)
    : m_processor(processor), m_model(&AudioRouter::GetInstance().Model()) {
  // A negative count would turn into a huge size_t, hence the max. -1 marks a channel whose chain
  // has not been built.
  m_trackModes.assign(std::size_t(std::max(0, m_model->GetModuleProperty(MT_TRACK, 0))), -1);
  m_liveModes.assign(std::size_t(std::max(0, m_model->GetModuleProperty(MT_LIVE, 0))), -1);
}

ChannelPathParameterHandler::~ChannelPathParameterHandler() { Unregister(); }

const char* ChannelPathParameterHandler::GetClassName() const { return "ChannelPathParameterHandler"; }

void ChannelPathParameterHandler::Register() {
  for (int32_t p : kParameters) m_model->RegisterIntParameterHandler(p, this);
}

void ChannelPathParameterHandler::Unregister() {
  for (int32_t p : kParameters) m_model->UnregisterIntParameterHandler(p, this);
}

Ptr<ChannelPathParameterHandler> ChannelPathParameterHandler::EnsureFor(AudioProcessor* processor) {
  // RebuildPath makes ChannelPath objects, whose constructor calls back into this function; for
  // the registered handler the call ends here.
  if (Ptr<ChannelPathParameterHandler> existing = Get()) return existing;
  // Made and the setting read before the handle's lock is taken; a handler made at the
  // same moment on another thread wins and this one is dropped.
  const bool direct = ConfigProfile().GetProfileInt(u"Audio Engine", u"DirectFromTrack", 0) != 0;
  Ptr<ChannelPathParameterHandler> handler(new ChannelPathParameterHandler(processor));
  {
    std::lock_guard<std::mutex> lock(g_handlerLock);
    if (g_handler) return g_handler;
    g_directFromTrack.store(direct);
    g_handler = handler;
  }
  // Registering calls the model, so it waits until the handle's lock is released.
  handler->Register();
  return handler;
}

Ptr<ChannelPathParameterHandler> ChannelPathParameterHandler::Get() {
  std::lock_guard<std::mutex> lock(g_handlerLock);
  return g_handler;
}

void ChannelPathParameterHandler::ReleaseFor(AudioProcessor* processor) {
  Ptr<ChannelPathParameterHandler> released;  // unregistered and let go after the lock
  {
    std::lock_guard<std::mutex> lock(g_handlerLock);
    // Only the processor the handler was made for can release it; a call for another one leaves
    // the handler in place.
    if (!g_handler || g_handler->m_processor != processor) return;
    released = std::move(g_handler);
  }
  // Unregistered first, so that a parameter change does not rebuild endpoints while they are being
  // dropped.
  released->Unregister();
  released->DropEndpoints();
}

void ChannelPathParameterHandler::DropEndpoints() {
  AudioRouter& router = AudioRouter::GetInstance();
  for (int32_t module : {int32_t(MT_TRACK), int32_t(MT_LIVE)}) {
    const std::vector<int32_t>& modes = module == MT_TRACK ? m_trackModes : m_liveModes;
    for (std::size_t c = 0; c < modes.size(); ++c) {
      if (modes[c] == -1) continue;
      // The value of SEND is itself the code of the source, while the path is registered under the
      // encoded address of RETURN.
      router.UnregisterSource(m_model->GetIntParameter(module, int32_t(c), SEND));
      router.UnregisterDestination(m_model->EncodeParameterCode(-1, module, int32_t(c), RETURN));
    }
  }
}

bool ChannelPathParameterHandler::DirectFromTrack() { return g_directFromTrack.load(); }

char16_t* ChannelPathParameterHandler::ParameterToText(int32_t, int32_t, char16_t* text) {
  text[0] = 0;
  return text;
}

bool ChannelPathParameterHandler::ValidateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) {
  // Only switching THRU_MODE on can be refused.
  if (parameter != THRU_MODE || value == 0) return true;
  // Validity is asked first because ARM need not exist for this module and channel.
  if (!m_model->IsParameterValid(kInt, ARM, module, channel) || m_model->GetIntParameter(module, channel, ARM) == 0) {
    return true;
  }
  // If this set is validated here in turn, its value 0 passes the first test, so it cannot loop.
  m_model->SetIntParameter(module, channel, THRU_MODE, 0);
  UserWarning(u"Track %d is Armed - Thru mode cannot be selected", channel + 1);
  return false;
}

bool ChannelPathParameterHandler::ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t, int32_t) {
  switch (module) {
    case MT_TRACK:
    case MT_LIVE: {
      if (!RebuildPath(module, channel)) return false;
      if (parameter == INS_IN) {
        // The chain's feed switches between the insert return and the send point even
        // when the chain itself stays as it is.
        AudioRouter& router = AudioRouter::GetInstance();
        Ptr<AudioDestination> path = router.FindDestination(m_model->EncodeParameterCode(-1, module, channel, RETURN));
        // The source can be empty because a ChannelPath on these modules picks its own.
        if (path) path->ActuateSource(Ptr<AudioSource>(), true);
      }
      return module == MT_TRACK ? ApplyThruMode(channel) : true;
    }
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: {
      Ptr<AudioDestination> path =
          AudioRouter::GetInstance().FindDestination(m_model->EncodeParameterCode(-1, module, channel, RETURN));
      // These modules have no chain to rebuild here; their path only chooses its feed again.
      if (path) path->ActuateSource(Ptr<AudioSource>(), true);
      return true;
    }
    default:
      return false;
  }
}

// Walks the stages in order with `cursor` as the physical channel that carries the signal so far:
// each stage that exists is fed from it and then moves it to its own output. In mode 1 the EQ is
// fed from the start of the chain, the send is registered, dynamics becomes the target of the
// channel path, and the matrix input takes the output of dynamics.
bool ChannelPathParameterHandler::RebuildPath(int32_t module, int32_t c) {
  std::vector<int32_t>& modes = module == MT_TRACK ? m_trackModes : m_liveModes;
  if (c < 0 || std::size_t(c) >= modes.size() || m_processor == nullptr) return false;
  AudioProcessor& p = *m_processor;
  AudioRouter& router = AudioRouter::GetInstance();
  const ResourceManager::State state = ResourceManager::GetInstance().GetState();
  const int32_t mode = m_model->GetIntParameter(module, c, PATH_MODE);
  // While the state is kExecuting the chain is built again even if the mode is unchanged.
  if (mode == modes[std::size_t(c)] && state != ResourceManager::kExecuting) return true;

  int32_t cursor = module == MT_TRACK ? p.GetChainStart() : p.GetPhysicalChannel(1, p.GetResourceIndex(1, c)) + 6;
  bool hasReturn = false;
  ProcessorInput returnTarget;
  // After the insert send, the next stage that exists is fed from the channel path.
  bool returnPending = false;
  auto feed = [&](int32_t kind, int32_t index) {
    // The first stage after the send is not connected here, only noted, because ChannelPath
    // decides between insert return and send point.
    if (returnPending) {
      returnTarget = {kind, index};
      hasReturn = true;
      returnPending = false;
    } else {
      p.ConnectPhysical(kind, index, cursor);
    }
  };

  // A mode outside 0 to 5 uses the order of mode 0.
  const Stage* order = kOrders[mode >= 0 && mode <= 5 ? mode : 0];
  for (int s = 0; s < 3; ++s) {
    switch (order[s]) {
      case kEq: {
        const int32_t e = p.GetEqIndex(module, c, 0);
        // A channel without this stage leaves both cursor and returnPending alone, so the next
        // stage takes its place.
        if (e < 0) break;
        feed(4, e + 1);
        cursor = p.GetPhysicalChannel(4, e);
        break;
      }
      case kDynamics: {
        const int32_t d = p.GetChannelIndex(module, c, 0);
        if (d < 0) break;
        feed(3, d);
        cursor = p.GetPhysicalChannel(3, d);
        break;
      }
      case kInsertSend: {
        const int32_t send = m_model->GetIntParameter(module, c, SEND);
        // RegisterSource keeps the first source of a code, so the old one has to go before the new
        // one is added.
        router.UnregisterSource(send);
        if (module == MT_TRACK) {
          router.RegisterSource(Ptr<AudioSource>(new AudioProcessorInsSend(send)));
        } else {
          // This source stores the cursor as a fixed channel, so it is correct only until the
          // chain is built again.
          router.RegisterSource(Ptr<AudioSource>(new AudioProcessorSource(send, cursor)));
        }
        if (state == ResourceManager::kConfigured) {
          std::vector<std::tuple<int32_t, int32_t, int32_t>> patched;
          // The destinations are collected first, so that refreshing them cannot disturb the walk.
          // The refresh is needed because they were patched to the send source just replaced.
          for (int32_t m = -1, ch = 0, par = 0; m_model->NextPatchedDestination(send, m, ch, par);) {
            patched.emplace_back(m, ch, par);
          }
          for (const auto& [m, ch, par] : patched) m_model->RefreshIntParameter(m, ch, par);
        }
        cursor = p.GetChainStart();
        returnPending = true;
        break;
      }
    }
  }

  const int32_t matrixInput = p.GetMatrixChannel(module, c);
  // No stage followed the send, so the matrix input becomes the target of the path and is not
  // connected directly.
  if (returnPending) {
    if (matrixInput >= 0) {
      returnTarget = {6, matrixInput + 1};
      hasReturn = true;
    }
  } else {
    if (matrixInput >= 0) p.ConnectPhysical(6, matrixInput + 1, cursor);
    const int32_t own = p.GetResourceIndex(module == MT_TRACK ? 0 : 2, c);
    if (own >= 0) {
      const bool direct = module == MT_TRACK && DirectFromTrack();
      p.ConnectPhysical(1, own, direct ? p.GetPhysicalChannel(9, c) : cursor);
    }
  }

  const int32_t returnCode = m_model->EncodeParameterCode(-1, module, c, RETURN);
  router.UnregisterDestination(returnCode);
  // If neither a later stage nor a matrix input exists, the channel is left without a registered
  // path.
  if (hasReturn) {
    router.RegisterDestination(
        Ptr<AudioDestination>(new ChannelPath(returnCode, m_processor, returnTarget.kind, returnTarget.index)), true);
  }
  // Recorded only once the endpoints exist, since DropEndpoints relies on it.
  modes[std::size_t(c)] = mode;

  // In these states the patches are already set, so the new endpoints are connected by hand, the
  // track input before the path.
  if (state == ResourceManager::kConfigured || state == ResourceManager::kResynchronising) {
    if (module == MT_TRACK) {
      Ptr<AudioDestination> input = router.FindDestination(m_model->EncodeParameterCode(-1, module, c, CH_INPUT));
      Ptr<AudioSource> source = router.FindSource(m_model->GetIntParameter(module, c, CH_INPUT));
      if (input && source) input->ActuateSource(source, true);
    }
    Ptr<AudioDestination> path = router.FindDestination(returnCode);
    if (path) path->ActuateSource(router.FindSource(m_model->GetIntParameter(module, c, RETURN)), true);
  }
  return true;
}

bool ChannelPathParameterHandler::ApplyThruMode(int32_t c) {
  const int32_t thru = m_model->GetIntParameter(MT_TRACK, c, THRU_MODE);
  const int32_t input = m_model->GetIntParameter(MT_TRACK, c, CH_INPUT);
  if (thru != 0 && input != 0) {
    // Setting the input to 0 and back makes two real changes, which release the source and connect
    // it again: 40 goes to 0, then to 40.
    if (!m_model->SetIntParameter(MT_TRACK, c, CH_INPUT, 0)) return false;
    m_model->SetIntParameter(MT_TRACK, c, CH_INPUT, input);
  } else {
    m_model->SetIntParameter(MT_TRACK, c, CH_INPUT, input);
  }
  if (m_processor == nullptr) return true;
  AudioProcessor& p = *m_processor;
  if (thru != 0) {
    const int32_t d = p.GetChannelIndex(MT_TRACK, c, 0);
    // A track without a dynamics channel keeps whatever this input was connected to before.
    if (d >= 0) p.ConnectPhysical(7, c + 200, p.GetPhysicalChannel(3, d));
  } else {
    p.ConnectPhysical(7, c + 200, p.GetPhysicalChannel(9, c));
  }
  return true;
}
