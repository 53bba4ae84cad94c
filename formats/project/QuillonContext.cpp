#include "formats/project/QuillonContext.h"

#include "base/Log.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/DataSourceManager.h"
#include "mixer/Mixer.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/QuillonProjectInfo.h"

namespace {

// The media store lists the media of native project files through their headers.
struct NativeProjectReaders {
  NativeProjectReaders() { SetProjectMediaReader(&ReadQuillonProjectMedia); }
};
const NativeProjectReaders g_readers;

}  // namespace

int32_t QuillonContext::GetMaxAudioTracks() const { return Mixer::kMaxTracks; }

Ptr<Mervale2Context> OpenNativeProject(EditEngine& engine, const std::u16string& path, bool mervale2) {
  Ptr<Mervale2Context> context(mervale2 ? new Mervale2Context(&engine) : new QuillonContext(&engine));
  context->SetDataPushPull(
      Ptr<VObject>(new EditEngineDataPushPull(&engine, false, engine.GetCurrentProjectIndex())));
  const Ptr<VContext> previous = engine.GetContext();
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  const Ptr<VContext> previousStore = store ? store->GetContext() : Ptr<VContext>();
  engine.SetProjectContext(Ptr<VContext>(context));
  if (store) store->SetContext(Ptr<VContext>(context));
  if (context->OpenExisting(path.c_str()) && context->Load()) return context;
  context->Close();
  LogMessageW(u"CMainFrame::OpenProjectByName - Failed to load project %s", path.c_str());
  engine.SetProjectContext(previous);
  if (store) store->SetContext(previousStore);
  return Ptr<Mervale2Context>();
}
