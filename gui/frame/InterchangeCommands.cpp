/*
 * Brings other programs' edit lists and projects into the open project, writes the project out,
 * and copies a whole project folder in. The single-file imports share one path: refuse a read-only
 * project, settle the file, pause the workers, make an undo point, read, then mark the project
 * modified through AfterImport. The file and plug-in readers mostly reach the project through an
 * EditEngineDataPushPull. Exports run through DoExportToContext, which keeps its option records
 * for the life of the process. Dialogs and frame operations are callbacks that may be unset, so
 * each is tested before it is called.
 */
#include "gui/frame/InterchangeCommands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/FileSearcher.h"
#include "base/Log.h"
#include "base/VException.h"
#include "engines/CheckNotRecording.h"
#include "engines/VAudioEngine.h"
#include "engines/VAVEngine.h"
#include "formats/adl/AdlImport.h"
#include "media/store/PluginHolder.h"
#include "formats/omf/OmfImport.h"
#include "formats/opentl/OpenTlImport.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "formats/project/FileFormatPluginCommands.h"
#include "formats/project/FileFormatPluginManager.h"
#include "formats/project/FileFormatPluginModule.h"
#include "formats/project/Aes31Context.h"
#include "formats/project/WendalExportPlugin.h"
#include "formats/omf/OmfExportContext.h"
#include "gui/draw/MenuResource.h"
#include "formats/project/ThomsonXmlReader.h"
#include "formats/qn4/QN3BisonReader.h"
#include "formats/qn4/QN4BisonReader.h"
#include "media/store/CopyFileWithProgress.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaGuid.h"
#include "media/store/VContext.h"
#include "media/store/WindowsDevice.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/QuillonProjectInfo.h"
#include "timeline/edit/TypedList.h"
#include "timeline/model/VTrack.h"

namespace {

// Length of the path buffers with their closing zero, so a path holds at most 259 characters.
constexpr std::size_t kImportPathLength = 260;

std::string NativeOf(const std::u16string& path) { return plat::ToNativePath(std::u16string_view(path)); }

// Only A to Z are changed, whatever the locale; accented letters stay as they are.
std::u16string LowerText(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return text;
}

/// The lower-case extension with its full stop, or empty.
std::u16string LowerExtension(const std::u16string& name) {
  const std::size_t dot = name.find_last_of(u'.');
  // A separator after the last dot means that the dot belongs to a folder: "C:\\a.b\\clip" has no
  // extension, while "Reel.WAV" gives ".wav".
  if (dot == std::u16string::npos || name.find_first_of(u"\\/", dot) != std::u16string::npos) return {};
  return LowerText(name.substr(dot));
}

// Only the last extension goes: "D:\\x\\Reel.01.quillon" gives "Reel.01". A name that starts with
// its only dot is kept whole, so the title does not become empty.
std::u16string FileTitleOf(const std::u16string& name) {
  const std::size_t slash = name.find_last_of(u"\\/");
  std::u16string title = slash == std::u16string::npos ? name : name.substr(slash + 1);
  const std::size_t dot = title.find_last_of(u'.');
  if (dot != std::u16string::npos && dot > 0) title.resize(dot);
  return title;
}

/// The length of a regular file, or -1 (missing, unreadable, not a file).
int64_t RegularFileLength(const std::u16string& path) {
  const std::string native = NativeOf(path);
  struct stat st {};
  if (native.empty() || ::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return int64_t(st.st_size);
}

bool FileExists(const std::u16string& path) {
  const std::string native = NativeOf(path);
  struct stat st {};
  // Anything stat can reach counts, a folder as well as a file.
  return !native.empty() && ::stat(native.c_str(), &st) == 0;
}

/// The last-write time as "%d %b, %Y  %H:%M:%S".
std::u16string WriteTimeText(const std::u16string& path) {
  const std::string native = NativeOf(path);
  struct stat st {};
  // The text goes into a question to the user, so a time that cannot be read shows as "?" and does
  // not stop the import.
  if (native.empty() || ::stat(native.c_str(), &st) != 0) return u"?";
  std::tm local {};
  const std::time_t when = st.st_mtime;
  localtime_r(&when, &local);
  char text[64] = {};
  std::strftime(text, sizeof text, "%d %b, %Y  %H:%M:%S", &local);
  return plat::Utf8ToUtf16(text);
}

/// The names of the files of `folder` (ending in a separator), in the order the search
/// gives them.
std::vector<std::u16string> FilesOfFolder(const std::u16string& folder) {
  std::vector<std::u16string> names;
  FileSearcher search;
  // Only plain files directly in the folder are wanted, as bare names: the caller puts the source
  // or destination folder in front of each.
  search.SetReturnFolders(false);
  search.SetReturnFiles(true);
  search.SetRecurse(false);
  search.SetFullPaths(false);
  const std::u16string pattern = folder + u"*.*";
  for (const char16_t* name = search.FindFirst(pattern.c_str()); name != nullptr; name = search.FindNext()) {
    const std::u16string text = name;
    // A file name here may hold what the program's paths read as separators or a drive
    // ("..\\x.quillon"): such a file is not taken, so no copy lands outside its folder.
    if (text.empty() || text == u"." || text == u".." || text.find_first_of(u"\\/:") != std::u16string::npos) {
      LogMessage("Import from folder: %s is not a plain file name and is left", plat::Utf16ToUtf8(text).c_str());
      continue;
    }
    names.push_back(text);
  }
  search.Close();
  return names;
}

/// The slot's modified flag as it was before an undo point, given back when the import
/// that made the point brought nothing in.
class KeptModified {
 public:
  // Construct this before CreateUndo, or the flag kept is the one after the undo point. Without a
  // project slot nothing is read, and Restore looks the slot up again.
  explicit KeptModified(EditEngine& edit) : m_edit(edit) {
    if (const EditProject* slot = m_edit.GetEditProject(-1)) m_modified = slot->modified;
  }
  void Restore() const {
    // This is not done by a destructor: the failing paths call it themselves, and a successful
    // import leaves the flag to AfterImport.
    if (EditProject* slot = m_edit.GetEditProject(-1)) slot->modified = m_modified;
  }

 private:
  EditEngine& m_edit;
  decltype(EditProject::modified) m_modified{};
};

}  // namespace

InterchangeCommands::InterchangeCommands(EditEngine& edit, MainFrameWorkers& workers)
    : m_edit(edit), m_workers(workers) {}

// True means refused, with the user already told. Either the slot's own flag or the engine's
// answer is enough.
bool InterchangeCommands::RefuseReadOnly() {
  const EditProject* slot = m_edit.GetEditProject(-1);
  if ((slot != nullptr && slot->readOnly != 0) || m_edit.IsProjectReadOnly()) {
    UserWarning(u"ReadOnly. Cannot import");
    return true;
  }
  return false;
}

bool InterchangeCommands::MayImport(bool checkRecording) {
  // Read-only is tested first, so an import refused for that reason leaves the transport running.
  if (RefuseReadOnly()) return false;
  // The transport stops; with the check, an import while recording is refused.
  if (checkRecording) return CheckNotRecording(u"import file");
  if (const Ptr<VAVEngine> engine = TheAudioEngine()) engine->Stop();
  return true;
}

bool InterchangeCommands::ChooseFile(std::u16string& path, const char16_t* title, const char16_t* extension,
                                     const char16_t* filter) {
  // A path handed in by the caller skips the dialog. Otherwise the pick is written back into path,
  // which the caller goes on to use; false means cancelled or empty.
  if (!path.empty()) return true;
  char16_t picked[kImportPathLength] = {};
  if (!UserFileDialog(title, picked, extension, filter, true)) return false;
  // The last element is forced to zero, so the assignment below cannot run past the buffer
  // whatever the dialog wrote.
  picked[kImportPathLength - 1] = 0;
  path = picked;
  return !path.empty();
}

// Call this after the reader has run, since it marks the project modified and then tells the
// listener, if one is set.
void InterchangeCommands::AfterImport() {
  if (EditProject* slot = m_edit.GetEditProject(-1)) slot->modified = 1;
  if (imported) imported();
}

std::u16string InterchangeCommands::WithDefaultExtension(const std::u16string& path, const char16_t* extension) {
  const std::size_t slash = path.find_last_of(u"\\/");
  const std::size_t dot = path.find_last_of(u'.');
  // The dot must come after the last separator with at least one character between them.
  // "C:\\takes.v2\\list" with ".adl" becomes "C:\\takes.v2\\list.adl", while "C:\\out\\list.txt"
  // is kept. An empty path stays empty, so callers can still see that nothing was chosen.
  const bool hasExtension = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash + 1);
  return hasExtension || path.empty() ? path : path + extension;
}

bool InterchangeCommands::ExportEditList(EditListKind kind) {
  // kind indexes this table, so its rows must stay in the order of EditListKind.
  static constexpr struct {
    const char16_t* extension;
    const char16_t* filter;
  } kDialogs[] = {{u".TL", u"OpenTL Project|*.tl|All Files|*.*||"},
                  {u".adl", u"AES31 Project|*.adl|All Files|*.*||"},
                  {u".qn", u"QN4 Project|*.qn|All Files|*.*||"}};
  // Guards the table index below; a kind outside the three lists is refused before any dialog
  // opens.
  if (kind < kOpenTL || kind > kQn4) return false;
  char16_t picked[kImportPathLength] = {};
  if (!UserFileDialog(u"Select file to save as", picked, kDialogs[kind].extension, kDialogs[kind].filter, false)) {
    return false;
  }
  picked[kImportPathLength - 1] = 0;
  const std::u16string path = WithDefaultExtension(picked, kDialogs[kind].extension);
  if (path.empty()) return false;
  // The writing itself is left to the callback; without one the export counts as failed.
  return exportEditList && exportEditList(kind, path);
}

InterchangeCommands::ExportRecords& InterchangeCommands::ProcessExportRecords() {
  // One set of records serves the whole process, shared by all InterchangeCommands objects. It is
  // made on first use, so choices made in the option dialogs are still there at the next export.
  static ExportRecords records;
  return records;
}

bool InterchangeCommands::DoExportToContext(std::u16string path, ExportKind kind, const uint8_t options[3],
                                            const Ptr<PluginHolder>& plugin) {
  // The order is: refuse what cannot be exported, put the questions to the user, refresh the
  // records, settle target and options, then write with the workers paused. Nothing is written
  // before the last of these, so a "no" or a cancel on the way simply returns false. Only a failed
  // write brings up the closing warning.
  if (kind != kExportAes31 && kind != kExportOmf && kind != kExportPlugin) return false;
  if (!CheckNotRecording(u"export")) return false;
  const int32_t offline = m_edit.CountOfflineClips(0);
  const int32_t converting = m_edit.CountLiveSrcClips();
  const Ptr<VContext> context = m_edit.GetContext();
  if (!context) {
    LogMessage("CMainFrame::DoExportToContextError: No Context");
    return false;
  }
  // The live conversion question comes before the offline one, and each is asked only when its
  // count is above zero. A "no" to either ends the export.
  if (converting > 0 &&
      !UserYesNo(u"This project contains %d audio clips which have live sample rate conversion. It is recommended "
                 u"that you perform a %s, before export.\nContinue anyway ?",
                 int(converting), context->GetLocaliseCommandName().c_str())) {
    return false;
  }
  if (offline > 0 && !UserYesNo(u"%d audio %s currently OFFLINE and cannot be included in the export.\nContinue ?",
                                int(offline), offline == 1 ? u"clip is" : u"clips are")) {
    return false;
  }
  // The records of the run: made on the first export that gets this far, the composition
  // record's range and position taken afresh every time.
  ExportRecords& records = ProcessExportRecords();
  if (!records.made) {
    // options matter only while the records are being made, and null stands for the defaults.
    // Later exports start from the records as the dialogs last left them.
    const uint8_t* first = options != nullptr ? options : kDefaultExportOptions;
    std::copy(first, first + 3, records.aes31);
    records.composition = ExportCompositionOptions();
    records.made = true;
  }
  {
    EditRange range;
    const Ptr<VAVEngine> engine = TheAudioEngine();
    // Without an engine the position is taken as 0.
    records.position = engine ? engine->GetCurrentTimeValue() : SAMPLE64(int64_t(0));
    if (m_edit.GetCurrentRange(records.position, range)) {
      records.composition.rangeStart = range.start;
      records.composition.rangeEnd = range.end;
    }
  }
  if (kind == kExportPlugin && !plugin) {
    LogMessage("CMainFrame::DoExportToContext: no plugin");
    return false;
  }
  // An empty path means that the user is to be asked. A caller that gives a path skips the dialogs
  // below and leaves the remembered folder as it is.
  if (path.empty()) {
    std::u16string lastFolder = g_exportSettings.exportProjectFolder;
    bool chosen = false;
    if (kind == kExportPlugin) {
      // The plug-in asks for its own target.
      chosen = compositionOptionsDialog &&
               compositionOptionsDialog(records.composition, m_edit.CountSelectedTracks(EditEngine::kAudio));
    } else if (kind == kExportAes31) {
      std::u16string folder = lastFolder;
      // The dialog may change the folder as well as the path. The folder is taken over whatever
      // the answer, which is how it survives a cancel.
      chosen = aes31OptionsDialog && aes31OptionsDialog(records.aes31, folder, path);
      lastFolder = folder;
    } else {
      char16_t picked[kImportPathLength] = {};
      std::u16string name = lastFolder;
      // A separator is added only when missing, so "D:\\out" and "D:\\out\\" both give
      // "D:\\out\\project.omf".
      if (!name.empty() && name.back() != u'\\' && name.back() != u'/') name += u'\\';
      name += u"project.omf";
      // At most 259 characters are copied into the zeroed buffer, so a closing zero always
      // remains.
      std::copy_n(name.c_str(), std::min(name.size(), kImportPathLength - 1), picked);
      if (UserFileDialog(u"Save OMF project as", picked, u".omf", u"OMF|*.omf||", false)) {
        picked[kImportPathLength - 1] = 0;
        path = WithDefaultExtension(picked, u".omf");
        const std::size_t slash = path.find_last_of(u"\\/");
        if (slash != std::u16string::npos) lastFolder = path.substr(0, slash + 1);
        // The options are asked for only once there is a path, and a cancel of either dialog
        // leaves chosen false.
        chosen = !path.empty() && omfOptionsDialog && omfOptionsDialog(GetOmfExportOptions());
      }
    }
    // The folder chosen is the next export's, also after a cancel.
    if (lastFolder.size() < std::size(g_exportSettings.exportProjectFolder)) {
      std::fill(std::begin(g_exportSettings.exportProjectFolder), std::end(g_exportSettings.exportProjectFolder), u'\0');
      std::copy(lastFolder.begin(), lastFolder.end(), g_exportSettings.exportProjectFolder);
    }
    SaveExportConfig();
    if (!chosen) return false;
  }
  // Only a plug-in export may go on without a path.
  if (path.empty() && kind != kExportPlugin) return false;

  bool written = false;
  {
    // Declared before fadeOff and so destroyed after it: the playlists are recalculated with the
    // old fade setting while this pause object still exists.
    const MainFrameWorkers::Pause pause = m_workers.PauseAll();
    // No tape-mode fades in the written clips; the setting comes back on every way out.
    struct FadeOff {
      // kept takes the setting in the initialiser list, before the body sets it to 0. The
      // playlists are recalculated after each change, here and in the destructor.
      explicit FadeOff(EditEngine& edit) : edit(edit), kept(g_globalSetupSettings.tapeModeFadeDuration) {
        g_globalSetupSettings.tapeModeFadeDuration = 0;
        edit.RecalculateAllPlaylists();
      }
      ~FadeOff() {
        g_globalSetupSettings.tapeModeFadeDuration = kept;
        edit.RecalculateAllPlaylists();
      }
      EditEngine& edit;
      int kept;
    } fadeOff(m_edit);
    try {
      // When this callback is set it does the whole write in place of the writers below.
      if (exportThroughContext) {
        written = exportThroughContext(kind, path);
      } else {
        Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&m_edit, true, 0));
        Ptr<VContext> writer;
        if (kind == kExportAes31) {
          Ptr<Aes31Context> aes31(new Aes31Context());
          aes31->SetCopyMedia(records.aes31[0] != 0);
          aes31->SetConvertRate(records.aes31[1] != 0);
          aes31->SetSnap(records.aes31[2] != 0);
          writer = aes31;
        } else if (kind == kExportOmf) {
          Ptr<OmfExportContext> omf(new OmfExportContext());
          omf->SetOptions(&GetOmfExportOptions());
          writer = omf;
        } else {
          // The part of the project the composition options chose.
          Ptr<WendalExportPlugin> wendal(new WendalExportPlugin(plugin, ownerWindow));
          const ExportCompositionOptions& c = records.composition;
          // The stored mode is clamped before use. The range and position are the ones recorded
          // earlier in this call, so the part written does not depend on where the transport is by
          // now.
          wendal->SetSelection(ExportCompositionOptions::ClampMode(c.exportMode), c.betweenRange != 0, c.rangeStart,
                               c.rangeEnd, records.position);
          writer = wendal;
        }
        // The writer gets its link to the project before SaveAs and gives it up again afterwards.
        writer->SetDataPushPull(seam);
        written = writer->SaveAs(path.c_str());
        writer->SetDataPushPull(Ptr<VObject>());
      }
    } catch (const std::exception& e) {
      LogMessage("CMainFrame::DoExportToContext: An error happened exporting (%s)", e.what());
      written = false;
    } catch (const VException&) {
      LogMessage("CMainFrame::DoExportToContext: An error happened exporting");
      written = false;
    }
  }
  if (!written) UserWarning(u"Export failed. Check the logs for specific errors");
  return written;
}

bool InterchangeCommands::OnFileExportPlugin(int32_t index) {
  LogMessage("CMainFrame::OnFileExportPlugin: %d", int(index));
  FileFormatPluginManager* manager = FileFormatPluginManager::Get();
  // A negative index or a missing manager gives an empty holder, which DoExportToContext refuses
  // before writing.
  const Ptr<PluginHolder> plugin =
      manager != nullptr && index >= 0 ? manager->GetExportPlugin(index) : Ptr<PluginHolder>();
  return DoExportToContext(u"", kExportPlugin, kDefaultExportOptions, plugin);
}

int InterchangeCommands::FindMenuItemByText(const MenuResource& menu, const std::u16string& text) {
  for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
    // The match is exact, so the text must carry the "&" of the menu entry, as in "&Import".
    if (menu.GetMenuString(i, 1024) == text) return i;
  }
  return -1;
}

int InterchangeCommands::BuildPluginMenus(MenuResource& bar, const FileFormatPluginManager* plugins) {
  if (plugins == nullptr || bar.GetMenuItemCount() == 0) return 0;
  // The Import and Export menus are looked for inside the bar's first menu. If one is not found,
  // the other is still filled.
  const std::shared_ptr<MenuResource> first = bar.GetSubMenu(0);
  if (!first) return 0;
  int added = 0;
  for (const bool import : {true, false}) {
    const int at = FindMenuItemByText(*first, import ? u"&Import" : u"&Export");
    const std::shared_ptr<MenuResource> menu = at < 0 ? nullptr : first->GetSubMenu(at);
    if (!menu) continue;
    const int32_t count = import ? plugins->GetImportPluginCount() : plugins->GetExportPluginCount();
    for (int32_t i = 0; i < std::min<int32_t>(count, kPluginCommands); ++i) {
      const Ptr<PluginHolder> plugin = import ? plugins->GetImportPlugin(i) : plugins->GetExportPlugin(i);
      FileFormatPluginModule* module = FileFormatPluginModule::Of(plugin);
      if (module == nullptr) continue;
      std::string text;
      {
        // The plug-in's lock is held only while its module is asked for the texts, not while the
        // menu is changed.
        AutoLockCS calls(plugin->GetLock());
        text = module->GetName() + " " + module->GetDescription();
      }
      // The id keeps the plug-in's own index, even when an earlier one was skipped: if plug-in 1
      // has no module, plug-ins 0 and 2 get the first id and the first id + 2. Closing the gap
      // would make a command reach the wrong plug-in.
      menu->Add(plat::NarrowToUtf16(text), (import ? kFirstImportPluginCommand : kFirstExportPluginCommand) + i);
      ++added;
    }
  }
  return added;
}

bool InterchangeCommands::DoImportQnFile(std::u16string path) {
  static constexpr const char* kWhere = "CMainFrame::DoImportQnFile";
  // The file is opened and its head read before the workers are paused and the undo point is made,
  // so a missing or short file leaves the project untouched.
  if (!MayImport(false)) return false;
  if (!ChooseFile(path, u"Select QN3 or QN4 file to open", u".QN*", u"QN File|*.qn*|All Files|*.*||")) return false;
  // The first twelve bytes tell the two lists apart: "REVISION = 3" is QN3, anything
  // else (another revision, or the same text in lower case) QN4.
  const std::string native = NativeOf(path);
  std::FILE* file = native.empty() ? nullptr : std::fopen(native.c_str(), "rb");
  if (file == nullptr) {
    UserWarning(u"Failed to open %s", path.c_str());
    return false;
  }
  char head[12] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  // A file of fewer than twelve bytes cannot be told apart and is refused.
  if (got < sizeof head) {
    UserWarning(u"Failed to read %s", path.c_str());
    return false;
  }
  const bool qn3 = std::memcmp(head, "REVISION = 3", sizeof head) == 0;
  LogMessage("%s - reading %s as a %s edit list", kWhere, plat::Utf16ToUtf8(path).c_str(), qn3 ? "QN3" : "QN4");

  const MainFrameWorkers::Pause pause = m_workers.PauseAll();
  m_edit.CreateUndo(220);
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&m_edit, true, 0));
  QN3BisonReader qn3Reader;
  QN4BisonReader qn4Reader;
  // Both readers are constructed, and the reference picks one; the QN3 reader is used through its
  // QN4 base.
  QN4BisonReader& reader = qn3 ? qn3Reader : qn4Reader;
  bool read = false;
  try {
    read = reader.Open(seam.get(), path.c_str());
    if (!read) LogMessage("%s - Failed to parse file: %s", kWhere, plat::Utf16ToUtf8(path).c_str());
  } catch (const std::exception& e) {
    LogMessage("%s - Caught an exception whilst parsing: %s (%s)", kWhere, plat::Utf16ToUtf8(path).c_str(), e.what());
  }
  if (!read) {
    UserWarning(u"Failed to parse file %s", path.c_str());
    return false;
  }
  AfterImport();
  LogMessage("There are now %d active audio file guids", int(m_edit.CountUniqueFileGuids()));
  return true;
}

bool InterchangeCommands::DoImportOmfFile(std::u16string path) {
  static constexpr const char* kWhere = "CMainFrame::DoImportOmfFile";
  if (!MayImport(false)) return false;
  if (!ChooseFile(path, u"Select OMF file to open", u".omf", u"OMF Project|*.omf|All Files|*.*||")) return false;
  // The length serves two checks: -1 refuses anything that is not a readable regular file, and the
  // limit below refuses one that is too large.
  const int64_t length = RegularFileLength(path);
  if (length < 0) {
    LogMessage("%s: Cannot read FILE %s", "ImportOMF", plat::Utf16ToUtf8(path).c_str());
    return false;
  }
  // Refused before anything is touched: the project stays unmodified.
  if (length >= kOmfSizeLimit) {
    UserWarning(u"Sorry file too large.  Files must be under 2.0 gigabytes.");
    return false;
  }
  const MainFrameWorkers::Pause pause = m_workers.PauseAll();
  m_edit.CreateUndo(219);
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&m_edit, true, 0));
  bool read = false;
  try {
    read = RunOmfImport(seam.get(), path, ProcessOmfImportOptions(), {});
  } catch (const std::exception& e) {
    LogMessage("%s - Caught an exception whilst parsing: %s (%s)", kWhere, plat::Utf16ToUtf8(path).c_str(), e.what());
    UserWarning(u"Failed to parse file %s", path.c_str());
    return false;
  }
  // A reader that returns false gets no further message here, unlike one that throws.
  if (!read) return false;
  AfterImport();
  return true;
}

bool InterchangeCommands::DoImportAesFile(std::u16string path) {
  // With the recording check on, a running recording refuses the import.
  if (!MayImport(true)) return false;
  if (!ChooseFile(path, u"Select AES31 ADL file to open", u".adl", u"AES-31 ADL|*.adl|All Files|*.*||")) return false;
  const MainFrameWorkers::Pause pause = m_workers.PauseAll();
  m_edit.CreateUndo(221);
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&m_edit, true, 0));
  if (!ImportAes31List(seam.get(), path, Ptr<PluginHolder>(), 0)) {
    LogMessage("%s - Failed to open file", "CMainFrame::DoImportAesFile");
    UserWarning(u"Failed to open file %s", path.c_str());
    return false;
  }
  AfterImport();
  return true;
}

bool InterchangeCommands::DoImportOpenTLFile(std::u16string path) {
  // Checked for read-only like every other import.
  if (!MayImport(false)) return false;
  if (!ChooseFile(path, u"Select Open TL project to open", u".TL", u"OpenTL Project|*.tl|All Files|*.*||")) {
    return false;
  }
  const MainFrameWorkers::Pause pause = m_workers.PauseAll();
  m_edit.CreateUndo(223);
  // This reader works on the edit engine directly, not through an EditEngineDataPushPull.
  const bool read = ImportOpenTlIntoProject(m_edit, path);
  if (!read) {
    UserWarning(u"Error reading file %s.\nFile could be corrupt, or an invalid OpenTL file.", path.c_str());
  }
  // A read that stopped part-way may have placed clips: the project is marked modified
  // whenever the reader ran.
  AfterImport();
  return read;
}

bool InterchangeCommands::DoImportThomsonFile(std::u16string path) {
  if (!MayImport(true)) return false;
  if (!ChooseFile(path, u"Select Thomson XML project to open", u".xml",
                  u"Thomson XML Project|*.xml|All Files|*.*||")) {
    return false;
  }
  const MainFrameWorkers::Pause pause = m_workers.PauseAll();
  m_edit.CreateUndo(222);
  // A failed read is logged without a warning from here, and AfterImport is not reached.
  if (!ImportThomsonIntoProject(m_edit, path)) {
    LogMessage("%s - Failed to open file", "CMainFrame::DoImportThomsonFile");
    return false;
  }
  AfterImport();
  return true;
}

bool InterchangeCommands::DoImportNativeFile(std::u16string path) {
  static constexpr const char* kWhere = "CMainFrame::DoImportNativeFile";
  if (RefuseReadOnly()) return false;
  // The transport may go on playing; only a recording refuses.
  if (const Ptr<VAVEngine> engine = TheAudioEngine(); engine && engine->IsRecording()) {
    UserWarning(u"Cannot %s while recording", u"import file");
    return false;
  }
  if (!ChooseFile(path, u"Select Orvix/MV2 file to open", nullptr,
                  u"Orvix/MV2 File (*.quillon;*.MV2)|*.quillon*; *.mv2*|All Files|*.*||")) {
    return false;
  }
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  if (!store || !store->IsPathOnMediaDevice(path.c_str())) {
    // The message names the drive when the path has one: "E:\\show.quillon" gives "E:". Any other
    // path is shown whole.
    const std::u16string drive = path.size() >= 2 && path[1] == u':' ? path.substr(0, 2) : path;
    UserWarning(u"Cannot open this file: %s is not a media device.\nMake the drive a media device (File > Media and "
                u"Project Management, Convert to Media device) or copy the file onto a media device, then import it "
                u"again.",
                drive.c_str());
    return false;
  }
  // The project's folder joins the media folders, so that its media are found.
  if (const Ptr<WindowsDevice> device = store->FindDeviceForPath(path.c_str())) {
    // The folder is entered on the device first and the list rebuilt after it, so the rebuilt list
    // can take it in.
    device->FindOrMakeFolder(path.c_str());
    store->RebuildMediaFoldersList();
  }
  const MainFrameWorkers::Pause pause = m_workers.PauseAll();
  // Taken before CreateUndo, so that each failure below can give the project back its earlier
  // modified flag.
  const KeptModified kept(m_edit);
  m_edit.CreateUndo(225);
  std::u16string thumbnail = path;
  // The thumbnail stands beside the project under the same name: "D:\\p\\show.quillon" gives
  // "D:\\p\\show.thumb". A dot in a folder name is not taken for an extension.
  if (const std::size_t dot = thumbnail.find_last_of(u'.');
      dot != std::u16string::npos && thumbnail.find_first_of(u"\\/", dot) == std::u16string::npos) {
    thumbnail.resize(dot);
  }
  thumbnail += u".thumb";
  try {
    Ptr<QuillonProjectInfo> info(new QuillonProjectInfo(path, thumbnail));
    // Throwing sends the failure to the handlers below, which log, warn and restore the flag in
    // one place.
    if (!info->ReadHeader()) throw std::runtime_error("the project header cannot be read");
    // Positions stored as samples of another rate are converted while they are read.
    int32_t numerator = 0, denominator = 1;
    info->GetSampleRate(numerator, denominator);
    const TimeDomain& domain = *g_pTimeDomain;
    // The two rates are compared by cross-multiplying in 64 bits, which needs no division and no
    // reduced fractions: 96000/2 and 48000/1 both give 96000 and count as equal. A rate that is
    // zero or negative is ignored.
    if (numerator > 0 && denominator > 0 &&
        int64_t(numerator) * domain.GetSampleRateDenominator() !=
            int64_t(domain.GetSampleRateNumerator()) * denominator) {
      // This must be set before LoadProjectObjects reads the positions. For a source at 44100/1 it
      // is kPtuPerSecond / 44100.
      info->sourcePtuPerSample = kPtuPerSecond * denominator / numerator;
    }
    const Ptr<TrackList> tracks = TypedList<VTrack>(info->LoadProjectObjects(nullptr));
    // A list that is missing or empty counts as corrupt, so an import that adds no tracks is not
    // reported as a success.
    if (!tracks || tracks->GetCount() == 0) {
      UserWarning(u"Project is corrupted.");
      kept.Restore();
      return false;
    }
    if (!m_edit.MergeImportedTracks(tracks)) throw std::runtime_error("the tracks cannot be added");
  } catch (const std::exception& e) {
    LogMessage("%s - Caught an exception whilst importing: %s (%s)", kWhere, plat::Utf16ToUtf8(path).c_str(), e.what());
    UserWarning(u"Failed to import file %s", path.c_str());
    kept.Restore();
    return false;
  } catch (const VException&) {
    LogMessage("%s - Caught an exception whilst importing: %s", kWhere, plat::Utf16ToUtf8(path).c_str());
    UserWarning(u"Failed to import file %s", path.c_str());
    kept.Restore();
    return false;
  }
  AfterImport();
  LogMessage("There are now %d active audio file guids", int(m_edit.CountUniqueFileGuids()));
  return true;
}

bool InterchangeCommands::DoImportAafFile(std::u16string path) {
  if (RefuseReadOnly()) return false;
  FileFormatPluginManager* manager = FileFormatPluginManager::Get();
  const Ptr<PluginHolder> plugin = manager != nullptr ? manager->GetAafImportPlugin() : Ptr<PluginHolder>();
  // The plug-in is looked up before any dialog, so a missing one is reported at once.
  if (!plugin) {
    UserWarning(u"Aaf Plugin not installed");
    return false;
  }
  OpenFileFormatPlugin(std::move(path), plugin, true);
  return true;
}

bool InterchangeCommands::OnFileImportPlugin(int32_t index) {
  LogMessage("CMainFrame::OnFileImportPlugin: %d", int(index));
  FileFormatPluginManager* manager = FileFormatPluginManager::Get();
  const Ptr<PluginHolder> plugin =
      manager != nullptr && index >= 0 ? manager->GetImportPlugin(index) : Ptr<PluginHolder>();
  if (!plugin) {
    LogMessage("There is no import plug-in %d", int(index));
    UserMessage(u"This plug-in is not loaded");
    return false;
  }
  std::string name;
  if (FileFormatPluginModule* module = FileFormatPluginModule::Of(plugin)) {
    // The module is called under the plug-in's lock, as when the menus are built.
    AutoLockCS calls(plugin->GetLock());
    name = module->GetName();
  }
  // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  // The composition options are shown for any plug-in whose name starts with "aaf" in either case,
  // so "AAF Reader" gets them. The empty path leaves the choice of file to the import itself.
  return OpenFileFormatPlugin(u"", plugin, name.rfind("aaf", 0) == 0);
}

bool InterchangeCommands::OpenFileFormatPlugin(std::u16string path, const Ptr<PluginHolder>& plugin, bool showOptions) {
  if (RefuseReadOnly()) return false;
  if (!plugin) return false;
  // With the options shown (AAF), the track and time offsets of the translated list are
  // chosen first; a cancel ends the import before anything changes.
  ImportCompositionOptions options;
  if (showOptions) {
    // Without a dialog callback the default options are used and the import goes on.
    LogMessage("CMainFrame::OpenFileFormatPlugin - AAF import");
    if (compositionImportDialog &&
        !compositionImportDialog(options.stereoExpand, options.trackOffset, options.timeOffset)) {
      return false;
    }
  }
  // The plug-in's own file dialog or ours runs before anything changes; the project is
  // held still from the translation on, with an undo point before the list is read.
  const MainFrameWorkers::Pause pause = m_workers.PauseAll();
  const KeptModified kept(m_edit);
  m_edit.CreateUndo(221);
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&m_edit, true, 0));
  // The options travel with the seam, so they must be set before the translation starts.
  seam->SetImportOptions(options);
  if (!ImportThroughFileFormatPlugin(seam.get(), plugin, path)) {
    // Declined, cancelled in the plug-in's own dialog or not translated: nothing came in.
    kept.Restore();
    return false;
  }
  AfterImport();
  return true;
}

bool InterchangeCommands::ImportProjectFromFolder() {
  // The old project is dealt with first: a refusal to save or to start a new project ends the
  // import before the folder is asked for.
  if (querySaveModified && !querySaveModified()) return false;
  if (newProject && !newProject()) return false;
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  // The media store forgets the temporary media of the old project.
  if (store) store->ClearTemporaryMedia();

  // The folder: asked for, starting in the one remembered.
  VUI* ui = GetGlobalUI();
  char16_t chosen[kImportPathLength] = {};
  if (ui == nullptr || !ui->FolderDialog(u"Select the folder to import this project from", chosen,
                                         int(kImportPathLength), g_exportProjectToFolder)) {
    return false;
  }
  chosen[kImportPathLength - 1] = 0;
  std::u16string folder = chosen;
  if (folder.empty()) return false;
  // The closing separator lets the file names be appended directly. It is added before the length
  // check, so it counts towards the 259 characters.
  if (folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
  if (folder.size() >= kImportPathLength) {
    UserWarning(u"The folder name is too long: %s", folder.c_str());
    return false;
  }
  std::copy(folder.begin(), folder.end(), g_exportProjectToFolder);
  g_exportProjectToFolder[folder.size()] = 0;
  SaveDataSourceConfig();

  // First pass: what the folder holds, and its size.
  const std::vector<std::u16string> names = FilesOfFolder(folder);
  int projects = 0, media = 0;
  int64_t total = 0;
  for (const std::u16string& name : names) {
    const std::u16string extension = LowerExtension(name);
    if (extension == u".quillon") ++projects;
    // Media files are counted here by extension alone; the copy loop goes by the form of the name
    // instead.
    if (extension == u".wav" || extension == u".vmu" || extension == u".dif" || extension == u".vmj" ||
        extension == u".vmh") {
      ++media;
    }
    // Every listed file adds its size, including those the second pass will not copy, so the space
    // check asks for at least what the copies need. An unreadable file adds 0, not -1.
    total += std::max<int64_t>(0, RegularFileLength(folder + name));
  }
  if (projects == 0 && media == 0) {
    UserWarning(u"No projects or media files were found in that folder");
    return false;
  }
  if (projects == 0 && !UserYesNo(u"There were no projects found in that folder. Continue ?")) return false;
  if (media == 0 && !UserYesNo(u"There were no media files found in that folder. Continue ?")) return false;

  // The target: the media folder of the first media device and the projects folder.
  Ptr<VDataSourceDevice> windows, defaultDevice;
  std::u16string mediaFolder;
  if (store) {
    windows = store->GetFirstMediaDevice();
    // Without a chosen default the media device is the project device too.
    defaultDevice = store->GetDefaultProjectDevice();
    if (!defaultDevice) defaultDevice = windows;
    mediaFolder = store->GetMediaDir(u"");
  }
  if (!windows || !defaultDevice || mediaFolder.empty()) {
    UserWarning(u"Unable to locate a suitable device");
    return false;
  }
  if (mediaFolder.back() != u'\\' && mediaFolder.back() != u'/') mediaFolder += u'\\';
  const int64_t free = windows->GetFreeDeviceSpace();
  // A negative answer means that the space could not be told, which gets a different message from
  // a device that is too full.
  if (free < 0) {
    UserWarning(u"Unable to find any device");
    return false;
  }
  if (!EnoughSpaceFor(total, free)) {
    UserWarning(u"Insufficient space available to import");
    return false;
  }
  std::u16string projectsFolder = GetProjectsFolder();
  if (!projectsFolder.empty() && projectsFolder.back() != u'\\' && projectsFolder.back() != u'/') projectsFolder += u'\\';

  // Second pass: media into the media folder, projects into the projects folder.
  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  if (progress) progress->Start(total, u"Import project from folder");
  bool stop = false;
  std::u16string lastProject;
  for (const std::u16string& name : names) {
    const std::u16string source = folder + name;
    const int64_t length = std::max<int64_t>(0, RegularFileLength(source));
    if (progress) progress->BeginStep(name.c_str(), length);
    bool declined = false;
    if (LowerExtension(name) != u".quillon") {
      if (MediaGuid::IsMediaGuidFileName(name.c_str())) {
        const std::u16string destination = mediaFolder + name;
        // A media file already in the media folder is left alone without a question, and the loop
        // goes on.
        if (!FileExists(destination)) {
          uint8_t cancelled = 0;
          const bool copied = CopyFileWithProgress(source.c_str(), destination.c_str(), u"Cancel copying this media file",
                                                   progress, &cancelled, true);
          // A failed copy and a cancelled one both end the loop with the same warning.
          stop = !copied || cancelled != 0;
        }
      } else {
        UserMessage(u"File: %s - not in Orvix native format.", name.c_str());
      }
    } else {
      const std::u16string destination = projectsFolder + name;
      if (FileExists(destination) &&
          !UserYesNo(u"Project File: %s  Already exists in %s.\nReplace:\n%s\t%s\t\t\t\twith\n%s\t%s\n\n\t\t\t?",
                     FileTitleOf(name).c_str(), projectsFolder.c_str(), WriteTimeText(destination).c_str(),
                     destination.c_str(), WriteTimeText(source).c_str(), source.c_str())) {
        stop = true;
        declined = true;
      } else {
        uint8_t cancelled = 0;
        const bool copied = CopyFileWithProgress(source.c_str(), destination.c_str(),
                                                 u"Cancel copying this project file", progress, &cancelled, true);
        // Remembered only when the folder held exactly one project, so that it is clear which one
        // to open afterwards.
        if (copied && cancelled == 0 && projects == 1) lastProject = destination;
        stop = !copied || cancelled != 0;
      }
    }
    if (progress) progress->EndStep();
    if (!declined && stop) {
      UserWarning(u"Import from folder cancelled");
      break;
    }
  }
  // The rescan also runs after a cancel, since files copied before it are already in place.
  if (store) store->RescanDevices(progress, false);
  if (progress) progress->Show(false);
  if (stop) return false;
  // A single copied project is opened straight away, and its result is the result of the import.
  // Otherwise the project device is noted as the last device before the open dialog is shown,
  // leaving the choice to the user.
  if (!lastProject.empty()) return openProject && openProject(lastProject);
  if (const Ptr<DeviceGuid>& guid = defaultDevice->GetDeviceGuid()) g_lastDevice = *guid;
  if (openDialog) openDialog();
  return true;
}
