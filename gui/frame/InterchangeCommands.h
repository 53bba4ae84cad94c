// InterchangeCommands: the main frame's imports of foreign projects and edit lists (OMF,
// QN3/QN4, AES31, OpenTL, Thomson XML, the tracks of another native or Mervale 2
// project, and whatever an import plug-in translates into an AES31 list, AAF among
// them) and the import of an archived project from a plain folder.
//
// Every import runs in one frame: a read-only project is refused, the transport stops,
// the file is the one named or the one the user picks, and the reader runs with the
// worker threads paused and an undo point before it, through a fresh data push/pull
// seam in import mode. Only an import whose reader ran marks the project modified: a
// refused file or a cancelled choice leaves the project as it was.
//
// Qt-free; every call on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/Ptr.h"
#include "gui/frame/MainFrameWorkers.h"
#include "jobs/ExportCompositionOptions.h"
#include "media/store/PluginHolder.h"
#include "runtime/Sample64.h"

class EditEngine;
struct MenuResource;
class FileFormatPluginManager;
struct OmfExportOptions;

class InterchangeCommands {
 public:
  InterchangeCommands(EditEngine& edit, MainFrameWorkers& workers);

  /// After an import that ran: the scrollers, the zoom to the project and the title.
  std::function<void()> imported;
  /// The frame's save-modified prompt (true: the project may be replaced); none: true.
  std::function<bool()> querySaveModified;
  /// A default new project (0 tracks: the default count) in place of the open one.
  std::function<bool()> newProject;
  /// Opens a native project by its path, without its own save prompt.
  std::function<bool(const std::u16string&)> openProject;
  /// The Open command (the user picks an imported project).
  std::function<void()> openDialog;

  /// The edit-list exports of the Export menu: 0 OpenTL, 1 AES-31, 2 QN4.
  enum EditListKind { kOpenTL = 0, kAes31 = 1, kQn4 = 2 };
  /// Writes the project as an edit list of `kind` to the path (the writer's).
  std::function<bool(EditListKind kind, const std::u16string& path)> exportEditList;
  /// Asks for the file to save as (a name typed without an extension gets the kind's),
  /// then writes it; false when the dialog was cancelled or the writer failed.
  bool ExportEditList(EditListKind kind);
  /// `path` with `extension` appended when its file name has none.
  static std::u16string WithDefaultExtension(const std::u16string& path, const char16_t* extension);

  /// The interchange exports through a context: 0 AES31, 1 OMF, 2 an export plug-in.
  enum ExportKind { kExportAes31 = 0, kExportOmf = 1, kExportPlugin = 2 };
  /// The option records of the exports, kept for the whole run: the three AES31 option
  /// bytes (copy media, convert to the project's rate, snap to frames), copied from the
  /// first export's caller and then edited by the options dialog, and the composition
  /// record the plug-in export shows (range and position taken afresh at every export).
  /// The OMF record is the OMF context's own (GetOmfExportOptions); the last export
  /// folder is the export settings' project folder.
  struct ExportRecords {
    bool made = false;
    uint8_t aes31[3] = {};
    ExportCompositionOptions composition;
    SAMPLE64 position;
  };
  static ExportRecords& ProcessExportRecords();
  /// The action's option bytes of both exports and the plug-in commands.
  static constexpr uint8_t kDefaultExportOptions[3] = {0, 1, 0};

  /// The dialogs of the exports (the frame's; empty: the export ends as cancelled).
  /// AES31: the option bytes and the folder shown, the chosen file out.
  std::function<bool(uint8_t options[3], std::u16string& folder, std::u16string& path)> aes31OptionsDialog;
  std::function<bool(OmfExportOptions& options)> omfOptionsDialog;
  std::function<bool(ExportCompositionOptions& options, int32_t selectedTracks)> compositionOptionsDialog;
  /// Replaces the contexts' writers (tests): the project to `path`; true when written.
  std::function<bool(ExportKind kind, const std::u16string& path)> exportThroughContext;
  /// Asks about clips that cannot be exported faithfully, then for the target and the
  /// options (unless `path` names the target), and writes it through the context of
  /// `kind` with the worker threads paused and the tape-mode fade off; the fade and the
  /// playlists are as before on every way out. `plugin`: the export plug-in (kind 2).
  bool DoExportToContext(std::u16string path, ExportKind kind, const uint8_t options[3] = kDefaultExportOptions,
                         const Ptr<PluginHolder>& plugin = Ptr<PluginHolder>());
  /// The plug-in menu's entry `index` of the export list.
  bool OnFileExportPlugin(int32_t index);
  /// The owner window handed to an export plug-in.
  void* ownerWindow = nullptr;

  bool DoImportQnFile(std::u16string path);
  bool DoImportOmfFile(std::u16string path);
  bool DoImportAesFile(std::u16string path);
  bool DoImportOpenTLFile(std::u16string path);
  bool DoImportThomsonFile(std::u16string path);
  /// The tracks of another native or Mervale 2 project, lying on a media device, added
  /// to this project's tracks (sample positions converted when its rate differs).
  bool DoImportNativeFile(std::u16string path);
  /// Through the first import plug-in whose name begins with "aaf" (any case).
  bool DoImportAafFile(std::u16string path);
  /// Through an import plug-in: the file named (batch mode), or the one the plug-in or
  /// the file dialog chooses; the plug-in's AES31 list is then read into the project.
  bool OpenFileFormatPlugin(std::u16string path, const Ptr<PluginHolder>& plugin, bool showOptions);
  /// The plug-in menu's entry `index` of the import list.
  bool OnFileImportPlugin(int32_t index);
  /// The composition import options an import through a plug-in asks for when shown
  /// (the frame's dialog; empty: none asked): stereo expansion, the first destination
  /// track and the time offset of the translated list. False: cancelled.
  std::function<bool(bool& stereoExpand, int32_t& trackOffset, SAMPLE64& timeOffset)> compositionImportDialog;
  /// The first plug-in command ids of the Import and Export menus (ten each).
  static constexpr int kFirstImportPluginCommand = 34304, kFirstExportPluginCommand = 34314, kPluginCommands = 10;
  /// One item per import plug-in in the "&Import" sub-menu of the bar's first menu and
  /// one per export plug-in in its "&Export" sub-menu, "name description"; a missing
  /// sub-menu is skipped. The number of items added.
  static int BuildPluginMenus(MenuResource& bar, const FileFormatPluginManager* plugins);
  /// The position of the item whose text is `text`, or -1.
  static int FindMenuItemByText(const MenuResource& menu, const std::u16string& text);
  /// The translation of a plug-in into the seam (the plug-in commands'); replaceable
  /// for the tests. Empty: the program's own.
  std::function<bool(void* seam, const Ptr<PluginHolder>& plugin, const std::u16string& path)> translateThroughPlugin;

  /// The size from which an OMF file is refused (2 GiB).
  static constexpr int64_t kOmfSizeLimit = int64_t(1) << 31;
  /// Whether `free` bytes are enough to import `total` bytes (105 % of it, integer
  /// arithmetic).
  static bool EnoughSpaceFor(int64_t total, int64_t free) { return free >= total * 105 / 100; }

  /// Copies a project archived into a folder (native project files beside their media)
  /// into the media folder and the projects folder, then opens it. False when it was
  /// refused, declined or cancelled.
  bool ImportProjectFromFolder();

 private:
  /// The refusals before any import: read-only, recording (then the transport stops).
  bool MayImport(bool checkRecording);
  /// The file named, or the one the user picks; false when none was chosen.
  static bool ChooseFile(std::u16string& path, const char16_t* title, const char16_t* extension,
                         const char16_t* filter);
  /// What follows a reader that ran: modified, then the frame's refresh.
  void AfterImport();
  /// The read-only refusal alone ("ReadOnly. Cannot import").
  bool RefuseReadOnly();

  EditEngine& m_edit;
  MainFrameWorkers& m_workers;
};
