// ActionMacro: a named list of actions, and its text file (".mcr").
//
// A macro file holds one action a line: the action's name, then the text form of each
// of its parameters, separated by tabs. Macros are written as UTF-16 little-endian
// with the byte-order mark FF FE and CR LF line ends; files without the mark are read
// as single-byte text (UTF-8 when the bytes are valid UTF-8, else Windows-1252).
//
// Reading a line ("Wait 5 -- five seconds"):
//   - a line ends at CR or LF; one CR or LF right after it belongs to the same end;
//   - the first empty line, or the end of the file, ends the macro;
//   - "--" starts a comment that runs to the end of the line;
//   - words are separated by runs of spaces and tabs; the first names the action
//     (ignoring case), the others are its parameters in order;
//   - a word that starts with a double quote runs to the matching closing quote and may
//     hold blanks, tabs and "--"; two quotes inside it stand for one. The writer quotes
//     exactly the parameter texts that need it (blanks, a leading quote, "--", or an
//     empty text followed by further parameters), so every line it writes reads back
//     to the same action. An unmatched opening quote is an ordinary character.
// A line may be up to kMaxLineLength characters long; the writer refuses longer ones,
// so a macro it saved always loads again.
//
// Threads: the list is guarded by the macro's lock, so the recorder may append on a
// dispatching thread while the GUI thread reads it. Save and Load run on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "actions/Action.h"
#include "base/KriticalSection.h"

class ActionMacro {
 public:
  /// Room for a name: 63 characters (the stored buffer holds 64 with its terminator).
  static constexpr int kMaxNameLength = 63;
  /// The longest line read or written, without its line end.
  static constexpr int kMaxLineLength = 32767;

  /// ParseMacroLine results besides an action id.
  static constexpr int kUnknownAction = -1;
  static constexpr int kTooManyWords = -2;
  static constexpr int kNoWord = -4;

  /// Empty list, empty name.
  ActionMacro();
  /// Empty, then Load(path).
  explicit ActionMacro(const char16_t* path);
  /// Releases every action under the lock.
  virtual ~ActionMacro();
  ActionMacro(const ActionMacro&) = delete;
  ActionMacro& operator=(const ActionMacro&) = delete;

  /// Takes the other macro's name and a clone of each of its actions, in order. The
  /// other list is read under its own lock, never while this one's is held.
  virtual void CopyFrom(const ActionMacro& other);

  /// Keeps at most kMaxNameLength characters of the name.
  void SetName(const char16_t* name);
  const char16_t* GetName() const { return m_name.c_str(); }

  int GetCount() const;
  /// The action at `index` without a counted reference (valid while the macro keeps
  /// it); null for an index outside 0..GetCount()-1.
  Action* GetAction(int index) const;
  /// Keeps a reference to the action at the end of the list (null is ignored).
  void Append(const Ptr<Action>& action);
  /// Releases every action.
  void Clear();

  /// Writes "<macros folder>\<name>.mcr", creating the folder when missing. The file
  /// is written beside its place and renamed over it, so an existing macro is replaced
  /// only by a complete file. False (with a log line) when the name is not a plain file
  /// name, a line cannot be written in a form that reads back, or the file cannot be
  /// written.
  bool Save();
  /// Writes the macro to `path` as Save does.
  bool SaveTo(const char16_t* path);
  /// Replaces the list with the actions of the file at `path` and names the macro
  /// after the file (no folder, no extension). A file that does not open is logged and
  /// leaves the macro empty with its name; a line that names no action or carries too
  /// many words rejects the whole file with the warning "Macro File (%s) contains
  /// illegal commands." and leaves the macro empty with its name. True when loaded.
  bool Load(const char16_t* path);

  /// Reads one line (without its line end) into an action: the action id with
  /// `action` set, or kUnknownAction, kTooManyWords or kNoWord (nothing to do). The
  /// line is only read. Raises what a parameter's text setter raises.
  static int ParseMacroLine(std::u16string_view line, Ptr<Action>& action);
  /// The line that stands for the action in a macro file (without the line end);
  /// false when it has no name or one of its texts cannot be written readably (a line
  /// end or NUL in a text, or a line longer than kMaxLineLength).
  static bool FormatMacroLine(const Action& action, std::u16string& line);

  /// A new action of the id with its default parameters (the macro editor's use).
  static Ptr<Action> CreateMacroAction(int32_t actionId);
  /// A new action named by `name` (ignoring case) with its default parameters, or null.
  static Ptr<Action> CreateMacroAction(const char16_t* name);

 private:
  /// The actions under the lock, for reading by another macro.
  std::vector<Ptr<Action>> Snapshot() const;

  std::vector<Ptr<Action>> m_actions;
  mutable KriticalSection m_lock;
  std::u16string m_name;
};

namespace macrodetail {
/// The file name of a path without folder and extension ("D:\M\My Macro.mcr" gives
/// "My Macro").
std::u16string NameFromPath(std::u16string_view path);
/// Whether a macro name can stand as a file name in the macros folder: not empty, no
/// \ / : * ? " < > |, no control character, not "." or "..".
bool IsPlainMacroName(std::u16string_view name);
}  // namespace macrodetail
