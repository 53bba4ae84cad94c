// "Database Selection": which sound-effects database to use (dBase, MS Access or CSV),
// the file, and "Open", which maps its five columns (asking through the field chooser
// where the names do not decide) and collects its CDs. The last selection is kept in
// "DbFetch.ser" beside the program and connected again when the dialog opens.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/foreign/SfxDatabase.h"
#include "gui/draw/CCoolDialog.h"

class QListWidget;

class CDbfetchDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kTypeListId = 1388, kLoadId = 2102, kPathId = 2101;

  explicit CDbfetchDlg(QWidget* parent = nullptr);
  ~CDbfetchDlg() override;

  /// Where the selection is kept: "DbFetch.ser" in the program's folder unless set.
  void SetSelectionFile(const std::string& file) { m_selectionFile = file; }
  const std::string& SelectionFile() const { return m_selectionFile; }
  /// The field chooser (SelectAField unless set).
  void SetFieldChooser(SfxDatabase::FieldChooser chooser) { m_chooser = std::move(chooser); }
  /// Where the dialog's messages go (the user-interaction service unless set).
  void SetMessageSink(std::function<void(const std::string&)> sink) { m_message = std::move(sink); }

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  const char* GetName() const override { return "CDbfetchDlg"; }

  /// The type list's choice changed (row 0..2, -1 for none).
  void OnTypeChanged(int row);
  /// "Load Database": the file picker, then LoadDatabase.
  void OnLoadDatabase();
  /// A chosen file: path and table taken, then a connection; "Open" follows it.
  bool LoadDatabase(const std::string& path);
  /// Connects to the database of the path and type; false with its message shown.
  bool Connect();
  /// "Open": maps the fields, collects the CDs and closes; false (open) when a choice
  /// was cancelled.
  bool OpenDatabase();
  /// Writes "DbFetch.ser" with the four texts.
  bool SaveSelection();

  SfxDatabase& Database() { return m_db; }
  const std::string& TypeText() const { return m_type; }
  const std::string& Path() const { return m_path; }
  const std::string& Table() const { return m_table; }
  const std::string& Connection() const { return m_connection; }
  bool Mapped() const { return m_mapped; }
  QListWidget* TypeList() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Message(const std::string& text);
  SfxDatabase m_db;
  std::string m_type, m_path, m_table, m_connection, m_lastType;
  std::string m_selectionFile;
  SfxDatabase::FieldChooser m_chooser;
  std::function<void(const std::string&)> m_message;
  bool m_mapped = false;
  bool m_saved = false;
};
