#include "formats/omf/OmfSessionHolder.h"

#include <cstring>
#include <mutex>
#include <string>

#include "base/Log.h"

namespace {

int CloseToolkitFile(OmfFile* file) { return int(omfsCloseFile(file)); }

// Every program that links the OMF code closes held files through the toolkit.
const bool g_closerInstalled = [] {
  OmfFileHolder::SetCloser(&CloseToolkitFile);
  return true;
}();

}  // namespace

OmfSessionHolder::OmfSessionHolder() {
  (void)g_closerInstalled;
  OmfSession* session = nullptr;
  if (omfsBeginSession(&session) != OM_ERR_NONE || session == nullptr) {
    LogMessage("omfsBeginSession Fail");
    return;
  }
  if (omfmInit(session) != OM_ERR_NONE) {
    LogMessage("omfmInit Fail");
    omfsEndSession(session);
    return;
  }
  omfmRegisterCodec(session, "CDCI Codec (Uncompressed ONLY)");
  omfmRegisterCodec(session, "JPEG Codec (Compressed ONLY)");
  omfmRegisterCodec(session, "JFIF Codec (Compressed ONLY)");
  m_session = session;
}

OmfSessionHolder::~OmfSessionHolder() {
  if (m_session != nullptr) omfsEndSession(m_session);
  m_session = nullptr;
}

Ptr<OmfSessionHolder> SharedOmfSession() {
  static std::mutex lock;
  static Ptr<OmfSessionHolder> shared;
  std::lock_guard<std::mutex> guard(lock);
  if (!shared) shared = Ptr<OmfSessionHolder>(new OmfSessionHolder());
  return shared;
}

Ptr<OmfFileHolder> OpenOmfFileHolder(const std::string& path, omfErr_t* status) {
  Ptr<OmfSessionHolder> session = SharedOmfSession();
  OmfFile* file = nullptr;
  const omfErr_t result = omfsOpenFile(session->session(), path, &file);
  if (status != nullptr) *status = result;
  if (result != OM_ERR_NONE) return Ptr<OmfFileHolder>();
  Ptr<OmfFileHolder> holder(new OmfFileHolder(Ptr<VObject>(session)));
  holder->SetFile(file);
  return holder;
}

omfErr_t OmfOpenByLocator(OmfSession* session, const char* name, OmfFile** file) {
  if (name == nullptr) return OM_ERR_NULLOBJECT;
  return omfsOpenFile(session, name, file);
}

omfErr_t OmfOpenRawByLocator(OmfSession* session, const char* name, int32_t lengthWithZero, OmfFile** file) {
  if (name == nullptr || lengthWithZero <= 0) return OM_ERR_NULLOBJECT;
  // The name ends at its zero or at the length given, whichever comes first.
  const std::string located(name, strnlen(name, size_t(lengthWithZero)));
  return omfsOpenRawFile(session, located, file);
}
