// ExportToVideo: the video export of the open project (action 29, "Exports project or
// clip to video"): the project, the video clip under the play head or the span between
// the in and out points goes to a video file frame by frame through the sink the export
// chooser configured, with up to the sink's limit of selected audio tracks mixed
// alongside, one 16-bit channel a track.
//
// The export runs on the calling thread (the GUI thread in the program) in a progress
// display that offers cancel; the transport is stopped first, and a recording refuses
// it. One export runs at a time: a second is refused with a message. A frame that
// fails or sound the sink refuses ends the loop and finishes the file with the frames
// written so far; a cancel or a failed preparation abandons the file.
#pragma once

#include <cstdint>
#include <string>

#include "base/Ptr.h"
#include "engines/VAVEngine.h"
#include "runtime/Sample64.h"

class EditEngine;
class Mixer;

/// What the running program gives the export.
struct VideoExportContext {
  /// The engine (may be null: no display, no transport to stop).
  Ptr<VAVEngine> engine;
  /// The open project; EditEngine::Get() when null.
  EditEngine* edit = nullptr;
  /// The mixer whose gains, mute and solo the sound is mixed with; the engine's when null.
  Ptr<Mixer> mixer;
  /// The play head when there is no engine.
  SAMPLE64 playHead;
};

/// What an export did.
struct VideoExportReport {
  bool started = false;   // the sink started writing
  bool cancelled = false; // the user cancelled (or the preparation failed): abandoned
  bool failed = false;    // a frame, the sound or the file's finishing failed
  int32_t framesDone = 0;
  int32_t audioChannels = 0;
  std::u16string progressText;  // "Export Video" or "Export Video/Audio: ..."
};

/// The action's body: the engine's play head and mixer, the installed edit engine.
/// True when the export ran (also when cancelled or cut short) or the locator
/// selection found no locator; false when nothing was started.
bool ExportToVideo(const Ptr<VAVEngine>& engine);
bool ExportToVideo(const VideoExportContext& context, VideoExportReport* report);

/// True while an export runs in this process.
bool IsVideoExportRunning();
