/*
 * Turns one track of an MXF file into a playable media object by trying candidate readers in a
 * fixed order and returning the first that opens. Sound and picture take separate branches. The
 * reader is shared by reference-counted pointer, so a candidate that fails or gives up its own
 * copy leaves the next one a usable reader. A static object at the end of the file hooks this into
 * the media factory before any caller asks for MXF media.
 */
#include "formats/foreign/MxfMediaFactory.h"

#include "base/ClassRegistry.h"
#include "base/Log.h"
#include "formats/foreign/MxfFileReaderCache.h"
#include "formats/foreign/MxfSound.h"
#include "formats/foreign/MxfSound2.h"
#include "formats/foreign/MxfSound4.h"
#include "media/store/MediaFactory.h"
#include "video/MpegDirectReader.h"
#include "video/MxfDvFile.h"
#include "video/MxfMpegFile.h"

Ptr<VMedia> CreateMediaFromMxfFile(Ptr<MxfFileReader>& reader, const std::u16string& path, int32_t essence,
                                   int32_t track, const MediaGuid& guid) {
  if (!reader) reader = MxfFileReaderCache::Instance().Find(path);
  if (!reader) reader = MxfFileReader::Create();
  // An open reader is used as it stands and its file is not compared with path, so a caller that
  // passes one must pass the reader of that same file.
  if (!reader->IsOpen() && !reader->Open(path.c_str())) return Ptr<VMedia>();
  const int32_t kind = reader->GetTrackKind(essence, track);
  if (kind != 0 && kind != 1) return Ptr<VMedia>();
  const MxfTrackRecord* record = reader->GetTrack(essence, track);
  Ptr<MxfFileReaderBase> base(reader);
  // When the DV open fails, control falls through: the MPEG branch is still tried if the record is
  // also marked MPEG, otherwise the result is empty.
  if (kind == 1 && record->isDv) {
    Ptr<MxfDvFile> dv(new MxfDvFile());
    if (dv->OpenFromMxfFile(path.c_str(), base, track, essence)) {
      dv->SetGuid(guid);
      dv->SetOnline(true);
      return dv;
    }
  }
  if (kind == 0) {
    // The AES3 probe runs and is dropped: what it finds does not change the choice.
    Ptr<MxfSound4> probe(new MxfSound4(reader, essence, track));
    probe->ProbeAes3();
    // SetUpSegment empties only the segment's own pointer. The local reader still holds the file,
    // so MxfSound can take it when the segment is refused.
    Ptr<MxfSound2> segment(new MxfSound2(reader, essence, track));
    if (segment->SetUpSegment()) {
      segment->SetGuid(guid);
      return segment;
    }
    Ptr<MxfSound> sound(new MxfSound(reader, essence, track));
    if (sound->Open()) {
      sound->SetGuid(guid);
      return sound;
    }
    return Ptr<VMedia>();
  }
  if (kind == 1 && record->isMpeg) {
    Ptr<MxfMpegFile> mpeg(new MxfMpegFile());
    if (mpeg->OpenFromMxfFile(path.c_str(), base, track, essence)) {
      mpeg->SetGuid(guid);
      mpeg->SetOnline(true);
      return mpeg;
    }
    // The long-GOP test comes only after MxfMpegFile has refused the track, so the direct reader
    // is a fallback and not a first choice.
    if (MxfFileReaderBase::IsLongGopPattern(reader->GetMpegPattern(track, essence))) {
      Ptr<MpegDirectVideoSource> direct(new MpegDirectVideoSource());
      if (direct->OpenWithReader(path.c_str(), base, track, essence)) {
        direct->SetGuid(guid);
        direct->SetOnline(true);
        return direct;
      }
    }
    LogMessageW(u"CreateMediaFromMxfFile: Could not open media: %s", path.c_str());
  }
  return Ptr<VMedia>();
}

void InstallMxfMediaReaders() {
  MxfFileReader::InstallFactory();
  SetMxfMediaCreator([](const std::u16string& path, int32_t essence, int32_t track, const MediaGuid& guid) {
    Ptr<MxfFileReader> reader;
    return CreateMediaFromMxfFile(reader, path, essence, track, guid);
  });
}

namespace {
// The program's MXF readers are in place from start-up on.
struct MxfMediaReaders {
  MxfMediaReaders() { InstallMxfMediaReaders(); }
};
// Constructing this object is what performs the installation. Nothing refers to it by name, yet
// removing it would leave the factory without its MXF creator.
const MxfMediaReaders g_mxfReaders;
}  // namespace
