// The action catalogue: the table's content and order, the prototypes and their
// defaults, lookups by id and by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "actions/ActionArguments.h"
#include "actions/ActionMacros.h"
#include "actions/ActionPrototypes.h"
#include "base/VException.h"
#include "platform/WinText.h"
#include "runtime/tests/TimeTestSupport.h"

namespace {

std::string Narrow(const char16_t* text) { return plat::Utf16ToUtf8(plat::WideView(text)); }

TEST(ActionCatalogue, FlagCountsMatchTheCatalogue) {
  ASSERT_EQ(GetActionCount(), 314);
  int hidden = 0, audition = 0, neither = 0, onlyAudition = 0, onlyHidden = 0, both = 0;
  for (int i = 0; i < GetActionCount(); ++i) {
    const ActionTableEntry& row = GetActionTable()[i];
    // Row i must hold id i, since the other tests and the lookups index the table directly by id.
    EXPECT_EQ(row.id, i);
    // The flags add up as 0 or 1. The four combined counters split the rows without overlap, so
    // they must sum to the table size: 162 + 72 + 49 + 31 = 314. Likewise hidden is 49 + 31 = 80
    // and audition is 72 + 31 = 103.
    hidden += row.hidden;
    audition += row.allowedDuringAudition;
    neither += !row.hidden && !row.allowedDuringAudition;
    onlyAudition += !row.hidden && row.allowedDuringAudition;
    onlyHidden += row.hidden && !row.allowedDuringAudition;
    both += row.hidden && row.allowedDuringAudition;
  }
  EXPECT_EQ(hidden, 80);
  EXPECT_EQ(audition, 103);
  EXPECT_EQ(std::vector<int>({neither, onlyAudition, onlyHidden, both}), std::vector<int>({162, 72, 49, 31}));
}

TEST(ActionCatalogue, SignatureCountsMatchTheCatalogue) {
  // Indexed by the number of parameters, 0 to 3, so a signature with more than three would write
  // past the end.
  int byCount[4] = {};
  std::map<std::string, int> byType;
  for (int i = 0; i < 314; ++i) {
    const ActionSignatureInfo* sig = GetActionSignature(i);
    ASSERT_NE(sig, nullptr);
    ++byCount[sig->paramCount];
    for (int p = 0; p < sig->paramCount; ++p) ++byType[actionparam::KindLabel(sig->kinds[p])];
  }
  EXPECT_EQ(std::vector<int>(byCount, byCount + 4), std::vector<int>({162, 88, 33, 31}));
  // The two tallies check each other: 88 * 1 + 33 * 2 + 31 * 3 = 247 parameters, which is also the
  // sum of the counts by type.
  const std::map<std::string, int> expected = {{"int", 161},  {"text", 31}, {"bool", 27},     {"time", 17},
                                               {"hwnd", 5},   {"int64", 3}, {"long", 1},      {"trackmask", 1},
                                               {"trackset", 1}};
  EXPECT_EQ(byType, expected);
  // The placeholder id -1 has a signature too, but the loop starts at 0, so its two parameters are
  // not in the tallies. Ids just outside -1 to 313 give null.
  EXPECT_EQ(GetActionSignature(-1)->paramCount, 2);
  EXPECT_EQ(GetActionSignature(314), nullptr);
  EXPECT_EQ(GetActionSignature(-2), nullptr);
}

TEST(ActionCatalogue, ReceiversMatchTheCatalogue) {
  std::map<ActionReceiver, int> counts;
  // Every id from 0 to 313 is counted under one receiver, None included, so the expected numbers
  // add up to 314. A new action changes one of them as well as the totals in the tests above.
  for (int i = 0; i < 314; ++i) ++counts[GetActionReceiver(i)];
  EXPECT_EQ(counts[ActionReceiver::GenericActionHandler], 138);
  EXPECT_EQ(counts[ActionReceiver::EditEngine], 53);
  EXPECT_EQ(counts[ActionReceiver::Effects], 18);
  EXPECT_EQ(counts[ActionReceiver::TransportControlServer], 3);
  EXPECT_EQ(counts[ActionReceiver::ClipDetailsDlg], 1);
  EXPECT_EQ(counts[ActionReceiver::LocatorDlg], 1);
  EXPECT_EQ(counts[ActionReceiver::None], 100);
  EXPECT_EQ(GetActionReceiver(100), ActionReceiver::ClipDetailsDlg);
  EXPECT_EQ(GetActionReceiver(113), ActionReceiver::LocatorDlg);
  EXPECT_EQ(GetActionReceiver(86), ActionReceiver::None);
  // The audition flag matters only for the edit engine's ids; seven of them carry it.
  std::vector<int> editEngineAudition;
  for (int i = 0; i < 314; ++i) {
    if (GetActionReceiver(i) == ActionReceiver::EditEngine && GetActionTable()[i].allowedDuringAudition) {
      editEngineAudition.push_back(i);
    }
  }
  EXPECT_EQ(editEngineAudition, std::vector<int>({36, 37, 40, 41, 237, 238, 310}));
}

TEST(ActionCatalogue, NamesAndTextsAreWellFormed) {
  std::set<std::string> lowerNames;
  for (int i = 0; i < 314; ++i) {
    const ActionTableEntry& row = GetActionTable()[i];
    std::string name = Narrow(row.name);
    // Row 313 is left out because its name contains a space and its description is null; both are
    // checked after the loop.
    if (i != 313) {
      EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c); })) << name;
      EXPECT_NE(row.description, nullptr) << name;
    }
    // Names are compared in lower case because FindActionByName ignores case: two names differing
    // only in case would make a lookup ambiguous. The unsigned char parameter matters, as
    // std::tolower is undefined for negative values other than EOF.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_TRUE(lowerNames.insert(name).second) << name;
    // Help texts fill from the first on, and never outnumber the parameters.
    const char16_t* helps[3] = {row.param1Help, row.param2Help, row.param3Help};
    int count = 0;
    while (count < 3 && helps[count] != nullptr) ++count;
    // Counting stopped at the first null, so a text found after it means a gap in the help texts.
    for (int h = count; h < 3; ++h) EXPECT_EQ(helps[h], nullptr) << name;
    // Fewer texts than parameters are allowed: action 8 has three parameters and only two help
    // texts.
    EXPECT_LE(count, GetActionSignature(i)->paramCount) << name;
  }
  EXPECT_EQ(GetActionTable()[313].description, nullptr);
  EXPECT_EQ(Narrow(GetActionTable()[313].name), "Hardware diagnostic");
}

TEST(ActionCatalogue, QuotedRowsCarryTheirTexts) {
  const ActionTableEntry* t = GetActionTable();
  EXPECT_EQ(Narrow(t[0].name), "Play");
  EXPECT_EQ(Narrow(t[0].param1Help), "Optional Locate Point: 1=head, 2=tail, 3=fade out, 4=last edit");
  EXPECT_EQ(Narrow(t[75].name), "Split");
  EXPECT_EQ(Narrow(t[75].description), "Splits the selected clips at the current time");
  EXPECT_EQ(Narrow(t[8].param2Help), "(Optional) 0 = absolute; 1 = pos relative; 2 = neg relative");
  EXPECT_EQ(t[8].param3Help, nullptr);
  EXPECT_EQ(Narrow(t[88].description), "the zoom number to go to (can be relative)");
  EXPECT_EQ(Narrow(t[88].param1Help), "Specifies if absolute or relative");
  EXPECT_EQ(Narrow(t[205].param1Help), "optional: cue time");
  // Texts are compared character by character, so the space before the comma is part of the
  // expected value.
  EXPECT_EQ(Narrow(t[19].param1Help), "Force Exit , else will ask to save project if dirty 0/1");
  EXPECT_EQ(Narrow(t[312].description), "Enable =1, Disable = 0, Toggle = 2 Enable,Then arm =3");
  EXPECT_EQ(t[312].param1Help, nullptr);
  EXPECT_EQ(Narrow(t[300].param2Help), "Locate time (invalid=none)");
}

TEST(ActionCatalogue, LookupByIdAndName) {
  // The capture has to exist before the two failing lookups, whose log lines are counted below.
  LogCapture log;
  EXPECT_EQ(GetMacroFromAction(314), nullptr);
  EXPECT_EQ(GetMacroFromAction(-1), nullptr);
  const std::string text = log.Text();
  // Counts occurrences by restarting the search one character after each hit. Two are expected,
  // one for id 314 and one for id -1; finding the message just once would miss a lookup that
  // failed silently.
  size_t n = 0;
  for (size_t at = text.find("GetMacroFromAction - Invalid action passed in"); at != std::string::npos;
       at = text.find("GetMacroFromAction - Invalid action passed in", at + 1)) {
    ++n;
  }
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(GetMacroFromAction(133)->id, 133);
  // Comparing addresses shows that the lookup returns the table's own row, not a copy, and finds
  // it whatever the case of the name.
  EXPECT_EQ(FindActionByName(u"split"), &GetActionTable()[75]);
  EXPECT_EQ(FindActionByName(u"viewhalvardrack"), &GetActionTable()[30]);
  EXPECT_EQ(FindActionByName(u"Hardware diagnostic"), &GetActionTable()[313]);
  // The whole name has to match: a leading part of row 313's name finds nothing.
  EXPECT_EQ(FindActionByName(u"Hardware"), nullptr);
  EXPECT_EQ(FindActionByName(u"NoSuchAction"), nullptr);
  EXPECT_EQ(FindActionByName(nullptr), nullptr);
}

TEST(ActionCatalogue, TableCheckFindsThePermutedRow) {
  EXPECT_EQ(CheckActionTable(), 314);
  // Works on a copy of the rows, so the swap leaves the real table intact for the other tests.
  std::vector<ActionTableEntry> rows(GetActionTable(), GetActionTable() + GetActionCount());
  // After the swap, element 41 holds id 42, so the check stops there and never reaches element 42,
  // which is wrong as well.
  std::swap(rows[41], rows[42]);
  try {
    CheckActionTable(rows.data(), static_cast<int>(rows.size()));
    FAIL() << "no exception";
  } catch (const FatalException& e) {
    EXPECT_EQ(Narrow(e.GetMessage()), "The macro table is out of order at element 41");
    EXPECT_EQ(Narrow(e.GetKind()), "FATAL ERROR!!");
  }
}

TEST(ActionPrototypes, OnePrototypePerIdWithItsDefaults) {
  const ActionPrototypes& registry = GetActionPrototypes();
  // One prototype for each of the 314 table rows, plus the placeholder under -1.
  ASSERT_EQ(registry.GetCount(), 315u);
  int withoutArguments = 0;
  for (const auto& [key, prototype] : registry.GetAll()) {
    EXPECT_EQ(prototype->GetActionId(), key);
    // The loop binds the pair by reference, so it takes no further Ptr that would raise the count.
    // An action still held elsewhere would show up here as a count above 1.
    EXPECT_EQ(prototype->GetReferenceCount(), 1);  // only the registry holds it
    const ActionSignatureInfo* sig = GetActionSignature(key);
    EXPECT_EQ(prototype->HasArguments(), sig->paramCount != 0) << key;
    if (prototype->HasArguments()) {
      EXPECT_EQ(prototype->GetArguments()->GetParamCount(), sig->paramCount) << key;
      EXPECT_EQ(prototype->GetArguments()->FindParamOutOfRange(), 0) << key;
    }
    withoutArguments += !prototype->HasArguments();
  }
  // This equals the number of signatures without parameters; the placeholder has two and so does
  // not add to it.
  EXPECT_EQ(withoutArguments, 162);
  EXPECT_EQ(registry.GetAll().begin()->first, -1);
  EXPECT_TRUE(registry.Find(-1)->HasArguments());
}

TEST(ActionPrototypes, DefaultsOfNewActions) {
  EXPECT_EQ(GetActionArguments<39>(*CreateAction(39)).GetParam1(), -1);
  // The Ptr is kept in a variable because the reference taken next points into the action's block
  // and would dangle once the action is gone. In the line above, the temporary lives until the end
  // of the full expression, which is long enough.
  Ptr<Action> made36 = CreateAction(36);
  const auto& select = GetActionArguments<36>(*made36);
  EXPECT_EQ(std::vector<int>({select.GetParam1(), select.GetParam2(), select.GetParam3()}),
            std::vector<int>({0, 0, -1}));
  Ptr<Action> made232 = CreateAction(232);
  const auto& workspace = GetActionArguments<232>(*made232);
  EXPECT_EQ(workspace.GetParam1(), -1);
  EXPECT_EQ(workspace.GetParam2(), 0);
  EXPECT_EQ(GetActionArguments<115>(*CreateAction(115)).GetParam2(), -1);
  Ptr<Action> made8 = CreateAction(8);
  const auto& locate = GetActionArguments<8>(*made8);
  EXPECT_EQ(locate.GetParam1(), SAMPLE64());
  // A default time and an undefined one are different states, so the equality above is backed by
  // an explicit check.
  EXPECT_FALSE(locate.GetParam1().IsUndefined());
  EXPECT_EQ(locate.GetParam2(), 0);
  EXPECT_FALSE(locate.GetParam3());
  Ptr<Action> made10 = CreateAction(10);
  const auto& project = GetActionArguments<10>(*made10);
  EXPECT_FALSE(project.GetParam1());
  EXPECT_TRUE(project.GetParam2().empty());
  // A new action is a fresh clone: changing it leaves the prototype alone.
  Ptr<Action> changed = CreateAction(39);
  // Goes through the untyped base block; the int overload still reaches the parameter, as its type
  // is int. The next line creates another action 39 and must still see the prototype's -1.
  changed->GetArguments()->SetParam1(7);
  EXPECT_EQ(GetActionArguments<39>(*CreateAction(39)).GetParam1(), -1);
}

TEST(ActionPrototypes, EveryDefaultReadsBackFromItsOwnText) {
  ScopedTimeDomain domain;
  // Starts at -1 so that the placeholder's two parameters take the round trip as well.
  for (int id = -1; id < 314; ++id) {
    Ptr<Action> action = CreateAction(id);
    GenericActionArguments* args = action->GetArguments();
    if (args == nullptr) continue;
    for (int p = 1; p <= args->GetParamCount(); ++p) {
      // Copies the text into a string at once, so that before does not depend on a buffer that the
      // second call may write again.
      auto text = [&] {
        return std::u16string(p == 1 ? args->GetParam1Text() : p == 2 ? args->GetParam2Text() : args->GetParam3Text());
      };
      const std::u16string before = text();
      const bool read = p == 1 ? args->SetParam1(before.c_str())
                        : p == 2 ? args->SetParam2(before.c_str())
                                 : args->SetParam3(before.c_str());
      // The return value must be checked too: the parameter already holds the value, so a refused
      // read would leave the text unchanged and pass the comparison below.
      EXPECT_TRUE(read) << id << " parameter " << p;
      EXPECT_EQ(text(), before) << id << " parameter " << p;
    }
  }
}

}  // namespace
