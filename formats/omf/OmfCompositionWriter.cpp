/*
 * Builds the object tree of an OMF export (mobs, tracks, sequences, clips, transitions, effects)
 * in the 2.x or the 1.x layout, as the file's revision asks. A sound track is opened with
 * omfcSimpleTrackNew, filled by the omfcSimpleAppend calls, which extend its sequence and a
 * running length in the OmfSimpleTrack, and ended by omfcSimpleTrackClose, which writes the length
 * and frees the handle. The omfm calls make tape and file mobs and link mobs by source clips that
 * carry mob ids, so the mob referred to has to exist first. A status is threaded through the
 * steps: after a failure the later writes are skipped, and nothing here removes objects already
 * made.
 */
#include "formats/omf/OmfCompositionWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "formats/omf/OmfMediaLayer.h"
#include "formats/omf/OmfMobAccess.h"
#include "formats/omf/OmfPropertyNames.h"
#include "formats/omf/OmfToolkitAdditions.h"

namespace {

// Chooses the layout for the code below: a revision other than kOmfRev2x takes the 1.x branches.
// The status of the query is ignored, so the preset 2.x stands if the query stores nothing.
bool CompositionWriterIs2x(OmfFile* file) {
  OmfRevision rev = kOmfRev2x;
  omfsFileGetRev(file, &rev);
  return rev == kOmfRev2x;
}

// The definition object of a data kind or an effect, made once per file.
omfErr_t CompositionWriterDefinition(OmfFile* file, const char* cls, const char* property, const char* id,
                                     omfObject_t* def) {
  // The file itself serves as the register of definitions: the scan matches class and id text, so
  // there is no cache to keep in step. CwNewComponent comes through here for each 2.x component,
  // and components of one data kind thus share one DDEF.
  for (const omfObject_t o : omfsAllObjects(file)) {
    // An id has to be shorter than 96 characters, or a later call cannot recognise the definition
    // made for it.
    char text[96];
    if (omfiIsA(file, o, cls) && omfsReadString(file, o, property, text, sizeof(text)) == OM_ERR_NONE &&
        std::strcmp(text, id) == 0) {
      *def = o;
      return OM_ERR_NONE;
    }
  }
  if (const omfErr_t s = omfsObjectNew(file, cls, def); s != OM_ERR_NONE) return s;
  // Data kinds and effects are named by unique names.
  omfErr_t s = omfsWriteRaw(file, *def, property, "omfi:UniqueName", id, std::strlen(id) + 1);
  // Effect definitions also need a readable name and description, data kinds do not. An effect id
  // without a name in this chain shows the id itself.
  if (s == OM_ERR_NONE && std::strcmp(cls, "EDEF") == 0) {
    const bool dissolve = std::strcmp(id, "omfi:effect:MonoAudioDissolve") == 0;
    const char* name = dissolve ? "Mono Audio Dissolve" : std::strcmp(id, "omfi:effect:MonoAudioGain") == 0 ? "Mono Audio Gain" : id;
    s = omfsWriteString(file, *def, "OMFI:EDEF:EffectName", name);
    if (s == OM_ERR_NONE) s = omfsWriteString(file, *def, "OMFI:EDEF:EffectDescription", name);
    const uint8_t timeWarp = 0;
    if (s == OM_ERR_NONE) s = omfsWriteRaw(file, *def, "OMFI:EDEF:IsTimeWarp", kOmfTypeBoolean, &timeWarp, 1);
  }
  return s;
}

// Where a 1.x component keeps its length: a clip's (source clips, fillers, timecode),
// a track group's (transitions, effects); a sequence's is the sum of its parts.
const char* CwLengthProperty(OmfFile* file, const char* cls) {
  if (CompositionWriterIs2x(file)) return "OMFI:CPNT:Length";
  // Null tells CwNewComponent to write no length for the sequence. In 1.x omfcSimpleTrackClose
  // raises the mob's group length instead.
  if (std::strcmp(cls, "SEQU") == 0) return nullptr;
  if (std::strcmp(cls, "SCLP") == 0 || std::strcmp(cls, "FILL") == 0 || std::strcmp(cls, "TCCP") == 0) {
    return "OMFI:CLIP:Length";
  }
  return "OMFI:TRKG:GroupLength";
}

omfErr_t CwWriteTrackKind(OmfFile* file, omfObject_t object, int16_t kind) {
  uint8_t bytes[2];
  omfsFormatValue(file, bytes, 2, &kind);
  return omfsWriteRaw(file, object, kOmf1TrackKind, "omfi:TrackType", bytes, 2);
}

// The position in the table is the 1.x kind number: picture gives 1, sound 2, timecode 3. A kind
// outside the table, such as "omfi:data:Rational", gives 0, the same as Null, so the order of the
// entries must not change.
int16_t CwTrackKindOf(const char* dataKind) {
  static const char* const kKinds[] = {"omfi:data:Null", "omfi:data:Picture", "omfi:data:Sound", "omfi:data:Timecode"};
  for (int16_t k = 0; k < 4; ++k) {
    if (std::strcmp(kKinds[k], dataKind) == 0) return k;
  }
  return 0;
}

// A component of `cls` with its kind, length and (1.x) edit rate.
omfErr_t CwNewComponent(OmfFile* file, const char* cls, const char* dataKind, int64_t length, omfRational_t rate,
                      omfObject_t* object) {
  omfErr_t s = omfsObjectNew(file, cls, object);
  const char* lengthProperty = CwLengthProperty(file, cls);
  if (s == OM_ERR_NONE && lengthProperty != nullptr) s = omfsWriteLength(file, *object, lengthProperty, length, false);
  // In 2.x the kind is a reference to a shared definition object, and `rate` goes unused here
  // because CwAddTrack writes it on the track's slot. In 1.x each component carries its own kind
  // number and rate.
  if (CompositionWriterIs2x(file)) {
    omfObject_t ddef = 0;
    if (s == OM_ERR_NONE) s = CompositionWriterDefinition(file, "DDEF", "OMFI:DDEF:DataKindID", dataKind, &ddef);
    if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, *object, "OMFI:CPNT:DataKind", ddef);
  } else {
    if (s == OM_ERR_NONE) s = CwWriteTrackKind(file, *object, CwTrackKindOf(dataKind));
    if (s == OM_ERR_NONE) s = omfsWriteRational(file, *object, "OMFI:CPNT:EditRate", rate);
  }
  return s;
}

// The id is three 32-bit words, formatted one at a time: prefix in bytes 0 to 3, major in 4 to 7,
// minor in 8 to 11. Formatting works on single numbers, so the twelve bytes cannot go through it
// as one value.
omfErr_t CwWriteUID(OmfFile* file, omfObject_t object, const char* property, const omfUID_t& id) {
  uint8_t bytes[12];
  const uint32_t words[3] = {uint32_t(id.prefix), id.major, id.minor};
  for (int w = 0; w < 3; ++w) {
    if (const omfErr_t s = omfsFormatValue(file, bytes + 4 * w, 4, &words[w]); s != OM_ERR_NONE) return s;
  }
  return omfsWriteRaw(file, object, property, kOmfTypeUID, bytes, 12);
}

// A default omfUID_t as `source` makes the clip point at the null mob, which ends a chain of
// sources. Positions such as this offset are written with a last argument of true, lengths with
// false. The 1.x branch narrows the track number to 16 bits, so it has to fit there.
omfErr_t CwNewSourceClip(OmfFile* file, const char* dataKind, int64_t length, omfRational_t rate, const omfUID_t& source,
                       int32_t sourceTrack, int64_t offset, omfObject_t* clip) {
  omfErr_t s = CwNewComponent(file, "SCLP", dataKind, length, rate, clip);
  if (s == OM_ERR_NONE) s = CwWriteUID(file, *clip, "OMFI:SCLP:SourceID", source);
  if (CompositionWriterIs2x(file)) {
    if (s == OM_ERR_NONE) s = omfsWriteInt32As(file, *clip, "OMFI:SCLP:SourceTrackID", "omfi:UInt32", sourceTrack);
    if (s == OM_ERR_NONE) s = omfsWriteLength(file, *clip, "OMFI:SCLP:StartTime", offset, true);
  } else {
    if (s == OM_ERR_NONE) s = omfsWriteInt16(file, *clip, "OMFI:SCLP:SourceTrack", int16_t(sourceTrack));
    if (s == OM_ERR_NONE) s = omfsWriteLength(file, *clip, "OMFI:SCLP:SourcePosition", offset, true);
  }
  return s;
}

// Track `trackID` of `mob` holding `segment`.
omfErr_t CwAddTrack(OmfFile* file, omfObject_t mob, int32_t trackID, const char* name, omfRational_t rate,
                  omfObject_t segment, omfObject_t* slotOut) {
  omfErr_t s = OM_ERR_NONE;
  omfObject_t slot = 0;
  if (CompositionWriterIs2x(file)) {
    omfObject_t desc = 0;
    s = omfsObjectNew(file, "MSLT", &slot);
    if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, slot, "OMFI:MSLT:Segment", segment);
    if (s == OM_ERR_NONE) s = omfsWriteRational(file, slot, "OMFI:MSLT:EditRate", rate);
    if (s == OM_ERR_NONE) s = omfsObjectNew(file, "TRKD", &desc);
    if (s == OM_ERR_NONE) s = omfsWriteInt32As(file, desc, "OMFI:TRKD:TrackID", "omfi:UInt32", trackID);
    if (s == OM_ERR_NONE) s = omfsWriteLength(file, desc, "OMFI:TRKD:Origin", 0, true);
    if (s == OM_ERR_NONE && name != nullptr && *name != 0) s = omfsWriteString(file, desc, "OMFI:TRKD:TrackName", name);
    if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, slot, "OMFI:MSLT:TrackDesc", desc);
    // The slot joins the mob last, when its segment, rate and description are in place, so a
    // failure before this leaves the mob's list of tracks as it was.
    if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, mob, kOmfMobSlots, slot);
  } else {
    s = omfsObjectNew(file, "TRAK", &slot);
    if (s == OM_ERR_NONE) s = omfsWriteInt16(file, slot, "OMFI:TRAK:LabelNumber", int16_t(trackID));
    if (s == OM_ERR_NONE && name != nullptr && *name != 0) s = omfsWriteString(file, slot, "OMFI:TRAK:TrackName", name);
    if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, slot, "OMFI:TRAK:TrackComponent", segment);
    if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, mob, "OMFI:TRKG:Tracks", slot);
    // A 1.x mob is a track group: of its first track's rate, as long as its longest.
    if (s == OM_ERR_NONE && !omfsIsPropPresent(file, mob, "OMFI:CPNT:EditRate", nullptr)) {
      s = omfsWriteRational(file, mob, "OMFI:CPNT:EditRate", rate);
    }
    // The mob as a group gets kind 0 once, with its first track; later tracks find the property
    // present and leave it.
    if (s == OM_ERR_NONE && !omfsIsPropPresent(file, mob, kOmf1TrackKind, nullptr)) s = CwWriteTrackKind(file, mob, 0);
    int64_t length = 0, longest = 0;
    // The group length only grows: after tracks of 480 and 300 it is 480, and a third of 600 makes
    // it 600. The test for presence makes a first track of length 0 write the property too. A
    // segment whose length cannot be read is no error and leaves the group length alone. A
    // sequence that is still empty gets its share in omfcSimpleTrackClose.
    if (s == OM_ERR_NONE && omfiComponentGetInfo(file, segment, nullptr, &length) == OM_ERR_NONE) {
      omfsReadInteger(file, mob, "OMFI:TRKG:GroupLength", &longest);
      if (length > longest || !omfsIsPropPresent(file, mob, "OMFI:TRKG:GroupLength", nullptr)) {
        s = omfsWriteLength(file, mob, "OMFI:TRKG:GroupLength", std::max(length, longest), false);
      }
    }
  }
  if (slotOut != nullptr) *slotOut = slot;
  return s;
}

const char* CwSequenceProperty(OmfFile* file) {
  return CompositionWriterIs2x(file) ? "OMFI:SEQU:Components" : "OMFI:SEQU:Sequence";
}

// The running length moves only after the component is in the sequence, so a failed append does
// not count. `advance` is separate from the component's own length because a transition moves the
// end of the track backwards: 1000, a dissolve of 200 and another 1000 come to 1800.
omfErr_t CwAppend(OmfSimpleTrack* track, omfObject_t component, int64_t advance) {
  const omfErr_t s = omfsAppendObjRefArray(track->file, track->sequence, CwSequenceProperty(track->file), component);
  if (s == OM_ERR_NONE) track->length += advance;
  return s;
}

// An effect invocation of `effectID` with its slots (argument id, value).
omfErr_t CwNewEffect(OmfFile* file, const char* effectID, int64_t length, omfRational_t rate,
                   const std::vector<std::pair<int32_t, omfObject_t>>& slots, omfObject_t* effect) {
  omfErr_t s = CwNewComponent(file, "EFFE", kOmfDataKindSound, length, rate, effect);
  omfObject_t def = 0;
  if (s == OM_ERR_NONE) s = CompositionWriterDefinition(file, "EDEF", "OMFI:EDEF:EffectID", effectID, &def);
  if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, *effect, "OMFI:EFFE:EffectKind", def);
  // Each pair becomes an ESLT object that ties an argument id to the component supplying its
  // value. An empty list, as the dissolve passes, leaves the effect without slots.
  for (const auto& [arg, value] : slots) {
    omfObject_t slot = 0;
    if (s == OM_ERR_NONE) s = omfsObjectNew(file, "ESLT", &slot);
    if (s == OM_ERR_NONE) s = omfsWriteInt32(file, slot, "OMFI:ESLT:ArgID", arg);
    if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, slot, "OMFI:ESLT:ArgValue", value);
    if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, *effect, "OMFI:EFFE:EffectSlots", slot);
  }
  return s;
}

}  // namespace

// On success the caller owns *track and must hand it to omfcSimpleTrackClose, which frees it. Once
// the first check is passed, *track is null on every failure. The handle keeps `file` and `mob`
// for the later calls, so both have to stay valid until the close.
omfErr_t omfcSimpleTrackNew(OmfFile* file, omfObject_t mob, int32_t trackID, const char* name, omfRational_t editRate,
                            const char* dataKind, OmfSimpleTrack** track) {
  if (track == nullptr || dataKind == nullptr) return OM_ERR_NULLOBJECT;
  *track = nullptr;
  if (mob == 0) return OM_ERR_NULLOBJECT;
  // Both parts of the rate must be positive; 0/1 and 25/0 are refused before an object is made.
  if (editRate.numerator <= 0 || editRate.denominator <= 0) return OM_ERR_BAD_VALUE;
  std::unique_ptr<OmfSimpleTrack> t(new (std::nothrow) OmfSimpleTrack());
  if (!t) return OM_ERR_TOO_LARGE;
  t->file = file;
  t->mob = mob;
  t->editRate = editRate;
  t->trackID = trackID;
  // The sequence starts at length 0 and is attached to the mob while still empty. The append calls
  // fill it in place, and its 2.x length stays 0 until the track is closed.
  omfErr_t s = CwNewComponent(file, "SEQU", dataKind, 0, editRate, &t->sequence);
  if (s == OM_ERR_NONE) s = CwAddTrack(file, mob, trackID, name, editRate, t->sequence, &t->slot);
  if (s != OM_ERR_NONE) return s;
  *track = t.release();
  return OM_ERR_NONE;
}

// A length of 0 is accepted and still adds a component. This and the other append calls write
// sound components whatever kind the track was opened with, so they belong on sound tracks.
omfErr_t omfcSimpleAppendFiller(OmfSimpleTrack* track, int64_t length) {
  if (track == nullptr) return OM_ERR_NULLOBJECT;
  if (length < 0) return OM_ERR_BAD_VALUE;
  omfObject_t fill = 0;
  omfErr_t s = CwNewComponent(track->file, "FILL", kOmfDataKindSound, length, track->editRate, &fill);
  if (s == OM_ERR_NONE) s = CwAppend(track, fill, length);
  return s;
}

// The track advances by `length`; `sourceOffset` only sets where in the source the clip starts and
// is written without a check.
omfErr_t omfcSimpleAppendSourceClip(OmfSimpleTrack* track, int64_t length, const omfUID_t& source, int32_t sourceTrack,
                                    int64_t sourceOffset) {
  if (track == nullptr) return OM_ERR_NULLOBJECT;
  if (length < 0) return OM_ERR_BAD_VALUE;
  omfObject_t clip = 0;
  omfErr_t s = CwNewSourceClip(track->file, kOmfDataKindSound, length, track->editRate, source, sourceTrack, sourceOffset,
                             &clip);
  if (s == OM_ERR_NONE) s = CwAppend(track, clip, length);
  return s;
}

// Goes between the two components it blends, so the order of the calls matters: outgoing clip,
// dissolve, incoming clip. The cut point is a whole number of edit units, rounded down: a dissolve
// of 5 cuts at 2.
omfErr_t omfcSimpleAppendMonoAudioDissolve(OmfSimpleTrack* track, int64_t length) {
  if (track == nullptr) return OM_ERR_NULLOBJECT;
  if (length < 0) return OM_ERR_BAD_VALUE;
  OmfFile* file = track->file;
  omfObject_t tran = 0;
  omfErr_t s = CwNewComponent(file, "TRAN", kOmfDataKindSound, length, track->editRate, &tran);
  if (CompositionWriterIs2x(file)) {
    omfObject_t effect = 0;
    // The cut in the middle of the dissolve.
    if (s == OM_ERR_NONE) s = omfsWriteLength(file, tran, "OMFI:TRAN:CutPoint", length / 2, true);
    if (s == OM_ERR_NONE) s = CwNewEffect(file, "omfi:effect:MonoAudioDissolve", length, track->editRate, {}, &effect);
    if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, tran, "OMFI:TRAN:Effect", effect);
  } else {
    // A 1.x transition is a track group of the two tracks it blends.
    if (s == OM_ERR_NONE) s = omfsWriteLength(file, tran, "OMFI:TRAN:CutPoint", length / 2, true);
    if (s == OM_ERR_NONE) s = omfsWriteString(file, tran, "OMFI:CPNT:EffectID", "Blend:Dissolve");
    // The two tracks carry just their labels, 1 and 2, with no component of their own.
    for (int16_t label = 1; label <= 2 && s == OM_ERR_NONE; ++label) {
      omfObject_t blended = 0;
      s = omfsObjectNew(file, "TRAK", &blended);
      if (s == OM_ERR_NONE) s = omfsWriteInt16(file, blended, "OMFI:TRAK:LabelNumber", label);
      if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, tran, "OMFI:TRKG:Tracks", blended);
    }
  }
  // A transition overlaps its neighbours: the track is shorter by its length.
  if (s == OM_ERR_NONE) s = CwAppend(track, tran, -length);
  return s;
}

// Puts a clip and a gain effect side by side in a nested scope: slot one is the clip, slot two the
// effect, which takes the clip as its input through a scope reference. The scope's value is that
// of its last slot, so the track hears the clip with the gain applied. A level of 1/2 halves the
// amplitude.
omfErr_t omfcSimpleAppendGainScope(OmfSimpleTrack* track, int64_t length, const omfUID_t& source, int32_t sourceTrack,
                                   int64_t sourceOffset, omfRational_t level) {
  if (track == nullptr) return OM_ERR_NULLOBJECT;
  OmfFile* file = track->file;
  // There is no 1.x form: the call returns before it makes an object, and the caller has to append
  // a plain source clip there.
  if (!CompositionWriterIs2x(file)) return OM_ERR_BAD_VALUE;
  if (length < 0 || level.denominator == 0) return OM_ERR_BAD_VALUE;
  const omfRational_t rate = track->editRate;
  omfObject_t scope = 0, clip = 0, ref = 0, value = 0, gain = 0;
  omfErr_t s = CwNewComponent(file, "NEST", kOmfDataKindSound, length, rate, &scope);
  if (s == OM_ERR_NONE) s = CwNewSourceClip(file, kOmfDataKindSound, length, rate, source, sourceTrack, sourceOffset, &clip);
  if (s == OM_ERR_NONE) s = CwNewComponent(file, "SREF", kOmfDataKindSound, length, rate, &ref);
  // Relative scope 0 is the scope the reference stands in, and relative slot 1 is the slot just
  // before its own. This holds only while the clip is appended to the scope before the effect, as
  // done below.
  if (s == OM_ERR_NONE) s = omfsWriteInt32As(file, ref, "OMFI:SREF:RelativeScope", "omfi:UInt32", 0);
  if (s == OM_ERR_NONE) s = omfsWriteInt32As(file, ref, "OMFI:SREF:RelativeSlot", "omfi:UInt32", 1);
  if (s == OM_ERR_NONE) s = CwNewComponent(file, "CVAL", "omfi:data:Rational", length, rate, &value);
  if (s == OM_ERR_NONE) {
    uint8_t bytes[8];
    // Numerator and denominator are formatted as two separate 32-bit numbers, in that order.
    omfsFormatValue(file, bytes, 4, &level.numerator);
    omfsFormatValue(file, bytes + 4, 4, &level.denominator);
    s = omfsWriteRaw(file, value, "OMFI:CVAL:Value", "omfi:DataValue", bytes, 8);
  }
  // The input (argument -1) and the amplitude multiplier (argument 1).
  if (s == OM_ERR_NONE) s = CwNewEffect(file, "omfi:effect:MonoAudioGain", length, rate, {{-1, ref}, {1, value}}, &gain);
  if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, scope, "OMFI:NEST:Slots", clip);
  if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, scope, "OMFI:NEST:Slots", gain);
  // Clip, reference, value and effect run in parallel over the same span, so the track advances by
  // `length` once.
  if (s == OM_ERR_NONE) s = CwAppend(track, scope, length);
  return s;
}

// Call it once, after the last append. It takes the handle back and frees it on return, even when
// the write fails, so the pointer must not be used again.
omfErr_t omfcSimpleTrackClose(OmfSimpleTrack* track) {
  if (track == nullptr) return OM_ERR_NULLOBJECT;
  std::unique_ptr<OmfSimpleTrack> owned(track);
  OmfFile* file = track->file;
  // Replaces the 0 written when the track was opened.
  if (CompositionWriterIs2x(file)) return omfsWriteLength(file, track->sequence, "OMFI:CPNT:Length", track->length, false);
  // A 1.x sequence is as long as its parts; its mob, as its longest track.
  int64_t longest = 0;
  // The maximum keeps a longer track's length: with 48000 on the mob, a track of 96000 raises it
  // to 96000 and one of 24000 leaves it.
  omfsReadInteger(file, track->mob, "OMFI:TRKG:GroupLength", &longest);
  return omfsWriteLength(file, track->mob, "OMFI:TRKG:GroupLength", std::max(longest, track->length), false);
}

namespace {

omfErr_t CwNewTimecodeClip(OmfFile* file, omfRational_t rate, int64_t length, omfTimecode_t timecode, omfObject_t* clip) {
  omfErr_t s = CwNewComponent(file, "TCCP", "omfi:data:Timecode", length, rate, clip);
  if (CompositionWriterIs2x(file)) {
    if (s == OM_ERR_NONE) s = omfsWriteLength(file, *clip, "OMFI:TCCP:Start", timecode.startFrame, true);
    uint8_t fps[2];
    const uint16_t f = uint16_t(timecode.fps);
    omfsFormatValue(file, fps, 2, &f);
    if (s == OM_ERR_NONE) s = omfsWriteRaw(file, *clip, "OMFI:TCCP:FPS", "omfi:UInt16", fps, 2);
    const uint8_t drop = timecode.drop ? 1 : 0;
    if (s == OM_ERR_NONE) s = omfsWriteRaw(file, *clip, "OMFI:TCCP:Drop", kOmfTypeBoolean, &drop, 1);
  } else {
    // 1.x holds the start frame in 32 bits, so it has to fit there; the 2.x branch passes it on at
    // full width.
    if (s == OM_ERR_NONE) s = omfsWriteInt32(file, *clip, "OMFI:TCCP:StartTC", int32_t(timecode.startFrame));
    if (s == OM_ERR_NONE) s = omfsWriteInt16(file, *clip, "OMFI:TCCP:FPS", timecode.fps);
    // 1.x keeps the drop flag in the flags.
    if (s == OM_ERR_NONE) s = omfsWriteInt32(file, *clip, "OMFI:TCCP:Flags", timecode.drop ? 1 : 0);
  }
  return s;
}

// The open length of a tape's tracks: a day of frames and more (2.x); 1.x lengths are
// 32-bit.
int64_t CwFullLength(OmfFile* file) { return CompositionWriterIs2x(file) ? int64_t(1) << 31 : INT32_MAX; }

}  // namespace

// The timecode clip is itself the track's segment, with no sequence around it, so there is no
// handle to close. `length` is written as given; a negative one does not mean an open length here,
// as it does in omfmMobAddTimecodeClip.
omfErr_t omfcSimpleTimecodeTrackNew(OmfFile* file, omfObject_t mob, int32_t trackID, omfRational_t editRate,
                                    int64_t length, omfTimecode_t timecode) {
  omfObject_t clip = 0;
  omfErr_t s = CwNewTimecodeClip(file, editRate, length, timecode, &clip);
  if (s == OM_ERR_NONE) s = CwAddTrack(file, mob, trackID, nullptr, editRate, clip, nullptr);
  return s;
}

// The new mob has an identity and a descriptor but no tracks; the caller adds them, for instance
// with omfmMobAddTimecodeClip. *tapeMob stays 0 unless every step succeeded.
omfErr_t omfmTapeMobNew(OmfFile* file, const char* name, omfObject_t* tapeMob) {
  if (tapeMob == nullptr) return OM_ERR_NULLOBJECT;
  *tapeMob = 0;
  const bool v2 = CompositionWriterIs2x(file);
  omfObject_t mob = 0, descriptor = 0;
  omfErr_t s = omfsObjectNew(file, v2 ? "SMOB" : "MOBJ", &mob);
  omfUID_t id;
  if (s == OM_ERR_NONE) s = omfiMobIDNew(file, &id);
  if (s == OM_ERR_NONE) s = omfiMobSetIdentity(file, mob, id);
  if (s == OM_ERR_NONE && name != nullptr) s = omfsWriteString(file, mob, v2 ? kOmfMobName : kOmf1Name, name);
  if (s == OM_ERR_NONE) s = omfsObjectNew(file, "MDTP", &descriptor);
  omfObject_t head = 0;
  if (s == OM_ERR_NONE) s = omfsGetHeadObject(file, &head);
  // Both branches describe the mob fully before they list it in the head object. 2.x has one list
  // of mobs; 1.x needs the mob in the object spine and among the source mobs.
  if (v2) {
    if (s == OM_ERR_NONE) s = omfsWriteTimeStamp(file, mob, kOmfMobCreationTime, omfsGetDateTime());
    if (s == OM_ERR_NONE) s = omfsWriteTimeStamp(file, mob, kOmfMobLastModified, omfsGetDateTime());
    if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, mob, "OMFI:SMOB:MediaDescription", descriptor);
    if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, head, kOmfHeadMobs, mob);
  } else {
    // 1.x: the mob of physical media refers to its descriptor, which says "tape".
    const int16_t tape = 2;
    uint8_t bytes[2];
    omfsFormatValue(file, bytes, 2, &tape);
    if (s == OM_ERR_NONE) s = omfsWriteRaw(file, descriptor, "OMFI:MDES:MobKind", "omfi:PhysicalMobType", bytes, 2);
    if (s == OM_ERR_NONE) s = omfsWriteTimeStamp(file, mob, kOmfMobLastModified, omfsGetDateTime());
    if (s == OM_ERR_NONE) s = omfsWriteInt32As(file, mob, kOmf1UsageCode, kOmfTypeUsageCode, 0);
    if (s == OM_ERR_NONE) s = omfsWriteInt32(file, mob, kOmf1StartPosition, 0);
    if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, mob, kOmf1PhysicalMedia, descriptor);
    if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, head, kOmf1ObjectSpine, mob);
    if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, head, kOmf1HeadSourceMobs, mob);
  }
  if (s == OM_ERR_NONE) *tapeMob = mob;
  return s;
}

omfErr_t omfmMobAddTimecodeClip(OmfFile* file, omfObject_t mob, omfRational_t editRate, int32_t trackID,
                                omfTimecode_t timecode, int64_t length) {
  omfObject_t clip = 0;
  // A negative length asks for the open length: 2147483648 in 2.x, and 2147483647 in 1.x, the most
  // a signed 32-bit length can hold.
  omfErr_t s = CwNewTimecodeClip(file, editRate, length < 0 ? CwFullLength(file) : length, timecode, &clip);
  if (s == OM_ERR_NONE) s = CwAddTrack(file, mob, trackID, nullptr, editRate, clip, nullptr);
  return s;
}

// Adds a track rather than checking one: a source clip from `offset` onto the null mob, which ends
// the chain at this mob. Each call appends another track, so call it once for a track id. A
// negative length means the open length.
omfErr_t omfmMobValidateTimecodeRange(OmfFile* file, omfObject_t mob, const char* dataKind, int32_t trackID,
                                      omfRational_t editRate, int64_t offset, int64_t length) {
  omfObject_t clip = 0;
  omfErr_t s = CwNewSourceClip(file, dataKind, length < 0 ? CwFullLength(file) : length, editRate, omfUID_t{}, 0, offset, &clip);
  if (s == OM_ERR_NONE) s = CwAddTrack(file, mob, trackID, nullptr, editRate, clip, nullptr);
  return s;
}

// Rewrites the clip of a track that is already there, such as one made by omfmMobAddNilReference,
// and adds no track. The source mob's id is read first, so a failure there leaves the file
// unchanged.
omfErr_t omfmMobAddPhysSourceRef(OmfFile* file, omfObject_t mob, omfRational_t editRate, int32_t trackID,
                                 const char* dataKind, omfObject_t sourceMob, int64_t offset, int32_t sourceTrack,
                                 int64_t length) {
  (void)dataKind;
  omfUID_t source;
  if (const omfErr_t s = omfiMobGetMobID(file, sourceMob, &source); s != OM_ERR_NONE) return s;
  // The file mob's track ends its chain with a source clip onto the null mob: that
  // clip now names the tape instead. Its length stays in the track's own rate: a
  // length given in another rate is converted.
  const int32_t n = omfiMobGetNumTracks(file, mob);
  // Tracks are counted from 1 but matched by id, not by position. One that cannot be read is
  // passed over, and the first match ends the search.
  for (int32_t i = 1; i <= n; ++i) {
    omfObject_t track = 0, segment = 0;
    int32_t id = 0;
    omfRational_t rate;
    if (omfiMobGetNthTrack(file, mob, i, &track) != OM_ERR_NONE ||
        omfiTrackGetInfo(file, mob, track, &rate, 0, nullptr, nullptr, &id, &segment) != OM_ERR_NONE || id != trackID) {
      continue;
    }
    omfObject_t clip = segment;
    // The segment may be the clip itself or a sequence; of a sequence the first component is
    // taken, and it has to be a source clip.
    if (omfiIsA(file, segment, "SEQU") && omfiSequenceGetNthCpnt(file, segment, 1, &clip) != OM_ERR_NONE) {
      return OM_ERR_TRACK_NOT_FOUND;
    }
    if (!omfiIsA(file, clip, "SCLP")) return OM_ERR_TRACK_NOT_FOUND;
    int64_t converted = length;
    // 250 units at 25/1 last ten seconds and become 480000 on a 48000/1 track. The conversion
    // comes before the first write, so a length that cannot be converted leaves the clip as it
    // was. `offset` is not converted.
    if (!OmfConvertEditUnits(length, editRate, rate, &converted)) return OM_ERR_BAD_VALUE;
    omfErr_t s = CwWriteUID(file, clip, "OMFI:SCLP:SourceID", source);
    if (CompositionWriterIs2x(file)) {
      if (s == OM_ERR_NONE) s = omfsWriteInt32As(file, clip, "OMFI:SCLP:SourceTrackID", "omfi:UInt32", sourceTrack);
      if (s == OM_ERR_NONE) s = omfsWriteLength(file, clip, "OMFI:SCLP:StartTime", offset, true);
    } else {
      if (s == OM_ERR_NONE) s = omfsWriteInt16(file, clip, "OMFI:SCLP:SourceTrack", int16_t(sourceTrack));
      if (s == OM_ERR_NONE) s = omfsWriteLength(file, clip, "OMFI:SCLP:SourcePosition", offset, true);
    }
    if (s == OM_ERR_NONE) s = omfsWriteLength(file, clip, CwLengthProperty(file, "SCLP"), converted, false);
    return s;
  }
  return OM_ERR_TRACK_NOT_FOUND;
}

// The mob comes back without tracks; omfmMobAddNilReference gives it one, which
// omfmMobAddPhysSourceRef can then point at a tape. *fileMob is set only when the descriptor is
// complete.
omfErr_t omfmRawFileMobNew(OmfFile* file, const char* name, int64_t samples, const char* codec,
                           omfRational_t sampleRate, int16_t sampleSize, int16_t channels, omfObject_t* fileMob) {
  if (fileMob == nullptr || codec == nullptr) return OM_ERR_NULLOBJECT;
  *fileMob = 0;
  omfObject_t mob = 0;
  if (const omfErr_t s = omfmFileMobNew(file, name, sampleRate, codec, &mob); s != OM_ERR_NONE) return s;
  omfObject_t descriptor = 0;
  omfErr_t s = omfmMobGetMediaDescription(file, mob, &descriptor);
  // The descriptor made for the codec decides the class, and the class name becomes part of the
  // property names, as in "OMFI:AIFD:SampleSize". A descriptor that is not AIFD is written with
  // the WAVD names.
  const bool aifc = omfiIsA(file, descriptor, "AIFD");
  const std::string cls = aifc ? "AIFD" : "WAVD";
  if (s == OM_ERR_NONE) s = omfsWriteLength(file, descriptor, "OMFI:MDFL:Length", samples, false);
  if (s == OM_ERR_NONE) s = omfsWriteInt16(file, descriptor, ("OMFI:" + cls + ":SampleSize").c_str(), sampleSize);
  if (s == OM_ERR_NONE) s = omfsWriteInt16(file, descriptor, ("OMFI:" + cls + ":Channels").c_str(), channels);
  // The media lie in a file of their own, whose header the summary repeats.
  const uint8_t foreign = 0;
  if (s == OM_ERR_NONE) s = omfsWriteRaw(file, descriptor, "OMFI:MDFL:IsOMFI", kOmfTypeBoolean, &foreign, 1);
  if (s == OM_ERR_NONE) {
    const std::vector<uint8_t> summary = omfmSoundHeader(aifc, sampleRate, sampleSize, channels, samples);
    s = omfsWriteRaw(file, descriptor, ("OMFI:" + cls + ":Summary").c_str(), "omfi:DataValue", summary.data(),
                     summary.size());
  }
  if (s == OM_ERR_NONE) *fileMob = mob;
  return s;
}

// Gives the mob a track that ends its chain, with source track 0 and offset 0 on the null mob.
omfErr_t omfmMobAddNilReference(OmfFile* file, omfObject_t mob, int32_t trackID, int64_t length, const char* dataKind,
                                omfRational_t editRate) {
  omfObject_t clip = 0;
  omfErr_t s = CwNewSourceClip(file, dataKind, length, editRate, omfUID_t{}, 0, 0, &clip);
  if (s == OM_ERR_NONE) s = CwAddTrack(file, mob, trackID, nullptr, editRate, clip, nullptr);
  return s;
}

// Rate and length are copied from the file mob's track at this moment, so that track has to be
// added, with its final length, before this call.
omfErr_t omfmMobAddMasterTrack(OmfFile* file, omfObject_t masterMob, const char* dataKind, int32_t masterTrack,
                               int32_t fileTrack, const char* trackName, omfObject_t fileMob) {
  omfUID_t source;
  if (const omfErr_t s = omfiMobGetMobID(file, fileMob, &source); s != OM_ERR_NONE) return s;
  // The file track's rate and length.
  omfRational_t rate{48000, 1};
  // These values stay when no track has the id `fileTrack`: the clip is then made with length 0 at
  // 48000/1, and the call can still succeed.
  int64_t length = 0;
  const int32_t n = omfiMobGetNumTracks(file, fileMob);
  for (int32_t i = 1; i <= n; ++i) {
    omfObject_t track = 0, segment = 0;
    int32_t id = 0;
    omfRational_t r;
    if (omfiMobGetNthTrack(file, fileMob, i, &track) != OM_ERR_NONE ||
        omfiTrackGetInfo(file, fileMob, track, &r, 0, nullptr, nullptr, &id, &segment) != OM_ERR_NONE || id != fileTrack) {
      continue;
    }
    rate = r;
    std::string kind;
    omfiComponentGetInfo(file, segment, &kind, &length);
    break;
  }
  omfObject_t clip = 0;
  omfErr_t s = CwNewSourceClip(file, dataKind, length, rate, source, fileTrack, 0, &clip);
  if (s == OM_ERR_NONE) s = CwAddTrack(file, masterMob, masterTrack, trackName, rate, clip, nullptr);
  return s;
}

// The kind is ignored. Locators are appended to the descriptor's list, so a call adds to those
// already there.
omfErr_t omfmMobAddNetworkLocator(OmfFile* file, omfObject_t fileMob, int32_t /*kind*/, const char* url) {
  if (url == nullptr) return OM_ERR_NULLOBJECT;
  omfObject_t descriptor = 0, locator = 0;
  omfErr_t s = omfmMobGetMediaDescription(file, fileMob, &descriptor);
  if (s == OM_ERR_NONE) s = omfsObjectNew(file, "NETL", &locator);
  if (s == OM_ERR_NONE) s = omfsWriteString(file, locator, "OMFI:NETL:URLString", url);
  if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, descriptor, "OMFI:MDES:Locator", locator);
  return s;
}

omfErr_t omfmImportRawRef(OmfFile* file, omfObject_t fileMob, const char* fileName, int32_t nameLength) {
  if (fileName == nullptr) return OM_ERR_NULLOBJECT;
  const size_t length = ::strnlen(fileName, 256);
  // `nameLength` counts the terminator: "a.wav" has 5 characters and needs 6. Empty names and
  // names of 256 characters or more are refused, so 255 is the longest.
  if (length == 0 || length >= 256 || nameLength != int32_t(length + 1)) return OM_ERR_BAD_VALUE;
  omfObject_t descriptor = 0, locator = 0, unixPath = 0;
  omfErr_t s = omfmMobGetMediaDescription(file, fileMob, &descriptor);
  // The name relative to the OMF file's folder, for readers on Unix and on DOS.
  if (s == OM_ERR_NONE) s = omfsObjectNew(file, "UNXL", &unixPath);
  if (s == OM_ERR_NONE) s = omfsWriteString(file, unixPath, "OMFI:UNXL:PathName", fileName);
  if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, descriptor, "OMFI:MDES:Locator", unixPath);
  // The second locator repeats the name unchanged; separators are not converted for DOS.
  if (s == OM_ERR_NONE) s = omfsObjectNew(file, "DOSL", &locator);
  if (s == OM_ERR_NONE) s = omfsWriteString(file, locator, "OMFI:DOSL:PathName", fileName);
  if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, descriptor, "OMFI:MDES:Locator", locator);
  return s;
}

// Appends a name and value pair without looking for the name first, so the same name given twice
// leaves two attributes. Empty strings are accepted, null is not.
omfErr_t omfiMobAppendComment(OmfFile* file, omfObject_t mob, const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return OM_ERR_NULLOBJECT;
  omfObject_t attribute = 0;
  omfErr_t s = omfsObjectNew(file, "ATTB", &attribute);
  if (s == OM_ERR_NONE) s = omfsWriteInt32As(file, attribute, "OMFI:ATTB:Kind", "omfi:AttrKind", 2);
  if (s == OM_ERR_NONE) s = omfsWriteString(file, attribute, "OMFI:ATTB:Name", name);
  if (s == OM_ERR_NONE) s = omfsWriteString(file, attribute, "OMFI:ATTB:StringAttribute", value);
  if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, mob, "OMFI:MOBJ:UserAttributes", attribute);
  return s;
}
