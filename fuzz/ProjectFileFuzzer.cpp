// Fuzz target of the native project file: each input is written to a file of its own and
// opened by the edit engine as `orvix-tool edit --project` opens a project. A project
// that loads is walked (every clip of every track, the playlists) and saved again, so the
// loaded object graph is stored as well as read. The seeds in corpus/ProjectFile are
// projects made by `orvix-tool edit` (every edit kind, group tracks, master groups,
// dissolves, video clips); in the sanitizer builds the corpus is replayed as a test.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/FuzzInputFile.h"
#include "media/store/VMedia.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"

namespace {

struct Session {
  Session() {
    studio = MakeStudioModelEditAdapter();
    EditEngineStudio::Install(studio.get());
    const char* tmp = std::getenv("TMPDIR");
    base = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/orvix-project-fuzz-" + std::to_string(::getpid());
    SetBaseDirectory(NativeToProgramPath(base).c_str());
    CreateStartUpFolders();
    engine = std::make_unique<EditEngine>();
    EditEngine::Install(engine.get());
    // An undo point of the project being left is a save of it: the walk saves each
    // loaded project itself.
    engine->SetUndoEnabled(false);
    engine->SetNumberOfBackups(0);
  }
  ~Session() {
    EditEngine::Install(nullptr);
    engine.reset();
    EditEngineStudio::Install(nullptr);
    std::error_code error;
    std::filesystem::remove_all(base, error);
  }
  std::unique_ptr<EditEngineStudio> studio;
  std::string base;
  std::unique_ptr<EditEngine> engine;
};

bool TouchClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (clip) {
    (void)clip->GetStart();
    (void)clip->GetEnd();
    (void)clip->GetMedia();
    (void)clip->GetFadeInLength();
  }
  return false;
}

// With $PROJECT_FUZZ_STATS set, the count of inputs that loaded is printed at exit.
struct LoadCount {
  ~LoadCount() {
    if (std::getenv("PROJECT_FUZZ_STATS") != nullptr) std::fprintf(stderr, "loaded %ld of %ld\n", loaded, inputs);
  }
  long inputs = 0;
  long loaded = 0;
};
LoadCount g_count;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Session session;
  const std::string& path = fuzz_input::WriteInput("orvix-project-fuzz", data, size);
  static const std::u16string widePath = plat::Utf8ToUtf16(path);
  static const std::u16string savePath = plat::Utf8ToUtf16(path + ".saved");
  EditEngine& engine = *session.engine;
  HeadlessUI ui;  // one per input, so that its transcript does not grow
  SetGlobalUI(&ui);
  ++g_count.inputs;
  if (engine.LoadProjectFile(widePath.c_str(), false, true, false, 0)) {
    ++g_count.loaded;
    const int32_t count = engine.GetTrackCount();
    for (int32_t i = 0; i < count; ++i) {
      const Ptr<VTrack> track = engine.GetTrack(i);
      if (!track) continue;
      track->ForEachClip(&TouchClip, 0, 0);
      (void)track->GetPlaylist();
    }
    (void)engine.Save(savePath.c_str(), false);
    std::remove(plat::Utf16ToUtf8(savePath).c_str());
  }
  SetGlobalUI(nullptr);
  return 0;
}
