/*
 * Reads and writes WAVE and AIFC sound kept inside an OMF file, in the object layout of either 1.x
 * or 2.x. To write, a file mob and optionally a master mob come first; omfmAudioMediaCreate then
 * adds the data object, a header with zero sizes and clips of zero length, omfmWriteRawData adds
 * samples, and omfmMediaClose fills in the sizes and lengths. To read, omfmMediaOpen finds the
 * data object by the file mob's id and parses its header, and omfmReadDataSamples hands out
 * little-endian frames. One OmfMedia carries the state between these calls until omfmMediaClose
 * frees it.
 */
#include "formats/omf/OmfMediaLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "formats/omf/OmfPropertyNames.h"
#include "formats/omf/OmfToolkitAdditions.h"

namespace {

// With 32-bit samples this caps a frame at 64 * 4 = 256 bytes, which keeps the byte counts
// computed from 32-bit frame counts well inside 64 bits.
constexpr int32_t kMaxChannels = 64;
// Bounds the chunk walk of ParseHeader, so that data made of countless tiny chunks cannot keep it
// busy.
constexpr int kMaxChunks = 4096;
constexpr int32_t kUsageMasterMob = 7;  // 1.x usage code of a master mob

bool Is2x(OmfFile* file) {
  // Preset, so a file whose revision call leaves it untouched counts as 2.x.
  OmfRevision rev = kOmfRev2x;
  omfsFileGetRev(file, &rev);
  return rev == kOmfRev2x;
}

// Appends the low `n` bytes of `v`, lowest first, and drops the rest: 0x1234 with n = 2 gives 34
// 12. A value too large for its field is cut without an error, so callers check sizes beforehand.
void PutLE(std::vector<uint8_t>& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// The same with the highest byte first, as AIFF fields are stored: 0x1234 gives 12 34.
void PutBE(std::vector<uint8_t>& out, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}
// Folds from the last byte down, so the first byte ends lowest. The result has 32 bits, so `n` is
// at most 4.
uint32_t GetLE(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint32_t GetBE(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// The 80-bit extended float of an AIFF sample rate.
void PutExtended(std::vector<uint8_t>& out, double value) {
  // Stays all zero for a zero or negative value, which is how GetExtended reads 0 back.
  uint8_t b[10] = {};
  if (value > 0) {
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent);  // value = mantissa * 2^exponent, 0.5 <= m < 1
    // Shifting a mantissa of at least 0.5 by 64 bits sets the top bit, the explicit leading one of
    // the format. 48000 is 0.732421875 * 2^16, so m is 0xBB80 followed by zeros.
    const uint64_t m = uint64_t(std::ldexp(mantissa, 64));
    // The format counts its mantissa from 1 up to 2, one power below what frexp returns, hence the
    // -1; 16383 is the exponent bias. For 48000: 16 - 1 + 16383 = 0x400E, so the bytes start 40 0E
    // BB 80.
    const int e = exponent - 1 + 16383;
    b[0] = uint8_t(e >> 8);
    b[1] = uint8_t(e);
    for (int i = 0; i < 8; ++i) b[2 + i] = uint8_t(m >> (56 - 8 * i));
  }
  out.insert(out.end(), b, b + 10);
}
double GetExtended(const uint8_t* b) {
  const int e = ((b[0] & 0x7F) << 8) | b[1];
  uint64_t m = 0;
  for (int i = 0; i < 8; ++i) m = (m << 8) | b[2 + i];
  if (e == 0 && m == 0) return 0;
  // The mantissa is taken as a 64-bit integer, so its 63 fraction bits come off the exponent too:
  // 40 0E BB 80 gives 0xBB80 * 2^48 scaled by 2^(16398 - 16383 - 63) = 2^-48, which is 48000.
  const double v = std::ldexp(double(m), e - 16383 - 63);
  return (b[0] & 0x80) != 0 ? -v : v;
}

// A component's length: 2.x's, or a 1.x clip's.
const char* ClipLengthName(OmfFile* file) { return Is2x(file) ? "OMFI:CPNT:Length" : "OMFI:CLIP:Length"; }

// A 1.x track kind: 0 none, 1 picture, 2 sound, 3 timecode.
omfErr_t WriteTrackKind(OmfFile* file, omfObject_t object, int16_t kind) {
  uint8_t bytes[2];
  // omfsWriteRaw gets finished bytes, so the value is first laid out by omfsFormatValue for this
  // file.
  omfsFormatValue(file, bytes, 2, &kind);
  return omfsWriteRaw(file, object, "OMFI:CPNT:TrackKind", "omfi:TrackType", bytes, 2);
}

omfErr_t NewMobId(OmfFile* file, omfObject_t mob) {
  omfUID_t id;
  if (const omfErr_t s = omfiMobIDNew(file, &id); s != OM_ERR_NONE) return s;
  return omfiMobSetIdentity(file, mob, id);
}

// The data-kind definition object of `kind`, made once per file.
omfErr_t DataKind(OmfFile* file, const char* kind, omfObject_t* ddef) {
  // Looks for an existing definition first, so tracks of one kind share one object. This walks
  // every object of the file, and it runs once for each 2.x sound track added.
  for (const omfObject_t id : omfsAllObjects(file)) {
    char text[64];
    if (omfiIsA(file, id, "DDEF") && omfsReadString(file, id, "OMFI:DDEF:DataKindID", text, sizeof(text)) == OM_ERR_NONE &&
        std::strcmp(text, kind) == 0) {
      *ddef = id;
      return OM_ERR_NONE;
    }
  }
  if (const omfErr_t s = omfsObjectNew(file, "DDEF", ddef); s != OM_ERR_NONE) return s;
  // The length includes the terminating zero.
  return omfsWriteRaw(file, *ddef, "OMFI:DDEF:DataKindID", "omfi:UniqueName", kind, std::strlen(kind) + 1);
}

// A sound track of `mob` holding one source clip of `length` onto `source` (or the
// null mob), numbered `trackID`; its clip is returned so that the length can be set
// when the media close.
omfErr_t AddSoundTrack(OmfFile* file, omfObject_t mob, int32_t trackID, omfRational_t rate, const omfUID_t& source,
                       int32_t sourceTrack, omfObject_t* clip) {
  // From here on `s` carries the first error: each later step runs only while it is OM_ERR_NONE,
  // so the function falls through to its return with that error.
  omfErr_t s = omfsObjectNew(file, "SCLP", clip);
  uint8_t id[12];
  const uint32_t words[3] = {uint32_t(source.prefix), source.major, source.minor};
  // The id is formatted as three separate 4-byte words and not as one block, because a byte order
  // applies within each word.
  for (int w = 0; w < 3 && s == OM_ERR_NONE; ++w) s = omfsFormatValue(file, id + 4 * w, 4, &words[w]);
  if (s == OM_ERR_NONE) s = omfsWriteRaw(file, *clip, "OMFI:SCLP:SourceID", kOmfTypeUID, id, 12);
  // The length is 0 until omfmMediaClose writes the frame count through the returned clip.
  if (s == OM_ERR_NONE) s = omfsWriteLength(file, *clip, ClipLengthName(file), 0, false);
  // In 2.x the mob lists a slot; the slot holds the clip and the edit rate, and a track descriptor
  // attached to it holds the number. In 1.x a track object holds the number and the clip itself
  // carries the rate.
  if (Is2x(file)) {
    omfObject_t ddef = 0, slot = 0, desc = 0;
    if (s == OM_ERR_NONE) s = DataKind(file, kOmfDataKindSound, &ddef);
    if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, *clip, "OMFI:CPNT:DataKind", ddef);
    if (s == OM_ERR_NONE) s = omfsWriteInt32As(file, *clip, "OMFI:SCLP:SourceTrackID", "omfi:UInt32", sourceTrack);
    if (s == OM_ERR_NONE) s = omfsWriteLength(file, *clip, "OMFI:SCLP:StartTime", 0, true);
    if (s == OM_ERR_NONE) s = omfsObjectNew(file, "MSLT", &slot);
    if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, slot, "OMFI:MSLT:Segment", *clip);
    if (s == OM_ERR_NONE) s = omfsWriteRational(file, slot, "OMFI:MSLT:EditRate", rate);
    if (s == OM_ERR_NONE) s = omfsObjectNew(file, "TRKD", &desc);
    if (s == OM_ERR_NONE) s = omfsWriteInt32As(file, desc, "OMFI:TRKD:TrackID", "omfi:UInt32", trackID);
    if (s == OM_ERR_NONE) s = omfsWriteLength(file, desc, "OMFI:TRKD:Origin", 0, true);
    if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, slot, "OMFI:MSLT:TrackDesc", desc);
    if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, mob, kOmfMobSlots, slot);
    return s;
  }
  omfObject_t track = 0;
  if (s == OM_ERR_NONE) s = WriteTrackKind(file, *clip, 2);
  if (s == OM_ERR_NONE) s = omfsWriteRational(file, *clip, "OMFI:CPNT:EditRate", rate);
  if (s == OM_ERR_NONE) s = omfsWriteInt16(file, *clip, "OMFI:SCLP:SourceTrack", int16_t(sourceTrack));
  if (s == OM_ERR_NONE) s = omfsWriteLength(file, *clip, "OMFI:SCLP:SourcePosition", 0, true);
  if (s == OM_ERR_NONE) s = omfsObjectNew(file, "TRAK", &track);
  if (s == OM_ERR_NONE) s = omfsWriteInt16(file, track, "OMFI:TRAK:LabelNumber", int16_t(trackID));
  if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, track, "OMFI:TRAK:TrackComponent", *clip);
  if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, mob, "OMFI:TRKG:Tracks", track);
  // A 1.x mob is a track group of the tracks' rate and kind.
  if (s == OM_ERR_NONE && !omfsIsPropPresent(file, mob, "OMFI:CPNT:EditRate", nullptr)) {
    // The first track sets the rate of the mob; later tracks find the property present and leave
    // it alone.
    s = omfsWriteRational(file, mob, "OMFI:CPNT:EditRate", rate);
  }
  if (s == OM_ERR_NONE && !omfsIsPropPresent(file, mob, "OMFI:CPNT:TrackKind", nullptr)) s = WriteTrackKind(file, mob, 0);
  return s;
}

// A mob of `cls2x` (1.x: a MOBJ), listed in the head: every mob of 2.x in its mob
// list; in 1.x in the object spine and, by its id, in the index of source mobs (file
// mobs) or of composition and master mobs.
omfErr_t NewMob(OmfFile* file, const char* cls2x, const char* name, omfObject_t* mob) {
  const bool v2 = Is2x(file);
  // In 1.x the class is the same for each kind of mob, so `cls2x` must still be passed correctly:
  // it picks the head index below.
  omfErr_t s = omfsObjectNew(file, v2 ? cls2x : "MOBJ", mob);
  if (s == OM_ERR_NONE) s = NewMobId(file, *mob);
  if (s == OM_ERR_NONE && name != nullptr) s = omfsWriteString(file, *mob, v2 ? kOmfMobName : kOmf1Name, name);
  // 1.x gets the modification time alone; 2.x gets a creation time here and the modification time
  // next.
  if (s == OM_ERR_NONE) s = omfsWriteTimeStamp(file, *mob, v2 ? kOmfMobCreationTime : kOmfMobLastModified, omfsGetDateTime());
  if (s == OM_ERR_NONE && v2) s = omfsWriteTimeStamp(file, *mob, kOmfMobLastModified, omfsGetDateTime());
  if (s == OM_ERR_NONE && !v2) s = omfsWriteInt32(file, *mob, kOmf1StartPosition, 0);
  omfObject_t head = 0;
  if (s == OM_ERR_NONE) s = omfsGetHeadObject(file, &head);
  if (v2) {
    if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, head, kOmfHeadMobs, *mob);
  } else {
    if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, head, kOmf1ObjectSpine, *mob);
    const bool source = std::strcmp(cls2x, "SMOB") == 0;
    if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, head, source ? kOmf1HeadSourceMobs : kOmf1HeadCompositionMobs, *mob);
  }
  return s;
}

}  // namespace

// State of one open sound, either being written or being read, as `writing` says. The caller owns
// it through a plain pointer and gives it back with omfmMediaClose. The file is borrowed and must
// stay open while the media are in use.
class OmfMedia {
 public:
  OmfFile* file = nullptr;
  // Decides which calls accept the media: reserving and writing need it true, seeking and reading
  // need it false.
  bool writing = false;
  bool aifc = false;
  bool bigEndian = false;      // the samples' order in the data
  bool signed8 = false;        // 8-bit samples stored signed (AIFF)
  omfRational_t rate;
  int32_t bits = 16;
  int32_t channels = 1;
  omfObject_t data = 0;        // the media data object
  // Name of the property of `data` that holds header and samples together. It points to a string
  // literal, so nothing frees it.
  const char* property = nullptr;
  uint64_t dataOffset = 0;     // first sample's offset in the data value
  // When reading, the sample bytes the header and the value allow; when writing, the bytes written
  // so far, so that dataOffset + dataBytes is where the next sample goes.
  uint64_t dataBytes = 0;
  // Whole frames, a frame being one sample of each channel.
  int64_t frames = 0;
  int64_t next = 0;            // next frame to read (from 0)
  // Writing.
  omfObject_t descriptor = 0;
  // The clips on the file mob and master mob, kept so that omfmMediaClose can set their lengths;
  // masterClip stays 0 without a master mob.
  omfObject_t fileClip = 0;
  omfObject_t masterClip = 0;
  omfObject_t fileMob = 0;
  omfObject_t masterMob = 0;
  // Zero means that writes append to the data value; otherwise they overwrite inside the reserved
  // room.
  uint64_t reserved = 0;       // sample bytes set aside (omfmAudioMediaReserve)

  // Used as a divisor when parsing and reading, so channels and bits must have been checked first.
  int32_t FrameBytes() const { return channels * (bits / 8); }
  std::vector<uint8_t> Header(uint64_t sampleBytes) const;
  omfErr_t ParseHeader(uint64_t valueLength);
};

// Builds everything that precedes the first sample. The result is 44 bytes for WAVE and 86 for
// AIFC whatever `sampleBytes` is; omfmMediaClose relies on this to overwrite the first header in
// place without touching the samples.
std::vector<uint8_t> OmfMedia::Header(uint64_t sampleBytes) const {
  std::vector<uint8_t> h;
  const uint32_t frameBytes = uint32_t(FrameBytes());
  // WAVE stores whole hertz, so a fraction is dropped: 48000000/1001 becomes 47952. The AIFC
  // branch writes the undivided quotient, about 47952.05.
  const uint32_t hz = rate.denominator > 0 ? uint32_t(rate.numerator / rate.denominator) : 0;
  if (!aifc) {
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    // 36 is what follows this field before the samples: 4 for the form type, 24 for the format
    // chunk and 8 for the data chunk's head. One second of 48000 Hz 16-bit stereo is 192000 bytes,
    // so the field holds 192036.
    PutLE(h, 36 + sampleBytes, 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(h, 16, 4);
    PutLE(h, 1, 2);
    PutLE(h, uint32_t(channels), 2);
    PutLE(h, hz, 4);
    PutLE(h, uint64_t(hz) * frameBytes, 4);
    PutLE(h, frameBytes, 2);
    PutLE(h, uint32_t(bits), 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    PutLE(h, sampleBytes, 4);
    return h;
  }
  static const char kName[] = "not compressed";  // 14 characters: with its count byte, even
  // The 18 fixed bytes, the 4-byte compression type, the count byte, 14 characters and a zero pad
  // make 38, an even size, so the next chunk follows directly.
  const uint32_t commSize = 18 + 4 + 1 + 14 + 1;
  h.insert(h.end(), {'F', 'O', 'R', 'M'});
  // Counts the form type, the 12-byte version chunk, the format chunk with its 8-byte head, and
  // the 16 bytes that open the sound chunk.
  PutBE(h, 4 + 12 + 8 + commSize + 16 + sampleBytes, 4);
  h.insert(h.end(), {'A', 'I', 'F', 'C', 'F', 'V', 'E', 'R'});
  PutBE(h, 4, 4);
  PutBE(h, 0xA2805140u, 4);
  h.insert(h.end(), {'C', 'O', 'M', 'M'});
  PutBE(h, commSize, 4);
  PutBE(h, uint32_t(channels), 2);
  PutBE(h, frameBytes != 0 ? sampleBytes / frameBytes : 0, 4);
  PutBE(h, uint32_t(bits), 2);
  PutExtended(h, rate.denominator > 0 ? double(rate.numerator) / rate.denominator : 0);
  h.insert(h.end(), {'N', 'O', 'N', 'E'});
  h.push_back(14);
  h.insert(h.end(), kName, kName + 14);
  h.push_back(0);
  h.insert(h.end(), {'S', 'S', 'N', 'D'});
  // The chunk size includes the offset and block size fields, both zero, that stand between the
  // head and the samples.
  PutBE(h, 8 + sampleBytes, 4);
  PutBE(h, 0, 4);
  PutBE(h, 0, 4);
  return h;
}

// The header for a run of `frames` without any file behind it. A temporary OmfMedia supplies the
// fields that Header reads; a channel count below 1 is taken as 1 and a negative frame count as 0.
std::vector<uint8_t> omfmSoundHeader(bool aifc, omfRational_t rate, int32_t bits, int32_t channels, int64_t frames) {
  OmfMedia m;
  m.aifc = aifc;
  m.rate = rate;
  m.bits = bits;
  m.channels = std::max(1, channels);
  return m.Header(uint64_t(std::max<int64_t>(frames, 0)) * uint64_t(m.FrameBytes()));
}

// Walks the chunks of the data value and fills in format, sample run and frame count. The bytes
// decide between WAVE and AIFF, not the class of the object. Anything unsupported or cut short in
// a needed field ends in OM_ERR_MEDIA_NOT_FOUND, possibly with some members already changed, so
// the media must then be dropped, as omfmMediaOpen does.
omfErr_t OmfMedia::ParseHeader(uint64_t valueLength) {
  // Succeeds only when all `n` bytes arrive, so a short read counts as a failure and no
  // half-filled buffer is interpreted.
  auto read = [&](uint64_t at, void* out, uint64_t n) {
    uint64_t got = 0;
    return omfsReadDataValue(file, data, property, at, out, n, &got) == OM_ERR_NONE && got == n;
  };
  uint8_t form[12];
  if (!read(0, form, 12)) return OM_ERR_MEDIA_NOT_FOUND;
  const bool riff = std::memcmp(form, "RIFF", 4) == 0 && std::memcmp(form + 8, "WAVE", 4) == 0;
  const bool aiff = std::memcmp(form, "FORM", 4) == 0 &&
                    (std::memcmp(form + 8, "AIFC", 4) == 0 || std::memcmp(form + 8, "AIFF", 4) == 0);
  if (!riff && !aiff) return OM_ERR_MEDIA_NOT_FOUND;
  const bool isAifc = aiff && std::memcmp(form + 8, "AIFC", 4) == 0;
  // Two flags, because the format may come after the samples; the walk goes on until both are
  // found.
  bool haveFormat = false, haveData = false;
  uint64_t at = 12;
  for (int chunk = 0; chunk < kMaxChunks && at + 8 <= valueLength; ++chunk) {
    uint8_t head[8];
    if (!read(at, head, 8)) return OM_ERR_MEDIA_NOT_FOUND;
    const uint64_t size = riff ? GetLE(head + 4, 4) : GetBE(head + 4, 4);
    const uint64_t body = at + 8;
    // Cannot wrap: the loop condition guarantees that `body` is at most `valueLength`.
    const uint64_t available = valueLength - body;
    if (riff && std::memcmp(head, "fmt ", 4) == 0) {
      uint8_t f[16];
      if (size < 16 || !read(body, f, 16)) return OM_ERR_MEDIA_NOT_FOUND;
      const uint32_t tag = GetLE(f, 2);
      if (tag != 1 && tag != 0xFFFE) return OM_ERR_MEDIA_NOT_FOUND;
      channels = int32_t(GetLE(f + 2, 2));
      rate = omfRational_t{int32_t(GetLE(f + 4, 4)), 1};
      bits = int32_t(GetLE(f + 14, 2));
      haveFormat = true;
    } else if (aiff && std::memcmp(head, "COMM", 4) == 0) {
      uint8_t c[22];
      // Plain AIFF has 18 bytes here and AIFC at least 22; the last four, the compression type,
      // are looked at only after the size test below.
      if (size < 18 || !read(body, c, std::min<uint64_t>(size, 22))) return OM_ERR_MEDIA_NOT_FOUND;
      channels = int32_t(GetBE(c, 2));
      // The frame count stored at offset 2 is passed over: frames are worked out from the sample
      // bytes at the end.
      bits = int32_t(GetBE(c + 6, 2));
      const double hz = GetExtended(c + 8);
      // Written as a negated range so that a NaN fails too, and tested before lround so that the
      // result fits 32 bits.
      if (!(hz >= 1 && hz <= 10e6)) return OM_ERR_MEDIA_NOT_FOUND;
      rate = omfRational_t{int32_t(std::lround(hz)), 1};
      // AIFF samples are big-endian and signed at 8 bits; the `sowt` type below turns the byte
      // order back to little-endian.
      bigEndian = true;
      signed8 = true;
      if (isAifc) {
        if (size < 22) return OM_ERR_MEDIA_NOT_FOUND;
        if (std::memcmp(c + 18, "sowt", 4) == 0) bigEndian = false;
        else if (std::memcmp(c + 18, "NONE", 4) != 0 && std::memcmp(c + 18, "twos", 4) != 0) return OM_ERR_MEDIA_NOT_FOUND;
      }
      haveFormat = true;
    } else if ((riff && std::memcmp(head, "data", 4) == 0) || (aiff && std::memcmp(head, "SSND", 4) == 0)) {
      // A size that runs past the end of the value is cut to what is there, so truncated data
      // still yields the frames it has.
      uint64_t start = body, bytes = std::min(size, available);
      if (aiff) {
        uint8_t s[8];
        if (bytes < 8 || !read(body, s, 8)) return OM_ERR_MEDIA_NOT_FOUND;
        const uint64_t skip = GetBE(s, 4);
        // Compared with `bytes - 8`, which the test above keeps from wrapping. For a chunk of 1008
        // bytes with offset 0, 1000 sample bytes start 8 bytes into the body.
        if (skip > bytes - 8) return OM_ERR_MEDIA_NOT_FOUND;
        start = body + 8 + skip;
        bytes -= 8 + skip;
      }
      dataOffset = start;
      dataBytes = bytes;
      haveData = true;
    }
    if (haveFormat && haveData) break;
    // A chunk that claims more than the rest of the value has no successor to step to.
    if (size > available) break;
    // Chunks start on even offsets, so an odd size is followed by a pad byte that the size does
    // not count: a 5-byte chunk advances by 8 + 5 + 1 = 14 in all.
    at = body + size + (size & 1);
  }
  if (!haveFormat || !haveData) return OM_ERR_MEDIA_NOT_FOUND;
  // Must come before the division below, since it rules out a frame of zero bytes.
  if (channels < 1 || channels > kMaxChannels || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    return OM_ERR_MEDIA_NOT_FOUND;
  }
  // A partial frame at the end is dropped: 10 bytes of 4-byte frames give 2 frames.
  frames = int64_t(dataBytes / uint64_t(FrameBytes()));
  return OM_ERR_NONE;
}

// Makes a file mob with an empty descriptor whose class, AIFD or WAVD, is what
// omfmAudioMediaCreate later reads to choose the format. An unknown codec name is refused before
// anything is added to the file, and the output stays 0 on failure.
omfErr_t omfmFileMobNew(OmfFile* file, const char* name, omfRational_t editRate, const char* codec,
                        omfObject_t* fileMob) {
  if (fileMob == nullptr || codec == nullptr) return OM_ERR_NULLOBJECT;
  *fileMob = 0;
  const std::string c = codec;
  const bool aifc = c == "AIFC" || c == "AIFC Codec";
  if (!aifc && c != "WAVE" && c != "WAVE Codec") return OM_ERR_MEDIA_NOT_FOUND;
  omfObject_t mob = 0, descriptor = 0;
  omfErr_t s = NewMob(file, "SMOB", name, &mob);
  if (s == OM_ERR_NONE) s = omfsObjectNew(file, aifc ? "AIFD" : "WAVD", &descriptor);
  if (s == OM_ERR_NONE) s = omfsWriteRational(file, descriptor, "OMFI:MDFL:SampleRate", editRate);
  if (s == OM_ERR_NONE) s = omfsWriteLength(file, descriptor, "OMFI:MDFL:Length", 0, false);
  // Media in this file unless locators are added (the export says which).
  const uint8_t inFile = 1;
  if (s == OM_ERR_NONE) s = omfsWriteRaw(file, descriptor, "OMFI:MDFL:IsOMFI", kOmfTypeBoolean, &inFile, 1);
  if (s == OM_ERR_NONE) s = omfsWriteString(file, descriptor, "OMFI:MDES:KitCodecID", aifc ? "AIFC" : "WAVE");
  if (s == OM_ERR_NONE) s = omfsWriteString(file, descriptor, "OMFI:MDES:KitCodecDesc", aifc ? "AIFC Codec" : "WAVE Codec");
  if (Is2x(file)) {
    if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, mob, "OMFI:SMOB:MediaDescription", descriptor);
  } else {
    // 1.x: the mob of physical media refers to its descriptor, which says its kind.
    if (s == OM_ERR_NONE) s = omfsWriteInt32As(file, mob, kOmf1UsageCode, kOmfTypeUsageCode, 0);
    if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, mob, kOmf1PhysicalMedia, descriptor);
    const int16_t fileKind = 1;
    uint8_t bytes[2];
    omfsFormatValue(file, bytes, 2, &fileKind);
    if (s == OM_ERR_NONE) s = omfsWriteRaw(file, descriptor, "OMFI:MDES:MobKind", "omfi:PhysicalMobType", bytes, 2);
  }
  if (s == OM_ERR_NONE) *fileMob = mob;
  return s;
}

omfErr_t omfmMasterMobNew(OmfFile* file, const char* name, bool primary, omfObject_t* masterMob) {
  if (masterMob == nullptr) return OM_ERR_NULLOBJECT;
  *masterMob = 0;
  omfObject_t mob = 0;
  omfErr_t s = NewMob(file, "MMOB", name, &mob);
  // A 1.x master mob has no class of its own, so the usage code marks it. The `primary` request
  // has no effect in 1.x.
  if (s == OM_ERR_NONE && !Is2x(file)) {
    s = omfsWriteInt32As(file, mob, kOmf1UsageCode, kOmfTypeUsageCode, kUsageMasterMob);
  }
  if (s == OM_ERR_NONE && primary && Is2x(file)) s = omfiMobSetPrimary(file, mob, true);
  if (s == OM_ERR_NONE) *masterMob = mob;
  return s;
}

// Prepares a file mob for writing: data object, first header, and tracks on both mobs. Pass 0 as
// `masterMob` to leave out the master track. The sample rate given here replaces the rate set by
// omfmFileMobNew, and `*media` is set only on full success.
omfErr_t omfmAudioMediaCreate(OmfFile* file, omfObject_t masterMob, int32_t masterTrack, omfObject_t fileMob,
                              omfRational_t sampleRate, bool /*compressEnable*/, int32_t sampleSize, int32_t channels,
                              OmfMedia** media) {
  if (media == nullptr) return OM_ERR_NULLOBJECT;
  *media = nullptr;
  if (sampleSize != 8 && sampleSize != 16 && sampleSize != 24 && sampleSize != 32) return OM_ERR_BAD_VALUE;
  if (channels < 1 || channels > kMaxChannels || sampleRate.numerator <= 0 || sampleRate.denominator <= 0) {
    return OM_ERR_BAD_VALUE;
  }
  omfObject_t descriptor = 0;
  if (const omfErr_t s = omfmMobGetMediaDescription(file, fileMob, &descriptor); s != OM_ERR_NONE) return s;
  const bool aifc = omfiIsA(file, descriptor, "AIFD");
  if (!aifc && !omfiIsA(file, descriptor, "WAVD")) return OM_ERR_MEDIA_NOT_FOUND;
  omfUID_t fileId;
  if (const omfErr_t s = omfiMobGetMobID(file, fileMob, &fileId); s != OM_ERR_NONE) return s;
  std::unique_ptr<OmfMedia> m(new (std::nothrow) OmfMedia());
  if (!m) return OM_ERR_TOO_LARGE;
  m->file = file;
  m->writing = true;
  m->aifc = aifc;
  m->bigEndian = aifc;
  m->rate = sampleRate;
  m->bits = sampleSize;
  m->channels = channels;
  m->descriptor = descriptor;
  // 2.x names the data by its class, 1.x by the WAVE or AIFC class itself.
  const bool v2 = Is2x(file);
  // These names must match the ones omfmMediaOpen looks up, or the data will not be found again.
  m->property = v2 ? (aifc ? "OMFI:AIFC:AudioData" : "OMFI:WAVE:AudioData") : (aifc ? "OMFI:AIFC:Data" : "OMFI:WAVE:Data");
  omfErr_t s = omfsWriteRational(file, descriptor, "OMFI:MDFL:SampleRate", sampleRate);
  if (s == OM_ERR_NONE) s = omfsObjectNew(file, aifc ? "AIFC" : "WAVE", &m->data);
  if (s == OM_ERR_NONE) {
    std::vector<uint8_t> id;
    // Copied as raw bytes, already in the file's layout, because omfmMediaOpen matches data to mob
    // by comparing the raw ids.
    s = omfsReadRaw(file, fileMob, kOmfMobId, nullptr, &id);
    const char* idName = v2 ? "OMFI:MDAT:MobID" : aifc ? "OMFI:AIFC:MobID" : "OMFI:WAVE:MobID";
    if (s == OM_ERR_NONE) s = omfsWriteRaw(file, m->data, idName, kOmfTypeUID, id.data(), id.size());
  }
  // Holds the place at the start of the value, with sizes of 0, until the sample count is known;
  // samples are appended behind it.
  const std::vector<uint8_t> header = m->Header(0);
  if (s == OM_ERR_NONE) s = omfsWriteDataValue(file, m->data, m->property, header.data(), header.size());
  m->dataOffset = header.size();
  omfObject_t head = 0;
  if (s == OM_ERR_NONE) s = omfsGetHeadObject(file, &head);
  if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, head, v2 ? kOmfHeadMediaData : kOmf1HeadMediaData, m->data);
  if (s == OM_ERR_NONE && !v2) s = omfsAppendObjRefArray(file, head, kOmf1ObjectSpine, m->data);
  m->fileMob = fileMob;
  m->masterMob = masterMob;
  // The file mob's track points at the null mob, which ends the source chain. It is number 1, and
  // the master clip below names that same number as its source track.
  if (s == OM_ERR_NONE) s = AddSoundTrack(file, fileMob, 1, sampleRate, omfUID_t{}, 0, &m->fileClip);
  if (s == OM_ERR_NONE && masterMob != 0) {
    s = AddSoundTrack(file, masterMob, masterTrack, sampleRate, fileId, 1, &m->masterClip);
  }
  if (s != OM_ERR_NONE) return s;
  *media = m.release();
  return OM_ERR_NONE;
}

// Optional, and allowed once, before the first sample: afterwards omfmWriteRawData overwrites the
// room instead of growing the value. The room must then be filled exactly, or omfmMediaClose
// reports OM_ERR_BAD_VALUE.
omfErr_t omfmAudioMediaReserve(OmfMedia* media, int64_t frames) {
  if (media == nullptr || !media->writing) return OM_ERR_NULLOBJECT;
  if (frames < 0 || media->dataBytes != 0 || media->reserved != 0) return OM_ERR_BAD_VALUE;
  // Unsigned, so a huge count wraps harmlessly and is then refused by the frame limit; within that
  // limit the product is at most 0xFFFFFFFF * 256 and exact.
  const uint64_t bytes = uint64_t(frames) * uint64_t(media->FrameBytes());
  // RIFF and AIFF sizes are 32-bit.
  if (frames > int64_t(0xFFFFFFFFu) || bytes > 0xFFFFFFFFull - 64) return OM_ERR_TOO_LARGE;
  if (bytes == 0) return OM_ERR_NONE;
  // An odd run takes its pad byte inside the room.
  const omfErr_t s = omfsReserveDataValue(media->file, media->data, media->property, bytes + (bytes & 1));
  // Holds the sample bytes without the pad, so that filling it exactly means every promised frame
  // was written.
  if (s == OM_ERR_NONE) media->reserved = bytes;
  return s;
}

// Adds `samples` frames, each with one sample per channel, at the end of the run. The bytes are
// stored as given, so the caller supplies the order that omfmIsBigEndian reports, and signed 8-bit
// samples for AIFC, which is what reading back expects.
omfErr_t omfmWriteRawData(OmfMedia* media, int32_t samples, const void* buffer, int32_t bufferSize) {
  if (media == nullptr || !media->writing) return OM_ERR_NULLOBJECT;
  if (samples < 0 || bufferSize < 0 || (samples > 0 && buffer == nullptr)) return OM_ERR_BAD_VALUE;
  const uint64_t bytes = uint64_t(samples) * uint64_t(media->FrameBytes());
  // The buffer must hold all the frames: 100 frames of 16-bit stereo need 400 bytes. Nothing is
  // written otherwise.
  if (bytes > uint64_t(bufferSize)) return OM_ERR_BAD_VALUE;
  if (bytes == 0) return OM_ERR_NONE;
  if (media->reserved != 0) {
    // The subtraction cannot wrap, because this test keeps dataBytes from ever exceeding the
    // reserved size.
    if (bytes > media->reserved - media->dataBytes) return OM_ERR_BAD_VALUE;
    if (const omfErr_t s = omfsOverwriteDataValue(media->file, media->data, media->property,
                                                  media->dataOffset + media->dataBytes, buffer, bytes);
        s != OM_ERR_NONE) {
      return s;
    }
  } else if (const omfErr_t s = omfsWriteDataValue(media->file, media->data, media->property, buffer, bytes);
             s != OM_ERR_NONE) {
    return s;
  }
  // Counted only after the write succeeded, so a failed call leaves the position where it was.
  media->dataBytes += bytes;
  media->frames += samples;
  return OM_ERR_NONE;
}

// Ends either use of the media and frees them on every path, also when an error is returned, so
// the pointer must not be used again. For written media this is the step that puts the true sizes
// into the header, the descriptor, the clips and, in 1.x, the mobs.
omfErr_t omfmMediaClose(OmfMedia* media) {
  if (media == nullptr) return OM_ERR_NULLOBJECT;
  std::unique_ptr<OmfMedia> owned(media);
  if (!media->writing) return OM_ERR_NONE;
  OmfFile* file = media->file;
  // RIFF and AIFF sizes are 32-bit; an odd sample run takes a pad byte.
  if (media->dataBytes > 0xFFFFFFFFull - 64) return OM_ERR_TOO_LARGE;
  omfErr_t s = OM_ERR_NONE;
  // Room set aside and not filled would leave bytes of no sample inside the data.
  const bool unfilled = media->reserved != 0 && media->dataBytes != media->reserved;
  // The pad is left out of dataBytes, so the sizes and frame count do not include it. With
  // unfilled room it is skipped, since more reserved bytes follow the samples anyway.
  if ((media->dataBytes & 1) != 0 && !unfilled) {
    const uint8_t pad = 0;
    s = media->reserved != 0
            ? omfsOverwriteDataValue(file, media->data, media->property, media->dataOffset + media->dataBytes, &pad, 1)
            : omfsWriteDataValue(file, media->data, media->property, &pad, 1);
  }
  const std::vector<uint8_t> header = media->Header(media->dataBytes);
  // Replaces the first header byte for byte; both have the same length, so the samples stay where
  // they are.
  if (s == OM_ERR_NONE) s = omfsOverwriteDataValue(file, media->data, media->property, 0, header.data(), header.size());
  if (s == OM_ERR_NONE) {
    // The descriptor keeps a copy of the finished header, so it must be written after the sizes
    // are known.
    s = omfsWriteRaw(file, media->descriptor, media->aifc ? "OMFI:AIFD:Summary" : "OMFI:WAVD:Summary",
                     "omfi:DataValue", header.data(), header.size());
  }
  if (s == OM_ERR_NONE) s = omfsWriteLength(file, media->descriptor, "OMFI:MDFL:Length", media->frames, false);
  if (s == OM_ERR_NONE) s = omfsWriteLength(file, media->fileClip, ClipLengthName(file), media->frames, false);
  if (s == OM_ERR_NONE && media->masterClip != 0) {
    s = omfsWriteLength(file, media->masterClip, ClipLengthName(file), media->frames, false);
  }
  // A 1.x mob is a track group as long as its tracks.
  for (const omfObject_t mob : {media->fileMob, media->masterMob}) {
    if (s != OM_ERR_NONE || mob == 0 || Is2x(file)) continue;
    // Keeps the longest track: a mob already 500 long stays 500 when 300 frames are closed on it.
    int64_t longest = 0;
    omfsReadInteger(file, mob, "OMFI:TRKG:GroupLength", &longest);
    s = omfsWriteLength(file, mob, "OMFI:TRKG:GroupLength", std::max(longest, media->frames), false);
  }
  // An unfilled reservation is reported last, after header and lengths have been written for the
  // frames that did arrive.
  return s == OM_ERR_NONE && unfilled ? OM_ERR_BAD_VALUE : s;
}

// Opens the sound behind a mob for reading. A file mob is used directly, and `trackID` then plays
// no part; from any other kind the source chain of that track is followed to a file mob. The
// caller closes the result with omfmMediaClose.
omfErr_t omfmMediaOpen(OmfFile* file, omfObject_t mob, int32_t trackID, OmfMedia** media) {
  if (media == nullptr) return OM_ERR_NULLOBJECT;
  *media = nullptr;
  omfMobKind_t kind = kUnknownMob;
  if (const omfErr_t s = omfiMobGetKind(file, mob, &kind); s != OM_ERR_NONE) return s;
  omfObject_t fileMob = mob;
  if (kind != kFileMob) {
    omfFindSourceInfo_t info;
    if (omfiMobSearchSource(file, mob, trackID, 0, kFileMob, nullptr, &info) != OM_ERR_NONE) return OM_ERR_MEDIA_NOT_FOUND;
    fileMob = info.mob;
  }
  std::vector<uint8_t> id;
  if (omfsReadRaw(file, fileMob, kOmfMobId, nullptr, &id) != OM_ERR_NONE || id.size() != 12) return OM_ERR_MEDIA_NOT_FOUND;
  std::unique_ptr<OmfMedia> m(new (std::nothrow) OmfMedia());
  if (!m) return OM_ERR_TOO_LARGE;
  m->file = file;
  for (const omfObject_t object : omfsAllObjects(file)) {
    const bool wave = omfiIsA(file, object, "WAVE");
    if (!wave && !omfiIsA(file, object, "AIFC")) continue;
    // OMF 2.x names the file mob and the data by the media data class; 1.x by the
    // WAVE or AIFC class itself. Older writers named 2.x data as 1.x.
    std::vector<uint8_t> dataId;
    const bool v2 = Is2x(file);
    const char* idName = v2 ? "OMFI:MDAT:MobID" : wave ? "OMFI:WAVE:MobID" : "OMFI:AIFC:MobID";
    // The first data object whose raw id equals the mob's wins; objects with no readable id are
    // passed over.
    if (omfsReadRaw(file, object, idName, nullptr, &dataId) != OM_ERR_NONE || dataId != id) continue;
    m->data = object;
    m->aifc = !wave;
    m->property = v2 ? (wave ? "OMFI:WAVE:AudioData" : "OMFI:AIFC:AudioData") : (wave ? "OMFI:WAVE:Data" : "OMFI:AIFC:Data");
    uint64_t probe = 0;
    if (omfsLengthDataValue(file, object, m->property, &probe) != OM_ERR_NONE) {
      m->property = wave ? "OMFI:WAVE:Data" : "OMFI:AIFC:Data";
    }
    break;
  }
  if (m->data == 0) return OM_ERR_MEDIA_NOT_FOUND;
  uint64_t length = 0;
  if (omfsLengthDataValue(file, m->data, m->property, &length) != OM_ERR_NONE) return OM_ERR_MEDIA_NOT_FOUND;
  if (const omfErr_t s = m->ParseHeader(length); s != OM_ERR_NONE) return s;
  *media = m.release();
  return OM_ERR_NONE;
}

omfErr_t omfmGetSampleCount(OmfMedia* media, int64_t* frames) {
  if (media == nullptr || frames == nullptr) return OM_ERR_NULLOBJECT;
  *frames = media->frames;
  return OM_ERR_NONE;
}

omfErr_t omfmGetAudioInfo(OmfMedia* media, omfRational_t* sampleRate, int32_t* sampleSize, int32_t* channels) {
  if (media == nullptr) return OM_ERR_NULLOBJECT;
  if (sampleRate != nullptr) *sampleRate = media->rate;
  if (sampleSize != nullptr) *sampleSize = media->bits;
  if (channels != nullptr) *channels = media->channels;
  return OM_ERR_NONE;
}

// Frames count from 1 here and from 0 in `next`. One past the last frame is accepted and makes the
// next read report OM_ERR_NO_MORE_OBJECTS; for empty media that is frame 1.
omfErr_t omfmGotoFrameNumber(OmfMedia* media, int64_t frame) {
  if (media == nullptr || media->writing) return OM_ERR_NULLOBJECT;
  if (frame < 1 || frame > media->frames + 1) return OM_ERR_BAD_VALUE;
  media->next = frame - 1;
  return OM_ERR_NONE;
}

// Reads from the current position and moves it on, converting to little-endian samples with 8-bit
// ones unsigned. It may return fewer frames than asked, so callers loop on the count until
// OM_ERR_NO_MORE_OBJECTS.
omfErr_t omfmReadDataSamples(OmfMedia* media, int32_t samples, int32_t bufferSize, void* buffer, int32_t* framesRead,
                             int32_t* bytesRead) {
  if (framesRead != nullptr) *framesRead = 0;
  if (bytesRead != nullptr) *bytesRead = 0;
  if (media == nullptr || media->writing || buffer == nullptr) return OM_ERR_NULLOBJECT;
  if (samples < 0 || bufferSize < 0) return OM_ERR_BAD_VALUE;
  if (media->next >= media->frames) return OM_ERR_NO_MORE_OBJECTS;
  const int64_t frameBytes = media->FrameBytes();
  // The least of what was asked, what is left and what fits: 1000 asked, 400 left and a 1024-byte
  // buffer of 4-byte frames give 256.
  const int64_t n = std::min<int64_t>({int64_t(samples), media->frames - media->next, int64_t(bufferSize) / frameBytes});
  // Reached with frames still left, so either no samples were asked for or the buffer is smaller
  // than one frame.
  if (n <= 0) return OM_ERR_BAD_VALUE;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint64_t got = 0;
  const uint64_t at = media->dataOffset + uint64_t(media->next) * uint64_t(frameBytes);
  if (const omfErr_t s = omfsReadDataValue(media->file, media->data, media->property, at, out, uint64_t(n * frameBytes), &got);
      s != OM_ERR_NONE) {
    return s;
  }
  // A short read may end inside a frame; the partial one is not counted and is read again next
  // time.
  const int64_t frames = int64_t(got) / frameBytes;
  const int width = media->bits / 8;
  const int64_t count = frames * media->channels;
  if (media->bigEndian && width > 1) {
    // Reverses each sample on its own, which also handles 24 bits: 12 34 56 becomes 56 34 12.
    for (int64_t i = 0; i < count; ++i) std::reverse(out + i * width, out + (i + 1) * width);
  }
  if (media->signed8 && width == 1) {
    // Flipping the top bit turns signed into unsigned: silence 0x00 becomes 0x80, and -128 (0x80)
    // becomes 0x00.
    for (int64_t i = 0; i < count; ++i) out[i] = uint8_t(out[i] ^ 0x80);
  }
  media->next += frames;
  if (framesRead != nullptr) *framesRead = int32_t(frames);
  if (bytesRead != nullptr) *bytesRead = int32_t(frames * frameBytes);
  return frames > 0 ? OM_ERR_NONE : OM_ERR_NO_MORE_OBJECTS;
}

// Tells where the samples lie inside the data object, for callers that copy them without decoding.
// The bytes there are in stored order, and the length covers whole frames, without a pad byte. Any
// output may be null.
omfErr_t omfmGetDataRun(OmfMedia* media, omfObject_t* dataObject, const char** property, uint64_t* offset,
                        uint64_t* length) {
  if (media == nullptr) return OM_ERR_NULLOBJECT;
  if (dataObject != nullptr) *dataObject = media->data;
  if (property != nullptr) *property = media->property;
  if (offset != nullptr) *offset = media->dataOffset;
  if (length != nullptr) *length = uint64_t(media->frames) * uint64_t(media->FrameBytes());
  return OM_ERR_NONE;
}

bool omfmIsBigEndian(OmfMedia* media) { return media != nullptr && media->bigEndian; }

// Finds the track by number and counts its channels. OM_ERR_NONE with 0 channels means that the
// track is of another kind than `dataKind`, or that its sound could not be opened.
omfErr_t omfmGetNumChannels(OmfFile* file, omfObject_t mob, int32_t trackID, const char* dataKind, int16_t* channels) {
  if (channels == nullptr || dataKind == nullptr) return OM_ERR_NULLOBJECT;
  *channels = 0;
  omfMobKind_t kind = kUnknownMob;
  if (const omfErr_t s = omfiMobGetKind(file, mob, &kind); s != OM_ERR_NONE) return s;
  const int32_t n = omfiMobGetNumTracks(file, mob);
  omfObject_t segment = 0;
  for (int32_t i = 1; i <= n && segment == 0; ++i) {
    omfObject_t track = 0;
    int32_t id = 0;
    omfObject_t seg = 0;
    if (omfiMobGetNthTrack(file, mob, i, &track) == OM_ERR_NONE &&
        omfiTrackGetInfo(file, mob, track, nullptr, 0, nullptr, nullptr, &id, &seg) == OM_ERR_NONE && id == trackID) {
      segment = seg;
    }
  }
  if (segment == 0) return OM_ERR_TRACK_NOT_FOUND;
  std::string trackKind;
  if (const omfErr_t s = omfiComponentGetInfo(file, segment, &trackKind, nullptr); s != OM_ERR_NONE) return s;
  if (trackKind != dataKind) return OM_ERR_NONE;
  // Only a sound track of a file mob can hold interleaved channels in its media; any other
  // matching track counts as one.
  if (kind != kFileMob || trackKind != kOmfDataKindSound) {
    *channels = 1;
    return OM_ERR_NONE;
  }
  OmfMedia* media = nullptr;
  if (omfmMediaOpen(file, mob, trackID, &media) != OM_ERR_NONE) return OM_ERR_NONE;
  *channels = int16_t(media->channels);
  // The media were opened for reading, so closing just frees them and changes nothing in the file.
  omfmMediaClose(media);
  return OM_ERR_NONE;
}
