/*
 * Reports a movie's length, rate and sound streams, and extracts its sound into a media file of
 * its own. DSGetMovieInfo only reads the movie. DSGetAudioFromVideo derives the sound's identity
 * from the movie's with NextMediaGuid, so a later import can find the earlier extraction, and
 * otherwise streams samples from ReadMovieSound into an audio sink. The callbacks it passes share
 * local state by reference, which decides afterwards how the sink is closed.
 */
#include "formats/foreign/DSHelperFunctions.h"

#include <cmath>
#include <string>

#include "base/Log.h"
#include "formats/foreign/MovieReader.h"
#include "formats/foreign/MovieSound.h"
#include "media/audio/VDatasink.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VContext.h"
#include "media/store/VMedia.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

// How many identities after the movie's are tried for its sound.
constexpr int kIdentityTries = 64;

}  // namespace

// Adds one to the identity as a 128-bit number. When the low half is all ones it becomes 0 and
// carries, so (5, 0xFFFFFFFFFFFFFFFF) is followed by (6, 0).
MediaGuid NextMediaGuid(const MediaGuid& guid) {
  const uint64_t second = guid.GetSecond() + 1;
  const uint64_t first = guid.GetFirst() + (second == 0 ? 1 : 0);
  return MediaGuid(first, second);
}

bool DSGetMovieInfo(const char16_t* path, SAMPLE64& length, double& frameRate, FRAME& frames, int32_t& audioStreams) {
  // The results are cleared first, so a movie that cannot be opened leaves zeros, and one without
  // video returns true with just the stream count set.
  length = SAMPLE64(int64_t(0));
  frameRate = 0;
  frames = FRAME(0);
  audioStreams = 0;
  MovieReader reader;
  const std::string native = plat::ToNativePath(plat::WideView(path));
  if (!reader.Open(native)) {
    LogMessage("DSGetMovieInfo: %s", reader.LastError().c_str());
    UserWarning(u"Failed to get movies info");
    return false;
  }
  audioStreams = int32_t(reader.SoundStreams().size());
  if (!reader.HasVideo()) return true;
  // An unknown rate counts as 25 frames per second, which then also decides the frame count.
  frameRate = reader.IsRateKnown() ? reader.Rate() : 25.0;
  const double seconds = reader.DurationSeconds();
  const int32_t numerator = CurrentTimeDomain().GetSampleRateNumerator();
  const int32_t denominator = CurrentTimeDomain().GetSampleRateDenominator();
  const double rate = denominator != 0 ? double(numerator) / denominator : 0.0;
  // Rounded to the nearest: 60 frames at 29.97 last 2.002 s, whose product with the
  // rate falls just under 60.
  const int64_t samples = std::llround(seconds * rate);
  const int64_t count = std::llround(seconds * frameRate);
  if (samples > int64_t(length.GetSamples())) length = SAMPLE64(samples);
  if (count > frames.GetValue()) frames = FRAME(int32_t(count));
  return true;
}

// Returns a null identity on failure. After a cancel it returns the identity that was chosen,
// although the sound was aborted, so callers have to look at `cancelled` before using the result.
MediaGuid DSGetAudioFromVideo(const char16_t* path, DataSourceManager& manager, bool* cancelled) {
  if (cancelled != nullptr) *cancelled = false;
  MediaFileIdentity identity;
  const Ptr<VMedia> movie = manager.GetMediaForFile(path, identity, nullptr, 1, true);
  if (!movie || !movie->IsOnline() || movie->GetMediaType() != 1 || movie->GetGuid().IsNull()) return MediaGuid();

  const std::string native = plat::ToNativePath(plat::WideView(path));
  MovieReader reader;
  if (!reader.Open(native) || reader.SoundStreams().empty()) return MediaGuid();
  int channels = 0;
  // Channels of all sound streams are added up, while the expected length uses the rate of the
  // first stream.
  for (const MovieSoundStream& s : reader.SoundStreams()) channels += s.channels;
  const int rate = reader.SoundStreams()[0].rate;
  const double expected = reader.DurationSeconds() * rate;

  // The identity after the movie's, unless other media hold it. The media folders are
  // searched too, not only the media in memory: a file that holds the identity would
  // otherwise be written over by the new sound.
  MediaGuid audio = movie->GetGuid();
  bool found = false;
  for (int i = 0; i < kIdentityTries && !found; ++i) {
    // Each try goes on from the last one, and the first free identity ends the search.
    audio = NextMediaGuid(audio);
    const Ptr<VMedia> existing = manager.GetMediaFromGuid(audio, nullptr, true);
    if (!existing) {
      found = true;
      break;
    }
    // Sound extracted before: the same channels and about the movie's length.
    if (existing->IsAudio() && existing->GetNumChannels() == channels &&
        std::fabs(double(existing->GetDuration().GetSamples()) - expected) <= rate) {
      return audio;
    }
    LogMessageW(u"DSGetAudioFromVideo: %s is taken by other media", audio.ToString());
  }
  if (!found) return MediaGuid();

  const Ptr<VDatasink> sink = manager.GetAudioDataSink(0, Ptr<VContext>(), 0);
  if (!sink) return MediaGuid();
  Ptr<VProgressDisplay> progress;
  CreateProgressDisplay(progress, false);
  if (progress) {
    // Counted in bytes, two for each 16-bit sample: 10 s of stereo at 48000 Hz make 1,920,000. The
    // position set in `write` must use the same unit.
    progress->SetProgressRange(int64_t(expected) * 2 * channels);
    progress->SetProgressText(u"Importing Audio");
  }
  bool opened = false;
  int64_t done = 0;
  bool userCancelled = false;
  MovieSoundOptions options;
  const auto onFormat = [&](const MovieSoundFormat& format) {
    // `opened` records whether the sink took the format, because only an opened sink is aborted
    // and closed on failure.
    opened = sink->Open(format.channels, uint32_t(format.rate), 2, &audio, 1, false, 0, nullptr);
    return opened;
  };
  const auto write = [&](const int16_t* samples, int64_t frames) {
    if (!sink->WriteInterleavedSamples(samples, frames, 20000)) return false;
    done += frames;
    if (progress) {
      progress->SetProgressPosition(done * 2 * channels);
      if (progress->IsCancelRequested() && UserYesNo(u"Cancel import ?")) {
        // Marks the stop as the user's choice, since returning false alone would look like a write
        // error.
        userCancelled = true;
        return false;
      }
    }
    return true;
  };
  std::string error;
  const bool ok = ReadMovieSound(native, options, onFormat, write, error);
  // Reached by errors and by a cancel alike; userCancelled tells them apart for the caller.
  if (!ok && opened) {
    // Nothing half-written stays: the partial file goes.
    LogMessage("Delete: %s (%s)", native.c_str(), error.c_str());
    sink->Abort();
    sink->Close(nullptr, nullptr);
    if (cancelled != nullptr) *cancelled = userCancelled;
    return userCancelled ? audio : MediaGuid();
  }
  if (!ok) {
    LogMessage("Could not read audio from %s: %s", native.c_str(), error.c_str());
    return MediaGuid();
  }
  LogMessage("DSGetAudioFromVideo: finished");
  sink->Close(nullptr, nullptr);
  return audio;
}
