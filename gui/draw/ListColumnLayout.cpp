#include "gui/draw/ListColumnLayout.h"

#include <QHeaderView>

#include <algorithm>

#include "base/Log.h"
#include "runtime/ConfigSection.h"

namespace {
std::u16string Wide(const QString& text) { return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), text.size()); }
}  // namespace

bool CollectColumnLayout(const QHeaderView* header, ListCtrlPersistentData& data) {
  data.Reset();
  const int count = header->count();
  if (count >= ListCtrlPersistentData::kMaxColumns) {
    LogMessage("Too many columns to use ListCtrlPersistentData");
    return false;
  }
  data.count = count;
  for (int i = 0; i < count; ++i) {
    data.widths[i] = header->sectionSize(i);
    data.order[i] = header->logicalIndex(i);  // the column shown at position i
  }
  return true;
}

void ApplyColumnLayout(QHeaderView* header, const ListCtrlPersistentData& data) {
  const int count = std::min(data.count, header->count());
  for (int i = 0; i < count; ++i) {
    header->resizeSection(i, std::clamp(data.widths[i], ListCtrlPersistentData::kMinWidth,
                                        ListCtrlPersistentData::kMaxWidth));
  }
  for (int position = 0; position < count; ++position) {
    const int column = data.order[position];
    if (column < 0 || column >= header->count()) continue;
    header->moveSection(header->visualIndex(column), position);
  }
}

bool RestoreColumnLayout(QHeaderView* header, const QString& key) {
  if (header == nullptr || key.isEmpty()) return false;
  const std::u16string name = Wide(key);
  const std::u16string text = ConfigSection(ListCtrlPersistentData::kSection).String(name.c_str(), u"");
  if (text.empty()) return false;
  ListCtrlPersistentData data;
  if (!data.Parse(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString())) return false;
  if (data.count != header->count()) return false;
  ApplyColumnLayout(header, data);
  return true;
}

void SaveColumnLayout(const QHeaderView* header, const QString& key) {
  if (header == nullptr || key.isEmpty()) return;
  ListCtrlPersistentData data;
  if (!CollectColumnLayout(header, data)) return;
  const std::string text = data.Write();
  const std::u16string name = Wide(key);
  ConfigSection(ListCtrlPersistentData::kSection).WriteString(name.c_str(), Wide(QString::fromStdString(text)));
}

std::vector<ColumnOrderRecord> ReadColumnOrder(const QHeaderView* header) {
  std::vector<ColumnOrderRecord> records;
  if (header == nullptr) return records;
  for (int i = 0; i < header->count(); ++i) records.push_back({i, header->visualIndex(i), header->sectionSize(i)});
  return records;
}

void ApplyColumnOrder(QHeaderView* header, std::vector<ColumnOrderRecord> records) {
  if (header == nullptr) return;
  SortColumnOrder(records, static_cast<int>(ColumnSort::ByOrder));
  for (const ColumnOrderRecord& r : records) {
    if (r.column < 0 || r.column >= header->count() || r.order < 0 || r.order >= header->count()) continue;
    header->moveSection(header->visualIndex(r.column), r.order);
    if (r.width > 0) header->resizeSection(r.column, r.width);
  }
}

void SortColumnOrder(std::vector<ColumnOrderRecord>& records, int key) {
  if (key == static_cast<int>(ColumnSort::ByColumn)) {
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.column < b.column; });
  } else if (key == static_cast<int>(ColumnSort::ByOrder)) {
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
  } else {
    LogMessage("unknown sort method");
  }
}
