/*
 * Turns a list of actions into macro text and back. Reading passes from MacroLineReader, which
 * cuts the file into lines, through SplitWords and the action table to the text setters of a newly
 * created action. Writing passes through FormatMacroLine and LineWord, whose quoting is what
 * SplitWords undoes, so a change to one side needs the matching change to the other. m_lock guards
 * the action list but not the name; CopyFrom clones and Load parses without holding it. Load
 * installs its list after the whole file has parsed, and SaveTo fills a temporary file before it
 * replaces the target.
 */
#include "actions/ActionMacro.h"

#include <unistd.h>

#include <cstdio>

#include "actions/ActionMacros.h"
#include "actions/ActionPrototypes.h"
#include "actions/GenericActionArguments.h"
#include "base/AutoLockCS.h"
#include "base/BufferedFileReader.h"
#include "base/DFile.h"
#include "base/Log.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/VUI.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

/// Splits a macro line into its words (see the header for the grammar). Returns false
/// when the line holds more than `maxWords` words.
bool SplitWords(std::u16string_view line, std::vector<std::u16string>& words, std::size_t maxWords) {
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (;;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) return true;
    if (line[i] == u'-' && i + 1 < n && line[i + 1] == u'-') return true;  // a comment
    std::u16string word;
    if (line[i] == u'"') {
      // A quoted word, when its closing quote is on the line.
      std::u16string inner;
      std::size_t j = i + 1;
      bool closed = false;
      while (j < n) {
        if (line[j] == u'"') {
          if (j + 1 < n && line[j + 1] == u'"') {
            inner += u'"';
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        inner += line[j++];
      }
      // Without a closing quote, inner is dropped and i has not moved, so the loop below takes the
      // quote as an ordinary character: "ab cd gives the two words "ab and cd.
      if (closed) {
        word = std::move(inner);
        i = j;
      }
    }
    // An unquoted word (or what follows a closing quote) runs to a blank or a comment.
    while (i < n && !IsBlank(line[i])) {
      // The mark ends a word even with no blank before it: Wait--5 gives the word Wait, and the
      // next round of the outer loop sees the mark and returns.
      if (line[i] == u'-' && i + 1 < n && line[i + 1] == u'-') break;
      word += line[i++];
    }
    // Tested before the push, so on failure the first maxWords words are still there;
    // ParseMacroLine looks up words[0] even then.
    if (words.size() == maxWords) return false;
    words.push_back(std::move(word));
  }
}

/// A parameter text as it goes into a line: quoted when it would not read back as one
/// word of the same text.
std::u16string LineWord(const std::u16string& text, bool last) {
  // An empty text in the middle must be written as "" to hold its place, or the next parameter
  // would move up by one when read. A quote further inside a word needs no quoting, since
  // SplitWords gives it a meaning only at the start of a word.
  bool quote = text.empty() ? !last : text.front() == u'"';
  if (!quote) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (IsBlank(text[i]) || (text[i] == u'-' && i + 1 < text.size() && text[i + 1] == u'-')) {
        quote = true;
        break;
      }
    }
  }
  if (!quote) return text;
  std::u16string out = u"\"";
  // Doubling the inner quotes keeps them apart from the closing one: say "hi" becomes "say
  // ""hi""".
  for (char16_t c : text) {
    if (c == u'"') out += u'"';
    out += c;
  }
  out += u'"';
  return out;
}

bool HasLineBreakingCharacter(const std::u16string& text) {
  // The length is given explicitly because the set contains NUL, at which a view built from the
  // bare literal would end.
  return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string::npos;
}

/// Reads lines of a macro file, one UTF-16 unit (or byte) at a time through a
/// read-ahead buffer.
class MacroLineReader {
 public:
  explicit MacroLineReader(BufferedFileReader& file) : m_file(file) {}

  // TooLong leaves the rest of the line unread, so the reader is not at a line start afterwards;
  // Load gives up on the file in that case.
  enum class Result { Line, End, TooLong };

  /// The next line, without its line end. End at the end of the file.
  Result Next(std::u16string& line) {
    line.clear();
    std::string bytes;  // the line of a single-byte file, converted when it is whole
    bool any = false;
    for (;;) {
      char16_t c = 0;
      // A last line without a line end is still returned as a Line; End is reported only when not
      // a single unit was left to read.
      if (!ReadUnit(&c)) {
        if (!any) return Result::End;
        break;
      }
      any = true;
      if (c == u'\r' || c == u'\n') {
        // One CR or LF right after belongs to the same line end.
        char16_t next = 0;
        // A unit that starts the next line has been read too far and is kept for the next
        // ReadUnit. Any two line-end characters count as one end: A LF LF B gives A and B, while A
        // CR LF CR LF B has an empty line between them.
        if (ReadUnit(&next) && next != u'\r' && next != u'\n') m_pending = next, m_hasPending = true;
        break;
      }
      if (m_file.IsUnicode()) {
        line += c;
      } else {
        bytes += static_cast<char>(c);
      }
      // One of the two lengths is zero, depending on the file kind. A line of exactly 32767 units
      // passes and the next unit makes it too long; for a single-byte file this counts bytes, not
      // converted characters.
      if (line.size() + bytes.size() > static_cast<std::size_t>(ActionMacro::kMaxLineLength)) return Result::TooLong;
    }
    if (!m_file.IsUnicode()) line = plat::NarrowToUtf16(bytes);
    return Result::Line;
  }

 private:
  bool ReadUnit(char16_t* c) {
    // The held-back unit goes first, or the first character of a line could be lost or come out of
    // order.
    if (m_hasPending) {
      *c = m_pending;
      m_hasPending = false;
      return true;
    }
    if (m_file.IsUnicode()) {
      uint8_t pair[2];
      // A single byte left over at the end of a UTF-16 file is treated as the end of the file.
      if (m_file.Read(pair, 2) != 2) return false;
      *c = static_cast<char16_t>(pair[0] | (pair[1] << 8));
      return true;
    }
    uint8_t byte = 0;
    if (m_file.Read(&byte, 1) != 1) return false;
    *c = byte;
    return true;
  }

  BufferedFileReader& m_file;
  char16_t m_pending = 0;
  bool m_hasPending = false;
};

}  // namespace

namespace macrodetail {

std::u16string NameFromPath(std::u16string_view path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of(u'.');
  // Only the last extension goes, so a.b.mcr gives a.b. A dot in first place is kept, since
  // cutting there would leave an empty name.
  if (dot != std::u16string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::u16string(name);
}

bool IsPlainMacroName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    if (c < 32 || !DFile::IsLegalFileNameChar(c)) return false;
  }
  return true;
}

}  // namespace macrodetail

ActionMacro::ActionMacro() = default;

// The result of Load is not passed on; after a failed load the new macro has no actions and an
// empty name.
ActionMacro::ActionMacro(const char16_t* path) { Load(path); }

ActionMacro::~ActionMacro() { Clear(); }

std::vector<Ptr<Action>> ActionMacro::Snapshot() const {
  // The copied pointers hold their own references, so the actions stay alive for the caller even
  // if this macro is cleared once the lock is released.
  AutoLockCS lock(m_lock);
  return m_actions;
}

void ActionMacro::CopyFrom(const ActionMacro& other) {
  if (&other == this) return;
  // Snapshot releases the other macro's lock before this one's is taken. Two macros copying from
  // each other on two threads therefore cannot wait for each other's lock.
  const std::vector<Ptr<Action>> theirs = other.Snapshot();
  SetName(other.GetName());
  std::vector<Ptr<Action>> clones;
  clones.reserve(theirs.size());
  for (const Ptr<Action>& a : theirs) {
    if (a) clones.push_back(a->Clone());
  }
  std::vector<Ptr<Action>> old;
  {
    AutoLockCS lock(m_lock);
    old.swap(m_actions);
    m_actions = std::move(clones);
  }
  // The old actions are released here, outside the lock.
}

void ActionMacro::SetName(const char16_t* name) {
  // Null counts as an empty name. The cut is made in UTF-16 units.
  const std::u16string_view n = plat::WideView(name != nullptr ? name : u"");
  m_name.assign(n.substr(0, kMaxNameLength));
}

int ActionMacro::GetCount() const {
  AutoLockCS lock(m_lock);
  return static_cast<int>(m_actions.size());
}

Action* ActionMacro::GetAction(int index) const {
  AutoLockCS lock(m_lock);
  if (index < 0 || static_cast<std::size_t>(index) >= m_actions.size()) return nullptr;
  return m_actions[static_cast<std::size_t>(index)].get();
}

void ActionMacro::Append(const Ptr<Action>& action) {
  if (!action) return;
  AutoLockCS lock(m_lock);
  m_actions.push_back(action);
}

void ActionMacro::Clear() {
  // Declared outside the locked block so that it is destroyed after the lock is released; the lock
  // covers only the swap, not the release of the actions.
  std::vector<Ptr<Action>> old;
  {
    AutoLockCS lock(m_lock);
    old.swap(m_actions);
  }
}

// ---------------------------------------------------------------------------
// Lines

int ActionMacro::ParseMacroLine(std::u16string_view line, Ptr<Action>& action) {
  action = nullptr;
  std::vector<std::u16string> words;
  // One word more than an action can carry is enough to tell "too many".
  const bool fits = SplitWords(line, words, 5);
  if (words.empty()) return kNoWord;
  // The name is looked up before the words are counted, so an unknown name with too many words
  // gives kUnknownAction.
  const ActionTableEntry* row = FindActionByName(words[0].c_str());
  if (row == nullptr) return kUnknownAction;
  Ptr<Action> made = CreateAction(row->id);
  GenericActionArguments* args = made->GetArguments();
  const std::size_t paramCount = args != nullptr ? static_cast<std::size_t>(args->GetParamCount()) : 0;
  // This test also protects the loop below: when args is null, paramCount is 0 and any parameter
  // word returns here. Fewer words than parameters are accepted, and the remaining parameters keep
  // their defaults.
  if (!fits || words.size() - 1 > paramCount) return kTooManyWords;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const char16_t* text = words[i].c_str();
    switch (i) {
      case 1: args->SetParam1(text); break;
      case 2: args->SetParam2(text); break;
      default: args->SetParam3(text); break;
    }
  }
  // Set only now, so the caller's pointer stays null on every negative result.
  action = made;
  return row->id;
}

bool ActionMacro::FormatMacroLine(const Action& action, std::u16string& line) {
  line.clear();
  const ActionTableEntry* row = GetMacroFromAction(action.GetActionId());
  if (row == nullptr) return false;
  line = row->name;
  const GenericActionArguments* args = action.GetArguments();
  const int count = args != nullptr ? args->GetParamCount() : 0;
  for (int i = 1; i <= count; ++i) {
    const char16_t* text = i == 1 ? args->GetParam1Text() : i == 2 ? args->GetParam2Text() : args->GetParam3Text();
    const std::u16string value(text != nullptr ? text : u"");
    // Quoting cannot help here, because the reader cuts the file into lines before it looks at
    // quotes.
    if (HasLineBreakingCharacter(value)) return false;
    line += u'\t';
    line += LineWord(value, i == count);
  }
  // The same limit as in MacroLineReader::Next, measured after quotes and tabs have been added.
  // When the result is false, line may hold a partial or overlong text.
  return line.size() <= static_cast<std::size_t>(kMaxLineLength);
}

Ptr<Action> ActionMacro::CreateMacroAction(int32_t actionId) { return CreateAction(actionId); }

Ptr<Action> ActionMacro::CreateMacroAction(const char16_t* name) {
  const ActionTableEntry* row = FindActionByName(name);
  return row != nullptr ? CreateAction(row->id) : Ptr<Action>();
}

// ---------------------------------------------------------------------------
// Files

bool ActionMacro::Save() {
  if (!macrodetail::IsPlainMacroName(m_name)) {
    LogMessageW(u"ActionMacro::Save - Illegal macro name '%s'", m_name.c_str());
    return false;
  }
  const std::u16string folder = GetMacrosFolder();
  if (!DFile::FolderExists(folder.c_str())) DFile::CreateFolderTree(folder.c_str());
  const std::u16string path = plat::FormatWString(u"%s\\%s.mcr", folder.c_str(), m_name.c_str());
  return SaveTo(path.c_str());
}

bool ActionMacro::SaveTo(const char16_t* path) {
  const std::u16string target(path != nullptr ? path : u"");
  const std::u16string temporary = plat::PartialFileFor(target, u".part");
  DFile file;
  if (target.empty() || !file.Open(temporary.c_str(), 2 | 0x80 | 0x100)) {
    LogMessageW(u"ActionMacro::Save - Failed to open file %s", target.c_str());
    return false;
  }
  bool ok = true;
  {
    // Held while the lines are written, so an Append on another thread cannot change the list
    // under the loop. Entries can be dereferenced because Append and CopyFrom leave out null
    // pointers and Load adds only parsed actions.
    AutoLockCS lock(m_lock);
    std::u16string line;
    for (const Ptr<Action>& action : m_actions) {
      if (!FormatMacroLine(*action, line)) {
        LogMessageW(u"ActionMacro::Save - Action %d of %s cannot be written so that it reads back",
                    action->GetActionId(), target.c_str());
        ok = false;
        break;
      }
      if (!file.WriteLine(line.c_str())) {
        ok = false;
        break;
      }
    }
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the new name on
  // an incomplete file. It has to come before Close, which gives up the handle.
  if (ok && ::fsync(file.GetHandle()) != 0) ok = false;
  file.Close();
  const std::string nativeTemporary = plat::ToNativePath(temporary);
  if (ok && !plat::ReplaceWithFile(nativeTemporary, plat::ToNativePath(target))) ok = false;
  if (!ok) {
    // The target has not been replaced at this point, so removing the temporary file leaves an
    // earlier macro as it was.
    std::remove(nativeTemporary.c_str());
    LogMessageW(u"ActionMacro::Save - Failed to write file %s", target.c_str());
  }
  return ok;
}

bool ActionMacro::Load(const char16_t* path) {
  // Emptied first, so every failure below leaves an empty list; the name changes only on success.
  Clear();
  const std::u16string p(path != nullptr ? path : u"");
  uint8_t buffer[200];
  BufferedFileReader file;
  if (p.empty() || !file.Open(p.c_str(), buffer, sizeof buffer, true)) {
    LogMessageW(u"ActionMacro::Load - Failed to open file %s", p.c_str());
    return false;
  }
  if (!file.IsUnicode()) {
    // A file saved as UTF-8 by a text editor may begin with the mark EF BB BF; it is
    // not part of the first action's name.
    uint8_t mark[3] = {};
    // Without the mark, or in a file shorter than three bytes, the bytes just read are text and
    // must be read again from the start.
    if (file.Read(mark, 3) != 3 || mark[0] != 0xEF || mark[1] != 0xBB || mark[2] != 0xBF) file.Seek(0);
  }
  MacroLineReader reader(file);
  std::vector<Ptr<Action>> loaded;
  std::u16string line;
  for (;;) {
    const MacroLineReader::Result r = reader.Next(line);
    if (r == MacroLineReader::Result::End) break;
    // This value stands for a line that was TooLong, which skips the parsing and is rejected with
    // the illegal lines below.
    int result = kTooManyWords;
    Ptr<Action> action;
    if (r == MacroLineReader::Result::Line) {
      if (line.empty()) break;  // an empty line ends the macro
      result = ParseMacroLine(line, action);
    }
    // Must come before the test for negative results, since kNoWord is negative too. A line of
    // blanks or only a comment lands here and is skipped, while a line with no characters has
    // already ended the macro.
    if (result == kNoWord) continue;
    if (result < 0) {
      file.Close();
      UserWarning(u"Macro File (%s) contains illegal commands.", p.c_str());
      return false;
    }
    loaded.push_back(action);
  }
  file.Close();
  {
    AutoLockCS lock(m_lock);
    m_actions = std::move(loaded);
  }
  SetName(macrodetail::NameFromPath(p).c_str());
  return true;
}
