// The drawing layer's result report and version probe. Every failed drawing result goes
// to ReportDirectXResult, which logs it by name, restores lost surfaces and turns the
// results that leave the program unable to draw into a fatal DirectXException.
// No Qt here: the software drawing device is plain C++.
#pragma once

#include <cstdint>
#include <string>

#include "base/VException.h"

using DXResult = int32_t;

// The result codes the drawing layer gives and handles.
constexpr DXResult kDD_OK = 0;
constexpr DXResult kDDERR_OUTOFMEMORY = static_cast<DXResult>(0x8007000E);
constexpr DXResult kDDERR_OUTOFVIDEOMEMORY = static_cast<DXResult>(0x8876017C);
constexpr DXResult kDDERR_CANTLOCKSURFACE = static_cast<DXResult>(0x887600D7);
constexpr DXResult kDDERR_SURFACELOST = static_cast<DXResult>(0x887601C2);
constexpr DXResult kDDERR_NODIRECTDRAWHW = static_cast<DXResult>(0x887600FF);
constexpr DXResult kDDERR_CANTCREATEDC = static_cast<DXResult>(0x887600A1);
constexpr DXResult kDDERR_NOBLTHW = static_cast<DXResult>(0x8876023F);
constexpr DXResult kDDERR_GENERIC = static_cast<DXResult>(0x80004005);
constexpr DXResult kDDERR_INVALIDPARAMS = static_cast<DXResult>(0x80070057);
constexpr DXResult kDDERR_NOTLOCKED = static_cast<DXResult>(0x88760248);

/// The symbolic name of a result ("DDERR_SURFACELOST"); "DD_OK" for 0; a hex number
/// for a code we do not name.
std::string DirectXResultName(DXResult code);
/// Logs a failed result and handles it; throws DirectXException for the fatal ones.
DXResult ReportDirectXResult(DXResult code);
/// The drawing failure the program cannot go on from (kind "DirectX Exception", line 0).
DirectXException MakeDirectXException(const std::string& message);
class DSurface;
/// Whether the surface exists and reports itself lost.
bool IsSurfaceLost(const DSurface& surface);
/// The drawing layer's own version, shown in the About box.
double GetDXHelperVersion();
/// Whether the drawing interfaces of `version` are there. The software device stands in
/// for every version from 7.0 up.
bool CheckForDirectXVersion(double version);

/// What the display window installs to restore all surfaces after a lost surface is
/// reported; returns whether the primary surface is still lost. Null while no display
/// window exists.
using RestoreAllSurfacesHook = bool (*)();
void SetRestoreAllSurfacesHook(RestoreAllSurfacesHook hook);
/// Restores every surface through the display window (when there is one) and asks it
/// to set its surfaces up again.
void RestoreAllSurfaces();
/// Set when a lost surface asked for a full restore; the display window reads and clears it.
bool TakeFullRestoreRequest();
