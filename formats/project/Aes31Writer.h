// Aes31Writer: writes an AES31 audio decision list (".adl") as text. It owns the file
// and its layout (sections, indentation, padded keywords, timecode texts); its callers
// decide which sources and events go in. Calls come in this order for one file: Open,
// WriteVersion, WriteProjectAndSequence (or the rate-code form), BeginSourceIndex,
// AddSource per source, EndSourceIndex, BeginEventList, AddEntry per event (the caller
// moving the track number on between tracks), EndEventList, Close.
//
// The text is written beside the target and put in its place only by a successful
// Close, so a failed export never leaves half a list where a good one was. Every line
// break is CR LF; narrow texts are UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/Sample64.h"

/// One event of the list; every time is a program time (PTU).
struct Aes31Event {
  std::string name;          // double quotes are written as spaces
  int32_t sourceIndex = 0;   // the (Index) number of its source
  int32_t sourceChannel = 0; // from 0
  float gain = 1.0f;         // linear, 1 = unity
  SAMPLE64 destinationStart, sourceOffset, fadeIn, length, fadeOut, crossfade;
  // The fades' levels at their middle in tenths of a dB: -60 is the straight line (LIN),
  // any other level is written as a curve through it.
  int32_t fadeInLevel = -60, fadeOutLevel = -60;
};

class Aes31Writer {
 public:
  /// The keyword width of the version section and of the project and sequence sections.
  static constexpr int kVersionColumn = 25;
  static constexpr int kProjectColumn = 34;

  Aes31Writer();
  /// Removes the unfinished text of a list that was not closed.
  ~Aes31Writer();
  Aes31Writer(const Aes31Writer&) = delete;
  Aes31Writer& operator=(const Aes31Writer&) = delete;

  /// Starts the list at the program path `path` and makes the folder "Aes Audio" beside
  /// it. False (logged, and told to the user for the folder) when either cannot be made
  /// or the path names something that is not a regular file.
  bool Open(const char16_t* path);
  bool WriteVersion(const char* creator, int32_t major, int32_t build);
  /// `rateCode`: 0 = 24, 1 = 25, 2 and 3 = 29.97, 4 = 30, 5 = 23.976 frames per second;
  /// another code is told to the user and written as 25. A sample rate outside the
  /// table of AES31 rates is refused (told to the user): nothing is written and the
  /// list cannot be closed.
  bool WriteProjectAndSequence(std::string title, const std::string& notes, const std::string& originator,
                               double sampleRate, int32_t rateCode, bool dropFrame);
  /// The form of the program's frame-rate codes; the originator is the program's user.
  bool WriteProjectAndSequenceForRateCode(int32_t frameRateCode, const std::string& title, const std::string& notes,
                                          bool dropFrame, double sampleRate);
  /// Does nothing once a source was written.
  bool BeginSourceIndex();
  /// Answers the new source's (Index) number, 0 when it could not be written. A tape
  /// name (even an empty one) adds the tape line.
  int32_t AddSource(const std::u16string& path, const SAMPLE64& start, const SAMPLE64& duration,
                    const std::string& identifier, const std::string* tapeName);
  bool EndSourceIndex();
  bool BeginEventList();
  /// Writes one entry; the event's name is changed in place (quotes to spaces).
  bool AddEntry(Aes31Event& event);
  bool EndEventList();
  /// Ends the list and puts it in place of the target. False when any step failed.
  bool Close();

  void SetTrackNumber(int32_t track) { m_track = track; }
  int32_t GetTrackNumber() const { return m_track; }
  void NextTrack() { ++m_track; }
  /// The folder of the list (with its trailing backslash) and the list's name without
  /// extension, made safe as a file name: the caller puts the exported audio there.
  const std::u16string& GetFolder() const { return m_folder; }
  const std::u16string& GetProjectBaseName() const { return m_baseName; }
  int32_t GetSourceCount() const { return m_sources; }

  /// The list's timecode text of a time, in this writer's own buffer (valid until its
  /// next call). An undefined time is written as zero and fails the list.
  const char* GetTCString(const SAMPLE64& time);
  /// The timecode text of a sample count at the sequence's rates.
  std::string TimecodeOfSamples(int64_t samples) const;
  /// The file URL of a program path: quoted ("URL:file://localhost/C:/...") or plain
  /// ("file://localhost/C:/..."), spaces escaped as %20 when asked.
  static std::string MakeFileUrl(const std::u16string& path, bool quoted, bool escapeSpaces);
  /// The sequence's sample rate as an exact fraction (after WriteProjectAndSequence).
  int64_t GetRateNumerator() const { return m_rateNumerator; }
  int64_t GetRateDenominator() const { return m_rateDenominator; }

 private:
  void NewLine(int depth);
  void Write(const std::string& text);
  void Padded(const char* keyword, int width, const std::string& value);
  int64_t Samples(const SAMPLE64& time) const;
  bool Ready(const char* what) const;

  std::FILE* m_file = nullptr;
  std::string m_written;  // the native path of the text beside the target
  std::string m_target;   // the native path of the target
  std::u16string m_folder, m_baseName;
  bool m_failed = false;
  bool m_sequenceWritten = false;
  int m_depth = 0;
  int32_t m_sources = 0;
  int32_t m_entries = 0;
  int32_t m_track = 1;
  // Timecode: nominal frames per second, x 1.001, drop frame, the three separators and
  // the sample rate of the sequence as a fraction.
  int32_t m_fps = 25;
  bool m_pullDown = false;
  bool m_dropFrame = false;
  char m_frameSeparator = '.';
  char m_dropSeparator = '.';
  char m_rateSeparator = '/';
  int64_t m_rateNumerator = 48000, m_rateDenominator = 1;
  char m_timecode[32] = {};
};
