#include "timeline/edit/QuillonProjectInfo.h"

#include <sys/stat.h>

#include <cstring>
#include <exception>
#include <set>
#include <stdexcept>

#include "base/CheckedPtrCast.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/VException.h"
#include "platform/NativePath.h"
#include "platform/WinFile.h"
#include "platform/WinText.h"
#include "runtime/FileArchive.h"
#include "timeline/edit/TypedList.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/VTrack.h"
#include "timeline/model/VClip.h"

namespace {

const DynamicNames g_quillonProjectName("QuillonProject", [] { return Ptr<VObject>(new QuillonProjectInfo()); });

std::u16string Lower(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

std::u16string FileNameOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

/// The extension of `path` with its dot ("" when none).
std::u16string ExtensionOf(const std::u16string& path) {
  const std::u16string file = FileNameOf(path);
  const std::size_t dot = file.find_last_of(u'.');
  return dot == std::u16string::npos ? std::u16string() : file.substr(dot);
}

template <typename T>
Ptr<SortedTree<Ptr<T>>> TypedTree(const Ptr<VObject>& object) {
  SortedTreeBase* base = dynamic_cast<SortedTreeBase*>(object.get());
  if (base == nullptr) return Ptr<SortedTree<Ptr<T>>>();
  const Ptr<SortedTree<Ptr<VObject>>> loaded(static_cast<SortedTree<Ptr<VObject>>*>(base));
  Ptr<SortedTree<Ptr<T>>> typed(new SortedTree<Ptr<T>>());
  SortedTree<Ptr<VObject>>::Position position;
  for (Ptr<VObject> item = loaded->GetFirst(position); position; item = loaded->GetNext(position)) {
    if (!item || dynamic_cast<T*>(item.get()) == nullptr) return Ptr<SortedTree<Ptr<T>>>();
    typed->Insert(PtrCast<T>(item));
  }
  return typed;
}

template <typename T>
Ptr<T> As(const Ptr<VObject>& object) {
  return dynamic_cast<T*>(object.get()) != nullptr ? PtrCast<T>(object) : Ptr<T>();
}

/// Group clips nest; a damaged file could make an edit list hold itself.
constexpr int kDeepestGroup = 64;

struct GuidWalk {
  MediaGuidTree* tree = nullptr;
  std::set<const EditList*> seen;
  int depth = 0;
};
thread_local GuidWalk* t_walk = nullptr;

void WalkEditList(const Ptr<EditList>& list);

bool CollectGuid(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (!clip || t_walk == nullptr) return false;
  const char* kind = clip->GetClassName();
  if (std::strcmp(kind, "SimpleClip") == 0 || std::strcmp(kind, "VideoClip") == 0) {
    Ptr<MediaGuidContainer> entry(new MediaGuidContainer(clip->GetMediaGuid()));
    MediaGuidTree::Position position;
    if (!t_walk->tree->Find(entry, position)) t_walk->tree->Insert(entry);
  } else if (const GroupClip* group = dynamic_cast<const GroupClip*>(clip.get())) {
    WalkEditList(group->GetEditList());
  }
  return false;
}

void WalkEditList(const Ptr<EditList>& list) {
  if (!list || t_walk->depth >= kDeepestGroup || !t_walk->seen.insert(list.get()).second) return;
  ++t_walk->depth;
  list->ForEachClip(&CollectGuid, 0, 0);
  --t_walk->depth;
}

}  // namespace

QuillonProjectInfo::QuillonProjectInfo(std::u16string_view projectPath, std::u16string_view thumbnail) {
  SetPath(projectPath);
  SetThumbnailPath(thumbnail);
}

void QuillonProjectInfo::SetPath(std::u16string_view text) { path = std::u16string(text.substr(0, kPathLength)); }

void QuillonProjectInfo::SetThumbnailPath(std::u16string_view text) {
  thumbnailPath = std::u16string(text.substr(0, kPathLength));
}

std::u16string QuillonProjectInfo::GetName() const {
  if (!name.empty()) return name;
  const std::u16string file = FileNameOf(path);
  const std::size_t dot = file.find_last_of(u'.');
  return dot == std::u16string::npos ? file : file.substr(0, dot);
}

std::u16string QuillonProjectInfo::GetFileName() const { return FileNameOf(path).substr(0, 511); }

bool QuillonProjectInfo::IsBackupOrForeign() const {
  const std::u16string extension = Lower(ExtensionOf(path));
  return extension != u".quillon" && extension != u".mv2" && extension != u".mt";
}

bool QuillonProjectInfo::ReadHeader() {
  loaded = false;
  const std::string native = plat::ToNativePath(std::u16string_view(path));
  struct stat st;
  if (!native.empty() && ::stat(native.c_str(), &st) == 0) {
    // Kept to the two-second steps of the file's DOS date and time, as listed.
    timespec modified = st.st_mtim;
    modified.tv_sec -= modified.tv_sec % 2;
    modified.tv_nsec = 0;
    fileTime = plat::FileTimeToInt64(plat::TimespecToFileTime(modified));
  }
  const std::u16string extension = Lower(ExtensionOf(path));
  if (extension == u".mt") {
    creatorText = "MT Project";
    return true;
  }
  try {
    int32_t version = -1;
    {
      FileArchive archive;
      archive.Create(false, path.c_str(), true);
      version = archive.GetVersion();
      if (version >= kFirstChunkVersion) ReadProjectInfoChunk(archive);
      creatorText.assign(archive.GetVersionCaption(), strnlen(archive.GetVersionCaption(), 20));
    }
    if (version < 14) {
      LogMessage("A really old Quillon file was found.. congratulations");
    } else if (version < kFirstChunkVersion) {
      FileArchive archive;
      archive.Create(false, path.c_str());
      const VProjectInfo* old = dynamic_cast<const VProjectInfo*>(archive.GetNextObject().get());
      if (old == nullptr) throw std::runtime_error("no project information");
      projectNumberB = old->projectNumberB;
      sampleRateNumerator = old->sampleRateNumerator;
      sampleRateDenominator = old->sampleRateDenominator;
      frameRateNumerator = old->frameRateNumerator;
      frameRateDenominator = old->frameRateDenominator;
      dropFrame = old->dropFrame;
      projectNumberA = old->projectNumberA;
      SetNotes(old->notes);
      SetName(old->name);
    }
    archiveVersion = version;
    extensionNumber = 0;
    if (extension != u".quillon" && extension != u".mv2" && extension.size() > 8) {
      int32_t number = 0;
      for (std::size_t i = 8; i < extension.size() && extension[i] >= u'0' && extension[i] <= u'9'; ++i) {
        if (number > 100000000) break;
        number = number * 10 + (extension[i] - u'0');
      }
      extensionNumber = number;
    }
    if (!thumbnails && !thumbnailPath.empty()) {
      const std::string thumb = plat::ToNativePath(std::u16string_view(thumbnailPath));
      struct stat ts;
      if (!thumb.empty() && ::stat(thumb.c_str(), &ts) == 0 && S_ISREG(ts.st_mode)) {
        try {
          FileArchive archive;
          archive.Create(false, thumbnailPath.c_str());
          thumbnails = archive.GetNextObject();
        } catch (const VException&) {
          LogMessageW(u"Error reading thumbnails %s", thumbnailPath.c_str());
        }
      }
    }
    loaded = true;
    return true;
  } catch (const VException&) {
  } catch (const std::exception&) {
  }
  LogMessageW(u"Error reading project file %s", path.c_str());
  name = kInvalidName;
  SetNotes(u"xxx File : " + path);
  creatorText = "xxxxx";
  return false;
}

Ptr<MediaGuidTree> QuillonProjectInfo::GetMediaGuids(Ptr<MediaGuidTree> tree) {
  if (!tree) tree = Ptr<MediaGuidTree>(new MediaGuidTree());
  GuidWalk walk;
  walk.tree = tree.get();
  FileArchive archive;
  // Group tracks and their members hold each other: every loaded track leaves its group
  // when the walk ends, as a closing project's tracks do, so that none outlives it.
  struct LeaveGroups {
    FileArchive& archive;
    ~LeaveGroups() {
      for (int32_t id = 0; id < archive.GetObjectCount(); ++id) {
        if (VTrack* track = dynamic_cast<VTrack*>(archive.GetObjectById(id).get())) {
          track->SetGroupTrack(Ptr<GroupTrack>());
        }
      }
    }
  } leaveGroups{archive};
  try {
    archive.Create(false, path.c_str());
    const int32_t version = archive.GetVersion();
    if (version >= 14 && version < kFirstChunkVersion) archive.GetNextObject();
    const Ptr<VList<Ptr<VTrack>>> tracks = TypedList<VTrack>(archive.GetNextObject());
    if (!tracks) throw std::runtime_error("no track list");
    t_walk = &walk;
    VList<Ptr<VTrack>>::Position position;
    for (Ptr<VTrack> track = tracks->GetFirst(position); position; track = tracks->GetNext(position)) {
      if (track) WalkEditList(track->GetEditList());
    }
    t_walk = nullptr;
  } catch (const VException&) {
    t_walk = nullptr;
    LogMessage("error reading project file");
  } catch (const std::exception&) {
    t_walk = nullptr;
    LogMessage("error reading project file");
  }
  return tree;
}

Ptr<VObject> QuillonProjectInfo::LoadProjectObjects(int32_t* version, int32_t option) {
  FileArchive archive;
  archive.SetOption(option);
  archive.SetSampleConversion(sourcePtuPerSample);
  archive.Create(false, path.c_str());
  const int32_t v = archive.GetVersion();
  if (version != nullptr) *version = v;
  archiveVersion = v;
  creatorText.assign(archive.GetVersionCaption(), strnlen(archive.GetVersionCaption(), 20));
  ReadProjectInfoChunk(archive);
  if (v >= 14 && v < kFirstChunkVersion) archive.GetNextObject();  // the old information
  const Ptr<VObject> tracks = archive.GetNextObject();
  if (!TypedList<VTrack>(tracks)) return Ptr<VObject>();
  displayedTracks = TypedList<VTrack>(archive.GetNextObject());
  if (v > 2) locators = TypedTree<Locator>(archive.GetNextObject());
  if (v > 8) masterGroups = TypedList<MasterGroup>(archive.GetNextObject());
  if (v > 17) adrNodes = TypedTree<ADRNode>(archive.GetNextObject());
  if (v > 58) recordSeedNames = TypedList<CRecordSeedName>(archive.GetNextObject());
  for (Ptr<VObject> object = archive.GetNextObject(); object; object = archive.GetNextObject()) {
    if (object.get() == tracks.get()) break;  // the roots start again
    const char* kind = object->GetClassName();
    if (std::strcmp(kind, "ExportProjectFolder") == 0) {
      exportFolder = As<ExportProjectFolder>(object);
    } else if (std::strcmp(kind, "V70MiscInfo") == 0) {
      v70 = As<V70MiscInfo>(object);
    } else if (std::strcmp(kind, "V71MiscInfo") == 0) {
      v71 = As<V71MiscInfo>(object);
    } else if (std::strcmp(kind, "ForeignFileDatabase") == 0) {
      LogMessage("Got Database");
      database = As<ForeignFileDatabase>(object);
    } else if (std::strcmp(kind, "ProjectMiscInfo") == 0) {
      misc = As<ProjectMiscInfo>(object);
    } else if (std::strcmp(kind, "TempoMap") == 0) {
      tempo = As<TempoMap>(object);
    } else if (std::strcmp(kind, "SortedMasterMobs") == 0) {
      masterMobs = As<SortedMasterMobs>(object);
    }
  }
  return tracks;
}

bool ReadQuillonProjectMedia(const std::u16string& projectPath, std::vector<MediaGuid>* guids) {
  QuillonProjectInfo info(projectPath, u"");
  // Read once to tell an unreadable file from one without media.
  try {
    FileArchive archive;
    archive.Create(false, projectPath.c_str(), true);
  } catch (const VException&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
  const Ptr<MediaGuidTree> tree = info.GetMediaGuids(Ptr<MediaGuidTree>());
  if (guids != nullptr) {
    MediaGuidTree::Position position;
    for (Ptr<MediaGuidContainer> entry = tree->GetFirst(position); position; entry = tree->GetNext(position)) {
      guids->push_back(entry->GetGuid());
    }
  }
  return true;
}

Ptr<VObject> QuillonProjectInfo::GetThumbnail(int32_t index) const {
  const Ptr<VList<Ptr<VObject>>> list = CheckedPtrCast<VList<Ptr<VObject>>>(thumbnails);
  if (!list || index < 0 || index >= list->GetCount()) return Ptr<VObject>();
  return (*list)[index];
}
