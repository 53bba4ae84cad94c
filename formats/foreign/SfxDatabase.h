// SfxDatabase: a sound-effects library's database, one row per effect: the CD it is on,
// its track and index on that CD, a description and a duration.
//
// The table is a dBase file (".dbf", dBase III to 5 records; deleted records are left
// out) or a comma-separated text file (".csv", the first line naming the columns,
// Windows-1252 or UTF-8 text); both are read here, whole, into text cells. MS Access
// files are reached only through an ODBC driver, which this program does not carry:
// they are refused with the driver message. Every size read from a file is checked
// against the file and the limits below before anything is allocated.
//
// Mapping finds the five columns by name: a search pattern matches a column when it
// occurs in the column's name, both in upper case, and decides only when it matches
// exactly one column; otherwise the caller's chooser is asked (with the question
// "Which field is the CD ?" ...), and a cancelled choice stops the mapping.
//
// The last selection is kept in "DbFetch.ser" as four archive strings (database path,
// table, connection text, database type), in the archive's string form: a Unicode tag
// (byte 0xFF, 16-bit 0xFFFE), a length (one byte below 255; else 0xFF and 16 bits below
// 0xFFFE; else 0xFF, 0xFFFF and 32 bits) and the UTF-16LE characters; single-byte
// strings are read too.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class SfxDatabase {
 public:
  enum class Type { None, DBase, Access, Csv };
  enum Field { kCd = 0, kTrack, kIndex, kDescription, kDuration, kFieldCount };
  static constexpr int64_t kMaxFileBytes = int64_t(64) << 20;
  static constexpr std::size_t kMaxRows = 1000000;
  static constexpr int kMaxColumns = 255;
  static constexpr std::size_t kMaxCellBytes = 100;  // a cell as the record set binds it

  /// "dBase", "MS Access", "CSV"; Type::None for any other text.
  static Type TypeFromName(const std::string& name);
  static const char* TypeName(Type type);
  /// The ODBC driver a type needs ("Microsoft dBase Driver (*.dbf)" ...).
  static const char* DriverName(Type type);
  /// Whether a driver for the type is at hand: dBase and CSV are read here; MS Access
  /// needs an ODBC driver for ".mdb" files registered in `odbcinstIni` (the ODBC
  /// installer's driver list, "/etc/odbcinst.ini" unless given).
  static bool HasDriver(Type type, const std::string& odbcinstIni = "/etc/odbcinst.ini");
  /// "dBase Driver is not found in ODBC!\n" ...
  static const char* MissingDriverText(Type type);
  /// The connection text "DSN=SfxDSN <type>".
  static std::string ConnectionText(Type type);
  /// The ODBC installer's attribute text for a database at `path` (a native path):
  /// dBase and CSV name the file's folder, MS Access the file. Null, with the reason in
  /// `error`, for a path holding ';' (it would add attributes of its own).
  static std::optional<std::string> OdbcAttributes(Type type, const std::string& path, std::string* error);
  /// The table name of a database file: its file name, "Table1" for MS Access.
  static std::string TableName(Type type, const std::string& path);

  /// Opens the table of `path` as `type`; false with the reason in `error`.
  bool Open(Type type, const std::string& path, std::string* error);
  bool IsOpen() const { return m_open; }
  Type GetType() const { return m_type; }
  const std::string& GetPath() const { return m_path; }
  const std::string& GetTable() const { return m_table; }
  const std::vector<std::string>& Columns() const { return m_columns; }
  std::size_t RowCount() const { return m_rows.size(); }
  const std::string& Cell(std::size_t row, int column) const;

  /// Asks which column is meant: the question and the column names; the chosen
  /// position, or -1 when cancelled.
  using FieldChooser = std::function<int(const std::string& question, const std::vector<std::string>& columns)>;
  /// The column the patterns decide, or -1.
  int FindColumn(const std::vector<const char*>& patterns) const;
  /// Settles the five columns in order (CD, track, index, description, duration), then
  /// collects the distinct CD values. False (with "Required field not found" in
  /// `error`) when a choice was cancelled.
  bool MapFields(const FieldChooser& choose, std::string* error);
  int FieldColumn(Field field) const { return m_fieldColumns[field]; }
  /// "Which field is the CD ?" ...
  static const char* FieldQuestion(Field field);
  /// The distinct CD values, in the order the table first gives them.
  const std::vector<std::string>& Cds() const { return m_cds; }

  /// The rows of one CD (the lookup query); its rows are then read from the first.
  void SelectCd(const std::string& cd);
  std::size_t SelectedRowCount() const { return m_selected.size(); }
  struct Effect {
    std::string description;
    std::string duration;
  };
  /// Reads on from the current row for the track and index; null ("not found") past
  /// the last row. The description has every run of spaces and tabs cut to its first.
  std::optional<Effect> LookUp(int track, int index);
  static std::string SqueezeBlanks(const std::string& text);

  /// The last selection of "DbFetch.ser".
  struct Selection {
    std::u16string path, table, connection, type;
  };
  static bool WriteSelection(const std::string& file, const Selection& selection, std::string* error);
  /// False for a file that is missing, short or not four archive strings.
  static bool ReadSelection(const std::string& file, Selection* selection);

 private:
  bool ReadDbf(const std::string& bytes, std::string* error);
  bool ReadCsv(const std::string& bytes, std::string* error);

  bool m_open = false;
  Type m_type = Type::None;
  std::string m_path, m_table;
  std::vector<std::string> m_columns;
  std::vector<std::vector<std::string>> m_rows;
  int m_fieldColumns[kFieldCount] = {-1, -1, -1, -1, -1};
  std::vector<std::string> m_cds;
  std::vector<std::size_t> m_selected;
  std::size_t m_position = 0;
};
