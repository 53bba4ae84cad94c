// The action table: one constant row for every action id 0 to 313.
//
// Row i describes action id i: its name (the keyword of macro files and skinned
// buttons), a line of description, up to three parameter help texts and two flags.
// The rows, the parameter types and the receiver of every id come from one list,
// actions/ActionCatalogue.def. The table is constant data, read without a lock from
// any thread.
#pragma once

#include <cstdint>

#include "actions/ActionParameters.h"

struct ActionTableEntry {
  int32_t id;
  const char16_t* name;
  const char16_t* description;  // null only in the last row
  const char16_t* param1Help;   // help texts fill from the first on; null when absent
  const char16_t* param2Help;
  const char16_t* param3Help;
  bool hidden;                 // not offered in the macro editor's list of actions
  bool allowedDuringAudition;  // the edit engine performs it while auditioning
};

/// The component that registers a handler for an id.
enum class ActionReceiver : uint8_t {
  None,
  GenericActionHandler,
  EditEngine,
  Effects,
  TransportControlServer,
  ClipDetailsDlg,
  LocatorDlg,
};
constexpr int kActionReceiverCount = 7;

/// The parameter types of an id, in order.
struct ActionSignatureInfo {
  int32_t paramCount;
  actionparam::Kind kinds[3];
};

/// 314, the number of rows.
int GetActionCount();
/// The first of the GetActionCount rows.
const ActionTableEntry* GetActionTable();
/// The row of an id; for an id outside 0..313 logs "GetMacroFromAction - Invalid
/// action passed in" and returns null.
const ActionTableEntry* GetMacroFromAction(int32_t actionId);
/// The first row whose name equals the text ignoring case, or null.
const ActionTableEntry* FindActionByName(const char16_t* name);
/// Verifies that row i holds id i; returns the row count. At the first row out of
/// order logs and raises FatalException "The macro table is out of order at element %d".
int CheckActionTable();
/// The same check over the given rows.
int CheckActionTable(const ActionTableEntry* rows, int count);

/// The component receiving the id (None also for an id outside 0..313).
ActionReceiver GetActionReceiver(int32_t actionId);
/// The receiver's class name ("None" for none).
const char* GetActionReceiverName(ActionReceiver receiver);
/// The parameter types of an id from -1 to 313; null outside.
const ActionSignatureInfo* GetActionSignature(int32_t actionId);
