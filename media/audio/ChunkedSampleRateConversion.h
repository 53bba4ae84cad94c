// ChunkedSampleRateConversion: a whole recording held in memory (interleaved frames)
// converted to another rate by several polyphase streams at once, for offline work
// (file conversions, exports) that has the whole input at hand.
//
// The input is cut into chunks that begin on multiples of M input frames (the input
// rate over the gcd of the two rates): there the converter's phase is zero and output
// L x (start / M) lies exactly on the chunk's first frame. Each chunk gets its own
// MultiChannelSampleRateConvertor, fed from a whole number of M-frame steps before the
// chunk (at least the longest filter's wing) to as far past its end; the outputs that
// fall before the chunk are dropped and those after its end belong to the next chunk.
// Every kept output is thus computed from the same samples, with the same coefficients
// in the same order, as in one stream over the whole input: the result equals the
// one-stream result (Process over every block, then DrainAll) to the bit, whatever the
// number of threads. The last chunk runs to the end of the input and drains the tail
// as one stream does.
//
// The libsamplerate kind of settings is refused: its streams cannot be cut this way.
#pragma once

#include <cstdint>
#include <functional>

struct SampleRateConvertorSettings;

class ChunkedSampleRateConversion {
 public:
  struct Format {
    int channels = 1;         ///< 1 .. MultiChannelSampleRateConvertor::kMaxChannels
    uint32_t inputRate = 0;
    uint32_t outputRate = 0;
    int sampleType = 4;       ///< bytes per sample code: 1, 2, 3 or 4 (float)
  };
  struct Options {
    int threads = 0;          ///< 0: one per processor the process may run on (at most kMaxThreads)
    int64_t chunkFrames = 0;  ///< input frames per chunk, rounded up to a multiple of M; 0: chosen
  };
  enum class Outcome { kDone, kBadFormat, kCannotConvert, kStopped };
  static constexpr int kMaxThreads = 16;

  /// Receives `frames` converted frames (interleaved, in the input's sample type) that
  /// belong at output frame `at`. Called on the worker threads, concurrently, with the
  /// chunks in any order; every output frame is delivered exactly once. False stops the
  /// conversion.
  using Sink = std::function<bool(int64_t at, const void* data, int64_t frames)>;

  /// Input frames [at, at + frames) (interleaved, in the input's sample type), where the
  /// source holds them until it is called again; null stops the conversion. `room`,
  /// when not null, is where the converter takes them from with no copy: a source may
  /// read them there and return `room`, or ignore it.
  using Source = std::function<const void*(int64_t at, int64_t frames, void* room)>;

  /// Converts `frames` frames at `input` (which stays untouched). `outputFrames`
  /// receives the length of the whole result once done. kCannotConvert: the converter
  /// refuses the ratio (its filter table would be too large) or the settings; nothing
  /// was delivered. kStopped: the sink said no; what was delivered is incomplete.
  static Outcome Run(const Format& format, const void* input, int64_t frames, const Options& options,
                     const SampleRateConvertorSettings* settings, const Sink& sink, int64_t* outputFrames);

  /// Input frames [at, at + frames) of `frames` in all (interleaved, in the input's
  /// sample type): either read into `room` (which holds them) and `room` returned, or a
  /// place of the reader's own that holds them until the caller's thread calls again.
  /// Called on the worker threads, concurrently; null stops the conversion.
  using Read = std::function<const void*(int64_t at, int64_t frames, void* room)>;

  /// As Run over an input held in memory, but each worker reads its chunk's input a
  /// block at a time as it converts it (the input is never held whole): the result is
  /// Run's to the bit. kStopped also when the reader said no.
  static Outcome RunReading(const Format& format, const Read& read, int64_t frames, const Options& options,
                            const SampleRateConvertorSettings* settings, const Sink& sink, int64_t* outputFrames);

  /// Where the streaming conversion puts its next converted frames: room for at least
  /// `frames` frames (interleaved, in the input's sample type), which the sink is then
  /// handed as its data; null for a block of the conversion's own.
  using Place = std::function<void*(int64_t frames)>;

  /// Converts `frames` frames on the calling thread as one stream, taking them from
  /// `source` piece by piece as the conversion goes (the input is never held whole;
  /// each piece is at most `pieceFrames`, GetStreamPieceFrames when 0):
  /// the result is that of Run with one thread, to the bit, delivered in order. The
  /// outcomes are Run's; kStopped also when the source said no. With `place` the
  /// frames are converted straight into the caller's memory (at most
  /// GetStreamOutputFrames at a time), with no copy.
  static Outcome RunStreaming(const Format& format, const Source& source, int64_t frames,
                              const SampleRateConvertorSettings* settings, const Sink& sink, int64_t* outputFrames,
                              const Place& place = nullptr, int64_t pieceFrames = 0);

  /// The most frames RunStreaming converts at a time for `format` (0 for a format it
  /// refuses): the room `place` is asked for.
  static int64_t GetStreamOutputFrames(const Format& format, const SampleRateConvertorSettings* settings);

  /// The most frames RunStreaming asks of its source at a time when given no piece size.
  static int64_t GetStreamPieceFrames();

  /// The threads Run uses for `options` (when not given, the count of processors the
  /// process may run on).
  static int ThreadsFor(const Options& options);
};
