// The capture devices of the system, as the capture engine sees them: video input
// devices and audio input devices, each listed by its friendly name and bound by its
// position in the list.
//
// A video device offers its formats (the stream capabilities it can be set to, and
// the media types its capture pin lists), may have an analogue video decoder with the
// standards it accepts, may have analogue inputs behind one or more crossbars (inputs
// with their connector types and related audio pins; a crossbar may refuse a route),
// may count the frames it dropped, and may feed the deck's timecode with each field.
// An audio device offers its input pins (each with a mixer: enable and level) and its
// formats.
//
// Devices come from three places. Simulated devices are described by a small text
// (below) and replay a media file through libavformat on the clock the caller gives;
// while any are installed only they are listed. Otherwise the V4L2 devices
// ("/dev/video*"; their inputs become the inputs of one crossbar, switched by
// VIDIOC_S_INPUT) and the ALSA capture devices are listed.
//
// A bound device is the caller's; streaming runs on the device's own thread, or, for a
// simulated device made without one, on the thread that calls PumpSimulatedCaptureDevices.
// The receivers are called on that thread and must not call back into the device.
//
// The description of simulated devices, one statement a line ('#' begins a comment;
// a text with spaces is written in double quotes):
//
//   video NAME                    a video device (the statements below belong to it)
//     file PATH                   the media file it replays (relative to the description)
//     format SUBTYPE W H BITS FPS a stream capability, also listed as a media type
//                                 (SUBTYPE: UYVY, RGB24 or RGB555 are captured; others are
//                                 only listed)
//     type SUBTYPE W H BITS FPS   a media type only
//     no-stream-config            the device cannot be set to a format
//     standards NAME...           the analogue decoder and the standards it accepts
//                                 (NTSC_M ... PAL_N_COMBO)
//     timecode HH:MM:SS:FF        a timecode feed starting there, one value a frame,
//                                 entered for the even field and for the odd one
//     late MS [from FRAME]        frames from FRAME on (1 when not given) come MS late
//     drop FRAME...               frames lost by the device (counted as dropped)
//     dropped-counter             the device counts dropped frames itself
//     crossbar NAME               a crossbar in front of the device; then:
//       in TYPE [RELATED]         an input (connector type, related pin or -1)
//       out TYPE [RELATED]        an output
//       refuse OUT IN             the crossbar cannot route input IN to output OUT
//       link IN CROSSBAR OUT      input IN is fed by output OUT of an earlier crossbar
//       feeds OUT                 output OUT feeds the device's analogue video input
//   audio NAME                    an audio device; then:
//     file PATH                   the media file whose sound it captures
//     pins NAME...                its input pins
//     format CHANNELS RATE BITS   a capability (also listed as a media type)
//     no-stream-config
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

/// Nanoseconds on a monotonic clock the caller chooses (null: the steady clock).
using CaptureDeviceClock = std::function<int64_t()>;

struct CaptureVideoCapability {
  uint32_t subtype = 0;  ///< four-character code; "RGB3" RGB24, "RGB5" RGB555, "RGB4" RGB32
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitCount = 0;
  double frameRate = 0;
  bool operator==(const CaptureVideoCapability&) const = default;
};

struct CaptureAudioCapability {
  int32_t channels = 0;
  int32_t rate = 0;
  int32_t bits = 0;
  bool operator==(const CaptureAudioCapability&) const = default;
};

/// The bits of the analogue video standards, in the order a decoder is asked.
constexpr uint32_t kAnalogStandards[19] = {0x1,    0x2,    0x4,    0x10,    0x20,    0x80,    0x100,
                                           0x200,  0x400,  0x800,  0x1000,  0x2000,  0x4000,  0x8000,
                                           0x10000, 0x20000, 0x40000, 0x80000, 0x100000};
constexpr const char* kAnalogStandardNames[19] = {
    "NTSC_M",  "NTSC_M_J", "NTSC_433", "PAL_B",   "PAL_D",   "PAL_H",   "PAL_I",   "PAL_M",   "PAL_N",      "PAL_60",
    "SECAM_B", "SECAM_D",  "SECAM_G",  "SECAM_H", "SECAM_K", "SECAM_K1", "SECAM_L", "SECAM_L1", "PAL_N_COMBO"};

class CaptureCrossbar;

/// What is connected to an input pin.
struct CaptureCrossbarLink {
  enum Kind {
    kUnconnected,  ///< nothing: the pin is a physical connector
    kCrossbar,     ///< an output of a crossbar
    kOtherFilter,  ///< an output of something that is no crossbar
    kUnreadable,   ///< an output whose owner cannot be told
  };
  Kind kind = kUnconnected;
  CaptureCrossbar* crossbar = nullptr;
  int32_t output = -1;
};

/// A crossbar: inputs routed to outputs. Pins are numbered from 0 on each side.
class CaptureCrossbar {
 public:
  virtual ~CaptureCrossbar() = default;
  virtual std::string Name() const = 0;
  virtual int32_t InputCount() const = 0;
  virtual int32_t OutputCount() const = 0;
  /// The related pin (-1 none) and the connector type of pin `index`; false when there
  /// is no such pin.
  virtual bool PinInfo(bool input, int32_t index, int32_t& related, int32_t& type) const = 0;
  virtual bool CanRoute(int32_t output, int32_t input) const = 0;
  /// Routes `input` to `output`; false when refused.
  virtual bool Route(int32_t output, int32_t input) = 0;
  /// The input routed to `output`; -1 none.
  virtual int32_t RoutedTo(int32_t output) const = 0;
  virtual CaptureCrossbarLink Upstream(int32_t input) const = 0;
};

/// One delivered sample: a video frame or a block of interleaved PCM sound.
struct CaptureDeviceSample {
  uint8_t* data = nullptr;
  int32_t length = 0;
  int64_t streamStart = 0;  ///< 100-ns units since the device was started
  int64_t streamStop = 0;
  int64_t mediaStart = 0;   ///< frame number, or the number of the first sample frame
};

using CaptureSampleReceiver = std::function<void(const CaptureDeviceSample& sample)>;
/// A timecode read with a field: the four bytes (hours, minutes, seconds, frames in
/// memory order), whether the field is even, and when it was seen (ns on the device's
/// clock).
using CaptureTimecodeFeed = std::function<void(uint32_t timecode, bool even, int64_t seenNs)>;

class VideoCaptureDevice {
 public:
  virtual ~VideoCaptureDevice() = default;
  virtual std::u16string FriendlyName() const = 0;
  /// The formats the device can be set to; empty without a stream configuration.
  virtual bool HasStreamConfig() const = 0;
  virtual std::vector<CaptureVideoCapability> Capabilities() const = 0;
  /// The media types the capture pin lists.
  virtual std::vector<CaptureVideoCapability> MediaTypes() const = 0;
  /// Sets the capture format to one of the capabilities; false when refused.
  virtual bool SetFormat(const CaptureVideoCapability& format) = 0;
  virtual CaptureVideoCapability Format() const = 0;
  /// Whether the device can stream `format` (its subtype and bit count at that size and
  /// rate); when it can, that is the format it streams in from then on.
  virtual bool AcceptFormat(const CaptureVideoCapability& format) = 0;
  virtual bool HasAnalogDecoder() const = 0;
  /// Sets an analogue standard (one bit); false when the decoder refuses it.
  virtual bool SetStandard(uint32_t standard) = 0;
  virtual uint32_t Standard() const = 0;
  /// Whether the device has an analogue video input, and what feeds it.
  virtual bool HasAnalogVideoInput() const = 0;
  virtual CaptureCrossbarLink AnalogVideoInput() const = 0;
  virtual bool HasDroppedFrameCounter() const = 0;
  virtual int64_t FramesDropped() const = 0;
  virtual int64_t FramesNotDropped() const = 0;
  /// The device's latency in seconds; negative when it does not tell.
  virtual double Latency() const { return -1; }
  /// The deck's timecode, when the device reads one (null: none is fed).
  virtual void SetTimecodeFeed(CaptureTimecodeFeed feed) = 0;
  virtual bool HasTimecodeFeed() const = 0;

  /// Prepares streaming in the chosen format on `clock`; false with `error`.
  virtual bool Open(CaptureDeviceClock clock, std::string& error) = 0;
  virtual bool IsOpen() const = 0;
  virtual void Close() = 0;
  virtual void SetReceiver(CaptureSampleReceiver receiver) = 0;
  /// Starts (true) or pauses (false) the stream; a paused stream goes on where it stopped.
  virtual bool Run(bool run) = 0;
  /// The stream's position in 100-ns units since it was started; 0 before.
  virtual int64_t Position() const = 0;
  /// Delivers what is due; false once nothing more will come. For simulated devices
  /// made without a thread of their own.
  virtual bool Pump() { return false; }
};

class AudioCaptureDevice {
 public:
  virtual ~AudioCaptureDevice() = default;
  virtual std::u16string FriendlyName() const = 0;
  virtual std::vector<std::u16string> InputPins() const = 0;
  virtual bool HasStreamConfig() const = 0;
  virtual std::vector<CaptureAudioCapability> Capabilities() const = 0;
  virtual std::vector<CaptureAudioCapability> MediaTypes() const = 0;
  virtual bool SetFormat(const CaptureAudioCapability& format) = 0;
  virtual CaptureAudioCapability Format() const = 0;
  /// The mixer of input pin `pin`: false when the pin has none.
  virtual bool HasInputMixer(int32_t pin) const = 0;
  virtual bool EnableInput(int32_t pin, bool on) = 0;
  virtual bool IsInputEnabled(int32_t pin) const = 0;
  virtual bool SetMixLevel(int32_t pin, double level) = 0;
  virtual double MixLevel(int32_t pin) const = 0;
  /// Moves the stamps of the delivered sound by `offset` (100-ns units).
  virtual void SetStreamOffset(int64_t offset) = 0;

  virtual bool Open(CaptureDeviceClock clock, std::string& error) = 0;
  virtual bool IsOpen() const = 0;
  virtual void Close() = 0;
  virtual void SetReceiver(CaptureSampleReceiver receiver) = 0;
  virtual bool Run(bool run) = 0;
  virtual bool Pump() { return false; }
};

// ---------------------------------------------------------------------------------
// The simulated devices

struct SimCrossbarPin {
  int32_t type = 0;
  int32_t related = -1;
  // Inputs only: what feeds it (the index of an earlier crossbar of the device and its
  // output), -1 for a connector.
  int32_t upstreamCrossbar = -1;
  int32_t upstreamOutput = -1;
};

struct SimCrossbarSpec {
  std::string name;
  std::vector<SimCrossbarPin> inputs;
  std::vector<SimCrossbarPin> outputs;
  std::vector<std::pair<int32_t, int32_t>> refused;  ///< (output, input)
  int32_t feeds = -1;  ///< the output that feeds the device, -1 none
};

struct SimVideoDeviceSpec {
  std::u16string name;
  std::string file;
  std::vector<CaptureVideoCapability> capabilities;
  std::vector<CaptureVideoCapability> mediaTypes;
  bool streamConfig = true;
  bool decoder = false;
  uint32_t standards = 0;
  bool timecodeFeed = false;
  uint8_t timecodeStart[4] = {};  ///< hours, minutes, seconds, frames
  int32_t lateMs = 0;
  int64_t lateFrom = 1;
  std::vector<int64_t> dropped;
  bool droppedCounter = false;
  std::vector<SimCrossbarSpec> crossbars;
};

struct SimAudioDeviceSpec {
  std::u16string name;
  std::string file;
  std::vector<std::u16string> pins;
  std::vector<CaptureAudioCapability> capabilities;
  bool streamConfig = true;
};

struct SimCaptureSpec {
  std::vector<SimVideoDeviceSpec> video;
  std::vector<SimAudioDeviceSpec> audio;
  /// Each device streams on a thread of its own (false: PumpSimulatedCaptureDevices).
  bool ownThread = true;
};

/// Reads a description; `folder` is where relative file names are taken from. False
/// with `error` ("line N: ...") on anything it does not take.
bool ParseSimCaptureSpec(const std::string& text, const std::string& folder, SimCaptureSpec& spec, std::string& error);
/// Reads the description in the file at `path` (at most 64 KiB).
bool LoadSimCaptureSpec(const std::string& path, SimCaptureSpec& spec, std::string& error);

/// Installs the simulated devices; an empty description removes them. Devices bound
/// before keep what they were made from.
void InstallSimulatedCaptureDevices(const SimCaptureSpec& spec);
bool HasSimulatedCaptureDevices();
/// Pumps every open simulated device made without a thread of its own; false when none
/// has anything more to deliver.
bool PumpSimulatedCaptureDevices();

// ---------------------------------------------------------------------------------
// The lists

/// The friendly names of the video input devices, in enumeration order.
std::vector<std::u16string> ListVideoCaptureDevices();
std::vector<std::u16string> ListAudioCaptureDevices();
/// A new object for the device at `index` of the list; null when there is none or it
/// cannot be opened.
std::unique_ptr<VideoCaptureDevice> BindVideoCaptureDevice(int32_t index);
std::unique_ptr<AudioCaptureDevice> BindAudioCaptureDevice(int32_t index);

}  // namespace plat
