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
