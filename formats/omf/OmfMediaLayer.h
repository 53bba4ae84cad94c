// The toolkit's media layer for sound: file mobs and master mobs, and the WAVE and
// AIFC media data they describe. A media data object ("WAVE" or "AIFC", its mob id
// that of its file mob) holds a whole WAVE or AIFC file as its data value; the file
// mob's descriptor ("WAVD" or "AIFD") holds the rate, the length in samples and, as
// its summary, the header of that file.
//
// Writing: omfmFileMobNew, omfmMasterMobNew, omfmAudioMediaCreate, then
// omfmWriteRawData as often as needed (sample bytes in the data's own order: WAVE
// little-endian, AIFC big-endian) and omfmMediaClose, which fills in the sizes.
// Reading: omfmMediaOpen on a master or file mob's track, omfmGetSampleCount,
// omfmGetAudioInfo, omfmGotoFrameNumber and omfmReadDataSamples, which hands samples
// out interleaved and little-endian (8-bit samples unsigned, as WAVE keeps them).
//
// The header of media data is outside input: chunk sizes, channel counts and sample
// sizes are checked against the data value's length and fixed bounds.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/omf/OmfMobAccess.h"

class OmfMedia;

/// A file mob for sound media; `codec` is "WAVE" or "AIFC" (the codec names of the
/// session, "WAVE Codec" and "AIFC Codec", are taken too).
omfErr_t omfmFileMobNew(OmfFile* file, const char* name, omfRational_t editRate, const char* codec,
                        omfObject_t* fileMob);
omfErr_t omfmMasterMobNew(OmfFile* file, const char* name, bool primary, omfObject_t* masterMob);
/// Starts the media of `fileMob` and gives `masterMob` track `masterTrack` over it.
/// `sampleSize` in bits (8, 16, 24 or 32), 1 to 64 channels.
omfErr_t omfmAudioMediaCreate(OmfFile* file, omfObject_t masterMob, int32_t masterTrack, omfObject_t fileMob,
                              omfRational_t sampleRate, bool compressEnable, int32_t sampleSize, int32_t channels,
                              OmfMedia** media);
/// Appends `samples` sample frames from `buffer` (at least frames × channels × bytes).
/// Sets aside room for `frames` sample frames right after the media's header, before
/// any sample is written: several media of known length can then be written piece by
/// piece side by side, each still one run of the file. Every reserved frame must be
/// written before omfmMediaClose.
omfErr_t omfmAudioMediaReserve(OmfMedia* media, int64_t frames);
omfErr_t omfmWriteRawData(OmfMedia* media, int32_t samples, const void* buffer, int32_t bufferSize);
/// Ends the media (writing: sizes, lengths and summary) and frees it.
omfErr_t omfmMediaClose(OmfMedia* media);

/// Opens the sound media behind track `trackID` of a master mob (through the source
/// chain to its file mob) or of a file mob; 53 when there is no media data for it or
/// its format is not one we read.
omfErr_t omfmMediaOpen(OmfFile* file, omfObject_t mob, int32_t trackID, OmfMedia** media);
/// The header of a WAVE (or AIFC) file of `frames` PCM frames: what a descriptor's
/// summary holds.
std::vector<uint8_t> omfmSoundHeader(bool aifc, omfRational_t rate, int32_t bits, int32_t channels, int64_t frames);
omfErr_t omfmGetSampleCount(OmfMedia* media, int64_t* frames);
omfErr_t omfmGetAudioInfo(OmfMedia* media, omfRational_t* sampleRate, int32_t* sampleSize, int32_t* channels);
/// The next read starts at sample frame `frame` (counted from 1).
omfErr_t omfmGotoFrameNumber(OmfMedia* media, int64_t frame);
/// Reads up to `samples` frames; `framesRead` and `bytesRead` tell what came.
/// 150 when no frame is left.
omfErr_t omfmReadDataSamples(OmfMedia* media, int32_t samples, int32_t bufferSize, void* buffer, int32_t* framesRead,
                             int32_t* bytesRead);
/// Where the samples lie: the media data object and the offset of the first sample
/// in its data value, and the byte length of the samples.
omfErr_t omfmGetDataRun(OmfMedia* media, omfObject_t* dataObject, const char** property, uint64_t* offset,
                        uint64_t* length);
/// True when the samples are big-endian (AIFC).
bool omfmIsBigEndian(OmfMedia* media);

/// The channels of `dataKind` on track `trackID` of a mob: for a file mob, the sound
/// channels its media data hold or 1 picture channel for a picture descriptor; for a
/// master or composition mob, 1 when the track carries that kind; 0 otherwise.
omfErr_t omfmGetNumChannels(OmfFile* file, omfObject_t mob, int32_t trackID, const char* dataKind, int16_t* channels);
