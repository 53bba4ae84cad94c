/*
 * Applies the filter commands to the tracks selected at the moment of the call. Each command first
 * collects those tracks into a list and then works through it, so changes to a track cannot
 * disturb the walk over the engine. Adding runs the dialog first and reads the selection only
 * after OK.
 */
#include "gui/dialogs/TrackFilterCommands.h"

#include <QDialog>

#include "base/Log.h"
#include "effects/VFilter.h"
#include "gui/dialogs/FilterDlg.h"
#include "platform/WinText.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/VTrack.h"

namespace {

std::vector<Ptr<VTrack>> SelectedTracksForFilters(EditEngine& edit) {
  std::vector<Ptr<VTrack>> tracks;
  const int32_t count = edit.GetTrackCount();
  for (int32_t i = 0; i < count; ++i) {
    const Ptr<VTrack> track = edit.GetTrack(i);
    if (track && track->IsSelected()) tracks.push_back(track);
  }
  return tracks;
}

// Divides the project's rate out, 44100 over 1 giving 44100.0. Without project info, or with a
// numerator or denominator not above zero, the result is 48000.0, so the division never meets a
// zero.
double FilterSampleRate(EditEngine& edit) {
  const Ptr<VProjectInfo> info = edit.GetProjectInfo();
  if (!info) return 48000.0;
  int32_t numerator = 0, denominator = 0;
  info->GetSampleRate(numerator, denominator);
  return numerator > 0 && denominator > 0 ? double(numerator) / double(denominator) : 48000.0;
}

}  // namespace

int SetFilterOnSelectedTracks(EditEngine& edit, const Ptr<VFilter>& filter) {
  int changed = 0;
  for (const Ptr<VTrack>& track : SelectedTracksForFilters(edit)) {
    track->SetFilter(Ptr<VObject>(filter));
    ++changed;
  }
  return changed;
}

int AddFilterToSelectedTracks(EditEngine& edit, QWidget* parent) {
  FilterDlg dialog(parent);
  dialog.SetSampleRate(FilterSampleRate(edit));
  if (dialog.RunModal() != QDialog::Accepted) return 0;
  const Ptr<VFilter> filter = dialog.GetFilter();
  if (!filter) {
    LogMessage("Add Filter: no filter was made; the tracks keep their filters");
    return 0;
  }
  const int changed = SetFilterOnSelectedTracks(edit, filter);
  LogMessage("Add Filter: %s on %d tracks", plat::Utf16ToUtf8(filter->GetDisplayName()).c_str(), changed);
  return changed;
}

bool EditFilterOfSelectedTrack(EditEngine& edit) {
  for (const Ptr<VTrack>& track : SelectedTracksForFilters(edit)) {
    const Ptr<VObject> slot = track->GetFilter();
    // An empty slot, or one holding some other kind of object, fails the cast and the search goes
    // on to the next track.
    if (auto* filter = dynamic_cast<VFilter*>(slot.get())) {
      filter->ShowEditor();
      return true;
    }
  }
  return false;
}

int RemoveFiltersOfSelectedTracks(EditEngine& edit) {
  int removed = 0;
  for (const Ptr<VTrack>& track : SelectedTracksForFilters(edit)) {
    // Counted before the slot is emptied, since the filter cannot be seen afterwards.
    if (track->GetFilter()) ++removed;
    track->RemoveFilter();
  }
  return removed;
}
