// The main window's commands that run the project and clip dialogs: new project, open
// project, save as, project set-up, add track, frame-rate and sample-rate conversion of
// clips, insert clip, consolidation options, project media, and the clip information
// and project name panels.
//
// Each command runs its dialog modally over `parent` and carries out what OK returns on
// the program's services: the edit engine, the project rate values of the studio model
// and the main window's other commands (saving, opening by name) through the program's
// frame. RunFrameCommand answers the frame commands the dialogs serve, nothing for the
// others, so the program's frame can hand every command here first.
#pragma once

#include <QPointer>
#include <optional>
#include <string>
#include <vector>

#include "engines/MainFrameCommands.h"

class CClipInfoDisplay;
class CProjectFrameRates;
class CProjectNameDisplay;
class CProjectSampleRates;
class EditEngine;
class QWidget;

class ProjectDialogCommands {
 public:
  /// The rate handlers are the program's (registered for the studio values); either
  /// may be null.
  ProjectDialogCommands(EditEngine& edit, CProjectFrameRates* frameRates, CProjectSampleRates* sampleRates);
  ~ProjectDialogCommands();

  /// The command's answer, or nothing for a command no dialog here serves.
  std::optional<bool> RunFrameCommand(FrameCommand command, const FrameCommandArgs& args, QWidget* parent);

  bool NewProject(QWidget* parent);
  bool OpenProject(QWidget* parent);
  bool SaveProjectAs(QWidget* parent);
  bool ProjectSetup(QWidget* parent);
  bool AddTrack(QWidget* parent);
  bool FrameRateConvert(QWidget* parent);
  bool SampleRateConvert(QWidget* parent);
  bool InsertClip(QWidget* parent);
  /// `title` empty: the dialog's own caption.
  bool ConsolidationOptions(QWidget* parent, const QString& title, bool showSelectedOnly);
  bool ProjectMedia(QWidget* parent, std::vector<std::u16string> projects);
  /// Opens the panel, or closes it when it is open.
  void ToggleClipInfoDisplay(QWidget* parent);
  void ToggleProjectNameDisplay(QWidget* parent);

 private:
  /// Another command of the program's frame (saving, opening by name).
  bool Frame(FrameCommand command, const FrameCommandArgs& args);

  EditEngine& m_edit;
  CProjectFrameRates* m_frameRates;
  CProjectSampleRates* m_sampleRates;
  QPointer<CClipInfoDisplay> m_clipInfo;
  QPointer<CProjectNameDisplay> m_projectName;
};
