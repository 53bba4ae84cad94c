// The choices that travel with one OMF import: how the file is read, where external
// media are looked for and how clips are named and shaped. A structured action
// parameter, so that the same record is filled from an action's keywords
// ("externalfiles=search", "clipname=subclip", ...) and from the import options dialog.
// The main frame keeps one process-wide record of the user's last choices and hands
// copies of it to the import; a copy takes every field.
#pragma once

#include <cstdint>

#include "actions/ActionParameterSubclass.h"

class OmfImportOptions : public ActionParameterSubclass {
 public:
  enum ExternalFiles : int32_t { kExternalNo = 0, kExternalSpecific = 1, kExternalSearch = 2 };
  enum ClipName : int32_t { kClipNameMasterMob = 0, kClipNameSubclip = 1 };
  /// The only import mode the import performs.
  static constexpr int32_t kImportMode = 2;

  int FieldCount(int group) const override;
  int FieldType(int group, int index) const override;
  const char* FieldName(int group, int index) const override;
  const char* ValueName(int group, int index, int value) const override;
  void SetField(int index, double value) override;

  int32_t importMode = kImportMode;
  int32_t externalFiles = kExternalNo;
  bool gain = false;
  int32_t handles = 96000;
  int32_t clipName = kClipNameMasterMob;
  bool unnamedFlag1 = true;  // set by neither keyword nor dialog
  bool eqPreRender = true;
  char16_t folder[256] = {};
  bool unnamedFlag2 = false;  // set by neither keyword nor dialog
};

/// The process-wide record of the user's last choices (made with the start values on
/// first use). The user-interface thread alone reads and changes it.
OmfImportOptions& ProcessOmfImportOptions();
