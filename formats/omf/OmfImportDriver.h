// The first pass of an OMF import: opens the file, reads the frame rate of every
// composition mob from its timecode track and scans each of its tracks into the
// import model, collecting the compositions in a ContainerOfOmfEdls ("allEdls"). The
// second pass places them into the project through the importer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "formats/omf/OmfCompositionMob.h"
#include "formats/omf/OmfImportOptions.h"
#include "formats/omf/OmfToolkit.h"

class OmfFolderMediaView;
class SortedMasterMobs;
class VDataPush;

/// A composition mob's track objects (every one its track array holds) and name.
struct CompositionInfo {
  int32_t omfTracks = 0;
  std::vector<omfObject_t> tracks;  // track object of track n at index n - 1
  std::string name;
};

/// Fills `info` from the mob's track array; 0 when done (also for a mob that is not a
/// composition mob, which leaves `info` as it was).
omfErr_t GetCompositionInfo(OmfFile* file, omfObject_t mob, CompositionInfo& info);
int32_t CountCompositionTracks(OmfFile* file, omfObject_t mob);
/// Composition mobs of the file, counted once per open file.
int32_t OmfGetNumCompositionMobs(OmfFile* file);
void InvalidateCompositionCountCache();
int32_t OmfGetNumMasterMobs(OmfFile* file);
/// The composition mobs in the file's order.
bool GetAllCompositionMobs(std::vector<omfObject_t>& mobs, OmfFile* file);

Ptr<OmfCompositionMob> CreateOmfCompositionFromMob(OmfFile* file, omfObject_t mob, int32_t revision,
                                                   VDataPush* importer, OmfImportOptions& options,
                                                   int32_t sampleRateNumerator, int32_t sampleRateDenominator,
                                                   SortedMasterMobs* masterMobs = nullptr,
                                                   const OmfFolderMediaView* folderView = nullptr);
int32_t ReadOmfCompositionTracks(omfObject_t mob, OmfFile* file, int32_t revision, OmfCompositionMob& composition,
                                 VDataPush* importer, OmfImportOptions& options, int32_t sampleRateNumerator,
                                 int32_t sampleRateDenominator, SortedMasterMobs* masterMobs = nullptr,
                                 const OmfFolderMediaView* folderView = nullptr);

/// 1 when the pass completed; -1 when the file could not be opened or its revision
/// read; -4 when the user declined a file without compositions or a composition could
/// not be made or the master mobs could not be read. `importer` may be null (listings):
/// nothing is then registered, and the master mobs go to `masterMobs` when given.
int32_t OmfImportIntoEdls(const std::string& path, OmfImportOptions options,
                          const std::vector<std::u16string>& searchFolders, ContainerOfOmfEdls& allEdls,
                          VDataPush* importer, SortedMasterMobs* masterMobs = nullptr, std::string* failure = nullptr);
