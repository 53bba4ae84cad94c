// The rules behind the OMF export and import options and the composition import
// options: the export presets and OK's checks (a refused OK writes nothing), the search
// folders (kept case, compared without it, counted as `find` counts them, stored as
// whole paths only) and the composition offsets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/tests/LogCapture.h"
#include "formats/omf/OmfExportContext.h"
#include "jobs/ImportCompositionOptions.h"
#include "jobs/OmfExportChoices.h"
#include "jobs/OmfSearchFolderRow.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/TimeDomain.h"

namespace fs = std::filesystem;

namespace {

bool SameRecord(const OmfExportOptions& a, const OmfExportOptions& b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (a.omf2x == b.omf2x && a.wave == b.wave &&
                                                a.virtualFades == b.virtualFades &&
                                                a.editResolution == b.editResolution &&
                                                a.bytesPerSample == b.bytesPerSample &&
                                                a.resampleRate == b.resampleRate &&
                                                a.sampleRateLabel == b.sampleRateLabel &&
                                                a.namingScheme == b.namingScheme &&
                                                a.mediaLocation == b.mediaLocation &&
                                                a.preserveClipGain == b.preserveClipGain &&
                                                a.handleFrames == b.handleFrames &&
                                                a.alsoScaleEditTimecode == b.alsoScaleEditTimecode &&
                                                a.tapeFrameRateLabel == b.tapeFrameRateLabel &&
                                                std::strcmp(a.delimiter, b.delimiter) == 0 &&
                                                std::strcmp(a.fieldNames[0], b.fieldNames[0]) == 0);
}

TEST(OmfExportChoicesTest, PresetsGiveTheirTable) {
  struct Row {
    int32_t preset;
    int32_t version, resolution, scheme, dataFormat;
    bool wave, virtualFades, resample, toFps;
  };
  const Row rows[] = {
      {OmfExportChoices::kProtools, 2, 0, 0, 0, false, false, false, false},
      {OmfExportChoices::kAkaiDD8, 1, 0, 0, 0, false, false, false, false},
      {OmfExportChoices::kAvidMC, 2, 1, 0, 0, false, false, false, false},
      {OmfExportChoices::kAmsAudiofile, 1, 0, 4, 0, false, false, false, false},
      {OmfExportChoices::kPullDown, 2, 1, 1, 0, false, false, true, true},
      {OmfExportChoices::kSadie, 2, 1, 0, 1, true, true, false, false},
      {OmfExportChoices::kJrv, 1, 1, 0, 0, false, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(OmfExportChoices::PresetName(row.preset));
    OmfExportOptions record;
    OmfExportChoices c = OmfExportChoices::FromRecord(record);
    c.resample = true;  // a preset without resampling turns it off
    c.toFrameRate = true;
    c.bitDepth = 3;
    c.ApplyPreset(row.preset, record);
    EXPECT_EQ(c.version, row.version);
    EXPECT_EQ(c.editResolution, row.resolution);
    EXPECT_EQ(c.dataFormat, row.dataFormat);
    EXPECT_EQ(c.wave, row.wave);
    EXPECT_EQ(c.virtualFades, row.virtualFades);
    EXPECT_FALSE(c.preserveClipGain);
    EXPECT_FALSE(c.selectedAudio);
    if (row.preset >= OmfExportChoices::kSadie) {
      EXPECT_EQ(c.resample, row.resample);
      EXPECT_EQ(c.toFrameRate, row.toFps);
      EXPECT_EQ(c.bitDepth, -1);
      EXPECT_EQ(record.namingScheme, 0);  // these two leave the record alone
    } else {
      EXPECT_EQ(c.namingScheme, row.scheme);
      EXPECT_EQ(record.namingScheme, row.scheme);  // written at once
    }
  }
  // The pull-down preset writes its rates into the record as it goes.
  OmfExportOptions record;
  record.alsoScaleEditTimecode = 1;
  record.sampleRateLabel = 0;
  OmfExportChoices c = OmfExportChoices::FromRecord(record);
  c.ApplyPreset(OmfExportChoices::kPullDown, record);
  EXPECT_EQ(c.rateText, "47952");
  EXPECT_EQ(c.frameRateText, "30");
  EXPECT_TRUE(c.label48000);
  EXPECT_FALSE(c.alsoScale);
  EXPECT_EQ(std::string(OmfExportChoices::NamingSchemeName(c.namingScheme)), "scene_take");
  EXPECT_EQ(record.resampleRate, 47952);
  EXPECT_EQ(record.tapeFrameRateLabel, 30);
  EXPECT_EQ(record.sampleRateLabel, 48000);
  EXPECT_EQ(record.alsoScaleEditTimecode, 0);
}

TEST(OmfExportChoicesTest, OkChecksTheRatesBeforeWritingAnything) {
  struct Case {
    const char* rate;
    const char* fps;
    bool accepted;
    const char16_t* words;  // in the refusal
  };
  const Case cases[] = {
      {"192000", "30", true, u""},
      {"11025", "96", true, u""},
      {"200000", "30", false, u"\"200000\" is an invalid sample rate. Please choose a value between 11025 and 192000"},
      {"11024", "30", false, u"between 11025 and 192000"},
      {"fast", "30", false, u"\"fast\" is an invalid sample rate"},
      {"48000", "29", false, u"\"29\" is an invalid frame rate"},
      {"48000", "", false, u"invalid frame rate"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.rate) + " " + k.fps);
    OmfExportOptions record;
    OmfExportChoices c = OmfExportChoices::FromRecord(record);
    c.resample = true;
    c.rateText = k.rate;
    c.toFrameRate = true;
    c.frameRateText = k.fps;
    c.version = 1;  // changes that a refused OK must not store
    c.namingScheme = 2;
    const OmfExportOptions before = record;
    std::u16string refusal;
    EXPECT_EQ(c.Store(record, &refusal), k.accepted);
    if (k.accepted) {
      int32_t rate = 0, fps = 0;
      ASSERT_TRUE(OmfExportChoices::ParseNumber(k.rate, rate));
      ASSERT_TRUE(OmfExportChoices::ParseNumber(k.fps, fps));
      EXPECT_EQ(record.resampleRate, rate);
      EXPECT_EQ(record.tapeFrameRateLabel, fps);
      EXPECT_EQ(record.omf2x, 0);
      EXPECT_EQ(record.namingScheme, 2);
    } else {
      EXPECT_NE(refusal.find(k.words), std::u16string::npos) << plat::Utf16ToUtf8(refusal);
      EXPECT_TRUE(SameRecord(record, before));
    }
  }
}

TEST(OmfExportChoicesTest, OpeningAndOkKeepTheRecordSound) {
  OmfExportOptions record;
  record.resampleRate = 8000;  // outside the bounds: not a resample
  record.tapeFrameRateLabel = 29;
  record.namingScheme = 8;  // past the six names
  record.omf2x = 1;
  OmfExportChoices c = OmfExportChoices::FromRecord(record);
  EXPECT_FALSE(c.resample);
  EXPECT_EQ(c.rateText, "44100");
  EXPECT_FALSE(c.toFrameRate);
  EXPECT_EQ(c.frameRateText, "30");
  EXPECT_EQ(c.namingScheme, 0);

  // "1.x" carries no clip gain, and says so by disabling it.
  c.preserveClipGain = true;
  EXPECT_TRUE(c.GetEnables().preserveClipGain);
  c.version = 1;
  c.Normalise();
  EXPECT_FALSE(c.preserveClipGain);
  EXPECT_FALSE(c.GetEnables().preserveClipGain);
  // Only "delimited" offers the naming fields.
  for (int32_t scheme = 0; scheme < OmfExportChoices::kNamingSchemeCount; ++scheme) {
    c.namingScheme = scheme;
    EXPECT_EQ(c.GetEnables().namingFields, scheme == 3) << scheme;
  }

  // OK without resampling: no rate, no label, whatever was ticked.
  c.label48000 = true;
  c.alsoScale = true;
  c.namingScheme = 3;
  // A field of 32 characters (and more) ends inside its slot; the delimiter takes 8.
  c.fields[0] = std::string(32, 'S');
  c.fields[1] = std::string(40, 'T');
  c.delimiter = "0123456789";
  std::u16string refusal;
  ASSERT_TRUE(c.Store(record, &refusal));
  EXPECT_EQ(record.resampleRate, -1);
  EXPECT_EQ(record.sampleRateLabel, 0);
  EXPECT_EQ(record.alsoScaleEditTimecode, 0);
  EXPECT_EQ(record.tapeFrameRateLabel, -1);
  EXPECT_EQ(record.preserveClipGain, 0);
  EXPECT_EQ(std::strlen(record.fieldNames[0]), 31u);
  EXPECT_EQ(std::strlen(record.fieldNames[1]), 31u);
  EXPECT_STREQ(record.delimiter, "01234567");
  // What was stored opens again as it was.
  const OmfExportChoices again = OmfExportChoices::FromRecord(record);
  EXPECT_EQ(again.fields[0], std::string(31, 'S'));
  EXPECT_EQ(again.namingScheme, 3);
  EXPECT_EQ(again.version, 1);
}

class OmfSearchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plat::DriveTable::Get().SetMapping('S', folder.Path().string())); }
  void TearDown() override { plat::DriveTable::Get().ClearMapping('S'); }
  void Touch(const std::string& relative) {
    const fs::path p = folder / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  /// What `find` counts under the folder.
  int Find(const std::string& args) {
    const std::string command = "find '" + folder.Path().string() + "' " + args + " | wc -l";
    int count = -1;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      if (std::fscanf(pipe, "%d", &count) != 1) count = -1;
      pclose(pipe);
    }
    return count;
  }
  ScopedTempFolder folder{"orvix-omf-folders"};
};

TEST_F(OmfSearchFolderTest, CountsAsFindDoes) {
  for (const char* f : {"a.wav", "B.WAV", "c.aif", "d.omf", "notes", "sub/e.wav", "sub/deeper/f.Wav", "sub/g.aif",
                        "sub/h.omf", "sub/i.txt"}) {
    Touch(f);
  }
  for (const bool sub : {false, true}) {
    SCOPED_TRACE(sub ? "with subfolders" : "without");
    OmfSearchFolderRow row = OmfSearchFolderRow::Make(u"S:\\", sub);
    EXPECT_EQ(row.path, u"S:");
    row.Scan();
    const std::string depth = sub ? "" : "-maxdepth 1 ";
    EXPECT_EQ(row.wavCount, Find(depth + "-type f -iname '*.wav'"));
    EXPECT_EQ(row.aifCount, Find(depth + "-type f -iname '*.aif'"));
    EXPECT_EQ(row.omfCount, Find(depth + "-type f -iname '*.omf'"));
    EXPECT_EQ(row.fileCount, Find(depth + "-type f"));
    EXPECT_TRUE(row.online);
  }
  OmfSearchFolderRow missing = OmfSearchFolderRow::Make(u"S:\\nothing\\here", true);
  missing.Scan();
  EXPECT_FALSE(missing.online);
  EXPECT_EQ(missing.fileCount, 0);
  EXPECT_EQ(missing.ImportText(), u"S:\\nothing\\here:sub");
}

TEST(OmfSearchFolderRowsTest, KeepCaseAndStoreWholePathsOnly) {
  EXPECT_EQ(OmfFolderOfFile(u"c:\\Media\\show.omf"), u"c:\\Media");
  std::vector<OmfSearchFolderRow> rows;
  rows.push_back(OmfSearchFolderRow::Make(u"C:\\SHOW", false));
  rows.push_back(OmfSearchFolderRow::Make(u"c:\\audio\\", false));
  EXPECT_EQ(rows[1].path, u"c:\\audio");
  EXPECT_EQ(FindOmfFolder(rows, u"C:\\AUDIO"), 1);
  EXPECT_EQ(FindOmfFolder(rows, u"C:\\AUDIO2"), -1);
  rows.push_back(OmfSearchFolderRow::Make(u"D:\\MEDIA", false));
  EXPECT_EQ(JoinStoredOmfFolders(rows, u"c:\\show"), u"c:\\audio;D:\\MEDIA;");
  // A path that no longer fits is left out whole, with a log line; a later short one
  // still goes in.
  LogCapture log;
  std::vector<OmfSearchFolderRow> many;
  many.push_back(OmfSearchFolderRow::Make(u"E:\\" + std::u16string(200, u'a'), false));
  many.push_back(OmfSearchFolderRow::Make(u"E:\\" + std::u16string(240, u'b'), false));
  many.push_back(OmfSearchFolderRow::Make(u"F:\\x", false));
  const std::u16string joined = JoinStoredOmfFolders(many, u"", 440);
  EXPECT_EQ(joined, many[0].path + u";" + u"F:\\x;");
  EXPECT_TRUE(log.Contains("left out"));
  EXPECT_EQ(SplitStoredOmfFolders(u"C:\\A;D:\\B;"), (std::vector<std::u16string>{u"C:\\A", u"D:\\B"}));
  EXPECT_EQ(SplitStoredOmfFolders(u";;C:\\A"), (std::vector<std::u16string>{u"C:\\A"}));
  EXPECT_TRUE(SplitStoredOmfFolders(u"").empty());
}

TEST(ImportCompositionOptionsTest, TrackChoicesParsingAndSignedOffsets) {
  EXPECT_EQ(ImportCompositionOptions::TrackOffsetChoices(48), (std::vector<int32_t>{0, 16, 32}));
  EXPECT_EQ(ImportCompositionOptions::TrackOffsetChoices(64), (std::vector<int32_t>{0, 16, 32, 48}));
  EXPECT_TRUE(ImportCompositionOptions::TrackOffsetChoices(0).empty());
  struct Parse {
    const char16_t* text;
    int32_t value;
  };
  for (const Parse p : {Parse{u"20", 20}, Parse{u" 16", 16}, Parse{u"abc", 0}, Parse{u"", 0}, Parse{u"-3", -3},
                        Parse{u"99999999999", 0}}) {
    EXPECT_EQ(ImportCompositionOptions::ParseTrackOffset(p.text), p.value) << plat::Utf16ToUtf8(p.text);
  }
  const SAMPLE64 second(int64_t(48000));
  const SAMPLE64 before = -second;
  bool negative = false;
  EXPECT_EQ(ImportCompositionOptions::OffsetMagnitude(before, negative), second);
  EXPECT_TRUE(negative);
  EXPECT_EQ(ImportCompositionOptions::OffsetFromField(second, negative), before);
  EXPECT_EQ(ImportCompositionOptions::OffsetMagnitude(second, negative), second);
  EXPECT_FALSE(negative);
}

}  // namespace
