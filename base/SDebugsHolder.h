// SDebugsHolder: the process-wide list of switchable debug flags.
//
// Built on first use and never destroyed; its constructor registers the flag
// "Debug dump of SDebugs" first, so that flag always has index 1 whatever order the
// other static initialisers run in. The holder does not own the flags: a flag that is
// destroyed leaves an empty slot behind (its index is not given again), which
// GetDebug answers with null and the loops over the list pass over.
#pragma once

#include <cstdint>

class SDebug;
class VApplicationProfile;

class SDebugsHolder {
 public:
  static SDebugsHolder& Get();

  /// Appends a flag; returns its 1-based index.
  int32_t Register(SDebug* flag);
  /// Empties the flag's slot (the flag's destructor calls it).
  void Unregister(const SDebug* flag);
  /// The flag at a 0-based position, or null: outside 0..count-1 (logged) or for the
  /// empty slot of a flag that no longer exists.
  SDebug* GetDebug(int position) const;
  /// Number of slots, empty ones included: the next flag's index is this plus 1.
  int GetCount() const;

  /// The application object whose profile holds the flags' settings.
  void SetWinApp(VApplicationProfile* application);
  /// Loads the flags of persistence class 2, and of class 1 when `all` is true.
  bool LoadSettingsToRegistry(bool all);
  /// Saves every flag.
  bool SaveSettingsToRegistry();
  void ResetAllToDefaults();
  /// Lists every flag through "Debug dump of SDebugs" (only while that flag is on).
  void DumpToLog();

  /// The flag "Debug dump of SDebugs".
  SDebug& DumpFlag();

 private:
  SDebugsHolder();
  struct Impl;
  Impl* m_impl;
};
