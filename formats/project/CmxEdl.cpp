#include "formats/project/CmxEdl.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/BufferedFileReader.h"
#include "base/Log.h"
#include "platform/ReplaceFile.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "runtime/TextTokenizer.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"

namespace cmx {

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace

int32_t EdlEvent::ChannelKey() const {
  int32_t key = video ? 1 << 16 : 0;
  for (int i = 0; i < 8; ++i) {
    if (audio[i]) key |= 1 << i;
  }
  return key;
}

EDL::EDL(double frameRate, bool dropFrame) : m_rate(frameRate), m_fps(0), m_dropFrame(dropFrame) {
  if (!(m_rate > 0 && m_rate <= 1000)) {
    // The project's rate.
    const FrameRate rate = g_pTimeDomain->GetFrameRate();
    m_rate = rate.AsDouble();
    m_dropFrame = rate.IsDropFrame();
  }
  m_fps = std::max(1, int32_t(m_rate + 0.5));
  Clear();
}

double EDL::GetFrameRate() const { return m_rate; }

void EDL::Clear() {
  m_events.clear();
  m_comments.clear();
  m_commentCharacters = 0;
  m_reels.assign(1, "BLACK_R");
  m_fcm = m_fcmDrop = false;
  m_problems.clear();
  m_problemsNotListed = 0;
  m_lineNumber = 0;
  m_droppedEvent = -1;
}

bool EDL::Read(const std::string& path) {
  std::error_code ec;
  BufferedFileReader file;
  char buffer[4096];
  if (!std::filesystem::is_regular_file(path, ec) || !file.Open(NativeToProgramPath(std::filesystem::absolute(path, ec).lexically_normal().string()).c_str(), buffer,
                                                               sizeof buffer)) {
    LogMessage("EDL::Read - cannot open %s", path.c_str());
    return false;
  }
  Clear();
  m_path = path;
  TextTokenizer t;
  while (t.ReadLine(file)) ReadLine(t.GetLine());
  return true;
}

int32_t EDL::NamedReel(const std::string& given) {
  const std::string name = given.substr(0, kReelNameLength);
  if (name.size() < given.size()) Problem(0, false, "reel " + given + " is cut to " + name);
  for (size_t i = 0; i < m_reels.size(); ++i) {
    if (m_reels[i] == name) return -int32_t(i);
  }
  m_reels.push_back(name);
  return -int32_t(m_reels.size() - 1);
}

void EDL::Problem(int32_t event, bool dropped, const std::string& text) {
  if (m_problems.size() >= kMaxProblems) {
    if (m_problemsNotListed < INT32_MAX) ++m_problemsNotListed;
    return;
  }
  EdlProblem problem;
  problem.line = m_lineNumber;
  problem.event = event;
  problem.dropped = dropped;
  problem.text = text;
  LogMessage("EDL: line %d (event %03d) %s: %s", int(problem.line), int(event), dropped ? "left out" : "not held whole",
             text.c_str());
  m_problems.push_back(std::move(problem));
}

namespace {

/// Everything from the next non-blank character up to the next blank.
std::string WholeWord(TextTokenizer& t) {
  t.SkipWhitespace();
  const char* rest = t.Rest();
  size_t n = 0;
  while (rest[n] != 0 && rest[n] != ' ' && rest[n] != '\t') ++n;
  t.SetPosition(t.GetPosition() + int32_t(n));
  return std::string(rest, n);
}

}  // namespace

bool EDL::ReadReel(TextTokenizer& t, int32_t& reel, bool& bRoll) {
  bRoll = false;
  if (m_numberedReels) {
    if (!t.ReadInteger(reel)) return false;
    const int32_t at = t.GetPosition();
    if (t.MatchLiteral("B ")) {
      LogMessage("Got b roll");
      bRoll = true;
    } else {
      t.SetPosition(at);
    }
    return true;
  }
  // The reel is the whole word up to the next blank: the lists of file-based editors
  // name their reels by file name ("FKI_LEADER_HEAD_1920X1080.MOV", "SROY-12B"), and a
  // reel cut at its first "." or "-" would lose the event it names.
  std::string name = WholeWord(t);
  if (name.empty()) return false;
  // Black: BLK or BL standing as a word of its own (BLUE is a name).
  if (name == "BLK" || name == "BL") {
    LogMessage("got black");
    reel = 0;
    return true;
  }
  // A B-roll reel is the same reel. Only a tape reel (the eight characters of the reel
  // field, no file name) takes the B-roll mark; a file name ending in B is its own.
  if (name.size() > 1 && name.size() <= 8 && name.back() == 'B' && name.find('.') == std::string::npos) {
    name.pop_back();
    bRoll = true;
  }
  reel = NamedReel(name);
  return true;
}

bool EDL::ReadChannels(const std::string& given, EdlEvent& e, std::string& unheld) {
  std::string word;
  for (char c : given) word += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  if (word == "NONE") return true;
  if (word == "B") {
    e.video = e.audio[0] = true;
    return true;
  }
  // Parts between "/": V, A, AA, A<n> (audio channel n), or V followed by an audio part.
  size_t from = 0;
  while (from <= word.size()) {
    size_t to = word.find('/', from);
    if (to == std::string::npos) to = word.size();
    std::string part = word.substr(from, to - from);
    from = to + 1;
    if (part.empty()) return false;
    if (part[0] == 'V') {
      e.video = true;
      part.erase(0, 1);
      if (part.empty()) continue;
    }
    if (part == "A") {
      e.audio[0] = true;
    } else if (part == "AA") {
      e.audio[0] = e.audio[1] = true;
    } else if (part.size() >= 2 && part.size() <= 4 && part[0] == 'A' &&
               part.find_first_not_of("0123456789", 1) == std::string::npos) {
      const int channel = std::atoi(part.c_str() + 1);
      if (channel >= 1 && channel <= 8) {
        e.audio[channel - 1] = true;
      } else {
        unheld += (unheld.empty() ? "" : " ") + part;
      }
    } else {
      return false;
    }
  }
  return true;
}

int32_t EDL::DayFrames(bool dropFrame) const { return HMSFToFrames(24, 0, 0, 0, m_fps, dropFrame); }

int32_t EDL::AddComment(const std::string& text) {
  if (int32_t(m_comments.size()) >= kMaxComments) {
    Problem(0, false, "comment left out, the list holds 1000 comment lines: " + text);
    return -1;
  }
  std::string kept = text;
  const int32_t room = kCommentCharacters - 1 - m_commentCharacters;
  if (int32_t(kept.size()) + 1 > room) {
    LogMessage("Out of comment memory");
    Problem(0, false, "comment cut, the list holds 20000 characters of comments: " + text);
    if (room <= 1) return -1;
    kept.resize(size_t(room - 1));
  }
  m_commentCharacters += int32_t(kept.size()) + 1;
  m_comments.push_back(kept);
  return int32_t(m_comments.size() - 1);
}

void EDL::ReadLine(const char* raw) {
  ++m_lineNumber;
  std::string clean;
  for (const char* c = raw; *c != 0; ++c) {
    if (*c != 15) clean += *c;
  }
  TextTokenizer t;
  t.SetLine(clean.c_str());
  EdlEvent e;
  e.a.playRate = e.b.playRate = GetFrameRate();
  t.SkipWhitespace();
  if (!t.HasMore()) {
    e.kind = kEmptyLine;
    AddLine(e, std::string());
    return;
  }
  const bool sourceDrop = m_fcm ? m_fcmDrop : m_dropFrame;
  const bool recordDrop = IsRecordDropFrame();
  auto source = [&](int32_t& out) { return t.ReadTimecodeAtRate(m_fps, sourceDrop, out); };
  auto record = [&](int32_t& out) { return t.ReadTimecodeAtRate(m_fps, recordDrop, out); };
  int32_t number = 0;
  if (t.ReadInteger(number)) {
    e.number = number;
    bool bRoll = false;
    auto leaveOut = [&](const std::string& why) {
      Problem(number, true, why + ": " + clean);
      m_droppedEvent = number;
      e.kind = kEmptyLine;
      AddLine(e, std::string());
    };
    // The transition line of an event left out goes with it.
    const bool afterDropped = m_droppedEvent == number;
    if (!ReadReel(t, e.a.reel, bRoll)) return leaveOut("no reel");
    e.a.bRoll = bRoll;
    const std::string word = WholeWord(t);
    std::string unheld;
    if (word.empty() || !ReadChannels(word, e, unheld)) return leaveOut("the channels \"" + word + "\" do not read");
    t.SkipWhitespace();
    const int32_t transitionAt = t.GetPosition();
    t.SkipWord();
    const std::string transition(clean, size_t(transitionAt), size_t(t.GetPosition() - transitionAt));
    bool ok = source(e.a.sourceIn);
    if (!ok) {
      // A transition: its duration in frames, or seconds ":" frames.
      int32_t duration = 0, frames = 0;
      ok = t.ReadInteger(duration);
      if (ok && t.MatchChar(':')) {
        ok = t.ReadInteger(frames);
        duration = int32_t(std::min<int64_t>(int64_t(duration) * m_fps + frames, INT32_MAX));
      }
      e.kind = kDissolve;
      e.duration = duration;
      ok = ok && source(e.a.sourceIn);
      if (transition != "D") {
        e.transition = transition;
        if (!transition.empty() && (transition[0] == 'W' || transition[0] == 'w')) {
          LogMessage("EDL: event %03d is the wipe %s of %d frames, read as a transition of its duration",
                     int(number), transition.c_str(), int(duration));
        } else {
          LogMessage("EDL: event %03d has the transition %s of %d frames, read as a transition of its duration",
                     int(number), transition.c_str(), int(duration));
        }
      }
    }
    ok = ok && source(e.a.sourceOut) && record(e.recordIn) && record(e.recordOut);
    if (!ok) {
      LogMessage("EDL: line %s does not hold an event's times", clean.c_str());
      return leaveOut("the times do not read");
    }
    if (afterDropped && e.kind == kDissolve) return leaveOut("the transition of an event left out");
    bool held = e.video;
    for (bool a : e.audio) held = held || a;
    if (!unheld.empty()) {
      if (!held) return leaveOut("the channels " + unheld + " are past the eight this list holds");
      Problem(number, false, "the channels " + unheld + " are past the eight this list holds");
    }
    // A source or record run across midnight ends on the next day.
    const auto nextDay = [](int32_t& out, int32_t in, int32_t day) {
      if (out < in && int64_t(out) + day <= INT32_MAX) out += day;
    };
    nextDay(e.a.sourceOut, e.a.sourceIn, DayFrames(sourceDrop));
    nextDay(e.recordOut, e.recordIn, DayFrames(recordDrop));
    AddLine(e, std::string());
    return;
  }
  if (t.MatchLiteral("M2")) {
    bool bRoll = false;
    e.kind = kMotion;
    if (ReadReel(t, e.a.reel, bRoll) && t.ReadReal(e.a.playRate) && source(e.a.sourceIn)) {
      AddLine(e, std::string());
      return;
    }
    e = EdlEvent();
  } else if (t.MatchLiteral("AUD") || t.MatchLiteral("aud")) {
    e.kind = kExtraChannels;
    std::string unheld;
    for (int32_t channel = 0; t.ReadInteger(channel);) {
      if (channel >= 1 && channel <= 8) {
        e.audio[channel - 1] = true;
      } else {
        unheld += " " + std::to_string(channel);
      }
    }
    if (!unheld.empty()) {
      Problem(m_events.empty() ? 0 : m_events.back().number, false,
              "the channels" + unheld + " are past the eight this list holds");
    }
    AddLine(e, std::string());
    return;
  } else if (t.MatchLiteral("FCM:")) {
    e.kind = kFrameCodeMode;
    e.a.dropFrame = t.MatchLiteral("DROP");
    if (e.a.dropFrame && m_fps != 30 && m_fps != 60) {
      Problem(0, false, "drop-frame timecode at " + std::to_string(m_fps) + " frames a second is read as non-drop");
      e.a.dropFrame = false;
    }
    AddLine(e, std::string());
    return;
  }
  e.kind = kComment;
  AddLine(e, t.GetLine());
}

void EDL::AddLine(EdlEvent& line, const std::string& comment) {
  switch (line.kind) {
    case kCut:
      if (int32_t(m_events.size()) >= kMaxEvents) {
        LogMessage("OUT of EDL SPACE");
        Problem(line.number, true, "the list holds 1200 events");
        m_droppedEvent = line.number;
        return;
      }
      if (m_fcm) line.a.dropFrame = m_fcmDrop;
      m_events.push_back(line);
      m_droppedEvent = -1;
      return;
    case kDissolve: {
      if (m_events.empty()) {
        LogMessage("Error - first edit a dissolve");
        Problem(line.number, true, "a transition with no event before it");
        return;
      }
      EdlEvent& last = m_events.back();
      if (line.recordIn != last.recordOut) {
        LogMessage("AD: Not match frame");
        Problem(line.number, true, "a transition whose record in is not the record out of the event before it");
        return;
      }
      last.b = line.a;
      last.duration = line.duration;
      last.kind = kDissolve;
      last.transition = line.transition;
      last.a.recordOut = last.recordOut;
      last.recordOut = line.recordOut;
      if (m_fcm) last.a.dropFrame = last.b.dropFrame = m_fcmDrop;
      return;
    }
    case kComment: {
      const int32_t index = AddComment(comment);
      if (m_events.empty()) {
        LogMessage("Making a dummy initial comment");
        line.kind = kComment;
        if (index >= 0) line.comments.push_back(index);
        m_events.push_back(line);
        return;
      }
      if (index >= 0) m_events.back().comments.push_back(index);
      return;
    }
    case kMotion: {
      if (m_droppedEvent >= 0) {
        Problem(m_droppedEvent, true, "the speed change of an event left out");
        return;
      }
      if (m_events.empty()) {
        LogMessage("Error - first edit a motion directive");
        Problem(0, true, "a speed change with no event before it");
        return;
      }
      EdlEvent& last = m_events.back();
      if (line.a.reel == last.a.reel && line.a.sourceIn == last.a.sourceIn) {
        last.a.playRate = line.a.playRate;
      } else if (last.kind == kDissolve && line.a.reel == last.b.reel && line.a.sourceIn == last.b.sourceIn) {
        last.b.playRate = line.a.playRate;
      } else {
        LogMessage("Add_motion : does not match this edit");
        Problem(last.number, false, "a speed change that matches neither source of the event");
      }
      return;
    }
    case kExtraChannels:
      if (m_droppedEvent >= 0) {
        Problem(m_droppedEvent, true, "the audio channels of an event left out");
        return;
      }
      if (m_events.empty()) {
        LogMessage("Error - first edit is an extra channels event");
        Problem(0, true, "audio channels with no event before them");
        return;
      }
      for (int i = 0; i < 8; ++i) m_events.back().audio[i] = m_events.back().audio[i] || line.audio[i];
      return;
    case kFrameCodeMode:
      m_fcm = true;
      m_fcmDrop = line.a.dropFrame;
      return;
    default:
      LogMessage("Didnt add an edit %d", int(line.kind));
      return;
  }
}

std::string EDL::ReelText(int32_t reel) const {
  if (reel == 0) return "      BL";
  if (reel > 0) return Format("%03d", int(reel));
  if (size_t(-int64_t(reel)) >= m_reels.size()) return "Unknown  ";
  return Format("%8s", m_reels[size_t(-reel)].c_str());
}

std::string EDL::SideReelText(const EdlSide& side) const {
  if (side.bRoll && side.reel < 0 && size_t(-int64_t(side.reel)) < m_reels.size()) {
    return Format("%8s", (m_reels[size_t(-side.reel)] + "B").c_str());
  }
  // A numbered B roll is the number and a word "B" of its own.
  if (side.bRoll && side.reel > 0) return Format("%03d B", int(side.reel));
  return ReelText(side.reel);
}

std::string EDL::ChannelText(const EdlEvent& e) {
  bool any = false;
  int32_t count = 0;
  for (int i = 0; i < 8; ++i) {
    any = any || e.audio[i];
    count += e.audio[i] ? 1 : 0;
  }
  if (!e.video && !any) return "NONE";
  if (!any) return "V";
  if (count == 1 && e.audio[0]) return e.video ? "B" : "A";
  if (!e.video && count == 2 && e.audio[0] && e.audio[1]) return "AA";
  std::string text = e.video ? "VA" : "A";
  for (int i = 0; i < 8; ++i) {
    if (e.audio[i]) text += char('1' + i);
  }
  return text;
}

std::string EDL::ChannelWord(const EdlEvent& e) {
  // The event line names picture and audio 1 and 2; channels 3 and up follow on AUD lines.
  const bool one = e.audio[0], two = e.audio[1];
  std::string audio = one && two ? "AA" : one ? "A" : two ? "A2" : "";
  if (!e.video) return audio.empty() ? "NONE" : audio;
  if (audio.empty()) return "V";
  if (audio == "A") return "B";
  return audio + "/V";
}

std::string EDL::AudioLines(const EdlEvent& e) {
  std::string text;
  std::vector<int> extra;
  for (int i = 2; i < 8; ++i) {
    if (e.audio[i]) extra.push_back(i + 1);
  }
  for (size_t i = 0; i < extra.size(); i += 2) {
    text += Format("\nAUD  %d", extra[i]);
    if (i + 1 < extra.size()) text += Format("    %d", extra[i + 1]);
  }
  return text;
}

std::string EDL::TimecodeText(int32_t frames, bool dropFrame) const {
  uint32_t count = uint32_t(std::max(frames, 0));
  if (dropFrame) count = DropFrameUp(count, m_fps);
  const uint32_t fps = uint32_t(m_fps);
  // A time past midnight (an event run across it) is a time of the next day.
  const uint32_t f = count % fps, s = count / fps % 60, m = count / fps / 60 % 60, h = count / fps / 3600 % 24;
  // Drop-frame times are marked as CMX lists mark them, by the ";" before the frames.
  return Format("%02u:%02u:%02u%c%02u", h, m, s, dropFrame ? ';' : ':', f);
}

std::string EDL::EventText(const EdlEvent& e) const {
  const char* dfNd = m_dfNd ? "ND" : "";
  const bool recordDrop = IsRecordDropFrame();
  std::string text;
  auto motion = [&](const EdlSide& side) {
    if (side.playRate != GetFrameRate()) {
      text += Format("\nM2   %s        %05.1f               %s", SideReelText(side).c_str(), side.playRate,
                     TimecodeText(side.sourceIn, side.dropFrame).c_str());
    }
  };
  switch (e.kind) {
    case kCut:
    case kDissolve: {
      const std::string channels = ChannelWord(e);
      const bool dissolve = e.kind == kDissolve;
      // A dissolve is written as the CMX pair: the outgoing source as a cut up to the
      // transition, then the transition line with the incoming source.
      text = Format("%03d %s %s     %s %s %s %s %s %s %s %c", int(e.number), SideReelText(e.a).c_str(),
                    channels.c_str(), "C", "   ", dfNd, TimecodeText(e.a.sourceIn, e.a.dropFrame).c_str(),
                    TimecodeText(e.a.sourceOut, e.a.dropFrame).c_str(), TimecodeText(e.recordIn, recordDrop).c_str(),
                    TimecodeText(dissolve ? e.a.recordOut : e.recordOut, recordDrop).c_str(),
                    !dissolve && e.joined ? 'r' : ' ');
      motion(e.a);
      if (dissolve) {
        const std::string code = e.transition.empty() ? "D" : e.transition;
        text += "\n" + Format("%03d %s %s     %s %03d %s %s %s %s %s %c", int(e.number), SideReelText(e.b).c_str(),
                              channels.c_str(), code.c_str(), int(e.duration), dfNd,
                              TimecodeText(e.b.sourceIn, e.b.dropFrame).c_str(),
                              TimecodeText(e.b.sourceOut, e.b.dropFrame).c_str(),
                              TimecodeText(e.a.recordOut, recordDrop).c_str(),
                              TimecodeText(e.recordOut, recordDrop).c_str(), e.joined ? 'r' : ' ');
        motion(e.b);
      }
      text += AudioLines(e);
      break;
    }
    case kComment:
      break;
    default:
      text = Format("%03d     Unrecognised Edit", int(e.number));
      break;
  }
  for (size_t i = 0; i < e.comments.size(); ++i) {
    if (e.kind != kComment || i > 0) text += "\n";
    text += m_comments[size_t(e.comments[i])];
  }
  return text;
}

bool EDL::Write(const std::string& path) const {
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
    LogMessage("EDL::Write - %s is not a file", path.c_str());
    return false;
  }
  const std::string temporary = plat::PartialFileFor(path);
  std::filesystem::remove(temporary, ec);  // (a link of that name as a link)
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      LogMessage("Error writing");
      return false;
    }
    // The title comes first, then the FCM line (times after it are counted with its drop
    // flag), then the events.
    size_t from = 0;
    if (!m_events.empty() && m_events[0].kind == kComment && !m_events[0].comments.empty() &&
        m_comments[size_t(m_events[0].comments[0])].compare(0, 6, "TITLE:") == 0) {
      const EdlEvent& head = m_events[0];
      out << m_comments[size_t(head.comments[0])] << "\n";
      if (m_fcm) out << (m_fcmDrop ? "FCM: DROP FRAME\n" : "FCM: NON-DROP FRAME\n");
      for (size_t i = 1; i < head.comments.size(); ++i) out << m_comments[size_t(head.comments[i])] << "\n";
      from = 1;
    } else if (m_fcm) {
      out << (m_fcmDrop ? "FCM: DROP FRAME\n" : "FCM: NON-DROP FRAME\n");
    }
    for (size_t i = from; i < m_events.size(); ++i) {
      const EdlEvent& e = m_events[i];
      if (e.kind != kEmptyLine) out << EventText(e);
      out << "\n";
      if (!out) LogMessage("Error writing");
    }
    out.flush();
    if (!out) {
      std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  std::string why;
  if (!plat::ReplaceWithFile(temporary, path, &why)) {
    LogMessage("Error writing: %s", why.c_str());
    return false;
  }
  return true;
}

void EDL::SortByRecord(bool ascending) {
  auto before = [](const EdlEvent& x, const EdlEvent& y) {
    if (x.recordIn != y.recordIn) return x.recordIn < y.recordIn;
    if (x.number != y.number) return x.number < y.number;
    return x.kind == kCut && y.kind != kCut;
  };
  std::stable_sort(m_events.begin(), m_events.end(), [&](const EdlEvent& x, const EdlEvent& y) {
    return ascending ? before(x, y) : before(y, x);
  });
}

void EDL::SortBySource() {
  std::stable_sort(m_events.begin(), m_events.end(), [this](const EdlEvent& x, const EdlEvent& y) {
    const std::string rx = ReelText(x.a.reel), ry = ReelText(y.a.reel);
    if (rx != ry) return rx < ry;
    return x.a.sourceIn < y.a.sourceIn;
  });
}

std::vector<EdlPiece> EDL::BuildPieceIndex(int32_t tolerance) const {
  std::vector<EdlPiece> pieces;
  auto add = [&](const EdlEvent& e, const EdlSide& side, int32_t position) {
    EdlPiece piece;
    piece.sourceIn = side.sourceIn;
    piece.sourceOut = side.sourceOut;
    piece.channels = e.ChannelKey();
    piece.reel = side.reel;
    piece.mode = side.dropFrame ? 1 : 0;
    piece.events.insert(e.number);
    piece.positions.insert(position);
    for (size_t i = 0; i < pieces.size();) {
      EdlPiece& old = pieces[i];
      const bool near = old.reel == piece.reel && old.mode == piece.mode &&
                        int64_t(old.sourceIn) <= int64_t(piece.sourceOut) + tolerance &&
                        int64_t(piece.sourceIn) <= int64_t(old.sourceOut) + tolerance;
      if (!near) {
        ++i;
        continue;
      }
      if (old.sourceIn == piece.sourceIn && old.sourceOut == piece.sourceOut) LogMessage("An exact match found");
      piece.sourceIn = std::min(piece.sourceIn, old.sourceIn);
      piece.sourceOut = std::max(piece.sourceOut, old.sourceOut);
      piece.channels |= old.channels;
      piece.events.insert(old.events.begin(), old.events.end());
      piece.positions.insert(old.positions.begin(), old.positions.end());
      pieces.erase(pieces.begin() + std::ptrdiff_t(i));
    }
    pieces.push_back(piece);
  };
  for (const EdlEvent& e : m_events) {
    if (e.kind == kCut && e.a.sourceOut > e.a.sourceIn) add(e, e.a, e.recordIn);
    if (e.kind == kDissolve) {
      if (e.a.sourceOut > e.a.sourceIn) add(e, e.a, e.recordIn);
      add(e, e.b, e.recordIn + (e.a.sourceOut - e.a.sourceIn));
    }
  }
  return pieces;
}

EdlPiece EDL::FindJoinsAndOptimise(const EdlPiece& piece, bool separateDissolves, bool markJoins) {
  if (!separateDissolves) {
    LogMessage("EDL::FindJoinsAndOptimise: works only with separate dissolves");
    return EdlPiece();
  }
  EdlPiece result = piece;
  for (EdlEvent& e : m_events) {
    if ((e.kind != kCut && e.kind != kDissolve) || e.ChannelKey() != piece.channels) continue;
    const EdlSide& side = e.kind == kDissolve ? e.b : e.a;
    if (piece.sourceOut == side.sourceIn) {
      LogMessage("Join at tail");
      const int64_t end = int64_t(side.sourceOut) + std::max(side.extraFrames, 0);
      result.sourceOut = int32_t(std::max<int64_t>(result.sourceOut, std::min<int64_t>(end, INT32_MAX)));
      if (markJoins) e.joined = true;
    }
    if (piece.sourceIn == side.sourceOut) {
      LogMessage("Join at front");
      result.sourceIn = std::min(result.sourceIn, side.sourceIn);
      if (markJoins) e.joined = true;
    }
  }
  return result;
}

}  // namespace cmx
