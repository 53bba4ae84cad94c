/*
 * Reads an OMF file into a list of compositions, feeding rates, media and master mobs to the
 * importer on the way. OmfImportIntoEdls sets the order: open the file, register its embedded
 * media, look for external media, scan the master mobs, then build each composition. The order
 * matters because the track scan resolves clips against the media and master mobs gathered before
 * it. CreateOmfCompositionFromMob and ReadOmfCompositionTracks handle one composition, finding its
 * frame rate before they scan its clips. The composition count is cached in globals without a lock
 * and must be invalidated before another file is opened.
 */
#include "formats/omf/OmfImportDriver.h"

#include <cmath>

#include "base/DebugFlags.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "formats/omf/OmfFileMedia.h"
#include "formats/omf/OmfLowLevelScans.h"
#include "formats/omf/OmfMediaLocation.h"
#include "formats/omf/OmfMobAccess.h"
#include "formats/omf/OmfPropertyNames.h"
#include "formats/omf/OmfSessionHolder.h"
#include "formats/omf/OmfToolkitAdditions.h"
#include "formats/project/VDataPushPull.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/VClip.h"

namespace {

// Remembers the composition count of one open file. The file pointer alone is no sure key, since a
// file opened later may get the address of one already closed, so the generation must match as
// well. A count of -1 marks the cache as empty.
struct CountCache {
  const OmfFile* file = nullptr;
  uint64_t generation = 0;
  int32_t count = -1;
};
CountCache g_countCache;
uint64_t g_openGeneration = 1;

bool Is2x(int32_t revision) { return revision == kOmfRev2x; }

// The property that holds a mob's tracks differs by revision. If the revision cannot be read, rev
// keeps its 2.x default.
const char* TrackArray(OmfFile* file) {
  OmfRevision rev = kOmfRev2x;
  omfsFileGetRev(file, &rev);
  return rev == kOmfRev2x ? kOmfMobSlots : "OMFI:TRKG:Tracks";
}

// Walks every mob object of the file on each call. An object without a mob id, or whose kind
// cannot be read, is passed over and does not fail the count.
int32_t CountMobs(OmfFile* file, omfMobKind_t wanted) {
  int32_t n = 0;
  for (const omfObject_t id : omfsAllMobObjects(file)) {
    omfMobKind_t kind;
    if (omfsIsPropPresent(file, id, kOmfMobId, nullptr) && omfiMobGetKind(file, id, &kind) == OM_ERR_NONE &&
        kind == wanted) {
      ++n;
    }
  }
  return n;
}

bool IsTimecodeKind(const std::string& kind) { return kind == "omfi:data:Timecode"; }
bool IsSoundKind(const std::string& kind) { return kind == kOmfDataKindSound; }

// The timecode of a timecode track's segment: a timecode clip, or one found in a
// sequence by the low-level scan.
bool TrackTimecode(OmfFile* file, omfObject_t track, omfObject_t segment, OmfImportOptions& options, int32_t revision,
                   int32_t trackNumber, OmfTimecode& tc, bool* longWinded) {
  *longWinded = false;
  // A clip whose direct read fails falls through to the sequence test below, which refuses it
  // unless it is also a sequence.
  if (omfiIsA(file, segment, "TCCP") && ReadTimecodeClipDirect(file, segment, &tc) == OM_ERR_NONE) return true;
  LogMessage("Couldnt read timecode track, trying again");
  if (!omfiIsA(file, segment, "SEQU")) {
    LogMessage("Timecode track doesnt have a sequence - v11 Avid ? trying another track");
    return false;
  }
  int32_t counted = 0;
  *longWinded = true;
  // From here on the caller must not use the track's own edit rate: longWinded tells it to take
  // the rate from the timecode that the scan found.
  if (LowLevelScanTimecodeTrack(file, track, &options, &counted, revision, trackNumber, tc)) {
    LogMessage("Got tccp long windedly");
    return true;
  }
  LogMessage("ERR - Could not get");
  return false;
}

}  // namespace

// Clears the entry and also moves the generation on, so that a count stored for an earlier file
// cannot match. OmfImportIntoEdls calls this just before it opens its file.
void InvalidateCompositionCountCache() {
  g_countCache = CountCache{};
  ++g_openGeneration;
}

int32_t OmfGetNumCompositionMobs(OmfFile* file) {
  if (g_countCache.count >= 0 && g_countCache.file == file && g_countCache.generation == g_openGeneration) {
    return g_countCache.count;
  }
  FunctionTimer timer("OmfGetNumCompositionMobs");
  OmfRevision rev;
  // A failed revision read returns 0 without filling the cache, so the next call tries again.
  if (omfsFileGetRev(file, &rev) != OM_ERR_NONE) {
    LogMessage("Error calling omfiGetNumMobs(fileHdl, kCompMob, &numMobs)");
    return 0;
  }
  g_countCache = CountCache{file, g_openGeneration, CountMobs(file, kCompMob)};
  return g_countCache.count;
}

int32_t OmfGetNumMasterMobs(OmfFile* file) { return CountMobs(file, kMasterMob); }

// Lists the compositions by the same test and in the same object order as CountMobs, so the list
// and OmfGetNumCompositionMobs agree. A file without compositions gives an empty list and still
// returns true.
bool GetAllCompositionMobs(std::vector<omfObject_t>& mobs, OmfFile* file) {
  FunctionTimer timer("GetAllCompositionMobs");
  mobs.clear();
  if (OmfGetNumCompositionMobs(file) == 0) {
    LogMessage("No Compositions found.\n");
    return true;
  }
  for (const omfObject_t id : omfsAllMobObjects(file)) {
    omfMobKind_t kind;
    if (omfsIsPropPresent(file, id, kOmfMobId, nullptr) && omfiMobGetKind(file, id, &kind) == OM_ERR_NONE &&
        kind == kCompMob) {
      mobs.push_back(id);
    }
  }
  return true;
}

int32_t CountCompositionTracks(OmfFile* file, omfObject_t mob) {
  return omfsLengthObjRefArray(file, mob, TrackArray(file));
}

// A null mob, a mob of another kind or one without a readable id gives OM_ERR_NONE and leaves info
// as it was passed in. A caller must therefore start with an empty info and take an empty track
// list as nothing to read. An error comes back only when a track slot cannot be read.
omfErr_t GetCompositionInfo(OmfFile* file, omfObject_t mob, CompositionInfo& info) {
  if (mob == 0) return OM_ERR_NONE;
  omfMobKind_t kind;
  if (omfiMobGetKind(file, mob, &kind) != OM_ERR_NONE || kind != kCompMob) return OM_ERR_NONE;
  omfUID_t id;
  if (omfiMobGetMobID(file, mob, &id) != OM_ERR_NONE) return OM_ERR_NONE;
  OmfRevision rev = kOmfRev2x;
  omfsFileGetRev(file, &rev);
  char name[257] = {};
  omfsReadString(file, mob, rev == kOmfRev2x ? kOmfMobName : kOmf1Name, name, sizeof(name));
  info.name = name;
  info.tracks.clear();
  // Only the track array fills the slots, however many tracks it holds.
  const char* array = TrackArray(file);
  info.omfTracks = CountCompositionTracks(file, mob);
  info.tracks.reserve(size_t(info.omfTracks));
  for (int32_t i = 1; i <= info.omfTracks; ++i) {
    omfObject_t track = 0;
    const omfErr_t s = omfsGetNthObjRefArray(file, mob, array, &track, i);
    // The array may end before its stated length, so callers should loop over tracks.size() and
    // not over omfTracks.
    if (s == OM_ERR_NO_MORE_OBJECTS) break;
    if (s != OM_ERR_NONE && s != OM_ERR_NULLOBJECT) return s;
    // An empty slot is kept as 0 so that the later tracks keep their places: with slots A, null, B
    // the list is A, 0, B, and B stays at index 2.
    info.tracks.push_back(s == OM_ERR_NONE ? track : 0);
  }
  return OM_ERR_NONE;
}

// Fills one composition in two passes over its tracks. The first finds the timecode, because the
// second hands its start frame and frame rate to the scan of every clip track, wherever the
// timecode track lies in the array. A track that cannot be read is logged and skipped. Returns 0
// when done, -1 when the user cancels, or a toolkit error. The one caller drops the composition
// only on -1 and otherwise keeps what was read.
int32_t ReadOmfCompositionTracks(omfObject_t mob, OmfFile* file, int32_t revision, OmfCompositionMob& composition,
                                 VDataPush* importer, OmfImportOptions& options, int32_t sampleRateNumerator,
                                 int32_t sampleRateDenominator, SortedMasterMobs* masterMobs,
                                 const OmfFolderMediaView* folderView) {
  if (OmfGetNumCompositionMobs(file) == 0) {
    LogMessage("No Compositions found.\n");
    UserWarning(u"This omf file contains no sequences or compositions.");
    return 0;
  }
  CompositionInfo info;
  if (const omfErr_t s = GetCompositionInfo(file, mob, info); s != OM_ERR_NONE) return s;
  composition.name = info.name;
  const int32_t count = int32_t(info.tracks.size());

  // First pass: the timecode track gives the frame rate.
  bool haveTimecode = false;
  OmfTimecode tc;
  // Stops at the first timecode track that can be read; later ones are not looked at.
  for (int32_t i = 1; i <= count && !haveTimecode; ++i) {
    const omfObject_t track = info.tracks[size_t(i - 1)];
    omfRational_t rate;
    int32_t id = 0;
    omfObject_t segment = 0;
    if (omfiTrackGetInfo(file, mob, track, &rate, 0, nullptr, nullptr, &id, &segment) != OM_ERR_NONE) {
      LogMessage("       ERROR: Incomplete Track\n");
      continue;
    }
    std::string kind;
    if (omfiComponentGetInfo(file, segment, &kind, nullptr) != OM_ERR_NONE) {
      LogMessage("ERROR: Retrieving information from track component\n");
      continue;
    }
    if (!IsTimecodeKind(kind)) continue;
    bool longWinded = false;
    if (!TrackTimecode(file, track, segment, options, revision, id, tc, &longWinded)) continue;
    int32_t num = rate.numerator, den = rate.denominator;
    if (longWinded) {
      // A 30 fps timecode is 29.97 only when it drops frames.
      num = tc.framesPerSecond;
      den = 1;
      // The scan gives only whole frames per second, so 30 with drop frames becomes 30000/1001,
      // about 29.97, while 30 without drop stays 30/1.
      if (tc.framesPerSecond == 30 && tc.drop == 1) num = 30000, den = 1001;
    } else if (den == 0 || double(num) / den < 20.0 || double(num) / den > 60.0) {
      LogMessage("Warning - the edit rate is not correct");
      num = tc.framesPerSecond;
      den = 1;
    }
    composition.frameRateNumerator = num;
    composition.frameRateDenominator = den;
    composition.dropFrame = tc.drop == 1 ? 1 : 0;
    // The importer learns the frame rate here, before any clip of this composition is scanned.
    if (importer != nullptr) importer->SetFrameRate(FrameRate(num, den, tc.drop == 1));
    LogMessage(tc.drop == 1 ? "             Drop Timecode" : "             Non-Drop Timecode");
    LogMessage("             Start Frame: %d", tc.startFrame);
    LogMessage("             Frames/Sec - %d", tc.framesPerSecond);
    haveTimecode = true;
  }

  // Second pass: every other track through the low-level scan.
  bool firstScanned = true;
  for (int32_t i = 1; i <= count; ++i) {
    // Short compositions report no progress of their own. With 16 tracks, the ninth sets 8 * 1000
    // / 16 = 500 of the 1000 steps; the 64-bit product keeps a huge count from overflowing.
    if (count > 8 && importer != nullptr) {
      importer->SetProgress(int32_t(int64_t(i - 1) * 1000 / count));
      if (importer->IsProgressCancelled() && UserYesNo(u"Cancel Import ?")) return -1;
    }
    const omfObject_t track = info.tracks[size_t(i - 1)];
    omfRational_t rate;
    int32_t id = 0;
    omfObject_t segment = 0;
    if (omfiTrackGetInfo(file, mob, track, &rate, 0, nullptr, nullptr, &id, &segment) != OM_ERR_NONE) {
      LogMessage("       ERROR: Incomplete Track\n");
      continue;
    }
    std::string kind;
    if (omfiComponentGetInfo(file, segment, &kind, nullptr) != OM_ERR_NONE) {
      LogMessage("ERROR: Retrieving information from track component\n");
      continue;
    }
    // Before revision 2.x the track number is the track's label, which replaces the id read above
    // and becomes the scan's trackNumber.
    if (!Is2x(revision)) {
      int16_t label = 0;
      if (const omfErr_t s = omfiTrackGetLabelNumber(file, track, &label); s != OM_ERR_NONE) return s;
      id = label;
    }
    // Timecode tracks hold no clips, and this also passes over those that the first pass could not
    // read.
    if (IsTimecodeKind(kind)) continue;
    if (sampleRateDenominator == 0) {
      LogMessage("Serior Error, samplerate denominator == 0");
    } else {
      if (importer != nullptr) importer->SetSampleRate(SeamRate{sampleRateNumerator, sampleRateDenominator});
      LogMessage("Set sample rate to %d", sampleRateNumerator / sampleRateDenominator);
    }
    if (options.importMode != OmfImportOptions::kImportMode) {
      LogMessage("Unsupported OMF MODE");
      continue;
    }
    OmfTrackScanArgs a;
    a.file = file;
    a.track = track;
    // Without a timecode the scan starts at frame 0 and counts 25 non-drop frames per second.
    a.startFrame = haveTimecode ? tc.startFrame : 0;
    a.drop = haveTimecode ? tc.drop : 0;
    a.framesPerSecond = haveTimecode ? tc.framesPerSecond : 25;
    a.trackNumber = id;
    // Makes a counted pointer from a plain reference, so the composition must be one that a Ptr
    // already owns, as in CreateOmfCompositionFromMob.
    a.composition = Ptr<OmfCompositionMob>(&composition);
    a.importer = importer;
    a.masterMobs = masterMobs;
    a.folderView = folderView;
    a.options = &options;
    a.clipCounter = &composition.clipCount;
    a.revision = revision;
    // Whatever is neither timecode nor sound is scanned as picture.
    a.picture = !IsSoundKind(kind);
    a.resolveMedia = true;
    // A composition whose rate is still unset, with numerator 0, is scanned at 25/1. Both lines
    // test the numerator, so the pair never mixes a default with a real value.
    a.timecodeRateNumerator = composition.frameRateNumerator != 0 ? composition.frameRateNumerator : 25;
    a.timecodeRateDenominator = composition.frameRateNumerator != 0 ? composition.frameRateDenominator : 1;
    a.editRateNumerator = rate.numerator;
    a.editRateDenominator = rate.denominator;
    a.sampleRateNumerator = sampleRateNumerator;
    a.sampleRateDenominator = sampleRateDenominator;
    LowLevelScanTrack(a);
    composition.editRateNumerator = rate.numerator;
    composition.editRateDenominator = rate.denominator;
    // With no timecode, the first track that reaches the scan gives the frame rate from its edit
    // rate. This comes after that track's scan, so the first track is scanned at the defaults and
    // the later ones at this rate.
    if (!haveTimecode && firstScanned && rate.denominator != 0) {
      composition.frameRateNumerator = rate.numerator;
      composition.frameRateDenominator = rate.denominator;
      composition.dropFrame = 0;
      if (importer != nullptr) importer->SetFrameRate(FrameRate(rate.numerator, rate.denominator, false));
    }
    firstScanned = false;
  }
  return 0;
}

// Returns an empty pointer when the mob has no readable id or the user cancelled during the
// tracks. The composition is owned by a Ptr before its tracks are read, which the scan arguments
// rely on.
Ptr<OmfCompositionMob> CreateOmfCompositionFromMob(OmfFile* file, omfObject_t mob, int32_t revision,
                                                   VDataPush* importer, OmfImportOptions& options,
                                                   int32_t sampleRateNumerator, int32_t sampleRateDenominator,
                                                   SortedMasterMobs* masterMobs,
                                                   const OmfFolderMediaView* folderView) {
  omfUID_t id;
  if (omfiMobGetMobID(file, mob, &id) != OM_ERR_NONE) return Ptr<OmfCompositionMob>();
  Ptr<OmfCompositionMob> composition(new OmfCompositionMob(id.prefix, id.major, id.minor));
  int32_t marker = 0;
  PemrickIsAPlainCompositionMob(file, mob, nullptr, &marker);
  composition->usageMarker = marker;
  if (ReadOmfCompositionTracks(mob, file, revision, *composition, importer, options, sampleRateNumerator,
                               sampleRateDenominator, masterMobs, folderView) == -1) {
    return Ptr<OmfCompositionMob>();
  }
  composition->revisionClass = revision == kOmfRev2x ? 2 : 1;
  return composition;
}

// Returns 1 when the file was read to the end, -1 when it could not be opened or the user
// cancelled, and -4 when it opened but its content was refused or could not be read. The failure
// text is set only on some of these paths, so callers must test the result as well. Compositions
// read before a stop remain in allEdls.
int32_t OmfImportIntoEdls(const std::string& path, OmfImportOptions options,
                          const std::vector<std::u16string>& searchFolderTexts, ContainerOfOmfEdls& allEdls,
                          VDataPush* importer, SortedMasterMobs* masterMobs, std::string* failure) {
  FunctionTimer timer("OMF IMPORT");
  auto fail = [failure](const std::string& text) {
    // The first reason is kept; a later one does not overwrite it.
    if (failure != nullptr && failure->empty()) *failure = text;
  };
  auto progressText = [importer](const char16_t* text) {
    if (importer != nullptr) importer->SetProgressText(text);
  };
  // A cancel press is confirmed by the user.
  auto cancelConfirmed = [importer](const char16_t* question) {
    // Without an importer nothing can be cancelled, and the question appears only after a press.
    return importer != nullptr && importer->IsProgressCancelled() && UserYesNo(question);
  };
  progressText(u"Starting Omf Import");
  Ptr<OmfSessionHolder> session = SharedOmfSession();
  const std::vector<OmfSearchFolder> searchFolders = ParseOmfSearchFolders(searchFolderTexts);
  if (options.externalFiles == OmfImportOptions::kExternalSearch) {
    int32_t scanned = 0;
    const bool done = ScanFoldersForOmfMedia(importer, searchFolders, path, &scanned, [&] {
      return cancelConfirmed(u"Are you sure you want to cancel Import ?");
    });
    // A false result ends the import only when there were an importer to cancel it and folders to
    // scan; otherwise the import goes on without them.
    if (!done && importer != nullptr && !searchFolders.empty()) {
      LogMessage("OmfImportIntoEdls: Was canceled");
      return -1;
    }
  }
  // Must come before the new file is counted, or a count left from an earlier file at the same
  // address could be returned.
  InvalidateCompositionCountCache();
  OmfFile* file = nullptr;
  // A missing session is turned into an error code so that it takes the same failure path as a bad
  // file.
  const omfErr_t opened = session && session->session() != nullptr ? omfsOpenFile(session->session(), path, &file)
                                                                    : OM_ERR_BAD_FHDL;
  if (opened != OM_ERR_NONE) {
    LogMessage("Couldnt open requested file");
    LogMessage("***ERROR: %s\nSkipping file...\n", path.c_str());
    LogMessage(" 1***ERROR: %d: %s\n", opened, session && session->session() ? session->session()->errors.message : "");
    fail(std::string("it is not an OMF file this program reads (") +
         (session && session->session() ? session->session()->errors.message : "no OMF session") + ")");
    return -1;
  }
  // The holder takes the file as soon as it is open; none of the returns below closes it by hand.
  Ptr<OmfFileHolder> holder(new OmfFileHolder(Ptr<VObject>(session)));
  holder->SetFile(file);
  OmfRevision rev;
  if (const omfErr_t s = omfsFileGetRev(file, &rev); s != OM_ERR_NONE) {
    LogMessage(" 1***ERROR: %d: %s\n", s, omfsGetErrorString(file).c_str());
    fail("it is not an OMF file this program reads (" + omfsGetErrorString(file) + ")");
    return -1;
  }
  LogMessage(rev == kOmfRev2x ? "OMF File Revision 2.0\n" : "OMF File Revision 1.0\n");
  int32_t rateNumerator = g_pTimeDomain->GetSampleRateNumerator();
  int32_t rateDenominator = g_pTimeDomain->GetSampleRateDenominator();
  const int32_t compositions = OmfGetNumCompositionMobs(file);
  if (debugflags::PushPull.IsOn()) LogMessage("OmfImportIntoEdls: num compositions = %d", compositions);
  // The count is tested first, so the question is put only when there are neither compositions nor
  // master mobs. On a yes the import goes on and can end with result 1 and an empty list, which
  // RunOmfImport then reports.
  if (compositions == 0 && OmfGetNumMasterMobs(file) == 0 &&
      !UserYesNo(u"This omf file contains no sequences or compositions.\nProceed ?")) {
    fail("it holds no composition");
    return -4;
  }
  progressText(u"Checking media");
  const size_t folderEnd = path.find_last_of('/');
  // For "/shows/reel.omf" the folder is "/shows"; a bare "reel.omf" gives ".", the working
  // directory.
  const std::string omfFolder = folderEnd == std::string::npos ? std::string(".") : path.substr(0, folderEnd);
  // The file's own media: registered with the media store and the importer.
  {
    std::u16string mediaPath = plat::DriveTable::Get().ToProgramPath(path);
    // A path with no program form is passed on as the native path in UTF-16, so the media still
    // get a path.
    if (mediaPath.empty()) mediaPath = plat::Utf8ToUtf16(path);
    ImportOmfFileMedia(file, mediaPath, importer);
  }
  // "Specific": the master mobs' sound beside the OMF file, through their locators (the
  // file's own media are known by now and not looked for).
  if (options.externalFiles == OmfImportOptions::kExternalSpecific) {
    OmfMediaLocator besideFile(omfFolder, {});
    besideFile.SetOmfFile(path);
    int32_t found = 0;
    if (FindMasterMobExternalMedia(file, importer, besideFile, &found,
                                   [&] { return cancelConfirmed(u"Are you sure you want to cancel Import ?"); },
                                   OmfLocatorFailureCallback) == -1) {
      LogMessage("OmfImportIntoEdls: Was canceled");
      return -1;
    }
    if (found > 0) LogMessage("OMF: %d master-mob sound files found beside the file", found);
  }
  // External media through the file mobs' locators, looked for beside the OMF file
  // and in the search folders.
  {
    OmfMediaLocator locator(omfFolder, searchFolders);
    locator.SetOmfFile(path);
    int32_t video = 0, audio = 0;
    // 1/1 stands for no rate reported, which is why a numerator of 1 is ignored below.
    omfRational_t reported{1, 1};
    FindExternalFileMobMedia(file, importer, locator, &video, &audio, &reported,
                             [&] { return cancelConfirmed(u"Are you sure you want to cancel Import ?"); });
    if (audio > 0) LogMessage("OMF: %d external sound files found", audio);
    // The first sound descriptor's rate is the import's sample rate: a new project
    // takes it, and the clips are placed at the rate the project then has (a project
    // that already holds clips keeps its own).
    if (reported.numerator != 1 && reported.numerator > 0 && reported.denominator > 0) {
      if (importer != nullptr) {
        importer->SetSampleRate(SeamRate{reported.numerator, reported.denominator});
        // The rate is read back and not assumed. If the sound reports 44100 but the project stays
        // at 48000, the clips are placed at 48000.
        rateNumerator = g_pTimeDomain->GetSampleRateNumerator();
        rateDenominator = g_pTimeDomain->GetSampleRateDenominator();
      } else {
        rateNumerator = reported.numerator;
        rateDenominator = reported.denominator;
      }
      LogMessage("OMF: media sample rate %d/%d, import sample rate %d/%d", reported.numerator, reported.denominator,
                 rateNumerator, rateDenominator);
    }
  }
  progressText(u"Finding Master Mobs");
  // The master mobs, into the importer's set (or the caller's).
  Ptr<SortedMasterMobs> importerMobs;
  if (importer != nullptr) {
    importerMobs = importer->GetSortedMasterMobs();
    // With an importer its own set replaces the caller's argument, and importerMobs keeps that set
    // alive for the rest of the function.
    masterMobs = importerMobs.get();
  }
  if (options.importMode == OmfImportOptions::kImportMode) {
    // This must finish before the compositions are read, since each track scan is given this set.
    // Without a set the step is skipped and the tracks are scanned with a null one.
    if (masterMobs != nullptr && LowLevelScanMasterMobs(*masterMobs, &options, file) == -1) {
      fail("its master mobs cannot be read (" + omfsGetErrorString(file) + ")");
      return -4;
    }
  } else {
    LogMessage("Unsupported omf import mode");
  }
  progressText(u"Reading edl(s)");
  // What the media folders hold, listed once: the clips of a composition are mostly of
  // identities no folder holds, and each would otherwise search every folder twice.
  OmfFolderMediaView folderView;
  // Taken only now, after the embedded and external media have been registered; a view taken
  // earlier would not list them.
  folderView.Take(importer);
  std::vector<omfObject_t> mobs;
  GetAllCompositionMobs(mobs, file);
  for (int32_t i = 0; i < compositions; ++i) {
    if (compositions > 1) {
      const std::u16string text = u"Reading edl (" + plat::Utf8ToUtf16(std::to_string(i + 1)) + u" of " +
                                  plat::Utf8ToUtf16(std::to_string(compositions)) + u")";
      progressText(text.c_str());
      // Progress is set from the compositions already done: the second of four gives 1 * 1000 / 4
      // = 250.
      if (importer != nullptr) importer->SetProgress(int32_t(int64_t(i) * 1000 / compositions));
    }
    if (cancelConfirmed(u"Cancel Import ?")) return -1;
    // Guards the index below, should the list come out shorter than the count.
    if (mobs.size() < size_t(i) + 1) break;
    Ptr<OmfCompositionMob> composition =
        CreateOmfCompositionFromMob(file, mobs[size_t(i)], rev, importer, options, rateNumerator, rateDenominator,
                                    masterMobs, &folderView);
    if (!composition) {
      UserMessage(u"Could not create composition");
      return -4;
    }
    // The index starts at 0, while the progress text above counts from 1.
    composition->index = i;
    allEdls.Add(composition);
  }
  LogMessage("omfInfo completed successfully");
  return 1;
}
