/*
 * Reads a sound from a file on disk and restores it from its path alone. SetFilename probes the
 * header through the AudioFile member and settles how 8-bit samples are signed before it marks the
 * sound open; IsOpen needs both that mark and an open file. RereadDuration works only on an opened
 * sound. When loading, Serialize closes the file and asks the installed lookup for the identity.
 */
#include "media/store/WaveSound.h"

#include <atomic>
#include <cstring>

#include "base/AutoLockCS.h"
#include "base/DFile.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/VArchive.h"
#include "media/audio/AudioFormatProbe.h"
#include "platform/WinText.h"

namespace {

const DynamicNames g_registration("WaveSound", [] { return Ptr<VObject>(new WaveSound()); });

std::atomic<WaveSound::IdentityLookup> g_identityLookup{nullptr};

/// AIFF keeps 8-bit samples signed, WAV unsigned.
bool IsAiffFile(const char16_t* path) {
  DFile file;
  char id[4] = {};
  return file.Open(path, 1, true) && file.Read(id, 4) == 4 && std::memcmp(id, "FORM", 4) == 0;
}

}  // namespace

void WaveSound::File::SetDataLength(uint64_t length) {
  AutoLockCS lock(m_lock);
  // A tail that fills no whole frame is dropped: with 4-byte frames, 1003 becomes 1000. A frame
  // size of 0 cannot divide, so the length then stays as given.
  const uint64_t frame = uint64_t(FrameBytes());
  m_dataLength = frame == 0 ? length : length - length % frame;
}

void WaveSound::SetIdentityLookup(IdentityLookup lookup) { g_identityLookup.store(lookup); }

WaveSound::WaveSound() = default;

WaveSound::~WaveSound() {
  CloseFile();
  DeleteSourceFileIfRequired();
}

const char* WaveSound::GetClassName() const { return "WaveSound"; }

void WaveSound::CloseFile() {
  m_file.Close();
  m_isOpen = 0;
}

bool WaveSound::GetFilename(char16_t* path) {
  if (path == nullptr) return false;
  const char16_t* open = m_file.GetPath();
  // The caller's buffer must hold 260 characters.
  plat::WideCopy(path, 260, open[0] != 0 ? open : m_path);
  return true;
}

bool WaveSound::SetFilename(const char16_t* path) {
  if (m_isOpen) CloseFile();
  if (path == nullptr) return false;
  plat::WideCopy(m_path, 260, path);
  // Opened means a sound could be read from it: the header is probed here.
  if (!m_file.OpenFile(path) || !m_file.LoadHeader()) {
    m_file.Close();
    return false;
  }
  m_unsigned8Bit = !IsAiffFile(path);
  m_isOpen = 1;
  return true;
}

bool WaveSound::RereadDuration(const char16_t* path) {
  if (!m_isOpen || path == nullptr) return false;
  AudioFormatProbe probe;
  if (!probe.Open(path)) {
    LogMessageW(u"WaveSound::RereadDuration: failed to open file %s", path);
    DFile check;
    if (check.Open(path, 1, true)) LogMessage("but but");
    return false;
  }
  // A file that opens but has no known kind counts as empty.
  m_file.SetDataLength(probe.GetKind() == AudioFormatProbe::kNone ? 0 : probe.GetDataLength());
  return true;
}

bool WaveSound::IsOpen() { return m_isOpen != 0 && m_file.IsOpen(); }

AudioFile* WaveSound::GetAudioFile() { return &m_file; }

void WaveSound::Serialize(VArchive& archive) {
  char16_t path[260] = {};
  if (archive.IsStoring()) GetFilename(path);
  if (!archive.ArchiveString(path, 260)) return;
  if (archive.IsStoring()) return;
  // Ends the loaded text inside the array before it is used as a string.
  path[259] = 0;
  CloseFile();
  plat::WideCopy(m_path, 260, path);
  IdentityLookup lookup = g_identityLookup.load();
  MediaGuid guid;
  // Without a lookup or a match m_guid keeps its value.
  if (lookup != nullptr && lookup(path, guid)) m_guid = guid;
}
