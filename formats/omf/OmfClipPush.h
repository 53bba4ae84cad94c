// The second pass of an OMF import: the compositions read by the first pass become
// project tracks and clips through the importer. A clip that points at another
// composition of the file (a nested sequence) is flattened into pieces of that
// composition's track; a file without compositions is laid out as its master mobs,
// end to end.
#pragma once

#include <cstdint>
#include <vector>

#include "base/Ptr.h"
#include "formats/omf/OmfCompositionMob.h"
#include "formats/omf/OmfImportOptions.h"

class VDataPush;
class VMedia;

/// False when the importer is missing, else true.
bool OmfImportPushClips(ContainerOfOmfEdls& allEdls, VDataPush* importer, OmfImportOptions options);

/// Flattens `outer`, which covers a stretch of `track` of `nested`, into clips on track
/// `trackIndex` of kind `kind`. `chain` holds the compositions being flattened around
/// this one: a composition that reaches itself is logged and left alone. True when at
/// least one piece was made.
bool AddClipsFromOmfCompositionToImporter(int32_t kind, const Ptr<OmfImportClip>& outer,
                                          const Ptr<OmfCompositionMob>& nested, ContainerOfOmfEdls& allEdls,
                                          const Ptr<OmfTrack>& track, VDataPush* importer, int32_t trackIndex,
                                          const OmfImportOptions& options,
                                          std::vector<const OmfCompositionMob*>& chain);

/// The channel of `media` that a clip of OMF source track `track` plays: OMF counts
/// tracks from 1, so track n is channel n - 1; a mono media always plays channel 0, and
/// a track beyond the media's channels is logged and plays channel 0. Without media the
/// track number is kept.
int32_t ChooseBestSourceChannelForOmfClip(const Ptr<VMedia>& media, int32_t track);
