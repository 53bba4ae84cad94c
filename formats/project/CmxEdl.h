// The CMX-style edit decision list tool: reads a video list in the CMX 3600 style
// (numbered event lines with reel, channels, transition and four timecodes; M2 motion
// lines; AUD extra-channel lines; FCM frame-code lines; free comment lines) into a list
// of events, writes such a list back as text, sorts it, indexes its source pieces and
// finds the events that join a given piece of source. Timecodes are frame counts at
// the list's frame rate (the project's unless the caller gives another).
//
// Each EDL object owns its events, its comment store and its named-reel table: reading
// one list never touches another's reels. What a list holds that the model cannot (an
// event on a channel past 8, an event past the 1200th, a line whose times do not read, a
// transition that does not join its event) is never dropped in silence: every such line
// is kept in Problems() with its line and event number.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class TextTokenizer;

namespace cmx {

/// Event kinds.
enum : int32_t {
  kCut = 0,
  kDissolve = 1,
  kComment = 4,
  kMotion = 5,
  kEmptyLine = 6,
  kExtraChannels = 7,
  kFrameCodeMode = 8,
};

/// One side of an event: the outgoing (A) or incoming (B) source.
struct EdlSide {
  int32_t sourceIn = 0;
  int32_t sourceOut = 0;
  double playRate = 0;  // frames a second
  int32_t reel = 0;     // > 0 numbered, 0 black, -n named-reel entry n
  bool bRoll = false;   // the reel was written with a "B" after it (written back so)
  bool dropFrame = false;
  int32_t recordOut = 0;  // side A: the event's record out before a dissolve was merged in
  int32_t extraFrames = 0;
};

struct EdlEvent {
  bool video = false;
  bool audio[8] = {};
  int32_t number = 0;
  int32_t recordIn = 0;
  int32_t recordOut = 0;
  int32_t kind = kCut;
  int32_t duration = 0;  // of the transition, in frames
  /// The transition as written when it is no plain cut or dissolve ("W001").
  std::string transition;
  EdlSide a, b;
  std::vector<int32_t> comments;  // indexes into the list's comment store
  bool joined = false;

  /// Bit 16 for video, bits 0 to 7 for audio channels 1 to 8.
  int32_t ChannelKey() const;
};

/// A line of a list that the list could not hold whole.
struct EdlProblem {
  int32_t line = 0;   // of the file, from 1 (0: a line handed to ReadLine alone)
  int32_t event = 0;  // the event number (0: no event line)
  bool dropped = false;  // the whole line is left out (else only what `text` names)
  std::string text;
};

/// A piece of source that events use.
struct EdlPiece {
  int32_t sourceIn = 0, sourceOut = 0;
  int32_t channels = 0;
  int32_t reel = 0;
  uint8_t mode = 0;
  std::set<int32_t> events;
  std::set<int32_t> positions;
};

class EDL {
 public:
  static constexpr int32_t kMaxEvents = 1200;
  static constexpr int32_t kMaxComments = 1000;
  static constexpr int32_t kCommentCharacters = 20000;
  static constexpr size_t kReelNameLength = 63;
  static constexpr size_t kMaxProblems = 5000;

  /// A list at `frameRate` frames a second (its timecode counts the rate rounded: 30
  /// for 29.97), with drop-frame timecode when `dropFrame`; 0: the project's rate.
  explicit EDL(double frameRate = 0, bool dropFrame = false);

  /// Reads the list at the native path `path`, replacing what the object held. False
  /// when the file does not open.
  bool Read(const std::string& path);
  /// Reads one line (the next line of a list being read).
  void ReadLine(const char* text);
  /// Writes every event as text to the native path `path`. False when the file cannot be
  /// written (the file is replaced only once it is written whole).
  bool Write(const std::string& path) const;
  /// The text of one event (without its final line end).
  std::string EventText(const EdlEvent& event) const;

  void SortByRecord(bool ascending = true);
  void SortBySource();
  /// The index of source pieces; pieces of one reel and mode that overlap or lie
  /// within `tolerance` frames of each other are one piece.
  std::vector<EdlPiece> BuildPieceIndex(int32_t tolerance = 0) const;
  /// The piece widened by every event of its channel set that joins it at its head or
  /// tail; with `markJoins` those events are marked joined.
  EdlPiece FindJoinsAndOptimise(const EdlPiece& piece, bool separateDissolves, bool markJoins);

  const std::vector<EdlEvent>& Events() const { return m_events; }
  const std::string& Comment(int32_t index) const { return m_comments[size_t(index)]; }
  /// The text of a reel ("      BL", "001", a name right-aligned in eight).
  std::string ReelText(int32_t reel) const;
  /// The reel of a side as written: its reel text, with the "B" of a B roll.
  std::string SideReelText(const EdlSide& side) const;
  /// A short description of the channels: "NONE", "V", "A", "B" (picture and audio 1),
  /// "AA", or "V"/"A" followed by the digits of the audio channels ("VA34"). For reading
  /// by people: a list is written with ChannelWord and AudioLines.
  static std::string ChannelText(const EdlEvent& event);
  /// The channel word of an event line in the CMX form: "V", "A", "A2", "AA", "B",
  /// "A2/V", "AA/V" or "NONE", for picture and audio channels 1 and 2.
  static std::string ChannelWord(const EdlEvent& event);
  /// The "AUD" lines for audio channels 3 to 8 ("AUD  3    4"), each after a line
  /// break; empty when the event has none of them.
  static std::string AudioLines(const EdlEvent& event);
  std::string TimecodeText(int32_t frames, bool dropFrame) const;
  int32_t GetFps() const { return m_fps; }
  bool IsDropFrame() const { return m_dropFrame; }
  double GetFrameRate() const;
  bool HasFrameCodeMode() const { return m_fcm; }
  bool IsFrameCodeDrop() const { return m_fcmDrop; }
  /// Whether record timecodes are drop-frame: the FCM line's mode once one was read,
  /// else the list's own.
  bool IsRecordDropFrame() const { return m_fcm ? m_fcmDrop : m_dropFrame; }
  /// The lines of the last read that the list could not hold whole (the first
  /// kMaxProblems of them; ProblemsNotListed counts the rest).
  const std::vector<EdlProblem>& Problems() const { return m_problems; }
  int32_t ProblemsNotListed() const { return m_problemsNotListed; }
  const std::string& GetPath() const { return m_path; }
  /// The named reels (entry 0 is "BLACK_R").
  const std::vector<std::string>& ReelNames() const { return m_reels; }

  /// Reels are read as numbers (a following "B" accepted) rather than names.
  void SetNumberedReels(bool on) { m_numberedReels = on; }
  /// Writes the DF/ND column ("ND").
  void SetDfNdColumn(bool on) { m_dfNd = on; }

 private:
  void Clear();
  void AddLine(EdlEvent& line, const std::string& comment);
  bool ReadReel(TextTokenizer& t, int32_t& reel, bool& bRoll);
  /// Sets the event's channels from its channel word; false when the word is no
  /// channel word. Channels the model does not hold are named in `unheld`.
  static bool ReadChannels(const std::string& word, EdlEvent& event, std::string& unheld);
  void Problem(int32_t event, bool dropped, const std::string& text);
  /// The frame count of 24 hours at the list's rate.
  int32_t DayFrames(bool dropFrame) const;
  int32_t AddComment(const std::string& text);
  int32_t NamedReel(const std::string& name);

  double m_rate;
  int32_t m_fps;
  bool m_dropFrame;
  bool m_fcm = false;
  bool m_fcmDrop = false;
  bool m_numberedReels = false;
  bool m_dfNd = false;
  std::string m_path;
  std::vector<EdlEvent> m_events;
  std::vector<std::string> m_comments;
  int32_t m_commentCharacters = 0;
  std::vector<std::string> m_reels;
  std::vector<EdlProblem> m_problems;
  int32_t m_problemsNotListed = 0;
  int32_t m_lineNumber = 0;
  int32_t m_droppedEvent = -1;  // the number of the last event line left out
};

}  // namespace cmx
