// QuillonContext: the context of the program's current native project files
// (".QUILLON"). It differs from Mervale2Context only in its answers. Its audio-track
// limit is the most tracks the program's mixer plays, so that every project the
// program saves opens again whole.
#pragma once

#include "formats/project/Mervale2Context.h"

class QuillonContext : public Mervale2Context {
 public:
  explicit QuillonContext(EditEngine* engine) : Mervale2Context(engine) {}

  const char* GetClassName() const override { return "QuillonContext"; }
  std::u16string GetName() const override { return u"Orvix"; }
  std::u16string GetExtension() const override { return u".QUILLON"; }
  bool UsesLoadHeaderOption() const override { return false; }
  int32_t GetMaxAudioTracks() const override;
};

/// Opens the native project at `path` on `engine` through a new context (a
/// Mervale2Context when `mervale2`, else a QuillonContext) with its own push/pull
/// object on the engine's current slot: the context becomes the project's and the media
/// store's, then OpenExisting and Load run. The context, or null when the project did
/// not open (the previous context is then put back).
Ptr<Mervale2Context> OpenNativeProject(EditEngine& engine, const std::u16string& path, bool mervale2 = false);

/// A new native project on `engine` in place of the open one (the caller has asked to
/// save that one first): the media store's media are closed, a QuillonContext with its
/// own push/pull object becomes the project's and the media store's context, and its
/// CreateNew makes the project with `audioTracks` audio tracks (a video track first
/// when `video`), the system's sample and frame rates, and the file `path`, or, when
/// `path` is empty, "New Project" with the first free number 1 to 99 in the projects
/// folder ("Blank Project" when all are taken). The project starts unmodified, with
/// empty notes. A context that cannot create the project is taken off the engine and
/// the media store again; the answer is then false.
bool NewNativeProject(EditEngine& engine, int32_t audioTracks, bool video, const std::u16string& path);

