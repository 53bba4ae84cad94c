// A list control's column widths and order, kept in the settings ("List control", one
// value per list named by the list's key) in the text form of ListCtrlPersistentData.
#pragma once

#include <QString>

#include "gui/draw/ListCtrlPersistentData.h"

class QHeaderView;

/// The widths and the order of the header's columns; false (logged) for a list of 60
/// columns or more, which keeps no layout.
bool CollectColumnLayout(const QHeaderView* header, ListCtrlPersistentData& data);
/// Sets the widths (within 20 to 400) and the order of the first data.count columns.
void ApplyColumnLayout(QHeaderView* header, const ListCtrlPersistentData& data);
/// Reads the layout kept under `key`; applies it only when it parses and was saved for
/// exactly the header's number of columns. True when applied.
bool RestoreColumnLayout(QHeaderView* header, const QString& key);
/// Writes the header's layout under `key` (nothing for an empty key or 60 columns or more).
void SaveColumnLayout(const QHeaderView* header, const QString& key);
