// The reference-counted owners of a toolkit session, and the one session the whole
// run shares. Files opened in the session are held by OmfFileHolder
// (media/store/OmfImportServices.h), whose Ptr keeps the session alive.
#pragma once

#include "base/Ptr.h"
#include "base/VObject.h"
#include "formats/omf/OmfToolkit.h"
#include "media/store/OmfImportServices.h"

class OmfSessionHolder : public VObject {
 public:
  /// Begins a session and its media layer; the holder exists even when that failed
  /// (its session is then none).
  OmfSessionHolder();
  ~OmfSessionHolder() override;
  const char* GetClassName() const override { return "OmfSessionHolder"; }

  OmfSession* session() const { return m_session; }

 private:
  OmfSession* m_session = nullptr;
};

/// The session of the run: made by the first caller, never cleared.
Ptr<OmfSessionHolder> SharedOmfSession();

/// The forwarding routines of the toolkit's media-locator code: a located file name
/// opened as an OMF file, or as a raw media file (its name's length counted with the
/// terminating zero, as the toolkit's raw opening takes it).
omfErr_t OmfOpenByLocator(OmfSession* session, const char* name, OmfFile** file);
omfErr_t OmfOpenRawByLocator(OmfSession* session, const char* name, int32_t lengthWithZero, OmfFile** file);

/// Opens `path` in the shared session; an empty Ptr when it cannot be opened (the
/// toolkit's status in `status` when given).
Ptr<OmfFileHolder> OpenOmfFileHolder(const std::string& path, omfErr_t* status = nullptr);
