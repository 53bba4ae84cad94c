#include "formats/project/Mervale2Context.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "actions/Actions.h"
#include "base/AutoLockCS.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "media/store/DataSourceManager.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/QuillonProjectInfo.h"

namespace {

constexpr int32_t kSaveAsProjectAction = 15;
constexpr int kCommentLength = 64;

std::u16string FolderOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

std::u16string StemOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  std::u16string file = slash == std::u16string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file.find_last_of(u'.');
  return dot == std::u16string::npos ? file : file.substr(0, dot);
}

/// The program's temporary folder, made when missing and kept private to the user.
std::string PrivateTempFolder() {
  const std::string folder = plat::ToNativePath(plat::WideView(GetTempFolder()));
  if (folder.empty()) return std::string();
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) {
    if (::mkdir(folder.c_str(), 0700) != 0) return std::string();
    if (::lstat(folder.c_str(), &st) != 0) return std::string();
  }
  // Never a link, never a folder of another user: what is written there stays private.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::string();
  if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return std::string();
  return folder;
}

}  // namespace

bool Mervale2Context::HasEngine(const char* operation) const {
  if (m_engine != nullptr) return true;
  LogMessage("%s::%s - m_editEngine not setup", GetClassName(), operation);
  return false;
}

std::u16string Mervale2Context::GetMediaFolder() const {
  if (m_projectPath.empty()) return std::u16string();
  // A project named by a native path (no drive letter, no backslash) gets a native one.
  const bool native = m_projectPath.find(u'\\') == std::u16string::npos &&
                      !(m_projectPath.size() >= 2 && m_projectPath[1] == u':');
  return FolderOf(m_projectPath) + (native ? u"Media/" : u"Media\\");
}

void Mervale2Context::MakeMediaFolder() const {
  const std::u16string folder = GetMediaFolder();
  if (folder.empty()) return;
  const std::string native = plat::ToNativePath(std::u16string_view(folder));
  if (native.empty()) return;
  struct stat st;
  if (::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  if (::mkdir(native.c_str(), 0777) != 0) LogMessage("Mervale2Context: cannot make the media folder %s", native.c_str());
}

bool Mervale2Context::WriteDatabaseText(const EditEngine& engine) {
  EditEngine& edit = const_cast<EditEngine&>(engine);
  const Ptr<VProjectInfo> info = edit.GetProjectInfo();
  const Ptr<ForeignFileDatabase> database = info ? info->GetForeignFileDatabase() : Ptr<ForeignFileDatabase>();
  if (!database || !database->GetMappings()) return false;
  const std::string folder = PrivateTempFolder();
  if (folder.empty()) {
    LogMessage("Mervale2Context: no private temporary folder for projdatabase.txt");
    return false;
  }
  const std::string target = folder + "/projdatabase.txt";
  const std::string written = target + "." + std::to_string(::getpid()) + ".new";
  const int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) {
    ::close(fd);
    ::unlink(written.c_str());
    return false;
  }
  const Ptr<ForeignFileDatabase::MappingTree> mappings = database->GetMappings();
  ForeignFileDatabase::MappingTree::Position position;
  for (Ptr<ImportFilesMapping> m = mappings->GetFirst(position); position; m = mappings->GetNext(position)) {
    std::fprintf(file, "%s %s\n", plat::Utf16ToUtf8(std::u16string_view(m->GetGuid().ToString())).c_str(),
                 plat::Utf16ToUtf8(std::u16string_view(m->GetFileName())).c_str());
  }
  const bool ok = std::fflush(file) == 0 && ::fsync(fd) == 0;
  std::fclose(file);
  if (!ok || !plat::ReplaceWithFile(written, target)) {
    ::unlink(written.c_str());
    return false;
  }
  return true;
}

int32_t Mervale2Context::Relink(const char* message) {
  LogMessage("%s", message);
  WriteDatabaseText(*m_engine);
  const Ptr<VProjectInfo> info = m_engine->GetProjectInfo();
  const Ptr<ForeignFileDatabase> database = info ? info->GetForeignFileDatabase() : Ptr<ForeignFileDatabase>();
  RelinkArguments arguments;
  if (database) arguments.database = database->GetMappings();
  return m_engine->FindAndRelinkMissingGuidsUsingDataBaseGuid(arguments);
}

bool Mervale2Context::OpenExisting(const char16_t* path) {
  if (!HasEngine("OpenExisting")) return false;
  AutoLockCS lock(m_engine->GetLock());
  const std::u16string file = path != nullptr ? std::u16string(path) : std::u16string();
  m_projectPath = file;
  const int32_t limit = GetMaxAudioTracks();
  if (!m_engine->LoadProjectFile(file.c_str(), false, UsesLoadHeaderOption(), false, limit)) {
    m_projectPath.clear();
    return false;
  }
  m_projectPath = file;
  MakeMediaFolder();

  auto offline = [this] {
    std::set<MediaGuid> guids;
    return m_engine->BuildGuidSetWhichAreOffline(guids);
  };
  auto database = [this] {
    const Ptr<VProjectInfo> info = m_engine->GetProjectInfo();
    return info && info->GetForeignFileDatabase();
  };
  if (database() && offline() > 0) {
    if (Relink("Looking for missing clips") > 0) m_engine->LoadProjectFile(file.c_str(), true, false, false, limit);
  }
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  if (store && database() && offline() > 0 && !store->IsScanPassComplete()) {
    Ptr<VProgressDisplay> progress;
    ::CreateProgressDisplay(progress, false);
    if (progress) {
      progress->Start(store->GetScanFolderCount(), u"Wait for Media Scan to Complete");
      progress->SetProgressText(u"Scanning");
    }
    store->WaitForUrgentScan(progress);
    m_engine->LoadProjectFile(file.c_str(), true, false, false, limit);
  }
  if (database() && offline() > 0) Relink("Looking again for missing clips");
  return true;
}

bool Mervale2Context::CreateNew(const char16_t* path, bool video, int32_t audioTracks, int32_t hertz,
                                int32_t frameRateCode) {
  if (!HasEngine("CreateNew")) return false;
  const std::u16string file = path != nullptr ? std::u16string(path) : std::u16string();
  const int32_t limit = GetAudioTrackLimit();
  if (audioTracks < 0 || (limit > 0 && audioTracks > limit)) {
    LogMessage("%s::CreateNew - %d audio tracks asked, the format holds %d", GetClassName(), audioTracks, limit);
    return false;
  }
  // A new project starts its slot afresh; the context it is made through stays the
  // project's.
  const Ptr<VContext> context = m_engine->GetContext();
  m_engine->NewProject(video, static_cast<uint32_t>(audioTracks));
  if (context) m_engine->SetProjectContext(context);
  m_engine->SetProjectPath(file.c_str());
  if (const Ptr<VProjectInfo> info = m_engine->GetProjectInfo()) {
    info->SetName(StemOf(file));
    info->SetPath(file);
    const int32_t rate = info->sampleRateDenominator > 0 ? info->sampleRateNumerator / info->sampleRateDenominator : 0;
    if (hertz > 0 && hertz != rate) m_engine->ChangeSampleRate(hertz);
  }
  if (frameRateCode >= 0) m_engine->ChangeFrameRate(frameRateCode);
  m_projectPath = file;
  MakeMediaFolder();
  return true;
}

bool Mervale2Context::Save() {
  FunctionTimer timer("Mervale2Context::Save");
  if (!HasEngine("Save")) return false;
  const Ptr<VProjectInfo> info = m_engine->GetProjectInfo();
  const std::u16string path = info ? info->GetPath() : std::u16string();
  if (path.empty()) return Actions::GetInstance().DoAction(kSaveAsProjectAction);
  if (!m_engine->Save(path.c_str(), false)) return false;
  m_engine->SaveVideoLocatorThumbnails(path.c_str(), nullptr);
  m_projectPath = path;
  MakeMediaFolder();
  return true;
}

bool Mervale2Context::SaveAs(const char16_t* path) {
  if (!HasEngine("SaveAs")) return false;
  const Ptr<VProjectInfo> info = m_engine->GetProjectInfo();
  if (!info) {
    LogMessage("We Have a context, but no ProjectInfo");
    return false;
  }
  const std::u16string file = path != nullptr ? std::u16string(path) : std::u16string();
  if (EditProject* project = m_engine->GetEditProject(-1)) project->readOnly = 0;
  info->SetName(StemOf(file));
  info->SetPath(file);
  m_projectPath = file;
  MakeMediaFolder();
  if (IsCommentPromptSuppressed()) {
    info->SetNotes(u"");
  } else {
    char16_t comment[kCommentLength] = {};
    plat::WideCopy(comment, kCommentLength, info->GetNotes().c_str());
    if (GetUserString(u"Enter the comment for this project", comment, kCommentLength, false, 0)) {
      comment[kCommentLength - 1] = 0;
      info->SetNotes(comment);
    }
  }
  if (!m_engine->Save(file.c_str(), false)) return false;
  m_engine->SetProjectPath(file.c_str());
  m_engine->SaveVideoLocatorThumbnails(file.c_str(), nullptr);
  return true;
}
