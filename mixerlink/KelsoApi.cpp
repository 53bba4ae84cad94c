/*
 * Turns a flat set of C functions into calls on one process-wide connection to a mixer broker.
 * KelsoConnect creates a RemoteBroker and joins its event descriptor to an epoll set; after that
 * most functions pack their arguments into a list of values and send them through Forward, which
 * picks the broker's method by slot number and maps the answer to the library's result codes.
 * Events travel the other way: KelsoDispatchEvents, on the connecting thread, lets the broker hand
 * them to the sink that holds the callbacks. Connection, sink and settings live in KelsoState
 * under one recursive lock. The timecode conversions at the end need no connection.
 */
#include "mixerlink/KelsoApi.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mixerlink/BrokerEventSink.h"
#include "mixerlink/BrokerProtocol.h"
#include "mixerlink/RemoteBroker.h"
#include "mixerlink/RemoteTimecode.h"

using namespace broker_protocol;

namespace {

// These numbers go out to C callers as they are, so changing one changes the interface. kRefused
// has two uses: the broker said no, or an argument was unusable and nothing was sent.
constexpr int32_t kDone = 0;
constexpr int32_t kRefused = 87;
constexpr int32_t kOpenRefused = 110;
constexpr int32_t kConnectFailed = 1722;
constexpr int32_t kNoBroker = 2250;
// KelsoGetProjectName passes this as the size of a buffer it cannot measure, so it is a promise
// the caller has to keep.
constexpr int32_t kProjectNameBytes = 128;

/// The library's state, one per process.
struct KelsoState {
  // Recursive because exported functions call each other with the lock held (KelsoConnect calls
  // KelsoDisconnect, KelsoClose calls KelsoUnSubscribeParameter), and because callbacks run inside
  // KelsoDispatchEvents while it holds the lock and may call the library again.
  std::recursive_mutex lock;
  // Null before the first KelsoConnect and after KelsoDisconnect. Functions answer kNoBroker by
  // testing this pointer, not `connected`.
  std::shared_ptr<RemoteBroker> broker;
  // True only after a KelsoConnect that went all the way. A failed one leaves `broker` set and
  // this false, so later calls go to that broker object instead of answering kNoBroker.
  bool connected = false;
  // Set by each KelsoConnect, and compared in KelsoDispatchEvents to keep callbacks on one thread.
  std::thread::id connectingThread;
  BrokerEventSink sink;
  KelsoMessageCallback messageCallback = nullptr;
  bool messageRegistered = false;
  // Read when KelsoConnect calls Init, so a change made while connected counts from the next
  // connection on.
  std::string tokenFile;
  KelsoWarningCallback warningCallback = nullptr;
  /// The descriptor the caller's loop watches: one for as long as the library is
  /// loaded, holding the events of whichever connection is current, so a loop that
  /// watches it once follows every later connection too.
  int eventSet = -1;

  // Closing the epoll descriptor also drops whatever is still registered in it, so no separate
  // detach is needed here.
  ~KelsoState() {
    if (eventSet >= 0) ::close(eventSet);
  }
};

// The function-local static is built on first use, and the language makes that first use safe when
// several threads arrive together.
KelsoState& State() {
  static KelsoState state;
  return state;
}

// Creates the epoll set on first demand, from KelsoGetEventFd or from a connection, whichever
// comes first. A failed creation leaves -1, so the next call tries again. Callers hold the lock,
// otherwise two threads could each create a set.
int EventSet(KelsoState& s) {
  if (s.eventSet < 0) s.eventSet = ::epoll_create1(EPOLL_CLOEXEC);
  return s.eventSet;
}

/// The current connection's events join the watched descriptor, or leave it.
bool AttachEvents(KelsoState& s) {
  // EPOLLIN without the edge-triggered flag: the set stays readable as long as the broker's
  // descriptor does, so a loop that leaves some events unread is woken again.
  const int set = EventSet(s);
  epoll_event event{};
  event.events = EPOLLIN;
  return set >= 0 && s.broker && s.broker->EventFd() >= 0 &&
         ::epoll_ctl(set, EPOLL_CTL_ADD, s.broker->EventFd(), &event) == 0;
}

// Has to run while the broker still has its descriptor open, therefore before UnInit and before
// the pointer is replaced: epoll removes an entry by descriptor number, and a closed one can no
// longer be named.
void DetachEvents(KelsoState& s) {
  if (s.eventSet >= 0 && s.broker && s.broker->EventFd() >= 0) {
    ::epoll_ctl(s.eventSet, EPOLL_CTL_DEL, s.broker->EventFd(), nullptr);
  }
}

/// A warning of the library: to the caller's callback, or else to standard error.
void Warn(KelsoState& s, const char* title, const std::string& text) {
  // The callback runs with the library's lock held, and the text pointer is good only until it
  // returns.
  if (s.warningCallback != nullptr) {
    s.warningCallback(title, text.c_str());
  } else {
    // Adds a line end only where one is missing: "no host" gets one, while "Unable to initialise
    // broker.\n" is printed as it is, without a blank line after it.
    const bool ended = !text.empty() && text.back() == '\n';
    std::fprintf(stderr, "%s: %s%s", title, text.c_str(), ended ? "" : "\n");
  }
}

// Receives the parameter that KelsoOpen subscribes to and passes its value to SelectFormat as an
// integer; module, channel and parameter are not looked at because only one subscription uses this
// function.
int32_t TimeCodeFormatCallback(int32_t, int32_t, int32_t, double value) {
  // Written as a negated range so that NaN, which fails both comparisons, is turned away too.
  // Casting a double outside the int32_t range is undefined behaviour: 2147483648.0 gives -1,
  // while 25.7 passes and is cut to 25.
  if (!(value > -2147483648.0 && value < 2147483648.0)) return -1;
  return remote_timecode::SelectFormat(static_cast<int32_t>(value));
}

/// The common result of a forwarded call: not connected, a failure passed through,
/// the broker's refusal, or done.
int32_t Forward(int32_t slot, const std::vector<Value>& inputs, std::vector<Value>* outputs = nullptr,
                int32_t refusedCode = kRefused) {
  KelsoState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (!s.broker) return kNoBroker;
  // A second owner for the length of the call, so the object survives even if `s.broker` is reset
  // by the same thread meanwhile, which the recursive lock would not stop.
  const std::shared_ptr<RemoteBroker> broker = s.broker;
  // Starts as refused, so a call that returns without setting the flag is not taken for a success.
  int32_t refused = 1;
  std::vector<Value> values;
  const int32_t hr = broker->Call(slot, inputs, &values, &refused);
  // The order matters: a negative result means there is no usable answer, so it is returned before
  // the refusal flag is looked at.
  if (hr < 0) return hr;
  if (refused != 0) return refusedCode;
  // Reached only on success; after any other result the caller's vector is as it was before.
  if (outputs != nullptr) *outputs = std::move(values);
  return kDone;
}

/// Forwards a call of a method without the refusal flag: its result as it stands.
int32_t ForwardPlain(int32_t slot, const std::vector<Value>& inputs) {
  KelsoState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (!s.broker) return kNoBroker;
  const std::shared_ptr<RemoteBroker> broker = s.broker;
  return broker->Call(slot, inputs, nullptr, nullptr);
}

/// Copies a text into a caller's buffer of `size` bytes: cut to fit, always terminated.
void CopyText(const std::string& text, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  // Measures up to the first zero byte, not by text.size(), since C callers see no further than
  // that. One byte is kept for the terminator: "Mixer" into a buffer of 4 becomes "Mix" and a
  // zero.
  const size_t length = std::min(std::strlen(text.c_str()), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text.data(), length);
  // Fills the whole rest of the buffer, not just one terminator: "Mix" into 8 bytes writes 3
  // letters and 5 zeros. `size` must therefore never exceed the real buffer, however short the
  // text is.
  std::memset(buffer + length, 0, static_cast<size_t>(size) - length);
}

// Returns a reference into `values`, or to a static empty string when the index is past the end or
// holds another type. The caller's vector has to outlive the use of the result.
const std::string& TextOf(const std::vector<Value>& values, size_t index) {
  static const std::string empty;
  if (index < values.size() && std::holds_alternative<std::string>(values[index])) {
    return std::get<std::string>(values[index]);
  }
  return empty;
}

// A missing value or one of another type reads as 0, so callers cannot tell it from a real 0.
int32_t IntOf(const std::vector<Value>& values, size_t index) {
  if (index < values.size() && std::holds_alternative<int32_t>(values[index])) return std::get<int32_t>(values[index]);
  return 0;
}

// Building a std::string from a null pointer is undefined, so a null text is sent to the broker as
// an empty one.
std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

int32_t Text2(int32_t slot, int32_t a, const char* text) { return Forward(slot, {a, Text(text)}); }

// Sends through slot 71, the one KelsoMessageSend uses, and so must give the same shape: eight
// words, then a block. Callers supply exactly eight words; the block added here is all zeros.
int32_t Feed(const std::vector<Value>& words) {
  std::vector<Value> inputs = words;
  inputs.emplace_back(Block{});
  return Forward(71, inputs);
}

}  // namespace

extern "C" {

int32_t KelsoConnect(const char* host) {
  KelsoState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // A second connect replaces the first: the old connection is taken down completely,
  // subscriptions' sink included, before the new broker object exists.
  if (s.connected) KelsoDisconnect();
  // Does nothing after a KelsoDisconnect, which has already cleared the pointer. It matters for a
  // broker left behind by a failed connect, which KelsoDisconnect skips because `connected` is
  // false.
  DetachEvents(s);
  s.broker = std::make_shared<RemoteBroker>();
  s.connectingThread = std::this_thread::get_id();
  std::string error;
  // The null test comes first so that Init never sees a null host. Either way two warnings go out,
  // the specific reason and then the general one.
  if (host == nullptr || !s.broker->Init(host, s.tokenFile, &error)) {
    if (host == nullptr) error = "no host";
    Warn(s, "CHWQRemoteBroker::Init", error);
    Warn(s, "KelsoConnect", "Unable to initialise broker.\n");
    return kConnectFailed;
  }
  if (!AttachEvents(s)) {
    Warn(s, "CHWQRemoteBroker::Init", std::string("cannot watch the broker's events: ") + std::strerror(errno));
    // Init has succeeded by now, so the connection must be ended by hand; a connection nobody can
    // watch would never have its events dispatched.
    s.broker->UnInit();
    Warn(s, "KelsoConnect", "Unable to initialise broker.\n");
    return kConnectFailed;
  }
  s.connected = true;
  return kDone;
}

int32_t KelsoDisconnect() {
  KelsoState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // Calling it without a connection is harmless and counts as done.
  if (!s.connected) return kDone;
  // Detach, then UnInit, then reset: the descriptor must be open for the first step and the object
  // alive for the second.
  DetachEvents(s);
  if (s.broker) s.broker->UnInit();
  s.broker.reset();
  s.connected = false;
  s.sink.Clear();
  return kDone;
}

int32_t KelsoOpen(int32_t client) {
  // Asks for kOpenRefused in place of kRefused, so a caller can tell a refused session (110) from
  // other refusals (87).
  const int32_t result = Forward(8, {client}, nullptr, kOpenRefused);
  if (result == kDone) {
    // Only an opened session gets the subscription that feeds TimeCodeFormatCallback. Its own
    // result is not passed on: the caller learns whether the session opened, not whether this
    // worked.
    KelsoSubscribeParameter(21, 0, 302, 0, TimeCodeFormatCallback);
  }
  return result;
}

int32_t KelsoClose() {
  KelsoState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (!s.broker) return kNoBroker;
  // Undoes the subscription of KelsoOpen while the session is still open. The lock spans both
  // calls, so no other thread's request can fall between them; the returned result is that of slot
  // 9 alone.
  KelsoUnSubscribeParameter(21, 0, 302);
  return ForwardPlain(9, {});
}

int32_t KelsoTest(int32_t value) { return ForwardPlain(7, {value}); }

int32_t KelsoSetTestCallback(KelsoTestCallback callback) {
  KelsoState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (!s.broker) return kNoBroker;
  s.sink.SetTestCallback(callback);
  return kDone;
}

// Adds in unsigned arithmetic, where overflow wraps instead of being undefined: 2147483647 gives
// -2147483648.
int32_t DllTest(int32_t n) { return static_cast<int32_t>(static_cast<uint32_t>(n) + 1u); }

// Runs without a broker. With n = 41 the callback receives 42, and its return value becomes the
// result.
int32_t DllTestCallback(KelsoNumberCallback callback, int32_t n) {
  if (callback == nullptr) return kRefused;
  return callback(DllTest(n));
}

// The C++ type of each argument decides which kind of Value is sent, so `value` has to stay a
// double here and the other three int32_t.
int32_t KelsoSetParameter(int32_t component, int32_t channel, int32_t parameter, double value) {
  return Forward(10, {component, channel, parameter, value});
}

int32_t KelsoGetParameter(int32_t component, int32_t channel, int32_t parameter, double* value) {
  if (value == nullptr) return kRefused;
  std::vector<Value> out;
  const int32_t result = Forward(11, {component, channel, parameter}, &out);
  // If the answer carries no double, *value keeps its old content while the result is still kDone;
  // callers do well to initialise it.
  if (result == kDone && !out.empty() && std::holds_alternative<double>(out[0])) *value = std::get<double>(out[0]);
  return result;
}

int32_t KelsoGetParameterText(int32_t component, int32_t channel, int32_t parameter, int32_t fourth, char* text,
                              int32_t size) {
  // A null buffer is accepted with size 0: the request is still made and its result returned, but
  // CopyText writes nothing. The other name functions follow the same rule.
  if (text == nullptr && size > 0) return kRefused;
  std::vector<Value> out;
  const int32_t result = Forward(12, {component, channel, parameter, fourth}, &out);
  if (result == kDone) CopyText(TextOf(out, 0), text, size);
  return result;
}

int32_t KelsoSubscribeParameter(int32_t component, int32_t channel, int32_t parameter, int32_t fourth,
                                KelsoParameterCallback callback) {
  KelsoState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (!s.broker) return kNoBroker;
  // The callback itself stays in this process; the broker gets only a number that stands for it. 0
  // is kept for a null callback, which is still forwarded.
  const int32_t handle = callback == nullptr ? 0 : s.sink.HandleFor(callback);
  const int32_t result = Forward(13, {component, channel, parameter, fourth, handle});
  // The sink is told only once the broker has accepted. The lock is held from HandleFor to here,
  // so no dispatch on another thread can come between.
  if (result == kDone && handle != 0) s.sink.Subscribed(handle);
  return result;
}

int32_t KelsoUnSubscribeParameter(int32_t component, int32_t channel, int32_t parameter) {
  return Forward(14, {component, channel, parameter});
}

int32_t KelsoDecodeAudioHandle(int32_t handle, int32_t* a, int32_t* b, int32_t* c) {
  // All three pointers are checked before anything is sent, so a bad argument costs no round trip
  // and no result is half written.
  if (a == nullptr || b == nullptr || c == nullptr) return kRefused;
  std::vector<Value> out;
  const int32_t result = Forward(15, {handle}, &out);
  if (result == kDone) {
    *a = IntOf(out, 0);
    *b = IntOf(out, 1);
    *c = IntOf(out, 2);
  }
  return result;
}

int32_t KelsoSetModuleName(int32_t a, int32_t b, int32_t c, const char* name) {
  return Forward(16, {a, b, c, Text(name)});
}

int32_t KelsoGetModuleName(int32_t a, int32_t b, int32_t c, char* name, int32_t size) {
  if (name == nullptr && size > 0) return kRefused;
  std::vector<Value> out;
  const int32_t result = Forward(17, {a, b, c}, &out);
  if (result == kDone) CopyText(TextOf(out, 0), name, size);
  return result;
}

int32_t KelsoGetProjectNameEx(char* name, int32_t size) {
  if (name == nullptr && size > 0) return kRefused;
  std::vector<Value> out;
  const int32_t result = Forward(75, {}, &out);
  if (result == kDone) CopyText(TextOf(out, 0), name, size);
  return result;
}

// The caller's buffer must hold at least 128 bytes even for a short name, because CopyText
// zero-fills to the end. A name longer than 127 bytes is cut; KelsoGetProjectNameEx takes a larger
// buffer.
int32_t KelsoGetProjectName(char* name) { return KelsoGetProjectNameEx(name, kProjectNameBytes); }

// The one-line functions here and below differ only in slot and argument list. Slot, argument
// order and argument types together must match what the broker expects; the compiler cannot check
// that, so a changed number silently calls another method.
int32_t KelsoTellTransport(int32_t command) { return Forward(18, {command}); }
int32_t KelsoSetShuttle(int32_t a, int32_t b) { return Forward(19, {a, b}); }
int32_t KelsoTellLocator(int32_t command) { return Forward(20, {command}); }

int32_t KelsoGetMixFileCount(int32_t* count) {
  if (count == nullptr) return kRefused;
  std::vector<Value> out;
  const int32_t result = Forward(21, {}, &out);
  if (result == kDone) *count = IntOf(out, 0);
  return result;
}

int32_t KelsoSetMixFileSort(int32_t order) { return Forward(22, {order}); }

int32_t KelsoGetMixFileName(int32_t index, char* name, int32_t size) {
  if (name == nullptr && size > 0) return kRefused;
  std::vector<Value> out;
  const int32_t result = Forward(23, {index}, &out);
  if (result == kDone) CopyText(TextOf(out, 0), name, size);
  return result;
}

int32_t KelsoTellMixFile(int32_t a, const char* name) { return Text2(24, a, name); }
int32_t KelsoTellSystem(int32_t command) { return Forward(25, {command}); }
int32_t KelsoTellAutomation(int32_t command) { return Forward(26, {command}); }

int32_t KelsoJrvTestSum(int32_t a, const int32_t* b, int32_t* sum) {
  if (b == nullptr || sum == nullptr) return kRefused;
  std::vector<Value> out;
  const int32_t result = Forward(27, {a, *b}, &out);
  if (result == kDone) *sum = IntOf(out, 0);
  return result;
}

int32_t KelsoJrvSetTCFormat(const int32_t* format) {
  if (format == nullptr) return kRefused;
  return Forward(53, {*format});
}

int32_t KelsoJrvGetTCFormat(const int32_t* format) {
  if (format == nullptr) return kRefused;
  return Forward(54, {*format});
}

int32_t KelsoJrvSeedmode(int32_t mode) { return Forward(55, {mode}); }
int32_t KelsoJrvGlobalSeed(const char* seed) { return Forward(56, {Text(seed)}); }
int32_t KelsoJrvTrackSeed(int32_t track, const char* seed) { return Text2(57, track, seed); }
int32_t KelsoJrvTrackName(int32_t track, const char* name) { return Text2(58, track, name); }
int32_t KelsoJrvTrackInput(int32_t a, int32_t b, int32_t c) { return Forward(59, {a, b, c}); }
int32_t KelsoJrvTrackInputStereo(int32_t a, int32_t b, int32_t c, int32_t d) { return Forward(60, {a, b, c, d}); }
int32_t KelsoJrvArmTrack(int32_t a, int32_t b) { return Forward(61, {a, b}); }
int32_t KelsoJrvDisarmTrack(int32_t track) { return Forward(62, {track}); }
int32_t KelsoJrvDisarmAll() { return Forward(63, {}); }
int32_t KelsoJrvLocate(int32_t position) { return Forward(64, {position}); }
int32_t KelsoJrvStop() { return Forward(65, {}); }
int32_t KelsoJrvPlay(int32_t a, int32_t b) { return Forward(66, {a, b}); }
int32_t KelsoJrvRecord(int32_t a, int32_t b) { return Forward(67, {a, b}); }

int32_t KelsoJrvMdrVersion(int32_t a, int32_t* version) {
  if (version == nullptr) return kRefused;
  std::vector<Value> out;
  const int32_t result = Forward(68, {a}, &out);
  if (result == kDone) *version = IntOf(out, 0);
  return result;
}

// Here the output pointer comes first and the input second, the reverse of KelsoJrvMdrVersion.
// *session is written only when the result is kDone.
int32_t KelsoZuvOpenSession(int32_t* session, int32_t a) {
  if (session == nullptr) return kRefused;
  std::vector<Value> out;
  const int32_t result = Forward(28, {a}, &out);
  if (result == kDone) *session = IntOf(out, 0);
  return result;
}

int32_t KelsoZuvCloseSession(int32_t session) { return Forward(29, {session}); }
int32_t KelsoZuvCopy(int32_t a, int32_t b, int32_t c, int32_t d) { return Forward(30, {a, b, c, d}); }
int32_t KelsoZuvCut(int32_t a, int32_t b, int32_t c, int32_t d) { return Forward(31, {a, b, c, d}); }
int32_t KelsoZuvErase(int32_t a, int32_t b, int32_t c, int32_t d) { return Forward(32, {a, b, c, d}); }
int32_t KelsoZuvPaste(int32_t a, int32_t b, int32_t c, int32_t d) { return Forward(33, {a, b, c, d}); }
int32_t KelsoZuvSelectCopy(int32_t a, int32_t b, int32_t c) { return Forward(34, {a, b, c}); }
int32_t KelsoZuvSelectTracksClear(int32_t a, int32_t b) { return Forward(35, {a, b}); }
int32_t KelsoZuvSelectTracksCopy(int32_t a, int32_t b, int32_t c) { return Forward(36, {a, b, c}); }
int32_t KelsoZuvSelectTrack(int32_t a, int32_t b, int32_t c, int32_t d) { return Forward(37, {a, b, c, d}); }
int32_t KelsoZuvSelectApply(int32_t a, int32_t b) { return Forward(38, {a, b}); }
int32_t KelsoZuvSelectPos(int32_t a, int32_t b, int32_t c) { return Forward(39, {a, b, c}); }
int32_t KelsoZuvSelectRange(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  return Forward(40, {a, b, c, d, e});
}
int32_t KelsoZuvUndo(int32_t a) { return Forward(41, {a}); }
int32_t KelsoZuvRedo(int32_t a) { return Forward(42, {a}); }
int32_t KelsoZuvSelectFrom(int32_t a, int32_t b, int32_t c) { return Forward(43, {a, b, c}); }
int32_t KelsoZuvSelectTo(int32_t a, int32_t b, int32_t c) { return Forward(44, {a, b, c}); }
int32_t KelsoZuvSelectPosMove(int32_t a, int32_t b, int32_t c, int32_t d) { return Forward(45, {a, b, c, d}); }
int32_t KelsoZuvSelectFromMove(int32_t a, int32_t b, int32_t c, int32_t d) { return Forward(46, {a, b, c, d}); }
int32_t KelsoZuvSelectToMove(int32_t a, int32_t b, int32_t c, int32_t d) { return Forward(47, {a, b, c, d}); }
int32_t KelsoZuvSelectPosLoc(int32_t a, int32_t b, int32_t c) { return Forward(48, {a, b, c}); }
int32_t KelsoZuvSelectFromLoc(int32_t a, int32_t b, int32_t c) { return Forward(49, {a, b, c}); }
int32_t KelsoZuvSelectToLoc(int32_t a, int32_t b, int32_t c) { return Forward(50, {a, b, c}); }
int32_t KelsoZuvSelectRangeCopy(int32_t a, int32_t b, int32_t c) { return Forward(51, {a, b, c}); }
int32_t KelsoZuvSelectRangeStyle(int32_t a, int32_t b, int32_t c) { return Forward(52, {a, b, c}); }
int32_t KelsoZuvSplit(int32_t a, int32_t b, int32_t c) { return Forward(69, {a, b, c}); }
int32_t KelsoZuvSelectMatch(int32_t a, int32_t b, const char* text) { return Forward(70, {a, b, Text(text)}); }
int32_t KelsoZuvClipName(int32_t a, int32_t b, int32_t c, const char* name) {
  return Forward(74, {a, b, c, Text(name)});
}

// `data` is both input and output: its bytes go out in a fixed-size block and the answer's block
// is written back over them. Unlike the getters, this tests for a connection before the pointer,
// so without one a null `data` gives kNoBroker.
int32_t KelsoMessageSend(int32_t w0, int32_t w1, int32_t w2, int32_t w3, int32_t w4, int32_t w5, int32_t w6,
                         int32_t length, uint8_t* data, int32_t* reply) {
  KelsoState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (!s.broker) return kNoBroker;
  // The length is the caller's: a negative one copies nothing, a long one 128 bytes.
  const size_t bytes = static_cast<size_t>(std::clamp<int32_t>(length, 0, static_cast<int32_t>(kMessageBytes)));
  if (bytes > 0 && data == nullptr) return kRefused;
  // Zeroed first, so bytes past the caller's data go out as zeros and not as leftover stack
  // content.
  Block block{};
  if (bytes > 0) std::memcpy(block.data(), data, bytes);
  const std::shared_ptr<RemoteBroker> broker = s.broker;
  std::vector<Value> out;
  int32_t refused = 1;
  const int32_t hr = broker->Call(71, {w0, w1, w2, w3, w4, w5, w6, length, block}, &out, &refused);
  // Data and reply are touched only if the answer is exactly a block followed by one more value;
  // otherwise both stay as the caller left them.
  if (hr == kDone && out.size() == 2 && std::holds_alternative<Block>(out[0])) {
    // Copies back no more than was taken in: with length 16, only the first 16 bytes of the
    // answer's block reach the caller, whose buffer may be no larger.
    if (bytes > 0) std::memcpy(data, std::get<Block>(out[0]).data(), bytes);
    if (reply != nullptr) *reply = IntOf(out, 1);
  }
  return hr;
}

// KelsoLinkFeeds(1, 2, 3) sends the words 2100, 0, 1, 2, 3, 0, 0, 32 and a zero block.
// KelsoUnLinkFeeds differs in the first word and has 0 in the place of c.
int32_t KelsoLinkFeeds(int32_t a, int32_t b, int32_t c) { return Feed({2100, 0, a, b, c, 0, 0, 32}); }
int32_t KelsoUnLinkFeeds(int32_t a, int32_t b) { return Feed({2101, 0, a, b, 0, 0, 0, 32}); }

int32_t KelsoMessageRegister(KelsoMessageCallback callback) {
  KelsoState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  const int32_t result = Forward(72, {});
  if (result == kDone) {
    // Stored only after the broker has agreed, so a failed registration leaves an earlier callback
    // in place.
    s.messageCallback = callback;
    s.messageRegistered = true;
  }
  return result;
}

int32_t KelsoMessageUnRegister() {
  KelsoState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // The reverse order of registering: the local state is cleared first, so the callback is
  // forgotten even when the broker refuses or cannot be reached.
  s.messageRegistered = false;
  s.messageCallback = nullptr;
  return Forward(73, {});
}

// Works on the current timecode format alone, without the lock or a broker, so it can be called
// before any connection. The same holds for the reverse conversion.
int32_t KelsoTCtoTU(uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t frames, uint32_t subframes,
                    uint32_t* tu) {
  if (tu == nullptr) return kRefused;
  *tu = remote_timecode::TimeCodeToTu(remote_timecode::CurrentFormat(),
                                      RemoteTimeCode{hours, minutes, seconds, frames, subframes});
  return kDone;
}

int32_t KelsoTUtoTC(uint32_t tu, uint32_t* hours, uint32_t* minutes, uint32_t* seconds, uint32_t* frames,
                    uint32_t* subframes) {
  if (hours == nullptr || minutes == nullptr || seconds == nullptr || frames == nullptr || subframes == nullptr) {
    return kRefused;
  }
  const RemoteTimeCode tc = remote_timecode::TuToTimeCode(remote_timecode::CurrentFormat(), tu);
  *hours = tc.hours;
  *minutes = tc.minutes;
  *seconds = tc.seconds;
  *frames = tc.frames;
  *subframes = tc.subframes;
  return kDone;
}

int32_t KelsoDStoTU(double seconds, uint32_t* tu) {
  if (tu == nullptr) return kRefused;
  *tu = remote_timecode::SecondsToTu(remote_timecode::CurrentFormat(), seconds);
  return kDone;
}

// The only one of the four conversions that does not depend on the current format.
int32_t KelsoTUtoDS(uint32_t tu, double* seconds) {
  if (seconds == nullptr) return kRefused;
  *seconds = remote_timecode::TuToSeconds(tu);
  return kDone;
}

int32_t KelsoGetEventFd() {
  KelsoState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // The descriptor belongs to the library, which closes it when its state is destroyed; callers
  // watch it but must not close it. -1 means the epoll set could not be created.
  return EventSet(s);
}

int32_t KelsoDispatchEvents() {
  KelsoState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (!s.broker) return 0;
  // Events reach the callbacks on the connecting thread only.
  if (std::this_thread::get_id() != s.connectingThread) return -1;
  // A callback may call KelsoDisconnect, which resets `s.broker` in the middle of Dispatch; this
  // copy keeps the object alive until the line after it has asked IsLost.
  const std::shared_ptr<RemoteBroker> broker = s.broker;
  const int32_t handled = broker->Dispatch(s.sink);
  // A lost connection is reported only when nothing was handled, so events that did arrive are
  // counted first and the failure shows on a later call.
  return handled == 0 && broker->IsLost() ? kResultUnreachable : handled;
}

int32_t KelsoSetWarningCallback(KelsoWarningCallback callback) {
  KelsoState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.warningCallback = callback;
  return kDone;
}

int32_t KelsoSetTokenFile(const char* path) {
  KelsoState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // The path is copied, so the caller may free its string. Null clears it.
  s.tokenFile = path == nullptr ? std::string() : std::string(path);
  return kDone;
}

}  // extern "C"
