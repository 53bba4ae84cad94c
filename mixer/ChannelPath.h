// ChannelPath: the destination that feeds a console channel's processing chain.
//
// A channel's chain (its EQ element, its dynamics element and its insert send, in the
// order its PATH_MODE selects) ends at the channel's matrix input. The channel path is
// registered under the channel's RETURN code and stands for the point where the chain
// goes on after the insert send: it is fed from the insert return while INS_IN is on,
// else straight from the channel's own send point.
#pragma once

#include "mixer/AudioDestination.h"

class ChannelPath : public AudioProcessorDestination {
 public:
  /// `code` is the channel's RETURN code; (kind, index) the processor input the path
  /// feeds. The first path makes the channel paths' parameter handler.
  ChannelPath(int32_t code, AudioProcessor* processor, int32_t kind, int32_t index);
  const char* GetClassName() const override;
  bool ValidateSource(const Ptr<AudioSource>& source, bool connect) override;
  /// Track, live and bus channels feed themselves (the given source is not used).
  bool ActuateSource(const Ptr<AudioSource>& source, bool connect) override;
};
