// orvix-tool sfx: sound-effects databases through the program's reader.
//
//   sfx map FILE [--type dBase|CSV|"MS Access"] [--choose N,N,...]
//                                  opens the table, maps its five columns (the answers to
//                                  the field chooser's questions in order, -1 to cancel),
//                                  prints "column FIELD = N NAME" and "cds N: ..."
//   sfx lookup FILE --cd CD --track T --index I [--type ...] [--choose ...]
//                                  prints "description\tduration" or "not found"
//
// The type is taken from the file's extension unless given. Exit status: 0 done; 1 when
// the table cannot be read or mapped, or nothing is found; 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "formats/foreign/SfxDatabase.h"
#include "tools/ToolCommand.h"

namespace {

const char* const kFieldNames[] = {"cd", "track", "index", "description", "duration"};

bool OpenAndMap(const ToolArgs& args, SfxDatabase& db) {
  const std::string file = args.positional.front();
  std::string typeName = args.Get("type");
  if (typeName.empty()) {
    std::string ext = std::filesystem::path(file).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    typeName = ext == ".dbf" ? "dBase" : ext == ".mdb" ? "MS Access" : "CSV";
  }
  std::string error;
  if (!db.Open(SfxDatabase::TypeFromName(typeName), file, &error)) {
    std::fprintf(stderr, "sfx: %s\n", error.c_str());
    return false;
  }
  std::vector<int> answers;
  std::stringstream choose(args.Get("choose"));
  for (std::string a; std::getline(choose, a, ',');) answers.push_back(std::atoi(a.c_str()));
  std::size_t next = 0;
  const bool mapped = db.MapFields(
      [&](const std::string& question, const std::vector<std::string>&) {
        std::printf("asked: %s\n", question.c_str());
        return next < answers.size() ? answers[next++] : -1;
      },
      &error);
  if (!mapped) {
    std::fprintf(stderr, "sfx: %s\n", error.c_str());
    return false;
  }
  return true;
}

int RunSfxMap(const std::vector<std::string>& argv) {
  const ToolArgs args = ToolArgs::Parse(argv);
  if (args.positional.size() != 1) return ToolUsage("sfx map");
  SfxDatabase db;
  if (!OpenAndMap(args, db)) return 1;
  for (int f = 0; f < SfxDatabase::kFieldCount; ++f) {
    const int column = db.FieldColumn(SfxDatabase::Field(f));
    std::printf("column %s = %d %s\n", kFieldNames[f], column, db.Columns()[std::size_t(column)].c_str());
  }
  std::printf("cds %zu:", db.Cds().size());
  for (const std::string& cd : db.Cds()) std::printf(" %s", cd.c_str());
  std::printf("\n");
  return 0;
}

int RunSfxLookup(const std::vector<std::string>& argv) {
  const ToolArgs args = ToolArgs::Parse(argv);
  if (args.positional.size() != 1 || !args.Has("cd") || !args.Has("track") || !args.Has("index"))
    return ToolUsage("sfx lookup");
  SfxDatabase db;
  if (!OpenAndMap(args, db)) return 1;
  db.SelectCd(args.Get("cd"));
  const auto effect = db.LookUp(std::atoi(args.Get("track").c_str()), std::atoi(args.Get("index").c_str()));
  if (!effect) {
    std::printf("not found\n");
    return 1;
  }
  std::printf("%s\t%s\n", effect->description.c_str(), effect->duration.c_str());
  return 0;
}

ToolCommand sfxMapCommand("sfx map", "FILE [--type dBase|CSV|\"MS Access\"] [--choose N,N,...]",
                          "maps the five columns of a sound-effects table (answering the chooser's questions in "
                          "order) and lists its CDs",
                          RunSfxMap);
ToolCommand sfxLookupCommand("sfx lookup", "FILE --cd CD --track T --index I [--type T] [--choose N,...]",
                             "prints the description and duration of a CD's track and index", RunSfxLookup);

}  // namespace
