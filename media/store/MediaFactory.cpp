#include "media/store/MediaFactory.h"

#include <mutex>
#include <string>

#include "base/CheckedPtrCast.h"
#include "base/ClassRegistry.h"
#include "base/Log.h"
#include "media/audio/SoundFileInfo.h"
#include "media/audio/ZabFile.h"
#include "media/store/OmfImportServices.h"
#include "media/store/SegmentedFileSound.h"
#include "media/store/StillImageSource.h"
#include "media/store/VSound.h"
#include "media/store/VVideoSource.h"
#include "media/store/WaveSound.h"
#include "media/store/WindowsDeviceFolder.h"

namespace {

constexpr size_t kMaxPath = 259;

std::u16string Lower(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  }
  return text;
}

/// The extension of the file name, from its last dot, in lower case ("" without one).
std::u16string Extension(const std::u16string& name) {
  const size_t separator = name.find_last_of(u"\\/");
  const size_t dot = name.find_last_of(u'.');
  if (dot == std::u16string::npos || (separator != std::u16string::npos && dot < separator)) return u"";
  return Lower(name.substr(dot));
}

std::u16string BuildPath(const char16_t* folder, const char16_t* fileName, const char16_t* subFolder) {
  if (folder == nullptr || subFolder == nullptr) return fileName;
  std::u16string f(folder);
  std::u16string sub(subFolder);
  if (!sub.empty() && sub[0] == u'\\' && !f.empty() && f.back() == u'\\') sub.erase(0, 1);
  if (!sub.empty()) return f + sub + u"\\" + fileName;
  return f + fileName;
}

bool EndsWithNoCase(const std::u16string& path, const char16_t* suffix) {
  const std::u16string tail(suffix);
  return path.size() >= tail.size() && Lower(path.substr(path.size() - tail.size())) == tail;
}

/// The entry of a native audio container that the identity's index field names, as a
/// segmented sound; empty (with one log line) when it cannot be made.
Ptr<VMedia> OpenContainerEntry(const std::u16string& path, const MediaGuid& guid) {
  SoundFileInfo info;
  {
    ZabFile container;
    if (!container.OpenExisting(path.c_str())) LogMessageW(u"CreateMedia Error cannot open file:%s ", path.c_str());
    const int32_t index = static_cast<int32_t>(guid.GetIndexField());
    const ZabEntry* entry = container.GetEntry(index);
    if (entry == nullptr) return Ptr<VMedia>();
    if (!ZabFile::EntryToSoundFileInfo(*entry, info)) {
      LogMessageW(u"CreateMedia File: %s, index %d cant generate map", path.c_str(), index);
      return Ptr<VMedia>();
    }
  }  // the container is closed here; the sound reads through a handle of its own
  Ptr<SegmentedFileSound> sound(new SegmentedFileSound());
  if (!sound->OpenSegments(path.c_str(), &info)) {
    LogMessageW(u"CreateMediaCouldnt open segmented file file %s", path.c_str());
    return Ptr<VMedia>();
  }
  sound->SetOnline(true);
  return sound;
}

// Installed by other libraries' start-up code, so made on first use rather than in
// an order of static initialisation.
std::mutex g_mtReaderLock;
MTWaveMapReader& MTReader() {
  static MTWaveMapReader reader;
  return reader;
}

/// The wave of an MT project file that the identity's index field names, as a
/// segmented sound; empty (with one log line) when it cannot be made.
Ptr<VMedia> OpenProjectWave(const std::u16string& path, const MediaGuid& guid) {
  MTWaveMapReader reader;
  {
    std::lock_guard<std::mutex> lock(g_mtReaderLock);
    reader = MTReader();
  }
  if (!reader) return Ptr<VMedia>();
  const int32_t wave = static_cast<int32_t>(guid.GetIndexField());
  SoundFileInfo info;
  if (!reader(path, wave, &info)) {
    LogMessageW(u"CreateMedia File: %s, wave %d cant generate map", path.c_str(), wave);
    return Ptr<VMedia>();
  }
  Ptr<SegmentedFileSound> sound(new SegmentedFileSound());
  if (!sound->OpenSegments(path.c_str(), &info)) {
    LogMessageW(u"CreateMediaCouldnt open segmented file file %s", path.c_str());
    return Ptr<VMedia>();
  }
  sound->SetOnline(true);
  return sound;
}

std::mutex g_mxfCreatorLock;
MxfMediaCreator& MxfCreator() {
  static MxfMediaCreator creator;
  return creator;
}

/// The media of one track of an MXF file; the essence is the guid's index field
/// shifted right by 4, the track its low 4 bits.
Ptr<VMedia> OpenMxfTrack(const std::u16string& path, const MediaGuid& guid) {
  MxfMediaCreator creator;
  {
    std::lock_guard<std::mutex> lock(g_mxfCreatorLock);
    creator = MxfCreator();
  }
  if (!creator) return Ptr<VMedia>();
  LogMessageW(u"CreateMedia: MXF FILE: %s", path.c_str());
  const auto index = static_cast<int32_t>(guid.GetIndexField());
  Ptr<VMedia> media = creator(path, (index >> 4) & 0xFFF, index & 0xF, guid);
  if (media) LogMessageW(u"CreateMedia: MXF FILE: %s created media", path.c_str());
  return media;
}

/// A video source made by its registered class name and opened; empty when the class
/// is not registered (no message) or the file does not open (logged).
Ptr<VMedia> OpenVideoByClassName(const char* className, const std::u16string& path) {
  Ptr<VObject> object = CreateObjectByClassName(className);
  if (!object) return Ptr<VMedia>();
  Ptr<VVideoSource> video = CheckedPtrCast<VVideoSource>(object);
  if (!video) return Ptr<VMedia>();
  if (!video->SetFilename(path.c_str())) {
    LogMessageW(u"CreateMedia - Could not open media: %s", path.c_str());
    return Ptr<VMedia>();
  }
  video->SetOnline(true);
  return video;
}

/// A sound made by its registered class name and opened; empty when the class is not
/// registered (no message) or the file does not open (logged).
Ptr<VMedia> OpenSoundByClassName(const char* className, const std::u16string& path) {
  Ptr<VSound> sound = CheckedPtrCast<VSound>(CreateObjectByClassName(className));
  if (!sound) return Ptr<VMedia>();
  if (!sound->SetFilename(path.c_str())) {
    LogMessageW(u"CreateMedia - Could not open media: %s", path.c_str());
    return Ptr<VMedia>();
  }
  sound->SetOnline(true);
  return sound;
}

Ptr<VMedia> Create(const char16_t* folder, const char16_t* fileName, const char16_t* subFolder, const MediaGuid& guid,
                   const SoundFileInfo* soundFileInfo) {
  if (fileName == nullptr) return Ptr<VMedia>();
  const std::u16string extension = Extension(fileName);
  const std::u16string path = BuildPath(folder, fileName, subFolder);
  if (path.size() > kMaxPath) {
    // A path cut to fit would name another file.
    LogMessageW(u"CreateMedia - path too long: %s", path.c_str());
    return Ptr<VMedia>();
  }

  if (soundFileInfo != nullptr) {
    Ptr<SegmentedFileSound> sound(new SegmentedFileSound());
    if (!sound->OpenSegments(path.c_str(), soundFileInfo)) {
      LogMessageW(u"Couldnt open segmented file file %s", path.c_str());
      return Ptr<VMedia>();
    }
    sound->SetOnline(true);
    return sound;
  }
  if (EndsWithNoCase(path, u".zab") ||
      (EndsWithNoCase(path, u".s24") && WindowsDeviceFolder::GetScanOlderContainers())) {
    return OpenContainerEntry(path, guid);
  }
  if (extension == u".mt") return OpenProjectWave(path, guid);
  if (extension == u".mxf") return OpenMxfTrack(path, guid);
  if (extension == u".bmp") {
    Ptr<StillImageSource> still(new StillImageSource());
    if (!still->SetFilename(path.c_str())) {
      LogMessageW(u"CreateMedia - Could not open media: %s", path.c_str());
      return Ptr<VMedia>();
    }
    return still;
  }
  if (extension == u".vmu") return OpenVideoByClassName("ConstantSizeVideoSource", path);
  if (extension == u".dif" || extension == u".vid" || extension == u".dv")
    return OpenVideoByClassName("DifVideoSource", path);
  if (extension == u".vmj") return OpenVideoByClassName("JPEGVideoSource", path);
  if (extension == u".vmh") return OpenVideoByClassName("HuffmanVideoSource", path);
  if (extension == u".wav" || extension == u".aif" || extension == u".aiff" || extension == u".bwf") {
    Ptr<WaveSound> sound(new WaveSound());
    if (sound->SetFilename(path.c_str())) sound->SetOnline(true);
    return sound;
  }
  // MP3 files play directly through the MP3 source (registered by the foreign media room).
  if (extension == u".mp3") return OpenSoundByClassName("MP3AudioSource", path);
  // Foreign movies: the importer video source (registered by the foreign media room)
  // reads them through the movie decoders; a Cineon file as the numbered sequence it
  // belongs to.
  if (extension == u".mov" || extension == u".mp4" || extension == u".avi" || extension == u".mpg" ||
      extension == u".mpeg" || extension == u".m2v" || extension == u".mvf" || extension == u".ts" ||
      extension == u".m2t" || extension == u".wmv" || extension == u".cin")
    return OpenVideoByClassName("ImporterVideoSource", path);
  // The media of an OMF file: the identity names a file mob or a master-mob track in it,
  // read through the OMF services the program installs at start-up.
  if (extension == u".omf") {
    OmfImportServices* omf = GetOmfImportServices();
    if (omf == nullptr) return Ptr<VMedia>();
    Ptr<VMedia> media = omf->CreateMedia(path.c_str(), guid);
    if (!media) LogMessageW(u"CreateMedia - no media %s in the OMF file %s", guid.ToString(), path.c_str());
    return media;
  }
  // Other foreign video is read by subsystems this program does not have yet: like any
  // other extension, no media.
  return Ptr<VMedia>();
}

}  // namespace

Ptr<VMedia> CreateMedia(const char16_t* folder, const char16_t* fileName, const char16_t* subFolder, MediaGuid guid,
                        const SoundFileInfo* soundFileInfo) {
  Ptr<VMedia> media = Create(folder, fileName, subFolder, guid, soundFileInfo);
  if (media) media->SetGuid(guid);
  return media;
}

MTWaveMapReader SetMTWaveMapReader(MTWaveMapReader reader) {
  std::lock_guard<std::mutex> lock(g_mtReaderLock);
  MTWaveMapReader previous = std::move(MTReader());
  MTReader() = std::move(reader);
  return previous;
}

MxfMediaCreator SetMxfMediaCreator(MxfMediaCreator creator) {
  std::lock_guard<std::mutex> lock(g_mxfCreatorLock);
  MxfMediaCreator previous = std::move(MxfCreator());
  MxfCreator() = std::move(creator);
  return previous;
}

void DumpImportFileMappings(const ImportFileTree& tree) {
  ImportFileTree::Position position;
  for (Ptr<ImportFilesMapping> mapping = tree.GetFirst(position); position; mapping = tree.GetNext(position)) {
    if (mapping) LogMessageW(u"File [%s]  <-> %s", mapping->GetFileName().c_str(), mapping->GetGuid().ToString());
  }
}
