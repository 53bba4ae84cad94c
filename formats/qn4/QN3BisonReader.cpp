/*
 * Reads a QN3 project by running its parser with this object as the receiver and translating what
 * arrives into the terms of the QN4 reader it derives from. Header values go straight to the
 * importer, while waves and tracks are repacked as QN4 records and passed to the base class. Edits
 * keep their own record and get a source start and, if enabled, converted EQ settings before they
 * are placed.
 */
#include "formats/qn4/QN3BisonReader.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "media/audio/ClipEq.h"
#include "media/audio/SampleProcessing.h"
#include "platform/WinText.h"

QN3BisonReader::QN3BisonReader() : QN4BisonReader("QN3") {}

void QN3BisonReader::Parse(std::FILE* file) {
  Qn3Parse parse(file, this);
  FollowLine(&parse.line);
  parse.Parse();
}

void QN3BisonReader::SetRevision(double revision) {
  LogMessage("Revision Version = %f\n", revision);
  m_importer->SetSourceFormat("QN3");
}

void QN3BisonReader::SetProjectName(const char* name) {
  LogMessage("Project name - %s\n", name);
  m_importer->NewProject(Wide(name).c_str(), -1, -1, nullptr);
}

void QN3BisonReader::SetFrameRateNumber(double number) {
  // Exactly 24 is kept and every other number becomes 25, while the log shows the number from the
  // file.
  const int32_t fps = number == 24 ? 24 : 25;
  // The range test protects the conversion to an integer; NaN fails it too and is logged as 0.
  LogMessage("Frame rate: %d\n", int(number > -1e9 && number < 1e9 ? int32_t(number) : 0));
  m_importer->SetFrameRate(FrameRate(fps, 1, false));
  m_dropFrame = false;
}

bool QN3BisonReader::ParseFormat(const std::string& text, WaveLayout& layout, int32_t& dataOffset) {
  auto digit = [&text](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  // The last test proves that the text has at least 11 characters, so the plain indexing below
  // stays inside it. With 'B' at 0, "216" at 2 and "44" at 9, the layout is big-endian, 2
  // channels, 16 bits, with data from byte 44.
  if (!digit(2) || !digit(3) || !digit(4) || !digit(9) || !digit(10)) return false;
  layout.bigEndian = text[0] == 'B';
  layout.channels = text[2] - '0';
  layout.bits = (text[3] - '0') * 10 + (text[4] - '0');
  dataOffset = (text[9] - '0') * 10 + (text[10] - '0');
  const bool bitsPlayable = layout.bits == 8 || layout.bits == 16 || layout.bits == 20 || layout.bits == 24 ||
                            layout.bits == 32;
  return layout.channels >= 1 && layout.channels <= 8 && bitsPlayable;
}

void QN3BisonReader::AddWave(const Qn3WaveRecord& wave) {
  WaveLayout layout;
  int32_t dataOffset = 0;
  if (!ParseFormat(wave.format, layout, dataOffset)) {
    // Without its layout the wave's bytes cannot be played: its clips go offline.
    LogMessage("QN3BisonReader - line %d: wave %g has the format text \"%s\", which gives no layout; its clips are "
               "offline",
               int(GetLine()), wave.index, wave.format.c_str());
    return;
  }
  Qn4WaveRecord as;
  as.index = wave.index;
  as.file = wave.file;
  // A birthday of 96000 is 2 seconds, which becomes 88200 at a list rate of 44100.
  as.sampleRate = wave.sampleRate;
  // Birthdays are counted at 48 kHz, whatever the list's rate.
  as.birthday = wave.birthday / 48000.0 * double(m_rate);
  as.size = wave.size;
  as.offset = dataOffset;
  as.segments = wave.segments;
  AddWaveAs(as, layout);
}

void QN3BisonReader::AddTrack(const Qn3TrackRecord& track) {
  Qn4TrackRecord as;
  as.index = track.index;
  as.name = track.name;
  QN4BisonReader::AddTrack(as);
}

EqSettings QN3BisonReader::MakeEq(const Qn3Eq& eq) {
  EqSettings settings;
  settings.enabled = 1;
  settings.trim = RoundToTenths(std::isfinite(eq.level) ? std::clamp(eq.level, -1000.0, 1000.0) : 0.0);
  settings.bandCount = 4;
  for (int i = 0; i < 4; ++i) {
    const Qn3Band& b = eq.band[i];
    EqBand& to = settings.band[i];
    // A band the list never set stays flat.
    if (!b.active) {
      to = EqBand{0, to.frequency, 0, to.q};
      continue;
    }
    if (b.type == 0) {
      to.type = 1;  // bell
    } else if (b.type == 1) {
      to.type = 2;  // low shelf
    } else if (b.type == 2) {
      to.type = 3;  // high shelf
    } else {
      LogMessage("Error unknown qn3 eq band type %f", b.type);
    }
    // Clamped before the cast, because converting a double outside the integer's range is
    // undefined; NaN and infinities become 0.
    auto whole = [](double v, double most) { return std::isfinite(v) ? int32_t(std::clamp(v, -most, most)) : 0; };
    to.frequency = whole(b.frequency, 1e6);
    to.gain = RoundToTenths(std::isfinite(b.gain) ? std::clamp(b.gain, -1000.0, 1000.0) : 0.0);
    // Stored in thousandths, so 1.5 becomes 1500.
    to.q = whole(b.q * 1000.0, 1e9);
  }
  return settings;
}

void QN3BisonReader::AddEdit(const Qn3EditRecord& edit) {
  // The source starts at the edit's sync, wrapped into the day.
  const int64_t day = DayLength();
  // The remainder keeps the sign of the sync: -100 stays -100 and needs one day added to fall
  // within the day.
  int64_t sourceIn = Samples(edit.sync) % day;
  if (sourceIn < 0) sourceIn += day;
  if (!edit.eq.enabled) {
    PlaceEdit(edit, sourceIn, nullptr);
    return;
  }
  const EqSettings eq = MakeEq(edit.eq);
  PlaceEdit(edit, sourceIn, &eq);
}
