// The sound of a foreign movie, decoded through libavcodec and converted by
// libswresample to 16-bit interleaved samples.
//
// Several sound streams are joined side by side into one interleaved stream (their
// channels in stream order), ending with the shortest, as the import gives them to one
// multichannel medium. With one stream and a channel count asked for, the stream is
// remixed to that count. Streams of another rate than the output's are resampled.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct MovieSoundOptions {
  /// The stream indices to read (empty: every sound stream of the file).
  std::vector<int> streams;
  /// With one stream: the channel count to convert to (0: the stream's own).
  int channels = 0;
  /// The output rate (0: the first stream's).
  int rate = 0;
  /// A raw AAC stream (ADTS) does not record its encoder's priming, which every AAC
  /// encoder puts in the first frame: with this set, that frame's decoded samples are
  /// left out, so the sound starts where the encoded sound did (as AAC decoders that
  /// know no container do). Containers that record the priming (an MP4 file's edit
  /// list) are trimmed by the decoder whatever this says.
  bool dropRawAacPriming = false;
};

/// Receives a block of interleaved frames; false stops the reading (cancelled).
using MovieSoundSink = std::function<bool(const int16_t* samples, int64_t frames)>;

/// What ReadMovieSound found before the first block: channels and rate of the output.
struct MovieSoundFormat {
  int channels = 0;
  int rate = 0;
  double seconds = 0.0;  // the file's duration, for progress displays
};

/// Decodes the sound of the movie at the native `path`. `onFormat` (may be empty) is
/// called once before the first block. False with `error` on a failure or a cancel
/// ("cancelled").
bool ReadMovieSound(const std::string& path, const MovieSoundOptions& options,
                    const std::function<bool(const MovieSoundFormat&)>& onFormat, const MovieSoundSink& sink,
                    std::string& error);

/// Writes the sound as a 16-bit WAV file at the program path `target`. The file is
/// written in the program's temporary folder and put in place when complete, so a
/// failure leaves whatever was at `target` untouched. `progress` (may be empty) gets
/// the fraction done and may answer false to cancel.
bool WriteMovieSoundWav(const std::string& path, const std::u16string& target, const MovieSoundOptions& options,
                        std::string& error, const std::function<bool(double)>& progress = {});
