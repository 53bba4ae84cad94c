// orvix-tool shellext: the media-file metadata extension from the command line.
//
//   shellext columns                      the nine columns: pid, title, description,
//                                         width, element and attribute, tab-separated
//   shellext item FILE... [--column N] [--json]
//                                         the values the column provider gives each file,
//                                         in column order ("no data" when it gives none)
//   shellext register [--prefix DIR]      installs the MIME package (and, below a
//                                         prefix, the file-manager extension link)
//   shellext unregister [--prefix DIR]    removes what register installed
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/WinText.h"
#include "shellext/CTarvexFileViewer.h"
#include "shellext/ShellExtensionSetup.h"
#include "tools/ToolCommand.h"

namespace {

std::string ShellextJson(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      // An escape is six characters and a terminator, seven bytes in all.
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

int RunShellextColumns(const std::vector<std::string>& argv) {
  if (!argv.empty()) return ToolUsage("shellext columns");
  CTarvexFileViewer viewer;
  ShellColumnInfo info;
  // GetColumnInfo ends the loop by returning false, so ColumnAt is asked only for an index the
  // viewer has just accepted.
  for (uint32_t i = 0; viewer.GetColumnInfo(i, &info); ++i) {
    const CTarvexFileViewer::Column& column = CTarvexFileViewer::ColumnAt(int(i));
    std::printf("%u\t%s\t%s\t%d\t%s\t%s\n", info.pid, plat::Utf16ToUtf8(info.title).c_str(),
                plat::Utf16ToUtf8(info.description).c_str(), info.widthChars,
                plat::Utf16ToUtf8(column.element).c_str(), column.attribute);
  }
  return 0;
}

int RunShellextItem(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv, {"json"});
  if (a.positional.empty()) return ToolUsage("shellext item");
  // -1 stands for every column; a number from --column replaces it.
  int only = -1;
  if (a.Has("column")) {
    const std::string text = a.Get("column");
    char* end = nullptr;
    only = int(std::strtol(text.c_str(), &end, 10));
    // The empty test is needed because strtol reads an empty text as 0 with nothing left over,
    // which would quietly select column 0. The test on end turns away trailing text such as "3x".
    if (text.empty() || *end != 0 || only < 0 || only >= CTarvexFileViewer::kColumnCount) {
      return ToolUsage("shellext item");
    }
  }
  const bool json = a.Has("json");
  CTarvexFileViewer viewer;
  if (json) std::printf("[");
  bool first = true;
  for (const std::string& name : a.positional) {
    // The host's file data: the full path and the folder attribute.
    ShellFileData file;
    std::error_code ec;
    file.path = std::filesystem::absolute(name, ec).lexically_normal().string();
    struct stat st;
    // A path that stat cannot read still goes to the viewer, only without the folder attribute.
    if (::stat(file.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) file.attributes |= ShellFileData::kAttributeDirectory;
    std::u16string values[CTarvexFileViewer::kColumnCount];
    bool any = false;
    for (int pid = 0; pid < CTarvexFileViewer::kColumnCount; ++pid) {
      // The call stands to the left of || so that it runs for each column. The other way round,
      // the first column with data would stop the later calls and leave their values empty.
      any = viewer.GetItemData({CLSID_TarvexFileViewer, uint32_t(pid)}, file, &values[pid]) || any;
    }
    if (json) {
      // The comma goes in front of each object but the first, so the array never ends in a stray
      // one.
      std::printf("%s\n {\"file\": %s, \"data\": %s", first ? "" : ",", ShellextJson(name).c_str(), any ? "true" : "false");
      if (any) {
        for (int pid = 0; pid < CTarvexFileViewer::kColumnCount; ++pid) {
          // --column limits what is printed, not what is read. A file with data only in column 2
          // therefore still counts as having data under --column 0, and an empty value is shown
          // instead of "no data".
          if (only >= 0 && pid != only) continue;
          // The key is the attribute name without its first eight characters, so each attribute in
          // the column table must be at least that long.
          std::printf(", %s: %s", ShellextJson(CTarvexFileViewer::ColumnAt(pid).attribute + 8).c_str(),
                      ShellextJson(plat::Utf16ToUtf8(values[pid])).c_str());
        }
      }
      std::printf("}");
    } else {
      if (a.positional.size() > 1) std::printf("%s\n", name.c_str());
      if (!any) {
        std::printf("no data\n");
      } else {
        for (int pid = 0; pid < CTarvexFileViewer::kColumnCount; ++pid) {
          if (only >= 0 && pid != only) continue;
          std::printf("%s: %s\n", plat::Utf16ToUtf8(CTarvexFileViewer::ColumnAt(pid).title).c_str(),
                      plat::Utf16ToUtf8(values[pid]).c_str());
        }
      }
    }
    first = false;
  }
  if (json) std::printf("\n]\n");
  return 0;
}

// Does the work of both register and unregister; install picks the setup call, the usage text and
// the word printed before each file.
int RunShellextSetup(const std::vector<std::string>& argv, bool install) {
  const ToolArgs a = ToolArgs::Parse(argv);
  if (!a.positional.empty()) return ToolUsage(install ? "shellext register" : "shellext unregister");
  ShellExtensionSetup setup;
  setup.prefix = a.Get("prefix");
  // A relative prefix is resolved against the working folder, so "out" given in /tmp becomes
  // /tmp/out. Without --prefix the field stays empty and is passed on that way.
  if (a.Has("prefix") && (setup.prefix.empty() || setup.prefix[0] != '/')) {
    std::error_code ec;
    setup.prefix = std::filesystem::absolute(setup.prefix, ec).lexically_normal().string();
  }
  std::vector<std::string> files;
  std::string error;
  const bool ok = install ? setup.Register(&files, &error) : setup.Unregister(&files, &error);
  // The list is printed before the result is tested, so files already recorded when a call fails
  // are still reported.
  for (const std::string& file : files) std::printf("%s %s\n", install ? "wrote" : "removed", file.c_str());
  if (!ok) {
    std::fprintf(stderr, "shellext: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

ToolCommand shellextColumnsCommand("shellext columns", "",
                                   "prints the nine columns of the metadata extension: pid, title, description, "
                                   "width, iXML element, file-manager attribute",
                                   RunShellextColumns);
ToolCommand shellextItemCommand("shellext item", "FILE... [--column N] [--json]",
                                "prints the production fields the metadata extension shows for each file, in "
                                "column order, or \"no data\"",
                                RunShellextItem);
// The lambda supplies the install flag, since a command's function takes the arguments alone.
ToolCommand shellextRegisterCommand(
    "shellext register", "[--prefix DIR]",
    "installs the MIME package in the data folder (DIR/share, else $XDG_DATA_HOME) and, below DIR, the "
    "GNOME Files extension link",
    [](const std::vector<std::string>& argv) { return RunShellextSetup(argv, true); });
ToolCommand shellextUnregisterCommand(
    "shellext unregister", "[--prefix DIR]", "removes the files shellext register installed (never a folder)",
    [](const std::vector<std::string>& argv) { return RunShellextSetup(argv, false); });

}  // namespace
