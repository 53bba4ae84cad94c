// InterchangeCommands: the main frame's imports of foreign projects and edit lists (OMF,
// QN3/QN4, AES31, OpenTL, Thomson XML) and the import of an archived project from a
// plain folder.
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

#include "gui/frame/MainFrameWorkers.h"

class EditEngine;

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

  /// The interchange exports through a context: 0 AES31, 1 OMF.
  enum ExportKind { kExportAes31 = 0, kExportOmf = 1 };
  /// The context's writer: the project to `path`; true when the file was written.
  std::function<bool(ExportKind kind, const std::u16string& path)> exportThroughContext;
  /// Asks about clips that cannot be exported faithfully, then for the target (unless
  /// `path` names it), and writes it with the worker threads paused and the tape-mode
  /// fade off; the fade and the playlists are as before on every way out.
  bool DoExportToContext(std::u16string path, ExportKind kind);

  bool DoImportQnFile(std::u16string path);
  bool DoImportOmfFile(std::u16string path);
  bool DoImportAesFile(std::u16string path);
  bool DoImportOpenTLFile(std::u16string path);
  bool DoImportThomsonFile(std::u16string path);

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

  EditEngine& m_edit;
  MainFrameWorkers& m_workers;
  /// The folder of the last OMF export, where the next one starts.
  std::u16string m_lastExportFolder;
};
