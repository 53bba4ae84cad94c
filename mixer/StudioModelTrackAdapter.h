// The studio model seen through the tracks' TrackStudioModel interface, and the
// record-depth query of the clips: what the program installs at start-up so that a
// track's mute, solo, safe, selection and link values live in the studio model, where
// the mixer, the console and the remote mixer read them.
#pragma once

#include <memory>

class TrackStudioModel;

/// A TrackStudioModel over the program's studio model (started when it is not yet).
std::unique_ptr<TrackStudioModel> MakeStudioModelTrackAdapter();

/// The record depth of new recordings as the studio model holds it (RECORD_DEPTH of
/// the system module); the query SetRecordDepthQuery takes.
int32_t StudioRecordDepth();
