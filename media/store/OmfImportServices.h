// What the media store needs of the OMF interchange code: registering the media of an
// OMF file that lies in a media folder, so that the file mobs it embeds and the master
// mobs it describes are found by their foreign identities.
//
// The OMF code installs its services once; until then no OMF file can be opened and an
// import of one registers nothing. The services are called from the thread that asks
// for the import, with no lock of the media store held.
#pragma once

#include <cstdint>
#include <vector>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "media/store/MediaGuid.h"

class VMedia;

/// The id of an OMF mob: a 32-bit part and a 64-bit part (high and low words).
struct OmfMobId {
  uint32_t id32 = 0;
  uint32_t high = 0;
  uint32_t low = 0;
  bool operator==(const OmfMobId& other) const {
    return id32 == other.id32 && high == other.high && low == other.low;
  }
};

/// What an import of an OMF file registered: whether a master mob was taken, and the
/// ids of the master mobs taken, in the file's order.
struct OmfImportResult {
  bool tookMasterMob = false;
  std::vector<OmfMobId> masterMobs;
};

class OmfFile;

/// An open OMF file: the toolkit file, or none, and the toolkit session it belongs to,
/// which the holder keeps alive while it lives. The holder is made without a file; the
/// code that opens or creates one stores it at once. Destruction closes the file
/// through the closer the OMF code installs, then releases the session.
class OmfFileHolder : public VObject {
 public:
  using Closer = int (*)(OmfFile* file);

  OmfFileHolder() = default;
  explicit OmfFileHolder(Ptr<VObject> session) : m_session(std::move(session)) {}
  ~OmfFileHolder() override;
  const char* GetClassName() const override { return "OmfFileHolder"; }

  OmfFile* file() const { return m_file; }
  void SetFile(OmfFile* file) { m_file = file; }
  const Ptr<VObject>& session() const { return m_session; }

  /// Installed once by the OMF code: closes a toolkit file, 0 on success.
  static void SetCloser(Closer closer);

 private:
  OmfFile* m_file = nullptr;
  Ptr<VObject> m_session;
};

class OmfImportServices {
 public:
  virtual ~OmfImportServices() = default;
  /// Opens the OMF file at `path` (program form); empty when it cannot be opened.
  virtual Ptr<OmfFileHolder> OpenOmfFile(const char16_t* path) = 0;
  /// The media of the file's file mobs (embedded audio and the like), each carrying its
  /// foreign identity; false when they cannot be read.
  virtual bool GetFileMobMedia(const char16_t* path, OmfFileHolder& file, std::vector<Ptr<VMedia>>& media) = 0;
  /// The master mobs of the file, in order; false when they cannot be read.
  virtual bool ScanMasterMobs(OmfFileHolder& file, std::vector<OmfMobId>& masterMobs) = 0;
  /// The media object that stands for one master mob; empty when none can be made.
  virtual Ptr<VMedia> MakeMasterMobMedia(OmfFileHolder& file, const OmfMobId& masterMob) = 0;
  /// The numbers of the sound and picture tracks of one master mob (scanned by
  /// ScanMasterMobs; a picture track's number has 512 added), in the file's order; the
  /// clips of a composition name a master mob by mob and track.
  virtual std::vector<int32_t> MasterMobSoundTracks(OmfFileHolder& file, const OmfMobId& masterMob);
  /// The media that a foreign identity the media store recorded for the OMF file at
  /// `path` (program form) stands for: the embedded sound or pictures of a file mob, or
  /// the sound or pictures of one master-mob track. Used when a saved project finds its clips again; empty
  /// when the file does not hold that identity. Must be safe to call from any thread.
  virtual Ptr<VMedia> CreateMedia(const char16_t* path, const MediaGuid& guid);
};

/// The services in force; null while no OMF code is installed.
OmfImportServices* GetOmfImportServices();
/// Installs `services` (not owned, kept alive while installed); null removes them.
void SetOmfImportServices(OmfImportServices* services);
