// DataPushScript: a text file of seam calls, one a line, replayed into a VDataPush. The
// import tool's "calls" format, and the way tests and the fuzz target push a project
// through the seam without a file format of their own.
//
//   # a comment                          blank lines are skipped
//   NewProject PATH|- VIDEO AUDIO NOTES|-
//   SetProjectName PATH | SetProjectNotes TEXT | SetSourceFormat NAME
//   SetSampleRate NUM[/DEN] | SetFrameRate NUM/DEN [df]
//   AddTrack TYPE NAME|- NUMBER [SAFE [GAIN]]
//   SetTrackRecordSeedName TYPE NUMBER NAME SEED
//   $name = GetMediaGuidForFile PATH | $name = GetGuidForCookie NAME COOKIE
//   AddAudioMedia GUID
//   AddClip TYPE TRACK POS LEN GUID [channel=N] [in=T] [ref=T] [name=TEXT] [gain=N]
//           [layer=N] [flags=A,B] [fadein=LEN[@LEVEL[/CURVE]]] [fadeout=...]
//           (a fade's level in tenths of a decibel at its middle, -60 straight, and its
//           bend 0..100; a fade of length 0 only leaves its shape for a dissolve)
//   AddStereoClip TYPE TRACK POS LEN GUID GUID2 [channel2=N] [the AddClip keys]
//   AddDissolve TYPE TRACK START LEN KIND [source=GUID] [offset=T]
//   AddLocator TIME KIND NUMBER NAME
//   SetProjectRange START END | EndOfImport | RefreshProject
//
// Text with spaces is quoted ("Take 1", with \" and \\ inside). A time is a sample count
// ("48000"), seconds ("1.5s") or a timecode at the current frame rate ("00:00:10:00").
// A guid is $name, 0 for the null guid, or 32 hexadecimal digits (underscores skipped).
// Lengths are times too. A line that does not read is reported and skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/project/VDataPushPull.h"

class DataPushScript {
 public:
  /// Every line run is told to `echo` (when set) as "NAME ARGS -> RESULT".
  using Echo = std::function<void(const std::string& line)>;
  /// Turns a path of the script into the path the seam is given.
  using PathMapper = std::function<std::u16string(const std::string& path)>;

  explicit DataPushScript(VDataPush& seam) : m_seam(seam) {}
  void SetEcho(Echo echo) { m_echo = std::move(echo); }
  void SetPathMapper(PathMapper mapper) { m_mapPath = std::move(mapper); }

  /// Runs every line; false when some line did not read (its errors in GetErrors).
  bool Run(const std::string& text);
  const std::vector<std::string>& GetErrors() const { return m_errors; }
  /// The answers of the calls that answer true or false, in order.
  const std::vector<bool>& GetAnswers() const { return m_answers; }

  /// Reads a time of the script; false when it does not read.
  static bool ParseTime(const std::string& text, SAMPLE64& time);

 private:
  bool RunLine(const std::vector<std::string>& words, std::string& result);
  bool ParseGuid(const std::string& text, MediaGuid& guid) const;

  VDataPush& m_seam;
  Echo m_echo;
  PathMapper m_mapPath;
  std::map<std::string, MediaGuid> m_names;
  std::vector<std::string> m_errors;
  std::vector<bool> m_answers;
  // Fades and gains the current AddClip points at.
  FadeRecord m_fadeIn;
  FadeRecord m_fadeOut;
  int32_t m_gain = 0;
};
