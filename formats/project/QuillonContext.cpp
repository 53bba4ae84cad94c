#include "formats/project/QuillonContext.h"

#include <sys/stat.h>

#include <cmath>

#include "base/Log.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/DataSourceManager.h"
#include "mixer/Mixer.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditProject.h"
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

namespace {

/// Whether a new project may take the file: none there, or an empty one.
bool FreeForNewProject(const std::u16string& path) {
  const std::string native = plat::ToNativePath(std::u16string_view(path));
  struct stat st;
  return !native.empty() && (::stat(native.c_str(), &st) != 0 || st.st_size == 0);
}

}  // namespace

bool NewNativeProject(EditEngine& engine, int32_t audioTracks, bool video, const std::u16string& path) {
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  if (store) store->CloseAllMedia();
  Ptr<QuillonContext> context(new QuillonContext(&engine));
  std::u16string file = path;
  if (file.empty()) {
    const std::u16string extension = context->GetExtension();
    const std::u16string stem = GetProjectsFolder(u"New Project");
    for (int n = 1; n <= 99 && file.empty(); ++n) {
      const std::u16string candidate = stem + plat::Utf8ToUtf16(std::to_string(n)) + extension;
      if (FreeForNewProject(candidate)) file = candidate;
    }
    if (file.empty()) file = std::u16string(GetProjectsFolder(u"Blank Project")) + extension;
  }
  context->SetDataPushPull(
      Ptr<VObject>(new EditEngineDataPushPull(&engine, false, engine.GetCurrentProjectIndex())));
  engine.SetProjectContext(Ptr<VContext>(context));
  if (store) store->SetContext(Ptr<VContext>(context));
  const TimeDomain& domain = *g_pTimeDomain;
  const int32_t hertz =
      domain.GetSampleRateDenominator() != 0
          ? int32_t(std::lround(double(domain.GetSampleRateNumerator()) / domain.GetSampleRateDenominator()))
          : 0;
  const bool created = context->CreateNew(file.c_str(), video, audioTracks, hertz, domain.GetFrameRate().GetFRC());
  if (created) {
    engine.SetProjectPath(context->GetProjectPath().c_str());
    if (const Ptr<VProjectInfo> info = engine.GetProjectInfo()) info->SetNotes(u"");
  } else {
    LogMessageW(u"A new project could not be made as %s", file.c_str());
    engine.SetProjectContext(Ptr<VContext>());
    if (store) store->SetContext(Ptr<VContext>());
  }
  if (EditProject* project = engine.GetEditProject(-1)) project->modified = 0;
  return created;
}

