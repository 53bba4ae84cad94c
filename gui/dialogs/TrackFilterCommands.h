// The "Track Effects" commands of the main frame: Add Filter (the Filter Manager, then
// the chosen filter onto every selected track), Edit Filter (the parameter window of the
// first selected track's filter) and Remove Filter (every selected track's filter goes).
#pragma once

#include <functional>

#include "base/Ptr.h"

class EditEngine;
class QWidget;
class VFilter;

/// Gives `filter` to every selected track (a null filter empties their slots); the
/// tracks changed.
int SetFilterOnSelectedTracks(EditEngine& edit, const Ptr<VFilter>& filter);
/// Runs the Filter Manager over `parent`; a filter it made goes onto every selected
/// track. The tracks changed: 0 when it was cancelled or made no filter (every track
/// keeps the filter it had).
int AddFilterToSelectedTracks(EditEngine& edit, QWidget* parent);
/// Opens the editor of the first selected track that has a filter; false when none has.
bool EditFilterOfSelectedTrack(EditEngine& edit);
/// Empties the filter slot of every selected track; the tracks that had a filter.
int RemoveFiltersOfSelectedTracks(EditEngine& edit);
