/*
 * Keeps one process-wide list of dialog answers, filled from the environment on the first request
 * and used up as dialogs ask, so a name listed twice answers two openings in turn.
 */
#include "gui/dialogs/ScriptedAnswers.h"

#include <cstdlib>
#include <deque>
#include <string>
#include <utility>

#include "base/Log.h"

namespace {

struct Answers {
  bool loaded = false;
  std::deque<std::pair<std::string, bool>> list;
};

Answers& TheAnswers() {
  static Answers answers;
  return answers;
}

void Load(Answers& a) {
  a.list.clear();
  // Set before the variable is looked up, so an unset variable also counts as loaded and is not
  // read again on each request.
  a.loaded = true;
  const char* text = std::getenv("ORVIX_DIALOG_ANSWERS");
  if (text == nullptr) return;
  const std::string all(text);
  std::size_t at = 0;
  // With "A=ok,B=yes,C" only A is kept: B has another answer and C has no equals sign.
  while (at <= all.size()) {
    std::size_t end = all.find(',', at);
    if (end == std::string::npos) end = all.size();
    const std::string item = all.substr(at, end - at);
    const std::size_t equals = item.find('=');
    if (equals != std::string::npos) {
      const std::string answer = item.substr(equals + 1);
      if (answer == "ok" || answer == "cancel") a.list.emplace_back(item.substr(0, equals), answer == "ok");
    }
    at = end + 1;
  }
}

}  // namespace

std::optional<bool> TakeScriptedDialogAnswer(std::string_view name) {
  Answers& a = TheAnswers();
  if (!a.loaded) Load(a);
  for (auto it = a.list.begin(); it != a.list.end(); ++it) {
    if (it->first != name) continue;
    const bool ok = it->second;
    a.list.erase(it);
    LogMessage("Dialog %.*s answered %s by the script", int(name.size()), name.data(), ok ? "OK" : "Cancel");
    return ok;
  }
  return std::nullopt;
}

void ReloadScriptedDialogAnswers() { Load(TheAnswers()); }
