// SDebug: a switchable debug flag.
//
// A flag is a named, described switch with a level and a debugger-output flag. Its
// owner writes trace lines through it; they reach the debug log only while the level
// is high enough and the debugger channel only while debugger output is on. Other
// code reads a flag as a behaviour switch ("Set to true to disable clip eq").
//
// Every flag registers itself in SDebugsHolder when it is constructed (at static
// initialisation, or on first use for a function-local flag); the holder gives it its
// 1-based index. A flag that is destroyed empties its slot in the holder, so a flag
// made for a while (a test's, on the stack) never leaves the holder pointing at
// freed memory; indices of the other flags do not change. Flags are read without
// locks from any thread; a change of level or debugger output takes effect at the
// next call.
//
// The object is the 316-byte record (little-endian) that the debug server sends and
// receives byte for byte; its layout must not change.
#pragma once

#include <cstdarg>
#include <cstdint>

class VApplicationProfile;

class SDebug {
 public:
  enum Category : int32_t { kDefault = 0, kDr = 1, kAd = 2, kAudioCache = 3, kOmf = 4, kFunctionTimers = 5 };
  enum Persistence : int32_t { kSavedOnly = 0, kLoadedOnRequest = 1, kAlwaysLoaded = 2 };

  /// A bit mask for the masked form of Debug: the line is written when the level,
  /// taken as a bit set, shares a bit with the mask.
  struct Mask {
    uint32_t bits;
  };

  SDebug(const char* name, const char* description, int32_t level = 0, bool debuggerOutput = false,
         bool hidden = false, int32_t category = kDefault, int32_t persistence = kSavedOnly);
  /// Leaves the holder.
  ~SDebug();
  SDebug(const SDebug&) = delete;
  SDebug& operator=(const SDebug&) = delete;

  /// Trace line at level 1.
  void Debug(const char* format, ...) const;
  /// Trace line written to the debug log when the level is at least `minimumLevel`.
  void Debug(int minimumLevel, const char* format, ...) const;
  /// Trace line written to the debug log when the level shares a bit with the mask.
  void Debug(Mask mask, const char* format, ...) const;
  void DebugW(const char16_t* format, ...) const;
  void DebugW(int minimumLevel, const char16_t* format, ...) const;

  /// On when the level is at least 1 or debugger output is set.
  bool IsOn() const;
  int32_t GetLevel() const;
  void SetLevel(int32_t level);
  bool GetDebuggerOutput() const;
  void SetDebuggerOutput(bool on);
  bool IsHidden() const;
  /// Hides the flag from the lists a user is shown (the debug server's update sets it).
  void SetHidden(bool on);
  int32_t GetDefaultLevel() const { return m_defaultLevel; }
  bool GetDefaultDebuggerOutput() const { return m_defaultDebuggerOutput != 0; }
  int32_t GetIndex() const { return m_index; }
  int32_t GetCategory() const { return m_category; }
  int32_t GetPersistence() const { return m_persistence; }
  const char* GetName() const { return m_name; }
  const char* GetDescription() const { return m_description; }
  /// "default", "dr", "ad", "AudioCache", "omf", "functionTimers" or "unknown".
  const char16_t* GetCategoryName() const;

  /// Reads the flag from section "Settings" (value "name_description").
  bool LoadSetting(VApplicationProfile& application);
  /// Writes the flag to section "Settings": (debugger output << 16) + level.
  bool SaveSetting(VApplicationProfile& application) const;
  void ResetToDefault();

  /// Copies the 316-byte record (for the debug server and tools).
  void CopyRecord(unsigned char (&record)[316]) const;

 private:
  friend class SDebugsHolder;
  struct Unregistered {};
  /// The holder's own first flag, which it registers itself.
  SDebug(const char* name, const char* description, Unregistered);
  void SetIndex(int32_t index) { m_index = index; }

  void Emit(bool toFile, const char* format, va_list args) const;
  void EmitW(bool toFile, const char16_t* format, va_list args) const;

  char m_name[32];
  char m_description[256];
  int32_t m_level;
  uint8_t m_debuggerOutput;
  uint8_t m_hidden;
  uint8_t m_reserved1[2];
  int32_t m_defaultLevel;
  uint8_t m_defaultDebuggerOutput;
  uint8_t m_reserved2[3];
  int32_t m_index;
  int32_t m_category;
  int32_t m_persistence;
};

static_assert(sizeof(SDebug) == 316, "the debug flag record is 316 bytes on the wire");
