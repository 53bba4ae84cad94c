/*
 * Reads the first frame of up to two picture files into surface buffers and hands these to the
 * video cache. Load finds each file and sets the cache's slots, and LoadOne does the reading under
 * the buffer's locks. The buffers are kept as members, so a later Load fills the same ones again.
 */
#include "gui/frame/VideoCachePictures.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "base/Log.h"
#include "base/VException.h"
#include "engines/DirectXVideoFrameBuffer.h"
#include "platform/NativePath.h"
#include "runtime/AppFolders.h"
#include "runtime/Sample64.h"
#include "video/CVideoCache.h"
#include "video/ConstantSizeVideoSource.h"

VideoCachePictures::VideoCachePictures() = default;
VideoCachePictures::~VideoCachePictures() = default;

// Takes two locks in order, LockFrame and then Lock, and every exit after that gives back what was
// taken, in reverse.
bool VideoCachePictures::LoadOne(Ptr<DirectXVideoFrameBuffer>& buffer, const std::u16string& path, const char* file,
                                 const char* bufferName) {
  static constexpr const char* kWhere = "CMainFrame::SetupVideoCachePictures";
  if (!buffer) {
    Ptr<DirectXVideoFrameBuffer> made(new DirectXVideoFrameBuffer());
    if (!made->Create(kWidth, kHeight)) {
      LogMessage("%s - Failed to create %s", kWhere, bufferName);
      return false;
    }
    // Stored only once Create has succeeded, so after a failure the next call starts with a new
    // buffer.
    buffer = made;
  }
  Ptr<ConstantSizeVideoSource> source(new ConstantSizeVideoSource());
  if (!source->SetFilename(path.c_str())) {
    LogMessage("%s - Failed to load %s", kWhere, file);
    return false;
  }
  buffer->frameNumber = 0;
  // A refused frame lock can show as false or as a NonFatalException, and both end in the same
  // logged failure.
  try {
    if (!buffer->LockFrame()) {
      LogMessage("%s - Failed to lock %s", kWhere, bufferName);
      return false;
    }
  } catch (const NonFatalException&) {
    LogMessage("%s - Failed to lock %s", kWhere, bufferName);
    return false;
  }
  if (!buffer->Lock()) {
    // The frame lock taken above is given back, so the buffer stays usable.
    buffer->UnlockFrame();
    LogMessage("%s - Failed to lock %s", kWhere, bufferName);
    return false;
  }
  if (!source->FillVideoFrameBuffer(Ptr<VVideoFrameBuffer>(buffer), FRAME(0), false)) {
    buffer->Unlock();
    buffer->UnlockFrame();
    LogMessage("%s - Failed to fill %s", kWhere, bufferName);
    return false;
  }
  // The result is kept and tested later, so that the frame lock is released even when Unlock
  // fails.
  const bool unlocked = buffer->Unlock();
  buffer->UnlockFrame();
  if (!unlocked) {
    LogMessage("%s - Failed to lock %s", kWhere, bufferName);
    return false;
  }
  return true;
}

bool VideoCachePictures::Load(CVideoCache& cache, const std::u16string& folder, bool noMedia, bool mediaOffline) {
  std::u16string base = folder;
  if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += u'\\';
  // The pictures folder's own copy of a picture first, else the one installed with the
  // program.
  const auto picture = [&base](const char16_t* name) {
    const std::u16string own = base + name;
    const std::string native = plat::ToNativePath(own);
    std::error_code ec;
    // With the error code, a file system error counts as "no such file" instead of throwing.
    if (!native.empty() && std::filesystem::is_regular_file(native, ec)) return own;
    const std::u16string installed = GetProgramAssetsFolder((u"Pictures\\" + std::u16string(name)).c_str());
    const std::string installedNative = plat::ToNativePath(installed);
    // When neither copy exists, the path in the pictures folder is returned and LoadOne gets to
    // report the failure.
    return !installedNative.empty() && std::filesystem::is_regular_file(installedNative, ec) ? installed : own;
  };
  if (!noMedia) {
    // Clears only the cache's slot. The member keeps its buffer for the next time the setting is
    // on.
    cache.SetNoMediaFrame(Ptr<VVideoFrameBuffer>());
  } else {
    if (!LoadOne(m_noMedia, picture(u"NoMedia.vmu"), "NoMedia.vmu", "noMediaFrameBuffer")) return false;
    cache.SetNoMediaFrame(Ptr<VVideoFrameBuffer>(m_noMedia));
  }
  if (!mediaOffline) {
    cache.SetMediaOfflineFrame(Ptr<VVideoFrameBuffer>());
    return true;
  }
  if (!LoadOne(m_mediaOffline, picture(u"MediaOffline.vmu"), "MediaOffline.vmu", "mediaOfflineFrameBuffer")) return false;
  cache.SetMediaOfflineFrame(Ptr<VVideoFrameBuffer>(m_mediaOffline));
  return true;
}
