// ChannelPathParameterHandler: rebuilds a channel's processing chain when its INS_IN,
// PATH_MODE or THRU_MODE changes.
//
// PATH_MODE orders the stages between the chain start and the matrix input:
//   0 EQ, dynamics, insert send     1 EQ, insert send, dynamics
//   2 dynamics, EQ, insert send     3 dynamics, insert send, EQ
//   4 insert send, EQ, dynamics     5 insert send, dynamics, EQ
// The stage after the insert send is fed from the channel path (the insert return or
// the send point, as INS_IN says). There is one handler in the program, made with the
// first channel path and bound to that path's audio processor; it goes when that
// processor goes.
#pragma once

#include <cstdint>
#include <vector>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "mixer/IntParameterHandler.h"

class AudioProcessor;
class StudioModel;

class ChannelPathParameterHandler : public VObject, public IntParameterHandler {
 public:
  explicit ChannelPathParameterHandler(AudioProcessor* processor);
  ~ChannelPathParameterHandler() override;
  const char* GetClassName() const override;

  /// The program's handler, made for `processor` when there is none.
  static Ptr<ChannelPathParameterHandler> EnsureFor(AudioProcessor* processor);
  static Ptr<ChannelPathParameterHandler> Get();
  /// Unregisters and drops the handler when it is bound to `processor`.
  static void ReleaseFor(AudioProcessor* processor);
  /// The setting "DirectFromTrack" as read when the handler was made.
  static bool DirectFromTrack();

  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ValidateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;

  /// Rebuilds the chain of a track (module 0) or live (module 1) channel.
  bool RebuildPath(int32_t module, int32_t channel);
  /// Applies THRU_MODE of a track after a rebuild.
  bool ApplyThruMode(int32_t channel);

 private:
  void Register();
  void Unregister();
  /// Unregisters the send sources and return paths its rebuilds registered.
  void DropEndpoints();

  AudioProcessor* m_processor;
  StudioModel* m_model;
  std::vector<int32_t> m_trackModes;  // PATH_MODE last applied, -1 at first
  std::vector<int32_t> m_liveModes;
};
