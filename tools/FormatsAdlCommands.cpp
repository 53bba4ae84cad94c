// orvix-tool formats adl and formats tokens: what the AES31 decision-list reader makes
// of a timecode, and the tokens its scanner finds in a file; and the seam that prints
// each call a reader makes (formats import --calls for readers of files).
//
//   formats adl timecode TEXT [--rate N/D]   samples, rate, frame rate and drop flag of
//                                            a list's timecode (at N/D when given)
//   formats tokens --format adl FILE         each token with its line and text
//
// Exit status: 0 done; 1 when the text or file does not read; 2 for a usage error.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>

#include "formats/adl/AdlParse.h"
#include "formats/adl/AdlTimecode.h"
#include "formats/adl/StringAllocator.h"
#include "media/audio/ClipEq.h"
#include "platform/WinText.h"
#include "tools/FormatsImport.h"
#include "tools/ToolCommand.h"

namespace {

// A null pointer becomes "-", so the %s conversions below never receive null, while an empty
// string stays empty and can be told apart from it.
std::string N(const char16_t* text) { return text == nullptr ? std::string("-") : plat::Utf16ToUtf8(text); }

int64_t S(const SAMPLE64& time) { return time.IsUndefined() ? -1 : std::llround(time.GetSamples()); }
// Lengths arrive in PTU and go through SAMPLE64, so that they print in the same unit as the
// positions from S.
int64_t L(int64_t ptu) { return std::llround(SAMPLE64(PTU(ptu)).GetSamples()); }

// A null GUID prints as "0", which keeps it apart from the "-" that AddDissolve prints when no
// source GUID was passed.
std::string G(const MediaGuid& guid) { return guid.IsNull() ? std::string("0") : N(guid.ToString()); }

// The text starts with a space so that it can be appended to a line as it is; without a fade
// nothing is added, not even the key. A 480-sample fade at level 0 with curve 1 under the key
// "fadein" gives " fadein=480@0/1".
std::string Fade(const char* key, const FadeRecord* fade) {
  if (fade == nullptr) return "";
  char text[96];
  std::snprintf(text, sizeof text, " %s=%" PRId64 "@%d/%d", key, S(fade->length), fade->level, fade->curve);
  return text;
}

// Builds the clip description shared by AddClip and AddStereoClip. The leading fields go through a
// fixed buffer, which snprintf cuts rather than overruns; the name can be any length, so it is
// appended to the string instead.
std::string Clip(const PushClip& c) {
  char text[256];
  std::snprintf(text, sizeof text, "%d %d %" PRId64 " %" PRId64 " %s channel=%d in=%" PRId64, c.mediaType, c.track,
                S(c.position), L(c.lengthPtu), G(c.guid).c_str(), c.channel, S(c.sourceIn));
  std::string line = text;
  line += " name=\"" + plat::Utf16ToUtf8(c.name) + "\"";
  // The pointer tells whether a gain was given, so a gain of zero is still printed and only an
  // absent one is left out.
  if (c.gain != nullptr) line += " gain=" + std::to_string(*c.gain);
  if (c.eq != nullptr) {
    // eq=TRIM followed by each band as TYPE/FREQUENCY/GAIN/Q.
    line += " eq=" + std::to_string(c.eq->trim);
    // The loop stops at kMaxBands even if bandCount claims more, so a bad count cannot lead it
    // past that limit.
    for (int32_t b = 0; b < c.eq->bandCount && b < EqSettings::kMaxBands; ++b) {
      const EqBand& band = c.eq->band[b];
      line += "," + std::to_string(band.type) + "/" + std::to_string(band.frequency) + "/" + std::to_string(band.gain) +
              "/" + std::to_string(band.q);
    }
  }
  return line + Fade("fadein", c.fadeIn) + Fade("fadeout", c.fadeOut);
}

}  // namespace

// The call is forwarded first because its result belongs on the printed line. The result goes back
// unchanged, so a reader gets the same answers as it would from m_to directly. If m_to throws, no
// line is printed for the call.
Ptr<VClip> PrintingSeam::AddClip(const PushClip& clip) {
  Ptr<VClip> made = m_to.AddClip(clip);
  std::printf("call AddClip %s -> %s\n", Clip(clip).c_str(), made ? "clip" : "null");
  return made;
}

// The description covers the first GUID and channel; the second pair follows it as a bare GUID and
// channel2.
Ptr<VClip> PrintingSeam::AddStereoClip(const PushClip& clip, const MediaGuid& second, int16_t secondChannel) {
  Ptr<VClip> made = m_to.AddStereoClip(clip, second, secondChannel);
  std::printf("call AddStereoClip %s %s channel2=%d -> %s\n", Clip(clip).c_str(), G(second).c_str(), secondChannel,
              made ? "clip" : "null");
  return made;
}

bool PrintingSeam::AddDissolve(int32_t mediaType, int32_t track, const SAMPLE64& start, int64_t lengthPtu,
                               const MediaGuid* source, int64_t sourceOffset, int32_t kind) {
  // m_to receives the length and offset in their original units; only the printed copies are
  // converted to samples. The line also puts kind ahead of the source, unlike the parameter order.
  const bool ok = m_to.AddDissolve(mediaType, track, start, lengthPtu, source, sourceOffset, kind);
  std::printf("call AddDissolve %d %d %" PRId64 " %" PRId64 " %d source=%s offset=%" PRId64 " -> %s\n", mediaType,
              track, S(start), L(lengthPtu), kind, source != nullptr ? G(*source).c_str() : "-", L(sourceOffset),
              ok ? "true" : "false");
  return ok;
}

void PrintingSeam::AddSilence(int32_t mediaType, int32_t track, const SAMPLE64& start, int64_t lengthPtu) {
  m_to.AddSilence(mediaType, track, start, lengthPtu);
  std::printf("call AddSilence %d %d %" PRId64 " %" PRId64 "\n", mediaType, track, S(start), L(lengthPtu));
}

void PrintingSeam::NewProject(const char16_t* path, int32_t video, int32_t audio, const char16_t* notes) {
  m_to.NewProject(path, video, audio, notes);
  std::printf("call NewProject \"%s\" %d %d %s\n", N(path).c_str(), video, audio, N(notes).c_str());
}

bool PrintingSeam::SetSampleRate(SeamRate rate) {
  const bool ok = m_to.SetSampleRate(rate);
  std::printf("call SetSampleRate %d/%d -> %s\n", rate.numerator, rate.denominator, ok ? "true" : "false");
  return ok;
}

bool PrintingSeam::SetFrameRate(const FrameRate& rate) {
  const bool ok = m_to.SetFrameRate(rate);
  // The drop-frame flag shows as a suffix, so a 30000/1001 drop-frame rate prints as "30000/1001
  // df".
  std::printf("call SetFrameRate %d/%d%s -> %s\n", rate.GetNumerator(), rate.GetDenominator(),
              rate.IsDropFrame() ? " df" : "", ok ? "true" : "false");
  return ok;
}

bool PrintingSeam::SetProjectNotes(const char16_t* notes) {
  const bool ok = m_to.SetProjectNotes(notes);
  std::printf("call SetProjectNotes \"%s\" -> %s\n", N(notes).c_str(), ok ? "true" : "false");
  return ok;
}

// The safe flag and the gain are passed on but not printed, so two calls that differ only in these
// give the same line.
bool PrintingSeam::AddTrack(int32_t type, const char16_t* name, int32_t number, bool safe, int32_t gain) {
  const bool ok = m_to.AddTrack(type, name, number, safe, gain);
  std::printf("call AddTrack %d \"%s\" %d -> %s\n", type, N(name).c_str(), number, ok ? "true" : "false");
  return ok;
}

// Only the path as the reader gave it is printed; the resolved path is forwarded without appearing
// in the output.
MediaGuid PrintingSeam::GetMediaGuidForFile(const char16_t* path, const char16_t* resolved) {
  const MediaGuid guid = m_to.GetMediaGuidForFile(path, resolved);
  std::printf("call GetMediaGuidForFile \"%s\" -> %s\n", N(path).c_str(), G(guid).c_str());
  return guid;
}

bool PrintingSeam::AddAudioMedia(const MediaGuid& guid, const SoundFileInfo* description) {
  const bool ok = m_to.AddAudioMedia(guid, description);
  std::printf("call AddAudioMedia %s -> %s\n", G(guid).c_str(), ok ? "true" : "false");
  return ok;
}

void PrintingSeam::AddLocator(const SAMPLE64& time, int32_t kind, int32_t number, const char16_t* name) {
  m_to.AddLocator(time, kind, number, name);
  std::printf("call AddLocator %" PRId64 " %d %d \"%s\"\n", S(time), kind, number, N(name).c_str());
}

void PrintingSeam::SetSourceFormat(const char* format) {
  m_to.SetSourceFormat(format);
  // The format is a narrow string, so N does not fit and null is handled here.
  std::printf("call SetSourceFormat %s\n", format != nullptr ? format : "-");
}

void PrintingSeam::EndOfImport() {
  // Printed before forwarding, unlike the other calls, so this line comes ahead of anything m_to
  // prints while it finishes the import.
  std::printf("call EndOfImport\n");
  m_to.EndOfImport();
}

int RunFormatsAdl(const std::vector<std::string>& args) {
  // The export and write subcommands are split off before ToolArgs::Parse and get the raw
  // arguments after their own name, so their options are not parsed here.
  if (!args.empty() && args[0] == "export") return RunFormatsAdlExport(std::vector<std::string>(args.begin() + 1, args.end()));
  if (!args.empty() && args[0] == "write") return RunFormatsAdlWrite(std::vector<std::string>(args.begin() + 1, args.end()));
  const ToolArgs a = ToolArgs::Parse(args);
  if (a.positional.size() != 2 || a.positional[0] != "timecode") return ToolUsage("formats");
  // Zero for both means that no rate was given. An explicit rate must have two positive parts, so
  // it cannot be mistaken for that: "25/1" passes, while "25" or "0/1" is a usage error.
  int32_t numerator = 0, denominator = 0;
  if (a.Has("rate")) {
    const std::string rate = a.Get("rate");
    if (std::sscanf(rate.c_str(), "%d/%d", &numerator, &denominator) != 2 || numerator <= 0 || denominator <= 0) {
      return ToolUsage("formats");
    }
  }
  AdlTimecode time;
  std::string error;
  if (!ParseAdlTimecode(a.positional[1], numerator, denominator, time, error)) {
    std::fprintf(stderr, "formats: %s\n", error.c_str());
    return 1;
  }
  std::printf("samples %" PRId64 "\nrate %d/%d\nframe-rate %.2f\ndrop %d\n", time.samples, time.rateNumerator,
              time.rateDenominator, time.frameRate, time.dropFrame ? 1 : 0);
  return 0;
}

int RunFormatsTokens(const std::vector<std::string>& args) {
  const ToolArgs a = ToolArgs::Parse(args);
  if (a.positional.size() != 1 || a.Get("format") != "adl") return ToolUsage("formats");
  // The owner closes the file on each way out, exceptions included, and does not call fclose on
  // null. Binary mode hands the scanner the bytes as stored, without newline translation.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(a.positional[0].c_str(), "rb"), &std::fclose);
  if (!file) {
    std::fprintf(stderr, "formats: cannot read %s\n", a.positional[0].c_str());
    return 1;
  }
  // Declared before the scanner that is given a reference to it, so the pool outlives the scanner.
  StringAllocator pool(StringAllocator::kAes31Capacity);
  try {
    AdlParse scan(file.get(), pool, nullptr);
    for (;;) {
      AdlToken value;
      const int token = scan.Next(value);
      // Token 0 ends the scan and is not printed itself.
      if (token == 0) break;
      std::printf("%d %s \"%s\"\n", scan.line, AdlParse::TokenName(token), value.text);
      // The reset must come after the print, since the token's text may lie in the pool. Doing it
      // every turn keeps strings from piling up over a long file.
      pool.Reset();
    }
  } catch (const std::exception& e) {
    // Tokens found before the failure have already been printed, so a failing file can still leave
    // partial output alongside exit status 1.
    std::fprintf(stderr, "formats: %s\n", e.what());
    return 1;
  }
  return 0;
}
