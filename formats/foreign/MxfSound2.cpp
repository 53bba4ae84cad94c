/*
 * Checks whether a sound track is one unbroken run of bytes in its file and, if so, hands that run
 * to the segmented-file base class as a single segment. The MXF reader serves only to find the
 * offset and format, and playback then goes on without it.
 */
#include "formats/foreign/MxfSound2.h"

#include "base/Log.h"
#include "media/audio/SoundFileInfo.h"

MxfSound2::MxfSound2(Ptr<MxfFileReader> reader, int32_t essence, int32_t track)
    : m_reader(std::move(reader)), m_essence(essence), m_track(track) {}

MxfSound2::~MxfSound2() = default;

bool MxfSound2::SetUpSegment() {
  // Moving the reader into a local releases it on every return path. It also means set-up can be
  // tried only once per object: a second call finds no reader and returns false.
  Ptr<MxfFileReader> reader = std::move(m_reader);
  m_reader = Ptr<MxfFileReader>();
  if (!reader || !reader->IsOpen()) return false;
  const MxfTrackRecord* r = reader->GetTrack(m_essence, m_track);
  if (r == nullptr || !r->isBroadcastWave || r->duration <= 0) return false;
  if (reader->GetTrackCount(MxfFileReaderBase::kPicture) != 0 || reader->GetTrackCount(MxfFileReaderBase::kSound) != 1)
    return false;
  // One run only when every edit unit follows the one before: partitions or fill
  // between them must never be played as sound.
  if (!reader->IsTrackContiguous(m_essence, m_track)) return false;
  if (r->bytesPerSample <= 0 || r->channels <= 0 || r->sampleRate <= 0 || r->totalSamples <= 0) return false;
  int64_t o0 = 0, z0 = 0;
  if (!reader->GetOffsetOfEditUnit(m_track, m_essence, 0, &o0, &z0)) return false;
  SoundFileInfo info;
  info.bitsPerSample = r->bytesPerSample * 8;
  info.channels = r->channels;
  info.rateNumerator = r->sampleRate;
  info.rateDenominator = 1;
  info.length = r->totalSamples;
  info.segmentCount = 1;
  // The run starts at edit unit 0 and its length is in bytes: 48000 samples x 2 channels x 3 bytes
  // gives 288000.
  info.segments.push_back(SoundFileSegment{o0, r->totalSamples * r->channels * r->bytesPerSample});
  if (!OpenSegments(reader->GetFileName().c_str(), &info)) return false;
  // Set only after the open has succeeded, so the offset stays at -1 for a track that was refused.
  m_segmentOffset = o0;
  SetOnline(true);
  return true;
}
