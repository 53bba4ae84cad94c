#include "gui/draw/DXHelperFunctions.h"

#include <atomic>
#include <cstdio>

#include "base/Log.h"
#include "platform/WinText.h"
#include "gui/draw/DSurface.h"

namespace {
std::atomic<RestoreAllSurfacesHook> g_restoreHook{nullptr};
std::atomic<bool> g_fullRestore{false};
}  // namespace

std::string DirectXResultName(DXResult code) {
  switch (code) {
    case kDD_OK: return "DD_OK";
    case kDDERR_OUTOFMEMORY: return "DDERR_OUTOFMEMORY";
    case kDDERR_OUTOFVIDEOMEMORY: return "DDERR_OUTOFVIDEOMEMORY";
    case kDDERR_CANTLOCKSURFACE: return "DDERR_CANTLOCKSURFACE";
    case kDDERR_SURFACELOST: return "DDERR_SURFACELOST";
    case kDDERR_NODIRECTDRAWHW: return "DDERR_NODIRECTDRAWHW";
    case kDDERR_CANTCREATEDC: return "DDERR_CANTCREATEDC";
    case kDDERR_NOBLTHW: return "DDERR_NOBLTHW";
    case kDDERR_GENERIC: return "DDERR_GENERIC";
    case kDDERR_INVALIDPARAMS: return "DDERR_INVALIDPARAMS";
    case kDDERR_NOTLOCKED: return "DDERR_NOTLOCKED";
    default: {
      char text[16];
      std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
      return text;
    }
  }
}

DirectXException MakeDirectXException(const std::string& message) {
  return DirectXException(0, ".\\DXHelperFunctions", GetVersionString(), plat::Utf8ToUtf16(message).c_str());
}

DXResult ReportDirectXResult(DXResult code) {
  if (code == kDD_OK) return 0;
  LogMessageW(u"DirectX error: ");
  LogMessage("\t%s", DirectXResultName(code).c_str());
  switch (code) {
    case kDDERR_OUTOFMEMORY:
      throw MakeDirectXException(
          "DirectDraw ran out of video card memory.  Try reducing your video card resolution and/or display depth.");
    case kDDERR_OUTOFVIDEOMEMORY:
      throw MakeDirectXException(
          "Ran out of video card memory.  Try reducing your video card resolution and/or display depth.");
    case kDDERR_CANTLOCKSURFACE:
      LogMessage("Surface could not be locked\n");
      break;
    case kDDERR_SURFACELOST: {
      LogMessage("DDERR_SURFACELOST\n");
      if (RestoreAllSurfacesHook hook = g_restoreHook.load()) {
        LogMessage("Attempting to restore all the surfaces");
        g_fullRestore = true;
        if (hook()) LogMessage("After attempt to restore all surfaces, surfaces are still lost");
      }
      break;
    }
    case kDDERR_NODIRECTDRAWHW:
      LogMessage("DDERR_NODIRECTDRAWHW\n");
      throw MakeDirectXException("No Direct draw hardware support.\nPlease check your video card driver supports DirectX.");
    case kDDERR_CANTCREATEDC:
      LogMessage("Windows can not create any more DCs\n");
      break;
    default:
      break;
  }
  return code;
}

double GetDXHelperVersion() { return 2.57; }

bool CheckForDirectXVersion(double version) {
  if (version < 7.0) {
    LogMessage("CheckForDirectXVersion - Don't care about Direct X versions less than 7.0");
    return false;
  }
  if (version > 9.0) LogMessage("CheckForDirectXVersion - Don't check for version this high");
  return true;
}

void SetRestoreAllSurfacesHook(RestoreAllSurfacesHook hook) { g_restoreHook = hook; }
bool TakeFullRestoreRequest() { return g_fullRestore.exchange(false); }

bool IsSurfaceLost(const DSurface& surface) { return surface.IsCreated() && surface.IsLost() == kDDERR_SURFACELOST; }

void RestoreAllSurfaces() {
  if (RestoreAllSurfacesHook hook = g_restoreHook.load()) {
    g_fullRestore = true;
    hook();
  }
}
