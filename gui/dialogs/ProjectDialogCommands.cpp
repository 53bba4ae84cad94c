/*
 * Runs the modal project dialogs and the two floating displays, and turns their answers into edits
 * and main frame commands. Most entries arrive through the frame command dispatcher, fill a dialog
 * from the edit engine and the audio engine, and change project state only once the dialog is
 * accepted. Opening and saving are not done here but sent back to the main frame with the chosen
 * path filled in. Rates live in three places that must be kept in step: the studio model holds
 * rate codes, while the audio engine and the clips work with actual rational rates.
 */
#include "gui/dialogs/ProjectDialogCommands.h"

#include <QWidget>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "engines/GenericActionHandler.h"
#include "engines/VAVEngine.h"
#include "formats/foreign/VFileDecoder.h"
#include "formats/project/QuillonContext.h"
#include "gui/dialogs/CClipInfoDisplay.h"
#include "gui/dialogs/CFrameRateConvertDlg.h"
#include "gui/dialogs/CInsertClipDlg.h"
#include "gui/dialogs/CNewProjectDlg.h"
#include "gui/dialogs/CProjectMediaDlg.h"
#include "gui/dialogs/CProjectNameDisplay.h"
#include "gui/dialogs/CProjectOpenDlg.h"
#include "gui/dialogs/CProjectSetupDlg.h"
#include "gui/dialogs/CSampleRateConvertDlg.h"
#include "gui/dialogs/CSaveAsDialog.h"
#include "gui/dialogs/CTrackPropDlg.h"
#include "gui/dialogs/ConsolidationDlg.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VMedia.h"
#include "mixer/ProjectRateHandlers.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/ImportClips.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/VTrack.h"
#include "timeline/model/VideoTrack.h"

namespace {

// Takes an enumeration code, not a rate in Hz. Before the model is started the value is silently
// dropped.
void SetRateValue(int32_t parameter, int32_t code) {
  StudioModel& model = StudioModel::Instance();
  if (model.IsStarted()) model.SetIntParameter(studio::MT_TCS, 0, parameter, code);
}

}  // namespace

// The edit engine is held by reference and must outlive this object. The two rate tables are not
// owned; they are only passed on to the new project dialog.
ProjectDialogCommands::ProjectDialogCommands(EditEngine& edit, CProjectFrameRates* frameRates,
                                             CProjectSampleRates* sampleRates)
    : m_edit(edit), m_frameRates(frameRates), m_sampleRates(sampleRates) {}

// Deleting null does nothing, so displays that were never opened need no test.
ProjectDialogCommands::~ProjectDialogCommands() {
  delete m_clipInfo.data();
  delete m_projectName.data();
}

// A missing main frame and a command that did not succeed both give false, so callers can't tell
// them apart.
bool ProjectDialogCommands::Frame(FrameCommand command, const FrameCommandArgs& args) {
  MainFrameCommands* frame = GetGlobalMainFrame();
  return frame != nullptr && frame->RunFrameCommand(command, args);
}

// An empty result means the command is not handled here, whereas false means it was handled but
// cancelled or failed. A caller must keep the two apart, or a cancelled dialog would look like an
// unknown command.
std::optional<bool> ProjectDialogCommands::RunFrameCommand(FrameCommand command, const FrameCommandArgs& args,
                                                           QWidget* parent) {
  switch (command) {
    case FrameCommand::NewProject: return NewProject(parent);
    case FrameCommand::OpenProjectDialog: return OpenProject(parent);
    // SaveProjectAs below sends this same command with the path in args.text. Declining it here
    // keeps such a request from opening the dialog a second time.
    case FrameCommand::SaveProjectAs:
      // A name given saves under it at once; the dialog asks for one otherwise.
      if (!args.text.empty()) return std::nullopt;
      return SaveProjectAs(parent);
    case FrameCommand::AddTrackMenu: return AddTrack(parent);
    case FrameCommand::FrameRateConvertDialog: return FrameRateConvert(parent);
    case FrameCommand::SampleRateConvertDialog: return SampleRateConvert(parent);
    case FrameCommand::ProjectSetupDialog: return ProjectSetup(parent);
    case FrameCommand::InsertClipDialog: return InsertClip(parent);
    default: return std::nullopt;
  }
}

bool ProjectDialogCommands::NewProject(QWidget* parent) {
  CNewProjectDlg dialog(parent);
  dialog.frameRates = m_frameRates;
  dialog.sampleRates = m_sampleRates;
  dialog.editEngine = &m_edit;
  const Ptr<VAVEngine> engine = TheAudioEngine();
  // Without an engine the dialog keeps its own default sample size, and nothing applies it
  // afterwards.
  if (engine) dialog.sampleType = engine->GetBytesPerSample();
  if (dialog.DoModal() != QDialog::Accepted) return false;
  // Unsaved work is saved first, or the open project stays.
  const EditProject* open = m_edit.GetEditProject(-1);
  // The question is asked only for a modified, writable project that has project info; a read-only
  // one is replaced without asking. Answering No ends the command just as a failed save does, so
  // No does not mean "discard the changes".
  if (open != nullptr && open->modified != 0 && !m_edit.IsProjectReadOnly() && m_edit.GetProjectInfo()) {
    if (!UserYesNo(u"The current project has been modified.\nWould you like to save it now?") ||
        !Frame(FrameCommand::SaveProject, {})) {
      LogMessage("No new project: the open project has changes that were not saved");
      return false;
    }
  }
  SetRateValue(studio::FRAME_RATE, dialog.frameRateCode);
  SetRateValue(studio::SAMPLE_RATE, dialog.sampleRateCode);
  const QString path = CNewProjectDlg::ProjectFile(dialog.folder, dialog.name);
  // The video track is added when either the dialog or the global video mode asks for it, so
  // clearing the box has no effect in video mode.
  if (!NewNativeProject(m_edit, dialog.trackCount, dialog.addVideoTrack || g_globalSetupSettings.inVideoMode,
                        WideText(path))) {
    return false;
  }
  // The info is fetched after the project is created, so that the name and comment go to the new
  // project and not to the one it replaced.
  if (const Ptr<VProjectInfo> info = m_edit.GetProjectInfo()) {
    info->SetName(WideText(dialog.name));
    info->SetNotes(WideText(dialog.comment));
  }
  // An unsupported sample size only brings a warning; the project stays and the command still
  // succeeds.
  if (engine && !engine->SetBytesPerSample(dialog.sampleType)) {
    UserWarning(u"Bytes Per Sample specified is not supported by the current Audio engine");
  }
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  LogMessageW(u"New project %s", WideText(path).c_str());
  return true;
}

bool ProjectDialogCommands::OpenProject(QWidget* parent) {
  CProjectOpenDlg dialog(parent);
  dialog.editEngine = &m_edit;
  // Set before the dialog runs; with no project info the name from an earlier opening stays.
  if (const Ptr<VProjectInfo> info = m_edit.GetProjectInfo()) CProjectOpenDlg::s_lastProjectName = QtText(info->GetName());
  if (dialog.DoModal() != QDialog::Accepted) return false;
  const Ptr<DeviceProjectInfo> chosen = dialog.GetSelectedProject();
  // OK without a selected project counts as a cancel.
  if (!chosen) return false;
  FrameCommandArgs args;
  args.text = chosen->GetFullPath();
  args.flag1 = true;
  return Frame(FrameCommand::OpenProjectByName, args);
}

bool ProjectDialogCommands::SaveProjectAs(QWidget* parent) {
  CSaveAsDialog dialog(parent);
  const std::u16string path = m_edit.GetProjectPath();
  const std::size_t slash = path.find_last_of(u'\\');
  // The slash is kept in the folder: "C:\Work\Song.prj" has its last backslash at index 7, so the
  // first 8 characters, "C:\Work\", are taken. A path without a backslash, such as that of an
  // unsaved project, falls back to the projects folder.
  dialog.folder = slash == std::u16string::npos ? WithTrailingBackslash(QString::fromUtf16(GetProjectsFolder()))
                                                : QtText(path.substr(0, slash + 1));
  const Ptr<VProjectInfo> info = m_edit.GetProjectInfo();
  dialog.name = info ? QtText(info->GetName()).left(64) : QStringLiteral("default");
  dialog.comment = info ? QtText(info->GetNotes()) : QString();
  if (dialog.DoModal() != QDialog::Accepted) return false;
  // Name and comment are set before the save command goes out, so the save sees the new values.
  if (info) {
    info->SetName(WideText(dialog.name));
    info->SetNotes(WideText(dialog.comment));
  }
  FrameCommandArgs args;
  args.text = WideText(CSaveAsDialog::ProjectFile(dialog.folder, dialog.name));
  return Frame(FrameCommand::SaveProjectAs, args);
}

bool ProjectDialogCommands::ProjectSetup(QWidget* parent) {
  CProjectSetupDlg dialog(parent);
  const TimeDomain& domain = CurrentTimeDomain();
  const Ptr<VAVEngine> engine = TheAudioEngine();
  // The engine's rate comes first because it may differ from the project's natural rate; the time
  // domain stands in when there is no engine.
  const EngineSampleRate engineRate = engine ? engine->GetSampleRate()
                                             : EngineSampleRate{domain.GetSampleRateNumerator(),
                                                                domain.GetSampleRateDenominator()};
  dialog.modifiedSampleRate = RationalRate{engineRate.numerator, engineRate.denominator};
  dialog.modifiedFrameRate = domain.GetFrameRate();
  if (engine) dialog.sampleType = engine->GetBytesPerSample();
  if (dialog.DoModal() != QDialog::Accepted) return false;
  // Taken from the rate read before the dialog opened, since the rescale needs the ratio between
  // old and new.
  const ClipRate oldRate{engineRate.numerator, engineRate.denominator};
  // The project runs at the natural rates; the engine plays at the pulled ones.
  const int32_t sampleCode = SampleRateToEnum(dialog.baseSampleRate.numerator, dialog.baseSampleRate.denominator);
  const FRC frameCode = dialog.baseFrameRate.GetFRC();
  // With a base rate of 48000/1 and a modified rate of 48000000/1001, the model gets the code for
  // 48000 while the clips and the engine get about 47952.05 Hz.
  const ClipRate newRate{dialog.modifiedSampleRate.numerator, dialog.modifiedSampleRate.denominator};
  // Only a changed playing rate touches the clips; a change of frame rate alone leaves them as
  // they are and makes no undo step.
  if (!(oldRate == newRate)) {
    // Held over both the undo step and the rescale, and released at the end of this block, before
    // the model and engine are changed. The undo step comes first so that it captures the clips as
    // they were.
    AutoLockCS lock(m_edit.GetLock());
    m_edit.CreateUndo(28);
    m_edit.RescaleClipsForSampleRateChange(dialog.scaleChoice == 0, dialog.ensureVideoSync, oldRate, newRate);
  }
  // A rate without a matching code leaves the model's value unchanged; the sample rate lookup
  // signals that with a negative code.
  if (IsValidFRC(frameCode)) SetRateValue(studio::FRAME_RATE, frameCode);
  if (sampleCode >= 0) SetRateValue(studio::SAMPLE_RATE, sampleCode);
  if (engine) {
    engine->SetSampleRate(EngineSampleRate{newRate.numerator, newRate.denominator});
    if (!engine->SetBytesPerSample(dialog.sampleType)) {
      UserWarning(u"Bytes Per Sample specified is not supported by the current Audio engine");
    }
  }
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  return true;
}

bool ProjectDialogCommands::AddTrack(QWidget* parent) {
  CTrackPropDlg dialog(parent);
  dialog.name = CTrackPropDlg::DefaultName(m_edit.GetTrackCount());
  // An accepted dialog may still have produced no track, which counts as a cancel.
  if (dialog.DoModal() != QDialog::Accepted || !dialog.track) return false;
  // A project takes one video track at most. The test goes by the track's real type, so other
  // tracks pass whether or not a video track exists.
  if (dynamic_cast<VideoTrack*>(dialog.track.get()) != nullptr && m_edit.HasVideoTrack()) {
    UserWarning(u"Video Track already exists");
    return false;
  }
  const bool added = m_edit.AddTrack(dialog.track);
  // A track the edit engine refused belongs to no project, so it is handed back to the dialog
  // class for disposal.
  if (!added) CTrackPropDlg::DiscardTrack(dialog.track);
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  return added;
}

// Nothing is converted here after the dialog closes: it is given the edit engine to work on, and
// the result only tells whether it was accepted.
bool ProjectDialogCommands::FrameRateConvert(QWidget* parent) {
  CFrameRateConvertDlg dialog(parent);
  dialog.editEngine = &m_edit;
  return dialog.DoModal() == QDialog::Accepted;
}

bool ProjectDialogCommands::SampleRateConvert(QWidget* parent) {
  CSampleRateConvertDlg dialog(parent);
  dialog.editEngine = &m_edit;
  return dialog.DoModal() == QDialog::Accepted;
}

bool ProjectDialogCommands::InsertClip(QWidget* parent) {
  CInsertClipDlg dialog(parent);
  dialog.editEngine = &m_edit;
  if (dialog.DoModal() != QDialog::Accepted || dialog.path.isEmpty()) return false;
  if (dialog.VideoChosen()) {
    UserWarning(u"Only audio files can be inserted as clips here");
    return false;
  }
  std::u16string path = WideText(dialog.path);
  // MP2 and AAC files are converted into a new medium first, which the clips then play.
  if (NeedsConversionIntoMedium(path)) {
    const Ptr<DataSourceManager> store = GetDataSourceManager();
    // This text is shown as it stands when there is no data source manager; otherwise the
    // conversion can replace it with its own reason.
    std::u16string message = u"Error: Could not generate data sink";
    const Ptr<VMedia> media = store ? ConvertIntoNewMedium(path, *store, m_edit.GetContext(), &message) : Ptr<VMedia>();
    char16_t file[DataSourceManager::kPathLength] = {};
    if (!media || !media->GetFilename(file)) {
      // The message goes in as an argument, not as the format, so a percent sign in it is
      // harmless.
      UserWarning(u"%s", message.c_str());
      return false;
    }
    // From here on the import reads the converted medium; the clip name still comes from the
    // dialog.
    path = file;
  }
  ImportClipsRequest request;
  request.audioTrack = dialog.AudioTrackChosen();
  request.path = path;
  request.clipName = WideText(dialog.clipName);
  // Clips are placed at the current edit time, and the import is asked to make the undo step
  // itself.
  request.placement = m_edit.GetCurrentTime();
  request.createUndo = true;
  const bool placed = m_edit.ImportExternalAudioFileAndMakeClipsUsingContext(request);
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  return placed;
}

bool ProjectDialogCommands::ConsolidationOptions(QWidget* parent, const QString& title, bool showSelectedOnly) {
  // Loaded before the dialog is built from the global settings, and stored only after OK, so a
  // cancel writes nothing.
  LoadConsolidationConfig();
  ConsolidationDlg dialog(g_consolidationConfig, title, showSelectedOnly, parent);
  if (dialog.DoModal() != QDialog::Accepted) return false;
  SaveConsolidationConfig();
  return true;
}

// Returns true however the dialog was closed.
bool ProjectDialogCommands::ProjectMedia(QWidget* parent, std::vector<std::u16string> projects) {
  CProjectMediaDlg dialog(parent);
  dialog.SetProjects(std::move(projects));
  dialog.DoModal();
  return true;
}

// The first call opens the display and the next one closes it. Nothing resets the member after the
// delete, so it must be a pointer that clears itself when its target dies, as QPointer does; a raw
// pointer would dangle on the next call.
void ProjectDialogCommands::ToggleClipInfoDisplay(QWidget* parent) {
  if (m_clipInfo) {
    m_clipInfo->close();
    delete m_clipInfo.data();
    return;
  }
  m_clipInfo = new CClipInfoDisplay(parent);
  m_clipInfo->editEngine = &m_edit;
  // The engine is looked up on each call and not captured, so the display follows a replaced
  // engine and reads time 0 while there is none.
  m_clipInfo->currentTime = [] {
    const Ptr<VAVEngine> engine = TheAudioEngine();
    return engine ? engine->GetCurrentTimeValue() : SAMPLE64(int64_t(0));
  };
  // Comes last, so the window has its data sources by the time it is created.
  m_clipInfo->CreateFromTemplate(parent);
}

// Works like the clip info toggle, with the same reliance on a pointer that clears itself.
void ProjectDialogCommands::ToggleProjectNameDisplay(QWidget* parent) {
  if (m_projectName) {
    m_projectName->close();
    delete m_projectName.data();
    return;
  }
  m_projectName = new CProjectNameDisplay(parent);
  m_projectName->editEngine = &m_edit;
  m_projectName->CreateFromTemplate(parent);
}
