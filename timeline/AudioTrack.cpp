/*
 * Makes AudioTrack available to the by-name object factory and gives its cache and scroller
 * methods constant answers. They ignore their arguments and change no state, so callers may use
 * them in any order.
 */
#include "timeline/AudioTrack.h"

#include "base/DynamicNames.h"

namespace {
// Registered during static initialisation. The name has to match GetClassName.
const DynamicNames g_audioTrackName("SimpleTrack", [] { return Ptr<VObject>(new AudioTrack()); });
}

AudioTrack::AudioTrack() = default;
AudioTrack::~AudioTrack() = default;

Ptr<VTrack> AudioTrack::CreateEmpty() { return Ptr<VTrack>(new AudioTrack()); }

// Without a cache (none is attached yet) the scroller is never filled.
bool AudioTrack::SetupScroller(const SAMPLE64&, int32_t) { return false; }
bool AudioTrack::ScrollerBufFill(const SAMPLE64&, int32_t, int32_t, bool) { return false; }
bool AudioTrack::RefreshScroller() { return false; }
bool AudioTrack::MoveScroller(const SAMPLE64&) { return false; }
int32_t AudioTrack::SetupCache(const Ptr<VObject>&, bool, bool) { return 0; }
int32_t AudioTrack::UpdateCache(const Ptr<VObject>&, const SAMPLE64&) { return 0; }
void AudioTrack::ResetCache(int32_t, int32_t, int32_t, int32_t) {}
bool AudioTrack::IsCacheBusy() { return false; }
