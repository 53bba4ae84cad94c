// Where an OMF file's external media are found. A file mob's descriptor may carry
// locators: paths or URLs recorded on the machine that wrote the file. They are outside
// input: a located path is used as it stands only when it lies on one of the program's
// media drives, in the OMF file's folder or in a chosen search folder; otherwise only
// its file name is looked for in those folders. Only regular files are opened (a FIFO,
// device or folder is passed over without being opened). The folder where a search
// succeeded is remembered for the rest of the import (never beyond it) and tried after
// each locator's own path.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "formats/omf/OmfMobAccess.h"
#include "formats/omf/OmfToolkit.h"
#include "formats/omf/OmfToolkitAdditions.h"

class VDataPush;
class VSound;

/// A folder the user chose to search, with or without its sub-folders at any depth.
struct OmfSearchFolder {
  std::string path;  // native
  bool subFolders = false;
  int32_t fileCount = 0;
};

/// Search folders from their text form: "DIR" or "DIR:sub" (program or native paths).
std::vector<OmfSearchFolder> ParseOmfSearchFolders(const std::vector<std::u16string>& folders);

/// A locator's text as a path: a leading "file:" dropped, runs of exactly five "/"
/// dropped, "%" and two hex digits decoded.
std::string DecodeLocatorUrl(const std::string& text);
/// The file name a locator's text ends in, its escapes decoded.
std::string OmfLocatorFileName(const std::string& text);
/// The regular file a candidate path names: the path itself, then with its escapes
/// decoded, then with ".aif", ".aiff" and ".wav" appended to that. None otherwise.
std::optional<std::string> ResolveExternalMediaPath(const std::string& path);
/// A locator path as a native path: "//localhost/C:/x" and "C:\x" name drive C of the
/// program's drive table; empty when the drive is not mapped.
std::string LocatorToNativePath(const std::string& decoded);

/// The sound of a file that a sound descriptor's locator led to: a WAV or AIFF file,
/// else headerless PCM of the descriptor's format when the file is a regular file that
/// holds all of its bytes. Empty when neither; `headerless` tells which it was.
Ptr<VSound> OpenExternalSoundFile(const std::string& path, int64_t lengthSamples, int32_t bitsPerSample,
                                  int32_t channels, double sampleRate, bool* headerless = nullptr);

/// A file mob whose sound lies outside the OMF file: its descriptor's format and the
/// texts of its locators, in order (each locator's string properties in the order met).
struct OmfExternalSound {
  omfUID_t mob{};
  int64_t length = 0;
  int32_t bitsPerSample = 16;
  int32_t channels = 1;
  double sampleRate = 48000.0;
  std::vector<std::string> locators;
};
/// Every file mob of `file` with a sound descriptor that has locators.
std::vector<OmfExternalSound> OmfExternalSoundFileMobs(OmfFile* file);

/// One import's search for external media.
class OmfMediaLocator {
 public:
  OmfMediaLocator(const std::string& omfFolder, std::vector<OmfSearchFolder> searchFolders);

  /// The OMF file being imported (native path): a headerless sound found for one of its
  /// file mobs is recorded under the file mob's identity against this file, which
  /// describes its format, so that a saved project finds it again.
  void SetOmfFile(const std::string& omfPath) { m_omfPath = omfPath; }

  /// The file for a locator: its own path when that is allowed and names a regular
  /// file, else `fileName` in the remembered folder, the OMF file's folder and the
  /// search folders (with sub-folders when asked). Empty when none.
  std::string Find(const std::string& locatedPath, const std::string& fileName, bool picture);

  /// Finds the sound of a file mob and registers it under the mob's foreign identity
  /// (track -1); a WAV or AIFF file, else headerless PCM of the descriptor's format
  /// when the file holds all its bytes. True when found and registered, or registered
  /// already.
  bool FindAndAddExternalSoundFile(const std::string& locatedPath, VDataPush* importer, int64_t lengthSamples,
                                   int32_t bitsPerSample, int32_t channels, const std::string& fileName,
                                   const omfUID_t& mob, double sampleRate);

  /// Finds the picture file of a file mob and registers it under the mob's foreign
  /// identity (track -1): a DV file, else a foreign movie. True when found and
  /// registered, or registered already.
  bool FindAndAddExternalVideoFile(const std::string& locatedPath, VDataPush* importer, const std::string& fileName,
                                   const omfUID_t& mob);

  const std::string& rememberedSound() const { return m_remembered[0]; }
  const std::string& rememberedPicture() const { return m_remembered[1]; }

 private:
  bool Allowed(const std::string& native) const;
  std::string m_omfPath;
  std::string m_omfFolder;
  std::vector<OmfSearchFolder> m_folders;
  std::string m_remembered[2];  // sound, picture
};

/// The file-mob pass: every sound and picture descriptor's locators, in order, until
/// one finds its file. `sampleRate` takes the first sound descriptor's rate when its numerator is 1.
/// True when a toolkit call of the walk failed.
bool FindExternalFileMobMedia(OmfFile* file, VDataPush* importer, OmfMediaLocator& locator, int32_t* videoCount,
                              int32_t* audioCount, omfRational_t* sampleRate,
                              const std::function<bool()>& cancelled = nullptr);

/// Writes a film source's pulldown object to the log: its kind, phase and direction
/// (OMF 2.x), or mask, phase offset and direction (OMF 1.x). The first failing read
/// answers its error code.
omfErr_t LogPulldown(OmfFile* file, omfObject_t pulldown);

/// What the import does when a file mob's media cannot be located: tells the user the
/// type and path of the mob's first locator ("External media ..."). It never supplies a
/// file. A mob without locators is only logged.
void OmfLocatorFailureCallback(OmfFile* file, omfObject_t fileMob);
using OmfLocatorFailure = std::function<void(OmfFile* file, omfObject_t fileMob)>;

/// The master-mob pass of the "specific" mode: the sound of every master-mob track
/// whose file mob has no media registered yet is looked for through the file mob's last
/// locator path, in the places the locator allows (the OMF file's folder first), and
/// registered under the file mob's identity. A track whose file is not found calls
/// `failed`. Film sources' pulldowns are logged. 0 when done, -1 when cancelled, else
/// the toolkit's error code; `audioCount` counts the sounds registered.
int32_t FindMasterMobExternalMedia(OmfFile* file, VDataPush* importer, OmfMediaLocator& locator, int32_t* audioCount,
                                   const std::function<bool()>& cancelled = nullptr,
                                   const OmfLocatorFailure& failed = nullptr);

/// The folder search: registers the media of every OMF file in the search folders (the
/// file being imported left out) with the media store. False without an importer or
/// folders, or when cancelled; `scanned` counts the files opened.
bool ScanFoldersForOmfMedia(VDataPush* importer, const std::vector<OmfSearchFolder>& folders,
                            const std::string& omfPath, int32_t* scanned,
                            const std::function<bool()>& cancelled = nullptr);
