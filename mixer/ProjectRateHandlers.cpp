/*
 * Builds the lists of frame and sample rates and carries a chosen code into the project.
 * BuildRateList fills a list and, when the handler has a studio model, sets the parameter's range
 * and starting value from it. RateText looks up display texts for both classes. ActuateChange
 * first changes the edit engine or time domain and, only if that succeeds, stops the audio engine
 * and reports the new rate.
 */
#include "mixer/ProjectRateHandlers.h"

#include <algorithm>

#include "base/Log.h"
#include "mixer/StudioIds.h"
#include "platform/WinFormat.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/EditEngine.h"

namespace {

struct FrameRateRow {
  uint32_t flag;
  const char16_t* text;
  FRC code;
};

// The order here is the order of the list's entries. BuildRateList keeps a row when its flag is
// among the requested bits, so asking for the standard rates alone yields the first seven.
constexpr FrameRateRow kFrameRateRows[] = {
    {CProjectFrameRates::kStandardRates, u"23.98 fps", kFrc2398},
    {CProjectFrameRates::kStandardRates, u"24 fps", kFrc24},
    {CProjectFrameRates::kStandardRates, u"25 fps", kFrc25},
    {CProjectFrameRates::kStandardRates, u"29.97 fps drop", kFrc2997DF},
    {CProjectFrameRates::kStandardRates, u"29.97 fps non-drop", kFrc2997ND},
    {CProjectFrameRates::kStandardRates, u"30 fps drop", kFrc30DF},
    {CProjectFrameRates::kStandardRates, u"30 fps non-drop", kFrc30ND},
    {CProjectFrameRates::kHighDefinitionRates, u"50 fps", kFrc50},
    {CProjectFrameRates::kHighDefinitionRates, u"59.94 fps", kFrc5994ND},
    {CProjectFrameRates::kHighDefinitionRates, u"60 fps", kFrc60ND},
};

// The text of a value by the rules both handlers share; false when the caller's list
// has the value and should write its entry.
char16_t* RateText(const ProjectRateList& list, int32_t parameter, int32_t own, int32_t value, char16_t* text,
                   const char* handler, const char16_t* unknown) {
  // Each handler passes its own parameter id as `own`; another id is logged and gets a fixed text,
  // not a rate name.
  if (parameter != own) {
    LogMessage("%s::ParameterToText - Invalid parameter id %d", handler, parameter);
    plat::FormatW(text, IntParameterHandler::kTextUnits, u"%s", u"Invalid parameter");
    return text;
  }
  if (value > list.Room()) {
    LogMessage("%s::ParameterToText - Value to high %d", handler, value);
    plat::FormatW(text, IntParameterHandler::kTextUnits, u"%s", u"Value to high");
    return text;
  }
  const char16_t* name = list.TextOf(value);
  // A code without an entry, such as one from a group of rates that was not built, gets the
  // caller's `unknown` text.
  plat::FormatW(text, IntParameterHandler::kTextUnits, u"%s", name != nullptr ? name : unknown);
  return text;
}

}  // namespace

// The list ---------------------------------------------------------------------------

int32_t ProjectRateList::FindEntry(int32_t code) const {
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].code == code) return int32_t(i);
  }
  return -1;
}

const char16_t* ProjectRateList::TextOf(int32_t code) const {
  const int32_t at = FindEntry(code);
  // The pointer refers to the entry's own string, so it must not be kept across a Clear or Append.
  return at < 0 ? nullptr : m_entries[std::size_t(at)].text.c_str();
}

int32_t ProjectRateList::LowestCode() const {
  int32_t lowest = 0;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    // The first entry replaces the initial 0, otherwise a list whose codes are all above 0 would
    // report 0. An empty list does give 0.
    if (i == 0 || m_entries[i].code < lowest) lowest = m_entries[i].code;
  }
  return lowest;
}

int32_t ProjectRateList::HighestCode() const {
  int32_t highest = 0;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    // Compares codes, not positions: with all ten frame rates the result is 11, although the last
    // position is 9.
    if (i == 0 || m_entries[i].code > highest) highest = m_entries[i].code;
  }
  return highest;
}

void ProjectRateList::Append(const char16_t* text, int32_t code) {
  // The room is a count kept beside the vector, not its capacity. The 21st entry raises it from 20
  // to 1020, and Clear does not lower it again.
  if (int32_t(m_entries.size()) >= m_room) m_room += kGrowth;
  m_entries.push_back(RateListEntry{text, code});
}

// Frame rates --------------------------------------------------------------------------

CProjectFrameRates::~CProjectFrameRates() = default;

uint32_t CProjectFrameRates::ProgramRateFlags() {
  return ConfigCommandLineHas(u"-SD") ? kStandardRates : kAllRates;
}

bool CProjectFrameRates::BuildRateList(uint32_t flags) {
  // Emptying the list first lets a second call with other flags replace the entries instead of
  // adding to them.
  Clear();
  for (const FrameRateRow& row : kFrameRateRows) {
    if ((flags & row.flag) != 0) Append(row.text, row.code);
  }
  // A list of a dialog's own stands for no value.
  if (GetStudioModel() == nullptr) return true;
  // The range runs over the codes, which the high rates leave behind their positions.
  UpdateParameterProperty(studio::FRAME_RATE, 3, LowestCode());
  // Properties 3 and 4 are the lower and upper bound of the value. They are set before the
  // starting value is written.
  UpdateParameterProperty(studio::FRAME_RATE, 4, HighestCode());
  UpdateParameterValue(studio::MT_TCS, 0, studio::FRAME_RATE, kFrc25);
  return true;
}

char16_t* CProjectFrameRates::ParameterToText(int32_t parameter, int32_t value, char16_t* text) {
  return RateText(*this, parameter, studio::FRAME_RATE, value, text, "CProjectFrameRates", u"Unknown frame rate");
}

bool CProjectFrameRates::ValidateChange(int32_t, int32_t, int32_t, int32_t) { return true; }

bool CProjectFrameRates::ActuateChange(int32_t, int32_t, int32_t parameter, int32_t value, int32_t property) {
  if (parameter != studio::FRAME_RATE) {
    LogMessage("CProjectFrameRates::ActuateChange - Invalid parameter id %d", parameter);
    return false;
  }
  // Only property 0 changes the project's rate; a change of another property, such as the range
  // bounds, is accepted without further work.
  if (property != 0) return true;
  // The engine's own change: its studio-value path would come back here.
  const bool changed = editEngine != nullptr ? editEngine->ChangeFrameRate(value)
                                             : IsValidFRC(value) && CurrentTimeDomain().SetFRC(value);
  // A refused rate returns before the audio engine is touched, so playback is not stopped for a
  // change that did not happen.
  if (!changed) return false;
  if (engine != nullptr) {
    engine->StopAll();
    // The rate is read back from the time domain after the change, so the engine gets a FrameRate
    // and not the code. StopAll comes first so that play and record have been told to stop before
    // the new rate arrives.
    engine->FrameRateChanged(CurrentTimeDomain().GetFrameRate());
  }
  return true;
}

// Sample rates --------------------------------------------------------------------------

CProjectSampleRates::~CProjectSampleRates() = default;

bool CProjectSampleRates::BuildRateList() {
  Clear();
  // The codes come from SRateToEnum, so the list uses the same numbering that EnumToSRate turns
  // back into Hz in ActuateChange.
  Append(u"44K1", SRateToEnum(44100));
  Append(u"48K", SRateToEnum(48000));
  Append(u"96K", SRateToEnum(96000));
  Append(u"192K", SRateToEnum(192000));
  // Without a studio model there is no parameter to update, and the filled list is the whole
  // result.
  if (GetStudioModel() == nullptr) return true;
  UpdateParameterProperty(studio::SAMPLE_RATE, 3, LowestCode());
  UpdateParameterProperty(studio::SAMPLE_RATE, 4, HighestCode());
  UpdateParameterValue(studio::MT_TCS, 0, studio::SAMPLE_RATE, SRateToEnum(48000));
  return true;
}

char16_t* CProjectSampleRates::ParameterToText(int32_t parameter, int32_t value, char16_t* text) {
  return RateText(*this, parameter, studio::SAMPLE_RATE, value, text, "CProjectSampleRates", u"Unknown sample rate");
}

bool CProjectSampleRates::ValidateChange(int32_t, int32_t, int32_t, int32_t value) {
  // The range test comes first, so EnumToSRate is called here with 0 to 3 only; 4 is refused
  // without a lookup.
  return value >= 0 && value <= 3 && EnumToSRate(value) > 0;
}

bool CProjectSampleRates::ActuateChange(int32_t, int32_t, int32_t parameter, int32_t value, int32_t property) {
  if (parameter != studio::SAMPLE_RATE) {
    LogMessage("CProjectSampleRates::ActuateChange - Invalid parameter id %d", parameter);
    return false;
  }
  if (property != 0) return true;
  // Turns the code into Hz, which the calls below expect: 2 becomes 96000. A code outside 0 to 3
  // becomes 0 and is refused on the next line, whether or not ValidateChange ran before.
  const int32_t rate = value >= 0 && value <= 3 ? EnumToSRate(value) : 0;
  if (rate <= 0) return false;
  const bool changed = editEngine != nullptr ? editEngine->ChangeSampleRate(rate) : CurrentTimeDomain().SetSampleRate(rate);
  if (!changed) return false;
  if (engine != nullptr) {
    const TimeDomain& domain = CurrentTimeDomain();
    engine->StopAll();
    // The sample rate is passed as a numerator and denominator taken from the changed time domain,
    // not as the requested Hz value.
    engine->SampleRateChanged(domain.GetSampleRateNumerator(), domain.GetSampleRateDenominator());
  }
  return true;
}
