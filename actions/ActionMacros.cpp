/*
 * Expands the action catalogue into parallel constant tables of rows, receivers and parameter
 * signatures, and answers lookups by id or name. Lookups by id index the tables directly, so each
 * row's id must equal its position. The static_asserts check only the number of rows;
 * CheckActionTable checks the order at run time.
 */
#include "actions/ActionMacros.h"

#include "actions/ActionArguments.h"
#include "base/Log.h"
#include "base/VException.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"

namespace {

// clang-format off
constexpr ActionTableEntry kActionTable[] = {
#define ORVIX_ACTION(id, name, desc, h1, h2, h3, hidden, audition, receiver, sig) \
  {id, name, desc, h1, h2, h3, hidden != 0, audition != 0},
#include "actions/ActionCatalogue.def"
#undef ORVIX_ACTION
};

constexpr ActionReceiver kReceivers[] = {
#define ORVIX_ACTION(id, name, desc, h1, h2, h3, hidden, audition, receiver, sig) ActionReceiver::receiver,
#include "actions/ActionCatalogue.def"
#undef ORVIX_ACTION
};
// clang-format on

constexpr int kRowCount = static_cast<int>(sizeof kActionTable / sizeof kActionTable[0]);
static_assert(kRowCount == 314, "the action table has 314 rows");
static_assert(sizeof kReceivers / sizeof kReceivers[0] == 314, "one receiver per row");

// The pointer serves only to deduce K and is never dereferenced. The comma fold runs left to
// right, so kinds[0] belongs to the first parameter; unused kinds stay zero-initialized.
template <class... K>
constexpr ActionSignatureInfo InfoOf(const TypedActionArguments<K...>*) {
  ActionSignatureInfo info{static_cast<int32_t>(sizeof...(K)), {}};
  int i = 0;
  ((info.kinds[i++] = K::kKind), ...);
  return info;
}
template <int N>
constexpr ActionSignatureInfo SignatureOf() {
  return InfoOf(static_cast<const typename actionparam::Signature<N>::Block*>(nullptr));
}

// The block for id -1 comes first, which shifts every catalogue row up by one; GetActionSignature
// adds 1 to match.
const ActionSignatureInfo kSignatures[] = {
    SignatureOf<-1>(),
#define ORVIX_ACTION(id, name, desc, h1, h2, h3, hidden, audition, receiver, sig) SignatureOf<id>(),
#include "actions/ActionCatalogue.def"
#undef ORVIX_ACTION
};

}  // namespace

int GetActionCount() { return kRowCount; }

const ActionTableEntry* GetActionTable() { return kActionTable; }

const ActionTableEntry* GetMacroFromAction(int32_t actionId) {
  // As unsigned, a negative id becomes a huge number (-1 gives 4294967295), so one comparison
  // refuses both ends of the range.
  if (static_cast<uint32_t>(actionId) >= static_cast<uint32_t>(kRowCount)) {
    LogMessage("GetMacroFromAction - Invalid action passed in");
    return nullptr;
  }
  return &kActionTable[actionId];
}

const ActionTableEntry* FindActionByName(const char16_t* name) {
  if (name == nullptr) return nullptr;
  const std::u16string_view wanted = plat::WideView(name);
  // A linear search in table order; if two names differed only in case, the lower id would win.
  for (const ActionTableEntry& row : kActionTable) {
    if (plat::WideCompareNoCase(plat::WideView(row.name), wanted) == 0) return &row;
  }
  return nullptr;
}

int CheckActionTable() { return CheckActionTable(kActionTable, kRowCount); }

int CheckActionTable(const ActionTableEntry* rows, int count) {
  for (int i = 0; i < count; ++i) {
    // Stops at the first mismatch: ids 0, 1, 3 raise the exception for element 2.
    if (rows[i].id == i) continue;
    char16_t message[128];
    plat::FormatW(message, 128, u"The macro table is out of order at element %d", i);
    LogMessageW(u"%s", message);
    throw FatalException(__LINE__, ORVIX_SOURCE_FILE, GetVersionString(), message);
  }
  return count;
}

ActionReceiver GetActionReceiver(int32_t actionId) {
  if (static_cast<uint32_t>(actionId) >= static_cast<uint32_t>(kRowCount)) return ActionReceiver::None;
  return kReceivers[actionId];
}

const char* GetActionReceiverName(ActionReceiver receiver) {
  // There is no default case, so compilers can warn about an enumerator without a name; a value
  // outside the enumeration gets "?".
  switch (receiver) {
    case ActionReceiver::None: return "None";
    case ActionReceiver::GenericActionHandler: return "CGenericActionHandler";
    case ActionReceiver::EditEngine: return "EditEngine";
    case ActionReceiver::Effects: return "Effects";
    case ActionReceiver::TransportControlServer: return "TransportControlServer";
    case ActionReceiver::ClipDetailsDlg: return "ClipDetailsDlg";
    case ActionReceiver::LocatorDlg: return "CLocatorDlg";
  }
  return "?";
}

const ActionSignatureInfo* GetActionSignature(int32_t actionId) {
  // Unlike the other lookups by id, this one accepts -1: it reads element 0, id 0 reads element 1
  // and id 313 reads element 314, the last.
  if (actionId < -1 || actionId >= kRowCount) return nullptr;
  return &kSignatures[actionId + 1];
}
