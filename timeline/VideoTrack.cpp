/*
 * Registers a factory for the picture track and names each new one "Video"; CreateEmpty copies
 * nothing.
 */
#include "timeline/VideoTrack.h"

#include "base/DynamicNames.h"

namespace {
const DynamicNames g_videoTrackName("VideoTrack", [] { return Ptr<VObject>(new VideoTrack()); });
}

VideoTrack::VideoTrack() { SetName(u"Video"); }
VideoTrack::~VideoTrack() = default;

Ptr<VTrack> VideoTrack::CreateEmpty() { return Ptr<VTrack>(new VideoTrack()); }
