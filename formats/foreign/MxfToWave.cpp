/*
 * Copies the sound tracks of an MXF file to separate output files, one package at a time. Each
 * track is first written to a temporary file next to its target, and only when all sound tracks of
 * the package are written are they moved to their final names. The first failure ends the run,
 * while files put in place before it stay and remain listed in the result.
 */
#include "formats/foreign/MxfToWave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/Log.h"
#include "formats/foreign/MxfFileReader.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"

namespace {

// A write may take fewer bytes than asked, so the loop goes on from where it stopped. An
// interrupted call is repeated, and a return of 0 counts as failure so that the loop cannot spin
// for ever.
bool WriteAll(int fd, const uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

// Writes the track whole into a new file beside `target`; its name in `temporary`.
bool WriteTrack(MxfFileReader& reader, int32_t essence, int32_t track, const std::string& target,
                std::string& temporary, std::string& error) {
  // Using the target's own folder keeps the later rename on one file system. mkstemp replaces the
  // X characters in this string and creates a file only its owner can read, hence the change of
  // mode below.
  temporary = target + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    error = "Could not write: " + target;
    // An empty name tells the caller that there is no file to remove.
    temporary.clear();
    return false;
  }
  ::fchmod(fd, 0644);
  const int64_t units = reader.GetEditUnitCount(track, essence);
  bool ok = units > 0;
  for (int64_t e = 0; ok && e < units; ++e) {
    // Locked for one edit unit at a time, so other users of the reader can get in between units.
    // The lock also covers the write, which still uses the reader's data.
    std::lock_guard<std::recursive_mutex> lock(reader.GetLock());
    const uint8_t* data = nullptr;
    int32_t length = 0;
    if (!reader.ReadAnEditUnit(essence, track, e, &data, &length, true)) {
      error = "cannot read edit unit " + std::to_string(e);
      ok = false;
    } else if (!WriteAll(fd, data, std::size_t(length))) {
      error = "ExtractEssenceMultipleTracks: write failed";
      ok = false;
    }
  }
  if (ok) LogMessage("%lld frames written", (long long)units);
  // The descriptor is closed on failure too, but a close error is reported only when nothing
  // failed earlier, so the first message is kept.
  if (::close(fd) != 0 && ok) {
    error = "ExtractEssenceMultipleTracks: write failed";
    ok = false;
  }
  return ok;
}

}  // namespace

MxfToWaveResult MxfToWave(const char16_t* mxfPath, const std::u16string& outputBase) {
  MxfToWaveResult result;
  MxfFileReader reader;
  if (mxfPath == nullptr || !reader.Open(mxfPath)) {
    result.error = reader.GetError().empty() ? "cannot open the file" : reader.GetError();
    LogMessage("An error occured! %s", result.error.c_str());
    return result;
  }
  LogMessage("Operational Pattern: %s", reader.GetOperationalPattern().c_str());
  // Declared outside the package loop, so numbering continues across packages: after two tracks in
  // the first, the second starts at _02.
  int32_t counter = 0;
  const auto& essences = reader.GetEssences();
  for (int32_t e = 0; e < int32_t(essences.size()); ++e) {
    std::vector<std::string> temporaries;
    std::vector<std::u16string> names;
    bool ok = true;
    for (int32_t t = 0; ok && t < int32_t(essences[std::size_t(e)].tracks.size()); ++t) {
      // Other tracks are skipped before the counter moves, so they leave no gap in the numbers.
      if (essences[std::size_t(e)].tracks[std::size_t(t)].mediaKind != 0) continue;
      char16_t suffix[16];
      for (int i = 0; i < 16; ++i) suffix[i] = 0;
      char narrow[16];
      std::snprintf(narrow, sizeof narrow, "_%02d.wav", int(counter++ % 1000));
      for (int i = 0; narrow[i] != 0; ++i) suffix[i] = char16_t(narrow[i]);
      const std::u16string name = outputBase + suffix;
      const std::string target = plat::ToNativePath(std::u16string_view(name));
      if (target.empty()) {
        result.error = "Could not write: the output path names no file";
        ok = false;
        break;
      }
      std::error_code ec;
      const std::filesystem::path folder = std::filesystem::path(target).parent_path();
      // The error code is not examined: if the folder cannot be made, creating the temporary file
      // in WriteTrack fails and reports it.
      if (!folder.empty()) std::filesystem::create_directories(folder, ec);
      std::string temporary;
      ok = WriteTrack(reader, e, t, target, temporary, result.error);
      // Recorded even when WriteTrack failed, so that the half-written file is among those
      // unlinked below.
      if (!temporary.empty()) temporaries.push_back(temporary);
      names.push_back(name);
    }
    if (ok) {
      for (std::size_t i = 0; i < temporaries.size(); ++i) {
        std::string error;
        // If the second of three renames fails, the first file stays and is listed in paths, and
        // the third temporary is removed.
        if (!plat::ReplaceWithFile(temporaries[i], plat::ToNativePath(std::u16string_view(names[i])), &error)) {
          result.error = error;
          ok = false;
          // The ones still waiting are removed below; those already in place stay whole.
          for (std::size_t j = i + 1; j < temporaries.size(); ++j) ::unlink(temporaries[j].c_str());
          break;
        }
        result.paths.push_back(names[i]);
        ++result.files;
      }
    } else {
      for (const std::string& temporary : temporaries) ::unlink(temporary.c_str());
    }
    if (!ok) {
      LogMessage("MxfToWave: %s", result.error.c_str());
      return result;
    }
  }
  // Reached also when the file has no sound track; the result is then ok with files at 0.
  result.ok = true;
  return result;
}
