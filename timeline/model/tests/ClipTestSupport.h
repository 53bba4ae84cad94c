// Test doubles of the media clips play, a media store over them, and an in-memory
// archive that can write and read any archive version.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/ClassRegistry.h"
#include "base/TBitSet.h"
#include "base/VArchive.h"
#include "base/VList.h"
#include "media/store/MediaGuid.h"
#include "runtime/RegistryConfig.h"
#include "runtime/Sample64.h"
#include "runtime/TimeDomain.h"
#include "media/store/MediaStoreServices.h"
#include "media/store/VSound.h"
#include "media/store/VVideoFrameBuffer.h"
#include "media/store/VVideoSource.h"
#include "timeline/model/ClipMedia.h"

// A sound that reports what its public fields say and never delivers samples. With the defaults it
// is 480,000 mono samples at 48,000 / 1, which is 10 seconds.
class FakeSound : public VSound {
 public:
  FakeSound() {
    // Each instance starts with the same identity, so two of them in one media store need a
    // SetGuid first, or the second replaces the first.
    SetGuid(MediaGuid(0x100000000ull, 0x1234));
    SetOnline(true);
  }
  const char* GetClassName() const override { return "FakeSound"; }
  const char* GetImporterName() override { return imported ? "FakeImporter" : nullptr; }
  // The caller's buffer needs room for the name and its terminating zero, 2 bytes a unit; no
  // length is passed to check against. With an empty name the buffer is left as it is.
  bool GetFilename(char16_t* path) override {
    if (fileName.empty()) return false;
    std::memcpy(path, fileName.c_str(), (fileName.size() + 1) * 2);
    return true;
  }
  bool IsWavFile() override { return wav; }
  void GetRate(int32_t& n, int32_t& d) override {
    n = rateNumerator;
    d = rateDenominator;
  }
  int32_t GetNumChannels() override { return channels; }
  bool FillBufferWithSamples(void*, const SAMPLE64&, int32_t, int32_t, int32_t) override { return false; }
  int32_t BytesPerSample() override { return bytesPerSample; }
  SAMPLE64 GetLengthInSampleTime() override { return SAMPLE64(lengthSamples); }
  int64_t GetNumSamples() override { return lengthSamples; }
  bool IsOpen() override { return open; }

  bool imported = false;
  bool wav = true;
  bool open = true;
  std::u16string fileName;
  int32_t rateNumerator = 48000;
  int32_t rateDenominator = 1;
  int32_t channels = 1;
  int32_t bytesPerSample = 3;
  int64_t lengthSamples = 480000;
};

class FakeVideoSource : public VVideoSource {
 public:
  FakeVideoSource() {
    SetGuid(MediaGuid(0x100000000ull, 0x5678));
    SetOnline(true);
    m_width = 720;
    m_height = 576;
    m_bitsPerPixel = 32;
    SetCodingKind(1);
  }
  const char* GetClassName() const override { return "FakeVideoSource"; }
  int32_t GetMediaType() override { return mediaType; }
  const char* GetImporterName() override { return imported ? "FakeImporter" : nullptr; }
  bool GetFilename(char16_t* path) override {
    if (fileName.empty()) return false;
    std::memcpy(path, fileName.c_str(), (fileName.size() + 1) * 2);
    return true;
  }
  bool IsWavFile() override { return false; }
  FRAME GetNumFrames() override { return FRAME(frames); }
  int32_t GetFormatParameter() override { return 75; }
  // Counts the request and notes the frame even when the buffer is null, and writes no pixels.
  bool FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool) override {
    ++fills;
    lastFrame = frame.GetValue();
    return buffer != nullptr;
  }
  /// 1 DV, 2 MJPEG, 3 lossless 2:1.
  void SetCodingKind(int32_t kind) { m_formatVariant = kind; }

  int32_t mediaType = 1;
  bool imported = false;
  std::u16string fileName;
  int32_t frames = 100;
  int32_t fills = 0;
  int32_t lastFrame = -1;
};

/// A media store over a map; installs itself while it lives.
class FakeMediaStore : public MediaStoreServices {
 public:
  // The destructor clears the global store rather than putting an earlier one back, so keep a
  // single store alive at a time.
  FakeMediaStore() { SetMediaStoreServices(this); }
  ~FakeMediaStore() override { SetMediaStoreServices(nullptr); }
  Ptr<VMedia> GetMediaFromGuid(const MediaGuid& guid) override {
    ++lookups;
    auto it = media.find(guid);
    return it == media.end() ? Ptr<VMedia>() : it->second;
  }
  // The key is the identity at the time of this call: set the guid before adding, as a later
  // change does not move the entry.
  void Add(const Ptr<VMedia>& m) { media[m->GetGuid()] = m; }

  std::map<MediaGuid, Ptr<VMedia>> media;
  int32_t lookups = 0;
};

/// Sets the "Auto Fade Duration" for one test and puts the old value back.
class ScopedAutoFade {
 public:
  explicit ScopedAutoFade(const SAMPLE64& length) : m_old(g_globalSetupSettings.autoFadeDuration) {
    g_globalSetupSettings.autoFadeDuration = length;
  }
  ~ScopedAutoFade() { g_globalSetupSettings.autoFadeDuration = m_old; }

 private:
  SAMPLE64 m_old;
};

/// Sets the sample rate of the current time domain and puts the old one back.
class ScopedSampleRate {
 public:
  // Only the numerator is kept and both calls pass a denominator of 1, so use this where the rate
  // in force is a whole number.
  explicit ScopedSampleRate(int32_t rate) : m_old(g_pTimeDomain->GetSampleRateNumerator()) {
    SetSystemSampleRate(rate, 1);
  }
  ~ScopedSampleRate() { SetSystemSampleRate(m_old, 1); }

 private:
  int32_t m_old;
};

/// An in-memory archive of any version. Storing numbers every reachable object,
/// then writes each body once (a handle inside a body is the 32-bit id of its object,
/// -1 for none); loading creates every object by class name, then reads the bodies.
/// Positions travel as raw PTU counts, identities as 16 bytes.
class ClipTestArchive : public VArchive {
 public:
  // Object i has its class name and its body at index i, and that index is the id which handles in
  // other bodies refer to.
  struct Image {
    std::vector<std::string> classNames;
    std::vector<std::vector<uint8_t>> bodies;
    int32_t version = 86;
  };

  // Registers the still empty root list first, which gives it id 0; Load relies on finding it
  // there. Afterwards call AddObject for the roots and then StoreAll, before taking the image.
  explicit ClipTestArchive(int32_t version) : m_storing(true), m_registering(true) {
    m_image.version = version;
    m_roots = new VList<Ptr<VObject>>();
    Ptr<VObject> roots(m_roots);
    Serialize(roots);
  }

  ClipTestArchive(const Image& image, bool lookup) : m_storing(false), m_registering(false), m_image(image), m_lookup(lookup) {}

  /// Creates and loads every object of the image.
  void Load() {
    // The objects are all created before a body is read, so a handle can point to an object later
    // in the table or back in a cycle. A class name that yields no object keeps an empty slot, so
    // the ids after it still fit.
    for (const std::string& name : m_image.classNames) m_table.push_back(CreateObjectByClassName(name.c_str()));
    for (std::size_t i = 0; i < m_table.size(); ++i) {
      m_current = static_cast<int32_t>(i);
      m_read = 0;
      m_inBody = false;
      if (m_table[i]) Serialize(m_table[i]);
    }
    if (!m_table.empty() && m_table[0]) m_roots = PtrCast<VList<Ptr<VObject>>>(m_table[0]);
  }

  using VArchive::Archive;
  using VArchive::Serialize;

  // The list was registered while empty, so the new object has to be registered by its own call
  // here. StoreAll writes the list's body later, when it holds the roots.
  void AddObject(const Ptr<VObject>& object) {
    m_roots->AddTail(object);
    Ptr<VObject> handle(object);
    Serialize(handle);
  }
  Ptr<VObject> GetNextObject() {
    if (!m_roots || m_rootIndex >= m_roots->GetCount()) return Ptr<VObject>();
    return (*m_roots)[m_rootIndex++];
  }
  const Image& GetImage() const { return m_image; }
  /// Bytes left unread in a body after loading (a layout check).
  std::size_t UnreadBytes() const { return m_unread; }

  bool Archive(GUID&) override { return false; }
  bool ArchiveBytes(void* data, int32_t length) override { return Raw(data, std::size_t(length)); }
  bool ArchiveBitSet(TBitSet<196>&) override { return false; }
  bool Archive(PtuTime time) override {
    int64_t ptu = time.time.GetPtu();
    if (!Raw(&ptu, 8)) return false;
    if (!m_storing) time.time = ptu == SAMPLE64::kUndefinedPtu ? SAMPLE64::Undefined() : SAMPLE64(PTU(ptu));
    return true;
  }
  bool Archive(int64_t& v) override { return Raw(&v, sizeof v); }
  bool Archive(MediaGuid& guid) override {
    uint64_t halves[2] = {guid.GetFirst(), guid.GetSecond()};
    if (!Raw(halves, 16)) return false;
    if (!m_storing) guid = MediaGuid(halves[0], halves[1]);
    return true;
  }
  bool Archive(uint32_t& v) override { return Raw(&v, sizeof v); }
  bool Archive(uint16_t& v) override { return Raw(&v, sizeof v); }
  bool Archive(double& v) override { return Raw(&v, sizeof v); }
  bool Archive(float& v) override { return Raw(&v, sizeof v); }
  bool Archive(uint8_t& v) override { return Raw(&v, sizeof v); }
  bool Archive(uint64_t& v) override { return Raw(&v, sizeof v); }
  bool Archive(int32_t& first, int32_t& second) override { return Raw(&first, 4) && Raw(&second, 4); }
  bool Archive(SAMPLE64& time) override { return Archive(PtuTime(time)); }
  bool Archive(int16_t& v) override { return Raw(&v, sizeof v); }
  bool Archive(int32_t& v) override { return Raw(&v, sizeof v); }
  bool ArchiveString(char16_t* text, int32_t length) override { return Raw(text, 2 * std::size_t(length)); }
  bool ArchiveChars(char* text, int32_t length) override { return Raw(text, std::size_t(length)); }

  // Works in three ways: while registering it walks the object graph and numbers it, at the top
  // level it runs an object's body, and inside a body it moves only an id. On loading, the object
  // is the return value; the argument is not changed.
  Ptr<VObject> Serialize(Ptr<VObject>& object) override {
    if (m_storing && m_registering) {
      if (object && object->GetArchiveId() == -1) {
        // The id is set before going into the object, so a cycle or a second reference finds it
        // numbered and stops. A root A that points to B, which points back to A, gives ids 1 and 2
        // after the list's 0.
        object->SetArchiveId(static_cast<int32_t>(m_table.size()));
        m_table.push_back(object);
        object->Serialize(*this);
      }
      return object;
    }
    if (m_inBody) {
      int32_t id = object && m_storing ? object->GetArchiveId() : -1;
      Raw(&id, 4);
      if (m_storing) return object;
      if (id < 0 || id >= static_cast<int32_t>(m_table.size())) return Ptr<VObject>();
      return m_table[std::size_t(id)];
    }
    // From here on nested calls are handles, so a body holds the ids of other objects and not
    // their bodies. StoreAll and Load clear the flag before each object.
    m_inBody = true;
    object->Serialize(*this);
    if (!m_storing) m_unread += m_image.bodies[std::size_t(m_current)].size() - m_read;
    return object;
  }

  bool StoreAll() override {
    // Ends the numbering. An object first reached after this has id -1 and is written as none, so
    // an object must visit the same handles while registering and while storing.
    m_registering = false;
    m_image.classNames.clear();
    m_image.bodies.assign(m_table.size(), {});
    for (std::size_t i = 0; i < m_table.size(); ++i) {
      m_image.classNames.push_back(m_table[i]->GetClassName());
      m_current = static_cast<int32_t>(i);
      m_inBody = false;
      Serialize(m_table[i]);
    }
    // The ids live in the objects themselves. Without this reset the next archive would take them
    // for already numbered and leave them out; for the same reason two archives cannot store the
    // same objects at once.
    for (const Ptr<VObject>& object : m_table) object->SetArchiveId(-1);
    return true;
  }
  int32_t GetVersion() override { return m_image.version; }
  bool IsStoring() override { return m_storing; }
  bool IsRegistering() override { return m_registering; }
  int32_t GetOption() override { return 0; }
  void SetDataChunk(const void*, int32_t) override {}
  bool GetDataChunk(void*, int32_t) override { return false; }
  int32_t GetDataChunkLength() override { return 0; }
  bool GetMediaLookupFlag() override { return m_lookup; }

 private:
  bool Raw(void* data, std::size_t length) {
    // While registering, no data moves and the answer is false; that pass is only there to find
    // the objects.
    if (m_registering) return false;
    std::vector<uint8_t>& body = m_image.bodies[std::size_t(m_current)];
    if (m_storing) {
      const uint8_t* bytes = static_cast<const uint8_t*>(data);
      body.insert(body.end(), bytes, bytes + length);
      return true;
    }
    // A read past the end of the body gives zeros and leaves m_read where it was: with 2 bytes
    // left, a 4-byte read fails, and those 2 count as unread unless a later read takes them.
    if (m_read + length > body.size()) {
      m_overrun = true;
      std::memset(data, 0, length);
      return false;
    }
    std::memcpy(data, body.data() + m_read, length);
    m_read += length;
    return true;
  }

 public:
  bool Overran() const { return m_overrun; }

 private:
  bool m_storing;
  bool m_registering;
  bool m_inBody = false;
  Image m_image;
  bool m_lookup = false;
  std::vector<Ptr<VObject>> m_table;
  Ptr<VList<Ptr<VObject>>> m_roots;
  int32_t m_rootIndex = 0;
  int32_t m_current = 0;
  std::size_t m_read = 0;
  std::size_t m_unread = 0;
  bool m_overrun = false;
};

/// Stores `root` at `version` and loads it back; the loaded root (empty on failure).
inline Ptr<VObject> RoundTrip(const Ptr<VObject>& root, int32_t version, ClipTestArchive::Image* image = nullptr,
                              bool* clean = nullptr) {
  ClipTestArchive out(version);
  out.AddObject(root);
  out.StoreAll();
  if (image != nullptr) *image = out.GetImage();
  ClipTestArchive in(out.GetImage(), true);
  in.Load();
  // Both checks are needed: an overrun shows that loading asked for more than storing wrote, and
  // unread bytes show that it asked for less.
  if (clean != nullptr) *clean = !in.Overran() && in.UnreadBytes() == 0;
  return in.GetNextObject();
}
