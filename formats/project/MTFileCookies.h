// File cookies: the 32-bit values by which MT projects recognise a media file under
// any name, read from the file's header or computed from its first bytes.
//
// By file type: an MT project answers the project cookie of its header (0 or a file
// that does not load fails); a native audio container (".ZAB", and ".S24" when the
// file is one) the cookie stored in its header; a WAV file, and an ".S24" file that is
// not a container, the CRC cookie of its first 64 KiB; any other type 0.
#pragma once

#include <cstdint>

/// The CRC cookie (CRC-24/OS-9) of the first 65,536 bytes of the file, or of the
/// whole file when shorter. False when it cannot be opened or holds nothing.
bool GetCrcOf64KCookie(uint32_t& cookie, const char16_t* path);

/// The cookie stored in the header of a native audio container.
bool GetZabCookie(const char16_t* path, uint32_t& cookie);

/// The cookie of the file at `path` for the file type `type` (MTProject::kType...).
bool ReadCookieOfFileType(const char16_t* path, int32_t type, uint32_t& cookie);

/// The cookie of the file at `path` by the type its name gives.
bool ReadFileCookieByType(const char16_t* path, uint32_t& cookie);
