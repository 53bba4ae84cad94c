/*
 * Reads a sound-effects list from a dBase or CSV file into memory and looks up effects by CD,
 * track and index. Open parses the file into m_columns and m_rows, MapFields decides which column
 * holds which field and collects the CDs, SelectCd picks one CD's rows, and LookUp walks through
 * them. The calls must come in that order, since each uses what the one before stored. The dBase
 * and CSV parsers check sizes before they index into the bytes. WriteSelection and ReadSelection
 * stand apart: they save and load the chosen database as four length-prefixed strings.
 */
#include "formats/foreign/SfxDatabase.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ReplaceFile.h"
#include "platform/WinText.h"

namespace {

std::string UpperAscii(std::string text) {
  // The cast matters: toupper is undefined for negative values, which bytes above 127 can be where
  // char is signed.
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Trailing NULs are removed too, since fixed-width fields may be padded with them; leading ones
// stay.
std::string TrimBlanks(const std::string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t' || text[first] == '\r')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r' ||
                          text[last - 1] == '\0'))
    --last;
  return text.substr(first, last - first);
}

/// A cell as the record set binds it: program text (UTF-8), at most 99 bytes, cut at a
/// character boundary.
std::string CellText(std::string_view raw) {
  std::string text = plat::Utf16ToUtf8(plat::NarrowToUtf16(raw));
  if (text.size() >= SfxDatabase::kMaxCellBytes) {
    // A byte of the form 10xxxxxx continues a character, so the cut moves back to that character's
    // first byte. If a two-byte character fills bytes 98 and 99, a cut at 99 moves to 98 and the
    // character is dropped whole.
    std::size_t cut = SfxDatabase::kMaxCellBytes - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

// `error` must not be null; Open guarantees that with its scratch string, ReadSelection with a
// local one.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    *error = "The database file does not exist: " + path;
    return false;
  }
  // The size is checked before the buffer is made, so a huge file costs no memory.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > uint64_t(SfxDatabase::kMaxFileBytes)) {
    *error = "The database file is too large: " + path;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "The database file cannot be read: " + path;
    return false;
  }
  bytes->assign(std::size_t(size), '\0');
  in.read(bytes->data(), std::streamsize(size));
  // Catches a file that became shorter after its size was taken.
  if (in.gcount() != std::streamsize(size)) {
    *error = "The database file cannot be read: " + path;
    return false;
  }
  return true;
}

// The caller must have checked that four bytes exist at `at`. Each goes through uint8_t first, or
// a byte above 127 could be sign-extended over the others. The bytes 10 27 00 00 (hex) give 10000.
uint32_t Le32(const std::string& b, std::size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t Le16(const std::string& b, std::size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

}  // namespace

// The exact spelling is needed, case included; these are the names TypeName returns.
SfxDatabase::Type SfxDatabase::TypeFromName(const std::string& name) {
  if (name == "dBase") return Type::DBase;
  if (name == "MS Access") return Type::Access;
  if (name == "CSV") return Type::Csv;
  return Type::None;
}

const char* SfxDatabase::TypeName(Type type) {
  switch (type) {
    case Type::DBase: return "dBase";
    case Type::Access: return "MS Access";
    case Type::Csv: return "CSV";
    case Type::None: break;
  }
  return "";
}

const char* SfxDatabase::DriverName(Type type) {
  switch (type) {
    case Type::DBase: return "Microsoft dBase Driver (*.dbf)";
    case Type::Access: return "Microsoft Access Driver (*.mdb)";
    case Type::Csv: return "Microsoft Text Driver (*.txt; *.csv)";
    case Type::None: break;
  }
  return "";
}

const char* SfxDatabase::MissingDriverText(Type type) {
  switch (type) {
    case Type::DBase: return "dBase Driver is not found in ODBC!\n";
    case Type::Access: return "Access Driver is not found in ODBC!\n";
    case Type::Csv: return "CSV Driver is not found in ODBC!\n";
    case Type::None: break;
  }
  return "You must select a database type";
}

bool SfxDatabase::HasDriver(Type type, const std::string& odbcinstIni) {
  // Both are parsed by this class itself, so no installed driver is needed.
  if (type == Type::DBase || type == Type::Csv) return true;
  if (type != Type::Access) return false;
  // A driver section of the installer's list that names Access or MDB files.
  std::ifstream in(odbcinstIni);
  // A file that cannot be opened yields no lines, and the answer is then false.
  std::string line;
  while (std::getline(in, line)) {
    line = TrimBlanks(line);
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') continue;
    const std::string section = UpperAscii(line);
    if (section.find("ACCESS") != std::string::npos || section.find("MDB") != std::string::npos) return true;
  }
  return false;
}

std::string SfxDatabase::ConnectionText(Type type) { return std::string("DSN=SfxDSN ") + TypeName(type); }

// Builds the attribute text for a data source, or gives nullopt and a reason. dBase and CSV name
// the folder, with the file as a table inside it; Access names the file itself.
std::optional<std::string> SfxDatabase::OdbcAttributes(Type type, const std::string& path, std::string* error) {
  // The attributes are ';'-separated: a path holding one would add attributes of its own.
  if (path.find(';') != std::string::npos) {
    if (error != nullptr) *error = "The database path holds a ';', which ODBC cannot take: " + path;
    return std::nullopt;
  }
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const std::string connection = ConnectionText(type);
  char text[4096];
  switch (type) {
    case Type::DBase:
      std::snprintf(text, sizeof text, "%s;DBQ=%s;DRIVERID=533;FIL=dBase 5", connection.c_str(), folder.c_str());
      return std::string(text);
    case Type::Access:
      std::snprintf(text, sizeof text, "%s;DBQ=%s;DRIVERID=25;FIL=MS Access;", connection.c_str(), path.c_str());
      return std::string(text);
    case Type::Csv:
      std::snprintf(text, sizeof text, "%s;DEFAULTDIR=%s;CHARACTERSET=ANSI;DRIVERID=27;FIL=Text;FORMAT=CSVDELIMITED;",
                    connection.c_str(), folder.c_str());
      return std::string(text);
    case Type::None: break;
  }
  if (error != nullptr) *error = "You must select a database type";
  return std::nullopt;
}

// For dBase and CSV the table is the file name with its extension, such as "effects.csv".
std::string SfxDatabase::TableName(Type type, const std::string& path) {
  if (type == Type::Access) return "Table1";
  return std::filesystem::path(path).filename().string();
}

// Loads the file and leaves the object open only if every step succeeds. The old rows, mapping and
// selection are dropped before the first check, so a failed Open leaves an empty database, not the
// former one.
bool SfxDatabase::Open(Type type, const std::string& path, std::string* error) {
  std::string scratch;
  // Lets the rest of the function and the parsers write a reason without testing for null.
  if (error == nullptr) error = &scratch;
  m_open = false;
  m_columns.clear();
  m_rows.clear();
  m_cds.clear();
  m_selected.clear();
  m_position = 0;
  std::fill(std::begin(m_fieldColumns), std::end(m_fieldColumns), -1);
  if (type == Type::None) {
    *error = "You must select a database type";
    return false;
  }
  if (path.empty()) {
    *error = "No database file is selected";
    return false;
  }
  // Called for its checks alone; the attribute text is not used here.
  if (!OdbcAttributes(type, path, error)) return false;
  if (!HasDriver(type)) {
    *error = MissingDriverText(type);
    return false;
  }
  if (type == Type::Access) {
    *error = "OpenEx failed!";  // no ODBC connection is made by this program
    return false;
  }
  std::string bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  const bool read = type == Type::DBase ? ReadDbf(bytes, error) : ReadCsv(bytes, error);
  if (!read) {
    // The parsers append straight to the members, so a table refused halfway may have left columns
    // behind.
    m_columns.clear();
    m_rows.clear();
    return false;
  }
  m_type = type;
  m_path = path;
  m_table = TableName(type, path);
  m_open = true;
  return true;
}

// The header holds the record count at byte 4, the header size at 8 and the record size at 10,
// then one 32-byte descriptor per field from byte 32 up to a 0x0D mark. Records follow at fixed
// length, one flag byte and then the fields without separators.
bool SfxDatabase::ReadDbf(const std::string& b, std::string* error) {
  const auto refuse = [error](const char* why) {
    *error = std::string("Not a dBase table: ") + why;
    return false;
  };
  if (b.size() < 33) return refuse("the file is shorter than its header");
  // Only the low three bits give the version; 0x83, for example, counts as 3.
  const uint8_t version = uint8_t(b[0]) & 0x07;
  if (version != 3 && version != 4 && version != 5) return refuse("unknown version");
  const uint32_t records = Le32(b, 4);
  const uint16_t headerSize = Le16(b, 8);
  const uint16_t recordSize = Le16(b, 10);
  if (headerSize < 33 || headerSize > b.size()) return refuse("the header size lies beyond the file");
  struct FieldDef {
    std::string name;
    std::size_t length;
  };
  std::vector<FieldDef> fields;
  std::size_t at = 32;
  std::size_t total = 1;  // the deletion flag
  while (at < headerSize && uint8_t(b[at]) != 0x0D) {
    // The length and type bytes below are read without further checks, so the whole descriptor
    // must lie inside the header.
    if (at + 32 > headerSize) return refuse("a field descriptor runs past the header");
    if (int(fields.size()) >= kMaxColumns) return refuse("too many fields");
    std::string name(b.data() + at, 11);
    name = TrimBlanks(name.substr(0, name.find('\0')));
    // Character fields may be longer than 255: their second byte holds the high part, so bytes 44
    // and 1 give 44 + 256 = 300. For other types that byte is not part of the length.
    const std::size_t length = uint8_t(b[at + 16]) | (b[at + 11] == 'C' ? std::size_t(uint8_t(b[at + 17])) << 8 : 0);
    if (name.empty() || length == 0) return refuse("a field without a name or a length");
    fields.push_back({name, length});
    total += length;
    at += 32;
  }
  if (fields.empty()) return refuse("no fields");
  // Fields of 4, 2 and 30 bytes need a record size of 37, flag included. Without this match the
  // offsets in the row loop could run outside their record.
  if (total != recordSize) return refuse("the record size is not the sum of the fields");
  // The product is made in 64 bits, since 32 bits could wrap and let a false record count pass.
  // The subtraction cannot go below zero, as the header size was checked above.
  if (uint64_t(records) * recordSize > b.size() - headerSize) return refuse("the records run past the end of the file");
  for (const FieldDef& f : fields) m_columns.push_back(CellText(f.name));
  if (records > kMaxRows) return refuse("more records than a sound-effects library holds");
  for (uint32_t r = 0; r < records; ++r) {
    const std::size_t start = std::size_t(headerSize) + std::size_t(r) * recordSize;
    if (b[start] == '*') continue;  // deleted
    std::vector<std::string> row;
    std::size_t offset = start + 1;
    for (const FieldDef& f : fields) {
      row.push_back(CellText(TrimBlanks(b.substr(offset, f.length))));
      offset += f.length;
    }
    m_rows.push_back(std::move(row));
  }
  return true;
}

// Goes through the text once, byte by byte. `quoted` says that the current cell came from quotes,
// `any` that the line holds something even when its cells are empty. The first line gives the
// column names.
bool SfxDatabase::ReadCsv(const std::string& b, std::string* error) {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false, any = false;
  std::size_t i = 0;
  if (b.size() >= 3 && b.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;  // a UTF-8 mark
  const auto endCell = [&] {
    // Blanks inside quotes are part of the value; around an unquoted cell they are not.
    row.push_back(CellText(quoted ? cell : TrimBlanks(cell)));
    cell.clear();
    quoted = false;
  };
  for (; i < b.size(); ++i) {
    const char c = b[i];
    // A quote opens a quoted cell only when nothing but blanks precedes it; in the middle of a
    // cell it is an ordinary character.
    if (c == '"' && TrimBlanks(cell).empty() && !quoted) {
      // A quoted cell: up to the closing quote, "" standing for one.
      cell.clear();
      quoted = true;
      ++i;
      for (; i < b.size(); ++i) {
        if (b[i] == '"') {
          // The cell "5"" pipe" becomes 5" pipe. Commas and line feeds in this loop are plain
          // text, so a quoted cell may span lines.
          if (i + 1 < b.size() && b[i + 1] == '"') {
            cell += '"';
            ++i;
          } else {
            break;
          }
        } else {
          cell += b[i];
        }
      }
      if (i >= b.size()) {
        *error = "Not a CSV table: a quoted cell is not closed";
        return false;
      }
      any = true;
      // Leaves i on the closing quote, which the outer loop then steps over. Since `quoted` stays
      // true, anything between it and the next comma or line feed is ignored.
      continue;
    }
    if (c == ',') {
      endCell();
      any = true;
    } else if (c == '\n') {
      if (any || !cell.empty()) endCell();
      if (!row.empty()) lines.push_back(std::move(row));
      // A moved-from vector has no defined content, so it is emptied before the next line.
      row.clear();
      any = false;
      // One more than the row limit, for the line of column names. Checking here stops an
      // oversized file early.
      if (lines.size() > kMaxRows + 1) {
        *error = "Not a CSV table: more rows than a sound-effects library holds";
        return false;
      }
    } else if (!quoted) {
      cell += c;
    }
    if (int(row.size()) > kMaxColumns) {
      *error = "Not a CSV table: too many columns";
      return false;
    }
  }
  // Finishes a last line that has no line feed.
  if (any || !TrimBlanks(cell).empty()) endCell();
  if (!row.empty()) lines.push_back(std::move(row));
  if (lines.empty() || lines.front().empty()) {
    *error = "Not a CSV table: no column names";
    return false;
  }
  if (lines.size() > kMaxRows + 1) {
    *error = "Not a CSV table: more rows than a sound-effects library holds";
    return false;
  }
  m_columns = lines.front();
  for (std::size_t r = 1; r < lines.size(); ++r) {
    std::vector<std::string>& cells = lines[r];
    // Gives each row the same number of cells as the header: short rows get empty cells, extra
    // cells are dropped.
    cells.resize(m_columns.size());
    m_rows.push_back(std::move(cells));
  }
  return true;
}

// Never fails: a missing row or column gives a marker text instead. The reference points into
// m_rows or to a static string, so it must not be kept past the next Open.
const std::string& SfxDatabase::Cell(std::size_t row, int column) const {
  static const std::string kNoRow = "<NO_ROW>";
  static const std::string kNull = "<NULL>";
  if (row >= m_rows.size()) return kNoRow;
  if (column < 0 || std::size_t(column) >= m_rows[row].size()) return kNull;
  return m_rows[row][std::size_t(column)];
}

// Tries the patterns in order and accepts one only if exactly one column name contains it,
// ignoring ASCII case. With the columns "CD", "CD Title" and "Disc", the pattern "CD" matches
// twice and is passed over, and "Disc" then gives column 2. With no such pattern the result is -1.
int SfxDatabase::FindColumn(const std::vector<const char*>& patterns) const {
  for (const char* pattern : patterns) {
    const std::string wanted = UpperAscii(pattern);
    int found = -1, matches = 0;
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
      if (UpperAscii(m_columns[c]).find(wanted) != std::string::npos) {
        found = int(c);
        ++matches;
      }
    }
    if (matches == 1) return found;
  }
  return -1;
}

const char* SfxDatabase::FieldQuestion(Field field) {
  switch (field) {
    case kCd: return "Which field is the CD ?";
    case kTrack: return "Which field is the Track ?";
    case kIndex: return "Which field is the Index ?";
    case kDescription: return "Which field is the Description ?";
    case kDuration: return "Which field is the Duration ?";
    case kFieldCount: break;
  }
  return "";
}

bool SfxDatabase::MapFields(const FieldChooser& choose, std::string* error) {
  // The order must follow the Field values, because the loop below uses them as the index.
  static const std::vector<const char*> kPatterns[kFieldCount] = {
      {"CD", "Disc", "Disk"}, {"Track"}, {"Index"}, {"Descript"}, {"Time", "Duration"}};
  std::fill(std::begin(m_fieldColumns), std::end(m_fieldColumns), -1);
  m_cds.clear();
  for (int f = 0; f < kFieldCount; ++f) {
    int column = FindColumn(kPatterns[f]);
    // The user is asked only when the names do not settle it. A negative or too large answer
    // refuses the whole mapping.
    if (column < 0 && choose) column = choose(FieldQuestion(Field(f)), m_columns);
    if (column < 0 || std::size_t(column) >= m_columns.size()) {
      // All fields are mapped or none, so no later call works with half a mapping.
      std::fill(std::begin(m_fieldColumns), std::end(m_fieldColumns), -1);
      if (error != nullptr) *error = "Required field not found";
      return false;
    }
    m_fieldColumns[f] = column;
  }
  for (std::size_t r = 0; r < m_rows.size(); ++r) {
    const std::string& cd = Cell(r, m_fieldColumns[kCd]);
    // Each CD is listed once, in the order of its first row.
    if (std::find(m_cds.begin(), m_cds.end(), cd) == m_cds.end()) m_cds.push_back(cd);
  }
  return true;
}

// Keeps row numbers rather than copies, and puts the LookUp position back to the start. The text
// must equal the cell exactly, as the entries of m_cds do. Without a mapping the selection is
// empty.
void SfxDatabase::SelectCd(const std::string& cd) {
  m_selected.clear();
  m_position = 0;
  if (m_fieldColumns[kCd] < 0) return;
  for (std::size_t r = 0; r < m_rows.size(); ++r)
    if (Cell(r, m_fieldColumns[kCd]) == cd) m_selected.push_back(r);
}

std::string SfxDatabase::SqueezeBlanks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool blank = text[i] == ' ' || text[i] == '\t';
    // The first blank of a run is kept as it is, so two spaces and a tab become one space.
    if (blank && i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t')) continue;
    out += text[i];
  }
  return out;
}

// Searches forward only, from where the last search stopped. A hit does not move the position, so
// asking for the same effect again finds the same row. A miss leaves it at the end, and nothing
// more is found until SelectCd is called again; requests should therefore follow the row order.
std::optional<SfxDatabase::Effect> SfxDatabase::LookUp(int track, int index) {
  if (m_fieldColumns[kTrack] < 0 || m_fieldColumns[kIndex] < 0) return std::nullopt;
  for (; m_position < m_selected.size(); ++m_position) {
    const std::size_t r = m_selected[m_position];
    // Compared as numbers, so "07" matches 7; a cell that does not start with a number counts as
    // 0.
    const int t = std::atoi(Cell(r, m_fieldColumns[kTrack]).c_str());
    const int x = std::atoi(Cell(r, m_fieldColumns[kIndex]).c_str());
    if (t == track && x == index) {
      Effect effect{SqueezeBlanks(Cell(r, m_fieldColumns[kDescription])), Cell(r, m_fieldColumns[kDuration])};
      return effect;
    }
  }
  return std::nullopt;
}

// --- "DbFetch.ser" ---

namespace {

// Writes the bytes FF FE FF as the mark of a 16-bit string, then the length in units, then the
// units, low byte first. The length takes one byte below 255, FF and two bytes below 65534,
// otherwise FF FF FF and four bytes. A length of 300 is written as FF 2C 01.
void PutArchiveString(std::string& out, const std::u16string& text) {
  out += char(0xFF);
  out += char(0xFE);
  out += char(0xFF);
  const std::size_t n = text.size();
  if (n < 0xFF) {
    out += char(n);
  } else if (n < 0xFFFE) {
    out += char(0xFF);
    out += char(n & 0xFF);
    out += char(n >> 8);
  } else {
    out += char(0xFF);
    out += char(0xFF);
    out += char(0xFF);
    for (int s = 0; s < 32; s += 8) out += char((n >> s) & 0xFF);
  }
  for (const char16_t c : text) {
    out += char(c & 0xFF);
    out += char(c >> 8);
  }
}

// Reads what PutArchiveString writes, and also strings of single bytes without the mark. On
// failure `text` is unchanged, but `at` may have moved on.
bool GetArchiveString(const std::string& b, std::size_t& at, std::u16string* text) {
  const auto byte = [&](uint32_t* v) {
    if (at >= b.size()) return false;
    *v = uint8_t(b[at++]);
    return true;
  };
  const auto word = [&](uint32_t* v) {
    if (at + 2 > b.size()) return false;
    *v = Le16(b, at);
    at += 2;
    return true;
  };
  bool wide = false;
  uint32_t length = 0;
  if (!byte(&length)) return false;
  if (length == 0xFF) {
    if (!word(&length)) return false;
    // FF followed by FE FF reads as the word 0xFFFE, a value the writer never uses as a two-byte
    // length.
    if (length == 0xFFFE) {  // the Unicode tag, then the length from the start
      wide = true;
      if (!byte(&length)) return false;
      if (length == 0xFF && !word(&length)) return false;
    }
    // The escape for long strings: 70000 units come as FF, then FF FF, then the length in four
    // bytes.
    if (length == 0xFFFF) {
      if (at + 4 > b.size()) return false;
      length = Le32(b, at);
      at += 4;
    }
  }
  // In 64 bits, because doubling a 32-bit length could wrap and slip past the check against the
  // bytes left.
  const uint64_t bytes = uint64_t(length) * (wide ? 2 : 1);
  if (bytes > b.size() - at) return false;
  text->clear();
  if (wide) {
    for (uint32_t i = 0; i < length; ++i, at += 2) text->push_back(char16_t(Le16(b, at)));
  } else {
    *text = plat::NarrowToUtf16(std::string_view(b.data() + at, length));
    at += length;
  }
  return true;
}

}  // namespace

bool SfxDatabase::WriteSelection(const std::string& file, const Selection& selection, std::string* error) {
  std::error_code ec;
  if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec)) {
    if (error != nullptr) *error = "Not a regular file: " + file;
    return false;
  }
  std::string out;
  // ReadSelection takes the strings back by position alone, so both lists must keep the same
  // order.
  for (const std::u16string* s : {&selection.path, &selection.table, &selection.connection, &selection.type})
    PutArchiveString(out, *s);
  // Written beside and renamed over, so a failed write leaves the old selection.
  const std::string temporary = plat::PartialFileFor(file);
  std::filesystem::remove(temporary, ec);  // (a link of that name as a link)
  {
    // The inner block closes the stream before the rename.
    std::ofstream f(temporary, std::ios::binary | std::ios::trunc);
    f.write(out.data(), std::streamsize(out.size()));
    // Also catches a file that could not be opened, since the stream is then already in a failed
    // state.
    if (!f.flush()) {
      if (error != nullptr) *error = "Cannot write " + temporary;
      std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  std::string why;
  if (!plat::ReplaceWithFile(temporary, file, &why)) {
    if (error != nullptr) *error = "Cannot write " + file + ": " + why;
    return false;
  }
  return true;
}

bool SfxDatabase::ReadSelection(const std::string& file, Selection* selection) {
  std::string bytes, error;
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  // A selection is four short strings, so anything above 1 MiB is refused before it is read.
  if (ec || size > (1u << 20)) return false;
  if (!ReadWholeFile(file, &bytes, &error)) return false;
  std::size_t at = 0;
  // Filled apart from the caller's object, so a damaged file leaves `*selection` as it was.
  Selection s;
  for (std::u16string* text : {&s.path, &s.table, &s.connection, &s.type})
    if (!GetArchiveString(bytes, at, text)) return false;
  *selection = std::move(s);
  return true;
}
