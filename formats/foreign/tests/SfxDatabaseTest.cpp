// The sound-effects database: dBase tables written by python3-dbf and CSV text, the
// column mapping and its questions, the CD lookups, the ODBC attribute text and its ';'
// refusal, hostile dBase headers, and the selection file's archive strings.
#include "formats/foreign/SfxDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/tests/ScopedTempFolder.h"
#include "platform/tests/StreamBytes.h"

namespace {

// Binary mode keeps line ends and single bytes above 0x7F exactly as given. The file is closed on
// return, so a script written here is complete before Python starts.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::string>(in);
}

/// A dBase table written by python3-dbf: `fields` in its field-spec form, then rows of
/// Python tuples; the last row deleted when `deleteLast`.
bool MakeDbf(const std::filesystem::path& path, const std::string& fields, const std::vector<std::string>& rows,
             bool deleteLast = false) {
  // The script lies beside the table, under the table's name with .py added.
  const std::filesystem::path script = path.string() + ".py";
  std::string py = "import dbf\nt = dbf.Table(r'" + path.string() + "', '" + fields + "', dbf_type='db3')\n";
  py += "t.open(dbf.READ_WRITE)\n";
  for (const std::string& row : rows) py += "t.append(" + row + ")\n";
  // Deleting only marks the record, which stays in the file. A reader has to look at the mark to
  // leave it out.
  if (deleteLast) py += "dbf.delete(t[-1])\n";
  py += "t.close()\n";
  WriteText(script, py);
  // An exception in the script gives a non-zero exit status, so true means that all rows were
  // written and the table was closed.
  return std::system(("/usr/bin/python3 -W ignore " + script.string() + " >/dev/null 2>&1").c_str()) == 0;
}

// Asks the same interpreter that MakeDbf runs, so the tests are skipped rather than failed where
// the module is missing.
bool HaveDbf() { return std::system("/usr/bin/python3 -W ignore -c 'import dbf' >/dev/null 2>&1") == 0; }

}  // namespace

TEST(SfxDatabase, TablesNamingTheFiveColumnsMapWithoutAsking) {
  if (!HaveDbf()) GTEST_SKIP() << "python3-dbf is not installed";
  ScopedTempFolder folder("orvix-sfx-dbf");
  // dBase names hold at most 10 characters: a dBase table of DESCRIPTION has DESCRIPTIO.
  const auto dbase = folder / "EFFECTS.DBF";
  // Four rows are written and the last is deleted. What remains matches the CSV file below, so
  // both types go through the same checks.
  ASSERT_TRUE(MakeDbf(dbase, "CD_NUMBER C(10); TRACK N(3,0); INDEX N(3,0); DESCRIPTIO C(80); TIME C(8)",
                      {"('SFX-001', 1, 1, 'Door   slam\t\tclose', '0:02')", "('SFX-001', 2, 1, 'Thunder', '0:10')",
                       "('SFX-002', 1, 3, 'Rain on a roof', '1:30')", "('SFX-003', 4, 1, 'Gone', '0:01')"},
                      true));
  const auto csv = folder / "effects.csv";
  WriteText(csv,
            "CD_NUMBER,TRACK,INDEX,DESCRIPTION,TIME\n"
            "SFX-001,1,1,\"Door   slam\t\tclose\",0:02\n"
            "SFX-001,2,1,Thunder,0:10\n"
            "SFX-002,1,3,Rain on a roof,1:30\n");
  const std::pair<SfxDatabase::Type, std::filesystem::path> tables[] = {{SfxDatabase::Type::DBase, dbase},
                                                                        {SfxDatabase::Type::Csv, csv}};
  for (const auto& [type, file] : tables) {
    SCOPED_TRACE(file.string());
    SfxDatabase db;
    std::string error;
    ASSERT_TRUE(db.Open(type, file.string(), &error)) << error;
    EXPECT_EQ(db.GetTable(), file.filename().string());
    ASSERT_EQ(db.Columns().size(), 5u);
    EXPECT_EQ(db.Columns()[0], "CD_NUMBER");
    EXPECT_EQ(db.RowCount(), 3u);  // the deleted dBase record is left out
    // The callback would cancel with -1 if it were ever called. The mapping must succeed on the
    // column names alone.
    int asked = 0;
    ASSERT_TRUE(db.MapFields(
        [&asked](const std::string&, const std::vector<std::string>&) {
          ++asked;
          return -1;
        },
        &error));
    EXPECT_EQ(asked, 0);
    // The tables list their columns in the order of the Field values, so field f is expected at
    // column f.
    for (int f = 0; f < SfxDatabase::kFieldCount; ++f) EXPECT_EQ(db.FieldColumn(SfxDatabase::Field(f)), f);
    // SFX-001 stands on two rows but is listed once. SFX-003 is only on the deleted dBase record
    // and must not appear.
    EXPECT_EQ(db.Cds(), (std::vector<std::string>{"SFX-001", "SFX-002"}));

    // Selecting a CD narrows the rows to its own and puts the reading position before the first of
    // them. LookUp then takes a track and an index and searches forward from there.
    db.SelectCd("SFX-001");
    EXPECT_EQ(db.SelectedRowCount(), 2u);
    const auto door = db.LookUp(1, 1);
    ASSERT_TRUE(door);
    EXPECT_EQ(door->description, "Door slam\tclose");  // runs of blanks cut to their first
    EXPECT_EQ(door->duration, "0:02");
    const auto thunder = db.LookUp(2, 1);
    ASSERT_TRUE(thunder);
    EXPECT_EQ(thunder->description, "Thunder");
    EXPECT_FALSE(db.LookUp(1, 1));  // read on from the current row: past the last one
    db.SelectCd("SFX-002");
    EXPECT_FALSE(db.LookUp(1, 1));
    // The failed lookup has read past the CD's only row. Selecting the CD again goes back to the
    // start; without it the next lookup would find nothing.
    db.SelectCd("SFX-002");
    EXPECT_TRUE(db.LookUp(1, 3));
  }
}

TEST(SfxDatabase, TwoColumnsThatBothHoldCdAreAskedAbout) {
  ScopedTempFolder folder("orvix-sfx-csv");
  const auto file = folder / "library.csv";
  // The text puts a comma inside quotes, doubled quotes, CR LF line ends and a single-byte \xe9
  // into one file, so each needs handling for the cells below to come out right.
  WriteText(file,
            "CDNAME,CDNUMBER,Track Number,Index,Description,Duration\r\n"
            "\"Weather, vol. 1\",W1,1,1,\"Wind \"\"howling\"\"\",0:30\r\n"
            "\"Weather, vol. 1\",W1,2,1,Rain,0:45\r\n"
            "Crowds,C7,1,2,Caf\xe9 chatter,1:00\r\n");
  SfxDatabase db;
  std::string error;
  ASSERT_TRUE(db.Open(SfxDatabase::Type::Csv, file.string(), &error)) << error;
  ASSERT_EQ(db.RowCount(), 3u);
  EXPECT_EQ(db.Cell(0, 0), "Weather, vol. 1");
  EXPECT_EQ(db.Cell(0, 4), "Wind \"howling\"");
  EXPECT_EQ(db.Cell(2, 4), "Caf\xc3\xa9 chatter");  // Windows-1252 text read as such
  std::vector<std::string> questions;
  // CDNAME and CDNUMBER both hold "CD", so that one field is asked about and the others are
  // settled by name. All six columns are offered, and the answer is an index into them, counted
  // from zero.
  ASSERT_TRUE(db.MapFields(
      [&questions](const std::string& question, const std::vector<std::string>& columns) {
        questions.push_back(question);
        EXPECT_EQ(columns.size(), 6u);
        return 1;  // CDNUMBER
      },
      &error));
  EXPECT_EQ(questions, (std::vector<std::string>{"Which field is the CD ?"}));
  EXPECT_EQ(db.FieldColumn(SfxDatabase::kCd), 1);
  EXPECT_EQ(db.FieldColumn(SfxDatabase::kDuration), 5);  // "Time" decides nothing, "Duration" does
  // The CDs come in the order of their first row, not sorted: W1 stands before C7.
  EXPECT_EQ(db.Cds(), (std::vector<std::string>{"W1", "C7"}));
  db.SelectCd("C7");
  const auto chatter = db.LookUp(1, 2);
  ASSERT_TRUE(chatter);
  EXPECT_EQ(chatter->duration, "1:00");

  // A cancelled choice stops the mapping.
  questions.clear();
  // The table is still open and already mapped. Cancelling must also drop the earlier answer,
  // which is why the CD column is -1 afterwards.
  EXPECT_FALSE(db.MapFields([](const std::string&, const std::vector<std::string>&) { return -1; }, &error));
  EXPECT_EQ(error, "Required field not found");
  EXPECT_EQ(db.FieldColumn(SfxDatabase::kCd), -1);
}

TEST(SfxDatabase, TheOdbcTextsFollowTheTypeAndRefuseAPathWithASemicolon) {
  std::string error;
  EXPECT_EQ(SfxDatabase::ConnectionText(SfxDatabase::Type::Csv), "DSN=SfxDSN CSV");
  // For dBase and CSV the folder is the database and the file is a table in it, so the file name
  // is left out here. Access gets the path of the file itself.
  EXPECT_EQ(*SfxDatabase::OdbcAttributes(SfxDatabase::Type::DBase, "/sfx/lib/A.DBF", &error),
            "DSN=SfxDSN dBase;DBQ=/sfx/lib;DRIVERID=533;FIL=dBase 5");
  EXPECT_EQ(*SfxDatabase::OdbcAttributes(SfxDatabase::Type::Access, "/sfx/lib/A.mdb", &error),
            "DSN=SfxDSN MS Access;DBQ=/sfx/lib/A.mdb;DRIVERID=25;FIL=MS Access;");
  EXPECT_EQ(*SfxDatabase::OdbcAttributes(SfxDatabase::Type::Csv, "/sfx/lib/a.csv", &error),
            "DSN=SfxDSN CSV;DEFAULTDIR=/sfx/lib;CHARACTERSET=ANSI;DRIVERID=27;FIL=Text;FORMAT=CSVDELIMITED;");
  // A ';' ends an attribute. This folder would cut DEFAULTDIR short at /sfx/x and add a DRIVER
  // attribute of its own, so no text is returned.
  EXPECT_FALSE(SfxDatabase::OdbcAttributes(SfxDatabase::Type::Csv, "/sfx/x;DRIVER=evil/a.csv", &error));
  EXPECT_NE(error.find("';'"), std::string::npos);
  // An Access file holds its tables inside, so the name is fixed and not taken from the path. For
  // CSV the file name is the table.
  EXPECT_EQ(SfxDatabase::TableName(SfxDatabase::Type::Access, "/sfx/lib/A.mdb"), "Table1");
  EXPECT_EQ(SfxDatabase::TableName(SfxDatabase::Type::Csv, "/sfx/lib/a.csv"), "a.csv");

  // The same path is refused when opening, with nothing read.
  ScopedTempFolder folder("orvix-sfx-semi");
  // Here the ';' is in the file name and not in the folder, and opening is refused all the same.
  const auto file = folder / "x;y.csv";
  WriteText(file, "CD,Track\n1,2\n");
  SfxDatabase db;
  EXPECT_FALSE(db.Open(SfxDatabase::Type::Csv, file.string(), &error));
  EXPECT_FALSE(db.IsOpen());
  // MS Access needs an ODBC driver: none in an empty driver list.
  const auto ini = folder / "odbcinst.ini";
  // The driver list is given by path, so the result does not depend on the drivers installed on
  // the machine.
  WriteText(ini, "[PostgreSQL]\nDriver=psqlodbcw.so\n");
  EXPECT_FALSE(SfxDatabase::HasDriver(SfxDatabase::Type::Access, ini.string()));
  WriteText(ini, "[MDBTools]\nDriver=libmdbodbc.so\n");
  EXPECT_TRUE(SfxDatabase::HasDriver(SfxDatabase::Type::Access, ini.string()));
  EXPECT_STREQ(SfxDatabase::MissingDriverText(SfxDatabase::Type::Access), "Access Driver is not found in ODBC!\n");
}

TEST(SfxDatabase, DamagedDbaseFilesAreRefusedWithAReason) {
  if (!HaveDbf()) GTEST_SKIP() << "python3-dbf is not installed";
  ScopedTempFolder folder("orvix-sfx-bad");
  const auto good = folder / "GOOD.DBF";
  // A record takes 1 byte for the deletion mark, 4 for CD and 2 for TRACK, 7 bytes in all. The
  // record-size case below replaces this with 0x40, or 64.
  ASSERT_TRUE(MakeDbf(good, "CD C(4); TRACK N(2,0)", {"('A', 1)", "('B', 2)"}));
  const std::string bytes = ReadBytes(good);
  struct Case {
    const char* what;
    std::size_t at;
    std::vector<uint8_t> patch;
    bool truncate;
  };
  // Each patch overwrites header bytes at a fixed place: the version at 0, the record count at 4,
  // the header size at 8 and the record size at 10. Numbers are stored low byte first, so the
  // first case claims 0x7FFFFFFF records in a file of two.
  const Case cases[] = {
      {"a record count beyond the file", 4, {0xFF, 0xFF, 0xFF, 0x7F}, false},
      {"a header size beyond the file", 8, {0xFF, 0xFF}, false},
      {"a record size that is not the fields'", 10, {0x40, 0x00}, false},
      {"an unknown version", 0, {0x02}, false},
      {"a file cut inside its records", 0, {}, true},
  };
  for (const Case& c : cases) {
    std::string damaged = bytes;
    for (std::size_t i = 0; i < c.patch.size(); ++i) damaged[c.at + i] = char(c.patch[i]);
    // Four bytes are fewer than one 7-byte record but enough to reach into the last one, even with
    // an end mark behind it.
    if (c.truncate) damaged.resize(damaged.size() - 4);
    const auto file = folder / "BAD.DBF";
    WriteText(file, damaged);
    SfxDatabase db;
    std::string error;
    EXPECT_FALSE(db.Open(SfxDatabase::Type::DBase, file.string(), &error)) << c.what;
    EXPECT_NE(error.find("Not a dBase table"), std::string::npos) << c.what << ": " << error;
    // A refused table must leave no rows behind, not even those that were still readable.
    EXPECT_EQ(db.RowCount(), 0u) << c.what;
  }
  SfxDatabase db;
  std::string error;
  // The unpatched file opens, so the refusals above are due to the patches alone.
  EXPECT_TRUE(db.Open(SfxDatabase::Type::DBase, good.string(), &error)) << error;
  EXPECT_EQ(db.RowCount(), 2u);
}

TEST(SfxDatabase, TheSelectionFileKeepsFourArchiveStrings) {
  ScopedTempFolder folder("orvix-sfx-ser");
  const auto file = (folder / "DbFetch.ser").string();
  SfxDatabase::Selection s{u"/sfx/Caf\u00e9/lib.csv", u"lib.csv", u"DSN=SfxDSN CSV", u"CSV"};
  // A length of 300 does not fit in one byte, so this string takes the longer form of the length
  // and tests it in both directions.
  s.table.assign(300, u'x');  // a 16-bit length
  ASSERT_TRUE(SfxDatabase::WriteSelection(file, s, nullptr));
  const std::string bytes = ReadBytes(file);
  // The archive's Unicode form: 0xFF, 0xFFFE, then the length and UTF-16LE characters.
  ASSERT_GE(bytes.size(), 6u);
  // The last byte, 0x11, is the path's length in UTF-16 units: 17, with the accented letter
  // counted as one.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE\xFF\x11", 4));
  // The first character, '/', takes two bytes with the low one first.
  EXPECT_EQ(bytes.substr(4, 2), std::string("/\0", 2));
  SfxDatabase::Selection back;
  ASSERT_TRUE(SfxDatabase::ReadSelection(file, &back));
  EXPECT_EQ(back.path, s.path);
  EXPECT_EQ(back.table, s.table);
  EXPECT_EQ(back.connection, s.connection);
  EXPECT_EQ(back.type, s.type);

  // Single-byte strings are read as well; a short file is no selection.
  WriteText(file, std::string("\x01" "a" "\x02" "bc" "\x00" "\x03" "CSV", 10));
  // The ten bytes are four strings, each with its length in one byte before it. The third has
  // length 0 and still counts as a string, so "CSV" is the type and not the connection.
  ASSERT_TRUE(SfxDatabase::ReadSelection(file, &back));
  EXPECT_EQ(back.path, u"a");
  EXPECT_EQ(back.table, u"bc");
  EXPECT_EQ(back.connection, u"");
  EXPECT_EQ(back.type, u"CSV");
  // The prefix announces 0x40, or 64, characters, but a single byte follows.
  WriteText(file, std::string("\xFF\xFE\xFF\x40" "a", 5));
  EXPECT_FALSE(SfxDatabase::ReadSelection(file, &back));
  // A folder in the file's place is not written over.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  std::string error;
  EXPECT_FALSE(SfxDatabase::WriteSelection(file, s, &error));
  EXPECT_TRUE(std::filesystem::is_directory(file));
}
