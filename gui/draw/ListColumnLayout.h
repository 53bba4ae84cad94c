// A list control's column widths and order, kept in the settings ("List control", one
// value per list named by the list's key) in the text form of ListCtrlPersistentData.
#pragma once

#include <QString>
#include <vector>

#include "gui/draw/ListCtrlPersistentData.h"

class QHeaderView;

/// The widths and the order of the header's columns; false (logged) for a list of 60
/// columns or more, which keeps no layout.
bool CollectColumnLayout(const QHeaderView* header, ListCtrlPersistentData& data);
/// Sets the widths (within 20 to 400) and the order of the first data.count columns.
void ApplyColumnLayout(QHeaderView* header, const ListCtrlPersistentData& data);
/// One column as the column-order records hold it.
struct ColumnOrderRecord {
  int column = 0;  // the column's index
  int order = 0;   // its display position
  int width = 0;
};
enum class ColumnSort { ByColumn = 0, ByOrder = 1 };
/// The columns of the header, one record each, by column index.
std::vector<ColumnOrderRecord> ReadColumnOrder(const QHeaderView* header);
/// Moves each recorded column to its display position and gives it its width.
void ApplyColumnOrder(QHeaderView* header, std::vector<ColumnOrderRecord> records);
/// Sorts records by column or by display position; any other key is logged as
/// "unknown sort method" and leaves them as they are.
void SortColumnOrder(std::vector<ColumnOrderRecord>& records, int key);

/// Reads the layout kept under `key`; applies it only when it parses and was saved for
/// exactly the header's number of columns. True when applied.
bool RestoreColumnLayout(QHeaderView* header, const QString& key);
/// Writes the header's layout under `key` (nothing for an empty key or 60 columns or more).
void SaveColumnLayout(const QHeaderView* header, const QString& key);
